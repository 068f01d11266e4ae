#include "asic/mtu.h"

#include "asic/call.h"
#include "sdk/mtu.h"

// An MTU of 0 clears the profile. A profile's last reference clears it, and so does the drop of a reference whose count
// was already 0, which a failed write may leave: a clear of a profile that is not there is no failure.
int dnxsdk_set_tx_fwd_mtu_profile_j2(uint32_t trans, uint32_t npu, uint32_t profile, uint32_t mtu, uint32_t kind) {
  if (mtu == 0) return SDK_CALL(trans, npu, profile, mtu, kind).erase_if_present(hw::mtu_profile, npu, {kind, profile});
  return SDK_CALL(trans, npu, profile, mtu, kind).put(hw::mtu_profile, npu, {kind, profile});
}

int dnxsdk_set_tx_fwd_mtu_j2(uint32_t trans, uint32_t npu, uint32_t port_gport, uint32_t reserved, uint32_t lif_gport,
                             uint32_t profile, uint32_t kind) {
  return SDK_CALL(trans, npu, port_gport, reserved, lif_gport, profile, kind).run([&](const asic::Call&) {
    const uint32_t gport = kind == mtu_kind_port ? port_gport : lif_gport;
    return hw::mtu_binding.write(asic::Mode::put, npu, {kind, gport}, {{"profile", profile}});
  });
}
