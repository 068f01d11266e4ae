/*
 * Carries out the ACL calls of the SDK on the tables of hw and the entries of tcam. An add checks
 * the NPU, and the field group where the descriptor names one, turns the descriptor into named
 * values and gives back an entry id, which the caller needs for the later delete, install and
 * stats calls. Field groups tie these calls together: an entry is removed or installed under the
 * group it was added to. Exem ids are separate: they are taken from a pool, programmed while held,
 * and given back.
 */
#include "asic/acl.h"

#include <algorithm>

#include <arpa/inet.h>

#include "sdk/acl.h"
#include "services/config.h"

using asic::Values;
using namespace tcam;

namespace {

// Takes three kinds of value: a plain number is set as it is, an IPv4 match is turned to host
// order first, and anything else is a value with a mask. Without a value the field stays out of
// the entry altogether.
template <class T>
void put(Values& entry, std::string_view name, const std::optional<T>& given) {
  if (!given) return;
  if constexpr (std::is_integral_v<T>) {
    entry.set(name, *given);
  } else if constexpr (std::is_same_v<T, ipv4_match_t>) {
    entry.merge(match(name, ntohl(given->value), ntohl(given->mask)));
  } else {
    entry.merge(match(name, given->value, given->mask));
  }
}

// For what is 0 in most entries.
void put_unless_zero(Values& entry, const Values& options) {
  // Leaves out the zeros, so 0 and "not given" look the same in the entry. Fields where a 0 has a
  // meaning of its own go through put_valid or are set directly.
  for (const auto& [name, value] : options) {
    if (value.number() != 0) entry.set(name, value);
  }
}

// Turns the order round, so that a lower sequence gets a higher priority: sequence 0 gives
// 0x7FFFFFFF and sequence 10 gives 0x7FFFFFF5. The top bit of the sequence is dropped, which keeps
// the subtraction from wrapping, but 0x80000000 gets the same priority as 0.
uint32_t priority_in_sequence(uint32_t sequence) { return 0x7FFFFFFF - (sequence & 0x7FFFFFFF); }

// What a field is in an entry, where its valid word says that it is there.
template <class T>
void put_valid(Values& entry, std::string_view name, uint32_t valid, const T& slot) {
  put(entry, name, valid != 0 ? std::optional(slot) : std::nullopt);
}

// What the descriptors of both IP families hold alike.
template <class Desc>
Values ip_values_of(const Desc& ace) {
  // The priority is the descriptor's own here, whereas the L2 and hybrid adds work it out from the
  // sequence and hand it back.
  Values entry{{"priority", ace.priority}, {"acl_id", ace.acl_id}, {"sequence", ace.sequence}};
  // Set whenever it is valid, also when it is 0, so that an action of 0 can be told from no
  // action.
  if (ace.ace_action_valid != 0) entry.set("ace_action", ace.ace_action);
  // The valid word alone is not enough: a valid fragment type of 0 leaves the field out as well.
  const bool not_first_fragments = ace.fragment_type_valid != 0 && ace.fragment_type != 0;
  put_unless_zero(entry, {{"forward_action", ace.forward_action},
                          {"fragment", not_first_fragments ? ip_frag_not_first : 0},
                          {"entry_option", ace.entry_option},
                          {"special_action", ace.special_action},
                          {"verify_mode", ace.verify_mode},
                          {"spare_entry_id", ace.spare_entry_id},
                          {"acl_id_mask", ace.acl_id_mask},
                          {"exem_id", ace.exem_id},
                          {"counter", ace.stats_ids[1]},
                          {"rif", ace.rif},
                          {"rif_option", ace.rif_option}});
  put_valid(entry, "fec", ace.fec_valid, ace.fec);
  put_valid(entry, "tcp_flags", ace.tcp_flags_valid, ace.tcp_flags);
  // The ICMP type and code are matched where the source port is.
  put_valid(entry, "src_port", ace.icmp_valid, ace.icmp);
  put_valid(entry, "src_port", ace.src_port_valid, ace.src_port);
  put_valid(entry, "dst_port", ace.dst_port_valid, ace.dst_port);
  put_valid(entry, "packet_length", ace.packet_length_valid, ace.packet_length);
  put_valid(entry, "byte_match", ace.byte_match_valid, ace.byte_match);
  put_valid(entry, "match_option", ace.match_option_valid, ace.match_option);
  put_valid(entry, "action_value", ace.action_value_valid, ace.action_value);
  put_valid(entry, "result_value", ace.result_value_valid, ace.result_value);
  // has_user_matches switches all slots off at once, whatever their own valid words say. A slot
  // that is skipped keeps its number, so slot 2 is still named by 2 when 0 and 1 are unused.
  for (size_t i = 0; i < ace.user_matches.size() && ace.has_user_matches != 0; ++i) {
    const ace_user_match_t& user = ace.user_matches[i];
    if (user.valid == 0) continue;
    entry.merge(match(numbered("user", i), user.value, user.mask));
    // The selector is set also when it is 0, since it belongs to the match beside it.
    entry.set(numbered("user_selector", i), user.selector);
  }
  return entry;
}

Values values_of(const ipv4_ace_desc_t& ace) {
  Values entry = ip_values_of(ace);
  put_unless_zero(entry, {{"direction_value", ace.direction_value},
                          {"direction_option", ace.direction_option},
                          {"egress_stats_word", ace.egress_stats_word}});
  put_valid(entry, "protocol", ace.protocol_valid, ace.protocol);
  put_valid(entry, "src_ipv4", ace.src_address_valid, ace.src_address);
  put_valid(entry, "dst_ipv4", ace.dst_address_valid, ace.dst_address);
  put_valid(entry, "dscp", ace.dscp_valid, ace.dscp);
  put_valid(entry, "src_range_id", ace.src_range_valid, ace.src_range_id);
  put_valid(entry, "dst_range_id", ace.dst_range_valid, ace.dst_range_id);
  put_valid(entry, "aux_match", ace.aux_match_valid, ace.aux_match);
  return entry;
}

// Both the entry's match and the key of the recycle count use this, so an invalid field means 0 in
// both places, whatever is left in its slot.
uint16_t egress_match_value(const ipv6_ace_desc_t& ace) { return ace.egress_match_valid != 0 ? ace.egress_match : 0; }

// In the second mode the two top bits say what kind of value follows.
Values egress_match_of(const ipv6_ace_desc_t& ace) {
  const uint16_t value = egress_match_value(ace);
  if (ace.egress_match_mode == 0) return match("egress_match", value, 0xFFFF);
  // A value of 5 becomes 0xC005 with flat queues and 0x8005 otherwise. The SDK is asked about its
  // queues on generation 1 only; on others the first test settles it.
  const bool flat_queues = setting::generation == 1 && !dnxsdk_is_hqos_enabled();
  return match("egress_match", value | (flat_queues ? 0xC000 : 0x8000), 0xBFFF);
}

Values values_of(const ipv6_ace_desc_t& ace, uint32_t stage) {
  Values entry = ip_values_of(ace);
  // The next header is stored under the same name as the IPv4 protocol. The hybrid add below
  // differs: it keeps the two apart.
  put_valid(entry, "protocol", ace.next_header_valid, ace.next_header);
  put_valid(entry, "src_ipv6", ace.src_address_valid, ace.src_address);
  put_valid(entry, "dst_ipv6", ace.dst_address_valid, ace.dst_address);
  put_valid(entry, "traffic_class", ace.traffic_class_valid, ace.traffic_class);
  put_valid(entry, "header_option", ace.header_option_valid, ace.header_option);
  put_valid(entry, "direction_option", ace.direction_option_valid, ace.direction_option);
  put_valid(entry, "egress_value", ace.egress_value_valid, ace.egress_value);
  // An egress entry has this match even when the descriptor's field is not valid. In the first
  // mode it then compares all 16 bits with 0.
  if (stage == stage_ipv6_acl_egress) entry.merge(egress_match_of(ace));
  return entry;
}

int add_new(uint32_t stage, uint32_t npu, uint32_t group, const Values& entry, uint32_t* entry_id) {
  *entry_id = no_filter_entry;
  // The caller's id was overwritten just before, so a stale id in it never reaches the add as if
  // it named an entry.
  return add(stage, npu, group, entry, *entry_id);
}

template <class Desc>
int program_exem(const asic::Call& call, const Desc& ace, bool add) {
  // The id must have come from dnxsdk_acl_exem_id_req on the same NPU and not have been freed
  // since. This holds for removing the row as well as for adding it.
  if (!hw::acl_exem_ids.is_held(ace.npu, ace.exem_id)) return BCM_E_NOT_FOUND;
  return add ? call.store(asic::Mode::insert, hw::acl_exem, ace.npu, {ace.exem_id})
             : hw::acl_exem.erase(ace.npu, {ace.exem_id});
}

// The stage whose TCAM holds a field group of the IPv4, IPv6 or scale ACLs, and the one whose cache installs it:
// both families name their caches by the IPv4 stages.
struct GroupHome {
  uint32_t group, stage, cache_stage;
};
// An IPv6 ingress entry, for example, is added with stage_ipv6_acl_ingress, but its cache is
// installed with stage_ipv4_acl_ingress. A new field group of these ACLs needs a row here, or its
// adds and cache installs answer BCM_E_PARAM. The L2 group has none, as its calls name no stage.
constexpr GroupHome group_homes[] = {
    {group_ipv4_acl_ingress, stage_ipv4_acl_ingress, stage_ipv4_acl_ingress},
    {group_ipv4_acl_external, stage_ipv4_acl_ingress, stage_ipv4_acl_ingress},
    {group_ipv4_acl_egress, stage_ipv4_acl_egress, stage_ipv4_acl_egress},
    {group_ipv6_acl_ingress, stage_ipv6_acl_ingress, stage_ipv4_acl_ingress},
    {group_ipv6_acl_external, stage_ipv6_acl_ingress, stage_ipv4_acl_ingress},
    {group_ipv6_acl_egress, stage_ipv6_acl_egress, stage_ipv4_acl_egress},
    {group_ipv6_acl_egress_gen1, stage_ipv6_acl_egress, stage_ipv4_acl_egress},
    {group_of_scale_acl(true, false), stage_scale_acl, stage_scale_acl},
    {group_of_scale_acl(false, false), stage_scale_acl, stage_scale_acl},
    {group_of_scale_acl(true, true), stage_scale_acl, stage_scale_acl},
    {group_of_scale_acl(false, true), stage_scale_acl, stage_scale_acl},
};

// Gives null for a group without a row, which both users turn into a refusal.
const GroupHome* home_of(uint32_t group) {
  const auto* home = std::ranges::find(group_homes, group, &GroupHome::group);
  return home != std::end(group_homes) ? home : nullptr;
}

bool is_in_stage(uint32_t group, uint32_t stage) {
  const GroupHome* home = home_of(group);
  return home != nullptr && home->stage == stage;
}

int count_recycle_entry(uint32_t npu, const ipv6_ace_desc_t& ace, int change) {
  const asic::Key key{ace.acl_id, egress_match_value(ace)};
  // Counts the adds for one pair of ACL id and egress match value. A missing row counts as 0, so
  // the first add creates it with 1. After two adds, one delete leaves 1 and the next removes the
  // row. A delete without any add comes to -1 and answers whatever the erase does.
  const int64_t adds = hw::acl_recycle_entry.find(npu, key).value_or(Values()).number("adds") + change;
  return adds > 0 ? hw::acl_recycle_entry.write(asic::Mode::put, npu, key, {{"adds", adds}})
                  : hw::acl_recycle_entry.erase(npu, key);
}

}  // namespace

// The NPU is ignored: the setting holds for all of them alike.
bool dnxsdk_v4_etcam_ingress_acl_enable(uint32_t /*npu*/) { return setting::ipv4_acls_external != 0; }
bool dnxsdk_v6_etcam_ingress_acl_enable(uint32_t /*npu*/) { return setting::ipv6_acls_external != 0; }
bool dnxsdk_etcam_ingress_acl_enable(uint32_t npu, bool is_ipv4) {
  return is_ipv4 ? dnxsdk_v4_etcam_ingress_acl_enable(npu) : dnxsdk_v6_etcam_ingress_acl_enable(npu);
}
// Bit 0 of the setting is for IPv4 and bit 1 for IPv6, so 3 turns on both and 2 turns on IPv6
// alone.
bool dnxsdk_ingress_acl_udk(bool is_ipv4) { return (setting::acl_user_keys & (is_ipv4 ? 1 : 2)) != 0; }

// A descriptor that names another NPU than the call is refused.
int dnxsdk_ipv4_acl_field_group_entry_add(uint32_t stage, uint32_t npu, const ipv4_ace_desc_t* ace,
                                          uint32_t* entry_id) {
  return SDK_CALL(stage, npu, ace->key_flags, ace->acl_id, ace->sequence, ace->verify_mode).run([&](const asic::Call&) {
    // The group has to live in the stage named by the call: an IPv6 group given with an IPv4 stage
    // is refused before anything is written.
    if (!is_in_stage(ace->key_flags, stage) || ace->npu != npu) return BCM_E_PARAM;
    return add_new(stage, npu, ace->key_flags, values_of(*ace), entry_id);
  });
}

int dnxsdk_ipv6_acl_field_group_entry_add(uint32_t stage, uint32_t npu, const ipv6_ace_desc_t* ace,
                                          uint32_t* entry_id) {
  return SDK_CALL(stage, npu, ace->key_flags, ace->acl_id, ace->sequence, ace->verify_mode).run([&](const asic::Call&) {
    if (!is_in_stage(ace->key_flags, stage) || ace->npu != npu) return BCM_E_PARAM;
    // The stage goes along because only egress entries get the egress match. It has been checked
    // against the group by now.
    return add_new(stage, npu, ace->key_flags, values_of(*ace, stage), entry_id);
  });
}

int dnxsdk_l2_acl_field_group_entry_add(uint32_t npu, const l2_ace_desc_t* ace, uint32_t* entry_id,
                                        uint32_t* priority) {
  return SDK_CALL(npu, ace->key_flags, ace->acl_id, ace->sequence).run([&](const asic::Call&) {
    // The stage is fixed for L2, so the group is compared with the one that belongs there. On this
    // refusal neither the priority nor the entry id of the caller is touched; an add that fails
    // later has already written both.
    if (ace->key_flags != group_l2_acl || ace->npu != npu) return BCM_E_PARAM;
    *priority = priority_in_sequence(ace->sequence);
    Values entry{{"priority", *priority}, {"acl_id", ace->acl_id}, {"sequence", ace->sequence}};
    if (ace->ace_action_valid != 0) entry.set("ace_action", ace->ace_action);
    put_valid(entry, "src_mac", ace->src_mac_valid, ace->src_mac);
    put_valid(entry, "dst_mac", ace->dst_mac_valid, ace->dst_mac);
    put_valid(entry, "ether_type", ace->ether_type_valid, ace->ether_type);
    put_valid(entry, "vlan", ace->vlan_valid, ace->vlan);
    put_valid(entry, "cos", ace->cos_valid, ace->cos);
    put_valid(entry, "dei", ace->dei_valid, ace->dei);
    return add_new(stage_l2_acl, npu, ace->key_flags, entry, entry_id);
  });
}

int dnxsdk_hybrid_int_entry_add(uint32_t npu, const hybrid_ace_desc_t* ace, bool is_ipv4, uint32_t* entry_id,
                                uint32_t* priority, uint8_t direction) {
  // The descriptor's family and direction are not in it but in the arguments, and they choose the
  // field group at the end. A delete has to name the same two.
  return SDK_CALL(npu, ace->acl_id, ace->sequence, ace->verify_mode, is_ipv4, direction).run([&](const asic::Call&) {
    if (ace->npu != npu) return BCM_E_PARAM;
    *priority = priority_in_sequence(ace->sequence);
    Values entry{{"priority", *priority}, {"acl_id", ace->acl_id}, {"sequence", ace->sequence}};
    // As with the IP entries, a valid action of 0 is kept.
    if (ace->ace_action_valid != 0) entry.set("ace_action", ace->ace_action);
    const bool not_first_fragments = ace->fragment_type_valid != 0 && ace->fragment_type != 0;
    put_unless_zero(entry, {{"forward_action", ace->forward_action},
                            {"fragment", not_first_fragments ? ip_frag_not_first : 0},
                            {"entry_option", ace->entry_option},
                            {"special_action", ace->special_action},
                            {"verify_mode", ace->verify_mode}});
    put_valid(entry, "fec", ace->fec_valid, ace->fec);
    put_valid(entry, "protocol", ace->protocol_valid, ace->protocol);
    put_valid(entry, "tcp_flags", ace->tcp_flags_valid, ace->tcp_flags);
    put_valid(entry, "src_port", ace->icmp_valid, ace->icmp);
    put_valid(entry, "dst_port", ace->dst_port_valid, ace->dst_port);
    put_valid(entry, "packet_length", ace->packet_length_valid, ace->packet_length);
    put_valid(entry, "byte_match", ace->byte_match_valid, ace->byte_match);
    put_valid(entry, "match_option", ace->match_option_valid, ace->match_option);
    put_valid(entry, "action_value", ace->action_value_valid, ace->action_value);
    put_valid(entry, "result_value", ace->result_value_valid, ace->result_value);
    put_valid(entry, "src_prefix_list", ace->src_prefix_list_valid, ace->src_prefix_list);
    put_valid(entry, "dst_prefix_list", ace->dst_prefix_list_valid, ace->dst_prefix_list);
    put_valid(entry, "src_port_list", ace->src_port_list_valid, ace->src_port_list);
    put_valid(entry, "dst_port_list", ace->dst_port_list_valid, ace->dst_port_list);
    put_valid(entry, "dst_range_id", ace->dst_range_valid, ace->dst_range_id);
    put_valid(entry, "dscp", ace->dscp_valid, ace->dscp);
    put_valid(entry, "traffic_class", ace->traffic_class_valid, ace->traffic_class);
    put_valid(entry, "next_header", ace->next_header_valid, ace->next_header);
    put_valid(entry, "ttl", ace->ttl_valid, ace->ttl);
    put_valid(entry, "aux_match", ace->aux_match_valid, ace->aux_match);
    put_valid(entry, "header_option", ace->header_option_valid, ace->header_option);
    put_valid(entry, "direction_option", ace->direction_option_valid, ace->direction_option);
    // has_policer plays the part of the valid word, so a policer id of 0 is kept when there is a
    // policer.
    put_valid(entry, "policer_id", ace->has_policer, ace->policer_id);
    return add_new(stage_scale_acl, npu, group_of_scale_acl(is_ipv4, direction != 0), entry, entry_id);
  });
}

namespace {

// The wrapper finds an entry by its field group, its id and its key words.
template <class Desc>
int remove_ace(uint32_t stage, uint32_t npu, const Desc& ace, uint32_t key_flags, uint32_t entry_id) {
  // The id alone could name an entry of another rule, so the ACL id and sequence are compared too.
  // If entry 7 holds sequence 10, a delete of 7 for sequence 20 answers BCM_E_NOT_FOUND and leaves
  // it in place. When nothing is found, the remove below gives the answer.
  const std::optional<Values> entry = find({.stage = stage, .group = key_flags}, npu, entry_id);
  if (entry && (entry->number("acl_id") != ace.acl_id || entry->number("sequence") != ace.sequence)) {
    return BCM_E_NOT_FOUND;
  }
  return remove({.stage = stage, .group = key_flags}, npu, entry_id);
}

}  // namespace

int dnxsdk_ipv4_acl_field_group_entry_delete(uint32_t stage, uint32_t npu, const ipv4_ace_desc_t* ace) {
  // The entry id is taken from the descriptor, so the caller must have put there what the add gave
  // back.
  return SDK_CALL(stage, npu, ace->key_flags, ace->acl_id, ace->sequence, ace->entry_id, ace->exem_id)
      .run([&](const asic::Call&) { return remove_ace(stage, npu, *ace, ace->key_flags, ace->entry_id); });
}

int dnxsdk_ipv6_acl_field_group_entry_delete(uint32_t stage, uint32_t npu, const ipv6_ace_desc_t* ace) {
  return SDK_CALL(stage, npu, ace->key_flags, ace->acl_id, ace->sequence, ace->entry_id, ace->exem_id)
      .run([&](const asic::Call&) { return remove_ace(stage, npu, *ace, ace->key_flags, ace->entry_id); });
}

// The journal shows the whole descriptor, of which a delete needs only the entry's identity.
int dnxsdk_l2_acl_field_group_entry_delete(uint32_t npu, const l2_ace_desc_t* ace) {
  // Goes into the record of the call only. The removal itself does not look at the matches.
  const bool has_matches = ace->src_mac_valid != 0 || ace->dst_mac_valid != 0 || ace->ether_type_valid != 0 ||
                           ace->vlan_valid != 0 || ace->cos_valid != 0 || ace->dei_valid != 0;
  return SDK_CALL(npu, ace->key_flags, ace->trans, ace->npu, ace->acl_id, ace->sequence, ace->ace_action,
                  ace->ace_action_valid, ace->entry_id, has_matches)
      .run([&](const asic::Call&) { return remove_ace(stage_l2_acl, npu, *ace, ace->key_flags, ace->entry_id); });
}

int dnxsdk_hybrid_int_entry_delete(uint32_t npu, bool is_ipv4, uint32_t entry_id, uint8_t direction) {
  // There is no descriptor to compare, so the id and the group identify the entry. The wrong
  // family or direction makes another group and does not name the entry that was added.
  return SDK_CALL(npu, is_ipv4, entry_id, direction)
      .run(removes({.stage = stage_scale_acl, .group = group_of_scale_acl(is_ipv4, direction != 0)}, npu, entry_id));
}

int dnxsdk_acl_field_entry_install(uint32_t stage, uint32_t npu, uint32_t trans, uint32_t key_flags,
                                   const ltrace_point_t* /*error*/, uint32_t* entry_id) {
  // The id is passed by pointer but only read here.
  return SDK_CALL(stage, npu, trans, key_flags, *entry_id)
      .run(installs({.stage = stage, .group = key_flags}, npu, *entry_id));
}

int dnxsdk_acl_cache_install(uint32_t stage, uint32_t npu, uint32_t trans, uint32_t key_flags,
                             const ltrace_point_t* /*error*/) {
  return SDK_CALL(stage, npu, trans, key_flags).run([&](const asic::Call&) {
    const GroupHome* home = home_of(key_flags);
    // Compares with the cache's stage, not the one where the entries lie; for IPv6 the two differ.
    if (home == nullptr || home->cache_stage != stage) return BCM_E_PARAM;
    return install_groups(npu, {key_flags});
  });
}

int dnxsdk_ipv4_acl_field_group_install(uint32_t npu, uint32_t trans) {
  // Covers the external group too, so the caller need not know where ingress ACLs are placed.
  return SDK_CALL(npu, trans)
      .run(installs_groups(npu, group_ipv4_acl_ingress, group_ipv4_acl_external, group_ipv4_acl_egress));
}

int dnxsdk_ipv6_acl_field_group_install(uint32_t npu, uint32_t trans) {
  // Includes the egress groups of both generations, so the same call serves either.
  return SDK_CALL(npu, trans)
      .run(installs_groups(npu, group_ipv6_acl_ingress, group_ipv6_acl_external, group_ipv6_acl_egress,
                           group_ipv6_acl_egress_gen1));
}

int dnxsdk_l2_acl_field_group_install(uint32_t npu, uint32_t trans) {
  return SDK_CALL(npu, trans).run(installs_groups(npu, group_l2_acl));
}

int dnxsdk_hybrid_int_group_install(uint32_t npu, uint32_t trans, bool is_ipv4) {
  return SDK_CALL(npu, trans, is_ipv4)
      .run(installs_groups(npu, group_of_scale_acl(is_ipv4, /*egress=*/false),
                           group_of_scale_acl(is_ipv4, /*egress=*/true)));
}

int dnxsdk_acl_exem_id_req(uint8_t npu, uint32_t* exem_id) {
  return SDK_CALL(npu).run([&](const asic::Call&) { return hw::acl_exem_ids.allocate(npu, *exem_id); });
}

int dnxsdk_acl_exem_id_free(uint8_t npu, uint32_t exem_id) {
  return SDK_CALL(npu, exem_id).run([&](const asic::Call&) {
    // The row goes before its id, so that no row is left under an id that somebody else may take
    // next. Its result is dropped, because an id may be freed without ever having been programmed;
    // the answer is that of the pool.
    hw::acl_exem.erase(npu, {exem_id});
    return hw::acl_exem_ids.free(npu, exem_id);
  });
}

int dnxsdk_ext_ipv4_acl_program_exem(uint32_t stage, const ipv4_ace_desc_t* ace, bool add) {
  // Without a valid FEC the call shows 0 instead of whatever the slot holds. The IPv6 call does
  // the same.
  const uint32_t fec = ace->fec_valid != 0 ? ace->fec : 0;
  return SDK_CALL(stage, ace->npu, ace->exem_id, fec, add).run([&](const asic::Call& call) {
    return program_exem(call, *ace, add);
  });
}

int dnxsdk_ext_ipv6_acl_program_exem(uint32_t stage, const ipv6_ace_desc_t* ace, bool add) {
  const uint32_t fec = ace->fec_valid != 0 ? ace->fec : 0;
  return SDK_CALL(stage, ace->npu, ace->exem_id, fec, add).run([&](const asic::Call& call) {
    return program_exem(call, *ace, add);
  });
}

int dnxsdk_ipv6_acl_add_per_port_rcy_entry(uint32_t npu, const ipv6_ace_desc_t* ace) {
  // The delete must bring the same ACL id and the same egress match as the add, since both make up
  // the key of the count.
  return SDK_CALL(npu, ace->acl_id).run([&](const asic::Call&) { return count_recycle_entry(npu, *ace, +1); });
}

int dnxsdk_ipv6_acl_del_per_port_rcy_entry(uint32_t npu, const ipv6_ace_desc_t* ace) {
  return SDK_CALL(npu, ace->acl_id).run([&](const asic::Call&) { return count_recycle_entry(npu, *ace, -1); });
}

int dnx_pmf_static_acl_l3_init(uint32_t stage, uint32_t npu, uint32_t key_flags) {
  return SDK_CALL(stage, npu, key_flags).put(hw::acl_static_setup, npu, {key_flags});
}

int dnxsdk_acl_stats_add(uint32_t stage, uint32_t npu, bool egress, uint32_t entry_id, uint32_t core_mode,
                         uint32_t counter, uint32_t stats_id, bool policed) {
  // The statistics are fields of the entry itself, not a row of their own. The direction is stored
  // beside the id because the delete has to name it again.
  return SDK_CALL(stage, npu, egress, entry_id, core_mode, counter, stats_id, policed)
      .run(amends(stage, npu, entry_id, {{"counter", counter}, {"stats_id", stats_id}, {"stats_egress", egress}}));
}

// The call names no stage: the entry is found by its id, the counter that it holds and the direction it counts in.
int dnxsdk_acl_stats_delete(uint32_t npu, bool egress, uint32_t entry_id, uint32_t stats_id) {
  return SDK_CALL(npu, egress, entry_id, stats_id).run([&](const asic::Call&) {
    const std::optional<Values> entry = hw::tcam_entry.find(npu, {entry_id});
    // All of it must agree: an entry that counts under id 5 on egress is not found by a delete of
    // 5 on ingress. The stored direction is a number and is made a bool before it is compared.
    if (!entry || entry->number("stats_id") != stats_id || (entry->number("stats_egress") != 0) != egress) {
      return BCM_E_NOT_FOUND;
    }
    // Only the statistics are reset; the entry itself stays, with its matches and its action.
    return hw::tcam_entry.write(asic::Mode::amend, npu, {entry_id},
                                {{"counter", 0}, {"stats_id", 0}, {"stats_egress", false}});
  });
}

int dnxsdk_compr_encoding_elk_entry_add(uint32_t npu, const elk_entry_t* member, uint32_t* entry_id, uint8_t priority) {
  return SDK_CALL(npu, member->list_id, member->is_ipv4, member->family, member->group, member->key_kind, priority)
      .run([&](const asic::Call&) {
        // The kind picks both the name of the field and the type in which the key is read, so the
        // two must change together. IPv4 keys get their byte order turned by put, like those of
        // the ACLs.
        const ElkKey kind = member->key_kind;
        Values entry{{"priority", priority},
                     {"list_id", member->list_id},
                     {"result", member->result.value},
                     {"second_result", member->result.second_value}};
        // The key kind says which form the key has.
        if (kind == ElkKey::src_ipv4 || kind == ElkKey::dst_ipv4) {
          put(entry, kind == ElkKey::src_ipv4 ? "src_ipv4" : "dst_ipv4", elk::key_of<ipv4_match_t>(*member));
        } else if (kind == ElkKey::src_ipv6 || kind == ElkKey::dst_ipv6) {
          put(entry, kind == ElkKey::src_ipv6 ? "src_ipv6" : "dst_ipv6", elk::key_of<ipv6_match_t>(*member));
        } else {
          // Every kind that is not an address ends up here, and among these whatever is not
          // src_port is taken as dst_port.
          put(entry, kind == ElkKey::src_port ? "src_port" : "dst_port", elk::key_of<match16_t>(*member));
        }
        return add_new(stage_acl_lists, npu, member->group, entry, entry_id);
      });
}

int dnxsdk_compr_encoding_elk_entry_delete(uint32_t npu, uint32_t trans, uint32_t entry_id, uint32_t group) {
  // The list is not compared: the group and the id are enough to name the entry.
  return SDK_CALL(npu, trans, entry_id, group).run(removes({.stage = stage_acl_lists, .group = group}, npu, entry_id));
}

int dnxsdk_compr_encoding_elk_group_install(uint32_t npu, uint32_t trans, uint32_t group) {
  return SDK_CALL(npu, trans, group).run(installs_groups(npu, group));
}

// Changes no table.
int dnxsdk_compr_encoding_elk_dma_sync(uint32_t npu, uint32_t trans) { return SDK_CALL(npu, trans).succeed(); }
