// What the IPv6 reference route table exports beside its callbacks.
#pragma once

#include "tables/ip6rte.h"

EXPORTED tuk_gulvatno srv_ip6rte_get_internal(srv_ip6rte_t route);
