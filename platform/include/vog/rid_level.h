// How widely the resource id of a router interface holds.
#pragma once

#include <cstdint>

struct srv_l3if_st;
struct srv_l3intf_st;

inline constexpr uint32_t rid_level_card = 0;
inline constexpr uint32_t rid_level_system = 1;

extern "C" {

uint32_t vog_l3intf_grid_get_rid_level(const srv_l3intf_st* intf);
uint32_t vog_l3if_grid_get_rif_rid_level(const srv_l3if_st* intf);
}
