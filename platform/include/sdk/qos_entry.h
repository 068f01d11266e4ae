// QoS classification entries: one TCAM entry of a QoS field group, described qualifier by qualifier.
//
// A descriptor is zeroed, then given its head and the qualifiers that the entry matches on; a qualifier counts only
// where its valid word is not 0. The qualifiers mean what the SDK makes of them.
#pragma once

#include <cstdint>

#include "records/qos_entry_block_t.h"

inline constexpr uint32_t qos_descriptor_format = 1;

struct qos_entry_head_t {
  uint32_t field_group = 0;
  uint32_t trans = 0;
  uint32_t npu = 0;
  uint32_t qos_id = 0;
  uint32_t qos_word = 0;
  uint32_t entry_id = 0;  // of a delete
  uint32_t format = 0;
};

// The range checkers of the L4 ports that an IP entry matches.
struct qos_port_ranges_t {
  uint32_t src_range_id = 0;
  uint32_t dst_range_id = 0;
  uint32_t src_range_valid = 0;
  uint32_t dst_range_valid = 0;
};

// Qualifier n is `qualn`, with its valid word at `valid[n - 1]`.
struct ipv4_qos_entry_desc_t : qos_entry_head_t {
  uint8_t qual1 = 0;
  uint8_t qual2 = 0;
  uint8_t qual3[2] = {};
  uint32_t qual4[2] = {};
  uint32_t qual5[2] = {};
  uint8_t qual6[2] = {};
  uint32_t qual7 = 0;
  uint8_t qual8[2] = {};
  uint16_t qual9[2] = {};
  uint16_t qual10[2] = {};
  uint16_t qual11[2] = {};
  uint16_t qual12 = 0;
  uint8_t qual13 = 0;
  qos_port_ranges_t ranges;
  uint32_t valid[13] = {};  // of qualifier n + 1
};

struct ipv6_qos_entry_desc_t : qos_entry_head_t {
  uint8_t qual1 = 0;
  uint8_t qual2 = 0;
  uint8_t qual3[2] = {};
  uint8_t qual4[32] = {};
  uint8_t qual5[32] = {};
  uint8_t qual6[2] = {};
  uint32_t qual7 = 0;
  uint8_t qual8[2] = {};
  uint8_t qual9[2] = {};
  uint16_t qual10[2] = {};
  uint16_t qual11[2] = {};
  uint16_t qual12[2] = {};
  uint8_t qual13 = 0;
  uint8_t qual14 = 0;
  qos_port_ranges_t ranges;
  uint32_t valid[14] = {};
};

struct mpls_qos_entry_desc_t : qos_entry_head_t {
  uint8_t qual1 = 0;
  uint8_t qual2 = 0;
  uint8_t qual3[2] = {};
  uint8_t qual4[2] = {};
  uint32_t qual5[2] = {};
  uint8_t qual6[2] = {};
  uint8_t qual7 = 0;
  uint32_t valid[7] = {};
};

// The L2 entries and the peering entries share one descriptor. Where a qualifier has a second byte beside its valid
// flag, it goes to the word after the valid word.
struct l2_qos_entry_desc_t : qos_entry_head_t {
  uint8_t pairs[7][2] = {};  // qualifiers 1 to 7 of an L2 entry
  uint32_t qual8[2] = {};
  uint8_t qual9[32] = {};
  uint8_t qual10 = 0;
  uint16_t port_pair[2] = {};  // of peering entries, 9 bits each
  uint8_t qual12 = 0;
  uint32_t qual11 = 0;
  uint32_t pairs_valid[7] = {};
  uint32_t qual8_valid = 0;
  uint32_t qual8_extra = 0;
  uint32_t qual9_valid = 0;
  uint32_t qual9_extra = 0;
  uint32_t qual10_valid = 0;
  uint32_t port_pair_valid = 0;
  uint32_t qual12_valid = 0;
  uint32_t qual11_valid = 0;
};

extern "C" {

// Each add answers the entry's id and a second word of the SDK's.
int dnxsdk_ipv4_qos_field_group_entry_add(uint32_t npu, ipv4_qos_entry_desc_t* desc, uint32_t* entry_id,
                                          uint32_t* entry_aux, qos_entry_block_t* block, uint32_t entry_group);
int dnxsdk_ipv6_qos_field_group_entry_add(uint32_t npu, ipv6_qos_entry_desc_t* desc, uint32_t* entry_id,
                                          uint32_t* entry_aux, qos_entry_block_t* block, uint32_t entry_group);
int dnxsdk_mpls_qos_field_group_entry_add(uint32_t npu, mpls_qos_entry_desc_t* desc, uint32_t* entry_id,
                                          uint32_t* entry_aux, qos_entry_block_t* block, uint32_t entry_group);
int dnxsdk_l2_qos_field_group_entry_add(uint32_t npu, l2_qos_entry_desc_t* desc, uint32_t* entry_id,
                                        uint32_t* entry_aux, qos_entry_block_t* block, uint32_t entry_group);
int dnxsdk_peer_qos_field_group_entry_add(uint32_t npu, l2_qos_entry_desc_t* desc, uint32_t* entry_id,
                                          uint32_t* entry_aux, qos_entry_block_t* block);

// The descriptor names the entry by its field group and id.
int dnxsdk_ipv4_qos_field_group_entry_delete(uint32_t npu, ipv4_qos_entry_desc_t* desc, uint32_t entry_group,
                                             uint32_t field_group);
int dnxsdk_ipv6_qos_field_group_entry_delete(uint32_t npu, ipv6_qos_entry_desc_t* desc, uint32_t entry_group,
                                             uint32_t field_group);
int dnxsdk_mpls_qos_field_group_entry_delete(uint32_t npu, mpls_qos_entry_desc_t* desc, uint32_t entry_group,
                                             uint32_t field_group);
int dnxsdk_l2_qos_field_group_entry_delete(uint32_t npu, l2_qos_entry_desc_t* desc, uint32_t entry_group,
                                           uint32_t field_group);
int dnxsdk_peer_qos_field_group_entry_delete(uint32_t npu, l2_qos_entry_desc_t* desc);
}
