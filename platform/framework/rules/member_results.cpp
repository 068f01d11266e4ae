// What a list table writes for each member belongs to the members that it was written for. A write that replaces
// the members therefore starts without it, or the results of old members would stick to new ones.

#include "framework/rule.h"
#include "framework/write.h"

namespace framework {
namespace {

class ForgetMemberResults : public Rule {
  tuk_gulvatno before(Phase phase, Write& write) override {
    if (phase != Phase::resolve || write.old() == nullptr) return result_ok;
    const std::span<const FieldSchema> fields = schema_of(write.record()).fields;
    const auto replaces_members = [&](const FieldSchema& field) {
      return field.shape == Shape::list && !field.server_only && field.changed(write.request());
    };
    if (std::ranges::none_of(fields, replaces_members)) return result_ok;
    for (const FieldSchema& field : fields) {
      if (field.shape == Shape::list && field.server_only) field.clear_all(write.record());
    }
    return result_ok;
  }
};

const Applies<ForgetMemberResults> rule{"ipmcolist"};

}  // namespace
}  // namespace framework
