#include "tables/testay.h"

#include <csignal>

#include <unistd.h>

#include "framework/clients.h"
#include "framework/descriptors.h"
#include "rdesc/test_dynamic.h"
#include "selftest/selftest_test.h"

namespace {

using framework::ClientExit;
using framework::ThreadRole;

class Testay : public ThreeNpus {
 protected:
  void check_queues_of(pid_t pid, ThreadRole role) {
    card.role = role;
    framework::attach_client(pid, role);
    test.client_shmem_validity_check.set(true);
    test.pid.set(pid);
    test.is_frr.set(role == ThreadRole::fast_reroute);
  }

  static constexpr pid_t client = INT32_MAX;
  srv_testay_st test{{.key_ay = 40}};
};

TEST_F(Testay, PollsUntilTheClientHasEndedGracefully) {
  check_queues_of(client, ThreadRole::dispatch);
  test.graceful_exit.set(true);
  std::vector<std::pair<pid_t, int>> signals;
  fake_system.on_kill = [&](pid_t pid, int signal) { return signals.emplace_back(pid, signal), 0; };
  long slept = 0;
  fake_system.on_nanosleep = [&](const timespec& interval) {
    slept += interval.tv_sec * 1'000'000'000 + interval.tv_nsec;
    if (slept == 300'000'000) framework::detach_client(client, ClientExit::graceful);
  };

  EXPECT_EQ(card.create(test), result_ok);

  EXPECT_THAT(signals, ElementsAre(std::pair(client, SIGTERM)));
  EXPECT_EQ(slept, 300'000'000);
}

TEST_F(Testay, AKilledFastRerouteClientLeavesOneValidEntry) {
  check_queues_of(client, ThreadRole::fast_reroute);
  test.immediate_exit.set(true);
  fake_system.on_kill = [](pid_t pid, int signal) {
    if (signal == SIGKILL) framework::detach_client(pid, ClientExit::immediate);
    return 0;
  };

  EXPECT_EQ(card.create(test), result_ok);
}

TEST_F(Testay, AClientThatNeverEndsFailsAfter200Rounds) {
  check_queues_of(client, ThreadRole::dispatch);
  test.graceful_exit.set(true);
  fake_system.on_nanosleep = [rounds = 0](const timespec&) mutable { std::fprintf(stderr, "[%d]", ++rounds); };

  EXPECT_DEATH(card.create(test), R"(\[200\][^[]*num_matching_entries == data->num_matching_valid_entries)");
}

TEST_F(Testay, NoSignalGoesToAGroupToInitOrToTheServer) {
  test.immediate_exit.set(true);
  for (const pid_t pid : {-1, 0, 1}) {
    EXPECT_DEATH((check_queues_of(pid, ThreadRole::dispatch), card.create(test)), "failed: FALSE") << pid;
  }
  EXPECT_DEATH((check_queues_of(getpid(), ThreadRole::dispatch), card.create(test)), "failed: FALSE");
}

TEST_F(Testay, TheWrongThreadOrSteadyStateStopsTheProcessOnNpu0Only) {
  check_queues_of(client, ThreadRole::fast_reroute);
  card.role = ThreadRole::dispatch;
  EXPECT_DEATH(card.create(test), R"(vog_core_is_frr_thread\(\))");
  test.is_frr.set(false);
  card.role = ThreadRole::fast_reroute;
  EXPECT_DEATH(card.create(test), R"(vog_core_is_dispatch_thread\(\))");
  card.role = ThreadRole::dispatch;
  test.is_frr.set(false);
  EXPECT_DEATH(card.create(test), "num_checked_entries == steady_state_data->num_checked_entries");
  // A client of the dispatch thread does not look steady to a check on the fast-reroute thread.
  check_queues_of(client, ThreadRole::dispatch);
  test.is_frr.set(true);
  card.role = ThreadRole::fast_reroute;
  EXPECT_DEATH(card.create(test), "num_checked_entries == steady_state_data->num_checked_entries");

  test.obj_npu_mask = 0b110;
  EXPECT_EQ(card.create(test), result_ok);
}

// The count of entries that the server uses is checked with its own verdict, and so is the count it was taken over.
TEST_F(Testay, TheServersUseOfTheEntriesIsCheckedToo) {
  check_queues_of(client, ThreadRole::dispatch);
  fake_system.on_in_use_check = [](uint32_t&, uint32_t& in_use) { --in_use; };
  EXPECT_DEATH(card.create(test), "num_matching_entries == steady_state_data->num_matching_svr_in_use_entries");
  fake_system.on_in_use_check = [](uint32_t& checked, uint32_t&) { ++checked; };
  EXPECT_DEATH(card.create(test), "num_checked_entries == steady_state_data->num_checked_entries");
  fake_system.on_in_use_check = [](uint32_t&, uint32_t&) {};
  // A test that does not name its thread is one of the dispatch thread.
  test.is_frr.clear();
  EXPECT_EQ(card.create(test), result_ok);
}

TEST_F(Testay, AnUpdateOnTheWrongThreadFailsWithoutATrace) {
  card.create(test);
  for (const bool wants_frr : {true, false}) {
    for (const bool on_frr : {true, false}) {
      test.is_force_frr.set(wants_frr);
      test.is_non_frr.set(!wants_frr);
      card.role = on_frr ? ThreadRole::fast_reroute : ThreadRole::dispatch;

      EXPECT_EQ(card.update(test), wants_frr == on_frr ? 0 : 0x4F90CC16);
      EXPECT_THAT(traces(), SizeIs(wants_frr == on_frr ? 3 : 0));
    }
  }
}

TEST_F(Testay, AnElementThatShouldBeUnsetFailsTheCheckBeforeAnyClearing) {
  uint32_t shared = 0;
  rdesc_test_dynamic_shared_key_alloc(&shared, &test.key_ay.get(), /*trans=*/1);
  rdesc_test_dynamic_set_static_array(shared, 3, 9);
  test.test_rdesc.set(true);
  test.simulate_npu_err_einval.set(true);

  EXPECT_THAT(card.create(test).per_npu(), ElementsAre(0xCF908A16, 0x4F90CC16, 0x2F90CC02));

  EXPECT_THAT(traces(), Contains(Traced("VOG_TESTAY_ERROR__", {1, 0})));
  for (const auto& [element, value] : {std::pair{0U, 40U}, {1, 42}, {2, 43}, {31, 72}}) {
    EXPECT_EQ(rdesc_test_dynamic_get_static_array(shared, element), value) << element;
  }
  EXPECT_EQ(rdesc_test_dynamic_get_singular(shared), 41);
  EXPECT_EQ(rdesc_test_dynamic_get_npu_sized(shared, /*npu=*/0), 41);
}

// Each attribute is read back, value and is-set flag, and one that answers otherwise fails the check.
TEST_F(Testay, AnAttributeThatReadsBackOtherwiseFailsTheCheck) {
  test.test_rdesc.set(true);
  constexpr uint8_t static_array = 0;
  constexpr uint8_t npu_sized = 1;
  constexpr uint8_t singular = 2;
  // Element 1 of the static array; the element of the NPU for the NPU-sized attribute.
  const auto is_lied_about = [](uint8_t kind, uint8_t attribute, uint32_t index, uint8_t lied_about) {
    return kind == rdesc_kind_test_dynamic && attribute == lied_about && (attribute != static_array || index == 1);
  };
  for (const uint8_t attribute : {static_array, npu_sized, singular}) {
    fake_system.on_rdesc_get = [&](uint8_t kind, uint8_t read, uint32_t index, uint64_t value) {
      return is_lied_about(kind, read, index, attribute) ? value + 1 : value;
    };
    EXPECT_THAT(card.create(test).per_npu(), testing::Each(0xCF908A16)) << "value of " << int{attribute};
    card.remove(test);
  }
  fake_system.on_rdesc_get = [](uint8_t, uint8_t, uint32_t, uint64_t value) { return value; };
  for (const uint8_t attribute : {static_array, npu_sized}) {
    fake_system.on_rdesc_is_set = [&](uint8_t kind, uint8_t read, uint32_t index, bool is_set) {
      return is_lied_about(kind, read, index, attribute) ? false : is_set;
    };
    EXPECT_THAT(card.create(test).per_npu(), testing::Each(0xCF908A16)) << "flag of " << int{attribute};
    card.remove(test);
  }
}

TEST_F(Testay, AFailedResolveOrAllocationHoldsNothing) {
  test.test_rdesc.set(true);
  test.sim_custom_ref_err.set(true);
  EXPECT_EQ(card.create(test), 0x4F90CC16);

  test.sim_custom_ref_err.set(false);
  inject({.function = "vog_rdesc_alloc", .nth = 2});
  EXPECT_EQ(card.update(test), 0xCF908A16);
  EXPECT_EQ(framework::count_descriptors(), 0);

  EXPECT_EQ(card.retry(test), result_ok);
  card.remove(test);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

}  // namespace
