// Searches in arrays of bits. Bit n is bit n % 32 of word n / 32.
#pragma once

#include <cstdint>

extern "C" {

// Finds the first clear bit from `hint` on, going round to the start after the last. False when all are set.
bool bitmask_find_first_clear_hint(const uint32_t* words, uint32_t num_bits, uint32_t hint, uint32_t* bit);
}
