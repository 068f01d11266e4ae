#include "asic/filter.h"
#include "asic/policer.h"
#include "support/card_test.h"
#include "tables/ippbr.h"

namespace {

srv_ippbr_st key() { return srv_ippbr_st({.rule_id = 1}); }

srv_ippbr_st rule(uint32_t police_rate = 0) {
  srv_ippbr_st request = key();
  request.is_v4.set(true);
  request.vrf.set(1);
  request.target_vrf.set(10);
  request.recycle_encap_id.set(0x3001);
  if (police_rate != 0) request.police_rate.set(police_rate);
  return request;
}

std::vector<Values> tcam(uint32_t npu = 0) { return hw::tcam_entry.entries(npu); }

TEST(Pbr, SecondGenerationEntriesCarryTheActions) {
  Card card;
  srv_ippbr_st request = rule(/*police_rate=*/8000);
  request.src_ip_addr.set(ipv4("10.1.0.0"));
  request.src_prefix_length.set(20);
  request.dscp.set({.ranges = {{10, 0}}, .count = 1});
  request.packet_length.set({.ranges = {{0x1234, 0}}, .count = 1});
  request.mark_dscp.set(46);
  request.ipv4_destination.set(0x1234);
  ASSERT_EQ(card.create(request), result_ok);
  EXPECT_THAT(tcam(), ElementsAre(Has({{"src_ipv4", 0x0A010000},
                                       {"src_ipv4_mask", 0xFFFFF000},
                                       {"data_0x56", 0x281234},
                                       {"data_0x56_mask", 0xFCFFFF},
                                       {"action_0x74", 0x8048D371},
                                       {"action_0x75", 0x10001}})));

  // The counters, of whose ids 15 bits fit, are 0x8000 on NPU 0 and 0x8001 on NPU 1.
  request.target_vrf.set(20);
  request.ipv4_destination.set(0);
  request.police_rate.set(0);
  ASSERT_EQ(card.update(request), result_ok);
  for (const uint32_t npu : {0, 1}) {
    const uint32_t fec = card.stored(request).vrf_fec_id[npu];
    EXPECT_TRUE(hw::fec.contains(npu, {fec}));
    EXPECT_THAT(tcam(npu),
                ElementsAre(Has({{"action_0x74", 0x80000371 | fec << 10}, {"action_0x75", npu << 17 | 0x10000}})));
  }
}

TEST(Pbr, RangesMultiplyIntoEntriesOnEveryNpuThatAllMoveWithTheRule) {
  Card card;
  srv_ippbr_st request = rule(/*police_rate=*/8000);
  request.src_port.set({.ranges = {{1000, 2000}}, .count = 1});
  request.dscp.set({.ranges = {{10, 20}}, .count = 1});
  ASSERT_EQ(card.create(request), result_ok);
  request.target_vrf.set(20);
  ASSERT_EQ(card.update(request), result_ok);
  for (const uint32_t npu : {0, 1}) {
    const std::vector<Values> entries = tcam(npu);
    ASSERT_THAT(entries, SizeIs(32));
    EXPECT_THAT(entries,
                testing::Each(Has({{"action_0x74", 0x80000200 | card.stored(request).vrf_fec_id[npu] << 10}})));
    EXPECT_THAT(entries[7], Has({{"data_0x56", 0x500000}, {"src_port", 0x3F0}}));
    EXPECT_THAT(entries[8], Has({{"data_0x56", 0x400000}, {"src_port", 0x7D0}}));
  }
}

TEST(Pbr, AlternativesMultiplyInOrder) {
  Card card({.generation = 1});
  srv_ippbr_st request = rule();
  request.tcp_flags.set(0x12);
  request.tcp_flags_match_any.set(true);
  request.frag_type.set(0b11);
  ASSERT_EQ(card.create(request), result_ok);
  EXPECT_THAT(
      tcam(),
      ElementsAre(Has({{"tcp_flags", 0x10}, {"data_0x59", 0x6000}, {"action_0x1B6", 0x6003000}}),
                  Has({{"tcp_flags", 0x10}, {"data_0x59", 0xC000}, {"data_0x59_mask", 0x4000}, {"fragment", 3}}),
                  Has({{"tcp_flags", 0x02}, {"data_0x59", 0x6000}}),
                  Has({{"tcp_flags", 0x02}, {"data_0x59", 0xC000}})));
}

class PbrRules : public OnBothGenerations {
 protected:
  void TearDown() override {
    EXPECT_EQ(card.remove(key()), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());
    EXPECT_EQ(hw::global_policer_ids.bad_frees(), 0);
  }

  Card card{{.generation = generation()}};
};
ON_BOTH_GENERATIONS(PbrRules);

TEST_P(PbrRules, ANewRateOnlyChangesThePolicersAndItsFailureIsReported) {
  card.create(rule(/*police_rate=*/8000));
  const std::vector<Values> entries = tcam();
  EXPECT_EQ(card.update(rule(/*police_rate=*/0xFFFFFFFF)), result_ok);
  EXPECT_EQ(tcam(), entries);
  EXPECT_THAT(hw::policer.entries(1),
              testing::AllOf(SizeIs(2), testing::Each(Has({{"cir", 400'000'000}, {"cbs", 32768}}))));

  inject({.function = "dnxsdk_policer_update"});
  EXPECT_EQ(card.update(rule(/*police_rate=*/8000)), injected_failure);
  EXPECT_EQ(card.retry(key()), result_ok);
  EXPECT_THAT(hw::policer.entries(0), testing::AllOf(SizeIs(2), testing::Each(Has({{"cir", 8000}}))));
}

TEST_P(PbrRules, AFailedRebuildStillDropsThePolicerAndIsRepairedByTheNextUpdate) {
  card.create(rule(/*police_rate=*/8000));
  srv_ippbr_st request = key();
  request.police_rate.set(0);
  request.stats_key.set(9);
  request.sequence.set(0x400000);
  EXPECT_EQ(card.update(request), code_of(BCM_E_PARAM));
  EXPECT_THAT(hw::policer.entries(0), IsEmpty());

  request.sequence.set(0x3FFFFF);
  EXPECT_EQ(card.update(request), result_ok);
  EXPECT_THAT(tcam(), ElementsAre(Has({{"priority", 0}, {"installed", 1}})));
}

TEST_P(PbrRules, AFailedReserveTakesNothingAndARetriedCreateLeavesNoEntryTwice) {
  srv_ippbr_st request = rule(/*police_rate=*/8000);
  request.dscp.set({.ranges = {{10, 20}}, .count = 1});
  inject({.function = "srm_dnx_tuk_stats_id_create", .npu = 1});
  EXPECT_EQ(card.create(request), injected_failure);
  EXPECT_THAT(card.leftovers(), SizeIs(1));  // the rule itself

  inject({.function = "dnx_filter_field_entry_create", .nth = 3});
  EXPECT_EQ(card.retry(key()), injected_failure);
  EXPECT_THAT(tcam(), SizeIs(2));
  EXPECT_EQ(card.retry(key()), result_ok);
  EXPECT_THAT(tcam(), SizeIs(4));
}

TEST_P(PbrRules, AnNpuThatLeavesTheMaskGivesUpItsEntries) {
  ASSERT_EQ(card.create(rule()), result_ok);
  srv_ippbr_st request = rule();
  request.obj_npu_mask = 0b10;
  EXPECT_EQ(card.update(request), result_ok);
  EXPECT_THAT(tcam(/*npu=*/0), IsEmpty());
  EXPECT_THAT(tcam(/*npu=*/1), SizeIs(1));
}

}  // namespace
