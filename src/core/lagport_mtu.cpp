// A bundle's MTU on the second generation: a profile that it shares with ports and other bundles, and on which it has
// one reference for each of its NPUs.
#include <optional>

#include "common/callbacks.h"
#include "common/fields.h"
#include "common/mtu_profile.h"
#include "common/npu.h"
#include "core/bundle_members.h"
#include "core/lagport.h"
#include "rdesc/portmtuprofile.h"
#include "services/errmsg.h"

namespace {

// Keeps a bundle's MTU, its shared profile descriptor and its per-NPU references in step. Before a
// create or update, the hooks turn the writer's flags into a plan and allocate a descriptor if the
// MTU changes. The utilities then take or drop the reference on the NPU of the call and bind the
// bundle's gport there, with mtu_reference_npus recording who holds one. The old descriptor is
// released only after the update or delete. On the first generation the hooks do nothing.
void set_flag(srv_lagport_t bundle, BundleFlag flag, bool on) {
  const auto bit = static_cast<uint16_t>(flag);
  bundle->flags.set(on ? bundle->flags | bit : bundle->flags & ~bit);
}

// Turns what the writer says has changed into what this transaction has to program.
void plan_mtu_work(srv_lagport_t bundle, bool npus_changed) {
  // The writer's bit has to be read before the next line clears it. Flags of 0x0006 with changed
  // NPUs become 0x0600: program the MTU, and the NPUs have changed.
  set_flag(bundle, BundleFlag::program_mtu, has_flag(*bundle, BundleFlag::mtu_changed));
  set_flag(bundle, BundleFlag::mtu_changed, false);
  set_flag(bundle, BundleFlag::npus_changed, npus_changed);
  if (npus_changed) set_flag(bundle, BundleFlag::npus_unchanged, false);
}

// The new state then has a descriptor of its own, and the old state's goes when the update ends.
bool replaces_profile(const srv_lagport_st& bundle, const srv_lagport_st& old) {
  // The flag alone is not enough: writing 9000 over 9000 keeps the descriptor, while 1500 to 9000
  // replaces it.
  return has_flag(bundle, BundleFlag::program_mtu) && bundle.mtu != old.mtu;
}

// Built afresh from whichever state is passed in, so an operation on the old state works with the
// old descriptor and MTU, not the new ones.
MtuProfile profile_of(srv_lagport_t bundle) {
  return {.kind = MtuKind::port,
          .descriptor = bundle->rdesc_portmtuprofile,
          .mtu = static_cast<uint32_t>(bundle->mtu),
          .trans = bundle->trans_id,
          .error_point = VOG_LAGPORT_ERROR__,
          .is_holder = bundle->is_main != 0};
}

// When no profile is to be had, the bundle goes on without an MTU.
void srv_lagport_rdesc_alloc_mtu_profile(rdesc_ctx_t* ctx) {
  const srv_lagport_t bundle = vog_srv_base_to_lagport(ctx->new_obj);
  // The new state must not keep the old descriptor or its NPU bits. With a bit left set,
  // srv_lagport_rdesc_create_mtu_util would take the reference as already held and skip the new
  // profile.
  forget(bundle->rdesc_portmtuprofile);
  bundle->mtu_reference_npus.set(0);
  if (bundle->mtu == 0) return;

  if (profile_of(bundle).allocate() == result_ok) {
    TRACE(VOG_LAGPORT_EVENT__, "MTU profile acquired", bundle->trans_id, bundle->mtu, bundle->rdesc_portmtuprofile,
          rdesc_portmtuprofile_get_ref_cnt(bundle->rdesc_portmtuprofile));
    return;
  }
  qv_syslog(severity_warning,
            "portmtu profile exceeded for Bundle ifh,0x%x,gport,%#x,trans_id,%u,mtu,%d, setting it to MTU value 0. "
            "This may be transient issue please check MTU value in lagport object dump and 'dbal table dump "
            "table=ETPP_TRAP_MTU_MAP'to check final stateto recover explicit MTU set is required on interface",
            bundle->intf.get(), bundle->gport.get(), bundle->trans_id, bundle->mtu.get());
  // With the MTU at 0, the later steps take no reference. The hooks still return result_ok, so the
  // transaction itself goes through.
  bundle->mtu.set(0);
}

void srv_lagport_rdesc_release_mtu_profile(rdesc_ctx_t* ctx) {
  const srv_lagport_t old = vog_srv_base_to_lagport(ctx->old_obj);
  // A state without an MTU, or one whose allocation failed, has no descriptor to give back.
  if (old->rdesc_portmtuprofile == 0) return;
  profile_of(old).release();
  TRACE(VOG_LAGPORT_EVENT__, "MTU profile released", old->trans_id, old->mtu, old->rdesc_portmtuprofile,
        rdesc_portmtuprofile_get_ref_cnt(old->rdesc_portmtuprofile));
}

// The MTU of the local members, or 0 unless they all have the same.
uint16_t common_member_mtu(const srv_lagport_st& bundle) {
  // The optional tells "no local member seen yet" from a real value. Local members at 1500 and
  // 1500 beside a remote one at 9000 give 1500; local members at 1500 and 9000 give 0, as does a
  // bundle with no local members.
  std::optional<uint16_t> mtu;
  for (uint32_t slot = 0; slot < member_slots(bundle); ++slot) {
    if (bundle.is_local[slot] != 1) continue;
    if (mtu && *mtu != bundle.mbr_mtu[slot]) return 0;
    mtu = bundle.mbr_mtu[slot];
  }
  return mtu.value_or(0);
}

void derive_mtu(srv_lagport_t bundle) {
  // A result of 0 leaves the bundle's MTU alone, so members that disagree do not wipe a configured
  // value.
  if (const uint16_t mtu = common_member_mtu(*bundle); mtu != 0 && mtu != bundle->mtu) {
    bundle->mtu.set(mtu);
    set_flag(bundle, BundleFlag::mtu_changed, true);
  }
  set_flag(bundle, BundleFlag::derive_mtu, false);
  // This flag outlives the planning only if the MTU changes, whether by the derivation or by the
  // writer. The post-update hook clears it.
  if (!has_flag(*bundle, BundleFlag::mtu_changed)) set_flag(bundle, BundleFlag::derive_mtu_with_members, false);
}

// Binds to whatever profile the bundle's descriptor stands for now, so the descriptor has to be
// settled first. The is_mtu_update argument goes only into the trace.
int srv_lagport_set_mtu(srv_lagport_t bundle, uint32_t npu, bool is_mtu_update) {
  const uint32_t profile = mtu_profile_number(bundle->rdesc_portmtuprofile);
  const int rc = bind_port_mtu(bundle->trans_id, npu, bundle->gport, profile);
  TRACE(rc != BCM_E_NONE ? VOG_LAGPORT_ERROR__ : VOG_LAGPORT_EVENT__, "bundle bound to MTU profile", bundle->trans_id,
        npu, bundle->gport, profile, is_mtu_update, rc);
  return rc;
}

}  // namespace

int srv_lagport_rdesc_create_mtu_util(srv_lagport_t bundle) {
  const uint32_t npu = tuk_core_get_npu_id(bundle);
  if (bundle->mtu == 0 || bundle->rdesc_portmtuprofile == 0) return BCM_E_NONE;
  if (is_member_present_in_npu(npu, bundle->mtu_reference_npus)) return BCM_E_NONE;
  // The bit is set before the SDK is called and stays set after a failure. A repeated call then
  // takes no second reference, and the free still finds one to drop.
  bundle->mtu_reference_npus.edit() |= npu_bit(npu);
  return profile_of(bundle).take_reference(npu);
}

int srv_lagport_rdesc_free_mtu_util(srv_lagport_t bundle) {
  const uint32_t npu = tuk_core_get_npu_id(bundle);
  // The mask is that of the state passed in, so an NPU without a reference in that state is
  // skipped without an error.
  if (!is_member_present_in_npu(npu, bundle->mtu_reference_npus)) return BCM_E_NONE;
  bundle->mtu_reference_npus.edit() &= ~npu_bit(npu);
  return profile_of(bundle).drop_reference(npu);
}

int srv_lagport_rdesc_update_mtu_util(vog_srv_update_context_t* ctx) {
  const srv_lagport_t bundle = vog_srv_base_to_lagport(ctx->new_obj);
  const srv_lagport_t old = vog_srv_base_to_lagport(ctx->old_obj);
  const bool is_replaced = replaces_profile(*bundle, *old);
  // There is work in two cases: the profile is replaced, or a bundle with an MTU has changed NPUs.
  // Going from 9000 to 0 is a replacement, so the old reference is still dropped.
  if (!is_replaced && (bundle->mtu == 0 || !has_flag(*bundle, BundleFlag::npus_changed))) return BCM_E_NONE;

  // The old profile goes only once the bundle is bound to the new one.
  const int rc = srv_lagport_rdesc_create_mtu_util(bundle);
  srv_lagport_set_mtu(bundle, tuk_core_get_npu_id(bundle), has_flag(*bundle, BundleFlag::program_mtu));
  // The drop goes by the old state's own mask. On an NPU that has just joined, the old state has
  // no bit and nothing is dropped.
  return is_replaced ? srv_lagport_rdesc_free_mtu_util(old) : rc;
}

void follow_npu_change(vog_srv_update_context_t* ctx) {
  const srv_lagport_t bundle = vog_srv_base_to_lagport(ctx->new_obj);
  const srv_lagport_t old = vog_srv_base_to_lagport(ctx->old_obj);
  const uint32_t npu = tuk_core_get_npu_id(bundle);
  // Only the NPU of the call is looked at. With an old mask of 0b0011 and a new one of 0b0110, NPU
  // 2 has joined, NPU 0 has left, and NPU 1 needs nothing here.
  const NpuChange change(old->lagport_npu_mask, bundle->lagport_npu_mask);
  if (change.joined.contains(npu)) {
    const int rc = srv_lagport_rdesc_update_mtu_util(ctx);
    TRACE(VOG_LAGPORT_EVENT__, "MTU programmed on a new NPU", bundle->trans_id, npu, bundle->mtu, rc);
  } else if (change.left.contains(npu)) {
    const int rc = srv_lagport_rdesc_free_mtu_util(old);
    // The reference is dropped through the old state, but the new state may carry the same bit.
    // Left there, it would make a later return to this NPU look as if the reference were still
    // held.
    bundle->mtu_reference_npus.edit() &= ~npu_bit(npu);
    TRACE(VOG_LAGPORT_EVENT__, "MTU unprogrammed on a former NPU", bundle->trans_id, npu, old->mtu, rc);
  }
}

tuk_gulvatno srv_lagport_pre_create_rdesc(rdesc_ctx_t* ctx) {
  const srv_lagport_t bundle = vog_srv_base_to_lagport(ctx->new_obj);
  if (!srv_lagport_is_asic_j2(tuk_core_get_npu_id(bundle)) || bundle->mtu == 0) return result_ok;
  // A create has no old mask to compare with, so having any NPU at all counts as a change.
  plan_mtu_work(bundle, /*npus_changed=*/bundle->lagport_npu_mask != 0);
  srv_lagport_rdesc_alloc_mtu_profile(ctx);
  return result_ok;
}

tuk_gulvatno srv_lagport_pre_update_rdesc(rdesc_ctx_t* ctx) {
  const srv_lagport_t bundle = vog_srv_base_to_lagport(ctx->new_obj);
  const srv_lagport_t old = vog_srv_base_to_lagport(ctx->old_obj);
  if (!srv_lagport_is_asic_j2(tuk_core_get_npu_id(bundle))) return result_ok;
  // Has to come before the test for two zero MTUs, because the derivation can give an MTU to a
  // bundle that had none.
  if (has_flag(*bundle, BundleFlag::derive_mtu) || has_flag(*bundle, BundleFlag::derive_mtu_with_members)) {
    derive_mtu(bundle);
  }
  if (bundle->mtu == 0 && old->mtu == 0) return result_ok;

  const bool npus_changed = bundle->lagport_npu_mask != old->lagport_npu_mask;
  if (npus_changed) {
    TRACE(VOG_LAGPORT_EVENT__, "bundle's NPUs change", bundle->trans_id, old->lagport_npu_mask,
          bundle->lagport_npu_mask);
    const uint64_t left = old->lagport_npu_mask & ~bundle->lagport_npu_mask;
    // The value is a mask, not an NPU number: going from 0b0110 to 0b0010 stores 0b0100. An update
    // in which no NPU leaves keeps the earlier value.
    if (left != 0 && bundle->is_main != 0) bundle->last_member_removed_npu.set(left);
  }
  plan_mtu_work(bundle, npus_changed);
  // Must follow the planning, because replaces_profile reads the program_mtu flag that is set
  // there.
  if (replaces_profile(*bundle, *old)) srv_lagport_rdesc_alloc_mtu_profile(ctx);
  return result_ok;
}

tuk_gulvatno srv_lagport_post_update_rdesc(rdesc_ctx_t* ctx) {
  const srv_lagport_t bundle = vog_srv_base_to_lagport(ctx->new_obj);
  if (!srv_lagport_is_asic_j2(tuk_core_get_npu_id(bundle))) return result_ok;
  set_flag(bundle, BundleFlag::derive_mtu_with_members, false);
  // By this point the per-NPU work has used the old descriptor for its drops, so it can be
  // released. An update that kept the MTU must not release it, since the new state goes on using
  // that descriptor.
  if (replaces_profile(*bundle, *vog_srv_base_to_lagport(ctx->old_obj))) srv_lagport_rdesc_release_mtu_profile(ctx);
  return result_ok;
}

tuk_gulvatno srv_lagport_post_delete_rdesc(rdesc_ctx_t* ctx) {
  // Release waits until the delete is over, so the descriptor is still there while the NPUs drop
  // their references.
  if (srv_lagport_is_asic_j2(tuk_core_get_npu_id(ctx->old_obj))) srv_lagport_rdesc_release_mtu_profile(ctx);
  return result_ok;
}

SUCCEEDS(lagport, pre_delete_rdesc)
