// The simulated hardware's tables, as scenarios print and match them.
#pragma once

#include <map>
#include <ostream>
#include <set>

#include "asic/table.h"
#include "linecard/names.h"

namespace linecard {

asic::Table& read_hardware_table(const Node& node);

// The entry's key, and then its other values unless they are 0 or only say how it was written.
std::string entry_text(const asic::Table& table, const asic::Values& entry);

// Prints what the tables hold beyond a baseline. An entry that several NPUs have alike is printed once.
class HardwarePrinter {
 public:
  void mark_baseline();
  void print(std::ostream& out, std::vector<asic::Table*> tables) const;

 private:
  void print_table(std::ostream& out, const asic::Table& table) const;

  std::map<const asic::Table*, std::set<std::string>> baseline_;
};

// Named values that an entry may have.
class EntryPattern {
 public:
  EntryPattern(std::span<const Node> values, const Scope& scope);

  bool matches(const asic::Table& table, const asic::Values& entry, const NamedObjects& objects) const;

  // Throws StepFailure for a name that none of the table's entries has, which would otherwise just match nothing.
  std::vector<asic::Values> select(const asic::Table& table, uint32_t npu, const NamedObjects& objects) const;

  // The values after `lead`, or nothing when there are none.
  std::string text(const std::string& lead, const NamedObjects& objects) const;

 private:
  struct Wanted {
    std::string name;
    bool is_list;
    std::vector<Deferred<std::string>> texts;
  };

  std::vector<Wanted> wanted_;
};

}  // namespace linecard
