// The callbacks of the reference route tables, which differ between IPv4 and IPv6 only in what their `Family` says.
#pragma once

#include "common/objects.h"
#include "common/trace.h"
#include "routing/reference_route.h"
#include "sdk/trap.h"

// Flattens a route into a record through `Family::parse`, then turns that record into one leaf
// write or delete, or into a change to the route's compression id. The id has to be taken first:
// `take_compid` and `take_compid_for_update` store it in the route, and `flatten` copies it from
// there into the leaf. An id that an update replaces is given back in the post-update phase, and a
// deleted route's id in the post-delete phase. The class keeps no state between calls; what lasts
// is in the route, the hardware and the compression-id service.
template <class Family>
class ReferenceRouteTable {
 public:
  using Route = typename Family::Route;
  using Record = typename Family::Record;

  // The part of a parse that both families have in common.
  static void flatten(const Route& route, RouteParseMode mode, Record& record) {
    // Callers pass a record they have not initialised. Clearing it gives a known value to whatever
    // no later step sets: destination 0, trap code 0 and, from the defaults in `Leaf`,
    // `no_dest_compid`.
    record = {};
    record.leaf.trans = route.trans_id;
    record.leaf.npu = route.npu_id;
    record.leaf.vrf = route.vrf;
    record.leaf.forward_class = route.nhgroup_is_forward_class;
    record.leaf.dest_compid = route.dest_compid;
    record.prefix_len = route.prefix_len;
    record.connected_subnet = route.connected_subnet;
    record.host = route.host;
    record.receive = route.receive;
    // After a parse for removal, the destination, the out label, the parent and `compid_needed`
    // therefore keep their cleared values.
    if (mode != RouteParseMode::remove) follow_next_object(route, record);
  }

  static tuk_gulvatno create(const Route& route) {
    Record record;
    if (const tuk_gulvatno rc = Family::parse(&route, &record, RouteParseMode::create)) return rc;
    return conclude(record, LeafAction::insert, write_leaf(record.leaf, /*replace=*/false));
  }

  static tuk_gulvatno update(const Route& route) {
    Record record;
    if (const tuk_gulvatno rc = Family::parse(&route, &record, RouteParseMode::update)) return rc;
    // This sub-kind takes the leaf out of the hardware while the route object stays. The parse for
    // an update has followed the next object, so its destination is cleared again before the
    // delete. A failure is still reported as a failed update.
    if (route.update_sub_kind == route_update_remove) {
      record.leaf.destination = 0;
      return conclude(record, LeafAction::update, delete_leaf(record.leaf));
    }
    // A re-add writes the leaf as `create` does, with `replace` false. Other sub-kinds that get
    // here overwrite the leaf.
    const bool replace = route.update_sub_kind != route_update_readd;
    return conclude(record, LeafAction::update, write_leaf(record.leaf, replace));
  }

  static tuk_gulvatno remove(const Route& route) {
    Record record;
    if (const tuk_gulvatno rc = Family::parse(&route, &record, RouteParseMode::remove)) return rc;
    return conclude(record, LeafAction::remove, delete_leaf(record.leaf));
  }

  // Each phase that takes a reference on a compression id has a twin that drops it.
  static tuk_gulvatno take_compid(Route& route) {
    Record record;
    if (const tuk_gulvatno rc = Family::parse(&route, &record, RouteParseMode::create)) return rc;
    return store_compid(route, record);
  }

  // A route that no longer needs its id keeps it until it goes. One that needs an id keeps the one it holds, and
  // otherwise takes a reference of its own, even where another route of its address holds that id: the service counts
  // references by address, and this route's delete gives back what it holds.
  static tuk_gulvatno take_compid_for_update(Route& route, const Route& old) {
    Record record;
    if (const tuk_gulvatno rc = Family::parse(&route, &record, RouteParseMode::update)) return rc;
    if (route.update_sub_kind == route_update_remove || !record.compid_needed) return result_ok;
    // If the old route holds id 7, nothing is allocated. If it holds `no_dest_compid`, a new
    // reference is taken and its id stored in the new route.
    return old.dest_compid != no_dest_compid ? result_ok : store_compid(route, record);
  }

  // A deleted route is read as a delete reads it, the old side of an update as an update reads it.
  static tuk_gulvatno drop_compid(const Route& route, RouteParseMode mode = RouteParseMode::remove) {
    Record record;
    Family::parse(&route, &record, mode);
    // The service is given the address and VRF, not the id. A route without an id must not reach
    // the call, as it could drop the reference of another route with the same address.
    if (route.dest_compid != no_dest_compid) {
      dnx_dest_compid_delete_compid(&record.leaf.address, record.leaf.vrf, compid_family);
    }
    return result_ok;
  }

  static tuk_gulvatno drop_replaced_compid(const Route& route, const Route& old) {
    // With id 7 on both sides, the one reference carries over and must stay. With no id before and
    // 7 now, `drop_compid` is called but finds no id in the old route, so it drops nothing.
    return route.dest_compid == old.dest_compid ? result_ok : drop_compid(old, RouteParseMode::update);
  }

  static tuk_gulvatno pre_create_rdesc(const rdesc_ctx_t& ctx) {
    Route& route = *object_as<Route>(ctx.new_obj);
    const tuk_gulvatno rc = take_compid(route);
    if (rc != result_ok) TRACE(Family::event, "no compression id for a new route", route.trans_id, rc);
    return rc;
  }

  static tuk_gulvatno pre_update_rdesc(const rdesc_ctx_t& ctx) {
    Route& route = *object_as<Route>(ctx.new_obj);
    const Route& old = *object_as<Route>(ctx.old_obj);
    const tuk_gulvatno rc = take_compid_for_update(route, old);
    if (rc != result_ok) TRACE(Family::event, "no compression id for an update", route.trans_id, old.trans_id, rc);
    return rc;
  }

  static tuk_gulvatno post_update_rdesc(const rdesc_ctx_t& ctx) {
    return drop_replaced_compid(*object_as<Route>(ctx.new_obj), *object_as<Route>(ctx.old_obj));
  }

  static tuk_gulvatno post_delete_rdesc(const rdesc_ctx_t& ctx) { return drop_compid(*object_as<Route>(ctx.old_obj)); }

 private:
  static constexpr uint32_t compid_family = Family::is_ipv6 ? compid_family_ipv6 : compid_family_ipv4;

  enum ExceptionType : uint32_t { receive = 1, glean = 2, punt = 3, drop = 4 };

  struct Trap {
    uint32_t code = 0;
    uint32_t fec = 0;
  };

  static Trap cached_trap(uint32_t npu, uint32_t entry) {
    Trap trap;
    dnxsdk_trap_ip_cache_fetch(npu, entry, Family::is_ipv6, &trap.code, &trap.fec);
    return trap;
  }

  // Maps the route's exception type to an entry of the trap cache. A value outside 1 to 4 gets the
  // entry that the family names for unknown types.
  static uint32_t trap_entry_of(uint32_t exception_type) {
    switch (exception_type) {
      case receive:
        return ip_trap_local;
      case glean:
        return ip_trap_incomplete;
      case punt:
        return ip_trap_punt;
      case drop:
        return ip_trap_drop;
      default:
        return Family::unknown_exception_trap;
    }
  }

  static void follow_exception(const Route& route, Record& record) {
    const Trap trap = cached_trap(route.npu_id, trap_entry_of(route.exception_type));
    record.exception_type = route.exception_type;
    // Nothing else in this class sets this, so for other next objects it keeps the false that
    // `flatten` gave it.
    record.compid_needed = route.exception_type == receive;
    record.leaf.destination = trap.fec;
    // The trap code counts only without a FEC. A cached FEC of 0 with code 5 gives destination 0
    // and trap code 5; with a FEC, the trap code stays 0.
    if (trap.fec == 0) record.leaf.trap_code = trap.code;
  }

  static void follow_next_object(const Route& route, Record& record) {
    record.next_obj_kind = static_cast<RouteNextObject>(route.next_obj_type.get());
    // Set ahead of the switch because only an LSP supplies a label. The cleared record holds 0
    // here, which is not the "no label" value.
    record.leaf.out_label = no_out_label;
    switch (record.next_obj_kind) {
      case RouteNextObject::lsp:
        record.leaf.destination = route.lspnh_fec_id;
        record.leaf.out_label = Family::lsp_out_label(route);
        break;
      case RouteNextObject::group:
        record.leaf.destination = route.nhgroup_fec_id;
        break;
      case RouteNextObject::link_level:
        // The choice is made when the route is parsed. A route to an incomplete neighbour gets the
        // FEC of the trap that glean exceptions use, and its leaf keeps that until it is written
        // again.
        record.leaf.destination = Family::neighbour_is_complete(route)
                                      ? Family::neighbour_fec(route)
                                      : cached_trap(route.npu_id, ip_trap_incomplete).fec;
        break;
      case RouteNextObject::exception:
        follow_exception(route, record);
        break;
      default:
        // Without a known next object the destination and the parent's transaction id stay 0.
        return;
    }
    record.parent_trans_id = trans_id_behind(route.next_obj);
  }

  static tuk_gulvatno store_compid(Route& route, const Record& record) {
    uint16_t compid = no_dest_compid;
    if (record.compid_needed) {
      const auto key = Family::compid_key(record.leaf.address);
      if (const tuk_gulvatno rc = dnx_dest_compid_alloc_compid(&key, record.leaf.vrf, compid_family, &compid))
        return rc;
    }
    // Written even when no id is needed, so that `no_dest_compid` replaces whatever the route
    // held. A failed allocation returns earlier and leaves the field as it was.
    route.dest_compid.set(compid);
    return result_ok;
  }

  // Only a failed insert is traced besides its message.
  static tuk_gulvatno conclude(const Record& record, LeafAction action, int rc) {
    if (rc >= 0) return result_ok;
    const auto& leaf = record.leaf;
    const tuk_gulvatno code = code_of(rc);
    // Updates and removals pass no parent, so their message ends with the route's own transaction
    // id. A parse for removal would have none to give.
    if (action != LeafAction::insert) {
      Family::tell_operator(leaf, action, code, std::nullopt);
      return code;
    }
    Family::tell_operator(leaf, action, code, record.parent_trans_id);
    return FAILURE(code, Family::error, "route not programmed", leaf.trans, leaf.npu, leaf.vrf, leaf.destination);
  }
};
