// Counts the ECN-marked packets that an interface sends, which two entries of the egress field processor select.

#include "common/callbacks.h"
#include "sdk/filter.h"
#include "sdk/filter_counters.h"
#include "stats/stats_object.h"
#include "tables/ecntxstats.h"

// The key members that a failure trace names.
inline auto trace_key(const srv_ecntxstats_st& stats) {
  const auto key = stats.get_key();
  return key_words(key.ifhandle, key.npu_id, key.qualifier);
}

namespace {

constexpr uint32_t type_ecn = 57;
constexpr uint32_t stage_egress = 44;
constexpr uint32_t group_ecn = 19;
constexpr uint32_t variants = 2;
constexpr uint16_t qualifier_high_bit = 0x8000;

uint8_t npu_of(const srv_ecntxstats_st& stats) { return stats.npu_id; }

Counters<srv_ecntxstats_st> counters_of(srv_ecntxstats_st& stats) {
  return {stats, type_ecn, VOG_ECNTXSTATS_EVENT__, VOG_ECNTXSTATS_ERROR__};
}

tuk_gulvatno select_core(srv_ecntxstats_st& stats) {
  uint8_t core = stats.stats_ids->core;
  const tuk_gulvatno rc = tuk_stats_tuk_get_intf_core(stats.ifhandle, &core);
  stats.stats_ids.edit().core = core;
  return rc;
}

}  // namespace

GETS_SUCCEED(ecntxstats)

tuk_gulvatno srv_ecntxstats_create(srv_ecntxstats_t stats) {
  stats->counters_changed.set(true);
  select_core(*stats);
  if (const tuk_gulvatno rc = counters_of(*stats).allocate(npu_of(*stats))) return rc;

  const uint16_t qualifier = stats->qualifier | (stats->high_bit != 0 ? qualifier_high_bit : 0);
  uint32_t entry_id = no_filter_entry;
  // A retry goes on after the entries that are there.
  for (uint32_t variant = stats->entry_count + 1; variant <= variants; ++variant) {
    const int rc = tuk_program_ecnstats_epmf_entry(stage_egress, npu_of(*stats), group_ecn, stats->entry_option,
                                                   &entry_id, qualifier, variant, stats->entry_word);
    if (rc < 0) return counters_of(*stats).traced(npu_of(*stats), "entry install", code_of(rc));
    stats->entry_ids.set(variant - 1, entry_id);
    stats->entry_count.set(variant);
  }
  return result_ok;
}

tuk_gulvatno srv_ecntxstats_delete(srv_ecntxstats_t stats) {
  for (uint32_t i = 0; i < stats->entry_count; ++i) {
    if (!stats->entry_ids.is_set(i)) continue;  // went with an earlier attempt
    const int rc = dnx_filter_field_entry_destroy(stage_egress, npu_of(*stats), stats->entry_ids[i]);
    if (rc < 0) return counters_of(*stats).traced(npu_of(*stats), "entry delete", code_of(rc));
    stats->entry_ids.clear(i);
  }
  return counters_of(*stats).release(npu_of(*stats));
}

tuk_gulvatno srv_ecntxstats_update(vog_srv_update_context_t* ctx) {
  srv_ecntxstats_st& stats = *vog_srv_base_to_ecntxstats(ctx->new_obj);
  const tuk_gulvatno rc = select_core(stats);
  return stats.upd_hw != 0 ? counters_of(stats).read() : rc;
}
