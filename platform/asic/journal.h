// The record of the SDK calls that the library has made.
#pragma once

#include <vector>

#include "asic/value.h"

namespace asic {

struct JournalEntry {
  std::string_view function;
  Values arguments;
  int result;
};

std::ostream& operator<<(std::ostream& out, const JournalEntry& entry);

// The calls since this was last called, oldest first.
std::vector<JournalEntry> take_journal();

// The journal is on until somebody who makes millions of calls turns it off.
void keep_journal(bool keep);

}  // namespace asic
