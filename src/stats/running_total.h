// Software totals that keep growing when the hardware's counters restart.
#pragma once

#include <cstdint>

// What a counter has gained between two readings. One that went down has restarted, so all that it shows is new.
constexpr uint64_t counter_growth(uint64_t previous, uint64_t current) {
  return current >= previous ? current - previous : current;
}
