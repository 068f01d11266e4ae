// Reads a generic next-hop group, and the objects that its paths lead to, into a context for the FEC-pattern engine.

#include "common/objects.h"
#include "nexthop/dwix.h"
#include "nexthop/fec_client.h"
#include "nexthop/ipllnh_server.h"
#include "nexthop/nhgroup_server.h"
#include "sdk/trap.h"
#include "tables/exceptionnh.h"
#include "tables/lspnh.h"

namespace {

class GroupParser {
 public:
  GroupParser(const srv_nhgroup_st& group, group_parse_ctx_t& ctx) : group_(group), ctx_(ctx), flags_(ctx.flags) {}

  void parse_path(uint32_t path) {
    ParsedSlot& slot = take_next_obj(path, group_.next_obj[path], group_.next_obj_type[path]);
    const bool has_backup_below = parse_primary(path, slot);
    if (flags_.parse_failed || !slot.path.is_protected) return;
    flags_.paired = true;
    if (!has_backup_below)
      parse_backup(take_next_obj(ctx_.paths + path, group_.backup_next_obj[path], group_.backup_next_obj_type[path]));
  }

 private:
  ParsedSlot& take_next_obj(uint32_t slot, vog_hdl_t handle, uint32_t type) {
    TRACE(VOG_NHGROUP_EVENT__, "next object", ctx_.trans, slot, type, handle);
    return ctx_.slots[slot] = {.next_obj = handle, .next_obj_type = type};
  }

  // The object behind a slot, without which the parse fails.
  template <class Object>
  const Object* require_next_obj(const ParsedSlot& slot) {
    const Object* object = object_behind<Object>(slot.next_obj);
    flags_.parse_failed |= object == nullptr;
    return object;
  }

  // True when the object below has brought the path's backup with it.
  bool parse_primary(uint32_t path, ParsedSlot& slot) {
    switch (slot.next_obj_type) {
      case group_next_none:
        flags_.parse_failed = true;
        break;
      case group_next_lspnh:
        return parse_lsp(path, slot);
      case group_next_ipllnh:
      case group_next_ip6llnh:
        ctx_.any_bvi |= parse_link_level(slot);
        slot.path.is_protected = group_.is_protected[path];
        slot.path.failover_rdesc_id = group_.protectnh_failover_rdesc_id[path];
        break;
      case group_next_nhgroup:
        parse_nested_group(slot);
        break;
      case group_next_exception:
        parse_exception(slot);
        break;
      case group_next_unresolved_port:
      case group_next_unresolved_fec:
        flags_.cascaded = slot.next_obj_type == group_next_unresolved_port;
        break;
      default:
        break;
    }
    return false;
  }

  void parse_backup(ParsedSlot& slot) {
    if (slot.next_obj_type == group_next_none) flags_.parse_failed = true;
    if (slot.next_obj_type == group_next_ipllnh || slot.next_obj_type == group_next_ip6llnh) parse_link_level(slot);
    if (const auto* lsp = slot.next_obj_type == group_next_lspnh ? require_next_obj<srv_lspnh_st>(slot) : nullptr) {
      take_lsp(*lsp, lsp->transport_prim, slot.path);
      place_above_fecs(flags_);
    }
  }

  void take_lsp(const srv_lspnh_st& lsp, const fec_path_t& view, fec_path_t& path) {
    const bool is_te_head = lsp.role == lsp_role_te_head;
    path = view;
    path.transport_encap = is_te_head ? transport_te_head : transport_lsp;
    flags_.te_head |= is_te_head;
  }

  bool parse_lsp(uint32_t path, ParsedSlot& slot) {
    const auto* lsp = require_next_obj<srv_lspnh_st>(slot);
    if (lsp == nullptr) return false;
    take_lsp(*lsp, lsp->transport_prim, slot.path);
    // A TE head is collapsed into the group, whose FEC then leads to the tunnel's port.
    flags_.cascaded = flags_.te_head;
    if (!flags_.cascaded) place_above_fecs(flags_);

    const bool brings_backup = slot.path.collapse_needed && slot.path.is_protected;
    if (brings_backup) ctx_.backup_of(path).path = lsp->transport_bkup;
    return brings_backup;
  }

  // True when the next hop is on a BVI.
  bool parse_link_level(ParsedSlot& slot) {
    const std::optional<LinkLevelPath> hop = link_level_path(slot.next_obj);
    flags_.parse_failed |= !hop;
    if (hop) slot.path = hop->path;
    return hop && hop->is_bvi;
  }

  void parse_nested_group(ParsedSlot& slot) {
    const auto* nested = require_next_obj<srv_nhgroup_st>(slot);
    flags_.parse_failed |= nested != nullptr && nested->group_fec_id == 0;
    if (flags_.parse_failed) return;

    slot.path = {.fec_id = nested->group_fec_id,
                 .complete = true,
                 .is_v6 = nested->path[0].is_v6,
                 .transport_encap = transport_nested_group};
    ctx_.any_bvi |= nested->group_is_bvi != 0;
    place_above_fecs(flags_);
    TRACE(VOG_NHGROUP_EVENT__, "nested group", ctx_.trans, slot.path.fec_id, nested->is_forward_class);
    if (nested->is_forward_class) {
      srv_dwix_npd_collapse(*nested, ctx_);
      ctx_.forward_class = true;
    }
  }

  void parse_exception(ParsedSlot& slot) {
    const auto* exception = require_next_obj<srv_exceptionnh_st>(slot);
    if (exception == nullptr) return;
    fec_path_t& path = slot.path = exception_path(*exception);
    if (path.exception_type == exception_glean)
      dnxsdk_trap_ip_cache_fetch(/*npu=*/0, ip_trap_incomplete, path.is_v6, &path.port, &path.fec_id);
    TRACE(VOG_NHGROUP_EVENT__, "exception path", ctx_.trans, path.exception_type, path.exception_proto, path.port,
          path.fec_id);
  }

  const srv_nhgroup_st& group_;
  group_parse_ctx_t& ctx_;
  FecFlags& flags_;
};

}  // namespace

group_parse_ctx_t srv_nhgroup_parse(const srv_nhgroup_st& group, const srv_nhgroup_st* old) {
  if (group.num_primary_paths == 0 || group.num_primary_paths > max_fec_paths)
    return {{.flags = {.parse_failed = true}}};

  // A group is cascaded until a path says otherwise.
  group_parse_ctx_t ctx{{.kind = FecKind::group,
                         .owner = FecOwner::nhgroup,
                         .trans = group.trans_id,
                         .old_trans = old != nullptr ? old->trans_id : 0,
                         .paths = group.num_primary_paths,
                         .flags = {.cascaded = true},
                         .group = group_level(group)}};
  TRACE(VOG_NHGROUP_EVENT__, "parsing", ctx.trans, ctx.old_trans, group.group_id->id, ctx.paths, ctx.group.paths,
        ctx.group.group_fec);
  group_parse_alloc(&ctx);

  GroupParser parser(group, ctx);
  for (uint32_t path = 0; path < ctx.paths && !ctx.flags.parse_failed; ++path) parser.parse_path(path);
  if (!ctx.flags.parse_failed) srv_dwix_npd_parse_post_proc(group, old, ctx);
  return ctx;
}
