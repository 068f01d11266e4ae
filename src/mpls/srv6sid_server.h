// The in-LIFs of local SRv6 SIDs, and on the second generation the locators that SIDs share.
#pragma once

#include <cstdint>

#include "tables/srv6sid.h"

// A locator that SIDs share: the first 6 or 8 bytes of their SIDs, with the in-LIF that terminates it.
struct srv6_locator_t {
  ipv6_bytes_t key;
  int32_t ref_count;  // in use while above 0
  uint32_t inlif;
};

inline constexpr uint32_t max_srv6_locators = 16;

// What the locator functions answer besides 0.
inline constexpr int locator_table_full = 12;
inline constexpr int locator_not_found = 2;

// One bit an SRv6 in-LIF, from the in-LIF pool bank's first on. Null until the platform starts the library.
EXPORTED uint32_t* G_srv6sid_inlif;
EXPORTED srv6_locator_t tuk_locator_created_list[max_srv6_locators];

EXPORTED void dnx_j2_srv6sid_inlif_bitmask_init();

// A uA SID with a 6-byte locator and nothing behind it in the mask is only local: it needs no locator. `mask_word` is
// the mask's first 8 bytes, as they lie in memory.
EXPORTED bool is_ua_local_only(uint32_t action, uint64_t mask_word, uint32_t reserved, uint32_t sid_format);

EXPORTED tuk_gulvatno srv_srv6sid_inlif_alloc(uint32_t trans, uint32_t* inlif, uint32_t npu);

// `len` bytes of the key tell locators apart. A new one gets the key's in-LIF.
EXPORTED int srv_srv6sid_locator_ref(srv6_locator_t* key, uint32_t len);
EXPORTED void srv_srv6sid_locator_release(srv_srv6sid_t sid);
EXPORTED int srv_srv6sid_get_locator(srv6_locator_t* key, uint32_t len);

// Writes the unknown-unicast block of the SID's bridge port, its in-LIF. A failure is only traced.
EXPORTED void srv_srv6sid_update_uuc_block(const srv_srv6sid_st* sid, uint32_t npu, uint8_t block);
