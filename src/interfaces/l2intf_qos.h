// How an L2 sub-interface comes by its parent's QoS. The ext-LIF programmer calls most of these.
#pragma once

#include "sdk/extlif.h"
#include "tables/l2intf.h"

// 1 for a sub-interface that has a parent.
EXPORTED uint32_t srv_extlif_l2intf_check_sub(uint32_t ifh);

// Gives the sub-interface its parent's QoS id and policer, its parent's egress QoS id, or both.
EXPORTED tuk_gulvatno srv_extlif_l2intf_inherit_sub(uint32_t ifh, uint32_t npu, uint32_t ingress, uint32_t egress);
EXPORTED void srv_l2intf_sub_extlif_info_program(srv_l2intf_t l2intf, uint32_t npu, uint32_t ingress, uint32_t egress);

// Callbacks of walks over the table, with an `extlif_sub_intf_ctx_t` and an `extlif_egr_qmap_ctx_t`.
EXPORTED tuk_gulvatno srv_extlif_l2intf_sub_intf_update(vog_base_t entry, void* context);
EXPORTED tuk_gulvatno srv_extlif_l2intf_egress_sub_intf_update(vog_base_t entry, void* context);

// Updates the sub-interface with the policer cascade or QoS profile of its ext-LIF, as `update_op` says.
EXPORTED tuk_gulvatno srv_l2intf_extlif_qos_map_info_update(uint32_t npu, uint32_t ifh, uint32_t update_op,
                                                            uint32_t cascade_entry, qosprofile_refkey_t refkey);

// Attaches the egress L2 map to the main LIF and the multicast TX LIFs, or with `use_gport` to that gport alone.
EXPORTED void srv_l2intf_inherit_egr_qmap(srv_l2intf_t l2intf, uint32_t npu, uint32_t use_gport, uint32_t gport);

// Attaches a map to the two unicast LIFs.
EXPORTED void srv_l2intf_inherit_bvi_intf(srv_l2intf_t l2intf, uint32_t npu, uint32_t map_id, uint32_t map_type,
                                          uint32_t trans);

// For a LIF that was just made: its own QoS ids, or else its parent's.
void program_sub_interface_qos(srv_l2intf_t l2intf, uint32_t npu);

// The same for the unicast LIFs, which take the parent's egress L2 map.
void inherit_unicast_maps(srv_l2intf_t l2intf, uint32_t npu);
