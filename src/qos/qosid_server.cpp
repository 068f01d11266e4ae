// QoS ids: one for each policy and NPU, shared by the interfaces that have the policy.
#include "qos/qosid_server.h"

#include "common/objects.h"
#include "tables/qosid.h"

tuk_gulvatno srv_qosid_get_qos_id_value(uint32_t npu, const char* policy_name, uint32_t* qos_id) {
  const KeyObject<srv_qosid_st> entry({.npu_id = npu, .policy_name = policy_name});
  const tuk_gulvatno rc = tuk_srv_qosid_get(entry);
  if (rc == result_ok) *qos_id = entry->qos_id;
  return rc;
}
