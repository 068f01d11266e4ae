// Runs work in child processes, so that each piece has a card of its own and may crash or hang.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace linecard {

struct ChildLimits {
  unsigned jobs = 1;              // children at once
  unsigned timeout_seconds = 60;  // 0 for none
};

struct ChildResult {
  std::string answer;
  std::string death;   // how the child ended, unless it finished its work
  std::string output;  // what it printed, if it died
};

// Calls `work` with 0 to `count` - 1, each in a child. The caller must have no other threads or children.
std::vector<ChildResult> run_in_children(size_t count, const ChildLimits& limits,
                                         const std::function<std::string(size_t)>& work);

}  // namespace linecard
