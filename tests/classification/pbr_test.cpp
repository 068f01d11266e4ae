#include <algorithm>
#include <functional>

#include "asic/filter.h"
#include "asic/policer.h"
#include "asic/recycle.h"
#include "sdk/trap.h"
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
  // A rule that takes the first global policer and the first counters, so that this one has the second of each.
  srv_ippbr_st other({.rule_id = 2});
  other.stats_key.set(2);
  other.is_v4.set(true);
  other.police_rate.set(8000);
  ASSERT_EQ(card.create(other), result_ok);
  srv_ippbr_st request = rule(/*police_rate=*/8000);
  request.src_ip_addr.set(ipv4("10.1.0.0"));
  request.src_prefix_length.set(20);
  request.dscp.set({.ranges = {{10, 0}}, .count = 1});
  request.packet_length.set({.ranges = {{0x1234, 0}}, .count = 1});
  request.mark_dscp.set(46);
  request.ipv4_destination.set(0x1234);
  ASSERT_EQ(card.create(request), result_ok);
  ASSERT_EQ(card.remove(other), result_ok);
  EXPECT_THAT(tcam(), ElementsAre(Has({{"src_ipv4", 0x0A010000},
                                       {"src_ipv4_mask", 0xFFFFF000},
                                       {"data_0x56", 0x281234},
                                       {"data_0x56_mask", 0xFCFFFF},
                                       {"action_0x74", 0x8048D371},
                                       {"action_0x75", 0x50003}})));

  // The counters, of whose ids 15 bits fit, are 0x8002 on NPU 0 and 0x8003 on NPU 1: the other rule had the first two.
  request.target_vrf.set(20);
  request.ipv4_destination.set(0);
  request.police_rate.set(0);
  ASSERT_EQ(card.update(request), result_ok);
  for (const uint32_t npu : {0, 1}) {
    const uint32_t fec = card.stored(request).vrf_fec_id[npu];
    EXPECT_TRUE(hw::fec.contains(npu, {fec}));
    EXPECT_THAT(
        tcam(npu),
        ElementsAre(Has({{"action_0x74", 0x80000371 | fec << 10}, {"action_0x75", (npu + 2) << 17 | 0x10000}})));
  }
  // Each rule's reference holds the VRF's FECs; they go with the last.
  srv_ippbr_st sharing({.rule_id = 3});
  sharing.stats_key.set(3);
  sharing.is_v4.set(true);
  sharing.vrf.set(1);
  sharing.target_vrf.set(20);
  ASSERT_EQ(card.create(sharing), result_ok);
  const srv_ippbr_st held = card.stored(request);
  ASSERT_EQ(card.remove(key()), result_ok);
  for (const uint32_t npu : {0, 1}) EXPECT_TRUE(hw::fec.contains(npu, {held.vrf_fec_id[npu]})) << npu;
  ASSERT_EQ(card.remove(sharing), result_ok);
  for (const uint32_t npu : {0, 1}) EXPECT_FALSE(hw::fec.contains(npu, {held.vrf_fec_id[npu]})) << npu;
  EXPECT_THAT(card.leftovers(), IsEmpty());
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

class PbrEntries : public OnBothGenerations {
 protected:
  Card card{{.generation = generation()}};
};
ON_BOTH_GENERATIONS(PbrEntries);

// Each field of a rule's match reaches its entries through the calls of the rule's family and the generation.
TEST_P(PbrEntries, EachMatchIsProgrammedByTheCallsOfItsFamilyAndGeneration) {
  const bool gen2 = generation() == 2;
  const auto dscp = [&](uint32_t value) {
    return gen2 ? Values{{"data_0x56", value << 18}, {"data_0x56_mask", 0xFC0000}}
                : Values{{"dscp", value << 2}, {"dscp_mask", 0xFC}};
  };
  const uint32_t drop_fec = 0x2345;
  dnxsdk_trap_cache_fill(/*npu=*/0, /*reason=*/43, /*cpu_trap_port=*/0, drop_fec);
  const struct {
    const char* what;
    std::function<void(srv_ippbr_st&)> change;
    size_t count;
    std::vector<std::pair<size_t, Values>> entries;  // what entries hold, by their place
    std::vector<std::string> absent;                 // what no entry holds
    std::vector<std::pair<std::string, Values>> made;
    std::vector<std::string> not_made = {};
  } cases[] = {
      {"IPv4 single values",
       [](srv_ippbr_st& rule) {
         rule.tcp_flags.set(0x12);
         rule.proto.set({.ranges = {{6, 0}}, .count = 1});
         rule.dest_port.set({.ranges = {{443, 0}}, .count = 1});
         rule.frag_type.set(0b100);
       },
       1,
       {{0,
         {{"stage", 34},
          {"group", 126},
          {"vrf", 1},
          {"vrf_mask", 0x1FFF},
          {"tcp_flags", 0x12},
          {"tcp_flags_mask", 0x12},
          {"protocol", 6},
          {"protocol_mask", 0xFF},
          {"dst_port", 443},
          {"dst_port_mask", 0xFFFF},
          {"data_0x59", 0x2000},
          {"data_0x59_mask", 0x2FFF},
          {"data_0x6A", 1},
          {"data_0x6A_mask", 1}}}},
       {"fragment", "data_0x56", "src_ipv4", "dst_ipv4"},
       {{"dnx_filter_program_fwd_ip_proto", {{"is_ipv4", 1}}}},
       {gen2 ? "dnx_filter_field_group_install" : "dnx_filter_field_entry_install"}},
      {"IPv4 packet length",
       [](srv_ippbr_st& rule) {
         rule.packet_length.set({.ranges = {{100, 0}}, .count = 1});
       },
       1,
       {{0, gen2 ? Values{{"data_0x56", 100}, {"data_0x56_mask", 0xFFFF}}
                 : Values{{"data_0x57", 100}, {"data_0x57_mask", 0xFFFF}}}},
       {gen2 ? "data_0x57" : "data_0x56", "data_0x58"},
       {{"dnx_filter_program_data_qualifier",
         gen2 ? Values{{"qualifier", 0x56}, {"length", 3}} : Values{{"qualifier", 0x57}, {"length", 2}}}}},
      {"IPv4 ICMP code and later fragments",
       [](srv_ippbr_st& rule) {
         rule.icmp_code.set(3);
         rule.frag_type.set(0b1000);
       },
       1,
       {{0, gen2 ? Values{{"src_port", 3}, {"src_port_mask", 0xFF}, {"dst_port", 0}, {"dst_port_mask", 0}}
                 : Values{{"src_port", 3}, {"src_port_mask", 0xFF}}},
        {0, {{"fragment", 3}, {"data_0x59", 0x8000}, {"data_0x59_mask", 0x2000}}}},
       {gen2 ? "" : "dst_port"},
       {gen2 ? std::pair<std::string, Values>{"dnx_filter_program_ip_nonfirst_frag", {{"is_ipv4", 1}}}
             : std::pair<std::string, Values>{"dnx_filter_program_fwd_ip_frag", {}}}},
      {"IPv6",
       [](srv_ippbr_st& rule) {
         rule.is_v4.set(false);
         rule.dest_ip6_addr.set(ipv6_bytes("2001:db8::"));
         rule.dest_prefix_length.set(32);
         rule.dscp.set({.ranges = {{10, 0}}, .count = 1});
         rule.packet_length.set({.ranges = {{100, 0}}, .count = 1});
         rule.proto.set({.ranges = {{17, 0}}, .count = 1});
         rule.frag_type.set(0b100);
       },
       1,
       {{0,
         {{"stage", 34},
          {"group", 127},
          {"dst_ipv6", "2001:db8::"},
          {"dst_ipv6_mask", "ffff:ffff::"},
          {"traffic_class", 0x28},
          {"traffic_class_mask", 0xFC},
          {"data_0x58", 100},
          {"data_0x58_mask", 0xFFFF},
          {"data_0x6A", 2},
          {"data_0x6A_mask", 2},
          {"protocol", 17},
          {"first_fragment", 1}}}},
       {"src_ipv6", "dscp", "data_0x56", "data_0x57", "fragment"},
       {{"dnx_filter_program_fwd_ip_proto", {{"is_ipv4", 0}}}}},
      // DSCP, protocol, source and destination port, each pair of the later taken for each of the earlier.
      {"ranges",
       [](srv_ippbr_st& rule) {
         rule.dscp.set({.ranges = {{10, 0}, {20, 0}}, .count = 2});
         rule.proto.set({.ranges = {{6, 0}, {17, 0}}, .count = 2});
         rule.src_port.set({.ranges = {{1, 0}, {2, 0}}, .count = 2});
         rule.dest_port.set({.ranges = {{3, 0}, {4, 0}}, .count = 2});
       },
       16,
       {{0, dscp(10)},
        {0, {{"protocol", 6}, {"src_port", 1}, {"dst_port", 3}}},
        {1, {{"protocol", 6}, {"src_port", 1}, {"dst_port", 4}}},
        {2, {{"protocol", 6}, {"src_port", 2}, {"dst_port", 3}}},
        {4, {{"protocol", 17}, {"src_port", 1}, {"dst_port", 3}}},
        {8, dscp(20)},
        {8, {{"protocol", 6}, {"src_port", 1}, {"dst_port", 3}}}},
       {},
       {}},
      {"drop",
       [](srv_ippbr_st& rule) { rule.drop.set(true); },
       1,
       {{0, gen2 ? Values{{"action_0x74", 0x80000200 | drop_fec << 10}}
                 : Values{{"action_0x1B6", 0x3001 << 13 | 0x1000}}}},
       {},
       {{"dnx_filter_program_action", {{"action", gen2 ? 0x74 : 0x1B6}, {"second_value", 0}}}}},
  };
  for (const auto& [what, change, count, entries, absent, made, not_made] : cases) {
    SCOPED_TRACE(what);
    srv_ippbr_st request = rule();
    change(request);
    calls();
    ASSERT_EQ(card.create(request), result_ok);
    const std::vector<asic::JournalEntry> journal = calls();
    const std::vector<Values> held = tcam();
    ASSERT_THAT(held, SizeIs(count));
    for (const auto& [place, values] : entries) EXPECT_THAT(held[place], Has(values)) << place;
    for (const std::string& name : absent) {
      for (const Values& entry : held) EXPECT_EQ(entry.find(name), nullptr) << name;
    }
    for (const auto& [function, arguments] : made) EXPECT_THAT(journal, Contains(Called(function, arguments)));
    for (const std::string& function : not_made) EXPECT_THAT(journal, Not(Contains(Called(function))));
    ASSERT_EQ(card.remove(key()), result_ok);
  }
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
  calls();
  EXPECT_EQ(card.update(rule(/*police_rate=*/0xFFFFFFFF)), result_ok);
  EXPECT_EQ(tcam(), entries);
  // The first generation names the core in the high bits of the id that it updates.
  const int64_t id = card.stored(key()).policer_id;
  const int64_t on_core_1 = generation() == 1 ? id | 1 << 16 : id;
  EXPECT_THAT(calls_to("dnxsdk_policer_update"),
              ElementsAre(Called("dnxsdk_policer_update", {{"npu", 0}, {"policer_id", id}}),
                          Called("dnxsdk_policer_update", {{"npu", 0}, {"policer_id", on_core_1}}),
                          Called("dnxsdk_policer_update", {{"npu", 1}, {"policer_id", id}}),
                          Called("dnxsdk_policer_update", {{"npu", 1}, {"policer_id", on_core_1}})));
  EXPECT_THAT(hw::policer.entries(1),
              testing::AllOf(SizeIs(2), testing::Each(Has({{"cir", 400'000'000}, {"cbs", 32768}}))));

  inject({.function = "dnxsdk_policer_update"});
  EXPECT_EQ(card.update(rule(/*police_rate=*/8000)), injected_failure);
  EXPECT_EQ(card.retry(key()), result_ok);
  EXPECT_THAT(hw::policer.entries(0), testing::AllOf(SizeIs(2), testing::Each(Has({{"cir", 8000}}))));
}

// A get reads the rate that the policer holds; a rule without a policer reads none.
TEST_P(PbrRules, AGetReadsTheCommittedRateOfItsPolicer) {
  ASSERT_EQ(card.create(rule(/*police_rate=*/0xFFFFFFFF)), result_ok);
  srv_ippbr_st read = key();
  EXPECT_EQ(card.get(read), result_ok);
  EXPECT_EQ(read.police_rate, 400'000'000);

  srv_ippbr_st unpoliced = rule();
  unpoliced.police_rate.set(0);
  ASSERT_EQ(card.update(unpoliced), result_ok);
  calls();
  read = key();
  EXPECT_EQ(card.get(read), result_ok);
  EXPECT_EQ(read.police_rate, 0);
  EXPECT_THAT(calls_to("dnxsdk_policer_get"), IsEmpty());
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
  EXPECT_FALSE(card.stored(key()).policer_id.is_set());
  EXPECT_THAT(hw::policer.entries(0), IsEmpty());
}

// After a failed update the next one rebuilds the rule from nothing; when that fails before it makes entries, the rule
// holds none.
TEST_P(PbrRules, ARebuildThatFailsBeforeItsEntriesLeavesTheRuleWithoutAList) {
  ASSERT_EQ(card.create(rule(/*police_rate=*/8000)), result_ok);
  srv_ippbr_st request = rule(/*police_rate=*/8000);
  request.sequence.set(0x400000);
  EXPECT_EQ(card.update(request), code_of(BCM_E_PARAM));
  request.sequence.set(0x3FFFFF);
  inject({.function = "dnxsdk_policer_create", .npu = 0});
  EXPECT_THAT(card.update(request).per_npu(), ElementsAre(injected_failure, result_ok));
  EXPECT_THAT(tcam(/*npu=*/0), IsEmpty());
  EXPECT_EQ(card.stored(key()).entry_count[0], 0);
  EXPECT_THAT(tcam(/*npu=*/1), ElementsAre(Has({{"priority", 0}})));
}

TEST_P(PbrRules, AFailedReserveTakesNothingAndARetriedCreateLeavesNoEntryTwice) {
  srv_ippbr_st request = rule(/*police_rate=*/8000);
  request.dscp.set({.ranges = {{10, 20}}, .count = 1});
  inject({.function = "srm_dnx_tuk_stats_id_create", .npu = 1});
  EXPECT_EQ(card.create(request), injected_failure);
  EXPECT_THAT(card.leftovers(), SizeIs(1));  // the rule itself
  EXPECT_FALSE(card.stored(key()).policer_id.is_set());

  inject({.function = "dnx_filter_field_entry_create", .nth = 3});
  EXPECT_EQ(card.retry(key()), injected_failure);
  EXPECT_THAT(tcam(), SizeIs(2));
  // The first generation's recycle encapsulation goes with the entries of the NPU that failed.
  const auto rule_encaps = [](uint32_t npu) {
    return std::ranges::count_if(hw::recycle_encap.entries(npu),
                                 [](const Values& encap) { return encap.number("owner") == 190; });
  };
  EXPECT_EQ(rule_encaps(0), 0);
  EXPECT_EQ(rule_encaps(1), generation() == 1 ? 1 : 0);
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
  // A rule without a rate takes no policer, in its create nor in its update.
  EXPECT_FALSE(card.stored(key()).policer_id.is_set());
  EXPECT_THAT(hw::policer.entries(1), IsEmpty());
  EXPECT_EQ(card.stored(key()).entry_count[0], 0);
  EXPECT_EQ(card.stored(key()).entry_count[1], 1);
}

// A failed cache count, or a failed group install of the first generation, fails the create; the entries made stay
// in the rule's list, for the delete.
TEST_P(PbrRules, AFailedCacheCountOrGroupInstallFailsTheCreateAndKeepsItsEntries) {
  srv_ippbr_st request = rule();
  request.dscp.set({.ranges = {{10, 0}, {20, 0}}, .count = 2});
  inject({.function = "dnx_filter_cache_entries_increment", .npu = 0, .nth = 2});
  EXPECT_EQ(card.create(request), injected_failure);
  EXPECT_THAT(tcam(/*npu=*/0), SizeIs(2));
  EXPECT_EQ(card.stored(key()).entry_count[0], 2);
  if (generation() == 1) {
    ASSERT_EQ(card.remove(key()), result_ok);
    inject({.function = "dnx_filter_field_group_install", .npu = 0});
    EXPECT_EQ(card.create(request), injected_failure);
    EXPECT_THAT(tcam(/*npu=*/0), SizeIs(2));
  }
}

// A retry deletes what the failed attempt left; when it then fails before it makes entries, the rule holds none.
TEST_P(PbrRules, ARetryThatFailsBeforeItsEntriesLeavesTheRuleWithoutAList) {
  srv_ippbr_st request = rule(/*police_rate=*/8000);
  request.dscp.set({.ranges = {{10, 0}, {20, 0}}, .count = 2});
  inject({.function = "dnx_filter_field_entry_create", .npu = 0, .nth = 2});
  EXPECT_EQ(card.create(request), injected_failure);
  EXPECT_EQ(card.stored(key()).entry_count[0], 2);
  inject({.function = "dnxsdk_policer_create", .npu = 0});
  EXPECT_EQ(card.retry(key()), injected_failure);
  EXPECT_THAT(tcam(/*npu=*/0), IsEmpty());
  EXPECT_EQ(card.stored(key()).entry_count[0], 0);
}

}  // namespace
