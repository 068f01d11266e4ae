#include "asic/fec.h"
#include "asic/mpls_route.h"
#include "asic/multicast.h"
#include "asic/recycle.h"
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
    EXPECT_THAT(hw::tunnel_rif.entries(npu), ElementsAre(Has({{"rif", 4094}, {"vrf", 5}})));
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
  EXPECT_THAT(hw::tunnel_rif.entries(1), ElementsAre(Has({{"vrf", 6}, {"replace", 1}})));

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

// NPU 0 holds the tree's ingress group id for the card: when it leaves, the others keep the group, and the delete
// still gives the id back.
TEST_P(MdtBudNodeMasks, WhenNpu0LeavesTheOthersKeepTheIngressGroupAndTheDeleteFreesItsId) {
  const Card card({.generation = generation()});
  srv_mplsmdtbud_st node = bud_node(1, 200);
  node.mdt_ifh.set(0x800);
  ASSERT_EQ(card.create(node), result_ok);
  node.obj_npu_mask = 0b10;
  ASSERT_EQ(card.update(node), result_ok);
  EXPECT_THAT(hw::ingress_member.entries(0), IsEmpty());
  EXPECT_THAT(hw::ingress_member.entries(1), SizeIs(1));
  ASSERT_EQ(card.remove(node), result_ok);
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
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::recycle_encap.entries(npu), ElementsAre(Has({{"encap_id", first.encap_id.get()}})));
    EXPECT_THAT(hw::tunnel_rif.entries(npu), IsEmpty());
    EXPECT_THAT(hw::mpls_label.entries(npu), IsEmpty());  // the lookup entry is taken out after each write
  }

  ASSERT_EQ(card.remove(bud_node(1, 0)), result_ok);
  ASSERT_EQ(card.remove(bud_node(2, 0)), result_ok);
  EXPECT_THAT(hw::mpls_label.entries(0), IsEmpty());
  // The shared path stays for the trees to come.
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::recycle_encap.entries(npu), SizeIs(1));
}

TEST(MdtBudNodes, ASharedSetUpThatFailsOnOneNpuHoldsNothingAndIsTriedAgain) {
  const Card card;
  inject({.function = "dnxsdk_recycle_encap_create_j2", .npu = 1, .from_then_on = true});
  EXPECT_NE(card.create(bud_node(1, 300)), result_ok);
  lift_faults();
  EXPECT_THAT(card.leftovers(), IsEmpty());

  ASSERT_EQ(card.create(bud_node(1, 300)), result_ok);
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::recycle_encap.entries(npu), SizeIs(1));
}

}  // namespace
