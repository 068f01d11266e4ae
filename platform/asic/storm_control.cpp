/*
 * Hands out storm-control ids from a pool kept under NPU 0, and takes them back; a failed
 * allocation writes no_stormcontrol_id to the caller's id and returns the pool's error.
 */
#include "sdk/storm_control.h"

#include "asic/call.h"

namespace hw {

inline asic::IdPool stormcontrol_ids{"stormcontrol_ids", 1, max_stormcontrol_bports};

}  // namespace hw

// The ids serve the whole card.
int dnxsdk_stormcontrol_id_alloc(uint32_t owner, uint32_t* id) {
  return SDK_CALL(owner).run([&](const asic::Call&) {
    const int rc = hw::stormcontrol_ids.allocate(/*npu=*/0, *id);
    if (rc != BCM_E_NONE) *id = no_stormcontrol_id;
    return rc;
  });
}

int dnxsdk_stormcontrol_id_free(uint32_t id) {
  return SDK_CALL(id).run([&](const asic::Call&) { return hw::stormcontrol_ids.free(/*npu=*/0, id); });
}
