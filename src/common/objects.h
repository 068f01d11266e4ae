// How a table reaches objects: its own through contexts, and other tables' through key objects and handles.
#pragma once

#include <memory>

#include "vog/context.h"

// Owns a key object of another table. When memory runs out it is null; lookups and writes then answer
// `result_no_memory`, so it needs a test only before its fields are set:
//
//   const KeyObject<srv_punt_st> punt({.npu_id = npu, .reason = reason});
//   if (const tuk_gulvatno rc = tuk_srv_punt_get(punt)) return rc;
template <class Object>
class KeyObject {
 public:
  KeyObject() : object_(static_cast<Object*>(vog_obj_ctor(Object::own_table_id()))) {}
  explicit KeyObject(const typename Object::Key& key) : KeyObject() {
    if (object_ != nullptr) object_->set_key(key);
  }

  operator Object*() const { return object_.get(); }
  Object* operator->() const { return object_.get(); }
  Object& operator*() const { return *object_; }

 private:
  struct Destroy {
    void operator()(Object* object) const { vog_obj_dtor(object); }
  };
  std::unique_ptr<Object, Destroy> object_;
};

// `vog_srv_base_to_<table>` for code that serves several tables. Null for null, and for an object of another table.
template <class Object>
Object* object_as(vog_base_t base) {
  return base != nullptr && base->table_id == Object::own_table_id() ? static_cast<Object*>(base) : nullptr;
}

// The live object behind a reference. Null when the handle is stale or names an object of another table.
template <class Object>
Object* object_behind(vog_hdl_t handle) {
  return object_as<Object>(vog_hdl_get_obj(handle));
}

// Calls `visit` with each live object of a table, in key order.
template <class Object, class Visit>
tuk_gulvatno walk_objects(Visit visit) {
  const vog_iterator_cb_t callback = [](vog_base_t object, void* context) -> tuk_gulvatno {
    return (*static_cast<Visit*>(context))(static_cast<Object*>(object));
  };
  return vog_table_iterate(Object::own_table_id(), callback, &visit);
}

// The transaction id of the object behind a reference, of whichever table; 0 when there is none.
inline uint32_t trans_id_behind(vog_hdl_t handle) {
  const vog_base_t object = vog_hdl_get_obj(handle);
  return object != nullptr ? object->trans_id : 0;
}
