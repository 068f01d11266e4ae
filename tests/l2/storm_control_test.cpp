#include <set>

#include "asic/id_pool.h"
#include "asic/policer.h"
#include "asic/trunk.h"
#include "l2/l2bridgeport_sc.h"
#include "support/card_test.h"
#include "tables/extlif.h"
#include "tables/global.h"
#include "tables/l2bridgeport_sc.h"
#include "tables/l2port.h"
#include "tables/lagport.h"

namespace {

constexpr uint32_t bport = 0x300;
constexpr uint32_t bundle_ifh = 0x200;
constexpr uint32_t storm_bank = 2;

srv_l2bridgeport_sc_st storm(uint64_t npus) {
  srv_l2bridgeport_sc_st request({.bport_ifh = bport});
  request.npu_mask.set(npus);
  request.pp_port.set(12);
  request.lif.set(0x1005);
  for (const uint32_t type : {0, 2}) {
    request.rate.set(type, 1000);
    request.unit.set(type, 1);
    request.enable.set(type, 1);
  }
  return request;
}

srv_l2bridgeport_sc_st on_bundle() {
  srv_l2bridgeport_sc_st request = storm(0);
  request.is_bundle.set(1);
  request.bundle_ifh.set(bundle_ifh);
  return request;
}

srv_lagport_st bundle(uint64_t npus) {
  srv_lagport_st request({.intf = bundle_ifh});
  request.lag_id.set(7);
  request.is_main.set(1);
  request.lagport_npu_mask.set(npus);
  return request;
}

std::vector<Values> storm_policers(uint32_t npu) { return hw::policer.entries_where(npu, {{"bank", storm_bank}}); }

// Storm control takes the system settings once, at its first object. The port's LIF attributes are the port's.
void set_combined(Card& card, bool combined) {
  srv_global_st settings({.npu_id = 0});
  settings.stormcontrol_combine_policer_bw_enable.set(combined);
  card.create(settings);
  for (const uint32_t npu : {0, 1}) card.create(srv_extlif_st({.ifhandle = bport, .npu_id = npu}));
  card.mark_baseline();
}

TEST(SecondGenerationStormControl, EachTypeIsAPolicerOnEveryCoreBoundToTheLifAndADisabledOneRunsAtTheHighestRate) {
  Card card{{.generation = 2}};
  set_combined(card, false);
  ASSERT_EQ(card.create(storm(0x3)), result_ok);
  const uint32_t id = card.stored(storm(0x3)).policer_id;
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(storm_policers(npu), SizeIs(3 * 2));
    EXPECT_THAT(storm_policers(npu), Contains(Has({{"policer_id", id * 3 + 1}, {"cir", 400'000'000}, {"core", 1}})));
    EXPECT_THAT(storm_policers(npu), Contains(Has({{"policer_id", id * 3 + 2}, {"cir", 1000}, {"rate_unit", 1}})));
    const srv_extlif_st& extlif = card.stored(srv_extlif_st({.ifhandle = bport, .npu_id = npu}));
    EXPECT_EQ(extlif.l2_sc_policer_valid, 1);
    EXPECT_EQ(extlif.l2_sc_policer_id, id);
  }
  ASSERT_EQ(card.remove(storm(0x3)), result_ok);
  EXPECT_THAT(storm_policers(1), IsEmpty());
  EXPECT_EQ(card.stored(srv_extlif_st({.ifhandle = bport, .npu_id = 1})).l2_sc_policer_valid, 0);
}

TEST(SecondGenerationStormControl, AFailedCoreFailsTheCreateAndAnEmptyPoolIsReported) {
  Card card{{.generation = 2}};
  set_combined(card, false);
  inject({.function = "dnxsdk_policer_create", .npu = 1, .nth = 1});
  EXPECT_EQ(card.create(storm(0x3)), code_of(BCM_E_INTERNAL));
  // What the create made on NPU 0 goes again, the LIF's binding with it.
  EXPECT_THAT(storm_policers(0), IsEmpty());
  EXPECT_EQ(card.stored(srv_extlif_st({.ifhandle = bport, .npu_id = 0})).l2_sc_policer_valid, 0);
  lift_faults();
  card.remove(storm(0x3));

  asic::IdPool::named("stormcontrol_ids")->set_capacity(0);
  EXPECT_EQ(card.create(storm(0x3)), 0x4F9C021C);
  const std::vector<services::Message> told = services::take_messages();
  ASSERT_THAT(told, SizeIs(1));
  EXPECT_EQ(told[0].severity, 2);
  EXPECT_THAT(told[0].text, testing::HasSubstr("8192"));
  card.remove(storm(0x3));
  EXPECT_EQ(asic::IdPool::named("stormcontrol_ids")->bad_frees(), 0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(SecondGenerationStormControl, ABundleThatMovesTakesItsPolicersAlongAndLosesHalfMadeOnes) {
  Card card{{.generation = 2}};
  set_combined(card, false);
  card.create(bundle(0x1));
  ASSERT_EQ(card.create(on_bundle()), result_ok);
  EXPECT_THAT(storm_policers(0), SizeIs(6));

  card.update(bundle(0x2));
  inject({.function = "dnxsdk_policer_create", .npu = 1, .nth = 4});
  EXPECT_EQ(card.update(on_bundle()), code_of(BCM_E_INTERNAL));
  EXPECT_THAT(storm_policers(1), IsEmpty());
  EXPECT_THAT(storm_policers(0), IsEmpty());
  lift_faults();

  ASSERT_EQ(card.update(on_bundle()), result_ok);
  EXPECT_THAT(storm_policers(1), SizeIs(6));
  EXPECT_EQ(card.stored(on_bundle()).program_npu_mask, 0x2);
  // A bundle that went first leaves its policers to the NPUs that they were programmed on.
  card.remove(bundle(0x2));
  card.remove(on_bundle());
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(FirstGenerationStormControl, OneCombinedPolicerCountsPacketsUnlessATypeCountsKilobits) {
  Card card{{.generation = 1}};
  set_combined(card, true);
  ASSERT_EQ(card.create(storm(0x1)), result_ok);
  EXPECT_THAT(hw::policer.entries(0), ElementsAre(Has({{"group", 1}, {"cir", 2000}, {"rate_unit", 1}, {"core", 0}}),
                                                  Has({{"group", 1}, {"cir", 2000}, {"rate_unit", 1}, {"core", 1}})));
  srv_l2bridgeport_sc_st kilobits = storm(0x1);
  kilobits.rate.set(1, 500);
  kilobits.unit.set(1, 0);
  kilobits.enable.set(1, 1);
  ASSERT_EQ(card.update(kilobits), result_ok);
  EXPECT_THAT(hw::policer.entries(0), Contains(Has({{"cir", 4500}, {"rate_unit", 0}})));
  EXPECT_EQ(srv_get_combine_stormcontrol_policer_bw(&kilobits, /*want_pps=*/1), 2000);
  // The first type alone in kilobits is enough.
  srv_l2bridgeport_sc_st first_in_kilobits = storm(0x1);
  first_in_kilobits.rate.set(0, 500);
  first_in_kilobits.unit.set(0, 0);
  first_in_kilobits.enable.set(1, 0);
  ASSERT_EQ(card.update(first_in_kilobits), result_ok);
  EXPECT_THAT(hw::policer.entries(0), Each(Has({{"cir", 2500}, {"rate_unit", 0}})));
  calls();
  ASSERT_EQ(card.remove(first_in_kilobits), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_policer_delete"),
              ElementsAre(Called("dnxsdk_policer_delete", {{"core", 0}, {"group", 1}, {"bank", 0}}),
                          Called("dnxsdk_policer_delete", {{"core", 1}, {"group", 1}, {"bank", 0}})));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

}  // namespace

namespace {

TEST(FirstGenerationStormControl, ABundleThatGainsAnNpuLosesTheCombinedPolicerHalfMadeThere) {
  Card card{{.generation = 1}};
  set_combined(card, true);
  card.create(bundle(0x1));
  ASSERT_EQ(card.create(on_bundle()), result_ok);

  card.update(bundle(0x3));
  inject({.function = "dnxsdk_policer_create", .npu = 1, .nth = 2});
  EXPECT_EQ(card.update(on_bundle()), code_of(BCM_E_INTERNAL));
  EXPECT_THAT(hw::policer.entries(1), IsEmpty());
  EXPECT_THAT(hw::policer.entries(0), SizeIs(2));
  EXPECT_EQ(card.stored(on_bundle()).program_npu_mask, 0x1);
  lift_faults();

  ASSERT_EQ(card.update(on_bundle()), result_ok);
  EXPECT_THAT(hw::policer.entries(1), SizeIs(2));
  card.remove(on_bundle());
  card.remove(bundle(0x3));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A combined policer whose create fails on a core of one NPU leaves none behind, there or on the NPUs before it.
TEST(FirstGenerationStormControl, ACombinedPolicerThatCannotBeMadeOnAnNpuLeavesNoneBehind) {
  Card card{{.generation = 1}};
  set_combined(card, true);
  card.create(bundle(0x3));
  inject({.function = "dnxsdk_policer_create", .npu = 1, .nth = 2});
  EXPECT_EQ(card.create(on_bundle()), code_of(BCM_E_INTERNAL));
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::policer.entries(npu), IsEmpty()) << npu;
  lift_faults();
  card.remove(on_bundle());
  card.remove(bundle(0x3));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Without combined bandwidth the first generation polices each active member of a bundle by its PP port, on the NPUs
// of its L2 port; an active member that is no L2 port has nothing to police.
TEST(FirstGenerationStormControl, EachActiveMemberOfABundlePolicesItsOwnPpPort) {
  Card card{{.generation = 1}};
  set_combined(card, false);
  srv_lagport_st lag = bundle(0x3);
  for (const auto& [slot, ifh, active] : {std::tuple{0, 0x400U, 1}, {1, 0x401U, 1}, {2, 0x402U, 0}}) {
    lag.mifh.set(slot, ifh);
    lag.is_active.set(slot, active);
  }
  card.create(lag);
  for (const auto& [ifh, npus, pp] : {std::tuple{0x400U, 0b10U, 21U}, {0x402U, 0b01U, 23U}}) {
    srv_l2port_st member({.intf = ifh});
    member.port_type.set(1);
    member.npu_mask.set(npus);
    member.pp_port_id.set(pp);
    card.create(member);
  }
  ASSERT_EQ(card.create(on_bundle()), result_ok);
  EXPECT_THAT(hw::eth_policer.entries(1),
              ElementsAre(Has({{"pp_port", 21}, {"type", 0}}), Has({{"pp_port", 21}, {"type", 2}})));
  EXPECT_THAT(hw::eth_policer.entries(0), IsEmpty());
  ASSERT_EQ(card.remove(on_bundle()), result_ok);
  EXPECT_THAT(hw::eth_policer.entries(1), IsEmpty());
}

TEST(FirstGenerationStormControl, AFailedLookupOfTheSettingsFailsTheFirstObjectAloneAndIsNotRepeated) {
  const Card card{{.generation = 1}};
  EXPECT_EQ(card.create(storm(0x1)), 0x2F908002);
  calls();
  srv_l2bridgeport_sc_st second = storm(0x1);
  second.bport_ifh.set(bport + 1);
  EXPECT_EQ(card.create(second), result_ok);
  EXPECT_EQ(G_stormcontrol_combine_policer_bw_enable, 0);
  EXPECT_THAT(hw::eth_policer.entries(0), SizeIs(2));
}

}  // namespace

namespace {

// The combined rate of the enabled types: packets a second, or kilobits a second with a packet as two kilobits kept
// to the rate's 21 bits.
TEST(StormControlRates, TheCombinedRateSumsTheEnabledTypes) {
  struct Case {
    uint32_t rate[3];
    uint8_t unit[3];
    uint8_t enable[3];
    uint32_t pps;
    uint32_t kbps;
  };
  const Case cases[] = {
      {{1000, 500, 1000}, {1, 0, 1}, {1, 0, 1}, 2000, 4000},
      {{1000, 500, 1000}, {1, 0, 1}, {1, 1, 1}, 2000, 4500},
      {{0x200001, 0, 0}, {1, 0, 0}, {1, 0, 0}, 0x200001, 2},
      {{7, 8, 9}, {1, 1, 1}, {0, 0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    srv_l2bridgeport_sc_st request({.bport_ifh = bport});
    for (uint32_t type = 0; type < 3; ++type) {
      request.rate.set(type, c.rate[type]);
      request.unit.set(type, c.unit[type]);
      request.enable.set(type, c.enable[type]);
    }
    EXPECT_EQ(srv_get_combine_stormcontrol_policer_bw(&request, /*want_pps=*/1), c.pps) << c.rate[0];
    EXPECT_EQ(srv_get_combine_stormcontrol_policer_bw(&request, /*want_pps=*/0), c.kbps) << c.rate[0];
  }
}

// An update writes the types that are limited, or were; a type limited on neither side is left alone.
TEST(SecondGenerationStormControl, AnUpdateWritesOnlyTheTypesLimitedBeforeOrAfter) {
  Card card{{.generation = 2}};
  set_combined(card, false);
  ASSERT_EQ(card.create(storm(0x1)), result_ok);
  const uint32_t id = card.stored(storm(0x1)).policer_id;
  srv_l2bridgeport_sc_st faster = storm(0x1);
  faster.rate.set(0, 1500);
  calls();
  ASSERT_EQ(card.update(faster), result_ok);
  const auto writes = calls_to("dnxsdk_policer_update");
  EXPECT_THAT(writes, SizeIs(2 * 2)) << "two types on two cores";
  EXPECT_THAT(writes, Not(Contains(Called("dnxsdk_policer_update", {{"policer_id", id * 3 + 1}}))));
  EXPECT_THAT(storm_policers(0), Contains(Has({{"policer_id", id * 3}, {"cir", 1500}})));

  // A release in an update gives the id back to no one.
  srv_l2bridgeport_sc_st updated = card.stored(storm(0x1));
  updated.table_op = vog_table_op_update;
  release_id_ctx_t release{.obj = &updated};
  ASSERT_EQ(srv_l2bridgeport_sc_release_id(&release), result_ok);
  EXPECT_TRUE(asic::IdPool::named("stormcontrol_ids")->is_held(0, id));
  ASSERT_EQ(card.remove(storm(0x1)), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// With combined bandwidth a port without a port id polices by its LIF's own id, one policer on every core bound to
// the LIF, and an update whose combined rate stays writes nothing. A port id takes an id of the pool and no binding.
TEST(SecondGenerationStormControl, ACombinedPolicerIsTheLifsOwnAndIsWrittenAgainOnlyForANewRate) {
  Card card{{.generation = 2}};
  set_combined(card, true);
  ASSERT_EQ(card.create(storm(0x1)), result_ok);
  EXPECT_EQ(card.stored(storm(0x1)).policer_id, 0x1005 - 0x1000);
  EXPECT_THAT(storm_policers(0), ElementsAre(Has({{"policer_id", 5}, {"cir", 2000}, {"rate_unit", 1}, {"core", 0}}),
                                             Has({{"policer_id", 5}, {"cir", 2000}, {"rate_unit", 1}, {"core", 1}})));
  EXPECT_EQ(card.stored(srv_extlif_st({.ifhandle = bport, .npu_id = 0})).l2_sc_policer_id, 5);

  srv_l2bridgeport_sc_st same = storm(0x1);
  same.rate.set(1, 300);  // a type without a limit
  calls();
  ASSERT_EQ(card.update(same), result_ok);
  EXPECT_THAT(calls(), Not(Contains(Called("dnxsdk_policer_create"))));
  same.rate.set(0, 500);
  ASSERT_EQ(card.update(same), result_ok);
  EXPECT_THAT(storm_policers(0), Each(Has({{"policer_id", 5}, {"cir", 1500}})));
  ASSERT_EQ(card.remove(same), result_ok);

  srv_l2bridgeport_sc_st by_port = storm(0x1);
  by_port.bport_ifh.set(bport + 1);
  by_port.port_id.set(9);
  ASSERT_EQ(card.create(by_port), result_ok);
  EXPECT_TRUE(asic::IdPool::named("stormcontrol_ids")->is_held(0, card.stored(by_port).policer_id));
  EXPECT_EQ(card.stored(srv_extlif_st({.ifhandle = bport, .npu_id = 0})).l2_sc_policer_valid, 0);
  ASSERT_EQ(card.remove(by_port), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

}  // namespace

namespace {

// A removal goes on after a type whose policer cannot be removed, so that it leaves none that it could remove.
TEST(FirstGenerationStormControl, ARemovalGoesOnPastATypeThatCannotBeRemoved) {
  Card card{{.generation = 1}};
  set_combined(card, false);
  ASSERT_EQ(card.create(storm(0x1)), result_ok);
  ASSERT_THAT(hw::eth_policer.entries(0), SizeIs(2));
  inject({.function = "dnxsdk_l2_eth_policer_set", .npu = 0, .nth = 1});
  ASSERT_EQ(card.remove(storm(0x1)), result_ok);
  EXPECT_THAT(hw::eth_policer.entries(0), ElementsAre(Has({{"type", 0}})));
}

}  // namespace

namespace {

// An update that fails part-way is kept as it was asked, so that its retry and later updates see nothing changed.
// Each NPU still gets what the update asked for there: the retry, or an update that changes nothing, finishes it, and
// the delete leaves no policer, whichever call failed where.
enum class Then { retry, same_update, remove };

struct FailedUpdate {
  int generation;
  bool combined;
  const char* function;
  uint32_t npu;
  uint64_t nth;
  uint64_t left;  // the NPUs where the update did not write the new limit of type 2 or the combined rate
  Then then;
};

// Types 0 and 2 at 1000 packets a second, then type 0 at 1500 and type 2 without a limit.
srv_l2bridgeport_sc_st faster_without_type_2() {
  srv_l2bridgeport_sc_st request = storm(0x3);
  request.rate.set(0, 1500);
  request.enable.set(2, 0);
  return request;
}

// What each NPU holds after that update: a second-generation port's three policers a core (a type without a limit at
// the highest rate) or its combined policer a core, a first-generation port's Ethernet policer of type 0 or its
// combined policer a core (the LIF's id, 5).
std::vector<testing::Matcher<const Values&>> held_after_update(const FailedUpdate& c, uint32_t id) {
  std::vector<testing::Matcher<const Values&>> held;
  for (const uint32_t core : {0, 1}) {
    if (c.generation == 2 && !c.combined) {
      held.push_back(Has({{"policer_id", id * 3}, {"core", core}, {"cir", 1500}, {"rate_unit", 1}}));
      held.push_back(Has({{"policer_id", id * 3 + 1}, {"core", core}, {"cir", 400'000'000}, {"rate_unit", 0}}));
      held.push_back(Has({{"policer_id", id * 3 + 2}, {"core", core}, {"cir", 400'000'000}, {"rate_unit", 0}}));
    } else if (c.combined) {
      held.push_back(Has(
          {{"group", c.generation == 1 ? 1 : 0}, {"policer_id", 5}, {"core", core}, {"cir", 1500}, {"rate_unit", 1}}));
    }
  }
  if (c.generation == 1 && !c.combined) held.push_back(Has({{"pp_port", 12}, {"type", 0}, {"rate", 1500}}));
  return held;
}

std::vector<Values> held_on(const FailedUpdate& c, uint32_t npu) {
  return c.generation == 1 && !c.combined ? hw::eth_policer.entries(npu) : hw::policer.entries(npu);
}

// The calls of an update that changes nothing once every NPU holds what it asked for: the limited type on each core of
// each NPU, or nothing for a combined policer whose rate stays.
std::string_view unchanged_update_call(const FailedUpdate& c) {
  if (c.combined) return "";
  return c.generation == 2 ? "dnxsdk_policer_update" : "dnxsdk_l2_eth_policer_set";
}

// The NPUs on which the calls write what the update left: type 2 (now without a limit), or the combined policer.
uint64_t npus_written_again(const FailedUpdate& c, const std::vector<asic::JournalEntry>& calls, uint32_t id) {
  uint64_t npus = 0;
  for (const asic::JournalEntry& call : calls) {
    const bool type_2 =
        c.generation == 2 ? call.arguments.number("policer_id") == id * 3 + 2 : call.arguments.number("type") == 2;
    if (c.combined || type_2) npus |= uint64_t{1} << call.arguments.number("npu");
  }
  return npus;
}

class FailedUpdates : public testing::TestWithParam<FailedUpdate> {};

TEST_P(FailedUpdates, AreFinishedByTheRetryOrAnUpdateThatChangesNothingAndTheDeleteLeavesNoPolicer) {
  const FailedUpdate c = GetParam();
  Card card{{.generation = c.generation}};
  set_combined(card, c.combined);
  ASSERT_EQ(card.create(storm(0x3)), result_ok);
  const uint32_t id = card.stored(storm(0x3)).policer_id;

  const srv_l2bridgeport_sc_st request = faster_without_type_2();
  inject({.function = c.function, .npu = c.npu, .nth = c.nth});
  EXPECT_EQ(card.update(request), injected_failure);
  lift_faults();

  if (c.then != Then::remove) {
    calls();
    ASSERT_EQ(c.then == Then::retry ? card.retry(request) : card.update(request), result_ok);
    EXPECT_EQ(npus_written_again(c, calls(), id), c.left);
    for (const uint32_t npu : {0, 1}) {
      EXPECT_THAT(held_on(c, npu), testing::UnorderedElementsAreArray(held_after_update(c, id))) << npu;
    }
    calls();
    ASSERT_EQ(card.update(request), result_ok);
    const std::vector<asic::JournalEntry> made = calls();
    if (unchanged_update_call(c).empty()) {
      EXPECT_THAT(made, IsEmpty());
    } else {
      const Values type_0 = c.generation == 2 ? Values{{"policer_id", id * 3}} : Values{{"pp_port", 12}, {"type", 0}};
      EXPECT_THAT(made, AllOf(SizeIs(c.generation == 2 ? 4 : 2), Each(Called(unchanged_update_call(c), type_0))));
    }
  }

  ASSERT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

std::vector<FailedUpdate> failed_updates() {
  struct Call {
    int generation;
    bool combined;
    const char* function;
    uint32_t npu;
    uint64_t nth;
    uint64_t left;
  };
  // Each call of the update failing in turn: on each NPU, the first one and a later one.
  const Call calls[] = {
      {2, false, "dnxsdk_policer_update", 0, 1, 0b11},  // type 0 on NPU 0: nothing else is written
      {2, false, "dnxsdk_policer_update", 0, 3, 0b11},  // type 2 on NPU 0
      {2, false, "dnxsdk_policer_update", 1, 1, 0b10},
      {2, false, "dnxsdk_policer_update", 1, 4, 0b10},  // the last core of the last type
      {2, true, "dnxsdk_policer_delete", 0, 1, 0b11},
      {2, true, "dnxsdk_policer_delete", 1, 2, 0b10},  // NPU 1 keeps the old policer on core 0 only
      {2, true, "dnxsdk_policer_create", 0, 2, 0b11},
      {2, true, "dnxsdk_policer_create", 1, 1, 0b10},  // NPU 1 holds the new policer on core 1 only
      {1, false, "dnxsdk_l2_eth_policer_set", 0, 1, 0b11},
      {1, false, "dnxsdk_l2_eth_policer_set", 0, 2, 0b11},  // type 2 keeps its limit on NPU 0
      {1, false, "dnxsdk_l2_eth_policer_set", 1, 1, 0b10},
      {1, false, "dnxsdk_l2_eth_policer_set", 1, 2, 0b10},
      {1, true, "dnxsdk_policer_update", 0, 1, 0b11},
      {1, true, "dnxsdk_policer_update", 1, 1, 0b10},
      {1, true, "dnxsdk_policer_update", 1, 2, 0b10},
  };
  std::vector<FailedUpdate> cases;
  for (const Call& call : calls) {
    for (const Then then : {Then::retry, Then::same_update, Then::remove}) {
      cases.push_back({call.generation, call.combined, call.function, call.npu, call.nth, call.left, then});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(StormControl, FailedUpdates, testing::ValuesIn(failed_updates()));

}  // namespace

namespace {

// An NPU that a bundle left and whose policers could not all be removed stays programmed: its retry removes what is
// left, taking a policer already gone from a core for removed, but not when another core still holds one.
class BundleLeaves : public testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(BundleLeaves, AreFinishedByTheRetryOnlyWhenNothingIsLeft) {
  const auto [generation, combined] = GetParam();
  Card card{{.generation = generation}};
  set_combined(card, combined);
  card.create(bundle(0x3));
  ASSERT_EQ(card.create(on_bundle()), result_ok);
  card.update(bundle(0x1));

  // The policer of the second core is the one that stays.
  const services::Fault second_core{.function = "dnxsdk_policer_delete", .npu = 1, .nth = 2};
  inject(second_core);
  EXPECT_EQ(card.update(on_bundle()), injected_failure);
  inject(second_core);
  EXPECT_EQ(card.retry(on_bundle()), injected_failure);
  lift_faults();
  EXPECT_THAT(hw::policer.entries(1), ElementsAre(Has({{"core", 1}})));
  EXPECT_EQ(card.stored(on_bundle()).program_npu_mask, 0x3);

  ASSERT_EQ(card.retry(on_bundle()), result_ok);
  EXPECT_THAT(hw::policer.entries(1), IsEmpty());
  EXPECT_EQ(card.stored(on_bundle()).program_npu_mask, 0x1);
  calls();
  ASSERT_EQ(card.update(on_bundle()), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_policer_delete"), IsEmpty());

  card.remove(on_bundle());
  card.remove(bundle(0x1));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(StormControl, BundleLeaves,
                         testing::Values(std::tuple{2, false}, std::tuple{2, true}, std::tuple{1, true}));

// A first-generation port's combined policer that cannot be made on its second NPU is taken back from the first too,
// so that the retry makes it on both.
TEST(FirstGenerationStormControl, ACombinedPolicerThatFailsOnAnNpuIsMadeOnEveryNpuByTheRetry) {
  Card card{{.generation = 1}};
  set_combined(card, true);
  inject({.function = "dnxsdk_policer_create", .npu = 1, .nth = 2});
  EXPECT_EQ(card.create(storm(0x3)), injected_failure);
  lift_faults();
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::policer.entries(npu), IsEmpty()) << npu;

  ASSERT_EQ(card.retry(storm(0x3)), result_ok);
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::policer.entries(npu), ElementsAre(Has({{"policer_id", 5}, {"core", 0}, {"cir", 2000}}),
                                                      Has({{"policer_id", 5}, {"core", 1}, {"cir", 2000}})))
        << npu;
  }
  ASSERT_EQ(card.remove(storm(0x3)), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

}  // namespace

namespace {

// Members of a first-generation bundle that share an NPU share what an update left there: one member's later success
// does not hide another's failure.
TEST(FirstGenerationStormControl, AMemberThatAFailedUpdateLeftIsFinishedByTheRetryBesideAnotherOnItsNpu) {
  Card card{{.generation = 1}};
  set_combined(card, false);
  srv_lagport_st lag = bundle(0x2);
  for (const auto& [slot, ifh] : {std::pair{0, 0x400U}, {1, 0x401U}}) {
    lag.mifh.set(slot, ifh);
    lag.is_active.set(slot, 1);
  }
  card.create(lag);
  for (const auto& [ifh, pp] : {std::pair{0x400U, 21U}, {0x401U, 23U}}) {
    srv_l2port_st member({.intf = ifh});
    member.port_type.set(1);
    member.npu_mask.set(0b10);
    member.pp_port_id.set(pp);
    card.create(member);
  }
  ASSERT_EQ(card.create(on_bundle()), result_ok);

  srv_l2bridgeport_sc_st without_type_2 = on_bundle();
  without_type_2.enable.set(2, 0);
  inject({.function = "dnxsdk_l2_eth_policer_set", .npu = 1, .nth = 1});
  EXPECT_EQ(card.update(without_type_2), injected_failure);
  lift_faults();
  EXPECT_THAT(hw::eth_policer.entries(1), Contains(Has({{"pp_port", 21}, {"type", 2}})));

  ASSERT_EQ(card.retry(without_type_2), result_ok);
  EXPECT_THAT(hw::eth_policer.entries(1),
              ElementsAre(Has({{"pp_port", 21}, {"type", 0}}), Has({{"pp_port", 23}, {"type", 0}})));
}

}  // namespace

namespace {

// A single port that an update moves onto a second NPU gets its policers there as its create makes them, and a failed
// join there is made by the retry; an NPU that it leaves gives them up.
class PortJoins : public testing::TestWithParam<std::tuple<int, bool, uint32_t>> {};

TEST_P(PortJoins, MakeThePolicersOnTheNewNpuAtTheRetryAndTheLeaveTakesThem) {
  const auto [generation, combined, joining] = GetParam();
  const uint32_t staying = 1 - joining;
  const uint64_t alone = uint64_t{1} << staying;
  Card card{{.generation = generation}};
  set_combined(card, combined);
  ASSERT_EQ(card.create(storm(alone)), result_ok);
  const bool ethernet = generation == 1 && !combined;
  const auto held_on = [&](uint32_t npu) { return ethernet ? hw::eth_policer.entries(npu) : hw::policer.entries(npu); };
  const std::vector<Values> on_staying = held_on(staying);
  ASSERT_THAT(on_staying, SizeIs(ethernet ? 2 : combined ? 2 : 6));

  inject({.function = ethernet ? "dnxsdk_l2_eth_policer_set" : "dnxsdk_policer_create", .npu = joining, .nth = 2});
  EXPECT_EQ(card.update(storm(0x3)), injected_failure);
  lift_faults();
  if (!ethernet) {
    EXPECT_THAT(held_on(joining), IsEmpty());
  }

  ASSERT_EQ(card.retry(storm(0x3)), result_ok);
  EXPECT_EQ(held_on(joining), on_staying);
  if (generation == 2) {
    EXPECT_EQ(card.stored(srv_extlif_st({.ifhandle = bport, .npu_id = joining})).l2_sc_policer_valid, 1);
  }
  calls();
  ASSERT_EQ(card.update(storm(0x3)), result_ok);  // from now on the joined NPU is updated as the other is
  std::vector<std::string_view> made_on[2];
  for (const asic::JournalEntry& call : calls()) made_on[call.arguments.number("npu")].push_back(call.function);
  EXPECT_EQ(made_on[joining], made_on[staying]);

  ASSERT_EQ(card.update(storm(alone)), result_ok);
  EXPECT_THAT(held_on(joining), IsEmpty());
  std::set<int64_t> transactions;  // the leave's calls are the update's, beside those that update the other NPU
  for (const asic::JournalEntry& call : calls()) transactions.insert(call.arguments.number("trans"));
  EXPECT_THAT(transactions, SizeIs(1));
  EXPECT_EQ(held_on(staying), on_staying);
  if (generation == 2) {
    const srv_extlif_st& unbound = card.stored(srv_extlif_st({.ifhandle = bport, .npu_id = joining}));
    EXPECT_EQ(unbound.l2_sc_policer_valid, 0);
    EXPECT_EQ(unbound.l2_sc_policer_id, 0);
  }
  ASSERT_EQ(card.remove(storm(alone)), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(StormControl, PortJoins,
                         testing::Combine(testing::Values(1, 2), testing::Bool(), testing::Values(0U, 1U)));

// The first generation's Ethernet policers are set on a new NPU by the update as on the others, NPU by NPU from the
// lowest, a type that loses its limit too.
TEST(FirstGenerationStormControl, AnUpdateThatAddsAnNpuSetsItsPolicersInTheOrderOfTheNpus) {
  Card card{{.generation = 1}};
  set_combined(card, false);
  ASSERT_EQ(card.create(storm(0x1)), result_ok);
  srv_l2bridgeport_sc_st without_type_2 = storm(0x3);
  without_type_2.enable.set(2, 0);
  calls();
  ASSERT_EQ(card.update(without_type_2), result_ok);
  const auto set = [](uint32_t npu, uint32_t type, uint32_t add) {
    return Called("dnxsdk_l2_eth_policer_set", {{"npu", npu}, {"pp_port", 12}, {"type", type}, {"add", add}});
  };
  EXPECT_THAT(calls(), ElementsAre(set(0, 0, 1), set(0, 2, 0), set(1, 0, 1), set(1, 2, 0)));
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::eth_policer.entries(npu), ElementsAre(Has({{"pp_port", 12}, {"type", 0}}))) << npu;
  }
}

// A single port whose create failed and was taken back holds no policers: an update in place of the retry makes them,
// and the updates after it write them as usual; after a retry that made them, an update writes them as usual.
class FailedCreates : public testing::TestWithParam<std::tuple<int, bool, bool>> {};

TEST_P(FailedCreates, AreMadeByTheNextUpdateOrTheRetry) {
  const auto [generation, combined, retried] = GetParam();
  Card card{{.generation = generation}};
  set_combined(card, combined);
  const bool ethernet = generation == 1 && !combined;
  const auto held_on = [&](uint32_t npu) { return ethernet ? hw::eth_policer.entries(npu) : hw::policer.entries(npu); };
  inject({.function = ethernet ? "dnxsdk_l2_eth_policer_set" : "dnxsdk_policer_create", .npu = 1, .nth = 2});
  EXPECT_EQ(card.create(storm(0x3)), injected_failure);
  lift_faults();
  if (retried) {
    ASSERT_EQ(card.retry(storm(0x3)), result_ok);
  }

  srv_l2bridgeport_sc_st faster = storm(0x3);
  faster.rate.set(0, 1500);
  ASSERT_EQ(card.update(faster), result_ok);
  const Values new_rate = ethernet ? Values{{"type", 0}, {"rate", 1500}} : Values{{"cir", combined ? 2500 : 1500}};
  EXPECT_THAT(held_on(0), AllOf(SizeIs(ethernet || combined ? 2 : 6), Contains(Has(new_rate))));
  EXPECT_EQ(held_on(1), held_on(0));
  if (generation == 2) {
    EXPECT_EQ(card.stored(srv_extlif_st({.ifhandle = bport, .npu_id = 1})).l2_sc_policer_valid, 1);
  }
  faster.rate.set(0, 1800);
  ASSERT_EQ(card.update(faster), result_ok);
  const Values newer_rate = ethernet ? Values{{"type", 0}, {"rate", 1800}} : Values{{"cir", combined ? 2800 : 1800}};
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(held_on(npu), Contains(Has(newer_rate))) << npu;
  ASSERT_EQ(card.remove(faster), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(StormControl, FailedCreates,
                         testing::Combine(testing::Values(1, 2), testing::Bool(), testing::Bool()));

// A join that fails part-way may leave policers on the new NPU: the first generation's Ethernet policers are not taken
// back, and a taking back can fail too. The port leaving that NPU takes them, so that the delete leaves none.
struct FailedJoin {
  int generation;
  bool combined;
  std::vector<services::Fault> faults;  // on NPU 1
};

class FailedJoinsLeft : public testing::TestWithParam<FailedJoin> {};

TEST_P(FailedJoinsLeft, KeepNothingOnTheNpuThatThePortLeaves) {
  const FailedJoin c = GetParam();
  Card card{{.generation = c.generation}};
  set_combined(card, c.combined);
  const bool ethernet = c.generation == 1 && !c.combined;
  const auto held_on_1 = [&] { return ethernet ? hw::eth_policer.entries(1) : hw::policer.entries(1); };
  ASSERT_EQ(card.create(storm(0x1)), result_ok);
  for (const services::Fault& fault : c.faults) inject(fault);
  EXPECT_EQ(card.update(storm(0x3)), injected_failure);
  lift_faults();
  ASSERT_THAT(held_on_1(), SizeIs(1));

  ASSERT_EQ(card.update(storm(0x1)), result_ok);
  EXPECT_THAT(held_on_1(), IsEmpty());
  ASSERT_EQ(card.remove(storm(0x1)), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

const services::Fault undo_fails{.function = "dnxsdk_policer_delete", .npu = 1, .nth = 1};

INSTANTIATE_TEST_SUITE_P(
    StormControl, FailedJoinsLeft,
    testing::Values(FailedJoin{1, false, {{.function = "dnxsdk_l2_eth_policer_set", .npu = 1, .nth = 2}}},
                    FailedJoin{1, true, {{.function = "dnxsdk_policer_create", .npu = 1, .nth = 2}, undo_fails}},
                    FailedJoin{2, false, {{.function = "dnxsdk_policer_create", .npu = 1, .nth = 3}, undo_fails}},
                    FailedJoin{2, true, {{.function = "dnxsdk_policer_create", .npu = 1, .nth = 2}, undo_fails}}));

}  // namespace

namespace {

// A second-generation combined policer that an update left half-removed on an NPU is made afresh by the retry only
// when its removal succeeds there: a retry whose removal fails again answers that failure and creates nothing.
TEST(SecondGenerationStormControl, ARetryWhoseRemovalFailsAgainAnswersItAndCreatesNothing) {
  Card card{{.generation = 2}};
  set_combined(card, true);
  ASSERT_EQ(card.create(storm(0x3)), result_ok);
  srv_l2bridgeport_sc_st faster = storm(0x3);
  faster.rate.set(0, 1500);
  // NPU 1 removes its old policer from core 0 and keeps it on core 1.
  const services::Fault second_core{.function = "dnxsdk_policer_delete", .npu = 1, .nth = 2};
  inject(second_core);
  EXPECT_EQ(card.update(faster), injected_failure);
  inject(second_core);
  calls();
  EXPECT_EQ(card.retry(faster), injected_failure);
  EXPECT_THAT(calls_to("dnxsdk_policer_create"), IsEmpty());
  EXPECT_THAT(storm_policers(1), ElementsAre(Has({{"core", 1}, {"cir", 2000}})));
  lift_faults();

  ASSERT_EQ(card.retry(faster), result_ok);
  EXPECT_THAT(storm_policers(1), ElementsAre(Has({{"core", 0}, {"cir", 2500}}), Has({{"core", 1}, {"cir", 2500}})));
  ASSERT_EQ(card.remove(faster), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

}  // namespace

namespace {

// A bundle's policers are updated on the NPU it stays on; once the bundle is gone an update answers the failed lookup
// and leaves them for the delete.
TEST(SecondGenerationStormControl, ABundlesStayingNpuIsUpdatedAndAnUpdateWithoutTheBundleChangesNothing) {
  Card card{{.generation = 2}};
  set_combined(card, false);
  card.create(bundle(0x1));
  ASSERT_EQ(card.create(on_bundle()), result_ok);
  const uint32_t id = card.stored(on_bundle()).policer_id;
  srv_l2bridgeport_sc_st faster = on_bundle();
  faster.rate.set(0, 1500);
  ASSERT_EQ(card.update(faster), result_ok);
  EXPECT_THAT(storm_policers(0), Contains(Has({{"policer_id", id * 3}, {"core", 1}, {"cir", 1500}})));

  card.remove(bundle(0x1));
  faster.rate.set(0, 1800);
  EXPECT_EQ(card.update(faster), 0x2F908002);
  EXPECT_THAT(storm_policers(0), AllOf(SizeIs(6), Contains(Has({{"policer_id", id * 3}, {"cir", 1500}}))));
  EXPECT_EQ(card.stored(on_bundle()).program_npu_mask, 0x1);
  card.remove(on_bundle());
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A type limited on neither side of an update is not written; the others are, on every core.
TEST(SecondGenerationStormControl, AnUpdateLeavesATypeLimitedOnNeitherSideAlone) {
  Card card{{.generation = 2}};
  set_combined(card, false);
  srv_l2bridgeport_sc_st request = storm(0x1);
  request.enable.set(0, 0);
  ASSERT_EQ(card.create(request), result_ok);
  const uint32_t id = card.stored(request).policer_id;
  request.rate.set(2, 1200);
  calls();
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_policer_update"),
              ElementsAre(Called("dnxsdk_policer_update", {{"policer_id", id * 3 + 2}, {"core", 0}, {"cir", 1200}}),
                          Called("dnxsdk_policer_update", {{"policer_id", id * 3 + 2}, {"core", 1}, {"cir", 1200}})));
  ASSERT_EQ(card.remove(request), result_ok);
}

}  // namespace
