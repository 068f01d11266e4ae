// What others read of the TM ports.
#pragma once

#include "vog/types.h"

// The interface of the port at each VOQ base; 0 where there is none.
EXPORTED uint32_t voq_ifh_ifname[16384];

// The first VOQ of an interface's TM port, or else of its destination map; 0 when there is none.
EXPORTED uint32_t srv_tmport_get_parent_voq(uint32_t ifhandle, uint32_t parent_is_tm_port);
