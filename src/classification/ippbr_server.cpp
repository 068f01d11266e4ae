// Policy-based routing rules: TCAM entries on every NPU that redirect, drop, mark, police and count the packets of a
// VRF. The first generation recycles the packets, with the actions encoded in their MAC address.

#include <algorithm>

#include "classification/ippbr_entries.h"
#include "common/callbacks.h"
#include "common/fields.h"
#include "common/npu.h"
#include "common/policer.h"
#include "common/undo.h"
#include "routing/redirectvrf_server.h"
#include "sdk/filter.h"
#include "sdk/recycle.h"
#include "stats/ippbrstats_server.h"
#include "tables/pbr.h"
#include "tables/pbrstats.h"

// Handles a rule in two layers. Reserving takes the policer id, VRF reference and counters, and
// releasing gives them back; create, update and delete then use them on the NPU being called. An
// update reserves just what the old rule cannot pass on, and releases just what the new one no
// longer shares. The programmed flag records per NPU whether the last attempt worked, and after a
// failure the next update rebuilds instead of comparing. On the first generation most actions sit
// in a recycle encapsulation that can be rewritten in place, while on the second they are in the
// entries, which must be made again.
SUCCEEDS(pbr, create, delete, update)
GETS_SUCCEED(pbr)
SUCCEEDS(pbrstats, create, delete, update)
GETS_SUCCEED(pbrstats)

namespace {

NpuSet counting_npus() { return active_npus_of(card_npus().mask()); }

// A rule with no police rate and one with a rate of 0 are treated alike, as not policed.
uint32_t rate_of(const srv_ippbr_st& rule) { return rule.police_rate.value_or(0); }

tuk_gulvatno failed(tuk_gulvatno code, const srv_ippbr_st& rule, const char* step) {
  return FAILURE(code, VOG_IPPBR_ERROR__, "rule failure", step, rule.trans_id, call_npu_of(rule), rule.sequence,
                 rule.target_vrf);
}

tuk_gulvatno checked(int rc, const srv_ippbr_st& rule, const char* step) {
  return rc < 0 ? failed(code_of(rc), rule, step) : result_ok;
}

// Identifiers, which a rule holds for the whole card.

struct Resources {
  bool policer_id;
  bool vrf;
  bool counters;
};

void free_policer_id(srv_ippbr_st& rule) {
  dnxsdk_global_policer_id_free(rule.policer_id);
  // Forgetting the id matters as much as freeing it: the release and the delete test whether it is
  // set.
  forget(rule.policer_id);
}

tuk_gulvatno take_vrf(srv_ippbr_st& rule) {
  // A rule that stays in its own VRF still takes a reference, but no FEC, as its packets are not
  // sent to another VRF.
  const bool redirects = rule.vrf != rule.target_vrf;
  const bool takes_fec = redirects && is_gen2(call_npu_of(rule));
  redirectvrf_info_t info;
  const tuk_gulvatno rc = tuk_server_redirectvrf_create(redirectvrf_client_pbr, rule.target_vrf,
                                                        takes_fec ? redirectvrf_take_fec : 0, &info);
  if (rc != result_ok) return failed(rc, rule, "VRF reference");

  rule.holds_vrf.set(true);
  // Remembered so that drop_vrf gives back exactly what was taken, even if the rule's fields would
  // now lead to another choice.
  rule.holds_vrf_fec.set(takes_fec);
  rule.vrf_recycle_lif.set(info.recycle_lif);
  rule.vrf_recycle_rif.set(info.recycle_rif);
  // The new object may carry FEC ids from before, and forward_word would use them when there is no
  // next hop.
  rule.vrf_fec_id.clear_all();
  for (const uint32_t npu : counting_npus()) {
    if (redirects && info.fec_id.is_set(npu)) rule.vrf_fec_id.set(npu, info.fec_id[npu]);
  }
  return result_ok;
}

tuk_gulvatno drop_vrf(srv_ippbr_st& rule) {
  const tuk_gulvatno rc = tuk_server_redirectvrf_delete(redirectvrf_client_pbr, rule.target_vrf,
                                                        rule.holds_vrf_fec != 0 ? redirectvrf_drop_fec : 0);
  // After a failure the flags stay set, so a later release tries again.
  if (rc != result_ok) return failed(rc, rule, "VRF release");
  rule.holds_vrf.set(false);
  rule.holds_vrf_fec.set(false);
  rule.vrf_fec_id.clear_all();
  return result_ok;
}

// The top bits of a counter id say what kind of counter it is.
uint32_t counter_number(uint32_t id) { return id & (static_cast<int32_t>(id) >= 0 ? 0x1FFFFFFF : 0x7FFFFFF); }

tuk_gulvatno remove_counters(srv_ippbr_st& rule) {
  for (const uint32_t npu : counting_npus()) {
    if (!rule.stats_id.is_set(npu)) continue;
    if (const tuk_gulvatno rc = tuk_srv_ippbrstats_remove(rule.trans_id, npu, rule.stats_key))
      return failed(rc, rule, "counter removal");
    // Cleared NPU by NPU, so a removal that failed halfway goes on with the counters that are left
    // when it is repeated.
    rule.stats_id.clear(npu);
  }
  return result_ok;
}

tuk_gulvatno add_counters(srv_ippbr_st& rule) {
  // Starting with none makes the clean-up after a failure touch only the counters added in this
  // loop.
  rule.stats_id.clear_all();
  for (const uint32_t npu : counting_npus()) {
    std::array<uint32_t, 3> stats_ids{};
    if (const tuk_gulvatno rc = tuk_srv_ippbrstats_add(rule.trans_id, npu, rule.stats_key, stats_ids.data())) {
      failed(rc, rule, "counter");
      // The NPU that failed has no id yet and is skipped. The caller gets the error of the
      // addition, not that of the clean-up.
      remove_counters(rule);
      return rc;
    }
    // The second of the three ids is kept, without its kind bits: 0x20000005 becomes 5, and so
    // does 0x88000005, where the set top bit selects the shorter mask.
    rule.stats_id.set(npu, counter_number(stats_ids[1]));
  }
  return result_ok;
}

// Takes all that is wanted, or nothing.
tuk_gulvatno srv_ippbr_reserve_resources(srv_ippbr_st& rule, Resources wanted) {
  if (wanted.policer_id) {
    uint32_t id = 0;
    if (const tuk_gulvatno rc = checked(dnxsdk_global_policer_id_req(&id), rule, "policer id")) return rc;
    rule.policer_id.set(id);
  }
  // Runs on an early return below, so a failed VRF or counter step also gives the policer id back.
  // Once everything is held, dismiss turns the undo steps off.
  auto undo_policer_id = undo([&] {
    if (wanted.policer_id) free_policer_id(rule);
  });
  if (const tuk_gulvatno rc = wanted.vrf ? take_vrf(rule) : result_ok) return rc;
  auto undo_vrf = undo([&] {
    if (wanted.vrf) drop_vrf(rule);
  });
  // Needs no undo step: it removes its own counters when it fails, and nothing after it can fail.
  if (const tuk_gulvatno rc = wanted.counters ? add_counters(rule) : result_ok) return rc;

  dismiss(undo_policer_id, undo_vrf);
  TRACE(VOG_IPPBR_VERBOSE__, "resources reserved", rule.trans_id, rule.policer_id, rule.target_vrf,
        rule.vrf_recycle_lif, rule.vrf_recycle_rif);
  return result_ok;
}

// Releases those of the unwanted ones that the rule holds.
tuk_gulvatno srv_ippbr_release_resources(uint32_t npu, srv_ippbr_st& rule, Resources unwanted) {
  TRACE(VOG_IPPBR_VERBOSE__, "releasing resources", rule.trans_id, npu, rule.policer_id, rule.target_vrf,
        rule.vrf_recycle_lif, rule.vrf_recycle_rif);
  // The rule may hold less than is asked for, for instance after a failed reserve, so what is
  // actually held is tested before anything is freed.
  if (unwanted.policer_id && rule.policer_id.is_set()) free_policer_id(rule);
  if (const tuk_gulvatno rc = unwanted.vrf && rule.holds_vrf != 0 ? drop_vrf(rule) : result_ok) return rc;
  return unwanted.counters ? remove_counters(rule) : result_ok;
}

// The hardware of one NPU.

Policer policer_of(uint32_t trans, uint32_t npu, uint32_t id) {
  return {.trans = trans, .npu = npu, .id = id, .core_in_id = true, .error = VOG_IPPBR_ERROR__};
}

policer_cfg_t srv_ippbr_policer_cfg_fill(const srv_ippbr_st& rule) {
  // The rate is raised to the minimum and then cut to the maximum. If the limits were 64 and 1000,
  // 10 would become 64 and 5000 would become 1000.
  const uint32_t rate = std::min(std::max(rate_of(rule), zantrel_qosea_get_min_cir()), zantrel_qosea_get_max_cir());
  return single_rate(rate, burst_for_rate(rate));
}

tuk_gulvatno srv_ippbr_policer_create(uint32_t npu, const srv_ippbr_st& rule) {
  return create_on_every_core(policer_of(rule.trans_id, npu, rule.policer_id), srv_ippbr_policer_cfg_fill(rule));
}

void srv_ippbr_policer_delete(uint32_t trans, uint32_t npu, uint32_t policer_id) {
  delete_on_every_core(policer_of(trans, npu, policer_id), AfterFailure::stop);
}

tuk_gulvatno srv_ippbr_recycle_encap_create(uint32_t npu, const srv_ippbr_st& rule, bool replace) {
  const bool drop = rule.drop != 0;
  // There is no fallback to a VRF FEC as in forward_word; the target VRF comes in through
  // vrf_recycle_rif in the encapsulation call below.
  const uint32_t destination = drop ? pbr_drop_destination(npu) : pbr_next_hop_of(rule);
  const uint16_t policer_offset =
      (rule.police_rate.is_set() ? rule.policer_id.get() : 0) - dnxsdk_get_global_policer_start();
  mac_addr_t mac{};
  // Destination, counter, policer and drop all travel in this address, while the TCAM entry has
  // just the encapsulation id and the mark. A change to the former therefore needs no new entry on
  // the first generation.
  dnxsdk_recyle_mac_encode(&mac, destination, rule.stats_id[npu], policer_offset, drop);
  const int rc = dnxsdk_recycle_encap_create(rule.trans_id, npu, rule.vrf_recycle_rif, &mac, rule.recycle_encap_id,
                                             /*fec_destination=*/0, /*fec_id=*/nullptr, replace, vog_table_id_ippbr);
  if (rc < 0) return checked(rc, rule, "recycle encapsulation");
  TRACE(VOG_IPPBR_VERBOSE__, "recycle encapsulation written", rule.trans_id, npu, rule.recycle_encap_id, destination,
        replace);
  return result_ok;
}

void delete_recycle_encap(uint32_t npu, const srv_ippbr_st& rule) {
  // The result is traced and then ignored, so a failure here does not stop the rest of a teardown.
  checked(dnxsdk_recycle_encap_delete(rule.trans_id, npu, rule.recycle_encap_id, no_recycle_fec, vog_table_id_ippbr),
          rule, "recycle encapsulation delete");
}

tuk_gulvatno install_cache(uint32_t npu, const srv_ippbr_st& rule) {
  return checked(dnx_filter_cache_entries_install(stage_pbr, npu, pbr_group_of(rule)), rule, "cache install");
}

tuk_gulvatno program(uint32_t npu, srv_ippbr_st& rule) {
  const bool policed = rule.policer_id.is_set();
  // The policer and the encapsulation come before the entries, because the entries send packets to
  // them. If a later step fails, those already made are undone.
  if (const tuk_gulvatno rc = policed ? srv_ippbr_policer_create(npu, rule) : result_ok) return rc;
  auto undo_policer = undo([&] {
    if (policed) srv_ippbr_policer_delete(rule.trans_id, npu, rule.policer_id);
  });
  if (const tuk_gulvatno rc = is_gen2(npu) ? result_ok : srv_ippbr_recycle_encap_create(npu, rule, /*replace=*/false))
    return rc;
  auto undo_encap = undo([&] {
    if (!is_gen2(npu)) delete_recycle_encap(npu, rule);
  });
  if (const tuk_gulvatno rc = srv_ippbr_entries_create(npu, &rule)) return rc;
  dismiss(undo_policer, undo_encap);
  return result_ok;
}

void unprogram(uint32_t npu, srv_ippbr_st& rule) {
  // None of the three steps reports a failure to this method, so the later ones run whatever
  // became of the earlier ones.
  if (rule.policer_id.is_set()) srv_ippbr_policer_delete(rule.trans_id, npu, rule.policer_id);
  srv_ippbr_entries_delete(npu, &rule);
  delete_recycle_encap(npu, rule);
}

// After a failure the old state does not say what the NPU has.
tuk_gulvatno program_afresh(uint32_t npu, srv_ippbr_st& rule, srv_ippbr_st& old) {
  unprogram(npu, old);
  // The new object may still point to the list that the teardown has just freed; program must not
  // start from it.
  pbr_set_entry_list(rule, npu, {});
  return program(npu, rule);
}

bool action_differs(const srv_ippbr_st& rule, const srv_ippbr_st& old) {
  // These are the fields behind the destination, policer and counter of a packet. The police rate
  // is missing on purpose of the comparison: with the same policer id, a new rate changes the
  // policer alone. The mark is compared in update_entries.
  return pbr_next_hop_of(rule) != pbr_next_hop_of(old) || rule.policer_id != old.policer_id ||
         rule.target_vrf != old.target_vrf || rule.stats_key != old.stats_key || rule.drop != old.drop;
}

tuk_gulvatno update_entries(uint32_t npu, srv_ippbr_st& rule, srv_ippbr_st& old) {
  const bool action_changed = action_differs(rule, old);
  if (rule.sequence != old.sequence)
    TRACE(VOG_IPPBR_EVENT__, "sequence changed", rule.trans_id, npu, old.sequence, rule.sequence);
  // Whether the mark is set is compared as well as its value, since mark_bits gives 1 for a mark
  // of 0 but 0 for no mark.
  const bool match_changed = rule.sequence != old.sequence || rule.mark_dscp != old.mark_dscp ||
                             rule.mark_dscp.is_set() != old.mark_dscp.is_set();
  if (action_changed && !is_gen2(npu)) {
    // Overwrites the encapsulation under its existing id, so entries that already point to it pick
    // up the new actions.
    if (const tuk_gulvatno rc = srv_ippbr_recycle_encap_create(npu, rule, /*replace=*/true)) return rc;
  }
  // On the first generation a changed action is complete at this point. Entries are remade only
  // for a new sequence or mark, or for a changed action on the second generation.
  if (!match_changed && !(action_changed && is_gen2(npu))) return result_ok;

  pbr_set_entry_list(rule, npu, {});  // the list is the old state's, and goes with its entries
  srv_ippbr_entries_delete(npu, &old);
  if (const tuk_gulvatno rc = srv_ippbr_entries_create(npu, &rule)) return rc;
  return action_changed ? install_cache(npu, rule) : result_ok;
}

// An NPU that the rule's mask no longer holds keeps nothing of it, or its delete would never reach them.
void leave(uint32_t npu, srv_ippbr_st& rule, srv_ippbr_st& old) {
  unprogram(npu, old);
  pbr_set_entry_list(rule, npu, {});
}

tuk_gulvatno program_changes(uint32_t npu, srv_ippbr_st& rule, srv_ippbr_st& old) {
  // The result is held back rather than returned at once, because the old policer has to be
  // deleted first even if the entries failed.
  const tuk_gulvatno rc = update_entries(npu, rule, old);
  // The id of a dropped policer is released whatever has failed.
  if (old.policer_id != 0 && rule.policer_id == 0) srv_ippbr_policer_delete(rule.trans_id, npu, old.policer_id);
  if (rc != result_ok || rule.policer_id == 0) return rc;
  // Gaining a policer creates it here. A rule that was policed before keeps its id, so a new rate
  // only rewrites the policer, and the same rate touches nothing.
  if (old.policer_id == 0) return srv_ippbr_policer_create(npu, rule);
  if (rate_of(rule) == rate_of(old)) return result_ok;
  return update_on_every_core(policer_of(rule.trans_id, npu, rule.policer_id), srv_ippbr_policer_cfg_fill(rule));
}

tuk_gulvatno read_rate(srv_ippbr_t rule) {
  policer_cfg_t config;
  // The rate is read from core 0 and replaces the one in the object. If there is no policer or the
  // read fails, the object keeps its rate and the get still succeeds.
  if (rule->policer_id.is_set() &&
      dnxsdk_policer_get(rule->trans_id, call_npu_of(*rule), /*core=*/0, /*group=*/0, rule->policer_id, &config) >= 0) {
    rule->police_rate.set(config.cir);
  }
  return result_ok;
}

}  // namespace

tuk_gulvatno srv_ippbr_reserve_id(srv_ippbr_t rule) {
  return srv_ippbr_reserve_resources(*rule, {.policer_id = rate_of(*rule) != 0, .vrf = true, .counters = true});
}

tuk_gulvatno srv_ippbr_release_id(release_id_ctx_t* ctx) {
  srv_ippbr_st& rule = *vog_srv_base_to_ippbr(ctx->obj);
  return srv_ippbr_release_resources(call_npu_of(rule), rule, {.policer_id = true, .vrf = true, .counters = true});
}

tuk_gulvatno srv_ippbr_update_reserve_id(srv_ippbr_t rule, srv_ippbr_t old) {
  const bool holds_nothing = old->holds_vrf == 0;  // its own reserve failed
  // The new rule may carry the old one's id. Forgetting it makes the two differ, which is how
  // program_changes knows to delete the policer and the update's release knows to free the id.
  if (rate_of(*rule) == 0) forget(rule->policer_id);
  // A policer id is requested only if the old rule has none: going from rate 0 to 100 takes one,
  // from 100 to 200 does not.
  return srv_ippbr_reserve_resources(*rule, {.policer_id = rate_of(*rule) != 0 && !old->policer_id.is_set(),
                                             .vrf = holds_nothing || rule->target_vrf != old->target_vrf,
                                             .counters = holds_nothing || rule->stats_key != old->stats_key});
}

tuk_gulvatno srv_ippbr_update_release_id(srv_ippbr_t rule, srv_ippbr_t old) {
  // The release works on the old object, whose ids, flags and target VRF describe what is to be
  // given back; what the new rule shares is left alone.
  return srv_ippbr_release_resources(call_npu_of(*rule), *old,
                                     {.policer_id = rule->policer_id != old->policer_id,
                                      .vrf = rule->target_vrf != old->target_vrf,
                                      .counters = rule->stats_key != old->stats_key});
}

tuk_gulvatno srv_ippbr_create(srv_ippbr_t rule) {
  const uint32_t npu = call_npu_of(*rule);
  if (rule->entry_count[npu] != 0) srv_ippbr_entries_delete(npu, rule);  // left by an earlier attempt
  const tuk_gulvatno rc = program(npu, *rule);
  // Read from the old object by the next update, to choose between comparing and rebuilding.
  rule->programmed.set(npu, rc == result_ok);
  return rc;
}

tuk_gulvatno srv_ippbr_update(vog_srv_update_context_t* ctx) {
  srv_ippbr_st& rule = *vog_srv_base_to_ippbr(ctx->new_obj);
  srv_ippbr_st& old = *vog_srv_base_to_ippbr(ctx->old_obj);
  const uint32_t npu = call_npu_of(rule);
  // Checked before anything else, since an NPU that leaves the mask must be emptied and not
  // updated.
  if (leaves_mask(old, rule)) {
    leave(npu, rule, old);
    rule.programmed.set(npu, false);
    return result_ok;
  }
  const tuk_gulvatno rc = old.programmed[npu] != 0 ? program_changes(npu, rule, old) : program_afresh(npu, rule, old);
  rule.programmed.set(npu, rc == result_ok);
  return rc;
}

tuk_gulvatno srv_ippbr_delete(srv_ippbr_t rule) {
  // Does not look at the programmed flag, so what a failed create left in the entry list is
  // removed as well.
  unprogram(call_npu_of(*rule), *rule);
  return result_ok;
}

tuk_gulvatno srv_ippbr_eod(srv_ippbr_t rule) {
  // The first generation has already installed its group in srv_ippbr_entries_create, so only the
  // second has something left to install here.
  return is_gen2(rule->call_npu) ? install_cache(rule->call_npu, *rule) : result_ok;
}

GETS_CALL(ippbr, read_rate)
