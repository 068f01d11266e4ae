// Bridge domains: the VSI, its multicast groups, its MAC table, and the BVI that routes out of it.
#pragma once

#include <cstdint>

#include "vog/types.h"

// A multicast group id that names no group.
inline constexpr uint32_t no_multicast_group = 128001;

// The size of the record that `dnxsdk_l2_bridge_mac_addr_get` fills, and where the entry's age is in it: the
// first generation's age state (6 is the youngest), or the second's age in seconds, which it reports only when the
// word at `l2_addr_flags_offset` asks for it.
inline constexpr size_t l2_addr_record_size = 604;
inline constexpr size_t l2_addr_flags_offset = 4;
inline constexpr size_t l2_addr_age_offset = 228;
inline constexpr uint32_t l2_addr_want_age = 64;

// Values of a flush's `mode`: the learnt entries of the VSI, or all of them.
inline constexpr uint32_t flush_learnt_macs = 0;
inline constexpr uint32_t flush_all_macs = 1;

// A bridge's groups, passed by value in this order.
struct bridge_mcids_t {
  uint32_t flood_mcid;
  uint32_t bd_egress_mcid;
  uint32_t snoop_mcid;
  uint32_t snoop_copy_mcid;
};

// What the adaptation core knows of an NPU's bridges.
struct tuk_l2bridge_npu_resource_t {
  uint32_t resource_attr[3];
  uint32_t bridges_in_hw;
};

extern "C" {

// Null for an NPU that the card does not have.
const tuk_l2bridge_npu_resource_t* tuk_l2bridge_get_npu_resource_info(uint32_t npu);

bool platform_is_npu_in_native_mode(uint32_t npu);

// The network groups of split horizon, which an NPU needs while it has a bridge.
int dnxsdk_l2_switch_network_group_config(uint32_t npu, uint8_t enable);

// The create makes the flood group, and with `snoop_mode` 2 the snooping pair. The delete removes every group of
// the record and every MAC entry of the VSI. `mc_encap` is in and out, and valid when `mc_encap_valid` says so.
int dnxsdk_l2_bridge_create(uint32_t trans, uint32_t npu, uint32_t bridge_id, uint16_t vsi, bridge_mcids_t groups,
                            uint32_t snoop_mode, uint16_t aging_cycles, uint16_t* aging_out, uint32_t* mc_encap,
                            uint32_t* mc_encap_valid);
int dnxsdk_l2_bridge_delete(uint32_t trans, uint32_t npu, uint32_t bridge_id, bridge_mcids_t groups, uint16_t vsi,
                            uint32_t recycle_lif, uint32_t recycle_encap_id, uint16_t bvi_rif, uint32_t esem_gport,
                            uint32_t delete_attr, uint8_t is_bvi, uint32_t snoop_mode, uint32_t mc_recycle_encap);

// `limit` counts one more than the MACs allowed; 0 is no limit.
int dnxsdk_l2_mac_limit_set(uint32_t npu, uint16_t vsi, uint32_t limit);
int dnxsdk_l2_mac_distrib_refresh_set(uint32_t npu, uint16_t vsi, uint8_t refresh);
int dnxsdk_l2bridge_update_mac_aging_cycles(uint32_t trans, uint32_t npu, uint16_t cycles, uint16_t vsi,
                                            uint32_t bridge_id, uint8_t enable, uint16_t* cycles_out);
int dnxsdk_l2bridge_update_flood_disable(uint32_t trans, uint32_t npu, uint16_t vsi, uint32_t flood_mcid,
                                         uint32_t flood_kind, uint8_t disable);
int dnx_l2_bd_igmp_snoop_pgm(uint32_t trans, uint32_t npu, uint16_t vsi, uint8_t profile, uint32_t flood_mcid);
int dnxsdk_l2_bridge_flush_mac(uint32_t trans, uint32_t npu, uint32_t mode, uint16_t vsi);

// The BVI's own MAC in the my-MAC TCAM, as a pair of entries.
int dnxsdk_bvi_mac_add_in_vrid_mymac_tcam(uint32_t trans, uint8_t npu, const mac_addr_t* mac, uint16_t vsi,
                                          uint32_t* entry_id, uint32_t* entry_id2);
int dnxsdk_bvi_mac_del_in_vrid_mymac_tcam(uint32_t trans, uint8_t npu, uint32_t entry_id, uint32_t entry_id2);

// The split-horizon class of a LIF, and on the second generation the egress profile of a recycle out-LIF.
int dnxsdk_l2_bridge_port_update_orientation(uint32_t trans, uint32_t npu, uint32_t lif, uint8_t orientation,
                                             uint8_t is_hub);
int dnxsdk_l2_recycle_outlif_erpp_outlif_profile_update(uint32_t trans, uint32_t npu, uint32_t lif, uint8_t profile);

// A copy of what floods the group to the BVI's recycle encapsulation. Adding it again is no failure.
int dnxsdk_l2_bridge_bvi_update_ing_mcast_replication(uint32_t trans, uint8_t npu, uint32_t bridge_id, uint32_t mcid,
                                                      uint32_t encap_id, uint8_t enable);

// BVI mode 2: the out-LIFs of the BVI's IPv4 and IPv6 traffic.
int dnxsdk_bvi_proto_outlif_create(uint32_t npu, uint32_t trans, uint32_t* outlif, uint16_t vsi);
int dnxsdk_bvi_proto_outlif_delete(uint32_t npu, uint32_t trans, uint32_t outlif);

// The groups of a bridge beyond its flood group. The snooping group replicates to its copy group by
// `dhcp_snoop_copy_gport`, which `dnxsdk_l2_multicast_ingress_delete` removes. A destroy takes a group of either kind.
inline constexpr uint32_t dhcp_snoop_copy_gport = 0x33FFC000;
int dnxsdk_create_dhcp_snoop_multicast_group(uint32_t trans, uint32_t npu, bridge_mcids_t groups);
int dnxsdk_delete_fmq_from_ingress_multicast(uint32_t trans, uint32_t npu, bridge_mcids_t groups);
int dnxsdk_create_egress_multicast_for_bd(uint32_t trans, uint32_t npu, bridge_mcids_t groups);
int dnxsdk_multicast_destroy(uint32_t npu, uint32_t mcid);

// MAC entries, keyed by VSI and MAC. An add overwrites, except that the second generation refuses to overwrite with
// BCM_E_EXISTS when `mac_attr_8` and `is_local` are both 0. A delete of a missing entry succeeds. What the
// attributes mean is the SDK's; the callers name what they pass.
int dnxsdk_l2_bridge_mac_add(uint32_t trans, uint32_t npu, uint16_t vsi, uint32_t dest_fec, const mac_addr_t* mac,
                             uint8_t mac_attr_6, uint8_t is_static, uint8_t mac_attr_8, uint8_t mac_attr_9,
                             uint8_t mac_attr_10, uint8_t mac_attr_11, uint8_t mac_attr_12, uint32_t gport,
                             uint32_t encap_id, uint8_t gport_valid, uint32_t mac_extra, uint8_t is_local);
int dnxsdk_l2_bridge_mac_delete(uint32_t trans, uint32_t npu, uint16_t vsi, const mac_addr_t* mac);
int dnxsdk_l2_bridge_mac_delete_j2(uint32_t trans, uint32_t npu, uint16_t vsi, uint32_t dest_fec, const mac_addr_t* mac,
                                   uint8_t is_static, uint8_t mac_attr_8, uint8_t mac_attr_9, uint8_t mac_attr_10,
                                   uint8_t mac_attr_11, uint32_t gport, uint32_t encap_id, uint8_t gport_valid,
                                   uint32_t mac_extra, uint8_t is_local);

// Where a MAC was learnt, asked of the card's L2 table.
int dnxsdk_l2_mac_lookup_get_info(uint32_t npu, uint16_t vsi, const mac_addr_t* mac, uint32_t* gport, uint32_t* sysport,
                                  uint32_t* encap_id, uint32_t* bport_ifh, uint8_t* is_bundle);
// Fills `l2_addr_record_size` bytes.
int dnxsdk_l2_bridge_mac_addr_get(uint32_t trans, uint32_t npu, const mac_addr_t* mac, uint16_t vsi, void* record);
}
