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

// Ids below `Count`, the lowest free one first. Id 0 is never handed out.
template <uint32_t Count>
class LowestFreeIds {
 public:
  std::optional<uint32_t> take() {
    words_[0] |= 1;
    uint32_t id = 0;
    if (!bitmask_find_first_clear_hint(words_.data(), Count, 0, &id)) return std::nullopt;
    words_[id / 32] |= 1U << id % 32;
    ++in_use_;
    return id;
  }

  // Answers false, and changes nothing, for an id that is not taken.
  bool release(uint32_t id) {
    if (id == 0 || id >= Count || (words_[id / 32] & 1U << id % 32) == 0) return false;
    words_[id / 32] &= ~(1U << id % 32);
    --in_use_;
    return true;
  }

  uint32_t in_use() const { return in_use_; }

 private:
  std::array<uint32_t, (Count + 31) / 32> words_{};
  uint32_t in_use_ = 0;
};
