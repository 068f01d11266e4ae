// The binding database of DHCP snooping: which address and MAC a client has on an in-LIF.
#pragma once

#include <cstdint>

extern "C" {

// `add` 1 adds, 0 removes. `sip` is in host order; the MAC's first byte is the lowest of `src_mac`.
int dnxsdk_l2_dhcp_bind_data_add_del(uint32_t npu, uint8_t add, uint32_t lif, uint32_t sip, uint64_t src_mac);
}
