#include "asic/urpf.h"

#include "support/card_test.h"
#include "tables/urpfintf.h"

namespace {

constexpr const char* adds = "dnx_j2_ipmf3_surpf_entry_add";
constexpr const char* deletes = "dnx_j2_ipmf3_surpf_entry_delete";

using Entries = std::vector<std::pair<int64_t, int64_t>>;

// Without a reference, the writer says itself what the group is.
srv_urpfintf_st list(int32_t group, int32_t paths, const std::vector<uint32_t>& interfaces) {
  srv_urpfintf_st request({.list_id = 1});
  request.other_group_id.set(group);
  request.other_group_paths.set(paths);
  request.num_interfaces.set(interfaces.size());
  request.interfaces.assign(interfaces);
  return request;
}

Entries entries_on(uint32_t npu) {
  Entries entries;
  for (const Values& entry : hw::strict_urpf.entries(npu)) {
    entries.emplace_back(entry.number("group_id"), entry.number("interface"));
  }
  return entries;
}

class UrpfLists : public testing::Test {
 protected:
  Card card;
  const srv_urpfintf_st key{{.list_id = 1}};
};

TEST_F(UrpfLists, EntriesFollowTheGroupAndTheInterfaces) {
  const std::vector<std::pair<srv_urpfintf_st, Entries>> states{
      {list(50, 2, {1, 2}), {{50, 1}, {50, 2}}},  // from no paths to two
      {list(50, 3, {2, 3}), {{50, 2}, {50, 3}}},
      {list(51, 3, {2, 3}), {{51, 2}, {51, 3}}},  // another id
      {list(51, 1, {2, 3}), {}},
      {list(51, 2, {3}), {{51, 3}}},
  };
  ASSERT_EQ(card.create(list(50, 0, {1, 2})), result_ok);
  EXPECT_THAT(entries_on(0), IsEmpty());

  for (const auto& [request, entries] : states) {
    EXPECT_EQ(card.update(request), result_ok);
    EXPECT_EQ(entries_on(0), entries);
    EXPECT_EQ(entries_on(1), entries);
  }
  EXPECT_EQ(card.remove(key), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_F(UrpfLists, AnUpdateAddsBeforeItDeletesAndLeavesTheRestAlone) {
  ASSERT_EQ(card.create(list(50, 2, {1, 2})), result_ok);
  calls();
  traces();

  ASSERT_EQ(card.update(list(50, 2, {3, 2})), result_ok);
  // NPU 0 alone tells of each change, and nothing failed.
  const std::vector<services::Trace> seen = traces();
  EXPECT_THAT(seen, ElementsAre(testing::Field(&services::Trace::text, "entry added"),
                                testing::Field(&services::Trace::text, "entry deleted")));
  EXPECT_THAT(
      calls(),
      ElementsAre(Called(adds, {{"npu", 0}, {"interface", 3}}), Called(deletes, {{"npu", 0}, {"interface", 1}}),
                  Called(adds, {{"npu", 1}, {"interface", 3}}), Called(deletes, {{"npu", 1}, {"interface", 1}})));
}

TEST_F(UrpfLists, AnNpuThatLeavesTheMaskDeletesItsEntries) {
  srv_urpfintf_st request = list(50, 2, {1, 2});
  ASSERT_EQ(card.create(request), result_ok);
  request.obj_npu_mask = 0b01;
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_THAT(entries_on(1), IsEmpty());
  EXPECT_THAT(entries_on(0), SizeIs(2));
  // Back in the mask, it adds them all again.
  request.obj_npu_mask = 0b11;
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_EQ(entries_on(1), (Entries{{50, 1}, {50, 2}}));
  ASSERT_EQ(card.remove(key), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_F(UrpfLists, AWalkGoesOnAndAnswersItsFirstFailure) {
  inject({.function = adds, .npu = 1, .nth = 2});
  EXPECT_THAT(card.create(list(50, 2, {1, 2, 3})).per_npu(), ElementsAre(result_ok, injected_failure));
  EXPECT_EQ(entries_on(1), (Entries{{50, 1}, {50, 3}}));

  // NPU 1 never had interface 2, so it deletes only interface 3; the add that fails first is the answer.
  inject({.function = adds, .npu = 1, .result = BCM_E_RESOURCE});
  calls();
  EXPECT_THAT(card.update(list(50, 2, {1, 4, 5})).per_npu(), ElementsAre(result_ok, result_out_of_resource));
  EXPECT_THAT(calls_to(deletes), ElementsAre(Called(deletes, {{"npu", 0}, {"interface", 2}}),
                                             Called(deletes, {{"npu", 0}, {"interface", 3}}),
                                             Called(deletes, {{"npu", 1}, {"interface", 3}})));
  EXPECT_EQ(entries_on(1), (Entries{{50, 1}, {50, 5}}));

  // The delete finds on each NPU what it holds.
  EXPECT_THAT(card.remove(key).per_npu(), ElementsAre(result_ok, result_ok));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// An NPU whose join fails at its first or a later entry holds only what was added there. The retry adds the rest,
// later updates change what it holds, and it leaves and joins again like any other NPU.
TEST_F(UrpfLists, AFailedJoinIsFinishedByItsRetry) {
  for (const uint64_t failing : {1, 2}) {
    SCOPED_TRACE(failing);
    srv_urpfintf_st request = list(50, 2, {1, 2, 3});
    request.obj_npu_mask = 0b01;
    ASSERT_EQ(card.create(request), result_ok);
    request.obj_npu_mask = 0b11;
    inject({.function = adds, .npu = 1, .nth = failing});
    EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, injected_failure));
    lift_faults();
    calls();

    EXPECT_EQ(card.retry(key), result_ok);
    EXPECT_THAT(calls(), ElementsAre(Called(adds, {{"npu", 1}, {"group_id", 50}, {"interface", failing}})));
    EXPECT_EQ(entries_on(1), (Entries{{50, 1}, {50, 2}, {50, 3}}));

    request = list(50, 2, {1, 3, 4});
    ASSERT_EQ(card.update(request), result_ok);
    EXPECT_THAT(calls(), testing::Each(testing::Field(&asic::JournalEntry::result, 0)));
    EXPECT_EQ(entries_on(1), entries_on(0));

    request.obj_npu_mask = 0b01;
    ASSERT_EQ(card.update(request), result_ok);
    EXPECT_THAT(entries_on(1), IsEmpty());
    request.obj_npu_mask = 0b11;
    ASSERT_EQ(card.update(request), result_ok);
    EXPECT_EQ(entries_on(1), (Entries{{50, 1}, {50, 3}, {50, 4}}));

    calls();
    ASSERT_EQ(card.remove(key), result_ok);
    EXPECT_THAT(calls(), testing::Each(testing::Field(&asic::JournalEntry::result, 0)));
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

// A retried create adds only what the failed one could not. An NPU that leaves the mask and cannot delete an entry
// there stays in it, so that the next update or the delete takes the entry away.
TEST_F(UrpfLists, ARetriedCreateAddsWhatItLacksAndAnNpuThatCannotLeaveStays) {
  inject({.function = adds, .npu = 1, .nth = 2});
  EXPECT_THAT(card.create(list(50, 2, {1, 2, 3})).per_npu(), ElementsAre(result_ok, injected_failure));
  lift_faults();
  calls();
  EXPECT_EQ(card.retry(key), result_ok);
  EXPECT_THAT(calls(), ElementsAre(Called(adds, {{"npu", 1}, {"interface", 2}})));
  EXPECT_EQ(entries_on(1), (Entries{{50, 1}, {50, 2}, {50, 3}}));

  srv_urpfintf_st request = list(50, 2, {1, 2, 3});
  request.obj_npu_mask = 0b01;
  inject({.function = deletes, .npu = 1, .nth = 2});
  EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, injected_failure));
  EXPECT_EQ(card.stored(key).obj_npu_mask, 0b11);
  EXPECT_EQ(entries_on(1), (Entries{{50, 2}}));
  lift_faults();
  calls();
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_THAT(calls(), ElementsAre(Called(deletes, {{"npu", 1}, {"interface", 2}})));
  EXPECT_EQ(card.stored(key).obj_npu_mask, 0b01);
  ASSERT_EQ(card.remove(key), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_F(UrpfLists, MoreThan256InterfacesAreRefusedAndNothingIsLost) {
  std::vector<uint32_t> interfaces;
  while (interfaces.size() < 257) interfaces.push_back(interfaces.size());
  const srv_urpfintf_st too_long = list(50, 2, interfaces);
  interfaces.pop_back();

  EXPECT_EQ(card.create(too_long), result_invalid_argument);
  EXPECT_THAT(calls(), IsEmpty());

  EXPECT_EQ(card.update(list(50, 2, interfaces)), result_ok);
  EXPECT_EQ(card.update(too_long), result_invalid_argument);
  EXPECT_EQ(hw::strict_urpf.size(0), 256);

  EXPECT_EQ(card.remove(key), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

}  // namespace
