// The steps that the statistics tables share.
#pragma once

#include <array>
#include <tuple>
#include <type_traits>

#include <pthread.h>

#include "common/npu.h"
#include "common/trace.h"
#include "records/stats_ids_t.h"
#include "sdk/srm.h"
#include "stats/stats_context.h"

// The 30-second collection thread; zero until it has started.
EXPORTED pthread_t stats_thread_id;
bool on_stats_thread();

// Those of a mask that the resource manager counts on.
inline NpuSet stats_npus_of(uint64_t mask) { return npus_of(mask & stats_context::npu_mask()); }

// The selector of the cores that an NPU of the card's slot counts on.
inline uint8_t cores_of_slot(uint32_t npu) { return is_dual_core(npu) ? stats_on_both_cores : stats_on_core_0; }

// Only the low byte of a selector counts.
inline bool selects_core_0(uint8_t selector) { return selector == stats_on_core_0 || selector == stats_on_both_cores; }
inline bool selects_core_1(uint8_t selector) { return selector == stats_on_core_1 || selector == stats_on_both_cores; }

// The id of the counter that a refresh reads; 0 when there is none.
inline uint32_t selected_counter_id(const stats_ids_t& ids) {
  return selects_core_0(ids.core) ? ids.core0_id : ids.core1_id;
}

// The resource manager counts on `max_npus` NPUs at most; a number past them is refused before it is asked.
inline tuk_gulvatno create_counter_ids(uint32_t type, uint32_t npu, vog_base_t stats) {
  return npu < max_npus ? srm_dnx_tuk_stats_id_create(type, npu, stats) : result_invalid_argument;
}
inline tuk_gulvatno delete_counter_ids(uint32_t type, uint32_t npu, vog_base_t stats) {
  return npu < max_npus ? srm_dnx_tuk_stats_id_delete(type, npu, stats) : result_invalid_argument;
}

// How a failure trace names the key of an object: a number for each member, two for an IPv6 address (its upper and
// its lower half) and one for a MAC address. Each table gives its members to `key_words` in an overload of
// `trace_key(const Stats&)` beside its handlers.
namespace key_trace {

template <class Number>
requires std::is_integral_v<Number> std::tuple<uint64_t> words(Number number) { return {tracing::argument(number)}; }

template <class Unit, size_t Count>
requires(sizeof(Unit) * Count ==
         16) constexpr std::tuple<uint64_t, uint64_t> words(const std::array<Unit, Count>& address) {
  std::array<uint64_t, 2> halves{};
  for (size_t i = 0; i < Count; ++i) {
    const size_t bit = 128 - sizeof(Unit) * 8 * (i + 1);
    halves[bit < 64 ? 1 : 0] |= uint64_t{address[i]} << (bit % 64);
  }
  return {halves[0], halves[1]};
}
static_assert(words(ipv6_bytes_t{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 3}) ==
              std::tuple{uint64_t{0x20010DB800000001}, uint64_t{0x0200000000000003}});
static_assert(words(std::array<uint32_t, 4>{0x20010DB8, 1, 0x02000000, 3}) ==
              words(ipv6_bytes_t{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 3}));

inline std::tuple<uint64_t> words(const mac_addr_t& mac) {
  uint64_t number = 0;
  for (const uint8_t byte : mac) number = number << 8 | byte;
  return {number};
}

}  // namespace key_trace

template <class... Members>
auto key_words(const Members&... members) {
  return std::tuple_cat(key_trace::words(members)...);
}

// Traces under `point` the object's trans id, the values given, every member of its key and, for a failure, the code,
// which it then is.
#define STATS_TRACE(point, text, stats, ...)                                                                \
  std::apply([&](auto... key) { TRACE(point, text, (stats).trans_id __VA_OPT__(, ) __VA_ARGS__, key...); }, \
             trace_key(stats))
#define STATS_FAILURE(code, point, text, stats, ...)                                                                \
  std::apply(                                                                                                       \
      [&](auto... key) { return FAILURE(code, point, text, (stats).trans_id __VA_OPT__(, ) __VA_ARGS__, key...); }, \
      trace_key(stats))

// An object's counters, with the trace points of its table. Each step traces how it ended and answers the resource
// manager's code.
template <class Stats>
struct Counters {
  Stats& stats;
  uint32_t type;
  TracePoint event;
  TracePoint error;

  tuk_gulvatno allocate(uint32_t npu) const { return traced(npu, "allocate", create_counter_ids(type, npu, &stats)); }
  tuk_gulvatno release(uint32_t npu) const { return traced(npu, "release", delete_counter_ids(type, npu, &stats)); }

  tuk_gulvatno read() const {
    const tuk_gulvatno rc = srm_dnx_tuk_stats_update(type, &stats);
    if (rc != result_ok) {
      std::apply([&](auto... key) { TRACE(error, "counters not read", stats.trans_id, type, key..., rc); },
                 trace_key(stats));
    }
    return rc;
  }

  // Reads the hardware if the update asks for that.
  tuk_gulvatno refresh() const {
    if (stats.upd_hw == 0) return result_ok;
    stats.timestamp_updated.set(0);
    if (const tuk_gulvatno rc = read()) return rc;
    if (stats.timestamp_updated != 0) TRACE(event, "counters read", stats.trans_id, type);
    return result_ok;
  }

  tuk_gulvatno traced(uint32_t npu, const char* step, tuk_gulvatno code) const {
    if (code == result_ok) {
      TRACE(event, "counters", step, stats.trans_id, npu, type, code);
      return code;
    }
    std::apply([&](auto... key) { TRACE(error, "counters failed", step, stats.trans_id, npu, type, key..., code); },
               trace_key(stats));
    return code;
  }
};

// Brings the NPUs that have counters in line with the mask; with `add_again`, those that stay are added as well. It
// goes on after a failure, and answers the last.
tuk_gulvatno follow_npu_mask(auto& stats, auto add, auto remove, bool add_again = false) {
  const uint64_t wanted = stats.npu_mask;
  tuk_gulvatno last_failure = result_ok;
  for (const uint32_t npu : stats_npus_of(add_again ? wanted | stats.npu_bitmap : wanted ^ stats.npu_bitmap)) {
    if (const tuk_gulvatno rc = has_npu(wanted, npu) ? add(npu) : remove(npu)) last_failure = rc;
  }
  return last_failure;
}

// The same, if an update brings a mask that differs, and says so when every NPU followed.
template <class Stats>
tuk_gulvatno follow_changed_mask(const Counters<Stats>& counters, auto add, auto remove) {
  Stats& stats = counters.stats;
  if (!stats.npu_mask.is_set() || stats.npu_mask.get() == stats.npu_bitmap.get()) return result_ok;
  const tuk_gulvatno last_failure = follow_npu_mask(stats, add, remove);
  if (last_failure == result_ok)
    TRACE(counters.event, "counters follow the mask", stats.trans_id, counters.type, stats.npu_mask, stats.npu_bitmap);
  return last_failure;
}

// The same, and the mask is not stored.
template <class Stats>
tuk_gulvatno reconcile_npus(const Counters<Stats>& counters, auto add, auto remove) {
  const tuk_gulvatno last_failure = follow_changed_mask(counters, add, remove);
  counters.stats.npu_mask.clear();
  return last_failure;
}
