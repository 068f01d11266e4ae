// EVPN L2 next hops: on each NPU of the mask, an encapsulation that rewrites both MAC addresses.

#include "nexthop/l2evpn_nh_server.h"

#include <optional>

#include "common/address.h"
#include "common/callbacks.h"
#include "common/fields.h"
#include "common/npu.h"
#include "common/objects.h"
#include "sdk/encap.h"
#include "tables/l3intf.h"

namespace {

constexpr uint64_t mac_word(const mac_addr_t& mac) { return uint64_t{mac_tail(mac)} << 32 | mac_head(mac); }

// The id is stored at once, so that the entry can be deleted even if a later NPU fails.
tuk_gulvatno create_encap(srv_l2evpn_nh_st& hop, uint32_t npu, const mac_addr_t& source) {
  uint32_t encap_id = hop.encap_id.value_or(0);
  const int rc = dnxsdk_l2_encap_create(hop.trans_id, npu, mac_word(source), mac_word(hop.nh_mac_addr),
                                        hop.encap_option, /*reserved=*/0, &encap_id);
  if (rc < 0) return FAILURE(code_of(rc), VOG_L2EVPN_NH_ERROR__, "encapsulation not created", hop.trans_id, npu);
  hop.encap_id.set(encap_id);
  hop.holds_encap.set(npu, true);
  return result_ok;
}

void delete_encap(srv_l2evpn_nh_st& hop, uint32_t npu) {
  const int rc = dnxsdk_l2_encap_delete(hop.trans_id, npu, hop.encap_id);
  TRACE(rc < 0 ? VOG_L2EVPN_NH_ERROR__ : VOG_L2EVPN_NH_EVENT__, "encapsulation deleted", hop.trans_id, npu,
        code_of(rc));
  // An entry that is not there is gone all the same.
  if (rc >= 0 || rc == BCM_E_NOT_FOUND) forget(hop.holds_encap, npu);
}

// The NPUs where the hardware differs from the mask: those that joined it or left it, those whose create or join
// failed, and those whose delete failed as they left. A retry sees the mask unchanged, and finds these by what each NPU
// holds.
uint64_t npus_to_change(const srv_l2evpn_nh_st& hop) {
  uint64_t npus = 0;
  for (const uint32_t npu : card_npus()) {
    if (has_npu(hop.npu_mask, npu) != hop.holds_encap[npu]) npus |= npu_bit(npu);
  }
  return npus;
}

}  // namespace

tuk_gulvatno srv_l2evpn_nh_get_l3_intf_mac(uint32_t ifh, mac_addr_t* mac) {
  const KeyObject<srv_l3intf_st> intf({.ifh = ifh});
  if (const tuk_gulvatno rc = tuk_srv_l3intf_get(intf)) return FAILURE(rc, VOG_L2EVPN_NH_ERROR__, "no interface", ifh);
  *mac = intf->l3a_mac_addr;
  TRACE(VOG_L2EVPN_NH_EVENT__, "source address", mac_head(*mac), mac_tail(*mac));
  return result_ok;
}

tuk_gulvatno srv_l2evpn_nh_create(srv_l2evpn_nh_t hop) {
  mac_addr_t source;
  if (const tuk_gulvatno rc = srv_l2evpn_nh_get_l3_intf_mac(hop->l3intf, &source)) return rc;
  for (const uint32_t npu : npus_of(hop->npu_mask)) {
    if (const tuk_gulvatno rc = create_encap(*hop, npu, source)) return rc;
  }
  TRACE(VOG_L2EVPN_NH_EVENT__, "next hop created", hop->trans_id, hop->npu_mask, hop->encap_id);
  return result_ok;
}

// Only a change of the mask reaches the hardware, and an NPU that a failure left otherwise than its mask says.
tuk_gulvatno srv_l2evpn_nh_update(vog_srv_update_context_t* ctx) {
  srv_l2evpn_nh_st& hop = *vog_srv_base_to_l2evpn_nh(ctx->new_obj);
  const uint64_t old_mask = vog_srv_base_to_l2evpn_nh(ctx->old_obj)->npu_mask;
  const uint64_t changed = npus_to_change(hop);
  if (changed == 0) return result_ok;
  TRACE(VOG_L2EVPN_NH_EVENT__, "NPUs change", hop.trans_id, hop.npu_mask, old_mask);

  // A failure ends the creates only, so that every NPU that leaves is tried.
  std::optional<mac_addr_t> source;
  tuk_gulvatno rc = result_ok;
  for (const uint32_t npu : npus_of(changed)) {
    if (!has_npu(hop.npu_mask, npu)) {
      delete_encap(hop, npu);
      continue;
    }
    if (!source) rc = srv_l2evpn_nh_get_l3_intf_mac(hop.l3intf, &source.emplace());
    if (rc == result_ok) rc = create_encap(hop, npu, *source);
  }
  return rc;
}

// Where a create failed there is nothing to delete; where a delete failed as the NPU left, it is tried again.
tuk_gulvatno srv_l2evpn_nh_delete(srv_l2evpn_nh_t hop) {
  for (const uint32_t npu : card_npus()) {
    if (hop->holds_encap[npu]) delete_encap(*hop, npu);
  }
  TRACE(VOG_L2EVPN_NH_EVENT__, "next hop deleted", hop->trans_id, hop->npu_mask, hop->encap_id);
  return result_ok;
}

GETS_SUCCEED(l2evpn_nh)
