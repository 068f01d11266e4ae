// L3 egress objects of the SDK itself, which give a FEC its destination and encapsulation.
#pragma once

#include <cstddef>
#include <cstdint>

// Bits of the egress object's `flags`, and of the create's.
inline constexpr uint32_t bcm_l3_with_id = 0x40;
inline constexpr uint32_t bcm_l3_ingress_only = 0x80;
inline constexpr uint32_t bcm_l3_replace = 0x100;

// The ids of egress objects carry this mark above the FEC id.
inline constexpr uint32_t bcm_l3_egress_id_mark = 0x20000000;
inline constexpr uint32_t bcm_l3_egress_fec_mask = 0x1FFFFFFF;

struct bcm_l3_egress_t {
  uint32_t flags;
  uint32_t flags2;
  uint32_t reserved_1;
  uint32_t intf;  // a gport: a multicast group's, say
  uint8_t mac_addr[6];
  uint16_t vlan;
  uint32_t module;
  uint32_t port;  // a gport
  uint32_t trunk;
  uint32_t reserved_2[7];
  uint32_t encap_id;
  uint32_t reserved_3[7];
};
static_assert(offsetof(bcm_l3_egress_t, intf) == 12 && offsetof(bcm_l3_egress_t, port) == 28 &&
              offsetof(bcm_l3_egress_t, encap_id) == 64);

extern "C" {

void bcm_l3_egress_t_init(bcm_l3_egress_t* egress);

// Unit 0 programs the FEC on every NPU. A create with `bcm_l3_replace` replaces one that exists.
int bcm_l3_egress_create(uint32_t unit, uint32_t flags, bcm_l3_egress_t* egress, uint32_t* egress_id);
int bcm_l3_egress_destroy(uint32_t unit, uint32_t egress_id);  // the marked id or the bare FEC id

// The gport of a system port: that of the CPU for `modport` 0xFF.
int bcm_stk_gport_sysport_get(uint32_t unit, uint32_t modport, uint32_t* gport);
}
