// MPLS-TE transmit statistics: a counter on each NPU of a tunnel's MPLS next hop, linked to the adjacency counters of
// the next hop below it. A single-label tunnel's counts also go to the telemetry producer after each refresh.

#include "stats/mplstetxstats_server.h"

#include <array>
#include <cstdio>
#include <vector>

#include "common/callbacks.h"
#include "sdk/telemetry.h"
#include "stats/mpls_underlay.h"
#include "stats/queued_stats.h"

// The key members that a failure trace names.
inline auto trace_key(const srv_mplstetxstats_st& stats) {
  const auto key = stats.get_key();
  return key_words(key.key.l3_encap_allowed, key.key.stats_type, key.key.nh_hdl);
}

namespace {

// The statistics type is part of the object's key, so a next hop whose kind changes between 2 and
// another value maps to a different statistics object.
constexpr uint32_t te_tx_type = 29;
constexpr uint32_t te_tx_type_of_kind_2 = 44;
constexpr uint8_t kind_of_second_type = 2;

// Adjacency TX types of the next hop below, by its MPLS protocol and protocol.
constexpr uint32_t mpls_proto_explicit_null = 3;
constexpr uint32_t mpls_proto_implicit_null = 1;
constexpr uint8_t proto_labelled = 2;
constexpr uint32_t adjacency_ipv4_implicit_labelled = 35;
constexpr uint32_t adjacency_ipv4_implicit = 36;
// This type serves both address families, because `adjacency_type` tests for the labelled protocol
// before it looks at IPv6.
constexpr uint32_t adjacency_explicit_labelled = 40;
constexpr uint32_t adjacency_ipv4_explicit = 41;
constexpr uint32_t adjacency_ipv6_explicit = 42;

// The key text is "default", a comma and a label of at most ten digits, 19 bytes with the
// terminator, so it is never cut short.
constexpr size_t telemetry_key_size = 200;
constexpr char telemetry_vrf[] = "default";

// Telemetry is set up the first time that it may be used.
bool producer_ready = false;

constexpr QueuedStatsTraces traces{VOG_MPLSTETXSTATS_EVENT__, VOG_MPLSTETXSTATS_ERROR__};
constexpr QueuedStatsTable<srv_mplstetxstats_st> table{traces};

// The order of the tests matters. Explicit null is settled before the address family, so an IPv6
// underlay with MPLS protocol 3 gives 40 when labelled and 42 otherwise. Implicit null is settled
// after it, so an IPv6 underlay with MPLS protocol 1 gives `adjacency_ipv6` whatever its `proto`
// is.
uint32_t adjacency_type(const MplsUnderlay& underlay) {
  if (underlay.mpls_proto == mpls_proto_explicit_null) {
    if (underlay.proto == proto_labelled) return adjacency_explicit_labelled;
    return underlay.is_ipv6 ? adjacency_ipv6_explicit : adjacency_ipv4_explicit;
  }
  if (underlay.is_ipv6) return adjacency_ipv6;
  if (underlay.mpls_proto == mpls_proto_implicit_null) {
    return underlay.proto == proto_labelled ? adjacency_ipv4_implicit_labelled : adjacency_ipv4_implicit;
  }
  return adjacency_ipv4;
}

// Create, refresh and delete all build their key here, so the kind, `l3_encap_allowed` and
// `nh_hdl` must be the same at the delete as at the create, or the delete names another object.
tuk_mplstetxstats_key_t key_of(const srv_mplsnh_st& next_hop) {
  const uint32_t type = next_hop.nh_kind == kind_of_second_type ? te_tx_type_of_kind_2 : te_tx_type;
  return {.key = {.l3_encap_allowed = next_hop.l3_encap_allowed, .stats_type = type, .nh_hdl = next_hop.nh_hdl}};
}

// All three values must be non-zero. Both builders ask this first, so they must still be set when
// the next hop goes away for its delete to be queued.
bool can_count(const srv_mplsnh_st& next_hop) {
  if (next_hop.te_stats_enable != 0 && next_hop.encap_id != 0 && next_hop.nh_hdl != 0) return true;
  TRACE(VOG_MPLSTETXSTATS_ERROR__, "next hop not counted", next_hop.trans_id, next_hop.te_stats_enable,
        next_hop.encap_id, next_hop.nh_hdl);
  return false;
}

// The adjacency below the tunnel. A next hop of the second kind may name it itself, as the interface, type and third
// word of `external`. Answers false when there is none to be found.
bool find_adjacency(const srv_mplsnh_st& next_hop, bool is_external, const uint32_t* external,
                    l3intftxstats_key_t& adjacency) {
  // Cleared first because true does not promise an adjacency: a next hop without an underlay, or
  // of a kind not handled below, answers true with this zeroed key and is still counted.
  adjacency = {};
  const bool is_ipv6 = next_hop.nh_kind == underlay_ipv6;
  if (next_hop.nh_kind == kind_of_second_type) {
    if (next_hop.no_underlay != 0) return true;
    if (is_external) {
      if (external == nullptr) {
        TRACE(VOG_MPLSTETXSTATS_ERROR__, "no external underlay", next_hop.trans_id, next_hop.nh_hdl);
        return false;
      }
      // The caller's array must hold at least three words. The third becomes `nh_addr`, whereas an
      // adjacency that is looked up is known by its MAC address instead.
      adjacency = {.intf = external[0], .stats_type = external[1], .nh_addr = external[2]};
      return true;
    }
  } else if (next_hop.nh_kind != underlay_ipv4 && !is_ipv6) {
    return true;
  }

  MplsUnderlay underlay;
  // Reached by IPv4 and IPv6 next hops, and by the second kind when no external underlay is given.
  // A failed lookup makes the builder return with nothing queued.
  if (const tuk_gulvatno rc = find_mpls_underlay(next_hop, is_ipv6, underlay)) {
    TRACE(VOG_MPLSTETXSTATS_ERROR__, "next hop below not found", next_hop.trans_id, next_hop.nh_hdl, rc);
    return false;
  }
  adjacency = {.intf = underlay.intf, .stats_type = adjacency_type(underlay), .nh_mac_addr = underlay.mac};
  return true;
}

void publish(const srv_mplstetxstats_st& stats) {
  const std::vector<uint64_t> values = stats.stats_val_sdk.slice(0, stats.stats_val_sdk.capacity());
  // Tested before the one-time setup, so the producer is never initialised where the feature is
  // unsupported.
  if (fendrax_feature_is_supported(fendrax_feature_mpls_te_counters) == 0) return;
  if (!producer_ready) {
    fendrax_producer_config_init();
    producer_ready = true;
  }
  // The telemetry key has room for one label only, so tunnels with none or with several are not
  // published. The producer has been set up by then all the same.
  if (stats.num_labels != 1) return;

  std::array<char, telemetry_key_size> key{};
  std::snprintf(key.data(), key.size(), "%s,%u", telemetry_vrf, stats.lbl_elem_zero_label.get());
  // The millisecond timestamp is split in two: 12345 ms becomes 12 seconds and 345,000,000
  // nanoseconds.
  fendrax_stats_record_t record{
      .key = key.data(), .seconds = stats.timestamp_ms / 1000, .nanoseconds = stats.timestamp_ms % 1000 * 1'000'000};
  // Counters lie in pairs, the even word going to `second_counter` and the odd one to
  // `first_counter`: {10, 1, 20, 2} gives 30 and 3. Writing the bound as `word + 1` skips an
  // unpaired last word and keeps an empty vector from wrapping around.
  for (size_t word = 0; word + 1 < values.size(); word += 2) {
    record.second_counter += values[word];
    record.first_counter += values[word + 1];
  }
  // The descriptor, the record and its key text are all locals, so the pointers passed on are
  // valid only until this function returns.
  const fendrax_publish_desc_t desc{.records = &record};
  const uint64_t count = 1;
  fendrax_stats_publish_debug(&desc, &count);
}

}  // namespace

void tuk_mpls_te_tx_stats_cre_upd(srv_mplsnh_t next_hop, int32_t create, int32_t external, const uint32_t* underlay) {
  const bool is_gen2_card = is_gen2(0);
  if (next_hop == nullptr) {
    TRACE(VOG_MPLSTETXSTATS_ERROR__, "no next hop");
    return;
  }
  TRACE(VOG_MPLSTETXSTATS_EVENT__, "next hop counted", next_hop->trans_id, next_hop->l3_encap_allowed, next_hop->nh_hdl,
        next_hop->encap_id, create);
  if (!can_count(*next_hop)) return;
  l3intftxstats_key_t adjacency;
  if (!find_adjacency(*next_hop, external != 0, underlay, adjacency)) return;

  const uint64_t mask = counted_npus(next_hop->npu_mask, create != 0);
  // A fresh object is filled rather than the stored one changed, so whatever is not set below
  // keeps its initial value.
  const KeyObject<srv_mplstetxstats_st> fresh(key_of(*next_hop));
  if (fresh == nullptr) return;
  fresh->trans_id = next_hop->trans_id;
  fresh->encap_id.set(next_hop->encap_id);
  fresh->npu_mask.set(mask);
  // Without an underlay the adjacency is only zeros for the second kind, so the underlay members
  // are left unset instead of naming interface 0.
  if (next_hop->no_underlay == 0) {
    fresh->ul_ifhandle.set(adjacency.intf);
    fresh->ul_stats_type.set(adjacency.stats_type);
    fresh->ul_mac_addr.set(adjacency.nh_mac_addr);
    // A second-generation tunnel that pushes labels counts on its own encapsulation alone.
    if (!is_gen2_card || next_hop->num_labels == 0) {
      // For example, a tunnel with two labels on a second-generation card keeps the three underlay
      // members set above but gets no reference to the adjacency's counters, while the same tunnel
      // on an older card gets both.
      fresh->l3intftxstats_refkey.set(adjacency);
      fresh->is_imp_null.set(1);
    }
  }
  // Has to come before the queueing, since `publish` later decides by the label count and builds
  // its key from the first label.
  srv_mplstetxstats_prep_label_array_for_stats_upload(next_hop, fresh);
  queue_counted_state(*fresh, next_hop->stats_ids, mask, traces);
}

void tuk_mpls_te_tx_stats_delete(srv_mplsnh_t next_hop) {
  if (next_hop == nullptr) {
    TRACE(VOG_MPLSTETXSTATS_ERROR__, "no next hop");
    return;
  }
  // The same test as at the create: a next hop that was never counted has no object to delete.
  if (!can_count(*next_hop)) return;
  queue_last_count<srv_mplstetxstats_st>(key_of(*next_hop), next_hop->encap_id, traces);
}

void srv_mplstetxstats_prep_label_array_for_stats_upload(srv_mplsnh_t next_hop, srv_mplstetxstats_t stats) {
  stats->num_labels.set(next_hop->num_labels);
  // Label 0 is a real MPLS label, so a stored 0 means "no label" only when `num_labels` is 0 too.
  // The test also avoids reading the array of a tunnel without labels.
  stats->lbl_elem_zero_label.set(next_hop->num_labels != 0 ? next_hop->label_array[0] : 0);
}

// Publishes what the object holds now, without a refresh, and under the same conditions as the
// update.
void srv_mplstetxstats_send_to_fendrax(srv_mplstetxstats_t stats) { publish(*stats); }

tuk_gulvatno srv_mplstetxstats_create(srv_mplstetxstats_t stats) {
  stats->counters_changed.set(true);
  return table.create(*stats);
}

tuk_gulvatno srv_mplstetxstats_delete(srv_mplstetxstats_t stats) {
  TRACE(VOG_MPLSTETXSTATS_EVENT__, "delete", stats->trans_id, stats->npu_mask, stats->npu_bitmap);
  return table.remove(*stats);
}

tuk_gulvatno srv_mplstetxstats_update(vog_srv_update_context_t* ctx) {
  srv_mplstetxstats_st& stats = *vog_srv_base_to_mplstetxstats(ctx->new_obj);
  stats.trace_enabled.set(true);
  // Updates made on the statistics thread are left out of the trace.
  if (!on_stats_thread()) TRACE(VOG_MPLSTETXSTATS_EVENT__, "update", stats.trans_id, stats.npu_mask, stats.upd_hw);
  bool was_read = false;
  const tuk_gulvatno rc = table.update(stats, ctx->walk_ctx, was_read);
  // Not every update reads the counters. One that does not ends here with the table's own result,
  // so telemetry goes out only after a read.
  if (!was_read) return rc;
  TRACE(VOG_MPLSTETXSTATS_EVENT__, "counters read", stats.trans_id, stats.timestamp_updated);
  publish(stats);
  return result_ok;
}

void srv_mplstetxstats_internal_async_q_err(vog_async_q_err_ctx_t* ctx, uint8_t* out) {
  drop_queued_stats_write(*ctx, *out, VOG_MPLSTETXSTATS_ERROR__);
}

GETS_SUCCEED(mplstetxstats)
