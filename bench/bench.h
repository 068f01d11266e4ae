// What the benchmark cases share.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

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
  // Under `--instructions`: what the work executed, and how much of that was the library's own code.
  double instructions = 0;
  double library_instructions = 0;
};

// Times `work`, which handles `items` things. Under `--instructions` it also counts what `work` executes.
Measurement measure(size_t items, const std::function<void()>& work);

// Runs a case on a fresh card with one NPU and no journal, and reports what it measured and answers its quickest run. A
// card's state lasts as long as its process, so each run has a process of its own. A case that throws is reported as
// failed.
Measurement on_fresh_card(benchmark::State& state, const std::function<Measurement(framework::Card&)>& run);

// Throws unless the result is success.
void expect_ok(tuk_gulvatno result);

// Throws when an item of `large` took more than `allowed_growth` times as long as one of `small`. `item` is what an
// item is, as in "an entry".
void expect_no_growth(const Measurement& small, const Measurement& large, double allowed_growth,
                      const std::string& item);

// What a case's figures are: seconds of one wall-clock run, or the instructions that callgrind counted.
enum class Figures : uint8_t { seconds, instructions };

using Results = std::map<std::string, Measurement>;  // by case name

// Cases whose figures are compared with each other, and which `--instructions` counts too. Each case runs on a fresh
// card; once all have run, `report` prints what their figures show and answers whether every bound held.
struct Suite {
  struct Case {
    std::string name;
    std::function<Measurement(framework::Card&)> run;
  };
  std::function<std::vector<Case>()> cases;  // asked for once the options are read
  std::function<bool(const Results&, Figures)> report;
};

// For a static initialiser: the suite is run by both kinds of figure.
bool add_suite(Suite suite);

}  // namespace bench

// Registers a function that takes the state and calls `on_fresh_card`.
#define CARD_BENCHMARK(name, function) \
  BENCHMARK(function)->Name(name)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond)
