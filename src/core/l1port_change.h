// What an update of a physical port is to apply.
#pragma once

#include "tables/l1port.h"

// The bits of `change_mask`.
enum class PortChange : uint32_t {
  enable = 1U << 0,
  tx_disable = 1U << 1,
  speed = 1U << 2,
  mtu = 1U << 3,
  flow_control = 1U << 4,
  autonegotiation = 1U << 5,
  refresh = 1U << 7,
  loopback = 1U << 9,
  properties_mode_0 = 1U << 10,
  properties_mode_1 = 1U << 12,
  inter_frame_gap = 1U << 13,
  pfc = 1U << 14,
  clear_pfc_counters = 1U << 20,
  synce_mode = 1U << 22,
  ptp_mode = 1U << 23,
  second_refresh = 1U << 24,
  optics_changing = 1U << 25,
  optics_changed = 1U << 26,
  prd = 1U << 27,
  force_enable = 1U << 28,
  frame_preemption = 1U << 31,
};

// The one bit of `second_change_mask`.
inline constexpr uint32_t rx_pcs_squelch_changed = 1U << 0;

inline bool asks_for(const srv_l1port_st* port, PortChange change) {
  return (port->change_mask & static_cast<uint32_t>(change)) != 0;
}
