// One MAC entry of a bridge, as the bridge, remote and static MAC tables write and remove it.
#pragma once

#include "sdk/bridge.h"

// The arguments of the SDK's MAC add, whose removal on the second generation names most of them again.
struct BridgeMac {
  uint32_t trans = 0;
  uint32_t npu = 0;
  uint16_t vsi = 0;
  uint32_t dest_fec = 0;
  mac_addr_t mac{};
  uint8_t mac_attr_6 = 0;
  uint8_t is_static = 0;
  uint8_t mac_attr_8 = 0;
  uint8_t mac_attr_9 = 0;
  uint8_t mac_attr_10 = 0;
  uint8_t mac_attr_11 = 0;
  uint8_t mac_attr_12 = 0;
  uint32_t gport = 0;
  uint32_t encap_id = 0;
  uint8_t gport_valid = 0;
  uint32_t mac_extra = 0;
  uint8_t is_local = 0;
};

int add_bridge_mac(const BridgeMac& entry);

// On the first generation the VSI and the MAC are enough; the second names the entry's attributes as well.
int remove_bridge_mac(const BridgeMac& entry);
