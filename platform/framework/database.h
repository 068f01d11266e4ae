// The object database: writes, lookups, events and batches, for clients, rules and the library alike.
//
// A request is a record of its table with the key and the fields to change. One re-entrant lock covers each operation.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "framework/result.h"
#include "framework/schema.h"

namespace framework {

// Holds the database's lock. When the outermost one ends, the queued writes run.
class Exclusive {
 public:
  Exclusive();
  Exclusive(const Exclusive&) = delete;
  ~Exclusive();
};

// Called with the object at the end of its write, before it goes if it must.
using Completion = void (*)(Record& object, uint8_t table_op, const Result& result);

Result write_object(uint8_t table_op, const Record& request, Completion on_completion = nullptr);
void queue_write(uint8_t table_op, const Record& request);

// Drives the object's last write again if it failed, from the phase and on the NPUs that did.
Result retry(const Record& key);

// An update that changes nothing but the mirror fields, with `events` as its reason.
Result update_unchanged(vog_hdl_t handle, std::span<const vog_event_t> events);

// The update that `request` asks for, with `events` as its reason.
Result update_for_events(const Record& request, std::span<const vog_event_t> events);

enum class Delivery : uint8_t { event, update };
Result raise_event(vog_hdl_t handle, int16_t source_table, uint32_t mask, Delivery delivery = Delivery::event);

// Runs `eod` and `async_batch_end_npu_cb` for the tables and NPUs written. Answers the first failure.
tuk_gulvatno end_batch();

// The live object with this key, or null.
Record* find_record(const Record& key);
bool is_pending_delete(const Record& object);

// Copies an object into a key object. `how` is one of the four get phases.
tuk_gulvatno look_up(Record& key, Phase how);

// Visits the live objects of a table in key order. The visitor may write, and the lock is free between visits.
void walk(int16_t table_id, const std::function<void(Record&)>& visit);

}  // namespace framework
