// What the entries of punt policies and punt storm control share: the trap that takes the packets to the CPU, the
// counter of the policy and the meter of its policer.
#pragma once

#include "classification/filter_entry.h"
#include "common/gport.h"
#include "common/npu.h"
#include "sdk/policer.h"
#include "sdk/trap.h"

// The gport that punt entries trap to; FECs and ports name a trap by `trap_gport`.
inline constexpr uint32_t strong_trap_gport_kind = 0x16006000;
constexpr uint32_t strong_trap_gport(uint32_t trap_id) { return strong_trap_gport_kind | (trap_id & trap_id_mask); }

// A trap gport has the bits 25 to 31 of 0x16000000; anything else in its place is a punt code.
constexpr bool is_trap_gport(uint32_t destination) { return destination >> 25 == 0x16000000U >> 25; }

// A punt code becomes the gport of its trap.
inline uint32_t punt_trap_gport(uint32_t npu, uint32_t destination) {
  if (is_trap_gport(destination)) return destination;
  return strong_trap_gport(tuk_punt_code_to_trap_id(npu, destination));
}

// The meter of a policer in the trap range: its offset on the first generation, its low 11 bits on the second.
inline uint32_t punt_meter_of(uint32_t npu, uint32_t policer_id) {
  return is_gen2(npu) ? policer_id & 0x7FF : policer_id - dnxsdk_get_trap_policer_start();
}

inline void program_punt_trap(FilterEntry& entry, uint32_t trap_gport, uint32_t strength) {
  entry.program(dnx_filter_program_trap_action, trap_gport, strength);
}

// An entry that cannot count fails like any other step, so that a policy is never taken for counted when it is not.
inline void program_punt_counter(FilterEntry& entry, uint32_t npu, uint32_t counter) {
  if (counter != 0) entry.program(dnx_filter_program_stats, is_gen2(npu) ? 9U : 0U, counter);
}

inline void program_punt_meter(FilterEntry& entry, uint32_t kind, uint32_t meter) {
  entry.program(dnx_filter_program_meter_action, kind, meter);
}
