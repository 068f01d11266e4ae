// How tables find the ports of a bundle, and where a port is.
#pragma once

#include <algorithm>
#include <vector>

#include "common/trace.h"
#include "tables/lagport.h"

inline constexpr uint32_t max_bundle_members = 64;

// The slots to walk, whatever the writer has claimed.
inline uint32_t member_slots(const srv_lagport_st& bundle) {
  return std::min(bundle.max_member_count.get(), max_bundle_members);
}

// Reads the port's TM port. A failure is the lookup's, and leaves the outputs alone.
EXPORTED tuk_gulvatno dnxsdk_port_get_pp_port(uint32_t ifh, uint16_t* pp_port, uint8_t* unit, uint8_t* core);

struct PortPlace {
  uint16_t pp_port = 0;
  uint8_t unit = 0;
  uint8_t core = 0;
};

inline tuk_gulvatno find_port(uint32_t ifh, PortPlace& place) {
  return dnxsdk_port_get_pp_port(ifh, &place.pp_port, &place.unit, &place.core);
}

// Lists a bundle's local members on an NPU. `count` is the room in both outputs and then, on success, the number
// listed. A member without a TM port is left out, and fails the call only when no member with one follows it.
EXPORTED tuk_gulvatno dnxsdk_trunk_get_np_port_mbrs(uint32_t trans, uint32_t bundle_ifh, uint32_t npu, uint32_t* pp_out,
                                                    uint32_t* mifh_out, uint32_t* count);

// The PP ports of that list. A failure leaves them alone.
tuk_gulvatno find_member_ports(uint32_t trans, uint32_t bundle, uint32_t npu, std::vector<uint32_t>& pp_ports);

// These remove a port's three Ethernet policers, and answer the SDK's result for the last.
EXPORTED int dnxsdk_l2_member_eth_policer_reset(uint32_t trans, uint32_t npu, uint32_t pp_port);
int reset_eth_policers(uint32_t trans, uint32_t npu, uint32_t pp_port, TracePoint error_point);
