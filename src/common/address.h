// Addresses as traces and the SDK's word-wide parameters take them.
#pragma once

#include <cstddef>

#include "vog/types.h"

// Eight bytes of an IPv6 address from `first` on, the first of them the highest.
constexpr uint64_t half_of(const ipv6_bytes_t& address, size_t first) {
  uint64_t half = 0;
  for (size_t i = first; i < first + 8; ++i) half = half << 8 | address[i];
  return half;
}

// A MAC address is traced as its first four bytes and its last two.
constexpr uint32_t mac_head(const mac_addr_t& mac) {
  return uint32_t{mac[0]} << 24 | mac[1] << 16 | mac[2] << 8 | mac[3];
}
constexpr uint16_t mac_tail(const mac_addr_t& mac) { return mac[4] << 8 | mac[5]; }
