/*
 * Keeps the failover ids and their state for L2 and ring protection. An ingress and egress pair is
 * allocated together, has its state amended under both ids, and is freed together. Lookup ids come
 * from the caller and must be created before a MAC flush names them.
 */
#include "asic/l2_protection.h"

#include "asic/call.h"
#include "asic/fec.h"

namespace {

constexpr uint16_t l2protect_owner = 119;

}  // namespace

int dnxsdk_l2protect_fec_protection_id_allocate(uint8_t npu, uint32_t* id) {
  return SDK_CALL(npu).run([&](const asic::Call&) {
    return hw::fec_ids.allocate(npu, {.tag = l2protect_owner, .owner = l2protect_owner}, *id);
  });
}

int dnxsdk_l2protect_failover_id_create(uint32_t trans, uint8_t npu, uint32_t kind, uint32_t* id) {
  // The id in `*id` is an input: nothing is allocated here.
  return SDK_CALL(trans, npu, kind, *id).insert(hw::l2_lookup_failover, npu, {*id});
}

int dnxsdk_l2protect_failover_id_delete(uint32_t trans, uint8_t npu, uint32_t id) {
  return SDK_CALL(trans, npu, id).erase(hw::l2_lookup_failover, npu, {id});
}

int dnxsdk_l2protect_ing_egr_failover_id_create(uint32_t trans, uint8_t npu, uint8_t state, uint32_t* ing_id,
                                                uint32_t* egr_id) {
  return SDK_CALL(trans, npu, state).run([&](const asic::Call& call) {
    uint32_t first = 0;
    // The two ids are neighbours and form one key, for example 0x6000 for ingress and 0x6001 for
    // egress.
    const int rc = hw::l2_failover_ids.allocate_for(npu, {.count = 2}, first, [&] {
      return call.store(asic::Mode::insert, hw::l2_failover, npu, {first, first + 1});
    });
    // On failure neither output is written.
    if (rc != BCM_E_NONE) return rc;
    *ing_id = first;
    *egr_id = first + 1;
    return BCM_E_NONE;
  });
}

int dnxsdk_l2protect_ing_egr_failover_id_delete(uint32_t trans, uint8_t npu, uint32_t ing_id, uint32_t egr_id) {
  return SDK_CALL(trans, npu, ing_id, egr_id).run([&](const asic::Call&) {
    // The pair must match a stored one; otherwise the ids stay taken.
    if (const int rc = hw::l2_failover.erase(npu, {ing_id, egr_id})) return rc;
    return hw::l2_failover_ids.free(npu, ing_id, 2);
  });
}

int dnxsdk_l2protect_instance_state_update(uint32_t trans, uint8_t npu, uint8_t state, uint32_t ing_id,
                                           uint32_t egr_id) {
  return SDK_CALL(trans, npu, state, ing_id, egr_id).write(asic::Mode::amend, hw::l2_failover, npu, {ing_id, egr_id});
}

int dnxsdk_erp_instance_mac_flush(uint32_t trans, uint8_t npu, uint32_t l2_lookup_id) {
  return SDK_CALL(trans, npu, l2_lookup_id).run([&](const asic::Call&) {
    // It confirms that the lookup id exists and changes no table.
    return hw::l2_lookup_failover.contains(npu, {l2_lookup_id}) ? BCM_E_NONE : BCM_E_NOT_FOUND;
  });
}

int dnxsdk_erp_mac_learn_reenable(uint32_t trans, uint32_t npu) {
  // The empty key gives one row for each NPU.
  return SDK_CALL(trans, npu).put(hw::erp_learning, npu, {});
}
