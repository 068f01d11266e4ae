// Storm control of bridge ports: limits on three kinds of flooded traffic. The first generation's are the Ethernet
// policers of sdk/trunk.h.
#pragma once

#include <cstdint>

// The bridge ports that the second generation's storm-control ids can serve.
inline constexpr uint32_t max_stormcontrol_bports = 8192;

// Given when the pool is empty.
inline constexpr uint32_t no_stormcontrol_id = 0xFFFFFFFF;

extern "C" {

// The second generation's ids, for a port or a LIF.
int dnxsdk_stormcontrol_id_alloc(uint32_t owner, uint32_t* id);
int dnxsdk_stormcontrol_id_free(uint32_t id);
}
