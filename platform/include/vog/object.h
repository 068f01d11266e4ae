// The header of every table object, and the database operations on which each table's generated functions stand.
#pragma once

#include "vog/result.h"
#include "vog/types.h"

// Bits of `obj_flags`.
inline constexpr uint32_t vog_flag_own_npu = 1 << 1;       // the call is for the NPU in the table's own NPU field
inline constexpr uint32_t vog_flag_own_encap_id = 1 << 4;  // the writer supplies the encapsulation id
inline constexpr uint32_t vog_flag_retry = 1 << 10;        // earlier programming failed and is driven again

// Values of `request_op`.
inline constexpr uint8_t vog_request_reprogram = 3;

// Values of `table_op`.
inline constexpr uint8_t vog_table_op_create = 1;
inline constexpr uint8_t vog_table_op_delete = 2;
inline constexpr uint8_t vog_table_op_update = 4;

// Values of `create_opt`: what a create does when its key exists.
inline constexpr uint8_t vog_create_or_update = 1;
inline constexpr uint8_t vog_create_counted = 2;  // counts a reference, which a delete takes back

struct vog_table_base_st_ {
  uint32_t obj_flags = 0;
  int16_t table_id = 0;
  uint8_t request_op = 0;  // holds for one request, like the sub-kind and the options
  uint8_t call_npu = 0;
  uint8_t table_op = 0;
  uint8_t update_sub_kind = 0;
  uint16_t get_options = 0;
  uint32_t trans_id = 0;
  vog_hdl_t obj_hdl = 0;
  uint64_t obj_npu_mask = 0;                  // the table's mask field, else the writer's, else the card's
  vog_table_base_st_* stored_copy = nullptr;  // the object's record in the database
  uint64_t show_options = 0;
  uint32_t spare_word = 0;
  uint16_t show_unit = 0;
  uint8_t create_opt = 0;
};
using vog_base_t = vog_table_base_st_*;

inline bool vog_srv_base_is_set_getopt(const vog_table_base_st_* object, uint16_t mask) {
  return (object->get_options & mask) == mask;
}

// Called with each live object of a table, in key order. Its result does not end the walk.
using vog_iterator_cb_t = tuk_gulvatno (*)(vog_base_t object, void* context);

extern "C" {

// A key object: a record of the table with which to look objects up and to write them. Null when memory runs out.
// Given null for a key object, the operations below answer `result_no_memory`.
vog_base_t vog_obj_ctor(int16_t table_id);
void vog_obj_dtor(vog_base_t key);
void vog_obj_init(vog_base_t key);

// Lookups copy the object into the key object. They answer `result_object_not_found`, leaving only the key, or
// `result_delete_pending` with the object. A key object with a handle and no key is looked up by the handle.
tuk_gulvatno vog_obj_get(vog_base_t key);
tuk_gulvatno vog_obj_get_first(vog_base_t key);
tuk_gulvatno vog_obj_get_gt_eq(vog_base_t key);
tuk_gulvatno vog_obj_get_next(vog_base_t key);

// Writes send the key and the fields changed since the last lookup, and copy the resulting object back. They answer
// the first failure of any NPU.
tuk_gulvatno vog_obj_create(vog_base_t key);
tuk_gulvatno vog_obj_update(vog_base_t key);
tuk_gulvatno vog_obj_delete(vog_base_t key);

// Queues a write until the current one has ended. A failure goes to the target table's `internal_async_q_err`.
tuk_gulvatno vog_obj_queue(vog_base_t key, uint8_t table_op);

tuk_gulvatno vog_table_iterate(int16_t table_id, vog_iterator_cb_t callback, void* context);

// The live object behind a handle, or null. While the object is being updated, this is its new state.
vog_base_t vog_hdl_get_obj(vog_hdl_t handle);
}

// The object behind the entry that an iterator hands to its callback.
inline vog_base_t vog_db_get(vog_base_t entry) { return entry; }
