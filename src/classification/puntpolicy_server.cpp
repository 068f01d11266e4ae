// IPv4 and IPv6 punt policies: a field-processor entry on each NPU of the policy that sends the matching locally
// addressed packets to the CPU through a trap, with a policer, a traffic class and a counter. Where the NPU has the
// internal KMRT lookup the entry goes into the internal punt group qualifier by qualifier; elsewhere on the second
// generation into the second generation's punt group with two action words. The destination is matched by its
// compression id, which local routes to the same address share.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include <arpa/inet.h>

#include "classification/punt_entry.h"
#include "common/callbacks.h"
#include "common/npu.h"
#include "common/objects.h"
#include "sdk/policer.h"
#include "sdk/routes.h"
#include "sdk/trap.h"
#include "services/config.h"
#include "stats/puntpolicystats_server.h"
#include "tables/ip6puntpolicy.h"
#include "tables/ippuntpolicy.h"
#include "tuk/core.h"

namespace {

constexpr uint32_t highest_priority = 0x7FFFFFFF;
constexpr uint32_t highest_gen2_priority = 0x3FFFFF;
constexpr uint32_t first_fragment_index_base = 15;  // the internal first-fragment entry of index n is n + 15
constexpr uint32_t ip_type_fragment = 5;
constexpr uint32_t first_own_punt_code = 103;  // codes from here on are the system's own
constexpr uint16_t punt_code_without_destination = 78;

// Data qualifiers.
constexpr uint32_t qualifier_protocol = 2;
constexpr uint32_t qualifier_next_header = 3;
constexpr uint32_t qualifier_in_lif = 9;
constexpr uint32_t qualifier_mld_layer = 125;
constexpr uint32_t qualifier_fragment_variant = 220;
constexpr uint8_t first_fragment_variant = 4;
constexpr uint8_t second_fragment_variant = 8;

constexpr uint8_t protocol_icmp = 1;
constexpr uint8_t protocol_gre = 47;
constexpr uint8_t protocol_esp = 50;
constexpr uint8_t next_header_fragment = 44;
constexpr uint8_t next_header_icmpv6 = 58;
constexpr std::array<uint8_t, 4> mld_types = {130, 131, 132, 143};

constexpr uint32_t layer_record_qualifier = 831;
constexpr uint32_t layer_record_mld = 14;
constexpr uint32_t layer_record_mask = 31;

constexpr uint32_t trap_code_mask = 0xFFF;
constexpr uint32_t no_trap_code = 0xFFFFFFFF;
constexpr uint32_t meter_kind_gen2 = 1;
constexpr uint32_t gen2_meter_mask = 0x7FF;

// The second generation's two action words.
constexpr uint32_t trap_word_fixed_bits = 0x400001 | 0x30000000;
constexpr uint32_t trap_word_counter_follows = 0x4000000;
constexpr uint32_t traffic_class_shift = 23;
constexpr uint32_t counter_word_meter_shift = 17;
constexpr uint32_t counter_word_without_counter = 0x10000;
constexpr uint32_t counter_word_with_counter = 0x10001;

constexpr uint16_t no_compid = 0x3FFF;
constexpr uint16_t link_local_compid = 1;
constexpr uint16_t first_unshared_compid = 13;

// The well-known link-local groups, by the last byte of 224.0.0.x or the last 16 bits of ff02::x.
struct WellKnownGroup {
  uint16_t last;
  uint16_t compid;
  bool ipv4_only;
};
constexpr WellKnownGroup well_known_groups[] = {
    {1, 9, false}, {2, 10, false}, {5, 2, false}, {6, 3, false}, {0xd, 7, false}, {22, 8, true},
};

std::optional<uint16_t> well_known_compid(uint16_t last, bool is_ipv6) {
  for (const WellKnownGroup& group : well_known_groups) {
    if (group.last == last && !(is_ipv6 && group.ipv4_only)) return group.compid;
  }
  return std::nullopt;
}

// The first of 0xFF, 0xFE, 0xFC ... 0x00 that is not above the TTL: one value that is also its own mask.
uint8_t ttl_match_byte(uint8_t ttl) {
  for (int zeros = 0; zeros < 8; ++zeros) {
    const auto byte = static_cast<uint8_t>(0xFF << zeros);
    if (byte <= ttl) return byte;
  }
  return 0;
}

enum class Variant : uint8_t { plain, first_fragment, second_fragment };

constexpr uint32_t ipv4_host_of(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return a << 24 | b << 16 | c << 8 | d;
}

struct Ipv4 {
  using Policy = srv_ippuntpolicy_st;
  static constexpr bool is_ipv6 = false;
  static constexpr uint32_t kind = punt_policy_ipv4;
  static constexpr uint32_t stage = 8;
  static constexpr uint32_t internal_group = 20;
  static constexpr uint32_t gen2_group = 135;
  static constexpr uint32_t trap_action_type = 0x81;
  static constexpr uint32_t counter_action_type = 0x82;
  static constexpr uint32_t compid_family = compid_family_ipv4;
  static constexpr TracePoint event = VOG_IPPUNTPOLICY_EVENT__;
  static constexpr TracePoint error = VOG_IPPUNTPOLICY_ERROR__;

  static bool has_destination(const Policy& policy) { return policy.dst_mask != 0; }

  // The groups 224.0.0.0/27, the link-local ones that have fixed ids.
  static constexpr uint32_t link_local_block = ipv4_host_of(224, 0, 0, 0);
  static constexpr uint32_t link_local_block_mask = 0xFFFFFFE0;
  static constexpr uint32_t last_byte_mask = 0xFF;

  // A link-local group has its fixed id.
  static std::optional<uint16_t> fixed_compid(const Policy& policy) {
    const uint32_t address = policy.dst_addr;
    if ((address & link_local_block_mask) != link_local_block) return std::nullopt;
    return well_known_compid(address & last_byte_mask, is_ipv6).value_or(link_local_compid);
  }

  using Key = uint32_t;
  static Key compid_key(const Policy& policy) { return htonl(policy.dst_addr); }
};

struct Ipv6 {
  using Policy = srv_ip6puntpolicy_st;
  static constexpr bool is_ipv6 = true;
  static constexpr uint32_t kind = punt_policy_ipv6;
  static constexpr uint32_t stage = 9;
  static constexpr uint32_t internal_group = 21;
  static constexpr uint32_t gen2_group = 136;
  static constexpr uint32_t trap_action_type = 0x83;
  static constexpr uint32_t counter_action_type = 0x84;
  static constexpr uint32_t compid_family = compid_family_ipv6;
  static constexpr TracePoint event = VOG_IP6PUNTPOLICY_EVENT__;
  static constexpr TracePoint error = VOG_IP6PUNTPOLICY_ERROR__;

  static bool has_destination(const Policy& policy) {
    const ipv6_bytes_t& mask = policy.dst_mask;
    return std::ranges::any_of(mask, [](uint8_t byte) { return byte != 0; });
  }

  // ff02::/16 and ff05::/16 share one id, but for the well-known groups of ff02 that have their own.
  static std::optional<uint16_t> fixed_compid(const Policy& policy) {
    const ipv6_bytes_t& address = policy.dst_addr;
    if (address[0] != 0xFF || (address[1] != 0x02 && address[1] != 0x05)) return std::nullopt;
    const bool middle_is_zero =
        std::all_of(address.begin() + 2, address.begin() + 14, [](uint8_t b) { return b == 0; });
    if (address[1] == 0x02 && middle_is_zero) {
      if (const auto fixed = well_known_compid(static_cast<uint16_t>(address[14] << 8 | address[15]), is_ipv6))
        return fixed;
    }
    return link_local_compid;
  }

  // The compression service keys IPv6 destinations in its own order.
  using Key = ipv6_addr_t;
  static Key compid_key(const Policy& policy) {
    ipv6_addr_t address;
    std::memcpy(address.data(), policy.dst_addr->data(), sizeof(address));
    ipv6_addr_t key;
    dnxsdk_swap_v6_route(&key, &address);
    return key;
  }
};

bool path_is_internal(uint32_t npu) { return dnxsdk_kmrt_internal_enabled(npu); }

template <class Traits>
uint32_t group_of(uint32_t npu) {
  return path_is_internal(npu) ? Traits::internal_group : Traits::gen2_group;
}

// An entry of a policy under construction on one NPU.
template <class Traits>
struct Build {
  const typename Traits::Policy& policy;
  uint32_t npu;
  Variant variant;
  FilterEntry entry;

  void byte(uint32_t qualifier, uint8_t value, uint8_t mask = 0xFF) {
    entry.data(qualifier, &value, &mask, /*length=*/1);
  }
  // The ICMP type takes the place of the source port's high byte.
  void icmp_type_as_source_port() {
    entry.program(dnx_filter_program_fwd_src_L4_port, static_cast<uint16_t>(policy.icmp_type << 8), uint16_t{0xFF00});
  }
  uint32_t counter() const { return punt_counter_of(policy, npu); }
  void trap_counter_meter(uint32_t trap_gport) {
    program_punt_trap(entry, trap_gport, policy.trap_strength);
    program_punt_counter(entry, npu, counter());
    program_punt_meter(entry, is_gen2(npu) ? meter_kind_gen2 : 0, punt_meter_of(npu, policy.policer_id));
  }
  void ttl() {
    if (policy.ttl == 0) return;
    const uint8_t match = ttl_match_byte(policy.ttl);
    entry.program(dnx_filter_program_ttl_match, match, match, Traits::is_ipv6 ? 0U : 1U);
  }
  void ports() {
    if (policy.src_port != 0 && policy.src_port_mask != 0)
      entry.program(dnx_filter_program_fwd_src_L4_port, policy.src_port.get(), policy.src_port_mask.get());
    if (policy.dst_port != 0 && policy.dst_port_mask != 0)
      entry.program(dnx_filter_program_fwd_dest_L4_port, policy.dst_port.get(), policy.dst_port_mask.get());
  }
};

bool is_mld(uint8_t type) { return std::ranges::find(mld_types, type) != mld_types.end(); }

// IPv6 policies may name their trap by a punt code.
template <class Traits>
uint32_t trap_gport_of(const typename Traits::Policy& policy, uint32_t npu) {
  return Traits::is_ipv6 ? punt_trap_gport(npu, policy.trap_dest) : policy.trap_dest.get();
}

void internal_fragments(Build<Ipv4>& build) {
  if (build.variant == Variant::first_fragment) {
    build.entry.program(dnx_filter_program_ip_frag_first);
    build.entry.program(dnx_filter_program_IpType, ip_type_fragment);
  } else if (build.policy.is_frag != 0) {
    build.entry.program(dnx_filter_program_ip_nonfirst_frag, /*is_ipv4=*/true);
    build.entry.program(dnx_filter_program_IpType, ip_type_fragment);
  }
}
void internal_fragments(Build<Ipv6>& build) {
  if (build.policy.is_frag != 0) build.byte(qualifier_next_header, next_header_fragment);
}

void internal_protocol(Build<Ipv4>& build) {
  const auto& policy = build.policy;
  if (policy.protocol == 0) return;
  build.byte(qualifier_protocol, policy.protocol);
  if (policy.protocol == protocol_gre) build.entry.program(dnx_filter_program_fwd_L4_TT_hitbit, 1U, 1U);
  if (policy.protocol == protocol_icmp) build.icmp_type_as_source_port();
  if (policy.protocol == protocol_esp && policy.spi != 0) {
    build.entry.program(dnx_filter_program_fwd_src_L4_port, static_cast<uint16_t>(policy.spi >> 16), uint16_t{0xFFFF});
    build.entry.program(dnx_filter_program_fwd_dest_L4_port, static_cast<uint16_t>(policy.spi & 0xFFFF),
                        uint16_t{0xFFFF});
  }
}
void internal_protocol(Build<Ipv6>& build) {
  const auto& policy = build.policy;
  if (policy.protocol == next_header_icmpv6 && is_mld(policy.icmp_type) && is_gen2(build.npu)) {
    build.byte(qualifier_next_header, 0);
    // This qualifier names no entry: it goes to the one just created.
    build.entry.program([](uint32_t stage, uint32_t npu, uint32_t /*entry*/) {
      return dnx_filter_program_qualifier_LayerRecordType(stage, npu, layer_record_qualifier, layer_record_mld,
                                                          layer_record_mask);
    });
    build.icmp_type_as_source_port();
    return;
  }
  if (policy.protocol == 0) return;
  build.byte(qualifier_next_header, policy.protocol);
  if (policy.protocol == next_header_icmpv6 && policy.icmp_type != 0) build.icmp_type_as_source_port();
}

void internal_addresses(Build<Ipv4>& build) {
  const auto& policy = build.policy;
  if (policy.dst_addr != 0 && policy.dst_mask != 0 && policy.dest_compid != no_compid)
    build.entry.program(dnx_filter_program_fwd_dest_compid, policy.dest_compid.get());
  if (policy.src_addr != 0 && policy.src_mask != 0)
    build.entry.program(dnx_filter_program_fwd_src_ipv4_addr, htonl(policy.src_addr), htonl(policy.src_mask));
}
bool is_zero(const ipv6_bytes_t& address) {
  return std::ranges::all_of(address, [](uint8_t byte) { return byte == 0; });
}
void internal_addresses(Build<Ipv6>& build) {
  const auto& policy = build.policy;
  if (policy.punt_code < first_own_punt_code && policy.punt_code != punt_code_without_destination)
    build.entry.program(dnx_filter_program_fwd_dest_compid, is_zero(policy.dst_addr) ? 0U : policy.dest_compid.get());
  if (!is_zero(policy.src_addr))
    build.entry.program(dnx_filter_program_qual_FwdSrcIp6, &policy.src_addr.get(), &policy.src_mask.get());
}

// The entry in the internal punt group, qualifier by qualifier.
template <class Traits>
void build_internal(Build<Traits>& build) {
  const auto& policy = build.policy;
  const bool unprioritised = Traits::is_ipv6 && policy.punt_code >= first_own_punt_code;
  build.entry.priority(unprioritised ? 0 : highest_priority - policy.priority);
  internal_fragments(build);
  if (policy.in_lif != 0) {
    const auto lif = static_cast<uint16_t>(policy.in_lif);
    const std::array<uint8_t, 2> value = {static_cast<uint8_t>(lif >> 8), static_cast<uint8_t>(lif)};
    const std::array<uint8_t, 2> mask = {0x7F, 0xFF};
    build.entry.data(qualifier_in_lif, value.data(), mask.data(), /*length=*/2);
  }
  if constexpr (Traits::is_ipv6) {
    if (policy.spi != 0) build.entry.program(dnx_filter_program_kmrt_spi_var, policy.spi.get(), 0xFFFFFFFFU);
  }
  if (policy.port_var != 0) build.entry.program(dnx_filter_program_port_var, 0U, 1U, 0U);
  if (policy.vsi_profile != 0 && !platform_am_i_rp_plus_datapath())
    build.entry.program(dnx_filter_program_vsi_profile, 2U, 2U);
  internal_protocol(build);
  build.ports();
  internal_addresses(build);
  build.ttl();
  build.trap_counter_meter(trap_gport_of<Traits>(policy, build.npu));
  build.entry.program(dnx_filter_program_prio_int_action, static_cast<uint8_t>(policy.traffic_class));
}

void gen2_fragments(Build<Ipv4>& build) {
  if (build.policy.is_frag == 0) return;
  const uint8_t variant = build.variant == Variant::second_fragment ? second_fragment_variant : first_fragment_variant;
  build.byte(qualifier_fragment_variant, variant, variant);
  build.entry.program(dnx_filter_program_IpType, ip_type_fragment);
}
void gen2_fragments(Build<Ipv6>& build) { internal_fragments(build); }

void gen2_protocol(Build<Ipv4>& build) {
  const auto& policy = build.policy;
  build.ttl();
  if (policy.protocol == 0) return;
  build.entry.program(dnx_filter_program_ip_proto, policy.protocol.get(), uint8_t{0xFF}, 1U);
  if (policy.protocol == protocol_icmp)
    build.entry.program(dnx_filter_program_fwd_src_dst_L4_port, static_cast<uint16_t>(policy.icmp_type << 8),
                        uint16_t{0xFF00}, uint16_t{0}, uint16_t{0});
}
void gen2_protocol(Build<Ipv6>& build) {
  const auto& policy = build.policy;
  const auto icmp_as_source_port = [&] {
    build.entry.program(dnx_filter_program_fwd_src_dst_L4_port, static_cast<uint16_t>(policy.icmp_type << 8),
                        uint16_t{0xFF00}, uint16_t{0}, uint16_t{0});
  };
  if (policy.protocol == next_header_icmpv6 && is_mld(policy.icmp_type)) {
    build.byte(qualifier_next_header, 0);
    build.byte(qualifier_mld_layer, 0x0F, 0x1F);
    icmp_as_source_port();
    return;
  }
  if (policy.protocol == 0) return;
  build.byte(qualifier_next_header, policy.protocol);
  if (policy.protocol == next_header_icmpv6) icmp_as_source_port();
}

void gen2_addresses(Build<Ipv4>& build) {
  const auto& policy = build.policy;
  if (policy.dst_addr != 0 && policy.dst_mask != 0 && policy.dest_compid != no_compid)
    build.entry.program(dnx_filter_program_fwd_dest_ipv4_addr, policy.dst_addr.get(), policy.dst_mask.get());
  // A compid of 0x3FFF counts here as one of 13 and more.
  if (policy.dest_compid >= first_unshared_compid) build.entry.program(dnx_filter_program_VrfVal, policy.vrf.get());
  if (policy.src_addr != 0 && policy.src_mask != 0)
    build.entry.program(dnx_filter_program_fwd_src_ipv4_addr, htonl(policy.src_addr), htonl(policy.src_mask));
}
void gen2_addresses(Build<Ipv6>& build) {
  const auto& policy = build.policy;
  if (!is_zero(policy.dst_addr))
    build.entry.program(dnx_filter_program_src_dst_ipv6_full_addr, &policy.dst_addr.get(), &policy.dst_mask.get(), 0U);
  if (policy.dest_compid >= first_unshared_compid) build.entry.program(dnx_filter_program_VrfVal, policy.vrf.get());
  build.entry.program(dnx_filter_program_src_dst_ipv6_full_addr, &policy.src_addr.get(), &policy.src_mask.get(), 1U);
  build.ttl();
}

// The code, forward strength and trap strength of the trap, the traffic class, and whether a counter follows.
template <class Traits>
uint32_t trap_action_word(const typename Traits::Policy& policy, uint32_t counter) {
  const uint32_t destination = policy.trap_dest;
  const uint32_t code = is_trap_gport(destination) ? destination & trap_code_mask : no_trap_code;
  const uint32_t forward_strength = destination >> 12 & 0xF;
  uint32_t word = (code + (forward_strength << 9) + (uint32_t{policy.trap_strength} << 13)) << 1;
  word |= policy.traffic_class << traffic_class_shift | trap_word_fixed_bits;
  return counter != 0 ? word | trap_word_counter_follows : word;
}

// The meter, and the counter where there is one.
uint32_t counter_action_word(uint32_t policer_id, uint32_t counter) {
  const uint32_t meter = (policer_id & gen2_meter_mask) << counter_word_meter_shift;
  if (counter == 0) return meter + counter_word_without_counter;
  const uint32_t id_mask = static_cast<int32_t>(counter) < 0 ? 0x7FF7FFF : 0x1FFF7FFF;
  return meter + ((counter & id_mask) << 1) + counter_word_with_counter;
}

// The entry in the second generation's punt group, with its two action words.
template <class Traits>
void build_gen2(Build<Traits>& build) {
  const auto& policy = build.policy;
  build.entry.priority(highest_gen2_priority - policy.priority);
  gen2_fragments(build);
  if (policy.in_lif != 0) build.entry.program(dnx_filter_program_global_in_lif, policy.in_lif.get(), 0x7FFFU);
  if (policy.port_var != 0) build.entry.program(dnx_filter_program_port_var, 0U, 1U, 0U);
  if (policy.vsi_profile != 0) build.entry.program(dnx_filter_program_vsi_profile, 1U, 1U);
  gen2_protocol(build);
  const bool source_pair = policy.src_port != 0 && policy.src_port_mask != 0;
  const bool destination_pair = policy.dst_port != 0 && policy.dst_port_mask != 0;
  if (source_pair || destination_pair)
    build.entry.program(dnx_filter_program_fwd_src_dst_L4_port, policy.src_port.get(), policy.src_port_mask.get(),
                        policy.dst_port.get(), policy.dst_port_mask.get());
  gen2_addresses(build);
  const uint32_t counter = build.counter();
  build.entry.action(Traits::trap_action_type, trap_action_word<Traits>(policy, counter));
  build.entry.action(Traits::counter_action_type, counter_action_word(policy.policer_id, counter));
  if (build.entry.failed()) TRACE(Traits::error, "punt action failed", policy.trans_id, build.npu, build.entry.id());
}

// Builds one entry; an update reopens `id` and reinstalls it. Answers the SDK's result and leaves no entry behind
// when the build fails. The first generation without the internal lookup has no entry to build.
template <class Traits>
int build_entry(const typename Traits::Policy& policy, uint32_t npu, Variant variant, bool reinstall, uint32_t& id) {
  if (!path_is_internal(npu) && !is_gen2(npu)) {
    id = no_filter_entry;
    return BCM_E_NONE;
  }
  Build<Traits> build{policy, npu, variant, FilterEntry(Traits::stage, npu, group_of<Traits>(npu))};
  build.entry.create(id);
  if (path_is_internal(npu)) {
    build_internal(build);
  } else {
    build_gen2(build);
  }
  return build.entry.finish(reinstall, id);
}

// The second entry of an IPv4 fragment policy: the first fragment on the internal path, under the index of the
// port-variable flag; elsewhere the second fragment variant.
struct EntryPlan {
  Variant variant;
  uint32_t new_id;
};

std::optional<EntryPlan> second_entry_of(const srv_ippuntpolicy_st& policy, uint32_t npu) {
  if (policy.is_frag == 0) return std::nullopt;
  if (path_is_internal(npu)) return EntryPlan{Variant::first_fragment, policy.port_var + first_fragment_index_base};
  return EntryPlan{Variant::second_fragment, no_filter_entry};
}

template <class Traits>
tuk_gulvatno failed_build(const typename Traits::Policy& policy, uint32_t npu, int rc) {
  return FAILURE(code_of(rc), Traits::error, "punt entry build failed", policy.trans_id, npu, policy.punt_code,
                 policy.protocol, policy.dst_port, policy.vrf, rc);
}

template <class Traits>
void traced_success(const typename Traits::Policy& policy, uint32_t npu) {
  TRACE(Traits::event, "punt entries programmed", policy.trans_id, npu, policy.punt_code, policy.protocol,
        policy.dst_port, policy.vrf, policy.entry_id[npu]);
}

template <class Traits>
bool is_for(const typename Traits::Policy& policy, uint32_t npu) {
  return npu < max_npus && has_npu(policy.punt_npu_mask, npu);
}

void remove_entry(uint32_t stage, uint32_t npu, uint32_t group, uint32_t id) {
  if (id != no_filter_entry) dnx_filter_field_entry_delete(stage, npu, id, group);
}

// Both entries of a fragment policy, or none.
template <class Traits>
tuk_gulvatno create_entries(typename Traits::Policy& policy) {
  const uint32_t npu = tuk_core_get_npu_id(&policy);
  if (!is_for<Traits>(policy, npu)) return result_ok;
  uint32_t first = no_filter_entry;
  if (const int rc = build_entry<Traits>(policy, npu, Variant::plain, /*reinstall=*/false, first))
    return failed_build<Traits>(policy, npu, rc);
  if constexpr (!Traits::is_ipv6) {
    if (const std::optional<EntryPlan> second = second_entry_of(policy, npu)) {
      uint32_t id = second->new_id;
      if (const int rc = build_entry<Traits>(policy, npu, second->variant, /*reinstall=*/false, id)) {
        remove_entry(Traits::stage, npu, group_of<Traits>(npu), first);
        return failed_build<Traits>(policy, npu, rc);
      }
      policy.frag_entry_id.set(npu, id);
    }
  }
  policy.entry_id.set(npu, first);
  traced_success<Traits>(policy, npu);
  return result_ok;
}

// Answers the first failed delete.
template <class Traits>
int delete_entries(typename Traits::Policy& policy, uint32_t npu) {
  FirstSdkFailure first_failure;
  const auto remove = [&](vog::Elements<uint32_t>& ids) {
    const uint32_t id = ids[npu];
    if (id == no_filter_entry) return;
    if (const int rc = dnx_filter_field_entry_delete(Traits::stage, npu, id, group_of<Traits>(npu)); rc < 0) {
      first_failure.note(rc);
      return;
    }
    ids.set(npu, no_filter_entry);
  };
  remove(policy.entry_id);
  if constexpr (!Traits::is_ipv6) remove(policy.frag_entry_id);
  return first_failure;
}

template <class Traits>
bool holds_entries(const typename Traits::Policy& policy, uint32_t npu) {
  if (npu >= max_npus) return false;
  if constexpr (!Traits::is_ipv6) {
    if (policy.frag_entry_id[npu] != no_filter_entry) return true;
  }
  return policy.entry_id[npu] != no_filter_entry;
}

// A failed delete is answered in both families: the policy then stays, and a repeated delete reaches the entry that
// would otherwise punt on with no policy behind it. An NPU outside the punt mask holds entries only where an update
// that took it out could not delete them all: those go too.
template <class Traits>
tuk_gulvatno remove_entries(typename Traits::Policy& policy) {
  const uint32_t npu = tuk_core_get_npu_id(&policy);
  if (!is_for<Traits>(policy, npu) && !holds_entries<Traits>(policy, npu)) return result_ok;
  return code_of(delete_entries<Traits>(policy, npu));
}

// An NPU that the object's mask no longer holds gives up its entries, or its delete would never reach them; where that
// fails, it stays in the mask with the entries that are left.
template <class Traits>
tuk_gulvatno leave(typename Traits::Policy& policy, typename Traits::Policy& old) {
  const tuk_gulvatno rc = remove_entries<Traits>(old);
  const uint32_t npu = tuk_core_get_npu_id(&policy);
  policy.entry_id.set(npu, old.entry_id[npu]);
  if constexpr (!Traits::is_ipv6) policy.frag_entry_id.set(npu, old.frag_entry_id[npu]);
  return left_unless_failed(policy, npu, rc);
}

template <class Traits>
tuk_gulvatno update_entries(typename Traits::Policy& policy, typename Traits::Policy& old) {
  if (leaves_mask(old, policy)) return leave<Traits>(policy, old);
  // One that joins has no entries to reinstall, and installs them as the create does.
  if (joins_mask(old, policy)) return create_entries<Traits>(policy);
  const uint32_t npu = tuk_core_get_npu_id(&policy);
  // One that the punt mask no longer holds gives up its entries too; where that fails, it keeps those that are left,
  // for a retry, the next update or the delete.
  if (!is_for<Traits>(policy, npu)) return remove_entries<Traits>(policy);
  // Only an installed entry can be reinstalled: an NPU whose create failed, and which so holds no entry, makes and
  // installs both entries, or none, as the create does.
  const bool held = policy.entry_id[npu] != no_filter_entry;
  uint32_t first = policy.entry_id[npu];
  if (const int rc = build_entry<Traits>(policy, npu, Variant::plain, /*reinstall=*/held, first))
    return failed_build<Traits>(policy, npu, rc);
  if constexpr (!Traits::is_ipv6) {
    if (const std::optional<EntryPlan> second = second_entry_of(policy, npu)) {
      const bool second_held = policy.frag_entry_id[npu] != no_filter_entry;
      uint32_t id = second_held ? policy.frag_entry_id[npu] : second->new_id;
      if (const int rc = build_entry<Traits>(policy, npu, second->variant, /*reinstall=*/second_held, id)) {
        if (!held) remove_entry(Traits::stage, npu, group_of<Traits>(npu), first);
        return failed_build<Traits>(policy, npu, rc);
      }
      policy.frag_entry_id.set(npu, id);
    }
  }
  policy.entry_id.set(npu, first);
  return result_ok;
}

// The compression id of the destination: fixed for the link-local groups, allocated for any other destination with a
// mask, and none without.
template <class Traits>
tuk_gulvatno reserve_compid(typename Traits::Policy& policy) {
  uint16_t compid = no_compid;
  if (const std::optional<uint16_t> fixed = Traits::fixed_compid(policy)) {
    compid = *fixed;
  } else if (Traits::has_destination(policy) && policy.holds_compid == 0) {
    const typename Traits::Key key = Traits::compid_key(policy);
    if (const tuk_gulvatno rc =
            dnx_dest_compid_alloc_compid(&key, static_cast<uint16_t>(policy.vrf), Traits::compid_family, &compid))
      return rc;
    policy.holds_compid.set(1);
  } else if (policy.holds_compid != 0) {
    compid = static_cast<uint16_t>(policy.dest_compid.get());
  }
  policy.dest_compid.set(compid);
  return result_ok;
}

template <class Traits>
void release_compid(typename Traits::Policy& policy) {
  if (policy.holds_compid == 0) return;
  const typename Traits::Key key = Traits::compid_key(policy);
  dnx_dest_compid_delete_compid(&key, static_cast<uint16_t>(policy.vrf), Traits::compid_family);
  policy.holds_compid.set(0);
}

}  // namespace

tuk_gulvatno srv_ippuntpolicy_reserve_id(srv_ippuntpolicy_t policy) { return reserve_compid<Ipv4>(*policy); }
tuk_gulvatno srv_ip6puntpolicy_reserve_id(srv_ip6puntpolicy_t policy) { return reserve_compid<Ipv6>(*policy); }

// A policy's destination never changes in an update, as it is part of the key.
tuk_gulvatno srv_ippuntpolicy_update_reserve_id(srv_ippuntpolicy_t policy, srv_ippuntpolicy_t /*old*/) {
  return reserve_compid<Ipv4>(*policy);
}
tuk_gulvatno srv_ip6puntpolicy_update_reserve_id(srv_ip6puntpolicy_t policy, srv_ip6puntpolicy_t /*old*/) {
  return reserve_compid<Ipv6>(*policy);
}

tuk_gulvatno srv_ippuntpolicy_update_release_id(srv_ippuntpolicy_t policy, srv_ippuntpolicy_t old) {
  if (policy->dest_compid != old->dest_compid) release_compid<Ipv4>(*old);
  return result_ok;
}
tuk_gulvatno srv_ip6puntpolicy_update_release_id(srv_ip6puntpolicy_t policy, srv_ip6puntpolicy_t old) {
  if (policy->dest_compid != old->dest_compid) release_compid<Ipv6>(*old);
  return result_ok;
}

tuk_gulvatno srv_ippuntpolicy_release_id(release_id_ctx_t* ctx) {
  if (auto* policy = object_as<srv_ippuntpolicy_st>(ctx->obj)) release_compid<Ipv4>(*policy);
  return result_ok;
}
tuk_gulvatno srv_ip6puntpolicy_release_id(release_id_ctx_t* ctx) {
  if (auto* policy = object_as<srv_ip6puntpolicy_st>(ctx->obj)) release_compid<Ipv6>(*policy);
  return result_ok;
}

tuk_gulvatno srv_ippuntpolicy_pre_create_rdesc(rdesc_ctx_t* ctx) {
  return tuk_srv_puntpolicystats_cre_upd(punt_policy_ipv4, ctx->new_obj, 1);
}
tuk_gulvatno srv_ip6puntpolicy_pre_create_rdesc(rdesc_ctx_t* ctx) {
  return tuk_srv_puntpolicystats_cre_upd(punt_policy_ipv6, ctx->new_obj, 1);
}
tuk_gulvatno srv_ippuntpolicy_post_delete_rdesc(rdesc_ctx_t* ctx) {
  return tuk_srv_puntpolicystats_remove(punt_policy_ipv4, ctx->old_obj);
}
tuk_gulvatno srv_ip6puntpolicy_post_delete_rdesc(rdesc_ctx_t* ctx) {
  return tuk_srv_puntpolicystats_remove(punt_policy_ipv6, ctx->old_obj);
}

tuk_gulvatno srv_ippuntpolicy_create(srv_ippuntpolicy_t policy) { return create_entries<Ipv4>(*policy); }
tuk_gulvatno srv_ip6puntpolicy_create(srv_ip6puntpolicy_t policy) { return create_entries<Ipv6>(*policy); }

tuk_gulvatno srv_ippuntpolicy_update(vog_srv_update_context_t* ctx) {
  return update_entries<Ipv4>(*vog_srv_base_to_ippuntpolicy(ctx->new_obj), *vog_srv_base_to_ippuntpolicy(ctx->old_obj));
}
tuk_gulvatno srv_ip6puntpolicy_update(vog_srv_update_context_t* ctx) {
  return update_entries<Ipv6>(*vog_srv_base_to_ip6puntpolicy(ctx->new_obj),
                              *vog_srv_base_to_ip6puntpolicy(ctx->old_obj));
}

tuk_gulvatno srv_ippuntpolicy_delete(srv_ippuntpolicy_t policy) { return remove_entries<Ipv4>(*policy); }
tuk_gulvatno srv_ip6puntpolicy_delete(srv_ip6puntpolicy_t policy) { return remove_entries<Ipv6>(*policy); }

GETS_SUCCEED(ippuntpolicy)
GETS_SUCCEED(ip6puntpolicy)
