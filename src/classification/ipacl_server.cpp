// IPv4 ACL entries: each is one TCAM entry on one NPU, with its counter and the port ranges that it matches.

#include "classification/ipacl_server.h"

#include "classification/ip_ace.h"
#include "common/callbacks.h"

using namespace ace;

// Adapts IPv4 ACL entries to the shared ACE code: the traits supply its stages, groups, SDK calls
// and hooks, and the create and update callbacks at the end pass entries on to that code. Port
// ranges are taken while the descriptor is prepared and dropped after the entry is removed; their
// ids stay in the entry in between, which is how removal finds them. Verification collects the
// differences between object and hardware in one ReadBack, whose result becomes the answer. It
// depends on the generation, since the second one answers that there is no read-back before any
// hardware is read.
template <>
struct ace::Traits<srv_ipacl_st> {
  using Descriptor = ipv4_ace_desc_t;
  static constexpr bool is_ipv4 = true;
  static constexpr TracePoint event = VOG_IPACL_EVENT__;
  static constexpr TracePoint error = VOG_IPACL_ERROR__;
  static constexpr uint32_t ingress_stage = stage_ipv4_acl_ingress;
  static constexpr uint32_t egress_stage = stage_ipv4_acl_egress;
  static constexpr uint32_t ingress_group = group_ipv4_acl_ingress;
  static constexpr uint32_t external_group = group_ipv4_acl_external;
  // First and last are the same number, so the span of default sequences is one long.
  static constexpr uint32_t first_default_sequence = last_default_sequence;
  static constexpr auto uses_external_tcam = dnxsdk_v4_etcam_ingress_acl_enable;
  static constexpr auto sdk_add = dnxsdk_ipv4_acl_field_group_entry_add;
  static constexpr auto sdk_delete = dnxsdk_ipv4_acl_field_group_entry_delete;
  static constexpr auto sdk_program_exem = dnxsdk_ext_ipv4_acl_program_exem;
  static constexpr auto fill = srv_ipacl_fill_entry_desc;
  static constexpr auto program_stats = srv_ipacl_stats_program;

  static uint32_t egress_group(uint32_t /*npu*/) { return group_ipv4_acl_egress; }

  // The ranges of egress entries belong to the ingress stage too.
  static std::array<PortRange, 2> ranges_of(srv_ipacl_st& entry) {
    // The id in a PortRange has to refer to the entry's own field, not to a copy: prepare reads
    // the id from the entry after take_range, and disown forgets it through the range.
    return {{{ingress_stage, range_of_src_ports, entry.src_range, entry.src_range_id},
             {ingress_stage, range_of_dst_ports, entry.dst_range, entry.dst_range_id}}};
  }

  static tuk_gulvatno prepare(srv_ipacl_st& entry, Descriptor& desc) {
    // An entry outside the external TCAM gets result_ok here, which tests as false, and goes on to
    // the ranges.
    if (const tuk_gulvatno rc = is_external(entry) ? prepare_external(entry, desc) : result_ok) return rc;
    for (const PortRange& range : ranges_of(entry)) {
      if (const tuk_gulvatno rc = take_range(entry, range)) return rc;
    }
    // The ids can be copied only now, after the loop has taken the ranges. A range that has no id
    // leaves its valid flag false, so the descriptor does not match on it.
    desc.src_range_id = entry.src_range_id;
    desc.src_range_valid = entry.src_range_id.is_set();
    desc.dst_range_id = entry.dst_range_id;
    desc.dst_range_valid = entry.dst_range_id.is_set();
    return result_ok;
  }

  static tuk_gulvatno program(srv_ipacl_st& entry) { return program_ip(entry); }
  static tuk_gulvatno activate(srv_ipacl_st& entry) { return activate_ip(entry); }

  static void remove(srv_ipacl_st& entry) {
    Descriptor desc;
    // The entry goes first, so that a range is not dropped while the entry that refers to it is
    // still there.
    remove_ip(entry, desc);
    for (const PortRange& range : ranges_of(entry)) drop_range(entry, range);
  }

  static void disown(srv_ipacl_st& entry) {
    // Unlike remove, this makes no call that deletes the entry or drops a range; it just clears
    // the identifiers held in this object.
    entry.exem_ace_uid.set(0);
    for (const PortRange& range : ranges_of(entry)) forget(range.id);
  }
};

namespace {

using Absent = ReadBack::Absent;

void check_fragment(ReadBack& check, const srv_ipacl_st& entry) {
  uint32_t found = 0;
  const bool present = check.read("fragment", Absent::if_not_found_or_unconfigured, dnx_filter_IpFrag_get, &found);
  // A fragment type that is not set and one of 0 mean the same: the entry does not match on
  // fragments.
  if (entry.fragment_type.value_or(0) != 0) {
    check.require("fragment", present);
    check.same("fragment", ip_frag_not_first, found);
  } else if (found != ip_frag_any) {
    // No fragment type is wanted here. A missing qualifier leaves found at 0 and so agrees, and
    // ip_frag_any was let through by the condition; another value is a difference.
    check.same("fragment", 0, found);
  }
}

void check_ranges(ReadBack& check, const srv_ipacl_st& entry) {
  constexpr uint32_t max_ranges = 2;
  uint32_t range_id = 0;
  uint32_t inverted = 0;
  uint32_t present = 0;
  // A read that succeeds but reports a count of 0 is treated as no range at all.
  const bool found = check.read("port range", Absent::if_not_found_or_unconfigured, dnx_filter_RangeCheck_get,
                                max_ranges, &range_id, &inverted, &present) &&
                     present != 0;
  if (is_used(entry.src_range)) check.require("source port range", found);
  if (is_used(entry.dst_range)) check.require("destination port range", found);
  if (found && !is_used(entry.src_range) && !is_used(entry.dst_range)) {
    TRACE(VOG_IPACL_ERROR__, "hardware entry has a port range", entry.ace_entry_id, entry.npu_id, entry.acl_id,
          entry.sequence, range_id);
  }
}

void check_ingress_data(ReadBack& check, const srv_ipacl_st& entry) {
  // An entry with an interface RIF skips this comparison, so the ACL id is expected in hardware
  // only when intf_rif is 0.
  if (entry.intf_rif == 0) {
    const match32_t acl_id{.value = entry.acl_id, .mask = 0xFF};
    check.compare<match32_t>("ACL id", acl_id,
                             check.data("ACL id", qualifier_acl_id, /*length=*/1, Absent::if_not_found));
  }
  // Stays empty when the entry has no masked packet length, so that the comparison is then against
  // no value rather than against 0.
  std::optional<match32_t> length;
  if (if_masked(entry.packet_length)) length = {entry.packet_length->value, entry.packet_length->mask};
  check.compare("packet length", length, check.data("packet length", qualifier_packet_length, /*length=*/4));
}

void check_ingress_actions(ReadBack& check, const srv_ipacl_st& entry) {
  const bool special = check.action("special action", action_special).has_value();
  if (entry.special_action != 0) {
    check.require("special action", special);
  } else {
    check.same("special action", /*expected=*/false, special);
  }

  const std::optional<uint32_t> redirect = check.action("redirect", action_redirect);
  // A deny needs a redirect but its value is not compared. A permit with nh_fec 7 needs a redirect
  // of exactly 7; a permit with nh_fec 0 passes without one, and one that is found must be 0.
  if (entry.ace_action == ace_deny || entry.nh_fec != 0) check.require("redirect", redirect.has_value());
  if (redirect && entry.ace_action == ace_permit) check.same("redirect", entry.nh_fec, *redirect);
}

void check_egress_action(ReadBack& check, const srv_ipacl_st& entry) {
  const bool drops = check.action("drop", action_drop).has_value();
  if (entry.ace_action == ace_permit) check.same("drop", /*expected=*/false, drops);
  if (entry.ace_action == ace_deny) check.require("drop", drops);
}

}  // namespace

tuk_gulvatno srv_ipacl_fill_entry_desc(const srv_ipacl_st* entry, ipv4_ace_desc_t* desc) {
  desc->egress_stats_word = entry->egress_stats_word;
  copy_if_masked(entry->protocol, desc->protocol, desc->protocol_valid);
  copy_if_masked(entry->dscp, desc->dscp, desc->dscp_valid);
  copy_if_masked(entry->aux_match, desc->aux_match, desc->aux_match_valid);
  copy_if_set(entry->fragment_type, desc->fragment_type, desc->fragment_type_valid);
  copy_if_set(entry->match_option, desc->match_option, desc->match_option_valid);
  // The id is copied only for a range that is in use, so an id without a range does not reach the
  // descriptor from here.
  if (is_used(entry->src_range)) copy(entry->src_range_id.get(), desc->src_range_id, desc->src_range_valid);
  if (is_used(entry->dst_range)) copy(entry->dst_range_id.get(), desc->dst_range_id, desc->dst_range_valid);
  // The three direction fields go together: without a direction the descriptor keeps what it had
  // in them.
  if (entry->direction.is_set()) {
    desc->direction_value = entry->direction_value;
    desc->direction_option = entry->direction_option;
    desc->stats_option = entry->stats_option;
  }
  return fill_ip(*entry, *desc);
}

tuk_gulvatno srv_ipacl_stats_program(uint32_t stage, srv_ipacl_t entry, ipv4_ace_desc_t* desc) {
  return take_counter(*entry, counter_of(*entry, stage, *desc), "IPv4 ACL", desc->stats_ids);
}

tuk_gulvatno srv_ipacl_verify_bcm_entry(srv_ipacl_t entry) {
  // Without a key format there is nothing to compare, so the entry counts as not found. The format
  // is needed again below, to read the ports.
  const std::optional<uint8_t> key_format = tcam_key_format(*entry);
  if (!key_format) return result_object_not_found;

  const bool ingress = !is_egress(*entry);
  ReadBack check = read_back_of(*entry);
  check.priority(entry->ace_priority);
  check.match("protocol", if_masked(entry->protocol), dnx_filter_IpProtocol_get, Absent::if_not_found);
  // The object's addresses are converted to host order before they are compared with what the
  // getter returns.
  check.match("source address", in_host_order(if_masked(entry->src_address)), dnx_filter_SrcIp_get);
  check.match("destination address", in_host_order(if_masked(entry->dst_address)), dnx_filter_DstIp_get);
  if (ingress) check.match("TCP flags", if_masked(entry->tcp_flags), dnx_filter_TcpControl_get);
  check.match("DSCP", if_masked(entry->dscp), dnx_filter_DSCP_get);
  if (ingress) check_fragment(check, *entry);
  check_ports(check, *entry, entry->direction, *key_format);
  if (ingress) {
    check_ranges(check, *entry);
    check_ingress_data(check, *entry);
    check_ingress_actions(check, *entry);
  } else {
    check_egress_action(check, *entry);
  }
  return check.result();
}

tuk_gulvatno srv_ipacl_verify(srv_ipacl_t entry) {
  if (is_gen2(entry->npu_id)) return result_no_read_back;
  // This choice comes after the generation check. If the call answers true for the entry's stage,
  // the twin is verified too, using the entry's key flags; otherwise the entry is read back alone.
  if (dnx_filter_fp_enable(stage_of(*entry))) return verify_with_twin(*entry, key_flags_of(*entry));
  return srv_ipacl_verify_bcm_entry(entry);
}

ACE_ID_PHASES(ipacl)
GETS_SUCCEED(ipacl)

tuk_gulvatno srv_ipacl_create(srv_ipacl_t entry) { return create(*entry); }

tuk_gulvatno srv_ipacl_update(vog_srv_update_context_t* ctx) {
  // The verify callback is passed along, so the shared code must also cope with
  // result_no_read_back, the answer on the second generation.
  return verify_or_replace<srv_ipacl_st>(*ctx, srv_ipacl_verify);
}

tuk_gulvatno srv_ipacl_delete(srv_ipacl_t entry) {
  // The removal returns nothing, so a delete reports success whatever happened in it.
  Traits<srv_ipacl_st>::remove(*entry);
  return result_ok;
}

tuk_gulvatno srv_ipacl_eod(srv_ipacl_t entry) {
  return groups_installed(dnxsdk_ipv4_acl_field_group_install(entry->call_npu, entry->trans_id), *entry);
}
