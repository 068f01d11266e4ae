#include "services/clock.h"

#include <atomic>

#include "services/events.h"
#include "services/nano_clock.h"

namespace services {
namespace {

std::atomic<int64_t> elapsed_ms = 0;

}  // namespace

std::chrono::milliseconds now() { return std::chrono::milliseconds(elapsed_ms); }
// Timers that the clock passes expire at once.
void advance_clock(std::chrono::milliseconds time) {
  elapsed_ms += time.count();
  expire_timers();
}

}  // namespace services

int nano_clock_gettime(int /*clock*/, struct timespec* time, void* /*reserved*/) {
  const auto elapsed = services::now();
  time->tv_sec = static_cast<time_t>(elapsed.count() / 1000);
  time->tv_nsec = static_cast<long>(elapsed.count() % 1000 * 1000000);
  return 0;
}
