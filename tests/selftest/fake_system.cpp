#include <csignal>
#include <ctime>

#include <unistd.h>

#include "selftest/selftest_test.h"

unsigned sleep(unsigned seconds) {
  fake_system.sleeps.push_back(seconds);
  fake_system.on_sleep();
  return 0;
}

int nanosleep(const timespec* interval, timespec*) {
  fake_system.on_nanosleep(*interval);
  return 0;
}

int kill(pid_t pid, int signal) noexcept { return fake_system.on_kill(pid, signal); }
