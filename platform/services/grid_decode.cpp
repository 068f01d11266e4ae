// On the simulated card the writer of a link-level next hop gives its encapsulation id.

#include "vog/grid_decode.h"

void vog_ipllnh_grid_decode(uint64_t /*handle*/, uint32_t /*overlay_protocol*/, uint32_t* encap_id) { *encap_id = 0; }
void vog_ip6llnh_grid_decode(uint64_t /*handle*/, uint32_t /*overlay_protocol*/, uint32_t* encap_id) { *encap_id = 0; }
