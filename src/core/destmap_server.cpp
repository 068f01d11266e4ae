// Destination maps: tell every NPU which VOQs serve a system port, or steer an ETM port's recycled traffic to its VOQ.
// Only the results of the priority mapping are turned into codes.
#include "common/callbacks.h"
#include "qos/voq.h"
#include "tables/destmap.h"

namespace {

enum class MapWrite { add, replace, remove };

tuk_gulvatno program_map(srv_destmap_t map, uint32_t voq, MapWrite write) {
  FirstFailure result;
  for (const int32_t remote_core : cores_of_voq(map->npu_id, voq)) {
    const int rc = dnxsdk_tm_sysport_to_voq_map_program(map->npu_id, map->sysport, voq, map->pp_port, map->slot,
                                                        map->unit, map->core, map->map_word, write == MapWrite::replace,
                                                        write != MapWrite::remove, remote_core);
    if (rc < 0) result.note(rc);
  }
  if (result != result_ok) TRACE(VOG_DESTMAP_ERROR__, "VOQ map write failed", result, result);
  return result;
}

tuk_gulvatno point_recycle_entry(srv_destmap_t map, uint32_t voq) {
  const int rc = steer_to_voq({.trans = map->trans_id,
                               .npu = map->unit,
                               .core = map->core,
                               .pp_port = map->pp_port,
                               .ifhandle = map->ifhandle,
                               .sub_ifhandle = map->sub_ifhandle,
                               .voq = voq});
  if (rc == BCM_E_NONE) return result_ok;
  return FAILURE(rc, VOG_DESTMAP_ERROR__, "recycle entry write failed", map->trans_id, map->ifhandle, map->pp_port);
}

tuk_gulvatno srv_destmap_tmport_lookup(uint32_t ifhandle, srv_destmap_t map) {
  const TmPortLookup found(ifhandle);
  if (found.result != result_ok) return FAILURE(found.result, VOG_DESTMAP_ERROR__, "no TM port", ifhandle);
  map->voq_base.set(found.voq());
  map->pp_port.set(found.port->pp_port);
  map->slot.set(found.port->slot);
  map->unit.set(found.port->unit);
  map->core.set(found.port->core);
  TRACE(VOG_DESTMAP_EVENT__, "VOQ taken from the TM port", ifhandle, map->voq_base);
  return result_ok;
}

tuk_gulvatno fill_missing_voq(srv_destmap_t map) {
  if (map->voq_base.is_set() || map->tmport_ifhandle.value_or(0) == 0) return result_ok;
  const tuk_gulvatno rc = srv_destmap_tmport_lookup(map->tmport_ifhandle, map);
  return rc == result_ok ? rc : FAILURE(rc, VOG_DESTMAP_ERROR__, "map has no VOQ");
}

tuk_gulvatno replace_map(srv_destmap_t map, uint32_t voq) {
  TRACE(VOG_DESTMAP_EVENT__, "replacing the VOQ map", voq, map->sysport);
  return program_map(map, voq, MapWrite::replace);
}

}  // namespace

tuk_gulvatno srv_destmap_create(srv_destmap_t map) {
  TRACE(VOG_DESTMAP_EVENT__, "creating map", map->trans_id, map->sysport, map->voq_base, map->map_word);
  if (map->is_recycle_etm != 0) return point_recycle_entry(map, map->voq_base);
  if (const tuk_gulvatno rc = fill_missing_voq(map)) return rc;
  return program_map(map, map->voq_base, MapWrite::add);
}

tuk_gulvatno srv_destmap_update(vog_srv_update_context_t* ctx) {
  const srv_destmap_t map = vog_srv_base_to_destmap(ctx->new_obj);
  TRACE(VOG_DESTMAP_EVENT__, "updating map", map->trans_id, map->sysport, map->voq_base, map->cos_map.is_set(),
        map->cos_map);
  TRACE(VOG_DESTMAP_EVENT__, "sources of the VOQ", map->trans_id, map->voq_base.is_set(), map->voq_base,
        map->tmport_ifhandle.is_set(), map->tmport_ifhandle, map->tmport_key_id.is_set(), map->tmport_key_id);

  if (map->cos_map != cos_map_unchanged) {
    const int rc = map_priorities_to_queues(map->npu_id, map->sysport, map->cos_map);
    if (map->tmport_key_id == 0) {
      TRACE(VOG_DESTMAP_EVENT__, "priorities mapped", rc);
      return code_of(rc);
    }
  }
  if (map->tmport_key_id == 0) {
    if (const tuk_gulvatno rc = fill_missing_voq(map)) return rc;
    return replace_map(map, map->voq_base);
  }

  const TmPortLookup found(map->tmport_ifhandle, map->tmport_key_id);
  if (found.result != result_ok) {
    return FAILURE(found.result, VOG_DESTMAP_ERROR__, "no TM port of that id", map->tmport_key_id,
                   map->tmport_ifhandle);
  }
  return replace_map(map, found.voq());
}

tuk_gulvatno srv_destmap_delete(srv_destmap_t map) {
  TRACE(VOG_DESTMAP_EVENT__, "deleting map", map->trans_id, map->sysport);
  if (map->is_recycle_etm != 0) {
    // The entry stays, and falls back to the port's own VOQ.
    const TmPortLookup found(map->tmport_ifhandle);
    if (found.result != result_ok) {
      return FAILURE(found.result, VOG_DESTMAP_ERROR__, "no TM port to fall back to", map->tmport_ifhandle,
                     map->sub_ifhandle);
    }
    return point_recycle_entry(map, found.voq());
  }

  if (const int rc = map_priorities_to_queues(map->npu_id, map->sysport, /*cos_map=*/0); rc < 0) {
    TRACE(VOG_DESTMAP_ERROR__, "priority reset failed", rc, rc);
    return code_of(rc);
  }
  program_map(map, map->voq_base, MapWrite::remove);
  return result_ok;
}

GETS_SUCCEED(destmap)
