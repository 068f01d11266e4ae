// The operations of the L3 interface table. Those that reach the hardware answer the SDK's result, unmapped.
#pragma once

#include "interfaces/l3intf_mtu.h"
#include "sdk/extlif.h"

// Values of `intf_type`, beside `l3intf_type_tunnel`.
inline constexpr uint32_t l3intf_type_with_station = 1;
inline constexpr uint32_t l3intf_type_bundle = 2;
inline constexpr uint32_t l3intf_type_multipoint = 4;

// A walk that gives a parent's MAC to its sub-interfaces.
struct l3_child_sub_ctx_t {
  uint32_t parent_ifh = 0;
  mac_addr_t mac{};
  uint64_t npu_mask = 0;
  uint32_t trans = 0;
};

EXPORTED bool srv_l3intf_is_asic_j2_family(uint32_t npu);

// The stations that accept the interface's MAC. A MAC of the system's own range needs none.
EXPORTED tuk_gulvatno srv_l3intf_src_mac_station_create(uint32_t trans, uint32_t npu, srv_l3intf_t intf,
                                                        const mac_addr_t* system_mac);
EXPORTED tuk_gulvatno srv_l3intf_src_mac_station_delete(int64_t trans, int32_t npu, srv_l3intf_t intf);

// The first generation can vary only the low 12 bits of the system's MAC.
EXPORTED void srv_l3intf_build_src_mac_from_global_mac(const mac_addr_t* intf_mac, const mac_addr_t* system_mac,
                                                       mac_addr_t* out);

// The stations of BFD over bundle. Unless `force` is 1, none is added when `old` had BFD on already.
EXPORTED tuk_gulvatno srv_l3intf_bob_station_add(uint32_t trans, uint32_t npu, srv_l3intf_t old, srv_l3intf_t intf,
                                                 uint32_t force);
EXPORTED tuk_gulvatno srv_l3intf_bob_station_delete(uint64_t trans, int32_t npu, srv_l3intf_t intf);

// `mac` holds the address in its low six bytes, the first byte lowest.
EXPORTED tuk_gulvatno srv_l3_child_sub_update(uint64_t npu_mask, uint32_t parent_ifh, uint64_t mac, uint32_t trans);
EXPORTED tuk_gulvatno srv_l3_child_sub_update_cb(srv_l3intf_t intf, l3_child_sub_ctx_t* ctx);

inline bool wants_accounting(const srv_l3intf_st& intf) {
  return intf.ipv4_bgp_pa_enable != 0 || intf.ipv6_bgp_pa_enable != 0;
}

// BGP policy accounting: its switches on the LIF below the interface, and its counter in the RIF's wide data.
EXPORTED bool srv_l3intf_bgp_pa_feature_enabled(uint32_t npu);
EXPORTED tuk_gulvatno srv_l3intf_bgp_pa_prog_extlif_info(srv_l3intf_t intf, uint32_t npu, uint32_t disable);
EXPORTED tuk_gulvatno srv_l3intf_bgp_pa_exem_widedata_update(uint32_t trans, uint32_t npu, uint32_t ifhandle,
                                                             uint32_t rif, uint32_t stats_id, uint32_t ipv4_pa,
                                                             uint32_t ipv6_pa, uint32_t disable, uint32_t is_sub);

// In BVI mode 2, the LIF on which packets come back from the bridge, and the ESEM entry that leads to it.
EXPORTED tuk_gulvatno srv_l3intf_bvi_recycle_lif_create(srv_l3intf_t intf, uint32_t npu);

// Gives a sub-interface's ext-LIF the egress L3 map of its parent.
EXPORTED void srv_l3intf_sub_intf_egress_map_copy(srv_l3intf_t intf, uint32_t npu);

// For the ext-LIF table. The first answers the lookup's result; the second is the callback of a walk.
EXPORTED tuk_gulvatno srv_extlif_l3intf_check_sub(uint32_t ifhandle, uint32_t* is_sub);
EXPORTED tuk_gulvatno srv_extlif_l3intf_egress_sub_intf_update(srv_l3intf_t intf, extlif_egr_qmap_ctx_t* ctx);
