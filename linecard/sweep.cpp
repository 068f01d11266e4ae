#include "linecard/sweep.h"

#include <algorithm>
#include <sstream>

#include <fnmatch.h>

#include "linecard/player.h"

namespace linecard {
namespace {

constexpr size_t max_lines_shown = 30;  // of what one run printed or left

bool matches_any(const std::vector<std::string>& patterns, const std::string& name) {
  return std::ranges::any_of(
      patterns, [&](const std::string& pattern) { return fnmatch(pattern.c_str(), name.c_str(), /*flags=*/0) == 0; });
}

bool explains(const KnownLeftover& known, const services::Item& item, const Outcome& outcome) {
  const auto is_cause = [&](const std::string& function) { return matches_any(known.after, function); };
  return matches_any(known.kinds, item.kind) &&
         (known.after.empty() || std::ranges::any_of(outcome.failed_functions, is_cause));
}

// A run answers in lines of a tag, a space and a text.
std::string play_and_report(const Scenario& scenario, const PlayOptions& options) try {
  std::ostream silence(nullptr);
  const Outcome outcome = play(scenario, options, silence);
  std::ostringstream report;
  report << "calls " << outcome.calls << "\n";
  if (!outcome.failed_functions.empty()) report << "failed " << outcome.failed_functions.front() << "\n";
  for (const services::Item& item : outcome.leftovers) {
    const auto known = std::ranges::find_if(scenario.sweep_leftovers,
                                            [&](const KnownLeftover& each) { return explains(each, item, outcome); });
    if (known != scenario.sweep_leftovers.end() && options.fail_call != 0) {
      report << "known " << known - scenario.sweep_leftovers.begin() << "\n";
    } else {
      report << "left " << item << "\n";
    }
  }
  return report.str();
} catch (const std::runtime_error& error) {
  if (options.fail_call != 0) throw;
  return std::string("refused ") + error.what();
}

std::vector<std::string> tagged(const ChildResult& result, const std::string& tag) {
  std::vector<std::string> texts;
  for (const std::string& line : split(result.answer, '\n')) {
    if (line.starts_with(tag + " ")) texts.push_back(line.substr(tag.size() + 1));
  }
  return texts;
}

class Sweep {
 public:
  Sweep(const Scenario& scenario, const ChildLimits& limits, std::ostream& out)
      : scenario_(scenario), limits_(limits), out_(out), runs_explained_(scenario.sweep_leftovers.size()) {}

  void cover(int generation) {
    const ChildResult undisturbed = run_all({{.generation = generation}}).front();
    if (const auto refusal = tagged(undisturbed, "refused"); !refusal.empty()) throw BadInput(refusal.front());
    if (!undisturbed.death.empty()) return;

    const uint64_t calls = std::stoull(tagged(undisturbed, "calls").front());
    out_ << "Generation " << generation << ": " << calls << " SDK calls\n";
    std::vector<PlayOptions> runs;
    for (uint64_t call = 1; call <= calls; ++call) {
      runs.push_back({.generation = generation, .fail_call = call});
      runs.push_back({.generation = generation, .fail_call = call, .from_then_on = true});
    }
    run_all(runs);
  }

  SweepTotals conclude() {
    for (size_t i = 0; i < runs_explained_.size(); ++i) {
      out_ << "Known leftovers in " << runs_explained_[i] << " runs: " << scenario_.sweep_leftovers[i].reason << "\n";
    }
    out_ << totals_.runs << " runs, " << totals_.crashes << " crashes, " << totals_.unexplained_leftovers
         << " unexplained leftovers\n";
    return totals_;
  }

 private:
  std::vector<ChildResult> run_all(const std::vector<PlayOptions>& runs) {
    out_.flush();
    std::vector<ChildResult> results =
        run_in_children(runs.size(), limits_, [&](size_t i) { return play_and_report(scenario_, runs[i]); });
    for (size_t i = 0; i < runs.size(); ++i) judge(runs[i], results[i]);
    return results;
  }

  void judge(const PlayOptions& run, const ChildResult& result) {
    const std::vector<std::string> known = tagged(result, "known");
    const std::vector<std::string> left = tagged(result, "left");
    for (const std::string& index : std::set(known.begin(), known.end())) ++runs_explained_[std::stoul(index)];
    ++totals_.runs;
    totals_.unexplained_leftovers += left.size();
    if (!result.death.empty()) {
      ++totals_.crashes;
      print_bad_run(run, result.death, split(result.output, '\n'));
    } else if (!left.empty()) {
      const std::vector<std::string> failed = tagged(result, "failed");
      print_bad_run(run, "left over" + (failed.empty() ? "" : " after " + failed.front() + " failed"), left);
    }
  }

  void print_bad_run(const PlayOptions& run, const std::string& what, const std::vector<std::string>& lines) {
    out_ << "  --generation " << run.generation;
    if (run.fail_call != 0) out_ << " --fail-call " << run.fail_call << (run.from_then_on ? " --from-then-on" : "");
    out_ << ": " << what << "\n";
    for (size_t i = 0; i < std::min(lines.size(), max_lines_shown); ++i) out_ << "      " << lines[i] << "\n";
    if (lines.size() > max_lines_shown) out_ << "      and " << lines.size() - max_lines_shown << " more\n";
  }

  const Scenario& scenario_;
  ChildLimits limits_;
  std::ostream& out_;
  SweepTotals totals_;
  std::vector<size_t> runs_explained_;  // by each known leftover
};

}  // namespace

SweepTotals sweep(const Scenario& scenario, const std::set<int>& generations, const ChildLimits& limits,
                  std::ostream& out) {
  out << scenario.title << "\n";
  Sweep all(scenario, limits, out);
  for (const int generation : generations) all.cover(generation);
  return all.conclude();
}

}  // namespace linecard
