// Multicast groups (MCIDs) and their replications.
//
// Ingress and egress groups are apart: an ingress group replicates to LIFs before the fabric, an egress group to the
// outgoing interfaces of one NPU. Deleting a group removes its replications. A replication is known by its interface,
// RIF or domain and its encapsulations, not by its port; removing one that the group does not hold is refused.
#pragma once

#include <cstddef>
#include <cstdint>

// Kinds of groups.
inline constexpr uint32_t mcid_kind_l2_ipv4_route = 1;
inline constexpr uint32_t mcid_kind_l2_ipv6_route = 2;
inline constexpr uint32_t mcid_kind_ip_list = 3;

// The last argument of `dnx_ipmc_mc_id_delete`.
inline constexpr uint32_t mcid_egress = 0;
inline constexpr uint32_t mcid_ingress = 1;

// A replication entry of a batch, which the batch calls fill and `dnx_multicast_repl_batch` consumes.
inline constexpr size_t replication_entry_size = 36;

// Ops of the list updates of snooping routes.
inline constexpr uint32_t mcolist_remove = 0;
inline constexpr uint32_t mcolist_add = 1;

extern "C" {

int dnx_ipmc_mc_id_create(uint32_t trans, uint32_t npu, uint32_t mcid, uint32_t kind);
int dnx_ipmc_mc_id_delete(uint32_t trans, uint32_t npu, uint32_t mcid, uint32_t kind, uint32_t ingress);
int dnx_ipmc_ingress_mc_id_create(uint32_t trans, uint32_t npu, uint32_t mcid, uint32_t kind);
int bcm_multicast_destroy(uint32_t npu, uint32_t mcid);  // of an ingress group

// Ingress MCIDs are one space for the whole card.
int dnxsdk_alloc_ingress_mcid(uint32_t* mcid, uint32_t trans);
int dnxsdk_free_ingress_mcid(uint32_t mcid, uint32_t trans);

// A replication of an ingress group to a destination port, known by its encapsulation.
int dnxsdk_l2_multicast_ingress_add(uint32_t trans, uint32_t npu, uint32_t mcid, uint32_t port, uint32_t encap);
int dnxsdk_l2_multicast_ingress_delete(uint32_t trans, uint32_t npu, uint32_t mcid, uint32_t port, uint32_t encap);

// The first generation replaces a group's whole list at once: each batch call fills one entry, and the last call
// writes `count` of them, also none.
int dnx_l3_ipmc_ole_batch(uint32_t trans, uint32_t npu, uint32_t mcid, uint32_t intf, uint32_t rif, uint32_t* port,
                          uint32_t flags, uint32_t* encap_id, uint32_t l3_arg, void* entry);
int dnx_l2_ipmc_ole_batch(uint32_t trans, uint32_t ip_list, uint32_t npu, uint32_t mcid, uint32_t intf,
                          uint32_t l2_domain, uint32_t reserved, uint32_t l2_encap_id, uint32_t* port, uint32_t flags,
                          uint32_t option_flag, uint32_t option_value, void* entry, uint8_t use_short_port,
                          uint8_t domain_flag, uint32_t domain_arg);
int dnx_multicast_repl_batch(uint32_t npu, uint32_t mcid, uint32_t count, const void* entries);

// The second generation adds and removes one replication at a time. `encap_id` may be null.
int dnx_l3_j2_ipmc_ole_add(uint32_t trans, uint32_t npu, uint32_t mcid, uint32_t intf, uint32_t rif, uint32_t* port,
                           uint32_t flags, uint32_t* encap_id, uint32_t l3_arg, uint32_t reserved);
int dnx_l2_j2_ipmc_ole_add(uint32_t trans, uint32_t ip_list, uint32_t npu, uint32_t mcid, uint32_t intf,
                           uint32_t l2_domain, uint32_t reserved, uint32_t l2_encap_id, uint32_t* port,
                           uint32_t* encap_id, uint32_t flags, uint32_t option_flag, uint32_t option_value,
                           uint32_t l2_encap_word, uint32_t domain_flag, uint32_t domain_arg);
int dnx_l3_ipmc_ole_remove(uint32_t trans, uint32_t npu, uint32_t mcid, uint32_t intf, uint32_t rif, uint32_t* port,
                           uint32_t flags, uint32_t encap_id, uint32_t l3_arg, uint32_t reserved);
int dnx_l2_ipmc_ole_remove(uint32_t trans, uint32_t ip_list, uint32_t npu, uint32_t mcid, uint32_t intf,
                           uint32_t l2_domain, uint32_t reserved, uint32_t l2_encap_id, uint32_t* port, uint32_t flags,
                           uint32_t option_flag, uint32_t option_value, uint32_t encap_id, uint32_t domain_flag,
                           uint32_t domain_arg);

// The EVPN tunnel LIFs and the BVI recycle LIF of a bridge, as members of a group. They may be added before the
// group exists.
int dnxsdk_update_evpn_tunnel_lif_to_ingress_fgid(uint32_t trans, uint32_t npu, uint32_t evpn_encap_id,
                                                  uint32_t ingress_mcid, uint32_t add);
int dnxsdk_update_evpn_tunnel_lif_to_mcolist(uint32_t trans, uint32_t bridge_id, uint32_t npu, uint32_t ingress_mcid,
                                             uint32_t egress_mcid, uint32_t op);
int dnxsdk_update_bvi_recycle_lif_to_mcolist(uint32_t trans, uint32_t bridge_id, uint32_t npu, uint32_t ingress_mcid,
                                             uint32_t op, uint32_t flags, uint64_t bridge_handle);

// Whether the NPU replicates a mesh group to its own members and to those of other NPUs; both 0 end it.
int dnx_meshmc_setup_mesh(uint32_t npu, uint32_t reserved, uint32_t mcid, uint32_t local, uint32_t others);

// A text of the group's state, to be freed with free().
int dnxsdk_ipmc_mcid_get_sdk_state(uint32_t unit, uint32_t mcid, uint32_t flags, uint64_t options, char** text);

void dnx_mcid_ing_egr_resource_stats_update(uint32_t npu, uint32_t operation, int sdk_result, uint32_t kind,
                                            uint32_t ingress, uint32_t count);
}
