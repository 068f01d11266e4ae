// Self-test of the database: it counts reserved identifiers, so that the release after a dropped create shows.

#include "selftest/selftest.h"
#include "tables/testdb.h"

namespace {

constexpr uint32_t value_of_get = 6000;

uint32_t reserved_ids = 0;

}  // namespace

tuk_gulvatno srv_testdb_reserve_id(uint32_t npu, srv_testdb_t object) {
  if (npu == 0) object->reserve_id_count.set(++reserved_ids);
  return result_ok;
}

tuk_gulvatno srv_testdb_release_id(uint32_t npu, release_id_ctx_t* ctx) {
  if (npu == 0) vog_srv_base_to_testdb(ctx->obj)->reserve_id_count.set(--reserved_ids);
  return result_ok;
}

tuk_gulvatno srv_testdb_create(srv_testdb_t object) {
  return object->do_release_id.value_or(false) ? result_invalid_argument : result_ok;
}

tuk_gulvatno srv_testdb_update(vog_srv_update_context_t* ctx) {
  return vog_srv_base_to_testdb(ctx->new_obj)->fail_server_side_update ? result_injected_failure : result_ok;
}

tuk_gulvatno srv_testdb_get(srv_testdb_t object) {
  object->get_attrib.set(value_of_get);
  return result_ok;
}

SUCCEEDS(testdb, delete, update_reserve_id, update_release_id, get_first, get_gt_eq, get_next)
