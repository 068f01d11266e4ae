// The whole card with the library's collection threads running beside its steps, which under the thread sanitizer
// shows that their passes share nothing unguarded with the writes, the walks and the host's reads of the hardware.

#include <iostream>

#include <gtest/gtest.h>

#include "linecard/player.h"

namespace {

class WholeCard : public testing::TestWithParam<int> {};

TEST_P(WholeCard, PlaysWithTheCollectionThreadsRunning) {
  linecard::Scenario scenario = linecard::read_scenario(SCENARIO_DIRECTORY "/whole-card.yaml");
  scenario.card.settings["collection_threads"] = 1;
  EXPECT_TRUE(linecard::play(scenario, {.generation = GetParam()}, std::cout).passed());
}

INSTANTIATE_TEST_SUITE_P(Generation, WholeCard, testing::Values(1, 2));

}  // namespace
