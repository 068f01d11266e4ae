#include "tables/mplsrte.h"

#include "rdesc/mpls_tun_lif_rdesc.h"
#include "support/card_test.h"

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

}  // namespace
