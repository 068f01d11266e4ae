// Protection next hops. They own the protection ids that switch all the FEC pairs which name them with one write.

#include <algorithm>

#include "common/callbacks.h"
#include "common/fields.h"
#include "common/npu.h"
#include "rdesc/failover_id_rdesc.h"
#include "sdk/protection.h"
#include "tables/nhprotect.h"
#include "tables/protectnh.h"

namespace {

constexpr uint32_t primary_carries_traffic = 1;
constexpr uint32_t backup_carries_traffic = 0;

constexpr uint32_t first_type = 1;
constexpr uint8_t mode_types_1_and_2 = 1;
constexpr uint8_t mode_types_2_and_3 = 2;

// The first generation has one kind of id for all levels.
std::vector<uint32_t> id_types(const srv_nhprotect_st& protection) {
  if (!is_gen2(tuk_core_get_npu_id(&protection))) return {1};
  if (protection.protection_mode == mode_types_1_and_2) return {1, 2};
  if (protection.protection_mode == mode_types_2_and_3) return {2, 3};
  return {2};
}

void trace_ids(const srv_nhprotect_st& protection) {
  TRACE(VOG_NHPROTECT_EVENT__, "protection ids", protection.trans_id, tuk_core_get_npu_id(&protection),
        protection.protection_id[0], protection.protection_id[1], protection.protection_id[2],
        protection.protection_mode);
}

// Answers the last failure. Only one on the id of the first type ends the walk.
tuk_gulvatno for_each_id(const srv_nhprotect_st& protection, auto sdk_call) {
  trace_ids(protection);
  const uint32_t npu = tuk_core_get_npu_id(&protection);
  tuk_gulvatno result = result_ok;
  for (const uint32_t type : id_types(protection)) {
    const uint32_t id = protection.protection_id[type - first_type];
    const int rc = sdk_call(npu, id);
    if (rc >= 0) continue;
    result = FAILURE(code_of(rc), VOG_NHPROTECT_ERROR__, "protection id not programmed", protection.trans_id, npu, id);
    if (type == first_type) break;
  }
  return result;
}

uint8_t type_bit(uint32_t type) { return static_cast<uint8_t>(1U << type); }

bool holds_id(const srv_nhprotect_st& protection, uint32_t npu, uint32_t type) {
  return npu < max_npus && (protection.made_types[npu] & type_bit(type)) != 0;
}

bool holds_ids(const srv_nhprotect_st& protection, uint32_t npu) {
  return std::ranges::all_of(id_types(protection), [&](uint32_t type) { return holds_id(protection, npu, type); });
}

uint32_t failover_id_of(srv_protectnh_t hop) {
  return rdesc_failover_id_rdesc_get_failover_id(hop->failover_rdesc_id, tuk_core_get_npu_id(hop));
}

tuk_gulvatno trace_and_map(srv_protectnh_t hop, uint32_t id, int rc) {
  TRACE(VOG_PROTECTNH_EVENT__, "protection programmed", hop->trans_id, tuk_core_get_npu_id(hop), hop->failover_rdesc_id,
        id, hop->is_protection_active, rc);
  return code_of(rc);
}

}  // namespace

tuk_gulvatno srv_nhprotect_create(srv_nhprotect_t protection) {
  const uint32_t npu = tuk_core_get_npu_id(protection);
  for (const uint32_t type : id_types(*protection)) {
    // One that an earlier call made before a later one failed is there.
    if (holds_id(*protection, npu, type)) continue;
    uint32_t id = protection->protection_id[type - first_type];
    if (const int rc = dnxsdk_protection_id_create(protection->trans_id, npu, &id, type); rc < 0) return code_of(rc);
    protection->protection_id.set(type - first_type, id);
    protection->made_types.set(npu, protection->made_types[npu] | type_bit(type));
  }
  if (!is_gen2(npu)) {
    for (const size_t other : {1, 2}) protection->protection_id.set(other, protection->protection_id[0]);
  }
  protection->protection_state.set(primary_carries_traffic);
  trace_ids(*protection);
  return result_ok;
}

// A delete that failed on a later id is repeated, and then finds the ids before it gone: those count as deleted, or
// the walk would end at the first and leave the one that failed.
tuk_gulvatno srv_nhprotect_delete(srv_nhprotect_t protection) {
  return for_each_id(*protection, [&](uint32_t npu, uint32_t id) {
    const int rc = dnxsdk_protection_id_delete(protection->trans_id, npu, id);
    return is_removed(rc) ? BCM_E_NONE : rc;
  });
}

// An NPU that the object's mask no longer holds deletes its ids, or its delete would never reach them. One without
// its ids creates those that it lacks under the ids that the others hold, and then takes the state that the update
// writes: one that joins, or whose join failed and is retried, which then no longer joins.
tuk_gulvatno srv_nhprotect_update(vog_srv_update_context_t* ctx) {
  srv_nhprotect_st& protection = *vog_srv_base_to_nhprotect(ctx->new_obj);
  const srv_nhprotect_t old = vog_srv_base_to_nhprotect(ctx->old_obj);
  const uint32_t npu = tuk_core_get_npu_id(&protection);
  if (leaves_mask(*old, protection)) {
    const tuk_gulvatno rc = srv_nhprotect_delete(old);
    if (rc == result_ok) forget(protection.made_types, npu);
    return left_unless_failed(protection, npu, rc);
  }
  // The ids that it must hold are those of the mode that it was made with: a change of mode makes none.
  if (!holds_ids(*old, npu)) {
    const uint32_t state = protection.protection_state;
    if (const tuk_gulvatno rc = srv_nhprotect_create(&protection)) return rc;
    protection.protection_state.set(state);
  }
  return for_each_id(protection, [&](uint32_t on, uint32_t id) {
    return dnxsdk_protection_id_set(protection.trans_id, on, id, protection.protection_state);
  });
}

GETS_SUCCEED(nhprotect)

tuk_gulvatno srv_protectnh_pre_create_rdesc(rdesc_ctx_t* ctx) {
  const srv_protectnh_t hop = vog_srv_base_to_protectnh(ctx->new_obj);
  if (hop->current_trans_id == hop->trans_id) return result_ok;
  hop->current_trans_id.set(hop->trans_id);

  uint32_t descriptor = 0;
  const tuk_gulvatno rc = rdesc_failover_id_rdesc_alloc(&descriptor, hop->trans_id);
  TRACE(VOG_PROTECTNH_EVENT__, "failover descriptor requested", hop->trans_id, hop->intf, descriptor, rc);
  if (rc == result_ok) hop->failover_rdesc_id.set(descriptor);
  return rc;
}

tuk_gulvatno srv_protectnh_post_delete_rdesc(rdesc_ctx_t* ctx) {
  const srv_protectnh_t hop = vog_srv_base_to_protectnh(ctx->old_obj);
  TRACE(VOG_PROTECTNH_EVENT__, "freeing the failover descriptor", hop->trans_id, hop->intf, hop->failover_rdesc_id);
  rdesc_failover_id_rdesc_free(hop->failover_rdesc_id, hop->trans_id);
  hop->failover_rdesc_id.clear();
  return result_ok;
}

namespace {

// An id of 0 asks for a new one.
tuk_gulvatno create_protection_id(srv_protectnh_t hop, uint32_t id) {
  const uint32_t npu = tuk_core_get_npu_id(hop);
  const int rc = dnxsdk_protection_id_create(hop->trans_id, npu, &id, first_type);
  rdesc_failover_id_rdesc_set_failover_id(hop->failover_rdesc_id, npu, id);
  if (rc >= 0) hop->holds_id.set(npu, true);
  return trace_and_map(hop, id, rc);
}

}  // namespace

tuk_gulvatno srv_protectnh_create(srv_protectnh_t hop) { return create_protection_id(hop, /*id=*/0); }

// An NPU where no create made the id has none to delete.
tuk_gulvatno srv_protectnh_delete(srv_protectnh_t hop) {
  const uint32_t npu = tuk_core_get_npu_id(hop);
  if (!hop->holds_id[npu]) {
    rdesc_failover_id_rdesc_clear_failover_id(hop->failover_rdesc_id, npu);
    return result_ok;
  }
  const uint32_t id = failover_id_of(hop);
  const tuk_gulvatno code = trace_and_map(hop, id, dnxsdk_protection_id_delete(hop->trans_id, npu, id));
  // After a failure the delete is repeated, and must find the id again.
  if (code == result_ok) rdesc_failover_id_rdesc_clear_failover_id(hop->failover_rdesc_id, npu);
  return code;
}

// An NPU that the next hop's mask no longer holds deletes its id, or its delete would never reach it. One without the
// id creates there the id that the others hold, so that the FEC pairs that name it are alike on every NPU, and then
// takes the state that the update writes: one that joins, or whose join failed and is retried, which then no longer
// joins.
tuk_gulvatno srv_protectnh_update(vog_srv_update_context_t* ctx) {
  const srv_protectnh_t hop = vog_srv_base_to_protectnh(ctx->new_obj);
  const srv_protectnh_t old = vog_srv_base_to_protectnh(ctx->old_obj);
  const uint32_t npu = tuk_core_get_npu_id(hop);
  if (leaves_mask(*old, *hop)) {
    const tuk_gulvatno rc = srv_protectnh_delete(old);
    if (rc == result_ok) forget(hop->holds_id, npu);
    return left_unless_failed(*hop, npu, rc);
  }
  if (!hop->holds_id[npu]) {
    uint32_t held = 0;
    for (const uint32_t holder : npus_of(old->obj_npu_mask)) {
      if (!old->holds_id[holder]) continue;
      held = rdesc_failover_id_rdesc_get_failover_id(hop->failover_rdesc_id, holder);
      break;
    }
    if (const tuk_gulvatno rc = create_protection_id(hop, held)) return rc;
  }
  const uint32_t id = failover_id_of(hop);
  const uint32_t state = hop->is_protection_active ? backup_carries_traffic : primary_carries_traffic;
  return trace_and_map(hop, id, dnxsdk_protection_id_set(hop->trans_id, tuk_core_get_npu_id(hop), id, state));
}

SUCCEEDS(protectnh, pre_update_rdesc, post_update_rdesc, pre_delete_rdesc)
GETS_SUCCEED(protectnh)
