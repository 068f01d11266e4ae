// IPv4 multicast routes: on each NPU an (S,G) or (*,G) entry towards an IPMC FEC, and through it the route's MCID. A
// route for group 224.0.0.0 is its VRF's catch-all route, and a route that drops uses the NPU's drop FEC.

#include "common/callbacks.h"
#include "routing/ipmc_route.h"
#include "stats/ipmcrxstats_server.h"
#include "stats/stats_context.h"
#include "tables/ipmcroute.h"

using Route = srv_ipmcroute_st;

// Ties the IPv4 route type to the templates that are written over a route type, which reach its
// fields, trace point and lookup through these members.
template <>
struct IpmcTraits<Route> {
  static constexpr uint16_t owner = 132;
  static constexpr TracePoint error = VOG_IPMCROUTE_ERROR__;
  static uint32_t mcid(const Route& route) { return route.mcid; }
  // Hands out the field itself, not its value, so that a caller can also ask whether the MCID was
  // set. The reference lives only as long as the route.
  static const vog::Field<uint32_t>& mcid_field(const Route& route) { return route.mcid; }
  static uint32_t route_action(const Route& route) { return route.route_action; }
  // Only an answer of exactly 0 counts as made. A positive answer does not, although the checks on
  // rc < 0 below let it pass.
  static bool made_by(int rc) { return rc == 0; }
  static tuk_gulvatno get(Route* key) { return tuk_srv_ipmcroute_get(key); }
};

namespace {

// The top byte 0xE0 is 224, so groups are compared as integers with the first octet highest.
constexpr uint32_t catchall_group = 0xE0000000;
constexpr uint32_t route_action_drop = 8;
constexpr uint32_t full_mask = 0xFFFFFFFF;

// The group alone decides. Source, masks and VRF play no part, and a catch-all route may carry the
// drop action as well.
bool is_catchall(const Route& route) { return route.mcast_grp_addr == catchall_group; }
bool drops(const Route& route) { return route.route_action == route_action_drop; }

// 0 stands for no drop FEC, both for an NPU past the end of the array and for an entry still at 0,
// so callers test for 0 before they use the answer.
uint32_t npu_drop_fec(uint32_t npu) { return npu < std::size(drop_fec_id) ? drop_fec_id[npu] : 0; }
uint32_t npu_catchall_fec(uint32_t npu) { return npu < std::size(catchall_fec_id) ? catchall_fec_id[npu] : 0; }

uint32_t vrf_of(const Route& route) { return route.vrf.value_or(0); }
// An unset mask means one exact address. Adding and deleting both take VRF and masks through these
// helpers, so that both name the same entry.
uint32_t source_mask_of(const Route& route) { return route.src_ip_mask.value_or(full_mask); }
uint32_t group_mask_of(const Route& route) { return route.mcast_grp_mask.value_or(full_mask); }

int add_route(const Route& route, uint32_t npu, uint32_t fec_id, bool replace) {
  return dnx_ipmc_add_ipv4_route(route.trans_id, npu, vrf_of(route), route.src_ip_addr, source_mask_of(route),
                                 route.mcast_grp_addr, group_mask_of(route), fec_id, replace, route.route_action);
}

// The action is passed along with the key, so a caller that changes the action must pass the
// object whose action the entry was written with: the old one in an update, the new one when
// undoing it.
int delete_route(const Route& route, uint32_t npu) {
  return dnx_ipmc_delete_ipv4_route(route.trans_id, npu, vrf_of(route), route.src_ip_addr, source_mask_of(route),
                                    route.mcast_grp_addr, group_mask_of(route), route.route_action);
}

tuk_gulvatno srv_ipmcroute_program_route(uint32_t npu, Route& route, bool is_update) {
  const tuk_gulvatno rc = program_route(route, npu, is_update, [&](Route& programmed, uint32_t on, uint32_t fec_id) {
    return add_route(programmed, on, fec_id, is_update);
  });
  if (rc != result_ok) return rc;
  // Reached only once the entry is written, so a failed attempt leaves both access fields as they
  // were.
  route.ipmc_fec_accessed.set(1);
  route.ipmc_fec_accessed_stats.set(1);
  return result_ok;
}

// Polls whether traffic hit the FEC on this NPU. Only this NPU's bit changes, so that NPUs do not undo each other.
void poll_fec(Route& route, const Route& old, uint32_t npu) {
  uint32_t accessed = 0;
  const int rc = dnx_ipmc_is_fec_accessed(route.trans_id, npu, route.ipmc_fec_id, /*clear=*/1, &accessed);
  if (rc < 0) return;
  if (rc > 0) TRACE(VOG_IPMCROUTE_ERROR__, "FEC poll answered a warning", route.trans_id, npu, rc);
  // NPU 3 gives bit 0x8: a hit turns 0x1 into 0x9, and a later poll without one turns it back into
  // 0x1. From NPU 32 on the bit is 0 and the field keeps its value, as a shift by 32 or more would
  // be undefined.
  const uint32_t bit = npu < 32 ? 1U << npu : 0;
  if (accessed != 0) {
    route.ipmc_fec_accessed.set(route.ipmc_fec_accessed | bit);
    // Counts from the old object, so several NPUs that see a hit in one update each write the same
    // number: 5 becomes 6, not 7.
    route.ipmc_fec_accessed_stats.set(old.ipmc_fec_accessed_stats + 1);
  } else {
    route.ipmc_fec_accessed.set(route.ipmc_fec_accessed & ~bit);
  }
}

tuk_gulvatno update_on(Route& route, const Route& old, uint32_t npu) {
  const uint32_t trans = route.trans_id;
  if (route.ipmc_action.is_set()) {
    if ((route.ipmc_action & ipmc_action_poll) != 0) poll_fec(route, old, npu);
    // Points the FEC already in use at the new MCID and incoming interface without touching the
    // route entry, hence the old object's FEC id. The drop FEC is left out because it is the NPU's
    // and not this route's.
    if ((route.ipmc_action & ipmc_action_modify_fec) != 0 && !is_drop_fec(npu, old.ipmc_fec_id)) {
      const IncomingInterface incoming = incoming_of(route);
      const int rc = dnx_ipmc_fec_modify(trans, npu, old.ipmc_fec_id, route.mcid, incoming.rif, route.ipmc_fec_level,
                                         incoming.is_lif);
      if (rc < 0) return FAILURE(code_of(rc), VOG_IPMCROUTE_ERROR__, "FEC not modified", trans, npu, route.mcid);
      TRACE(VOG_IPMCROUTE_EVENT__, "FEC modified", trans, npu, old.ipmc_fec_id, route.mcid);
    }
  }
  // The catch-all call alone writes a catch-all route: there is no entry of its own to give an action or a counting
  // FEC, and writing one would leave an entry that the route's delete does not know.
  if (is_catchall(route)) return result_ok;
  // An update that leaves the action unset keeps the entry as it is.
  if (route.route_action.is_set() && route.route_action != old.route_action) {
    // The second generation cannot replace an entry's action in place.
    if (is_gen2(0)) {
      // If the add below then fails, the NPU has no entry for the route until
      // srv_ipmcroute_release_id puts the committed one back.
      if (const int rc = delete_route(old, npu); rc < 0) {
        return FAILURE(code_of(rc), VOG_IPMCROUTE_ERROR__, "route not deleted", trans, npu, route.mcid);
      }
    }
    if (const int rc = add_route(route, npu, route_fec(route, npu), /*replace=*/!is_gen2(0)); rc < 0) {
      return FAILURE(code_of(rc), VOG_IPMCROUTE_ERROR__, "route not added", trans, npu, route.mcid);
    }
  }
  // The callback writes the entry with replace set, since the route already exists at this point.
  return switch_statistics(route, old, npu, [](Route& programmed, uint32_t on) {
    return srv_ipmcroute_program_route(on, programmed, /*is_update=*/true);
  });
}

// Only NPU 0's calls start and stop counting, for all NPUs at once.
void srv_ipmcroute_stats_activate(srv_ipmcroute_t route) {
  if (route->stats_enable == 0 || route->stats_activated != 0) {
    TRACE(VOG_IPMCROUTE_EVENT__, "statistics need no activation", route->trans_id, route->stats_enable,
          route->stats_activated);
    return;
  }
  const uint64_t bitmap = stats_context::npu_mask();
  // The flag is set only on success. After a failure the removal clears what some NPUs may have
  // got, and the flag stays 0, so a later call passes the check above and tries again.
  if (tuk_srv_ipmcrxstats_program(route, bitmap) == result_ok) {
    route->stats_activated.set(1);
  } else {
    tuk_srv_ipmcrxstats_remove(route, bitmap);
  }
}

// The transaction is a parameter because an update passes the old object together with the new
// object's transaction.
void srv_ipmcroute_stats_deactivate(srv_ipmcroute_t route, uint32_t trans) {
  if (route->stats_activated == 0) {
    TRACE(VOG_IPMCROUTE_EVENT__, "statistics not active", trans);
    return;
  }
  tuk_srv_ipmcrxstats_remove(route, stats_context::npu_mask());
  route->stats_activated.set(0);
}

}  // namespace

tuk_gulvatno srv_ipmcroute_reserve_id(uint32_t npu, srv_ipmcroute_t route) {
  if (route == nullptr) return result_invalid_argument;
  // A drop route borrows the NPU's drop FEC and reserves nothing. Where the NPU has none, it
  // reserves ids like any other route.
  if (drops(*route) && npu_drop_fec(npu) != 0) {
    route->ipmc_fec_id.set(npu_drop_fec(npu));
    return result_ok;
  }
  return reserve_fec_ids(*route, npu);
}

// Serves two cases: for an update it writes the committed route back, otherwise it gives up all
// ids that the route's ledger holds.
tuk_gulvatno srv_ipmcroute_release_id(uint32_t npu, release_id_ctx_t* ctx) {
  const srv_ipmcroute_t route = vog_srv_base_to_ipmcroute(ctx->obj);
  if (route == nullptr) return result_ok;
  if (route->table_op == vog_table_op_update) {
    undo_update(*route, npu, [&](Route& committed, uint32_t on) {
      // The update writes no catch-all entry, so there is none to restore.
      if (is_catchall(committed)) return;
      // As in the update, the second generation changes an entry's action only by deleting and adding it, and the
      // update may have deleted it already. A drop entry is written only as the drop route's create writes it.
      const bool new_action = route->route_action != committed.route_action;
      if (drops(committed)) {
        if (!new_action) return;
        // The result is ignored here and below, as the entry may be gone already and the committed
        // one must be written either way.
        delete_route(*route, on);
        dnx_ipmc_prog_drop_route(on, &committed);
        return;
      }
      if (is_gen2(0) && new_action) {
        delete_route(*route, on);
        add_route(committed, on, route_fec(committed, on), /*replace=*/false);
        return;
      }
      // Here the action is unchanged or the NPU is first generation, so the committed entry can
      // overwrite the present one.
      add_route(committed, on, route_fec(committed, on), /*replace=*/true);
    });
    return result_ok;
  }
  FecLedger(*route, npu).release_ids([](uint32_t) { return true; });
  return result_ok;
}

tuk_gulvatno srv_ipmcroute_update_reserve_id(uint32_t npu, srv_ipmcroute_t route, srv_ipmcroute_t old) {
  if (route == nullptr || old == nullptr) return result_invalid_argument;
  return reserve_for_update(*route, *old, npu);
}

tuk_gulvatno srv_ipmcroute_update_release_id(uint32_t npu, srv_ipmcroute_t route, srv_ipmcroute_t old) {
  if (route == nullptr || old == nullptr) return result_ok;
  // Acts only where the wish and the state differ: enabled 1 with activated 0 starts counting, 0
  // with 1 stops it, and equal values do nothing.
  if (npu == 0 && route->stats_enable != route->stats_activated) {
    if (route->stats_enable != 0) {
      srv_ipmcroute_stats_activate(route);
    } else {
      srv_ipmcroute_stats_deactivate(old, route->trans_id);
      // The call above clears the flag on the old object only, so the new one needs its own reset.
      route->stats_activated.set(0);
    }
  }
  retire_unused(*route, npu);
  return result_ok;
}

tuk_gulvatno srv_ipmcroute_create(srv_ipmcroute_t route) {
  if (route == nullptr) return result_invalid_argument;
  const uint32_t npu = tuk_core_get_npu_id(route);
  route->call_npu = npu;
  TRACE(VOG_IPMCROUTE_EVENT__, "route created", route->trans_id, npu, route->src_ip_addr, route->mcast_grp_addr);
  if (!route->src_ip_addr.is_set() || !route->mcast_grp_addr.is_set() || !route->mcid.is_set()) {
    return FAILURE(result_invalid_argument, VOG_IPMCROUTE_ERROR__, "route lacks a source, group or MCID",
                   route->src_ip_addr.is_set(), route->mcast_grp_addr.is_set(), route->mcid.is_set());
  }
  // Tested before the drop action, so a route that is both is programmed as catch-all. Neither
  // kind reaches the start of statistics at the end.
  if (is_catchall(*route)) {
    const int rc = dnx_ipmc_prog_catchall_route(npu, route->vrf, route->ipmc_fec_id);
    if (rc < 0) return FAILURE(code_of(rc), VOG_IPMCROUTE_ERROR__, "catch-all route not programmed", npu);
    return result_ok;
  }
  if (drops(*route)) {
    const int rc = dnx_ipmc_prog_drop_route(npu, route);
    if (rc < 0) return FAILURE(code_of(rc), VOG_IPMCROUTE_ERROR__, "drop route not programmed", npu);
    return result_ok;
  }
  if (const tuk_gulvatno rc = srv_ipmcroute_program_route(npu, *route, /*is_update=*/false)) return rc;
  if (npu == 0) srv_ipmcroute_stats_activate(route);
  return result_ok;
}

tuk_gulvatno srv_ipmcroute_delete(srv_ipmcroute_t route) {
  if (route == nullptr) return result_invalid_argument;
  const uint32_t npu = tuk_core_get_npu_id(route);
  route->call_npu = npu;
  if (!route->src_ip_addr.is_set() || !route->mcast_grp_addr.is_set()) {
    return FAILURE(result_invalid_argument, VOG_IPMCROUTE_ERROR__, "route lacks a source or group",
                   route->src_ip_addr.is_set(), route->mcast_grp_addr.is_set());
  }
  // A failure is traced and the delete goes on, so that the FECs and statistics are still taken
  // down. The entry goes first because it points at the FEC.
  if (const int rc = delete_route(*route, npu); rc < 0) {
    TRACE(VOG_IPMCROUTE_ERROR__, "route not deleted", route->trans_id, npu, route->mcid, code_of(rc));
  }
  // The catch-all FEC is the NPU's, made by the first catch-all route.
  if (is_catchall(*route) && route->ipmc_fec_id != 0 && route->ipmc_fec_id == npu_catchall_fec(npu)) {
    if (const int rc = dnx_ipmc_fec_delete(route->trans_id, npu, route->ipmc_fec_id); rc < 0) {
      TRACE(VOG_IPMCROUTE_ERROR__, "FEC not deleted", route->trans_id, npu, route->ipmc_fec_id, code_of(rc));
    }
    // The match with a nonzero FEC id shows that the NPU lies within the array. Clearing the slot
    // keeps a later delete from matching the deleted FEC.
    catchall_fec_id[npu] = 0;
  }
  FecLedger(*route, npu).delete_fecs([&](uint32_t fec_id) { return !is_drop_fec(npu, fec_id); });
  if (npu == 0) srv_ipmcroute_stats_deactivate(route, route->trans_id);
  return result_ok;
}

tuk_gulvatno srv_ipmcroute_update(vog_srv_update_context_t* ctx) {
  const srv_ipmcroute_t route = ctx != nullptr ? vog_srv_base_to_ipmcroute(ctx->new_obj) : nullptr;
  const srv_ipmcroute_t old = ctx != nullptr ? vog_srv_base_to_ipmcroute(ctx->old_obj) : nullptr;
  if (route == nullptr || old == nullptr) return result_invalid_argument;
  return update_on(*route, *old, tuk_core_get_npu_id(route));
}
