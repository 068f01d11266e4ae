// What the static MAC table offers to other tables.
#pragma once

#include "vog/types.h"

// Has the static MACs that have a MAC limit programmed afresh. Does nothing while NPU 0 does not learn.
EXPORTED void srv_program_l2macstatic();
