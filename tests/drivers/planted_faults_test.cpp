// The drivers can fail: each kind of fault is planted in a scenario, and must be reported.

#include <sstream>
#include <thread>

#include <unistd.h>

#include "asic/call.h"
#include "drivers/drivers.h"
#include "linecard/sweep.h"
#include "services/faults.h"

namespace {

using namespace linecard;
using testing::AllOf;
using testing::HasSubstr;

// An entry is identified by its NPU and its id. The reports print both, together with the table's
// name, as in "planted on NPU 1: id=7".
asic::Table planted{"planted", {"id"}};
// Hands out the ids 1 to 8. The tests below misuse it on purpose to see the misuse reported.
asic::IdPool planted_ids{"planted_ids", /*first=*/1, /*size=*/8};

// Each wrapper goes through SDK_CALL, which makes it a call that a sweep can fail and that the
// reports give by the wrapper's name. Work done directly on the table or the pool is not counted
// as such a call.
int planted_add(uint32_t npu, uint32_t id) { return SDK_CALL(npu, id).insert(planted, npu, {id}); }
int planted_remove(uint32_t npu, uint32_t id) { return SDK_CALL(npu, id).erase(planted, npu, {id}); }
// Changes no state and exists as a place to fail: its result is nonzero when a fault hits it, and
// the tests branch on that.
int planted_check(uint32_t npu) { return SDK_CALL(npu).succeed(); }

// Takes a plain function pointer, so a lambda passed here must not capture anything.
Scenario scenario_of(void (*work)()) {
  return {.steps = {{.place = "here", .action = [work](Player&) { work(); }}}};
}

// Being volatile, the pointer forces the compiler to keep the stores to it, so the allocation of
// the leak test is not optimized away.
int* volatile last_allocation = nullptr;

// Makes two calls that can fail. A failure of the second leaves entry 7 in the table; without a
// fault nothing is left.
void leak_if_the_removal_fails() {
  planted_add(0, 7);
  planted_remove(0, 7);
}

class PlantedFaults : public testing::Test {
 protected:
  // Runs on the second generation with two jobs and collects the report in the fixture's stream.
  // Several sweeps in one test append to the same text.
  SweepTotals swept(const Scenario& scenario, unsigned timeout_seconds = 60) {
    return sweep(scenario, {2}, {.jobs = 2, .timeout_seconds = timeout_seconds}, out);
  }

  std::ostringstream out;
};

TEST_F(PlantedFaults, ALeakFailsTheRun) {
  EXPECT_FALSE(play(scenario_of([] { planted_add(1, 7); }), {}, out).passed());
  EXPECT_THAT(out.str(), HasSubstr("LEFT OVER: planted on NPU 1: id=7"));
}

TEST_F(PlantedFaults, ABrokenInvariantFailsTheRun) {
  // Constructing the invariant is enough to make the play check it, as nothing hands it over. It
  // is static and so stays until the process ends.
  static const asic::Invariant invariant([](uint32_t npu, std::vector<std::string>& violations) {
    if (planted.contains(npu, {7})) violations.emplace_back("7 dangles");
  });
  // The entry is present when the batch ends and gone before the step does. The broken invariant
  // is thus the one thing to report, and no leftover can be the reason for the failure.
  const Action action = [](Player& player) {
    planted_add(0, 7);
    player.end_batch();
    planted_remove(0, 7);
  };
  EXPECT_FALSE(play({.steps = {{"here", action}}}, {}, out).passed());
  EXPECT_THAT(out.str(), HasSubstr("FAILED here: 7 dangles"));
}

TEST_F(PlantedFaults, TheSweepReportsALeakUnlessItIsListedWithItsCause) {
  Scenario scenario = scenario_of(leak_if_the_removal_fails);
  // The first rule has the right table but another cause, the second the wrong table. Neither may
  // excuse the entry: a rule has to match the leftover and also the function that failed, if it
  // lists one.
  scenario.sweep_leftovers = {{.kinds = {"planted"}, .after = {"another_function"}}, {.kinds = {"another_table"}}};
  EXPECT_FALSE(swept(scenario).passed());
  // Two calls give five runs: one without a fault, and for each call one that fails it alone and
  // one that fails everything from it on. The two runs that start with the removal leave the
  // entry.
  EXPECT_THAT(out.str(), AllOf(HasSubstr("--fail-call 2: left over after planted_remove failed"),
                               HasSubstr("5 runs, 0 crashes, 2 unexplained leftovers")));

  scenario.sweep_leftovers = {{.kinds = {"planted"}, .after = {"*_remove"}}};
  EXPECT_TRUE(swept(scenario).passed());
}

// A story's own fault is a part of the story: it excuses no leftover, and the sweep blames only the faults it made.
// Here the story's failed removal leaves its entry in every run, which only the runs that fail the removal themselves
// excuse.
TEST_F(PlantedFaults, TheStorysOwnFaultExcusesNothing) {
  // Three calls give seven runs. The entry stays in the run without a swept fault and in the two
  // that fail planted_check, which makes three unexplained. Failing the add leaves no entry, and
  // the two runs that fail the removal are excused by the rule.
  Scenario scenario = scenario_of([] {
    services::inject({.function = "planted_remove"});
    leak_if_the_removal_fails();
    planted_check(0);
  });
  scenario.sweep_leftovers = {{.kinds = {"planted"}, .after = {"planted_remove"}}};
  EXPECT_FALSE(swept(scenario).passed());
  EXPECT_THAT(out.str(), AllOf(HasSubstr("7 runs, 0 crashes, 3 unexplained leftovers"),
                               HasSubstr("--fail-call 3: left over after planted_check failed"),
                               testing::Not(HasSubstr("after planted_remove failed"))));
}

TEST_F(PlantedFaults, TheSweepSparesTheSetUpAndOutlastsLiftedFaults) {
  Scenario scenario = scenario_of(leak_if_the_removal_fails);
  // The same work runs once before the baseline and once after it. Five runs mean that just the
  // two later calls were swept, and two leftovers mean that lift_faults did not take away the
  // sweep's own fault. The list copies the front step before the insertion moves the vector's
  // elements.
  scenario.steps.insert(scenario.steps.begin(), {scenario.steps.front(),
                                                 {.action = &Player::mark_baseline, .marks_baseline = true},
                                                 {.action = &Player::lift_faults}});
  swept(scenario);
  EXPECT_THAT(out.str(), HasSubstr("5 runs, 0 crashes, 2 unexplained leftovers"));
}

TEST_F(PlantedFaults, TheSweepReportsAnIdFreedTwice) {
  // Allocating is no SDK call, so planted_check is the single call to fail: three runs, of which
  // the two with a fault free the id twice.
  const auto free_twice_if_the_check_fails = [] {
    uint32_t id = 0;
    planted_ids.allocate(0, id);
    if (planted_check(0) != 0) planted_ids.free(0, id);
    planted_ids.free(0, id);
  };
  EXPECT_FALSE(swept(scenario_of(free_twice_if_the_check_fails)).passed());
  EXPECT_THAT(out.str(), AllOf(HasSubstr("--fail-call 1: left over after planted_check failed"),
                               HasSubstr("planted_ids: 1 frees of ids not held"),
                               HasSubstr("3 runs, 0 crashes, 2 unexplained leftovers")));
}

TEST_F(PlantedFaults, APlayFailsOnAFreeByAnotherOwner) {
  // The second free comes from the real owner, so the id is returned and the refused free is what
  // remains to fail the play.
  const auto free_as_another_owner = [] {
    uint32_t id = 0;
    planted_ids.allocate(0, {.owner = 5}, id);
    planted_ids.free(0, id, /*count=*/1, /*owner=*/6);
    planted_ids.free(0, id, /*count=*/1, /*owner=*/5);
  };
  EXPECT_FALSE(play(scenario_of(free_as_another_owner), {}, out).passed());
  EXPECT_THAT(out.str(), HasSubstr("REFUSED: planted_ids: 1 frees"));
}

TEST_F(PlantedFaults, TheSweepReportsAWriteUnderAnIdNotHeld) {
  // When the check fails the id is already free, so check_held records a write under it and
  // answers nonzero. That skips the second free, which would otherwise add a report of its own.
  const auto write_under_a_freed_id_if_the_check_fails = [] {
    uint32_t id = 0;
    planted_ids.allocate(0, id);
    if (planted_check(0) != 0) planted_ids.free(0, id);
    if (planted_ids.check_held(0, id) == 0) planted_ids.free(0, id);
  };
  EXPECT_FALSE(swept(scenario_of(write_under_a_freed_id_if_the_check_fails)).passed());
  EXPECT_THAT(out.str(), AllOf(HasSubstr("--fail-call 1: left over after planted_check failed"),
                               HasSubstr("planted_ids: 1 writes under ids not held"),
                               HasSubstr("3 runs, 0 crashes, 2 unexplained leftovers")));
}

TEST_F(PlantedFaults, TheSweepReportsACrashThatNeedsTwoFailures) {
  // Without a fault the first add succeeds and the second is not evaluated, so one call is
  // counted. Failing it alone lets the second add succeed; failing from then on fails both and
  // aborts. The entry is erased on the table itself, which adds no call to sweep.
  const auto crash = [] {
    if (planted_add(0, 7) != 0 && planted_add(0, 7) != 0) std::abort();
    planted.erase(0, {7});
  };
  EXPECT_FALSE(swept(scenario_of(crash)).passed());
  EXPECT_THAT(out.str(), AllOf(HasSubstr("--fail-call 1 --from-then-on: crashed"), HasSubstr("3 runs, 1 crashes")));
}

TEST_F(PlantedFaults, EveryRunHasTheThreadsThatTheSetUpStarted) {
  Scenario scenario = scenario_of([] {
    // The directory has one entry per thread, so fewer than two means that the thread of the
    // set-up is missing. The run then aborts and would show up in the count of crashes.
    if (std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}) < 2) std::abort();
    leak_if_the_removal_fails();
  });
  // The thread is detached and sleeps in pause(), so it outlives its step. The step marks the
  // baseline and is therefore set-up for the runs that follow.
  const Step start_thread{.action = [](Player&) { std::thread(pause).detach(); }, .marks_baseline = true};
  scenario.steps.insert(scenario.steps.begin(), start_thread);
  swept(scenario);
  EXPECT_THAT(out.str(), HasSubstr("5 runs, 0 crashes, 2 unexplained leftovers"));
}

TEST_F(PlantedFaults, UnderTheLeakSanitizerTheSweepReportsLostMemory) {
#ifndef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "built without the leak sanitizer";
#endif
  // Overwriting the pointer loses the array, but just in a run whose add fails. Both faulty runs
  // do so, and a leak that the sanitizer finds is counted as a crash: three runs, two crashes.
  const auto leak = [] {
    if (planted_add(0, 7) != 0) last_allocation = new int[4];
    last_allocation = nullptr;
    planted.erase(0, {7});
  };
  EXPECT_FALSE(swept(scenario_of(leak)).passed());
  EXPECT_THAT(out.str(), AllOf(HasSubstr("--fail-call 1: leaked memory"), HasSubstr("3 runs, 2 crashes")));
}

TEST_F(PlantedFaults, TheSweepReportsAHang) {
  // pause() returns for nothing but a signal, so the run can end by the timeout alone; one second
  // keeps the test short.
  EXPECT_FALSE(swept(scenario_of([] { pause(); }), /*timeout_seconds=*/1).passed());
  EXPECT_THAT(out.str(), HasSubstr("hung"));
}

}  // namespace
