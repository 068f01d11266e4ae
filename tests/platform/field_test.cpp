/*
 * Checks how an array merged by element carries its edits: references into an edited copy stay
 * good as it grows, and a request hands over just what it changed since its changes were last
 * forgotten.
 */
#include <gtest/gtest.h>

#include "framework/describe.h"

namespace {

using Array = vog::Elements<uint32_t>;
constexpr const framework::FieldOps& ops = framework::elements_ops<uint32_t>;

TEST(Elements, SeveralElementsOfACopyCanBeOutputsOfOneCall) {
  Array stored(max_npus, vog::Merge::by_element);
  stored.set(0, 1);
  Array copy = stored;

  const uint32_t* first = &copy.edit(0);
  copy.edit(5);

  EXPECT_EQ(first, &copy[0]);
  EXPECT_EQ(copy.size(), 6);
}

TEST(Elements, AnEmptiedArrayIsWrittenWholeOnce) {
  Array stored(max_npus, vog::Merge::by_element);
  stored.set(3, 30);
  Array request = stored;
  request.assign({7});
  ops.take_changes(&stored, &request);
  EXPECT_EQ(stored.slice(0, 4), (std::vector<uint32_t>{7, 0, 0, 0}));

  stored.set(3, 31);
  // With the earlier changes forgotten, the request carries over element 1 alone, so the 31 stored
  // meanwhile in element 3 survives.
  ops.forget_changes(&request);
  request.set(1, 8);
  ops.take_changes(&stored, &request);
  EXPECT_EQ(stored.slice(0, 4), (std::vector<uint32_t>{7, 8, 0, 31}));
}

}  // namespace
