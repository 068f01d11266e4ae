/*
 * Turns hardware table entries into lines of text, prints those that are new since a baseline, and
 * picks out entries that match a pattern. The text from entry_text is also an entry's identity:
 * mark_baseline stores it, and print_table looks it up there and uses it to merge the same entry
 * across NPUs. Patterns are read once from nodes, but their values are worked out at each match,
 * when the named objects are known.
 */
#include "linecard/hardware.h"

#include <algorithm>
#include <sstream>

#include "framework/database.h"

namespace linecard {
namespace {

bool is_worth_showing(std::string_view name, const asic::Value& value) {
  if (name == "npu" || name == "unit" || name == "trans" || name == "trans_id") return false;
  if (value.is_list()) return std::ranges::any_of(value.list(), [](int64_t number) { return number != 0; });
  if (value.is_ipv6()) return value.ipv6() != ipv6_bytes_t{};
  // A text made only of zeros and colons, such as 00:00:00:00:00:00, counts as 0, and so does an
  // empty one.
  return value.is_number() ? value.number() != 0 : value.text().find_first_not_of("0:") != std::string::npos;
}

// A 32-bit value may have passed through both signed and unsigned arguments.
bool is_same_number(int64_t actual, const std::string& text) {
  const std::optional<Number> wanted = parse_number(text);
  if (!wanted) return false;
  // Entries hold their numbers as int64_t, so 18446744073709551615 is looked for as -1.
  const auto number = static_cast<int64_t>(*wanted);
  const auto fits = [](int64_t value) { return value >= INT32_MIN && value <= UINT32_MAX; };
  // Two numbers that differ by exactly 2^32 have the same low 32 bits, so -1 matches 4294967295.
  // Both must lie in the range of 32-bit values, or else 4294967296 would match 0.
  return number == actual || (fits(number) && fits(actual) && static_cast<uint32_t>(number - actual) == 0);
}

Deferred<std::string> read_text(const Node& node, const Scope& scope) {
  if (!Scope::is_expression(node)) return [text = node.scalar()](const NamedObjects&) { return text; };
  return [value = scope.read_expression(node)](const NamedObjects& objects) {
    const Bytes bytes = value.bytes(objects);
    // The bytes of a string may go on after its end, so the text stops at the first zero byte.
    if (value.type->kind == Kind::string) return std::string(bytes.begin(), std::ranges::find(bytes, 0));
    if (is_handle(*value.type)) return std::to_string(framework::read_number(*value.type, bytes.data()));
    return value_text(*value.type, bytes.data());
  };
}

}  // namespace

asic::Table& read_hardware_table(const Node& node) {
  asic::Table* table = asic::Table::named(node.scalar());
  if (table == nullptr) node.refuse("unknown hardware table '" + node.text + "'");
  return *table;
}

std::string entry_text(const asic::Table& table, const asic::Values& entry) {
  std::string key;
  std::string rest;
  for (const auto& [name, value] : entry) {
    // Key values are shown even when they are 0. A key of port=0 with vlan=5 and mtu=0 gives
    // "port=0 -> vlan=5".
    const bool in_key = std::ranges::count(table.key_names(), name) != 0;
    if (!in_key && !is_worth_showing(name, value)) continue;
    append(in_key ? key : rest, std::string(name) + "=" + table.text_of(name, value), " ");
  }
  return key + (key.empty() || rest.empty() ? "" : " -> ") + rest;
}

// The tables are read under the framework's lock, for the library's collection threads write counters into them.
void HardwarePrinter::mark_baseline() {
  const framework::Exclusive exclusive;
  baseline_.clear();
  for (const asic::Table* table : asic::Table::all()) {
    for (uint32_t npu = 0; asic::is_npu(npu); ++npu) {
      // The NPUs share one set for each table. An entry that changes after this gets another text
      // and so is printed, while one that is removed leaves no trace in the print.
      for (const asic::Values& entry : table->entries(npu)) baseline_[table].insert(entry_text(*table, entry));
    }
  }
}

void HardwarePrinter::print(std::ostream& out, std::vector<asic::Table*> tables) const {
  const framework::Exclusive exclusive;
  std::ranges::sort(tables, {}, &asic::Table::name);
  // Gathered apart from `out`, so that "nothing" can be printed when no table has a new entry.
  std::ostringstream text;
  for (const asic::Table* table : tables) print_table(text, *table);
  out << "\nHardware, beyond the set-up (alike on every NPU unless it says otherwise; values of 0 left out)\n"
      << (text.view().empty() ? "  nothing\n" : text.view()) << "\n";
}

void HardwarePrinter::print_table(std::ostream& out, const asic::Table& table) const {
  const auto known = baseline_.find(&table);
  std::vector<std::string> lines;
  std::map<std::string, std::string> npus_with;
  std::string every_npu;
  for (uint32_t npu = 0; asic::is_npu(npu); ++npu) {
    every_npu += " " + std::to_string(npu);
    for (const asic::Values& entry : table.entries(npu)) {
      const std::string line = entry_text(table, entry);
      if (known != baseline_.end() && known->second.contains(line)) continue;
      // `lines` keeps the order in which the entries were met, which the map would lose. The test
      // has to come before the next statement, which adds the line to the map.
      if (!npus_with.contains(line)) lines.push_back(line);
      npus_with[line] += " " + std::to_string(npu);
    }
  }
  if (!lines.empty()) out << "  " << table.name() << "\n";
  for (const std::string& line : lines) {
    // Both texts are built alike, so equality means every NPU: of NPUs 0 and 1, " 0 1" gets no
    // remark and " 1" gets "(NPU 1)".
    out << "    " << line << (npus_with[line] == every_npu ? "" : "  (NPU" + npus_with[line] + ")") << "\n";
  }
}

EntryPattern::EntryPattern(std::span<const Node> values, const Scope& scope) {
  for (const Node& value : values) {
    Wanted& wanted = wanted_.emplace_back(Wanted{.name = value.key, .is_list = value.is_list()});
    // A null would give no texts, and matches takes the first text of each value that is not a
    // list.
    if (value.is_null()) value.refuse("'" + value.key + "' needs a value");
    for (const Node& item : value.items()) wanted.texts.push_back(read_text(item, scope));
  }
}

bool EntryPattern::matches(const asic::Table& table, const asic::Values& entry, const NamedObjects& objects) const {
  return std::ranges::all_of(wanted_, [&](const Wanted& wanted) {
    const asic::Value* actual = entry.find(wanted.name);
    if (actual == nullptr || actual->is_list() != wanted.is_list) return false;
    if (wanted.is_list) {
      // Lists match only with the same length and order, so an empty list matches only an empty
      // one.
      return std::ranges::equal(actual->list(), wanted.texts, [&](int64_t number, const Deferred<std::string>& text) {
        return is_same_number(number, text(objects));
      });
    }
    const std::string text = wanted.texts.front()(objects);
    // The table's own wording is tried first, then the number, so that 0x10 also finds 16.
    return table.text_of(wanted.name, *actual) == text ||
           (actual->is_number() && is_same_number(actual->number(), text));
  });
}

std::vector<asic::Values> EntryPattern::select(const asic::Table& table, uint32_t npu,
                                               const NamedObjects& objects) const {
  std::vector<asic::Values> entries = table.entries(npu);
  for (const Wanted& wanted : wanted_) {
    const auto has_it = [&](const asic::Values& entry) { return entry.find(wanted.name) != nullptr; };
    // Checked before the filter, since the entries that remain after it have every wanted name and
    // the test could no longer fail. With no entries there is nothing to judge a name by, and the
    // result is empty.
    if (!entries.empty() && std::ranges::none_of(entries, has_it)) {
      throw StepFailure("no entry of " + std::string(table.name()) + " has a value named '" + wanted.name + "'");
    }
  }
  std::erase_if(entries, [&](const asic::Values& entry) { return !matches(table, entry, objects); });
  return entries;
}

std::string EntryPattern::text(const std::string& lead, const NamedObjects& objects) const {
  std::string all;
  for (const Wanted& wanted : wanted_) {
    std::string items;
    for (const auto& item : wanted.texts) append(items, item(objects));
    all += " " + wanted.name + "=" + (wanted.is_list ? "[" + items + "]" : items);
  }
  return all.empty() ? "" : " " + lead + all;
}

}  // namespace linecard
