// The builders of the label statistics of MPLS next hops. Nothing here calls them: they are for the next-hop side.
#pragma once

#include "tables/mplslblstats.h"
#include "tables/mplsnh.h"

// Creates the next hop's object, or, without `create`, refreshes it and gives it the next hop's mask.
EXPORTED void tuk_mpls_lbl_stats_cre_upd(srv_mplsnh_t next_hop, int32_t create);

// Refreshes the next hop's object a last time, and deletes it.
EXPORTED void tuk_mpls_lbl_stats_delete(srv_mplsnh_t next_hop);
