#include "asic/bridge_port.h"

#include "asic/bridge.h"
#include "asic/call.h"
#include "asic/l2_protection.h"
#include "asic/lif.h"
#include "asic/multicast.h"
#include "sdk/bridge_port.h"

using asic::Call;

namespace {

// What the SDK wrapper answers when a LIF has nothing to change.
constexpr int nothing_to_change = 0x4F9C1400;

int join_or_leave(Call&& call, asic::Table& table, uint32_t npu, asic::Key key, bool remove,
                  asic::Mode join = asic::Mode::insert) {
  return remove ? call.erase(table, npu, key) : call.write(join, table, npu, key);
}

// A member joins a group that the NPU holds.
int join_group(const Call& call, uint32_t npu, uint32_t group, uint32_t port, asic::Mode mode) {
  if (!hw::ingress_mcid.contains(npu, {group}) && !hw::egress_mcid.contains(npu, {group})) {
    return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
  }
  return call.store(mode, hw::flood_member, npu, {group, port});
}

}  // namespace

// Adds repeat: each member of a bundle on the NPU adds the port again. A port joins a VSI whose bridge the NPU holds.
int dnxsdk_l2_bridge_port_add(uint32_t trans, uint32_t npu, uint16_t vsi, uint32_t pp_port, uint32_t lif,
                              uint32_t uuc_block, uint16_t bport_info, uint32_t port_attr, uint32_t learn) {
  return SDK_CALL(trans, npu, vsi, pp_port, lif, uuc_block, bport_info, port_attr, learn).run([&](const Call& call) {
    if (hw::bridge.entries_where(npu, {{"vsi", vsi}}).empty()) return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
    return call.store(asic::Mode::put, hw::bridge_port, npu, {vsi, lif});
  });
}

int dnxsdk_l2_bridge_port_delete(uint32_t trans, uint32_t npu, uint16_t vsi, uint32_t pp_port, uint32_t lif,
                                 uint32_t port_attr, uint16_t bport_info, uint32_t learn) {
  return SDK_CALL(trans, npu, vsi, pp_port, lif, port_attr, bport_info, learn).erase(hw::bridge_port, npu, {vsi, lif});
}

int dnxsdk_l2_bridge_port_update_dhcp_snoop(uint32_t trans, uint32_t npu, uint32_t lif, uint32_t enable) {
  return SDK_CALL(trans, npu, lif, enable).run([&](const Call& call) {
    if (!asic::lif_exists(npu, lif)) return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
    return call.store(asic::Mode::put, hw::bridge_port_dhcp_snoop, npu, {lif});
  });
}

// An add rewrites a LIF's learn information: a bridge port's update adds it again where the port stays, when it
// loses its protection or its protection association changes.
int dnxsdk_l2_intf_learn_info_modify(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t learn_fec, uint32_t add,
                                     uint32_t lif) {
  return SDK_CALL(trans, npu, pp_port, learn_fec, add, lif).run([&](const Call& call) {
    if (add != 0 && !asic::lif_exists(npu, lif)) return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
    if (add != 0) return call.store(asic::Mode::put, hw::learn_info, npu, {lif});
    const int rc = hw::learn_info.erase(npu, {lif});
    return rc == BCM_E_NOT_FOUND ? nothing_to_change : rc;
  });
}

bool dnxsdk_l2_get_mirror_rcy_supported() { return setting::mirror_recycle != 0; }

// Joins repeat: the sub-interfaces of one port that flood through it with one encapsulation are one member. A port
// in an ingress group is a replication of that group to its gport, known by its encapsulation: the one that
// `dnxsdk_l2_multicast_ingress_add` and `dnxsdk_l2_multicast_ingress_delete` make and take.
int dnxsdk_l2_bridge_port_update_multicast(uint32_t trans, uint32_t npu, uint32_t port, uint32_t lif, uint32_t mc_encap,
                                           uint32_t group, uint32_t ingress, uint32_t remove) {
  return SDK_CALL(trans, npu, port, lif, mc_encap, group, ingress, remove).run([&](const Call& call) {
    if (ingress != 0) {
      if (remove != 0) return hw::ingress_member.erase(npu, {group, mc_encap});
      if (!hw::ingress_mcid.contains(npu, {group})) return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
      return call.store(asic::Mode::put, hw::ingress_member, npu, {group, mc_encap});
    }
    if (remove != 0) return hw::flood_member.erase(npu, {group, port});
    return join_group(call, npu, group, port, asic::Mode::put);
  });
}

int dnxsdk_l2_multicast_egress_add(uint32_t trans, uint32_t npu, uint32_t group, uint32_t port, uint32_t mc_encap) {
  return SDK_CALL(trans, npu, group, port, mc_encap).run([&](const Call& call) {
    return join_group(call, npu, group, port, asic::Mode::insert);
  });
}

// The member is found by its group and port, whether the caller names its encapsulation or its LIF.
int dnxsdk_l2_multicast_egress_delete(uint32_t trans, uint32_t npu, uint32_t group, uint32_t port,
                                      uint32_t encap_or_lif) {
  return SDK_CALL(trans, npu, group, port, encap_or_lif).erase(hw::flood_member, npu, {group, port});
}

int dnxsdk_l2_perform_mac_flush(uint32_t trans, uint32_t npu, uint16_t vsi, uint32_t gport, uint32_t lif,
                                uint32_t mc_encap, uint32_t flush_attr, uint32_t by_port, uint32_t learn_fec,
                                uint32_t flush_kind) {
  return SDK_CALL(trans, npu, vsi, gport, lif, mc_encap, flush_attr, by_port, learn_fec, flush_kind)
      .put(hw::mac_flush_request, npu, {vsi, lif, learn_fec});
}

int dnxsdk_l2_mac_flush_cam_commit(uint32_t trans, uint32_t npu) {
  return SDK_CALL(trans, npu).run([&](const Call&) {
    if (!asic::is_npu(npu)) return BCM_E_UNIT;
    hw::mac_flush_request.erase_where(npu, {});
    return BCM_E_NONE;
  });
}

// Adds repeat: a ring port that is associated again adds its ring's lookup again. An add names a ring lookup that
// the NPU holds.
int dnxsdk_l2_update_erp_l2_lookup_info(uint32_t trans, uint32_t npu, uint32_t lif_gport, uint32_t lookup_id,
                                        uint32_t add) {
  return SDK_CALL(trans, npu, lif_gport, lookup_id, add).run([&](const Call& call) {
    if (add == 0) return hw::erp_lookup.erase(npu, {lif_gport});
    if (!hw::l2_lookup_failover.contains(npu, {lookup_id})) return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
    return call.store(asic::Mode::put, hw::erp_lookup, npu, {lif_gport});
  });
}

// The delete names the label alone: its caller may pass another encapsulation than the add did.
int dnxsdk_evpn_ves_local_add_del(uint32_t npu, uint32_t trans, uint32_t label, uint32_t encap_id, uint32_t remove) {
  return join_or_leave(SDK_CALL(npu, trans, label, encap_id, remove), hw::ves_local_label, npu, {label}, remove != 0);
}

int dnxsdk_evpn_rlabel_inlif_db_add_del(uint32_t npu, uint32_t trans, uint32_t peer, uint32_t label, uint32_t lif,
                                        uint32_t remove) {
  return join_or_leave(SDK_CALL(npu, trans, peer, label, lif, remove), hw::evpn_remote_label, npu, {lif, peer, label},
                       remove != 0);
}
