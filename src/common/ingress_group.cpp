#include "common/ingress_group.h"

#include "sdk/multicast.h"

namespace {

constexpr uint32_t member_encap_mask = 0xFFFFF;

}  // namespace

int create_recycle_ingress_group(const RecycleIngressGroup& group, uint32_t encap_id) {
  if (const int rc = dnx_ipmc_ingress_mc_id_create(group.trans, group.npu, group.mcid, group.kind); rc < 0) return rc;
  const int rc = dnxsdk_l2_multicast_ingress_add(group.trans, group.npu, group.mcid, recycle_ingress_member_port,
                                                 encap_id & member_encap_mask);
  if (rc < 0) delete_recycle_ingress_group(group);
  return rc;
}

int delete_recycle_ingress_group(const RecycleIngressGroup& group) {
  return dnx_ipmc_mc_id_delete(group.trans, group.npu, group.mcid, group.kind, mcid_ingress);
}
