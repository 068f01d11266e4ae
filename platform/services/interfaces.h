// What the simulated system says about each interface. A host describes those that matter to it.
#pragma once

#include <cstdint>

namespace services {

struct Interface {
  uint32_t parent = 0;  // not 0 for a sub-interface
  bool is_l3 = false;
  uint32_t rid_level = 0;  // how widely its resource ids hold: 0 on its card, 1 in the whole system

  // Where the interface mapper places it.
  uint32_t destination = 0;
  uint32_t encap_id = 0;
  uint32_t npu = 0;
  bool is_local = true;
  uint32_t port = 0;
};

Interface& interface(uint32_t ifh);

}  // namespace services
