// EVPN all-active multihoming: the split-horizon entries of Ethernet segments, the ESI data of remote peers, and the
// label range of inclusive-multicast routes.
#pragma once

#include <cstdint>

// An entry or handle that does not exist.
inline constexpr uint32_t no_evpn_entry = 0xFFFFFFFF;

extern "C" {

// Two TCAM entries that map the segment's ESI label, with and without control word, to its port. With `replace` the
// entries given are written again in place; otherwise their ids are chosen.
int dnxsdk_l2_evpn_local_shl_create(uint32_t trans, uint32_t replace, uint8_t flag, uint32_t npu, uint32_t attr_a,
                                    uint32_t attr_b, uint32_t attr_c, uint32_t label, uint32_t* esi_entry,
                                    uint32_t* esi_cw_entry, int32_t kind);
int dnxsdk_l2_evpn_local_shl_delete(uint32_t trans, uint32_t npu, uint32_t esi_entry, uint32_t esi_cw_entry);

// The egress filter that keeps BUM traffic of the segment's peers off its local port.
int dnxsdk_l2_evpn_egress_filter_create(uint32_t trans, uint8_t flag, uint32_t npu, uint32_t attr_a, uint32_t attr_b,
                                        uint32_t attr_c, uint32_t* entry);
int dnxsdk_l2_evpn_egress_filter_delete(uint32_t trans, uint32_t npu, uint32_t entry);

// First generation: one ESI-to-peer entry of a port, known by the handle that the add returns.
int dnxsdk_l2_evpn_add_or_delete_esi_to_peer_id_data(uint32_t trans, uint32_t add, uint32_t npu, uint32_t gport,
                                                     uint32_t esi, uint32_t peer, uint32_t member_port,
                                                     uint32_t* handle);

// Second generation: an entry of the peer-id ESI database.
int dnxsdk_l2_evpn_add_peer_id_esidb_j2(uint32_t npu, uint32_t peer, uint32_t esi, uint32_t target);
int dnxsdk_l2_evpn_delete_peer_id_esidb_j2(uint32_t npu, uint32_t peer, uint32_t esi, uint32_t target);

// A setting: the range of IML labels, enabled or not.
int dnxsdk_l2_iml_range_set(uint32_t npu, uint32_t start, uint32_t end, uint32_t enable);
}
