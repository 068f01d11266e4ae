// What the bundle table's files share: the change flags, and the bundle's MTU profile on the second generation.
#pragma once

#include "common/npu.h"
#include "tables/lagport.h"

// Bits of `flags`.
enum class BundleFlag : uint16_t {
  mtu_changed = 0x0002,
  npus_unchanged = 0x0004,
  derive_mtu = 0x0008,               // from the local members
  derive_mtu_with_members = 0x0010,  // the same, and an update that changes the MTU still programs the members
  program_mtu = 0x0200,
  npus_changed = 0x0400,
};

inline bool has_flag(const srv_lagport_st& bundle, BundleFlag flag) {
  return (bundle.flags & static_cast<uint16_t>(flag)) != 0;
}

inline bool srv_lagport_is_asic_j2(uint32_t npu) { return is_gen2(npu); }

inline bool is_member_present_in_npu(uint32_t npu, uint64_t mask) { return (mask >> npu % 64 & 1) != 0; }

// These take and drop the bundle's reference on the NPU of the call. Neither does so twice. They answer the SDK's
// result.
int srv_lagport_rdesc_create_mtu_util(srv_lagport_t bundle);
int srv_lagport_rdesc_free_mtu_util(srv_lagport_t bundle);

// Moves the NPU of the call to the profile of the new state.
int srv_lagport_rdesc_update_mtu_util(vog_srv_update_context_t* ctx);

// Takes a reference on an NPU that the bundle has joined, and drops it on one that it has left. Only traces failures.
void follow_npu_change(vog_srv_update_context_t* ctx);
