// An update refreshes one NPU's TAP database in shared memory.
#include "common/callbacks.h"
#include "sdk/diagnostics.h"
#include "tables/op2tap.h"
#include "tuk/core.h"

tuk_gulvatno srv_op2tap_update(vog_srv_update_context_t* ctx) {
  const srv_op2tap_t tap = vog_srv_base_to_op2tap(ctx->new_obj);
  const uint32_t npu = tuk_core_get_npu_id(tap);
  if (npu == tap->key_op2tap) fia_brisko_tap_update_db_shmem(tap->db_shmem_handle, npu);
  return result_ok;
}

SUCCEEDS(op2tap, create, delete)
GETS_SUCCEED(op2tap)
