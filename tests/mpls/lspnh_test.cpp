#include "tables/lspnh.h"

#include "asic/fec.h"
#include "asic/mpls_encap.h"
#include "mpls/lspnh_server.h"
#include "support/card_test.h"
#include "support/punt.h"
#include "tables/ipllnh.h"
#include "tables/nhgroup.h"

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

// A TE head over a tunnel shows the groups above its first path as it is, to be collapsed into them with its
// protection, failover and backup; with no routes' FEC of its own, the FEC of that path. The tunnel shows its routes'
// FEC, and neither protection nor failover.
TEST_F(LspNextHops, ShowTheGroupsAboveATeHeadsFirstPathWithItsProtection) {
  constexpr uint32_t failover = 7;
  srv_ipllnh_st backup_hop({.intf = 2});
  backup_hop.complete.set(true);
  backup_hop.system_port_id.set(12);
  backup_hop.ll_encap_id.set(102);
  backup_hop.ll_npu_mask.set(3);
  ASSERT_EQ(card.create(backup_hop), result_ok);
  srv_nhgroup_st group({.group_id = {.id = 1}});
  group.num_primary_paths.set(1);
  group.next_obj.set(0, adjacency());
  group.is_protected.set(0, true);
  group.backup_next_obj.set(0, card.stored(backup_hop).obj_hdl);
  group.protectnh_failover_rdesc_id.set(0, failover);
  ASSERT_EQ(card.create(group), result_ok);

  srv_lspnh_st tunnel_request = lsp_over(card.stored(group).obj_hdl, {5});
  tunnel_request.role.set(1);
  tunnel_request.b_num_labels.set(0, 1);
  tunnel_request.bkup_label_array.set(0, 0, 6);
  tunnel_request.bkup_encap_id.set(0, uint64_t{0x1080} << 32 | 2);
  ASSERT_EQ(card.create(tunnel_request), result_ok);
  const srv_lspnh_st& tunnel = card.stored(tunnel_request);
  srv_lspnh_st head_request({.lspnh_id = 2});
  head_request.role.set(0);
  head_request.next_obj.set(tunnel.obj_hdl);
  head_request.repeat_count.set(1);
  ASSERT_EQ(card.create(head_request), result_ok);
  const srv_lspnh_st& head = card.stored(head_request);

  ASSERT_EQ(head.imp_group_fec_id, 0);
  const fec_path_t& first = tunnel.path[0];
  ASSERT_NE(first.fec_id, 0);
  ASSERT_NE(tunnel.imp_group_fec_id, first.fec_id);
  struct Case {
    const char* name;
    const fec_path_t& view;
    uint32_t fec_id;
    bool shows_protection;
    uint32_t failover_rdesc_id;
    uint32_t collapse_label;
  };
  const Case cases[] = {
      {"tunnel", tunnel.transport_prim.get(), tunnel.imp_group_fec_id, false, 0, no_fec_label},
      {"TE head", head.transport_prim.get(), first.fec_id, true, failover, first.collapse_label},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.view.fec_id, c.fec_id) << c.name;
    EXPECT_EQ(c.view.is_protected != 0, c.shows_protection) << c.name;
    EXPECT_EQ(c.view.collapse_needed != 0, c.shows_protection) << c.name;
    EXPECT_EQ(c.view.failover_rdesc_id, c.failover_rdesc_id) << c.name;
    EXPECT_EQ(c.view.collapse_label, c.collapse_label) << c.name;
  }
  EXPECT_EQ(head.transport_bkup->fec_id, tunnel.bkup_path[0].fec_id);
  EXPECT_EQ(head.transport_bkup->port, tunnel.bkup_path[0].port);

  EXPECT_EQ(card.remove(head_request), result_ok);
  EXPECT_EQ(card.remove(tunnel_request), result_ok);
  EXPECT_EQ(card.remove(group), result_ok);
  EXPECT_EQ(card.remove(backup_hop), result_ok);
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
