// Bundles: a trunk with its member list on every NPU, and a VLAN domain on those that hold a member.
#include <array>
#include <cerrno>

#include "common/callbacks.h"
#include "common/objects.h"
#include "core/bundle_members.h"
#include "core/lagport.h"
#include "sdk/etm.h"
#include "sdk/trunk.h"
#include "stats/l3intfmctxstats_server.h"
#include "tables/l1port.h"
#include "tables/l2port.h"

namespace {

constexpr uint32_t last_member_removed_event = 0x10;  // of the L2 port table

// The old and the new state of an update, on the NPU of the call.
struct Change {
  srv_lagport_t old;
  srv_lagport_t bundle;
  uint32_t npu;

  bool stops_being_local(uint32_t slot) const { return old->is_local[slot] != 0 && bundle->is_local[slot] == 0; }
  bool goes_inactive(uint32_t slot) const { return old->is_active[slot] != 0 && bundle->is_active[slot] == 0; }
  bool leaves(uint32_t slot) const { return stops_being_local(slot) && bundle->mbr_leave_mark[slot] != 0; }
  bool is_disabled(uint32_t slot) const { return goes_inactive(slot) && bundle->mbr_disable_mark[slot] == 1; }

  // A writer may move a member to another slot, and put another member in its slot. The port is gone from this card
  // only when no slot holds it as a local member any more.
  bool still_holds(uint16_t sys_port) const {
    for (uint32_t slot = 0; slot < member_slots(*bundle); ++slot) {
      if (bundle->sys_port[slot] == sys_port && bundle->is_local[slot] != 0) return true;
    }
    return false;
  }
  bool departs(uint32_t slot) const {
    return old->is_local[slot] != 0 && old->sys_port[slot] != 0 && !still_holds(old->sys_port[slot]);
  }
};

// What a walk over the member slots finds.
struct Members {
  uint32_t active = 0;
  uint64_t local_npus = 0;
  uint64_t left_npus = 0;
  std::array<uint8_t, max_bundle_members> disable{};
  std::array<uint8_t, max_bundle_members> leave{};
};

bool is_on_npu(srv_lagport_t bundle, uint32_t npu) { return is_member_present_in_npu(npu, bundle->lagport_npu_mask); }

tuk_gulvatno check_member_count(srv_lagport_t bundle, uint32_t npu, uint32_t most) {
  if (bundle->max_member_count <= most) return result_ok;
  return FAILURE(EINVAL, VOG_LAGPORT_ERROR__, "too many member slots", bundle->trans_id, npu, bundle->lag_id,
                 bundle->max_member_count, most);
}

tuk_gulvatno check_no_members(srv_lagport_t bundle) {
  for (uint32_t slot = 0; slot < member_slots(*bundle); ++slot) {
    if (bundle->is_local[slot] == 0 && bundle->is_active[slot] == 0) continue;
    TRACE(VOG_LAGPORT_ERROR__, "bundle still has a member", slot, bundle->is_local[slot], bundle->is_active[slot],
          bundle->sys_port[slot]);
    return result_still_in_use;
  }
  return result_ok;
}

// Also zeroes the entry indexes, which the trunk set fills again.
Members walk_members(srv_lagport_t bundle) {
  Members members;
  for (uint32_t slot = 0; slot < member_slots(*bundle); ++slot) {
    if (bundle->is_active[slot] != 0) ++members.active;
    if (bundle->is_local[slot] != 0) members.local_npus |= npu_bit(bundle->mbr_npu_id[slot]);
    bundle->mbr_entry_index.set(slot, 0);
  }
  return members;
}

Members walk_members(const Change& change) {
  Members members = walk_members(change.bundle);
  for (uint32_t slot = 0; slot < member_slots(*change.bundle); ++slot) {
    if (change.stops_being_local(slot)) members.left_npus |= npu_bit(change.old->mbr_npu_id[slot]);
    members.leave[slot] = change.leaves(slot);
    members.disable[slot] = change.bundle->is_main != 0 && change.is_disabled(slot);
  }
  return members;
}

// A failure is the SDK's own result, not a mapped one.
tuk_gulvatno request_vlan_domain(srv_lagport_t bundle, uint32_t npu, const Members& members) {
  const bool needs_one = is_member_present_in_npu(npu, members.local_npus) && bundle->is_main != 0;
  if (!needs_one || bundle->port_class_id.is_set(npu)) return result_ok;
  uint16_t domain = 0;
  if (const int rc = dnxsdk_vlan_domain_req(bundle->trans_id, npu, &domain)) {
    return FAILURE(rc, VOG_LAGPORT_ERROR__, "no VLAN domain", bundle->trans_id, npu, bundle->lag_id);
  }
  bundle->port_class_id.set(npu, domain);
  return result_ok;
}

// `old` is null in a create.
int set_trunk(srv_lagport_t bundle, srv_lagport_t old, uint32_t npu, const Members& members) {
  // The SDK reads every slot of every list, however short the writer has left it.
  const auto padded = [](const auto& list) { return list.slice(0, max_bundle_members); };
  const uint32_t selection = dnxsdk_get_global_round_robin_config() ? trunk_select_round_robin : trunk_select_by_flow;
  return dnxsdk_trunk_set(bundle->trans_id, npu, bundle->lag_id, bundle->max_member_count,
                          padded(bundle->sys_port).data(), bundle->mbr_entry_index.edit_all(),
                          old != nullptr ? padded(old->mbr_entry_index).data() : nullptr,
                          padded(bundle->is_local).data(), padded(bundle->is_active).data(),
                          padded(bundle->mbr_sdk_info).data(), members.disable.data(), members.leave.data(),
                          is_on_npu(bundle, npu), bundle->is_main, bundle->trunk_attr, bundle->intf, selection);
}

tuk_gulvatno create_trunk(srv_lagport_t bundle, uint32_t npu) {
  uint32_t gport = 0;
  const int rc = dnxsdk_trunk_create(bundle->trans_id, npu, bundle->lag_id, &gport, bundle->is_main);
  if (const tuk_gulvatno code = code_of(rc)) {
    TRACE(VOG_LAGPORT_ERROR__, "trunk create failed", bundle->trans_id, npu, bundle->lag_id, code);
    if (rc != BCM_E_EXISTS) return code;
  }
  bundle->trunk_created.set(1);
  bundle->gport.set(gport);
  return result_ok;
}

tuk_gulvatno update_members(const Change& change, const Members& members) {
  if (const tuk_gulvatno rc = check_member_count(change.bundle, change.npu, max_bundle_members)) return rc;
  if (const tuk_gulvatno rc = request_vlan_domain(change.bundle, change.npu, members)) return rc;
  change.bundle->active_member_cnt.set(members.active);
  return tuk_table_bcm_error_to_gulvatno(set_trunk(change.bundle, change.old, change.npu, members));
}

// Adds or removes the ETM entries of the member that `state` has in the slot. Answers the lookup of its PP port.
tuk_gulvatno write_etm_member(srv_lagport_t bundle, srv_lagport_t state, uint32_t slot, uint32_t lif, bool add) {
  const uint32_t trans = bundle->trans_id;
  const uint32_t npu = state->mbr_npu_id[slot];
  PortPlace place;
  if (const tuk_gulvatno rc = find_port(state->mifh[slot], place)) return rc;

  const etm_flp_entry_t entry{.pp_port = place.pp_port, .ifhandle = state->mifh[slot], .lif = lif, .entry_attr = 1};
  if (const int rc = dnxsdk_recycle_etm_flp_entry_add_del(trans, npu, place.core, &entry, add)) {
    TRACE(VOG_LAGPORT_ERROR__, "member's ETM recycle entry failed", trans, npu, entry.ifhandle, add, rc);
  }
  if (const int rc = dnxsdk_tm_update_pp_port_for_etm_lag_mbr(trans, npu, place.core, place.pp_port, bundle->lag_id,
                                                              add, /*llvp_profile_1=*/nullptr,
                                                              /*llvp_profile_2=*/nullptr)) {
    TRACE(VOG_LAGPORT_ERROR__, "member's ETM PP port failed", trans, npu, entry.ifhandle, add, rc);
  }
  return result_ok;
}

// Answers the last lookup that it made.
tuk_gulvatno update_etm_members(const Change& change) {
  const srv_lagport_t bundle = change.bundle;
  const KeyObject<srv_l2port_st> port({.intf = bundle->intf});
  tuk_gulvatno lookup = tuk_srv_l2port_get(port);
  const uint32_t lif = port != nullptr ? port->lif.get() : 0;
  for (uint32_t slot = 0; slot < member_slots(*bundle); ++slot) {
    if (bundle->is_local[slot] != 0) {
      lookup = write_etm_member(bundle, bundle, slot, lif, /*add=*/true);
    } else if (change.leaves(slot)) {
      lookup = write_etm_member(bundle, change.old, slot, lif, /*add=*/false);
    }
  }
  return lookup;
}

void take_out_inactive_member(const Change& change, uint32_t slot) {
  const srv_lagport_t bundle = change.bundle;
  const bool disable = change.is_disabled(slot);
  if (!disable && change.old->is_local[slot] != 0) return;
  dnxsdk_trunk_member_delete(bundle->trans_id, change.npu, bundle->lag_id, bundle->sys_port[slot],
                             disable ? trunk_member_disable : trunk_member_remove);
}

void take_out_departed_member(const Change& change, uint32_t slot, PortPlace& place) {
  const uint32_t trans = change.bundle->trans_id;
  const uint32_t member = change.old->mifh[slot];
  dnxsdk_trunk_member_delete(trans, change.npu, change.bundle->lag_id, change.old->sys_port[slot], trunk_member_remove);
  const tuk_gulvatno lookup = find_port(member, place);
  TRACE(VOG_LAGPORT_EVENT__, "local member has left", trans, change.npu, member, place.pp_port, lookup);
  if (lookup == result_ok) dnxsdk_l2_member_eth_policer_reset(trans, change.npu, place.pp_port);
}

// The first generation is also told of each member that goes. Answers the last PP port found on the way, or 0.
uint16_t take_out_members(const Change& change) {
  PortPlace last_found;
  for (uint32_t slot = 0; slot < std::min(member_slots(*change.old), member_slots(*change.bundle)); ++slot) {
    if (change.goes_inactive(slot)) take_out_inactive_member(change, slot);
    if (change.departs(slot)) {
      take_out_departed_member(change, slot, last_found);
    } else if (!change.goes_inactive(slot) && change.bundle->sys_port[slot] != 0) {
      find_port(change.bundle->mifh[slot], last_found);
    }
  }
  return last_found.pp_port;
}

tuk_gulvatno update_member_ports(const Change& change) {
  const srv_lagport_t bundle = change.bundle;
  const tuk_gulvatno etm_lookup = bundle->etm_lag != 0 ? update_etm_members(change) : result_ok;
  const uint16_t pp_port = srv_lagport_is_asic_j2(change.npu) ? 0 : take_out_members(change);

  // Only codes with the top bit set count, which a missing object's has not.
  if (const tuk_gulvatno rc = code_of(static_cast<int>(etm_lookup))) {
    return FAILURE(rc, VOG_LAGPORT_ERROR__, "ETM lookup failed", bundle->trans_id, change.npu, bundle->lag_id);
  }
  if (bundle->is_main == 0) return result_ok;
  if (const int rc = dnxsdk_tm_egq_tc_setup(bundle->trans_id, change.npu, pp_port, bundle->lag_id)) {
    TRACE(VOG_LAGPORT_ERROR__, "egress traffic class set-up failed", bundle->trans_id, change.npu, pp_port, rc);
  }
  return result_ok;
}

}  // namespace

tuk_gulvatno srv_lagport_create(srv_lagport_t bundle) {
  const uint32_t trans = bundle->trans_id;
  const uint32_t npu = tuk_core_get_npu_id(bundle);
  const uint32_t most = std::min(dnxsdk_get_max_trunk_members(), max_bundle_members);
  if (bundle->max_member_count == 0) bundle->max_member_count.set(most);
  if (const tuk_gulvatno rc = check_member_count(bundle, npu, most)) return rc;
  if (const tuk_gulvatno rc = create_trunk(bundle, npu)) return rc;

  const Members members = walk_members(bundle);
  if (const tuk_gulvatno rc = request_vlan_domain(bundle, npu, members)) return rc;
  bundle->active_member_cnt.set(members.active);
  if (const tuk_gulvatno rc = code_of(set_trunk(bundle, /*old=*/nullptr, npu, members))) {
    dnxsdk_trunk_delete(trans, npu, bundle->lag_id);
    return FAILURE(rc, VOG_LAGPORT_ERROR__, "trunk set failed", trans, npu, bundle->lag_id);
  }

  const bool has_mtu_work = has_flag(*bundle, BundleFlag::program_mtu) || has_flag(*bundle, BundleFlag::npus_changed);
  if (srv_lagport_is_asic_j2(npu) && is_on_npu(bundle, npu) && has_mtu_work) {
    if (const int rc = srv_lagport_rdesc_create_mtu_util(bundle)) {
      TRACE(VOG_LAGPORT_ERROR__, "bundle MTU not programmed", trans, npu, bundle->mtu, rc);
    }
  }
  TRACE(VOG_LAGPORT_EVENT__, "bundle created", members.local_npus, bundle->gport, bundle->port_class_id[npu],
        bundle->lagport_npu_mask);
  return result_ok;
}

tuk_gulvatno srv_lagport_update(vog_srv_update_context_t* ctx) {
  const srv_lagport_t bundle = vog_srv_base_to_lagport(ctx->new_obj);
  const uint32_t npu = tuk_core_get_npu_id(bundle);
  const Change change{.old = vog_srv_base_to_lagport(ctx->old_obj), .bundle = bundle, .npu = npu};
  TRACE(VOG_LAGPORT_EVENT__, "bundle update", npu, bundle->lagport_npu_mask, bundle->lag_id, bundle->max_member_count,
        bundle->flags, is_on_npu(bundle, npu));

  if (has_flag(*bundle, BundleFlag::program_mtu) && srv_lagport_is_asic_j2(npu) && is_on_npu(bundle, npu)) {
    const int rc = srv_lagport_rdesc_update_mtu_util(ctx);
    TRACE(VOG_LAGPORT_EVENT__, "bundle MTU programmed", bundle->trans_id, npu, bundle->mtu, rc);
    if (!has_flag(*bundle, BundleFlag::derive_mtu_with_members)) return rc;
  }

  const Members members = walk_members(change);
  const tuk_gulvatno members_result = update_members(change, members);
  // A failed update is stored as well, so the MTU references follow the new mask in any case.
  if (srv_lagport_is_asic_j2(npu) && has_flag(*bundle, BundleFlag::npus_changed)) follow_npu_change(ctx);
  if (members_result != result_ok) return members_result;

  if (const tuk_gulvatno rc = update_member_ports(change)) return rc;
  TRACE(VOG_LAGPORT_EVENT__, "bundle updated", bundle->gport, members.local_npus, bundle->lagport_npu_mask,
        members.left_npus);
  return result_ok;
}

tuk_gulvatno srv_lagport_delete(uint8_t /*flag*/, srv_lagport_t bundle) {
  const uint32_t trans = bundle->trans_id;
  const uint32_t npu = tuk_core_get_npu_id(bundle);
  // The MTU goes first, also from a bundle that a member still holds. A reference can outlive the NPU's place in
  // the mask, when the MTU went without its flag.
  if (srv_lagport_is_asic_j2(npu) &&
      is_member_present_in_npu(npu, bundle->lagport_npu_mask | bundle->mtu_reference_npus)) {
    const int rc = srv_lagport_rdesc_free_mtu_util(bundle);
    if (rc != BCM_E_NONE) TRACE(VOG_L1PORT_ERROR__, "bundle MTU not unprogrammed", trans, npu, bundle->mtu, rc);
    TRACE(VOG_L1PORT_SDK__, "bundle MTU unprogrammed", trans, npu, bundle->mtu, rc);
  }
  if (const tuk_gulvatno rc = check_no_members(bundle)) return rc;
  if (const tuk_gulvatno rc = code_of(dnxsdk_trunk_delete(trans, npu, bundle->lag_id))) {
    TRACE(VOG_LAGPORT_ERROR__, "trunk delete failed", trans, npu, bundle->lag_id, rc);
  }
  if (bundle->is_main != 0 && bundle->port_class_id.is_set(npu)) {
    dnxsdk_vlan_domain_free(trans, npu, bundle->port_class_id[npu]);
    bundle->port_class_id.clear(npu);
  }
  TRACE(VOG_LAGPORT_EVENT__, "bundle deleted", trans, npu, bundle->lag_id);
  return result_ok;
}

tuk_gulvatno srv_lagport_delete_action_select(srv_delete_action_ctx_t* ctx) {
  return check_no_members(vog_srv_base_to_lagport(srv_delete_action_ctx_get_old_obj(ctx)));
}

tuk_gulvatno srv_lagport_event(tuk_dpd_event_ctx_t* ctx, srv_lagport_t bundle) {
  const uint32_t trans = bundle->trans_id;
  const uint32_t npu = tuk_core_get_npu_id(bundle);
  const bool is_raised = vog_walk_ctx_event_mask_is_in_container(ctx, vog_table_id_l2port, last_member_removed_event);
  const auto* updated = object_as<srv_lagport_st>(vog_walk_ctx_get_new_obj(ctx));
  const uint64_t emptied_npus = updated != nullptr ? updated->last_member_removed_npu.get() : 0;
  TRACE(VOG_LAGPORT_EVENT__, "bundle event", trans, npu, bundle->lag_id, is_raised, emptied_npus);
  if (!is_raised || !srv_lagport_is_asic_j2(npu) || !is_member_present_in_npu(npu, emptied_npus)) return result_ok;

  if (const tuk_gulvatno rc = code_of(dnxsdk_trunk_lag_pp_port_config(trans, npu, bundle->lag_id, /*config=*/0))) {
    return FAILURE(rc, VOG_LAGPORT_ERROR__, "trunk's PP port not reset", trans, npu, bundle->lag_id);
  }
  return result_ok;
}

tuk_gulvatno srv_lagport_update_reserve_id(srv_lagport_t bundle, srv_lagport_t /*old*/) {
  if (tuk_get_node_role() == tuk_node_role_active) tuk_srv_bdl_l3intfmctxstats_update(bundle);
  return result_ok;
}

SUCCEEDS(lagport, reserve_id, update_release_id, release_id)
GETS_SUCCEED(lagport)
