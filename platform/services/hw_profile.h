// What the library has reported to the hardware-profile store.
#pragma once

#include <cstdint>

namespace services {

struct HwProfile {
  uint8_t two_level_lb = 0;
  uint32_t load_balance = 0;
  uint8_t bundlehash_ignore_ing_port = 0;
  uint8_t bundlehash_per_pkt_round_robin = 0;
};
inline HwProfile hw_profile;

}  // namespace services
