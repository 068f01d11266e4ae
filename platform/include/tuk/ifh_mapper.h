// From an interface handle to the interface's number in the hardware.
#pragma once

#include <cstdint>

inline constexpr uint16_t ifh_kind_router_interface = 78;

struct tuk_ifh_mapping_t {
  uint16_t rif = 0;
  uint16_t kind = 0;
};

extern "C" void tuk_ifh_mapper(uint32_t ifh, tuk_ifh_mapping_t* mapping);
