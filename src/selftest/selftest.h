// What the self-test tables share. They program no hardware: they drive the framework and check what it does.
#pragma once

#include "common/callbacks.h"
#include "tuk/core.h"

inline constexpr tuk_gulvatno result_injected_failure = 0xCF90CC0E;
inline constexpr tuk_gulvatno result_simulated_error = result_invalid_request;

// Create, delete and the gets, as most of these tables have them.
#define ALL_BUT_UPDATE_SUCCEED(table) SUCCEEDS(table, create, delete) GETS_SUCCEED(table)

// Once `simulate_npu_err_einval` is set, to whatever value, NPUs 1 and 2 fail with a code each.
template <class Object>
tuk_gulvatno injected_npu_error(const Object* object) {
  if (!object->simulate_npu_err_einval.is_set()) return result_ok;
  switch (tuk_core_get_npu_id(object)) {
    case 1:
      return result_simulated_error;
    case 2:
      return result_entry_not_found;
    default:
      return result_ok;
  }
}
