// Callbacks that many tables have alike, each defined by one line at namespace scope.
#pragma once

#include "common/trace.h"
#include "vog/context.h"

// SUCCEEDS(global, delete, reserve_id) defines callbacks that answer success at once. The table's generated header
// supplies their parameter lists.
#define SUCCEEDS(table, ...) CALLBACKS_RESCAN(CALLBACKS_EACH(table, __VA_ARGS__))

#define GETS_SUCCEED(table) SUCCEEDS(table, get, get_first, get_gt_eq, get_next)
#define ID_PHASES_SUCCEED(table) SUCCEEDS(table, reserve_id, update_reserve_id, update_release_id, release_id)
#define RDESC_PHASES_SUCCEED(table) \
  SUCCEEDS(table, pre_create_rdesc, pre_update_rdesc, post_update_rdesc, pre_delete_rdesc, post_delete_rdesc)

// The four gets of a table, all answered by one function of the object.
#define GETS_CALL(table, function)                                                          \
  tuk_gulvatno srv_##table##_get(srv_##table##_t object) { return function(object); }       \
  tuk_gulvatno srv_##table##_get_first(srv_##table##_t object) { return function(object); } \
  tuk_gulvatno srv_##table##_get_gt_eq(srv_##table##_t object) { return function(object); } \
  tuk_gulvatno srv_##table##_get_next(srv_##table##_t object) { return function(object); }

// The update of a table without update work of its own, which only notes a request to program the object afresh.
#define UPDATE_ONLY_TRACES(table, verbose_point)                                                       \
  tuk_gulvatno srv_##table##_update(vog_srv_update_context_t* ctx) {                                   \
    if (ctx->new_obj->request_op == vog_request_reprogram) TRACE(verbose_point, "asked to reprogram"); \
    return result_ok;                                                                                  \
  }

// The completion notification carries the object's id as its cookie.
#define NOTIFIES_WITH_OBJECT_ID(table)                                                                         \
  void srv_##table##_fill_default_async_notif_cb(vog_async_notif_cb_in_p in, vog_async_notif_cb_out_p out) {   \
    const srv_##table##_t object = vog_srv_base_to_##table(vog_async_notif_cb_get_table_base(in));             \
    vog_async_notify_default_msg_app_data_set_cookie(vog_async_notif_cb_get_app_data(out), object->object_id); \
  }

// Drops an object whose create failed, unless it only ran out of hardware resources, which a retry may find.
EXPORTED void srv_vog_sync_error_handling_default(vog_sync_err_in_t* in, vog_sync_err_out_t* out);

#define HANDLES_SYNC_ERRORS_BY_DEFAULT(table)                                              \
  void srv_##table##_sync_error_handling(vog_sync_err_in_t* in, vog_sync_err_out_t* out) { \
    srv_vog_sync_error_handling_default(in, out);                                          \
  }

// The workings of SUCCEEDS: one definition for each operation, of up to 16.
#define CALLBACKS_EACH(table, op, ...)                                                 \
  tuk_gulvatno srv_##table##_##op(VOG_PARAMETERS_##table##_##op) { return result_ok; } \
  __VA_OPT__(CALLBACKS_AGAIN CALLBACKS_LATER(table, __VA_ARGS__))
#define CALLBACKS_LATER ()
#define CALLBACKS_AGAIN() CALLBACKS_EACH
#define CALLBACKS_RESCAN(...) \
  CALLBACKS_RESCAN_4(CALLBACKS_RESCAN_4(CALLBACKS_RESCAN_4(CALLBACKS_RESCAN_4(__VA_ARGS__))))
#define CALLBACKS_RESCAN_4(...) CALLBACKS_SCAN(CALLBACKS_SCAN(CALLBACKS_SCAN(CALLBACKS_SCAN(__VA_ARGS__))))
#define CALLBACKS_SCAN(...) __VA_ARGS__
