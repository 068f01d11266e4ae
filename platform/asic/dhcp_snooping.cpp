#include "asic/dhcp_snooping.h"

#include "asic/call.h"
#include "asic/lif.h"

// A binding is added only for a LIF that the NPU holds; its removal needs only the entry.
int dnxsdk_l2_dhcp_bind_data_add_del(uint32_t npu, uint8_t add, uint32_t lif, uint32_t sip, uint64_t src_mac) {
  if (add == 0) return SDK_CALL(npu, add, lif, sip, src_mac).erase(hw::dhcp_binding, npu, {lif, sip});
  return SDK_CALL(npu, add, lif, sip, src_mac).run([&](const asic::Call& call) {
    if (!asic::lif_exists(npu, lif)) return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
    return call.store(asic::Mode::insert, hw::dhcp_binding, npu, {lif, sip});
  });
}
