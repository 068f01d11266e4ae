// The attributes of a LIF: ACL and QoS ids, a policer, a counter and mirroring, and the data that lookups return
// with it: a word on the first generation, and wide data on the second.
#pragma once

#include "records/qosprofile_refkey_t.h"
#include "vog/types.h"

struct srv_extlif_st;

// Values of `ifh_type`.
inline constexpr uint8_t ifh_type_l3 = 1;
inline constexpr uint8_t ifh_type_l2 = 2;

// A value is programmed only when its set word is not 0.
struct extlif_info_t {
  uint8_t ipv4_acl_id = 0;  // this and the next: first generation only
  uint8_t ipv6_acl_id = 0;
  uint8_t qos_id = 0;
  uint8_t qos_id_egress = 0;
  uint32_t policer = 0;
  uint32_t l2_rewrite_inner_vlan = 0;
  uint8_t l2_acl_id = 0;
  uint32_t stats_id = 0;
  uint8_t lif_attr_20 = 0;
  uint8_t lif_attr_21 = 0;
  uint8_t lif_attr_22 = 0;
  uint8_t v4_flowspec = 0;
  uint8_t v6_flowspec = 0;
  uint8_t span_id_rx = 0;
  uint8_t span_id_tx = 0;
  uint8_t span_acl = 0;  // goes with the two mirror ids
  uint8_t ipv4_egr_acl_id = 0;
  uint8_t ipv6_egr_acl_id = 0;

  uint32_t ipv4_acl_id_set = 0;
  uint32_t ipv6_acl_id_set = 0;
  uint32_t qos_id_set = 0;
  uint32_t qos_id_egress_set = 0;
  uint32_t policer_set = 0;
  uint32_t l2_rewrite_inner_vlan_set = 0;
  uint32_t l2_acl_id_set = 0;
  uint32_t stats_id_set = 0;
  uint32_t lif_attr_20_set = 0;
  uint32_t lif_attr_21_set = 0;
  uint32_t lif_attr_22_set = 0;
  uint32_t v4_flowspec_set = 0;
  uint32_t v6_flowspec_set = 0;
  uint32_t span_id_rx_set = 0;
  uint32_t span_id_tx_set = 0;
  uint32_t ipv4_egr_acl_id_set = 0;
  uint32_t ipv6_egr_acl_id_set = 0;

  // BGP policy accounting.
  uint32_t ipv4_bgp_pa_on = 0;
  uint32_t ipv6_bgp_pa_on = 0;
  uint32_t ipv4_bgp_pa_off = 0;
  uint32_t ipv6_bgp_pa_off = 0;
  uint32_t reserved = 0;
};
static_assert(sizeof(extlif_info_t) == 120 && offsetof(extlif_info_t, ipv4_bgp_pa_on) == 100);

// Writes a value of an `extlif_info_t` together with its set word.
#define EXTLIF_INFO_SET(info, attribute, value, is_set) ((info).attribute = (value), (info).attribute##_set = (is_set))

// A walk that hands an interface's QoS on to its L2 sub-interfaces.
struct extlif_sub_intf_ctx_t {
  uint32_t trans = 0;
  uint8_t flags = 1;
  uint32_t npu = 0;
  uint32_t parent_ifh = 0;
  uint32_t child_ifh = 0;  // written by the walk's callback
  uint32_t ingress_qos_set = 0;
  uint32_t egress_qos_set = 0;
  extlif_info_t info = {};
};
static_assert(sizeof(extlif_sub_intf_ctx_t) == 148);

// A walk that hands an interface's egress QoS map on to its sub-interfaces or its MPLS next hops.
struct extlif_egr_qmap_ctx_t {
  uint32_t trans = 0;
  uint32_t npu = 0;
  uint32_t ifh = 0;
  uint32_t map_type = 0;
  uint32_t map_id = 0;
  uint32_t rif = 0;
  qosprofile_refkey_t qosprofile_refkey = {};  // of L3 maps
};
static_assert(sizeof(extlif_egr_qmap_ctx_t) == 96);

// What a write of wide data did to its entry.
inline constexpr uint32_t widedata_created = 1;
inline constexpr uint32_t widedata_removed = 2;

// A write changes the values whose valid bits are set. The entry lasts while one of its values is not 0.
struct extlif_l2_widedata_t {
  uint32_t l2_proto_bit_0 : 1 = 0;
  uint32_t : 1;
  uint32_t mac_secure : 1 = 0;
  uint32_t : 3;
  uint32_t l2_proto_bit_6 : 1 = 0;
  uint32_t : 5;
  uint32_t l2_acl_id : 8 = 0;
  uint32_t sc_policer_on : 1 = 0;
  uint32_t : 11;

  uint32_t sc_policer_id : 15 = 0;
  uint32_t : 6;
  uint32_t l2_proto_bit_0_valid : 1 = 0;
  uint32_t : 1;
  uint32_t mac_secure_valid : 1 = 0;
  uint32_t l2_proto_bit_6_valid : 1 = 0;
  uint32_t : 4;
  uint32_t l2_acl_id_valid : 1 = 0;
  uint32_t sc_policer_on_valid : 1 = 0;
  uint32_t sc_policer_id_valid : 1 = 0;

  uint32_t status : 2 = 0;
};
static_assert(sizeof(extlif_l2_widedata_t) == 12);

struct extlif_l3_widedata_t {
  uint32_t ipv4_acl_id : 10 = 0;
  uint32_t ipv6_acl_id : 10 = 0;
  uint32_t bgp_pa_counter : 10 = 0;
  uint32_t : 2;
  uint32_t : 32;

  uint32_t : 28;
  uint32_t bgp_pa_on : 1 = 0;
  uint32_t bgp_pa_off : 1 = 0;
  uint32_t ipv6_acl_id_valid : 1 = 0;
  uint32_t ipv4_acl_id_valid : 1 = 0;

  uint32_t status : 2 = 0;
};
static_assert(sizeof(extlif_l3_widedata_t) == 16);

// The index of the in-LIF behind a gport that names none.
inline constexpr uint32_t no_inlif_index = 0xFFFFFFFF;

extern "C" {

// Whether MPLS next hops get the card's global egress QoS map.
extern uint32_t G_dnxsdk_program_global_encap;

// With `lif` 0 the SDK finds the LIF by the interface handle.
int dnxsdk_prog_extlif_info(uint32_t trans, uint32_t npu, const extlif_info_t* info, uint32_t lif, uint32_t ifh,
                            uint8_t ifh_type);

// Programs the context's child with the context's attributes.
int dnxsdk_extlif_l2intf_sub_intf_update(const extlif_sub_intf_ctx_t* ctx, uint32_t intf_type);

// Programs the counter of a LIF that has no ext-LIF object, from a key object.
int dnxsdk_l3intfrxstats_prog_extlif(const srv_extlif_st* extlif);

int dnxsdk_l2_inlif_data_add(uint32_t npu, bool replace, uint32_t inlif, uint32_t data);
int dnxsdk_l2_inlif_data_delete(uint32_t npu, uint32_t inlif);

int dnxsdk_extlif_exem_widedata_update(uint32_t trans, uint32_t npu, uint32_t ifh, uint8_t ifh_type, uint32_t lif,
                                       extlif_l2_widedata_t* data);
int dnxsdk_extlif_exem_l3_widedata_update(uint32_t trans, uint32_t npu, uint32_t ifh, uint8_t ifh_type, uint32_t rif,
                                          extlif_l3_widedata_t* data);

// `id` is the RIF for `ifh_type_l3`, and otherwise the LIF.
int dnxsdk_extlif_exem_widedata_delete(uint32_t trans, uint32_t npu, uint32_t ifh, uint8_t ifh_type, uint32_t id);
}
