// Calls that one ASIC generation has and the other does not.
#pragma once

#include <cstdint>

#include "sdk/error.h"
#include "services/config.h"

namespace asic {

// A call of the second generation's form (`gen2_form`), or of the first's, finds no such unit on an NPU of the other
// generation.
inline int unit_of_form(uint32_t npu, bool gen2_form) {
  return platform_lib_is_asic_family_gen2(npu) == gen2_form ? BCM_E_NONE : BCM_E_UNIT;
}

}  // namespace asic
