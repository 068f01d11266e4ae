// What the files of the L3 interface table share.
#pragma once

#include "interfaces/l3intf_server.h"

struct EgressRif {
  uint32_t trans;
  uint32_t npu;
  mac_addr_t mac;
  uint32_t mtu;
  uint32_t mtu_profile = 0;
  bool replace = false;
};
int write_egress_rif(const srv_l3intf_st& intf, const EgressRif& rif);

// The MAC for the RIF of an interface that has stations.
mac_addr_t station_mac(const srv_l3intf_st& intf);
tuk_gulvatno replace_src_mac_station(uint32_t trans, uint32_t npu, srv_l3intf_t intf);
void give_mac_to_children(l3_child_sub_ctx_t ctx);

// Policy accounting on one NPU. `start` takes the counters, `rewrite` uses the stored one, and `stop` gives them back.
tuk_gulvatno start_accounting(srv_l3intf_t intf, uint32_t npu);
tuk_gulvatno rewrite_accounting(srv_l3intf_t intf, uint32_t npu);
tuk_gulvatno stop_accounting(srv_l3intf_t intf, uint32_t npu);
void delete_accounting_counters(srv_l3intf_t intf);
tuk_gulvatno clear_accounting_data(srv_l3intf_t intf, uint32_t npu);

// The recycle path of a BVI in BVI mode 2.
tuk_gulvatno add_recycle_path(srv_l3intf_t bvi, uint32_t npu);
void remove_recycle_path(srv_l3intf_t bvi, uint32_t npu);
