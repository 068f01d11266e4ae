// Self-test of many descriptors in one transaction, and of the statistics cycles.

#include "common/check.h"
#include "common/npu.h"
#include "rdesc/testvogstats1.h"
#include "selftest/selftest.h"
#include "tables/testvogstats1.h"
#include "vog/stats.h"

namespace {

constexpr uint32_t tested_collection = 1;

// One set for the whole table: a second object overwrites the ids of the first.
std::array<uint32_t, 512> descriptors;

}  // namespace

tuk_gulvatno srv_testvogstats1_pre_create_rdesc(rdesc_ctx_t* ctx) {
  for (uint32_t& id : descriptors)
    require(rdesc_testvogstats1_alloc(&id, ctx->new_obj->trans_id) == result_ok, "rc == 0");
  return result_ok;
}

tuk_gulvatno srv_testvogstats1_post_delete_rdesc(rdesc_ctx_t* ctx) {
  for (const uint32_t id : descriptors) rdesc_testvogstats1_free(id, ctx->old_obj->trans_id);
  return result_ok;
}

tuk_gulvatno srv_testvogstats1_update_vog_db_stats_from_rdesc(srv_testvogstats1_t stats) {
  for (const uint32_t npu : card_npus()) {
    stats->npu_stats_cycle.set(npu, vog_periodic_stats_get_npu_cycle(npu, tested_collection));
  }
  stats->global_stats_cycle.set(vog_periodic_stats_get_global_cycle(tested_collection));
  return result_ok;
}

ALL_BUT_UPDATE_SUCCEED(testvogstats1)
SUCCEEDS(testvogstats1, update, pre_update_rdesc, post_update_rdesc, pre_delete_rdesc, update_rdesc_from_hw)
