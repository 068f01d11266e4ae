// A cache of bundle members that other libraries fill and read. It has no lock: they must not change a bundle's
// members while another thread reads them.
#pragma once

#include "vog/types.h"

inline constexpr uint32_t num_cached_bundles = 8096;
inline constexpr int num_cached_members = 256;
inline constexpr uint8_t no_cached_place = 255;  // for an NPU or a core

// Other libraries read this layout directly.
struct CachedMembers {
  uint16_t pp_port[num_cached_members];
  uint8_t npu[num_cached_members];
  uint8_t core[num_cached_members];
  uint32_t mifh[num_cached_members];  // 0: the slot is unused
  uint16_t sysport[num_cached_members];
  uint8_t is_local[num_cached_members];
};
static_assert(sizeof(CachedMembers) == 2816);

// Null until a member of the bundle is stored.
EXPORTED CachedMembers* srv_bundle_mem_local_cache[num_cached_bundles];

// These answer plain error numbers.
EXPORTED int srv_aggport_store_local_cache(uint32_t bundle, int index, uint16_t pp_port, uint8_t npu, uint8_t core,
                                           uint32_t mifh, uint16_t sysport, uint8_t is_local);
EXPORTED int srv_aggport_clear_local_cache(uint32_t bundle);

// These answer 0 for a slot that does not exist.
EXPORTED uint32_t srv_aggport_get_mifh_from_cache(uint32_t bundle, int index);
EXPORTED uint16_t srv_aggport_get_pp_port_from_cache(uint32_t bundle, int index);
EXPORTED uint16_t srv_aggport_get_pp_port_id(uint32_t bundle, int index);
EXPORTED uint8_t srv_aggport_get_npu_from_cache(uint32_t bundle, int index);
EXPORTED uint8_t srv_aggport_get_core_from_cache(uint32_t bundle, int index);
EXPORTED uint16_t srv_aggport_get_sysport_from_cache(uint32_t bundle, int index);
EXPORTED uint8_t srv_aggport_get_is_local_from_cache(uint32_t bundle, int index);

// These answer `no_cached_place` instead.
EXPORTED uint8_t srv_aggport_get_npu(uint32_t bundle, int index);
EXPORTED uint8_t srv_aggport_get_core(uint32_t bundle, int index);

// This one answers false, and leaves the outputs alone.
EXPORTED bool srv_aggport_get_mbr_data_from_cache(uint32_t bundle, int index, uint16_t* pp_port, uint8_t* npu,
                                                  uint8_t* core);
EXPORTED int srv_aggport_get_mbr_data();

// Lists a bundle's local members on an NPU. `count` is the room in both outputs, and then the number listed.
EXPORTED int srv_aggport_get_np_port_mbrs(uint32_t trans, uint32_t bundle, uint32_t npu, uint32_t* pp_out,
                                          uint32_t* mifh_out, uint32_t* count);

EXPORTED int srv_aggport_l2_member_eth_policer_reset(uint32_t trans, uint32_t npu, uint32_t pp_port);
