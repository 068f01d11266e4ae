// MDT bud nodes: on each NPU, the recycle path that lets a multicast LSP packet that ends here be delivered locally
// as well as forwarded. A tree gets a tunnel RIF in its VRF, a recycle decapsulation, a recycle encapsulation and a
// recycle FEC; a tree with an MDT interface also an ingress multicast group. On the second generation, trees without
// an MDT interface share one recycle encapsulation and FEC per NPU, and each adds only a catch-all label entry that
// leads into its in-LIF.

#include "mpls/mplsmdtbud_server.h"

#include <bit>

#include "common/callbacks.h"
#include "common/fault_point.h"
#include "common/fields.h"
#include "common/gport.h"
#include "common/ingress_group.h"
#include "common/npu.h"
#include "common/recycle.h"
#include "common/undo.h"
#include "sdk/lif.h"
#include "sdk/mdt.h"
#include "sdk/mpls_route.h"
#include "sdk/multicast.h"
#include "sdk/resource_stats.h"

namespace {

using BudNode = srv_mplsmdtbud_st;

constexpr uint32_t catch_all_label = 0xFFFFF;
constexpr uint32_t swap_and_push = 2;
constexpr uint8_t label_entry_flags = mpls_route_bottom_of_stack | 0x02;
constexpr uint8_t label_update_flags = label_entry_flags | mpls_route_update;
constexpr uint32_t shared_encap_purpose = 36;
constexpr uint32_t mdt_group_kind = 4;

// What each account counts the bud node's entries as.
constexpr uint32_t rif_kind = 6;
constexpr uint32_t encap_kind = 3;
constexpr uint32_t mdt_in_lif_kind = 4;
constexpr uint32_t in_lif_kind = 0;

struct Mode {
  RecyclePort port;
  uint32_t encap_kind;  // of the recycle encapsulation, which is also its FEC's destination
};
constexpr Mode with_mdt_interface{.port = tunnel_recycle_port, .encap_kind = 48};
// The first generation recycles as a VRF's recycle path does.
constexpr Mode first_generation{.port = vrf_recycle_port, .encap_kind = vrf_recycle_destination};
constexpr Mode shared{.port = {.number = 244, .decap_kind = 2}, .encap_kind = 232};

bool has_mdt_interface(const BudNode& node) { return node.mdt_ifh.is_set(); }
bool is_shared(const BudNode& node, uint32_t npu) { return is_gen2(npu) && !has_mdt_interface(node); }

const Mode& mode_of(const BudNode& node, uint32_t npu) {
  if (has_mdt_interface(node)) return with_mdt_interface;
  return is_gen2(npu) ? shared : first_generation;
}

// Set up by the first shared reserve, and kept for the life of the process.
struct SharedRecycle {
  bool is_set_up = false;
  uint32_t encap_id = 0;
  uint32_t fec_id = 0;
} shared_recycle;

RecycleChain chain_of(const BudNode& node, uint32_t npu, const mac_addr_t& mac) {
  const Mode& mode = mode_of(node, npu);
  const bool accounted = !is_gen2(npu);
  return {.trans = node.trans_id,
          .npu = npu,
          .port = mode.port,
          .vrf = node.vrf,
          .rif = node.tunnel_rif,
          .lif = node.lif_grid,
          .encap_id = node.encap_id,
          .mac = mac,
          .owner = FecOwner::mplsmdtbud,
          .next_kind = recycle_next_is_vrf,
          .fec_destination = mode.encap_kind,
          .account = {.object = accounted ? &node : nullptr, .kind = encap_kind, .key = node.encap_stats_count}};
}

RecycleIngressGroup ingress_group_of(const BudNode& node, uint32_t npu) {
  return {.trans = node.trans_id, .npu = npu, .mcid = node.ingress_mcid, .kind = mdt_group_kind};
}

void account_rif(const BudNode& node, uint32_t npu, uint32_t operation, int rc) {
  jericho_rif_resource_stats_update(npu, operation, rc, &node, rif_kind, /*count=*/1);
}

void account_in_lif(const BudNode& node, uint32_t npu, uint32_t operation, int rc) {
  if (!is_gen2(npu)) {
    jericho_inlif_resource_stats_update(npu, operation, rc, &node, mdt_in_lif_kind, /*count=*/1);
  } else if (has_mdt_interface(node)) {
    jericho_inlif1_resource_stats_update(npu, operation, rc, &node, mdt_in_lif_kind, /*count=*/1);
  } else {
    jericho_inlif2_resource_stats_update(npu, operation, rc, &node, in_lif_kind, /*count=*/1);
  }
}

tuk_gulvatno record_failure(BudNode& node, uint32_t npu, int rc, const char* what) {
  record_npu_state(node, npu, rc);
  return FAILURE(code_of(rc), VOG_MPLSMDTBUD_ERROR__, "bud node not programmed", what, node.trans_id, npu);
}

// The encapsulation that trees without an MDT interface share: it leads into no VRF and no LIF of its own.
RecycleChain shared_chain(const BudNode& node, uint32_t npu, uint32_t encap_id) {
  return {.trans = node.trans_id,
          .npu = npu,
          .port = shared.port,
          .vrf = 0,
          .rif = 0,
          .lif = 0,
          .encap_id = encap_id,
          .mac = plain_recycle_mac(),
          .owner = FecOwner::mplsmdtbud,
          .next_kind = recycle_next_is_vrf,
          .fec_destination = shared.encap_kind};
}

// The shared encapsulation and FEC, on every NPU or on none.
tuk_gulvatno set_up_shared_recycle(const BudNode& node) {
  const uint32_t npus = card_npu_count();
  const uint32_t encap_id = out_lif_encap_id(tuk_glif_rsv_encap(shared_encap_purpose));
  uint32_t fec_id = 0;
  for (uint32_t npu = 0; npu < npus; ++npu) {
    const FecIdRequest request{.npu = npu, .owner = FecOwner::mplsmdtbud};
    if (const int rc = reserve_fec_ids(request, fec_id)) {
      for (uint32_t held = 0; held < npu; ++held) free_fec_ids(held, fec_id, 1, FecOwner::mplsmdtbud);
      return FAILURE(code_of(rc), VOG_MPLSMDTBUD_ERROR__, "no shared recycle FEC id", node.trans_id, npu);
    }
  }
  for (uint32_t npu = 0; npu < npus; ++npu) {
    if (const int rc = shared_chain(node, npu, encap_id).create_encap(&fec_id); rc != 0) {
      for (uint32_t made = 0; made < npu; ++made) shared_chain(node, made, encap_id).delete_encap(fec_id);
      for (uint32_t held = 0; held < npus; ++held) free_fec_ids(held, fec_id, 1, FecOwner::mplsmdtbud);
      return FAILURE(code_of(rc), VOG_MPLSMDTBUD_ERROR__, "shared recycle encapsulation not created", node.trans_id,
                     npu);
    }
  }
  shared_recycle = {.is_set_up = true, .encap_id = encap_id, .fec_id = fec_id};
  return result_ok;
}

dnxsdk_mpls_route_t catch_all_entry(const BudNode& node, uint32_t npu, uint32_t& lif) {
  return {.label = catch_all_label,
          .action = swap_and_push,
          .rif = node.vrf,
          .npu = npu,
          .trans = node.trans_id,
          .tunnel_label = 1,
          .lif_out = &lif,
          .flags = label_entry_flags};
}

// The lookup entry of the catch-all label is the shared one of all trees; each keeps only its in-LIF behind it.
int add_catch_all_entry(BudNode& node, uint32_t npu) {
  uint32_t lif = node.lif_grid;
  dnxsdk_mpls_route_t entry = catch_all_entry(node, npu, lif);
  const int rc = dnxsdk_mpls_route_create(&entry);
  if (rc < 0) return rc;
  node.lif_grid.set(lif);
  const int removed = dnxsdk_j2_mpls_p2mp_tunnel_term_dbal_del(node.trans_id, npu, catch_all_label);
  if (npu == 0) TRACE(VOG_MPLSMDTBUD_EVENT__, "catch-all lookup entry removed", node.trans_id, removed);
  return rc;
}

tuk_gulvatno create_mdt_group(BudNode& node, uint32_t npu) {
  const RecycleIngressGroup group = ingress_group_of(node, npu);
  int rc = dnx_ipmc_ingress_mc_id_create(group.trans, group.npu, group.mcid, group.kind);
  if (rc < 0) return record_failure(node, npu, rc, "ingress group");
  rc = add_recycle_ingress_member(group, node.encap_id);
  if (rc < 0) {
    delete_recycle_ingress_group(group);
    return record_failure(node, npu, rc, "ingress group member");
  }
  if (npu == 0) TRACE(VOG_MPLSMDTBUD_EVENT__, "ingress group created", node.trans_id, node.ingress_mcid);
  return result_ok;
}

// Answers the SDK's result of the last encapsulation step, and leaves nothing of this NPU behind when that fails.
int create_recycle_path(BudNode& node, uint32_t npu, const mac_addr_t& mac) {
  const RecycleChain chain = chain_of(node, npu, mac);
  int rc = guarded(FaultPoint::tunnel_rif_create_mplsmdtbud_create, [&] {
    return dnxsdk_tunnel_rif_create(npu, chain.rif, chain.vrf, /*mtu=*/0, &mac, /*replace=*/false);
  });
  if (rc < 0) return rc;
  auto undo_rif = undo([&] { dnxsdk_tunnel_rif_delete(npu, chain.rif); });

  RecycleBuild build(chain);
  rc = build.decap(FaultPoint::recycle_decap_create_mplsmdtbud_create);
  if (rc < 0) return rc;
  account_rif(node, npu, resource_added, 0);

  uint32_t fec_id = node.rcy_fec_id;
  if (!is_gen2(npu)) {
    rc = build.egress(FaultPoint::recycle_egress_create_mplsmdtbud_create);
    if (rc < 0) return rc;
    rc = build.encap(&fec_id, FaultPoint::recycle_encap_create_mplsmdtbud_create);
  } else {
    rc = build.encap(&fec_id);
  }
  if (rc < 0) return rc;
  build.dismiss();
  undo_rif.dismiss();
  return rc;
}

tuk_gulvatno create_on(BudNode& node, uint32_t npu) {
  const mac_addr_t mac = plain_recycle_mac();
  if (!is_shared(node, npu)) {
    const int exists = guarded(FaultPoint::tunnel_rif_create_mplsmdtbud_create,
                               [&] { return dnxsdk_tunnel_rif_get(npu, node.tunnel_rif); });
    if (exists == 0) {
      return FAILURE(result_still_in_use, VOG_MPLSMDTBUD_ERROR__, "tunnel RIF in use", node.trans_id, npu,
                     node.tunnel_rif);
    }
  }
  if (has_mdt_interface(node)) {
    if (const tuk_gulvatno rc = create_mdt_group(node, npu)) return rc;
  }
  auto undo_group = undo([&] {
    if (node.ingress_mcid.is_set()) delete_recycle_ingress_group(ingress_group_of(node, npu));
  });

  int rc = 0;
  if (is_shared(node, npu)) {
    undo_group.dismiss();
    if (const int entry_rc = add_catch_all_entry(node, npu); entry_rc < 0) {
      return record_failure(node, npu, entry_rc, "catch-all label entry");
    }
  } else {
    rc = create_recycle_path(node, npu, mac);
    if (rc < 0) return record_failure(node, npu, rc, "recycle path");
    undo_group.dismiss();
  }

  account_in_lif(node, npu, resource_added, 0);
  node.port.set(mode_of(node, npu).port.number);
  record_npu_state(node, npu, rc);
  if (node.vrf_unwritten[npu]) forget(node.vrf_unwritten, npu);  // the path is made in the node's VRF
  return result_ok;
}

// Moves the NPU's path into the node's VRF.
tuk_gulvatno move_to_vrf(BudNode& node, const BudNode& old, uint32_t npu, const mac_addr_t& mac) {
  if (is_shared(node, npu)) {
    dnxsdk_j2_mpls_p2mp_tunnel_term_dbal_add(node.trans_id, npu, catch_all_label, node.lif_grid, /*reserved=*/0);
    uint32_t lif = node.lif_grid;
    dnxsdk_mpls_route_t entry = catch_all_entry(node, npu, lif);
    entry.old_action = swap_and_push;
    entry.old_tunnel_lif = old.lif_grid;
    entry.flags |= label_update_flags;
    const int rc = dnxsdk_mpls_route_create(&entry);
    dnxsdk_j2_mpls_p2mp_tunnel_term_dbal_del(node.trans_id, npu, catch_all_label);
    if (npu == 0) TRACE(VOG_MPLSMDTBUD_EVENT__, "catch-all label entry rewritten", node.trans_id, rc);
    return static_cast<tuk_gulvatno>(rc);
  }

  const int rc = guarded(FaultPoint::tunnel_rif_create_mplsmdtbud_create, [&] {
    return dnxsdk_tunnel_rif_create(npu, node.tunnel_rif, node.vrf, /*mtu=*/0, &mac, /*replace=*/true);
  });
  if (rc < 0) return FAILURE(code_of(rc), VOG_MPLSMDTBUD_ERROR__, "tunnel RIF not moved", node.trans_id, npu);
  if (!is_gen2(npu)) return result_ok;

  RecycleChain chain = chain_of(node, npu, mac);
  chain.fec_destination = 0;
  if (const int encap_rc = chain.create_encap(/*fec_id=*/nullptr, /*replace=*/true); encap_rc < 0) {
    return FAILURE(code_of(encap_rc), VOG_MPLSMDTBUD_ERROR__, "recycle encapsulation not moved", node.trans_id, npu);
  }
  return result_ok;
}

// A move that failed is committed with the new VRF, so old and new no longer tell that the NPU's path may still be in
// an earlier one: the NPU keeps that in the node until a move there succeeds, and every later update moves it again.
tuk_gulvatno update_on(BudNode& node, const BudNode& old, uint32_t npu) {
  const mac_addr_t mac = plain_recycle_mac();
  const bool unwritten = node.vrf_unwritten[npu];
  if (node.vrf == old.vrf && !unwritten) return result_ok;
  if (npu == 0) TRACE(VOG_MPLSMDTBUD_ERROR__, "VRF changes", node.trans_id, old.vrf, node.vrf);
  const tuk_gulvatno rc = move_to_vrf(node, old, npu, mac);
  if (rc != result_ok) {
    node.vrf_unwritten.set(npu, true);
  } else if (unwritten) {
    forget(node.vrf_unwritten, npu);
  }
  return rc;
}

// Each failure is traced and the delete goes on: a bud node always goes.
void remove_on(BudNode& node, uint32_t npu) {
  const RecycleChain chain = chain_of(node, npu, plain_recycle_mac());
  int last = 0;
  const auto note = [&](int rc, const char* what) {
    if (rc < 0) {
      TRACE(VOG_MPLSMDTBUD_ERROR__, "bud node not deleted", what, node.trans_id, npu, code_of(rc));
      last = rc;
    }
  };
  if (!is_shared(node, npu)) {
    const int rc = chain.delete_encap(node.rcy_fec_id);
    if (!is_gen2(npu) && is_programmed(node.npu_cfg_state, npu)) chain.account_encap(resource_encap_removed, rc);
    note(rc, "recycle encapsulation");
    if (!is_gen2(npu)) note(chain.delete_egress(), "recycle egress");
    note(chain.delete_decap(), "recycle decapsulation");
    const int rif_rc = dnxsdk_tunnel_rif_delete(npu, chain.rif);
    note(rif_rc, "tunnel RIF");
    if (rif_rc >= 0) account_rif(node, npu, resource_removed, last);
  }
  if (node.ingress_mcid.is_set()) {
    last = delete_recycle_ingress_group(ingress_group_of(node, npu));
    note(last, "ingress group");
  }
  if (is_shared(node, npu)) {
    dnxsdk_j2_mpls_p2mp_tunnel_term_dbal_add(node.trans_id, npu, catch_all_label, node.lif_grid, /*reserved=*/0);
    last = dnxsdk_mpls_route_delete(npu, swap_and_push, catch_all_label, /*rif=*/0, /*qualifier=*/0,
                                    /*bottom_of_stack=*/true, node.lif_grid, /*is_iml_entry=*/false,
                                    /*is_evpn=*/false, /*is_iml=*/false, /*traffic_class=*/0, /*per_class=*/false,
                                    /*iml_attr=*/0, /*tunnel_label=*/true, node.trans_id);
    note(last, "catch-all label entry");
  }
  account_in_lif(node, npu, resource_removed, last);
}

// NPU 0 takes the ingress group id for the whole card. Once it has left the node's mask, its release never comes,
// and the lowest NPU that the node still has gives the id back in its place.
bool gives_back_ingress_mcid(const BudNode& node, uint32_t npu) {
  const uint64_t mask = node.obj_npu_mask;
  return npu == 0 || (!has_npu(mask, 0) && npu == static_cast<uint32_t>(std::countr_zero(mask)));
}

// An NPU that the node's mask no longer holds gives up its recycle path, or its delete would never reach it; its FEC id
// goes in the update's release. One where no create made the path has nothing to give up.
void leave(BudNode& node, BudNode& old, uint32_t npu) {
  if (is_programmed(old.npu_cfg_state, npu)) remove_on(old, npu);
  forget(node.npu_cfg_state, npu);
}

}  // namespace

tuk_gulvatno srv_mplsmdtbud_reserve_id(uint32_t npu, srv_mplsmdtbud_t node) {
  if (!is_shared(*node, npu)) {
    uint32_t fec_id = 0;
    const FecIdRequest request{.npu = npu, .owner = FecOwner::mplsmdtbud};
    if (const int rc = reserve_fec_ids(request, fec_id)) {
      return FAILURE(code_of(rc), VOG_MPLSMDTBUD_ERROR__, "no recycle FEC id", node->trans_id, npu);
    }
    node->rcy_fec_id.set(fec_id);
  } else {
    if (!shared_recycle.is_set_up) {
      if (const tuk_gulvatno rc = set_up_shared_recycle(*node)) return rc;
    }
    node->encap_id.set(shared_recycle.encap_id);
    node->rcy_fec_id.set(shared_recycle.fec_id);
  }
  if (npu == 0 && has_mdt_interface(*node)) {
    if (const int rc = reserve_ingress_mcid(node->trans_id, node->ingress_mcid)) {
      // A failed reserve is not released, so it gives back the FEC id that it has just taken.
      if (!is_shared(*node, npu)) free_fec_ids(npu, node->rcy_fec_id, 1, FecOwner::mplsmdtbud);
      TRACE(VOG_MPLSMDTBUD_ERROR__, "no ingress group", node->trans_id, rc);
      return static_cast<tuk_gulvatno>(rc);
    }
  }
  return result_ok;
}

// An NPU that joins the node takes its recycle FEC id there, with that id: the node has one for the card.
tuk_gulvatno srv_mplsmdtbud_update_reserve_id(uint32_t npu, srv_mplsmdtbud_t node, srv_mplsmdtbud_t old) {
  if (is_shared(*node, npu) && shared_recycle.is_set_up) node->encap_id.set(shared_recycle.encap_id);
  if (!joins_mask(*old, *node) || is_shared(*node, npu) || !node->rcy_fec_id.is_set()) return result_ok;
  if (const int rc = take_fec_ids({.npu = npu, .owner = FecOwner::mplsmdtbud}, node->rcy_fec_id)) {
    return FAILURE(code_of(rc), VOG_MPLSMDTBUD_ERROR__, "no recycle FEC id", node->trans_id, npu);
  }
  return result_ok;
}

// An NPU that leaves gives its recycle FEC id back once its recycle path is gone. So does one whose join was given up
// when another joining NPU could not take the id: the release then sees the state that the update would have made as
// the old one.
tuk_gulvatno srv_mplsmdtbud_update_release_id(uint32_t npu, srv_mplsmdtbud_t node, srv_mplsmdtbud_t old) {
  if (leaves_mask(*old, *node) && !is_shared(*old, npu) && old->rcy_fec_id.is_set()) {
    free_fec_ids(npu, old->rcy_fec_id, 1, FecOwner::mplsmdtbud);
  }
  return result_ok;
}

tuk_gulvatno srv_mplsmdtbud_release_id(uint32_t npu, release_id_ctx_t* ctx) {
  const srv_mplsmdtbud_t node = vog_srv_base_to_mplsmdtbud(ctx->obj);
  if (node->table_op == vog_table_op_update) {
    TRACE(VOG_MPLSMDTBUD_ERROR__, "release during an update", node->trans_id, npu);
    return result_ok;
  }
  if (!is_shared(*node, npu) && node->rcy_fec_id.is_set()) {
    free_fec_ids(npu, node->rcy_fec_id, 1, FecOwner::mplsmdtbud);
  }
  if (gives_back_ingress_mcid(*node, npu)) release_ingress_mcid(node->trans_id, node->ingress_mcid);
  return result_ok;
}

tuk_gulvatno srv_mplsmdtbud_create(srv_mplsmdtbud_t node) { return create_on(*node, tuk_core_get_npu_id(node)); }

tuk_gulvatno srv_mplsmdtbud_update(vog_srv_update_context_t* ctx) {
  const srv_mplsmdtbud_t node = vog_srv_base_to_mplsmdtbud(ctx->new_obj);
  const srv_mplsmdtbud_t old = vog_srv_base_to_mplsmdtbud(ctx->old_obj);
  const uint32_t npu = tuk_core_get_npu_id(node);
  if (leaves_mask(*old, *node)) {
    leave(*node, *old, npu);
    return result_ok;
  }
  // One that joins gets the node as its create makes it; without the FEC id the update was given up before this. So
  // does one whose join or create failed, which a retry or a later update reaches with the mask unchanged: its create
  // took back what it had made there.
  if (joins_mask(*old, *node) || !is_programmed(node->npu_cfg_state, npu)) return create_on(*node, npu);
  return update_on(*node, *old, npu);
}

// An NPU where no create made the node has nothing of it to delete.
tuk_gulvatno srv_mplsmdtbud_delete(srv_mplsmdtbud_t node) {
  const uint32_t npu = tuk_core_get_npu_id(node);
  if (is_programmed(node->npu_cfg_state, npu)) remove_on(*node, npu);
  return result_ok;
}

uint32_t srv_mplsmdtbud_set_encap_id(srv_mplsmdtbud_t node, const uint32_t* value) {
  node->encap_id.set(*value);
  return *value;
}

uint32_t srv_mplsmdtbud_set_lif_grid(srv_mplsmdtbud_t node, const uint32_t* value) {
  node->lif_grid.set(*value);
  return *value;
}

GETS_SUCCEED(mplsmdtbud)
HANDLES_SYNC_ERRORS_BY_DEFAULT(mplsmdtbud)
