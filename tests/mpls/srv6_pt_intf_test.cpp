/*
 * Takes one interface through create, update and remove, checking the stored entry and the SDK
 * calls, then checks that create answers an injected failure's code.
 */
#include "tables/srv6_pt_intf.h"

#include "asic/srv6.h"
#include "support/card_test.h"

namespace {

TEST(Srv6PathTracing, EachChangeIsOneCallWithTheAttributesInOrder) {
  const Card card;
  srv_srv6_pt_intf_st intf({.pt_attr3 = 0x1234});
  intf.pt_attr1.set(1);
  intf.pt_attr2.set(2);
  intf.pt_attr4.set(4);
  ASSERT_EQ(card.create(intf), result_ok);
  intf.pt_attr4.set(5);
  ASSERT_EQ(card.update(intf), result_ok);
  // Read before the removal: the update turned pt_attr4 from 4 into 5 and kept the others.
  EXPECT_THAT(hw::srv6_pt_intf.entries(0), ElementsAre(Has({{"pt_attr1", 1}, {"pt_attr2", 2}, {"pt_attr4", 5}})));
  ASSERT_EQ(card.remove(intf), result_ok);

  // The match is exact, so an extra call per attribute would fail here.
  EXPECT_THAT(calls(), ElementsAre(Called("dnxsdk_j2_srv6_pt_intf_update", {{"pt_attr4", 4}, {"operation", 1}}),
                                   Called("dnxsdk_j2_srv6_pt_intf_update", {{"pt_attr4", 5}, {"operation", 2}}),
                                   Called("dnxsdk_j2_srv6_pt_intf_update", {{"operation", 3}})));

  inject({.function = "dnxsdk_j2_srv6_pt_intf_update"});
  EXPECT_EQ(card.create(intf), injected_failure);
}

}  // namespace
