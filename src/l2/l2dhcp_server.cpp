// DHCP snooping bindings: one entry of the NPU's binding database a client, keyed by its in-LIF and address.
#include <cstdio>

#include <arpa/inet.h>

#include "common/callbacks.h"
#include "common/fields.h"
#include "common/gport.h"
#include "common/npu.h"
#include "common/trace.h"
#include "sdk/dhcp_snooping.h"
#include "tables/l2dhcp.h"

namespace {

// The MAC as an operator writes it, three groups of four digits, in two buffers that create and delete share: both run
// on the dispatch thread only.
char mac_head[10];
char mac_tail[6];

uint8_t mac_byte(uint64_t mac, int index) { return static_cast<uint8_t>(mac >> (8 * index)); }

int write_binding(srv_l2dhcp_t binding, uint8_t add) {
  const uint32_t npu = tuk_core_get_npu_id(binding);
  const uint32_t lif = plain_lif_of(binding->inlif);
  const uint32_t address = ntohl(binding->sip_addr);
  const uint64_t mac = binding->src_mac;
  const int rc = dnxsdk_l2_dhcp_bind_data_add_del(npu, add, lif, address, mac);
  if (rc != BCM_E_NONE) {
    std::snprintf(mac_head, sizeof mac_head, "%02x%02x.%02x%02x", mac_byte(mac, 0), mac_byte(mac, 1), mac_byte(mac, 2),
                  mac_byte(mac, 3));
    std::snprintf(mac_tail, sizeof mac_tail, ".%02x%02x", mac_byte(mac, 4), mac_byte(mac, 5));
    TRACE(VOG_L2DHCP_ERROR__, "DHCP binding not written", binding->trans_id, address, lif, npu, mac_head, mac_tail);
  }
  return rc;
}

}  // namespace

tuk_gulvatno srv_l2dhcp_create(srv_l2dhcp_t binding) {
  const int rc = write_binding(binding, /*add=*/1);
  if (rc == BCM_E_NONE) binding->holds_binding.set(tuk_core_get_npu_id(binding), true);
  return rc;
}

tuk_gulvatno srv_l2dhcp_delete(srv_l2dhcp_t binding) {
  write_binding(binding, /*add=*/0);
  return result_ok;
}

// A binding has nothing to rewrite, but an NPU that its mask no longer holds deletes it, or its delete would never
// reach it. One without the binding gets it as the create writes it: one that joins, or one whose join failed and is
// written again, which no longer joins by the masks.
tuk_gulvatno srv_l2dhcp_update(vog_srv_update_context_t* ctx) {
  const srv_l2dhcp_t binding = vog_srv_base_to_l2dhcp(ctx->new_obj);
  const srv_l2dhcp_t old = vog_srv_base_to_l2dhcp(ctx->old_obj);
  const uint32_t npu = tuk_core_get_npu_id(binding);
  if (leaves_mask(*old, *binding)) {
    forget(binding->holds_binding, npu);
    return srv_l2dhcp_delete(old);
  }
  return binding->holds_binding[npu] ? result_ok : srv_l2dhcp_create(binding);
}
