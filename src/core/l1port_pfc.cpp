// Reads a physical port's PFC counters from the hardware.
#include "core/l1port_pfc.h"

#include "common/callbacks.h"
#include "common/npu.h"
#include "sdk/pfc.h"

namespace {

// Copies PFC counters from one SDK read into the port object, one priority at a time, and works
// out a per-priority sum over the queues. A get on a first-generation port refreshes all the
// priorities, provided that PFC is on and the caller asked for counters. The get handlers return
// result_ok even when the hardware read fails, so the reader then sees the earlier values.
constexpr uint16_t get_option_counters = 1 << 3;

using Port = srv_l1port_st;

struct PriorityFields {
  vog::Field<uint64_t> Port::*received;
  vog::Field<uint64_t> Port::*transmitted;
  vog::Field<uint64_t> Port::*sdk_received;
  vog::Field<uint64_t> Port::*sdk_transmitted;
};

// The row number is the priority, so the order of the rows matters: a swapped pair would still
// compile but store counts under the wrong priority.
constexpr PriorityFields fields_by_priority[num_pfc_priorities] = {
    {&Port::rxpfc0, &Port::txpfc0, &Port::sdk_rxpfc0, &Port::sdk_txpfc0},
    {&Port::rxpfc1, &Port::txpfc1, &Port::sdk_rxpfc1, &Port::sdk_txpfc1},
    {&Port::rxpfc2, &Port::txpfc2, &Port::sdk_rxpfc2, &Port::sdk_txpfc2},
    {&Port::rxpfc3, &Port::txpfc3, &Port::sdk_rxpfc3, &Port::sdk_txpfc3},
    {&Port::rxpfc4, &Port::txpfc4, &Port::sdk_rxpfc4, &Port::sdk_txpfc4},
    {&Port::rxpfc5, &Port::txpfc5, &Port::sdk_rxpfc5, &Port::sdk_txpfc5},
    {&Port::rxpfc6, &Port::txpfc6, &Port::sdk_rxpfc6, &Port::sdk_txpfc6},
    {&Port::rxpfc7, &Port::txpfc7, &Port::sdk_rxpfc7, &Port::sdk_txpfc7},
};

void srv_l1port_pfc_stats_store_prio(srv_l1port_t port, const pfc_stats_t& stats, uint32_t priority) {
  const PriorityFields& fields = fields_by_priority[priority];
  (port->*fields.received).set(stats.received[priority]);
  (port->*fields.transmitted).set(stats.transmitted[priority]);
  (port->*fields.sdk_received).set(stats.sdk_received[priority]);
  (port->*fields.sdk_transmitted).set(stats.sdk_transmitted[priority]);

  // The sum starts afresh on each refresh and skips invalid entries: valid counts of 5 and 7
  // beside an invalid 9 give 12.
  uint64_t sum = 0;
  for (const auto& queue : stats.queues) {
    for (const pfc_queue_counters_t& counters : queue) {
      if (counters.is_valid != 0) sum += counters.by_priority[priority];
    }
  }
  port->pfc_queue_sums.set(priority, sum);
}

}  // namespace

void srv_l1port_pfc_stats_refresh(srv_l1port_t port, bool after_clear, uint8_t priority) {
  pfc_stats_t stats;
  const int rc =
      dnxsdk_port_pfcstats_get(port->device, port->pp_port_id, port->pfc_watchdog_enable, after_clear, &stats);
  if (rc < 0) {
    TRACE(VOG_L1PORT_ERROR__, "PFC counter read failed", port->trans_id, rc);
    return;
  }
  for (uint32_t each = 0; each < num_pfc_priorities; ++each) {
    if (priority == each || priority == all_pfc_priorities) srv_l1port_pfc_stats_store_prio(port, stats, each);
  }
}

tuk_gulvatno srv_l1port_get(srv_l1port_t port) {
  // An unset PFC field counts as off.
  if (!is_gen2(port->device) && port->pfc.value_or(0) != 0 && vog_srv_base_is_set_getopt(port, get_option_counters)) {
    srv_l1port_pfc_stats_refresh(port, /*after_clear=*/false, all_pfc_priorities);
  }
  return result_ok;
}

tuk_gulvatno srv_l1port_get_first(srv_l1port_t port) { return srv_l1port_get(port); }

SUCCEEDS(l1port, get_gt_eq, get_next)
