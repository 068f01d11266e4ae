// The field processor: TCAM entries, built qualifier by qualifier and action by action.
//
// An entry belongs to a field group of a stage. It is first created, and acts on packets once it, or its group, has
// been installed.
#pragma once

#include "vog/types.h"

inline constexpr uint32_t no_filter_entry = 0xFFFFFFFF;

// Directions of a port range.
inline constexpr uint32_t range_of_src_ports = 0;
inline constexpr uint32_t range_of_dst_ports = 1;

// What `dnx_filter_IpFrag_get` reports.
inline constexpr uint32_t ip_frag_not_first = 3;
inline constexpr uint32_t ip_frag_any = 5;

// Data qualifiers.
inline constexpr uint32_t qualifier_acl_id = 0x18;
inline constexpr uint32_t qualifier_packet_length = 0x1A;
inline constexpr uint32_t qualifier_list_id = 43;
inline constexpr uint32_t qualifier_other_list_id = 44;
inline constexpr uint32_t qualifier_egress_match = 0x4B;
inline constexpr uint32_t qualifier_egress_dscp = 0x4F;

// Actions.
inline constexpr uint32_t action_drop = 0x27;
inline constexpr uint32_t action_redirect = 0x30;
inline constexpr uint32_t action_special = 0xFF;
inline constexpr uint32_t action_egress_permit = 0x108;
inline constexpr uint32_t action_src_port_result = 284;
inline constexpr uint32_t action_src_prefix_result = 286;
inline constexpr uint32_t action_dst_prefix_result = 437;

extern "C" {

// While a stage's field processor is enabled, its entries can be installed one by one.
bool dnx_filter_fp_enable(uint32_t stage);
bool dnx_pmf_field_group_exists(uint32_t npu, uint32_t group);
bool dnx_pmf_is_field_group_allowed(uint32_t npu, uint32_t group);

// Takes the id that it is given, unless that is 0 or `no_filter_entry`, and reopens it for changes when the entry
// exists. The entry becomes the stage's current one on the NPU, for the qualifiers that name no entry.
int dnx_filter_field_entry_create(uint32_t stage, uint32_t npu, uint32_t group, uint32_t* entry_id);
int dnx_filter_field_entry_set_prio(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t priority);
int dnx_filter_field_entry_install(uint32_t stage, uint32_t npu, uint32_t* entry_id, uint32_t flags);
int dnx_filter_field_entry_reinstall(uint32_t stage, uint32_t npu, uint32_t* entry_id);
int dnx_filter_field_entry_delete(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t group);
int dnx_filter_field_entry_delete_v2(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t group, bool verify_mode);
int dnx_filter_field_entry_destroy(uint32_t stage, uint32_t npu, uint32_t entry_id);

int dnx_filter_field_group_install(uint32_t stage, uint32_t npu, uint32_t group);
int dnx_filter_cache_entries_increment(uint32_t stage, uint32_t npu, uint32_t group);
int dnx_filter_cache_entries_install(uint32_t stage, uint32_t npu, uint32_t group);

// `bounds` is the high bound in the upper half and the low one in the lower. BCM_E_RESOURCE when no checker is free.
int dnx_filter_create_port_range(uint32_t stage, uint32_t npu, uint32_t bounds, uint32_t direction, uint32_t* range_id);
int dnx_filter_port_range_delete(uint32_t stage, uint32_t npu, uint32_t direction, uint32_t range_id);

// Qualifiers and actions. IPv4 addresses are stored as they are given, and the bytes of a data qualifier come most
// significant first.
int dnx_filter_program_Vrf(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t value, uint32_t mask);
int dnx_filter_program_src_ipv4_addr(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t value, uint32_t mask);
int dnx_filter_program_dest_ipv4_addr(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t value, uint32_t mask);
int dnx_filter_program_src_ipv6_full_addr(uint32_t stage, uint32_t npu, uint32_t entry_id, const ipv6_bytes_t* value,
                                          const ipv6_bytes_t* mask);
int dnx_filter_program_dest_ipv6_full_addr(uint32_t stage, uint32_t npu, uint32_t entry_id, const ipv6_bytes_t* value,
                                           const ipv6_bytes_t* mask);
int dnx_filter_program_fwd_ipv4_dscp(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t value, uint8_t mask);
int dnx_filter_program_fwd_ip6_traffic_class(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t value,
                                             uint8_t mask);
int dnx_filter_program_fwd_src_L4_port(uint32_t stage, uint32_t npu, uint32_t entry_id, uint16_t value, uint16_t mask);
int dnx_filter_program_fwd_dest_L4_port(uint32_t stage, uint32_t npu, uint32_t entry_id, uint16_t value, uint16_t mask);
int dnx_filter_program_fwd_tcp_flags(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t value, uint8_t mask);
int dnx_filter_program_fwd_ip_proto(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t value, uint8_t mask,
                                    bool is_ipv4);
int dnx_filter_program_fwd_src_dst_L4_port(uint32_t stage, uint32_t npu, uint32_t entry_id, uint16_t src_port,
                                           uint16_t src_mask, uint16_t dst_port, uint16_t dst_mask);
int dnx_filter_program_fwd_ip_frag(uint32_t stage, uint32_t npu, uint32_t entry_id);
int dnx_filter_program_ip_nonfirst_frag(uint32_t stage, uint32_t npu, uint32_t entry_id, bool is_ipv4);
int dnx_filter_program_ipv6_first_frag(uint32_t stage, uint32_t npu, uint32_t entry_id);
// Qualifiers of punt entries.
int dnx_filter_program_IpType(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t ip_type);
int dnx_filter_program_ip_frag_first(uint32_t stage, uint32_t npu, uint32_t entry_id);
int dnx_filter_program_port_var(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t value, uint32_t mask,
                                uint32_t flags);
int dnx_filter_program_vsi_profile(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t value, uint32_t mask);
int dnx_filter_program_fwd_L4_TT_hitbit(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t value, uint32_t mask);
int dnx_filter_program_kmrt_spi_var(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t spi, uint32_t mask);
int dnx_filter_program_ip_proto(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t value, uint8_t mask,
                                uint32_t is_ipv4);
int dnx_filter_program_fwd_dest_compid(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t compid);
int dnx_filter_program_fwd_src_ipv4_addr(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t value,
                                         uint32_t mask);
int dnx_filter_program_fwd_dest_ipv4_addr(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t value,
                                          uint32_t mask);
int dnx_filter_program_qual_FwdSrcIp6(uint32_t stage, uint32_t npu, uint32_t entry_id, const ipv6_bytes_t* value,
                                      const ipv6_bytes_t* mask);
int dnx_filter_program_src_dst_ipv6_full_addr(uint32_t stage, uint32_t npu, uint32_t entry_id,
                                              const ipv6_bytes_t* value, const ipv6_bytes_t* mask, uint32_t is_source);
int dnx_filter_program_ttl_match(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t value, uint8_t mask,
                                 uint32_t is_ipv4);
int dnx_filter_program_global_in_lif(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t in_lif, uint32_t mask);
int dnx_filter_program_VrfVal(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t vrf);
int dnx_filter_program_EtherType(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t ether_type, uint32_t mask);
int dnx_filter_program_EtherFormat(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t format, uint32_t mask);
int dnx_filter_program_SrcTmPort(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t port, uint32_t mask);
// Qualifiers and actions of lawful-intercept taps. The port pair takes two reserved words first, and each of its
// halves a flag that it counts.
int dnx_filter_program_inhdr_L4_src_dst_port(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t reserved_1,
                                             uint32_t reserved_2, uint32_t has_src, uint16_t src_value,
                                             uint16_t src_mask, uint32_t has_dst, uint16_t dst_value,
                                             uint16_t dst_mask);
int dnx_filter_program_ip6_traffic_class(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t value, uint8_t mask);
int dnx_filter_program_ipv4_dscp(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t value, uint8_t mask);
int dnx_filter_program_tos(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t value, uint8_t mask);
int dnx_filter_program_ingress_mirror_action(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t mirror_gport);
int dnx_filter_program_l3_switch_action(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t fec_id);

// Qualifiers and actions of storm-control entries. Source and destination ports take two reserved words first.
int dnx_filter_program_tm_port_var(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t value, uint32_t mask);
int dnx_filter_program_srcport(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t reserved_1,
                               uint32_t reserved_2, uint32_t port, uint32_t mask);
int dnx_filter_program_dstport(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t reserved_1,
                               uint32_t reserved_2, uint32_t port, uint32_t mask);
int dnx_filter_program_global_in_lif_1(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t in_lif, uint32_t mask);
int dnx_filter_program_invalid_next_action(uint32_t stage, uint32_t npu, uint32_t entry_id);
// The mask that matches a trunk id as a source port.
uint32_t dnx_filter_get_filter_lag_mask();

// These qualify the stage's current entry on the NPU.
int dnx_j2_pmf_entry_data_qual_add(uint32_t stage, uint32_t npu, uint32_t qualifier, const uint8_t* value_bytes,
                                   const uint8_t* mask_bytes, uint32_t length);
int dnx_filter_program_qualifier_LayerRecordType(uint32_t stage, uint32_t npu, uint32_t record_type, uint32_t value,
                                                 uint32_t mask);

// Actions of punt entries.
int dnx_filter_program_trap_action(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t trap_gport,
                                   uint32_t strength);
int dnx_filter_program_stats(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t kind, uint32_t stats_id);
int dnx_filter_program_meter_action(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t kind, uint32_t meter);
int dnx_filter_program_prio_int_action(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t traffic_class);

int dnx_filter_program_user_header_1(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t value, uint32_t mask);
int dnx_filter_program_dstport_ext(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t port, uint32_t mask);
int dnx_filter_program_action(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t action, uint32_t value,
                              uint32_t second_value);
int dnx_filter_program_data_qualifier(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t qualifier,
                                      const uint8_t* value_bytes, const uint8_t* mask_bytes, uint32_t length);

// Read-backs answer BCM_E_NOT_FOUND, or some of them BCM_E_CONFIG, for what the entry does not have. IPv4 addresses
// come in host order.
int dnx_filter_entry_prio_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t* priority);
int dnx_filter_IpProtocol_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t* value, uint8_t* mask);
int dnx_filter_Ip6NextHeader_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t* value, uint8_t* mask);
int dnx_filter_TcpControl_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t* value, uint8_t* mask);
int dnx_filter_DSCP_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t* value, uint8_t* mask);
int dnx_filter_SrcIp_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t* value, uint32_t* mask);
int dnx_filter_DstIp_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t* value, uint32_t* mask);
int dnx_filter_FwdSrcIp_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t* value, uint32_t* mask);
int dnx_filter_FwdDstIp_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t* value, uint32_t* mask);
int dnx_filter_SrcIp6_get(uint32_t stage, uint32_t npu, uint32_t entry_id, ipv6_bytes_t* value, ipv6_bytes_t* mask);
int dnx_filter_DstIp6_get(uint32_t stage, uint32_t npu, uint32_t entry_id, ipv6_bytes_t* value, ipv6_bytes_t* mask);
int dnx_filter_FwdL4SrcPort_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint16_t* value, uint16_t* mask);
int dnx_filter_IpFrag_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t* fragment);
int dnx_filter_RangeCheck_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t max_ranges, uint32_t* range_id,
                              uint32_t* inverted, uint32_t* present);
int dnx_filter_qualify_data_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t qualifier, uint32_t length,
                                uint8_t* value_bytes, uint8_t* mask_bytes, uint32_t* length_read);
int dnx_filter_action_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t action, uint32_t* value,
                          uint32_t* second_value);

// Reads one of the two ports; the outputs of the other are null.
int dnx_filter_inhdr_L4_src_dst_port_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t direction,
                                         uint8_t tcam_key, uint16_t* src_port, uint16_t* src_mask, uint16_t* dst_port,
                                         uint16_t* dst_mask);

// Compares an entry with the one that was last added in verify mode. BCM_E_FAIL when they differ.
int dnx_filter_verify_fp_entry(uint32_t group, uint32_t npu, uint32_t entry_id);
}
