#include "tables/mplsrte.h"

#include <cstddef>
#include <cstring>

#include "mpls/mplsrte_server.h"
#include "rdesc/mpls_tun_lif_rdesc.h"
#include "support/card_test.h"
#include "tables/ipvrf.h"

namespace {

srv_mplsrte_st route_to(uint32_t next_type, uint32_t lsp_fec) {
  srv_mplsrte_st route({.in_label = 16001});
  route.next_obj_type.set(next_type);
  route.lspnh_fec_id.set(lsp_fec);
  route.lsp_label_action.set(3);
  return route;
}

TEST(MplsRoutes, NeedAnLspWithAFecOrAVrf) {
  const Card card;
  for (const srv_mplsrte_st& bad : {route_to(1, 0), route_to(3, 77)}) {
    EXPECT_EQ(card.create(bad), 22);
    EXPECT_EQ(card.remove(bad), result_ok);
  }

  EXPECT_EQ(card.create(route_to(2, 77)), result_ok);
  const uint32_t trans = card.stored(route_to(2, 77)).trans_id;
  EXPECT_THAT(traces(), Contains(Traced("VOG_MPLSRTE_EVENT__", {trans, 0, 1, 16001, 0, /*action=*/8, /*fec=*/0})));
}

// A route that can have no descriptor for its tunnel LIFs fails with the service's answer, on create and update.
TEST(MplsRoutes, WithoutADescriptorFailWithTheServicesAnswer) {
  const Card card;
  inject({.function = "vog_rdesc_alloc"});
  EXPECT_EQ(card.create(route_to(1, 77)), result_no_memory);
  lift_faults();
  card.remove(route_to(1, 77));
  ASSERT_EQ(card.create(route_to(1, 77)), result_ok);
  inject({.function = "vog_rdesc_alloc"});
  EXPECT_EQ(card.update(route_to(1, 78)), result_no_memory);
  lift_faults();
  ASSERT_EQ(card.remove(route_to(1, 0)), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(MplsRoutes, EachNpusTunnelLifSurvivesUpdatesEvenOnesThatFail) {
  const Card card;
  const srv_mplsrte_st route = route_to(1, 77);
  ASSERT_EQ(card.create(route), result_ok);
  for (const uint32_t npu : {0, 1})
    rdesc_mpls_tun_lif_rdesc_set_tun_lif(card.stored(route).tun_lif_rdesc_id, npu, 500 + npu);

  EXPECT_EQ(card.update(route_to(1, 0)), 22);
  EXPECT_EQ(card.update(route_to(1, 78)), result_ok);

  for (const uint32_t npu : {0, 1})
    EXPECT_EQ(rdesc_mpls_tun_lif_rdesc_get_tun_lif(card.stored(route).tun_lif_rdesc_id, npu), 500 + npu);
  card.remove(route);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The flat record keeps the layout that other libraries read it by, with the unfilled words zeroed. A VRF as next
// object pops the label into its table whatever the route says, and names the VRF's transaction.
TEST(MplsRoutes, TheFlatRecordKeepsItsLayoutAndAVrfPopsIntoItsTable) {
  EXPECT_EQ(sizeof(mplsrte_parse_rec_t), 112);
  EXPECT_EQ(offsetof(mplsrte_parse_rec_t, label_index), 40);
  EXPECT_EQ(offsetof(mplsrte_parse_rec_t, tun_esi_lif), 52);
  EXPECT_EQ(offsetof(mplsrte_parse_rec_t, is_evpn), 56);
  EXPECT_EQ(offsetof(mplsrte_parse_rec_t, lspnh_fec_id), 60);
  EXPECT_EQ(offsetof(mplsrte_parse_rec_t, next_type), 64);

  const Card card;
  ASSERT_EQ(card.create(srv_ipvrf_st({.vrf = 5})), result_ok);
  srv_mplsrte_st route({.in_label = 16001});
  route.next_obj.set(card.handle(srv_ipvrf_st({.vrf = 5})));
  route.lsp_label_action.set(3);
  route.label_index.set(4);
  route.tun_esi_lif.set(9);
  route.is_iml.set(true);
  ASSERT_EQ(card.create(route), result_ok);

  mplsrte_parse_rec_t record;
  std::memset(&record, 0xFF, sizeof(record));
  ASSERT_EQ(mplsrte_parse(&card.stored(route), &record, MplsRouteParseMode::update), result_ok);
  EXPECT_EQ(record.label_action, 8);
  EXPECT_EQ(record.label_index, 1);
  EXPECT_EQ(record.next_trans_id, card.stored(srv_ipvrf_st({.vrf = 5})).trans_id);
  EXPECT_EQ(record.next_type, MplsRouteNextObject::vrf);
  EXPECT_EQ(record.tun_esi_lif, 9);
  EXPECT_EQ(record.is_iml, 1);
  EXPECT_EQ(record.unfilled[0] | record.unfilled[1] | record.lspnh_fec_id | record.tun_lif, 0);
}

}  // namespace
