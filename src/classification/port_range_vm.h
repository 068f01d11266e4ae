// Port ranges as TCAM matches: a range of L4 ports takes several value/mask pairs, and a rule with a source and a
// destination range one entry for each combination of their pairs.
#pragma once

#include "vog/result.h"
#include "vog/types.h"

struct tuk_port_vm_entry_t {
  uint16_t src_value;
  uint16_t src_mask;
  uint16_t dst_value;
  uint16_t dst_mask;
};

// On the heap: a count, and that many entries after it.
struct tuk_port_vm_list_t {
  uint32_t count;
};

inline tuk_port_vm_entry_t* port_vm_entries(tuk_port_vm_list_t* list) {
  return reinterpret_cast<tuk_port_vm_entry_t*>(list + 1);
}

// The most pairs that a 16-bit range takes, with room to spare.
inline constexpr uint32_t max_port_range_pairs = 32;

// Combines the pairs of [low, high] with the list, in the source or the destination half of its entries, and writes
// their number. A list that does not exist yet stands for one entry that matches everything. A range without pairs
// changes nothing. Answers 0, or 12 when there is no memory.
EXPORTED uint32_t tuk_port_range_vm_process(tuk_port_vm_list_t** list, uint32_t low, uint32_t high,
                                            uint32_t is_destination, uint32_t* pair_count);
EXPORTED void tuk_port_range_vm_entries_free(tuk_port_vm_list_t* list);
