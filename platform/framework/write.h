// One write of one object: its phases, in order, and what becomes of the object when one of them fails.
#pragma once

#include <bitset>
#include <span>
#include <vector>

#include "framework/table.h"

namespace framework {

// Takes from a header what holds for one request only.
void end_request(Record& record);

class Cascade;

class Write {
 public:
  // `request` is what the writer sent, and `events` are the reason for an update that no writer asked for.
  Write(Object& object, uint8_t table_op, const Record& request, std::span<const vog_event_t> events = {});
  Write(const Write&) = delete;
  ~Write();

  // Each says whether the object stays, through `object_goes()`.
  Result create();
  Result update();
  Result update_of_new_object();
  Result remove();
  Result retry_create();
  Result retry_update();
  bool object_goes() const { return object_goes_; }

  // The rest is for rules.
  Table& table() const { return table_; }
  uint8_t table_op() const { return table_op_; }
  const Record& request() const { return request_; }
  const tuk_dpd_event_ctx_t& walk() const { return walk_; }  // the events that caused the write
  bool is_retry() const { return retry_; }
  bool follows_failure() const { return object_.progress.failed_op != 0; }  // of the object's last write
  bool has_failed() const { return result_ != result_ok; }

  // The object; in an update its new state, and then `old` is a copy of the stored one. Otherwise `old` is null.
  template <class Typed = Record>
  Typed& record() const {
    return static_cast<Typed&>(*record_);
  }
  template <class Typed = Record>
  Typed* old() const {
    return static_cast<Typed*>(old_.get());
  }

  // What the update context hands to the table. An empty list is passed as null.
  bool force = false;
  std::vector<uint32_t> changed_slots;

  // The record for `populate_scratchpad`: zeroed, unless a rule fills it first.
  void* scratchpad();

  void skip(Phase phase) { skipped_.set(static_cast<size_t>(phase)); }

  // Asked for by the end of `resolve`, drives an update as a create of the new state and then a delete of the old.
  void replace() { replacing_ = true; }

  // Calls `event` on a state of the object, usually the old one. The context's new object is always the new state.
  Result raise(Record& state, int16_t source_table, uint32_t mask);

 private:
  void stamp(Record& record) const;
  Arguments arguments();
  // Most phases of most writes have neither a callback nor a rule, and most tables no rules: those cost a test or two.
  [[gnu::always_inline]] Result run(Phase phase, const Arguments& given, NpuMask only = all_npus) {
    if (table_.is_idle(phase)) return result_ok;
    return table_.rules.empty() ? call(phase, given, only) : run_with_rules(phase, given, only);
  }
  [[gnu::always_inline]] Result run(Phase phase, NpuMask only = all_npus) {
    return table_.is_idle(phase) ? Result() : run_busy(phase, only);
  }
  [[gnu::noinline]] Result run_busy(Phase phase, NpuMask only);
  Result run_with_rules(Phase phase, const Arguments& given, NpuMask only);
  // The phase's callback, without the rules.
  Result call(Phase phase, const Arguments& given, NpuMask only) {
    const bool adjusted = phase == Phase::update || phase == Phase::populate_scratchpad || !changed_slots.empty();
    return adjusted ? call_adjusted(phase, given, only) : table_.call(phase, given, only);
  }
  Result call_adjusted(Phase phase, const Arguments& given, NpuMask only);
  bool passes(const Result& phase_result);
  void note_programming(const Result& phase_result);

  bool prepare();
  bool reserve();
  void program_create();
  bool keeps_failed_create() const;
  void unprogram(Record& record, NpuMask npus);
  void release(Record& record, const Progress& progress);

  void begin_update();
  void drive_update(NpuMask npus);
  void drive_replacement();
  void update_dependants();
  void commit();
  void discard(NpuMask reserved, bool has_descriptors);
  void note_outcome();

  Table& table_;
  Object& object_;
  const Record& request_;
  const uint8_t table_op_;
  const uint32_t trans_;
  const uint32_t outer_trans_;
  Record* const outer_new_state_;
  Cascade* const cascade_;  // that of the write whose change this update follows, if any
  Record* record_;
  RecordPtr new_;
  RecordPtr old_;
  tuk_dpd_event_ctx_t walk_;
  std::vector<uint64_t> scratchpad_;
  std::bitset<num_phases> skipped_;
  Result result_;
  bool retry_ = false;
  bool replacing_ = false;
  bool object_goes_ = false;
};

}  // namespace framework
