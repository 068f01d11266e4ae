// One LIF of an L2 sub-interface on one NPU: made with its edits, maps and counters, and removed again.
#include <cerrno>
#include <optional>

#include "common/objects.h"
#include "core/bundle_members.h"
#include "interfaces/extlif.h"
#include "interfaces/l2intf.h"
#include "interfaces/l2intf_qos.h"
#include "sdk/resource_stats.h"
#include "stats/l2intfstats_builders.h"
#include "tables/l3if.h"
#include "tables/lagport.h"

using namespace l2;

namespace {

// Has two uses: it tells the SDK that no bundle id applies, and it is what a bundle's own `lag_id`
// holds while it has none.
constexpr uint16_t no_lag_id = 1024;
constexpr uint32_t no_ingress_failover = 0xFFFF;
// Stands in for the looked-up port of a parent when the sub-interface is on a bundle.
constexpr uint32_t remote_bundle_pp_port = 132;

// What the SDK answers about a LIF that it has made.
struct Lif {
  // Goes in as well as out: the create presets it with the service's stored gport and hands its
  // address to the SDK.
  uint32_t gport;
  uint32_t encap_id = 0;
  uint32_t phy_gport = 0;
  uint32_t esem_gport = 0;

  uint32_t egress_side() const { return egress_gport(esem_gport, gport); }
};

// Hierarchical QoS needs the id of the bundle. None when it has none.
std::optional<uint16_t> lag_id_for(srv_l2intf_t l2intf) {
  // Not being on a bundle, or running without hierarchical QoS, is a normal case and gives 1024.
  // Only a bundle that needs an id and cannot supply one gives no value, which makes the create
  // fail with EINVAL.
  if (l2intf->intf_type != on_bundle || !dnxsdk_is_hqos_enabled()) return no_lag_id;
  const KeyObject<srv_lagport_st> bundle({.intf = l2intf->intf});
  if (const tuk_gulvatno rc = tuk_srv_lagport_get(bundle)) {
    TRACE(VOG_L2INTF_ERROR__, "bundle not found", l2intf->trans_id, l2intf->intf, rc);
    return std::nullopt;
  }
  if (bundle->lag_id == no_lag_id) return std::nullopt;
  return bundle->lag_id.get();
}

// Under EVPN protection the id counts only with load-balancing mode 2 or 3. With id 7 and mode 2
// the result is 7; with id 7 and mode 1 it is 0xFFFF, or 0 for a multicast transmit LIF. Under any
// other protection mode, id 7 is used as it is.
uint32_t ingress_failover_id(srv_l2intf_t l2intf, uint32_t npu) {
  const bool balancing_fails_over = l2intf->evpn_lb_mode == 2 || l2intf->evpn_lb_mode == 3;
  const uint32_t id = l2intf->ing_failover_id[npu];
  if (id != 0 && (l2intf->protection_mode != evpn_protection || balancing_fails_over)) return id;
  return is_multicast_tx(l2intf) ? 0 : no_ingress_failover;
}

// Only a multicast transmit LIF passes its VSI and its real admin state; the others pass 0 and 1.
// `lag_id` must come from lag_id_for, and `lif` is filled in by the SDK.
int write_lif(srv_l2intf_t l2intf, uint32_t npu, const Service& service, uint16_t lag_id, Lif& lif) {
  const bool is_multicast = is_multicast_tx(l2intf);
  return dnxsdk_l2_intf_create(
      l2intf->trans_id, npu, l2intf->intf, l2intf->intf_type, l2intf->efp_present, l2intf->l2_port_id,
      l2intf->vlan_domain[npu], &l2intf->match_encap_list.get(), &l2intf->match_encap_list_inner.get(),
      l2intf->match_criteria, l2intf->exact_match, l2intf->inner_any, is_multicast ? l2intf->vsi.get() : 0, &lif.gport,
      &lif.encap_id, &lif.phy_gport, &lif.esem_gport, l2intf->port_tpid_1, l2intf->port_tpid_2, l2intf->initial_vlan,
      is_multicast ? l2intf->admin_up.get() : 1, lag_id, l2intf->sys_port_id, service.is_main(),
      ingress_failover_id(l2intf, npu), l2intf->egr_failover_id[npu]);
}

// The second generation does without the map.
int attach_ingress_map(srv_l2intf_t l2intf, uint32_t npu, const Lif& lif, bool from_update) {
  // Must precede the read of `qosprofile_id` below. A failure is only traced, and the attach goes
  // on with what the sub-interface holds.
  if (!from_update && zantrel_config_get_is_platform_centralized()) {
    if (const tuk_gulvatno rc = tuk_srv_get_qos_map_info_from_extlif(l2intf->intf, npu, l2intf)) {
      TRACE(VOG_L2INTF_ERROR__, "no QoS map information", l2intf->trans_id, npu, l2intf->intf, rc);
    }
  }
  // An update attaches map 0 whatever the profile is; a create does so only when no profile is
  // set.
  const uint32_t map = from_update ? 0 : l2intf->qosprofile_id.value_or(0);
  const int rc = dnxsdk_l2_intf_map_attach(npu, lif.egress_side(), map, l2intf->trans_id, l2intf->map_type);
  // Only a negative answer is a failure; a positive one is turned into BCM_E_NONE, because the
  // callers take any non-zero result as an error.
  if (rc >= 0) return BCM_E_NONE;
  TRACE(VOG_L2INTF_ERROR__, "QoS map attach failed", l2intf->trans_id, npu, lif.egress_side(), map, rc);
  return is_gen2(npu) ? BCM_E_NONE : rc;
}

// What only the main LIF has.
int equip_main_lif(srv_l2intf_t l2intf, uint32_t npu, const Lif& lif, bool from_update) {
  // The next step is given the sub-interface and not `lif`, so the encap id has to be stored by
  // then to be within its reach. A failure further down returns at once and leaves the LIF and the
  // earlier steps in place.
  l2intf->encap_id.set(lif.encap_id);
  if (const int rc = srv_l2intf_egress_inlif_add(l2intf, npu)) return rc;
  l2intf->phy_gport_id.set(lif.phy_gport);
  // The delete needs this value again: multicast_esem_gport reads it back for the SDK.
  if (dnxsdk_l2_fia_is_jer2(npu) && is_multicast_tx(l2intf)) l2intf->esem_gport.set(npu, lif.esem_gport);

  if (const tuk_gulvatno rc = tuk_srv_extlif_lif_add(l2intf->intf, npu, lif.gport, !is_multicast_tx(l2intf))) {
    TRACE(VOG_L2INTF_ERROR__, "ext-LIF binding failed", l2intf->trans_id, npu, l2intf->intf, main_service.number, rc);
    return static_cast<int>(rc);
  }
  if (const int rc = attach_ingress_map(l2intf, npu, lif, from_update)) return rc;
  // QoS is programmed and inherited only where there is a parent interface.
  if (l2intf->parent_intf != 0) {
    program_sub_interface_qos(l2intf, npu);
    srv_l2intf_inherit_egr_qmap(l2intf, npu, /*use_gport=*/0, /*gport=*/0);
  }
  if (!is_multicast_tx(l2intf)) tuk_srv_l2intfrxstats_cre_del_upd(l2intf, l2_stats_create);
  if (!from_update && l2intf->force_fwd_enable != 0) set_force_forwarding(l2intf, npu, /*enable=*/true);
  edit_ingress_tags(l2intf, npu);
  return BCM_E_NONE;
}

// The recycle entry belongs to the sub-interface and is added with the main LIF only, while the
// statistics id is updated for each service, under its own number.
int join_etm(srv_l2intf_t l2intf, uint32_t npu, const Service& service, const Lif& lif) {
  if (const int rc = service.is_main() ? srv_l2intf_etm_recycle_update(l2intf, npu, /*add=*/true) : BCM_E_NONE) {
    TRACE(VOG_L3IF_ERROR__, "ETM recycle add failed", l2intf->trans_id, npu, l2intf->intf, rc);
    return rc;
  }
  const uint32_t inlif = l2intf->egress_local_inlif[npu];
  // Without a local in-LIF on this NPU there is no statistics id to update, and the join counts as
  // done.
  if (inlif == 0) return BCM_E_NONE;
  const int rc = dnxsdk_update_intftx_stats_id_for_etm(l2intf->trans_id, npu, l2intf->intf, l2intf->bvi_intf, lif.gport,
                                                       lif.esem_gport, inlif, service.number, !is_multicast_tx(l2intf));
  // The recycle entry is taken out again, but the caller gets the code of the statistics update,
  // not that of this removal.
  if (rc != BCM_E_NONE) srv_l2intf_etm_recycle_update(l2intf, npu, /*add=*/false);
  return rc;
}

}  // namespace

// A service is unwanted when its gport field holds `no_gport`. Create and delete then answer
// success, so a caller may run them for all services without checking first.
bool l2::skips(srv_l2intf_t l2intf, uint32_t npu, const Service& service) {
  if (service.is_wanted_by(l2intf)) return false;
  TRACE(VOG_L2INTF_VERBOSE__, "service not wanted", l2intf->trans_id, npu, l2intf->intf, service.number);
  return true;
}

// The main service gets its extra equipment between the making of the LIF and the egress edits.
// Once the LIF exists, a later failure returns without removing it; its gport is already stored,
// so srv_l2intf_npu_lif_delete can address it.
int srv_l2intf_npu_lif_create(srv_l2intf_t l2intf, uint32_t npu, const Service& service, bool from_update) {
  if (skips(l2intf, npu, service)) return BCM_E_NONE;
  const std::optional<uint16_t> lag_id = lag_id_for(l2intf);
  // EINVAL is positive while the SDK's errors are negative, so a caller must test this result for
  // non-zero and not for less than zero.
  if (!lag_id) return EINVAL;

  const uint32_t trans = l2intf->trans_id;
  Lif lif{.gport = service.gport_of(l2intf)};
  const int created = write_lif(l2intf, npu, service, *lag_id, lif);
  // Zero and positive answers both mean that the LIF was made. The value itself is still needed,
  // as the accounting below takes it.
  if (created < 0) {
    TRACE(VOG_L2INTF_ERROR__, "LIF create failed", trans, npu, l2intf->intf, service.number, code_of(created));
    return created;
  }
  (l2intf->*service.gport).set(lif.gport);
  account_isem(l2intf, npu, resource_added, created);

  if (is_multicast_tx(l2intf)) {
    if (const int rc = dnxsdk_l2_port_learn_set(trans, npu, lif.gport, /*learn=*/false, /*flags=*/0)) {
      TRACE(VOG_L2INTF_ERROR__, "learning not turned off", trans, npu, lif.gport, rc);
      return rc;
    }
  }
  // The SDK writes straight into this NPU's element of the service's own field: for frr_service
  // that is `local_outlif_l2frr`, for main_service `local_outlif`, which the delete later passes
  // on to remove the in-LIF.
  dnxsdk_get_local_outlif(trans, npu, lif.gport, &(l2intf->*service.local_outlif).edit(npu));
  if (const int rc = service.is_main() ? equip_main_lif(l2intf, npu, lif, from_update) : BCM_E_NONE) return rc;

  edit_egress_tags(l2intf, npu, lif.egress_side());  // the LIF works without it
  if (!is_multicast_tx(l2intf)) {
    tuk_srv_l2intftxstats_cre_del_upd(l2intf, npu, service.number, l2_stats_create);
    tuk_srv_get_qos_map_info_from_extlif(l2intf->intf, npu, l2intf);
    inherit_unicast_maps(l2intf, npu);
  }
  // Joining comes last because it needs the finished LIF's gports and the local in-LIF. Outside
  // ETM mode, or on an earlier generation, the create ends here with success.
  return is_gen2(npu) && is_in_etm_mode(l2intf) ? join_etm(l2intf, npu, service, lif) : BCM_E_NONE;
}

// Takes the in-LIF off before the LIF that it belongs to, then the counter and the recycle entry.
// A failed LIF delete does not cut this short; its code is kept and returned at the end.
int srv_l2intf_npu_lif_delete(srv_l2intf_t l2intf, uint32_t npu, const Service& service) {
  if (skips(l2intf, npu, service)) return BCM_E_NONE;
  const uint32_t gport = service.gport_of(l2intf);

  // Has to be read before the in-LIF is deleted and its element cleared just below, or the recycle
  // entry would never be removed.
  const bool had_inlif = service.is_main() && l2intf->egress_local_inlif[npu] != 0;
  if (service.is_main()) {
    dnxsdk_l2_egress_inlif_delete(npu, gport, l2intf->local_outlif[npu], &l2intf->egress_local_inlif.edit(npu));
    l2intf->egress_local_inlif.clear(npu);
  }
  const int rc = dnxsdk_l2_intf_delete(l2intf->trans_id, npu, l2intf->intf, l2intf->intf_type, l2intf->efp_present,
                                       l2intf->l2_port_id, l2intf->vlan_domain[npu], &l2intf->match_encap_list.get(),
                                       &l2intf->match_encap_list_inner.get(), l2intf->match_criteria,
                                       l2intf->exact_match, l2intf->inner_any, l2intf->l2_intf_type, l2intf->vsi, gport,
                                       multicast_esem_gport(l2intf, npu), l2intf->port_tpid_1, l2intf->port_tpid_2,
                                       l2intf->initial_vlan, service.is_main(), l2intf->admin_up);
  if (rc < 0) {
    TRACE(VOG_L2INTF_ERROR__, "LIF delete failed", l2intf->trans_id, npu, l2intf->intf, service.number, code_of(rc));
  } else {
    account_isem(l2intf, npu, resource_removed, rc);
  }
  // The transmit counter goes even when the LIF could not be deleted. Multicast transmit LIFs are
  // left out, as the create made none for them.
  if (!is_multicast_tx(l2intf)) tuk_srv_l2intftxstats_cre_del_upd(l2intf, npu, service.number, l2_stats_delete);
  if (had_inlif && is_gen2(npu)) {
    // A failure here is traced under its own name and does not replace `rc`, which speaks for the
    // LIF alone.
    if (const int recycle_rc = srv_l2intf_etm_recycle_update(l2intf, npu, /*add=*/false)) {
      TRACE(VOG_L3IF_ERROR__, "ETM recycle delete failed", l2intf->trans_id, npu, l2intf->intf, recycle_rc);
    }
  }
  return rc;  // also with the recycle entries gone: the LIF that stays must be deleted again
}

// `gport` is passed separately from the sub-interface because each service has its own LIF for the
// same match. `operation` says what happens to the entry, such as `vtt_remove`. Unlike the create
// and delete, this answers a mapped code, with any non-negative SDK result as result_ok.
tuk_gulvatno srv_l2intf_lif_vtt_program(uint32_t npu, srv_l2intf_t l2intf, uint32_t gport, uint32_t operation) {
  const int rc = dnxsdk_l2_intf_lif_vtt_program(
      l2intf->trans_id, npu, l2intf->vlan_domain[npu], &l2intf->match_encap_list.get(),
      &l2intf->match_encap_list_inner.get(), l2intf->match_criteria, gport, l2intf->exact_match, l2intf->inner_any,
      l2intf->initial_vlan, l2intf->port_tpid_1, l2intf->port_tpid_2, l2intf->admin_up, l2intf->l2_port_id, operation);
  if (rc >= 0) return result_ok;
  return FAILURE(code_of(rc), VOG_L2INTF_ERROR__, "VTT programming failed", l2intf->trans_id, npu, l2intf->intf,
                 operation, l2intf->match_criteria, gport);
}

void srv_l2intf_service_lif_vtt_delete(srv_l2intf_t l2intf, uint32_t npu, const Service& service) {
  if (skips(l2intf, npu, service)) return;
  // A failure is traced only, and the ext-LIF binding below is deleted all the same. For an
  // unwanted service neither is touched.
  if (const tuk_gulvatno rc = srv_l2intf_lif_vtt_program(npu, l2intf, service.gport_of(l2intf), vtt_remove)) {
    TRACE(VOG_L2INTF_ERROR__, "VTT entry stays", l2intf->trans_id, npu, l2intf->intf, service.number, rc);
  }
  tuk_srv_extlif_lif_del(l2intf->intf, npu, /*old_lif=*/nullptr);
}

// On a ring every NPU must know the LIF, also those without the sub-interface.
int srv_l2intf_create_erp_remote_lif(srv_l2intf_t l2intf, uint32_t npu) {
  // The delete makes the same test, so with hierarchical QoS on neither of the two writes anything
  // and both report success.
  if (dnxsdk_is_hqos_enabled()) return BCM_E_NONE;
  const bool is_bundle = l2intf->intf_type == on_bundle;
  // For a bundle this place is used as it stands, with pp_port 132. For any other type find_port
  // looks up the parent's place, and the create fails if there is none.
  PortPlace owner{.pp_port = remote_bundle_pp_port};
  if (const tuk_gulvatno rc = is_bundle ? result_ok : find_port(l2intf->parent_intf, owner)) {
    return static_cast<int>(
        FAILURE(rc, VOG_L2INTF_ERROR__, "parent has no port", l2intf->trans_id, npu, l2intf->parent_intf));
  }
  // A bundle is named by its L2 port id, a single port by its system port id.
  const uint32_t port = is_bundle ? l2intf->l2_port_id.get() : l2intf->sys_port_id.get();
  if (const int rc = dnxsdk_l2_remote_vlan_port_create(l2intf->trans_id, npu, owner.unit, port, l2intf->vlan_port_gport,
                                                       owner.core, owner.pp_port)) {
    TRACE(VOG_L2INTF_ERROR__, "remote LIF create failed", l2intf->trans_id, npu, l2intf->vlan_port_gport, rc);
    return rc;
  }
  // Both marks change only after the SDK has succeeded, so a failed create leaves the record of
  // this NPU as it was.
  l2intf->is_remote_lif_created.set(npu, 1);
  l2intf->is_local_lif_updated.set(npu, 0);
  return BCM_E_NONE;
}

int srv_l2intf_delete_erp_remote_lif(srv_l2intf_t l2intf, uint32_t npu) {
  if (dnxsdk_is_hqos_enabled()) return BCM_E_NONE;
  // The gport is derived from the main LIF's, so `gport_id_lif` must still hold its value when
  // this runs.
  const uint32_t gport = vlan_port_gport(l2intf->gport_id_lif);
  if (const int rc = dnxsdk_vlan_port_delete(l2intf->trans_id, npu, gport, /*port_attr_1=*/0, /*port_attr_2=*/0)) {
    TRACE(VOG_L2INTF_ERROR__, "remote LIF delete failed", l2intf->trans_id, npu, gport, rc);
    return rc;
  }
  // Reached only on success: after a failed delete the mark stays and still tells that this NPU
  // has the remote LIF.
  reset(l2intf->is_remote_lif_created, npu);
  return BCM_E_NONE;
}
