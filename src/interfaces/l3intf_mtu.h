// The MTU profile of an L3 interface. A tunnel interface has none, nor has any on the first generation, and for those
// these operations do nothing. Where they answer an SDK failure it is unmapped, and has been traced.
#pragma once

#include "tables/l3intf.h"

inline constexpr uint32_t l3intf_type_tunnel = 3;

// The profile number for the SDK; 0 without a profile.
EXPORTED uint32_t dnx_j2_l3intf_lif_mtu_profile_get(srv_l3intf_t intf);

// Allocates the descriptor of the context's new object, and frees that of its old one.
EXPORTED tuk_gulvatno srv_l3intf_rdesc_create(rdesc_ctx_t* ctx);
EXPORTED tuk_gulvatno srv_l3intf_rdesc_free(rdesc_ctx_t* ctx);

// For a create (`old` is null) and an update: leaves the interface with one reference on each of the card's NPUs in
// its mask. After a change of MTU the old state keeps its references to the old profile until its event.
EXPORTED tuk_gulvatno srv_l3intf_rdesc_create_mtu_util(srv_l3intf_t intf, srv_l3intf_t old);

// These drop the references that the interface holds: on one NPU, on all for a delete, and on all for the old state
// of an update. The walks answer the last NPU's result.
EXPORTED tuk_gulvatno srv_l3intf_rdesc_hw_free_mtu_util(srv_l3intf_t intf, uint32_t npu);
EXPORTED tuk_gulvatno srv_l3intf_delete_rdesc_free_mtu_util(srv_l3intf_t intf);
EXPORTED tuk_gulvatno srv_l3intf_update_rdesc_free_mtu_util(srv_l3intf_t intf);
