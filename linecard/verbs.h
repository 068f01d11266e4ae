// The kinds of step. Each reads and checks its part of the file, and answers what is to be done when the step runs.
#pragma once

#include "linecard/names.h"
#include "linecard/scenario.h"

namespace linecard {

// What the steps read so far have established.
struct Context {
  uint32_t npus;
  Scope scope;
};

struct Verb {
  std::string_view name;
  std::vector<std::string_view> options;
  Action (*read)(const Node& subject, const Node& step, Context& context);
};

std::span<const Verb> object_verbs();
std::span<const Verb> card_verbs();

// The value of a member that is named for a setting of the card.
int64_t read_setting(const Node& node);

}  // namespace linecard
