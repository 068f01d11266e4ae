// Counting executed instructions with callgrind, which gives the same count however busy the machine is.
#pragma once

#include <functional>

namespace bench {

// Whether the benchmarks were asked to count instructions. A program asked to but not running under callgrind runs
// again under callgrind, and ends as that run ends.
bool counts_instructions(bool asked, char** argv);

struct Instructions {
  double all = 0;
  double in_library = 0;  // in the table server's shared object itself, as callgrind attributes them
};

// Counts what `work` executes, the instructions of every object together and those of the library.
Instructions count_instructions(const std::function<void()>& work);

}  // namespace bench
