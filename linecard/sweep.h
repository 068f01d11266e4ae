// The fault sweep: plays a scenario with each of its SDK calls failing, once and from then on.
#pragma once

#include <ostream>

#include "linecard/children.h"
#include "linecard/scenario.h"

namespace linecard {

struct SweepTotals {
  size_t runs = 0;
  size_t crashes = 0;  // and hangs
  size_t unexplained_leftovers = 0;

  bool passed() const { return crashes == 0 && unexplained_leftovers == 0; }
};

// Every run has a process of its own, so the caller must not have started a card. Throws BadInput.
SweepTotals sweep(const Scenario& scenario, const std::set<int>& generations, const ChildLimits& limits,
                  std::ostream& out);

}  // namespace linecard
