// The multicast TX counters of a bundle follow its members.
#include <vector>

#include "common/npu.h"
#include "common/objects.h"
#include "common/trace.h"
#include "sdk/trunk.h"
#include "services/ifh.h"
#include "stats/l3intfmctxstats_server.h"
#include "tables/l3intfmctxstats.h"
#include "tables/lagport.h"

namespace {

// Only active slots count. If slot 0 is active and remote, and slots 2 and 5 are active and local,
// the result is two local members, a first index of 2 and `first_is_local` false. With no local
// member the index stays at `slots`, one past the last slot.
bundle_mbrs_t summary_of(const srv_lagport_st& bundle, uint16_t slots) {
  bundle_mbrs_t summary{.first_local_index = slots};
  bool follows_active = false;
  for (uint16_t slot = 0; slot < slots; ++slot) {
    if (bundle.is_active[slot] == 0) continue;
    if (bundle.is_local[slot] != 0 && summary.num_local++ == 0) {
      summary.first_local_index = slot;
      summary.first_is_local = !follows_active;
    }
    follows_active = true;
  }
  return summary;
}

tuk_gulvatno find_bundle(uint32_t ifh, const KeyObject<srv_lagport_st>& bundle) {
  uint8_t is_subinterface = 0;
  // Bundles are keyed by the main interface, so a sub-interface is first replaced by its parent.
  if (const tuk_gulvatno rc = ifh_is_subinterface(ifh, &is_subinterface)) return rc;
  if (const tuk_gulvatno rc = is_subinterface != 0 ? ifh_2_local_parent_ifh(ifh, &ifh) : result_ok) return rc;
  if (bundle != nullptr) bundle->set_key({.intf = ifh});
  return tuk_srv_lagport_get(bundle);
}

bool finds_bundle(uint32_t ifh, const KeyObject<srv_lagport_st>& bundle) {
  const tuk_gulvatno rc = find_bundle(ifh, bundle);
  if (rc != result_ok) TRACE(VOG_L3INTFMCTXSTATS_ERROR__, "no bundle under the interface", ifh, rc);
  return rc == result_ok;
}

std::vector<uint32_t> l3_subinterfaces(uint32_t parent) {
  uint32_t count = 0;
  if (ifh_cnt_l2_sub_ints(parent, &count) != result_ok || count == 0) return {};
  std::vector<uint32_t> handles(count);
  if (ifh_2_all_l3_sub_ints(parent, handles.data(), &count) != result_ok) return {};
  // The call gets `count` by pointer, so the list takes the length that it left there.
  handles.resize(count);
  return handles;
}

void pass_on(uint32_t ifh, const bundle_mbrs_t& summary, uint8_t npu_mask) {
  // Only the handle and type are set in the key, as for the objects made from `l3if` interfaces.
  const KeyObject<srv_l3intfmctxstats_st> stats({.ifhandle = ifh, .stats_type = ipv4_multicast_tx});
  if (const tuk_gulvatno rc = tuk_srv_l3intfmctxstats_get(stats)) {
    // An interface without counters is normal and traced as an event; only a missing key object is
    // an error.
    TRACE(stats == nullptr ? VOG_L3INTFMCTXSTATS_ERROR__ : VOG_L3INTFMCTXSTATS_EVENT__, "no counters to tell", ifh, rc);
    return;
  }
  stats->bundle_mbrs.set(summary);
  stats->npu_mask.set(npu_mask);
  // Passing on members must not start a hardware read, so the update ends with following the new
  // NPU mask.
  stats->upd_hw.set(0);
  const tuk_gulvatno rc = tuk_srv_l3intfmctxstats_update(stats);
  TRACE(rc != result_ok ? VOG_L3INTFMCTXSTATS_ERROR__ : VOG_L3INTFMCTXSTATS_EVENT__, "bundle members passed on", ifh,
        npu_mask, rc);
}

}  // namespace

bundle_mbrs_t summary_of_bundle_under(uint32_t ifh) {
  const KeyObject<srv_lagport_st> bundle;
  // A zero handle or a failed lookup gives a default summary.
  return ifh != 0 && finds_bundle(ifh, bundle) ? summary_of(*bundle, bundle->max_member_count) : bundle_mbrs_t{};
}

void tuk_srv_l3intfmctxstats_upd_bundle_members(srv_lagport_t bundle, uint32_t ifh, bundle_mbrs_t* summary,
                                                uint8_t* npu_mask) {
  if (ifh == 0 || summary == nullptr) return;
  const KeyObject<srv_lagport_st> found;
  // A caller without the bundle may pass null, and it is looked up from `ifh`. `found` lives to
  // the end of the function, so the pointer stays valid.
  if (bundle == nullptr) {
    if (!finds_bundle(ifh, found)) return;
    bundle = found;
  }
  const uint16_t slots = dnxsdk_get_max_trunk_members();
  *summary = summary_of(*bundle, slots);
  for (uint16_t slot = 0; npu_mask != nullptr && slot < slots; ++slot) {
    // Bits are only added, so the caller must start with a cleared mask. Local members that are
    // not active are included, unlike in the summary.
    if (bundle->is_local[slot] != 0) *npu_mask |= npu_bit(bundle->mbr_npu_id[slot]);
  }
}

void tuk_srv_bdl_l3intfmctxstats_update(srv_lagport_t bundle) {
  bundle_mbrs_t summary{};
  uint8_t npu_mask = 0;
  tuk_srv_l3intfmctxstats_upd_bundle_members(bundle, bundle->intf, &summary, &npu_mask);
  // One summary and mask serve the bundle and all its L3 sub-interfaces, so the member slots are
  // walked just once.
  for (const uint32_t ifh : l3_subinterfaces(bundle->intf)) pass_on(ifh, summary, npu_mask);
  pass_on(bundle->intf, summary, npu_mask);
}
