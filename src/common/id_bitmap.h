// Identifiers that a table hands out itself.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "services/bitmask.h"

// `Count` ids from `First` on. Each search starts after the last id taken, so a released id is not reused at once.
template <uint32_t First, uint32_t Count>
class IdBitmap {
 public:
  std::optional<uint32_t> take() {
    uint32_t bit = 0;
    if (!bitmask_find_first_clear_hint(words_.data(), Count, hint_, &bit)) return std::nullopt;
    words_[bit / 32] |= 1U << bit % 32;
    hint_ = (bit + 1) % Count;
    return First + bit;
  }

  // An id outside the range is not this bitmap's, and is left alone.
  void release(uint32_t id) {
    if (const uint32_t bit = id - First; bit < Count) words_[bit / 32] &= ~(1U << bit % 32);
  }

 private:
  std::array<uint32_t, (Count + 31) / 32> words_{};
  uint32_t hint_ = 0;
};
