// QoS profiles: the map-profile ids of a policy's egress maps on one NPU, and the profile over them.
#include <array>

#include "common/callbacks.h"
#include "common/npu.h"
#include "sdk/qos_profile.h"
#include "tables/qosprofile.h"

namespace {

constexpr uint32_t no_map = 0xFFFFFFFF;
constexpr uint32_t unprogrammed_type = 2;

// A profile type uses a map of kind 3 (on the second generation) or of kind 4, or both.
struct MapKind {
  uint32_t kind;
  vog::Field<uint32_t> srv_qosprofile_st::*id;
  vog::Field<uint32_t> srv_qosprofile_st::*own;  // the id that create took; those of a request are not the profile's
  std::array<uint32_t, 2> types;
  bool second_generation_only;
};

constexpr MapKind kind_4{4, &srv_qosprofile_st::map_id_4, &srv_qosprofile_st::own_map_id_4, {4, 5}, false};
constexpr MapKind kind_3{3, &srv_qosprofile_st::map_id_3, &srv_qosprofile_st::own_map_id_3, {3, 5}, true};

bool uses(srv_qosprofile_t profile, const MapKind& map) {
  const uint32_t type = profile->profile_type;
  if (map.second_generation_only && !is_gen2(profile->npu_id)) return false;
  return type == map.types[0] || type == map.types[1];
}

// An id that an earlier, failed create kept.
uint32_t kept_id(srv_qosprofile_t profile, const MapKind& map) { return profile->*map.own; }

int request(srv_qosprofile_t profile, const MapKind& map, uint32_t& id) {
  id = kept_id(profile, map);
  if (!uses(profile, map) || id != no_map) return BCM_E_NONE;
  const int rc = dnxsdk_qos_map_profile_req(profile->trans_id, profile->npu_id, &id, profile->map_word, map.kind);
  if (rc < 0) {
    id = no_map;
    return rc;
  }
  (profile->*map.id).set(id);
  (profile->*map.own).set(id);
  return rc;
}

void free_map(srv_qosprofile_t profile, const MapKind& map) {
  const uint32_t id = kept_id(profile, map);
  if (id == no_map) return;
  dnxsdk_qos_map_profile_free(profile->trans_id, profile->npu_id, static_cast<uint8_t>(id), profile->map_word,
                              map.kind);
  (profile->*map.own).set(no_map);
}

tuk_gulvatno failure(srv_qosprofile_t profile, const char* what, int rc) {
  return FAILURE(code_of(rc), VOG_QOSPROFILE_ERROR__, "QoS profile step failed", what, profile->trans_id,
                 profile->npu_id, profile->profile_type, rc);
}

}  // namespace

tuk_gulvatno srv_qosprofile_create(srv_qosprofile_t profile) {
  TRACE(VOG_QOSPROFILE_EVENT__, "creating QoS profile", profile->trans_id, profile->npu_id, profile->profile_type);
  for (const MapKind* map : {&kind_3, &kind_4}) {
    if (kept_id(profile, *map) == no_map) (profile->*map->id).clear();
  }
  uint32_t map_id_4 = no_map;
  if (const int rc = request(profile, kind_4, map_id_4); rc < 0) return failure(profile, "kind 4 map", rc);
  if (profile->profile_type == unprogrammed_type) {
    TRACE(VOG_QOSPROFILE_EVENT__, "profile type needs no programming", profile->npu_id, profile->profile_type);
    return result_ok;
  }

  uint32_t map_id_3 = no_map;
  if (const int rc = request(profile, kind_3, map_id_3); rc < 0) {
    free_map(profile, kind_4);
    profile->map_id_4.clear();
    return failure(profile, "kind 3 map", rc);
  }

  profile->made_type.set(profile->profile_type);
  const int rc = dnxsdk_qos_profile_create(profile->npu_id, profile->trans_id, profile->profile_type, &map_id_3,
                                           &map_id_4, &profile->profile_body.edit());
  profile->map_id_3.set(map_id_3);
  profile->map_id_4.set(map_id_4);
  if (rc < 0) return failure(profile, "profile", rc);
  TRACE(VOG_QOSPROFILE_EVENT__, "QoS profile created", profile->npu_id, map_id_3, map_id_4);
  return static_cast<tuk_gulvatno>(rc);
}

// Only what create made and kept is deleted and given back, whatever type and ids an update has set since. A profile
// that the SDK did not delete keeps its maps, and its object, for the repeated delete.
tuk_gulvatno srv_qosprofile_delete(srv_qosprofile_t profile) {
  if (!profile->made_type.is_set()) return result_ok;
  const uint32_t map_id_3 = kept_id(profile, kind_3);
  const uint32_t map_id_4 = kept_id(profile, kind_4);
  const int rc = dnxsdk_qos_profile_delete(profile->npu_id, profile->trans_id, profile->made_type, map_id_3, map_id_4,
                                           &profile->profile_body.edit());
  if (rc < 0) {
    return FAILURE(code_of(rc), VOG_QOSPROFILE_ERROR__, "QoS profile delete failed", profile->trans_id, profile->npu_id,
                   rc);
  }
  free_map(profile, kind_4);
  free_map(profile, kind_3);
  profile->map_id_3.clear();
  profile->map_id_4.clear();
  profile->made_type.clear();
  return result_ok;
}

SUCCEEDS(qosprofile, update)
GETS_SUCCEED(qosprofile)
