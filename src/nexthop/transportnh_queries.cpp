// The transport next hops that ask about the paths below another: for an encapsulation, a FEC or labels.

#include <algorithm>
#include <cerrno>

#include "common/objects.h"
#include "common/trace.h"
#include "mpls/lspnh_server.h"
#include "nexthop/nhgroup_server.h"
#include "nexthop/transportnh.h"

namespace {

using Answer = transportnh_out_params_t;

// The numbers are matched against the request's `filter` field by a plain cast, so they have to
// stay as the requester writes them. A number without an enumerator, such as 2, meets no case in
// the switch below: nothing is searched and the result record stays as it was.
enum class Filter : uint32_t { by_hash = 1, first_ipv4 = 3, ip_by_key = 4, by_lsp_id = 5 };

// These give a context without paths for an object of another table, or one that cannot be parsed.
group_parse_ctx_t only_if_parsed(group_parse_ctx_t ctx) {
  // The move has to be spelled out: a conditional expression is no implicit move of the parameter,
  // and the context with its slots would be copied.
  return ctx.flags.parse_failed ? group_parse_ctx_t{} : std::move(ctx);
}

group_parse_ctx_t parse_group(vog_hdl_t handle) {
  const auto* group = object_behind<srv_nhgroup_st>(handle);
  return group != nullptr ? only_if_parsed(srv_nhgroup_parse(*group)) : group_parse_ctx_t{};
}

group_parse_ctx_t parse_lsp(vog_hdl_t handle) {
  group_parse_ctx_t ctx;
  if (auto* lsp = object_behind<srv_lspnh_st>(handle)) srv_lspnh_parse(lsp, /*old=*/nullptr, ctx);
  return only_if_parsed(std::move(ctx));
}

// The span points into the context, so callers keep the context in a named variable while they
// walk it. Slots from index `paths` on are left out.
std::span<const ParsedSlot> primaries(const group_parse_ctx_t& ctx) { return std::span(ctx.slots).first(ctx.paths); }

std::span<const ParsedSlot> paths_of_group(const transportnh_parse_ctx_t& ctx) {
  return ctx.is_group() ? primaries(ctx.parent) : std::span<const ParsedSlot>();
}

bool is_link_level(const ParsedSlot& slot) {
  return slot.next_obj_type == group_next_ipllnh || slot.next_obj_type == group_next_ip6llnh;
}

// Looks at the first path alone and goes down at most one nested group. The LSP or group check
// comes before any slot is read, as a parent that failed to parse is neither.
tuk_gulvatno first_encap(const transportnh_parse_ctx_t& ctx, Answer& answer) {
  const auto report = [&](const ParsedSlot& slot) {
    answer = {.encap_id = slot.path.encap_id, .port = slot.path.port};
    return result_ok;
  };
  if (!ctx.is_lsp() && !ctx.is_group()) return EAGAIN;
  const ParsedSlot& first = ctx.parent.slots[0];
  if (ctx.is_lsp())
    return ctx.parent.next_type == lsp_next_ipllnh || ctx.parent.next_type == lsp_next_ip6llnh ? report(first) : EAGAIN;

  if (is_link_level(first)) return report(first);
  // A first path that is neither an adjacency nor a nested group, such as an LSP, succeeds with
  // the answer still cleared, so an encapsulation of 0 then means that there is none to report.
  if (first.next_obj_type != group_next_nhgroup) return result_ok;
  const group_parse_ctx_t nested = parse_group(first.next_obj);
  // The count is tested first because parse_group gives a context without paths when the handle
  // leads to no group or the parse fails.
  return nested.paths != 0 && is_link_level(nested.slots[0]) ? report(nested.slots[0]) : EAGAIN;
}

// Scales a 16-bit hash to an index below `paths` without a division. With 4 paths, a hash of 36864
// gives 147456 >> 16 = 2, and the highest, 65535, gives 262140 >> 16 = 3. A context without paths
// would still yield slot 0, so a caller that can have one tests the count first.
const ParsedSlot& slot_by_hash(const group_parse_ctx_t& ctx, uint16_t hash) {
  return ctx.slots[ctx.paths * hash >> 16];
}

// Appends, so the order of the calls is the order of the labels: those of the parent LSP go in
// before those of the transport LSP. A stack that does not fit whole is left out whole, and the
// answer keeps what it had.
void transportnh_parse_copy_path_labels(const LabelStack& stack, Answer& answer) {
  if (answer.num_labels + stack.count > max_pushed_labels) {
    TRACE(VOG_TRANSPORTNH_ERROR__, "too many labels to report", answer.num_labels, stack.count, max_pushed_labels);
    return;
  }
  std::copy_n(stack.labels.begin(), stack.count, &answer.labels[answer.num_labels]);
  answer.num_labels += stack.count;
  TRACE(VOG_TRANSPORTNH_EVENT__, "labels reported", stack.count, answer.num_labels);
}

// Sets field by field, since the path count and the labels already in the answer must survive.
void report_neighbour(const fec_path_t& path, Answer& answer) {
  answer.intf = path.intf;
  answer.overlay_protocol = path.overlay_protocol;
  answer.nh_addr = path.nh_addr;
  answer.nh_mac_addr = path.nh_mac_addr;
  answer.encap_id = path.encap_id;
}

// Follows the hash through a group of LSPs down to the LSP below the one chosen. False when the group has no LSP there.
bool follow_transport(const group_parse_ctx_t& group, uint16_t hash, Answer& answer) {
  if (group.paths == 0 || slot_by_hash(group, hash).next_obj_type != group_next_lspnh) return false;
  const group_parse_ctx_t transport = parse_lsp(slot_by_hash(group, hash).next_obj);
  // An LSP that does not lie over another LSP adds nothing, and that is a success: the labels
  // collected so far are the full answer.
  if (transport.next_type != lsp_next_lspnh) return true;

  const ParsedSlot& slot = slot_by_hash(transport, hash);
  // Replaces the parent's path count with that of the transport LSP.
  answer.num_paths = transport.paths;
  transportnh_parse_copy_path_labels(slot.labels, answer);
  if (transport.flags.cascaded) report_neighbour(slot.path, answer);
  return true;
}

tuk_gulvatno transportnh_parse_get_encap_based_on_hash(srv_transportnh_st& hop, const transportnh_parse_ctx_t& ctx) {
  const group_parse_ctx_t& parent = ctx.parent;
  // Cutting the hash to 16 bits keeps the index from slot_by_hash within the paths.
  const auto hash = static_cast<uint16_t>(hop.transportnh_in_params->hash);
  Answer answer{.num_paths = static_cast<uint16_t>(parent.paths)};
  tuk_gulvatno result = ctx.is_lsp() ? result_ok : EAGAIN;
  if (ctx.is_lsp()) {
    const ParsedSlot& slot = slot_by_hash(parent, hash);
    const bool over_group = parent.next_type == lsp_next_nhgroup;
    transportnh_parse_copy_path_labels(slot.labels, answer);
    // This return leaves the result record untouched, whereas the EAGAIN cases that reach the end
    // still store what was gathered, at least the path count.
    if (!parent.flags.cascaded && over_group && !follow_transport(parse_group(parent.next_obj), hash, answer))
      return EAGAIN;
    if (parent.flags.cascaded && over_group) report_neighbour(slot.path, answer);
    if (parent.flags.cascaded && !over_group) result = EAGAIN;
  }
  hop.transportnh_out_params.set(answer);
  return result;
}

bool report_if_ipv4(const ParsedSlot& slot, srv_transportnh_st& hop) {
  if (slot.next_obj_type != group_next_ipllnh) return false;
  hop.transportnh_out_params.set(
      {.encap_id = slot.path.encap_id, .intf = slot.path.intf, .npu_mask = slot.path.npu_mask});
  return true;
}

tuk_gulvatno transportnh_parse_get_first_ip_only_encap(srv_transportnh_st& hop, const transportnh_parse_ctx_t& ctx) {
  if (!ctx.is_group()) return EAGAIN;
  for (const ParsedSlot& slot : primaries(ctx.parent)) {
    if (report_if_ipv4(slot, hop)) break;
    // No type check is needed: for a path that is not a group the context is empty and the search
    // below finds nothing. any_of stops at the first match, so a later path cannot overwrite the
    // record.
    const group_parse_ctx_t nested = parse_group(slot.next_obj);
    if (std::ranges::any_of(primaries(nested), [&](const ParsedSlot& inner) { return report_if_ipv4(inner, hop); }))
      break;
  }
  return result_ok;
}

void transportnh_parse_get_ip_encap_based_on_key(srv_transportnh_st& hop, const transportnh_parse_ctx_t& ctx) {
  const transportnh_in_params_t& request = hop.transportnh_in_params;
  for (const ParsedSlot& slot : paths_of_group(ctx)) {
    const fec_path_t& path = slot.path;
    // The path's own family decides which address of the request is compared. The first path that
    // agrees in address and interface wins; without one the record is not written.
    const bool same_address = path.is_v6 ? path.nh_addr6 == request.nh_addr6 : path.nh_addr == request.nh_addr;
    if (!is_link_level(slot) || !same_address || path.intf != request.intf) continue;
    hop.transportnh_out_params.set({.encap_id = path.encap_id, .nh_mac_addr = path.nh_mac_addr});
    return;
  }
}

// Answers 0 when nothing matches. An LSP parent is matched itself; for a group, the match is two
// levels down, on the LSP below each path's LSP.
uint32_t transportnh_parse_get_encap_based_on_label(uint32_t lsp_id, const transportnh_parse_ctx_t& ctx) {
  const group_parse_ctx_t& parent = ctx.parent;
  if (ctx.is_lsp() && parent.role == lsp_role_tunnel && parent.app == lsp_app_te && parent.lsp_id == lsp_id)
    return parent.slots[0].imp_encap.id;
  for (const ParsedSlot& slot : paths_of_group(ctx)) {
    const group_parse_ctx_t below = parse_lsp(parse_lsp(slot.next_obj).next_obj);
    // The path count rules out a chain that breaks off at an object that is no LSP, whose empty
    // context must not pass for a match.
    if (below.paths != 0 && below.lsp_id == lsp_id) return below.slots[0].imp_encap.id;
  }
  return 0;
}

// The group's own FEC if all its paths are IPv4 adjacencies on the interface, else that of the first one that is. A
// nested group answers for itself, and ends the search.
uint32_t fec_on_interface(const group_parse_ctx_t& group, uint32_t intf, bool enters_nested_groups) {
  uint32_t matches = 0;
  uint32_t first_fec = 0;
  for (const ParsedSlot& slot : primaries(group)) {
    if (slot.next_obj_type == group_next_nhgroup && enters_nested_groups) {
      const group_parse_ctx_t nested = parse_group(slot.next_obj);
      const uint32_t fec_id = fec_on_interface(nested, intf, /*enters_nested_groups=*/false);
      // An earlier match gives way only to a nested group that matched in full. With 100 found
      // earlier, a nested group FEC of 500 answers 500, but a single nested path's FEC of 210
      // leaves 100. The test for 0 keeps a nested group without a FEC from hiding the earlier
      // match.
      return first_fec == 0 || (fec_id != 0 && fec_id == nested.group.group_fec) ? fec_id : first_fec;
    }
    // An interface of 0 in the request stands for any interface. One level down, a further nested
    // group is skipped here and counts as a path that does not match.
    if (slot.next_obj_type != group_next_ipllnh || (intf != 0 && slot.path.intf != intf)) continue;
    if (matches++ == 0) first_fec = slot.path.fec_id;
  }
  // With 3 paths, 3 matches answer the group's FEC and 2 answer the first match's. No match among
  // them answers 0.
  return matches == group.paths ? group.group.group_fec : first_fec;
}

}  // namespace

tuk_gulvatno transportnh_parse(srv_transportnh_st& hop, transportnh_parse_ctx_t& ctx) {
  if (hop.next_obj_type != transport_next_transportnh) {
    TRACE(VOG_TRANSPORTNH_ERROR__, "a request needs a transport next hop below it", hop.next_obj_type);
    return EINVAL;
  }
  const auto* implicit = object_behind<srv_transportnh_st>(hop.next_obj);
  // Without an implicit next hop the parent's kind stays none, so each query sees neither an LSP
  // nor a group.
  if (implicit == nullptr) return result_ok;
  ctx.implicit_fec_id = implicit->group_fec_id;

  // A parent that fails to parse is not an error here: the flag stays in the context, where
  // is_lsp() and is_group() turn it into false.
  if (auto* lsp = object_behind<srv_lspnh_st>(implicit->next_obj)) {
    srv_lspnh_parse(lsp, /*old=*/nullptr, ctx.parent);
    hop.lspnh_npu_id.set(vog_srv_lspnh_get_npu_id(lsp));
  } else if (const auto* group = object_behind<srv_nhgroup_st>(implicit->next_obj)) {
    ctx.parent = srv_nhgroup_parse(*group);
  } else {
    TRACE(VOG_TRANSPORTNH_ERROR__, "the implicit next hop has no LSP or group below it", implicit->next_obj_type);
    return EINVAL;
  }
  return result_ok;
}

tuk_gulvatno transportnh_parse_get_first_encap_req(srv_transportnh_st& hop, const transportnh_parse_ctx_t& ctx) {
  // The record is cleared before the search, so an EAGAIN leaves it empty rather than with an
  // earlier answer.
  return first_encap(ctx, hop.transportnh_out_params.edit() = {});
}

tuk_gulvatno transportnh_parse_get_filtered_encap_req(srv_transportnh_st& hop, const transportnh_parse_ctx_t& ctx) {
  switch (static_cast<Filter>(hop.transportnh_in_params->filter)) {
    case Filter::by_hash:
      return transportnh_parse_get_encap_based_on_hash(hop, ctx);
    case Filter::first_ipv4:
      return transportnh_parse_get_first_ip_only_encap(hop, ctx);
    case Filter::ip_by_key:
      transportnh_parse_get_ip_encap_based_on_key(hop, ctx);
      break;
    case Filter::by_lsp_id:
      hop.transportnh_out_params.set(
          {.encap_id = transportnh_parse_get_encap_based_on_label(hop.transportnh_in_params->label_or_lspnh_id, ctx)});
      break;
  }
  return result_ok;
}

tuk_gulvatno transportnh_parse_get_filtered_fec_req(srv_transportnh_st& hop, const transportnh_parse_ctx_t& ctx) {
  const uint32_t intf = hop.transportnh_in_params->intf;
  // Always written, with 0 for a parent that is not a parsed group.
  hop.transportnh_out_params.set(
      {.fec_id = ctx.is_group() ? fec_on_interface(ctx.parent, intf, /*enters_nested_groups=*/true) : 0});
  return result_ok;
}

tuk_gulvatno transportnh_parse_get_tnh_fec_req(srv_transportnh_st& hop, const transportnh_parse_ctx_t& ctx) {
  hop.transportnh_out_params.set({.fec_id = ctx.implicit_fec_id});
  return result_ok;
}
