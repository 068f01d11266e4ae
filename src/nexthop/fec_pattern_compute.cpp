// The FEC-pattern engine before programming: which levels of FECs an object needs, and their ids.

#include <algorithm>

#include "common/gport.h"
#include "common/trace.h"
#include "nexthop/fec_ids.h"
#include "nexthop/fec_pattern.h"
#include "rdesc/l3intftxstats_rdesc.h"
#include "stats/l3intftxstats.h"
#include "tables/ipllnh.h"
#include "tables/lspnh.h"
#include "tables/nhgroup.h"

namespace {

// What the entry of an incoming label does with it.
constexpr uint32_t label_action_pop = 7;
// With this action the level also carries the outgoing label, in lsp_out_label.
constexpr uint32_t label_action_swap = 9;
constexpr uint32_t label_action_by_path = 10;  // some paths have a label for it and some have none

// An adjacency on a BVI with this overlay gets no FECs of its own and borrows one.
constexpr uint32_t overlay_on_bvi_fec = 1;

// Forward classes always get new ids, as their ECMP groups cannot be changed in place, and so does an adjacency on a
// BVI.
bool can_keep(const FecLevel& held, const FecHeader& header) {
  // The remaining tests compare the shape of the held range with the one needed. Four paired paths
  // hold 8 ids; if the same four are no longer paired, they get a new range of 4. Two paths or
  // more also need an ECMP id to be kept.
  if (header.kind == FecKind::link_level && header.any_bvi) return false;
  return held.holds_ids() && held.paths == header.fec_paths() && held.paired == header.flags.paired &&
         !header.forward_class && (held.paths < 2 || held.ecmp_id != 0);
}

// Keeps the level's ids if they fit, or else reserves new ones.
int provide_ids(FecLevel& level, const FecHeader& header) {
  const uint32_t paths = header.fec_paths();
  // Decided before the next lines overwrite the path count and pairing that can_keep compares.
  level.action = can_keep(level, header) ? FecAction::keep : FecAction::allocate;
  level.paths = paths;
  level.paired = header.flags.paired;
  level.forward_class = header.forward_class;
  if (level.action == FecAction::allocate) {
    // The ids held before are not freed here. The context still names them, so release_fec_level
    // can later compare old and new. A single path without forward classes asks for no ECMP id and
    // gets 0.
    const int rc =
        srv_fec_allocate_fec_id(header.trans, /*npu=*/0, /*want_second=*/paths > 1, level.paired, /*general=*/true,
                                paths, &level.base_fec, &level.ecmp_id, level.forward_class, header.owner);
    if (rc < 0) {
      TRACE(header.kind == FecKind::lsp ? VOG_LSPNH_ERROR__ : VOG_NHGROUP_ERROR__, "FEC ids not reserved", header.trans,
            header.paths, level.ecmp_id, level.base_fec, header.flags.cascaded, rc, rc);
      return rc;
    }
  }
  // Users reach several paths, or forward classes, through the ECMP id, and a single path directly
  // through its FEC.
  level.group_fec = header.paths > 1 || level.forward_class ? level.ecmp_id : level.base_fec;
  return BCM_E_NONE;
}

// A level without FECs of its own stands for one of the object below.
void borrow_fec(FecLevel& level, uint32_t fec_id) { level = {.pattern = level.pattern, .group_fec = fec_id}; }

// Creates when the object becomes complete or its encapsulation changed, and replaces when a
// complete one is unchanged. One that was complete and no longer is also gets a replace, while one
// that was never complete has nothing to write.
EncapAction encap_action_of(const FecFlags& flags) {
  if (flags.complete) return flags.was_complete && !flags.encap_changed ? EncapAction::replace : EncapAction::create;
  return flags.was_complete ? EncapAction::replace : EncapAction::none;
}

// The order of the tests matters: a BVI adjacency is decided by its overlay alone, then forward
// classes and a single TE head force FECs, and only then does a BVI rule them out. Of the rest, a
// group with one unpaired, cascaded path borrows that path's FEC, and the same group with two
// paths gets its own.
bool group_needs_fecs(const group_parse_ctx_t& ctx, const FecFlags& flags) {
  if (ctx.kind == FecKind::link_level && ctx.any_bvi) return ctx.overlay != overlay_on_bvi_fec;
  if (ctx.forward_class || (ctx.paths == 1 && flags.te_head)) return true;
  if (ctx.any_bvi) return false;
  const bool can_borrow = ctx.kind == FecKind::group || ctx.kind == FecKind::transport_group;
  return !(can_borrow && ctx.paths < 2 && flags.cascaded && !flags.paired);
}

int fec_pattern_alloc_nhgroup(const group_parse_ctx_t& ctx, fec_pattern_rec_t& pattern) {
  FecLevel& level = pattern.group;
  // Both changes are made in the pattern and not in the context. They must come before the choice
  // and the reservation below, which read the pattern's flags: a TE head doubles the ids of its
  // range.
  if (ctx.any_bvi) pattern.flags.cascaded = false;
  if (ctx.flags.te_head) pattern.flags.paired = true;

  level.pattern = group_needs_fecs(ctx, pattern.flags) ? FecPattern::own_fecs : FecPattern::fec_of_only_path;
  if (level.pattern == FecPattern::fec_of_only_path) {
    // The first slot's FEC stands for the whole group. A context without slots names the FEC in
    // next_fec.
    borrow_fec(level, ctx.slots.empty() ? ctx.next_fec : ctx.slots[0].path.fec_id);
    return BCM_E_NONE;
  }

  pattern.encap_action = ctx.any_bvi ? EncapAction::none : encap_action_of(ctx.flags);
  if (const int rc = provide_ids(level, pattern); rc < 0) return rc;
  TRACE(VOG_NHGROUP_EVENT__, "group level", ctx.trans, ctx.paths, level.ecmp_id, level.base_fec, pattern.flags.cascaded,
        pattern.flags.paired, ctx.forward_class);
  TRACE(VOG_NHGROUP_EVENT__, "forward classes", ctx.forward_class);
  return BCM_E_NONE;
}

void choose_stats_protocols(const group_parse_ctx_t& ctx, AdjacencyStats& stats) {
  struct Protocols {
    uint8_t proto;
    uint8_t mpls_proto;
  };
  // By overlay.
  static constexpr Protocols ipv4[] = {{0, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {2, 2}};
  // One overlay fewer than for IPv4, so overlay 5 has protocols there and none here. Overlay 3
  // gives 2 and 1 for IPv4, but 2 and 2 here.
  static constexpr Protocols ipv6[] = {{1, 0}, {2, 0}, {1, 2}, {2, 2}, {0, 0}};

  std::span<const Protocols> by_overlay;
  if (ctx.owner == FecOwner::ipllnh) by_overlay = ipv4;
  if (ctx.owner == FecOwner::ip6llnh) by_overlay = ipv6;
  // Other owners have an empty table, so any overlay ends here and the protocols stay as the
  // context had them.
  if (ctx.overlay >= by_overlay.size()) return;
  stats.proto = by_overlay[ctx.overlay].proto;
  stats.mpls_proto = by_overlay[ctx.overlay].mpls_proto;
}

// A next hop without counters still forwards, so nothing here fails the compute.
void fec_pattern_compute_l3intftxstats_obj(vog_base_t object, const group_parse_ctx_t& ctx,
                                           fec_pattern_rec_t& pattern) {
  AdjacencyStats& stats = pattern.stats = ctx.stats;
  choose_stats_protocols(ctx, stats);
  // A descriptor from an earlier compute is used again, and only 0 asks for a new one.
  if (stats.descriptor == 0) {
    if (const tuk_gulvatno rc = rdesc_l3intftxstats_rdesc_alloc(&stats.descriptor, ctx.trans)) {
      TRACE(VOG_IPLLNH_EVENT__, "no descriptor for the counters", ctx.trans, stats.descriptor, rc);
      return;
    }
  }
  // Counters are set up along with a new encapsulation. On a replace the record keeps the type and
  // descriptor that it came with.
  if (pattern.encap_action != EncapAction::create) return;
  const bool is_v6 = ctx.owner == FecOwner::ip6llnh;
  uint32_t supported = 0;
  tuk_l3intftxstats_supported_nh(stats.proto, stats.mpls_proto, is_v6, TxFlavour::link_level, &stats.type, &supported);
  tuk_l3_intf_tx_stats_cre_upd(ctx.ll_encap_id, object, is_v6, /*all_npus=*/true, stats.descriptor, stats.type,
                               TxOwnerKind::next_hop, /*is_ip_form=*/true);
}

// An action of 0 means that no single action was chosen for the incoming label's entry.
struct LspChoice {
  FecPattern pattern;
  uint32_t label_action = 0;
};

// Picks how an incoming label's traffic gets its outgoing labels. Unpaired primaries with labels
// 100 and 200 go into encapsulations with action 0; if one of them has no label, the action is
// label_action_by_path.
LspChoice choose_lsp_pattern(const group_parse_ctx_t& ctx) {
  const FecFlags& flags = ctx.flags;
  const LabelMix& primaries = flags.primaries;
  const LabelMix& backups = flags.backups;
  constexpr LspChoice only_pop{FecPattern::label_in_route, label_action_pop};

  // TE heads, tunnels and next hops that no label entry uses get no pattern here.
  if (ctx.role <= lsp_role_tunnel || !flags.used_by_label) return {FecPattern::none};
  if (flags.one_common_label) return {FecPattern::label_in_route, label_action_swap};
  if (!flags.paired) {
    if (primaries.all_unlabelled()) return only_pop;
    return {FecPattern::labels_in_encap, primaries.unlabelled ? label_action_by_path : 0};
  }
  if (!flags.cascaded) {
    if (!primaries.labelled) return only_pop;
    return {FecPattern::label_in_fec, backups.labelled ? 0 : label_action_pop};
  }
  // Reached when every path starts with the same label but some backup has more, as with primary
  // 100 and backup 100, 200: the entry swaps to 100, and the backup's encapsulation pushes 200.
  if (flags.common_first_label) return {FecPattern::first_label_in_route, label_action_swap};
  if (!primaries.labelled && !backups.labelled) return only_pop;
  // Here a difference between primaries and backups counts too: if all primaries are labelled and
  // a backup is not, the action depends on the path.
  const bool mixed = (primaries.unlabelled && backups.labelled) || (primaries.labelled && backups.unlabelled);
  return {FecPattern::labels_in_encap, mixed ? label_action_by_path : 0};
}

// Whether the IMP level is that of an IP route.
bool serves_routes(const group_parse_ctx_t& ctx) {
  return ctx.role > lsp_role_tunnel && !ctx.is_over_te_head() && ctx.flags.used_by_route;
}

// Patterns that put a common label in the route are tried only in the optimized mode. Without
// pairs or cascading, labels 100 and 200 go into the FECs, a stack such as 100, 101 on any primary
// moves all to encapsulations, and paths without labels leave the route nothing to push.
FecPattern choose_imp_pattern_for_routes(const FecFlags& flags, bool lsr_optimized) {
  if (lsr_optimized && flags.one_common_label) return FecPattern::label_in_route;
  const bool no_labels = flags.primaries.all_unlabelled();
  if (flags.cascaded && flags.paired) {
    if (lsr_optimized && flags.common_first_label) return FecPattern::first_label_in_route;
    // Both sides must be free of labels, since one labelled backup is enough to need
    // encapsulations.
    return no_labels && flags.backups.all_unlabelled() ? FecPattern::none : FecPattern::labels_in_encap;
  }
  if (flags.cascaded) return no_labels ? FecPattern::none : FecPattern::labels_in_encap;
  if (flags.paired) return FecPattern::label_in_fec;
  if (flags.primaries.stacked) return FecPattern::labels_in_encap;
  return no_labels ? FecPattern::label_in_route : FecPattern::label_in_fec;
}

// A tunnel's labels get encapsulations but no FECs. A TE head gets FECs only for an unpaired label
// of its own above another LSP next hop.
FecPattern choose_imp_pattern_for_others(const group_parse_ctx_t& ctx) {
  const FecFlags& flags = ctx.flags;
  if (ctx.role == lsp_role_tunnel) return flags.primaries.all_unlabelled() ? FecPattern::none : FecPattern::encap_only;
  if (ctx.role == lsp_role_te_head) {
    const bool pushes_own_label = ctx.next_type == lsp_next_lspnh && flags.primaries.labelled && !flags.paired;
    return pushes_own_label ? FecPattern::labels_in_encap : FecPattern::none;
  }
  return ctx.is_over_te_head() ? FecPattern::label_in_fec : FecPattern::none;
}

void choose_label_patterns(const group_parse_ctx_t& ctx, fec_pattern_rec_t& pattern) {
  // One slot can speak for all because the value is used only where every path begins with the
  // same label.
  const uint32_t first_label = ctx.slots.empty() ? no_fec_label : ctx.slots[0].labels.first();
  const LspChoice lsp = choose_lsp_pattern(ctx);
  pattern.lsp.pattern = lsp.pattern;
  pattern.lsp_label_action = lsp.label_action;
  if (lsp.label_action == label_action_swap) pattern.lsp_out_label = first_label;

  if (!serves_routes(ctx)) {
    pattern.imp.pattern = choose_imp_pattern_for_others(ctx);
    return;
  }
  constexpr uint8_t host_prefix = 32;
  const bool lsr_optimized = ctx.prefix_length == host_prefix && dnxsdk_running_mpls_push_label_lsr_optimized_mode();
  pattern.imp.pattern = choose_imp_pattern_for_routes(ctx.flags, lsr_optimized);
  // Past this line the prefix is a host route in the optimized mode and its paths share their
  // first label.
  if (!lsr_optimized || !(ctx.flags.one_common_label || ctx.flags.common_first_label)) return;
  // Set in the pattern, so the store callbacks see it, while the context keeps what was parsed.
  pattern.flags.collapse_needed = true;
  if (ctx.flags.one_common_label || pattern.imp.pattern == FecPattern::first_label_in_route)
    pattern.imp_out_label = first_label;
}

// The patterns left out put labels in the route, in encapsulations alone or nowhere, and their
// level borrows next_fec.
bool has_own_fecs(FecPattern pattern) {
  return pattern == FecPattern::label_in_fec || pattern == FecPattern::labels_in_encap ||
         pattern == FecPattern::first_label_in_route;
}

// The level's pattern must be chosen before this call, as borrowing resets everything else in the
// level.
int provide_label_level(FecLevel& level, bool needs_fecs, const group_parse_ctx_t& ctx) {
  if (!needs_fecs) {
    borrow_fec(level, ctx.next_fec);
    return BCM_E_NONE;
  }
  if (const int rc = provide_ids(level, ctx); rc < 0) return rc;
  TRACE(VOG_LSPNH_EVENT__, "label level", ctx.trans, ctx.paths, level.action, level.ecmp_id, level.base_fec,
        ctx.flags.cascaded, ctx.flags.paired);
  return BCM_E_NONE;
}

uint32_t encap_ids_in(const ParsedSlot& slot) { return slot.encap_range & 0xF; }

// A path's first encapsulation id is that of its IMP level, and the others are those of its LSP level.
label_encap_t own_encap(const ParsedSlot& slot, const label_encap_t& before, bool takes_the_rest) {
  // A range that starts at 500 with 3 ids gives the IMP level id 500 with one entry, and the LSP
  // level 501 with two. With a single id, both levels get 500. out_lif_encap_type is added to
  // each.
  const auto first_id = static_cast<uint32_t>(slot.encap_range >> 32);
  label_encap_t encap{.action = static_cast<uint8_t>(before.id != 0 ? EncapAction::replace : EncapAction::create)};
  // Without reserved ids the result has an action but an id of 0.
  if (first_id == 0) return encap;
  const bool skips_first = takes_the_rest && encap_ids_in(slot) > 1;
  encap.num_entries = skips_first ? encap_ids_in(slot) - 1 : 1;
  encap.id = first_id + out_lif_encap_type + (skips_first ? 1 : 0);
  return encap;
}

bool may_need_encap(FecPattern pattern, const ParsedSlot& slot) {
  return !slot.labels.empty() && pattern != FecPattern::none && pattern != FecPattern::label_in_route;
}

// Where the entry pushes the common first label, a primary with only that label has nothing left
// to push. A primary with two labels gets an encapsulation, and so does a backup even with one.
bool pushes_in_encap(FecPattern pattern, const ParsedSlot& slot, bool is_backup) {
  if (!may_need_encap(pattern, slot)) return false;
  return pattern != FecPattern::first_label_in_route || slot.labels.count > 1 || is_backup;
}

// Sharing needs a range of exactly one id, since with more the two levels have ids of their own.
bool shares_swap_and_push(const group_parse_ctx_t& ctx, const ParsedSlot& slot) {
  return ctx.role == lsp_role_prefix && ctx.flags.used_by_route && ctx.flags.used_by_label && encap_ids_in(slot) == 1 &&
         shared_swap_push_encap_global_mode() != 0;
}

label_encap_t lsp_encap_of(const group_parse_ctx_t& ctx, FecPattern pattern, SlotIndex index) {
  const ParsedSlot& slot = ctx.slots[index.slot];
  if (ctx.role < lsp_role_prefix) return {};
  const bool te_over_te = ctx.flags.te_head && ctx.app == lsp_app_te;
  // On a BVI a slot gets its own encapsulation even when it has no labels.
  if (ctx.any_bvi || (pushes_in_encap(pattern, slot, index.is_backup) && !te_over_te)) {
    return own_encap(slot, slot.lsp_encap, /*takes_the_rest=*/true);
  }
  return {.id = ctx.flags.cascaded ? slot.path.encap_id : 0};
}

// The order of the cases decides: a TE head uses its path's encapsulation, a path over a TE head
// has none, and a shared one takes the LSP level's id, which must therefore be computed first.
// What is left gets its own encapsulation if it has labels to push there, or else the path's.
label_encap_t imp_encap_of(const group_parse_ctx_t& ctx, FecPattern pattern, SlotIndex index,
                           const label_encap_t& lsp_encap) {
  const ParsedSlot& slot = ctx.slots[index.slot];
  const fec_path_t& path = slot.path;
  if (ctx.role == lsp_role_te_head) return {.id = path.encap_id};
  if (ctx.is_over_te_head(path)) return {};
  if (shares_swap_and_push(ctx, slot)) return {.id = lsp_encap.id};

  // The label of a collapsed LSP needs an encapsulation even where the path's own would not.
  const bool for_own_labels =
      pushes_in_encap(pattern, slot, index.is_backup) && (pattern != FecPattern::label_in_fec || path.collapse_needed);
  const bool for_collapse = may_need_encap(pattern, slot) && has_collapse_label(path);
  if (for_own_labels || for_collapse) return own_encap(slot, slot.imp_encap, /*takes_the_rest=*/false);
  return {.id = path.encap_id};
}

// The slots that have results of their own: every primary, and the backups of protected paths.
std::vector<SlotIndex> computed_slots(const group_parse_ctx_t& ctx, bool paired) {
  // With three paths of which only path 1 is protected, the slots are 0, 1, 4 and 2: a backup
  // follows its primary and lies at the path count plus its path.
  std::vector<SlotIndex> indices;
  for (uint32_t path = 0; path < ctx.paths; ++path) {
    indices.push_back({path, path, /*is_backup=*/false});
    if (paired && path < ctx.slots.size() && ctx.slots[path].path.is_protected)
      indices.push_back({path, ctx.paths + path, /*is_backup=*/true});
  }
  return indices;
}

int compute_lsp(const group_parse_ctx_t& ctx, fec_pattern_rec_t& pattern) {
  choose_label_patterns(ctx, pattern);
  // A BVI gives the LSP level FECs of its own whatever its pattern.
  if (const int rc = provide_label_level(pattern.lsp, has_own_fecs(pattern.lsp.pattern) || ctx.any_bvi, ctx); rc < 0)
    return rc;
  if (const int rc = provide_label_level(pattern.imp, has_own_fecs(pattern.imp.pattern), ctx); rc < 0) {
    // Only ids that were newly reserved for the LSP level go back. If the level kept its range,
    // the context's level has the same base and nothing is freed.
    release_fec_level(ctx.trans, ctx.owner, pattern.lsp, ctx.lsp);
    return rc;
  }

  pattern.lsp_encaps.resize(ctx.slots.size());
  pattern.imp_encaps.resize(ctx.slots.size());
  for (const SlotIndex index : computed_slots(ctx, ctx.flags.paired)) {
    pattern.flags.shared_swap_push |= shares_swap_and_push(ctx, ctx.slots[index.slot]);
    // The LSP level comes first because imp_encap_of may take over its id.
    pattern.lsp_encaps[index.slot] = lsp_encap_of(ctx, pattern.lsp.pattern, index);
    pattern.imp_encaps[index.slot] = imp_encap_of(ctx, pattern.imp.pattern, index, pattern.lsp_encaps[index.slot]);
  }
  return BCM_E_NONE;
}

// A kind of none leaves the record as copied from the context, and a tunnel takes no FEC ids.
// Negative results are the failures.
int decide(vog_base_t object, const group_parse_ctx_t& ctx, fec_pattern_rec_t& pattern) {
  if (ctx.kind == FecKind::none) return BCM_E_NONE;
  if (ctx.kind == FecKind::lsp) return compute_lsp(ctx, pattern);
  if (ctx.kind == FecKind::tunnel) {
    pattern.group.pattern = FecPattern::encap_only;
    pattern.encap_action = encap_action_of(ctx.flags);
    return BCM_E_NONE;
  }
  const int rc = fec_pattern_alloc_nhgroup(ctx, pattern);
  if (rc >= 0 && ctx.kind == FecKind::link_level) fec_pattern_compute_l3intftxstats_obj(object, ctx, pattern);
  return rc;
}

// The flags only accumulate, so a mix for which nothing was noted is neither labelled nor
// unlabelled.
void note_stack(LabelMix& mix, const LabelStack& labels) {
  mix.labelled |= !labels.empty();
  mix.stacked |= labels.count > 1;
  mix.unlabelled |= labels.empty();
}

}  // namespace

LabelStack LabelStack::of(uint32_t count, const std::vector<uint32_t>& row) {
  // Labels past max_pushed_labels are dropped. The row must have at least as many entries as are
  // copied.
  LabelStack stack{.count = std::min(count, max_pushed_labels)};
  std::copy_n(row.begin(), stack.count, stack.labels.begin());
  return stack;
}

// The first labelled primary sets the common label. The two flags are only cleared here, so the
// parser has to set them before it notes any path. Labels 100 and then 100, 200 keep both, while
// 100 and then 300, or a path without labels, clear both.
void group_parse_ctx_t::note_primary_labels(const LabelStack& labels) {
  note_stack(flags.primaries, labels);
  if (!labels.empty() && common_label == no_fec_label) common_label = labels.first();
  if (labels.empty() || labels.first() != common_label) flags.one_common_label = flags.common_first_label = false;
}

// Compares with the label that the primaries set, so a primary must be noted first. With a common
// label of 100, a backup of 100, 200 clears one_common_label but keeps common_first_label.
void group_parse_ctx_t::note_backup_labels(const LabelStack& labels) {
  note_stack(flags.backups, labels);
  if (labels.count != 1) flags.one_common_label = false;
  if (labels.empty() || labels.first() != common_label) flags.one_common_label = flags.common_first_label = false;
}

void group_parse_alloc(group_parse_ctx_t* ctx) {
  // Two slots for each path, primaries before backups. The paths and the kind must be set by now,
  // and earlier slots are overwritten.
  ctx->slots.assign(size_t{2} * ctx->paths, {});
  if (ctx->kind == FecKind::group) srv_dwix_npd_group_parse_alloc(ctx);
}

void group_parse_dealloc(group_parse_ctx_t* ctx) {
  if (ctx->slots.empty()) return;
  if (ctx->kind == FecKind::group) srv_dwix_npd_group_parse_dealloc(ctx);
  ctx->slots = {};
}

void srv_dwix_npd_group_parse_alloc(group_parse_ctx_t* /*ctx*/) {}
void srv_dwix_npd_group_parse_dealloc(group_parse_ctx_t* /*ctx*/) {}

tuk_gulvatno fec_pattern_compute(vog_base_t object, const group_parse_ctx_t& ctx, fec_pattern_compute_cb_t store,
                                 fec_pattern_compute_path_cb_t store_path) {
  // The copied header brings the levels that the object holds, which is what lets decide keep
  // their ids.
  fec_pattern_rec_t pattern{static_cast<const FecHeader&>(ctx)};
  if (const int rc = decide(object, ctx, pattern); rc < 0) return rc;

  // The object's results are stored before those of its slots, and nothing is stored unless every
  // id was reserved.
  store(object, ctx, pattern);
  // Pairing is read from the pattern, since a TE head may have turned it on after parsing.
  for (const SlotIndex index : computed_slots(ctx, pattern.flags.paired)) {
    TRACE(VOG_NHGROUP_EVENT__, "slot computed", ctx.trans, index.path, index.slot, index.is_backup);
    if (store_path != nullptr) store_path(object, ctx, pattern, index.path, index.slot, index.is_backup ? 1 : 0);
  }
  return result_ok;
}

void release_fec_level(uint32_t trans, FecOwner owner, const FecLevel& old, const FecLevel& current) {
  // A level that borrowed its FEC has no ids to give back.
  if (!old.holds_ids()) return;
  // Compares bases, so a kept range stays reserved. When four paired paths move from base 5000 to
  // 6000, the 8 ids from 5000 go back with their ECMP ids. If the base stays but the forward
  // classes go, ECMP ids 40 to 47 shrink to 40 and the other seven are freed.
  if (!current.holds_ids() || current.base_fec != old.base_fec) {
    srv_fec_deallocate_fec_id(trans, /*npu=*/0, /*has_second=*/old.ecmp_id != 0, old.paired, old.paths, old.base_fec,
                              old.ecmp_id, forward_class_ecmp_ids, old.forward_class, owner);
  } else if (old.forward_class && !current.forward_class) {
    // The first of the classes' ECMP groups goes on as the plain group's.
    srv_fec_deallocate_fec_id(trans, /*npu=*/0, /*has_second=*/true, /*pair=*/false, old.paths, /*fec_id=*/0,
                              old.ecmp_id + 1, forward_class_ecmp_ids - 1, /*forward_class=*/true, owner);
  }
}

void fec_pattern_deallocate_l3intftxstats_obj(vog_base_t object, bool is_v6, const AdjacencyStats& stats) {
  uint32_t type = 0;
  uint32_t supported = 0;
  // The type is worked out again from the stored protocols, and the one in the stats is not used.
  tuk_l3intftxstats_supported_nh(stats.proto, stats.mpls_proto, is_v6, TxFlavour::link_level, &type, &supported);
  tuk_l3_intf_tx_stats_delete(type, object, is_v6, TxOwnerKind::next_hop, /*is_ip_form=*/true);
  // The descriptor goes last, after the counters have been deleted.
  rdesc_l3intftxstats_rdesc_free(stats.descriptor, object->trans_id);
}
