// Encapsulations that put a packet into an IP tunnel: the tunnel's initiator, which writes the outer header.
#pragma once

#include "vog/types.h"

struct tunnel_encap_t {
  uint32_t tunnel_id = 0;
  uint32_t next_encap_id = 0;
  ipv6_bytes_t source{};
  ipv6_bytes_t destination{};
  std::array<uint8_t, 7> header_attrs{};
  std::array<uint32_t, 2> tunnel_attrs{};
};

struct bcm_tunnel_initiator_t {
  uint32_t flags;
  uint32_t type;
  uint32_t ttl;
  uint32_t dscp;
  uint32_t dscp_sel;
  uint32_t dip;  // host order, unless the table says otherwise
  uint32_t dip_host_bits;
  uint32_t sip;
  ipv6_bytes_t dip6;
  ipv6_bytes_t sip6;
  uint32_t tunnel_id;     // a tunnel gport
  uint32_t l3_intf_id;    // the interface, or the tunnel, that the packet goes to next
  uint32_t encap_access;  // second generation: which stage of the encapsulation the initiator is
  uint32_t egress_attr;   // these three only the SDK interprets
  uint16_t chained_attr;
  uint32_t multicast_attr;
  uint32_t next_encap_id;  // the encapsulation that follows
};

extern "C" {

// Makes a record a plain one.
void bcm_tunnel_initiator_t_init(bcm_tunnel_initiator_t* initiator);

int dnxsdk_tunnel_encap_create(uint32_t trans, uint32_t npu, uint32_t tunnel_id, uint32_t next_encap_id,
                               const ipv6_bytes_t* source, const ipv6_bytes_t* destination, uint8_t header_attr_1,
                               uint8_t header_attr_2, uint8_t header_attr_3, uint8_t header_attr_4,
                               uint8_t header_attr_5, uint8_t header_attr_6, uint8_t header_attr_7,
                               uint32_t tunnel_attr_1, uint32_t tunnel_attr_2, bool replace);

// Initiators are found by their tunnel. One without a tunnel id is a setting of its source and destination, which
// another create overwrites.
int dnxsdk_tunnel_initiator_create(uint32_t npu, bool replace, const bcm_tunnel_initiator_t* initiator);
int dnxsdk_tunnel_initiator_delete(uint32_t npu, uint32_t tunnel_id);
int dnxsdk_tunnel_initiator_get(uint32_t npu, uint32_t tunnel_id, bcm_tunnel_initiator_t* initiator);

// A VXLAN tunnel that a pseudowire head-end reaches through a service recycle: the LIF of that recycle, and the
// counters of the tunnel. Both are settings of the recycle RIF and of the tunnel, which later calls overwrite.
int dnxsdk_tunnel_vxlan_pwhe_lif_process(uint32_t trans, uint32_t npu, uint32_t recycle_rif, uint32_t egress_vni,
                                         uint32_t pwhe_attr, uint32_t tunnel_id, uint32_t pwhe_value,
                                         uint32_t stats_value, bool is_create);
int dnxsdk_tunnel_stats_update(uint32_t npu, uint32_t stats_value, uint32_t tunnel_id);

// Closes the VXLAN VPN, which is a setting as well.
int dnxsdk_tunnel_vxlan_close_vpn(uint32_t npu, uint32_t vpn);
}
