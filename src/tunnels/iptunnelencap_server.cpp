// IP tunnel heads. On each NPU of the tunnel's mask an initiator writes the outer header. A tunnel reached through a
// service recycle chains a second initiator behind the first; a VXLAN tunnel on a pseudowire head-end gets the LIF of
// that recycle and its counters; a tunnel that is an interface counts what it sends and, on the second generation,
// is bound to the MTU profile of its termination.
#include <algorithm>

#include <arpa/inet.h>

#include "common/callbacks.h"
#include "common/fault_point.h"
#include "common/gport.h"
#include "common/mtu_profile.h"
#include "common/npu.h"
#include "common/objects.h"
#include "sdk/resource_stats.h"
#include "stats/l3intftxstats.h"
#include "tables/ipnh.h"
#include "tables/ipnhgroup.h"
#include "tables/tep.h"
#include "tunnels/iptunnelencap.h"
#include "tunnels/tunnel_kind.h"

namespace {

constexpr uint32_t every_npu_mask = 0x7FFFFFFF;

// Groups nest only a few levels deep. A deeper search has met a cycle.
constexpr int max_group_depth = 8;

constexpr uint32_t flag_with_mtu_ipv4 = 0x100;
constexpr uint32_t flag_with_mtu_ipv6 = 0x204;
constexpr uint32_t flag_behind_recycle = 0x20000;
constexpr uint32_t ipv4_address_bits = 32;

// The stages of a second-generation encapsulation.
constexpr uint32_t encap_access_chained = 1;
constexpr uint32_t encap_access_first = 2;

// How the initiators appear in the resource accounts.
constexpr uint32_t encap_kind = 6;
constexpr uint32_t encap_tunnel_kind = 2;

// A group key of zeros names no group.
bool names_group(const ip_group_key_t& key) { return key.id != 0 || key.vrf != 0 || key.client != 0; }

bool is_vxlan(srv_iptunnelencap_t tunnel) { return tunnel->tunnel_type == tunnel_type_vxlan; }
bool has_second(srv_iptunnelencap_t tunnel) { return tunnel->has_second != 0; }
bool is_in_mask(srv_iptunnelencap_t tunnel, uint32_t npu) { return has_npu(srv_iptunnelencap_npu_mask(tunnel), npu); }

// Interfaces count what they send, except on the smaller ASICs.
bool counts_traffic(srv_iptunnelencap_t tunnel, uint32_t npu) {
  return tunnel->intf_flag != 0 && !has_second(tunnel) && !is_single_core_asic(npu);
}

bool has_dual_core_egress(uint32_t npu) {
  if (zantrel_config_get_is_platform_centralized()) {
    return is_dual_core(npu);
  }
  return !is_single_core_asic(npu);
}

ipv6_bytes_t bytes_of(const ipv6_addr_t& address) {
  ipv6_bytes_t bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = address[i / 4] >> (24 - 8 * (i % 4)) & 0xFF;
  return bytes;
}

bcm_tunnel_initiator_t second_initiator_of(srv_iptunnelencap_t tunnel, uint32_t npu) {
  bcm_tunnel_initiator_t initiator;
  bcm_tunnel_initiator_t_init(&initiator);
  initiator.tunnel_id = tunnel_gport(tunnel->second_tunnel_id);
  initiator.flags |= tunnel_flag_with_id;
  initiator.l3_intf_id = tunnel_gport(tunnel->tunnel_id);
  initiator.type = tunnel_kind(TunnelKind::chained);
  initiator.chained_attr = tunnel->second_extra;
  if (is_gen2(npu)) initiator.encap_access = encap_access_chained;
  return initiator;
}

void account(srv_iptunnelencap_t tunnel, uint32_t npu, uint32_t operation, int rc) {
  if (is_gen2(npu)) {
    jericho_encap_tunnels_resource_stats_update(npu, operation, rc, tunnel, encap_tunnel_kind, tunnel->resource_key);
  }
  jericho_encap_resource_stats_update(npu, operation, rc, tunnel, encap_kind, tunnel->resource_key);
}

// The IP next hop of a group, depth first; 0 when it has none. Paths over MPLS next hops do not count.
vog_hdl_t find_next_hop(const ip_group_key_t& key, int depth) {
  if (!names_group(key)) return 0;
  if (depth > max_group_depth) {
    TRACE(VOG_IPTUNNELENCAP_ERROR__, "groups nest too deeply", key.id, key.vrf, depth);
    return 0;
  }
  const KeyObject<srv_ipnhgroup_st> group({.group_key = key});
  if (tuk_srv_ipnhgroup_get(group) != result_ok) return 0;
  const int64_t paths = std::min<int64_t>(group->num_primary_paths, group->nexthop_next_obj_ipnh_refhdl.capacity());
  for (int64_t path = 0; path < paths; ++path) {
    const auto i = static_cast<size_t>(path);
    if (group->mplsnh_refhdl.is_set(i)) continue;
    if (group->ipnhgroup_refkey.is_set(i)) {
      if (const vog_hdl_t found = find_next_hop(group->ipnhgroup_refkey[i], depth + 1)) return found;
    }
    if (group->nexthop_next_obj_ipnh_refhdl.is_set(i)) return group->nexthop_next_obj_ipnh_refhdl[i];
  }
  return 0;
}

// The counters of an interface tunnel, which the statistics builders key by its interface and destination.
uint32_t stats_type_of(srv_iptunnelencap_t tunnel, bool* supported) {
  uint32_t type = 0;
  uint32_t is_supported = 0;
  tuk_l3intftxstats_supported_nh(tunnel->payload_proto, /*mpls_proto=*/0, tunnel->is_ipv6, TxFlavour::tunnel, &type,
                                 &is_supported);
  *supported = is_supported != 0;
  return type;
}

void count_traffic(srv_iptunnelencap_t tunnel) {
  bool supported = false;
  const uint32_t type = stats_type_of(tunnel, &supported);
  if (!supported) return;
  tuk_l3_intf_tx_stats_cre_upd(tunnel->tunnel_id, tunnel, tunnel->is_ipv6 != 0, /*all_npus=*/false, /*rdesc_id=*/1,
                               type, TxOwnerKind::ip_tunnel, /*is_ip_form=*/false);
  tunnel->tx_counted.set(true);
}

// Once for the tunnel, on whichever of its NPUs comes first. Answers whether it did.
bool stop_counting(srv_iptunnelencap_t tunnel) {
  if (tunnel->tx_counted == 0) return false;
  tunnel->tx_counted.set(false);
  bool supported = false;
  const uint32_t type = stats_type_of(tunnel, &supported);
  tuk_l3_intf_tx_stats_delete(type, tunnel, tunnel->is_ipv6 != 0, TxOwnerKind::ip_tunnel, /*is_ip_form=*/false);
  return true;
}

// The destination is part of the statistics object's key.
bool moves_counters(srv_iptunnelencap_t tunnel, srv_iptunnelencap_t old) {
  return tunnel->dst_ipaddr != old->dst_ipaddr || tunnel->dst_ip6addr.get() != old->dst_ip6addr.get() ||
         tunnel->is_ipv6 != old->is_ipv6 || !counts_traffic(tunnel, /*npu=*/0);
}

int create_initiator(uint32_t npu, bool replace, const bcm_tunnel_initiator_t& initiator, FaultPoint point) {
  return guarded(point, [&] { return dnxsdk_tunnel_initiator_create(npu, replace, &initiator); });
}

void delete_initiator(srv_iptunnelencap_t tunnel, uint32_t npu, uint32_t tunnel_id) {
  const int rc = dnxsdk_tunnel_initiator_delete(npu, tunnel_id);
  if (rc < 0)
    TRACE(VOG_IPTUNNELENCAP_ERROR__, "initiator delete failed", tunnel->trans_id, npu, tunnel_id, code_of(rc));
  if (is_programmed(tunnel->npu_cfg_state, npu)) account(tunnel, npu, resource_encap_removed, rc);
}

void delete_internal(srv_iptunnelencap_t tunnel, uint32_t npu) {
  if (has_second(tunnel)) delete_initiator(tunnel, npu, tunnel->second_tunnel_id);
  delete_initiator(tunnel, npu, tunnel->tunnel_id);
  if (!is_vxlan(tunnel)) return;
  if (const int rc = dnxsdk_tunnel_vxlan_close_vpn(npu, tunnel->vxlan_vpn); rc < 0) {
    TRACE(VOG_IPTUNNELENCAP_ERROR__, "VPN close failed", tunnel->trans_id, npu, tunnel->vxlan_vpn, code_of(rc));
  }
}

// The LIF of the service recycle and the tunnel's counters on it.
int process_pwhe(srv_iptunnelencap_t tunnel, uint32_t npu, const bcm_tunnel_initiator_t& initiator, bool is_create) {
  int rc = dnxsdk_tunnel_vxlan_pwhe_lif_process(tunnel->trans_id, npu, tunnel->service_recycle_rif, tunnel->egress_vni,
                                                tunnel->pwhe_attr, initiator.tunnel_id, tunnel->vxlan_pwhe_value,
                                                tunnel->stats_value[npu], is_create);
  if (rc < 0) {
    TRACE(VOG_IPTUNNELENCAP_ERROR__, "PWHE LIF processing failed", tunnel->trans_id, npu, code_of(rc));
    return rc;
  }
  rc = dnxsdk_tunnel_stats_update(npu, tunnel->stats_value[npu], initiator.tunnel_id);
  if (rc < 0) TRACE(VOG_IPTUNNELENCAP_ERROR__, "tunnel statistics update failed", tunnel->trans_id, npu, code_of(rc));
  return rc;
}

void bind_mtu(srv_iptunnelencap_t tunnel, uint32_t npu, const bcm_tunnel_initiator_t& initiator) {
  const int rc = bind_out_lif_mtu(/*trans=*/0, npu, initiator.tunnel_id, mtu_profile_number(tunnel->tunnel_mtu_rdesc));
  if (rc < 0) TRACE(VOG_IPTUNNELENCAP_ERROR__, "MTU binding failed", tunnel->trans_id, npu, code_of(rc));
}

// Answers the last SDK result.
int create_on(srv_iptunnelencap_t tunnel, uint32_t npu) {
  bcm_tunnel_initiator_t initiator;
  srv_iptunnelencap_fill_initiator(tunnel, npu, &initiator);
  int rc =
      create_initiator(npu, /*replace=*/false, initiator, FaultPoint::tunnel_initiator_create_iptunnelencap_create);
  account(tunnel, npu, resource_added, rc);
  if (rc < 0) {
    TRACE(VOG_IPTUNNELENCAP_ERROR__, "initiator create failed", tunnel->trans_id, npu, tunnel->ifh, code_of(rc));
    return rc;
  }
  if (tunnel->service_recycle_rif != 0 && is_vxlan(tunnel)) {
    if (rc = process_pwhe(tunnel, npu, initiator, /*is_create=*/true); rc < 0) {
      delete_initiator(tunnel, npu, tunnel->tunnel_id);
      return rc;
    }
  }
  if (is_gen2(npu) && tunnel->intf_flag != 0) bind_mtu(tunnel, npu, initiator);

  if (has_second(tunnel)) {
    rc = create_initiator(npu, /*replace=*/false, second_initiator_of(tunnel, npu),
                          FaultPoint::tunnel_initiator_create_iptunnelencap_create);
    account(tunnel, npu, resource_added, rc);
    if (rc < 0) {
      TRACE(VOG_IPTUNNELENCAP_ERROR__, "second initiator create failed", tunnel->trans_id, npu, tunnel->ifh,
            code_of(rc));
      delete_internal(tunnel, npu);
    }
  } else if (counts_traffic(tunnel, npu)) {
    count_traffic(tunnel);
  }
  return rc;
}

int update_on(srv_iptunnelencap_t tunnel, srv_iptunnelencap_t old, uint32_t npu, bool replace) {
  bcm_tunnel_initiator_t initiator;
  srv_iptunnelencap_fill_initiator(tunnel, npu, &initiator);
  int rc = create_initiator(npu, replace, initiator, FaultPoint::tunnel_initiator_create_iptunnelencap_update);
  if (!replace) account(tunnel, npu, resource_added, rc);
  if (rc < 0) {
    TRACE(VOG_IPTUNNELENCAP_ERROR__, "initiator update failed", tunnel->trans_id, npu, tunnel->ifh, code_of(rc));
    return rc;
  }
  if (is_vxlan(tunnel)) {
    if (rc = process_pwhe(tunnel, npu, initiator, /*is_create=*/false); rc < 0) return rc;
  }
  if (is_gen2(npu) && tunnel->intf_flag != 0 && tunnel->tunnel_mtu_rdesc != old->tunnel_mtu_rdesc) {
    bind_mtu(tunnel, npu, initiator);
  }

  // A second initiator that the update takes away, or renames, goes.
  if (replace && has_second(old) && (!has_second(tunnel) || tunnel->second_tunnel_id != old->second_tunnel_id)) {
    delete_initiator(old, npu, old->second_tunnel_id);
  }
  if (has_second(tunnel)) {
    const bool replace_second = replace && has_second(old) && tunnel->second_tunnel_id == old->second_tunnel_id;
    rc = create_initiator(npu, replace_second, second_initiator_of(tunnel, npu),
                          FaultPoint::tunnel_initiator_create_iptunnelencap_update);
    if (!replace_second) account(tunnel, npu, resource_added, rc);
    if (rc < 0) {
      TRACE(VOG_IPTUNNELENCAP_ERROR__, "second initiator update failed", tunnel->trans_id, npu, tunnel->ifh,
            code_of(rc));
      if (!replace) delete_internal(tunnel, npu);
      return rc;
    }
  }
  if (replace && counts_traffic(tunnel, npu) && moves_counters(tunnel, old)) count_traffic(tunnel);
  return rc;
}

tuk_gulvatno get_internal(srv_iptunnelencap_t tunnel) {
  const uint32_t npu = tunnel->npu_id;
  if (!is_in_mask(tunnel, npu)) return result_ok;
  bcm_tunnel_initiator_t initiator;
  int rc = guarded(FaultPoint::tunnel_initiator_get_iptunnelencap_get_internal,
                   [&] { return dnxsdk_tunnel_initiator_get(npu, tunnel->tunnel_id, &initiator); });
  if (rc >= 0 && has_second(tunnel)) {
    rc = guarded(FaultPoint::tunnel_initiator_get_iptunnelencap_get_internal,
                 [&] { return dnxsdk_tunnel_initiator_get(npu, tunnel->second_tunnel_id, &initiator); });
  }
  if (rc < 0) {
    return FAILURE(code_of(rc), VOG_IPTUNNELENCAP_ERROR__, "initiator read failed", tunnel->trans_id, npu, tunnel->ifh);
  }
  return result_ok;
}

// VXLAN end points.

bcm_tunnel_initiator_t endpoint_initiator_of(srv_tep_t endpoint) {
  bcm_tunnel_initiator_t initiator;
  bcm_tunnel_initiator_t_init(&initiator);
  initiator.flags |= tunnel_flag_with_id;
  initiator.type = tunnel_kind(TunnelKind::ipv4_vxlan);
  initiator.ttl = endpoint->ttl;
  initiator.dip = endpoint->dst_ipaddr;
  initiator.sip = endpoint->src_ipaddr;
  return initiator;
}

tuk_gulvatno write_endpoint(srv_tep_t endpoint, bool replace, uint8_t previous, FaultPoint point) {
  const uint32_t npu = endpoint->npu_id;
  const bcm_tunnel_initiator_t initiator = endpoint_initiator_of(endpoint);
  const int rc = create_initiator(npu, replace, initiator, point);
  record_npu_state(*endpoint, npu, rc, /*is_delete=*/false, previous);
  if (rc < 0) return FAILURE(code_of(rc), VOG_TEP_ERROR__, "initiator write failed", endpoint->trans_id, npu, replace);
  return result_ok;
}

// The end points' reads have no hardware of their own to read.
tuk_gulvatno endpoint_get(srv_tep_t /*endpoint*/) {
  vog_fim_set_fault_point(static_cast<int>(FaultPoint::tunnel_initiator_get_tep_get_internal));
  vog_fim_clr_fault_point();
  return result_ok;
}

}  // namespace

uint64_t srv_iptunnelencap_npu_mask(srv_iptunnelencap_t tunnel) {
  if (tunnel->group_resolved != 0) return tunnel->ipnh_npu_mask;
  return tunnel->npu_mask.value_or(every_npu_mask);
}

void srv_iptunnelencap_fill_initiator(srv_iptunnelencap_t tunnel, uint32_t npu, bcm_tunnel_initiator_t* initiator) {
  bcm_tunnel_initiator_t_init(initiator);
  initiator->tunnel_id = tunnel_gport(tunnel->tunnel_id);
  initiator->flags |= tunnel_flag_with_id;
  initiator->ttl = tunnel->ttl;
  initiator->dscp = tunnel->dscp;
  if (has_second(tunnel)) {
    initiator->l3_intf_id = tunnel->service_intf_id;
    if (is_gen2(npu)) {
      initiator->encap_access = encap_access_first;
      initiator->flags |= flag_behind_recycle;
    }
  } else if (tunnel->intf_flag != 0) {
    initiator->l3_intf_id = tunnel->intf_id;
    if (has_dual_core_egress(npu)) initiator->egress_attr = 1;
  }
  const bool has_mtu = tunnel->tunnel_mtu != 0;
  if (tunnel->is_ipv6 != 0) {
    if (has_mtu) initiator->flags |= flag_with_mtu_ipv6;
    initiator->dscp_sel = 0;
    initiator->sip6 = bytes_of(tunnel->src_ip6addr);
    initiator->dip6 = bytes_of(tunnel->dst_ip6addr);
  } else {
    if (has_mtu) initiator->flags |= flag_with_mtu_ipv4;
    initiator->dscp_sel = tunnel->dscp_mode == 0 ? 1 : 0;
    initiator->dip = ntohl(tunnel->dst_ipaddr);
    initiator->dip_host_bits = ipv4_address_bits - tunnel->dst_prefix_len;
    initiator->sip = ntohl(tunnel->src_ipaddr);
  }
  initiator->type = tunnel_kind(tunnel->is_ipv6 != 0, tunnel->protocol, tunnel->tunnel_type);
}

tuk_gulvatno srv_iptunnelencap_resolve(srv_iptunnelencap_t tunnel) {
  const ip_group_key_t& key = tunnel->ipnhgroup_key;
  if (is_vxlan(tunnel) && names_group(key)) {
    const KeyObject<srv_ipnhgroup_st> group({.group_key = key});
    if (const tuk_gulvatno code = tuk_srv_ipnhgroup_get(group); code == result_ok) {
      tunnel->fec_id.set(group->fec_id);
    } else {
      TRACE(VOG_IPTUNNELENCAP_ERROR__, "group of a VXLAN tunnel not found", tunnel->trans_id, key.id, code);
    }
  }
  if (tunnel->group_resolved == 0) return result_ok;

  const vog_hdl_t handle = find_next_hop(key, /*depth=*/0);
  const srv_ipnh_st* next_hop = handle != 0 ? object_behind<srv_ipnh_st>(handle) : nullptr;
  tunnel->ipnh_hdl.set(next_hop != nullptr ? handle : 0);
  tunnel->ipnh_ifh.set(next_hop != nullptr ? next_hop->intf.get() : 0);
  tunnel->ipnh_encap_id.set(next_hop != nullptr ? next_hop->encap_id.get() : 0);
  tunnel->ipnh_npu_mask.set(next_hop != nullptr ? next_hop->npu_mask.get() : 0);
  return result_ok;
}

tuk_gulvatno srv_iptunnelencap_create(srv_iptunnelencap_t tunnel) {
  const uint32_t npu = tunnel->npu_id;
  if (!is_in_mask(tunnel, npu)) return result_ok;
  const int rc = create_on(tunnel, npu);
  record_npu_state(*tunnel, npu, rc);
  return code_of(rc);
}

tuk_gulvatno srv_iptunnelencap_update(vog_srv_update_context_t* ctx) {
  const srv_iptunnelencap_t tunnel = vog_srv_base_to_iptunnelencap(ctx->new_obj);
  const srv_iptunnelencap_t old = vog_srv_base_to_iptunnelencap(ctx->old_obj);
  const uint32_t npu = tunnel->npu_id;
  // The NPUs share the old state, so that only the first of them moves the counters: a later one must not forget
  // those that the first has made for the new destination.
  if (moves_counters(tunnel, old) && stop_counting(old)) tunnel->tx_counted.set(false);

  if (is_in_mask(tunnel, npu)) {
    const uint8_t previous = tunnel->npu_cfg_state.value_or(npu, 0);
    const bool replace = (previous & npu_cfg_programmed) != 0 && is_in_mask(old, npu);
    const int rc = update_on(tunnel, old, npu, replace);
    record_npu_state(*tunnel, npu, rc, /*is_delete=*/false, previous);
    return code_of(rc);
  }
  if (is_in_mask(old, npu)) {
    delete_internal(old, npu);
    tunnel->npu_cfg_state.clear(npu);
    if (is_vxlan(old)) {
      if (const int rc = dnxsdk_tunnel_vxlan_close_vpn(npu, old->service_recycle_rif); rc < 0) {
        TRACE(VOG_IPTUNNELENCAP_ERROR__, "VPN close failed", old->trans_id, npu, old->service_recycle_rif, code_of(rc));
      }
    }
  }
  return result_ok;
}

// The counters go whatever the mask has become.
tuk_gulvatno srv_iptunnelencap_delete(srv_iptunnelencap_t tunnel) {
  const uint32_t npu = tunnel->npu_id;
  stop_counting(tunnel);
  if (is_in_mask(tunnel, npu)) delete_internal(tunnel, npu);
  return result_ok;
}

GETS_CALL(iptunnelencap, get_internal)
HANDLES_SYNC_ERRORS_BY_DEFAULT(iptunnelencap)

tuk_gulvatno srv_tep_create(srv_tep_t endpoint) {
  return write_endpoint(endpoint, /*replace=*/false, /*previous=*/0, FaultPoint::tunnel_initiator_create_tep_create);
}

tuk_gulvatno srv_tep_update(vog_srv_update_context_t* ctx) {
  const srv_tep_t endpoint = vog_srv_base_to_tep(ctx->new_obj);
  const uint8_t previous = endpoint->npu_cfg_state.value_or(endpoint->npu_id, 0);
  return write_endpoint(endpoint, (previous & npu_cfg_programmed) != 0, previous,
                        FaultPoint::tunnel_initiator_create_tep_update);
}

// End points share their initiator, which stays.
tuk_gulvatno srv_tep_delete(srv_tep_t /*endpoint*/) { return result_ok; }

GETS_CALL(tep, endpoint_get)
HANDLES_SYNC_ERRORS_BY_DEFAULT(tep)
