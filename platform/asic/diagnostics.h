// What diagnostics read: the egress replications of flood and IP multicast groups.
#pragma once

#include "asic/bridge_port.h"
#include "asic/multicast.h"
