// The accounts change nothing in the hardware, so the journal is all that the stand-in keeps of them.

#include "sdk/resource_stats.h"

#include "asic/call.h"

#define RESOURCE_ACCOUNT(resource)                                                                            \
  void jericho_##resource##_resource_stats_update(uint32_t npu, uint32_t operation, int sdk_result,           \
                                                  const vog_table_base_st_*, uint32_t kind, uint32_t count) { \
    SDK_CALL(npu, operation, sdk_result, kind, count).succeed();                                              \
  }

RESOURCE_ACCOUNT(rif)
RESOURCE_ACCOUNT(inlif)
RESOURCE_ACCOUNT(inlif1)
RESOURCE_ACCOUNT(inlif2)
RESOURCE_ACCOUNT(isem1)
RESOURCE_ACCOUNT(isem2)
RESOURCE_ACCOUNT(sexem2)
RESOURCE_ACCOUNT(encap)
RESOURCE_ACCOUNT(encap_AC)
RESOURCE_ACCOUNT(encap_ARP)
RESOURCE_ACCOUNT(encap_tunnels)
RESOURCE_ACCOUNT(encap_PWE)
RESOURCE_ACCOUNT(mcid_ingress)
RESOURCE_ACCOUNT(mcid_egress)
