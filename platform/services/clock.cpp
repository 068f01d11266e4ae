#include "services/clock.h"

#include <atomic>

namespace services {
namespace {

std::atomic<int64_t> elapsed_ms = 0;

}  // namespace

std::chrono::milliseconds now() { return std::chrono::milliseconds(elapsed_ms); }
void advance_clock(std::chrono::milliseconds time) { elapsed_ms += time.count(); }

}  // namespace services
