/*
 * Keeps trunks and their members as table entries on each NPU, along with a few port settings and
 * the VLAN domain ids. A create writes the trunk's entry; a set then amends that entry and
 * rebuilds the member list from parallel arrays that hold one element per slot. Member entries are
 * keyed by trunk and system port, so the set and the trunk's delete can clear them all by
 * `lag_id`. Taking out a single member is tolerant: one that is not there counts as success.
 */
#include "asic/trunk.h"

#include <algorithm>

#include "asic/call.h"
#include "asic/global.h"
#include "sdk/trunk.h"

namespace {

constexpr uint32_t trunk_gport_type = 0x0C000000;

}  // namespace

uint32_t dnxsdk_get_max_trunk_members() {
  // The clamp is done on 64 bits, before the value narrows to the unsigned result, so that a
  // negative number could not turn into a huge count.
  return std::clamp<int64_t>(setting::max_trunk_members, 0, setting::most_trunk_members);
}

bool dnxsdk_get_global_round_robin_config() {
  // One NPU with a non-zero `hash_round_robin` is enough for true, and an NPU without a settings
  // entry counts as off. The scan stops at the first index that is not an NPU, so it relies on the
  // indexes running from 0 without gaps.
  for (uint32_t npu = 0; asic::is_npu(npu); ++npu) {
    const std::optional<asic::Values> settings = hw::npu_settings.find(npu, {});
    if (settings && settings->number("hash_round_robin") != 0) return true;
  }
  return false;
}

int dnxsdk_trunk_create(uint32_t trans, uint32_t npu, uint32_t lag_id, uint32_t* gport, uint8_t is_main) {
  const int rc = SDK_CALL(trans, npu, lag_id, is_main).run([&](const asic::Call&) {
    // `pp_port_config` starts at 1 and is changed later by dnxsdk_trunk_lag_pp_port_config; the
    // values that dnxsdk_trunk_set amends do not include it.
    return hw::trunk.write(asic::Mode::insert, npu, {lag_id}, {{"is_main", is_main}, {"pp_port_config", 1}});
  });
  // A trunk that is already there still yields its gport, which depends on the id alone, though
  // the caller also gets BCM_E_EXISTS. On any other error `gport` keeps its old value. Trunk 5
  // gives 0x0C000005.
  if (rc == BCM_E_NONE || rc == BCM_E_EXISTS) *gport = trunk_gport_type | lag_id;
  return rc;
}

int dnxsdk_trunk_delete(uint32_t trans, uint32_t npu, uint32_t lag_id) {
  return SDK_CALL(trans, npu, lag_id).run([&](const asic::Call&) {
    // The members go too, whatever their state, so that a trunk made later with the same id does
    // not inherit them. The call's result is that of the trunk's own entry.
    hw::trunk_member.erase_where(npu, {{"lag_id", lag_id}});
    return hw::trunk.erase(npu, {lag_id});
  });
}

int dnxsdk_trunk_set(uint32_t trans, uint32_t npu, uint32_t lag_id, uint32_t slots, const uint16_t* sys_port,
                     uint32_t* entry_index, const uint32_t* old_entry_index, const uint8_t* is_local,
                     const uint8_t* is_active, const uint32_t* sdk_info, const uint8_t* disable, const uint8_t* leave,
                     bool is_on_npu, uint8_t is_main, uint32_t trunk_attr, uint32_t intf, uint32_t selection) {
  const std::span sys_ports(sys_port, slots);
  // The old indexes are optional: null gives an empty span. The other arrays must hold `slots`
  // elements each.
  const std::span old_entry_indexes(old_entry_index, old_entry_index != nullptr ? slots : 0);
  const std::span local(is_local, slots);
  const std::span active(is_active, slots);
  const std::span sdk_infos(sdk_info, slots);
  const std::span disabled(disable, slots);
  const std::span leaving(leave, slots);
  return SDK_CALL(trans, npu, lag_id, slots, sys_ports, old_entry_indexes, local, active, sdk_infos, disabled, leaving,
                  is_on_npu, is_main, trunk_attr, intf, selection)
      .run([&](const asic::Call&) -> int {
        const asic::Values trunk{
            {"intf", intf}, {"is_on_npu", is_on_npu}, {"trunk_attr", trunk_attr}, {"selection", selection}};
        // The trunk is amended before its members are touched, so a failure here leaves the old
        // member list in place.
        if (const int rc = hw::trunk.write(asic::Mode::amend, npu, {lag_id}, trunk)) return rc;
        hw::trunk_member.erase_where(npu, {{"lag_id", lag_id}});
        for (uint32_t slot = 0; slot < slots; ++slot) {
          // A slot without a system port, or one neither active nor disabled, gets no entry, and
          // its `entry_index` is left as the caller had it.
          if (sys_ports[slot] == 0 || (active[slot] == 0 && disabled[slot] == 0)) continue;
          // The index is the number of members written so far, so the indexes have no gaps even
          // when slots are skipped: active system ports {10, 0, 12} get index 0 for the first slot
          // and 1 for the third.
          entry_index[slot] = hw::trunk_member.entries_where(npu, {{"lag_id", lag_id}}).size();
          const asic::Values member{{"is_local", local[slot]}, {"disabled", disabled[slot]}};
          if (const int rc = hw::trunk_member.write(asic::Mode::put, npu, {lag_id, sys_ports[slot]}, member)) return rc;
        }
        return BCM_E_NONE;
      });
}

// A leaving member is deleted whether or not its slot was written: the trunk's set writes only the slots that are
// active or disabled.
int dnxsdk_trunk_member_delete(uint32_t trans, uint32_t npu, uint32_t lag_id, uint16_t sys_port, uint32_t mode) {
  return SDK_CALL(trans, npu, lag_id, sys_port, mode).run([&](const asic::Call&) {
    // Disabling keeps the member's entry and only marks it; any other mode removes the entry.
    const int rc = mode == trunk_member_disable
                       ? hw::trunk_member.write(asic::Mode::amend, npu, {lag_id, sys_port}, {{"disabled", 1}})
                       : hw::trunk_member.erase(npu, {lag_id, sys_port});
    return rc == BCM_E_NOT_FOUND ? BCM_E_NONE : rc;
  });
}

int dnxsdk_trunk_lag_pp_port_config(uint32_t trans, uint32_t npu, uint32_t lag_id, uint32_t config) {
  return SDK_CALL(trans, npu, lag_id, config).run([&](const asic::Call&) {
    return hw::trunk.write(asic::Mode::amend, npu, {lag_id}, {{"pp_port_config", config}});
  });
}

int dnxsdk_tm_egq_tc_setup(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t lag_id) {
  // The key is the PP port alone, so a call that names another trunk for the same port rewrites
  // its entry.
  return SDK_CALL(trans, npu, pp_port, lag_id).put(hw::egq_traffic_classes, npu, {pp_port});
}

int dnxsdk_tm_update_pp_port_for_etm_lag_mbr(uint32_t trans, uint32_t npu, uint32_t core, uint32_t pp_port,
                                             uint32_t lag_id, bool add, uint32_t* llvp_profile_1,
                                             uint32_t* llvp_profile_2) {
  return SDK_CALL(trans, npu, core, pp_port, lag_id, add).run([&](const asic::Call& call) {
    // Both outputs are optional, and they are set for a removal as well as for an add, before the
    // outcome is known.
    if (llvp_profile_1 != nullptr) *llvp_profile_1 = 1;
    if (llvp_profile_2 != nullptr) *llvp_profile_2 = 2;
    const int rc =
        add ? call.store(asic::Mode::insert, hw::etm_lag_port, npu, {pp_port}) : hw::etm_lag_port.erase(npu, {pp_port});
    // Both the bundle and the member's L2 port take it out.
    return rc == BCM_E_NOT_FOUND ? BCM_E_NONE : rc;
  });
}

int dnxsdk_vlan_domain_req(uint32_t trans, uint32_t npu, uint16_t* vlan_domain) {
  return SDK_CALL(trans, npu).run([&](const asic::Call&) {
    uint32_t id = 0;
    const int rc = hw::vlan_domains.allocate(npu, id);
    // The pool hands out a 32-bit id, hence the local; the caller's 16-bit variable is written
    // only on success.
    if (rc == BCM_E_NONE) *vlan_domain = id;
    return rc;
  });
}

int dnxsdk_vlan_domain_free(uint32_t trans, uint32_t npu, uint16_t vlan_domain) {
  return SDK_CALL(trans, npu, vlan_domain).run([&](const asic::Call&) {
    return hw::vlan_domains.free(npu, vlan_domain);
  });
}

// An add sets the rate of the port's policer of the kind, which a storm-control update changes; a removal finds
// nothing on a port that had none: a member that leaves a bundle has each of its three kinds reset.
int dnxsdk_l2_eth_policer_set(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t type, uint32_t rate_unit,
                              uint32_t rate, bool add) {
  if (add) return SDK_CALL(trans, npu, pp_port, type, rate_unit, rate, add).put(hw::eth_policer, npu, {pp_port, type});
  return SDK_CALL(trans, npu, pp_port, type, rate_unit, rate, add)
      .erase_if_present(hw::eth_policer, npu, {pp_port, type});
}
