#pragma once

#include <optional>

#include "records/fec_path_t.h"
#include "tables/ip6llnh.h"
#include "tables/ipllnh.h"

// The hardware phase, with the old state of an update or null.
EXPORTED tuk_gulvatno srv_ipllnh_create_hw(srv_ipllnh_t hop, srv_ipllnh_t old);
EXPORTED tuk_gulvatno srv_ip6llnh_create_hw(srv_ip6llnh_t hop, srv_ip6llnh_t old);

// An IPv4 or IPv6 link-level next hop as a path of the object above it.
struct LinkLevelPath {
  fec_path_t path;
  bool is_bvi;
};
std::optional<LinkLevelPath> link_level_path(vog_hdl_t next_hop);
