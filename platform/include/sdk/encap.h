// Egress encapsulations: the MAC rewrite towards one neighbour.
#pragma once

#include "vog/types.h"

extern "C" {

// `encap_id` names the entry, or is 0 to have one allocated. It comes back as the id of the entry's out-LIF.
int dnxsdk_l3_encap_create(uint32_t trans, uint32_t npu, uint32_t rif, const mac_addr_t* mac, bool arp,
                           uint32_t* encap_id, bool replace, bool replay, uint32_t encap_attr_1, uint32_t encap_attr_2);
int dnxsdk_l3_encap_delete(uint32_t trans, uint32_t npu, uint32_t encap_id);

// These rewrite the source address too. An address has its first four bytes in the low half and the last two above.
int dnxsdk_l2_encap_create(uint32_t trans, uint32_t npu, uint64_t source_mac, uint64_t destination_mac, uint8_t option,
                           uint32_t reserved, uint32_t* encap_id);
int dnxsdk_l2_encap_delete(uint32_t trans, uint32_t npu, uint32_t encap_id);
}
