// Mirroring (SPAN) of a whole L2 port. The second generation keeps the high bits of a session's id in port classes.
#include "common/gport.h"
#include "interfaces/l2port.h"
#include "interfaces/l2port_members.h"
#include "sdk/l2_access.h"
#include "services/errmsg.h"

using namespace l2port;

namespace {

constexpr uint32_t whole_port = 4096;

// The ids that the hardware's own mirror fields can tell apart.
constexpr int32_t rx_ids = 16;
constexpr int32_t tx_ids = 8;

uint32_t direction_of(const Port& port) { return port.mirror_direction <= 3 ? 2 * port.mirror_direction : 0; }
bool mirrors_rx(const Port& port) { return (direction_of(port) & mirror_ingress) != 0; }
bool mirrors_tx(const Port& port) { return (direction_of(port) & mirror_egress) != 0; }

void tell_span_error(uint32_t intf) { yorv_errmsg(yorv_msg_rec_tuk_bundle_span_error_getfn(), severity_error, intf); }

tuk_gulvatno checked(int sdk_result, const Port& port, uint32_t npu) {
  if (sdk_result >= 0) return result_ok;
  return FAILURE(code_of(sdk_result), VOG_L2PORT_ERROR__, "mirroring failed", port.trans_id, npu, port.intf);
}

int enable_mirror(const Port& port, uint32_t npu) {
  return dnxsdk_enable_mirroring_on_port(npu, port.trans_id, whole_port, port.pp_port_id, direction_of(port),
                                         port.span_by_acl, port.plat_span_id_rx, port.plat_span_id_tx, port.span_attr);
}

int disable_mirror(const Port& port, uint32_t npu, uint32_t trans) {
  return dnxsdk_disable_mirroring_on_port(npu, trans, whole_port, port.pp_port_id, direction_of(port), port.span_by_acl,
                                          port.plat_span_id_rx, port.plat_span_id_tx);
}

int switch_rx_high_bits(const Port& port, uint32_t npu, bool enable) {
  if (port.plat_span_id_rx == 0 || !mirrors_rx(port)) return 0;
  return dnxsdk_port_set_mirror_id_msb_in_port_class(npu, port.trans_id, port.pp_port_id, mirror_ingress,
                                                     port.plat_span_id_rx / rx_ids, enable);
}

int switch_tx(uint32_t trans, uint32_t npu, uint32_t pp_port, int32_t span_id, bool enable) {
  const int rc =
      dnxsdk_port_set_mirror_id_msb_in_port_class(npu, trans, pp_port, mirror_egress, span_id / tx_ids, enable);
  return rc < 0 ? rc : dnxsdk_spansession_filter(npu, pp_port, mirror_egress, enable);
}

int start_bundle_mirror(const Port& port, uint32_t npu) {
  if (const int rc = switch_rx_high_bits(port, npu, /*enable=*/true); rc < 0) return rc;
  const int rc = direction_of(port) != 0 ? enable_mirror(port, npu) : 0;
  if (rc < 0) switch_rx_high_bits(port, npu, /*enable=*/false);
  return rc;
}

int stop_bundle_mirror(const Port& port, uint32_t npu) {
  const int rc = disable_mirror(port, npu, port.trans_id);
  return rc < 0 ? rc : switch_rx_high_bits(port, npu, /*enable=*/false);
}

tuk_gulvatno switch_port_classes(Port& port, uint32_t npu, bool enable) {
  if (!srv_l2port_is_j2(npu)) return result_ok;
  if (mirrors_rx(port)) {
    if (const tuk_gulvatno rc = srv_l2port_span_rx_port_class_set(&port, npu, port.plat_span_id_rx, enable)) return rc;
  }
  if (!mirrors_tx(port)) return result_ok;
  const auto set_tx = is_on_bundle(port) ? srv_l2port_bdl_mbrs_span_tx_set : srv_l2port_span_tx_set;
  return set_tx(&port, npu, port.plat_span_id_tx, enable);
}

tuk_gulvatno remove_old_mirror(Port& old, uint32_t npu, uint32_t trans) {
  if (old.mirror_direction == 0) return result_ok;
  if (const tuk_gulvatno rc = checked(disable_mirror(old, npu, trans), old, npu)) return rc;
  return switch_port_classes(old, npu, /*enable=*/false);
}

}  // namespace

void srv_l2port_span_mirror_update(srv_l2port_t port, uint32_t npu, bool enable) {
  if ((enable ? start_bundle_mirror : stop_bundle_mirror)(*port, npu) < 0) tell_span_error(port->intf);
}

tuk_gulvatno srv_l2port_span_rx_port_class_set(srv_l2port_t port, uint32_t npu, int32_t span_id, bool enable) {
  constexpr uint32_t last_gport = 0xCFFFFFFF;
  constexpr uint32_t local_port_mask = 0x7FF;
  constexpr uint32_t mirror_class = 51;
  constexpr uint32_t high_rx_id = 1 << 1;

  const uint32_t pp_port = port->pp_port_id;
  const bool is_gport = pp_port >= local_port_gport(0) && pp_port <= last_gport;
  const uint32_t gport = is_gport ? pp_port : local_port_gport(pp_port & local_port_mask);
  uint32_t value = 0;
  if (const tuk_gulvatno rc = checked(bcm_port_class_get(npu, gport, mirror_class, &value), *port, npu)) return rc;
  value = enable && span_id >= rx_ids ? value | high_rx_id : value & ~high_rx_id;
  return checked(bcm_port_class_set(npu, gport, mirror_class, value), *port, npu);
}

tuk_gulvatno srv_l2port_span_tx_set(srv_l2port_t port, uint32_t npu, int32_t span_id, bool enable) {
  return checked(switch_tx(port->trans_id, npu, port->pp_port_id, span_id, enable), *port, npu);
}

tuk_gulvatno srv_l2port_bdl_mbrs_span_tx_set(srv_l2port_t port, uint32_t npu, int32_t span_id, bool enable) {
  std::vector<uint32_t> members;
  if (const tuk_gulvatno rc = find_member_pp_ports(port->trans_id, port->intf, npu, members)) return rc;
  for (size_t i = 0; i < members.size(); ++i) {
    const tuk_gulvatno rc = checked(switch_tx(port->trans_id, npu, members[i], span_id, enable), *port, npu);
    if (rc == result_ok) continue;
    for (size_t done = 0; enable && done < i; ++done) {
      switch_tx(port->trans_id, npu, members[done], span_id, /*enable=*/false);
    }
    return rc;
  }
  return result_ok;
}

void srv_l2port_bdl_mbr_span_tx_update(srv_l2port_t member, uint32_t npu, bool enable) {
  const KeyObject<Port> bundle({.intf = member->bdl_intf});
  if (bundle == nullptr) {
    TRACE(VOG_L2PORT_ERROR__, "no memory for a port key", member->trans_id, npu, member->bdl_intf);
    return tell_span_error(member->bdl_intf);
  }
  if (tuk_srv_l2port_get(bundle) != result_ok || !mirrors_tx(*bundle) || bundle->plat_span_id_tx == 0) return;
  if (srv_l2port_span_tx_set(member, npu, bundle->plat_span_id_tx, enable) != result_ok) {
    tell_span_error(member->bdl_intf);
  }
}

namespace l2port {

void reset_mirror_selection(const Port& port, uint32_t npu) {
  dnxsdk_spansession_acl(npu, port.pp_port_id, /*by_acl=*/0);
  if (srv_l2port_is_j2(npu) && mirrors_rx(port)) {
    dnxsdk_spansession_filter(npu, port.pp_port_id, mirror_ingress, /*enable=*/false);
  }
}

tuk_gulvatno change_mirroring(Port& port, Port& old, uint32_t npu) {
  if (const tuk_gulvatno rc = remove_old_mirror(old, npu, port.trans_id)) return rc;
  if (const tuk_gulvatno rc = switch_port_classes(port, npu, /*enable=*/true)) return rc;
  int rc = dnxsdk_spansession_acl(npu, port.pp_port_id, port.span_by_acl);
  if (rc >= 0 && srv_l2port_is_j2(npu) && mirrors_rx(port)) {
    rc = dnxsdk_spansession_filter(npu, port.pp_port_id, mirror_ingress, /*enable=*/true);
  }
  return checked(rc < 0 ? rc : enable_mirror(port, npu), port, npu);
}

tuk_gulvatno stop_mirroring(const Port& port, Port& old, uint32_t npu) {
  if (const tuk_gulvatno rc = remove_old_mirror(old, npu, port.trans_id)) return rc;
  int rc = dnxsdk_spansession_acl(npu, port.pp_port_id, /*by_acl=*/0);
  if (rc >= 0 && srv_l2port_is_j2(npu) && mirrors_rx(old)) {
    rc = dnxsdk_spansession_filter(npu, port.pp_port_id, mirror_ingress, /*enable=*/false);
  }
  return checked(rc, port, npu);
}

}  // namespace l2port
