#include "tables/sat.h"

#include "asic/oam.h"
#include "support/card_test.h"
#include "tables/satstats.h"

namespace {

// These tables answer the SDK's result as it stands.
const tuk_gulvatno sdk_failure = static_cast<tuk_gulvatno>(BCM_E_INTERNAL);

srv_sat_st test_of(uint8_t fpass_type, uint8_t two_way, uint64_t npu_mask = 0b01) {
  srv_sat_st sat({.sat_id = 1});
  sat.npu_mask.set(npu_mask);
  sat.fpass_type.set(fpass_type);
  sat.two_way.set(two_way);
  return sat;
}

TEST(Sat, TheTestsModesAndEntriesFollowTheFpassType) {
  Card card;
  ASSERT_EQ(card.create(test_of('X', 0)), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_gtf_packet_set_j2"), ElementsAre(Called("dnxsdk_gtf_packet_set_j2", {{"mode", 3}}),
                                                                Called("dnxsdk_gtf_packet_set_j2", {{"mode", 1}})));
  EXPECT_THAT(hw::sat_fpass.entries(0), ElementsAre(Has({{"kind", "internal"}})));
  const srv_sat_st& stored = card.stored(test_of('X', 0));
  EXPECT_EQ(stored.frame_delay_test->ctf2_id, 0xFFFFFFFF);
  EXPECT_EQ(hw::sat_ctf.size(0), 2);

  calls();
  ASSERT_EQ(card.remove(test_of('X', 0)), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_sat_ctf_cleanup"), SizeIs(2));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(Sat, ATestWhoseCollectorCannotBeSetUpTakesBackAllItMade) {
  Card card;
  inject({.function = "dnxsdk_sat_ctf_general_config", .nth = 2});
  EXPECT_EQ(card.create(test_of('W', 1)), sdk_failure);
  EXPECT_EQ(hw::sat_gtf.size(0), 0);
  EXPECT_EQ(hw::sat_ctf.size(0), 0);
  EXPECT_EQ(hw::sat_spass.size(0), 0);
  EXPECT_EQ(hw::sat_fpass.size(0), 0);
  ASSERT_EQ(card.remove(test_of('W', 1)), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(Sat, BothTestsAreTakenDownOnEveryNpuWhereTheyWereBuilt) {
  Card card;
  srv_sat_st sat = test_of('W', 1, 0b11);
  sat.tx_hw_ts_enable.set(1);
  ASSERT_EQ(card.create(sat), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_sat_set_tx_hw_ts_enable"),
              ElementsAre(Called("dnxsdk_sat_set_tx_hw_ts_enable", {{"npu", 0}})));
  EXPECT_EQ(hw::sat_gtf.size(1), 2);
  ASSERT_EQ(card.remove(sat), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The delete stops on NPU 1 after NPU 0 was taken down; repeated, it takes down NPU 1 alone.
TEST(Sat, ADeleteThatAVirtualTcamEntryStoppedRepeatsWithoutFreeingTwice) {
  Card card({.settings = {{"hqos", 1}}});
  const srv_sat_st sat = test_of('X', 1, 0b11);
  ASSERT_EQ(card.create(sat), result_ok);
  inject({.function = "dnxsdk_prt_virtual_tcam_delete", .npu = 1});
  calls();
  EXPECT_EQ(card.remove(sat), sdk_failure);
  EXPECT_EQ(hw::sat_gtf.size(0), 0);
  EXPECT_EQ(hw::sat_gtf.size(1), 2);
  // Each NPU's FPass entry goes first, then its virtual TCAM entry, then the engines.
  std::vector<asic::JournalEntry> order;
  std::ranges::copy_if(calls(), std::back_inserter(order), [](const asic::JournalEntry& call) {
    return call.function == "dnxsdk_sat_delete_intFPass_entry" || call.function == "dnxsdk_prt_virtual_tcam_delete" ||
           call.function == "dnxsdk_sat_gtf_cleanup";
  });
  EXPECT_THAT(order, ElementsAre(Called("dnxsdk_sat_delete_intFPass_entry", {{"npu", 0}}),
                                 Called("dnxsdk_prt_virtual_tcam_delete", {{"npu", 0}}),
                                 Called("dnxsdk_sat_gtf_cleanup", {{"npu", 0}}), Called("dnxsdk_sat_gtf_cleanup"),
                                 Called("dnxsdk_sat_delete_intFPass_entry", {{"npu", 1}}),
                                 Called("dnxsdk_prt_virtual_tcam_delete", {{"npu", 1}})));

  lift_faults();
  calls();
  ASSERT_EQ(card.remove(sat), result_ok);
  const std::vector<asic::JournalEntry> journal = calls();
  for (const char* cleanup : {"dnxsdk_sat_gtf_cleanup", "dnxsdk_sat_ctf_cleanup", "dnxsdk_sat_delete_SPass_entry"}) {
    std::vector<asic::JournalEntry> made;
    std::ranges::copy_if(journal, std::back_inserter(made), [&](const auto& call) { return call.function == cleanup; });
    EXPECT_THAT(made, testing::AllOf(Not(IsEmpty()), testing::Each(Called(cleanup, {{"npu", 1}})))) << cleanup;
  }
  EXPECT_EQ(hw::sat_gtf_ids.bad_frees() + hw::sat_ctf_ids.bad_frees() + hw::sat_entry_ids.bad_frees(), 0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A delete answers the first step that failed and keeps what that step did not take down; its repeat takes down
// only that, and nothing is freed twice.
TEST(Sat, ADeleteThatFailsKeepsWhatItCouldNotTakeDownForTheRepeat) {
  Card card;
  struct Case {
    const char* function;
    uint32_t npu;
  };
  uint32_t sat_id = 10;
  for (const Case& c : {Case{"dnxsdk_sat_delete_extFPass_entry", 0}, Case{"dnxsdk_sat_gtf_cleanup", 1},
                        Case{"dnxsdk_sat_ctf_cleanup", 1}, Case{"dnxsdk_sat_delete_SPass_entry", 0}}) {
    SCOPED_TRACE(c.function);
    srv_sat_st sat = test_of('W', 1, 0b11);
    sat.sat_id.set(++sat_id);
    ASSERT_EQ(card.create(sat), result_ok);
    inject({.function = c.function, .npu = c.npu});
    EXPECT_EQ(card.remove(sat), sdk_failure);
    ASSERT_NE(card.find(sat), nullptr);
    EXPECT_THAT(card.leftovers(), Not(IsEmpty()));
    calls();
    ASSERT_EQ(card.remove(sat), result_ok);
    // The repeat goes back only to the NPU that failed.
    EXPECT_THAT(calls_to(c.function), AllOf(Not(IsEmpty()), Each(Called(c.function, {{"npu", c.npu}}))));
    EXPECT_EQ(card.find(sat), nullptr);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
  EXPECT_EQ(hw::sat_gtf_ids.bad_frees() + hw::sat_ctf_ids.bad_frees() + hw::sat_entry_ids.bad_frees(), 0);
}

class SatStatistics : public OnBothGenerations {};

TEST_P(SatStatistics, FramesAreCountedAcrossAWrapAndDelaysInNanoseconds) {
  Card card({.generation = generation()});
  ASSERT_EQ(card.create(test_of('W', 0)), result_ok);
  const uint32_t gtf_id = card.stored(test_of('W', 0)).frame_delay_test->gtf_id;
  const uint32_t ctf_id = card.stored(test_of('W', 0)).frame_delay_test->ctf_id;
  hw::sat_gtf.change_where(0, {{"gtf_id", gtf_id}}, [](Values& gtf) { gtf.set("count_0", 5); });
  std::vector<int64_t> results(23, 0);
  results[17] = int64_t{2} << 32 | 500;
  hw::sat_ctf.change_where(0, {{"ctf_id", ctf_id}}, [&](Values& ctf) { ctf.set("results", results); });

  srv_satstats_st stats({.key = 1});
  stats.npu_mask.set(0b01);
  stats.gtf_id.set(gtf_id);
  stats.tx_base0.set(1000);
  stats.loss_enabled.set(1);
  stats.delay_enabled.set(1);
  sat_stats_rec_t loss{};
  loss.last_reading[0] = 0xFFFFFFF0;
  loss.ctf_id = loss.ctf2_id = 0xFFFFFFFF;
  stats.frame_loss_stats.set(loss);
  sat_stats_rec_t delay{};
  delay.ctf_id = ctf_id;
  delay.ctf2_id = 0xFFFFFFFF;
  stats.frame_delay_stats.set(delay);
  ASSERT_EQ(card.create(stats), result_ok);

  srv_satstats_st collect({.key = 1});
  collect.collect_loss.set(1);
  ASSERT_EQ(card.update(collect), result_ok);
  const srv_satstats_st& stored = card.stored(collect);
  EXPECT_EQ(stored.frame_loss_stats->frames_sent[0], generation() == 1 ? 1000 + 5 - 0xFFFFFFF0 + 0xFFFFFFFF : 5);
  EXPECT_EQ(stored.collect_loss, 0);

  collect.collect_all.set(1);
  ASSERT_EQ(card.update(collect), result_ok);
  EXPECT_EQ(stored.frame_delay_stats->results[5], 2'000'000'500);
  EXPECT_EQ(stored.frame_loss_stats->frames_sent[0], generation() == 1 ? 1000 : 1005);
  EXPECT_EQ(stored.frame_loss_stats->octets_sent[0], (generation() == 1 ? 1000 : 1005) * 64);
}
ON_BOTH_GENERATIONS(SatStatistics);

}  // namespace
