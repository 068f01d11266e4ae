#pragma once

#include "tables/ipnhgroup.h"

// The body of the four gets: the framework answers them from its own data.
EXPORTED tuk_gulvatno srv_ipnhgroup_get_internal(srv_ipnhgroup_t group);
