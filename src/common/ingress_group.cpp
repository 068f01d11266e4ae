/*
 * Creates, fills and deletes a recycle multicast group through the SDK, and reserves and frees
 * MCIDs. The caller puts an MCID in `group.mcid` before the create, which makes the group first
 * and its member second. No state is kept here, so a delete depends on the caller passing the same
 * numbers again.
 */
#include "common/ingress_group.h"

#include "sdk/multicast.h"

namespace {

// Keeps the low 20 bits of an encapsulation id and so drops its type bits: 0x40000005 becomes 5.
constexpr uint32_t member_encap_mask = 0xFFFFF;

}  // namespace

int create_recycle_ingress_group(const RecycleIngressGroup& group, uint32_t encap_id) {
  if (const int rc = dnx_ipmc_ingress_mc_id_create(group.trans, group.npu, group.mcid, group.kind); rc < 0) return rc;
  const int rc = add_recycle_ingress_member(group, encap_id);
  // Answers the member's error, not the result of this cleanup. The MCID itself stays reserved.
  if (rc < 0) delete_recycle_ingress_group(group);
  return rc;
}

int add_recycle_ingress_member(const RecycleIngressGroup& group, uint32_t encap_id) {
  return dnxsdk_l2_multicast_ingress_add(group.trans, group.npu, group.mcid, recycle_ingress_member_port,
                                         encap_id & member_encap_mask);
}

int delete_recycle_ingress_group(const RecycleIngressGroup& group) {
  return dnx_ipmc_mc_id_delete(group.trans, group.npu, group.mcid, group.kind, mcid_ingress);
}

int reserve_ingress_mcid(uint32_t trans, vog::Field<uint32_t>& mcid) {
  uint32_t reserved = 0;
  const int rc = dnxsdk_alloc_ingress_mcid(&reserved, trans);
  if (rc == 0) mcid.set(reserved);
  return rc;
}

// The field is const here and stays set, so clearing it is left to the caller.
int release_ingress_mcid(uint32_t trans, const vog::Field<uint32_t>& mcid) {
  return mcid.is_set() ? dnxsdk_free_ingress_mcid(mcid, trans) : 0;
}
