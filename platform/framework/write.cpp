#include "framework/write.h"

#include <algorithm>
#include <bit>

#include "framework/cascade.h"
#include "framework/database.h"
#include "framework/references.h"
#include "framework/rule.h"
#include "sdk/error.h"
#include "services/transaction.h"

namespace framework {
namespace {

// The header flags that a writer chooses and the object keeps.
constexpr uint32_t writer_flags = vog_flag_own_encap_id;

// `delete_action_select` answers an action number or, to refuse the delete, a result code.
bool is_refusal(tuk_gulvatno answer) { return answer >> 16 != 0; }

bool is_not_found(tuk_gulvatno code) {
  return code == result_object_not_found || code == tuk_table_bcm_error_to_gulvatno(BCM_E_NOT_FOUND);
}

bool only_not_found(const Result& result) {
  return is_not_found(result.code) && std::ranges::all_of(result.npu_codes, [](tuk_gulvatno code) {
           return code == result_ok || is_not_found(code);
         });
}

void take_header(Record& record, const Record& request) {
  record.obj_flags |= request.obj_flags & writer_flags;
  if (request.obj_npu_mask != 0) record.obj_npu_mask = request.obj_npu_mask;
}

void reset_one_shot_fields(const Table& table, Record& record) {
  if (table.one_shot_fields.empty()) return;
  const RecordPtr blank = make_record(table.schema);
  for (const FieldSchema* field : table.one_shot_fields) field->ops->take_values(field->in(record), field->in(*blank));
}

// Remembers what the end of the batch must close.
void note_in_batch(Table& table, const Record& record, const Result& programming) {
  NpuMask npus = programming.called;
  if (programming.num_npu_codes == 0) {
    const bool on_one_npu = table.schema.npu_field != nullptr;
    npus = !on_one_npu ? record.obj_npu_mask : record.call_npu < max_npus ? 1 << record.call_npu : 0;
  }
  table.batch_npus |= npus;
  if (!table.exports(Phase::eod)) return;
  const uint64_t value = table.schema.eod_field != nullptr ? table.schema.eod_field->number(record) : 0;
  for (unsigned left = npus; left != 0; left &= left - 1) {
    RecordPtr& sample = table.batch_samples[{std::countr_zero(left), value}];
    if (sample == nullptr) sample = snapshot(record);
  }
}

}  // namespace

void end_request(Record& record) {
  record.obj_flags &= ~vog_flag_retry;
  record.request_op = 0;
  record.update_sub_kind = 0;
}

Write::Write(Object& object, uint8_t table_op, const Record& request, std::span<const vog_event_t> events)
    : table_(table_of(*object.record)),
      object_(object),
      request_(request),
      table_op_(table_op),
      trans_(services::next_transaction()),
      outer_trans_(services::enter_transaction(trans_)),
      outer_new_state_(object.new_state),
      cascade_(Cascade::joined()),
      record_(object.record),
      walk_{.new_obj = record_, .events = events.data(), .num_events = static_cast<uint32_t>(events.size())} {
  ++object_.users;
  ++object_.writes;
}

Write::~Write() {
  if (new_ != nullptr) table_.give_back(std::move(new_));
  if (old_ != nullptr) table_.give_back(std::move(old_));
  object_.new_state = outer_new_state_;
  --object_.users;
  if (--object_.writes == 0) end_request(*object_.record);
  services::enter_transaction(outer_trans_);
}

void Write::stamp(Record& record) const {
  record.trans_id = trans_;
  record.table_op = table_op_;
  record.request_op = request_.request_op;
  record.update_sub_kind = request_.update_sub_kind;
  record.obj_flags = retry_ ? record.obj_flags | vog_flag_retry : record.obj_flags & ~vog_flag_retry;
  table_.place(record);
}

Arguments Write::arguments() {
  return {.object = record_,
          .old = table_op_ == vog_table_op_delete ? record_ : old_.get(),
          .flag = force,
          .changed_slots = changed_slots.empty() ? nullptr : changed_slots.data(),
          .block = table_.shared_block,
          .walk = &walk_};
}

void* Write::scratchpad() {
  scratchpad_.resize(table_.schema.scratchpad_size / sizeof(uint64_t) + 1);
  return scratchpad_.data();
}

Result Write::run_busy(Phase phase, NpuMask only) { return run(phase, arguments(), only); }

// Only rules skip phases, so only a table with rules asks whether one is skipped.
Result Write::run_with_rules(Phase phase, const Arguments& given, NpuMask only) {
  for (Rule* rule : table_.rules) {
    if (const tuk_gulvatno code = rule->before(phase, *this)) return code;
  }
  Result result = skipped_.test(static_cast<size_t>(phase)) ? Result() : call(phase, given, only);
  for (Rule* rule : table_.rules) {
    const tuk_gulvatno code = rule->after(phase, *this);
    // The callbacks' own results stand: what they took must be given back, and not taken again.
    if (result == result_ok) result.code = code;
  }
  return result;
}

Result Write::call_adjusted(Phase phase, const Arguments& given, NpuMask only) {
  // A rule may have made these only now.
  const bool made_by_rule = phase == Phase::update || !changed_slots.empty();
  const bool has_scratchpad = phase == Phase::populate_scratchpad && table_.exports(phase);
  if (!made_by_rule && !has_scratchpad) return table_.call(phase, given, only);
  Arguments actual = given;
  if (phase == Phase::update) actual.flag = force;
  if (!changed_slots.empty()) actual.changed_slots = changed_slots.data();
  if (has_scratchpad) actual.block = scratchpad();
  return table_.call(phase, actual, only);
}

Result Write::raise(Record& state, int16_t source_table, uint32_t mask) {
  const vog_event_t event{.mask = mask, .target = &state, .table_id = source_table};
  tuk_dpd_event_ctx_t walk{.new_obj = record_, .events = &event, .num_events = 1};
  return table_.call(Phase::event, {.object = &state, .walk = &walk});
}

// The write answers the first failure of any phase.
bool Write::passes(const Result& phase_result) {
  if (result_ == result_ok && phase_result != result_ok) result_ = phase_result;
  return phase_result == result_ok;
}

// Once programming has run, its results are those that the writer gets for each NPU.
void Write::note_programming(const Result& phase_result) {
  const Result earlier = std::exchange(result_, phase_result);
  if (earlier != result_ok) result_.code = earlier.code;
  if (earlier != result_ok) result_.failed = all_npus;
  note_in_batch(table_, *record_, phase_result);
}

void Write::note_outcome() {
  object_.progress.failed_op = has_failed() ? table_op_ : 0;
  object_.progress.failed_npus = result_.failed;
}

bool Write::prepare() { return passes(run(Phase::resolve)) && passes(run(Phase::populate_scratchpad)); }

// Takes the identifiers and descriptors that the object does not hold yet.
bool Write::reserve() {
  Progress& progress = object_.progress;
  const bool all_or_nothing = table_.schema.program_after_failed_reserve;
  const NpuMask wanted = table_.npus_of(Phase::reserve_id, record_->obj_npu_mask);
  if (const NpuMask missing = table_.schema.retry_reserves_again ? wanted : wanted & ~progress.reserved) {
    const Result reservation = run(Phase::reserve_id, {.object = record_}, missing);
    if (reservation == result_ok || !all_or_nothing) progress.reserved |= reservation.succeeded();
    if (!passes(reservation) && !all_or_nothing) return false;
  }
  if (!progress.has_descriptors) progress.has_descriptors = passes(run(Phase::pre_create_rdesc, {.object = record_}));
  return progress.has_descriptors;
}

void Write::program_create() {
  Progress& progress = object_.progress;
  if (!progress.programming_began) {
    if (!passes(run(Phase::post_db_insert, {.object = record_, .old = record_}))) return;
    run(Phase::specific_access_fn);
    progress.programming_began = true;
  }
  const Result programming = run(Phase::create, {.object = record_}, ~progress.programmed);
  progress.programmed |= programming.succeeded();
  note_programming(programming);
  passes(run(Phase::post_create_action));
}

Result Write::create() {
  take_header(*record_, request_);
  stamp(*record_);
  refresh_mirrors(*record_);
  if (prepare() && reserve()) program_create();
  note_outcome();
  object_.progress.create_failed = has_failed();

  if (!has_failed()) {
    reset_one_shot_fields(table_, *record_);
  } else if (!keeps_failed_create()) {
    const Result failure = result_;
    record_->table_op = vog_table_op_delete;
    object_.progress.deleting = object_goes_ = true;
    unprogram(*record_, table_.schema.deletes_dropped_create ? all_npus : object_.progress.programmed);
    release(*record_, object_.progress);
    return failure;
  }
  return result_;
}

Result Write::retry_create() {
  retry_ = true;
  create();
  if (!object_goes_) update_dependants();
  return result_;
}

bool Write::keeps_failed_create() const {
  // Objects that others have come to refer to, or that a walk is visiting, cannot go.
  if (object_.referenced || object_.users > 1) return true;
  if (table_.schema.on_failed_create == OnFailedCreate::drop) return false;
  vog_sync_err_in_t in{.trans_id = trans_, .rc = result_};
  vog_sync_err_out_t out;
  if (table_.sync_error_handling != nullptr) table_.sync_error_handling(&in, &out);
  return out.keep_in_db;
}

void Write::unprogram(Record& record, NpuMask npus) {
  if (!object_.progress.programming_began || npus == 0) return;
  const Arguments on_record{.object = &record, .old = &record};
  // Only the code of the independent resources' removal counts, which a phase without a callback or rule answers
  // without being run.
  const Phase independent_phase = Phase::delete_independent_hw_resource;
  const Result independent = table_.is_silent(independent_phase) ? Result() : run(independent_phase, on_record, npus);
  const Result removal = run(Phase::delete_, on_record, npus);
  note_in_batch(table_, record, removal);
  if (result_ == result_ok) result_ = removal != result_ok || independent == result_ok ? removal : independent;
  passes(run(Phase::post_delete_action, on_record));
}

// Nothing here can keep the object: with its hardware gone there would be nothing left to repeat.
void Write::release(Record& record, const Progress& progress) {
  const Arguments on_record{.object = &record, .old = &record, .block = table_.shared_block};
  if (progress.has_descriptors) passes(run(Phase::post_delete_rdesc, on_record));
  if (progress.programming_began && object_goes_) run(Phase::specific_access_fn, on_record);
  if (progress.reserved != 0) passes(run(Phase::release_id, on_record, progress.reserved));
}

Result Write::remove() {
  Progress& progress = object_.progress;
  const bool repeated = progress.failed_op == vog_table_op_delete;
  stamp(*record_);
  if (!repeated) {
    const RecordPtr request = table_.exports(Phase::delete_action_select) ? clone(request_) : nullptr;
    const Result action =
        run(Phase::delete_action_select, {.object = request ? request.get() : record_, .old = record_});
    if (is_refusal(action)) return action;
    if (progress.has_descriptors && !passes(run(Phase::pre_delete_rdesc)) && !progress.create_failed) return result_;
  }

  progress.deleting = true;
  unprogram(*record_, repeated ? progress.failed_npus : all_npus);
  object_goes_ = !has_failed() || only_not_found(result_) || progress.create_failed ||
                 (repeated && table_.schema.second_delete_removes);
  if (object_goes_) release(*record_, progress);
  progress.deleting = object_goes_;
  note_outcome();
  return result_;
}

void Write::begin_update() {
  // The two states begin as one snapshot: a copy of one whose changes are forgotten has none to forget.
  new_ = table_.copy_of(*object_.record);
  forget_changes(*new_);
  old_ = table_.copy_of(*new_);
  walk_.new_obj = object_.new_state = record_ = new_.get();
  take_changes(*new_, request_);
  take_header(*new_, request_);
  stamp(*new_);
  drop_stale_mirrors(*new_, *old_, request_);
  refresh_mirrors(*new_);
  // The old state keeps its own transaction id, under which its descriptors were taken.
  old_->table_op = table_op_;
  end_request(*old_);
}

Result Write::update() {
  begin_update();
  drive_update(all_npus);
  return result_;
}

Result Write::retry_update() {
  retry_ = true;
  begin_update();
  drive_update(object_.progress.failed_npus);
  return result_;
}

Result Write::update_of_new_object() {
  take_header(*record_, request_);
  stamp(*record_);
  refresh_mirrors(*record_);
  object_.progress = {.reserved = all_npus, .programmed = all_npus, .has_descriptors = true, .programming_began = true};
  note_programming(run(Phase::update));
  note_outcome();
  reset_one_shot_fields(table_, *record_);
  return result_;
}

void Write::drive_update(NpuMask npus) {
  if (!prepare()) return discard(/*reserved=*/0, /*has_descriptors=*/false);
  if (replacing_) return drive_replacement();
  if (!passes(run(Phase::pre_db_update))) return discard(/*reserved=*/0, /*has_descriptors=*/false);

  const Result reservation = run(Phase::update_reserve_id);
  if (!passes(reservation) && !table_.schema.program_after_failed_reserve) {
    return discard(reservation.succeeded(), /*has_descriptors=*/false);
  }
  if (!passes(run(Phase::pre_update_rdesc))) return discard(reservation.succeeded(), /*has_descriptors=*/false);

  note_programming(run(Phase::update, npus));
  if (has_failed() && table_.schema.on_failed_update != OnFailedUpdate::commit) {
    return discard(reservation.succeeded(), /*has_descriptors=*/true);
  }
  passes(run(Phase::post_update_action));
  update_dependants();
  for (Rule* rule : table_.rules) rule->after_dependants(*this);
  passes(run(Phase::post_update_rdesc));
  passes(run(Phase::update_release_id));
  if (reservation == result_ok) object_.progress.reserved |= table_.npus_of(Phase::reserve_id, new_->obj_npu_mask);
  commit();
}

void Write::drive_replacement() {
  Progress& progress = object_.progress;
  const Progress old_progress = progress;
  progress.reserved = progress.programmed = 0;
  progress.has_descriptors = false;
  if (!reserve()) {
    release(*new_, progress);
    progress = old_progress;
    return discard(/*reserved=*/0, /*has_descriptors=*/false);
  }
  program_create();
  update_dependants();
  old_->trans_id = trans_;
  unprogram(*old_, all_npus);
  release(*old_, old_progress);
  commit();
}

void Write::update_dependants() { Cascade::follow(cascade_, *record_); }

void Write::commit() {
  Record& stored = *object_.record;
  take_changes(stored, *new_);
  take_header(stored, *new_);
  if (new_->spare_word != old_->spare_word) stored.spare_word = new_->spare_word;
  object_.new_state = outer_new_state_;
  // An outer write of the same object must find its own transaction, NPU and one-shot fields again.
  if (object_.writes == 1) {
    stamp(stored);
    reset_one_shot_fields(table_, stored);
    note_outcome();
    if (!has_failed()) object_.progress.create_failed = false;
  }
  for (Rule* rule : table_.rules) rule->after_commit(*this);
}

// Gives back what the new state took by releasing it as if it were the old one.
void Write::discard(NpuMask reserved, bool has_descriptors) {
  const Arguments swapped{.object = old_.get(), .old = new_.get()};
  if (has_descriptors) table_.call(Phase::post_update_rdesc, swapped);
  if (table_.schema.on_failed_update == OnFailedUpdate::discard_and_release) {
    table_.call(Phase::release_id, {.object = new_.get()}, reserved);
  } else {
    table_.call(Phase::update_release_id, swapped, reserved);
  }
  take_changes(*object_.record, *old_);
}

}  // namespace framework
