// QoS classification entries: one TCAM entry of a QoS field group, described qualifier by qualifier.
//
// A descriptor is zeroed, then given its head and the qualifiers that the entry matches on; a qualifier counts only
// where its valid word is not 0. The qualifiers mean what the SDK makes of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/qos_entry_block_t.h"

inline constexpr uint32_t qos_descriptor_format = 1;

// Each descriptor is laid out as the SDK reads it: a head, the qualifier slots, and further on a valid word for each
// qualifier, in an order of the SDK's. Qualifier n is `qualn`, valid where `qualn_valid` is not 0.

struct ipv4_qos_entry_desc_t {
  uint32_t field_group = 0;
  uint32_t trans = 0;
  uint32_t reserved_0 = 0;
  uint32_t npu = 0;
  uint32_t qos_id = 0;
  uint32_t qos_word = 0;
  uint32_t reserved_1[2] = {};
  uint8_t qual1 = 0;
  uint8_t qual2 = 0;
  uint8_t reserved_2[4] = {};
  uint8_t qual3[2] = {};
  uint32_t qual4[2] = {};
  uint32_t qual5[2] = {};
  uint8_t qual6[2] = {};
  uint8_t reserved_3[2] = {};
  uint32_t qual7 = 0;
  uint8_t qual8[2] = {};
  uint8_t reserved_4[12] = {};
  uint16_t qual9[2] = {};
  uint16_t qual10[2] = {};
  uint16_t qual11[2] = {};
  uint8_t reserved_5[6] = {};
  uint32_t src_range_id = 0;
  uint32_t dst_range_id = 0;
  uint32_t reserved_6[3] = {};
  uint32_t entry_id = 0;  // of a delete
  uint32_t reserved_7[85] = {};
  uint16_t qual12 = 0;
  uint8_t qual13 = 0;
  uint8_t reserved_8[5] = {};
  uint32_t qual1_valid = 0;
  uint32_t qual2_valid = 0;
  uint32_t qual3_valid = 0;
  uint32_t qual4_valid = 0;
  uint32_t qual5_valid = 0;
  uint32_t qual6_valid = 0;
  uint32_t qual7_valid = 0;
  uint32_t reserved_9 = 0;
  uint32_t qual8_valid = 0;
  uint32_t reserved_10[3] = {};
  uint32_t qual9_valid = 0;
  uint32_t qual10_valid = 0;
  uint32_t src_range_valid = 0;
  uint32_t dst_range_valid = 0;
  uint32_t reserved_11[2] = {};
  uint32_t format = 0;
  uint32_t reserved_12[3] = {};
  uint32_t qual11_valid = 0;
  uint32_t reserved_13[2] = {};
  uint32_t qual12_valid = 0;
  uint32_t qual13_valid = 0;
  uint32_t reserved_14[4] = {};
};
static_assert(sizeof(ipv4_qos_entry_desc_t) == 592 && offsetof(ipv4_qos_entry_desc_t, npu) == 12 &&
              offsetof(ipv4_qos_entry_desc_t, qual3) == 38 && offsetof(ipv4_qos_entry_desc_t, qual8) == 64 &&
              offsetof(ipv4_qos_entry_desc_t, qual9) == 78 && offsetof(ipv4_qos_entry_desc_t, src_range_id) == 96 &&
              offsetof(ipv4_qos_entry_desc_t, entry_id) == 116 && offsetof(ipv4_qos_entry_desc_t, qual12) == 460 &&
              offsetof(ipv4_qos_entry_desc_t, qual1_valid) == 468 &&
              offsetof(ipv4_qos_entry_desc_t, qual8_valid) == 500 &&
              offsetof(ipv4_qos_entry_desc_t, qual9_valid) == 516 &&
              offsetof(ipv4_qos_entry_desc_t, src_range_valid) == 524 &&
              offsetof(ipv4_qos_entry_desc_t, format) == 540 && offsetof(ipv4_qos_entry_desc_t, qual11_valid) == 556 &&
              offsetof(ipv4_qos_entry_desc_t, qual12_valid) == 568);

struct ipv6_qos_entry_desc_t {
  uint32_t field_group = 0;
  uint32_t trans = 0;
  uint32_t reserved_0 = 0;
  uint32_t npu = 0;
  uint32_t qos_id = 0;
  uint32_t qos_word = 0;
  uint32_t reserved_1[2] = {};
  uint8_t qual1 = 0;
  uint8_t qual2 = 0;
  uint8_t reserved_2[4] = {};
  uint8_t qual3[2] = {};
  uint8_t reserved_3[33] = {};
  uint8_t qual4[32] = {};
  uint8_t qual5[32] = {};
  uint8_t qual6[2] = {};
  uint8_t reserved_4 = 0;
  uint32_t qual7 = 0;
  uint8_t reserved_5 = 0;
  uint8_t qual8[2] = {};
  uint8_t qual9[2] = {};
  uint8_t reserved_6 = 0;
  uint16_t qual10[2] = {};
  uint16_t qual11[2] = {};
  uint16_t qual12[2] = {};
  uint8_t reserved_7[14] = {};
  uint32_t src_range_id = 0;
  uint32_t dst_range_id = 0;
  uint32_t reserved_8[3] = {};
  uint32_t entry_id = 0;  // of a delete
  uint32_t reserved_9[81] = {};
  uint8_t qual13 = 0;
  uint8_t reserved_10 = 0;
  uint8_t qual14 = 0;
  uint8_t reserved_11[17] = {};
  uint32_t qual1_valid = 0;
  uint32_t qual2_valid = 0;
  uint32_t qual3_valid = 0;
  uint32_t reserved_12[3] = {};
  uint32_t qual6_valid = 0;
  uint32_t qual7_valid = 0;
  uint32_t reserved_13 = 0;
  uint32_t qual8_valid = 0;
  uint32_t qual9_valid = 0;
  uint32_t qual10_valid = 0;
  uint32_t qual11_valid = 0;
  uint32_t src_range_valid = 0;
  uint32_t dst_range_valid = 0;
  uint32_t reserved_14[2] = {};
  uint32_t format = 0;
  uint32_t reserved_15[3] = {};
  uint32_t qual12_valid = 0;
  uint32_t qual4_valid = 0;
  uint32_t qual5_valid = 0;
  uint32_t qual13_valid = 0;
  uint32_t qual14_valid = 0;
  uint32_t reserved_16[8] = {};
};
static_assert(sizeof(ipv6_qos_entry_desc_t) == 680 && offsetof(ipv6_qos_entry_desc_t, qual4) == 73 &&
              offsetof(ipv6_qos_entry_desc_t, qual6) == 137 && offsetof(ipv6_qos_entry_desc_t, qual7) == 140 &&
              offsetof(ipv6_qos_entry_desc_t, qual8) == 145 && offsetof(ipv6_qos_entry_desc_t, qual10) == 150 &&
              offsetof(ipv6_qos_entry_desc_t, src_range_id) == 176 &&
              offsetof(ipv6_qos_entry_desc_t, entry_id) == 196 && offsetof(ipv6_qos_entry_desc_t, qual13) == 524 &&
              offsetof(ipv6_qos_entry_desc_t, qual14) == 526 && offsetof(ipv6_qos_entry_desc_t, qual1_valid) == 544 &&
              offsetof(ipv6_qos_entry_desc_t, qual6_valid) == 568 &&
              offsetof(ipv6_qos_entry_desc_t, qual8_valid) == 580 &&
              offsetof(ipv6_qos_entry_desc_t, src_range_valid) == 596 &&
              offsetof(ipv6_qos_entry_desc_t, format) == 612 && offsetof(ipv6_qos_entry_desc_t, qual12_valid) == 628 &&
              offsetof(ipv6_qos_entry_desc_t, qual14_valid) == 644);

struct mpls_qos_entry_desc_t {
  uint32_t field_group = 0;
  uint32_t trans = 0;
  uint32_t reserved_0 = 0;
  uint32_t npu = 0;
  uint32_t qos_id = 0;
  uint32_t qos_word = 0;
  uint32_t reserved_1[2] = {};
  uint8_t qual1 = 0;
  uint8_t qual2 = 0;
  uint8_t reserved_2[30] = {};
  uint8_t qual3[2] = {};
  uint8_t qual4[2] = {};
  uint32_t qual5[2] = {};
  uint8_t qual6[2] = {};
  uint8_t reserved_3[2] = {};
  uint32_t reserved_4[9] = {};
  uint32_t entry_id = 0;  // of a delete
  uint32_t reserved_5[85] = {};
  uint8_t reserved_6[2] = {};
  uint8_t qual7 = 0;
  uint8_t reserved_7[5] = {};
  uint32_t qual1_valid = 0;
  uint32_t qual2_valid = 0;
  uint32_t reserved_8[6] = {};
  uint32_t qual3_valid = 0;
  uint32_t qual4_valid = 0;
  uint32_t qual5_valid = 0;
  uint32_t qual6_valid = 0;
  uint32_t reserved_9[6] = {};
  uint32_t format = 0;
  uint32_t reserved_10[7] = {};
  uint32_t qual7_valid = 0;
  uint32_t reserved_11[4] = {};
};
static_assert(sizeof(mpls_qos_entry_desc_t) == 592 && offsetof(mpls_qos_entry_desc_t, qual3) == 64 &&
              offsetof(mpls_qos_entry_desc_t, qual5) == 68 && offsetof(mpls_qos_entry_desc_t, qual6) == 76 &&
              offsetof(mpls_qos_entry_desc_t, entry_id) == 116 && offsetof(mpls_qos_entry_desc_t, qual7) == 462 &&
              offsetof(mpls_qos_entry_desc_t, qual1_valid) == 468 &&
              offsetof(mpls_qos_entry_desc_t, qual3_valid) == 500 && offsetof(mpls_qos_entry_desc_t, format) == 540 &&
              offsetof(mpls_qos_entry_desc_t, qual7_valid) == 572);

// The L2 entries and the peering entries share one descriptor, with a shorter head. Where a qualifier has a second
// byte beside its valid flag, it goes to the word after the valid word.
struct l2_qos_entry_desc_t {
  uint32_t field_group = 0;
  uint32_t trans = 0;
  uint32_t npu = 0;
  uint32_t qos_id = 0;
  uint32_t qos_word = 0;
  uint32_t reserved_0 = 0;
  uint8_t pairs[7][2] = {};  // qualifiers 1 to 7 of an L2 entry
  uint8_t reserved_1[2] = {};
  uint32_t qual8[2] = {};
  uint8_t qual9[32] = {};
  uint8_t qual10 = 0;
  uint8_t reserved_2 = 0;
  uint16_t port_pair[2] = {};  // of peering entries, 9 bits each
  uint8_t qual12 = 0;
  uint8_t reserved_3 = 0;
  uint32_t qual11 = 0;
  uint32_t reserved_4 = 0;
  uint32_t entry_id = 0;  // of a delete
  uint32_t reserved_5 = 0;
  uint32_t pairs_valid[7] = {};
  uint32_t qual10_valid = 0;
  uint32_t format = 0;
  uint32_t reserved_6[5] = {};
  uint32_t port_pair_valid = 0;
  uint32_t qual12_valid = 0;
  uint32_t qual11_valid = 0;
  uint32_t qual8_valid = 0;
  uint32_t qual8_extra = 0;
  uint32_t qual9_valid = 0;
  uint32_t qual9_extra = 0;
  uint32_t reserved_7[8] = {};
};
static_assert(sizeof(l2_qos_entry_desc_t) == 220 && offsetof(l2_qos_entry_desc_t, pairs) == 24 &&
              offsetof(l2_qos_entry_desc_t, qual8) == 40 && offsetof(l2_qos_entry_desc_t, qual10) == 80 &&
              offsetof(l2_qos_entry_desc_t, port_pair) == 82 && offsetof(l2_qos_entry_desc_t, qual11) == 88 &&
              offsetof(l2_qos_entry_desc_t, entry_id) == 96 && offsetof(l2_qos_entry_desc_t, pairs_valid) == 104 &&
              offsetof(l2_qos_entry_desc_t, qual10_valid) == 132 && offsetof(l2_qos_entry_desc_t, format) == 136 &&
              offsetof(l2_qos_entry_desc_t, port_pair_valid) == 160 &&
              offsetof(l2_qos_entry_desc_t, qual8_valid) == 172 && offsetof(l2_qos_entry_desc_t, qual9_extra) == 184);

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
