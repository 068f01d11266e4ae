#include <cstdlib>

#include "asic/fec.h"
#include "asic/filter.h"
#include "asic/tunnel_encap.h"
#include "classification/port_range_vm.h"
#include "support/card_test.h"
#include "support/punt.h"
#include "tables/ipnh.h"
#include "tables/ipnhgroup.h"
#include "tables/iptunnelencap.h"
#include "tables/limd.h"
#include "tables/litap.h"
#include "tables/mplsnh.h"
#include "tables/punt.h"

namespace {

using Pairs = std::vector<std::pair<uint16_t, uint16_t>>;

// The source halves of the list that one range makes.
Pairs source_pairs(uint32_t low, uint32_t high) {
  tuk_port_vm_list_t* list = nullptr;
  uint32_t count = 99;
  EXPECT_EQ(tuk_port_range_vm_process(&list, low, high, /*is_destination=*/0, &count), 0U);
  Pairs pairs;
  for (uint32_t i = 0; list != nullptr && i < list->count; ++i)
    pairs.emplace_back(port_vm_entries(list)[i].src_value, port_vm_entries(list)[i].src_mask);
  tuk_port_range_vm_entries_free(list);
  return pairs;
}

TEST(PortRangeExpansion, SplitsARangeFromItsTopDownThenFromItsBottomUp) {
  EXPECT_EQ(source_pairs(3, 12), (Pairs{{12, 0xFFFF}, {8, 0xFFFC}, {3, 0xFFFF}, {4, 0xFFFC}}));
  EXPECT_EQ(source_pairs(1000, 2000), (Pairs{{2000, 0xFFFF},
                                             {1984, 0xFFF0},
                                             {1920, 0xFFC0},
                                             {1792, 0xFF80},
                                             {1536, 0xFF00},
                                             {1024, 0xFE00},
                                             {1000, 0xFFF8},
                                             {1008, 0xFFF0}}));
  EXPECT_EQ(source_pairs(0, 65535), (Pairs{{0, 0}}));
  EXPECT_THAT(source_pairs(1, 65534), SizeIs(30));
  EXPECT_THAT(source_pairs(9, 8), IsEmpty());
}

TEST(PortRangeExpansion, CombinesSourceMajor) {
  tuk_port_vm_list_t* list = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(tuk_port_range_vm_process(&list, 3, 12, 0, &count), 0U);
  ASSERT_EQ(tuk_port_range_vm_process(&list, 6, 9, 1, &count), 0U);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(list->count, 8);
  const tuk_port_vm_entry_t* entries = port_vm_entries(list);
  EXPECT_EQ(entries[0].src_value, 12);
  EXPECT_EQ(entries[0].dst_value, 8);
  EXPECT_EQ(entries[1].src_value, 12);
  EXPECT_EQ(entries[1].dst_value, 6);
  EXPECT_EQ(entries[1].dst_mask, 0xFFFE);
  EXPECT_EQ(entries[7].src_value, 4);
  tuk_port_range_vm_entries_free(list);
}

// A range without pairs leaves the list, and the pair count, as they were.
TEST(PortRangeExpansion, ARangeWithoutPairsChangesNothing) {
  tuk_port_vm_list_t* list = nullptr;
  uint32_t count = 99;
  EXPECT_EQ(tuk_port_range_vm_process(&list, 9, 8, /*is_destination=*/1, &count), 0U);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(count, 99);
  ASSERT_EQ(tuk_port_range_vm_process(&list, 3, 12, 0, &count), 0U);
  EXPECT_EQ(tuk_port_range_vm_process(&list, 9, 8, 1, &count), 0U);
  EXPECT_EQ(count, 4);
  ASSERT_EQ(list->count, 4);
  EXPECT_EQ(port_vm_entries(list)[3].dst_mask, 0);
  tuk_port_range_vm_entries_free(list);
}

// A list so long that its product with a range's pairs overflows the count is refused like a failed allocation, and
// stays as it was.
TEST(PortRangeExpansion, RefusesAProductThatItCannotCount) {
  auto* list = static_cast<tuk_port_vm_list_t*>(std::calloc(1, sizeof(tuk_port_vm_list_t)));
  list->count = 143165577;  // times 30 pairs wraps to 14
  uint32_t count = 0;
  EXPECT_EQ(tuk_port_range_vm_process(&list, 1, 65534, 0, &count), 12U);
  EXPECT_EQ(count, 30);
  EXPECT_EQ(list->count, 143165577);
  tuk_port_range_vm_entries_free(list);
}

class Intercept : public testing::Test {
 protected:
  Intercept() {
    create_punt_reasons(card);
    for (const uint32_t intf : {10, 20}) {
      srv_ipnh_st next_hop({.intf = intf, .address = ipv4(intf == 10 ? "10.0.0.1" : "10.0.1.1")});
      card.create(next_hop);
    }
    group.num_paths.set(2);
    group.num_primary_paths.set(2);
    group.path_port.assign({11, 12});
    group.nexthop_next_obj_ipnh_refhdl.set(0, card.handle(srv_ipnh_st({.intf = 10, .address = ipv4("10.0.0.1")})));
    group.nexthop_next_obj_ipnh_refhdl.set(1, card.handle(srv_ipnh_st({.intf = 20, .address = ipv4("10.0.1.1")})));
    card.create(group);

    srv_limd_st device({.limd_id = 1});
    device.dst_addr.set(ipv4_host("192.0.2.9"));
    device.src_addr.set(ipv4_host("192.0.2.1"));
    device.dscp.set(46);
    device.nh_tunnel_id.set(0x101);
    device.li_tunnel_id.set(0x102);
    device.resolve_intf.set(20);
    device.nhgroup_hdl.set(card.handle(group));
    EXPECT_EQ(card.create(device), result_ok);
  }

  srv_litap_st tap(uint32_t id) const {
    srv_litap_st request({.tap_id = id});
    request.entry_count.set(8);
    request.src_port_low.set(3);
    request.src_port_high.set(12);
    request.dst_port_low.set(6);
    request.dst_port_high.set(9);
    request.protocol.set(17);
    request.priority.set(id);
    for (const uint32_t npu : {0, 1}) request.li_fec_id.set(npu, li_fec(npu));
    return request;
  }

  uint32_t li_fec(uint32_t npu) const { return card.stored(srv_limd_st({.limd_id = 1})).li_fec_id[npu]; }

  Card card;
  srv_ipnhgroup_st group{{.group_key = {.id = 1}}};
};

// The device resolves through the path that leaves by interface 20.
TEST_F(Intercept, TheDeviceChainsTwoTunnelsAndAnLiFecOverThePathOfItsInterface) {
  const uint32_t path_fec = card.stored(group).ldi_fec_id[1];
  EXPECT_EQ(card.stored(srv_limd_st({.limd_id = 1})).res_fec_id, path_fec);
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::tunnel_initiator.entries(npu),
                ElementsAre(Has({{"tunnel", 0x101}, {"type", 17}, {"dscp", 184}, {"ttl", 255}}),
                            Has({{"tunnel", 0x102}, {"type", 37}, {"next_encap_id", 0x40000101}})));
    EXPECT_THAT(hw::fec.find(npu, {li_fec(npu)}),
                testing::Optional(Has({{"destination", path_fec}, {"encap", 0x102}})));
  }
}

// A group that holds itself ends its walk at a bounded depth; its path through interface 20 still resolves.
TEST_F(Intercept, AGroupThatHoldsItselfStillResolves) {
  srv_ipnhgroup_st cycle = group;
  cycle.nexthop_next_obj_ipnh_refhdl.set(0, 0);
  cycle.ipnhgroup_refhdl.set(0, card.handle(group));
  ASSERT_EQ(card.update(cycle), result_ok);
  srv_limd_st device({.limd_id = 1});
  device.dscp.set(10);
  ASSERT_EQ(card.update(device), result_ok);
  EXPECT_EQ(card.stored(device).res_fec_id, card.stored(group).ldi_fec_id[1]);
}

TEST_F(Intercept, ATapSwitchesEachCombinationOfItsPortPairsToTheLiFec) {
  ASSERT_EQ(card.create(tap(1)), result_ok);
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::tcam_entry.entries_where(npu, {{"group", 74}, {"fec", li_fec(npu)}, {"installed", true}}),
                SizeIs(8));
  }
  EXPECT_THAT(hw::tcam_entry.entries_where(0, {{"src_port", 12}, {"dst_port", 8}}), SizeIs(1));

  inject({.function = "dnx_filter_field_entry_install", .npu = 1, .nth = 3});
  EXPECT_THAT(card.create(tap(2)).per_npu(), ElementsAre(result_ok, injected_failure));
  EXPECT_THAT(hw::tcam_entry.entries_where(1, {{"group", 74}}), SizeIs(8));
  EXPECT_THAT(hw::tcam_entry.entries_where(0, {{"group", 74}}), SizeIs(16));

  ASSERT_EQ(card.remove(tap(2)), result_ok);
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::tcam_entry.entries_where(npu, {{"group", 74}}), SizeIs(8));
}

TEST_F(Intercept, ATapWhoseCountDisagreesWithItsRangesIsRefused) {
  srv_litap_st request = tap(3);
  request.entry_count.set(4);
  EXPECT_EQ(card.create(request), result_invalid_argument);

  srv_litap_st backwards = tap(4);
  backwards.src_port_low.set(20);  // above the high bound: no pairs
  EXPECT_EQ(card.create(backwards), result_invalid_argument);
  backwards.tap_id.set(6);
  backwards.entry_count.set(0);  // which is what such a tap needs
  EXPECT_EQ(card.create(backwards), result_ok);

  srv_litap_st late = tap(5);
  late.priority.set(0x4000000);
  EXPECT_EQ(card.create(late), result_invalid_argument);
  EXPECT_THAT(hw::tcam_entry.entries_where(0, {{"group", 74}}), IsEmpty());
}

TEST_F(Intercept, AnUpdateReplacesTheEntries) {
  ASSERT_EQ(card.create(tap(1)), result_ok);
  srv_litap_st fewer = tap(1);
  fewer.dst_port_low.set(8);
  fewer.dst_port_high.set(8);
  fewer.entry_count.set(4);
  calls();
  ASSERT_EQ(card.update(fewer), result_ok);
  // Each old entry is deleted once, on each NPU, and found.
  EXPECT_THAT(calls_to("dnx_filter_field_entry_delete"),
              testing::AllOf(SizeIs(16), testing::Each(testing::Field(&asic::JournalEntry::result, 0))));
  EXPECT_THAT(hw::tcam_entry.entries_where(0, {{"group", 74}}), SizeIs(4));
  // The tap's delete reaches only the new entries: the ids of the old ones may be another tap's by then.
  ASSERT_EQ(card.remove(fewer), result_ok);
  EXPECT_THAT(calls_to("dnx_filter_field_entry_delete"),
              testing::AllOf(SizeIs(8), testing::Each(testing::Field(&asic::JournalEntry::result, 0))));
  EXPECT_THAT(hw::tcam_entry.entries_where(0, {{"group", 74}}), IsEmpty());
}

// What the group resolves to is what the LI FEC leads to: the whole group where every primary path is usable, the
// first path that leaves by the interface where only some do, and nothing where none does.
TEST_F(Intercept, TheDeviceResolvesItsGroupToTheWholeGroupToOnePathOrToNothing) {
  ASSERT_EQ(card.create(srv_iptunnelencap_st({.ifh = 7})), result_ok);
  const vog_hdl_t tunnel = card.handle(srv_iptunnelencap_st({.ifh = 7}));
  const vog_hdl_t by_10 = card.handle(srv_ipnh_st({.intf = 10, .address = ipv4("10.0.0.1")}));
  const vog_hdl_t by_20 = card.handle(srv_ipnh_st({.intf = 20, .address = ipv4("10.0.1.1")}));
  srv_ipnhgroup_st outer({.group_key = {.id = 2}});
  outer.num_paths.set(2);
  outer.num_primary_paths.set(2);
  outer.path_port.assign({13, 14});
  outer.ipnhgroup_refhdl.set(0, card.handle(group));
  outer.nexthop_next_obj_ipnh_refhdl.set(1, by_10);
  ASSERT_EQ(card.create(outer), result_ok);
  srv_mplsnh_st mpls_next_hop({.mplsnh_id = 5});
  mpls_next_hop.out_ifh.set(20);
  card.create(mpls_next_hop);
  const vog_hdl_t mpls_by_20 = card.handle(mpls_next_hop);
  const vog_hdl_t to_cpu = card.handle(srv_punt_st({.npu_id = 0, .reason = 43}));
  struct Path {
    vog_hdl_t next_hop;
    bool through_tunnel = false;
    bool is_mpls = false;
    bool is_punt = false;  // neither an IP nor an MPLS next hop
  };
  constexpr int whole_group = -1;
  constexpr int nothing = -2;
  struct Case {
    const char* what;
    std::vector<Path> paths;
    uint32_t intf;
    bool through_outer;
    int to;  // a path, the whole group or nothing
  };
  const std::vector<Case> cases = {
      {"interface 0 takes every path", {{by_10}, {by_20}}, 0, false, whole_group},
      {"only the second path leaves by the interface", {{by_10}, {by_20}}, 20, false, 1},
      {"both paths leave by the interface", {{by_20}, {by_20}}, 20, false, whole_group},
      {"no path leaves by the interface", {{by_10}, {by_20}}, 99, false, nothing},
      {"a path to a tunnel is passed over", {{by_20, true}, {by_20}}, 20, false, 1},
      {"the first of the paths that leave by the interface", {{by_20}, {by_10}, {by_20}}, 20, false, 0},
      {"a nested group that resolves as a whole ends the walk", {{by_10}, {by_20}}, 0, true, whole_group},
      {"an MPLS path leaves by the interface but is no IP next hop",
       {{mpls_by_20, false, true}, {by_10}},
       20,
       false,
       nothing},
      {"an MPLS path and an IP path leave by the interface",
       {{mpls_by_20, false, true}, {by_20}},
       20,
       false,
       whole_group},
      {"an MPLS next hop that cannot be read", {{by_10, false, true}, {by_20}}, 20, false, nothing},
      {"a path to the CPU is passed over", {{to_cpu, false, false, true}, {by_20}}, 20, false, 1},
      {"interface 0 takes no path to the CPU", {{to_cpu, false, false, true}, {by_10}}, 0, false, 1},
  };
  uint32_t id = 10;
  for (const Case& each : cases) {
    srv_ipnhgroup_st paths = group;
    const auto count = static_cast<int32_t>(each.paths.size());
    paths.num_paths.set(count);
    paths.num_primary_paths.set(count);
    paths.path_port.assign(std::vector<uint32_t>(each.paths.size(), 11));
    for (size_t i = 0; i < each.paths.size(); ++i) {
      const Path& path = each.paths[i];
      paths.nexthop_next_obj_ipnh_refhdl.set(i, path.is_mpls || path.is_punt ? 0 : path.next_hop);
      paths.mplsnh_refhdl.set(i, path.is_mpls ? path.next_hop : 0);
      paths.punt_refhdl.set(i, path.is_punt ? path.next_hop : 0);
      if (each.paths[i].through_tunnel) {
        paths.nexthop_next_obj_iptunnelencap_refhdl.set(i, tunnel);
      } else {
        paths.nexthop_next_obj_iptunnelencap_refhdl.clear(i);
      }
    }
    ASSERT_EQ(card.update(paths), result_ok) << each.what;
    const srv_ipnhgroup_st& stored_group = card.stored(group);

    srv_limd_st device({.limd_id = ++id});
    device.nh_tunnel_id.set(0x100 * id + 1);
    device.li_tunnel_id.set(0x100 * id + 2);
    device.resolve_intf.set(each.intf);
    device.nhgroup_hdl.set(card.handle(each.through_outer ? outer : group));
    ASSERT_EQ(card.create(device), result_ok) << each.what;
    const srv_limd_st& stored = card.stored(device);
    const uint32_t fec = each.to == whole_group ? stored_group.fec_id.get()
                         : each.to == nothing   ? 0x10000000
                                                : stored_group.ldi_fec_id[each.to];
    EXPECT_EQ(stored.res_fec_id, fec) << each.what;
    EXPECT_EQ(stored.res_nhgrp_hdl, each.to == nothing ? 0 : card.handle(group)) << each.what;
    EXPECT_EQ(stored.res_ipnh_hdl, each.to >= 0 ? each.paths[each.to].next_hop : 0) << each.what;
    EXPECT_THAT(hw::fec.find(0, {stored.li_fec_id[0]}),
                testing::Optional(Has({{"destination", fec}, {"encap", each.to == nothing ? 0 : 0x100 * id + 2}})))
        << each.what;
    ASSERT_EQ(card.remove(device), result_ok);
  }
}

// An entry that the delete leaves keeps the tap, and the repeated delete goes for that entry alone.
TEST_F(Intercept, ATapsDeleteThatLeavesAnEntryIsRepeatedForThatEntry) {
  ASSERT_EQ(card.create(tap(1)), result_ok);
  inject({.function = "dnx_filter_field_entry_delete", .npu = 1, .nth = 3});
  EXPECT_THAT(card.remove(tap(1)).per_npu(), ElementsAre(result_ok, injected_failure));
  EXPECT_THAT(hw::tcam_entry.entries_where(1, {{"group", 74}}), SizeIs(1));
  calls();
  ASSERT_EQ(card.remove(tap(1)), result_ok);
  EXPECT_THAT(calls_to("dnx_filter_field_entry_delete"),
              ElementsAre(Called("dnx_filter_field_entry_delete", {{"npu", 1}})));
  EXPECT_THAT(hw::tcam_entry.entries_where(1, {{"group", 74}}), IsEmpty());
}

// An old entry that an update cannot delete keeps its slot: the update answers so and makes no new entries there,
// and the next update deletes it and makes them.
TEST_F(Intercept, AnUpdateWhoseOldEntryStaysMakesTheNewOnesOnlyOnceItGoes) {
  ASSERT_EQ(card.create(tap(1)), result_ok);
  srv_litap_st fewer = tap(1);
  fewer.dst_port_low.set(8);
  fewer.dst_port_high.set(8);
  fewer.entry_count.set(4);
  inject({.function = "dnx_filter_field_entry_delete", .npu = 0, .nth = 2});
  EXPECT_THAT(card.update(fewer).per_npu(), ElementsAre(injected_failure, result_ok));
  EXPECT_THAT(hw::tcam_entry.entries_where(0, {{"group", 74}}), ElementsAre(Has({{"dst_port", 6}})));
  EXPECT_THAT(hw::tcam_entry.entries_where(1, {{"group", 74}, {"dst_port", 8}}), SizeIs(4));
  ASSERT_EQ(card.update(fewer), result_ok);
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::tcam_entry.entries_where(npu, {{"group", 74}}), SizeIs(4));
    EXPECT_THAT(hw::tcam_entry.entries_where(npu, {{"group", 74}, {"dst_port", 8}}), SizeIs(4));
  }
  ASSERT_EQ(card.remove(fewer), result_ok);
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::tcam_entry.entries_where(npu, {{"group", 74}}), IsEmpty());
}

// NPU 1 leaves the masks of a device and of a tap: it keeps nothing of either, and the deletes leave nothing anywhere.
TEST_F(Intercept, AnNpuThatLeavesTheMaskGivesUpTheTapsEntriesAndTheDevicesChainAndLiFecId) {
  card.mark_baseline();
  srv_limd_st device({.limd_id = 2});
  device.nh_tunnel_id.set(0x201);
  device.li_tunnel_id.set(0x202);
  device.nhgroup_hdl.set(card.handle(group));
  ASSERT_EQ(card.create(device), result_ok);
  ASSERT_EQ(card.create(tap(1)), result_ok);

  device.obj_npu_mask = 0b01;
  srv_litap_st request = tap(1);
  request.obj_npu_mask = 0b01;
  EXPECT_EQ(card.update(device), result_ok);
  EXPECT_EQ(card.update(request), result_ok);
  EXPECT_THAT(hw::tunnel_initiator.entries(1), SizeIs(2));  // the fixture's device alone
  EXPECT_THAT(hw::tunnel_initiator.entries(0), SizeIs(4));
  EXPECT_THAT(hw::tcam_entry.entries_where(1, {{"group", 74}}), IsEmpty());
  EXPECT_THAT(hw::tcam_entry.entries_where(0, {{"group", 74}}), SizeIs(8));

  ASSERT_EQ(card.remove(request), result_ok);
  ASSERT_EQ(card.remove(device), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Groups that name each other resolve to nothing instead of without end.
TEST_F(Intercept, ACycleOfGroupsResolvesToNothing) {
  srv_ipnhgroup_st outer({.group_key = {.id = 2}});
  outer.num_paths.set(1);
  outer.num_primary_paths.set(1);
  outer.path_port.assign({13});
  outer.ipnhgroup_refhdl.set(0, card.handle(group));
  ASSERT_EQ(card.create(outer), result_ok);
  srv_ipnhgroup_st inner = group;
  inner.ipnhgroup_refhdl.set(0, card.handle(outer));
  ASSERT_EQ(card.update(inner), result_ok);

  srv_limd_st device({.limd_id = 3});
  device.nh_tunnel_id.set(0x301);
  device.li_tunnel_id.set(0x302);
  device.resolve_intf.set(99);
  device.nhgroup_hdl.set(card.handle(outer));
  ASSERT_EQ(card.create(device), result_ok);
  EXPECT_EQ(card.stored(device).res_fec_id, 0x10000000);
}

// A device over a group whose one path leaves by interface 20.
class MediationDevices : public OnBothGenerations {
 protected:
  MediationDevices() {
    create_punt_reasons(card);
    card.create(next_hop);
    group.num_paths.set(1);
    group.num_primary_paths.set(1);
    group.path_port.assign({11});
    group.nexthop_next_obj_ipnh_refhdl.set(0, card.handle(next_hop));
    card.create(group);
    card.mark_baseline();
  }

  srv_limd_st device(uint32_t id = 1) const {
    srv_limd_st request({.limd_id = id});
    request.dst_addr.set(ipv4_host("192.0.2.9"));
    request.src_addr.set(ipv4_host("192.0.2.1"));
    request.dscp.set(46);
    request.li_param.set(0x55);
    request.tunnel_param.set(0x77);
    request.nh_tunnel_id.set(0x100 * id + 1);
    request.li_tunnel_id.set(0x100 * id + 2);
    request.resolve_intf.set(20);
    request.nhgroup_hdl.set(card.handle(group));
    return request;
  }

  uint32_t li_fec(uint32_t npu, uint32_t id = 1) const {
    return card.stored(srv_limd_st({.limd_id = id})).li_fec_id[npu];
  }

  Card card{{.generation = generation()}};
  srv_ipnh_st next_hop{{.intf = 20, .address = ipv4("10.0.1.1")}};
  srv_ipnhgroup_st group{{.group_key = {.id = 1}}};
};
ON_BOTH_GENERATIONS(MediationDevices);

// The outer header goes into the next-hop tunnel; the second parameter into the next-hop tunnel on the second
// generation and into the LI tunnel on the first. The LI FEC id is reserved at level 1 on the first generation.
TEST_P(MediationDevices, ChainTwoTunnelsAndAnLiFecAsTheirGenerationWantsThem) {
  const bool gen2 = generation() == 2;
  calls();
  ASSERT_EQ(card.create(device()), result_ok);
  EXPECT_THAT(
      calls_to("dnxsdk_fec_id_allocate"),
      ElementsAre(
          Called("dnxsdk_fec_id_allocate", {{"npu", 0}, {"count", 1}, {"level", gen2 ? 2 : 1}, {"owner", 174}}),
          Called("dnxsdk_fec_id_allocate", {{"npu", 1}, {"count", 1}, {"level", gen2 ? 2 : 1}, {"owner", 174}})));
  const uint32_t path_fec = card.stored(group).ldi_fec_id[0];
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::tunnel_initiator.entries(npu), ElementsAre(Has({{"tunnel_id", 0x4C000101},
                                                                    {"flags", 0x80000},
                                                                    {"type", gen2 ? 17 : 30},
                                                                    {"dip", ipv4("192.0.2.9")},
                                                                    {"sip", ipv4("192.0.2.1")},
                                                                    {"dscp", 184},
                                                                    {"ttl", 255},
                                                                    {"l3_intf_id", 0xFFFFFFFF},
                                                                    {"chained_attr", gen2 ? 0x77 : 0}}),
                                                               Has({{"tunnel_id", 0x4C000102},
                                                                    {"flags", 0x80000},
                                                                    {"type", 37},
                                                                    {"egress_attr", 0x55},
                                                                    {"chained_attr", gen2 ? 0 : 0x77},
                                                                    {"next_encap_id", 0x40000101}})));
    EXPECT_THAT(hw::fec.find(npu, {li_fec(npu)}),
                testing::Optional(Has({{"destination", path_fec}, {"encap", 0x102}, {"owner", 174}, {"level", 2}})));
  }

  srv_limd_st ipv6 = device(2);
  ipv6.is_ipv6.set(1);
  ipv6.dst_addr6.set(ipv6_bytes("2001:db8::9"));
  ipv6.src_addr6.set(ipv6_bytes("2001:db8::1"));
  ASSERT_EQ(card.create(ipv6), result_ok);
  EXPECT_THAT(
      hw::tunnel_initiator.find(0, {0x201}),
      testing::Optional(Has({{"dip6", ipv6_bytes("2001:db8::9")}, {"sip6", ipv6_bytes("2001:db8::1")}, {"dip", 0}})));
  for (const uint32_t id : {1, 2}) ASSERT_EQ(card.remove(srv_limd_st({.limd_id = id})), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A create that fails at a step of the chain takes down on that NPU what it built, and gives its answer; an update
// that fails leaves what it rewrote.
TEST_P(MediationDevices, ACreateThatFailsTakesItsChainDownAndAnUpdateLeavesIt) {
  struct Case {
    const char* function;
    uint64_t nth;
  };
  for (const Case& step : {Case{"dnxsdk_tunnel_initiator_create", 1}, Case{"dnxsdk_l3_fec_create", 1},
                           Case{"dnxsdk_tunnel_initiator_create", 2}}) {
    inject({.function = step.function, .npu = 1, .nth = step.nth});
    EXPECT_THAT(card.create(device()).per_npu(), ElementsAre(result_ok, injected_failure)) << step.function << step.nth;
    EXPECT_THAT(hw::tunnel_initiator.entries(1), IsEmpty()) << step.function << step.nth;
    EXPECT_THAT(hw::fec.entries_where(1, {{"owner", 174}}), IsEmpty()) << step.function << step.nth;
    EXPECT_THAT(hw::tunnel_initiator.entries(0), SizeIs(2));
    ASSERT_EQ(card.remove(device()), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty()) << step.function << step.nth;
  }

  ASSERT_EQ(card.create(device()), result_ok);
  inject({.function = "dnxsdk_tunnel_initiator_create", .npu = 1, .nth = 2});
  srv_limd_st change = device();
  change.dscp.set(70);  // its field is a byte
  EXPECT_THAT(card.update(change).per_npu(), ElementsAre(result_ok, injected_failure));
  EXPECT_THAT(hw::tunnel_initiator.entries(1), ElementsAre(Has({{"dscp", 24}}), Has({{"type", 37}})));
  EXPECT_THAT(hw::fec.find(1, {li_fec(1)}), testing::Optional(Has({{"encap", 0x102}})));
}

// An NPU that joins gets the chain as a create makes it, and one whose join fails loses it as a create does. Its retry
// then makes the chain there, later updates replace it, and one that leaves and joins again makes it again.
TEST_P(MediationDevices, AFailedJoinIsFinishedByItsRetry) {
  srv_limd_st request = device();
  request.obj_npu_mask = 0b01;
  ASSERT_EQ(card.create(request), result_ok);
  request.obj_npu_mask = 0b11;
  inject({.function = "dnxsdk_l3_fec_create", .npu = 1});
  EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, injected_failure));
  EXPECT_THAT(hw::tunnel_initiator.entries(1), IsEmpty());
  lift_faults();

  const auto made_on_npu_1 = [&](int replace) {
    return ElementsAre(Called("dnxsdk_tunnel_initiator_create", {{"npu", 1}, {"replace", replace}}),
                       Called("dnxsdk_tunnel_initiator_create", {{"npu", 1}, {"replace", replace}}));
  };
  calls();
  EXPECT_EQ(card.retry(request), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_tunnel_initiator_create"), made_on_npu_1(0));
  EXPECT_THAT(hw::tunnel_initiator.entries(1), SizeIs(2));
  EXPECT_THAT(hw::fec.find(1, {li_fec(1)}), testing::Optional(Has({{"encap", 0x102}})));

  srv_limd_st change = request;
  change.dscp.set(70);
  change.obj_npu_mask = 0b10;
  ASSERT_EQ(card.update(change), result_ok);
  EXPECT_THAT(hw::tunnel_initiator.entries(1), ElementsAre(Has({{"dscp", 24}}), Has({{"type", 37}})));
  change.obj_npu_mask = 0b01;
  ASSERT_EQ(card.update(change), result_ok);
  EXPECT_THAT(hw::tunnel_initiator.entries(1), IsEmpty());
  change.obj_npu_mask = 0b11;
  calls();
  ASSERT_EQ(card.update(change), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_tunnel_initiator_create"),
              ElementsAre(Called("dnxsdk_tunnel_initiator_create", {{"npu", 0}, {"replace", 1}}),
                          Called("dnxsdk_tunnel_initiator_create", {{"npu", 0}, {"replace", 1}}),
                          Called("dnxsdk_tunnel_initiator_create", {{"npu", 1}, {"replace", 0}}),
                          Called("dnxsdk_tunnel_initiator_create", {{"npu", 1}, {"replace", 0}})));
  EXPECT_THAT(hw::tunnel_initiator.entries(1), SizeIs(2));
  ASSERT_EQ(card.remove(change), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// An NPU that holds no LI FEC id of the device gets no chain, and that is no failure: a create there makes the
// next-hop tunnel and takes it down again (with the unset id for the LI FEC), and an update leaves what it rewrote.
// The framework reaches no NPU without its id, so the callbacks are called as it would call them.
TEST_P(MediationDevices, WithoutItsLiFecIdAnNpuGetsNoChainAndAnswersSuccess) {
  srv_limd_st on_npu_0 = device();
  on_npu_0.obj_npu_mask = 0b01;
  ASSERT_EQ(card.create(on_npu_0), result_ok);
  srv_limd_st stored = card.stored(srv_limd_st({.limd_id = 1}));
  srv_limd_st create = stored;
  create.call_npu = 1;
  ASSERT_FALSE(create.li_fec_id.is_set(1));
  calls();
  traces();
  EXPECT_EQ(srv_limd_create(&create), result_ok);
  const std::vector<asic::JournalEntry> made = calls();
  EXPECT_THAT(made, Contains(Called("dnxsdk_tunnel_initiator_create", {{"npu", 1}, {"replace", 0}})).Times(1));
  EXPECT_THAT(made, Contains(Called("dnxsdk_l3_fec_delete", {{"npu", 1}, {"fec_id", 0xFFFFFFFF}})));
  EXPECT_THAT(traces(), Contains(Traced("VOG_LIMD_ERROR__", {stored.trans_id, 1})));
  EXPECT_THAT(hw::tunnel_initiator.entries(1), IsEmpty());
  EXPECT_THAT(hw::fec.entries_where(1, {{"owner", 174}}), IsEmpty());

  srv_limd_st update = stored;
  update.call_npu = 0;
  update.li_fec_id.clear(0);
  update.dscp.set(70);
  vog_srv_update_context_t context{.old_obj = &stored, .new_obj = &update};
  EXPECT_EQ(srv_limd_update(&context), result_ok);
  EXPECT_THAT(hw::tunnel_initiator.entries(0), ElementsAre(Has({{"dscp", 24}}), Has({{"type", 37}})));
  EXPECT_TRUE(hw::fec.contains(0, {li_fec(0)}));
  ASSERT_EQ(card.remove(on_npu_0), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A get reads both initiators back, by their gports, and answers the first that is missing.
TEST_P(MediationDevices, AGetReadsBothTunnelsBack) {
  ASSERT_EQ(card.create(device()), result_ok);
  srv_limd_st key({.limd_id = 1});
  calls();
  EXPECT_EQ(card.get(key), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_tunnel_initiator_get"),
              Contains(Called("dnxsdk_tunnel_initiator_get", {{"npu", 1}, {"tunnel_id", 0x4C000102}})));
  hw::tunnel_initiator.erase(1, {0x102});
  EXPECT_EQ(card.get(key), code_of(BCM_E_NOT_FOUND));
}

// A part of the chain that its delete leaves keeps the device and its LI FEC id, and the repeated delete takes the
// rest away.
TEST_P(MediationDevices, ADeleteThatLeavesAPartOfTheChainIsRepeated) {
  ASSERT_EQ(card.create(device()), result_ok);
  const uint32_t fec = li_fec(1);
  inject({.function = "dnxsdk_l3_fec_delete", .npu = 1});
  EXPECT_THAT(card.remove(device()).per_npu(), ElementsAre(result_ok, injected_failure));
  EXPECT_THAT(hw::tunnel_initiator.entries(1), IsEmpty());
  EXPECT_TRUE(hw::fec.contains(1, {fec}));
  EXPECT_TRUE(hw::fec_ids.is_held(1, fec));
  calls();
  ASSERT_EQ(card.remove(device()), result_ok);
  EXPECT_THAT(
      calls_to("dnxsdk_l3_fec_delete"),
      ElementsAre(Called("dnxsdk_l3_fec_delete", {{"npu", 1}, {"fec_id", fec}, {"replay", 0}, {"keep_id", 0}})));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A tap matches each field that it sets, mirrors and switches to the LI FEC; the first generation matches the TOS
// where the second matches the DSCP.
TEST_P(MediationDevices, TapsMatchTheirFieldsAndSwitchToTheLiFec) {
  ASSERT_EQ(card.create(device()), result_ok);
  srv_litap_st ipv4_tap({.tap_id = 1});
  ipv4_tap.entry_count.set(1);
  ipv4_tap.protocol.set(6);
  ipv4_tap.vrf.set(5);
  ipv4_tap.src_addr.set(ipv4_host("10.1.0.0"));
  ipv4_tap.src_mask.set(ipv4_host("255.255.0.0"));
  ipv4_tap.dst_addr.set(ipv4_host("10.2.3.4"));
  ipv4_tap.dst_mask.set(0xFFFFFFFF);
  ipv4_tap.tos.set(0x20);
  ipv4_tap.tos_mask.set(0xFC);
  ipv4_tap.priority.set(0x3FFFFFF);
  for (const uint32_t npu : {0, 1}) ipv4_tap.li_fec_id.set(npu, li_fec(npu));
  calls();
  ASSERT_EQ(card.create(ipv4_tap), result_ok);
  const std::vector<asic::JournalEntry> made = calls();
  EXPECT_THAT(hw::tcam_entry.entries_where(0, {{"stage", 20}}), ElementsAre(Has({{"group", 74},
                                                                                 {"protocol", 6},
                                                                                 {"protocol_mask", 0xFF},
                                                                                 {"vrf", 5},
                                                                                 {"vrf_mask", 255},
                                                                                 {"src_ipv4", ipv4("10.1.0.0")},
                                                                                 {"src_ipv4_mask", ipv4("255.255.0.0")},
                                                                                 {"dst_ipv4", ipv4("10.2.3.4")},
                                                                                 {"dst_ipv4_mask", 0xFFFFFFFF},
                                                                                 {"tos", 0x20},
                                                                                 {"tos_mask", 0xFC},
                                                                                 {"priority", 0},
                                                                                 {"mirror", 0x3C000002},
                                                                                 {"fec", li_fec(0)},
                                                                                 {"installed", true}})));
  EXPECT_THAT(made, Contains(Called("dnx_filter_program_ip_proto", {{"is_ipv4", 1}})).Times(2));
  EXPECT_THAT(made, Contains(Called("dnx_filter_field_entry_install", {{"flags", 1}})).Times(2));
  EXPECT_THAT(made,
              Contains(Called(generation() == 2 ? "dnx_filter_program_ipv4_dscp" : "dnx_filter_program_tos")).Times(2));

  srv_litap_st ipv6_tap({.tap_id = 2});
  ipv6_tap.entry_count.set(1);
  ipv6_tap.is_ipv6.set(1);
  ipv6_tap.protocol.set(17);
  ipv6_tap.src_addr6.set(ipv6_bytes("2001:db8:1::"));
  ipv6_tap.src_mask6.set(ipv6_bytes("ffff:ffff:ffff::"));
  ipv6_tap.dst_addr6.set(ipv6_bytes("2001:db8:2::9"));
  ipv6_tap.dst_mask6.set(ipv6_bytes("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"));
  ipv6_tap.tos.set(0x10);
  ipv6_tap.tos_mask.set(0xF0);
  ipv6_tap.priority.set(7);
  ipv6_tap.li_fec_id.set(0, li_fec(0));
  ipv6_tap.li_fec_id.set(1, 0x2345);  // each NPU switches to the FEC that the tap names for it
  ASSERT_EQ(card.create(ipv6_tap), result_ok);
  EXPECT_THAT(hw::tcam_entry.entries_where(1, {{"group", 75}}),
              ElementsAre(Has({{"stage", 20},
                               {"protocol", 17},
                               {"src_ipv6", ipv6_bytes("2001:db8:1::")},
                               {"src_ipv6_mask", ipv6_bytes("ffff:ffff:ffff::")},
                               {"dst_ipv6", ipv6_bytes("2001:db8:2::9")},
                               {"tos", 0x10},
                               {"tos_mask", 0xF0},
                               {"priority", 0x3FFFFF8},
                               {"fec", 0x2345}})));
  EXPECT_THAT(calls_to("dnx_filter_program_ip_proto"),
              ElementsAre(Called("dnx_filter_program_ip_proto", {{"npu", 0}, {"is_ipv4", 0}}),
                          Called("dnx_filter_program_ip_proto", {{"npu", 1}, {"is_ipv4", 0}})));

  // Where the stage is disabled an entry only mirrors.
  setting::fp_disabled_stages.set(1 << 20);
  srv_litap_st mirror_only = ipv4_tap;
  mirror_only.tap_id.set(3);
  ASSERT_EQ(card.create(mirror_only), result_ok);
  EXPECT_THAT(hw::tcam_entry.entries_where(0, {{"group", 74}}),
              ElementsAre(Has({{"fec", li_fec(0)}}),
                          testing::AllOf(Has({{"mirror", 0x3C000002}}), Not(Has({{"fec", li_fec(0)}})))));
  setting::fp_disabled_stages.set(0);
  for (const uint32_t id : {1, 2, 3}) ASSERT_EQ(card.remove(srv_litap_st({.tap_id = id})), result_ok);
  ASSERT_EQ(card.remove(device()), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A failed install of the third entry deletes the three in the order they were made, on either generation; a
// priority past the highest is refused and traced with the NPU.
TEST_P(MediationDevices, ATapThatFailsDeletesItsEntriesInTheOrderItMadeThem) {
  srv_litap_st request({.tap_id = 1});
  request.entry_count.set(4);
  request.src_port_low.set(3);
  request.src_port_high.set(12);
  inject({.function = "dnx_filter_field_entry_install", .npu = 0, .nth = 3});
  calls();
  EXPECT_THAT(card.create(request).per_npu(), ElementsAre(injected_failure, result_ok));
  std::vector<int64_t> installed;
  std::vector<int64_t> deleted;
  for (const asic::JournalEntry& call : calls()) {
    if (call.arguments.number("npu") != 0) continue;
    if (call.function == "dnx_filter_field_entry_install") installed.push_back(call.arguments.number("entry_id"));
    if (call.function == "dnx_filter_field_entry_delete") deleted.push_back(call.arguments.number("entry_id"));
  }
  EXPECT_THAT(installed, SizeIs(3));
  EXPECT_EQ(deleted, installed);
  EXPECT_THAT(hw::tcam_entry.entries_where(0, {{"stage", 20}}), IsEmpty());
  EXPECT_THAT(hw::tcam_entry.entries_where(1, {{"stage", 20}}), SizeIs(4));
  // A source range alone matches no destination port.
  EXPECT_THAT(hw::tcam_entry.entries_where(1, {{"src_port", 12}, {"src_port_mask", 0xFFFF}}),
              ElementsAre(Not(Has({{"dst_port", 0}}))));
  ASSERT_EQ(card.remove(request), result_ok);

  // An entry that the clean-up cannot delete, also the one never installed, stays the tap's, and the tap's delete
  // takes it away.
  inject({.function = "dnx_filter_field_entry_install", .npu = 0, .nth = 3});
  inject({.function = "dnx_filter_field_entry_delete", .npu = 0, .nth = 3});
  EXPECT_THAT(card.create(request).per_npu(), ElementsAre(injected_failure, result_ok));
  EXPECT_THAT(hw::tcam_entry.entries_where(0, {{"stage", 20}}), SizeIs(1));
  ASSERT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(hw::tcam_entry.entries_where(0, {{"stage", 20}}), IsEmpty());

  request.priority.set(0x4000000);
  EXPECT_EQ(card.create(request), result_invalid_argument);
  EXPECT_THAT(traces(), Contains(Traced("VOG_LITAP_ERROR__", {1, 0x4000000, 0x3FFFFFF, result_invalid_argument})));
  ASSERT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

}  // namespace
