// The catch-all label's termination is its bottom-of-stack entry in the label table: a shared bud node's create writes
// it through the label call and takes it away again, and its delete writes it back for the label delete to take with
// the in-LIF. Its in-LIFs stay with the bud nodes.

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
    return call.store(asic::Mode::insert, hw::mpls_label, npu, {label, 0, expects_bottom_of_stack});
  });
}

int dnxsdk_j2_mpls_p2mp_tunnel_term_dbal_del(uint32_t trans, uint32_t npu, uint32_t label) {
  return SDK_CALL(trans, npu, label).erase(hw::mpls_label, npu, {label, 0, expects_bottom_of_stack});
}
