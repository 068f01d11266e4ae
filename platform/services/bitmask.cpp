#include "services/bitmask.h"

bool bitmask_find_first_clear_hint(const uint32_t* words, uint32_t num_bits, uint32_t hint, uint32_t* bit) {
  for (uint64_t step = 0; step < num_bits; ++step) {
    const uint32_t candidate = (hint + step) % num_bits;
    if ((words[candidate / 32] >> candidate % 32 & 1) != 0) continue;
    *bit = candidate;
    return true;
  }
  return false;
}
