// A TCAM entry built one call at a time, as punt policies, storm control, lawful-intercept taps and QoS drop entries
// build theirs: the first failure ends the building, later steps are skipped, and the result is that failure.
#pragma once

#include "sdk/error.h"
#include "sdk/filter.h"

class FilterEntry {
 public:
  FilterEntry(uint32_t stage, uint32_t npu, uint32_t group) : stage_(stage), npu_(npu), group_(group) {}

  // Makes the entry: with `no_filter_entry` the SDK chooses its id.
  void create(uint32_t id = no_filter_entry) {
    id_ = id;
    result_ = dnx_filter_field_entry_create(stage_, npu_, group_, &id_);
    created_ = result_ >= 0;
  }

  // Calls a qualifier or action function with the stage, NPU and entry, and then `arguments`.
  template <class Function, class... Arguments>
  void program(Function function, Arguments... arguments) {
    if (result_ >= 0) result_ = function(stage_, npu_, id_, arguments...);
  }

  void action(uint32_t action, uint32_t value) { program(dnx_filter_program_action, action, value, /*second=*/0U); }
  void priority(uint32_t priority) { program(dnx_filter_field_entry_set_prio, priority); }
  void install() {
    if (result_ >= 0) result_ = dnx_filter_field_entry_install(stage_, npu_, &id_, /*flags=*/0);
  }
  void reinstall() {
    if (result_ >= 0) result_ = dnx_filter_field_entry_reinstall(stage_, npu_, &id_);
  }

  // Makes a call whose answer does not end the building.
  template <class Function, class... Arguments>
  int program_unheeded(Function function, Arguments... arguments) {
    return result_ >= 0 ? function(stage_, npu_, id_, arguments...) : BCM_E_NONE;
  }

  // The data qualifier of `length` bytes, most significant first.
  void data(uint32_t qualifier, const uint8_t* value, const uint8_t* mask, uint32_t length) {
    program(dnx_filter_program_data_qualifier, qualifier, value, mask, length);
  }

  // Installs the entry, or reinstalls one that was reopened, and answers the SDK's result. A new entry that fails is
  // deleted again; a reopened one stays. On success `id` is the entry's.
  int finish(bool reinstall, uint32_t& id) {
    if (reinstall) {
      this->reinstall();
    } else {
      install();
    }
    if (failed()) {
      if (!reinstall) remove();
      return result_;
    }
    id = id_;
    return BCM_E_NONE;
  }

  // Deletes the entry, if its create succeeded, and answers the SDK's result.
  int remove() {
    if (!created_) return BCM_E_NONE;
    created_ = false;
    return dnx_filter_field_entry_delete(stage_, npu_, id_, group_);
  }

  int result() const { return result_; }
  bool failed() const { return result_ < 0; }
  uint32_t id() const { return id_; }

 private:
  uint32_t stage_;
  uint32_t npu_;
  uint32_t group_;
  uint32_t id_ = no_filter_entry;
  int result_ = BCM_E_NONE;
  bool created_ = false;
};
