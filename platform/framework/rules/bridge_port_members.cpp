// An update of a bridge port tells its identifier phase and its programming which bundle members changed: a word for
// each member slot, not 0 where the member's state, NPU or PP port differs from the stored one.
#include "framework/rule.h"
#include "framework/write.h"
#include "tables/l2bridgeport.h"

namespace framework {
namespace {

class ChangedMembers : public Rule {
  tuk_gulvatno before(Phase phase, Write& write) override {
    const auto* old = write.old<srv_l2bridgeport_st>();
    if (phase != Phase::update_reserve_id || old == nullptr) return result_ok;
    const auto& port = write.record<srv_l2bridgeport_st>();
    write.changed_slots.assign(port.bm_state.capacity(), 0);
    for (size_t slot = 0; slot < write.changed_slots.size(); ++slot) {
      write.changed_slots[slot] = differs(port.bm_state, old->bm_state, slot) ||
                                  differs(port.npu_id_array, old->npu_id_array, slot) ||
                                  differs(port.pp_port_array, old->pp_port_array, slot);
    }
    return result_ok;
  }

  static bool differs(const vog::Elements<uint32_t>& now, const vog::Elements<uint32_t>& before, size_t slot) {
    return now.is_set(slot) != before.is_set(slot) || now[slot] != before[slot];
  }
};

const Applies<ChangedMembers> rule{"l2bridgeport"};

}  // namespace
}  // namespace framework
