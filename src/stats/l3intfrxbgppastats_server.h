// The counters of BGP policy accounting, which only the second generation has.
#pragma once

#include "records/stats_ids_arr_t.h"
#include "vog/types.h"

struct srv_l3intf_st;

// Keeps an object for each of the interface's 32 classes, or 2 when `compact`. Unless they are removed, `ids` gets
// those of the first class, and zeros when its write failed.
EXPORTED void tuk_srv_l3intfrxbgppastats_cre_del_upd(srv_l3intf_st* intf, int32_t remove, stats_ids_arr_t* ids,
                                                     int32_t compact);
