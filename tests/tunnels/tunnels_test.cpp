#include "asic/fec.h"
#include "asic/mtu.h"
#include "asic/multicast.h"
#include "asic/recycle.h"
#include "asic/tunnel_encap.h"
#include "asic/tunnel_term.h"
#include "support/card_test.h"
#include "tables/ipmcmdtdecap.h"
#include "tables/ipmcmdtencap.h"
#include "tables/ipnhgroup.h"
#include "tables/iptunneldecap.h"
#include "tables/iptunnelencap.h"
#include "tables/l3intf.h"
#include "tables/l3intftxstats.h"
#include "tables/pbr_tt_ipv4.h"
#include "tables/pbr_tt_ipv6.h"
#include "tables/redirectvrf.h"
#include "tables/tep.h"
#include "tunnels/iptunneldecap.h"

namespace {

using testing::ElementsAreArray;
using testing::Field;
using testing::UnorderedElementsAre;
using testing::UnorderedElementsAreArray;

constexpr uint32_t redirect_fec_owner = 188;
constexpr uint32_t first_id = 0x6000;  // the stand-in's first in-LIF of resource-pool bank 25

srv_iptunneldecap_st termination(uint32_t ifh, const char* destination, uint32_t vrf = 1) {
  srv_iptunneldecap_st tunnel({.ifh = ifh});
  tunnel.src_ipaddr.set(ipv4("192.0.2.1"));
  tunnel.src_ipmask.set(ipv4("255.255.255.255"));
  tunnel.dst_ipaddr.set(ipv4(destination));
  tunnel.dst_ipmask.set(ipv4("255.255.255.255"));
  tunnel.vrf.set(vrf);
  tunnel.protocol.set(47);
  tunnel.tunnel_mtu.set(1500);
  tunnel.tunnel_rif.set(ifh);
  tunnel.encap_encap_id.set(0x40000000 | ifh);
  tunnel.encap_recycle_lif_grid.set(0x3000 + ifh);
  tunnel.recycle_rif.set(ifh + 1);
  tunnel.decap_encap_id.set(0x40000000 | (ifh + 1));
  tunnel.decap_recycle_lif_grid.set(0x3000 + ifh + 1);
  return tunnel;
}

// The shared recycle path of MDT heads, on each NPU of a first-generation card.
std::vector<services::Item> shared_mdt_path(const Card& card) {
  std::vector<services::Item> items;
  for (const services::Item& item : card.leftovers()) {
    if (item.kind == "tunnel_rif" || item.kind.starts_with("recycle_")) items.push_back(item);
  }
  return items;
}

TEST(Tunnels, AFailedTerminationGivesBackItsReferenceAndItsIdAndOnlyTheSharedMdtPathStays) {
  const Card card({.generation = 1});
  srv_ipmcmdtencap_st head({.src_ip_addr = ipv4("10.0.0.1"), .mcast_grp_addr = ipv4("232.0.0.1")});
  head.tunnel_id.set(0x300);
  ASSERT_EQ(card.create(head), result_ok);
  const std::vector<services::Item> mdt_path = shared_mdt_path(card);
  ASSERT_THAT(mdt_path, SizeIs(8));

  ASSERT_EQ(card.create(termination(100, "192.0.2.2")), result_ok);
  inject({.function = "dnxsdk_tunnel_term_create"});
  EXPECT_NE(card.create(termination(110, "192.0.2.3")), result_ok);
  lift_faults();
  EXPECT_EQ(card.stored(srv_iptunneldecap_st({.ifh = 110})).decap_tunnel_id, first_id + 1);

  // The first termination keeps its FEC references on both NPUs, and its terminator the FEC.
  EXPECT_EQ(card.remove(srv_iptunneldecap_st({.ifh = 110})), result_ok);
  const srv_redirectvrf_st& redirect = card.stored(srv_redirectvrf_st({.vrf_id = 1}));
  EXPECT_EQ(redirect.fec_refcount[0], 2);
  EXPECT_EQ(redirect.fec_refcount[1], 2);
  const uint32_t redirect_fec = card.stored(srv_iptunneldecap_st({.ifh = 100})).redirect_vrf_rcy_fec_id;
  EXPECT_THAT(hw::fec.entries_where(0, {{"owner", redirect_fec_owner}}), ElementsAre(Has({{"fec_id", redirect_fec}})));
  EXPECT_THAT(hw::tunnel_terminator.entries(0), ElementsAre(Has({{"redirect_fec_id", redirect_fec}})));

  srv_ipmcmdtdecap_st tail({.vrf = 1, .mcast_grp_addr = ipv4("232.0.0.1")});
  tail.mcast_grp_addr_mask.set(ipv4("255.255.255.255"));
  tail.tun_rif.set(120);
  ASSERT_EQ(card.create(tail), result_ok);
  EXPECT_EQ(card.stored(tail).decap_tunnel_id, first_id + 1);

  card.remove(tail);
  card.remove(head);
  card.remove(srv_iptunneldecap_st({.ifh = 100}));
  EXPECT_THAT(card.leftovers(), UnorderedElementsAreArray(mdt_path));
}

// A create that fails notes the failing step's result, id, interface and transaction in that step's four slots.
// A terminator carries its family's flag and kind, the special terminator's two type words without a destination
// match, and on the first generation the recycle RIF; each is accounted as an in-LIF of its generation.
class TunnelTerminators : public OnBothGenerations {};
ON_BOTH_GENERATIONS(TunnelTerminators);

TEST_P(TunnelTerminators, CarryTheirFamilyKindAndTheRecycleRifOfTheGeneration) {
  const bool first = generation() == 1;
  const Card card({.generation = generation()});
  srv_iptunneldecap_st gre = termination(100, "192.0.2.2");
  gre.npu_mask.set(0b01);
  srv_iptunneldecap_st special = termination(200, "0.0.0.0");
  special.npu_mask.set(0b01);
  special.protocol.set(41);
  special.is_ipv6.set(1);
  special.special_term.set(1);
  special.src_ip6addr.set(ipv6_bytes("2001:db8::1"));
  calls();
  ASSERT_EQ(card.create(gre), result_ok);
  ASSERT_EQ(card.create(special), result_ok);

  EXPECT_THAT(hw::tunnel_terminator.entries_where(0, {{"type", 9}}), ElementsAre(Has({{"flags", 0},
                                                                                      {"type_attr_1", 0},
                                                                                      {"type_attr_2", 0},
                                                                                      {"tunnel_if", first ? 101 : 0},
                                                                                      {"term_attr_1", 0},
                                                                                      {"term_attr_2", 0},
                                                                                      {"term_attr_3", 0}})));
  EXPECT_THAT(hw::tunnel_terminator.entries_where(0, {{"type", 6}}),
              ElementsAre(Has({{"flags", 0x800000},
                               {"type_attr_1", 250},
                               {"type_attr_2", 7},
                               {"dip6_match", 0},
                               {"tunnel_if", first ? 201 : 0}})));
  const char* account = first ? "jericho_inlif_resource_stats_update" : "jericho_inlif2_resource_stats_update";
  const std::vector<asic::JournalEntry> creating = calls();
  EXPECT_THAT(
      creating,
      Contains(Called(account, {{"npu", 0}, {"operation", 1}, {"kind", first ? 6 : 3}, {"count", 1}})).Times(2));
  EXPECT_THAT(creating, Contains(Called("jericho_rif_resource_stats_update",
                                        {{"npu", 0}, {"operation", 1}, {"kind", 5}, {"count", 1}}))
                            .Times(2));

  // Only the first generation's tunnel RIF carries the MTU.
  srv_iptunneldecap_st larger = gre;
  larger.tunnel_mtu.set(9000);
  ASSERT_EQ(card.update(larger), result_ok);
  EXPECT_THAT(hw::tunnel_rif.find(/*npu=*/0, {100}).value_or(Values{}), Has({{"mtu", first ? 9000 : 1500}}));

  // A terminator that cannot be made takes the tunnel's recycle paths away again.
  inject({.function = "dnxsdk_tunnel_term_create"});
  EXPECT_NE(card.create(termination(300, "192.0.2.3")), result_ok);
  EXPECT_EQ(hw::tunnel_rif.find(/*npu=*/0, {300}), std::nullopt);
  calls();

  // Its delete takes the recycle encapsulations out of the accounts.
  ASSERT_EQ(card.remove(gre), result_ok);
  const std::vector<asic::JournalEntry> deleting = calls();
  EXPECT_THAT(deleting,
              Contains(Called("jericho_encap_resource_stats_update", {{"npu", 0}, {"operation", 0}, {"kind", 7}})));
  EXPECT_THAT(deleting,
              Contains(Called("dnxsdk_tunnel_term_delete", {{"npu", 0}, {"recycle_rif", 101}, {"term_attr", 0}})));

  // A client's read names the terminator, and answers for one that the hardware lacks.
  srv_iptunneldecap_st read({.ifh = 200});
  EXPECT_EQ(card.get(read), result_ok);
  hw::tunnel_terminator.erase_where(0, {{"type", 6}});
  EXPECT_EQ(card.get(read), code_of(BCM_E_NOT_FOUND));
}

// Both sides' recycle encapsulations enter the encapsulation accounts at a termination's create and leave them
// again: at its delete, at the undo of a create that fails after one or both, and on an NPU that the tunnel leaves.
class TerminationAccounts : public OnBothGenerations {};
ON_BOTH_GENERATIONS(TerminationAccounts);

TEST_P(TerminationAccounts, EveryRecycleEncapsulationThatEntersThemLeavesThemAgain) {
  const Card card({.generation = generation()});
  const struct {
    const char* name;
    void (*play)(const Card&, const srv_iptunneldecap_st&);
  } cases[] = {
      {"create and delete, twice",
       [](const Card& on, const srv_iptunneldecap_st& tunnel) {
         for (int round = 0; round < 2; ++round) {
           ASSERT_EQ(on.create(tunnel), result_ok);
           ASSERT_EQ(on.remove(tunnel), result_ok);
         }
       }},
      {"a terminator that cannot be made",
       [](const Card& on, const srv_iptunneldecap_st& tunnel) {
         inject({.function = "dnxsdk_tunnel_term_create"});
         EXPECT_NE(on.create(tunnel), result_ok);
         lift_faults();
         if (on.find(tunnel) != nullptr) {
           EXPECT_EQ(on.remove(tunnel), result_ok);
         }
       }},
      {"a decapsulation side that cannot be made",
       [](const Card& on, const srv_iptunneldecap_st& tunnel) {
         inject({.function = "dnxsdk_recycle_decap_create", .npu = 0, .nth = 2});
         EXPECT_NE(on.create(tunnel), result_ok);
         lift_faults();
         if (on.find(tunnel) != nullptr) {
           EXPECT_EQ(on.remove(tunnel), result_ok);
         }
       }},
      {"a VXLAN termination, which has only the decapsulation side",
       [](const Card& on, const srv_iptunneldecap_st& tunnel) {
         srv_iptunneldecap_st vxlan = tunnel;
         vxlan.tunnel_type.set(7);
         vxlan.recycle_lif_service.set(0x3500);
         ASSERT_EQ(on.create(vxlan), result_ok);
         ASSERT_EQ(on.remove(vxlan), result_ok);
       }},
      {"an NPU that the tunnel leaves",
       [](const Card& on, const srv_iptunneldecap_st& tunnel) {
         ASSERT_EQ(on.create(tunnel), result_ok);
         srv_iptunneldecap_st fewer = tunnel;
         fewer.npu_mask.set(0b01);
         ASSERT_EQ(on.update(fewer), result_ok);
         ASSERT_EQ(on.remove(fewer), result_ok);
       }},
  };
  uint32_t ifh = 100;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    srv_iptunneldecap_st tunnel = termination(ifh, "192.0.2.2");
    tunnel.npu_mask.set(0b11);
    ifh += 100;
    calls();
    row.play(card, tunnel);
    const std::vector<asic::JournalEntry> journal = calls();
    std::vector<std::pair<const char*, int64_t>> accounts = {{"jericho_encap_resource_stats_update", 7}};
    if (generation() == 2) accounts.emplace_back("jericho_encap_ARP_resource_stats_update", 3);
    for (const auto& [account, kind] : accounts) {
      SCOPED_TRACE(account);
      int added = 0;
      int removed = 0;
      for (const asic::JournalEntry& call : journal) {
        if (call.function != account || call.arguments.number("kind") != kind) continue;
        ++(call.arguments.number("operation") == 1 ? added : removed);
      }
      EXPECT_GT(added, 0);
      EXPECT_EQ(removed, added);
    }
  }
}

// A terminator enters the RIF and in-LIF accounts on an NPU when it is made there and leaves them once, when it goes:
// at the delete, as the NPU leaves, or as an update that changes the match replaces it. A termination whose
// terminator could not be made, or that has none, has nothing in them.
TEST_P(TerminationAccounts, EachTerminatorEntersTheRifAndInLifAccountsOnceAndLeavesThemOnce) {
  const Card card({.generation = generation()});
  const struct {
    const char* name;
    const char* destination;
    void (*play)(const Card&, srv_iptunneldecap_st&);
    std::array<int, 2> entered;  // the terminators made on each NPU
  } cases[] = {
      {"create and delete",
       "192.0.2.2",
       [](const Card& on, srv_iptunneldecap_st& tunnel) {
         ASSERT_EQ(on.create(tunnel), result_ok);
         tunnel.tunnel_mtu.set(9000);
         ASSERT_EQ(on.update(tunnel), result_ok);
         ASSERT_EQ(on.remove(tunnel), result_ok);
       },
       {1, 1}},
      {"a terminator that cannot be made, then the delete",
       "192.0.2.2",
       [](const Card& on, srv_iptunneldecap_st& tunnel) {
         inject({.function = "dnxsdk_tunnel_term_create", .npu = 1});
         EXPECT_THAT(on.create(tunnel).per_npu(), ElementsAre(result_ok, injected_failure));
         lift_faults();
         ASSERT_EQ(on.remove(tunnel), result_ok);
       },
       {1, 0}},
      {"an update that changes the match",
       "192.0.2.2",
       [](const Card& on, srv_iptunneldecap_st& tunnel) {
         ASSERT_EQ(on.create(tunnel), result_ok);
         tunnel.dst_ipaddr.set(ipv4("192.0.2.3"));
         ASSERT_EQ(on.update(tunnel), result_ok);
         for (const uint32_t npu : {0U, 1U}) {
           EXPECT_THAT(hw::tunnel_terminator.entries(npu), ElementsAre(Has({{"dip", ipv4_host("192.0.2.3")}}))) << npu;
         }
         ASSERT_EQ(on.remove(tunnel), result_ok);
       },
       {2, 2}},
      {"an update that takes the terminator away",
       "192.0.2.2",
       [](const Card& on, srv_iptunneldecap_st& tunnel) {
         ASSERT_EQ(on.create(tunnel), result_ok);
         tunnel.dst_ipaddr.set(0);
         ASSERT_EQ(on.update(tunnel), result_ok);
         for (const uint32_t npu : {0U, 1U}) EXPECT_THAT(hw::tunnel_terminator.entries(npu), IsEmpty()) << npu;
         ASSERT_EQ(on.remove(tunnel), result_ok);
       },
       {1, 1}},
      {"an update that clears the special-terminator flag",
       "0.0.0.0",
       [](const Card& on, srv_iptunneldecap_st& tunnel) {
         tunnel.special_term.set(1);
         ASSERT_EQ(on.create(tunnel), result_ok);
         tunnel.special_term.set(0);
         ASSERT_EQ(on.update(tunnel), result_ok);
         for (const uint32_t npu : {0U, 1U}) EXPECT_THAT(hw::tunnel_terminator.entries(npu), IsEmpty()) << npu;
         ASSERT_EQ(on.remove(tunnel), result_ok);
       },
       {1, 1}},
      {"an update that sets or clears an IPv6 terminator's special flag",
       "0.0.0.0",
       [](const Card& on, srv_iptunneldecap_st& tunnel) {
         tunnel.is_ipv6.set(1);
         tunnel.src_ip6addr.set(ipv6_bytes("2001:db8::1"));
         tunnel.dst_ip6addr.set(ipv6_bytes("2001:db8::2"));
         ASSERT_EQ(on.create(tunnel), result_ok);
         for (const uint8_t special : {1, 0}) {
           tunnel.special_term.set(special);
           ASSERT_EQ(on.update(tunnel), result_ok) << int{special};
           for (const uint32_t npu : {0U, 1U}) {
             EXPECT_THAT(hw::tunnel_terminator.entries(npu),
                         ElementsAre(Has({{"type_attr_1", special != 0 ? 250 : 0}})))
                 << int{special} << " on NPU " << npu;
           }
         }
         ASSERT_EQ(on.remove(tunnel), result_ok);
       },
       {3, 3}},
      {"a failed create, an update, then the delete",
       "192.0.2.2",
       [](const Card& on, srv_iptunneldecap_st& tunnel) {
         inject({.function = "dnxsdk_tunnel_term_create", .npu = 1});
         EXPECT_THAT(on.create(tunnel).per_npu(), ElementsAre(result_ok, injected_failure));
         lift_faults();
         tunnel.tunnel_mtu.set(9000);
         ASSERT_EQ(on.update(tunnel), result_ok);
         ASSERT_EQ(on.remove(tunnel), result_ok);
       },
       {1, 1}},
      {"an NPU that leaves and comes back",
       "192.0.2.2",
       [](const Card& on, srv_iptunneldecap_st& tunnel) {
         ASSERT_EQ(on.create(tunnel), result_ok);
         tunnel.npu_mask.set(0b01);
         ASSERT_EQ(on.update(tunnel), result_ok);
         EXPECT_THAT(hw::tunnel_terminator.entries(1), IsEmpty());
         tunnel.npu_mask.set(0b11);
         ASSERT_EQ(on.update(tunnel), result_ok);
         EXPECT_THAT(hw::tunnel_terminator.entries(1), SizeIs(1));
         ASSERT_EQ(on.remove(tunnel), result_ok);
       },
       {1, 2}},
      {"a termination without terminator",
       "0.0.0.0",
       [](const Card& on, srv_iptunneldecap_st& tunnel) {
         ASSERT_EQ(on.create(tunnel), result_ok);
         ASSERT_EQ(on.remove(tunnel), result_ok);
       },
       {0, 0}},
  };
  const bool first = generation() == 1;
  const std::pair<const char*, int64_t> accounts[] = {
      {"jericho_rif_resource_stats_update", 5},
      {first ? "jericho_inlif_resource_stats_update" : "jericho_inlif2_resource_stats_update", first ? 6 : 3}};
  uint32_t ifh = 100;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    srv_iptunneldecap_st tunnel = termination(ifh += 100, row.destination);
    tunnel.npu_mask.set(0b11);
    calls();
    row.play(card, tunnel);
    const std::vector<asic::JournalEntry> journal = calls();
    for (const auto& [account, kind] : accounts) {
      for (const int64_t npu : {0, 1}) {
        SCOPED_TRACE(testing::Message() << account << " on NPU " << npu);
        int entered = 0;
        int left = 0;
        for (const asic::JournalEntry& call : journal) {
          if (call.function != account || call.arguments.number("kind") != kind ||
              call.arguments.number("npu") != npu) {
            continue;
          }
          EXPECT_EQ(call.arguments.number("count"), 1);
          ++(call.arguments.number("operation") == 1 ? entered : left);
        }
        EXPECT_EQ(entered, row.entered[npu]);
        EXPECT_EQ(left, entered);
      }
    }
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

// An update of another match whose new terminator cannot be made on an NPU leaves that NPU without one; its retry, or
// the next update, makes it there, and it enters the accounts then.
TEST_P(TerminationAccounts, ATerminatorThatAnUpdateOfAnotherMatchCouldNotMakeIsMadeLater) {
  const Card card({.npus = 2, .generation = generation()});
  const char* in_lif =
      generation() == 1 ? "jericho_inlif_resource_stats_update" : "jericho_inlif2_resource_stats_update";
  for (const bool by_retry : {true, false}) {
    SCOPED_TRACE(by_retry ? "by the retry" : "by the next update");
    srv_iptunneldecap_st tunnel = termination(by_retry ? 100 : 200, "192.0.2.2");
    tunnel.npu_mask.set(0b11);
    ASSERT_EQ(card.create(tunnel), result_ok);
    tunnel.dst_ipaddr.set(ipv4("192.0.2.3"));
    inject({.function = "dnxsdk_tunnel_term_create", .npu = 1});
    EXPECT_THAT(card.update(tunnel).per_npu(), ElementsAre(result_ok, injected_failure));
    lift_faults();
    EXPECT_THAT(hw::tunnel_terminator.entries(1), IsEmpty());
    calls();

    if (by_retry) {
      EXPECT_EQ(card.retry(tunnel), result_ok);
    } else {
      tunnel.tunnel_mtu.set(9000);
      EXPECT_EQ(card.update(tunnel), result_ok);
    }
    const std::vector<asic::JournalEntry> journal = calls();
    EXPECT_THAT(journal, Contains(Called("dnxsdk_tunnel_term_create", {{"npu", 1}, {"replace", 0}})));
    EXPECT_THAT(journal, Contains(Called(in_lif, {{"npu", 1}, {"operation", 1}})));
    EXPECT_THAT(journal, Not(Contains(Called(in_lif, {{"npu", 0}}))));
    for (const uint32_t npu : {0U, 1U}) {
      EXPECT_THAT(hw::tunnel_terminator.entries(npu), ElementsAre(Has({{"dip", ipv4_host("192.0.2.3")}}))) << npu;
    }
    ASSERT_EQ(card.remove(tunnel), result_ok);
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// An update of another match whose delete of the old terminator fails on an NPU leaves that terminator there beside
// the new one. The next write on that NPU deletes it, be it the retry, a later update or the tunnel's delete; while
// its delete keeps failing it stays, and is tried again. At every step the RIF and in-LIF accounts of each NPU count
// the terminators that the NPU holds.
TEST_P(TerminationAccounts, AnOldTerminatorThatCouldNotBeDeletedGoesWithTheNextWrite) {
  const Card card({.npus = 2, .generation = generation()});
  enum class Next { retry, update, remove, update_failing_again, another_match_failing_again };
  const struct {
    const char* name;
    Next next;
    bool ipv6 = false;
    bool special = false;  // matched on its source alone
  } cases[] = {
      {"the retry", Next::retry},
      {"a later update", Next::update},
      {"the delete", Next::remove},
      {"a later update whose delete fails again, then the delete", Next::update_failing_again},
      {"an update of a third match whose deletes fail, then a later update", Next::another_match_failing_again},
      {"an IPv6 terminator, a later update", Next::update, /*ipv6=*/true},
      {"a special terminator, the delete", Next::remove, /*ipv6=*/false, /*special=*/true},
  };
  const bool first = generation() == 1;
  const std::pair<const char*, int64_t> accounts[] = {
      {"jericho_rif_resource_stats_update", 5},
      {first ? "jericho_inlif_resource_stats_update" : "jericho_inlif2_resource_stats_update", first ? 6 : 3}};
  uint32_t vrf = 0;
  const char* matched = nullptr;
  // The address that the update changes, of each terminator of the row's VRF.
  const auto dips = [&vrf, &matched](uint32_t npu) {
    std::vector<asic::Value> found;
    for (const Values& entry : hw::tunnel_terminator.entries_where(npu, {{"vrf", vrf}}))
      found.push_back(entry[matched]);
    return found;
  };
  std::vector<asic::JournalEntry> journal;
  const auto accounts_match_the_hardware = [&](const char* step) {
    SCOPED_TRACE(step);
    for (const asic::JournalEntry& call : calls()) journal.push_back(call);
    for (const auto& [account, kind] : accounts) {
      for (const uint32_t npu : {0U, 1U}) {
        int64_t counted = 0;
        for (const asic::JournalEntry& call : journal) {
          if (call.function != account || call.arguments.number("kind") != kind ||
              call.arguments.number("npu") != npu) {
            continue;
          }
          counted += call.arguments.number("operation") == 1 ? 1 : -1;
        }
        EXPECT_EQ(counted, std::ssize(dips(npu))) << account << " on NPU " << npu;
      }
    }
  };

  uint32_t ifh = 100;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // A VRF of its own, so that what one row leaves does not meet the next.
    ifh += 100;
    vrf = ifh / 100;
    const bool ipv6 = row.ipv6;
    matched = ipv6 ? "dip6" : row.special ? "sip" : "dip";
    srv_iptunneldecap_st tunnel = termination(ifh, ipv6 || row.special ? "0.0.0.0" : "192.0.2.2", vrf);
    tunnel.npu_mask.set(0b11);
    tunnel.special_term.set(row.special);
    const asic::Value old_dip = ipv6          ? asic::Value(ipv6_bytes("2001:db8::2"))
                                : row.special ? asic::Value(ipv4_host("192.0.2.1"))
                                              : asic::Value(ipv4_host("192.0.2.2"));
    const asic::Value new_dip = ipv6          ? asic::Value(ipv6_bytes("2001:db8::3"))
                                : row.special ? asic::Value(ipv4_host("192.0.2.5"))
                                              : asic::Value(ipv4_host("192.0.2.3"));
    if (ipv6) {
      tunnel.is_ipv6.set(1);
      tunnel.src_ip6addr.set(ipv6_bytes("2001:db8::1"));
      tunnel.dst_ip6addr.set(ipv6_bytes("2001:db8::2"));
      tunnel.src_ip6mask.set(ipv6_bytes("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"));
      tunnel.dst_ip6mask.set(ipv6_bytes("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"));
    }
    calls();
    journal.clear();
    ASSERT_EQ(card.create(tunnel), result_ok);

    if (ipv6) {
      tunnel.dst_ip6addr.set(ipv6_bytes("2001:db8::3"));
    } else if (row.special) {
      tunnel.src_ipaddr.set(ipv4("192.0.2.5"));
    } else {
      tunnel.dst_ipaddr.set(ipv4("192.0.2.3"));
    }
    inject({.function = "dnxsdk_tunnel_term_delete", .npu = 1});
    if (row.next == Next::retry) inject({.function = "dnxsdk_tunnel_term_create", .npu = 1});
    const framework::Result updated = card.update(tunnel);
    lift_faults();
    EXPECT_THAT(updated.per_npu(), ElementsAre(result_ok, row.next == Next::retry ? injected_failure : result_ok));
    EXPECT_THAT(dips(0), ElementsAre(new_dip));
    if (row.next == Next::retry) {
      EXPECT_THAT(dips(1), ElementsAre(old_dip));
    } else {
      EXPECT_THAT(dips(1), UnorderedElementsAre(old_dip, new_dip));
    }
    accounts_match_the_hardware("the failed delete");

    asic::Value latest = new_dip;
    switch (row.next) {
      case Next::retry:
        EXPECT_EQ(card.retry(tunnel), result_ok);
        EXPECT_THAT(dips(1), ElementsAre(new_dip));
        break;
      case Next::update:
        tunnel.tunnel_mtu.set(9000);
        EXPECT_EQ(card.update(tunnel), result_ok);
        EXPECT_THAT(dips(1), ElementsAre(new_dip));
        break;
      case Next::remove:
        break;
      case Next::update_failing_again:
        inject({.function = "dnxsdk_tunnel_term_delete", .npu = 1});
        tunnel.tunnel_mtu.set(9000);
        EXPECT_EQ(card.update(tunnel), result_ok);
        lift_faults();
        EXPECT_THAT(dips(1), UnorderedElementsAre(old_dip, new_dip));
        break;
      case Next::another_match_failing_again:
        latest = asic::Value(ipv4_host("192.0.2.4"));
        inject({.function = "dnxsdk_tunnel_term_delete", .npu = 1, .from_then_on = true});
        tunnel.dst_ipaddr.set(ipv4("192.0.2.4"));
        EXPECT_EQ(card.update(tunnel), result_ok);
        lift_faults();
        EXPECT_THAT(dips(1), UnorderedElementsAre(old_dip, new_dip, latest));
        accounts_match_the_hardware("the third match");
        tunnel.tunnel_mtu.set(9000);
        EXPECT_EQ(card.update(tunnel), result_ok);
        EXPECT_THAT(dips(1), ElementsAre(latest));
        break;
    }
    EXPECT_THAT(dips(0), ElementsAre(latest));
    accounts_match_the_hardware("the next write");

    ASSERT_EQ(card.remove(tunnel), result_ok);
    for (const uint32_t npu : {0U, 1U}) EXPECT_THAT(dips(npu), IsEmpty()) << npu;
    accounts_match_the_hardware("the delete");
    EXPECT_THAT(card.leftovers(), IsEmpty());

    // The delete that takes the old terminator away names it as the one that failed did.
    std::vector<asic::JournalEntry> deletes;
    for (const asic::JournalEntry& call : journal) {
      if (call.function == "dnxsdk_tunnel_term_delete" && call.arguments.number("npu") == 1) deletes.push_back(call);
    }
    ASSERT_THAT(deletes, Contains(Field(&asic::JournalEntry::result, BCM_E_NONE)));
    const auto first_success = std::ranges::find(deletes, BCM_E_NONE, &asic::JournalEntry::result);
    EXPECT_NE(deletes.front().result, BCM_E_NONE);
    EXPECT_EQ(first_success->arguments, deletes.front().arguments);
  }
}

// An NPU that the tunnel leaves while its terminator cannot be deleted there keeps that terminator, which the next
// write deletes: the join, which then makes its own at once, a join after the match changed while the NPU was out,
// or the tunnel's delete. Each terminator made leaves the accounts once.
TEST_P(TerminationAccounts, ATerminatorThatAnNpuCouldNotDeleteAsItLeftGoesWithTheNextWrite) {
  const Card card({.npus = 2, .generation = generation()});
  enum class Next { join, join_after_match_change, remove };
  const struct {
    const char* name;
    Next next;
  } cases[] = {
      {"the join", Next::join},
      {"the join after an update of another match", Next::join_after_match_change},
      {"the delete", Next::remove},
  };
  const bool first = generation() == 1;
  const std::pair<const char*, int64_t> accounts[] = {
      {"jericho_rif_resource_stats_update", 5},
      {first ? "jericho_inlif_resource_stats_update" : "jericho_inlif2_resource_stats_update", first ? 6 : 3}};
  uint32_t ifh = 100;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    ifh += 100;
    const uint32_t vrf = ifh / 100;
    const auto dips = [vrf](uint32_t npu) {
      std::vector<int64_t> found;
      for (const Values& entry : hw::tunnel_terminator.entries_where(npu, {{"vrf", vrf}})) {
        found.push_back(entry.number("dip"));
      }
      return found;
    };
    srv_iptunneldecap_st tunnel = termination(ifh, "192.0.2.2", vrf);
    tunnel.npu_mask.set(0b11);
    calls();
    ASSERT_EQ(card.create(tunnel), result_ok);
    tunnel.npu_mask.set(0b01);
    inject({.function = "dnxsdk_tunnel_term_delete", .npu = 1});
    EXPECT_EQ(card.update(tunnel), result_ok);
    lift_faults();
    EXPECT_THAT(dips(1), ElementsAre(ipv4_host("192.0.2.2")));

    std::array<int64_t, 2> made = {1, 1};  // on each NPU
    if (row.next != Next::remove) {
      const char* destination = row.next == Next::join ? "192.0.2.2" : "192.0.2.3";
      if (row.next == Next::join_after_match_change) {
        tunnel.dst_ipaddr.set(ipv4(destination));
        ASSERT_EQ(card.update(tunnel), result_ok);
        ++made[0];
      }
      tunnel.npu_mask.set(0b11);
      EXPECT_EQ(card.update(tunnel), result_ok);
      EXPECT_THAT(dips(1), ElementsAre(ipv4_host(destination)));
      ++made[1];
    }
    ASSERT_EQ(card.remove(tunnel), result_ok);
    for (const uint32_t npu : {0U, 1U}) EXPECT_THAT(dips(npu), IsEmpty()) << npu;
    EXPECT_THAT(card.leftovers(), IsEmpty());

    const std::vector<asic::JournalEntry> journal = calls();
    for (const auto& [account, kind] : accounts) {
      for (const int64_t npu : {0, 1}) {
        SCOPED_TRACE(testing::Message() << account << " on NPU " << npu);
        int entered = 0;
        int left = 0;
        for (const asic::JournalEntry& call : journal) {
          if (call.function != account || call.arguments.number("kind") != kind ||
              call.arguments.number("npu") != npu) {
            continue;
          }
          ++(call.arguments.number("operation") == 1 ? entered : left);
        }
        EXPECT_EQ(entered, made[npu]);
        EXPECT_EQ(left, entered);
      }
    }
  }
}

// Only a terminator that the NPU holds is kept when its delete fails: none where an earlier write could not make it,
// whatever the delete answers, and none that is no longer there. Later writes ask for no delete of it.
TEST_P(TerminationAccounts, ATerminatorThatTheNpuDoesNotHoldIsNotKept) {
  const Card card({.npus = 2, .generation = generation()});
  enum class Write { another_match, leave };
  const struct {
    const char* name;
    bool made;  // the NPU's terminator was made, and then went from the hardware
    Write write;
    int delete_result;  // injected, or 0 for none
  } cases[] = {
      {"an update of another match after a failed update", false, Write::another_match, 0},
      {"an update of another match after a failed update, whose delete fails", false, Write::another_match,
       BCM_E_INTERNAL},
      {"a leave after a failed update, whose delete fails", false, Write::leave, BCM_E_INTERNAL},
      {"an update of another match after the terminator went", true, Write::another_match, 0},
  };
  uint32_t ifh = 100;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    ifh += 100;
    const uint32_t vrf = ifh / 100;
    srv_iptunneldecap_st tunnel = termination(ifh, "192.0.2.2", vrf);
    tunnel.npu_mask.set(0b11);
    ASSERT_EQ(card.create(tunnel), result_ok);
    if (row.made) {
      hw::tunnel_terminator.erase_where(1, {{"vrf", vrf}});
    } else {
      tunnel.dst_ipaddr.set(ipv4("192.0.2.3"));
      inject({.function = "dnxsdk_tunnel_term_create", .npu = 1});
      EXPECT_THAT(card.update(tunnel).per_npu(), ElementsAre(result_ok, injected_failure));
      lift_faults();
    }

    if (row.delete_result != 0)
      inject({.function = "dnxsdk_tunnel_term_delete", .npu = 1, .result = row.delete_result});
    if (row.write == Write::leave) {
      tunnel.npu_mask.set(0b01);
    } else {
      tunnel.dst_ipaddr.set(ipv4("192.0.2.4"));
    }
    EXPECT_EQ(card.update(tunnel), result_ok);
    lift_faults();
    const size_t held = row.write == Write::leave ? 0 : 1;
    EXPECT_THAT(hw::tunnel_terminator.entries_where(1, {{"vrf", vrf}}), SizeIs(held));

    calls();
    tunnel.tunnel_mtu.set(9000);
    EXPECT_EQ(card.update(tunnel), result_ok);
    EXPECT_THAT(calls_to("dnxsdk_tunnel_term_delete"), IsEmpty());
    ASSERT_EQ(card.remove(tunnel), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

// An NPU keeps each of up to four terminators that it could not delete, and the next write deletes them all.
TEST(Tunnels, EveryTerminatorThatAnNpuCouldNotDeleteIsKeptUntilItGoes) {
  const Card card({.npus = 2});
  srv_iptunneldecap_st tunnel = termination(100, "192.0.2.10");
  tunnel.npu_mask.set(0b11);
  ASSERT_EQ(card.create(tunnel), result_ok);
  inject({.function = "dnxsdk_tunnel_term_delete", .npu = 1, .from_then_on = true});
  for (const char* destination : {"192.0.2.11", "192.0.2.12", "192.0.2.13", "192.0.2.14"}) {
    tunnel.dst_ipaddr.set(ipv4(destination));
    ASSERT_EQ(card.update(tunnel), result_ok) << destination;
  }
  lift_faults();
  EXPECT_THAT(hw::tunnel_terminator.entries(1), SizeIs(5));
  tunnel.tunnel_mtu.set(9000);
  ASSERT_EQ(card.update(tunnel), result_ok);
  EXPECT_THAT(hw::tunnel_terminator.entries(1), ElementsAre(Has({{"dip", ipv4_host("192.0.2.14")}})));
  ASSERT_EQ(card.remove(tunnel), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A delete takes the terminator's in-LIF out of the accounts with the result of the MTU's release, or, on the first
// generation, of the redirect reference's release where the NPU holds one.
TEST_P(TerminationAccounts, TheInLifLeavesThemWithTheResultOfTheMtuOrRedirectRelease) {
  const bool first = generation() == 1;
  const Card card({.npus = 1, .generation = generation()});
  const char* mtu_write = first ? "dnxsdk_tunnel_port_mtu_update" : "dnxsdk_set_tx_fwd_mtu_profile_j2";
  const struct {
    const char* name;
    bool first_generation_only;
    bool without_redirect;  // the create could not take one
    const char* failing;
    bool redirect_refused;
    int64_t result;
  } cases[] = {
      {"a clean delete", false, false, nullptr, false, 0},
      {"an MTU that cannot be given back", false, true, mtu_write, false, BCM_E_RESOURCE},
      {"an MTU that cannot be given back, then a redirect reference that is", true, false, mtu_write, false, 0},
      // The redirect object, counting no reference of the tunnels, refuses the drop as an invalid argument.
      {"a redirect reference that cannot be given back", true, false, nullptr, true, result_invalid_argument},
  };
  uint32_t ifh = 100;
  for (const auto& row : cases) {
    if (row.first_generation_only && !first) continue;
    SCOPED_TRACE(row.name);
    const srv_iptunneldecap_st tunnel = termination(ifh += 100, "192.0.2.2");
    if (row.without_redirect) inject({.function = "dnxsdk_recycle_rif_create"});  // the VRF's redirect object
    ASSERT_EQ(card.create(tunnel), result_ok);
    lift_faults();
    if (row.failing != nullptr) inject({.function = row.failing, .result = BCM_E_RESOURCE});
    if (row.redirect_refused) {
      srv_redirectvrf_st redirect({.vrf_id = 1});
      redirect.client_refcount.set(3, 0);
      ASSERT_EQ(card.update(redirect), result_ok);
    }
    calls();
    ASSERT_EQ(card.remove(tunnel), result_ok);
    lift_faults();
    EXPECT_THAT(calls(),
                Contains(Called(first ? "jericho_inlif_resource_stats_update" : "jericho_inlif2_resource_stats_update",
                                {{"operation", 2}, {"sdk_result", row.result}, {"kind", first ? 6 : 3}})));
  }
}

// A create that fails on an NPU removes there each recycle path whole, whatever it had made of it, after the failing
// side has taken its own entries away: a removal names the termination's own ids, and where the NPU lacks one the
// hardware refuses it. Each encapsulation that entered the accounts leaves them, once, and the NPU, its MTU and the
// redirect-VRF reference of the first generation are left as they were before the create.
class FailedTerminationCreate : public OnBothGenerations {
 protected:
  using Calls = std::vector<testing::Matcher<const asic::JournalEntry&>>;

  // The parts of a termination of the `termination` ids, `ifh` being its tunnel RIF.
  struct Ids {
    uint32_t ifh;
    bool vxlan;
    int64_t rif() const { return ifh; }
    int64_t recycle_rif() const { return ifh + 1; }
    int64_t encap_lif() const { return 0x3000 + ifh; }
    int64_t decap_lif() const { return vxlan ? 0x3500 : 0x3000 + ifh + 1; }
    int64_t decap_port() const { return vxlan ? 142 : 136; }
    int64_t encap_encap_id() const { return 0x40000000 | ifh; }
    int64_t decap_encap_id() const { return 0x40000000 | (ifh + 1); }
  };

  static bool first() { return generation() == 1; }

  static Calls encap_delete(int64_t encap_id, std::optional<int64_t> fec_id) {
    Values arguments{{"encap_id", encap_id}, {"owner", 141}};
    if (fec_id) arguments.set("fec_id", *fec_id);
    return {Called(first() ? "dnxsdk_recycle_encap_delete" : "dnxsdk_recycle_encap_delete_j2", arguments)};
  }
  static Calls egress_delete(int64_t port, int64_t lif, int64_t rif) {
    if (!first()) return {};
    return {Called("dnxsdk_recycle_egress_delete", {{"port", port}, {"lif", lif}, {"rif", rif}})};
  }
  static Calls decap_delete(int64_t lif, int64_t rif) {
    return {Called("dnxsdk_recycle_decap_delete",
                   {{"lif", lif}, {"port", 136}, {"decap_kind", 1}, {"vlan", rif}, {"bank", 0}})};
  }
  static Calls rif_delete(int64_t rif) { return {Called("dnxsdk_tunnel_rif_delete", {{"rif", rif}})}; }
  // An encapsulation entering the accounts, whatever its create answered, or leaving them.
  static Calls accounted(int64_t operation) {
    Calls calls{Called("jericho_encap_resource_stats_update", {{"operation", operation}, {"kind", 7}})};
    if (!first()) {
      calls.insert(calls.begin(),
                   Called("jericho_encap_ARP_resource_stats_update", {{"operation", operation}, {"kind", 3}}));
    }
    return calls;
  }
  static Calls accounted_out(bool out) { return out ? accounted(0) : Calls{}; }
  static Calls mtu_undo() {
    if (first()) return {Called("dnxsdk_tunnel_port_mtu_update", {{"port", 136}, {"old_mtu", 1500}, {"new_mtu", 0}})};
    return {Called("dnxsdk_set_tx_fwd_mtu_profile_j2", {{"mtu", 0}, {"kind", 2}})};
  }

  // A failed encapsulation side's own undo, which leaves its encapsulation to the removal of the path.
  static Calls encap_side_undo(const Ids& t) {
    return join(
        {egress_delete(136, t.encap_lif(), t.rif()), decap_delete(t.encap_lif(), t.rif()), rif_delete(t.rif())});
  }
  // A failed decapsulation side's own undo, by the FEC of its failed create: none.
  static Calls decap_side_undo(const Ids& t, bool accounted) {
    Calls undo = join({encap_delete(t.decap_encap_id(), 0xFFFFFFFF),
                       egress_delete(t.decap_port(), t.decap_lif(), t.recycle_rif()), accounted_out(accounted)});
    if (!t.vxlan) undo = join({undo, decap_delete(t.decap_lif(), t.recycle_rif())});
    return undo;
  }
  // The removal of the decapsulation path, by the LIF and FEC that the NPU's create noted, none where it noted none:
  // its LIF once the side was begun, its FEC once it was made.
  enum class Noted { nothing, lif, lif_and_fec };
  static Calls decap_path_removal(const Ids& t, Noted noted, bool accounted) {
    const int64_t lif = noted != Noted::nothing ? t.decap_lif() : 0;
    const std::optional<int64_t> fec_id = noted == Noted::lif_and_fec ? std::nullopt : std::optional<int64_t>(0);
    Calls removal = join({encap_delete(t.decap_encap_id(), fec_id), accounted_out(accounted),
                          egress_delete(t.decap_port(), lif, t.recycle_rif())});
    if (!t.vxlan) removal = join({removal, decap_delete(lif, t.recycle_rif())});
    return removal;
  }
  static Calls encap_path_removal(const Ids& t, bool accounted) {
    return join({encap_delete(t.encap_encap_id(), 0xFFFFFFFF), accounted_out(accounted),
                 egress_delete(136, t.encap_lif(), t.rif()), decap_delete(t.encap_lif(), t.rif()),
                 rif_delete(t.rif())});
  }

  static Calls join(std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  }

  // What the NPU holds, but the objects.
  static std::vector<services::Item> held_on(const Card& card, uint32_t npu) {
    std::vector<services::Item> items;
    const std::string on = "on NPU " + std::to_string(npu) + ":";
    for (const services::Item& item : card.leftovers()) {
      if (item.detail.starts_with(on)) items.push_back(item);
    }
    return items;
  }
};
ON_BOTH_GENERATIONS(FailedTerminationCreate);

TEST_P(FailedTerminationCreate, RemovesBothRecyclePathsAndLeavesTheNpuAsItWas) {
  const Card card({.generation = generation()});
  // Another termination in the VRF holds its redirect object, and a profile of another MTU.
  srv_iptunneldecap_st other = termination(500, "192.0.2.9");
  other.tunnel_mtu.set(1400);
  ASSERT_EQ(card.create(other), result_ok);

  const char* encap_create = first() ? "dnxsdk_recycle_encap_create" : "dnxsdk_recycle_encap_create_j2";
  const struct {
    const char* name;
    const char* function;
    uint64_t nth;
    bool vxlan;
    bool first_generation_only;
    Calls (*after)(const Ids&);
  } cases[] = {
      {"the MTU", first() ? "dnxsdk_tunnel_port_mtu_update" : "dnxsdk_set_tx_fwd_mtu_profile_j2", 1, false, false,
       // The second generation's reference counts whatever the write answers, and is given back.
       [](const Ids&) { return first() ? Calls{} : mtu_undo(); }},
      {"the tunnel RIF", "dnxsdk_tunnel_rif_create", 1, false, false,
       [](const Ids& t) {
         return join({encap_side_undo(t), decap_path_removal(t, Noted::nothing, false), encap_path_removal(t, false),
                      mtu_undo()});
       }},
      {"the encapsulation side's decapsulation", "dnxsdk_recycle_decap_create", 1, false, false,
       [](const Ids& t) {
         return join({encap_side_undo(t), decap_path_removal(t, Noted::nothing, false), encap_path_removal(t, false),
                      mtu_undo()});
       }},
      {"the encapsulation side's egress", "dnxsdk_recycle_egress_create", 1, false, true,
       [](const Ids& t) {
         return join({encap_side_undo(t), decap_path_removal(t, Noted::nothing, false), encap_path_removal(t, false),
                      mtu_undo()});
       }},
      // Its encapsulation enters the accounts with the failure, and the NPU does not count as programmed.
      {"the encapsulation side's encapsulation", encap_create, 1, false, false,
       [](const Ids& t) {
         return join({accounted(1), encap_side_undo(t), decap_path_removal(t, Noted::nothing, false),
                      encap_path_removal(t, false), mtu_undo()});
       }},
      {"the decapsulation side's decapsulation", "dnxsdk_recycle_decap_create", 2, false, false,
       [](const Ids& t) {
         return join({decap_side_undo(t, false), decap_path_removal(t, Noted::lif, false), encap_path_removal(t, true),
                      mtu_undo()});
       }},
      {"the decapsulation side's egress", "dnxsdk_recycle_egress_create", 2, false, true,
       [](const Ids& t) {
         return join({decap_side_undo(t, false), decap_path_removal(t, Noted::lif, false), encap_path_removal(t, true),
                      mtu_undo()});
       }},
      {"the decapsulation side's encapsulation", encap_create, 2, false, false,
       [](const Ids& t) {
         return join({accounted(1), decap_side_undo(t, true), decap_path_removal(t, Noted::lif, false),
                      encap_path_removal(t, true), mtu_undo()});
       }},
      {"the terminator", "dnxsdk_tunnel_term_create", 1, false, false,
       [](const Ids& t) {
         return join({decap_path_removal(t, Noted::lif_and_fec, true), encap_path_removal(t, true), mtu_undo()});
       }},
      {"a VXLAN termination's egress", "dnxsdk_recycle_egress_create", 1, true, true,
       [](const Ids& t) {
         return join({decap_side_undo(t, false), decap_path_removal(t, Noted::lif, false), mtu_undo()});
       }},
      // Without an encapsulation side the NPU does not count as programmed.
      {"a VXLAN termination's encapsulation", encap_create, 1, true, false,
       [](const Ids& t) {
         return join({accounted(1), decap_side_undo(t, false), decap_path_removal(t, Noted::lif, false), mtu_undo()});
       }},
      {"a VXLAN termination's terminator", "dnxsdk_tunnel_term_create", 1, true, false,
       [](const Ids& t) {
         return join({decap_path_removal(t, Noted::lif_and_fec, true), mtu_undo()});
       }},
  };
  uint32_t ifh = 100;
  for (const auto& row : cases) {
    if (row.first_generation_only && !first()) continue;
    for (const uint32_t npu : {0U, 1U}) {
      SCOPED_TRACE(testing::Message() << row.name << " on NPU " << npu);
      const Ids ids{.ifh = ifh += 10, .vxlan = row.vxlan};
      srv_iptunneldecap_st tunnel = termination(ids.ifh, "192.0.2.2");
      tunnel.npu_mask.set(0b11);
      if (row.vxlan) {
        tunnel.tunnel_type.set(7);
        tunnel.recycle_lif_service.set(ids.decap_lif());
      }
      const std::vector<services::Item> held = held_on(card, npu);
      const int64_t references = first() ? card.stored(srv_redirectvrf_st({.vrf_id = 1})).fec_refcount[npu] : 0;
      calls();
      inject({.function = row.function, .npu = npu, .nth = row.nth});
      EXPECT_EQ(card.create(tunnel), injected_failure);
      lift_faults();

      std::vector<asic::JournalEntry> on_npu;
      for (const asic::JournalEntry& call : calls()) {
        if (call.arguments.number("npu", -1) == npu) on_npu.push_back(call);
      }
      const auto failure = std::ranges::find_if(
          on_npu, [&](const asic::JournalEntry& call) { return call.function == row.function && call.result < 0; });
      ASSERT_NE(failure, on_npu.end());
      EXPECT_THAT(std::vector(failure + 1, on_npu.end()), ElementsAreArray(row.after(ids)));

      // The accounts count what the hardware took and gave back.
      for (const char* account : {"jericho_encap_resource_stats_update", "jericho_encap_ARP_resource_stats_update"}) {
        int held_entries = 0;
        for (const asic::JournalEntry& call : on_npu) {
          if (call.function != account || call.arguments.number("sdk_result") != 0) continue;
          held_entries += call.arguments.number("operation") == 1 ? 1 : -1;
        }
        EXPECT_EQ(held_entries, 0) << account;
      }
      EXPECT_EQ(held_on(card, npu), held);
      // Each NPU's create takes a reference of the VRF's redirect object; the other NPU's stays.
      if (first()) {
        EXPECT_EQ(card.stored(srv_redirectvrf_st({.vrf_id = 1})).fec_refcount[npu], references + 1);
      }

      if (card.find(tunnel) != nullptr) {
        ASSERT_EQ(card.remove(tunnel), result_ok);
      }
    }
  }
}

TEST(Tunnels, AFailedTerminationNotesItsFailingStepInThatStepsSlots) {
  const Card card;
  const struct {
    const char* function;
    uint64_t nth;
    uint32_t first_slot;
    uint64_t id;
  } cases[] = {
      {"dnxsdk_tunnel_rif_create", 1, 8, 0x10},
      {"dnxsdk_recycle_decap_create", 1, 12, 0x3010},
      {"dnxsdk_recycle_encap_create_j2", 1, 16, 0x40000010},
      {"dnxsdk_recycle_decap_create", 2, 0, 0x3011},
      {"dnxsdk_recycle_encap_create_j2", 2, 4, 0x40000011},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first_slot);
    inject({.function = c.function, .npu = 0, .nth = c.nth});
    srv_iptunneldecap_st tunnel = termination(0x10, "192.0.2.2");
    tunnel.npu_mask.set(0b01);
    EXPECT_EQ(card.create(tunnel), injected_failure);
    const uint32_t trans = card.stored(tunnel).trans_id;
    EXPECT_EQ(srv_iptunneldecap_npd_stats_get(c.first_slot, /*npu=*/0), 1U) << "|-1|";
    EXPECT_EQ(srv_iptunneldecap_npd_stats_get(c.first_slot + 1, /*npu=*/0), c.id);
    EXPECT_EQ(srv_iptunneldecap_npd_stats_get(c.first_slot + 2, /*npu=*/0), 0x10U);
    EXPECT_EQ(srv_iptunneldecap_npd_stats_get(c.first_slot + 3, /*npu=*/0), trans);
    lift_faults();
    ASSERT_EQ(card.remove(tunnel), result_ok);
  }
}

TEST(Tunnels, TheLastTunnelIdIsRefusedAndAReleasedOneIsTheNextHandedOut) {
  const Card card;
  uint32_t id = 0;
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(tuk_iptunneldecap_alloc_tunnel_id(&id), result_ok);
  EXPECT_EQ(id, first_id + 1023);
  EXPECT_EQ(tuk_iptunneldecap_alloc_tunnel_id(&id), result_no_free_id);

  tuk_iptunneldecap_release_tunnel_id(first_id + 7);
  tuk_iptunneldecap_release_tunnel_id(first_id + 1024);  // not one of them
  ASSERT_EQ(tuk_iptunneldecap_alloc_tunnel_id(&id), result_ok);
  EXPECT_EQ(id, first_id + 7);

  traces();
  EXPECT_EQ(card.create(termination(0x10, "192.0.2.2")), result_no_free_id);
  EXPECT_THAT(traces(), Contains(Traced("VOG_IPTUNNELDECAP_ERROR__", {0x10, result_no_free_id})));
}

TEST(Tunnels, AVrfChangeMovesTheRedirectReferenceAndTheTerminatorWithIt) {
  const Card card({.npus = 1, .generation = 1});
  ASSERT_EQ(card.create(termination(100, "192.0.2.2", /*vrf=*/1)), result_ok);
  ASSERT_EQ(card.update(termination(100, "192.0.2.2", /*vrf=*/2)), result_ok);

  EXPECT_EQ(card.find(srv_redirectvrf_st({.vrf_id = 1})), nullptr);
  const srv_redirectvrf_st& redirect = card.stored(srv_redirectvrf_st({.vrf_id = 2}));
  EXPECT_THAT(hw::tunnel_terminator.entries(0),
              ElementsAre(Has({{"vrf", 2}, {"redirect_fec_id", redirect.fec_id[0]}})));
  card.remove(srv_iptunneldecap_st({.ifh = 100}));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(Tunnels, AVrfChangeWhoseRedirectFailsLeavesTheTerminatorNoneOfTheOldVrf) {
  const Card card({.npus = 1, .generation = 1});
  ASSERT_EQ(card.create(termination(100, "192.0.2.2", /*vrf=*/1)), result_ok);
  inject({.function = "dnxsdk_recycle_rif_create"});  // the redirect object of VRF 2
  ASSERT_EQ(card.update(termination(100, "192.0.2.2", /*vrf=*/2)), result_ok);

  EXPECT_EQ(card.find(srv_redirectvrf_st({.vrf_id = 1})), nullptr);
  EXPECT_THAT(hw::tunnel_terminator.entries(0), ElementsAre(Has({{"vrf", 2}, {"redirect_fec_id", 0}})));
  card.remove(srv_iptunneldecap_st({.ifh = 100}));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A change of VRF moves the reference that the NPU holds; where the create could not take one, it takes none.
TEST(Tunnels, AVrfChangeTakesNoRedirectReferenceWhereTheCreateCouldNot) {
  const Card card({.npus = 1, .generation = 1});
  inject({.function = "dnxsdk_recycle_rif_create"});  // the redirect object of VRF 1
  ASSERT_EQ(card.create(termination(100, "192.0.2.2", /*vrf=*/1)), result_ok);
  ASSERT_EQ(card.find(srv_redirectvrf_st({.vrf_id = 1})), nullptr);

  ASSERT_EQ(card.update(termination(100, "192.0.2.2", /*vrf=*/2)), result_ok);
  EXPECT_EQ(card.find(srv_redirectvrf_st({.vrf_id = 2})), nullptr);
  EXPECT_THAT(hw::tunnel_terminator.entries(0), ElementsAre(Has({{"vrf", 2}, {"redirect_fec_id", 0}})));
  card.remove(srv_iptunneldecap_st({.ifh = 100}));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(Tunnels, ATerminationThatJoinsAnNpuIsCreatedThereInFull) {
  const Card card({.generation = 1});
  srv_iptunneldecap_st tunnel = termination(100, "192.0.2.2");
  tunnel.npu_mask.set(0b01);
  ASSERT_EQ(card.create(tunnel), result_ok);
  EXPECT_THAT(hw::tunnel_terminator.entries(1), IsEmpty());

  tunnel.npu_mask.set(0b11);
  ASSERT_EQ(card.update(tunnel), result_ok);
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::tunnel_terminator.entries(npu), SizeIs(1));
    EXPECT_THAT(hw::recycle_decap.entries_where(npu, {{"port", 136}}), SizeIs(2));
    EXPECT_THAT(hw::tunnel_port_mtu.entries(npu), ElementsAre(Has({{"mtu", 1500}, {"tunnels", 1}})));
  }

  tunnel.npu_mask.set(0b10);
  ASSERT_EQ(card.update(tunnel), result_ok);
  EXPECT_THAT(hw::tunnel_terminator.entries(0), IsEmpty());
  EXPECT_THAT(hw::recycle_decap.entries_where(0, {{"port", 136}}), IsEmpty());
  EXPECT_THAT(hw::tunnel_port_mtu.entries(0), IsEmpty());
  EXPECT_EQ(card.stored(srv_redirectvrf_st({.vrf_id = 1})).client_refcount[3], 1);

  // It comes back in full too: the port MTU and the redirect reference that it gave back are taken again.
  tunnel.npu_mask.set(0b11);
  ASSERT_EQ(card.update(tunnel), result_ok);
  EXPECT_THAT(hw::tunnel_port_mtu.entries(0), ElementsAre(Has({{"mtu", 1500}, {"tunnels", 1}})));
  EXPECT_EQ(card.stored(srv_redirectvrf_st({.vrf_id = 1})).client_refcount[3], 2);
  tunnel.npu_mask.set(0b10);
  ASSERT_EQ(card.update(tunnel), result_ok);
  card.remove(tunnel);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A first-generation create that fails, and cannot give back the port MTU that it set, leaves it held: the update
// that makes the tunnel again moves it to the new MTU when it cannot give it back either, and the delete gives it back.
TEST(Tunnels, APortMtuThatCannotBeGivenBackStaysHeldUntilItCanBe) {
  const Card card({.npus = 1, .generation = 1});
  srv_iptunneldecap_st tunnel = termination(100, "192.0.2.2");
  tunnel.tunnel_mtu.set(9000);
  inject({.function = "dnxsdk_tunnel_term_create"});
  inject({.function = "dnxsdk_tunnel_port_mtu_update", .nth = 2});  // the undo of the create
  ASSERT_NE(card.create(tunnel), result_ok);
  ASSERT_THAT(hw::tunnel_port_mtu.entries(0), ElementsAre(Has({{"mtu", 9000}, {"tunnels", 1}})));

  tunnel.tunnel_mtu.set(1500);
  inject({.function = "dnxsdk_tunnel_port_mtu_update"});  // the update's give-back, before it makes the tunnel again
  ASSERT_EQ(card.update(tunnel), result_ok);
  EXPECT_THAT(hw::tunnel_port_mtu.entries(0), ElementsAre(Has({{"mtu", 1500}, {"tunnels", 1}})));
  EXPECT_THAT(hw::tunnel_terminator.entries(0), SizeIs(1));

  card.remove(tunnel);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The delete reaches every NPU, also those that the tunnel has left.
TEST(Tunnels, APortMtuThatAnNpuLeftHeldIsGivenBackByTheDelete) {
  const Card card({.npus = 2, .generation = 1});
  srv_iptunneldecap_st tunnel = termination(100, "192.0.2.2");
  ASSERT_EQ(card.create(tunnel), result_ok);

  tunnel.npu_mask.set(0b01);
  inject({.function = "dnxsdk_tunnel_port_mtu_update", .npu = 1});
  ASSERT_EQ(card.update(tunnel), result_ok);
  EXPECT_THAT(hw::tunnel_terminator.entries(1), IsEmpty());
  ASSERT_THAT(hw::tunnel_port_mtu.entries(1), ElementsAre(Has({{"mtu", 1500}, {"tunnels", 1}})));

  // The port MTU that it holds is the one it took, whatever the tunnel's MTU has become since.
  tunnel.tunnel_mtu.set(9000);
  ASSERT_EQ(card.update(tunnel), result_ok);
  card.remove(tunnel);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A redirect-VRF reference that an NPU cannot give back as it leaves stays the tunnel's there, and its delete gives
// it back. Here the drop is refused while the redirect object counts one reference of the tunnels too few, so that
// NPU 1's is its last and the FEC seems shared.
TEST(Tunnels, ARedirectReferenceThatAnNpuLeftHeldIsGivenBackByTheDelete) {
  const Card card({.npus = 2, .generation = 1});
  srv_iptunneldecap_st tunnel = termination(100, "192.0.2.2");
  ASSERT_EQ(card.create(tunnel), result_ok);
  ASSERT_EQ(card.stored(srv_redirectvrf_st({.vrf_id = 1})).client_refcount[3], 2);
  const auto count_tunnels = [&](uint32_t references) {
    srv_redirectvrf_st redirect({.vrf_id = 1});
    redirect.client_refcount.set(3, references);
    ASSERT_EQ(card.update(redirect), result_ok);
  };
  count_tunnels(1);

  tunnel.npu_mask.set(0b01);
  ASSERT_EQ(card.update(tunnel), result_ok);
  EXPECT_THAT(hw::tunnel_terminator.entries(1), IsEmpty());
  EXPECT_EQ(card.stored(srv_redirectvrf_st({.vrf_id = 1})).client_refcount[3], 1);

  count_tunnels(2);
  card.remove(tunnel);
  EXPECT_EQ(card.find(srv_redirectvrf_st({.vrf_id = 1})), nullptr);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// NPU 1 leaves a tunnel of VRF 1 holding a reference that it could not give back, and the VRF then changes to 2.
// Here too the drop is refused while the redirect object counts one reference of the tunnels too few.
class HeldRedirect : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(card.create(tunnel), result_ok);
    count_tunnels(1);
    tunnel.npu_mask.set(0b01);
    ASSERT_EQ(card.update(tunnel), result_ok);
    count_tunnels(2);
    tunnel.vrf.set(2);
    ASSERT_EQ(card.update(tunnel), result_ok);
    ASSERT_EQ(card.stored(srv_redirectvrf_st({.vrf_id = 1})).client_refcount[3], 1);
  }

  void count_tunnels(uint32_t references) {
    srv_redirectvrf_st redirect({.vrf_id = 1});
    redirect.client_refcount.set(3, references);
    ASSERT_EQ(card.update(redirect), result_ok);
  }

  const Card card{{.npus = 2, .generation = 1}};
  srv_iptunneldecap_st tunnel = termination(100, "192.0.2.2");
};

TEST_F(HeldRedirect, IsGivenBackToTheOldVrfByTheDelete) {
  card.remove(tunnel);
  EXPECT_EQ(card.find(srv_redirectvrf_st({.vrf_id = 1})), nullptr);
  EXPECT_EQ(card.find(srv_redirectvrf_st({.vrf_id = 2})), nullptr);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// While the old reference still cannot go, the returning NPU takes none of the new VRF: it holds one reference only.
// Another tunnel of VRF 1 on NPU 1 makes that VRF's FEC seem shared there once the tunnels are counted one too few.
TEST_F(HeldRedirect, StaysWithTheOldVrfWhileItCannotBeGivenBack) {
  srv_iptunneldecap_st other = termination(200, "192.0.2.3");
  other.npu_mask.set(0b10);
  ASSERT_EQ(card.create(other), result_ok);
  count_tunnels(1);
  tunnel.npu_mask.set(0b11);
  ASSERT_EQ(card.update(tunnel), result_ok);
  EXPECT_EQ(card.stored(srv_redirectvrf_st({.vrf_id = 1})).client_refcount[3], 1);
  EXPECT_EQ(card.stored(srv_redirectvrf_st({.vrf_id = 2})).client_refcount[3], 1);
  EXPECT_THAT(hw::tunnel_terminator.entries_where(1, {{"vrf", 2}}), ElementsAre(Has({{"redirect_fec_id", 0}})));

  count_tunnels(2);
  card.remove(tunnel);
  card.remove(other);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_F(HeldRedirect, MovesToTheNewVrfWhenTheNpuComesBack) {
  tunnel.npu_mask.set(0b11);
  ASSERT_EQ(card.update(tunnel), result_ok);
  EXPECT_EQ(card.find(srv_redirectvrf_st({.vrf_id = 1})), nullptr);
  const srv_redirectvrf_st& redirect = card.stored(srv_redirectvrf_st({.vrf_id = 2}));
  EXPECT_EQ(redirect.client_refcount[3], 2);
  EXPECT_THAT(hw::tunnel_terminator.entries(1),
              ElementsAre(Has({{"vrf", 2}, {"redirect_fec_id", redirect.fec_id[1]}})));

  card.remove(tunnel);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A profile reference that an NPU could not give back as it left is still the tunnel's when the NPU comes back with
// the same MTU, and is not taken a second time.
TEST(Tunnels, AnMtuProfileReferenceThatAnNpuLeftHeldIsNotTakenAgainOnItsReturn) {
  const Card card({.npus = 2, .generation = 2});
  srv_iptunneldecap_st tunnel = termination(100, "192.0.2.2");
  tunnel.tunnel_mtu.set(9000);
  ASSERT_EQ(card.create(tunnel), result_ok);
  tunnel.npu_mask.set(0b01);
  inject({.function = "dnxsdk_set_tx_fwd_mtu_profile_j2", .npu = 1});
  ASSERT_EQ(card.update(tunnel), result_ok);
  ASSERT_THAT(hw::mtu_profile.entries(1), ElementsAre(Has({{"mtu", 9000}})));

  tunnel.npu_mask.set(0b11);
  ASSERT_EQ(card.update(tunnel), result_ok);
  card.remove(tunnel);
  EXPECT_THAT(hw::mtu_profile.entries(1), IsEmpty());
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The old profile's reference goes with the change of MTU while the NPU is out, by the event on the old state, and the
// NPU takes the new one when it comes back.
TEST(Tunnels, AnNpuThatLeftHoldingTheOldMtuProfileComesBackToTheNewOne) {
  const Card card({.npus = 2, .generation = 2});
  srv_iptunneldecap_st tunnel = termination(100, "192.0.2.2");
  tunnel.tunnel_mtu.set(9000);
  ASSERT_EQ(card.create(tunnel), result_ok);
  tunnel.npu_mask.set(0b01);
  inject({.function = "dnxsdk_set_tx_fwd_mtu_profile_j2", .npu = 1});
  ASSERT_EQ(card.update(tunnel), result_ok);
  tunnel.tunnel_mtu.set(1500);
  ASSERT_EQ(card.update(tunnel), result_ok);
  EXPECT_THAT(hw::mtu_profile.entries(1), IsEmpty());

  tunnel.npu_mask.set(0b11);
  ASSERT_EQ(card.update(tunnel), result_ok);
  EXPECT_THAT(hw::mtu_profile.entries(1), ElementsAre(Has({{"mtu", 1500}})));
  card.remove(tunnel);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(Tunnels, AFailedMemberAddLeavesNeitherInitiatorNorIngressGroup) {
  const Card card;
  inject({.function = "dnxsdk_l2_multicast_ingress_add"});
  srv_ipmcmdtencap_st head({.src_ip_addr = ipv4("10.0.0.1"), .mcast_grp_addr = ipv4("232.0.0.1")});
  head.tunnel_id.set(0x300);
  EXPECT_THAT(card.create(head).per_npu(), ElementsAre(injected_failure, result_ok));

  EXPECT_THAT(hw::tunnel_initiator.entries(0), IsEmpty());
  EXPECT_THAT(hw::ingress_mcid.entries(0), IsEmpty());
  EXPECT_THAT(hw::ingress_member.entries(1), ElementsAre(Has({{"lif", 0x300}})));
}

// A head's initiator names its kind by family, protocol and tunnel type; an IPv4 one takes the tunnel's DSCP when the
// DSCP mode is 0 and the host bits of its destination prefix, and an MTU sets the family's flags.
TEST(Tunnels, AHeadsInitiatorCarriesItsKindDscpSelectionAndMtuFlags) {
  const Card card;
  const struct {
    bool is_ipv6;
    uint8_t protocol, tunnel_type, dscp_mode;
    uint16_t mtu;
    int64_t type, dscp_sel, flags;
  } cases[] = {
      {false, 4, 0, 0, 1500, 3, 1, 0x80000 | 0x100}, {false, 47, 0, 1, 0, 9, 0, 0x80000},
      {false, 17, 7, 0, 0, 30, 1, 0x80000},          {true, 41, 0, 0, 1500, 6, 0, 0x80000 | 0x204},
      {true, 47, 0, 0, 0, 12, 0, 0x80000},           {true, 47, 7, 0, 0, 38, 0, 0x80000},
  };
  for (const auto& c : cases) {
    const auto i = static_cast<uint32_t>(&c - cases);
    SCOPED_TRACE(i);
    srv_iptunnelencap_st head({.ifh = 0x20 + i});
    head.npu_mask.set(0b01);
    head.tunnel_id.set(0x600 + i);
    head.is_ipv6.set(c.is_ipv6 ? 1 : 0);
    head.protocol.set(c.protocol);
    head.tunnel_type.set(c.tunnel_type);
    head.dscp_mode.set(c.dscp_mode);
    head.tunnel_mtu.set(c.mtu);
    head.src_ipaddr.set(ipv4("192.0.2.1"));
    head.dst_ipaddr.set(ipv4("198.51.100.0"));
    head.dst_prefix_len.set(24);
    head.src_ip6addr.set(ipv6("2001:db8::1"));
    head.dst_ip6addr.set(ipv6("2001:db8::2"));
    ASSERT_EQ(card.create(head), result_ok);
    const std::optional<Values> initiator = hw::tunnel_initiator.find(/*npu=*/0, {0x600 + i});
    ASSERT_TRUE(initiator);
    EXPECT_THAT(*initiator, Has({{"type", c.type}, {"dscp_sel", c.dscp_sel}, {"flags", c.flags}}));
    if (!c.is_ipv6) {
      EXPECT_THAT(*initiator,
                  Has({{"dip", ipv4_host("198.51.100.0")}, {"dip_host_bits", 8}, {"sip", ipv4_host("192.0.2.1")}}));
    } else {
      EXPECT_THAT(*initiator, Has({{"sip6", ipv6_bytes("2001:db8::1")}, {"dip6", ipv6_bytes("2001:db8::2")}}));
    }
  }

  // An interface tunnel names its interface, and on a distributed card of two cores the further word.
  srv_iptunnelencap_st interface({.ifh = 0x30});
  interface.npu_mask.set(0b01);
  interface.tunnel_id.set(0x630);
  interface.intf_flag.set(1);
  interface.intf_id.set(0x2000);
  ASSERT_EQ(card.create(interface), result_ok);
  EXPECT_THAT(hw::tunnel_initiator.find(/*npu=*/0, {0x630}).value_or(Values{}),
              Has({{"l3_intf_id", 0x2000}, {"egress_attr", 1}}));
}

// An end point's update rewrites its initiator in place where the create programmed it, and answers a failure; its
// delete leaves the shared initiator.
// An end point's read marks its fault point for its own span only: the calls after it are outside the point.
TEST(Tunnels, AnEndPointsReadLeavesNoFaultPointBehind) {
  const Card card;
  srv_tep_st endpoint({.src_ipaddr = ipv4("192.0.2.2"), .dst_ipaddr = ipv4("192.0.2.9")});
  ASSERT_EQ(card.create(endpoint), result_ok);
  inject({.point = "TUNNEL_INITIATOR_GET_TEP_GET_INTERNAL", .from_then_on = true});
  EXPECT_EQ(card.get(endpoint), result_ok);
  srv_l3intf_st intf({.ifh = 1});
  intf.l3a_intf_id.set(101);
  intf.npu_mask.set(0b01);
  EXPECT_EQ(card.create(intf), result_ok);
}

TEST(Tunnels, AnEndPointRewritesItsInitiatorInPlaceAndItsDeleteLeavesIt) {
  const Card card;
  srv_tep_st endpoint({.src_ipaddr = ipv4("192.0.2.2"), .dst_ipaddr = ipv4("192.0.2.9")});
  endpoint.ttl.set(32);
  ASSERT_EQ(card.create(endpoint), result_ok);
  EXPECT_THAT(hw::endpoint_initiator.entries(0), ElementsAre(Has({{"type", 30},
                                                                  {"ttl", 32},
                                                                  {"replace", 0},
                                                                  {"sip", int64_t{ipv4("192.0.2.2")}},
                                                                  {"dip", int64_t{ipv4("192.0.2.9")}}})));

  endpoint.ttl.set(64);
  ASSERT_EQ(card.update(endpoint), result_ok);
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::endpoint_initiator.entries(npu), ElementsAre(Has({{"ttl", 64}, {"replace", 1}}))) << npu;
  }
  inject({.function = "dnxsdk_tunnel_initiator_create", .npu = 1});
  EXPECT_THAT(card.update(endpoint).per_npu(), ElementsAre(result_ok, injected_failure));

  ASSERT_EQ(card.remove(endpoint), result_ok);
  EXPECT_THAT(hw::endpoint_initiator.entries(0), SizeIs(1));
}

TEST(Tunnels, AHeadsReadNamesEachInitiatorByItsIdAndAnswersOneThatIsMissing) {
  const Card card;
  srv_iptunnelencap_st head({.ifh = 7});
  head.dst_ipaddr.set(ipv4("192.0.2.1"));
  head.npu_mask.set(0b01);
  head.tunnel_id.set(0x500);
  head.has_second.set(1);
  head.second_tunnel_id.set(0x501);
  ASSERT_EQ(card.create(head), result_ok);

  calls();
  srv_iptunnelencap_st key({.ifh = 7});
  EXPECT_EQ(card.get(key), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_tunnel_initiator_get"),
              ElementsAre(Called("dnxsdk_tunnel_initiator_get", {{"npu", 0}, {"tunnel_id", 0x500}}),
                          Called("dnxsdk_tunnel_initiator_get", {{"npu", 0}, {"tunnel_id", 0x501}})));
  hw::tunnel_initiator.erase(/*npu=*/0, {0x501});
  EXPECT_EQ(card.get(key), code_of(BCM_E_NOT_FOUND));
}

// On the second generation an interface tunnel's LIF is bound to its MTU profile; another tunnel's is not.
TEST(Tunnels, AnInterfaceTunnelsLifIsBoundToItsMtuProfile) {
  const Card card;
  for (const uint8_t intf_flag : {1, 0}) {
    srv_iptunnelencap_st head({.ifh = 7u + intf_flag});
    head.npu_mask.set(0b01);
    head.tunnel_id.set(0x500 + intf_flag);
    head.dst_ipaddr.set(ipv4("192.0.2.1"));
    head.tunnel_mtu.set(1500);
    head.intf_flag.set(intf_flag);
    head.intf_id.set(0x2000);
    ASSERT_EQ(card.create(head), result_ok);
  }
  EXPECT_THAT(hw::mtu_binding.entries(0), ElementsAre(Has({{"kind", 2}, {"gport", 0x4C000501}})));
  EXPECT_THAT(calls_to("dnxsdk_set_tx_fwd_mtu_j2"),
              Contains(Called("dnxsdk_set_tx_fwd_mtu_j2", {{"trans", 0}, {"lif_gport", 0x4C000501}})));
}

TEST(Tunnels, AnUpdateThatTakesTheSecondInitiatorAwayRemovesIt) {
  const Card card;
  srv_iptunnelencap_st head({.ifh = 7});
  head.dst_ipaddr.set(ipv4("192.0.2.1"));
  head.tunnel_id.set(0x500);
  head.has_second.set(1);
  head.second_tunnel_id.set(0x501);
  head.second_extra.set(9);
  calls();
  ASSERT_EQ(card.create(head), result_ok);
  EXPECT_THAT(hw::tunnel_initiator.entries(0),
              ElementsAre(Has({{"tunnel", 0x500}, {"encap_access", 2}}),
                          Has({{"tunnel", 0x501}, {"encap_access", 1}, {"type", 31}, {"chained_attr", 9}})));
  EXPECT_THAT(
      calls_to("jericho_encap_resource_stats_update"),
      Contains(Called("jericho_encap_resource_stats_update", {{"npu", 0}, {"operation", 1}, {"kind", 6}})).Times(2))
      << "each initiator is accounted";

  head.has_second.set(0);
  ASSERT_EQ(card.update(head), result_ok);
  EXPECT_THAT(hw::tunnel_initiator.entries(0), ElementsAre(Has({{"tunnel", 0x500}, {"replace", 1}})));

  // A head's delete takes both of its initiators; a client's read answers for the first that the hardware lacks.
  head.has_second.set(1);
  ASSERT_EQ(card.update(head), result_ok);
  ASSERT_THAT(hw::tunnel_initiator.entries(0), SizeIs(2));
  srv_iptunnelencap_st read({.ifh = 7});
  EXPECT_EQ(card.get(read), result_ok);
  hw::tunnel_initiator.erase_where(0, {{"tunnel", 0x500}});
  EXPECT_EQ(card.get(read), code_of(BCM_E_NOT_FOUND));
  ASSERT_EQ(card.remove(head), result_ok);
  EXPECT_THAT(hw::tunnel_initiator.entries(0), IsEmpty());
}

TEST(Tunnels, TheCountersOfAHeadMoveWithItsDestinationAndGoWithItWhateverItsMask) {
  const Card card({.generation = 1});
  srv_iptunnelencap_st head({.ifh = 7});
  head.dst_ipaddr.set(ipv4("192.0.2.1"));
  head.tunnel_id.set(0x500);
  head.intf_flag.set(1);
  ASSERT_EQ(card.create(head), result_ok);
  const auto counted = [&](const char* destination) {
    return card.find(srv_l3intftxstats_st({.adjacency = {.intf = 7, .stats_type = 13, .nh_addr = ipv4(destination)}}));
  };
  ASSERT_NE(counted("192.0.2.1"), nullptr);

  head.dst_ipaddr.set(ipv4("192.0.2.2"));
  ASSERT_EQ(card.update(head), result_ok);
  EXPECT_EQ(counted("192.0.2.1"), nullptr);
  EXPECT_NE(counted("192.0.2.2"), nullptr);

  head.npu_mask.set(0);
  ASSERT_EQ(card.update(head), result_ok);
  card.remove(head);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(Tunnels, AHeadThatMovesAndSpreadsInOneUpdateKeepsItsNewCountersUntilItsDelete) {
  const Card card({.generation = 1});
  srv_iptunnelencap_st head({.ifh = 7});
  head.dst_ipaddr.set(ipv4("192.0.2.1"));
  head.tunnel_id.set(0x500);
  head.intf_flag.set(1);
  head.npu_mask.set(1);
  ASSERT_EQ(card.create(head), result_ok);
  head.dst_ipaddr.set(ipv4("192.0.2.2"));
  head.npu_mask.set(3);
  ASSERT_EQ(card.update(head), result_ok);
  EXPECT_EQ(card.count(srv_l3intftxstats_st::own_table_id()), 1);
  card.remove(head);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(Tunnels, AHeadOverGroupsThatReferToEachOtherFindsNoNextHop) {
  const Card card({.npus = 1});
  srv_ipnhgroup_st inner({.group_key = {.id = 2}});
  inner.num_paths.set(1);
  inner.num_primary_paths.set(1);
  inner.path_port.set(0, 11);
  ASSERT_EQ(card.create(inner), result_ok);
  srv_ipnhgroup_st outer({.group_key = {.id = 1}});
  outer.num_paths.set(1);
  outer.num_primary_paths.set(1);
  outer.ipnhgroup_refhdl.set(0, card.handle(inner));
  ASSERT_EQ(card.create(outer), result_ok);
  inner.ipnhgroup_refhdl.set(0, card.handle(outer));
  card.update(inner);

  srv_iptunnelencap_st head({.ifh = 7});
  head.ipnhgroup_key.set({.id = 1});
  head.group_resolved.set(1);
  ASSERT_EQ(card.create(head), result_ok);
  EXPECT_EQ(card.stored(head).ipnh_hdl, 0);
  EXPECT_THAT(traces(), Contains(Traced("VOG_IPTUNNELENCAP_ERROR__", {2, 0, 9})));
}

TEST(Tunnels, AFailedPseudowireLifOfAVxlanHeadTakesItsInitiatorAway) {
  const Card card({.npus = 1});
  inject({.function = "dnxsdk_tunnel_stats_update"});
  srv_iptunnelencap_st head({.ifh = 7});
  head.tunnel_type.set(7);
  head.tunnel_id.set(0x500);
  head.service_recycle_rif.set(40);
  EXPECT_EQ(card.create(head), injected_failure);
  EXPECT_THAT(hw::tunnel_initiator.entries(0), IsEmpty());

  // The failed head has gone; made again once the LIF can be processed, it keeps its initiator, and an update goes
  // on to the second initiator.
  lift_faults();
  ASSERT_EQ(card.create(head), result_ok);
  EXPECT_THAT(hw::tunnel_initiator.entries(0), ElementsAre(Has({{"tunnel", 0x500}})));
  head.has_second.set(1);
  head.second_tunnel_id.set(0x501);
  ASSERT_EQ(card.update(head), result_ok);
  EXPECT_THAT(hw::tunnel_initiator.entries(0), ElementsAre(Has({{"tunnel", 0x500}}), Has({{"tunnel", 0x501}})));
}

class PolicyTerminations : public OnBothGenerations {};
ON_BOTH_GENERATIONS(PolicyTerminations);

// Each family makes its tunnel RIF in the entry's VRF with the card's MAC for that RIF, writes the entry with the IPv4
// words in host order and accounts the RIF, an IPv4 entry also its in-LIF; the delete accounts their removal. A read
// names the entry and its RIF.
TEST_P(PolicyTerminations, MakeTheirRifAndEntryAndAccountWhatTheyMake) {
  const Card card({.npus = 1, .generation = generation()});
  const bool gen2 = generation() == 2;
  srv_pbr_tt_ipv4_st entry4(
      {.entry_key = 1, .match_1 = ipv4("198.51.100.1"), .match_3 = ipv4("198.51.100.3"), .match_4 = ipv4("10.1.2.3")});
  entry4.tunnel_rif.set(0x454);
  entry4.vrf.set(2);
  entry4.entry_attr.set(7);
  entry4.mode.set(1);
  srv_pbr_tt_ipv6_st entry6({.entry_key = 2, .match_2 = ipv6_bytes("2001:db8::2")});
  entry6.tunnel_rif.set(0x301);
  entry6.vrf.set(3);
  calls();
  ASSERT_EQ(card.create(entry4), result_ok);
  ASSERT_EQ(card.create(entry6), result_ok);

  EXPECT_THAT(hw::tunnel_rif.entries(0), ElementsAre(Has({{"rif", 0x301}, {"vrf", 3}, {"mac", "02:00:00:ab:03:01"}}),
                                                     Has({{"rif", 0x454}, {"vrf", 2}, {"mac", "02:00:00:ab:04:54"}})));
  EXPECT_THAT(hw::tt_ipv4.entries(0), ElementsAre(Has({{"word_1", ipv4_host("198.51.100.1")},
                                                       {"word_2", 0},
                                                       {"word_3", ipv4_host("198.51.100.3")},
                                                       {"word_4", ipv4_host("10.1.2.3")},
                                                       {"rif", 0x454},
                                                       {"vrf", 2},
                                                       {"entry_attr", 7},
                                                       {"mode_flag", 1}})));
  EXPECT_THAT(hw::tt_ipv6.entries(0), ElementsAre(Has({{"rif", 0x301}, {"vrf", 3}})));
  EXPECT_NE(card.stored(entry4).id, 0U);
  EXPECT_NE(card.stored(entry6).id, card.stored(entry4).id);
  const char* in_lif_account = gen2 ? "jericho_inlif2_resource_stats_update" : "jericho_inlif_resource_stats_update";
  const int64_t in_lif_kind = gen2 ? 4 : 7;
  const auto accounts = [&](uint32_t operation) {
    std::vector<asic::JournalEntry> made;
    for (const asic::JournalEntry& call : calls()) {
      if (call.function.ends_with("_resource_stats_update")) made.push_back(call);
    }
    EXPECT_THAT(
        made,
        ElementsAre(Called("jericho_rif_resource_stats_update",
                           {{"npu", 0}, {"operation", operation}, {"kind", 3}, {"count", 1}}),
                    Called(in_lif_account, {{"operation", operation}, {"kind", in_lif_kind}, {"count", 1}}),
                    Called("jericho_rif_resource_stats_update", {{"operation", operation}, {"kind", 4}, {"count", 1}})))
        << "operation " << operation;
  };
  accounts(1);

  EXPECT_EQ(card.get(entry4), result_ok);
  EXPECT_EQ(card.get(entry6), result_ok);
  hw::tunnel_rif.erase(0, {0x454});
  EXPECT_EQ(card.get(entry4), code_of(BCM_E_NOT_FOUND)) << "the RIF is read too";
  hw::tunnel_rif.write(asic::Mode::put, 0, {0x454}, {{"vrf", 2}});
  calls();

  ASSERT_EQ(card.remove(entry4), result_ok);
  ASSERT_EQ(card.remove(entry6), result_ok);
  accounts(2);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Only the IPv4 entry's create has a fault point; its failure takes the RIF away again and accounts nothing.
TEST(Tunnels, AnIpv4PolicyEntryThatCannotBeMadeTakesItsRifAway) {
  const Card card({.npus = 1});
  srv_pbr_tt_ipv4_st entry4({.entry_key = 1, .match_1 = ipv4("198.51.100.1")});
  entry4.tunnel_rif.set(300);
  srv_pbr_tt_ipv6_st entry6({.entry_key = 2, .match_1 = ipv6_bytes("2001:db8::1")});
  entry6.tunnel_rif.set(301);
  inject({.point = "TUNNEL_TERM_IPV4_CREATE_PBR_CREATE", .from_then_on = true});
  calls();
  EXPECT_EQ(card.create(entry4), injected_failure);
  EXPECT_THAT(hw::tunnel_rif.entries(0), IsEmpty());
  EXPECT_THAT(calls_to("jericho_rif_resource_stats_update"), IsEmpty());

  ASSERT_EQ(card.create(entry6), result_ok);
  EXPECT_THAT(hw::tunnel_rif.entries(0), ElementsAre(Has({{"rif", 301}})));
}

TEST(Tunnels, AnIpv6PolicyEntryKeepsItsRifWhenItsDeleteFailsAndAnIpv4EntryDoesNot) {
  const Card card({.npus = 1});
  srv_pbr_tt_ipv4_st entry4({.entry_key = 1, .match_1 = ipv4("198.51.100.1")});
  entry4.tunnel_rif.set(300);
  srv_pbr_tt_ipv6_st entry6({.entry_key = 2, .match_1 = ipv6_bytes("2001:db8::1")});
  entry6.tunnel_rif.set(301);
  ASSERT_EQ(card.create(entry4), result_ok);
  ASSERT_EQ(card.create(entry6), result_ok);

  inject({.function = "dnxsdk_tt_ipv4_delete"});
  inject({.function = "dnxsdk_tt_ipv6_delete"});
  EXPECT_EQ(card.remove(entry4), result_ok);
  EXPECT_EQ(card.remove(entry6), injected_failure);
  EXPECT_THAT(hw::tunnel_rif.entries(0), ElementsAre(Has({{"rif", 301}})));
}

// The library hands the id that the first NPU chose to the others, and the pool must keep it in use while any NPU has
// an entry under it.
TEST(Tunnels, APolicyEntryThatStaysOnOneNpuKeepsItsIdInUseUntilItGoesThere) {
  const Card card({.npus = 2});
  srv_pbr_tt_ipv6_st entry({.entry_key = 1, .match_1 = ipv6_bytes("2001:db8::1")});
  entry.tunnel_rif.set(301);
  ASSERT_EQ(card.create(entry), result_ok);
  inject({.function = "dnxsdk_tt_ipv6_delete", .npu = 1});
  ASSERT_EQ(card.remove(entry), injected_failure);
  EXPECT_EQ(hw::tt_ids.in_use(), 1);

  ASSERT_EQ(card.remove(entry), result_ok);
  EXPECT_EQ(hw::tt_ids.in_use(), 0);
  EXPECT_EQ(hw::tt_ids.bad_frees(), 0);
}

TEST(Tunnels, AnUpdateOfAPolicyEntryWithoutRifPassesNone) {
  const Card card({.npus = 1});
  srv_pbr_tt_ipv4_st entry({.entry_key = 1});
  entry.tunnel_rif.set(300);
  entry.mode.set(2);
  ASSERT_EQ(card.create(entry), result_ok);
  entry.tunnel_rif.clear();
  ASSERT_EQ(card.update(entry), result_ok);
  EXPECT_EQ(card.stored(entry).tunnel_rif, 0xFFFFFFFF);
  EXPECT_THAT(hw::tt_ipv4.entries(0), ElementsAre(Has({{"rif", 0xFFFFFFFF}, {"mode_flag", 0}})));
}

// Without a tunnel RIF an entry names none (-1) from its create on, so that its delete removes the RIF it made. Nothing
// on the way is traced as an error.
TEST(Tunnels, APolicyEntryCreatedWithoutRifLeavesNoRifBehind) {
  const Card card({.npus = 2});
  srv_pbr_tt_ipv4_st entry({.entry_key = 1, .match_1 = ipv4("198.51.100.1")});
  ASSERT_EQ(card.create(entry), result_ok);
  EXPECT_THAT(hw::tunnel_rif.entries(1), ElementsAre(Has({{"rif", 0xFFFFFFFF}, {"mtu", 0}})));
  entry.mode.set(2);
  ASSERT_EQ(card.update(entry), result_ok);
  ASSERT_EQ(card.remove(entry), result_ok);
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::tunnel_rif.entries(npu), IsEmpty()) << "NPU " << npu;
  EXPECT_THAT(traces(), Not(Contains(testing::Field(&services::Trace::point, "VOG_PBR_TT_IPV4_ERROR__"))));
}

}  // namespace
