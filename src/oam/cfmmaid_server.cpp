// CFM maintenance groups, made in the OAM engine of every NPU, and the default points that catch the CFM traffic of
// ports and bundles.
#include <algorithm>

#include "common/callbacks.h"
#include "oam/oam.h"
#include "sdk/oam.h"
#include "tables/cfmdefmps.h"
#include "tables/cfmmaid.h"
#include "tables/cfmoamprofiledef.h"

namespace {

constexpr uint32_t port_mp_count = 6;
constexpr uint32_t bundle_mp_count = 4;

// The engine answers the ids in its own order.
tuk_gulvatno create_port_mp(srv_cfmdefmps_t points, uint32_t npu) {
  uint32_t ids[port_mp_count] = {};
  if (const int rc = dnxsdk_dummy_cfm_mp_create(npu, ids, points->mp_key)) {
    return FAILURE(unmapped(rc), VOG_CFMMAID_ERROR__, "port points not made", npu);
  }
  points->port_mp_id3.set(npu, ids[0]);
  points->port_mp_id4.set(npu, ids[1]);
  points->port_mp_id1.set(npu, ids[2]);
  points->port_mp_id2.set(npu, ids[3]);
  points->port_mp_id5.set(npu, ids[4]);
  points->port_mp_id6.set(npu, ids[5]);
  TRACE(VOG_CFMMAID_EVENT__, "port points made", npu);
  return result_ok;
}

tuk_gulvatno create_bundle_mp(srv_cfmdefmps_t points, uint32_t npu) {
  uint32_t ids[bundle_mp_count] = {};
  if (const int rc = dnxsdk_dummy_cfm_mp_create_bdl(npu, ids)) {
    return FAILURE(unmapped(rc), VOG_CFMMAID_ERROR__, "bundle points not made", npu);
  }
  points->bdl_mp_id3.set(npu, ids[0]);
  points->bdl_mp_id4.set(npu, ids[1]);
  points->bdl_mp_id1.set(npu, ids[2]);
  points->bdl_mp_id2.set(npu, ids[3]);
  TRACE(VOG_CFMMAID_EVENT__, "bundle points made", npu);
  return result_ok;
}

// NPUs 0 to `npu_count` - 1, of those that the card has.
NpuSet first_npus(int32_t npu_count) {
  const uint32_t count = static_cast<uint32_t>(std::clamp<int32_t>(npu_count, 0, max_npus));
  return npus_of(npus_below(count));
}

// A group is traced by the first two bytes of its key.
uint32_t traced_key(uint64_t maid_key) { return maid_key & 0xFFFF; }

}  // namespace

tuk_gulvatno srv_cfmmaid_create(srv_cfmmaid_t group) {
  const uint32_t npu = group->npu_id;
  if (!is_card_npu(npu)) return FAILURE(result_invalid_argument, VOG_CFMMAID_ERROR__, "no such NPU", npu);
  const uint64_t maid_key = group->maid_key;
  uint32_t group_id = 0;
  if (const int rc = dnxsdk_cfm_off_group_create(npu, &maid_key, &group_id, group->group_word)) {
    return FAILURE(unmapped(rc), VOG_CFMMAID_ERROR__, "group not made", npu, traced_key(maid_key));
  }
  group->group_ids.set(npu, group_id);
  TRACE(VOG_CFMMAID_EVENT__, "group made", npu, traced_key(maid_key), group_id);
  return result_ok;
}

tuk_gulvatno srv_cfmmaid_delete(srv_cfmmaid_t group) {
  const uint32_t npu = group->npu_id;
  if (!group->group_ids.is_set(npu)) return result_ok;
  // A group that cannot be deleted keeps its id for the repeat; one that the engine no longer has is gone.
  const int rc = dnxsdk_cfm_off_group_delete(npu, group->group_ids[npu]);
  if (rc != BCM_E_NONE && rc != BCM_E_NOT_FOUND) {
    return FAILURE(unmapped(rc), VOG_CFMMAID_ERROR__, "group not deleted", npu, group->group_ids[npu]);
  }
  if (rc != BCM_E_NONE) {
    TRACE(VOG_CFMMAID_ERROR__, "group not deleted", npu, group->group_ids[npu], rc);
  } else {
    TRACE(VOG_CFMMAID_EVENT__, "group deleted", npu, group->group_ids[npu]);
  }
  group->group_ids.clear(npu);
  return result_ok;
}

tuk_gulvatno srv_cfmdefmps_create(srv_cfmdefmps_t points) {
  const uint32_t npu = points->npu_id;
  if (!is_card_npu(npu)) return FAILURE(result_invalid_argument, VOG_CFMMAID_ERROR__, "no such NPU", npu);
  if (points->port_mp != 0) return create_port_mp(points, npu);
  if (points->bdl_mp != 0) return create_bundle_mp(points, npu);
  return result_ok;
}

// Adds the kind of point that the object does not have yet on the first `npu_count` NPUs, and answers the first NPU
// that failed. The kind counts as added only once every NPU has it: so a retry, or the next update, adds it on the
// NPUs that lack it, and leaves those that have it.
tuk_gulvatno srv_cfmdefmps_update(vog_srv_update_context_t* ctx) {
  const srv_cfmdefmps_t points = vog_srv_base_to_cfmdefmps(ctx->new_obj);
  const auto add = [&](vog::Field<uint8_t>& kind, const auto& held, auto create) {
    const tuk_gulvatno rc = on_each_npu(first_npus(points->npu_count), [&](uint32_t npu) {
      kind.set(1);
      return held.is_set(npu) ? result_ok : create(points, npu);
    });
    if (rc != result_ok) kind.set(0);
    return rc;
  };
  if (points->port_mp == 0 && points->bdl_mp != 0) return add(points->port_mp, points->port_mp_id1, create_port_mp);
  if (points->port_mp != 0 && points->bdl_mp == 0) return add(points->bdl_mp, points->bdl_mp_id1, create_bundle_mp);
  return result_ok;
}

SUCCEEDS(cfmmaid, update)
GETS_SUCCEED(cfmmaid)
// Default points stay for as long as the card runs.
SUCCEEDS(cfmdefmps, delete)
GETS_SUCCEED(cfmdefmps)
SUCCEEDS(cfmoamprofiledef, create, delete, update)
GETS_SUCCEED(cfmoamprofiledef)
