// MAC next hops: one MAC-rewrite encapsulation an NPU, under an id that the writer chooses.

#include "common/address.h"
#include "common/callbacks.h"
#include "common/npu.h"
#include "nexthop/mac_encap.h"
#include "sdk/encap.h"
#include "tables/macnh.h"
#include "tuk/core.h"

namespace {

tuk_gulvatno conclude(const srv_macnh_st& hop, uint32_t npu, int rc) {
  TRACE(rc < 0 ? VOG_MACNH_ERROR__ : VOG_MACNH_EVENT__, "encapsulation programmed", hop.trans_id, npu, hop.vsi_npd,
        mac_head(hop.mac_addr), mac_tail(hop.mac_addr), hop.encap_id, code_of(rc));
  return code_of(rc);
}

}  // namespace

void srv_macnh_populate_scratchpad(srv_macnh_t hop, macnh_scratchpad_t* scratchpad) {
  *scratchpad = {.trans_id = hop->trans_id,
                 .vsi_npd = hop->vsi_npd,
                 .mac_head = mac_head(hop->mac_addr),
                 .mac_tail = mac_tail(hop->mac_addr),
                 .encap_id = hop->encap_id};
}

tuk_gulvatno srv_macnh_create(srv_macnh_t hop) {
  const uint32_t npu = tuk_core_get_npu_id(hop);
  uint32_t encap_id = hop->encap_id;
  return conclude(*hop, npu, write_mac_encap({.trans = hop->trans_id, .npu = npu, .mac = hop->mac_addr}, encap_id));
}

tuk_gulvatno srv_macnh_delete(srv_macnh_t hop) {
  const uint32_t npu = tuk_core_get_npu_id(hop);
  return conclude(*hop, npu, dnxsdk_l3_encap_delete(hop->trans_id, npu, hop->encap_id));
}

// An update has nothing to rewrite, but an NPU that the next hop's mask no longer holds deletes its encapsulation, or
// its delete would never reach it, and one that the mask now holds creates it, as no create reached that NPU. A retry
// reaches only the NPUs where the update failed, and the mask that it sees already holds a joining NPU: there the
// create failed, and is made again.
tuk_gulvatno srv_macnh_update(vog_srv_update_context_t* ctx) {
  const srv_macnh_t old = vog_srv_base_to_macnh(ctx->old_obj);
  // An encapsulation that could not be deleted keeps the NPU in the mask, for the next update or the delete.
  if (leaves_mask(*old, *ctx->new_obj)) {
    const tuk_gulvatno code = srv_macnh_delete(old);
    if (code != result_ok) stay_in(*ctx->new_obj, tuk_core_get_npu_id(old));
    return code;
  }
  if (joins_mask(*old, *ctx->new_obj) || is_retry(ctx->new_obj)) {
    return srv_macnh_create(vog_srv_base_to_macnh(ctx->new_obj));
  }
  if (ctx->new_obj->request_op == vog_request_reprogram) TRACE(VOG_MACNH_VERBOSE__, "asked to reprogram");
  return result_ok;
}

RDESC_PHASES_SUCCEED(macnh)
GETS_SUCCEED(macnh)
