// The counters of physical ports and of MAC ports.
#include "stats/l1portstats_server.h"

#include "common/callbacks.h"
#include "common/npu.h"
#include "common/objects.h"
#include "stats/stats_object.h"
#include "tables/l1portstats.h"
#include "tables/macportstats.h"

namespace {

constexpr uint32_t port_stats_type = 30;
constexpr uint32_t port_is_channelised = 0x2;

Counters<srv_l1portstats_st> counters_of(srv_l1portstats_t stats) {
  return {*stats, port_stats_type, VOG_L1PORTSTATS_EVENT__, VOG_L1PORTSTATS_ERROR__};
}

Counters<srv_macportstats_st> counters_of(srv_macportstats_t stats) {
  return {*stats, port_stats_type, VOG_MACPORTSTATS_EVENT__, VOG_MACPORTSTATS_ERROR__};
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

}  // namespace

void tuk_srv_l1portstats_cre(uint32_t npu, uint32_t ifhandle, uint32_t pp_port, uint32_t port_flags) {
  TRACE(VOG_L1PORTSTATS_EVENT__, "creating statistics", npu, ifhandle, pp_port);
  const auto stats = stats_of_port<srv_l1portstats_st>(npu, ifhandle);
  if (stats != nullptr) {
    stats->ether_port.set(pp_port);
    stats->is_channelised.set(port_flags & port_is_channelised);
  }
  const tuk_gulvatno rc = tuk_srv_l1portstats_create(stats);
  TRACE(rc != result_ok ? VOG_L1PORTSTATS_ERROR__ : VOG_L1PORTSTATS_EVENT__, "statistics create", npu, ifhandle, rc);
}

void tuk_srv_l1portstats_del(uint32_t npu, uint32_t ifhandle) {
  const tuk_gulvatno rc = tuk_srv_l1portstats_delete(stats_of_port<srv_l1portstats_st>(npu, ifhandle));
  TRACE(rc != result_ok ? VOG_L1PORTSTATS_ERROR__ : VOG_L1PORTSTATS_EVENT__, "statistics delete", npu, ifhandle, rc);
}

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
  TRACE(VOG_MACPORTSTATS_EVENT__, "creating statistics", npu, ifhandle, pp_port);
  const auto stats = stats_of_port<srv_macportstats_st>(npu, ifhandle);
  if (stats != nullptr) stats->ether_port.set(pp_port);
  const tuk_gulvatno rc = tuk_srv_macportstats_create(stats);
  TRACE(rc != result_ok ? VOG_MACPORTSTATS_ERROR__ : VOG_MACPORTSTATS_EVENT__, "statistics create", npu, ifhandle, rc);
}

void tuk_srv_macportstats_del(uint32_t npu, uint32_t ifhandle) {
  const tuk_gulvatno rc = tuk_srv_macportstats_delete(stats_of_port<srv_macportstats_st>(npu, ifhandle));
  TRACE(rc != result_ok ? VOG_MACPORTSTATS_ERROR__ : VOG_MACPORTSTATS_EVENT__, "statistics delete", npu, ifhandle, rc);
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
