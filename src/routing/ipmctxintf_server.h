// What the L2 interface tables tell the multicast TX LIFs of an interface.
#pragma once

#include "records/rewrite_info_t.h"
#include "vog/result.h"
#include "vog/types.h"

struct srv_ipmctxintf_st;
struct srv_l2intf_st;

inline constexpr uint32_t ipmctxintf_proto_ipv6 = 1;

// These reach every multicast TX LIF of the interface, and only trace failures. The first attaches an egress QoS map;
// the second gives them the interface's egress rewrite and the map that it inherits.
EXPORTED void srv_ipmctxintf_local_lif_qos_update(uint32_t trans, uint32_t ifh, uint32_t map_id, uint32_t map_type,
                                                  uint32_t npu);
EXPORTED void srv_ipmctxintf_local_lif_all_update(srv_l2intf_st* l2intf);

EXPORTED tuk_gulvatno srv_ipmctxintf_npu_lif_create(srv_ipmctxintf_st* intf, uint32_t npu);
EXPORTED tuk_gulvatno srv_ipmctxintf_npu_lif_delete(srv_ipmctxintf_st* intf, uint32_t npu);

// Traces the rewrite and its failure, and answers the SDK's result.
int write_multicast_rewrite(uint32_t trans, uint32_t npu, uint32_t gport, const rewrite_info_t& rewrite);
