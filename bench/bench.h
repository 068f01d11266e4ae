// What the benchmark cases share.
#pragma once

#include <functional>
#include <string>

#include <benchmark/benchmark.h>

#include "framework/card.h"

namespace bench {

// The file of `--prefixes`; empty when none was given.
const std::string& prefix_file();

struct Measurement {
  double seconds = 0;
  size_t items = 0;
  double bytes_per_item = 0;  // by how much the heap grew
  size_t sdk_calls = 0;       // for a case that counts them
};

// Times `work`, which handles `items` things.
Measurement measure(size_t items, const std::function<void()>& work);

// Runs a case on a fresh card with one NPU and no journal, and reports and answers what it measured. A card's state
// lasts as long as its process, so each run has a process of its own. A case that throws is reported as failed.
Measurement on_fresh_card(benchmark::State& state, const std::function<Measurement(framework::Card&)>& run);

// Throws unless the result is success.
void expect_ok(tuk_gulvatno result);

// Throws when an item of `large` took more than `allowed_growth` times as long as one of `small`. `item` is what an
// item is, as in "an entry".
void expect_no_growth(const Measurement& small, const Measurement& large, double allowed_growth,
                      const std::string& item);

}  // namespace bench

// Registers a function that takes the state and calls `on_fresh_card`.
#define CARD_BENCHMARK(name, function) \
  BENCHMARK(function)->Name(name)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond)
