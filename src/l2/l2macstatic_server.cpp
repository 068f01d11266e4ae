// Static MAC addresses of bridge domains: one MAC entry on each NPU, written only while that NPU learns MACs, and
// written afresh when learning comes on.
#include "l2/l2macstatic_server.h"

#include "common/address.h"
#include "common/callbacks.h"
#include "common/gport.h"
#include "common/npu.h"
#include "common/objects.h"
#include "common/trace.h"
#include "l2/bridge_mac.h"
#include "sdk/global.h"
#include "tables/l2macstatic.h"

namespace {

constexpr uint32_t local_port_bits = 0x7FF;

bool learns(uint32_t npu) { return npu < max_npus && G_mac_learn_enabled[npu] != 0; }

BridgeMac entry_of(const srv_l2macstatic_st& mac, uint32_t npu) {
  return {.trans = mac.trans_id,
          .npu = npu,
          .vsi = static_cast<uint16_t>(mac.vsi),
          .dest_fec = mac.dest_fec,
          .mac = mac.mac_addr,
          .is_static = mac.static_flag,
          .mac_attr_8 = mac.static_flag,
          .mac_attr_9 = mac.mac_flag2,
          .encap_id = mac.dest_encap,
          .gport_valid = mac.use_fec_gport,
          .mac_extra = mac.mac_extra.is_set() ? mac.mac_extra.get() : 0,
          .is_local = mac.is_local_port};
}

uint32_t destination_of(const srv_l2macstatic_st& mac) {
  if (mac.use_fec_gport != 0) return mac.fec_gport;
  if (mac.is_local_port != 0) return local_port_gport(mac.port & local_port_bits);
  return mac.port;
}

}  // namespace

tuk_gulvatno srv_l2macstatic_update_internal(srv_l2macstatic_t mac) {
  const uint32_t npu = tuk_core_get_npu_id(mac);
  if (!learns(npu)) return result_ok;
  BridgeMac entry = entry_of(*mac, npu);
  entry.gport = destination_of(*mac);
  if (const int rc = add_bridge_mac(entry); rc < 0) {
    return FAILURE(code_of(rc), VOG_L2MACSTATIC_ERROR__, "static MAC not added", mac->trans_id, npu,
                   mac_head(entry.mac), mac_tail(entry.mac), mac->bd_id, rc);
  }
  if (npu == 0) TRACE(VOG_L2MACSTATIC_EVENT__, "static MAC added", mac->trans_id, mac_head(entry.mac), mac->bd_id);
  return result_ok;
}

tuk_gulvatno srv_l2macstatic_create(srv_l2macstatic_t mac) { return srv_l2macstatic_update_internal(mac); }

// An NPU that the MAC's mask no longer holds deletes its entry, or its delete would never reach it.
tuk_gulvatno srv_l2macstatic_update(vog_srv_update_context_t* ctx) {
  const srv_l2macstatic_t mac = vog_srv_base_to_l2macstatic(ctx->new_obj);
  const srv_l2macstatic_t old = vog_srv_base_to_l2macstatic(ctx->old_obj);
  return leaves_mask(*old, *mac) ? srv_l2macstatic_delete(old) : srv_l2macstatic_update_internal(mac);
}

// Also removes what was never written while the NPU did not learn, which the hardware takes as done.
tuk_gulvatno srv_l2macstatic_delete(srv_l2macstatic_t mac) {
  const uint32_t npu = tuk_core_get_npu_id(mac);
  BridgeMac entry = entry_of(*mac, npu);
  entry.gport = mac->use_fec_gport != 0 ? mac->fec_gport.get() : 0;
  const int rc = remove_bridge_mac(entry);
  if (rc != BCM_E_NONE) {
    TRACE(VOG_L2MACSTATIC_ERROR__, "static MAC not removed", mac->trans_id, npu, mac_head(entry.mac),
          mac_tail(entry.mac), mac->bd_id, rc);
  } else if (npu == 0) {
    TRACE(VOG_L2MACSTATIC_EVENT__, "static MAC removed", mac->trans_id, mac_head(entry.mac), mac->bd_id);
  }
  return rc;
}

void srv_program_l2macstatic() {
  if (G_mac_learn_enabled[0] == 0) return;

  const KeyObject<srv_l2macstatic_st> mac(tuk_l2macstatic_key_t{});
  for (tuk_gulvatno rc = tuk_srv_l2macstatic_get_first(mac); rc == result_ok; rc = tuk_srv_l2macstatic_get_next(mac)) {
    if (mac->l2bridge_refhdl == 0) {
      TRACE(VOG_L2MACSTATIC_ERROR__, "static MAC has no bridge", mac_head(mac->mac_addr), mac_tail(mac->mac_addr),
            mac->bd_id);
    } else if (mac->mac_limit != 0) {
      tuk_srv_l2macstatic_update(KeyObject<srv_l2macstatic_st>(mac->get_key()));
    }
  }
}

SUCCEEDS(l2macstatic, reserve_id, release_id, update_reserve_id, update_release_id)
GETS_SUCCEED(l2macstatic)
