// IPv4 and IPv6 next hops. The groups that point at a next hop reserve and write its own FEC; its delete removes it.

#include "nexthop/ipnh_server.h"

#include "common/callbacks.h"
#include "common/check.h"
#include "common/fec.h"
#include "common/npu.h"
#include "services/ptd.h"
#include "tables/ip6nh.h"
#include "tables/ipnh.h"

pthread_mutex_t fec_id_lock = PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP;

namespace {

TracePoint event_point(const srv_ipnh_st& hop) { return unless_retry(&hop, VOG_IPNH_EVENT__, VOG_IPNH_RETRY__); }
TracePoint event_point(const srv_ip6nh_st& hop) { return unless_retry(&hop, VOG_IP6NH_EVENT__, VOG_IP6NH_RETRY__); }

tuk_gulvatno trace_next_hop(const auto& hop) {
  TRACE(event_point(hop), "next hop", hop.trans_id, hop.intf);
  return result_ok;
}

int lock_fec_ids() {
  if (pthread_mutex_trylock(&fec_id_lock) == 0) return 0;
  ptd_set_mutex_block(&fec_id_lock, "srv_ipnh_free_fec_all", /*line=*/55);
  const int rc = pthread_mutex_lock(&fec_id_lock);
  ptd_unset_mutex_block();
  return rc;
}

// On a card whose NPUs can be pulled and inserted, an id must be free on all of them.
void srv_ipnh_free_fec_all(uint32_t fec_id) {
  require(lock_fec_ids() == 0, "pthread_mutex_lock(&fec_id_lock) == 0");
  for (const uint32_t npu : npus_of(zantrel_config_get_all_npu_mask()))
    free_fec_ids(npu, fec_id, /*count=*/1, FecOwner::ipnh);
  require(pthread_mutex_unlock(&fec_id_lock) == 0, "pthread_mutex_unlock(&fec_id_lock) == 0");
}

// Frees the ids that were only reserved and deletes the FECs that were written. `after_delete` gets the outcome of each
// delete, and ends the walk by answering a failure.
tuk_gulvatno remove_own_fecs(auto& hop, FecOwner owner, auto after_delete) {
  trace_next_hop(hop);
  for (uint32_t npu = 0; npu < zantrel_config_get_max_num_npus(); ++npu) {
    const uint32_t fec_id = hop.ipnh_fec_id[npu];
    if (fec_id == 0) continue;
    if (hop.ipnh_fec_written[npu] == 0) {
      free_fec_ids(npu, fec_id, /*count=*/1, owner);
      // The delete may be repeated after a failure on a later NPU, when the id is no longer this next hop's.
      hop.ipnh_fec_id.set(npu, 0);
      continue;
    }
    const int rc = dnxsdk_l3_fec_delete(hop.trans_id, npu, fec_id, is_retry(&hop), /*keep_id=*/false, owner_id(owner));
    if (const tuk_gulvatno failure = after_delete(npu, fec_id, code_of(rc))) return failure;
    hop.ipnh_fec_written.set(npu, 0);
    hop.ipnh_fec_id.set(npu, 0);
  }
  TRACE(event_point(hop), "next hop deleted", hop.trans_id);
  return result_ok;
}

}  // namespace

tuk_gulvatno srv_ipnh_create(srv_ipnh_t hop) { return trace_next_hop(*hop); }
tuk_gulvatno srv_ipnh_update(vog_srv_update_context_t* ctx) {
  return trace_next_hop(*vog_srv_base_to_ipnh(ctx->new_obj));
}
tuk_gulvatno srv_ipnh_get(srv_ipnh_t hop) { return trace_next_hop(*hop); }

tuk_gulvatno srv_ipnh_delete(srv_ipnh_t hop) {
  return remove_own_fecs(*hop, FecOwner::ipnh, [&](uint32_t npu, uint32_t fec_id, tuk_gulvatno code) {
    if (zantrel_config_get_is_npu_oir_allowed()) srv_ipnh_free_fec_all(fec_id);
    if (code != result_ok) {
      TRACE(unless_retry(hop, VOG_IPNH_ERROR__, VOG_IPNH_RETRY__), "FEC not deleted", hop->trans_id, npu, hop->intf,
            code);
    }
    return result_ok;
  });
}

SUCCEEDS(ipnh, get_first, get_gt_eq, get_next)
HANDLES_SYNC_ERRORS_BY_DEFAULT(ipnh)

tuk_gulvatno srv_ip6nh_create(srv_ip6nh_t hop) { return trace_next_hop(*hop); }
tuk_gulvatno srv_ip6nh_update(vog_srv_update_context_t* ctx) {
  return trace_next_hop(*vog_srv_base_to_ip6nh(ctx->new_obj));
}

tuk_gulvatno srv_ip6nh_delete(srv_ip6nh_t hop) {
  return remove_own_fecs(*hop, FecOwner::ip6nh, [&](uint32_t npu, uint32_t /*fec_id*/, tuk_gulvatno code) {
    if (code == result_ok) return result_ok;
    return FAILURE(code, unless_retry(hop, VOG_IP6NH_ERROR__, VOG_IP6NH_RETRY__), "FEC not deleted", hop->trans_id,
                   npu);
  });
}

GETS_SUCCEED(ip6nh)
HANDLES_SYNC_ERRORS_BY_DEFAULT(ip6nh)
