// IPv4 reference routes: one leaf a prefix and NPU, pointing at the FEC of the route's next object or at a trap.

#include <arpa/inet.h>

#include "common/callbacks.h"
#include "routing/reference_route_table.h"

namespace {

constexpr uint32_t max_prefix_length = 32;

struct Ipv4 {
  using Route = srv_iprte_st;
  using Record = iprte_parse_rec_t;
  static constexpr bool is_ipv6 = false;
  static constexpr TracePoint error = VOG_IPRTE_ERROR__;
  static constexpr TracePoint event = VOG_IPRTE_EVENT__;
  static constexpr auto parse = iprte_parse;
  static constexpr uint32_t unknown_exception_trap = ip_trap_local;

  static uint32_t lsp_out_label(const Route& route) { return route.lspnh_out_label; }
  static bool neighbour_is_complete(const Route& route) { return route.ipllnh_complete; }
  static uint32_t neighbour_fec(const Route& route) { return route.ipllnh_fec_id; }
  static uint32_t compid_key(uint32_t address) { return address; }
  static void tell_operator(const Ipv4Leaf& leaf, LeafAction action, tuk_gulvatno code,
                            std::optional<uint32_t> parent) {
    tell_operator_of_failure(leaf, action, code, parent);
  }
};

using Routes = ReferenceRouteTable<Ipv4>;

// The host table takes the lengths that make up most of the Internet's routes.
uint32_t internet_optimized_table(uint32_t prefix_length) {
  return prefix_length == 20 || prefix_length == 23 || prefix_length == 24 ? route_in_host_table : route_in_lpm;
}

tuk_gulvatno trace_route(srv_iprte_t route) {
  iprte_parse_rec_t record;
  iprte_parse(route, &record, RouteParseMode::get);
  const Ipv4Leaf& leaf = record.leaf;
  TRACE(VOG_IPRTE_EVENT__, "route read", leaf.trans, record.parent_trans_id, leaf.npu, leaf.vrf, leaf.address,
        leaf.mask, record.prefix_len, record.connected_subnet, record.host, record.receive, record.next_obj_kind,
        record.exception_type, leaf.trap_code, leaf.destination, leaf.flags, leaf.out_label);
  return result_ok;
}

}  // namespace

tuk_gulvatno iprte_parse(const srv_iprte_st* route, iprte_parse_rec_t* record, RouteParseMode mode) {
  Routes::flatten(*route, mode, *record);
  record->leaf.address = route->ip_addr;
  record->leaf.flags = route->hw_route_flags;
  if (route->prefix_len > max_prefix_length) {
    return FAILURE(result_invalid_argument, VOG_IPRTE_ERROR__, "prefix too long", route->trans_id, route->prefix_len);
  }
  record->leaf.mask = htonl(~uint64_t{0} << (max_prefix_length - route->prefix_len));
  return result_ok;
}

tuk_gulvatno srv_iprte_pre_create_rdesc(rdesc_ctx_t* ctx) { return Routes::pre_create_rdesc(*ctx); }
tuk_gulvatno srv_iprte_pre_update_rdesc(rdesc_ctx_t* ctx) { return Routes::pre_update_rdesc(*ctx); }
tuk_gulvatno srv_iprte_post_update_rdesc(rdesc_ctx_t* ctx) { return Routes::post_update_rdesc(*ctx); }
tuk_gulvatno srv_iprte_post_delete_rdesc(rdesc_ctx_t* ctx) { return Routes::post_delete_rdesc(*ctx); }

tuk_gulvatno srv_iprte_create(srv_iprte_t route) { return Routes::create(*route); }
tuk_gulvatno srv_iprte_update(vog_srv_update_context_t* ctx) {
  return Routes::update(*vog_srv_base_to_iprte(ctx->new_obj));
}
tuk_gulvatno srv_iprte_delete(srv_iprte_t route) { return Routes::remove(*route); }

tuk_gulvatno srv_iprte_post_db_insert(srv_iprte_t route, srv_iprte_t stored) {
  if (!dnxsdk_running_internet_optimized_mode()) return result_ok;
  iprte_parse_rec_t record;
  iprte_parse(route, &record, RouteParseMode::create);
  const uint32_t table = internet_optimized_table(record.prefix_len);
  route->hw_route_flags.set(table);
  stored->hw_route_flags.set(table);
  return result_ok;
}

tuk_gulvatno srv_iprte_pre_db_update(srv_iprte_t route, srv_iprte_t old) {
  drop_flags_unfit_for_length(route->prefix_len, route->hw_route_flags, old->hw_route_flags);
  return result_ok;
}

tuk_gulvatno srv_iprte_async_batch_end_npu_cb(uint32_t npu) {
  return tuk_table_bcm_error_to_gulvatno(dnxsdk_l3_route_flush(npu));
}

tuk_gulvatno srv_iprte_specific_init(void** block, uint32_t* size) {
  if (make_ipv4_prefix_lengths(block, size)) return result_ok;
  return FAILURE(result_alloc_failed, VOG_IPRTE_ERROR__, "no memory for the shared block");
}

void srv_iprte_specific_access_fn(void* block, srv_iprte_t route) {
  if (block == nullptr || route == nullptr) return;
  static_cast<Ipv4PrefixLengths*>(block)->count(route->table_op, route->prefix_len);
}

SUCCEEDS(iprte, pre_delete_rdesc)
GETS_CALL(iprte, trace_route)
