// What the simulated system says about each interface. A host describes those that matter to it.
#pragma once

#include <cstdint>

namespace services {

struct Interface {
  uint32_t parent = 0;  // not 0 for a sub-interface
  bool is_l3 = false;
  uint32_t rid_level = 0;  // how widely its resource ids hold: 0 on its card, 1 in the whole system
};

Interface& interface(uint32_t ifh);

}  // namespace services
