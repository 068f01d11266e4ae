#include "linecard/player.h"

#include <algorithm>
#include <sstream>

#include "asic/journal.h"
#include "framework/table.h"
#include "services/clock.h"
#include "services/events.h"
#include "services/faults.h"
#include "services/logs.h"
#include "services/settings.h"

namespace linecard {
namespace {

// A delete can be refused until a later batch, or until an older object has gone.
constexpr int teardown_rounds = 5;

// An object that was created with counted references takes a delete for each.
constexpr int max_deletes = 256;

// The longer period of the two collection threads (30 and 40 seconds), so that both collect before each step.
constexpr std::chrono::seconds collection_step{40};

// As a platform starts them once the tables are open.
void start_collection() {
  using Start = void();
  if (auto* start = reinterpret_cast<Start*>(framework::library_function("vog_pd_invoke_stats_handler"))) start();
}

framework::CardConfig card_of(const Scenario& scenario, int generation) {
  if (!scenario.generations.contains(generation)) {
    throw BadInput("'" + scenario.title + "' does not apply to generation " + std::to_string(generation));
  }
  framework::CardConfig card = scenario.card;
  card.generation = generation;
  return card;
}

std::string code_text(tuk_gulvatno code) {
  if (code == result_ok) return "ok";
  return (std::ostringstream() << gulvat_strerror(code) << " (0x" << std::hex << std::uppercase << code << ")").str();
}

bool awaits_delete(const Record& key) {
  const Record* object = framework::find_record(key);
  return object != nullptr && !framework::is_pending_delete(*object);
}

}  // namespace

std::string result_text(const framework::Result& result) {
  const std::vector<tuk_gulvatno> codes = result.per_npu();
  if (std::ranges::count(codes, result.code) == std::ssize(codes)) return code_text(result.code);
  std::string each;
  for (const tuk_gulvatno code : codes) append(each, code_text(code));
  return (std::ranges::count(codes, result.code) == 0 ? code_text(result.code) + ", " : "") + "by NPU: " + each;
}

Player::Player(const Scenario& scenario, const PlayOptions& options, std::ostream& out)
    : card(card_of(scenario, options.generation)), scenario_(scenario), options_(options), out_(out) {
  asic::keep_journal(options.print_calls);
  if (!is_silent()) hardware_.mark_baseline();
  for (const asic::IdPool* pool : asic::IdPool::all()) refusals_before_[pool] = pool->refusals();
  if (setting::collection_threads != 0) start_collection();
}

void Player::play_set_up() {
  out_ << scenario_.title << "\n"
       << "A card with " << scenario_.card.npus << (scenario_.card.npus == 1 ? " NPU" : " NPUs") << " of generation "
       << options_.generation << "\n\n";
  for (const Step& step : scenario_.steps) {
    if (!step.generations.contains(options_.generation)) continue;
    steps_.push_back(&step);
    if (step.marks_baseline) set_up_steps_ = steps_.size();
  }
  for (const Step* step : std::span(steps_).first(set_up_steps_)) play(*step);
  if (set_up_steps_ != 0) out_ << "  (" << set_up_steps_ << " steps of set-up)\n";
}

void Player::play_story(const CallFault& fault) {
  in_set_up_ = false;
  asic::keep_journal(true);
  calls_in_set_up_ = services::count_sdk_calls();
  options_.fault = fault;
  arm_fault();
  for (const Step* step : std::span(steps_).subspan(set_up_steps_)) play(*step);
  outcome_.calls = services::count_sdk_calls() - calls_in_set_up_;
}

Outcome Player::finish() {
  services::lift_faults();
  if (printed_hardware_) {
    out_ << "\n";
  } else {
    print_hardware(asic::Table::all());
  }
  out_ << "Teardown\n";
  tear_down();

  // A collection pass that is still running holds the key objects of its lookups until it ends.
  if (setting::collection_threads != 0 && !services::wait_for_dispatches()) {
    out_ << "  FAILED: a collection pass did not end\n";
    ++outcome_.failures;
  }
  outcome_.leftovers = card.leftovers();
  for (const services::Item& item : outcome_.leftovers) out_ << "  LEFT OVER: " << item << "\n";
  report_refusals();
  if (outcome_.passed()) {
    out_ << "\nPassed: every expectation held, and nothing is left over.\n";
  } else {
    out_ << "\nFAILED: " << outcome_.failures << " failures, " << outcome_.leftovers.size() << " leftovers.\n";
  }
  return outcome_;
}

// A free of an id that the NPU does not hold, or of another owner's, and a write under an id not held are faults, as
// what is left over is.
void Player::report_refusals() {
  for (const asic::IdPool* pool : asic::IdPool::all()) {
    const size_t refused = pool->refusals() - refusals_before_[pool];
    if (refused == 0) continue;
    out_ << "  REFUSED: " << pool->name() << ": " << refused
         << " frees of ids not held or not the caller's, or writes under ids not held\n";
    ++outcome_.failures;
  }
}

void Player::play(const Step& step) {
  if (setting::collection_threads != 0) services::advance_clock(collection_step);
  try {
    step.action(*this);
  } catch (const StepFailure& failure) {
    complaints_.emplace_back(failure.what());
  }
  card.role = framework::ThreadRole::dispatch;
  finish_line(step.place);
}

// The set-up is printed only where there is something to say about it.
void Player::finish_line(const std::string& place) {
  std::ostringstream details;
  print_logs(details);
  for (const std::string& complaint : complaints_) details << "      FAILED " << place << ": " << complaint << "\n";
  outcome_.failures += complaints_.size();
  if (!line_.empty() && (!in_set_up_ || !details.view().empty())) out_ << "  " << line_ << "\n";
  out_ << details.view() << std::flush;
  line_.clear();
  complaints_.clear();
}

void Player::print_logs(std::ostream& out) {
  for (const asic::JournalEntry& call : asic::take_journal()) {
    if (options_.print_calls) out << "      call: " << call << "\n";
  }
  // Only the fault of the options, for the story's own are part of the story.
  for (std::string& function : services::take_noted_strikes()) outcome_.failed_functions.push_back(std::move(function));
  for (const services::Trace& trace : services::take_traces()) {
    if (options_.print_traces) out << "      trace: " << trace << "\n";
  }
  for (const services::Message& message : services::take_messages()) {
    out << "      operator: " << message << "\n";
    messages_.push_back(message.text);
  }
}

framework::Result Player::end_batch() {
  const framework::Result result = card.end_batch();
  say("end of batch: " + result_text(result));
  const framework::Exclusive exclusive;
  for (const std::string& violation : asic::Invariant::violations()) complaints_.push_back(violation);
  return result;
}

void Player::mark_baseline() {
  card.mark_baseline();
  if (!is_silent()) hardware_.mark_baseline();
  made_.clear();
}

void Player::print_hardware(const std::vector<asic::Table*>& tables) {
  if (is_silent() || in_set_up_) return;
  const framework::Exclusive exclusive;
  hardware_.print(out_, tables);
  printed_hardware_ = true;
}

void Player::lift_faults() {
  services::lift_faults();
  if (!in_set_up_) arm_fault();
}

void Player::arm_fault() {
  const CallFault& fault = options_.fault;
  const uint64_t calls_made = services::count_sdk_calls() - calls_in_set_up_;
  const bool has_struck = fault.call <= calls_made;
  if (fault.call == 0 || (has_struck && !fault.from_then_on)) return;
  services::inject(
      {.nth = has_struck ? 1 : fault.call - calls_made, .from_then_on = fault.from_then_on, .noted = true});
}

bool Player::claim_message(const std::string& text) {
  const auto found = std::ranges::find_if(
      messages_, [&](const std::string& message) { return message.find(text) != std::string::npos; });
  if (found == messages_.end()) return false;
  messages_.erase(found);
  return true;
}

void Player::tear_down() {
  for (int round = 0; round < teardown_rounds; ++round) {
    for (auto key = made_.rbegin(); key != made_.rend(); ++key) remove(**key);
    end_batch();
    finish_line("teardown");
    if (std::ranges::none_of(made_, [](const RecordPtr& key) { return awaits_delete(*key); })) return;
  }
}

// A failed delete is repeated at once, while the older objects that it may need are still there.
void Player::remove(const Record& key) {
  for (int deletes = 0, failures = 0; awaits_delete(key) && deletes < max_deletes && failures < 2; ++deletes) {
    say("delete " + key_text(key));
    const framework::Result result = card.remove(key);
    say(": " + result_text(result));
    finish_line("teardown");
    if (result != result_ok) ++failures;
  }
}

Outcome play(const Scenario& scenario, const PlayOptions& options, std::ostream& out) {
  Player player(scenario, options, out);
  player.play_set_up();
  player.play_story(options.fault);
  return player.finish();
}

}  // namespace linecard
