/*
 * Answers flow-control calls from tables, with no traffic behind the numbers. Counter reads look
 * up rows by port and priority and take a missing row as blank, so clearing a counter means
 * erasing its row. The watchdog keeps its interfaces, their counters and their storm marks in
 * separate tables that share the interface number. An interface has to exist before its findings
 * can be cleared by class, and deleting it drops them as well. The show call lays an interface's
 * own settings over the global ones to work out what is in use.
 */
#include "asic/pfc.h"

#include "asic/call.h"
#include "sdk/pfc.h"

namespace {

// Key of the global watchdog row, and the interface number that the show call accepts even when no
// such interface was created.
constexpr uint32_t global_intf = 0;

asic::Values entry_or_blank(const asic::Table& table, uint32_t npu, asic::Key key) {
  return table.find(npu, key).value_or(asic::Values{});
}

void read_frames(uint32_t npu, uint32_t pp_port, uint32_t priority, pfc_stats_t& stats) {
  const asic::Values frames = entry_or_blank(hw::pfc_frames, npu, {pp_port, priority});
  stats.received[priority] = frames.number("rx");
  stats.transmitted[priority] = frames.number("tx");
  stats.sdk_received[priority] = frames.number("sdk_rx");
  stats.sdk_transmitted[priority] = frames.number("sdk_tx");
  for (size_t queue = 0; queue < std::size(stats.queues); ++queue) {
    for (const int half : {0, 1}) {
      const asic::Values counter = entry_or_blank(hw::pfc_queue_frames, npu, {pp_port, priority, queue, half});
      // ORed over the priorities: a half counts as valid once one priority's row says so. A plain
      // assignment would leave the answer to the last priority read.
      stats.queues[queue][half].is_valid |= counter.number("valid");
      stats.queues[queue][half].by_priority[priority] = counter.number("frames");
    }
  }
}

// Holds just the fields whose mask bits are set, so that an update does not carry the others. With
// the interval bit alone set, the result is {interval}, whatever the config has in its mode.
asic::Values masked(uint32_t mask, const pfc_watchdog_config_t& config) {
  asic::Values values;
  if ((mask & pfc_watchdog_set_mode) != 0) values.set("mode", config.mode);
  if ((mask & pfc_watchdog_set_interval) != 0) values.set("interval", config.interval);
  if ((mask & pfc_watchdog_set_value_a) != 0) values.set("wd_value_a", config.wd_value_a);
  if ((mask & pfc_watchdog_set_value_b) != 0) values.set("wd_value_b", config.wd_value_b);
  return values;
}

pfc_watchdog_config_t config_in(const asic::Values& values) {
  const auto word = [&](const char* name) { return static_cast<uint32_t>(values.number(name)); };
  return {word("mode"), word("interval"), word("wd_value_a"), word("wd_value_b")};
}

int set_enabled(uint32_t intf, bool enabled) {
  return hw::pfc_watchdog.write(asic::Mode::amend, 0, {intf}, {{"enabled", enabled}});
}

// The filter leaves the `counter` column open, so one call drops all the counters of the class. An
// unknown interface is an error, but a known one with nothing to erase still succeeds.
int forget(asic::Table& findings, uint32_t intf, uint8_t traffic_class) {
  if (!hw::pfc_watchdog.contains(0, {intf})) return BCM_E_NOT_FOUND;
  findings.erase_where(0, {{"intf", intf}, {"traffic_class", traffic_class}});
  return BCM_E_NONE;
}

}  // namespace

bool dnxsdk_is_8p_mode() { return setting::eight_priorities != 0; }

int dnxsdk_tm_pfctc_create(uint32_t pp_port, uint32_t npu, uint32_t core) {
  return SDK_CALL(pp_port, npu, core).put(hw::pfc_port, npu, {pp_port});
}

int dnxsdk_tm_pfctc_update(uint32_t port_word, uint8_t traffic_class, uint32_t pfc_value_b, uint32_t pfc_value_a,
                           uint32_t pfc_value_c) {
  return SDK_CALL(port_word, traffic_class, pfc_value_b, pfc_value_a, pfc_value_c)
      .put(hw::pfc_thresholds, 0, {port_word, traffic_class});
}

int dnxsdk_tm_pfc_vsq_data_get(uint32_t intf, uint32_t npu, uint32_t pp_port, pfc_vsq_data_t* data) {
  return SDK_CALL(intf, npu, pp_port).run([&](const asic::Call&) {
    if (!asic::is_npu(npu)) return BCM_E_UNIT;
    *data = {};
    // A row is added twice, once by class and once by core. The modulo keeps a row with an
    // outsized number inside the arrays: a class equal to num_pfc_priorities lands in slot 0.
    for (const asic::Values& vsq : hw::pfc_vsq.entries_where(npu, {{"pp_port", pp_port}})) {
      data->by_traffic_class[vsq.number("traffic_class") % num_pfc_priorities] += vsq.number("occupancy");
      data->by_core[vsq.number("core") % std::size(data->by_core)] += vsq.number("occupancy");
    }
    return BCM_E_NONE;
  });
}

int dnxsdk_port_pfcstats_get(uint32_t npu, uint32_t pp_port, uint8_t watchdog_enable, bool after_clear,
                             pfc_stats_t* stats) {
  return SDK_CALL(npu, pp_port, watchdog_enable, after_clear).run([&](const asic::Call&) {
    if (!asic::is_npu(npu)) return BCM_E_UNIT;
    for (uint32_t priority = 0; priority < num_pfc_priorities; ++priority) read_frames(npu, pp_port, priority, *stats);
    return BCM_E_NONE;
  });
}

int dnxsdk_port_pfc_clear_stats(uint32_t npu, uint32_t pp_port, uint32_t intf, uint8_t priority) {
  return SDK_CALL(npu, pp_port, intf, priority).run([&](const asic::Call&) {
    if (!asic::is_npu(npu)) return BCM_E_UNIT;
    asic::Values where{{"pp_port", pp_port}};
    // Left out for a clear of all priorities, so that the port alone decides. Both tables have
    // these two columns, so one filter serves them, and it leaves queue and half open.
    if (priority != all_pfc_priorities) where.set("priority", priority);
    hw::pfc_frames.erase_where(npu, where);
    hw::pfc_queue_frames.erase_where(npu, where);
    return BCM_E_NONE;
  });
}

int dnxsdk_qospfc_stats_handler(uint32_t stats_word, uint8_t npu, uint32_t stats_aux, uint8_t pfc_flags,
                                std::array<uint8_t, 1152> block) {
  const asic::Value stats = asic::Value::of_bytes(block.data(), block.size());
  return SDK_CALL(stats_word, npu, stats_aux, pfc_flags, stats).succeed();
}

int pfc_prev_drop_poll_node_down_notify(uint32_t stats_word, uint32_t down_word) {
  return SDK_CALL(stats_word, down_word).succeed();
}

int pfc_watchdog_intf_create(const pfc_watchdog_port_t* port, uint32_t intf, const char* name) {
  return SDK_CALL(port->npu, port->pp_port, port->core, port->tm_port, intf, name).insert(hw::pfc_watchdog, 0, {intf});
}

int pfc_watchdog_intf_delete(uint32_t intf) {
  return SDK_CALL(intf).run([&](const asic::Call&) {
    // Findings are keyed by the interface number, so those left behind would show up on the next
    // interface created with it. Their removal does not decide the result, which is that of
    // erasing the interface itself.
    hw::pfc_watchdog_counter.erase_where(0, {{"intf", intf}});
    hw::pfc_storm.erase_where(0, {{"intf", intf}});
    return hw::pfc_watchdog.erase(0, {intf});
  });
}

int pfc_watchdog_enable_intf(uint32_t intf) {
  return SDK_CALL(intf).run([&](const asic::Call&) { return set_enabled(intf, true); });
}

int pfc_watchdog_disable_intf(uint32_t intf) {
  return SDK_CALL(intf).run([&](const asic::Call&) { return set_enabled(intf, false); });
}

int pfc_watchdog_clear_counters(uint32_t intf, uint8_t traffic_class) {
  return SDK_CALL(intf, traffic_class).run([&](const asic::Call&) {
    return forget(hw::pfc_watchdog_counter, intf, traffic_class);
  });
}

int pfc_watchdog_reset_state(uint32_t intf, uint8_t traffic_class) {
  return SDK_CALL(intf, traffic_class).run([&](const asic::Call&) {
    return forget(hw::pfc_storm, intf, traffic_class);
  });
}

int pfc_watchdog_update_intf(uint32_t intf, uint32_t mask, const pfc_watchdog_config_t* config) {
  // The four settings are read here whatever the mask says, so `config` must point to a struct
  // even for a mask of zero.
  return SDK_CALL(intf, mask, config->mode, config->interval, config->wd_value_a, config->wd_value_b)
      .run([&](const asic::Call&) {
        return hw::pfc_watchdog.write(asic::Mode::amend, 0, {intf}, masked(mask, *config));
      });
}

int pfc_watchdog_update_global(uint32_t mask, const pfc_watchdog_config_t* config) {
  return SDK_CALL(mask, config->mode, config->interval, config->wd_value_a, config->wd_value_b)
      .run([&](const asic::Call&) {
        return hw::pfc_watchdog_global.write(asic::Mode::merge, 0, {global_intf}, masked(mask, *config));
      });
}

// An interface uses the global value of whatever it has not been given itself.
int pfc_watchdog_get_show_data(uint32_t intf, pfc_watchdog_show_t* show) {
  return SDK_CALL(intf).run([&](const asic::Call&) {
    if (intf != global_intf && !hw::pfc_watchdog.contains(0, {intf})) return BCM_E_NOT_FOUND;
    const asic::Values own = entry_or_blank(hw::pfc_watchdog, 0, {intf});
    const asic::Values global = entry_or_blank(hw::pfc_watchdog_global, 0, {global_intf});
    // Starts from the global settings and lets the interface's own override them. With a global
    // interval of 100 and an own interval of 50, 50 is in use; with no own interval, 100 is.
    asic::Values in_use = global;
    in_use.merge(own);

    *show = {.intf_config = config_in(own), .global_config = config_in(global), .in_use_config = config_in(in_use)};
    // Enabling is kept per interface, not per class, so the mask has eight bits set or none.
    show->tc_enable_mask = own.number("enabled") != 0 ? 0xFF : 0;
    for (uint32_t tc = 0; tc < num_pfc_priorities; ++tc) {
      show->state[tc] = hw::pfc_storm.contains(0, {intf, tc}) ? 'S' : '-';
      for (uint32_t counter = 0; counter < num_pfc_watchdog_counters; ++counter) {
        show->counters[tc][counter] = entry_or_blank(hw::pfc_watchdog_counter, 0, {intf, tc, counter}).number("count");
      }
    }
    return BCM_E_NONE;
  });
}
