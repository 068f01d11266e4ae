#include "asic/lif.h"
#include "asic/multicast_lif.h"
#include "asic/tm.h"
#include "interfaces/l2intf_test.h"
#include "routing/ipmctxintf_server.h"
#include "stats/l3intfmctxstats_server.h"
#include "support/card_test.h"
#include "tables/ipmctxintf.h"
#include "tables/l2intf.h"
#include "tables/l3intfmctxstats.h"

namespace {

using testing::_;
using testing::AllOf;
using testing::Field;

constexpr uint32_t l2_interface = 0x300;
constexpr uint32_t lif = 0x1234;
constexpr uint32_t requested_gport = 0x44000000 | lif;

ipv6_bytes_t ipv4_in_last_word(uint32_t address) {
  ipv6_bytes_t bytes{};
  bytes[12] = address >> 24;
  bytes[13] = (address >> 16) & 0xFF;
  bytes[14] = (address >> 8) & 0xFF;
  bytes[15] = address & 0xFF;
  return bytes;
}

srv_ipmctxintf_st tx_intf(uint64_t npu_mask, uint32_t group = 0xE8010101, uint32_t intf = l2_interface,
                          uint32_t gport = requested_gport) {
  srv_ipmctxintf_st tx({.intf = intf,
                        .ipmc_vrf = 5,
                        .proto = 0,
                        .src_ip_addr = ipv4_in_last_word(0x0A000001),
                        .mcast_grp_addr = ipv4_in_last_word(group)});
  tx.npu_mask.set(npu_mask);
  tx.fgid.set(9);
  tx.rif.set(40);
  tx.gport_id_lif_l2.set(0x44000077);
  tx.gport_id_lif_mc_grid.set(gport);
  return tx;
}

srv_l3intfmctxstats_st stats_key(uint32_t group = 0xE8010101) {
  return srv_l3intfmctxstats_st({.ifhandle = l2_interface,
                                 .stats_type = ipv4_multicast_tx,
                                 .vrf = 5,
                                 .src_ip_addr = ipv4_in_last_word(0x0A000001),
                                 .mcast_grp_addr = ipv4_in_last_word(group)});
}

class TxInterfaces : public OnBothGenerations {
 protected:
  Card card{{.npus = 3, .generation = generation()}};
};

// Each NPU of the mask gets a multicast LIF, of the gport asked for, and on the second generation its encapsulation
// extension; the statistics object follows. The delete takes the extension away before the LIF.
TEST_P(TxInterfaces, EachNpuOfTheMaskGetsAMulticastLifAndTheDeleteTakesItBack) {
  calls();
  ASSERT_EQ(card.create(tx_intf(0b101)), result_ok);
  const srv_ipmctxintf_st& stored = card.stored(tx_intf(0b101));
  EXPECT_EQ(stored.gport_id_lif_mc, requested_gport);
  const std::vector<asic::JournalEntry> journal = calls();
  EXPECT_THAT(journal, Contains(Called("dnxsdk_l2_vlan_port_create", {{"npu", 0},
                                                                      {"port", 0xFFFFFFFF},
                                                                      {"egress_only", 1},
                                                                      {"vsi", 0},
                                                                      {"gport", requested_gport},
                                                                      {"port_attr_1", 0},
                                                                      {"port_attr_5", 0}})));
  for (const uint32_t npu : {0U, 2U}) EXPECT_TRUE(hw::lif.contains(npu, {lif})) << npu;
  EXPECT_FALSE(hw::lif.contains(1, {lif}));
  if (generation() == 2) {
    EXPECT_THAT(journal,
                Contains(Called("dnx_multicast_encap_extension_add",
                                {{"npu", 2}, {"rif", 40}, {"encap_id", stored.encap_id.get()}, {"flags", 0}})));
    EXPECT_TRUE(hw::encap_extension.contains(2, {stored.ppmc_index.get()}));
  } else {
    EXPECT_THAT(hw::encap_extension.entries(0), IsEmpty());
  }
  // Not a sub-interface: no rewrite.
  EXPECT_THAT(calls_to("dnx_rewrite_profile_egress"), IsEmpty());
  const srv_l3intfmctxstats_st& stats = card.stored(stats_key());
  EXPECT_EQ(stats.npu_mask, 0b101U);
  EXPECT_EQ(stats.out_lif, requested_gport);

  const uint32_t ppmc_index = stored.ppmc_index.get();
  calls();
  ASSERT_EQ(card.remove(tx_intf(0b101)), result_ok);
  const std::vector<asic::JournalEntry> removal = calls();
  if (generation() == 2) {
    EXPECT_THAT(removal, Contains(Called("bcm_multicast_encap_extension_destroy",
                                         {{"npu", 2}, {"flags", 0}, {"index", ppmc_index}})));
  }
  std::vector<std::string> order;
  for (const asic::JournalEntry& call : removal) {
    if (call.arguments.number("npu", -1) == 2 && !call.function.starts_with("srm_")) {
      order.emplace_back(call.function);
    }
  }
  if (generation() == 2) {
    EXPECT_THAT(order, ElementsAre("bcm_multicast_encap_extension_destroy", "dnx_ipmc_encap_delete"));
  } else {
    EXPECT_THAT(order, ElementsAre("dnx_ipmc_encap_delete"));
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The addresses are traced in host order: an IPv4 flow's source and group in one trace, an IPv6 flow's in two of four
// words each.
TEST_P(TxInterfaces, TheAddressesAreTracedInHostOrder) {
  srv_ipmctxintf_st ipv4 = tx_intf(0b1);
  traces();
  ASSERT_EQ(card.create(ipv4), result_ok);
  const uint32_t trans = card.stored(ipv4).trans_id;
  std::vector<services::Trace> seen = traces();
  EXPECT_THAT(seen, Contains(Traced("VOG_IPMCTXINTF_EVENT__", {trans, 0b1, 0b1, l2_interface, 5, 9})));
  EXPECT_THAT(seen, Contains(Traced("VOG_IPMCTXINTF_EVENT__", {trans, 0, requested_gport, 0x44000077, 40})));
  EXPECT_THAT(seen, Contains(Traced("VOG_IPMCTXINTF_EVENT__", {0x0A000001, 0xE8010101})));

  srv_ipmctxintf_st ipv6({.intf = l2_interface,
                          .ipmc_vrf = 5,
                          .proto = 1,
                          .src_ip_addr = {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
                          .mcast_grp_addr = {0xFF, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78}});
  ipv6.npu_mask.set(0b1);
  ipv6.gport_id_lif_mc_grid.set(0x44000000 | 0x1240);
  ASSERT_EQ(card.create(ipv6), result_ok);
  seen = traces();
  EXPECT_THAT(seen, Contains(Traced("VOG_IPMCTXINTF_EVENT__", {0x20010DB8, 0, 0, 1})));
  EXPECT_THAT(seen, Contains(Traced("VOG_IPMCTXINTF_EVENT__", {0xFF0E0000, 0, 0, 0x12345678})));

  ASSERT_EQ(card.remove(ipv6), result_ok);
  EXPECT_THAT(traces(), Contains(AllOf(Field(&services::Trace::text, "LIF of the delete"),
                                       Field(&services::Trace::numbers, ElementsAre(_, 1, 0x44000000 | 0x1240)))));
}

// A delete stops at the first NPU whose LIF cannot be deleted and answers its code; on the second generation the
// extension goes first, and a failure there keeps the LIF.
TEST_P(TxInterfaces, ADeleteStopsAtTheFirstNpuThatFails) {
  for (const char* function : {"dnx_ipmc_encap_delete", "bcm_multicast_encap_extension_destroy"}) {
    if (generation() == 1 && std::string_view(function) == "bcm_multicast_encap_extension_destroy") continue;
    SCOPED_TRACE(function);
    ASSERT_EQ(card.create(tx_intf(0b101)), result_ok);
    const uint32_t index = card.stored(tx_intf(0b101)).ppmc_index;
    inject({.function = function, .npu = 0, .result = BCM_E_PARAM});
    traces();
    EXPECT_EQ(card.remove(tx_intf(0b101)), code_of(BCM_E_PARAM));
    lift_faults();
    const uint32_t trans = card.stored(tx_intf(0b101)).trans_id;
    const std::vector<services::Trace> seen = traces();
    EXPECT_THAT(seen, Contains(Traced("VOG_IPMCTXINTF_EVENT__", {trans, 0, 0b101})));
    const uint64_t rc = static_cast<uint32_t>(BCM_E_PARAM);
    if (std::string_view(function) == "dnx_ipmc_encap_delete") {
      EXPECT_THAT(seen, Contains(Traced("VOG_IPMCTXINTF_ERROR__", {trans, 0, requested_gport, rc})));
    } else {
      EXPECT_THAT(seen, Contains(Traced("VOG_IPMCTXINTF_ERROR__", {trans, 0, index, rc})));
    }
    EXPECT_TRUE(hw::lif.contains(0, {lif}));
    EXPECT_TRUE(hw::lif.contains(2, {lif})) << "the NPUs after the failed one are not reached";
    ASSERT_EQ(card.remove(tx_intf(0b101)), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

// What is no longer there is gone: a delete repeated after one that failed on NPU 2 passes NPU 0, whose LIF and
// extension went the first time, and takes NPU 2's; on the second generation a create that stopped at NPU 2's
// extension left that NPU a LIF without one, which the delete takes too.
TEST_P(TxInterfaces, ADeleteGoesOnPastWhatIsAlreadyGone) {
  ASSERT_EQ(card.create(tx_intf(0b101)), result_ok);
  inject({.function = "dnx_ipmc_encap_delete", .npu = 2, .result = BCM_E_PARAM});
  EXPECT_EQ(card.remove(tx_intf(0b101)), code_of(BCM_E_PARAM));
  lift_faults();
  EXPECT_FALSE(hw::lif.contains(0, {lif}));
  EXPECT_TRUE(hw::lif.contains(2, {lif}));
  EXPECT_EQ(card.remove(tx_intf(0b101)), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  if (generation() == 1) return;
  inject({.function = "dnx_multicast_encap_extension_add", .npu = 2, .result = BCM_E_PARAM});
  EXPECT_EQ(card.create(tx_intf(0b101)), code_of(BCM_E_PARAM));
  lift_faults();
  EXPECT_TRUE(hw::lif.contains(2, {lif}));
  EXPECT_THAT(hw::encap_extension.entries(2), IsEmpty());
  EXPECT_EQ(card.remove(tx_intf(0b101)), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A create that stopped at NPU 2 left NPU 0 its LIF; a retry takes that away and makes every NPU's LIF again, on the
// second generation with its extension, where a plain second create would meet NPU 0's LIF and fail for good.
TEST_P(TxInterfaces, ARetryMakesEveryNpuAgainAfterACreateThatStopped) {
  for (const char* function : {"dnxsdk_l2_vlan_port_create", "dnx_multicast_encap_extension_add"}) {
    if (generation() == 1 && std::string_view(function) == "dnx_multicast_encap_extension_add") continue;
    SCOPED_TRACE(function);
    inject({.function = function, .npu = 2, .result = BCM_E_PARAM});
    EXPECT_EQ(card.create(tx_intf(0b101)), code_of(BCM_E_PARAM));
    lift_faults();
    EXPECT_EQ(card.retry(tx_intf(0b101)), result_ok);
    for (const uint32_t npu : {0U, 2U}) {
      EXPECT_THAT(hw::lif.entries(npu), SizeIs(1)) << npu;
      EXPECT_THAT(hw::encap_extension.entries(npu), SizeIs(generation() == 2 ? 1 : 0)) << npu;
    }
    EXPECT_EQ(card.remove(tx_intf(0b101)), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }

  // A create that failed at the first NPU made no LIF, and neither its retry nor its delete takes one away, not even
  // the LIF whose number a gport of 0 would name.
  constexpr uint32_t first_lif_gport = 0x44000000;
  ASSERT_EQ(card.create(tx_intf(0b001, 0xE8010102, l2_interface, first_lif_gport)), result_ok);
  for (const bool retried : {true, false}) {
    SCOPED_TRACE(retried ? "retried" : "deleted");
    inject({.function = "dnxsdk_l2_vlan_port_create", .npu = 0, .result = BCM_E_PARAM});
    EXPECT_EQ(card.create(tx_intf(0b101)), code_of(BCM_E_PARAM));
    lift_faults();
    if (retried) {
      EXPECT_EQ(card.retry(tx_intf(0b101)), result_ok);
      EXPECT_TRUE(hw::lif.contains(0, {lif}));
    }
    EXPECT_EQ(card.remove(tx_intf(0b101)), result_ok);
    EXPECT_TRUE(hw::lif.contains(0, {0}));
  }
}

// An object on no NPU of the card only keeps its statistics object.
TEST_P(TxInterfaces, AnObjectOnNoNpuOnlyKeepsItsStatistics) {
  calls();
  ASSERT_EQ(card.create(tx_intf(0)), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2_vlan_port_create"), IsEmpty());
  EXPECT_EQ(card.stored(stats_key()).npu_mask, 0U);
}

// A sub-interface's LIF takes the interface's egress rewrite, and a rewrite that fails takes that NPU's LIF away
// again; the LIFs of earlier NPUs stay.
TEST_P(TxInterfaces, ASubInterfaceLifTakesTheRewriteAndLosesItsLifWhenTheRewriteFails) {
  srv_ipmctxintf_st tx = tx_intf(0b011);
  tx.is_subif.set(1);
  tx.rewrite_info_egress.set({.type = 2, .vlan_1 = 100, .vlan_2 = 200, .tpid = 0x8100});
  traces();
  ASSERT_EQ(card.create(tx), result_ok);
  const std::vector<asic::JournalEntry> rewrites = calls_to("dnx_rewrite_profile_egress");
  for (const uint32_t npu : {0U, 1U}) {
    EXPECT_THAT(rewrites, Contains(Called("dnx_rewrite_profile_egress", {{"npu", npu},
                                                                         {"gport", requested_gport},
                                                                         {"type", 2},
                                                                         {"tpid", 0x8100},
                                                                         {"vlan_1", 100},
                                                                         {"vlan_2", 200}})));
  }
  // Without its L2 interface the LIF inherits no QoS map, which is told under the ext-LIF point.
  const uint32_t trans = card.stored(tx).trans_id;
  const uint64_t not_found = static_cast<uint32_t>(result_object_not_found);
  EXPECT_THAT(traces(), Contains(Traced("VOG_EXTLIF_ERROR__", {trans, 1, l2_interface, not_found, not_found})));
  ASSERT_EQ(card.remove(tx), result_ok);

  inject({.function = "dnx_rewrite_profile_egress", .npu = 1});
  inject({.function = "dnxsdk_vlan_port_delete", .npu = 1});
  EXPECT_EQ(card.create(tx), injected_failure);
  lift_faults();
  const uint64_t code = static_cast<uint32_t>(injected_failure);
  EXPECT_THAT(traces(), Contains(Traced("VOG_IPMCTXINTF_ERROR__",
                                        {card.stored(tx).trans_id, 1, requested_gport, requested_gport, code, code})));
  EXPECT_THAT(calls_to("dnxsdk_vlan_port_delete"),
              ElementsAre(Called("dnxsdk_vlan_port_delete", {{"npu", 1}, {"gport", requested_gport}})));
  EXPECT_TRUE(hw::lif.contains(0, {lif}));
}

// A sub-interface's LIF takes the egress map that its L2 interface inherits, on its own gport alone.
TEST_P(TxInterfaces, ASubInterfaceLifTakesTheEgressMapOfItsL2Interface) {
  srv_extlif_st parent({.ifhandle = l2intf_test::port_ifh, .npu_id = 0});
  parent.eg_l2_map_id.set(12);
  parent.map_type.set(3);
  ASSERT_EQ(card.create(parent), result_ok);
  ASSERT_EQ(card.create(srv_extlif_st({.ifhandle = l2intf_test::sub_ifh, .npu_id = 0})), result_ok);
  ASSERT_EQ(card.create(l2intf_test::sub_interface(0b1)), result_ok);
  ASSERT_EQ(card.create(tx_intf(0b1, 0xE8010102, l2intf_test::sub_ifh, 0x44000000 | 0x1235)), result_ok);
  srv_ipmctxintf_st tx = tx_intf(0b1, 0xE8010101, l2intf_test::sub_ifh);
  tx.is_subif.set(1);
  ASSERT_EQ(card.create(tx), result_ok);
  EXPECT_THAT(hw::lif_qos_map.find(0, {lif, 3}), Optional(Has({{"map_id", 12}})));
  EXPECT_FALSE(hw::lif_qos_map.contains(0, {0x1235, 3}));

  // The rewrite push hands the inherited map on to every TX LIF of the interface, each on its own gport.
  srv_l2intf_st sub = card.stored(l2intf_test::sub_interface(0b1));
  calls();
  srv_ipmctxintf_local_lif_all_update(&sub);
  EXPECT_THAT(hw::lif_qos_map.find(0, {0x1235, 3}), Optional(Has({{"map_id", 12}})));
  std::vector<int64_t> attached;
  for (const asic::JournalEntry& call : calls_to("dnxsdk_l2_intf_map_attach")) {
    attached.push_back(call.arguments.number("gport"));
  }
  EXPECT_THAT(attached, ElementsAre(0x44000000 | lif, 0x44000000 | 0x1235));
}

// An update creates the LIF on an NPU that joins and deletes it on one that leaves, with the statistics object kept
// in step; one that changes no NPU programs nothing.
TEST_P(TxInterfaces, AnUpdateFollowsTheNpusThatJoinAndLeave) {
  ASSERT_EQ(card.create(tx_intf(0b011)), result_ok);
  calls();
  traces();
  ASSERT_EQ(card.update(tx_intf(0b101)), result_ok);
  const uint32_t trans = card.stored(tx_intf(0b101)).trans_id;
  const std::vector<services::Trace> seen = traces();
  EXPECT_THAT(seen, Contains(Traced("VOG_IPMCTXINTF_EVENT__", {trans, 0b011, 0b101, l2_interface, 5, 9})));
  EXPECT_THAT(seen, Contains(Traced("VOG_IPMCTXINTF_EVENT__", {trans, 0, requested_gport, 0x44000077})));
  EXPECT_THAT(seen, Contains(Traced("VOG_IPMCTXINTF_EVENT__", {0x0A000001, 0xE8010101})));
  EXPECT_TRUE(hw::lif.contains(2, {lif}));
  EXPECT_FALSE(hw::lif.contains(1, {lif}));
  EXPECT_TRUE(hw::lif.contains(0, {lif}));
  EXPECT_EQ(card.stored(stats_key()).npu_mask, 0b101U);
  EXPECT_THAT(calls_to("dnxsdk_l2_vlan_port_create"), ElementsAre(Called("dnxsdk_l2_vlan_port_create", {{"npu", 2}})));

  srv_ipmctxintf_st same = tx_intf(0b101);
  same.fgid.set(10);
  ASSERT_EQ(card.update(same), result_ok);
  for (const asic::JournalEntry& call : calls()) EXPECT_FALSE(call.arguments.find("npu") != nullptr) << call;

  // An NPU that only leaves takes its part of the statistics with it.
  ASSERT_EQ(card.update(tx_intf(0b001)), result_ok);
  EXPECT_FALSE(hw::lif.contains(2, {lif}));
  EXPECT_EQ(card.stored(stats_key()).npu_mask, 0b001U);

  inject({.function = "dnxsdk_l2_vlan_port_create", .npu = 1});
  traces();
  EXPECT_EQ(card.update(tx_intf(0b011)), injected_failure);
  lift_faults();
  EXPECT_THAT(traces(), Contains(Traced("VOG_IPMCTXINTF_ERROR__", {card.stored(same).trans_id, l2_interface, 9})));
}

// An object of the interface whose create failed at its first NPU has no LIF, and the pushes pass it by: a gport of
// 0 would name another object's LIF 0.
TEST_P(TxInterfaces, ThePushesPassByAnObjectWithoutALif) {
  ASSERT_EQ(card.create(tx_intf(0b001, 0xE8010101, 0x301, 0x44000000)), result_ok);
  inject({.function = "dnxsdk_l2_vlan_port_create", .npu = 0, .result = BCM_E_PARAM});
  EXPECT_EQ(card.create(tx_intf(0b001)), code_of(BCM_E_PARAM));
  lift_faults();

  calls();
  srv_ipmctxintf_local_lif_qos_update(/*trans=*/7, l2_interface, /*map_id=*/3, /*map_type=*/1, /*npu=*/0);
  srv_l2intf_st l2intf({.intf = l2_interface});
  l2intf.npu_mask.set(0b001);
  l2intf.rewrite_info_egress.set({.type = 3, .vlan_1 = 10, .vlan_2 = 20, .tpid = 0x88A8});
  srv_ipmctxintf_local_lif_all_update(&l2intf);
  EXPECT_THAT(calls_to("dnxsdk_l2_intf_map_attach"), IsEmpty());
  EXPECT_THAT(calls_to("dnx_rewrite_profile_egress"), IsEmpty());
  EXPECT_THAT(hw::lif_qos_map.entries(0), IsEmpty());
  EXPECT_THAT(hw::egress_vlan_edit.entries(0), IsEmpty());
}

// The pushes reach every multicast TX LIF of the interface and none of another.
TEST_P(TxInterfaces, ThePushesReachEveryLifOfTheInterfaceAndNoOther) {
  ASSERT_EQ(card.create(tx_intf(0b011, 0xE8010101)), result_ok);
  ASSERT_EQ(card.create(tx_intf(0b011, 0xE8010102, l2_interface, 0x44000000 | 0x1235)), result_ok);
  ASSERT_EQ(card.create(tx_intf(0b011, 0xE8010101, 0x301, 0x44000000 | 0x1236)), result_ok);

  traces();
  srv_ipmctxintf_local_lif_qos_update(/*trans=*/7, l2_interface, /*map_id=*/3, /*map_type=*/1, /*npu=*/1);
  EXPECT_THAT(traces(), IsEmpty()) << "nothing failed";
  EXPECT_TRUE(hw::lif_qos_map.contains(1, {0x1234, 1}));
  EXPECT_TRUE(hw::lif_qos_map.contains(1, {0x1235, 1}));
  EXPECT_FALSE(hw::lif_qos_map.contains(1, {0x1236, 1}));
  EXPECT_THAT(hw::lif_qos_map.entries(0), IsEmpty());

  srv_l2intf_st l2intf({.intf = l2_interface});
  l2intf.npu_mask.set(0b010);
  l2intf.rewrite_info_egress.set({.type = 3, .vlan_1 = 10, .vlan_2 = 20, .tpid = 0x88A8});
  calls();
  srv_ipmctxintf_local_lif_all_update(&l2intf);
  std::vector<std::pair<int64_t, int64_t>> rewritten;
  for (const asic::JournalEntry& call : calls_to("dnx_rewrite_profile_egress")) {
    rewritten.emplace_back(call.arguments.number("npu"), call.arguments.number("gport"));
  }
  EXPECT_THAT(rewritten, ElementsAre(std::pair{1, 0x44001234}, std::pair{1, 0x44001235}));

  // An interface without multicast TX LIFs: the QoS push does nothing, the rewrite push tells so.
  l2intf.intf.set(0x900);
  traces();
  srv_ipmctxintf_local_lif_qos_update(7, 0x900, 3, 1, 1);
  srv_ipmctxintf_local_lif_all_update(&l2intf);
  EXPECT_THAT(calls_to("dnxsdk_l2_intf_map_attach"), IsEmpty());
  // Only the rewrite push tells of it: for the QoS push an interface without LIFs is no failure.
  EXPECT_THAT(traces(), ElementsAre(Traced("VOG_IPMCTXINTF_EVENT__", {l2intf.trans_id, 0b010, 0x900})));
}

// In native NPU mode a LIF over an interface that has an egress local in-LIF is also bound for egress TM; a failed
// binding fails the create with its mapped code.
TEST(NativeTxInterfaces, ALifOverAnInterfaceWithAnEgressInlifIsBoundForEgressTm) {
  Card card{{.npus = 1, .generation = 1, .settings = {{"native_mode", 1}}}};
  ASSERT_EQ(card.create(l2intf_test::sub_interface(0b1)), result_ok);
  ASSERT_EQ(hw::egress_inlif.size(0), 1);
  const int64_t inlif = hw::egress_inlif.entries(0).front().number("inlif");
  calls();
  ASSERT_EQ(card.create(tx_intf(0b1, 0xE8010101, l2intf_test::sub_ifh)), result_ok);
  EXPECT_THAT(
      calls_to("dnxsdk_update_intftxmc_egress_inlif_for_etm"),
      ElementsAre(Called("dnxsdk_update_intftxmc_egress_inlif_for_etm",
                         {{"npu", 0}, {"intf", l2intf_test::sub_ifh}, {"gport", requested_gport}, {"inlif", inlif}})));

  inject({.function = "dnxsdk_update_intftxmc_egress_inlif_for_etm", .result = BCM_E_RESOURCE});
  EXPECT_EQ(card.create(tx_intf(0b1, 0xE8010102, l2intf_test::sub_ifh, 0x44000000 | 0x1235)), result_out_of_resource);
  lift_faults();

  setting::native_mode.set(0);
  calls();
  ASSERT_EQ(card.create(tx_intf(0b1, 0xE8010103, l2intf_test::sub_ifh, 0x44000000 | 0x1236)), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_update_intftxmc_egress_inlif_for_etm"), IsEmpty());
}

ON_BOTH_GENERATIONS(TxInterfaces);

}  // namespace
