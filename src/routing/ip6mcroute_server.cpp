// IPv6 multicast routes: the FECs of IPv4 multicast routes, and without an external TCAM a compressed source. The
// second generation takes the source's id from a compressed group; the first keeps its own tree of sources, whose
// first user on each NPU adds the source's route and whose groups become entries under it.

#include "routing/ip6mcroute_server.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "common/address.h"
#include "common/callbacks.h"
#include "common/id_bitmap.h"
#include "common/npu.h"
#include "routing/ip6mc_comp_grp_server.h"
#include "routing/ipmc_route.h"
#include "services/avl.h"
#include "services/config.h"
#include "tables/ip6mc_comp_grp.h"
#include "tables/ip6mcroute.h"
#include "tables/ipmcroute.h"

using Route = srv_ip6mcroute_st;

template <>
struct IpmcTraits<Route> {
  static constexpr uint16_t owner = 150;
  static constexpr TracePoint error = VOG_IP6MCROUTE_ERROR__;
  static uint32_t mcid(const Route& route) { return route.fgid; }
  static const vog::Field<uint32_t>& mcid_field(const Route& route) { return route.fgid; }
  static uint32_t route_action(const Route&) { return 0; }
  static bool made_by(int rc) { return rc >= 0; }
  static tuk_gulvatno get(Route* key) { return tuk_srv_ip6mcroute_get(key); }
};

namespace {

// A source of first-generation routes, with the number of route and NPU pairs that use it.
struct SourceKey {
  uint32_t vrf;
  ipv6_bytes_t source;
  ipv6_bytes_t mask;
};
static_assert(sizeof(SourceKey) == 36);

struct SourceNode {
  avl_links_t links;
  SourceKey key;
  int32_t refcount;
  uint16_t id;
};
static_assert(sizeof(SourceNode) == 72);

constexpr uint32_t source_ids = 16384;
LowestFreeIds<source_ids> source_id_map;

// The node that NPU 0's reserve of a route found or made, for the reserves of its other NPUs.
SourceNode* current_node = nullptr;

SourceKey source_key_of(const Route& route) {
  return {.vrf = route.vrf.value_or(0), .source = route.src_ip6_addr, .mask = route.src_ip6_mask};
}

// The tree compares nodes, so a search takes one that holds only the key.
SourceNode* find_source(const Route& route) {
  const SourceNode probe{.links = {}, .key = source_key_of(route), .refcount = 0, .id = 0};
  return static_cast<SourceNode*>(avl_search(ip6mc_root_node, &probe, srv_ip6mcroute_src_comp_cmp));
}

bool compresses() { return !is_platform_tcam_enabled(); }

struct Ipv6Write {
  uint32_t compressed = 0;
  uint16_t compressed_id = 0;
};

Ipv6Write compression_of(const Route& route) {
  if (!route.comp_group_id.is_set()) return {};
  return {.compressed = 1, .compressed_id = route.comp_group_id};
}

int add_route(const Route& route, uint32_t npu, uint32_t fec_id, bool replace, const Ipv6Write& how) {
  return dnx_ipmc_add_ipv6_route(route.trans_id, npu, route.vrf.value_or(0), &route.ip6_mcast_grp_addr.get(),
                                 &route.ip6_mcast_grp_mask.get(), &route.src_ip6_addr.get(), &route.src_ip6_mask.get(),
                                 fec_id, replace, how.compressed, /*counter=*/0, how.compressed_id);
}

// The route written again on its FECs, as programming after creation does.
int readd_route(const Route& route, uint32_t npu, uint32_t fec_id) {
  const int rc = add_route(route, npu, fec_id, /*replace=*/true, compression_of(route));
  if (rc < 0) TRACE(VOG_IPMCROUTE_ERROR__, "IPv6 route not written", route.trans_id, npu, rc);
  return rc;
}

tuk_gulvatno srv_ip6mcroute_program(uint32_t npu, Route& route, bool is_update) {
  return program_route(route, npu, is_update, [&](Route& programmed, uint32_t on, uint32_t fec_id) {
    return is_update ? readd_route(programmed, on, fec_id) : 0;
  });
}

// The second generation's compressed id of the route's source, from its compressed group.
tuk_gulvatno take_compressed_group(Route& route) {
  const uint32_t trans = route.trans_id;
  const tuk_gulvatno made = tuk_srv_ip6mc_comp_grp_cre_del(&route, /*is_create=*/1);
  if (made != result_ok && made != result_object_exists) return made;
  const KeyObject<srv_ip6mc_comp_grp_st> group(
      {.vrf = 0, .source = route.src_ip6_addr, .source_mask = route.src_ip6_mask});
  if (group == nullptr) return FAILURE(result_no_memory, VOG_IP6MCROUTE_ERROR__, "no key object", trans);
  if (const tuk_gulvatno rc = tuk_srv_ip6mc_comp_grp_get(group)) {
    return FAILURE(rc, VOG_IP6MCROUTE_ERROR__, "compressed group not found", trans);
  }
  route.comp_group_id.set(tuk_ip6mc_comp_grp_get_comp_id(group));
  return result_ok;
}

void free_node(SourceNode* node) {
  if (current_node == node) current_node = nullptr;
  std::free(node);
}

// The first generation's count of the route's source on one NPU.
tuk_gulvatno add_source_ref(uint32_t npu, const Route& route, uint32_t& first_user, uint16_t& id) {
  if (npu == 0) current_node = find_source(route);
  if (SourceNode* node = current_node) {
    const int32_t count = std::atomic_ref(node->refcount).fetch_add(1) + 1;
    id = node->id;
    first_user = static_cast<uint32_t>(count) <= card_npu_count() ? 1 : 0;
    return result_ok;
  }
  auto* node = static_cast<SourceNode*>(std::calloc(1, sizeof(SourceNode)));
  if (node == nullptr) return FAILURE(result_invalid_argument, VOG_IP6MCROUTE_ERROR__, "no memory for a source", npu);
  const std::optional<uint32_t> taken = source_id_map.take();
  if (!taken) {
    std::free(node);
    return FAILURE(result_invalid_argument, VOG_IP6MCROUTE_ERROR__, "no compressed id left", npu);
  }
  node->key = source_key_of(route);
  node->id = static_cast<uint16_t>(*taken);
  node->refcount = 1;
  if (avl_insert(&ip6mc_root_node, node, srv_ip6mcroute_src_comp_cmp) != 0) {
    source_id_map.release(*taken);
    std::free(node);
    return FAILURE(result_invalid_argument, VOG_IP6MCROUTE_ERROR__, "source not kept", npu, *taken);
  }
  current_node = node;
  id = node->id;
  first_user = 1;
  return result_ok;
}

// Answers whether this was the last user on some NPU, who takes the source's route away.
tuk_gulvatno drop_source_ref(uint32_t npu, const Route& route, uint32_t& last_user) {
  last_user = 0;
  SourceNode* node = find_source(route);
  if (node == nullptr) {
    TRACE(VOG_IP6MCROUTE_ERROR__, "source not found", npu);
    return result_ok;
  }
  if (node->refcount < 1) {
    TRACE(VOG_IP6MCROUTE_ERROR__, "source has no users", npu, node->id);
    return result_ok;
  }
  const int32_t count = std::atomic_ref(node->refcount).fetch_sub(1) - 1;
  if (count > 0) {
    last_user = static_cast<uint32_t>(count) < card_npu_count() ? 1 : 0;
    return result_ok;
  }
  if (avl_delete(&ip6mc_root_node, node, srv_ip6mcroute_src_comp_cmp) != 0) {
    TRACE(VOG_IP6MCROUTE_ERROR__, "source not removed", npu, node->id);
    return FAILURE(result_invalid_argument, VOG_IP6MCROUTE_ERROR__, "source kept", npu);
  }
  if (!source_id_map.release(node->id)) TRACE(VOG_IP6MCROUTE_ERROR__, "compressed id not taken", npu, node->id);
  last_user = 1;
  free_node(node);
  return result_ok;
}

// Counts the route in (`add`) or out of its source on one NPU. `flag` says whether it is the first or the last user.
tuk_gulvatno srv_ip6mcroute_src_comp_ref(uint32_t npu, const Route& route, bool add, uint32_t& flag, uint16_t& id) {
  return add ? add_source_ref(npu, route, flag, id) : drop_source_ref(npu, route, flag);
}

// Each NPU that counted in the source counts out once, in the delete or else in the release.
tuk_gulvatno leave_source(uint32_t npu, Route& route, uint32_t& last_user) {
  last_user = 0;
  if (!route.holds_source_ref.is_set(npu) || route.holds_source_ref[npu] == 0) return result_ok;
  route.holds_source_ref.set(npu, 0);
  uint16_t id = 0;
  return srv_ip6mcroute_src_comp_ref(npu, route, /*add=*/false, last_user, id);
}

void remove_group_entry(uint32_t npu, Route& route) {
  if (!route.comp_grp_entry_id.is_set(npu)) return;
  if (const int rc = dnxsdk_mc_ipv6_comp_group_entry_remove(npu, &route); rc < 0) {
    TRACE(VOG_IP6MCROUTE_ERROR__, "group entry not removed", route.trans_id, npu, code_of(rc));
  }
  route.comp_grp_entry_id.clear(npu);
}

tuk_gulvatno create_on(Route& route, uint32_t npu) {
  const uint32_t trans = route.trans_id;
  if (const tuk_gulvatno rc = srv_ip6mcroute_program(npu, route, /*is_update=*/false)) {
    return FAILURE(rc, VOG_IP6MCROUTE_ERROR__, "FECs not programmed", trans, npu, route.fgid);
  }
  bool made_entry = false;
  const auto cleanup = [&](int rc) {
    tuk_gulvatno code = FAILURE(code_of(rc), VOG_IP6MCROUTE_ERROR__, "route not programmed", trans, npu, route.fgid);
    // A FEC that cannot be deleted decides the result.
    if (const tuk_gulvatno failed = FecLedger(route, npu).delete_fecs([](uint32_t) { return true; })) code = failed;
    if (made_entry) remove_group_entry(npu, route);
    return code;
  };

  uint32_t fec_id = route.ipmc_fec_id;
  Ipv6Write how;
  if (route.comp_group_id.is_set()) {
    if (is_gen2(npu)) {
      how = compression_of(route);
      fec_id = route_fec(route, npu);
    } else {
      const ipv6_bytes_t& group = route.ip6_mcast_grp_addr;
      const ipv6_bytes_t& mask = route.ip6_mcast_grp_mask;
      uint32_t entry_id = 0;
      const int rc = dnxsdk_mc_ipv6_comp_group_entry_create(npu, &entry_id, half_of(group, 0), half_of(group, 8),
                                                            half_of(mask, 0), half_of(mask, 8), route.ipmc_fec_id,
                                                            route.comp_group_id, /*reserved_1=*/0, /*reserved_2=*/0);
      if (rc != 0) TRACE(VOG_IP6MCROUTE_ERROR__, "group entry not created", trans, npu, rc);
      if (rc < 0) return cleanup(rc);
      route.comp_grp_entry_id.set(npu, entry_id);
      made_entry = true;
      fec_id = route.comp_group_id | compressed_source_destination;
      how = {.compressed = 1, .compressed_id = 0};
    }
  }
  if (route.lpm_entry_present == 1) return result_ok;

  const int rc = add_route(route, npu, fec_id, /*replace=*/false, how);
  if (rc == 0 || rc == BCM_E_EXISTS) return result_ok;
  TRACE(VOG_IP6MCROUTE_ERROR__, "route not added", trans, npu, rc);
  return rc > 0 ? result_ok : cleanup(rc);
}

// What the reserve took for the source: an NPU whose reserve fails, or whose route goes, holds nothing.
void give_back_source(uint32_t npu, Route& route) {
  if (is_gen2(npu)) {
    if (npu != 0 || !route.comp_group_id.is_set()) return;
    if (const tuk_gulvatno rc = tuk_srv_ip6mc_comp_grp_cre_del(&route, /*is_create=*/0)) {
      TRACE(VOG_IP6MCROUTE_ERROR__, "compressed group not given back", route.trans_id, rc);
    } else {
      vog_srv_ip6mcroute_clear_comp_group_id(&route);
    }
    return;
  }
  uint32_t last_user = 0;
  leave_source(npu, route, last_user);
}

}  // namespace

void* ip6mc_root_node = nullptr;

int srv_ip6mcroute_src_comp_cmp(const void* first, const void* second) {
  if (first == nullptr || second == nullptr) return 1;
  const int order = std::memcmp(&static_cast<const SourceNode*>(first)->key,
                                &static_cast<const SourceNode*>(second)->key, sizeof(SourceKey));
  return order < 0 ? 0 : order == 0 ? 1 : 2;
}

tuk_gulvatno srv_ip6mcroute_reserve_id(uint32_t npu, srv_ip6mcroute_t route) {
  if (route == nullptr) return result_invalid_argument;
  if (npu == 0) TRACE(VOG_IP6MCROUTE_EVENT__, "route reserves", route->trans_id, route->fgid);
  if (compresses()) {
    if (is_gen2(npu)) {
      if (npu == 0 && !route->comp_group_id.is_set()) {
        if (const tuk_gulvatno rc = take_compressed_group(*route)) return rc;
      }
    } else {
      uint32_t first_user = 0;
      uint16_t id = 0;
      if (const tuk_gulvatno rc = srv_ip6mcroute_src_comp_ref(npu, *route, /*add=*/true, first_user, id)) {
        return FAILURE(rc, VOG_IP6MCROUTE_ERROR__, "source not counted", route->trans_id, npu);
      }
      route->holds_source_ref.set(npu, 1);
      route->comp_group_id.set(id);
      route->lpm_entry_present.set(first_user == 0 ? 1 : 0);
    }
  }
  const tuk_gulvatno rc = reserve_fec_ids(*route, npu);
  if (rc != result_ok) give_back_source(npu, *route);
  return rc;
}

tuk_gulvatno srv_ip6mcroute_release_id(uint32_t npu, release_id_ctx_t* ctx) {
  const srv_ip6mcroute_t route = vog_srv_base_to_ip6mcroute(ctx->obj);
  if (route == nullptr) return result_ok;
  if (npu == 0) TRACE(VOG_IP6MCROUTE_EVENT__, "route releases", route->trans_id, route->fgid);
  // A discarded update keeps the source's compression, which the committed route goes on using.
  if (route->table_op == vog_table_op_update) {
    undo_update(*route, npu,
                [](Route& committed, uint32_t on) { readd_route(committed, on, route_fec(committed, on)); });
    return result_ok;
  }
  FecLedger(*route, npu).release_ids([](uint32_t) { return true; });
  give_back_source(npu, *route);
  return result_ok;
}

tuk_gulvatno srv_ip6mcroute_update_reserve_id(uint32_t npu, srv_ip6mcroute_t route, srv_ip6mcroute_t old) {
  if (route == nullptr || old == nullptr) return result_invalid_argument;
  return reserve_for_update(*route, *old, npu);
}

tuk_gulvatno srv_ip6mcroute_update_release_id(uint32_t npu, srv_ip6mcroute_t route, srv_ip6mcroute_t old) {
  if (route == nullptr || old == nullptr) return result_ok;
  if (npu == 0) TRACE(VOG_IP6MCROUTE_EVENT__, "route change done", route->trans_id, route->fgid);
  retire_unused(*route, npu);
  return result_ok;
}

tuk_gulvatno srv_ip6mcroute_create(srv_ip6mcroute_t route) {
  if (route == nullptr) return result_invalid_argument;
  const uint32_t npu = tuk_core_get_npu_id(route);
  route->call_npu = npu;
  if (!tuk_srv_ip6mcroute_is_set_src_ip6_addr(route) || !tuk_srv_ip6mcroute_is_set_ip6_mcast_grp_addr(route) ||
      !tuk_srv_ip6mcroute_is_set_fgid(route)) {
    return FAILURE(result_invalid_argument, VOG_IP6MCROUTE_ERROR__, "route lacks a source, group or MCID",
                   route->src_ip6_addr.is_set(), route->ip6_mcast_grp_addr.is_set(), route->fgid.is_set());
  }
  return create_on(*route, npu);
}

tuk_gulvatno srv_ip6mcroute_delete(srv_ip6mcroute_t route) {
  if (route == nullptr) return result_invalid_argument;
  const uint32_t npu = tuk_core_get_npu_id(route);
  route->call_npu = npu;
  FecLedger(*route, npu).delete_fecs([](uint32_t) { return true; });
  if (!route->src_ip6_addr.is_set() || !route->ip6_mcast_grp_addr.is_set()) {
    return FAILURE(result_invalid_argument, VOG_IP6MCROUTE_ERROR__, "route lacks a source or group",
                   route->src_ip6_addr.is_set(), route->ip6_mcast_grp_addr.is_set());
  }
  Ipv6Write how;
  if (route->comp_group_id.is_set()) {
    if (!is_gen2(npu)) {
      remove_group_entry(npu, *route);
      uint32_t last_user = 0;
      if (const tuk_gulvatno rc = leave_source(npu, *route, last_user)) {
        TRACE(VOG_IP6MCROUTE_ERROR__, "source not given back", route->trans_id, npu, rc);
      }
      // The source's route stays while other routes of the source use it on this NPU.
      if (last_user == 0) return result_ok;
    }
    how = compression_of(*route);
  }
  if (const int rc =
          dnx_ipmc_delete_ipv6_route(route->trans_id, npu, route->vrf.value_or(0), &route->ip6_mcast_grp_addr.get(),
                                     &route->ip6_mcast_grp_mask.get(), &route->src_ip6_addr.get(),
                                     &route->src_ip6_mask.get(), how.compressed, how.compressed_id);
      rc < 0) {
    TRACE(VOG_IP6MCROUTE_ERROR__, "route not deleted", route->trans_id, npu, code_of(rc));
  }
  return result_ok;
}

tuk_gulvatno srv_ip6mcroute_update(vog_srv_update_context_t* ctx) {
  const srv_ip6mcroute_t route = ctx != nullptr ? vog_srv_base_to_ip6mcroute(ctx->new_obj) : nullptr;
  const srv_ip6mcroute_t old = ctx != nullptr ? vog_srv_base_to_ip6mcroute(ctx->old_obj) : nullptr;
  if (route == nullptr || old == nullptr) return result_invalid_argument;
  const uint32_t npu = tuk_core_get_npu_id(old);
  const tuk_gulvatno switched = switch_statistics(*route, *old, npu, [](Route& programmed, uint32_t on) {
    return srv_ip6mcroute_program(on, programmed, /*is_update=*/true);
  });
  if (switched != result_ok) return switched;
  if (route->ipmc_action.is_set()) {
    const IncomingInterface incoming = incoming_of(*route);
    const int rc = dnx_ipmc_fec_modify(route->trans_id, npu, route->ipmc_fec_id, route->fgid, incoming.rif,
                                       route->ipmc_fec_level, incoming.is_lif);
    if (rc < 0) return FAILURE(code_of(rc), VOG_IP6MCROUTE_ERROR__, "FEC not modified", route->trans_id, npu);
    TRACE(VOG_IP6MCROUTE_EVENT__, "FEC modified", route->trans_id, npu, route->ipmc_fec_id);
  }
  return result_ok;
}

GETS_SUCCEED(ip6mcroute)
