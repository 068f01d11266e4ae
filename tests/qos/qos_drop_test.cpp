/*
 * Checks that a shared QoS object's drop bitmap becomes filter entries, one per set bit, and that
 * no entry is left over after a delete, a failed create or a repeated delete. Each test drives its
 * own Card, then compares the hardware tables, the recorded SDK calls or the stored object. A last
 * test covers how remote credit words are passed on.
 */
#include "asic/filter.h"
#include "asic/tm.h"
#include "support/card_test.h"
#include "tables/qosshared.h"
#include "tables/tmremotecredit.h"

namespace {

// The bitmap takes no part in finding the object, so tests pass 0 to look up or remove one made
// with other bits.
srv_qosshared_st drops(uint8_t bitmap) {
  srv_qosshared_st request({.sys_port_id = 0x0124});
  request.is_bundle.set(1);
  request.qos_group_drop_bitmap.set(bitmap);
  return request;
}

class QosDrops : public OnBothGenerations {};
ON_BOTH_GENERATIONS(QosDrops);

TEST_P(QosDrops, EachDroppedGroupOfABundleGetsAnEntry) {
  const Card card({.generation = generation()});
  // 0x05 sets bits 0 and 2. Bit n gives user header value 2n + 1, hence 1 and 5. The bundle flag
  // adds 0x8000 to the port, so 0x0124 is matched as 0x8124.
  ASSERT_EQ(card.create(drops(0x05)), result_ok);
  const Values common{{"stage", 44},
                      {"group", 19},
                      {"dst_port_ext", 0x8124},
                      {"dst_port_ext_mask", 0xFFFF},
                      {"user_header_1_mask", 0xF},
                      {"action_0x27", generation() == 2 ? 1 : 0},
                      {"priority", 0x7FFFFFFF},
                      {"installed", true}};
  EXPECT_THAT(hw::tcam_entry.entries(0), ElementsAre(testing::AllOf(Has(common), Has({{"user_header_1", 1}})),
                                                     testing::AllOf(Has(common), Has({{"user_header_1", 5}}))));
  EXPECT_EQ(card.stored(drops(0)).hw_entry_ids->count, 2);

  // Both entries go although this bitmap is 0: the delete follows the entry ids kept in the
  // object.
  ASSERT_EQ(card.remove(drops(0)), result_ok);
  EXPECT_THAT(hw::tcam_entry.entries(0), IsEmpty());
  EXPECT_THAT(calls_to(generation() == 2 ? "dnx_filter_field_entry_delete" : "dnx_filter_field_entry_destroy"),
              SizeIs(2));
}

// An L2 port's entries are of the L2 field group, and its plain port is matched as it is. The first generation
// destroys each entry with a trace.
TEST(QosDrops, AnL2PortsEntriesAreOfTheL2Group) {
  const Card card({.generation = 1});
  srv_qosshared_st request({.sys_port_id = 0x0122});
  request.is_l2.set(1);
  // Bit 7 gives 2 * 7 + 1 = 15, the highest value that fits the header's mask of 0xF.
  request.qos_group_drop_bitmap.set(0x80);
  ASSERT_EQ(card.create(request), result_ok);
  EXPECT_THAT(hw::tcam_entry.entries(0),
              ElementsAre(Has({{"group", 17}, {"dst_port_ext", 0x0122}, {"user_header_1", 15}})));
  ASSERT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(calls_to("dnx_filter_field_entry_destroy"), SizeIs(1));
  EXPECT_THAT(traces(), Contains(Traced("VOG_QOSPROFILE_EVENT__", {0, 1, 44, 0})));
}

TEST(QosDrops, NoDroppedGroupRecordsNothing) {
  const Card card;
  ASSERT_EQ(card.create(drops(0)), result_ok);
  // The id list stays unset, rather than set with a count of 0.
  EXPECT_FALSE(card.stored(drops(0)).hw_entry_ids.is_set());
  EXPECT_THAT(hw::tcam_entry.entries(0), IsEmpty());
}

TEST(QosDrops, AFailedThirdEntryTakesTheFirstTwoAway) {
  const Card card;
  // Three bits need three installs. When the third fails, create itself must take back the first
  // two.
  inject({.function = "dnx_filter_field_entry_install", .nth = 3});
  EXPECT_EQ(card.create(drops(0x07)), static_cast<tuk_gulvatno>(BCM_E_INTERNAL));
  EXPECT_THAT(hw::tcam_entry.entries(0), IsEmpty());
  ASSERT_EQ(card.remove(drops(0)), result_ok);
}

TEST(QosDrops, ADeleteThatStopsKeepsOnlyTheEntriesLeft) {
  const Card card;
  ASSERT_EQ(card.create(drops(0x07)), result_ok);
  // The first of three deletes succeeds and the second fails, so the stored count must drop to 2
  // for the repeat to ask only for entries that still exist.
  inject({.function = "dnx_filter_field_entry_delete", .nth = 2});
  EXPECT_EQ(card.remove(drops(0)), static_cast<tuk_gulvatno>(BCM_E_INTERNAL));
  EXPECT_EQ(card.stored(drops(0)).hw_entry_ids->count, 2);
  EXPECT_THAT(hw::tcam_entry.entries(0), SizeIs(2));

  ASSERT_EQ(card.remove(drops(0)), result_ok);
  EXPECT_THAT(hw::tcam_entry.entries(0), IsEmpty());
}

TEST(RemoteCredit, PassesTheSecondWordFirst) {
  const Card card;
  srv_tmremotecredit_st credit({.credit_word1 = 1, .credit_word2 = 2});
  credit.credit_word3.set(3);
  ASSERT_EQ(card.create(credit), result_ok);
  // Word 2 is the destination and word 1 the credit; swapping them would still compile.
  EXPECT_THAT(hw::remote_credit.entries(0),
              ElementsAre(Values({{"destination", 2}, {"credit", 1}, {"credit_mode", 3}})));

  inject({.result = BCM_E_PARAM});
  EXPECT_EQ(card.create(srv_tmremotecredit_st({.credit_word1 = 4})), static_cast<tuk_gulvatno>(BCM_E_PARAM));
}

}  // namespace
