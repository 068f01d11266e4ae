// What the IPv4 and IPv6 ACL tables have in common. Their traits hold the differences.
#pragma once

#include "classification/ace.h"
#include "classification/read_back.h"
#include "common/undo.h"
#include "tables/global.h"

namespace ace {

inline constexpr uint32_t sequence_limit = 0x100000;
inline constexpr uint32_t last_default_sequence = 0xFFFFE;

template <class Ace>
bool is_egress(const Ace& ace) {
  return ace.direction != 0;
}

template <class Ace>
bool is_external(const Ace& ace) {
  return !is_egress(ace) && Traits<Ace>::uses_external_tcam(ace.npu_id);
}

template <class Ace>
uint32_t stage_of(const Ace& ace) {
  return is_egress(ace) ? Traits<Ace>::egress_stage : Traits<Ace>::ingress_stage;
}

template <class Ace>
uint32_t key_flags_of(const Ace& ace) {
  if (is_egress(ace)) return Traits<Ace>::egress_group(ace.npu_id);
  return is_external(ace) ? Traits<Ace>::external_group : Traits<Ace>::ingress_group;
}

// The descriptor.

// ACL 0 is common to all interfaces and ranks first, but for its default entries, which rank last. The internal TCAM
// prefers the larger priority and the external one the smaller.
template <class Ace>
uint32_t priority_of(const Ace& ace, uint32_t key_flags) {
  constexpr uint32_t highest_priority = 0x7FFFFFFF;
  constexpr int external_rank_shift = 20;
  constexpr int internal_rank_shift = 26;
  const bool is_default = ace.sequence >= Traits<Ace>::first_default_sequence && ace.sequence <= last_default_sequence;
  constexpr uint32_t common_rank = 0;
  constexpr uint32_t other_acl_rank = 1;
  constexpr uint32_t common_default_rank = 2;
  const uint32_t rank = ace.acl_id != 0 ? other_acl_rank : is_default ? common_default_rank : common_rank;
  if (key_flags == Traits<Ace>::external_group) return ace.sequence | rank << external_rank_shift;
  return highest_priority - (ace.sequence | rank << internal_rank_shift);
}

// The lowest bit of the tag selects the common ACL.
template <class Ace, class Desc>
void describe_acl_id(const Ace& ace, Desc& desc) {
  constexpr uint16_t wide_mask = 0x3FE;
  constexpr uint16_t narrow_mask = 0xFE;
  if (ace.acl_id == 0) {
    desc.acl_id = desc.acl_id_mask = 1;
    return;
  }
  desc.acl_id = is_egress(ace) ? ace.acl_id : ace.acl_id << 1;
  desc.acl_id_mask = is_gen2(ace.npu_id) && !dnxsdk_ingress_acl_udk(Traits<Ace>::is_ipv4) ? wide_mask : narrow_mask;
}

// Fills what the descriptors of both families have, after the family's own fields. The key flags must be there
// already.
template <class Ace, class Desc>
tuk_gulvatno fill_ip(const Ace& ace, Desc& desc) {
  desc.trans = ace.trans_id;
  desc.direction = ace.direction;
  desc.npu = ace.npu_id;
  desc.acl_id = ace.acl_id;
  desc.sequence = ace.sequence;
  desc.ace_action = ace.ace_action;
  desc.forward_action = ace.forward_action;
  desc.spare_entry_id = no_filter_entry;
  desc.ace_action_valid = 1;

  copy_if_masked(ace.src_address, desc.src_address, desc.src_address_valid);
  copy_if_masked(ace.dst_address, desc.dst_address, desc.dst_address_valid);
  copy_if_masked(ace.tcp_flags, desc.tcp_flags, desc.tcp_flags_valid);
  copy_if_masked(ace.src_port, desc.src_port, desc.src_port_valid);
  copy_if_masked(ace.dst_port, desc.dst_port, desc.dst_port_valid);
  copy_if_masked(ace.packet_length, desc.packet_length, desc.packet_length_valid);
  copy_if_masked(ace.icmp, desc.icmp, desc.icmp_valid);
  copy_if_masked(ace.byte_match, desc.byte_match, desc.byte_match_valid);
  copy_if_given(ace.action_value, desc.action_value, desc.action_value_valid);
  copy_if_given(ace.result_value, desc.result_value, desc.result_value_valid);
  if (ace.entry_option.is_set()) desc.entry_option = ace.entry_option;
  for (size_t i = 0; i < desc.user_matches.size(); ++i) {
    const user_match_t& match = ace.user_matches[i];
    if (!ace.user_matches.is_set(i) || match.mask == 0) continue;
    desc.user_matches[i] = {.valid = 1, .selector = match.selector, .value = match.value, .mask = match.mask};
    desc.has_user_matches = 1;
  }

  if (ace.forward_action == forward_to_vrf && ace.vrf_fec.is_set()) copy(ace.vrf_fec.get(), desc.fec, desc.fec_valid);
  if (ace.forward_action == forward_to_next_hop && ace.nh_fec.is_set()) {
    copy(ace.nh_fec.get(), desc.fec, desc.fec_valid);
  }
  if (ace.special_action != 0) desc.special_action = 1;
  desc.rif = ace.intf_rif;
  if (desc.rif != 0) desc.rif_option = ace.rif_option;

  if (ace.sequence >= sequence_limit) {
    return FAILURE(result_invalid_request, Traits<Ace>::error, "sequence number too large", ace.sequence, ace.trans_id);
  }
  describe_acl_id(ace, desc);
  desc.priority = priority_of(ace, desc.key_flags);
  desc.needs_exem = is_external(ace) && ace.ace_action != ace_deny && (desc.result_value_valid || desc.fec_valid);
  return result_ok;
}

template <class Ace, class Desc>
Counter counter_of(const Ace& ace, uint32_t stage, const Desc& desc) {
  return {.stage = stage,
          .direction = ace.direction,
          .is_ipv4 = Traits<Ace>::is_ipv4,
          .egress_word = desc.egress_stats_word,
          .egress_key = desc.stats_option};
}

// Create and delete.

template <class Ace>
tuk_gulvatno begin_create(Ace& ace, typename Traits<Ace>::Descriptor& desc) {
  desc.key_flags = key_flags_of(ace);
  if (const tuk_gulvatno rc = Traits<Ace>::fill(&ace, &desc)) return rc;
  note(ace, "create");
  ace.ace_priority.set(desc.priority);
  ace.ace_entry_id.set(no_filter_entry);
  ace.exem_ace_uid.set(0);
  return result_ok;
}

// An entry of the external TCAM is added with its counter and its exact-match entry, so these come first.
template <class Ace>
tuk_gulvatno prepare_external(Ace& ace, typename Traits<Ace>::Descriptor& desc) {
  if (const tuk_gulvatno rc = Traits<Ace>::program_stats(stage_of(ace), &ace, &desc)) return rc;
  if (!desc.needs_exem) return result_ok;
  if (const tuk_gulvatno rc = checked(dnxsdk_acl_exem_id_req(ace.npu_id, &desc.exem_id), ace, "exact-match id"))
    return rc;
  ace.exem_ace_uid.set(desc.exem_id);
  return checked(Traits<Ace>::sdk_program_exem(stage_of(ace), &desc, /*add=*/true), ace, "exact-match entry");
}

template <class Ace>
tuk_gulvatno program_ip(Ace& ace) {
  using Table = Traits<Ace>;
  typename Table::Descriptor desc;
  if (const tuk_gulvatno rc = begin_create(ace, desc)) return rc;
  auto undo_all = undo([&] { Table::remove(ace); });
  if (const tuk_gulvatno rc = Table::prepare(ace, desc)) return rc;

  const uint32_t stage = stage_of(ace);
  uint32_t entry_id = no_filter_entry;
  if (const tuk_gulvatno rc = zero_or_failed(Table::sdk_add(stage, ace.npu_id, &desc, &entry_id), ace, "add")) {
    return rc;
  }
  ace.ace_entry_id.set(entry_id);

  if (const tuk_gulvatno rc = is_external(ace) ? result_ok : Table::program_stats(stage, &ace, &desc)) {
    undo_all.dismiss();  // the entry stays without a counter, for a retry or a delete
    return rc;
  }
  // The others are installed with their group at the end of the batch.
  if (is_gen2(ace.npu_id) || (!is_egress(ace) && dnx_filter_fp_enable(stage))) {
    if (const tuk_gulvatno rc = install(ace, stage, desc.key_flags)) return rc;
  }
  undo_all.dismiss();
  note(ace, "created");
  return result_ok;
}

template <class Ace>
tuk_gulvatno activate_ip(Ace& ace) {
  if (is_gen2(ace.npu_id)) {
    // Both families name their caches by the IPv4 stages.
    return install_cache(ace, is_egress(ace) ? stage_ipv4_acl_egress : stage_ipv4_acl_ingress, key_flags_of(ace));
  }
  // After a failure the end of the batch installs the entry.
  if (is_egress(ace)) install_directly(ace, stage_of(ace));
  return result_ok;
}

// Releases all but what only one family has, and leaves the entry's descriptor in `desc`. The result is the entry
// delete's failure, else the counter's, else, for an entry without a counter, the descriptor's.
template <class Ace>
tuk_gulvatno remove_ip(Ace& ace, typename Traits<Ace>::Descriptor& desc) {
  desc.key_flags = key_flags_of(ace);
  desc.entry_id = ace.ace_entry_id;
  desc.exem_id = ace.exem_ace_uid;
  const tuk_gulvatno fill_rc = Traits<Ace>::fill(&ace, &desc);  // an entry that cannot be described holds nothing
  note(ace, "delete");
  const bool has_counter = ace.stats_programmed != 0;

  if (ace.exem_ace_uid != 0) {
    dnxsdk_acl_exem_id_free(ace.npu_id, ace.exem_ace_uid);
    ace.exem_ace_uid.set(0);
  }
  if (ace.stats_programmed != 0 && desc.needs_exem) {
    tuk_srv_ingaclstats_stats_ids_info_get(ace.npu_id, ace.direction, ace.acl_id, ace.sequence, Traits<Ace>::is_ipv4,
                                           desc.stats_ids.data());
  }
  const tuk_gulvatno counter_rc = drop_counter(ace, counter_of(ace, stage_of(ace), desc));
  const tuk_gulvatno entry_rc =
      delete_entry(ace, [&] { return Traits<Ace>::sdk_delete(stage_of(ace), ace.npu_id, &desc); });
  if (entry_rc != result_ok) return entry_rc;
  return has_counter ? counter_rc : fill_rc;
}

// Checks against the hardware.

template <class Ace>
tuk_gulvatno verify_with_twin(const Ace& ace, uint32_t key_flags) {
  typename Traits<Ace>::Descriptor desc;
  desc.key_flags = key_flags;
  desc.verify_mode = true;
  if (const tuk_gulvatno rc = Traits<Ace>::fill(&ace, &desc)) return rc;
  return compare_with_twin(ace, stage_of(ace), key_flags, [&](uint32_t* twin) {
    return Traits<Ace>::sdk_add(stage_of(ace), ace.npu_id, &desc, twin);
  });
}

// Reads name the ingress stage, for egress entries too.
template <class Ace>
ReadBack read_back_of(const Ace& ace) {
  return ReadBack({.stage = Traits<Ace>::ingress_stage,
                   .npu = ace.npu_id,
                   .entry_id = ace.ace_entry_id,
                   .owner = {ace.acl_id, ace.sequence},
                   .error = Traits<Ace>::error});
}

// The family's TCAM key format. A change of it needs a reload of the card, so it is looked up once.
template <class Ace>
std::optional<uint8_t> tcam_key_format(const Ace& ace) {
  static std::optional<uint8_t> format;
  if (format) return format;
  const KeyObject<srv_global_st> global({.npu_id = 0});
  if (const tuk_gulvatno rc = tuk_srv_global_get(global)) {
    failed(rc, ace, "lookup of the system settings");
  } else {
    format = Traits<Ace>::is_ipv4 ? global->is_ipv4_tcam_key : global->is_ipv6_tcam_key;
  }
  return format;
}

template <class Ace>
void check_ports(ReadBack& check, const Ace& ace, uint32_t direction, uint8_t key_format) {
  const std::optional<match16_t> src_port = if_masked(ace.src_port);
  check.match("source port", src_port ? src_port : if_masked(ace.icmp),
              [&](uint32_t stage, uint32_t npu, uint32_t id, uint16_t* value, uint16_t* mask) {
                return dnx_filter_inhdr_L4_src_dst_port_get(stage, npu, id, direction, key_format, value, mask, nullptr,
                                                            nullptr);
              });
  check.match("destination port", if_masked(ace.dst_port),
              [&](uint32_t stage, uint32_t npu, uint32_t id, uint16_t* value, uint16_t* mask) {
                return dnx_filter_inhdr_L4_src_dst_port_get(stage, npu, id, direction, key_format, nullptr, nullptr,
                                                            value, mask);
              });
}

}  // namespace ace
