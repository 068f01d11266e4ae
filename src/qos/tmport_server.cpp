// TM ports: on every NPU a port's eight VOQs, with their scheduler connector, ingress profile and counters. An ETM port
// is on its own NPU alone, takes a local VOQ, and has the recycle path steered to it.
#include "qos/tmport_server.h"

#include <iterator>
#include <optional>
#include <utility>

#include "common/callbacks.h"
#include "common/npu.h"
#include "qos/tmport_common.h"
#include "rdesc/tmport_connector.h"
#include "sdk/etm.h"
#include "stats/tmportstats_server.h"
#include "tables/destmap.h"
#include "tables/l1port.h"

uint32_t voq_ifh_ifname[16384];

namespace {

// The first NPU of a delete frees the connector and zeroes `conn_map`, but the later ones must still name it.
uint32_t last_connector_id = 0;

bool has_connector_descriptor(srv_tmport_t port) { return port->is_etm != 0 && dnxsdk_is_npu_native_mode(); }

// The connector to which a COS scheduler has moved the port, or 0.
uint32_t moved_connector(srv_tmport_t port) {
  return has_connector_descriptor(port) ? rdesc_tmport_connector_get_etm_connector_id(port->etm_rdesc_id) : 0;
}

void adopt_connector(srv_tmport_t port, uint32_t connector) {
  port->connector_id.set(connector);
  port->conn_map.set(connector);
  if (port->requested_connector.is_set()) port->requested_connector.set(connector);
}

void follow_moved_connector(srv_tmport_t port) {
  const uint32_t connector = moved_connector(port);
  if (connector == 0 || connector == port->conn_map) return;
  TRACE(VOG_TMPORT_VERBOSE__, "connector has moved", port->trans_id, port->conn_map, connector);
  adopt_connector(port, connector);
}

tuk_gulvatno reserve_connector(srv_tmport_t port) {
  if (port->conn_map.is_set()) return result_ok;
  uint32_t connector = 0;
  const int rc =
      dnxsdk_tm_scheduler_connector_req(port->trans_id, port->unit, port->core, &connector, port->is_etm != 0);
  if (rc < 0) {
    TRACE(VOG_TMPORT_ERROR__, "connector request failed", port->trans_id, rc);
    return code_of(rc);
  }
  port->conn_map.set(connector);
  port->requested_connector.set(connector);
  return result_ok;
}

void free_connector(srv_tmport_t port, uint32_t connector) {
  dnxsdk_tm_scheduler_connector_free(port->trans_id, port->unit, port->core, connector, port->is_etm != 0);
  if (connector == port->requested_connector) port->requested_connector.clear();
  port->conn_map.set(0);
}

tuk_gulvatno request_local_voq(srv_tmport_t port) {
  if (port->requested_voq_base.is_set()) return result_ok;  // by the attempt before this retry
  uint32_t voq_base = 0;
  if (const int rc = dnxsdk_tm_local_voq_req(port->trans_id, port->unit, port->core, &voq_base); rc < 0) {
    return FAILURE(rc, VOG_TMPORT_ERROR__, "local VOQ request failed", port->trans_id);
  }
  port->voq_base.set(voq_base);
  port->requested_voq_base.set(voq_base);
  TRACE(VOG_TMPORT_EVENT__, "local VOQ taken", port->trans_id, voq_base);
  return result_ok;
}

void free_local_voq(srv_tmport_t port) {
  if (port->requested_voq_base.is_set()) {
    dnxsdk_tm_local_voq_free(port->trans_id, port->unit, port->core, port->requested_voq_base);
    port->requested_voq_base.clear();
  }
  port->voq_base.set(0);
}

tuk_gulvatno create_statistics(srv_tmport_t port) {
  const tuk_gulvatno rc = tuk_srv_tmportstats_cre(port->npu_id, port->core, voq_of(port), port->is_etm);
  // The attempt before a retry may have got past this.
  if (rc == result_ok || (rc == result_object_exists && is_retry(port))) return result_ok;

  if (port->conn_map.is_set()) {
    free_connector(port, port->conn_map);
    port->conn_map.clear();
  }
  TRACE(VOG_TMPORT_ERROR__, "statistics create failed", port->trans_id, port->unit, port->core, voq_of(port), rc);
  const tuk_gulvatno code = tuk_table_bcm_error_to_gulvatno(static_cast<int>(rc));
  return code == result_stats_create_fatal ? rc : code;
}

// The members that create and delete fill alike.
tm_port_desc_t describe(srv_tmport_t port) {
  tm_port_desc_t desc = describe_location(port);
  desc.tm_attr_word = port->tm_attr_word;
  desc.port_speed = port->port_speed;
  desc.has_parent = port->has_parent;
  desc.is_local = port->is_port != 0 && is_on_own_npu(port) && (port->is_etm != 0 || port->use_l1port_pp != 0);
  desc.tc_bitmap = port->tc_bitmap;
  return desc;
}

tuk_gulvatno find_physical_pp_port(srv_tmport_t port, std::optional<uint32_t>& pp_port) {
  const KeyObject<srv_l1port_st> physical({.intf = port->ifhandle});
  if (const tuk_gulvatno rc = tuk_srv_l1port_get(physical)) {
    return FAILURE(rc, VOG_TMPORT_ERROR__, "no physical port", port->trans_id, port->ifhandle);
  }
  pp_port = physical->pp_port_id;
  return result_ok;
}

tuk_gulvatno create_port(srv_tmport_t port, std::optional<uint32_t> physical_pp_port) {
  tm_port_desc_t desc = describe(port);
  desc.sysport = port->sysport;
  desc.connector = port->conn_map;
  desc.compensation = port->compensation;
  desc.key_id = port->key_id;
  for (uint32_t tc = 0; tc < num_traffic_classes; ++tc) desc.rate_class[tc] = port->rate_class[tc];
  if (physical_pp_port) desc.own_pp_port = std::exchange(desc.pp_port, *physical_pp_port);
  if (port->has_parent != 0) desc.parent_voq = srv_tmport_get_parent_voq(port->key_ifhandle, port->sub_ifhandle);

  if (const int rc = dnxsdk_tm_port_create(port->npu_id, &desc); rc < 0) {
    TRACE(VOG_TMPORT_ERROR__, "TM port create failed", port->trans_id, port->ifhandle, port->is_port, desc.voq,
          port->sysport, rc);
    return code_of(rc);
  }
  port->port_result.set(desc.port_result);
  return result_ok;
}

tm_port_desc_t describe_for_delete(srv_tmport_t port) {
  tm_port_desc_t desc = describe(port);
  desc.sysport = port->key_id == 0 ? port->sysport.get() : 0;
  desc.connector = last_connector_id;
  if (port->has_parent != 0) {
    desc.parent_voq = port->key_id == 0 ? srv_tmport_get_parent_voq(port->key_ifhandle, port->sub_ifhandle)
                                        : TmPortLookup(port->key_ifhandle).voq();
  }
  return desc;
}

void stop_force_forwarding(srv_tmport_t port) {
  const int rc = dnxsdk_rx_recycle_force_forward(port->unit, effective_pp_port(port), /*gport=*/0, /*enable=*/false);
  if (rc < 0) TRACE(VOG_TMPORT_ERROR__, "force-forward reset failed", port->trans_id, port->unit, rc);
}

// An entry that is there already will do.
int steer(srv_tmport_t port, uint32_t voq) {
  const int rc = steer_to_voq({.trans = port->trans_id,
                               .npu = port->npu_id,
                               .core = port->core,
                               .pp_port = port->pp_port,
                               .ifhandle = port->ifhandle,
                               .sub_ifhandle = port->sub_ifhandle,
                               .voq = voq});
  if (rc != BCM_E_NONE)
    TRACE(VOG_TMPORT_ERROR__, "ETM recycle entry not written", port->trans_id, port->ifhandle, voq, rc);
  return rc == BCM_E_EXISTS ? BCM_E_NONE : rc;
}

void publish_interface(srv_tmport_t port, uint32_t ifhandle) {
  if (port->voq_base < std::size(voq_ifh_ifname)) voq_ifh_ifname[port->voq_base] = ifhandle;
}

tuk_gulvatno read_back(srv_tmport_t port) {
  if (active_npus_of(port->obj_npu_mask).empty()) return result_ok;
  if (const uint32_t connector = moved_connector(port)) adopt_connector(port, connector);
  uint32_t rate = 0;
  if (port->is_port != 0 && port->has_parent == 0 && port->port_shaper != 0 && port->port_shaper != port->port_speed) {
    if (const int rc = dnxsdk_tm_get_port_shaper(port->trans_id, port->unit, port->pp_port, &rate); rc < 0) {
      return code_of(rc);
    }
  }
  port->port_shaper.set(rate);
  return result_ok;
}

}  // namespace

std::vector<int32_t> cores_of(srv_tmport_t port) {
  if (port->is_etm != 0 && !is_system_voq(voq_of(port))) return {static_cast<int32_t>(port->core)};
  return cores_of_voq(port->npu_id, voq_of(port));
}

tm_port_desc_t describe_location(srv_tmport_t port) {
  return {.trans = port->trans_id,
          .slot = port->slot,
          .tm_port_word = port->tm_port_word,
          .unit = port->unit,
          .core = port->core,
          .pp_port = effective_pp_port(port),
          .voq = voq_of(port),
          .is_etm = port->is_etm};
}

tuk_gulvatno write_ingress_profile(srv_tmport_t port, uint8_t old_tc_bitmap) {
  return on_each_core(cores_of(port), port, "ingress profile", [&](int32_t core) {
    return dnxsdk_tm_ingress_ips_profile_set(port->npu_id, core, effective_pp_port(port), port->port_speed,
                                             voq_of(port), port->tc_bitmap, old_tc_bitmap);
  });
}

int steer_to_physical_port(srv_tmport_t port) {
  const auto* physical = object_behind<srv_l1port_st>(port->l1port_refhdl.value_or(0));
  return steer(port, physical != nullptr ? TmPortLookup(physical->intf).voq() : 0);
}

uint32_t srv_tmport_get_parent_voq(uint32_t ifhandle, uint32_t parent_is_tm_port) {
  if (parent_is_tm_port != 0) return TmPortLookup(ifhandle).voq();
  const KeyObject<srv_destmap_st> map({.ifhandle = ifhandle});
  return tuk_srv_destmap_get(map) == result_ok ? map->voq_base.get() : 0;
}

tuk_gulvatno srv_tmport_reserve_id(srv_tmport_t port) { return reserve_connector(port); }

// The delete frees only the connector of a port with hardware on this card.
tuk_gulvatno srv_tmport_release_id(release_id_ctx_t* ctx) {
  const srv_tmport_t port = vog_srv_base_to_tmport(ctx->obj);
  if (port->requested_connector.is_set()) free_connector(port, port->requested_connector);
  return result_ok;
}

tuk_gulvatno srv_tmport_pre_create_rdesc(rdesc_ctx_t* ctx) {
  const srv_tmport_t port = vog_srv_base_to_tmport(ctx->new_obj);
  if (!has_connector_descriptor(port)) return result_ok;
  uint32_t id = 0;
  if (const tuk_gulvatno rc = rdesc_tmport_connector_alloc(&id, port->trans_id)) {
    return FAILURE(rc, VOG_TMPORT_ERROR__, "no connector descriptor", port->trans_id);
  }
  port->etm_rdesc_id.set(id);
  rdesc_tmport_connector_set_etm_conn_map(id, 0);
  rdesc_tmport_connector_set_etm_connector_id(id, 0);
  return result_ok;
}

tuk_gulvatno srv_tmport_post_delete_rdesc(rdesc_ctx_t* ctx) {
  const srv_tmport_t port = vog_srv_base_to_tmport(ctx->old_obj);
  if (has_connector_descriptor(port)) rdesc_tmport_connector_free(port->etm_rdesc_id, port->trans_id);
  return result_ok;
}

// What a failed create has taken is left to the delete.
tuk_gulvatno srv_tmport_create(srv_tmport_t port) {
  if (is_remote_etm(port)) return result_ok;

  std::optional<uint32_t> physical_pp_port;
  if (port->is_etm != 0) {
    if (const tuk_gulvatno rc = request_local_voq(port)) return rc;
  } else if (port->use_l1port_pp != 0) {
    if (const tuk_gulvatno rc = find_physical_pp_port(port, physical_pp_port)) return rc;
  }
  if (const tuk_gulvatno rc = create_statistics(port)) return rc;
  if (const tuk_gulvatno rc = reserve_connector(port)) return rc;
  if (const tuk_gulvatno rc = create_port(port, physical_pp_port)) return rc;

  if (port->is_port != 0 && is_on_own_npu(port)) {
    port->filter_entry.set(0);
    if (port->has_parent == 0) stop_force_forwarding(port);
  }
  if (const tuk_gulvatno rc = write_ingress_profile(port, /*old_tc_bitmap=*/0)) return rc;
  if (is_steered(port)) {
    if (const int rc = steer(port, voq_of(port))) return rc;
  }
  publish_interface(port, port->ifhandle);
  return result_ok;
}

tuk_gulvatno srv_tmport_delete(srv_tmport_t port) {
  if (is_remote_etm(port)) return result_ok;

  follow_moved_connector(port);
  if (port->conn_map != 0) last_connector_id = port->conn_map;
  const tm_port_desc_t desc = describe_for_delete(port);
  if (is_steered(port)) steer_to_physical_port(port);
  tuk_srv_tmportstats_del(port->npu_id, port->core, voq_of(port), port->is_etm);
  if (port->is_port != 0 && is_on_own_npu(port)) port->filter_entry.set(0);

  // A port that failed is kept for the repeated delete, which needs its connector and VOQ. One that is not there, as
  // after a failed create, has nothing that needs them, and the object goes.
  const int rc = dnxsdk_tm_port_delete(port->npu_id, &desc);
  if (rc < 0) TRACE(VOG_TMPORT_ERROR__, "TM port delete failed", port->trans_id, port->ifhandle, desc.voq, rc);
  if (!is_removed(rc)) return code_of(rc);
  if (port->is_port != 0 && port->conn_map != 0) free_connector(port, port->conn_map);
  if (code_of(rc) == result_ok) publish_interface(port, /*ifhandle=*/0);
  if (port->is_etm != 0) free_local_voq(port);
  return code_of(rc);
}

GETS_CALL(tmport, read_back)
SUCCEEDS(tmport, update_reserve_id, update_release_id, pre_update_rdesc, post_update_rdesc, pre_delete_rdesc)
