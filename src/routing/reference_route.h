// Routes that name their next object, flattened into the leaf that stands for them on one NPU.
#pragma once

#include "routing/route_leaf.h"
#include "tables/ip6rte.h"
#include "tables/iprte.h"

// A parse for a delete leaves out what depends on the next object.
enum class RouteParseMode : uint32_t { create = 1, update = 2, remove = 3, get = 4 };

enum class RouteNextObject : uint32_t { none = 0, lsp = 1, group = 2, link_level = 3, exception = 4 };

template <class Address>
struct ParsedRoute {
  Leaf<Address> leaf;
  uint32_t parent_trans_id;  // of the next object
  uint8_t prefix_len;
  bool connected_subnet;
  bool host;
  bool receive;
  RouteNextObject next_obj_kind;
  uint32_t exception_type;
  bool compid_needed;
};
using iprte_parse_rec_t = ParsedRoute<uint32_t>;
using ip6rte_parse_rec_t = ParsedRoute<ipv6_addr_t>;

// Only an IPv4 prefix length above 32 makes a parse fail.
EXPORTED tuk_gulvatno iprte_parse(const srv_iprte_st* route, iprte_parse_rec_t* record, RouteParseMode mode);
EXPORTED tuk_gulvatno ip6rte_parse(const srv_ip6rte_st* route, ip6rte_parse_rec_t* record, RouteParseMode mode);
