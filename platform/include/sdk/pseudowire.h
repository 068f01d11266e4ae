// Pseudowire (PWE) ports of L2 services: their LIFs and label lookups, the encapsulations that flood and replicate
// into them, their default native ACs and their membership of a VSI's flood group.
#pragma once

#include <array>
#include <cstdint>

#include "sdk/pwe_port.h"

// The labels of a multicast replication, which only the SDK reads.
struct p2mp_label_data_t {
  std::array<uint64_t, 10> words;
};

extern "C" {

// Like the first generation's port of sdk/pwe_port.h, whose delete also removes what the first generation's LIF and
// replication creates make.
int dnxsdk_mpls_pwe_port_create_j2(uint32_t trans, uint32_t npu, uint32_t flags, uint32_t port_param, uint32_t in_label,
                                   uint32_t out_label, int32_t egress_param, uint32_t* gport, int32_t* lif,
                                   bool is_update, uint32_t vsi, uint8_t mc_replication, uint8_t p2p_param_a,
                                   uint8_t p2p_param_b);
int dnxsdk_mpls_pwe_lif_create_p2mp(uint32_t trans, uint8_t npu, uint32_t in_label, uint32_t out_label, uint32_t param3,
                                    uint8_t param_byte, int32_t egress_param, int32_t* lif, uint32_t* gport,
                                    uint32_t flags, uint32_t vsi, uint8_t is_update, uint8_t mc_replication);
int dnxsdk_mpls_pwe_encap_create_for_mc_replication_p2mp(uint32_t trans, uint8_t npu, uint32_t out_label,
                                                         uint32_t label_attr, uint32_t encap_label, uint32_t num_labels,
                                                         uint32_t* reserved_id, uint32_t encap_id, uint32_t* mc_gport,
                                                         uint32_t flags, uint32_t reserved,
                                                         p2mp_label_data_t label_data, uint8_t is_update,
                                                         uint8_t mc_replication);
int dnxsdk_mpls_pwe_port_delete_j2(uint32_t trans, uint32_t npu, uint32_t gport, uint32_t in_label, uint32_t flags,
                                   uint32_t port_param);

// The second generation's flood encapsulation; with `*encap_id` 0 the create chooses one.
int dnxsdk_l2_p2mp_flood_encap_create_j2(uint32_t trans, uint8_t npu, uint32_t out_label, uint32_t encap_label,
                                         uint32_t reserved_id, uint32_t* encap_id, uint32_t flags, uint8_t is_update,
                                         uint8_t mc_replication);
int dnxsdk_l2_p2mp_flood_encap_delete_j2(uint32_t trans, uint32_t npu, uint32_t encap_id);

// The default native AC of a LIF, which may be added again.
int dnxsdk_pwe_dflt_native_ac_add_del_j2(uint32_t npu, uint32_t trans, uint32_t lif, uint8_t mc_replication,
                                         uint32_t add, bool is_update);

// A port's membership of a flood group. The member is its encapsulation, or its port where that is 0, masked with
// 0x0FFFFFFF; the join answers it in `mc_cud`.
int dnxsdk_l2_bport_add_to_mcg(uint32_t trans, uint32_t npu, uint32_t port, uint32_t member_port, uint32_t group,
                               uint8_t replication, uint32_t member_encap, uint32_t reserved, uint32_t* mc_cud);
int dnxsdk_l2_bport_delete_from_mcg(uint32_t trans, uint32_t npu, uint32_t port, uint32_t member_port, uint32_t group,
                                    uint8_t replication, uint32_t member_encap);
}
