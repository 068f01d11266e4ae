#include "framework/rule.h"

#include <map>

namespace framework {
namespace {

auto& all_rules() {
  static std::multimap<std::string_view, std::unique_ptr<Rule>> rules;
  return rules;
}

}  // namespace

void add_rule(std::string_view table, std::unique_ptr<Rule> rule) { all_rules().emplace(table, std::move(rule)); }

std::vector<Rule*> rules_for(std::string_view table) {
  std::vector<Rule*> rules;
  for (auto [each, end] = all_rules().equal_range(table); each != end; ++each) rules.push_back(each->second.get());
  return rules;
}

}  // namespace framework
