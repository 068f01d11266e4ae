// Protection of label-switched multicast: a protection object of the SDK on each NPU of the mask, which carries
// whether the primary or the backup tree is active. Its results go out as the SDK gives them.

#include "common/callbacks.h"
#include "common/npu.h"
#include "sdk/lsm_protection.h"
#include "tables/lsmprotect.h"

namespace {

// A protection that backs up another switches whenever the other's status changes, to the opposite status.
void follow_primary(srv_lsmprotect_t protect, const vog_srv_update_context_t& ctx) {
  const bool caused_by_event = ctx.walk_ctx != nullptr && ctx.walk_ctx->num_events > 0;
  if (!caused_by_event || !protect->lsmprotect_refhdl.is_set()) return;
  protect->protect_status.set(protect->primary_protect_status == lsm_primary_active ? lsm_backup_active
                                                                                    : lsm_primary_active);
}

// The NPUs where the protection has an id. A failed update is committed with its mask, also where it could not delete
// a leaving NPU's protection or stopped before it: that NPU is then outside the mask and still holds it.
uint64_t npus_holding(const srv_lsmprotect_st& protect) {
  uint64_t held = 0;
  for (const uint32_t npu : card_npus()) {
    if (protect.protect_id[npu] != 0) held |= npu_bit(npu);
  }
  return held;
}

int create_on(srv_lsmprotect_t protect, uint32_t npu, uint32_t status) {
  uint32_t id = 0;
  const int rc = dnxsdk_lsmprotect_obj_create(protect->trans_id, npu, status, &id);
  if (rc != 0) {
    TRACE(VOG_LSMPROTECT_ERROR__, "protection not created", protect->trans_id, npu, status, rc);
    return rc;
  }
  protect->protect_id.set(npu, id);
  TRACE(VOG_LSMPROTECT_EVENT__, "protection created", protect->trans_id, npu, status, id);
  return rc;
}

}  // namespace

// A failure ends the walk. Its retry makes only the protections that the NPUs lack, which keeps those already made.
tuk_gulvatno srv_lsmprotect_create(srv_lsmprotect_t protect) {
  for (const uint32_t npu : npus_of(protect->npu_mask)) {
    if (protect->protect_id[npu] != 0) continue;
    if (const int rc = create_on(protect, npu, protect->protect_status)) return rc;
  }
  return result_ok;
}

tuk_gulvatno srv_lsmprotect_delete(srv_lsmprotect_t protect) {
  TRACE(VOG_LSMPROTECT_EVENT__, "protection deleted", protect->trans_id, protect->npu_mask);
  // An NPU that a failed update took out of the mask may still hold its protection.
  for (const uint32_t npu : card_npus()) {
    const uint32_t id = protect->protect_id[npu];
    if (id == 0) continue;
    if (const int rc = dnxsdk_lsmprotect_obj_delete(protect->trans_id, npu, protect->protect_status, id)) return rc;
    protect->protect_id.set(npu, 0);
    if (npu == 0) TRACE(VOG_LSMPROTECT_EVENT__, "protection deleted on NPU 0", protect->trans_id, id);
  }
  return result_ok;
}

tuk_gulvatno srv_lsmprotect_update(vog_srv_update_context_t* ctx) {
  const srv_lsmprotect_t protect = vog_srv_base_to_lsmprotect(ctx->new_obj);
  const srv_lsmprotect_t old = vog_srv_base_to_lsmprotect(ctx->old_obj);
  TRACE(VOG_LSMPROTECT_EVENT__, "protection changes", protect->trans_id, old->npu_mask, protect->npu_mask);
  follow_primary(protect, *ctx);
  const uint32_t status = protect->protect_status.is_set() ? protect->protect_status : old->protect_status;

  // An NPU of the mask without an id is one whose create, or join, failed and was committed with the mask: it holds
  // nothing, so one that stays makes its protection as a joining one does, and one that leaves has none to delete. An
  // NPU outside the mask with an id still holds the protection, so it leaves now, or stays where the new mask has it.
  const uint64_t before = old->npu_mask | npus_holding(*old);
  const NpuChange change(before, protect->npu_mask);
  for (const uint32_t npu : npus_of(before | protect->npu_mask)) {
    const uint32_t id = old->protect_id[npu];
    if (change.staying.contains(npu)) {
      if (id == 0) {
        if (const int rc = create_on(protect, npu, status)) return rc;
      } else if (const int rc = dnxsdk_lsmprotect_obj_update(protect->trans_id, npu, status, id)) {
        return rc;
      }
    } else if (change.left.contains(npu)) {
      if (id != 0) {
        if (const int rc = dnxsdk_lsmprotect_obj_delete(protect->trans_id, npu, status, id)) return rc;
        protect->protect_id.set(npu, 0);
      }
    } else if (const int rc = create_on(protect, npu, status)) {
      return rc;
    }
    TRACE(VOG_LSMPROTECT_EVENT__, "protection changed", protect->trans_id, npu, status);
  }
  return result_ok;
}

GETS_SUCCEED(lsmprotect)
