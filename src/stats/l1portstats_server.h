// How ports make and remove their statistics objects. A failure is only traced.
#pragma once

#include "vog/types.h"

EXPORTED void tuk_srv_l1portstats_cre(uint32_t npu, uint32_t ifhandle, uint32_t pp_port, uint32_t port_flags);
EXPORTED void tuk_srv_l1portstats_del(uint32_t npu, uint32_t ifhandle);

EXPORTED void tuk_srv_macportstats_cre(uint32_t npu, uint32_t ifhandle, uint32_t pp_port);
EXPORTED void tuk_srv_macportstats_del(uint32_t npu, uint32_t ifhandle);
