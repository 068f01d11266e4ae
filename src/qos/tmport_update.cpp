// Applies the changes of a TM port. Beside its traffic classes, an update makes one kind of change: of the shaper, the
// priority map, the VOQs' flush, or the rates. It goes on after a failure, which it traces, and answers the first
// failure: a later call that succeeds does not undo it.
#include "common/trace.h"
#include "qos/tmport_common.h"

namespace {

tuk_gulvatno modify_vsqs(srv_tmport_t port, uint8_t old_tc_bitmap) {
  FirstFailure failed;
  for (uint32_t tc = 0; tc < num_traffic_classes; ++tc) {
    const uint32_t bit = 1U << tc;
    if (((port->tc_bitmap ^ old_tc_bitmap) & bit) == 0) continue;
    const bool remove = (port->tc_bitmap & bit) == 0;
    failed.note(on_each_core(cores_of(port), port, "VSQ", [&](int32_t core) {
      return dnxsdk_tm_vsq_modify(port->npu_id, core, voq_of(port), tc, remove);
    }));
  }
  return failed;
}

tuk_gulvatno map_priorities(srv_tmport_t port) {
  const int rc = map_priorities_to_queues(port->npu_id, port->sysport, port->cos_map);
  if (rc != BCM_E_NONE) TRACE(VOG_TMPORT_ERROR__, "priority mapping failed", port->trans_id, port->sysport, rc);
  return code_of(rc);
}

tuk_gulvatno flush_voqs(srv_tmport_t port) {
  const uint32_t voq = voq_of(port);
  const std::vector<int32_t> cores = port->is_port != 0 ? cores_of(port) : cores_of_voq(port->npu_id, voq);
  FirstFailure failed;
  for (uint32_t tc = 0; tc < num_traffic_classes; ++tc) {
    // Traffic is led away from a VOQ before it is shut; a failure to do so is only traced.
    if (is_steered(port) && !is_system_voq(voq)) steer_to_physical_port(port);
    failed.note(on_each_core(cores, port, "flush", [&](int32_t core) {
      return dnxsdk_tm_disable_voq_enqueue_and_flush(port->npu_id, core, voq, tc, /*flush_flags=*/0);
    }));
  }
  return failed;
}

tuk_gulvatno update_speed(srv_tmport_t port) {
  const int rc = dnxsdk_tm_port_update(port->trans_id, port->unit, effective_pp_port(port));
  if (rc != BCM_E_NONE) TRACE(VOG_TMPORT_ERROR__, "speed change failed", port->trans_id, port->ifhandle, rc);
  return code_of(rc);
}

tuk_gulvatno update_compensation(srv_tmport_t port) {
  tm_port_desc_t desc = describe_location(port);
  desc.compensation = port->compensation;
  return on_each_core(cores_of(port), port, "compensation",
                      [&](int32_t core) { return dnx_ingress_voq_compensation_set(port->npu_id, &desc, core); });
}

tuk_gulvatno update_first_changed_rate_class(srv_tmport_t port, srv_tmport_t old) {
  for (uint32_t tc = 0; tc < num_traffic_classes; ++tc) {
    if (port->rate_class[tc] == old->rate_class[tc]) continue;
    TRACE(VOG_TMPORT_EVENT__, "rate class changed", port->trans_id, tc, old->rate_class[tc], port->rate_class[tc]);
    return on_each_core(cores_of(port), port, "rate class", [&](int32_t core) {
      return dnx_rate_class_set(port->npu_id, voq_of(port), tc, port->rate_class[tc], port->trans_id, core);
    });
  }
  return result_ok;
}

}  // namespace

tuk_gulvatno srv_tmport_update(vog_srv_update_context_t* ctx) {
  const srv_tmport_t port = vog_srv_base_to_tmport(ctx->new_obj);
  const srv_tmport_t old = vog_srv_base_to_tmport(ctx->old_obj);
  if (is_remote_etm(port)) return result_ok;

  if (port->is_etm == 0 && port->tc_bitmap != old->tc_bitmap) {
    if (const tuk_gulvatno rc = write_ingress_profile(port, old->tc_bitmap)) return rc;
  }
  if (port->port_shaper != old->port_shaper) {
    return code_of(dnxsdk_tm_config_port_shaper(port->trans_id, port->unit, effective_pp_port(port)));
  }

  FirstFailure failed;
  failed.note(modify_vsqs(port, old->tc_bitmap));
  if (port->cos_map != cos_map_unchanged) {
    failed.note(map_priorities(port));
  } else if (port->flush_voq != 0) {
    failed.note(flush_voqs(port));
  } else {
    if (port->port_speed != old->port_speed) failed.note(update_speed(port));
    failed.note(port->compensation != old->compensation ? update_compensation(port)
                                                        : update_first_changed_rate_class(port, old));
  }
  return failed;
}
