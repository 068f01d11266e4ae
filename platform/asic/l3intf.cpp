#include "asic/l3intf.h"

#include "sdk/l3intf.h"
#include "services/config.h"

using asic::Call;
using asic::lif_of;
using asic::Mode;

namespace {

constexpr uint32_t tunnel_header_bytes = 24;
constexpr uint32_t first_reserved_port_class = 0xFF0;

}  // namespace

int dnxsdk_l3_intf_create(uint32_t trans, uint32_t npu, const mac_addr_t* mac, uint32_t vrf, uint16_t rif,
                          uint32_t vlan, uint32_t mtu, bool is_bvi, bool replace, uint32_t mtu_profile,
                          uint32_t intf_type) {
  return SDK_CALL(trans, npu, *mac, vrf, rif, vlan, mtu, is_bvi, replace, mtu_profile, intf_type)
      .write(replace ? Mode::amend : Mode::insert, hw::rif, npu, {rif});
}

int dnxsdk_l3_create_ingress(uint32_t trans, uint32_t npu, uint32_t vrf, uint16_t rif, uint32_t ingress_flags,
                             uint8_t ipv4, uint8_t ipv4_mcast, uint8_t ipv6, uint8_t ipv6_mcast, uint8_t mpls,
                             uint8_t ingress_attr_1, uint8_t ingress_attr_2, bool routed, bool ingress_only) {
  return SDK_CALL(trans, npu, vrf, rif, ingress_flags, ipv4, ipv4_mcast, ipv6, ipv6_mcast, mpls, ingress_attr_1,
                  ingress_attr_2, routed, ingress_only)
      .write(Mode::amend, hw::rif, npu, {rif});
}

int dnx_l3intf_destination(uint32_t npu, uint16_t rif) {
  return SDK_CALL(npu, rif).write(Mode::amend, hw::rif, npu, {rif});
}

int dnxsdk_l3_intf_delete(uint32_t trans, uint32_t npu, uint16_t rif) {
  return SDK_CALL(trans, npu, rif).run([&](const Call&) {
    hw::multipoint_vsi.erase(npu, {rif});
    return hw::rif.erase(npu, {rif});
  });
}

int dnxsdk_l3_intf_set_mp_vsi(uint32_t trans, uint32_t npu, uint16_t rif) {
  return SDK_CALL(trans, npu, rif).put(hw::multipoint_vsi, npu, {rif});
}

// A BVI's delete deletes its RIF, which takes the RIF's multipoint VSI with it, and then removes the VSI: an absent one
// is no failure.
int dnxsdk_l3_intf_del_mp_vsi(uint32_t trans, uint32_t npu, uint16_t rif) {
  return SDK_CALL(trans, npu, rif).erase_if_present(hw::multipoint_vsi, npu, {rif});
}

int dnx_l3intf_vsi_profile(uint32_t trans, uint32_t npu, uint16_t rif, bool enable, uint32_t kind) {
  return SDK_CALL(trans, npu, rif, enable, kind).put(hw::l3_vsi_profile, npu, {rif, kind});
}

int dnx_l2intf_vsi_profile(uint32_t trans, uint32_t npu, uint16_t vsi, uint32_t profile, uint32_t kind) {
  return SDK_CALL(trans, npu, vsi, profile, kind).put(hw::l2_vsi_profile, npu, {vsi, kind});
}

uint32_t dnxsdk_tunnel_mtu_adjust(uint32_t /*npu*/, uint32_t mtu) { return mtu + tunnel_header_bytes; }

bool dnxsdk_get_bgp_pa_feature_enabled(uint32_t npu) {
  return setting::bgp_policy_accounting != 0 && platform_lib_is_asic_family_gen2(npu);
}

int dnxsdk_src_mac_station_create(uint32_t trans, uint8_t npu, uint16_t rif, const mac_addr_t* mac, uint32_t* id_1,
                                  uint32_t* id_2) {
  return SDK_CALL(trans, npu, rif, *mac).run([&](const Call& call) {
    if (const int rc = call.insert_under_new_id(hw::station, hw::station_ids, npu, *id_1)) return rc;
    const int rc = call.insert_under_new_id(hw::station, hw::station_ids, npu, *id_2);
    if (rc != BCM_E_NONE) asic::erase_with_id(hw::station, hw::station_ids, npu, *id_1);
    return rc;
  });
}

int dnxsdk_src_mac_station_delete(uint32_t trans, uint8_t npu, uint32_t id_1, uint32_t id_2) {
  return SDK_CALL(trans, npu, id_1, id_2).run([&](const Call&) {
    if (const int rc = asic::erase_with_id(hw::station, hw::station_ids, npu, id_1)) return rc;
    return asic::erase_with_id(hw::station, hw::station_ids, npu, id_2);
  });
}

int dnxsdk_bfd_ietf_bob_station_add_rif(uint32_t trans, uint8_t npu, uint16_t rif, uint32_t* id, uint32_t which) {
  return SDK_CALL(trans, npu, rif, which).run([&](const Call& call) {
    return call.insert_under_new_id(hw::station, hw::station_ids, npu, *id);
  });
}

// The station must be the RIF's.
int dnxsdk_bfd_ietf_bob_station_delete_rif(uint32_t trans, uint8_t npu, uint16_t rif, uint32_t id) {
  return SDK_CALL(trans, npu, rif, id).run([&](const Call& call) {
    if (const int rc = call.find_selected(hw::station, npu, {id}, {"rif"})) return rc;
    return asic::erase_with_id(hw::station, hw::station_ids, npu, id);
  });
}

int dnxsdk_l2bridge_bvi_create(uint16_t rif, uint32_t ifh) {
  return SDK_CALL(rif, ifh).insert(hw::bvi, /*npu=*/0, {rif});
}

int dnxsdk_l2bridge_bvi_delete(uint16_t rif) { return SDK_CALL(rif).erase(hw::bvi, /*npu=*/0, {rif}); }

uint32_t dnxsdk_port_class_id(uint32_t purpose, uint32_t /*npu*/) { return first_reserved_port_class + purpose; }

// It replaces, because a create that failed later on is retried from the start.
int dnxsdk_l2_bridge_recycle_lif_create(uint32_t trans, uint32_t npu, uint16_t vsi, uint32_t bridge_id, uint32_t port,
                                        uint32_t port_class, uint16_t rif, uint32_t* lif, uint32_t* encap_id,
                                        bool is_routed) {
  return SDK_CALL(trans, npu, vsi, bridge_id, port, port_class, rif, is_routed).run([&](const Call& call) {
    uint32_t id = lif_of(*lif);
    const int rc =
        hw::bridge_recycle_lifs.write_with_id(npu, id, [&] { return call.store(Mode::put, hw::lif, npu, {id}); });
    if (rc != BCM_E_NONE) return rc;
    if (*lif == 0) *lif = asic::plain_lif_form | id;
    *encap_id = asic::lif_encap_type | id;
    return BCM_E_NONE;
  });
}

// The LIF must be that of the VSI and the RIF.
int dnxsdk_l2_bridge_recycle_lif_delete(uint32_t trans, uint32_t npu, uint16_t vsi, uint32_t bridge_id, uint32_t port,
                                        uint32_t port_class, uint16_t rif, bool is_routed, uint32_t lif) {
  return SDK_CALL(trans, npu, vsi, bridge_id, port, port_class, rif, is_routed, lif).run([&](const Call& call) -> int {
    if (!asic::lif_exists(npu, lif)) return BCM_E_NOT_FOUND;
    if (const int rc = call.find_selected(hw::lif, npu, {lif_of(lif)}, {"vsi", "rif"})) return rc;
    // The create took the LIF's id on the NPU, also one that the caller chose. A refused free leaves the LIF.
    if (hw::bridge_recycle_lifs.covers(lif_of(lif))) {
      if (const int rc = hw::bridge_recycle_lifs.free(npu, lif_of(lif))) return rc;
    }
    return asic::remove_lif(npu, lif);
  });
}

// It replaces, as the recycle LIF's create before it does: a BVI's create that failed later on is retried from the
// start.
int dnxsdk_l2_rcy_esem_add(uint32_t trans, uint32_t npu, uint16_t vsi, uint16_t rif, const uint32_t* lif,
                           uint32_t* esem_gport) {
  return SDK_CALL(trans, npu, vsi, rif).run([&](const Call& call) {
    *esem_gport = asic::esem_gport_form | lif_of(*lif);
    return hw::bridge_recycle_esem.attach(call, npu, *lif);
  });
}

// A BVI's delete in the second BVI mode removes the recycle ESEM entry, which only a bridge's attach in the first mode
// adds: an absent one is no failure.
int dnxsdk_l2_rcy_esem_del(uint32_t trans, uint32_t npu, uint16_t vsi, uint16_t rif, uint32_t lif,
                           uint32_t esem_gport) {
  return SDK_CALL(trans, npu, vsi, rif, lif, esem_gport).erase_if_present(hw::bridge_recycle_esem, npu, {lif_of(lif)});
}
