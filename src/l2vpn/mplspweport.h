// Pseudowire ports: what other libraries call to take a second-generation VPLS port apart.
#pragma once

#include "tables/mplspweport.h"

// Removes, in reverse order of their making, the flood encapsulation, the PWE encapsulation, the default native AC
// and the PWE port of a second-generation VPLS port, each where its flag is set.
EXPORTED void cleanup_p2mp_pwe_resources_j2(uint32_t npu, srv_mplspweport_t port, bool delete_port,
                                            bool delete_native_ac, bool delete_flood_encap, bool delete_pwe_encap);
