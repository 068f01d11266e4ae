// The table server's own result codes, and how SDK results become codes.
//
// The low byte is a POSIX error number where the code has one; the third byte tells the server's own kinds apart.
#pragma once

#include "sdk/error.h"
#include "vog/result.h"

inline constexpr tuk_gulvatno result_out_of_memory = 0x4F9C000C;
inline constexpr tuk_gulvatno result_invalid_argument = 0x4F9C0016;
inline constexpr tuk_gulvatno result_no_free_id = 0x4F9C001C;
inline constexpr tuk_gulvatno result_not_supported = 0x4F9C005F;
inline constexpr tuk_gulvatno result_stats_delete_incomplete = 0x4F9C007D;
inline constexpr tuk_gulvatno result_alloc_failed = 0x4F9C020C;
inline constexpr tuk_gulvatno result_null_object = 0x4F9C0216;
inline constexpr tuk_gulvatno result_policer_ids_exhausted = 0x4F9C021C;
inline constexpr tuk_gulvatno result_table_unsupported = 0x4F9C0800;
inline constexpr tuk_gulvatno result_hw_entry_not_found = 0x4F9C1400;
inline constexpr tuk_gulvatno result_out_of_resource = 0x4F9C2200;
inline constexpr tuk_gulvatno result_punt_policy_not_allowed = 0x4F9C2600;
inline constexpr tuk_gulvatno result_stats_create_fatal = 0x4F9C3400;
inline constexpr tuk_gulvatno result_port_range_unavailable = 0x4F9C3800;
inline constexpr tuk_gulvatno result_acl_object_entry_failed = 0x4F9C3A00;
inline constexpr tuk_gulvatno result_acl_stats_alloc_failed = 0x4F9C3C00;
inline constexpr tuk_gulvatno result_hw_entry_mismatch = 0x4F9C3E00;

// The code for an SDK result: success for 0 and above.
inline tuk_gulvatno code_of(int sdk_result) {
  return sdk_result < 0 ? tuk_table_bcm_error_to_gulvatno(sdk_result) : result_ok;
}

// Whether a delete left the entry gone: one that finds nothing to delete does, as when a delete that failed part-way
// is repeated.
inline bool is_removed(int sdk_result) { return sdk_result >= 0 || sdk_result == BCM_E_NOT_FOUND; }

// The result of a walk that goes on after a failure: the first that is not 0, of codes or of SDK results. Callers
// that count a positive SDK result as success note only the negative ones.
template <class Result>
class FirstOf {
 public:
  void note(Result result) {
    if (first_ == Result{}) first_ = result;
  }
  operator Result() const { return first_; }

 private:
  Result first_ = {};
};
using FirstFailure = FirstOf<tuk_gulvatno>;
using FirstSdkFailure = FirstOf<int>;
