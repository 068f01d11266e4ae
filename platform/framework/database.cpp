#include "framework/database.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <deque>

#include "framework/references.h"
#include "framework/write.h"
#include "services/transaction.h"
#include "vog/core.h"

namespace framework {
namespace {

// Writes that call each other deeper than this are in a cycle.
constexpr int max_nesting = 100;

struct QueuedWrite {
  uint8_t table_op;
  RecordPtr request;
};

// A lock that costs an atomic operation to take and one to give up while no other thread wants it, as nearly always,
// and lets a thread that waits sleep.
class Lock {
 public:
  void lock() {
    int state = free;
    if (state_.compare_exchange_strong(state, held, std::memory_order_acquire)) return;
    // Marked as wanted, so that the unlock wakes a sleeper. Whoever finds it free this way holds it.
    while (state_.exchange(wanted, std::memory_order_acquire) != free) state_.wait(wanted, std::memory_order_relaxed);
  }
  void unlock() {
    if (state_.exchange(free, std::memory_order_release) == wanted) state_.notify_one();
  }

 private:
  static constexpr int free = 0;
  static constexpr int held = 1;
  static constexpr int wanted = 2;  // held, and perhaps waited for
  std::atomic<int> state_{free};
};

// The lock is taken again by the writes, lookups and walks that a write leads to, so a thread counts how deep it
// holds it. A plain lock beside a flag of the thread's costs less than a recursive one.
Lock database_lock;
[[gnu::tls_model("initial-exec")]] thread_local bool holds_database = false;
int nesting = 0;  // of the thread that holds the lock
std::deque<QueuedWrite> queued_writes;

void run_queued(uint8_t table_op, Record& request) {
  const Result result = write_object(table_op, request);
  const auto report = table_of(request).internal_async_q_err;
  if (result == result_ok || report == nullptr) return;
  request.table_op = table_op;
  vog_async_q_err_ctx_t ctx{.obj = &request, .rc = result};
  uint8_t flag = 1;
  report(&ctx, &flag);
}

Result remove_now(Object& object, const Record& request, Completion on_completion);

// Carries out a delete that was waiting for the object's last reference or user.
void settle(vog_hdl_t handle) {
  Object* object = find_object(handle);
  if (object == nullptr || !object->progress.pending_delete || object->users != 0 || object->referenced) return;
  object->progress.pending_delete = false;
  remove_now(*object, *make_record(schema_of(*object->record)), nullptr);
}

// Runs one write, and then whatever follows from its outcome.
Result drive(Object& object, uint8_t table_op, const Record& request, Result (Write::*steps)(),
             Completion on_completion = nullptr, std::span<const vog_event_t> events = {}) {
  const vog_hdl_t handle = object.record->obj_hdl;
  Result result;
  bool goes = false;
  {
    Write write(object, table_op, request, events);
    result = (write.*steps)();
    goes = write.object_goes();
    if (on_completion != nullptr) on_completion(*object.record, table_op, result);
  }
  Table& table = table_of(*object.record);
  std::vector<vog_hdl_t> released;
  // An object of a table without references holds no targets, and gains none.
  if (!table.references.empty()) released = goes ? release_targets(*object.record) : hold_targets(*object.record);
  if (goes) table.erase(object);
  if (!goes && object.progress.pending_delete) settle(handle);
  for (const vog_hdl_t target : released) settle(target);
  return result;
}

Result remove_now(Object& object, const Record& request, Completion on_completion) {
  return drive(object, vog_table_op_delete, request, &Write::remove, on_completion);
}

Object& insert(Table& table, const Record& request, uint32_t key_hash) {
  Record& record = table.new_record();
  for (const FieldSchema& field : table.schema.fields) {
    (field.is_key ? field.ops->take_values : field.ops->take_changes)(field.in(record), field.in(request));
  }
  return table.insert(record, key_hash);
}

Result update(Object& object, const Record& request, Completion on_completion,
              std::span<const vog_event_t> events = {}) {
  if (object.progress.programming_began || object.writes != 0) {
    return drive(object, vog_table_op_update, request, &Write::update, on_completion, events);
  }
  // Its create never came as far as the hardware, so there is nothing to update yet: go on with that create.
  take_changes(*object.record, request);
  return drive(object, vog_table_op_create, request, &Write::retry_create, on_completion);
}

Result create_again(Object& object, const Record& request, Completion on_completion) {
  if (object.progress.pending_delete || request.create_opt == vog_create_or_update) {
    object.progress.pending_delete = false;
    return update(object, request, on_completion);
  }
  if (request.create_opt == vog_create_counted) ++object.counted_references;
  return result_object_exists;
}

Result remove(Object& object, const Record& request, Completion on_completion) {
  if (object.counted_references > 0) {
    --object.counted_references;
  } else if (object.users == 0 && !object.referenced) {
    return remove_now(object, request, on_completion);
  } else if (!object.progress.deleting) {
    object.progress.pending_delete = true;
  }
  return result_ok;
}

tuk_gulvatno end_batch_of(Table& table) {
  tuk_gulvatno first_failure = result_ok;
  const auto note = [&](tuk_gulvatno code) { first_failure = first_failure != result_ok ? first_failure : code; };
  const uint64_t card = vog_get_global_ctx()->npu_mask;
  const unsigned npus = std::exchange(table.batch_npus, 0) & card;
  for (const auto& [npu_and_value, sample] : std::exchange(table.batch_samples, {})) {
    const uint32_t npu = npu_and_value.first;
    if ((card >> npu & 1) != 0) note(table.call_on(npu, Phase::eod, {.object = sample.get()}));
  }
  for (unsigned left = npus; left != 0; left &= left - 1) {
    note(table.call_on(std::countr_zero(left), Phase::async_batch_end_npu_cb, {}));
  }
  return first_failure;
}

Object* locate(Table& table, const Record& key, Phase how) {
  if (how == Phase::get_first) return table.first();
  if (how == Phase::get_gt_eq) return table.at_or_after(key);
  if (how == Phase::get_next) return table.after(key);
  return table.find(key);
}

bool has_only_a_handle(const Record& key) {
  return key.obj_hdl != 0 && std::ranges::none_of(schema_of(key).fields, [&](const FieldSchema& field) {
           return field.is_key && field.is_set(key);
         });
}

// Makes a key object a copy of `object`, or with `keep_key` a blank one that keeps its key.
void overwrite(Record& key, const Record& object, bool keep_key) {
  const Record request = key;
  key = object;
  key.create_opt = request.create_opt;
  key.get_options = request.get_options;
  end_request(key);
  for (const FieldSchema& field : schema_of(key).fields) {
    if (!(keep_key && field.is_key)) field.ops->take_values(field.in(key), field.in(object));
    field.ops->forget_changes(field.in(key));
  }
}

}  // namespace

Exclusive::Exclusive() {
  if (!holds_database) {
    database_lock.lock();
    holds_database = true;
  }
  ++nesting;
}

Exclusive::~Exclusive() {
  while (nesting == 1 && !queued_writes.empty()) {
    const QueuedWrite next = std::move(queued_writes.front());
    queued_writes.pop_front();
    run_queued(next.table_op, *next.request);
  }
  if (--nesting == 0) {
    holds_database = false;
    database_lock.unlock();
  }
}

Result write_object(uint8_t table_op, const Record& request, Completion on_completion) {
  const Exclusive exclusive;
  if (nesting > max_nesting) return result_invalid_request;
  if (table_op != vog_table_op_delete && !references_are_valid(request)) return result_object_not_found;

  Table& table = table_of(request);
  const uint32_t key_hash = table.hash_of(request);
  if (Object* object = table.find(request, key_hash)) {
    if (table_op == vog_table_op_create) return create_again(*object, request, on_completion);
    if (table_op == vog_table_op_update) return update(*object, request, on_completion);
    return remove(*object, request, on_completion);
  }
  if (table_op == vog_table_op_create) {
    return drive(insert(table, request, key_hash), table_op, request, &Write::create, on_completion);
  }
  if (table_op == vog_table_op_update && table.schema.update_creates) {
    return drive(insert(table, request, key_hash), table_op, request, &Write::update_of_new_object, on_completion);
  }
  return result_object_not_found;
}

void queue_write(uint8_t table_op, const Record& request) {
  const Exclusive exclusive;
  RecordPtr copy = clone(request);
  if (table_op == vog_table_op_update && schema_of(request).queued_updates_apply_at_once) {
    run_queued(table_op, *copy);
  } else {
    queued_writes.push_back({table_op, std::move(copy)});
  }
}

Result retry(const Record& key) {
  const Exclusive exclusive;
  Object* object = table_of(key).find(key);
  if (object == nullptr) return result_object_not_found;
  const uint8_t table_op = object->progress.failed_op;
  const RecordPtr nothing = make_record(schema_of(key));
  if (table_op == vog_table_op_create) return drive(*object, table_op, *nothing, &Write::retry_create);
  if (table_op == vog_table_op_update) return drive(*object, table_op, *nothing, &Write::retry_update);
  return table_op == vog_table_op_delete ? remove(*object, *nothing, nullptr) : Result();
}

Result update_unchanged(vog_hdl_t handle, std::span<const vog_event_t> events) {
  const Exclusive exclusive;
  Object* object = find_object(handle);
  if (object == nullptr) return result_object_not_found;
  return update(*object, *make_record(schema_of(*object->record)), nullptr, events);
}

Result update_for_events(const Record& request, std::span<const vog_event_t> events) {
  const Exclusive exclusive;
  Object* object = table_of(request).find(request);
  if (object == nullptr) return result_object_not_found;
  return update(*object, request, nullptr, events);
}

Result raise_event(vog_hdl_t handle, int16_t source_table, uint32_t mask, Delivery delivery) {
  const Exclusive exclusive;
  Object* object = find_object(handle);
  if (object == nullptr) return result_object_not_found;
  Record& record = object->latest();
  const vog_event_t event{.mask = mask, .target = &record, .table_id = source_table};
  if (delivery == Delivery::update) return update_unchanged(handle, {&event, 1});

  tuk_dpd_event_ctx_t walk_ctx{.new_obj = &record, .events = &event, .num_events = 1};
  ++object->users;
  // A transaction of its own, so that what the handler allocates gets the same id on every NPU.
  const uint32_t outer_trans = services::enter_transaction(services::next_transaction());
  const Result result = table_of(record).call(Phase::event, {.object = &record, .walk = &walk_ctx});
  services::enter_transaction(outer_trans);
  --object->users;
  settle(handle);
  return result;
}

tuk_gulvatno end_batch() {
  tuk_gulvatno first_failure = result_ok;
  // Closing one table's batch may write another, which then needs closing too.
  for (int round = 0; round < 2; ++round) {
    const Exclusive exclusive;  // within the round, so that the next one also closes what this one queued
    for (Table& table : tables()) {
      const tuk_gulvatno code = table.batch_npus != 0 ? end_batch_of(table) : result_ok;
      if (first_failure == result_ok) first_failure = code;
    }
  }
  return first_failure;
}

Record* find_record(const Record& key) {
  const Exclusive exclusive;
  const Object* object = table_of(key).find(key);
  return object != nullptr ? object->record : nullptr;
}

bool is_pending_delete(const Record& object) {
  const Exclusive exclusive;
  const Object* found = find_object(object.obj_hdl);
  return found != nullptr && found->progress.pending_delete;
}

tuk_gulvatno look_up(Record& key, Phase how) {
  const Exclusive exclusive;
  Table& table = table_of(key);
  const bool by_handle = how == Phase::get && has_only_a_handle(key);
  const Object* object = by_handle ? table.find(key.obj_hdl) : locate(table, key, how);
  if (object == nullptr) {
    overwrite(key, *make_record(table.schema), /*keep_key=*/true);
    return result_object_not_found;
  }
  overwrite(key, by_handle ? object->latest() : *object->record, /*keep_key=*/false);
  return how == Phase::get && object->progress.pending_delete ? result_delete_pending : result_ok;
}

void walk(int16_t table_id, const std::function<void(Record&)>& visit) {
  Table& table = table_of(table_id);
  const RecordPtr position = make_record(table.schema);
  for (bool at_start = true;; at_start = false) {
    const Exclusive exclusive;
    Object* object = at_start ? table.first() : table.after(*position);
    if (object == nullptr) return;
    Record& record = *object->record;
    for (const FieldSchema& field : table.schema.fields) {
      if (field.is_key) field.ops->take_values(field.in(*position), field.in(record));
    }
    ++object->users;
    visit(record);
    --object->users;
    settle(record.obj_hdl);
  }
}

}  // namespace framework
