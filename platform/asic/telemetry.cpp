// The producer sends nothing anywhere: its calls and what they publish are in the journal.

#include "sdk/telemetry.h"

#include "asic/call.h"
#include "services/settings.h"

namespace setting {

inline Setting telemetry_mpls_te{"telemetry_mpls_te", 1, range::flag};

}  // namespace setting

int fendrax_feature_is_supported(uint32_t feature) {
  return feature == fendrax_feature_mpls_te_counters && setting::telemetry_mpls_te != 0 ? 1 : 0;
}

void fendrax_producer_config_init() { SDK_CALL().succeed(); }

int fendrax_stats_publish_debug(const fendrax_publish_desc_t* desc, const uint64_t* count) {
  const fendrax_stats_record_t& record = desc->records[0];
  return SDK_CALL(desc->kind, desc->count, *count, record.key, record.seconds, record.nanoseconds, record.first_counter,
                  record.second_counter)
      .succeed();
}
