// A TCAM entry matches each field with one value and one mask, so a rule with ranges takes several entries. These
// turn ranges into value/mask pairs, and multiply a list of entries by them.
#pragma once

#include <cstddef>

#include "records/ipv4_match_t.h"
#include "records/ipv6_match_t.h"
#include "records/match16_t.h"
#include "records/match32_t.h"
#include "records/match8_t.h"
#include "records/tuk_range_array_t.h"
#include "services/ltrace.h"
#include "vog/result.h"

enum class tuk_range_type_en : uint32_t { SRC_PORT, DST_PORT, DSCP, PROTO, PKT_LEN };
enum class FilterKeyField : uint32_t { NONE, DSCP, TCP_FLAGS, SRC_PORT, DST_PORT, PROTO, ICMP_TYPE, PKT_LEN, FRAG_OPT };

inline constexpr uint32_t max_filter_entries = 1024;

// The source and destination addresses of one family, in network order.
template <class Match>
struct tuk_filter_addresses_t {
  Match src;
  Match dst;
};

// A filter entry under construction. A field whose mask is 0 is not matched.
struct tuk_filter_vm_t {
  match8_t protocol;
  match8_t tcp_flags;
  match8_t tos;
  match16_t icmp;  // the type in the high byte, the code in the low one
  match16_t src_port;
  match16_t dst_port;
  match16_t packet_length;
  match16_t vrf;
  match16_t fragment;
  union {  // of the rule's family
    tuk_filter_addresses_t<ipv4_match_t> ipv4{};
    tuk_filter_addresses_t<ipv6_match_t> ipv6;
  } addresses;
};
static_assert(offsetof(tuk_filter_vm_t, fragment) == 26 && offsetof(tuk_filter_vm_t, addresses) == 32);
static_assert(sizeof(tuk_filter_vm_t) == 32 + 2 * sizeof(ipv6_match_t));

// A rule's hardware entries, in shared memory. An id of 0 is an unused slot.
struct tuk_filter_entry_list_t {
  int32_t count = 0;
  uint32_t* ids = nullptr;
};

// Writes the fewest pairs that match exactly the values from `low` to `high` that fit `width` bits, and answers their
// number. `pairs` needs room for twice the width.
EXPORTED uint32_t tuk_filter_one_range_expand(uint32_t width, uint32_t low, uint32_t high, match32_t* pairs);

// These two may replace the list, which comes from malloc. A failure changes nothing, and neither does a lack of pairs.
EXPORTED tuk_gulvatno tuk_filter_entry_range_expand(tuk_filter_vm_t** entries, uint32_t* count, tuk_range_type_en type,
                                                    const tuk_range_array_t* ranges, const ltrace_point_t* event,
                                                    const ltrace_point_t* error);
EXPORTED tuk_gulvatno tuk_filter_expand_entry_vm(tuk_filter_vm_t** entries, uint32_t count, FilterKeyField field,
                                                 uint32_t num_pairs, const match32_t* pairs);

// Writes `width` bits in network order, and answers the number of bytes written.
EXPORTED int32_t tuk_filter_generate_prefix_mask(uint8_t* mask, int32_t prefix_length, int32_t width);

EXPORTED tuk_gulvatno tuk_filter_entry_list_alloc(uint32_t application, int32_t count, tuk_filter_entry_list_t* list);
EXPORTED void tuk_filter_entry_list_free(tuk_filter_entry_list_t* list);

EXPORTED const char* tuk_filter_key_field_str(FilterKeyField field);
EXPORTED const char* tuk_filter_range_type_str(tuk_range_type_en type);
