/*
 * Reads, compares and copies the fields of any table's record through the schemas that describe
 * them. The first use builds a catalogue by table id, which splits each table's fields into plain
 * ones, handled here as raw bytes, and others, handled through their `FieldOps`. Copying a record
 * and forgetting or taking its changes start from the record's `table_id`, so that has to be set
 * before any of them runs.
 */
#include "framework/schema.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/describe.h"
#include "vog/field.h"

namespace framework {

// The bytes land in the low end of `number`, which relies on a little-endian machine, and a value
// longer than eight bytes gives its first eight. The sign is extended by shifting to the top and
// back: a signed byte 0xFF becomes 0xFF00000000000000 and then -1.
uint64_t read_number(const TypeSchema& type, const void* value) {
  const size_t size = std::min(type.size, sizeof(uint64_t));
  uint64_t number = 0;
  std::memcpy(&number, value, size);
  const size_t unused_bits = 64 - 8 * size;
  if (type.kind == Kind::signed_integer) return static_cast<int64_t>(number << unused_bits) >> unused_bits;
  return number;
}

// Keeps the low bytes only: 0x1234 written to a one-byte type stores 0x34.
void write_number(const TypeSchema& type, void* value, uint64_t number) {
  std::memcpy(value, &number, std::min(type.size, sizeof(number)));
}

// Runs to the longer of the two, so that an element that only one record has is compared as well.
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

namespace {

// A single value that copies as bytes, with its flags at `flags` within it.
struct PlainField {
  size_t offset;
  uint16_t size;
  uint16_t flags;
};

// The loops that every write runs over an object's fields take the plain ones inline and the others through their
// operations.
struct FieldLists {
  std::vector<PlainField> plain;
  std::vector<const FieldSchema*> others;
};

struct Catalogue {
  std::vector<const TableSchema*> schemas;  // by table id
  std::vector<FieldLists> fields;           // likewise
};

const Catalogue& catalogue() {
  // Never destroyed: records that are freed as the process ends still need their schemas.
  static const auto& built = *[] {
    auto* all = new Catalogue;
    for (const TableSchema* schema : table_schemas()) {
      // Ids may come in any order and leave gaps: if 5 comes first, six entries are made, and
      // those that no table claims stay null.
      const size_t id = *schema->id;
      all->schemas.resize(std::max(all->schemas.size(), id + 1));
      all->fields.resize(all->schemas.size());
      all->schemas[id] = schema;
      for (const FieldSchema& field : schema->fields) {
        if (field.ops->plain_size != 0) {
          all->fields[id].plain.push_back({field.offset, field.ops->plain_size, field.ops->flags_offset});
        } else {
          all->fields[id].others.push_back(&field);
        }
      }
    }
    return all;
  }();
  return built;
}

const FieldLists& fields_of(const Record& record) { return catalogue().fields[record.table_id]; }

// The flags are placed relative to the field, not to the record, hence the sum of both offsets.
vog::FieldState& flags_of(Record& record, const PlainField& field) {
  return *reinterpret_cast<vog::FieldState*>(reinterpret_cast<char*>(&record) + field.offset + field.flags);
}

const vog::FieldState& flags_of(const Record& record, const PlainField& field) {
  return *reinterpret_cast<const vog::FieldState*>(reinterpret_cast<const char*>(&record) + field.offset + field.flags);
}

}  // namespace

// The id has to be that of a known table, as the lookup is direct.
const TableSchema& schema_of(int16_t table_id) { return *catalogue().schemas[table_id]; }

RecordPtr clone(const Record& record) { return RecordPtr(schema_of(record).record.clone(record)); }

RecordPtr snapshot(const Record& record) {
  RecordPtr copy = clone(record);
  forget_changes(*copy);
  return copy;
}

void forget_changes(Record& record) {
  const FieldLists& fields = fields_of(record);
  for (const PlainField& field : fields.plain) flags_of(record, field).changed = false;
  for (const FieldSchema* field : fields.others) field->ops->forget_changes(field->in(record));
}

namespace {

// Most plain fields are of a few sizes, which copy in a move or two where a copy of any size would call a routine.
void copy_plain(char* to, const char* from, uint16_t size) {
  switch (size) {
    case 2:
      std::memcpy(to, from, 2);
      return;
    case 4:
      std::memcpy(to, from, 4);
      return;
    case 8:
      std::memcpy(to, from, 8);
      return;
    case 16:
      std::memcpy(to, from, 16);
      return;
    default:
      std::memcpy(to, from, size);
  }
}

}  // namespace

// Both records have to be of one table, since the field lists of `record` serve for both. A plain
// field is copied with its flags, so one that was cleared in `from` ends up cleared in `record`
// and counts as changed there too.
void take_changes(Record& record, const Record& from) {
  const FieldLists& fields = fields_of(record);
  for (const PlainField& field : fields.plain) {
    if (flags_of(from, field).changed) {
      copy_plain(reinterpret_cast<char*>(&record) + field.offset, reinterpret_cast<const char*>(&from) + field.offset,
                 field.size);
    }
  }
  for (const FieldSchema* field : fields.others) field->ops->take_changes(field->in(record), field->in(from));
}

}  // namespace framework
