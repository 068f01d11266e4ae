// The catch-all label's lookup entry is that of the label table; its in-LIFs stay with the bud nodes.

#include "sdk/mdt.h"

#include "asic/call.h"
#include "asic/mpls_route.h"

namespace {

// A terminated label expects the bottom of the stack.
constexpr int64_t expects_bottom_of_stack = 1;

}  // namespace

int dnxsdk_j2_mpls_p2mp_tunnel_term_dbal_add(uint32_t trans, uint32_t npu, uint32_t label, uint32_t lif,
                                             uint32_t reserved) {
  return SDK_CALL(trans, npu, label, lif, reserved).run([&](const asic::Call& call) {
    return call.store(asic::Mode::put, hw::mpls_label, npu, {label, 0, expects_bottom_of_stack});
  });
}

int dnxsdk_j2_mpls_p2mp_tunnel_term_dbal_del(uint32_t trans, uint32_t npu, uint32_t label) {
  return SDK_CALL(trans, npu, label).run([&](const asic::Call&) {
    if (!asic::is_npu(npu)) return BCM_E_UNIT;
    hw::mpls_label.erase_where(npu, {{"label", label}});
    return BCM_E_NONE;
  });
}
