// YAML as a tree that knows where each of its nodes was written, so that any of them can be refused by file and line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace linecard {

struct BadInput : std::runtime_error {
  using runtime_error::runtime_error;
};

// Holds every value of a signed or unsigned 64-bit field.
using Number = __int128;

// Decimal, hexadecimal after "0x", "true" or "false".
std::optional<Number> parse_number(std::string_view text);

std::vector<std::string> split(std::string_view text, char separator);

// Adds an item to a list in a text, after the separator unless it is the first.
void append(std::string& list, std::string_view item, std::string_view separator = ", ");

// Each accessor throws BadInput when the node is not what it asks for.
struct Node {
  enum class Type : uint8_t { null, scalar, list, map };

  Type type = Type::null;
  std::string place;  // "file:line"
  std::string key;    // within a map
  std::string text;
  std::vector<Node> children;

  bool is_null() const { return type == Type::null; }
  size_t size() const;  // one for each node from this one down, and one for each character of their keys and texts
  bool is_list() const { return type == Type::list; }
  bool is_map() const { return type == Type::map; }

  [[noreturn]] void refuse(const std::string& what) const { throw BadInput(place + ": " + what); }

  const std::string& scalar() const;
  Number number(Number lowest, Number highest) const;
  std::span<const Node> items() const;    // of a list; a single value counts as a list of one
  std::span<const Node> members() const;  // of a map; null counts as an empty one

  const Node* find(std::string_view name) const;  // null when the map has no such member
  const Node& at(std::string_view name) const;
  std::span<const Node> items_of(std::string_view name) const;    // none when the map has no such member
  std::span<const Node> members_of(std::string_view name) const;  // likewise
  void allow_only(const std::vector<std::string_view>& names) const;

  // A member that is a number from 0 to `highest`.
  uint64_t number_or(std::string_view name, uint64_t otherwise, uint64_t highest) const;

  // The position of this word among the choices.
  size_t one_of(const std::vector<std::string_view>& choices) const;

  // A scalar of the same place.
  Node with_text(std::string other_text) const { return {Type::scalar, place, key, std::move(other_text)}; }
};

Node read_yaml(const std::string& file);

// A copy of `node` in which `$variable` is replaced by `value`.
Node substitute(const Node& node, const std::string& variable, const Node& value);

}  // namespace linecard
