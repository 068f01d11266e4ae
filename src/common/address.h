// Addresses as traces take them.
#pragma once

#include "vog/types.h"

// A MAC address is traced as its first four bytes and its last two.
constexpr uint32_t mac_head(const mac_addr_t& mac) {
  return uint32_t{mac[0]} << 24 | mac[1] << 16 | mac[2] << 8 | mac[3];
}
constexpr uint16_t mac_tail(const mac_addr_t& mac) { return mac[4] << 8 | mac[5]; }
