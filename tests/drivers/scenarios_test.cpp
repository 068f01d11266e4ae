// Every scenario is played, and swept with faults, on each generation that it applies to.

#include <iostream>

#include "asic/id_pool.h"
#include "drivers/drivers.h"
#include "linecard/sweep.h"

namespace {

linecard::Scenario read(const std::string& name) {
  return linecard::read_scenario(scenario_directory / (name + ".yaml"));
}

// A scenario that cannot be read still gets its cases, which then say what is wrong with it.
std::set<int> generations_of(const std::string& name) try {
  return read(name).generations;
} catch (const linecard::BadInput&) {
  return {1, 2};
}

std::vector<Subject> scenarios() {
  std::vector<Subject> found;
  const std::filesystem::directory_iterator files(scenario_directory);
  for (const std::filesystem::path& file : std::set<std::filesystem::path>(begin(files), end(files))) {
    if (file.extension() != ".yaml") continue;
    for (const int generation : generations_of(file.stem())) found.push_back({file.stem(), generation});
  }
  return found;
}

using Scenarios = testing::TestWithParam<Subject>;

// A free of an id that the NPU does not hold is a double free, or a free of an id that was never taken; one by another
// owner frees what is not the caller's. Something made under an id not held has no id of its own.
TEST_P(Scenarios, Passes) {
  EXPECT_TRUE(linecard::play(read(GetParam().name), {.generation = GetParam().generation}, std::cout).passed());
  for (const asic::IdPool* pool : asic::IdPool::all()) {
    EXPECT_EQ(pool->bad_frees(), 0) << pool->name() << " was asked to free ids that were not held or not the caller's";
    EXPECT_EQ(pool->bad_uses(), 0) << pool->name() << " was asked to write under ids that were not held";
  }
}

TEST_P(Scenarios, SurvivesTheFaultSweep) {
  EXPECT_TRUE(linecard::sweep(read(GetParam().name), {GetParam().generation}, {.jobs = 4}, std::cout).passed());
}

INSTANTIATE_TEST_SUITE_P(Every, Scenarios, testing::ValuesIn(scenarios()), case_name);

}  // namespace
