// QoS ids: one for each policy and NPU, shared by the interfaces and classification entries that have the policy.
// The table only keeps the ids and their counts; the SDK hands them out.
#include "qos/qosid_server.h"

#include "common/callbacks.h"
#include "common/npu.h"
#include "common/objects.h"
#include "sdk/qos_profile.h"
#include "services/config.h"
#include "tables/qosid.h"

tuk_gulvatno srv_qosid_get_qos_id(uint32_t trans, uint32_t npu, const char* policy_name, uint32_t* qos_id) {
  if (!zantrel_config_get_is_platform_centralized()) {
    *qos_id = 0;
    return result_ok;
  }
  const KeyObject<srv_qosid_st> entry({.npu_id = npu_byte(npu), .policy_name = policy_name});
  if (entry != nullptr && tuk_srv_qosid_get(entry) == result_ok) {
    *qos_id = entry->qos_id;
    entry->ref_cnt.set(entry->ref_cnt + 1);
    return tuk_srv_qosid_update(entry);
  }
  if (const int rc = dnxsdk_qos_id_req(trans, npu, policy_name, qos_id)) return static_cast<tuk_gulvatno>(rc);
  if (entry != nullptr) {
    entry->qos_id.set(*qos_id);
    entry->ref_cnt.set(1);
  }
  // An id that no record counts could never be freed: it goes back at once.
  const tuk_gulvatno rc = tuk_srv_qosid_create(entry);
  if (rc != result_ok) dnxsdk_qos_id_free(trans, npu, policy_name, *qos_id);
  return rc;
}

void srv_qosid_free_qos_id(uint32_t trans, uint32_t npu, const char* policy_name, uint32_t qos_id) {
  if (!zantrel_config_get_is_platform_centralized()) return;
  const KeyObject<srv_qosid_st> entry({.npu_id = npu_byte(npu), .policy_name = policy_name});
  if (entry == nullptr || tuk_srv_qosid_get(entry) != result_ok) return;
  if (entry->ref_cnt < 2) {
    tuk_srv_qosid_delete(entry);
    dnxsdk_qos_id_free(trans, npu, policy_name, qos_id);
    return;
  }
  entry->ref_cnt.set(entry->ref_cnt - 1);
  tuk_srv_qosid_update(entry);
}

tuk_gulvatno srv_qosid_get_qos_id_value(uint32_t npu, const char* policy_name, uint32_t* qos_id) {
  const KeyObject<srv_qosid_st> entry({.npu_id = npu, .policy_name = policy_name});
  const tuk_gulvatno rc = tuk_srv_qosid_get(entry);
  if (rc == result_ok) *qos_id = entry->qos_id;
  return rc;
}

SUCCEEDS(qosid, create, delete, update)
GETS_SUCCEED(qosid)
