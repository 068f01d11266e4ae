/*
 * Reads a scenario file and those it includes into one flat list of steps, each with an action,
 * the generations it runs on and its place. Reader goes depth first: included files come before
 * the steps of the file that names them, groups are flattened, and a `for` is unrolled into copies
 * before its verb is looked up. The verbs share one Context, so what a step may refer to depends
 * on the steps read before it. Whatever goes wrong leaves read_scenario as BadInput.
 */
#include "linecard/scenario.h"

#include <algorithm>
#include <filesystem>

#include "linecard/verbs.h"

namespace linecard {
namespace {

constexpr size_t max_steps = 100'000;
// The size of the steps as they are read, after `for` has copied them.
constexpr size_t max_step_size = 4'000'000;

// Narrows `generations` to those that the node names.
void keep_generations(std::set<int>& generations, const Node* node) {
  // A missing node narrows nothing, so the set stays as it was inherited.
  if (node == nullptr) return;
  std::set<int> named;
  for (const Node& item : node->items()) named.insert(static_cast<int>(item.number(1, 2)));
  std::erase_if(generations, [&](int generation) { return !named.contains(generation); });
  // Narrowing adds up from the outside in: a group that names 1 around a step that names 2 leaves
  // the step no generation, and that is refused rather than silently dropped.
  if (generations.empty()) node->refuse("no generation is left");
}

// The values of a `for` variable, with ranges spelt out.
std::vector<Node> values_of(const Node& variable) {
  std::vector<Node> values;
  for (const Node& item : variable.items()) {
    const size_t dots = item.text.find("..");
    if (dots == std::string::npos) {
      values.push_back(item);
      continue;
    }
    // The text "3..5" gives 3, 4 and 5. The end may not lie before the start, nor more than
    // max_steps after it, which bounds the loop. The end can pass UINT32_MAX, hence the counter of
    // 64 bits.
    const Number first = item.with_text(item.text.substr(0, dots)).number(0, UINT32_MAX);
    const Number last = item.with_text(item.text.substr(dots + 2)).number(first, first + max_steps);
    for (auto value = static_cast<uint64_t>(first); value <= last; ++value) {
      values.push_back(item.with_text(std::to_string(value)));
    }
  }
  return values;
}

std::vector<std::string> texts_of(std::span<const Node> nodes) {
  std::vector<std::string> texts;
  for (const Node& node : nodes) texts.push_back(node.scalar());
  return texts;
}

// The first member whose key is a verb decides the kind of step. A second verb in the same step is
// not an option of the first as such, so read_step's allow_only has the last word on it.
const Verb& verb_of(const Node& step) {
  for (const Node& member : step.members()) {
    for (const std::span<const Verb> verbs : {object_verbs(), card_verbs()}) {
      const auto verb = std::ranges::find(verbs, member.key, &Verb::name);
      if (verb != verbs.end()) return *verb;
    }
  }
  step.refuse(step.children.empty() ? "empty step" : "unknown step '" + step.children.front().key + "'");
}

class Reader {
 public:
  Scenario read(const std::string& file) {
    scenario_.title = file;
    read_file(file);
    return std::move(scenario_);
  }

 private:
  void read_file(const std::filesystem::path& file) {
    // Each file once, also when it is included again, before it is read again.
    std::error_code unknown;
    // The canonical path makes two spellings of one file count as the same. When it cannot be had,
    // read_yaml is left to deal with the file. The path is noted before the includes are followed,
    // so files that include each other come to an end.
    const std::filesystem::path canonical = std::filesystem::canonical(file, unknown);
    if (!unknown && files_.contains(canonical)) return;
    const Node root = read_yaml(file);
    files_.insert(canonical);
    if (root.is_null()) root.refuse("the file is empty");
    root.allow_only({"title", "include", "generations", "card", "steps", "sweep_leftovers"});
    for (const Node& include : root.items_of("include")) {
      const std::filesystem::path included = file.parent_path() / include.scalar();
      std::error_code error;
      if (!is_regular_file(included, error)) include.refuse("no such file: " + included.string());
      read_file(included);
    }
    // Set after the includes, so the file that includes wins over the titles of those it includes.
    // Generations work otherwise: every file narrows the same set.
    scenario_.title = root.find("title") != nullptr ? root.at("title").scalar() : file.stem().string();
    keep_generations(scenario_.generations, root.find("generations"));
    if (const Node* card = root.find("card")) read_card(*card);
    for (const Node& step : root.items_of("steps")) read_step(step, {1, 2});
    for (const Node& leftover : root.items_of("sweep_leftovers")) read_leftover(leftover);
  }

  void read_card(const Node& node) {
    node.allow_only({"npus", "settings"});
    framework::CardConfig& card = scenario_.card;
    if (const Node* npus = node.find("npus")) card.npus = npus->number(1, max_npus);
    for (const Node& setting : node.members_of("settings")) card.settings[setting.key] = read_setting(setting);
    // The steps read from here on are checked against this number. A card without "npus" keeps
    // what an included file or the default gave.
    context_.npus = card.npus;
  }

  void read_leftover(const Node& node) {
    node.allow_only({"kind", "after", "reason"});
    scenario_.sweep_leftovers.push_back(
        {texts_of(node.at("kind").items()), texts_of(node.items_of("after")), node.at("reason").scalar()});
  }

  void read_step(const Node& step, std::set<int> generations) {
    // Groups, `for` steps and every copy count, not just the steps that end up in the scenario, so
    // nested loops stop here even when they produce little.
    if (++steps_read_ > max_steps) step.refuse("more than " + std::to_string(max_steps) + " steps");
    step_size_read_ += step.size();
    if (step_size_read_ > max_step_size) {
      step.refuse("the steps come to more than " + std::to_string(max_step_size) + " characters once repeated");
    }
    if (step.type == Node::Type::scalar) {
      // A bare word such as "baseline" becomes a map with that word as its one key and no value,
      // so that it takes the same path as the longer form.
      const Node verb{.place = step.place, .key = step.text};
      return read_step({.type = Node::Type::map, .place = step.place, .children = {verb}}, generations);
    }
    // Comes before the other members are looked at, since they may still hold the variable. Once
    // the last variable is used up the `for` is empty and the step goes on below, which is why
    // "for" stays among the allowed members.
    if (!step.members_of("for").empty()) return repeat_step(step, generations);
    keep_generations(generations, step.find("generation"));
    if (const Node* group = step.find("steps")) {
      step.allow_only({"steps", "for", "generation"});
      for (const Node& member : group->items()) read_step(member, generations);
      return;
    }
    const Verb& verb = verb_of(step);
    std::vector<std::string_view> allowed = verb.options;
    allowed.insert(allowed.end(), {verb.name, "for", "generation"});
    step.allow_only(allowed);
    scenario_.steps.push_back(
        {step.place, verb.read(step.at(verb.name), step, context_), generations, verb.name == "baseline"});
  }

  // Unrolls the first variable. The copies see to the others.
  void repeat_step(Node step, const std::set<int>& generations) {
    // The step is a copy of its own, so removing the variable leaves the caller's intact. With a
    // in 1..2 and b in 1..3, a varies slowest and six steps result.
    std::vector<Node>& variables = std::ranges::find(step.children, "for", &Node::key)->children;
    const Node variable = variables.front();
    variables.erase(variables.begin());
    for (const Node& value : values_of(variable)) read_step(substitute(step, variable.key, value), generations);
  }

  Scenario scenario_;
  // Starts from the card's default, and so must be declared after scenario_.
  Context context_{.npus = scenario_.card.npus};
  std::set<std::filesystem::path> files_;
  size_t steps_read_ = 0;
  size_t step_size_read_ = 0;
};

}  // namespace

Scenario read_scenario(const std::string& file) {
  try {
    return Reader().read(file);
  } catch (const BadInput&) {
    // BadInput already tells its own place; other failures get the first line of the file instead.
    throw;
  } catch (const std::exception& failure) {
    // Memory, a file that cannot be opened: whatever stops the reading is the input's fault.
    throw BadInput(file + ":1: " + failure.what());
  }
}

}  // namespace linecard
