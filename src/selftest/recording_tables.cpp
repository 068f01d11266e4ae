// The self-test tables that record a value in their object, for the client to read back.

#include <cerrno>

#include "sdk/quelt.h"
#include "selftest/exports.h"
#include "selftest/selftest.h"
#include "tables/moxal_ref_sample.h"
#include "tables/moxal_sample.h"
#include "tables/test_nh.h"
#include "tables/test_nhg.h"
#include "tables/test_quelt.h"
#include "tables/testaf.h"
#include "tables/testasyncnhgstats.h"
#include "tables/testifstats.h"
#include "tables/testvogstats2.h"

namespace {

template <class T>
tuk_gulvatno store_for_npu(vog::Elements<T>& values, uint32_t npu, const T* value) {
  values.set(npu, *value);
  return result_ok;
}

}  // namespace

// test_nh

tuk_gulvatno srv_test_nh_create(srv_test_nh_t next_hop) {
  if (next_hop->test2_var_data.is_set()) next_hop->test2_var.set(next_hop->test2_var_data);
  return result_ok;
}
SUCCEEDS(test_nh, delete, update)
GETS_SUCCEED(test_nh)

// test_nhg

bool srv_test_nhg_color_using_fwalk(const srv_test_nhg_st* group) { return !group->is_fwalk_false; }
ALL_BUT_UPDATE_SUCCEED(test_nhg)
UPDATE_ONLY_TRACES(test_nhg, VOG_TEST_NHG_VERBOSE__)

// testaf

tuk_gulvatno srv_testaf_create(srv_testaf_t object) {
  constexpr uint32_t written_back = 123;
  if (object->do_test_readback) object->write_back_attrib.set(written_back);
  return result_ok;
}
SUCCEEDS(testaf, delete, update)
GETS_SUCCEED(testaf)

// testifstats

tuk_gulvatno srv_testifstats_get(srv_testifstats_t stats) {
  constexpr uint16_t tested_options = 0xC6;
  constexpr uint32_t with_options = 5000;
  constexpr uint32_t without_options = 4000;
  stats->get_attrib.set(vog_srv_base_is_set_getopt(stats, tested_options) ? with_options : without_options);
  return result_ok;
}
SUCCEEDS(testifstats, create, delete, get_first, get_gt_eq, get_next)
UPDATE_ONLY_TRACES(testifstats, VOG_TESTIFSTATS_VERBOSE__)

// testasyncnhgstats

tuk_gulvatno srv_testasyncnhgstats_set_byte_cnt(srv_testasyncnhgstats_t stats, uint32_t npu, const uint64_t* bytes) {
  return store_for_npu(stats->byte_cnt, npu, bytes);
}

tuk_gulvatno srv_testasyncnhgstats_set_pkt_cnt(srv_testasyncnhgstats_t stats, uint32_t npu, const uint64_t* packets) {
  return store_for_npu(stats->pkt_cnt, npu, packets);
}
ALL_BUT_UPDATE_SUCCEED(testasyncnhgstats)
UPDATE_ONLY_TRACES(testasyncnhgstats, VOG_TESTASYNCNHGSTATS_VERBOSE__)

// testvogstats2

tuk_gulvatno srv_testvogstats2_update(vog_srv_update_context_t* ctx) {
  constexpr uint32_t tested_paths = 3;
  constexpr uint64_t last_path_count = 101;
  if (ctx->new_obj == nullptr || ctx->old_obj == nullptr) return EINVAL;
  const srv_testvogstats2_t stats = vog_srv_base_to_testvogstats2(ctx->new_obj);
  if (stats->repeat_count == tested_paths) stats->path_ctrs.set(tested_paths - 1, last_path_count);
  return result_ok;
}

// moxal_sample

tuk_gulvatno srv_moxal_sample_set_npu_value(srv_moxal_sample_t sample, uint32_t npu, const uint32_t* value) {
  return store_for_npu(sample->npu_value, npu, value);
}
SUCCEEDS(moxal_sample, create, delete, update)
GETS_SUCCEED(moxal_sample)

// moxal_ref_sample

tuk_gulvatno srv_moxal_ref_sample_set_npu_value(srv_moxal_ref_sample_t sample, uint32_t npu, const uint32_t* value) {
  return store_for_npu(sample->npu_value, npu, value);
}

tuk_gulvatno srv_moxal_ref_sample_delete_independent_hw_resource(srv_moxal_ref_sample_t sample) {
  constexpr uint32_t resource_deleted = 219;
  sample->resource.set(resource_deleted);
  return result_ok;
}

tuk_gulvatno srv_moxal_ref_sample_delete_action_select(srv_delete_action_ctx_t* ctx) {
  const srv_moxal_ref_sample_t sample = vog_srv_base_to_moxal_ref_sample(srv_delete_action_ctx_get_old_obj(ctx));
  TRACE(VOG_MOXAL_REF_SAMPLE_EVENT__, "delete action selected", sample->delete_action);
  return sample->delete_action;
}
SUCCEEDS(moxal_ref_sample, create, delete, update)
GETS_SUCCEED(moxal_ref_sample)

// test_quelt

tuk_gulvatno srv_test_quelt_create(srv_test_quelt_t test) {
  const int rc = dnxsdk_test_quelt_get(test->harness_id, &test->first_result.edit(), &test->second_result.edit());
  test->done.set(true);
  if (rc < 0)
    return FAILURE(code_of(rc), VOG_TEST_QUELT_ERROR__, "harness get failed", test->trans_id, test->harness_id);
  return result_ok;
}
SUCCEEDS(test_quelt, delete, update)
GETS_SUCCEED(test_quelt)
