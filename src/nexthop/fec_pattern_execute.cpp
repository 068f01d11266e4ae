// The FEC-pattern engine on one NPU: encapsulations first, then each level's FECs, then its ECMP groups.

#include <algorithm>
#include <optional>

#include "common/gport.h"
#include "common/npu.h"
#include "common/trace.h"
#include "mpls/mpls_encap.h"
#include "nexthop/dwix.h"
#include "nexthop/fec_pattern.h"
#include "nexthop/mac_encap.h"
#include "rdesc/mpls_pwe_lif_rdesc.h"
#include "sdk/encap.h"
#include "sdk/trap.h"
#include "stats/l3intftxstats.h"
#include "tables/lspnh.h"

namespace {

// What a label encapsulation is used for.
constexpr uint32_t usage_push = 1;
constexpr uint32_t usage_swap = 9;
constexpr uint32_t usage_swap_to_backup = 11;
constexpr uint32_t usage_swap_or_push = 12;

// What the label steps of one slot choose for it at one level.
struct SlotLabel {
  uint32_t label = no_fec_label;
  bool valid = false;  // the FEC pushes the label, instead of having an encapsulation
  uint32_t encap = 0;

  void push(uint32_t pushed) {
    label = pushed;
    valid = true;
  }
};

// The arrays of one execute, an entry for each slot: slot i is primary path i, and slot `paths` + i its backup. Group
// and IMP levels share the labels. They start zeroed, so that a slot that no path fills has label 0.
struct ExecuteSlots {
  explicit ExecuteSlots(size_t slots)
      : destinations(slots),
        failover_ids(slots),
        write_flags(slots),
        encap_ids(slots),
        group_fec_ids(slots),
        labels(slots),
        label_valid(slots),
        imp_encap_ids(slots),
        imp_fec_ids(slots),
        lsp_encap_ids(slots),
        lsp_fec_ids(slots),
        lsp_labels(slots),
        lsp_label_valid(slots) {}

  std::vector<uint32_t> destinations;
  std::vector<uint32_t> failover_ids;
  std::vector<uint32_t> write_flags;
  std::vector<uint32_t> encap_ids;
  std::vector<uint32_t> group_fec_ids;
  std::vector<uint32_t> labels;
  std::vector<uint8_t> label_valid;
  std::vector<uint32_t> imp_encap_ids;
  std::vector<uint32_t> imp_fec_ids;
  std::vector<uint32_t> lsp_encap_ids;
  std::vector<uint32_t> lsp_fec_ids;
  std::vector<uint32_t> lsp_labels;
  std::vector<uint8_t> lsp_label_valid;
};

// The level write's own copy of the slots of a collapsed forward-class group: a FEC for each FEC of the nested
// groups, with its backup leading to the same place.
struct CollapsedSlots {
  std::vector<uint32_t> destinations;
  std::vector<uint32_t> write_flags;

  CollapsedSlots(const dwix_tcminfo_t& classes, uint32_t collapsed_paths, const uint32_t* write_flags_in) {
    std::vector<uint32_t> nested_fecs = srv_dwix_npd_fec_read(classes);
    // The arrays of the slots have room for the collapsed paths only.
    nested_fecs.resize(std::min<size_t>(nested_fecs.size(), collapsed_paths));
    const size_t count = nested_fecs.size();
    destinations.resize(2 * count);
    write_flags.assign(write_flags_in, write_flags_in + 2 * count);
    for (size_t slot = 0; slot < destinations.size(); ++slot) {
      destinations[slot] = nested_fecs[slot % count];
      if (slot < count) write_flags[slot] = 0;
    }
  }
  uint32_t paths() const { return destinations.size() / 2; }
};

// One level's write, over the arrays of its slots.
struct LevelArrays {
  uint32_t trans;
  uint32_t npu;
  bool replay;
  bool pair;
  bool cascaded;
  bool is_update;
  uint32_t paths;  // primary paths, as passed in
  const uint32_t* failover_ids;
  const uint32_t* destinations;
  const uint32_t* write_flags;
  const uint32_t* encap_ids;
  uint32_t* fec_ids;
  const uint32_t* first_extras;
  const uint32_t* first_labels;
  const uint32_t* second_labels;
  const uint8_t* label_valid;
  const uint32_t* rewrite;
  uint32_t extra;
  uint16_t owner;

  uint32_t hierarchy_level() const { return cascaded ? 1 : 2; }

  bool must_write(uint32_t path) const {
    // A collapsed group has more paths than its rewrite list has words.
    return !is_update || rewrite == nullptr || path >= paths || rewrite[path] != 0;
  }

  static uint32_t entry_or(const uint32_t* values, uint32_t slot, uint32_t otherwise) {
    return values != nullptr ? values[slot] : otherwise;
  }

  int write_slot(uint32_t slot, bool is_protecting) const {
    const bool pushes_label = label_valid != nullptr && label_valid[slot] != 0;
    const int rc = write_fec({.trans = trans,
                              .npu = npu,
                              .destination = destinations[slot],
                              .encap = pushes_label ? 0 : encap_ids[slot],
                              .replace = is_update,
                              .protecting = is_protecting,
                              .failover_id = failover_ids[slot],
                              .cascaded = cascaded,
                              .first_extra = entry_or(first_extras, slot, 0),
                              .label = entry_or(first_labels, slot, no_fec_label),
                              .second_label = entry_or(second_labels, slot, no_fec_label),
                              .label_valid = pushes_label,
                              .write_flag = write_flags[slot],
                              .replay = replay,
                              .path_fec = extra,
                              .owner = static_cast<FecOwner>(owner),
                              .level = hierarchy_level()},
                             fec_ids[slot]);
    if (rc >= 0) {
      TRACE(VOG_NHGROUP_EVENT__, "FEC written", trans, npu, slot, fec_ids[slot], encap_ids[slot], destinations[slot],
            failover_ids[slot]);
    }
    return rc;
  }

  // Stops at the first failure.
  tuk_gulvatno write_fecs(uint32_t fec_paths) const {
    for (uint32_t path = 0; path < fec_paths; ++path) {
      if (!must_write(path)) continue;
      if (const int rc = pair ? write_slot(fec_paths + path, /*is_protecting=*/true) : 0; rc < 0) return code_of(rc);
      if (const int rc = write_slot(path, /*is_protecting=*/false); rc < 0) return code_of(rc);
    }
    return result_ok;
  }

  tuk_gulvatno write_ecmp(uint32_t ecmp_id, uint32_t first_slot, uint32_t count) const {
    return code_of(dnxsdk_l3_ecmp_fec_create(trans, npu, count, fec_ids + first_slot, ecmp_id, is_update, replay,
                                             cascaded, hierarchy_level(), /*ecmp_attr=*/0));
  }

  tuk_gulvatno write_class_ecmps(uint32_t ecmp_id, const dwix_tcminfo_t& classes, bool force) const {
    const ClassRuns runs = class_runs(classes);
    TRACE(VOG_NHGROUP_EVENT__, "writing the forward classes", trans, runs.fallback_entry, is_update, force);
    for (uint32_t forward_class = 0; forward_class < runs.by_class.size(); ++forward_class) {
      const dwix_class_t& entry = classes.entries[forward_class];
      TRACE(VOG_NHGROUP_EVENT__, "forward class", trans, forward_class, entry.count, entry.start);
      const dwix_class_t& run = runs.by_class[forward_class];
      if (const tuk_gulvatno code = write_ecmp(ecmp_id + forward_class, run.start, run.count)) return code;
    }
    return result_ok;
  }
};

uint32_t trap_destination(uint32_t npu, uint32_t entry, bool is_v6, bool cascaded, uint32_t& port, uint32_t& fec_id) {
  dnxsdk_trap_ip_cache_fetch(npu, entry, is_v6, &port, &fec_id);
  return cascaded ? port : fec_id;
}

uint32_t exception_destination(const fec_pattern_exec_rec_t& exec, const fec_path_t& path, uint32_t slot) {
  uint32_t entry = ip_trap_drop;
  if (path.exception_type == exception_local) entry = ip_trap_local;
  if (path.exception_type == exception_glean) entry = ip_trap_incomplete;
  uint32_t port = 0;
  uint32_t fec_id = 0;
  const uint32_t destination = trap_destination(exec.npu, entry, path.exception_proto == exception_proto_ipv6,
                                                exec.flags.cascaded, port, fec_id);
  TRACE(VOG_NHGROUP_EVENT__, "exception path trapped", exec.trans, slot, exec.npu, port, fec_id, entry);
  return destination;
}

// Where a slot's FEC leads, and through which encapsulation.
void place_slot(const fec_pattern_exec_rec_t& exec, const fec_pattern_path_rec_t& record, SlotIndex index,
                ExecuteSlots& slots) {
  const fec_path_t& path = record.path;
  const uint8_t cascaded = exec.flags.cascaded ? 1 : 0;
  if (path.complete) {
    fec_pattern_normalize_complete_path(path.port, path.encap_id, path.fec_id, index.slot, slots.destinations.data(),
                                        slots.encap_ids.data(), cascaded);
  } else {
    fec_pattern_normalize_incomplete_path(exec.trans, path.is_v6 ? 1 : 0, exec.npu, index.slot,
                                          slots.destinations.data(), cascaded);
  }
  if (record.is_exception) slots.destinations[index.slot] = exception_destination(exec, path, index.slot);
  slots.failover_ids[index.slot] = record.failover_id;
  slots.write_flags[index.slot] = record.write_flag;
}

uint32_t slot_fec_id(const FecLevel& level, SlotIndex index) { return level.fec_id(index.path, index.is_backup); }

// The label encapsulations that one execute finds on its NPU and writes there.
class NpuEncaps {
 public:
  explicit NpuEncaps(std::span<const HeldEncap> held) : held_(held) {}

  bool is_held(uint32_t id) const {
    return std::ranges::any_of(held_, [&](const HeldEncap& encap) { return encap.id == id; });
  }
  // The FECs of a path without a backup both lead to its one encapsulation, which is written once.
  bool is_first_write(uint32_t id) {
    if (std::ranges::find(tried_, id) != tried_.end()) return false;
    tried_.push_back(id);
    return true;
  }
  void note_written(const HeldEncap& encap) { written_.push_back(encap); }
  std::vector<HeldEncap> written() const { return written_; }

 private:
  std::span<const HeldEncap> held_;
  std::vector<uint32_t> tried_;
  std::vector<HeldEncap> written_;
};

// The label levels of one slot of an LSP next hop. Its labels are the record's, to which the label of a collapsed path
// may be added.
class LabelledSlot {
 public:
  LabelledSlot(const fec_pattern_exec_rec_t& exec, const fec_pattern_path_rec_t& slot, SlotIndex index,
               LabelStack& labels, NpuEncaps& encaps)
      : exec_(exec), slot_(slot), path_(slot.path), index_(index), labels_(labels), encaps_(encaps) {}

  tuk_gulvatno prepare_imp(SlotLabel& fec) {
    choose_imp_label(fec);
    fec.encap = slot_.imp_encap.id;
    // Above another level of FECs, every NPU pushes the labels; otherwise only those that have the path.
    if (!needs_write(slot_.imp_encap) || (exec_.flags.cascaded && !is_on_npu())) return result_ok;
    if (!encaps_.is_first_write(slot_.imp_encap.id)) return result_ok;

    const bool with_collapse = path_.collapse_encap_id != 0;
    uint32_t destination = with_collapse ? path_.collapse_encap_id : path_.encap_id;
    return write_label_encap(usage_push, with_collapse, destination, slot_.imp_encap, fec.encap);
  }

  tuk_gulvatno prepare_lsp(SlotLabel& fec) const {
    if (exec_.lsp.pattern == FecPattern::label_in_fec && !labels_.empty()) fec.push(labels_.first());
    fec.encap = slot_.lsp_encap.id;
    if (!needs_write(slot_.lsp_encap) || !is_on_npu()) return result_ok;
    if (!encaps_.is_first_write(slot_.lsp_encap.id)) return result_ok;

    uint32_t destination = path_.encap_id;
    return write_label_encap(usage_swap, slot_.collapse_encap_differs, destination, slot_.lsp_encap, fec.encap);
  }

 private:
  bool is_on_npu() const { return has_npu(path_.npu_mask, exec_.npu); }

  // A slot whose writer gave it no ids has nowhere to keep the id that a create would allocate, so that no delete
  // could find the entry again; it is skipped.
  bool needs_write(const label_encap_t& encap) const {
    return encap.action != static_cast<uint8_t>(EncapAction::none) && encap.num_entries != 0 && !labels_.empty() &&
           path_.complete;
  }

  // An update has deleted the old state's entries that the new one does not keep before it writes (their ids may be
  // among the new ones), so no old entry is named here. An entry that the NPU has is rewritten in place, whatever the
  // path held before, or wherever it stood.
  tuk_gulvatno write_label_encap(uint32_t level, bool with_collapse, uint32_t& destination, const label_encap_t& encap,
                                 uint32_t& encap_id) const {
    const EncapAction state = encaps_.is_held(encap.id) ? EncapAction::replace : EncapAction::create;
    const tuk_gulvatno code = fec_pattern_execute_label_encap(
        &exec_, index_.is_backup ? 1 : 0, index_.slot, level, with_collapse ? 1 : 0, &destination, /*old_encap=*/0,
        path_.collapse_label, &encap_id, encap.num_entries, static_cast<uint8_t>(state),
        slot_.collapse_encap_differs ? 1 : 0, exec_.replay ? 1 : 0);
    if (code == result_ok) encaps_.note_written({encap_id, encap.num_entries, exec_.pwe_lif_descriptors[index_.slot]});
    return code;
  }

  void choose_imp_label(SlotLabel& fec) {
    constexpr uint32_t most_labels_under_collapse = 5;
    const FecPattern pattern = exec_.imp.pattern;
    const bool over_te_head = exec_.is_over_te_head(path_) && !exec_.flags.cascaded;
    const bool pushes_own =
        pattern == FecPattern::label_in_fec && !path_.collapse_needed && path_.collapse_label == no_fec_label;
    if (pushes_own || (over_te_head && !labels_.empty())) fec.push(labels_.first());
    if (over_te_head || !has_collapse_label(path_)) return;

    if (pattern == FecPattern::label_in_route) fec.push(path_.collapse_label);
    const bool goes_into_encap = pattern == FecPattern::label_in_fec || pattern == FecPattern::labels_in_encap;
    if (goes_into_encap && labels_.count <= most_labels_under_collapse) labels_.push_back(path_.collapse_label);
  }

  const fec_pattern_exec_rec_t& exec_;
  const fec_pattern_path_rec_t& slot_;
  const fec_path_t& path_;
  const SlotIndex index_;
  LabelStack& labels_;
  NpuEncaps& encaps_;
};

bool is_to_have_encap(const fec_pattern_exec_rec_t& exec) {
  return exec.flags.complete && has_npu(exec.link.npu_mask, exec.npu);
}
bool had_encap(const fec_pattern_exec_rec_t& exec) { return has_npu(exec.link.old_npu_mask, exec.npu); }
bool replaces_encap(const fec_pattern_exec_rec_t& exec) {
  return had_encap(exec) && exec.encap_action == EncapAction::replace;
}

tuk_gulvatno write_tunnel_encap(const fec_pattern_exec_rec_t& exec) {
  if (exec.encap_action == EncapAction::none || !is_to_have_encap(exec)) return result_ok;
  const tunnel_encap_t& tunnel = exec.tunnel;
  const auto& attrs = tunnel.header_attrs;
  return code_of(dnxsdk_tunnel_encap_create(exec.trans, exec.npu, tunnel.tunnel_id, tunnel.next_encap_id,
                                            &tunnel.source, &tunnel.destination, attrs[0], attrs[1], attrs[2], attrs[3],
                                            attrs[4], attrs[5], attrs[6], tunnel.tunnel_attrs[0],
                                            tunnel.tunnel_attrs[1], replaces_encap(exec)));
}

bool writes_link_encap(const fec_pattern_exec_rec_t& exec) {
  return exec.encap_action != EncapAction::none && is_to_have_encap(exec);
}

// After the FECs have moved to the new encapsulation, or away from the NPU, so that no FEC leads to a deleted one.
// Also where nothing is written in its place (an adjacency that goes onto a BVI): the old entry would stay otherwise.
tuk_gulvatno delete_old_link_encap(const fec_pattern_exec_rec_t& exec) {
  const LinkEncap& link = exec.link;
  if (!had_encap(exec) || link.old_id == 0 || (writes_link_encap(exec) && link.old_id == link.id)) return result_ok;
  return code_of(delete_link_encap(exec.trans, exec.npu, link.old_id));
}

tuk_gulvatno write_link_encap(vog_base_t object, const fec_pattern_exec_rec_t& exec, bool is_update) {
  const LinkEncap& link = exec.link;
  const AdjacencyStats& stats = exec.stats;
  const bool writes = writes_link_encap(exec);
  FirstFailure result;
  uint32_t id = link.id;
  if (writes) {
    const MacEncap encap{.trans = exec.trans,
                         .npu = exec.npu,
                         .rif = link.rif,
                         .mac = link.mac,
                         .arp = true,
                         .replace = replaces_encap(exec),
                         .replay = exec.replay,
                         .attr_2 = 1};
    result.note(code_of(write_mac_encap(encap, id)));
  }

  // Counters follow the encapsulation's id: a new encapsulation gives back those of the earlier one, which would
  // otherwise stay in use. Counters mapped without a descriptor could never be given back.
  if (exec.encap_action == EncapAction::replace) {
    vog_dnx_l3intftxstats_id_update(object, stats.type, link.npu_mask, link.old_npu_mask, exec.npu, &id, stats.on_core,
                                    stats.descriptor);
  } else if (exec.encap_action == EncapAction::create && stats.descriptor != 0) {
    if (is_update) vog_dnx_l3intftxstats_id_del(stats.type, exec.npu, stats.on_core, stats.descriptor);
    vog_dnx_l3intftxstats_id_cre(stats.type, exec.npu, &id, stats.on_core, stats.descriptor);
  }
  return result;
}

}  // namespace

void srv_dwix_npd_group_execute_alloc(fec_pattern_exec_rec_t* /*exec*/) {}

void fec_pattern_normalize_complete_path(uint32_t port, uint32_t encap_id, uint32_t fec_id, uint32_t slot,
                                         uint32_t* destinations, uint32_t* encap_ids, uint8_t cascaded) {
  destinations[slot] = cascaded != 0 ? port : fec_id;
  encap_ids[slot] = encap_id;
}

void fec_pattern_normalize_incomplete_path(uint32_t trans, uint8_t is_v6, uint32_t npu, uint32_t slot,
                                           uint32_t* destinations, uint8_t cascaded) {
  uint32_t port = 0;
  uint32_t fec_id = 0;
  destinations[slot] = trap_destination(npu, ip_trap_incomplete, is_v6 != 0, cascaded != 0, port, fec_id);
  TRACE(VOG_NHGROUP_EVENT__, "incomplete path trapped", trans, slot, npu, port, fec_id, is_v6);
}

namespace {

// A label encapsulation as objects keep it. The push level's entry is at the first id; the swap level's entries follow
// it, one fewer than the class of the label count.
struct KeptEncap {
  uint32_t id = 0;
  uint32_t num_entries = 0;
};

KeptEncap kept_encap_of(uint64_t encap, uint32_t level) {
  const auto first_id = static_cast<uint32_t>(encap >> 32);
  const auto label_count_class = static_cast<uint32_t>(encap & 0xF);
  if (first_id == 0) return {};
  if (level == usage_push || label_count_class < 2) return {.id = first_id + out_lif_encap_type, .num_entries = 1};
  return {.id = first_id + out_lif_encap_type + 1, .num_entries = label_count_class - 1};
}

tuk_gulvatno delete_replaced_label_encap(const fec_pattern_exec_rec_t& exec, uint32_t slot, const KeptEncap& old,
                                         bool replay) {
  if (exec.is_pwe) {
    const uint32_t lif = rdesc_mpls_pwe_lif_rdesc_get_mpls_pwe_lif(exec.pwe_lif_descriptors[slot], exec.npu);
    return code_of(dnxsdk_mpls_pwe_encap_delete(exec.npu, lif, replay));
  }
  // An entry left behind only takes an id; the slot's own entry is what matters.
  dnxsdk_mpls_encap_delete(exec.trans, exec.npu, old.id, old.num_entries, replay, /*npu_encap_rec=*/nullptr);
  return result_ok;
}

// A backup leaves out the label that the route or label entry pushes, and swaps to a stack of its own where it has
// several labels.
struct LabelMode {
  uint32_t usage;
  bool skips_first = false;
};

LabelMode label_mode(const fec_pattern_exec_rec_t& exec, bool is_backup, uint32_t level, uint32_t labels) {
  const uint32_t usage = level == usage_swap && exec.flags.shared_swap_push ? usage_swap_or_push : level;
  if (!is_backup) return {usage};
  if (level == usage_push) return {usage_push, exec.imp.pattern == FecPattern::first_label_in_route};
  if (exec.lsp.pattern == FecPattern::first_label_in_route) return {usage_push, true};
  if (exec.lsp.pattern == FecPattern::labels_in_encap && labels > 1) return {usage_swap_to_backup};
  return {usage};
}

int write_pwe(const fec_pattern_exec_rec_t& exec, uint32_t slot, const MplsEncap& encap, uint32_t& destination,
              uint32_t& encap_id) {
  const uint32_t descriptor = exec.pwe_lif_descriptors[slot];
  uint32_t lif = rdesc_mpls_pwe_lif_rdesc_get_mpls_pwe_lif(descriptor, exec.npu);
  const int rc = write_pwe_encap(encap, destination, encap_id, lif);
  if (rc < 0) return rc;
  rdesc_mpls_pwe_lif_rdesc_set_mpls_pwe_lif(descriptor, exec.npu, lif);
  TRACE(VOG_LSPNH_EVENT__, "pseudowire LIF stored", exec.trans, exec.npu, descriptor, lif);
  return rc;
}

}  // namespace

uint32_t fec_pattern_execute_label_encap(const fec_pattern_exec_rec_t* record, uint8_t is_backup, uint32_t slot,
                                         uint32_t level, uint8_t with_collapse, uint32_t* encapsulation,
                                         uint64_t old_encap, uint32_t collapse_label, uint32_t* stored_id,
                                         uint32_t stored_count, uint8_t state, uint8_t collapse_encap_differs,
                                         uint8_t replay) {
  constexpr uint16_t pwe_ttl = 0xFF;
  const fec_pattern_exec_rec_t& exec = *record;
  tuk_gulvatno result = result_ok;
  if (const KeptEncap old = kept_encap_of(old_encap, level); old.id != 0 && old.id != *stored_id)
    result = delete_replaced_label_encap(exec, slot, old, replay != 0);

  LabelStack labels = exec.labels[slot];
  if (level == usage_push && with_collapse != 0 && collapse_label != no_fec_label && !labels.is_full())
    labels.push_back(collapse_label);
  const LabelMode mode = label_mode(exec, is_backup != 0, level, labels.count);
  std::vector<mpls_label_entry_t> entries;
  for (uint32_t i = mode.skips_first ? 1 : 0; i < labels.count; ++i)
    entries.push_back({.label = labels.labels[i], .ttl = exec.is_pwe ? pwe_ttl : uint16_t{0}});

  const MplsEncap encap{.trans = exec.trans,
                        .npu = exec.npu,
                        .labels = entries,
                        .replace = state != static_cast<uint8_t>(EncapAction::create),
                        .usage = mode.usage,
                        .has_dest_cand1 = !exec.is_pwe && collapse_encap_differs != 0,
                        .num_entries = stored_count,
                        .replay = replay != 0,
                        .propagate_ttl = exec.flags.propagate_ttl,
                        .encap_param = exec.encap_param};
  const int rc = exec.is_pwe ? write_pwe(exec, slot, encap, *encapsulation, *stored_id)
                             : write_mpls_encap(encap, *encapsulation, *stored_id);
  if (rc < 0) {
    TRACE(VOG_LSPNH_ERROR__, "label encapsulation not written", exec.trans, slot, exec.npu, rc);
    TRACE(VOG_LSPNH_ERROR__, "its contents", exec.trans, mode.usage, entries.size(), *stored_id, *encapsulation);
    // A slot without its entry is no success, although the FECs are still written.
    return result != result_ok ? result : code_of(rc);
  }
  TRACE(VOG_LSPNH_EVENT__, "label encapsulation written", exec.trans, slot, exec.npu, entries.size(), *stored_id,
        *encapsulation);
  return result;
}

uint32_t srv_fec_write_hw(uint32_t trans, uint32_t npu, uint8_t replay, uint8_t is_ecmp, uint8_t pair, uint8_t cascaded,
                          uint8_t is_update, uint32_t paths, uint32_t ecmp_id, const uint32_t* failover_ids,
                          const uint32_t* destinations, const uint32_t* write_flags, const uint32_t* encap_ids,
                          uint32_t* fec_ids, const uint32_t* first_extras, const uint32_t* first_labels,
                          const uint32_t* second_labels, const uint8_t* label_valid, const uint32_t* rewrite,
                          uint32_t extra, uint8_t force, uint8_t forward_class, const dwix_tcminfo_t* classes,
                          uint32_t owner, uint8_t collapsed, uint32_t collapsed_paths) {
  LevelArrays level{.trans = trans,
                    .npu = npu,
                    .replay = replay != 0,
                    .pair = pair != 0,
                    .cascaded = cascaded != 0,
                    .is_update = is_update != 0,
                    .paths = paths,
                    .failover_ids = failover_ids,
                    .destinations = destinations,
                    .write_flags = write_flags,
                    .encap_ids = encap_ids,
                    .fec_ids = fec_ids,
                    .first_extras = first_extras,
                    .first_labels = first_labels,
                    .second_labels = second_labels,
                    .label_valid = label_valid,
                    .rewrite = rewrite,
                    .extra = extra,
                    .owner = static_cast<uint16_t>(owner)};
  uint32_t fec_paths = paths;
  std::optional<CollapsedSlots> nested;
  if (forward_class != 0 && classes != nullptr && collapsed == 1) {
    nested.emplace(*classes, collapsed_paths, write_flags);
    level.destinations = nested->destinations.data();
    level.write_flags = nested->write_flags.data();
    fec_paths = nested->paths();
  }
  if (const tuk_gulvatno code = level.write_fecs(fec_paths)) return code;
  if (is_ecmp == 0 && forward_class == 0) return result_ok;
  if (forward_class != 0 && classes != nullptr && (is_update == 0 || force != 0))
    return level.write_class_ecmps(ecmp_id, *classes, force != 0);
  return level.write_ecmp(ecmp_id, /*first_slot=*/0, paths);
}

namespace {

// The labels and FEC ids of an LSP next hop's slot, at its IMP and LSP levels.
tuk_gulvatno prepare_labelled_slot(fec_pattern_exec_rec_t& exec, const fec_pattern_path_rec_t& record, SlotIndex index,
                                   NpuEncaps& encaps, ExecuteSlots& slots) {
  exec.labels[index.slot] = record.labels;
  exec.pwe_lif_descriptors[index.slot] = record.pwe_lif_descriptor;
  LabelledSlot labelled(exec, record, index, exec.labels[index.slot], encaps);
  FirstFailure result;
  SlotLabel imp;
  result.note(labelled.prepare_imp(imp));
  slots.labels[index.slot] = imp.label;
  slots.label_valid[index.slot] = imp.valid ? 1 : 0;
  slots.imp_encap_ids[index.slot] = imp.encap;
  SlotLabel lsp;
  result.note(labelled.prepare_lsp(lsp));
  slots.lsp_labels[index.slot] = lsp.label;
  slots.lsp_label_valid[index.slot] = lsp.valid ? 1 : 0;
  slots.lsp_encap_ids[index.slot] = lsp.encap;
  if (exec.lsp.action != FecAction::none) slots.lsp_fec_ids[index.slot] = slot_fec_id(exec.lsp, index);
  if (exec.imp.action != FecAction::none) slots.imp_fec_ids[index.slot] = slot_fec_id(exec.imp, index);
  return result;
}

bool has_group_labels(FecKind kind) {
  return kind == FecKind::link_level || kind == FecKind::group || kind == FecKind::transport_group ||
         kind == FecKind::group_variant;
}

// Labels of the FECs of groups and link-level next hops, which push only the label of a path collapsed into them.
void prepare_plain_slot(const fec_pattern_exec_rec_t& exec, const fec_pattern_path_rec_t& record, SlotIndex index,
                        ExecuteSlots& slots) {
  slots.labels[index.slot] = no_fec_label;
  slots.label_valid[index.slot] = 0;
  if (!exec.flags.cascaded && has_collapse_label(record.path)) {
    slots.labels[index.slot] = record.path.collapse_label;
    slots.label_valid[index.slot] = 1;
  }
  const bool collapsed_group = exec.kind == FecKind::group && exec.collapsed;
  if (!collapsed_group && exec.group.action != FecAction::none)
    slots.group_fec_ids[index.slot] = slot_fec_id(exec.group, index);
}

// The FECs of a collapsed group are those of the nested groups' classes.
void number_collapsed_fecs(const fec_pattern_exec_rec_t& exec, ExecuteSlots& slots) {
  if (exec.kind != FecKind::group || !exec.collapsed || exec.group.action == FecAction::none) return;
  for (uint32_t path = 0; path < exec.collapsed_paths; ++path) {
    slots.group_fec_ids[path] = slot_fec_id(exec.group, {path, path, /*is_backup=*/false});
    if (exec.flags.paired)
      slots.group_fec_ids[exec.collapsed_paths + path] = slot_fec_id(exec.group, {path, path, /*is_backup=*/true});
  }
}

struct LevelOf {
  const FecLevel& level;
  std::vector<uint32_t>& encap_ids;
  std::vector<uint32_t>& fec_ids;
  const uint32_t* first_labels;
  const uint32_t* second_labels;
  const uint8_t* label_valid;
  bool forward_class;
};

tuk_gulvatno write_level(const fec_pattern_exec_rec_t& exec, ExecuteSlots& slots, const LevelOf& of, uint8_t force,
                         const uint32_t* rewrite) {
  const FecLevel& level = of.level;
  if (level.action == FecAction::none) return result_ok;
  return srv_fec_write_hw(exec.trans, exec.npu, exec.replay, exec.paths > 1, exec.flags.paired, exec.flags.cascaded,
                          level.action == FecAction::keep, exec.paths, level.ecmp_id, slots.failover_ids.data(),
                          slots.destinations.data(), slots.write_flags.data(), of.encap_ids.data(), of.fec_ids.data(),
                          /*first_extras=*/nullptr, of.first_labels, of.second_labels, of.label_valid, rewrite,
                          /*extra=*/0, force, of.forward_class, of.forward_class ? &exec.classes : nullptr,
                          owner_id(exec.owner), exec.collapsed, exec.collapsed_paths);
}

}  // namespace

uint32_t fec_pattern_execute(vog_base_t object, vog_base_t old, uint8_t /*is_update*/, uint8_t force,
                             const uint32_t* rewrite, fec_pattern_exec_rec_t* record, fec_pattern_execute_cb_t load,
                             fec_pattern_execute_path_cb_t load_path) {
  fec_pattern_exec_rec_t& exec = *record = {};
  uint32_t replay = 0;
  load(object, old, &exec, &replay);
  exec.replay = replay != 0;

  const uint32_t fec_paths = exec.fec_paths();
  if (fec_paths != 0) srv_dwix_npd_group_execute_alloc(&exec);
  ExecuteSlots slots(size_t{2} * std::max(exec.paths, fec_paths));
  if (exec.kind == FecKind::lsp) {
    exec.labels.assign(slots.destinations.size(), {});
    exec.pwe_lif_descriptors.assign(slots.destinations.size(), 0);
  }
  FirstFailure result;
  NpuEncaps encaps(exec.held);
  const auto prepare = [&](SlotIndex index) {
    fec_pattern_path_rec_t path_record;
    load_path(object, old, &exec, index.path, index.slot, index.is_backup ? 1 : 0, &path_record);
    place_slot(exec, path_record, index, slots);
    if (exec.kind == FecKind::lsp) {
      result.note(prepare_labelled_slot(exec, path_record, index, encaps, slots));
    } else if (has_group_labels(exec.kind)) {
      prepare_plain_slot(exec, path_record, index, slots);
    }
  };
  for (uint32_t path = 0; path < exec.paths; ++path) {
    prepare({path, path, /*is_backup=*/false});
    if (exec.flags.paired) prepare({path, exec.paths + path, /*is_backup=*/true});
  }
  number_collapsed_fecs(exec, slots);

  if (exec.kind == FecKind::tunnel) result.note(write_tunnel_encap(exec));
  if (exec.kind == FecKind::link_level) result.note(write_link_encap(object, exec, old != nullptr));
  result.note(write_level(exec, slots,
                          {exec.group, slots.encap_ids, slots.group_fec_ids, slots.labels.data(),
                           /*second_labels=*/nullptr, slots.label_valid.data(), exec.group.forward_class},
                          force, rewrite));
  result.note(write_level(exec, slots,
                          {exec.imp, slots.imp_encap_ids, slots.imp_fec_ids, slots.labels.data(),
                           /*second_labels=*/nullptr, slots.label_valid.data(), /*forward_class=*/false},
                          force, rewrite));
  result.note(write_level(exec, slots,
                          {exec.lsp, slots.lsp_encap_ids, slots.lsp_fec_ids, /*first_labels=*/nullptr,
                           slots.lsp_labels.data(), slots.lsp_label_valid.data(), /*forward_class=*/false},
                          force, rewrite));
  if (exec.kind == FecKind::link_level) result.note(delete_old_link_encap(exec));
  exec.written = encaps.written();
  return result;
}
