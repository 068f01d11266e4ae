// How the owners of L3 interfaces keep one statistics object for each protocol family that is counted. The owner's
// `*_rx_stats_valid` flags record which exist. Failures are only traced.
#pragma once

#include "vog/types.h"

struct srv_l2bridgeport_st;
struct srv_l3if_st;
struct srv_l3intf_st;

EXPORTED void tuk_srv_l3intfrxstats_cre_del_upd(srv_l3intf_st* intf, uint32_t remove);
EXPORTED void vog_srv_l3intfrxstats_cre_del_upd(srv_l3if_st* intf, uint32_t remove);

// A BVI's traffic, counted on one of its bridge's ports.
EXPORTED void tuk_srv_bvi_l3intfrxstats_cre_del_upd(srv_l2bridgeport_st* port, uint64_t npu_mask, int32_t remove);
