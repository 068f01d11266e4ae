#include "sdk/quelt.h"

#include "asic/call.h"

// The simulated harness is a loopback: it answers its id and the complement of that.
int dnxsdk_test_quelt_get(uint32_t harness_id, uint32_t* first_result, uint32_t* second_result) {
  return SDK_CALL(harness_id).run([&](const asic::Call&) {
    *first_result = harness_id;
    *second_result = ~harness_id;
    return BCM_E_NONE;
  });
}
