// The generic lists that live now, as the platform's list registry shows them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace services {

struct LiveList {
  std::string name;
  size_t nodes;

  auto operator<=>(const LiveList&) const = default;
};

// In the order in which they were made.
std::vector<LiveList> live_lists();

}  // namespace services
