// Pseudowire head-ends, which leave the card by the ports of a generic interface list (GIL), and the ports made from
// such lists.
#include "interfaces/pwhe_server.h"

#include <vector>

#include "common/callbacks.h"
#include "common/objects.h"
#include "core/bundle_members.h"
#include "sdk/etm.h"
#include "sdk/l2_access.h"
#include "tables/gil.h"
#include "tables/giport.h"
#include "tables/l1port.h"
#include "tables/l2port.h"
#include "tables/lagport.h"
#include "tables/pwhe.h"

namespace {

// One entry of an interface list, or one port of a bundle. Only list entries can have `is_bundle`
// set, so bundles are resolved one level deep.
struct Member {
  uint32_t ifh;
  uint32_t npu;
  bool is_bundle = false;
};

std::vector<Member> members_of(srv_gil_t gil) {
  std::vector<Member> members;
  // Bounded by the array as well as by the count, and slots with a zero handle are left out.
  for (size_t i = 0; i < gil->active_member_cnt && i < gil->mifh.size(); ++i) {
    if (gil->mifh[i] != 0) members.push_back({gil->mifh[i], gil->mbr_npu_id[i], gil->is_bundle[i] != 0});
  }
  return members;
}

// Appends the bundle's local ports to `members` and leaves it untouched when the bundle is not
// found. `error` lets each caller trace the failure under its own point.
tuk_gulvatno find_local_members(uint32_t trans, uint32_t bundle_ifh, TracePoint error, std::vector<Member>& members) {
  const KeyObject<srv_lagport_st> bundle({.intf = bundle_ifh});
  if (const tuk_gulvatno rc = tuk_srv_lagport_get(bundle)) {
    return FAILURE(rc, error, "bundle of an interface list not found", trans, bundle_ifh);
  }
  for (uint32_t i = 0; i < member_slots(*bundle); ++i) {
    if (bundle->is_local[i] != 0) members.push_back({bundle->mifh[i], bundle->mbr_npu_id[i]});
  }
  return result_ok;
}

// Only a failed port lookup is answered as an error. An NPU mismatch or a hardware failure is
// traced and answers `result_ok`, so the caller's result speaks of lookups alone.
tuk_gulvatno update_recycle_entry(uint32_t trans, const Member& member, uint32_t lif, bool add) {
  PortPlace port;
  if (const tuk_gulvatno rc = find_port(member.ifh, port)) {
    return FAILURE(rc, VOG_L2PORT_ERROR__, "member has no port", trans, member.ifh);
  }
  // The list and the port table must agree on the NPU, otherwise nothing is written for this
  // member.
  if (port.unit != member.npu) {
    TRACE(VOG_L2PORT_ERROR__, "member is on another NPU", trans, member.ifh, member.npu, port.unit);
    return result_ok;
  }
  const etm_flp_entry_t entry{.pp_port = port.pp_port, .ifhandle = member.ifh, .lif = lif};
  if (const int rc = dnxsdk_recycle_etm_flp_entry_add_del(trans, port.unit, port.core, &entry, add)) {
    TRACE(VOG_L2PORT_ERROR__, "ETM recycle entry failed", trans, port.unit, member.ifh, lif, add, rc);
  }
  return result_ok;
}

// The mode of the first member that leads to a port.
uint8_t etm_mode_of(uint32_t trans, srv_gil_t gil) {
  // A bundle is represented by its first local port. Members whose bundle or port lookup fails are
  // passed over, and if none is left the mode is 0.
  for (const Member& member : members_of(gil)) {
    std::vector<Member> ports;
    if (member.is_bundle && find_local_members(trans, member.ifh, VOG_PWHE_ERROR__, ports) != result_ok) continue;
    const KeyObject<srv_l1port_st> port({.intf = ports.empty() ? member.ifh : ports.front().ifh});
    if (tuk_srv_l1port_get(port) != result_ok) continue;
    TRACE(VOG_PWHE_EVENT__, "ETM mode of a member", trans, port->intf, port->is_etm_mode);
    return port->is_etm_mode;
  }
  return 0;
}

}  // namespace

// Goes from the head-end to its interface list, from there to the members, and from each bundle to
// its local ports. Without the head-end or its list, no entry is touched.
tuk_gulvatno update_pwhe_recycle_entries(uint32_t trans, uint32_t pwhe_intf, uint32_t lif, bool add,
                                         MissingBundle missing_bundle) {
  const KeyObject<srv_pwhe_st> pwhe({.intf = pwhe_intf});
  if (const tuk_gulvatno rc = tuk_srv_pwhe_get(pwhe)) {
    return FAILURE(rc, VOG_L2PORT_ERROR__, "head-end not found", trans, pwhe_intf);
  }
  const KeyObject<srv_gil_st> gil({.gil_intf = pwhe->gil_intf});
  tuk_gulvatno rc = tuk_srv_gil_get(gil);
  if (rc != result_ok) return FAILURE(rc, VOG_L2PORT_ERROR__, "interface list not found", trans, pwhe->gil_intf);

  for (const Member& member : members_of(gil)) {
    std::vector<Member> ports;
    if (member.is_bundle) {
      rc = find_local_members(trans, member.ifh, VOG_L2PORT_ERROR__, ports);
      // When the missing bundle is skipped, `ports` is empty and `rc` keeps the failure until a
      // later lookup replaces it. A missing bundle followed by a port that is found answers
      // `result_ok`; in last place, its failure is the answer.
      if (rc != result_ok && missing_bundle == MissingBundle::ends_walk) return rc;
    } else {
      ports.push_back(member);
    }
    for (const Member& port : ports) rc = update_recycle_entry(trans, port, lif, add);
  }
  return rc;
}

tuk_gulvatno srv_pwhe_create(srv_pwhe_t pwhe) {
  const KeyObject<srv_gil_st> gil({.gil_intf = pwhe->gil_intf});
  if (const tuk_gulvatno rc = tuk_srv_gil_get(gil)) {
    return FAILURE(rc, VOG_PWHE_ERROR__, "interface list not found", pwhe->trans_id, pwhe->gil_intf);
  }
  // The mode is read from the members once, at creation; `srv_pwhe_update` does not read it again.
  pwhe->is_etm_mode.set(etm_mode_of(pwhe->trans_id, gil));
  return result_ok;
}

tuk_gulvatno srv_pwhe_update(vog_srv_update_context_t* ctx) {
  const srv_pwhe_t pwhe = vog_srv_base_to_pwhe(ctx->new_obj);
  TRACE(VOG_PWHE_EVENT__, "update", pwhe->trans_id, pwhe->intf);
  return result_ok;
}

// Removes no recycle entries; that takes a call of `update_pwhe_recycle_entries` with `add` false.
tuk_gulvatno srv_pwhe_delete(srv_pwhe_t pwhe) {
  TRACE(VOG_PWHE_EVENT__, "delete", pwhe->trans_id, pwhe->intf);
  return result_ok;
}

// The LIF and RIF are stored only after the SDK has succeeded. The LIF has to stay in the object,
// because `srv_giport_delete` hands it back to the SDK.
tuk_gulvatno srv_giport_create(srv_giport_t port) {
  uint32_t lif = 0;
  uint32_t rif = 0;
  if (const int rc =
          dnxsdk_giport_create(port->trans_id, port->giport_npu, port->giport_intf, port->giport_port, &lif, &rif)) {
    return rc;
  }
  port->lif.set(lif);
  port->rif.set(rif);
  return result_ok;
}

tuk_gulvatno srv_giport_delete(srv_giport_t port) {
  return dnxsdk_giport_delete(port->trans_id, port->giport_npu, port->giport_intf, port->giport_port, port->lif);
}

SUCCEEDS(giport, update, delete_action_select)
GETS_SUCCEED(giport)
