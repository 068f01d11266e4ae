#include "asic/recycle.h"

#include "asic/call.h"
#include "asic/fec.h"
#include "asic/generation.h"
#include "sdk/fec.h"
#include "sdk/recycle.h"

namespace {

// What the encapsulation creates of both generations have in common.
struct EncapWrite {
  uint32_t npu;
  uint32_t encap_id;
  uint32_t fec_destination;
  uint32_t* fec_id;
  bool replace;
  uint16_t owner;
};

int write_fec(const EncapWrite& encap) {
  uint32_t& fec_id = *encap.fec_id;
  const bool allocated = fec_id == allocate_fec_id;
  const int taken = allocated ? hw::fec_ids.allocate(encap.npu, {.tag = encap.owner, .owner = encap.owner}, fec_id)
                              : hw::fec_ids.check_held(encap.npu, fec_id);
  if (taken != BCM_E_NONE) return taken;
  const asic::Values fec{{"destination", encap.fec_destination},
                         {"encap", encap.encap_id},
                         {"owner", encap.owner},
                         {"allocated", allocated}};
  const int rc = hw::fec.write(asic::replace_if(encap.replace), encap.npu, {fec_id}, fec);
  if (rc < 0 && allocated) hw::fec_ids.free(encap.npu, fec_id, 1, encap.owner);
  return rc;
}

// A shared recycle path is set up again from the start after a failure, so creating an entry again exactly as it is
// succeeds.
bool is_same(const asic::Call& call, const asic::Table& table, uint32_t npu, asic::Key key) {
  const std::optional<asic::Values> entry = table.find(npu, key);
  if (!entry) return false;
  for (const auto& [name, value] : call.arguments()) {
    // The transaction is not the entry's, and the NPU is the table's.
    if (name == "trans" || name == "npu") continue;
    if (entry->find(name) == nullptr || (*entry)[name] != value) return false;
  }
  return true;
}

int insert_unless_same(const asic::Call& call, asic::Table& table, uint32_t npu, asic::Key key) {
  return is_same(call, table, npu, key) ? BCM_E_NONE : call.store(asic::Mode::insert, table, npu, key);
}

int write_encap(const asic::Call& call, const EncapWrite& encap) {
  // The encapsulation of a shared recycle path has no FEC of its own, and is made again as it is like the path's
  // other entries.
  if (!encap.replace && encap.fec_id == nullptr && is_same(call, hw::recycle_encap, encap.npu, {encap.encap_id})) {
    return BCM_E_NONE;
  }
  if (const int rc = call.store(asic::replace_if(encap.replace), hw::recycle_encap, encap.npu, {encap.encap_id}))
    return rc;
  const int rc = encap.fec_id != nullptr ? write_fec(encap) : BCM_E_NONE;
  if (rc < 0 && !encap.replace) hw::recycle_encap.erase(encap.npu, {encap.encap_id});
  return rc;
}

// The FEC named goes only if it is the encapsulation's own; a refused delete changes nothing. The owner is the FEC's:
// an encapsulation without a FEC goes under any owner's name, as a redirect VRF's, made under its own owner, is
// deleted under the VRF table's.
int erase_encap(uint32_t npu, uint32_t encap_id, uint32_t fec_id, uint16_t owner) {
  if (!hw::recycle_encap.contains(npu, {encap_id})) return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
  const std::optional<asic::Values> fec = hw::fec.find(npu, {fec_id});
  if (fec && fec->number("encap", /*otherwise=*/-1) != encap_id) return BCM_E_NOT_FOUND;
  if (fec && fec->number("allocated") != 0) {
    if (const int rc = hw::fec_ids.free(npu, fec_id, 1, owner)) return rc;
  }
  hw::recycle_encap.erase(npu, {encap_id});
  return fec ? hw::fec.erase(npu, {fec_id}) : BCM_E_NONE;
}

}  // namespace

// 20 bits of destination, 16 of counter, 11 of policer offset and the drop flag.
void dnxsdk_recyle_mac_encode(mac_addr_t* mac, uint32_t destination, uint16_t counter, uint16_t policer_offset,
                              bool drop) {
  uint64_t bits =
      uint64_t{destination} << 28 | uint64_t{counter} << 12 | (policer_offset & 0x7FFU) << 1 | uint64_t{drop};
  for (size_t i = mac->size(); i-- > 0; bits >>= 8) (*mac)[i] = bits & 0xFF;
}

int dnxsdk_recycle_rif_create(uint32_t npu, uint32_t rif, uint32_t vrf, uint32_t mtu, const mac_addr_t* mac,
                              bool replace) {
  return SDK_CALL(npu, rif, vrf, mtu, *mac, replace).write(asic::replace_if(replace), hw::tunnel_rif, npu, {rif});
}

int dnxsdk_recycle_rif_delete(uint32_t npu, uint32_t rif) {
  return SDK_CALL(npu, rif).erase(hw::tunnel_rif, npu, {rif});
}

// Replacing a RIF that is not there makes nothing: a first-generation decapsulation tunnel of type 7 has no tunnel
// RIF, and its update with a changed MTU still replaces one.
int dnxsdk_tunnel_rif_create(uint32_t npu, uint32_t rif, uint32_t vrf, uint32_t mtu, const mac_addr_t* mac,
                             bool replace) {
  return SDK_CALL(npu, rif, vrf, mtu, *mac, replace).run([&](const asic::Call& call) {
    if (!replace) return insert_unless_same(call, hw::tunnel_rif, npu, {rif});
    if (!hw::tunnel_rif.contains(npu, {rif})) return asic::is_npu(npu) ? BCM_E_NONE : BCM_E_UNIT;
    return call.store(asic::Mode::replace, hw::tunnel_rif, npu, {rif});
  });
}

int dnxsdk_tunnel_rif_delete(uint32_t npu, uint32_t rif) {
  return SDK_CALL(npu, rif).erase(hw::tunnel_rif, npu, {rif});
}

int dnxsdk_tunnel_rif_get(uint32_t npu, uint32_t rif) {
  return SDK_CALL(npu, rif).run([&](const asic::Call&) {
    if (!asic::is_npu(npu)) return BCM_E_UNIT;
    return hw::tunnel_rif.contains(npu, {rif}) ? BCM_E_NONE : BCM_E_NOT_FOUND;
  });
}

int dnxsdk_recycle_decap_create(uint32_t trans, uint32_t npu, uint32_t port, uint32_t decap_kind, uint32_t rif,
                                uint32_t vlan, uint32_t bank, uint32_t vrf, uint32_t decap_attr, uint32_t lif) {
  return SDK_CALL(trans, npu, port, decap_kind, rif, vlan, bank, vrf, decap_attr, lif).run([&](const asic::Call& call) {
    return insert_unless_same(call, hw::recycle_decap, npu, {port, vlan, bank, lif});
  });
}

int dnxsdk_recycle_decap_delete(uint32_t trans, uint32_t npu, uint32_t lif, uint32_t port, uint32_t decap_kind,
                                uint32_t vlan, uint32_t bank) {
  return SDK_CALL(trans, npu, lif, port, decap_kind, vlan, bank).erase(hw::recycle_decap, npu, {port, vlan, bank, lif});
}

int dnxsdk_recycle_egress_create(uint32_t trans, uint32_t npu, uint32_t port, uint32_t lif, uint32_t rif, uint32_t vlan,
                                 uint32_t bank, uint32_t egress_attr) {
  return SDK_CALL(trans, npu, port, lif, rif, vlan, bank, egress_attr).run([&](const asic::Call& call) {
    return insert_unless_same(call, hw::recycle_egress, npu, {port, lif, rif});
  });
}

int dnxsdk_recycle_egress_delete(uint32_t trans, uint32_t npu, uint32_t port, uint32_t lif, uint32_t rif) {
  return SDK_CALL(trans, npu, port, lif, rif).erase(hw::recycle_egress, npu, {port, lif, rif});
}

int dnxsdk_recycle_encap_create(uint32_t trans, uint32_t npu, uint32_t rif, const mac_addr_t* mac, uint32_t encap_id,
                                uint32_t fec_destination, uint32_t* fec_id, bool replace, uint16_t owner) {
  return SDK_CALL(trans, npu, rif, *mac, encap_id, fec_destination, replace, owner).run([&](const asic::Call& call) {
    if (const int rc = asic::unit_of_form(npu, /*gen2_form=*/false)) return rc;
    return write_encap(call, {npu, encap_id, fec_destination, fec_id, replace, owner});
  });
}

int dnxsdk_recycle_encap_create_j2(uint32_t trans, uint32_t npu, const mac_addr_t* mac, uint32_t encap_id,
                                   uint32_t next, uint32_t next_kind, uint32_t lif, uint32_t fec_destination,
                                   uint32_t* fec_id, bool replace, uint16_t owner, uint32_t tunnel_type) {
  return SDK_CALL(trans, npu, *mac, encap_id, next, next_kind, lif, fec_destination, replace, owner, tunnel_type)
      .run([&](const asic::Call& call) {
        if (const int rc = asic::unit_of_form(npu, /*gen2_form=*/true)) return rc;
        return write_encap(call, {npu, encap_id, fec_destination, fec_id, replace, owner});
      });
}

int dnxsdk_recycle_encap_delete(uint32_t trans, uint32_t npu, uint32_t encap_id, uint32_t fec_id, uint16_t owner) {
  return SDK_CALL(trans, npu, encap_id, fec_id, owner).run([&](const asic::Call&) {
    if (const int rc = asic::unit_of_form(npu, /*gen2_form=*/false)) return rc;
    return erase_encap(npu, encap_id, fec_id, owner);
  });
}

int dnxsdk_recycle_encap_delete_j2(uint32_t trans, uint32_t npu, uint32_t encap_id, uint32_t fec_id, uint16_t owner) {
  return SDK_CALL(trans, npu, encap_id, fec_id, owner).run([&](const asic::Call&) {
    if (const int rc = asic::unit_of_form(npu, /*gen2_form=*/true)) return rc;
    return erase_encap(npu, encap_id, fec_id, owner);
  });
}

int dnxsdk_rcy_ctrl_lif_create(uint32_t trans, uint32_t npu, uint32_t lif, uint32_t rif, uint32_t encap_id) {
  return SDK_CALL(trans, npu, lif, rif, encap_id).run([&](const asic::Call& call) {
    if (const int rc = call.store(asic::Mode::insert, hw::recycle_control_lif, npu, {lif})) return rc;
    const int rc = call.store(asic::Mode::insert, hw::recycle_encap, npu, {encap_id});
    if (rc < 0) hw::recycle_control_lif.erase(npu, {lif});
    return rc;
  });
}

int dnxsdk_rcy_ctrl_lif_delete(uint32_t trans, uint32_t npu, uint32_t lif) {
  return SDK_CALL(trans, npu, lif).erase(hw::recycle_control_lif, npu, {lif});
}
