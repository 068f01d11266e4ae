// The card's NPUs, walks over them, and an object's state on each.
#pragma once

#include <bit>
#include <cstdint>

#include "services/config.h"
#include "services/scale.h"
#include "tuk/core.h"
#include "vog/core.h"
#include "vog/field.h"

inline bool is_gen2(uint32_t npu) { return platform_lib_is_asic_family_gen2(npu); }

// Whether the NPU has two cores in the card's slot.
inline bool is_dual_core(uint32_t npu) { return zantrel_config_get_is_slot_dual_core(vog_get_global_ctx()->slot, npu); }

// How many cores the NPU has in the card's slot.
inline uint32_t core_count(uint32_t npu) { return zantrel_config_get_num_cores(vog_get_global_ctx()->slot, npu); }

// The smaller ASICs, which have a single core.
inline bool is_single_core_asic(uint32_t npu) {
  const uint32_t type = platform_lib_get_asic_type_from_npu_id(npu);
  return type == asic_type_qax || type == asic_type_qux;
}

// The NPU as the byte that keys and records hold it in.
constexpr uint8_t npu_byte(uint32_t npu) { return static_cast<uint8_t>(npu); }

// 0 for a number that no mask can hold.
constexpr uint64_t npu_bit(uint32_t npu) { return npu < 64 ? uint64_t{1} << npu : 0; }

// Whether the mask has the NPU's bit; never for a number that no mask can hold.
constexpr bool has_npu(uint64_t mask, uint32_t npu) { return (mask & npu_bit(npu)) != 0; }

// The mask of NPUs 0 to `count` - 1.
constexpr uint64_t npus_below(uint32_t count) { return npu_bit(count) - 1; }

// Some of the card's NPUs. A range-for visits them lowest first.
class NpuSet {
 public:
  class Iterator {
   public:
    explicit Iterator(uint64_t left) : left_(left) {}
    uint32_t operator*() const { return std::countr_zero(left_); }
    void operator++() { left_ &= left_ - 1; }
    bool operator==(const Iterator&) const = default;

   private:
    uint64_t left_;
  };

  explicit NpuSet(uint64_t mask) : mask_(mask & vog_get_global_ctx()->npu_mask) {}

  // Every NPU of the mask, also those that the card does not have.
  static NpuSet whole(uint64_t mask) {
    NpuSet npus(0);
    npus.mask_ = mask;
    return npus;
  }

  Iterator begin() const { return Iterator(mask_); }
  Iterator end() const { return Iterator(0); }
  uint64_t mask() const { return mask_; }
  bool empty() const { return mask_ == 0; }
  bool contains(uint32_t npu) const { return has_npu(mask_, npu); }

 private:
  uint64_t mask_;
};

inline NpuSet npus_of(uint64_t mask) { return NpuSet(mask); }
inline NpuSet card_npus() { return NpuSet(~uint64_t{0}); }

// How many NPUs a card of this kind has; the count is kept in a byte.
inline uint32_t card_npu_count() { return zantrel_helper_get_max_num_npus() & 0xFF; }

// The NPU of a call on an object: the one in the object's NPU field where the call says so, else the framework's.
template <class Object>
uint32_t call_npu_of(const Object& object) {
  return (object.obj_flags & vog_flag_own_npu) != 0 ? object.npu_id.get() : tuk_core_get_npu_id(&object);
}

// Those of the mask that are active.
inline NpuSet active_npus_of(uint64_t mask) { return NpuSet(mask & vog_get_global_ctx()->active_npu_mask); }

// Those of the mask that the calling thread serves: one on an NPU's worker, and all on any other thread.
inline NpuSet thread_npus_of(uint64_t mask) {
  const uint32_t own = tuk_core_get_thread_npu_id();
  return NpuSet(own == tuk_all_npus ? mask : mask & npu_bit(own));
}

// What a change of an object's NPU mask means for each NPU.
struct NpuChange {
  NpuChange(uint64_t old_mask, uint64_t new_mask)
      : joined(new_mask & ~old_mask), left(old_mask & ~new_mask), staying(old_mask & new_mask) {}

  NpuSet joined;
  NpuSet left;
  NpuSet staying;
};

// Whether an update calls on an NPU that has just left the object's mask. No delete reaches that NPU again, so the
// update must leave nothing of the object there.
inline bool leaves_mask(const vog_table_base_st_& old, const vog_table_base_st_& object) {
  return NpuChange(old.obj_npu_mask, object.obj_npu_mask).left.contains(object.call_npu);
}

// Whether an update calls on an NPU that has just joined the object's mask. No create has reached that NPU, so the
// update is the object's create there: the create's identifier and descriptor work for that NPU in the update's
// phases, where an id that the object holds for the whole card is taken with that id, and then the create's
// programming, answering what the create answers.
inline bool joins_mask(const vog_table_base_st_& old, const vog_table_base_st_& object) {
  return NpuChange(old.obj_npu_mask, object.obj_npu_mask).joined.contains(object.call_npu);
}

// Whether the call is on the lowest NPU of the object's mask, which does once a write the steps that are the card's:
// NPU 0 while the object is there, and the next one when NPU 0 leaves or was never in the mask.
inline bool is_first_npu(const vog_table_base_st_& object, uint32_t npu) {
  const NpuSet npus = npus_of(object.obj_npu_mask);
  return !npus.empty() && *npus.begin() == npu;
}

// Keeps a joining NPU that could not take the ids that the object holds for the card out of the object's mask, so that
// no later call there names what the NPU does not hold; the writer has the NPU's failure and can widen the mask again.
// For a table whose mask is not a field of its own.
inline void stay_out(vog_table_base_st_& object, uint32_t npu) { object.obj_npu_mask &= ~npu_bit(npu); }

// Keeps an NPU that leaves the object's mask in it while the object's state there could not be deleted, so that a
// repeated update or the delete reaches it again. For a table whose mask is not a field of its own.
inline void stay_in(vog_table_base_st_& object, uint32_t npu) { object.obj_npu_mask |= npu_bit(npu); }

// Answers the delete that an NPU leaving the object's mask ran there. Where it failed, the NPU stays in the mask with
// what it holds there, so that the next update or the object's delete tries again. For a table whose mask is not a
// field of its own.
inline tuk_gulvatno left_unless_failed(vog_table_base_st_& object, uint32_t npu, tuk_gulvatno code) {
  if (code != result_ok) stay_in(object, npu);
  return code;
}

// For the tables that keep their configuration state in the object.
inline bool is_programmed(const vog::Elements<uint8_t>& npu_cfg_state, uint32_t npu) {
  return npu_cfg_state.is_set(npu) && (npu_cfg_state[npu] & npu_cfg_programmed) != 0;
}

// Records a call's result on an NPU in such an object. `previous_state` is what a failed call leaves.
template <class Object>
void record_npu_state(Object& object, uint32_t npu, int sdk_result, bool is_delete = false,
                      uint8_t previous_state = 0) {
  object.npu_cfg_state.set(npu, bcmtuk_obj_npu_cfg_state_set(sdk_result, /*reserved=*/0, is_delete, previous_state));
}
