// IPv4 and IPv6 adjacencies: a FEC for each, and on the NPUs that reach the neighbour an encapsulation with counters.
// On a BVI the FEC leads on to the BVI's own, and the encapsulation is that of a MAC next hop.

#include "nexthop/ipllnh_server.h"

#include "common/address.h"
#include "common/callbacks.h"
#include "common/npu.h"
#include "common/objects.h"
#include "nexthop/fec_client.h"
#include "rdesc/l3intftxstats_rdesc.h"
#include "stats/l3intftxstats.h"
#include "vog/grid_decode.h"

namespace {

constexpr uint32_t intf_type_bvi = 3;

struct Ipv4 {
  using NextHop = srv_ipllnh_st;
  static constexpr bool is_v6 = false;
  static constexpr FecOwner owner = FecOwner::ipllnh;
  static constexpr TracePoint event = VOG_IPLLNH_EVENT__;
  static constexpr auto decode_overlay = vog_ipllnh_grid_decode;
  static constexpr auto bvi_fec = &NextHop::bvi_fec_v4uc;
  static constexpr auto path_address = &fec_path_t::nh_addr;
};

struct Ipv6 {
  using NextHop = srv_ip6llnh_st;
  static constexpr bool is_v6 = true;
  static constexpr FecOwner owner = FecOwner::ip6llnh;
  static constexpr TracePoint event = VOG_IP6LLNH_EVENT__;
  static constexpr auto decode_overlay = vog_ip6llnh_grid_decode;
  static constexpr auto bvi_fec = &NextHop::bvi_fec_v6uc;
  static constexpr auto path_address = &fec_path_t::nh_addr6;
};

template <class Family>
class Adjacencies {
 public:
  using NextHop = typename Family::NextHop;

  static tuk_gulvatno compute_pattern(const rdesc_ctx_t& ctx) {
    NextHop& hop = of(ctx.new_obj);
    TRACE(Family::event, "computing", hop.trans_id, hop.intf);
    return fec_pattern_compute(&hop, parse(hop, object_as<NextHop>(ctx.old_obj)), store, /*store_path=*/nullptr);
  }

  static tuk_gulvatno create_hw(NextHop* hop, NextHop* old) {
    fec_pattern_exec_rec_t exec;
    return fec_pattern_execute(hop, old, old != nullptr, /*force=*/0, /*rewrite=*/nullptr, &exec, load, load_path);
  }

  static tuk_gulvatno remove(const NextHop& hop) {
    const FecSite site = site_of(hop, tuk_core_get_npu_id(&hop));
    const uint32_t descriptor = hop.rdesc_l3txstats_rdesc_id;
    TRACE(Family::event, "deleting", hop.trans_id, site.npu, hop.ll_encap_id, hop.ll_fec_id, descriptor,
          rdesc_l3intftxstats_rdesc_get_core0_l3intftxstats_id(descriptor, site.npu),
          rdesc_l3intftxstats_rdesc_get_core1_l3intftxstats_id(descriptor, site.npu));
    return delete_fec_object(site, {.group = level_of(hop),
                                    .encap_id = own_encap_id(hop),
                                    .encap_npu_mask = hop.ll_npu_mask,
                                    .stats = stats_of(hop)});
  }

  static tuk_gulvatno post_update(const rdesc_ctx_t& ctx) {
    NextHop& hop = of(ctx.new_obj);
    const FecLevel old = level_of(of(ctx.old_obj));
    // No event follows the update of an adjacency. Those above have moved by now, so a FEC that it has lost can go.
    if (old.holds_ids() && old.base_fec != hop.ll_fec_id) {
      for (const uint32_t npu : card_npus()) delete_fec_level(site_of(hop, npu), old);
    }
    release_fec_level(hop.trans_id, Family::owner, old, level_of(hop));

    AdjacencyStats stats = stats_of(hop);
    uint32_t supported = 0;
    tuk_l3intftxstats_supported_nh(stats.proto, stats.mpls_proto, Family::is_v6, TxFlavour::link_level, &stats.type,
                                   &supported);
    TRACE(Family::event, "updating the counters", hop.trans_id, hop.ll_encap_id, stats.descriptor, stats.type);
    tuk_l3_intf_tx_stats_cre_upd(hop.ll_encap_id, &hop, Family::is_v6, /*all_npus=*/false, stats.descriptor, stats.type,
                                 TxOwnerKind::next_hop, /*is_ip_form=*/true);
    return result_ok;
  }

  static tuk_gulvatno post_delete(const rdesc_ctx_t& ctx) {
    NextHop& hop = of(ctx.old_obj);
    release_fec_level(hop.trans_id, Family::owner, level_of(hop));
    fec_pattern_deallocate_l3intftxstats_obj(&hop, Family::is_v6, stats_of(hop));
    hop.rdesc_l3txstats_rdesc_id.clear();
    TRACE(Family::event, "ids released", hop.trans_id, hop.ll_fec_id, hop.rdesc_l3txstats_rdesc_id);
    return result_ok;
  }

  static LinkLevelPath as_path(const NextHop& hop) {
    fec_path_t path{.npu_mask = hop.ll_npu_mask,
                    .port = hop.ll_port,
                    .fec_id = hop.ll_fec_id,
                    .encap_id = hop.ll_encap_id,
                    .intf = hop.intf,
                    .overlay_protocol = Family::is_v6 ? 0 : hop.overlay_protocol.get(),
                    .nh_mac_addr = hop.mac_addr,
                    .complete = hop.complete,
                    .is_v6 = Family::is_v6,
                    .transport_encap = transport_link_level};
    path.*Family::path_address = hop.nh_addr;
    return {path, is_on_bvi(hop)};
  }

 private:
  static NextHop& of(vog_base_t object) { return static_cast<NextHop&>(*object); }
  static bool is_on_bvi(const NextHop& hop) { return hop.parent_l3if_intf_type == intf_type_bvi; }
  static uint32_t own_encap_id(const NextHop& hop) { return hop.is_bvi ? 0 : hop.ll_encap_id.get(); }

  static FecSite site_of(const NextHop& hop, uint32_t npu) {
    return {.trans = hop.trans_id, .npu = npu, .replay = is_retry(&hop), .cascaded = true, .owner = Family::owner};
  }

  static FecLevel level_of(const NextHop& hop) {
    return {.action = static_cast<FecAction>(hop.fec_action.get()),
            .base_fec = hop.ll_fec_id,
            .group_fec = hop.ll_fec_id,
            .paths = 1};
  }

  static AdjacencyStats stats_of(const NextHop& hop) {
    return {.type = hop.l3txstats_type,
            .descriptor = hop.rdesc_l3txstats_rdesc_id,
            .proto = hop.l3txstats_proto,
            .mpls_proto = hop.l3txstats_mpls_proto,
            .on_core = hop.stats_on_core};
  }

  static uint32_t decoded_encap_id(const NextHop& hop) {
    uint32_t encap_id = 0;
    Family::decode_overlay(/*handle=*/0, hop.overlay_protocol, &encap_id);
    return encap_id;
  }

  static uint32_t wanted_encap_id(const NextHop& hop) {
    const uint32_t given = is_on_bvi(hop) ? hop.macnh_encap_id.get() : decoded_encap_id(hop);
    return given == 0 && hop.complete ? hop.ll_encap_id.get() : given;
  }

  static group_parse_ctx_t parse(const NextHop& hop, const NextHop* old) {
    group_parse_ctx_t ctx{{.kind = FecKind::link_level,
                           .owner = Family::owner,
                           .trans = hop.trans_id,
                           .paths = 1,
                           .flags = {.complete = hop.complete != 0, .cascaded = !is_on_bvi(hop)},
                           .any_bvi = is_on_bvi(hop),
                           .group = level_of(hop)}};
    ctx.ll_encap_id = wanted_encap_id(hop);
    ctx.ll_port = hop.system_port_id != 0 ? hop.system_port_id : hop.gport;
    if (ctx.any_bvi) ctx.ll_port = ctx.next_fec = hop.*Family::bvi_fec;
    ctx.overlay = hop.overlay_protocol;
    ctx.stats = {.type = hop.l3txstats_type, .descriptor = hop.rdesc_l3txstats_rdesc_id};
    if (old != nullptr) {
      const uint32_t decoded = decoded_encap_id(*old);
      ctx.old_trans = old->trans_id;
      // On a BVI it had no encapsulation of its own: the id it held was the MAC next hop's, which a replace would
      // rewrite as the adjacency's.
      ctx.flags.was_complete = old->complete && !old->is_bvi;
      ctx.flags.encap_changed = ctx.ll_encap_id != (decoded != 0 ? decoded : old->ll_encap_id.get());
    }
    trace_parse(hop, ctx);
    return ctx;
  }

  static void trace_parse(const NextHop& hop, const group_parse_ctx_t& ctx) {
    const vog_base_t intf = vog_hdl_get_obj(hop.next_obj_l3if_refhdl);
    TRACE(VOG_IPLLNH_EVENT__, "parsed", ctx.trans, ctx.old_trans, intf != nullptr ? intf->trans_id : 0, Family::is_v6,
          hop.complete);
    TRACE(VOG_IPLLNH_EVENT__, "its interface", ctx.trans, hop.intf, hop.l3if_rif, ctx.any_bvi, ctx.overlay);
    TRACE(VOG_IPLLNH_EVENT__, "its port", ctx.trans, ctx.ll_port, hop.system_port_id, hop.gport, hop.ll_npu_mask);
    if (!hop.complete) return;
    TRACE(VOG_IPLLNH_EVENT__, "its encapsulation", ctx.trans, ctx.ll_encap_id, hop.ll_fec_id);
    TRACE(VOG_IPLLNH_EVENT__, "its neighbour", ctx.trans, mac_head(hop.mac_addr), mac_tail(hop.mac_addr));
  }

  static void store(vog_base_t object, const group_parse_ctx_t& ctx, const fec_pattern_rec_t& pattern) {
    NextHop& hop = of(object);
    hop.fec_action.set(static_cast<uint8_t>(pattern.group.action));
    hop.encap_action.set(static_cast<uint8_t>(pattern.encap_action));
    hop.ll_encap_id.set(ctx.ll_encap_id);
    hop.ll_fec_id.set(pattern.group.group_fec);
    hop.ll_port.set(ctx.ll_port);
    hop.is_bvi.set(pattern.any_bvi);
    hop.l3txstats_proto.set(pattern.stats.proto);
    hop.l3txstats_mpls_proto.set(pattern.stats.mpls_proto);
    hop.l3txstats_type.set(pattern.stats.type);
    hop.rdesc_l3txstats_rdesc_id.set(pattern.stats.descriptor);
    TRACE(Family::event, "computed", hop.trans_id, hop.fec_action, hop.encap_action, hop.ll_fec_id, hop.ll_encap_id,
          hop.ll_port);
    TRACE(Family::event, "its counters", hop.trans_id, pattern.stats.proto, pattern.stats.mpls_proto,
          pattern.stats.type, pattern.stats.descriptor);
  }

  static void load(vog_base_t object, vog_base_t old, fec_pattern_exec_rec_t* record, uint32_t* replay) {
    const NextHop& hop = of(object);
    fec_pattern_exec_rec_t& exec = *record;
    load_header(hop, FecKind::link_level, Family::owner, exec, replay);
    exec.paths = 1;
    exec.flags = {.complete = hop.complete != 0, .cascaded = !hop.is_bvi};
    exec.group = level_of(hop);
    exec.encap_action = static_cast<EncapAction>(hop.encap_action.get());
    exec.stats = stats_of(hop);
    exec.link = {.rif = hop.is_bvi ? 0 : hop.l3if_rif.get(),
                 .mac = hop.mac_addr,
                 .id = hop.ll_encap_id,
                 .npu_mask = hop.ll_npu_mask};
    if (old == nullptr) return;
    exec.link.old_id = own_encap_id(of(old));
    exec.link.old_npu_mask = of(old).ll_npu_mask;
  }

  static void load_path(vog_base_t object, vog_base_t /*old*/, fec_pattern_exec_rec_t* /*exec*/, uint32_t /*path*/,
                        uint32_t /*slot*/, uint8_t /*is_backup*/, fec_pattern_path_rec_t* record) {
    const NextHop& hop = of(object);
    fec_path_t path = as_path(hop).path;
    if (hop.is_bvi) path.fec_id = hop.ll_port;
    *record = {.path = path, .write_flag = 1};
  }
};

}  // namespace

std::optional<LinkLevelPath> link_level_path(vog_hdl_t next_hop) {
  if (const auto* hop = object_behind<srv_ipllnh_st>(next_hop)) return Adjacencies<Ipv4>::as_path(*hop);
  if (const auto* hop = object_behind<srv_ip6llnh_st>(next_hop)) return Adjacencies<Ipv6>::as_path(*hop);
  return std::nullopt;
}

tuk_gulvatno srv_ipllnh_pre_create_rdesc(rdesc_ctx_t* ctx) { return Adjacencies<Ipv4>::compute_pattern(*ctx); }
tuk_gulvatno srv_ipllnh_pre_update_rdesc(rdesc_ctx_t* ctx) { return Adjacencies<Ipv4>::compute_pattern(*ctx); }
tuk_gulvatno srv_ipllnh_post_update_rdesc(rdesc_ctx_t* ctx) { return Adjacencies<Ipv4>::post_update(*ctx); }
tuk_gulvatno srv_ipllnh_post_delete_rdesc(rdesc_ctx_t* ctx) { return Adjacencies<Ipv4>::post_delete(*ctx); }

tuk_gulvatno srv_ipllnh_create_hw(srv_ipllnh_t hop, srv_ipllnh_t old) { return Adjacencies<Ipv4>::create_hw(hop, old); }
tuk_gulvatno srv_ipllnh_create(srv_ipllnh_t hop) { return srv_ipllnh_create_hw(hop, /*old=*/nullptr); }
tuk_gulvatno srv_ipllnh_delete(srv_ipllnh_t hop) { return Adjacencies<Ipv4>::remove(*hop); }

tuk_gulvatno srv_ipllnh_update(vog_srv_update_context_t* ctx) {
  return srv_ipllnh_create_hw(vog_srv_base_to_ipllnh(ctx->new_obj), vog_srv_base_to_ipllnh(ctx->old_obj));
}

SUCCEEDS(ipllnh, pre_delete_rdesc)
GETS_SUCCEED(ipllnh)

tuk_gulvatno srv_ip6llnh_pre_create_rdesc(rdesc_ctx_t* ctx) { return Adjacencies<Ipv6>::compute_pattern(*ctx); }
tuk_gulvatno srv_ip6llnh_pre_update_rdesc(rdesc_ctx_t* ctx) { return Adjacencies<Ipv6>::compute_pattern(*ctx); }
tuk_gulvatno srv_ip6llnh_post_update_rdesc(rdesc_ctx_t* ctx) { return Adjacencies<Ipv6>::post_update(*ctx); }
tuk_gulvatno srv_ip6llnh_post_delete_rdesc(rdesc_ctx_t* ctx) { return Adjacencies<Ipv6>::post_delete(*ctx); }

tuk_gulvatno srv_ip6llnh_create_hw(srv_ip6llnh_t hop, srv_ip6llnh_t old) {
  return Adjacencies<Ipv6>::create_hw(hop, old);
}
tuk_gulvatno srv_ip6llnh_create(srv_ip6llnh_t hop) { return srv_ip6llnh_create_hw(hop, /*old=*/nullptr); }
tuk_gulvatno srv_ip6llnh_delete(srv_ip6llnh_t hop) { return Adjacencies<Ipv6>::remove(*hop); }

tuk_gulvatno srv_ip6llnh_update(vog_srv_update_context_t* ctx) {
  return srv_ip6llnh_create_hw(vog_srv_base_to_ip6llnh(ctx->new_obj), vog_srv_base_to_ip6llnh(ctx->old_obj));
}

SUCCEEDS(ip6llnh, pre_delete_rdesc)
GETS_SUCCEED(ip6llnh)
