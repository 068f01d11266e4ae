// What the port tables do when a queued write to one of their objects has failed.
#pragma once

#include "common/trace.h"
#include "vog/context.h"

// Traces the failure, and clears the flag when the object has gone or the write never reached it.
inline void handle_queued_port_error(const vog_async_q_err_ctx_t& ctx, uint8_t& flag, TracePoint error_point) {
  TRACE(error_point, "queued write failed", ctx.obj->trans_id, ctx.rc, ctx.obj->table_op);
  if (ctx.rc == result_object_not_found || ctx.rc == result_async_not_permitted || ctx.rc == result_async_timed_out) {
    flag = 0;
  }
}
