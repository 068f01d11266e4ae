#include "asic/policer.h"
#include "asic/trunk.h"
#include "l2/l2bridgeport_sc.h"
#include "support/card_test.h"
#include "tables/extlif.h"
#include "tables/global.h"
#include "tables/l2bridgeport_sc.h"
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
  lift_faults();
  card.remove(storm(0x3));

  asic::IdPool::named("stormcontrol_ids")->set_capacity(0);
  EXPECT_EQ(card.create(storm(0x3)), 0x4F9C021C);
  EXPECT_THAT(messages(), Contains(testing::HasSubstr("8192")));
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
  card.remove(on_bundle());
  card.remove(bundle(0x2));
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
  ASSERT_EQ(card.remove(kilobits), result_ok);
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
