// The points at which test tooling can make an SDK call fail.
#pragma once

#include "services/fim.h"

// Each is named for the SDK operation, the table and the routine. Point n is row n - 1 of `dnx_tuk_srv_fault_points`.
enum class FaultPoint {
  decap_create_mplsmdtbud_create = 1,
  ecmp_fec_alloc_ipnhgroup_create_internal = 2,
  ecmp_fec_create_ip6nhgroup_create_internal = 3,
  ecmp_fec_create_ipnhgroup_create_internal = 4,
  encap_create_ip6nh_create = 5,
  encap_create_ip6nh_update = 6,
  encap_create_ipnh_create = 7,
  encap_create_ipnh_update = 8,
  encap_create_llnh_create = 9,
  encap_create_llnh_update = 10,
  encap_create_mplsnh_create = 11,
  encap_create_mplsnh_update = 12,
  fec_alloc_ip6nhgroup_create_internal = 13,
  fec_alloc_ip6nhgroup_nh6_fec_alloc = 14,
  fec_alloc_ipnhgroup_create_internal = 15,
  fec_alloc_ipnhgroup_fixup_cscd_prot_fec_alloc = 16,
  fec_alloc_ipnhgroup_nh_fec_alloc = 17,
  fec_create_ip6nhgroup_create_internal = 18,
  fec_create_ip6nhgroup_nh6_fec_get = 19,
  fec_create_ipnhgroup_create_internal = 20,
  fec_create_ipnhgroup_fixup_cscd_prot_fec_create = 21,
  fec_create_ipnhgroup_nh_fec_get = 22,
  fec_id_allocate_ipvrf_reserve_id = 23,
  ipv4_leaf_create_iproute_create = 24,
  ipv4_leaf_create_iproute_update = 25,
  ipv6_leaf_create_ip6route_create = 26,
  ipv6_leaf_create_ip6route_update = 27,
  l2bridgeport_update_uuc_block_mplslabel_update_uuc_block = 28,
  mpls_encap_create_mplsnh_create = 29,
  mpls_encap_create_mplsnh_update = 30,
  mpls_pwe_encap_create_mplsnh_create = 31,
  mpls_pwe_encap_create_mplsnh_update = 32,
  mpls_route_create_mplslabel_add_modify = 33,
  mplsnh_set_egr_qos_map_mplsnh_global_egress_qos_map_update = 34,
  mplsnh_set_egress_qos_map_extlif_egress_qos_map_update = 35,
  mplsnh_set_egress_qos_map_mplsnh_egress_qos_map_update = 36,
  mplsnh_set_egress_qos_map_mplsnh_upd_egr_qos_map_from_extlif = 37,
  mplsnh_set_egress_qos_map_mplsnh_update_egress_qos_map = 38,
  program_mpls_lbl_stats_mplslabel_statsid_cre = 39,
  recycle_decap_create_ipvrf_create = 40,
  recycle_decap_create_mplsmdtbud_create = 41,
  recycle_egress_create_ipvrf_create = 42,
  recycle_egress_create_mplsmdtbud_create = 43,
  recycle_encap_create_ipvrf_create = 44,
  recycle_encap_create_mplsmdtbud_create = 45,
  remove_mpls_label_stats_mplslabel_statsid_del = 46,
  route_flush_iproute_async_batch_end_npu_cb = 47,
  set_txfwd_mtu_j2_mplsnh_create = 48,
  set_txfwd_mtu_mplsnh_update = 49,
  srv6_evpn_encap_create_srv6nh_create_internal = 50,
  srv6_recycle_encap_create_srv6nh_create_internal = 51,
  srv6_usid_encap_create_srv6nh_internal_1 = 52,
  srv6_usid_encap_create_srv6nh_internal_2 = 53,
  srv6_encap_create_srv6nh_create_internal = 54,
  mpls_srv6_evpn_encap_delete_srv6nh_delete_internal = 55,
  srv6_recycle_encap_delete_srv6nh_delete_internal = 56,
  srv6_evpn_encap_delete_srv6nh_delete_internal = 57,
  srv6_encap_delete_srv6nh_delete_internal = 58,
  srv6_evpn_encap_delete_srv6nh_create_internal = 59,
  srv6_usid_encap_delete_srv6nh_internal_1 = 60,
  srv6_usid_encap_delete_srv6nh_internal_2 = 61,
  tunnel_initiator_create_iptunnelencap_create = 62,
  tunnel_initiator_create_iptunnelencap_update = 63,
  tunnel_initiator_create_tep_create = 64,
  tunnel_initiator_create_tep_update = 65,
  tunnel_initiator_get_iptunnelencap_get_internal = 66,
  tunnel_initiator_get_tep_get_internal = 67,
  tunnel_rif_create_ipvrf_create = 68,
  tunnel_rif_create_mplsmdtbud_create = 69,
  send_oor_green_notification = 70,
  l3_add_srv6_endx_srv6sid_create_internal = 71,
  srv6_term_create_srv6sid_create_internal = 72,
  l2bridgeport_update_uuc_block_srv6sid_update_uuc_block = 73,
  tunnel_term_ipv4_create_pbr_create = 74,
};

// Makes one SDK call under a fault point, and answers its result. No other call may stand within the bracket, so work
// out beforehand any argument that takes one.
template <class SdkCall>
auto guarded(FaultPoint point, SdkCall call) {
  vog_fim_set_fault_point(static_cast<int>(point));
  const auto result = call();
  vog_fim_clr_fault_point();
  return result;
}
