#include "tables/mplsnh.h"

#include "asic/encap.h"
#include "asic/mpls_encap.h"
#include "rdesc/hw_prog_status_rdesc.h"
#include "support/card_test.h"
#include "tables/mplstetxstats.h"

namespace {

constexpr uint32_t destination = 0x40001000;

srv_mplsnh_st next_hop(uint64_t mask, const std::vector<uint32_t>& labels) {
  srv_mplsnh_st hop({.mplsnh_id = 1});
  hop.npu_mask.set(mask);
  hop.rif.set(5);
  hop.out_ifh.set(5);
  hop.num_labels.set(labels.size());
  hop.label_array.assign(labels);
  hop.num_encap_entries.set(1);
  hop.dest_cand2.set(destination);
  return hop;
}

uint8_t npu_state(const Card& card, const srv_mplsnh_st& hop, uint32_t npu) {
  return rdesc_hw_prog_status_rdesc_get_npu_cfg_state(card.stored(hop).hw_prog_status_rdesc_id, npu);
}

// By generation, and whether each NPU's worker makes its own call or one call covers them all.
class MplsNextHops : public testing::TestWithParam<std::tuple<int, bool>> {
 protected:
  static int generation() { return std::get<0>(GetParam()); }
  Card card{{.generation = generation(), .settings = {{"npu_workers", std::get<1>(GetParam()) ? 1 : 0}}}};
};
INSTANTIATE_TEST_SUITE_P(GenerationAndWorkers, MplsNextHops, testing::Combine(testing::Values(1, 2), testing::Bool()));

TEST_P(MplsNextHops, HoldTheSameEncapsulationsWhetherCalledOnceOrByEachWorker) {
  ASSERT_EQ(card.create(next_hop(0b01, {16001, 16002})), result_ok);
  const uint32_t encap_id = card.stored(next_hop(0, {})).encap_id;
  EXPECT_THAT(hw::mpls_encap.entries(0), ElementsAre(Has({{"encap_id", encap_id},
                                                          {"stack", std::vector<uint32_t>{16001, 16002}},
                                                          {"destination", destination},
                                                          {"rif", 5},
                                                          {"replace", 0}})));
  EXPECT_THAT(hw::mpls_encap.entries(1), IsEmpty());

  ASSERT_EQ(card.update(next_hop(0b10, {16003})), result_ok);
  EXPECT_THAT(hw::mpls_encap.entries(0), IsEmpty());
  EXPECT_THAT(hw::mpls_encap.entries(1),
              ElementsAre(Has({{"encap_id", encap_id}, {"stack", std::vector<uint32_t>{16003}}, {"replace", 0}})));
  EXPECT_EQ(npu_state(card, next_hop(0, {}), 0) & npu_cfg_programmed, 0);
  EXPECT_NE(npu_state(card, next_hop(0, {}), 1) & npu_cfg_programmed, 0);

  ASSERT_EQ(card.update(next_hop(0b11, {16004})), result_ok);
  EXPECT_THAT(hw::mpls_encap.entries(0), ElementsAre(Has({{"stack", std::vector<uint32_t>{16004}}})));
  // The first generation rewrites a short stack in place; the second, whose layout is the same, does too.
  EXPECT_THAT(hw::mpls_encap.entries(1), ElementsAre(Has({{"stack", std::vector<uint32_t>{16004}}, {"replace", 1}})));

  ASSERT_EQ(card.remove(next_hop(0, {})), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(MplsNextHops, RefuseAnObjectWithoutEntriesOrWithFewerLabelsThanItCounts) {
  srv_mplsnh_st no_entries = next_hop(0b11, {16001});
  no_entries.num_encap_entries.set(0);
  srv_mplsnh_st short_stack = next_hop(0b11, {16001});
  short_stack.num_labels.set(3);
  for (const srv_mplsnh_st& bad : {no_entries, short_stack}) {
    EXPECT_EQ(card.create(bad), result_invalid_argument);
    EXPECT_THAT(calls_to("dnxsdk_mpls_encap_create"), IsEmpty());
    EXPECT_EQ(card.remove(bad), result_ok);
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(MplsNextHops, WithoutLabelsWriteAPlainEncapsulationToTheMappedInterface) {
  srv_mplsnh_st plain = next_hop(0b01, {});
  plain.l3_encap_allowed.set(1);
  plain.l3_ifh.set(7);
  plain.nh_mac.set(mac("02:00:00:00:00:07"));
  ASSERT_EQ(card.create(plain), result_ok);
  EXPECT_THAT(hw::l3_encap.entries(0), ElementsAre(Has({{"rif", 7}, {"mac", "02:00:00:00:00:07"}})));
  EXPECT_THAT(hw::mpls_encap.entries(0), IsEmpty());
  card.remove(plain);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(MplsNextHops, WritePseudowiresInTheFormOfTheirGeneration) {
  srv_mplsnh_st pseudowire = next_hop(0b01, {100});
  pseudowire.encap_kind.set(1);
  pseudowire.pwe_info.set(0xE0010);
  ASSERT_EQ(card.create(pseudowire), result_ok);
  EXPECT_THAT(hw::pwe_encap.entries(0),
              ElementsAre(Has({{"stack", std::vector<uint32_t>{100}}, {"pwe_lif", 0xE0010}})));
  EXPECT_THAT(calls_to(generation() == 2 ? "dnxsdk_mpls_pwe_encap_create_j2" : "dnxsdk_mpls_pwe_encap_create"),
              SizeIs(1));
  card.remove(pseudowire);
  EXPECT_THAT(calls_to(generation() == 2 ? "dnxsdk_mpls_pwe_encap_delete_j2" : "dnxsdk_mpls_pwe_encap_delete"),
              SizeIs(1));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(MplsNextHops, DeleteAsManyEntriesAsTheirLabelsFillOnTheSecondGeneration) {
  srv_mplsnh_st deep = next_hop(0b01, {16001, 16002, 16003});
  deep.num_encap_entries.set(3);
  ASSERT_EQ(card.create(deep), result_ok);
  calls();
  card.remove(deep);
  EXPECT_THAT(calls_to("dnxsdk_mpls_encap_delete"),
              ElementsAre(Called("dnxsdk_mpls_encap_delete", {{"num_entries", generation() == 2 ? 2 : 3}})));
}

// The old encapsulation goes, and the new one is made, under the update's transaction.
TEST_P(MplsNextHops, MakeTheirEncapsulationAgainWhenItCannotBeRewrittenInPlace) {
  ASSERT_EQ(card.create(next_hop(0b01, {16001})), result_ok);
  const uint32_t created_in = card.stored(next_hop(0, {})).trans_id;
  calls();
  // Three labels are too many for the first generation, and a second phase for the second.
  ASSERT_EQ(card.update(next_hop(0b01, {16001, 16002, 16003})), result_ok);
  const uint32_t updated_in = card.stored(next_hop(0, {})).trans_id;
  ASSERT_NE(updated_in, created_in);
  EXPECT_THAT(hw::mpls_encap.entries(0), ElementsAre(Has({{"replace", 0}})));
  std::vector<asic::JournalEntry> encap_calls;
  for (const asic::JournalEntry& call : calls()) {
    if (call.function == "dnxsdk_mpls_encap_delete" || call.function == "dnxsdk_mpls_encap_create" ||
        call.function == "jericho_encap_resource_stats_update") {
      encap_calls.push_back(call);
    }
  }
  EXPECT_THAT(encap_calls, ElementsAre(Called("dnxsdk_mpls_encap_delete", {{"trans", updated_in}, {"npu", 0}}),
                                       Called("jericho_encap_resource_stats_update", {{"operation", 0}}),
                                       Called("dnxsdk_mpls_encap_create", {{"trans", updated_in}, {"npu", 0}}),
                                       Called("jericho_encap_resource_stats_update", {{"operation", 1}})));
}

// An update whose old encapsulation went and whose new one cannot be made leaves the NPU marked as holding none, so
// that the delete does not account for an encapsulation that is not there.
TEST_P(MplsNextHops, AnUpdateThatDeletedTheOldEncapsulationAndCannotMakeTheNewOneHoldsNone) {
  ASSERT_EQ(card.create(next_hop(0b01, {16001})), result_ok);
  inject({.function = "dnxsdk_mpls_encap_create"});
  EXPECT_EQ(card.update(next_hop(0b01, {16001, 16002, 16003})), injected_failure);
  EXPECT_THAT(hw::mpls_encap.entries(0), IsEmpty());
  EXPECT_EQ(npu_state(card, next_hop(0, {}), 0) & npu_cfg_programmed, 0);
  calls();
  card.remove(next_hop(0, {}));
  EXPECT_THAT(calls_to("jericho_encap_resource_stats_update"), IsEmpty());
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(MplsNextHops, StopAtTheFirstNpuWhoseEncapsulationFails) {
  inject({.function = "dnxsdk_mpls_encap_create", .npu = 0});
  const framework::Result result = card.create(next_hop(0b11, {16001}));
  EXPECT_EQ(result, injected_failure);
  if (std::get<1>(GetParam())) {
    // Each worker has its own call, so the second NPU is programmed all the same.
    EXPECT_THAT(result.per_npu(), ElementsAre(injected_failure, result_ok));
    EXPECT_THAT(hw::mpls_encap.entries(1), SizeIs(1));
  } else {
    EXPECT_THAT(hw::mpls_encap.entries(1), IsEmpty());
  }
  EXPECT_EQ(npu_state(card, next_hop(0, {}), 0) & npu_cfg_programmed, 0);
  card.remove(next_hop(0, {}));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(MplsNextHops, TraceUnderTheRetryPointAloneWhileRetried) {
  inject({.function = "dnxsdk_mpls_encap_create"});
  ASSERT_NE(card.create(next_hop(0b01, {16001})), result_ok);
  traces();
  // The next hop's interface has no LIF attributes, which its egress QoS map traces.
  ASSERT_EQ(card.retry(next_hop(0, {})), result_ok);
  std::vector<std::string> points;
  for (const services::Trace& trace : traces()) {
    if (trace.point.starts_with("VOG_MPLSNH_")) points.push_back(trace.point);
  }
  EXPECT_THAT(points, Not(IsEmpty()));
  EXPECT_THAT(points, testing::Each(std::string("VOG_MPLSNH_RETRY__")));
  card.remove(next_hop(0, {}));
}

TEST_P(MplsNextHops, GiveBackTheIdsOfLabelCountersWhenTheyGo) {
  srv_mplsnh_st counted = next_hop(0b11, {16001});
  counted.label_stats_enable.set(1);
  counted.encap_usage.set(9);
  ASSERT_EQ(card.create(counted), result_ok);
  const stats_ids_arr_t ids = card.stored(counted).stats_ids;
  EXPECT_NE(ids.ids[0], 0);
  EXPECT_NE(ids.ids[1], 0);
  card.remove(counted);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(MplsNextHops, LoseTheirTeStatisticsObjectAndItsIdsWhenTheyStopCounting) {
  srv_mplsnh_st counted = next_hop(0b01, {16001});
  counted.te_stats_enable.set(1);
  counted.nh_hdl.set(0x77);
  counted.nh_kind.set(2);
  counted.no_underlay.set(true);
  ASSERT_EQ(card.create(counted), result_ok);
  const srv_mplstetxstats_st stats({.key = {.stats_type = 44, .nh_hdl = 0x77}});
  ASSERT_NE(card.find(stats), nullptr);

  srv_mplsnh_st quiet = counted;
  quiet.te_stats_enable.set(0);
  ASSERT_EQ(card.update(quiet), result_ok);
  EXPECT_EQ(card.find(stats), nullptr);
  EXPECT_EQ(card.stored(quiet).stats_ids->ids[0], 0);
  card.remove(quiet);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

}  // namespace
