// The source MACs that 802.1X has authorised.
#pragma once

#include "vog/result.h"
#include "vog/types.h"

// Where a MAC is let in.
struct Dot1xVlan {
  uint32_t trans;
  uint32_t npu;
  uint32_t port;
  uint32_t gport;
  uint16_t vlan_domain;
  uint16_t vlan;
};

// Answers the SDK's result.
int authorise_mac(const Dot1xVlan& where, const mac_addr_t& mac, bool add);

// Adds or removes all the MACs of a port on one of its VLANs. It never fails.
EXPORTED tuk_gulvatno dnxsdk_dot1x_program_vlan_enteries(uint32_t trans, uint8_t npu, uint32_t port_ifh, uint32_t port,
                                                         uint32_t gport, uint16_t vlan_domain, uint16_t vlan,
                                                         uint32_t add);
