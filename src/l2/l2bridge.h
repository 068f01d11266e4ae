// What the bridge table offers to the tables of its ports: the BVI's MAC entry, flooding, and the flush database.
#pragma once

#include "vog/result.h"
#include "vog/types.h"

struct srv_l2bridge_st;

// The bridges whose BVI MAC entries must be written again after a MAC flush. A full ring overwrites its oldest.
struct flush_db_rec_t {
  uint32_t valid;
  uint32_t bridge_id;
};
inline constexpr size_t flush_db_slots = 16;

EXPORTED flush_db_rec_t db_data[flush_db_slots];
EXPORTED uint32_t flush_db_set;  // a record was written since the last replay

// Has every recorded bridge write its BVI MAC entry again, unless the card does not learn now.
EXPORTED void srv_l2bridge_program_bvi_mac_from_flush_db();

// Records the bridge when `flag` is 0.
EXPORTED void srv_l2bridge_flush_db_update(srv_l2bridge_st* bridge, uint32_t flag);

EXPORTED tuk_gulvatno srv_l2bridge_update_flood_disable(srv_l2bridge_st* bridge, uint32_t npu, uint8_t disable);

// Writes or removes the BVI's MAC as a static entry towards the BVI's recycle port.
EXPORTED tuk_gulvatno srv_l2bridge_bvi_mac_update(srv_l2bridge_st* bridge, uint32_t npu, bool add);

// The platform's hooks on a BVI: nothing to do for its members, and its MTU is only traced.
EXPORTED tuk_gulvatno vog_srv_bridge_bvi_member_walk();
EXPORTED tuk_gulvatno vog_srv_bridge_bvi_mtu_update(uint32_t bvi, uint32_t mtu_attr, int32_t mtu);
