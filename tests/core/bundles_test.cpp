#include "asic/etm.h"
#include "asic/mtu.h"
#include "asic/swoff.h"
#include "asic/trunk.h"
#include "core/aggport_server.h"
#include "core/bundle_members.h"
#include "rdesc/portmtuprofile.h"
#include "services/interfaces.h"
#include "stats/l3intfmctxstats_server.h"
#include "support/card_test.h"
#include "tables/bundle_swoff.h"
#include "tables/global.h"
#include "tables/l2port.h"
#include "tables/l3intfmctxstats.h"
#include "tables/mcidswoff.h"
#include "tables/tmport.h"

namespace {

constexpr uint32_t bundle_ifh = 0x200;
constexpr uint16_t mtu_changed = 0x2;
constexpr uint16_t derive_mtu = 0x8;
constexpr uint16_t with_members = 0x10;

// Port n has handle 0x100 + n, PP port 10 + n and system port 40 + n. Ports 1 to 3 are on NPU 0, port 4 is on NPU 1,
// and port 5 has no TM port. In a member list, 0 is an empty slot.
uint32_t npu_of(uint32_t port) { return port == 4 ? 1 : 0; }

srv_lagport_st bundle_of(const std::vector<uint32_t>& ports) {
  srv_lagport_st request({.intf = bundle_ifh});
  request.lag_id.set(7);
  request.is_main.set(1);
  request.max_member_count.set(ports.size());
  for (size_t slot = 0; slot < ports.size(); ++slot) {
    const uint32_t port = ports[slot];
    request.mifh.set(slot, port != 0 ? 0x100 + port : 0);
    request.sys_port.set(slot, port != 0 ? 40 + port : 0);
    request.mbr_npu_id.set(slot, npu_of(port));
    request.is_local.set(slot, port != 0);
    request.is_active.set(slot, port != 0);
  }
  return request;
}

srv_lagport_st with_mtu(int32_t mtu, uint64_t npus, uint16_t flags = mtu_changed) {
  srv_lagport_st request = bundle_of({0});
  request.mtu.set(mtu);
  request.lagport_npu_mask.set(npus);
  request.flags.set(flags);
  return request;
}

srv_bundle_swoff_st offload_of(const std::vector<uint32_t>& ports) {
  srv_bundle_swoff_st request({.intf = bundle_ifh});
  request.member_count.set(ports.size());
  for (const uint32_t port : ports) request.mifh.set(request.mifh.size(), port != 0 ? 0x100 + port : 0);
  return request;
}

std::vector<int64_t> column(const asic::Table& table, uint32_t npu, const char* name) {
  std::vector<int64_t> values;
  for (const Values& entry : table.entries(npu)) values.push_back(entry.number(name));
  return values;
}

template <int Generation>
class WithPorts : public testing::Test {
 protected:
  WithPorts() {
    for (uint32_t port = 1; port <= 4; ++port) add_tm_port(port, npu_of(port), /*core=*/1);
    card.mark_baseline();
    calls();
  }

  void add_tm_port(uint32_t port, uint32_t unit, uint32_t core) {
    srv_tmport_st request({.key_ifhandle = 0x100 + port});
    request.unit.set(unit);
    request.core.set(core);
    request.pp_port.set(10 + port);
    request.voq_base.set(50 + port);
    card.create(request);
  }

  // Port 2 leaves, and port 3 moves up into its slot. The trunk keeps port 3. Answers the policer calls.
  std::vector<asic::JournalEntry> move_member_up() {
    EXPECT_EQ(card.create(bundle_of({1, 2, 3})), result_ok);
    EXPECT_EQ(card.update(bundle_of({1, 3, 0})), result_ok);
    EXPECT_THAT(column(hw::trunk_member, 0, "sys_port"), ElementsAre(41, 43));
    return calls_to("dnxsdk_l2_eth_policer_set");
  }

  // Port 2 leaves, and port 4, on NPU 1, moves up into its slot, while no entry can be deleted. Once deletes work
  // again, each remaining port has one entry, where the port is, and the slot holds port 4's.
  void move_offload_member_up() {
    const srv_bundle_swoff_st moved = offload_of({1, 4, 0});
    ASSERT_EQ(card.create(offload_of({1, 2, 4})), result_ok);
    inject({.function = "dnxsdk_bundle_swoff_up_down_delete", .from_then_on = true});
    card.update(moved);
    lift_faults();
    EXPECT_THAT(column(hw::swoff_member, 0, "pp_port"), ElementsAre(11, 12));
    EXPECT_THAT(column(hw::swoff_member, 1, "pp_port"), ElementsAre(14));

    ASSERT_EQ(card.update(moved), result_ok);
    EXPECT_THAT(column(hw::swoff_member, 0, "pp_port"), ElementsAre(11));
    EXPECT_THAT(column(hw::swoff_member, 1, "pp_port"), ElementsAre(14));
    const srv_bundle_swoff_st& stored = card.stored(moved);
    EXPECT_EQ(stored.unit[1], 1);
    EXPECT_EQ(stored.pp_port[1], 14);
    EXPECT_FALSE(stored.entry_id_1.is_set(2));
    EXPECT_EQ(stored.entry_id_1[2], 0);
    EXPECT_EQ(stored.entries_on_core(0, 1), 1);
    EXPECT_EQ(stored.entries_on_core(1, 1), 1);

    ASSERT_EQ(card.remove(moved), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }

  Card card{{.generation = Generation}};
  const srv_lagport_st key{{.intf = bundle_ifh}};
};

using FirstGenerationBundles = WithPorts<1>;
using Bundles = WithPorts<2>;

TEST_F(Bundles, CreateChecksItsSlotsAndToleratesAnExistingTrunk) {
  srv_lagport_st request = bundle_of({4});
  request.max_member_count.set(65);
  EXPECT_EQ(card.create(request), 22);
  EXPECT_THAT(calls(), IsEmpty());
  EXPECT_EQ(card.update(bundle_of({0})), code_of(BCM_E_NOT_FOUND));
  EXPECT_EQ(card.remove(key), result_ok);

  hw::trunk.write(asic::Mode::insert, 1, {7});
  request.max_member_count.set(0);
  ASSERT_EQ(card.create(request), result_ok);
  EXPECT_EQ(card.stored(key).max_member_count, 64);
  EXPECT_EQ(card.stored(key).gport, 0x0C000007);
  EXPECT_EQ(card.stored(key).active_member_cnt, 1);
  EXPECT_FALSE(card.stored(key).port_class_id.is_set(0));
  EXPECT_TRUE(card.stored(key).port_class_id.is_set(1));
  EXPECT_THAT(hw::trunk.entries(1), ElementsAre(Has({{"selection", 9}})));

  srv_global_st settings;
  settings.bundle_hash_per_pkt_round_robin.set(1);
  ASSERT_EQ(card.create(settings), result_ok);
  EXPECT_EQ(card.update(key), result_ok);
  EXPECT_THAT(hw::trunk.entries(1), ElementsAre(Has({{"selection", 14}})));

  request.max_member_count.set(65);
  EXPECT_EQ(card.update(request), 22);
}

// Each NPU's trunk holds the bundle's attributes and whether the bundle is on that NPU; only the main copy asks for a
// VLAN domain where it has a local member.
TEST_F(Bundles, TrunksHoldTheBundleAndOnlyTheMainCopyHasAVlanDomain) {
  srv_lagport_st request = bundle_of({1});
  request.trunk_attr.set(5);
  request.lagport_npu_mask.set(0b01);
  ASSERT_EQ(card.create(request), result_ok);
  EXPECT_THAT(hw::trunk.entries(0), ElementsAre(Has({{"intf", 0x200}, {"trunk_attr", 5}, {"is_on_npu", 1}})));
  EXPECT_THAT(hw::trunk.entries(1), ElementsAre(Has({{"is_on_npu", 0}})));
  EXPECT_EQ(card.stored(key).trunk_created, 1);
  EXPECT_TRUE(card.stored(key).port_class_id.is_set(0));

  srv_lagport_st copy = bundle_of({2});
  copy.set_key({.intf = 0x201});
  copy.lag_id.set(8);
  copy.is_main.set(0);
  ASSERT_EQ(card.create(copy), result_ok);
  EXPECT_FALSE(card.stored(copy).port_class_id.is_set(0));
}

TEST_F(Bundles, CreateReportsFailuresOfTheVlanDomainAndTheTrunkSet) {
  inject({.function = "dnxsdk_vlan_domain_req", .result = BCM_E_RESOURCE});
  inject({.function = "dnxsdk_trunk_set"});
  EXPECT_THAT(card.create(bundle_of({1})).per_npu(), ElementsAre(0xFFFFFFF2, injected_failure));
  EXPECT_THAT(hw::trunk.entries(1), IsEmpty());
}

TEST_F(Bundles, EachNpuOfTheMaskHoldsOneMtuReference) {
  struct Step {
    srv_lagport_st request;
    std::vector<int64_t> on_npu_0;
    std::vector<int64_t> on_npu_1;
  };
  const Step steps[] = {
      {with_mtu(9000, 0b11, 0), {9000}, {9000}},
      {with_mtu(9000, 0b01), {9000}, {}},  // the flag without a change
      {with_mtu(1500, 0b11, mtu_changed | with_members), {1500}, {1500}},
      {with_mtu(4000, 0b10), {}, {4000}},
      {with_mtu(2000, 0b01), {2000}, {}},
      {with_mtu(0, 0b01), {}, {}},
      {with_mtu(9000, 0b11), {9000}, {9000}},
  };
  ASSERT_EQ(card.create(with_mtu(9000, 0b01)), result_ok);
  EXPECT_THAT(hw::mtu_binding.entries(0), IsEmpty());

  for (const auto& [request, on_npu_0, on_npu_1] : steps) {
    SCOPED_TRACE(request.mtu.get());
    EXPECT_EQ(card.update(request), result_ok);
    EXPECT_EQ(column(hw::mtu_profile, 0, "mtu"), on_npu_0);
    EXPECT_EQ(column(hw::mtu_profile, 1, "mtu"), on_npu_1);
    const uint32_t descriptor = card.stored(key).rdesc_portmtuprofile;
    EXPECT_EQ(descriptor == 0, request.mtu == 0);
    EXPECT_EQ(rdesc_portmtuprofile_get_npu_refcount(descriptor, 0), on_npu_0.size());
    EXPECT_EQ(rdesc_portmtuprofile_get_npu_refcount(descriptor, 1), on_npu_1.size());
    if (request.mtu == 0) {
      EXPECT_THAT(column(hw::mtu_binding, 0, "profile"), ElementsAre(0));
    }
  }

  inject({.function = "dnxsdk_trunk_set"});
  EXPECT_EQ(card.update(with_mtu(9000, 0b10, 0)), injected_failure);
  EXPECT_THAT(hw::mtu_profile.entries(0), IsEmpty());
  EXPECT_EQ(card.remove(key), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A new bundle's NPUs count as changed, so each NPU of its mask takes the profile also without an MTU change.
TEST_F(Bundles, ACreateTakesTheProfileOnTheNpusOfItsMask) {
  ASSERT_EQ(card.create(with_mtu(9000, 0b01, /*flags=*/0)), result_ok);
  EXPECT_THAT(column(hw::mtu_profile, 0, "mtu"), ElementsAre(9000));
  EXPECT_THAT(hw::mtu_profile.entries(1), IsEmpty());

  // The flag without a change of the MTU or of the NPUs binds and writes nothing.
  calls();
  EXPECT_EQ(card.update(with_mtu(9000, 0b01)), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_set_tx_fwd_mtu_j2"), IsEmpty());

  // Any MTU but 0 takes a profile.
  srv_lagport_st tiny({.intf = bundle_ifh + 1});
  tiny.lag_id.set(8);
  tiny.is_main.set(1);
  tiny.mtu.set(1);
  tiny.lagport_npu_mask.set(0b10);
  ASSERT_EQ(card.create(tiny), result_ok);
  EXPECT_THAT(column(hw::mtu_profile, 1, "mtu"), ElementsAre(1));
  tiny.lagport_npu_mask.set(0b11);
  ASSERT_EQ(card.update(tiny), result_ok);
  EXPECT_THAT(column(hw::mtu_profile, 0, "mtu"), Contains(1));
}

// On an NPU of the bundle an update of the MTU alone answers what the MTU work answers, and leaves the trunk be. On
// another NPU the members' work checks the slots.
TEST_F(Bundles, AnUpdateOfTheMtuAloneAnswersItsMtuWork) {
  ASSERT_EQ(card.create(with_mtu(1500, 0b01)), result_ok);
  srv_lagport_st request = with_mtu(4000, 0b01);
  request.max_member_count.set(65);
  calls();
  EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, 22));
  EXPECT_THAT(calls_to("dnxsdk_trunk_set"), IsEmpty());

  // The old profile's clear is the answer, as the SDK gave it; the new profile's write is only traced.
  request.mtu.set(2000);
  request.flags.set(mtu_changed);
  inject({.function = "dnxsdk_set_tx_fwd_mtu_profile_j2", .nth = 2});
  EXPECT_THAT(card.update(request).per_npu(), ElementsAre(static_cast<tuk_gulvatno>(BCM_E_INTERNAL), 22));
  inject({.function = "dnxsdk_set_tx_fwd_mtu_profile_j2", .nth = 1});
  request.mtu.set(3000);
  request.flags.set(mtu_changed);
  EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, 22));
  EXPECT_THAT(calls_to("dnxsdk_trunk_set"), IsEmpty());
}

TEST_F(Bundles, AreDeletedOnlyOnceNoMemberIsLocalOrActive) {
  ASSERT_EQ(card.create(bundle_of({1, 4})), result_ok);
  srv_lagport_st request = bundle_of({1, 4});
  for (const auto& [local, active] : {std::pair{0, 1}, {1, 0}}) {
    request.is_local.assign({0, static_cast<uint8_t>(local)});
    request.is_active.assign({0, static_cast<uint8_t>(active)});
    ASSERT_EQ(card.update(request), result_ok);
    EXPECT_EQ(card.remove(key), 0x4F90CC11);
    EXPECT_THAT(hw::trunk.entries(0), SizeIs(1));
  }

  // What a slot past the member count says is no member.
  request.is_local.assign({0, 1});
  request.is_active.assign({0, 1});
  request.max_member_count.set(1);
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_EQ(card.remove(key), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The trunk set numbers the entries of the slots it writes; every other slot's index is 0.
TEST_F(Bundles, EntryIndexesAreThoseThatTheTrunkGives) {
  ASSERT_EQ(card.create(bundle_of({1, 2})), result_ok);
  EXPECT_THAT(card.stored(key).mbr_entry_index.slice(0, 2), ElementsAre(0, 1));
  srv_lagport_st request = bundle_of({1, 2});
  request.is_active.set(1, 0);
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_THAT(card.stored(key).mbr_entry_index.slice(0, 2), ElementsAre(0, 0));
  EXPECT_EQ(card.stored(key).active_member_cnt, 1);
}

// A bundle that leaves an NPU gives its reference back there once: another bundle of the same MTU keeps the profile
// on that NPU after the first is gone.
TEST_F(Bundles, ABundleThatLeftAnNpuLeavesAnothersProfileThere) {
  srv_lagport_st other = with_mtu(9000, 0b11);
  other.set_key({.intf = 0x201});
  other.lag_id.set(8);
  ASSERT_EQ(card.create(other), result_ok);
  ASSERT_EQ(card.create(with_mtu(9000, 0b11)), result_ok);
  const uint32_t descriptor = card.stored(other).rdesc_portmtuprofile;
  ASSERT_EQ(rdesc_portmtuprofile_get_npu_refcount(descriptor, 1), 2);

  ASSERT_EQ(card.update(with_mtu(9000, 0b01, 0)), result_ok);
  EXPECT_EQ(rdesc_portmtuprofile_get_npu_refcount(descriptor, 1), 1);
  ASSERT_EQ(card.remove(key), result_ok);
  EXPECT_EQ(rdesc_portmtuprofile_get_npu_refcount(descriptor, 0), 1);
  EXPECT_EQ(rdesc_portmtuprofile_get_npu_refcount(descriptor, 1), 1);
  EXPECT_THAT(column(hw::mtu_profile, 1, "mtu"), ElementsAre(9000));
}

// A copy that is not the main one finds the main one's profile and counts no reference of its own.
TEST_F(Bundles, ACopyFollowsTheMainBundlesProfile) {
  ASSERT_EQ(card.create(with_mtu(9000, 0b01)), result_ok);
  srv_lagport_st copy = with_mtu(9000, 0b01);
  copy.set_key({.intf = 0x201});
  copy.lag_id.set(8);
  copy.is_main.set(0);
  ASSERT_EQ(card.create(copy), result_ok);
  const uint32_t descriptor = card.stored(key).rdesc_portmtuprofile;
  EXPECT_EQ(card.stored(copy).rdesc_portmtuprofile, descriptor);
  EXPECT_EQ(rdesc_portmtuprofile_get_npu_refcount(descriptor, 0), 1);

  ASSERT_EQ(card.remove(copy), result_ok);
  EXPECT_THAT(column(hw::mtu_profile, 0, "mtu"), ElementsAre(9000));
  EXPECT_EQ(rdesc_portmtuprofile_get_npu_refcount(descriptor, 0), 1);
  ASSERT_EQ(card.remove(key), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The delete takes the bundle's MTU off its NPU before it asks about the members, and then refuses the rest while a
// member is still there. The framework asks the same question before any delete, so only a call of its own shows it.
TEST_F(Bundles, ADeleteThatAMemberRefusesHasTakenTheMtuOff) {
  srv_lagport_st request = bundle_of({1});
  request.mtu.set(9000);
  request.lagport_npu_mask.set(0b01);
  request.flags.set(mtu_changed);
  ASSERT_EQ(card.create(request), result_ok);
  ASSERT_THAT(column(hw::mtu_profile, 0, "mtu"), ElementsAre(9000));

  srv_lagport_st call = card.stored(key);
  call.call_npu = 0;
  calls();
  EXPECT_EQ(srv_lagport_delete(0, &call), 0x4F90CC11);
  EXPECT_THAT(hw::mtu_profile.entries(0), IsEmpty());
  EXPECT_EQ(rdesc_portmtuprofile_get_npu_refcount(call.rdesc_portmtuprofile, 0), 0);
  EXPECT_THAT(calls(), ElementsAre(Called("dnxsdk_set_tx_fwd_mtu_profile_j2", {{"npu", 0}, {"mtu", 0}})));
  EXPECT_THAT(hw::trunk.entries(0), SizeIs(1));
  EXPECT_TRUE(call.port_class_id.is_set(0));

  // Asked again, it has no reference left to give back.
  EXPECT_EQ(srv_lagport_delete(0, &call), 0x4F90CC11);
  EXPECT_THAT(calls(), IsEmpty());
}

// An MTU that its writer takes away without the flag leaves the bundle's references where they are, also on an NPU
// that the bundle leaves afterwards; the delete gives them back there too.
TEST_F(Bundles, ADeleteGivesBackAReferenceThatOutlivedItsNpu) {
  ASSERT_EQ(card.create(with_mtu(9000, 0b11)), result_ok);
  ASSERT_EQ(card.update(with_mtu(0, 0b11, 0)), result_ok);
  ASSERT_EQ(card.update(with_mtu(0, 0b01, 0)), result_ok);
  EXPECT_THAT(column(hw::mtu_profile, 1, "mtu"), ElementsAre(9000));
  EXPECT_EQ(card.remove(key), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The trunk is told which slots leave the card, over every slot of the bundle, and which are disabled, by the main
// copy only.
TEST_F(Bundles, TheTrunkIsToldOfEachLeavingAndDisabledSlot) {
  for (const uint8_t is_main : {1, 0}) {
    srv_lagport_st request = bundle_of({1, 2, 3});
    request.set_key({.intf = bundle_ifh + is_main});
    request.lag_id.set(7 + is_main);
    request.is_main.set(is_main);
    request.max_member_count.set(64);
    request.mbr_disable_mark.assign({0, 1, 0});
    request.mbr_leave_mark.assign({1, 0, 1});
    ASSERT_EQ(card.create(request), result_ok);

    request.is_local.assign({0, 1, 1});
    request.is_active.assign({1, 0, 1});
    calls();
    ASSERT_EQ(card.update(request), result_ok);
    std::vector<int64_t> leaving(64);
    std::vector<int64_t> disabled(64);
    leaving[0] = 1;
    disabled[1] = is_main;
    const auto made = calls();
    const auto calls_of = [&](const char* function) {
      std::vector<asic::JournalEntry> found;
      std::ranges::copy_if(made, std::back_inserter(found),
                           [&](const auto& call) { return call.function == function; });
      return found;
    };
    EXPECT_THAT(calls_of("dnxsdk_trunk_set"),
                AllOf(SizeIs(2), Each(Called("dnxsdk_trunk_set", {{"leaving", leaving}, {"disabled", disabled}}))))
        << int{is_main};
    // Only the main copy sets up the egress traffic classes.
    EXPECT_THAT(calls_of("dnxsdk_tm_egq_tc_setup"), SizeIs(is_main != 0 ? 2 : 0));
    EXPECT_EQ(card.stored(request).active_member_cnt, 2);
  }
}

// The L2 port's event of the update that takes a bundle off an NPU resets the trunk's PP port there.
TEST_F(Bundles, AnNpuThatTheBundleLeavesHasItsTrunksPpPortReset) {
  ASSERT_EQ(card.create(with_mtu(9000, 0b11)), result_ok);
  ASSERT_EQ(card.update(with_mtu(9000, 0b01)), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_trunk_lag_pp_port_config"),
              ElementsAre(Called("dnxsdk_trunk_lag_pp_port_config", {{"npu", 1}, {"lag_id", 7}, {"config", 0}})));

  // Only the main copy of a bundle records the NPUs that it left.
  srv_lagport_st copy = with_mtu(9000, 0b11);
  copy.set_key({.intf = 0x201});
  copy.lag_id.set(8);
  copy.is_main.set(0);
  ASSERT_EQ(card.create(copy), result_ok);
  copy.lagport_npu_mask.set(0b01);
  ASSERT_EQ(card.update(copy), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_trunk_lag_pp_port_config"), IsEmpty());

  // NPU 0 is left as any other.
  ASSERT_EQ(card.update(with_mtu(9000, 0b11)), result_ok);
  ASSERT_EQ(card.update(with_mtu(9000, 0b10)), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_trunk_lag_pp_port_config"),
              ElementsAre(Called("dnxsdk_trunk_lag_pp_port_config", {{"npu", 0}, {"lag_id", 7}, {"config", 0}})));
}

TEST_F(Bundles, DeleteAfterAFailedCreateLeavesAnotherBundlesProfile) {
  ASSERT_EQ(card.create(with_mtu(9000, 0b11)), result_ok);
  srv_lagport_st second = with_mtu(9000, 0b11);
  second.set_key({.intf = 0x201});
  second.lag_id.set(8);
  inject({.function = "dnxsdk_trunk_create"});
  ASSERT_EQ(card.create(second), injected_failure);

  card.remove(second);
  EXPECT_THAT(hw::mtu_profile.entries(0), SizeIs(1));
  EXPECT_THAT(hw::mtu_profile.entries(1), SizeIs(1));
}

TEST_F(Bundles, WithoutAFreeProfileTheBundleLosesItsMtu) {
  ASSERT_EQ(card.create(with_mtu(9000, 0b11)), result_ok);
  for (uint32_t mtu = 1, id = 0; rdesc_portmtuprofile_shared_key_alloc(&id, &mtu, 0) == result_ok;) ++mtu;

  EXPECT_EQ(card.update(with_mtu(1500, 0b11)), result_ok);
  EXPECT_THAT(messages(), ElementsAre(testing::HasSubstr("exceeded for Bundle ifh,0x200,gport,0xc000007,")));
  EXPECT_EQ(card.stored(key).mtu, 0);
  EXPECT_EQ(card.stored(key).rdesc_portmtuprofile, 0);
  EXPECT_THAT(hw::mtu_profile.entries(0), IsEmpty());
}

TEST_F(Bundles, MtuIsDerivedOnlyFromMembersThatAgree) {
  struct Step {
    std::vector<uint16_t> member_mtus;
    uint16_t flags;
    int32_t mtu;
    size_t trunk_sets;
  };
  const Step steps[] = {{{9000, 4000}, derive_mtu, 1500, 2},
                        {{0, 9000}, derive_mtu, 1500, 2},
                        {{9000, 9000}, derive_mtu, 9000, 0},
                        {{4000, 4000}, with_members, 4000, 2}};
  ASSERT_EQ(card.create(with_mtu(1500, 0b11)), result_ok);
  calls();
  for (const Step& step : steps) {
    srv_lagport_st request = bundle_of({1, 4});
    request.mbr_mtu.assign(step.member_mtus);
    request.flags.set(step.flags);
    EXPECT_EQ(card.update(request), result_ok);
    EXPECT_THAT(calls_to("dnxsdk_trunk_set"), SizeIs(step.trunk_sets));
    EXPECT_THAT(column(hw::mtu_profile, 1, "mtu"), ElementsAre(step.mtu));
  }
  // A member past the member count has no say.
  srv_lagport_st request = bundle_of({1, 4});
  request.max_member_count.set(1);
  request.mbr_mtu.assign({9000, 4000});
  request.flags.set(derive_mtu);
  EXPECT_EQ(card.update(request), result_ok);
  EXPECT_THAT(column(hw::mtu_profile, 1, "mtu"), ElementsAre(9000));
}

// A bit of the flags that the table gives no meaning is not read as one of its own.
TEST_F(Bundles, FlagBitsOutsideTheTablesOwnMeanNothing) {
  constexpr uint16_t foreign = 0x1;
  // Without an MTU it does not stand for MTU work, which would end the update before the members.
  srv_lagport_st request = bundle_of({1});
  request.lagport_npu_mask.set(0b01);
  request.flags.set(foreign);
  ASSERT_EQ(card.create(request), result_ok);
  request = bundle_of({1, 2});
  request.lagport_npu_mask.set(0b01);
  request.flags.set(foreign);
  calls();
  EXPECT_EQ(card.update(request), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_trunk_set"), SizeIs(2));
  EXPECT_EQ(card.stored(key).active_member_cnt, 2);

  // With an MTU it asks neither for an MTU change nor for one derived from the members.
  request.mtu.set(9000);
  request.flags.set(mtu_changed | foreign);
  ASSERT_EQ(card.update(request), result_ok);
  ASSERT_THAT(column(hw::mtu_profile, 0, "mtu"), ElementsAre(9000));
  request.mtu.set(1500);
  request.mbr_mtu.assign({4000, 4000});
  request.flags.set(foreign);
  EXPECT_EQ(card.update(request), result_ok);
  EXPECT_THAT(column(hw::mtu_profile, 0, "mtu"), ElementsAre(9000));
}

// Each entry names the bundle's LIF, which its L2 port holds.
TEST_F(Bundles, EtmEntriesFollowTheMembersThatHaveAPpPort) {
  srv_lagport_st request = bundle_of({1, 5, 4});
  request.etm_lag.set(1);
  ASSERT_EQ(card.create(request), result_ok);
  srv_l2port_st port({.intf = bundle_ifh});
  port.port_type.set(2);
  port.npu_mask.set(0b11);
  port.lif.set(0x3001);
  card.create(port);
  EXPECT_EQ(card.update(key), result_ok);
  EXPECT_THAT(
      hw::etm_member_entry.entries(0),
      ElementsAre(Has({{"pp_port", 11}, {"ifhandle", 0x101}, {"lif", 0x3001}, {"core", 1}, {"entry_attr", 1}})));
  EXPECT_THAT(hw::etm_lag_port.entries(1), ElementsAre(Has({{"pp_port", 14}, {"lag_id", 7}})));

  request = bundle_of({1, 5, 0});
  request.mbr_leave_mark.assign({0, 0, 1});
  EXPECT_EQ(card.update(request), result_ok);
  EXPECT_THAT(hw::etm_member_entry.entries(0), SizeIs(1));
  EXPECT_THAT(hw::etm_member_entry.entries(1), IsEmpty());
  EXPECT_THAT(hw::etm_lag_port.entries(1), IsEmpty());
}

// The member lists hold the bundle's member count of slots: what a writer leaves past them is no member.
TEST_F(Bundles, ASlotPastTheMemberCountHoldsNoMember) {
  srv_lagport_st request = bundle_of({1, 4});
  request.max_member_count.set(1);
  request.etm_lag.set(1);
  ASSERT_EQ(card.create(request), result_ok);
  EXPECT_EQ(card.stored(key).active_member_cnt, 1);
  EXPECT_EQ(card.update(key), result_ok);
  EXPECT_THAT(hw::etm_member_entry.entries(0), ElementsAre(Has({{"pp_port", 11}})));
  EXPECT_THAT(hw::etm_member_entry.entries(1), IsEmpty());
  EXPECT_THAT(hw::etm_lag_port.entries(1), IsEmpty());

  uint32_t pp_ports[2] = {};
  uint32_t handles[2] = {};
  uint32_t count = 2;
  EXPECT_EQ(dnxsdk_trunk_get_np_port_mbrs(0, bundle_ifh, /*npu=*/1, pp_ports, handles, &count), result_ok);
  EXPECT_EQ(count, 0);
  count = 2;
  EXPECT_EQ(dnxsdk_trunk_get_np_port_mbrs(0, bundle_ifh, /*npu=*/0, pp_ports, handles, &count), result_ok);
  EXPECT_EQ(count, 1);
  EXPECT_THAT(pp_ports, ElementsAre(11, 0));
}

// A slot is looked up only when it is local and has both a member handle and a system port: a slot without a handle
// would otherwise fail the list for want of a TM port, and one without a system port would be listed.
TEST_F(Bundles, OnlyLocalSlotsWithAHandleAndASystemPortAreListed) {
  srv_lagport_st request = bundle_of({1, 2, 0});
  request.sys_port.set(1, 0);
  request.is_local.set(2, 1);
  request.sys_port.set(2, 45);
  ASSERT_EQ(card.create(request), result_ok);

  uint32_t pp_ports[3] = {};
  uint32_t handles[3] = {};
  uint32_t count = 3;
  EXPECT_EQ(dnxsdk_trunk_get_np_port_mbrs(0, bundle_ifh, /*npu=*/0, pp_ports, handles, &count), result_ok);
  EXPECT_EQ(count, 1);
  EXPECT_THAT(pp_ports, ElementsAre(11, 0, 0));
  EXPECT_THAT(handles, ElementsAre(0x101, 0, 0));
}

// The reset makes all three calls and answers the last one's result.
TEST_F(Bundles, APolicerResetAnswersItsLastCall) {
  for (const auto reset : {dnxsdk_l2_member_eth_policer_reset, srv_aggport_l2_member_eth_policer_reset}) {
    for (const auto& [failing, expected] : {std::pair{1, BCM_E_NONE}, {3, BCM_E_INTERNAL}}) {
      calls();
      inject({.function = "dnxsdk_l2_eth_policer_set", .nth = static_cast<uint64_t>(failing)});
      EXPECT_EQ(reset(/*trans=*/5, /*npu=*/1, /*pp_port=*/12), expected) << "call " << failing << " failing";
      EXPECT_THAT(calls_to("dnxsdk_l2_eth_policer_set"), SizeIs(3));
      lift_faults();
    }
  }
}

TEST_F(FirstGenerationBundles, OnlyTheDepartedPortsPolicersAreReset) {
  ASSERT_EQ(card.create(bundle_of({1, 2, 3, 5})), result_ok);
  EXPECT_EQ(card.update(bundle_of({1, 0, 3, 0})), result_ok);

  EXPECT_THAT(column(hw::trunk_member, 0, "sys_port"), ElementsAre(41, 43));
  const auto reset = [](int npu, int type) {
    return Called("dnxsdk_l2_eth_policer_set",
                  {{"npu", npu}, {"pp_port", 12}, {"type", type}, {"rate_unit", 1}, {"rate", 0}, {"add", 0}});
  };
  EXPECT_THAT(calls_to("dnxsdk_l2_eth_policer_set"),
              ElementsAre(reset(0, 2), reset(0, 1), reset(0, 0), reset(1, 2), reset(1, 1), reset(1, 0)));
  EXPECT_THAT(column(hw::egq_traffic_classes, 0, "pp_port"), ElementsAre(13));
}

// A port that only a slot past the member count still names has left the trunk.
TEST_F(FirstGenerationBundles, APortOnlyPastTheMemberCountHasDeparted) {
  ASSERT_EQ(card.create(bundle_of({1, 2, 3})), result_ok);
  srv_lagport_st request = bundle_of({1, 3, 2});
  request.max_member_count.set(2);
  calls();
  EXPECT_EQ(card.update(request), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2_eth_policer_set"),
              AllOf(SizeIs(6), Each(Called("dnxsdk_l2_eth_policer_set", {{"pp_port", 12}, {"add", 0}}))));
}

// A member that is no longer local leaves the trunk; only the slots below both member counts are looked at.
TEST_F(FirstGenerationBundles, ADepartedMemberIsTakenOutOfTheTrunk) {
  ASSERT_EQ(card.create(bundle_of({1, 2, 3})), result_ok);
  srv_lagport_st request = bundle_of({1, 2, 3});
  request.max_member_count.set(2);
  request.is_local.set(1, 0);
  calls();
  EXPECT_EQ(card.update(request), result_ok);
  const std::vector<asic::JournalEntry> made = calls();
  EXPECT_THAT(made, Contains(Called("dnxsdk_trunk_member_delete", {{"sys_port", 42}, {"mode", 0}})));
  EXPECT_THAT(made, Contains(Called("dnxsdk_l2_eth_policer_set", {{"pp_port", 12}})).Times(6));
  EXPECT_THAT(made, Not(Contains(Called("dnxsdk_l2_eth_policer_set", {{"pp_port", 13}}))));
  EXPECT_THAT(made, Not(Contains(Called("dnxsdk_trunk_member_delete", {{"sys_port", 43}}))));
}

// The egress traffic classes are set up for the last member found that stays active.
TEST_F(FirstGenerationBundles, EgressClassesAreSetUpForTheLastActiveMember) {
  ASSERT_EQ(card.create(bundle_of({1, 2, 3})), result_ok);
  srv_lagport_st request = bundle_of({1, 2, 3});
  request.is_active.set(2, 0);
  calls();
  EXPECT_EQ(card.update(request), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_tm_egq_tc_setup"),
              AllOf(SizeIs(2), Each(Called("dnxsdk_tm_egq_tc_setup", {{"pp_port", 12}}))));
}

// The second generation names no port.
TEST_F(Bundles, EgressClassesAreSetUpWithoutAPort) {
  ASSERT_EQ(card.create(bundle_of({1, 2})), result_ok);
  calls();
  EXPECT_EQ(card.update(bundle_of({1, 2})), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_tm_egq_tc_setup"),
              AllOf(SizeIs(2), Each(Called("dnxsdk_tm_egq_tc_setup", {{"pp_port", 0}}))));
}

// A slot without a system port held no port of the trunk, and nothing departs from it.
TEST_F(FirstGenerationBundles, ASlotWithoutASystemPortHasNothingToTakeOut) {
  srv_lagport_st request = bundle_of({1, 2});
  request.sys_port.set(1, 0);
  ASSERT_EQ(card.create(request), result_ok);
  request.is_local.set(1, 0);
  calls();
  EXPECT_EQ(card.update(request), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2_eth_policer_set"), IsEmpty());
}

TEST_F(FirstGenerationBundles, AMemberThatMovesToAnotherSlotStaysAndOnlyTheOneThatLeftIsReset) {
  EXPECT_THAT(move_member_up(),
              AllOf(SizeIs(6), Each(Called("dnxsdk_l2_eth_policer_set", {{"pp_port", 12}, {"add", 0}}))));
}

TEST_F(Bundles, AMemberThatMovesToAnotherSlotStays) { EXPECT_THAT(move_member_up(), IsEmpty()); }

TEST_F(FirstGenerationBundles, InactiveMembersAreDisabledOrDropped) {
  srv_lagport_st request = bundle_of({1, 2, 3});
  request.is_local.assign({1, 1, 0});
  request.mbr_disable_mark.assign({1, 0, 0});
  ASSERT_EQ(card.create(request), result_ok);

  request.is_active.assign({0, 0, 0});
  EXPECT_EQ(card.update(request), result_ok);
  EXPECT_THAT(hw::trunk_member.entries(0), ElementsAre(Has({{"sys_port", 41}, {"disabled", 1}})));
  const auto disabled = Called("dnxsdk_trunk_member_delete", {{"sys_port", 41}, {"mode", 2}});
  const auto dropped = Called("dnxsdk_trunk_member_delete", {{"sys_port", 43}, {"mode", 0}});
  EXPECT_THAT(calls_to("dnxsdk_trunk_member_delete"), ElementsAre(disabled, dropped, disabled, dropped));
}

TEST_F(Bundles, MulticastCountersOfSubInterfacesLearnOfNewMembers) {
  services::interface(0x201) = {.parent = bundle_ifh, .is_l3 = true};
  const srv_l3intfmctxstats_st stats({.ifhandle = 0x201, .stats_type = 14});
  ASSERT_EQ(card.create(bundle_of({1})), result_ok);
  ASSERT_EQ(card.create(stats), result_ok);

  srv_lagport_st request = bundle_of({1, 4, 4});
  request.is_local.set(0, 0);
  // Only a card in the active role sums the members up.
  setting::node_role.set(2);
  EXPECT_EQ(card.update(request), result_ok);
  EXPECT_EQ(card.stored(stats).npu_mask, 0);
  setting::node_role.set(1);
  EXPECT_EQ(card.update(request), result_ok);
  EXPECT_EQ(card.stored(stats).npu_mask, 0b10);
  EXPECT_EQ(card.stored(stats).bundle_mbrs->first_is_local, 0);
  EXPECT_EQ(card.stored(stats).bundle_mbrs->first_local_index, 1);
  EXPECT_EQ(card.stored(stats).bundle_mbrs->num_local, 2);

  // New counters of the bundle, or of its sub-interface, sum up the bundle's members as they are.
  for (const uint32_t ifh : {bundle_ifh, uint32_t{0x201}}) {
    srv_l3intfmctxstats_st ipv6({.ifhandle = ifh, .stats_type = 16});
    ipv6.bundle_intf.set(1);
    ASSERT_EQ(card.create(ipv6), result_ok);
    const bundle_mbrs_t& members = card.stored(ipv6).bundle_mbrs;
    EXPECT_EQ(members.first_is_local, 0) << ifh;
    EXPECT_EQ(members.first_local_index, 1) << ifh;
    EXPECT_EQ(members.num_local, 2) << ifh;
  }

  // Without an interface handle nothing is summed up, even of a bundle that is handed in.
  bundle_mbrs_t summary{.first_is_local = 7, .first_local_index = 7, .num_local = 7};
  uint8_t npus = 0;
  tuk_srv_l3intfmctxstats_upd_bundle_members(&request, /*ifhandle=*/0, &summary, &npus);
  EXPECT_EQ(summary.num_local, 7);
  EXPECT_EQ(npus, 0);
  tuk_srv_l3intfmctxstats_upd_bundle_members(&request, bundle_ifh, &summary, &npus);
  EXPECT_EQ(summary.num_local, 2);
  EXPECT_EQ(npus, 0b10);
  srv_lagport_st first_local = bundle_of({1, 4});
  npus = 0;
  tuk_srv_l3intfmctxstats_upd_bundle_members(&first_local, bundle_ifh, &summary, &npus);
  EXPECT_EQ(npus, 0b11) << "the member of the first slot counts too";
}

TEST_F(Bundles, MembersAreListedByNpuUpToTheRoomGiven) {
  uint32_t pp_ports[3] = {};
  uint32_t handles[3] = {};
  uint32_t count = 2;
  const auto list = [&] { return dnxsdk_trunk_get_np_port_mbrs(0, bundle_ifh, 0, pp_ports, handles, &count); };
  EXPECT_EQ(list(), result_object_not_found);

  ASSERT_EQ(card.create(bundle_of({4, 5, 3, 1, 2})), result_ok);
  EXPECT_EQ(list(), result_ok);
  EXPECT_THAT(pp_ports, ElementsAre(13, 11, 0));
  EXPECT_THAT(handles, ElementsAre(0x103, 0x101, 0));

  ASSERT_EQ(card.update(bundle_of({1, 5})), result_ok);
  EXPECT_EQ(list(), result_object_not_found);
  EXPECT_EQ(count, 2);
  count = 0;
  EXPECT_EQ(list(), 22);
}

TEST_F(Bundles, CacheKeepsMembersWithinItsBounds) {
  const auto store = [](uint32_t bundle, int index, uint8_t npu, uint8_t is_local) {
    return srv_aggport_store_local_cache(bundle, index, 10 + index, npu, /*core=*/1, 0x100 + index, 40, is_local);
  };
  EXPECT_EQ(store(8096, 0, 0, 1), 22);
  EXPECT_EQ(store(8095, 256, 0, 1), 22);
  EXPECT_EQ(store(8095, -1, 0, 1), 22);
  EXPECT_EQ(srv_aggport_get_npu(8095, 0), 255);
  EXPECT_EQ(srv_aggport_get_npu_from_cache(8095, 0), 0);
  EXPECT_EQ(srv_aggport_get_npu(8096, 0), 255);
  EXPECT_EQ(srv_aggport_get_mifh_from_cache(8096, 0), 0);

  EXPECT_EQ(store(8095, 1, /*npu=*/0, /*is_local=*/1), 0);
  EXPECT_EQ(store(8095, 2, /*npu=*/1, /*is_local=*/0), 0);
  EXPECT_EQ(store(8095, 255, /*npu=*/1, /*is_local=*/1), 0);
  EXPECT_EQ(srv_aggport_get_npu(8095, 0), 0);
  EXPECT_EQ(srv_aggport_get_core(8095, 256), 255);
  // The member data of a slot come out only for a slot within bounds of a bundle that has its block.
  uint16_t pp_port = 7;
  uint8_t npu = 7;
  uint8_t core = 7;
  EXPECT_TRUE(srv_aggport_get_mbr_data_from_cache(8095, 1, &pp_port, &npu, &core));
  EXPECT_THAT(std::tuple(pp_port, npu, core), testing::FieldsAre(11, 0, 1));
  EXPECT_FALSE(srv_aggport_get_mbr_data_from_cache(8095, 256, &pp_port, &npu, &core));
  EXPECT_FALSE(srv_aggport_get_mbr_data_from_cache(8094, 1, &pp_port, &npu, &core));
  EXPECT_THAT(std::tuple(pp_port, npu, core), testing::FieldsAre(11, 0, 1));
  EXPECT_EQ(srv_aggport_get_mbr_data(), 0);
  uint32_t pp_ports[2] = {};
  uint32_t handles[2] = {};
  uint32_t count = 2;
  srv_aggport_get_np_port_mbrs(0, 8095, /*npu=*/1, pp_ports, handles, &count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(pp_ports[0], 265);
  EXPECT_EQ(handles[0], 0x1FF);
  // Without room nothing is taken.
  pp_ports[0] = 0;
  count = 0;
  EXPECT_EQ(srv_aggport_get_np_port_mbrs(0, 8095, /*npu=*/1, pp_ports, handles, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(pp_ports[0], 0);

  EXPECT_EQ(srv_aggport_clear_local_cache(8096), 2);
  EXPECT_EQ(srv_aggport_clear_local_cache(8095), 0);
  EXPECT_EQ(srv_aggport_get_mifh_from_cache(8095, 1), 0);
}

// Only a local member with a handle, a system port, a PP port and an NPU is listed.
TEST_F(Bundles, CacheListsOnlyCompleteLocalMembers) {
  struct Member {
    uint16_t pp_port;
    uint8_t npu;
    uint32_t mifh;
    uint16_t sysport;
    uint8_t is_local;
  };
  const Member members[] = {{1, 0, 1, 1, 1}, {2, 0, 2, 2, 0}, {3, 0, 0, 3, 1},
                            {4, 0, 4, 0, 1}, {0, 0, 5, 5, 1}, {6, 255, 6, 6, 1}};
  for (int slot = 0; slot < 6; ++slot) {
    const Member& member = members[slot];
    ASSERT_EQ(srv_aggport_store_local_cache(9, slot, member.pp_port, member.npu, /*core=*/0, member.mifh,
                                            member.sysport, member.is_local),
              0);
  }
  for (const uint32_t npu : {0, 255}) {
    uint32_t pp_ports[8] = {};
    uint32_t handles[8] = {};
    uint32_t count = 8;
    EXPECT_EQ(srv_aggport_get_np_port_mbrs(0, 9, npu, pp_ports, handles, &count), 0);
    EXPECT_EQ(count, npu == 0 ? 1 : 0);
    EXPECT_EQ(pp_ports[0], npu == 0 ? 1 : 0);
    EXPECT_EQ(handles[0], npu == 0 ? 1 : 0);
  }
  srv_aggport_clear_local_cache(9);
}

TEST_F(Bundles, OffloadMarksTheFirstAndLastEntryOfACore) {
  add_tm_port(6, /*unit=*/0, /*core=*/2);
  ASSERT_EQ(card.create(offload_of({5, 6, 1, 2})), result_ok);
  EXPECT_THAT(column(hw::swoff_member, 0, "first"), ElementsAre(1, 0));

  srv_bundle_swoff_st shrunk = offload_of({0, 0, 1});
  shrunk.param_byte_3.set(9);
  EXPECT_EQ(card.update(shrunk), result_ok);
  EXPECT_THAT(column(hw::swoff_member, 0, "byte_3"), ElementsAre(9, 0));

  EXPECT_EQ(card.remove(shrunk), result_ok);
  constexpr const char* deletes = "dnxsdk_bundle_swoff_up_down_delete";
  EXPECT_THAT(calls_to(deletes), ElementsAre(Called(deletes, {{"last", 0}}), Called(deletes, {{"last", 1}})));
}

// The counts have room for eight units and two cores: a member elsewhere gets no entry, as one without a TM port.
TEST_F(Bundles, OffloadSkipsAMemberOnAUnitOrCoreBeyondItsCounts) {
  add_tm_port(6, /*unit=*/0, /*core=*/2);
  add_tm_port(7, /*unit=*/8, /*core=*/0);
  card.end_batch();
  traces();
  EXPECT_EQ(card.create(offload_of({5, 6, 7, 1})), result_ok);
  EXPECT_THAT(column(hw::swoff_member, 0, "pp_port"), ElementsAre(11));
  EXPECT_THAT(traces(), Contains(Traced("VOG_BUNDLE_SWOFF_ERROR__", {bundle_ifh, 2, 8, 0})));
}

// An empty slot is not looked up, and a handle past the member count is no member.
TEST_F(Bundles, OffloadMakesEntriesForTheMembersOfItsCountAlone) {
  srv_bundle_swoff_st offload = offload_of({1, 0, 2});
  offload.member_count.set(2);
  traces();
  EXPECT_EQ(card.create(offload), result_ok);
  EXPECT_THAT(column(hw::swoff_member, 0, "pp_port"), ElementsAre(11));
  EXPECT_THAT(traces(), Not(Contains(testing::Field(&services::Trace::point, "VOG_TMPORT_ERROR__"))));
}

TEST_F(FirstGenerationBundles, OffloadTriesEverySlotAndReportsTheFirstFailure) {
  const srv_bundle_swoff_st offload = offload_of({1, 2});
  inject({.function = "dnxsdk_bundle_swoff_up_down_create"});
  EXPECT_NE(card.create(offload), result_ok);
  EXPECT_EQ(card.retry(offload), result_ok);
  EXPECT_THAT(column(hw::swoff_member, 0, "pp_port"), ElementsAre(12, 11));
  EXPECT_THAT(column(hw::swoff_member, 0, "first"), ElementsAre(1, 1));

  inject({.function = "dnxsdk_bundle_swoff_up_down_update"});
  EXPECT_NE(card.update(offload_of({1, 2, 3})), result_ok);
  inject({.function = "dnxsdk_bundle_swoff_up_down_delete"});
  EXPECT_EQ(card.update(offload_of({0, 2, 3})), result_ok);
  EXPECT_THAT(hw::swoff_member.entries(0), SizeIs(3));

  EXPECT_EQ(card.remove(offload), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_F(FirstGenerationBundles, AnOffloadEntryStaysWithItsPortWhenTheSlotGoesToAnother) { move_offload_member_up(); }

TEST_F(Bundles, AnOffloadEntryStaysWithItsPortWhenTheSlotGoesToAnother) { move_offload_member_up(); }

TEST_F(Bundles, FailedMulticastAttachIsReportedAndCleanedUpByTheDelete) {
  const srv_mcidswoff_st group({.unit = 1, .mcid = 9000});
  inject({.function = "dnxsdk_mcidswoff_encap_attach", .result = BCM_E_RESOURCE});
  EXPECT_EQ(card.create(group), 0x4F9C2200U);
  EXPECT_THAT(hw::swoff_mcid.entries(1), SizeIs(1));
  EXPECT_EQ(card.remove(group), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  // A retry attaches to the entry that the failed create made.
  inject({.function = "dnxsdk_mcidswoff_encap_attach"});
  ASSERT_NE(card.create(group), result_ok);
  traces();
  EXPECT_EQ(card.retry(group), result_ok);
  EXPECT_THAT(traces(), Not(Contains(testing::Field(&services::Trace::point, "VOG_BUNDLE_SWOFF_ERROR__"))));
  EXPECT_THAT(hw::swoff_mcid.entries(1), SizeIs(1));
  EXPECT_THAT(hw::swoff_mcid_encap.entries(1), SizeIs(1));
  inject({.function = "dnxsdk_mcidswoff_create", .result = BCM_E_EXISTS});
  EXPECT_EQ(card.create(srv_mcidswoff_st({.unit = 1, .mcid = 9001})), static_cast<tuk_gulvatno>(BCM_E_EXISTS));
}

}  // namespace
