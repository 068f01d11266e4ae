// The initiator of an IP tunnel head, for those that program tunnels through it.
#pragma once

#include "sdk/tunnel_encap.h"
#include "tables/iptunnelencap.h"

// The NPUs of a tunnel: those of its next hop when it rides on a group, else its own.
EXPORTED uint64_t srv_iptunnelencap_npu_mask(srv_iptunnelencap_t tunnel);

// The initiator that writes the tunnel's outer header on an NPU.
EXPORTED void srv_iptunnelencap_fill_initiator(srv_iptunnelencap_t tunnel, uint32_t npu,
                                               bcm_tunnel_initiator_t* initiator);
