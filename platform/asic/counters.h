// Counters: hardware entries with a number of packets and of bytes. The ASIC forwards nothing, so hosts add the
// traffic.
#pragma once

#include "asic/table.h"

namespace asic {

// Adds to every entry that has the values of `where`, and answers how many there were.
inline size_t add_traffic(Table& counters, uint32_t npu, const Values& where, uint64_t packets, uint64_t bytes) {
  return counters.change_where(npu, where, [&](Values& counter) {
    counter.set("packets", counter.number("packets") + packets);
    counter.set("bytes", counter.number("bytes") + bytes);
  });
}

}  // namespace asic
