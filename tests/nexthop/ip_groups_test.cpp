#include "asic/fec.h"
#include "classification/punt_server.h"
#include "sdk/fec.h"
#include "services/settings.h"
#include "support/card_test.h"
#include "support/punt.h"
#include "tables/ip6nh.h"
#include "tables/ip6nhgroup.h"
#include "tables/ipnh.h"
#include "tables/ipnhgroup.h"
#include "tables/l2protect.h"
#include "tables/llnh.h"
#include "tables/pathnh.h"

namespace {

using Ids = asic::Value::List;

struct Ipv4 {
  using Group = srv_ipnhgroup_st;
  using NextHop = srv_ipnh_st;
  static constexpr auto next_hops = &Group::nexthop_next_obj_ipnh_refhdl;
  static constexpr auto last_resort_encap = &Group::recycle_encap_id;
  static constexpr const char* points[] = {"FEC_ALLOC_IPNHGROUP_CREATE_INTERNAL", "FEC_ALLOC_IPNHGROUP_NH_FEC_ALLOC",
                                           "FEC_CREATE_IPNHGROUP_CREATE_INTERNAL", "FEC_CREATE_IPNHGROUP_NH_FEC_GET",
                                           "ECMP_FEC_CREATE_IPNHGROUP_CREATE_INTERNAL"};
};
struct Ipv6 {
  using Group = srv_ip6nhgroup_st;
  using NextHop = srv_ip6nh_st;
  static constexpr auto next_hops = &Group::next_obj_ip6nh_refhdl;
  static constexpr auto last_resort_encap = &Group::v6ov4_encap_id;
  static constexpr const char* points[] = {"FEC_ALLOC_IP6NHGROUP_CREATE_INTERNAL", "FEC_ALLOC_IP6NHGROUP_NH6_FEC_ALLOC",
                                           "FEC_CREATE_IP6NHGROUP_CREATE_INTERNAL", "FEC_CREATE_IP6NHGROUP_NH6_FEC_GET",
                                           "ECMP_FEC_CREATE_IP6NHGROUP_CREATE_INTERNAL"};
};

const CardConfig two_level{.settings = {{"two_level_lb", 1}}};
const CardConfig early_two_level{.generation = 1, .settings = {{"two_level_lb", 1}, {"asic_type_ver", 1}}};

// A FEC of some other object. It lies outside the ranges that the hardware checks.
constexpr uint32_t other_fec = 900;

Ids members(uint32_t ecmp_id, uint32_t npu = 0) { return hw::ecmp.find(npu, {ecmp_id}).value()["members"].list(); }
Values fec(uint32_t id, uint32_t npu = 0) { return hw::fec.find(npu, {id}).value(); }

// The FECs that NPU 0 has been asked to write or delete, counted from `first`.
Ids fecs_in(std::string_view function, int64_t first) {
  Ids ids;
  for (const asic::JournalEntry& call : calls_to(function)) {
    if (call.arguments["npu"] == 0) ids.push_back(call.arguments.number("fec_id") - first);
  }
  return ids;
}

template <class Family>
class IpGroups : public testing::Test {
 protected:
  using Group = typename Family::Group;

  void start(const CardConfig& config = {}) {
    card.emplace(config);
    create_punt_reasons(*card);
    calls();
  }

  static Group group_of(const std::vector<uint32_t>& ports, bool with_protection = false, uint32_t id = 1) {
    Group group({.group_key = {.id = id}});
    group.num_paths.set(ports.size());
    group.num_primary_paths.set(with_protection ? ports.size() / 2 : ports.size());
    group.with_protection.set(with_protection);
    group.path_port.assign(ports);
    return group;
  }

  // Slot 0 leads to another object, and slot 1 to a port through a next hop.
  Group mixed_group(uint32_t id = 1) {
    next_hop.encap_id.set(555);
    card->create(next_hop);
    Group group = group_of({0, 12}, /*with_protection=*/false, id);
    group.path_obj_fec.set(0, other_fec);
    (group.*Family::next_hops).set(1, card->handle(next_hop));
    return group;
  }

  const Group& stored(const Group& key) { return card->stored(key); }

  void expect_clean_removal(const Group& group) {
    lift_faults();
    EXPECT_THAT(asic::Invariant::violations(), IsEmpty());
    EXPECT_EQ(card->remove(group), result_ok);
    card->remove(next_hop);
    EXPECT_THAT(card->leftovers(), IsEmpty());
    EXPECT_EQ(hw::fec_ids.bad_frees() + hw::ecmp_ids.bad_frees(), 0);
  }

  std::optional<Card> card;
  typename Family::NextHop next_hop{{.intf = 7}};
};
using Families = testing::Types<Ipv4, Ipv6>;
TYPED_TEST_SUITE(IpGroups, Families);
using Ipv4Groups = IpGroups<Ipv4>;
using Ipv6Groups = IpGroups<Ipv6>;

TYPED_TEST(IpGroups, ProtectedPathsAreFecPairsWrittenBackupFirstUnderOneEcmpGroup) {
  this->start();
  auto group = this->group_of({11, 12, 21, 22}, /*with_protection=*/true);
  group.encap_id.assign({101, 102, 201, 202});
  group.path_value_a.set(0, 16001);
  group.h1_failover_id.set(0, 9);
  ASSERT_EQ(this->card->create(group), result_ok);

  const int64_t first = this->stored(group).ldi_fec_id[0];
  EXPECT_THAT(fecs_in("dnxsdk_l3_fec_create", first), ElementsAre(1, 0, 3, 2));
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::ecmp.find(npu, {this->stored(group).fec_id.get()}).value(),
                Has({{"members", Ids{first, first + 2}}, {"cascaded", 0}}));
  }
  EXPECT_THAT(fec(first),
              Has({{"destination", 11}, {"encap", 101}, {"protecting", 0}, {"label", 16001}, {"failover_id", 9}}));
  EXPECT_THAT(fec(first + 3),
              Has({{"destination", 22}, {"encap", 202}, {"protecting", 1}, {"label", -1}, {"failover_id", 4001}}));
  this->expect_clean_removal(group);
}

// A group in either FEC mode takes its FEC ids from that mode's range, and otherwise from anywhere; its ECMP ids never
// come from anywhere.
TYPED_TEST(IpGroups, FecModesTakeNoGeneralFecIds) {
  this->start();
  for (const auto& [mode_a, mode_b, general] : {std::tuple{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << mode_a << mode_b);
    auto group = this->group_of({11, 12});
    group.fec_mode_a.set(mode_a);
    group.fec_mode_b.set(mode_b);
    calls();
    ASSERT_EQ(this->card->create(group), result_ok);
    Ids fec_ids;
    Ids ecmp_ids;
    for (const asic::JournalEntry& call : calls_to("dnxsdk_fec_id_allocate"))
      (call.arguments["space"] == 0 ? fec_ids : ecmp_ids).push_back(call.arguments.number("general"));
    EXPECT_EQ(fec_ids, (Ids{general, general}));
    EXPECT_EQ(ecmp_ids, (Ids{0, 0}));
    ASSERT_EQ(this->card->remove(group), result_ok);
  }
  EXPECT_THAT(this->card->leftovers(), IsEmpty());
}

// The failover ids of a protected path: at the second level its hierarchy-2 ones, which are on this generation the
// ASIC's id for no protection where none is given; in a cascaded group protected by an L2 protection instance, that
// instance's ingress id for the primary and egress id for the backup, on each NPU.
TYPED_TEST(IpGroups, ProtectedPathsTakeTheFailoverIdsOfTheirLevel) {
  this->start(two_level);
  auto second_level = this->group_of({11, 21}, /*with_protection=*/true, /*id=*/1);
  second_level.cascade_mode.set(2);
  second_level.fec_level.set(2);
  second_level.h2_failover_id.set(0, 9);
  ASSERT_EQ(this->card->create(second_level), result_ok);
  EXPECT_THAT(fec(this->stored(second_level).ldi_fec_id[0]), Has({{"failover_id", 9}}));
  EXPECT_THAT(fec(this->stored(second_level).ldi_fec_id[1]),
              Has({{"failover_id", dnxsdk_get_unprotected_h2_failover_id()}}));

  srv_l2protect_st instance({.instance_id = 3});
  instance.instance_state.set(1);
  instance.protect_state.set(1);
  ASSERT_EQ(this->card->create(instance), result_ok);
  auto cascaded = this->group_of({11, 21}, /*with_protection=*/true, /*id=*/2);
  cascaded.l2protect_refhdl.set(this->card->handle(instance));
  ASSERT_EQ(this->card->create(cascaded), result_ok);
  const srv_l2protect_st& ids = this->card->stored(instance);
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(fec(this->stored(cascaded).ldi_fec_id[0], npu), Has({{"failover_id", ids.ing_failover_id[npu]}}));
    EXPECT_THAT(fec(this->stored(cascaded).ldi_fec_id[1], npu), Has({{"failover_id", ids.egr_failover_id[npu]}}));
  }
  this->card->remove(cascaded);
  this->card->remove(instance);
  this->expect_clean_removal(second_level);
}

TYPED_TEST(IpGroups, AnUpdateInPlaceWritesOnlyTheChangedPath) {
  this->start();
  auto group = this->group_of({11, 12, 13});
  this->card->create(group);
  calls();

  group.path_port.set(1, 42);
  ASSERT_EQ(this->card->update(group), result_ok);

  const uint32_t changed = this->stored(group).ldi_fec_id[1];
  const auto rewrite = Called("dnxsdk_l3_fec_create", {{"fec_id", changed}, {"destination", 42}, {"replace", 1}});
  EXPECT_THAT(calls(),
              ElementsAre(rewrite, Called("dnxsdk_flush_hw_writes"), rewrite, Called("dnxsdk_flush_hw_writes")));
}

// A changed group attribute has the FECs of the slots with a label rewritten in place, only where the group asks for
// it; the ECMP group of unchanged descriptors stays as it is.
TYPED_TEST(IpGroups, AChangedAttributeRewritesTheLabelledSlotsWhereTheGroupAsks) {
  this->start({.npus = 1});
  for (const bool rewrite_on_attr : {true, false}) {
    SCOPED_TRACE(rewrite_on_attr);
    auto group = this->group_of({11, 12});
    group.desc_mode.set(true);
    group.num_ecmp_desc.set(1);
    group.ecmp_desc.assign({{.first = 0, .count = 2}});
    group.rewrite_on_attr.set(rewrite_on_attr);
    group.path_value_a.assign({16001, -1});
    ASSERT_EQ(this->card->create(group), result_ok);
    calls();
    group.group_attr.set(5);
    ASSERT_EQ(this->card->update(group), result_ok);
    const std::vector<asic::JournalEntry> journal = calls();
    Ids rewritten;
    for (const asic::JournalEntry& call : journal) {
      if (call.function == "dnxsdk_l3_fec_create")
        rewritten.push_back(call.arguments.number("fec_id") - this->stored(group).ldi_fec_id[0]);
    }
    EXPECT_EQ(rewritten, (rewrite_on_attr ? Ids{0} : Ids{}));
    EXPECT_THAT(journal, Not(Contains(Called("dnxsdk_l3_ecmp_fec_create"))));
    ASSERT_EQ(this->card->remove(group), result_ok);
  }
  EXPECT_THAT(this->card->leftovers(), IsEmpty());
}

// Only the count of a descriptor tells an IPv6 group that its ECMP group changes; an IPv4 group also its first path.
TYPED_TEST(IpGroups, ADescriptorsFirstPathChangesTheEcmpGroupOnlyOfAnIpv4Group) {
  this->start({.npus = 1});
  auto group = this->group_of({11, 12, 13});
  group.desc_mode.set(true);
  group.num_ecmp_desc.set(1);
  group.ecmp_desc.assign({{.first = 0, .count = 2}});
  ASSERT_EQ(this->card->create(group), result_ok);
  for (const auto& [descriptor, rewritten] :
       {std::pair{ecmp_desc_t{.first = 1, .count = 2}, std::is_same_v<TypeParam, Ipv4>},
        {ecmp_desc_t{.first = 1, .count = 1}, true}}) {
    calls();
    group.ecmp_desc.assign({descriptor});
    ASSERT_EQ(this->card->update(group), result_ok);
    EXPECT_EQ(calls_to("dnxsdk_l3_ecmp_fec_create").size(), rewritten ? 1 : 0) << int{descriptor.count};
  }
  this->expect_clean_removal(group);
}

TYPED_TEST(IpGroups, EveryChangeOfShapeLeavesExactlyWhatTheNewShapeNeeds) {
  this->start(early_two_level);
  const size_t trap_fecs = hw::fec.size(0);
  auto not_cascaded = this->group_of({11, 12});
  not_cascaded.cascade_mode.set(2);
  auto spare_slots = this->group_of({11, 12, 13, 14});
  spare_slots.num_primary_paths.set(3);
  spare_slots.cascade_mode.set(0);
  struct Step {
    typename TypeParam::Group group;
    size_t fecs, ids, ecmp_members;
  };
  const Step steps[] = {{this->group_of({11, 12}), 2, 2, 2},
                        {not_cascaded, 4, 4, 2},
                        {spare_slots, 3, 4, 3},
                        {this->group_of({11, 12, 13, 14}), 4, 4, 4},
                        {this->group_of({11, 12, 13, 14}, true), 4, 4, 2},
                        {this->group_of({11}), 1, 1, 0},
                        {this->group_of({11, 12}), 2, 2, 2}};
  this->card->create(this->group_of({11}));

  for (const auto& [group, fecs, ids, ecmp_members] : steps) {
    ASSERT_EQ(this->card->update(group), result_ok);
    EXPECT_EQ(hw::fec.size(1), trap_fecs + fecs);
    EXPECT_EQ(hw::fec_ids.in_use(), trap_fecs + ids);
    EXPECT_EQ(hw::ecmp.size(1) != 0 ? members(this->stored(group).fec_id).size() : 0, ecmp_members);
    // Only a group with ECMP groups is the base of those nested in it.
    EXPECT_EQ(this->stored(group).ecmp_base_fec_id.is_set(), ecmp_members != 0);
    EXPECT_THAT(asic::Invariant::violations(), IsEmpty());
  }
  this->expect_clean_removal(steps[0].group);
}

// One group stays on its FECs, and the other moves to new ones as it gains a path.
TYPED_TEST(IpGroups, AnNpuThatLeavesTheMaskGivesUpTheGroupsFecsAndIds) {
  this->start();
  const size_t trap_fecs = hw::fec.size(0);
  auto staying = this->group_of({11, 12});
  auto moving = this->group_of({11, 12}, /*with_protection=*/false, /*id=*/2);
  ASSERT_EQ(this->card->create(staying), result_ok);
  ASSERT_EQ(this->card->create(moving), result_ok);
  const uint32_t old_path = this->stored(moving).ldi_fec_id[0];

  staying.obj_npu_mask = 0b01;
  moving = this->group_of({11, 12, 13}, /*with_protection=*/false, /*id=*/2);
  moving.obj_npu_mask = 0b10;
  ASSERT_EQ(this->card->update(staying), result_ok);
  ASSERT_EQ(this->card->update(moving), result_ok);
  ASSERT_NE(this->stored(moving).ldi_fec_id[0], old_path);
  EXPECT_EQ(hw::fec.size(0), trap_fecs + 2);
  EXPECT_EQ(hw::fec.size(1), trap_fecs + 3);
  EXPECT_EQ(hw::ecmp.size(0), 1);
  EXPECT_EQ(hw::ecmp.size(1), 1);
  EXPECT_FALSE(hw::fec_ids.is_held(1, this->stored(staying).ldi_fec_id[0]));
  EXPECT_FALSE(hw::fec_ids.is_held(0, this->stored(moving).ldi_fec_id[0]));
  EXPECT_FALSE(hw::fec_ids.is_held(0, old_path));

  ASSERT_EQ(this->card->remove(moving), result_ok);
  this->expect_clean_removal(staying);
}

// Routes name the group's ids, so an NPU that joins without them stays out of the mask and holds nothing of the group,
// and a later widening brings it in.
TYPED_TEST(IpGroups, AnNpuThatJoinsWithoutTheGroupsIdsStaysOutUntilItHasThem) {
  this->start();
  auto group = this->group_of({11, 12});
  group.obj_npu_mask = 0b01;
  ASSERT_EQ(this->card->create(group), result_ok);
  const size_t trap_fecs = hw::fec.size(1);
  const uint32_t ecmp_id = this->stored(group).fec_id;
  inject({.function = "dnxsdk_fec_id_allocate", .npu = 1, .nth = 2, .result = BCM_E_RESOURCE});

  group.obj_npu_mask = 0b11;
  EXPECT_NE(this->card->update(group), result_ok);
  EXPECT_EQ(this->stored(group).obj_npu_mask, 0b01);
  EXPECT_EQ(hw::fec.size(1), trap_fecs);
  EXPECT_EQ(hw::ecmp.size(1), 0);
  EXPECT_FALSE(hw::fec_ids.is_held(1, this->stored(group).ldi_fec_id[0]));
  EXPECT_FALSE(hw::ecmp_ids.is_held(1, ecmp_id));

  lift_faults();
  ASSERT_EQ(this->card->update(group), result_ok);
  EXPECT_EQ(this->stored(group).obj_npu_mask, 0b11);
  EXPECT_EQ(members(ecmp_id, 1), members(ecmp_id, 0));
  this->expect_clean_removal(group);
}

// The NPU that the group leaves answers as the group's delete would: only IPv6 reports a FEC or an ECMP group that
// stays, and keeps the NPU in its mask with its ids there, so that the next update or the delete tries again. IPv4
// leaves it there and frees its ids, as its delete does. A group that moves to new FECs as it leaves deletes only its
// ECMP groups there, and leaves its old FECs to the old state's delete.
TYPED_TEST(IpGroups, AnNpuThatLeavesAnswersADeleteThatFailsAsTheDeleteDoes) {
  struct Case {
    const char* fails;
    bool moves;
    bool narrowed_again;  // once the fault is gone, before the delete
  };
  const Case cases[] = {{"dnxsdk_l3_fec_delete", false, false},
                        {"dnxsdk_l3_ecmp_fec_delete", false, false},
                        {"dnxsdk_l3_ecmp_fec_delete", true, false},
                        {"dnxsdk_l3_ecmp_fec_delete", true, true}};
  this->start();
  const bool reports = std::is_same_v<TypeParam, Ipv6>;
  std::vector<typename TypeParam::Group> groups;
  for (uint32_t id = 1; id <= std::size(cases); ++id) {
    groups.push_back(this->group_of({11, 12}, /*with_protection=*/false, id));
    ASSERT_EQ(this->card->create(groups.back()), result_ok);
  }

  for (size_t k = 0; k < std::size(cases); ++k) {
    const auto& [fails, moves, narrowed_again] = cases[k];
    SCOPED_TRACE(testing::Message() << fails << (moves ? ", moving" : ", in place")
                                    << (narrowed_again ? ", again" : ""));
    auto& group = groups[k];
    const uint32_t ecmp_id = this->stored(group).fec_id;
    const uint32_t old_path = this->stored(group).ldi_fec_id[0];
    inject({.function = fails, .npu = 1});
    if (moves) group = this->group_of({11, 12, 13}, /*with_protection=*/false, k + 1);
    group.obj_npu_mask = 0b01;

    EXPECT_THAT(this->card->update(group).per_npu(), ElementsAre(result_ok, reports ? injected_failure : result_ok));
    lift_faults();
    const auto& stored = this->stored(group);
    EXPECT_EQ(stored.obj_npu_mask, reports ? 0b11 : 0b01);
    EXPECT_EQ(stored.ldi_fec_id[0] != old_path, moves);
    EXPECT_EQ(hw::ecmp_ids.is_held(1, ecmp_id), reports);
    EXPECT_EQ(hw::fec_ids.is_held(1, stored.ldi_fec_id[0]), reports);
    EXPECT_FALSE(hw::fec_ids.is_held(1, old_path) && moves);
    EXPECT_EQ(hw::ecmp.find(1, {ecmp_id}).has_value(),
              reports || std::string_view(fails) == "dnxsdk_l3_ecmp_fec_delete");
    if (!narrowed_again || !reports) continue;

    EXPECT_EQ(this->card->update(group), result_ok);
    EXPECT_EQ(stored.obj_npu_mask, 0b01);
    EXPECT_FALSE(hw::ecmp_ids.is_held(1, ecmp_id));
    EXPECT_FALSE(hw::fec_ids.is_held(1, stored.ldi_fec_id[0]));
    EXPECT_FALSE(hw::ecmp.find(1, {ecmp_id}).has_value());
  }
  for (const auto& group : groups) EXPECT_EQ(this->card->remove(group), result_ok);
  // What IPv4 could not delete on NPU 1 stays there for good: the FEC, and the three ECMP groups.
  const auto kind = [](const char* name) { return testing::Field(&services::Item::kind, name); };
  if (reports) {
    EXPECT_THAT(this->card->leftovers(), IsEmpty());
  } else {
    EXPECT_THAT(this->card->leftovers(), UnorderedElementsAre(kind("fec"), kind("ecmp"), kind("ecmp"), kind("ecmp")));
  }
  EXPECT_EQ(hw::fec_ids.bad_frees() + hw::ecmp_ids.bad_frees(), 0);
}

TYPED_TEST(IpGroups, AFailedReservationOnOneNpuLeavesNothingOnAnyAndAnUpdateRecovers) {
  this->start();
  const auto group = this->group_of({11, 12});
  const size_t trap_fecs = hw::fec_ids.in_use();
  inject({.function = "dnxsdk_fec_id_allocate", .npu = 1, .nth = 2, .result = BCM_E_RESOURCE});

  EXPECT_EQ(this->card->create(group), result_out_of_resource);
  EXPECT_EQ(this->stored(group).fec_id, srv_punt_get_drop_fec());
  EXPECT_EQ(this->stored(group).ldi_fec_id.size(), 0);
  EXPECT_EQ(hw::fec_ids.in_use(), trap_fecs);
  EXPECT_EQ(hw::ecmp_ids.in_use(), 0);

  EXPECT_EQ(this->card->update(group), result_ok);
  EXPECT_THAT(members(this->stored(group).fec_id, 1), SizeIs(2));
  this->expect_clean_removal(group);
}

// The group on the drop FEC takes all its ids afresh in the update, its ECMP ids too, on the NPU that it leaves.
TYPED_TEST(IpGroups, AGroupOnTheDropFecThatLeavesAnNpuAsItRecoversGivesBackAllItTookThere) {
  this->start();
  auto group = this->group_of({11, 12});
  inject({.function = "dnxsdk_fec_id_allocate", .npu = 1, .nth = 2, .result = BCM_E_RESOURCE});
  ASSERT_EQ(this->card->create(group), result_out_of_resource);

  group.obj_npu_mask = 0b01;
  EXPECT_EQ(this->card->update(group), result_ok);
  EXPECT_THAT(members(this->stored(group).fec_id), SizeIs(2));
  EXPECT_EQ(hw::ecmp.size(1), 0);
  EXPECT_FALSE(hw::ecmp_ids.is_held(1, this->stored(group).fec_id));
  this->expect_clean_removal(group);
}

TYPED_TEST(IpGroups, AGroupWithoutEcmpThatCannotMoveFallsToTheDropFecAndRetiresItsIds) {
  this->start();
  this->card->create(this->group_of({11}));
  const size_t trap_fecs = hw::fec_ids.in_use() - 1;
  hw::fec_ids.set_capacity(trap_fecs + 1);

  const auto group = this->group_of({11, 21}, /*with_protection=*/true);
  EXPECT_EQ(this->card->update(group), result_out_of_resource);
  EXPECT_EQ(this->stored(group).fec_id, srv_punt_get_drop_fec());
  EXPECT_EQ(hw::fec_ids.in_use(), trap_fecs);
  this->expect_clean_removal(group);
}

TYPED_TEST(IpGroups, MixedGroupsShareTheirNextHopsFecWhichGoesWithTheNextHop) {
  this->start(two_level);
  const auto first = this->mixed_group(1);
  const auto second = this->mixed_group(2);
  ASSERT_EQ(this->card->create(first), result_ok);
  ASSERT_EQ(this->card->create(second), result_ok);

  const uint32_t shared = this->card->stored(this->next_hop).ipnh_fec_id[1];
  EXPECT_THAT(fec(shared, 1), Has({{"destination", 12},
                                   {"encap", 555},
                                   {"cascaded", 1},
                                   {"path_fec", 0},
                                   {"replace", std::is_same_v<TypeParam, Ipv4>}}));
  EXPECT_THAT(fec(this->stored(second).ldi_fec_id[1], 1),
              Has({{"destination", shared}, {"encap", 0}, {"cascaded", 0}}));
  EXPECT_THAT(fec(this->stored(second).ldi_fec_id[0], 1), Has({{"destination", other_fec}}));
  // Each group marks the slot that reaches its port through the next hop's FEC.
  for (const auto* group : {&this->stored(first), &this->stored(second)}) {
    EXPECT_EQ(group->path_ipnh_ref[0], 0);
    EXPECT_EQ(group->path_ipnh_ref[1], 1);
  }
  this->card->remove(first);
  this->expect_clean_removal(second);
}

// A slot that leads to another object is no port's, even where it names a port too: a group of such slots is not mixed,
// and its FECs keep their encapsulations.
TYPED_TEST(IpGroups, ASlotOfAnObjectThatNamesAPortLeavesTheGroupUnmixed) {
  this->start(two_level);
  auto group = this->group_of({0, 12});
  group.path_obj_fec.assign({other_fec, other_fec});
  group.encap_id.assign({101, 102});
  ASSERT_EQ(this->card->create(group), result_ok);
  EXPECT_THAT(fec(this->stored(group).ldi_fec_id[1]), Has({{"destination", other_fec}, {"encap", 102}}));
  this->expect_clean_removal(group);
}

// A cascaded group's FECs and ECMP group are of the first level, and the others of the group's own.
TYPED_TEST(IpGroups, ACascadedGroupIsOfTheFirstLevel) {
  this->start(two_level);
  for (const auto& [mode, level] : {std::pair{0, 1}, {2, 2}}) {
    SCOPED_TRACE(mode);
    auto group = this->group_of({11, 12});
    group.cascade_mode.set(mode);
    group.fec_level.set(2);
    ASSERT_EQ(this->card->create(group), result_ok);
    EXPECT_EQ(this->stored(group).is_cascaded, mode == 0);
    EXPECT_THAT(fec(this->stored(group).ldi_fec_id[0]), Has({{"level", level}}));
    EXPECT_THAT(hw::ecmp.find(0, {this->stored(group).fec_id.get()}).value(), Has({{"level", level}}));
    ASSERT_EQ(this->card->remove(group), result_ok);
  }
  EXPECT_THAT(this->card->leftovers(), IsEmpty());
}

// With two-level load balancing a FEC carries the mapped value of its slot's interface: in a cascaded group always, in
// another only for a slot with a link-level next hop on a router interface.
TYPED_TEST(IpGroups, FecsCarryTheMappedValueOfTheirInterface) {
  this->start(two_level);
  ASSERT_EQ(this->card->create(this->next_hop), result_ok);
  const srv_llnh_st neighbour({.intf = 7, .mac_addr = mac("02:00:00:00:00:01")});
  ASSERT_EQ(this->card->create(neighbour), result_ok);
  struct Case {
    uint8_t cascade_mode;
    bool with_neighbour;
    int64_t mapped;
  };
  for (const Case& each : {Case{0, false, 7}, Case{2, false, 0}, Case{2, true, 7}}) {
    SCOPED_TRACE(testing::Message() << int{each.cascade_mode} << each.with_neighbour);
    auto group = this->group_of({11, 12});
    group.cascade_mode.set(each.cascade_mode);
    for (const uint32_t slot : {0, 1}) (group.*TypeParam::next_hops).set(slot, this->card->handle(this->next_hop));
    if (each.with_neighbour) group.nexthop_next_obj_llnh_refhdl.set(0, this->card->handle(neighbour));
    ASSERT_EQ(this->card->create(group), result_ok);
    EXPECT_THAT(fec(this->stored(group).ldi_fec_id[0]), Has({{"rif", each.mapped}}));
    ASSERT_EQ(this->card->remove(group), result_ok);
  }
  this->card->remove(neighbour);
  this->card->remove(this->next_hop);
  EXPECT_THAT(this->card->leftovers(), IsEmpty());
}

// An IPv4 slot may name its next hop through the object between the path and the next hop.
TEST_F(Ipv4Groups, ASlotReachesItsNextHopThroughThePathObject) {
  start(two_level);
  ASSERT_EQ(card->create(next_hop), result_ok);
  srv_pathnh_st between({.path_id = 1});
  between.ipnh_refhdl.set(card->handle(next_hop));
  ASSERT_EQ(card->create(between), result_ok);
  Group group = group_of({0, 12});
  group.path_obj_fec.set(0, other_fec);
  group.path_next_obj_hdl.set(1, card->handle(between));
  ASSERT_EQ(card->create(group), result_ok);
  const uint32_t shared = card->stored(next_hop).ipnh_fec_id[1];
  EXPECT_THAT(fec(shared, 1), Has({{"destination", 12}}));
  EXPECT_THAT(fec(stored(group).ldi_fec_id[1], 1), Has({{"destination", shared}}));
  EXPECT_EQ(card->remove(group), result_ok);
  EXPECT_EQ(card->remove(between), result_ok);
  EXPECT_EQ(card->remove(next_hop), result_ok);
  EXPECT_THAT(card->leftovers(), IsEmpty());
}

TYPED_TEST(IpGroups, AMixedGroupWithoutItsNextHopIsOutOfResources) {
  this->start(two_level);
  auto group = this->mixed_group();
  (group.*TypeParam::next_hops).clear_all();

  EXPECT_EQ(this->card->create(group), result_invalid_argument);
  EXPECT_TRUE(this->stored(group).is_oor);
  this->expect_clean_removal(group);
}

TYPED_TEST(IpGroups, EachFaultPointFailsTheCreateAndARetryCompletesIt) {
  this->start(two_level);
  for (const char* point : TypeParam::points) {
    SCOPED_TRACE(point);
    const auto group = this->mixed_group();
    inject({.point = point, .npu = 1});
    EXPECT_EQ(this->card->create(group), injected_failure);
    EXPECT_EQ(this->card->retry(group), result_ok);
    EXPECT_THAT(members(this->stored(group).fec_id, 1), SizeIs(2));
    EXPECT_TRUE(this->stored(group).fec_id.is_set());
    this->expect_clean_removal(group);
  }
}

// A group whose create failed is deleted without a retry: what the create never wrote, its ECMP group too, is gone.
TYPED_TEST(IpGroups, ACreateThatFailedAtAnyFaultPointIsDeletedCleanly) {
  this->start(two_level);
  for (const char* point : TypeParam::points) {
    SCOPED_TRACE(point);
    const auto group = this->mixed_group();
    inject({.point = point, .npu = 1});
    EXPECT_EQ(this->card->create(group), injected_failure);
    this->expect_clean_removal(group);
  }
}

TYPED_TEST(IpGroups, AFailedPathTakesBackTheEarlierOnesInTheGenerationsOrder) {
  this->start({.npus = 1, .generation = 1});
  const auto group = this->group_of({11, 12, 21, 22}, /*with_protection=*/true);
  inject({.function = "dnxsdk_l3_fec_create", .nth = 4});

  EXPECT_EQ(this->card->create(group), injected_failure);
  const Ids expected = std::is_same_v<TypeParam, Ipv4> ? Ids{3, 2, 0, 1} : Ids{0, 1};
  EXPECT_EQ(fecs_in("dnxsdk_l3_fec_delete", this->stored(group).ldi_fec_id[0]), expected);
  // The slots whose FECs went are no longer marked as written; the IPv6 table leaves the backup of the failed path.
  Ids marked;
  for (uint32_t slot = 0; slot < 4; ++slot) {
    if (this->stored(group).ldi_fec_id.is_set(slot)) marked.push_back(slot);
  }
  EXPECT_EQ(marked, (std::is_same_v<TypeParam, Ipv4> ? Ids{} : Ids{3}));

  EXPECT_EQ(this->card->update(group), result_ok);
  EXPECT_THAT(members(this->stored(group).fec_id), SizeIs(2));
  this->expect_clean_removal(group);
}

TYPED_TEST(IpGroups, DescriptorsGetAnEcmpGroupEachAndTheFirstFailureCounts) {
  this->start();
  auto group = this->group_of({11, 12, 13});
  group.forward_class_mode.set(true);
  group.num_ecmp_desc.set(3);
  group.ecmp_desc.assign({{.first = 1, .count = 2}, {}, {.first = 0, .count = 1}});
  ASSERT_EQ(this->card->create(group), result_ok);
  const int64_t first = this->stored(group).ldi_fec_id[0];
  EXPECT_THAT(members(this->stored(group).fec_id), ElementsAre(first + 1, first + 2));
  EXPECT_THAT(members(this->stored(group).fec_id + 1), SizeIs(3));
  EXPECT_EQ(hw::ecmp_ids.in_use(), (std::is_same_v<TypeParam, Ipv4> ? 8 : 3));

  inject({.function = "dnxsdk_l3_ecmp_fec_create"});
  group.ecmp_attr.set(1);
  EXPECT_EQ(this->card->update(group), injected_failure);
  EXPECT_THAT(asic::Invariant::violations(), IsEmpty());

  group.num_ecmp_desc.set(2);
  EXPECT_EQ(this->card->update(group), result_ok);
  EXPECT_EQ(hw::ecmp.size(0), 2);

  hw::fec_ids.set_capacity(0);
  calls();
  EXPECT_EQ(this->card->update(this->group_of({11, 12, 13, 14})), result_out_of_resource);
  EXPECT_THAT(hw::ecmp.entries(1), testing::Each(Has({{"members", Ids{srv_punt_get_drop_fec()}}})));
  EXPECT_EQ(this->stored(group).ldi_fec_id.size(), 4);
  EXPECT_EQ(this->stored(group).ldi_fec_id.slice(0, 4), std::vector<uint32_t>(4, srv_punt_get_drop_fec()));
  // Each of them once.
  Ids written;
  for (const asic::JournalEntry& call : calls_to("dnxsdk_l3_ecmp_fec_create")) {
    if (call.arguments["npu"] == 0) written.push_back(call.arguments.number("ecmp_id") - this->stored(group).fec_id);
  }
  EXPECT_THAT(written, ElementsAre(0, 1));
  this->expect_clean_removal(group);
}

// Descriptors have ECMP groups even over one path, and give their ids back with the group.
TYPED_TEST(IpGroups, DescriptorsOverOnePathHaveTheirEcmpGroupsUntilTheGroupGoes) {
  this->start();
  auto group = this->group_of({11});
  group.desc_mode.set(true);
  group.num_ecmp_desc.set(2);
  group.ecmp_desc.assign({{.first = 0, .count = 1}, {.first = 0, .count = 1}});
  ASSERT_EQ(this->card->create(group), result_ok);
  const uint32_t path_fec = this->stored(group).ldi_fec_id[0];
  for (const uint32_t k : {0, 1}) EXPECT_THAT(members(this->stored(group).fec_id + k), ElementsAre(path_fec));
  this->expect_clean_removal(group);
  EXPECT_EQ(hw::ecmp.size(0), 0);
}

TYPED_TEST(IpGroups, CountsThatDisagreeAreRefusedAndChangeNothing) {
  this->start();
  const auto group = this->group_of({11, 12});
  this->card->create(group);
  calls();
  auto no_room_for_backups = group;
  no_room_for_backups.with_protection.set(1);
  auto past_the_slots = group;
  past_the_slots.desc_mode.set(true);
  past_the_slots.num_ecmp_desc.set(1);
  past_the_slots.ecmp_desc.assign({{.first = 1, .count = 2}});

  for (const auto& bad : {no_room_for_backups, past_the_slots})
    EXPECT_EQ(this->card->update(bad), result_invalid_argument);
  EXPECT_THAT(calls(), IsEmpty());
}

// Without primary paths a group holds the ids of its slots, and writes no FEC or ECMP group.
TYPED_TEST(IpGroups, AGroupWithoutPrimaryPathsWritesNothing) {
  this->start();
  const size_t trap_fecs = hw::fec.size(0);
  auto group = this->group_of({11, 12});
  group.num_primary_paths.set(0);
  ASSERT_EQ(this->card->create(group), result_ok);
  EXPECT_EQ(this->stored(group).ldi_fec_id.size(), 2);
  EXPECT_EQ(this->stored(group).fec_id, 0);
  EXPECT_EQ(hw::fec.size(0), trap_fecs);
  EXPECT_EQ(hw::ecmp.size(0), 0);
  this->expect_clean_removal(group);
}

TEST_F(Ipv4Groups, AnEmptyDescriptorHasAnEcmpGroupOnlyInForwardClassMode) {
  start();
  Group group = group_of({11, 12});
  group.desc_mode.set(true);
  group.num_ecmp_desc.set(8);
  group.ecmp_desc.assign({{.first = 0, .count = 1}});
  ASSERT_EQ(card->create(group), result_ok);

  for (const bool by_forward_class : {true, false}) {
    group.forward_class_mode.set(by_forward_class);
    ASSERT_EQ(card->update(group), result_ok);
    EXPECT_EQ(hw::ecmp.size(1), by_forward_class ? 8 : 1);
  }
  expect_clean_removal(group);
}

TEST_F(Ipv4Groups, ANestedGroupFollowsTheFecsOfTheGroupBehindIt) {
  start();
  const Group inner = group_of({11, 12, 21, 22}, /*with_protection=*/true, /*id=*/2);
  card->create(inner);
  Group nested = group_of({0});
  nested.is_nested_group.set(true);
  nested.ipnhgroup_refhdl.set(0, card->handle(inner));
  ASSERT_EQ(card->create(nested), result_ok);
  EXPECT_EQ(members(stored(nested).fec_id), members(stored(inner).fec_id));

  card->update(group_of({11, 12, 13}, /*with_protection=*/false, /*id=*/2));
  EXPECT_THAT(members(stored(nested).fec_id), SizeIs(3));
  EXPECT_EQ(members(stored(nested).fec_id), members(stored(inner).fec_id));

  // Behind an IPv6 group of protected paths too, it spreads over their primaries.
  srv_ip6nhgroup_st inner6({.group_key = {.id = 3}});
  inner6.num_paths.set(4);
  inner6.num_primary_paths.set(2);
  inner6.with_protection.set(true);
  inner6.path_port.assign({31, 32, 41, 42});
  ASSERT_EQ(card->create(inner6), result_ok);
  Group over6 = group_of({0}, /*with_protection=*/false, /*id=*/4);
  over6.is_nested_group.set(true);
  over6.ip6nhgroup_refhdl.set(0, card->handle(inner6));
  ASSERT_EQ(card->create(over6), result_ok);
  EXPECT_THAT(members(stored(over6).fec_id), SizeIs(2));
  EXPECT_EQ(members(stored(over6).fec_id), members(card->stored(inner6).fec_id));
  card->remove(over6);
  card->remove(inner6);

  card->remove(inner);
  expect_clean_removal(nested);
}

// A nested group holds no FECs, so it is never in pair mode, where its spare slot would give back FEC id 1 as the
// partner of a FEC that it does not have.
TEST_F(Ipv6Groups, ANestedGroupOnAnEarlyRevisionHoldsNoFecPairs) {
  start(early_two_level);
  const Group inner = group_of({11, 12}, /*with_protection=*/false, /*id=*/2);
  card->create(inner);
  Group nested = group_of({0, 0});
  nested.num_primary_paths.set(1);
  nested.cascade_mode.set(2);
  nested.is_nested_group.set(true);
  nested.ip6nhgroup_refhdl.set(0, card->handle(inner));
  ASSERT_EQ(card->create(nested), result_ok);
  EXPECT_EQ(members(stored(nested).fec_id), members(stored(inner).fec_id));
  calls();
  EXPECT_EQ(card->remove(nested), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_fec_id_delete"), Not(Contains(Called("dnxsdk_fec_id_delete", {{"first_id", 1}}))));
  card->remove(inner);
  EXPECT_THAT(card->leftovers(), IsEmpty());
}

// A group that keeps its FECs and moves a port's path to another next hop gives that next hop a FEC of its own.
TYPED_TEST(IpGroups, AMixedGroupThatMovesAPathToAnotherNextHopInPlaceGivesThatOneAFec) {
  this->start(two_level);
  auto group = this->mixed_group();
  ASSERT_EQ(this->card->create(group), result_ok);
  const uint32_t path_fec = this->stored(group).ldi_fec_id[1];
  typename TypeParam::NextHop other{{.intf = 8}};
  other.encap_id.set(556);
  this->card->create(other);

  (group.*TypeParam::next_hops).set(1, this->card->handle(other));
  ASSERT_EQ(this->card->update(group), result_ok);
  EXPECT_EQ(this->stored(group).ldi_fec_id[1], path_fec);
  const uint32_t own_fec = this->card->stored(other).ipnh_fec_id[1];
  ASSERT_NE(own_fec, 0);
  EXPECT_THAT(fec(path_fec, 1), Has({{"destination", own_fec}}));
  EXPECT_THAT(fec(own_fec, 1), Has({{"destination", 12}, {"encap", 556}}));
  this->card->remove(other);
  this->expect_clean_removal(group);
}

class ProtectionPairs : public Ipv4Groups, public testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(EarlyRevision, ProtectionPairs, testing::Bool());

TEST_P(ProtectionPairs, AreWrittenBelowThePathKeptInPlaceAndGivenBackOnFailure) {
  start(GetParam() ? early_two_level : two_level);
  Group group = group_of({0, 12, 0, 22}, /*with_protection=*/true);
  group.path_obj_fec.assign({other_fec, 0, other_fec, 0});
  group.failover_id.assign({0, 5, 0, 5});
  for (const char* point :
       {"FEC_ALLOC_IPNHGROUP_FIXUP_CSCD_PROT_FEC_ALLOC", "FEC_CREATE_IPNHGROUP_FIXUP_CSCD_PROT_FEC_CREATE"}) {
    inject({.point = point, .nth = 2});
    EXPECT_EQ(card->create(group), injected_failure);
    expect_clean_removal(group);
  }

  ASSERT_EQ(card->create(next_hop), result_ok);
  for (const uint32_t slot : {1, 3}) group.nexthop_next_obj_ipnh_refhdl.set(slot, card->handle(next_hop));
  ASSERT_EQ(card->create(group), result_ok);
  const uint32_t pair = stored(group).path_pair_fec[1];
  EXPECT_THAT(fec(stored(group).ldi_fec_id[1]), Has({{"destination", pair}, {"encap", 0}}));
  // They carry the mapped value of their interface, as a cascaded group's FECs do.
  EXPECT_THAT(fec(pair), Has({{"destination", 12}, {"protecting", 0}, {"failover_id", 5}, {"rif", 7}}));
  EXPECT_EQ(stored(group).ldi_fec_id[3] != 0, GetParam());
  EXPECT_EQ(stored(group).ldi_fec_id.size(), GetParam() ? 4 : 2);

  group.path_port.set(3, 23);
  ASSERT_EQ(card->update(group), result_ok);
  EXPECT_THAT(fec(pair + 1, 1), Has({{"destination", 23}, {"protecting", 1}, {"replace", 1}}));
  expect_clean_removal(group);
}

// An NPU that joins takes the ids that the group holds as the create takes them: a protection pair as two FECs of the
// first level in one call, and all of a group's ECMP ids in one call.
TEST_F(Ipv4Groups, AnNpuThatJoinsTakesEachPairAndTheEcmpIdsInOneCallAsTheCreateDoes) {
  start(two_level);
  Group protected_group = group_of({0, 12, 0, 22}, /*with_protection=*/true);
  protected_group.path_obj_fec.assign({other_fec, 0, other_fec, 0});
  protected_group.failover_id.assign({0, 5, 0, 5});
  Group by_class = group_of({11, 12, 13}, /*with_protection=*/false, /*id=*/2);
  by_class.forward_class_mode.set(true);
  by_class.num_ecmp_desc.set(1);
  by_class.ecmp_desc.assign({{.first = 0, .count = 3}});
  for (Group* group : {&protected_group, &by_class}) {
    group->obj_npu_mask = 0b01;
    ASSERT_EQ(card->create(*group), result_ok);
  }
  const uint32_t pair = stored(protected_group).path_pair_fec[1];
  const uint32_t ecmp_id = stored(by_class).fec_id;
  ASSERT_NE(pair, 0);
  calls();

  for (Group* group : {&protected_group, &by_class}) {
    group->obj_npu_mask = 0b11;
    ASSERT_EQ(card->update(*group), result_ok);
  }
  std::vector<asic::JournalEntry> pairs;
  std::vector<asic::JournalEntry> ecmp_ids;
  for (const asic::JournalEntry& call : calls_to("dnxsdk_fec_id_allocate")) {
    if (call.arguments.number("pair") != 0) pairs.push_back(call);
    if (call.arguments.number("space") == 1) ecmp_ids.push_back(call);
  }
  EXPECT_THAT(
      pairs,
      ElementsAre(Called(
          "dnxsdk_fec_id_allocate",
          {{"npu", 1}, {"count", 2}, {"space", 0}, {"given_id", pair}, {"general", 0}, {"level", 1}, {"owner", 61}})));
  EXPECT_THAT(ecmp_ids,
              ElementsAre(Called("dnxsdk_fec_id_allocate", {{"npu", 1}, {"count", 1}}),
                          Called("dnxsdk_fec_id_allocate", {{"npu", 1}, {"count", 8}, {"given_id", ecmp_id}})));
  EXPECT_THAT(members(ecmp_id, 1), SizeIs(3));
  EXPECT_THAT(fec(pair + 1, 1), Has({{"destination", 22}, {"protecting", 1}, {"failover_id", 5}}));
  card->remove(by_class);
  expect_clean_removal(protected_group);
}

TEST_F(Ipv4Groups, PathsWithoutFailoverIdsAreNotTakenForAProtectionPair) {
  start(two_level);
  Group group = mixed_group();
  group.num_paths.set(4);
  group.with_protection.set(1);
  group.path_port.set(3, 22);
  group.nexthop_next_obj_ipnh_refhdl.set(3, card->handle(next_hop));

  ASSERT_EQ(card->create(group), result_ok);
  EXPECT_EQ(stored(group).path_pair_fec[1], 0);
  expect_clean_removal(group);
}

TEST_F(Ipv6Groups, ADeleteGoesOnAfterAMissingFecButStopsAtAnotherFailure) {
  start({.npus = 1});
  const Group group = group_of({11, 12, 13});
  card->create(group);
  const uint32_t first = stored(group).ldi_fec_id[0];
  inject({.function = "dnxsdk_l3_fec_delete", .result = BCM_E_NOT_FOUND});
  inject({.function = "dnxsdk_l3_fec_delete", .nth = 2});

  EXPECT_EQ(card->remove(group), injected_failure);
  EXPECT_THAT(fecs_in("dnxsdk_l3_fec_delete", first), ElementsAre(0, 1));
  expect_clean_removal(group);
}

// A delete that stops keeps the group, without the next-hop mark of the slots that it walked.
TEST_F(Ipv6Groups, ADeleteThatStopsClearsTheNextHopMarkOfTheSlotsItWalked) {
  start({.npus = 1, .settings = {{"two_level_lb", 1}}});
  // One path, without an ECMP group, whose backup reaches its port through the next hop's FEC.
  next_hop.encap_id.set(555);
  card->create(next_hop);
  Group group = group_of({0, 12}, /*with_protection=*/true);
  group.path_obj_fec.set(0, other_fec);
  group.next_obj_ip6nh_refhdl.set(1, card->handle(next_hop));
  ASSERT_EQ(card->create(group), result_ok);
  ASSERT_EQ(stored(group).path_ipnh_ref[1], 1);
  inject({.function = "dnxsdk_l3_fec_delete", .nth = 2});
  EXPECT_EQ(card->remove(group), injected_failure);
  EXPECT_EQ(stored(group).path_ipnh_ref[1], 0);
  expect_clean_removal(group);
}

// A slot without other encapsulations takes its last resort, the recycle one (IPv4) or the v6-over-v4 one (IPv6); one
// without any has none.
TYPED_TEST(IpGroups, ASlotWithoutOtherEncapsulationsTakesItsLastResort) {
  this->start();
  auto group = this->group_of({11, 12});
  (group.*TypeParam::last_resort_encap).set(0, 0x700);
  ASSERT_EQ(this->card->create(group), result_ok);
  EXPECT_THAT(fec(this->stored(group).ldi_fec_id[0]), Has({{"encap", 0x700}}));
  EXPECT_THAT(fec(this->stored(group).ldi_fec_id[1]), Has({{"encap", 0}}));
  this->expect_clean_removal(group);
}

// In a mixed group that keeps its FECs, an IPv6 slot that loses its next hop leads straight to its port.
TEST_F(Ipv6Groups, AMixedSlotWithoutANextHopLeadsStraightToItsPort) {
  start(two_level);
  Group group = mixed_group();
  ASSERT_EQ(card->create(group), result_ok);
  group.next_obj_ip6nh_refhdl.clear_all();
  ASSERT_EQ(card->update(group), result_ok);
  EXPECT_THAT(fec(stored(group).ldi_fec_id[1]), Has({{"destination", 12}, {"replace", 1}}));
  expect_clean_removal(group);
}

// The IPv6 next hop's own FEC id is a general one whatever the group's FEC mode; the IPv4 one follows the group's.
TYPED_TEST(IpGroups, ANextHopsFecIdIsGeneralUnlessAnIpv4GroupIsInAFecMode) {
  this->start(two_level);
  auto group = this->mixed_group();
  group.fec_mode_a.set(1);
  calls();
  ASSERT_EQ(this->card->create(group), result_ok);
  Ids general;
  for (const asic::JournalEntry& call : calls_to("dnxsdk_fec_id_allocate")) {
    if (call.arguments["owner"] == (std::is_same_v<TypeParam, Ipv4> ? 63 : 64))
      general.push_back(call.arguments.number("general"));
  }
  const int64_t expected = std::is_same_v<TypeParam, Ipv4> ? 0 : 1;
  EXPECT_EQ(general, (Ids{expected, expected}));
  this->expect_clean_removal(group);
}

TYPED_TEST(IpGroups, OnlyAnIpv6NextHopStaysWhenItsFecCannotBeDeleted) {
  this->start(two_level);
  const auto group = this->mixed_group();
  this->card->create(group);
  this->card->remove(group);
  inject({.function = "dnxsdk_l3_fec_delete", .npu = 1});

  EXPECT_EQ(this->card->remove(this->next_hop), (std::is_same_v<TypeParam, Ipv6> ? injected_failure : result_ok));
}

TEST_F(Ipv4Groups, WhereNpusCanBePulledANextHopFreesItsIdOnAllOfThemAfterEachDelete) {
  start(two_level);
  const Group group = mixed_group();
  card->create(group);
  card->remove(group);
  setting::npu_oir_allowed.set(1);
  calls();

  card->remove(next_hop);
  const auto freed = [](int npu) { return Called("dnxsdk_fec_id_delete", {{"npu", npu}, {"owner", 63}}); };
  const auto deleted = [](int npu) { return Called("dnxsdk_l3_fec_delete", {{"npu", npu}, {"keep_id", 0}}); };
  EXPECT_THAT(calls(), ElementsAre(deleted(0), freed(0), freed(1), deleted(1), freed(0), freed(1)));
  EXPECT_THAT(card->leftovers(), IsEmpty());
  EXPECT_EQ(hw::fec_ids.refusals(), 0);
}

}  // namespace
