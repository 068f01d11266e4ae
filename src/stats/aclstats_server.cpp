// The hit counters of ACL entries, and their attachment to the entries.

#include "stats/aclstats_server.h"

#include "common/callbacks.h"
#include "common/objects.h"
#include "sdk/acl.h"
#include "stats/core_counters.h"
#include "tables/egraclstats.h"
#include "tables/ingaclstats.h"

// The key members that failure traces name.
inline auto trace_key(const srv_ingaclstats_st& stats) {
  const auto key = stats.get_key();
  return key_words(key.type, key.npu_id, key.acl_id, key.sequence, key.direction);
}
inline auto trace_key(const srv_egraclstats_st& stats) {
  const auto key = stats.get_key();
  return key_words(key.type, key.npu_id, key.acl_id, key.sequence, key.egress_key);
}

namespace {

// Statistics types. That of IPv6 follows each.
constexpr uint32_t type_ingress_ipv4 = 21;
constexpr uint32_t type_ingress_ipv4_policed = 23;
constexpr uint32_t type_egress_ipv4 = 25;

uint32_t of_family(uint32_t ipv4_type, bool is_ipv4) { return is_ipv4 ? ipv4_type : ipv4_type + 1; }

uint32_t ingress_type(bool is_ipv4, bool policed) {
  return of_family(policed ? type_ingress_ipv4_policed : type_ingress_ipv4, is_ipv4);
}

tuk_egraclstats_key_t egress_key_of(uint32_t npu, uint32_t acl_id, uint32_t sequence, bool is_ipv4,
                                    uint8_t egress_key) {
  return {of_family(type_egress_ipv4, is_ipv4), npu, acl_id, sequence, egress_key};
}

Counters<srv_ingaclstats_st> counters_of(srv_ingaclstats_st& stats) {
  return {stats, stats.type, VOG_INGACLSTATS_EVENT__, VOG_INGACLSTATS_ERROR__};
}

Counters<srv_egraclstats_st> counters_of(srv_egraclstats_st& stats, TracePoint event = VOG_EGRACLSTATS_EVENT__) {
  return {stats, stats.type, event, VOG_EGRACLSTATS_ERROR__};
}

// Is `code`, and traces which ACL entry a failure concerns.
template <class Stats>
tuk_gulvatno for_entry(Stats& stats, uint32_t entry_id, tuk_gulvatno code) {
  if (code == result_ok) return result_ok;
  return FAILURE(code, counters_of(stats).error, "counter of an ACL entry failed", stats.trans_id, stats.npu_id,
                 stats.type, stats.acl_id, stats.sequence, entry_id);
}

// Egress scale ACLs, and egress IPv6 ACLs of the first generation, see their packets in the ingress stage.
bool is_counted_at_egress(uint32_t kind, uint8_t direction, bool is_ipv4, uint32_t npu) {
  return direction != 0 && kind != stage_scale_acl && (is_ipv4 || is_gen2(npu));
}

}  // namespace

tuk_gulvatno tuk_srv_acl_stats_program(uint32_t kind, uint8_t direction, uint32_t is_ipv4, uint32_t npu,
                                       uint32_t acl_id, uint32_t sequence, uint32_t entry_id, uint32_t egress_word,
                                       uint32_t ace_action, uint32_t* stats_ids, uint32_t policed,
                                       uint32_t egress_key) {
  if (is_counted_at_egress(kind, direction, is_ipv4, npu)) {
    return tuk_srv_egraclstats_program(kind, npu, acl_id, sequence, entry_id, egress_word, is_ipv4, egress_key);
  }
  return tuk_srv_ingaclstats_program(kind, direction, npu, acl_id, sequence, entry_id, is_ipv4, ace_action, stats_ids,
                                     direction == 0 ? policed : 0);
}

tuk_gulvatno tuk_srv_acl_stats_remove(uint32_t kind, uint8_t direction, uint32_t is_ipv4, uint32_t npu, uint32_t acl_id,
                                      uint32_t sequence, uint32_t entry_id, uint32_t egress_word, uint32_t policed,
                                      uint32_t egress_key) {
  if (is_counted_at_egress(kind, direction, is_ipv4, npu)) {
    return tuk_srv_egraclstats_remove(npu, acl_id, sequence, entry_id, egress_word, is_ipv4, egress_key);
  }
  return tuk_srv_ingaclstats_remove(direction, npu, acl_id, sequence, entry_id, is_ipv4, direction == 0 ? policed : 0);
}

tuk_gulvatno tuk_srv_ingaclstats_program(uint32_t kind, uint8_t direction, uint32_t npu, uint32_t acl_id,
                                         uint32_t sequence, uint32_t entry_id, uint32_t is_ipv4, uint32_t ace_action,
                                         uint32_t* stats_ids, uint32_t policed) {
  TRACE(VOG_INGACLSTATS_EVENT__, "counter wanted", kind, direction, npu, acl_id, sequence, entry_id, is_ipv4);
  const KeyObject<srv_ingaclstats_st> stats({ingress_type(is_ipv4, policed), npu, acl_id, sequence, direction});
  if (stats == nullptr)
    return FAILURE(result_no_memory, VOG_INGACLSTATS_ERROR__, "no key object", npu, acl_id, sequence);
  const bool exists = tuk_srv_ingaclstats_get(stats) == result_ok;
  if (!exists) stats->ace_action.set(ace_action);
  if (const tuk_gulvatno rc = add_user(counters_of(*stats), exists)) return for_entry(*stats, entry_id, rc);
  hand_out(stats->stats_ids, stats_ids);

  // An entry of the external TCAM does not exist yet, and is added with its counter.
  const bool may_be_external = kind == stage_ipv4_acl_ingress || kind == stage_ipv6_acl_ingress;
  if (may_be_external && dnxsdk_etcam_ingress_acl_enable(npu, is_ipv4))
    return counters_of(*stats).traced(npu, "external entry", result_ok);
  const int attached = dnxsdk_acl_stats_add(kind, npu, /*egress=*/false, entry_id, cores_of_slot(npu),
                                            stats->stats_ids->core0_id, stats->acl_stats_id, policed);
  return for_entry(*stats, entry_id, keep_user_if_attached(counters_of(*stats), attached));
}

tuk_gulvatno tuk_srv_ingaclstats_remove(uint8_t direction, uint32_t npu, uint32_t acl_id, uint32_t sequence,
                                        uint32_t entry_id, uint32_t is_ipv4, uint32_t policed) {
  const KeyObject<srv_ingaclstats_st> stats({ingress_type(is_ipv4, policed), npu, acl_id, sequence, direction});
  if (const tuk_gulvatno rc = tuk_srv_ingaclstats_get(stats)) {
    return FAILURE(rc, VOG_INGACLSTATS_ERROR__, "no counter to remove", npu, acl_id, sequence, entry_id);
  }
  return for_entry(*stats, entry_id, drop_user(counters_of(*stats)));
}

tuk_gulvatno tuk_srv_ingaclstats_stats_ids_info_get(uint32_t npu, uint8_t direction, uint32_t acl_id, uint32_t sequence,
                                                    uint32_t is_ipv4, uint32_t* stats_ids) {
  const KeyObject<srv_ingaclstats_st> stats(
      {ingress_type(is_ipv4, /*policed=*/false), npu, acl_id, sequence, direction});
  const tuk_gulvatno rc = tuk_srv_ingaclstats_get(stats);
  if (rc == result_ok) hand_out(stats->stats_ids, stats_ids);
  return rc;
}

tuk_gulvatno tuk_srv_egraclstats_program(uint32_t kind, uint32_t npu, uint32_t acl_id, uint32_t sequence,
                                         uint32_t entry_id, uint32_t egress_word, uint32_t is_ipv4,
                                         uint32_t egress_key) {
  TRACE(VOG_EGRACLSTATS_EVENT__, "counter wanted", kind, npu, acl_id, sequence, entry_id, egress_word, is_ipv4);
  const KeyObject<srv_egraclstats_st> stats(egress_key_of(npu, acl_id, sequence, is_ipv4, egress_key));
  if (stats == nullptr)
    return FAILURE(result_no_memory, VOG_EGRACLSTATS_ERROR__, "no key object", npu, acl_id, sequence);
  const bool exists = tuk_srv_egraclstats_get(stats) == result_ok;
  if (!exists) stats->stats_ids.set({.core = cores_of_slot(npu)});
  if (const tuk_gulvatno rc = add_user(counters_of(*stats), exists)) return for_entry(*stats, entry_id, rc);
  const int attached = dnxsdk_acl_stats_add(kind, npu, /*egress=*/true, entry_id, cores_of_slot(npu),
                                            stats->stats_ids->core0_id, stats->acl_stats_id, /*policed=*/false);
  return for_entry(*stats, entry_id, keep_user_if_attached(counters_of(*stats), attached));
}

tuk_gulvatno tuk_srv_egraclstats_remove(uint32_t npu, uint32_t acl_id, uint32_t sequence, uint32_t entry_id,
                                        uint32_t egress_word, uint32_t is_ipv4, uint32_t egress_key) {
  const KeyObject<srv_egraclstats_st> stats(egress_key_of(npu, acl_id, sequence, is_ipv4, egress_key));
  if (const tuk_gulvatno rc = tuk_srv_egraclstats_get(stats)) {
    return FAILURE(rc, VOG_EGRACLSTATS_ERROR__, "no counter to remove", npu, acl_id, sequence, entry_id, egress_word);
  }
  for_entry(*stats, entry_id, code_of(dnxsdk_acl_stats_delete(npu, /*egress=*/true, entry_id, stats->acl_stats_id)));
  return for_entry(*stats, entry_id, drop_user(counters_of(*stats)));
}

GETS_SUCCEED(ingaclstats)

tuk_gulvatno srv_ingaclstats_create(srv_ingaclstats_t stats) {
  TRACE(VOG_INGACLSTATS_EVENT__, "create", stats->trans_id, stats->type, stats->npu_id, stats->acl_id, stats->sequence);
  stats->stats_ids.edit().core = cores_of_slot(stats->npu_id);
  stats->counters_changed.set(true);
  if (const tuk_gulvatno rc = counters_of(*stats).allocate(stats->npu_id)) return rc;
  TRACE(VOG_INGACLSTATS_EVENT__, "created", stats->trans_id, stats->npu_id, stats->stats_ids->core0_id,
        stats->stats_ids->core1_id, stats->acl_stats_id);
  return result_ok;
}

tuk_gulvatno srv_ingaclstats_delete(srv_ingaclstats_t stats) { return counters_of(*stats).release(stats->npu_id); }

tuk_gulvatno srv_ingaclstats_update(vog_srv_update_context_t* ctx) {
  srv_ingaclstats_st& stats = *vog_srv_base_to_ingaclstats(ctx->new_obj);
  stats.traced.set(true);
  return check_and_refresh(counters_of(stats));
}

GETS_SUCCEED(egraclstats)

tuk_gulvatno srv_egraclstats_create(srv_egraclstats_t stats) { return counters_of(*stats).allocate(stats->npu_id); }
tuk_gulvatno srv_egraclstats_delete(srv_egraclstats_t stats) { return counters_of(*stats).release(stats->npu_id); }

tuk_gulvatno srv_egraclstats_update(vog_srv_update_context_t* ctx) {
  srv_egraclstats_st& stats = *vog_srv_base_to_egraclstats(ctx->new_obj);
  stats.traced.set(true);
  const tuk_gulvatno rc = check_and_refresh(counters_of(stats, VOG_EGRACLSTATS_UPDATE__));
  if (rc == result_ok && stats.upd_hw == 0)
    TRACE(VOG_EGRACLSTATS_UPDATE__, "no refresh wanted", stats.trans_id, stats.npu_id);
  return rc;
}
