// L2 protection instances, 1:1 and of Ethernet rings: a protection or L2-lookup id taken from the FEC ids on each NPU,
// and an ingress and an egress failover id on each NPU, which protected bridge ports read. Updates push the
// instance's state to the hardware; a ring also flushes its MACs on request and learns again at the end of a batch.
#include "common/callbacks.h"
#include "common/fec.h"
#include "common/fields.h"
#include "common/npu.h"
#include "common/trace.h"
#include "sdk/fec.h"
#include "sdk/l2_protection.h"
#include "sdk/protection.h"
#include "tables/erpl2protect.h"
#include "tables/l2protect.h"

namespace {

constexpr uint16_t l2protect_owner = 119;
constexpr uint32_t one_to_one_protection_level = 1;

// The L2-lookup id of a ring is its FEC id in the failover form.
constexpr uint32_t lookup_id_bits = 0x1FFFFFFF;
constexpr uint32_t lookup_id_form = 0x20000000;

// Bits of `update_op`.
constexpr uint32_t update_instance_state = 0x1;
constexpr uint32_t flush_ring_macs = 0x2;
constexpr uint32_t update_protect_state = 0x4;

struct OneToOne {
  using Object = srv_l2protect_st;
  static constexpr TracePoint event = VOG_L2PROTECT_EVENT__;
  static constexpr TracePoint error = VOG_L2PROTECT_ERROR__;
  static uint32_t& id_of(Object& protect) { return protect.fec_protection_id.edit(); }
  static uint32_t fec_id_of(const Object& protect) { return protect.fec_protection_id; }

  static int make_id(const Object& protect, uint32_t npu, uint32_t& id) {
    return dnxsdk_protection_id_create(protect.trans_id, npu, &id, one_to_one_protection_level);
  }
  static int remove_id(const Object& protect, uint32_t npu) {
    return dnxsdk_protection_id_delete(protect.trans_id, npu, protect.fec_protection_id);
  }
};

struct Ring {
  using Object = srv_erpl2protect_st;
  static constexpr TracePoint event = VOG_ERPL2PROTECT_EVENT__;
  static constexpr TracePoint error = VOG_ERPL2PROTECT_ERROR__;
  static uint32_t& id_of(Object& protect) { return protect.l2_lookup_id.edit(); }
  static uint32_t fec_id_of(const Object& protect) { return protect.l2_lookup_id & lookup_id_bits; }

  static int make_id(const Object& protect, uint32_t npu, uint32_t& id) {
    id = (id & lookup_id_bits) | lookup_id_form;
    return dnxsdk_l2protect_failover_id_create(protect.trans_id, npu, l2_lookup_failover_kind, &id);
  }
  static int remove_id(const Object& protect, uint32_t npu) {
    return dnxsdk_l2protect_failover_id_delete(protect.trans_id, npu, protect.l2_lookup_id);
  }
};

template <class Kind>
tuk_gulvatno reserve_id(uint32_t npu, typename Kind::Object& protect) {
  uint32_t id = 0;
  if (const int rc = dnxsdk_l2protect_fec_protection_id_allocate(npu, &id)) {
    return FAILURE(code_of(rc), Kind::error, "protection id not allocated", protect.trans_id, npu);
  }
  if (const int rc = Kind::make_id(protect, npu, id)) {
    dnxsdk_fec_id_delete(npu, /*space=*/0, id, /*count=*/1, l2protect_owner);
    return FAILURE(code_of(rc), Kind::error, "protection id not created", protect.trans_id, npu, id);
  }
  Kind::id_of(protect) = id;
  protect.id_held.set(npu, 1);
  return result_ok;
}

// Only what this NPU obtained is given back.
template <class Kind>
tuk_gulvatno release_id(uint32_t npu, typename Kind::Object& protect) {
  if (npu >= max_npus || protect.id_held[npu] == 0) return result_ok;
  if (const int rc = Kind::remove_id(protect, npu)) {
    TRACE(Kind::error, "protection id not deleted", protect.trans_id, npu, rc);
  }
  dnxsdk_fec_id_delete(npu, /*space=*/0, Kind::id_of(protect), /*count=*/1, l2protect_owner);
  protect.id_held.set(npu, 0);
  return result_ok;
}

// An NPU that joins the instance takes the id that the others hold, as an allocation with an id does: the bridge
// ports that the instance protects name it.
template <class Kind>
tuk_gulvatno take_id(uint32_t npu, typename Kind::Object& protect) {
  const uint32_t fec_id = Kind::fec_id_of(protect);
  if (const int rc = take_fec_ids({.npu = npu, .owner = FecOwner::l2protect}, fec_id)) {
    return FAILURE(code_of(rc), Kind::error, "protection id not allocated", protect.trans_id, npu);
  }
  uint32_t id = fec_id;
  if (const int rc = Kind::make_id(protect, npu, id)) {
    dnxsdk_fec_id_delete(npu, /*space=*/0, fec_id, /*count=*/1, l2protect_owner);
    return FAILURE(code_of(rc), Kind::error, "protection id not created", protect.trans_id, npu, id);
  }
  protect.id_held.set(npu, 1);
  return result_ok;
}

// All joining NPUs take the id, or none does and the update is given up.
template <class Kind>
tuk_gulvatno update_reserve_id(typename Kind::Object& protect, const typename Kind::Object& old) {
  const NpuSet joined = NpuChange(old.obj_npu_mask, protect.obj_npu_mask).joined;
  for (const uint32_t npu : joined) {
    if (const tuk_gulvatno rc = take_id<Kind>(npu, protect)) {
      for (const uint32_t taken : npus_of(joined.mask() & (npu_bit(npu) - 1))) release_id<Kind>(taken, protect);
      return rc;
    }
  }
  return result_ok;
}

template <class Kind>
int create_failover_ids(typename Kind::Object& protect, uint32_t npu) {
  uint32_t ing_id = 0;
  uint32_t egr_id = 0;
  if (const int rc = dnxsdk_l2protect_ing_egr_failover_id_create(protect.trans_id, npu, protect.instance_state, &ing_id,
                                                                 &egr_id)) {
    TRACE(Kind::error, "failover ids not created", protect.trans_id, npu, rc);
    return rc;
  }
  protect.ing_failover_id.set(npu, ing_id);
  protect.egr_failover_id.set(npu, egr_id);
  TRACE(Kind::event, "failover ids created", protect.trans_id, npu, ing_id, egr_id);
  return BCM_E_NONE;
}

template <class Kind>
int push_instance_state(const typename Kind::Object& protect, uint32_t npu) {
  const int rc = dnxsdk_l2protect_instance_state_update(protect.trans_id, npu, protect.instance_state,
                                                        protect.ing_failover_id[npu], protect.egr_failover_id[npu]);
  if (rc != BCM_E_NONE) {
    TRACE(Kind::error, "instance state not changed", protect.trans_id, npu, protect.instance_state, rc);
    TRACE(Kind::event, "instance state stays", protect.trans_id, npu, rc);
    return rc;
  }
  TRACE(Kind::event, "instance state changed", protect.trans_id, npu, protect.instance_state);
  return BCM_E_NONE;
}

// A failure keeps the ids, so that the delete can be repeated.
template <class Kind>
tuk_gulvatno remove_failover_ids(typename Kind::Object& protect) {
  const uint32_t npu = tuk_core_get_npu_id(&protect);
  const uint32_t ing_id = protect.ing_failover_id[npu];
  const uint32_t egr_id = protect.egr_failover_id[npu];
  dnxsdk_l2protect_instance_state_update(protect.trans_id, npu, /*state=*/0, ing_id, egr_id);
  if (const int rc = dnxsdk_l2protect_ing_egr_failover_id_delete(protect.trans_id, npu, ing_id, egr_id)) {
    TRACE(Kind::error, "failover ids not deleted", protect.trans_id, npu, ing_id, egr_id, rc);
    return result_ok;
  }
  forget(protect.ing_failover_id, npu);
  forget(protect.egr_failover_id, npu);
  return result_ok;
}

// An NPU that the instance's mask no longer holds gives up its failover ids and its protection id, or its delete and
// its release would never reach them.
template <class Kind>
void leave(typename Kind::Object& protect, typename Kind::Object& old, uint32_t npu) {
  remove_failover_ids<Kind>(old);
  forget(protect.ing_failover_id, npu);
  forget(protect.egr_failover_id, npu);
  release_id<Kind>(npu, protect);
}

// An NPU without failover ids gets the instance as the create makes it: one that joins, or one whose join failed and
// is retried, which then no longer joins.
template <class Object>
bool lacks_failover_ids(const Object& protect, uint32_t npu) {
  return npu < max_npus && !protect.ing_failover_id.is_set(npu);
}

}  // namespace

tuk_gulvatno srv_l2protect_update_reserve_id(srv_l2protect_t protect, srv_l2protect_t old) {
  return update_reserve_id<OneToOne>(*protect, *old);
}
tuk_gulvatno srv_erpl2protect_update_reserve_id(srv_erpl2protect_t protect, srv_erpl2protect_t old) {
  return update_reserve_id<Ring>(*protect, *old);
}

tuk_gulvatno srv_l2protect_reserve_id(uint32_t npu, srv_l2protect_t protect) {
  return reserve_id<OneToOne>(npu, *protect);
}
tuk_gulvatno srv_l2protect_release_id(uint32_t npu, release_id_ctx_t* ctx) {
  return release_id<OneToOne>(npu, *vog_srv_base_to_l2protect(ctx->obj));
}

tuk_gulvatno srv_l2protect_create(srv_l2protect_t protect) {
  const uint32_t npu = tuk_core_get_npu_id(protect);
  if (const int rc =
          dnxsdk_protection_id_set(protect->trans_id, npu, protect->fec_protection_id, protect->protect_state)) {
    TRACE(VOG_L2PROTECT_ERROR__, "protection state not set", protect->trans_id, npu, rc);
    if (const tuk_gulvatno code = code_of(rc)) {
      return FAILURE(code, VOG_L2PROTECT_ERROR__, "instance not created", protect->trans_id, npu);
    }
  }
  return create_failover_ids<OneToOne>(*protect, npu);
}

tuk_gulvatno srv_l2protect_update(vog_srv_update_context_t* ctx) {
  const srv_l2protect_t protect = vog_srv_base_to_l2protect(ctx->new_obj);
  const srv_l2protect_t old = vog_srv_base_to_l2protect(ctx->old_obj);
  const uint32_t npu = tuk_core_get_npu_id(protect);
  if (leaves_mask(*old, *protect)) {
    leave<OneToOne>(*protect, *old, npu);
    return result_ok;
  }
  if (lacks_failover_ids(*protect, npu)) return srv_l2protect_create(protect);
  if ((protect->update_op & update_protect_state) != 0) {
    if (const int rc =
            dnxsdk_protection_id_set(protect->trans_id, npu, protect->fec_protection_id, protect->protect_state);
        rc < 0) {
      return FAILURE(code_of(rc), VOG_L2PROTECT_ERROR__, "protection state not changed", protect->trans_id, npu, rc);
    }
  }
  if ((protect->update_op & update_instance_state) == 0) return result_ok;
  return push_instance_state<OneToOne>(*protect, npu);
}

tuk_gulvatno srv_l2protect_delete(srv_l2protect_t protect) { return remove_failover_ids<OneToOne>(*protect); }

tuk_gulvatno srv_l2protect_update_release_id(srv_l2protect_t /*protect*/, srv_l2protect_t old) {
  tuk_srv_l2protect_set_update_op(old, 0);
  return result_ok;
}

tuk_gulvatno srv_erpl2protect_reserve_id(uint32_t npu, srv_erpl2protect_t protect) {
  return reserve_id<Ring>(npu, *protect);
}
tuk_gulvatno srv_erpl2protect_release_id(uint32_t npu, release_id_ctx_t* ctx) {
  return release_id<Ring>(npu, *vog_srv_base_to_erpl2protect(ctx->obj));
}

tuk_gulvatno srv_erpl2protect_create(srv_erpl2protect_t protect) {
  return create_failover_ids<Ring>(*protect, tuk_core_get_npu_id(protect));
}

tuk_gulvatno srv_erpl2protect_update(vog_srv_update_context_t* ctx) {
  const srv_erpl2protect_t protect = vog_srv_base_to_erpl2protect(ctx->new_obj);
  const srv_erpl2protect_t old = vog_srv_base_to_erpl2protect(ctx->old_obj);
  const uint32_t npu = tuk_core_get_npu_id(protect);
  if (leaves_mask(*old, *protect)) {
    leave<Ring>(*protect, *old, npu);
    return result_ok;
  }
  if (lacks_failover_ids(*protect, npu)) return srv_erpl2protect_create(protect);
  if ((protect->update_op & update_instance_state) != 0) {
    if (const int rc = push_instance_state<Ring>(*protect, npu)) return rc;
  }
  if ((protect->update_op & flush_ring_macs) == 0) return result_ok;
  const int rc = dnxsdk_erp_instance_mac_flush(protect->trans_id, npu, protect->l2_lookup_id);
  TRACE(rc == BCM_E_NONE ? VOG_ERPL2PROTECT_EVENT__ : VOG_ERPL2PROTECT_ERROR__, "ring MACs flushed", protect->trans_id,
        npu, protect->l2_lookup_id, rc);
  return rc;
}

tuk_gulvatno srv_erpl2protect_delete(srv_erpl2protect_t protect) { return remove_failover_ids<Ring>(*protect); }

tuk_gulvatno srv_erpl2protect_update_release_id(srv_erpl2protect_t /*protect*/, srv_erpl2protect_t old) {
  tuk_srv_erpl2protect_set_update_op(old, 0);
  return result_ok;
}

tuk_gulvatno srv_erpl2protect_eod(srv_erpl2protect_t protect) {
  const uint32_t npu = tuk_core_get_npu_id(protect);
  const int rc = dnxsdk_erp_mac_learn_reenable(protect->trans_id, npu);
  TRACE(rc == BCM_E_NONE ? VOG_ERPL2PROTECT_EVENT__ : VOG_ERPL2PROTECT_ERROR__, "ring learns again", protect->trans_id,
        npu, rc);
  return rc;
}

SUCCEEDS(l2protect, eod)
GETS_SUCCEED(l2protect)
GETS_SUCCEED(erpl2protect)
