#include "tables/llnh.h"

#include "asic/encap.h"
#include "support/card_test.h"

namespace {

srv_llnh_st neighbour(uint32_t intf) { return srv_llnh_st({.intf = intf, .mac_addr = mac("02:00:00:00:00:01")}); }

class LinkLevelNextHops : public OnBothGenerations {
 protected:
  Card card{{.generation = generation(), .settings = {{"bvi_mode", 2}}}};
};
ON_BOTH_GENERATIONS(LinkLevelNextHops);

TEST_P(LinkLevelNextHops, TakeTheNextIdUnlessTheyBringTheirOwn) {
  srv_llnh_st own = neighbour(2);
  own.obj_flags = vog_flag_own_encap_id;
  own.encap_id.set(0x1234);
  card.create(neighbour(1));
  card.create(own);
  card.remove(neighbour(1));
  card.create(neighbour(3));

  EXPECT_THAT(hw::l3_encap.entries(1),
              ElementsAre(Has({{"encap_id", 0x1234}, {"rif", 2}, {"mac", "02:00:00:00:00:01"}}),
                          Has({{"encap_id", 0x30001}, {"rif", 3}})));
  card.remove(own);
  card.remove(neighbour(3));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(LinkLevelNextHops, AnUpdateCreatesAndCountsTheEntryOnlyWhereTheCreateFailed) {
  inject({.point = "ENCAP_CREATE_LLNH_CREATE", .npu = 1});
  EXPECT_THAT(card.create(neighbour(1)).per_npu(), ElementsAre(result_ok, injected_failure));
  EXPECT_THAT(calls_to("jericho_encap_ARP_resource_stats_update"), SizeIs(generation() == 2 ? 2 : 0));

  inject({.point = "ENCAP_CREATE_LLNH_UPDATE", .npu = 0});
  EXPECT_THAT(card.update(neighbour(1)).per_npu(), ElementsAre(injected_failure, result_ok));
  EXPECT_THAT(hw::l3_encap.entries(1), ElementsAre(Has({{"replace", 0}})));
  EXPECT_THAT(calls_to("jericho_encap_resource_stats_update"),
              ElementsAre(Called("jericho_encap_resource_stats_update", {{"npu", 1}, {"operation", 1}, {"kind", 4}})));
}

TEST_P(LinkLevelNextHops, AnNpuThatLeavesTheMaskDeletesTheEntryAndMakesItAfreshOnItsReturn) {
  srv_llnh_st hop = neighbour(1);
  ASSERT_EQ(card.create(hop), result_ok);
  hop.obj_npu_mask = 0b01;
  ASSERT_EQ(card.update(hop), result_ok);
  EXPECT_THAT(hw::l3_encap.entries(1), IsEmpty());
  EXPECT_THAT(hw::l3_encap.entries(0), SizeIs(1));
  hop.obj_npu_mask = 0b11;
  ASSERT_EQ(card.update(hop), result_ok);
  EXPECT_THAT(hw::l3_encap.entries(1), ElementsAre(Has({{"replace", 0}})));
  ASSERT_EQ(card.remove(hop), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(LinkLevelNextHops, AnNpuWhoseEntryCannotBeDeletedAsItLeavesStaysInTheMaskUntilItIs) {
  srv_llnh_st hop = neighbour(1);
  ASSERT_EQ(card.create(hop), result_ok);
  inject({.function = "dnxsdk_l3_encap_delete", .npu = 1});
  hop.obj_npu_mask = 0b01;
  EXPECT_NE(card.update(hop), result_ok);
  EXPECT_EQ(card.stored(hop).obj_npu_mask, 0b11U);
  EXPECT_THAT(hw::l3_encap.entries(1), SizeIs(1));
  ASSERT_EQ(card.update(hop), result_ok);
  EXPECT_THAT(hw::l3_encap.entries(1), IsEmpty());
  ASSERT_EQ(card.remove(hop), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(LinkLevelNextHops, AreBoundToTheInterfacesMtuProfileWhenItIsNew) {
  srv_llnh_st hop = neighbour(1);
  hop.l3intf_mtu_rdesc.set(3);
  card.create(hop);
  card.update(hop);

  const auto bindings = calls_to("dnxsdk_set_tx_fwd_mtu_j2");
  EXPECT_THAT(bindings, SizeIs(generation() == 2 ? 2 : 0));
  EXPECT_THAT(bindings, testing::Each(Called("dnxsdk_set_tx_fwd_mtu_j2", {{"lif_gport", 0x4C030000}, {"profile", 3}})));
}

TEST(EncapsulationIds, RunOutOnlyWhenAllAreInUseEvenWithoutDescriptors) {
  const Card card({.npus = 1});
  asic::keep_journal(false);
  inject({.function = "vog_rdesc_alloc"});
  for (uint32_t intf = 0; intf < 0x10000; ++intf) ASSERT_EQ(card.create(neighbour(intf)), result_ok);
  // Each stores the zero descriptor id that it got.
  EXPECT_TRUE(card.stored(neighbour(0)).hw_prog_status_rdesc_id.is_set());
  EXPECT_EQ(card.stored(neighbour(0)).hw_prog_status_rdesc_id, 0);

  EXPECT_EQ(card.create(neighbour(0x10000)), result_no_free_id);
  card.remove(neighbour(0));
  EXPECT_EQ(card.retry(neighbour(0x10000)), result_ok);
  EXPECT_EQ(card.stored(neighbour(0x10000)).srv_encap_id, 0x30000);
}

}  // namespace
