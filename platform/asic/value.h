// The values that SDK calls carry and hardware entries hold.
#pragma once

#include <concepts>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vog/types.h"

namespace asic {

// A number, a text, a list of numbers or an IPv6 address. MAC addresses are texts in their usual notation. An IPv6
// address is held as its 16 bytes in network order, since a full route table compares millions of them, and it is
// written in its usual notation only for a person. It equals the text of that notation; it orders by its bytes.
class Value {
 public:
  using List = std::vector<int64_t>;
  struct Ipv6 {
    ipv6_bytes_t bytes;
    auto operator<=>(const Ipv6&) const = default;
  };

  Value() = default;
  template <class Number>
  requires std::is_integral_v<Number> || std::is_enum_v<Number> Value(Number number)
      : held_(static_cast<int64_t>(number)) {}
  Value(std::string text) : held_(std::move(text)) {}
  Value(const char* text) : Value(std::string(text != nullptr ? text : "")) {}
  Value(const mac_addr_t& mac);
  Value(const ipv6_addr_t& address);
  Value(const ipv6_bytes_t& address);
  template <std::integral Number, size_t Extent>
  Value(std::span<Number, Extent> numbers) : held_(List(numbers.begin(), numbers.end())) {}
  template <std::integral Number>
  Value(const std::vector<Number>& numbers) : Value(std::span(numbers)) {}

  // A block of memory whose layout the stand-in need not know, as hexadecimal text.
  static Value of_bytes(const void* bytes, size_t size);

  bool is_number() const { return std::holds_alternative<int64_t>(held_); }
  bool is_text() const { return std::holds_alternative<std::string>(held_); }
  bool is_list() const { return std::holds_alternative<List>(held_); }
  bool is_ipv6() const { return std::holds_alternative<Ipv6>(held_); }

  // Each throws std::bad_variant_access for a value of another kind.
  int64_t number() const { return std::get<int64_t>(held_); }
  const std::string& text() const { return std::get<std::string>(held_); }
  const List& list() const { return std::get<List>(held_); }
  const ipv6_bytes_t& ipv6() const { return std::get<Ipv6>(held_).bytes; }

  // A text, or an IPv6 address in its usual notation. Throws std::bad_variant_access for a value of another kind.
  std::string notation() const;

  bool operator==(const Value& other) const;
  auto operator<=>(const Value& other) const { return held_ <=> other.held_; }

 private:
  std::variant<int64_t, std::string, List, Ipv6> held_;
};

std::ostream& operator<<(std::ostream& out, const Value& value);

// Named values, in the order in which they were given. The names must last as long as the process.
class Values {
 public:
  using Named = std::pair<std::string_view, Value>;

  Values() = default;
  Values(std::initializer_list<Named> values) : values_(values) {}

  const Value* find(std::string_view name) const;        // null when there is none
  const Value& operator[](std::string_view name) const;  // throws std::out_of_range when there is none
  int64_t number(std::string_view name, int64_t otherwise = 0) const;

  void set(std::string_view name, Value value);
  void merge(const Values& others);

  auto begin() const { return values_.begin(); }
  auto end() const { return values_.end(); }
  size_t size() const { return values_.size(); }
  bool operator==(const Values&) const = default;

 private:
  std::vector<Named> values_;
};

std::ostream& operator<<(std::ostream& out, const Values& values);

}  // namespace asic
