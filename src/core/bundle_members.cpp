// Lookups of bundle members and ports, and the reset of a departed member's policers.
#include "core/bundle_members.h"

#include <array>
#include <cerrno>

#include "common/objects.h"
#include "qos/voq.h"
#include "sdk/trunk.h"
#include "tables/l2intf.h"

tuk_gulvatno dnxsdk_port_get_pp_port(uint32_t ifh, uint16_t* pp_port, uint8_t* unit, uint8_t* core) {
  const TmPortLookup found(ifh);
  if (found.result != result_ok) return FAILURE(found.result, VOG_TMPORT_ERROR__, "no TM port", ifh);
  *pp_port = found.port->pp_port;
  *unit = found.port->unit;
  *core = found.port->core;
  return result_ok;
}

tuk_gulvatno dnxsdk_trunk_get_np_port_mbrs(uint32_t trans, uint32_t bundle_ifh, uint32_t npu, uint32_t* pp_out,
                                           uint32_t* mifh_out, uint32_t* count) {
  // A room of 0 is refused like a null output, and the answer is the plain EINVAL, not one of the
  // server's own codes.
  if (pp_out == nullptr || mifh_out == nullptr || count == nullptr || *count == 0) {
    TRACE(VOG_L2INTF_ERROR__, "no room for a bundle's members", trans);
    return EINVAL;
  }
  const KeyObject<srv_lagport_st> bundle({.intf = bundle_ifh});
  if (const tuk_gulvatno rc = tuk_srv_lagport_get(bundle)) {
    return FAILURE(rc, VOG_L2INTF_ERROR__, "no such bundle", trans, bundle_ifh, npu);
  }

  uint32_t taken = 0;
  // Overwritten by each lookup, so only the last one decides the result. If slot 0 fails and slot
  // 1 is found, the call succeeds without slot 0's member; the other way round it fails.
  tuk_gulvatno last_lookup = result_ok;
  for (uint32_t slot = 0; slot < member_slots(*bundle) && taken < *count; ++slot) {
    const uint32_t member = bundle->mifh[slot];
    if (bundle->is_local[slot] == 0 || member == 0 || bundle->sys_port[slot] == 0) continue;
    PortPlace place;
    last_lookup = find_port(member, place);
    if (last_lookup != result_ok) {
      TRACE(VOG_L2INTF_ERROR__, "bundle member has no PP port", trans, bundle_ifh, npu, member, last_lookup);
      continue;
    }
    TRACE(VOG_L2INTF_EVENT__, "local bundle member", trans, bundle_ifh, npu, member, place.pp_port);
    // The NPU is compared only after the lookup, so a member on another NPU can also set
    // `last_lookup` and so decide the result.
    if (bundle->mbr_npu_id[slot] != npu) continue;
    pp_out[taken] = place.pp_port;
    mifh_out[taken++] = member;
  }
  // On this path `count` still holds the room, although the outputs may already have entries;
  // callers must not read them after a failure.
  if (last_lookup != result_ok) {
    return FAILURE(last_lookup, VOG_L2INTF_ERROR__, "bundle's members not listed", trans, bundle_ifh, npu);
  }
  *count = taken;
  return result_ok;
}

tuk_gulvatno find_member_ports(uint32_t trans, uint32_t bundle, uint32_t npu, std::vector<uint32_t>& pp_ports) {
  std::array<uint32_t, max_bundle_members> ports{};
  std::array<uint32_t, max_bundle_members> handles{};
  // The walk covers at most `max_bundle_members` slots, so this room always suffices and the list
  // is never cut short.
  uint32_t count = max_bundle_members;
  const tuk_gulvatno rc = dnxsdk_trunk_get_np_port_mbrs(trans, bundle, npu, ports.data(), handles.data(), &count);
  // Replaces the caller's list, so a bundle with no local member on this NPU empties it.
  if (rc == result_ok) pp_ports.assign(ports.begin(), ports.begin() + count);
  return rc;
}

int reset_eth_policers(uint32_t trans, uint32_t npu, uint32_t pp_port, TracePoint error_point) {
  constexpr uint32_t policer_types[] = {2, 1, 0};
  int rc = BCM_E_NONE;
  // A failure does not end the loop, so the remaining types are still tried. An earlier failure
  // shows only in the trace: if type 2 fails and type 0 succeeds, the answer is success.
  for (const uint32_t type : policer_types) {
    rc = dnxsdk_l2_eth_policer_set(trans, npu, pp_port, type, /*rate_unit=*/1, /*rate=*/0, /*add=*/false);
    if (rc != BCM_E_NONE) TRACE(error_point, "Ethernet policer reset failed", trans, npu, pp_port, rc);
  }
  return rc;
}

// Differs from srv_aggport_l2_member_eth_policer_reset only in the trace point that failures go
// to.
int dnxsdk_l2_member_eth_policer_reset(uint32_t trans, uint32_t npu, uint32_t pp_port) {
  return reset_eth_policers(trans, npu, pp_port, VOG_LAGPORT_ERROR__);
}
