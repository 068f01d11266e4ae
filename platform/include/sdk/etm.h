// The egress traffic manager (ETM) queues a packet a second time, on the NPU by which it leaves. An entry of the
// recycle path steers it to its queue.
#pragma once

#include <cstdint>

struct etm_flp_entry_t {
  uint32_t pp_port = 0;
  uint32_t ifhandle = 0;
  uint32_t parent_ifhandle = 0;
  uint32_t voq = 0;
  uint32_t lif = 0;
  uint32_t is_plain_port = 0;  // not a member of a bundle or interface list
  uint32_t entry_attr = 0;
};

extern "C" {

// Adding an entry that is there changes it, and removing an absent one succeeds.
int dnxsdk_recycle_etm_flp_entry_add_del(uint32_t trans, uint32_t npu, uint32_t core, const etm_flp_entry_t* entry,
                                         bool add);

// While enabled, whatever the port receives goes to the gport.
int dnxsdk_rx_recycle_force_forward(uint32_t npu, uint32_t pp_port, uint32_t gport, bool enable);
}
