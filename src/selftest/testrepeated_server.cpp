// Self-test of the operations through which the framework handles a list of records that only its table can read.

#include <cerrno>

#include "selftest/exports.h"
#include "selftest/selftest.h"
#include "tables/testrepeated.h"

namespace {

tuk_gulvatno copy_if_set(bool is_set, uint32_t value, uint32_t* out) {
  if (!is_set) return EAGAIN;
  *out = value;
  return result_ok;
}

}  // namespace

tuk_gulvatno srv_testrepeated_dynamic_attr_get_npu_id(const testrepeated_dynamic_attr_t* attr, uint32_t* npu) {
  return copy_if_set(attr->npu_id_is_set, attr->npu_id, npu);
}

tuk_gulvatno srv_testrepeated_dynamic_attr_get_o_intf(const testrepeated_dynamic_attr_t* attr, uint32_t* o_intf) {
  return copy_if_set(attr->o_intf_is_set, attr->o_intf, o_intf);
}

int srv_testrepeated_compare_dynamic_struct_deprecated(const testrepeated_dynamic_attr_t* one,
                                                       const testrepeated_dynamic_attr_t* other) {
  if (one->npu_id == other->npu_id) return 0;
  TRACE(VOG_TESTREPEATED_EVENT__, "dynamic records differ", one->npu_id, other->npu_id);
  return 1;
}

tuk_gulvatno srv_testrepeated_update_deprecated(const srv_testrepeated_st* object) {
  if (object->deprecated == 0) return result_ok;
  return FAILURE(result_operation_not_supported, VOG_TESTREPEATED_ERROR__, "this update is deprecated");
}

ALL_BUT_UPDATE_SUCCEED(testrepeated)
