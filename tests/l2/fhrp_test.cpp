#include "tables/fhrp.h"

#include "asic/vrrp.h"
#include "support/card_test.h"
#include "tables/l2bridge.h"
#include "tables/l2macstatic.h"
#include "tables/lagport.h"

namespace {

constexpr uint32_t intf = 0x300;
constexpr uint32_t l3_id = 9;
constexpr uint32_t pp_port = 17;

fhrp_vrid_bmap_t slots(std::initializer_list<uint32_t> numbers, uint8_t flags) {
  fhrp_vrid_bmap_t bitmap{};
  for (const uint32_t slot : numbers) {
    bitmap.bitmap[slot / 32] |= 1U << (slot % 32);
    bitmap.flags[slot] = flags;
  }
  return bitmap;
}

srv_fhrp_st vrid_change(const fhrp_vrid_bmap_t& ipv4) {
  srv_fhrp_st change({.intf = intf});
  change.updt_type.set(1);
  change.new_v4_vrid_bmap.set(ipv4);
  return change;
}

std::vector<int64_t> vrids(uint32_t npu, uint32_t on) {
  std::vector<int64_t> found;
  for (const Values& entry : hw::vrid.entries(npu)) {
    if (entry.number("intf") == on) found.push_back(entry.number("vrid"));
  }
  return found;
}

class Fhrp : public OnBothGenerations {
 protected:
  Fhrp() {
    srv_fhrp_st object({.intf = intf});
    object.npu_mask.set(0b11);
    object.l3a_intf_id.set(l3_id);
    object.pp_port_id.set(pp_port);
    card.create(object);
  }

  // The first generation programs the L3 interface, the second the port.
  uint32_t programmed() const { return generation() == 1 ? l3_id : pp_port; }

  struct VridBundle {
    srv_fhrp_st bundle;
    srv_fhrp_st change;  // the VRID change that gave it its VRIDs
    uint32_t sdk_intf;   // the interface its VRID entries name
  };

  // The FHRP interface of a bundle that is on both NPUs, itself on the NPUs of `mask`, given its VRIDs by a change.
  VridBundle make_vrid_bundle(uint32_t ifh, uint32_t mask, const fhrp_vrid_bmap_t& ipv4, const fhrp_vrid_bmap_t& ipv6) {
    srv_lagport_st lag({.intf = ifh});
    lag.lag_id.set(ifh);
    lag.is_main.set(1);
    lag.lagport_npu_mask.set(0b11);
    EXPECT_EQ(card.create(lag), result_ok);
    const uint32_t lag_gport = card.stored(lag).gport;
    srv_fhrp_st bundle({.intf = ifh});
    bundle.intf_type.set(1);
    bundle.npu_mask.set(mask);
    bundle.l3a_intf_id.set(ifh);
    bundle.lag_id.set(ifh);
    bundle.lag_gport.set(lag_gport);
    EXPECT_EQ(card.create(bundle), result_ok);
    srv_fhrp_st change({.intf = ifh});
    change.updt_type.set(1);
    change.new_v4_vrid_bmap.set(ipv4);
    change.new_v6_vrid_bmap.set(ipv6);
    EXPECT_EQ(card.update(change), result_ok);
    return {bundle, change, generation() == 1 ? ifh : lag_gport};
  }

  Card card{{.generation = generation()}};
};
ON_BOTH_GENERATIONS(Fhrp);

TEST_P(Fhrp, AFailedVridStopsItsListButNotTheOtherNpusNorTheBookkeeping) {
  srv_fhrp_st change = vrid_change(slots({0, 1, 255}, 0x21));
  change.mifh_npu_id.set(1);
  inject({.function = "dnxsdk_vrid_update", .npu = 0, .nth = 3});
  EXPECT_EQ(card.update(change), injected_failure);
  EXPECT_THAT(vrids(0, programmed()), ElementsAre(0, 1));
  EXPECT_THAT(vrids(1, programmed()), ElementsAre(0, 1, 255));

  const srv_fhrp_st& stored = card.stored(srv_fhrp_st({.intf = intf}));
  EXPECT_FALSE(stored.updt_type.is_set());
  EXPECT_FALSE(stored.mifh_npu_id.is_set());
  EXPECT_EQ(stored.current_v4_vrid_bmap->bitmap[7], 0x80000000);
  EXPECT_FALSE(stored.new_v4_vrid_bmap.is_set());
  EXPECT_EQ(stored.new_v4_vrid_bmap->bitmap[0], 0) << "the new bitmap keeps only its flags";
  EXPECT_EQ(stored.new_v4_vrid_bmap->flags[255], 0x21);
}

TEST_P(Fhrp, TheSameBitmapAgainProgramsNothingAndADeleteTakesAll) {
  ASSERT_EQ(card.update(vrid_change(slots({4, 40}, 0x21))), result_ok);
  calls();
  ASSERT_EQ(card.update(vrid_change(slots({4, 40}, 0x21))), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_vrid_update"), IsEmpty());

  ASSERT_EQ(card.update(vrid_change(slots({40}, 0x21))), result_ok);
  EXPECT_THAT(vrids(1, programmed()), ElementsAre(40));
  ASSERT_EQ(card.remove(srv_fhrp_st({.intf = intf})), result_ok);
  EXPECT_THAT(hw::vrid.entries(0), IsEmpty());
  EXPECT_THAT(hw::vrid.entries(1), IsEmpty());
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(Fhrp, AnInterfaceOnOneNpuWritesNothingOnTheOther) {
  srv_fhrp_st object({.intf = 0x330});
  object.npu_mask.set(0b10);
  object.l3a_intf_id.set(0x330);
  object.pp_port_id.set(0x330);
  ASSERT_EQ(card.create(object), result_ok);
  calls();
  for (const uint32_t slot : {3, 4}) {
    srv_fhrp_st change({.intf = 0x330});
    change.updt_type.set(1);
    change.new_v4_vrid_bmap.set(slots({slot}, 0x21));
    ASSERT_EQ(card.update(change), result_ok);
  }
  ASSERT_EQ(card.remove(object), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_vrid_update"),
              ElementsAre(Called("dnxsdk_vrid_update", {{"npu", 1}, {"vrid", 3}, {"add", 1}}),
                          Called("dnxsdk_vrid_update", {{"npu", 1}, {"vrid", 3}, {"add", 0}}),
                          Called("dnxsdk_vrid_update", {{"npu", 1}, {"vrid", 4}, {"add", 1}}),
                          Called("dnxsdk_vrid_update", {{"npu", 1}, {"vrid", 4}, {"add", 0}})));
}

TEST_P(Fhrp, AVridThatCannotBeRemovedDoesNotKeepTheNewOnesOff) {
  ASSERT_EQ(card.update(vrid_change(slots({4}, 0x21))), result_ok);
  inject({.function = "dnxsdk_vrid_update", .npu = 0});
  EXPECT_EQ(card.update(vrid_change(slots({5}, 0x21))), result_ok) << "a failed removal is only traced";
  EXPECT_THAT(vrids(0, programmed()), ElementsAre(4, 5));
  EXPECT_THAT(vrids(1, programmed()), ElementsAre(5));
}

// A failed change is kept with its VRIDs as the current ones, so what it could not write on an NPU is written there
// by the next write: its retry, or a later update asking for the same VRIDs, which writes nothing anywhere else.
TEST_P(Fhrp, WhatAFailedVridChangeCouldNotWriteOnAnNpuIsWrittenByItsRetryOrTheNextUpdate) {
  struct Row {
    uint32_t npu;
    uint64_t nth;  // of the NPU's calls: remove 4, add 0, 1 and 255, add IPv6 7
    bool retried;
    tuk_gulvatno answer;
    int result = BCM_E_INTERNAL;
  };
  uint32_t row_intf = 0x310;
  // A first add that finds its VRID there is a failure like any other.
  for (const Row& row :
       {Row{0, 1, false, result_ok}, Row{0, 3, true, injected_failure}, Row{1, 4, false, injected_failure},
        Row{1, 5, true, injected_failure}, Row{0, 2, true, code_of(BCM_E_EXISTS), BCM_E_EXISTS}}) {
    SCOPED_TRACE(testing::Message() << "NPU " << row.npu << ", call " << row.nth << (row.retried ? ", retry" : ""));
    // Each row has an interface of its own, on an L3 id and port of its own.
    srv_fhrp_st object({.intf = ++row_intf});
    object.npu_mask.set(0b11);
    object.l3a_intf_id.set(row_intf);
    object.pp_port_id.set(row_intf);
    ASSERT_EQ(card.create(object), result_ok);
    srv_fhrp_st change({.intf = row_intf});
    change.updt_type.set(1);
    change.new_v4_vrid_bmap.set(slots({4}, 0x21));
    ASSERT_EQ(card.update(change), result_ok);

    change.new_v4_vrid_bmap.set(slots({0, 1, 255}, 0x21));
    change.new_v6_vrid_bmap.set(slots({7}, 0x20));
    inject({.function = "dnxsdk_vrid_update", .npu = row.npu, .nth = row.nth, .result = row.result});
    EXPECT_EQ(card.update(change), row.answer);
    EXPECT_THAT(vrids(1 - row.npu, row_intf), ElementsAre(0, 1, 7, 255));
    EXPECT_THAT(vrids(row.npu, row_intf), Not(ElementsAre(0, 1, 7, 255)));
    lift_faults();
    calls();
    EXPECT_EQ(row.retried ? card.retry(change) : card.update(change), result_ok);
    EXPECT_THAT(calls_to("dnxsdk_vrid_update"), Each(Called("dnxsdk_vrid_update", {{"npu", row.npu}})));
    EXPECT_THAT(vrids(row.npu, row_intf), ElementsAre(0, 1, 7, 255));

    ASSERT_EQ(card.remove(change), result_ok);
    EXPECT_THAT(vrids(0, row_intf), IsEmpty());
    EXPECT_THAT(vrids(1, row_intf), IsEmpty());
  }
  ASSERT_EQ(card.remove(srv_fhrp_st({.intf = intf})), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The IPv6 VRIDs of an NPU follow only when its IPv4 ones are in; other NPUs and the bookkeeping take both.
TEST_P(Fhrp, AnNpuWhoseIpv4VridsFailTakesNoIpv6Ones) {
  srv_fhrp_st change = vrid_change(slots({6}, 0x21));
  change.new_v6_vrid_bmap.set(slots({7}, 0x20));
  inject({.function = "dnxsdk_vrid_update", .npu = 0});
  EXPECT_EQ(card.update(change), injected_failure);
  EXPECT_THAT(hw::vrid.entries(0), IsEmpty());
  EXPECT_THAT(hw::vrid.entries(1), ElementsAre(Has({{"intf", programmed()}, {"vrid", 6}, {"family", 1}}),
                                               Has({{"intf", programmed()}, {"vrid", 7}, {"family", 2}})));
  EXPECT_EQ(card.stored(srv_fhrp_st({.intf = intf})).current_v6_vrid_bmap->bitmap[0], 1U << 7);

  ASSERT_EQ(card.remove(srv_fhrp_st({.intf = intf})), result_ok);
  EXPECT_THAT(hw::vrid.entries(1), IsEmpty());
}

// A failed IPv4 removal keeps the NPU's IPv6 VRIDs off too, though not its new IPv4 ones and not the answer; the next
// write takes the old VRID off there and adds the IPv6 one.
TEST_P(Fhrp, AnNpuWhoseIpv4VridCannotBeRemovedTakesNoIpv6OnesUntilTheNextWrite) {
  ASSERT_EQ(card.update(vrid_change(slots({4}, 0x21))), result_ok);
  srv_fhrp_st change = vrid_change(slots({5}, 0x21));
  change.new_v6_vrid_bmap.set(slots({7}, 0x20));
  inject({.function = "dnxsdk_vrid_update", .npu = 0});
  EXPECT_EQ(card.update(change), result_ok);
  EXPECT_THAT(hw::vrid.entries(0), ElementsAre(Has({{"vrid", 4}, {"family", 1}}), Has({{"vrid", 5}, {"family", 1}})));
  EXPECT_THAT(hw::vrid.entries(1), ElementsAre(Has({{"vrid", 5}, {"family", 1}}), Has({{"vrid", 7}, {"family", 2}})));
  lift_faults();

  ASSERT_EQ(card.update(srv_fhrp_st({.intf = intf})), result_ok);
  EXPECT_THAT(hw::vrid.entries(0), ElementsAre(Has({{"vrid", 5}, {"family", 1}}), Has({{"vrid", 7}, {"family", 2}})));
  ASSERT_EQ(card.remove(srv_fhrp_st({.intf = intf})), result_ok);
  EXPECT_THAT(hw::vrid.entries(0), IsEmpty());
  EXPECT_THAT(hw::vrid.entries(1), IsEmpty());
}

TEST_P(Fhrp, AnNpuThatABundleGainsGetsItsVridsAndOneThatItLosesGivesThemUp) {
  constexpr uint32_t lag_gport = 0x0C000007;
  srv_fhrp_st bundle({.intf = 0x301});
  bundle.intf_type.set(1);
  bundle.npu_mask.set(0b01);
  bundle.l3a_intf_id.set(l3_id);
  bundle.lag_gport.set(lag_gport);
  bundle.current_v4_vrid_bmap.set(slots({3}, 0x21));
  bundle.current_v6_vrid_bmap.set(slots({8}, 0x20));
  ASSERT_EQ(card.create(bundle), result_ok);
  const uint32_t sdk_intf = generation() == 1 ? l3_id : lag_gport;

  srv_fhrp_st grown({.intf = 0x301});
  grown.updt_type.set(2);
  grown.npu_mask.set(0b11);
  traces();
  ASSERT_EQ(card.update(grown), result_ok);
  EXPECT_THAT(vrids(1, sdk_intf), ElementsAre(3, 8));
  EXPECT_THAT(vrids(0, sdk_intf), IsEmpty()) << "NPU 0 stays as it was";
  if (generation() == 2) {
    EXPECT_THAT(traces(), Contains(Traced("VOG_FHRP_EVENT__", {1, lag_gport, 1})));
  }

  // Both families go, each by its own removal on the second generation.
  grown.npu_mask.set(0b01);
  ASSERT_EQ(card.update(grown), result_ok);
  EXPECT_THAT(hw::vrid.entries(1), IsEmpty());
  EXPECT_EQ(card.stored(grown).old_npu_mask, 0b01);
}

TEST_P(Fhrp, AnNpuThatABundleWithOnlyIpv6VridsGainsGetsThem) {
  constexpr uint32_t lag_gport = 0x0C000007;
  srv_fhrp_st bundle({.intf = 0x301});
  bundle.intf_type.set(1);
  bundle.npu_mask.set(0b01);
  bundle.l3a_intf_id.set(l3_id);
  bundle.lag_gport.set(lag_gport);
  bundle.current_v6_vrid_bmap.set(slots({8}, 0x20));
  ASSERT_EQ(card.create(bundle), result_ok);

  srv_fhrp_st grown({.intf = 0x301});
  grown.updt_type.set(2);
  grown.npu_mask.set(0b11);
  ASSERT_EQ(card.update(grown), result_ok);
  EXPECT_THAT(hw::vrid.entries(1),
              ElementsAre(Has({{"intf", generation() == 1 ? l3_id : lag_gport}, {"vrid", 8}, {"family", 2}})));
}

TEST_P(Fhrp, ABundlesFailedVridOnAnNpuThatItGainsIsTheAnswerButOnOneThatItLosesOnlyTraced) {
  srv_fhrp_st bundle({.intf = 0x301});
  bundle.intf_type.set(1);
  bundle.npu_mask.set(0b11);
  bundle.l3a_intf_id.set(l3_id);
  bundle.lag_gport.set(0x0C000007);
  bundle.current_v4_vrid_bmap.set(slots({3}, 0x21));
  ASSERT_EQ(card.create(bundle), result_ok);

  srv_fhrp_st shrunk({.intf = 0x301});
  shrunk.updt_type.set(2);
  shrunk.npu_mask.set(0b01);
  inject({.function = generation() == 1 ? "dnxsdk_vrid_update" : "bcm_l3_vrrp_config_delete_all", .npu = 1});
  EXPECT_EQ(card.update(shrunk), result_ok) << "a failed removal is not the update's answer";
  EXPECT_EQ(card.stored(shrunk).old_npu_mask, 0b01);
  lift_faults();
  ASSERT_EQ(card.update(srv_fhrp_st({.intf = 0x301})), result_ok) << "a later write removes what the NPU kept";
  ASSERT_THAT(hw::vrid.entries(1), IsEmpty());

  srv_fhrp_st grown = shrunk;
  grown.npu_mask.set(0b11);
  inject({.function = "dnxsdk_vrid_update", .npu = 1});
  EXPECT_EQ(card.update(grown), injected_failure);
  EXPECT_EQ(card.stored(grown).old_npu_mask, 0b11);
}

// An NPU that a bundle gains and whose VRIDs cannot all be added there gets the rest from the update's retry, or
// from a later update of the same mask; the second generation adds no IPv6 VRID after a failed IPv4 one.
TEST_P(Fhrp, ABundlesFailedJoinIsFinishedByItsRetryOrTheNextUpdate) {
  uint32_t bundle_ifh = 0x310;
  for (const bool retried : {true, false}) {
    SCOPED_TRACE(retried ? "retry" : "next update");
    auto [bundle, change, sdk_intf] = make_vrid_bundle(++bundle_ifh, 0b01, slots({3}, 0x21), slots({8}, 0x20));
    ASSERT_FALSE(HasFailure());
    ASSERT_THAT(vrids(0, sdk_intf), ElementsAre(3, 8));

    srv_fhrp_st grown({.intf = bundle_ifh});
    grown.updt_type.set(2);
    grown.npu_mask.set(0b11);
    inject({.function = "dnxsdk_vrid_update", .npu = 1});
    EXPECT_EQ(card.update(grown), injected_failure);
    if (generation() == 1) {
      EXPECT_THAT(vrids(1, sdk_intf), ElementsAre(8));
    } else {
      EXPECT_THAT(vrids(1, sdk_intf), IsEmpty());
    }
    lift_faults();
    calls();
    EXPECT_EQ(retried ? card.retry(grown) : card.update(grown), result_ok);
    EXPECT_THAT(calls_to("dnxsdk_vrid_update"), Each(Called("dnxsdk_vrid_update", {{"npu", 1}, {"add", 1}})));
    EXPECT_THAT(vrids(1, sdk_intf), ElementsAre(3, 8));
    EXPECT_THAT(vrids(0, sdk_intf), ElementsAre(3, 8));

    ASSERT_EQ(card.update(srv_fhrp_st({.intf = bundle_ifh})), result_ok);
    EXPECT_THAT(calls_to("dnxsdk_vrid_update"), IsEmpty()) << "nothing is left to write";
    ASSERT_EQ(card.remove(bundle), result_ok);
    EXPECT_THAT(vrids(0, sdk_intf), IsEmpty());
    EXPECT_THAT(vrids(1, sdk_intf), IsEmpty());
  }
}

// What an NPU could not remove as a bundle left it is removed there by the next write, and nothing else: any later
// update, a change of the VRIDs, which it does not take, the delete, or the update by which the bundle comes back,
// which adds only what the NPU lacks.
TEST_P(Fhrp, WhatAnNpuCouldNotRemoveAsABundleLeftItIsRemovedByTheNextWrite) {
  enum class Next { update, change, remove, rejoin };
  struct Row {
    Next next;
    uint64_t nth;  // of the removals: IPv4 3, 4 and IPv6 8 one by one, or IPv4 and IPv6 on the second generation
  };
  uint32_t bundle_ifh = 0x320;
  for (const Row& row :
       {Row{Next::update, 1}, Row{Next::change, 1}, Row{Next::remove, 1}, Row{Next::rejoin, 1}, Row{Next::update, 2}}) {
    const Next next = row.next;
    SCOPED_TRACE(testing::Message() << static_cast<int>(next) << ", removal " << row.nth);
    auto [bundle, change, sdk_intf] = make_vrid_bundle(++bundle_ifh, 0b11, slots({3, 4}, 0x21), slots({8}, 0x20));
    ASSERT_FALSE(HasFailure());

    srv_fhrp_st shrunk({.intf = bundle_ifh});
    shrunk.updt_type.set(2);
    shrunk.npu_mask.set(0b01);
    const bool one_by_one = generation() == 1;
    inject({.function = one_by_one ? "dnxsdk_vrid_update" : "bcm_l3_vrrp_config_delete_all", .npu = 1, .nth = row.nth});
    EXPECT_EQ(card.update(shrunk), result_ok);
    std::vector<int64_t> kept = one_by_one ? std::vector<int64_t>{3} : std::vector<int64_t>{3, 4, 8};
    if (row.nth == 2) kept = one_by_one ? std::vector<int64_t>{4} : std::vector<int64_t>{8};
    EXPECT_EQ(vrids(1, sdk_intf), kept);
    lift_faults();

    if (next == Next::update) {
      calls();
      EXPECT_EQ(card.update(srv_fhrp_st({.intf = bundle_ifh})), result_ok);
      EXPECT_THAT(vrids(1, sdk_intf), IsEmpty());
      EXPECT_THAT(calls_to("dnxsdk_vrid_update"), SizeIs(kept.size())) << "each VRID kept is removed, and no other";
    }
    if (next == Next::change) {
      srv_fhrp_st other = change;
      other.new_v4_vrid_bmap.set(slots({3, 4, 5}, 0x21));
      EXPECT_EQ(card.update(other), result_ok);
      EXPECT_THAT(vrids(1, sdk_intf), IsEmpty());
      EXPECT_THAT(vrids(0, sdk_intf), ElementsAre(3, 4, 5, 8));
      ASSERT_EQ(card.update(change), result_ok);
    }
    if (next == Next::rejoin) {
      srv_fhrp_st grown = shrunk;
      grown.npu_mask.set(0b11);
      EXPECT_EQ(card.update(grown), result_ok);
      EXPECT_THAT(vrids(1, sdk_intf), ElementsAre(3, 4, 8));
    }
    EXPECT_THAT(vrids(0, sdk_intf), ElementsAre(3, 4, 8));
    ASSERT_EQ(card.remove(bundle), result_ok);
    EXPECT_THAT(vrids(0, sdk_intf), IsEmpty());
    EXPECT_THAT(vrids(1, sdk_intf), IsEmpty());
  }
}

// An NPU that a change of the VRIDs brings into the interface's mask gets every VRID that the change asks for, whether
// it never had the interface, lost it to an NPU change, or lost it to a change of the VRIDs whose VRIDs a later write
// took off there.
TEST_P(Fhrp, AnNpuThatAChangeOfTheVridsBringsBackGetsEveryVridItAsksFor) {
  enum class Before { never, npu_change, vrid_change };
  uint32_t row_intf = 0x340;
  for (const Before before : {Before::never, Before::npu_change, Before::vrid_change}) {
    SCOPED_TRACE(static_cast<int>(before));
    srv_fhrp_st object({.intf = ++row_intf});
    object.intf_type.set(1);
    object.npu_mask.set(before == Before::never ? 0b01 : 0b11);
    object.l3a_intf_id.set(row_intf);
    object.pp_port_id.set(row_intf);
    object.lag_gport.set(row_intf);
    ASSERT_EQ(card.create(object), result_ok);
    srv_fhrp_st change({.intf = row_intf});
    change.updt_type.set(1);
    change.new_v4_vrid_bmap.set(slots({3}, 0x21));
    ASSERT_EQ(card.update(change), result_ok);
    if (before == Before::npu_change) {
      srv_fhrp_st shrunk({.intf = row_intf});
      shrunk.updt_type.set(2);
      shrunk.npu_mask.set(0b01);
      ASSERT_EQ(card.update(shrunk), result_ok);
    }
    if (before == Before::vrid_change) {
      srv_fhrp_st shrunk = change;
      shrunk.npu_mask.set(0b01);
      shrunk.new_v4_vrid_bmap.set(slots({3, 4}, 0x21));
      ASSERT_EQ(card.update(shrunk), result_ok);
      ASSERT_EQ(card.update(srv_fhrp_st({.intf = row_intf})), result_ok);
    }
    ASSERT_THAT(vrids(1, row_intf), IsEmpty());

    srv_fhrp_st grown = change;
    grown.npu_mask.set(0b11);
    grown.new_v4_vrid_bmap.set(slots({3, 5}, 0x21));
    EXPECT_EQ(card.update(grown), result_ok);
    EXPECT_THAT(vrids(0, row_intf), ElementsAre(3, 5));
    EXPECT_THAT(vrids(1, row_intf), ElementsAre(3, 5));
    ASSERT_EQ(card.remove(object), result_ok);
    EXPECT_THAT(vrids(0, row_intf), IsEmpty());
    EXPECT_THAT(vrids(1, row_intf), IsEmpty());
  }
}

TEST(FhrpParent, ASubInterfaceWithVridBitmapsTakesItsParentsVridsOnTheFirstGeneration) {
  const Card card({.generation = 1});
  srv_fhrp_st parent({.intf = 0x400});
  parent.npu_mask.set(0b11);
  parent.current_v4_vrid_bmap.set(slots({2}, 0x21));
  ASSERT_EQ(card.create(parent), result_ok);

  srv_fhrp_st child({.intf = 0x401});
  child.npu_mask.set(0b10);
  child.parent_intf.set(0x400);
  child.l3a_intf_id.set(12);
  child.current_v4_vrid_bmap.set(slots({}, 0));
  ASSERT_EQ(card.create(child), result_ok);
  EXPECT_THAT(vrids(1, 12), ElementsAre(2));
  EXPECT_THAT(vrids(0, 12), IsEmpty());
  EXPECT_EQ(card.stored(child).current_v4_vrid_bmap->bitmap[0], 0b100);

  // A parent's VRID that cannot be written is the create's answer.
  srv_fhrp_st failing({.intf = 0x402});
  failing.npu_mask.set(0b10);
  failing.parent_intf.set(0x400);
  failing.l3a_intf_id.set(13);
  failing.current_v4_vrid_bmap.set(slots({}, 0));
  inject({.function = "dnxsdk_vrid_update", .npu = 1});
  EXPECT_EQ(card.create(failing), injected_failure);
}

// A sub-interface takes both families of its parent's VRIDs when it is created with either bitmap, and none without.
TEST(FhrpParent, ASubInterfaceTakesBothFamiliesWhenItHasAVridBitmap) {
  const Card card({.generation = 1});
  srv_fhrp_st parent({.intf = 0x400});
  parent.npu_mask.set(0b01);
  parent.current_v4_vrid_bmap.set(slots({2}, 0x21));
  parent.current_v6_vrid_bmap.set(slots({7}, 0x20));
  ASSERT_EQ(card.create(parent), result_ok);

  enum class Given { ipv4, ipv6, none };
  uint32_t child_intf = 0x410;
  for (const Given given : {Given::ipv4, Given::ipv6, Given::none}) {
    SCOPED_TRACE(static_cast<int>(given));
    srv_fhrp_st child({.intf = ++child_intf});
    child.npu_mask.set(0b01);
    child.parent_intf.set(0x400);
    child.l3a_intf_id.set(child_intf);
    if (given == Given::ipv4) child.current_v4_vrid_bmap.set(slots({}, 0));
    if (given == Given::ipv6) child.current_v6_vrid_bmap.set(slots({}, 0));
    ASSERT_EQ(card.create(child), result_ok);
    const srv_fhrp_st& stored = card.stored(child);
    if (given == Given::none) {
      EXPECT_THAT(vrids(0, child_intf), IsEmpty());
      EXPECT_FALSE(stored.current_v6_vrid_bmap.is_set());
      continue;
    }
    EXPECT_THAT(hw::vrid.entries_where(0, {{"intf", child_intf}}),
                ElementsAre(Has({{"vrid", 2}, {"family", 1}}), Has({{"vrid", 7}, {"family", 2}})));
    EXPECT_EQ(stored.current_v6_vrid_bmap->bitmap[0], 1U << 7);
  }
}

// A sub-interface that could not take all its parent's VRIDs on an NPU gets the rest from its retry, which adds no
// VRID twice and answers a failure of its own, and its delete takes what it got, on the NPU where one failed too.
TEST(FhrpParent, ASubInterfacesFailedCreateIsFinishedByItsRetryAndUndoneByItsDelete) {
  const Card card({.generation = 1});
  srv_fhrp_st parent({.intf = 0x400});
  parent.npu_mask.set(0b11);
  parent.current_v4_vrid_bmap.set(slots({2, 5}, 0x21));
  ASSERT_EQ(card.create(parent), result_ok);

  uint32_t child_intf = 0x400;
  for (const bool retried : {true, false}) {
    SCOPED_TRACE(retried ? "retry" : "delete");
    srv_fhrp_st child({.intf = ++child_intf});
    child.npu_mask.set(0b11);
    child.parent_intf.set(0x400);
    child.l3a_intf_id.set(child_intf);
    child.current_v4_vrid_bmap.set(slots({}, 0));
    inject({.function = "dnxsdk_vrid_update", .npu = 1});
    EXPECT_EQ(card.create(child), injected_failure);
    EXPECT_THAT(vrids(1, child_intf), ElementsAre(5));
    lift_faults();
    if (retried) {
      inject({.function = "dnxsdk_vrid_update", .npu = 1});
      EXPECT_EQ(card.retry(child), injected_failure) << "a retry that fails again says so";
      lift_faults();
      calls();
      EXPECT_EQ(card.retry(child), result_ok);
      EXPECT_THAT(calls_to("dnxsdk_vrid_update"), ElementsAre(Called("dnxsdk_vrid_update", {{"npu", 1}, {"vrid", 2}})));
      EXPECT_THAT(vrids(1, child_intf), ElementsAre(2, 5));
    }
    EXPECT_THAT(vrids(0, child_intf), ElementsAre(2, 5));
    ASSERT_EQ(card.remove(child), result_ok);
    EXPECT_THAT(vrids(0, child_intf), IsEmpty());
    EXPECT_THAT(vrids(1, child_intf), IsEmpty());
  }
}

TEST(FhrpBvi, EachVirtualMacOfTheFirstGenerationIsAStaticMacOfTheBridge) {
  const Card card({.generation = 1});
  srv_l2bridge_st bridge({.bridge_id = 5});
  bridge.vsi.set(50);
  bridge.flood_mcid.set(5000);
  bridge.is_bvi.set(1);
  bridge.bvi_ifh.set(0x900);
  bridge.bvi_rif.set(9);
  ASSERT_EQ(card.create(bridge), result_ok);
  srv_fhrp_st bvi({.intf = 0x900});
  bvi.npu_mask.set(0b11);
  bvi.is_bvi_l3.set(1);
  bvi.bvi_bd_id.set(5);
  bvi.l3a_intf_id.set(9);
  fhrp_vrid_array_t groups{};
  groups.group[3] = 0x42;
  bvi.fhrp_vrid_array.set(groups);
  ASSERT_EQ(card.create(bvi), result_ok);

  srv_fhrp_st change({.intf = 0x900});
  change.updt_type.set(1);
  change.new_v4_vrid_bmap.set(slots({3}, 0x21));
  ASSERT_EQ(card.update(change), result_ok);
  const srv_l2macstatic_st key({.bd_id = 5, .mac_addr = mac("00:00:5e:00:01:42")});
  const srv_l2macstatic_st* mac_entry = card.find(key);
  ASSERT_NE(mac_entry, nullptr);
  EXPECT_EQ(mac_entry->static_flag, 1);
  EXPECT_EQ(mac_entry->mac_flag2, 1);
  EXPECT_EQ(mac_entry->port, 0x8A);
  EXPECT_EQ(mac_entry->dest_encap, card.stored(bridge).recycle_encap_id);
  EXPECT_EQ(mac_entry->vsi, 50);
  EXPECT_EQ(mac_entry->is_local_port, 1);
  EXPECT_EQ(mac_entry->l2bridge_refhdl, card.handle(bridge));

  fhrp_vrid_bmap_t without = slots({3}, 0x21);
  without.bitmap[0] = 0;  // the slot keeps its flags, which name its MAC
  change.new_v4_vrid_bmap.set(without);
  ASSERT_EQ(card.update(change), result_ok);
  EXPECT_EQ(card.find(key), nullptr);
}

// A virtual MAC follows its VRID: one that a failed change did write gets its static MAC, one that it did not gets it
// from the retry, and one that it could not remove keeps it until a later write removes both.
TEST(FhrpBvi, AStaticMacFollowsItsVridThroughAFailedChange) {
  const Card card({.generation = 1});
  srv_l2bridge_st bridge({.bridge_id = 5});
  bridge.vsi.set(50);
  bridge.flood_mcid.set(5000);
  bridge.is_bvi.set(1);
  bridge.bvi_ifh.set(0x900);
  bridge.bvi_rif.set(9);
  ASSERT_EQ(card.create(bridge), result_ok);
  srv_fhrp_st bvi({.intf = 0x900});
  bvi.npu_mask.set(0b01);
  bvi.is_bvi_l3.set(1);
  bvi.bvi_bd_id.set(5);
  bvi.l3a_intf_id.set(9);
  fhrp_vrid_array_t groups{};
  groups.group[3] = 0x42;
  groups.group[4] = 0x43;
  bvi.fhrp_vrid_array.set(groups);
  ASSERT_EQ(card.create(bvi), result_ok);
  const auto has_mac = [&](const char* address) {
    return card.find(srv_l2macstatic_st({.bd_id = 5, .mac_addr = mac(address)})) != nullptr;
  };

  srv_fhrp_st change({.intf = 0x900});
  change.updt_type.set(1);
  change.new_v4_vrid_bmap.set(slots({3, 4}, 0x21));
  inject({.function = "dnxsdk_vrid_update", .npu = 0, .nth = 2});
  EXPECT_EQ(card.update(change), injected_failure);
  EXPECT_THAT(vrids(0, 9), ElementsAre(3));
  EXPECT_TRUE(has_mac("00:00:5e:00:01:42"));
  EXPECT_FALSE(has_mac("00:00:5e:00:01:43"));
  lift_faults();
  ASSERT_EQ(card.retry(change), result_ok);
  EXPECT_TRUE(has_mac("00:00:5e:00:01:43"));

  fhrp_vrid_bmap_t none = slots({3, 4}, 0x21);
  none.bitmap[0] = 0;
  change.new_v4_vrid_bmap.set(none);
  inject({.function = "dnxsdk_vrid_update", .npu = 0, .nth = 2});
  EXPECT_EQ(card.update(change), result_ok);
  EXPECT_THAT(vrids(0, 9), ElementsAre(4));
  EXPECT_FALSE(has_mac("00:00:5e:00:01:42"));
  EXPECT_TRUE(has_mac("00:00:5e:00:01:43"));
  lift_faults();
  ASSERT_EQ(card.update(srv_fhrp_st({.intf = 0x900})), result_ok);
  EXPECT_THAT(vrids(0, 9), IsEmpty());
  EXPECT_FALSE(has_mac("00:00:5e:00:01:43"));
}

}  // namespace
