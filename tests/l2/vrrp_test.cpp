#include "asic/vrrp.h"

#include <array>
#include <cstring>
#include <optional>

#include "interfaces/l2intf_test.h"
#include "l2/l2bridgeport.h"
#include "l2/vrrp_scale.h"
#include "services/list.h"
#include "services/lists.h"
#include "support/card_test.h"
#include "tables/extlif.h"
#include "tables/fhrp.h"
#include "tables/l2bridge.h"
#include "tables/l2bridgeport.h"
#include "tables/l2port.h"
#include "tables/lagport.h"

namespace {

constexpr uint32_t port_ifh = 0x100;
constexpr uint32_t pp_port = 13;
constexpr uint16_t group = 5;
constexpr uint16_t vsi = 10;
constexpr uint32_t flood_group = 5000;

// The bridge of the ports' VSI, on every NPU.
srv_l2bridge_st bridge() {
  srv_l2bridge_st object({.bridge_id = 5});
  object.vsi.set(vsi);
  object.flood_mcid.set(flood_group);
  return object;
}

std::array<uint8_t, 6> virtual_mac(uint16_t number, uint8_t flags) {
  std::array<uint8_t, 6> mac{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  srv_set_vrrp_dst_mac(mac.data(), number, flags);
  return mac;
}

TEST(VirtualMac, FollowsTheProtocolAndVersionOfTheGroup) {
  struct Case {
    uint16_t group;
    uint8_t flags;
    std::array<uint8_t, 6> mac;
  };
  for (const Case& each : {
           Case{5, 0x21, {0x00, 0x00, 0x5E, 0x00, 0x01, 0x05}}, Case{5, 0x20, {0x00, 0x00, 0x5E, 0x00, 0x02, 0x05}},
           Case{7, 0x31, {0x00, 0x00, 0x5E, 0x00, 0x01, 0x07}},  // VRRP wins over HSRP
           Case{9, 0x14, {0x00, 0x00, 0x0C, 0x07, 0xAC, 0x09}}, Case{0x123, 0x19, {0x00, 0x00, 0x0C, 0x9F, 0xF1, 0x23}},
           Case{0x123, 0x18, {0x00, 0x05, 0x73, 0xA0, 0x01, 0x23}},
           Case{9, 0x10, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},  // no version: nothing is written
       }) {
    EXPECT_EQ(virtual_mac(each.group, each.flags), each.mac) << each.group << " " << int{each.flags};
  }
}

struct DumpRecord {
  uint32_t intf;
  uint32_t group;
  uint32_t vlan_domain;
  uint32_t family;
  uint8_t npus;
};

std::vector<DumpRecord> dump() {
  std::vector<uint8_t> buffer(5104, 0xFF);
  dump_link_list(buffer.data());
  uint32_t count = 0;
  std::memcpy(&count, buffer.data() + 5100, sizeof count);
  std::vector<DumpRecord> records(count);
  for (uint32_t k = 0; k < count; ++k) std::memcpy(&records[k], buffer.data() + 20 * k, 17);
  return records;
}

testing::Matcher<const DumpRecord&> Record(uint32_t vlan_domain, uint32_t family, uint8_t npus) {
  return testing::AllOf(testing::Field(&DumpRecord::intf, port_ifh), testing::Field(&DumpRecord::group, group),
                        testing::Field(&DumpRecord::vlan_domain, vlan_domain),
                        testing::Field(&DumpRecord::family, family), testing::Field(&DumpRecord::npus, npus));
}

using services::live_lists;
using services::LiveList;

std::vector<asic::JournalEntry> calls_of(const std::vector<asic::JournalEntry>& journal, std::string_view function) {
  std::vector<asic::JournalEntry> found;
  std::ranges::copy_if(journal, std::back_inserter(found),
                       [&](const asic::JournalEntry& call) { return call.function == function; });
  return found;
}

// The journal holds calls of `function`, each with the arguments given.
void expect_each_call(const std::vector<asic::JournalEntry>& journal, std::string_view function,
                      const Values& arguments) {
  EXPECT_THAT(calls_of(journal, function), AllOf(Not(IsEmpty()), Each(Called(function, arguments)))) << function;
}

// The lists are made as (0, name, 255, 20) and searched and extended with flags 0.
void expect_lists_asked_as_they_must_be(const std::vector<asic::JournalEntry>& journal) {
  const auto made = calls_of(journal, "list_create");
  EXPECT_THAT(made, Each(Called("list_create", {{"flags", 0}, {"max_nodes", 255}, {"node_size", 20}})));
  expect_each_call(journal, "list_lookup_default", {{"flags", 0}});
  expect_each_call(journal, "list_enqueue_default", {{"flags", 0}});
}

class VrrpLists : public testing::Test {
 protected:
  VrrpLists() {
    card.create(srv_extlif_st({.ifhandle = port_ifh, .npu_id = 0}));
    srv_l2port_st port({.intf = port_ifh});
    port.port_type.set(1);
    port.npu_mask.set(0b11);
    port.pp_port_id.set(pp_port);
    card.create(port);
  }

  // The key of the group on the NPU, with an entry in the TCAM.
  vrrp_tcam_key_t added(uint32_t npu, uint32_t vlan_domain, uint8_t flags) const {
    vrrp_tcam_key_t key{.vlan_domain = vlan_domain,
                        .mac = {},
                        .ethertype = (flags & 1) != 0 ? ethertype_ipv4 : ethertype_ipv6,
                        .hw_id = 0,
                        .flags = flags,
                        .reserved = {}};
    srv_set_vrrp_dst_mac(key.mac, group, flags);
    EXPECT_EQ(dnxsdk_add_vrrp_tcam_entry(npu, &key, 1), 0);
    EXPECT_EQ(srv_fhrp_l2port_vrrp_entry_add(npu, port_ifh, group, &key, key.hw_id), result_ok);
    return key;
  }

  const srv_l2port_st& port() const { return card.stored(srv_l2port_st({.intf = port_ifh})); }

  Card card{{.generation = 1}};
};

TEST_F(VrrpLists, VrrpAndHsrpOfOneGroupShareAnEntryThatGoesWithItsLastNpu) {
  vrrp_tcam_key_t vrrp{};
  EXPECT_EQ(srv_fhrp_l2port_vrrp_entry_remove(0, group, port_ifh, 1, &vrrp), result_invalid_request) << "no list yet";
  vrrp = added(0, 7, 0x21);
  vrrp_tcam_key_t hsrp = added(1, 7, 0x15);
  vrrp_tcam_key_t again = hsrp;
  ASSERT_EQ(srv_fhrp_l2port_vrrp_entry_add(0, port_ifh, group, &again, /*hw_id=*/99), result_ok);
  EXPECT_THAT(dump(), ElementsAre(Record(7, 1, 0b11)));
  EXPECT_EQ(srv_is_tcam_entry_present(1, port_ifh, group, &vrrp), 1);
  EXPECT_EQ(srv_is_tcam_entry_present(1, port_ifh, group + 1, &vrrp), 0);

  ASSERT_EQ(srv_fhrp_l2port_vrrp_entry_remove(0, group, port_ifh, /*single=*/1, &vrrp), result_ok);
  EXPECT_THAT(dump(), ElementsAre(Record(7, 1, 0b10)));
  EXPECT_THAT(hw::vrrp_tcam.entries(0), IsEmpty());
  ASSERT_EQ(srv_fhrp_l2port_vrrp_entry_remove(1, group, port_ifh, /*single=*/1, &hsrp), result_ok);
  EXPECT_THAT(dump(), IsEmpty());
  EXPECT_NE(port().intf_vrid_list.get(), nullptr) << "the group stays until it is drained";

  ASSERT_EQ(srv_fhrp_l2port_vrrp_entry_remove(1, group, port_ifh, /*single=*/0, &hsrp), result_ok);
  EXPECT_EQ(port().intf_vrid_list.get(), nullptr);
  EXPECT_THAT(hw::vrrp_tcam.entries(1), IsEmpty());
}

// The dump lists each entry of each group of the port once.
TEST_F(VrrpLists, TheDumpListsEveryEntryOfEveryGroupOnce) {
  vrrp_tcam_key_t first = added(0, 7, 0x21);
  vrrp_tcam_key_t second = added(0, 8, 0x21);
  vrrp_tcam_key_t other = first;
  ASSERT_EQ(srv_fhrp_l2port_vrrp_entry_add(1, port_ifh, group + 1, &other, /*hw_id=*/55), result_ok);
  EXPECT_THAT(dump(),
              ElementsAre(Record(7, 1, 0b01), Record(8, 1, 0b01),
                          AllOf(testing::Field(&DumpRecord::group, group + 1),
                                testing::Field(&DumpRecord::vlan_domain, 7), testing::Field(&DumpRecord::npus, 0b10))));
  srv_fhrp_l2port_vrrp_entry_remove(0, group, port_ifh, /*single=*/0, &second);
  srv_fhrp_l2port_vrrp_entry_remove(1, group + 1, port_ifh, /*single=*/0, &other);
}

TEST_F(VrrpLists, ARemovalOnAnNpuWithoutTheEntryKeepsItForTheOthers) {
  vrrp_tcam_key_t key = added(1, 7, 0x21);
  ASSERT_EQ(srv_fhrp_l2port_vrrp_entry_remove(0, group, port_ifh, /*single=*/1, &key), result_ok);
  EXPECT_THAT(dump(), ElementsAre(Record(7, 1, 0b10)));
  EXPECT_THAT(hw::vrrp_tcam.entries(1), SizeIs(1));
  ASSERT_EQ(srv_fhrp_l2port_vrrp_entry_remove(1, group, port_ifh, /*single=*/0, &key), result_ok);
  EXPECT_THAT(hw::vrrp_tcam.entries(1), IsEmpty()) << "the drain deletes what the NPU holds";
}

// The shared helpers answer for what is not there: a null key is nowhere, and a port that is not there steps no
// count and switches no port control. A lookup with the walk comparator yields the first node.
TEST_F(VrrpLists, TheSharedHelpersAnswerForWhatIsNotThere) {
  vrrp_tcam_key_t key = added(0, 7, 0x21);
  EXPECT_EQ(srv_is_tcam_entry_present(0, port_ifh, group, &key), 1);
  EXPECT_EQ(srv_is_tcam_entry_present(0, port_ifh, group, nullptr), 0);
  calls();
  EXPECT_EQ(srv_fhrp_l2port_vrrp_count_step(0, /*l2port_ifh=*/0x999, /*up=*/1, vrid_family_ipv4),
            result_object_not_found);
  EXPECT_THAT(calls_to("dnxsdk_vrrp_set_port_control"), IsEmpty());
  srv_fhrp_l2port_vrrp_entry_remove(0, group, port_ifh, /*single=*/0, &key);

  list_handle_t list = list_create(0, "ENTRY_LIST", 255, 20);
  int first = 1;
  int second = 2;
  ASSERT_EQ(list_enqueue_default(list, 0, &first), 0);
  ASSERT_EQ(list_enqueue_default(list, 0, &second), 0);
  EXPECT_EQ(list_lookup_default(list, 0, &second, srv_vrrp_entry_list_walk), &first);
  list_destroy(list);
}

// The lists that live now: those of `before`, then those named.
std::vector<LiveList> with(std::vector<LiveList> before, std::initializer_list<LiveList> made) {
  before.insert(before.end(), made);
  return before;
}

// A port's lists come with its first entry, asked for as their owner must ask, and go when its last group is drained;
// a group that loses its last entry keeps its node.
TEST_F(VrrpLists, APortsListsComeWithItsFirstEntryAndGoWhenItsLastGroupIsDrained) {
  const std::vector<LiveList> before = live_lists();
  calls();
  vrrp_tcam_key_t first = added(0, 7, 0x21);
  vrrp_tcam_key_t second = added(1, 8, 0x21);
  const std::vector<asic::JournalEntry> journal = calls();
  expect_lists_asked_as_they_must_be(journal);
  EXPECT_THAT(calls_of(journal, "list_create"), ElementsAre(Called("list_create", {{"name", "VRRP_LIST"}}),
                                                            Called("list_create", {{"name", "ENTRY_LIST"}})));
  EXPECT_EQ(live_lists(), with(before, {{"VRRP_LIST", 1}, {"ENTRY_LIST", 2}}));

  ASSERT_EQ(srv_fhrp_l2port_vrrp_entry_remove(0, group, port_ifh, /*single=*/1, &first), result_ok);
  ASSERT_EQ(srv_fhrp_l2port_vrrp_entry_remove(1, group, port_ifh, /*single=*/1, &second), result_ok);
  expect_each_call(calls(), "list_lookup_default", {{"flags", 0}});
  EXPECT_EQ(live_lists(), with(before, {{"VRRP_LIST", 1}, {"ENTRY_LIST", 0}}));
  ASSERT_EQ(srv_fhrp_l2port_vrrp_entry_remove(0, group, port_ifh, /*single=*/0, &first), result_ok);
  expect_each_call(calls(), "list_lookup_default", {{"flags", 0}});
  EXPECT_EQ(live_lists(), before);
  EXPECT_EQ(port().intf_vrid_list.get(), nullptr);
}

// A port's lists go with the port, with whatever they still hold: a group's node kept after its last entry, and another
// group's entry. Its delete frees only that memory: the TCAM entries are the virtual routers' to remove.
TEST_F(VrrpLists, ThePortsDeleteFreesTheListsItStillHolds) {
  const std::vector<LiveList> before = live_lists();
  vrrp_tcam_key_t first = added(0, 7, 0x21);
  vrrp_tcam_key_t other = first;
  ASSERT_EQ(srv_fhrp_l2port_vrrp_entry_add(1, port_ifh, group + 1, &other, /*hw_id=*/55), result_ok);
  ASSERT_EQ(srv_fhrp_l2port_vrrp_entry_remove(0, group, port_ifh, /*single=*/1, &first), result_ok);
  ASSERT_EQ(live_lists(), with(before, {{"VRRP_LIST", 2}, {"ENTRY_LIST", 0}, {"ENTRY_LIST", 1}}));

  calls();
  ASSERT_EQ(card.remove(srv_l2port_st({.intf = port_ifh})), result_ok);
  const std::vector<asic::JournalEntry> journal = calls();
  EXPECT_THAT(calls_of(journal, "dnxsdk_del_vrrp_tcam_entry"), IsEmpty());
  expect_each_call(journal, "list_lookup_default", {{"flags", 0}});
  expect_each_call(journal, "list_remove_default", {{"flags", 0}});
  EXPECT_EQ(live_lists(), before);
}

// A list or node that cannot be had fails the entry's add and leaves linked only what was there: the port's other
// group, or no list at all.
TEST_F(VrrpLists, AListOrNodeThatCannotBeHadLeavesOnlyWhatWasThere) {
  const struct {
    const char* function;
    uint64_t nth;
    bool other_group;
    size_t lists_asked;  // what the add asks to make, up to the failure
  } cases[] = {
      {"list_create", 1, false, 1},           // the port's list
      {"list_create", 2, false, 2},           // the group's list
      {"list_enqueue_default", 1, false, 2},  // the group's node
      {"list_enqueue_default", 2, false, 2},  // the entry's node
      {"list_create", 1, true, 1},           {"list_enqueue_default", 1, true, 1}, {"list_enqueue_default", 2, true, 1},
  };
  const std::vector<LiveList> before = live_lists();
  for (const auto& each : cases) {
    SCOPED_TRACE(testing::Message() << each.function << " " << each.nth << " " << each.other_group);
    vrrp_tcam_key_t other{};
    if (each.other_group) other = added(0, 7, 0x21);
    const std::vector<LiveList> there = live_lists();
    inject({.function = each.function, .nth = each.nth});
    vrrp_tcam_key_t key = other;
    key.vlan_domain = 8;
    calls();
    EXPECT_EQ(srv_fhrp_l2port_vrrp_entry_add(1, port_ifh, group + 1, &key, /*hw_id=*/55), result_no_memory);
    lift_faults();
    EXPECT_THAT(calls_to("list_create"), SizeIs(each.lists_asked));
    EXPECT_EQ(live_lists(), there);
    EXPECT_THAT(dump(), SizeIs(each.other_group ? 1 : 0));
    if (each.other_group) srv_fhrp_l2port_vrrp_entry_remove(0, group, port_ifh, /*single=*/0, &other);
    EXPECT_EQ(live_lists(), before);
  }
}

// A port write that fails after the framework stored the port keeps the new list that the port names, without the
// group that it was made for; the port's next entry goes there, once its write can make the port.
TEST_F(VrrpLists, AFailedPortWriteLeavesTheStoredListWithoutTheGroupsNode) {
  constexpr uint32_t unmade_ifh = 0x600;
  card.create(srv_extlif_st({.ifhandle = unmade_ifh, .npu_id = 0}));
  hw::lif.set_capacity(0, 0);
  srv_l2port_st unmade({.intf = unmade_ifh});
  unmade.port_type.set(1);
  unmade.npu_mask.set(0b01);
  unmade.pp_port_id.set(pp_port + 1);
  ASSERT_NE(card.create(unmade), result_ok) << "the port's LIF cannot be made, so its next write fails";
  const std::vector<LiveList> before = live_lists();

  vrrp_tcam_key_t key{};
  key.vlan_domain = 7;
  key.ethertype = ethertype_ipv4;
  key.flags = 0x21;
  EXPECT_NE(srv_fhrp_l2port_vrrp_entry_add(0, unmade_ifh, group, &key, /*hw_id=*/55), result_ok);
  EXPECT_EQ(live_lists(), with(before, {{"VRRP_LIST", 0}}));
  const auto stored_list = [&] { return card.stored(unmade).intf_vrid_list.get(); };
  ASSERT_NE(stored_list(), nullptr);
  EXPECT_EQ(list_count(stored_list()), 0);

  hw::lif.set_capacity(0, 100);
  ASSERT_EQ(srv_fhrp_l2port_vrrp_entry_add(0, unmade_ifh, group, &key, /*hw_id=*/55), result_ok);
  EXPECT_EQ(live_lists(), with(before, {{"VRRP_LIST", 1}, {"ENTRY_LIST", 1}}));
  ASSERT_EQ(srv_fhrp_l2port_vrrp_entry_remove(0, group, unmade_ifh, /*single=*/0, &key), result_ok);
  EXPECT_EQ(live_lists(), before);
}

TEST_F(VrrpLists, PortControlFollowsWhetherThePortHasVridsAndCountsStopAtZero) {
  const auto control = [] { return hw::vrrp_port_control.find(0, {pp_port}).value_or(Values{}).number("enable", -1); };
  ASSERT_EQ(srv_fhrp_l2port_vrrp_count_update(0, port_ifh, pp_port, /*op=*/0, vrid_family_ipv4), result_ok);
  EXPECT_EQ(port().vrrp_count_v4, 0);
  EXPECT_EQ(control(), 0);

  srv_fhrp_l2port_vrrp_count_update(0, port_ifh, pp_port, /*op=*/1, vrid_family_ipv4);
  EXPECT_EQ(control(), 1);
  calls();
  srv_fhrp_l2port_vrrp_count_update(0, port_ifh, pp_port, /*op=*/1, vrid_family_ipv6);
  EXPECT_THAT(calls_to("dnxsdk_vrrp_set_port_control"), IsEmpty()) << "it was on already";
  srv_fhrp_l2port_vrrp_count_add(port_ifh, /*count=*/300, vrid_family_ipv4);
  EXPECT_EQ(port().vrrp_count_v4, 301) << "a count of all 256 slots of a family does not wrap";

  srv_fhrp_l2port_vrrp_count_update(0, port_ifh, pp_port, /*op=*/0, vrid_family_ipv6);
  EXPECT_EQ(control(), 1);
  EXPECT_EQ(port().vrrp_count_v6, 0);
}

// Slot 5 of a bitmap, with the group's flags in the slot given.
fhrp_vrid_bmap_t vrid_5(uint8_t flags, uint32_t flags_slot = 5) {
  fhrp_vrid_bmap_t bitmap{};
  bitmap.bitmap[0] = 1 << 5;
  bitmap.flags[flags_slot] = flags;
  return bitmap;
}

// Slot 5 taken out of a bitmap: the flags byte stays, the slot's bit does not.
fhrp_vrid_bmap_t without_vrid_5(uint8_t flags) {
  fhrp_vrid_bmap_t bitmap = vrid_5(flags);
  bitmap.bitmap[0] = 0;
  return bitmap;
}

// The VRID change of `intf`, with the new bitmap of each family given.
srv_fhrp_st vrid_change(uint32_t intf, std::optional<fhrp_vrid_bmap_t> ipv4,
                        std::optional<fhrp_vrid_bmap_t> ipv6 = std::nullopt) {
  srv_fhrp_st change({.intf = intf});
  change.updt_type.set(1);
  if (ipv4) change.new_v4_vrid_bmap.set(*ipv4);
  if (ipv6) change.new_v6_vrid_bmap.set(*ipv6);
  return change;
}

// The walk of the members of BVI `bvi` on the NPU, asked by its RIF with walk attributes 1 and 1.
testing::Matcher<const asic::JournalEntry&> BviMemberWalk(uint32_t bvi, uint32_t rif, uint32_t npu) {
  return Called("tuk_bridge_bvi_member_walk",
                {{"bvi_ifh", bvi}, {"rif", rif}, {"npu", npu}, {"walk_attr_1", 1}, {"walk_attr_2", 1}});
}

// The bridge port of the sub-interface on NPU 0, a member of the bridge of BVI 0x900.
srv_l2bridgeport_st bvi_member(const Card& card) {
  srv_l2bridgeport_st port({.bport_ifh = l2intf_test::sub_ifh});
  port.npu_mask.set(0b01);
  port.member_count.set(1);
  port.vsi.set(vsi);
  port.flood_mcid.set(flood_group);
  port.pp_port.set(pp_port);
  port.bvi_if_configured.set(1);
  port.bvi_ifh.set(0x900);
  port.l2intf_refkey.set(card.handle(srv_l2intf_st({.intf = l2intf_test::sub_ifh})));
  return port;
}

// The virtual routers of BVI 0x900, on both NPUs.
srv_fhrp_st bvi_routers() {
  srv_fhrp_st bvi({.intf = 0x900});
  bvi.npu_mask.set(0b11);
  bvi.is_bvi_l3.set(1);
  return bvi;
}

TEST(VrrpBridgePort, OnTheSecondGenerationTheBvisVridsFollowThePortsPpPort) {
  const Card card({.generation = 2});
  card.create(l2intf_test::sub_interface(/*npu_mask=*/0b01));
  card.create(bridge());
  srv_fhrp_st bvi = bvi_routers();
  fhrp_vrid_bmap_t ipv4{};
  ipv4.bitmap[0] = 0b11;  // slots 0 and 1
  bvi.current_v4_vrid_bmap.set(ipv4);
  fhrp_vrid_bmap_t ipv6{};
  ipv6.bitmap[7] = 0x80000000;  // slot 255
  bvi.current_v6_vrid_bmap.set(ipv6);
  ASSERT_EQ(card.create(bvi), result_ok);

  // A single-LIF PP port that is set and not 0 stands in for the port's own.
  const struct {
    std::optional<uint32_t> single_lif_pp_port;
    uint32_t intf;
  } cases[] = {{std::nullopt, pp_port}, {0, pp_port}, {77, 77}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.intf);
    srv_l2bridgeport_st port = bvi_member(card);
    if (each.single_lif_pp_port) port.single_lif_pp_port.set(*each.single_lif_pp_port);
    ASSERT_EQ(card.create(port), result_ok);
    EXPECT_THAT(hw::vrid.entries(0), ElementsAre(Has({{"intf", each.intf}, {"vrid", 0}, {"family", 1}}),
                                                 Has({{"intf", each.intf}, {"vrid", 1}, {"family", 1}}),
                                                 Has({{"intf", each.intf}, {"vrid", 255}, {"family", 2}})));
    EXPECT_THAT(hw::vrid.entries(1), IsEmpty());

    ASSERT_EQ(card.remove(port), result_ok);
    EXPECT_THAT(hw::vrid.entries(0), IsEmpty());
  }
}

// On the second generation a BVI's new VRID goes to each member that the walk of its bridge collects: the member's L2
// port here. The walk is asked for the BVI's members on the NPU, by its RIF, with walk attributes 1 and 1.
TEST(VrrpBvi, OnTheSecondGenerationANewVridGoesToTheMembersOfTheBvisBridge) {
  const Card card({.generation = 2});
  card.create(l2intf_test::sub_interface(/*npu_mask=*/0b01));
  card.create(bridge());
  srv_fhrp_st bvi = bvi_routers();
  bvi.l3a_intf_id.set(9);
  ASSERT_EQ(card.create(bvi), result_ok);
  ASSERT_EQ(card.create(bvi_member(card)), result_ok);

  fhrp_vrid_bmap_t ipv4{};
  ipv4.bitmap[0] = 1 << 3;
  ipv4.flags[3] = 0x21;
  calls();
  ASSERT_EQ(card.update(vrid_change(0x900, ipv4)), result_ok);
  EXPECT_THAT(calls_to("tuk_bridge_bvi_member_walk"),
              ElementsAre(BviMemberWalk(0x900, 9, 0), BviMemberWalk(0x900, 9, 1)));
  EXPECT_THAT(hw::vrid.entries(0), ElementsAre(Has({{"intf", l2intf_test::port_gport}, {"vrid", 3}, {"family", 1}})));
  EXPECT_THAT(hw::vrid.entries(1), IsEmpty());
}

// A member of the BVI's bridge that could not take new VRIDs gets them from the update's retry on the second
// generation, while the member that took them keeps them as they are; a later update that drops them, or the BVI's
// delete, takes them from the member that has them.
TEST(VrrpBvi, OnTheSecondGenerationWhatOneMemberCouldNotTakeIsFinishedByTheNextWrite) {
  const Card card({.generation = 2});
  constexpr uint32_t other_ifh = 0x102;
  constexpr uint32_t other_port_gport = 8;
  card.create(l2intf_test::sub_interface(/*npu_mask=*/0b01));
  srv_l2intf_st other = l2intf_test::sub_interface(/*npu_mask=*/0b01);
  other.intf.set(other_ifh);
  other.l2_port_id.set(other_port_gport);
  other.gport_id_lif.set(0x802346);
  other.vlan_port_gport.set(0x44802346);
  other.match_encap_list.set(l2intf_test::vlan_list({30, 40}));
  ASSERT_EQ(card.create(other), result_ok);
  card.create(bridge());
  ASSERT_EQ(card.create(bvi_member(card)), result_ok);
  srv_l2bridgeport_st second = bvi_member(card);
  second.bport_ifh.set(other_ifh);
  second.l2intf_refkey.set(card.handle(srv_l2intf_st({.intf = other_ifh})));
  ASSERT_EQ(card.create(second), result_ok);

  fhrp_vrid_bmap_t both{};
  both.bitmap[0] = 0b11000;  // slots 3 and 4
  both.flags[3] = both.flags[4] = 0x21;
  fhrp_vrid_bmap_t none = both;
  none.bitmap[0] = 0;
  const auto vrids_of = [](uint32_t member) {
    std::vector<int64_t> held;
    for (const Values& entry : hw::vrid.entries_where(0, {{"intf", member}})) held.push_back(entry.number("vrid"));
    return held;
  };
  enum class Next { retry, drop, remove };
  struct Row {
    Next next;
    bool first_fails;  // else the first member takes both and the second fails at its first
  };
  for (const Row& row :
       {Row{Next::retry, false}, Row{Next::drop, false}, Row{Next::remove, false}, Row{Next::retry, true}}) {
    const Next next = row.next;
    SCOPED_TRACE(testing::Message() << static_cast<int>(next) << (row.first_fails ? ", the first fails" : ""));
    srv_fhrp_st bvi = bvi_routers();
    bvi.l3a_intf_id.set(9);
    ASSERT_EQ(card.create(bvi), result_ok);
    inject({.function = "dnxsdk_vrid_update", .npu = 0, .nth = row.first_fails ? 1U : 3U});
    EXPECT_EQ(card.update(vrid_change(0x900, both)), injected_failure);
    const std::vector<int64_t> took{3, 4};
    EXPECT_EQ(vrids_of(l2intf_test::port_gport), row.first_fails ? std::vector<int64_t>{} : took);
    EXPECT_EQ(vrids_of(other_port_gport), row.first_fails ? took : std::vector<int64_t>{});
    lift_faults();
    if (next == Next::retry) {
      EXPECT_EQ(card.retry(vrid_change(0x900, both)), result_ok);
      EXPECT_THAT(vrids_of(l2intf_test::port_gport), ElementsAre(3, 4));
      EXPECT_THAT(vrids_of(other_port_gport), ElementsAre(3, 4));
    }
    if (next == Next::drop) {
      EXPECT_EQ(card.update(vrid_change(0x900, none)), result_ok);
      EXPECT_THAT(hw::vrid.entries(0), IsEmpty());
    }
    ASSERT_EQ(card.remove(bvi), result_ok);
    EXPECT_THAT(hw::vrid.entries(0), IsEmpty());
  }
}

class VrrpScaleBridgePort : public testing::Test {
 protected:
  static constexpr uint32_t bvi_ifh = 0x900;
  static constexpr uint32_t bvi_rif = 9;

  VrrpScaleBridgePort() {
    for (const uint32_t ifh : {port_ifh, l2intf_test::sub_ifh, bvi_ifh})
      card.create(srv_extlif_st({.ifhandle = ifh, .npu_id = 0}));
    for (const auto& [intf, pp] : {std::pair{port_ifh, pp_port}, std::pair{bvi_ifh, 90U}}) {
      srv_l2port_st port({.intf = intf});
      port.port_type.set(1);
      port.npu_mask.set(0b01);
      port.pp_port_id.set(pp);
      card.create(port);
    }
    srv_l2intf_st sub = l2intf_test::sub_interface(/*npu_mask=*/0b01);
    sub.vlan_domain.set(0, vlan_domain());
    sub.l2_port_id.set(pp_port);
    card.create(sub);
    card.create(bridge());
  }

  uint16_t vlan_domain() const { return card.stored(srv_l2port_st({.intf = port_ifh})).port_class_id[0]; }

  // The BVI runs group 5 in VRID slot 5, and group 9 in slot 0, of each bitmap given that has the slot.
  void create_bvi(std::optional<fhrp_vrid_bmap_t> ipv4, std::optional<fhrp_vrid_bmap_t> ipv6 = {}) const {
    srv_fhrp_st bvi = bvi_routers();
    bvi.l3a_intf_id.set(bvi_rif);
    fhrp_vrid_array_t groups{};
    groups.group[0] = 9;
    groups.group[5] = group;
    bvi.fhrp_vrid_array.set(groups);
    if (ipv4) bvi.current_v4_vrid_bmap.set(*ipv4);
    if (ipv6) bvi.current_v6_vrid_bmap.set(*ipv6);
    ASSERT_EQ(card.create(bvi), result_ok);
  }

  srv_l2bridgeport_st bport() const { return bvi_member(card); }

  // The member on another L2 interface of the NPU.
  srv_l2bridgeport_st bport_on(uint32_t ifh) const {
    srv_l2bridgeport_st object = bport();
    object.bport_ifh.set(ifh);
    object.l2intf_refkey.set(card.handle(srv_l2intf_st({.intf = ifh})));
    return object;
  }

  Card card{{.generation = 1, .settings = {{"vrrp_scale", 1}}}};
};

TEST_F(VrrpScaleBridgePort, ABridgePortOfTheBvisBridgeTakesItsVridsAndGivesThemBackWithItsListEntries) {
  const auto control = [] { return hw::vrrp_port_control.find(0, {pp_port}).value_or(Values{}).number("enable", -1); };
  create_bvi(vrid_5(0x21));
  const std::vector<LiveList> before = live_lists();
  calls();
  ASSERT_EQ(card.create(bport()), result_ok);
  expect_lists_asked_as_they_must_be(calls());
  EXPECT_EQ(live_lists(), with(before, {{"VRRP_LIST", 1}, {"ENTRY_LIST", 1}})) << "the BVI's lists";
  EXPECT_THAT(hw::vrrp_tcam.entries(0),
              ElementsAre(Has({{"vlan_domain", vlan_domain()}, {"mac", "00:00:5e:00:01:05"}, {"ethertype", 0x0800}})));
  EXPECT_THAT(hw::vrrp_tcam.entries(1), IsEmpty());
  EXPECT_THAT(dump(), ElementsAre(testing::AllOf(testing::Field(&DumpRecord::intf, bvi_ifh),
                                                 testing::Field(&DumpRecord::npus, 0b01))));
  EXPECT_EQ(card.stored(srv_l2port_st({.intf = port_ifh})).vrrp_count_v4, 1);
  EXPECT_EQ(control(), 1);

  ASSERT_EQ(card.remove(bport()), result_ok);
  // The port counts the BVI's members of its VLAN domain on its NPU, itself among them.
  EXPECT_THAT(calls_to("tuk_bridge_bvi_member_walk"), ElementsAre(BviMemberWalk(bvi_ifh, bvi_rif, 0)));
  EXPECT_THAT(hw::vrrp_tcam.entries(0), IsEmpty());
  EXPECT_THAT(dump(), IsEmpty());
  EXPECT_EQ(card.stored(srv_l2port_st({.intf = port_ifh})).vrrp_count_v4, 0);
  EXPECT_EQ(control(), 0);
  // The group keeps its node without entries, and the port that comes again finds it.
  const std::vector<LiveList> kept = with(before, {{"VRRP_LIST", 1}, {"ENTRY_LIST", 0}});
  EXPECT_EQ(live_lists(), kept);
  ASSERT_EQ(card.create(bport()), result_ok);
  EXPECT_EQ(live_lists(), with(before, {{"VRRP_LIST", 1}, {"ENTRY_LIST", 1}}));
  ASSERT_EQ(card.remove(bport()), result_ok);
  EXPECT_EQ(live_lists(), kept);
}

// A BVI whose IPv4 bitmap is there without a VRID still switches port control on for a port that had none, and off
// again when the port leaves.
TEST_F(VrrpScaleBridgePort, ABitmapWithoutVridsSwitchesPortControlOfAPortThatHadNone) {
  const auto control = [] { return hw::vrrp_port_control.find(0, {pp_port}).value_or(Values{}).number("enable", -1); };
  // Without either bitmap the BVI runs no virtual router, and the port is left alone.
  create_bvi(std::nullopt);
  ASSERT_EQ(card.create(bport()), result_ok);
  EXPECT_EQ(control(), -1);
  EXPECT_EQ(card.stored(srv_l2port_st({.intf = port_ifh})).vrrp_count_v4, 0);
  ASSERT_EQ(card.remove(bport()), result_ok);
  EXPECT_EQ(control(), -1);
  ASSERT_EQ(card.remove(srv_fhrp_st({.intf = bvi_ifh})), result_ok);

  create_bvi(fhrp_vrid_bmap_t{});
  ASSERT_EQ(card.create(bport()), result_ok);
  EXPECT_THAT(hw::vrrp_tcam.entries(0), IsEmpty());
  EXPECT_EQ(control(), 1);
  ASSERT_EQ(card.remove(bport()), result_ok);
  EXPECT_EQ(control(), 0);
}

// A bridge port on the port's own L2 interface, which has no parent, counts its VRIDs on that port.
TEST_F(VrrpScaleBridgePort, APortOnAnInterfaceWithoutAParentCountsItsVridsThere) {
  constexpr uint32_t own_lif = 0x800000 | 0x2347;
  srv_l2intf_st own = l2intf_test::sub_interface(/*npu_mask=*/0b01);
  own.intf.set(port_ifh);
  own.parent_intf.set(0);
  own.gport_id_lif.set(own_lif);
  own.vlan_port_gport.set(0x44000000 | own_lif);
  own.match_encap_list.set(l2intf_test::vlan_list({30}));
  own.vlan_domain.set(0, vlan_domain());
  own.l2_port_id.set(pp_port);
  ASSERT_EQ(card.create(own), result_ok);
  create_bvi(vrid_5(0x21));
  const srv_l2bridgeport_st object = bport_on(port_ifh);
  ASSERT_EQ(card.create(object), result_ok);
  EXPECT_EQ(card.stored(srv_l2port_st({.intf = port_ifh})).vrrp_count_v4, 1);
  EXPECT_EQ(hw::vrrp_port_control.find(0, {pp_port}).value_or(Values{}).number("enable", -1), 1);
  // So does a VRID that the BVI gains, slot 0.
  fhrp_vrid_bmap_t more = vrid_5(0x21);
  more.bitmap[0] |= 1;
  more.flags[0] = 0x21;
  ASSERT_EQ(card.update(vrid_change(bvi_ifh, more)), result_ok);
  EXPECT_EQ(card.stored(srv_l2port_st({.intf = port_ifh})).vrrp_count_v4, 2);
  ASSERT_EQ(card.update(vrid_change(bvi_ifh, vrid_5(0x21))), result_ok);
  ASSERT_EQ(card.remove(object), result_ok);
  EXPECT_EQ(card.stored(srv_l2port_st({.intf = port_ifh})).vrrp_count_v4, 0);
  EXPECT_THAT(hw::vrrp_tcam.entries(0), IsEmpty());
}

// A BVI member without a VLAN domain on the NPU gets no entry of a new VRID and no count; the member beside it on the
// same port counts the VRID there once.
TEST_F(VrrpScaleBridgePort, ABviMemberWithoutAVlanDomainIsNotCounted) {
  constexpr uint32_t bare_ifh = 0x102;
  constexpr uint32_t bare_lif = 0x800000 | 0x2348;
  card.create(srv_extlif_st({.ifhandle = bare_ifh, .npu_id = 0}));
  srv_l2intf_st bare = l2intf_test::sub_interface(/*npu_mask=*/0b01);
  bare.intf.set(bare_ifh);
  bare.gport_id_lif.set(bare_lif);
  bare.vlan_port_gport.set(0x44000000 | bare_lif);
  bare.match_encap_list.set(l2intf_test::vlan_list({40}));
  bare.l2_port_id.set(pp_port);
  ASSERT_EQ(card.create(bare), result_ok);
  create_bvi(fhrp_vrid_bmap_t{});
  ASSERT_EQ(card.create(bport()), result_ok);
  ASSERT_EQ(card.create(bport_on(bare_ifh)), result_ok);

  ASSERT_EQ(card.update(vrid_change(bvi_ifh, vrid_5(0x21))), result_ok);
  EXPECT_THAT(hw::vrrp_tcam.entries(0), ElementsAre(Has({{"vlan_domain", vlan_domain()}})));
  EXPECT_EQ(card.stored(srv_l2port_st({.intf = port_ifh})).vrrp_count_v4, 1);
}

// The last member of the BVI on the card's last NPU keeps the books of a removed slot: its flags byte is zeroed.
TEST_F(VrrpScaleBridgePort, TheLastMemberOnTheLastNpuKeepsTheBooksOfARemovedSlot) {
  constexpr uint32_t far_port_ifh = 0x200;
  constexpr uint32_t far_sub_ifh = 0x201;
  constexpr uint32_t far_lif = 0x800000 | 0x2349;
  for (const uint32_t ifh : {far_port_ifh, far_sub_ifh}) card.create(srv_extlif_st({.ifhandle = ifh, .npu_id = 1}));
  srv_l2port_st far_port({.intf = far_port_ifh});
  far_port.port_type.set(1);
  far_port.npu_mask.set(0b10);
  far_port.pp_port_id.set(pp_port + 1);
  ASSERT_EQ(card.create(far_port), result_ok);
  srv_l2intf_st far_sub = l2intf_test::sub_interface(/*npu_mask=*/0b10);
  far_sub.intf.set(far_sub_ifh);
  far_sub.parent_intf.set(far_port_ifh);
  far_sub.port_intf.set(far_port_ifh);
  far_sub.gport_id_lif.set(far_lif);
  far_sub.vlan_port_gport.set(0x44000000 | far_lif);
  far_sub.l2_port_id.set(pp_port + 1);
  far_sub.vlan_domain.set(1, card.stored(far_port).port_class_id[1]);
  ASSERT_EQ(card.create(far_sub), result_ok);
  create_bvi(fhrp_vrid_bmap_t{});
  srv_l2bridgeport_st far_bport = bport_on(far_sub_ifh);
  far_bport.npu_mask.set(0b10);
  far_bport.pp_port.set(pp_port + 1);
  ASSERT_EQ(card.create(far_bport), result_ok);

  ASSERT_EQ(card.update(vrid_change(bvi_ifh, vrid_5(0x21))), result_ok);
  ASSERT_THAT(hw::vrrp_tcam.entries(1), SizeIs(1));
  ASSERT_EQ(card.update(vrid_change(bvi_ifh, without_vrid_5(0x21))), result_ok);
  EXPECT_THAT(hw::vrrp_tcam.entries(1), IsEmpty());
  EXPECT_EQ(card.stored(srv_fhrp_st({.intf = bvi_ifh})).current_v4_vrid_bmap->flags[5], 0);
}

// Without its flags an IPv4 VRID's entry has the IPv6 ethertype, which the lists cannot tell from the IPv6 VRID's
// entry of the same group; the entry that they cannot keep is not left in the TCAM.
TEST_F(VrrpScaleBridgePort, AVridWhoseFlagsStandInAnotherSlotLeavesNoEntryBehind) {
  create_bvi(vrid_5(0x21, /*flags_slot=*/6), vrid_5(0x20));
  calls();
  ASSERT_EQ(card.create(bport()), result_ok);
  expect_lists_asked_as_they_must_be(calls());
  EXPECT_THAT(hw::vrrp_tcam.entries(0), SizeIs(1));
  ASSERT_EQ(card.remove(bport()), result_ok);
  EXPECT_THAT(hw::vrrp_tcam.entries(0), IsEmpty());
  EXPECT_EQ(hw::vrrp_tcam_ids.in_use(), 0);
}

// The BVI's first entry is kept under whatever id the TCAM gives it: here another entry holds the first id.
TEST_F(VrrpScaleBridgePort, TheFirstEntryOfTheBviIsKeptUnderAnyId) {
  vrrp_tcam_key_t other{
      .vlan_domain = 99, .mac = {}, .ethertype = ethertype_ipv4, .hw_id = 0, .flags = 0x21, .reserved = {}};
  ASSERT_EQ(dnxsdk_add_vrrp_tcam_entry(0, &other, 1), 0);
  create_bvi(vrid_5(0x21));
  ASSERT_EQ(card.create(bport()), result_ok);
  EXPECT_THAT(hw::vrrp_tcam.entries(0), Contains(Has({{"vlan_domain", vlan_domain()}})));
  EXPECT_THAT(dump(), SizeIs(1));

  ASSERT_EQ(card.remove(bport()), result_ok);
  EXPECT_THAT(hw::vrrp_tcam.entries(0), ElementsAre(Has({{"vlan_domain", 99}})));
}

// A bridge port on a sub-interface of bundle 0x200, whose one member is port 0x100 (PP port 13) on NPU 0. Port 0x300
// has the same PP port on NPU 1.
class VrrpScaleBundleBridgePort : public VrrpScaleBridgePort {
 protected:
  static constexpr uint32_t bundle_ifh = 0x200;
  static constexpr uint32_t bundle_sub_ifh = 0x201;
  static constexpr uint32_t stranger_ifh = 0x300;
  static constexpr uint32_t idle_ifh = 0x400;
  static constexpr uint32_t remote_ifh = 0x500;
  static constexpr uint16_t bundle_vlan_domain = 7;

  VrrpScaleBundleBridgePort() {
    for (const uint32_t ifh : {bundle_ifh, bundle_sub_ifh, stranger_ifh})
      card.create(srv_extlif_st({.ifhandle = ifh, .npu_id = 0}));
    // Its other members on NPU 0 are one that is local but not active and one that is active but not local.
    srv_lagport_st lag({.intf = bundle_ifh});
    lag.lagport_npu_mask.set(0b01);
    lag.max_member_count.set(3);
    for (const auto& [slot, ifh, local, active] :
         {std::tuple{0, port_ifh, 1, 1}, {1, idle_ifh, 1, 0}, {2, remote_ifh, 0, 1}}) {
      lag.mifh.set(slot, ifh);
      lag.sys_port.set(slot, 40 + slot);
      lag.is_local.set(slot, local);
      lag.is_active.set(slot, active);
      lag.mbr_npu_id.set(slot, 0);
    }
    card.create(lag);
    for (const uint32_t ifh : {idle_ifh, remote_ifh}) {
      srv_l2port_st member({.intf = ifh});
      member.port_type.set(1);
      member.npu_mask.set(0b01);
      member.pp_port_id.set(pp_port + ifh / 0x100);
      card.create(member);
    }
    srv_l2port_st bundle({.intf = bundle_ifh});
    bundle.port_type.set(2);
    bundle.npu_mask.set(0b01);
    bundle.bundle_pp_port.set(200);
    bundle.port_class_id.set(0, bundle_vlan_domain);
    card.create(bundle);
    srv_l2port_st stranger({.intf = stranger_ifh});
    stranger.port_type.set(1);
    stranger.npu_mask.set(0b10);
    stranger.pp_port_id.set(pp_port);
    card.create(stranger);

    srv_l2intf_st sub = l2intf_test::sub_interface(/*npu_mask=*/0b01);
    sub.intf.set(bundle_sub_ifh);
    sub.parent_intf.set(bundle_ifh);
    sub.port_intf.set(bundle_ifh);
    sub.lagport_gport.set(0x0C000003);
    sub.gport_id_lif.set(0x800000 | 0x2346);
    sub.vlan_port_gport.set(0x44000000 | 0x800000 | 0x2346);
    sub.vlan_domain.set(0, bundle_vlan_domain);
    card.create(sub);
  }

  // Members 0 (PP port 13) and 1 (PP port 14) on NPU 0, in the state given.
  srv_l2bridgeport_st bundle_bport(uint32_t state) const {
    srv_l2bridgeport_st object({.bport_ifh = bundle_sub_ifh});
    object.npu_mask.set(0b01);
    object.member_count.set(2);
    object.vsi.set(vsi);
    object.flood_mcid.set(flood_group);
    for (const uint32_t slot : {0, 1}) {
      object.bm_state.set(slot, state);
      object.npu_id_array.set(slot, 0);
      object.pp_port_array.set(slot, pp_port + slot);
    }
    object.bvi_if_configured.set(1);
    object.bvi_ifh.set(bvi_ifh);
    object.l2intf_refkey.set(card.handle(srv_l2intf_st({.intf = bundle_sub_ifh})));
    return object;
  }

  uint16_t v4_count(uint32_t ifh) const { return card.stored(srv_l2port_st({.intf = ifh})).vrrp_count_v4; }
  static int64_t control(uint32_t npu) {
    return hw::vrrp_port_control.find(npu, {pp_port}).value_or(Values{}).number("enable", -1);
  }
};

// Slots 0 and 5 each make an entry of the bundle's VLAN domain, and the counts go to the bundle's active member on the
// NPU, not to another port of its PP port.
TEST_F(VrrpScaleBundleBridgePort, ABridgePortOnABundleTakesItsVridsAndCountsThemOnTheBundlesMember) {
  fhrp_vrid_bmap_t ipv4 = vrid_5(0x21);
  ipv4.bitmap[0] |= 1;
  ipv4.flags[0] = 0x21;
  create_bvi(ipv4);
  ASSERT_EQ(card.create(bundle_bport(member_active)), result_ok);
  EXPECT_THAT(hw::vrrp_tcam.entries(0),
              testing::UnorderedElementsAre(Has({{"vlan_domain", bundle_vlan_domain}, {"mac", "00:00:5e:00:01:09"}}),
                                            Has({{"vlan_domain", bundle_vlan_domain}, {"mac", "00:00:5e:00:01:05"}})));
  EXPECT_EQ(v4_count(port_ifh), 2);
  EXPECT_EQ(v4_count(stranger_ifh), 0);
  EXPECT_EQ(v4_count(idle_ifh), 0) << "not active";
  EXPECT_EQ(v4_count(remote_ifh), 0) << "not local";
  EXPECT_EQ(control(0), 1);

  ASSERT_EQ(card.remove(bundle_bport(member_active)), result_ok);
  EXPECT_THAT(hw::vrrp_tcam.entries(0), IsEmpty());
  EXPECT_EQ(v4_count(port_ifh), 0);
  EXPECT_EQ(control(0), 0);
}

// A VRID that the BVI gains makes the entry of a bundle member's VLAN domain and is counted on the bundle's members,
// not on the bundle's own port.
TEST_F(VrrpScaleBundleBridgePort, ABvisNewVridIsCountedOnTheBundlesMembersNotOnTheBundle) {
  srv_l2port_st member({.intf = port_ifh});
  member.bdl_intf.set(bundle_ifh);
  ASSERT_EQ(card.update(member), result_ok);
  create_bvi(fhrp_vrid_bmap_t{}, fhrp_vrid_bmap_t{});
  ASSERT_EQ(card.create(bundle_bport(member_active)), result_ok);
  calls();
  ASSERT_EQ(card.update(vrid_change(bvi_ifh, vrid_5(0x21), vrid_5(0x20))), result_ok);
  EXPECT_THAT(hw::vrrp_tcam.entries(0), Contains(Has({{"vlan_domain", bundle_vlan_domain}})));
  EXPECT_EQ(v4_count(bundle_ifh), 0);
  EXPECT_EQ(v4_count(port_ifh), 1);
  EXPECT_EQ(card.stored(member).vrrp_count_v6, 1);
  std::vector<asic::JournalEntry> journal = calls();
  expect_each_call(journal, "tuk_bridge_bvi_member_walk",
                   {{"bvi_ifh", bvi_ifh}, {"rif", bvi_rif}, {"walk_attr_1", 1}, {"walk_attr_2", 1}});
  // For each family the bundle's members get port control, then the count.
  expect_each_call(journal, "tuk_l2port_walk", {{"flags", 0}});
  EXPECT_THAT(calls_of(journal, "tuk_l2port_walk"), SizeIs(4));

  ASSERT_EQ(card.update(vrid_change(bvi_ifh, without_vrid_5(0x21), without_vrid_5(0x20))), result_ok);
  EXPECT_EQ(v4_count(port_ifh), 0);
  EXPECT_EQ(card.stored(member).vrrp_count_v6, 0);
  EXPECT_THAT(hw::vrrp_tcam.entries(0), IsEmpty());
  EXPECT_EQ(card.stored(srv_fhrp_st({.intf = bvi_ifh})).current_v4_vrid_bmap->flags[5], 0x21)
      << "a removed slot's books are kept with the last member on the card's last NPU, which has none";
  journal = calls();
  expect_each_call(journal, "tuk_l2port_walk", {{"flags", 0}});
  expect_each_call(journal, "tuk_bridge_bvi_member_walk", {{"walk_attr_1", 1}, {"walk_attr_2", 1}});
}

// A BVI member is collected as its bundle's gport, or as its L2 port id when its bundle gport is 0 or not set; a member
// that is not there is not.
TEST_F(VrrpScaleBundleBridgePort, ABviMemberIsCollectedByItsBundleOrItsPort) {
  srv_l2intf_st no_bundle = l2intf_test::change();
  no_bundle.lagport_gport.set(0);
  ASSERT_EQ(card.update(no_bundle), result_ok);
  vrrp_bvi_members_t members{};
  ASSERT_EQ(srv_fhrp_bvi_l2intf_collect_cb(&members, bundle_sub_ifh), result_ok);
  ASSERT_EQ(srv_fhrp_bvi_l2intf_collect_cb(&members, l2intf_test::sub_ifh), result_ok);
  EXPECT_EQ(srv_fhrp_bvi_l2intf_collect_cb(&members, 0x999), result_object_not_found);
  ASSERT_EQ(members.count, 2);
  EXPECT_EQ(members.ids[0], 0x0C000003);
  EXPECT_EQ(members.ids[1], pp_port);
}

// With one LIF for the whole port, a member that becomes active counts the BVI's VRIDs on the L2 ports of its PP port
// on its NPU.
TEST_F(VrrpScaleBundleBridgePort, AMemberThatBecomesActiveCountsTheVridsOnThePortsOfItsPpPortOnItsNpu) {
  create_bvi(vrid_5(0x21));
  srv_l2bridgeport_st configured = bundle_bport(/*state=*/1);
  configured.bport_lif_mode.set(single_lif_mode);
  ASSERT_EQ(card.create(configured), result_ok);
  ASSERT_EQ(v4_count(port_ifh), 1) << "the bundle's member is active";

  srv_l2bridgeport_st active = configured;
  active.bm_state.set(0, member_active);
  active.bport_update_op.set(bport_op_vrrp_members);
  calls();
  ASSERT_EQ(card.update(active), result_ok);
  expect_each_call(calls(), "tuk_l2port_walk", {{"flags", 0}});
  EXPECT_EQ(v4_count(port_ifh), 2);
  EXPECT_EQ(card.stored(srv_l2port_st({.intf = port_ifh})).vrrp_count_v6, 0) << "the BVI has no IPv6 bitmap";
  EXPECT_EQ(v4_count(stranger_ifh), 0);
  EXPECT_EQ(control(1), -1);
}

// Bundle 0x200 in VLAN domain 7 of NPU 0, whose one member is port 0x100 (PP port 13), and its first-hop redundancy
// object with group 5 in VRID slot 5 (or the groups given).
fhrp_vrid_array_t group_5() {
  fhrp_vrid_array_t groups{};
  groups.group[5] = group;
  return groups;
}

void make_bundle(const Card& card, const fhrp_vrid_array_t& groups = group_5()) {
  for (const uint32_t ifh : {0x100, 0x200}) card.create(srv_extlif_st({.ifhandle = ifh, .npu_id = 0}));
  srv_lagport_st lag({.intf = 0x200});
  lag.lagport_npu_mask.set(0b01);
  lag.max_member_count.set(1);
  lag.mifh.set(0, 0x100);
  lag.sys_port.set(0, 40);
  lag.is_local.set(0, 1);
  lag.is_active.set(0, 1);
  ASSERT_EQ(card.create(lag), result_ok);
  srv_l2port_st bundle_port({.intf = 0x200});
  bundle_port.port_type.set(2);
  bundle_port.npu_mask.set(0b01);
  bundle_port.bundle_pp_port.set(200);
  ASSERT_EQ(card.create(bundle_port), result_ok);
  srv_l2port_st member({.intf = 0x100});
  member.port_type.set(1);
  member.npu_mask.set(0b01);
  member.pp_port_id.set(pp_port);
  member.bdl_intf.set(0x200);
  ASSERT_EQ(card.create(member), result_ok);

  srv_fhrp_st bundle({.intf = 0x200});
  bundle.npu_mask.set(0b01);
  bundle.lag_id.set(7);
  bundle.lagport_class_id.set(0, 7);
  bundle.fhrp_vrid_array.set(groups);
  ASSERT_EQ(card.create(bundle), result_ok);
}

TEST(VrrpBundle, ABundlesVridsAreEntriesOfItsVlanDomainAndCountsOfItsMembersOnTheNpu) {
  const Card card({.generation = 1, .settings = {{"vrrp_scale", 1}}});
  make_bundle(card);
  const srv_l2port_st member({.intf = 0x100});
  calls();
  ASSERT_EQ(card.update(vrid_change(0x200, vrid_5(0x21))), result_ok);
  // The members on the NPU get port control, then the count.
  std::vector<asic::JournalEntry> journal = calls();
  EXPECT_THAT(calls_of(journal, "tuk_l2port_walk"), SizeIs(2));
  expect_each_call(journal, "tuk_l2port_walk", {{"flags", 0}});

  EXPECT_THAT(hw::vrrp_tcam.entries(0), ElementsAre(Has({{"vlan_domain", 7}, {"mac", "00:00:5e:00:01:05"}})));
  EXPECT_EQ(card.stored(member).vrrp_count_v4, 1);
  EXPECT_THAT(*hw::vrrp_port_control.find(0, {pp_port}), Has({{"enable", 1}}));
  EXPECT_THAT(dump(), ElementsAre(testing::Field(&DumpRecord::intf, 0x200)));

  ASSERT_EQ(card.update(vrid_change(0x200, without_vrid_5(0x21))), result_ok);
  expect_each_call(calls(), "tuk_l2port_walk", {{"flags", 0}});
  EXPECT_THAT(hw::vrrp_tcam.entries(0), IsEmpty());
  EXPECT_EQ(card.stored(member).vrrp_count_v4, 0);
  EXPECT_THAT(*hw::vrrp_port_control.find(0, {pp_port}), Has({{"enable", 0}}));
  EXPECT_THAT(dump(), IsEmpty());
  EXPECT_EQ(live_lists(), (std::vector<LiveList>{{"VRRP_LIST", 1}, {"ENTRY_LIST", 0}})) << "the group keeps its node";
  EXPECT_EQ(card.stored(srv_fhrp_st({.intf = 0x200})).current_v4_vrid_bmap->flags[5], 0x21)
      << "the slot's books are kept on the card's highest NPU, which the bundle is not on";

  // A removed slot counts down the family of its list, whatever its flags byte says.
  ASSERT_EQ(card.update(vrid_change(0x200, vrid_5(0x21))), result_ok);
  ASSERT_EQ(card.stored(member).vrrp_count_v4, 1);
  ASSERT_EQ(card.update(vrid_change(0x200, without_vrid_5(0x20))), result_ok);
  EXPECT_EQ(card.stored(member).vrrp_count_v4, 0);
  EXPECT_THAT(*hw::vrrp_port_control.find(0, {pp_port}), Has({{"enable", 0}}));

  // An IPv6 VRID is counted in the members' IPv6 count.
  ASSERT_EQ(card.update(vrid_change(0x200, std::nullopt, vrid_5(0x20))), result_ok);
  EXPECT_EQ(card.stored(member).vrrp_count_v6, 1);
  EXPECT_EQ(card.stored(member).vrrp_count_v4, 0);
}

// A walk over the bundle's members that fails ends the bundle's step on the NPU: before the TCAM add when port control
// cannot be switched, before the entry is noted when the counts cannot be added, and before the entry's removal when
// the counts cannot be lowered; a bundle whose entry cannot be noted keeps the entry and the counts. The update
// answers a failed add, and only traces a failed removal.
struct FailedWalk {
  const char* function;
  bool removal;
  uint64_t nth;  // of the calls of the step
  tuk_gulvatno answer;
  bool in_tcam;
  int64_t control;
  uint16_t count;
  bool listed;
};

class VrrpBundleWalks : public testing::TestWithParam<FailedWalk> {};

TEST_P(VrrpBundleWalks, AWalkOfTheMembersThatFailsEndsTheStep) {
  const FailedWalk& walk = GetParam();
  const Card card({.generation = 1, .settings = {{"vrrp_scale", 1}}});
  make_bundle(card);
  if (walk.removal) {
    ASSERT_EQ(card.update(vrid_change(0x200, vrid_5(0x21))), result_ok);
  }
  inject({.function = walk.function, .nth = walk.nth});
  EXPECT_EQ(card.update(vrid_change(0x200, walk.removal ? without_vrid_5(0x21) : vrid_5(0x21))), walk.answer);
  EXPECT_THAT(hw::vrrp_tcam.entries(0), SizeIs(walk.in_tcam ? 1 : 0));
  EXPECT_EQ(hw::vrrp_port_control.find(0, {pp_port}).value_or(Values{}).number("enable", -1), walk.control);
  EXPECT_EQ(card.stored(srv_l2port_st({.intf = 0x100})).vrrp_count_v4, walk.count);
  EXPECT_THAT(dump(), SizeIs(walk.listed ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(Cases, VrrpBundleWalks,
                         testing::Values(FailedWalk{"tuk_l2port_walk", false, 1, injected_failure, false, -1, 0, false},
                                         FailedWalk{"tuk_l2port_walk", false, 2, injected_failure, true, 1, 0, false},
                                         FailedWalk{"tuk_l2port_walk", true, 1, result_ok, true, 1, 1, true},
                                         FailedWalk{"list_create", false, 1, result_no_memory, true, 1, 1, false}));

// A plain port of NPU 0, with its L2 port and its first-hop redundancy object holding `groups`.
struct GroupedPort {
  srv_l2port_st port;
  srv_fhrp_st fhrp;
};

GroupedPort make_grouped_port(const Card& card, const fhrp_vrid_array_t& groups) {
  card.create(srv_extlif_st({.ifhandle = port_ifh, .npu_id = 0}));
  GroupedPort made{srv_l2port_st({.intf = port_ifh}), srv_fhrp_st({.intf = port_ifh})};
  made.port.port_type.set(1);
  made.port.npu_mask.set(0b01);
  made.port.pp_port_id.set(pp_port);
  EXPECT_EQ(card.create(made.port), result_ok);
  made.fhrp.npu_mask.set(0b01);
  made.fhrp.pp_port_id.set(pp_port);
  made.fhrp.fhrp_vrid_array.set(groups);
  EXPECT_EQ(card.create(made.fhrp), result_ok);
  return made;
}

// A port's removed slot counts down the family of its list, whatever its flags byte says, and so switches port
// control off with the last VRID.
TEST(VrrpPort, ARemovedSlotCountsDownTheFamilyOfItsList) {
  const Card card({.generation = 1, .settings = {{"vrrp_scale", 1}}});
  fhrp_vrid_array_t groups{};
  groups.group[5] = group;
  const auto [port, fhrp] = make_grouped_port(card, groups);

  ASSERT_EQ(card.update(vrid_change(port_ifh, vrid_5(0x21))), result_ok);
  ASSERT_EQ(card.stored(port).vrrp_count_v4, 1);
  ASSERT_THAT(*hw::vrrp_port_control.find(0, {pp_port}), Has({{"enable", 1}}));

  ASSERT_EQ(card.update(vrid_change(port_ifh, without_vrid_5(0x20))), result_ok);
  EXPECT_THAT(hw::vrrp_tcam.entries(0), IsEmpty());
  EXPECT_EQ(card.stored(port).vrrp_count_v4, 0);
  EXPECT_THAT(*hw::vrrp_port_control.find(0, {pp_port}), Has({{"enable", 0}}));
}

// A removed slot is freed once neither family's flags nor its two state bits hold it.
TEST(VrrpPort, ARemovedSlotIsFreedOnlyWhenNothingElseHoldsIt) {
  const Card card({.generation = 1, .settings = {{"vrrp_scale", 1}}});
  fhrp_vrid_array_t groups{};
  for (const uint16_t slot : {17, 18, 19}) groups.group[slot] = slot + 100;
  groups.state[1] = 0x1 << 2;  // slot 17: the first of its two state bits
  const auto [port, fhrp] = make_grouped_port(card, groups);

  fhrp_vrid_bmap_t ipv4{};
  fhrp_vrid_bmap_t ipv6{};
  for (const uint16_t slot : {17, 18, 19}) {
    ipv4.bitmap[0] |= 1U << slot;
    ipv4.flags[slot] = 0x21;
  }
  ipv6.bitmap[0] = 1U << 19;  // slot 19 is IPv6's as well
  ipv6.flags[19] = 0x20;
  ASSERT_EQ(card.update(vrid_change(port_ifh, ipv4, ipv6)), result_ok);

  ipv4.bitmap[0] = 0;
  ASSERT_EQ(card.update(vrid_change(port_ifh, ipv4)), result_ok);
  const fhrp_vrid_array_t& kept = card.stored(fhrp).fhrp_vrid_array.get();
  EXPECT_EQ(kept.group[17], 117) << "its state holds it";
  EXPECT_EQ(kept.group[18], 0xFFFF);
  EXPECT_EQ(kept.group[19], 119) << "IPv6 holds it";
}

// A VRID change whose TCAM add fails on the NPU counts and lists only the entries that the TCAM took, so its retry or
// a later same change adds the rest, once, and the delete leaves nothing. Port 0x100 is the port itself, or the
// bundle's member, that counts the VRIDs.
struct FailedTcamAdd {
  bool bundle;
  bool one_fits;  // the TCAM takes the first entry and is full at the second, else the whole add fails
  bool retried;
  tuk_gulvatno answer;
};

class VrrpScaleFailedAdd : public testing::TestWithParam<FailedTcamAdd> {};

TEST_P(VrrpScaleFailedAdd, WhatItLeftOutIsAddedByTheRetryOrALaterSameChange) {
  const FailedTcamAdd& row = GetParam();
  const Card card({.generation = 1, .settings = {{"vrrp_scale", 1}}});
  fhrp_vrid_array_t groups{};
  groups.group[5] = group;
  groups.group[6] = group + 1;
  const uint32_t intf = row.bundle ? 0x200 : port_ifh;
  if (row.bundle) {
    make_bundle(card, groups);
  } else {
    make_grouped_port(card, groups);
  }
  const srv_l2port_st counted({.intf = port_ifh});
  fhrp_vrid_bmap_t both = vrid_5(0x21);
  both.bitmap[0] |= 1 << 6;
  both.flags[6] = 0x21;
  const srv_fhrp_st change = vrid_change(intf, both);

  if (row.one_fits) {
    hw::vrrp_tcam.set_capacity(0, 1);
  } else {
    inject({.function = "dnxsdk_add_vrrp_tcam_entry", .npu = 0});
  }
  const size_t held = row.one_fits ? 1 : 0;
  EXPECT_EQ(card.update(change), row.answer);
  EXPECT_THAT(hw::vrrp_tcam.entries(0), SizeIs(held));
  EXPECT_EQ(card.stored(counted).vrrp_count_v4.value_or(0), held);
  EXPECT_THAT(dump(), SizeIs(held));
  lift_faults();
  hw::vrrp_tcam.set_capacity(0, SIZE_MAX);

  calls();
  EXPECT_EQ(row.retried ? card.retry(change) : card.update(change), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_add_vrrp_tcam_entry"),
              ElementsAre(Called("dnxsdk_add_vrrp_tcam_entry", {{"npu", 0}, {"count", 2 - held}})));
  EXPECT_THAT(hw::vrrp_tcam.entries(0), SizeIs(2));
  EXPECT_EQ(card.stored(counted).vrrp_count_v4, 2);
  EXPECT_THAT(dump(), AllOf(SizeIs(2), Each(testing::Field(&DumpRecord::intf, intf))));
  EXPECT_THAT(*hw::vrrp_port_control.find(0, {pp_port}), Has({{"enable", 1}}));
  EXPECT_EQ(card.update(change), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_add_vrrp_tcam_entry"), IsEmpty()) << "nothing is left to add";

  ASSERT_EQ(card.remove(srv_fhrp_st({.intf = intf})), result_ok);
  EXPECT_THAT(hw::vrrp_tcam.entries(0), IsEmpty());
  EXPECT_EQ(card.stored(counted).vrrp_count_v4, 0);
  EXPECT_THAT(dump(), IsEmpty());
  EXPECT_THAT(*hw::vrrp_port_control.find(0, {pp_port}), Has({{"enable", 0}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, VrrpScaleFailedAdd,
                         testing::Values(FailedTcamAdd{true, false, true, injected_failure},
                                         FailedTcamAdd{true, false, false, injected_failure},
                                         FailedTcamAdd{true, true, true, code_of(BCM_E_FULL)},
                                         FailedTcamAdd{false, false, true, injected_failure},
                                         FailedTcamAdd{false, true, false, code_of(BCM_E_FULL)}));

// A VRID that a failed TCAM add left out is added by a later change that also removes another, and counted once: the
// update after it adds nothing, and the delete counts the port down to 0 and turns its port control off. Port 0x100
// is the port itself, or the bundle's member, that counts the VRIDs.
class VrrpScaleChanges : public testing::TestWithParam<bool> {};

TEST_P(VrrpScaleChanges, WhatALaterChangeAddsAfterAFailedAddIsCountedOnce) {
  const bool bundle = GetParam();
  const Card card({.generation = 1, .settings = {{"vrrp_scale", 1}}});
  fhrp_vrid_array_t groups{};
  groups.group[5] = group;
  groups.group[6] = group + 1;
  const uint32_t intf = bundle ? 0x200 : port_ifh;
  if (bundle) {
    make_bundle(card, groups);
  } else {
    make_grouped_port(card, groups);
  }
  const srv_l2port_st counted({.intf = port_ifh});
  fhrp_vrid_bmap_t both = vrid_5(0x21);
  both.bitmap[0] |= 1 << 6;
  both.flags[6] = 0x21;
  hw::vrrp_tcam.set_capacity(0, 1);
  EXPECT_EQ(card.update(vrid_change(intf, both)), code_of(BCM_E_FULL));
  hw::vrrp_tcam.set_capacity(0, SIZE_MAX);

  fhrp_vrid_bmap_t six = both;
  six.bitmap[0] = 1 << 6;
  EXPECT_EQ(card.update(vrid_change(intf, six)), result_ok);
  EXPECT_THAT(hw::vrrp_tcam.entries(0), SizeIs(1));
  EXPECT_EQ(card.stored(counted).vrrp_count_v4, 1);
  calls();
  EXPECT_EQ(card.update(srv_fhrp_st({.intf = intf})), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_add_vrrp_tcam_entry"), IsEmpty()) << "nothing is left to add";
  EXPECT_EQ(card.stored(counted).vrrp_count_v4, 1);

  ASSERT_EQ(card.remove(srv_fhrp_st({.intf = intf})), result_ok);
  EXPECT_THAT(hw::vrrp_tcam.entries(0), IsEmpty());
  EXPECT_EQ(card.stored(counted).vrrp_count_v4, 0);
  EXPECT_THAT(*hw::vrrp_port_control.find(0, {pp_port}), Has({{"enable", 0}}));
}

INSTANTIATE_TEST_SUITE_P(PortOrBundle, VrrpScaleChanges, testing::Bool());

// A member that joins a bundle on an NPU counts each of the bundle's VRIDs on its own port, and one that leaves counts
// them down again; port control follows.
TEST(VrrpBundle, AMemberThatJoinsOrLeavesStepsItsPortsCountsOncePerVrid) {
  const Card card({.generation = 1, .settings = {{"vrrp_scale", 1}}});
  card.create(srv_extlif_st({.ifhandle = port_ifh, .npu_id = 0}));
  srv_l2port_st member({.intf = port_ifh});
  member.port_type.set(1);
  member.npu_mask.set(0b01);
  member.pp_port_id.set(pp_port);
  ASSERT_EQ(card.create(member), result_ok);

  srv_fhrp_st bundle({.intf = 0x200});
  bundle.intf_type.set(1);
  bundle.npu_mask.set(0b01);
  fhrp_vrid_bmap_t ipv4{};
  ipv4.bitmap[0] = 1 << 5 | 1 << 7;
  bundle.current_v4_vrid_bmap.set(ipv4);
  fhrp_vrid_bmap_t ipv6{};
  ipv6.bitmap[0] = 1 << 6;
  bundle.current_v6_vrid_bmap.set(ipv6);
  ASSERT_EQ(card.create(bundle), result_ok);

  srv_fhrp_st moved({.intf = 0x200});
  moved.updt_type.set(2);
  moved.npu_mask.set(0b01);
  moved.bdl_pwhe_mifh.set(port_ifh);
  moved.mifh_npu_id.set(0);
  moved.mifh_updt_op.set(1);
  ASSERT_EQ(card.update(moved), result_ok);
  EXPECT_EQ(card.stored(member).vrrp_count_v4, 2);
  EXPECT_EQ(card.stored(member).vrrp_count_v6, 1);
  EXPECT_THAT(*hw::vrrp_port_control.find(0, {pp_port}), Has({{"enable", 1}}));

  moved.mifh_npu_id.set(0);
  moved.mifh_updt_op.set(2);
  ASSERT_EQ(card.update(moved), result_ok);
  EXPECT_EQ(card.stored(member).vrrp_count_v4, 0);
  EXPECT_EQ(card.stored(member).vrrp_count_v6, 0);
  EXPECT_THAT(*hw::vrrp_port_control.find(0, {pp_port}), Has({{"enable", 0}}));
}

// An NPU that a bundle gains takes an entry of each current VRID, its ethertype that of the VRID's family.
TEST(VrrpBundle, AnNpuThatABundleGainsTakesEachVridWithItsFamilysEthertypeAndOneThatItLosesGivesThemUp) {
  const Card card({.generation = 1, .settings = {{"vrrp_scale", 1}}});
  card.create(srv_extlif_st({.ifhandle = 0x200, .npu_id = 0}));
  srv_l2port_st bundle_port({.intf = 0x200});
  bundle_port.port_type.set(2);
  bundle_port.npu_mask.set(0b11);
  ASSERT_EQ(card.create(bundle_port), result_ok);

  srv_fhrp_st bundle({.intf = 0x200});
  bundle.intf_type.set(1);
  bundle.npu_mask.set(0b01);
  bundle.lag_id.set(7);
  bundle.lagport_class_id.set(1, 9);
  fhrp_vrid_array_t groups{};
  groups.group[5] = group;
  groups.group[6] = group + 1;
  bundle.fhrp_vrid_array.set(groups);
  fhrp_vrid_bmap_t ipv4{};
  ipv4.bitmap[0] = 1 << 5;
  ipv4.flags[5] = 0x21;
  bundle.current_v4_vrid_bmap.set(ipv4);
  fhrp_vrid_bmap_t ipv6{};
  ipv6.bitmap[0] = 1 << 6;
  ipv6.flags[6] = 0x21;  // flags that name IPv4 in the IPv6 bitmap
  bundle.current_v6_vrid_bmap.set(ipv6);
  ASSERT_EQ(card.create(bundle), result_ok);

  srv_fhrp_st grown({.intf = 0x200});
  grown.updt_type.set(2);
  grown.npu_mask.set(0b11);
  ASSERT_EQ(card.update(grown), result_ok);
  EXPECT_THAT(hw::vrrp_tcam.entries(1),
              testing::UnorderedElementsAre(Has({{"vlan_domain", 9}, {"ethertype", 0x0800}}),
                                            Has({{"vlan_domain", 9}, {"ethertype", 0x86DD}})));
  EXPECT_THAT(dump(), AllOf(SizeIs(2), Each(testing::Field(&DumpRecord::npus, 0b10)))) << "the bundle's lists";

  grown.npu_mask.set(0b01);
  ASSERT_EQ(card.update(grown), result_ok);
  EXPECT_THAT(hw::vrrp_tcam.entries(1), IsEmpty());
}

// In VRRP-scale mode a change of the VRIDs that takes a bundle off an NPU leaves that NPU's entries as they are, and a
// change that brings it back there takes them from those entries to the VRIDs it asks for.
TEST(VrrpBundle, AChangeOfTheVridsThatBringsABundleBackChangesTheEntriesItLeftOnTheNpu) {
  const Card card({.generation = 1, .settings = {{"vrrp_scale", 1}}});
  card.create(srv_extlif_st({.ifhandle = 0x200, .npu_id = 0}));
  srv_l2port_st bundle_port({.intf = 0x200});
  bundle_port.port_type.set(2);
  bundle_port.npu_mask.set(0b11);
  ASSERT_EQ(card.create(bundle_port), result_ok);
  srv_fhrp_st bundle({.intf = 0x200});
  bundle.intf_type.set(1);
  bundle.npu_mask.set(0b11);
  bundle.lag_id.set(7);
  bundle.lagport_class_id.set(0, 8);
  bundle.lagport_class_id.set(1, 9);
  fhrp_vrid_array_t groups{};
  groups.group[5] = group;
  groups.group[6] = group + 1;
  bundle.fhrp_vrid_array.set(groups);
  ASSERT_EQ(card.create(bundle), result_ok);
  fhrp_vrid_bmap_t five{};
  five.bitmap[0] = 1 << 5;
  five.flags[5] = five.flags[6] = 0x21;
  fhrp_vrid_bmap_t both = five;
  both.bitmap[0] |= 1 << 6;
  ASSERT_EQ(card.update(vrid_change(0x200, five)), result_ok);

  srv_fhrp_st shrunk = vrid_change(0x200, both);
  shrunk.npu_mask.set(0b01);
  ASSERT_EQ(card.update(shrunk), result_ok);
  ASSERT_THAT(hw::vrrp_tcam.entries(1), SizeIs(2));
  srv_fhrp_st grown = vrid_change(0x200, five);
  grown.npu_mask.set(0b11);
  EXPECT_EQ(card.update(grown), result_ok);
  EXPECT_THAT(hw::vrrp_tcam.entries(0), ElementsAre(Has({{"vlan_domain", 8}, {"ethertype", 0x0800}})));
  EXPECT_THAT(hw::vrrp_tcam.entries(1), ElementsAre(Has({{"vlan_domain", 9}, {"ethertype", 0x0800}})));
}

}  // namespace
