#pragma once

#include "tables/ip6nhgroup.h"

// The body of the four gets: the framework answers them from its own data.
EXPORTED tuk_gulvatno srv_ip6nhgroup_get_internal(srv_ip6nhgroup_t group);
