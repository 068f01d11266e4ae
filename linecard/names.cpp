#include "linecard/names.h"

#include <algorithm>

#include "framework/database.h"

namespace linecard {
namespace {

constexpr TypeSchema handle_type{"handle", Kind::handle, sizeof(vog_hdl_t), {}};
constexpr TypeSchema sum_type{"i64", Kind::signed_integer, sizeof(int64_t), {}};

// The words of "$name.field.1.member", which are taken one by one.
class Path {
 public:
  explicit Path(const Node& node) : node_(node), words_(split(node.text, '.')) {}

  bool at_end() const { return next_ == words_.size(); }

  const std::string& take_word() {
    if (at_end()) node_.refuse(node_.text + " needs an index");
    return words_[next_++];
  }

  size_t take_index(size_t count) { return node_.with_text(take_word()).number(0, Number{count} - 1); }

 private:
  const Node& node_;
  std::vector<std::string> words_;
  size_t next_ = 0;
};

TypedValue read_field_of(const std::string& name, const TableSchema& table, Path& path, const Node& node) {
  const std::string& field_name = path.take_word();
  const FieldSchema* field = table.field(field_name);
  if (field == nullptr) node.refuse(std::string(table.name) + " has no field '" + field_name + "'");
  size_t index = field->shape != framework::Shape::single ? path.take_index(field->rows) : 0;
  if (field->columns > 1) index = index * field->columns + path.take_index(field->columns);

  const TypeSchema* type = field->type;
  size_t offset = 0;
  while (!path.at_end()) {
    const std::string& word = path.take_word();
    const auto member = std::ranges::find(type->members, word, &framework::MemberSchema::name);
    if (member == type->members.end()) node.refuse(std::string(type->name) + " has no member '" + word + "'");
    type = member->type;
    offset += member->offset + (member->is_array ? path.take_index(member->count) * type->size : 0);
  }
  return {type, [=](const NamedObjects& objects) {
            const framework::Exclusive exclusive;
            const auto* value = static_cast<const uint8_t*>(field->value(objects.state(name), index)) + offset;
            return Bytes(value, value + type->size);
          }};
}

uint64_t number_of(const TypedValue& value, const NamedObjects& objects) {
  return framework::read_number(*value.type, value.bytes(objects).data());
}

// As its type holds it: a signed field's value is negative when its sign is set.
Number value_of(const TypedValue& value, const NamedObjects& objects) {
  const uint64_t number = number_of(value, objects);
  return value.type->kind == Kind::signed_integer ? Number{static_cast<int64_t>(number)} : Number{number};
}

}  // namespace

RecordPtr key_of(const Record& record) {
  const TableSchema& table = framework::schema_of(record);
  RecordPtr key = framework::make_record(table);
  for (const FieldSchema& field : table.fields) {
    if (field.is_key) field.ops->take_values(field.in(*key), field.in(record));
  }
  return key;
}

void NamedObjects::name_object(const std::string& name, const Record& key) {
  named_[name] = {.key = key_of(key)};
  remember(key);
}

void NamedObjects::name_copy(const std::string& name, const Record& copy) {
  named_[name] = {.key = key_of(copy), .last_state = framework::clone(copy), .is_copy = true};
}

void NamedObjects::remember(const Record& key) {
  const framework::Exclusive exclusive;
  const Record* object = framework::find_record(key);
  if (object == nullptr) return;
  for (auto& [name, named] : named_) {
    if (named.is_copy || named.key->table_id != key.table_id) continue;
    if (framework::find_record(*named.key) == object) named.last_state = framework::clone(*object);
  }
}

const NamedObjects::Named& NamedObjects::find(const std::string& name) const {
  const auto found = named_.find(name);
  if (found == named_.end()) throw StepFailure("the step that names $" + name + " has not run");
  return found->second;
}

RecordPtr NamedObjects::key(const std::string& name) const { return key_of(*find(name).key); }

vog_hdl_t NamedObjects::handle(const std::string& name) const {
  const Record* object = framework::find_record(*find(name).key);
  if (object == nullptr) throw StepFailure("$" + name + " does not exist");
  return object->obj_hdl;
}

const Record& NamedObjects::state(const std::string& name) const {
  const Named& named = find(name);
  if (const Record* object = named.is_copy ? nullptr : framework::find_record(*named.key)) return *object;
  if (named.last_state == nullptr) throw StepFailure("$" + name + " was never made");
  return *named.last_state;
}

const TableSchema& read_table(const Node& node) {
  const TableSchema* table = framework::find_schema(node.scalar());
  if (table == nullptr) node.refuse("unknown table '" + node.text + "'");
  return *table;
}

void Scope::declare(const Node& name, const TableSchema& table) {
  if (name.scalar().empty() || name.text.find_first_of("$. ") != std::string::npos) {
    name.refuse("'" + name.text + "' cannot be a name");
  }
  const TableSchema* earlier = tables_.emplace(name.text, &table).first->second;
  if (earlier != &table) name.refuse("'" + name.text + "' already names an object of " + earlier->name);
}

const TableSchema& Scope::table_of(const Node& node) const {
  const auto found = tables_.find(node.scalar().substr(1));
  if (found == tables_.end()) node.refuse("no earlier step names " + node.text);
  return *found->second;
}

bool Scope::is_expression(const Node& node) {
  const std::vector<std::string> words = split(node.text, ' ');
  return node.text.starts_with('$') ||
         (words.size() > 1 && parse_number(words[0]) && (words[1] == "+" || words[1] == "|"));
}

TypedValue Scope::read_term(const Node& node) const {
  if (!node.text.starts_with('$')) {
    return {&sum_type, [value = bytes_of(sum_type, node.number(INT64_MIN, UINT64_MAX))](auto&) { return value; }};
  }
  Path path(node);
  const Node object = node.with_text(path.take_word());
  const TableSchema& table = table_of(object);
  const std::string name = object.text.substr(1);
  if (!path.at_end()) return read_field_of(name, table, path, node);
  return {&handle_type, [name](const NamedObjects& objects) { return bytes_of(handle_type, objects.handle(name)); }};
}

TypedValue Scope::read_expression(const Node& node) const {
  const std::vector<std::string> words = split(node.scalar(), ' ');
  if (words.size() % 2 == 0) node.refuse("a term is missing in '" + node.text + "'");
  TypedValue left = read_term(node.with_text(words[0]));
  for (size_t i = 1; i < words.size(); i += 2) {
    const bool adds = node.with_text(words[i]).one_of({"+", "|"}) == 0;
    const TypedValue right = read_term(node.with_text(words[i + 1]));
    if (!is_number(*left.type) || !is_number(*right.type)) node.refuse("only numbers can be joined by " + words[i]);
    left = {&sum_type, [=, text = node.text](const NamedObjects& objects) {
              const Number one = value_of(left, objects);
              const Number other = value_of(right, objects);
              // A sum is held as a signed 64-bit number; bits joined by | are only bits.
              if (!adds) return bytes_of(sum_type, static_cast<uint64_t>(one) | static_cast<uint64_t>(other));
              const Number sum = one + other;
              if (sum < INT64_MIN || sum > INT64_MAX) throw StepFailure(text + " does not fit in 64 bits");
              return bytes_of(sum_type, static_cast<uint64_t>(sum));
            }};
  }
  return left;
}

}  // namespace linecard
