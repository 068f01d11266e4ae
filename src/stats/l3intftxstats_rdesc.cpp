// Adjacency TX counters that are kept in a descriptor: one for each counting core of each NPU, at the index that the
// NPU has for the adjacency's encapsulation.

#include "rdesc/l3intftxstats_rdesc.h"

#include <sys/time.h>

#include "stats/l3intftxstats.h"
#include "stats/stats_object.h"
#include "tables/l3intftxstats.h"

namespace {

// The hardware counts an internal header with every packet.
constexpr uint64_t header_bytes = 16;

constexpr tuk_gulvatno result_no_descriptor = 1;

// Where a descriptor keeps one core's counter id.
struct Core {
  uint32_t number;
  // The function types are taken from core 0, so the functions of each further core must have the
  // same signatures.
  decltype(&selects_core_0) is_selected;
  decltype(&rdesc_l3intftxstats_rdesc_get_core0_l3intftxstats_id) counter_id;
  decltype(&rdesc_l3intftxstats_rdesc_set_core0_l3intftxstats_id) set_counter_id;
  decltype(&rdesc_l3intftxstats_rdesc_clear_core0_l3intftxstats_id) clear_counter_id;
};
constexpr Core cores[] = {
    {0, selects_core_0, rdesc_l3intftxstats_rdesc_get_core0_l3intftxstats_id,
     rdesc_l3intftxstats_rdesc_set_core0_l3intftxstats_id, rdesc_l3intftxstats_rdesc_clear_core0_l3intftxstats_id},
    {1, selects_core_1, rdesc_l3intftxstats_rdesc_get_core1_l3intftxstats_id,
     rdesc_l3intftxstats_rdesc_set_core1_l3intftxstats_id, rdesc_l3intftxstats_rdesc_clear_core1_l3intftxstats_id},
};

// The SDK's numbers for a counter's bytes and packets.
using StatisticKinds = std::array<uint32_t, 2>;
// Bytes come first and packets second; the reader relies on this order when it takes values[0] and
// values[1].
constexpr StatisticKinds plain_kinds = {0, 1};
constexpr StatisticKinds forwarded_kinds = {14, 15};

// Engine modes 0 and 2 read the pair 14 and 15, other modes the pair 0 and 1. The reference stays
// valid because both pairs are constants of the file.
const StatisticKinds& kinds_to_read(uint32_t npu) {
  const uint32_t mode = stats_context::engine_mode(npu);
  return mode == 0 || mode == 2 ? forwarded_kinds : plain_kinds;
}

// In one mode two encapsulations share a counter.
uint32_t counter_index(uint32_t local_id) {
  constexpr uint32_t paired_mode = 4;
  constexpr uint32_t first_paired_index = 0x2000;
  // In paired mode the local ids 10 and 11 both give 0x2005; in other modes the id is the index.
  return stats_context::mode() == paired_mode ? first_paired_index + local_id / 2 : local_id;
}

uint64_t now_ms() {
  timeval now{};
  gettimeofday(&now, nullptr);
  // The seconds are multiplied in 64 bits, so the product cannot overflow a narrower type. 12 s
  // and 345678 us give 12345. This is wall-clock time, which can step backwards when the clock is
  // set.
  return now.tv_sec * uint64_t{1000} + now.tv_usec / 1000;
}

// A difference this large means that the counter went backwards.
void trace_if_implausible(const srv_l3intftxstats_st& stats, uint32_t npu, uint64_t current, uint64_t previous) {
  constexpr uint64_t implausible_step = uint64_t{1} << 53;
  // The subtraction is unsigned: 100 after 150 wraps to 2^64 - 50, far above the limit. The value
  // is only traced; the caller has stored it already.
  if (current - previous < implausible_step) return;
  TRACE(VOG_L3INTFTXSTATS_ERROR__, "counter jumped", npu, stats.core, stats.core0_stats_id[npu],
        stats.core1_stats_id[npu], stats.adjacency->stats_type, stats.adjacency->intf);
  TRACE(VOG_L3INTFTXSTATS_ERROR__, "its values", current, previous);
}

// Answers the time of the reading.
uint64_t copy_reading(srv_l3intftxstats_st& stats, uint32_t npu) {
  const uint32_t descriptor = stats.rdesc_l3txstats_rdesc_id;
  const uint64_t bytes = rdesc_l3intftxstats_rdesc_get_counter_byte_cnt(descriptor, npu);
  const uint64_t packets = rdesc_l3intftxstats_rdesc_get_counter_pkt_cnt(descriptor, npu);
  const uint64_t timestamp = rdesc_l3intftxstats_rdesc_get_timestamp_ms(descriptor, npu);
  TRACE(VOG_L3INTFTXSTATS_EVENT__, "reading copied", descriptor, npu, bytes, packets, timestamp);

  // The base is added to what the descriptor holds: 500 bytes read on a base of 1000 are stored as
  // 1500. The check that follows compares this sum, not the raw reading.
  stats.bytes.set(npu, bytes + stats.base_bytes[npu]);
  trace_if_implausible(stats, npu, stats.bytes[npu], stats.previous_bytes[npu]);
  stats.packets.set(npu, packets + stats.base_packets[npu]);
  trace_if_implausible(stats, npu, stats.packets[npu], stats.previous_packets[npu]);
  return timestamp;
}

}  // namespace

// Turns the global encapsulation id into the NPU's local one, maps that to a counter on each
// selected core, and keeps the counter ids in the descriptor, where reading and release find them.
tuk_gulvatno srm_dnx_cmn_l3if_tx_id_cre_hw(uint32_t stats_type, uint32_t npu, const uint32_t* encap_id, uint8_t core,
                                           uint32_t rdesc_id) {
  if (npu >= stats_context::num_npus()) {
    return FAILURE(result_invalid_argument, VOG_L3INTFTXSTATS_ERROR__, "no such NPU", stats_type, npu);
  }
  uint32_t local_id = 0;
  if (const tuk_gulvatno rc = tuk_stats_tuk_get_encap_local(npu, *encap_id, &local_id)) {
    return FAILURE(rc, VOG_L3INTFTXSTATS_ERROR__, "no local counter id", stats_type, npu, *encap_id);
  }
  // The limit is inclusive and applies to the local id itself, before pairing halves it.
  if (local_id > stats_context::highest_local_id(npu, stats_type)) {
    return FAILURE(result_invalid_argument, VOG_L3INTFTXSTATS_ERROR__, "local id too high", stats_type, npu, local_id);
  }

  const uint32_t index = counter_index(local_id);
  TRACE(VOG_L3INTFTXSTATS_EVENT__, "mapping counters", stats_type, npu, *encap_id, index, core, rdesc_id);
  // The reader takes the core selection from the descriptor, so it has to be stored along with the
  // counter ids.
  rdesc_l3intftxstats_rdesc_set_core(rdesc_id, npu, core);
  for (const Core& each : cores) {
    if (!each.is_selected(core)) continue;
    const uint32_t counter_id = srm_dnx_cmn_stats_id_map(stats_type, npu, each.number, &index, /*look_up=*/false);
    each.set_counter_id(rdesc_id, npu, counter_id);
    // Clearing follows the mapping, since it needs the counter id; without it, counting could go
    // on from an earlier user's total.
    srm_dnx_tuk_stats_clear(stats_type, npu, counter_id, stats_context::counters_per_object(npu, stats_type),
                            plain_kinds.data(), /*reserved=*/0);
  }
  return result_ok;
}

tuk_gulvatno srm_dnx_cmn_l3if_tx_id_del_hw(uint32_t stats_type, uint32_t npu, uint8_t core, uint32_t rdesc_id) {
  // An NPU that is not on this card has nothing to release, which counts as success.
  if (!card_npus().contains(npu)) return result_ok;
  for (const Core& each : cores) {
    if (!each.is_selected(core)) continue;
    // The usage is given up first, because the next call wipes the id that this one reads from the
    // descriptor.
    dnx_stats_decrement_cntr_usage(stats_type, npu, each.number, each.counter_id(rdesc_id, npu));
    each.clear_counter_id(rdesc_id, npu);
  }
  return result_ok;
}

tuk_gulvatno vog_dnx_l3intftxstats_id_cre(uint32_t stats_type, uint32_t npu, const uint32_t* encap_id, uint8_t core,
                                          uint32_t rdesc_id) {
  return srm_dnx_cmn_l3if_tx_id_cre_hw(stats_type, npu, encap_id, core, rdesc_id);
}

tuk_gulvatno vog_dnx_l3intftxstats_id_del(uint32_t stats_type, uint32_t npu, uint8_t core, uint32_t rdesc_id) {
  return srm_dnx_cmn_l3if_tx_id_del_hw(stats_type, npu, core, rdesc_id);
}

tuk_gulvatno vog_dnx_l3intftxstats_id_update(const void* /*object*/, uint32_t stats_type, uint64_t new_npu_mask,
                                             uint64_t old_npu_mask, uint32_t calling_npu, const uint32_t* encap_id,
                                             uint8_t core, uint32_t rdesc_id) {
  TRACE(VOG_L3INTFTXSTATS_EVENT__, "NPUs change", stats_type, new_npu_mask, old_npu_mask, calling_npu, core, rdesc_id);
  if (rdesc_id == 0) TRACE(VOG_L3INTFTXSTATS_ERROR__, "no descriptor", stats_type, calling_npu);

  const NpuChange change(old_npu_mask, new_npu_mask);
  tuk_gulvatno last_failure = result_ok;
  // Equal masks give an empty loop. Going from 0b011 to 0b110, NPU 0 is read and released, NPU 1
  // is only read, and NPU 2 gets counters.
  for (const uint32_t npu : stats_npus_of(new_npu_mask != old_npu_mask ? new_npu_mask | old_npu_mask : 0)) {
    if (!change.joined.contains(npu)) {
      // Has to come before the release, which clears the counter ids that the reading needs. The
      // last values thus stay in the descriptor.
      srv_l3intftxstats_update_rdesc_from_hw(rdesc_id, npu);
      if (change.left.contains(npu)) srm_dnx_cmn_l3if_tx_id_del_hw(stats_type, npu, core, rdesc_id);
    } else if (const tuk_gulvatno rc = srm_dnx_cmn_l3if_tx_id_cre_hw(stats_type, npu, encap_id, core, rdesc_id)) {
      // The loop goes on to the other NPUs, and the caller gets the code of the last one that
      // failed.
      last_failure = FAILURE(rc, VOG_L3INTFTXSTATS_ERROR__, "NPU goes uncounted", stats_type, npu, rdesc_id);
    }
  }
  if (last_failure == result_ok) TRACE(VOG_L3INTFTXSTATS_EVENT__, "counters follow the NPUs", stats_type, rdesc_id);
  return last_failure;
}

// Reads the counters of each selected core, adds them up and stores the totals in the descriptor.
tuk_gulvatno srv_l3intftxstats_update_rdesc_from_hw(uint32_t descriptor, uint32_t npu) {
  // An unavailable NPU is skipped with success, and the descriptor keeps its earlier values and
  // timestamp.
  if (!npus_of(zantrel_config_get_avail_npu_mask()).contains(npu)) return result_ok;
  const uint8_t core = rdesc_l3intftxstats_rdesc_get_core(descriptor, npu);
  const StatisticKinds& kinds = kinds_to_read(npu);

  uint64_t bytes = 0;
  uint64_t packets = 0;
  for (const Core& each : cores) {
    if (!each.is_selected(core)) continue;
    const uint32_t counter_id = each.counter_id(descriptor, npu);
    std::array<uint64_t, 2> values{};
    if (const int rc = bcm_field_stat_multi_get(npu, counter_id, kinds.size(), kinds.data(), values.data()); rc < 0) {
      TRACE(VOG_L3INTFTXSTATS_ERROR__, "counter not read", npu, each.number, kinds.size(), rc, counter_id);
      // The totals are written only after the loop, so a failure on the second core does not leave
      // the first core's part in the descriptor.
      return rc;
    }
    // 10 packets with 1660 counted bytes give 1660 - 16 * 10 = 1500 bytes.
    bytes += values[0] - header_bytes * values[1];
    packets += values[1];
  }

  rdesc_l3intftxstats_rdesc_set_counter_byte_cnt(descriptor, npu, bytes);
  rdesc_l3intftxstats_rdesc_set_counter_pkt_cnt(descriptor, npu, packets);
  rdesc_l3intftxstats_rdesc_set_timestamp_ms(descriptor, npu, now_ms());
  TRACE(VOG_L3INTFTXSTATS_EVENT__, "counters read", descriptor, npu, bytes, packets);
  return result_ok;
}

tuk_gulvatno srv_l3intftxstats_update_vog_db_stats_from_rdesc(srv_l3intftxstats_t stats) {
  if (stats->rdesc_l3txstats_rdesc_id == 0) {
    return FAILURE(result_no_descriptor, VOG_L3INTFTXSTATS_ERROR__, "no descriptor to copy", stats->trans_id);
  }
  // Looks at the top byte of the address only: a first word of 0x20010000 gives 0x20 and counts as
  // IPv6, while an address that begins with a zero byte does not.
  const bool has_ipv6_next_hop = stats->adjacency->nh_addr6[0] >> 24 != 0;
  uint64_t timestamp = 0;
  for (const uint32_t npu : npus_of(stats->npu_bitmap)) {
    // With an IPv6 next hop the hardware is not read here; the object gets whatever the descriptor
    // already holds. A failed reading is likewise followed by a copy of the older values.
    if (!has_ipv6_next_hop) srv_l3intftxstats_update_rdesc_from_hw(stats->rdesc_l3txstats_rdesc_id, npu);
    // The object has one timestamp for all its NPUs, that of the last one copied. It becomes 0 if
    // no NPU is counted.
    timestamp = copy_reading(*stats, npu);
  }
  // Has to precede the next line, which overwrites the value being saved.
  stats->previous_timestamp_ms.set(stats->timestamp_ms);
  stats->timestamp_ms.set(timestamp);
  return result_ok;
}
