// On the first generation an outgoing list's replications on one NPU are rewritten whole, in one batch, from the list
// as it now is. A member that cannot be programmed is left out, and its result says why; the answer is the batch's
// own. Since every write rewrites the whole list, a repeat programs whatever is missing and frees nothing.

#include <algorithm>

#include "common/replication_batch.h"
#include "routing/ipmcolist_members.h"
#include "sdk/multicast.h"

namespace {

constexpr uint32_t replicate = 1;

// Fills the member's entry; answers the SDK's result, or a refusal that is recorded already.
int fill_entry(srv_ipmcolist_st& list, const MemberRecord& member, uint32_t npu, void* entry, Replication& replication,
               tuk_gulvatno& refusal) {
  const uint32_t trans = list.trans_id;
  const uint32_t mcid = list.mcid;
  if ((refusal = replication_to_add(list, member, npu, /*gen2=*/false, replication))) return BCM_E_NONE;

  const uint32_t l2_domain = member.l2_domain.value;
  TRACE(VOG_IPMCOLIST_EVENT__, "member into the batch", trans, mcid, npu, replication.interface_handle,
        replication.encap_id, replication.rif, replication.port);
  TRACE(VOG_IPMCOLIST_EVENT__, "member's kind", trans, member.use_alt_port.or_else(0), l2_domain, 0, 0);
  if (l2_domain == 0) {
    return dnx_l3_ipmc_ole_batch(trans, npu, mcid, replication.interface_handle, replication.rif, &replication.port,
                                 replicate, &replication.encap_id, replication.l3_arg, entry);
  }
  // An L2 member may replicate to its short port instead.
  if (member.use_short_port.value != 0) replication.port = member.short_port.value;
  return dnx_l2_ipmc_ole_batch(trans, /*ip_list=*/1, npu, mcid, replication.interface_handle, l2_domain,
                               /*reserved=*/0, replication.l2_encap_id, &replication.port, replicate,
                               /*option_flag=*/0, /*option_value=*/0, entry, member.use_short_port.value,
                               replication.domain_flag, replication.domain_arg);
}

}  // namespace

tuk_gulvatno srv_ipmcolist_j1_repl_batch(uint32_t trans, uint32_t mcid, srv_ipmcolist_st* list, uint32_t count,
                                         uint32_t npu_count, uint32_t npu) {
  ReplicationBatch batch;
  if (!batch.make_room(npu_count)) {
    return FAILURE(result_alloc_failed, VOG_IPMCOLIST_ERROR__, "no memory for the batch", trans, mcid, npu);
  }

  tuk_gulvatno previous_failure = result_ok;
  for (uint32_t i = 0; i < std::min(count, member_count(*list)); ++i) {
    if (!list->npu_id.is_set(i)) {
      record_member_result(*list, i, member_failed, member_field_missing);
      TRACE(VOG_IPMCOLIST_ERROR__, "member without an NPU", trans, mcid, 0);
      continue;
    }
    if (list->npu_id[i] != npu) continue;
    // Entries go only to members of the NPU, so there is one for each of them.
    void* entry = batch.next_entry();
    if (entry == nullptr) break;

    MemberRecord member;
    srv_ipmcolist_member_to_record(list, i, Side::new_object, &member);
    Replication replication;
    tuk_gulvatno refusal = result_ok;
    const int rc = fill_entry(*list, member, npu, entry, replication, refusal);
    if (refusal != result_ok) continue;

    const bool is_l3 = member.l2_domain.value == 0;
    if (rc != 0) {
      TRACE(VOG_IPMCOLIST_ERROR__, "member not batched", trans, mcid, npu, member.member_key.value,
            is_l3 ? replication.encap_id : member.l2_domain.value, previous_failure, previous_failure);
    }
    if (rc == 0) {
      if (is_l3) list->encap_id.set(i, replication.encap_id);
      batch.keep_entry();
      record_member_result(*list, i, member_programmed, result_ok);
    } else {
      const tuk_gulvatno code = code_of(rc);
      record_member_result(*list, i, code == result_ok ? member_programmed : member_failed, code);
      previous_failure = code;
    }
  }

  const int rc = batch.write(npu, mcid);
  TRACE(rc == 0 ? VOG_IPMCOLIST_EVENT__ : VOG_IPMCOLIST_ERROR__, "replications written", trans, mcid, npu, count,
        npu_count, batch.written(), rc);
  const tuk_gulvatno code = code_of(rc);
  if (code == result_ok) return result_ok;
  // The batch was not written: its members are not programmed, and a repeat writes them.
  for (uint32_t i = 0; i < std::min(count, member_count(*list)); ++i) {
    if (list->npu_id.is_set(i) && list->npu_id[i] == npu && list->status[i] == member_programmed) {
      record_member_result(*list, i, member_failed, code);
    }
  }
  return code;
}
