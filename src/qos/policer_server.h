// What the interface tables ask about an interface's policers.
#pragma once

#include "vog/result.h"
#include "vog/types.h"

// Each reads a field of the interface's class-0 policer with its is-set flag. The outputs are left as they were when
// the lookup fails, and also when there is no memory for it, which answers success.
EXPORTED tuk_gulvatno srv_policer_get_base_rm_id(uint32_t ifhandle, uint32_t npu, uint32_t* base_rm_id,
                                                 uint32_t* is_set);
EXPORTED tuk_gulvatno srv_policer_get_base_policer_id(uint32_t ifhandle, uint32_t npu, uint32_t* policer_id,
                                                      uint32_t* is_set);
