// A bridge's update on one NPU: the differences between the stored bridge and the new one, or a MAC flush.
#include "common/callbacks.h"
#include "common/fields.h"
#include "l2/l2bridge.h"
#include "l2/l2bridge_internal.h"
#include "sdk/multicast.h"
#include "sdk/resource_stats.h"

namespace {

// The results that the update traces and goes on after: it answers the last failure among them.
class Kept {
 public:
  void note(tuk_gulvatno result) {
    if (result != result_ok) last_ = result;
  }
  operator tuk_gulvatno() const { return last_; }

 private:
  tuk_gulvatno last_ = result_ok;
};

// The settings that an update writes when they change (bits of `unwritten_settings`). An update that stops before
// them, or whose write of one fails, is kept with what it asked for, so that its retry and later updates find them
// unchanged: the NPU keeps them as unwritten, and the next update there writes them whether they change or not.
constexpr uint8_t setting_mac_limit = 0x01;
constexpr uint8_t setting_distrib_refresh = 0x02;
constexpr uint8_t setting_orientation = 0x04;
constexpr uint8_t setting_flooding = 0x08;
constexpr uint8_t setting_aging = 0x10;

bool floods_otherwise(const srv_l2bridge_st& bridge, const srv_l2bridge_st& old) {
  const uint32_t changed = bridge.flood_disable_flags ^ old.flood_disable_flags;
  const bool disabled = (bridge.flood_disable_flags & flooding_disabled) != 0;
  return (changed & flooding_disabled) != 0 || (disabled && (changed & flood_kind_bit) != 0);
}

uint8_t changed_settings(const srv_l2bridge_st& bridge, const srv_l2bridge_st& old, uint32_t npu) {
  uint8_t changed = 0;
  if (bridge.mac_limit.is_set() != old.mac_limit.is_set() || bridge.mac_limit != old.mac_limit) {
    changed |= setting_mac_limit;
  }
  if (bridge.mac_distrib_refresh.is_set() && bridge.mac_distrib_refresh != old.mac_distrib_refresh) {
    changed |= setting_distrib_refresh;
  }
  if (bridge.orientation != old.orientation || bridge.forced_orientation != old.forced_orientation) {
    changed |= setting_orientation;
  }
  if (floods_otherwise(bridge, old)) changed |= setting_flooding;
  if (is_gen2(npu) && bridge.mac_aging_cycles.is_set() && bridge.mac_aging_cycles != old.mac_aging_cycles) {
    changed |= setting_aging;
  }
  return changed;
}

// The settings due on one NPU in one update: those it changes and those left unwritten there. Whatever is still due
// when the update ends on the NPU, by a failure or not, stays unwritten.
class DueSettings {
 public:
  DueSettings(srv_l2bridge_t bridge, const srv_l2bridge_st& old, uint32_t npu)
      : bridge_(bridge), npu_(npu), due_(bridge->unwritten_settings[npu]) {
    // A flush writes no settings, and leaves those it carries as they were asked.
    if (!bridge->flush_mac.is_set()) due_ |= changed_settings(*bridge, old, npu);
  }
  DueSettings(const DueSettings&) = delete;
  DueSettings& operator=(const DueSettings&) = delete;
  ~DueSettings() {
    if (due_ != bridge_->unwritten_settings[npu_]) bridge_->unwritten_settings.set(npu_, due_);
  }

  bool due(uint8_t setting) const { return (due_ & setting) != 0; }
  void written(uint8_t setting, bool written = true) {
    if (written) due_ &= static_cast<uint8_t>(~setting);
  }

 private:
  srv_l2bridge_t bridge_;
  uint32_t npu_;
  uint8_t due_;
};

uint16_t changed_steps(const srv_l2bridge_st& bridge, const srv_l2bridge_st& old, uint16_t left) {
  const bool to_own_group = bridge.snoop_mode == snoop_mode_own_group && old.snoop_mode != snoop_mode_own_group;
  uint16_t changed = 0;
  if (to_own_group) changed |= step_snoop_groups;
  if ((bridge.is_bvi != 0) != (old.is_bvi != 0)) changed |= step_bvi;
  if (bridge.igmp_snoop_update == 1) changed |= step_igmp;
  // A flush follows nothing of the bridge's after its profiles.
  if (bridge.flush_mac.is_set()) return changed;
  if (bridge.bvi_mac.is_set() && bridge.bvi_mac.get() != old.bvi_mac.get()) changed |= step_bvi_mac;
  if (to_own_group && bridge.is_bvi != 0) changed |= step_snoop_copy;
  if (bridge.snoop_mode == snoop_mode_fmq_removed && old.snoop_mode == 0) changed |= step_fmq;
  // Groups that the NPU never made are not destroyed.
  if (bridge.snoop_mode != snoop_mode_own_group && old.snoop_mode == snoop_mode_own_group &&
      (left & step_snoop_groups) == 0) {
    changed |= step_snoop_leave;
  }
  const bool had_egress_group = old.bd_egress_mcid != no_multicast_group;
  if (bridge.bd_egress_mcid.is_set() && had_egress_group != (bridge.bd_egress_mcid != no_multicast_group)) {
    changed |= step_egress_group;
  }
  return changed;
}

// The steps of the bridge's structure due on one NPU in one update: those it changes and those left unfinished there,
// with what the NPU holds that they change. A step left unfinished moves from what the NPU held then, which the
// bridge no longer names: the NPU keeps it until the step is done.
class DueSteps {
 public:
  DueSteps(srv_l2bridge_t bridge, const srv_l2bridge_st& old, uint32_t npu)
      : bridge_(bridge), npu_(npu), left_(bridge->unfinished_steps[npu]) {
    due_ = left_ | changed_steps(*bridge, old, left_);
    // A BVI that an update stops before adding has no pieces; one it stops before taking away has all of them.
    if (left(step_bvi)) {
      bvi_pieces = bridge->held_bvi[npu];
      bvi_encap = bridge->held_bvi_encap[npu];
    } else if (old.is_bvi != 0) {
      bvi_pieces = made_recycle_lif | made_outlifs | (old.snoop_mode == snoop_mode_own_group ? made_snoop_copy : 0);
      bvi_encap = old.recycle_encap_id;
    }
    mac = left(step_bvi_mac) ? bridge->held_bvi_mac[npu] : old.bvi_mac.get();
    if (left(step_stale_bvi_mac)) stale_mac = bridge->stale_bvi_mac[npu];
    snoop_mcid = left(step_snoop_leave) ? bridge->held_snoop_mcid[npu] : old.snoop_mcid.get();
    snoop_copy_mcid = left(step_snoop_leave) ? bridge->held_snoop_copy_mcid[npu] : old.snoop_copy_mcid.get();
    egress_mcid = left(step_egress_group) ? bridge->held_egress_mcid[npu] : old.bd_egress_mcid.get();
  }
  DueSteps(const DueSteps&) = delete;
  DueSteps& operator=(const DueSteps&) = delete;
  ~DueSteps() {
    if (due_ != bridge_->unfinished_steps[npu_]) bridge_->unfinished_steps.set(npu_, due_);
    if (due(step_bvi)) {
      bridge_->held_bvi.set(npu_, bvi_pieces);
      bridge_->held_bvi_encap.set(npu_, bvi_encap);
    }
    if (due(step_bvi_mac)) bridge_->held_bvi_mac.set(npu_, mac);
    if (due(step_stale_bvi_mac)) bridge_->stale_bvi_mac.set(npu_, stale_mac);
    if (due(step_snoop_leave)) {
      bridge_->held_snoop_mcid.set(npu_, snoop_mcid);
      bridge_->held_snoop_copy_mcid.set(npu_, snoop_copy_mcid);
    }
    if (due(step_egress_group)) bridge_->held_egress_mcid.set(npu_, egress_mcid);
  }

  bool due(uint16_t step) const { return (due_ & step) != 0; }
  // Whether an earlier update left the step unfinished here.
  bool left(uint16_t step) const { return (left_ & step) != 0; }
  void done(uint16_t step, bool done = true) {
    if (done) due_ &= static_cast<uint16_t>(~step);
  }
  void undone(uint16_t step) { due_ |= step; }

  // What the NPU holds: the pieces of a BVI not whole and their encapsulation, the MAC of its BVI entries, the
  // snooping groups of the mode it is leaving, its egress group.
  uint8_t bvi_pieces = 0;
  uint32_t bvi_encap = 0;
  mac_addr_t mac;
  mac_addr_t stale_mac{};
  uint32_t snoop_mcid;
  uint32_t snoop_copy_mcid;
  uint32_t egress_mcid;

 private:
  srv_l2bridge_t bridge_;
  uint32_t npu_;
  uint16_t left_;
  uint16_t due_ = 0;
};

void keep(Kept& kept, int rc, uint32_t trans, uint32_t npu, uint32_t bridge_id, const char* what) {
  if (rc == BCM_E_NONE) return;
  TRACE(VOG_L2BRIDGE_ERROR__, "bridge update step failed", what, trans, npu, bridge_id, rc);
  kept.note(mapped(rc));
}

void leave_snoop_groups(srv_l2bridge_t bridge, uint32_t npu, Kept& kept, DueSteps& steps);

tuk_gulvatno make_snoop_groups(srv_l2bridge_t bridge, uint32_t npu, DueSteps& steps) {
  if (!steps.due(step_snoop_groups)) return result_ok;
  // A bridge that left the mode before its groups were made has none to make.
  if (bridge->snoop_mode == snoop_mode_own_group) {
    // The groups that an earlier leave could not destroy go first: the bridge may take their ids again.
    if (steps.left(step_snoop_leave)) {
      Kept kept;
      leave_snoop_groups(bridge, npu, kept, steps);
      if (kept != result_ok) return kept;
    }
    if (const int rc = dnxsdk_create_dhcp_snoop_multicast_group(bridge->trans_id, npu, groups_of(*bridge))) {
      TRACE(VOG_L2BRIDGE_ERROR__, "snooping groups not created", bridge->trans_id, npu, bridge->bridge_id, rc);
      return rc;
    }
    account_groups(bridge, npu, resource_added, snoop_group_count);
  }
  steps.done(step_snoop_groups);
  return result_ok;
}

// A removal that stops keeps what it has not taken away as the NPU's pieces of the BVI.
tuk_gulvatno remove_bvi(srv_l2bridge_t bridge, srv_l2bridge_t old, uint32_t npu, DueSteps& steps) {
  const bool copies_snooping = old->snoop_mode == snoop_mode_own_group;
  // Until the detach, the NPU holds all of the BVI (the out-LIFs count only in BVI mode 2).
  if (const int rc = detach_bvi(old, npu); rc < 0) return code_of(rc);
  // The detach clears the old object's ESEM gport, which is only a snapshot: the stored bridge forgets it here.
  if (is_gen2(npu) && dnxsdk_get_bvi_mode(/*in_effect=*/true) == bvi_mode_1) bridge->esem_gport_l3_l2.set(npu, 0);
  // The first NPU forgets the new object's encapsulation below, so the old object names the copy to remove.
  if (copies_snooping) replicate_flooding(old, npu, old->snoop_mcid, /*enable=*/false);
  steps.bvi_pieces = made_outlifs;
  if (is_first_npu(*bridge, npu)) bridge->recycle_encap_id.set(0);
  if (dnxsdk_get_bvi_mode(/*in_effect=*/false) == bvi_mode_2) {
    delete_bvi_txstats(old, npu);
    if (const tuk_gulvatno rc = delete_proto_outlifs(old, npu)) return rc;
    account_bvi_encaps(bridge, npu, /*added=*/false);
  }
  steps.done(step_bvi);
  return result_ok;
}

// An add that stops keeps what it made as the NPU's pieces of the BVI, which the next update takes down before it
// adds the BVI again.
tuk_gulvatno make_bvi(srv_l2bridge_t bridge, uint32_t npu, DueSteps& steps) {
  constexpr uint8_t pieces = made_recycle_lif | made_outlifs;
  if ((bridge->made_on[npu] & pieces) != 0) bridge->made_on.set(npu, bridge->made_on[npu] & ~pieces);
  if (const tuk_gulvatno rc = add_bvi(bridge, npu, /*snooping_copy_last=*/true)) {
    steps.bvi_pieces = bridge->made_on[npu] & pieces;
    steps.bvi_encap = bridge->recycle_encap_id;
    return rc;
  }
  steps.done(step_bvi);
  // The BVI comes with its copy of the snooping group, which an update that also turns to the own group must not
  // make twice.
  if (bridge->snoop_mode == snoop_mode_own_group) steps.done(step_snoop_copy);
  return result_ok;
}

tuk_gulvatno follow_bvi(srv_l2bridge_t bridge, srv_l2bridge_t old, uint32_t npu, DueSteps& steps) {
  if (!steps.due(step_bvi)) return result_ok;
  if (steps.left(step_bvi)) {
    Remains remains;
    take_down_held_bvi(old, npu, remains);
    if (old->esem_gport_l3_l2[npu] != bridge->esem_gport_l3_l2[npu]) {
      bridge->esem_gport_l3_l2.set(npu, old->esem_gport_l3_l2[npu]);
    }
    if (remains.code != result_ok) {
      steps.bvi_pieces = remains.made;
      steps.bvi_encap = old->held_bvi_encap[npu];
      return remains.code;
    }
    if (bridge->is_bvi == 0) {
      steps.done(step_bvi);
      return result_ok;
    }
    return make_bvi(bridge, npu, steps);
  }
  if (old->is_bvi != 0 && bridge->is_bvi == 0) return remove_bvi(bridge, old, npu, steps);
  if (old->is_bvi == 0 && bridge->is_bvi != 0) return make_bvi(bridge, npu, steps);
  return result_ok;
}

void flush_macs(srv_l2bridge_t bridge, const srv_l2bridge_st& old, uint32_t npu) {
  const uint32_t mode = bridge->flush_mac == 1 || bridge->forced_orientation != 0 ? flush_all_macs : flush_learnt_macs;
  // The flush is best effort: the MACs that it misses age out.
  dnxsdk_l2_bridge_flush_mac(bridge->trans_id, npu, mode, bridge->vsi);
  if (old.is_bvi != 0 && is_first_npu(*bridge, npu)) record_in_flush_db(bridge->bridge_id);
}

tuk_gulvatno follow_mac_limit(srv_l2bridge_t bridge, uint32_t npu, DueSettings& settings) {
  if (!settings.due(setting_mac_limit)) return result_ok;
  // A limit that is no longer set is no limit, whatever value it kept.
  const uint32_t limit = bridge->mac_limit.is_set() ? limit_word(bridge->mac_limit) : 0;
  if (const int rc = dnxsdk_l2_mac_limit_set(npu, bridge->vsi, limit)) {
    TRACE(VOG_L2BRIDGE_ERROR__, "MAC limit not changed", bridge->trans_id, npu, bridge->bridge_id, rc);
    return rc;
  }
  settings.written(setting_mac_limit);
  return result_ok;
}

void add_bvi_mac_entry(srv_l2bridge_t bridge, uint32_t npu, Kept& kept, DueSteps& steps) {
  const tuk_gulvatno rc = srv_l2bridge_bvi_mac_update(bridge, npu, /*add=*/true);
  kept.note(rc);
  if (rc == result_ok) {
    steps.done(step_bvi_mac_entry);
  } else {
    steps.undone(step_bvi_mac_entry);
  }
}

// The failures of the TCAM entries end the update; those of the MAC entries are kept. The old entries are those of
// the MAC that the NPU holds, which the TCAM ids of the NPU show whether still there.
// A static entry that could not be removed is removed by the next update there.
void remove_bvi_mac_entry(srv_l2bridge_st& held, uint32_t npu, Kept& kept, DueSteps& steps) {
  const tuk_gulvatno rc = mapped(srv_l2bridge_bvi_mac_update(&held, npu, /*add=*/false));
  kept.note(rc);
  if (rc != result_ok) {
    steps.stale_mac = held.bvi_mac.get();
    steps.undone(step_stale_bvi_mac);
  } else if (steps.due(step_stale_bvi_mac) && steps.stale_mac == held.bvi_mac.get()) {
    steps.done(step_stale_bvi_mac);
  }
}

tuk_gulvatno follow_bvi_mac(srv_l2bridge_t bridge, srv_l2bridge_t old, uint32_t npu, Kept& kept, DueSteps& steps) {
  if (steps.left(step_stale_bvi_mac)) {
    srv_l2bridge_st stale = *old;
    stale.bvi_mac.set(steps.stale_mac);
    remove_bvi_mac_entry(stale, npu, kept, steps);
  }
  if (!steps.due(step_bvi_mac)) {
    // A replay finds bridges whose BVI has no MAC yet as well, and writes no entry for them.
    if ((bridge->l2bridge_update_op & rewrite_bvi_mac) != 0 && has_mac(*bridge)) {
      kept.note(srv_l2bridge_bvi_mac_update(bridge, npu, /*add=*/true));
    } else if (steps.due(step_bvi_mac_entry)) {
      add_bvi_mac_entry(bridge, npu, kept, steps);
    }
    return result_ok;
  }
  srv_l2bridge_st held = *old;
  held.bvi_mac.set(steps.mac);
  if (bridge->bvi_mymac_entry_id[npu] != 0 && bridge->bvi_mymac_entry_id2[npu] != 0) {
    if (const tuk_gulvatno rc = remove_mymac_entry(bridge, npu)) return rc;
    bridge->bvi_mymac_entry_id.set(npu, 0);
    bridge->bvi_mymac_entry_id2.set(npu, 0);
    remove_bvi_mac_entry(held, npu, kept, steps);
  }
  if (!has_mac(*bridge)) {
    remove_bvi_mac_entry(held, npu, kept, steps);
    steps.done(step_bvi_mac | step_bvi_mac_entry);
    return result_ok;
  }
  if (const tuk_gulvatno rc = add_mymac_entry(bridge, npu)) return rc;
  steps.done(step_bvi_mac);
  add_bvi_mac_entry(bridge, npu, kept, steps);
  if (waits_for_learning(npu) && is_first_npu(*bridge, npu)) record_in_flush_db(bridge->bridge_id);
  return result_ok;
}

void follow_flooding(srv_l2bridge_t bridge, uint32_t npu, DueSettings& settings, Kept& kept) {
  if (!settings.due(setting_flooding)) return;
  const bool disabled = (bridge->flood_disable_flags & flooding_disabled) != 0;
  const tuk_gulvatno rc = srv_l2bridge_update_flood_disable(bridge, npu, disabled);
  kept.note(mapped(rc));
  settings.written(setting_flooding, rc == result_ok);
}

// Destroys a held group, which the NPU no longer holds once it went.
void destroy_held_group(uint32_t& mcid, bool again, srv_l2bridge_t bridge, uint32_t npu, Kept& kept, const char* what) {
  if (again && mcid == no_multicast_group) return;
  const int rc = dnxsdk_multicast_destroy(npu, mcid);
  keep(kept, rc, bridge->trans_id, npu, bridge->bridge_id, what);
  if (rc == BCM_E_NONE) mcid = no_multicast_group;
}

// A leave that destroyed only some of the groups destroys the rest at the next update: the snooping copy, and the
// BVI's copy, went with the snooping group.
void leave_snoop_groups(srv_l2bridge_t bridge, uint32_t npu, Kept& kept, DueSteps& steps) {
  const uint32_t trans = bridge->trans_id;
  const bool again = steps.left(step_snoop_leave);
  if (!again) {
    if (bridge->is_bvi != 0) replicate_flooding(bridge, npu, steps.snoop_mcid, /*enable=*/false);
    keep(kept,
         dnxsdk_l2_multicast_ingress_delete(trans, npu, steps.snoop_mcid, dhcp_snoop_copy_gport, steps.snoop_copy_mcid),
         trans, npu, bridge->bridge_id, "snooping copy not removed");
  }
  destroy_held_group(steps.snoop_copy_mcid, again, bridge, npu, kept, "copy group");
  destroy_held_group(steps.snoop_mcid, again, bridge, npu, kept, "snooping group");
  // A bridge that took the mode again since names groups of its own.
  if (bridge->snoop_mode != snoop_mode_own_group) {
    bridge->snoop_mcid.set(no_multicast_group);
    bridge->snoop_copy_mcid.set(no_multicast_group);
  }
  if (!again) account_groups(bridge, npu, resource_removed, snoop_group_count);
  steps.done(step_snoop_leave, steps.snoop_mcid == no_multicast_group && steps.snoop_copy_mcid == no_multicast_group);
}

tuk_gulvatno follow_snoop_mode(srv_l2bridge_t bridge, uint32_t npu, Kept& kept, DueSteps& steps) {
  if (steps.due(step_fmq)) {
    int rc = BCM_E_NONE;
    if (bridge->snoop_mode == snoop_mode_fmq_removed) {
      rc = dnxsdk_delete_fmq_from_ingress_multicast(bridge->trans_id, npu, groups_of(*bridge));
      keep(kept, rc, bridge->trans_id, npu, bridge->bridge_id, "FMQ copy");
    }
    steps.done(step_fmq, rc == BCM_E_NONE);
  }
  if (steps.due(step_snoop_copy)) {
    if (bridge->snoop_mode == snoop_mode_own_group && bridge->is_bvi != 0) {
      if (const tuk_gulvatno rc = replicate_flooding(bridge, npu, bridge->snoop_mcid, /*enable=*/true)) return rc;
    }
    steps.done(step_snoop_copy);
  }
  if (steps.due(step_snoop_leave)) leave_snoop_groups(bridge, npu, kept, steps);
  return result_ok;
}

void follow_egress_group(srv_l2bridge_t bridge, uint32_t npu, Kept& kept, DueSteps& steps) {
  if (!steps.due(step_egress_group)) return;
  // The group that the NPU holds goes unless it is the bridge's, which then is made: an earlier update that could not
  // destroy a group leaves it held while the bridge may have taken another since.
  if (steps.egress_mcid != no_multicast_group && steps.egress_mcid != bridge->bd_egress_mcid) {
    const int rc = dnxsdk_multicast_destroy(npu, steps.egress_mcid);
    keep(kept, rc, bridge->trans_id, npu, bridge->bridge_id, "egress group");
    if (rc != BCM_E_NONE) return;
    steps.egress_mcid = no_multicast_group;
  }
  if (steps.egress_mcid == no_multicast_group && bridge->bd_egress_mcid != no_multicast_group) {
    const int rc = dnxsdk_create_egress_multicast_for_bd(bridge->trans_id, npu, groups_of(*bridge));
    keep(kept, rc, bridge->trans_id, npu, bridge->bridge_id, "egress group");
    if (rc != BCM_E_NONE) return;
  }
  steps.done(step_egress_group);
}

void follow_aging(srv_l2bridge_t bridge, uint32_t npu, DueSettings& settings, Kept& kept) {
  if (!settings.due(setting_aging)) return;
  uint16_t cycles = 0;
  const int rc = dnxsdk_l2bridge_update_mac_aging_cycles(bridge->trans_id, npu, bridge->mac_aging_cycles, bridge->vsi,
                                                         bridge->bridge_id, /*enable=*/1, &cycles);
  keep(kept, rc, bridge->trans_id, npu, bridge->bridge_id, "aging");
  settings.written(setting_aging, rc == BCM_E_NONE);
  bridge->hw_mac_aging_time.set(aging_time_of(cycles));
}

// An NPU that the bridge's mask no longer holds gives up all of it, or its delete would never reach it.
void leave(srv_l2bridge_t bridge, srv_l2bridge_t old, uint32_t npu) {
  delete_on_npu(old, npu);
  forget(bridge->unwritten_settings, npu);
  forget(bridge->unfinished_steps, npu);
  forget(bridge->held_bvi, npu);
  forget(bridge->esem_gport_l3_l2, npu);
  forget(bridge->bvi_mymac_entry_id, npu);
  forget(bridge->bvi_mymac_entry_id2, npu);
  forget(bridge->bvi_mymac_programmed, npu);
  forget(bridge->bvi_mymac_programmed2, npu);
}

tuk_gulvatno update_on_npu(srv_l2bridge_t bridge, srv_l2bridge_t old, uint32_t npu) {
  TRACE(VOG_L2BRIDGE_EVENT__, "bridge update", bridge->trans_id, npu, bridge->bridge_id, bridge->vsi,
        bridge->mac_distrib_refresh, bridge->flush_mac);
  if (bridge->request_op == vog_request_reprogram) {
    TRACE(VOG_L2BRIDGE_EVENT__, "bridge programmed afresh", bridge->trans_id, npu, bridge->bridge_id);
    return program_afresh(bridge, old, npu);
  }
  DueSettings settings(bridge, *old, npu);
  DueSteps steps(bridge, *old, npu);
  if (const tuk_gulvatno rc = make_snoop_groups(bridge, npu, steps)) return rc;
  if (const tuk_gulvatno rc = follow_bvi(bridge, old, npu, steps)) return rc;
  if (steps.due(step_igmp)) {
    TRACE(VOG_L2BRIDGE_EVENT__, "IGMP snooping profile changes", bridge->trans_id, npu, bridge->igmp_snoop_profile);
    if (const tuk_gulvatno rc = program_igmp_snooping(bridge, npu)) return rc;
    steps.done(step_igmp);
  }
  if (const tuk_gulvatno rc = program_vsi_profile(bridge, npu)) return rc;

  if (bridge->flush_mac.is_set()) {
    flush_macs(bridge, *old, npu);
    return result_ok;
  }

  Kept kept;
  if (const tuk_gulvatno rc = follow_mac_limit(bridge, npu, settings)) return rc;
  if (const tuk_gulvatno rc = follow_bvi_mac(bridge, old, npu, kept, steps)) return rc;
  if (settings.due(setting_distrib_refresh)) {
    const int rc = dnxsdk_l2_mac_distrib_refresh_set(npu, bridge->vsi, bridge->mac_distrib_refresh);
    keep(kept, rc, bridge->trans_id, npu, bridge->bridge_id, "distribution refresh");
    settings.written(setting_distrib_refresh, rc == BCM_E_NONE);
  }
  // The orientation's results are not the update's: a failed one is not written again.
  if (settings.due(setting_orientation)) {
    set_orientation(bridge, npu);
    settings.written(setting_orientation);
  }
  follow_flooding(bridge, npu, settings, kept);
  if (const tuk_gulvatno rc = follow_snoop_mode(bridge, npu, kept, steps)) return rc;
  follow_egress_group(bridge, npu, kept, steps);
  follow_aging(bridge, npu, settings, kept);
  return kept;
}

// A bridge made on the NPU by an update holds no MACs to flush, but a flush that the update carries is the card's:
// the bridge is recorded for the replay, which writes its BVI MAC entries again on the NPUs that flushed them.
tuk_gulvatno made_for_flush(srv_l2bridge_t bridge, const srv_l2bridge_st& old, uint32_t npu, tuk_gulvatno rc) {
  if (bridge->flush_mac.is_set() && old.is_bvi != 0 && is_first_npu(*bridge, npu))
    record_in_flush_db(bridge->bridge_id);
  return rc;
}

}  // namespace

tuk_gulvatno srv_l2bridge_update(vog_srv_update_context_t* ctx) {
  const srv_l2bridge_t bridge = vog_srv_base_to_l2bridge(ctx->new_obj);
  const srv_l2bridge_t old = vog_srv_base_to_l2bridge(ctx->old_obj);
  const uint32_t npu = tuk_core_get_npu_id(bridge);
  if (leaves_mask(*old, *bridge)) {
    leave(bridge, old, npu);
    return result_ok;
  }
  // An NPU that joins gets the bridge as its create makes it. Where a join or a create stopped, the bridge is half
  // made, and the next update there, the retry or another, no longer joins: like a create's retry, it first takes
  // down what that create made, then makes the bridge afresh.
  if (joins_mask(*old, *bridge)) return made_for_flush(bridge, *old, npu, create_on_npu(bridge, npu));
  if ((old->made_on[npu] & create_stopped) != 0)
    return made_for_flush(bridge, *old, npu, make_afresh(bridge, old, npu));
  return update_on_npu(bridge, old, npu);
}
