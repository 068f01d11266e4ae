// What the L2 sub-interface table offers to others.
#pragma once

#include "tables/l2intf.h"

struct l2intf_dot1x_data_t {
  uint32_t trans;
  uint32_t intf;
  uint32_t l2_port_id;
  uint32_t gport_id_lif;
  uint16_t vlan_domain;
  match_encap_list_t match_encap_list;
};

EXPORTED tuk_gulvatno srv_l2intf_fetch_full_npu_mask(uint64_t* mask);

// The main LIF's gport, or 0 when there is no such sub-interface.
EXPORTED uint32_t srv_l2intf_get_sub_vlan_gport(uint32_t ifh);

// Answers the VLAN domain.
EXPORTED uint16_t srv_l2intf_dot1x_populate_data(srv_l2intf_t l2intf, l2intf_dot1x_data_t* data, uint32_t npu);

// Makes `gport` the default LIF of the bundle's members on the NPU, or without `set` the reserved LIF.
EXPORTED int dnxsdk_set_dflt_lif_np_bdl_members(uint32_t trans, uint32_t bundle, uint32_t npu, uint32_t gport,
                                                uint32_t set);
