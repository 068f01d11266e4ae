// Self-test of the order of the identifier phases: each stamps the object, and the next checks the stamp.

#include "common/check.h"
#include "selftest/selftest.h"
#include "tables/testlocal.h"

namespace {

constexpr uint32_t TUK_TESTLOCAL_RESERVE_ID = 7;
constexpr uint32_t TUK_TESTLOCAL_UPDATE_RESERVE_ID = 12;
constexpr uint32_t TUK_TESTLOCAL_UPDATE_RELEASE_ID = 13;

}  // namespace

tuk_gulvatno srv_testlocal_reserve_id(srv_testlocal_t obj) {
  obj->local_id.set(TUK_TESTLOCAL_RESERVE_ID);
  return result_ok;
}

tuk_gulvatno srv_testlocal_update_reserve_id(srv_testlocal_t obj) {
  obj->local_id.set(TUK_TESTLOCAL_UPDATE_RESERVE_ID);
  return result_ok;
}

tuk_gulvatno srv_testlocal_update_release_id(srv_testlocal_t obj, srv_testlocal_t /*old*/) {
  require(obj->local_id == TUK_TESTLOCAL_UPDATE_RESERVE_ID, "obj->local_id == TUK_TESTLOCAL_UPDATE_RESERVE_ID");
  obj->local_id.set(TUK_TESTLOCAL_UPDATE_RELEASE_ID);
  return result_ok;
}

tuk_gulvatno srv_testlocal_release_id(release_id_ctx_t* ctx) {
  const srv_testlocal_t obj = vog_srv_base_to_testlocal(ctx->obj);
  require(obj->local_id == TUK_TESTLOCAL_RESERVE_ID || obj->local_id == TUK_TESTLOCAL_UPDATE_RELEASE_ID,
          "(obj->local_id == TUK_TESTLOCAL_RESERVE_ID) || (obj->local_id == TUK_TESTLOCAL_UPDATE_RELEASE_ID)");
  return result_ok;
}

tuk_gulvatno srv_testlocal_create(srv_testlocal_t obj) {
  if (obj->create_result != result_ok) return obj->create_result;
  if (obj->param2.is_set()) obj->param2.clear();
  return result_ok;
}

tuk_gulvatno srv_testlocal_update(vog_srv_update_context_t* ctx) {
  return vog_srv_base_to_testlocal(ctx->new_obj)->update_result;
}

tuk_gulvatno srv_testlocal_delete(srv_testlocal_t obj) { return obj->delete_result; }

GETS_SUCCEED(testlocal)
