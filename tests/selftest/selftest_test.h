// A card for the self-test tables, in a process where nothing really sleeps or sends a signal.
#pragma once

#include <functional>

#include <sys/types.h>

#include "support/card_test.h"

// The library binds to this program's `sleep`, `nanosleep` and `kill`, which only report here, and to its readers of
// the framework's statistics slots and cycles, descriptor attributes and of the server's use of a client's queue, which
// a test can make answer otherwise.
struct FakeSystem {
  std::vector<unsigned> sleeps;
  std::function<void()> on_sleep = [] {};
  std::function<void(const timespec&)> on_nanosleep = [](const timespec&) {};
  std::function<int(pid_t, int)> on_kill = [](pid_t, int) { return 0; };
  std::function<uint64_t(uint32_t slot, uint64_t value)> on_stats_get = [](uint32_t, uint64_t value) { return value; };
  std::function<void(uint32_t& checked, uint32_t& in_use)> on_in_use_check = [](uint32_t&, uint32_t&) {};
  std::function<uint64_t(uint32_t collection, uint64_t cycle)> on_stats_cycle = [](uint32_t, uint64_t cycle) {
    return cycle;
  };
  std::function<uint64_t(uint8_t kind, uint8_t attribute, uint32_t index, uint64_t value)> on_rdesc_get =
      [](uint8_t, uint8_t, uint32_t, uint64_t value) { return value; };
  std::function<bool(uint8_t kind, uint8_t attribute, uint32_t index, bool is_set)> on_rdesc_is_set =
      [](uint8_t, uint8_t, uint32_t, bool is_set) { return is_set; };
};
inline FakeSystem fake_system;

class ThreeNpus : public testing::Test {
 protected:
  Card card{{.npus = 3}};
};
