// What the framework does for one table beyond the general phases. The rules themselves are in rules/.
#pragma once

#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "framework/schema.h"

namespace framework {

class Write;

class Rule {
 public:
  virtual ~Rule() = default;

  // Around every phase, whether or not the library exports it. A failure counts as the phase's own; after one from
  // `before`, the phase does not run.
  virtual tuk_gulvatno before(Phase, Write&) { return result_ok; }
  virtual tuk_gulvatno after(Phase, Write&) { return result_ok; }

  // In an update, once nothing that refers to the object uses its old state: the place to retire that state.
  virtual void after_dependants(Write&) {}

  // Once an update is stored.
  virtual void after_commit(Write&) {}
};

void add_rule(std::string_view table, std::unique_ptr<Rule> rule);
std::vector<Rule*> rules_for(std::string_view table);

// At namespace scope, applies a rule to tables: `const Applies<RetireOldPaths> rule{"ipnhgroup"};`
template <class SomeRule>
struct Applies {
  Applies(std::initializer_list<std::string_view> tables) {
    for (const std::string_view table : tables) add_rule(table, std::make_unique<SomeRule>());
  }
};

}  // namespace framework
