/*
 * Keeps pseudowire ports, flood encapsulations, native ACs and flood members as table rows. The
 * three calls that make ports or multicast encapsulations share write_port, so their rows lie in
 * one table with LIFs from one pool. Flood encapsulations have a pool of their own, native ACs go
 * under the LIF that the caller gives, and members go under a multicast group that must exist by
 * then. Where a row has a pooled id, the two are made and removed together.
 */
#include "asic/pseudowire.h"

#include "asic/bridge_port.h"
#include "asic/call.h"
#include "asic/generation.h"
#include "asic/lif.h"
#include "asic/multicast.h"
#include "sdk/pseudowire.h"

using asic::Call;
using asic::Mode;

namespace {

constexpr uint32_t member_mask = 0x0FFFFFFF;

// An update rewrites the port that it names; a create makes one. Entries are those of the first generation's port
// create.
int write_port(const Call& call, uint32_t npu, uint32_t* gport, int32_t* lif, bool is_update) {
  // On an update `gport` is an input that names the row, and neither output is written. On a
  // create it is an output, built from the new LIF, and what it held before is not looked at.
  if (is_update) return call.store(Mode::replace, hw::pwe_port, npu, {asic::lif_of(*gport)});
  uint32_t id = 0;
  if (const int rc = call.insert_under_new_id(hw::pwe_port, hw::pwe_port_lifs, npu, id)) return rc;
  *gport = asic::default_lif_form | id;
  if (lif != nullptr) *lif = static_cast<int32_t>(id);
  return BCM_E_NONE;
}

// The encapsulation wins when there is one, and the top four bits are dropped: port 0x10000005
// with no encapsulation becomes member 5. Add and delete both key their row with this, so they
// have to agree on it.
uint32_t member_of(uint32_t member_port, uint32_t member_encap) {
  return (member_encap != 0 ? member_encap : member_port) & member_mask;
}

}  // namespace

int dnxsdk_mpls_pwe_port_create_j2(uint32_t trans, uint32_t npu, uint32_t flags, uint32_t port_param, uint32_t in_label,
                                   uint32_t out_label, int32_t egress_param, uint32_t* gport, int32_t* lif,
                                   bool is_update, uint32_t vsi, uint8_t mc_replication, uint8_t p2p_param_a,
                                   uint8_t p2p_param_b) {
  return SDK_CALL(trans, npu, flags, port_param, in_label, out_label, egress_param, is_update, vsi, mc_replication,
                  p2p_param_a, p2p_param_b)
      .run([&](const Call& call) {
        // Comes before the write, so that a refused NPU costs neither a row nor a LIF.
        if (const int rc = asic::unit_of_form(npu, /*gen2_form=*/true)) return rc;
        return write_port(call, npu, gport, lif, is_update);
      });
}

int dnxsdk_mpls_pwe_lif_create_p2mp(uint32_t trans, uint8_t npu, uint32_t in_label, uint32_t out_label, uint32_t param3,
                                    uint8_t param_byte, int32_t egress_param, int32_t* lif, uint32_t* gport,
                                    uint32_t flags, uint32_t vsi, uint8_t is_update, uint8_t mc_replication) {
  return SDK_CALL(trans, npu, in_label, out_label, param3, param_byte, egress_param, flags, vsi, is_update,
                  mc_replication)
      .run([&](const Call& call) { return write_port(call, npu, gport, lif, is_update != 0); });
}

int dnxsdk_mpls_pwe_encap_create_for_mc_replication_p2mp(uint32_t trans, uint8_t npu, uint32_t out_label,
                                                         uint32_t label_attr, uint32_t encap_label, uint32_t num_labels,
                                                         uint32_t* reserved_id, uint32_t encap_id, uint32_t* mc_gport,
                                                         uint32_t flags, uint32_t reserved,
                                                         p2mp_label_data_t label_data, uint8_t is_update,
                                                         uint8_t mc_replication) {
  return SDK_CALL(trans, npu, out_label, label_attr, encap_label, num_labels, *reserved_id, encap_id, flags, reserved,
                  std::span(label_data.words), is_update, mc_replication)
      .run([&](const Call& call) { return write_port(call, npu, mc_gport, nullptr, is_update != 0); });
}

int dnxsdk_mpls_pwe_port_delete_j2(uint32_t trans, uint32_t npu, uint32_t gport, uint32_t in_label, uint32_t flags,
                                   uint32_t port_param) {
  return SDK_CALL(trans, npu, gport, in_label, flags, port_param).run([&](const Call&) {
    if (const int rc = asic::unit_of_form(npu, /*gen2_form=*/true)) return rc;
    return asic::erase_with_id(hw::pwe_port, hw::pwe_port_lifs, npu, asic::lif_of(gport));
  });
}

int dnxsdk_l2_p2mp_flood_encap_create_j2(uint32_t trans, uint8_t npu, uint32_t out_label, uint32_t encap_label,
                                         uint32_t reserved_id, uint32_t* encap_id, uint32_t flags, uint8_t is_update,
                                         uint8_t mc_replication) {
  return SDK_CALL(trans, npu, out_label, encap_label, reserved_id, *encap_id, flags, is_update, mc_replication)
      .run([&](const Call& call) {
        if (const int rc = asic::unit_of_form(npu, /*gen2_form=*/true)) return rc;
        // An id is drawn from the pool just for a create that passes 0. A create with an id of its
        // own is stored under that id, which the pool is not told about here.
        if (is_update != 0 || *encap_id != 0) {
          return call.store(asic::replace_if(is_update != 0), hw::flood_encap, npu, {*encap_id});
        }
        uint32_t id = 0;
        if (const int rc = hw::flood_encap_ids.allocate(npu, id)) return rc;
        if (const int rc = call.store(Mode::insert, hw::flood_encap, npu, {id})) {
          // Without this, each failed store would use up an id that no row holds.
          hw::flood_encap_ids.free(npu, id);
          return rc;
        }
        *encap_id = id;
        return BCM_E_NONE;
      });
}

// Of the second generation, but a first-generation replication port whose create failed deletes it too, and finds
// nothing.
int dnxsdk_l2_p2mp_flood_encap_delete_j2(uint32_t trans, uint32_t npu, uint32_t encap_id) {
  return SDK_CALL(trans, npu, encap_id).run([&](const Call&) {
    if (const int rc = hw::flood_encap.erase(npu, {encap_id})) return rc;
    // The row may have been created under an id that the caller chose, which the pool need not
    // hold, so the id is freed only if held. A missing row returns before this step.
    hw::flood_encap_ids.free_if_held(npu, encap_id);
    return BCM_E_NONE;
  });
}

int dnxsdk_pwe_dflt_native_ac_add_del_j2(uint32_t npu, uint32_t trans, uint32_t lif, uint8_t mc_replication,
                                         uint32_t add, bool is_update) {
  return SDK_CALL(npu, trans, lif, mc_replication, add, is_update).run([&](const Call& call) {
    if (const int rc = asic::unit_of_form(npu, /*gen2_form=*/true)) return rc;
    // With `add` at 0 the row is erased whatever `is_update` says. The LIF belongs to the caller,
    // so there is no id to free.
    return add != 0 ? call.store(asic::replace_if(is_update), hw::native_ac, npu, {lif})
                    : hw::native_ac.erase(npu, {lif});
  });
}

// Adds or rewrites: a pseudowire's programming adds its flood member on its updates too. The group must be there.
int dnxsdk_l2_bport_add_to_mcg(uint32_t trans, uint32_t npu, uint32_t port, uint32_t member_port, uint32_t group,
                               uint8_t replication, uint32_t member_encap, uint32_t reserved, uint32_t* mc_cud) {
  return SDK_CALL(trans, npu, port, member_port, group, replication, member_encap, reserved).run([&](const Call& call) {
    // The group may be of either kind. The tables are asked first, and the NPU is checked only
    // after a miss, to tell a wrong NPU from a missing group.
    if (!hw::ingress_mcid.contains(npu, {group}) && !hw::egress_mcid.contains(npu, {group})) {
      return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
    }
    const uint32_t member = member_of(member_port, member_encap);
    // Group and member form the key, so adding a member again rewrites its row and cannot list it
    // twice.
    if (const int rc = call.store(Mode::put, hw::flood_member, npu, {group, member})) return rc;
    if (mc_cud != nullptr) *mc_cud = member;
    return BCM_E_NONE;
  });
}

int dnxsdk_l2_bport_delete_from_mcg(uint32_t trans, uint32_t npu, uint32_t port, uint32_t member_port, uint32_t group,
                                    uint8_t replication, uint32_t member_encap) {
  // Must be given the port and encapsulation of the add. A member added by its encapsulation is
  // not found by its port alone, since member_of then yields another key. The group itself is not
  // checked.
  return SDK_CALL(trans, npu, port, member_port, group, replication, member_encap)
      .erase(hw::flood_member, npu, {group, member_of(member_port, member_encap)});
}
