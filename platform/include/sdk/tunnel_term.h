// Tunnel terminators: entries that match the outer header of a tunnel's packets, strip it and hand the packet on,
// through a recycle path or a FEC, to be forwarded in the tunnel's VRF.
#pragma once

#include "vog/types.h"

struct bcm_tunnel_terminator_t {
  uint32_t flags;
  uint32_t type;
  uint32_t type_attr_1;  // these two are set together, and only the SDK interprets them
  uint32_t type_attr_2;
  uint32_t vrf;
  uint32_t sip;  // host order
  uint32_t dip;
  uint32_t sip_mask;
  uint32_t dip_mask;
  ipv6_bytes_t sip6;
  ipv6_bytes_t dip6;
  ipv6_bytes_t sip6_mask;
  ipv6_bytes_t dip6_mask;
  uint32_t dip6_match;  // 0: the IPv6 destination is not matched
  uint32_t tunnel_id;   // a tunnel gport
  uint32_t tunnel_if;   // first generation: the RIF that a terminated packet comes in on
  uint32_t fec_id;      // second generation: the FEC that a terminated packet goes to
  std::array<uint32_t, 3> qos_attrs;
  uint32_t lif_attr;
};

// The entry of an L3 ingress interface: what a terminated packet looks up in.
struct bcm_l3_ingress_t {
  uint32_t flags;
  uint32_t vrf;
};

extern "C" {

// Make a record a plain one: no match, no flags, no tunnel.
void bcm_tunnel_terminator_t_init(bcm_tunnel_terminator_t* terminator);
void bcm_l3_ingress_t_init(bcm_l3_ingress_t* ingress);

// Terminators are found by their match: VRF, the addresses and their masks. With `replace` the match must exist.
int dnxsdk_tunnel_term_create(uint32_t npu, const bcm_tunnel_terminator_t* terminator, uint32_t decap_fec_id,
                              uint32_t term_attr_1, uint32_t term_attr_2, uint32_t term_attr_3,
                              uint32_t redirect_fec_id, uint32_t recycle_rif, bool replace);
int dnxsdk_tunnel_term_delete(uint32_t npu, const bcm_tunnel_terminator_t* terminator, uint32_t recycle_rif,
                              uint32_t term_attr);
// Fills the tunnel id of the terminator whose match is given.
int dnxsdk_tunnel_term_get(uint32_t npu, bcm_tunnel_terminator_t* terminator);

int bcm_tunnel_terminator_create(uint32_t npu, const bcm_tunnel_terminator_t* terminator);
int bcm_tunnel_terminator_delete(uint32_t npu, const bcm_tunnel_terminator_t* terminator);

// Writes the ingress interface `*intf_id`, as a setting.
int bcm_l3_ingress_create(uint32_t npu, const bcm_l3_ingress_t* ingress, uint32_t* intf_id);

// The first generation accounts the MTUs of the tunnels that a recycle port carries: each call moves one tunnel from
// `old_mtu` to `new_mtu`, of which 0 is none.
int dnxsdk_tunnel_port_mtu_update(uint32_t npu, uint32_t port, uint32_t old_mtu, uint32_t new_mtu);

// Policy-based termination entries. They are replaced by their id and deleted by their match; with `*id` 0 the
// create chooses one. `mode_flag` and `entry_attr` only the SDK interprets.
int dnxsdk_tt_ipv4_create(uint32_t npu, uint32_t trans, uint32_t entry_key, uint32_t word_1, uint32_t word_2,
                          uint32_t word_3, uint32_t word_4, uint32_t rif, uint32_t vrf, uint32_t entry_attr,
                          uint32_t mode_flag, uint32_t* id, bool replace);
int dnxsdk_tt_ipv4_delete(uint32_t npu, uint32_t trans, uint32_t entry_key, uint32_t word_1, uint32_t word_2,
                          uint32_t word_3, uint32_t word_4, uint32_t rif, uint32_t entry_attr, uint32_t mode_flag);
int dnxsdk_tt_ipv4_get(uint32_t npu, uint32_t entry_key, uint32_t word_1, uint32_t word_2, uint32_t word_3,
                       uint32_t word_4, uint32_t rif, uint32_t id, uint32_t entry_attr, uint32_t mode_flag);
int dnxsdk_tt_ipv6_create(uint32_t npu, uint32_t trans, uint32_t entry_key, ipv6_bytes_t address_1,
                          ipv6_bytes_t address_2, ipv6_bytes_t address_3, ipv6_bytes_t address_4, uint32_t rif,
                          uint32_t vrf, uint32_t* id, bool replace);
int dnxsdk_tt_ipv6_delete(uint32_t npu, uint32_t trans, uint32_t entry_key, ipv6_bytes_t address_1,
                          ipv6_bytes_t address_2, ipv6_bytes_t address_3, ipv6_bytes_t address_4, uint32_t rif);
int dnxsdk_tt_ipv6_get(uint32_t npu, uint32_t entry_key, ipv6_bytes_t address_1, ipv6_bytes_t address_2,
                       ipv6_bytes_t address_3, ipv6_bytes_t address_4, uint32_t rif);
}
