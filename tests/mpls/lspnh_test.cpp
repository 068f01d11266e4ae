#include "tables/lspnh.h"

#include "asic/fec.h"
#include "asic/mpls_encap.h"
#include "mpls/lspnh_server.h"
#include "support/card_test.h"
#include "support/punt.h"
#include "tables/ipllnh.h"

namespace {

bool has_fec(uint32_t id) { return hw::fec.find(/*npu=*/0, {id}).has_value(); }

class LspNextHops : public testing::Test {
 protected:
  LspNextHops() { create_punt_reasons(card); }

  // One path with these labels, for routes and incoming labels alike.
  static srv_lspnh_st lsp_over(vog_hdl_t below, const std::vector<uint32_t>& labels) {
    srv_lspnh_st lsp({.lspnh_id = 1});
    lsp.role.set(2);
    lsp.is_used_by_iproute.set(true);
    lsp.is_used_by_mplslabel.set(true);
    lsp.next_obj.set(below);
    lsp.repeat_count.set(1);
    lsp.num_labels.set(0, labels.size());
    for (size_t i = 0; i < labels.size(); ++i) lsp.label_array.set(0, i, labels[i]);
    lsp.encap_id.set(0, uint64_t{0x1000} << 32 | 2);
    return lsp;
  }

  vog_hdl_t adjacency() {
    srv_ipllnh_st hop({.intf = 1});
    hop.complete.set(true);
    hop.system_port_id.set(11);
    hop.ll_encap_id.set(101);
    hop.ll_npu_mask.set(3);
    EXPECT_EQ(card.create(hop), result_ok);
    return card.stored(hop).obj_hdl;
  }

  void TearDown() override {
    if (card.find(srv_lspnh_st({.lspnh_id = 1})) != nullptr) {
      EXPECT_EQ(card.remove(srv_lspnh_st({.lspnh_id = 1})), result_ok);
    }
    EXPECT_EQ(card.remove(srv_ipllnh_st({.intf = 1})), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());
    EXPECT_EQ(hw::fec_ids.bad_frees(), 0);
  }

  Card card;
};

// The framework's events delete a level early: bit 32 the routes' level (a path of one label has no other); the bits
// that the table gives no meaning delete nothing.
TEST_F(LspNextHops, EventsDeleteTheLevelThatTheyName) {
  const vog_hdl_t below = adjacency();
  ASSERT_EQ(card.create(lsp_over(below, {5})), result_ok);
  const srv_lspnh_st& lsp = card.stored(srv_lspnh_st({.lspnh_id = 1}));
  const uint32_t imp = lsp.imp_base_fec_id;
  ASSERT_TRUE(has_fec(imp));
  for (const uint32_t mask : {0x1, 0x10, 0x80}) {
    ASSERT_EQ(card.raise_event(lsp, lsp.table_id, mask), result_ok);
    EXPECT_TRUE(has_fec(imp)) << mask;
  }
  ASSERT_EQ(card.raise_event(lsp, lsp.table_id, 0x20), result_ok);
  EXPECT_FALSE(has_fec(imp));
}

// Other libraries name the level to delete by number: 1 the incoming labels', 2 the routes', 3 both.
TEST_F(LspNextHops, AnotherLibraryDeletesTheLevelOfItsNumber) {
  const vog_hdl_t below = adjacency();
  ASSERT_EQ(card.create(lsp_over(below, {5})), result_ok);
  srv_lspnh_st lsp = card.stored(srv_lspnh_st({.lspnh_id = 1}));
  const uint32_t imp = lsp.imp_base_fec_id;
  EXPECT_EQ(srv_lspnh_delete_internal(/*skip_encaps=*/false, &lsp, static_cast<LspLevels>(1)), result_ok);
  EXPECT_TRUE(has_fec(imp));
  EXPECT_EQ(srv_lspnh_delete_internal(/*skip_encaps=*/false, &lsp, static_cast<LspLevels>(2)), result_ok);
  EXPECT_FALSE(has_fec(imp));
}

// What the compute stores: never a TE head over a TE head, and for the groups above a view of its first path without
// protection or failover.
TEST_F(LspNextHops, ShowTheGroupsAboveTheirFirstPathWithoutProtection) {
  const vog_hdl_t below = adjacency();
  ASSERT_EQ(card.create(lsp_over(below, {5})), result_ok);
  const srv_lspnh_st& lsp = card.stored(srv_lspnh_st({.lspnh_id = 1}));
  EXPECT_FALSE(lsp.tehead_over_tehead);
  EXPECT_FALSE(lsp.transport_prim->is_protected);
  EXPECT_EQ(lsp.transport_prim->failover_rdesc_id, 0);
}

// The label encapsulations propagate the TTL as the next hop says, and carry no parameter of an NPU.
TEST_F(LspNextHops, PushTheirLabelsWithTheTtlModeOfTheNextHop) {
  const vog_hdl_t below = adjacency();
  for (const bool propagate : {false, true}) {
    srv_lspnh_st request = lsp_over(below, {5});
    request.propagate_ttl.set(propagate);
    ASSERT_EQ(card.create(request), result_ok);
    const std::vector<Values> encaps = hw::mpls_encap.entries(0);
    ASSERT_THAT(encaps, Not(IsEmpty()));
    for (const Values& encap : encaps) {
      EXPECT_EQ(encap.number("opt6"), propagate ? 1 : 0) << propagate;
      EXPECT_EQ(encap.number("npu_encap_param"), 0);
    }
    ASSERT_EQ(card.remove(request), result_ok);
  }
}

}  // namespace
