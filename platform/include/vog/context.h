// The contexts that table callbacks receive.
#pragma once

#include "vog/object.h"

struct vog_event_t {
  uint32_t mask;
  vog_base_t target;  // the object that the event is about
  int16_t table_id;   // the table that raised it
};

// Why an object is being visited. An ordinary update carries one without events.
struct tuk_dpd_event_ctx_t {
  vog_base_t new_obj = nullptr;
  const vog_event_t* events = nullptr;
  uint32_t num_events = 0;
  uint8_t refresh_request = 0;
};

struct vog_srv_update_context_t {
  vog_base_t old_obj = nullptr;
  vog_base_t new_obj = nullptr;
  vog_base_t previous_obj = nullptr;
  uint8_t force = 0;
  uint32_t* changed_slots = nullptr;  // a word for each path or member slot that the table can hold; may be null
  tuk_dpd_event_ctx_t* walk_ctx = nullptr;
};

// A create has no old object. A delete has its object in both places.
struct rdesc_ctx_t {
  vog_base_t new_obj = nullptr;
  vog_base_t old_obj = nullptr;
};

struct release_id_ctx_t {
  vog_base_t obj = nullptr;
};

struct srv_delete_action_ctx_t {
  vog_base_t new_obj = nullptr;  // the request
  vog_base_t old_obj = nullptr;  // the stored object
};
inline vog_base_t srv_delete_action_ctx_get_new_obj(const srv_delete_action_ctx_t* ctx) { return ctx->new_obj; }
inline vog_base_t srv_delete_action_ctx_get_old_obj(const srv_delete_action_ctx_t* ctx) { return ctx->old_obj; }

// A queued write that failed.
struct vog_async_q_err_ctx_t {
  vog_base_t obj = nullptr;
  tuk_gulvatno rc = result_ok;
};

// A request for a dump of an object's hardware state.
struct vog_sdk_show_ctx_t {
  vog_base_t obj = nullptr;
  uint32_t unit = 0;
  uint64_t options = 0;
  void* text = nullptr;  // the framework's; filled by vog_sdk_show_set_buf
};

struct vog_sync_err_in_t {
  uint32_t trans_id = 0;
  tuk_gulvatno rc = result_ok;
};
struct vog_sync_err_out_t {
  bool keep_in_db = true;
};
inline uint32_t vog_sync_err_get_trans_id(const vog_sync_err_in_t* in) { return in->trans_id; }
inline tuk_gulvatno vog_sync_err_get_input_rc(const vog_sync_err_in_t* in) { return in->rc; }
inline void vog_sync_err_set_dont_keep_in_db(vog_sync_err_out_t* out) { out->keep_in_db = false; }

// The completion notification that a client gets for its write.
struct vog_async_notify_app_data_t {
  uint64_t cookie = 0;
};
struct vog_async_notif_cb_in_t {
  vog_base_t obj = nullptr;
};
struct vog_async_notif_cb_out_t {
  vog_async_notify_app_data_t app_data;
};
using vog_async_notif_cb_in_p = vog_async_notif_cb_in_t*;
using vog_async_notif_cb_out_p = vog_async_notif_cb_out_t*;
inline vog_base_t vog_async_notif_cb_get_table_base(vog_async_notif_cb_in_p in) { return in->obj; }
inline vog_async_notify_app_data_t* vog_async_notif_cb_get_app_data(vog_async_notif_cb_out_p out) {
  return &out->app_data;
}
inline tuk_gulvatno vog_async_notify_default_msg_app_data_set_cookie(vog_async_notify_app_data_t* data,
                                                                     uint64_t cookie) {
  data->cookie = cookie;
  return result_ok;
}

extern "C" {

// These take a null context as one without events. `mask` holds event values, not bit numbers.
vog_base_t vog_walk_ctx_get_new_obj(const tuk_dpd_event_ctx_t* ctx);
bool vog_walk_ctx_event_mask_is_in_container(const tuk_dpd_event_ctx_t* ctx, int16_t table_id, uint32_t mask);
bool vog_walk_ctx_self_event_mask_is_in_container(const tuk_dpd_event_ctx_t* ctx, uint32_t mask);

// Copies the text; the caller keeps its buffer.
tuk_gulvatno vog_sdk_show_set_buf(vog_sdk_show_ctx_t* ctx, const char* text);
}
