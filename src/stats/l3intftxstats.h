// What the owners of adjacencies call to have their transmitted traffic counted: either in a statistics object, or in
// a descriptor of the kind `l3intftxstats_rdesc`.
#pragma once

#include "vog/object.h"

// Values of an owner's `l3txstats_proto`.
inline constexpr uint8_t tx_proto_ipv4 = 0;
inline constexpr uint8_t tx_proto_ipv6 = 1;
inline constexpr uint8_t tx_proto_mpls = 2;

enum class TxFlavour : int32_t { link_level = 0, tunnel = 1, srv6 = 2 };

// The `is_ip_form` argument tells the two tables of a kind apart: set, a next hop is an `ipllnh` or `ip6llnh` and not
// a `macllnh`.
enum class TxOwnerKind : int32_t { next_hop = 0, ip_tunnel = 1, tunnel_handle = 2 };

// The owner of the kind `tunnel_handle`, which belongs to no table.
struct TxTunnelOwner {
  uint64_t handle;
  uint64_t npu_mask;
  uint32_t encap_id;
};

// Chooses the statistics type of an adjacency.
EXPORTED void tuk_l3intftxstats_supported_nh(uint8_t proto, int32_t mpls_proto, int32_t is_ipv6, TxFlavour flavour,
                                             uint32_t* stats_type, uint32_t* supported);

// These write the adjacency's statistics object. Counting is best effort, so they only trace a failure.
EXPORTED void tuk_l3_intf_tx_stats_cre_upd(uint32_t encap_id, const void* owner, bool is_ipv6, bool all_npus,
                                           uint32_t rdesc_id, uint32_t stats_type, TxOwnerKind kind, bool is_ip_form);
EXPORTED void tuk_l3_intf_tx_stats_delete(uint32_t stats_type, const void* owner, bool is_ipv6, TxOwnerKind kind,
                                          bool is_ip_form);
EXPORTED void tuk_srv_l3intftxstats_cre_upd_del_npu(uint32_t intf, uint32_t npu, int32_t esem_gport,
                                                    uint32_t stats_type, int32_t add);

// These map and release the counters of a descriptor. `core` is 0, 1, or 2 for both.
EXPORTED tuk_gulvatno vog_dnx_l3intftxstats_id_cre(uint32_t stats_type, uint32_t npu, const uint32_t* encap_id,
                                                   uint8_t core, uint32_t rdesc_id);
EXPORTED tuk_gulvatno vog_dnx_l3intftxstats_id_del(uint32_t stats_type, uint32_t npu, uint8_t core, uint32_t rdesc_id);
EXPORTED tuk_gulvatno vog_dnx_l3intftxstats_id_update(const void* object, uint32_t stats_type, uint64_t new_npu_mask,
                                                      uint64_t old_npu_mask, uint32_t calling_npu,
                                                      const uint32_t* encap_id, uint8_t core, uint32_t rdesc_id);
EXPORTED tuk_gulvatno srm_dnx_cmn_l3if_tx_id_cre_hw(uint32_t stats_type, uint32_t npu, const uint32_t* encap_id,
                                                    uint8_t core, uint32_t rdesc_id);
EXPORTED tuk_gulvatno srm_dnx_cmn_l3if_tx_id_del_hw(uint32_t stats_type, uint32_t npu, uint8_t core, uint32_t rdesc_id);
