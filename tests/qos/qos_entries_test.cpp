/*
 * Checks the life of QoS entries of the IPv4, IPv6, MPLS, L2 and peering families, from create
 * through update and failure to delete. The tests write table objects through a Card and compare
 * the result with the hardware tables and with the reference counts kept in the stored objects.
 * Two resources are shared between entries: a policy's QoS id on a centralized platform, and port
 * ranges. Much of the code checks that each is taken once per entry and given back once, also when
 * a step fails and is repeated. The last tests trace each qualifier from its table field to its
 * place in the hardware entry.
 */
#include "asic/filter.h"
#include "asic/qos_entry.h"
#include "asic/qos_profile.h"
#include "sdk/qos_entry.h"
#include "support/card_test.h"
#include "tables/ip6qos.h"
#include "tables/ipqos.h"
#include "tables/l2qos.h"
#include "tables/mplsqos.h"
#include "tables/peerqos.h"
#include "tables/portrange.h"
#include "tables/qosid.h"

namespace {

// All families built here share the policy "gold", so on a centralized platform their entries
// count against one QoS id. The local id 33 differs from the allocated id 1 that the tests expect
// there, which shows which of the two an entry carries.
template <class Entry>
Entry entry(uint32_t index) {
  Entry request({.policy_name = "gold", .entry_index = index});
  request.qos_id_local.set(33);
  request.qos_word.set(0x51);
  return request;
}

// A range counts only with its valid flag, so both are set together. Without a destination, that
// range and its flag stay untouched.
srv_ipqos_st ipv4_entry(uint32_t index, tuk_range_t source, std::optional<tuk_range_t> destination = {}) {
  srv_ipqos_st request = entry<srv_ipqos_st>(index);
  request.src_range.set(source);
  request.src_range_valid.set(1);
  if (destination) {
    request.dst_range.set(*destination);
    request.dst_range_valid.set(1);
  }
  return request;
}

// Gives 0 when the policy has no QoS id object, so a released id and one never taken read the
// same.
uint32_t qos_id_count(const Card& card) {
  const auto* id = card.find(srv_qosid_st({.policy_name = "gold"}));
  return id != nullptr ? id->ref_cnt.get() : 0;
}

TEST(QosEntries, ShareTheirPolicysIdAndRangesAndAFailedOneGivesBackOnlyWhatItTook) {
  // The setting makes entries take a QoS id from the shared pool; without it they would carry
  // their local id and the count would stay 0.
  const Card card({.settings = {{"centralized", 1}}});
  for (const uint32_t index : {1, 2}) ASSERT_EQ(card.create(ipv4_entry(index, {1000, 2000})), result_ok);
  ASSERT_EQ(card.create(entry<srv_l2qos_st>(3)), result_ok);
  // Three entries of two families hold the one id, so the count is 3, while only the two IPv4
  // entries hold the range, so its count is 2.
  EXPECT_EQ(qos_id_count(card), 3);
  EXPECT_THAT(hw::port_range.entries(0), SizeIs(1));
  EXPECT_EQ(card.stored(srv_portrange_st({.low = 1000, .high = 2000})).port_range_refcnt, 2);
  const uint32_t range = hw::port_range.entries(0)[0].number("range_id");
  EXPECT_THAT(hw::qos_entry.entries(0),
              ElementsAre(Has({{"field_group", 40}, {"entry_group", 6}, {"qos_id", 1}, {"src_range_id", range}}),
                          Has({{"field_group", 40}, {"src_range_id", range}}),
                          Has({{"field_group", 43}, {"entry_group", 12}, {"qos_id", 1}, {"qos_word", 0x51}})));

  // Entry 4's source range already exists and is only counted again, so the one range to be
  // created is the destination, 80 to 90. The failure thus comes after the source range has been
  // taken, and create has to give that back.
  inject({.function = "dnx_filter_create_port_range"});
  EXPECT_EQ(card.create(ipv4_entry(4, {1000, 2000}, tuk_range_t{80, 90})), injected_failure);
  // Removing the failed entry must not release anything a second time. If it did, the counts below
  // would be 2 and 1, and the range could vanish while entries 1 and 2 still name it.
  ASSERT_EQ(card.remove(ipv4_entry(4, {1000, 2000})), result_ok);
  EXPECT_EQ(qos_id_count(card), 3);
  EXPECT_EQ(card.stored(srv_portrange_st({.low = 1000, .high = 2000})).port_range_refcnt, 2);

  // With the last holders gone, the range, the policy's id object and the allocated id must all be
  // released; a count left too high would show in one of these checks.
  for (const uint32_t index : {1, 2}) ASSERT_EQ(card.remove(ipv4_entry(index, {1000, 2000})), result_ok);
  ASSERT_EQ(card.remove(entry<srv_l2qos_st>(3)), result_ok);
  EXPECT_THAT(hw::qos_entry.entries(0), IsEmpty());
  EXPECT_THAT(hw::port_range.entries(0), IsEmpty());
  EXPECT_EQ(card.find(srv_qosid_st({.policy_name = "gold"})), nullptr);
  EXPECT_EQ(hw::qos_ids.in_use(), 0);
}

// An entry with both ranges names each in its entry. A delete that fails keeps them while the entry stays; its repeat
// gives them back with the entry and leaves the source range that another entry shares.
TEST(QosEntries, AnEntryNamesBothItsRangesAndGivesThemBackOnce) {
  const Card card;
  ASSERT_EQ(card.create(ipv4_entry(1, {1000, 2000}, tuk_range_t{80, 90})), result_ok);
  ASSERT_EQ(card.create(ipv4_entry(2, {1000, 2000})), result_ok);
  // Looks the id up in the hardware by direction, 0 for source and 1 for destination, so the test
  // does not depend on how ids are numbered. at(0) throws if there is no such range.
  const auto range_id = [&](uint32_t direction) {
    return hw::port_range.entries_where(0, {{"direction", direction}}).at(0).number("range_id");
  };
  EXPECT_THAT(hw::qos_entry.entries(0), ElementsAre(Has({{"src_range_id", range_id(0)}, {"dst_range_id", range_id(1)}}),
                                                    Has({{"src_range_id", range_id(0)}})));

  inject({.function = "dnxsdk_ipv4_qos_field_group_entry_delete"});
  EXPECT_EQ(card.remove(ipv4_entry(1, {1000, 2000}, tuk_range_t{80, 90})), injected_failure);
  // The entry is still in hardware and names both ranges, so neither may be released yet. The
  // source range's count of 2 stands for entries 1 and 2.
  EXPECT_THAT(hw::port_range.entries(0), SizeIs(2));
  EXPECT_EQ(card.stored(srv_portrange_st({.low = 1000, .high = 2000})).port_range_refcnt, 2);
  ASSERT_EQ(card.remove(ipv4_entry(1, {1000, 2000}, tuk_range_t{80, 90})), result_ok);
  EXPECT_THAT(hw::qos_entry.entries(0), ElementsAre(Has({{"entry_id", 2}})));
  // The destination range had one holder and is destroyed; the source range drops from 2 to 1 and
  // stays for entry 2.
  EXPECT_THAT(hw::port_range.entries(0), ElementsAre(Has({{"direction", 0}})));
  EXPECT_EQ(card.stored(srv_portrange_st({.low = 1000, .high = 2000})).port_range_refcnt, 1);
}

// An IPv6 entry takes its ranges too, and names them at its own places.
TEST(QosEntries, AnIpv6EntryTakesItsRanges) {
  const Card card;
  srv_ip6qos_st v6 = entry<srv_ip6qos_st>(1);
  v6.src_range.set({1000, 2000});
  v6.src_range_valid.set(1);
  ASSERT_EQ(card.create(v6), result_ok);
  EXPECT_THAT(hw::port_range.entries(0), ElementsAre(Has({{"direction", 0}, {"low", 1000}, {"high", 2000}})));
  // The range's id is read back from the range table, which ties the entry to the very range that
  // was created for it.
  EXPECT_THAT(hw::qos_entry.entries(0),
              ElementsAre(Has({{"src_range_id", hw::port_range.entries(0).at(0).number("range_id")}})));
  ASSERT_EQ(card.remove(v6), result_ok);
  EXPECT_THAT(hw::port_range.entries(0), IsEmpty());
}

// An update programs nothing, so the delete gives back the range and the entry that create made.
// An entry whose policy gets no QoS id is not added, and fails with the SDK's answer, mapped; one above 0 stands.
TEST(QosEntries, AnEntryWhosePolicyGetsNoQosIdFailsWithTheSdksAnswer) {
  const Card card({.settings = {{"centralized", 1}}});
  // The second pair injects the answer 1, which is no negative SDK error code. It still counts as
  // a failure, so a check for values below 0 alone would let that entry through.
  for (const auto& [answer, index] : {std::pair{BCM_E_RESOURCE, 1U}, {1, 2U}}) {
    SCOPED_TRACE(answer);
    inject({.function = "dnxsdk_qos_id_req", .result = answer});
    EXPECT_EQ(card.create(entry<srv_ipqos_st>(index)), tuk_table_bcm_error_to_gulvatno(answer));
    EXPECT_THAT(hw::qos_entry.entries(0), IsEmpty());
    // No count may be left behind by the failed create, or the policy's id could never be
    // released.
    EXPECT_EQ(qos_id_count(card), 0);
  }
  // The injected answer is used up by now, so the retry of entry 2 gets an id. Entry 1 is not
  // retried and holds none, hence one entry and a count of 1.
  ASSERT_EQ(card.retry(entry<srv_ipqos_st>(2)), result_ok);
  EXPECT_THAT(hw::qos_entry.entries(0), SizeIs(1));
  EXPECT_EQ(qos_id_count(card), 1);
}

TEST(QosEntries, AnUpdateThatMovesTheRangeOrGroupLeavesTheDeleteWhatCreateMade) {
  const Card card;
  ASSERT_EQ(card.create(ipv4_entry(1, {1000, 2000})), result_ok);
  ASSERT_EQ(card.create(ipv4_entry(2, {80, 90})), result_ok);
  // The moved object names the range of entry 2 and the second field group, neither of which entry
  // 1 has in hardware.
  srv_ipqos_st moved = ipv4_entry(1, {80, 90});
  moved.alt_group.set(1);
  ASSERT_EQ(card.update(moved), result_ok);

  // The delete is handed the moved values but has to act on what create took. Going by the new
  // values, it would look for the entry in field group 114 instead of 40, and would drop entry 2's
  // reference on 80 to 90 while leaking 1000 to 2000.
  ASSERT_EQ(card.remove(moved), result_ok);
  EXPECT_THAT(hw::qos_entry.entries(0), ElementsAre(Has({{"entry_id", 2}})));
  EXPECT_THAT(hw::port_range.entries(0), SizeIs(1));
  EXPECT_EQ(card.find(srv_portrange_st({.low = 1000, .high = 2000})), nullptr);
  // Still 1, entry 2's own reference: the update did not add one, and the delete did not take one.
  EXPECT_EQ(card.stored(srv_portrange_st({.low = 80, .high = 90})).port_range_refcnt, 1);
}

TEST(QosEntries, ASourceRangeThatCannotBeMadeFailsTheCreate) {
  const Card card;
  inject({.function = "dnx_filter_create_port_range", .result = BCM_E_RESOURCE});
  // Both ranges are asked for and the first creation fails. The empty range table shows that the
  // destination range is not left behind either.
  EXPECT_EQ(card.create(ipv4_entry(1, {1, 2}, tuk_range_t{3, 4})), code_of(BCM_E_RESOURCE));
  EXPECT_THAT(hw::port_range.entries(0), IsEmpty());
  EXPECT_THAT(hw::qos_entry.entries(0), IsEmpty());
}

TEST(QosEntries, OffACentralizedPlatformCarryTheirOwnIdAndTakeNone) {
  const Card card;
  ASSERT_EQ(card.create(entry<srv_mplsqos_st>(1)), result_ok);
  // The id is the entry's own 33, and no id object exists for the policy, so a delete has no
  // reference to give back.
  EXPECT_THAT(hw::qos_entry.entries(0), ElementsAre(Has({{"field_group", 42}, {"entry_group", 11}, {"qos_id", 33}})));
  EXPECT_EQ(card.find(srv_qosid_st({.policy_name = "gold"})), nullptr);
}

TEST(QosEntries, TheSecondGroupsServeEntriesThatAskForThem) {
  const Card card;
  srv_ip6qos_st request = entry<srv_ip6qos_st>(1);
  request.alt_group.set(1);
  ASSERT_EQ(card.create(request), result_ok);
  srv_mplsqos_st mpls = entry<srv_mplsqos_st>(2);
  mpls.alt_group.set(1);
  ASSERT_EQ(card.create(mpls), result_ok);
  srv_l2qos_st l2 = entry<srv_l2qos_st>(3);
  l2.alt_group.set(1);
  ASSERT_EQ(card.create(l2), result_ok);
  srv_ipqos_st ipv4 = entry<srv_ipqos_st>(4);
  ipv4.alt_group.set(1);
  ASSERT_EQ(card.create(ipv4), result_ok);
  // The table lists entries by field group, not in the order they were made: the IPv4 entry,
  // created last, comes first with group 114.
  EXPECT_THAT(
      hw::qos_entry.entries(0),
      ElementsAre(Has({{"field_group", 114}, {"entry_group", 52}}), Has({{"field_group", 115}, {"entry_group", 53}}),
                  Has({{"field_group", 116}, {"entry_group", 54}}), Has({{"field_group", 117}, {"entry_group", 55}})));
  // The second word that the add answers, here the group's bank, is kept with the entry.
  EXPECT_EQ(card.stored(ipv4).entry_aux, 52);
  EXPECT_EQ(card.stored(request).entry_aux, 53);
  calls();
  ASSERT_EQ(card.remove(request), result_ok);
  // The delete must name the same pair of groups as the add, 115 and 53, and not the first IPv6
  // groups, 41 and 7.
  EXPECT_THAT(calls(), Contains(Called("dnxsdk_ipv6_qos_field_group_entry_delete",
                                       {{"entry_group", 53}, {"field_group", 115}})));
}

// A failed delete of any family, L2 and peering too, is reported and keeps the QoS id while the entry stays; its
// repeat removes the entry and gives the id back. An entry that the hardware no longer has is gone with its object,
// and gives the id back too.
TEST(QosEntries, AFailedDeleteIsReportedAndRepeatedOnlyForTheEntry) {
  // Pairs the SDK delete to make fail with a function that creates the family's entry when passed
  // true and removes it when passed false, so one loop can serve four different table types.
  struct Family {
    const char* sdk_delete;
    std::function<tuk_gulvatno(const Card&, bool)> write;
  };
  // The first argument only carries the type. The index is captured by value because the returned
  // function outlives this call.
  const auto of = []<class Entry>(Entry /*kind*/, uint32_t index) {
    return [index](const Card& card, bool create) {
      return create ? card.create(entry<Entry>(index)) : card.remove(entry<Entry>(index));
    };
  };
  const std::vector<Family> families = {
      {"dnxsdk_ipv4_qos_field_group_entry_delete", of(srv_ipqos_st{}, 1)},
      {"dnxsdk_ipv6_qos_field_group_entry_delete", of(srv_ip6qos_st{}, 2)},
      {"dnxsdk_mpls_qos_field_group_entry_delete", of(srv_mplsqos_st{}, 3)},
      {"dnxsdk_l2_qos_field_group_entry_delete", of(srv_l2qos_st{}, 6)},
  };
  const Card card({.settings = {{"centralized", 1}}});
  // This extra L2 entry stays through the whole loop. It keeps the policy's count at 1 or more, so
  // the id object is still there after the last family is removed, and it accounts for the second
  // row of group 43 below.
  ASSERT_EQ(card.create(entry<srv_l2qos_st>(4)), result_ok);
  for (const Family& family : families) ASSERT_EQ(family.write(card, true), result_ok);
  EXPECT_THAT(
      hw::qos_entry.entries(0),
      ElementsAre(Has({{"field_group", 40}, {"entry_group", 6}}), Has({{"field_group", 41}, {"entry_group", 7}}),
                  Has({{"field_group", 42}, {"entry_group", 11}}), Has({{"field_group", 43}, {"entry_group", 12}}),
                  Has({{"field_group", 43}, {"entry_group", 12}})));
  // Four families and the extra entry make 5. Each pass expects the number unchanged after the
  // failed delete and one lower after the repeat, so it ends at 1.
  size_t left = families.size() + 1;
  for (const Family& family : families) {
    SCOPED_TRACE(family.sdk_delete);
    inject({.function = family.sdk_delete});
    EXPECT_EQ(family.write(card, false), injected_failure);
    EXPECT_THAT(hw::qos_entry.entries(0), SizeIs(left));
    EXPECT_EQ(qos_id_count(card), left);
    ASSERT_EQ(family.write(card, false), result_ok);
    // The decrement happens inside this check, and the next line relies on the lowered value; keep
    // the two in this order.
    EXPECT_THAT(hw::qos_entry.entries(0), SizeIs(--left));
    EXPECT_EQ(qos_id_count(card), left);
  }
  // A peering entry, which holds no QoS id, stays as well for the repeat.
  const srv_peerqos_st peer({.entry_index = 7});
  ASSERT_EQ(card.create(peer), result_ok);
  inject({.function = "dnxsdk_peer_qos_field_group_entry_delete"});
  EXPECT_EQ(card.remove(peer), injected_failure);
  // Filtered by field group 39, as the extra L2 entry is still in the table.
  EXPECT_THAT(hw::qos_entry.entries_where(0, {{"field_group", 39}}), SizeIs(1));
  ASSERT_EQ(card.remove(peer), result_ok);
  EXPECT_THAT(hw::qos_entry.entries_where(0, {{"field_group", 39}}), IsEmpty());

  ASSERT_EQ(card.create(entry<srv_ipqos_st>(5)), result_ok);
  ASSERT_EQ(qos_id_count(card), 2);
  // Takes the entry out of the hardware directly, by field group and entry id, without the card
  // knowing. The card's own delete then finds nothing there.
  ASSERT_EQ(hw::qos_entry.erase(0, {40, card.stored(entry<srv_ipqos_st>(5)).entry_id.get()}), BCM_E_NONE);
  // The error is reported, yet unlike after the injected failures the object goes away and its
  // reference is returned: the count falls from 2 to 1. Keeping the object would leave a delete
  // that could never succeed.
  EXPECT_EQ(card.remove(entry<srv_ipqos_st>(5)), code_of(BCM_E_NOT_FOUND));
  EXPECT_EQ(card.find(entry<srv_ipqos_st>(5)), nullptr);
  EXPECT_EQ(qos_id_count(card), 1);
}

// Each family's entry of NPU 1 names that NPU in its add's and its delete's descriptor, where the hardware looks.
TEST(QosEntries, AnEntryNamesItsNpuInItsDescriptors) {
  const Card card({.settings = {{"centralized", 1}}});
  // Works on its own copy of the request, so any family's table type with an NPU id can be passed.
  const auto on_npu_1 = []<class Entry>(Entry request) {
    request.npu_id.set(1);
    return request;
  };
  // Each family's entry is removed before the next one is written, which is what lets the check
  // expect exactly one entry on NPU 1.
  const auto written = [&](auto request) {
    EXPECT_EQ(card.create(request), result_ok);
    EXPECT_THAT(hw::qos_entry.entries(1), SizeIs(1));
    EXPECT_EQ(card.remove(request), result_ok);
    EXPECT_THAT(hw::qos_entry.entries(1), IsEmpty());
  };
  written(on_npu_1(entry<srv_ipqos_st>(1)));
  written(on_npu_1(entry<srv_ip6qos_st>(2)));
  written(on_npu_1(entry<srv_mplsqos_st>(3)));
  written(on_npu_1(entry<srv_l2qos_st>(4)));
  // Built directly, since a peering entry takes no policy name or local QoS id from the shared
  // helper.
  written(on_npu_1(srv_peerqos_st({.entry_index = 5})));

  // A descriptor of another NPU than the call's is refused.
  ipv4_qos_entry_desc_t desc;
  desc.field_group = 40;
  desc.npu = 0;
  uint32_t entry_id = 0;
  uint32_t entry_aux = 0;
  EXPECT_EQ(dnxsdk_ipv4_qos_field_group_entry_add(1, &desc, &entry_id, &entry_aux, nullptr, 6), BCM_E_PARAM);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Qualifiers 1 to 7 of an IPv4 or MPLS entry numbered 1 to 11, pairs first element first; all valid but qualifier 2.
void set_first_seven_qualifiers(auto& entry) {
  entry.qual1.set(1);
  entry.qual2.set(2);
  entry.qual3.set(0, 3);
  entry.qual3.set(1, 4);
  entry.qual4.set(0, 5);
  entry.qual4.set(1, 6);
  entry.qual5.set(0, 7);
  entry.qual5.set(1, 8);
  entry.qual6.set(0, 9);
  entry.qual6.set(1, 10);
  entry.qual7.set(11);
  // The braced list needs pointers of one type, which holds because the flags share a field type.
  for (auto* valid : {&entry.qual1_valid, &entry.qual3_valid, &entry.qual4_valid, &entry.qual5_valid,
                      &entry.qual6_valid, &entry.qual7_valid}) {
    valid->set(1);
  }
}

// Each valid qualifier of an IP or MPLS entry reaches the entry under its number; pairs read as one number, the first
// element high. Qualifier 2 is left invalid and does not.
TEST(QosEntries, EachValidQualifierOfAnIpOrMplsEntryReachesTheEntry) {
  const Card card;
  srv_ipqos_st v4 = entry<srv_ipqos_st>(1);
  set_first_seven_qualifiers(v4);
  // Numbering goes on from the helper's 11, so 1 to 21 each appear once in the IPv4 entry.
  v4.qual8.set(0, 12);
  v4.qual8.set(1, 13);
  v4.qual9.set(0, 14);
  v4.qual9.set(1, 15);
  v4.qual10.set(0, 16);
  v4.qual10.set(1, 17);
  v4.qual11.set(0, 18);
  v4.qual11.set(1, 19);
  v4.qual12.set(20);
  v4.qual13.set(21);
  // The IPv4 entry turns qualifier 2 on here, after the helper left it off; the MPLS entry does
  // not, so the two cover both cases.
  for (auto* valid : {&v4.qual2_valid, &v4.qual8_valid, &v4.qual9_valid, &v4.qual10_valid, &v4.qual11_valid,
                      &v4.qual12_valid, &v4.qual13_valid}) {
    valid->set(1);
  }
  ASSERT_EQ(card.create(v4), result_ok);

  srv_mplsqos_st mpls = entry<srv_mplsqos_st>(2);
  set_first_seven_qualifiers(mpls);
  ASSERT_EQ(card.create(mpls), result_ok);

  const std::vector<Values> entries = hw::qos_entry.entries(0);
  ASSERT_THAT(entries, SizeIs(2));
  // Compared as a whole, so a value too many fails as well as one missing. The shift follows the
  // width of a pair's elements: 3 and 4 of 8 bits give 0x0304, 14 and 15 of 16 bits give 14 << 16
  // | 15, and 5 and 6 of 32 bits give 5 << 32 | 6, which needs a 64-bit operand.
  EXPECT_EQ(entries[0], Values({{"field_group", 40},
                                {"entry_id", 1},
                                {"entry_group", 6},
                                {"qos_id", 33},
                                {"qos_word", 0x51},
                                {"format", 1},
                                {"qual1", 1},
                                {"qual2", 2},
                                {"qual3", 0x0304},
                                {"qual4", int64_t{5} << 32 | 6},
                                {"qual5", int64_t{7} << 32 | 8},
                                {"qual6", 0x090A},
                                {"qual7", 11},
                                {"qual8", 0x0C0D},
                                {"qual9", 14 << 16 | 15},
                                {"qual10", 16 << 16 | 17},
                                {"qual11", 18 << 16 | 19},
                                {"qual12", 20},
                                {"qual13", 21}}));
  // Qualifier 2 was given a value but no valid flag, so it is absent rather than 0. Qualifier 4
  // packs into 16 bits here, 0x0506, where the IPv4 entry uses two 32-bit halves.
  EXPECT_EQ(entries[1], Values({{"field_group", 42},
                                {"entry_id", 2},
                                {"entry_group", 11},
                                {"qos_id", 33},
                                {"qos_word", 0x51},
                                {"format", 1},
                                {"qual1", 1},
                                {"qual3", 0x0304},
                                {"qual4", 0x0506},
                                {"qual5", int64_t{7} << 32 | 8},
                                {"qual6", 0x090A},
                                {"qual7", 11}}));
}

TEST(QosEntries, CopyOnlyValidQualifiersToTheirPlaces) {
  const Card card;
  srv_l2qos_st l2 = entry<srv_l2qos_st>(1);
  std::array<uint8_t, 32> block{};
  // Only the first and last bytes are set, so a reversed or shortened copy would be noticed.
  block[0] = 0xAB;
  block[31] = 0x01;
  l2.qual9.set(block);
  l2.qual9_valid.set(1);
  // The extra value gets no flag of its own here and reaches the entry along with qualifier 9.
  l2.qual9_extra.set(6);
  l2.qual1.set(0, 7);  // not valid
  ASSERT_EQ(card.create(l2), result_ok);

  srv_peerqos_st peer({.entry_index = 2});
  peer.peer_word1.set(5);
  peer.qual5.set(0, 0x12);
  peer.qual5.set(1, 0x34);
  peer.qual5_valid.set(1);
  // Each half keeps its low nine bits: 0xFFFF becomes 0x01FF, and 0x0200, whose only bit is the
  // tenth, becomes 0. Together they read 0x01FF0000.
  peer.qual8.set(0, 0xFFFF);
  peer.qual8.set(1, 0x0200);
  peer.qual8_valid.set(1);
  ASSERT_EQ(card.create(peer), result_ok);

  const std::vector<Values> entries = hw::qos_entry.entries(0);
  ASSERT_THAT(entries, SizeIs(2));
  // 32 bytes print as 64 hex digits: two for the first byte, 60 zeros for the 30 between, and two
  // for the last.
  const std::string qual9 = "ab" + std::string(60, '0') + "01";
  // The peering entry was made second but comes first, as its field group 39 is below 43. Its
  // first word takes the place of the QoS id, and the second, never set, reads 0.
  EXPECT_EQ(entries[0], Values({{"field_group", 39},
                                {"entry_id", 2},
                                {"entry_group", 0},
                                {"qos_id", 5},
                                {"qos_word", 0},
                                {"format", 1},
                                {"qual7", 0x1234},
                                {"qual13", 0x01FF0000}}));
  // The 7 written to qualifier 1 does not appear, because that qualifier was never marked valid.
  EXPECT_EQ(entries[1], Values({{"field_group", 43},
                                {"entry_id", 1},
                                {"entry_group", 12},
                                {"qos_id", 33},
                                {"qos_word", 0x51},
                                {"format", 1},
                                {"qual9", qual9},
                                {"qual9_extra", 6}}));
}

// Every qualifier of an L2 entry and of a peering entry, all valid, each to its own place; the peering entry's fifth to
// seventh pairs take the L2 entry's seventh, fifth and sixth places.
TEST(QosEntries, EveryQualifierOfAnL2OrPeeringEntryReachesItsPlace) {
  const Card card;
  srv_l2qos_st l2 = entry<srv_l2qos_st>(1);
  const std::array pairs = {&l2.qual1, &l2.qual2, &l2.qual3, &l2.qual4, &l2.qual5, &l2.qual6, &l2.qual7};
  // Pair i holds 2i + 1 and 2i + 2, so the first reads 0x0102 and the seventh 0x0D0E, and no two
  // pairs are alike.
  for (uint8_t i = 0; i < pairs.size(); ++i) {
    pairs[i]->set(0, 2 * i + 1);
    pairs[i]->set(1, 2 * i + 2);
  }
  l2.qual8.set(0, 15);
  l2.qual8.set(1, 16);
  std::array<uint8_t, 32> block{};
  block[0] = 0x11;
  block[31] = 0x22;
  l2.qual9.set(block);
  l2.qual10.set(17);
  l2.qual11.set(18);
  l2.qual12.set(19);
  // The two extra values follow the numbering but have no entry in the list of valid flags below.
  l2.qual8_extra.set(20);
  l2.qual9_extra.set(21);
  for (auto* valid :
       {&l2.qual1_valid, &l2.qual2_valid, &l2.qual3_valid, &l2.qual4_valid, &l2.qual5_valid, &l2.qual6_valid,
        &l2.qual7_valid, &l2.qual8_valid, &l2.qual9_valid, &l2.qual10_valid, &l2.qual11_valid, &l2.qual12_valid}) {
    valid->set(1);
  }
  ASSERT_EQ(card.create(l2), result_ok);

  srv_peerqos_st peer({.entry_index = 2});
  peer.peer_word1.set(0x61);
  peer.peer_word2.set(0x62);
  const std::array peer_pairs = {&peer.qual1, &peer.qual2, &peer.qual3, &peer.qual4,
                                 &peer.qual5, &peer.qual6, &peer.qual7};
  // The same numbers as in the L2 pairs, so comparing the two expected entries shows directly
  // which peering pair lands elsewhere.
  for (uint8_t i = 0; i < peer_pairs.size(); ++i) {
    peer_pairs[i]->set(0, 2 * i + 1);
    peer_pairs[i]->set(1, 2 * i + 2);
  }
  // Both values fit in nine bits, so they arrive whole, the first in the upper 16 bits:
  // 0x01230045.
  peer.qual8.set(0, 0x123);
  peer.qual8.set(1, 0x45);
  for (auto* valid : {&peer.qual1_valid, &peer.qual2_valid, &peer.qual3_valid, &peer.qual4_valid, &peer.qual5_valid,
                      &peer.qual6_valid, &peer.qual7_valid, &peer.qual8_valid}) {
    valid->set(1);
  }
  ASSERT_EQ(card.create(peer), result_ok);

  const std::vector<Values> entries = hw::qos_entry.entries(0);
  ASSERT_THAT(entries, SizeIs(2));
  // The fifth pair, 9 and 10, is found at qual7 as 0x090A; the sixth, 11 and 12, at qual5 as
  // 0x0B0C; the seventh, 13 and 14, at qual6 as 0x0D0E. The first four keep their numbers.
  EXPECT_EQ(entries[0], Values({{"field_group", 39},
                                {"entry_id", 2},
                                {"entry_group", 0},
                                {"qos_id", 0x61},
                                {"qos_word", 0x62},
                                {"format", 1},
                                {"qual1", 0x0102},
                                {"qual2", 0x0304},
                                {"qual3", 0x0506},
                                {"qual4", 0x0708},
                                {"qual5", 0x0B0C},
                                {"qual6", 0x0D0E},
                                {"qual7", 0x090A},
                                {"qual13", 0x01230045}}));
  // Here each pair stays under its own number. Qualifier 8 is the wide one, with 15 in the upper
  // 32 bits and 16 in the lower.
  EXPECT_EQ(entries[1], Values({{"field_group", 43},
                                {"entry_id", 1},
                                {"entry_group", 12},
                                {"qos_id", 33},
                                {"qos_word", 0x51},
                                {"format", 1},
                                {"qual1", 0x0102},
                                {"qual2", 0x0304},
                                {"qual3", 0x0506},
                                {"qual4", 0x0708},
                                {"qual5", 0x090A},
                                {"qual6", 0x0B0C},
                                {"qual7", 0x0D0E},
                                {"qual8", int64_t{15} << 32 | 16},
                                {"qual9", "11" + std::string(60, '0') + "22"},
                                {"qual10", 17},
                                {"qual11", 18},
                                {"qual12", 19},
                                {"qual8_extra", 20},
                                {"qual9_extra", 21}}));
}

}  // namespace
