// How policers make and remove their statistics objects. An instance id that is not 0 stands for the interface.
#pragma once

#include "vog/object.h"

EXPORTED tuk_gulvatno tuk_srv_policerstats_cre(uint32_t npu, uint32_t ifhandle, uint64_t instance_id, int32_t stats_id,
                                               uint32_t parent_ifhandle);
EXPORTED void tuk_srv_policerstats_del(uint32_t npu, uint32_t ifhandle, uint64_t instance_id, uint32_t stats_id);

// The selector of the core that counts an L3 interface or an L2 sub-interface. It is left alone when there is neither.
EXPORTED tuk_gulvatno tuk_srv_policerstats_get_intf_core(uint32_t ifhandle, uint8_t* core);
