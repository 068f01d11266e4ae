// The label ranges among the system-wide settings.
#pragma once

#include "tables/global.h"

// Brings the NPU's ranges into line with the object's. The NPU must be below `max_npus`. Answers the framework's code
// when the punt reason for the ranges' labels is missing, and an SDK failure unmapped.
tuk_gulvatno apply_label_ranges(srv_global_t global);
