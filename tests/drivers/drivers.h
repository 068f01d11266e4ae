// What the drivers share. They find their scenarios and tables when they start, so new ones need no edit here.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "linecard/player.h"

inline const std::filesystem::path scenario_directory = SCENARIO_DIRECTORY;

// A scenario or a table on one ASIC generation.
struct Subject {
  std::string name;
  int generation;
};

inline std::ostream& operator<<(std::ostream& out, const Subject& subject) {
  return out << subject.name << ", generation " << subject.generation;
}

inline std::string case_name(const testing::TestParamInfo<Subject>& info) {
  std::string name = info.param.name + "_gen" + std::to_string(info.param.generation);
  std::ranges::replace_if(
      name, [](unsigned char c) { return std::isalnum(c) == 0; }, '_');
  return name;
}
