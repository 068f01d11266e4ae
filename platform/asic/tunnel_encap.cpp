#include "asic/tunnel_encap.h"

#include "asic/call.h"
#include "sdk/tunnel_encap.h"

namespace {

uint32_t tunnel_of(uint32_t tunnel_id) { return tunnel_id & 0x3FFFFFF; }

}  // namespace

int dnxsdk_tunnel_encap_create(uint32_t trans, uint32_t npu, uint32_t tunnel_id, uint32_t next_encap_id,
                               const ipv6_bytes_t* source, const ipv6_bytes_t* destination, uint8_t header_attr_1,
                               uint8_t header_attr_2, uint8_t header_attr_3, uint8_t header_attr_4,
                               uint8_t header_attr_5, uint8_t header_attr_6, uint8_t header_attr_7,
                               uint32_t tunnel_attr_1, uint32_t tunnel_attr_2, bool replace) {
  return SDK_CALL(trans, npu, tunnel_id, next_encap_id, *source, *destination, header_attr_1, header_attr_2,
                  header_attr_3, header_attr_4, header_attr_5, header_attr_6, header_attr_7, tunnel_attr_1,
                  tunnel_attr_2, replace)
      .write(asic::put_if(replace), hw::tunnel_initiator, npu, {tunnel_of(tunnel_id)});
}

int dnxsdk_tunnel_initiator_delete(uint32_t npu, uint32_t tunnel_id) {
  return SDK_CALL(npu, tunnel_id).erase(hw::tunnel_initiator, npu, {tunnel_of(tunnel_id)});
}
