// TM rate profiles.
#pragma once

#include "tables/tmrateprofile.h"

// Reads the profile back from the hardware, as a get does.
EXPORTED tuk_gulvatno srv_tmrateprofile_get_internal(srv_tmrateprofile_t profile);
