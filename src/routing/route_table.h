// The callbacks of the flat route tables, which differ between IPv4 and IPv6 only in what their `Family` says.
#pragma once

#include <optional>

#include "common/fault_point.h"
#include "common/hw_status.h"
#include "common/npu.h"
#include "common/objects.h"
#include "common/trace.h"
#include "routing/route_leaf.h"
#include "sdk/trap.h"

template <class Family>
class RouteTable {
 public:
  using Route = typename Family::Route;

  // Whether the route leads to one of the router's own addresses.
  static bool is_local(const Route& route) {
    constexpr uint32_t local_trap_entry = 2;
    return route.is_local &&
           static_cast<uint32_t>(route.local_fec) ==
               dnxsdk_trap_ip_cache_trap_fec_fetch(tuk_core_get_npu_id(&route), local_trap_entry, Family::is_ipv6);
  }

  // The settings first, then the compression id, then the hardware table.
  static tuk_gulvatno reserve_id(Route& route) {
    Family::read_settings();
    const bool compressed = Family::needs_compid(route);
    uint16_t compid = compressed ? route.dest_compid.get() : no_dest_compid;
    if (compressed && !route.holds_compid) {
      if (const tuk_gulvatno rc = dnx_dest_compid_alloc_compid(&route.address.get(), route.vrf, compid_family, &compid))
        return rc;
    }
    route.holds_compid.set(compressed);
    route.dest_compid.set(Family::fixed_compid(route).value_or(compid));
    route.hw_route_flags.set(Family::hw_route_flags(route));
    return result_ok;
  }

  static tuk_gulvatno release_id(const Route& route) {
    if (route.holds_compid) dnx_dest_compid_delete_compid(&route.address.get(), route.vrf, compid_family);
    return result_ok;
  }

  static tuk_gulvatno update_reserve_id(Route& route, const Route& old) {
    if (route.update_sub_kind == route_update_remove) return result_ok;
    const bool reference_is_right = (old.holds_compid != 0) == Family::needs_compid(route);
    const bool stays_local = is_local(route) && is_local(old);
    const bool stays_ordinary = !route.is_local && !old.is_local;
    return reference_is_right && (stays_local || stays_ordinary) ? result_ok : reserve_id(route);
  }

  static tuk_gulvatno update_release_id(const Route& route, const Route& old) {
    return route.holds_compid ? result_ok : release_id(old);
  }

  static tuk_gulvatno pre_create_rdesc(const rdesc_ctx_t* ctx) {
    Route* route = ctx != nullptr ? object_as<Route>(ctx->new_obj) : nullptr;
    if (route == nullptr) {
      TRACE(Family::error, "no route to give a status descriptor");
    } else if (const tuk_gulvatno rc = take_hw_status(*route)) {
      TRACE(Family::error, "no status descriptor to be had", route->trans_id, rc);
    }
    return result_ok;
  }

  static tuk_gulvatno post_delete_rdesc(const rdesc_ctx_t* ctx) {
    Route* route = ctx != nullptr ? object_as<Route>(ctx->old_obj) : nullptr;
    if (route == nullptr || !free_hw_status(*route)) TRACE(Family::error, "no status descriptor to free");
    return result_ok;
  }

  static tuk_gulvatno create(const Route& route) {
    const auto leaf = Family::leaf_of(route);
    const int rc = write(Family::create_fault, leaf, /*replace=*/false);
    HwStatus(route, leaf.npu).record_write(rc);
    return conclude(leaf, LeafAction::insert, rc);
  }

  // An NPU that the route's mask no longer holds keeps no leaf of it, or its delete would never reach it.
  static tuk_gulvatno update(Route& route, const Route& old) {
    if (leaves_mask(old, route)) return leave(route, old);
    const auto leaf = Family::leaf_of(route);
    const HwStatus status(route, leaf.npu);
    if (route.update_sub_kind == route_update_remove) {
      const int rc = delete_leaf(leaf);
      status.record_delete(rc);
      return conclude(leaf, LeafAction::update, rc);
    }

    const bool readd = route.update_sub_kind == route_update_readd;
    const uint8_t state = readd ? 0 : status.state();
    const bool replace = !readd && status.may_be_programmed(state);
    const int rc = write(Family::update_fault, leaf, replace);
    status.record_write(rc, replace || rc < 0 ? state : state | added_by_update);
    return conclude(leaf, LeafAction::update, rc);
  }

  // The operator hears of a failed delete; only a table whose delete answers failures answers it.
  static tuk_gulvatno remove(const Route& route) {
    const auto leaf = Family::leaf_of(route);
    return delete_answer(conclude_removal(leaf, delete_leaf(leaf)));
  }

 private:
  // The status no longer counts the NPU as programmed, so that a return to the mask writes the leaf afresh. A leaf that
  // could not be deleted keeps the NPU in the route's mask, for the next update or the delete to try again. The update
  // answers what the delete answers.
  static tuk_gulvatno leave(Route& route, const Route& old) {
    const auto leaf = Family::leaf_of(old);
    const int rc = delete_leaf(leaf);
    const HwStatus status(old, leaf.npu);
    status.record_delete(is_removed(rc) ? BCM_E_NONE : rc, status.state());
    if (!is_removed(rc)) stay_in(route, leaf.npu);
    return delete_answer(conclude_removal(leaf, rc));
  }

  static tuk_gulvatno delete_answer(tuk_gulvatno code) { return Family::delete_answers_failure ? code : result_ok; }

  static tuk_gulvatno conclude_removal(const auto& leaf, int rc) {
    return is_removed(rc) ? result_ok : conclude(leaf, LeafAction::remove, rc);
  }

  static constexpr uint32_t compid_family = Family::is_ipv6 ? compid_family_ipv6 : compid_family_ipv4;

  // The route tables' own bit of the configuration state.
  static constexpr uint8_t added_by_update = 0x10;

  static int write(FaultPoint point, const auto& leaf, bool replace) {
    const int rc = guarded(point, [&] { return write_leaf(leaf, replace); });
    return Family::means_table_full(rc) ? BCM_E_RESOURCE : rc;
  }

  static tuk_gulvatno conclude(const auto& leaf, LeafAction action, int rc) {
    if (rc >= 0) {
      // One NPU's record is enough: there are a million routes.
      if (leaf.npu == 0) TRACE(Family::event, "route programmed", leaf.trans, action, leaf.vrf, leaf.destination);
      return result_ok;
    }
    const tuk_gulvatno code = code_of(rc);
    Family::tell_operator(leaf, action, code);
    Family::trace_failure(leaf, code);
    return code;
  }
};
