// The self-test tables that fail when their object asks them to.

#include <cerrno>

#include "selftest/exports.h"
#include "selftest/selftest.h"
#include "tables/dummytable.h"
#include "tables/test_if.h"
#include "tables/testasyncnhg.h"
#include "tables/testba.h"
#include "tables/testda.h"
#include "tables/testgrid1.h"
#include "tables/testnpurc.h"
#include "tables/testsyncmcastoor.h"
#include "tables/testsyncmctblstats.h"

namespace {

constexpr tuk_gulvatno result_injected_npu_failure = 0xCF90CE0E;

tuk_gulvatno fails_if(bool asked, tuk_gulvatno code) { return asked ? code : result_ok; }

}  // namespace

// dummytable: the framework drops what it refuses, so it never has an object to update or delete.

tuk_gulvatno srv_dummytable_create(srv_dummytable_t) { return result_table_unsupported; }
SUCCEEDS(dummytable, update, delete)

// test_if

tuk_gulvatno srv_test_if_create(srv_test_if_t object) {
  return fails_if(object->fail_srv_create, result_injected_failure);
}
tuk_gulvatno srv_test_if_get(srv_test_if_t object) {
  return fails_if(object->return_fail_on_get, result_injected_failure);
}
SUCCEEDS(test_if, delete, update, get_first, get_gt_eq, get_next)
RDESC_PHASES_SUCCEED(test_if)

// testda

tuk_gulvatno srv_testda_delete(srv_testda_t object) {
  return fails_if(object->return_npu_error.is_set() && object->return_npu_error == tuk_core_get_npu_id(object),
                  result_injected_npu_failure);
}
SUCCEEDS(testda, create)
UPDATE_ONLY_TRACES(testda, VOG_TESTDA_VERBOSE__)
GETS_SUCCEED(testda)

// testba

tuk_gulvatno srv_testba_delete(srv_testba_t object) {
  return fails_if(object->return_err_from_srv_delete.value_or(false), result_injected_failure);
}
SUCCEEDS(testba, create)
UPDATE_ONLY_TRACES(testba, VOG_TESTBA_VERBOSE__)
GETS_SUCCEED(testba)

// testnpurc

tuk_gulvatno srv_testnpurc_create(srv_testnpurc_t object) { return injected_npu_error(object); }

tuk_gulvatno srv_testnpurc_update(vog_srv_update_context_t* ctx) {
  return injected_npu_error(vog_srv_base_to_testnpurc(ctx->new_obj));
}

// testasyncnhg

tuk_gulvatno srv_testasyncnhg_create(srv_testasyncnhg_t group) { return injected_npu_error(group); }

tuk_gulvatno srv_testasyncnhg_update(vog_srv_update_context_t* ctx) {
  const srv_testasyncnhg_t group = vog_srv_base_to_testasyncnhg(ctx->new_obj);
  if (const tuk_gulvatno rc = injected_npu_error(group)) return rc;
  if (group->request_op == vog_request_reprogram) TRACE(VOG_TESTASYNCNHG_VERBOSE__, "asked to reprogram");
  return result_ok;
}

bool srv_testasyncnhg_color_using_fwalk(const srv_testasyncnhg_st* group) { return !group->is_fwalk_false; }
SUCCEEDS(testasyncnhg, pre_create_rdesc, pre_update_rdesc, pre_delete_rdesc)

// testsyncmctblstats

tuk_gulvatno srv_testsyncmctblstats_update(vog_srv_update_context_t* ctx) {
  constexpr int32_t no_npu = -1;
  const srv_testsyncmctblstats_t stats = vog_srv_base_to_testsyncmctblstats(ctx->new_obj);
  const uint32_t failing_npu = stats->sim_hw_failure_npu_id.value_or(no_npu);
  const bool on_this_npu = stats->sim_hw_failure_all_npus || tuk_core_get_npu_id(stats) == failing_npu;
  return fails_if(stats->sim_hw_failure && on_this_npu, result_simulated_error);
}
ALL_BUT_UPDATE_SUCCEED(testsyncmctblstats)
ID_PHASES_SUCCEED(testsyncmctblstats)

// testsyncmcastoor

tuk_gulvatno srv_testsyncmcastoor_update(vog_srv_update_context_t* ctx) {
  const srv_testsyncmcastoor_t object = vog_srv_base_to_testsyncmcastoor(ctx->new_obj);
  return fails_if(object->do_srv_update_oor && tuk_core_get_npu_id(object) == 1, EINVAL);
}
ALL_BUT_UPDATE_SUCCEED(testsyncmcastoor)
RDESC_PHASES_SUCCEED(testsyncmcastoor)

// testgrid1

tuk_gulvatno srv_testgrid1_create(srv_testgrid1_t grid) {
  return fails_if(grid->fail_create.is_set(), result_simulated_error);
}

tuk_gulvatno srv_testgrid1_update(vog_srv_update_context_t* ctx) {
  return fails_if(vog_srv_base_to_testgrid1(ctx->new_obj)->fail_update.is_set(), result_simulated_error);
}
