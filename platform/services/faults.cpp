#include "services/faults.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "services/fim.h"
#include "services/settings.h"

namespace services {
namespace {

struct ArmedFault {
  Fault fault;
  uint64_t matches = 0;

  bool strikes() { return ++matches == fault.nth || (fault.from_then_on && matches > fault.nth); }
};

std::mutex faults_mutex;
std::vector<ArmedFault> faults;
std::atomic<bool> any_faults = false;
std::atomic<uint64_t> sdk_calls = 0;
std::span<const fim_point_name_t> point_names;
Registration registered;
thread_local size_t current_point = 0;

std::string_view current_point_name() {
  return current_point >= 1 && current_point <= point_names.size() ? point_names[current_point - 1] : "";
}

std::vector<std::string> noted_strikes;

// The function's name in the text of a fault site: its last word before any "(".
std::string_view function_of(std::string_view site) {
  site = site.substr(0, site.find('('));
  const size_t word = site.find_last_of(" :");
  return word == std::string_view::npos ? site : site.substr(word + 1);
}

}  // namespace
}  // namespace services

// The bounds of the section in which the linker gathers the fault sites of the platform.
extern "C" {
// NOLINTBEGIN(bugprone-reserved-identifier)
[[gnu::weak, gnu::visibility("hidden")]] extern const char* const __start_fault_sites[];
[[gnu::weak, gnu::visibility("hidden")]] extern const char* const __stop_fault_sites[];
// NOLINTEND(bugprone-reserved-identifier)
}

namespace services {
namespace {

absl::flat_hash_set<std::string_view> functions_that_can_fail() {
  absl::flat_hash_set<std::string_view> functions;
  for (const char* const* site = __start_fault_sites; site != __stop_fault_sites; ++site) {
    functions.insert(function_of(*site));
  }
  return functions;
}

template <class Matches>
std::optional<int> strike(std::string_view function, Matches matches) {
  if (!any_faults) return std::nullopt;
  const std::scoped_lock lock(faults_mutex);
  std::optional<int> result;
  bool noted = false;
  for (ArmedFault& armed : faults) {
    if (!matches(armed.fault) || !armed.strikes()) continue;
    result = armed.fault.result;
    noted = noted || armed.fault.noted;
  }
  if (noted) noted_strikes.emplace_back(function);
  return result;
}

}  // namespace

void inject(const Fault& fault) {
  const std::scoped_lock lock(faults_mutex);
  faults.push_back({fault});
  any_faults = true;
}

std::vector<std::string> take_noted_strikes() {
  const std::scoped_lock lock(faults_mutex);
  return std::exchange(noted_strikes, {});
}

void lift_faults() {
  const std::scoped_lock lock(faults_mutex);
  faults.clear();
  any_faults = false;
}

const Registration& registration() { return registered; }

bool is_fault_point(std::string_view name) {
  return std::ranges::any_of(point_names, [&](const char* point) { return name == point; });
}

uint64_t count_sdk_calls() { return sdk_calls; }

std::optional<int> injected_result(std::string_view function, std::optional<uint32_t> npu) {
  sdk_calls.fetch_add(1, std::memory_order_relaxed);
  return strike(function, [&](const Fault& fault) {
    return (fault.function.empty() || fault.function == function) &&
           (fault.point.empty() || fault.point == current_point_name()) && (!fault.npu || fault.npu == npu);
  });
}

bool allocation_fails(std::string_view function) {
  return strike(function, [&](const Fault& fault) { return fault.function == function; }).has_value();
}

bool can_fail(std::string_view function) {
  static const absl::flat_hash_set<std::string_view> functions = functions_that_can_fail();
  return functions.contains(function);
}

}  // namespace services

int vog_fim_enabled() { return setting::fault_injection != 0; }

// The manager takes a client's table once in a process: a second registration under the same name is refused and
// changes nothing, the handle included.
uint32_t fim_register_real(const char* client, const fim_point_name_t* points, uint32_t count, uint32_t flags,
                           uint64_t* handle) {
  constexpr uint32_t already_registered = 1;
  if (!services::registered.client.empty() && services::registered.client == client) return already_registered;
  services::registered = {.client = client, .points = count, .flags = flags};
  services::point_names = {points, count};
  *handle = 1;
  return 0;
}

void vog_fim_set_fault_point(int point) { services::current_point = point; }
void vog_fim_clr_fault_point() { services::current_point = 0; }
