// MLD snooping routes: the ingress group and egress MCID of the IPv4 routes, and on the second generation the route
// itself, which matches a compressed source. A route of any source for all groups also floods the link-local groups
// to the bridge's own multicast group.

#include "common/callbacks.h"
#include "common/objects.h"
#include "l2/l2mc_route.h"
#include "sdk/ipmc.h"
#include "tables/l2bridge.h"
#include "tables/l2ip6mcroute.h"

using Route = srv_l2ip6mcroute_st;

template <>
struct L2mcTraits<Route> {
  static constexpr uint32_t kind = mcid_kind_l2_ipv6_route;
  static constexpr TracePoint error = VOG_L2IP6MCROUTE_ERROR__;
  static constexpr TracePoint event = VOG_L2IP6MCROUTE_EVENT__;
};

namespace {

constexpr uint32_t l2_ipv6_record = bcm_ipmc_l2 | bcm_ipmc_ip6;
constexpr uint32_t one_source_word = 0xFFFF;
constexpr uint32_t vsi_mask = 0xFFFF;
constexpr ipv6_bytes_t all_groups = {0xFF};               // ff00::
constexpr ipv6_bytes_t link_local_groups = {0xFF, 0x02};  // ff02::
constexpr ipv6_bytes_t mask_112 = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr ipv6_bytes_t mask_16 = {0xFF, 0xFF};

bool has_source(const Route& route) { return route.src_addr.get() != ipv6_bytes_t{}; }
bool floods_link_local(const Route& route) { return !has_source(route) && route.grp_addr.get() == all_groups; }

// Steps of the second generation's create, for the traces.
enum class Step : uint32_t { route = 1, ff02_112 = 2, ff02_16 = 3, compression = 4 };

void srv_l2ip6mcroute_fill_route_addr(bcm_ipmc_addr_t& record, uint32_t source_mask_word, const Route& route) {
  bcm_ipmc_addr_t_init(&record);
  record.flags = l2_ipv6_record;
  record.mc_ip6_addr = route.grp_addr;
  record.mc_ip6_mask = route.grp_mask;
  record.s_ip_addr = route.compid;
  record.s_ip_mask = source_mask_word;
  record.vid = static_cast<uint16_t>(route.vsi & vsi_mask);
  record.group = route.fgid;
}

void fill_link_local_addr(bcm_ipmc_addr_t& record, const ipv6_bytes_t& mask, const srv_l2bridge_st& bridge) {
  bcm_ipmc_addr_t_init(&record);
  record.flags = l2_ipv6_record;
  record.mc_ip6_addr = link_local_groups;
  record.mc_ip6_mask = mask;
  record.s_ip_mask = 0;
  record.vid = static_cast<uint16_t>(bridge.vsi & vsi_mask);
  record.group = bridge.flood_mcid;
}

void srv_l2ip6mcroute_fill_ff02_112_addr(bcm_ipmc_addr_t& record, const srv_l2bridge_st& bridge) {
  fill_link_local_addr(record, mask_112, bridge);
}

void srv_l2ip6mcroute_fill_ff02_16_addr(bcm_ipmc_addr_t& record, const srv_l2bridge_st& bridge) {
  fill_link_local_addr(record, mask_16, bridge);
}

void srv_l2ip6mcroute_fill_config_addr(bcm_ipmc_addr_t& record, const Route& route) {
  bcm_ipmc_addr_t_init(&record);
  record.flags = bcm_ipmc_l2;
  record.s_ip_addr = route.compid;
  record.s_ip6_addr = route.src_addr;
  record.s_ip6_mask = route.src_mask;
}

// The records that the route writes beside its own.
struct Records {
  bcm_ipmc_addr_t own{};
  bool compressed = false;
  bool link_local = false;
  bool bridge_missing = false;  // the link-local records need the bridge
  bcm_ipmc_addr_t ff02_112{};
  bcm_ipmc_addr_t ff02_16{};
  bcm_ipmc_addr_t compression{};
};

Records records_of(const Route& route) {
  Records records{.compressed = has_source(route) && route.create_del_compid == 1};
  srv_l2ip6mcroute_fill_route_addr(records.own, has_source(route) ? one_source_word : 0, route);
  if (records.compressed) srv_l2ip6mcroute_fill_config_addr(records.compression, route);
  if (floods_link_local(route)) {
    const srv_l2bridge_st* bridge = object_behind<srv_l2bridge_st>(route.l2bridge_refhdl);
    records.bridge_missing = bridge == nullptr;
    records.link_local = bridge != nullptr;
    if (bridge != nullptr) {
      srv_l2ip6mcroute_fill_ff02_112_addr(records.ff02_112, *bridge);
      srv_l2ip6mcroute_fill_ff02_16_addr(records.ff02_16, *bridge);
    }
  }
  return records;
}

tuk_gulvatno failed_step(const Route& route, uint32_t npu, Step step, int rc) {
  const tuk_gulvatno code = code_of(rc);
  TRACE(VOG_L2IP6MCROUTE_ERROR__, "record not added", step, npu, route.trans_id, route.fgid, route.bridge_id, code,
        code);
  return code;
}

void take_back(const Route& route, uint32_t npu, Step step, bcm_ipmc_addr_t& record) {
  if (const int rc = bcm_ipmc_remove(npu, &record); rc != 0) {
    const tuk_gulvatno code = code_of(rc);
    TRACE(VOG_L2IP6MCROUTE_ERROR__, "record not taken back", step, npu, route.trans_id, route.fgid, route.bridge_id,
          code, code);
  }
}

// Adds the route's records; a failure takes back those added before it.
tuk_gulvatno add_records(const Route& route, uint32_t npu, Records& records) {
  if (const int rc = bcm_ipmc_add(npu, &records.own)) return failed_step(route, npu, Step::route, rc);
  if (records.compressed) {
    if (const int rc = bcm_ipmc_config_add(npu, &records.compression)) {
      take_back(route, npu, Step::compression, records.own);
      return failed_step(route, npu, Step::compression, rc);
    }
  }
  if (records.link_local) {
    if (const int rc = bcm_ipmc_add(npu, &records.ff02_112)) {
      take_back(route, npu, Step::ff02_112, records.own);
      return failed_step(route, npu, Step::ff02_112, rc);
    }
    if (const int rc = bcm_ipmc_add(npu, &records.ff02_16)) {
      take_back(route, npu, Step::ff02_16, records.own);
      take_back(route, npu, Step::ff02_16, records.ff02_112);
      return failed_step(route, npu, Step::ff02_16, rc);
    }
  }
  return result_ok;
}

tuk_gulvatno removed(const Route& route, uint32_t npu, int rc) {
  if (rc == 0) return result_ok;
  const tuk_gulvatno code = code_of(rc);
  TRACE(VOG_L2IP6MCROUTE_ERROR__, "record not removed", npu, route.trans_id, route.fgid, route.bridge_id, route.compid,
        code, code);
  return code;
}

// The delete goes on after failures; its result is made of theirs. Without the bridge it leaves the link-local
// records out.
tuk_gulvatno remove_records(const Route& route, uint32_t npu) {
  Records records = records_of(route);
  tuk_gulvatno code = removed(route, npu, bcm_ipmc_remove(npu, &records.own));
  if (records.compressed) {
    if (const tuk_gulvatno rc = removed(route, npu, bcm_ipmc_config_remove(npu, &records.compression))) code = rc;
  } else if (records.link_local) {
    if (const tuk_gulvatno rc = removed(route, npu, bcm_ipmc_remove(npu, &records.ff02_112))) code = rc;
    if (const tuk_gulvatno rc = removed(route, npu, bcm_ipmc_remove(npu, &records.ff02_16))) code = rc;
  }
  return code;
}

}  // namespace

tuk_gulvatno srv_l2ip6mcroute_reserve_id(srv_l2ip6mcroute_t route) { return reserve_ingress_group(*route); }

tuk_gulvatno srv_l2ip6mcroute_release_id(release_id_ctx_t* ctx) {
  if (const srv_l2ip6mcroute_t route = vog_srv_base_to_l2ip6mcroute(ctx->obj)) release_ingress_group(*route);
  return result_ok;
}

tuk_gulvatno srv_l2ip6mcroute_create(srv_l2ip6mcroute_t route) {
  const uint32_t npu = tuk_core_get_npu_id(route);
  const uint32_t trans = route->trans_id;
  if (!tuk_srv_l2ip6mcroute_is_set_src_addr(route) || !tuk_srv_l2ip6mcroute_is_set_grp_addr(route) ||
      !tuk_srv_l2ip6mcroute_is_set_fgid(route) || !tuk_srv_l2ip6mcroute_is_set_compid(route)) {
    TRACE(VOG_L2IP6MCROUTE_ERROR__, "route lacks a source, group, ingress group or id", trans, route->src_addr.is_set(),
          route->grp_addr.is_set(), route->fgid.is_set(), route->compid.is_set());
    return result_invalid_argument;
  }
  if (const tuk_gulvatno rc = create_groups(*route, npu)) return rc;

  tuk_gulvatno result = result_ok;
  if (is_gen2(npu)) {
    Records records = records_of(*route);
    result = records.bridge_missing
                 ? FAILURE(result_invalid_argument, VOG_L2IP6MCROUTE_ERROR__, "route has no bridge", trans, npu)
                 : add_records(*route, npu, records);
  }
  if (npu == 0 && result == result_ok) {
    TRACE(VOG_L2IP6MCROUTE_EVENT__, "route programmed", trans, route->fgid, route->bridge_id, route->compid,
          route->create_del_compid);
  }
  const tuk_gulvatno members = add_members(*route, npu);
  return result != result_ok ? result : members;
}

tuk_gulvatno srv_l2ip6mcroute_delete(srv_l2ip6mcroute_t route) {
  const uint32_t npu = tuk_core_get_npu_id(route);
  const tuk_gulvatno records = is_gen2(npu) ? remove_records(*route, npu) : result_ok;
  update_evpn_members(*route, npu, route->egress_mcid, mcolist_remove);
  remove_bvi_member(*route, npu);
  tuk_gulvatno ingress = destroy_ingress_group(*route, npu, mcid_kind_l2_ipv6_route);
  if (ingress != result_ok) {
    TRACE(VOG_L2IP6MCROUTE_ERROR__, "ingress group not destroyed", npu, route->trans_id, route->fgid, route->bridge_id,
          route->compid, ingress, ingress);
  }
  const tuk_gulvatno egress = delete_egress_mcid(*route, npu, route->egress_mcid);
  if (npu == 0 && records == result_ok && ingress == result_ok && egress == result_ok) {
    TRACE(VOG_L2IP6MCROUTE_EVENT__, "route deleted", route->trans_id, route->fgid, route->bridge_id, route->compid,
          route->create_del_compid);
  }
  return records | ingress | egress;
}

tuk_gulvatno srv_l2ip6mcroute_update(vog_srv_update_context_t* ctx) {
  const srv_l2ip6mcroute_t route = vog_srv_base_to_l2ip6mcroute(ctx->new_obj);
  const srv_l2ip6mcroute_t old = vog_srv_base_to_l2ip6mcroute(ctx->old_obj);
  if (route == nullptr || old == nullptr) return result_invalid_argument;
  return update_route(*route, *old, tuk_core_get_npu_id(route));
}

// The old route removes its source's compression exactly when the one that replaces it would add it.
tuk_gulvatno srv_l2ip6mcroute_delete_action_select(srv_delete_action_ctx_t* ctx) {
  const srv_l2ip6mcroute_t old = vog_srv_base_to_l2ip6mcroute(srv_delete_action_ctx_get_old_obj(ctx));
  const srv_l2ip6mcroute_t request = vog_srv_base_to_l2ip6mcroute(srv_delete_action_ctx_get_new_obj(ctx));
  if (old == nullptr || request == nullptr) return result_ok;
  tuk_srv_l2ip6mcroute_set_create_del_compid(old, request->create_del_compid != 0 ? 1 : 0);
  return result_ok;
}

GETS_SUCCEED(l2ip6mcroute)
