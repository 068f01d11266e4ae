// IPv6 reference routes: one leaf a prefix and NPU, pointing at the FEC of the route's next object or at a trap.

#include "routing/ip6rte_server.h"

#include "common/callbacks.h"
#include "routing/reference_route_table.h"

namespace {

// The table's messages are formatted here; its callbacks run on the dispatch thread only.
Ipv6TextBuffers text_buffers;

// Tells the shared ReferenceRouteTable template how an IPv6 route differs: where its neighbour's
// state lies, how its compression key is formed and how its failures are reported. The callbacks
// below forward to that table, while ip6rte_parse, named here as the parser, calls back into it
// for the common part of a record.
struct Ipv6 {
  using Route = srv_ip6rte_st;
  using Record = ip6rte_parse_rec_t;
  static constexpr bool is_ipv6 = true;
  static constexpr TracePoint error = VOG_IP6RTE_ERROR__;
  static constexpr TracePoint event = VOG_IP6RTE_EVENT__;
  static constexpr auto parse = ip6rte_parse;
  static constexpr uint32_t unknown_exception_trap = ip_trap_drop;

  // The answer is the same for each route: none of them brings a label of its own.
  static uint32_t lsp_out_label(const Route& /*route*/) { return no_out_label; }
  static bool neighbour_is_complete(const Route& route) { return route.ip6llnh_complete; }
  static uint32_t neighbour_fec(const Route& route) { return route.ip6llnh_fec_id; }

  static void tell_operator(const Ipv6Leaf& leaf, LeafAction action, tuk_gulvatno code,
                            std::optional<uint32_t> parent) {
    tell_operator_of_failure(leaf, action, code, text_buffers, parent);
  }
  // The swapped form is written to a local copy, so the caller's address keeps its own order.
  static ipv6_addr_t compid_key(const ipv6_addr_t& address) {
    ipv6_addr_t key;
    dnxsdk_swap_v6_route(&key, &address);
    return key;
  }
};

using Routes = ReferenceRouteTable<Ipv6>;

}  // namespace

// The table's flatten fills the record for the given mode, and the address and mask are added here
// because their fields are specific to IPv6. The result is success in each case, so a caller
// learns of no failure from it.
tuk_gulvatno ip6rte_parse(const srv_ip6rte_st* route, ip6rte_parse_rec_t* record, RouteParseMode mode) {
  Routes::flatten(*route, mode, *record);
  record->leaf.address = route->ip6_addr;
  record->leaf.mask = route->ip6_mask;
  return result_ok;
}

// A route holds two references on its compression id: one of the identifier phases and one of the descriptor phases.
tuk_gulvatno srv_ip6rte_reserve_id(srv_ip6rte_t route) { return Routes::take_compid(*route); }
// Takes both routes, as does the release below, because what to take or drop depends on how the
// new route differs from the old.
tuk_gulvatno srv_ip6rte_update_reserve_id(srv_ip6rte_t route, srv_ip6rte_t old) {
  return Routes::take_compid_for_update(*route, *old);
}
tuk_gulvatno srv_ip6rte_update_release_id(srv_ip6rte_t route, srv_ip6rte_t old) {
  return Routes::drop_replaced_compid(*route, *old);
}
tuk_gulvatno srv_ip6rte_release_id(release_id_ctx_t* ctx) {
  return Routes::drop_compid(*vog_srv_base_to_ip6rte(ctx->obj));
}

tuk_gulvatno srv_ip6rte_pre_create_rdesc(rdesc_ctx_t* ctx) { return Routes::pre_create_rdesc(*ctx); }
tuk_gulvatno srv_ip6rte_pre_update_rdesc(rdesc_ctx_t* ctx) { return Routes::pre_update_rdesc(*ctx); }
tuk_gulvatno srv_ip6rte_post_update_rdesc(rdesc_ctx_t* ctx) { return Routes::post_update_rdesc(*ctx); }
tuk_gulvatno srv_ip6rte_post_delete_rdesc(rdesc_ctx_t* ctx) { return Routes::post_delete_rdesc(*ctx); }

tuk_gulvatno srv_ip6rte_create(srv_ip6rte_t route) { return Routes::create(*route); }
// Only the new route is passed on; the old one in the context plays no part in programming the
// update.
tuk_gulvatno srv_ip6rte_update(vog_srv_update_context_t* ctx) {
  return Routes::update(*vog_srv_base_to_ip6rte(ctx->new_obj));
}
tuk_gulvatno srv_ip6rte_delete(srv_ip6rte_t route) { return Routes::remove(*route); }

tuk_gulvatno srv_ip6rte_async_batch_end_npu_cb(uint32_t npu) {
  return tuk_table_bcm_error_to_gulvatno(dnxsdk_l3_route_flush(npu));
}

tuk_gulvatno srv_ip6rte_specific_init(void** block, uint32_t* size) {
  if (make_ipv6_prefix_lengths(block, size)) return result_ok;
  return FAILURE(result_alloc_failed, VOG_IP6RTE_ERROR__, "no memory for the shared block");
}

// Does nothing without a block or a route. The mask is turned into its length first:
// ffff:ffff:ffff:ffff:: is counted as 64.
void srv_ip6rte_specific_access_fn(void* block, srv_ip6rte_t route) {
  if (block == nullptr || route == nullptr) return;
  static_cast<Ipv6PrefixLengths*>(block)->count(route->table_op, bcm_ip6_mask_length(route->ip6_mask));
}

tuk_gulvatno srv_ip6rte_get_internal(srv_ip6rte_t /*route*/) { return result_ok; }

// Nothing is done before the descriptor is deleted; the table's work for a delete is in the
// post-delete phase.
SUCCEEDS(ip6rte, pre_delete_rdesc)
GETS_CALL(ip6rte, srv_ip6rte_get_internal)
