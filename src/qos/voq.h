// Virtual output queues (VOQs): where they are programmed, and how traffic is led to them.
#pragma once

#include <vector>

#include "common/objects.h"
#include "sdk/tm.h"
#include "tables/tmport.h"

// A port has a VOQ for each traffic class.
constexpr uint32_t first_voq(uint32_t voq_base) { return voq_base * num_traffic_classes; }

// A system VOQ is alike on every core. In native mode only the lowest are; the others exist on each core apart.
bool is_system_voq(uint32_t voq);

// The core arguments that reach a VOQ on an NPU: `tm_every_core` for a system VOQ, else each remote core.
std::vector<int32_t> cores_of_voq(uint32_t npu, uint32_t voq);

// As a `cos_map`, leaves the mapping alone.
inline constexpr uint8_t cos_map_unchanged = 0xFF;

// Sends each of a system port's priorities to the queue of its own number, but those of 1 to 5 whose bit is set in
// `cos_map` to queue 0. Answers the SDK's result.
int map_priorities_to_queues(uint32_t npu, uint32_t sysport, uint8_t cos_map);

// Points a plain port's ETM recycle entry at a VOQ, and answers the SDK's result.
struct EtmSteering {
  uint32_t trans;
  uint32_t npu;
  uint32_t core;
  uint32_t pp_port;
  uint32_t ifhandle;
  uint32_t sub_ifhandle;  // names the entry instead of `ifhandle`, unless it is 0
  uint32_t voq;
};
int steer_to_voq(const EtmSteering& steering);

// The TM port of an interface. It holds the object if `result` is success.
struct TmPortLookup {
  explicit TmPortLookup(uint32_t ifhandle, uint64_t key_id = 0)
      : port({.key_ifhandle = ifhandle, .key_id = key_id}), result(tuk_srv_tmport_get(port)) {}

  // 0 when there is no such port.
  uint32_t voq() const { return result == result_ok ? first_voq(port->voq_base) : 0; }

  const KeyObject<srv_tmport_st> port;
  const tuk_gulvatno result;
};
