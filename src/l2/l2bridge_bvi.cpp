// A bridge's BVI: the recycle LIF that takes bridged packets to the router, its ESEM entry, the protocol out-LIFs of
// BVI mode 2 with their counters, the copy of the bridge's flooding, and the BVI's own MAC in the TCAM and the MAC
// table.
#include "common/address.h"
#include "common/gport.h"
#include "common/objects.h"
#include "l2/bridge_mac.h"
#include "l2/l2bridge.h"
#include "l2/l2bridge_internal.h"
#include "sdk/l3intf.h"
#include "sdk/resource_stats.h"
#include "tables/l2intftxstats.h"

namespace {

// The recycle LIF is both created and deleted on this port, and both calls also pass the class
// from recycle_port_class(), so a change here must reach both sides together.
constexpr uint32_t bvi_recycle_port = 146;
constexpr uint32_t bvi_recycle_port_class = 3;
// The BVI's static MAC entry points at this port through its gport, while the recycle LIF sits on
// bvi_recycle_port.
constexpr uint32_t bvi_mac_port = 138;
constexpr uint32_t bvi_mac_gport = local_port_gport(bvi_mac_port);
// Replaces the bridge's own orientation when forced_orientation is set; see set_orientation().
constexpr uint8_t hub_orientation = 2;

constexpr uint32_t bvi_ipv4_tx_stats = 0x31;
constexpr uint32_t bvi_ipv6_tx_stats = 0x32;
// Given as the core of the counter's statistics id, so that one counter object stands for both
// cores.
constexpr uint32_t tx_stats_on_both_cores = 2;

// Resource kinds of the accounts.
constexpr uint32_t recycle_lif_kind = 3;
constexpr uint32_t bvi_encap_kind = 16;
constexpr uint32_t bvi_native_encap_kind = 4;
// One encapsulation for the IPv4 out-LIF and one for the IPv6 out-LIF, which
// create_proto_outlifs() makes as a pair.
constexpr uint32_t bvi_encap_count = 2;

// Creation and deletion both come through here, so what is added to each account is later taken
// from the same one. The in-LIF account depends on the generation, while the ISEM account is told
// on both.
void account_recycle_lif(srv_l2bridge_t bridge, uint32_t npu, uint32_t operation) {
  if (is_gen2(npu)) {
    jericho_inlif1_resource_stats_update(npu, operation, BCM_E_NONE, bridge, recycle_lif_kind, /*count=*/1);
  } else {
    jericho_inlif_resource_stats_update(npu, operation, BCM_E_NONE, bridge, recycle_lif_kind, /*count=*/1);
  }
  jericho_isem1_resource_stats_update(npu, operation, BCM_E_NONE, bridge, recycle_lif_kind, /*count=*/1);
}

uint32_t recycle_port_class(uint32_t npu) { return dnxsdk_port_class_id(bvi_recycle_port_class, npu); }

// Makes the LIF and then, in BVI mode 1, its ESEM entry. The SDK writes the LIF's id straight into
// the bridge, where the ESEM entry, the orientation and the later delete read it.
tuk_gulvatno create_recycle_lif(srv_l2bridge_t bridge, uint32_t npu) {
  uint32_t encap_id = 0;
  if (const int rc = dnxsdk_l2_bridge_recycle_lif_create(bridge->trans_id, npu, bridge->vsi, bridge->bridge_id,
                                                         bvi_recycle_port, recycle_port_class(npu), /*rif=*/0,
                                                         &bridge->recycle_lif.edit(), &encap_id,
                                                         /*is_routed=*/false);
      rc < 0) {
    return FAILURE(code_of(rc), VOG_L2BRIDGE_ERROR__, "BVI recycle LIF not created", bridge->trans_id, npu,
                   bridge->bridge_id);
  }
  // The LIF is accounted and noted before the ESEM step. If that step fails, made_on already has
  // made_recycle_lif, so the next take-down calls detach_bvi() and the account gets its LIF back.
  account_recycle_lif(bridge, npu, resource_added);
  note_made(bridge, npu, made_recycle_lif);

  if (dnxsdk_get_bvi_mode(/*in_effect=*/true) == bvi_mode_1) {
    uint32_t esem_gport = 0;
    if (const int rc = dnxsdk_l2_rcy_esem_add(bridge->trans_id, npu, bridge->vsi, bridge->bvi_rif,
                                              &bridge->recycle_lif.get(), &esem_gport);
        rc < 0) {
      return FAILURE(code_of(rc), VOG_L2BRIDGE_ERROR__, "BVI recycle ESEM entry not added", bridge->trans_id, npu,
                     bridge->bridge_id);
    }
    // detach_bvi() and the bridge's delete need this gport again, and it is kept for each NPU
    // because each NPU's entry has its own.
    if (is_gen2(npu)) bridge->esem_gport_l3_l2.set(npu, esem_gport);
  }
  // The first NPU's, or, when the create stopped there before its recycle LIF, the next NPU's: every NPU's recycle
  // LIF takes the id that the first one made, so their encapsulations are one.
  if (is_first_npu(*bridge, npu) || bridge->recycle_encap_id == 0) bridge->recycle_encap_id.set(encap_id);
  return result_ok;
}

using ObjectWrite = tuk_gulvatno (*)(vog_base_t);

// Creates or deletes one counter object, chosen by `write`. The key alone names the object, so the
// statistics id and the out-LIF are filled in for a create only, and a delete may pass 0 as its
// out-LIF.
tuk_gulvatno write_tx_stats(uint32_t bvi_ifh, uint32_t npu, uint32_t type, ObjectWrite write, uint32_t outlif) {
  const KeyObject<srv_l2intftxstats_st> stats(
      {.key_bvi_intf = bvi_ifh, .stats_type = type, .ifhandle = bvi_ifh, .npu_id = npu});
  if (stats == nullptr) return result_out_of_memory;
  stats->bvi_intf.set(bvi_ifh);
  if (write == vog_obj_create) {
    stats->stats_ids.set({.core = tx_stats_on_both_cores});
    stats->out_lif.set(outlif);
  }
  return write(stats);
}

}  // namespace

// A forced bridge gets the hub orientation with is_hub set, any other its own orientation. The
// second generation also needs the out-LIF profile to follow the same choice. That write is tried
// even if the first one failed, and the first failure is the answer: results of -4 and then -2
// give -4, while 0 and then -2 give -2.
int set_orientation(srv_l2bridge_t bridge, uint32_t npu) {
  const bool forced = bridge->forced_orientation != 0;
  int rc = dnxsdk_l2_bridge_port_update_orientation(bridge->trans_id, npu, bridge->recycle_lif,
                                                    forced ? hub_orientation : bridge->orientation.get(),
                                                    /*is_hub=*/forced);
  if (is_gen2(npu)) {
    const int profile_rc =
        dnxsdk_l2_recycle_outlif_erpp_outlif_profile_update(bridge->trans_id, npu, bridge->recycle_lif, forced);
    if (rc >= 0) rc = profile_rc;
  }
  return rc;
}

// Adds or removes the BVI as a receiver of one multicast group. `mcid` is the flooding group or
// the snooping group, as the caller chooses. The copy is identified by recycle_encap_id, so a
// removal must run with the id that the copy was made with; take_down_held_bvi() puts the held id
// into a copy of the bridge for this reason.
tuk_gulvatno replicate_flooding(srv_l2bridge_t bridge, uint32_t npu, uint32_t mcid, bool enable) {
  if (const int rc = dnxsdk_l2_bridge_bvi_update_ing_mcast_replication(bridge->trans_id, npu, bridge->bridge_id, mcid,
                                                                       bridge->recycle_encap_id, enable);
      rc < 0) {
    return FAILURE(code_of(rc), VOG_L2BRIDGE_ERROR__, "BVI copy of the flooding not changed", bridge->trans_id, npu,
                   bridge->bridge_id, mcid, enable);
  }
  return result_ok;
}

// The recycle LIF comes first, because the orientation is written on it and the flooding copy uses
// its encapsulation. Nothing is undone here on a failure: the made_recycle_lif bit tells a later
// take-down to call detach_bvi().
tuk_gulvatno attach_bvi(srv_l2bridge_t bridge, uint32_t npu) {
  if (const tuk_gulvatno rc = create_recycle_lif(bridge, npu)) return rc;
  if (const int rc = set_orientation(bridge, npu); rc < 0) return code_of(rc);
  return replicate_flooding(bridge, npu, bridge->flood_mcid, /*enable=*/true);
}

// Undoes attach_bvi() from the far end: the flooding copy, then the ESEM entry, then the LIF that
// both depend on. Failures of the first two do not stop the rest, and only the LIF's result is
// returned, from which the caller decides whether the piece still stands.
int detach_bvi(srv_l2bridge_t bridge, uint32_t npu) {
  replicate_flooding(bridge, npu, bridge->flood_mcid, /*enable=*/false);
  if (dnxsdk_get_bvi_mode(/*in_effect=*/true) == bvi_mode_1) {
    if (const int rc = dnxsdk_l2_rcy_esem_del(bridge->trans_id, npu, bridge->vsi, bridge->bvi_rif, bridge->recycle_lif,
                                              bridge->esem_gport_l3_l2[npu])) {
      TRACE(VOG_L2BRIDGE_ERROR__, "BVI recycle ESEM entry not deleted", bridge->trans_id, npu, bridge->bridge_id, rc);
    }
    // take_down() reads this gport after the BVI is gone and hands it to the bridge's delete,
    // which then gets 0. When a held BVI is taken down, the zero is set in a copy, and
    // take_down_held_bvi() carries it back to the bridge.
    if (is_gen2(npu)) bridge->esem_gport_l3_l2.set(npu, 0);
  }
  const int rc = dnxsdk_l2_bridge_recycle_lif_delete(bridge->trans_id, npu, bridge->vsi, bridge->bridge_id,
                                                     bvi_recycle_port, recycle_port_class(npu), /*rif=*/0,
                                                     /*is_routed=*/false, bridge->recycle_lif);
  if (rc != BCM_E_NONE) {
    TRACE(VOG_L2BRIDGE_ERROR__, "BVI recycle LIF not deleted", bridge->trans_id, npu, bridge->bridge_id, rc);
  } else {
    // Given back only once the LIF is really gone, so a delete that fails and is run again is not
    // counted twice.
    account_recycle_lif(bridge, npu, resource_removed);
  }
  return rc;
}

// Makes both out-LIFs or leaves none: if the IPv6 one fails, the IPv4 one is deleted again.
// add_bvi() relies on this, since it notes made_outlifs only after success and no later take-down
// would look for a single one.
tuk_gulvatno create_proto_outlifs(srv_l2bridge_t bridge, uint32_t npu) {
  if (const int rc =
          dnxsdk_bvi_proto_outlif_create(npu, bridge->trans_id, &bridge->bvi_ipv4_outlif.edit(), bridge->vsi);
      rc < 0) {
    return FAILURE(code_of(rc), VOG_L2BRIDGE_ERROR__, "BVI IPv4 out-LIF not created", bridge->trans_id, npu,
                   bridge->bridge_id);
  }
  if (const int rc =
          dnxsdk_bvi_proto_outlif_create(npu, bridge->trans_id, &bridge->bvi_ipv6_outlif.edit(), bridge->vsi);
      rc < 0) {
    if (const int undo_rc = dnxsdk_bvi_proto_outlif_delete(npu, bridge->trans_id, bridge->bvi_ipv4_outlif)) {
      TRACE(VOG_L2BRIDGE_ERROR__, "BVI IPv4 out-LIF not deleted", bridge->trans_id, npu, bridge->bridge_id, undo_rc);
    }
    return FAILURE(code_of(rc), VOG_L2BRIDGE_ERROR__, "BVI IPv6 out-LIF not created", bridge->trans_id, npu,
                   bridge->bridge_id);
  }
  // The bridge's pair names what the last NPU to make its out-LIFs was given, which need not be this NPU's.
  bridge->npu_ipv4_outlif.set(npu, bridge->bvi_ipv4_outlif);
  bridge->npu_ipv6_outlif.set(npu, bridge->bvi_ipv6_outlif);
  return result_ok;
}

// Deletes by the ids kept for this NPU, not by the bridge's pair, which another NPU may have
// overwritten. A failure on IPv4 does not keep the IPv6 delete from running.
tuk_gulvatno delete_proto_outlifs(srv_l2bridge_t bridge, uint32_t npu) {
  int rc = dnxsdk_bvi_proto_outlif_delete(npu, bridge->trans_id, bridge->npu_ipv4_outlif[npu]);
  if (rc != BCM_E_NONE) {
    TRACE(VOG_L2BRIDGE_ERROR__, "BVI IPv4 out-LIF not deleted", bridge->trans_id, npu, bridge->bridge_id, rc);
  }
  rc = dnxsdk_bvi_proto_outlif_delete(npu, bridge->trans_id, bridge->npu_ipv6_outlif[npu]);
  if (rc != BCM_E_NONE) {
    TRACE(VOG_L2BRIDGE_ERROR__, "BVI IPv6 out-LIF not deleted", bridge->trans_id, npu, bridge->bridge_id, rc);
  }
  return code_of(rc);
}

// Adds or gives back both encapsulations at once. An NPU in native mode has them counted in a
// second account too, under another kind. Removal uses resource_encap_removed, not the
// resource_removed of the LIF accounts.
void account_bvi_encaps(srv_l2bridge_t bridge, uint32_t npu, bool added) {
  const uint32_t operation = added ? resource_added : resource_encap_removed;
  jericho_encap_resource_stats_update(npu, operation, BCM_E_NONE, bridge, bvi_encap_kind, bvi_encap_count);
  if (platform_is_npu_in_native_mode(npu)) {
    jericho_encap_AC_resource_stats_update(npu, operation, BCM_E_NONE, bridge, bvi_native_encap_kind, bvi_encap_count);
  }
}

// Must run right after create_proto_outlifs() on the same NPU, as add_bvi() does, because it takes
// the out-LIFs from the bridge's pair, which then still holds this NPU's. A failure is only
// traced: the BVI stands without that counter.
void create_bvi_txstats(srv_l2bridge_t bridge, uint32_t npu) {
  for (const auto& [type, outlif] : {std::pair{bvi_ipv4_tx_stats, bridge->bvi_ipv4_outlif.get()},
                                     std::pair{bvi_ipv6_tx_stats, bridge->bvi_ipv6_outlif.get()}}) {
    if (const tuk_gulvatno rc = write_tx_stats(bridge->bvi_ifh, npu, type, vog_obj_create, outlif)) {
      TRACE(VOG_L2BRIDGE_ERROR__, "BVI TX counters not created", bridge->trans_id, npu, bridge->bridge_id, type, rc);
    }
  }
}

// Runs before the out-LIFs are deleted, so that no counter is left naming an out-LIF that is gone.
void delete_bvi_txstats(srv_l2bridge_t bridge, uint32_t npu) {
  for (const uint32_t type : {bvi_ipv4_tx_stats, bvi_ipv6_tx_stats}) {
    if (const tuk_gulvatno rc = write_tx_stats(bridge->bvi_ifh, npu, type, vog_obj_delete, /*outlif=*/0)) {
      TRACE(VOG_L2BRIDGE_ERROR__, "BVI TX counters not deleted", bridge->trans_id, npu, bridge->bridge_id, type, rc);
    }
  }
}

// The SDK writes the entry ids straight into this NPU's slots of the bridge, and
// remove_mymac_entry() needs them to find the entry. The second programmed flag is set on the
// first generation only.
tuk_gulvatno add_mymac_entry(srv_l2bridge_t bridge, uint32_t npu) {
  if (const int rc = dnxsdk_bvi_mac_add_in_vrid_mymac_tcam(bridge->trans_id, npu, &bridge->bvi_mac.get(), bridge->vsi,
                                                           &bridge->bvi_mymac_entry_id.edit(npu),
                                                           &bridge->bvi_mymac_entry_id2.edit(npu));
      rc < 0) {
    return FAILURE(code_of(rc), VOG_L2BRIDGE_ERROR__, "BVI MAC not added to the TCAM", bridge->trans_id, npu,
                   bridge->bridge_id);
  }
  bridge->bvi_mymac_programmed.set(npu, 1);
  if (!is_gen2(npu)) bridge->bvi_mymac_programmed2.set(npu, 1);
  return result_ok;
}

// Clears both flags on either generation, but leaves the entry ids in place. take_down() zeroes
// them after a success, so that a repeated take-down skips this step.
tuk_gulvatno remove_mymac_entry(srv_l2bridge_t bridge, uint32_t npu) {
  if (const int rc = dnxsdk_bvi_mac_del_in_vrid_mymac_tcam(bridge->trans_id, npu, bridge->bvi_mymac_entry_id[npu],
                                                           bridge->bvi_mymac_entry_id2[npu]);
      rc < 0) {
    return FAILURE(code_of(rc), VOG_L2BRIDGE_ERROR__, "BVI MAC not removed from the TCAM", bridge->trans_id, npu,
                   bridge->bridge_id);
  }
  bridge->bvi_mymac_programmed.set(npu, 0);
  bridge->bvi_mymac_programmed2.set(npu, 0);
  return result_ok;
}

// The entry carries the bridge's recycle encapsulation, so the recycle LIF has to exist before an
// add. Both directions build the same VSI and MAC; only an add names a port.
tuk_gulvatno srv_l2bridge_bvi_mac_update(srv_l2bridge_t bridge, uint32_t npu, bool add) {
  BridgeMac entry{.trans = bridge->trans_id,
                  .npu = npu,
                  .vsi = bridge->vsi,
                  .mac = bridge->bvi_mac,
                  .is_static = 1,
                  .mac_attr_9 = 1,
                  .encap_id = bridge->recycle_encap_id,
                  .is_local = 1};
  if (add) {
    // The caller gets success although nothing was written. The entry is added later, when the
    // flush database is replayed for a bridge recorded there. A removal does not wait.
    if (waits_for_learning(npu)) return result_ok;
    entry.mac_attr_12 = 1;
    entry.gport = bvi_mac_gport;
    const int rc = add_bridge_mac(entry);
    // Only a negative result fails an add, while a removal below traces and returns any result
    // other than BCM_E_NONE.
    if (rc < 0) {
      return FAILURE(code_of(rc), VOG_L2BRIDGE_ERROR__, "BVI MAC entry not added", bridge->trans_id,
                     mac_head(entry.mac), mac_tail(entry.mac), 0, bvi_mac_port, entry.encap_id, rc);
    }
    return result_ok;
  }
  entry.mac_attr_8 = 1;
  const int rc = remove_bridge_mac(entry);
  if (rc != BCM_E_NONE) {
    TRACE(VOG_L2BRIDGE_ERROR__, "BVI MAC entry not removed", bridge->trans_id, mac_head(entry.mac), mac_tail(entry.mac),
          entry.encap_id, rc);
  }
  return rc;
}
