// uRPF interface lists: one strict reverse-path entry for each interface that an ECMP group accepts.

#include <algorithm>
#include <vector>

#include "common/callbacks.h"
#include "common/npu.h"
#include "sdk/urpf.h"
#include "tables/urpfintf.h"
#include "tuk/core.h"

namespace {

constexpr uint32_t max_interfaces = 256;
constexpr int32_t min_ecmp_paths = 2;

struct Entry {
  int32_t group_id;
  uint32_t interface;

  bool operator==(const Entry&) const = default;
};
using Entries = std::vector<Entry>;

tuk_gulvatno check_length(srv_urpfintf_t list) {
  if (list->num_interfaces <= max_interfaces) return result_ok;
  return FAILURE(result_invalid_argument, VOG_URPFINTF_ERROR__, "too many interfaces", list->trans_id,
                 list->num_interfaces);
}

// What the list has in the hardware: nothing when its group has no ECMP, or when it was refused.
Entries entries_of(srv_urpfintf_t list) {
  const bool of_ip_group = list->next_obj_ipnhgroup_refkey.is_set();
  const int32_t paths = of_ip_group ? list->ip_group_paths : list->other_group_paths;
  const int32_t group_id = of_ip_group ? list->ip_group_id : list->other_group_id;
  if (paths < min_ecmp_paths || list->num_interfaces > max_interfaces) return {};

  Entries entries;
  for (uint32_t i = 0; i < list->num_interfaces; ++i) entries.push_back({group_id, list->interfaces[i]});
  return entries;
}

Entries without(Entries entries, const Entries& others) {
  std::erase_if(entries, [&](const Entry& entry) { return std::ranges::find(others, entry) != others.end(); });
  return entries;
}

bool holds(const Entries& entries, const Entry& entry) { return std::ranges::find(entries, entry) != entries.end(); }

// What an NPU holds: a column of the record, its set rows from the first on.
Entries held_on(srv_urpfintf_t list, uint32_t npu) {
  Entries held;
  for (uint32_t row = 0; list->held.is_set(row, npu); ++row) {
    held.push_back({list->held(row, npu).group_id, list->held(row, npu).interface});
  }
  return held;
}

void set_held(srv_urpfintf_t list, uint32_t npu, const Entries& held) {
  uint32_t row = 0;
  for (const Entry& entry : held)
    list->held.set(row++, npu, {.group_id = entry.group_id, .interface = entry.interface});
  for (; list->held.is_set(row, npu); ++row) list->held.clear(row, npu);
}

// A success is the same on every NPU, so only the first traces it.
tuk_gulvatno add_entry(uint32_t trans, uint32_t npu, const Entry& entry) {
  const int rc = dnx_j2_ipmf3_surpf_entry_add(trans, npu, entry.group_id, entry.interface);
  if (rc < 0)
    return FAILURE(code_of(rc), VOG_URPFINTF_ERROR__, "entry add failed", trans, npu, entry.group_id, entry.interface);
  if (npu == 0) TRACE(VOG_URPFINTF_EVENT__, "entry added", trans, npu, entry.group_id, entry.interface);
  return result_ok;
}

tuk_gulvatno delete_entry(uint32_t trans, uint32_t npu, const Entry& entry) {
  const int rc = dnx_j2_ipmf3_surpf_entry_delete(trans, npu, entry.group_id, entry.interface);
  if (rc < 0)
    return FAILURE(code_of(rc), VOG_URPFINTF_ERROR__, "entry delete failed", trans, npu, entry.group_id,
                   entry.interface);
  if (npu == 0) TRACE(VOG_URPFINTF_EVENT__, "entry deleted", trans, npu, entry.group_id, entry.interface);
  return result_ok;
}

// Brings what the NPU holds to `wanted`. It adds before it deletes, so that traffic that moves to another interface is
// never refused in between. What an NPU holds is recorded, because a walk that failed part-way is committed all the
// same, and its retry, the next update or the delete then changes only what the NPU holds: it adds the entries that
// it lacks and deletes none that it was never given.
tuk_gulvatno change_entries(srv_urpfintf_t list, const Entries& wanted) {
  if (const tuk_gulvatno code = check_length(list)) return code;
  const uint32_t npu = tuk_core_get_npu_id(list);
  const Entries before = held_on(list, npu);
  Entries added;
  Entries gone;
  FirstFailure result;
  for (const Entry& entry : without(wanted, before)) {
    const tuk_gulvatno code = add_entry(list->trans_id, npu, entry);
    result.note(code);
    if (code == result_ok) added.push_back(entry);
  }
  for (const Entry& entry : without(before, wanted)) {
    // One that was not there is gone all the same.
    const tuk_gulvatno code = delete_entry(list->trans_id, npu, entry);
    result.note(code);
    if (code == result_ok || code == result_hw_entry_not_found) gone.push_back(entry);
  }
  // In the order of the list, and then those whose deletes failed.
  Entries held;
  for (const Entry& entry : wanted) {
    if ((holds(before, entry) || holds(added, entry)) && !holds(held, entry)) held.push_back(entry);
  }
  for (const Entry& entry : without(without(before, wanted), gone)) held.push_back(entry);
  set_held(list, npu, held);
  return result;
}

}  // namespace

tuk_gulvatno srv_urpfintf_create(srv_urpfintf_t list) { return change_entries(list, entries_of(list)); }

// A refusal by `update` would still be stored, and the list would forget the entries that it has.
tuk_gulvatno srv_urpfintf_pre_db_update(srv_urpfintf_t list, srv_urpfintf_t /*old*/) { return check_length(list); }

// An NPU that the list's mask no longer holds deletes its entries, or its delete would never reach them; where one of
// them stays, so does the NPU. One that joins has none yet, and adds them all as the create does.
tuk_gulvatno srv_urpfintf_update(vog_srv_update_context_t* ctx) {
  const srv_urpfintf_t list = vog_srv_base_to_urpfintf(ctx->new_obj);
  const srv_urpfintf_t old = vog_srv_base_to_urpfintf(ctx->old_obj);
  if (leaves_mask(*old, *list)) {
    return left_unless_failed(*list, tuk_core_get_npu_id(list), change_entries(list, /*wanted=*/{}));
  }
  return change_entries(list, entries_of(list));
}

tuk_gulvatno srv_urpfintf_delete(uint32_t /*npu*/, srv_urpfintf_t list) { return change_entries(list, /*wanted=*/{}); }

GETS_SUCCEED(urpfintf)
