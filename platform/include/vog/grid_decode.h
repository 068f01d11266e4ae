// The encapsulation id that the system has given to an overlay protocol of a link-level next hop; 0 when it has none.
#pragma once

#include <cstdint>

extern "C" {

void vog_ipllnh_grid_decode(uint64_t handle, uint32_t overlay_protocol, uint32_t* encap_id);
void vog_ip6llnh_grid_decode(uint64_t handle, uint32_t overlay_protocol, uint32_t* encap_id);
}
