// The steps that act on the card and its hardware, or expect something of them.

#include <algorithm>

#include "asic/counters.h"
#include "asic/id_pool.h"
#include "linecard/player.h"
#include "linecard/verbs.h"
#include "services/clock.h"
#include "services/faults.h"
#include "services/settings.h"

namespace linecard {
namespace {

// A step's `npu`.
struct Npus {
  Npus(const Node& step, const Context& context) {
    for (const Node& item : step.items_of("npu")) {
      each.push_back(item.number(0, context.npus - 1));
      text += (text.empty() ? " on NPU " : ", ") + item.text;
    }
    for (uint32_t npu = 0; text.empty() && npu < context.npus; ++npu) each.push_back(npu);
  }

  std::vector<uint32_t> each;
  std::string text;
};

asic::IdPool& read_pool(const Node& node) {
  asic::IdPool* pool = asic::IdPool::named(node.scalar());
  if (pool == nullptr) node.refuse("unknown id pool '" + node.text + "'");
  return *pool;
}

Action read_baseline(const Node& /*subject*/, const Node& /*step*/, Context& /*context*/) {
  return &Player::mark_baseline;
}

Action read_note(const Node& subject, const Node& /*step*/, Context& /*context*/) {
  return [text = subject.scalar()](Player& player) { player.say("# " + text); };
}

Action read_print_hardware(const Node& subject, const Node& /*step*/, Context& /*context*/) {
  std::vector<asic::Table*> tables;
  for (const Node& table : subject.items()) tables.push_back(&read_hardware_table(table));
  return [tables](Player& player) { player.print_hardware(tables.empty() ? asic::Table::all() : tables); };
}

Action read_advance_clock(const Node& subject, const Node& /*step*/, Context& /*context*/) {
  const std::string& text = subject.scalar();
  if (!text.ends_with('s')) subject.refuse("expected a time such as 30s or 500ms");
  const bool in_milliseconds = text.ends_with("ms");
  const Number count = subject.with_text(text.substr(0, text.size() - (in_milliseconds ? 2 : 1))).number(0, INT32_MAX);
  const std::chrono::milliseconds time(static_cast<int64_t>(count) * (in_milliseconds ? 1 : 1000));
  return [text, time](Player& player) {
    player.say("advance the clock by " + text);
    services::advance_clock(time);
  };
}

Action read_add_traffic(const Node& subject, const Node& step, Context& context) {
  asic::Table* table = &read_hardware_table(subject);
  const Npus npus(step, context);
  const EntryPattern where(step.members_of("where"), context.scope);
  const uint64_t packets = step.number_or("packets", 0, INT64_MAX);
  const uint64_t bytes = step.number_or("bytes", 0, INT64_MAX);
  return [=](Player& player) {
    const framework::Exclusive exclusive;
    player.say("add " + std::to_string(packets) + " packets and " + std::to_string(bytes) + " bytes to " +
               std::string(table->name()) + npus.text + where.text("where", player.objects));
    size_t counters = 0;
    for (const uint32_t npu : npus.each) {
      for (const asic::Values& counter : where.select(*table, npu, player.objects)) {
        counters += asic::add_traffic(*table, npu, counter, packets, bytes);
      }
    }
    if (counters == 0) throw StepFailure("there is no such counter");
  };
}

Action read_inject(const Node& subject, const Node& step, Context& context) {
  services::Fault fault{.function = subject.scalar() == "any" ? "" : subject.text};
  // A fault reaches only the SDK functions and allocators of the simulated platform: not a function of another library,
  // such as malloc, nor a configuration query.
  if (subject.text != "any" && !services::can_fail(subject.text)) {
    subject.refuse("unknown SDK function '" + subject.text + "'");
  }
  if (const Node* npu = step.find("npu")) fault.npu = npu->number(0, context.npus - 1);
  if (const Node* nth = step.find("nth")) fault.nth = nth->number(1, UINT64_MAX);
  if (const Node* result = step.find("result")) fault.result = static_cast<int>(result->number(INT32_MIN, UINT32_MAX));

  const std::string line = "inject " + std::to_string(fault.result) + " into call " + std::to_string(fault.nth) +
                           " of " + (fault.function.empty() ? "any function" : fault.function) +
                           Npus(step, context).text;
  return [fault, line](Player& player) {
    player.say(line);
    services::inject(fault);
  };
}

Action read_lift_faults(const Node& /*subject*/, const Node& /*step*/, Context& /*context*/) {
  return [](Player& player) {
    player.say("lift the faults");
    player.lift_faults();
  };
}

std::function<void(uint32_t)> read_capacity_setter(const Node& holder, const Npus& npus) {
  if (holder.key == "pool") return [&pool = read_pool(holder)](uint32_t capacity) { pool.set_capacity(capacity); };
  return [&table = read_hardware_table(holder), npus](uint32_t capacity) {
    for (const uint32_t npu : npus.each) table.set_capacity(npu, capacity);
  };
}

Action read_capacity(const Node& subject, const Node& step, Context& context) {
  std::vector<const Node*> holders = {step.find("table"), step.find("pool")};
  std::erase(holders, nullptr);
  if (holders.size() != 1) step.refuse("expected one of 'table' and 'pool'");
  const Node& holder = *holders.front();
  if (holder.key != "table" && step.find("npu") != nullptr) step.refuse("only a table has a capacity for each NPU");
  const Npus npus(step, context);
  const auto set_capacity = read_capacity_setter(holder, npus);
  const auto capacity = static_cast<uint32_t>(subject.number(0, UINT32_MAX));
  const std::string line = "limit the " + holder.key + " " + holder.text + npus.text + " to " + subject.text;
  return [=](Player& player) {
    player.say(line);
    set_capacity(capacity);
  };
}

Action read_set(const Node& subject, const Node& /*step*/, Context& /*context*/) {
  std::map<std::string, int64_t> values;
  for (const Node& setting : subject.members()) values[setting.key] = read_setting(setting);
  return [values](Player& player) {
    player.say("set");
    for (const auto& [name, value] : values) {
      player.say(" " + name + "=" + std::to_string(value));
      services::Setting::named(name)->set(value);
    }
  };
}

Action read_expect_hardware(const Node& subject, const Node& step, Context& context) {
  const asic::Table* table = &read_hardware_table(subject);
  const Npus npus(step, context);
  const EntryPattern where(step.members_of("where"), context.scope);
  const EntryPattern has(step.members_of("has"), context.scope);
  std::optional<size_t> count;
  if (const Node* node = step.find("count")) count = node->number(0, UINT32_MAX);
  return [=](Player& player) {
    const framework::Exclusive exclusive;
    player.say("expect " + (count ? std::to_string(*count) + " of " : "") + "hardware " + std::string(table->name()) +
               npus.text + where.text("where", player.objects) + has.text("to have", player.objects));
    for (const uint32_t npu : npus.each) {
      const std::string npu_has = "NPU " + std::to_string(npu) + " has ";
      const std::vector<asic::Values> entries = where.select(*table, npu, player.objects);
      if (count ? entries.size() != *count : entries.empty()) {
        throw StepFailure(npu_has + std::to_string(entries.size()) + " such entries");
      }
      for (const asic::Values& entry : entries) {
        if (!has.matches(*table, entry, player.objects)) throw StepFailure(npu_has + entry_text(*table, entry));
      }
    }
  };
}

Action read_expect_pool(const Node& subject, const Node& step, Context& /*context*/) {
  const auto in_use = static_cast<size_t>(step.at("in_use").number(0, UINT32_MAX));
  return [&pool = read_pool(subject), in_use](Player& player) {
    player.say("expect " + std::to_string(in_use) + " ids of " + std::string(pool.name()) + " to be in use");
    if (pool.in_use() != in_use) throw StepFailure(std::to_string(pool.in_use()) + " are");
  };
}

Action read_expect_message(const Node& subject, const Node& /*step*/, Context& /*context*/) {
  return [text = subject.scalar()](Player& player) {
    player.say("expect the operator to be told \"" + text + "\"");
    if (!player.claim_message(text)) throw StepFailure("there was no such message");
  };
}

}  // namespace

int64_t read_setting(const Node& node) {
  const services::Setting* setting = services::Setting::named(node.key);
  if (setting == nullptr) node.refuse("unknown card setting '" + node.key + "'");
  return static_cast<int64_t>(node.number(setting->range().lowest, setting->range().highest));
}

std::span<const Verb> card_verbs() {
  static const Verb verbs[] = {
      {"baseline", {}, read_baseline},
      {"note", {}, read_note},
      {"print_hardware", {}, read_print_hardware},
      {"advance_clock", {}, read_advance_clock},
      {"add_traffic", {"npu", "where", "packets", "bytes"}, read_add_traffic},
      {"inject", {"npu", "nth", "result"}, read_inject},
      {"lift_faults", {}, read_lift_faults},
      {"capacity", {"table", "npu", "pool"}, read_capacity},
      {"set", {}, read_set},
      {"expect_hardware", {"npu", "where", "has", "count"}, read_expect_hardware},
      {"expect_pool", {"in_use"}, read_expect_pool},
      {"expect_message", {}, read_expect_message},
  };
  return verbs;
}

}  // namespace linecard
