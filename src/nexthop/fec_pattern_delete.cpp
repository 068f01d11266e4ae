// The FEC-pattern engine's deletes, on one NPU.

#include <algorithm>

#include "common/npu.h"
#include "common/trace.h"
#include "nexthop/fec_ids.h"
#include "nexthop/fec_pattern.h"
#include "rdesc/mpls_pwe_lif_rdesc.h"
#include "sdk/encap.h"
#include "stats/l3intftxstats.h"
#include "tables/lspnh.h"
#include "tables/nhgroup.h"

namespace {

int delete_slot_fec(const FecSite& site, const FecLevel& level, SlotIndex index) {
  const uint32_t fec_id = level.fec_id(index.path, index.is_backup);
  const int rc =
      dnxsdk_l3_fec_delete(site.trans, site.npu, fec_id, site.replay, /*keep_id=*/true, owner_id(site.owner));
  if (rc < 0) {
    TRACE(VOG_NHGROUP_ERROR__, "FEC not deleted", site.trans, site.npu, index.slot, fec_id, code_of(rc), code_of(rc));
  } else {
    TRACE(VOG_NHGROUP_EVENT__, "FEC deleted", site.trans, site.npu, level.paths, index.slot, fec_id, level.ecmp_id);
  }
  return rc;
}

int delete_label_encap(const FecSite& site, const HeldEncap& encap) {
  if (encap.pwe_lif_descriptor == 0) {
    return dnxsdk_mpls_encap_delete(site.trans, site.npu, encap.id, encap.num_entries, site.replay,
                                    /*npu_encap_rec=*/nullptr);
  }
  const uint32_t lif = rdesc_mpls_pwe_lif_rdesc_get_mpls_pwe_lif(encap.pwe_lif_descriptor, site.npu);
  const int rc = dnxsdk_mpls_pwe_encap_delete(site.npu, lif, site.replay);
  // The LIF has gone with the entry, and may be somebody else's by the time that the path gets another.
  if (rc >= 0) rdesc_mpls_pwe_lif_rdesc_clear_mpls_pwe_lif(encap.pwe_lif_descriptor, site.npu);
  return rc;
}

}  // namespace

int delete_ecmp_groups(const FecSite& site, uint32_t paths, uint32_t first_id, uint32_t count) {
  for (uint32_t id = first_id; id != first_id + count; ++id) {
    const int rc = dnxsdk_l3_ecmp_fec_delete(site.trans, site.npu, id, site.replay, /*keep_id=*/true,
                                             owner_id(site.owner), site.cascaded);
    if (rc >= 0) continue;
    TRACE(VOG_NHGROUP_ERROR__, "ECMP group not deleted", site.trans, site.npu, paths, first_id, code_of(rc),
          code_of(rc));
    return rc;
  }
  return BCM_E_NONE;
}

int srv_fec_delete_hw(const FecSite& site, const FecLevel& level) {
  int rc = BCM_E_NONE;
  for (uint32_t path = 0; path < level.paths; ++path) {
    if (rc = delete_slot_fec(site, level, {path, path, /*is_backup=*/false}); rc < 0) return rc;
    if (!level.paired) continue;
    if (rc = delete_slot_fec(site, level, {path, level.paths + path, /*is_backup=*/true}); rc < 0) return rc;
  }
  if (level.forward_class) return delete_ecmp_groups(site, level.paths, level.ecmp_id, forward_class_ecmp_ids);
  if (level.ecmp_id == 0) return rc;
  return delete_ecmp_groups(site, level.paths, level.ecmp_id, 1);
}

void note_held_encaps(const FecSite& site, const fec_path_t& path, const label_encap_t& imp, const label_encap_t& lsp,
                      uint32_t pwe_lif_descriptor, std::vector<HeldEncap>& held) {
  const bool is_on_npu = has_npu(path.npu_mask, site.npu);
  if (imp.id != 0 && imp.num_entries != 0 && (is_on_npu || !site.cascaded))
    held.push_back({imp.id, imp.num_entries, pwe_lif_descriptor});
  if (lsp.id != 0 && lsp.num_entries != 0 && is_on_npu) held.push_back({lsp.id, lsp.num_entries});
}

namespace {

bool is_among(std::span<const HeldEncap> encaps, const HeldEncap& encap) {
  return std::ranges::any_of(encaps, [&](const HeldEncap& each) { return each.is_same_entry(encap); });
}

}  // namespace

tuk_gulvatno fec_pattern_path_delete(const FecSite& site, std::span<const HeldEncap> encaps,
                                     std::span<const HeldEncap> kept) {
  int rc = BCM_E_NONE;
  for (const HeldEncap& encap : encaps) {
    if (is_among(kept, encap)) continue;
    rc = delete_label_encap(site, encap);
    TRACE(VOG_LSPNH_EVENT__, "label encapsulation deleted", site.trans, site.npu, encap.num_entries, encap.id);
  }
  return rc;
}

EncapSwap fec_pattern_swap_encaps(const FecSite& site, std::span<const HeldEncap> old,
                                  std::span<const HeldEncap> current) {
  EncapSwap swap;
  for (const HeldEncap& encap : old) {
    if (is_among(current, encap)) {
      swap.kept.push_back(encap);
      continue;
    }
    const int rc = fec_pattern_path_delete(site, {&encap, 1});
    if (rc >= 0 || encap.pwe_lif_descriptor == 0) continue;
    // The LIF stays in the descriptor, so that a later delete can still find the entry.
    swap.not_deleted.push_back(encap);
    if (swap.result == result_ok) swap.result = code_of(rc);
  }
  return swap;
}

tuk_gulvatno fec_pattern_delete(const FecSite& site, const FecObject& object) {
  tuk_gulvatno last_result = result_ok;
  for (const FecLevel* level : {&object.group, &object.lsp, &object.imp}) {
    if (level->holds_ids()) last_result = srv_fec_delete_hw(site, *level);
  }
  if (object.encap_id != 0 && has_npu(object.encap_npu_mask, site.npu)) {
    last_result = object.encap_is_tunnel ? code_of(dnxsdk_tunnel_initiator_delete(site.npu, object.encap_id))
                                         : dnxsdk_l3_encap_delete(site.trans, site.npu, object.encap_id);
  }
  const AdjacencyStats& stats = object.stats;
  if (stats.descriptor != 0) vog_dnx_l3intftxstats_id_del(stats.type, site.npu, stats.on_core, stats.descriptor);
  return last_result;
}
