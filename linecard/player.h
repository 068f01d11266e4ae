// Plays a scenario on a card, and then takes away what it made.
#pragma once

#include <map>
#include <ostream>

#include "asic/id_pool.h"
#include "linecard/hardware.h"
#include "linecard/scenario.h"

namespace linecard {

struct CallFault {
  uint64_t call = 0;  // counted from 1 after the last baseline; 0 for none
  bool from_then_on = false;
};

struct PlayOptions {
  int generation = 2;
  bool print_calls = false;
  bool print_traces = false;
  CallFault fault = {};
};

struct Outcome {
  size_t failures = 0;                        // of steps and invariants
  uint64_t calls = 0;                         // to the SDK, between the last baseline and the teardown
  std::vector<std::string> failed_functions;  // those that the fault of the options failed, in order
  std::vector<services::Item> leftovers;

  bool passed() const { return failures == 0 && leftovers.empty(); }
};

std::string result_text(const framework::Result& result);

// Starts the process's one card. Throws BadInput when the scenario does not fit it.
class Player {
 public:
  Player(const Scenario& scenario, const PlayOptions& options, std::ostream& out);

  // The steps up to the last baseline, those after it, and the teardown.
  void play_set_up();
  void play_story(const CallFault& fault);
  Outcome finish();

  // The rest is for the steps.
  framework::Card card;
  NamedObjects objects;

  // Adds to the step's line of output.
  void say(const std::string& text) { line_ += text; }

  // Marks an object for the teardown.
  void made(const Record& key) { made_.push_back(key_of(key)); }

  framework::Result end_batch();
  void mark_baseline();
  void print_hardware(const std::vector<asic::Table*>& tables);

  // Lifts the scenario's own faults, but not that of the options.
  void lift_faults();

  // Whether an operator message has this text in it. Each message answers once.
  bool claim_message(const std::string& text);

 private:
  // The sweep gives a stream without a buffer, and has no time for text that nobody reads.
  bool is_silent() const { return out_.rdbuf() == nullptr; }

  void play(const Step& step);
  void finish_line(const std::string& place);
  void print_logs(std::ostream& out);
  void arm_fault();
  void tear_down();
  void remove(const Record& key);
  void report_refusals();

  const Scenario& scenario_;
  PlayOptions options_;
  std::ostream& out_;
  std::vector<const Step*> steps_;  // of this generation
  size_t set_up_steps_ = 0;
  HardwarePrinter hardware_;
  Outcome outcome_;
  std::vector<RecordPtr> made_;
  std::vector<std::string> messages_;
  std::string line_;
  std::vector<std::string> complaints_;  // about the current step
  uint64_t calls_in_set_up_ = 0;
  bool in_set_up_ = true;
  bool printed_hardware_ = false;
  std::map<const asic::IdPool*, size_t> refusals_before_;
};

Outcome play(const Scenario& scenario, const PlayOptions& options, std::ostream& out);

}  // namespace linecard
