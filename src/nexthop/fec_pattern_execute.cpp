// The FEC-pattern engine on one NPU: encapsulations first, then each level's FECs, then its ECMP groups.

#include <algorithm>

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

// One slot's FEC at one level.
struct SlotFec {
  uint32_t destination = 0;
  uint32_t encap = 0;
  uint32_t failover_id = 0;
  uint32_t write_flag = 0;
  uint32_t label = no_fec_label;
  uint32_t second_label = no_fec_label;
  bool pushes_label = false;  // instead of having an encapsulation

  void push(uint32_t& position, uint32_t pushed) {
    position = pushed;
    pushes_label = true;
  }
};

// A slot that no path fills keeps the zeroes that it was allocated with; where a level has no array of second
// labels, all ones stand for them.
constexpr SlotFec unfilled_slot{.label = 0};

// What the writes of one level have in common.
class LevelWrite {
 public:
  LevelWrite(const fec_pattern_exec_rec_t& exec, const FecUpdate& update, const FecLevel& level)
      : exec_(exec), update_(update), level_(level) {}

  // Stops at the first failure.
  tuk_gulvatno srv_fec_write_hw(std::vector<SlotFec> slots) const {
    if (level_.action == FecAction::none) return result_ok;
    if (level_.forward_class && exec_.collapsed) slots = collapsed_slots(slots);
    const uint32_t paths = slots.size() / 2;
    for (uint32_t path = 0; path < paths; ++path) {
      if (!must_write(path)) continue;
      if (const int rc = level_.paired ? write_slot(slots, {path, paths + path, /*is_backup=*/true}) : 0; rc < 0)
        return code_of(rc);
      if (const int rc = write_slot(slots, {path, path, /*is_backup=*/false}); rc < 0) return code_of(rc);
    }
    if (level_.forward_class && (!is_update() || update_.force)) return write_class_ecmps();
    return exec_.paths > 1 || level_.forward_class ? write_ecmp(level_.ecmp_id, /*first_path=*/0, exec_.paths)
                                                   : result_ok;
  }

 private:
  bool is_update() const { return level_.action == FecAction::keep; }
  uint32_t hierarchy_level() const { return exec_.flags.cascaded ? 1 : 2; }

  bool must_write(uint32_t path) const {
    return !is_update() || update_.rewrite == nullptr || path >= exec_.paths || update_.rewrite[path] != 0;
  }

  // A FEC for each FEC of the nested groups, with its backup leading to the same place.
  std::vector<SlotFec> collapsed_slots(std::vector<SlotFec> slots) const {
    const std::vector<uint32_t> nested_fecs = srv_dwix_npd_fec_read(exec_.classes);
    slots.resize(2 * nested_fecs.size(), unfilled_slot);
    for (size_t slot = 0; slot < slots.size(); ++slot) {
      slots[slot].destination = nested_fecs[slot % nested_fecs.size()];
      if (slot < nested_fecs.size()) slots[slot].write_flag = 0;
    }
    return slots;
  }

  int write_slot(const std::vector<SlotFec>& slots, SlotIndex index) const {
    const SlotFec& slot = slots[index.slot];
    uint32_t fec_id = level_.fec_id(index.path, index.is_backup);
    const int rc = write_fec({.trans = exec_.trans,
                              .npu = exec_.npu,
                              .destination = slot.destination,
                              .encap = slot.pushes_label ? 0 : slot.encap,
                              .replace = is_update(),
                              .protecting = index.is_backup,
                              .failover_id = slot.failover_id,
                              .cascaded = exec_.flags.cascaded,
                              .label = slot.label,
                              .second_label = slot.second_label,
                              .path_attr = slot.pushes_label,
                              .plain = slot.write_flag,
                              .replay = exec_.replay,
                              .owner = exec_.owner,
                              .level = hierarchy_level()},
                             fec_id);
    if (rc >= 0) {
      TRACE(VOG_NHGROUP_EVENT__, "FEC written", exec_.trans, exec_.npu, index.slot, fec_id, slot.encap,
            slot.destination, slot.failover_id);
    }
    return rc;
  }

  tuk_gulvatno write_ecmp(uint32_t ecmp_id, uint32_t first_path, uint32_t count) const {
    std::vector<uint32_t> members;
    for (uint32_t path = first_path; path < first_path + count; ++path)
      members.push_back(level_.fec_id(path, /*is_backup=*/false));
    return code_of(dnxsdk_l3_ecmp_fec_create(exec_.trans, exec_.npu, count, members.data(), ecmp_id, is_update(),
                                             exec_.replay, exec_.flags.cascaded, hierarchy_level(), /*ecmp_attr=*/0));
  }

  tuk_gulvatno write_class_ecmps() const {
    const ClassRuns runs = class_runs(exec_.classes);
    TRACE(VOG_NHGROUP_EVENT__, "writing the forward classes", exec_.trans, runs.fallback_entry, is_update(),
          update_.force);
    for (uint32_t forward_class = 0; forward_class < runs.by_class.size(); ++forward_class) {
      const dwix_class_t& entry = exec_.classes.entries[forward_class];
      TRACE(VOG_NHGROUP_EVENT__, "forward class", exec_.trans, forward_class, entry.count, entry.start);
      const dwix_class_t& run = runs.by_class[forward_class];
      if (const tuk_gulvatno code = write_ecmp(level_.ecmp_id + forward_class, run.start, run.count)) return code;
    }
    return result_ok;
  }

  const fec_pattern_exec_rec_t& exec_;
  const FecUpdate& update_;
  const FecLevel& level_;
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

SlotFec plain_fec(const fec_pattern_exec_rec_t& exec, const fec_pattern_path_rec_t& slot, SlotIndex index) {
  const fec_path_t& path = slot.path;
  const bool cascaded = exec.flags.cascaded;
  SlotFec fec{
      .encap = path.complete ? path.encap_id : 0, .failover_id = slot.failover_id, .write_flag = slot.write_flag};
  fec.destination = path.complete
                        ? fec_pattern_normalize_complete_path(path, cascaded)
                        : fec_pattern_normalize_incomplete_path(exec.trans, path.is_v6, exec.npu, index.slot, cascaded);
  if (slot.is_exception) fec.destination = exception_destination(exec, path, index.slot);
  return fec;
}

// The label encapsulations that one execute finds on its NPU and writes there.
class NpuEncaps {
 public:
  explicit NpuEncaps(std::span<const HeldEncap> held) : held_(held) {}

  bool is_held(uint32_t id) const {
    return std::ranges::any_of(held_, [&](const HeldEncap& encap) { return encap.id == id; });
  }
  // The FECs of a path without a backup both lead to its one encapsulation, which is written once.
  bool is_first_write(uint32_t id) {
    if (std::ranges::find(written_, id) != written_.end()) return false;
    written_.push_back(id);
    return true;
  }

 private:
  std::span<const HeldEncap> held_;
  std::vector<uint32_t> written_;
};

// The label levels of one slot of an LSP next hop.
class LabelledSlot {
 public:
  LabelledSlot(const fec_pattern_exec_rec_t& exec, const fec_pattern_path_rec_t& slot, SlotIndex index,
               NpuEncaps& encaps)
      : exec_(exec), slot_(slot), path_(slot.path), index_(index), labels_(slot.labels), encaps_(encaps) {}

  tuk_gulvatno prepare_imp(SlotFec& fec) {
    choose_imp_label(fec);
    fec.encap = slot_.imp_encap.id;
    // Above another level of FECs, every NPU pushes the labels; otherwise only those that have the path.
    if (!needs_write(slot_.imp_encap) || (exec_.flags.cascaded && !is_on_npu())) return result_ok;
    if (!encaps_.is_first_write(slot_.imp_encap.id)) return result_ok;

    LabelStack labels = labels_;
    const bool with_collapse = path_.collapse_encap_id != 0;
    if (with_collapse && path_.collapse_label != no_fec_label && !labels.is_full())
      labels.push_back(path_.collapse_label);
    // An entry that the NPU has is rewritten in place, whatever the path held before, or wherever it stood.
    const bool replace = encaps_.is_held(slot_.imp_encap.id);
    return fec_pattern_execute_label_encap(
        {.labels = labels,
         .skips_first = index_.is_backup && exec_.imp.pattern == FecPattern::first_label_in_route,
         .usage = usage_push,
         .destination = with_collapse ? path_.collapse_encap_id : path_.encap_id,
         .num_entries = slot_.imp_encap.num_entries,
         .replace = replace},
        fec.encap);
  }

  tuk_gulvatno prepare_lsp(SlotFec& fec) const {
    if (exec_.lsp.pattern == FecPattern::label_in_fec && !labels_.empty()) fec.push(fec.second_label, labels_.first());
    fec.encap = slot_.lsp_encap.id;
    if (!needs_write(slot_.lsp_encap) || !is_on_npu()) return result_ok;
    if (!encaps_.is_first_write(slot_.lsp_encap.id)) return result_ok;

    const bool skips_first = index_.is_backup && exec_.lsp.pattern == FecPattern::first_label_in_route;
    return fec_pattern_execute_label_encap({.labels = labels_,
                                            .skips_first = skips_first,
                                            .usage = skips_first ? usage_push : swap_usage(),
                                            .destination = path_.encap_id,
                                            .num_entries = slot_.lsp_encap.num_entries,
                                            .replace = encaps_.is_held(slot_.lsp_encap.id)},
                                           fec.encap);
  }

 private:
  struct LabelWrite {
    LabelStack labels;
    bool skips_first;  // which the route or label entry has pushed already
    uint32_t usage;
    uint32_t destination;
    uint32_t num_entries;
    bool replace;
  };

  bool is_on_npu() const { return has_npu(path_.npu_mask, exec_.npu); }

  // A slot whose writer gave it no ids has nowhere to keep the id that a create would allocate, so that no delete
  // could find the entry again; it is skipped.
  bool needs_write(const label_encap_t& encap) const {
    return encap.action != static_cast<uint8_t>(EncapAction::none) && encap.num_entries != 0 && !labels_.empty() &&
           path_.complete;
  }

  uint32_t swap_usage() const {
    if (index_.is_backup && exec_.lsp.pattern == FecPattern::labels_in_encap && labels_.count > 1)
      return usage_swap_to_backup;
    return exec_.flags.shared_swap_push ? usage_swap_or_push : usage_swap;
  }

  void choose_imp_label(SlotFec& fec) {
    constexpr uint32_t most_labels_under_collapse = 5;
    const FecPattern pattern = exec_.imp.pattern;
    const bool over_te_head = exec_.is_over_te_head(path_) && !exec_.flags.cascaded;
    const bool pushes_own =
        pattern == FecPattern::label_in_fec && !path_.collapse_needed && path_.collapse_label == no_fec_label;
    if (pushes_own || (over_te_head && !labels_.empty())) fec.push(fec.label, labels_.first());
    if (over_te_head || !has_collapse_label(path_)) return;

    if (pattern == FecPattern::label_in_route) fec.push(fec.label, path_.collapse_label);
    const bool goes_into_encap = pattern == FecPattern::label_in_fec || pattern == FecPattern::labels_in_encap;
    if (goes_into_encap && labels_.count <= most_labels_under_collapse) labels_.push_back(path_.collapse_label);
  }

  tuk_gulvatno fec_pattern_execute_label_encap(LabelWrite write, uint32_t& encap_id) const {
    constexpr uint16_t pwe_ttl = 0xFF;
    std::vector<mpls_label_entry_t> entries;
    for (uint32_t i = write.skips_first ? 1 : 0; i < write.labels.count; ++i) {
      entries.push_back({.label = write.labels.labels[i], .ttl = exec_.is_pwe ? pwe_ttl : uint16_t{0}});
    }
    const MplsEncap encap{.trans = exec_.trans,
                          .npu = exec_.npu,
                          .labels = entries,
                          .replace = write.replace,
                          .usage = write.usage,
                          .has_dest_cand1 = !exec_.is_pwe && slot_.collapse_encap_differs,
                          .num_entries = write.num_entries,
                          .replay = exec_.replay,
                          .propagate_ttl = exec_.flags.propagate_ttl,
                          .encap_param = exec_.encap_param};
    const int rc = exec_.is_pwe ? write_pwe(encap, write.destination, encap_id)
                                : write_mpls_encap(encap, write.destination, encap_id);
    if (rc < 0) {
      TRACE(VOG_LSPNH_ERROR__, "label encapsulation not written", exec_.trans, index_.slot, exec_.npu, rc);
      TRACE(VOG_LSPNH_ERROR__, "its contents", exec_.trans, write.usage, entries.size(), encap_id, write.destination);
      return code_of(rc);
    }
    TRACE(VOG_LSPNH_EVENT__, "label encapsulation written", exec_.trans, index_.slot, exec_.npu, entries.size(),
          encap_id, write.destination);
    return result_ok;
  }

  int write_pwe(const MplsEncap& encap, uint32_t& destination, uint32_t& encap_id) const {
    uint32_t lif = rdesc_mpls_pwe_lif_rdesc_get_mpls_pwe_lif(slot_.pwe_lif_descriptor, exec_.npu);
    const int rc = write_pwe_encap(encap, destination, encap_id, lif);
    if (rc < 0) return rc;
    rdesc_mpls_pwe_lif_rdesc_set_mpls_pwe_lif(slot_.pwe_lif_descriptor, exec_.npu, lif);
    TRACE(VOG_LSPNH_EVENT__, "pseudowire LIF stored", exec_.trans, exec_.npu, slot_.pwe_lif_descriptor, lif);
    return rc;
  }

  const fec_pattern_exec_rec_t& exec_;
  const fec_pattern_path_rec_t& slot_;
  const fec_path_t& path_;
  const SlotIndex index_;
  LabelStack labels_;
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
  return code_of(dnxsdk_l3_encap_delete(exec.trans, exec.npu, link.old_id));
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

uint32_t fec_pattern_normalize_complete_path(const fec_path_t& path, bool cascaded) {
  return cascaded ? path.port : path.fec_id;
}

uint32_t fec_pattern_normalize_incomplete_path(uint32_t trans, bool is_v6, uint32_t npu, uint32_t slot, bool cascaded) {
  uint32_t port = 0;
  uint32_t fec_id = 0;
  const uint32_t destination = trap_destination(npu, ip_trap_incomplete, is_v6, cascaded, port, fec_id);
  TRACE(VOG_NHGROUP_EVENT__, "incomplete path trapped", trans, slot, npu, port, fec_id, is_v6);
  return destination;
}

tuk_gulvatno fec_pattern_execute(vog_base_t object, const FecUpdate& update, fec_pattern_execute_cb_t load,
                                 fec_pattern_execute_path_cb_t load_path) {
  fec_pattern_exec_rec_t exec;
  load(object, update.old, exec);

  FirstFailure result;
  std::vector<SlotFec> group(size_t{2} * exec.paths, unfilled_slot);
  std::vector<SlotFec> imp = group;
  std::vector<SlotFec> lsp = group;
  NpuEncaps encaps(update.held);
  const auto prepare = [&](SlotIndex index) {
    const fec_pattern_path_rec_t slot = load_path(object, update.old, exec, index);
    SlotFec& fec = group[index.slot] = imp[index.slot] = lsp[index.slot] = plain_fec(exec, slot, index);
    if (exec.kind == FecKind::lsp) {
      LabelledSlot labelled(exec, slot, index, encaps);
      result.note(labelled.prepare_imp(imp[index.slot]));
      result.note(labelled.prepare_lsp(lsp[index.slot]));
    } else if (!exec.flags.cascaded && has_collapse_label(slot.path)) {
      fec.push(fec.label, slot.path.collapse_label);
    }
  };
  for (uint32_t path = 0; path < exec.paths; ++path) {
    prepare({path, path, /*is_backup=*/false});
    if (exec.flags.paired) prepare({path, exec.paths + path, /*is_backup=*/true});
  }

  if (exec.kind == FecKind::tunnel) result.note(write_tunnel_encap(exec));
  if (exec.kind == FecKind::link_level) result.note(write_link_encap(object, exec, update.old != nullptr));
  result.note(LevelWrite(exec, update, exec.group).srv_fec_write_hw(std::move(group)));
  result.note(LevelWrite(exec, update, exec.imp).srv_fec_write_hw(std::move(imp)));
  result.note(LevelWrite(exec, update, exec.lsp).srv_fec_write_hw(std::move(lsp)));
  if (exec.kind == FecKind::link_level) result.note(delete_old_link_encap(exec));
  return result;
}
