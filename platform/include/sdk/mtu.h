// Transmit MTUs on the second generation: a few profiles an NPU, to which ports and out-LIFs are bound.
#pragma once

#include <cstdint>

// The kinds of profile. Each has its own numbers, from 1.
inline constexpr uint32_t mtu_kind_lif = 2;
inline constexpr uint32_t mtu_kind_port = 4;

extern "C" {

// MTU 0 clears the profile.
int dnxsdk_set_tx_fwd_mtu_profile_j2(uint32_t trans, uint32_t npu, uint32_t profile, uint32_t mtu, uint32_t kind);

// Binds `port_gport` or `lif_gport`, as the kind says. Profile 0 binds it to none.
int dnxsdk_set_tx_fwd_mtu_j2(uint32_t trans, uint32_t npu, uint32_t port_gport, uint32_t reserved, uint32_t lif_gport,
                             uint32_t profile, uint32_t kind);
}
