// The ids that an interface's first policer holds for all its classes.
#include "common/objects.h"
#include "common/trace.h"
#include "qos/policer_server.h"
#include "tables/policer.h"

namespace {

tuk_gulvatno read_first_class(uint32_t ifhandle, uint32_t npu, vog::Field<uint32_t> srv_policer_st::*field,
                              uint32_t* value, uint32_t* is_set) {
  const KeyObject<srv_policer_st> policer({.ifhandle = ifhandle, .npu_id = npu});
  if (policer == nullptr) {
    TRACE(VOG_POLICER_ERROR__, "no memory for a policer key", ifhandle, npu);
    return result_ok;
  }
  if (const tuk_gulvatno rc = tuk_srv_policer_get(policer)) return rc;
  *value = *policer.*field;
  *is_set = (*policer.*field).is_set();
  return result_ok;
}

}  // namespace

tuk_gulvatno srv_policer_get_base_rm_id(uint32_t ifhandle, uint32_t npu, uint32_t* base_rm_id, uint32_t* is_set) {
  return read_first_class(ifhandle, npu, &srv_policer_st::base_rm_id, base_rm_id, is_set);
}

tuk_gulvatno srv_policer_get_base_policer_id(uint32_t ifhandle, uint32_t npu, uint32_t* policer_id, uint32_t* is_set) {
  return read_first_class(ifhandle, npu, &srv_policer_st::policer_id, policer_id, is_set);
}
