#include "tables/srv6_global.h"

#include "asic/fec.h"
#include "asic/srv6.h"
#include "support/card_test.h"

namespace {

srv_srv6_global_st settings(uint32_t instance = 1) {
  srv_srv6_global_st global({.instance = instance});
  global.sip.set(ipv6_bytes("2001:db8::1"));
  global.locator.set(ipv6_bytes("fc00:0:1::"));
  global.usid_block.set(ipv6_bytes("fc00::"));
  return global;
}

TEST(Srv6Global, PrefixLengthsBeyond253AndUnsetOnesProgram254) {
  const Card card;
  for (const auto& [given, programmed] : {std::pair{-1, 254}, {253, 253}, {254, 254}, {255, 254}, {48, 48}}) {
    srv_srv6_global_st global = settings();
    if (given >= 0) global.prefix_len.set(given);
    ASSERT_EQ(card.create(global), result_ok);
    EXPECT_THAT(hw::srv6_settings.entries(1), ElementsAre(Has({{"sip", "2001:db8::1"},
                                                               {"locator", "fc00:0:1::"},
                                                               {"locator_prefix_len", programmed},
                                                               {"usid_block", "fc00::"},
                                                               {"usid_block_prefix_len", programmed}})));
    ASSERT_EQ(card.remove(global), result_ok);
  }
}

TEST(Srv6Global, TheFirstGenerationReservesRecycleIdsForTheCardAndMakesThePathOnEachNpu) {
  const Card card({.generation = 1});
  const srv_srv6_global_st global = settings();
  ASSERT_EQ(card.create(global), result_ok);
  const srv_srv6_global_st& stored = card.stored(global);
  ASSERT_TRUE(stored.recycle_fec_id.is_set());

  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::srv6_recycle_ids.entries(npu), ElementsAre(Has({{"encap_id", stored.recycle_encap_id.get()},
                                                                    {"fec_id", stored.recycle_fec_id.get()},
                                                                    {"rif", stored.recycle_rif.get()}})));
    EXPECT_THAT(hw::srv6_recycle.entries(npu), ElementsAre(Has({{"encap_id", stored.recycle_encap_id.get()}})));
  }

  // The paths are there already: an update sets the addresses again, and so does the settings' second instance.
  calls();
  EXPECT_EQ(card.update(global), result_ok);
  ASSERT_EQ(card.create(settings(2)), result_ok);
  const auto made = calls();
  EXPECT_THAT(made, Contains(Called("dnxsdk_srv6_encap_sip_set")));
  EXPECT_THAT(made, Not(Contains(Called("dnxsdk_srv6_recycle_create"))));
  ASSERT_EQ(card.remove(settings(2)), result_ok);

  ASSERT_EQ(card.remove(global), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(Srv6Global, AnNpuThatLeavesTheMaskDeletesItsRecyclePath) {
  const Card card({.generation = 1});
  srv_srv6_global_st global = settings();
  ASSERT_EQ(card.create(global), result_ok);
  global.obj_npu_mask = 0b10;
  ASSERT_EQ(card.update(global), result_ok);
  EXPECT_THAT(hw::srv6_recycle.entries(0), IsEmpty());
  EXPECT_THAT(hw::srv6_recycle.entries(1), SizeIs(1));
  ASSERT_EQ(card.remove(global), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(Srv6Global, WithoutASourceNothingIsReservedOrMade) {
  const Card card({.generation = 1});
  srv_srv6_global_st global = settings();
  global.sip.clear();
  ASSERT_EQ(card.create(global), result_ok);
  const auto made = calls();
  for (const char* function :
       {"dnxsdk_srv6_recycle_reserve_ids", "dnxsdk_srv6_recycle_create", "dnxsdk_srv6_encap_sip_set"})
    EXPECT_THAT(made, Not(Contains(Called(function)))) << function;
  EXPECT_THAT(made, Contains(Called("dnxsdk_srv6_encap_locator_set")));
  EXPECT_THAT(hw::srv6_recycle.entries(0), IsEmpty());
}

// Each setting that is given is programmed, and the first that fails ends the write with its code.
TEST(Srv6Global, EachGivenSettingIsProgrammedAndTheFirstFailureEndsTheWrite) {
  const Card card;
  srv_srv6_global_st global = settings();
  calls();
  ASSERT_EQ(card.create(global), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_srv6_evpn_nh_proto_set"), IsEmpty());
  ASSERT_EQ(card.remove(global), result_ok);
  global.evpn_nh_proto.set(0x3B);
  ASSERT_EQ(card.create(global), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_srv6_evpn_nh_proto_set"), SizeIs(2));  // on each NPU
  ASSERT_EQ(card.remove(global), result_ok);

  const std::vector<std::string> in_order{"dnxsdk_srv6_encap_sip_set", "dnxsdk_srv6_encap_locator_set",
                                          "dnxsdk_srv6_encap_usid_block_set", "dnxsdk_srv6_evpn_nh_proto_set"};
  for (size_t failing = 0; failing < in_order.size(); ++failing) {
    inject({.function = in_order[failing], .npu = 0});
    calls();
    EXPECT_THAT(card.create(global).per_npu(), ElementsAre(injected_failure, result_ok)) << in_order[failing];
    const auto made = calls();
    for (size_t later = failing + 1; later < in_order.size(); ++later) {
      EXPECT_THAT(made, Not(Contains(Called(in_order[later], {{"npu", 0}})))) << in_order[failing];
    }
    lift_faults();
    ASSERT_EQ(card.remove(global), result_ok);
  }
}

// The recycle path is made again after its delete, and after a create that could not make it, by the next write.
TEST(Srv6Global, TheFirstGenerationMakesTheRecyclePathAgainWhereItIsNotThere) {
  const Card card({.generation = 1});
  ASSERT_EQ(card.create(settings()), result_ok);
  ASSERT_EQ(card.remove(settings()), result_ok);
  inject({.function = "dnxsdk_srv6_recycle_create", .npu = 1});
  ASSERT_EQ(card.create(settings()), result_ok);
  EXPECT_THAT(hw::srv6_recycle.entries(0), SizeIs(1));
  EXPECT_THAT(hw::srv6_recycle.entries(1), IsEmpty());
  lift_faults();
  ASSERT_EQ(card.update(settings()), result_ok);
  EXPECT_THAT(hw::srv6_recycle.entries(1), SizeIs(1));
  ASSERT_EQ(card.remove(settings()), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(Srv6Global, ACardWithNoNpuToReachReservesNothing) {
  const Card card({.generation = 1, .settings = {{"active_npu_mask", 0}}});
  ASSERT_EQ(card.create(settings()), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_srv6_recycle_reserve_ids"), IsEmpty());
  EXPECT_EQ(card.stored(settings()).recycle_encap_id, 0);
  ASSERT_EQ(card.remove(settings()), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(Srv6Global, AReservationThatFailsOnALaterNpuGivesBackTheIdsOfTheEarlierOnes) {
  const Card card({.generation = 1});
  inject({.function = "dnxsdk_srv6_recycle_reserve_ids", .npu = 1});
  EXPECT_EQ(card.create(settings()), injected_failure);
  EXPECT_THAT(calls_to("dnxsdk_srv6_recycle_release_ids"),
              ElementsAre(Called("dnxsdk_srv6_recycle_release_ids", {{"npu", 0}})));
  lift_faults();
  card.remove(settings());
  EXPECT_EQ(hw::fec_ids.bad_frees(), 0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(Srv6Global, TheCompensationProfileIsConfiguredOnceForEachNpu) {
  const Card card;
  // Also after the EVPN next-header protocol.
  srv_srv6_global_st with_protocol = settings();
  with_protocol.evpn_nh_proto.set(0x3B);
  ASSERT_EQ(card.create(with_protocol), result_ok);
  ASSERT_EQ(card.remove(settings()), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_j2_srv6_tm_compensation_profile_configure"), SizeIs(2));
  ASSERT_EQ(card.create(settings()), result_ok);
  ASSERT_EQ(card.update(settings()), result_ok);
  ASSERT_EQ(card.remove(settings()), result_ok);
  ASSERT_EQ(card.create(settings()), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_j2_srv6_tm_compensation_profile_configure"), IsEmpty());
}

}  // namespace
