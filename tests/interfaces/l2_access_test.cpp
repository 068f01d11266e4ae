#include "asic/etm.h"
#include "interfaces/ipsub_server.h"
#include "l2intf_test.h"
#include "tables/dot1x.h"
#include "tables/gil.h"
#include "tables/giport.h"
#include "tables/ipsub.h"
#include "tables/l1port.h"
#include "tables/l2vlanrange.h"
#include "tables/lagport.h"
#include "tables/pwhe.h"
#include "tables/tmport.h"

namespace {

using namespace l2intf_test;

class L2Access : public OnBothGenerations {
 protected:
  Card card{{.generation = generation()}};
};
ON_BOTH_GENERATIONS(L2Access);

TEST_P(L2Access, ABundlesVlanRangeFollowsItsMask) {
  srv_l2vlanrange_st range({.ifh = port_ifh, .vlan_low = 100, .vlan_high = 199});
  range.intf_type.set(2);
  range.lagport_gport.set(40);
  range.port_gport.set(41);
  range.npu_mask.set(0b01);
  ASSERT_EQ(card.create(range), result_ok);
  range.npu_mask.set(0b10);
  ASSERT_EQ(card.update(range), result_ok);
  EXPECT_EQ(hw::vlan_range.size(0), 0);
  EXPECT_THAT(column(hw::vlan_range, 1, "port"), ElementsAre(generation() == 2 ? 40 : 41));
}

TEST_P(L2Access, ASubInterfaceLetsInOnlyItsOwnPortsMacs) {
  for (const uint32_t ifh : {port_ifh - 1, port_ifh, port_ifh + 1}) {
    srv_dot1x_st entry({.ifh = ifh, .sa_mac_addr = {2, 0, 0, 0, 0, static_cast<uint8_t>(ifh)}});
    entry.npu_mask.set(0b10);
    ASSERT_EQ(card.create(entry), result_ok);
  }
  srv_l2intf_st l2intf = sub_interface(0b01);
  l2intf.sa_enable.set(1);
  ASSERT_EQ(card.create(l2intf), result_ok);
  EXPECT_THAT(hw::dot1x_mac.entries(0),
              ElementsAre(Has({{"vlan", 10}, {"mac", mac("02:00:00:00:00:00")}}), Has({{"vlan", 20}})));
}

TEST_P(L2Access, Dot1xWalksFinishAndReportTheirFirstFailure) {
  constexpr auto failure = static_cast<tuk_gulvatno>(BCM_E_INTERNAL);
  const char* add_mac = generation() == 2 ? "dnxsdk_dot1x_add_remove_mac_j2" : "dnxsdk_dot1x_add_mac";
  ASSERT_EQ(card.create(sub_interface()), result_ok);

  srv_l2intf_st event = change();
  event.sa_enable.set(1);
  event.sa_mac_event.set({.mac = mac("02:00:00:00:00:09"), .event = 1});
  ASSERT_EQ(card.update(event), result_ok);
  inject({.function = "dnxsdk_dot1x_set_feature"});
  EXPECT_EQ(card.raise_event(event, 36, 4, framework::Delivery::update), failure);
  EXPECT_EQ(hw::dot1x_check.size(0) + hw::dot1x_check.size(1), 3);

  inject({.function = add_mac});
  EXPECT_EQ(card.raise_event(event, 36, 8, framework::Delivery::update), failure);
  EXPECT_EQ(hw::dot1x_mac.size(0) + hw::dot1x_mac.size(1), 3);

  inject({.function = add_mac});
  EXPECT_EQ(card.create(srv_dot1x_st({.ifh = 1})), failure);
}

// A range goes onto each NPU that joins its mask and off each that leaves; an NPU that cannot take it stops the walk
// with its code, and the walk is done again in full by the next update. The delete goes on past a failure.
TEST_P(L2Access, AVlanRangeStopsAtAnNpuThatCannotTakeItButItsDeleteGoesOn) {
  srv_l2vlanrange_st range({.ifh = port_ifh, .vlan_low = 100, .vlan_high = 199});
  range.port_gport.set(41);
  range.npu_mask.set(0);
  ASSERT_EQ(card.create(range), result_ok);
  EXPECT_EQ(card.stored(range).is_programmed, 1);

  range.npu_mask.set(0b11);
  inject({.function = "dnxsdk_l2_vlan_ranges_handle", .npu = 0});
  EXPECT_EQ(card.update(range), injected_failure);
  EXPECT_EQ(hw::vlan_range.size(0) + hw::vlan_range.size(1), 0) << "the walk stopped at NPU 0";
  ASSERT_EQ(card.update(range), result_ok);
  EXPECT_EQ(hw::vlan_range.size(0) + hw::vlan_range.size(1), 2);
  EXPECT_EQ(card.stored(range).old_npu_mask, 0b11);
  calls();
  ASSERT_EQ(card.update(range), result_ok);
  EXPECT_THAT(calls(), IsEmpty()) << "nothing joins or leaves";

  inject({.function = "dnxsdk_l2_vlan_ranges_handle", .npu = 0});
  EXPECT_EQ(card.remove(range), result_ok);
  EXPECT_EQ(hw::vlan_range.size(1), 0);
}

// A port made from an interface list keeps the LIF and RIF that the SDK gives it and is deleted by that LIF; the
// SDK's failure is its answer as it stands.
TEST(GilPort, KeepsItsLifAndRifAndIsDeletedByThatLif) {
  const Card card;
  srv_giport_st port({.giport_intf = 0x600, .giport_npu = 1});
  port.giport_port.set(9);
  ASSERT_EQ(card.create(port), result_ok);
  const srv_giport_st& made = card.stored(port);
  EXPECT_THAT(hw::giport.entries(1), ElementsAre(Has({{"port", 9}, {"lif", int64_t{made.lif}}})));
  EXPECT_EQ(made.rif, made.lif) << "as the SDK gave them";
  ASSERT_EQ(card.remove(port), result_ok);
  EXPECT_EQ(hw::giport.size(1), 0);

  inject({.function = "dnxsdk_giport_create", .result = BCM_E_RESOURCE});
  EXPECT_EQ(card.create(port), static_cast<tuk_gulvatno>(BCM_E_RESOURCE));
}

// A head-end takes the ETM mode of the first active member of its interface list that leads to a port: a bundle
// leads by its first local member; a bundle that is not found or has no local member, an empty slot and a member
// without a port pass to the next. With no active member it is not in ETM mode.
TEST(HeadEnd, TakesTheEtmModeOfTheFirstMemberThatLeadsToAPort) {
  const Card card;
  for (const auto& [ifh, mode] : {std::pair<uint32_t, uint8_t>{0x301, 0}, {0x302, 1}, {0x303, 0}}) {
    srv_l1port_st port({.intf = ifh});
    port.is_etm_mode.set(mode);
    card.create(port);
  }
  srv_lagport_st without_local({.intf = 0x201});
  without_local.max_member_count.set(1);
  without_local.mifh.set(0, 0x303);
  ASSERT_EQ(card.create(without_local), result_ok);
  srv_lagport_st with_local({.intf = 0x202});
  with_local.max_member_count.set(2);
  with_local.mifh.set(0, 0x301);
  with_local.mifh.set(1, 0x302);
  with_local.is_local.set(1, 1);
  ASSERT_EQ(card.create(with_local), result_ok);

  srv_gil_st gil({.gil_intf = 0x500});
  const struct {
    uint32_t ifh;
    bool is_bundle;
  } members[] = {{0x200, true}, {0x201, true}, {0, false}, {0x305, false}, {0x202, true}, {0x303, false}};
  for (uint32_t i = 0; i < std::size(members); ++i) {
    gil.mifh.set(i, members[i].ifh);
    gil.is_bundle.set(i, members[i].is_bundle);
  }
  gil.active_member_cnt.set(std::size(members));
  ASSERT_EQ(card.create(gil), result_ok);
  srv_pwhe_st pwhe({.intf = port_ifh});
  pwhe.gil_intf.set(0x500);
  ASSERT_EQ(card.create(pwhe), result_ok);
  EXPECT_EQ(card.stored(pwhe).is_etm_mode, 1);

  gil.active_member_cnt.set(4);
  ASSERT_EQ(card.update(gil), result_ok);
  srv_pwhe_st other({.intf = port_ifh + 1});
  other.gil_intf.set(0x500);
  ASSERT_EQ(card.create(other), result_ok);
  EXPECT_EQ(card.stored(other).is_etm_mode, 0) << "the members past the count are not active";
  EXPECT_TRUE(card.stored(other).is_etm_mode.is_set());
}

TEST(IpSubscriber, NeedsItsSubInterfaceExceptToBeDeleted) {
  const Card card;
  const srv_ipsub_st subscriber({.intf = sub_ifh, .ipsub_addr = {10, 0, 0, 1}});
  EXPECT_EQ(card.create(subscriber), result_object_not_found);
  EXPECT_EQ(card.remove(subscriber), result_ok);
  EXPECT_THAT(calls(), IsEmpty());

  ASSERT_EQ(card.create(sub_interface()), result_ok);
  ASSERT_EQ(card.create(subscriber), result_ok);
  EXPECT_THAT(column(hw::ip_subscriber, 1, "lif"), ElementsAre(lif));
}

// Other libraries ask for the LIF gport of a subscriber's sub-interface, and get 0 when it has none.
TEST(IpSubscriber, TheSubInterfacesLifIsItsMainLifGport) {
  const Card card;
  EXPECT_EQ(srv_ipsub_get_l2intf_lif(sub_ifh), 0);
  ASSERT_EQ(card.create(sub_interface()), result_ok);
  EXPECT_EQ(srv_ipsub_get_l2intf_lif(sub_ifh), lif_gport);
  EXPECT_EQ(srv_ipsub_get_l2intf_lif(sub_ifh + 1), 0);
}

TEST(IpSubscriber, AnNpuThatLeavesTheMaskDeletesIt) {
  const Card card;
  ASSERT_EQ(card.create(sub_interface()), result_ok);
  srv_ipsub_st subscriber({.intf = sub_ifh, .ipsub_addr = {10, 0, 0, 1}});
  ASSERT_EQ(card.create(subscriber), result_ok);
  subscriber.obj_npu_mask = 0b10;
  ASSERT_EQ(card.update(subscriber), result_ok);
  EXPECT_THAT(hw::ip_subscriber.entries(0), IsEmpty());
  EXPECT_THAT(hw::ip_subscriber.entries(1), SizeIs(1));

  // Coming back, it adds the subscriber again.
  subscriber.obj_npu_mask = 0b11;
  EXPECT_EQ(card.update(subscriber), result_ok);
  EXPECT_THAT(column(hw::ip_subscriber, 0, "lif"), ElementsAre(lif));
  ASSERT_EQ(card.remove(subscriber), result_ok);
  for (const uint32_t npu : {0U, 1U}) EXPECT_THAT(hw::ip_subscriber.entries(npu), IsEmpty()) << npu;
}

// The NPU that joins has no subscriber to update, and adds it as the create does; the one that stays updates it.
TEST(IpSubscriber, AnNpuThatJoinsTheMaskAddsIt) {
  const Card card;
  ASSERT_EQ(card.create(sub_interface()), result_ok);
  srv_ipsub_st subscriber({.intf = sub_ifh, .ipsub_addr = {10, 0, 0, 1}});
  subscriber.obj_npu_mask = 0b01;
  ASSERT_EQ(card.create(subscriber), result_ok);
  calls();

  subscriber.obj_npu_mask = 0b11;
  ASSERT_EQ(card.update(subscriber), result_ok);
  EXPECT_THAT(calls(), UnorderedElementsAre(Called("dnxsdk_ipsub_update", {{"npu", 0}, {"gport", lif_gport}}),
                                            Called("dnxsdk_ipsub_add", {{"npu", 1}, {"gport", lif_gport}})));
  EXPECT_THAT(column(hw::ip_subscriber, 1, "lif"), ElementsAre(lif));
}

// An NPU whose join fails has no subscriber: the retry adds it there, later updates update it, and the delete finds it.
// One that leaves before its join was retried has nothing to delete.
TEST(IpSubscriber, AFailedJoinIsFinishedByItsRetry) {
  const Card card;
  ASSERT_EQ(card.create(sub_interface()), result_ok);
  srv_ipsub_st subscriber({.intf = sub_ifh, .ipsub_addr = {10, 0, 0, 1}});
  subscriber.obj_npu_mask = 0b01;
  ASSERT_EQ(card.create(subscriber), result_ok);
  subscriber.obj_npu_mask = 0b11;
  inject({.function = "dnxsdk_ipsub_add", .npu = 1});
  EXPECT_THAT(card.update(subscriber).per_npu(), ElementsAre(result_ok, testing::Ne(result_ok)));
  lift_faults();
  calls();

  EXPECT_EQ(card.retry(subscriber), result_ok);
  EXPECT_THAT(calls(), ElementsAre(Called("dnxsdk_ipsub_add", {{"npu", 1}, {"gport", lif_gport}})));
  subscriber.ipsub_attr.set(1);
  EXPECT_EQ(card.update(subscriber), result_ok);
  EXPECT_THAT(calls(), UnorderedElementsAre(Called("dnxsdk_ipsub_update", {{"npu", 0}, {"attribute", 1}}),
                                            Called("dnxsdk_ipsub_update", {{"npu", 1}, {"attribute", 1}})));
  EXPECT_EQ(card.remove(subscriber), result_ok);
  EXPECT_THAT(hw::ip_subscriber.entries(1), IsEmpty());

  srv_ipsub_st other({.intf = sub_ifh, .ipsub_addr = {10, 0, 0, 2}});
  other.obj_npu_mask = 0b01;
  ASSERT_EQ(card.create(other), result_ok);
  other.obj_npu_mask = 0b11;
  inject({.function = "dnxsdk_ipsub_add", .npu = 1});
  EXPECT_THAT(card.update(other).per_npu(), ElementsAre(result_ok, testing::Ne(result_ok)));
  lift_faults();
  other.obj_npu_mask = 0b01;
  EXPECT_EQ(card.update(other), result_ok);
  EXPECT_EQ(card.remove(other), result_ok);
  EXPECT_THAT(hw::ip_subscriber.entries(0), IsEmpty());
  EXPECT_EQ(card.find(other), nullptr);
}

// A sub-interface's delete leaves the entries of its subscribers, and a subscriber's delete removes its own from the
// LIF that its create added them to.
TEST(IpSubscriber, ItsDeleteAfterItsSubInterfacesRemovesItsEntries) {
  const Card card;
  ASSERT_EQ(card.create(sub_interface()), result_ok);
  const srv_ipsub_st subscriber({.intf = sub_ifh, .ipsub_addr = {10, 0, 0, 1}});
  ASSERT_EQ(card.create(subscriber), result_ok);
  ASSERT_EQ(card.remove(sub_interface()), result_ok);
  calls();

  EXPECT_EQ(card.remove(subscriber), result_ok);
  EXPECT_THAT(calls(), UnorderedElementsAre(Called("dnxsdk_ipsub_delete", {{"npu", 0}, {"gport", lif_gport}}),
                                            Called("dnxsdk_ipsub_delete", {{"npu", 1}, {"gport", lif_gport}})));
  for (const uint32_t npu : {0U, 1U}) EXPECT_THAT(hw::ip_subscriber.entries(npu), IsEmpty()) << npu;
}

// The subscriber's SDK calls answer their failures as the SDK gives them, unmapped. A failed add leaves no entry and
// a failed delete keeps both the entry and the object, which a later delete removes.
TEST(IpSubscriber, AnswersAnSdkFailureAsTheSdkGivesIt) {
  const Card card;
  ASSERT_EQ(card.create(sub_interface()), result_ok);
  const struct {
    const char* function;
    int result;
    tuk_gulvatno answer;
  } cases[] = {
      {"dnxsdk_ipsub_add", BCM_E_INTERNAL, 0xFFFFFFFF},    {"dnxsdk_ipsub_add", BCM_E_RESOURCE, 0xFFFFFFF2},
      {"dnxsdk_ipsub_update", BCM_E_INTERNAL, 0xFFFFFFFF}, {"dnxsdk_ipsub_delete", BCM_E_INTERNAL, 0xFFFFFFFF},
      {"dnxsdk_ipsub_delete", BCM_E_RESOURCE, 0xFFFFFFF2},
  };
  uint8_t host = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message() << row.function << " " << row.result);
    srv_ipsub_st subscriber({.intf = sub_ifh, .ipsub_addr = {10, 0, 0, ++host}});
    subscriber.obj_npu_mask = 0b01;
    const std::string_view function = row.function;
    if (function != "dnxsdk_ipsub_add") {
      ASSERT_EQ(card.create(subscriber), result_ok);
    }
    inject({.function = row.function, .result = row.result});
    if (function == "dnxsdk_ipsub_add") {
      EXPECT_EQ(card.create(subscriber), row.answer);
      EXPECT_THAT(hw::ip_subscriber.entries(0), IsEmpty());
    } else if (function == "dnxsdk_ipsub_update") {
      subscriber.ipsub_attr.set(1);
      EXPECT_EQ(card.update(subscriber), row.answer);
      EXPECT_THAT(hw::ip_subscriber.entries(0), ElementsAre(Has({{"attribute", 0}})));
    } else {
      EXPECT_EQ(card.remove(subscriber), row.answer);
      EXPECT_THAT(hw::ip_subscriber.entries(0), SizeIs(1));
      EXPECT_NE(card.find(subscriber), nullptr);
    }
    lift_faults();
    if (card.find(subscriber) != nullptr) {
      ASSERT_EQ(card.remove(subscriber), result_ok);
    }
    EXPECT_THAT(hw::ip_subscriber.entries(0), IsEmpty());
  }
}

// A sub-interface that comes back on another LIF, by a delete and a create or by a reprogram, leaves its subscribers'
// entries on the old one. A subscriber's update moves its entry to the new LIF, with the new attribute, and its
// delete removes the entry from wherever it is; one whose add on the new LIF fails adds it at its next update. An
// entry that went with the old LIF, as an SDK may take them, is added on the new one all the same.
TEST(IpSubscriber, FollowsItsSubInterfaceToAnotherLif) {
  const Card card;
  constexpr uint32_t other_lif = lif + 1;
  constexpr uint32_t other_gport = 0x800000 | other_lif;
  enum class Next {
    update,
    remove,
    failing_add,
    failing_add_then_remove,
    failing_removal,
    failing_removal_then_remove,
    entries_gone
  };
  const struct {
    const char* name;
    bool by_reprogram;
    Next next;
  } cases[] = {
      {"delete and create, an update", false, Next::update},
      {"delete and create, the delete", false, Next::remove},
      {"reprogram, an update", true, Next::update},
      {"reprogram, the delete", true, Next::remove},
      {"reprogram, an update whose add fails on one NPU, another update", true, Next::failing_add},
      {"reprogram, an update whose add fails on one NPU, the delete", true, Next::failing_add_then_remove},
      {"reprogram, an update whose removal from the old LIF fails on one NPU, another update", true,
       Next::failing_removal},
      {"reprogram, an update whose removal from the old LIF fails on one NPU, the delete", true,
       Next::failing_removal_then_remove},
      {"delete and create that takes the entries, an update", false, Next::entries_gone},
  };
  uint8_t host = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(card.create(sub_interface()), result_ok);
    srv_ipsub_st subscriber({.intf = sub_ifh, .ipsub_addr = {10, 0, 0, ++host}});
    ASSERT_EQ(card.create(subscriber), result_ok);
    srv_l2intf_st moved = sub_interface();
    moved.gport_id_lif.set(other_gport);
    moved.vlan_port_gport.set(0x44000000 | other_gport);
    if (row.by_reprogram) {
      moved.request_op = vog_request_reprogram;
      ASSERT_EQ(card.update(moved), result_ok);
      moved.request_op = 0;
    } else {
      ASSERT_EQ(card.remove(sub_interface()), result_ok);
      ASSERT_EQ(card.create(moved), result_ok);
    }
    for (const uint32_t npu : {0U, 1U}) {
      ASSERT_THAT(column(hw::ip_subscriber, npu, "lif"), ElementsAre(lif)) << npu;
      if (row.next == Next::entries_gone) hw::ip_subscriber.erase_where(npu, {{"lif", lif}});
    }

    const auto entries_are_on_the_new_lif = [other_lif](int64_t attribute) {
      for (const uint32_t npu : {0U, 1U}) {
        EXPECT_THAT(hw::ip_subscriber.entries(npu), ElementsAre(Has({{"lif", other_lif}, {"attribute", attribute}})))
            << npu;
      }
    };
    subscriber.ipsub_attr.set(1);
    switch (row.next) {
      case Next::update:
        calls();
        EXPECT_EQ(card.update(subscriber), result_ok);
        // The entry goes from the old LIF as it was written.
        EXPECT_THAT(calls_to("dnxsdk_ipsub_delete"),
                    ElementsAre(Called("dnxsdk_ipsub_delete", {{"npu", 0}, {"gport", lif_gport}, {"attribute", 0}}),
                                Called("dnxsdk_ipsub_delete", {{"npu", 1}, {"gport", lif_gport}, {"attribute", 0}})));
        entries_are_on_the_new_lif(1);
        break;
      case Next::entries_gone:
        EXPECT_EQ(card.update(subscriber), result_ok);
        entries_are_on_the_new_lif(1);
        break;
      case Next::failing_add:
      case Next::failing_add_then_remove:
        inject({.function = "dnxsdk_ipsub_add", .npu = 1});
        EXPECT_THAT(card.update(subscriber).per_npu(), ElementsAre(result_ok, 0xFFFFFFFF));
        lift_faults();
        EXPECT_THAT(hw::ip_subscriber.entries(1), IsEmpty());
        if (row.next == Next::failing_add) {
          subscriber.ipsub_attr.set(2);
          EXPECT_EQ(card.update(subscriber), result_ok);
          entries_are_on_the_new_lif(2);
        }
        break;
      case Next::failing_removal:
      case Next::failing_removal_then_remove:
        // The entry stays where it is, and the failure is answered.
        inject({.function = "dnxsdk_ipsub_delete", .npu = 1});
        EXPECT_THAT(card.update(subscriber).per_npu(), ElementsAre(result_ok, 0xFFFFFFFF));
        lift_faults();
        EXPECT_THAT(hw::ip_subscriber.entries(1), ElementsAre(Has({{"lif", lif}, {"attribute", 0}})));
        if (row.next == Next::failing_removal) {
          subscriber.ipsub_attr.set(2);
          EXPECT_EQ(card.update(subscriber), result_ok);
          entries_are_on_the_new_lif(2);
        }
        break;
      case Next::remove:
        break;
    }
    EXPECT_EQ(card.remove(subscriber), result_ok);
    EXPECT_EQ(card.find(subscriber), nullptr);
    for (const uint32_t npu : {0U, 1U}) EXPECT_THAT(hw::ip_subscriber.entries(npu), IsEmpty()) << npu;
    ASSERT_EQ(card.remove(moved), result_ok);
  }
  EXPECT_THAT(leftovers(card), IsEmpty());
}

// In ETM mode a head-end's sub-interface gives each member port of the interface list a recycle entry at its PP port;
// an empty slot of the list is passed over.
TEST(HeadEnd, EachMemberPortGetsARecycleEntryAndAnEmptySlotNone) {
  const Card card({.settings = {{"etm_mode", 1}}});
  srv_tmport_st tm_port({.key_ifhandle = 0x300});
  tm_port.pp_port.set(21);
  tm_port.voq_base.set(51);
  ASSERT_EQ(card.create(tm_port), result_ok);
  srv_gil_st gil({.gil_intf = 0x500});
  gil.active_member_cnt.set(2);
  gil.mifh.set(0, 0x300);
  gil.mifh.set(1, 0);
  ASSERT_EQ(card.create(gil), result_ok);
  srv_pwhe_st pwhe({.intf = port_ifh});
  pwhe.gil_intf.set(0x500);
  ASSERT_EQ(card.create(pwhe), result_ok);

  srv_l2intf_st l2intf = sub_interface(0b01);
  l2intf.intf_type.set(16);
  ASSERT_EQ(card.create(l2intf), result_ok);
  EXPECT_THAT(hw::etm_member_entry.entries(0),
              ElementsAre(Has({{"pp_port", 21}, {"ifhandle", 0x300}, {"lif", lif_gport}})));
}

TEST(HeadEnd, AMemberWithoutAPortGetsNoRecycleEntry) {
  const Card card({.settings = {{"etm_mode", 1}}});
  srv_pwhe_st pwhe({.intf = port_ifh});
  pwhe.gil_intf.set(0x500);
  EXPECT_EQ(card.create(pwhe), result_object_not_found);
  srv_gil_st gil({.gil_intf = 0x500});
  gil.active_member_cnt.set(1);
  gil.mifh.set(0, 0x777);
  ASSERT_EQ(card.create(gil), result_ok);
  ASSERT_EQ(card.retry(pwhe), result_ok);

  srv_l2intf_st l2intf = sub_interface();
  l2intf.intf_type.set(16);
  EXPECT_EQ(card.create(l2intf), result_object_not_found);
  EXPECT_THAT(calls_to("dnxsdk_recycle_etm_flp_entry_add_del"), IsEmpty());
}

}  // namespace
