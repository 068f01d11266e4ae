// Pseudowire ports: the in-LIF that terminates a pseudowire's label, and cross-connects from such ports.
#pragma once

#include <cstdint>

// What a cross-connect joins, and how.
struct l2_xc_desc_t {
  uint32_t port_1;
  uint32_t port_2;
  uint32_t word_a;
  uint32_t word_b;  // an encapsulation id
  uint32_t reserved_1;
  uint32_t xc_type;
  uint16_t vlan_words[4];
  uint32_t kind;  // 1 type 1, 3 a pseudowire segment, 4 a second segment
  uint32_t reserved_2;
  uint8_t flag_a;
  uint8_t flag_b;
  uint8_t reserved_3[2];
};
static_assert(sizeof(l2_xc_desc_t) == 44);

extern "C" {

// `gport` is in and out: a port that names none gets a new LIF. `lif` is the LIF alone.
int dnxsdk_mpls_pwe_port_create(uint32_t trans, uint32_t npu, uint32_t flags, uint32_t port_param, uint32_t in_label,
                                uint32_t param_byte, uint32_t out_label, uint32_t param_3, uint32_t egress_param,
                                uint32_t* gport, uint32_t* lif, bool is_update);
int dnxsdk_mpls_pwe_port_delete(uint32_t trans, uint32_t npu, uint32_t gport, uint32_t in_label, uint32_t flags);

// Keyed by the first port.
int dnxsdk_l2_cross_connect_create(uint32_t trans, uint32_t npu, const l2_xc_desc_t* desc);
int dnxsdk_l2_cross_connect_delete(uint32_t trans, uint32_t npu, const l2_xc_desc_t* desc);
}
