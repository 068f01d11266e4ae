// 802.1X: each object lets one source MAC in on a port.
#include "interfaces/dot1x_server.h"

#include "common/address.h"
#include "common/callbacks.h"
#include "common/npu.h"
#include "common/objects.h"
#include "sdk/l2_access.h"
#include "tables/dot1x.h"

namespace {

void trace_object(srv_dot1x_t entry) {
  TRACE(VOG_DOT1X_EVENT__, "authorised MAC", entry->trans_id, entry->table_op, entry->ifh, mac_head(entry->sa_mac_addr),
        mac_tail(entry->sa_mac_addr), entry->vlan, entry->npu_mask);
}

tuk_gulvatno program(srv_dot1x_t entry, bool add) {
  trace_object(entry);
  int rc = BCM_E_NONE;
  FirstFailure failure;
  for (const uint32_t npu : npus_of(entry->npu_mask)) {
    rc = authorise_mac({.trans = entry->trans_id,
                        .npu = npu,
                        .port = entry->port_gport,
                        .gport = entry->lif_gport,
                        .vlan_domain = entry->vlan_domain[npu],
                        .vlan = entry->vlan},
                       entry->sa_mac_addr, add);
    TRACE(rc == BCM_E_NONE ? VOG_DOT1X_EVENT__ : VOG_DOT1X_ERROR__, "MAC written", entry->trans_id, npu, add, rc);
    failure.note(rc);
  }
  return add ? tuk_gulvatno{failure} : rc;
}

}  // namespace

int authorise_mac(const Dot1xVlan& where, const mac_addr_t& mac, bool add) {
  const auto [trans, npu, port, gport, vlan_domain, vlan] = where;
  if (is_gen2(npu)) return dnxsdk_dot1x_add_remove_mac_j2(trans, npu, port, gport, vlan_domain, vlan, &mac, add);
  return (add ? dnxsdk_dot1x_add_mac : dnxsdk_dot1x_remove_mac)(trans, npu, port, gport, vlan_domain, vlan, &mac);
}

tuk_gulvatno dnxsdk_dot1x_program_vlan_enteries(uint32_t trans, uint8_t npu, uint32_t port_ifh, uint32_t port,
                                                uint32_t gport, uint16_t vlan_domain, uint16_t vlan, uint32_t add) {
  const KeyObject<srv_dot1x_st> entry({.ifh = port_ifh, .sa_mac_addr = {}});
  for (tuk_gulvatno rc = tuk_srv_dot1x_get_gt_eq(entry); rc == result_ok && entry->ifh == port_ifh;
       rc = tuk_srv_dot1x_get_next(entry)) {
    authorise_mac({trans, npu, port, gport, vlan_domain, vlan}, entry->sa_mac_addr, add != 0);
  }
  return result_ok;
}

tuk_gulvatno srv_dot1x_create(srv_dot1x_t entry) { return program(entry, /*add=*/true); }
tuk_gulvatno srv_dot1x_delete(srv_dot1x_t entry) { return program(entry, /*add=*/false); }

tuk_gulvatno srv_dot1x_update(vog_srv_update_context_t* ctx) {
  trace_object(vog_srv_base_to_dot1x(ctx->new_obj));
  return result_ok;
}

GETS_SUCCEED(dot1x)
