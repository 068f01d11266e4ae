#include "classification/port_range_vm.h"

#include <array>
#include <cstdlib>

#include "classification/filter_helper.h"
#include "common/trace.h"
#include "tables/litap.h"

namespace {

constexpr uint32_t port_width = 16;
constexpr uint32_t no_memory = 12;

// A count that does not fit the list's count word cannot be allocated.
tuk_port_vm_list_t* allocate_list(uint64_t count) {
  if (count > UINT32_MAX) return nullptr;
  const size_t size = sizeof(tuk_port_vm_list_t) + size_t{count} * sizeof(tuk_port_vm_entry_t);
  auto* list = static_cast<tuk_port_vm_list_t*>(std::calloc(1, size));
  if (list != nullptr) list->count = static_cast<uint32_t>(count);
  return list;
}

void write_half(tuk_port_vm_entry_t& entry, const match32_t& pair, bool is_destination) {
  const auto value = static_cast<uint16_t>(pair.value);
  const auto mask = static_cast<uint16_t>(pair.mask);
  if (is_destination) {
    entry.dst_value = value;
    entry.dst_mask = mask;
  } else {
    entry.src_value = value;
    entry.src_mask = mask;
  }
}

}  // namespace

uint32_t tuk_port_range_vm_process(tuk_port_vm_list_t** list, uint32_t low, uint32_t high, uint32_t is_destination,
                                   uint32_t* pair_count) {
  std::array<match32_t, max_port_range_pairs> pairs;
  const uint32_t count = low <= high ? tuk_filter_one_range_expand(port_width, low, high, pairs.data()) : 0;
  if (count == 0) return 0;

  if (*list == nullptr) {
    *list = allocate_list(1);
    if (*list == nullptr) {
      TRACE(VOG_LITAP_ERROR__, "no memory for port pairs", 1);
      return no_memory;
    }
  }
  tuk_port_vm_list_t* old = *list;
  if (count == 1) {
    for (uint32_t i = 0; i < old->count; ++i) write_half(port_vm_entries(old)[i], pairs[0], is_destination != 0);
    *pair_count = count;
    return 0;
  }

  tuk_port_vm_list_t* combined = allocate_list(uint64_t{old->count} * count);
  if (combined == nullptr) {
    TRACE(VOG_LITAP_ERROR__, "no memory for port pairs", uint64_t{old->count} * count);
    *pair_count = count;
    return no_memory;
  }
  uint32_t next = 0;
  for (uint32_t i = 0; i < old->count; ++i) {
    for (uint32_t p = 0; p < count; ++p) {
      tuk_port_vm_entry_t& entry = port_vm_entries(combined)[next++];
      entry = port_vm_entries(old)[i];
      write_half(entry, pairs[p], is_destination != 0);
    }
  }
  std::free(old);
  *list = combined;
  *pair_count = count;
  return 0;
}

void tuk_port_range_vm_entries_free(tuk_port_vm_list_t* list) { std::free(list); }
