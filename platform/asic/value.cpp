/*
 * Turns the arguments of SDK calls into values that can be compared and printed, and keeps them in
 * small named lists. A MAC address becomes text as soon as it is wrapped, while an IPv6 address
 * stays as bytes until printing or a comparison with text asks for its notation. Lookups by name
 * are linear searches, and both setting and merging go through them.
 */
#include "asic/value.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <arpa/inet.h>

namespace asic {
namespace {

// The separator goes before every byte but the first: 0x0a and 0xff with ":" give "0a:ff", and no
// bytes give an empty text.
std::string hex_text(std::span<const uint8_t> bytes, std::string_view separator) {
  std::string text;
  for (const uint8_t byte : bytes) {
    if (!text.empty()) text += separator;
    text += "0123456789abcdef"[byte >> 4];
    text += "0123456789abcdef"[byte & 15];
  }
  return text;
}

std::string ipv6_text(const ipv6_bytes_t& address) {
  std::array<char, INET6_ADDRSTRLEN> text;
  return inet_ntop(AF_INET6, address.data(), text.data(), text.size());
}

ipv6_bytes_t in_network_order(const ipv6_addr_t& address) {
  ipv6_bytes_t bytes;
  // Each word carries four bytes, the first in its highest bits: byte 5 is address[1] >> 16, cut
  // to eight bits.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(address[i / 4] >> (24 - 8 * (i % 4)));
  return bytes;
}

// Large numbers are nearly always gports, masks or handles, which read better in hexadecimal.
void print_number(std::ostream& out, int64_t number) {
  // 65535 prints in decimal and 65536 as 0x10000. Small negative numbers such as -1 keep their
  // sign.
  if (number > 0xFFFF || number < INT32_MIN) {
    out << "0x" << std::hex << number << std::dec;
  } else {
    out << number;
  }
}

}  // namespace

Value::Value(const mac_addr_t& mac) : held_(hex_text(mac, ":")) {}
Value::Value(const ipv6_addr_t& address) : held_(Ipv6{in_network_order(address)}) {}
Value::Value(const ipv6_bytes_t& address) : held_(Ipv6{address}) {}

Value Value::of_bytes(const void* bytes, size_t size) {
  return hex_text({static_cast<const uint8_t*>(bytes), size}, "");
}

std::string Value::notation() const { return is_ipv6() ? ipv6_text(ipv6()) : text(); }

// Scenarios and tests name an address by its usual notation.
bool Value::operator==(const Value& other) const {
  // The text must be spelled as inet_ntop writes it: "2001:db8::1" matches, but the same address
  // in capitals does not.
  if (is_ipv6() && other.is_text()) return notation() == other.text();
  if (is_text() && other.is_ipv6()) return text() == other.notation();
  return held_ == other.held_;
}

std::ostream& operator<<(std::ostream& out, const Value& value) {
  if (value.is_text() || value.is_ipv6()) return out << value.notation();
  if (value.is_number()) {
    print_number(out, value.number());
    return out;
  }
  out << "[";
  for (const int64_t& number : value.list()) {
    if (&number != value.list().data()) out << ", ";
    print_number(out, number);
  }
  return out << "]";
}

const Value* Values::find(std::string_view name) const {
  const auto found = std::ranges::find(values_, name, &Named::first);
  return found != values_.end() ? &found->second : nullptr;
}

const Value& Values::operator[](std::string_view name) const {
  if (const Value* value = find(name)) return *value;
  throw std::out_of_range("no value named " + std::string(name));
}

// The fallback covers only a missing name; a value that is not a number still throws.
int64_t Values::number(std::string_view name, int64_t otherwise) const {
  const Value* value = find(name);
  return value != nullptr ? value->number() : otherwise;
}

void Values::set(std::string_view name, Value value) {
  const auto found = std::ranges::find(values_, name, &Named::first);
  if (found != values_.end()) {
    // Replacing a value keeps its place, so the order stays that of first insertion.
    found->second = std::move(value);
  } else {
    values_.emplace_back(name, std::move(value));
  }
}

void Values::merge(const Values& others) {
  for (const auto& [name, value] : others) set(name, value);
}

std::ostream& operator<<(std::ostream& out, const Values& values) {
  const char* separator = "";
  for (const auto& [name, value] : values) out << std::exchange(separator, " ") << name << "=" << value;
  return out;
}

}  // namespace asic
