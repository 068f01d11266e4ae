#include "tables/sat.h"

#include "asic/oam.h"
#include "asic/trap.h"
#include "sdk/oam.h"
#include "support/card_test.h"
#include "tables/satstats.h"

namespace {

// These tables answer the SDK's result as it stands.
const tuk_gulvatno sdk_failure = static_cast<tuk_gulvatno>(BCM_E_INTERNAL);

// The calls of a journal to one function.
std::vector<asic::JournalEntry> to(const std::vector<asic::JournalEntry>& journal, std::string_view function) {
  std::vector<asic::JournalEntry> them;
  std::ranges::copy_if(journal, std::back_inserter(them), [&](const auto& call) { return call.function == function; });
  return them;
}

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

  // A one-way test's traffic stops as one-way.
  srv_sat_st running = test_of('X', 0);
  running.delay_enabled.set(1);
  calls();
  ASSERT_EQ(card.update(running), result_ok);
  EXPECT_THAT(calls(), ElementsAre(Called("dnxsdk_gtf_stop_traffic", {{"two_way", 0}})));

  calls();
  ASSERT_EQ(card.remove(test_of('X', 0)), result_ok);
  const std::vector<asic::JournalEntry> removed = calls();
  EXPECT_THAT(to(removed, "dnxsdk_sat_ctf_cleanup"), SizeIs(2));
  // Without HQoS there is no virtual TCAM entry to delete.
  EXPECT_THAT(to(removed, "dnxsdk_prt_virtual_tcam_delete"), IsEmpty());
  EXPECT_THAT(card.leftovers(), IsEmpty());

  // With 'W' the delay test runs in mode 2 and the loss test in mode 0, and the delay test has an external entry.
  srv_sat_st external = test_of('W', 0);
  external.sat_id.set(2);
  calls();
  ASSERT_EQ(card.create(external), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_gtf_packet_set_j2"), ElementsAre(Called("dnxsdk_gtf_packet_set_j2", {{"mode", 2}}),
                                                                Called("dnxsdk_gtf_packet_set_j2", {{"mode", 0}})));
  EXPECT_THAT(hw::sat_fpass.entries(0), ElementsAre(Has({{"kind", "external"}})));
  ASSERT_EQ(card.remove(external), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  // The engine makes nothing for a generator or a collector that it does not have.
  uint32_t entry_id = 0;
  uint32_t packet[sat_packet_words] = {};
  const mac_addr_t mac{};
  EXPECT_EQ(dnxsdk_sat_config_SPass_entry(0, /*mode=*/2, /*ctf_id=*/99, &entry_id, &mac, &mac, &external, 0),
            BCM_E_NOT_FOUND);
  EXPECT_EQ(dnxsdk_sat_config_intFPass_entry(0, &entry_id, &mac, &mac, &external, 0, /*gtf_id=*/99), BCM_E_NOT_FOUND);
  EXPECT_EQ(dnxsdk_gtf_packet_set(0, &external, /*mode=*/2, 0, 0, /*gtf_id=*/99, packet), BCM_E_NOT_FOUND);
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

// A test that cannot be built takes back what it made, its virtual TCAM entry too, and no other test's engines.
// The failing test is built on NPU 0 and fails on NPU 1, where another test stands with the same ids.
TEST(Sat, ATestThatCannotBeBuiltTakesBackOnlyWhatItMade) {
  Card card({.settings = {{"hqos", 1}}});
  const srv_sat_st standing = test_of('W', 0, 0b10);
  ASSERT_EQ(card.create(standing), result_ok);
  ASSERT_EQ(hw::sat_gtf.size(1), 2);
  srv_sat_st failing = test_of('X', 1, 0b11);
  failing.sat_id.set(2);
  for (const char* function : {"dnxsdk_sat_create_gtf", "dnxsdk_gtf_packet_set_j2", "dnxsdk_sat_config_SPass_entry"}) {
    SCOPED_TRACE(function);
    inject({.function = function, .npu = 1});
    calls();
    EXPECT_EQ(card.create(failing), sdk_failure);
    // NPU 1 holds the standing test's alone.
    EXPECT_THAT(hw::sat_virtual_tcam.entries(1), IsEmpty());
    EXPECT_EQ(hw::sat_gtf.size(1), 2);
    EXPECT_EQ(hw::sat_ctf.size(1), 2);
    EXPECT_EQ(hw::sat_spass.size(1), 2);
    EXPECT_EQ(hw::sat_fpass.size(1), 1);
    // Nothing that was not made is named, and a collector is cleaned up with the words of a fresh record.
    const std::vector<asic::JournalEntry> made = calls();
    for (const char* removal : {"dnxsdk_sat_delete_SPass_entry", "dnxsdk_sat_delete_intFPass_entry"}) {
      EXPECT_THAT(to(made, removal), Each(Not(Called(removal, {{"entry_id", 0}})))) << removal;
    }
    EXPECT_THAT(to(made, "dnxsdk_sat_ctf_cleanup"),
                Each(Called("dnxsdk_sat_ctf_cleanup", {{"ctf_word_0", 0}, {"ctf_word_1", 0}, {"ctf_word_3", 0}})));
    // Without its generator the test made nothing on NPU 1, and takes nothing down there: the ids of NPU 0 are not
    // NPU 1's.
    if (std::string_view(function) == "dnxsdk_sat_create_gtf") {
      for (const char* removal : {"dnxsdk_sat_gtf_cleanup", "dnxsdk_sat_ctf_cleanup", "dnxsdk_sat_delete_SPass_entry",
                                  "dnxsdk_sat_delete_intFPass_entry"}) {
        EXPECT_THAT(to(made, removal), IsEmpty()) << removal;
      }
    }
    ASSERT_EQ(card.remove(failing), result_ok);
    EXPECT_EQ(hw::sat_gtf.size(0), 0);
    EXPECT_THAT(hw::sat_virtual_tcam.entries(0), IsEmpty());
  }
  ASSERT_EQ(card.remove(standing), result_ok);
  EXPECT_EQ(hw::sat_gtf_ids.bad_frees() + hw::sat_ctf_ids.bad_frees() + hw::sat_entry_ids.bad_frees(), 0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Traffic that cannot start fails the create, and the NPU that turned the timestamps on turns them off again.
TEST(Sat, ATrafficStartThatFailsTurnsOffTheTimestampsItTurnedOn) {
  Card card;
  srv_sat_st sat = test_of('W', 0);
  sat.tx_hw_ts_enable.set(1);
  sat.delay_enabled.set(1);
  inject({.function = "dnxsdk_gtf_start_traffic"});
  EXPECT_EQ(card.create(sat), sdk_failure);
  EXPECT_THAT(hw::sat_tx_timestamps.entries(0), ElementsAre(Has({{"enabled", 0}})));
  ASSERT_EQ(card.remove(sat), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A create that fails on NPU 1 leaves NPU 0's tests standing, under the ids of the card's record; its retry takes
// them down and builds both NPUs again under one set of ids, so the delete takes every engine down.
TEST(Sat, ARetriedCreateBuildsEveryNpuAgain) {
  Card card;
  uint32_t sat_id = 1;
  const struct {
    const char* function;
    uint8_t fpass_type;
    int hqos;
  } cases[] = {{"dnxsdk_sat_create_gtf", 'W', 0},
               {"dnxsdk_gtf_start_traffic", 'W', 0},
               {"dnxsdk_sat_create_gtf", 'X', 1},
               {"dnxsdk_gtf_start_traffic", 'X', 1}};
  for (const auto& [function, fpass_type, hqos] : cases) {
    SCOPED_TRACE(function);
    setting::hqos.set(hqos);
    srv_sat_st sat = test_of(fpass_type, 1, 0b11);
    sat.sat_id.set(sat_id++);
    sat.delay_enabled.set(1);
    inject({.function = function, .npu = 1});
    EXPECT_EQ(card.create(sat), sdk_failure);
    ASSERT_EQ(hw::sat_gtf.size(0), 2);
    calls();
    ASSERT_EQ(card.retry(sat), result_ok);
    EXPECT_THAT(to(calls(), "dnxsdk_sat_gtf_cleanup"), Contains(Called("dnxsdk_sat_gtf_cleanup", {{"npu", 0}})));
    for (const uint32_t npu : {0, 1}) {
      EXPECT_EQ(hw::sat_gtf.size(npu), 2) << npu;
      EXPECT_THAT(hw::sat_gtf.entries(npu),
                  Contains(Has({{"gtf_id", card.stored(sat).frame_delay_test->gtf_id}, {"running", 1}})))
          << npu;
    }
    // The virtual TCAM entry that an internal FPass entry takes under HQoS went and came back with it.
    EXPECT_THAT(hw::sat_virtual_tcam.entries(0), SizeIs(hqos));
    ASSERT_EQ(card.remove(sat), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

TEST(Sat, BothTestsAreTakenDownOnEveryNpuWhereTheyWereBuilt) {
  Card card;
  srv_sat_st sat = test_of('W', 1, 0b11);
  sat.tx_hw_ts_enable.set(1);
  ASSERT_EQ(card.create(sat), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_sat_set_tx_hw_ts_enable"),
              ElementsAre(Called("dnxsdk_sat_set_tx_hw_ts_enable", {{"npu", 0}})));
  EXPECT_EQ(hw::sat_gtf.size(1), 2);
  EXPECT_THAT(hw::sat_tx_timestamps.entries(0), ElementsAre(Has({{"enabled", 1}})));
  // The delete turns the timestamps off where the create turned them on, on the first NPU alone.
  sat.tx_hw_ts_disable.set(1);
  ASSERT_EQ(card.update(sat), result_ok);
  calls();
  ASSERT_EQ(card.remove(sat), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_sat_set_tx_hw_ts_disable"),
              ElementsAre(Called("dnxsdk_sat_set_tx_hw_ts_disable", {{"npu", 0}})));
  EXPECT_THAT(hw::sat_tx_timestamps.entries(0), ElementsAre(Has({{"enabled", 0}})));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The delete stops on NPU 1 after NPU 0 was taken down; repeated, it takes down NPU 1 alone.
TEST(Sat, ADeleteThatAVirtualTcamEntryStoppedRepeatsWithoutFreeingTwice) {
  Card card({.settings = {{"hqos", 1}}});
  const srv_sat_st sat = test_of('X', 1, 0b11);
  ASSERT_EQ(card.create(sat), result_ok);
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::sat_virtual_tcam.entries(npu), SizeIs(1)) << npu;
  EXPECT_EQ(dnxsdk_prt_virtual_tcam_add(0, &card.stored(sat)), BCM_E_EXISTS);  // one entry a test and NPU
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
    // The repeat goes back only to the NPU that failed, and names no SPass entry that went.
    const std::vector<asic::JournalEntry> repeated = calls();
    EXPECT_THAT(to(repeated, c.function), AllOf(Not(IsEmpty()), Each(Called(c.function, {{"npu", c.npu}}))));
    if (std::string_view(c.function) != "dnxsdk_sat_delete_SPass_entry") {
      EXPECT_THAT(to(repeated, "dnxsdk_sat_delete_SPass_entry"), IsEmpty());
    }
    EXPECT_EQ(card.find(sat), nullptr);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
  EXPECT_EQ(hw::sat_gtf_ids.bad_frees() + hw::sat_ctf_ids.bad_frees() + hw::sat_entry_ids.bad_frees(), 0);
}

class SatCollectors : public OnBothGenerations {};

// Each collector of a two-way test has an SPass entry as collector 0 or 1, is configured with the packet less its
// generator header and shows its results; its clean-up gives back the words 0, 1 and 3 that its configuration gave,
// with the collector trap on the second generation. Only the tests enabled start and stop their traffic.
TEST_P(SatCollectors, AreConfiguredFromThePacketAndTakenDownWithTheirWords) {
  Card card({.generation = generation()});
  ASSERT_EQ(hw::trap.write(asic::Mode::put, 0, {77}, {{"reason", 213}}), BCM_E_NONE);
  srv_sat_st sat = test_of('X', 1);
  sat.pkt_word1.set(5);
  sat.pkt_word2.set(6);
  sat.loss_enabled.set(1);
  calls();
  ASSERT_EQ(card.create(sat), result_ok);
  const std::vector<asic::JournalEntry> made = calls();
  const sat_test_rec_t delay = card.stored(sat).frame_delay_test;
  const sat_test_rec_t loss = card.stored(sat).frame_loss_test;
  const auto id = [](uint32_t value) { return static_cast<int64_t>(value); };

  EXPECT_THAT(hw::sat_fpass.entries(0), ElementsAre(Has({{"kind", "internal"}, {"gtf_id", id(delay.gtf_id)}})));
  EXPECT_THAT(hw::sat_spass.entries(0),
              UnorderedElementsAre(Has({{"ctf_id", id(delay.ctf_id)}, {"collector", 0}, {"mode", 3}}),
                                   Has({{"ctf_id", id(delay.ctf2_id)}, {"collector", 1}, {"mode", 3}}),
                                   Has({{"ctf_id", id(loss.ctf_id)}, {"collector", 0}, {"mode", 1}}),
                                   Has({{"ctf_id", id(loss.ctf2_id)}, {"collector", 1}, {"mode", 1}})));
  // The packet's length, payload and offset less its 18-byte header; a packet without payload keeps its length.
  const int64_t first = generation() == 1 ? id(delay.gtf_id) : 0;
  const int64_t first_of_loss = generation() == 1 ? id(loss.gtf_id) : 0;
  const std::vector<int64_t> delay_packet = {first, 3, 110, 18, 82, 12, 0, 0};
  const std::vector<int64_t> loss_packet = {first_of_loss, 1, 128, 18, 0xFFFFFFFF, 0, 0, 0};
  std::vector<asic::JournalEntry> configured;
  std::ranges::copy_if(made, std::back_inserter(configured), [](const asic::JournalEntry& call) {
    return call.function == "dnxsdk_sat_ctf_general_config" || call.function == "ctf_general_show_results";
  });
  EXPECT_THAT(
      configured,
      ElementsAre(Called("dnxsdk_sat_ctf_general_config",
                         {{"ctf_id", id(delay.ctf_id)}, {"collector", 0}, {"mode", 3}, {"parameters", delay_packet}}),
                  Called("dnxsdk_sat_ctf_general_config",
                         {{"ctf_id", id(delay.ctf2_id)}, {"collector", 1}, {"mode", 3}, {"parameters", delay_packet}}),
                  Called("ctf_general_show_results", {{"ctf_id", id(delay.ctf_id)}, {"show", 1}}),
                  Called("ctf_general_show_results", {{"ctf_id", id(delay.ctf2_id)}, {"show", 1}}),
                  Called("dnxsdk_sat_ctf_general_config",
                         {{"ctf_id", id(loss.ctf_id)}, {"collector", 0}, {"mode", 1}, {"parameters", loss_packet}}),
                  Called("dnxsdk_sat_ctf_general_config",
                         {{"ctf_id", id(loss.ctf2_id)}, {"collector", 1}, {"mode", 1}, {"parameters", loss_packet}}),
                  Called("ctf_general_show_results", {{"ctf_id", id(loss.ctf_id)}, {"show", 1}}),
                  Called("ctf_general_show_results", {{"ctf_id", id(loss.ctf2_id)}, {"show", 1}})));
  const auto made_by = [&](std::string_view function) {
    std::vector<asic::JournalEntry> them;
    std::ranges::copy_if(made, std::back_inserter(them), [&](const auto& call) { return call.function == function; });
    return them;
  };
  EXPECT_THAT(made_by("dnxsdk_sat_config_intFPass_entry"),
              ElementsAre(Called("dnxsdk_sat_config_intFPass_entry", {{"reserved", 0}, {"gtf_id", id(delay.gtf_id)}})));
  if (generation() == 1) {
    EXPECT_THAT(made_by("dnxsdk_gtf_packet_set"),
                AllOf(SizeIs(2), Each(Called("dnxsdk_gtf_packet_set", {{"pkt_word1", 5}, {"pkt_word2", 6}}))));
  }
  EXPECT_THAT(made_by("dnxsdk_gtf_start_traffic"),
              ElementsAre(Called("dnxsdk_gtf_start_traffic", {{"gtf_id", id(loss.gtf_id)}, {"two_way", 1}})));

  calls();
  ASSERT_EQ(card.update(sat), result_ok);
  EXPECT_THAT(calls(), ElementsAre(Called("dnxsdk_gtf_stop_traffic", {{"gtf_id", id(loss.gtf_id)}})));
  sat.show_on_stop.set(1);
  ASSERT_EQ(card.update(sat), result_ok);
  EXPECT_THAT(calls(), ElementsAre(Called("dnxsdk_gtf_stop_traffic", {{"gtf_id", id(loss.gtf_id)}, {"two_way", 1}}),
                                   Called("sat_gtf_stat_show", {{"gtf_id", id(loss.gtf_id)}, {"side", 0}}),
                                   Called("ctf_general_show_results", {{"ctf_id", id(loss.ctf_id)}, {"show", 1}}),
                                   Called("sat_gtf_stat_show", {{"gtf_id", id(loss.gtf_id)}, {"side", 1}}),
                                   Called("ctf_general_show_results", {{"ctf_id", id(loss.ctf2_id)}, {"show", 1}})));

  calls();
  ASSERT_EQ(card.remove(sat), result_ok);
  const int64_t trap = generation() == 2 ? 77 : 0;
  std::vector<testing::Matcher<const asic::JournalEntry&>> cleanups;
  for (const sat_test_rec_t* test : {&delay, &loss}) {
    for (const uint32_t ctf : {test->ctf_id, test->ctf2_id}) {
      cleanups.push_back(Called("dnxsdk_sat_ctf_cleanup", {{"ctf_id", id(ctf)},
                                                           {"ctf_word_0", id(ctf << 4)},
                                                           {"ctf_word_1", id(ctf << 4 | 1)},
                                                           {"trap_id", trap},
                                                           {"ctf_word_3", id(ctf << 4 | 3)}}));
    }
  }
  EXPECT_THAT(calls_to("dnxsdk_sat_ctf_cleanup"), testing::ElementsAreArray(cleanups));
  hw::trap.erase(0, {77});
  EXPECT_THAT(card.leftovers(), IsEmpty());
}
ON_BOTH_GENERATIONS(SatCollectors);

// What a failed delete took down, its repeat does not take down again, though other tests hold those ids by then.
TEST(Sat, TheRepeatOfAFailedDeleteLeavesTheEnginesThatOtherTestsTookSince) {
  Card card;
  for (const char* function : {"dnxsdk_sat_gtf_cleanup", "dnxsdk_sat_ctf_cleanup"}) {
    SCOPED_TRACE(function);
    srv_sat_st failing = test_of('W', 0);
    ASSERT_EQ(card.create(failing), result_ok);
    const sat_test_rec_t freed = card.stored(failing).frame_loss_test.get();
    inject({.function = function, .nth = 2});
    EXPECT_EQ(card.remove(failing), sdk_failure);
    // Other tests come and go until one holds again an id of the loss test's engine that went.
    srv_sat_st other = test_of('W', 0);
    other.sat_id.set(2);
    const auto takes = [&](const sat_test_rec_t& test) {
      return test.gtf_id == freed.gtf_id || test.ctf_id == freed.ctf_id;
    };
    for (int attempt = 0;; ++attempt) {
      ASSERT_LT(attempt, 200);
      ASSERT_EQ(card.create(other), result_ok);
      const srv_sat_st& stored = card.stored(other);
      if (takes(stored.frame_delay_test.get()) || takes(stored.frame_loss_test.get())) break;
      ASSERT_EQ(card.remove(other), result_ok);
    }
    const size_t generators = hw::sat_gtf.size(0);
    const size_t collectors = hw::sat_ctf.size(0);
    ASSERT_EQ(card.remove(failing), result_ok);
    const bool generator_stayed = std::string_view(function) == "dnxsdk_sat_gtf_cleanup";
    EXPECT_EQ(hw::sat_gtf.size(0), generators - (generator_stayed ? 1 : 0));
    EXPECT_EQ(hw::sat_ctf.size(0), collectors - (generator_stayed ? 0 : 1));
    ASSERT_EQ(card.remove(other), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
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
// A two-way test: each side counts from its own base, and each collector's block keeps its result words in their
// places, the delay form with the delay in nanoseconds and the loss form with the octets of its frames. A read that
// fails keeps the request for the next collection.
TEST_P(SatStatistics, BothSidesAreCountedAndEachCollectorsWordsKeptInTheirPlaces) {
  Card card({.generation = generation()});
  const srv_sat_st sat = test_of('W', 1);
  ASSERT_EQ(card.create(sat), result_ok);
  const sat_test_rec_t delay_test = card.stored(sat).frame_delay_test;
  const sat_test_rec_t loss_test = card.stored(sat).frame_loss_test;
  hw::sat_gtf.change_where(0, {{"gtf_id", loss_test.gtf_id}}, [](Values& gtf) {
    gtf.set("count_0", 5);
    gtf.set("count_1", 7);
  });
  // Each collector's result words are its own: 1000 x its number + the word's place; word 17 is 3 s and 74565 ns.
  const std::vector<uint32_t> collectors = {delay_test.ctf_id, delay_test.ctf2_id, loss_test.ctf_id, loss_test.ctf2_id};
  for (size_t k = 0; k < collectors.size(); ++k) {
    std::vector<int64_t> words(23);
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<int64_t>(1000 * (k + 1) + i);
    words[17] = int64_t{3} << 32 | 74565;
    hw::sat_ctf.change_where(0, {{"ctf_id", collectors[k]}}, [&](Values& ctf) { ctf.set("results", words); });
  }
  const auto delay_block = [](uint64_t n) {
    return std::vector<uint64_t>{n, n + 1, n + 2, n + 3, n + 6, 3'000'074'565, n + 18, n + 19, n + 20, n + 22};
  };
  const auto loss_block = [](uint64_t n) {
    return std::vector<uint64_t>{n, n + 1, n + 2, n * 64, n + 6, 0, 0, 0, n + 20, n + 22};
  };
  const auto block = [](const uint64_t(&words)[10]) { return std::vector<uint64_t>(words, words + 10); };

  srv_satstats_st stats({.key = 2});
  stats.npu_mask.set(0b01);
  stats.gtf_id.set(loss_test.gtf_id);
  stats.two_way.set(1);
  stats.tx_base0.set(100);
  stats.tx_base1.set(200);
  stats.loss_enabled.set(1);
  stats.delay_enabled.set(1);
  sat_stats_rec_t loss{};
  loss.ctf_id = loss_test.ctf_id;
  loss.ctf2_id = loss_test.ctf2_id;
  stats.frame_loss_stats.set(loss);
  sat_stats_rec_t delay{};
  delay.ctf_id = delay_test.ctf_id;
  delay.ctf2_id = delay_test.ctf2_id;
  stats.frame_delay_stats.set(delay);
  ASSERT_EQ(card.create(stats), result_ok);

  srv_satstats_st collect({.key = 2});
  collect.collect_loss.set(1);
  ASSERT_EQ(card.update(collect), result_ok);
  const srv_satstats_st& stored = card.stored(collect);
  const bool first = generation() == 1;
  EXPECT_THAT(stored.frame_loss_stats->frames_sent, ElementsAre(first ? 105 : 5, first ? 207 : 7));
  EXPECT_THAT(stored.frame_loss_stats->octets_sent, ElementsAre(0, 0));

  collect.collect_loss.set(0);
  collect.collect_all.set(1);
  calls();
  ASSERT_EQ(card.update(collect), result_ok);
  EXPECT_THAT(calls_to("ctf_general_show_results"),
              AllOf(SizeIs(4), Each(Called("ctf_general_show_results", {{"show", 0}}))));
  EXPECT_EQ(stored.collect_all, 0);
  EXPECT_EQ(block(stored.frame_delay_stats->results), delay_block(1000));
  EXPECT_EQ(block(stored.frame_delay_stats->results2), delay_block(2000));
  EXPECT_THAT(stored.frame_loss_stats->frames_sent, ElementsAre(first ? 100 : 105, first ? 200 : 207));
  EXPECT_THAT(stored.frame_loss_stats->octets_sent, ElementsAre((first ? 100 : 105) * 64, (first ? 200 : 207) * 64));
  EXPECT_EQ(block(stored.frame_loss_stats->results), loss_block(3000));
  EXPECT_EQ(block(stored.frame_loss_stats->results2), loss_block(4000));

  inject({.function = "ctf_general_show_results"});
  EXPECT_EQ(card.update(collect), sdk_failure);
  EXPECT_EQ(card.stored(collect).collect_all, 1);
}
ON_BOTH_GENERATIONS(SatStatistics);

}  // namespace
