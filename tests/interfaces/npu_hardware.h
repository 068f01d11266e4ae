// What one NPU's hardware holds, to compare an NPU with what another sequence left there.
#pragma once

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "asic/table.h"

// By table, less the ids that an NPU takes for itself anew each time. Where the object's LIF is given, any number that
// names it, in whichever form, reads "LIF": one sequence's LIF is another's.
inline std::map<std::string, std::multiset<std::string>> hardware_of(uint32_t npu, uint32_t lif = 0) {
  constexpr uint32_t lif_bits = 0xFFFFF;
  std::map<std::string, std::multiset<std::string>> held;
  for (const asic::Table* table : asic::Table::all()) {
    if (table->options().settings) continue;
    for (const asic::Values& entry : table->entries(npu)) {
      std::ostringstream text;
      for (const auto& [name, value] : entry) {
        if (name == "counter_id" || name == "inlif") continue;
        text << name << '=';
        if (lif != 0 && value.is_number() && (value.number() & lif_bits) == (lif & lif_bits)) {
          text << "LIF ";
        } else {
          text << value << ' ';
        }
      }
      held[std::string(table->name())].insert(text.str());
    }
  }
  return held;
}
