#include <csignal>
#include <ctime>

#include <dlfcn.h>
#include <unistd.h>

#include "selftest/selftest_test.h"
#include "vog/client.h"
#include "vog/rdesc.h"
#include "vog/stats.h"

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

uint64_t vog_npd_stats_get(int16_t table_id, uint32_t slot, uint32_t npu) {
  static const auto framework_get = reinterpret_cast<decltype(&vog_npd_stats_get)>(dlsym(RTLD_NEXT, __func__));
  return fake_system.on_stats_get(slot, framework_get(table_id, slot, npu));
}

void vog_client_shm_q_entries_check_in_use_server(pid_t pid, uint32_t* checked, uint32_t* matching) {
  static const auto framework_check =
      reinterpret_cast<decltype(&vog_client_shm_q_entries_check_in_use_server)>(dlsym(RTLD_NEXT, __func__));
  framework_check(pid, checked, matching);
  fake_system.on_in_use_check(*checked, *matching);
}

uint64_t vog_rdesc_get(uint8_t kind, uint32_t id, uint8_t attribute, uint32_t index) {
  static const auto framework_get = reinterpret_cast<decltype(&vog_rdesc_get)>(dlsym(RTLD_NEXT, __func__));
  return fake_system.on_rdesc_get(kind, attribute, index, framework_get(kind, id, attribute, index));
}

bool vog_rdesc_is_set(uint8_t kind, uint32_t id, uint8_t attribute, uint32_t index) {
  static const auto framework_is_set = reinterpret_cast<decltype(&vog_rdesc_is_set)>(dlsym(RTLD_NEXT, __func__));
  return fake_system.on_rdesc_is_set(kind, attribute, index, framework_is_set(kind, id, attribute, index));
}

uint64_t vog_periodic_stats_get_npu_cycle(uint32_t npu, uint32_t collection) {
  static const auto framework_cycle =
      reinterpret_cast<decltype(&vog_periodic_stats_get_npu_cycle)>(dlsym(RTLD_NEXT, __func__));
  return fake_system.on_stats_cycle(collection, framework_cycle(npu, collection));
}

uint64_t vog_periodic_stats_get_global_cycle(uint32_t collection) {
  static const auto framework_cycle =
      reinterpret_cast<decltype(&vog_periodic_stats_get_global_cycle)>(dlsym(RTLD_NEXT, __func__));
  return fake_system.on_stats_cycle(collection, framework_cycle(collection));
}
