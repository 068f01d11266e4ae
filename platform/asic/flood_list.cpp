/*
 * Makes and deletes the flood tunnels of an NPU, makes them members of multicast groups, and keeps
 * the SRv6 ELAN encapsulations that can be members too. Each call runs its body through SDK_CALL
 * and works on the tables in namespace hw, where a tunnel is keyed by its LIF, an id of
 * hw::flood_tunnel_ids. Order matters: a group and its member must exist before the member is
 * added, and an MPLS-over-SRv6 encapsulation needs its next encapsulation first. Tunnel ids pass
 * through lif_of on the way to a table key, because callers may hold them with form bits set.
 */
#include "asic/flood_list.h"

#include "asic/call.h"
#include "asic/generation.h"
#include "asic/lif.h"
#include "asic/multicast.h"
#include "sdk/flood_list.h"

using asic::Call;
using asic::lif_of;
using asic::Mode;

namespace {

// Asks for a new tunnel just as an id of 0 does: create_tunnel turns both into a LIF of 0, which
// the pool takes as a request to allocate.
constexpr uint32_t allocate_tunnel = 0xFFFFFFFF;

// Makes the tunnel under the id given, or a new one.
int create_tunnel(const Call& call, uint32_t npu, uint32_t& tunnel_id, bool answers_lif) {
  uint32_t lif = tunnel_id == 0 || tunnel_id == allocate_tunnel ? 0 : lif_of(tunnel_id);
  // The lambda has to capture lif by reference: for a LIF of 0 the pool fills it in before it runs
  // the write, so the tunnel is stored under the new id. The first allocation of an unused pool
  // turns 0 into 0x84000. If the store fails, an id allocated here is given back, and one that the
  // caller chose is not taken.
  const int rc = hw::flood_tunnel_ids.write_with_id(
      npu, lif, [&] { return call.store(Mode::insert, hw::flood_tunnel, npu, {lif}); });
  // On failure tunnel_id keeps what the caller passed in.
  if (rc != BCM_E_NONE) return rc;
  tunnel_id = answers_lif ? lif : asic::plain_lif_form | lif;
  return BCM_E_NONE;
}

}  // namespace

int dnxsdk_l2_bridgeolist_create_tunnel(uint32_t trans, uint32_t npu, const flood_tunnel_desc_t* desc,
                                        uint32_t label_count, uint32_t encap_id, uint32_t* tunnel_id,
                                        uint32_t* tunnel_gport, uint32_t tunnel_param, uint32_t tunnel_attr_9,
                                        uint8_t create_flag_a, uint8_t create_flag_b, uint32_t tunnel_attr_12) {
  const uint32_t label = desc->label;
  const uint32_t label2 = desc->label2;
  return SDK_CALL(trans, npu, label, label2, label_count, encap_id, *tunnel_id, tunnel_param, tunnel_attr_9,
                  create_flag_a, create_flag_b, tunnel_attr_12)
      .run([&](const Call& call) {
        // This is the first generation's form, so a second-generation NPU answers BCM_E_UNIT
        // before an id is taken. The tunnel id comes back with the LIF form bits already set,
        // which is why the gport is a plain copy of it.
        if (const int rc = asic::unit_of_form(npu, /*gen2_form=*/false)) return rc;
        if (const int rc = create_tunnel(call, npu, *tunnel_id, /*answers_lif=*/false)) return rc;
        *tunnel_gport = *tunnel_id;
        return BCM_E_NONE;
      });
}

int dnxsdk_l2_bridgeolist_create_etree_tunnel(uint32_t trans, uint32_t npu, uint32_t label, uint32_t etree_label,
                                              uint32_t tunnel_data, uint32_t* tunnel_id, uint32_t* tunnel_gport,
                                              uint8_t create_flag_b) {
  return SDK_CALL(trans, npu, label, etree_label, tunnel_data, *tunnel_id, create_flag_b).run([&](const Call& call) {
    // Here the id comes back as the bare LIF and only the gport carries the form bits: LIF 0x84000
    // gives a tunnel id of 0x84000 and a gport of plain_lif_form | 0x84000.
    if (const int rc = create_tunnel(call, npu, *tunnel_id, /*answers_lif=*/true)) return rc;
    *tunnel_gport = asic::plain_lif_form | *tunnel_id;
    return BCM_E_NONE;
  });
}

int dnxsdk_l2_bridgeolist_create_tunnel_j2(uint32_t trans, uint32_t npu, uint32_t label, uint32_t label2,
                                           uint32_t* tunnel_id, uint32_t* tunnel_data, uint32_t encap_id,
                                           uint32_t tunnel_param, uint8_t create_flag_a, uint8_t create_flag_b) {
  return SDK_CALL(trans, npu, label, label2, *tunnel_id, *tunnel_data, encap_id, tunnel_param, create_flag_a,
                  create_flag_b)
      .run([&](const Call& call) {
        // The second generation's counterpart of the plain create. It has no gport to fill, and
        // the id it answers has the form bits set.
        if (const int rc = asic::unit_of_form(npu, /*gen2_form=*/true)) return rc;
        return create_tunnel(call, npu, *tunnel_id, /*answers_lif=*/false);
      });
}

int dnxsdk_l2_bridgeolist_delete_tunnel(uint32_t trans, uint32_t npu, uint32_t tunnel_id, uint32_t lif_form) {
  return SDK_CALL(trans, npu, tunnel_id, lif_form).run([&](const Call&) {
    // The id goes with the tunnel; one that the NPU does not hold is refused and counted, tunnel or not.
    const int erased = hw::flood_tunnel.erase(npu, {lif_of(tunnel_id)});
    // The free runs even when the erase failed, so an id that is held without a tunnel is still
    // released. When both fail, the erase's code is the one returned.
    const int freed = hw::flood_tunnel_ids.free(npu, lif_of(tunnel_id));
    return erased != BCM_E_NONE ? erased : freed;
  });
}

// The group must be there, and so must what is added to it: a tunnel, or an SRv6 ELAN encapsulation by its id.
int dnxsdk_l2_bridgeolist_add_tunnel_to_fgid(uint32_t trans, uint32_t npu, uint32_t bridge_ref, uint32_t fgid,
                                             uint32_t port, uint32_t tunnel_id, uint8_t fg_flag, uint32_t lif_form) {
  return SDK_CALL(trans, npu, bridge_ref, fgid, port, tunnel_id, fg_flag, lif_form).run([&](const Call& call) {
    // A tunnel is looked up by its LIF but an encapsulation by the id exactly as given, since
    // encapsulation ids have no LIF form.
    const bool has_member =
        hw::flood_tunnel.contains(npu, {lif_of(tunnel_id)}) || hw::srv6_elan_encap.contains(npu, {tunnel_id});
    // One test covers a missing group, a missing member and a bad NPU, because no table holds
    // entries for an NPU that is not there; is_npu then picks the code.
    if (!hw::ingress_mcid.contains(npu, {fgid}) || !has_member) return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
    return call.store(Mode::insert, hw::flood_list_member, npu, {bridge_ref, fgid, lif_of(tunnel_id)});
  });
}

int dnxsdk_l2_bridgeolist_remove_tunnel_from_fgid(uint32_t trans, uint32_t npu, uint32_t bridge_ref, uint32_t fgid,
                                                  uint32_t port, uint32_t tunnel_id, uint32_t lif_form) {
  return SDK_CALL(trans, npu, bridge_ref, fgid, port, tunnel_id, lif_form)
      .erase_selected(hw::flood_list_member, npu, {bridge_ref, fgid, lif_of(tunnel_id)}, {"port"});
}

int dnxsdk_srv6_elan_encap_create(uint32_t trans, uint32_t npu, const ipv6_bytes_t* sid, uint8_t param,
                                  uint32_t encap_id, uint32_t* encap_out, uint32_t elan_attr_7, uint32_t elan_attr_8,
                                  uint32_t elan_attr_9, uint32_t elan_attr_10) {
  return SDK_CALL(trans, npu, *sid, param, encap_id, elan_attr_7, elan_attr_8, elan_attr_9, elan_attr_10)
      .run([&](const Call& call) {
        // The caller chooses the encapsulation id and no pool is involved. The id is echoed
        // through encap_out only after the store succeeded.
        if (const int rc = call.store(Mode::insert, hw::srv6_elan_encap, npu, {encap_id})) return rc;
        *encap_out = encap_id;
        return BCM_E_NONE;
      });
}

namespace {

// The plain SRv6 and the MPLS-over-SRv6 encapsulations share one id space, and each delete removes only its own
// kind: the MPLS one is the entry that leads to a next encapsulation.
int erase_elan_encap(uint32_t npu, uint32_t encap_id, bool mpls) {
  const std::optional<asic::Values> entry = hw::srv6_elan_encap.find(npu, {encap_id});
  if (!entry) return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
  // Asking the plain delete for an entry that has a next_encap_id compares true with false, so the
  // entry stays and the caller gets BCM_E_NOT_FOUND, as if the id were free.
  if ((entry->find("next_encap_id") != nullptr) != mpls) return BCM_E_NOT_FOUND;
  return hw::srv6_elan_encap.erase(npu, {encap_id});
}

}  // namespace

int dnxsdk_srv6_elan_encap_delete(uint32_t trans, uint32_t npu, uint32_t encap_id, uint32_t elan_attr) {
  return SDK_CALL(trans, npu, encap_id, elan_attr).run([&](const Call&) {
    return erase_elan_encap(npu, encap_id, /*mpls=*/false);
  });
}

int dnxsdk_mpls_srv6_elan_encap_create(uint32_t trans, uint32_t npu, const ipv6_bytes_t* sid, uint8_t param,
                                       uint32_t service_label, uint32_t encap_id, uint32_t next_encap_id,
                                       uint32_t elan_attr_8, uint32_t elan_attr_9, uint32_t elan_attr_10,
                                       uint32_t elan_attr_11) {
  return SDK_CALL(trans, npu, *sid, param, service_label, encap_id, next_encap_id, elan_attr_8, elan_attr_9,
                  elan_attr_10, elan_attr_11)
      .run([&](const Call& call) {
        // The next encapsulation has to be on this same NPU already, and either kind will do,
        // since only its id is looked up.
        if (!hw::srv6_elan_encap.contains(npu, {next_encap_id}))
          return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
        return call.store(Mode::insert, hw::srv6_elan_encap, npu, {encap_id});
      });
}

int dnxsdk_mpls_srv6_elan_encap_delete(uint32_t trans, uint32_t npu, uint32_t encap_id, uint32_t elan_attr) {
  return SDK_CALL(trans, npu, encap_id, elan_attr).run([&](const Call&) {
    return erase_elan_encap(npu, encap_id, /*mpls=*/true);
  });
}
