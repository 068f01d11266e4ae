// What the static MAC table offers to other tables.
#pragma once

#include "vog/result.h"
#include "vog/types.h"

struct srv_l2macstatic_st;

// Has the static MACs that have a MAC limit programmed afresh. Does nothing while NPU 0 does not learn.
EXPORTED void srv_program_l2macstatic();

// Writes the static MAC on the NPU of the call, if that NPU learns.
EXPORTED tuk_gulvatno srv_l2macstatic_update_internal(srv_l2macstatic_st* mac);
