#include "framework/schema.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <absl/hash/hash.h>

#include "framework/describe.h"

namespace framework {

uint64_t read_number(const TypeSchema& type, const void* value) {
  const size_t size = std::min(type.size, sizeof(uint64_t));
  uint64_t number = 0;
  std::memcpy(&number, value, size);
  const size_t unused_bits = 64 - 8 * size;
  if (type.kind == Kind::signed_integer) return static_cast<int64_t>(number << unused_bits) >> unused_bits;
  return number;
}

void write_number(const TypeSchema& type, void* value, uint64_t number) {
  std::memcpy(value, &number, std::min(type.size, sizeof(number)));
}

// Word by word: a word hashes in a few instructions, a string of bytes through a routine for strings of any length.
uint64_t hash_bytes(const void* bytes, size_t size) {
  uint64_t hash = 0;
  for (size_t at = 0; at < size; at += sizeof(uint64_t)) {
    uint64_t word = 0;
    std::memcpy(&word, static_cast<const char*>(bytes) + at, std::min(sizeof(word), size - at));
    hash = absl::HashOf(hash, word);
  }
  return hash;
}

bool FieldSchema::same_in(const Record& one, const Record& other) const {
  for (size_t i = 0; i < std::max(size(one), size(other)); ++i) {
    if (is_set(one, i) != is_set(other, i) || std::memcmp(value(one, i), value(other, i), type->size) != 0)
      return false;
  }
  return true;
}

const FieldSchema* TableSchema::field(std::string_view field_name) const {
  const auto found = std::ranges::find(fields, field_name, &FieldSchema::name);
  return found == fields.end() ? nullptr : &*found;
}

const TableSchema* find_schema(std::string_view name) {
  const auto schemas = table_schemas();
  const auto found = std::ranges::find(schemas, name, &TableSchema::name);
  return found == schemas.end() ? nullptr : *found;
}

const TableSchema& schema_of(int16_t table_id) {
  // Never destroyed: records that are freed as the process ends still need their schemas.
  static const auto& by_id = *[] {
    auto* schemas = new std::vector<const TableSchema*>;
    for (const TableSchema* schema : table_schemas()) {
      schemas->resize(std::max<size_t>(schemas->size(), *schema->id + 1));
      (*schemas)[*schema->id] = schema;
    }
    return schemas;
  }();
  return *by_id[table_id];
}

RecordPtr clone(const Record& record) { return RecordPtr(schema_of(record).record.clone(record)); }

RecordPtr snapshot(const Record& record) {
  RecordPtr copy = clone(record);
  for (const FieldSchema& field : schema_of(record).fields) field.ops->forget_changes(field.in(*copy));
  return copy;
}

void take_changes(Record& record, const Record& from) {
  for (const FieldSchema& field : schema_of(record).fields) field.ops->take_changes(field.in(record), field.in(from));
}

}  // namespace framework
