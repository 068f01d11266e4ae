// L3 egress encapsulations: the MAC rewrite towards one neighbour.
#pragma once

#include "vog/types.h"

extern "C" {

// `encap_id` names the entry, or is 0 to have one allocated. It comes back as the id of the entry's out-LIF.
int dnxsdk_l3_encap_create(uint32_t trans, uint32_t npu, uint32_t rif, const mac_addr_t* mac, bool arp,
                           uint32_t* encap_id, bool replace, bool replay, uint32_t encap_attr_1, uint32_t encap_attr_2);
int dnxsdk_l3_encap_delete(uint32_t trans, uint32_t npu, uint32_t encap_id);
}
