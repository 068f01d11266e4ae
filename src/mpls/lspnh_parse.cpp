// Reads an LSP next hop, and the object below it, into a context for the FEC-pattern engine.

#include "common/objects.h"
#include "mpls/lspnh_server.h"
#include "nexthop/fec_client.h"
#include "nexthop/ipllnh_server.h"
#include "tables/exceptionnh.h"
#include "tables/nhgroup.h"

namespace {

// Turns an LSP next hop and the object below it into a group_parse_ctx_t. srv_lspnh_parse checks
// the counts, resets the context and allocates its slots; parse_next_obj then copies paths from
// whichever kind of object lies below, and parse_labels adds the next hop's own labels and
// encapsulations. That order matters, because parse_labels looks at the protection of a path to
// decide whether its backup slot is filled. The helpers share nothing but the context, and a
// failure is reported as a flag in it.
void take_paths(const auto& below, group_parse_ctx_t& ctx) {
  for (uint32_t path = 0; path < ctx.paths; ++path) {
    fec_path_t& primary = ctx.slots[path].path = below.path[path];
    // The protection of a TE head below is the head's own business.
    if (ctx.is_over_te_head()) primary.is_protected = false;
    if (primary.is_protected) ctx.backup_of(path).path = below.bkup_path[path];
    ctx.flags.primary_complete |= primary.complete != 0;
    ctx.flags.backup_complete |= ctx.backup_of(path).path.complete != 0;
  }
}

// Pairing is dropped over a TE head to agree with take_paths, which clears the protection of the
// paths there.
void parse_group_below(const srv_nhgroup_st& group, group_parse_ctx_t& ctx) {
  ctx.next_fec = group.group_fec_id;
  ctx.any_bvi = group.group_is_bvi;
  ctx.flags.te_head = group.group_is_any_path_tehead;
  ctx.flags.paired = group.group_with_protection && !ctx.is_over_te_head();
  ctx.flags.cascaded = group.group_is_cascaded && !ctx.any_bvi;
  take_paths(group, ctx);
}

void parse_lsp_below(const srv_lspnh_st& lsp, const srv_lspnh_st& below, group_parse_ctx_t& ctx) {
  if (ctx.role == lsp_role_te_head) {
    ctx.flags.collapse_needed = true;
    ctx.flags.primaries.labelled = lsp.tehead_labeled;
  }
  take_paths(below, ctx);
}

// The first matching type wins. A group or an LSP next hop below returns early and so keeps the
// protection that take_paths copied.
void parse_next_obj(const srv_lspnh_st& lsp, group_parse_ctx_t& ctx) {
  if (const auto* group = object_behind<srv_nhgroup_st>(ctx.next_obj)) return parse_group_below(*group, ctx);
  if (const auto* below = object_behind<srv_lspnh_st>(ctx.next_obj)) return parse_lsp_below(lsp, *below, ctx);

  if (const std::optional<LinkLevelPath> hop = link_level_path(ctx.next_obj)) {
    ctx.slots[0].path = hop->path;
    ctx.next_fec = hop->path.fec_id;
  } else if (const auto* exception = object_behind<srv_exceptionnh_st>(ctx.next_obj)) {
    ctx.slots[0].path = exception_path(*exception);
  }
  // Here the protection is the LSP next hop's own, and it replaces what came with the copied path.
  for (uint32_t path = 0; path < ctx.paths; ++path) ctx.slots[path].path.is_protected = lsp.is_protected[path];
}

void parse_labels(const srv_lspnh_st& lsp, uint32_t path, group_parse_ctx_t& ctx) {
  ParsedSlot& primary = ctx.slots[path];
  primary.labels = LabelStack::of(lsp.num_labels[path], lsp.label_array.row(path));
  primary.encap_range = lsp.encap_id[path];
  primary.imp_encap = lsp.imp_encap[path];
  primary.lsp_encap = lsp.lsp_encap[path];
  ctx.note_primary_labels(primary.labels);
  if (!primary.path.is_protected) return;

  ParsedSlot& backup = ctx.backup_of(path);
  backup.labels = LabelStack::of(lsp.b_num_labels[path], lsp.bkup_label_array.row(path));
  backup.encap_range = lsp.bkup_encap_id[path];
  backup.imp_encap = lsp.bkup_imp_encap[path];
  backup.lsp_encap = lsp.bkup_lsp_encap[path];
  ctx.note_backup_labels(backup.labels);
  // One protected path pairs the whole object: with 4 paths of which one is protected, the flag is
  // raised for all.
  ctx.flags.paired = true;
}

}  // namespace

bool counts_fit(const srv_lspnh_st& lsp) {
  // Comes first because the count bounds the loop over the label counts. A count of 0 passes here
  // and is turned down by srv_lspnh_parse.
  if (lsp.repeat_count > max_fec_paths) return false;
  for (uint32_t path = 0; path < lsp.repeat_count; ++path) {
    if (std::max(lsp.num_labels[path], lsp.b_num_labels[path]) > max_pushed_labels) return false;
  }
  return true;
}

void srv_lspnh_parse(srv_lspnh_t lsp, srv_lspnh_t old, group_parse_ctx_t& ctx) {
  if (lsp->repeat_count == 0 || !counts_fit(*lsp)) {
    ctx = {{.flags = {.parse_failed = true}}};
    return;
  }
  lsp->transport_num_paths.set(lsp->repeat_count);
  ctx = {{.kind = FecKind::lsp,
          .owner = FecOwner::lspnh,
          .trans = lsp->trans_id,
          .old_trans = old != nullptr ? old->trans_id : 0,
          .paths = lsp->repeat_count,
          .flags = {.cascaded = true,
                    .used_by_route = lsp->is_used_by_iproute != 0,
                    .used_by_label = lsp->is_used_by_mplslabel != 0,
                    .propagate_ttl = lsp->propagate_ttl != 0,
                    .one_common_label = true,
                    .common_first_label = true},
          .lsp = lsp_level(*lsp),
          .imp = imp_level(*lsp),
          .role = lsp->role,
          .app = lsp->app_id}};
  ctx.lsp_id = lsp->lspnh_id;
  ctx.prefix_length = lsp->prefix_len;
  ctx.next_obj = lsp->next_obj;
  ctx.next_type = lsp->next_obj_type;
  // Needs the path count set above, and has to precede the parsing that writes into the slots.
  group_parse_alloc(&ctx);

  parse_next_obj(*lsp, ctx);
  for (uint32_t path = 0; path < ctx.paths; ++path) parse_labels(*lsp, path, ctx);
  // A label common to the whole stack is the stronger finding, so the two flags do not both stay
  // set.
  if (ctx.flags.one_common_label) ctx.flags.common_first_label = false;
  // Overrides parse_group_below: a tunnel over a BVI group had the flag cleared there and gets it
  // back here.
  if (ctx.role <= lsp_role_tunnel) ctx.flags.cascaded = true;

  const vog_base_t below = vog_hdl_get_obj(ctx.next_obj);
  TRACE(VOG_LSPNH_EVENT__, "parsed", ctx.trans, ctx.old_trans, ctx.lsp_id, ctx.role, ctx.app, ctx.paths,
        ctx.common_label);
  TRACE(VOG_LSPNH_EVENT__, "the object below", ctx.trans, below != nullptr ? below->trans_id : 0, ctx.next_type,
        ctx.next_fec, ctx.flags.cascaded, ctx.flags.paired, lsp->local_label);
}
