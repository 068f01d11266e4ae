// Bridge domains: one VSI a bridge on every NPU, with its multicast groups, MAC limit, aging and flooding, and the
// optional BVI with its recycle LIF and MAC entries (l2bridge_bvi.cpp). A MAC flush records bridges in the flush
// database (l2bridge_flush.cpp).
#include <vector>

#include "common/callbacks.h"
#include "common/fields.h"
#include "common/objects.h"
#include "l2/l2bridge.h"
#include "l2/l2bridge_internal.h"
#include "l2/l2macstatic_server.h"
#include "sdk/l3intf.h"
#include "sdk/multicast.h"
#include "sdk/resource_stats.h"

namespace {

constexpr uint32_t rif_kind = 7;
constexpr uint32_t mcid_kind = 0;

// Kinds of `dnx_l2intf_vsi_profile`.
constexpr uint32_t igmp_profile_kind_gen1 = 2;
constexpr uint32_t igmp_profile_kind_gen2 = 0;
constexpr uint32_t second_vsi_profile_kind = 3;

void account_bridge(srv_l2bridge_t bridge, uint32_t npu, uint32_t operation) {
  // Snooping groups that an update could not make are not the NPU's.
  const bool snoop_groups = bridge->snoop_mode == snoop_mode_own_group &&
                            (operation == resource_added || (bridge->unfinished_steps[npu] & step_snoop_groups) == 0);
  jericho_rif_resource_stats_update(npu, operation, BCM_E_NONE, bridge, rif_kind, /*count=*/1);
  account_groups(bridge, npu, operation, 1 + (snoop_groups ? snoop_group_count : 0));
}

// Groups that an update left on the NPU while the bridge no longer names them go with it.
void destroy_held_groups(srv_l2bridge_t bridge, uint32_t npu) {
  const uint16_t left = bridge->unfinished_steps[npu];
  std::vector<uint32_t> held;
  if ((left & step_snoop_leave) != 0) held = {bridge->held_snoop_copy_mcid[npu], bridge->held_snoop_mcid[npu]};
  if ((left & step_egress_group) != 0 && bridge->held_egress_mcid[npu] != bridge->bd_egress_mcid) {
    held.push_back(bridge->held_egress_mcid[npu]);
  }
  for (const uint32_t mcid : held) {
    if (mcid == no_multicast_group) continue;
    if (const int rc = dnxsdk_multicast_destroy(npu, mcid)) {
      TRACE(VOG_L2BRIDGE_ERROR__, "held group not destroyed", bridge->trans_id, npu, bridge->bridge_id, mcid, rc);
    }
  }
}

// The network groups of split horizon go with an NPU's first bridge and leave with its last.
void follow_bridge_count(uint32_t npu, uint32_t bridges_before, uint8_t enable) {
  const tuk_l2bridge_npu_resource_t* resources = tuk_l2bridge_get_npu_resource_info(npu);
  if (resources != nullptr && resources->bridges_in_hw == bridges_before) {
    dnxsdk_l2_switch_network_group_config(npu, enable);
  }
}

// What the SDK's bridge create answers besides its result.
struct CreatedBridge {
  uint16_t aging_cycles = 0;
  uint32_t mc_encap = 0;
  uint32_t mc_encap_valid = 0;
};

tuk_gulvatno create_bridge(srv_l2bridge_t bridge, uint32_t npu, CreatedBridge& created) {
  created.mc_encap = bridge->mc_recycle_encap;
  if (const int rc = dnxsdk_l2_bridge_create(bridge->trans_id, npu, bridge->bridge_id, bridge->vsi, groups_of(*bridge),
                                             bridge->snoop_mode, bridge->mac_aging_cycles, &created.aging_cycles,
                                             &created.mc_encap, &created.mc_encap_valid)) {
    TRACE(VOG_L2BRIDGE_ERROR__, "bridge not created", bridge->trans_id, npu, bridge->bridge_id, rc);
    return rc;
  }
  account_bridge(bridge, npu, resource_added);
  note_made(bridge, npu, made_bridge);
  return result_ok;
}

tuk_gulvatno set_mac_limit(srv_l2bridge_t bridge, uint32_t npu) {
  if (const int rc = dnxsdk_l2_mac_limit_set(npu, bridge->vsi, limit_word(bridge->mac_limit))) {
    TRACE(VOG_L2BRIDGE_ERROR__, "MAC limit not set", bridge->trans_id, npu, bridge->bridge_id, rc);
    return rc;
  }
  return result_ok;
}

bool has_igmp_profile(const srv_l2bridge_st& bridge) {
  return bridge.igmp_snoop_update.is_set() && bridge.igmp_snoop_profile.is_set() && bridge.igmp_snoop_profile != 0;
}

bool disables_flooding(const srv_l2bridge_st& bridge) { return (bridge.flood_disable_flags & flooding_disabled) != 0; }

}  // namespace

void account_groups(srv_l2bridge_t bridge, uint32_t npu, uint32_t operation, uint32_t count) {
  jericho_mcid_ingress_resource_stats_update(npu, operation, BCM_E_NONE, bridge, mcid_kind, count);
  jericho_mcid_egress_resource_stats_update(npu, operation, BCM_E_NONE, bridge, mcid_kind, count);
}

// Whatever the BVI needs beyond its recycle LIF: the snooping group's copy and, in BVI mode 2, its out-LIFs. An
// update that adds a BVI copies the snooping group last.
tuk_gulvatno add_bvi(srv_l2bridge_t bridge, uint32_t npu, bool snooping_copy_last) {
  if (const tuk_gulvatno rc = attach_bvi(bridge, npu)) return rc;
  const bool copies_snooping = bridge->snoop_mode == snoop_mode_own_group;
  if (copies_snooping && !snooping_copy_last) {
    if (const tuk_gulvatno rc = replicate_flooding(bridge, npu, bridge->snoop_mcid, /*enable=*/true)) return rc;
  }
  if (dnxsdk_get_bvi_mode(/*in_effect=*/false) == bvi_mode_2) {
    if (const tuk_gulvatno rc = create_proto_outlifs(bridge, npu)) {
      detach_bvi(bridge, npu);
      bridge->made_on.set(npu, bridge->made_on[npu] & ~made_recycle_lif);
      return rc;
    }
    account_bvi_encaps(bridge, npu, /*added=*/true);
    note_made(bridge, npu, made_outlifs);
    create_bvi_txstats(bridge, npu);
  }
  if (copies_snooping && snooping_copy_last) {
    return replicate_flooding(bridge, npu, bridge->snoop_mcid, /*enable=*/true);
  }
  return result_ok;
}

// The profile's copy to the IGMP snooping is programmed for whatever the result; the VSI's profile must hold.
tuk_gulvatno program_igmp_snooping(srv_l2bridge_t bridge, uint32_t npu) {
  if (const int rc = dnx_l2_bd_igmp_snoop_pgm(bridge->trans_id, npu, bridge->vsi, bridge->igmp_snoop_profile,
                                              bridge->flood_mcid)) {
    TRACE(VOG_L2BRIDGE_ERROR__, "IGMP snooping not programmed", bridge->trans_id, npu, bridge->bridge_id, rc);
  }
  const uint32_t kind = is_gen2(npu) ? igmp_profile_kind_gen2 : igmp_profile_kind_gen1;
  if (const int rc = dnx_l2intf_vsi_profile(bridge->trans_id, npu, bridge->vsi, bridge->igmp_snoop_profile, kind)) {
    TRACE(VOG_L2BRIDGE_ERROR__, "IGMP VSI profile not set", bridge->trans_id, npu, bridge->bridge_id, rc);
    return rc;
  }
  return result_ok;
}

// Only the first generation has the second VSI profile.
tuk_gulvatno program_vsi_profile(srv_l2bridge_t bridge, uint32_t npu) {
  if (!bridge->vsi_profile_update.is_set() || !bridge->vsi_profile_value.is_set()) return result_ok;
  bridge->vsi_profile_update.set(0);
  if (is_gen2(npu)) return result_ok;
  if (const int rc = dnx_l2intf_vsi_profile(bridge->trans_id, npu, bridge->vsi, bridge->vsi_profile_value,
                                            second_vsi_profile_kind)) {
    TRACE(VOG_L2BRIDGE_ERROR__, "VSI profile not set", bridge->trans_id, npu, bridge->bridge_id, rc);
    return rc;
  }
  return result_ok;
}

namespace {

tuk_gulvatno create_steps(srv_l2bridge_t bridge, uint32_t npu) {
  TRACE(VOG_L2BRIDGE_EVENT__, "bridge create", bridge->trans_id, npu, bridge->bridge_id, bridge->vsi,
        bridge->flood_mcid, bridge->recycle_lif);
  follow_bridge_count(npu, /*bridges_before=*/0, /*enable=*/1);
  CreatedBridge created;
  if (const tuk_gulvatno rc = create_bridge(bridge, npu, created)) return rc;
  if (bridge->is_bvi != 0) {
    if (const tuk_gulvatno rc = add_bvi(bridge, npu, /*snooping_copy_last=*/false)) return rc;
  }
  if (is_gen2(npu)) bridge->hw_mac_aging_time.set(aging_time_of(created.aging_cycles));
  // The flooding's recycle encapsulation is the bridge's once its BVI stands.
  TRACE(VOG_L2BRIDGE_EVENT__, "bridge created", bridge->trans_id, npu, bridge->bridge_id, created.mc_encap,
        created.mc_encap_valid);
  if (created.mc_encap_valid != 0) bridge->mc_recycle_encap.set(created.mc_encap);

  bridge->mac_distrib_refresh.set(0);
  if (bridge->mac_limit.is_set()) {
    if (const tuk_gulvatno rc = set_mac_limit(bridge, npu)) return rc;
  }
  if (bridge->bvi_mac.is_set()) {
    if (const tuk_gulvatno rc = add_mymac_entry(bridge, npu)) return rc;
  }
  if (has_igmp_profile(*bridge)) {
    bridge->igmp_snoop_update.set(0);
    if (const tuk_gulvatno rc = program_igmp_snooping(bridge, npu)) return rc;
  }
  if (const tuk_gulvatno rc = program_vsi_profile(bridge, npu)) return rc;
  if (disables_flooding(*bridge)) return srv_l2bridge_update_flood_disable(bridge, npu, /*disable=*/1);
  return result_ok;
}

void take_down_bvi(srv_l2bridge_t bridge, uint32_t npu, uint8_t made, Remains& remains) {
  if ((made & made_recycle_lif) != 0) {
    if (const int rc = detach_bvi(bridge, npu)) remains.note(made_recycle_lif, mapped(rc));
  }
  if (dnxsdk_get_bvi_mode(/*in_effect=*/false) == bvi_mode_2 && (made & made_outlifs) != 0) {
    delete_bvi_txstats(bridge, npu);
    if (const tuk_gulvatno rc = delete_proto_outlifs(bridge, npu)) remains.note(made_outlifs, rc);
    account_bvi_encaps(bridge, npu, /*added=*/false);
  }
}

Remains take_down(srv_l2bridge_t bridge, uint32_t npu, uint8_t made) {
  Remains remains;
  TRACE(VOG_L2BRIDGE_EVENT__, "bridge delete", bridge->trans_id, npu, bridge->bridge_id, bridge->vsi);
  if (disables_flooding(*bridge)) srv_l2bridge_update_flood_disable(bridge, npu, /*disable=*/0);
  if (is_gen2(npu) && bridge->mac_aging_cycles != 0) {
    uint16_t cycles = 0;
    dnxsdk_l2bridge_update_mac_aging_cycles(bridge->trans_id, npu, bridge->mac_aging_cycles, bridge->vsi,
                                            bridge->bridge_id, /*enable=*/0, &cycles);
    bridge->hw_mac_aging_time.set(aging_time_of(cycles));
  }
  if ((bridge->unfinished_steps[npu] & step_bvi) != 0) {
    take_down_held_bvi(bridge, npu, remains);
  } else if (bridge->is_bvi != 0) {
    // A create whose out-LIFs failed detached the BVI but left this copy; an update that could not make it did not.
    if (bridge->snoop_mode == snoop_mode_own_group && (bridge->unfinished_steps[npu] & step_snoop_copy) == 0) {
      replicate_flooding(bridge, npu, bridge->snoop_mcid, false);
    }
    take_down_bvi(bridge, npu, made, remains);
  }
  // A bridge that was never made on the NPU is not among its bridges, whose network groups stay.
  if ((made & made_bridge) != 0) follow_bridge_count(npu, /*bridges_before=*/1, /*enable=*/0);

  const uint32_t esem_gport = is_gen2(npu) ? bridge->esem_gport_l3_l2[npu] : 0;
  if (const int rc =
          dnxsdk_l2_bridge_delete(bridge->trans_id, npu, bridge->bridge_id, groups_of(*bridge), bridge->vsi,
                                  bridge->recycle_lif, bridge->recycle_encap_id, bridge->bvi_rif, esem_gport,
                                  /*delete_attr=*/0, bridge->is_bvi, bridge->snoop_mode, bridge->mc_recycle_encap)) {
    TRACE(VOG_L2BRIDGE_EVENT__, "bridge not deleted", bridge->trans_id, npu, bridge->bridge_id, rc);
    if ((made & made_bridge) != 0) remains.note(made_bridge, mapped(rc));
  } else {
    account_bridge(bridge, npu, resource_removed);
  }
  destroy_held_groups(bridge, npu);

  if (bridge->bvi_mac.is_set() && bridge->bvi_mymac_entry_id[npu] != 0 && bridge->bvi_mymac_entry_id2[npu] != 0) {
    if (const tuk_gulvatno rc = remove_mymac_entry(bridge, npu)) {
      remains.note(0, rc);
    } else {
      // A take-down that could not take everything runs again, without this entry.
      bridge->bvi_mymac_entry_id.set(npu, 0);
      bridge->bvi_mymac_entry_id2.set(npu, 0);
    }
  }
  if (has_igmp_profile(*bridge)) {
    dnx_l2_bd_igmp_snoop_pgm(bridge->trans_id, npu, bridge->vsi, /*profile=*/0, bridge->flood_mcid);
    bridge->igmp_snoop_update.set(0);
  }
  return remains;
}

}  // namespace

// The pieces are taken under the encapsulation that they were made with, which the first NPU may have forgotten.
void take_down_held_bvi(srv_l2bridge_t bridge, uint32_t npu, Remains& remains) {
  srv_l2bridge_st held = *bridge;
  held.recycle_encap_id.set(bridge->held_bvi_encap[npu]);
  const uint8_t pieces = bridge->held_bvi[npu];
  if ((pieces & made_snoop_copy) != 0) {
    if (const tuk_gulvatno rc = replicate_flooding(&held, npu, held.snoop_mcid, /*enable=*/false)) {
      remains.note(made_snoop_copy, rc);
    }
  }
  take_down_bvi(&held, npu, pieces, remains);
  if (held.esem_gport_l3_l2[npu] != bridge->esem_gport_l3_l2[npu]) {
    bridge->esem_gport_l3_l2.set(npu, held.esem_gport_l3_l2[npu]);
  }
}

tuk_gulvatno create_on_npu(srv_l2bridge_t bridge, uint32_t npu) {
  bridge->made_on.set(npu, create_stopped);
  // The bridge is made with the settings that it has now.
  if (bridge->unwritten_settings[npu] != 0) forget(bridge->unwritten_settings, npu);
  if (bridge->unfinished_steps[npu] != 0) forget(bridge->unfinished_steps, npu);
  const tuk_gulvatno rc = create_steps(bridge, npu);
  if (rc == result_ok) bridge->made_on.set(npu, 0);
  return rc;
}

namespace {

// Of a create that stopped on the NPU, only what it made stands, so that the accounts give back only what they were
// told and the network groups stay with the NPU's other bridges.
uint8_t standing_on(const srv_l2bridge_st& bridge, uint32_t npu) {
  const uint8_t made = bridge.made_on[npu];
  return (made & create_stopped) != 0 ? made : made_everything;
}

// Where some of what stood could not be taken down, no bridge is made over it, or the bridge there would answer
// "exists" for good: the NPU keeps the record of what stays, for the next write or the delete.
tuk_gulvatno make_over(srv_l2bridge_t bridge, srv_l2bridge_t taken, const Remains& remains, uint32_t npu) {
  // A create that stops before its TCAM entry names none.
  if (taken->bvi_mymac_entry_id[npu] == 0 && bridge->bvi_mymac_entry_id[npu] != 0) {
    bridge->bvi_mymac_entry_id.set(npu, 0);
    bridge->bvi_mymac_entry_id2.set(npu, 0);
  }
  if (remains.code == result_ok) return create_on_npu(bridge, npu);
  bridge->made_on.set(npu, create_stopped | remains.made);
  // What stays of a BVI that an update left is recorded with the rest.
  if ((bridge->unfinished_steps[npu] & step_bvi) != 0) {
    bridge->unfinished_steps.set(npu, bridge->unfinished_steps[npu] & ~step_bvi);
  }
  return remains.code;
}

}  // namespace

void delete_on_npu(srv_l2bridge_t bridge, uint32_t npu) { take_down(bridge, npu, standing_on(*bridge, npu)); }

// What a create that stopped on the NPU made there (`made`, which the stored state describes) is taken down before
// the bridge is made afresh.
tuk_gulvatno make_afresh(srv_l2bridge_t bridge, srv_l2bridge_t made, uint32_t npu) {
  return make_over(bridge, made, take_down(made, npu, made->made_on[npu]), npu);
}

tuk_gulvatno program_afresh(srv_l2bridge_t bridge, srv_l2bridge_t old, uint32_t npu) {
  return make_over(bridge, old, take_down(old, npu, standing_on(*old, npu)), npu);
}

tuk_gulvatno srv_l2bridge_create(srv_l2bridge_t bridge) {
  const uint32_t npu = tuk_core_get_npu_id(bridge);
  return is_retry(bridge) ? make_afresh(bridge, bridge, npu) : create_on_npu(bridge, npu);
}

tuk_gulvatno srv_l2bridge_delete(srv_l2bridge_t bridge) {
  delete_on_npu(bridge, tuk_core_get_npu_id(bridge));
  return result_ok;
}

tuk_gulvatno srv_l2bridge_update_flood_disable(srv_l2bridge_t bridge, uint32_t npu, uint8_t disable) {
  if (const int rc = dnxsdk_l2bridge_update_flood_disable(bridge->trans_id, npu, bridge->vsi, bridge->flood_mcid,
                                                          bridge->flood_disable_flags & flood_kind_bit, disable)) {
    TRACE(VOG_L2BRIDGE_ERROR__, "flooding not changed", bridge->trans_id, npu, bridge->bridge_id, bridge->flood_mcid,
          bridge->flood_disable_flags, bridge->is_bvi);
    return rc;
  }
  return result_ok;
}

// A flush finishes here, once for all NPUs: with the value 0 the static MACs and the BVI MACs are written again.
tuk_gulvatno srv_l2bridge_update_release_id(srv_l2bridge_t bridge, srv_l2bridge_t /*old*/) {
  if (bridge->flush_mac.is_set()) {
    if (bridge->flush_mac == 0 && G_mac_learn_enabled[0] != 0) {
      srv_program_l2macstatic();
      srv_l2bridge_program_bvi_mac_from_flush_db();
    }
    forget(bridge->flush_mac);
  }
  // Every NPU's update has seen the request by now.
  if (bridge->igmp_snoop_update == 1) bridge->igmp_snoop_update.set(0);
  forget(bridge->l2bridge_update_op);
  return result_ok;
}

tuk_gulvatno vog_srv_bridge_bvi_member_walk() { return result_ok; }

tuk_gulvatno vog_srv_bridge_bvi_mtu_update(uint32_t /*bvi*/, uint32_t mtu_attr, int32_t mtu) {
  TRACE(VOG_BRIDGE_EVENT__, "BVI MTU changes", static_cast<int64_t>(mtu), mtu_attr);
  return result_ok;
}

SUCCEEDS(l2bridge, reserve_id, release_id, update_reserve_id)
GETS_SUCCEED(l2bridge)
