// Shared QoS drop entries: for one system port on one NPU, a TCAM entry for each QoS group whose traffic is dropped.
// And the remote credit of a TM destination.
#include <algorithm>
#include <vector>

#include "classification/filter_entry.h"
#include "common/callbacks.h"
#include "common/npu.h"
#include "common/undo.h"
#include "sdk/tm.h"
#include "tables/qosshared.h"
#include "tables/tmremotecredit.h"

namespace {

constexpr uint32_t stage_qos_drop = 44;
constexpr uint32_t l2_group = 17;
constexpr uint32_t l3_group = 19;
constexpr uint32_t qos_groups = 8;
constexpr uint32_t qos_group_mask = 0xF;
constexpr uint32_t port_mask = 0xFFFF;
constexpr uint32_t bundle_port = 0x8000;
constexpr uint32_t action_drop_qos_group = 39;
constexpr uint32_t drop_priority = 0x7FFFFFFF;

uint32_t group_of(srv_qosshared_t shared) { return shared->is_l2 == 1 ? l2_group : l3_group; }

// User header 1 carries the QoS group in its bits 1 to 3, marked by bit 0.
constexpr uint32_t user_header_of(uint32_t qos_group) { return 2 * qos_group + 1; }

uint32_t port_of(srv_qosshared_t shared) { return shared->sys_port_id | (shared->is_bundle != 0 ? bundle_port : 0); }

// Answers the SDK's result. A failed entry is deleted again.
int install_drop_entry(srv_qosshared_t shared, uint32_t qos_group, uint32_t& entry_id) {
  const uint32_t npu = shared->npu_id;
  FilterEntry entry(stage_qos_drop, npu, group_of(shared));
  entry.create();
  entry.program(dnx_filter_program_user_header_1, user_header_of(qos_group), qos_group_mask);
  entry.program(dnx_filter_program_dstport_ext, port_of(shared), port_mask);
  entry.action(action_drop_qos_group, is_gen2(npu) ? 1 : 0);
  entry.priority(drop_priority);
  return entry.finish(/*reinstall=*/false, entry_id);
}

// The first generation destroys its entries; the second deletes them from their group.
int remove_drop_entry(srv_qosshared_t shared, uint32_t entry_id, size_t index, size_t count) {
  const uint32_t npu = shared->npu_id;
  if (is_gen2(npu)) return dnx_filter_field_entry_delete(stage_qos_drop, npu, entry_id, group_of(shared));
  TRACE(VOG_QOSPROFILE_EVENT__, "destroying drop entry", index, count, stage_qos_drop, npu);
  return dnx_filter_field_entry_destroy(stage_qos_drop, npu, entry_id);
}

void store_entries(srv_qosshared_t shared, const std::vector<uint32_t>& ids) {
  qos_drop_entries_t record;
  record.count = static_cast<uint8_t>(ids.size());
  std::ranges::copy(ids, record.ids);
  shared->hw_entry_ids.set(record);
}

}  // namespace

// Either every dropped group gets its entry, or none does.
tuk_gulvatno srv_qosshared_create(srv_qosshared_t shared) {
  std::vector<uint32_t> ids;
  auto undo_entries = undo([&] {
    for (size_t i = 0; i < ids.size(); ++i) remove_drop_entry(shared, ids[i], i, ids.size());
  });
  for (uint32_t qos_group = 0; qos_group < qos_groups; ++qos_group) {
    if ((shared->qos_group_drop_bitmap >> qos_group & 1) == 0) continue;
    uint32_t id = no_filter_entry;
    if (const int rc = install_drop_entry(shared, qos_group, id)) return static_cast<tuk_gulvatno>(rc);
    ids.push_back(id);
  }
  undo_entries.dismiss();
  if (!ids.empty()) store_entries(shared, ids);
  return result_ok;
}

// A delete that stops at a failure keeps the entries from there on, for the next delete.
tuk_gulvatno srv_qosshared_delete(srv_qosshared_t shared) {
  const qos_drop_entries_t& stored = shared->hw_entry_ids;
  const size_t count = std::min<size_t>(stored.count, std::size(stored.ids));
  const std::vector<uint32_t> ids(stored.ids, stored.ids + count);
  for (size_t i = 0; i < count; ++i) {
    if (const int rc = remove_drop_entry(shared, ids[i], i, count)) {
      store_entries(shared, {ids.begin() + static_cast<std::ptrdiff_t>(i), ids.end()});
      return static_cast<tuk_gulvatno>(rc);
    }
  }
  if (count != 0) store_entries(shared, {});
  return result_ok;
}

SUCCEEDS(qosshared, update)
GETS_SUCCEED(qosshared)

tuk_gulvatno srv_tmremotecredit_create(srv_tmremotecredit_t credit) {
  const int rc = dnxsdk_tm_remote_credit_set(credit->credit_word2, credit->credit_word1, credit->credit_word3);
  return rc < 0 ? static_cast<tuk_gulvatno>(rc) : result_ok;
}

UPDATE_ONLY_TRACES(tmremotecredit, VOG_TMREMOTECREDIT_VERBOSE__)
SUCCEEDS(tmremotecredit, delete)
GETS_SUCCEED(tmremotecredit)
