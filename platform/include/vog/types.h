// Value types that table objects and SDK functions share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Marks a declaration that the table server offers to the platform.
#define EXPORTED extern "C" __attribute__((visibility("default")))

// The most NPUs that a card can have, and the size of every per-NPU array.
inline constexpr uint32_t max_npus = 8;

using mac_addr_t = std::array<uint8_t, 6>;

// An IPv6 address or mask as four words in host order, the most significant first.
using ipv6_addr_t = std::array<uint32_t, 4>;

// An IPv6 address or mask as it is on the wire.
using ipv6_bytes_t = std::array<uint8_t, 16>;

// Names one object of one table for as long as it exists. 0 names none.
using vog_hdl_t = uint64_t;

namespace vog {

// Text in a buffer of `Size` bytes. Longer text is cut, so that the buffer always ends in a NUL.
template <size_t Size>
class Text {
 public:
  constexpr Text() = default;
  constexpr Text(const char* text) {
    for (size_t i = 0; i + 1 < Size && text[i] != '\0'; ++i) chars_[i] = text[i];
  }

  constexpr const char* c_str() const { return chars_.data(); }
  auto operator<=>(const Text&) const = default;

 private:
  std::array<char, Size> chars_{};
};

}  // namespace vog
