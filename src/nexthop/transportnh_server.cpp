// The transport next hops that have hardware: one FEC on top of the parent, or label encapsulations for the paths of
// the implicit next hop's parent, with or without FECs above them.

#include <algorithm>
#include <span>

#include "common/callbacks.h"
#include "common/npu.h"
#include "common/objects.h"
#include "common/undo.h"
#include "mpls/lspnh_server.h"
#include "nexthop/fec_client.h"
#include "nexthop/transportnh.h"
#include "rdesc/mpls_pwe_lif_rdesc.h"
#include "tables/exceptionnh.h"
#include "tables/lspnh.h"
#include "tables/nhgroup.h"

namespace {

// What an update has left to the old state.
constexpr uint32_t event_group_replaced = 1;
constexpr uint32_t event_imp_replaced = 2;

FecKind kind_of(const srv_transportnh_st& hop) { return static_cast<FecKind>(hop.tnh_group_type.get()); }

bool pushes_labels(TransportRequest request) {
  return request == TransportRequest::hfec_label_encap || request == TransportRequest::label_encap;
}

FecLevel own_level(const srv_transportnh_st& hop) {
  return {.pattern = static_cast<FecPattern>(hop.group_pattern_value.get()),
          .action = static_cast<FecAction>(hop.group_fec_action.get()),
          .base_fec = hop.group_fec_id,
          .group_fec = hop.group_fec_id,
          .paths = 1,
          .paired = hop.group_with_protection != 0};
}

// The ids of a request's FECs. On an early revision they are reserved in pairs, though only one for each path is
// written.
FecLevel reserved_imp_level(const srv_transportnh_st& hop) {
  return {.pattern = static_cast<FecPattern>(hop.imp_pattern_value.get()),
          .action = static_cast<FecAction>(hop.imp_fec_action.get()),
          .base_fec = hop.imp_base_fec_id,
          .ecmp_id = hop.imp_ecmp_fec_id,
          .group_fec = hop.transportnh_imp_group_fec_id,
          .paths = hop.lspnh_num_paths,
          .paired = hop.group_with_protection != 0};
}

FecLevel written_imp_level(const srv_transportnh_st& hop) {
  FecLevel level = reserved_imp_level(hop);
  level.paired = false;
  return level;
}

// Each kind of request has levels of its own, so what another kind left in the object must not stay.
void store_levels(srv_transportnh_st& hop, const fec_pattern_rec_t& pattern) {
  hop.tnh_group_type.set(static_cast<uint32_t>(pattern.kind));
  hop.group_is_cascaded.set(pattern.flags.cascaded);
  hop.group_with_protection.set(pattern.flags.paired);
  hop.group_pattern_value.set(static_cast<uint32_t>(pattern.group.pattern));
  hop.group_fec_action.set(static_cast<uint8_t>(pattern.group.action));
  hop.group_fec_id.set(pattern.group.group_fec);
  hop.lspnh_num_paths.set(pattern.kind == FecKind::lsp ? pattern.paths : 0);
  hop.role.set(pattern.role);
  hop.imp_pattern_value.set(static_cast<uint32_t>(pattern.imp.pattern));
  hop.imp_fec_action.set(static_cast<uint8_t>(pattern.imp.action));
  hop.imp_base_fec_id.set(pattern.imp.base_fec);
  hop.imp_ecmp_fec_id.set(pattern.imp.ecmp_id);
  hop.transportnh_imp_group_fec_id.set(pattern.imp.group_fec);
  hop.path.clear_all();
  hop.imp_encap.clear_all();
  hop.mpls_pwe_type.set(false);
  hop.mpls_pwe_lif_rdesc_id.clear_all();
}

void srv_transportnh_pattern_compute_cb(vog_base_t object, const group_parse_ctx_t& ctx,
                                        const fec_pattern_rec_t& pattern) {
  srv_transportnh_st& hop = *vog_srv_base_to_transportnh(object);
  store_levels(hop, pattern);
  if (pattern.kind == FecKind::lsp) {
    hop.transport_prim_fec_id.set(ctx.slots[0].path.fec_id);
    hop.lspnh_next_obj_type.set(ctx.next_type);
  }
  TRACE(VOG_TRANSPORTNH_EVENT__, "computed", hop.trans_id, pattern.kind, pattern.group.action, pattern.group.group_fec,
        pattern.imp.pattern, pattern.imp.action, pattern.imp.group_fec);
}

void srv_transportnh_pattern_compute_path_cb(vog_base_t object, const group_parse_ctx_t& ctx,
                                             const fec_pattern_rec_t& pattern, uint32_t path_index, uint32_t slot_index,
                                             uint8_t is_backup) {
  const SlotIndex index{path_index, slot_index, is_backup != 0};
  if (index.is_backup) return;  // a request has none, whatever its parent has
  srv_transportnh_st& hop = *vog_srv_base_to_transportnh(object);
  const ParsedSlot& slot = ctx.slots[index.slot];
  hop.path.set(index.path, {.npu_mask = slot.path.npu_mask, .fec_id = slot.path.fec_id, .complete = true});
  if (pattern.kind != FecKind::lsp) return;
  hop.imp_encap.set(index.path, pattern.imp_encaps[index.slot]);
  hop.num_labels.set(index.path, slot.labels.count);
  for (uint32_t i = 0; i < max_pushed_labels; ++i) hop.label_array.set(index.path, i, slot.labels.labels[i]);
}

std::vector<HeldEncap> held_pseudowires(const srv_transportnh_st& hop);
std::vector<HeldEncap> held_by_paths(const srv_transportnh_st& hop);

void srv_transportnh_execute_cb(vog_base_t object, vog_base_t old, fec_pattern_exec_rec_t* record, uint32_t* replay) {
  const srv_transportnh_st& hop = *vog_srv_base_to_transportnh(object);
  fec_pattern_exec_rec_t& exec = *record;
  load_header(hop, kind_of(hop), FecOwner::transportnh, exec, replay);
  // An update has deleted the old entries that the paths no longer have, before the write.
  if (old != nullptr) {
    std::vector<HeldEncap> held = encaps_held_on(hop.held_encap, exec.npu);
    std::ranges::copy(held_pseudowires(*vog_srv_base_to_transportnh(old)), std::back_inserter(held));
    exec.held = kept_encaps(held, held_by_paths(hop));
  }
  exec.paths = hop.path.size();
  exec.group = own_level(hop);
  exec.imp = written_imp_level(hop);
  exec.flags = {.paired = exec.kind == FecKind::transport_group && exec.group.paired,
                .cascaded = hop.group_is_cascaded != 0};
  exec.role = hop.role;
  exec.is_pwe = hop.mpls_pwe_type;
  exec.encap_param = hop.transportnh_in_params->encap_param;
}

void srv_transportnh_execute_path_cb(vog_base_t object, vog_base_t /*old*/, fec_pattern_exec_rec_t* exec, uint32_t path,
                                     uint32_t /*slot*/, uint8_t /*is_backup*/, fec_pattern_path_rec_t* record) {
  const srv_transportnh_st& hop = *vog_srv_base_to_transportnh(object);
  if (const auto* exception = object_behind<srv_exceptionnh_st>(hop.next_obj)) {
    *record = {.path = exception_path(*exception), .is_exception = true};
    return;
  }
  *record = {.path = hop.path[path],
             .failover_id = failover_id_of(hop.path[path], *exec),
             .labels = LabelStack::of(hop.num_labels[path], hop.label_array.row(path)),
             .imp_encap = hop.imp_encap[path],
             .pwe_lif_descriptor = hop.mpls_pwe_lif_rdesc_id[path]};
}

// A FEC of its own is needed only above a parent whose FECs lead to ports.
void parse_parent(srv_transportnh_st& hop, uint32_t paths, uint32_t fec_id, bool cascaded, group_parse_ctx_t& ctx) {
  hop.num_primary_paths.set(paths);
  hop.num_bkup_paths.set(paths);
  ctx.slots[0].path = {.fec_id = fec_id, .complete = true};
  ctx.flags.parse_failed = fec_id == 0;
  if (cascaded) place_above_fecs(ctx.flags);
}

tuk_gulvatno compute_own_group(srv_transportnh_st& hop, const srv_transportnh_st* old) {
  group_parse_ctx_t ctx{{.kind = FecKind::transport_group,
                         .owner = FecOwner::transportnh,
                         .trans = hop.trans_id,
                         .old_trans = old != nullptr ? old->trans_id : 0,
                         .paths = 1,
                         .flags = {.cascaded = true},
                         .group = own_level(hop)}};
  group_parse_alloc(&ctx);
  if (const auto* exception = object_behind<srv_exceptionnh_st>(hop.next_obj)) {
    ctx.slots[0].path = exception_path(*exception);
    TRACE(VOG_TRANSPORTNH_EVENT__, "exception below", ctx.trans, exception->exception_type, exception->exception_proto);
  } else if (const auto* lsp = object_behind<srv_lspnh_st>(hop.next_obj)) {
    parse_parent(hop, lsp->repeat_count, lsp->imp_group_fec_id, lsp->group_is_cascaded, ctx);
  } else if (const auto* group = object_behind<srv_nhgroup_st>(hop.next_obj)) {
    parse_parent(hop, group->num_primary_paths, group->group_fec_id, group->group_is_cascaded, ctx);
  }
  TRACE(VOG_TRANSPORTNH_EVENT__, "parsed", ctx.trans, hop.next_obj_type, ctx.slots[0].path.fec_id, ctx.flags.cascaded,
        ctx.flags.paired);
  if (ctx.flags.parse_failed) TRACE(VOG_TRANSPORTNH_ERROR__, "the parent has no FEC", ctx.trans, ctx.old_trans);
  return compute_if_parsed(hop, ctx, VOG_TRANSPORTNH_ERROR__, srv_transportnh_pattern_compute_cb,
                           srv_transportnh_pattern_compute_path_cb);
}

// Makes the parent's context that of a request, which has encapsulations of its own and serves only routes.
void adopt_parent(const srv_transportnh_st& hop, group_parse_ctx_t& ctx) {
  ctx.owner = FecOwner::transportnh;
  ctx.trans = hop.trans_id;
  ctx.any_bvi = ctx.flags.paired = ctx.flags.used_by_label = false;
  ctx.flags.used_by_route = true;
  ctx.lsp = ctx.imp = {};
  for (uint32_t path = 0; path < ctx.paths; ++path) {
    ParsedSlot& slot = ctx.slots[path];
    slot.encap_range = hop.tnh_encap_id[path];
    slot.imp_encap = slot.lsp_encap = {};
  }
}

tuk_gulvatno compute_request(srv_transportnh_st& hop, const group_parse_ctx_t& ctx) {
  return fec_pattern_compute(&hop, ctx, srv_transportnh_pattern_compute_cb, srv_transportnh_pattern_compute_path_cb);
}

tuk_gulvatno transportnh_parse_create_label_encap_req(srv_transportnh_st& hop, group_parse_ctx_t& ctx) {
  const transportnh_in_params_t& request = hop.transportnh_in_params;
  const uint32_t label = request.label_or_lspnh_id != 0 ? request.label_or_lspnh_id : request.default_label;
  ctx.role = lsp_role_tunnel;
  for (uint32_t path = 0; path < ctx.paths && label != 0; ++path) {
    ctx.slots[path].labels = {.count = 1, .labels = {label}};
    ctx.flags.primaries.labelled = true;
    TRACE(VOG_TRANSPORTNH_EVENT__, "path labelled", ctx.trans, path, label, ctx.slots[path].encap_range);
  }
  return compute_request(hop, ctx);
}

// Frees the descriptors that are not among `kept`.
void free_pwe_descriptors(uint32_t trans, const std::vector<uint32_t>& descriptors, const std::vector<uint32_t>& kept) {
  for (const uint32_t descriptor : descriptors) {
    if (descriptor != 0 && std::ranges::find(kept, descriptor) == kept.end())
      rdesc_mpls_pwe_lif_rdesc_free(descriptor, trans);
  }
}

// Those of the paths, and after them those of pseudowires that paths no longer have, whose entries could not be
// deleted: their LIFs stay in them until a delete succeeds.
std::vector<uint32_t> pwe_descriptors(const srv_transportnh_st& hop) {
  return hop.mpls_pwe_lif_rdesc_id.slice(0, hop.mpls_pwe_lif_rdesc_id.size());
}

std::vector<uint32_t> undeleted_pwe_descriptors(const srv_transportnh_st& hop) {
  return hop.mpls_pwe_lif_rdesc_id.slice(hop.lspnh_num_paths, hop.mpls_pwe_lif_rdesc_id.size());
}

bool has_lif(uint32_t descriptor, uint32_t npu) {
  return rdesc_mpls_pwe_lif_rdesc_get_mpls_pwe_lif(descriptor, npu) != 0;
}

bool has_lif_anywhere(uint32_t descriptor) {
  for (const uint32_t npu : card_npus()) {
    if (has_lif(descriptor, npu)) return true;
  }
  return false;
}

// Each path of a pseudowire has a descriptor for its LIF, and keeps the one that it has.
tuk_gulvatno compute_pseudowire(srv_transportnh_st& hop, const group_parse_ctx_t& ctx) {
  const std::vector<uint32_t> inherited = pwe_descriptors(hop);
  // Those whose entries every NPU has deleted since are given back.
  std::vector<uint32_t> undeleted = undeleted_pwe_descriptors(hop);
  std::erase_if(undeleted, [](uint32_t descriptor) { return !has_lif_anywhere(descriptor); });
  std::vector<uint32_t> descriptors =
      hop.mpls_pwe_lif_rdesc_id.slice(0, std::min(ctx.paths, hop.lspnh_num_paths.get()));
  descriptors.resize(ctx.paths);
  auto undo_descriptors = undo([&] { free_pwe_descriptors(hop.trans_id, descriptors, inherited); });
  for (uint32_t& descriptor : descriptors) {
    if (const tuk_gulvatno rc =
            descriptor == 0 ? rdesc_mpls_pwe_lif_rdesc_alloc(&descriptor, hop.trans_id) : result_ok) {
      return FAILURE(rc, VOG_TRANSPORTNH_ERROR__, "no descriptor for a pseudowire's LIF", hop.trans_id);
    }
  }
  if (const tuk_gulvatno rc = compute_request(hop, ctx)) return rc;
  undo_descriptors.dismiss();
  hop.mpls_pwe_type.set(true);
  descriptors.insert(descriptors.end(), undeleted.begin(), undeleted.end());
  hop.mpls_pwe_lif_rdesc_id.assign(descriptors);
  return result_ok;
}

tuk_gulvatno transportnh_parse_create_hfec_label_encap_req(srv_transportnh_st& hop, group_parse_ctx_t& ctx) {
  const transportnh_in_params_t& request = hop.transportnh_in_params;
  const uint32_t label = request.pwe_label != 0 ? request.pwe_label : request.default_label;
  // The range that an early revision reserves in pairs is never kept.
  ctx.flags.paired = fia_asic_type_is_A0_A1() != 0;
  ctx.imp = written_imp_level(hop);
  for (uint32_t path = 0; path < ctx.paths; ++path) {
    ParsedSlot& slot = ctx.slots[path];
    slot.imp_encap = hop.imp_encap[path];
    if (label == 0) continue;
    if (slot.labels.is_full())
      return FAILURE(EINVAL, VOG_TRANSPORTNH_ERROR__, "no room for another label", ctx.trans, path);
    slot.labels.push_front(label);
    ctx.note_primary_labels(slot.labels);
  }
  return request.pwe_label != 0 ? compute_pseudowire(hop, ctx) : compute_request(hop, ctx);
}

tuk_gulvatno answer_query(srv_transportnh_st& hop, const transportnh_parse_ctx_t& ctx) {
  store_levels(hop, {});
  switch (request_of(hop)) {
    case TransportRequest::first_encap:
      return transportnh_parse_get_first_encap_req(hop, ctx);
    case TransportRequest::filtered_encap:
      return transportnh_parse_get_filtered_encap_req(hop, ctx);
    case TransportRequest::filtered_fec:
      return transportnh_parse_get_filtered_fec_req(hop, ctx);
    default:
      return result_ok;
  }
}

tuk_gulvatno transportnh_parse_req(srv_transportnh_st& hop) {
  hop.parse_failed.set(false);
  transportnh_parse_ctx_t ctx;
  if (const tuk_gulvatno rc = transportnh_parse(hop, ctx)) return rc;
  if (!pushes_labels(request_of(hop))) return answer_query(hop, ctx);

  if (!ctx.is_lsp())
    return FAILURE(EINVAL, VOG_TRANSPORTNH_ERROR__, "labels need an LSP next hop below them", hop.trans_id);
  adopt_parent(hop, ctx.parent);
  return request_of(hop) == TransportRequest::label_encap
             ? transportnh_parse_create_label_encap_req(hop, ctx.parent)
             : transportnh_parse_create_hfec_label_encap_req(hop, ctx.parent);
}

tuk_gulvatno srv_transportnh_create_pre_hw(const rdesc_ctx_t& ctx) {
  srv_transportnh_st& hop = *vog_srv_base_to_transportnh(ctx.new_obj);
  TRACE(VOG_LSPNH_EVENT__, "before a transport next hop is written", hop.trans_id, hop.table_op);
  if (!begin_parse(hop)) return result_ok;
  if (request_of(hop) != TransportRequest::own_group) return transportnh_parse_req(hop);
  return compute_own_group(hop, vog_srv_base_to_transportnh(ctx.old_obj));
}

std::vector<HeldEncap> held_by_paths(const srv_transportnh_st& hop) {
  const FecSite site = fec_site_of(hop, FecOwner::transportnh);
  std::vector<HeldEncap> held;
  for (uint32_t path = 0; path < hop.lspnh_num_paths; ++path) {
    note_held_encaps(site, hop.path[path], hop.imp_encap[path], /*lsp=*/{}, hop.mpls_pwe_lif_rdesc_id[path], held);
  }
  // A pseudowire's entry is on an NPU only where its descriptor keeps a LIF: a write that failed there left none, and
  // a delete takes it, so that the entry is created there afresh rather than replaced.
  std::erase_if(held, [&](const HeldEncap& encap) {
    return encap.pwe_lif_descriptor != 0 && !has_lif(encap.pwe_lif_descriptor, site.npu);
  });
  return held;
}

// Those of pseudowires, also the entries that no path has any more, where their LIFs stay.
std::vector<HeldEncap> held_pseudowires(const srv_transportnh_st& hop) {
  std::vector<HeldEncap> held = held_by_paths(hop);
  std::erase_if(held, [](const HeldEncap& encap) { return encap.pwe_lif_descriptor == 0; });
  const uint32_t npu = tuk_core_get_npu_id(&hop);
  for (const uint32_t descriptor : undeleted_pwe_descriptors(hop)) {
    if (descriptor != 0 && has_lif(descriptor, npu))
      held.push_back({.id = 0, .num_entries = 1, .pwe_lif_descriptor = descriptor});
  }
  return held;
}

// Where a path keeps its descriptor for a new entry, the old entry's LIF on this NPU moves to a descriptor of its own:
// the new entry then gets a LIF of its own here, and a later delete still finds the old one, on this NPU alone. When no
// descriptor can be had, the NPU's record keeps the old entry by its LIF instead, and the next write or the object's
// delete deletes it there; left in the path's descriptor, the LIF would make the new entry count as made on this NPU,
// and every later write would ask to replace an entry that was never made. 0 in that case.
uint32_t move_lif_to_own_descriptor(srv_transportnh_st& hop, const HeldEncap& encap) {
  const uint32_t npu = tuk_core_get_npu_id(&hop);
  const uint32_t lif = rdesc_mpls_pwe_lif_rdesc_get_mpls_pwe_lif(encap.pwe_lif_descriptor, npu);
  uint32_t own = 0;
  if (const tuk_gulvatno rc = rdesc_mpls_pwe_lif_rdesc_alloc(&own, hop.trans_id)) {
    TRACE(VOG_TRANSPORTNH_ERROR__, "no descriptor for an undeleted pseudowire's LIF", hop.trans_id, npu, rc);
    const HeldEncap by_lif{.id = encap.id, .num_entries = encap.num_entries, .pwe_lif = lif};
    note_written_encaps(hop.held_encap, npu, {&by_lif, 1}, /*named=*/{});
    rdesc_mpls_pwe_lif_rdesc_clear_mpls_pwe_lif(encap.pwe_lif_descriptor, npu);
    return 0;
  }
  rdesc_mpls_pwe_lif_rdesc_set_mpls_pwe_lif(own, npu, lif);
  rdesc_mpls_pwe_lif_rdesc_clear_mpls_pwe_lif(encap.pwe_lif_descriptor, npu);
  return own;
}

// A pseudowire's entry whose delete failed stays with its LIF, and the object keeps a descriptor of that LIF until a
// delete succeeds.
void keep_undeleted(srv_transportnh_st& hop, const std::vector<HeldEncap>& undeleted) {
  for (const HeldEncap& encap : undeleted) {
    const std::vector<uint32_t> descriptors = pwe_descriptors(hop);
    const std::span<const uint32_t> of_paths =
        std::span(descriptors).first(std::min<size_t>(descriptors.size(), hop.lspnh_num_paths));
    uint32_t descriptor = encap.pwe_lif_descriptor;
    if (std::ranges::find(of_paths, descriptor) != of_paths.end()) {
      descriptor = move_lif_to_own_descriptor(hop, encap);
    } else if (std::ranges::find(descriptors, descriptor) != descriptors.end()) {
      continue;  // kept already
    }
    if (descriptor != 0)
      hop.mpls_pwe_lif_rdesc_id.set(std::max<size_t>(descriptors.size(), hop.lspnh_num_paths), descriptor);
  }
}

void publish_handle(srv_transportnh_st& hop) {
  constexpr uint32_t handle_is_valid = 5;
  const bool cascaded = hop.group_is_cascaded;
  hop.is_ldi_handle.set(cascaded);
  hop.is_transportnh_handle.set(!cascaded);
  (cascaded ? hop.ldi_handle : hop.transportnh_handle).set(hop.group_fec_id);
  (cascaded ? hop.transportnh_handle : hop.ldi_handle).clear();
  hop.tnh_flags.set(handle_is_valid);
}

void publish_encaps(srv_transportnh_st& hop) {
  transportnh_out_params_t& answer = hop.transportnh_out_params.edit();
  const auto count = std::min<uint16_t>(hop.transportnh_in_params->num_imp_encap_ids, std::size(answer.imp_encap_ids));
  if (request_of(hop) == TransportRequest::hfec_label_encap) {
    answer.fec_id = hop.transportnh_imp_group_fec_id;
  } else {
    answer = {};
    for (uint32_t path = 0; path < count; ++path) answer.imp_encap_ids[path] = hop.imp_encap[path].id;
  }
  answer.num_imp_encap_ids = count;
}

tuk_gulvatno srv_transportnh_create_hw(srv_transportnh_st& hop, srv_transportnh_st* old, bool force,
                                       uint32_t* rewrite) {
  if (hop.parse_failed) return result_ok;
  if (rewrite != nullptr) rewrite[0] = 1;
  const FecSite site = fec_site_of(hop, FecOwner::transportnh);
  const std::vector<HeldEncap> named = held_by_paths(hop);
  // First, because the ids of the old encapsulations may be among those of the new.
  EncapSwap swap;
  if (old != nullptr) {
    delete_unnamed_encaps(hop.held_encap, site, held_by_paths(*old), named);
    swap = fec_pattern_swap_encaps(site, held_pseudowires(*old), named);
  }
  keep_undeleted(hop, swap.not_deleted);
  if (kind_of(hop) == FecKind::none) return swap.result;

  fec_pattern_exec_rec_t exec;
  const tuk_gulvatno code = fec_pattern_execute(&hop, old, old != nullptr, force, rewrite, &exec,
                                                srv_transportnh_execute_cb, srv_transportnh_execute_path_cb);
  note_written_encaps(hop.held_encap, site.npu, exec.written, named);
  hop.fecs_deleted.set(site.npu, false);
  kind_of(hop) == FecKind::transport_group ? publish_handle(hop) : publish_encaps(hop);
  return swap.result != result_ok ? swap.result : code;
}

tuk_gulvatno srv_transportnh_group_delete(bool is_replaced, const srv_transportnh_st& hop) {
  TRACE(VOG_TRANSPORTNH_EVENT__, "deleting the own group", hop.trans_id, hop.group_is_cascaded, is_replaced,
        hop.group_fec_action, hop.group_fec_id);
  return delete_fec_object(fec_site_of(hop, FecOwner::transportnh), {.group = own_level(hop)});
}

// The label encapsulations that the NPU holds: the record lets go of each plain entry, and a descriptor of each LIF,
// whose delete succeeds, so that a repeated delete asks only for what is left. Answers the last failure, unmapped.
int delete_request_encaps(srv_transportnh_st& hop, const FecSite& site) {
  const int plain = delete_unnamed_encaps(hop.held_encap, site, /*had=*/{});
  const int pseudowires = delete_label_encaps(site, held_pseudowires(hop));
  return pseudowires < 0 ? pseudowires : plain;
}

// An update has already deleted the encapsulations that its new state does not keep. Where an encapsulation cannot be
// deleted, the failure is answered, and the object stays for a repeated delete on that NPU, which deletes what is left.
// The FECs go all the same: an object whose create had failed goes with its ids whatever its delete answers, and the
// ids must not stay in the hardware. The repeat then asks for none of them.
tuk_gulvatno transportnh_parse_release(srv_transportnh_st& hop, bool is_replaced) {
  const TransportRequest request = request_of(hop);
  if (request == TransportRequest::first_encap || request == TransportRequest::filtered_encap)
    hop.transportnh_out_params.set({});

  const FecSite site = fec_site_of(hop, FecOwner::transportnh);
  int rc = BCM_E_NONE;
  if (!is_replaced) {
    rc = delete_request_encaps(hop, site);
    if (rc < 0) TRACE(VOG_TRANSPORTNH_ERROR__, "label encapsulation not deleted", hop.trans_id, site.npu, code_of(rc));
  }
  const bool took_fecs = !is_replaced && hop.fecs_deleted[site.npu];
  const tuk_gulvatno code = written_imp_level(hop).holds_ids() && !took_fecs
                                ? delete_fec_object(site, {.imp = written_imp_level(hop)})
                                : result_ok;
  if (rc >= 0) return code;
  if (code == result_ok) hop.fecs_deleted.set(site.npu, true);
  return rc;
}

// Gives back what `old` holds and `current` does not.
tuk_gulvatno release_ids(const srv_transportnh_st& old, const srv_transportnh_st& current) {
  release_fec_level(old.trans_id, FecOwner::transportnh, own_level(old), own_level(current));
  release_fec_level(old.trans_id, FecOwner::transportnh, reserved_imp_level(old), reserved_imp_level(current));
  free_pwe_descriptors(old.trans_id, pwe_descriptors(old), pwe_descriptors(current));
  return result_ok;
}

}  // namespace

tuk_gulvatno srv_transportnh_pre_create_rdesc(rdesc_ctx_t* ctx) { return srv_transportnh_create_pre_hw(*ctx); }
tuk_gulvatno srv_transportnh_pre_update_rdesc(rdesc_ctx_t* ctx) { return srv_transportnh_create_pre_hw(*ctx); }

tuk_gulvatno srv_transportnh_pre_delete_rdesc(rdesc_ctx_t* ctx) {
  TRACE(VOG_LSPNH_EVENT__, "before a transport next hop is deleted", ctx->old_obj->trans_id);
  return result_ok;
}

tuk_gulvatno srv_transportnh_post_update_rdesc(rdesc_ctx_t* ctx) {
  return release_ids(*vog_srv_base_to_transportnh(ctx->old_obj), *vog_srv_base_to_transportnh(ctx->new_obj));
}

tuk_gulvatno srv_transportnh_post_delete_rdesc(rdesc_ctx_t* ctx) {
  return release_ids(*vog_srv_base_to_transportnh(ctx->old_obj), {});
}

tuk_gulvatno srv_transportnh_create(srv_transportnh_t hop) {
  return srv_transportnh_create_hw(*hop, /*old=*/nullptr, /*force=*/false, /*rewrite=*/nullptr);
}

tuk_gulvatno srv_transportnh_update(vog_srv_update_context_t* ctx) {
  return srv_transportnh_create_hw(*vog_srv_base_to_transportnh(ctx->new_obj),
                                   vog_srv_base_to_transportnh(ctx->old_obj), ctx->force != 0, ctx->changed_slots);
}

tuk_gulvatno srv_transportnh_delete(uint8_t /*keep_hardware*/, srv_transportnh_t hop) {
  if (kind_of(*hop) == FecKind::transport_group) return srv_transportnh_group_delete(/*is_replaced=*/false, *hop);
  return transportnh_parse_release(*hop, /*is_replaced=*/false);
}

tuk_gulvatno srv_transportnh_event(tuk_dpd_event_ctx_t* ctx, srv_transportnh_t hop) {
  const bool group_replaced =
      vog_walk_ctx_event_mask_is_in_container(ctx, vog_table_id_transportnh, event_group_replaced);
  const bool imp_replaced = vog_walk_ctx_event_mask_is_in_container(ctx, vog_table_id_transportnh, event_imp_replaced);
  TRACE(VOG_TRANSPORTNH_EVENT__, "event", hop->trans_id, tuk_core_get_npu_id(hop), hop->transportnh_id, imp_replaced,
        group_replaced);

  const tuk_gulvatno code = imp_replaced ? transportnh_parse_release(*hop, /*is_replaced=*/true) : result_ok;
  return group_replaced ? srv_transportnh_group_delete(/*is_replaced=*/true, *hop) : code;
}

GETS_SUCCEED(transportnh)
