// A scenario, read and checked: docs/scenarios.md describes the language.
#pragma once

#include <functional>
#include <set>

#include "framework/card.h"
#include "linecard/input.h"

namespace linecard {

class Player;

// Throws StepFailure when an expectation does not hold.
using Action = std::function<void(Player&)>;

struct Step {
  std::string place;
  Action action;
  std::set<int> generations = {1, 2};
  bool marks_baseline = false;
};

// Something that the fault sweep may find left behind. The names may have wildcards.
struct KnownLeftover {
  std::vector<std::string> kinds;
  std::vector<std::string> after;  // SDK functions, of which one must have failed; none for any run
  std::string reason;
};

struct Scenario {
  std::string title;
  std::set<int> generations = {1, 2};
  framework::CardConfig card;
  std::vector<Step> steps;
  std::vector<KnownLeftover> sweep_leftovers;
};

// Throws BadInput.
Scenario read_scenario(const std::string& file);

}  // namespace linecard
