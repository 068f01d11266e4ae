// MAC ACL entries: each is one TCAM entry on one NPU, with its counter.

#include "classification/ace.h"
#include "common/callbacks.h"
#include "common/undo.h"
#include "tables/l2acl.h"

using namespace ace;

template <>
struct ace::Traits<srv_l2acl_st> {
  static constexpr TracePoint event = VOG_L2ACL_EVENT__;
  static constexpr TracePoint error = VOG_L2ACL_ERROR__;

  static tuk_gulvatno program(srv_l2acl_st& entry);
  static void remove(srv_l2acl_st& entry);

  // An update's new entry is installed as any other, and holds nothing but its counter.
  static tuk_gulvatno activate(srv_l2acl_st&) { return result_ok; }
  static void disown(srv_l2acl_st&) {}
};

namespace {

using L2Acl = Traits<srv_l2acl_st>;

// The entries are counted as IPv4 ingress entries.
constexpr Counter counter{.stage = stage_l2_acl, .is_ipv4 = true};

// A delete names the entry and nothing else.
l2_ace_desc_t identity_of(const srv_l2acl_st& entry) {
  return {.key_flags = group_l2_acl,
          .npu = entry.npu_id,
          .acl_id = entry.acl_id,
          .sequence = entry.sequence,
          .ace_action = entry.ace_action,
          .entry_id = entry.ace_entry_id};
}

// An address is matched only where both it and its mask are set.
void copy_mac(const vog::Field<mac_addr_t>& address, const vog::Field<mac_addr_t>& mask, mac_match_t& slot,
              uint32_t& valid) {
  if (!address.is_set() || !mask.is_set()) return;
  copy(mac_match_t{address, mask}, slot, valid);
}

l2_ace_desc_t descriptor_of(const srv_l2acl_st& entry) {
  l2_ace_desc_t desc{.key_flags = group_l2_acl,
                     .trans = entry.trans_id,
                     .npu = entry.npu_id,
                     .acl_id = entry.acl_id,
                     .sequence = entry.sequence,
                     .ace_action = entry.ace_action,
                     .ace_action_valid = 1};
  copy_if_masked(entry.cos, desc.cos, desc.cos_valid);
  copy_if_masked(entry.dei, desc.dei, desc.dei_valid);
  copy_mac(entry.src_mac, entry.src_mac_mask, desc.src_mac, desc.src_mac_valid);
  copy_mac(entry.dst_mac, entry.dst_mac_mask, desc.dst_mac, desc.dst_mac_valid);
  copy_if_masked(entry.ether_type, desc.ether_type, desc.ether_type_valid);
  copy_if_masked(entry.vlan, desc.vlan, desc.vlan_valid);
  return desc;
}

tuk_gulvatno add_entry(srv_l2acl_st& entry) {
  const l2_ace_desc_t desc = descriptor_of(entry);
  uint32_t entry_id = no_filter_entry;
  uint32_t priority = 0;
  if (const int rc = dnxsdk_l2_acl_field_group_entry_add(entry.npu_id, &desc, &entry_id, &priority)) {
    return failed(tuk_table_bcm_error_to_gulvatno(rc), entry, "add");
  }
  entry.ace_entry_id.set(entry_id);
  entry.ace_priority.set(priority);
  return result_ok;
}

}  // namespace

tuk_gulvatno L2Acl::program(srv_l2acl_st& entry) {
  TRACE(event, "ACL entry create", entry.trans_id, entry.npu_id, entry.acl_id, entry.sequence, entry.entry_option);
  if (const tuk_gulvatno rc = add_entry(entry)) return rc;
  auto undo_all = undo([&] { remove(entry); });

  // After any other failure of its counter the entry still filters.
  std::array<uint32_t, 3> stats_ids{};
  const tuk_gulvatno counter_rc = take_counter(entry, counter, "L2 ACL", stats_ids);
  if (counter_rc == result_acl_stats_alloc_failed) return counter_rc;

  if (is_gen2(entry.npu_id) || dnx_filter_fp_enable(stage_l2_acl)) {
    if (const tuk_gulvatno rc = install_directly(entry, stage_l2_acl)) return rc;
  }
  undo_all.dismiss();
  return counter_rc;
}

void L2Acl::remove(srv_l2acl_st& entry) {
  note(entry, "delete");
  const l2_ace_desc_t desc = identity_of(entry);
  drop_counter(entry, counter);
  // Unlike the other ACL tables, the delete goes to the SDK even when the entry has no id.
  const int rc = dnxsdk_l2_acl_field_group_entry_delete(entry.npu_id, &desc);
  const tuk_gulvatno code = checked(rc, entry, "entry delete");
  if (is_removed(rc)) entry.ace_entry_id.set(no_filter_entry);
  if (code == result_ok) note(entry, "deleted");
}

GETS_SUCCEED(l2acl)

tuk_gulvatno srv_l2acl_create(srv_l2acl_t entry) { return create(*entry); }

tuk_gulvatno srv_l2acl_update(vog_srv_update_context_t* ctx) {
  return replace(*vog_srv_base_to_l2acl(ctx->new_obj), *vog_srv_base_to_l2acl(ctx->old_obj));
}

tuk_gulvatno srv_l2acl_delete(srv_l2acl_t entry) {
  L2Acl::remove(*entry);
  return result_ok;
}

// Any answer but 0 fails the install.
tuk_gulvatno srv_l2acl_eod(srv_l2acl_t entry) {
  if (const int rc = dnxsdk_l2_acl_field_group_install(entry->call_npu, entry->trans_id)) {
    return FAILURE(tuk_table_bcm_error_to_gulvatno(rc), VOG_L2ACL_ERROR__, "group install failed", entry->trans_id,
                   entry->call_npu);
  }
  TRACE(VOG_L2ACL_EVENT__, "groups installed", entry->trans_id, entry->call_npu);
  return result_ok;
}
