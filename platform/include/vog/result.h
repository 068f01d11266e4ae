// Result codes: 0 is success, and the upper half of any other names the component that answered.
#pragma once

#include <cstdint>

using tuk_gulvatno = uint32_t;

inline constexpr tuk_gulvatno result_ok = 0;

// The framework's codes.
inline constexpr tuk_gulvatno result_object_not_found = 0x2F908002;
inline constexpr tuk_gulvatno result_entry_not_found = 0x2F90CC02;
inline constexpr tuk_gulvatno result_object_exists = 0x4F908011;
inline constexpr tuk_gulvatno result_operation_not_supported = 0x4F90805F;
inline constexpr tuk_gulvatno result_async_timed_out = 0x4F90806E;
inline constexpr tuk_gulvatno result_async_not_permitted = 0x4F909E01;
inline constexpr tuk_gulvatno result_delete_pending = 0x4F909E1A;
inline constexpr tuk_gulvatno result_rpc_buffer_too_small = 0x4F909C0C;
inline constexpr tuk_gulvatno result_rpc_function_missing = 0x4F909C5F;
inline constexpr tuk_gulvatno result_still_in_use = 0x4F90CC11;
inline constexpr tuk_gulvatno result_invalid_request = 0x4F90CC16;
inline constexpr tuk_gulvatno result_no_memory = 0xCF90CC0C;

extern "C" {

// The code for a negative SDK result. Anything else, 0 and codes already mapped among them, passes through.
tuk_gulvatno tuk_table_bcm_error_to_gulvatno(int sdk_result);

const char* gulvat_strerror(tuk_gulvatno code);
}
