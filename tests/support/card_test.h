// What every test of the library needs: a card, and ways to say what its hardware, journal and logs should hold.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "asic/id_pool.h"
#include "asic/journal.h"
#include "asic/table.h"
#include "common/result.h"
#include "framework/card.h"
#include "services/faults.h"
#include "services/logs.h"

using asic::Values;
using framework::Card;
using framework::CardConfig;
using services::inject;
using services::lift_faults;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;
using testing::SizeIs;

// A fixture for tests that run on both ASIC generations: derive from it and name the suite in ON_BOTH_GENERATIONS.
class OnBothGenerations : public testing::TestWithParam<int> {
 protected:
  static int generation() { return GetParam(); }
};
#define ON_BOTH_GENERATIONS(suite) \
  INSTANTIATE_TEST_SUITE_P(Generation, suite, testing::Values(1, 2), testing::PrintToStringParamName())

// Matches a hardware entry that has these values, among others.
testing::Matcher<const Values&> Has(const Values& values);

// Matches a call in the journal that has these arguments, among others.
testing::Matcher<const asic::JournalEntry&> Called(std::string_view function, const Values& arguments = {});

// Matches a trace under a point with exactly these numbers.
testing::Matcher<const services::Trace&> Traced(std::string_view point, const std::vector<uint64_t>& numbers);

// Each hands out what has come since it, or another that reads the same log, was last called.
std::vector<asic::JournalEntry> calls();
std::vector<asic::JournalEntry> calls_to(std::string_view function);
std::vector<services::Trace> traces();
std::vector<std::string> messages();

// Addresses from their usual notation.
uint32_t ipv4(const char* text);  // in network order
uint32_t ipv4_host(const char* text);
ipv6_addr_t ipv6(const char* text);
ipv6_bytes_t ipv6_bytes(const char* text);
mac_addr_t mac(const char* text);

// The code of an SDK failure that is injected without a result of its own.
inline const tuk_gulvatno injected_failure = code_of(BCM_E_INTERNAL);
