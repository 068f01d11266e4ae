/*
 * Runs each case in a child process and brings its Measurement back to the parent as raw bytes. By
 * default Google Benchmark drives the cases: on_fresh_card starts one child per iteration, and the
 * suites' quickest results gather in `recorded`. When instructions are counted, count_suites runs
 * the chosen suite cases once each, and benchmarks registered outside a suite are left out. Either
 * way the results go to the suites' reports, and a failed case or a report that answers false
 * makes the exit status 1.
 */
#include "bench.h"

#include <chrono>
#include <cstring>
#include <iostream>
#include <optional>
#include <regex>

#include <CLI/CLI.hpp>
#include <malloc.h>
#include <unistd.h>

#include "asic/journal.h"
#include "instructions.h"
#include "linecard/children.h"

namespace bench {
namespace {

std::string prefixes_option;
bool any_case_failed = false;
// `measure` reads this inside the child, so main sets it before a case starts.
bool counting = false;
Results recorded;

// A function-local static, because add_suite is called from static initialisers of other source
// files, and their order against this file's is not fixed.
std::vector<Suite>& suites() {
  static std::vector<Suite> all;
  return all;
}

double heap_bytes() {
  const struct mallinfo2 heap = mallinfo2();
  // uordblks leaves out the blocks that malloc maps on their own, as it does for large vectors;
  // hblkhd adds them.
  return static_cast<double>(heap.uordblks + heap.hblkhd);
}

// Runs in a child. A case that throws ends its child, which prints why.
std::string run_on_fresh_card(const std::function<Measurement(framework::Card&)>& run) {
  try {
    framework::Card card({.npus = 1});
    asic::keep_journal(false);
    const Measurement measurement = run(card);
    // The length is given because the bytes contain zeros. A byte copy carries a Measurement whole
    // only while it holds plain numbers and no pointers.
    return {reinterpret_cast<const char*>(&measurement), sizeof(measurement)};
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    _exit(EXIT_FAILURE);
  }
}

std::optional<Measurement> measurement_of(const linecard::ChildResult& child) {
  // An answer of any other size is not a Measurement, so it counts as a failure and the child's
  // output is shown.
  if (!child.death.empty() || child.answer.size() != sizeof(Measurement)) {
    std::cerr << child.output;
    return std::nullopt;
  }
  Measurement measurement;
  std::memcpy(&measurement, child.answer.data(), sizeof(measurement));
  return measurement;
}

std::optional<Measurement> run_apart(const std::function<Measurement(framework::Card&)>& run) {
  return measurement_of(
      linecard::run_in_children(1, {.timeout_seconds = 0}, [&](size_t) { return run_on_fresh_card(run); }).front());
}

// The suites' cases as Google Benchmark cases, whose quickest runs the suites' reports read.
void register_suites() {
  for (const Suite& suite : suites()) {
    for (Suite::Case& each : suite.cases()) {
      // The name and the function are captured by copy, since the vector that `cases()` answered
      // is gone when the benchmark runs.
      benchmark::RegisterBenchmark(
          each.name.c_str(),
          [name = each.name, run = each.run](benchmark::State& state) { recorded[name] = on_fresh_card(state, run); })
          ->UseManualTime()
          ->Iterations(3)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

// Counting needs one run of a case, whose figure does not depend on what else runs, so several run at once.
Results count_suites(const std::regex& wanted, unsigned jobs) {
  std::vector<Suite::Case> cases;
  for (const Suite& suite : suites()) {
    for (Suite::Case& each : suite.cases()) {
      // The pattern may match anywhere in the name: "ipv4/create" picks
      // "routes/ipv4/create/sdk_only". Moving is fine here, as `cases()` built this vector for the
      // loop alone.
      if (std::regex_search(each.name, wanted)) cases.push_back(std::move(each));
    }
  }
  std::cerr << "Counting the instructions of " << cases.size() << " cases, " << jobs << " at once\n";
  const std::vector<linecard::ChildResult> children = linecard::run_in_children(
      cases.size(), {.jobs = jobs, .timeout_seconds = 0}, [&](size_t i) { return run_on_fresh_card(cases[i].run); });
  Results counted;
  // Children and cases share an index. A failed case gets no entry in the results, so a report has
  // to cope with a name that is not there.
  for (size_t i = 0; i < cases.size(); ++i) {
    if (const std::optional<Measurement> measurement = measurement_of(children[i])) {
      counted[cases[i].name] = *measurement;
    } else {
      std::cerr << cases[i].name << " failed\n";
      any_case_failed = true;
    }
  }
  return counted;
}

bool report(const Results& results, Figures figures) {
  bool held = true;
  // The call stands before `&& held`, so that every suite still prints its report after one has
  // failed.
  for (const Suite& suite : suites()) held = suite.report(results, figures) && held;
  return held;
}

}  // namespace

const std::string& prefix_file() { return prefixes_option; }

Measurement measure(size_t items, const std::function<void()>& work) {
  // What the set-up has freed would otherwise scatter the allocations that are measured.
  malloc_trim(0);
  const double heap_before = heap_bytes();
  Instructions counted;
  const auto start = std::chrono::steady_clock::now();
  if (counting) {
    counted = count_instructions(work);
  } else {
    work();
  }
  // When counting, this span also covers writing and reading callgrind's dump, so the seconds then
  // say little about the work.
  const std::chrono::duration<double> time = std::chrono::steady_clock::now() - start;
  // A heap grown by 3,000,000 bytes over 10,000 items gives 300 bytes an item. The figure is
  // negative when the work frees more than it allocates, and zero items are divided as one.
  return {.seconds = time.count(),
          .items = items,
          .bytes_per_item = (heap_bytes() - heap_before) / static_cast<double>(std::max<size_t>(items, 1)),
          .instructions = counted.all,
          .library_instructions = counted.in_library};
}

Measurement on_fresh_card(benchmark::State& state, const std::function<Measurement(framework::Card&)>& run) {
  std::optional<Measurement> quickest;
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
    // Other load on the machine can only lengthen a run, so the shortest one is nearest to the
    // real cost.
    if (!quickest || measurement->seconds < quickest->seconds) quickest = measurement;
  }
  state.SetItemsProcessed(static_cast<int64_t>(items));
  return quickest.value_or(Measurement());
}

void expect_ok(tuk_gulvatno result) {
  if (result != result_ok) throw std::runtime_error(std::string("a write answered ") + gulvat_strerror(result));
}

void expect_no_growth(const Measurement& small, const Measurement& large, double allowed_growth,
                      const std::string& item) {
  // With 0.010 s for 1,000 items and 0.12 s for 10,000, an item takes 10 and 12 microseconds, a
  // growth of 1.2.
  const double growth =
      (large.seconds / static_cast<double>(large.items)) / (small.seconds / static_cast<double>(small.items));
  if (growth > allowed_growth) throw std::runtime_error(item + " takes " + std::to_string(growth) + " times as long");
}

bool add_suite(Suite suite) {
  suites().push_back(std::move(suite));
  return true;
}

}  // namespace bench

int main(int argc, char** argv) {
  // Google Benchmark takes its own flags out of argv, and callgrind must be given them all.
  std::vector<char*> arguments(argv, argv + argc + 1);
  // This comes before the parse below, which would otherwise meet Google Benchmark's flags as
  // unknown options.
  benchmark::Initialize(&argc, argv);
  CLI::App app("Benchmarks of the table server on the simulated card. Google Benchmark's own flags work too.");
  app.add_option("--prefixes", bench::prefixes_option, "routes to load, IPv4 and IPv6, one CIDR prefix a line")
      ->check(CLI::ExistingFile);
  bool instructions = false;
  app.add_flag("--instructions", instructions,
               "count the instructions of the route and list cases under callgrind instead of timing every case");
  std::string cases = ".";
  app.add_option("--cases", cases, "with --instructions: count only the cases whose names match this pattern");
  unsigned jobs = 3;
  app.add_option("--jobs", jobs, "with --instructions: cases counted at once")->check(CLI::PositiveNumber);
  CLI11_PARSE(app, argc, argv);

  // This may run the whole program again and not return, so it comes before any case is built or
  // started.
  bench::counting = bench::counts_instructions(instructions, arguments.data());
  bool held = true;
  if (bench::counting) {
    held = bench::report(bench::count_suites(std::regex(cases), jobs), bench::Figures::instructions);
  } else {
    bench::register_suites();
    benchmark::RunSpecifiedBenchmarks();
    held = bench::report(bench::recorded, bench::Figures::seconds);
  }
  return bench::any_case_failed || !held ? 1 : 0;
}
