// What becomes of an object whose programming failed, in the tables that have no rule of their own.

#include "common/callbacks.h"

void srv_vog_sync_error_handling_default(vog_sync_err_in_t* in, vog_sync_err_out_t* out) {
  const uint32_t trans = vog_sync_err_get_trans_id(in);
  const tuk_gulvatno rc = vog_sync_err_get_input_rc(in);
  const bool keep = rc == result_ok || rc == result_out_of_resource;
  if (!keep) vog_sync_err_set_dont_keep_in_db(out);
  TRACE_IN(tracing::error_handling, VOG_EHANDLING_ERROR__, "failed object kept or dropped", trans, rc, keep);
}
