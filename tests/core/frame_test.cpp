#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/callbacks.h"
#include "common/fault_point.h"
#include "core/batch_end_counters.h"
#include "core/fault_points.h"
#include "support/card_test.h"

namespace {

TEST(ResultCodes, HaveTheirNumbers) {
  const std::pair<tuk_gulvatno, tuk_gulvatno> codes[] = {
      // the library's own
      {result_out_of_memory, 0x4F9C000C},
      {result_invalid_argument, 0x4F9C0016},
      {result_no_free_id, 0x4F9C001C},
      {result_not_supported, 0x4F9C005F},
      {result_stats_delete_incomplete, 0x4F9C007D},
      {result_alloc_failed, 0x4F9C020C},
      {result_null_object, 0x4F9C0216},
      {result_policer_ids_exhausted, 0x4F9C021C},
      {result_table_unsupported, 0x4F9C0800},
      {result_hw_entry_not_found, 0x4F9C1400},
      {result_out_of_resource, 0x4F9C2200},
      {result_punt_policy_not_allowed, 0x4F9C2600},
      {result_stats_create_fatal, 0x4F9C3400},
      {result_port_range_unavailable, 0x4F9C3800},
      {result_acl_object_entry_failed, 0x4F9C3A00},
      {result_acl_stats_alloc_failed, 0x4F9C3C00},
      {result_hw_entry_mismatch, 0x4F9C3E00},
      // the framework's, which callbacks receive and return
      {result_object_not_found, 0x2F908002},
      {result_entry_not_found, 0x2F90CC02},
      {result_object_exists, 0x4F908011},
      {result_operation_not_supported, 0x4F90805F},
      {result_async_timed_out, 0x4F90806E},
      {result_async_not_permitted, 0x4F909E01},
      {result_delete_pending, 0x4F909E1A},
      {result_rpc_buffer_too_small, 0x4F909C0C},
      {result_rpc_function_missing, 0x4F909C5F},
      {result_still_in_use, 0x4F90CC11},
      {result_invalid_request, 0x4F90CC16},
      {result_no_memory, 0xCF90CC0C},
  };
  for (size_t i = 0; i < std::size(codes); ++i) EXPECT_EQ(codes[i].first, codes[i].second) << "row " << i;
}

TEST(SyncErrorHandling, KeepsOnlyWhatSucceededOrRanOutOfResources) {
  const std::pair<tuk_gulvatno, bool> cases[] = {
      {0, true}, {0x4F9C2200, true}, {0x4F9C1400, false}, {0x2F908002, false}};
  for (const auto& [code, kept] : cases) {
    vog_sync_err_in_t in{.trans_id = 7, .rc = code};
    vog_sync_err_out_t out;

    srv_vog_sync_error_handling_default(&in, &out);

    EXPECT_EQ(out.keep_in_db, kept) << code;
    const auto written = traces();
    ASSERT_THAT(written, ElementsAre(Traced("VOG_EHANDLING_ERROR__", {7, code, kept})));
    EXPECT_EQ(written[0].id >> 16, 0x030042);
  }
}

TEST(Traces, IdCountsTheArgumentsAndMarksTheStrings) {
  TRACE(VOG_INIT_EVENT__, "three values", 1, -1, "text");

  const services::Trace trace = traces().at(0);
  EXPECT_EQ(trace.id >> 16, 0x04030030);
  EXPECT_EQ(testing::PrintToString(trace), "VOG_INIT_EVENT__ three values: 1, 0xffffffff, text");
}

TEST(Traces, CarryEachCountOfValuesWhole) {
  const uint64_t wide = 0x100000007;
  TRACE(VOG_INIT_EVENT__, "none");
  TRACE(VOG_INIT_EVENT__, "one", 1);
  TRACE(VOG_INIT_EVENT__, "two", 1, 2);
  TRACE(VOG_INIT_EVENT__, "three", 1, 2, 3);
  TRACE(VOG_INIT_EVENT__, "four", 1, 2, 3, 4);
  TRACE(VOG_INIT_EVENT__, "five", 1, 2, 3, 4, 5);
  TRACE(VOG_INIT_EVENT__, "six", 1, 2, 3, 4, 5, 6);
  TRACE(VOG_INIT_EVENT__, "seven", 1, 2, 3, 4, 5, 6, wide);
  TRACE(VOG_INIT_EVENT__, "eight", 1, 2, 3, 4, 5, 6, 7, 8);

  const auto written = traces();
  ASSERT_THAT(
      written,
      ElementsAre(Traced("VOG_INIT_EVENT__", {}), Traced("VOG_INIT_EVENT__", {1}), Traced("VOG_INIT_EVENT__", {1, 2}),
                  Traced("VOG_INIT_EVENT__", {1, 2, 3}), Traced("VOG_INIT_EVENT__", {1, 2, 3, 4}),
                  Traced("VOG_INIT_EVENT__", {1, 2, 3, 4, 5}), Traced("VOG_INIT_EVENT__", {1, 2, 3, 4, 5, 6}),
                  Traced("VOG_INIT_EVENT__", {1, 2, 3, 4, 5, 6, wide}),
                  Traced("VOG_INIT_EVENT__", {1, 2, 3, 4, 5, 6, 7, 8})));
  for (size_t count = 0; count < written.size(); ++count) {
    EXPECT_EQ(written[count].id >> 32, count) << written[count];
    EXPECT_EQ(written[count].id >> 16 & 0xFFFF, 0x0030) << written[count];
  }
}

TEST(BatchEndCounters, CountEachNpuApartAndIgnoreOthers) {
  for (const int npu : {7, 7, 0, 8, -1}) vog_wopa_brisko_increment_async_batch_end_npd_cb_count(npu);

  for (const auto& [npu, count] : {std::pair{7, 2}, {0, 1}, {1, 0}, {8, 0}, {-1, 0}}) {
    EXPECT_EQ(vog_wopa_brisko_get_async_batch_end_npd_cb_count(npu), count) << npu;
  }
}

TEST(FaultPoints, AreRegisteredByNumberAndHoldOnlyWithinTheirBracket) {
  const Card card;
  inject({.point = "IPV4_LEAF_CREATE_IPROUTE_CREATE", .from_then_on = true, .result = -6});
  const auto sdk_call = [] { return services::injected_result("any", 0).value_or(0); };

  EXPECT_NE(dnx_tuk_srv_fim_get_hdl(), 0);
  EXPECT_EQ(services::registration().client, "dnx_tuk_srv");
  EXPECT_EQ(services::registration().points, 74);
  EXPECT_EQ(services::registration().flags, 0);
  EXPECT_STREQ(dnx_tuk_srv_fault_points[23], "IPV4_LEAF_CREATE_IPROUTE_CREATE");
  EXPECT_STREQ(dnx_tuk_srv_fault_points[73], "TUNNEL_TERM_IPV4_CREATE_PBR_CREATE");
  EXPECT_EQ(guarded(FaultPoint::ipv4_leaf_create_iproute_create, sdk_call), -6);
  EXPECT_EQ(sdk_call(), 0);
  EXPECT_EQ(guarded(FaultPoint::ipv4_leaf_create_iproute_update, sdk_call), 0);
}

// Point n guards the call that row n - 1 names.
TEST(FaultPoints, AreNumberedInTheOrderOfTheirRows) {
  const std::pair<FaultPoint, const char*> points[] = {
      {FaultPoint::decap_create_mplsmdtbud_create, "DECAP_CREATE_MPLSMDTBUD_CREATE"},
      {FaultPoint::ecmp_fec_alloc_ipnhgroup_create_internal, "ECMP_FEC_ALLOC_IPNHGROUP_CREATE_INTERNAL"},
      {FaultPoint::ecmp_fec_create_ip6nhgroup_create_internal, "ECMP_FEC_CREATE_IP6NHGROUP_CREATE_INTERNAL"},
      {FaultPoint::ecmp_fec_create_ipnhgroup_create_internal, "ECMP_FEC_CREATE_IPNHGROUP_CREATE_INTERNAL"},
      {FaultPoint::encap_create_ip6nh_create, "ENCAP_CREATE_IP6NH_CREATE"},
      {FaultPoint::encap_create_ip6nh_update, "ENCAP_CREATE_IP6NH_UPDATE"},
      {FaultPoint::encap_create_ipnh_create, "ENCAP_CREATE_IPNH_CREATE"},
      {FaultPoint::encap_create_ipnh_update, "ENCAP_CREATE_IPNH_UPDATE"},
      {FaultPoint::encap_create_llnh_create, "ENCAP_CREATE_LLNH_CREATE"},
      {FaultPoint::encap_create_llnh_update, "ENCAP_CREATE_LLNH_UPDATE"},
      {FaultPoint::encap_create_mplsnh_create, "ENCAP_CREATE_MPLSNH_CREATE"},
      {FaultPoint::encap_create_mplsnh_update, "ENCAP_CREATE_MPLSNH_UPDATE"},
      {FaultPoint::fec_alloc_ip6nhgroup_create_internal, "FEC_ALLOC_IP6NHGROUP_CREATE_INTERNAL"},
      {FaultPoint::fec_alloc_ip6nhgroup_nh6_fec_alloc, "FEC_ALLOC_IP6NHGROUP_NH6_FEC_ALLOC"},
      {FaultPoint::fec_alloc_ipnhgroup_create_internal, "FEC_ALLOC_IPNHGROUP_CREATE_INTERNAL"},
      {FaultPoint::fec_alloc_ipnhgroup_fixup_cscd_prot_fec_alloc, "FEC_ALLOC_IPNHGROUP_FIXUP_CSCD_PROT_FEC_ALLOC"},
      {FaultPoint::fec_alloc_ipnhgroup_nh_fec_alloc, "FEC_ALLOC_IPNHGROUP_NH_FEC_ALLOC"},
      {FaultPoint::fec_create_ip6nhgroup_create_internal, "FEC_CREATE_IP6NHGROUP_CREATE_INTERNAL"},
      {FaultPoint::fec_create_ip6nhgroup_nh6_fec_get, "FEC_CREATE_IP6NHGROUP_NH6_FEC_GET"},
      {FaultPoint::fec_create_ipnhgroup_create_internal, "FEC_CREATE_IPNHGROUP_CREATE_INTERNAL"},
      {FaultPoint::fec_create_ipnhgroup_fixup_cscd_prot_fec_create, "FEC_CREATE_IPNHGROUP_FIXUP_CSCD_PROT_FEC_CREATE"},
      {FaultPoint::fec_create_ipnhgroup_nh_fec_get, "FEC_CREATE_IPNHGROUP_NH_FEC_GET"},
      {FaultPoint::fec_id_allocate_ipvrf_reserve_id, "FEC_ID_ALLOCATE_IPVRF_RESERVE_ID"},
      {FaultPoint::ipv4_leaf_create_iproute_create, "IPV4_LEAF_CREATE_IPROUTE_CREATE"},
      {FaultPoint::ipv4_leaf_create_iproute_update, "IPV4_LEAF_CREATE_IPROUTE_UPDATE"},
      {FaultPoint::ipv6_leaf_create_ip6route_create, "IPV6_LEAF_CREATE_IP6ROUTE_CREATE"},
      {FaultPoint::ipv6_leaf_create_ip6route_update, "IPV6_LEAF_CREATE_IP6ROUTE_UPDATE"},
      {FaultPoint::l2bridgeport_update_uuc_block_mplslabel_update_uuc_block,
       "L2BRIDGEPORT_UPDATE_UUC_BLOCK_MPLSLABEL_UPDATE_UUC_BLOCK"},
      {FaultPoint::mpls_encap_create_mplsnh_create, "MPLS_ENCAP_CREATE_MPLSNH_CREATE"},
      {FaultPoint::mpls_encap_create_mplsnh_update, "MPLS_ENCAP_CREATE_MPLSNH_UPDATE"},
      {FaultPoint::mpls_pwe_encap_create_mplsnh_create, "MPLS_PWE_ENCAP_CREATE_MPLSNH_CREATE"},
      {FaultPoint::mpls_pwe_encap_create_mplsnh_update, "MPLS_PWE_ENCAP_CREATE_MPLSNH_UPDATE"},
      {FaultPoint::mpls_route_create_mplslabel_add_modify, "MPLS_ROUTE_CREATE_MPLSLABEL_ADD_MODIFY"},
      {FaultPoint::mplsnh_set_egr_qos_map_mplsnh_global_egress_qos_map_update,
       "MPLSNH_SET_EGR_QOS_MAP_MPLSNH_GLOBAL_EGRESS_QOS_MAP_UPDATE"},
      {FaultPoint::mplsnh_set_egress_qos_map_extlif_egress_qos_map_update,
       "MPLSNH_SET_EGRESS_QOS_MAP_EXTLIF_EGRESS_QOS_MAP_UPDATE"},
      {FaultPoint::mplsnh_set_egress_qos_map_mplsnh_egress_qos_map_update,
       "MPLSNH_SET_EGRESS_QOS_MAP_MPLSNH_EGRESS_QOS_MAP_UPDATE"},
      {FaultPoint::mplsnh_set_egress_qos_map_mplsnh_upd_egr_qos_map_from_extlif,
       "MPLSNH_SET_EGRESS_QOS_MAP_MPLSNH_UPD_EGR_QOS_MAP_FROM_EXTLIF"},
      {FaultPoint::mplsnh_set_egress_qos_map_mplsnh_update_egress_qos_map,
       "MPLSNH_SET_EGRESS_QOS_MAP_MPLSNH_UPDATE_EGRESS_QOS_MAP"},
      {FaultPoint::program_mpls_lbl_stats_mplslabel_statsid_cre, "PROGRAM_MPLS_LBL_STATS_MPLSLABEL_STATSID_CRE"},
      {FaultPoint::recycle_decap_create_ipvrf_create, "RECYCLE_DECAP_CREATE_IPVRF_CREATE"},
      {FaultPoint::recycle_decap_create_mplsmdtbud_create, "RECYCLE_DECAP_CREATE_MPLSMDTBUD_CREATE"},
      {FaultPoint::recycle_egress_create_ipvrf_create, "RECYCLE_EGRESS_CREATE_IPVRF_CREATE"},
      {FaultPoint::recycle_egress_create_mplsmdtbud_create, "RECYCLE_EGRESS_CREATE_MPLSMDTBUD_CREATE"},
      {FaultPoint::recycle_encap_create_ipvrf_create, "RECYCLE_ENCAP_CREATE_IPVRF_CREATE"},
      {FaultPoint::recycle_encap_create_mplsmdtbud_create, "RECYCLE_ENCAP_CREATE_MPLSMDTBUD_CREATE"},
      {FaultPoint::remove_mpls_label_stats_mplslabel_statsid_del, "REMOVE_MPLS_LABEL_STATS_MPLSLABEL_STATSID_DEL"},
      {FaultPoint::route_flush_iproute_async_batch_end_npu_cb, "ROUTE_FLUSH_IPROUTE_ASYNC_BATCH_END_NPU_CB"},
      {FaultPoint::set_txfwd_mtu_j2_mplsnh_create, "SET_TXFWD_MTU_J2_MPLSNH_CREATE"},
      {FaultPoint::set_txfwd_mtu_mplsnh_update, "SET_TXFWD_MTU_MPLSNH_UPDATE"},
      {FaultPoint::srv6_evpn_encap_create_srv6nh_create_internal, "SRV6_EVPN_ENCAP_CREATE_SRV6NH_CREATE_INTERNAL"},
      {FaultPoint::srv6_recycle_encap_create_srv6nh_create_internal,
       "SRV6_RECYCLE_ENCAP_CREATE_SRV6NH_CREATE_INTERNAL"},
      {FaultPoint::srv6_usid_encap_create_srv6nh_internal_1, "SRV6_USID_ENCAP_CREATE_SRV6NH_INTERNAL_1"},
      {FaultPoint::srv6_usid_encap_create_srv6nh_internal_2, "SRV6_USID_ENCAP_CREATE_SRV6NH_INTERNAL_2"},
      {FaultPoint::srv6_encap_create_srv6nh_create_internal, "SRV6_ENCAP_CREATE_SRV6NH_CREATE_INTERNAL"},
      {FaultPoint::mpls_srv6_evpn_encap_delete_srv6nh_delete_internal,
       "MPLS_SRV6_EVPN_ENCAP_DELETE_SRV6NH_DELETE_INTERNAL"},
      {FaultPoint::srv6_recycle_encap_delete_srv6nh_delete_internal,
       "SRV6_RECYCLE_ENCAP_DELETE_SRV6NH_DELETE_INTERNAL"},
      {FaultPoint::srv6_evpn_encap_delete_srv6nh_delete_internal, "SRV6_EVPN_ENCAP_DELETE_SRV6NH_DELETE_INTERNAL"},
      {FaultPoint::srv6_encap_delete_srv6nh_delete_internal, "SRV6_ENCAP_DELETE_SRV6NH_DELETE_INTERNAL"},
      {FaultPoint::srv6_evpn_encap_delete_srv6nh_create_internal, "SRV6_EVPN_ENCAP_DELETE_SRV6NH_CREATE_INTERNAL"},
      {FaultPoint::srv6_usid_encap_delete_srv6nh_internal_1, "SRV6_USID_ENCAP_DELETE_SRV6NH_INTERNAL_1"},
      {FaultPoint::srv6_usid_encap_delete_srv6nh_internal_2, "SRV6_USID_ENCAP_DELETE_SRV6NH_INTERNAL_2"},
      {FaultPoint::tunnel_initiator_create_iptunnelencap_create, "TUNNEL_INITIATOR_CREATE_IPTUNNELENCAP_CREATE"},
      {FaultPoint::tunnel_initiator_create_iptunnelencap_update, "TUNNEL_INITIATOR_CREATE_IPTUNNELENCAP_UPDATE"},
      {FaultPoint::tunnel_initiator_create_tep_create, "TUNNEL_INITIATOR_CREATE_TEP_CREATE"},
      {FaultPoint::tunnel_initiator_create_tep_update, "TUNNEL_INITIATOR_CREATE_TEP_UPDATE"},
      {FaultPoint::tunnel_initiator_get_iptunnelencap_get_internal, "TUNNEL_INITIATOR_GET_IPTUNNELENCAP_GET_INTERNAL"},
      {FaultPoint::tunnel_initiator_get_tep_get_internal, "TUNNEL_INITIATOR_GET_TEP_GET_INTERNAL"},
      {FaultPoint::tunnel_rif_create_ipvrf_create, "TUNNEL_RIF_CREATE_IPVRF_CREATE"},
      {FaultPoint::tunnel_rif_create_mplsmdtbud_create, "TUNNEL_RIF_CREATE_MPLSMDTBUD_CREATE"},
      {FaultPoint::send_oor_green_notification, "SEND_OOR_GREEN_NOTIFICATION"},
      {FaultPoint::l3_add_srv6_endx_srv6sid_create_internal, "L3_ADD_SRV6_ENDX_SRV6SID_CREATE_INTERNAL"},
      {FaultPoint::srv6_term_create_srv6sid_create_internal, "SRV6_TERM_CREATE_SRV6SID_CREATE_INTERNAL"},
      {FaultPoint::l2bridgeport_update_uuc_block_srv6sid_update_uuc_block,
       "L2BRIDGEPORT_UPDATE_UUC_BLOCK_SRV6SID_UPDATE_UUC_BLOCK"},
      {FaultPoint::tunnel_term_ipv4_create_pbr_create, "TUNNEL_TERM_IPV4_CREATE_PBR_CREATE"},
  };
  ASSERT_EQ(std::size(points), std::size(dnx_tuk_srv_fault_points));
  for (size_t row = 0; row < std::size(points); ++row) {
    const auto& [point, name] = points[row];
    EXPECT_EQ(static_cast<size_t>(point), row + 1) << name;
    EXPECT_STREQ(dnx_tuk_srv_fault_points[row], name);
  }
}

TEST(FaultPoints, TableHoldsItsRowsZeroPadded) {
  static_assert(sizeof(dnx_tuk_srv_fault_points) == 74 * 64);
  size_t longest = 0;
  for (const auto& row : dnx_tuk_srv_fault_points) {
    const size_t length = strnlen(row, sizeof row);
    ASSERT_LT(length, sizeof row);
    EXPECT_TRUE(std::all_of(row + length, row + sizeof row, [](char c) { return c == 0; })) << row;
    longest = std::max(longest, length);
  }
  EXPECT_EQ(longest, 60);
  EXPECT_EQ(strlen(dnx_tuk_srv_fault_points[36]), 60);
}

TEST(FaultPoints, ARegistrationTheManagerRefusesAnswersItsResultAndStillDropsThePreload) {
  const Card card;
  const uint64_t handle = dnx_tuk_srv_fim_get_hdl();
  setenv("LD_PRELOAD", "libfim.so", /*replace=*/1);

  EXPECT_NE(dnx_tuk_srv_fim_register(), 0);  // the manager takes a client once
  EXPECT_EQ(getenv("LD_PRELOAD"), nullptr);
  EXPECT_EQ(dnx_tuk_srv_fim_get_hdl(), handle);
}

TEST(FaultPoints, AreNotRegisteredWhenInjectionIsOffButThePreloadStillGoes) {
  setenv("LD_PRELOAD", "libfim.so", /*replace=*/1);

  const Card card({.settings = {{"fault_injection", 0}}});

  EXPECT_EQ(dnx_tuk_srv_fim_get_hdl(), 0);
  EXPECT_FALSE(services::is_fault_point("IPV4_LEAF_CREATE_IPROUTE_CREATE"));
  EXPECT_EQ(getenv("LD_PRELOAD"), nullptr);
  EXPECT_EQ(dnx_tuk_srv_fim_register(), 0);
}

}  // namespace
