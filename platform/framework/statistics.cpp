/*
 * Runs the periodic statistics cycle and keeps a separate store of counters by table, slot and
 * NPU. A cycle raises the cycle number, then walks the objects of each table that exports the copy
 * phase, reading the hardware before copying. The store is reached under `Exclusive`, while the
 * cycle number is atomic because it is read without that lock.
 */
#include "framework/statistics.h"

#include <atomic>
#include <map>
#include <tuple>

#include "framework/database.h"
#include "framework/table.h"
#include "vog/core.h"
#include "vog/stats.h"

namespace framework {
namespace {

std::atomic<uint64_t> cycle = 0;
std::map<std::tuple<int16_t, uint32_t, uint32_t>, uint64_t> npd_stats;  // by table, slot and NPU

tuk_gulvatno collect(const Table& table, Record& object) {
  const FieldSchema* field = table.schema.stats_descriptor_field;
  // A table without a descriptor field still gets the hardware read, with descriptor 0; an object
  // whose field holds 0 skips it.
  const uint32_t descriptor = field != nullptr ? field->number(object) : 0;
  // An object without a descriptor has nothing to read, but is still handed to the copy, which may refuse it.
  const bool has_counters = field == nullptr || descriptor != 0;
  const Result read = has_counters
                          ? table.call(Phase::update_rdesc_from_hw, {.object = &object, .descriptor = descriptor})
                          : Result(result_ok);
  const Result copied = table.call(Phase::update_vog_db_stats_from_rdesc, {.object = &object});
  // The copy has run even when the read failed, and then the read's code wins.
  return read != result_ok ? read : copied;
}

}  // namespace

tuk_gulvatno run_statistics_cycle() {
  ++cycle;
  tuk_gulvatno first_failure = result_ok;
  for (const Table& table : tables()) {
    if (!table.exports(Phase::update_vog_db_stats_from_rdesc)) continue;
    walk(*table.schema.id, [&](Record& object) {
      const tuk_gulvatno code = collect(table, object);
      // Later objects and tables are still collected after a failure.
      if (first_failure == result_ok) first_failure = code;
    });
  }
  return first_failure;
}

}  // namespace framework

using namespace framework;

uint64_t vog_npd_stats_get(int16_t table_id, uint32_t slot, uint32_t npu) {
  const Exclusive exclusive;
  const auto found = npd_stats.find({table_id, slot, npu});
  return found != npd_stats.end() ? found->second : 0;
}

void vog_npd_stats_set(int16_t table_id, uint32_t slot, uint32_t npu, uint64_t value) {
  const Exclusive exclusive;
  // A slot or NPU out of range is dropped silently, and reading it back gives 0.
  if (slot < vog_npd_stats_slots && npu < max_npus) npd_stats[{table_id, slot, npu}] = value;
}

// Holds the lock across the read and the write so that no other update falls between them; `get`
// and `set` take it again, so it has to be re-entrant. A negative amount works by wrap-around: 5
// plus -3 stores 2.
void vog_npd_stats_add(int16_t table_id, uint32_t slot, uint32_t npu, int64_t amount) {
  const Exclusive exclusive;
  vog_npd_stats_set(table_id, slot, npu, vog_npd_stats_get(table_id, slot, npu) + amount);
}

uint64_t vog_periodic_stats_get_npu_cycle(uint32_t npu, uint32_t /*collection*/) {
  return npu < vog_get_global_ctx()->num_npus ? cycle.load() : 0;
}

uint64_t vog_periodic_stats_get_global_cycle(uint32_t /*collection*/) { return cycle; }
