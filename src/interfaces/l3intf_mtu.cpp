// The MTU profile of an L3 interface, and the descriptor phases and the event that exist for its sake.
//
// A change of MTU makes before it breaks: the update takes references to the new profile, the next hops are bound to
// it, and only then does an event on the old state drop the references to the old one.
#include "interfaces/l3intf_mtu.h"

#include "common/callbacks.h"
#include "common/mtu_profile.h"
#include "common/npu.h"

namespace {

constexpr uint32_t mtu_changed_event = 1;

MtuProfile profile_of(srv_l3intf_t intf) {
  return {.kind = MtuKind::lif,
          .descriptor = intf->rdesc_lifmtuprofile,
          .mtu = intf->l3a_mtu,
          .trans = intf->trans_id,
          .error_point = VOG_L3INTF_ERROR__};
}

// The MTU for which the interface needs a profile; 0 when it needs none.
uint32_t profile_mtu(srv_l3intf_t intf) {
  return is_gen2(/*npu=*/0) && intf->intf_type != l3intf_type_tunnel ? intf->l3a_mtu.get() : 0;
}

bool changes_profile(srv_l3intf_t intf, srv_l3intf_t old) { return profile_mtu(intf) != profile_mtu(old); }

bool changes_profile(const rdesc_ctx_t* ctx) {
  return changes_profile(vog_srv_base_to_l3intf(ctx->new_obj), vog_srv_base_to_l3intf(ctx->old_obj));
}

tuk_gulvatno drop_references(srv_l3intf_t intf, NpuSet npus) {
  tuk_gulvatno last_result = result_ok;
  for (const uint32_t npu : npus) last_result = srv_l3intf_rdesc_hw_free_mtu_util(intf, npu);
  return last_result;
}

}  // namespace

uint32_t dnx_j2_l3intf_lif_mtu_profile_get(srv_l3intf_t intf) { return mtu_profile_number(intf->rdesc_lifmtuprofile); }

tuk_gulvatno srv_l3intf_rdesc_create(rdesc_ctx_t* ctx) {
  const srv_l3intf_t intf = vog_srv_base_to_l3intf(ctx->new_obj);
  return profile_mtu(intf) != 0 ? profile_of(intf).allocate() : result_ok;
}

tuk_gulvatno srv_l3intf_rdesc_free(rdesc_ctx_t* ctx) {
  profile_of(vog_srv_base_to_l3intf(ctx->old_obj)).release();
  return result_ok;
}

tuk_gulvatno srv_l3intf_rdesc_create_mtu_util(srv_l3intf_t intf, srv_l3intf_t old) {
  if (old != nullptr && changes_profile(intf, old)) {
    // What the new state has inherited of the old profile remains the old state's to give back.
    intf->mtu_npu_mask.set(0);
    if (profile_mtu(intf) == 0) intf->rdesc_lifmtuprofile.set(0);
  }
  if (intf->rdesc_lifmtuprofile == 0) return result_ok;

  const MtuProfile profile = profile_of(intf);
  const NpuChange npus(intf->mtu_npu_mask, intf->npu_mask);
  tuk_gulvatno last_write = drop_references(intf, npus.left);
  for (const uint32_t npu : npus.joined) {
    const int rc = profile.take_reference(npu);
    intf->mtu_npu_mask.edit() |= npu_bit(npu);
    if (profile.references(npu) == 1) last_write = rc;
  }
  return last_write;
}

tuk_gulvatno srv_l3intf_rdesc_hw_free_mtu_util(srv_l3intf_t intf, uint32_t npu) {
  if (!npus_of(intf->mtu_npu_mask).contains(npu)) return result_ok;
  intf->mtu_npu_mask.edit() &= ~npu_bit(npu);
  return profile_of(intf).drop_reference(npu);
}

tuk_gulvatno srv_l3intf_delete_rdesc_free_mtu_util(srv_l3intf_t intf) {
  return drop_references(intf, npus_of(intf->mtu_npu_mask));
}

tuk_gulvatno srv_l3intf_update_rdesc_free_mtu_util(srv_l3intf_t intf) {
  return intf->l3a_mtu != 0 ? srv_l3intf_delete_rdesc_free_mtu_util(intf) : result_ok;
}

tuk_gulvatno srv_l3intf_pre_create_rdesc(rdesc_ctx_t* ctx) { return srv_l3intf_rdesc_create(ctx); }

tuk_gulvatno srv_l3intf_pre_update_rdesc(rdesc_ctx_t* ctx) {
  if (!changes_profile(ctx)) return result_ok;
  const tuk_gulvatno rc = srv_l3intf_rdesc_create(ctx);
  if (rc != result_ok) TRACE(VOG_L3INTF_ERROR__, "MTU change refused", ctx->new_obj->trans_id);
  return rc;
}

tuk_gulvatno srv_l3intf_event(tuk_dpd_event_ctx_t* ctx, srv_l3intf_t intf) {
  TRACE(VOG_L3INTF_EVENT__, "event", intf->trans_id, intf->ifh);
  if (!vog_walk_ctx_self_event_mask_is_in_container(ctx, mtu_changed_event)) return result_ok;
  const tuk_gulvatno rc = srv_l3intf_update_rdesc_free_mtu_util(intf);
  return rc != result_ok ? FAILURE(rc, VOG_L3INTF_ERROR__, "old MTU profile not cleared", intf->trans_id) : result_ok;
}

tuk_gulvatno srv_l3intf_post_update_rdesc(rdesc_ctx_t* ctx) {
  return changes_profile(ctx) ? srv_l3intf_rdesc_free(ctx) : result_ok;
}

tuk_gulvatno srv_l3intf_post_delete_rdesc(rdesc_ctx_t* ctx) { return srv_l3intf_rdesc_free(ctx); }

SUCCEEDS(l3intf, pre_delete_rdesc)
