// The steps that write, read and expect table objects.

#include <algorithm>

#include "framework/statistics.h"
#include "linecard/field_values.h"
#include "linecard/player.h"
#include "linecard/verbs.h"
#include "services/results.h"

namespace linecard {
namespace {

using framework::Phase;
using framework::Result;
using framework::ThreadRole;
using Use = FieldValues::Use;

// A step's `result`.
class ExpectedResult {
 public:
  explicit ExpectedResult(const Node& step) {
    const Node* node = step.find("result");
    per_npu_ = node != nullptr && node->is_list();
    for (const Node& item : step.items_of("result")) codes_.push_back(read_code(item));
    if (codes_.empty() && !per_npu_) codes_.push_back({"ok", result_ok});
  }

  void check(const Result& result) const {
    const std::vector<tuk_gulvatno> actual = per_npu_ ? result.per_npu() : std::vector{result.code};
    if (std::ranges::equal(codes_, actual, &Code::admits)) return;
    std::string expected;
    for (const Code& code : codes_) append(expected, code.text);
    throw StepFailure("expected " + expected +
                      (per_npu_ ? " from the " + std::to_string(actual.size()) + " NPUs called" : ""));
  }

 private:
  struct Code {
    std::string text;
    std::optional<tuk_gulvatno> value;

    bool admits(tuk_gulvatno code) const { return value ? code == *value : text == "any" || code != result_ok; }
  };

  static Code read_code(const Node& node) {
    if (node.scalar() == "any" || node.text == "failure") return {node.text};
    if (parse_number(node.text)) return {node.text, static_cast<tuk_gulvatno>(node.number(INT32_MIN, UINT32_MAX))};
    const auto names = services::result_names();
    const auto named = std::ranges::find(names, node.text, &services::ResultName::name);
    if (named == names.end()) node.refuse("unknown result '" + node.text + "'");
    return {node.text, named->code};
  }

  std::vector<Code> codes_;
  bool per_npu_;
};

ThreadRole read_role(const Node& step) {
  constexpr ThreadRole roles[] = {ThreadRole::dispatch, ThreadRole::fast_reroute, ThreadRole::worker};
  const Node* role = step.find("role");
  return roles[role != nullptr ? role->one_of({"dispatch", "fast_reroute", "worker"}) : 0];
}

// A write's `npu_mask`: the writer's NPUs of the request, for a table whose mask is not a field of its own. 0 leaves
// the mask to the framework.
uint64_t read_npu_mask(const Node& step, const TableSchema& table, const Context& context) {
  const Node* node = step.find("npu_mask");
  if (node == nullptr) return 0;
  if (table.mask_field != nullptr)
    node->refuse("the table's mask is its field '" + std::string(table.mask_field->name) + "'");
  return static_cast<uint64_t>(node->number(1, (Number{1} << context.npus) - 1));
}

// What the steps on one object have in common.
struct Request {
  Request(const Node& subject, const Node& step, Use use, Context& context)
      : Request(subject, step, use, context.scope) {
    npu_mask = read_npu_mask(step, table, context);
  }

  Request(const Node& subject, const Node& step, Use use, Scope& scope)
      : verb(subject.key),
        name(subject.scalar().starts_with('$') ? subject.text.substr(1) : ""),
        table(subject.text.starts_with('$') ? scope.table_of(subject) : read_table(subject)),
        fields(table, step.members_of("with"), use, scope),
        has(table, step.members_of("has"), Use::expectation, scope),
        role(read_role(step)),
        expected(step) {
    if (const Node* as = step.find("as")) {
      scope.declare(*as, table);
      new_name = as->text;
    }
  }

  // Makes the record, puts the card in the step's role and begins the step's line.
  RecordPtr begin(Player& player) const {
    player.say(verb + " ");
    RecordPtr record = name.empty() ? framework::make_record(table) : player.objects.key(name);
    fields.write_to(*record, player.objects);
    if (npu_mask != 0) record->obj_npu_mask = npu_mask;
    player.say(record_text(*record));
    if (npu_mask != 0) player.say(" on NPU mask " + std::to_string(npu_mask));
    player.card.role = role;
    return record;
  }

  void end(Player& player, const Result& result) const {
    player.say(": " + result_text(result));
    expected.check(result);
  }

  std::string verb;
  std::string name;  // empty when the subject is a table
  const TableSchema& table;
  FieldValues fields;
  FieldValues has;
  ThreadRole role;
  ExpectedResult expected;
  std::string new_name;
  uint64_t npu_mask = 0;
};

template <Result (framework::Card::*write)(const Record&) const>
Action read_write(const Node& subject, const Node& step, Context& context) {
  return [request = Request(subject, step, Use::write, context)](Player& player) {
    const RecordPtr record = request.begin(player);
    const bool existed = framework::find_record(*record) != nullptr;
    player.objects.remember(*record);
    const Result result = (player.card.*write)(*record);
    if (!existed && framework::find_record(*record) != nullptr) player.made(*record);
    if (!request.new_name.empty()) player.objects.name_object(request.new_name, *record);
    request.end(player, result);
  };
}

Action read_get(const Node& subject, const Node& step, Context& context) {
  return [request = Request(subject, step, Use::write, context.scope)](Player& player) {
    const RecordPtr record = request.begin(player);
    const Result result = player.card.get(*record, Phase::get);
    if (!request.new_name.empty() && result != result_object_not_found) {
      player.objects.name_copy(request.new_name, *record);
    }
    request.end(player, result);
    const std::string wanted = request.has.text(player.objects);
    if (result == result_ok && !wanted.empty()) {
      player.say(", expect" + wanted);
    } else if (result == result_ok) {
      player.say(request.new_name.empty() ? ", " + record_text(*record) : ", kept as $" + request.new_name);
    }
    request.has.expect_in(*record, player.objects);
  };
}

Action read_show(const Node& subject, const Node& step, Context& context) {
  const Request request(subject, step, Use::key, context.scope);
  const uint32_t unit = step.number_or("unit", 0, UINT16_MAX);
  std::vector<std::string> parts;
  for (const Node& part : step.items_of("contains")) parts.push_back(part.scalar());
  return [=](Player& player) {
    std::string text;
    request.end(player, player.card.show(*request.begin(player), unit, /*options=*/0, text));
    for (const std::string& line : split(text, '\n')) player.say("\n      | " + line);
    for (const std::string& part : parts) {
      if (text.find(part) == std::string::npos) throw StepFailure("the text lacks '" + part + "'");
    }
  };
}

Action read_expect(const Node& subject, const Node& step, Context& context) {
  const Request request(subject, step, Use::key, context.scope);
  const bool exists = step.number_or("exists", 1, 1) != 0;
  if (!exists && step.find("has") != nullptr) step.refuse("an object that does not exist has no fields");
  return [=](Player& player) {
    const framework::Exclusive exclusive;
    const Record* object = framework::find_record(*request.begin(player));
    const std::string wanted = request.has.text(player.objects);
    player.say(!exists ? " to be gone" : wanted.empty() ? " to exist" : " to have" + wanted);
    if ((object != nullptr) != exists) throw StepFailure(exists ? "it does not exist" : "it exists");
    if (exists) request.has.expect_in(*object, player.objects);
  };
}

Action read_expect_count(const Node& subject, const Node& step, Context& /*context*/) {
  return [&table = read_table(subject),
          count = static_cast<size_t>(step.at("count").number(0, UINT32_MAX))](Player& player) {
    player.say("expect the objects of " + std::string(table.name) + " to number " + std::to_string(count));
    const size_t actual = player.card.count(*table.id);
    if (actual != count) throw StepFailure("there are " + std::to_string(actual));
  };
}

Action read_end_batch(const Node& /*subject*/, const Node& step, Context& /*context*/) {
  return [expected = ExpectedResult(step)](Player& player) { expected.check(player.end_batch()); };
}

Action read_collect_statistics(const Node& /*subject*/, const Node& step, Context& /*context*/) {
  return [expected = ExpectedResult(step)](Player& player) {
    const Result result = framework::run_statistics_cycle();
    player.say("collect statistics: " + result_text(result));
    expected.check(result);
  };
}

}  // namespace

std::span<const Verb> object_verbs() {
  static const Verb verbs[] = {
      {"create", {"with", "as", "npu_mask", "role", "result"}, read_write<&framework::Card::create>},
      {"update", {"with", "as", "npu_mask", "role", "result"}, read_write<&framework::Card::update>},
      {"delete", {"with", "role", "result"}, read_write<&framework::Card::remove>},
      {"retry", {"with", "role", "result"}, read_write<&framework::Card::retry>},
      {"get", {"with", "as", "role", "result", "has"}, read_get},
      {"show", {"with", "unit", "contains", "role", "result"}, read_show},
      {"end_batch", {"result"}, read_end_batch},
      {"collect_statistics", {"result"}, read_collect_statistics},
      {"expect", {"with", "has", "exists"}, read_expect},
      {"expect_count", {"count"}, read_expect_count},
  };
  return verbs;
}

}  // namespace linecard
