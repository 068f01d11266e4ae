// Priority flow control (PFC): its thresholds, its counters, and the watchdog that ends a pause storm.
#pragma once

#include <array>
#include <cstdint>

// Declares the records and C calls for setting thresholds, reading and clearing a port's PFC
// counts, and running the watchdog. The watchdog learns a port's location once, from the
// pfc_watchdog_port_t given at create; its later calls name the port by interface number alone.
// Settings go in as a pfc_watchdog_config_t with a mask, for one interface or globally, and come
// back in a pfc_watchdog_show_t beside the counters and state.
inline constexpr uint32_t num_pfc_priorities = 8;
// Lies outside the priorities 0 to 7, yet fits the uint8_t in which the clear call takes a
// priority.
inline constexpr uint8_t all_pfc_priorities = 255;

struct pfc_queue_counters_t {
  // Starts at 0, so a fresh record marks no queue entry as valid.
  uint32_t is_valid = 0;
  uint64_t by_priority[num_pfc_priorities] = {};
};

// PFC frames by priority.
struct pfc_stats_t {
  uint64_t received[num_pfc_priorities] = {};
  uint64_t transmitted[num_pfc_priorities] = {};
  uint64_t sdk_received[num_pfc_priorities] = {};
  uint64_t sdk_transmitted[num_pfc_priorities] = {};
  pfc_queue_counters_t queues[8][2] = {};
};
// Four arrays of 64 bytes make 256, and 16 queue entries of 72 bytes, padding after is_valid
// included, make 1152. Another priority or field stops the build here.
static_assert(sizeof(pfc_stats_t) == 1408);

struct pfc_vsq_data_t {
  uint32_t by_traffic_class[num_pfc_priorities] = {};
  uint32_t by_core[2] = {};
};

struct pfc_watchdog_port_t {
  uint32_t npu = 0;
  uint32_t pp_port = 0;
  uint16_t core = 0;
  uint16_t tm_port = 0;
  uint32_t intf = 0;
};

struct pfc_watchdog_config_t {
  uint32_t mode = 0;  // 0 or 1
  uint32_t interval = 0;
  uint32_t wd_value_a = 0;
  uint32_t wd_value_b = 0;
};

// The members of a configuration that an update changes.
inline constexpr uint32_t pfc_watchdog_set_mode = 0x1;
inline constexpr uint32_t pfc_watchdog_set_interval = 0x2;
inline constexpr uint32_t pfc_watchdog_set_value_a = 0x4;
inline constexpr uint32_t pfc_watchdog_set_value_b = 0x8;

inline constexpr uint32_t num_pfc_watchdog_counters = 8;

struct pfc_watchdog_show_t {
  pfc_watchdog_config_t intf_config;
  pfc_watchdog_config_t global_config;
  pfc_watchdog_config_t in_use_config;
  uint64_t counters[num_pfc_priorities][num_pfc_watchdog_counters] = {};
  // Read it by its length of 8; string functions would run past the end.
  char state[8] = {};  // a letter for each traffic class, and no NUL
  uint8_t tc_enable_mask = 0;
};

extern "C" {

// Ports have eight PFC priorities, and a watchdog.
bool dnxsdk_is_8p_mode();

int dnxsdk_tm_pfctc_create(uint32_t pp_port, uint32_t npu, uint32_t core);
int dnxsdk_tm_pfctc_update(uint32_t port_word, uint8_t traffic_class, uint32_t pfc_value_b, uint32_t pfc_value_a,
                           uint32_t pfc_value_c);
int dnxsdk_tm_pfc_vsq_data_get(uint32_t intf, uint32_t npu, uint32_t pp_port, pfc_vsq_data_t* data);

int dnxsdk_port_pfcstats_get(uint32_t npu, uint32_t pp_port, uint8_t watchdog_enable, bool after_clear,
                             pfc_stats_t* stats);
int dnxsdk_port_pfc_clear_stats(uint32_t npu, uint32_t pp_port, uint32_t intf, uint8_t priority);

// The block is passed by value, 1152 bytes a call, the same size as the queues of pfc_stats_t.
int dnxsdk_qospfc_stats_handler(uint32_t stats_word, uint8_t npu, uint32_t stats_aux, uint8_t pfc_flags,
                                std::array<uint8_t, 1152> block);
int pfc_prev_drop_poll_node_down_notify(uint32_t stats_word, uint32_t down_word);

// The watchdog library. Any result but 0 is a failure.
int pfc_watchdog_intf_create(const pfc_watchdog_port_t* port, uint32_t intf, const char* name);
int pfc_watchdog_intf_delete(uint32_t intf);
int pfc_watchdog_enable_intf(uint32_t intf);
int pfc_watchdog_disable_intf(uint32_t intf);
int pfc_watchdog_clear_counters(uint32_t intf, uint8_t traffic_class);
int pfc_watchdog_reset_state(uint32_t intf, uint8_t traffic_class);
// Mask 0x5 changes mode and wd_value_a only. A member whose bit is set but was never filled goes
// in as 0.
int pfc_watchdog_update_intf(uint32_t intf, uint32_t mask, const pfc_watchdog_config_t* config);
int pfc_watchdog_update_global(uint32_t mask, const pfc_watchdog_config_t* config);
int pfc_watchdog_get_show_data(uint32_t intf, pfc_watchdog_show_t* show);
}
