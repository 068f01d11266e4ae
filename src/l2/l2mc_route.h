// What the IPv4 and IPv6 snooping routes of a bridge share: an ingress group that they reserve for the card and
// create on each NPU, the egress MCID of their replication list, and two kinds of members of that list that follow
// the route: the bridge's EVPN tunnel LIFs and its BVI's recycle LIF.
#pragma once

#include "common/ingress_group.h"
#include "common/npu.h"
#include "common/trace.h"
#include "sdk/multicast.h"

// What a snooping table tells these steps: `kind` of its MCIDs, `error` and `event`.
template <class Route>
struct L2mcTraits;

template <class Route>
tuk_gulvatno reserve_ingress_group(Route& route) {
  const int rc = reserve_ingress_mcid(route.trans_id, route.fgid);
  if (rc != 0) TRACE(L2mcTraits<Route>::error, "ingress MCID not reserved", route.trans_id);
  return static_cast<tuk_gulvatno>(rc);
}

template <class Route>
void release_ingress_group(const Route& route) {
  release_ingress_mcid(route.trans_id, route.fgid);
}

// The route's ingress group and its egress MCID on the NPU.
template <class Route>
tuk_gulvatno create_groups(const Route& route, uint32_t npu) {
  using T = L2mcTraits<Route>;
  const auto failed = [&](int rc) {
    const tuk_gulvatno code = code_of(rc);
    TRACE(T::error, "group not created", npu, route.trans_id, route.fgid, route.bridge_id, route.egress_mcid, code,
          code);
    return code;
  };
  if (const int rc = dnx_ipmc_ingress_mc_id_create(route.trans_id, npu, route.fgid, T::kind); rc != 0) {
    return failed(rc);
  }
  if (const int rc = dnx_ipmc_mc_id_create(route.trans_id, npu, route.egress_mcid, T::kind); rc != 0) {
    return failed(rc);
  }
  return result_ok;
}

// The two kinds of members of the route's list. Each answers the SDK's result, 0 where the route has no such member.
template <class Route>
int update_evpn_members(const Route& route, uint32_t npu, uint32_t egress_mcid, uint32_t op) {
  if (route.fgid == 0 || egress_mcid == 0) return BCM_E_NONE;
  return dnxsdk_update_evpn_tunnel_lif_to_mcolist(route.trans_id, route.bridge_id, npu, route.fgid, egress_mcid, op);
}

template <class Route>
int update_bvi_member(const Route& route, uint32_t npu, uint32_t op) {
  return dnxsdk_update_bvi_recycle_lif_to_mcolist(route.trans_id, route.bridge_id, npu, route.fgid, op, /*flags=*/1,
                                                  route.l2bridge_refhdl);
}

// Notes a failed change of the route's list in `first`, traced.
template <class Route>
void note_member_change(const Route& route, uint32_t npu, uint32_t op, int rc, FirstFailure& first) {
  if (rc >= 0) return;
  const tuk_gulvatno code = code_of(rc);
  TRACE(L2mcTraits<Route>::error, "list member not changed", route.trans_id, npu, route.fgid, op, code, code);
  first.note(code);
}

// Both kinds are tried; the first failure is the answer.
template <class Route>
tuk_gulvatno add_members(const Route& route, uint32_t npu) {
  FirstFailure first;
  note_member_change(route, npu, mcolist_add, update_evpn_members(route, npu, route.egress_mcid, mcolist_add), first);
  if (route.is_bvi != 0) note_member_change(route, npu, mcolist_add, update_bvi_member(route, npu, mcolist_add), first);
  return first;
}

// Only a route of a BVI has the BVI's recycle LIF among its members. A delete goes on whatever the result.
template <class Route>
void remove_bvi_member(const Route& route, uint32_t npu) {
  if (route.is_bvi != 0) update_bvi_member(route, npu, mcolist_remove);
}

// The ingress group goes with its members. Failures are traced, and answered mapped.
template <class Route>
tuk_gulvatno destroy_ingress_group(const Route& route, uint32_t npu, uint32_t ingress_kind) {
  const int rc = bcm_multicast_destroy(npu, route.fgid);
  dnx_mcid_ing_egr_resource_stats_update(npu, /*operation=*/2, rc, ingress_kind, /*ingress=*/1, /*count=*/1);
  return code_of(rc);
}

template <class Route>
tuk_gulvatno delete_egress_mcid(const Route& route, uint32_t npu, uint32_t egress_mcid) {
  const int rc = dnx_ipmc_mc_id_delete(route.trans_id, npu, egress_mcid, L2mcTraits<Route>::kind, mcid_egress);
  if (rc == 0) return result_ok;
  const tuk_gulvatno code = code_of(rc);
  TRACE(L2mcTraits<Route>::error, "egress MCID not deleted", npu, route.trans_id, route.fgid, route.bridge_id,
        egress_mcid, code, code);
  return code;
}

// A new egress MCID takes the EVPN members from the old, which goes. Every step is tried, and the first failure is
// the answer.
template <class Route>
tuk_gulvatno update_route(const Route& route, const Route& old, uint32_t npu) {
  using T = L2mcTraits<Route>;
  if (npu == 0) {
    TRACE(T::event, "route changes", route.trans_id, route.fgid, route.bridge_id, old.is_bvi, route.is_bvi,
          old.egress_mcid, route.egress_mcid);
  }
  FirstFailure first;
  if (route.is_bvi != old.is_bvi) {
    if (old.is_bvi != 0) {
      note_member_change(route, npu, mcolist_remove, update_bvi_member(route, npu, mcolist_remove), first);
    }
    if (route.is_bvi != 0)
      note_member_change(route, npu, mcolist_add, update_bvi_member(route, npu, mcolist_add), first);
  }
  if (route.egress_mcid == old.egress_mcid) return first;
  note_member_change(route, npu, mcolist_remove, update_evpn_members(route, npu, old.egress_mcid, mcolist_remove),
                     first);
  note_member_change(route, npu, mcolist_add, update_evpn_members(route, npu, route.egress_mcid, mcolist_add), first);
  const int rc = dnx_ipmc_mc_id_create(route.trans_id, npu, route.egress_mcid, T::kind);
  if (rc < 0 && rc != BCM_E_EXISTS) {
    first.note(FAILURE(code_of(rc), T::error, "egress MCID not created", npu, route.trans_id, route.egress_mcid));
  }
  first.note(delete_egress_mcid(route, npu, old.egress_mcid));
  return first;
}
