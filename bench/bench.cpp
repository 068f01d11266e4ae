#include "bench.h"

#include <chrono>
#include <cstring>
#include <iostream>
#include <optional>

#include <CLI/CLI.hpp>
#include <malloc.h>
#include <unistd.h>

#include "asic/journal.h"
#include "linecard/children.h"

namespace bench {
namespace {

std::string prefixes_option;
bool any_case_failed = false;

double heap_bytes() {
  const struct mallinfo2 heap = mallinfo2();
  return static_cast<double>(heap.uordblks + heap.hblkhd);
}

// A case that throws ends its child, which prints why.
std::optional<Measurement> run_apart(const std::function<Measurement(framework::Card&)>& run) {
  const auto run_on_fresh_card = [&](size_t) {
    try {
      framework::Card card({.npus = 1});
      asic::keep_journal(false);
      const Measurement measurement = run(card);
      return std::string(reinterpret_cast<const char*>(&measurement), sizeof(measurement));
    } catch (const std::exception& error) {
      std::cerr << error.what() << "\n";
      _exit(EXIT_FAILURE);
    }
  };
  const linecard::ChildResult child = linecard::run_in_children(1, {.timeout_seconds = 0}, run_on_fresh_card).front();
  if (!child.death.empty() || child.answer.size() != sizeof(Measurement)) {
    std::cerr << child.output;
    return std::nullopt;
  }
  Measurement measurement;
  std::memcpy(&measurement, child.answer.data(), sizeof(measurement));
  return measurement;
}

}  // namespace

const std::string& prefix_file() { return prefixes_option; }

Measurement measure(size_t items, const std::function<void()>& work) {
  // What the set-up has freed would otherwise scatter the allocations that are measured.
  malloc_trim(0);
  const double heap_before = heap_bytes();
  const auto start = std::chrono::steady_clock::now();
  work();
  const std::chrono::duration<double> time = std::chrono::steady_clock::now() - start;
  return {time.count(), items, (heap_bytes() - heap_before) / static_cast<double>(std::max<size_t>(items, 1))};
}

Measurement on_fresh_card(benchmark::State& state, const std::function<Measurement(framework::Card&)>& run) {
  Measurement last;
  size_t items = 0;
  for ([[maybe_unused]] auto iteration : state) {
    const std::optional<Measurement> measurement = run_apart(run);
    if (!measurement) {
      any_case_failed = true;
      state.SkipWithError("the case failed");
      break;
    }
    state.SetIterationTime(measurement->seconds);
    items += measurement->items;
    last = *measurement;
  }
  state.SetItemsProcessed(static_cast<int64_t>(items));
  return last;
}

void expect_ok(tuk_gulvatno result) {
  if (result != result_ok) throw std::runtime_error(std::string("a write answered ") + gulvat_strerror(result));
}

void expect_no_growth(const Measurement& small, const Measurement& large, double allowed_growth,
                      const std::string& item) {
  const double growth =
      (large.seconds / static_cast<double>(large.items)) / (small.seconds / static_cast<double>(small.items));
  if (growth > allowed_growth) throw std::runtime_error(item + " takes " + std::to_string(growth) + " times as long");
}

}  // namespace bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CLI::App app("Benchmarks of the table server on the simulated card. Google Benchmark's own flags work too.");
  app.add_option("--prefixes", bench::prefixes_option, "routes to load, one CIDR prefix a line")
      ->check(CLI::ExistingFile);
  CLI11_PARSE(app, argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return bench::any_case_failed ? 1 : 0;
}
