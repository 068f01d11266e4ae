// The attributes of an interface's LIF: how they are programmed, and how other tables bind their LIFs to them.
#pragma once

#include "sdk/extlif.h"
#include "tables/extlif.h"

struct srv_l2intf_st;

inline constexpr uint32_t extlif_type_bvi = 3;  // a value of `intf_type`

// Bits of `l2_intf_update_op` that an ext-LIF passes on to its L2 sub-interface instead of programming anything.
inline constexpr uint32_t extlif_op_policer_cascade = 0x10;
inline constexpr uint32_t extlif_ops_qos_map_info = 0x38;

// The `extlif_qos_egress_update_op` with which a parent's walk notes its map in a child: nothing is to be programmed.
inline constexpr uint32_t extlif_egress_op_inherited = 3;

// Values of `map_type`.
inline constexpr uint32_t egress_map_l2 = 3;
inline constexpr uint32_t egress_map_l3 = 4;
inline constexpr uint32_t egress_map_l2_and_l3 = 5;
constexpr bool has_l2_map(uint32_t map_type) { return map_type == egress_map_l2 || map_type == egress_map_l2_and_l3; }
constexpr bool has_l3_map(uint32_t map_type) { return map_type == egress_map_l3 || map_type == egress_map_l2_and_l3; }

// Programs the attributes that are set, and hands QoS on to sub-interfaces and next hops. An SDK result is not mapped.
EXPORTED tuk_gulvatno dnxsdk_prog_extlif(srv_extlif_t extlif);

// The binding operations write through the framework, and answer its result. `old_lif` may be null.
EXPORTED tuk_gulvatno tuk_srv_extlif_lif_add(uint32_t ifhandle, uint32_t npu, uint32_t lif, int32_t is_l2);
EXPORTED tuk_gulvatno tuk_srv_extlif_lif_del(uint32_t ifhandle, uint32_t npu, uint32_t* old_lif);
EXPORTED tuk_gulvatno tuk_srv_extlif_l2intf_proto_update(uint32_t ifhandle, uint32_t npu, uint32_t proto, int32_t set);
EXPORTED tuk_gulvatno dnxsdk_create_def_extlif_entry(int32_t trans, uint32_t ifhandle, int32_t npu, uint32_t lif,
                                                     uint32_t is_l2);
EXPORTED tuk_gulvatno dnxsdk_delete_extlif_entry(int32_t trans, uint32_t ifhandle, uint32_t npu, uint32_t* old_lif);

// On a single-core slot, gives the sub-interface the policer base and the egress map of its ext-LIF's policies.
EXPORTED tuk_gulvatno tuk_srv_get_qos_map_info_from_extlif(uint32_t ifhandle, uint32_t npu, srv_l2intf_st* l2intf);

// A BVI's ACL ids and QoS go to the members of its bridge, or in BVI mode 2 to its own recycle LIF.
EXPORTED tuk_gulvatno tuk_prog_bvi_extlif(srv_extlif_t bvi);
EXPORTED tuk_gulvatno tuk_bvi_member_cb(srv_extlif_t bvi, uint32_t member_ifh);
EXPORTED tuk_gulvatno tuk_bvi_bport_npu_walk(uint64_t npu_mask, uint32_t member_ifh, uint32_t bvi_ifh, int32_t remove);
