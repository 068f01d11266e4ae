// The telemetry producer, which publishes counters to collectors off the card.
#pragma once

#include <cstdint>

// Features that a producer may support.
inline constexpr uint32_t fendrax_feature_mpls_te_counters = 2;

// One published reading.
struct fendrax_stats_record_t {
  const char* key;
  uint64_t seconds;
  uint64_t nanoseconds;
  uint64_t first_counter;
  uint64_t second_counter;
};

// How a batch of readings is published.
struct fendrax_publish_desc_t {
  uint32_t kind = 8;
  uint8_t reserved_1 = 0;
  uint8_t reserved_2[19] = {};
  uint32_t count = 1;
  const fendrax_stats_record_t* records = nullptr;
};
static_assert(sizeof(fendrax_publish_desc_t) == 40);

extern "C" {

// Non-zero when the feature's counters may be published.
int fendrax_feature_is_supported(uint32_t feature);
void fendrax_producer_config_init();

// Each record is published as it stands; the producer keeps nothing of it.
int fendrax_stats_publish_debug(const fendrax_publish_desc_t* desc, const uint64_t* count);
}
