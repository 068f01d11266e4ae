// How TM ports make and remove their statistics objects. The core tells two ports apart only when `is_etm` is 1.
#pragma once

#include "vog/object.h"

// Answers success, and makes nothing, for VOQ 0.
EXPORTED tuk_gulvatno tuk_srv_tmportstats_cre(uint32_t npu, uint32_t core, uint32_t voq, int32_t is_etm);
EXPORTED void tuk_srv_tmportstats_del(uint32_t npu, uint32_t core, uint32_t voq, int32_t is_etm);
