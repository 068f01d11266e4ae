#include <cstdio>
#include <cstdlib>

#include <sys/wait.h>
#include <unistd.h>

#include "selftest/selftest_test.h"
#include "tables/test_ddel_q.h"
#include "tables/testasyncbarrier.h"
#include "tables/testasyncbarrierlegacy.h"
#include "tables/testasyncupdate.h"

namespace {

using Scheduling = ThreeNpus;

// Whether steps run in a child process end without a failed check. A sleep in the child only sleeps: were it to look
// at the counts again, a barrier that sleeps on the wrong NPU would have every child fork more children.
bool holds(const std::function<void()>& steps) {
  const pid_t child = fork();
  if (child == 0) {
    std::freopen("/dev/null", "w", stderr);
    fake_system.on_sleep = [] {};
    steps();
    std::_Exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// How many NPUs a barrier has counted in a phase at the moment of a sleep. A child process makes the phase's calls
// for the NPUs still missing on NPU 2, which is never the slow one, then runs the next step's check: it holds only
// when that makes exactly three.
template <class Object>
int counted_so_far(bool in_update, tuk_gulvatno (*create)(Object*), tuk_gulvatno (*update)(vog_srv_update_context_t*),
                   tuk_gulvatno (*event)(tuk_dpd_event_ctx_t*, Object*)) {
  Object on_npu_2({9});
  on_npu_2.call_npu = 2;
  vog_srv_update_context_t context{.new_obj = &on_npu_2};
  for (int counted = 0; counted <= 3; ++counted) {
    const bool exactly = holds([&] {
      for (int missing = counted; missing < 3; ++missing) in_update ? update(&context) : create(&on_npu_2);
      in_update ? event(nullptr, &on_npu_2) : update(&context);
    });
    if (exactly) return counted;
  }
  return -1;
}

// Creates sleep on NPU 0 and updates on NPU 1, the barrier's before counting and the legacy barrier's after it: so
// the lowest-first walk of the three NPUs finds the counts below at each sleep.
TEST_F(Scheduling, EachBarrierSleepsOnItsSlowNpuBeforeOrAfterCounting) {
  std::vector<int> counted;
  bool in_update = false;
  fake_system.on_sleep = [&] {
    counted.push_back(counted_so_far(in_update, srv_testasyncbarrier_create, srv_testasyncbarrier_update,
                                     srv_testasyncbarrier_event));
  };
  const srv_testasyncbarrier_st barrier({1});
  card.create(barrier);
  in_update = true;
  card.update(barrier);
  EXPECT_THAT(counted, ElementsAre(0, 1));

  counted.clear();
  fake_system.on_sleep = [&] {
    counted.push_back(counted_so_far(in_update, srv_testasyncbarrierlegacy_create, srv_testasyncbarrierlegacy_update,
                                     srv_testasyncbarrierlegacy_event));
  };
  const srv_testasyncbarrierlegacy_st legacy({1});
  in_update = false;
  card.create(legacy);
  in_update = true;
  card.update(legacy);
  EXPECT_THAT(counted, ElementsAre(1, 2));
}

TEST_F(Scheduling, BothBarriersHoldOnThreeNpus) {
  const srv_testasyncbarrier_st barrier({1});
  const srv_testasyncbarrierlegacy_st legacy({1});
  for (const framework::Record* object : std::initializer_list<const framework::Record*>{&barrier, &legacy}) {
    EXPECT_EQ(card.create(*object), result_ok);
    EXPECT_EQ(card.update(*object), result_ok);
  }
  EXPECT_THAT(fake_system.sleeps, ElementsAre(3, 3, 3, 3));

  // The counters are never reset, so the event that follows a second update finds six.
  EXPECT_DEATH(card.update(barrier), R"(__sync_fetch_and_add\(&g_counter_upd_to_event, 0\) == NUM_NPUS)");
}

TEST_F(Scheduling, AnUpdateBeforeTheThirdCreateTripsTheBarrier) {
  srv_testasyncbarrier_st barrier({1});
  barrier.obj_npu_mask = 0b011;
  card.create(barrier);

  EXPECT_DEATH(card.update(barrier), R"(__sync_fetch_and_add\(&g_counter_cr_to_upd,0\) == NUM_NPUS)");
}

TEST_F(Scheduling, ADeleteIsAcceptedAfterExactlyFourBatches) {
  uint32_t next_key = 0;
  const auto end_batches = [&](int count) {
    while (count-- > 0) card.create(srv_testasyncupdate_st({++next_key})), card.end_batch();
  };
  srv_test_ddel_q_st object({1});
  object.test_async_batch_end_npd_cb.set(1);
  end_batches(1);
  card.create(object);

  end_batches(3);
  card.end_batch();  // wrote no testasyncupdate, so it does not count
  EXPECT_THAT(card.remove(object).per_npu(), ElementsAre(0x4F90CC16, 0x4F90CC16, 0x4F90CC16));
  end_batches(1);
  EXPECT_EQ(card.remove(object), result_ok);

  card.create(object);
  end_batches(5);
  EXPECT_EQ(card.remove(object), 0x4F90CC16);

  // A create without the check saves no count: a delete counts from the last create that did.
  srv_test_ddel_q_st unchecked({2});
  card.create(unchecked);
  unchecked.test_async_batch_end_npd_cb.set(1);
  card.update(unchecked);
  end_batches(4);
  EXPECT_EQ(card.remove(unchecked), 0x4F90CC16);
}

TEST_F(Scheduling, ASlowUpdateWritesThroughTheStoredCopy) {
  for (const auto& [new_value, written] : {std::pair{20U, 25}, {21, 0}}) {
    srv_testasyncupdate_st object({new_value});
    object.first_value.set(10);
    card.create(object);
    object.first_value.set(new_value);
    card.update(object);
    EXPECT_EQ(card.stored(object).second_value.get(), written);
  }
  EXPECT_THAT(fake_system.sleeps, ElementsAre(3, 3, 3, 3, 3, 3));
}

TEST_F(Scheduling, StatisticsSlotsAreCheckedAndPutBack) {
  for (uint32_t slot = 2; slot < 59; ++slot) srv_testasyncupdate_npd_stats_set(slot, /*npu=*/1, 77);
  card.create(srv_testasyncupdate_st({1}));
  for (uint32_t slot = 0; slot < 59; ++slot) {
    EXPECT_EQ(srv_testasyncupdate_npd_stats_get(slot, 1), slot == 2 || slot == 3 ? 77 : 0) << slot;
  }

  // Each value set is read back and checked: a slot that answers otherwise fails with the value it should hold.
  const struct {
    uint32_t slot;
    uint64_t value;
    const char* verdict;
  } lost_values[] = {{0, 2, "stats_value == 2"},
                     {0, 4, "stats_value == 4"},
                     {4, 1, "stats_value == 1"},
                     {5, 2, "stats_value == 2"},
                     {58, 55, "stats_value == 55"}};
  for (const auto& lost : lost_values) {
    fake_system.on_stats_get = [&](uint32_t slot, uint64_t value) {
      return slot == lost.slot && value == lost.value ? value + 1 : value;
    };
    EXPECT_DEATH(card.create(srv_testasyncupdate_st({2})), lost.verdict) << lost.slot;
  }
  fake_system.on_stats_get = [](uint32_t, uint64_t value) { return value; };

  srv_testasyncupdate_npd_stats_increment(1, /*npu=*/2);
  EXPECT_DEATH(card.create(srv_testasyncupdate_st({2})), "stats_value == 1");
}

}  // namespace
