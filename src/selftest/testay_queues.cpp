// Self-test of a client's queue entries: in the steady state, and after the client has been made to end.

#include "selftest/testay_queues.h"

#include <cerrno>
#include <csignal>
#include <ctime>

#include <unistd.h>

#include "common/check.h"
#include "common/trace.h"
#include "selftest/exports.h"
#include "vog/client.h"
#include "vog/core.h"

namespace {

using QueueStatus = vog_shm_q_expected_status_data;

// Entries in all, valid entries, and entries that the server uses. A client's exit leaves the same on either thread.
constexpr QueueStatus steady_on_dispatch{1, 1, 1};
constexpr QueueStatus steady_on_fast_reroute{2, 2, 1};
constexpr QueueStatus after_graceful_exit{1, 0, 1};
constexpr QueueStatus after_immediate_exit{1, 1, 1};

constexpr int poll_rounds = 200;
constexpr timespec poll_interval{.tv_sec = 0, .tv_nsec = 100'000'000};

struct Verdicts {
  const char* checked;
  const char* valid;
  const char* in_use;
};
constexpr Verdicts steady_verdicts{
    .checked = "(uint32_t)num_checked_entries == steady_state_data->num_checked_entries",
    .valid = "(uint32_t)num_matching_entries == steady_state_data->num_matching_valid_entries",
    .in_use = "(uint32_t)num_matching_entries == steady_state_data->num_matching_svr_in_use_entries",
};
constexpr Verdicts exit_verdicts{
    .checked = "(uint32_t)num_checked_entries == data->num_checked_entries",
    .valid = "(uint32_t)num_matching_entries == data->num_matching_valid_entries",
    .in_use = "(uint32_t)num_matching_entries == data->num_matching_svr_in_use_entries",
};

struct Counts {
  uint32_t checked = 0;
  uint32_t matching = 0;
};

Counts count(void (*query)(pid_t, uint32_t*, uint32_t*), pid_t pid) {
  Counts counts;
  query(pid, &counts.checked, &counts.matching);
  return counts;
}

void require_status(pid_t pid, const QueueStatus& expected, const Verdicts& verdicts) {
  const Counts valid = count(vog_client_shm_q_entries_validity_check, pid);
  require(valid.checked == expected.num_checked_entries, verdicts.checked);
  require(valid.matching == expected.num_matching_valid_entries, verdicts.valid);

  const Counts in_use = count(vog_client_shm_q_entries_check_in_use_server, pid);
  require(in_use.checked == expected.num_checked_entries, verdicts.checked);
  require(in_use.matching == expected.num_matching_svr_in_use_entries, verdicts.in_use);
}

// As kill(), but never to a process group, to every process, to init or to the server itself.
int signal_client(pid_t pid, int signal) {
  if (pid > 1 && pid != getpid()) return kill(pid, signal);
  errno = EINVAL;
  return -1;
}

void await_status(pid_t pid, const QueueStatus& expected) {
  for (int round = 0; round < poll_rounds; ++round) {
    const Counts valid = count(vog_client_shm_q_entries_validity_check, pid);
    if (valid.checked == expected.num_checked_entries && valid.matching == expected.num_matching_valid_entries) return;
    nanosleep(&poll_interval, nullptr);
  }
}

void check_exit(pid_t pid, int signal, const QueueStatus& expected) {
  if (const int rc = signal_client(pid, signal); rc != 0) {
    const int error = errno;
    TRACE(VOG_TESTAY_ERROR__, "cannot signal the client", rc, error);
    require(false, "FALSE");
  }
  await_status(pid, expected);
  srv_testay_shm_q_verify_status(pid, &expected);
}

}  // namespace

void srv_testay_shm_q_verify_status(pid_t pid, const vog_shm_q_expected_status_data* data) {
  require_status(pid, *data, exit_verdicts);
}

void check_client_queues(const srv_testay_st* test) {
  if (test->is_frr.value_or(false)) {
    require(vog_core_is_frr_thread(), "vog_core_is_frr_thread()");
    require_status(test->pid, steady_on_fast_reroute, steady_verdicts);
  } else {
    require(vog_core_is_dispatch_thread(), "vog_core_is_dispatch_thread()");
    require_status(test->pid, steady_on_dispatch, steady_verdicts);
  }
  if (test->graceful_exit.value_or(false)) check_exit(test->pid, SIGTERM, after_graceful_exit);
  if (test->immediate_exit.value_or(false)) check_exit(test->pid, SIGKILL, after_immediate_exit);
}
