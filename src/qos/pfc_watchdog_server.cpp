// The PFC watchdog of an interface, or its global configuration: an update passes a command or changed values to the
// watchdog library, and a get reads its state back. The library's results are returned as they are.
#include <algorithm>

#include "common/callbacks.h"
#include "qos/voq.h"
#include "sdk/pfc.h"
#include "tables/pfc_watchdog.h"

namespace {

constexpr uint32_t global_intf = 0;

// The bits of `flags`.
constexpr uint32_t mode_changed = 1 << 15;
constexpr uint32_t interval_changed = 1 << 16;
constexpr uint32_t value_a_changed = 1 << 17;
constexpr uint32_t value_b_changed = 1 << 18;
constexpr uint32_t traced_change = 1 << 19;
constexpr uint32_t clear_counters = 1 << 20;
constexpr uint32_t reset_state = 1 << 21;

constexpr uint32_t unreported_counter = 5;

// The library numbers its two modes from 0, and the table from 1.
constexpr uint32_t library_mode(uint32_t mode) { return mode == 1 || mode == 2 ? mode - 1 : 0xFFFFFFFF; }
constexpr uint32_t table_mode(uint32_t mode) { return mode <= 1 ? mode + 1 : 0; }

struct Setting {
  uint32_t flag;
  uint32_t mask_bit;
  uint32_t pfc_watchdog_config_t::*member;
};

constexpr Setting settings[] = {
    {mode_changed, pfc_watchdog_set_mode, &pfc_watchdog_config_t::mode},
    {interval_changed, pfc_watchdog_set_interval, &pfc_watchdog_config_t::interval},
    {value_a_changed, pfc_watchdog_set_value_a, &pfc_watchdog_config_t::wd_value_a},
    {value_b_changed, pfc_watchdog_set_value_b, &pfc_watchdog_config_t::wd_value_b},
};

tuk_gulvatno checked(int rc, const char* operation, uint32_t intf) {
  return rc == 0 ? result_ok : FAILURE(rc, VOG_PFC_WATCHDOG_ERROR__, "watchdog operation failed", operation, intf);
}

tuk_gulvatno configure(srv_pfc_watchdog_t watchdog) {
  const uint32_t intf = watchdog->intf;
  const pfc_watchdog_cfg_t& cfg = intf == global_intf ? watchdog->global_cfg : watchdog->intf_cfg;
  const pfc_watchdog_config_t wanted{library_mode(cfg.mode), cfg.interval, cfg.wd_value_a, cfg.wd_value_b};

  pfc_watchdog_config_t changes;
  uint32_t mask = 0;
  for (const Setting& setting : settings) {
    if ((watchdog->flags & setting.flag) == 0) continue;
    changes.*setting.member = wanted.*setting.member;
    mask |= setting.mask_bit;
    TRACE(VOG_PFC_WATCHDOG_EVENT__, "watchdog value changed", intf, setting.mask_bit, changes.*setting.member);
  }
  if ((watchdog->flags & traced_change) != 0) TRACE(VOG_PFC_WATCHDOG_EVENT__, "change needs no programming", intf);
  if (mask == 0) return result_ok;

  const int rc =
      intf == global_intf ? pfc_watchdog_update_global(mask, &changes) : pfc_watchdog_update_intf(intf, mask, &changes);
  return checked(rc, "update", intf);
}

void store_config(vog::Field<pfc_watchdog_cfg_t>& field, const char* which, const pfc_watchdog_config_t& config) {
  field.set({table_mode(config.mode), config.interval, config.wd_value_a, config.wd_value_b});
  TRACE(VOG_PFC_WATCHDOG_VERBOSE__, "watchdog configuration", which, field->mode, field->interval, field->wd_value_a,
        field->wd_value_b);
}

void store_findings(srv_pfc_watchdog_t watchdog, const pfc_watchdog_show_t& show) {
  for (uint32_t tc = 0; tc < num_pfc_priorities; ++tc) {
    const auto& counts = show.counters[tc];
    for (uint32_t counter = 0; counter < num_pfc_watchdog_counters; ++counter) {
      watchdog->stats.set(counter, tc, counter == unreported_counter ? 0 : counts[counter]);
    }
    TRACE(VOG_PFC_WATCHDOG_VERBOSE__, "watchdog counters", tc, counts[0], counts[1], counts[2], counts[3], counts[4],
          counts[6], counts[7]);
  }
  char state[sizeof(show.state) + 1] = {};
  std::ranges::copy(show.state, state);
  watchdog->state.set(state);
  watchdog->tc_enable_mask.set(show.tc_enable_mask);
}

tuk_gulvatno read_vsqs(srv_pfc_watchdog_t watchdog) {
  const uint32_t intf = watchdog->intf;
  const TmPortLookup found(intf);
  if (found.result != result_ok) return FAILURE(found.result, VOG_PFC_WATCHDOG_ERROR__, "no TM port", intf);
  watchdog->unit.set(found.port->unit);
  watchdog->pp_port.set(found.port->pp_port);
  watchdog->core.set(found.port->core);

  pfc_vsq_data_t vsqs;
  if (const int rc = dnxsdk_tm_pfc_vsq_data_get(intf, watchdog->unit, watchdog->pp_port, &vsqs)) {
    TRACE(VOG_PFC_WATCHDOG_ERROR__, "VSQ read failed", intf, rc, watchdog->unit, watchdog->pp_port);
    return rc;
  }
  std::ranges::copy(vsqs.by_traffic_class, watchdog->tm_vsq_tc.edit_all());
  std::ranges::copy(vsqs.by_core, watchdog->tm_vsq_core.edit_all());
  return result_ok;
}

tuk_gulvatno get_vsqs(srv_pfc_watchdog_t watchdog) {
  const tuk_gulvatno rc = read_vsqs(watchdog);
  return rc == result_ok ? rc : FAILURE(rc, VOG_PFC_WATCHDOG_ERROR__, "no VSQ data", watchdog->intf);
}

}  // namespace

tuk_gulvatno srv_pfc_watchdog_create(srv_pfc_watchdog_t watchdog) {
  TRACE(VOG_PFC_WATCHDOG_EVENT__, "watchdog created", watchdog->intf);
  return result_ok;
}

tuk_gulvatno srv_pfc_watchdog_delete(srv_pfc_watchdog_t watchdog) {
  TRACE(VOG_PFC_WATCHDOG_EVENT__, "watchdog deleted", watchdog->intf);
  return result_ok;
}

tuk_gulvatno srv_pfc_watchdog_update(vog_srv_update_context_t* ctx) {
  const srv_pfc_watchdog_t watchdog = vog_srv_base_to_pfc_watchdog(ctx->new_obj);
  const uint32_t intf = watchdog->intf;
  TRACE(VOG_PFC_WATCHDOG_EVENT__, "updating watchdog", intf, watchdog->flags, intf == global_intf);

  if ((watchdog->flags & clear_counters) != 0) {
    watchdog->flags.edit() &= ~clear_counters;
    return checked(pfc_watchdog_clear_counters(intf, watchdog->traffic_class), "clear", intf);
  }
  if ((watchdog->flags & reset_state) != 0) {
    return checked(pfc_watchdog_reset_state(intf, watchdog->traffic_class), "reset", intf);
  }
  return configure(watchdog);
}

tuk_gulvatno srv_pfc_watchdog_get(srv_pfc_watchdog_t watchdog) {
  pfc_watchdog_show_t show;
  if (const tuk_gulvatno rc = checked(pfc_watchdog_get_show_data(watchdog->intf, &show), "show", watchdog->intf))
    return rc;
  store_config(watchdog->global_cfg, "global", show.global_config);
  store_config(watchdog->intf_cfg, "interface", show.intf_config);
  store_config(watchdog->inuse_cfg, "in use", show.in_use_config);
  store_findings(watchdog, show);
  return get_vsqs(watchdog);
}

tuk_gulvatno srv_pfc_watchdog_get_first(srv_pfc_watchdog_t watchdog) { return get_vsqs(watchdog); }
tuk_gulvatno srv_pfc_watchdog_get_next(srv_pfc_watchdog_t watchdog) { return get_vsqs(watchdog); }

SUCCEEDS(pfc_watchdog, get_gt_eq)
