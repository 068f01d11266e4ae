// What the files of the bridge-port table share: the port's flags and requests, its members, and the steps that its
// identifier phases and its programming both take.
#pragma once

#include <cstdint>
#include <vector>

#include "common/fec.h"
#include "sdk/bridge.h"
#include "sdk/tm.h"
#include "tables/l2bridgeport.h"

// Bits of `bport_flags`.
inline constexpr uint32_t bport_flag_evpn = 0x1;  // keeps an EVPN port's learn FEC off its MPLS encapsulation
inline constexpr uint32_t bport_flag_learn = 0x2;
inline constexpr uint32_t bport_flag_mac_secure = 0x8;
inline constexpr uint32_t bport_flag_learn_to_trap = 0x20;  // the learn FEC points at the trap, not at the port
inline constexpr uint32_t bport_flag_uuc_block = 0x40;
inline constexpr uint32_t bport_flag_mode4_unprotected = 0x80;
inline constexpr uint32_t bport_flag_flush_attr = 0x800;   // passed on to the MAC flush
inline constexpr uint32_t bport_flag_mpls_learn = 0x1000;  // the learn FEC takes the MPLS encapsulation
inline constexpr uint32_t bport_flag_no_flood = 0x2000;
inline constexpr uint32_t bport_flag_dhcp_snoop = 0x4000;
inline constexpr uint32_t bport_flag_static_macs = 0x8000;  // the bridge's static MACs wait for this port
inline constexpr uint32_t bport_flag_second_group = 0x10000;

// Bits of `bport_update_op`: what an update carries.
inline constexpr uint32_t bport_op_uuc_block = 0x4;
inline constexpr uint32_t bport_op_flood_follows_flag = 0x8;
inline constexpr uint32_t bport_op_members_moved = 0x100;
inline constexpr uint32_t bport_op_mac_flush = 0x800;
inline constexpr uint32_t bport_op_orientation = 0x1000;
inline constexpr uint32_t bport_op_destination = 0x2000;  // sys_port or encap_id changed
inline constexpr uint32_t bport_op_fec_pair = 0x4000;
inline constexpr uint32_t bport_op_learn_setting = 0x8000;
inline constexpr uint32_t bport_op_wide_data = 0x10000;
inline constexpr uint32_t bport_op_vrrp_members = 0x20000;
inline constexpr uint32_t bport_op_remote_ves = 0x40000;

// Values of `bm_state`.
inline constexpr uint32_t member_none = 0;
inline constexpr uint32_t member_active = 3;

inline constexpr uint32_t max_members = 64;
inline constexpr uint32_t single_lif_mode = 2;         // of `bport_lif_mode`
inline constexpr uint32_t flood_by_ingress_group = 1;  // of `flood_mode`
inline constexpr uint8_t erp_protection = 2;           // of `protection_mode`

// Whether the NPUs are of the second generation; taken once, by the first reservation.
EXPORTED uint8_t npu_is_j2;
EXPORTED uint8_t npu_is_j2_updated;

namespace bport {

inline bool has_flag(const srv_l2bridgeport_st& port, uint32_t flag) { return (port.bport_flags & flag) != 0; }
inline uint32_t flag_bit(const srv_l2bridgeport_st& port, uint32_t flag) { return has_flag(port, flag) ? 1 : 0; }
inline uint32_t update_op(const srv_l2bridgeport_st& port) { return port.bport_update_op.value_or(0); }
inline bool is_gen2() { return npu_is_j2 != 0; }
inline bool in_native_mode() { return dnxsdk_is_npu_native_mode(); }

// The port's L2 lookups are protected.
bool is_protected(const srv_l2bridgeport_st& port);
// A protected port must be associated with its protection afresh.
bool protection_changed(const srv_l2bridgeport_st& port, const srv_l2bridgeport_st& old);
// The port is never set to discard.
bool is_discard_exempt(const srv_l2bridgeport_st& port);
// The learn FEC is a protected pair.
inline bool has_fec_pair(const srv_l2bridgeport_st& port) {
  return port.fec_protect_mode == 1 || port.fec_protect_mode == 2;
}
inline uint32_t learn_fec_count(const srv_l2bridgeport_st& port) { return has_fec_pair(port) ? 2 : 1; }
// Learn information and the bridge add are left to the ring while HQoS is off.
bool skips_learn_info(const srv_l2bridgeport_st& port);
inline bool in_single_lif_mode(const srv_l2bridgeport_st& port) {
  return is_gen2() && port.bport_lif_mode == single_lif_mode;
}
inline bool has_second_group(const srv_l2bridgeport_st& port) { return port.second_mcid != no_multicast_group; }

// The learn FEC at `learn_fec_id`: a protected port's primary, or an unprotected port's only one.
Fec learn_fec_of(const srv_l2bridgeport_st& port, uint32_t npu);
tuk_gulvatno write_learn_fec(const srv_l2bridgeport_st& port, Fec fec, uint32_t fec_id, bool replace);

// The member slots on the NPU: those set and active, or set and not 0. A single port is slot 0, wherever it is.
std::vector<uint32_t> members_on(const srv_l2bridgeport_st& port, uint32_t npu, bool active_only);

}  // namespace bport

// The learn FECs.
EXPORTED int srv_l2bridgeport_fec_id_allocate(srv_l2bridgeport_t port, uint32_t npu, uint32_t is_protected);
EXPORTED int srv_l2bridgeport_l3_fec_delete(srv_l2bridgeport_t port, uint32_t npu, uint32_t count, uint32_t fec_id);
EXPORTED tuk_gulvatno srv_l2bridgeport_allocate_fec_internal(uint32_t npu, srv_l2bridgeport_t port, uint32_t replace);

// Identifier-phase steps.
EXPORTED void srv_l2bridgeport_derive_npu_masks(srv_l2bridgeport_t port, srv_l2bridgeport_t old);
EXPORTED tuk_gulvatno srv_l2bridgeport_l2protect_handle(srv_l2bridgeport_t port, uint32_t changed, uint32_t add);
EXPORTED tuk_gulvatno srv_l2bridgeport_protection_info_update(srv_l2bridgeport_t port, uint32_t* lookup_id,
                                                              uint32_t changed, uint32_t add);
EXPORTED tuk_gulvatno srv_l2bridgeport_l2vpnstats_create(srv_l2bridgeport_t port);
EXPORTED tuk_gulvatno srv_l2bridgeport_l2vpnstats_delete(srv_l2bridgeport_t port);
EXPORTED tuk_gulvatno srv_l2bridgeport_extlif_l2_proto_update(srv_l2bridgeport_t port, srv_l2bridgeport_t old);
EXPORTED tuk_gulvatno srv_l2bridgeport_widedata_ext_info_update(srv_l2bridgeport_t port, uint32_t npu, uint32_t kinds,
                                                                uint32_t clear);

EXPORTED uint32_t l2bridgeport_find_active_on_np(uint32_t npu, uint32_t* out_idx, srv_l2bridgeport_t port);
EXPORTED uint32_t l2bridgeport_find_conf_on_np(uint32_t npu, uint32_t* out_idx, srv_l2bridgeport_t port);

// Programming steps of one NPU.
EXPORTED tuk_gulvatno srv_l2bridgeport_l2_bridge_port_add(srv_l2bridgeport_t port, uint32_t npu, uint32_t pp_port);
EXPORTED tuk_gulvatno srv_l2bridgeport_l2_bridge_port_delete(srv_l2bridgeport_t port, uint32_t npu, uint32_t pp_port);
EXPORTED tuk_gulvatno srv_l2bridgeport_orientation_update(srv_l2bridgeport_t port, uint32_t npu, uint32_t set);
EXPORTED tuk_gulvatno srv_l2bridgeport_dhcp_snoop_update(srv_l2bridgeport_t port, uint32_t npu, uint32_t enable);
EXPORTED tuk_gulvatno srv_l2bridgeport_update_uuc_disable(srv_l2bridgeport_t port, uint32_t npu);
EXPORTED tuk_gulvatno srv_l2bridgeport_flood_mode_upd_handler(srv_l2bridgeport_t port, srv_l2bridgeport_t old);

// VRRP: the BVI's virtual routers reach the port.
EXPORTED void srv_l2bridgeport_j2_vrrp_update(uint32_t npu, srv_l2bridgeport_t port, uint32_t add);
EXPORTED void srv_l2bridgeport_vrrp_scale_update(uint32_t npu, srv_l2bridgeport_t port, uint32_t add,
                                                 uint32_t from_update);
EXPORTED tuk_gulvatno srv_l2bridgeport_vrrp_count_pp_port_update(uint32_t npu, uint32_t bport_ifh, uint32_t bvi_ifh,
                                                                 uint32_t pp_port, uint32_t add);
