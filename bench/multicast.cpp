// An outgoing list changes one member: the second generation works out the change over the whole list, and then
// writes only that member.

#include <cstdio>

#include "bench.h"
#include "tables/ipmcolist.h"

namespace bench {
namespace {

constexpr uint32_t mcid = 5000;
constexpr size_t changes = 100;

// Two lists made with different `changed_encap_id` differ in member 0 alone. The ids passed here
// run from 0x4000 to 0x4064 and the other members' from 0x5001 up, so the changed one does not
// meet another member's.
srv_ipmcolist_st olist(size_t members, uint32_t changed_encap_id) {
  srv_ipmcolist_st list({.mcid = mcid});
  list.num_members.set(static_cast<uint32_t>(members));
  for (uint32_t i = 0; i < members; ++i) {
    list.member_key.set(i, i + 1);
    list.npu_id.set(i, 0);
    list.rif.set(i, 100);
    list.port.set(i, 13);
    list.use_alt_port.set(i, 0);
    list.encap_id_cfg.set(i, i == 0 ? changed_encap_id : 0x5000 + i);
  }
  return list;
}

constexpr size_t few_members = 120;
constexpr size_t many_members = 1200;
// Ten times the members may cost up to twelve times as much, which leaves a little room above
// linear growth.
constexpr double allowed_growth = 12;  // for ten times the members

Measurement list_update(framework::Card& card, size_t members) {
  expect_ok(card.create(olist(members, 0x4000)));
  // The lists are built before measuring, so that only the updates count. Each has an id that the
  // one before it did not have, so no update is a repeat.
  std::vector<srv_ipmcolist_st> updates;
  for (uint32_t i = 1; i <= changes; ++i) updates.push_back(olist(members, 0x4000 + i));
  return measure(changes, [&] {
    for (const srv_ipmcolist_st& update : updates) expect_ok(card.update(update));
  });
}

std::string case_name(size_t members) { return "multicast/list_update/" + std::to_string(members); }

std::vector<Suite::Case> list_cases() {
  std::vector<Suite::Case> cases;
  for (const size_t members : {few_members, many_members}) {
    cases.push_back({case_name(members), [=](framework::Card& card) { return list_update(card, members); }});
  }
  return cases;
}

// The work of an update grows with the list, and no faster.
bool report_lists(const Results& results, Figures figures) {
  const auto few = results.find(case_name(few_members));
  const auto many = results.find(case_name(many_members));
  // Either case can be absent, left out by the pattern or failed, and then there is nothing to
  // compare and no bound is broken.
  if (few == results.end() || many == results.end()) return true;
  const bool counted = figures == Figures::instructions;
  const auto per_update = [&](const Measurement& measurement) {
    return (counted ? measurement.instructions : measurement.seconds * 1e6) / static_cast<double>(measurement.items);
  };
  const double growth = per_update(many->second) / per_update(few->second);
  std::printf("\nAn outgoing list's update of one member, %s: %.0f with %zu members, %.0f with %zu: %.2f times\n",
              counted ? "instructions" : "microseconds", per_update(few->second), few_members, per_update(many->second),
              many_members, growth);
  // Wall-clock figures are printed but not judged; only instruction counts can break the bound.
  if (!counted || growth <= allowed_growth) return true;
  std::printf("BOUND NOT MET: ten times the members cost %.2f times as much, above %.0f\n", growth, allowed_growth);
  return false;
}

// Initialising this constant registers the suite before main runs.
const bool added = add_suite({.cases = list_cases, .report = report_lists});

}  // namespace
}  // namespace bench
