// The NetFlow sampler.
#pragma once

#include "tables/sampler.h"

// Reads the NPU's snoop command, as the gets do.
EXPORTED tuk_gulvatno srv_sampler_get_internal(srv_sampler_t sampler);
