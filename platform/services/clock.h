// The card's clock, which moves only when a host advances it.
#pragma once

#include <chrono>

namespace services {

std::chrono::milliseconds now();
void advance_clock(std::chrono::milliseconds time);

}  // namespace services
