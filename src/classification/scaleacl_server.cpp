// Scale ACL entries, which match the results of object-list lookups: each is one entry of the hybrid field group on one
// NPU, with its counter, its port range and a policer on every core.

#include "classification/ace.h"
#include "classification/read_back.h"
#include "common/callbacks.h"
#include "common/policer.h"
#include "common/undo.h"
#include "tables/scaleacl.h"

using namespace ace;

template <>
struct ace::Traits<srv_scaleacl_st> {
  static constexpr TracePoint event = VOG_SCALEACL_EVENT__;
  static constexpr TracePoint error = VOG_SCALEACL_ERROR__;

  static tuk_gulvatno program(srv_scaleacl_st& entry);
  static tuk_gulvatno activate(srv_scaleacl_st& entry);
  static void remove(srv_scaleacl_st& entry);

  static void disown(srv_scaleacl_st& entry) {
    forget(entry.dst_range_id);
    forget(entry.policer_id);
  }
};

namespace {

using ScaleAcl = Traits<srv_scaleacl_st>;

uint32_t key_flags_of(const srv_scaleacl_st& entry) { return group_of_scale_acl(entry.is_ipv4, entry.direction != 0); }

PortRange range_of(srv_scaleacl_st& entry) {
  return {stage_scale_acl, range_of_dst_ports, entry.dst_range, entry.dst_range_id};
}

Counter counter_of(const srv_scaleacl_st& entry) {
  return {.stage = stage_scale_acl,
          .direction = entry.direction,
          .is_ipv4 = entry.is_ipv4 != 0,
          .policed = entry.policer_id != 0};
}

Policer policer_of(const srv_scaleacl_st& entry, uint32_t id) {
  return {.trans = entry.trans_id,
          .npu = entry.npu_id,
          .id = id,
          .rate_unit = entry.storm_control_kind,
          .error = ScaleAcl::error};
}

tuk_gulvatno create_policer(srv_scaleacl_st& entry) {
  const uint32_t rate = entry.police_rate.value_or(0);
  if (rate == 0) return result_ok;
  const uint8_t kind = entry.storm_control_kind;
  const uint32_t burst = kind != 0 ? dnxsdk_get_stormcontrol_policer_cbps(rate, kind) : burst_for_rate(rate);

  uint32_t id = 0;
  if (const tuk_gulvatno rc = zero_or_failed(dnxsdk_global_policer_id_req(&id), entry, "policer id")) return rc;
  if (const tuk_gulvatno rc = create_on_every_core(policer_of(entry, id), single_rate(rate, burst))) {
    dnxsdk_global_policer_id_free(id);
    return rc;
  }
  entry.policer_id.set(id);
  return result_ok;
}

void delete_policer(srv_scaleacl_st& entry) {
  if (entry.policer_id == 0) return;
  delete_on_every_core(policer_of(entry, entry.policer_id), AfterFailure::go_on);
  dnxsdk_global_policer_id_free(entry.policer_id);
  forget(entry.policer_id);
}

// A list result is matched only where both it and its mask are set.
void copy_list(const vog::Field<uint32_t>& value, const vog::Field<uint32_t>& mask, match32_t& slot, uint32_t& valid) {
  if (value.is_set() && mask.is_set()) copy(match32_t{value, mask}, slot, valid);
}

void srv_scaleacl_build_entry(const srv_scaleacl_st& entry, hybrid_ace_desc_t& desc, bool is_ipv4) {
  desc.trans = entry.trans_id;
  desc.npu = entry.npu_id;
  desc.acl_id = entry.acl_id;
  desc.sequence = entry.sequence;
  desc.ace_action = entry.ace_action;
  desc.forward_action = entry.forward_action;
  desc.ace_action_valid = 1;

  copy_if_given(entry.result_value, desc.result_value, desc.result_value_valid);
  copy_if_masked(entry.byte_match, desc.byte_match, desc.byte_match_valid);
  copy_if_masked(entry.protocol, desc.protocol, desc.protocol_valid);
  copy_if_masked(entry.tcp_flags, desc.tcp_flags, desc.tcp_flags_valid);
  copy_if_set(entry.fragment_type, desc.fragment_type, desc.fragment_type_valid);
  copy_if_set(entry.match_option, desc.match_option, desc.match_option_valid);
  copy_if_masked(entry.dscp, desc.dscp, desc.dscp_valid);
  copy_if_masked(entry.ttl, desc.ttl, desc.ttl_valid);
  copy_if_set(entry.direction_option, desc.direction_option, desc.direction_option_valid);
  copy_if_masked(entry.traffic_class, desc.traffic_class, desc.traffic_class_valid);
  copy_if_masked(entry.next_header, desc.next_header, desc.next_header_valid);
  copy_if_set(entry.header_option, desc.header_option, desc.header_option_valid);
  copy_if_given(entry.action_value, desc.action_value, desc.action_value_valid);
  copy_if_masked(entry.packet_length, desc.packet_length, desc.packet_length_valid);
  copy_if_masked(entry.icmp, desc.icmp, desc.icmp_valid);
  copy_if_masked(entry.aux_match, desc.aux_match, desc.aux_match_valid);
  copy_list(entry.src_prefix_list, entry.src_prefix_list_mask, desc.src_prefix_list, desc.src_prefix_list_valid);
  copy_list(entry.dst_prefix_list, entry.dst_prefix_list_mask, desc.dst_prefix_list, desc.dst_prefix_list_valid);
  copy_list(entry.src_port_list, entry.src_port_list_mask, desc.src_port_list, desc.src_port_list_valid);
  copy_list(entry.dst_port_list, entry.dst_port_list_mask, desc.dst_port_list, desc.dst_port_list_valid);
  if (desc.dst_port_list_valid == 0) copy_if_masked(entry.dst_port, desc.dst_port, desc.dst_port_valid);
  desc.dst_range_id = entry.dst_range_id;
  desc.dst_range_valid = entry.dst_range_id.is_set();

  const vog::Field<uint32_t>& nh_fec = is_ipv4 ? entry.ipv4_nh_fec : entry.ipv6_nh_fec;
  if (entry.forward_action == forward_to_next_hop && nh_fec.is_set()) copy(nh_fec.get(), desc.fec, desc.fec_valid);
  if (entry.forward_action == forward_to_vrf && entry.vrf_fec.is_set()) {
    copy(entry.vrf_fec.get(), desc.fec, desc.fec_valid);
  }
  if (entry.direction == 0) desc.entry_option = entry.entry_option.value_or(0);
  if (entry.special_action != 0) desc.special_action = 1;
}

tuk_gulvatno add_entry(srv_scaleacl_st& entry) {
  hybrid_ace_desc_t desc;
  srv_scaleacl_build_entry(entry, desc, entry.is_ipv4);
  if (entry.policer_id != 0) {
    desc.policer_id = entry.policer_id;
    desc.has_policer = 1;
  }
  uint32_t entry_id = no_filter_entry;
  uint32_t priority = 0;
  const int rc = dnxsdk_hybrid_int_entry_add(entry.npu_id, &desc, entry.is_ipv4, &entry_id, &priority, entry.direction);
  if (const tuk_gulvatno code = zero_or_failed(rc, entry, "add")) return code;
  entry.ace_entry_id.set(entry_id);
  entry.ace_priority.set(priority);
  return result_ok;
}

tuk_gulvatno verify(const srv_scaleacl_st* entry) {
  if (is_gen2(entry->npu_id)) return result_no_read_back;
  hybrid_ace_desc_t desc;
  srv_scaleacl_build_entry(*entry, desc, entry->is_ipv4);
  desc.verify_mode = true;
  const uint32_t key_flags = group_of_scale_acl(entry->is_ipv4, /*egress=*/false);
  return compare_with_twin(*entry, stage_scale_acl, key_flags, [&](uint32_t* twin) {
    uint32_t priority = 0;
    return dnxsdk_hybrid_int_entry_add(entry->npu_id, &desc, entry->is_ipv4, twin, &priority, entry->direction);
  });
}

}  // namespace

tuk_gulvatno ScaleAcl::program(srv_scaleacl_st& entry) {
  note(entry, "create");
  entry.ace_entry_id.set(no_filter_entry);
  auto undo_all = undo([&] { remove(entry); });
  if (const tuk_gulvatno rc = create_policer(entry)) return rc;
  if (const tuk_gulvatno rc = take_range(entry, range_of(entry))) return rc;
  if (const tuk_gulvatno rc = add_entry(entry)) return rc;

  // After any other failure of its counter the entry still filters.
  std::array<uint32_t, 3> stats_ids{};
  const tuk_gulvatno counter_rc =
      take_counter(entry, counter_of(entry), entry.is_ipv4 ? "IPv4 ACL" : "IPv6 ACL", stats_ids);
  if (counter_rc == result_acl_stats_alloc_failed) return counter_rc;

  if (is_gen2(entry.npu_id) || dnx_filter_fp_enable(stage_scale_acl)) {
    if (const tuk_gulvatno rc = install(entry, stage_scale_acl, key_flags_of(entry))) return rc;
  }
  undo_all.dismiss();
  return counter_rc;
}

tuk_gulvatno ScaleAcl::activate(srv_scaleacl_st& entry) {
  if (is_gen2(entry.npu_id)) return install_cache(entry, stage_scale_acl, key_flags_of(entry));
  // After a failure the end of the batch installs the entry.
  if (!dnx_filter_fp_enable(stage_scale_acl)) install_directly(entry, stage_scale_acl);
  return result_ok;
}

void ScaleAcl::remove(srv_scaleacl_st& entry) {
  note(entry, "delete");
  drop_counter(entry, counter_of(entry));
  delete_policer(entry);
  delete_entry(entry, [&] {
    return dnxsdk_hybrid_int_entry_delete(entry.npu_id, entry.is_ipv4, entry.ace_entry_id, entry.direction);
  });
  drop_range(entry, range_of(entry));
}

ACE_ID_PHASES(scaleacl)
GETS_SUCCEED(scaleacl)

tuk_gulvatno srv_scaleacl_create(srv_scaleacl_t entry) { return create(*entry); }

tuk_gulvatno srv_scaleacl_update(vog_srv_update_context_t* ctx) {
  return verify_or_replace<srv_scaleacl_st>(*ctx, verify);
}

tuk_gulvatno srv_scaleacl_delete(srv_scaleacl_t entry) {
  ScaleAcl::remove(*entry);
  return result_ok;
}

tuk_gulvatno srv_scaleacl_eod(srv_scaleacl_t entry) {
  return groups_installed(dnxsdk_hybrid_int_group_install(entry->call_npu, entry->trans_id, entry->is_ipv4), *entry);
}
