// The receive and transmit counters of L2 sub-interfaces, with running totals for those of attachment circuits.
#include "common/callbacks.h"
#include "stats/l2intfstats_builders.h"
#include "stats/running_total.h"
#include "stats/stats_object.h"
#include "tables/l2intfrxstats.h"
#include "tables/l2intftxstats.h"

// The key members that failure traces name.
inline auto trace_key(const srv_l2intfrxstats_st& stats) {
  const auto key = stats.get_key();
  return key_words(key.stats_type, key.ifhandle);
}
inline auto trace_key(const srv_l2intftxstats_st& stats) {
  const auto key = stats.get_key();
  return key_words(key.key_bvi_intf, key.stats_type, key.ifhandle, key.npu_id);
}

namespace {

// The receive type is a constant here, while transmit objects below bring the type from their key.
Counters<srv_l2intfrxstats_st> counters_of(srv_l2intfrxstats_t stats) {
  return {*stats, l2_rx_stats_type, VOG_L2INTFRXSTATS_EVENT__, VOG_L2INTFRXSTATS_ERROR__};
}

Counters<srv_l2intftxstats_st> counters_of(srv_l2intftxstats_t stats) {
  return {*stats, stats->stats_type, VOG_L2INTFTXSTATS_EVENT__, VOG_L2INTFTXSTATS_ERROR__};
}

// With a mask of 0b1100, `npu_id` 9 yields both NPUs and `npu_id` 2 yields 0b0100. An `npu_id`
// outside the mask yields none.
uint64_t counting_npus(srv_l2intfrxstats_t stats) {
  return stats->npu_id == l2_rx_on_all_npus ? stats->npu_mask.get() : stats->npu_mask & npu_bit(stats->npu_id);
}

// A card without an SDK has no counters to give. There are two NPUs to a card.
template <class Stats>
tuk_gulvatno allocate(const Counters<Stats>& counters, uint32_t npu, TracePoint skipped) {
  Stats& stats = counters.stats;
  const tuk_gulvatno rc = create_counter_ids(counters.type, npu, &stats);
  // Both conditions must hold: an unsupported result from a card that has an SDK remains an error.
  // Shifting turns an NPU into its card, so NPU 5 is on card 2.
  const bool is_skipped = rc == result_not_supported && zantrel_config_get_is_card_sdkless(npu >> 1);
  const TracePoint point = is_skipped ? skipped : rc == result_ok ? counters.event : counters.error;
  TRACE(point, "counter allocated", stats.trans_id, stats.ifhandle, npu, stats.stats_ids->core0_id,
        stats.stats_ids->core1_id, rc);
  // A skipped card counts as success, so the create goes on to the remaining NPUs.
  return is_skipped ? result_ok : rc;
}

// Call this after the releases: a bit that is still set then means that the delete is incomplete.
tuk_gulvatno delete_outcome(uint64_t npu_bitmap) {
  return npus_of(npu_bitmap).empty() ? result_ok : result_stats_delete_incomplete;
}

// The readings are sampled even without a circuit, so that one attached later counts from then on.
void advance_totals(auto& stats) {
  // Totals grow only for a circuit with a nonzero cross-connect, and only on the NPUs of the
  // bitmap.
  if (stats.is_ac != 0 && stats.ac_xid != 0) {
    for (const uint32_t npu : npus_of(stats.npu_bitmap)) {
      // This must run before the samples below are replaced. With 100 packets before and 150 now,
      // the total gains 50 and the sample becomes 150, so the same reading adds nothing the next
      // time.
      stats.total_packets.edit(npu) += counter_growth(stats.previous_packets[npu], stats.packets[npu]);
      stats.total_bytes.edit(npu) += counter_growth(stats.previous_bytes[npu], stats.bytes[npu]);
    }
    stats.totals_updated.set(1);
  }
  // Every NPU is sampled, in the bitmap or not, so one that joins later does not add its older
  // readings to the totals.
  for (uint32_t npu = 0; npu < max_npus; ++npu) {
    stats.previous_packets.set(npu, stats.packets[npu]);
    stats.previous_bytes.set(npu, stats.bytes[npu]);
  }
  stats.snapshot_taken.set(1);
}

template <class Stats>
tuk_gulvatno update(const Counters<Stats>& counters, TracePoint refreshed) {
  Stats& stats = counters.stats;
  TRACE(counters.event, "update", stats.trans_id, stats.ifhandle, stats.upd_hw, stats.upd_dpnd_stats);
  tuk_gulvatno rc = result_ok;
  if (stats.upd_hw != 0) {
    // One nonzero core id is enough to read. The refusal returns before the totals advance.
    if ((stats.stats_ids->core0_id == 0 && stats.stats_ids->core1_id == 0) || stats.npu_bitmap == 0) {
      return FAILURE(result_invalid_argument, counters.error, "no counters to read", stats.trans_id, stats.ifhandle);
    }
    rc = srm_dnx_tuk_stats_update(counters.type, &stats);
    TRACE(rc == result_ok ? refreshed : counters.error, "counters read", stats.trans_id, stats.ifhandle, rc);
    // The flag is a request for one read, so it is cleared whether or not that read succeeded.
    stats.upd_hw.set(0);
  }
  // Advancing the totals is asked for separately from the read, and its flag is cleared likewise.
  // The returned result is that of the read.
  if (stats.upd_dpnd_stats != 0) {
    advance_totals(stats);
    stats.upd_dpnd_stats.set(0);
  }
  return rc;
}

}  // namespace

tuk_gulvatno srv_l2intfrxstats_create(srv_l2intfrxstats_t stats) {
  TRACE(VOG_L2INTFRXSTATS_VERBOSE__, "create", stats->trans_id, stats->ifhandle, stats->npu_id, stats->npu_mask);
  if (stats->gport_id_lif == 0) {
    return FAILURE(result_invalid_argument, VOG_L2INTFRXSTATS_ERROR__, "no LIF", stats->trans_id, stats->ifhandle);
  }
  const auto counters = counters_of(stats);
  const NpuSet npus = stats_npus_of(counting_npus(stats));
  for (const uint32_t npu : npus) {
    // If NPUs 0, 1 and 2 are to count and NPU 2 fails, the counters of 0 and 1 are released before
    // the failure is returned.
    if (const tuk_gulvatno rc = allocate(counters, npu, VOG_L2INTFRXSTATS_VERBOSE__)) {
      // The object is dropped, so nobody else would free these.
      for (const uint32_t earlier : npus_of(npus.mask() & npus_below(npu))) counters.release(earlier);
      return rc;
    }
  }
  return result_ok;
}

// The builder sets the bit of an NPU that joins, though it gets no counter.
tuk_gulvatno srv_l2intfrxstats_delete(srv_l2intfrxstats_t stats) {
  for (const uint32_t npu : stats_npus_of(counting_npus(stats) | stats->npu_bitmap)) {
    // The first failure ends the loop and is returned as it is, ahead of the check for leftover
    // bits.
    if (const tuk_gulvatno rc = counters_of(stats).release(npu)) return rc;
  }
  return delete_outcome(stats->npu_bitmap);
}

tuk_gulvatno srv_l2intfrxstats_update(vog_srv_update_context_t* ctx) {
  return update(counters_of(vog_srv_base_to_l2intfrxstats(ctx->new_obj)), VOG_L2INTFRXSTATS_EVENT__);
}

tuk_gulvatno srv_l2intftxstats_create(srv_l2intftxstats_t stats) {
  if (stats->out_lif == 0) {
    return FAILURE(result_invalid_argument, VOG_L2INTFTXSTATS_ERROR__, "no LIF", stats->trans_id, stats->ifhandle);
  }
  // A transmit object counts on the one NPU in its key, so a failure leaves no earlier allocation
  // to undo.
  return allocate(counters_of(stats), stats->npu_id, VOG_L2INTFTXSTATS_VERBOSE__);
}

tuk_gulvatno srv_l2intftxstats_delete(srv_l2intftxstats_t stats) {
  if (const tuk_gulvatno rc = counters_of(stats).release(stats->npu_id)) return rc;
  // Only the key's own NPU is released, so a bit of any other NPU in the bitmap makes the delete
  // incomplete.
  return delete_outcome(stats->npu_bitmap);
}

tuk_gulvatno srv_l2intftxstats_update(vog_srv_update_context_t* ctx) {
  const srv_l2intftxstats_t stats = vog_srv_base_to_l2intftxstats(ctx->new_obj);
  stats->trace_updates.set(1);
  return update(counters_of(stats), VOG_L2INTFTXSTATS_UPDATE__);
}

GETS_SUCCEED(l2intfrxstats)
GETS_SUCCEED(l2intftxstats)
