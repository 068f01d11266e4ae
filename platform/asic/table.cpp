/*
 * Holds a table's entries, for each NPU, as a map from packed key to packed values. A write turns
 * the values into bytes that begin with a layout number, which stands for their list of names; a
 * read looks that number up, unpacks the values in the same order and puts the key's own values in
 * front. Layout numbers are indexes into a list that the table's NPUs share and that only grows,
 * so stored entries stay readable. Packer and Unpacker must change together.
 */
#include "asic/table.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <arpa/inet.h>

#include "vog/core.h"

namespace asic {
namespace {

// A full route table has a million entries, so keys and values are packed: seven bits a byte, the first of which tells
// the kinds of value apart.
class Packer {
 public:
  // The shift leaves the lowest bit clear, so an even first word is the number itself and odd ones
  // are free to mark the other kinds. For example, 5 is stored as the single byte 10.
  void add(const Value& value) {
    if (value.is_number() && value.number() >= 0) return add_word(static_cast<uint64_t>(value.number()) << 1);
    add_other(value);
  }

  // Apart from the plain numbers that nearly every value is, so that those stay quick.
  void add_other(const Value& value) {
    if (value.is_ipv6()) {
      add_word(ipv6);
      bytes.append(reinterpret_cast<const char*>(value.ipv6().data()), value.ipv6().size());
      return;
    }
    add_word(value.is_number() ? negative : value.is_text() ? text : list);
    // The complement keeps small negative numbers short: -3 becomes the tag 1 and then 2. Numbers
    // inside a list are not complemented, so a negative one there takes ten bytes.
    if (value.is_number()) return add_word(~value.number());
    add_word(value.is_text() ? value.text().size() : value.list().size());
    if (value.is_text()) {
      bytes += value.text();
    } else {
      for (const int64_t number : value.list()) add_word(number);
    }
  }

  // Low seven bits go first, and the top bit of a byte says that more follow: 300 becomes 0xAC and
  // then 0x02.
  void add_word(uint64_t word) {
    for (; word >= 0x80; word >>= 7) bytes += static_cast<char>(word | 0x80);
    bytes += static_cast<char>(word);
  }

  static constexpr uint64_t negative = 1;
  static constexpr uint64_t text = 3;
  static constexpr uint64_t list = 5;
  static constexpr uint64_t ipv6 = 7;  // then its 16 bytes
  std::string bytes;
};

// Reads values back in the order in which they were packed. It does not check for the end of the
// bytes, so a caller must ask for no more values than were added.
class Unpacker {
 public:
  explicit Unpacker(std::string_view bytes) : left_(bytes) {}

  Value next() {
    const uint64_t first = next_word();
    if (first % 2 == 0) return first >> 1;
    if (first == Packer::ipv6) {
      ipv6_bytes_t address;
      std::ranges::copy(left_.substr(0, address.size()), address.begin());
      left_.remove_prefix(address.size());
      return address;
    }
    const uint64_t second = next_word();
    if (first == Packer::negative) return ~second;
    // The exchange moves the view past the text and yields the old view, whose first bytes are the
    // text.
    if (first == Packer::text) return std::string(std::exchange(left_, left_.substr(second)).substr(0, second));
    Value::List numbers(second);
    for (int64_t& number : numbers) number = static_cast<int64_t>(next_word());
    return numbers;
  }

  uint64_t next_word() {
    uint64_t word = 0;
    for (int shift = 0;; shift += 7) {
      const auto byte = static_cast<uint8_t>(left_.front());
      left_.remove_prefix(1);
      word |= uint64_t{byte & 0x7FU} << shift;
      if (byte < 0x80) return word;
    }
  }

 private:
  std::string_view left_;
};

std::string pack_key(Key key) {
  Packer packer;
  for (const Value& value : key) packer.add(value);
  return std::move(packer.bytes);
}

// Every entry belongs to one NPU and one write, so these two arguments of a call say nothing about it.
bool is_worth_keeping(std::string_view name) { return name != "npu" && name != "trans"; }

// Equal lists get the same address, which is what pack compares. A std::set does not move its
// elements and nothing is erased from this one, so the pointers kept in layouts stay valid. Order
// counts: the same names in another order are another layout.
const Names& lasting(Names names) {
  static std::set<Names> known;
  return *known.insert(std::move(names)).first;
}

// An entry that lacks a wanted name does not match, and an empty `where` matches every entry.
bool matches(const Values& entry, const Values& where) {
  return std::ranges::all_of(where, [&](const Values::Named& wanted) {
    const Value* value = entry.find(wanted.first);
    return value != nullptr && *value == wanted.second;
  });
}

}  // namespace

struct Table::Store {
  struct OfNpu {
    absl::flat_hash_map<std::string, std::string> entries;
    size_t capacity = SIZE_MAX;
  };
  std::array<OfNpu, max_npus> npus;
  std::vector<const Names*> layouts;
  Packer scratch;

  // Packed values begin with the number of their layout: the list of their names.
  std::string pack(const Names& names, std::span<const Value> values) {
    // Layouts are told apart by address and not by content. A new one gets the next index, so the
    // first layout of a table is 0.
    const size_t layout = std::ranges::find(layouts, &names) - layouts.begin();
    if (layout == layouts.size()) layouts.push_back(&names);
    scratch.bytes.clear();
    scratch.add_word(layout);
    for (const Value& value : values) scratch.add(value);
    return scratch.bytes;
  }

  std::string pack(const Values& named) {
    Names names;
    std::vector<Value> values;
    for (const auto& [name, value] : named) {
      names.push_back(name);
      values.push_back(value);
    }
    return pack(lasting(std::move(names)), values);
  }

  Values unpack(std::string_view bytes) const {
    Unpacker unpacker(bytes);
    Values values;
    for (const std::string_view name : *layouts[unpacker.next_word()]) {
      // Read even when the name is then dropped, since the next value starts where this one ends.
      Value value = unpacker.next();
      if (is_worth_keeping(name)) values.set(name, std::move(value));
    }
    return values;
  }

  int write(Mode mode, uint32_t npu, Key key, std::string values) {
    if (!is_npu(npu)) return BCM_E_UNIT;
    auto& [entries, capacity] = npus[npu];
    const auto [entry, is_new] = entries.try_emplace(pack_key(key));
    const bool must_exist = mode == Mode::replace || mode == Mode::amend;
    // The size already counts the entry just added: at a capacity of 2, a third key makes it 3 and
    // is taken out again. Overwriting an existing key still works in a full table.
    if (is_new && (must_exist || entries.size() > capacity)) {
      entries.erase(entry);
      return must_exist ? BCM_E_NOT_FOUND : BCM_E_FULL;
    }
    if (!is_new && mode == Mode::insert) return BCM_E_EXISTS;
    if (!is_new && (mode == Mode::merge || mode == Mode::amend)) {
      Values merged = unpack(entry->second);
      merged.merge(unpack(values));
      values = pack(merged);
    }
    entry->second = std::move(values);
    return BCM_E_NONE;
  }
};

Table::Table(const char* name, Names key_names, Options options)
    : Registered<Table>(this),
      name_(name),
      key_names_(std::move(key_names)),
      options_(std::move(options)),
      store_(std::make_unique<Store>()) {}

// Defined here because destroying the unique_ptr needs the complete Store, which the header only
// declares.
Table::~Table() = default;

int Table::write(Mode mode, uint32_t npu, Key key, const Values& values) {
  return store_->write(mode, npu, key, store_->pack(values));
}

// The table keeps a pointer to `names`, so that object must outlive it unchanged, and `values`
// must follow its order and length.
int Table::write(Mode mode, uint32_t npu, Key key, const Names& names, std::span<const Value> values) {
  return store_->write(mode, npu, key, store_->pack(names, values));
}

int Table::erase(uint32_t npu, Key key) {
  if (!is_npu(npu)) return BCM_E_UNIT;
  auto& entries = store_->npus[npu].entries;
  if (entries.erase(pack_key(key)) == 0) return BCM_E_NOT_FOUND;
  // A table that deletes have emptied gives its room back. Otherwise the marks that the deleted entries leave would
  // lengthen later searches, and the writes that fill it again would pay for rehashing it in place time after time.
  if (entries.empty()) entries.rehash(0);
  return BCM_E_NONE;
}

Values Table::entry_of(const std::string& key, const std::string& values) const {
  Values entry;
  Unpacker key_values(key);
  for (const std::string_view name : key_names_) entry.set(name, key_values.next());
  for (const auto& [name, value] : store_->unpack(values)) {
    // The key's value wins over a written value of the same name, so a name appears once.
    if (entry.find(name) == nullptr) entry.set(name, value);
  }
  return entry;
}

bool Table::contains(uint32_t npu, Key key) const {
  return is_npu(npu) && store_->npus[npu].entries.contains(pack_key(key));
}

std::optional<Values> Table::find(uint32_t npu, Key key) const {
  if (!is_npu(npu)) return std::nullopt;
  const auto& entries = store_->npus[npu].entries;
  const auto found = entries.find(pack_key(key));
  return found != entries.end() ? std::optional(entry_of(found->first, found->second)) : std::nullopt;
}

std::vector<Values> Table::entries(uint32_t npu) const { return entries_where(npu, {}); }

std::vector<Values> Table::entries_where(uint32_t npu, const Values& where) const {
  std::vector<Values> found;
  if (!is_npu(npu)) return found;
  for (const auto& [key, values] : store_->npus[npu].entries) {
    if (Values entry = entry_of(key, values); matches(entry, where)) found.push_back(std::move(entry));
  }
  // The hash map has no useful order. Entries begin with their key's values, so sorting them whole
  // gives key order.
  std::ranges::sort(
      found, [](const Values& one, const Values& other) { return std::ranges::lexicographical_compare(one, other); });
  return found;
}

size_t Table::size(uint32_t npu) const { return is_npu(npu) ? store_->npus[npu].entries.size() : 0; }

size_t Table::erase_where(uint32_t npu, const Values& where) {
  const size_t before = size(npu);
  // Also covers an NPU that the card lacks, whose size is 0, before it is used as an index.
  if (before == 0) return 0;
  absl::erase_if(store_->npus[npu].entries,
                 [&](const auto& entry) { return matches(entry_of(entry.first, entry.second), where); });
  return before - size(npu);
}

size_t Table::change_where(uint32_t npu, const Values& where, const std::function<void(Values&)>& change) {
  size_t changed = 0;
  if (!is_npu(npu)) return changed;
  for (auto& [key, values] : store_->npus[npu].entries) {
    Values entry = entry_of(key, values);
    if (!matches(entry, where)) continue;
    // Works on an unpacked copy, and the map's key stays as it is, so changing a key's value has
    // no effect on later reads. The callback must not add entries to this table, as that could
    // rehash the map during the loop.
    change(entry);
    values = store_->pack(entry);
    ++changed;
  }
  return changed;
}

// Lowering the capacity below the present size removes nothing; it only refuses new keys.
void Table::set_capacity(uint32_t npu, size_t capacity) { store_->npus.at(npu).capacity = capacity; }

std::string Table::text_of(std::string_view value_name, const Value& value) const {
  if (value.is_number() && std::ranges::find(options_.ipv4, value_name) != options_.ipv4.end()) {
    // Held in host order, so 0x0A000001 shows as 10.0.0.1. The result is copied into a string at
    // once because inet_ntoa reuses its buffer.
    return inet_ntoa(in_addr{htonl(value.number())});
  }
  std::ostringstream text;
  text << value;
  return text.str();
}

void Table::list(std::vector<services::Item>& items) const {
  for (uint32_t npu = 0; npu < max_npus && !options_.settings; ++npu) {
    for (const Values& entry : entries(npu)) {
      std::string detail = "on NPU " + std::to_string(npu) + ":";
      for (const std::string_view name : key_names_)
        detail += " " + std::string(name) + "=" + text_of(name, entry[name]);
      items.push_back({name_, detail});
    }
  }
}

std::vector<std::string> Invariant::violations() {
  std::vector<std::string> found;
  for (const Invariant* invariant : all()) {
    // Runs each check on the card's NPUs in turn and gathers what they report, without stopping at
    // the first violation.
    for (uint32_t npu = 0; is_npu(npu); ++npu) invariant->check_(npu, found);
  }
  return found;
}

bool is_npu(uint32_t npu) { return npu < vog_get_global_ctx()->num_npus; }

}  // namespace asic
