// Bridge MAC lookups: a create asks the hardware where a MAC address was learnt, and keeps the answer.
#include "common/address.h"
#include "common/callbacks.h"
#include "common/gport.h"
#include "sdk/bridge.h"
#include "tables/l2bridgemac.h"

// The card's L2 table is one, so NPU 0 answers for all.
tuk_gulvatno srv_l2bridgemac_create(srv_l2bridgemac_t lookup) {
  uint32_t gport = 0;
  uint32_t sysport = 0;
  uint32_t encap_id = 0;
  uint32_t bport_ifh = 0;
  uint8_t is_bundle = 0;
  if (const int rc = dnxsdk_l2_mac_lookup_get_info(/*npu=*/0, static_cast<uint16_t>(lookup->vsi), &lookup->mac.get(),
                                                   &gport, &sysport, &encap_id, &bport_ifh, &is_bundle)) {
    return FAILURE(result_invalid_argument, VOG_L2BRIDGEMAC_ERROR__, "MAC not found", lookup->vsi,
                   mac_head(lookup->mac), mac_tail(lookup->mac), rc);
  }
  lookup->is_bundle.set(is_bundle);
  lookup->gport.set(gport);
  lookup->encap_id.set(vlan_port_gport(encap_id));
  lookup->sysport.set(sysport);
  lookup->bport_ifh.set(is_bundle != 0 ? 0 : bport_ifh);
  return result_ok;
}

SUCCEEDS(l2bridgemac, delete, update)
GETS_SUCCEED(l2bridgemac)
