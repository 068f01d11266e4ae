// The egress LIFs of IP multicast on L2 interfaces. A removal of a LIF or an extension that the NPU does not hold is
// refused.
#pragma once

#include <cstdint>

extern "C" {

// Makes the LIF that `gport` names. Its encapsulation id is the same on every NPU.
int dnxsdk_l2_vlan_port_create(uint32_t trans, uint32_t npu, uint32_t port, bool egress_only, uint32_t vsi,
                               uint32_t* gport, uint32_t* encap_id, uint32_t port_attr_1, uint32_t port_attr_2,
                               uint32_t port_attr_3, uint32_t port_attr_4, uint32_t port_attr_5);
int dnx_ipmc_encap_delete(uint32_t npu, uint32_t trans, uint32_t gport);

// On the second generation a replication names a RIF and an encapsulation by one index.
int dnx_multicast_encap_extension_add(uint32_t trans, uint32_t npu, uint32_t rif, uint32_t encap_id, uint32_t flags,
                                      uint32_t* index);
int bcm_multicast_encap_extension_destroy(uint32_t npu, uint32_t flags, uint32_t index);

// The egress in-LIF of an interface in ETM mode; 0 when it has none.
uint32_t dnxsdk_get_egress_local_inlif(uint32_t npu, uint32_t intf);
int dnxsdk_update_intftxmc_egress_inlif_for_etm(uint32_t trans, uint32_t npu, uint32_t intf, uint32_t gport,
                                                uint32_t inlif);
}
