// The MAC-rewrite encapsulation of a neighbour, as every kind of link-level next hop writes it.
#pragma once

#include "common/trace.h"

struct MacEncap {
  uint32_t trans;
  uint32_t npu;
  uint32_t rif = 0;
  mac_addr_t mac;
  bool arp = false;
  bool replace = false;
  bool replay = false;
  uint32_t attr_1 = 0;
  uint32_t attr_2 = 0;
};

// One SDK call, which answers its result. `encap_id` comes back as the id of the entry's out-LIF.
int write_mac_encap(const MacEncap& encap, uint32_t& encap_id);

// Gives an out-LIF the MTU profile of a descriptor, or none for descriptor 0. A next hop forwards without its
// interface's MTU, so a failure is only traced.
void bind_encap_mtu(uint32_t trans, uint32_t npu, uint32_t out_lif, uint32_t mtu_descriptor, TracePoint event,
                    TracePoint error);
