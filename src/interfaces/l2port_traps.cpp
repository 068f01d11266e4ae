// The traps of L2 control protocols. Each is an FLP program of the port, or on the second generation of its bundle,
// which counts the members that ask for it.
#include "common/gport.h"
#include "interfaces/l2port.h"
#include "interfaces/l2port_members.h"
#include "sdk/etm.h"
#include "sdk/l1_port.h"
#include "sdk/lif.h"
#include "sdk/trap.h"

using namespace l2port;

namespace {

// Programs. Each has the bit of its number in `l2cp_proto_mask`.
enum Program : uint32_t {
  eoam = 1,
  pvst = 2,
  macsec = 4,
  stp = 5,
  ptp = 6,
  lacp = 7,
  punt_all = 10,
  nufo = 12,
  synce = 13,
  lldp = 14,
  udld = 15,
};
constexpr uint32_t bundle_vi_bit = 8;

struct Protocol {
  Program program;
  vog::Field<uint8_t> srv_lagport_st::*members;
  bool counts_repeated_start = true;
  bool counts_unasked_stop = false;
};

constexpr Protocol eoam_trap{eoam, &srv_lagport_st::l2cp_eoam_refcount};
constexpr Protocol macsec_trap{macsec, &srv_lagport_st::l2cp_macsec_refcount};
constexpr Protocol ptp_trap{ptp, &srv_lagport_st::l2cp_ptp_refcount};
constexpr Protocol nufo_trap{nufo, &srv_lagport_st::l2cp_nufo_refcount};
constexpr Protocol synce_trap{synce, &srv_lagport_st::l2cp_synce_refcount};
constexpr Protocol lldp_trap{
    .program = lldp, .members = &srv_lagport_st::l2cp_lldp_refcount, .counts_repeated_start = false};
constexpr Protocol udld_trap{
    .program = udld, .members = &srv_lagport_st::l2cp_udld_refcount, .counts_unasked_stop = true};
constexpr Protocol stp_trap{.program = stp, .members = &srv_lagport_st::l2cp_stp_refcount, .counts_unasked_stop = true};
constexpr Protocol pvst_trap{
    .program = pvst, .members = &srv_lagport_st::l2cp_pvst_refcount, .counts_unasked_stop = true};

constexpr uint32_t mask_bit(uint32_t program) { return program < 32 ? 1U << program : 0; }
bool asks_for(const Port& port, uint32_t program) { return (port.l2cp_proto_mask & mask_bit(program)) != 0; }

// The protocols' own operations, LACP's and a port's own STP or PVST request mark the mask set; the other writes change
// its value alone.
enum class MaskWrite : bool { value_only, marks_set };

void note_request(Port& port, uint32_t program, bool on, MaskWrite write = MaskWrite::marks_set) {
  const uint32_t mask = on ? port.l2cp_proto_mask | mask_bit(program) : port.l2cp_proto_mask & ~mask_bit(program);
  if (write == MaskWrite::marks_set) {
    port.l2cp_proto_mask.set(mask);
  } else {
    port.l2cp_proto_mask.overwrite(mask);
  }
}

// PTP also needs the port's own mode. False when that could not be set.
bool follow_with_ptp_mode(const Port& port, uint32_t npu, const Protocol& protocol, uint8_t mode) {
  if (protocol.program != ptp) return true;
  const int rc = dnxsdk_l1_port_set_ptp_mode(port.trans_id, npu, port.pp_port_id, mode);
  if (rc != 0) TRACE(VOG_L2PORT_ERROR__, "PTP mode not set", port.trans_id, npu, port.intf, rc);
  return rc == 0;
}

// Each of the next three answers whether the bundle's new count is to be stored.
bool count_request(const Port& port, uint32_t npu, const Protocol& protocol, srv_lagport_st& bundle) {
  vog::Field<uint8_t>& members = bundle.*protocol.members;
  const bool asked_before = asks_for(port, protocol.program);
  if (port.l2cp_enable != 0) {
    if (!asked_before || protocol.counts_repeated_start) members.set(members + 1);
  } else if (members != 0 && (asked_before || protocol.counts_unasked_stop)) {
    members.set(members - 1);
  }
  const bool on = members != 0;
  dnxsdk_flp_pinfo_update(npu, bundle.gport, on, protocol.program);
  return follow_with_ptp_mode(port, npu, protocol, on);
}

bool count_join(const Port& port, uint32_t npu, const Protocol& protocol, srv_lagport_st& bundle) {
  vog::Field<uint8_t>& members = bundle.*protocol.members;
  members.set(members + 1);
  dnxsdk_flp_pinfo_update(npu, bundle.gport, /*enable=*/1, protocol.program);
  return follow_with_ptp_mode(port, npu, protocol, /*mode=*/1);
}

// The port keeps the trap for itself. PTP stays on in the bundle.
bool count_leave(Port& port, uint32_t npu, const Protocol& protocol, srv_lagport_st& bundle) {
  vog::Field<uint8_t>& members = bundle.*protocol.members;
  if (members == 0) return true;
  members.set(members - 1);
  note_request(port, protocol.program, true);
  dnxsdk_flp_pinfo_update(npu, port.pp_port_id, /*enable=*/1, protocol.program);
  if (members == 0 && protocol.program != ptp) {
    dnxsdk_flp_pinfo_update(npu, bundle.gport, /*enable=*/0, protocol.program);
  }
  return follow_with_ptp_mode(port, npu, protocol, /*mode=*/1);
}

void store_count(const Port& port, uint32_t npu, const Bundle& bundle) {
  if (const tuk_gulvatno rc = tuk_srv_lagport_update(bundle)) {
    TRACE(VOG_L2PORT_ERROR__, "trap count not stored", port.trans_id, npu, port.bdl_intf, rc);
  }
}

bool has_trap_to_move(const Port& port, uint32_t npu, Program program) {
  const bool asks = asks_for(port, program);
  if (!asks) TRACE(VOG_L2PORT_VERBOSE__, "no trap to move", port.trans_id, npu, port.intf, program);
  return asks;
}

void update_trap(const Protocol& protocol, Port& port, uint32_t npu, bool add, bool apply) {
  if (!apply && !has_trap_to_move(port, npu, protocol.program)) return;
  const Bundle bundle({.intf = port.bdl_intf});
  if (tuk_srv_lagport_get(bundle) != result_ok) {
    note_request(port, protocol.program, port.l2cp_enable != 0);
    dnxsdk_flp_pinfo_update(npu, port.pp_port_id, port.l2cp_enable, port.l2cp_program);
    follow_with_ptp_mode(port, npu, protocol, port.l2cp_enable);
    return;
  }
  if (bundle->gport == 0) {
    TRACE(VOG_L2PORT_ERROR__, "bundle has no gport", port.trans_id, npu, port.intf, port.bdl_intf);
    return;
  }
  const bool stored = apply ? count_request(port, npu, protocol, *bundle)
                      : add ? count_join(port, npu, protocol, *bundle)
                            : count_leave(port, npu, protocol, *bundle);
  if (stored) store_count(port, npu, bundle);
}

// The first generation forces all that the port receives to a trap, and takes the default LIF away meanwhile.
void punt_everything(const Port& port, uint32_t npu) {
  constexpr uint32_t punt_code = 57;

  const bool on = port.l2cp_enable != 0;
  dnxsdk_flp_pinfo_update(npu, port.pp_port_id, port.l2cp_enable, punt_all);
  dnxsdk_pmf_pinfo_update(npu, port.pp_port_id, port.l2cp_enable, punt_all);
  if (on == asks_for(port, punt_all)) return;
  const uint32_t trap = trap_gport(tuk_punt_code_to_trap_id(npu, punt_code));
  int rc = dnxsdk_rx_recycle_force_forward(npu, port.pp_port_id, trap, on);
  if (rc == 0) {
    const uint32_t reserved_lif = default_lif_gport(tuk_glif_rsv_lif(reserved_default_lif));
    rc = dnxsdk_l2_port_dflt_lif_update(port.trans_id, npu, port.pp_port_id, reserved_lif, !on);
  }
  if (rc != 0) TRACE(VOG_L2PORT_ERROR__, "port not forced to its trap", port.trans_id, npu, port.intf, rc);
}

// The programs that the second generation handles by their own rules, each with a bit of its own.
bool has_own_rule(uint32_t program) {
  switch (program) {
    case eoam:
    case macsec:
    case ptp:
    case nufo:
    case synce:
    case lldp:
    case udld:
    case stp:
    case pvst:
    case lacp:
    case punt_all:
      return true;
    default:
      return false;
  }
}

// LACP and the punt-all program only have their bit written.
void apply_own_rule(Port& port, uint32_t npu) {
  switch (port.l2cp_program) {
    case eoam:
      return srv_l2port_l2cp_eoam_update(&port, npu, /*add=*/false, /*apply=*/true);
    case macsec:
      return srv_l2port_l2cp_macsec_update(&port, npu, /*add=*/false, /*apply=*/true);
    case ptp:
      return srv_l2port_l2cp_ptp_update(&port, npu, /*add=*/false, /*apply=*/true);
    case nufo:
      return srv_l2port_l2cp_nufo_update(&port, npu, /*add=*/false, /*apply=*/true);
    case synce:
      return srv_l2port_l2cp_synce_update(&port, npu, /*add=*/false, /*apply=*/true);
    case lldp:
      return srv_l2port_l2cp_lldp_update(&port, npu, /*add=*/false, /*apply=*/true);
    case udld:
      return srv_l2port_l2cp_udld_update(&port, npu, /*add=*/false, /*apply=*/true);
    case stp:
      return update_trap(stp_trap, port, npu, /*add=*/false, /*apply=*/true);
    case pvst:
      return update_trap(pvst_trap, port, npu, /*add=*/false, /*apply=*/true);
    default:
      return;
  }
}

void switch_lacp(Port& port, uint32_t npu, MaskWrite write) {
  dnxsdk_pinfo_port_vi_update(npu, port.bundle_pp_port, /*enable=*/true);
  note_request(port, bundle_vi_bit, true, write);
  dnxsdk_flp_pinfo_update(npu, port.bundle_pp_port, port.lacp_enable != 0, lacp);
  note_request(port, lacp, port.lacp_enable != 0, write);
}

}  // namespace

#define COUNTED_TRAP(name)                                                                      \
  void srv_l2port_l2cp_##name##_update(srv_l2port_t port, uint32_t npu, bool add, bool apply) { \
    update_trap(name##_trap, *port, npu, add, apply);                                           \
  }

COUNTED_TRAP(ptp)
COUNTED_TRAP(eoam)
COUNTED_TRAP(macsec)
COUNTED_TRAP(synce)
COUNTED_TRAP(nufo)
COUNTED_TRAP(udld)
COUNTED_TRAP(lldp)

// The bundle's own port switches LACP, so members are only counted.
void srv_l2port_l2cp_lacp_update(srv_l2port_t port, uint32_t npu, bool add, bool apply) {
  if (apply) return program_lacp(*port, npu);
  if (!has_trap_to_move(*port, npu, lacp)) return;
  const Bundle bundle({.intf = port->bdl_intf});
  if ((add ? look_up(bundle, port->trans_id) : tuk_srv_lagport_get(bundle)) != result_ok) return;
  const uint8_t members = bundle->l2cp_lacp_refcount;
  if (add || members != 0) bundle->l2cp_lacp_refcount.set(add ? members + 1 : members - 1);
  store_count(*port, npu, bundle);
}

namespace l2port {

void start_bundle_programs(Port& port, uint32_t npu) {
  if (port.lacp_enable != 0) return switch_lacp(port, npu, MaskWrite::value_only);
  dnxsdk_pinfo_port_vi_update(npu, port.bundle_pp_port, /*enable=*/true);
  note_request(port, bundle_vi_bit, true, MaskWrite::value_only);
}

void program_lacp(Port& port, uint32_t npu) { switch_lacp(port, npu, MaskWrite::marks_set); }

void apply_trap_request(Port& port, uint32_t npu) {
  const bool gen2 = srv_l2port_is_j2(npu);
  if (is_on_bundle(port) && !gen2) {
    dnxsdk_l2_port_bdl_mbr_flp_pinfo_update(port.trans_id, npu, port.intf, port.l2cp_program, port.l2cp_enable);
    return;
  }
  const bool plain_program =
      !is_on_bundle(port) && !(gen2 ? has_own_rule(port.l2cp_program) : port.l2cp_program == punt_all);
  if (plain_program) {
    dnxsdk_flp_pinfo_update(npu, port.pp_port_id, port.l2cp_enable, port.l2cp_program);
    return;
  }
  if (is_on_bundle(port)) {
    dnxsdk_flp_pinfo_update(npu, port.bundle_pp_port, port.l2cp_enable, port.l2cp_program);
  } else if (gen2) {
    apply_own_rule(port, npu);
  } else {
    punt_everything(port, npu);
  }
  note_request(port, port.l2cp_program, port.l2cp_enable != 0, MaskWrite::value_only);
}

void move_traps(Port& port, uint32_t npu, bool to_bundle) {
  for (L2cpUpdate* update : {srv_l2port_l2cp_lacp_update, srv_l2port_l2cp_ptp_update, srv_l2port_l2cp_eoam_update,
                             srv_l2port_l2cp_macsec_update, srv_l2port_l2cp_synce_update, srv_l2port_l2cp_nufo_update,
                             srv_l2port_l2cp_udld_update, srv_l2port_l2cp_lldp_update}) {
    update(&port, npu, to_bundle, /*apply=*/false);
  }
}

}  // namespace l2port
