// Expands the match of a policy-based routing rule into TCAM entries, and programs each with the rule's actions.

#include "classification/ippbr_entries.h"

#include <cstdlib>
#include <span>

#include <arpa/inet.h>

#include "common/npu.h"
#include "common/trace.h"
#include "sdk/filter.h"
#include "sdk/policer.h"
#include "sdk/trap.h"

namespace {

// Turns one rule into hardware entries for one NPU. Matches starts from a single entry with the
// plain values and multiplies it by the alternatives for flags, fragments and ranges; EntryWriter
// then writes the qualifiers, priority and actions of each result. The list of ids is hung on the
// rule before the first entry is made, which lets the delete find the entries of a creation that
// stopped halfway. The action words are built from the rule's counter, policer, FEC and
// encapsulation ids, so these must be set before the entries are created. Generations differ in
// qualifiers, action words and the way of installing.
constexpr uint16_t vrf_mask = 0x1FFF;
constexpr uint32_t highest_priority = 0x3FFFFF;

// Bits of a rule's `frag_type`.
constexpr uint16_t wants_dont_fragment = 1 << 0;
constexpr uint16_t wants_any_fragment = 1 << 1;
constexpr uint16_t wants_first_fragment = 1 << 2;
constexpr uint16_t wants_last_fragment = 1 << 3;

// An entry's fragment field is the IPv4 header's, but for its top bit, which stands for a non-zero offset.
constexpr uint32_t fragment_offset = 0x0FFF;
constexpr uint32_t more_fragments = 0x2000;
constexpr uint32_t dont_fragment = 0x4000;
constexpr uint32_t later_fragment = 0x8000;

constexpr uint32_t qualifier_tos_and_length = 0x56;
constexpr uint32_t qualifier_ipv4_length = 0x57;
constexpr uint32_t qualifier_ipv6_length = 0x58;
constexpr uint32_t qualifier_ipv4_fragment = 0x59;
constexpr uint32_t qualifier_family = 0x6A;

constexpr uint32_t action_recycle = 0x1B6;
constexpr uint32_t action_ipv4_forward = 0x74;
constexpr uint32_t action_ipv4_count_and_police = 0x75;
constexpr uint32_t action_ipv6_forward = 0x79;
constexpr uint32_t action_ipv6_count_and_police = 0x7A;

template <class Match, class Address>
Match prefix_match(const vog::Field<Address>& address, uint8_t prefix_length) {
  // An address that is not set gives a mask of zero, which matches every address.
  if (!address.is_set()) return {};
  Match match{.value = address};
  // The mask is filled as bytes over 32 or 128 bits. For IPv4 it therefore has the byte order of
  // the address, and match_addresses converts the two alike.
  tuk_filter_generate_prefix_mask(reinterpret_cast<uint8_t*>(&match.mask), prefix_length, 8 * sizeof(Address));
  return match;
}

// What a rule matches with a single value.
tuk_filter_vm_t base_entry(const srv_ippbr_st& rule) {
  tuk_filter_vm_t entry{.vrf = {static_cast<uint16_t>(rule.vrf), vrf_mask}};
  // The same flag must pick the member here and in match_addresses, which reads back the one
  // written here.
  if (rule.is_v4 != 0) {
    entry.addresses.ipv4 = {prefix_match<ipv4_match_t>(rule.src_ip_addr, rule.src_prefix_length),
                            prefix_match<ipv4_match_t>(rule.dest_ip_addr, rule.dest_prefix_length)};
  } else {
    entry.addresses.ipv6 = {prefix_match<ipv6_match_t>(rule.src_ip6_addr, rule.src_prefix_length),
                            prefix_match<ipv6_match_t>(rule.dest_ip6_addr, rule.dest_prefix_length)};
  }
  // Type 8 with code 0 gives value 0x0800 and mask 0xFFFF. Type 8 alone gives the same value with
  // mask 0xFF00, so the code is left open.
  entry.icmp.value = rule.icmp_type.value_or(0) << 8 | rule.icmp_code.value_or(0);
  entry.icmp.mask = (rule.icmp_type.is_set() ? 0xFF00 : 0) | (rule.icmp_code.is_set() ? 0x00FF : 0);
  // Value and mask are equal, so the named flags must be on and the others are not looked at: SYN
  // and ACK give 0x12 under mask 0x12. A rule that accepts any one of its flags is left to
  // tcp_flag_alternatives.
  if (rule.tcp_flags.is_set() && rule.tcp_flags_match_any == 0) entry.tcp_flags = {rule.tcp_flags, rule.tcp_flags};
  return entry;
}

std::vector<match32_t> tcp_flag_alternatives(const srv_ippbr_st& rule) {
  constexpr uint32_t highest_flag = 0x20;
  std::vector<match32_t> pairs;
  for (uint32_t flag = highest_flag; flag != 0 && rule.tcp_flags_match_any != 0; flag >>= 1) {
    // One TCAM entry cannot say "this flag or that one", so each flag gets its own pair: 0x12
    // gives 0x10/0x10 and 0x02/0x02. Without match-any the list stays empty and multiply changes
    // nothing.
    if ((rule.tcp_flags.value_or(0) & flag) != 0) pairs.push_back({flag, flag});
  }
  return pairs;
}

std::vector<match32_t> fragment_alternatives(uint16_t frag_type) {
  const uint32_t also = (frag_type & wants_dont_fragment) != 0 ? dont_fragment : 0;
  // This wish is tested first and so wins over first and last. It takes two pairs because a
  // fragment has either more to follow or a non-zero offset, and a single value and mask cannot
  // express the choice.
  if ((frag_type & wants_any_fragment) != 0)
    return {{more_fragments | also, more_fragments | also}, {later_fragment | also, later_fragment | also}};
  if ((frag_type & wants_first_fragment) != 0)
    return {{more_fragments | also, more_fragments | fragment_offset | also}};
  // The last fragment has an offset and nothing after it: value 0x8000 under mask 0xA000 when the
  // don't-fragment bit is not wanted.
  if ((frag_type & wants_last_fragment) != 0) return {{later_fragment | also, later_fragment | more_fragments | also}};
  // With no wish at all this is one pair of zeros, which leaves the number of entries as it is and
  // puts no condition on fragments.
  return {{also, also}};
}

// A rule's filter entries.
class Matches {
 public:
  // Has to be written out, since declaring the copy constructor takes the implicit default
  // constructor away.
  Matches() = default;
  // A copy would point to the same array, and the second destructor would free it again.
  Matches(const Matches&) = delete;
  ~Matches() { std::free(entries_); }

  std::span<const tuk_filter_vm_t> all() const { return {entries_, count_}; }

  tuk_gulvatno build(const srv_ippbr_st& rule) {
    // The expansion helpers get the address of this pointer and can put another array in its
    // place, so the memory comes from malloc and goes back with free.
    entries_ = static_cast<tuk_filter_vm_t*>(std::malloc(sizeof(tuk_filter_vm_t)));
    if (entries_ == nullptr) return result_no_memory;
    entries_[count_++] = base_entry(rule);

    // Each step multiplies what the earlier ones made: two alternative flags and the two pairs for
    // any fragment give four entries before the ranges are expanded.
    if (const tuk_gulvatno rc = multiply(FilterKeyField::TCP_FLAGS, tcp_flag_alternatives(rule))) return rc;
    if (const tuk_gulvatno rc = multiply(FilterKeyField::FRAG_OPT, fragment_alternatives(rule.frag_type.value_or(0))))
      return rc;
    using Type = tuk_range_type_en;
    for (const auto& [type, ranges] : {std::pair(Type::DSCP, &rule.dscp),
                                       {Type::PROTO, &rule.proto},
                                       {Type::SRC_PORT, &rule.src_port},
                                       {Type::DST_PORT, &rule.dest_port},
                                       {Type::PKT_LEN, &rule.packet_length}}) {
      // A field that the rule does not set is skipped, and its mask stays as the base entry has
      // it.
      if (!ranges->is_set()) continue;
      const tuk_gulvatno rc = tuk_filter_entry_range_expand(&entries_, &count_, type, &ranges->get(),
                                                            VOG_IPPBR_EVENT__(), VOG_IPPBR_ERROR__());
      if (rc != result_ok) return rc;
    }
    return result_ok;
  }

 private:
  tuk_gulvatno multiply(FilterKeyField field, const std::vector<match32_t>& pairs) {
    if (pairs.empty()) return result_ok;
    const tuk_gulvatno rc = tuk_filter_expand_entry_vm(&entries_, count_, field, pairs.size(), pairs.data());
    // The helper got the count by value, so it is brought up to date here, and only after success.
    // The range expansion gets the count's address instead.
    if (rc == result_ok) count_ *= pairs.size();
    return rc;
  }

  tuk_filter_vm_t* entries_ = nullptr;
  uint32_t count_ = 0;
};

// Programs one entry. After a failure it makes no more calls.
class EntryWriter {
 public:
  EntryWriter(uint32_t npu, uint32_t entry_id) : npu_(npu), entry_id_(entry_id) {}

  int result() const { return result_; }

  template <class Function, class... Arguments>
  void call(Function function, Arguments... arguments) {
    // The first negative result sticks and turns later calls into no-ops, so match_packets and its
    // helpers need no checks and the caller sees the error that came first.
    if (result_ >= 0) result_ = function(stage_pbr, npu_, entry_id_, arguments...);
  }

  template <class Function, class Match, class... Arguments>
  void if_masked(Function function, const Match& match, Arguments... arguments) {
    // A mask of 0 would match everything, so no qualifier is spent on it.
    if (match.mask != 0) call(function, match.value, match.mask, arguments...);
  }

  // Matches the low `length` bytes of the pair.
  void data(uint32_t qualifier, match32_t pair, uint32_t length) {
    // The shift moves the wanted bytes to the front of the big-endian word: 0x1234 with length 2
    // becomes 0x12340000, and the call sends the bytes 12 34. The length must be 1 to 4, as 0
    // would shift by the full width.
    const uint32_t value = htonl(pair.value << 8 * (sizeof(value) - length));
    const uint32_t mask = htonl(pair.mask << 8 * (sizeof(mask) - length));
    call(dnx_filter_program_data_qualifier, qualifier, reinterpret_cast<const uint8_t*>(&value),
         reinterpret_cast<const uint8_t*>(&mask), length);
  }

  void action(uint32_t action, uint32_t value) { call(dnx_filter_program_action, action, value, /*second_value=*/0); }

  void priority(uint32_t sequence) {
    // A larger sequence would make the unsigned subtraction below wrap around to a huge priority.
    // The error set here keeps that call from being made.
    if (result_ >= 0 && sequence > highest_priority) {
      TRACE(VOG_IPPBR_ERROR__, "sequence number too large", npu_, sequence);
      result_ = BCM_E_PARAM;
    }
    // Lower sequences get higher priorities: sequence 10 becomes 0x3FFFF5, and the highest one
    // allowed becomes 0.
    call(dnx_filter_field_entry_set_prio, highest_priority - sequence);
  }

 private:
  uint32_t npu_;
  uint32_t entry_id_;
  int result_ = BCM_E_NONE;
};

void match_addresses(EntryWriter& entry, const srv_ippbr_st& rule, const tuk_filter_vm_t& match) {
  if (rule.is_v4 != 0) {
    const tuk_filter_addresses_t<ipv4_match_t>& addresses = match.addresses.ipv4;
    entry.if_masked(dnx_filter_program_src_ipv4_addr, match32_t{ntohl(addresses.src.value), ntohl(addresses.src.mask)});
    entry.if_masked(dnx_filter_program_dest_ipv4_addr,
                    match32_t{ntohl(addresses.dst.value), ntohl(addresses.dst.mask)});
    return;
  }
  const tuk_filter_addresses_t<ipv6_match_t>& addresses = match.addresses.ipv6;
  // For IPv6 the presence of the address decides, not its mask as for IPv4, so a set address with
  // prefix length 0 is still written.
  if (rule.src_ip6_addr.is_set())
    entry.call(dnx_filter_program_src_ipv6_full_addr, &addresses.src.value, &addresses.src.mask);
  if (rule.dest_ip6_addr.is_set())
    entry.call(dnx_filter_program_dest_ipv6_full_addr, &addresses.dst.value, &addresses.dst.mask);
}

// ICMP takes the place of the source port, and of both ports on the second generation.
void match_ports(EntryWriter& entry, bool gen2, const tuk_filter_vm_t& match) {
  if (!gen2) {
    entry.if_masked(dnx_filter_program_fwd_src_L4_port, match.src_port);
    entry.if_masked(dnx_filter_program_fwd_dest_L4_port, match.dst_port);
    entry.if_masked(dnx_filter_program_fwd_src_L4_port, match.icmp);
    return;
  }
  // One qualifier holds both ports here, so a rule with just one of them writes the other with a
  // mask of 0.
  if (match.src_port.mask != 0 || match.dst_port.mask != 0) {
    entry.call(dnx_filter_program_fwd_src_dst_L4_port, match.src_port.value, match.src_port.mask, match.dst_port.value,
               match.dst_port.mask);
  }
  entry.if_masked(dnx_filter_program_fwd_src_dst_L4_port, match.icmp, /*dst_port=*/0, /*dst_mask=*/0);
}

void match_fragment(EntryWriter& entry, bool gen2, bool is_ipv4, match16_t fragment) {
  if (fragment.mask == 0) return;
  // The top bit is not a real header bit, so it has to be written as a qualifier of its own and is
  // taken out of the mask below.
  if ((fragment.mask & later_fragment) != 0) {
    gen2 ? entry.call(dnx_filter_program_ip_nonfirst_frag, is_ipv4) : entry.call(dnx_filter_program_fwd_ip_frag);
  }
  if (is_ipv4) {
    entry.data(qualifier_ipv4_fragment, {fragment.value, fragment.mask & ~later_fragment}, /*length=*/2);
  } else if ((fragment.value & more_fragments) != 0) {
    // IPv6 has no header field to compare here, so "more fragments" becomes the first-fragment
    // qualifier and the don't-fragment bit has no effect.
    entry.call(dnx_filter_program_ipv6_first_frag);
  }
}

void match_packets(EntryWriter& entry, bool gen2, const srv_ippbr_st& rule, const tuk_filter_vm_t& match) {
  const bool is_ipv4 = rule.is_v4 != 0;
  const bool joins_tos_and_length = gen2 && is_ipv4;
  const match32_t tos{match.tos.value, match.tos.mask};
  const match32_t length{match.packet_length.value, match.packet_length.mask};
  const uint32_t family = is_ipv4 ? 1 : 2;

  entry.call(dnx_filter_program_Vrf, match.vrf.value, match.vrf.mask);
  match_addresses(entry, rule, match);
  if (!joins_tos_and_length)
    entry.if_masked(is_ipv4 ? dnx_filter_program_fwd_ipv4_dscp : dnx_filter_program_fwd_ip6_traffic_class, match.tos);
  entry.if_masked(dnx_filter_program_fwd_ip_proto, match.protocol, is_ipv4);
  match_ports(entry, gen2, match);
  entry.if_masked(dnx_filter_program_fwd_tcp_flags, match.tcp_flags);
  match_fragment(entry, gen2, is_ipv4, match.fragment);
  if (!joins_tos_and_length && length.mask != 0)
    entry.data(is_ipv4 ? qualifier_ipv4_length : qualifier_ipv6_length, length, /*length=*/2);
  // Written for every entry. Value and mask are the same single bit, bit 0 for IPv4 and bit 1 for
  // IPv6, so just the entry's own family is tested.
  entry.data(qualifier_family, {family, family}, /*length=*/1);
  if (joins_tos_and_length && (tos.mask != 0 || length.mask != 0)) {
    // The TOS byte sits above the 16 bits of the length: TOS 0xB8 and length 1500 give the three
    // bytes B8 05 DC. A half that the rule does not match has zeros in the mask.
    entry.data(qualifier_tos_and_length, {tos.value << 16 | length.value, tos.mask << 16 | length.mask}, /*length=*/3);
  }
}

// In the action words, each value has a bit below it that says that it is there.

uint32_t mark_bits(const srv_ippbr_st& rule) { return rule.mark_dscp.is_set() ? rule.mark_dscp << 3 | 1 : 0; }

uint32_t recycle_word(const srv_ippbr_st& rule) {
  // Mark 10 gives 0x51 and encapsulation id 5 gives 0xB000, together 0xB051. A DSCP of at most 63
  // stays below bit 12, so the sum carries nothing over.
  return mark_bits(rule) + (rule.recycle_encap_id.is_set() ? rule.recycle_encap_id << 13 | 1 << 12 : 0);
}

uint32_t forward_word(const srv_ippbr_st& rule, uint32_t npu) {
  // The rule's own next hop comes first and the FEC of the target VRF second, while a drop
  // overrides both. If the destination is still 0, its presence bit is left out of the word.
  uint32_t destination = pbr_next_hop_of(rule);
  if (destination == 0) destination = rule.vrf_fec_id[npu];
  if (rule.drop != 0) destination = pbr_drop_destination(npu);
  return 1U << 31 | (destination != 0 ? destination << 10 | 1 << 9 : 0) | mark_bits(rule);
}

uint32_t count_and_police_word(const srv_ippbr_st& rule, uint32_t npu) {
  constexpr uint32_t meter_bits = 0x1FFFF;
  const bool policed = rule.police_rate.is_set() && static_cast<uint16_t>(rule.policer_id) != 0;
  // The meter is the id's offset from the first global policer. An offset of 5 gives 0xB, and with
  // counter 3 the whole word is 0x7000B.
  const uint32_t meter = policed ? ((rule.policer_id - dnxsdk_get_global_policer_start()) << 1 & meter_bits) | 1 : 0;
  return rule.stats_id[npu] << 17 | 1 << 16 | meter;
}

tuk_gulvatno failed(tuk_gulvatno code, const srv_ippbr_st& rule, uint32_t npu, const char* step) {
  return FAILURE(code, VOG_IPPBR_ERROR__, "rule entry failure", step, rule.trans_id, npu, rule.sequence);
}

}  // namespace

uint32_t pbr_drop_destination(uint32_t npu) {
  constexpr uint32_t drop_trap_entry = 3;
  uint32_t cpu_trap_port = 0;
  uint32_t fec = 0;
  // The call also fills in the CPU trap port, which is not used here.
  dnxsdk_trap_misc_cache_fetch(npu, drop_trap_entry, &cpu_trap_port, &fec);
  return fec;
}

void pbr_set_entry_list(srv_ippbr_st& rule, uint32_t npu, tuk_filter_entry_list_t list) {
  // The rule keeps the pointer to the ids, not a copy of them. Setting an empty list just lets go
  // of the array and does not free it, so someone else must own it by then.
  rule.entry_count.set(npu, list.count);
  rule.entry_id.set(npu, list.ids);
}

int dnxsdk_ippbr_entry_create(uint32_t npu, srv_ippbr_t rule, uint32_t group, const tuk_filter_vm_t* match,
                              uint32_t* entry_id) {
  uint32_t id = no_filter_entry;
  if (const int rc = dnx_filter_field_entry_create(stage_pbr, npu, group, &id); rc < 0) {
    failed(code_of(rc), *rule, npu, "create");
    return rc;
  }

  EntryWriter entry(npu, id);
  match_packets(entry, is_gen2(npu), *rule, *match);
  entry.priority(rule->sequence);
  if (is_gen2(npu)) {
    entry.action(rule->is_v4 != 0 ? action_ipv4_forward : action_ipv6_forward, forward_word(*rule, npu));
    entry.action(rule->is_v4 != 0 ? action_ipv4_count_and_police : action_ipv6_count_and_police,
                 count_and_police_word(*rule, npu));
  } else {
    entry.action(action_recycle, recycle_word(*rule));
  }

  // The first generation installs its entries as a group.
  int rc = entry.result();
  // On the second generation each entry is installed here by itself, and only if no earlier call
  // failed.
  if (rc >= 0 && is_gen2(npu)) rc = dnx_filter_field_entry_install(stage_pbr, npu, &id, /*flags=*/0);
  if (rc < 0) {
    failed(code_of(rc), *rule, npu, "program");
    // The half-written entry is taken out again and the caller's slot is not written, so the list
    // never names an entry that is gone.
    dnx_filter_field_entry_delete(stage_pbr, npu, id, group);
    return rc;
  }
  *entry_id = id;
  return BCM_E_NONE;
}

tuk_gulvatno srv_ippbr_entries_create(uint32_t npu, srv_ippbr_t rule) {
  TRACE(VOG_IPPBR_EVENT__, "creating entries", rule->trans_id, npu, rule->sequence, rule->vrf);
  Matches matches;
  if (const tuk_gulvatno rc = matches.build(*rule)) return failed(rc, *rule, npu, "expansion");
  tuk_filter_entry_list_t list;
  if (const tuk_gulvatno rc = tuk_filter_entry_list_alloc(vog_table_id_ippbr, matches.all().size(), &list))
    return failed(rc, *rule, npu, "list of ids");
  // Must come before the loop: from here on the rule owns the array, and the ids written through
  // slot are seen by the delete even if a later entry fails.
  pbr_set_entry_list(*rule, npu, list);

  const uint32_t group = pbr_group_of(*rule);
  uint32_t* slot = list.ids;
  for (const tuk_filter_vm_t& match : matches.all()) {
    if (const int rc = dnxsdk_ippbr_entry_create(npu, rule, group, &match, slot++); rc < 0) return code_of(rc);
    if (const int rc = dnx_filter_cache_entries_increment(stage_pbr, npu, group); rc < 0)
      return failed(code_of(rc), *rule, npu, "cache count");
  }
  // The first generation installs the group once, after the last entry, instead of once per entry.
  return is_gen2(npu) ? result_ok : code_of(dnx_filter_field_group_install(stage_pbr, npu, group));
}

void srv_ippbr_entries_delete(uint32_t npu, srv_ippbr_t rule) {
  tuk_filter_entry_list_t list{rule->entry_count[npu], static_cast<uint32_t*>(rule->entry_id[npu])};
  TRACE(VOG_IPPBR_EVENT__, "deleting entries", rule->trans_id, npu, rule->sequence, list.count);
  for (const uint32_t id : std::span(list.ids, list.count)) {
    // An entry that could not be made never wrote its id, so its slot is skipped. This relies on
    // the slots of a new list starting at 0.
    if (id == 0) continue;
    const int rc = dnx_filter_field_entry_delete(stage_pbr, npu, id, pbr_group_of(*rule));
    // A failure is traced and the loop goes on, so one stubborn entry does not keep the others in
    // hardware.
    if (rc < 0) failed(code_of(rc), *rule, npu, "delete");
  }
  tuk_filter_entry_list_free(&list);
  // Writes back what the free left in the list, so that the rule does not keep the pointer to the
  // freed array.
  pbr_set_entry_list(*rule, npu, list);
}
