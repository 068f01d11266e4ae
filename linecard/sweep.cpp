/*
 * Finds out how a scenario copes with failing SDK calls, by running it in child processes and
 * judging what they answer. For each generation an undisturbed run counts the calls of the story;
 * then every call gets two runs, one where it alone fails and one where all from it on fail. A
 * child answers in tagged lines, which finish_and_report writes and Sweep::judge reads back.
 * Totals and the use of known leftovers gather in one Sweep across the generations.
 */
#include "linecard/sweep.h"

#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <sstream>

#include <fnmatch.h>

#include "asic/id_pool.h"
#include "linecard/player.h"

namespace linecard {
namespace {

constexpr size_t max_lines_shown = 30;  // of what one run printed or left

// An empty list matches nothing, so explains has to treat an empty `after` on its own. Without
// flags, a `*` in a pattern also matches a slash.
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
std::string finish_and_report(const Scenario& scenario, Player& player, const CallFault& fault) {
  player.play_story(fault);
  const Outcome outcome = player.finish();
  std::ostringstream report;
  report << "calls " << outcome.calls << "\n";
  if (!outcome.failed_functions.empty()) report << "failed " << outcome.failed_functions.front() << "\n";
  for (const services::Item& item : outcome.leftovers) {
    const auto known = std::ranges::find_if(scenario.sweep_leftovers,
                                            [&](const KnownLeftover& each) { return explains(each, item, outcome); });
    // The index into sweep_leftovers goes back to the parent, which counts by it. Without a fault
    // nothing is excused: the same item is then reported as left.
    if (known != scenario.sweep_leftovers.end() && fault.call != 0) {
      report << "known " << known - scenario.sweep_leftovers.begin() << "\n";
    } else {
      report << "left " << item << "\n";
    }
  }
  // A free of an id that the NPU does not hold is a double free, or the free of an id that was never taken; one by
  // another owner frees what is not the caller's. Something made under an id not held has no id of its own.
  for (const asic::IdPool* pool : asic::IdPool::all()) {
    if (pool->bad_frees() != 0)
      report << "left " << pool->name() << ": " << pool->bad_frees() << " frees of ids not held or by another owner\n";
    if (pool->bad_uses() != 0)
      report << "left " << pool->name() << ": " << pool->bad_uses() << " writes under ids not held\n";
  }
  return report.str();
}

// Linux keeps one directory here for each thread of the process, so a single entry means that only
// the calling thread runs.
bool has_other_threads() { return std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}) > 1; }

std::string play_and_report(const Scenario& scenario, const PlayOptions& options) try {
  std::ostream silence(nullptr);
  Player player(scenario, options, silence);
  player.play_set_up();
  // Asked between the set-up and the story, because that is where run_from_one_set_up would fork.
  const std::string threads = has_other_threads() ? "threads started\n" : "";
  return threads + finish_and_report(scenario, player, options.fault);
} catch (const std::runtime_error& error) {
  // A failure without a fault means that the scenario does not work at all, and cover turns this
  // answer into BadInput. With a fault the exception goes on to the caller.
  if (options.fault.call != 0) throw;
  return std::string("refused ") + error.what();
}

// The set-up is most of a run's work, so one child plays it and forks the runs. No other thread would survive that.
std::vector<ChildResult> run_from_one_set_up(const Scenario& scenario, const std::vector<PlayOptions>& runs,
                                             const ChildLimits& limits) {
  const auto play_all = [&](size_t) {
    std::ostream silence(nullptr);
    // The options of the first run serve for all: the runs of one call differ only in their fault,
    // and that is handed to play_story after the fork.
    Player player(scenario, runs.front(), silence);
    player.play_set_up();
    const auto finish = [&](size_t i) { return finish_and_report(scenario, player, runs[i].fault); };
    std::ostringstream packed;
    for (const ChildResult& result : run_in_children(runs.size(), limits, finish)) {
      // The results of the inner children have to pass through the single answer of the outer one.
      // Quoting keeps line breaks and escapes quotes, so that the three texts of each run can be
      // told apart again.
      packed << std::quoted(result.answer) << std::quoted(result.death) << std::quoted(result.output);
    }
    return packed.str();
  };
  // The outer child lasts as long as all runs together, so the caller's limits go to the inner
  // children and not to it.
  const ChildResult all = run_in_children(1, {.timeout_seconds = 0}, play_all).front();
  // If the outer child dies, no single result is known, and every run takes over its death and its
  // output. Each then counts as a crash.
  std::vector<ChildResult> results(runs.size(), {.death = all.death, .output = all.output});
  std::istringstream packed(all.answer);
  for (size_t i = 0; i < runs.size() && all.death.empty(); ++i) {
    packed >> std::quoted(results[i].answer) >> std::quoted(results[i].death) >> std::quoted(results[i].output);
  }
  return results;
}

// Gives the texts behind one tag: for "calls", the line "calls 12" yields "12". The space is part
// of the comparison, so a tag does not match a longer word.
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
    const ChildResult undisturbed = run_afresh({{.generation = generation}}).front();
    if (const auto refusal = tagged(undisturbed, "refused"); !refusal.empty()) throw BadInput(refusal.front());
    judge({.generation = generation}, undisturbed);
    // Only a run that neither refused nor died is sure to have a "calls" line, which the next step
    // takes for granted.
    if (!undisturbed.death.empty()) return;

    const uint64_t calls = std::stoull(tagged(undisturbed, "calls").front());
    out_ << "Generation " << generation << ": " << calls << " SDK calls" << std::endl;
    if (calls == 0) return;
    std::vector<PlayOptions> runs;
    // Three calls make six runs, and with the undisturbed one seven in the totals. Calls count
    // from 1, as 0 stands for no fault.
    for (uint64_t call = 1; call <= calls; ++call) {
      runs.push_back({.generation = generation, .fault = {.call = call}});
      runs.push_back({.generation = generation, .fault = {.call = call, .from_then_on = true}});
    }
    const std::vector<ChildResult> results =
        tagged(undisturbed, "threads").empty() ? run_from_one_set_up(scenario_, runs, limits_) : run_afresh(runs);
    for (size_t i = 0; i < runs.size(); ++i) judge(runs[i], results[i]);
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
  std::vector<ChildResult> run_afresh(const std::vector<PlayOptions>& runs) const {
    return run_in_children(runs.size(), limits_, [&](size_t i) { return play_and_report(scenario_, runs[i]); });
  }

  void judge(const PlayOptions& run, const ChildResult& result) {
    const std::vector<std::string> known = tagged(result, "known");
    const std::vector<std::string> left = tagged(result, "left");
    // The set makes a run count once for each known leftover, however many items it explains:
    // "known 0" twice and "known 2" once add one to each of the two.
    for (const std::string& index : std::set(known.begin(), known.end())) ++runs_explained_[std::stoul(index)];
    ++totals_.runs;
    totals_.unexplained_leftovers += left.size();
    // For a crash the output is shown rather than the leftovers, although these are in the total
    // all the same.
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
    if (run.fault.call != 0)
      out_ << " --fail-call " << run.fault.call << (run.fault.from_then_on ? " --from-then-on" : "");
    out_ << ": " << what << "\n";
    // Of 45 lines, 30 are printed, and the last line says "and 15 more".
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
