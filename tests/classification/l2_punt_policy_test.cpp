#include <functional>
#include <optional>

#include "asic/filter.h"
#include "support/card_test.h"
#include "tables/isispuntpolicy.h"
#include "tables/punt.h"
#include "tables/puntpolicystats.h"

namespace {

constexpr uint32_t trap_gport = 0x16003025;

srv_isispuntpolicy_st l2_policy(uint16_t punt_code) {
  srv_isispuntpolicy_st policy({.punt_code = punt_code});
  policy.trap_dest.set(trap_gport);
  policy.trap_strength.set(2);
  policy.priority.set(10);
  policy.traffic_class.set(3);
  policy.policer_id.set(0x5010);
  policy.punt_npu_mask.set(0x1);
  policy.enabled.set(1);
  return policy;
}

std::vector<Values> tcam() { return hw::tcam_entry.entries(0); }

struct Protocol {
  int generation;
  uint16_t punt_code;
  std::vector<Values> entries;
  uint8_t port_var = 0;
  uint32_t vrf = 0;
};

class L2PuntProtocols : public testing::TestWithParam<Protocol> {};

TEST_P(L2PuntProtocols, MatchTheirFrameFormats) {
  const Protocol& expected = GetParam();
  const Card card({.generation = expected.generation});
  srv_isispuntpolicy_st policy = l2_policy(expected.punt_code);
  policy.port_var.set(expected.port_var);
  policy.vrf.set(expected.vrf);
  ASSERT_EQ(card.create(policy), result_ok);
  std::vector<testing::Matcher<const Values&>> matchers;
  for (const Values& entry : expected.entries) {
    matchers.push_back(testing::AllOf(Has({{"stage", 10},
                                           {"group", 29},
                                           {"priority", 0x7FFFFFFF - 10},
                                           {"meter", 0x10},
                                           {"traffic_class", 3},
                                           {"trap", trap_gport},
                                           {"trap_strength", 2},
                                           {"installed", true}}),
                                      Has(entry)));
  }
  EXPECT_THAT(tcam(), testing::ElementsAreArray(matchers));
  for (const Values& entry : tcam()) {
    if (expected.vrf == 0) {
      EXPECT_EQ(entry.find("vrf"), nullptr);
    }
    if (expected.port_var == 0) {
      EXPECT_EQ(entry.find("port_var"), nullptr);
    }
  }
  // The codes of the system's own protocols mark their object, and without the port variable raise its entry.
  const srv_isispuntpolicy_st stored = card.stored(policy);
  const bool own = expected.punt_code >= 103;
  EXPECT_EQ(stored.spare_word, own ? 0xFFFFFFFF : 0);
  EXPECT_EQ(stored.entry_priority, own && expected.port_var == 0 ? 1 : 0);
  EXPECT_EQ(stored.queue_priority, !own && expected.generation == 2 ? 4 : 0);

  // An update reinstalls every entry with what changed.
  policy.traffic_class.set(6);
  ASSERT_EQ(card.update(policy), result_ok);
  EXPECT_THAT(tcam(), SizeIs(expected.entries.size()));
  EXPECT_THAT(tcam(), Each(Has({{"traffic_class", 6}, {"installed", true}})));
  ASSERT_EQ(card.remove(policy), result_ok);
  EXPECT_THAT(tcam(), IsEmpty());
  EXPECT_EQ(hw::tcam_entry_ids.in_use(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, L2PuntProtocols,
    testing::Values(
        Protocol{
            2,
            10,
            {{{"ether_format", 3}, {"ether_format_mask", 3}},
             {{"ether_type", 0x8870}, {"ether_type_mask", 0xFFFF}, {"data_0x6D", 0xFEFE}, {"data_0x6D_mask", 0xFFFF}},
             {{"ether_type", 0x8100}, {"data_0x6D", 0xFEFE}}}},
        Protocol{1, 10, {{{"ip_type", 24}}}},
        Protocol{2, 105, {{{"ether_type", 0x0806}}, {{"data_0xC4", 0x0806}, {"data_0xC4_mask", 0xFFFF}}}},
        Protocol{2, 109, {{{"ether_type", 0x88B7}}, {{"ether_type", 0xA8C8}}}},
        Protocol{2,
                 106,
                 {{{"ether_format", 2},
                   {"ether_format_mask", 3},
                   {"ether_type", 0x2000},
                   {"data_0x114", 1},
                   {"data_0x114_mask", 0xFF}}}},
        Protocol{1, 106, {{{"ether_type", 0x2000}}}},
        Protocol{1, 108, {{{"ether_type", 0x88CC}, {"src_tm_port", 132}, {"src_tm_port_mask", 254}}}},
        Protocol{2, 108, {{{"ether_type", 0x88CC}, {"data_0x114", 1}}}}, Protocol{2, 104, {{{"traffic_class", 3}}}},
        // 103 is the first code that is not IS-IS.
        Protocol{2, 103, {{{"traffic_class", 3}}}},
        Protocol{1, 10, {{{"ip_type", 24}, {"vrf", 1}}}, /*port_var=*/0, /*vrf=*/1},
        Protocol{2,
                 107,
                 {{{"ether_type", 0x8809}, {"data_0x114", 1}, {"port_var", 0}, {"port_var_mask", 1}}},
                 /*port_var=*/1}));

TEST(L2PuntPolicies, ASecondGenerationIsisPolicyQueuesAt4) {
  const Card card;
  ASSERT_EQ(card.create(l2_policy(10)), result_ok);
  EXPECT_EQ(card.stored(l2_policy(10)).queue_priority, 4);
  EXPECT_NE(card.find(srv_puntpolicystats_st({.kind = 4, .punt_code = 10})), nullptr);
}

TEST(L2PuntPolicies, AFailedThirdEntryLeavesTheOthersForTheDelete) {
  const Card card;
  inject({.function = "dnx_filter_field_entry_install", .nth = 3});
  EXPECT_EQ(card.create(l2_policy(10)), injected_failure);
  EXPECT_THAT(tcam(), SizeIs(2));
  EXPECT_EQ(card.stored(l2_policy(10)).entry_id2[0], 0xFFFFFFFF);
  ASSERT_EQ(card.remove(l2_policy(10)), result_ok);
  EXPECT_THAT(tcam(), IsEmpty());
}

TEST(L2PuntPolicies, AnNpuThatLeavesTheMaskGivesUpItsEntriesAndBuildsThemAgainOnItsReturn) {
  Card card;
  card.mark_baseline();
  srv_isispuntpolicy_st policy = l2_policy(10);
  policy.punt_npu_mask.set(0x3);
  ASSERT_EQ(card.create(policy), result_ok);
  policy.obj_npu_mask = 0b10;
  ASSERT_EQ(card.update(policy), result_ok);
  EXPECT_THAT(tcam(), IsEmpty());
  EXPECT_THAT(hw::tcam_entry.entries(1), SizeIs(3));
  // It keeps no id of them, so that on its return it builds them again.
  policy.obj_npu_mask = 0b11;
  ASSERT_EQ(card.update(policy), result_ok);
  EXPECT_THAT(tcam(), SizeIs(3));
  ASSERT_EQ(card.remove(policy), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The policy's punt mask, not only the object's, says where it is: an NPU taken out of it gives up its entries there,
// and builds them again when it comes back. One whose delete fails keeps the entries that are left, and the retry, a
// later update or the policy's delete takes them.
TEST(L2PuntPolicies, AnNpuTakenOutOfThePuntMaskGivesUpItsEntries) {
  Card card;
  card.mark_baseline();
  srv_isispuntpolicy_st policy = l2_policy(10);
  const auto take_npu_1_out = [&](std::optional<uint64_t> failing_delete) {
    policy.punt_npu_mask.set(0x3);
    EXPECT_EQ(card.create(policy), result_ok);
    EXPECT_THAT(hw::tcam_entry.entries(1), SizeIs(3));
    policy.punt_npu_mask.set(0x1);
    if (failing_delete) inject({.function = "dnx_filter_field_entry_delete", .npu = 1, .nth = *failing_delete});
    return card.update(policy).per_npu();
  };

  EXPECT_THAT(take_npu_1_out(std::nullopt), ElementsAre(result_ok, result_ok));
  EXPECT_THAT(tcam(), SizeIs(3));
  EXPECT_THAT(hw::tcam_entry.entries(1), IsEmpty());
  EXPECT_EQ(card.stored(policy).entry_id[1], 0xFFFFFFFF);
  policy.punt_npu_mask.set(0x3);
  ASSERT_EQ(card.update(policy), result_ok);
  EXPECT_THAT(hw::tcam_entry.entries(1), SizeIs(3));
  policy.punt_npu_mask.set(0x1);
  ASSERT_EQ(card.update(policy), result_ok);
  ASSERT_EQ(card.remove(policy), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  const std::vector<std::function<tuk_gulvatno()>> finishes = {
      [&] { return card.retry(policy); },
      [&] {
        policy.traffic_class.set(6);
        return card.update(policy);
      },
      [&] { return card.remove(policy); },
  };
  for (const auto& finish : finishes) {
    EXPECT_THAT(take_npu_1_out(2), ElementsAre(result_ok, injected_failure));
    EXPECT_THAT(hw::tcam_entry.entries(1), ElementsAre(Has({{"ether_type", 0x8870}})));
    lift_faults();
    EXPECT_EQ(finish(), result_ok);
    EXPECT_THAT(hw::tcam_entry.entries(1), IsEmpty());
    card.remove(policy);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

// One whose join fails keeps the entries built before the failure, none or some; the retry reinstalls those and builds
// the others.
TEST(L2PuntPolicies, AFailedJoinIsFinishedByItsRetry) {
  Card card;
  card.mark_baseline();
  for (const uint64_t failing_install : {1, 2}) {
    SCOPED_TRACE(failing_install);
    srv_isispuntpolicy_st policy = l2_policy(10);
    policy.punt_npu_mask.set(0x3);
    policy.obj_npu_mask = 0b01;
    ASSERT_EQ(card.create(policy), result_ok);
    policy.obj_npu_mask = 0b11;
    inject({.function = "dnx_filter_field_entry_install", .npu = 1, .nth = failing_install});
    EXPECT_THAT(card.update(policy).per_npu(), ElementsAre(result_ok, injected_failure));
    ASSERT_THAT(hw::tcam_entry.entries(1), SizeIs(failing_install - 1));
    const uint32_t first = card.stored(policy).entry_id[1];

    calls();
    ASSERT_EQ(card.retry(policy), result_ok);
    EXPECT_THAT(hw::tcam_entry.entries(1), SizeIs(3));
    const std::vector<asic::JournalEntry> reinstalls = calls_to("dnx_filter_field_entry_reinstall");
    if (failing_install == 1) {
      EXPECT_THAT(reinstalls, IsEmpty());
    } else {
      EXPECT_EQ(card.stored(policy).entry_id[1], first);
      EXPECT_THAT(reinstalls,
                  ElementsAre(Called("dnx_filter_field_entry_reinstall", {{"npu", 1}, {"entry_id", first}})));
    }
    ASSERT_EQ(card.remove(policy), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

// A retried create builds only the entries that the failed one did not leave.
TEST(L2PuntPolicies, ARetriedCreateKeepsTheEntriesBuiltBefore) {
  const Card card;
  inject({.function = "dnx_filter_field_entry_install", .nth = 2});
  EXPECT_EQ(card.create(l2_policy(10)), injected_failure);
  ASSERT_THAT(tcam(), SizeIs(1));
  const uint32_t first = card.stored(l2_policy(10)).entry_id[0];
  ASSERT_EQ(card.retry(l2_policy(10)), result_ok);
  EXPECT_THAT(tcam(), SizeIs(3));
  EXPECT_EQ(card.stored(l2_policy(10)).entry_id[0], first);
  ASSERT_EQ(card.remove(l2_policy(10)), result_ok);
  EXPECT_THAT(tcam(), IsEmpty());
  EXPECT_EQ(hw::tcam_entry_ids.in_use(), 0);
}

// The ARP qualifier of the second entry names no entry, yet its failure ends that entry's build like any other.
TEST(L2PuntPolicies, AFailedArpQualifierLeavesNoWiderEntry) {
  const Card card;
  inject({.function = "dnx_j2_pmf_entry_data_qual_add"});
  EXPECT_EQ(card.create(l2_policy(105)), injected_failure);
  EXPECT_THAT(tcam(), ElementsAre(Has({{"ether_type", 0x0806}})));
  EXPECT_EQ(card.stored(l2_policy(105)).entry_id1[0], 0xFFFFFFFF);
}

TEST(L2PuntPolicies, ACentralizedPlatformUpdatesOnlyEnabledPolicies) {
  const Card card({.settings = {{"centralized", 1}}});
  srv_isispuntpolicy_st policy = l2_policy(107);
  ASSERT_EQ(card.create(policy), result_ok);
  policy.enabled.set(0);
  policy.traffic_class.set(6);
  EXPECT_EQ(card.update(policy), result_punt_policy_not_allowed);
  EXPECT_THAT(tcam(), ElementsAre(Has({{"traffic_class", 3}})));
  policy.enabled.set(1);
  EXPECT_EQ(card.update(policy), result_ok);
  EXPECT_THAT(tcam(), ElementsAre(Has({{"traffic_class", 6}})));
}

// The meter and the port variable take the same form on both generations, the counter its generation's; a trap named
// by a punt code becomes the strong gport of that reason's trap.
TEST(L2PuntPolicies, TheFirstGenerationMetersAsTheSecondAndATrapMayBeNamedByItsPuntCode) {
  Card card({.generation = 1});
  ASSERT_EQ(card.create(srv_punt_st({.npu_id = 0, .reason = 49})), result_ok);
  const uint32_t trap_id = card.stored(srv_punt_st({.npu_id = 0, .reason = 49})).trap_id;
  srv_isispuntpolicy_st policy = l2_policy(107);
  policy.port_var.set(1);
  policy.trap_dest.set(49);
  calls();
  ASSERT_EQ(card.create(policy), result_ok);
  const std::vector<asic::JournalEntry> made = calls();
  EXPECT_THAT(tcam(), ElementsAre(Has({{"trap", 0x16006000 | (trap_id & 0xFFF)}, {"meter", 0x10}})));
  const uint32_t counter = card.stored(policy).stats_ids->core0_ids[0];
  ASSERT_NE(counter, 0);
  EXPECT_THAT(made, Contains(Called("dnx_filter_program_meter_action", {{"kind", 1}, {"meter", 0x10}})));
  EXPECT_THAT(made, Contains(Called("dnx_filter_program_stats", {{"kind", 0}, {"stats_id", counter}})));
  EXPECT_THAT(made, Contains(Called("dnx_filter_program_port_var", {{"value", 0}, {"mask", 1}, {"flags", 0}})));
}

// Every step of a build ends it when it fails, the counter's too, and leaves no entry; statistics that cannot be made
// or deleted fail the create or the delete.
TEST(L2PuntPolicies, AFailingStepEndsTheBuildAndAFailedStatisticsIsAnswered) {
  Card card;
  card.mark_baseline();
  srv_isispuntpolicy_st policy = l2_policy(107);
  policy.port_var.set(1);
  for (const char* function :
       {"dnx_filter_field_entry_create", "dnx_filter_program_port_var", "dnx_filter_program_EtherType",
        "dnx_filter_program_data_qualifier", "dnx_filter_field_entry_set_prio", "dnx_filter_program_meter_action",
        "dnx_filter_program_prio_int_action", "dnx_filter_program_trap_action", "dnx_filter_program_stats",
        "dnx_filter_field_entry_install", "srm_dnx_tuk_stats_id_create"}) {
    SCOPED_TRACE(function);
    inject({.function = function});
    EXPECT_NE(card.create(policy), result_ok);
    EXPECT_THAT(tcam(), IsEmpty());
    lift_faults();
    card.remove(policy);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
  ASSERT_EQ(card.create(policy), result_ok);
  inject({.function = "srm_dnx_tuk_stats_id_delete"});
  EXPECT_EQ(card.remove(policy), injected_failure);
}

// A delete that fails on one entry goes on with the others and is answered; the policy stays, and a repeated delete
// takes the entry that is left. So does an NPU that leaves the policy's mask.
TEST(L2PuntPolicies, AFailedEntryDeleteIsAnsweredAndRepeated) {
  Card card;
  card.mark_baseline();
  srv_isispuntpolicy_st policy = l2_policy(10);
  policy.punt_npu_mask.set(0x3);
  ASSERT_EQ(card.create(policy), result_ok);
  inject({.function = "dnx_filter_field_entry_delete", .npu = 0, .nth = 2});
  EXPECT_THAT(card.remove(policy).per_npu(), ElementsAre(injected_failure, result_ok));
  EXPECT_THAT(tcam(), ElementsAre(Has({{"ether_type", 0x8870}})));
  EXPECT_EQ(card.remove(policy), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  ASSERT_EQ(card.create(policy), result_ok);
  inject({.function = "dnx_filter_field_entry_delete", .npu = 0});
  policy.obj_npu_mask = 0b10;
  EXPECT_THAT(card.update(policy).per_npu(), ElementsAre(injected_failure, result_ok));
  EXPECT_THAT(tcam(), SizeIs(1));
  ASSERT_EQ(card.remove(policy), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

}  // namespace
