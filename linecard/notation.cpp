#include "linecard/notation.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/ether.h>

#include "asic/value.h"
#include "framework/database.h"

namespace linecard {
namespace {

using framework::Shape;

bool is_ipv4(const TypeSchema& type) { return type.kind == Kind::ipv4 || type.kind == Kind::ipv4_host; }

// Turns an address as it is on the wire into what the field holds, and back.
Bytes reorder(const TypeSchema& type, Bytes address) {
  if (type.kind != Kind::ipv4_host && type.kind != Kind::ipv6) return address;
  for (auto word = address.begin(); word != address.end(); word += 4) std::reverse(word, word + 4);
  return address;
}

Bytes parse_integer(const TypeSchema& type, const Node& node) {
  const Number values = type.kind == Kind::flag ? 2 : Number{1} << 8 * type.size;
  // Hexadecimal is a bit pattern, whatever the sign of the field.
  const bool is_signed = type.kind == Kind::signed_integer && !node.scalar().starts_with("0x");
  return bytes_of(type, is_signed ? node.number(-values / 2, values / 2 - 1) : node.number(0, values - 1));
}

Bytes parse_address(const TypeSchema& type, const Node& node) {
  Bytes address(type.size);
  if (node.scalar().starts_with('/')) {
    const auto length = static_cast<size_t>(node.with_text(node.text.substr(1)).number(0, Number{8} * type.size));
    for (size_t bit = 0; bit < length; ++bit) address[bit / 8] |= 0x80 >> bit % 8;
  } else if (inet_pton(is_ipv4(type) ? AF_INET : AF_INET6, node.text.c_str(), address.data()) != 1) {
    node.refuse("'" + node.text + "' is not an " + (is_ipv4(type) ? "IPv4" : "IPv6") + " address or mask");
  }
  return reorder(type, address);
}

Bytes parse_mac(const Node& node) {
  ether_addr mac{};
  if (node.scalar().size() != std::strlen("00:00:00:00:00:00") || ether_aton_r(node.text.c_str(), &mac) == nullptr) {
    node.refuse("'" + node.text + "' is not a MAC address");
  }
  return {std::begin(mac.ether_addr_octet), std::end(mac.ether_addr_octet)};
}

Bytes parse_hexadecimal(const Node& node) {
  Bytes bytes;
  for (size_t i = 0; i < node.scalar().size(); i += 2) {
    const auto byte = parse_number("0x" + node.text.substr(i, 2));
    if (!byte || i + 1 == node.text.size()) node.refuse("expected pairs of hexadecimal digits");
    bytes.push_back(*byte);
  }
  return bytes;
}

// A text keeps room for its terminating zero.
Bytes parse_block(const TypeSchema& type, const Node& node) {
  const bool is_text = type.kind == Kind::string;
  Bytes block = is_text ? Bytes(node.scalar().begin(), node.scalar().end()) : parse_hexadecimal(node);
  const size_t room = type.size - (is_text ? 1 : 0);
  if (block.size() > room) node.refuse("longer than " + std::to_string(room) + " bytes");
  block.resize(type.size);
  return block;
}

std::string text_of(const asic::Value& value) { return (std::ostringstream() << value).str(); }

// How many of the bytes come before the zeros at their end.
size_t used_size(const uint8_t* bytes, size_t size) {
  while (size > 0 && bytes[size - 1] == 0) --size;
  return size;
}

std::string members_text(const TypeSchema& type, const uint8_t* record) {
  std::string text;
  for (const framework::MemberSchema& member : type.members) {
    const uint8_t* first = record + member.offset;
    const size_t used = used_size(first, member.count * member.type->size);
    std::string values;
    for (size_t at = 0; at < used; at += member.type->size) append(values, value_text(*member.type, first + at));
    if (used != 0) append(text, member.name + (member.is_array ? ": [" + values + "]" : ": " + values));
  }
  return "{" + text + "}";
}

std::string target_text(vog_hdl_t handle) {
  const framework::Exclusive exclusive;
  const Record* target = vog_hdl_get_obj(handle);
  return target != nullptr ? "(" + key_text(*target) + ")" : text_of(handle);
}

std::string field_text(const FieldSchema& field, const Record& record) {
  if (field.shape == Shape::single) return field.is_set(record) ? value_text(*field.type, field.value(record)) : "null";
  // A list with every element set is written as a list; otherwise each set element is written with its place.
  bool dense = field.columns <= 1;
  for (size_t i = 0; i < field.size(record); ++i) dense = dense && field.is_set(record, i);
  std::string text;
  for (size_t i = 0; i < field.size(record); ++i) {
    if (!field.is_set(record, i)) continue;
    const std::string position = field.columns > 1
                                     ? std::to_string(i / field.columns) + "." + std::to_string(i % field.columns)
                                     : std::to_string(i);
    append(text, (dense ? "" : position + ": ") + value_text(*field.type, field.value(record, i)));
  }
  return dense ? "[" + text + "]" : "{" + text + "}";
}

}  // namespace

bool is_handle(const TypeSchema& type) { return type.kind == Kind::reference || type.kind == Kind::handle; }

bool is_number(const TypeSchema& type) {
  return type.kind == Kind::unsigned_integer || type.kind == Kind::signed_integer || type.kind == Kind::flag ||
         is_handle(type);
}

Bytes bytes_of(const TypeSchema& type, uint64_t number) {
  Bytes bytes(type.size);
  framework::write_number(type, bytes.data(), number);
  return bytes;
}

Bytes parse_value(const TypeSchema& type, const Node& node) {
  if (is_number(type)) return parse_integer(type, node);
  if (type.kind == Kind::mac) return parse_mac(node);
  if (type.kind == Kind::string || type.kind == Kind::bytes) return parse_block(type, node);
  if (type.kind == Kind::pointer || type.kind == Kind::record) node.refuse("a pointer or record cannot be written so");
  return parse_address(type, node);
}

std::string value_text(const TypeSchema& type, const void* value) {
  const auto* bytes = static_cast<const uint8_t*>(value);
  if (is_handle(type)) return target_text(framework::read_number(type, value));
  if (is_number(type)) return text_of(framework::read_number(type, value));
  switch (type.kind) {
    case Kind::mac:
      return text_of(mac_addr_t{bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]});
    case Kind::string:
      return '"' + std::string(bytes, std::find(bytes, bytes + type.size, 0)) + '"';
    case Kind::bytes:
      return text_of(asic::Value::of_bytes(bytes, std::max<size_t>(used_size(bytes, type.size), 1)));
    case Kind::pointer:
      return used_size(bytes, type.size) != 0 ? "(pointer)" : "0";
    case Kind::record:
      return members_text(type, bytes);
    default:
      std::array<char, INET6_ADDRSTRLEN> text{};
      const Bytes address = reorder(type, {bytes, bytes + type.size});
      return inet_ntop(is_ipv4(type) ? AF_INET : AF_INET6, address.data(), text.data(), text.size());
  }
}

std::string key_text(const Record& record) {
  const TableSchema& table = framework::schema_of(record);
  std::string text = table.name;
  for (const FieldSchema& field : table.fields) {
    if (field.is_key) text += std::string(" ") + field.name + "=" + value_text(*field.type, field.value(record));
  }
  return text;
}

std::string record_text(const Record& record) {
  std::string text;
  for (const FieldSchema& field : framework::schema_of(record).fields) {
    const bool has_value = field.shape == Shape::single ? field.is_set(record) : field.size(record) != 0;
    if (field.is_key || (!has_value && !field.changed(record))) continue;
    text += std::string(" ") + field.name + "=" + field_text(field, record);
  }
  return key_text(record) + (text.empty() ? "" : " with" + text);
}

}  // namespace linecard
