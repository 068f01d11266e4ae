// IP multicast outgoing lists: an egress MCID on each NPU with the replications of that NPU's members. The first
// generation rewrites an NPU's replications whole; the second adds and removes the members that an update changed,
// worked out once for all NPUs when the list changes.

#include <cstdlib>

#include "common/callbacks.h"
#include "common/identity.h"
#include "common/npu.h"
#include "routing/ipmcolist_members.h"
#include "sdk/multicast.h"

namespace {

// An update may change a list's identity only when it says so.
tuk_gulvatno check_identity(const srv_ipmcolist_st* old, const srv_ipmcolist_st& list) {
  if (!changes_identity_unasked(old, list)) return result_ok;
  return FAILURE(result_object_exists, VOG_IPMCOLIST_ERROR__, "list identity changed", list.mcid, old->identity.get(),
                 list.trans_id);
}

tuk_gulvatno reserve(srv_ipmcolist_st& list, srv_ipmcolist_st* old) {
  if (!is_gen2(0)) return result_ok;
  if (const tuk_gulvatno rc = check_diffable(list)) return rc;
  srv_ipmcolist_make_updation_list(&list, old);
  return result_ok;
}

// The records of the differences belong to the objects of this call.
void bind_records(srv_ipmcolist_st& list, srv_ipmcolist_st* old) {
  UpdationList& diff = ipmcolist_updation;
  for (uint32_t i = 0; i < std::min(list.num_members.get(), max_diffed_members); ++i) diff.new_recs[i].owner = &list;
  if (old == nullptr) return;
  for (uint32_t i = 0; i < std::min(old->num_members.get(), max_diffed_members); ++i) diff.old_recs[i].owner = old;
}

// Adds go on after a failure, so that every member is tried and carries its own result; the first failure is the
// answer, whatever the members after it do. A repeated create adds only the members that the first attempt did not.
tuk_gulvatno add_members(srv_ipmcolist_st& list, const std::array<uint32_t, max_diffed_members>& indices,
                         uint32_t count, uint32_t npu, bool skip_programmed = false) {
  FirstFailure failure;
  for (uint32_t i = 0; i < count; ++i) {
    MemberRecord& member = ipmcolist_updation.new_recs[indices[i]];
    if (skip_programmed && member.status == member_programmed) continue;
    failure.note(srv_ipmcolist_j2_ole_add(list.trans_id, list.mcid, &member, npu));
  }
  return failure;
}

// Whether an earlier attempt of this create reached the members of the NPU, and so made its MCID there.
bool has_member_results_on(const srv_ipmcolist_st& list, uint32_t npu) {
  for (uint32_t i = 0; i < member_count(list); ++i) {
    if (list.npu_id.is_set(i) && list.npu_id[i] == npu && list.status.is_set(i)) return true;
  }
  return false;
}

// Removals stop at the first failure.
tuk_gulvatno remove_members(const srv_ipmcolist_st& list, const std::array<uint32_t, max_diffed_members>& indices,
                            uint32_t count, uint32_t npu, bool skip_failed) {
  for (uint32_t i = 0; i < count; ++i) {
    const MemberRecord& member = ipmcolist_updation.old_recs[indices[i]];
    if (skip_failed && member.status == member_failed) continue;
    if (const tuk_gulvatno rc = srv_ipmcolist_j2_ole_remove(list.trans_id, list.mcid, &member, npu)) return rc;
  }
  return result_ok;
}

tuk_gulvatno create_on(srv_ipmcolist_st& list, uint32_t npu) {
  const uint32_t trans = list.trans_id;
  // A retry goes on from where the first attempt failed: after the MCID, at the members that it could not program.
  const bool made_before = is_retry(&list) && has_member_results_on(list, npu);
  if (const int rc = made_before ? 0 : dnx_ipmc_mc_id_create(trans, npu, list.mcid, mcid_kind_ip_list)) {
    TRACE(VOG_IPMCOLIST_ERROR__, "MCID not created", trans, list.mcid, npu, rc, rc);
    return code_of(rc);
  }
  if (!is_gen2(npu)) {
    const uint32_t count = members_on(list, npu);
    if (count == 0) return result_ok;
    return srv_ipmcolist_j1_repl_batch(trans, list.mcid, &list, list.num_members, count, npu);
  }
  const UpdationList& diff = ipmcolist_updation;
  return add_members(list, diff.add_list, diff.add_count, npu, /*skip_programmed=*/made_before);
}

tuk_gulvatno update_on(srv_ipmcolist_st& list, const srv_ipmcolist_st* old, uint32_t npu) {
  const uint32_t trans = list.trans_id;
  if (!is_gen2(npu)) {
    const uint32_t count = members_on(list, npu);
    const uint32_t old_count = old != nullptr ? members_on(*old, npu) : 0;
    TRACE(VOG_IPMCOLIST_EVENT__, "list changes", trans, count, old_count, list.mcid, npu);
    if (count == 0 && old_count == 0) return result_ok;
    return srv_ipmcolist_j1_repl_batch(trans, list.mcid, &list, list.num_members, count, npu);
  }

  const UpdationList& diff = ipmcolist_updation;
  TRACE(VOG_IPMCOLIST_EVENT__, "list changes", trans, diff.add_count, diff.del_count, diff.mod_count, list.mcid, npu);
  if (const tuk_gulvatno rc = remove_members(list, diff.del_list, diff.del_count, npu, /*skip_failed=*/true)) {
    return rc;
  }
  FirstFailure added;
  added.note(add_members(list, diff.add_list, diff.add_count, npu));
  if (const tuk_gulvatno rc =
          remove_members(list, diff.mod_new_to_old_list, diff.mod_new_to_old_count, npu, /*skip_failed=*/false)) {
    return rc;
  }
  added.note(add_members(list, diff.mod_list, diff.mod_count, npu));
  TRACE(VOG_IPMCOLIST_EVENT__, "list changed", trans, list.mcid, old != nullptr ? old->sequence.get() : 0,
        list.sequence.get(), npu);
  return added;
}

// Each NPU's worker programs its own NPU; a call for all of them programs each in turn.
template <class Program>
tuk_gulvatno on_thread_npus(Program program) {
  FirstFailure failure;
  for (const uint32_t npu : thread_npus_of(~uint64_t{0})) failure.note(program(npu));
  return failure;
}

}  // namespace

tuk_gulvatno srv_ipmcolist_reserve_id(srv_ipmcolist_t list) {
  if (list == nullptr) return result_invalid_argument;
  return reserve(*list, nullptr);
}

tuk_gulvatno srv_ipmcolist_update_reserve_id(srv_ipmcolist_t list, srv_ipmcolist_t old) {
  if (list == nullptr) return result_invalid_argument;
  return reserve(*list, old);
}

tuk_gulvatno srv_ipmcolist_create(srv_ipmcolist_t list) {
  if (list == nullptr) return result_invalid_argument;
  ipmcolist_cur_obj = list;
  bind_records(*list, nullptr);
  return on_thread_npus([&](uint32_t npu) { return create_on(*list, npu); });
}

tuk_gulvatno srv_ipmcolist_update(vog_srv_update_context_t* ctx) {
  srv_ipmcolist_t list = vog_srv_base_to_ipmcolist(ctx->new_obj);
  srv_ipmcolist_t old = ctx->old_obj != nullptr ? vog_srv_base_to_ipmcolist(ctx->old_obj) : nullptr;
  if (list == nullptr) return result_invalid_argument;
  ipmcolist_cur_obj = list;
  if (const tuk_gulvatno rc = check_identity(old, *list)) return rc;
  bind_records(*list, old);
  return on_thread_npus([&](uint32_t npu) { return update_on(*list, old, npu); });
}

// Deleting the MCID takes its replications with it.
tuk_gulvatno srv_ipmcolist_delete(uint8_t, srv_ipmcolist_t list) {
  if (list == nullptr) return result_invalid_argument;
  return on_thread_npus([&](uint32_t npu) {
    if (const int rc = dnx_ipmc_mc_id_delete(list->trans_id, npu, list->mcid, mcid_kind_ip_list, mcid_egress)) {
      TRACE(VOG_IPMCOLIST_ERROR__, "MCID not deleted", list->trans_id, list->mcid, npu, rc);
      return code_of(rc);
    }
    return result_ok;
  });
}

tuk_gulvatno srv_ipmcolist_fill_sdk_show_buffer(vog_sdk_show_ctx_t* ctx) {
  const srv_ipmcolist_t list = vog_srv_base_to_ipmcolist(srv_ipmcolist_get_table_obj_from_get_sdk_ctx(ctx));
  if (list == nullptr) return result_invalid_argument;
  char* text = nullptr;
  tuk_gulvatno rc =
      code_of(dnxsdk_ipmc_mcid_get_sdk_state(list->show_unit, list->mcid, /*flags=*/1, list->show_options, &text));
  if (rc == result_ok && text != nullptr) rc = srv_ipmcolist_set_sdk_show_buf(ctx, text);
  std::free(text);
  return rc;
}

SUCCEEDS(ipmcolist, release_id, update_release_id)
GETS_SUCCEED(ipmcolist)
