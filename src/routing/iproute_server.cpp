// Flat IPv4 routes: one leaf a prefix and NPU, pointing at a FEC that a next-hop table has already made.

#include <arpa/inet.h>

#include "common/callbacks.h"
#include "common/npu.h"
#include "routing/route_table.h"
#include "tables/iproute.h"

namespace {

constexpr uint32_t broadcast_address = 0xFFFFFFFF;
constexpr uint16_t broadcast_compid = 0x8004;

uint32_t prefix_length(const srv_iproute_st& route) { return bcm_ip_mask_length(ntohl(route.mask)); }

int destination_of(const srv_iproute_st& route) {
  if (route.is_local) return route.local_fec;
  return route.is_alternate ? route.alternate_fec : route.nh_fec;
}

struct Ipv4 {
  using Route = srv_iproute_st;
  static constexpr bool is_ipv6 = false;
  static constexpr bool delete_answers_failure = false;  // the route goes all the same
  static constexpr TracePoint error = VOG_IPROUTE_ERROR__;
  static constexpr TracePoint event = VOG_IPROUTE_EVENT__;
  static constexpr FaultPoint create_fault = FaultPoint::ipv4_leaf_create_iproute_create;
  static constexpr FaultPoint update_fault = FaultPoint::ipv4_leaf_create_iproute_update;

  static bool means_table_full(int rc) { return rc == BCM_E_FULL || rc == BCM_E_INTERNAL; }
  static bool needs_compid(const Route& route) { return RouteTable<Ipv4>::is_local(route); }

  static std::optional<uint16_t> fixed_compid(const Route& route) {
    if (route.address == broadcast_address && is_gen2(0)) return broadcast_compid;
    return std::nullopt;
  }

  static void read_settings() { read_lsr_settings(); }
  static uint32_t hw_route_flags(const Route& route) {
    return ipv4_route_table(tuk_core_get_npu_id(&route), prefix_length(route));
  }

  static Ipv4Leaf leaf_of(const Route& route) {
    return {.trans = route.trans_id,
            .npu = tuk_core_get_npu_id(&route),
            .address = route.address,
            .mask = route.mask,
            .vrf = route.vrf,
            .destination = destination_of(route),
            .forward_class = route.forward_class,
            .flags = route.hw_route_flags,
            .out_label = route.out_label,
            .route_class = route.route_class.value_or(0),
            .dest_compid = route.dest_compid,
            .attr_1 = route.leaf_attr_1,
            .attr_2 = route.leaf_attr_2};
  }

  static void tell_operator(const Ipv4Leaf& leaf, LeafAction action, tuk_gulvatno code) {
    tell_operator_of_failure(leaf, action, code);
  }
  static void trace_failure(const Ipv4Leaf& leaf, tuk_gulvatno code) {
    TRACE(error, "route not programmed", leaf.trans, leaf.npu, leaf.address, leaf.mask, leaf.vrf, leaf.destination,
          code);
  }
};

using Routes = RouteTable<Ipv4>;

tuk_gulvatno trace_route(srv_iproute_t route) {
  if (tuk_core_get_npu_id(route) == 0) TRACE(VOG_IPROUTE_EVENT__, "route read", route);
  return result_ok;
}

}  // namespace

tuk_gulvatno srv_iproute_reserve_id(srv_iproute_t route) { return Routes::reserve_id(*route); }
tuk_gulvatno srv_iproute_release_id(release_id_ctx_t* ctx) {
  return Routes::release_id(*vog_srv_base_to_iproute(ctx->obj));
}

tuk_gulvatno srv_iproute_update_reserve_id(srv_iproute_t route, srv_iproute_t old) {
  if (tuk_core_get_npu_id(route) == 0)
    TRACE(VOG_IPROUTE_EVENT__, "route changes", route->trans_id, route->update_sub_kind);
  return Routes::update_reserve_id(*route, *old);
}

tuk_gulvatno srv_iproute_update_release_id(srv_iproute_t route, srv_iproute_t old) {
  return Routes::update_release_id(*route, *old);
}

tuk_gulvatno srv_iproute_pre_create_rdesc(rdesc_ctx_t* ctx) { return Routes::pre_create_rdesc(ctx); }
tuk_gulvatno srv_iproute_post_delete_rdesc(rdesc_ctx_t* ctx) { return Routes::post_delete_rdesc(ctx); }

tuk_gulvatno srv_iproute_create(srv_iproute_t route) { return Routes::create(*route); }
tuk_gulvatno srv_iproute_update(vog_srv_update_context_t* ctx) {
  return Routes::update(*vog_srv_base_to_iproute(ctx->new_obj), *vog_srv_base_to_iproute(ctx->old_obj));
}

tuk_gulvatno srv_iproute_delete(srv_iproute_t route) { return Routes::remove(*route); }

tuk_gulvatno srv_iproute_pre_db_update(srv_iproute_t route, srv_iproute_t old) {
  drop_flags_unfit_for_length(prefix_length(*route), route->hw_route_flags, old->hw_route_flags);
  return result_ok;
}

tuk_gulvatno srv_iproute_async_batch_end_npu_cb(uint32_t npu) {
  return tuk_table_bcm_error_to_gulvatno(
      guarded(FaultPoint::route_flush_iproute_async_batch_end_npu_cb, [&] { return dnxsdk_l3_route_flush(npu); }));
}

tuk_gulvatno srv_iproute_specific_init(void** block, uint32_t* size) {
  if (make_ipv4_prefix_lengths(block, size)) return result_ok;
  return FAILURE(result_alloc_failed, VOG_IPROUTE_ERROR__, "no memory for the shared block");
}

void srv_iproute_specific_access_fn(void* block, srv_iproute_t route) {
  if (block == nullptr || route == nullptr) return;
  static_cast<Ipv4PrefixLengths*>(block)->count(route->table_op, prefix_length(*route));
}

GETS_CALL(iproute, trace_route)
NOTIFIES_WITH_OBJECT_ID(iproute)
