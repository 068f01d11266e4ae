// MPLS label statistics: the labelled traffic that an MPLS next hop sends over the adjacency below it, counted on each
// NPU of the next hop's mask.

#include "stats/mplslblstats_server.h"

#include "common/callbacks.h"
#include "stats/mpls_underlay.h"
#include "stats/queued_stats.h"
#include "tables/l3intftxstats.h"

// The key members that a failure trace names.
inline auto trace_key(const srv_mplslblstats_st& stats) {
  const auto key = stats.get_key();
  return key_words(key.key.ul_ifhandle, key.key.stats_type, key.key.nh_hdl);
}

namespace {

constexpr uint32_t label_type = 43;

constexpr QueuedStatsTable<srv_mplslblstats_st> table{{VOG_MPLSLBLSTATS_EVENT__, VOG_MPLSLBLSTATS_ERROR__}};

bool can_count(const srv_mplsnh_st* next_hop) {
  if (next_hop == nullptr) {
    TRACE(VOG_MPLSLBLSTATS_ERROR__, "no next hop");
    return false;
  }
  // The handle is part of the statistics key, so a next hop that has none yet could not be told
  // from others.
  if (next_hop->encap_id != 0 && next_hop->nh_hdl != 0) return true;
  TRACE(VOG_MPLSLBLSTATS_ERROR__, "next hop not counted", next_hop->trans_id, next_hop->encap_id, next_hop->nh_hdl);
  return false;
}

bool has_underlay(const srv_mplsnh_st& next_hop) {
  // IPv4 is 0, so a next hop whose kind is zero counts as having an IPv4 next hop below.
  return next_hop.nh_kind == underlay_ipv4 || next_hop.nh_kind == underlay_ipv6;
}

// The interface given here must be the same on create and delete, or the delete looks for a
// different object.
tuk_mplslblstats_key_t key_of(const srv_mplsnh_st& next_hop, uint32_t underlay_intf) {
  return {.key = {.ul_ifhandle = underlay_intf, .stats_type = label_type, .nh_hdl = next_hop.nh_hdl}};
}

// The adjacency counters of the next hop below, which must exist for its labels to be counted.
tuk_gulvatno find_adjacency_stats(const l3intftxstats_key_t& adjacency, uint32_t trans) {
  const KeyObject<srv_l3intftxstats_st> stats({.adjacency = adjacency});
  const tuk_gulvatno rc = tuk_srv_l3intftxstats_get(stats);
  if (rc != result_ok) {
    return FAILURE(rc, VOG_MPLSLBLSTATS_ERROR__, "no adjacency statistics", trans, adjacency.intf,
                   adjacency.stats_type);
  }
  TRACE(VOG_MPLSLBLSTATS_EVENT__, "adjacency statistics", trans, adjacency.intf, stats->gl_encap_id);
  return result_ok;
}

// Refreshes the stored object, then gives it the new mask.
tuk_gulvatno refresh_and_follow(srv_mplslblstats_st& stats, uint64_t mask) {
  // The first update is there to read the counters while the old mask still holds. Its result is
  // ignored, so a failed reading does not stop the change.
  stats.upd_hw.set(true);
  tuk_srv_mplslblstats_update(&stats);
  // Cleared so that the second update only follows the mask and does not read again.
  stats.upd_hw.set(false);
  stats.npu_mask.set(mask);
  return tuk_srv_mplslblstats_update(&stats);
}

}  // namespace

// Goes from the MPLS next hop to the one below it, checks that this one's adjacency is counted,
// and only then writes the label object.
void tuk_mpls_lbl_stats_cre_upd(srv_mplsnh_t next_hop, int32_t create) {
  // A next hop of another kind is passed over without a trace, while the delete function traces it
  // as an error.
  if (!can_count(next_hop) || !has_underlay(*next_hop)) return;
  MplsUnderlay underlay;
  const bool is_ipv6 = next_hop->nh_kind == underlay_ipv6;
  if (const tuk_gulvatno rc = find_mpls_underlay(*next_hop, is_ipv6, underlay)) {
    TRACE(VOG_MPLSLBLSTATS_ERROR__, "next hop below not found", next_hop->trans_id, next_hop->nh_hdl, rc);
    return;
  }
  const l3intftxstats_key_t adjacency{
      .intf = underlay.intf, .stats_type = is_ipv6 ? adjacency_ipv6 : adjacency_ipv4, .nh_mac_addr = underlay.mac};
  // Applies to updates as well as creates: without adjacency counters the label object is left
  // untouched.
  if (find_adjacency_stats(adjacency, next_hop->trans_id) != result_ok) return;

  const uint64_t mask = counted_npus(next_hop->npu_mask, /*is_first_count=*/true);
  const KeyObject<srv_mplslblstats_st> stats(key_of(*next_hop, underlay.intf));
  tuk_gulvatno rc = tuk_srv_mplslblstats_get(stats);
  // A create that finds the object changes nothing and still ends in the success trace. An update
  // that finds none falls through to the error trace with the lookup's code.
  if (create != 0 && rc == result_object_not_found) {
    stats->trans_id = next_hop->trans_id;
    stats->encap_id.set(next_hop->encap_id);
    stats->npu_mask.set(mask);
    // These three members repeat the adjacency's key, so that the delete can look it up from the
    // stored object alone.
    stats->ul_ifhandle.set(adjacency.intf);
    stats->ul_stats_type.set(adjacency.stats_type);
    stats->ul_mac_addr.set(adjacency.nh_mac_addr);
    rc = tuk_srv_mplslblstats_create(stats);
  } else if (create == 0 && rc == result_ok) {
    rc = refresh_and_follow(*stats, mask);
  }
  if (rc != result_ok) {
    TRACE(VOG_MPLSLBLSTATS_ERROR__, "statistics object not written", next_hop->trans_id, next_hop->nh_hdl, rc);
    return;
  }
  TRACE(VOG_MPLSLBLSTATS_EVENT__, "statistics object written", next_hop->trans_id, stats->obj_hdl);
}

void tuk_mpls_lbl_stats_delete(srv_mplsnh_t next_hop) {
  if (!can_count(next_hop)) return;
  if (!has_underlay(*next_hop)) {
    TRACE(VOG_MPLSLBLSTATS_ERROR__, "next hop without an underlay", next_hop->trans_id, next_hop->nh_kind);
    return;
  }
  // Taken from the reference's key without looking up the next hop below, which therefore need not
  // exist any more. The create takes the interface from the next hop itself, and both must agree
  // for the object to be found.
  const uint32_t underlay_intf = next_hop->nh_kind == underlay_ipv6 ? next_hop->nexthop_next_obj_ip6nh_refkey.get()
                                                                    : next_hop->nexthop_next_obj_ipnh_refkey.get();
  const KeyObject<srv_mplslblstats_st> stats(key_of(*next_hop, underlay_intf));
  if (stats != nullptr) stats->encap_id.set(next_hop->encap_id);
  const tuk_gulvatno rc = tuk_srv_mplslblstats_get(stats);
  // A missing object does not end the function: the steps below still run, and the delete's own
  // not-found answer is traced as an ordinary event.
  if (rc != result_ok && rc != result_object_not_found) {
    TRACE(VOG_MPLSLBLSTATS_ERROR__, "statistics object not found", next_hop->trans_id, next_hop->nh_hdl, rc);
    return;
  }
  // Asks for a last reading while the counters still exist.
  stats->upd_hw.set(true);
  tuk_srv_mplslblstats_update(stats);
  const l3intftxstats_key_t adjacency{
      .intf = stats->ul_ifhandle, .stats_type = stats->ul_stats_type, .nh_mac_addr = stats->ul_mac_addr};
  // Done for its trace only; the label object is deleted even if the adjacency's object is already
  // gone.
  find_adjacency_stats(adjacency, next_hop->trans_id);
  const tuk_gulvatno deleted = tuk_srv_mplslblstats_delete(stats);
  TRACE(
      deleted == result_ok || deleted == result_object_not_found ? VOG_MPLSLBLSTATS_EVENT__ : VOG_MPLSLBLSTATS_ERROR__,
      "statistics object deleted", next_hop->trans_id, next_hop->nh_hdl, deleted);
}

tuk_gulvatno srv_mplslblstats_create(srv_mplslblstats_t stats) {
  TRACE(VOG_MPLSLBLSTATS_EVENT__, "create", stats->trans_id, stats->key->ul_ifhandle, stats->npu_mask);
  const auto counters = table.counters_of(*stats);
  for (const uint32_t npu : stats_npus_of(stats->npu_mask)) {
    // Fills in the core selection for this NPU, which has to be in place before its counters are
    // allocated.
    tuk_stats_tuk_get_te_intf_core(&stats->stats_ids.edit(), npu);
    stats->counters_changed.set(true);
    // The first NPU that fails ends the creation with its code, and the NPUs after it are not
    // tried.
    if (const tuk_gulvatno rc = counters.allocate(npu)) return rc;
  }
  return result_ok;
}

tuk_gulvatno srv_mplslblstats_delete(srv_mplslblstats_t stats) { return table.remove(*stats); }

// On either thread: an object without counters cannot be refreshed, and one whose update carries a mask follows it.
tuk_gulvatno srv_mplslblstats_update(vog_srv_update_context_t* ctx) {
  srv_mplslblstats_st& stats = *vog_srv_base_to_mplslblstats(ctx->new_obj);
  stats.trace_enabled.set(true);
  TRACE(VOG_MPLSLBLSTATS_EVENT__, "update", stats.trans_id, stats.npu_mask, stats.npu_bitmap, stats.upd_hw);
  // Either sign is enough to refuse the update: no counter id for the selected core, or no NPU
  // that is counted.
  if (selected_counter_id(stats.stats_ids) == 0 || stats.npu_bitmap == 0) {
    return STATS_FAILURE(result_invalid_argument, VOG_MPLSLBLSTATS_ERROR__, "no counters", stats, stats.stats_ids->core,
                         stats.npu_bitmap);
  }
  const auto counters = table.counters_of(stats);
  // Worked out before the NPUs are reconciled, since that changes the bitmap and the two masks
  // would then compare equal. The old bitmap is kept for the same reason, for the trace.
  const bool follows = stats.npu_mask.is_set() && stats.npu_mask != stats.npu_bitmap;
  const uint64_t old_bitmap = stats.npu_bitmap;
  const tuk_gulvatno last_failure = reconcile_npus(
      counters, [&](uint32_t npu) { return counters.allocate(npu); },
      [&](uint32_t npu) { return counters.release(npu); });
  if (last_failure != result_ok) {
    TRACE(VOG_MPLSLBLSTATS_ERROR__, "NPUs not followed", old_bitmap, stats.npu_mask, stats.npu_bitmap, last_failure);
  }
  // Set even if some NPUs failed, because others may have gained or lost their counters.
  if (follows) stats.counters_changed.set(true);
  // Only without a reading does the caller learn that an NPU was not followed. With one, the
  // answer is the reading's code, and the earlier failure is found in the trace.
  if (stats.upd_hw == 0) return last_failure;

  if (const tuk_gulvatno rc = srm_dnx_tuk_stats_update(label_type, &stats)) {
    return STATS_FAILURE(rc, VOG_MPLSLBLSTATS_ERROR__, "counters not read", stats, stats.stats_ids->core,
                         stats.stats_ids->core0_id, stats.stats_ids->core1_id);
  }
  TRACE(VOG_MPLSLBLSTATS_EVENT__, "counters read", stats.trans_id, stats.timestamp_updated);
  return result_ok;
}

GETS_SUCCEED(mplslblstats)
