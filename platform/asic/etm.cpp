#include "asic/etm.h"

#include "asic/call.h"
#include "sdk/etm.h"

// The destination map's create and its delete both pass `add` with one record, so an add finds the entry that the
// create made. A removal of an entry that is not there succeeds, as two normal sequences need: a bundle's update runs
// once for each NPU, and each run removes a leaving member's entries on that member's NPU, so every run after the
// first finds them gone; and an L2 port's delete removes its entries on the second generation even when its create
// failed before it wrote them.
int dnxsdk_recycle_etm_flp_entry_add_del(uint32_t trans, uint32_t npu, uint32_t core, const etm_flp_entry_t* entry,
                                         bool add) {
  return SDK_CALL(trans, npu, core, entry->pp_port, entry->ifhandle, entry->parent_ifhandle, entry->voq, entry->lif,
                  entry->is_plain_port, entry->entry_attr, add)
      .run([&](const asic::Call& call) -> int {
        asic::Table& table = entry->is_plain_port != 0 ? hw::etm_port_entry : hw::etm_member_entry;
        if (add) return call.store(asic::Mode::put, table, npu, {entry->pp_port, entry->ifhandle, entry->lif});
        const int rc = table.erase(npu, {entry->pp_port, entry->ifhandle, entry->lif});
        return rc == BCM_E_NOT_FOUND ? BCM_E_NONE : rc;
      });
}

int dnxsdk_rx_recycle_force_forward(uint32_t npu, uint32_t pp_port, uint32_t gport, bool enable) {
  return SDK_CALL(npu, pp_port, gport, enable).put(hw::force_forward, npu, {pp_port});
}
