// What L3 interfaces receive, by protocol family. The counter is the RIF's own, or for LIF-based types one that all
// families of the interface share: through its ext-LIF on each NPU, or for a tunnel through its elif.
//
// An object holds a reference on a shared counter exactly where its first id is not 0.
#include "common/callbacks.h"
#include "common/objects.h"
#include "sdk/global.h"
#include "stats/l3intf_counters.h"
#include "tables/elif.h"
#include "tables/extlif.h"
#include "tables/l2bridgeport.h"
#include "tables/l3intfrxstats.h"

// The key members that a failure trace names.
inline auto trace_key(const srv_l3intfrxstats_st& stats) {
  const auto key = stats.get_key();
  return key_words(key.stats_type, key.ifhandle, key.underlying_ifh);
}

namespace {

using Stats = srv_l3intfrxstats_st;

constexpr uint32_t asic_type_with_core_usage = 8;
constexpr uint32_t lif_counter_mask = 0xFFFF;

Counters<Stats> counters_of(Stats& stats) {
  return {stats, stats.stats_type, VOG_L3INTFRXSTATS_EVENT__, VOG_L3INTFRXSTATS_ERROR__};
}

// Hands `rc` back unchanged, so that a call can be wrapped in it and its result still returned or
// noted.
tuk_gulvatno traced(const Stats& stats, uint32_t npu, const char* step, tuk_gulvatno rc) {
  TRACE(rc != result_ok ? VOG_L3INTFRXSTATS_ERROR__ : VOG_L3INTFRXSTATS_EVENT__, "shared counter", step, npu,
        stats.stats_type, stats.ifhandle, stats.underlying_ifh, stats.stats_ids_arr->ids[npu], stats.npu_bitmap, rc);
  return rc;
}

void trace_start(const Stats& stats, const char* step) {
  TRACE(VOG_L3INTFRXSTATS_EVENT__, "start", step, stats.trans_id, stats.stats_type, stats.ifhandle,
        stats.underlying_ifh, stats.npu_mask);
}

uint32_t first_id(const Stats& stats, uint32_t npu) { return stats.stats_ids_arr->ids[npu]; }

// Counts on the given counter, or with 0 on a new one.
tuk_gulvatno use_counter(Stats& stats, uint32_t npu, uint32_t id) {
  // The id travels inside the object: the allocation gets it in `ids[npu]`, and after a success
  // `join` reads the id in use from the same place. The 0 that asks for a new counter is therefore
  // also the mark of an NPU that holds none.
  stats.stats_ids_arr.edit().ids[npu] = id;
  return traced(stats, npu, "counter allocation", create_counter_ids(stats.stats_type, npu, &stats));
}

tuk_gulvatno free_counter(Stats& stats, uint32_t npu) {
  // The object still names the counter afterwards. Callers that keep the object in use clear it
  // with `forget_npu`.
  return traced(stats, npu, "counter release", delete_counter_ids(stats.stats_type, npu, &stats));
}

void forget_npu(Stats& stats, uint32_t npu) {
  // The bit and the ids have to go together, because `leave_extlif` looks at the bit when the
  // ext-LIF is gone and at the first id when it is there.
  stats.npu_bitmap.edit() &= ~npu_bit(npu);
  zero_counter_ids(stats, npu);
}

// A counter as the object that shares it out records it.
struct SharedCounter {
  // An id without users and users without an id both count as no counter. A stored id 5 with 0
  // users becomes 0 and 0, as does id 0 with 3 users, while 5 with 3 stays. After that, `join`
  // allocates a new counter and `leave` treats its caller as the last user.
  SharedCounter(uint32_t stored_id = 0, uint32_t stored_users = 0)
      : id(stored_users != 0 ? stored_id : 0), users(stored_id != 0 ? stored_users : 0) {}

  uint32_t id;
  uint32_t users;
};

// A failure leaves the counter as it was.
tuk_gulvatno join(Stats& stats, uint32_t npu, SharedCounter& counter) {
  if (const tuk_gulvatno rc = use_counter(stats, npu, counter.id)) {
    zero_counter_ids(stats, npu);
    return rc;
  }
  // Only the low 16 bits of the id go into the shared record: 0x12345 is recorded as 0x2345, while
  // the object keeps the full id. `counter` is the caller's copy, so the new user exists only once
  // the caller has written the ext-LIF or elif back.
  counter = {first_id(stats, npu) & lif_counter_mask, counter.users + 1};
  return result_ok;
}

// The last user frees the counter.
tuk_gulvatno leave(Stats& stats, uint32_t npu, SharedCounter& counter, bool give_back_usage) {
  tuk_gulvatno rc = result_ok;
  // This covers 0 users as well, which is what a caller passes when the record of the counter is
  // gone. The counter that the object itself names is then freed. With 3 users, only the number
  // drops, to 2, and the counter stays. The record is zeroed even when the release fails.
  if (counter.users <= 1) {
    counter = {0, 0};
    rc = free_counter(stats, npu);
  } else {
    --counter.users;
    const stats_ids_arr_t& ids = stats.stats_ids_arr;
    if (give_back_usage && selects_core_0(ids.core))
      dnx_j2_stats_decrement_cntr_usage(stats.stats_type, npu, /*core=*/0, ids.core0_ids[npu]);
    if (give_back_usage && selects_core_1(ids.core))
      dnx_j2_stats_decrement_cntr_usage(stats.stats_type, npu, /*core=*/1, ids.core0_ids[npu]);
  }
  // Comes last, because both the release and the return of usage need the ids that this clears.
  forget_npu(stats, npu);
  return rc;
}

// The RIF's counter.

// An NPU that fails keeps no id.
tuk_gulvatno count_on_rif(Stats& stats, uint32_t npu) {
  const tuk_gulvatno rc = use_counter(stats, npu, stats.intf_in_id);
  if (rc != result_ok) zero_counter_ids(stats, npu);
  return rc;
}

tuk_gulvatno tuk_srv_rif_l3intfrxstats_create(Stats& stats) {
  trace_start(stats, "create on the RIF");
  // An `intf_in_id` of 0 would reach `use_counter` as a request for a new counter, and the object
  // would not count on the RIF at all.
  if (stats.intf_in_id == 0)
    return FAILURE(result_invalid_argument, VOG_L3INTFRXSTATS_ERROR__, "no RIF", stats.stats_type, stats.ifhandle);
  FirstFailure failure;
  for (const uint32_t npu : stats_npus_of(stats.npu_mask)) failure.note(count_on_rif(stats, npu));
  // The mask is only the request and is used up here. The delete goes by `npu_bitmap` instead.
  stats.npu_mask.clear();
  if (failure == result_ok)
    TRACE(VOG_L3INTFRXSTATS_EVENT__, "counting on the RIF", stats.trans_id, stats.stats_type, stats.ifhandle);
  // An NPU that failed does not fail the create, since the others go on counting. Only a missing
  // RIF does.
  return result_ok;
}

tuk_gulvatno tuk_srv_rif_l3intfrxstats_delete(Stats& stats) {
  FirstFailure failure;
  // Goes by the NPUs the object has, not by the mask, which the create cleared.
  for (const uint32_t npu : stats_npus_of(stats.npu_bitmap)) failure.note(free_counter(stats, npu));
  return result_of_delete(counters_of(stats), failure);
}

void tuk_srv_rif_l3intfrxstats_update(Stats& stats) {
  // The first function serves an NPU that is added and the second one that is dropped, so an added
  // NPU is set up just as in the create.
  reconcile_npus(
      counters_of(stats), [&](uint32_t npu) { return count_on_rif(stats, npu); },
      [&](uint32_t npu) { return free_counter(stats, npu); });
}

// The ext-LIF's counter.

// Only the first generation counts on a BVI's bridge ports.
uint32_t lif_handle(Stats& stats) {
  // This changes the object, not only the result. On the second generation the flag is cleared, so
  // the interface's own handle is returned and `record` later marks the ext-LIF as L3. It must
  // therefore run before `record`.
  if (is_gen2(/*npu=*/0) && stats.stats_on_underlying_intf != 0) stats.stats_on_underlying_intf.set(0);
  return stats.stats_on_underlying_intf == 1 ? stats.underlying_ifh : stats.ifhandle;
}

// Changes only the local copy of the ext-LIF. Nothing is stored until the caller writes it back.
void record(const Stats& stats, uint32_t id, uint32_t users, srv_extlif_st& extlif) {
  extlif.ifh_type.set(stats.stats_on_underlying_intf == 1 ? ifh_type_l2 : ifh_type_l3);
  extlif.stats_id.set(id);
  extlif.stats_id_ref_cnt.set(users);
}
void record(const Stats& stats, const SharedCounter& counter, srv_extlif_st& extlif) {
  record(stats, counter.id, counter.users, extlif);
}

tuk_gulvatno join_extlif(Stats& stats, uint32_t handle, uint32_t npu) {
  const KeyObject<srv_extlif_st> extlif({.ifhandle = handle, .npu_id = npu});
  // Without an ext-LIF there is nowhere to record the use, so the NPU is left without ids and no
  // counter is taken.
  if (const tuk_gulvatno rc = tuk_srv_extlif_get(extlif)) {
    zero_counter_ids(stats, npu);
    return traced(stats, npu, "ext-LIF lookup", rc);
  }
  SharedCounter counter(extlif->stats_id, extlif->stats_id_ref_cnt);
  // When joining fails, the ext-LIF is not written, and its stored id and number of users stay as
  // they were.
  if (const tuk_gulvatno rc = join(stats, npu, counter)) return rc;
  record(stats, counter, *extlif);
  return traced(stats, npu, "ext-LIF write", tuk_srv_extlif_update(extlif));
}

// An NPU that an update adds takes the counter that the ext-LIF names, even one that nobody is counted as using, and
// adds its use once it has it. Having none, it holds none.
tuk_gulvatno join_extlif_later(Stats& stats, uint32_t handle, uint32_t npu) {
  const KeyObject<srv_extlif_st> extlif({.ifhandle = handle, .npu_id = npu});
  if (const tuk_gulvatno rc = tuk_srv_extlif_get(extlif)) {
    stats.stats_ids_arr.edit().ids[npu] = 0;
    return traced(stats, npu, "ext-LIF lookup", rc);
  }
  // A stored id 7 with 0 users is used as it is and ends with 1 user. `join_extlif` would drop
  // that id and allocate a new counter, because `SharedCounter` does not accept an id without
  // users.
  const uint32_t users = extlif->stats_id != 0 ? extlif->stats_id_ref_cnt.get() : 0;
  const tuk_gulvatno rc = use_counter(stats, npu, extlif->stats_id);
  // The ext-LIF is written even after a failed allocation, then with the old number of users.
  // `record` takes the id from the object, so the ids may be zeroed only after this.
  record(stats, first_id(stats, npu) & lif_counter_mask, rc == result_ok ? users + 1 : users, *extlif);
  const tuk_gulvatno written = traced(stats, npu, "ext-LIF write", tuk_srv_extlif_update(extlif));
  if (rc != result_ok) zero_counter_ids(stats, npu);
  // The failed allocation is reported in preference to a failed write, as it is the reason why the
  // NPU does not count.
  return rc != result_ok ? rc : written;
}

uint32_t lif_of_bridge_port(const Stats& stats, uint32_t npu) {
  // A result of 0 means that no LIF is known, whether because there is no port or because its
  // lookup failed. The caller then usually skips the LIF write.
  if (stats.underlying_ifh == 0) return 0;
  const KeyObject<srv_l2bridgeport_st> port({.bport_ifh = stats.underlying_ifh});
  return traced(stats, npu, "bridge port lookup", tuk_srv_l2bridgeport_get(port)) == result_ok ? port->gport_lif.get()
                                                                                               : 0;
}

// Where the ext-LIF is gone, an NPU that has counters frees them and zeroes the LIF's counter itself. Where it is
// there, only an NPU that holds a use of its counter gives one back: the other uses are other families'.
tuk_gulvatno leave_extlif(Stats& stats, uint32_t handle, uint32_t npu, bool give_back_usage) {
  const KeyObject<srv_extlif_st> extlif({.ifhandle = handle, .npu_id = npu});
  // Checked here because the object is filled in and used below even when the lookup finds
  // nothing.
  if (extlif == nullptr) return traced(stats, npu, "ext-LIF key", result_no_memory);
  const tuk_gulvatno lookup = tuk_srv_extlif_get(extlif);
  const bool found = lookup == result_ok;
  // Neither the ext-LIF nor this object knows the NPU, so there is nothing to free. The failed
  // lookup is expected here and is not traced.
  if (!found && !has_npu(stats.npu_bitmap, npu)) return result_ok;
  traced(stats, npu, "ext-LIF lookup", lookup);
  // Lowering the number of users here would take away another family's use, and might free a
  // counter that is still counting.
  if (found && first_id(stats, npu) == 0) {
    forget_npu(stats, npu);
    return result_ok;
  }
  if (!found) extlif->lif.set(lif_of_bridge_port(stats, npu));

  // With the ext-LIF gone, the number of other users is unknown. The empty counter makes `leave`
  // free the ids that the object holds, and `record` then puts zeros into the copy that is written
  // to the LIF.
  SharedCounter counter = found ? SharedCounter(extlif->stats_id, extlif->stats_id_ref_cnt) : SharedCounter();
  FirstFailure result;
  result.note(leave(stats, npu, counter, give_back_usage));
  record(stats, counter, *extlif);
  if (found) {
    result.note(traced(stats, npu, "ext-LIF write", tuk_srv_extlif_update(extlif)));
  } else if (extlif->lif != 0 || (is_gen2(/*npu=*/0) && stats.intf_type == l3intf_type_bundle)) {
    result.note(traced(stats, npu, "LIF write", dnxsdk_l3intfrxstats_prog_extlif(extlif)));
  }
  return result;
}

void tuk_srv_extlif_l3intfrxstats_create(Stats& stats) {
  trace_start(stats, "create on the ext-LIF");
  // Called in every mode, also in mode 2 where its result is not used, because it may clear
  // `stats_on_underlying_intf`, which `record` reads.
  const uint32_t usual_handle = lif_handle(stats);
  const uint32_t handle = dnxsdk_get_bvi_mode(/*in_effect=*/true) == bvi_mode_2 ? stats.ifhandle.get() : usual_handle;
  // Resets the ids of all NPUs but keeps `core`, which the creator may have set.
  stats.stats_ids_arr.set({.core = stats.stats_ids_arr->core});
  // The results are dropped on purpose of the best-effort create: an NPU that failed has been
  // traced, keeps a first id of 0 and is passed over by the delete.
  for (const uint32_t npu : stats_npus_of(stats.npu_mask)) join_extlif(stats, handle, npu);
  stats.npu_mask.clear();
}

tuk_gulvatno tuk_srv_extlif_l3intfrxstats_delete(Stats& stats) {
  trace_start(stats, "delete on the ext-LIF");
  const uint32_t handle = lif_handle(stats);
  FirstFailure failure;
  // Visits every NPU and not just those in the bitmap; `leave_extlif` decides for each whether
  // there is something to give back. Usage is returned only on the second generation here, and not
  // at all when an update drops an NPU.
  for (const uint32_t npu : all_stats_npus()) failure.note(leave_extlif(stats, handle, npu, is_gen2(/*npu=*/0)));
  return result_of_delete(counters_of(stats), failure);
}

void tuk_srv_extlif_l3intfrxstats_update(Stats& stats) {
  // A tunnel is counted through its elif on every NPU, so a new mask changes nothing for it.
  if (stats.intf_type == l3intf_type_tunnel) return;
  reconcile_npus(
      counters_of(stats), [&](uint32_t npu) { return join_extlif_later(stats, lif_handle(stats), npu); },
      [&](uint32_t npu) { return leave_extlif(stats, lif_handle(stats), npu, /*give_back_usage=*/false); });
}

// The elif's counters, which are on every NPU whatever the mask.

tuk_gulvatno write_elif(const Stats& stats, uint32_t npu, const SharedCounter& counter, srv_elif_st& elif) {
  // One elif holds the counters of all NPUs in arrays, whereas there is a separate ext-LIF for
  // each NPU. It is written after each NPU, so the stored numbers keep up with the counters taken
  // or given back so far.
  elif.stats_id_arr.set(npu, counter.id);
  elif.stats_id_ref_cnt.set(npu, counter.users);
  return traced(stats, npu, "elif write", tuk_srv_elif_update(&elif));
}

void srv_l3intfrxstats_stats_id_delete(Stats& stats) {
  trace_start(stats, "delete on the elif");
  const KeyObject<srv_elif_st> elif ({.ifhandle = stats.ifhandle});
  const tuk_gulvatno lookup = traced(stats, /*npu=*/0, "elif lookup", tuk_srv_elif_get(elif));
  const bool found = lookup == result_ok;
  FirstFailure failure;
  failure.note(lookup);
  for (const uint32_t npu : all_stats_npus()) {
    // This NPU holds no reference, so the elif's number of users must stay as it is for the other
    // families.
    if (first_id(stats, npu) == 0) {
      forget_npu(stats, npu);
      continue;
    }
    // When the elif is gone, the zeros make `leave` free each counter that the object still holds.
    // The failed lookup is noted but does not stop the release.
    SharedCounter counter(found ? elif->stats_id_arr[npu] : 0, found ? elif->stats_id_ref_cnt[npu] : 0);
    failure.note(leave(stats, npu, counter, fia_hal_get_asic_type(/*npu=*/0) == asic_type_with_core_usage));
    if (found) failure.note(write_elif(stats, npu, counter, *elif));
  }
  TRACE(VOG_L3INTFRXSTATS_EVENT__, "delete on the elif ends", stats.trans_id, stats.stats_type, stats.ifhandle,
        failure);
}

tuk_gulvatno srv_l3intfrxstats_stats_id_create(Stats& stats) {
  stats.num_counters.set(stats_context::counters_per_object(tuk_core_get_npu_id(&stats), stats.stats_type));
  trace_start(stats, "create on the elif");
  const KeyObject<srv_elif_st> elif ({.ifhandle = stats.ifhandle});
  // Nothing has been taken yet at this point, so there is nothing to give back.
  if (const tuk_gulvatno rc = tuk_srv_elif_get(elif)) return traced(stats, /*npu=*/0, "elif lookup", rc);

  tuk_gulvatno last_result = result_ok;
  for (const uint32_t npu : all_stats_npus()) {
    SharedCounter counter(elif->stats_id_arr[npu], elif->stats_id_ref_cnt[npu]);
    last_result = join(stats, npu, counter);
    // The elif is written only after a successful join. After a failed one, its entry for this NPU
    // has not changed.
    if (last_result == result_ok) last_result = write_elif(stats, npu, counter, *elif);
  }
  stats.npu_mask.clear();
  // A failure drops the object, so nobody would give back what the other NPUs hold.
  if (last_result != result_ok) srv_l3intfrxstats_stats_id_delete(stats);
  return last_result;
}

}  // namespace

tuk_gulvatno srv_l3intfrxstats_create(srv_l3intfrxstats_t stats) {
  // The RIF serves the types that are not LIF-based, the elif those of tunnels and the ext-LIF the
  // rest. The three differ in what fails the create: a missing RIF, a failure on the elif, and for
  // the ext-LIF nothing.
  if (!stats_context::is_lif_based(stats->stats_type)) return tuk_srv_rif_l3intfrxstats_create(*stats);
  if (stats->intf_type == l3intf_type_tunnel) return srv_l3intfrxstats_stats_id_create(*stats);
  tuk_srv_extlif_l3intfrxstats_create(*stats);
  return result_ok;
}

tuk_gulvatno srv_l3intfrxstats_delete(srv_l3intfrxstats_t stats) {
  // Has to choose the same way as the create, because each way looks for the shared counter in a
  // different table. For a tunnel the delete succeeds even if a release failed.
  if (!stats_context::is_lif_based(stats->stats_type)) return tuk_srv_rif_l3intfrxstats_delete(*stats);
  if (stats->intf_type != l3intf_type_tunnel) return tuk_srv_extlif_l3intfrxstats_delete(*stats);
  srv_l3intfrxstats_stats_id_delete(*stats);
  return result_ok;
}

tuk_gulvatno srv_l3intfrxstats_update(vog_srv_update_context_t* ctx) {
  Stats& stats = *vog_srv_base_to_l3intfrxstats(ctx->new_obj);
  stats.timestamp_updated.set(1);
  // The set of NPUs is settled before the counters are read, so that the read already works with
  // the ids of NPUs just added.
  if (stats_context::is_lif_based(stats.stats_type)) {
    tuk_srv_extlif_l3intfrxstats_update(stats);
  } else {
    tuk_srv_rif_l3intfrxstats_update(stats);
  }
  if (stats.upd_hw == 0) return result_ok;
  // Cleared for the read, so that the test below can tell whether the read has set it again. An
  // update that does not read leaves it at 1.
  stats.timestamp_updated.set(0);
  if (const tuk_gulvatno rc = srm_dnx_tuk_stats_update(stats.stats_type, &stats)) {
    return FAILURE(rc, VOG_L3INTFRXSTATS_ERROR__, "counters not read", stats.trans_id, stats.stats_type, stats.ifhandle,
                   stats.underlying_ifh);
  }
  if (stats.timestamp_updated != 0) TRACE(VOG_L3INTFRXSTATS_EVENT__, "counters read", stats.trans_id, stats.stats_type);
  return result_ok;
}

GETS_SUCCEED(l3intfrxstats)
