/*
 * Answers questions about interfaces from one map keyed by handle. A host describes an interface
 * by writing through the reference that services::interface returns, and the query functions read
 * the same entries. A handle that nobody described reads as the defaults: no parent, not L3, level
 * 0. Nothing here locks the map.
 */
#include "services/interfaces.h"

#include <algorithm>
#include <map>

#include "services/ifh.h"
#include "tables/l3if.h"
#include "tables/l3intf.h"
#include "vog/rid_level.h"

namespace {

std::map<uint32_t, services::Interface> interfaces;

}  // namespace

// Looking up an unknown handle adds a default entry, so even a query can grow the map. References
// stay valid as it grows, since map nodes do not move.
services::Interface& services::interface(uint32_t ifh) { return interfaces[ifh]; }

// The mask covers bits 3 to 23 and applies before the shift: handle 0x18 has index 3.
tuk_gulvatno imc_ifhandle_get_format(imc_ifhandle_format_t* format) {
  *format = {.index_mask = 0x00FFFFF8, .index_shift = 3};
  return result_ok;
}

tuk_gulvatno ifh_is_subinterface(uint32_t ifh, uint8_t* is_subinterface) {
  *is_subinterface = services::interface(ifh).parent != 0;
  return result_ok;
}

tuk_gulvatno ifh_2_local_parent_ifh(uint32_t ifh, uint32_t* parent) {
  *parent = services::interface(ifh).parent;
  return *parent != 0 ? result_ok : result_object_not_found;
}

// Each sub-interface has an L2 side, so all count.
tuk_gulvatno ifh_cnt_l2_sub_ints(uint32_t parent, uint32_t* count) {
  *count = std::ranges::count_if(interfaces, [&](const auto& entry) { return entry.second.parent == parent; });
  return result_ok;
}

// On entry count is the room in handles, on return the number written. Handles come in ascending
// order, and those beyond the room are dropped while the result stays ok.
tuk_gulvatno ifh_2_all_l3_sub_ints(uint32_t parent, uint32_t* handles, uint32_t* count) {
  uint32_t written = 0;
  for (const auto& [ifh, interface] : interfaces) {
    if (interface.parent == parent && interface.is_l3 && written < *count) handles[written++] = ifh;
  }
  *count = written;
  return result_ok;
}

uint32_t vog_l3intf_grid_get_rid_level(const srv_l3intf_st* intf) { return services::interface(intf->ifh).rid_level; }
uint32_t vog_l3if_grid_get_rif_rid_level(const srv_l3if_st* intf) { return services::interface(intf->ifh).rid_level; }
