// A routing table of the Internet's size and shape.
#pragma once

#include <vector>

#include "vog/types.h"

namespace bench {

template <class Address>
struct Prefix {
  Address address;
  Address mask;

  auto operator<=>(const Prefix&) const = default;
};

// No prefix occurs twice, and they come in no order.
struct Prefixes {
  std::vector<Prefix<uint32_t>> ipv4;  // in host order
  std::vector<Prefix<ipv6_addr_t>> ipv6;
};

// Those of `--prefixes`, or else 900,000 IPv4 and 160,000 IPv6 prefixes that are the same in every run. Ends the
// program when the file has a bad line.
const Prefixes& prefixes();

}  // namespace bench
