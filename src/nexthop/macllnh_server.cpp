// MAC link-level next hops: one MAC-rewrite encapsulation on each NPU of the next hop's own mask, and its TX counters.

#include "nexthop/macllnh_server.h"

#include <optional>

#include "common/address.h"
#include "common/callbacks.h"
#include "common/fault_point.h"
#include "common/npu.h"
#include "nexthop/mac_encap.h"
#include "sdk/encap.h"
#include "sdk/resource_stats.h"
#include "stats/l3intftxstats.h"
#include "tuk/ifh_mapper.h"

namespace {

// Values of `encap_kind`.
constexpr uint8_t arp_encap = 0;
constexpr uint8_t ac_encap = 2;

TracePoint event_point(const srv_macllnh_st& hop) {
  return unless_retry(&hop, VOG_MACLLNH_EVENT__, VOG_MACLLNH_RETRY__);
}

void trace_next_hop(const srv_macllnh_st& hop) {
  TRACE(event_point(hop), "next hop", hop.trans_id, hop.intf, mac_head(hop.mac_addr), mac_tail(hop.mac_addr), hop.rif,
        hop.encap_id, hop.ll_npu_mask);
}

tuk_gulvatno failure(const srv_macllnh_st& hop, uint32_t npu, int rc) {
  return FAILURE(code_of(rc), unless_retry(&hop, VOG_MACLLNH_ERROR__, VOG_MACLLNH_RETRY__),
                 "encapsulation not programmed", hop.trans_id, npu, hop.intf, mac_head(hop.mac_addr),
                 mac_tail(hop.mac_addr));
}

// Nothing for a next hop whose traffic is not counted.
std::optional<uint32_t> stats_type_of(const srv_macllnh_st& hop) {
  uint32_t type = 0;
  uint32_t supported = 0;
  tuk_l3intftxstats_supported_nh(hop.l3txstats_proto, hop.l3txstats_mpls_proto, /*is_ipv6=*/0, TxFlavour::link_level,
                                 &type, &supported);
  return hop.encap_kind == arp_encap && supported != 0 ? std::optional(type) : std::nullopt;
}

void count_traffic(const srv_macllnh_st& hop, bool is_ipv6, bool all_npus) {
  if (const std::optional<uint32_t> type = stats_type_of(hop)) {
    tuk_l3_intf_tx_stats_cre_upd(hop.encap_id, &hop, is_ipv6, all_npus, /*rdesc_id=*/0, *type, TxOwnerKind::next_hop,
                                 /*is_ip_form=*/false);
  }
}

// 0 when the next hop has none.
uint32_t rif_of(const srv_macllnh_st& hop) {
  if (hop.rif != 0 || hop.intf == 0) return hop.rif;
  tuk_ifh_mapping_t mapping;
  tuk_ifh_mapper(hop.intf, &mapping);
  return mapping.rif;
}

uint32_t encap_mode_of(const srv_macllnh_st& hop) {
  constexpr uint32_t plain_ipv6_mode = 1;
  constexpr uint32_t parameter_mode = 2;
  if (hop.use_encap_param) return parameter_mode;
  return !hop.option_flag && hop.l3txstats_proto == tx_proto_ipv6 && hop.option_value == 0 ? plain_ipv6_mode : 0;
}

// The id is stored at once, so that the entry can be deleted even if a later NPU fails.
int write_encap(srv_macllnh_st& hop, uint32_t npu, uint32_t rif, FaultPoint point, bool replace) {
  const MacEncap encap{.trans = hop.trans_id,
                       .npu = npu,
                       .rif = rif,
                       .mac = hop.mac_addr,
                       .arp = hop.encap_kind == arp_encap,
                       .replace = replace,
                       .replay = is_retry(&hop),
                       .attr_1 = hop.use_encap_param ? hop.encap_param.get() : 0,
                       .attr_2 = encap_mode_of(hop)};
  uint32_t encap_id = hop.encap_id;
  const int rc = guarded(point, [&] { return write_mac_encap(encap, encap_id); });
  if (rc >= 0) hop.encap_id.set(encap_id);
  return rc;
}

void account(const srv_macllnh_st& hop, uint32_t npu, uint32_t operation, int rc) {
  constexpr uint32_t next_hop_kind = 2;
  constexpr uint32_t ac_kind = 0;
  jericho_encap_resource_stats_update(npu, operation, rc, &hop, next_hop_kind, hop.num_encap_entries);
  if (!srv_macllnh_is_asic_j2(npu)) return;
  if (hop.encap_kind == ac_encap) {
    jericho_encap_AC_resource_stats_update(npu, operation, rc, &hop, ac_kind, hop.num_encap_entries);
  } else {
    jericho_encap_ARP_resource_stats_update(npu, operation, rc, &hop, next_hop_kind, hop.num_encap_entries);
  }
}

void bind_to_mtu_profile(const srv_macllnh_st& hop, uint32_t npu) {
  if (!srv_macllnh_is_asic_j2(npu)) return;
  bind_encap_mtu(hop.trans_id, npu, hop.encap_id, hop.l3intf_mtu_rdesc, event_point(hop), VOG_MACLLNH_ERROR__);
}

tuk_gulvatno delete_encap(const srv_macllnh_st& hop, uint32_t npu, uint32_t encap_id) {
  const int rc = dnxsdk_l3_encap_delete(hop.trans_id, npu, encap_id);
  if (is_programmed(hop.npu_cfg_state, npu)) account(hop, npu, resource_encap_removed, rc);
  return rc < 0 ? failure(hop, npu, rc) : result_ok;
}

tuk_gulvatno update_on(uint32_t npu, srv_macllnh_st& hop, const srv_macllnh_st& old, uint32_t rif) {
  // A write that failed stopped part of the way through its mask, and one without a router interface wrote nothing,
  // so only an NPU's own state says that it has the entry.
  const bool programmed = is_programmed(hop.npu_cfg_state, npu);
  if (!npus_of(hop.ll_npu_mask).contains(npu)) {
    if (!programmed) return result_ok;
    if (const tuk_gulvatno rc = delete_encap(hop, npu, old.encap_id)) return rc;
    hop.npu_cfg_state.clear(npu);
    return result_ok;
  }

  const FaultPoint point = hop.is_v6 ? FaultPoint::encap_create_ip6nh_update : FaultPoint::encap_create_ipnh_update;
  const int rc = write_encap(hop, npu, rif, point, /*replace=*/programmed);
  record_npu_state(hop, npu, rc, /*is_delete=*/false, hop.npu_cfg_state.value_or(npu, 0));
  if (!programmed) account(hop, npu, resource_added, rc);
  if (rc < 0) return failure(hop, npu, rc);

  if (hop.l3intf_mtu_rdesc != old.l3intf_mtu_rdesc) bind_to_mtu_profile(hop, npu);
  return result_ok;
}

}  // namespace

bool srv_macllnh_is_asic_j2(uint32_t npu) { return is_gen2(static_cast<uint16_t>(npu)); }

tuk_gulvatno srv_macllnh_create(srv_macllnh_t hop) {
  const uint32_t rif = rif_of(*hop);
  if (rif == 0) return result_ok;
  trace_next_hop(*hop);

  const FaultPoint point = hop->is_v6 ? FaultPoint::encap_create_ip6nh_create : FaultPoint::encap_create_ipnh_create;
  for (const uint32_t npu : npus_of(hop->ll_npu_mask)) {
    const int rc = write_encap(*hop, npu, rif, point, /*replace=*/false);
    record_npu_state(*hop, npu, rc);
    account(*hop, npu, resource_added, rc);
    if (rc < 0) return failure(*hop, npu, rc);
    if (hop->l3intf_mtu_rdesc != 0) bind_to_mtu_profile(*hop, npu);
  }
  count_traffic(*hop, hop->is_v6 && hop->l3txstats_proto != tx_proto_mpls, /*all_npus=*/true);
  return result_ok;
}

tuk_gulvatno srv_macllnh_update(vog_srv_update_context_t* ctx) {
  srv_macllnh_st& hop = *vog_srv_base_to_macllnh(ctx->new_obj);
  const srv_macllnh_st& old = *vog_srv_base_to_macllnh(ctx->old_obj);
  const uint32_t rif = rif_of(hop);
  if (rif == 0) return result_ok;
  trace_next_hop(hop);
  trace_next_hop(old);

  for (const uint32_t npu : npus_of(old.ll_npu_mask | hop.ll_npu_mask)) {
    if (const tuk_gulvatno rc = update_on(npu, hop, old, rif)) return rc;
  }
  count_traffic(hop, hop.is_v6, /*all_npus=*/false);
  TRACE(event_point(hop), "next hop updated", hop.trans_id, hop.encap_id);
  return result_ok;
}

tuk_gulvatno srv_macllnh_delete(srv_macllnh_t hop) {
  trace_next_hop(*hop);
  if (const std::optional<uint32_t> type = stats_type_of(*hop)) {
    tuk_l3_intf_tx_stats_delete(*type, hop, hop->is_v6, TxOwnerKind::next_hop, /*is_ip_form=*/false);
  }

  // An update that failed may have left the entry on an NPU that it took out of the mask.
  for (const uint32_t npu : card_npus()) {
    if (npus_of(hop->ll_npu_mask).contains(npu) || is_programmed(hop->npu_cfg_state, npu)) {
      delete_encap(*hop, npu, hop->encap_id);
    }
  }
  TRACE(event_point(*hop), "next hop deleted", hop->trans_id, hop->encap_id);
  return result_ok;
}

tuk_gulvatno srv_macllnh_get(srv_macllnh_t hop) {
  trace_next_hop(*hop);
  return result_ok;
}

SUCCEEDS(macllnh, get_first, get_gt_eq, get_next)
HANDLES_SYNC_ERRORS_BY_DEFAULT(macllnh)
