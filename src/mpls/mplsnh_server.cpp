// MPLS next hops: on each NPU of the mask, the egress encapsulation that pushes the next hop's labels, or a
// pseudowire's, or a plain link-layer one for a next hop without labels; then its MTU profile, its egress QoS map and
// the ids of its counters. On an NPU's worker a callback handles that NPU alone.

#include <vector>

#include "common/callbacks.h"
#include "common/fault_point.h"
#include "common/gport.h"
#include "common/mtu_profile.h"
#include "mpls/mpls_encap.h"
#include "mpls/mplsnh_qos.h"
#include "mpls/programmed_object.h"
#include "sdk/encap.h"
#include "sdk/extlif.h"
#include "sdk/lif.h"
#include "sdk/mpls_encap.h"
#include "sdk/srm.h"
#include "stats/mplstetxstats_server.h"
#include "tuk/ifh_mapper.h"

namespace {

using NextHop = srv_mplsnh_st;

constexpr uint32_t encap_kind_pwe = 1;
constexpr uint32_t encap_kind_reserved_destination_a = 3;
constexpr uint32_t encap_kind_reserved_destination_b = 4;
constexpr uint32_t reserved_destination_purpose = 17;
constexpr uint8_t kind_without_own_destination = 3;  // and above: the third candidate does not apply

// Counter kinds of the resource manager.
constexpr uint32_t te_counter = 29;
constexpr uint32_t te_counter_of_kind_2 = 44;
constexpr uint32_t label_counter = 43;
constexpr uint32_t no_counter = 0;
constexpr uint8_t kind_of_second_te_type = 2;
constexpr uint32_t usage_with_label_counter = 9;

// The first generation rewrites an encapsulation in place only while it pushes fewer labels than this.
constexpr uint32_t labels_rewritten_in_place = 3;

enum class EncapForm { pwe, plain, labels };

EncapForm form_of(const NextHop& next_hop) {
  if (next_hop.encap_kind == encap_kind_pwe) return EncapForm::pwe;
  return next_hop.l3_encap_allowed != 0 && next_hop.num_labels == 0 ? EncapForm::plain : EncapForm::labels;
}

// Where the encapsulation leads: the first candidate that applies.
uint32_t destination_of(const NextHop& next_hop) {
  if (next_hop.dest_sel1 != 0 && next_hop.dest_cand1.is_set()) return next_hop.dest_cand1;
  if (next_hop.dest_cand2.is_set()) return next_hop.dest_cand2;
  if (next_hop.dest_cand3.is_set() && next_hop.nh_kind < kind_without_own_destination) return next_hop.dest_cand3;
  if (next_hop.dest_cand4.is_set() && next_hop.nh_kind == 1) return next_hop.dest_cand4;
  if (next_hop.dest_cand5.is_set()) return next_hop.dest_cand5;
  if (next_hop.encap_kind == encap_kind_reserved_destination_a ||
      next_hop.encap_kind == encap_kind_reserved_destination_b) {
    return dnxsdk_get_prealloc_rsv_id(reserved_destination_purpose);
  }
  if (next_hop.dest_sel6 != 0 && next_hop.dest_cand6.is_set()) return next_hop.dest_cand6;
  return 0;
}

uint32_t counter_kind_of(const NextHop& next_hop) {
  if (next_hop.te_stats_enable != 0) {
    return next_hop.nh_kind == kind_of_second_te_type ? te_counter_of_kind_2 : te_counter;
  }
  if (next_hop.label_stats_enable != 0 && next_hop.encap_usage == usage_with_label_counter) return label_counter;
  return no_counter;
}

// A worker whose NPU the object is not on has nothing to do, not even to check it.
bool is_other_workers(const NpuSet& npus) { return npus.empty() && tuk_core_get_thread_npu_id() != tuk_all_npus; }

// The SDK reads the labels by address, so they must all be there.
tuk_gulvatno check_next_hop(const NextHop& next_hop) {
  if (next_hop.num_encap_entries == 0) {
    return FAILURE(result_invalid_argument, mplsnh_error_point(next_hop), "no encapsulation entries", next_hop.trans_id,
                   next_hop.mplsnh_id);
  }
  if (next_hop.num_labels > next_hop.label_array.size()) {
    return FAILURE(result_invalid_argument, mplsnh_error_point(next_hop), "fewer labels than counted",
                   next_hop.trans_id, next_hop.num_labels, next_hop.label_array.size());
  }
  return result_ok;
}

struct EncapWrite {
  uint32_t npu;
  bool replace;
  FaultPoint pwe_point;
  FaultPoint plain_point;
  FaultPoint labels_point;
};

int write_pwe(NextHop& next_hop, const EncapWrite& write, const std::vector<mpls_label_entry_t>& labels,
              uint32_t& destination) {
  return guarded(write.pwe_point, [&] {
    if (is_gen2(write.npu)) {
      return dnxsdk_mpls_pwe_encap_create_j2(next_hop.trans_id, write.npu, labels.data(), next_hop.num_labels,
                                             &destination, &next_hop.encap_id.edit(), write.replace,
                                             next_hop.encap_usage, next_hop.dest_cand1.is_set(),
                                             &next_hop.pwe_info.edit(), next_hop.encap_param, next_hop.pwe_opt,
                                             /*reserved=*/0);
    }
    return dnxsdk_mpls_pwe_encap_create(next_hop.trans_id, write.npu, labels.data(), next_hop.num_labels, &destination,
                                        &next_hop.encap_id.edit(), write.replace, next_hop.encap_usage,
                                        next_hop.dest_cand1.is_set(), &next_hop.pwe_info.edit(), next_hop.encap_param,
                                        is_retry(&next_hop), next_hop.pwe_opt);
  });
}

int write_plain(NextHop& next_hop, const EncapWrite& write) {
  tuk_ifh_mapping_t mapping;
  if (next_hop.l3_ifh != 0) tuk_ifh_mapper(next_hop.l3_ifh, &mapping);
  TRACE(mplsnh_event_point(next_hop), "plain encapsulation", next_hop.trans_id, write.npu, next_hop.l3_ifh,
        mapping.rif);
  return guarded(write.plain_point, [&] {
    return dnxsdk_l3_encap_create(next_hop.trans_id, write.npu, mapping.rif, &next_hop.nh_mac.get(), /*arp=*/true,
                                  &next_hop.encap_id.edit(), write.replace, is_retry(&next_hop),
                                  /*encap_attr_1=*/0, /*encap_attr_2=*/0);
  });
}

int write_labels(NextHop& next_hop, const EncapWrite& write, const std::vector<mpls_label_entry_t>& labels,
                 uint32_t& destination) {
  uint32_t state = next_hop.npu_encap_state[write.npu];
  uint32_t phase = next_hop.encap_phase;
  const MplsEncap encap{.trans = next_hop.trans_id,
                        .npu = write.npu,
                        .rif = next_hop.rif,
                        .labels = labels,
                        .replace = write.replace,
                        .usage = next_hop.encap_usage,
                        .has_dest_cand1 = next_hop.dest_cand1.is_set(),
                        .has_dest_cand5 = next_hop.dest_cand5.is_set(),
                        .opt1 = next_hop.encap_opt1,
                        .l3_encap_allowed = next_hop.l3_encap_allowed != 0,
                        .encap_kind = next_hop.encap_kind,
                        .num_entries = next_hop.num_encap_entries,
                        .replay = is_retry(&next_hop),
                        .propagate_ttl = next_hop.encap_opt6,
                        .opt2 = next_hop.encap_opt2,
                        .npu_encap_rec = &next_hop.npu_encap_rec.edit(write.npu),
                        .npu_encap_state = &state,
                        .attr64 = next_hop.encap_attr64,
                        .te_stats_enable = next_hop.te_stats_enable,
                        .npu_encap_param = next_hop.npu_encap_param[write.npu],
                        .opt7 = next_hop.encap_opt7,
                        .encap_param = next_hop.encap_param,
                        .opt3 = next_hop.encap_opt3,
                        .opt4 = next_hop.encap_opt4,
                        .opt5 = next_hop.encap_opt5,
                        .opt8 = next_hop.encap_opt8,
                        .encap_phase = &phase};
  const int rc =
      guarded(write.labels_point, [&] { return write_mpls_encap(encap, destination, next_hop.encap_id.edit()); });
  if (rc >= 0) {
    next_hop.npu_encap_state.set(write.npu, state);
    next_hop.encap_phase.set(phase);
  }
  return rc;
}

std::vector<mpls_label_entry_t> label_entries(const NextHop& next_hop) {
  std::vector<mpls_label_entry_t> entries;
  for (uint32_t i = 0; i < next_hop.num_labels; ++i) entries.push_back({.label = next_hop.label_array[i]});
  return entries;
}

int write_encap(NextHop& next_hop, const EncapWrite& write, uint32_t& destination) {
  const std::vector<mpls_label_entry_t> labels = label_entries(next_hop);
  switch (form_of(next_hop)) {
    case EncapForm::pwe:
      return write_pwe(next_hop, write, labels, destination);
    case EncapForm::plain:
      return write_plain(next_hop, write);
    case EncapForm::labels:
      return write_labels(next_hop, write, labels, destination);
  }
  return BCM_E_PARAM;
}

// The number of entries that a delete of the next hop's label encapsulation removes.
uint32_t entries_to_delete(const NextHop& next_hop, uint32_t npu) {
  const uint32_t entries = next_hop.num_encap_entries;
  if (!is_gen2(npu)) return entries;
  const uint32_t label_pairs = (next_hop.num_labels + 1) / 2;
  return label_pairs <= entries ? label_pairs : entries;
}

// Deletes the encapsulation that the object describes, and accounts for it unless the NPU never held it. The write
// that deletes it, an update's new state when the old state's encapsulation goes, gives the transaction and the retry;
// the second generation's pseudowire is deleted under the transaction that made it.
int delete_encap(NextHop& next_hop, const NextHop& writer, uint32_t npu, const HwStatus& status) {
  int rc = BCM_E_NONE;
  switch (form_of(next_hop)) {
    case EncapForm::pwe:
      rc = is_gen2(npu) ? dnxsdk_mpls_pwe_encap_delete_j2(next_hop.trans_id, npu, next_hop.encap_id)
                        : dnxsdk_mpls_pwe_encap_delete(npu, next_hop.encap_id, is_retry(&writer));
      break;
    case EncapForm::plain:
      rc = dnxsdk_l3_encap_delete(writer.trans_id, npu, next_hop.encap_id);
      break;
    case EncapForm::labels:
      rc = dnxsdk_mpls_encap_delete(writer.trans_id, npu, next_hop.encap_id, entries_to_delete(next_hop, npu),
                                    is_retry(&writer), &next_hop.npu_encap_rec.edit(npu));
      next_hop.npu_encap_state.set(npu, 0);
      break;
  }
  if (status.may_be_programmed()) account_encap(npu, resource_encap_removed, rc, &next_hop, next_hop.num_encap_entries);
  return rc;
}

// A failure of the MTU binding is traced and answered; the next hop goes on without it.
int bind_mtu(const NextHop& next_hop, uint32_t npu, uint32_t destination, uint32_t descriptor, FaultPoint point) {
  const uint32_t gport = out_lif_gport(destination);
  const uint32_t profile = mtu_profile_number(descriptor);
  const int rc = guarded(point, [&] { return bind_out_lif_mtu(next_hop.trans_id, npu, gport, profile); });
  if (rc != BCM_E_NONE) TRACE(mplsnh_error_point(next_hop), "MTU profile not bound", next_hop.trans_id, npu, gport, rc);
  return rc;
}

// Results are traced where they arise and not passed on.
void apply_qos_map(NextHop& next_hop, uint32_t npu) {
  if (next_hop.use_global_qos_map != 0 && G_dnxsdk_program_global_encap != 0) {
    srv_mplsnh_global_egress_qos_map_update(&next_hop, npu);
  } else {
    srv_mplsnh_update_egress_qos_map_from_extlif(&next_hop, npu, /*clear=*/false);
  }
}

// The ids of the next hop's counters on the NPU: taken, or with `release` given back.
void follow_counter_ids(NextHop& next_hop, uint32_t npu, bool had_counter, bool release) {
  const uint32_t kind = counter_kind_of(next_hop);
  if (kind == no_counter) return;
  if (const tuk_gulvatno rc = srm_dnx_cmn_mplsstats_id_cre_pre(kind, npu, &next_hop, had_counter, release)) {
    TRACE(mplsnh_error_point(next_hop), "counter ids not followed", next_hop.trans_id, npu, kind, release, rc);
  }
}

// What the framework's stored copy must hold of the NPU's programming.
void write_back(const NextHop& next_hop, uint32_t npu) {
  NextHop* const stored = stored_copy_of(next_hop);
  if (stored == nullptr || stored == &next_hop) return;
  if (next_hop.npu_encap_state[npu] != 0) {
    stored->npu_encap_rec.set(npu, next_hop.npu_encap_rec[npu]);
    stored->npu_encap_state.set(npu, 1);
  }
  write_back_counter_ids(next_hop, &NextHop::stats_ids, npu);
  if (next_hop.encap_phase.is_set()) stored->encap_phase.set(next_hop.encap_phase);
}

tuk_gulvatno encap_failure(const NextHop& next_hop, uint32_t npu, int rc, const HwStatus& status, uint8_t state) {
  status.record_write(rc, state);
  return FAILURE(code_of(rc), mplsnh_error_point(next_hop), "encapsulation not programmed", next_hop.trans_id, npu,
                 next_hop.encap_id, rc);
}

tuk_gulvatno create_on(NextHop& next_hop, uint32_t npu) {
  const HwStatus status(next_hop, npu);
  uint32_t destination = destination_of(next_hop);
  const EncapWrite write{.npu = npu,
                         .replace = false,
                         .pwe_point = FaultPoint::mpls_pwe_encap_create_mplsnh_create,
                         .plain_point = FaultPoint::encap_create_mplsnh_create,
                         .labels_point = FaultPoint::mpls_encap_create_mplsnh_create};
  int rc = write_encap(next_hop, write, destination);
  account_encap(npu, resource_added, rc, &next_hop, next_hop.num_encap_entries);
  if (rc < 0) return encap_failure(next_hop, npu, rc, status, /*state=*/0);

  if (is_gen2(npu) && next_hop.l3intf_mtu_rdesc != 0) {
    if (const int mtu_rc = bind_mtu(next_hop, npu, destination, next_hop.l3intf_mtu_rdesc,
                                    FaultPoint::set_txfwd_mtu_j2_mplsnh_create)) {
      rc = mtu_rc;
    }
  }
  apply_qos_map(next_hop, npu);
  next_hop.programmed.set(1);
  status.record_write(rc);
  follow_counter_ids(next_hop, npu, /*had_counter=*/false, /*release=*/false);
  write_back(next_hop, npu);
  return result_ok;
}

// Whether an update may rewrite the NPU's encapsulation where it is, or must delete it and write it afresh.
bool keeps_encap(const NextHop& old_hop, const NextHop& next_hop, uint32_t npu, uint32_t destination) {
  if (old_hop.use_global_qos_map != next_hop.use_global_qos_map ||
      old_hop.encap_kind_check != next_hop.encap_kind_check ||
      (next_hop.encap_kind_check != 0 && old_hop.encap_kind != next_hop.encap_kind) ||
      old_hop.encap_usage != next_hop.encap_usage || old_hop.te_stats_enable != next_hop.te_stats_enable ||
      (old_hop.lsmprotect_next_obj_lsmprotect_refhdl != 0) != (next_hop.lsmprotect_next_obj_lsmprotect_refhdl != 0)) {
    return false;
  }
  if (!is_gen2(0)) return next_hop.num_labels < labels_rewritten_in_place;
  if (old_hop.dest_sel1 != next_hop.dest_sel1 || old_hop.encap_opt5 != next_hop.encap_opt5) return false;

  uint32_t state = 0;
  uint32_t phase = 0;
  dnxsdk_mpls_get_encap_phase(next_hop.num_labels, next_hop.encap_opt7, next_hop.dest_cand1.is_set(), &destination,
                              next_hop.num_encap_entries, next_hop.dest_cand5.is_set(), next_hop.encap_kind,
                              next_hop.encap_opt3, next_hop.encap_opt5, &state, &phase);
  if (phase == old_hop.encap_phase && state == old_hop.npu_encap_state[npu]) return true;
  TRACE(mplsnh_event_point(next_hop), "encapsulation changes its layout", next_hop.trans_id, npu, phase, state);
  return false;
}

// Deletes the old state's encapsulation during an update, and records that.
tuk_gulvatno delete_old_encap(NextHop& old_hop, const NextHop& next_hop, uint32_t npu, const HwStatus& status,
                              uint8_t state) {
  const int rc = delete_encap(old_hop, next_hop, npu, status);
  if (rc < 0) return encap_failure(next_hop, npu, rc, status, state);
  TRACE(mplsnh_event_point(next_hop), "old encapsulation deleted", next_hop.trans_id, npu, old_hop.encap_id);
  status.record_delete(rc, state);
  return result_ok;
}

tuk_gulvatno update_on(NextHop& old_hop, NextHop& next_hop, uint32_t npu, uint32_t destination) {
  const HwStatus status(next_hop, npu);
  uint8_t state = status.state();
  bool was = has_npu(old_hop.npu_mask, npu);
  if (was && !status.may_be_programmed()) {
    TRACE(mplsnh_event_point(next_hop), "NPU was not programmed", next_hop.trans_id, npu, state);
    was = false;
  }

  if (!has_npu(next_hop.npu_mask, npu)) {
    if (!was) return result_ok;
    follow_counter_ids(next_hop, npu, was, /*release=*/true);
    write_back(next_hop, npu);
    return delete_old_encap(old_hop, next_hop, npu, status, state);
  }

  bool replace = false;
  if (was && keeps_encap(old_hop, next_hop, npu, destination)) {
    replace = true;
  } else if (was) {
    if (const tuk_gulvatno rc = delete_old_encap(old_hop, next_hop, npu, status, state)) return rc;
    // What follows is recorded on the state that the delete left: the NPU holds no encapsulation until one is made.
    state = status.state();
  }

  const EncapWrite write{.npu = npu,
                         .replace = replace,
                         .pwe_point = FaultPoint::mpls_pwe_encap_create_mplsnh_update,
                         .plain_point = FaultPoint::encap_create_mplsnh_update,
                         .labels_point = FaultPoint::mpls_encap_create_mplsnh_update};
  const int rc = write_encap(next_hop, write, destination);
  if (!replace) account_encap(npu, resource_added, rc, &next_hop, next_hop.num_encap_entries);
  if (rc < 0) return encap_failure(next_hop, npu, rc, status, state);

  // The profile is bound again only when it changed, even on an NPU that joined.
  if (is_gen2(npu) && old_hop.l3intf_mtu_rdesc != next_hop.l3intf_mtu_rdesc) {
    bind_mtu(next_hop, npu, destination, next_hop.l3intf_mtu_rdesc, FaultPoint::set_txfwd_mtu_mplsnh_update);
  }
  apply_qos_map(next_hop, npu);
  status.record_write(rc, state);
  follow_counter_ids(next_hop, npu, was, /*release=*/false);
  write_back(next_hop, npu);
  return result_ok;
}

// The MPLS-TE statistics object that an update leaves behind: when statistics stop or change their key, the old
// object goes, and the ids that it counted on are given back rather than kept for the new one.
void drop_old_te_stats(NextHop& old_hop, NextHop& next_hop) {
  if (old_hop.te_stats_enable == 0) return;
  const bool same_key = next_hop.te_stats_enable != 0 && counter_kind_of(old_hop) == counter_kind_of(next_hop) &&
                        old_hop.l3_encap_allowed == next_hop.l3_encap_allowed && old_hop.nh_hdl == next_hop.nh_hdl;
  if (same_key) return;
  tuk_mpls_te_tx_stats_delete(&old_hop);
  for (const uint32_t npu : npus_of(old_hop.npu_mask)) {
    follow_counter_ids(old_hop, npu, /*had_counter=*/true, /*release=*/true);
  }
  next_hop.stats_ids.set({});
  if (NextHop* const stored = stored_copy_of(next_hop); stored != nullptr && stored != &next_hop) {
    stored->stats_ids.set({});
  }
  for (const uint32_t npu : npus_of(next_hop.npu_mask)) {
    follow_counter_ids(next_hop, npu, /*had_counter=*/false, /*release=*/false);
    write_back(next_hop, npu);
  }
}

}  // namespace

tuk_gulvatno srv_mplsnh_pre_create_rdesc(rdesc_ctx_t* ctx) {
  return take_hw_status_of<NextHop>(ctx != nullptr ? ctx->new_obj : nullptr, VOG_MPLSNH_ERROR__);
}

tuk_gulvatno srv_mplsnh_post_delete_rdesc(rdesc_ctx_t* ctx) {
  return free_hw_status_of<NextHop>(ctx != nullptr ? ctx->old_obj : nullptr, VOG_MPLSNH_ERROR__);
}

tuk_gulvatno srv_mplsnh_create(srv_mplsnh_t next_hop) {
  const NpuSet npus = thread_npus_of(next_hop->npu_mask);
  TRACE(mplsnh_event_point(*next_hop), "create", next_hop->trans_id, next_hop->mplsnh_id, next_hop->npu_mask,
        next_hop->encap_kind, next_hop->num_labels, next_hop->encap_id);
  if (is_other_workers(npus)) return result_ok;
  if (const tuk_gulvatno rc = check_next_hop(*next_hop)) return rc;
  for (const uint32_t npu : npus) {
    if (const tuk_gulvatno rc = create_on(*next_hop, npu)) return rc;
  }
  TRACE(mplsnh_event_point(*next_hop), "created", next_hop->trans_id, next_hop->mplsnh_id, next_hop->encap_id);
  return result_ok;
}

tuk_gulvatno srv_mplsnh_update(vog_srv_update_context_t* ctx) {
  NextHop& next_hop = *vog_srv_base_to_mplsnh(ctx->new_obj);
  NextHop& old_hop = *vog_srv_base_to_mplsnh(ctx->old_obj);
  const NpuSet npus = thread_npus_of(old_hop.npu_mask | next_hop.npu_mask);
  TRACE(mplsnh_event_point(next_hop), "update", next_hop.trans_id, next_hop.mplsnh_id, old_hop.npu_mask,
        next_hop.npu_mask);
  if (is_other_workers(npus)) return result_ok;
  if (const tuk_gulvatno rc = check_next_hop(next_hop)) return rc;
  const uint32_t destination = destination_of(next_hop);
  for (const uint32_t npu : npus) {
    if (const tuk_gulvatno rc = update_on(old_hop, next_hop, npu, destination)) return rc;
  }
  TRACE(mplsnh_event_point(next_hop), "updated", next_hop.trans_id, next_hop.mplsnh_id, next_hop.encap_id);
  return result_ok;
}

tuk_gulvatno srv_mplsnh_delete(srv_mplsnh_t next_hop) {
  TRACE(mplsnh_event_point(*next_hop), "delete", next_hop->trans_id, next_hop->mplsnh_id, next_hop->npu_mask);
  for (const uint32_t npu : thread_npus_of(next_hop->npu_mask)) {
    const HwStatus status(*next_hop, npu);
    const int rc = delete_encap(*next_hop, *next_hop, npu, status);
    // Label counters have no statistics object to give their ids back, and a TE statistics object may never have
    // been made. The statistics object's own release of ids that are gone already is harmless.
    follow_counter_ids(*next_hop, npu, /*had_counter=*/true, /*release=*/true);
    if (rc >= 0) continue;
    TRACE(mplsnh_error_point(*next_hop), "encapsulation not deleted", next_hop->trans_id, npu, next_hop->encap_id,
          code_of(rc));
    if (form_of(*next_hop) == EncapForm::plain) return result_invalid_argument;
  }
  return result_ok;
}

tuk_gulvatno srv_mplsnh_post_create_action(srv_mplsnh_t next_hop) {
  if (next_hop->npu_mask != 0 && next_hop->te_stats_enable != 0) {
    tuk_mpls_te_tx_stats_cre_upd(next_hop, /*create=*/1, /*external=*/0, /*underlay=*/nullptr);
  }
  return result_ok;
}

tuk_gulvatno srv_mplsnh_post_update_action(srv_mplsnh_t next_hop, srv_mplsnh_t old_hop) {
  drop_old_te_stats(*old_hop, *next_hop);
  if (next_hop->te_stats_enable != 0) {
    tuk_mpls_te_tx_stats_cre_upd(next_hop, /*create=*/0, /*external=*/0, /*underlay=*/nullptr);
  }
  return result_ok;
}

tuk_gulvatno srv_mplsnh_post_delete_action(srv_mplsnh_t next_hop) {
  if (next_hop->te_stats_enable != 0) tuk_mpls_te_tx_stats_delete(next_hop);
  return result_ok;
}

tuk_gulvatno srv_mplsnh_fill_sdk_show_buffer(vog_sdk_show_ctx_t* ctx) {
  const srv_mplsnh_t next_hop = vog_srv_base_to_mplsnh(srv_mplsnh_get_table_obj_from_get_sdk_ctx(ctx));
  char* text = nullptr;
  const int rc = dnxsdk_mpls_tunnel_get_sdk_state(ctx->unit, next_hop->encap_id, ctx->options, &text);
  // The framework answers in its own codes, which are no SDK results.
  const tuk_gulvatno result =
      rc == BCM_E_NONE && text != nullptr ? srv_mplsnh_set_sdk_show_buf(ctx, text) : code_of(rc);
  free(text);
  return result;
}

NOTIFIES_WITH_OBJECT_ID(mplsnh)
GETS_SUCCEED(mplsnh)
