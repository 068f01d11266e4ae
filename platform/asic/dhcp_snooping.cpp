#include "sdk/dhcp_snooping.h"

#include "asic/call.h"

namespace hw {

inline asic::Table dhcp_binding{"dhcp_binding", {"lif", "sip"}, {.ipv4 = {"sip"}}};

}  // namespace hw

int dnxsdk_l2_dhcp_bind_data_add_del(uint32_t npu, uint8_t add, uint32_t lif, uint32_t sip, uint64_t src_mac) {
  if (add != 0) return SDK_CALL(npu, add, lif, sip, src_mac).insert(hw::dhcp_binding, npu, {lif, sip});
  return SDK_CALL(npu, add, lif, sip, src_mac).erase(hw::dhcp_binding, npu, {lif, sip});
}
