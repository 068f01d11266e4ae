// IPv6 ACL entries: each is one TCAM entry on one NPU, with its counter. The last default entry of an egress ACL also
// makes its port recycle packets through the ACL.

#include "classification/ip6acl_server.h"

#include "classification/ip_ace.h"
#include "common/callbacks.h"

using namespace ace;

template <>
struct ace::Traits<srv_ip6acl_st> {
  using Descriptor = ipv6_ace_desc_t;
  static constexpr bool is_ipv4 = false;
  static constexpr TracePoint event = VOG_IP6ACL_EVENT__;
  static constexpr TracePoint error = VOG_IP6ACL_ERROR__;
  static constexpr uint32_t ingress_stage = stage_ipv6_acl_ingress;
  static constexpr uint32_t egress_stage = stage_ipv6_acl_egress;
  static constexpr uint32_t ingress_group = group_ipv6_acl_ingress;
  static constexpr uint32_t external_group = group_ipv6_acl_external;
  static constexpr uint32_t first_default_sequence = last_default_sequence - 2;  // IPv6 ACLs end in three defaults
  static constexpr auto uses_external_tcam = dnxsdk_v6_etcam_ingress_acl_enable;
  static constexpr auto sdk_add = dnxsdk_ipv6_acl_field_group_entry_add;
  static constexpr auto sdk_delete = dnxsdk_ipv6_acl_field_group_entry_delete;
  static constexpr auto sdk_program_exem = dnxsdk_ext_ipv6_acl_program_exem;
  static constexpr auto fill = srv_ip6acl_fill_entry_desc;
  static constexpr auto program_stats = srv_ip6acl_stats_program;

  static uint32_t egress_group(uint32_t npu) {
    return is_gen2(npu) ? group_ipv6_acl_egress : group_ipv6_acl_egress_gen1;
  }

  static tuk_gulvatno prepare(srv_ip6acl_st& entry, Descriptor& desc);
  static tuk_gulvatno program(srv_ip6acl_st& entry);
  static tuk_gulvatno activate(srv_ip6acl_st& entry) { return activate_ip(entry); }
  static tuk_gulvatno remove(srv_ip6acl_st& entry);

  static void disown(srv_ip6acl_st& entry) {
    entry.exem_ace_uid.set(0);
    forget(entry.holds_recycle_entry);
  }
};

namespace {

using Ip6Acl = Traits<srv_ip6acl_st>;

std::array<bool, max_npus> has_static_setup{};

tuk_gulvatno set_up_external_tcam(const srv_ip6acl_st& entry, uint32_t key_flags) {
  if (has_static_setup[entry.npu_id]) return result_ok;
  const int rc = dnx_pmf_static_acl_l3_init(stage_ipv6_acl_ingress, entry.npu_id, key_flags);
  has_static_setup[entry.npu_id] = rc >= 0;
  return checked(rc, entry, "static setup");
}

tuk_gulvatno add_recycle_entry(srv_ip6acl_st& entry, const ipv6_ace_desc_t& desc) {
  const int rc = dnxsdk_ipv6_acl_add_per_port_rcy_entry(entry.npu_id, &desc);
  if (rc >= 0) entry.holds_recycle_entry.set(true);
  return checked(rc, entry, "recycle entry add");
}

// In the second mode the two top bits say what kind of value follows, and the lower of them is not matched.
match32_t expected_egress_match(const srv_ip6acl_st& entry) {
  constexpr uint32_t flat_queues_tag = 0xC000;
  constexpr uint32_t hierarchical_queues_tag = 0x8000;
  if (entry.egress_match_mode == 0) return {.value = entry.egress_match, .mask = 0xFFFF};
  const bool flat_queues = !is_gen2(entry.npu_id) && !dnxsdk_is_hqos_enabled();
  return {.value = entry.egress_match | (flat_queues ? flat_queues_tag : hierarchical_queues_tag), .mask = 0xBFFF};
}

tuk_gulvatno compare_with_hardware(srv_ip6acl_t entry) {
  if (is_gen2(entry->npu_id)) return result_no_read_back;
  if (dnx_filter_fp_enable(stage_of(*entry))) {
    return verify_with_twin(*entry, is_egress(*entry) ? group_ipv6_acl_egress : group_ipv6_acl_ingress);
  }
  if (const tuk_gulvatno rc = srv_ip6acl_verify_common(entry)) return rc;
  if (is_egress(*entry)) return srv_ip6acl_verify_egress(entry);
  // The rest of an ingress entry cannot be read back, so it never counts as checked.
  return failed(result_object_not_found, *entry, "check of an ingress entry");
}

tuk_gulvatno verify(srv_ip6acl_t entry) {
  const tuk_gulvatno rc = compare_with_hardware(entry);
  return rc != result_ok ? failed(rc, *entry, "check") : result_ok;
}

}  // namespace

tuk_gulvatno Ip6Acl::prepare(srv_ip6acl_st& entry, Descriptor& desc) {
  if (is_egress(entry) && entry.sequence == last_default_sequence) return add_recycle_entry(entry, desc);
  if (!is_external(entry)) return result_ok;
  if (const tuk_gulvatno rc = prepare_external(entry, desc)) return rc;
  return set_up_external_tcam(entry, desc.key_flags);
}

tuk_gulvatno Ip6Acl::program(srv_ip6acl_st& entry) {
  if (entry.npu_id >= max_npus) return failed(result_invalid_argument, entry, "no such NPU");
  if (is_egress(entry) && !dnx_pmf_is_field_group_allowed(entry.npu_id, key_flags_of(entry))) {
    return FAILURE(result_not_supported, error, "no egress field group", entry.trans_id, entry.npu_id, entry.acl_id,
                   entry.sequence, entry.egress_match);
  }
  return program_ip(entry);
}

tuk_gulvatno Ip6Acl::remove(srv_ip6acl_st& entry) {
  Descriptor desc;
  const tuk_gulvatno rc = remove_ip(entry, desc);
  if (entry.holds_recycle_entry != 0) {
    zero_or_failed(dnxsdk_ipv6_acl_del_per_port_rcy_entry(entry.npu_id, &desc), entry, "recycle entry delete");
    forget(entry.holds_recycle_entry);
  }
  return rc;
}

tuk_gulvatno srv_ip6acl_fill_entry_desc(const srv_ip6acl_st* entry, ipv6_ace_desc_t* desc) {
  copy_if_masked(entry->next_header, desc->next_header, desc->next_header_valid);
  copy_if_masked(entry->traffic_class, desc->traffic_class, desc->traffic_class_valid);
  copy_if_not_zero(entry->fragment_type, desc->fragment_type, desc->fragment_type_valid);
  copy_if_not_zero(entry->match_option, desc->match_option, desc->match_option_valid);
  copy_if_set(entry->header_option, desc->header_option, desc->header_option_valid);
  copy_if_set(entry->direction_option, desc->direction_option, desc->direction_option_valid);
  copy_if_set(entry->egress_match, desc->egress_match, desc->egress_match_valid);
  copy_if_set(entry->egress_value, desc->egress_value, desc->egress_value_valid);
  desc->egress_match_mode = entry->egress_match_mode != 0;
  desc->stats_option = entry->stats_option;
  return fill_ip(*entry, *desc);
}

tuk_gulvatno srv_ip6acl_stats_program(uint32_t stage, srv_ip6acl_t entry, ipv6_ace_desc_t* desc) {
  return take_counter(*entry, counter_of(*entry, stage, *desc), "IPv6 ACL", desc->stats_ids);
}

tuk_gulvatno srv_ip6acl_verify_common(srv_ip6acl_t entry) {
  const std::optional<uint8_t> key_format = tcam_key_format(*entry);
  if (!key_format) return result_object_not_found;

  ReadBack check = read_back_of(*entry);
  check.priority(entry->ace_priority);
  check.match("next header", if_masked(entry->next_header), dnx_filter_Ip6NextHeader_get);
  check.match("source address", if_masked(entry->src_address), dnx_filter_SrcIp6_get);
  check.match("destination address", if_masked(entry->dst_address), dnx_filter_DstIp6_get);
  check_ports(check, *entry, /*direction=*/0, *key_format);
  return check.result();
}

tuk_gulvatno srv_ip6acl_verify_egress(srv_ip6acl_t entry) {
  ReadBack check = read_back_of(*entry);
  if (const std::optional<match8_t> traffic_class = if_masked(entry->traffic_class)) {
    constexpr int ecn_bits = 2;
    const match32_t dscp{uint32_t{traffic_class->value} >> ecn_bits, uint32_t{traffic_class->mask} >> ecn_bits};
    check.compare<match32_t>("DSCP", dscp,
                             check.data("DSCP", qualifier_egress_dscp, /*length=*/1, ReadBack::Absent::never));
  }

  const match32_t expected = expected_egress_match(*entry);
  std::optional<match32_t> found = check.data("egress match", qualifier_egress_match, /*length=*/2);
  if (found) found->value &= expected.mask;
  check.compare<match32_t>("egress match", match32_t{expected.value & expected.mask, expected.mask}, found);

  // Here a failed read of the action fails the check with its own code.
  if (entry->ace_action == ace_deny) check.action("drop", action_drop, ReadBack::Absent::never);
  if (entry->ace_action == ace_permit) {
    const std::optional<uint32_t> permit = check.action("permit", action_egress_permit, ReadBack::Absent::never);
    if (permit) check.same("permit", 0, *permit);
  }
  return check.result();
}

ACE_ID_PHASES(ip6acl)
GETS_SUCCEED(ip6acl)

tuk_gulvatno srv_ip6acl_create(srv_ip6acl_t entry) { return create(*entry); }
tuk_gulvatno srv_ip6acl_update(vog_srv_update_context_t* ctx) { return verify_or_replace<srv_ip6acl_st>(*ctx, verify); }
tuk_gulvatno srv_ip6acl_delete(srv_ip6acl_t entry) { return Ip6Acl::remove(*entry); }

tuk_gulvatno srv_ip6acl_eod(srv_ip6acl_t entry) {
  return groups_installed(dnxsdk_ipv6_acl_field_group_install(entry->call_npu, entry->trans_id), *entry,
                          /*failure_point=*/VOG_IP6ACL_EVENT__);
}
