// What both route models do with a prefix: its leaf in the hardware, the table that holds it, and the count of routes
// by prefix length.
#pragma once

#include <array>
#include <optional>

#include "common/result.h"
#include "sdk/routes.h"
#include "vog/field.h"
#include "vog/object.h"

// Sub-kinds of a route update.
inline constexpr uint8_t route_update_readd = 20;
inline constexpr uint8_t route_update_remove = 21;

inline constexpr uint32_t no_out_label = 0xFFFFFFFF;

// One prefix on one NPU.
template <class Address>
struct Leaf {
  uint32_t trans;
  uint32_t npu;
  Address address;
  Address mask;
  uint32_t vrf;
  int destination;
  uint32_t trap_code = 0;  // stands in for a destination of 0
  uint8_t forward_class = 0;
  uint32_t flags = 0;
  uint32_t out_label = 0;
  uint8_t route_class = 0;
  uint16_t dest_compid = no_dest_compid;
  uint8_t attr_1 = 0;
  uint8_t attr_2 = 0;
};
using Ipv4Leaf = Leaf<uint32_t>;  // in network order
using Ipv6Leaf = Leaf<ipv6_addr_t>;

// Each is one SDK call, and answers its result.
int write_leaf(const Ipv4Leaf& leaf, bool replace);
int write_leaf(const Ipv6Leaf& leaf, bool replace);
int delete_leaf(const Ipv4Leaf& leaf);
int delete_leaf(const Ipv6Leaf& leaf);

enum class LeafAction { insert, update, remove };

// `parent_trans` is the transaction id of the route's next object.
void tell_operator_of_failure(const Ipv4Leaf& leaf, LeafAction action, tuk_gulvatno code,
                              std::optional<uint32_t> parent_trans = {});
// Where an IPv6 table formats the pieces of its messages' address and mask texts. Each table has its own.
struct Ipv6TextBuffers {
  struct Pieces {
    std::array<char, 10> first;                  // "%04x:%04x"
    std::array<std::array<char, 11>, 3> others;  // ":%04x:%04x"
  };
  Pieces address;
  Pieces mask;
};
void tell_operator_of_failure(const Ipv6Leaf& leaf, LeafAction action, tuk_gulvatno code, Ipv6TextBuffers& buffers,
                              std::optional<uint32_t> parent_trans = {});

// Copies of two system settings, read once the settings object exists.
EXPORTED uint32_t G_tuk_global_get_called;
EXPORTED uint32_t G_mpls_push_label_lsr_optimized;
EXPORTED uint32_t G_mpls_push_bgp_sr_lsr_optimized;
void read_lsr_settings();

// What the IPv6 table choice depends on, read once in the life of the process.
void read_ipv6_route_settings();

// The `route_in_*` flag of the hardware table for a prefix.
uint32_t ipv4_route_table(uint32_t npu, uint32_t prefix_length);
uint32_t ipv6_route_table(uint32_t npu, const ipv6_addr_t& mask);

// For the two states of an IPv4 route that is being updated.
void drop_flags_unfit_for_length(uint32_t prefix_length, vog::Field<uint32_t>& flags, vog::Field<uint32_t>& old_flags);

// A route table's shared block, which other processes read.
template <uint32_t MaxLength>
struct PrefixLengths {
  uint32_t rpf_prefixes_enabled;
  std::array<uint32_t, MaxLength + 1> routes;
  std::array<uint32_t, MaxLength + 1> rpf_prefixes;

  // Counts a route in or out, as its table operation says.
  void count(uint8_t table_op, uint32_t prefix_length) {
    if (prefix_length > MaxLength) return;
    if (table_op == vog_table_op_create) ++routes[prefix_length];
    if (table_op == vog_table_op_delete) --routes[prefix_length];
  }
};
using Ipv4PrefixLengths = PrefixLengths<32>;
using Ipv6PrefixLengths = PrefixLengths<128>;
static_assert(sizeof(Ipv4PrefixLengths) == 268 && sizeof(Ipv6PrefixLengths) == 1036);

// What `specific_init` does. False, with the size untouched, when there is no memory.
bool make_ipv4_prefix_lengths(void** block, uint32_t* size);
bool make_ipv6_prefix_lengths(void** block, uint32_t* size);
