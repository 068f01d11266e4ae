// IGMP snooping routes: on every NPU an entry of the bridge's VSI, and its EVPN twin, towards the route's ingress
// group, and the route's egress MCID with the bridge's EVPN tunnel LIFs and BVI in it.

#include "common/callbacks.h"
#include "l2/l2mc_route.h"
#include "sdk/ipmc.h"
#include "tables/l2ipmcroute.h"

using Route = srv_l2ipmcroute_st;

template <>
struct L2mcTraits<Route> {
  static constexpr uint32_t kind = mcid_kind_l2_ipv4_route;
  static constexpr TracePoint error = VOG_L2IPMCROUTE_ERROR__;
  static constexpr TracePoint event = VOG_L2IPMCROUTE_EVENT__;
};

namespace {

constexpr uint32_t one_source = 0xFFFFFFFF;
// A route of any source is written with this source and no mask bits.
constexpr uint32_t any_source = 0x64646464;

struct Source {
  uint32_t address;
  uint32_t mask;
};

Source source_of(const Route& route) {
  if (route.src_mask == one_source) return {route.src_addr, one_source};
  return {any_source, 0};
}

tuk_gulvatno traced_route_failure(const Route& route, uint32_t npu, int rc) {
  TRACE(VOG_L2IPMCROUTE_ERROR__, "route not written", route.trans_id, npu, route.src_addr, route.grp_addr,
        route.bridge_id, rc, rc);
  return code_of(rc);
}

}  // namespace

tuk_gulvatno srv_l2ipmcroute_reserve_id(srv_l2ipmcroute_t route) { return reserve_ingress_group(*route); }

tuk_gulvatno srv_l2ipmcroute_release_id(release_id_ctx_t* ctx) {
  if (const srv_l2ipmcroute_t route = vog_srv_base_to_l2ipmcroute(ctx->obj)) release_ingress_group(*route);
  return result_ok;
}

tuk_gulvatno srv_l2ipmcroute_create(srv_l2ipmcroute_t route) {
  const uint32_t npu = route->npu_id;
  const uint32_t trans = route->trans_id;
  if (npu == 0) {
    TRACE(VOG_L2IPMCROUTE_EVENT__, "route created", trans, 0, route->fgid, route->egress_mcid, route->bridge_id,
          route->src_addr, route->grp_addr);
  }
  if (!route->bridge_id.is_set() || !route->vsi.is_set() || !route->grp_addr.is_set() || !route->egress_mcid.is_set()) {
    TRACE(VOG_L2IPMCROUTE_ERROR__, "route lacks a bridge, VSI, group or MCID", trans, route->bridge_id.is_set(),
          route->vsi.is_set(), route->grp_addr.is_set(), route->egress_mcid.is_set());
    return result_invalid_argument;
  }
  if (const tuk_gulvatno rc = create_groups(*route, npu)) return rc;

  const Source source = source_of(*route);
  const int written = dnx_l2_ipmc_add_ipv4_route(trans, npu, route->vsi, source.address, source.mask, route->grp_addr,
                                                 route->grp_mask, route->fgid, /*reserved_1=*/0, /*reserved_2=*/0);
  const int evpn =
      dnx_l2_ipmc_evpn_add_del_modify_ipv4_route(trans, npu, route->vsi, source.address, source.mask, route->grp_addr,
                                                 route->grp_mask, route->fgid, evpn_route_add);
  // The members follow the route whether or not its entries could be written.
  const tuk_gulvatno members = add_members(*route, npu);
  if (written != 0) return traced_route_failure(*route, npu, written);
  if (evpn != 0) return traced_route_failure(*route, npu, evpn);
  if (members != result_ok) return members;
  TRACE(VOG_L2IPMCROUTE_EVENT__, "route programmed", trans, route->fgid, route->egress_mcid, npu, route->src_addr,
        route->grp_addr, route->bridge_id);
  return result_ok;
}

// Everything is taken down even after failures, which are only traced.
tuk_gulvatno srv_l2ipmcroute_delete(srv_l2ipmcroute_t route) {
  const uint32_t npu = route->npu_id;
  const uint32_t trans = route->trans_id;
  const Source source = source_of(*route);
  const int removed = dnx_l2_ipmc_delete_ipv4_route(trans, npu, route->vsi, source.address, source.mask,
                                                    route->grp_addr, route->grp_mask, route->fgid, /*reserved=*/0);
  const int evpn =
      dnx_l2_ipmc_evpn_add_del_modify_ipv4_route(trans, npu, route->vsi, source.address, source.mask, route->grp_addr,
                                                 route->grp_mask, route->fgid, evpn_route_delete);
  remove_bvi_member(*route, npu);
  update_evpn_members(*route, npu, route->egress_mcid, mcolist_remove);
  bool failed = removed != 0 || evpn != 0;
  if (const tuk_gulvatno rc = destroy_ingress_group(*route, npu, mcid_kind_l2_ipv4_route)) {
    TRACE(VOG_L2IPMCROUTE_ERROR__, "ingress group not destroyed", trans, route->src_addr, route->grp_addr,
          route->bridge_id, route->fgid, route->vsi, rc);
    failed = true;
  }
  failed |= delete_egress_mcid(*route, npu, route->egress_mcid) != result_ok;
  for (const int rc : {removed, evpn}) {
    if (rc != 0) {
      TRACE(VOG_L2IPMCROUTE_ERROR__, "route not removed", trans, route->src_addr, route->grp_addr, route->bridge_id,
            route->fgid, route->vsi, rc);
    }
  }
  if (npu == 0 && !failed) {
    TRACE(VOG_L2IPMCROUTE_EVENT__, "route deleted", trans, npu, route->src_addr, route->grp_addr, route->bridge_id,
          route->egress_mcid, route->fgid);
  }
  return result_ok;
}

tuk_gulvatno srv_l2ipmcroute_update(vog_srv_update_context_t* ctx) {
  const srv_l2ipmcroute_t route = vog_srv_base_to_l2ipmcroute(ctx->new_obj);
  const srv_l2ipmcroute_t old = vog_srv_base_to_l2ipmcroute(ctx->old_obj);
  if (route == nullptr || old == nullptr) return result_invalid_argument;
  return update_route(*route, *old, route->npu_id);
}

GETS_SUCCEED(l2ipmcroute)
