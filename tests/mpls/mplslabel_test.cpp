#include "tables/mplslabel.h"

#include "asic/fec.h"
#include "asic/mpls_route.h"
#include "asic/pwe_port.h"
#include "asic/srm.h"
#include "rdesc/hw_prog_status_rdesc.h"
#include "support/card_test.h"

namespace {

constexpr uint8_t swap = 0;
constexpr uint8_t pop_and_route = 2;

srv_mplslabel_st label(uint8_t action, std::optional<uint16_t> classes = std::nullopt) {
  srv_mplslabel_st object({.in_label = 24001});
  object.lsp_label_action.set(action);
  if (classes) object.class_mask.set(*classes);
  return object;
}

std::vector<int64_t> classes_on(uint32_t npu) {
  std::vector<int64_t> classes;
  for (const Values& entry : hw::mpls_label.entries(npu)) {
    classes.push_back(entry.number("per_class") != 0 ? entry.number("class_or_bos") : -1);
  }
  return classes;
}

class IncomingLabels : public OnBothGenerations {
 protected:
  Card card{{.npus = 1, .generation = generation()}};
};
ON_BOTH_GENERATIONS(IncomingLabels);

TEST_P(IncomingLabels, UpdatesDeleteEveryEntryThatTheNewStateDoesNotWrite) {
  struct Case {
    std::optional<uint16_t> before;
    std::optional<uint16_t> after;
    std::vector<int64_t> entries;  // classes, and -1 for the plain entry
  };
  for (const Case& change : std::vector<Case>{{0x0003, 0x0002, {1}},
                                              {0x8001, std::nullopt, {-1}},
                                              {std::nullopt, 0x0005, {0, 2}},
                                              {0x0001, 0x8001, {0, 1, 2, 3, 4, 5, 6, 7}}}) {
    ASSERT_EQ(card.create(label(swap, change.before)), result_ok);
    srv_mplslabel_st updated = label(swap, change.after);
    if (!change.after) updated.class_mask.clear();
    ASSERT_EQ(card.update(updated), result_ok);
    EXPECT_EQ(classes_on(0), change.entries);
    ASSERT_EQ(card.remove(updated), result_ok);
    EXPECT_THAT(hw::mpls_label.entries(0), IsEmpty());
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Each class is written or loses its entry in its turn, and an entry that is not there to lose fails the update.
TEST_P(IncomingLabels, UpdatesWriteAndDeleteEntriesInTheOrderOfTheClasses) {
  ASSERT_EQ(card.create(label(swap, 0x0007)), result_ok);
  calls();
  ASSERT_EQ(card.update(label(swap, 0x0002)), result_ok);
  std::vector<std::string> entry_calls;
  for (const asic::JournalEntry& call : calls()) {
    if (call.function == "dnxsdk_mpls_route_create" || call.function == "dnxsdk_mpls_route_delete") {
      entry_calls.push_back(std::string(call.function) + " " + std::to_string(call.arguments.number("traffic_class")) +
                            (call.arguments.number("tunnel_label") != 0 ? " tunnel" : ""));
    }
  }
  EXPECT_THAT(entry_calls,
              ElementsAre("dnxsdk_mpls_route_delete 0", "dnxsdk_mpls_route_create 1", "dnxsdk_mpls_route_delete 2"));
  ASSERT_EQ(card.remove(label(swap, 0x0002)), result_ok);

  inject({.function = "dnxsdk_mpls_route_create", .nth = 2});
  EXPECT_EQ(card.create(label(swap, 0x0005)), injected_failure);
  messages();
  EXPECT_EQ(card.update(label(swap, 0x0001)), code_of(BCM_E_NOT_FOUND));
  EXPECT_THAT(messages(), Contains(testing::StartsWith("Label 24001/0 delete from hardware failed in NPU# 0")));
  EXPECT_THAT(classes_on(0), ElementsAre(0));
  ASSERT_EQ(card.remove(label(swap, 0x0001)), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Classes with entries of their own take consecutive FECs from the label's, and a default entry for each other class
// leads to the FEC after them.
TEST_P(IncomingLabels, OfClassesTakeConsecutiveFecsAndTheOthersTheOneAfterThem) {
  srv_mplslabel_st classed = label(swap, 0x8005);
  classed.fec_id.set(0x100);
  ASSERT_EQ(card.create(classed), result_ok);
  std::vector<testing::Matcher<const Values&>> expected;
  for (uint32_t traffic_class = 0; traffic_class < 8; ++traffic_class) {
    // A create names no old state.
    const Values no_old_state{{"old_action", 0}, {"old_fec", 0}, {"old_tunnel_lif", 0}};
    if (traffic_class == 0 || traffic_class == 2) {
      expected.push_back(
          testing::AllOf(Has(no_old_state),
                         Has({{"class_or_bos", traffic_class}, {"fec", 0x100 + traffic_class / 2}, {"flags", 0x01}})));
    } else {
      expected.push_back(
          testing::AllOf(Has(no_old_state), Has({{"class_or_bos", traffic_class}, {"fec", 0x102}, {"flags", 0x21}})));
    }
  }
  EXPECT_THAT(hw::mpls_label.entries(0), testing::ElementsAreArray(expected));
  ASSERT_EQ(card.remove(classed), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A create makes a switched label of the segment-routing block, or one marked as such, a label without a tunnel.
TEST_P(IncomingLabels, OfTheSegmentRoutingBlockThatAreSwitchedHaveNoTunnel) {
  struct Case {
    uint32_t in_label;
    uint8_t is_sr;
    uint8_t action;
    uint32_t type;
    uint32_t stored_type;
  };
  for (const Case& c : std::vector<Case>{{16005, 0, swap, 0, 1},
                                         {24001, 1, swap, 0, 1},
                                         {24001, 0, swap, 0, 0},
                                         {16005, 0, pop_and_route, 0, 0},
                                         {16005, 0, swap, 4, 4}}) {
    srv_mplslabel_st object({.in_label = c.in_label});
    object.lsp_label_action.set(c.action);
    object.is_sr.set(c.is_sr);
    object.mpls_label_type.set(c.type);
    ASSERT_EQ(card.create(object), result_ok);
    EXPECT_EQ(card.stored(object).mpls_label_type, c.stored_type) << c.in_label << " " << int{c.is_sr};
    ASSERT_EQ(card.remove(object), result_ok);
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A label that allocates its tunnel's in-LIF keeps it in the stored object, counts it where it is made and where it
// goes, and gives it back with its entry.
TEST_P(IncomingLabels, ThatAllocateTheirInLifKeepCountAndGiveItBack) {
  srv_mplslabel_st tunnel = label(swap);
  tunnel.grid_alloc.set(1);
  calls();
  ASSERT_EQ(card.create(tunnel), result_ok);
  const uint32_t lif = card.stored(tunnel).tun_lif;
  EXPECT_NE(lif, 0);
  EXPECT_THAT(hw::mpls_label.entries(0), ElementsAre(Has({{"lif", lif}})));
  const char* account =
      generation() == 2 ? "jericho_inlif2_resource_stats_update" : "jericho_inlif_resource_stats_update";
  const int kind = generation() == 2 ? 2 : 5;
  EXPECT_THAT(calls_to(account),
              ElementsAre(Called(account, {{"operation", 1}, {"sdk_result", 0}, {"kind", kind}, {"count", 1}})));

  ASSERT_EQ(card.update(tunnel), result_ok);
  EXPECT_EQ(card.stored(tunnel).tun_lif, lif);
  EXPECT_THAT(calls_to(account), IsEmpty());

  ASSERT_EQ(card.remove(tunnel), result_ok);
  EXPECT_THAT(calls_to(account),
              ElementsAre(Called(account, {{"operation", 2}, {"sdk_result", 0}, {"kind", kind}, {"count", 1}})));
  EXPECT_THAT(card.leftovers(), IsEmpty());

  // An entry that cannot go is counted with the failure of its delete.
  ASSERT_EQ(card.create(tunnel), result_ok);
  const uint32_t second_lif = card.stored(tunnel).tun_lif;
  calls();
  inject({.function = "dnxsdk_mpls_route_delete"});
  EXPECT_EQ(card.remove(tunnel), result_ok);
  EXPECT_THAT(calls_to(account), ElementsAre(Called(account, {{"operation", 2}, {"sdk_result", BCM_E_INTERNAL}})));
  lift_faults();
  hw::mpls_label.erase(/*npu=*/0, {24001, 0, 0});
  hw::mpls_tunnel_lifs.free(/*npu=*/0, second_lif);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(IncomingLabels, ReportTheFirstFailedClassEvenWhenLaterOnesSucceed) {
  inject({.function = "dnxsdk_mpls_route_create", .nth = 1, .result = BCM_E_FULL});
  EXPECT_EQ(card.create(label(swap, 0x8005)), code_of(BCM_E_RESOURCE));
  EXPECT_THAT(classes_on(0), ElementsAre(1, 2, 3, 4, 5, 6, 7));
  EXPECT_EQ(rdesc_hw_prog_status_rdesc_get_npu_cfg_state(card.stored(label(swap)).hw_prog_status_rdesc_id, 0) &
                npu_cfg_programmed,
            0);
  // The entry that was never made is no failure of the delete; one that cannot go is told.
  messages();
  card.remove(label(swap));
  EXPECT_THAT(messages(), IsEmpty());
  ASSERT_EQ(card.create(label(swap)), result_ok);
  inject({.function = "dnxsdk_mpls_route_delete"});
  EXPECT_EQ(card.remove(label(swap)), result_ok);
  EXPECT_THAT(messages(), ElementsAre(testing::StartsWith("Label 24001/0 delete from hardware failed in NPU# 0")));
  lift_faults();
  hw::mpls_label.erase(/*npu=*/0, {24001, 0, 0});
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A failed default entry fails the create as a class entry does; the other classes are written.
TEST_P(IncomingLabels, ReportAFailedDefaultEntry) {
  inject({.function = "dnxsdk_mpls_route_create", .nth = 2, .result = BCM_E_FULL});
  EXPECT_EQ(card.create(label(swap, 0x8001)), code_of(BCM_E_RESOURCE));
  EXPECT_THAT(classes_on(0), ElementsAre(0, 2, 3, 4, 5, 6, 7));
  card.remove(label(swap));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(IncomingLabels, GiveUpTheirReceiveCounterOnceWhenTheyComeToEndTheStack) {
  srv_mplslabel_st counted = label(swap);
  counted.rx_stats_enable.set(1);
  ASSERT_EQ(card.create(counted), result_ok);
  ASSERT_NE(card.stored(counted).rx_stats_ids->ids[0], 0);

  srv_mplslabel_st ending = counted;
  ending.lsp_label_action.set(pop_and_route);
  ASSERT_EQ(card.update(ending), result_ok);
  EXPECT_EQ(card.stored(ending).rx_stats_ids->ids[0], 0);
  EXPECT_THAT(hw::mpls_label.entries(0), ElementsAre(Has({{"stats_id", 0}})));
  EXPECT_THAT(hw::mpls_label_counter.entries(0), IsEmpty());

  card.remove(ending);
  EXPECT_EQ(hw::counter_ids.bad_frees(), 0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A label whose classes all lead to the default FEC counts through its default entries.
TEST_P(IncomingLabels, WithOnlyDefaultEntriesProgramTheirReceiveCounter) {
  srv_mplslabel_st counted = label(swap, 0x8000);
  counted.rx_stats_enable.set(1);
  ASSERT_EQ(card.create(counted), result_ok);
  const uint32_t counter = card.stored(counted).rx_stats_ids->ids[0];
  EXPECT_NE(counter, 0);
  EXPECT_THAT(hw::mpls_label_counter.entries(0), ElementsAre(Has({{"counter_id", counter}})));
  card.remove(counted);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Default entries program the receive counter when a create writes them; an update that writes them again neither
// takes nor programs a counter, and keeps the one the create took.
TEST_P(IncomingLabels, KeepTheirReceiveCounterWhenAnUpdateWritesTheDefaultEntriesAgain) {
  srv_mplslabel_st counted = label(swap, 0x8001);
  counted.rx_stats_enable.set(1);
  ASSERT_EQ(card.create(counted), result_ok);
  const uint32_t counter = card.stored(counted).rx_stats_ids->ids[0];
  ASSERT_NE(counter, 0);
  const size_t counters_in_use = hw::counter_ids.in_use();
  const std::vector<Values> programmed = hw::mpls_label_counter.entries(0);
  ASSERT_THAT(programmed, testing::SizeIs(1));

  srv_mplslabel_st moved = counted;
  moved.fec_id.set(0x200);
  calls();
  ASSERT_EQ(card.update(moved), result_ok);
  EXPECT_THAT(calls_to("srm_dnx_cmn_mpls_rx_id_cre_pre"), IsEmpty());
  EXPECT_THAT(calls_to("dnxsdk_program_mpls_label_stats"), IsEmpty());
  EXPECT_EQ(card.stored(moved).rx_stats_ids->ids[0], counter);
  EXPECT_EQ(hw::counter_ids.in_use(), counters_in_use);
  EXPECT_EQ(hw::mpls_label_counter.entries(0), programmed);
  for (const Values& entry : hw::mpls_label.entries(0)) EXPECT_EQ(entry.number("stats_id"), counter);

  card.remove(moved);
  EXPECT_EQ(hw::counter_ids.bad_frees(), 0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(IncomingLabels, RedirectsThatCannotCrossConnectLeaveNoPort) {
  srv_mplslabel_st redirect = label(swap);
  redirect.mpls_label_type.set(2);
  redirect.phy_gport_id.set(11);
  redirect.redirect_encap_id.set(0x3001);
  inject({.function = "dnxsdk_l2_cross_connect_create"});
  EXPECT_EQ(card.create(redirect), injected_failure);
  EXPECT_THAT(hw::pwe_port.entries(0), IsEmpty());
  EXPECT_THAT(calls_to("dnxsdk_mpls_route_create"), IsEmpty());
  // Nor does one whose port cannot be made, which answers that failure.
  inject({.function = "dnxsdk_mpls_pwe_port_create"});
  EXPECT_EQ(card.update(redirect), injected_failure);
  EXPECT_THAT(hw::pwe_port.entries(0), IsEmpty());
  EXPECT_THAT(hw::cross_connect.entries(0), IsEmpty());

  ASSERT_EQ(card.update(redirect), result_ok);
  EXPECT_THAT(hw::pwe_port.entries(0), ElementsAre(Has({{"flags", 0},
                                                        {"port_param", 2},
                                                        {"in_label", 24001},
                                                        {"param_byte", 1},
                                                        {"out_label", 0},
                                                        {"param_3", 0},
                                                        {"egress_param", 0},
                                                        {"is_update", 1}})));
  const uint32_t port = hw::pwe_port.entries(0).front().number("lif");
  EXPECT_THAT(hw::cross_connect.entries(0), ElementsAre(Has({{"port_1", 0x900000 | port},
                                                             {"port_2", 11},
                                                             {"word_a", 0},
                                                             {"word_b", 0x3001},
                                                             {"xc_type", 0},
                                                             {"kind", 4}})));
  // A port that cannot go is told of; the delete still answers success.
  inject({.function = "dnxsdk_mpls_pwe_port_delete"});
  messages();
  EXPECT_EQ(card.remove(redirect), result_ok);
  EXPECT_THAT(messages(), ElementsAre(testing::StartsWith("Label 24001/0 delete from hardware failed in NPU# 0")));
  EXPECT_THAT(hw::cross_connect.entries(0), IsEmpty());
  lift_faults();
  hw::pwe_port.erase(/*npu=*/0, {port});
  hw::pwe_port_lifs.free(/*npu=*/0, port);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A redirect whose label is of the segment-routing block, or marked as such, is deleted as the redirect it was made.
TEST_P(IncomingLabels, RedirectsOfTheSegmentRoutingBlockGoAsRedirects) {
  for (const auto& [in_label, is_sr] : {std::pair<uint32_t, uint8_t>{16005, 0}, {24001, 1}}) {
    srv_mplslabel_st redirect({.in_label = in_label});
    redirect.lsp_label_action.set(swap);
    redirect.is_sr.set(is_sr);
    redirect.mpls_label_type.set(2);
    redirect.phy_gport_id.set(11);
    ASSERT_EQ(card.create(redirect), result_ok);
    EXPECT_EQ(card.stored(redirect).mpls_label_type, 2);
    ASSERT_EQ(card.remove(redirect), result_ok);
    EXPECT_THAT(hw::pwe_port.entries(0), IsEmpty()) << in_label;
    EXPECT_THAT(hw::cross_connect.entries(0), IsEmpty()) << in_label;
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(IncomingLabels, MakeTheirMulticastEgressAgainOnlyForANewGroup) {
  srv_mplslabel_st multicast = label(swap);
  multicast.lsm_group.set(7);
  ASSERT_EQ(card.create(multicast), result_ok);
  const uint32_t fec = card.stored(multicast).lsm_fec_id;
  EXPECT_THAT(hw::fec.entries(0), Contains(Has({{"fec_id", fec},
                                                {"object_flags", 0x40000800},
                                                {"intf", 0x4C000007},
                                                {"port", 0x6C000000},
                                                {"encap_id", 0}})));
  EXPECT_THAT(hw::mpls_label.entries(0), ElementsAre(Has({{"fec", fec}})));
  calls();

  ASSERT_EQ(card.update(multicast), result_ok);
  EXPECT_THAT(calls_to("bcm_l3_egress_create"), IsEmpty());
  multicast.lsm_group.set(8);
  ASSERT_EQ(card.update(multicast), result_ok);
  EXPECT_THAT(calls_to("bcm_l3_egress_create"), ElementsAre(Called("bcm_l3_egress_create", {{"flags", 0x1C0}})));

  card.remove(multicast);
  // The egress object is the card's, on unit 0.
  EXPECT_THAT(calls_to("bcm_l3_egress_destroy"),
              ElementsAre(Called("bcm_l3_egress_destroy", {{"unit", 0}, {"fec_id", fec}})));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(IncomingLabels, OfAnEvpnInclusiveMulticastLabelHaveASecondEntryAndBlockUnknownUnicast) {
  srv_mplslabel_st iml = label(swap);
  iml.is_evpn.set(1);
  iml.is_iml.set(1);
  iml.fec_id.set(0x4100);
  iml.pref_fec_id.set(0x4200);
  iml.tun_lif.set(0x101);
  iml.tun_esi_lif.set(0x102);
  iml.uuc_block.set(1);
  inject({.function = "dnxsdk_l2bridgeport_update_uuc_block", .result = BCM_E_NOT_FOUND});
  ASSERT_EQ(card.create(iml), result_ok);
  // The first entry leads to the preferred FEC and the second to the plain one; neither minds the failed block.
  EXPECT_THAT(hw::mpls_label.entries(0), ElementsAre(Has({{"class_or_bos", 0}, {"fec", 0x4200}}),
                                                     Has({{"class_or_bos", 1}, {"fec", 0x4100}, {"flags", 0x10}})));
  EXPECT_THAT(calls_to("dnxsdk_l2bridgeport_update_uuc_block"), SizeIs(1));

  iml.label_flags.set(0x2);
  ASSERT_EQ(card.update(iml), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2bridgeport_update_uuc_block"), IsEmpty());
  // Both entries are written again; the second names the FEC that the old state led to.
  EXPECT_THAT(hw::mpls_label.entries(0),
              ElementsAre(Has({{"class_or_bos", 0}, {"fec", 0x4200}, {"lif", 0x101}}),
                          Has({{"class_or_bos", 1}, {"fec", 0x4100}, {"old_fec", 0x4200}, {"lif", 0x102}})));
  // An action that expects the bottom of the stack swaps the keys of the two entries; both name the old action.
  iml.lsp_label_action.set(pop_and_route);
  ASSERT_EQ(card.update(iml), result_ok);
  EXPECT_THAT(
      hw::mpls_label.entries(0),
      ElementsAre(Has({{"class_or_bos", 0}, {"fec", 0x4100}, {"action", 3}, {"old_action", 1}, {"lif", 0x102}}),
                  Has({{"class_or_bos", 1}, {"fec", 0x4200}, {"action", 3}, {"old_action", 1}, {"lif", 0x101}})));
  card.remove(iml);
  EXPECT_THAT(calls_to("dnxsdk_l2bridgeport_update_uuc_block"),
              ElementsAre(Called("dnxsdk_l2bridgeport_update_uuc_block", {{"block", 0}}),
                          Called("dnxsdk_l2bridgeport_update_uuc_block", {{"block", 0}})));
  EXPECT_THAT(hw::mpls_label.entries(0), IsEmpty());
}

// A failed second entry ends the create before the in-LIF is counted as taken.
TEST_P(IncomingLabels, OfAnEvpnInclusiveMulticastLabelWhoseSecondEntryFailsCountNoInLif) {
  srv_mplslabel_st iml = label(swap);
  iml.is_evpn.set(1);
  iml.is_iml.set(1);
  iml.fec_id.set(0x4100);
  iml.grid_alloc.set(1);
  inject({.function = "dnxsdk_mpls_route_create", .nth = 2, .result = BCM_E_FULL});
  calls();
  EXPECT_EQ(card.create(iml), code_of(BCM_E_RESOURCE));
  EXPECT_THAT(
      calls_to(generation() == 2 ? "jericho_inlif2_resource_stats_update" : "jericho_inlif_resource_stats_update"),
      IsEmpty());
  card.remove(iml);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// With classes, the second entry is written again after each class entry.
TEST_P(IncomingLabels, OfAnEvpnInclusiveMulticastLabelWithClassesWriteTheSecondEntryAfterEachClass) {
  srv_mplslabel_st iml = label(swap, 0x0003);
  iml.is_evpn.set(1);
  iml.is_iml.set(1);
  iml.fec_id.set(0x4100);
  iml.tun_lif.set(0x101);
  iml.tun_esi_lif.set(0x102);
  calls();
  ASSERT_EQ(card.create(iml), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_mpls_route_create"), SizeIs(4));
  EXPECT_EQ(classes_on(0), (std::vector<int64_t>{-1, 0, 1}));
  EXPECT_THAT(hw::mpls_label.entries_where(0, {{"per_class", 0}}),
              ElementsAre(Has({{"class_or_bos", 1}, {"fec", 0x4100}, {"lif", 0x102}})));
  iml.label_flags.set(0x2);
  ASSERT_EQ(card.update(iml), result_ok);
  EXPECT_EQ(classes_on(0), (std::vector<int64_t>{-1, 0, 1}));
  card.remove(iml);
  EXPECT_THAT(hw::mpls_label.entries(0), IsEmpty());
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The delete of the inclusive-multicast entry names its LIF only when the label allocated its LIFs.
TEST_P(IncomingLabels, OfAnEvpnInclusiveMulticastLabelNameTheSecondLifInItsDeleteOnlyWhenTheyAllocatedIt) {
  for (const uint8_t grid_alloc : {0, 1}) {
    srv_mplslabel_st iml = label(swap);
    iml.is_evpn.set(1);
    iml.is_iml.set(1);
    iml.fec_id.set(0x4100);
    iml.grid_alloc.set(grid_alloc);
    if (grid_alloc == 0) {
      iml.tun_lif.set(0x101);
      iml.tun_esi_lif.set(0x102);
    }
    ASSERT_EQ(card.create(iml), result_ok);
    const uint32_t second_lif = card.stored(iml).tun_esi_lif;
    ASSERT_NE(second_lif, 0);
    calls();
    card.remove(iml);
    const std::vector<asic::JournalEntry> deletes = calls_to("dnxsdk_mpls_route_delete");
    ASSERT_THAT(deletes, SizeIs(2));
    EXPECT_EQ(deletes[0].arguments.number("lif"), grid_alloc != 0 ? second_lif : 0) << int{grid_alloc};
    EXPECT_EQ(deletes[0].arguments.number("is_iml_entry"), 0);
    EXPECT_EQ(deletes[0].arguments.number("tunnel_label"), 0);
    EXPECT_EQ(deletes[1].arguments.number("is_iml_entry"), 1);
    EXPECT_THAT(hw::mpls_label.entries(0), IsEmpty());
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Only a label that is both EVPN and inclusive multicast has the second entry and blocks unknown unicast.
TEST_P(IncomingLabels, OfAnEvpnOrAnInclusiveMulticastLabelAloneHaveOneEntry) {
  for (const bool evpn : {true, false}) {
    srv_mplslabel_st single = label(swap);
    (evpn ? single.is_evpn : single.is_iml).set(1);
    single.tun_lif.set(0x101);
    single.tun_esi_lif.set(0x102);
    single.uuc_block.set(1);
    calls();
    ASSERT_EQ(card.create(single), result_ok);
    EXPECT_THAT(hw::mpls_label.entries(0), ElementsAre(Has({{"class_or_bos", 0}, {"lif", 0x101}}))) << evpn;
    EXPECT_THAT(calls_to("dnxsdk_l2bridgeport_update_uuc_block"), IsEmpty());
    calls();
    ASSERT_EQ(card.remove(single), result_ok);
    EXPECT_THAT(calls_to("dnxsdk_mpls_route_delete"),
                ElementsAre(Called("dnxsdk_mpls_route_delete", {{"is_iml_entry", 0}, {"bottom_of_stack", 0}})));
    EXPECT_THAT(hw::mpls_label.entries(0), IsEmpty());
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A label counts only when it asks to, and its delete removes only a counter that it programmed.
TEST_P(IncomingLabels, CountOnlyWhenAskedAndRemoveOnlyACounterThatTheyProgrammed) {
  ASSERT_EQ(card.create(label(swap)), result_ok);
  EXPECT_EQ(card.stored(label(swap)).rx_stats_ids->ids[0], 0);
  EXPECT_THAT(hw::mpls_label_counter.entries(0), IsEmpty());
  ASSERT_EQ(card.remove(label(swap)), result_ok);

  srv_mplslabel_st counted = label(swap);
  counted.rx_stats_enable.set(1);
  inject({.function = "dnxsdk_program_mpls_label_stats"});
  ASSERT_EQ(card.create(counted), result_ok);
  EXPECT_EQ(card.stored(counted).rx_stats_ids->ids[0], 0);
  calls();
  ASSERT_EQ(card.remove(counted), result_ok);
  EXPECT_THAT(calls_to("srm_dnx_cmn_mpls_rx_id_del_pre"), IsEmpty());
  EXPECT_THAT(calls_to("dnxsdk_remove_mpls_label_stats"), IsEmpty());
  EXPECT_EQ(hw::counter_ids.bad_frees(), 0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The show of a label is the SDK's text of its entries; a read that fails, or a reply that cannot take the text,
// answers its code and shows nothing.
TEST_P(IncomingLabels, ShowWhatTheSdkReadsOfTheirEntries) {
  ASSERT_EQ(card.create(label(swap, 0x0005)), result_ok);
  std::string text;
  EXPECT_EQ(card.show(label(swap), /*unit=*/0, /*options=*/0, text), result_ok);
  EXPECT_EQ(text, "mpls_label label=24001 entries=2");

  text.clear();
  inject({.function = "dnxsdk_mpls_route_get_sdk_state", .result = BCM_E_INTERNAL});
  EXPECT_EQ(card.show(label(swap), /*unit=*/0, /*options=*/0, text), code_of(BCM_E_INTERNAL));
  EXPECT_THAT(text, IsEmpty());
  lift_faults();
  inject({.function = "vog_sdk_show_set_buf"});
  EXPECT_EQ(card.show(label(swap), /*unit=*/0, /*options=*/0, text), result_rpc_buffer_too_small);
  EXPECT_THAT(text, IsEmpty());
  lift_faults();
  ASSERT_EQ(card.remove(label(swap)), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The multicast egress is the card's, and stays for the NPU that keeps the label.
TEST(IncomingLabelMasks, AnNpuThatLeavesTheMaskGivesUpItsEntriesCounterAndMulticastFecId) {
  const Card card({.npus = 2});
  srv_mplslabel_st counted = label(swap);
  counted.rx_stats_enable.set(1);
  counted.lsm_group.set(7);
  ASSERT_EQ(card.create(counted), result_ok);
  const uint32_t fec = card.stored(counted).lsm_fec_id;
  counted.npu_mask.set(0b01);
  ASSERT_EQ(card.update(counted), result_ok);
  EXPECT_THAT(hw::mpls_label.entries(1), IsEmpty());
  EXPECT_THAT(hw::mpls_label_counter.entries(1), IsEmpty());
  EXPECT_EQ(card.stored(counted).rx_stats_ids->ids[1], 0);
  EXPECT_FALSE(hw::fec_ids.is_held(1, fec));
  EXPECT_THAT(hw::mpls_label.entries(0), SizeIs(1));
  EXPECT_THAT(hw::fec.entries(0), Contains(Has({{"fec_id", fec}})));

  card.remove(counted);
  EXPECT_EQ(hw::counter_ids.bad_frees(), 0);
  EXPECT_EQ(hw::fec_ids.bad_frees(), 0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// An NPU that joins a label without a multicast group gets its entry, and takes no multicast FEC id there.
TEST(IncomingLabelMasks, AnNpuThatJoinsTheMaskOfALabelWithoutAGroupTakesNoMulticastFecId) {
  const Card card({.npus = 2});
  srv_mplslabel_st joined = label(swap);
  joined.npu_mask.set(0b01);
  ASSERT_EQ(card.create(joined), result_ok);
  joined.npu_mask.set(0b11);
  calls();
  ASSERT_EQ(card.update(joined), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_fec_id_allocate"), IsEmpty());
  EXPECT_THAT(hw::mpls_label.entries(1), SizeIs(1));
  ASSERT_EQ(card.remove(joined), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(IncomingLabelStatus, MarksAnNpuThatAnUpdateProgrammedFirst) {
  const Card card({.npus = 2});
  inject({.function = "dnxsdk_mpls_route_create", .npu = 1});
  EXPECT_THAT(card.create(label(swap)).per_npu(), ElementsAre(result_ok, injected_failure));
  ASSERT_EQ(card.update(label(swap)), result_ok);
  const uint32_t descriptor = card.stored(label(swap)).hw_prog_status_rdesc_id;
  EXPECT_EQ(rdesc_hw_prog_status_rdesc_get_npu_cfg_state(descriptor, 0) & 0x10, 0);
  EXPECT_NE(rdesc_hw_prog_status_rdesc_get_npu_cfg_state(descriptor, 1) & 0x10, 0);
}

// Entries that cannot be written and the label's counter are told of by the first NPU only; every NPU still fails.
TEST(IncomingLabelTraces, TellOfUnwrittenEntriesAndTheCounterFromTheFirstNpuOnly) {
  const Card card({.npus = 2});
  srv_mplslabel_st counted = label(swap, 0x8001);
  counted.rx_stats_enable.set(1);
  inject({.function = "dnxsdk_mpls_route_create", .from_then_on = true});
  traces();
  EXPECT_THAT(card.create(counted).per_npu(), ElementsAre(injected_failure, injected_failure));
  std::map<std::string, std::vector<uint64_t>> npus_told;
  for (const services::Trace& trace : traces()) {
    if (trace.point == "VOG_MPLSLABEL_EVENT__" && trace.text != "label")
      npus_told[trace.text].push_back(trace.numbers[1]);
  }
  EXPECT_THAT(npus_told, ElementsAre(testing::Pair("class entry not written", ElementsAre(0)),
                                     testing::Pair("default entry not written", std::vector<uint64_t>(7, 0)),
                                     testing::Pair("receive counter", ElementsAre(0)),
                                     testing::Pair("receive counter removed", ElementsAre(0))));
  lift_faults();
  card.remove(counted);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

}  // namespace
