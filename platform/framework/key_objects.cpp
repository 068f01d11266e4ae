// The database as the library sees it: key objects, handles, walks and contexts.

#include <algorithm>
#include <span>
#include <string>
#include <unordered_set>

#include "framework/database.h"
#include "framework/table.h"
#include "framework/write.h"
#include "services/faults.h"
#include "services/inventory.h"

using namespace framework;

namespace {

class KeyObjects : public services::Stock {
 public:
  std::unordered_set<const Record*> live;

  // The library's collection threads make key objects while the host lists them.
  void list(std::vector<services::Item>& items) const override {
    const Exclusive exclusive;
    for (const Record* key : live) items.push_back({"key_object", schema_of(*key).name});
  }
} key_objects;

tuk_gulvatno get(Record* key, Phase how) { return key != nullptr ? look_up(*key, how) : result_no_memory; }

// The key object goes on remembering its changes, so that it can be given another key and written again.
tuk_gulvatno write_and_read_back(Record* key, uint8_t table_op) {
  if (key == nullptr) return result_no_memory;
  const Exclusive exclusive;
  // A stored object can serve as its own key, but the write may free it.
  if (key->stored_copy == key) return write_object(table_op, *clone(*key));

  const Result result = write_object(table_op, *key);
  // A create that found its key taken is often sent again as an update, which must still carry the writer's values.
  const bool refused = result == result_object_exists && key->create_opt != vog_create_counted;
  if (key != vog_hdl_get_obj(key->obj_hdl)) end_request(*key);
  if (const Record* object = find_record(*key)) {
    key->obj_hdl = object->obj_hdl;
    key->trans_id = object->trans_id;
    for (const FieldSchema& field : schema_of(*key).fields) {
      if (field.one_shot || (refused && field.changed(*key))) continue;
      field.ops->take_values(field.in(*key), field.in(*object));
    }
  }
  return result;
}

}  // namespace

vog_base_t vog_obj_ctor(int16_t table_id) {
  if (ALLOCATION_FAILS("vog_obj_ctor")) return nullptr;
  const Exclusive exclusive;
  Record* key = make_record(schema_of(table_id)).release();
  key_objects.live.insert(key);
  return key;
}

void vog_obj_dtor(vog_base_t key) {
  const Exclusive exclusive;
  key_objects.live.erase(key);
  const RecordPtr owned(key);
}

// Under the lock, for the host may be listing the key objects while a collection thread blanks one.
void vog_obj_init(vog_base_t key) {
  if (key == nullptr) return;
  const Exclusive exclusive;
  const RecordPtr blank = make_record(schema_of(*key));
  *key = *blank;
  for (const FieldSchema& field : schema_of(*key).fields) {
    field.ops->take_values(field.in(*key), field.in(*blank));
    field.ops->forget_changes(field.in(*key));
  }
}

tuk_gulvatno vog_obj_get(vog_base_t key) { return get(key, Phase::get); }
tuk_gulvatno vog_obj_get_first(vog_base_t key) { return get(key, Phase::get_first); }
tuk_gulvatno vog_obj_get_gt_eq(vog_base_t key) { return get(key, Phase::get_gt_eq); }
tuk_gulvatno vog_obj_get_next(vog_base_t key) { return get(key, Phase::get_next); }

tuk_gulvatno vog_obj_create(vog_base_t key) { return write_and_read_back(key, vog_table_op_create); }
tuk_gulvatno vog_obj_update(vog_base_t key) { return write_and_read_back(key, vog_table_op_update); }
tuk_gulvatno vog_obj_delete(vog_base_t key) { return write_and_read_back(key, vog_table_op_delete); }

tuk_gulvatno vog_obj_queue(vog_base_t key, uint8_t table_op) {
  if (key == nullptr) return result_no_memory;
  queue_write(table_op, *key);
  return result_ok;
}

tuk_gulvatno vog_table_iterate(int16_t table_id, vog_iterator_cb_t callback, void* context) {
  walk(table_id, [&](Record& object) { callback(&object, context); });
  return result_ok;
}

vog_base_t vog_hdl_get_obj(vog_hdl_t handle) {
  const Exclusive exclusive;
  const Object* object = find_object(handle);
  return object != nullptr ? &object->latest() : nullptr;
}

vog_base_t vog_walk_ctx_get_new_obj(const tuk_dpd_event_ctx_t* ctx) { return ctx != nullptr ? ctx->new_obj : nullptr; }

bool vog_walk_ctx_event_mask_is_in_container(const tuk_dpd_event_ctx_t* ctx, int16_t table_id, uint32_t mask) {
  return ctx != nullptr && std::ranges::any_of(std::span(ctx->events, ctx->num_events), [&](const vog_event_t& event) {
           return event.table_id == table_id && (event.mask & mask) != 0;
         });
}

bool vog_walk_ctx_self_event_mask_is_in_container(const tuk_dpd_event_ctx_t* ctx, uint32_t mask) {
  const Record* object = vog_walk_ctx_get_new_obj(ctx);
  return object != nullptr && vog_walk_ctx_event_mask_is_in_container(ctx, object->table_id, mask);
}

// The text goes back in the reply, which a fault can leave without room for it.
tuk_gulvatno vog_sdk_show_set_buf(vog_sdk_show_ctx_t* ctx, const char* text) {
  if (ALLOCATION_FAILS("vog_sdk_show_set_buf")) return result_rpc_buffer_too_small;
  *static_cast<std::string*>(ctx->text) = text;
  return result_ok;
}
