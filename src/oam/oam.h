// What the OAM tables share: walks over the NPUs of their masks, and how the CFM engine's answers count.
#pragma once

#include "common/npu.h"
#include "common/result.h"
#include "sdk/error.h"

// The engine answers BCM_E_UNIT for work that it has nothing to do for; the CFM MEP paths take that as success.
inline int unit_as_success(int rc) { return rc == BCM_E_UNIT ? BCM_E_NONE : rc; }

// The SDK's answer as the OAM tables return it: unmapped.
inline tuk_gulvatno unmapped(int rc) { return static_cast<tuk_gulvatno>(rc); }

// Objects name their NPU themselves; only the card's NPUs index their per-NPU state.
inline bool is_card_npu(uint32_t npu) { return card_npus().contains(npu); }

// Runs `program` on each NPU, lowest first, and goes on after a failure, which `program` traces. Answers the first
// failure, so that the object stays, marked failed, for as long as an NPU lacks what it asks for or holds what it made.
template <class Program>
tuk_gulvatno on_each_npu(NpuSet npus, Program program) {
  FirstFailure first;
  for (const uint32_t npu : npus) first.note(program(npu));
  return first;
}

// The NPUs of a per-NPU field whose elements are set.
template <class Elements>
uint64_t npus_holding(const Elements& ids) {
  uint64_t mask = 0;
  for (const uint32_t npu : card_npus()) {
    if (ids.is_set(npu)) mask |= npu_bit(npu);
  }
  return mask;
}
