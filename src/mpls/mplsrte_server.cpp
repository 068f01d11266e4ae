// MPLS routes that name their next object. They program nothing, but keep each NPU's tunnel in-LIF in a descriptor,
// which is replaced with every update.

#include "mpls/mplsrte_server.h"

#include <cerrno>

#include "common/callbacks.h"
#include "common/objects.h"
#include "rdesc/mpls_tun_lif_rdesc.h"

namespace {

// A label that leads to a VRF is popped, and the packet is looked up there.
constexpr uint32_t vrf_label_action = 8;
constexpr uint32_t vrf_label_index = 1;

// Needs `record.next_type` filled in by `mplsrte_parse`. An LSP supplies its FEC; a VRF overrides
// the label action and index copied from the route. `none` is refused like an unknown type.
tuk_gulvatno follow_next_object(const srv_mplsrte_st& route, mplsrte_parse_rec_t& record) {
  switch (record.next_type) {
    case MplsRouteNextObject::lsp:
      record.lspnh_fec_id = route.lspnh_fec_id;
      // Set before the FEC check, so a refused record still names its next object when
      // `srv_mplsrte_update` traces it.
      record.next_trans_id = trans_id_behind(route.next_obj);
      if (record.lspnh_fec_id != 0) return result_ok;
      return FAILURE(EINVAL, VOG_MPLSRTE_EVENT__, "LSP next hop has no FEC", route.trans_id, route.in_label);
    case MplsRouteNextObject::vrf:
      record.label_action = vrf_label_action;
      record.label_index = vrf_label_index;
      record.next_trans_id = trans_id_behind(route.next_obj);
      return result_ok;
    default:
      return FAILURE(EINVAL, VOG_MPLSRTE_ERROR__, "unknown next object", route.trans_id, record.next_type);
  }
}

void trace_record(const mplsrte_parse_rec_t& record) {
  TRACE(VOG_MPLSRTE_EVENT__, "route", record.trans_id, record.next_trans_id, record.npu, record.in_label,
        record.lsp_out_label, record.label_action, record.lspnh_fec_id);
  TRACE(VOG_MPLSRTE_EVENT__, "its tunnel", record.tun_lif_rdesc_id, record.tun_rif, record.rif_vrf, record.label_index,
        record.tun_esi_lif, record.is_evpn, record.is_iml);
}

// The descriptor holds one LIF for each NPU, so the record must be parsed first: the parse
// supplies both the id and the NPU.
void read_tunnel_lif(mplsrte_parse_rec_t& record) {
  record.tun_lif = rdesc_mpls_tun_lif_rdesc_get_tun_lif(record.tun_lif_rdesc_id, record.npu);
}

// Takes at most one descriptor per transaction. With `trans_id` 7 and `current_trans_id` 5 it
// allocates and marks 7; a second call finds 7 on both sides and keeps what the route has.
tuk_gulvatno take_descriptor(srv_mplsrte_st& route) {
  if (route.trans_id == route.current_trans_id) return result_ok;
  route.current_trans_id.set(route.trans_id);

  uint32_t id = 0;
  if (const tuk_gulvatno rc = rdesc_mpls_tun_lif_rdesc_alloc(&id, route.trans_id)) {
    return FAILURE(rc, VOG_MPLSRTE_EVENT__, "no descriptor to be had", route.trans_id);
  }
  route.tun_lif_rdesc_id.set(id);
  TRACE(VOG_MPLSRTE_EVENT__, "descriptor taken", route.trans_id, id);
  return result_ok;
}

tuk_gulvatno free_descriptor(srv_mplsrte_st& route) {
  // Read first, because the field is cleared before the descriptor is freed.
  const uint32_t id = route.tun_lif_rdesc_id;
  TRACE(VOG_MPLSRTE_EVENT__, "descriptor freed", route.trans_id, id);
  route.tun_lif_rdesc_id.clear();
  rdesc_mpls_tun_lif_rdesc_free(id, route.trans_id);
  return result_ok;
}

}  // namespace

// Members that the initializer doesn't name become 0, among them `tun_lif`, `next_trans_id` and
// `lspnh_fec_id`. The copied fields are valid even when the answer is EINVAL, and
// `srv_mplsrte_update` relies on that.
tuk_gulvatno mplsrte_parse(const srv_mplsrte_st* route, mplsrte_parse_rec_t* record, MplsRouteParseMode mode) {
  *record = {.trans_id = route->trans_id,
             .npu = route->npu_id,
             .in_label = route->in_label,
             .lsp_out_label = route->lsp_out_label,
             .label_action = route->lsp_label_action,
             .tun_lif_rdesc_id = route->tun_lif_rdesc_id,
             .tun_rif = route->tun_rif,
             .rif_vrf = route->rif_vrf,
             .label_index = route->label_index,
             .tun_esi_lif = route->tun_esi_lif,
             .is_evpn = route->is_evpn,
             .is_iml = route->is_iml,
             .grid_alloc = route->grid_alloc,
             .next_type = static_cast<MplsRouteNextObject>(route->next_obj_type.get())};
  // A remove can't fail here, so a route whose next object has no FEC can still be deleted.
  return mode == MplsRouteParseMode::remove ? result_ok : follow_next_object(*route, *record);
}

// Both records must already be parsed. `old` only tells whether `old_record` may be touched.
tuk_gulvatno srv_mplsrte_add_modify(const void* /*context*/, const srv_mplsrte_st* /*route*/, const srv_mplsrte_st* old,
                                    mplsrte_parse_rec_t* record, mplsrte_parse_rec_t* old_record) {
  read_tunnel_lif(*record);
  if (old != nullptr) read_tunnel_lif(*old_record);
  return result_ok;
}

// The descriptor is the route's, but the LIF and NPU are the record's, which lets an update put
// the old route's LIF into the new descriptor.
tuk_gulvatno srv_mplsrte_set_rdesc_info(const srv_mplsrte_st* route, const mplsrte_parse_rec_t* record) {
  rdesc_mpls_tun_lif_rdesc_set_tun_lif(route->tun_lif_rdesc_id, record->npu, record->tun_lif);
  TRACE(VOG_MPLSRTE_EVENT__, "tunnel LIF kept", record->trans_id, record->npu, record->tun_lif);
  return result_ok;
}

tuk_gulvatno srv_mplsrte_pre_create_rdesc(rdesc_ctx_t* ctx) {
  return take_descriptor(*vog_srv_base_to_mplsrte(ctx->new_obj));
}

tuk_gulvatno srv_mplsrte_pre_update_rdesc(rdesc_ctx_t* ctx) {
  TRACE(VOG_MPLSRTE_EVENT__, "route changes", ctx->new_obj->trans_id, ctx->old_obj->trans_id);
  return take_descriptor(*vog_srv_base_to_mplsrte(ctx->new_obj));
}

// The old descriptor has to last until `srv_mplsrte_update` has read the LIF out of it.
tuk_gulvatno srv_mplsrte_post_update_rdesc(rdesc_ctx_t* ctx) {
  return free_descriptor(*vog_srv_base_to_mplsrte(ctx->old_obj));
}

tuk_gulvatno srv_mplsrte_post_delete_rdesc(rdesc_ctx_t* ctx) {
  return free_descriptor(*vog_srv_base_to_mplsrte(ctx->old_obj));
}

tuk_gulvatno srv_mplsrte_create(srv_mplsrte_t route) {
  mplsrte_parse_rec_t record;
  // A refused route returns before its descriptor is read or written.
  if (const tuk_gulvatno rc = mplsrte_parse(route, &record, MplsRouteParseMode::create)) return rc;
  trace_record(record);
  read_tunnel_lif(record);
  return srv_mplsrte_set_rdesc_info(route, &record);
}

// Moves the LIF between descriptors. If the old route has descriptor 4 and the new one 9, LIF 300
// on NPU 2 is read from 4, set in 9, then cleared in 4. The two ids must differ, or the clear
// would wipe what was just set.
tuk_gulvatno srv_mplsrte_update(vog_srv_update_context_t* ctx) {
  const srv_mplsrte_t route = vog_srv_base_to_mplsrte(ctx->new_obj);
  mplsrte_parse_rec_t record;
  mplsrte_parse_rec_t old_record;
  const tuk_gulvatno rc = mplsrte_parse(route, &record, MplsRouteParseMode::update);
  // The result is ignored: only the old descriptor id and NPU matter, and they are filled in
  // before the next object is followed.
  mplsrte_parse(vog_srv_base_to_mplsrte(ctx->old_obj), &old_record, MplsRouteParseMode::update);
  trace_record(record);
  trace_record(old_record);

  // The old descriptor goes even after a failed parse, so the LIF must move in either case.
  read_tunnel_lif(old_record);
  record.tun_lif = old_record.tun_lif;
  srv_mplsrte_set_rdesc_info(route, &record);
  rdesc_mpls_tun_lif_rdesc_clear_tun_lif(old_record.tun_lif_rdesc_id, old_record.npu);
  return rc;
}

// Only traces; the LIF is read while the descriptor still exists, and
// `srv_mplsrte_post_delete_rdesc` frees it.
tuk_gulvatno srv_mplsrte_delete(srv_mplsrte_t route) {
  mplsrte_parse_rec_t record;
  mplsrte_parse(route, &record, MplsRouteParseMode::remove);
  read_tunnel_lif(record);
  TRACE(VOG_MPLSRTE_EVENT__, "route deleted", record.trans_id, record.npu, record.in_label, record.tun_lif);
  return result_ok;
}

SUCCEEDS(mplsrte, pre_delete_rdesc)
GETS_SUCCEED(mplsrte)
