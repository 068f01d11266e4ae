// The builders through which MPLS next hops keep their MPLS-TE transmit statistics objects.
#pragma once

#include "tables/mplsnh.h"
#include "tables/mplstetxstats.h"

// Queues the create of the next hop's object, or a refresh of it followed by its new state. A next hop of the second
// kind with `external` set names the adjacency below it in `underlay`: its interface, statistics type and third word.
EXPORTED void tuk_mpls_te_tx_stats_cre_upd(srv_mplsnh_t next_hop, int32_t create, int32_t external,
                                           const uint32_t* underlay);

// Queues a last refresh of the next hop's object, and its delete.
EXPORTED void tuk_mpls_te_tx_stats_delete(srv_mplsnh_t next_hop);

EXPORTED void srv_mplstetxstats_prep_label_array_for_stats_upload(srv_mplsnh_t next_hop, srv_mplstetxstats_t stats);

// Publishes the counts of a single-label tunnel.
EXPORTED void srv_mplstetxstats_send_to_fendrax(srv_mplstetxstats_t stats);
