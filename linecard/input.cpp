/*
 * Loads a YAML file into a tree of nodes that remember their file and line, and gives access to it
 * with checks that throw BadInput at that place. Scalars stay text until an accessor such as
 * number or one_of interprets them, so what is valid depends on who asks. Variables are replaced
 * by substitute, which copies the tree and leaves its argument as it was. Pointers and spans from
 * the accessors refer into the tree, which must outlive them.
 */
#include "linecard/input.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include <yaml-cpp/yaml.h>

namespace linecard {
namespace {

// An alias can make a node its own descendant, and aliases of aliases can stand for more nodes than memory holds.
constexpr int max_depth = 32;
constexpr size_t max_nodes = 1'000'000;
// Of a text in which `for` variables are replaced.
constexpr size_t max_text = 65'536;

std::string place_of(const std::string& file, const YAML::Mark& mark) {
  return file + ":" + std::to_string(std::max(mark.line, 0) + 1);
}

struct Conversion {
  const std::string& file;
  size_t nodes = 0;
};

// `mark` is given apart from `yaml` so that a map's member gets the place of its key, even when
// its value starts on a later line. The root has depth 0, and the depth is checked before any
// descent, which ends a cycle of aliases.
Node convert(const YAML::Node& yaml, Conversion& conversion, const YAML::Mark& mark, int depth) {
  Node node{.place = place_of(conversion.file, mark)};
  if (depth > max_depth) node.refuse("nested too deeply");
  if (++conversion.nodes > max_nodes)
    node.refuse("more than " + std::to_string(max_nodes) + " values, aliases spelt out");
  if (yaml.IsScalar()) return node.with_text(yaml.Scalar());
  if (yaml.IsSequence()) {
    node.type = Node::Type::list;
    for (const YAML::Node& item : yaml) node.children.push_back(convert(item, conversion, item.Mark(), depth + 1));
  } else if (yaml.IsMap()) {
    node.type = Node::Type::map;
    for (const auto& pair : yaml) {
      Node member = convert(pair.second, conversion, pair.first.Mark(), depth + 1);
      member.key = pair.first.Scalar();
      // `find` refuses a node that is not a map, so the type has to be set before the first member
      // is added.
      if (node.find(member.key) != nullptr) member.refuse("'" + member.key + "' is given twice");
      node.children.push_back(std::move(member));
    }
  }
  return node;
}

std::string number_text(Number number) {
  // The standard library has no to_string for 128 bits; the two casts together cover -2^63 to 2^64
  // - 1.
  return number < 0 ? std::to_string(static_cast<int64_t>(number)) : std::to_string(static_cast<uint64_t>(number));
}

std::string listed(const std::vector<std::string_view>& words) {
  std::string text;
  for (const std::string_view word : words) append(text, word);
  return text;
}

// Where `$variable` stands in `text` as a whole word, from `start` on.
size_t find_variable(const std::string& text, const std::string& variable, size_t start) {
  for (size_t at = text.find("$" + variable, start); at != std::string::npos; at = text.find("$" + variable, at + 1)) {
    // At the end of the text this reads the terminating zero, which ends the word. `$row` is thus
    // not found in `$rows` or `$row_2`, but it is found in `$row.port`.
    const unsigned char next = text[at + 1 + variable.size()];
    if (std::isalnum(next) == 0 && next != '_') return at;
  }
  return std::string::npos;
}

// In one pass, so that a text that holds the variable many times costs no more than its length.
std::string replace_in(const Node& node, const std::string& text, const std::string& variable, const Node& value) {
  std::string result;
  size_t from = 0;
  for (size_t at = find_variable(text, variable, 0); at != std::string::npos;
       at = find_variable(text, variable, from)) {
    if (value.type != Node::Type::scalar) node.refuse("$" + variable + " is not a single value");
    // The search goes on after the variable in `text` and never looks into `result`, so a value
    // that itself contains `$` is not expanded again here.
    result.append(text, from, at - from).append(value.text);
    from = at + 1 + variable.size();
    if (result.size() > max_text) {
      node.refuse("longer than " + std::to_string(max_text) + " characters once $" + variable + " is replaced");
    }
  }
  return result.append(text, from);
}

}  // namespace

std::optional<Number> parse_number(std::string_view text) {
  if (text == "true" || text == "false") return text == "true";
  const bool negative = text.starts_with('-');
  text.remove_prefix(negative ? 1 : 0);
  const bool hexadecimal = text.starts_with("0x");
  text.remove_prefix(hexadecimal ? 2 : 0);
  uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.begin(), text.end(), magnitude, hexadecimal ? 16 : 10);
  // Refuses an empty text, a lone "0x", trailing characters as in "12a", and a magnitude above
  // 2^64 - 1. The sign comes before the prefix, so "-0x10" is -16.
  if (error != std::errc() || end != text.end()) return std::nullopt;
  return negative ? -Number{magnitude} : Number{magnitude};
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  while (!text.empty()) {
    // Without a further separator the rest is the last part. Empty parts are dropped: "a,,b,"
    // gives "a" and "b".
    const size_t length = std::min(text.find(separator), text.size());
    if (length != 0) parts.emplace_back(text.substr(0, length));
    text.remove_prefix(std::min(length + 1, text.size()));
  }
  return parts;
}

void append(std::string& list, std::string_view item, std::string_view separator) {
  if (!list.empty()) list += separator;
  list += item;
}

size_t Node::size() const {
  size_t size = 1 + key.size() + text.size();
  for (const Node& child : children) size += child.size();
  return size;
}

const std::string& Node::scalar() const {
  if (type != Type::scalar) refuse("expected a single value" + (key.empty() ? "" : " for '" + key + "'"));
  return text;
}

Number Node::number(Number lowest, Number highest) const {
  const std::optional<Number> parsed = parse_number(scalar());
  if (!parsed) refuse("'" + text + "' is not a number");
  if (*parsed < lowest || *parsed > highest) {
    refuse(text + " is out of range (" + number_text(lowest) + " to " + number_text(highest) + ")");
  }
  return *parsed;
}

// A map, like a scalar, counts as a list of one, and the span then points at this node itself.
// Null gives no items.
std::span<const Node> Node::items() const { return is_list() || is_null() ? children : std::span(this, 1); }

std::span<const Node> Node::members() const {
  if (!is_map() && !is_null()) refuse("expected names with values" + (key.empty() ? "" : " for '" + key + "'"));
  return children;
}

const Node* Node::find(std::string_view name) const {
  const auto found = std::ranges::find(members(), name, &Node::key);
  return found != members().end() ? &*found : nullptr;
}

const Node& Node::at(std::string_view name) const {
  if (const Node* member = find(name)) return *member;
  refuse("'" + std::string(name) + "' is missing");
}

std::span<const Node> Node::items_of(std::string_view name) const {
  return find(name) != nullptr ? at(name).items() : std::span<const Node>();
}

std::span<const Node> Node::members_of(std::string_view name) const {
  return find(name) != nullptr ? at(name).members() : std::span<const Node>();
}

void Node::allow_only(const std::vector<std::string_view>& names) const {
  // The key is made a scalar at the member's place, so that an unknown name is refused at its own
  // line with the list of allowed ones.
  for (const Node& member : members()) member.with_text(member.key).one_of(names);
}

uint64_t Node::number_or(std::string_view name, uint64_t otherwise, uint64_t highest) const {
  // `otherwise` is not held to `highest`. A member that is present but null is refused and does
  // not fall back to it.
  return find(name) != nullptr ? at(name).number(0, highest) : otherwise;
}

size_t Node::one_of(const std::vector<std::string_view>& choices) const {
  const auto found = std::ranges::find(choices, scalar());
  if (found == choices.end()) refuse("'" + text + "' is not one of: " + listed(choices));
  return found - choices.begin();
}

Node read_yaml(const std::string& file) {
  std::error_code error;
  // The error code keeps a failed lookup from throwing; it gives false and so becomes BadInput, as
  // does a directory.
  if (!std::filesystem::is_regular_file(file, error)) throw BadInput(file + ":1: no such file");
  try {
    const YAML::Node yaml = YAML::LoadFile(file);
    Conversion conversion{.file = file};
    return convert(yaml, conversion, yaml.Mark(), /*depth=*/0);
  } catch (const YAML::Exception& broken) {
    throw BadInput(place_of(file, broken.mark) + ": " + broken.msg);
  }
}

Node substitute(const Node& node, const std::string& variable, const Node& value) {
  Node result = node;
  // The members first, so that `$row.member` is gone before `$row` alone is looked for.
  if (value.is_map()) {
    for (const Node& member : value.children) result = substitute(result, variable + "." + member.key, member);
  }
  // Kept aside, because taking over `value` below would also take over its key.
  const std::string key = replace_in(node, result.key, variable, value);
  // A text that is nothing but the variable takes the whole value, so a list or map can be put in,
  // and it keeps the place where it was written. Within a longer text, only a scalar can be put
  // in: with `$x` as 7, "a$x-$x" becomes "a7-7".
  if (result.text == "$" + variable) {
    result = value;
  } else {
    result.text = replace_in(node, result.text, variable, value);
    for (Node& child : result.children) child = substitute(child, variable, value);
  }
  result.key = key;
  return result;
}

}  // namespace linecard
