// The platform's clock, as the library reads it.
#pragma once

#include <ctime>

extern "C" {

// `clock` and `reserved` are 0. Answers 0.
int nano_clock_gettime(int clock, struct timespec* time, void* reserved);
}
