// What the files of the L2 port table share: its numbers, and the steps that several of its callbacks take.
//
// Functions that answer an `int` hand on an SDK result or a lookup's code as it is.
#pragma once

#include "common/npu.h"
#include "common/objects.h"
#include "common/trace.h"
#include "sdk/l2_port.h"
#include "tables/l2port.h"

// Values of `port_type`.
inline constexpr uint32_t l2port_ethernet = 1;
inline constexpr uint32_t l2port_bundle = 2;
inline constexpr uint32_t l2port_without_lif = 3;
inline constexpr uint32_t l2port_second_physical_kind = 6;
inline constexpr uint32_t l2port_third_physical_kind = 15;
inline constexpr uint32_t l2port_pwhe = 16;

// Bits of `port_flags`. A port with any of `l2port_lif_withheld` has no default LIF.
inline constexpr uint16_t l2port_routed = 1 << 0;
inline constexpr uint16_t l2port_l2_transport = 1 << 1;
inline constexpr uint16_t l2port_second_disable = 1 << 2;
inline constexpr uint16_t l2port_first_disable = 1 << 3;
inline constexpr uint16_t l2port_bundle_member = 1 << 4;
inline constexpr uint16_t l2port_lif_withheld =
    l2port_l2_transport | l2port_second_disable | l2port_first_disable | l2port_bundle_member;

// Values of `l2_port_update_op`.
enum class L2PortOp : uint32_t {
  l2_transport_on = 2,
  l2_transport_off = 3,
  first_disable = 4,
  first_enable = 5,
  second_disable = 6,
  second_enable = 7,
  tpids = 8,
  join_bundle = 11,  // the second generation joins and leaves in two steps each; the first does all at either
  join_bundle_lif = 12,
  leave_bundle = 13,
  leave_bundle_lif = 14,
  mirror_change = 15,
  mirror_off = 16,
  egress_map = 18,
  l2cp_trap = 19,
  dot1x = 21,
  domain = 22,
  lacp = 26,
  pwhe_port_add = 29,
  pwhe_port_remove = 30,
  pwhe_sub_interface_add = 31,
  pwhe_sub_interface_remove = 32,
  port_program = 33,
};

EXPORTED tuk_gulvatno srv_l2port_npu_remove(srv_l2port_t port, uint32_t npu);
EXPORTED int dnxsdk_l2_port_bdl_mbr_tpids_update(uint32_t trans, uint32_t bundle, uint32_t npu, uint32_t tpid_1,
                                                 uint32_t tpid_2);
EXPORTED tuk_gulvatno dnxsdk_l2_bundle_port_update(srv_l2port_t port, uint32_t trans);

inline bool srv_l2port_is_j2(uint32_t npu) { return is_gen2(npu); }

// l2port_lif.cpp. `made`, when given, tells whether the port create itself went through: a failure of the TPIDs
// leaves the port in place.
int srv_l2port_npu_port_create(uint32_t trans, uint32_t npu, uint32_t intf, uint32_t port_type, uint16_t vlan_domain,
                               uint32_t pp_port, uint16_t port_attr, uint16_t vlan, uint32_t* lif, uint32_t* esem_gport,
                               uint16_t tpid_1, uint16_t tpid_2, bool update, bool egress, uint16_t flags,
                               bool* made = nullptr);
int srv_l2port_egress_inlif_update(uint32_t npu, srv_l2port_t port, bool add);

// l2port_recycle.cpp
int srv_l2port_etm_recycle_update(uint32_t npu, srv_l2port_t port, bool add);
tuk_gulvatno srv_l2port_pwhe_recycle_update(srv_l2port_t port, bool from_l2intf, bool add);

// l2port_span.cpp
void srv_l2port_span_mirror_update(srv_l2port_t port, uint32_t npu, bool enable);
tuk_gulvatno srv_l2port_span_rx_port_class_set(srv_l2port_t port, uint32_t npu, int32_t span_id, bool enable);
tuk_gulvatno srv_l2port_span_tx_set(srv_l2port_t port, uint32_t npu, int32_t span_id, bool enable);
tuk_gulvatno srv_l2port_bdl_mbrs_span_tx_set(srv_l2port_t port, uint32_t npu, int32_t span_id, bool enable);
void srv_l2port_bdl_mbr_span_tx_update(srv_l2port_t member, uint32_t npu, bool enable);

// l2port_traps.cpp. With `apply` the port's own request has changed; without, it joins (`add`) or leaves a bundle.
using L2cpUpdate = void(srv_l2port_t port, uint32_t npu, bool add, bool apply);
L2cpUpdate srv_l2port_l2cp_lacp_update;
L2cpUpdate srv_l2port_l2cp_ptp_update;
L2cpUpdate srv_l2port_l2cp_eoam_update;
L2cpUpdate srv_l2port_l2cp_macsec_update;
L2cpUpdate srv_l2port_l2cp_synce_update;
L2cpUpdate srv_l2port_l2cp_nufo_update;
L2cpUpdate srv_l2port_l2cp_udld_update;
L2cpUpdate srv_l2port_l2cp_lldp_update;

// l2port_update.cpp
tuk_gulvatno srv_l2port_reset_last_mem_mask(srv_l2port_t port);

namespace l2port {

using Port = srv_l2port_st;

// Values of the SDK's `hash_mode`.
inline constexpr uint32_t hash_l2_transport = 1;
inline constexpr uint32_t hash_routed = 2;

inline bool is_on_bundle(const Port& port) { return port.bundle_pp_port != 0; }
inline bool is_physical(const Port& port) { return !is_on_bundle(port) && port.port_type != l2port_pwhe; }
inline bool is_l2_transport(const Port& port) { return (port.port_flags & l2port_l2_transport) != 0; }
inline bool has_default_lif(const Port& port) {
  return (port.port_flags & l2port_lif_withheld) == 0 && port.port_type != l2port_without_lif;
}
inline L2PortOp operation_of(const Port& port) { return static_cast<L2PortOp>(port.l2_port_update_op.get()); }
inline void set_flag(Port& port, uint16_t flag, bool on) {
  port.port_flags.set(on ? port.port_flags | flag : port.port_flags & ~flag);
}
// An NPU of the mask whose join failed holds none of the port.
inline bool is_unjoined(const Port& port, uint32_t npu) { return has_npu(port.unjoined_npus, npu); }
inline void mark_unjoined(Port& port, uint32_t npu, bool unjoined) {
  if (unjoined != is_unjoined(port, npu)) port.unjoined_npus.set(port.unjoined_npus ^ npu_bit(npu));
}
inline void adopt_bundle_pp_port(Port& port) {
  if (is_on_bundle(port)) port.pp_port_id.set(port.bundle_pp_port);
}

// l2port_lif.cpp
struct LifRemoval {
  uint16_t vlan;
  uint32_t l2_transport = 0;
  bool joins_bundle = false;
};
inline LifRemoval usual_removal(const Port& port) {
  return {.vlan = port.port_vlan, .l2_transport = static_cast<uint32_t>(port.port_flags & l2port_l2_transport)};
}

// l2port_server.cpp. A VLAN domain on each NPU that lacks one in `before`.
tuk_gulvatno take_vlan_domains(Port& port, const Port& before, NpuSet npus);

// l2port_lif.cpp
bool is_etm(const Port& port);
uint16_t class_id_of(const Port& port);
int create_port(Port& port, uint32_t npu, bool egress, bool* made = nullptr);
void rewrite_port(Port& port, uint32_t npu, uint16_t vlan_domain);
int write_tpids(const Port& port, uint32_t npu);
int bind_lif(const Port& port, uint32_t npu);
uint32_t unbind_lif(const Port& port, uint32_t npu);  // answers the LIF that was bound
int delete_port(Port& port, uint32_t npu, uint32_t lif, const LifRemoval& removal);
void delete_lif(Port& port, uint32_t npu, const LifRemoval& removal);
int recreate_lif(Port& port, uint32_t npu, bool leaves_bundle = false);
void account_isem(const Port& port, uint32_t npu, uint32_t operation, int sdk_result);
void release_vlan_domain(Port& port, uint32_t npu, bool owns_domain);
int roll_back(Port& port, uint32_t npu);
void delete_stored_egress_inlif(Port& port, uint32_t npu);
tuk_gulvatno move_tx_counter_to_inlif(const Port& port, uint32_t npu, uint32_t trans);
void switch_dot1x(const Port& port, uint32_t npu, bool on, bool l2_transport);
void switch_programs_off(const Port& port, uint32_t npu);

// l2port_span.cpp
void reset_mirror_selection(const Port& port, uint32_t npu);
tuk_gulvatno change_mirroring(Port& port, Port& old, uint32_t npu);
tuk_gulvatno stop_mirroring(const Port& port, Port& old, uint32_t npu);

// l2port_traps.cpp
void start_bundle_programs(Port& port, uint32_t npu);
void program_lacp(Port& port, uint32_t npu);
void apply_trap_request(Port& port, uint32_t npu);
void move_traps(Port& port, uint32_t npu, bool to_bundle);

// l2port_membership.cpp. A LIF that cannot be made is noted in `lif_failure`; any other failure ends the update.
tuk_gulvatno join_bundle(Port& port, const Port& old, uint32_t npu);
tuk_gulvatno leave_bundle(Port& port, uint32_t npu, FirstFailure& lif_failure);

}  // namespace l2port
