// The counters of physical ports and of MAC ports.
#include "stats/l1portstats_server.h"

#include "common/callbacks.h"
#include "common/npu.h"
#include "common/objects.h"
#include "stats/stats_object.h"
#include "tables/l1portstats.h"
#include "tables/macportstats.h"

// The key members that failure traces name.
inline auto trace_key(const srv_l1portstats_st& stats) {
  const auto key = stats.get_key();
  return key_words(key.key, key.npu_id);
}
inline auto trace_key(const srv_macportstats_st& stats) {
  const auto key = stats.get_key();
  return key_words(key.key, key.npu_id);
}

namespace {

constexpr uint32_t port_stats_type = 30;
constexpr uint32_t port_is_channelised = 0x2;

// What tells the physical-port table from the MAC-port one.
template <class Stats>
struct PortTable;

template <>
struct PortTable<srv_l1portstats_st> {
  static constexpr TracePoint event = VOG_L1PORTSTATS_EVENT__;
  static constexpr TracePoint error = VOG_L1PORTSTATS_ERROR__;
  static tuk_gulvatno create(srv_l1portstats_t stats) { return tuk_srv_l1portstats_create(stats); }
  static tuk_gulvatno remove(srv_l1portstats_t stats) { return tuk_srv_l1portstats_delete(stats); }
};

template <>
struct PortTable<srv_macportstats_st> {
  static constexpr TracePoint event = VOG_MACPORTSTATS_EVENT__;
  static constexpr TracePoint error = VOG_MACPORTSTATS_ERROR__;
  static tuk_gulvatno create(srv_macportstats_t stats) { return tuk_srv_macportstats_create(stats); }
  static tuk_gulvatno remove(srv_macportstats_t stats) { return tuk_srv_macportstats_delete(stats); }
};

template <class Stats>
Counters<Stats> counters_of(Stats* stats) {
  return {*stats, port_stats_type, PortTable<Stats>::event, PortTable<Stats>::error};
}

template <class Stats>
KeyObject<Stats> stats_of_port(uint32_t npu, uint32_t ifhandle) {
  return KeyObject<Stats>({.key = uint64_t{port_stats_type} << 32 | ifhandle, .npu_id = npu_byte(npu)});
}

uint32_t ifhandle_of(const auto* stats) { return static_cast<uint32_t>(stats->key); }

tuk_gulvatno allocate_counters(auto* stats) {
  const auto counters = counters_of(stats);
  TRACE(counters.event, "create", port_stats_type, stats->npu_id, ifhandle_of(stats), stats->ether_port);
  if (stats->ether_port == 0)
    return FAILURE(result_invalid_argument, counters.error, "no PP port", stats->npu_id, ifhandle_of(stats));
  return counters.allocate(stats->npu_id);
}

// `set_more` fills what a table keeps beyond the PP port.
template <class Stats>
void create_port_stats(uint32_t npu, uint32_t ifhandle, uint32_t pp_port, const auto& set_more) {
  using Table = PortTable<Stats>;
  TRACE(Table::event, "creating statistics", npu, ifhandle, pp_port);
  const auto stats = stats_of_port<Stats>(npu, ifhandle);
  if (stats != nullptr) {
    stats->ether_port.set(pp_port);
    set_more(*stats);
  }
  const tuk_gulvatno rc = Table::create(stats);
  TRACE(rc != result_ok ? Table::error : Table::event, "statistics create", npu, ifhandle, rc);
}

template <class Stats>
void delete_port_stats(uint32_t npu, uint32_t ifhandle) {
  using Table = PortTable<Stats>;
  const tuk_gulvatno rc = Table::remove(stats_of_port<Stats>(npu, ifhandle));
  TRACE(rc != result_ok ? Table::error : Table::event, "statistics delete", npu, ifhandle, rc);
}

}  // namespace

void tuk_srv_l1portstats_cre(uint32_t npu, uint32_t ifhandle, uint32_t pp_port, uint32_t port_flags) {
  create_port_stats<srv_l1portstats_st>(npu, ifhandle, pp_port, [&](srv_l1portstats_st& stats) {
    stats.is_channelised.set(port_flags & port_is_channelised);
  });
}

void tuk_srv_l1portstats_del(uint32_t npu, uint32_t ifhandle) { delete_port_stats<srv_l1portstats_st>(npu, ifhandle); }

tuk_gulvatno srv_l1portstats_create(srv_l1portstats_t stats) { return allocate_counters(stats); }
tuk_gulvatno srv_l1portstats_delete(srv_l1portstats_t stats) { return counters_of(stats).release(stats->npu_id); }

tuk_gulvatno srv_l1portstats_update(vog_srv_update_context_t* ctx) {
  const srv_l1portstats_t stats = vog_srv_base_to_l1portstats(ctx->new_obj);
  stats->timestamp_updated.set(1);
  TRACE(VOG_L1PORTSTATS_UPDATE__, "update", stats->npu_id, ifhandle_of(stats), stats->ether_port);
  if (const tuk_gulvatno rc = stats->upd_hw != 0 ? counters_of(stats).read() : result_ok) return rc;
  if (stats->timestamp_updated != 0)
    TRACE(VOG_L1PORTSTATS_UPDATE__, "updated", stats->npu_id, ifhandle_of(stats), stats->ether_port);
  return result_ok;
}

GETS_SUCCEED(l1portstats)

void tuk_srv_macportstats_cre(uint32_t npu, uint32_t ifhandle, uint32_t pp_port) {
  create_port_stats<srv_macportstats_st>(npu, ifhandle, pp_port, [](srv_macportstats_st& /*stats*/) {});
}

void tuk_srv_macportstats_del(uint32_t npu, uint32_t ifhandle) {
  delete_port_stats<srv_macportstats_st>(npu, ifhandle);
}

tuk_gulvatno srv_macportstats_create(srv_macportstats_t stats) { return allocate_counters(stats); }
tuk_gulvatno srv_macportstats_delete(srv_macportstats_t stats) { return counters_of(stats).release(stats->npu_id); }

tuk_gulvatno srv_macportstats_update(vog_srv_update_context_t* ctx) {
  const srv_macportstats_t stats = vog_srv_base_to_macportstats(ctx->new_obj);
  stats->timestamp_updated.set(1);
  TRACE(VOG_MACPORTSTATS_EVENT__, "update", stats->npu_id, ifhandle_of(stats), stats->ether_port);
  return stats->upd_hw != 0 ? srm_dnx_tuk_stats_update(port_stats_type, stats) : result_ok;
}

GETS_SUCCEED(macportstats)
