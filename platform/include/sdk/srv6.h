// SRv6: the settings that an NPU's encapsulations share, local SIDs (a termination that matches the SID into a
// decapsulation in-LIF, and the adjacency entries of End.X-style behaviours), and the encapsulations that push a
// segment list.
//
// SIDs, masks, sources and segment lists are IPv6 addresses as they are on the wire. A segment list is four of them.
#pragma once

#include <cstdint>

#include "vog/types.h"

// The SIDs of one encapsulation.
inline constexpr uint32_t max_srv6_sids = 4;

extern "C" {

// The recycle path that the first generation sends SRv6 packets round before it encapsulates them. Its ids are
// reserved for the card, and given back by the encapsulation id alone.
int dnxsdk_srv6_recycle_reserve_ids(uint32_t trans, uint32_t npu, uint32_t* fec_id, uint32_t* rif, uint32_t* encap_id);
int dnxsdk_srv6_recycle_release_ids(uint32_t trans, uint32_t npu, uint32_t encap_id);
int dnxsdk_srv6_recycle_create(uint32_t trans, uint32_t npu, uint32_t encap_id, uint32_t rif, uint32_t fec_id);
int dnxsdk_srv6_recycle_delete(uint32_t trans, uint32_t npu, uint32_t encap_id, uint32_t rif, uint32_t fec_id);

// Settings of an NPU's encapsulations. Each overwrites what it sets.
int dnxsdk_srv6_encap_sip_set(uint32_t trans, uint32_t npu, const ipv6_bytes_t* sip);
int dnxsdk_srv6_encap_locator_set(uint32_t trans, uint32_t npu, const ipv6_bytes_t* locator, uint32_t prefix_len);
int dnxsdk_srv6_encap_usid_block_set(uint32_t trans, uint32_t npu, const ipv6_bytes_t* usid_block, uint32_t prefix_len);
int dnxsdk_srv6_evpn_nh_proto_set(uint32_t trans, uint32_t npu, uint8_t evpn_nh_proto);

// The second generation's traffic-manager compensation for the SRv6 header. It holds for the whole card.
int dnxsdk_j2_srv6_tm_compensation_profile_configure();

// First-generation adjacency entries of a SID, one for each mode. A modify replaces an entry, which must be there.
int dnxsdk_l3_add_srv6_endx(uint32_t trans, uint32_t npu, const ipv6_bytes_t* sid, uint32_t mode, uint32_t argument,
                            bool modify, bool usid);
int dnxsdk_l3_delete_srv6_endx(uint32_t trans, uint32_t npu, const ipv6_bytes_t* sid, uint32_t mode);

// First-generation termination of a SID into its in-LIF.
int dnxsdk_srv6_term_create(uint32_t trans, uint32_t npu, const ipv6_bytes_t* sid, const ipv6_bytes_t* sid_mask,
                            uint32_t decap_kind, uint32_t is_bridged, uint32_t vsi, uint32_t vrf, uint32_t tunnel_id,
                            uint32_t destination, uint32_t has_out_lif, uint32_t out_lif, bool modify, bool usid);
int dnxsdk_srv6_term_delete(uint32_t npu, const ipv6_bytes_t* sid, const ipv6_bytes_t* sid_mask, uint32_t decap_kind,
                            uint32_t vrf, uint32_t tunnel_id);

// Second-generation termination. `two_lifs` tells whether the SID took a second in-LIF.
int dnxsdk_j2_srv6_term_create(uint32_t trans, uint32_t npu, uint32_t term_param, const ipv6_bytes_t* sid,
                               const ipv6_bytes_t* sid_mask, uint32_t action, uint32_t tunnel_id, uint32_t term_attr,
                               uint32_t adjacency, uint32_t propagate_cos, uint32_t propagate_ttl, bool replace,
                               uint32_t sid_format, uint32_t* two_lifs);
int dnxsdk_j2_srv6_term_delete(uint32_t trans, uint32_t npu, const ipv6_bytes_t* sid, const ipv6_bytes_t* sid_mask,
                               uint32_t action, uint32_t tunnel_id, uint32_t term_attr, uint32_t sid_format,
                               uint32_t* two_lifs);

// Encapsulations, keyed by tunnel id. A create with `modify` replaces an encapsulation, which must be there; one with
// `retry` alone also accepts an encapsulation that is there. The deletes answer 0 for one that is not there.
int dnxsdk_srv6_encap_create(uint32_t trans, uint32_t npu, const ipv6_bytes_t* source, const ipv6_bytes_t* sids,
                             uint32_t num_sids, uint32_t srv6_type, uint32_t tunnel_id, uint32_t next_encap,
                             uint32_t traffic_class, uint32_t flow_label, uint32_t hop_limit, uint32_t propagate_ttl,
                             uint32_t propagate_cos, bool modify, bool retry, bool counted);
int dnxsdk_srv6_encap_delete(uint32_t trans, uint32_t npu, uint32_t srv6_type, uint32_t tunnel_id, uint32_t num_sids,
                             bool retry);

// One level of a micro-SID encapsulation. `encap_out`, unless null, receives the encapsulation id of the level.
int dnxsdk_srv6_usid_encap_create(uint32_t trans, uint32_t npu, const ipv6_bytes_t* source, const ipv6_bytes_t* sids,
                                  uint32_t srv6_type, uint32_t next_sid, uint32_t level, uint32_t usid_count,
                                  uint32_t width, uint32_t usid_attr, uint32_t tunnel_id, uint32_t* encap_out,
                                  uint32_t next_encap, uint32_t kind, bool modify, bool retry, bool counted);
int dnxsdk_srv6_usid_encap_delete(uint32_t trans, uint32_t npu, uint32_t tunnel_id, bool retry);

// First-generation EVPN over SRv6: the SRv6 encapsulation, and the MPLS one that carries the service label over it.
int dnxsdk_srv6_evpn_encap_create(uint32_t trans, uint32_t npu, const ipv6_bytes_t* sids, uint32_t evpn_attr,
                                  uint32_t tunnel_id, uint32_t* encap_out, uint32_t next_encap, uint32_t traffic_class,
                                  uint32_t flow_label, uint32_t hop_limit, bool multi_level, bool modify, bool retry,
                                  bool counted);
int dnxsdk_mpls_srv6_evpn_encap_create(uint32_t trans, uint32_t npu, const ipv6_bytes_t* sids, uint32_t evpn_attr,
                                       uint32_t tunnel_id, uint32_t srv6_encap, uint32_t vlan, bool multi_level,
                                       bool modify);
int dnxsdk_srv6_evpn_encap_delete(uint32_t trans, uint32_t npu, uint32_t tunnel_id, bool retry);
int dnxsdk_mpls_srv6_evpn_encap_delete(uint32_t trans, uint32_t npu, uint32_t tunnel_id, bool retry);

// A binding SID's encapsulation, which recycles the packet on `rif`.
int dnxsdk_srv6_recycle_encap_create(uint32_t trans, uint32_t npu, uint32_t rif, uint32_t tunnel_id,
                                     uint32_t recycle_param, bool modify, bool retry);
int dnxsdk_srv6_recycle_encap_delete(uint32_t trans, uint32_t npu, uint32_t tunnel_id, uint32_t fec_id, bool retry);

// Path tracing of the second generation: `operation` 1 adds, 2 changes and 3 removes an interface's settings.
int dnxsdk_j2_srv6_pt_intf_update(uint8_t pt_attr1, uint16_t pt_attr2, uint32_t pt_attr3, uint16_t pt_attr4,
                                  uint32_t reserved, uint32_t operation);
}
