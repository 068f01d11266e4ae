// Encapsulations that put a packet into an IP tunnel.
#pragma once

#include "vog/types.h"

struct tunnel_encap_t {
  uint32_t tunnel_id = 0;
  uint32_t next_encap_id = 0;
  ipv6_bytes_t source{};
  ipv6_bytes_t destination{};
  std::array<uint8_t, 7> header_attrs{};
  std::array<uint32_t, 2> tunnel_attrs{};
};

extern "C" {

int dnxsdk_tunnel_encap_create(uint32_t trans, uint32_t npu, uint32_t tunnel_id, uint32_t next_encap_id,
                               const ipv6_bytes_t* source, const ipv6_bytes_t* destination, uint8_t header_attr_1,
                               uint8_t header_attr_2, uint8_t header_attr_3, uint8_t header_attr_4,
                               uint8_t header_attr_5, uint8_t header_attr_6, uint8_t header_attr_7,
                               uint32_t tunnel_attr_1, uint32_t tunnel_attr_2, bool replace);
int dnxsdk_tunnel_initiator_delete(uint32_t npu, uint32_t tunnel_id);
}
