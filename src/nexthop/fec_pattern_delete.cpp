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

// Takes a next hop's hardware state off one NPU: FECs, ECMP groups, encapsulations and statistics
// ids. An object's delete goes level by level, from its own structures or from plain arguments,
// and both ways end in srv_fec_delete_hw, which deletes a level's FECs before its ECMP groups;
// link encapsulations and statistics follow the levels. Label encapsulations are deleted
// separately, from lists of what the NPU holds, so that an update can spare the entries that its
// new state still uses. Nothing is remembered between calls: ids, masks and descriptors all come
// from the caller.
int delete_label_encap(const FecSite& site, const HeldEncap& encap) {
  // A LIF given in the entry itself wins over the descriptor, which is then neither read nor
  // cleared.
  if (encap.pwe_lif != 0) return dnxsdk_mpls_pwe_encap_delete(site.npu, encap.pwe_lif, site.replay);
  if (encap.pwe_lif_descriptor == 0) {
    return dnxsdk_mpls_encap_delete(site.trans, site.npu, encap.id, encap.num_entries, site.replay,
                                    /*npu_encap_rec=*/nullptr);
  }
  // The descriptor keeps a LIF for each NPU, so the lookup and the later clear must name the same
  // one.
  const uint32_t lif = rdesc_mpls_pwe_lif_rdesc_get_mpls_pwe_lif(encap.pwe_lif_descriptor, site.npu);
  const int rc = dnxsdk_mpls_pwe_encap_delete(site.npu, lif, site.replay);
  // The LIF has gone with the entry, and may be somebody else's by the time that the path gets another.
  if (rc >= 0) rdesc_mpls_pwe_lif_rdesc_clear_mpls_pwe_lif(encap.pwe_lif_descriptor, site.npu);
  return rc;
}

// The FEC id of each slot of a level: primaries first, then their backups.
std::vector<uint32_t> slot_fec_ids(const FecLevel& level) {
  // There is room for backups even when the level is unpaired; those slots then stay 0. With 3
  // paths, primaries take slots 0 to 2 and backups 3 to 5. The size_t factor keeps the doubling
  // from wrapping in 32 bits.
  std::vector<uint32_t> ids(size_t{2} * level.paths);
  for (uint32_t path = 0; path < level.paths; ++path) {
    ids[path] = level.fec_id(path, /*is_backup=*/false);
    if (level.paired) ids[level.paths + path] = level.fec_id(path, /*is_backup=*/true);
  }
  return ids;
}

}  // namespace

// A level is deleted as a whole, also one whose create stopped at a failed FEC: the FECs past the failure and the
// level's ECMP groups were never written on that NPU, and with a protection pair the backup FEC is written before its
// primary and deleted after it. So a FEC or ECMP group that is not there is gone, or a delete that stopped at it would
// leave the rest behind for good.
int delete_ecmp_groups(const FecSite& site, uint32_t paths, uint32_t first_id, uint32_t count) {
  // First id 100 with count 3 deletes 100, 101 and 102; count 0 deletes nothing. Comparing with !=
  // also lets a range that ends at the highest 32-bit id finish, where < would skip it.
  for (uint32_t id = first_id; id != first_id + count; ++id) {
    const int rc = dnxsdk_l3_ecmp_fec_delete(site.trans, site.npu, id, site.replay, /*keep_id=*/true,
                                             owner_id(site.owner), site.cascaded);
    if (rc >= 0 || rc == BCM_E_NOT_FOUND) continue;
    TRACE(VOG_NHGROUP_ERROR__, "ECMP group not deleted", site.trans, site.npu, paths, first_id, code_of(rc),
          code_of(rc));
    return rc;
  }
  return BCM_E_NONE;
}

// The caller's fec_ids must hold `paths` entries, or twice that when pair is set, with the backups
// in the second half. A null array skips the FECs and goes straight to the ECMP groups. A FEC that
// fails to delete ends the call before any group is touched.
int srv_fec_delete_hw(uint32_t trans, uint32_t npu, uint8_t replay, uint8_t pair, uint8_t cascaded, uint32_t paths,
                      uint32_t ecmp_id, uint32_t /*unused*/, const uint32_t* fec_ids, uint32_t ecmp_count,
                      uint8_t forward_class, uint32_t owner) {
  const FecSite site{.trans = trans,
                     .npu = npu,
                     .replay = replay != 0,
                     .cascaded = cascaded != 0,
                     .owner = static_cast<FecOwner>(owner)};
  int rc = BCM_E_NONE;
  for (uint32_t path = 0; fec_ids != nullptr && path < paths; ++path) {
    // Primary first, then its backup: with 4 paths, path 1 visits slots 1 and 5.
    for (const uint32_t slot : {path, paths + path}) {
      // Without pairs the second half is never read, so the array may end after the primaries.
      if (slot != path && pair == 0) break;
      const uint32_t fec_id = fec_ids[slot];
      // Id 0 marks a slot that has no FEC.
      if (fec_id == 0) continue;
      rc = dnxsdk_l3_fec_delete(trans, npu, fec_id, site.replay, /*keep_id=*/true, owner_id(site.owner));
      // Reset to success, since rc is also what a level without an ECMP group returns below.
      if (rc == BCM_E_NOT_FOUND) rc = BCM_E_NONE;
      if (rc < 0) {
        TRACE(VOG_NHGROUP_ERROR__, "FEC not deleted", trans, npu, slot, fec_id, code_of(rc), code_of(rc));
        return rc;
      }
      TRACE(VOG_NHGROUP_EVENT__, "FEC deleted", trans, npu, paths, slot, fec_id, ecmp_id);
    }
  }
  // A forward-class level has one group for each class, at consecutive ids from ecmp_id, the way
  // write_class_ecmps numbers them.
  if (forward_class != 0) return delete_ecmp_groups(site, paths, ecmp_id, ecmp_count);
  if (ecmp_id == 0) return rc;
  return delete_ecmp_groups(site, paths, ecmp_id, 1);
}

int delete_fec_level(const FecSite& site, const FecLevel& level) {
  const std::vector<uint32_t> fec_ids = slot_fec_ids(level);
  return srv_fec_delete_hw(site.trans, site.npu, site.replay, level.paired, site.cascaded, level.paths, level.ecmp_id,
                           0, fec_ids.data(), forward_class_ecmp_ids, level.forward_class, owner_id(site.owner));
}

// Appends what one slot holds on this NPU, under the same mask rule that the writes follow. For a
// path whose mask lacks the NPU, the IMP entry is still noted when the site is not cascaded, but
// the LSP entry is not. Only the IMP entry carries the pseudowire descriptor. An entry with id 0
// or no entries is left out.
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

// Goes on past a failure, so that one bad entry does not keep the others in place, and returns the
// last failure seen. Entries also found in `kept` are passed over.
int delete_label_encaps(const FecSite& site, std::span<const HeldEncap> encaps, std::span<const HeldEncap> kept) {
  int rc = BCM_E_NONE;
  for (const HeldEncap& encap : encaps) {
    if (is_among(kept, encap)) continue;
    if (const int each = delete_label_encap(site, encap); each < 0) rc = each;
    TRACE(VOG_LSPNH_EVENT__, "label encapsulation deleted", site.trans, site.npu, encap.num_entries, encap.id);
  }
  return rc;
}

// The copies are taken from `old`, in its order, so they carry the old state's fields and not
// those of the matching new entry.
std::vector<HeldEncap> kept_encaps(std::span<const HeldEncap> old, std::span<const HeldEncap> current) {
  std::vector<HeldEncap> kept;
  std::ranges::copy_if(old, std::back_inserter(kept), [&](const HeldEncap& encap) { return is_among(current, encap); });
  return kept;
}

EncapSwap fec_pattern_swap_encaps(const FecSite& site, std::span<const HeldEncap> old,
                                  std::span<const HeldEncap> current) {
  EncapSwap swap{.kept = kept_encaps(old, current)};
  for (const HeldEncap& encap : old) {
    if (is_among(current, encap)) continue;
    // One entry at a time, so that a failure can be tied to its entry.
    const int rc = delete_label_encaps(site, {&encap, 1});
    if (rc >= 0 || encap.pwe_lif_descriptor == 0) continue;
    // The LIF stays in the descriptor, so that a later delete can still find the entry.
    swap.not_deleted.push_back(encap);
    // The first failure is the one reported, while not_deleted collects every such entry.
    if (swap.result == result_ok) swap.result = code_of(rc);
  }
  return swap;
}

int fec_pattern_path_delete(uint32_t trans, uint8_t skip_encaps, uint8_t check_mask, uint8_t pair, uint32_t path,
                            uint32_t slot, uint8_t is_backup, uint8_t replay, uint32_t npu, uint64_t npu_mask,
                            uint8_t skip_first_encap, uint32_t group_base, uint32_t* group_fec_ids,
                            uint32_t imp_encap_id, uint32_t imp_encap_count, uint32_t imp_base, uint32_t* imp_fec_ids,
                            uint32_t lsp_encap_id, uint32_t lsp_encap_count, uint32_t lsp_base, uint32_t* lsp_fec_ids,
                            uint8_t pwe, uint32_t pwe_lif) {
  int rc = BCM_E_NONE;
  const bool is_on_npu = has_npu(npu_mask, npu);
  // With check_mask 0 the first encapsulation is deleted whether or not the mask has this NPU; the
  // LSP one below always needs the mask.
  if (skip_encaps == 0 && skip_first_encap == 0 && imp_encap_id != 0 && imp_encap_count != 0 &&
      (check_mask == 0 || is_on_npu)) {
    rc = pwe != 0 ? dnxsdk_mpls_pwe_encap_delete(npu, pwe_lif, replay != 0)
                  : dnxsdk_mpls_encap_delete(trans, npu, imp_encap_id, imp_encap_count, replay != 0,
                                             /*npu_encap_rec=*/nullptr);
    TRACE(VOG_LSPNH_EVENT__, "label encapsulation deleted", trans, npu, imp_encap_count, imp_encap_id);
  }
  if (skip_encaps == 0 && lsp_encap_id != 0 && lsp_encap_count != 0 && is_on_npu) {
    rc = dnxsdk_mpls_encap_delete(trans, npu, lsp_encap_id, lsp_encap_count, replay != 0, /*npu_encap_rec=*/nullptr);
    TRACE(VOG_LSPNH_EVENT__, "label encapsulation deleted", trans, npu, lsp_encap_count, lsp_encap_id);
  }
  // Paired levels interleave their ids: path 3 gives 6 for the primary and 7 for the backup, so
  // base 1000 yields 1006 and 1007. Unpaired, path 3 is simply 3. The slot index follows the other
  // layout, with all primaries first.
  const uint32_t id = (path << (pair != 0 ? 1 : 0)) + is_backup;
  // A base of 0 means that the level has no ids; its array is then not touched and may be null.
  if (group_base != 0) group_fec_ids[slot] = group_base + id;
  if (lsp_base != 0) lsp_fec_ids[slot] = lsp_base + id;
  if (imp_base != 0) imp_fec_ids[slot] = imp_base + id;
  return rc;
}

int fec_pattern_delete(uint32_t trans, vog_base_t /*object*/, uint32_t paths, uint8_t cascaded, uint8_t pair,
                       uint8_t replay, uint32_t npu, uint64_t encap_npu_mask, uint8_t group_action, uint32_t group_base,
                       const uint32_t* group_fec_ids, uint32_t group_ecmp, uint32_t /*unused*/, uint32_t /*unused*/,
                       uint32_t /*unused*/, uint32_t encap_id, uint32_t /*unused*/, uint8_t lsp_action,
                       uint32_t lsp_ecmp, uint32_t lsp_base, const uint32_t* lsp_fec_ids, uint8_t imp_action,
                       uint32_t imp_ecmp, uint32_t imp_base, const uint32_t* imp_fec_ids, uint8_t forward_class,
                       uint32_t owner, uint32_t stats_type, uint8_t stats_on_core, uint32_t stats_descriptor) {
  int last_result = BCM_E_NONE;
  const auto delete_level = [&](uint8_t action, uint32_t base, uint32_t ecmp_id, const uint32_t* fec_ids) {
    // Both are needed: an action alone, without a base, means there are no FEC ids to delete.
    if (action == 0 || base == 0) return;
    last_result = srv_fec_delete_hw(trans, npu, replay, pair, cascaded, paths, ecmp_id, 0, fec_ids,
                                    forward_class_ecmp_ids, forward_class, owner);
  };
  delete_level(group_action, group_base, group_ecmp, group_fec_ids);
  delete_level(lsp_action, lsp_base, lsp_ecmp, lsp_fec_ids);
  delete_level(imp_action, imp_base, imp_ecmp, imp_fec_ids);
  // Comes after the levels, so that no FEC still leads to the encapsulation. Without paths,
  // encap_id names a tunnel initiator instead of a link encapsulation.
  if (encap_id != 0 && has_npu(encap_npu_mask, npu)) {
    last_result = paths != 0 ? delete_link_encap(trans, npu, encap_id)
                             : static_cast<int>(code_of(dnxsdk_tunnel_initiator_delete(npu, encap_id)));
  }
  if (stats_descriptor != 0)
    vog_dnx_l3intftxstats_id_del(stats_type, static_cast<uint8_t>(npu), stats_on_core, stats_descriptor);
  return last_result;
}

// An entry that is already gone counts as deleted, so a repeated delete succeeds.
int delete_link_encap(uint32_t trans, uint32_t npu, uint32_t encap_id) {
  const int rc = dnxsdk_l3_encap_delete(trans, npu, encap_id);
  return rc == BCM_E_NOT_FOUND ? BCM_E_NONE : rc;
}

// Every step is tried whatever the one before returned. Unlike fec_pattern_delete, this treats
// encap_id as a link encapsulation whatever the number of paths.
int delete_fec_object(const FecSite& site, const FecObject& object) {
  int last_result = BCM_E_NONE;
  for (const FecLevel* level : {&object.group, &object.lsp, &object.imp}) {
    if (level->holds_ids()) last_result = delete_fec_level(site, *level);
  }
  if (object.encap_id != 0 && has_npu(object.encap_npu_mask, site.npu))
    last_result = delete_link_encap(site.trans, site.npu, object.encap_id);
  const AdjacencyStats& stats = object.stats;
  // Depends on the descriptor alone, not on encap_npu_mask, so the statistics id is given back
  // even on an NPU that has no encapsulation.
  if (stats.descriptor != 0) vog_dnx_l3intftxstats_id_del(stats.type, site.npu, stats.on_core, stats.descriptor);
  return last_result;
}
