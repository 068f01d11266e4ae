// Makes chosen platform calls fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/error.h"

namespace services {

// Counts the SDK calls that match everything given, and fails the n-th.
//
// `function` can also be one of the platform's allocators (those written with ALLOCATION_FAILS), which no other fault
// reaches.
struct Fault {
  std::string function = {};
  std::string point = {};  // the name of a fault point
  std::optional<uint32_t> npu = {};
  uint64_t nth = 1;
  bool from_then_on = false;
  int result = BCM_E_INTERNAL;
  bool noted = false;  // the functions that it fails are kept for take_noted_strikes
};

void inject(const Fault& fault);
void lift_faults();

// The functions that noted faults failed since the last call, in order. Faults that are not noted are left out, so
// that a host can tell the failures that it caused from those that a story asks for.
std::vector<std::string> take_noted_strikes();

bool is_fault_point(std::string_view name);

// What the last registration with the fault-injection manager gave it; empty before one.
struct Registration {
  std::string client;
  uint32_t points = 0;
  uint32_t flags = 0;
};
const Registration& registration();
uint64_t count_sdk_calls();  // since the process began

// For the platform's own functions: the result with which this call must fail, if any.
std::optional<int> injected_result(std::string_view function, std::optional<uint32_t> npu);
bool allocation_fails(std::string_view function);

// Whether a fault can fail the function of the platform with that name: an SDK function or an allocator. It is known
// from the start, before the function first runs; a configuration query, say, never fails.
bool can_fail(std::string_view function);

}  // namespace services

// Enters a function that a fault can fail in the list that can_fail reads, which the linker gathers. `text` is a
// constant whose last word before any "(" is the function's name: the name itself, or __PRETTY_FUNCTION__ in a lambda
// within the function.
#define FAULT_SITE(text) \
  [[gnu::used, gnu::section("fault_sites"), maybe_unused]] static const char* const fault_site = text

// In an allocator of the platform: whether a fault fails this allocation. `name` is the allocator's own.
#define ALLOCATION_FAILS(name)      \
  ::services::allocation_fails([] { \
    FAULT_SITE(name);               \
    return fault_site;              \
  }())
