// What the incoming labels and the MPLS and SRv6 next hops share: a hardware-status descriptor for their result on
// each NPU, ids that the SDK and the resource manager hand back into the framework's stored copy, and the resource
// accounting of their encapsulations.
#pragma once

#include "common/hw_status.h"
#include "common/npu.h"
#include "common/objects.h"
#include "common/trace.h"
#include "records/stats_ids_arr_t.h"
#include "sdk/resource_stats.h"
#include "vog/context.h"

// The rdesc callbacks: a descriptor that cannot be had or freed is traced, and the object goes on without it.
template <class Object>
tuk_gulvatno take_hw_status_of(vog_base_t base, TracePoint error) {
  Object* const object = object_as<Object>(base);
  if (object == nullptr) return FAILURE(result_ok, error, "no object to give a status descriptor");
  if (const tuk_gulvatno rc = take_hw_status(*object)) TRACE(error, "no status descriptor", object->trans_id, rc);
  return result_ok;
}

template <class Object>
tuk_gulvatno free_hw_status_of(vog_base_t base, TracePoint error) {
  Object* const object = object_as<Object>(base);
  if (object == nullptr || !free_hw_status(*object)) TRACE(error, "no status descriptor to free");
  return result_ok;
}

// The framework's own record of the object, which outlives the copy that a callback works on; null when none.
template <class Object>
Object* stored_copy_of(const Object& object) {
  return object_as<Object>(object.stored_copy);
}

// Copies one NPU's counter ids, and the record's leading byte, into the stored copy.
template <class Object>
void write_back_counter_ids(const Object& object, vog::Field<stats_ids_arr_t> Object::*ids, uint32_t npu) {
  Object* const stored = stored_copy_of(object);
  const stats_ids_arr_t& given = (object.*ids).get();
  if (stored == nullptr || stored == &object || !(object.*ids).is_set() || npu >= max_npus) return;
  stats_ids_arr_t& kept = (stored->*ids).edit();
  kept.core = given.core;
  kept.ids[npu] = given.ids[npu];
  kept.core0_ids[npu] = given.core0_ids[npu];
  kept.core1_ids[npu] = given.core1_ids[npu];
}

// What each account counts an encapsulation as.
struct EncapKinds {
  uint32_t tunnel;
  uint32_t encap;
};
inline constexpr EncapKinds mpls_encap_kinds{.tunnel = 0, .encap = 5};

// Accounts for an encapsulation of `entries` entries: the second generation counts it among its tunnels as well.
inline void account_encap(uint32_t npu, uint32_t operation, int sdk_result, const vog_table_base_st_* object,
                          uint32_t entries, EncapKinds kinds = mpls_encap_kinds) {
  if (is_gen2(npu))
    jericho_encap_tunnels_resource_stats_update(npu, operation, sdk_result, object, kinds.tunnel, entries);
  jericho_encap_resource_stats_update(npu, operation, sdk_result, object, kinds.encap, entries);
}
