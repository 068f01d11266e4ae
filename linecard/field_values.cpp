/*
 * Turns the nodes of a step into cells, each a place in a record with a value still to be worked
 * out, and then writes, compares or prints them. Reading refuses wrong names, shapes and types
 * with their place in the file; values that depend on named objects wait in closures and fail with
 * StepFailure when the step runs. Control goes from read_field through read_element to read_value,
 * which hands records to read_member and is called back by it. Cells keep the order of the input
 * and point into the table schemas, which must outlive them.
 */
#include "linecard/field_values.h"

#include <algorithm>
#include <cstring>

#include "framework/database.h"

namespace linecard {
namespace {

using framework::Shape;

// Visits the elements of `[a, b]` or `{3: a, 5: b}` with their positions.
void for_each_element(const Node& node, size_t capacity, const std::function<void(size_t, const Node&)>& visit) {
  if (!node.is_list() && !node.is_map()) node.refuse("expected a list of elements");
  if (node.children.size() > capacity) node.refuse("more than " + std::to_string(capacity) + " elements");
  size_t position = 0;
  for (const Node& element : node.children) {
    // A list numbers its elements from 0, while a map's keys are the positions themselves and may
    // leave gaps. With a capacity of 4, `{3: a}` visits position 3, and a key of 4 is refused.
    visit(node.is_list() ? position++ : element.with_text(element.key).number(0, Number{capacity} - 1), element);
  }
}

void check_target(const FieldSchema& field, const TableSchema& target, const Node& node) {
  if (!field.targets.empty() && std::ranges::count(field.targets, std::string_view(target.name)) == 0) {
    node.refuse(std::string(field.name) + " cannot refer to an object of " + target.name);
  }
}

// Reads `{TABLE: {KEY FIELD: value}}`.
Deferred<Bytes> read_target(const FieldSchema& field, const TypeSchema& type, const Node& node, const Scope& scope) {
  if (node.children.size() != 1) node.refuse("expected one table with a key");
  const Node& target = node.children.front();
  const TableSchema& table = read_table(target.with_text(target.key));
  check_target(field, table, node);
  const FieldValues key_fields(table, target.members(), FieldValues::Use::key, scope);
  // The closure copies the key's values, refers to the schemas, and looks the object up at each
  // call, so the object need not exist yet when the step is read.
  return [&table, &type, key_fields](const NamedObjects& objects) {
    const RecordPtr key = framework::make_record(table);
    key_fields.write_to(*key, objects);
    const Record* object = framework::find_record(*key);
    if (object == nullptr) throw StepFailure(key_text(*key) + " does not exist");
    return bytes_of(type, object->obj_hdl);
  };
}

// A computed value must fit the field as a literal must, as a signed or an unsigned number of its size.
void check_fits(const TypeSchema& type, const TypedValue& source, uint64_t number, const std::string& text) {
  if (type.size >= sizeof(uint64_t)) return;
  // A field of n bytes has 2^(8n) bit patterns, and a value passes if it fits them read as signed
  // or as unsigned: one byte takes -128 to 255, so -129 and 256 fail. A flag counts as having 2
  // patterns, which admits -1 to 1.
  const Number values = type.kind == Kind::flag ? 2 : Number{1} << 8 * type.size;
  // The raw 64 bits do not tell their sign, so the source's type decides: with all bits set, a
  // signed source gives -1 and an unsigned one 2^64 - 1.
  const Number value = source.type->kind == Kind::signed_integer ? Number{static_cast<int64_t>(number)} : number;
  if (value >= -values / 2 && value < values) return;
  throw StepFailure(text + " is " + std::to_string(static_cast<int64_t>(value)) + ", out of range for " + type.name);
}

// The expression's type is known at once, so a mismatch is refused while reading. Numbers may
// differ in size and sign, as the closure converts and checks them; other values are passed on
// unchanged and need the same kind and size.
Deferred<Bytes> read_expression_as(const TypeSchema& type, const Node& node, const Scope& scope) {
  const TypedValue source = scope.read_expression(node);
  if (is_number(type) && is_number(*source.type)) {
    return [&type, source, text = node.text](const NamedObjects& objects) {
      const uint64_t number = framework::read_number(*source.type, source.bytes(objects).data());
      check_fits(type, source, number, text);
      return bytes_of(type, number);
    };
  }
  if (source.type->kind != type.kind || source.type->size != type.size) {
    node.refuse(node.text + " is of type " + source.type->name + ", not " + type.name);
  }
  return source.bytes;
}

// A text is taken as written unless it begins with a name, since "1 + 2" is also a text.
bool is_expression_for(const TypeSchema& type, const Node& node) {
  return type.kind == Kind::string ? node.text.starts_with('$') : Scope::is_expression(node);
}

// `$name` alone, which stands for the object's handle.
bool is_object_name(const Node& node) { return node.text.find_first_of(". ") == std::string::npos; }

void clear_whole(const FieldSchema& field, Record& record) {
  if (field.shape == Shape::list) return field.clear_all(record);
  // `columns` may be 0 for a field of one dimension, which still has one element in each row: 4
  // rows give 4 elements, and 2 rows of 3 columns give 6.
  for (size_t i = 0; i < field.rows * std::max<size_t>(field.columns, 1); ++i) field.clear(record, i);
}

bool any_is_set(const FieldSchema& field, const Record& record) {
  for (size_t i = 0; i < field.size(record); ++i) {
    if (field.is_set(record, i)) return true;
  }
  return false;
}

}  // namespace

FieldValues::FieldValues(const TableSchema& table, std::span<const Node> fields, Use use, const Scope& scope) {
  for (const Node& node : fields) {
    const FieldSchema* field = table.field(node.key);
    if (field == nullptr) node.refuse(std::string(table.name) + " has no field '" + node.key + "'");
    if (use == Use::key && !field->is_key) node.refuse("'" + node.key + "' is not in the key of " + table.name);
    if (use == Use::write && field->server_only) node.refuse("only the server writes '" + node.key + "'");
    read_field(*field, node, scope);
  }
}

void FieldValues::read_field(const FieldSchema& field, const Node& node, const Scope& scope) {
  const Place whole{.name = field.name, .field = &field, .type = field.type};
  if (field.shape == Shape::single) return read_element(whole, 0, node, scope);
  // Null and `[]` stand for the whole field and give one cell without an index. An empty map goes
  // on to for_each_element and gives no cell, so it leaves the field alone.
  if (node.is_null() || (node.is_list() && node.children.empty())) return cells_.push_back({whole, nullptr});
  for_each_element(node, field.rows, [&](size_t row, const Node& element) {
    if (field.columns <= 1) return read_element(whole, row, element, scope);
    for_each_element(element, field.columns, [&](size_t column, const Node& cell) {
      // Elements are numbered row by row: with 4 columns, row 2 and column 1 give index 9, which
      // read_element splits again into the name's `.2.1`.
      read_element(whole, row * field.columns + column, cell, scope);
    });
  });
}

void FieldValues::read_element(Place place, size_t index, const Node& node, const Scope& scope) {
  const size_t columns = std::max<size_t>(place.field->columns, 1);
  if (place.field->shape != Shape::single) place.name += "." + std::to_string(index / columns);
  if (columns > 1) place.name += "." + std::to_string(index % columns);
  // Set before the test for null, so that a null element clears only itself and not the whole
  // field.
  place.index = index;
  if (node.is_null()) return cells_.push_back({place, nullptr});
  read_value(place, node, scope);
}

void FieldValues::read_value(const Place& place, const Node& node, const Scope& scope) {
  const TypeSchema& type = *place.type;
  if (is_expression_for(type, node)) {
    if (is_object_name(node)) check_target(*place.field, scope.table_of(node), node);
    cells_.push_back({place, read_expression_as(type, node, scope)});
  } else if (is_handle(type) && node.is_map()) {
    cells_.push_back({place, read_target(*place.field, type, node, scope)});
  } else if (type.kind == Kind::record && !node.members().empty()) {
    // Members that are not named get no cell, so writing keeps their bytes and an expectation does
    // not look at them.
    for (const Node& member : node.members()) read_member(place, member, scope);
  } else {
    // An empty record becomes a single cell that spans all of it, so its every byte is written or
    // compared.
    const Bytes value = type.kind == Kind::record ? Bytes(type.size) : parse_value(type, node);
    cells_.push_back({place, [value](const NamedObjects&) { return value; }});
  }
}

void FieldValues::read_member(const Place& record, const Node& node, const Scope& scope) {
  const auto member = std::ranges::find(record.type->members, node.key, &framework::MemberSchema::name);
  if (member == record.type->members.end()) {
    node.refuse(std::string(record.type->name) + " has no member '" + node.key + "'");
  }
  // The index stays that of the element, while offsets add up inside it: a member at 4 in a record
  // at 8 lies at 12, and position 3 of an array of 2-byte items there lies at 18.
  const Place first{record.name + "." + node.key, record.field, member->type, record.index,
                    record.offset + member->offset};
  if (!member->is_array) return read_value(first, node, scope);
  for_each_element(node, member->count, [&](size_t position, const Node& element) {
    Place place = first;
    place.name += "." + std::to_string(position);
    place.offset += position * place.type->size;
    read_value(place, element, scope);
  });
}

void FieldValues::write_to(Record& record, const NamedObjects& objects) const {
  for (const auto& [place, value] : cells_) {
    if (value) {
      // Worked out before `edit` touches the field. If it throws, the cells before this one have
      // already been written.
      const Bytes bytes = value(objects);
      // A cell with a value has an index, since read_element sets one before read_value runs. The
      // offset keeps the members on either side untouched.
      std::ranges::copy(bytes, static_cast<uint8_t*>(place.field->edit(record, *place.index)) + place.offset);
    } else if (place.index) {
      place.field->clear(record, *place.index);
    } else {
      clear_whole(*place.field, record);
    }
  }
}

std::string FieldValues::difference(const Cell& cell, const Record& record, const NamedObjects& objects) {
  const Place& place = cell.place;
  if (!cell.value) {
    const bool is_set = place.index ? place.field->is_set(record, *place.index) : any_is_set(*place.field, record);
    return is_set ? place.name + " is set" : "";
  }
  const Bytes expected = cell.value(objects);
  const auto* actual = static_cast<const uint8_t*>(place.field->value(record, *place.index)) + place.offset;
  if (std::memcmp(actual, expected.data(), expected.size()) == 0) return "";
  return place.name + " is " + value_text(*place.type, actual) + ", not " + value_text(*place.type, expected.data());
}

void FieldValues::expect_in(const Record& record, const NamedObjects& objects) const {
  std::string differences;
  for (const Cell& cell : cells_) {
    const std::string found = difference(cell, record, objects);
    if (!found.empty()) append(differences, found, "; ");
  }
  if (!differences.empty()) throw StepFailure(differences);
}

// Works the values out afresh, so it needs the named objects and can throw StepFailure as write_to
// can.
std::string FieldValues::text(const NamedObjects& objects) const {
  std::string all;
  for (const auto& [place, value] : cells_) {
    all += " " + place.name + "=" + (value ? value_text(*place.type, value(objects).data()) : "null");
  }
  return all;
}

}  // namespace linecard
