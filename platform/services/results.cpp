/*
 * Translates SDK results into the library's result codes and finds the name of a code. The name
 * table computes its SDK entries with the same mapped() that the translation uses, so the two
 * agree.
 */
#include "services/results.h"

#include <algorithm>

#include "sdk/error.h"

namespace {

// SDK results without a code of their own get a third byte above those of the table server's codes.
constexpr int lowest_sdk_result = -31;
// Two results share codes with the table server. For the others the third byte is 0x40 minus the
// result: -1 gives 0x4F9C4100 and -31, the lowest accepted, 0x4F9C5F00. This keeps them above
// 0x3E, the highest such byte among the codes listed below.
constexpr tuk_gulvatno mapped(int sdk_result) {
  if (sdk_result == BCM_E_RESOURCE) return 0x4F9C2200;
  if (sdk_result == BCM_E_NOT_FOUND) return 0x4F9C1400;
  return 0x4F9C0000 | (0x40 - sdk_result) << 8;
}

// The search takes the first match, so a second entry for the same code would never be found.
constexpr services::ResultName names[] = {
    {result_ok, "ok"},
    {result_object_not_found, "object_not_found"},
    {result_entry_not_found, "entry_not_found"},
    {result_object_exists, "object_exists"},
    {result_operation_not_supported, "operation_not_supported"},
    {result_async_timed_out, "async_timed_out"},
    {result_async_not_permitted, "async_not_permitted"},
    {result_delete_pending, "delete_pending"},
    {result_rpc_buffer_too_small, "rpc_buffer_too_small"},
    {result_rpc_function_missing, "rpc_function_missing"},
    {result_still_in_use, "still_in_use"},
    {result_invalid_request, "invalid_request"},
    {result_no_memory, "no_memory"},
    {0x4F9C000C, "out_of_memory"},
    {0x4F9C0016, "invalid_argument"},
    {0x4F9C001C, "no_free_id"},
    {0x4F9C005F, "not_supported"},
    {0x4F9C007D, "stats_delete_incomplete"},
    {0x4F9C020C, "alloc_failed"},
    {0x4F9C0216, "null_object"},
    {0x4F9C021C, "policer_ids_exhausted"},
    {0x4F9C0800, "table_unsupported"},
    {0x4F9C2600, "punt_policy_not_allowed"},
    {0x4F9C3400, "stats_create_fatal"},
    {0x4F9C3800, "port_range_unavailable"},
    {0x4F9C3A00, "acl_object_entry_failed"},
    {0x4F9C3C00, "acl_stats_alloc_failed"},
    {0x4F9C3E00, "hw_entry_mismatch"},
    {mapped(BCM_E_INTERNAL), "hw_internal_error"},
    {mapped(BCM_E_MEMORY), "hw_out_of_memory"},
    {mapped(BCM_E_UNIT), "hw_no_such_unit"},
    {mapped(BCM_E_PARAM), "hw_bad_parameter"},
    {mapped(BCM_E_FULL), "hw_table_full"},
    {mapped(BCM_E_NOT_FOUND), "hw_entry_not_found"},
    {mapped(BCM_E_EXISTS), "hw_entry_exists"},
    {mapped(BCM_E_RESOURCE), "out_of_resource"},
};

}  // namespace

std::span<const services::ResultName> services::result_names() { return names; }

// Zero, positive values and those below -31 pass unchanged. A code already in the library's form
// is positive as an int, so translating it twice does no harm.
tuk_gulvatno tuk_table_bcm_error_to_gulvatno(int sdk_result) {
  return sdk_result < 0 && sdk_result >= lowest_sdk_result ? mapped(sdk_result) : sdk_result;
}

// Never answers null: a code that is not in the table is "unknown". The names are literals, so
// callers need not copy or free them.
const char* gulvat_strerror(tuk_gulvatno code) {
  const auto* found = std::ranges::find(names, code, &services::ResultName::code);
  return found != std::end(names) ? found->name : "unknown";
}
