// MAC next hops: one MAC-rewrite encapsulation an NPU, under an id that the writer chooses.

#include "common/address.h"
#include "common/callbacks.h"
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

UPDATE_ONLY_TRACES(macnh, VOG_MACNH_VERBOSE__)
RDESC_PHASES_SUCCEED(macnh)
GETS_SUCCEED(macnh)
