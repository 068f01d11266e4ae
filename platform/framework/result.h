// What a write, or one phase of it, answered.
#pragma once

#include <array>
#include <ostream>
#include <vector>

#include "vog/result.h"
#include "vog/types.h"

namespace framework {

// One bit an NPU. A callback that runs once counts as having run on all of them.
using NpuMask = uint8_t;
inline constexpr NpuMask all_npus = 0xFF;

struct Result {
  Result(tuk_gulvatno first_failure = result_ok) : code(first_failure), failed(code == result_ok ? 0 : all_npus) {}
  operator tuk_gulvatno() const { return code; }

  NpuMask succeeded() const { return called & ~failed; }

  // What each NPU that was called answered, lowest first. Empty when nothing ran per NPU.
  std::vector<tuk_gulvatno> per_npu() const { return {npu_codes.begin(), npu_codes.begin() + num_npu_codes}; }

  tuk_gulvatno code;  // the first failure
  NpuMask called = all_npus;
  NpuMask failed;
  uint8_t num_npu_codes = 0;
  std::array<tuk_gulvatno, max_npus> npu_codes{};
};

inline std::ostream& operator<<(std::ostream& out, const Result& result) {
  return out << std::hex << std::showbase << result.code << std::dec << " (" << gulvat_strerror(result.code) << ")";
}

}  // namespace framework
