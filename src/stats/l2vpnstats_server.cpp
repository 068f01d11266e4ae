// Software totals of L2VPN segments: attachment circuits, and the pseudowires that they are bound to. Nothing here
// touches the hardware; the totals grow by the readings that the AC's owners hand in.
#include "stats/l2vpnstats_server.h"

#include "common/callbacks.h"
#include "common/npu.h"
#include "common/objects.h"
#include "stats/running_total.h"
#include "tables/l2vpnstats.h"

namespace {

// A bare error number, as the callers of the update expect it.
constexpr tuk_gulvatno result_bound_to_ac = 22;

using Growth = l2vpnstats_reading_t;
using Totals = vog::Matrix<uint64_t> srv_l2vpnstats_st::*;

tuk_gulvatno write_binding(uint32_t trans, uint32_t ac_key, uint32_t pw_xid, uint32_t xc_type, bool bound) {
  TRACE(VOG_L2VPNSTATS_EVENT__, "AC binding changes", trans, ac_key, pw_xid, xc_type, bound);
  // Types 0 and 4 go on; for any other the call succeeds without a write.
  if (!is_ac_to_ac_or_pw(xc_type)) return result_ok;
  // The object holds just the key and the two binding fields, with no lookup first, so the totals
  // are not part of what is set here.
  const KeyObject<srv_l2vpnstats_st> ac({.key = ac_key});
  if (ac == nullptr) return result_out_of_memory;
  ac->pw_xid.set(pw_xid);
  ac->is_bound.set(bound);
  if (const tuk_gulvatno rc = tuk_srv_l2vpnstats_update(ac)) {
    return FAILURE(rc, VOG_L2VPNSTATS_ERROR__, "AC binding not written", trans, ac_key, pw_xid);
  }
  return result_ok;
}

// NPUs beyond the reading's eight are ignored. False when no NPU's first counter grew.
bool growth_of(uint64_t npu_mask, const Growth& current, const Growth& previous, Growth& growth) {
  // Entries of NPUs outside the mask are not written, so the caller must pass in a zeroed
  // `growth`.
  bool grew = false;
  for (uint32_t npu = 0; npu < max_npus; ++npu) {
    if (!has_npu(npu_mask, npu)) continue;
    for (size_t counter = 0; counter < 2; ++counter) {
      // The older reading comes first: 100 before and 150 now give a growth of 50.
      growth.counters[npu][counter] = counter_growth(previous.counters[npu][counter], current.counters[npu][counter]);
    }
    grew = grew || growth.counters[npu][0] != 0;
  }
  return grew;
}

// The write carries the new totals alone: dropping the handle blanks the object that the lookup filled.
tuk_gulvatno add_growth(srv_l2vpnstats_t segment, Totals totals, const Growth& growth) {
  // The sums are gathered apart from the object because the old totals vanish with its handle. An
  // old total of 1000 and a growth of 50 are kept here as 1050 until they can be set again.
  Growth sums{};
  for (uint32_t npu = 0; npu < max_npus; ++npu) {
    for (size_t counter = 0; counter < 2; ++counter) {
      sums.counters[npu][counter] = (segment->*totals)(npu, counter) + growth.counters[npu][counter];
    }
  }
  // The key is copied for the same reason, and put back so that the update still finds its
  // segment.
  const tuk_l2vpnstats_key_t key = segment->get_key();
  tuk_l2vpnstats_set_hdl(segment, 0);
  segment->set_key(key);
  for (uint32_t npu = 0; npu < max_npus; ++npu) {
    // All cells of the chosen direction are set, including those that did not grow, which get
    // their old total back. The other direction is not set.
    for (size_t counter = 0; counter < 2; ++counter) (segment->*totals).set(npu, counter, sums.counters[npu][counter]);
  }
  if (const tuk_gulvatno rc = tuk_srv_l2vpnstats_update(segment)) {
    return FAILURE(rc, VOG_L2VPNSTATS_ERROR__, "totals not written", key.key);
  }
  return result_ok;
}

tuk_gulvatno look_up(srv_l2vpnstats_t segment) {
  if (const tuk_gulvatno rc = tuk_srv_l2vpnstats_get(segment)) {
    return FAILURE(rc, VOG_L2VPNSTATS_ERROR__, "segment not found", segment->key);
  }
  return result_ok;
}

tuk_gulvatno update_totals(uint32_t ac_key, uint64_t npu_mask, const Growth* current, const Growth* previous,
                           Totals totals) {
  if (current == nullptr || previous == nullptr) return result_invalid_argument;
  Growth growth{};
  // Without growth there is nothing to write, so an idle circuit costs no lookup.
  if (!growth_of(npu_mask, *current, *previous, growth)) return result_ok;

  const KeyObject<srv_l2vpnstats_st> ac({.key = ac_key});
  if (const tuk_gulvatno rc = look_up(ac)) return rc;
  // Both binding fields must be read before `add_growth`, which blanks the object that holds them.
  const uint32_t pw_xid = ac->pw_xid;
  const bool bound = ac->is_bound != 0;
  if (const tuk_gulvatno rc = add_growth(ac, totals, growth)) return rc;
  // An unbound circuit ends here with only its own totals advanced.
  if (pw_xid == 0 || !bound) return result_ok;

  // Pseudowires and circuits are rows of one table, so the bound id serves directly as the key of
  // the second lookup.
  const KeyObject<srv_l2vpnstats_st> pw({.key = pw_xid});
  if (const tuk_gulvatno rc = look_up(pw)) return rc;
  // The circuit's own totals are already written at this point. Handing in the same readings again
  // after a failure from here on would count them twice for the circuit.
  if (pw->is_ac_seg != 0) {
    return FAILURE(result_bound_to_ac, VOG_L2VPNSTATS_ERROR__, "AC is bound to another AC", ac_key, pw_xid);
  }
  return add_growth(pw, totals, growth);
}

}  // namespace

tuk_gulvatno tuk_srv_l2vpnstats_handle_ac_bind(uint32_t trans, uint32_t ac_key, uint32_t pw_xid, uint32_t xc_type) {
  return write_binding(trans, ac_key, pw_xid, xc_type, /*bound=*/true);
}

tuk_gulvatno tuk_srv_l2vpnstats_handle_ac_unbind(uint32_t trans, uint32_t ac_key, uint32_t xc_type) {
  // Clearing both the id and the flag leaves no pseudowire for later readings to reach.
  return write_binding(trans, ac_key, /*pw_xid=*/0, xc_type, /*bound=*/false);
}

tuk_gulvatno tuk_srv_l2vpnstats_rx_stats_update(uint32_t ac_key, uint64_t npu_mask, const l2vpnstats_reading_t* current,
                                                const l2vpnstats_reading_t* previous) {
  // The member pointer is all that sets receive apart from transmit; the lookups and the binding
  // are the same for both.
  return update_totals(ac_key, npu_mask, current, previous, &srv_l2vpnstats_st::counter_rx);
}

tuk_gulvatno tuk_srv_l2vpnstats_tx_stats_update(uint32_t ac_key, uint64_t npu_mask, const l2vpnstats_reading_t* current,
                                                const l2vpnstats_reading_t* previous) {
  return update_totals(ac_key, npu_mask, current, previous, &srv_l2vpnstats_st::counter_tx);
}

SUCCEEDS(l2vpnstats, create, delete, update)
GETS_SUCCEED(l2vpnstats)
