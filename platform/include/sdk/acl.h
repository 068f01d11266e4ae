// ACL entries and object-list members. Each is described whole, and becomes one entry of the field processor.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <optional>

#include "records/acl_list_result_t.h"
#include "records/ipv4_match_t.h"
#include "records/ipv6_match_t.h"
#include "records/mac_match_t.h"
#include "records/match16_t.h"
#include "records/match32_t.h"
#include "records/match8_t.h"
#include "sdk/filter.h"
#include "services/ltrace.h"

inline constexpr uint32_t ace_permit = 0;
inline constexpr uint32_t ace_deny = 1;

inline constexpr uint32_t forward_to_next_hop = 1;
inline constexpr uint32_t forward_to_vrf = 2;

inline constexpr uint32_t stage_acl_lists = 0;
inline constexpr uint32_t stage_scale_acl = 1;
inline constexpr uint32_t stage_ipv4_acl_ingress = 2;
inline constexpr uint32_t stage_ipv4_acl_egress = 3;
inline constexpr uint32_t stage_ipv6_acl_ingress = 4;
inline constexpr uint32_t stage_ipv6_acl_egress = 5;
inline constexpr uint32_t stage_l2_acl = 15;

// An entry's key flags name its field group.
inline constexpr uint32_t group_ipv4_acl_egress = 0x0F;
inline constexpr uint32_t group_ipv6_acl_egress = 0x10;
inline constexpr uint32_t group_ipv4_acl_ingress = 0x1F;
inline constexpr uint32_t group_ipv6_acl_ingress = 0x20;
inline constexpr uint32_t group_l2_acl = 0x30;
inline constexpr uint32_t group_ipv6_acl_egress_gen1 = 0x4D;
inline constexpr uint32_t group_ipv4_acl_external = 0x81;
inline constexpr uint32_t group_ipv6_acl_external = 0x82;

constexpr uint32_t group_of_scale_acl(bool is_ipv4, bool egress) {
  if (egress) return is_ipv4 ? 0x8A : 0x8B;
  return is_ipv4 ? 0x36 : 0x37;
}

// A user-defined match of an IPv4 or IPv6 entry, in its slot of the descriptor.
struct ace_user_match_t {
  uint32_t valid = 0;
  uint8_t selector = 0;
  uint8_t reserved_0[19] = {};
  uint32_t value = 0;
  uint32_t mask = 0;
  uint32_t reserved_1 = 0;
};
static_assert(sizeof(ace_user_match_t) == 36 && offsetof(ace_user_match_t, selector) == 4 &&
              offsetof(ace_user_match_t, value) == 0x18 && offsetof(ace_user_match_t, mask) == 0x1C);

// An IPv4 entry, laid out as the SDK reads it: 592 bytes, zeroed, then filled. A field counts only where its valid
// word, further on, is not 0.
struct ipv4_ace_desc_t {
  uint32_t key_flags = 0;
  uint32_t trans = 0;
  uint32_t egress_stats_word = 0;
  uint32_t npu = 0;
  uint32_t acl_id = 0;  // shifted on ingress, so that its lowest bit can select the common ACL
  uint32_t sequence = 0;
  uint32_t ace_action = 0;
  uint32_t forward_action = 0;
  uint16_t reserved_0 = 0;
  uint16_t result_value = 0;
  match8_t byte_match;
  match8_t protocol;
  ipv4_match_t src_address;  // in network order
  ipv4_match_t dst_address;
  match8_t tcp_flags;
  uint8_t match_option = 0;
  uint8_t reserved_1 = 0;
  uint32_t fragment_type = 0;
  match8_t dscp;
  uint8_t reserved_2[12] = {};
  match16_t src_port;
  match16_t dst_port;
  match16_t packet_length;
  match16_t icmp;  // matched in the place of the source port
  uint16_t reserved_3 = 0;
  uint32_t src_range_id = 0;
  uint32_t dst_range_id = 0;
  uint32_t reserved_4 = 0;
  uint32_t fec = 0;
  uint32_t priority = 0;
  uint32_t entry_id = 0;  // of the entry to delete
  uint32_t spare_entry_id = 0;
  uint32_t exem_id = 0;
  uint32_t needs_exem = 0;  // the external TCAM leaves some actions to an exact-match entry
  std::array<uint32_t, 3> stats_ids{};
  uint16_t acl_id_mask = 0;
  uint16_t reserved_5 = 0;
  uint32_t reserved_6 = 0;
  uint32_t direction = 0;
  uint16_t rif = 0;
  uint16_t reserved_7 = 0;
  uint32_t rif_option = 0;
  uint16_t reserved_8 = 0;
  uint16_t direction_value = 0;
  uint8_t entry_option = 0;
  uint8_t has_user_matches = 0;
  uint16_t reserved_9 = 0;
  std::array<ace_user_match_t, 8> user_matches{};
  uint16_t action_value = 0;
  uint16_t reserved_10 = 0;
  match16_t aux_match;
  uint32_t reserved_11[2] = {};
  uint32_t protocol_valid = 0;
  uint32_t src_address_valid = 0;
  uint32_t dst_address_valid = 0;
  uint32_t tcp_flags_valid = 0;
  uint32_t fragment_type_valid = 0;
  uint32_t aux_match_valid = 0;
  uint32_t dscp_valid = 0;
  uint32_t reserved_12[3] = {};
  uint32_t src_port_valid = 0;
  uint32_t dst_port_valid = 0;
  uint32_t src_range_valid = 0;
  uint32_t dst_range_valid = 0;
  uint32_t reserved_13[2] = {};
  uint32_t ace_action_valid = 0;  // always 1
  uint32_t fec_valid = 0;
  uint32_t special_action = 0;
  uint32_t icmp_valid = 0;
  uint32_t packet_length_valid = 0;
  uint32_t direction_option = 0;
  uint32_t stats_option = 0;  // also tells the counters of egress entries apart
  uint32_t action_value_valid = 0;
  uint32_t reserved_14 = 0;
  uint32_t result_value_valid = 0;
  uint32_t byte_match_valid = 0;
  uint32_t verify_mode = 0;  // 1: the entry is only there to be compared with another
  uint32_t match_option_valid = 0;
};
static_assert(sizeof(ipv4_ace_desc_t) == 592);
static_assert(offsetof(ipv4_ace_desc_t, egress_stats_word) == 0x008 && offsetof(ipv4_ace_desc_t, npu) == 0x00C &&
              offsetof(ipv4_ace_desc_t, forward_action) == 0x01C && offsetof(ipv4_ace_desc_t, result_value) == 0x022);
static_assert(offsetof(ipv4_ace_desc_t, byte_match) == 0x024 && offsetof(ipv4_ace_desc_t, protocol) == 0x026 &&
              offsetof(ipv4_ace_desc_t, src_address) == 0x028 && offsetof(ipv4_ace_desc_t, dst_address) == 0x030 &&
              offsetof(ipv4_ace_desc_t, tcp_flags) == 0x038 && offsetof(ipv4_ace_desc_t, match_option) == 0x03A &&
              offsetof(ipv4_ace_desc_t, fragment_type) == 0x03C && offsetof(ipv4_ace_desc_t, dscp) == 0x040);
static_assert(offsetof(ipv4_ace_desc_t, src_port) == 0x04E && offsetof(ipv4_ace_desc_t, dst_port) == 0x052 &&
              offsetof(ipv4_ace_desc_t, packet_length) == 0x056 && offsetof(ipv4_ace_desc_t, icmp) == 0x05A &&
              offsetof(ipv4_ace_desc_t, src_range_id) == 0x060 && offsetof(ipv4_ace_desc_t, dst_range_id) == 0x064);
static_assert(offsetof(ipv4_ace_desc_t, fec) == 0x06C && offsetof(ipv4_ace_desc_t, priority) == 0x070 &&
              offsetof(ipv4_ace_desc_t, entry_id) == 0x074 && offsetof(ipv4_ace_desc_t, spare_entry_id) == 0x078 &&
              offsetof(ipv4_ace_desc_t, exem_id) == 0x07C && offsetof(ipv4_ace_desc_t, needs_exem) == 0x080 &&
              offsetof(ipv4_ace_desc_t, stats_ids) == 0x084 && offsetof(ipv4_ace_desc_t, acl_id_mask) == 0x090);
static_assert(offsetof(ipv4_ace_desc_t, reserved_6) == 0x094 && offsetof(ipv4_ace_desc_t, direction) == 0x098 &&
              offsetof(ipv4_ace_desc_t, rif) == 0x09C && offsetof(ipv4_ace_desc_t, rif_option) == 0x0A0 &&
              offsetof(ipv4_ace_desc_t, direction_value) == 0x0A6 && offsetof(ipv4_ace_desc_t, entry_option) == 0x0A8 &&
              offsetof(ipv4_ace_desc_t, has_user_matches) == 0x0A9 && offsetof(ipv4_ace_desc_t, user_matches) == 0x0AC);
static_assert(offsetof(ipv4_ace_desc_t, action_value) == 0x1CC && offsetof(ipv4_ace_desc_t, aux_match) == 0x1D0 &&
              offsetof(ipv4_ace_desc_t, protocol_valid) == 0x1DC &&
              offsetof(ipv4_ace_desc_t, src_address_valid) == 0x1E0 &&
              offsetof(ipv4_ace_desc_t, dst_address_valid) == 0x1E4 &&
              offsetof(ipv4_ace_desc_t, tcp_flags_valid) == 0x1E8 &&
              offsetof(ipv4_ace_desc_t, fragment_type_valid) == 0x1EC &&
              offsetof(ipv4_ace_desc_t, aux_match_valid) == 0x1F0 && offsetof(ipv4_ace_desc_t, dscp_valid) == 0x1F4);
static_assert(offsetof(ipv4_ace_desc_t, src_port_valid) == 0x204 &&
              offsetof(ipv4_ace_desc_t, dst_port_valid) == 0x208 &&
              offsetof(ipv4_ace_desc_t, src_range_valid) == 0x20C &&
              offsetof(ipv4_ace_desc_t, dst_range_valid) == 0x210 &&
              offsetof(ipv4_ace_desc_t, ace_action_valid) == 0x21C && offsetof(ipv4_ace_desc_t, fec_valid) == 0x220 &&
              offsetof(ipv4_ace_desc_t, special_action) == 0x224 && offsetof(ipv4_ace_desc_t, icmp_valid) == 0x228 &&
              offsetof(ipv4_ace_desc_t, packet_length_valid) == 0x22C);
static_assert(offsetof(ipv4_ace_desc_t, direction_option) == 0x230 &&
              offsetof(ipv4_ace_desc_t, stats_option) == 0x234 &&
              offsetof(ipv4_ace_desc_t, action_value_valid) == 0x238 &&
              offsetof(ipv4_ace_desc_t, result_value_valid) == 0x240 &&
              offsetof(ipv4_ace_desc_t, byte_match_valid) == 0x244 && offsetof(ipv4_ace_desc_t, verify_mode) == 0x248 &&
              offsetof(ipv4_ace_desc_t, match_option_valid) == 0x24C);

// An IPv6 entry, laid out as the SDK reads it: 680 bytes, zeroed, then filled, with valid words as for IPv4.
struct ipv6_ace_desc_t {
  uint32_t key_flags = 0;
  uint32_t trans = 0;
  uint32_t egress_stats_word = 0;  // always 0
  uint32_t npu = 0;
  uint32_t acl_id = 0;  // shifted on ingress, as for IPv4
  uint32_t sequence = 0;
  uint32_t ace_action = 0;
  uint32_t forward_action = 0;
  uint16_t reserved_0 = 0;
  uint16_t result_value = 0;
  match8_t byte_match;
  match8_t next_header;
  uint8_t header_option = 0;
  uint8_t reserved_1[32] = {};
  ipv6_match_t src_address;
  ipv6_match_t dst_address;
  match8_t tcp_flags;
  uint8_t reserved_2 = 0;
  uint32_t fragment_type = 0;
  uint8_t match_option = 0;
  match8_t traffic_class;
  uint8_t reserved_3[2] = {};
  uint8_t direction_option = 0;
  match16_t src_port;
  match16_t dst_port;
  match16_t packet_length;
  match16_t icmp;  // matched in the place of the source port
  uint8_t reserved_4[22] = {};
  uint32_t fec = 0;
  uint32_t priority = 0;
  uint32_t entry_id = 0;  // of the entry to delete
  uint32_t spare_entry_id = 0;
  uint32_t exem_id = 0;
  uint32_t needs_exem = 0;  // the external TCAM leaves some actions to an exact-match entry
  std::array<uint32_t, 3> stats_ids{};
  uint16_t acl_id_mask = 0;
  uint8_t reserved_5[6] = {};
  uint8_t entry_option = 0;
  uint8_t has_user_matches = 0;
  uint16_t reserved_6 = 0;
  std::array<ace_user_match_t, 8> user_matches{};
  uint16_t action_value = 0;
  uint16_t reserved_7 = 0;
  uint32_t direction = 0;
  uint16_t egress_match = 0;
  uint16_t egress_value = 0;
  uint16_t rif = 0;
  uint16_t reserved_8 = 0;
  uint32_t rif_option = 0;
  uint32_t reserved_9[2] = {};
  uint32_t next_header_valid = 0;
  uint32_t header_option_valid = 0;
  uint32_t reserved_10[2] = {};
  uint32_t tcp_flags_valid = 0;
  uint32_t fragment_type_valid = 0;
  uint32_t match_option_valid = 0;
  uint32_t traffic_class_valid = 0;
  uint32_t reserved_11 = 0;
  uint32_t src_port_valid = 0;
  uint32_t dst_port_valid = 0;
  uint32_t reserved_12[4] = {};
  uint32_t ace_action_valid = 0;  // always 1
  uint32_t fec_valid = 0;
  uint32_t special_action = 0;
  uint32_t icmp_valid = 0;
  uint32_t packet_length_valid = 0;
  uint32_t src_address_valid = 0;
  uint32_t dst_address_valid = 0;
  uint32_t action_value_valid = 0;
  uint32_t reserved_13 = 0;
  uint32_t egress_match_valid = 0;
  uint32_t egress_value_valid = 0;
  uint32_t egress_match_mode = 0;
  uint32_t stats_option = 0;  // also tells the counters of egress entries apart
  uint32_t result_value_valid = 0;
  uint32_t byte_match_valid = 0;
  uint32_t verify_mode = 0;  // 1: the entry is only there to be compared with another
  uint32_t direction_option_valid = 0;
};
static_assert(sizeof(ipv6_ace_desc_t) == 680);
static_assert(offsetof(ipv6_ace_desc_t, npu) == 0x00C && offsetof(ipv6_ace_desc_t, forward_action) == 0x01C &&
              offsetof(ipv6_ace_desc_t, result_value) == 0x022 && offsetof(ipv6_ace_desc_t, byte_match) == 0x024 &&
              offsetof(ipv6_ace_desc_t, next_header) == 0x026 && offsetof(ipv6_ace_desc_t, header_option) == 0x028);
static_assert(offsetof(ipv6_ace_desc_t, src_address) == 0x049 && offsetof(ipv6_ace_desc_t, dst_address) == 0x069 &&
              offsetof(ipv6_ace_desc_t, tcp_flags) == 0x089 && offsetof(ipv6_ace_desc_t, fragment_type) == 0x08C &&
              offsetof(ipv6_ace_desc_t, match_option) == 0x090 && offsetof(ipv6_ace_desc_t, traffic_class) == 0x091 &&
              offsetof(ipv6_ace_desc_t, direction_option) == 0x095);
static_assert(offsetof(ipv6_ace_desc_t, src_port) == 0x096 && offsetof(ipv6_ace_desc_t, dst_port) == 0x09A &&
              offsetof(ipv6_ace_desc_t, packet_length) == 0x09E && offsetof(ipv6_ace_desc_t, icmp) == 0x0A2 &&
              offsetof(ipv6_ace_desc_t, fec) == 0x0BC && offsetof(ipv6_ace_desc_t, priority) == 0x0C0 &&
              offsetof(ipv6_ace_desc_t, entry_id) == 0x0C4 && offsetof(ipv6_ace_desc_t, spare_entry_id) == 0x0C8);
static_assert(offsetof(ipv6_ace_desc_t, exem_id) == 0x0CC && offsetof(ipv6_ace_desc_t, needs_exem) == 0x0D0 &&
              offsetof(ipv6_ace_desc_t, stats_ids) == 0x0D4 && offsetof(ipv6_ace_desc_t, acl_id_mask) == 0x0E0 &&
              offsetof(ipv6_ace_desc_t, entry_option) == 0x0E8 &&
              offsetof(ipv6_ace_desc_t, has_user_matches) == 0x0E9 &&
              offsetof(ipv6_ace_desc_t, user_matches) == 0x0EC && offsetof(ipv6_ace_desc_t, action_value) == 0x20C);
static_assert(offsetof(ipv6_ace_desc_t, direction) == 0x210 && offsetof(ipv6_ace_desc_t, egress_match) == 0x214 &&
              offsetof(ipv6_ace_desc_t, egress_value) == 0x216 && offsetof(ipv6_ace_desc_t, rif) == 0x218 &&
              offsetof(ipv6_ace_desc_t, rif_option) == 0x21C && offsetof(ipv6_ace_desc_t, next_header_valid) == 0x228 &&
              offsetof(ipv6_ace_desc_t, header_option_valid) == 0x22C);
static_assert(offsetof(ipv6_ace_desc_t, tcp_flags_valid) == 0x238 &&
              offsetof(ipv6_ace_desc_t, fragment_type_valid) == 0x23C &&
              offsetof(ipv6_ace_desc_t, match_option_valid) == 0x240 &&
              offsetof(ipv6_ace_desc_t, traffic_class_valid) == 0x244 &&
              offsetof(ipv6_ace_desc_t, src_port_valid) == 0x24C &&
              offsetof(ipv6_ace_desc_t, dst_port_valid) == 0x250 &&
              offsetof(ipv6_ace_desc_t, ace_action_valid) == 0x264 && offsetof(ipv6_ace_desc_t, fec_valid) == 0x268);
static_assert(offsetof(ipv6_ace_desc_t, special_action) == 0x26C && offsetof(ipv6_ace_desc_t, icmp_valid) == 0x270 &&
              offsetof(ipv6_ace_desc_t, packet_length_valid) == 0x274 &&
              offsetof(ipv6_ace_desc_t, src_address_valid) == 0x278 &&
              offsetof(ipv6_ace_desc_t, dst_address_valid) == 0x27C &&
              offsetof(ipv6_ace_desc_t, action_value_valid) == 0x280 &&
              offsetof(ipv6_ace_desc_t, egress_match_valid) == 0x288 &&
              offsetof(ipv6_ace_desc_t, egress_value_valid) == 0x28C);
static_assert(offsetof(ipv6_ace_desc_t, egress_match_mode) == 0x290 &&
              offsetof(ipv6_ace_desc_t, stats_option) == 0x294 &&
              offsetof(ipv6_ace_desc_t, result_value_valid) == 0x298 &&
              offsetof(ipv6_ace_desc_t, byte_match_valid) == 0x29C && offsetof(ipv6_ace_desc_t, verify_mode) == 0x2A0 &&
              offsetof(ipv6_ace_desc_t, direction_option_valid) == 0x2A4);

// A scale entry, laid out as the SDK reads it: 248 bytes, zeroed, then filled. A match counts only where its valid
// word is not 0; the matches mean what the SDK and the client make of them.
struct hybrid_ace_desc_t {
  uint32_t trans = 0;
  uint32_t npu = 0;
  uint32_t acl_id = 0;
  uint32_t sequence = 0;
  uint32_t ace_action = 0;
  uint32_t forward_action = 0;
  uint16_t result_value = 0;
  match8_t byte_match;
  match8_t protocol;
  match8_t tcp_flags;
  uint32_t fragment_type = 0;
  uint8_t match_option = 0;
  match8_t dscp;
  uint8_t reserved_0[2] = {};
  match8_t ttl;
  uint8_t direction_option = 0;
  match8_t traffic_class;
  match8_t next_header;
  uint8_t header_option = 0;
  uint8_t reserved_1 = 0;
  uint16_t action_value = 0;
  match16_t packet_length;
  match16_t icmp;
  uint32_t reserved_2 = 0;
  match16_t aux_match;
  match32_t src_prefix_list;
  match32_t dst_prefix_list;
  match32_t src_port_list;
  match32_t dst_port_list;
  match16_t dst_port;  // only without a destination port list
  uint32_t dst_range_id = 0;
  uint32_t fec = 0;
  uint32_t reserved_3[2] = {};
  uint32_t policer_id = 0;
  uint8_t entry_option = 0;  // of ingress entries
  uint8_t reserved_4[3] = {};
  uint32_t protocol_valid = 0;
  uint32_t tcp_flags_valid = 0;
  uint32_t fragment_type_valid = 0;
  uint32_t match_option_valid = 0;
  uint32_t dscp_valid = 0;
  uint32_t reserved_5 = 0;
  uint32_t ttl_valid = 0;
  uint32_t direction_option_valid = 0;
  uint32_t traffic_class_valid = 0;
  uint32_t next_header_valid = 0;
  uint32_t packet_length_valid = 0;
  uint32_t aux_match_valid = 0;
  uint32_t icmp_valid = 0;
  uint32_t reserved_6 = 0;
  uint32_t src_prefix_list_valid = 0;
  uint32_t dst_prefix_list_valid = 0;
  uint32_t src_port_list_valid = 0;
  uint32_t dst_port_list_valid = 0;
  uint32_t dst_port_valid = 0;
  uint32_t dst_range_valid = 0;
  uint32_t reserved_7 = 0;
  uint32_t ace_action_valid = 0;  // always 1
  uint32_t fec_valid = 0;
  uint32_t special_action = 0;
  uint32_t action_value_valid = 0;
  uint32_t result_value_valid = 0;
  uint32_t byte_match_valid = 0;
  uint32_t verify_mode = 0;  // 1: the entry is only there to be compared with another
  uint32_t header_option_valid = 0;
  uint32_t has_policer = 0;
};
static_assert(sizeof(hybrid_ace_desc_t) == 248);
static_assert(offsetof(hybrid_ace_desc_t, forward_action) == 0x14 &&
              offsetof(hybrid_ace_desc_t, result_value) == 0x18 && offsetof(hybrid_ace_desc_t, byte_match) == 0x1A &&
              offsetof(hybrid_ace_desc_t, protocol) == 0x1C && offsetof(hybrid_ace_desc_t, tcp_flags) == 0x1E &&
              offsetof(hybrid_ace_desc_t, fragment_type) == 0x20 && offsetof(hybrid_ace_desc_t, match_option) == 0x24 &&
              offsetof(hybrid_ace_desc_t, dscp) == 0x25);
static_assert(offsetof(hybrid_ace_desc_t, ttl) == 0x29 && offsetof(hybrid_ace_desc_t, direction_option) == 0x2B &&
              offsetof(hybrid_ace_desc_t, traffic_class) == 0x2C && offsetof(hybrid_ace_desc_t, next_header) == 0x2E &&
              offsetof(hybrid_ace_desc_t, header_option) == 0x30 && offsetof(hybrid_ace_desc_t, action_value) == 0x32 &&
              offsetof(hybrid_ace_desc_t, packet_length) == 0x34 && offsetof(hybrid_ace_desc_t, icmp) == 0x38 &&
              offsetof(hybrid_ace_desc_t, aux_match) == 0x40);
static_assert(offsetof(hybrid_ace_desc_t, src_prefix_list) == 0x44 &&
              offsetof(hybrid_ace_desc_t, dst_prefix_list) == 0x4C &&
              offsetof(hybrid_ace_desc_t, src_port_list) == 0x54 &&
              offsetof(hybrid_ace_desc_t, dst_port_list) == 0x5C && offsetof(hybrid_ace_desc_t, dst_port) == 0x64 &&
              offsetof(hybrid_ace_desc_t, dst_range_id) == 0x68 && offsetof(hybrid_ace_desc_t, fec) == 0x6C &&
              offsetof(hybrid_ace_desc_t, policer_id) == 0x78 && offsetof(hybrid_ace_desc_t, entry_option) == 0x7C);
static_assert(offsetof(hybrid_ace_desc_t, protocol_valid) == 0x80 &&
              offsetof(hybrid_ace_desc_t, tcp_flags_valid) == 0x84 &&
              offsetof(hybrid_ace_desc_t, fragment_type_valid) == 0x88 &&
              offsetof(hybrid_ace_desc_t, match_option_valid) == 0x8C &&
              offsetof(hybrid_ace_desc_t, dscp_valid) == 0x90 && offsetof(hybrid_ace_desc_t, ttl_valid) == 0x98 &&
              offsetof(hybrid_ace_desc_t, direction_option_valid) == 0x9C &&
              offsetof(hybrid_ace_desc_t, traffic_class_valid) == 0xA0 &&
              offsetof(hybrid_ace_desc_t, next_header_valid) == 0xA4 &&
              offsetof(hybrid_ace_desc_t, packet_length_valid) == 0xA8 &&
              offsetof(hybrid_ace_desc_t, aux_match_valid) == 0xAC && offsetof(hybrid_ace_desc_t, icmp_valid) == 0xB0);
static_assert(offsetof(hybrid_ace_desc_t, src_prefix_list_valid) == 0xB8 &&
              offsetof(hybrid_ace_desc_t, dst_prefix_list_valid) == 0xBC &&
              offsetof(hybrid_ace_desc_t, src_port_list_valid) == 0xC0 &&
              offsetof(hybrid_ace_desc_t, dst_port_list_valid) == 0xC4 &&
              offsetof(hybrid_ace_desc_t, dst_port_valid) == 0xC8 &&
              offsetof(hybrid_ace_desc_t, dst_range_valid) == 0xCC &&
              offsetof(hybrid_ace_desc_t, ace_action_valid) == 0xD4 && offsetof(hybrid_ace_desc_t, fec_valid) == 0xD8 &&
              offsetof(hybrid_ace_desc_t, special_action) == 0xDC);
static_assert(offsetof(hybrid_ace_desc_t, action_value_valid) == 0xE0 &&
              offsetof(hybrid_ace_desc_t, result_value_valid) == 0xE4 &&
              offsetof(hybrid_ace_desc_t, byte_match_valid) == 0xE8 &&
              offsetof(hybrid_ace_desc_t, verify_mode) == 0xEC &&
              offsetof(hybrid_ace_desc_t, header_option_valid) == 0xF0 &&
              offsetof(hybrid_ace_desc_t, has_policer) == 0xF4);

// An L2 entry, laid out as the SDK reads it: 220 bytes, zeroed, then filled. A match counts only where its valid word
// is not 0. A delete needs only the key flags, the NPU, the entry id, the key words and the ACE action.
struct l2_ace_desc_t {
  uint32_t key_flags = 0;
  uint32_t trans = 0;
  uint32_t npu = 0;
  uint32_t acl_id = 0;
  uint32_t sequence = 0;
  uint32_t ace_action = 0;
  match8_t cos;
  match8_t dei;
  uint32_t reserved_0[17] = {};
  uint32_t entry_id = 0;  // of the entry to delete
  uint32_t reserved_1 = 0;
  uint32_t cos_valid = 0;
  uint32_t dei_valid = 0;
  uint32_t reserved_2[6] = {};
  uint32_t ace_action_valid = 0;  // always 1 in an add
  uint32_t src_mac_valid = 0;
  uint32_t dst_mac_valid = 0;
  uint32_t ether_type_valid = 0;
  uint32_t reserved_3 = 0;
  uint32_t vlan_valid = 0;
  uint32_t reserved_4[7] = {};
  mac_match_t src_mac;
  mac_match_t dst_mac;
  match16_t ether_type;
  match16_t vlan;
};
static_assert(sizeof(l2_ace_desc_t) == 220);
static_assert(offsetof(l2_ace_desc_t, ace_action) == 0x14 && offsetof(l2_ace_desc_t, cos) == 0x18 &&
              offsetof(l2_ace_desc_t, dei) == 0x1A && offsetof(l2_ace_desc_t, entry_id) == 0x60 &&
              offsetof(l2_ace_desc_t, cos_valid) == 0x68 && offsetof(l2_ace_desc_t, dei_valid) == 0x6C);
static_assert(offsetof(l2_ace_desc_t, ace_action_valid) == 0x88 && offsetof(l2_ace_desc_t, src_mac_valid) == 0x8C &&
              offsetof(l2_ace_desc_t, dst_mac_valid) == 0x90 && offsetof(l2_ace_desc_t, ether_type_valid) == 0x94 &&
              offsetof(l2_ace_desc_t, vlan_valid) == 0x9C && offsetof(l2_ace_desc_t, src_mac) == 0xBC &&
              offsetof(l2_ace_desc_t, dst_mac) == 0xC8 && offsetof(l2_ace_desc_t, ether_type) == 0xD4 &&
              offsetof(l2_ace_desc_t, vlan) == 0xD8);

enum class ElkKey : uint32_t { src_ipv4, dst_ipv4, src_ipv6, dst_ipv6, src_port, dst_port };

// A member of an object list, for the external lookup: 72 bytes, as the SDK reads them.
struct elk_entry_t {
  uint32_t trans = 0;
  uint32_t npu = 0;
  uint32_t list_id = 0;
  uint32_t is_ipv4 = 0;  // of IPv4 prefixes and of port lists of family 4
  uint32_t family = 0;   // the low byte: the address family of port lists
  uint32_t group = 0;
  ElkKey key_kind{};
  // The prefix (value, mask) or the port (16-bit value, 16-bit mask), then a word 1; all 0 for a member without one.
  std::array<uint8_t, 36> key{};
  acl_list_result_t result;
};
static_assert(sizeof(elk_entry_t) == 72);
static_assert(offsetof(elk_entry_t, group) == 0x14 && offsetof(elk_entry_t, key_kind) == 0x18);
static_assert(offsetof(elk_entry_t, key) == 0x1C && offsetof(elk_entry_t, result) == 0x40);

namespace elk {

// The word that follows each form of key and says that it is there.
template <class Key>
constexpr size_t valid_word_at() {
  return sizeof(Key);
}

template <class Key>
void set_key(elk_entry_t& entry, const std::optional<Key>& key) {
  if (!key) return;
  constexpr uint32_t valid = 1;
  std::memcpy(entry.key.data(), &*key, sizeof(Key));
  std::memcpy(entry.key.data() + valid_word_at<Key>(), &valid, sizeof(valid));
}

template <class Key>
std::optional<Key> key_of(const elk_entry_t& entry) {
  uint32_t valid = 0;
  std::memcpy(&valid, entry.key.data() + valid_word_at<Key>(), sizeof(valid));
  if (valid == 0) return std::nullopt;
  Key key;
  std::memcpy(&key, entry.key.data(), sizeof(Key));
  return key;
}

}  // namespace elk

extern "C" {

// Whether the NPU's ingress ACLs of a family are in the external TCAM.
bool dnxsdk_v4_etcam_ingress_acl_enable(uint32_t npu);
bool dnxsdk_v6_etcam_ingress_acl_enable(uint32_t npu);
bool dnxsdk_etcam_ingress_acl_enable(uint32_t npu, bool is_ipv4);

// Whether they have user-defined keys, which leave fewer bits for the ACL id.
bool dnxsdk_ingress_acl_udk(bool is_ipv4);

int dnxsdk_ipv4_acl_field_group_entry_add(uint32_t stage, uint32_t npu, const ipv4_ace_desc_t* ace, uint32_t* entry_id);
int dnxsdk_ipv6_acl_field_group_entry_add(uint32_t stage, uint32_t npu, const ipv6_ace_desc_t* ace, uint32_t* entry_id);
int dnxsdk_l2_acl_field_group_entry_add(uint32_t npu, const l2_ace_desc_t* ace, uint32_t* entry_id, uint32_t* priority);
int dnxsdk_hybrid_int_entry_add(uint32_t npu, const hybrid_ace_desc_t* ace, bool is_ipv4, uint32_t* entry_id,
                                uint32_t* priority, uint8_t direction);

int dnxsdk_ipv4_acl_field_group_entry_delete(uint32_t stage, uint32_t npu, const ipv4_ace_desc_t* ace);
int dnxsdk_ipv6_acl_field_group_entry_delete(uint32_t stage, uint32_t npu, const ipv6_ace_desc_t* ace);
int dnxsdk_l2_acl_field_group_entry_delete(uint32_t npu, const l2_ace_desc_t* ace);
int dnxsdk_hybrid_int_entry_delete(uint32_t npu, bool is_ipv4, uint32_t entry_id, uint8_t direction);

// Installs one entry, and may give it another id.
int dnxsdk_acl_field_entry_install(uint32_t stage, uint32_t npu, uint32_t trans, uint32_t key_flags,
                                   const ltrace_point_t* error, uint32_t* entry_id);

// These install whatever waits in the groups.
int dnxsdk_acl_cache_install(uint32_t stage, uint32_t npu, uint32_t trans, uint32_t key_flags,
                             const ltrace_point_t* error);
int dnxsdk_ipv4_acl_field_group_install(uint32_t npu, uint32_t trans);
int dnxsdk_ipv6_acl_field_group_install(uint32_t npu, uint32_t trans);
int dnxsdk_l2_acl_field_group_install(uint32_t npu, uint32_t trans);
int dnxsdk_hybrid_int_group_install(uint32_t npu, uint32_t trans, bool is_ipv4);

// Exact-match entries. Their ids are never 0, and an entry goes with its id.
int dnxsdk_acl_exem_id_req(uint8_t npu, uint32_t* exem_id);
int dnxsdk_acl_exem_id_free(uint8_t npu, uint32_t exem_id);
int dnxsdk_ext_ipv4_acl_program_exem(uint32_t stage, const ipv4_ace_desc_t* ace, bool add);
int dnxsdk_ext_ipv6_acl_program_exem(uint32_t stage, const ipv6_ace_desc_t* ace, bool add);

// What sends a port's packets through an egress IPv6 ACL. It lasts until it has been deleted as often as added.
int dnxsdk_ipv6_acl_add_per_port_rcy_entry(uint32_t npu, const ipv6_ace_desc_t* ace);
int dnxsdk_ipv6_acl_del_per_port_rcy_entry(uint32_t npu, const ipv6_ace_desc_t* ace);

// Sets up an NPU for IPv6 ACLs in the external TCAM.
int dnx_pmf_static_acl_l3_init(uint32_t stage, uint32_t npu, uint32_t key_flags);

// Attaches a counter to an entry. Deleting the entry detaches it too.
int dnxsdk_acl_stats_add(uint32_t stage, uint32_t npu, bool egress, uint32_t entry_id, uint32_t core_mode,
                         uint32_t counter, uint32_t stats_id, bool policed);
int dnxsdk_acl_stats_delete(uint32_t npu, bool egress, uint32_t entry_id, uint32_t stats_id);

int dnxsdk_compr_encoding_elk_entry_add(uint32_t npu, const elk_entry_t* member, uint32_t* entry_id, uint8_t priority);
int dnxsdk_compr_encoding_elk_entry_delete(uint32_t npu, uint32_t trans, uint32_t entry_id, uint32_t group);
int dnxsdk_compr_encoding_elk_group_install(uint32_t npu, uint32_t trans, uint32_t group);
int dnxsdk_compr_encoding_elk_dma_sync(uint32_t npu, uint32_t trans);
}
