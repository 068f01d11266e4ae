// What the MAC link-level next hops export beside their callbacks.
#pragma once

#include "tables/macllnh.h"

EXPORTED bool srv_macllnh_is_asic_j2(uint32_t npu);
