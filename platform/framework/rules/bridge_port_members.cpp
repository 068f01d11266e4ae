// An update of a bridge port tells its identifier phase and its programming which bundle members changed: a word for
// each member slot, not 0 where the member's state, NPU or PP port differs from the stored one.
//
// The bridge's flood-mode event reaches its ports as an update whose old state has the other flood mode.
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

class FloodModeChange : public Rule {
  static constexpr int16_t bridge_table = 137;
  static constexpr uint32_t flood_mode_event = 1;

  tuk_gulvatno before(Phase phase, Write& write) override {
    auto* old = write.old<srv_l2bridgeport_st>();
    if (phase != Phase::update || old == nullptr ||
        !vog_walk_ctx_event_mask_is_in_container(&write.walk(), bridge_table, flood_mode_event)) {
      return result_ok;
    }
    old->flood_mode.set(write.record<srv_l2bridgeport_st>().flood_mode == 1 ? 0 : 1);
    return result_ok;
  }
};

const Applies<ChangedMembers> rule{"l2bridgeport"};
const Applies<FloodModeChange> flood_rule{"l2bridgeport"};

}  // namespace
}  // namespace framework
