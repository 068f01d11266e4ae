#include "tables/l2port.h"

#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "asic/etm.h"
#include "asic/l1_port.h"
#include "asic/l2_access.h"
#include "asic/l2_port.h"
#include "asic/trunk.h"
#include "sdk/etm.h"
#include "support/card_test.h"
#include "tables/extlif.h"
#include "tables/gil.h"
#include "tables/l1port.h"
#include "tables/lagport.h"
#include "tables/pwhe.h"
#include "tables/tmport.h"

namespace {

constexpr uint32_t intf = 0x100;

srv_l2port_st key(uint32_t handle = intf) {
  srv_l2port_st port;
  port.intf.set(handle);
  return port;
}

srv_l2port_st ethernet(uint64_t npu_mask) {
  srv_l2port_st port = key();
  port.port_type.set(1);
  port.npu_mask.set(npu_mask);
  port.pp_port_id.set(0x1234);
  return port;
}

srv_l2port_st operation(uint32_t op) {
  srv_l2port_st port = key();
  port.l2_port_update_op.set(op);
  return port;
}

// A bundle of the port alone on NPU 0, and the bundle's L2 port.
constexpr uint32_t bundle_ifh = 0x200;
srv_lagport_st create_bundle(const Card& card) {
  srv_lagport_st bundle({.intf = bundle_ifh});
  bundle.lagport_npu_mask.set(0b01);
  bundle.max_member_count.set(1);
  bundle.mifh.set(0, intf);
  bundle.sys_port.set(0, 40);
  bundle.is_local.set(0, 1);
  bundle.is_active.set(0, 1);
  EXPECT_EQ(card.create(bundle), result_ok);
  srv_l2port_st bundle_port = key(bundle_ifh);
  bundle_port.port_type.set(2);
  bundle_port.npu_mask.set(0b01);
  bundle_port.bundle_pp_port.set(200);
  EXPECT_EQ(card.create(bundle_port), result_ok);
  return bundle;
}

// A bundle on NPU 0 of `members` ports, handles 0x100 + slot, each with a TM port (PP port 11 + slot) and system port
// 41 + slot, local and active; not created yet.
srv_lagport_st bundle_of_members(const Card& card, uint32_t members) {
  srv_lagport_st bundle({.intf = bundle_ifh});
  bundle.lagport_npu_mask.set(0b01);
  bundle.max_member_count.set(members);
  for (uint32_t slot = 0; slot < members; ++slot) {
    srv_tmport_st tm_port({.key_ifhandle = intf + slot});
    tm_port.pp_port.set(11 + slot);
    tm_port.voq_base.set(51 + slot);
    EXPECT_EQ(card.create(tm_port), result_ok);
    bundle.mifh.set(slot, intf + slot);
    bundle.sys_port.set(slot, 41 + slot);
    bundle.is_local.set(slot, 1);
    bundle.is_active.set(slot, 1);
  }
  return bundle;
}

class L2Ports : public OnBothGenerations {
 protected:
  tuk_gulvatno apply(uint32_t op) { return card.update(operation(op)).code; }

  Card card{{.generation = generation(), .settings = {{"etm_mode", 1}}}};
};
ON_BOTH_GENERATIONS(L2Ports);

TEST_P(L2Ports, ClassHoldsThePpPortAndTheLowestNpu) {
  ASSERT_EQ(card.create(ethernet(0b10)), result_ok);
  EXPECT_THAT(hw::port_ifh_class.entries(1), ElementsAre(Has({{"class_id", 0x0834}})));
  // Bit 11 of the interface's index (handle bit 14 in the platform's format) goes to bit 9.
  srv_l2port_st indexed = ethernet(0b01);
  indexed.intf.set(0x4100);
  indexed.pp_port_id.set(0x1235);
  ASSERT_EQ(card.create(indexed), result_ok);
  EXPECT_THAT(hw::port_ifh_class.entries(0), ElementsAre(Has({{"port", 0x1235}, {"class_id", 0x0235}})));
}

TEST_P(L2Ports, LifGoesWithTheFirstDisableAndReturnsWithTheLastEnable) {
  ASSERT_EQ(card.create(ethernet(0b01)), result_ok);
  for (const auto& [op, lifs] : {std::pair{4, 0}, {6, 0}, {5, 0}, {7, 1}, {2, 0}, {3, 1}, {6, 0}}) {
    EXPECT_EQ(apply(op), result_ok);
    EXPECT_EQ(hw::lif.size(0), lifs) << "after operation " << op;
  }
  ASSERT_EQ(hw::egress_inlif.size(0), 1);
  EXPECT_EQ(card.remove(key()), result_ok);
  EXPECT_EQ(hw::egress_inlif.size(0), 0);
}

TEST_P(L2Ports, FailedPortCreateIsReportedAndSkipsTheTpids) {
  hw::lif.set_capacity(1, 0);
  EXPECT_NE(card.create(ethernet(0b11)), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2_port_tpids_update"),
              ElementsAre(Called("dnxsdk_l2_port_tpids_update", {{"npu", 0}})));
  EXPECT_EQ(hw::esem.size(0), 0);
  EXPECT_FALSE(card.stored(key()).port_class_id.is_set(0));
}

TEST_P(L2Ports, LifThatCannotBeMadeFailsTheUpdateAfterTheOtherNpus) {
  ASSERT_EQ(card.create(ethernet(0b10)), result_ok);
  hw::lif.set_capacity(0, 0);
  EXPECT_NE(card.update(ethernet(0b01)), result_ok);
  EXPECT_EQ(hw::lif.size(1), 0);
  EXPECT_EQ(hw::egress_inlif.size(1), 0);
  for (const uint32_t op : {3, 5, 7, 14}) EXPECT_NE(apply(op), result_ok) << "operation " << op;
}

// The flags that the request brings settle the egress side of a joining NPU, whatever an operation on an NPU before it
// does to them.
TEST_P(L2Ports, AJoiningNpuTakesTheEgressSideOfTheFlagsBeforeTheWalk) {
  ASSERT_EQ(card.create(ethernet(0b01)), result_ok);
  srv_l2port_st join = ethernet(0b11);
  join.l2_port_update_op.set(4);
  ASSERT_EQ(card.update(join), result_ok);
  EXPECT_EQ(hw::lif.size(0), 0);
  EXPECT_EQ(hw::lif.size(1), 1);
  EXPECT_EQ(hw::egress_inlif.size(1), 1);
  EXPECT_EQ(card.stored(srv_extlif_st({.ifhandle = intf, .npu_id = 1})).lif, card.stored(key()).lif);
  EXPECT_THAT(hw::port_hash.entries(1), ElementsAre(Has({{"port", 0x1234}, {"hash_mode", 2}})));
  EXPECT_EQ(hw::port_vi.size(1), 0) << "only a bundle's port sets the VI flag of its PP port";
}

// An NPU whose port cannot be made as it joins, by the port create or by a later call of it, keeps nothing there: the
// retry makes the port there, with a VLAN domain of its own, or fails again when it cannot take one; a later update
// reaches it and the delete takes it all away. One that leaves before a retry has nothing to remove, and joins afresh;
// nor has one that the delete meets.
TEST_P(L2Ports, AFailedJoinIsFinishedByItsRetry) {
  const auto refused = [] {
    std::vector<asic::JournalEntry> failed;
    for (const asic::JournalEntry& call : calls()) {
      if (call.result != 0) failed.push_back(call);
    }
    return failed;
  };
  const auto join_fails = [&](uint32_t handle, const char* function) {
    srv_l2port_st port = ethernet(0b01);
    port.intf.set(handle);
    port.pp_port_id.set(0x40 + handle);
    EXPECT_EQ(card.create(port), result_ok);
    port.npu_mask.set(0b11);
    inject({.function = function, .npu = 1});
    calls();
    EXPECT_EQ(card.update(port), injected_failure);
    EXPECT_THAT(refused(), ElementsAre(Called(function))) << "nothing is asked of NPU 1 that it does not hold";
    lift_faults();
    EXPECT_THAT(hw::lif.entries(1), Not(Contains(Has({{"intf", handle}}))));
    EXPECT_FALSE(card.stored(key(handle)).port_class_id.is_set(1));
    EXPECT_EQ(hw::vlan_domains.in_use(), 1) << "NPU 0's alone";
    return port;
  };

  for (const char* function : {"dnxsdk_l2_port_create", "dnxsdk_l2_port_tpids_update"}) {
    SCOPED_TRACE(function);
    srv_l2port_st port = join_fails(1, function);
    inject({.function = "dnxsdk_vlan_domain_req", .npu = 1});
    calls();
    EXPECT_EQ(card.retry(port), injected_failure);
    EXPECT_THAT(refused(), ElementsAre(Called("dnxsdk_vlan_domain_req")));
    lift_faults();
    EXPECT_THAT(hw::lif.entries(1), IsEmpty());
    calls();
    ASSERT_EQ(card.retry(port), result_ok);
    EXPECT_THAT(refused(), IsEmpty());
    const srv_l2port_st& stored = card.stored(key(1));
    ASSERT_TRUE(stored.port_class_id.is_set(1));
    EXPECT_TRUE(hw::vlan_domains.is_held(1, stored.port_class_id[1]));
    EXPECT_THAT(hw::port_vlan_domain.entries(1),
                Contains(Has({{"port", 0x41}, {"vlan_domain", stored.port_class_id[1]}})));
    EXPECT_THAT(hw::lif.entries(1), ElementsAre(Has({{"intf", 1}})));
    EXPECT_EQ(hw::egress_inlif.size(1), 1);

    srv_l2port_st tpids = operation(8);
    tpids.intf.set(1);
    tpids.tpid_1.set(0x9100);
    EXPECT_EQ(card.update(tpids), result_ok);
    EXPECT_THAT(hw::port_tpids.entries(1), Contains(Has({{"port", 0x41}, {"tpid_1", 0x9100}})));
    EXPECT_EQ(card.remove(key(1)), result_ok);
    EXPECT_THAT(refused(), IsEmpty());
    EXPECT_THAT(hw::lif.entries(1), IsEmpty());
    EXPECT_EQ(hw::vlan_domains.in_use(), 0);

    srv_l2port_st narrowed = join_fails(2, function);
    narrowed.npu_mask.set(0b01);
    calls();
    EXPECT_EQ(card.update(narrowed), result_ok);
    EXPECT_THAT(refused(), IsEmpty());
    narrowed.npu_mask.set(0b11);
    EXPECT_EQ(card.update(narrowed), result_ok);
    EXPECT_THAT(hw::lif.entries(1), ElementsAre(Has({{"intf", 2}})));
    EXPECT_EQ(card.remove(key(2)), result_ok);
    EXPECT_THAT(refused(), IsEmpty());

    join_fails(3, function);
    calls();
    EXPECT_EQ(card.remove(key(3)), result_ok);
    EXPECT_THAT(refused(), IsEmpty());
    for (const uint32_t handle : {1, 2, 3}) {
      for (const uint32_t npu : {0, 1}) card.remove(srv_extlif_st({.ifhandle = handle, .npu_id = npu}));
    }
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

// A later update, too, joins an NPU whose join failed. One that cannot take a VLAN domain there fails that join again
// and leaves the NPUs after it their turn.
TEST_P(L2Ports, ALaterUpdateJoinsAnNpuWhoseJoinFailedAfterTheOthersHadTheirTurn) {
  ASSERT_EQ(card.create(ethernet(0b10)), result_ok);
  inject({.function = "dnxsdk_l2_port_create", .npu = 0});
  EXPECT_EQ(card.update(ethernet(0b11)), injected_failure);
  lift_faults();
  srv_l2port_st tpids = operation(8);
  tpids.tpid_1.set(0x9100);
  inject({.function = "dnxsdk_vlan_domain_req", .npu = 0});
  EXPECT_EQ(card.update(tpids), injected_failure);
  EXPECT_THAT(hw::port_tpids.entries(1), ElementsAre(Has({{"tpid_1", 0x9100}})));
  lift_faults();
  EXPECT_EQ(hw::lif.size(0), 0);

  tpids.tpid_1.set(0x88A8);
  EXPECT_EQ(card.update(tpids), result_ok);
  EXPECT_EQ(hw::lif.size(0), 1);
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::port_tpids.entries(npu), ElementsAre(Has({{"tpid_1", 0x88A8}})));
}

// The operations whose failures are only traced, each shown by what it leaves in the hardware of the staying NPU.
TEST_P(L2Ports, EachSettingOperationReachesItsHardware) {
  struct Setting {
    uint32_t op;
    void (*request)(srv_l2port_st&);
    asic::Table* table;
    Values entry;
  };
  const Setting settings[] = {
      {8,
       [](srv_l2port_st& port) { port.tpid_1.set(0x9100); },
       &hw::port_tpids,
       {{"port", 0x1234}, {"tpid_1", 0x9100}}},
      {18,
       [](srv_l2port_st& port) { port.egress_l2_map_id.set(6); },
       &hw::lif_qos_map,
       {{"map_id", 6}, {"map_type", 1}}},
      {21,
       [](srv_l2port_st& port) { port.dot1x_enable.set(1); },
       &hw::dot1x_check,
       {{"port", 0x1234}, {"is_sub_interface", 0}}},
      {22, [](srv_l2port_st& port) { port.kmrt_domain.set(9); }, &hw::port_domain, {{"port", 0x1234}, {"domain", 9}}},
      {33,
       [](srv_l2port_st& port) {
         port.l2cp_enable.set(1);
         port.l2cp_program.set(3);
       },
       &hw::flp_program,
       {{"port", 0x1234}, {"program", 3}}},
      {19,  // a program without a rule of its own
       [](srv_l2port_st& port) {
         port.l2cp_enable.set(1);
         port.l2cp_program.set(9);
       },
       &hw::flp_program,
       {{"port", 0x1234}, {"program", 9}}},
  };
  ASSERT_EQ(card.create(ethernet(0b01)), result_ok);
  for (const Setting& setting : settings) {
    SCOPED_TRACE(setting.op);
    srv_l2port_st request = operation(setting.op);
    setting.request(request);
    ASSERT_EQ(card.update(request), result_ok);
    EXPECT_THAT(setting.table->entries(0), Contains(Has(setting.entry)));
  }
  srv_l2port_st off = operation(21);
  off.dot1x_enable.set(0);
  ASSERT_EQ(card.update(off), result_ok);
  EXPECT_THAT(hw::dot1x_check.entries(0), IsEmpty()) << "the old object had 802.1X";
}

// L2 transport sets the port's state bits and hash mode, and takes off the 802.1X entries that the old state had.
TEST_P(L2Ports, L2TransportSetsTheStateAndHashAndTakesOff8021X) {
  srv_l2port_st port = ethernet(0b01);
  port.free_grid_res.set(1);
  ASSERT_EQ(card.create(port), result_ok);
  srv_l2port_st dot1x = operation(21);
  dot1x.dot1x_enable.set(1);
  for (const auto& [op, flags, hash_mode] : {std::tuple{2, 2, 1}, {3, 1, 2}}) {
    SCOPED_TRACE(op);
    ASSERT_EQ(card.update(dot1x), result_ok);
    ASSERT_EQ(hw::dot1x_check.size(0), 1);
    calls();
    ASSERT_EQ(card.update(operation(op)), result_ok);
    EXPECT_EQ(hw::dot1x_check.size(0), 0);
    // The unset names the side that the port leaves: routing when L2 transport starts, L2 transport when it ends.
    EXPECT_THAT(calls_to("dnxsdk_dot1x_unset_feature"),
                ElementsAre(Called("dnxsdk_dot1x_unset_feature", {{"is_l2_port", op == 3 ? 1 : 0}})));
    EXPECT_EQ(card.stored(key()).port_flags & 3, flags);
    EXPECT_THAT(hw::port_hash.entries(0), ElementsAre(Has({{"port", 0x1234}, {"hash_mode", hash_mode}})));
  }
  EXPECT_EQ(card.stored(key()).free_grid_res, 0);
}

// An NPU that leaves the port's mask gives up what the port had there: its LIF, its 802.1X entries, the protocol flags
// of its ext-LIF while the port is in L2 transport, and its VLAN domain.
TEST_P(L2Ports, AnNpuThatLeavesGivesUpWhatThePortHadThere) {
  ASSERT_EQ(card.create(ethernet(0b11)), result_ok);
  ASSERT_EQ(card.update(operation(2)), result_ok);
  srv_l2port_st dot1x = operation(21);
  dot1x.dot1x_enable.set(1);
  ASSERT_EQ(card.update(dot1x), result_ok);
  ASSERT_EQ(hw::dot1x_check.size(1), 1);
  srv_extlif_st protocols({.ifhandle = intf, .npu_id = 1});
  protocols.l2intf_proto.set(0x800);
  ASSERT_EQ(card.update(protocols), result_ok);
  const uint16_t domain = card.stored(key()).port_class_id[1];
  ASSERT_TRUE(hw::vlan_domains.is_held(1, domain));

  srv_l2port_st narrow = key();
  narrow.npu_mask.set(0b01);
  ASSERT_EQ(card.update(narrow), result_ok);
  EXPECT_EQ(hw::dot1x_check.size(1), 0);
  EXPECT_EQ(card.stored(srv_extlif_st({.ifhandle = intf, .npu_id = 1})).l2intf_proto, 0U);
  EXPECT_FALSE(hw::vlan_domains.is_held(1, domain));
  EXPECT_FALSE(card.stored(key()).port_class_id.is_set(1));
}

// In ETM mode the second generation moves a port's transmit counter to its egress in-LIF. An NPU that leaves takes its
// port LIF, accounted, and its egress in-LIF away; when it comes back both are made anew.
TEST_P(L2Ports, AnNpuThatComesBackMakesItsEgressInLifAnew) {
  ASSERT_EQ(card.create(ethernet(0b11)), result_ok);
  ASSERT_EQ(hw::egress_inlif.size(1), 1);
  if (generation() == 2) {
    EXPECT_THAT(hw::lif_etm_counter.entries(1), ElementsAre(Has({{"stats_type", 61}, {"counted", 0}})));
  }
  calls();
  srv_l2port_st narrow = key();
  narrow.npu_mask.set(0b01);
  ASSERT_EQ(card.update(narrow), result_ok);
  EXPECT_EQ(hw::egress_inlif.size(1), 0);
  EXPECT_FALSE(card.stored(key()).egress_local_inlif.is_set(1));
  EXPECT_THAT(calls_to("jericho_isem1_resource_stats_update"),
              ElementsAre(Called("jericho_isem1_resource_stats_update",
                                 {{"npu", 1}, {"operation", 2}, {"kind", 0}, {"count", 1}})));

  srv_l2port_st widen = key();
  widen.npu_mask.set(0b11);
  ASSERT_EQ(card.update(widen), result_ok);
  EXPECT_EQ(hw::lif.size(1), 1);
  EXPECT_EQ(hw::egress_inlif.size(1), 1);
}

// Some kinds of physical port ask for FLP program 0 in their properties: kinds 535 to 541 and 599, with byte 8 set.
TEST_P(L2Ports, TheKindsThatAskForTheFirstProgramGetIt) {
  struct Kind {
    uint32_t kind;
    uint8_t request;
    bool programmed;
  };
  const Kind kinds[] = {{540, 1, true}, {540, 0, false}, {535, 1, true},  {541, 1, true},
                        {599, 1, true}, {534, 1, false}, {542, 1, false}, {598, 1, false}};
  for (uint32_t i = 0; i < std::size(kinds); ++i) {
    SCOPED_TRACE(kinds[i].kind);
    const uint32_t handle = 0x300 + i;
    srv_l1port_st l1port({handle});
    std::array<uint8_t, 192> properties{};
    std::memcpy(properties.data(), &kinds[i].kind, sizeof(kinds[i].kind));
    properties[8] = kinds[i].request;
    l1port.port_properties.set(properties);
    card.create(l1port);
    srv_l2port_st port = key(handle);
    port.port_type.set(1);
    port.npu_mask.set(0b01);
    port.pp_port_id.set(0x40 + i);
    ASSERT_EQ(card.create(port), result_ok);
    const auto first_program = Contains(Has({{"port", 0x40 + i}, {"program", 0}}));
    if (kinds[i].programmed) {
      EXPECT_THAT(hw::flp_program.entries(0), first_program);
    } else {
      EXPECT_THAT(hw::flp_program.entries(0), Not(first_program));
    }
  }
}

// The delete takes off what the port has on each NPU and accounts the LIF it removes.
TEST_P(L2Ports, TheDeleteTakesOffWhatThePortHas) {
  ASSERT_EQ(card.create(ethernet(0b01)), result_ok);
  srv_l2port_st dot1x = operation(21);
  dot1x.dot1x_enable.set(1);
  ASSERT_EQ(card.update(dot1x), result_ok);
  ASSERT_EQ(hw::dot1x_check.size(0), 1);
  srv_l2port_st program = operation(33);
  program.l2cp_enable.set(1);
  program.l2cp_program.set(3);
  ASSERT_EQ(card.update(program), result_ok);
  ASSERT_THAT(hw::flp_program.entries(0), Contains(Has({{"port", 0x1234}, {"program", 3}})));
  calls();
  ASSERT_EQ(card.remove(key()), result_ok);
  EXPECT_THAT(hw::flp_program.entries(0), Not(Contains(Has({{"port", 0x1234}}))));
  EXPECT_THAT(hw::pmf_program.entries(0), Not(Contains(Has({{"port", 0x1234}}))));
  EXPECT_EQ(hw::dot1x_check.size(0), 0);
  EXPECT_EQ(hw::lif.size(0), 0);
  EXPECT_THAT(hw::port_ifh_class.entries(0), ElementsAre(Has({{"port", 0x1234}, {"class_id", 0}})));
  if (generation() == 2) {
    EXPECT_THAT(hw::port_bridging.entries(0), ElementsAre(Has({{"port", 0x1234}, {"ingress", 0}, {"egress", 0}})));
  } else {
    EXPECT_THAT(hw::port_bridging.entries(0), IsEmpty());
  }
  const std::vector<asic::JournalEntry> journal = calls();
  const char* inlif_account =
      generation() == 2 ? "jericho_inlif1_resource_stats_update" : "jericho_inlif_resource_stats_update";
  EXPECT_THAT(journal, Contains(Called(inlif_account, {{"operation", 2}, {"kind", 0}, {"count", 1}})));
  EXPECT_THAT(journal,
              Contains(Called("jericho_isem1_resource_stats_update", {{"operation", 2}, {"kind", 0}, {"count", 1}})));
  if (generation() == 2) {
    EXPECT_THAT(journal, Contains(Called("dnxsdk_is_intf_in_etm_mode", {{"intf", intf}, {"parent_intf", 0}})))
        << "a port is asked about with no parent";
  }
  card.remove(srv_extlif_st({.ifhandle = intf, .npu_id = 0}));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A port programmed afresh keeps the LIF it has.
TEST_P(L2Ports, AReprogramKeepsTheOldLif) {
  ASSERT_EQ(card.create(ethernet(0b01)), result_ok);
  const uint32_t lif = card.stored(key()).lif;
  srv_l2port_st again = key();
  again.request_op = vog_request_reprogram;
  again.lif.set(lif + 1);
  ASSERT_EQ(card.update(again), result_ok);
  EXPECT_EQ(card.stored(key()).lif, lif);
}

TEST_P(L2Ports, MirroringMovesToTheNewDirectionAndStops) {
  ASSERT_EQ(card.create(ethernet(0b01)), result_ok);
  EXPECT_THAT(hw::port_mirror_filter.entries(0), IsEmpty()) << "a port that mirrors nothing filters nothing";
  srv_l2port_st change = operation(15);
  change.plat_span_id_rx.set(16);  // the first id beyond the hardware's own receive field
  change.plat_span_id_tx.set(9);
  change.span_by_acl.set(1);
  for (const uint32_t direction : {1, 2, 3}) {
    change.mirror_direction.set(direction);
    ASSERT_EQ(card.update(change), result_ok);
    std::vector<testing::Matcher<const Values&>> sides;
    for (const uint32_t side : {2, 4}) {
      if ((2 * direction & side) != 0) sides.push_back(Has({{"side", side}, {"direction", 2 * direction}}));
    }
    EXPECT_THAT(hw::port_mirror.entries(0), testing::ElementsAreArray(sides)) << "direction " << direction;
    if (generation() == 1) continue;
    EXPECT_THAT(hw::port_class.entries(0), ElementsAre(Has({{"gport", 0x4000234}, {"value", direction == 2 ? 0 : 2}})));
    if (direction != 2) {
      EXPECT_THAT(hw::port_mirror_filter.entries(0),
                  Contains(Has({{"port", 0x1234}, {"direction", 2}, {"enable", 1}})));
    }
  }
  EXPECT_THAT(hw::port_mirror_acl.entries(0), ElementsAre(Has({{"port", 0x1234}, {"by_acl", 1}})));
  EXPECT_EQ(apply(16), result_ok);
  EXPECT_THAT(hw::port_mirror.entries(0), IsEmpty());
  EXPECT_THAT(hw::port_mirror_acl.entries(0), ElementsAre(Has({{"port", 0x1234}, {"by_acl", 0}})));
}

// The second generation's receive class names a PP port by its local-port gport unless it is a gport already.
TEST(L2PortMirroring, TheReceiveClassNamesTheLocalPortOrTheGportItself) {
  const Card card;
  const std::array<std::pair<uint32_t, uint32_t>, 4> gports = {
      {{0x3FFFFFF, 0x40007FF}, {0x4000000, 0x4000000}, {0xCFFFFFFF, 0xCFFFFFFF}, {0xD0000000, 0x4000000}}};
  for (uint32_t i = 0; i < gports.size(); ++i) {
    const auto [pp_port, gport] = gports[i];
    SCOPED_TRACE(pp_port);
    srv_l2port_st port = ethernet(0b01);
    port.intf.set(intf + i);
    port.pp_port_id.set(pp_port);
    ASSERT_EQ(card.create(port), result_ok);
    srv_l2port_st mirror = operation(15);
    mirror.intf.set(intf + i);
    mirror.mirror_direction.set(1);
    mirror.plat_span_id_rx.set(17);
    calls();
    ASSERT_EQ(card.update(mirror), result_ok);
    EXPECT_THAT(calls_to("bcm_port_class_set"), ElementsAre(Called("bcm_port_class_set", {{"gport", gport}})));
  }
}

class L2PortsOutsideEtm : public OnBothGenerations {
 protected:
  Card card{{.generation = generation()}};
};
ON_BOTH_GENERATIONS(L2PortsOutsideEtm);

// A head-end has no FLP/PMF domain of its own to change.
TEST_P(L2PortsOutsideEtm, AHeadEndKeepsNoDomain) {
  srv_l2port_st head_end = ethernet(0b01);
  head_end.port_type.set(16);
  ASSERT_EQ(card.create(head_end), result_ok);
  srv_l2port_st domain = operation(22);
  domain.kmrt_domain.set(9);
  ASSERT_EQ(card.update(domain), result_ok);
  EXPECT_THAT(hw::port_domain.entries(0), IsEmpty());
}

// A head-end asks for a VLAN domain on each NPU, as a physical port does, and gives each back at its delete.
TEST_P(L2PortsOutsideEtm, AHeadEndGivesBackItsVlanDomains) {
  srv_l2port_st head_end = ethernet(0b11);
  head_end.port_type.set(16);
  ASSERT_EQ(card.create(head_end), result_ok);
  ASSERT_EQ(hw::vlan_domains.in_use(), 1);
  ASSERT_EQ(card.remove(key()), result_ok);
  EXPECT_EQ(hw::vlan_domains.in_use(), 0);
  EXPECT_EQ(hw::vlan_domains.bad_frees(), 0);
}

// A port written again as it joins or leaves its bundle takes the TPIDs of the request only where it is an Ethernet
// port of the second generation; another kind of port there, and any port of the first generation, keeps those it had.
TEST_P(L2PortsOutsideEtm, APortWrittenAgainTakesItsTpidsOnlyAsAnEthernetPortOfTheSecondGeneration) {
  create_bundle(card);
  for (const uint32_t port_type : {1, 6}) {
    SCOPED_TRACE(port_type);
    srv_l2port_st port = ethernet(0b01);
    port.port_type.set(port_type);
    port.tpid_1.set(0x9100);
    ASSERT_EQ(card.create(port), result_ok);
    srv_l2port_st join = operation(11);
    join.bdl_intf.set(bundle_ifh);
    join.tpid_1.set(0x88A8);
    ASSERT_EQ(card.update(join), result_ok);
    srv_l2port_st leave = operation(14);
    leave.tpid_1.set(0x88A8);
    ASSERT_EQ(card.update(leave), result_ok);
    const int64_t tpid = generation() == 2 && port_type == 1 ? 0x88A8 : 0x9100;
    EXPECT_THAT(hw::port_tpids.entries(0), Contains(Has({{"port", 0x1234}, {"tpid_1", tpid}})));
    ASSERT_EQ(card.remove(key()), result_ok);
  }
}

// Only the second generation in ETM mode has recycle entries for a port, and only there does its delete take them back:
// it asks for no removal on the first generation in ETM mode, nor on the second outside it.
std::vector<asic::JournalEntry> recycle_calls_of_a_delete(const Card& card) {
  EXPECT_EQ(card.create(ethernet(0b01)), result_ok);
  calls();
  EXPECT_EQ(card.remove(key()), result_ok);
  return calls_to("dnxsdk_recycle_etm_flp_entry_add_del");
}

TEST_P(L2Ports, OnlyTheSecondGenerationTakesRecycleEntriesBackAtTheDelete) {
  EXPECT_THAT(recycle_calls_of_a_delete(card), SizeIs(generation() == 2 ? 2 : 0));
}

TEST_P(L2PortsOutsideEtm, TheDeleteTakesNoRecycleEntriesBack) {
  EXPECT_THAT(recycle_calls_of_a_delete(card), IsEmpty());
}

// A bundle's own trap request programs the bundle's PP port on the second generation, and its members through the
// SDK on the first.
TEST_P(L2PortsOutsideEtm, ABundlesTrapRequestReachesItsPpPortOrItsMembers) {
  srv_l2port_st bundle_port = key(bundle_ifh);
  bundle_port.port_type.set(2);
  bundle_port.npu_mask.set(0b01);
  bundle_port.bundle_pp_port.set(200);
  bundle_port.vlan_dom_dalloc_not_reqd.set(1);
  bundle_port.port_flags.set(0x2);  // without a default LIF the first generation lists no members
  ASSERT_EQ(card.create(bundle_port), result_ok);
  srv_l2port_st request = operation(19);
  request.intf.set(bundle_ifh);
  request.l2cp_program.set(3);
  request.l2cp_enable.set(1);
  ASSERT_EQ(card.update(request), result_ok);
  if (generation() == 2) {
    EXPECT_THAT(hw::flp_program.entries(0), Contains(Has({{"port", 200}, {"program", 3}})));
    EXPECT_EQ(card.stored(key(bundle_ifh)).l2cp_proto_mask & (1U << 3), 1U << 3);
  } else {
    EXPECT_THAT(hw::bundle_flp_program.entries(0), ElementsAre(Has({{"port", bundle_ifh}, {"program", 3}})));
    EXPECT_EQ(card.stored(key(bundle_ifh)).l2cp_proto_mask & (1U << 3), 0U);
  }
}

// An SDK failure that an update answers reaches the client as its code: 0x4F9C4100 for an internal error, 0x4F9C2200
// for resources that ran out.
enum class Start { port, joining_npu, bundle_member };
struct FailedStep {
  const char* path;
  Start start;
  uint32_t op;
  std::vector<services::Fault> faults;
  tuk_gulvatno code;
  int only_generation = 0;  // 0 for both
};

const FailedStep failed_steps[] = {
    {"PortCreateOnAJoiningNpuOutOfResources",
     Start::joining_npu,
     0,
     {{.function = "dnxsdk_l2_port_create", .npu = 0, .result = BCM_E_RESOURCE}},
     0x4F9C2200},
    {"PortCreateOnAJoiningNpu",
     Start::joining_npu,
     0,
     {{.function = "dnxsdk_l2_port_create", .npu = 0, .result = BCM_E_INTERNAL}},
     0x4F9C4100},
    // Only the second generation keeps an ESEM entry for the port.
    {"EsemRollbackOnAJoiningNpu",
     Start::joining_npu,
     0,
     {{.function = "dnxsdk_l2_port_tpids_update", .npu = 0, .result = BCM_E_INTERNAL},
      {.function = "dnxsdk_esem_add_del_j2", .npu = 0, .result = BCM_E_RESOURCE}},
     0x4F9C2200,
     2},
    {"LifMadeAgainAsL2TransportEnds",
     Start::port,
     3,
     {{.function = "dnxsdk_l2_port_vlan_port_create", .result = BCM_E_RESOURCE}},
     0x4F9C2200},
    {"LifMadeAgainOnTheFirstEnable",
     Start::port,
     5,
     {{.function = "dnxsdk_l2_port_vlan_port_create", .result = BCM_E_INTERNAL}},
     0x4F9C4100},
    {"LifMadeAgainOnTheSecondEnable",
     Start::port,
     7,
     {{.function = "dnxsdk_l2_port_vlan_port_create", .result = BCM_E_RESOURCE}},
     0x4F9C2200},
    // The second generation ends a plain leave before the LIF.
    {"LifMadeAgainOnALeave",
     Start::port,
     13,
     {{.function = "dnxsdk_l2_port_vlan_port_create", .result = BCM_E_RESOURCE}},
     0x4F9C2200,
     1},
    {"LifMadeAgainOnALeaveWithTheLif",
     Start::port,
     14,
     {{.function = "dnxsdk_l2_port_vlan_port_create", .result = BCM_E_INTERNAL}},
     0x4F9C4100},
    // The bundle made here has an egress in-LIF on the second generation only.
    {"BundleTransmitCounterOnAJoin",
     Start::bundle_member,
     11,
     {{.function = "dnxsdk_update_intftx_stats_id_for_etm", .result = BCM_E_RESOURCE}},
     0x4F9C2200,
     2},
    {"PortTransmitCounterOnALeave",
     Start::port,
     14,
     {{.function = "dnxsdk_update_intftx_stats_id_for_etm", .result = BCM_E_RESOURCE}},
     0x4F9C2200},
    {"EtmProfileSwapOnALeave",
     Start::port,
     14,
     {{.function = "dnxsdk_tm_etm_swap_and_clear_llvp_profile", .result = BCM_E_INTERNAL}},
     0x4F9C4100},
};

class L2PortUpdateFailures : public testing::TestWithParam<std::tuple<int, FailedStep>> {};
INSTANTIATE_TEST_SUITE_P(Steps, L2PortUpdateFailures,
                         testing::Combine(testing::Values(1, 2), testing::ValuesIn(failed_steps)),
                         [](const auto& test) {
                           return std::get<1>(test.param).path + std::string("Generation") +
                                  std::to_string(std::get<0>(test.param));
                         });

TEST_P(L2PortUpdateFailures, AreAnsweredAsCodes) {
  const auto& [generation, step] = GetParam();
  if (step.only_generation != 0 && generation != step.only_generation) GTEST_SKIP();
  const Card card{{.generation = generation, .settings = {{"etm_mode", 1}}}};
  srv_l2port_st change = operation(step.op);
  if (step.start == Start::joining_npu) {
    ASSERT_EQ(card.create(ethernet(0b10)), result_ok);
    change = ethernet(0b11);
  } else {
    if (step.start == Start::bundle_member) {
      create_bundle(card);
      change.bdl_intf.set(bundle_ifh);
    }
    ASSERT_EQ(card.create(ethernet(0b01)), result_ok);
  }
  for (const services::Fault& fault : step.faults) inject(fault);
  EXPECT_EQ(card.update(change).code, step.code);
}

TEST(L2PortCreate, TheFirstVlanDomainThatFailsIsReportedAndTheOthersAreGivenBack) {
  const Card card;
  inject({.function = "dnxsdk_vlan_domain_req", .npu = 0});
  EXPECT_EQ(card.create(ethernet(0b11)), injected_failure);
  EXPECT_EQ(hw::vlan_domains.in_use(), 0);
}

// A create that fails answers the code of the SDK's failure, on either generation: a port rolled back on the second
// generation has no LIF there either.
struct FailedCreate {
  const char* path;
  services::Fault fault;
  int only_generation = 0;  // 0 for both
};

const FailedCreate failed_creates[] = {
    {"RequestedLif", {.function = "dnxsdk_l2_lif_req", .result = BCM_E_RESOURCE}},
    {"PortCreate", {.function = "dnxsdk_l2_port_create", .npu = 1, .result = BCM_E_RESOURCE}},
    {"Tpids", {.function = "dnxsdk_l2_port_tpids_update", .npu = 1, .result = BCM_E_RESOURCE}},
    // Only an ETM port of the second generation keeps an egress in-LIF.
    {"EgressInLif", {.function = "dnxsdk_l2_egress_inlif_add", .npu = 1, .result = BCM_E_RESOURCE}},
    {"EtmMirrorPort", {.function = "dnxsdk_l2_update_rcy_mirror_port_for_etm", .result = BCM_E_RESOURCE}, 2},
};

class L2PortCreateFailures : public testing::TestWithParam<std::tuple<int, FailedCreate>> {};
INSTANTIATE_TEST_SUITE_P(Steps, L2PortCreateFailures,
                         testing::Combine(testing::Values(1, 2), testing::ValuesIn(failed_creates)),
                         [](const auto& test) {
                           return std::get<1>(test.param).path + std::string("Generation") +
                                  std::to_string(std::get<0>(test.param));
                         });

TEST_P(L2PortCreateFailures, AreAnsweredAsCodes) {
  const auto& [generation, step] = GetParam();
  if (step.only_generation != 0 && generation != step.only_generation) GTEST_SKIP();
  const Card card{{.generation = generation, .settings = {{"etm_mode", 1}, {"node_role", 1}}}};
  srv_l2port_st port = ethernet(0b11);
  port.is_lif_bit_alloc.set(1);
  inject(step.fault);
  EXPECT_EQ(card.create(port), 0x4F9C2200U);
}

// A port that asks for its LIF where LIFs are handed out gets one, and gives it back when it goes.
TEST(L2PortCreate, ARequestedLifIsGivenBackAtTheDelete) {
  const Card card{{.settings = {{"node_role", 1}}}};
  srv_l2port_st port = ethernet(0b10);
  port.is_lif_bit_alloc.set(1);
  calls();
  ASSERT_EQ(card.create(port), result_ok);
  EXPECT_EQ(hw::requested_port_lif_ids.in_use(), 1);
  // The card's LIF ids are one space; the request and the free name the port's lowest NPU.
  EXPECT_THAT(calls_to("dnxsdk_l2_lif_req"), ElementsAre(Called("dnxsdk_l2_lif_req", {{"npu", 1}})));
  ASSERT_EQ(card.remove(key()), result_ok);
  EXPECT_EQ(hw::requested_port_lif_ids.in_use(), 0);
  EXPECT_EQ(hw::requested_port_lif_ids.bad_frees(), 0);
  EXPECT_THAT(calls_to("dnxsdk_l2_lif_free"), ElementsAre(Called("dnxsdk_l2_lif_free", {{"npu", 1}})));
}

TEST(L2PortTraps, AMemberThatLeavesLowersNoLacpCountBelowZero) {
  const Card card;
  const srv_lagport_st bundle = create_bundle(card);
  ASSERT_EQ(card.create(ethernet(0b01)), result_ok);
  for (const uint32_t op : {11, 12}) {
    srv_l2port_st join = operation(op);
    join.bdl_intf.set(bundle_ifh);
    ASSERT_EQ(card.update(join), result_ok);
  }
  srv_l2port_st lacp = operation(19);
  lacp.l2cp_program.set(7);
  lacp.l2cp_enable.set(1);
  ASSERT_EQ(card.update(lacp), result_ok);
  ASSERT_EQ(card.stored(bundle).l2cp_lacp_refcount, 0) << "it asked only after it had joined";

  for (const uint32_t op : {13, 14}) card.update(operation(op));
  EXPECT_EQ(card.stored(bundle).l2cp_lacp_refcount, 0);
}

// A member that asked for LACP before it joined is counted in the bundle, and no longer once it has left.
TEST(L2PortTraps, AMemberThatAskedForLacpIsCountedUntilItLeaves) {
  const Card card;
  const srv_lagport_st bundle = create_bundle(card);
  ASSERT_EQ(card.create(ethernet(0b01)), result_ok);
  srv_l2port_st lacp = operation(19);
  lacp.l2cp_program.set(7);
  lacp.l2cp_enable.set(1);
  ASSERT_EQ(card.update(lacp), result_ok);
  srv_l2port_st join = operation(11);
  join.bdl_intf.set(bundle_ifh);
  ASSERT_EQ(card.update(join), result_ok);
  EXPECT_EQ(card.stored(bundle).l2cp_lacp_refcount, 1);
  for (const uint32_t op : {12, 13, 14}) ASSERT_EQ(card.update(operation(op)), result_ok);
  EXPECT_EQ(card.stored(bundle).l2cp_lacp_refcount, 0);
}

// A bundle's port programs its VI flag and LACP where it comes, and mirrors there; those writes leave the trap mask's
// flag as it was, while the LACP operation marks it set.
TEST(L2PortTraps, AJoiningNpuOfABundleProgramsItsFlagsAndMirrorsThere) {
  const Card card;
  create_bundle(card);
  srv_l2port_st bundle_port = key(bundle_ifh);
  bundle_port.npu_mask.set(0b11);
  bundle_port.lacp_enable.set(1);
  bundle_port.mirror_direction.set(2);
  bundle_port.plat_span_id_tx.set(5);
  ASSERT_EQ(card.update(bundle_port), result_ok);
  EXPECT_THAT(hw::port_vi.entries(1), ElementsAre(Has({{"port", 200}, {"enable", 1}})));
  EXPECT_THAT(hw::flp_program.entries(1), Contains(Has({{"port", 200}, {"program", 7}})));
  EXPECT_THAT(hw::port_mirror.entries(1), ElementsAre(Has({{"port", 200}})));
  const srv_l2port_st& stored = card.stored(key(bundle_ifh));
  EXPECT_EQ(stored.l2cp_proto_mask, 0x180U);
  EXPECT_FALSE(stored.l2cp_proto_mask.is_set());

  // The LACP event of the bundle asks for the LACP operation.
  srv_l2port_st lacp_off = key(bundle_ifh);
  lacp_off.lacp_enable.set(0);
  ASSERT_EQ(card.update(lacp_off), result_ok);
  ASSERT_EQ(card.raise_event(key(bundle_ifh), 94, 32, framework::Delivery::update), result_ok);
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::flp_program.entries(npu), Not(Contains(Has({{"port", 200}, {"program", 7}})))) << npu;
  }
  EXPECT_EQ(card.stored(key(bundle_ifh)).l2cp_proto_mask, 0x100U);
  EXPECT_TRUE(card.stored(key(bundle_ifh)).l2cp_proto_mask.is_set());
}

// A member of a bundle asks for a trap four times, on, on, off, off: each protocol counts its members by its own rule,
// and the bundle keeps the program while the count is above zero.
struct Counting {
  uint32_t program;
  vog::Field<uint8_t> srv_lagport_st::*members;
  std::array<uint8_t, 4> counts;
};

const Counting countings[] = {
    {1, &srv_lagport_st::l2cp_eoam_refcount, {1, 2, 1, 1}},  // a member that no longer asks lowers nothing
    {4, &srv_lagport_st::l2cp_macsec_refcount, {1, 2, 1, 1}}, {6, &srv_lagport_st::l2cp_ptp_refcount, {1, 2, 1, 1}},
    {12, &srv_lagport_st::l2cp_nufo_refcount, {1, 2, 1, 1}},  {13, &srv_lagport_st::l2cp_synce_refcount, {1, 2, 1, 1}},
    {14, &srv_lagport_st::l2cp_lldp_refcount, {1, 1, 0, 0}},  // a member that asks again counts once
    {15, &srv_lagport_st::l2cp_udld_refcount, {1, 2, 1, 0}},  // any request to stop lowers the count
    {5, &srv_lagport_st::l2cp_stp_refcount, {1, 2, 1, 0}},    {2, &srv_lagport_st::l2cp_pvst_refcount, {1, 2, 1, 0}},
};

class L2PortTrapCounts : public testing::TestWithParam<Counting> {};
INSTANTIATE_TEST_SUITE_P(Programs, L2PortTrapCounts, testing::ValuesIn(countings),
                         [](const auto& test) { return "Program" + std::to_string(test.param.program); });

TEST_P(L2PortTrapCounts, FollowTheProtocolsRule) {
  constexpr uint32_t bundle_gport = 0x0C000003;
  const Counting& counting = GetParam();
  const Card card;
  srv_lagport_st bundle = create_bundle(card);
  bundle.gport.set(bundle_gport);
  ASSERT_EQ(card.update(bundle), result_ok);
  ASSERT_EQ(card.create(ethernet(0b01)), result_ok);
  srv_l2port_st join = operation(11);
  join.bdl_intf.set(bundle_ifh);
  ASSERT_EQ(card.update(join), result_ok);

  srv_l2port_st request = operation(19);
  request.l2cp_program.set(counting.program);
  for (size_t i = 0; i < counting.counts.size(); ++i) {
    request.l2cp_enable.set(i < 2 ? 1 : 0);
    ASSERT_EQ(card.update(request), result_ok);
    const uint8_t count = card.stored(bundle).*counting.members;
    EXPECT_EQ(count, counting.counts[i]) << "request " << i;
    const auto bundle_program = Contains(Has({{"port", bundle_gport}, {"program", counting.program}}));
    if (count != 0) {
      EXPECT_THAT(hw::flp_program.entries(0), bundle_program) << "request " << i;
    } else {
      EXPECT_THAT(hw::flp_program.entries(0), Not(bundle_program)) << "request " << i;
    }
    if (counting.program == 6) {
      EXPECT_THAT(hw::port_ptp_mode.entries(0),
                  ElementsAre(Has({{"pp_port", 0x1234}, {"ptp_mode", count != 0 ? 1 : 0}})));
    }
  }
}

// A port outside a bundle switches its own trap program; a member that joins brings the traps it asked for to the
// bundle, and takes them back when it leaves.
TEST(L2PortTraps, AMemberBringsItsTrapsToTheBundleAndTakesThemBack) {
  constexpr uint32_t bundle_gport = 0x0C000003;
  const Card card;
  srv_lagport_st bundle = create_bundle(card);
  bundle.gport.set(bundle_gport);
  ASSERT_EQ(card.update(bundle), result_ok);
  ASSERT_EQ(card.create(ethernet(0b01)), result_ok);
  for (const uint32_t program : {1, 6}) {
    srv_l2port_st request = operation(19);
    request.l2cp_program.set(program);
    request.l2cp_enable.set(1);
    request.bdl_intf.set(bundle_ifh + 1);  // no such bundle: the port is its own
    ASSERT_EQ(card.update(request), result_ok);
  }
  EXPECT_THAT(hw::flp_program.entries(0), testing::IsSupersetOf({Has({{"port", 0x1234}, {"program", 1}}),
                                                                 Has({{"port", 0x1234}, {"program", 6}})}));
  EXPECT_THAT(hw::port_ptp_mode.entries(0), ElementsAre(Has({{"pp_port", 0x1234}, {"ptp_mode", 1}})));
  EXPECT_EQ(card.stored(key()).l2cp_proto_mask, (1U << 1) | (1U << 6));
  EXPECT_TRUE(card.stored(key()).l2cp_proto_mask.is_set());

  srv_l2port_st join = operation(11);
  join.bdl_intf.set(bundle_ifh);
  ASSERT_EQ(card.update(join), result_ok);
  EXPECT_EQ(card.stored(bundle).l2cp_eoam_refcount, 1);
  EXPECT_EQ(card.stored(bundle).l2cp_ptp_refcount, 1);
  EXPECT_EQ(card.stored(bundle).l2cp_lldp_refcount, 0) << "never asked for";
  EXPECT_THAT(hw::port_ptp_mode.entries(0), ElementsAre(Has({{"pp_port", 0x1234}, {"ptp_mode", 1}})));
  EXPECT_THAT(hw::flp_program.entries(0), testing::IsSupersetOf({Has({{"port", bundle_gport}, {"program", 1}}),
                                                                 Has({{"port", bundle_gport}, {"program", 6}})}));

  for (const uint32_t op : {13, 14}) ASSERT_EQ(card.update(operation(op)), result_ok);
  EXPECT_EQ(card.stored(bundle).l2cp_eoam_refcount, 0);
  EXPECT_EQ(card.stored(bundle).l2cp_ptp_refcount, 0);
  EXPECT_THAT(hw::flp_program.entries(0), Not(Contains(Has({{"port", bundle_gport}, {"program", 1}}))));
  EXPECT_THAT(hw::flp_program.entries(0), Contains(Has({{"port", bundle_gport}, {"program", 6}})))
      << "PTP stays on in the bundle";
  EXPECT_THAT(hw::flp_program.entries(0), testing::IsSupersetOf({Has({{"port", 0x1234}, {"program", 1}}),
                                                                 Has({{"port", 0x1234}, {"program", 6}})}));
}

// The last member with EOAM that leaves keeps the trap on its own port and takes it from the bundle.
TEST(L2PortTraps, AMemberThatLeavesKeepsItsTrapAndTheLastTakesTheBundles) {
  constexpr uint32_t bundle_gport = 0x0C000003;
  const Card card;
  srv_lagport_st bundle = create_bundle(card);
  bundle.gport.set(bundle_gport);
  ASSERT_EQ(card.update(bundle), result_ok);
  ASSERT_EQ(card.create(ethernet(0b01)), result_ok);
  srv_l2port_st join = operation(11);
  join.bdl_intf.set(bundle_ifh);
  ASSERT_EQ(card.update(join), result_ok);
  srv_l2port_st eoam = operation(19);
  eoam.l2cp_program.set(1);
  eoam.l2cp_enable.set(1);
  ASSERT_EQ(card.update(eoam), result_ok);
  ASSERT_EQ(card.stored(bundle).l2cp_eoam_refcount, 1);

  for (const uint32_t op : {13, 14}) ASSERT_EQ(card.update(operation(op)), result_ok);
  EXPECT_EQ(card.stored(bundle).l2cp_eoam_refcount, 0);
  EXPECT_THAT(hw::flp_program.entries(0), Contains(Has({{"port", 0x1234}, {"program", 1}})));
  EXPECT_THAT(hw::flp_program.entries(0), Not(Contains(Has({{"port", bundle_gport}, {"program", 1}}))));
  EXPECT_TRUE(card.stored(key()).l2cp_proto_mask.is_set());
}

// The first generation forces the port to its trap and gives it the reserved default LIF while the program is on.
TEST(L2PortTraps, TheFirstGenerationsPuntAllProgramForcesThePortToItsTrap) {
  const Card card({.generation = 1});
  ASSERT_EQ(card.create(ethernet(0b01)), result_ok);
  srv_l2port_st punt = operation(19);
  punt.l2cp_program.set(10);
  const auto program = Contains(Has({{"port", 0x1234}, {"program", 10}}));
  for (const auto& [enable, forcings] : {std::pair{1, 1}, {1, 0}, {0, 1}}) {
    punt.l2cp_enable.set(enable);
    calls();
    ASSERT_EQ(card.update(punt), result_ok);
    EXPECT_THAT(calls_to("dnxsdk_rx_recycle_force_forward"), SizeIs(forcings)) << "only a change forces the port";
    if (enable != 0) {
      EXPECT_THAT(hw::pmf_program.entries(0), program);
    } else {
      EXPECT_THAT(hw::pmf_program.entries(0), Not(program));
    }
    EXPECT_THAT(hw::force_forward.entries(0), ElementsAre(Has({{"pp_port", 0x1234}, {"enable", enable}})));
    EXPECT_THAT(hw::port_default_lif.entries(0), ElementsAre(Has({{"port", 0x1234}, {"enable", enable == 0 ? 1 : 0}})));
    EXPECT_EQ(card.stored(key()).l2cp_proto_mask & (1U << 10), enable != 0 ? 1U << 10 : 0U);
  }
}

// An NPU on which the bundle lost its last member loses the bundle's port, and the event answers a port that could not
// go with its code.
TEST(L2PortBundle, AnNpuWithoutMembersLosesThePortAndAFailedDeleteIsTheEventsCode) {
  const Card card;
  create_bundle(card);
  srv_l2port_st bundle_port = key(bundle_ifh);
  bundle_port.npu_mask.set(0b11);
  ASSERT_EQ(card.update(bundle_port), result_ok);
  vog_srv_base_to_l2port(framework::find_record(key(bundle_ifh)))->last_mem_rem_npu.set(0b10);
  ASSERT_EQ(card.raise_event(key(bundle_ifh), 94, 16, framework::Delivery::update), result_ok);
  EXPECT_EQ(card.stored(key(bundle_ifh)).npu_mask, 0b01U);

  inject({.function = "dnxsdk_l2_port_delete", .npu = 1, .result = BCM_E_RESOURCE});
  vog_srv_base_to_l2port(framework::find_record(key(bundle_ifh)))->last_mem_rem_npu.set(0b10);
  calls();
  EXPECT_EQ(card.raise_event(key(bundle_ifh), 94, 1), 0x4F9C2200U);
  EXPECT_THAT(calls_to("dnxsdk_l2_port_delete"), ElementsAre(Called("dnxsdk_l2_port_delete", {{"npu", 1}})));
  lift_faults();

  // Another event of its own finds those NPUs still recorded, and leaves them alone.
  EXPECT_EQ(card.raise_event(key(bundle_ifh), 94, 2), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2_port_delete"), IsEmpty());
}

// The delete walks the whole mask, also the NPUs that the card lacks.
TEST(L2PortDelete, ReachesEveryNpuOfTheMask) {
  const Card card;
  ASSERT_EQ(card.create(ethernet(0b101)), result_ok);
  calls();
  EXPECT_EQ(card.remove(key()), result_ok);
  card.remove(srv_extlif_st({.ifhandle = intf, .npu_id = 0}));
  std::vector<int64_t> npus;
  for (const asic::JournalEntry& call : calls_to("dnxsdk_l2_port_delete")) npus.push_back(call.arguments.number("npu"));
  EXPECT_THAT(npus, ElementsAre(0, 2));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A bundle that mirrors what it receives keeps the high bits of a session id of 16 and above in its port class, on each
// NPU that it comes to, and takes mirroring and bits away from an NPU that it leaves.
TEST(L2PortBundle, MirroringComesAndGoesWithAnNpu) {
  const Card card;
  create_bundle(card);
  srv_l2port_st bundle_port = key(bundle_ifh);
  bundle_port.npu_mask.set(0b11);
  bundle_port.mirror_direction.set(1);
  bundle_port.plat_span_id_rx.set(20);
  ASSERT_EQ(card.update(bundle_port), result_ok);
  EXPECT_THAT(hw::port_mirror_msb.entries(1),
              ElementsAre(Has({{"port", 200}, {"direction", 2}, {"msb", 1}, {"enable", 1}})));
  EXPECT_THAT(hw::port_mirror.entries(1), ElementsAre(Has({{"port", 200}})));

  bundle_port.npu_mask.set(0b01);
  ASSERT_EQ(card.update(bundle_port), result_ok);
  EXPECT_THAT(hw::port_mirror.entries(1), IsEmpty());
  EXPECT_THAT(hw::port_mirror_msb.entries(1), ElementsAre(Has({{"port", 200}, {"enable", 0}})));
  EXPECT_THAT(hw::port_domain.entries(1), ElementsAre(Has({{"port", 200}, {"domain", 0}})));
  EXPECT_THAT(messages(), IsEmpty()) << "mirroring that works tells the operator nothing";
}

// A bundle's mirror that cannot start on an NPU that it joins takes the high bits of its receive id off again, and
// the operator is told.
TEST(L2PortBundle, AMirrorThatCannotStartTakesItsHighBitsBack) {
  const Card card;
  create_bundle(card);
  srv_l2port_st bundle_port = key(bundle_ifh);
  bundle_port.npu_mask.set(0b11);
  bundle_port.mirror_direction.set(1);
  bundle_port.plat_span_id_rx.set(20);
  inject({.function = "dnxsdk_enable_mirroring_on_port", .npu = 1});
  card.update(bundle_port);
  EXPECT_THAT(hw::port_mirror.entries(1), IsEmpty());
  EXPECT_THAT(hw::port_mirror_msb.entries(1), ElementsAre(Has({{"port", 200}, {"direction", 2}, {"enable", 0}})));
  EXPECT_THAT(messages(), SizeIs(1));
}

// A bundle port needs its bundle for the VLAN domains it borrows, and on the first generation a member that has no PP
// port gets no domain (a failure that is only traced).
TEST(L2PortBundle, APortWithoutItsBundleOrAMemberWithoutAPortIsNotFound) {
  const Card card({.generation = 1});
  srv_l2port_st orphan = key(bundle_ifh + 1);
  orphan.port_type.set(2);
  orphan.npu_mask.set(0b01);
  orphan.bundle_pp_port.set(201);
  EXPECT_EQ(card.create(orphan), result_object_not_found);

  create_bundle(card);
  srv_l2port_st domain = operation(22);
  domain.intf.set(bundle_ifh);
  domain.kmrt_domain.set(9);
  ASSERT_EQ(card.update(domain), result_ok);
  EXPECT_THAT(hw::port_domain.entries(0), Not(Contains(Has({{"domain", 9}})))) << "the member has no TM port";
}

// A bundle port is its bundle's PP port, whatever an update names.
TEST(L2PortBundle, AnUpdateKeepsTheBundlesPpPort) {
  const Card card;
  create_bundle(card);
  srv_l2port_st renamed = operation(8);
  renamed.intf.set(bundle_ifh);
  renamed.pp_port_id.set(0x999);
  renamed.tpid_1.set(0x9100);
  ASSERT_EQ(card.update(renamed), result_ok);
  EXPECT_EQ(card.stored(renamed).pp_port_id, 200);
  EXPECT_THAT(hw::port_tpids.entries(0), ElementsAre(Has({{"port", 200}, {"tpid_1", 0x9100}})));
}

TEST(L2PortTraps, AProgramBeyondTheMaskHasNoBitThere) {
  const Card card;
  create_bundle(card);
  const srv_l2port_st bundle_port = key(bundle_ifh);
  const uint32_t mask = card.stored(bundle_port).l2cp_proto_mask;
  ASSERT_NE(mask, 0U);

  srv_l2port_st request = operation(19);
  request.intf.set(bundle_ifh);
  request.l2cp_program.set(32 + std::countr_zero(mask));
  request.l2cp_enable.set(0);
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_EQ(card.stored(bundle_port).l2cp_proto_mask, mask);
  request.l2cp_program.set(32);
  for (const uint8_t enable : {1, 0}) {
    request.l2cp_enable.set(enable);
    ASSERT_EQ(card.update(request), result_ok);
    EXPECT_EQ(card.stored(bundle_port).l2cp_proto_mask, mask) << "program 32, enable " << int{enable};
  }
}

// What an NPU holds of a bundle port: the entries, settings too, that name its PP port or its LIF, in which those read
// "PP" and "LIF" so that the ports of two sequences compare.
std::map<std::string, std::multiset<std::string>> bundle_port_on(uint32_t npu, int64_t pp_port, int64_t lif) {
  constexpr int64_t lif_bits = 0xFFFFF;
  const auto names_lif = [&](const asic::Value& value) {
    return value.is_number() && value.number() != 0 && (value.number() & lif_bits) == (lif & lif_bits);
  };
  std::map<std::string, std::multiset<std::string>> held;
  for (const asic::Table* table : asic::Table::all()) {
    for (const Values& entry : table->entries(npu)) {
      bool named = false;
      std::ostringstream text;
      for (const auto& [name, value] : entry) {
        if (name == "inlif" || name == "counter_id") continue;
        text << name << '=';
        if (name == "port" && value == asic::Value(pp_port)) {
          named = true;
          text << "PP ";
        } else if (names_lif(value)) {
          named = true;
          text << "LIF ";
        } else {
          text << value << ' ';
        }
      }
      if (named) held[std::string(table->name())].insert(text.str());
    }
  }
  return held;
}

// A bundle port on the second generation whose join fails, at the port create or at its TPIDs, makes nothing on that
// NPU, neither its bundle programs nor its mirror: they wait for the retry, which makes them all; a later update
// reaches the NPU, and a leave, before a retry or after, and a new join end as in a join that did not fail. Each
// sequence has a PP port of its own, since a leave keeps the PP port's programs as settings.
TEST(L2PortBundle, AFailedJoinOfTheSecondGenerationEndsEachStepAsAJoinThatDidNotFail) {
  Card card({.generation = 2, .settings = {{"etm_mode", 1}}});
  srv_lagport_st bundle = bundle_of_members(card, 1);
  bundle.lagport_npu_mask.set(0b11);
  ASSERT_EQ(card.create(bundle), result_ok);
  uint32_t pp_port = 200;
  const auto port_on = [&](uint64_t npu_mask) {
    srv_l2port_st port = key(bundle_ifh);
    port.port_type.set(2);
    port.npu_mask.set(npu_mask);
    port.bundle_pp_port.set(pp_port);
    port.lacp_enable.set(1);
    port.mirror_direction.set(3);
    port.plat_span_id_rx.set(20);
    port.plat_span_id_tx.set(5);
    return port;
  };
  srv_l2port_st tpids = operation(8);
  tpids.intf.set(bundle_ifh);
  tpids.tpid_1.set(0x9100);
  const auto held = [&] { return bundle_port_on(1, pp_port, card.stored(key(bundle_ifh)).lif); };
  // The PP port's VLAN domain is a setting, written by a port create that succeeds before its TPIDs fail.
  const auto held_but_domain = [&] {
    auto found = held();
    found.erase("port_vlan_domain");
    return found;
  };
  // What the delete leaves beyond what there was before the port's create.
  const auto delete_port = [&] {
    EXPECT_EQ(card.remove(key(bundle_ifh)), result_ok);
    for (const uint32_t npu : {0, 1}) card.remove(srv_extlif_st({.ifhandle = bundle_ifh, .npu_id = npu}));
    std::vector<std::string> items;
    const std::string own_port = "port=" + std::to_string(pp_port) + " ";
    for (const services::Item& item : card.leftovers()) {
      std::string detail = item.detail + " ";
      if (const size_t at = detail.find(own_port); at != std::string::npos)
        detail.replace(at, own_port.size(), "port=PP ");
      items.push_back(item.kind + ": " + detail);
    }
    card.mark_baseline();
    return items;
  };

  // A join that does not fail: what NPU 1 holds after each step, and what the delete leaves.
  card.mark_baseline();
  ASSERT_EQ(card.create(port_on(0b01)), result_ok);
  const auto before = held();
  ASSERT_EQ(card.update(port_on(0b11)), result_ok);
  const auto joined = held();
  ASSERT_THAT(joined.at("lif"), SizeIs(1));
  ASSERT_THAT(joined.at("egress_inlif"), SizeIs(1));
  ASSERT_THAT(joined.at("port_vi"), SizeIs(1));
  ASSERT_THAT(joined.at("flp_program"), SizeIs(1));
  ASSERT_THAT(joined.at("port_mirror"), SizeIs(2));
  ASSERT_EQ(card.update(tpids), result_ok);
  const auto later = held();
  ASSERT_EQ(card.update(port_on(0b01)), result_ok);
  const auto left = held();
  ASSERT_THAT(left.at("port_vi"), SizeIs(1)) << "a setting that stays";
  ASSERT_FALSE(left.contains("lif"));
  ASSERT_EQ(card.update(port_on(0b11)), result_ok);
  const auto joined_again = held();
  ASSERT_NE(joined_again, joined) << "with the later update's TPIDs";
  const std::vector<std::string> remains = delete_port();

  for (const char* function : {"dnxsdk_l2_port_create", "dnxsdk_l2_port_tpids_update"}) {
    SCOPED_TRACE(function);
    const auto join_fails = [&] {
      ++pp_port;
      EXPECT_EQ(card.create(port_on(0b01)), result_ok);
      inject({.function = function, .npu = 1});
      EXPECT_EQ(card.update(port_on(0b11)), injected_failure);
      lift_faults();
      EXPECT_EQ(held_but_domain(), before) << "after the failed join";
    };

    join_fails();
    ASSERT_EQ(card.retry(port_on(0b11)), result_ok);
    EXPECT_EQ(held(), joined) << "after the retry";
    ASSERT_EQ(card.update(tpids), result_ok);
    EXPECT_EQ(held(), later) << "after a later update";
    ASSERT_EQ(card.update(port_on(0b01)), result_ok);
    EXPECT_EQ(held(), left) << "after the leave";
    ASSERT_EQ(card.update(port_on(0b11)), result_ok);
    EXPECT_EQ(held(), joined_again) << "after a new join";
    EXPECT_EQ(delete_port(), remains) << "after the delete";

    join_fails();
    ASSERT_EQ(card.update(port_on(0b01)), result_ok);
    EXPECT_EQ(held_but_domain(), before) << "after a leave before a retry";
    EXPECT_THAT(delete_port(), IsEmpty());

    join_fails();
    EXPECT_THAT(delete_port(), IsEmpty()) << "after a delete before a retry";
  }
}

TEST(L2PortBundle, TheFirstGenerationWritesTheTpidsOfEveryMemberAndReportsTheFirstFailure) {
  const Card card({.generation = 1});
  srv_lagport_st bundle = bundle_of_members(card, 2);
  bundle.lag_id.set(7);
  ASSERT_EQ(card.create(bundle), result_ok);
  srv_l2port_st port = key(bundle_ifh);
  port.port_type.set(2);
  port.npu_mask.set(0b01);
  port.tpid_1.set(0x8100);
  calls();

  inject({.function = "dnxsdk_l2_port_tpids_update"});
  EXPECT_EQ(card.create(port), injected_failure);
  EXPECT_THAT(calls_to("dnxsdk_l2_port_tpids_update"),
              ElementsAre(Called("dnxsdk_l2_port_tpids_update", {{"port", 11}, {"tpid_1", 0x8100}}),
                          Called("dnxsdk_l2_port_tpids_update", {{"port", 12}, {"tpid_1", 0x8100}})));
}

// The first generation joins and leaves a bundle in one step each: the member gives up its LIF for the bundle's domain
// and FLP/PMF domain, and takes its own back when it leaves.
TEST(L2PortBundle, TheFirstGenerationJoinsAndLeavesInOneStep) {
  const Card card({.generation = 1});
  srv_tmport_st tm_port({.key_ifhandle = intf});
  tm_port.pp_port.set(0x1234);
  tm_port.voq_base.set(51);
  ASSERT_EQ(card.create(tm_port), result_ok);
  srv_lagport_st bundle({.intf = bundle_ifh});
  bundle.lagport_npu_mask.set(0b01);
  bundle.is_main.set(1);
  bundle.max_member_count.set(1);
  bundle.mifh.set(0, intf);
  bundle.sys_port.set(0, 40);
  bundle.is_local.set(0, 1);
  bundle.is_active.set(0, 1);
  ASSERT_EQ(card.create(bundle), result_ok);
  srv_l2port_st bundle_port = key(bundle_ifh);
  bundle_port.port_type.set(2);
  bundle_port.npu_mask.set(0b01);
  bundle_port.bundle_pp_port.set(200);
  bundle_port.kmrt_domain.set(4);
  ASSERT_EQ(card.create(bundle_port), result_ok);
  ASSERT_EQ(card.create(ethernet(0b01)), result_ok);
  const uint16_t own_domain = card.stored(key()).port_class_id[0];
  const uint16_t bundle_domain = card.stored(bundle).port_class_id[0];
  ASSERT_NE(own_domain, bundle_domain);
  const auto member_lif = Has({{"intf", intf}});

  srv_l2port_st join = operation(11);
  join.bdl_intf.set(bundle_ifh);
  join.bdl_lif.set(0x800077);
  calls();
  ASSERT_EQ(card.update(join), result_ok);
  // The first generation has no ESEM entry; the port is written again with the bundle's domain.
  const std::vector<asic::JournalEntry> joining = calls();
  EXPECT_THAT(joining, Contains(Called("dnxsdk_l2_port_delete", {{"esem_gport", 0}, {"joins_bundle", 1}})));
  EXPECT_THAT(joining, Contains(Called("dnxsdk_l2_port_create",
                                       {{"vlan_domain", bundle_domain}, {"update", 1}, {"egress", 1}})));
  EXPECT_THAT(hw::lif.entries(0), Not(Contains(member_lif)));
  EXPECT_THAT(hw::port_vi.entries(0), Contains(Has({{"port", 0x1234}, {"enable", 1}})));
  EXPECT_THAT(hw::port_domain.entries(0), Contains(Has({{"port", 0x1234}, {"domain", 4}})));
  EXPECT_THAT(hw::port_vlan_domain.entries(0), Contains(Has({{"port", 0x1234}, {"vlan_domain", bundle_domain}})));
  EXPECT_EQ(card.stored(key()).port_flags & 0x10, 0x10);

  ASSERT_EQ(card.update(operation(13)), result_ok);
  const std::vector<asic::JournalEntry> leaving = calls();
  EXPECT_THAT(leaving, Contains(Called("dnxsdk_l2_port_vlan_port_create", {{"leaves_bundle", 1}})));
  EXPECT_THAT(leaving,
              Contains(Called("dnxsdk_l2_port_create", {{"vlan_domain", own_domain}, {"update", 1}, {"egress", 1}})));
  EXPECT_THAT(hw::lif.entries(0), Contains(member_lif));
  EXPECT_THAT(hw::port_vi.entries(0), Contains(Has({{"port", 0x1234}, {"enable", 0}})));
  EXPECT_THAT(hw::port_domain.entries(0), Contains(Has({{"port", 0x1234}, {"domain", 0}})));
  EXPECT_THAT(hw::port_default_lif.entries(0),
              ElementsAre(Has({{"port", 0x1234}, {"gport", 0x800077}, {"enable", 0}})));
  EXPECT_THAT(hw::port_default_esem.entries(0), ElementsAre(Has({{"port", 0x1234}})));
  EXPECT_THAT(hw::port_vlan_domain.entries(0), Contains(Has({{"port", 0x1234}, {"vlan_domain", own_domain}})));
  const srv_l2port_st& left = card.stored(key());
  EXPECT_EQ(left.port_flags & 0x10, 0);
  EXPECT_FALSE(left.bdl_intf.is_set());
  EXPECT_FALSE(left.bdl_lif.is_set());
  EXPECT_EQ(left.is_ready, 1);
  EXPECT_FALSE(left.esem_gport_id.is_set(0)) << "the LIF made again has no ESEM entry";
}

// The second generation joins in two steps: the bundle's domain first, then the LIF goes; and leaves in two: the port
// bridges again, then takes back its own LIF and programs.
TEST(L2PortBundle, TheSecondGenerationJoinsAndLeavesInTwoSteps) {
  constexpr uint32_t bundle_gport = 0x0C000003;
  const Card card;
  srv_lagport_st bundle = create_bundle(card);
  EXPECT_THAT(hw::port_vi.entries(0), ElementsAre(Has({{"port", 200}, {"enable", 1}}))) << "the bundle's own port";
  bundle.gport.set(bundle_gport);
  ASSERT_EQ(card.update(bundle), result_ok);
  srv_l2port_st bundle_port = key(bundle_ifh);
  bundle_port.kmrt_domain.set(4);
  bundle_port.mirror_direction.set(2);
  bundle_port.plat_span_id_tx.set(9);
  ASSERT_EQ(card.update(bundle_port), result_ok);
  srv_l2port_st member = ethernet(0b01);
  member.kmrt_domain.set(7);
  ASSERT_EQ(card.create(member), result_ok);
  EXPECT_THAT(hw::port_domain.entries(0), Contains(Has({{"port", 0x1234}, {"domain", 7}})));
  const auto member_lif = Has({{"intf", intf}});

  srv_l2port_st join = operation(11);
  join.bdl_intf.set(bundle_ifh);
  ASSERT_EQ(card.update(join), result_ok);
  EXPECT_THAT(hw::lif.entries(0), Contains(member_lif)) << "the first step keeps the LIF";
  EXPECT_THAT(hw::port_domain.entries(0), Contains(Has({{"port", bundle_gport}, {"domain", 4}})));
  calls();
  ASSERT_EQ(card.update(operation(12)), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2_port_delete"),
              ElementsAre(Called("dnxsdk_l2_port_delete", {{"l2_transport", 0}, {"joins_bundle", 1}})));
  EXPECT_THAT(hw::lif.entries(0), Not(Contains(member_lif)));
  EXPECT_THAT(hw::port_vi.entries(0), Contains(Has({{"port", 0x1234}, {"enable", 1}})));
  EXPECT_THAT(hw::port_egress_inlif.entries(0), Contains(Has({{"port", 0x1234}, {"enable", 0}})));
  EXPECT_EQ(card.stored(key()).port_flags & 0x10, 0x10);
  EXPECT_FALSE(card.stored(key()).is_ready.is_set());
  const auto member_mirrors = [](int enable) {
    EXPECT_THAT(hw::port_mirror_msb.entries(0),
                Contains(Has({{"port", 0x1234}, {"direction", 4}, {"msb", 1}, {"enable", enable}})));
    EXPECT_THAT(hw::port_mirror_filter.entries(0),
                Contains(Has({{"port", 0x1234}, {"direction", 4}, {"enable", enable}})));
  };
  member_mirrors(1);

  ASSERT_EQ(card.update(operation(13)), result_ok);
  EXPECT_THAT(hw::port_bridging.entries(0), Contains(Has({{"port", 0x1234}, {"ingress", 1}, {"egress", 1}})));
  EXPECT_THAT(hw::lif.entries(0), Not(Contains(member_lif))) << "the first step keeps the bundle's";
  srv_l2port_st leave = operation(14);
  leave.kmrt_domain.set(8);
  ASSERT_EQ(card.update(leave), result_ok);
  EXPECT_THAT(hw::lif.entries(0), Contains(member_lif));
  EXPECT_THAT(hw::port_vi.entries(0), Contains(Has({{"port", 0x1234}, {"enable", 0}})));
  EXPECT_THAT(hw::port_domain.entries(0), Contains(Has({{"port", 0x1234}, {"domain", 8}})));
  member_mirrors(0);
  EXPECT_THAT(messages(), IsEmpty());
  EXPECT_THAT(hw::port_ifh_class.entries(0), Contains(Has({{"port", 0x1234}, {"class_id", 0x0034}})));
  const srv_l2port_st& left = card.stored(key());
  EXPECT_EQ(left.port_flags & 0x10, 0);
  EXPECT_FALSE(left.bdl_intf.is_set());
  EXPECT_EQ(left.is_ready, 1);
}

// A bundle that starts to mirror what it sends switches each member; when one fails, the members before it are
// switched back, and the update answers the failure.
TEST(L2PortBundle, AMemberThatCannotMirrorTakesTheMembersBeforeItBack) {
  const Card card;
  srv_lagport_st bundle = bundle_of_members(card, 2);
  ASSERT_EQ(card.create(bundle), result_ok);
  srv_l2port_st bundle_port = key(bundle_ifh);
  bundle_port.port_type.set(2);
  bundle_port.npu_mask.set(0b01);
  bundle_port.bundle_pp_port.set(200);
  ASSERT_EQ(card.create(bundle_port), result_ok);

  srv_l2port_st mirror = operation(15);
  mirror.intf.set(bundle_ifh);
  mirror.mirror_direction.set(2);
  mirror.plat_span_id_tx.set(9);
  inject({.function = "dnxsdk_spansession_filter", .npu = 0, .nth = 2, .result = BCM_E_RESOURCE});
  EXPECT_EQ(card.update(mirror), 0x4F9C2200U);
  EXPECT_THAT(hw::port_mirror_filter.entries(0), ElementsAre(Has({{"port", 11}, {"enable", 0}})));
  EXPECT_THAT(hw::port_mirror_msb.entries(0),
              ElementsAre(Has({{"port", 11}, {"enable", 0}}), Has({{"port", 12}, {"msb", 1}, {"enable", 1}})));
}

// In ETM mode a port's create ends at a recycle entry that cannot be written, either of its two, and answers its
// result as the SDK gives it.
TEST(L2PortEtm, ARecycleEntryThatCannotBeWrittenEndsTheCreate) {
  const Card card({.settings = {{"etm_mode", 1}}});
  inject({.function = "dnxsdk_recycle_etm_flp_entry_add_del", .nth = 2, .result = BCM_E_RESOURCE});
  EXPECT_EQ(card.create(ethernet(0b01)), static_cast<tuk_gulvatno>(BCM_E_RESOURCE));
  EXPECT_THAT(hw::port_etm_mirror.entries(0), IsEmpty()) << "the next step is not reached";
}

// In ETM mode a member that leaves its bundle takes its PP port out of the ETM bundle and swaps the profiles that this
// gives back.
TEST(L2PortEtm, AMemberThatLeavesSwapsItsEtmProfiles) {
  const Card card({.settings = {{"etm_mode", 1}}});
  srv_l2port_st port = ethernet(0b01);
  port.etm_lag_port.set(3);
  ASSERT_EQ(card.create(port), result_ok);
  calls();
  ASSERT_EQ(card.update(operation(14)), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_tm_update_pp_port_for_etm_lag_mbr"),
              ElementsAre(Called("dnxsdk_tm_update_pp_port_for_etm_lag_mbr",
                                 {{"core", 3}, {"pp_port", 0x1234}, {"lag_id", 0}, {"add", 0}})));
  EXPECT_THAT(hw::port_etm_swap.entries(0), ElementsAre(Has({{"etm_lag_port", 3}, {"swap_1", 1}, {"swap_2", 2}})));
}

// In ETM mode a bundle port's delete takes back the recycle entry of each member that the bundle holds, with the
// port's LIF.
TEST(L2PortEtm, ABundlePortsDeleteTakesEachMembersRecycleEntryBack) {
  const Card card({.settings = {{"etm_mode", 1}}});
  ASSERT_EQ(card.create(bundle_of_members(card, 2)), result_ok);
  srv_l2port_st bundle_port = key(bundle_ifh);
  bundle_port.port_type.set(2);
  bundle_port.npu_mask.set(0b01);
  bundle_port.bundle_pp_port.set(200);
  ASSERT_EQ(card.create(bundle_port), result_ok);
  const int64_t lif = card.stored(bundle_port).lif;
  for (const uint32_t slot : {0, 1}) {
    const etm_flp_entry_t entry{.pp_port = 11 + slot, .ifhandle = intf + slot, .lif = static_cast<uint32_t>(lif)};
    ASSERT_EQ(dnxsdk_recycle_etm_flp_entry_add_del(/*trans=*/1, /*npu=*/0, /*core=*/0, &entry, /*add=*/true), 0);
  }
  ASSERT_THAT(hw::etm_member_entry.entries(0), SizeIs(2));
  ASSERT_EQ(card.remove(bundle_port), result_ok);
  EXPECT_THAT(hw::etm_member_entry.entries(0), IsEmpty());
}

// A head-end's recycle entry on the port names the LIF of the L2 port or sub-interface that the head-end is; one that
// cannot be found is only traced.
TEST(L2PortHeadEnd, RecycleEntriesFollowTheHeadEndsLif) {
  const Card card;
  srv_tmport_st tm_port({.key_ifhandle = intf});
  tm_port.pp_port.set(0x1234);
  tm_port.voq_base.set(51);
  ASSERT_EQ(card.create(tm_port), result_ok);
  ASSERT_EQ(card.create(ethernet(0b01)), result_ok);
  const uint32_t lif = card.stored(key()).lif;
  ASSERT_NE(lif, 0U);

  srv_l2port_st recycle = operation(29);
  recycle.current_pwhe_intf.set(intf);
  ASSERT_EQ(card.update(recycle), result_ok);
  EXPECT_THAT(hw::etm_member_entry.entries(0),
              ElementsAre(Has({{"pp_port", 0x1234}, {"ifhandle", intf}, {"lif", lif}})));
  recycle.l2_port_update_op.set(30);
  ASSERT_EQ(card.update(recycle), result_ok);
  EXPECT_THAT(hw::etm_member_entry.entries(0), IsEmpty());
  recycle.l2_port_update_op.set(31);
  ASSERT_EQ(card.update(recycle), result_ok) << "no sub-interface of that handle";
  EXPECT_THAT(hw::etm_member_entry.entries(0), IsEmpty());
}

// The first generation gives a bundle's FLP/PMF domain to its local members that have a system port.
TEST(L2PortBundle, TheFirstGenerationGivesTheDomainToTheLocalMembers) {
  const Card card({.generation = 1});
  srv_lagport_st bundle = bundle_of_members(card, 3);
  bundle.sys_port.set(2, 0);
  bundle.is_local.set(1, 0);
  ASSERT_EQ(card.create(bundle), result_ok);
  srv_l2port_st port = key(bundle_ifh);
  port.port_type.set(2);
  port.npu_mask.set(0b01);
  port.bundle_pp_port.set(200);
  ASSERT_EQ(card.create(port), result_ok);
  srv_l2port_st domain = operation(22);
  domain.intf.set(bundle_ifh);
  domain.kmrt_domain.set(6);
  ASSERT_EQ(card.update(domain), result_ok);
  EXPECT_THAT(hw::port_domain.entries(0), ElementsAre(Has({{"port", 11}, {"domain", 6}})));
}

TEST(L2PortUpdate, JoiningNpuReportsABundleWhoseMembersCannotBeListed) {
  const Card card({.generation = 1});
  srv_l2port_st port = ethernet(0b01);
  port.port_type.set(2);
  ASSERT_EQ(card.create(port), result_ok);
  port.npu_mask.set(0b11);
  EXPECT_EQ(card.update(port), result_object_not_found);
}

TEST(L2PortHeadEnd, MissingBundleIsNotHiddenByALaterOne) {
  const Card card({.settings = {{"etm_mode", 1}}});
  ASSERT_EQ(card.create(srv_lagport_st({.intf = 0x201})), result_ok);
  srv_gil_st gil({.gil_intf = 0x500});
  gil.active_member_cnt.set(2);
  for (const uint32_t i : {0, 1}) {
    gil.mifh.set(i, 0x200 + i);
    gil.is_bundle.set(i, true);
  }
  ASSERT_EQ(card.create(gil), result_ok);
  srv_pwhe_st pwhe({.intf = intf});
  pwhe.gil_intf.set(0x500);
  ASSERT_EQ(card.create(pwhe), result_ok);

  srv_l2port_st port = ethernet(0b01);
  port.port_type.set(16);
  EXPECT_EQ(card.create(port), result_object_not_found);
}

TEST(L2PortLeave, PortUnknownToTheSdkIsNotFound) {
  const Card card({.settings = {{"unknown_pp_port", 0x1234}}});
  ASSERT_EQ(card.create(ethernet(0b01)), result_ok);
  EXPECT_EQ(card.update(operation(14)), 0x2F908002U);
}

}  // namespace
