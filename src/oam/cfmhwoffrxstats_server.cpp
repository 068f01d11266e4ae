// The receive statistics objects of offloaded local MEPs. They take no counters of their own.
#include "oam/cfmhwoffrxstats_server.h"

#include "common/callbacks.h"
#include "common/objects.h"
#include "tables/cfmhwoffrxstats.h"

namespace {

constexpr uint32_t counter_kind_down = 32;
constexpr uint32_t counter_kind_up = 33;
constexpr uint32_t counters_of_a_mep = 2;

tuk_cfmhwoffrxstats_key_t key_of(uint32_t intf, uint8_t level, uint8_t dir) {
  return {.stats_key = intf | uint64_t{level} << 32 | uint64_t{dir} << 40,
          .counter_kind = dir != 0 ? counter_kind_up : counter_kind_down};
}

void traced(const char* step, uint32_t intf, tuk_gulvatno rc) {
  TRACE(rc != result_ok ? VOG_CFMHWOFFRXSTATS_ERROR__ : VOG_CFMHWOFFRXSTATS_EVENT__, "statistics", step, intf, rc);
}

}  // namespace

void tuk_srv_cfmhwoffrxstats_cre(uint32_t npu, uint32_t intf, uint8_t level, uint8_t dir, uint32_t lmep_id) {
  const KeyObject<srv_cfmhwoffrxstats_st> stats(key_of(intf, level, dir));
  if (stats == nullptr) return traced("create", intf, result_no_memory);
  const bool exists = tuk_srv_cfmhwoffrxstats_get(stats) == result_ok;
  stats->hw_lmep_id.set(lmep_id);
  if (exists) {
    stats->upd_hw.set(0);
    return traced("update", intf, tuk_srv_cfmhwoffrxstats_update(stats));
  }
  stats->stats_ids.set({.core = 1, .core0_id = 0, .core1_id = 0});
  stats->npu_id.set(npu);
  stats->num_counters.set(counters_of_a_mep);
  traced("create", intf, tuk_srv_cfmhwoffrxstats_create(stats));
}

void tuk_srv_cfmhwoffrxstats_upd(uint32_t npu, uint32_t intf, uint8_t level, uint8_t dir, uint32_t lmep_id) {
  const KeyObject<srv_cfmhwoffrxstats_st> stats(key_of(intf, level, dir));
  if (stats == nullptr) return traced("update", intf, result_no_memory);
  stats->npu_id.set(npu);
  stats->hw_lmep_id.set(lmep_id);
  stats->upd_hw.set(0);
  stats->num_counters.set(counters_of_a_mep);
  traced("update", intf, tuk_srv_cfmhwoffrxstats_update(stats));
}

void tuk_srv_cfmhwoffrxstats_del(uint32_t intf, uint8_t level, uint8_t dir) {
  traced("delete", intf, tuk_srv_cfmhwoffrxstats_delete(KeyObject<srv_cfmhwoffrxstats_st>(key_of(intf, level, dir))));
}

SUCCEEDS(cfmhwoffrxstats, create, delete, update)
GETS_SUCCEED(cfmhwoffrxstats)
