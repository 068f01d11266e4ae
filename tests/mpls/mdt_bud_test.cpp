#include <algorithm>
#include <vector>

#include "asic/fec.h"
#include "asic/mpls_route.h"
#include "asic/multicast.h"
#include "asic/recycle.h"
#include "sdk/lif.h"
#include "support/card_test.h"
#include "tables/mplsmdtbud.h"

namespace {

srv_mplsmdtbud_st bud_node(uint32_t id, uint32_t rif, uint32_t vrf = 5) {
  srv_mplsmdtbud_st node({.mdt_id = id});
  node.vrf.set(vrf);
  node.tunnel_rif.set(rif);
  node.lif_grid.set(0x6000 + id);
  node.encap_id.set(0x40003000 + id);
  node.encap_stats_count.set(1);
  return node;
}

TEST(MdtBudNodes, TheFirstGenerationRecyclesThroughPort144IntoTheTreesVrf) {
  const Card card({.generation = 1});
  ASSERT_EQ(card.create(bud_node(1, 4094)), result_ok);
  const srv_mplsmdtbud_st& stored = card.stored(bud_node(1, 0));
  EXPECT_EQ(stored.port, 144);
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::tunnel_rif.entries(npu), ElementsAre(Has({{"rif", 4094}, {"vrf", 5}, {"mtu", 0}, {"replace", 0}})));
    EXPECT_THAT(hw::recycle_decap.entries(npu),
                ElementsAre(Has({{"port", 144}, {"decap_kind", 2}, {"vlan", 1}, {"bank", 1}, {"lif", 0x6001}})));
    EXPECT_THAT(hw::recycle_egress.entries(npu), ElementsAre(Has({{"port", 144}, {"lif", 0x6001}, {"rif", 4094}})));
    EXPECT_THAT(
        hw::fec.entries(npu),
        Contains(
            Has({{"fec_id", stored.rcy_fec_id.get()}, {"destination", 192}, {"encap", 0x40003001}, {"owner", 192}})));
  }

  // Only a change of VRF moves anything.
  calls();
  srv_mplsmdtbud_st other_lif = bud_node(1, 4094);
  other_lif.lif_grid.set(0x6100);
  ASSERT_EQ(card.update(other_lif), result_ok);
  EXPECT_THAT(calls(), IsEmpty());
  ASSERT_EQ(card.update(bud_node(1, 4094, 6)), result_ok);
  EXPECT_THAT(hw::tunnel_rif.entries(1), ElementsAre(Has({{"vrf", 6}, {"mtu", 0}, {"replace", 1}})));

  ASSERT_EQ(card.remove(bud_node(1, 0)), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(MdtBudNodes, ATreeWhoseRifIsTakenFailsAndLeavesTheOtherTreeAlone) {
  const Card card({.generation = 1});
  ASSERT_EQ(card.create(bud_node(1, 100)), result_ok);
  EXPECT_THAT(card.create(bud_node(2, 100)).per_npu(), ElementsAre(0x4F90CC11, 0x4F90CC11));
  EXPECT_THAT(hw::tunnel_rif.entries(0), ElementsAre(Has({{"rif", 100}})));
  EXPECT_THAT(hw::recycle_decap.entries(0), SizeIs(1));
}

TEST(MdtBudNodes, ATreeWithAnMdtInterfaceHasAnIngressGroupOfItsOwn) {
  const Card card;
  srv_mplsmdtbud_st node = bud_node(1, 200);
  node.mdt_ifh.set(0x800);
  ASSERT_EQ(card.create(node), result_ok);
  const srv_mplsmdtbud_st& stored = card.stored(node);
  ASSERT_TRUE(stored.ingress_mcid.is_set());
  EXPECT_EQ(stored.port, 136);
  EXPECT_THAT(hw::ingress_mcid.entries(0), ElementsAre(Has({{"mcid", stored.ingress_mcid.get()}, {"kind", 4}})));
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::ingress_member.entries(npu),
                ElementsAre(Has({{"mcid", stored.ingress_mcid.get()}, {"port", 0x243C0030}, {"encap", 0x3001}})));
    EXPECT_THAT(hw::recycle_decap.entries(npu), ElementsAre(Has({{"port", 136}, {"decap_kind", 1}})));
    EXPECT_THAT(hw::recycle_encap.entries(npu),
                ElementsAre(Has({{"next", 5}, {"next_kind", 1}, {"lif", 0x6001}, {"fec_destination", 48}})));
  }
  ASSERT_EQ(card.remove(node), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The SDK calls among `functions` that the journal holds, as "function operation" for the accounts.
std::vector<std::string> steps(const std::vector<asic::JournalEntry>& made, const std::vector<std::string>& functions) {
  std::vector<std::string> named;
  for (const asic::JournalEntry& call : made) {
    if (std::ranges::find(functions, call.function) == functions.end()) continue;
    const bool accounts = call.function.ends_with("_resource_stats_update");
    named.push_back(std::string(call.function) + (accounts ? " " + std::to_string(call.arguments.number("operation")) +
                                                                 " " + std::to_string(call.arguments.number("kind"))
                                                           : ""));
  }
  return named;
}

// What the first generation counts of a tree, where it makes and deletes it; an encapsulation that its create did not
// make is not counted off, nor a RIF that cannot go.
TEST(MdtBudNodes, TheFirstGenerationCountsTheRifEncapsulationAndInLifOfATree) {
  const Card card({.npus = 1, .generation = 1});
  const std::vector<std::string> accounts{"jericho_rif_resource_stats_update", "jericho_encap_resource_stats_update",
                                          "jericho_inlif_resource_stats_update"};
  calls();
  ASSERT_EQ(card.create(bud_node(1, 300)), result_ok);
  const std::vector<asic::JournalEntry> made = calls();
  EXPECT_THAT(steps(made, accounts),
              ElementsAre("jericho_rif_resource_stats_update 1 6", "jericho_encap_resource_stats_update 1 3",
                          "jericho_inlif_resource_stats_update 1 4"));
  for (const char* account : {"jericho_rif_resource_stats_update", "jericho_inlif_resource_stats_update"}) {
    EXPECT_THAT(made, Contains(Called(account, {{"sdk_result", 0}, {"count", 1}}))) << account;
  }
  ASSERT_EQ(card.remove(bud_node(1, 0)), result_ok);
  EXPECT_THAT(steps(calls(), accounts),
              ElementsAre("jericho_encap_resource_stats_update 0 3", "jericho_rif_resource_stats_update 2 6",
                          "jericho_inlif_resource_stats_update 2 4"));

  // An update that moves the tree's VRF moves its RIF and nothing else.
  ASSERT_EQ(card.create(bud_node(1, 300)), result_ok);
  calls();
  ASSERT_EQ(card.update(bud_node(1, 300, 6)), result_ok);
  EXPECT_THAT(calls(), ElementsAre(Called("dnxsdk_tunnel_rif_create", {{"vrf", 6}, {"replace", 1}})));
  inject({.function = "dnxsdk_tunnel_rif_delete"});
  ASSERT_EQ(card.remove(bud_node(1, 0)), result_ok);
  const std::vector<asic::JournalEntry> removed = calls();
  EXPECT_THAT(steps(removed, accounts),
              ElementsAre("jericho_encap_resource_stats_update 0 3", "jericho_inlif_resource_stats_update 2 4"));
  EXPECT_THAT(removed, Contains(Called("jericho_inlif_resource_stats_update",
                                       {{"operation", 2}, {"sdk_result", BCM_E_INTERNAL}})));
  lift_faults();
  hw::tunnel_rif.erase(/*npu=*/0, {300});

  // A recycle encapsulation that cannot go is the failure that the RIF and in-LIF accounts are given.
  ASSERT_EQ(card.create(bud_node(3, 303)), result_ok);
  const uint32_t fec = card.stored(bud_node(3, 0)).rcy_fec_id;
  calls();
  inject({.function = "dnxsdk_recycle_encap_delete"});
  ASSERT_EQ(card.remove(bud_node(3, 0)), result_ok);
  const std::vector<asic::JournalEntry> removal = calls();
  for (const char* account : {"jericho_rif_resource_stats_update", "jericho_inlif_resource_stats_update"}) {
    EXPECT_THAT(removal, Contains(Called(account, {{"operation", 2}, {"sdk_result", BCM_E_INTERNAL}}))) << account;
  }
  lift_faults();
  hw::recycle_encap.erase(/*npu=*/0, {0x40003003});
  hw::fec.erase(/*npu=*/0, {fec});

  // Out of resources, the tree stays for a retry.
  inject({.function = "dnxsdk_recycle_encap_create", .result = BCM_E_RESOURCE});
  EXPECT_EQ(card.create(bud_node(2, 301)), result_out_of_resource);
  lift_faults();
  const srv_mplsmdtbud_st& failed = card.stored(bud_node(2, 0));
  EXPECT_TRUE(failed.npu_cfg_state.is_set(0));
  EXPECT_EQ(failed.npu_cfg_state[0] & npu_cfg_programmed, 0);
  calls();
  card.remove(bud_node(2, 0));
  EXPECT_THAT(steps(calls(), accounts), Not(Contains("jericho_encap_resource_stats_update 0 3")));
}

// A second-generation tree with an MDT interface counts its in-LIF in the first in-LIF account; a VRF change rewrites
// its recycle encapsulation, leading to no FEC.
TEST(MdtBudNodes, ASecondGenerationTreeWithAnInterfaceCountsItsInLifAndMovesItsEncapsulation) {
  const Card card({.npus = 1});
  srv_mplsmdtbud_st node = bud_node(1, 200);
  node.mdt_ifh.set(0x800);
  calls();
  ASSERT_EQ(card.create(node), result_ok);
  EXPECT_THAT(calls(), Contains(Called("jericho_inlif1_resource_stats_update",
                                       {{"operation", 1}, {"sdk_result", 0}, {"kind", 4}, {"count", 1}})));
  srv_mplsmdtbud_st moved = bud_node(1, 200, 6);
  moved.mdt_ifh.set(0x800);
  ASSERT_EQ(card.update(moved), result_ok);
  EXPECT_THAT(
      calls_to("dnxsdk_recycle_encap_create_j2"),
      ElementsAre(Called("dnxsdk_recycle_encap_create_j2",
                         {{"next", 6}, {"next_kind", 1}, {"lif", 0x6001}, {"fec_destination", 0}, {"replace", 1}})));

  // The ingress group's delete answers for the in-LIF account, whatever came before it.
  inject({.function = "dnxsdk_tunnel_rif_delete"});
  ASSERT_EQ(card.remove(moved), result_ok);
  EXPECT_THAT(calls_to("jericho_inlif1_resource_stats_update"),
              ElementsAre(Called("jericho_inlif1_resource_stats_update", {{"operation", 2}, {"sdk_result", 0}})));
  lift_faults();
  hw::tunnel_rif.erase(/*npu=*/0, {200});
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A tree with an interface whose ingress group cannot be had or filled, or whose recycle path cannot be made, keeps no
// FEC id and no group.
TEST(MdtBudNodes, ATreeWhoseIngressGroupFailsHoldsNothing) {
  const Card card({.npus = 1});
  srv_mplsmdtbud_st node = bud_node(1, 200);
  node.mdt_ifh.set(0x800);
  // The ingress group's reserve answers the SDK's failure as it is, and the later steps their mapped codes.
  const std::vector<std::pair<const char*, tuk_gulvatno>> failures{
      {"dnxsdk_alloc_ingress_mcid", static_cast<tuk_gulvatno>(BCM_E_INTERNAL)},
      {"dnx_ipmc_ingress_mc_id_create", injected_failure},
      {"dnxsdk_l2_multicast_ingress_add", injected_failure},
      {"dnxsdk_recycle_decap_create", injected_failure}};
  for (const auto& [function, answer] : failures) {
    inject({.function = function});
    EXPECT_EQ(card.create(node), answer) << function;
    lift_faults();
    EXPECT_THAT(hw::ingress_mcid.entries(0), IsEmpty()) << function;
    EXPECT_THAT(hw::ingress_member.entries(0), IsEmpty()) << function;
    card.remove(node);
    EXPECT_EQ(hw::fec_ids.bad_frees(), 0) << function;
    EXPECT_THAT(card.leftovers(), IsEmpty()) << function;
  }
}

// Shared-mode trees: the label entry is rewritten for a new VRF between the adds and deletes of the lookup entry, and
// with the old LIF; a failed entry fails the create; the shared FECs stay.
TEST(MdtBudNodes, SharedTreesRewriteTheirLabelEntryAndKeepTheSharedPathToTheEnd) {
  const Card card;
  const std::vector<std::string> entry_calls{"dnxsdk_j2_mpls_p2mp_tunnel_term_dbal_add", "dnxsdk_mpls_route_create",
                                             "dnxsdk_mpls_route_delete", "dnxsdk_j2_mpls_p2mp_tunnel_term_dbal_del"};
  ASSERT_EQ(card.create(bud_node(1, 300)), result_ok);
  const uint32_t shared_fec = card.stored(bud_node(1, 0)).rcy_fec_id;
  calls();
  ASSERT_EQ(card.update(bud_node(1, 300, 6)), result_ok);
  const std::vector<asic::JournalEntry> made = calls();
  EXPECT_THAT(steps(made, entry_calls),
              ElementsAre("dnxsdk_j2_mpls_p2mp_tunnel_term_dbal_add", "dnxsdk_mpls_route_create",
                          "dnxsdk_j2_mpls_p2mp_tunnel_term_dbal_del", "dnxsdk_j2_mpls_p2mp_tunnel_term_dbal_add",
                          "dnxsdk_mpls_route_create", "dnxsdk_j2_mpls_p2mp_tunnel_term_dbal_del"));
  EXPECT_THAT(made, Contains(Called("dnxsdk_mpls_route_create", {{"npu", 0},
                                                                 {"label", 0xFFFFF},
                                                                 {"tunnel_label", 1},
                                                                 {"rif", 6},
                                                                 {"old_action", 2},
                                                                 {"old_tunnel_lif", 0x6001},
                                                                 {"flags", 0x1A}})));
  EXPECT_THAT(made, Contains(Called("dnxsdk_j2_mpls_p2mp_tunnel_term_dbal_del", {{"label", 0xFFFFF}})));
  EXPECT_THAT(made, Contains(Called("dnxsdk_j2_mpls_p2mp_tunnel_term_dbal_add",
                                    {{"label", 0xFFFFF}, {"lif", 0x6001}, {"reserved", 0}})));
  ASSERT_EQ(card.remove(bud_node(1, 0)), result_ok);
  const std::vector<asic::JournalEntry> removed = calls();
  EXPECT_THAT(steps(removed, entry_calls),
              ElementsAre("dnxsdk_j2_mpls_p2mp_tunnel_term_dbal_add", "dnxsdk_mpls_route_delete",
                          "dnxsdk_j2_mpls_p2mp_tunnel_term_dbal_add", "dnxsdk_mpls_route_delete"));
  EXPECT_THAT(removed, Contains(Called("dnxsdk_j2_mpls_p2mp_tunnel_term_dbal_add", {{"reserved", 0}})));
  EXPECT_THAT(removed, Contains(Called("dnxsdk_mpls_route_delete", {{"action", 2},
                                                                    {"label", 0xFFFFF},
                                                                    {"rif", 0},
                                                                    {"qualifier", 0},
                                                                    {"bottom_of_stack", 1},
                                                                    {"lif", 0x6001},
                                                                    {"tunnel_label", 1}})));
  EXPECT_THAT(removed, Contains(Called("jericho_inlif2_resource_stats_update",
                                       {{"operation", 2}, {"sdk_result", 0}, {"kind", 0}, {"count", 1}})));

  inject({.function = "dnxsdk_mpls_route_create", .npu = 1});
  EXPECT_THAT(card.create(bud_node(3, 302)).per_npu(), ElementsAre(result_ok, injected_failure));
  lift_faults();
  card.remove(bud_node(3, 0));

  for (const uint32_t npu : {0, 1}) EXPECT_TRUE(hw::fec_ids.is_held(npu, shared_fec));
}

class MdtBudNodeMasks : public OnBothGenerations {};
ON_BOTH_GENERATIONS(MdtBudNodeMasks);

TEST_P(MdtBudNodeMasks, AnNpuThatLeavesTheMaskGivesUpItsPathGroupAndFecId) {
  const Card card({.generation = generation()});
  srv_mplsmdtbud_st node = bud_node(1, 200);
  node.mdt_ifh.set(0x800);
  ASSERT_EQ(card.create(node), result_ok);
  node.obj_npu_mask = 0b01;
  ASSERT_EQ(card.update(node), result_ok);
  EXPECT_THAT(hw::tunnel_rif.entries(1), IsEmpty());
  EXPECT_THAT(hw::recycle_encap.entries(1), IsEmpty());
  EXPECT_THAT(hw::ingress_member.entries(1), IsEmpty());
  EXPECT_FALSE(hw::fec_ids.is_held(1, card.stored(node).rcy_fec_id));
  EXPECT_THAT(hw::tunnel_rif.entries(0), SizeIs(1));
  ASSERT_EQ(card.remove(node), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// An NPU that joins the mask takes the node's recycle FEC id there and makes its recycle path, as a create does.
TEST_P(MdtBudNodeMasks, AnNpuThatJoinsTheMaskMakesItsPathWithTheNodesFecId) {
  const Card card({.generation = generation()});
  srv_mplsmdtbud_st node = bud_node(1, 200);
  node.mdt_ifh.set(0x800);
  node.obj_npu_mask = 0b01;
  ASSERT_EQ(card.create(node), result_ok);
  EXPECT_THAT(hw::tunnel_rif.entries(1), IsEmpty());
  node.obj_npu_mask = 0b11;
  ASSERT_EQ(card.update(node), result_ok);
  const uint32_t fec = card.stored(node).rcy_fec_id;
  EXPECT_TRUE(hw::fec_ids.is_held(1, fec));
  EXPECT_THAT(hw::tunnel_rif.entries(1), ElementsAre(Has({{"rif", 200}, {"vrf", 5}})));
  EXPECT_THAT(hw::recycle_encap.entries(1), SizeIs(1));
  ASSERT_EQ(card.remove(node), result_ok);
  EXPECT_EQ(hw::fec_ids.bad_frees(), 0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// An NPU whose join fails, at its first step or its last, keeps nothing of the tree there. The retry makes its path
// as a create does, a later update moves it, and it leaves and joins again like any other NPU. One that leaves, or
// whose tree is deleted, before its join was retried has nothing to delete.
TEST_P(MdtBudNodeMasks, AFailedJoinIsFinishedByItsRetry) {
  const Card card({.generation = generation()});
  const std::vector<std::string> failing{"dnx_ipmc_ingress_mc_id_create", generation() == 1
                                                                              ? "dnxsdk_recycle_encap_create"
                                                                              : "dnxsdk_recycle_encap_create_j2"};
  const auto path_on = [](uint32_t npu) {
    return std::vector<size_t>{hw::tunnel_rif.entries(npu).size(), hw::recycle_decap.entries(npu).size(),
                               hw::recycle_encap.entries(npu).size(), hw::ingress_member.entries(npu).size()};
  };
  const std::vector<size_t> whole_path{1, 1, 1, 1};
  const std::vector<size_t> no_path{0, 0, 0, 0};
  srv_mplsmdtbud_st node = bud_node(1, 200);
  node.mdt_ifh.set(0x800);
  const auto fail_join = [&](const std::string& function) {
    node.obj_npu_mask = 0b01;
    node.vrf.set(5);
    ASSERT_EQ(card.create(node), result_ok);
    node.obj_npu_mask = 0b11;
    inject({.function = function, .npu = 1});
    EXPECT_THAT(card.update(node).per_npu(), ElementsAre(result_ok, injected_failure));
    lift_faults();
    EXPECT_EQ(path_on(1), no_path);
  };
  const auto removed_cleanly = [&] {
    calls();
    ASSERT_EQ(card.remove(node), result_ok);
    EXPECT_THAT(calls(), testing::Each(testing::Field(&asic::JournalEntry::result, testing::Ge(0))));
    EXPECT_EQ(hw::fec_ids.bad_frees(), 0);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  };
  for (const std::string& function : failing) {
    SCOPED_TRACE(function);
    fail_join(function);
    EXPECT_EQ(card.retry(node), result_ok);
    EXPECT_EQ(path_on(1), whole_path);
    EXPECT_THAT(hw::tunnel_rif.entries(1), ElementsAre(Has({{"rif", 200}, {"vrf", 5}})));
    node.vrf.set(6);
    EXPECT_EQ(card.update(node), result_ok);
    EXPECT_THAT(hw::tunnel_rif.entries(1), ElementsAre(Has({{"vrf", 6}})));
    node.obj_npu_mask = 0b01;
    ASSERT_EQ(card.update(node), result_ok);
    EXPECT_EQ(path_on(1), no_path);
    node.obj_npu_mask = 0b11;
    ASSERT_EQ(card.update(node), result_ok);
    EXPECT_EQ(path_on(1), whole_path);
    removed_cleanly();

    fail_join(function);
    node.obj_npu_mask = 0b01;
    calls();
    ASSERT_EQ(card.update(node), result_ok);
    EXPECT_THAT(calls(), testing::Each(testing::Field(&asic::JournalEntry::result, testing::Ge(0))));
    removed_cleanly();
    fail_join(function);
    removed_cleanly();
  }
}

// A shared tree's NPU whose label entry could not be added as it joined gets it from the retry, and the delete takes
// it away there; one deleted before the retry has no entry to take away.
TEST(MdtBudNodes, ASharedTreesFailedJoinIsFinishedByItsRetry) {
  const Card card;
  srv_mplsmdtbud_st node = bud_node(1, 300);
  node.obj_npu_mask = 0b01;
  ASSERT_EQ(card.create(node), result_ok);
  node.obj_npu_mask = 0b11;
  inject({.function = "dnxsdk_mpls_route_create", .npu = 1});
  EXPECT_THAT(card.update(node).per_npu(), ElementsAre(result_ok, injected_failure));
  lift_faults();
  calls();
  EXPECT_EQ(card.retry(node), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_mpls_route_create"),
              ElementsAre(Called("dnxsdk_mpls_route_create", {{"npu", 1}, {"label", 0xFFFFF}, {"flags", 0x12}})));
  ASSERT_EQ(card.remove(node), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_mpls_route_delete"), ElementsAre(Called("dnxsdk_mpls_route_delete", {{"npu", 0}}),
                                                                Called("dnxsdk_mpls_route_delete", {{"npu", 1}})));

  node.obj_npu_mask = 0b01;
  ASSERT_EQ(card.create(node), result_ok);
  node.obj_npu_mask = 0b11;
  inject({.function = "dnxsdk_mpls_route_create", .npu = 1});
  EXPECT_THAT(card.update(node).per_npu(), ElementsAre(result_ok, injected_failure));
  lift_faults();
  calls();
  ASSERT_EQ(card.remove(node), result_ok);
  const std::vector<asic::JournalEntry> removal = calls();
  EXPECT_THAT(removal, ElementsAre(Called("dnxsdk_j2_mpls_p2mp_tunnel_term_dbal_add", {{"npu", 0}}),
                                   Called("dnxsdk_mpls_route_delete", {{"npu", 0}}),
                                   Called("jericho_inlif2_resource_stats_update", {{"npu", 0}, {"operation", 2}})));
}

// NPU 0 holds the tree's ingress group id for the card: when it leaves, the others keep the group, and the delete
// still gives the id back, once, from the lowest NPU that the tree still has.
TEST_P(MdtBudNodeMasks, WhenNpu0LeavesTheOthersKeepTheIngressGroupAndTheDeleteFreesItsId) {
  const Card card({.npus = 3, .generation = generation()});
  const std::vector<uint64_t> masks = {0b010, 0b110, 0b100};
  std::vector<srv_mplsmdtbud_st> nodes;
  for (uint32_t i = 0; i < masks.size(); ++i) {
    srv_mplsmdtbud_st node = bud_node(i + 1, 200 + i);
    node.mdt_ifh.set(0x800 + i);
    ASSERT_EQ(card.create(node), result_ok);
    node.obj_npu_mask = masks[i];
    ASSERT_EQ(card.update(node), result_ok);
    nodes.push_back(node);
  }
  EXPECT_THAT(hw::ingress_member.entries(0), IsEmpty());
  EXPECT_THAT(hw::ingress_member.entries(1), SizeIs(2));
  EXPECT_THAT(hw::ingress_member.entries(2), SizeIs(2));
  for (const srv_mplsmdtbud_st& node : nodes) {
    SCOPED_TRACE(node.obj_npu_mask);
    const uint32_t mcid = card.stored(node).ingress_mcid.get();
    calls();
    ASSERT_EQ(card.remove(node), result_ok);
    EXPECT_THAT(calls_to("dnxsdk_free_ingress_mcid"),
                ElementsAre(Called("dnxsdk_free_ingress_mcid", {{"mcid", mcid}})));
  }
  EXPECT_EQ(hw::ingress_mcid_ids.bad_frees(), 0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(MdtBudNodes, SecondGenerationTreesWithoutInterfacesShareTheRecyclePathAndKeepOnlyTheirInLifs) {
  const Card card;
  ASSERT_EQ(card.create(bud_node(1, 300)), result_ok);
  ASSERT_EQ(card.create(bud_node(2, 301)), result_ok);
  const srv_mplsmdtbud_st& first = card.stored(bud_node(1, 0));
  const srv_mplsmdtbud_st& second = card.stored(bud_node(2, 0));
  EXPECT_EQ(first.encap_id, second.encap_id);
  EXPECT_EQ(first.rcy_fec_id, second.rcy_fec_id);
  EXPECT_EQ(first.port, 244);
  EXPECT_EQ(first.encap_id, 0x40000000 + tuk_glif_rsv_encap(36));
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(
        hw::recycle_encap.entries(npu),
        ElementsAre(Has({{"encap_id", first.encap_id.get()}, {"next", 0}, {"lif", 0}, {"fec_destination", 232}})));
    EXPECT_THAT(hw::tunnel_rif.entries(npu), IsEmpty());
    EXPECT_THAT(hw::mpls_label.entries(npu), IsEmpty());  // the lookup entry is taken out after each write
  }

  ASSERT_EQ(card.remove(bud_node(1, 0)), result_ok);
  ASSERT_EQ(card.remove(bud_node(2, 0)), result_ok);
  EXPECT_THAT(hw::mpls_label.entries(0), IsEmpty());
  // The shared path stays for the trees to come.
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::recycle_encap.entries(npu), SizeIs(1));
}

// An update keeps a shared tree on the shared encapsulation whatever the request names, and a tree with an interface
// on its own, also once the shared one is set up.
TEST(MdtBudNodes, AnUpdateKeepsEachTreeOnItsOwnEncapsulation) {
  const Card card({.npus = 1});
  ASSERT_EQ(card.create(bud_node(1, 300)), result_ok);
  const uint32_t shared = card.stored(bud_node(1, 0)).encap_id;
  srv_mplsmdtbud_st with_interface = bud_node(2, 200);
  with_interface.mdt_ifh.set(0x800);
  ASSERT_EQ(card.create(with_interface), result_ok);

  ASSERT_EQ(card.update(bud_node(1, 300, 6)), result_ok);
  EXPECT_EQ(card.stored(bud_node(1, 0)).encap_id, shared);
  with_interface.vrf.set(6);
  ASSERT_EQ(card.update(with_interface), result_ok);
  EXPECT_EQ(card.stored(with_interface).encap_id, 0x40003002);
  EXPECT_THAT(hw::recycle_encap.find(/*npu=*/0, {0x40003002}).value(), Has({{"next", 6}}));
  ASSERT_EQ(card.remove(with_interface), result_ok);
  ASSERT_EQ(card.remove(bud_node(1, 0)), result_ok);
}

TEST(MdtBudNodes, ASharedSetUpThatFailsOnOneNpuHoldsNothingAndIsTriedAgain) {
  const Card card;
  for (const char* function : {"dnxsdk_fec_id_allocate", "dnxsdk_recycle_encap_create_j2"}) {
    inject({.function = function, .npu = 1, .from_then_on = true});
    EXPECT_NE(card.create(bud_node(1, 300)), result_ok) << function;
    lift_faults();
    EXPECT_THAT(card.leftovers(), IsEmpty()) << function;
    EXPECT_EQ(hw::fec_ids.bad_frees(), 0) << function;
  }

  ASSERT_EQ(card.create(bud_node(1, 300)), result_ok);
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::recycle_encap.entries(npu), SizeIs(1));
}

// A VRF move that fails on one NPU is committed with the new VRF. That NPU's path is moved by the retry, or by any
// later update there, into the node's VRF of that time, and once it is moved an update that changes nothing makes no
// call. A shared tree keeps no lasting label entry, so what its move writes is the call's VRF.
struct FailedVrfMove {
  int generation;
  bool mdt_interface;
  const char* failing;
};

class MdtBudNodeVrfMoves : public testing::TestWithParam<FailedVrfMove> {};

// The VRFs that NPU 1's tunnel RIF and, on the second generation, its recycle encapsulation are in.
std::vector<int64_t> vrfs_on_npu_1(const srv_mplsmdtbud_st& node, int generation) {
  std::vector<int64_t> vrfs;
  if (const auto rif = hw::tunnel_rif.find(/*npu=*/1, {node.tunnel_rif.get()})) vrfs.push_back(rif->number("vrf"));
  const auto encap = hw::recycle_encap.find(/*npu=*/1, {node.encap_id.get()});
  if (generation == 2 && node.mdt_ifh.is_set() && encap) vrfs.push_back(encap->number("next"));
  return vrfs;
}

TEST_P(MdtBudNodeVrfMoves, AMoveThatFailedOnAnNpuIsMadeThereByTheNextWrite) {
  const FailedVrfMove& move = GetParam();
  const Card card({.generation = move.generation});
  const bool shared = move.generation == 2 && !move.mdt_interface;
  const size_t held = shared ? 0 : move.generation == 1 ? 1 : 2;
  const auto tree = [&](uint32_t id, uint32_t vrf) {
    srv_mplsmdtbud_st node = bud_node(id, 200 + id, vrf);
    if (move.mdt_interface) node.mdt_ifh.set(0x800 + id);
    return node;
  };
  const auto fail_move = [&](uint32_t id) {
    ASSERT_EQ(card.create(tree(id, 5)), result_ok);
    inject({.function = move.failing, .npu = 1});
    EXPECT_THAT(card.update(tree(id, 6)).per_npu(), ElementsAre(result_ok, testing::Ne(result_ok)));
    lift_faults();
    calls();
  };
  const auto moved_on_npu_1 = [&](uint32_t id, uint32_t vrf) {
    const std::vector<asic::JournalEntry> made = calls();
    if (shared) {
      EXPECT_THAT(made, Contains(Called("dnxsdk_mpls_route_create", {{"npu", 1}, {"rif", vrf}, {"old_action", 2}})));
    }
    EXPECT_THAT(vrfs_on_npu_1(card.stored(tree(id, 0)), move.generation),
                testing::AllOf(SizeIs(held), testing::Each(vrf)));
  };

  fail_move(1);
  EXPECT_EQ(card.retry(tree(1, 6)), result_ok);
  moved_on_npu_1(1, 6);
  EXPECT_EQ(card.update(tree(1, 6)), result_ok);
  EXPECT_THAT(calls(), IsEmpty());

  // An update back to the first VRF moves both NPUs, whatever each was left in.
  fail_move(2);
  EXPECT_EQ(card.update(tree(2, 5)), result_ok);
  moved_on_npu_1(2, 5);
  if (!shared) {
    EXPECT_THAT(hw::tunnel_rif.entries(0), Contains(Has({{"rif", 202}, {"vrf", 5}})));
  }

  // An NPU that leaves and joins again makes its path in the node's VRF, and has none left to move.
  fail_move(3);
  srv_mplsmdtbud_st node = tree(3, 6);
  node.obj_npu_mask = 0b01;
  ASSERT_EQ(card.update(node), result_ok);
  node.obj_npu_mask = 0b11;
  ASSERT_EQ(card.update(node), result_ok);
  calls();
  EXPECT_EQ(card.update(node), result_ok);
  EXPECT_THAT(calls(), IsEmpty());

  for (const uint32_t id : {1, 2, 3}) ASSERT_EQ(card.remove(tree(id, 0)), result_ok);
  if (!shared) {
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(, MdtBudNodeVrfMoves,
                         testing::Values(FailedVrfMove{1, false, "dnxsdk_tunnel_rif_create"},
                                         FailedVrfMove{1, true, "dnxsdk_tunnel_rif_create"},
                                         FailedVrfMove{2, true, "dnxsdk_tunnel_rif_create"},
                                         FailedVrfMove{2, true, "dnxsdk_recycle_encap_create_j2"},
                                         FailedVrfMove{2, false, "dnxsdk_mpls_route_create"}));

}  // namespace
