// The flush database: the bridges whose BVI MAC entries a MAC flush removed, to be written again once the card
// learns. It is a ring, and a full one overwrites its oldest record.
#include "common/objects.h"
#include "common/undo.h"
#include "l2/l2bridge.h"
#include "l2/l2bridge_internal.h"

flush_db_rec_t db_data[flush_db_slots];
uint32_t flush_db_set = 0;

namespace {

size_t flush_db_next_idx = 0;

// A replay updates bridges, whose updates may replay again.
bool replaying = false;

size_t flush_db_capacity() { return is_gen2(0) ? flush_db_slots : flush_db_slots / 2; }

}  // namespace

void record_in_flush_db(uint32_t bridge_id) {
  const size_t capacity = flush_db_capacity();
  if (flush_db_next_idx >= capacity) return;
  db_data[flush_db_next_idx] = {.valid = 1, .bridge_id = bridge_id};
  flush_db_next_idx = flush_db_next_idx + 1 == capacity ? 0 : flush_db_next_idx + 1;
  flush_db_set = 1;
}

void srv_l2bridge_flush_db_update(srv_l2bridge_t bridge, uint32_t flag) {
  if (flag == 0) record_in_flush_db(bridge->bridge_id);
}

void srv_l2bridge_program_bvi_mac_from_flush_db() {
  if (flush_db_set != 1 || waits_for_learning(0) || replaying) return;
  replaying = true;
  auto done = undo([] { replaying = false; });

  // The walk ends at the first free slot, whatever the card's capacity.
  for (flush_db_rec_t& record : db_data) {
    if (record.valid == 0) break;
    const uint32_t bridge_id = record.bridge_id;
    const KeyObject<srv_l2bridge_st> bridge({.bridge_id = bridge_id});
    if (tuk_srv_l2bridge_get(bridge) != result_ok) continue;
    bridge->l2bridge_update_op.set(rewrite_bvi_mac);
    record = {};
    if (const tuk_gulvatno rc = tuk_srv_l2bridge_update(bridge)) {
      TRACE(VOG_L2BRIDGE_ERROR__, "BVI MAC entry not written again", bridge_id, rc);
    }
  }
  flush_db_set = 0;
  flush_db_next_idx = 0;
}
