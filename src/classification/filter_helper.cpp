#include "classification/filter_helper.h"

#include <algorithm>
#include <cstdlib>
#include <span>

#include "common/trace.h"
#include "services/shmwin.h"

namespace {

constexpr uint32_t max_width = 32;
constexpr size_t max_ranges = std::extent_v<decltype(tuk_range_array_t::ranges)>;
constexpr size_t max_pairs_of_a_range = 32;

constexpr const char* invalid_name = "<Invalid>";
constexpr std::array key_field_names{"NONE",  "DSCP",      "TCP_FLAGS", "SRC_PORT", "DST_PORT",
                                     "PROTO", "ICMP_TYPE", "PKT_LEN",   "FRAG_OPT"};

struct RangeType {
  FilterKeyField field;
  uint32_t width;
};
constexpr std::array<RangeType, 5> range_types{{{FilterKeyField::SRC_PORT, 16},
                                                {FilterKeyField::DST_PORT, 16},
                                                {FilterKeyField::DSCP, 8},
                                                {FilterKeyField::PROTO, 8},
                                                {FilterKeyField::PKT_LEN, 16}}};

const RangeType* find_range_type(tuk_range_type_en type) {
  const auto index = static_cast<size_t>(type);
  return index < range_types.size() ? &range_types[index] : nullptr;
}

constexpr uint64_t lowest_bit(uint64_t number) { return number & -number; }

template <class Match>
void assign(Match& field, match32_t pair) {
  field.value = pair.value;
  field.mask = pair.mask;
}

void write_field(tuk_filter_vm_t& entry, FilterKeyField field, match32_t pair) {
  constexpr int ecn_bits = 2;
  switch (field) {
    case FilterKeyField::DSCP:
      return assign(entry.tos, {pair.value << ecn_bits, pair.mask << ecn_bits});
    case FilterKeyField::TCP_FLAGS:
      return assign(entry.tcp_flags, pair);
    case FilterKeyField::SRC_PORT:
      return assign(entry.src_port, pair);
    case FilterKeyField::DST_PORT:
      return assign(entry.dst_port, pair);
    case FilterKeyField::PROTO:
      return assign(entry.protocol, pair);
    case FilterKeyField::PKT_LEN:
      return assign(entry.packet_length, pair);
    case FilterKeyField::FRAG_OPT:
      return assign(entry.fragment, pair);
    default:
      return;
  }
}

}  // namespace

// Each pair is a block of values whose size is a power of two and divides its start. They grow from the top of the
// range downward while they fit, and then from the bottom upward.
uint32_t tuk_filter_one_range_expand(uint32_t width, uint32_t low, uint32_t high, match32_t* pairs) {
  if (width == 0 || width > max_width) return 0;
  const uint64_t full = (uint64_t{1} << width) - 1;
  uint64_t start = low;
  uint64_t end = std::min<uint64_t>(high, full) + 1;
  uint32_t count = 0;
  const auto emit = [&](uint64_t first, uint64_t size) {
    pairs[count++] = {static_cast<uint32_t>(first), static_cast<uint32_t>(full & -size)};
  };

  for (; end > start && end - lowest_bit(end) >= start; end -= lowest_bit(end))
    emit(end - lowest_bit(end), lowest_bit(end));
  for (; start < end; start += lowest_bit(start)) emit(start, lowest_bit(start));
  return count;
}

tuk_gulvatno tuk_filter_entry_range_expand(tuk_filter_vm_t** entries, uint32_t* count, tuk_range_type_en type,
                                           const tuk_range_array_t* ranges, const ltrace_point_t* event,
                                           const ltrace_point_t* error) {
  const auto error_point = [&] { return error; };
  const RangeType* range_type = find_range_type(type);
  if (range_type == nullptr) {
    TRACE(error_point, "no such range type", type, key_field_names.size());
    return result_invalid_argument;
  }
  if (ranges->count > max_ranges)
    return FAILURE(result_invalid_argument, error_point, "too many ranges", type, ranges->count);

  std::array<match32_t, max_ranges * max_pairs_of_a_range> pairs;
  uint32_t num_pairs = 0;
  for (const auto& [low, high] : std::span(ranges->ranges, ranges->count)) {
    num_pairs += tuk_filter_one_range_expand(range_type->width, low, high != 0 ? high : low, &pairs[num_pairs]);
  }
  if (num_pairs == 0) return result_ok;

  if (num_pairs == 1) {
    for (tuk_filter_vm_t& entry : std::span(*entries, *count)) write_field(entry, range_type->field, pairs[0]);
  } else if (uint64_t{*count} * num_pairs > max_filter_entries) {
    TRACE(error_point, "too many filter entries", max_filter_entries, *count, num_pairs);
    return result_invalid_argument;
  } else if (const tuk_gulvatno rc =
                 tuk_filter_expand_entry_vm(entries, *count, range_type->field, num_pairs, pairs.data())) {
    return FAILURE(rc, error_point, "filter entries not multiplied", type, *count, num_pairs);
  }
  TRACE([&] { return event; }, "ranges expanded", type, *count, num_pairs, *count * num_pairs);
  *count *= num_pairs;
  return result_ok;
}

tuk_gulvatno tuk_filter_expand_entry_vm(tuk_filter_vm_t** entries, uint32_t count, FilterKeyField field,
                                        uint32_t num_pairs, const match32_t* pairs) {
  if (count == 0 || num_pairs == 0) return result_ok;
  auto* const products = static_cast<tuk_filter_vm_t*>(std::calloc(size_t{count} * num_pairs, sizeof(tuk_filter_vm_t)));
  if (products == nullptr) return result_no_memory;

  tuk_filter_vm_t* next = products;
  for (const tuk_filter_vm_t& entry : std::span(*entries, count)) {
    for (const match32_t& pair : std::span(pairs, num_pairs)) write_field(*next++ = entry, field, pair);
  }
  std::free(*entries);
  *entries = products;
  return result_ok;
}

int32_t tuk_filter_generate_prefix_mask(uint8_t* mask, int32_t prefix_length, int32_t width) {
  const int32_t length = std::max(prefix_length, 0);
  const int32_t bytes = std::max(width / 8, 0);
  for (int32_t byte = 0; byte < bytes; ++byte) mask[byte] = 0xFF00 >> std::clamp(length - 8 * byte, 0, 8);
  return bytes;
}

tuk_gulvatno tuk_filter_entry_list_alloc(uint32_t application, int32_t count, tuk_filter_entry_list_t* list) {
  *list = {};
  if (count == 0) return result_ok;
  void* block = nullptr;
  if (count < 0 || shmwin_malloc(vog_get_win_id(application), count * sizeof(uint32_t), &block) != 0)
    return result_no_memory;
  *list = {count, static_cast<uint32_t*>(block)};
  std::fill_n(list->ids, count, 0);
  return result_ok;
}

void tuk_filter_entry_list_free(tuk_filter_entry_list_t* list) {
  if (list->count == 0) return;
  shmwin_free(list->ids);
  *list = {};
}

const char* tuk_filter_key_field_str(FilterKeyField field) {
  const auto index = static_cast<size_t>(field);
  return index < key_field_names.size() ? key_field_names[index] : invalid_name;
}

const char* tuk_filter_range_type_str(tuk_range_type_en type) {
  const RangeType* range_type = find_range_type(type);
  return range_type != nullptr ? tuk_filter_key_field_str(range_type->field) : invalid_name;
}
