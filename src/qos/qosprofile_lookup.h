// How the interface tables find the egress L2 map of a policy.
#pragma once

#include "common/objects.h"
#include "common/trace.h"
#include "tables/qosprofile.h"

struct PolicyL2Map {
  tuk_gulvatno rc = result_ok;  // the lookup's
  uint32_t id = 0;
  bool is_set = false;
};

inline PolicyL2Map l2_map_of_policy(uint32_t npu, const char* policy_name) {
  const KeyObject<srv_qosprofile_st> profile({.npu_id = npu, .policy_name = policy_name});
  if (profile == nullptr) TRACE(VOG_QOSPROFILE_ERROR__, "no memory for a QoS profile key", npu);
  if (const tuk_gulvatno rc = tuk_srv_qosprofile_get(profile)) return {.rc = rc};
  return {.id = profile->map_id_3, .is_set = profile->map_id_3.is_set()};
}
