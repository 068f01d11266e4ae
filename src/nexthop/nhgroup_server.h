#pragma once

#include "nexthop/fec_pattern.h"
#include "tables/nhgroup.h"

// Values of a path's `next_obj_type`.
inline constexpr uint32_t group_next_none = 0;
inline constexpr uint32_t group_next_lspnh = 1;
inline constexpr uint32_t group_next_ipllnh = 2;
inline constexpr uint32_t group_next_ip6llnh = 3;
inline constexpr uint32_t group_next_nhgroup = 5;
inline constexpr uint32_t group_next_exception = 6;
inline constexpr uint32_t group_next_unresolved_port = 7;
inline constexpr uint32_t group_next_unresolved_fec = 8;

// The FECs that the group holds.
FecLevel group_level(const srv_nhgroup_st& group);

group_parse_ctx_t srv_nhgroup_parse(const srv_nhgroup_st& group, const srv_nhgroup_st* old = nullptr);

// The hardware phase, for other libraries.
EXPORTED tuk_gulvatno srv_nhgroup_create_hw(srv_nhgroup_t group, srv_nhgroup_t old, bool is_update, bool force,
                                            const uint32_t* rewrite);
