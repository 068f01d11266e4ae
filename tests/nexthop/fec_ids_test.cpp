/*
 * Checks that FEC and ECMP ids are given back in full, either at once or through marks that a
 * later commit frees, and that the ASIC revision class stays as the first init set it. Allocation
 * writes the ids into the fixture, and the counts of the id pools show what is still held. Marks
 * and the revision class are global state, so the order of calls matters.
 */
#include "nexthop/fec_ids.h"

#include "asic/fec.h"
#include "services/config.h"
#include "support/card_test.h"

namespace {

struct Shape {
  bool second = false;
  bool pair = false;
  bool forward_class = false;
};

class FecIds : public testing::Test {
 protected:
  int allocate_three_paths(Shape shape) {
    return srv_fec_allocate_fec_id(/*trans=*/1, /*npu=*/1, shape.second, shape.pair, /*general=*/true, /*count=*/3,
                                   &fec_id, &ecmp_id, shape.forward_class, FecOwner::nhgroup);
  }

  Card card;
  // Starts at neither 0 nor an expected id, so a 0 after a call shows that the call wrote it.
  uint32_t fec_id = 99;
  uint32_t ecmp_id = 99;
};

TEST_F(FecIds, EachShapeTakesItsIdsAndGivesThemBackAtOnceOrAtTheCommit) {
  // Shape, FEC ids, ECMP ids for three paths: a pair doubles 3 to 6, and the forward class takes 8
  // ECMP ids even without `second`.
  const std::tuple<Shape, size_t, size_t> cases[] = {
      {{}, 3, 0}, {{.second = true}, 3, 1}, {{.pair = true, .forward_class = true}, 6, 8}};
  for (const auto& [shape, fec_ids, ecmp_ids] : cases) {
    ASSERT_EQ(allocate_three_paths(shape), 0);
    EXPECT_EQ(hw::fec_ids.in_use(), fec_ids);
    EXPECT_EQ(hw::ecmp_ids.in_use(), ecmp_ids);
    EXPECT_TRUE(hw::fec_ids.is_held(/*npu=*/0, fec_id));
    EXPECT_EQ(ecmp_id != 0, ecmp_ids != 0);
    // The second count is 8 for each shape, though only the last holds 8 ECMP ids; the bad-free
    // check at the end covers the others.
    srv_fec_deallocate_fec_id(/*trans=*/1, /*npu=*/1, shape.second, shape.pair, /*count=*/3, fec_id, ecmp_id,
                              /*second_count=*/8, shape.forward_class, FecOwner::nhgroup);
    EXPECT_THAT(card.leftovers(), IsEmpty());

    ASSERT_EQ(allocate_three_paths(shape), 0);
    fec_id_mark_pending_delete(/*trans=*/1, /*npu=*/1, shape.second, shape.pair, /*count=*/3, fec_id, ecmp_id,
                               shape.forward_class);
    // A mark alone frees nothing; the ids stay in use until the commit.
    EXPECT_EQ(hw::fec_ids.in_use(), fec_ids);
    fec_id_commit_pending_delete(/*trans=*/2);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
  EXPECT_EQ(hw::fec_ids.bad_frees() + hw::ecmp_ids.bad_frees(), 0);
}

TEST_F(FecIds, WithoutAnEcmpIdTheRangeGoesBack) {
  // The FEC range can still be had, so the failure comes from the ECMP id and the range must be
  // undone.
  hw::ecmp_ids.set_capacity(0);

  EXPECT_EQ(allocate_three_paths({.second = true, .pair = true}), BCM_E_RESOURCE);

  EXPECT_EQ(fec_id, 0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_F(FecIds, CommitFreesEveryMarkThatHasPathsUnderOneOwner) {
  fec_id_mark_pending_delete(/*trans=*/5, /*npu=*/0, /*has_second=*/1, /*pair=*/0, /*count=*/2, /*fec_id=*/0,
                             /*second_id=*/0x1001, /*forward_class=*/0);
  for (int i = 0; i < 1024; ++i) {
    fec_id_mark_pending_delete(/*trans=*/6, /*npu=*/0, /*has_second=*/1, /*pair=*/0, /*count=*/0, /*fec_id=*/0x4000,
                               /*second_id=*/0x1002, /*forward_class=*/0);
  }
  // One mark plus 1024 more makes 1025, so the last sits at index 1024.
  EXPECT_EQ(pending_delete_array[1024].second_id, 0x1002);
  traces();

  // Only the mark with a count of 2 leads to a delete; those with a count of 0 are dropped without
  // one.
  fec_id_commit_pending_delete(/*trans=*/7);
  fec_id_commit_pending_delete(/*trans=*/8);

  EXPECT_THAT(calls(), ElementsAre(Called("dnxsdk_fec_id_delete",
                                          {{"space", 1}, {"first_id", 0x1001}, {"count", 1}, {"owner", 215}})));
  EXPECT_THAT(traces(), ElementsAre(Traced("VOG_NHGROUP_EVENT__", {7, 5, 2, 0, 0, 0x1001})));
  EXPECT_EQ(pending_delete_array, nullptr);
}

// The revision class is taken once a process, so each version is a test of its own.
class RevisionClass : public testing::TestWithParam<std::pair<uint16_t, uint32_t>> {
 protected:
  Card card;
};

TEST_P(RevisionClass, IsThatOfTheFirstInit) {
  const auto [version, is_a0_a1] = GetParam();
  asic_type_ver = version;
  EXPECT_EQ(fia_asic_type_is_A0_A1(), 0);
  fia_asic_type_init();
  // Picks a version of the opposite class: after version 1 comes 3, which alone would give 0, yet
  // the answer must stay 1.
  asic_type_ver = is_a0_a1 != 0 ? 3 : 7;
  fia_asic_type_init();
  EXPECT_EQ(fia_asic_type_is_A0_A1(), is_a0_a1);
}

INSTANTIATE_TEST_SUITE_P(Versions, RevisionClass,
                         testing::Values(std::pair{0, 0}, std::pair{1, 1}, std::pair{2, 1}, std::pair{3, 0},
                                         std::pair{4, 1}, std::pair{5, 0}, std::pair{6, 1}, std::pair{7, 1},
                                         std::pair{8, 0}));

}  // namespace
