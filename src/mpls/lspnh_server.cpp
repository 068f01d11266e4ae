// LSP next hops: encapsulations that push each path's labels, under one level of FECs for incoming labels (LSP) and one
// for IP routes (IMP).

#include "mpls/lspnh_server.h"

#include <unordered_map>
#include <unordered_set>

#include "common/callbacks.h"
#include "common/objects.h"
#include "nexthop/fec_client.h"
#include "tables/exceptionnh.h"
#include "tables/nhgroup.h"

namespace {

// What an update has left to the old state.
constexpr uint32_t event_imp_replaced = 32;
// srv_lspnh_event tests the two values separately, so each takes down its own level.
constexpr uint32_t event_lsp_replaced = 64;

// The fields of one of the two levels.
struct LevelFields {
  // Pointers to members, so that one load and one store serve both levels; lsp_fields and
  // imp_fields select the columns.
  vog::Field<uint32_t> srv_lspnh_st::*pattern;
  vog::Field<uint8_t> srv_lspnh_st::*action;
  vog::Field<uint32_t> srv_lspnh_st::*base_fec;
  vog::Field<uint32_t> srv_lspnh_st::*ecmp_id;
  vog::Field<uint32_t> srv_lspnh_st::*group_fec;

  // The path count and the pairing belong to the next hop, not to a level, so both levels report
  // the same ones.
  FecLevel load(const srv_lspnh_st& lsp) const {
    return {.pattern = static_cast<FecPattern>((lsp.*pattern).get()),
            .action = static_cast<FecAction>((lsp.*action).get()),
            .base_fec = lsp.*base_fec,
            .ecmp_id = lsp.*ecmp_id,
            .group_fec = lsp.*group_fec,
            .paths = static_cast<uint32_t>(lsp.path.size()),
            .paired = lsp.group_with_protection != 0};
  }

  // Leaves out the level's paths and pairing. A later load takes the pairing from
  // group_with_protection, which the compute callback sets itself.
  void store(srv_lspnh_st& lsp, const FecLevel& level) const {
    (lsp.*pattern).set(static_cast<uint32_t>(level.pattern));
    (lsp.*action).set(static_cast<uint8_t>(level.action));
    (lsp.*base_fec).set(level.base_fec);
    (lsp.*ecmp_id).set(level.ecmp_id);
    (lsp.*group_fec).set(level.group_fec);
    TRACE(VOG_LSPNH_EVENT__, "level computed", lsp.trans_id, level.pattern, level.action, level.base_fec, level.ecmp_id,
          level.group_fec);
  }
};

// The initializers must keep the order of the members in LevelFields. Four of the five have the
// same type, so the compiler would accept two of them swapped.
constexpr LevelFields lsp_fields{&srv_lspnh_st::lsp_pattern_value, &srv_lspnh_st::lsp_fec_action,
                                 &srv_lspnh_st::lsp_base_fec_id, &srv_lspnh_st::lsp_ecmp_fec_id,
                                 &srv_lspnh_st::lsp_group_fec_id};
constexpr LevelFields imp_fields{&srv_lspnh_st::imp_pattern_value, &srv_lspnh_st::imp_fec_action,
                                 &srv_lspnh_st::imp_base_fec_id, &srv_lspnh_st::imp_ecmp_fec_id,
                                 &srv_lspnh_st::imp_group_fec_id};

// What a group above sees of this next hop: its first path, behind its IMP level.
void store_transport_view(srv_lspnh_st& lsp, const group_parse_ctx_t& ctx, const fec_pattern_rec_t& pattern) {
  const bool collapses = pattern.flags.collapse_needed;
  const bool collapses_te_head = collapses && ctx.role == lsp_role_te_head;
  // A copy, so the changes below do not reach the slot in the context.
  fec_path_t view = ctx.slots[0].path;
  view.collapse_needed = collapses;
  // An IMP group FEC replaces the path's FEC when there is one. With a slot FEC of 500 and an IMP
  // group FEC of 0, the view keeps 500, unless a next hop other than a TE head collapses: then it
  // gets the 0.
  if (pattern.imp.group_fec != 0 || (collapses && !collapses_te_head)) view.fec_id = pattern.imp.group_fec;
  // A collapsing TE head passes on its path's own label, protection and failover descriptor. Other
  // next hops appear unprotected to the group above, and show a collapse label only when they
  // collapse.
  if (!collapses_te_head) {
    view.collapse_label = collapses ? pattern.imp_out_label : no_fec_label;
    view.is_protected = false;
    view.failover_rdesc_id = 0;
  }
  lsp.transport_prim.set(view);
  // The backup slots follow the primaries, so with 4 paths the backup of path 0 is slot 4. Without
  // protection the stored backup view is left as it was.
  if (view.is_protected) lsp.transport_bkup.set(ctx.slots[ctx.paths].path);
}

// Stores the results that hold for the whole next hop and empties the per-path arrays.
// srv_lspnh_pattern_compute_path_cb fills those arrays, so this has to run before it.
void srv_lspnh_pattern_compute_cb(vog_base_t object, const group_parse_ctx_t& ctx, const fec_pattern_rec_t& pattern) {
  srv_lspnh_st& lsp = *vog_srv_base_to_lspnh(object);
  const FecFlags& flags = pattern.flags;
  lsp.group_is_cascaded.set(flags.cascaded);
  lsp.group_with_protection.set(flags.paired);
  imp_fields.store(lsp, pattern.imp);
  lsp.imp_out_label.set(pattern.imp_out_label);
  lsp_fields.store(lsp, pattern.lsp);
  lsp.lsp_label_action.set(pattern.lsp_label_action);
  lsp.lsp_out_label.set(pattern.lsp_out_label);
  lsp.shared_swap_push_encap.set(flags.shared_swap_push);
  lsp.tehead_over_tehead.set(false);
  lsp.is_any_path_labeled.set(flags.primaries.labelled);
  // For other roles the two overlay fields keep their values.
  if (ctx.role == lsp_role_tunnel) {
    lsp.overlay_complete.set(flags.primary_complete);
    lsp.bkup_overlay_complete.set(flags.backup_complete);
  }
  store_transport_view(lsp, ctx, pattern);

  // Without this, a path that has lost its backup would still show the one from an earlier
  // compute.
  for (auto* paths : {&lsp.path, &lsp.bkup_path}) paths->clear_all();
  for (auto* encaps : {&lsp.imp_encap, &lsp.lsp_encap, &lsp.bkup_imp_encap, &lsp.bkup_lsp_encap}) encaps->clear_all();
}

// A path as an LSP next hop above sees it. That of a tunnel begins with the tunnel's own encapsulation, or else is
// collapsed into the one above with the tunnel's label.
fec_path_t path_for_those_above(const group_parse_ctx_t& ctx, const fec_pattern_rec_t& pattern, SlotIndex index) {
  // The slot stays unchanged while its copy is reset, since the tunnel case below still needs the
  // slot's original collapse encapsulation and encapsulation id.
  const ParsedSlot& slot = ctx.slots[index.slot];
  fec_path_t path = slot.path;
  path.transport_encap = path.collapse_needed = 0;
  path.collapse_encap_id = 0;
  path.collapse_label = no_fec_label;
  if (ctx.role != lsp_role_tunnel) return path;

  // For a tunnel, whoever is above enters through the tunnel's IMP encapsulation, not through that
  // of the path below.
  path.encap_id = pattern.imp_encaps[index.slot].id;
  if (!slot.labels.empty()) path.collapse_label = slot.labels.first();
  // Take a tunnel slot with first label 100, encapsulation 70 and no collapse encapsulation: the
  // label becomes 100 and the collapse encapsulation 70. Had the slot a collapse encapsulation 80,
  // that would be used instead. An unlabelled primary gets neither, while an unlabelled backup
  // still passes on the 80.
  if (!slot.labels.empty() || (index.is_backup && slot.path.collapse_encap_id != 0)) {
    path.collapse_encap_id = slot.path.collapse_encap_id != 0 ? slot.path.collapse_encap_id : slot.path.encap_id;
  }
  return path;
}

void srv_lspnh_pattern_compute_path_cb(vog_base_t object, const group_parse_ctx_t& ctx,
                                       const fec_pattern_rec_t& pattern, uint32_t path_index, uint32_t slot_index,
                                       uint8_t is_backup) {
  // The context and the pattern are indexed by slot, the next hop's arrays by path. With 4 paths,
  // the backup of path 0 is read from slot 4 and stored at index 0 of the backup arrays.
  const SlotIndex index{path_index, slot_index, is_backup != 0};
  srv_lspnh_st& lsp = *vog_srv_base_to_lspnh(object);
  const label_encap_t& imp = pattern.imp_encaps[index.slot];
  const label_encap_t& swap = pattern.lsp_encaps[index.slot];
  (index.is_backup ? lsp.bkup_path : lsp.path).set(index.path, path_for_those_above(ctx, pattern, index));
  (index.is_backup ? lsp.bkup_imp_encap : lsp.imp_encap).set(index.path, imp);
  (index.is_backup ? lsp.bkup_lsp_encap : lsp.lsp_encap).set(index.path, swap);
  TRACE(VOG_LSPNH_EVENT__, "path computed", lsp.trans_id, index.path, index.is_backup, imp.action, imp.id, swap.action,
        swap.id);
}

std::vector<HeldEncap> named_encaps(const srv_lspnh_st& lsp);

// Fills the part of the record that holds for the whole write, from the stored next hop and not
// from a parse context. On a create the held encapsulations are not looked up.
void srv_lspnh_execute_cb(vog_base_t object, vog_base_t old, fec_pattern_exec_rec_t* record, uint32_t* replay) {
  const srv_lspnh_st& lsp = *vog_srv_base_to_lspnh(object);
  fec_pattern_exec_rec_t& exec = *record;
  load_header(lsp, FecKind::lsp, FecOwner::lspnh, exec, replay);
  // An update has deleted the old entries that the paths no longer have, before the write; the NPU holds the rest.
  if (old != nullptr) exec.held = encaps_held_on(lsp.held_encap, exec.npu);
  exec.paths = lsp.path.size();
  exec.role = lsp.role;
  exec.app = lsp.app_id;
  exec.lsp = lsp_level(lsp);
  exec.imp = imp_level(lsp);
  // Assigned as a whole, so a flag not named here returns to its default.
  exec.flags = {.paired = lsp.group_with_protection != 0,
                .cascaded = lsp.group_is_cascaded != 0,
                .shared_swap_push = lsp.shared_swap_push_encap != 0,
                .propagate_ttl = lsp.propagate_ttl != 0};
}

// The path and encapsulations are those the compute callbacks stored; the labels come from the
// next hop's own arrays. The stored path is shaped for the objects above, so add_group_below must
// correct it before it is written.
fec_pattern_path_rec_t stored_slot(const srv_lspnh_st& lsp, uint32_t path, bool of_backup) {
  if (of_backup) {
    return {.path = lsp.bkup_path[path],
            .labels = LabelStack::of(lsp.b_num_labels[path], lsp.bkup_label_array.row(path)),
            .imp_encap = lsp.bkup_imp_encap[path],
            .lsp_encap = lsp.bkup_lsp_encap[path]};
  }
  return {.path = lsp.path[path],
          .labels = LabelStack::of(lsp.num_labels[path], lsp.label_array.row(path)),
          .imp_encap = lsp.imp_encap[path],
          .lsp_encap = lsp.lsp_encap[path]};
}

// What is to be collapsed into a path is known only to the group below.
void add_group_below(const srv_lspnh_st& lsp, const fec_pattern_exec_rec_t& exec, uint32_t path, bool of_backup,
                     fec_pattern_path_rec_t& slot) {
  // Null when something other than a group lies below; the collapse fields are then reset from an
  // empty path.
  const auto* group = object_behind<srv_nhgroup_st>(lsp.next_obj);
  const fec_path_t below = group == nullptr ? fec_path_t{} : of_backup ? group->bkup_path[path] : group->path[path];
  slot.path.transport_encap = below.transport_encap;
  // Taken from the primary even when a backup is read, so both FECs of a pair agree on collapsing.
  slot.path.collapse_needed = group != nullptr && group->path[path].collapse_needed;
  slot.path.collapse_label = below.collapse_label;
  slot.path.collapse_encap_id = lsp.role == lsp_role_tunnel ? below.collapse_encap_id : 0;

  // A tunnel's stored encapsulation id is its own IMP encapsulation, meant for those above. Its
  // own FEC has to lead on to the encapsulation below, so that id is put back here.
  if (lsp.role == lsp_role_tunnel) {
    slot.path.encap_id = below.encap_id;
  } else {
    slot.collapse_encap_differs =
        below.transport_encap == transport_te_head && below.collapse_encap_id != below.encap_id;
  }
  if (exec.is_over_te_head(below)) slot.path.fec_id = group->group_fec_id;
}

// Both FECs of a pair lead the same way when the path has no backup.
fec_pattern_path_rec_t read_slot(vog_base_t object, const fec_pattern_exec_rec_t& exec, SlotIndex index) {
  const srv_lspnh_st& lsp = *vog_srv_base_to_lspnh(object);
  const fec_path_t& primary = lsp.path[index.path];
  // Asked for the backup of an unprotected path, this reads the primary a second time.
  const bool of_backup = index.is_backup && primary.is_protected;

  fec_pattern_path_rec_t slot = stored_slot(lsp, index.path, of_backup);
  // Has to follow stored_slot, because it overwrites fields of the path read there.
  add_group_below(lsp, exec, index.path, of_backup, slot);
  slot.write_flag = 1;
  // Derived from the primary for both halves of a pair, so that they share one failover id.
  slot.failover_id = failover_id_of(primary, exec);
  if (const auto* exception = object_behind<srv_exceptionnh_st>(lsp.next_obj)) {
    slot.is_exception = true;
    slot.path.exception_type = exception->exception_type;
    slot.path.exception_proto = exception->exception_proto;
  }
  TRACE(VOG_LSPNH_EVENT__, "path read", exec.trans, exec.npu, index.path, index.is_backup, slot.labels.count,
        slot.path.encap_id, slot.failover_id);
  return slot;
}

void srv_lspnh_execute_path_cb(vog_base_t object, vog_base_t /*old*/, fec_pattern_exec_rec_t* exec, uint32_t path,
                               uint32_t slot, uint8_t is_backup, fec_pattern_path_rec_t* record) {
  *record = read_slot(object, *exec, {path, slot, is_backup != 0});
}

// Those that the paths name on the NPU.
std::vector<HeldEncap> named_encaps(const srv_lspnh_st& lsp) {
  const FecSite site = fec_site_of(lsp, FecOwner::lspnh);
  std::vector<HeldEncap> held;
  // Goes path by path, the primary before its backup. note_written_encaps and
  // delete_unnamed_encaps keep this order.
  for (uint32_t path = 0; path < lsp.path.size(); ++path) {
    // A descriptor of 0 marks an encapsulation as plain; the functions that keep the record pass
    // over the others.
    note_held_encaps(site, lsp.path[path], lsp.imp_encap[path], lsp.lsp_encap[path], /*pwe_lif_descriptor=*/0, held);
    note_held_encaps(site, lsp.bkup_path[path], lsp.bkup_imp_encap[path], lsp.bkup_lsp_encap[path],
                     /*pwe_lif_descriptor=*/0, held);
  }
  return held;
}

// Replaces an NPU's column. An id of 0 ends a column, so old rows behind the new ones must be
// cleared or they would be read as still held. If the column had 11, 12 and 13 and is given just
// 12, row 0 becomes 12 and rows 1 and 2 are emptied.
void set_column(HeldEncapRecord& record, uint32_t npu, std::span<const HeldEncap> encaps) {
  uint32_t row = 0;
  for (const HeldEncap& encap : encaps)
    record.set(row++, npu, {.id = encap.id, .num_entries = encap.num_entries, .pwe_lif = encap.pwe_lif});
  for (; record(row, npu).id != 0; ++row) record.set(row, npu, {});
}

// Leaves out entries with a pseudowire descriptor, so that one of them cannot shield a plain entry
// with the same id from deletion.
std::unordered_set<uint32_t> plain_ids(std::span<const HeldEncap> encaps) {
  std::unordered_set<uint32_t> ids;
  for (const HeldEncap& encap : encaps) {
    if (encap.pwe_lif_descriptor == 0) ids.insert(encap.id);
  }
  return ids;
}

}  // namespace

// Stops at the first row whose id is 0, so a column must have no gaps. The result is a copy, which
// stays valid while the column is rewritten.
std::vector<HeldEncap> encaps_held_on(const HeldEncapRecord& record, uint32_t npu) {
  std::vector<HeldEncap> held;
  for (uint32_t row = 0; record(row, npu).id != 0; ++row) {
    const held_encap_t& entry = record(row, npu);
    held.push_back({.id = entry.id, .num_entries = entry.num_entries, .pwe_lif = entry.pwe_lif});
  }
  return held;
}

// In the order of the paths that name them, so that a delete goes path by path, and then those that no path names,
// whose deletes failed. An entry written again has the number of entries of its last write.
void note_written_encaps(HeldEncapRecord& record, uint32_t npu, std::span<const HeldEncap> written,
                         std::span<const HeldEncap> named) {
  const std::vector<HeldEncap> held = encaps_held_on(record, npu);
  std::unordered_map<uint32_t, HeldEncap> entries;
  // The held entries go in first so that a written one with the same id replaces them, and with
  // them the old number of entries.
  for (const HeldEncap& encap : held) entries[encap.id] = encap;
  for (const HeldEncap& encap : written) {
    if (encap.pwe_lif_descriptor == 0) entries[encap.id] = encap;
  }
  std::vector<HeldEncap> ordered;
  // Erasing an entry once it is taken keeps an id that several paths share from being recorded
  // twice.
  const auto take = [&](const HeldEncap& encap) {
    const auto entry = entries.find(encap.id);
    if (encap.pwe_lif_descriptor != 0 || entry == entries.end()) return;
    ordered.push_back(entry->second);
    entries.erase(entry);
  };
  // Suppose 10 and 20 are held, 10 and 30 were just written, and the paths name 30 and then 10.
  // The column becomes 30, 10, 20, with the new entry count for 10.
  std::ranges::for_each(named, take);
  std::ranges::for_each(held, take);
  // Catches what was written but is neither named nor held before, so that a later delete still
  // finds it.
  std::ranges::for_each(written, take);
  set_column(record, npu, ordered);
}

int delete_unnamed_encaps(HeldEncapRecord& record, const FecSite& site, std::span<const HeldEncap> had,
                          std::span<const HeldEncap> named) {
  const std::vector<HeldEncap> held = encaps_held_on(record, site.npu);
  std::unordered_map<uint32_t, HeldEncap> entries;
  for (const HeldEncap& encap : held) entries[encap.id] = encap;
  // Starts with the ids to be spared and grows with each one handled, so an id found both in `had`
  // and in the record is deleted once.
  std::unordered_set<uint32_t> done = plain_ids(named);
  std::vector<HeldEncap> kept;
  // Held entries that are still named stay in the record, ahead of those whose delete fails.
  for (const HeldEncap& encap : held) {
    if (done.contains(encap.id)) kept.push_back(encap);
  }
  int rc = BCM_E_NONE;
  const auto remove = [&](const HeldEncap& encap) {
    if (encap.pwe_lif_descriptor != 0 || !done.insert(encap.id).second) return;
    const auto entry = entries.find(encap.id);
    // The record's entry is preferred to the caller's, since its count is that of the last write.
    // The caller's is used for an id that the record lacks.
    const HeldEncap on_npu = entry != entries.end() ? entry->second : HeldEncap{encap.id, encap.num_entries};
    const int each = delete_label_encaps(site, {&on_npu, 1});
    // A negative result alone is a failure. It is remembered and the walk goes on, so one stuck
    // entry does not keep the others in place.
    if (each >= 0) return;
    rc = each;
    // One that the NPU never had is not had now for a delete that failed.
    if (entry != entries.end()) kept.push_back(on_npu);
  };
  // With 10, 20 and 30 in the record, 20 and 40 in `had` and 10 named, the deletes go 20, 40, 30.
  // If 40 and 30 both fail, the record is left with 10 and 30, and the result is that of 30.
  std::ranges::for_each(had, remove);
  std::ranges::for_each(held, remove);
  // Written after failures too, because the record must drop what did go.
  set_column(record, site.npu, kept);
  return rc;
}

FecLevel lsp_level(const srv_lspnh_st& lsp) { return lsp_fields.load(lsp); }
FecLevel imp_level(const srv_lspnh_st& lsp) { return imp_fields.load(lsp); }

tuk_gulvatno srv_lspnh_create_pre_hw(srv_lspnh_t lsp, srv_lspnh_t old) {
  // Checked here as well as in srv_lspnh_parse, because the parser has no result and could not
  // tell the caller which limit was passed.
  if (!counts_fit(*lsp))
    return FAILURE(result_invalid_argument, VOG_LSPNH_ERROR__, "too many paths or labels", lsp->trans_id,
                   lsp->repeat_count);
  // A false answer is no error: nothing is computed and the create goes on.
  if (!begin_parse(*lsp)) return result_ok;
  group_parse_ctx_t ctx;
  // A next hop without paths gets past the count check above and leaves here with parse_failed set
  // in the context.
  srv_lspnh_parse(lsp, old, ctx);
  return compute_if_parsed(*lsp, ctx, VOG_LSPNH_ERROR__, srv_lspnh_pattern_compute_cb,
                           srv_lspnh_pattern_compute_path_cb);
}

// Works in three steps: delete the old encapsulations that are no longer named, write the FECs and
// encapsulations, then bring the record up to date. A failed delete does not stop the write, as
// the entry stays in the record for a later attempt.
tuk_gulvatno srv_lspnh_create_hw(srv_lspnh_t lsp, srv_lspnh_t old, bool is_update, bool force,
                                 const uint32_t* rewrite) {
  // There is no computed pattern to write, so the NPU is left alone and the answer is success.
  if (lsp->parse_failed) return result_ok;
  const FecSite site = fec_site_of(*lsp, FecOwner::lspnh);
  // First, because the ids of the old encapsulations may be among those of the new.
  if (old != nullptr) delete_unnamed_encaps(lsp->held_encap, site, named_encaps(*old), named_encaps(*lsp));
  fec_pattern_exec_rec_t exec;
  const tuk_gulvatno code =
      fec_pattern_execute(lsp, old, is_update, force, rewrite, &exec, srv_lspnh_execute_cb, srv_lspnh_execute_path_cb);
  // Done before the result is looked at. A write that failed midway may have left entries on the
  // NPU, and the record has to name them for a later delete.
  note_written_encaps(lsp->held_encap, site.npu, exec.written, named_encaps(*lsp));
  // After a write there may be FECs again, so the next delete must not skip them.
  lsp->fecs_deleted.set(site.npu, false);
  return code;
}

// Where a label encapsulation cannot be deleted, the failure is answered: the object stays for a repeated delete on
// that NPU, which finds in the record only what is left. The FECs go all the same, since an object whose create had
// failed goes with its ids whatever its delete answers; the repeat asks for none of them.
tuk_gulvatno srv_lspnh_delete_internal(bool skip_encaps, srv_lspnh_t lsp, LspLevels levels) {
  const FecSite site = fec_site_of(*lsp, FecOwner::lspnh);
  // Deleting a single level leaves the encapsulations and their record alone, since the other
  // level may still use them.
  const bool whole = levels == LspLevels::both && !skip_encaps;
  int rc = BCM_E_NONE;
  if (whole) {
    // With nothing had and nothing named, this goes through the whole column of this NPU.
    rc = delete_unnamed_encaps(lsp->held_encap, site, /*had=*/{});
    if (rc < 0) TRACE(VOG_LSPNH_ERROR__, "label encapsulation not deleted", lsp->trans_id, site.npu, code_of(rc));
  }
  // The FECs are skipped when an earlier delete already removed them but failed on an
  // encapsulation. A level that was not asked for is passed as an empty one.
  const int code = whole && lsp->fecs_deleted[site.npu]
                       ? BCM_E_NONE
                       : delete_fec_object(site, {.lsp = levels != LspLevels::imp ? lsp_level(*lsp) : FecLevel{},
                                                  .imp = levels != LspLevels::lsp ? imp_level(*lsp) : FecLevel{}});
  // A failed encapsulation outranks the FEC result. Say the first delete fails on an encapsulation
  // while the FECs go: the mark is set and the failure is returned. The repeat then deletes what
  // the record still holds, skips the FECs and answers 0.
  if (rc >= 0) return code;
  // Set only when the FECs did go; if both parts failed, the repeat tries both again.
  if (code >= 0) lsp->fecs_deleted.set(site.npu, true);
  return rc;
}

tuk_gulvatno srv_delete_lspnh_imp_fec_id(srv_lspnh_t lsp, uint32_t trans) {
  release_fec_level(trans, FecOwner::lspnh, imp_level(*lsp));
  return result_ok;
}

tuk_gulvatno srv_delete_lspnh_lsp_fec_id(srv_lspnh_t lsp, uint32_t trans) {
  release_fec_level(trans, FecOwner::lspnh, lsp_level(*lsp));
  return result_ok;
}

// A create has no old object, so the parse records an old transaction id of 0.
tuk_gulvatno srv_lspnh_pre_create_rdesc(rdesc_ctx_t* ctx) {
  TRACE(VOG_LSPNH_EVENT__, "before the create", ctx->new_obj->trans_id);
  return srv_lspnh_create_pre_hw(vog_srv_base_to_lspnh(ctx->new_obj), /*old=*/nullptr);
}

tuk_gulvatno srv_lspnh_pre_update_rdesc(rdesc_ctx_t* ctx) {
  TRACE(VOG_LSPNH_EVENT__, "before the update", ctx->new_obj->trans_id, ctx->old_obj->trans_id);
  return srv_lspnh_create_pre_hw(vog_srv_base_to_lspnh(ctx->new_obj), vog_srv_base_to_lspnh(ctx->old_obj));
}

// Nothing is computed for a delete; the FEC levels are released in srv_lspnh_post_delete_rdesc.
tuk_gulvatno srv_lspnh_pre_delete_rdesc(rdesc_ctx_t* ctx) {
  TRACE(VOG_LSPNH_EVENT__, "before the delete", ctx->old_obj->trans_id);
  return result_ok;
}

// Releases the levels one by one under the old transaction id, and passes the new level along with
// the old so that the two can be compared.
tuk_gulvatno srv_lspnh_post_update_rdesc(rdesc_ctx_t* ctx) {
  const srv_lspnh_st& lsp = *vog_srv_base_to_lspnh(ctx->new_obj);
  const srv_lspnh_st& old = *vog_srv_base_to_lspnh(ctx->old_obj);
  release_fec_level(old.trans_id, FecOwner::lspnh, imp_level(old), imp_level(lsp));
  release_fec_level(old.trans_id, FecOwner::lspnh, lsp_level(old), lsp_level(lsp));
  return result_ok;
}

tuk_gulvatno srv_lspnh_post_delete_rdesc(rdesc_ctx_t* ctx) {
  const srv_lspnh_t lsp = vog_srv_base_to_lspnh(ctx->old_obj);
  srv_delete_lspnh_imp_fec_id(lsp, lsp->trans_id);
  return srv_delete_lspnh_lsp_fec_id(lsp, lsp->trans_id);
}

tuk_gulvatno srv_lspnh_create(srv_lspnh_t lsp) {
  return srv_lspnh_create_hw(lsp, /*old=*/nullptr, /*is_update=*/false, /*force=*/false, /*rewrite=*/nullptr);
}

// The slots that the framework reports as changed are handed on as the rewrite list, and a forced
// update is passed through as such.
tuk_gulvatno srv_lspnh_update(vog_srv_update_context_t* ctx) {
  return srv_lspnh_create_hw(vog_srv_base_to_lspnh(ctx->new_obj), vog_srv_base_to_lspnh(ctx->old_obj),
                             /*is_update=*/true, ctx->force != 0, ctx->changed_slots);
}

// When the hardware is to be kept, neither the NPU nor the record of held encapsulations is
// touched.
tuk_gulvatno srv_lspnh_delete(uint8_t keep_hardware, srv_lspnh_t lsp) {
  return keep_hardware != 0 ? result_ok : srv_lspnh_delete_internal(/*skip_encaps=*/false, lsp, LspLevels::both);
}

// One event may take down either level or both, each by a call of its own. As neither call asks
// for both levels, the encapsulations and the fecs_deleted mark stay as they are.
tuk_gulvatno srv_lspnh_event(tuk_dpd_event_ctx_t* ctx, srv_lspnh_t lsp) {
  if (has_event_on(ctx, lsp, event_imp_replaced)) srv_lspnh_delete_internal(/*skip_encaps=*/false, lsp, LspLevels::imp);
  if (has_event_on(ctx, lsp, event_lsp_replaced)) srv_lspnh_delete_internal(/*skip_encaps=*/false, lsp, LspLevels::lsp);
  return result_ok;
}

GETS_SUCCEED(lspnh)
