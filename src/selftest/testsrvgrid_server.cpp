// Self-test of nested writes from the descriptor phases: a testsrvgrid owns a redirect-VRF object.

#include "common/objects.h"
#include "selftest/selftest.h"
#include "tables/redirectvrf.h"
#include "tables/testsrvgrid.h"

namespace {

constexpr tuk_redirectvrf_key_t owned_key{.vrf_id = 77};

}  // namespace

tuk_gulvatno srv_testsrvgrid_pre_create_rdesc(rdesc_ctx_t* ctx) {
  if (!vog_srv_base_to_testsrvgrid(ctx->new_obj)->create_redirectvrf) return result_ok;
  return tuk_srv_redirectvrf_create(KeyObject<srv_redirectvrf_st>(owned_key));
}

tuk_gulvatno srv_testsrvgrid_post_delete_rdesc(rdesc_ctx_t* ctx) {
  if (!vog_srv_base_to_testsrvgrid(ctx->old_obj)->create_redirectvrf) return result_ok;
  return tuk_srv_redirectvrf_delete(KeyObject<srv_redirectvrf_st>(owned_key));
}

ALL_BUT_UPDATE_SUCCEED(testsrvgrid)
SUCCEEDS(testsrvgrid, update, pre_update_rdesc, post_update_rdesc, pre_delete_rdesc)
