// From an interface handle to the interface's number in the hardware.
#pragma once

#include <cstdint>

inline constexpr uint16_t ifh_kind_router_interface = 78;

struct tuk_ifh_mapping_t {
  uint16_t rif = 0;
  uint16_t kind = 0;
  uint32_t destination = 0;  // the gport that traffic to the interface goes to
  uint32_t encap_id = 0;
  uint32_t npu = 0;
  uint8_t is_local = 0;  // the interface is on this card
  uint32_t port = 0;
};

// Answers 0, or a negative SDK result for a handle that names no interface.
extern "C" int tuk_ifh_mapper(uint32_t ifh, tuk_ifh_mapping_t* mapping);
