/*
 * Makes and removes the egress LIFs of IP multicast, with the encapsulation extensions and egress
 * in-LIFs that belong to them. LIF and extension keys are derived from ids that the caller passes
 * in, not allocated here.
 */
#include "asic/multicast_lif.h"

#include "sdk/multicast_lif.h"

using asic::Call;
using asic::lif_of;

// `gport` is an input: the caller has chosen the LIF, and encap_id is that LIF with the type bits
// added. A LIF that the NPU already holds is refused.
int dnxsdk_l2_vlan_port_create(uint32_t trans, uint32_t npu, uint32_t port, bool egress_only, uint32_t vsi,
                               uint32_t* gport, uint32_t* encap_id, uint32_t port_attr_1, uint32_t port_attr_2,
                               uint32_t port_attr_3, uint32_t port_attr_4, uint32_t port_attr_5) {
  return SDK_CALL(trans, npu, port, egress_only, vsi, *gport, port_attr_1, port_attr_2, port_attr_3, port_attr_4,
                  port_attr_5)
      .run([&](const Call& call) {
        *encap_id = asic::lif_encap_type | lif_of(*gport);
        return call.store(asic::Mode::insert, hw::lif, npu, {lif_of(*gport)});
      });
}

// A LIF that is not there is refused.
int dnx_ipmc_encap_delete(uint32_t npu, uint32_t trans, uint32_t gport) {
  return SDK_CALL(npu, trans, gport).run([&](const Call&) {
    if (!asic::lif_exists(npu, gport)) return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
    return asic::remove_lif(npu, gport);
  });
}

// The index follows from the encapsulation, so that an NPU that joins later gets the one that the others hold.
int dnx_multicast_encap_extension_add(uint32_t trans, uint32_t npu, uint32_t rif, uint32_t encap_id, uint32_t flags,
                                      uint32_t* index) {
  return SDK_CALL(trans, npu, rif, encap_id, flags).run([&](const Call& call) {
    *index = lif_of(encap_id) + 1;
    // The index is the LIF part of encap_id plus one: LIF 5 gives 6, and LIF 0 gives 1.
    return call.store(asic::Mode::insert, hw::encap_extension, npu, {*index});
  });
}

// An index that the NPU does not hold is refused.
int bcm_multicast_encap_extension_destroy(uint32_t npu, uint32_t flags, uint32_t index) {
  return SDK_CALL(npu, flags, index).erase(hw::encap_extension, npu, {index});
}

// Goes through the interface's LIFs and returns the in-LIF of the first one that an egress_inlif
// row names as its local_outlif. A result of 0 means that none was found.
uint32_t dnxsdk_get_egress_local_inlif(uint32_t npu, uint32_t intf) {
  for (const asic::Values& lif : hw::lif.entries_where(npu, {{"intf", intf}})) {
    const std::vector<asic::Values> found = hw::egress_inlif.entries_where(npu, {{"local_outlif", lif["lif"]}});
    if (!found.empty()) return found.front().number("inlif");
  }
  return 0;
}

int dnxsdk_update_intftxmc_egress_inlif_for_etm(uint32_t trans, uint32_t npu, uint32_t intf, uint32_t gport,
                                                uint32_t inlif) {
  return SDK_CALL(trans, npu, intf, gport, inlif).run([&](const Call& call) {
    return hw::multicast_egress_inlif.attach(call, npu, gport);
  });
}
