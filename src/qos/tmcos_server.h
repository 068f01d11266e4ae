// How other libraries reach the COS schedulers of a port, which they name by PP port and first VOQ. The `tag` and the
// `word` are only traced.
#pragma once

#include "tables/tmcos.h"

// Reads a scheduler back from the hardware, as a get does.
EXPORTED tuk_gulvatno srv_tmcos_get_internal(srv_tmcos_t cos);

// Records a new connector in the schedulers, without programming anything.
EXPORTED void srv_etm_tmcos_set_conn(uint32_t tag, uint32_t pp_port, uint32_t voq, uint32_t conn_map, uint32_t gport);

// Each array has an entry for each of the eight classes. Those of a class without a scheduler are left alone.
EXPORTED void srv_tmcos_get_params(uint32_t tag, uint32_t pp_port, uint32_t word, uint32_t voq, uint32_t* max_bw,
                                   uint32_t* burst, uint32_t* weight);
