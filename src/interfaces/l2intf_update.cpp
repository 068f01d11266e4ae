// The update of an L2 sub-interface: events of other tables, NPUs that join and leave, and changes on those that stay.
#include <cerrno>

#include "common/fields.h"
#include "common/message.h"
#include "interfaces/extlif.h"
#include "interfaces/l2intf.h"
#include "tables/l3if.h"

using namespace l2;

namespace {

constexpr int16_t dot1x_event_table = 36;
constexpr uint32_t source_check_event = 4;
constexpr uint32_t source_mac_event = 8;
constexpr int16_t bundle_table = 94;
constexpr uint32_t last_member_event = 16;

// Bits of `l2intf_fwd_proto`.
constexpr uint16_t is_l2pt = 0x400;
constexpr uint16_t connected_to_l2pt = 0x800;

// Refreshes what does not depend on whether the NPU joins, leaves or stays.
int refresh_port_entries(srv_l2intf_t l2intf, uint32_t npu) {
  int rc = BCM_E_NONE;
  if (l2intf->force_fwd_changed != 0) rc = set_force_forwarding(l2intf, npu, l2intf->force_fwd_enable != 0);
  if (!is_gen2(npu) || !is_in_etm_mode(l2intf) || l2intf->lagport_gport == 0) return rc;
  if (const int recycle_rc = srv_l2intf_etm_recycle_update(l2intf, npu, /*add=*/true)) {
    TRACE(VOG_L3IF_ERROR__, "ETM recycle add failed", l2intf->trans_id, npu, l2intf->intf, recycle_rc);
  }
  return BCM_E_NONE;
}

void refresh_bundle_default_lif(srv_l2intf_t l2intf, uint32_t npu) {
  if (l2intf->intf_type == on_bundle &&
      (changes(l2intf, Change::default_lif) || l2intf->l2_intf_type == default_lif_type)) {
    srv_l2intf_dflt_lif_update(l2intf, npu, /*set=*/true);
  }
}

// The main LIF comes last: on a ring it takes the place of the remote LIF. So it does where the update that joins the
// NPU ends the ring, since the remote LIF that the NPU held until then holds the main LIF's id.
int create_lifs(srv_l2intf_t l2intf, uint32_t npu) {
  for (const Service& service : {ipv4_service, ipv6_service, frr_service, main_service}) {
    if (service.is_main() && (is_on_ring(l2intf) || l2intf->is_remote_lif_created[npu] != 0)) {
      srv_l2intf_delete_erp_remote_lif(l2intf, npu);
    }
    if (const int rc = srv_l2intf_npu_lif_create(l2intf, npu, service, /*from_update=*/true)) return rc;
  }
  return BCM_E_NONE;
}

int finish_joining(srv_l2intf_t l2intf, uint32_t npu) {
  const int rc = publish_fwd_proto_if_any(l2intf, npu, /*set=*/true);
  refresh_bundle_default_lif(l2intf, npu);
  return has_mstag(l2intf) ? set_mstag(l2intf, npu, l2intf->mstag) : rc;
}

// The 802.1X entries are the port's and stay unless taken off, as the delete does: no delete reaches this NPU again.
int leave(srv_l2intf_t l2intf, uint32_t npu, int rc) {
  remove_dot1x(l2intf, npu);
  publish_fwd_proto_if_any(l2intf, npu, /*set=*/false);
  uint32_t lif = 0;
  if (tuk_srv_extlif_lif_del(l2intf->intf, npu, &lif) != result_ok || lif == 0) lif = l2intf->gport_id_lif;
  TRACE(VOG_L2INTF_EVENT__, "NPU leaves", l2intf->trans_id, npu, l2intf->intf, lif);
  if (has_mstag(l2intf)) rc = set_mstag(l2intf, npu, /*mstag=*/0);

  ServiceResults results{};
  int failure = BCM_E_NONE;
  for (size_t i = 0; i < services.size(); ++i) {
    results[i] = srv_l2intf_npu_lif_delete(l2intf, npu, services[i]);
    if (results[i] < 0) failure = results[i];
  }
  trace_lif_deletes(l2intf, npu, results);
  // On a ring the remote LIF has the main LIF's id. Where a join could not take it away, the main LIF was never made
  // and its delete has just taken the remote LIF: the NPU needs one again.
  if (main_service.is_wanted_by(l2intf) && results[0] >= 0) reset(l2intf->is_remote_lif_created, npu);
  // The first generation otherwise answers the spanning-tree result, but not over a LIF that is left behind: no delete
  // reaches this NPU again.
  if (is_gen2(npu) || failure != BCM_E_NONE || results == ServiceResults{}) rc = failure;

  if (is_on_ring(l2intf) && l2intf->is_remote_lif_created[npu] == 0) {
    rc = srv_l2intf_create_erp_remote_lif(l2intf, npu);
    reset(l2intf->is_local_lif_updated, npu);
  }
  return rc;
}

// For an NPU that has neither had nor gets the sub-interface.
int follow_ring(srv_l2intf_t old_l2intf, srv_l2intf_t l2intf, uint32_t npu, int rc) {
  if (l2intf->is_protected == 0 && is_on_ring(old_l2intf)) return srv_l2intf_delete_erp_remote_lif(l2intf, npu);
  if (is_on_ring(l2intf) && l2intf->is_remote_lif_created[npu] == 0) {
    return srv_l2intf_create_erp_remote_lif(l2intf, npu);
  }
  return rc;
}

bool refuses_l2pt_conflict(srv_l2intf_t old_l2intf, srv_l2intf_t l2intf) {
  const auto turns = [&](uint16_t from, uint16_t to) {
    return (old_l2intf->l2intf_fwd_proto & from) != 0 && (l2intf->l2intf_fwd_proto & to) != 0;
  };
  const bool was_connected = turns(connected_to_l2pt, is_l2pt);
  if (!was_connected && !turns(is_l2pt, connected_to_l2pt)) return false;
  tell_operator(yorv_msg_rec_tuk_error_getfn(), severity_error,
                "Intf 0x%x is already %s : Unsupported Configuration, Please revert immediately, "
                "Error code - %s(%d),trans_id %d",
                l2intf->intf.get(), was_connected ? "Xconnected to an L2PT Intf" : "an L2PT Intf",
                gulvat_strerror(EINVAL), EINVAL, l2intf->trans_id);
  return true;
}

// Answers the state whose LIFs are to be updated: a flow point that goes is taken out with the match that it had.
srv_l2intf_t follow_flow_point(srv_l2intf_t old_l2intf, srv_l2intf_t l2intf, uint32_t npu) {
  if (l2intf->l2_intf_type == unmapped_type || l2intf->efp_present == old_l2intf->efp_present) return l2intf;
  if (l2intf->efp_present != 0) {
    l2intf->l2_intf_update_op.set(l2intf->l2_intf_update_op | bit_of(Change::efp_added));
    set_dot1x(l2intf, npu, /*enable=*/true);
    return l2intf;
  }
  old_l2intf->l2_intf_update_op.set(bit_of(Change::efp_removed));
  set_dot1x(old_l2intf, npu, /*enable=*/false);
  return old_l2intf;
}

// Answers the first failure to make a LIF.
int update_lifs(srv_l2intf_t l2intf, uint32_t npu) {
  int failure = BCM_E_NONE;
  bool all_well = true;
  for (const Service& service : {ipv4_service, ipv6_service, main_service, frr_service}) {
    const ServiceResult result = srv_l2intf_npu_lif_update(l2intf, npu, service);
    if (failure == BCM_E_NONE) failure = result.lif_create;
    if (service.number != frr_service.number && result.last_step != 0) all_well = false;
  }
  if (all_well) TRACE(VOG_L2INTF_EVENT__, "LIFs updated", l2intf->trans_id, npu, l2intf->intf);
  return failure;
}

int stay(srv_l2intf_t old_l2intf, srv_l2intf_t l2intf, uint32_t npu, int rc) {
  const int lif_failure = update_lifs(follow_flow_point(old_l2intf, l2intf, npu), npu);

  if (changes(l2intf, Change::qos_map) && l2intf->qosprofile_id.is_set()) {
    const uint32_t gport = main_egress_gport(l2intf, npu);
    if (const int map_rc =
            dnxsdk_l2_intf_map_attach(npu, gport, l2intf->qosprofile_id, l2intf->trans_id, l2intf->map_type)) {
      TRACE(VOG_L2INTF_ERROR__, "QoS map attach failed", l2intf->trans_id, npu, gport, l2intf->qosprofile_id, map_rc);
      rc = map_rc;
    }
  }
  refresh_bundle_default_lif(l2intf, npu);
  if (changes(l2intf, Change::admin_state)) {
    if (l2intf->admin_up != 0 && l2intf->admin_state_chg != 0) l2intf->admin_up.set(0);
    srv_l2intf_lif_vtt_program(npu, l2intf, l2intf->gport_id_lif, vtt_admin_state);
  }
  if (changes(l2intf, Change::mstag)) rc = set_mstag(l2intf, npu, l2intf->mstag);
  if (changes(l2intf, Change::mirror_set) || changes(l2intf, Change::mirror_remove)) {
    update_mirror(old_l2intf, l2intf, npu, rc);
  }
  if (is_gen2(npu) && is_in_etm_mode(l2intf) && l2intf->l2_intf_type == untagged_type) {
    dnxsdk_update_inlif_for_etm_untagged_port(npu, l2intf->l2_port_id, /*enable=*/true);
  }
  return lif_failure != BCM_E_NONE ? lif_failure : rc;
}

tuk_gulvatno outcome(srv_l2intf_t l2intf, uint32_t npu, int rc) {
  const tuk_gulvatno code = tuk_table_bcm_error_to_gulvatno(rc);
  if (code != result_ok) {
    TRACE(VOG_L2INTF_ERROR__, "update failed", l2intf->trans_id, npu, l2intf->l2_intf_update_op, l2intf->gport_id_lif,
          l2intf->intf, l2intf->bvi_intf);
  }
  return code;
}

void forget_removed_features(srv_l2intf_t l2intf) {
  for (const Service& service : services) {
    if (changes(l2intf, service.deleted_by)) (l2intf->*service.gport).set(no_gport);
  }
  if (changes(l2intf, Change::unicast_lifs_delete)) l2intf->bvi_intf.set(0);
  if (l2intf->force_fwd_changed == 0) return;
  if (l2intf->force_fwd_enable == 0) l2intf->force_fwd_ctx.set(0);
  l2intf->force_fwd_changed.set(0);
}

bool involves_ring(srv_l2intf_t old_l2intf, srv_l2intf_t l2intf) {
  return (l2intf->is_protected != 0 || old_l2intf->is_protected != 0) &&
         (l2intf->protection_mode == ring_protection || old_l2intf->protection_mode == ring_protection);
}

uint64_t failed_joins(srv_l2intf_t l2intf) {
  uint64_t npus = 0;
  for (const uint32_t npu : npus_of(l2intf->old_npu_mask)) {
    if (l2intf->join_failed[npu]) npus |= npu_bit(npu);
  }
  return npus;
}

// An NPU whose LIFs could not all be made as it joined counts among those programmed once the update ends, as after a
// create that failed, so that one that leaves or the delete takes away what it has. Yet it joins again at each update,
// the retry of its own first, until its LIFs are made: LIFs made before are made again.
tuk_gulvatno apply_configuration(srv_l2intf_t old_l2intf, srv_l2intf_t l2intf) {
  TRACE(VOG_L2INTF_EVENT__, "update", l2intf->trans_id, l2intf->intf, l2intf->l2_intf_update_op, l2intf->old_npu_mask,
        l2intf->npu_mask);
  const NpuChange change(l2intf->old_npu_mask & ~failed_joins(l2intf), l2intf->npu_mask);
  const NpuSet npus =
      involves_ring(old_l2intf, l2intf) ? card_npus() : npus_of(l2intf->old_npu_mask | l2intf->npu_mask);
  // One whose join failed and that leaves has some of its LIFs to take away.
  const NpuSet left = npus_of(l2intf->old_npu_mask & ~l2intf->npu_mask);
  FirstFailure failure;
  // A joining NPU whose LIFs cannot be made ends there with the result of the LIF create as it is; the end of the NPU
  // walked after it turns that into its code. So the walk answers it as it is only when it ends on that NPU.
  int unmapped_answer = BCM_E_NONE;
  for (const uint32_t npu : npus) {
    const bool answers = failure == result_ok;
    unmapped_answer = BCM_E_NONE;
    int rc = refresh_port_entries(l2intf, npu);
    if (change.joined.contains(npu)) {
      if (const int create_rc = create_lifs(l2intf, npu)) {
        l2intf->join_failed.set(npu, true);
        failure.note(tuk_table_bcm_error_to_gulvatno(create_rc));
        if (answers) unmapped_answer = create_rc;
        continue;
      }
      if (l2intf->join_failed[npu]) forget(l2intf->join_failed, npu);
      rc = finish_joining(l2intf, npu);
    } else if (left.contains(npu)) {
      rc = leave(l2intf, npu, rc);
    } else if (change.staying.contains(npu)) {
      if (refuses_l2pt_conflict(old_l2intf, l2intf)) return EINVAL;
      rc = stay(old_l2intf, l2intf, npu, rc);
    } else {
      rc = follow_ring(old_l2intf, l2intf, npu, rc);
    }
    failure.note(outcome(l2intf, npu, rc));
  }
  forget_removed_features(l2intf);
  TRACE(VOG_L2INTF_EVENT__, "update ended", l2intf->trans_id, l2intf->intf, failure);
  if (unmapped_answer != BCM_E_NONE) return static_cast<tuk_gulvatno>(unmapped_answer);
  return failure;
}

}  // namespace

tuk_gulvatno srv_l2intf_update(vog_srv_update_context_t* ctx) {
  const srv_l2intf_t old_l2intf = vog_srv_base_to_l2intf(ctx->old_obj);
  const srv_l2intf_t l2intf = vog_srv_base_to_l2intf(ctx->new_obj);
  prefer_bundle_gport(l2intf);

  if (l2intf->request_op == vog_request_reprogram) {
    TRACE(VOG_L2INTF_EVENT__, "asked to reprogram", l2intf->trans_id, l2intf->intf);
    if (const tuk_gulvatno rc = srv_l2intf_delete(old_l2intf)) return rc;
    return srv_l2intf_create(l2intf);
  }

  const NpuSet npus = npus_of(l2intf->npu_mask | l2intf->old_npu_mask);
  if (vog_walk_ctx_event_mask_is_in_container(ctx->walk_ctx, bundle_table, last_member_event)) {
    const uint64_t emptied = l2intf->last_mem_rem_npu;
    TRACE(VOG_L2INTF_EVENT__, "bundle lost its last member", l2intf->trans_id, l2intf->intf, emptied, l2intf->npu_mask);
    if ((emptied & l2intf->npu_mask) == 0) return result_ok;
    l2intf->npu_mask.set(l2intf->npu_mask & ~emptied);
  }
  if (vog_walk_ctx_event_mask_is_in_container(ctx->walk_ctx, dot1x_event_table, source_mac_event)) {
    return apply_source_mac_event(l2intf, npus);
  }
  if (vog_walk_ctx_event_mask_is_in_container(ctx->walk_ctx, dot1x_event_table, source_check_event)) {
    return apply_source_check_event(l2intf, npus);
  }
  return apply_configuration(old_l2intf, l2intf);
}
