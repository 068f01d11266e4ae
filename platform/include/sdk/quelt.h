// The SDK wrapper's test harness.
#pragma once

#include <cstdint>

// Fetches the two results of a harness.
extern "C" int dnxsdk_test_quelt_get(uint32_t harness_id, uint32_t* first_result, uint32_t* second_result);
