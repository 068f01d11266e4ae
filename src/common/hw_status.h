// The hardware-status descriptor, in which a table records an object's result on each NPU.
#pragma once

#include "rdesc/hw_prog_status_rdesc.h"
#include "tuk/core.h"

// Gives the object a descriptor. Without one it still works, but its results go unrecorded.
template <class Object>
tuk_gulvatno take_hw_status(Object& object) {
  uint32_t id = 0;
  const tuk_gulvatno rc = rdesc_hw_prog_status_rdesc_alloc(&id, object.trans_id);
  if (rc == result_ok) object.hw_prog_status_rdesc_id.set(id);
  return rc;
}

// False when the object had none.
template <class Object>
bool free_hw_status(Object& object) {
  const bool had_one = object.hw_prog_status_rdesc_id.is_set();
  if (had_one) rdesc_hw_prog_status_rdesc_free(object.hw_prog_status_rdesc_id, object.trans_id);
  object.hw_prog_status_rdesc_id.clear();
  return had_one;
}

// An object's status on one NPU.
class HwStatus {
 public:
  template <class Object>
  HwStatus(const Object& object, uint32_t npu)
      : descriptor_(object.hw_prog_status_rdesc_id.value_or(0)), trans_(object.trans_id), npu_(npu) {}

  bool is_recorded() const { return descriptor_ != 0; }
  uint8_t state() const { return is_recorded() ? rdesc_hw_prog_status_rdesc_get_npu_cfg_state(descriptor_, npu_) : 0; }

  // An object without a descriptor is taken to be in the hardware.
  bool may_be_programmed() const { return may_be_programmed(state()); }
  // The same, for a state already read.
  bool may_be_programmed(uint8_t known_state) const {
    return !is_recorded() || (known_state & npu_cfg_programmed) != 0;
  }

  void record_write(int sdk_result, uint8_t previous_state = 0) const {
    record(sdk_result, previous_state, /*is_delete=*/false);
  }
  void record_delete(int sdk_result, uint8_t previous_state = 0) const {
    record(sdk_result, previous_state, /*is_delete=*/true);
  }

 private:
  void record(int sdk_result, uint8_t previous_state, bool is_delete) const {
    bcmtuk_obj_hw_cfg_state_update(descriptor_, sdk_result, npu_, previous_state, /*reserved=*/0, trans_, is_delete);
  }

  uint32_t descriptor_;
  uint32_t trans_;
  uint32_t npu_;
};
