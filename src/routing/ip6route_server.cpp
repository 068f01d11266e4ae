// Flat IPv6 routes: one leaf a prefix and NPU, pointing at a FEC that a next-hop table has already made.

#include "routing/ip6route_server.h"

#include "common/callbacks.h"
#include "common/npu.h"
#include "routing/route_table.h"

namespace {

// Passes each callback of the flat route table to the shared RouteTable template, which takes from
// the Ipv6 struct below what is particular to this table: how a route becomes a leaf, its hardware
// flags, its compression id and its messages. The callbacks themselves only unwrap their contexts
// and pass the routes on by reference. Beside them, one callback flushes an NPU's routes, and a
// pair makes a shared block and counts prefix lengths in it.
constexpr uint8_t special_destination = 0x01;  // of `special_flags`
constexpr uint16_t special_destination_compid = 11;
constexpr uint32_t route_to_special_destination = 0x10000;

// The flag counts on a second-generation NPU only; elsewhere a route that carries it is handled as
// an ordinary one. The compression id and the hardware flags both ask here, so they cannot
// disagree about a route.
bool has_special_destination(const srv_ip6route_st& route) {
  return (route.special_flags & special_destination) != 0 && is_gen2(tuk_core_get_npu_id(&route));
}

// The table's messages are formatted here; its callbacks run on the dispatch thread only.
Ipv6TextBuffers text_buffers;

// The order decides when several flags are set: a route with both is_local and uses_second_fec
// gets local_fec, and the second FEC is looked at only when the route is neither local nor
// alternate.
int destination_of(const srv_ip6route_st& route) {
  if (route.is_local) return route.local_fec;
  if (route.is_alternate) return route.alternate_fec;
  return route.uses_second_fec ? route.second_fec : route.nh_fec;
}

struct Ipv6 {
  using Route = srv_ip6route_st;
  static constexpr bool is_ipv6 = true;
  static constexpr bool delete_answers_failure = true;  // and keeps the route
  static constexpr TracePoint error = VOG_IP6ROUTE_ERROR__;
  static constexpr TracePoint event = VOG_IP6ROUTE_EVENT__;
  static constexpr FaultPoint create_fault = FaultPoint::ipv6_leaf_create_ip6route_create;
  static constexpr FaultPoint update_fault = FaultPoint::ipv6_leaf_create_ip6route_update;

  static bool means_table_full(int rc) { return rc == BCM_E_FULL; }
  // A special destination has the constant id from fixed_compid, so it needs none of its own even
  // when the route is local.
  static bool needs_compid(const Route& route) {
    return !has_special_destination(route) && RouteTable<Ipv6>::is_local(route);
  }

  static std::optional<uint16_t> fixed_compid(const Route& route) {
    if (has_special_destination(route)) return special_destination_compid;
    return std::nullopt;
  }

  static void read_settings() { read_ipv6_route_settings(); }
  // The bit is added to the flags that choose the table and replaces none of them: table flags of
  // 0x2 become 0x10002.
  static uint32_t hw_route_flags(const Route& route) {
    const uint32_t table = ipv6_route_table(tuk_core_get_npu_id(&route), route.mask);
    return has_special_destination(route) ? table | route_to_special_destination : table;
  }

  // The two forward classes shrink to one yes or no, so 0 and 5 give true. An unset route class
  // becomes 0 and can no longer be told from a class that was set to 0.
  static Ipv6Leaf leaf_of(const Route& route) {
    return {.trans = route.trans_id,
            .npu = tuk_core_get_npu_id(&route),
            .address = route.address,
            .mask = route.mask,
            .vrf = route.vrf,
            .destination = destination_of(route),
            .forward_class = route.forward_class != 0 || route.second_forward_class != 0,
            .out_label = route.out_label,
            .route_class = route.route_class.value_or(0),
            .dest_compid = route.dest_compid,
            .attr_1 = route.leaf_attr_1,
            .attr_2 = route.leaf_attr_2};
  }

  static void tell_operator(const Ipv6Leaf& leaf, LeafAction action, tuk_gulvatno code) {
    tell_operator_of_failure(leaf, action, code, text_buffers);
  }
  // Only the first message names the transaction, NPU and VRF; the three after it make sense only
  // when read together with it.
  static void trace_failure(const Ipv6Leaf& leaf, tuk_gulvatno code) {
    TRACE(error, "route not programmed", leaf.trans, leaf.npu, leaf.vrf, leaf.destination);
    TRACE(error, "its address", leaf.address[0], leaf.address[1], leaf.address[2], leaf.address[3]);
    TRACE(error, "its mask", leaf.mask[0], leaf.mask[1], leaf.mask[2], leaf.mask[3]);
    TRACE(error, "its result", code);
  }
};

using Routes = RouteTable<Ipv6>;

}  // namespace

tuk_gulvatno srv_ip6route_reserve_id(srv_ip6route_t route) { return Routes::reserve_id(*route); }
tuk_gulvatno srv_ip6route_release_id(release_id_ctx_t* ctx) {
  return Routes::release_id(*vog_srv_base_to_ip6route(ctx->obj));
}
tuk_gulvatno srv_ip6route_update_reserve_id(srv_ip6route_t route, srv_ip6route_t old) {
  return Routes::update_reserve_id(*route, *old);
}
tuk_gulvatno srv_ip6route_update_release_id(srv_ip6route_t route, srv_ip6route_t old) {
  return Routes::update_release_id(*route, *old);
}

tuk_gulvatno srv_ip6route_pre_create_rdesc(rdesc_ctx_t* ctx) { return Routes::pre_create_rdesc(ctx); }
tuk_gulvatno srv_ip6route_post_delete_rdesc(rdesc_ctx_t* ctx) { return Routes::post_delete_rdesc(ctx); }

tuk_gulvatno srv_ip6route_create(srv_ip6route_t route) { return Routes::create(*route); }
// The new route goes first and the old one second. Both have the same type, so the compiler would
// not notice a swap.
tuk_gulvatno srv_ip6route_update(vog_srv_update_context_t* ctx) {
  return Routes::update(*vog_srv_base_to_ip6route(ctx->new_obj), *vog_srv_base_to_ip6route(ctx->old_obj));
}
tuk_gulvatno srv_ip6route_delete(srv_ip6route_t route) { return Routes::remove(*route); }

// The flush covers the whole NPU and not a single route; its SDK result is mapped to the
// framework's codes.
tuk_gulvatno srv_ip6route_async_batch_end_npu_cb(uint32_t npu) {
  return tuk_table_bcm_error_to_gulvatno(dnxsdk_l3_route_flush(npu));
}

tuk_gulvatno srv_ip6route_specific_init(void** block, uint32_t* size) {
  if (make_ipv6_prefix_lengths(block, size)) return result_ok;
  return FAILURE(result_alloc_failed, VOG_IP6ROUTE_ERROR__, "no memory for the shared block");
}

// A missing block or route is skipped silently, as there is no result to return. The length comes
// from the mask, so ffff:ffff:: counts as 32, and the route's table_op goes along to tell the
// counter which operation it is.
void srv_ip6route_specific_access_fn(void* block, srv_ip6route_t route) {
  if (block == nullptr || route == nullptr) return;
  static_cast<Ipv6PrefixLengths*>(block)->count(route->table_op, bcm_ip6_mask_length(route->mask));
}

// Reports success and leaves the route as it was handed in; nothing is read back from the
// hardware.
tuk_gulvatno srv_ip6route_get_internal(srv_ip6route_t /*route*/) { return result_ok; }

GETS_CALL(ip6route, srv_ip6route_get_internal)
NOTIFIES_WITH_OBJECT_ID(ip6route)
