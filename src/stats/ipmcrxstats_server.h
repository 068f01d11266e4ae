// The receive counters of IPv4 multicast routes, which the route table starts and stops.
#pragma once

#include "tables/ipmcroute.h"

// Only routes of one source and one group are counted; others answer `result_not_supported`.
EXPORTED tuk_gulvatno tuk_srv_ipmcrxstats_program(srv_ipmcroute_t route, uint64_t npu_bitmap);
EXPORTED tuk_gulvatno tuk_srv_ipmcrxstats_remove(srv_ipmcroute_t route, uint64_t npu_bitmap);
