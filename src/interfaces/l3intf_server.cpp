// Router interfaces: on each NPU an egress RIF and its ingress attributes, with the stations, NetFlow settings and
// counters that go with them.
//
// A failure on one NPU leaves that NPU and the walk goes on, but the failure of a station ends the whole operation.
#include "common/callbacks.h"
#include "common/npu.h"
#include "common/objects.h"
#include "common/recycle.h"
#include "interfaces/l3intf_internal.h"
#include "sdk/etm.h"
#include "sdk/global.h"
#include "sdk/l3intf.h"
#include "sdk/lif.h"
#include "sdk/resource_stats.h"
#include "sdk/srm.h"
#include "stats/l3intfrxstats_builders.h"
#include "tables/extlif.h"
#include "tables/l3if.h"

namespace {

// Programs router interfaces NPU by NPU. Each callback makes a Rif per NPU, whose steps trace
// their failures and note them in a FirstFailure shared by the walk; a noted failure lets the walk
// go on, while a returned one ends it. An update compares the wanted mask with programmed_npu_mask
// to make each NPU join, leave or be reprogrammed, and then records which ones hold the RIF. A
// delete leaves a BVI's egress RIF in place, and srv_l3intf_delete_independent_hw_resource removes
// it.
bool is_bvi_in_mode(const srv_l3intf_st& intf, uint32_t mode) {
  return intf.is_bvi_l3 != 0 && dnxsdk_get_bvi_mode(/*in_effect=*/true) == mode;
}
// A BVI has a LIF of its own only in mode 2, by its recycle path.
bool has_own_lif(const srv_l3intf_st& intf) { return intf.is_bvi_l3 == 0 || is_bvi_in_mode(intf, bvi_mode_2); }
bool is_multipoint(const srv_l3intf_st& intf) {
  return intf.is_bvi_l3 != 0 || intf.intf_type == l3intf_type_multipoint;
}
// Besides setting the ingress, this decides whether an update reports a failure of the MTU
// profile.
bool is_routed_at_ingress(const srv_l3intf_st& intf) {
  return intf.intf_type != l3intf_type_multipoint && !is_bvi_in_mode(intf, bvi_mode_1);
}
bool routes_multicast(const srv_l3intf_st& intf) { return intf.ipv4_mcast_enable != 0 || intf.ipv6_mcast_enable != 0; }

// Where this is false, the egress RIF gets the interface's own MAC, and no station is made.
bool uses_station(const srv_l3intf_st& intf) {
  return intf.intf_type == l3intf_type_with_station && !zantrel_config_get_is_platform_centralized();
}

// A failed write can have left the interface on NPUs that are no longer in its mask.
uint64_t npus_reached(const srv_l3intf_st& intf) { return intf.npu_mask | intf.programmed_npu_mask; }

// The interface on one NPU, during one callback. The steps trace their failures and note them in `result`; those that
// the next depends on answer whether they succeeded.
struct Rif {
  srv_l3intf_t intf;
  uint32_t npu;
  FirstFailure& result;

  // Takes SDK codes and table results alike, as success is 0 in both. The answer tells a caller
  // whether to go on with this NPU.
  bool check(tuk_gulvatno rc) const {
    if (rc == result_ok) return true;
    result.note(FAILURE(tuk_table_bcm_error_to_gulvatno(static_cast<int>(rc)), VOG_L3INTF_ERROR__, "RIF not programmed",
                        intf->trans_id, npu, intf->l3a_intf_id));
    return false;
  }

  // Only a tunnel with an MTU set is special: gen2 gets 0 and other NPUs an adjusted value. A
  // tunnel without one passes the field through like any other interface.
  uint32_t mtu() const {
    if (intf->intf_type != l3intf_type_tunnel || !intf->l3a_mtu.is_set()) return intf->l3a_mtu;
    return is_gen2(npu) ? 0 : dnxsdk_tunnel_mtu_adjust(npu, intf->l3a_mtu);
  }

  // Comes before write_egress, which asks station_mac for the address of an interface that uses a
  // station.
  tuk_gulvatno add_station() const {
    if (!uses_station(*intf)) return result_ok;
    return srv_l3intf_src_mac_station_create(intf->trans_id, npu, intf, &vog_get_global_ctx()->system_mac);
  }

  // A RIF that exists already counts as made.
  int write_egress(bool replace) const {
    const int rc = write_egress_rif(*intf, {.trans = intf->trans_id,
                                            .npu = npu,
                                            .mac = uses_station(*intf) ? station_mac(*intf) : intf->l3a_mac_addr.get(),
                                            .mtu = mtu(),
                                            .mtu_profile = dnx_j2_l3intf_lif_mtu_profile_get(intf),
                                            .replace = replace});
    return rc == BCM_E_EXISTS ? BCM_E_NONE : rc;
  }

  bool open_ingress() const {
    return check(dnxsdk_l3_create_ingress(intf->trans_id, npu, intf->l3a_vrf, intf->l3a_intf_id, intf->ingress_flags,
                                          intf->ipv4_enable, intf->ipv4_mcast_enable, intf->ipv6_enable,
                                          intf->ipv6_mcast_enable, intf->mpls_enable, intf->ingress_attr_1,
                                          intf->ingress_attr_2, is_routed_at_ingress(*intf), intf->ingress_only));
  }

  // The same SDK call as open_ingress, with each enable and attribute at zero but the VRF and the
  // flags kept.
  int shut_ingress(bool ingress_only) const {
    return dnxsdk_l3_create_ingress(intf->trans_id, npu, intf->l3a_vrf, intf->l3a_intf_id, intf->ingress_flags,
                                    /*ipv4=*/0, /*ipv4_mcast=*/0, /*ipv6=*/0, /*ipv6_mcast=*/0, /*mpls=*/0,
                                    /*ingress_attr_1=*/0,
                                    /*ingress_attr_2=*/0, /*routed=*/false, ingress_only);
  }

  void set_vsi_profile(uint32_t kind, bool enable) const {
    dnx_l3intf_vsi_profile(intf->trans_id, npu, intf->l3a_intf_id, enable, kind);
  }

  void set_l2_vsi_profile() const {
    if (!is_gen2(npu)) dnx_l2intf_vsi_profile(intf->trans_id, npu, intf->l3a_intf_id, intf->vsi_profile, /*kind=*/0);
  }

  // A failed recycle setting is only traced, whereas a failed port class is also noted and so can
  // become the callback's result.
  void set_netflow(bool enable) const {
    if (const int rc = dnxsdk_rx_recycle_force_forward(npu, intf->netflow_id, intf->netflow_recycle_gport, enable)) {
      TRACE(VOG_L3INTF_ERROR__, "NetFlow recycling not set", intf->trans_id, npu, intf->l3a_intf_id, code_of(rc));
    }
    check(dnxsdk_rx_nf_port_class_set(intf->trans_id, npu, intf->ifh, intf->intf_type == l3intf_type_with_station,
                                      intf->netflow_id, intf->netflow_port_class, enable));
  }

  int delete_egress() const { return dnxsdk_l3_intf_delete(intf->trans_id, npu, intf->l3a_intf_id); }
  tuk_gulvatno delete_station() const {
    return srv_l3intf_src_mac_station_delete(intf->trans_id, static_cast<int32_t>(npu), intf);
  }
  tuk_gulvatno delete_bob_stations() const {
    return srv_l3intf_bob_station_delete(intf->trans_id, static_cast<int32_t>(npu), intf);
  }

  bool accounts_policies() const { return dnxsdk_get_bgp_pa_feature_enabled(npu) && wants_accounting(*intf); }
  bool switch_accounting_on() const { return check(srv_l3intf_bgp_pa_prog_extlif_info(intf, npu, /*disable=*/0)); }

  void account(uint32_t operation, tuk_gulvatno rc) const {
    jericho_rif_resource_stats_update(npu, operation, static_cast<int>(rc), intf, /*kind=*/0, /*count=*/1);
  }
};

// Fills only what was left unset, so given values win. It must run before the walk, which writes
// the MAC and the VRF to the hardware.
void fill_defaults(srv_l3intf_st& intf) {
  const vog_global_ctx_t& card = *vog_get_global_ctx();
  if (!intf.l3a_mac_addr.is_set()) intf.l3a_mac_addr.set(rif_mac(intf.l3a_intf_id));
  if (!intf.l3a_vrf.is_set()) intf.l3a_vrf.set(0);
  if (intf.intf_type == l3intf_type_tunnel && intf.stats_core_given == 0) {
    // Worked out for NPU 0 alone, since the field holds one core for the whole interface.
    intf.stats_on_core.set(zantrel_stats_get_pseudo_intfs_stats_core(card.slot, /*npu=*/0));
  }
}

// This and the steps of an update answer only a failure that ends the operation.
tuk_gulvatno create_on_npu(const Rif& rif) {
  const srv_l3intf_t intf = rif.intf;
  if (is_multipoint(*intf)) dnxsdk_l3_intf_set_mp_vsi(intf->trans_id, rif.npu, intf->l3a_intf_id);
  if (const tuk_gulvatno rc = rif.add_station()) return rc;
  // The failure is noted already, so success here means only that this NPU is done and the walk
  // goes on.
  if (!rif.check(rif.write_egress(/*replace=*/false))) return result_ok;
  if (has_own_lif(*intf)) rif.account(resource_added, rif.result);
  if (!rif.open_ingress()) return result_ok;

  if (is_multipoint(*intf)) {
    rif.set_vsi_profile(vsi_profile_multipoint, /*enable=*/true);
  } else if (!rif.check(dnx_l3intf_destination(rif.npu, intf->l3a_intf_id))) {
    return result_ok;
  }
  // A create notes a failure here and continues, whereas an update returns it and stops.
  rif.check(srv_l3intf_bob_station_add(intf->trans_id, rif.npu, /*old=*/nullptr, intf, /*force=*/1));
  if (intf->netflow_enable != 0) rif.set_netflow(/*enable=*/true);
  if (rif.accounts_policies()) {
    // Counters are taken only once the LIF is switched on, so a failure here takes none for this
    // NPU.
    if (!rif.switch_accounting_on()) return result_ok;
    rif.check(start_accounting(intf, rif.npu));
  }
  // A failure of the recycle path is returned and ends the create, while a join only notes it.
  return is_bvi_in_mode(*intf, bvi_mode_2) ? add_recycle_path(intf, rif.npu) : result_ok;
}

void finish_programming(srv_l3intf_t intf) {
  intf->netflow_changed.set(0);
  // The next update compares its mask with this one.
  intf->programmed_npu_mask.set(intf->npu_mask);
  // Leaves out only a BVI outside mode 2 when NPU 0 is not gen2.
  if (is_gen2(/*npu=*/0) || has_own_lif(*intf)) tuk_srv_l3intfrxstats_cre_del_upd(intf, /*remove=*/0);
}

// One object serves the whole walk of an update. Its steps gather in kept_ and unmade_ the NPUs
// whose hardware does not match the new mask, and srv_l3intf_update reads both afterwards.
class Update {
 public:
  Update(srv_l3intf_t old, srv_l3intf_t intf) : old_(old), intf_(intf), mac_changed_(intf->mac_changed != 0) {}

  tuk_gulvatno on_npu(const Rif& rif) const {
    // With a wanted mask of 0b110 and a programmed one of 0b011, NPU 1 stays, NPU 2 joins and NPU
    // 0 leaves.
    const bool wanted = has_npu(intf_->npu_mask, rif.npu);
    const bool stays = wanted && has_npu(intf_->programmed_npu_mask, rif.npu);
    // On an NPU that stays, a disabled ingress comes before everything else: the egress RIF and
    // the stations are not touched.
    if (stays && intf_->ingress_disable != 0) {
      disable_ingress(rif);
      return result_ok;
    }
    if (intf_->netflow_changed != 0) rif.set_netflow(intf_->netflow_enable != 0);
    // An NPU that stays needs this only when a value has changed; one that joins or leaves gets it
    // in any case.
    if (!stays || intf_->v4_flowspec != old_->v4_flowspec || intf_->v6_flowspec != old_->v6_flowspec)
      write_flowspec(rif.npu);
    if (stays) return reprogram(rif);
    return wanted ? join(rif) : leave(rif);
  }

  uint64_t kept() const { return kept_; }
  uint64_t unmade() const { return unmade_; }

 private:
  void follow_multicast(const Rif& rif, bool enable) const {
    // Looking at both states lets a change to no multicast through: old on and new off calls with
    // enable false. If neither routes multicast, the profile is left alone.
    if (routes_multicast(*old_) || routes_multicast(*intf_)) rif.set_vsi_profile(vsi_profile_multicast, enable);
  }

  void disable_ingress(const Rif& rif) const {
    const int rc = rif.shut_ingress(/*ingress_only=*/false);
    follow_multicast(rif, /*enable=*/false);
    // Without a RIF there is no ingress left to shut, so that answer is not a failure.
    if (rc != BCM_E_NOT_FOUND) rif.check(rc);
  }

  void write_flowspec(uint32_t npu) const {
    const KeyObject<srv_extlif_st> extlif({.ifhandle = intf_->ifh, .npu_id = npu});
    if (extlif != nullptr) {
      extlif->v4_flowspec.set(intf_->v4_flowspec);
      extlif->v6_flowspec.set(intf_->v6_flowspec);
    }
    // Goes through the ext-LIF table, and a failure is traced without changing the update's
    // result.
    if (const tuk_gulvatno rc = tuk_srv_extlif_update(extlif)) {
      TRACE(VOG_L3INTF_ERROR__, "flowspec not written", intf_->trans_id, npu, intf_->l3a_intf_id, rc);
    }
  }

  // False means only that the ingress could not be opened. The two later steps do not report back.
  bool program_ingress(const Rif& rif) const {
    if (!rif.open_ingress()) return false;
    follow_multicast(rif, routes_multicast(*intf_));
    srv_l3intf_sub_intf_egress_map_copy(intf_, rif.npu);
    return true;
  }

  // True only for the change itself, when the old state wanted accounting and the new one does
  // not.
  bool accounting_ends(uint32_t npu) const {
    return dnxsdk_get_bgp_pa_feature_enabled(npu) && wants_accounting(*old_) && !wants_accounting(*intf_);
  }

  void follow_accounting(const Rif& rif) const {
    if (rif.accounts_policies()) {
      // A set id means that counters are held already, perhaps since an earlier NPU of this same
      // walk, so only the wide data is written again.
      const auto write = intf_->bgp_pa_stats_id.is_set() ? rewrite_accounting : start_accounting;
      rif.check(write(intf_, rif.npu));
    } else if (accounting_ends(rif.npu)) {
      rif.check(stop_accounting(intf_, rif.npu));
    }
  }

  // An NPU whose RIF could not be made takes its station back and stays out of those programmed, so that a retry or
  // the next update joins it again, and one that leaves then has nothing to delete.
  tuk_gulvatno join(const Rif& rif) const {
    if (const tuk_gulvatno rc = rif.add_station()) return rc;
    if (!rif.check(rif.write_egress(/*replace=*/false))) {
      rif.delete_station();
      unmade_ |= npu_bit(rif.npu);
      return result_ok;
    }
    rif.set_l2_vsi_profile();
    // From here on the RIF exists, so a noted failure leaves the NPU among those programmed, and
    // the next update reprograms it.
    if (!program_ingress(rif)) return result_ok;
    if (const tuk_gulvatno rc = srv_l3intf_bob_station_add(intf_->trans_id, rif.npu, old_, intf_, /*force=*/1))
      return rc;
    if (rif.accounts_policies() && !rif.switch_accounting_on()) return result_ok;
    if (is_bvi_in_mode(*intf_, bvi_mode_2) && !rif.check(add_recycle_path(intf_, rif.npu))) return result_ok;
    follow_accounting(rif);
    return result_ok;
  }

  // A RIF that could not be deleted keeps the NPU among those programmed, for the next update or the delete.
  tuk_gulvatno leave(const Rif& rif) const {
    // A station that can't be deleted ends the update before programmed_npu_mask is written, so
    // the NPU is still visited by the next update or the delete.
    if (const tuk_gulvatno rc = rif.delete_bob_stations()) return rc;
    if (const tuk_gulvatno rc = rif.delete_station()) return rc;
    // A RIF that is not found is noted as a failure but does not keep the NPU, since nothing is
    // left there to delete.
    if (const int rc = rif.delete_egress(); !rif.check(rc) && rc != BCM_E_NOT_FOUND) kept_ |= npu_bit(rif.npu);
    if (is_bvi_in_mode(*intf_, bvi_mode_2)) remove_recycle_path(intf_, rif.npu);
    // When accounting ends, the counters go back too. Otherwise the interface still needs them on
    // its other NPUs, and only this NPU's wide data is cleared.
    if (accounting_ends(rif.npu)) {
      rif.check(stop_accounting(intf_, rif.npu));
    } else if (old_->bgp_pa_stats_id.is_set()) {
      rif.check(clear_accounting_data(intf_, rif.npu));
    }
    return result_ok;
  }

  tuk_gulvatno reprogram(const Rif& rif) const {
    // Tests the copy taken at the start. The first NPU to get through here clears the object's
    // flag, and later ones must still replace their stations.
    if (mac_changed_ && uses_station(*intf_)) {
      if (const tuk_gulvatno rc = replace_src_mac_station(intf_->trans_id, rif.npu, intf_)) return rc;
    }
    int rc = rif.write_egress(/*replace=*/true);
    rif.set_l2_vsi_profile();
    // Runs once per update, on the first NPU to reach it, because the call carries the whole NPU
    // mask.
    if (intf_->mac_changed != 0) {
      give_mac_to_children({.parent_ifh = intf_->ifh,
                            .mac = intf_->l3a_mac_addr,
                            .npu_mask = intf_->npu_mask,
                            .trans = intf_->trans_id});
      intf_->mac_changed.set(0);
    }
    // A BVI's RIF goes when its bridge does.
    if (rc == BCM_E_NOT_FOUND && intf_->is_bvi_l3 != 0) rc = rif.write_egress(/*replace=*/false);
    // The code is checked only now, so that a missing RIF which the second write has made again is
    // not noted as a failure.
    if (!rif.check(rc) || !program_ingress(rif)) return result_ok;

    if (const tuk_gulvatno bob = srv_l3intf_bob_station_add(intf_->trans_id, rif.npu, old_, intf_, /*force=*/0))
      return bob;
    if (rif.accounts_policies()) srv_l3intf_bgp_pa_prog_extlif_info(intf_, rif.npu, /*disable=*/0);
    follow_accounting(rif);
    return result_ok;
  }

  srv_l3intf_t old_;
  srv_l3intf_t intf_;
  bool mac_changed_;             // the object's flag lasts only until its children have the MAC
  mutable uint64_t kept_ = 0;    // NPUs that left the mask with their RIF
  mutable uint64_t unmade_ = 0;  // NPUs that joined the mask without their RIF
};

// Only a failed station delete is returned. Other failures are at most traced, and the remaining
// steps still run.
tuk_gulvatno delete_on_npu(const Rif& rif) {
  const srv_l3intf_t intf = rif.intf;
  if (intf->netflow_enable != 0) rif.set_netflow(/*enable=*/false);
  rif.delete_bob_stations();
  if (const tuk_gulvatno rc = rif.delete_station()) return rc;
  // Clears this NPU's wide data only; srv_l3intf_delete gives the counters back once, after the
  // walk.
  if (intf->bgp_pa_stats_id.is_set()) clear_accounting_data(intf, rif.npu);
  // For an ingress-only interface, shutting the ingress is the whole removal, and no egress RIF is
  // deleted.
  if (intf->ingress_only != 0) {
    rif.shut_ingress(/*ingress_only=*/true);
    return result_ok;
  }
  if (is_multipoint(*intf)) rif.set_vsi_profile(vsi_profile_multipoint, /*enable=*/false);
  if (routes_multicast(*intf)) rif.set_vsi_profile(vsi_profile_multicast, /*enable=*/false);
  // A BVI's RIF is left for srv_l3intf_delete_independent_hw_resource. The statistics drop only
  // after a successful delete.
  if (intf->is_bvi_l3 == 0 && rif.check(rif.delete_egress())) rif.account(resource_removed, result_ok);
  return result_ok;
}

tuk_gulvatno trace_get(srv_l3intf_t intf) {
  TRACE(VOG_L3INTF_EVENT__, "get", intf->trans_id, intf->ifh);
  return result_ok;
}

}  // namespace

// Answers the raw SDK code, because callers treat a RIF that exists or is missing differently from
// other failures.
int write_egress_rif(const srv_l3intf_st& intf, const EgressRif& rif) {
  return dnxsdk_l3_intf_create(rif.trans, rif.npu, &rif.mac, intf.l3a_vrf, intf.l3a_intf_id, intf.l3a_vlan, rif.mtu,
                               intf.is_bvi_l3, rif.replace, rif.mtu_profile, intf.intf_type);
}

bool srv_l3intf_is_asic_j2_family(uint32_t npu) { return is_gen2(npu); }

tuk_gulvatno srv_l3intf_create(srv_l3intf_t intf) {
  // The interface works without its MTU profile, whose failure has been traced.
  srv_l3intf_rdesc_create_mtu_util(intf, /*old=*/nullptr);
  fill_defaults(*intf);

  FirstFailure result;
  for (const uint32_t npu : active_npus_of(intf->npu_mask)) {
    // Returning here skips finish_programming, so programmed_npu_mask is not recorded.
    if (const tuk_gulvatno rc = create_on_npu({intf, npu, result})) return rc;
  }
  finish_programming(intf);
  if (is_bvi_in_mode(*intf, bvi_mode_1)) dnxsdk_l2bridge_bvi_create(intf->l3a_intf_id, intf->ifh);
  return result;
}

tuk_gulvatno srv_l3intf_update(vog_srv_update_context_t* ctx) {
  const srv_l3intf_t old = vog_srv_base_to_l3intf(ctx->old_obj);
  const srv_l3intf_t intf = vog_srv_base_to_l3intf(ctx->new_obj);
  FirstFailure result;
  // Runs before the walk, because write_egress puts the number of the new profile into each RIF.
  const tuk_gulvatno mtu_result = srv_l3intf_rdesc_create_mtu_util(intf, old);
  if (is_routed_at_ingress(*intf)) result.note(tuk_table_bcm_error_to_gulvatno(static_cast<int>(mtu_result)));

  const Update update(old, intf);
  // Walks the union of both masks, since an NPU that has left the new mask still has to be cleaned
  // up.
  for (const uint32_t npu : active_npus_of(npus_reached(*intf))) {
    if (const tuk_gulvatno rc = update.on_npu({intf, npu, result})) return rc;
  }
  // Must come before finish_programming, which clears netflow_changed.
  if (intf->netflow_changed != 0 && intf->netflow_enable == 0) intf->netflow_state.set(0);
  finish_programming(intf);
  // Corrects the mask just set. With a mask of 0b110, kept 0b001 and unmade 0b100, the result is
  // 0b011: the next update sees NPU 0 as still to leave and NPU 2 as still to join.
  intf->programmed_npu_mask.set((intf->npu_mask | update.kept()) & ~update.unmade());
  return result;
}

tuk_gulvatno srv_l3intf_delete(srv_l3intf_t intf) {
  if (has_own_lif(*intf)) tuk_srv_l3intfrxstats_cre_del_upd(intf, /*remove=*/1);
  // Rif needs somewhere to note failures, but this one is not read: the delete fails only on a
  // station.
  FirstFailure only_traced;
  for (const uint32_t npu : active_npus_of(npus_reached(*intf))) {
    if (const tuk_gulvatno rc = delete_on_npu({intf, npu, only_traced})) return rc;
  }
  // Waits until the walk has cleared the wide data that names these counters on each NPU it
  // visited.
  if (intf->bgp_pa_stats_id.is_set()) delete_accounting_counters(intf);
  intf->netflow_state.set(0);
  intf->netflow_changed.set(0);
  intf->netflow_enable.set(0);
  srv_l3intf_delete_rdesc_free_mtu_util(intf);
  return result_ok;
}

// The second half of a BVI's delete; for other interfaces it does nothing.
tuk_gulvatno srv_l3intf_delete_independent_hw_resource(srv_l3intf_t intf) {
  if (intf->is_bvi_l3 == 0) return result_ok;
  if (is_gen2(/*npu=*/0)) tuk_srv_l3intfrxstats_cre_del_upd(intf, /*remove=*/1);

  const bool recycles = is_bvi_in_mode(*intf, bvi_mode_2);
  FirstFailure only_traced;
  for (const uint32_t npu : npus_of(npus_reached(*intf))) {
    const Rif rif{intf, npu, only_traced};
    const int rc = rif.delete_egress();
    // Tested ahead of check, which would trace it as an error and note it.
    if (rc == BCM_E_NOT_FOUND) {
      TRACE(VOG_L3INTF_EVENT__, "BVI's RIF is gone already", intf->trans_id, npu, intf->l3a_intf_id);
    } else if (rif.check(rc) && recycles) {
      rif.account(resource_removed, result_ok);
    }
    // Removed whether or not the RIF could be deleted.
    if (recycles) remove_recycle_path(intf, npu);
  }
  // Once per interface and not per NPU, like the call in srv_l3intf_create that it undoes for mode
  // 1.
  if (!recycles) dnxsdk_l2bridge_bvi_delete(intf->l3a_intf_id);
  return result_ok;
}

GETS_CALL(l3intf, trace_get)

SUCCEEDS(l3if, create, delete, update, event, delete_action_select)
GETS_SUCCEED(l3if)
RDESC_PHASES_SUCCEED(l3if)
