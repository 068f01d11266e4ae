#include <algorithm>

#include "asic/l2_port.h"
#include "asic/srv6.h"
#include "mpls/srv6sid_server.h"
#include "services/interfaces.h"
#include "services/settings.h"
#include "support/card_test.h"
#include "tables/srv6sid.h"

namespace {

using testing::HasSubstr;

// The in-LIF range of the stand-in: SIDs take them from its start, and locators its last 16.
constexpr uint32_t first_inlif = 0x50000;
constexpr uint32_t first_locator_inlif = first_inlif + 1024 - 16;

srv_srv6sid_st sid(const char* address, uint32_t action, const char* mask = "ffff:ffff:ffff:ffff::") {
  srv_srv6sid_st object({.sid = ipv6_bytes(address), .sid_mask = ipv6_bytes(mask)});
  object.action.set(action);
  object.endx_param.set(11);
  object.adj_param.set(22);
  return object;
}

// A uA SID with a 6-byte locator and nothing in the mask behind it.
srv_srv6sid_st local_ua(const char* address) {
  srv_srv6sid_st object = sid(address, 33, "ffff:ffff:ffff::");
  object.sid_format.set(2);
  return object;
}

uint32_t in_lif_of(const Card& card, const srv_srv6sid_st& key) { return card.stored(key).decap_tunnel_id; }

TEST(Srv6SidIds, SidsOfOneLocatorShareItsInLifAndTheLastOneFreesIt) {
  const Card card;
  ASSERT_EQ(card.create(sid("fc00:0:1:2:e001::", 3)), result_ok);
  ASSERT_EQ(card.create(sid("fc00:0:1:2:e002::", 3)), result_ok);
  EXPECT_EQ(in_lif_of(card, sid("fc00:0:1:2:e001::", 3)), first_inlif);
  EXPECT_EQ(in_lif_of(card, sid("fc00:0:1:2:e002::", 3)), first_inlif + 1);
  EXPECT_EQ(tuk_locator_created_list[0].ref_count, 2);
  EXPECT_EQ(tuk_locator_created_list[0].inlif, first_locator_inlif);

  // A 6-byte locator matches the first 6 bytes alone, whatever bytes 6 and 7 hold.
  srv_srv6sid_st six_bytes = sid("fc00:0:2:7::", 3);
  six_bytes.sid_format.set(2);
  srv_srv6sid_st other_function = sid("fc00:0:2:108::", 3);
  other_function.sid_format.set(2);
  ASSERT_EQ(card.create(six_bytes), result_ok);
  ASSERT_EQ(card.create(other_function), result_ok);
  EXPECT_EQ(tuk_locator_created_list[1].ref_count, 2);
  EXPECT_EQ(tuk_locator_created_list[1].inlif, first_locator_inlif + 1);

  for (const char* address : {"fc00:0:1:2:e001::", "fc00:0:1:2:e002::"})
    ASSERT_EQ(card.remove(sid(address, 3)), result_ok);
  EXPECT_EQ(tuk_locator_created_list[0].ref_count, 0);

  ASSERT_EQ(card.create(sid("fc00:0:3:4::", 3)), result_ok);
  EXPECT_EQ(in_lif_of(card, sid("fc00:0:3:4::", 3)), first_inlif);
  EXPECT_EQ(tuk_locator_created_list[0].inlif, first_locator_inlif);
}

TEST(Srv6SidIds, TheSeventeenthLocatorFindsNoSlotButKnownOnesStillServe) {
  const Card card;
  std::vector<std::string> addresses;
  for (int i = 0; i < 16; ++i) addresses.push_back("fc00:0:" + std::to_string(i + 1) + ":1::");
  for (const std::string& address : addresses) ASSERT_EQ(card.create(sid(address.c_str(), 3)), result_ok);

  EXPECT_EQ(card.create(sid("fc00:0:99:1::", 3)), result_no_free_id);
  EXPECT_EQ(card.create(sid("fc00:0:1:1:1::", 3)), result_ok);
  EXPECT_EQ(tuk_locator_created_list[0].ref_count, 2);
}

TEST(Srv6SidIds, ALocalUaSidTakesTwoInLifsAndNoLocatorWhateverItsActionBecomes) {
  const Card card;
  ASSERT_EQ(card.create(sid("fc00:0:1:2::", 3)), result_ok);  // its locator shares the uA SID's first 6 bytes
  ASSERT_EQ(card.create(local_ua("fc00:0:1:5::")), result_ok);
  EXPECT_EQ(card.stored(local_ua("fc00:0:1:5::")).decap_locator_tunnel_id, first_inlif + 1);
  EXPECT_EQ(in_lif_of(card, local_ua("fc00:0:1:5::")), first_inlif + 2);
  EXPECT_EQ(tuk_locator_created_list[0].ref_count, 1);
  EXPECT_EQ(tuk_locator_created_list[1].ref_count, 0);

  srv_srv6sid_st changed = local_ua("fc00:0:1:5::");
  changed.action.set(5);
  ASSERT_EQ(card.update(changed), result_ok);
  ASSERT_EQ(card.remove(changed), result_ok);
  EXPECT_EQ(tuk_locator_created_list[0].ref_count, 1);

  ASSERT_EQ(card.create(local_ua("fc00:0:1:6::")), result_ok);
  EXPECT_EQ(card.stored(local_ua("fc00:0:1:6::")).decap_locator_tunnel_id, first_inlif + 1);
  EXPECT_EQ(in_lif_of(card, local_ua("fc00:0:1:6::")), first_inlif + 2);

  // Byte 6 of the mask, with its lowest bit alone, makes a uA SID one under a locator.
  srv_srv6sid_st masked = sid("fc00:0:1:7::", 33, "ffff:ffff:ffff:100::");
  masked.sid_format.set(2);
  ASSERT_EQ(card.create(masked), result_ok);
  EXPECT_EQ(tuk_locator_created_list[0].ref_count, 2);
  EXPECT_EQ(in_lif_of(card, masked), first_inlif + 3);
}

// With a single in-LIF for SIDs, a SID that finds none gives back what it took: a local uA SID its first in-LIF, and
// another SID its new locator.
TEST(Srv6SidIds, ASidThatFindsNoInLifGivesBackWhatItTook) {
  const Card card({.settings = {{"max_inlif_srv6", 17}}});
  EXPECT_EQ(card.create(local_ua("fc00:0:1:5::")), result_no_free_id);
  ASSERT_EQ(card.create(sid("fc00:0:1:2::", 3)), result_ok);
  EXPECT_EQ(in_lif_of(card, sid("fc00:0:1:2::", 3)), first_inlif);

  EXPECT_EQ(card.create(sid("fc00:0:2:2::", 3)), result_no_free_id);
  EXPECT_EQ(tuk_locator_created_list[0].ref_count, 1);
  EXPECT_EQ(tuk_locator_created_list[1].ref_count, 0);
}

// A locator of zeros is a locator like any other, not one of the free entries, which hold zeros.
// The locator table's own operations: a reference counts an entry whose first bytes match, or takes a free one, and
// answers 12 when none is free; a lookup copies an entry's count and in-LIF, and answers 2 for none.
TEST(Srv6SidIds, TheLocatorTableCountsReferencesAndAnswersWhatItLacks) {
  const Card card;
  srv6_locator_t key{.key = ipv6_bytes("fc00:0:9::"), .inlif = 0x777};
  EXPECT_EQ(srv_srv6sid_get_locator(&key, 6), 2);
  ASSERT_EQ(srv_srv6sid_locator_ref(&key, 6), 0);
  srv6_locator_t other_tail{.key = ipv6_bytes("fc00:0:9:1::")};
  ASSERT_EQ(srv_srv6sid_locator_ref(&other_tail, 6), 0);  // the same first 6 bytes
  EXPECT_EQ(other_tail.ref_count, 2);
  srv6_locator_t found{.key = ipv6_bytes("fc00:0:9::")};
  ASSERT_EQ(srv_srv6sid_get_locator(&found, 6), 0);
  EXPECT_EQ(found.ref_count, 2);
  EXPECT_EQ(found.inlif, 0x777);

  for (uint32_t i = 1; i < max_srv6_locators; ++i) {
    srv6_locator_t more{.key = ipv6_bytes(("fc00:0:" + std::to_string(i + 10) + "::").c_str())};
    ASSERT_EQ(srv_srv6sid_locator_ref(&more, 6), 0) << i;
  }
  srv6_locator_t one_too_many{.key = ipv6_bytes("fc00:0:99::")};
  EXPECT_EQ(srv_srv6sid_locator_ref(&one_too_many, 6), 12);
  for (srv6_locator_t& entry : tuk_locator_created_list) entry = {};
}

TEST(Srv6SidIds, ALocatorOfZerosTakesASlotOfItsOwn) {
  const Card card;
  ASSERT_EQ(card.create(sid("::1", 3)), result_ok);
  EXPECT_EQ(tuk_locator_created_list[0].ref_count, 1);
  EXPECT_EQ(tuk_locator_created_list[0].inlif, first_locator_inlif);
}

// An update that changes the locator's length leaves the SID on the locator that it was reserved under. The 8-byte
// locators fc00:0:1:2 and fc00:0:1:3 share their first 6 bytes, which a 6-byte key would match in the first.
TEST(Srv6SidIds, ASidReleasesTheLocatorItWasReservedUnderWhateverItsFormatBecomes) {
  const Card card;
  srv_srv6sid_st six_bytes = sid("fc00:0:2:4::", 3);
  six_bytes.sid_format.set(2);
  for (const srv_srv6sid_st& each : {sid("fc00:0:1:2::", 3), sid("fc00:0:1:3::", 3), six_bytes})
    ASSERT_EQ(card.create(each), result_ok);

  srv_srv6sid_st now_six_bytes = sid("fc00:0:1:3::", 3);
  now_six_bytes.sid_format.set(2);
  srv_srv6sid_st now_eight_bytes = six_bytes;
  now_eight_bytes.sid_format.set(0);
  for (const srv_srv6sid_st& each : {now_six_bytes, now_eight_bytes}) {
    ASSERT_EQ(card.update(each), result_ok);
    ASSERT_EQ(card.remove(each), result_ok);
  }
  EXPECT_EQ(tuk_locator_created_list[0].ref_count, 1);
  EXPECT_EQ(tuk_locator_created_list[1].ref_count, 0);
  EXPECT_EQ(tuk_locator_created_list[2].ref_count, 0);

  ASSERT_EQ(card.create(sid("fc00:0:5:1::", 3)), result_ok);
  EXPECT_EQ(tuk_locator_created_list[1].inlif, first_locator_inlif + 1);
  ASSERT_EQ(card.create(sid("fc00:0:6:1::", 3)), result_ok);
  EXPECT_EQ(tuk_locator_created_list[2].inlif, first_locator_inlif + 2);
}

// A range of nearly 2^32 in-LIFs: the bitmap's size and the limits are reckoned without wrapping, so the SIDs take the
// first in-LIFs, and a locator, whose in-LIF would be among the last of the range, lies beyond bank 20 and is refused.
TEST(Srv6SidIds, ARangeOfNearlyEveryInLifIsReckonedWithoutWrapping) {
  const Card card;
  // The platform answers the size when the bitmap is made at start-up; here it is made anew after another answer.
  services::Setting::named("max_inlif_srv6")->set(0xFFFFFFF0);
  std::free(G_srv6sid_inlif);
  G_srv6sid_inlif = nullptr;
  dnx_j2_srv6sid_inlif_bitmask_init();

  ASSERT_EQ(card.create(local_ua("fc00:0:1:5::")), result_ok);
  EXPECT_EQ(card.stored(local_ua("fc00:0:1:5::")).decap_locator_tunnel_id, first_inlif);
  EXPECT_EQ(in_lif_of(card, local_ua("fc00:0:1:5::")), first_inlif + 1);
  EXPECT_EQ(card.create(sid("fc00:0:1:2::", 3)), result_no_free_id);
  EXPECT_EQ(tuk_locator_created_list[0].ref_count, 0);
}

TEST(Srv6SidIds, TheFirstGenerationTakesInLifsWithoutLocators) {
  const Card card({.generation = 1});
  ASSERT_EQ(card.create(sid("fc00:0:1:2::", 3)), result_ok);
  ASSERT_EQ(card.create(local_ua("fc00:0:1:5::")), result_ok);
  EXPECT_EQ(in_lif_of(card, sid("fc00:0:1:2::", 3)), first_inlif);
  EXPECT_EQ(in_lif_of(card, local_ua("fc00:0:1:5::")), first_inlif + 1);
  EXPECT_EQ(tuk_locator_created_list[0].ref_count, 0);
}

// The bitmap's later words hold in-LIFs as its first does: each SID takes the lowest free one, also after a release.
TEST(Srv6SidIds, InLifsBeyondTheFirstWordOfTheBitmapAreTakenLowestFirst) {
  const Card card({.generation = 1});
  const auto address = [](int i) { return "fc00:0:1:" + std::to_string(i) + "::"; };
  for (int i = 0; i < 40; ++i) ASSERT_EQ(card.create(sid(address(i).c_str(), 3)), result_ok);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(in_lif_of(card, sid(address(i).c_str(), 3)), first_inlif + i) << i;

  // The second word's first bit: a release that names the wrong word frees another SID's in-LIF.
  ASSERT_EQ(card.remove(sid(address(32).c_str(), 3)), result_ok);
  ASSERT_EQ(card.create(sid("fc00:0:2:1::", 3)), result_ok);
  EXPECT_EQ(in_lif_of(card, sid("fc00:0:2:1::", 3)), first_inlif + 32);
}

// The first generation takes in-LIFs up to the pool's last one, and none past it.
TEST(Srv6SidIds, TheFirstGenerationTakesInLifsUpToThePoolsLastOne) {
  const Card card({.generation = 1});
  services::Setting::named("inlif_bank_20_max")->set(first_inlif + 3);
  const auto address = [](int i) { return "fc00:0:1:" + std::to_string(i) + "::"; };
  for (int i = 0; i < 4; ++i) ASSERT_EQ(card.create(sid(address(i).c_str(), 3)), result_ok) << i;
  EXPECT_EQ(in_lif_of(card, sid(address(3).c_str(), 3)), first_inlif + 3);
  EXPECT_EQ(card.create(sid(address(4).c_str(), 3)), result_no_free_id);
}

// A range wider than the first generation's search has a bitmap of its own size: every in-LIF of it can be taken, the
// last word's among them, and then no more.
TEST(Srv6SidIds, EveryInLifOfARangeWiderThanTheSearchCanBeTaken) {
  constexpr uint32_t range = 9000;
  constexpr uint32_t sid_range = range - 16;  // the last 16 are the locators'
  const Card card;
  services::Setting::named("max_inlif_srv6")->set(range);
  services::Setting::named("inlif_bank_20_max")->set(first_inlif + range - 1);
  std::free(G_srv6sid_inlif);
  G_srv6sid_inlif = nullptr;
  dnx_j2_srv6sid_inlif_bitmask_init();
  // All under one locator, which takes the range's first locator in-LIF.
  const auto address = [](uint32_t i) {
    char text[40];
    std::snprintf(text, sizeof(text), "fc00:0:1:2:%x::", i + 1);
    return std::string(text);
  };
  for (uint32_t i = 0; i < sid_range; ++i) ASSERT_EQ(card.create(sid(address(i).c_str(), 3)), result_ok) << i;
  EXPECT_EQ(in_lif_of(card, sid(address(sid_range - 1).c_str(), 3)), first_inlif + sid_range - 1);
  EXPECT_EQ(card.create(sid("fc00:0:1:2:ffff::", 3)), result_no_free_id);
}

class Gen1Sids : public testing::Test {
 protected:
  std::vector<Values> endx(uint32_t npu = 0) const { return hw::srv6_endx.entries(npu); }
  std::vector<Values> terminations(uint32_t npu = 0) const { return hw::srv6_termination.entries(npu); }

  Card card{{.generation = 1}};
};

TEST_F(Gen1Sids, EachBehaviourHasItsEntriesAndTheDeleteRemovesThem) {
  struct Case {
    srv_srv6sid_st sid;
    std::vector<uint32_t> modes;  // of the adjacency entries, with their arguments
    std::vector<uint32_t> arguments;
    Values termination;  // empty for none
  };
  srv_srv6sid_st with_vrf = sid("fc00::8", 8);
  with_vrf.vrf.set(7);
  srv_srv6sid_st bridged = sid("fc00::14", 14);
  bridged.vsi.set(300);
  srv_srv6sid_st second_param = sid("fc00::17", 17);
  second_param.adj_param2.set(33);
  srv_srv6sid_st usid_decap = sid("fc00::18", 18);
  usid_decap.vrf.set(7);
  const std::vector<Case> cases = {
      {sid("fc00::3", 3), {1}, {11}, {{"destination", 0xFFFFFFFF}, {"vrf", 0xFFFFFFFF}, {"usid", 0}}},
      {sid("fc00::5", 5), {0, 1}, {22, 11}, {{"destination", 22}}},
      {with_vrf, {1}, {11}, {{"vrf", 7}}},
      {bridged, {1}, {11}, {{"is_bridged", 1}, {"vsi", 300}}},
      {second_param, {0, 1}, {33, 11}, {{"destination", 33}}},
      {usid_decap, {}, {}, {{"decap_kind", 1}, {"vrf", 7}, {"destination", 22}, {"usid", 1}}},
      {sid("fc00::27", 27, "ffff:ffff:ffff:ffff::"), {2}, {22}, {}},
      {sid("fc00::27", 27, "ffff:ffff:ffff::"), {}, {}, {}},
      {sid("fc00::3", 3, "ffff:ffff:ffff::"), {1}, {11}, {{"destination", 0xFFFFFFFF}}},
      {sid("fc00::30", 30), {}, {}, {}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.sid.action.get());
    ASSERT_EQ(card.create(each.sid), result_ok);
    for (const uint32_t npu : {0, 1}) {
      std::vector<testing::Matcher<const Values&>> expected;
      for (size_t i = 0; i < each.modes.size(); ++i)
        expected.push_back(Has({{"mode", each.modes[i]}, {"argument", each.arguments[i]}}));
      EXPECT_THAT(endx(npu), testing::ElementsAreArray(expected));
      if (each.termination.size() == 0) {
        EXPECT_THAT(terminations(npu), IsEmpty());
      } else {
        EXPECT_THAT(terminations(npu), ElementsAre(Has(each.termination)));
      }
    }
    ASSERT_EQ(card.remove(each.sid), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

// Every action of a group programs that group's entries, and only the actions of a group program anything. The uSID
// flag goes with actions 18 and above.
TEST_F(Gen1Sids, EveryActionProgramsTheEntriesOfItsGroup) {
  services::Interface& interface = services::interface(0x500);
  interface.destination = 0x0C000010;
  interface.encap_id = 0x40001;
  struct Group {
    std::vector<uint32_t> actions;
    std::vector<uint32_t> modes;  // of the adjacency entries
    Values termination;           // empty for none
  };
  const std::vector<Group> groups = {
      {{3, 4, 16}, {1}, {{"destination", 0xFFFFFFFF}, {"vrf", 0xFFFFFFFF}, {"is_bridged", 0}}},
      {{5, 6, 7, 9, 33, 36, 38}, {0, 1}, {{"destination", 22}, {"vrf", 0xFFFFFFFF}}},
      {{8, 10, 11, 12, 24, 40, 41}, {1}, {{"vrf", 7}, {"destination", 0xFFFFFFFF}}},
      {{13, 45}, {1}, {{"destination", 0x0C000010}, {"has_out_lif", 1}, {"out_lif", 0x40001}}},
      {{14, 15, 46, 47}, {1}, {{"is_bridged", 1}, {"vsi", 300}, {"destination", 0xFFFFFFFF}}},
      {{17}, {0, 1}, {{"destination", 33}}},
      {{18}, {}, {{"decap_kind", 1}, {"vrf", 7}, {"destination", 22}}},
      {{27}, {2}, {}},
      {{0, 2, 19, 20, 21, 22, 23, 25, 26, 28, 29, 30, 31, 32, 34, 35, 37, 39, 42, 43, 44, 48}, {}, {}},
  };
  for (const Group& group : groups) {
    for (const uint32_t action : group.actions) {
      SCOPED_TRACE(action);
      srv_srv6sid_st each = sid("fc00::1", action);
      each.vrf.set(7);
      each.adj_param2.set(33);
      each.vsi.set(300);
      each.l2_ifh.set(0x500);
      ASSERT_EQ(card.create(each), result_ok);
      const uint32_t usid = action >= 18 && action <= 47 ? 1 : 0;
      std::vector<testing::Matcher<const Values&>> expected;
      for (const uint32_t mode : group.modes) expected.push_back(Has({{"mode", mode}, {"usid", usid}}));
      EXPECT_THAT(endx(), testing::ElementsAreArray(expected));
      if (group.termination.size() == 0) {
        EXPECT_THAT(terminations(), IsEmpty());
      } else {
        EXPECT_THAT(terminations(), ElementsAre(Has(group.termination)));
        EXPECT_THAT(terminations(), ElementsAre(Has({{"usid", usid}})));
      }

      // The delete removes what a SID of that action has, in its order, also for an action that made nothing.
      const uint32_t in_lif = in_lif_of(card, each);
      const std::vector<uint32_t> with_mode_0 = {5, 6, 7, 9, 17, 33, 36, 38};
      std::vector<testing::Matcher<const asic::JournalEntry&>> deletes;
      const auto endx_delete = [&](uint32_t mode) {
        deletes.push_back(Called("dnxsdk_l3_delete_srv6_endx", {{"mode", mode}}));
      };
      if (action == 27) {
        endx_delete(2);
      } else if (action != 43) {
        if (action != 18) endx_delete(1);
        deletes.push_back(Called("dnxsdk_srv6_term_delete",
                                 {{"decap_kind", action == 18 ? 1 : 0}, {"vrf", 7}, {"tunnel_id", in_lif}}));
        if (std::ranges::find(with_mode_0, action) != with_mode_0.end()) endx_delete(0);
      }
      calls();
      ASSERT_EQ(card.remove(each), result_ok);
      std::vector<asic::JournalEntry> journal = calls();
      std::erase_if(journal, [](const asic::JournalEntry& call) {
        return call.arguments.number("npu") != 0 ||
               (call.function != "dnxsdk_l3_delete_srv6_endx" && call.function != "dnxsdk_srv6_term_delete");
      });
      EXPECT_THAT(journal, testing::ElementsAreArray(deletes));
      EXPECT_THAT(card.leftovers(), IsEmpty());
    }
  }
}

// A failed step answers its code on that NPU, leaves nothing of this call there and tells the operator.
TEST_F(Gen1Sids, AFailedStepLeavesNothingOfItsCallOnThatNpu) {
  services::Interface& interface = services::interface(0x500);
  interface.destination = 0x0C000010;
  interface.encap_id = 0x40001;
  interface.npu = 1;
  srv_srv6sid_st l2 = sid("fc00::13", 13);
  l2.l2_ifh.set(0x500);
  l2.port_discard_enable.set(1);
  struct Case {
    const char* name;
    services::Fault fault;
    srv_srv6sid_st sid;
  };
  const std::vector<Case> cases = {
      {"mode-1 add after a mode-0 one", {.function = "dnxsdk_l3_add_srv6_endx", .npu = 1, .nth = 2}, sid("fc00::5", 5)},
      {"mode-1 add", {.function = "dnxsdk_l3_add_srv6_endx", .npu = 1}, sid("fc00::3", 3)},
      {"port discard", {.function = "dnxsdk_l2_port_set_discard", .npu = 1}, l2},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    inject(each.fault);
    EXPECT_THAT(card.create(each.sid).per_npu(), ElementsAre(result_ok, injected_failure));
    services::lift_faults();
    EXPECT_THAT(endx(1), IsEmpty());
    EXPECT_THAT(terminations(1), IsEmpty());
    EXPECT_THAT(terminations(0), SizeIs(1));
    EXPECT_THAT(messages(), Contains(HasSubstr("Local SRv6 SID create in HW failed for")));
    ASSERT_EQ(card.remove(each.sid), result_ok);
  }
}

// An update that modifies the SID where it is keeps its adjacency entries when a later step fails: the SID still
// has its termination, and the retry modifies them all.
TEST_F(Gen1Sids, AFailedModifyKeepsTheAdjacencyEntriesForItsRetry) {
  ASSERT_EQ(card.create(sid("fc00::5", 5)), result_ok);
  srv_srv6sid_st changed = sid("fc00::5", 5);
  changed.endx_param.set(12);
  for (const uint64_t failing : {2, 3}) {  // the mode-1 entry, the termination
    SCOPED_TRACE(failing);
    inject({.function = failing == 2 ? "dnxsdk_l3_add_srv6_endx" : "dnxsdk_srv6_term_create",
            .npu = 1,
            .nth = failing == 2 ? uint64_t{2} : uint64_t{1}});
    EXPECT_THAT(card.update(changed).per_npu(), ElementsAre(result_ok, injected_failure));
    lift_faults();
    EXPECT_THAT(endx(1), ElementsAre(Has({{"mode", 0}}), Has({{"mode", 1}})));
    EXPECT_THAT(terminations(1), SizeIs(1));

    EXPECT_EQ(card.retry(changed), result_ok);
    EXPECT_THAT(endx(1), ElementsAre(Has({{"mode", 0}, {"argument", 22}}), Has({{"mode", 1}, {"argument", 12}})));
  }
  ASSERT_EQ(card.remove(changed), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The old SID of a changed behaviour goes before the new one is made; when it cannot go, the new one is not made.
TEST_F(Gen1Sids, AChangeOfBehaviourWhoseOldSidCannotGoEndsThere) {
  ASSERT_EQ(card.create(sid("fc00::5", 5)), result_ok);
  inject({.function = "dnxsdk_srv6_term_delete", .npu = 1});
  EXPECT_THAT(card.update(sid("fc00::5", 3)).per_npu(), ElementsAre(result_ok, injected_failure));
  EXPECT_THAT(messages(), Contains(HasSubstr("Local SRv6 SID delete from HW failed for fc00::5 on NPU 1")));
  EXPECT_THAT(terminations(1), ElementsAre(Has({{"destination", 22}})));
  EXPECT_THAT(endx(1), ElementsAre(Has({{"mode", 0}})));
}

// A change of behaviour whose old SID could not be deleted on an NPU leaves there what that delete did not take: the
// termination and adjacency entry of the old behaviour, or all its entries. The next write there deletes what is left
// and makes the new behaviour afresh; one that cannot delete it answers that and leaves it for the one after. A leave
// or the SID's delete takes it away.
TEST_F(Gen1Sids, WhatAChangeOfBehaviourCouldNotDeleteIsDeletedByTheNextWrite) {
  struct Case {
    const char* failing;  // on NPU 1, in the old SID's delete
    std::string next;
  };
  const std::vector<Case> cases = {
      {"dnxsdk_srv6_term_delete", "retry"},     {"dnxsdk_l3_delete_srv6_endx", "retry"},
      {"dnxsdk_srv6_term_delete", "update"},    {"dnxsdk_srv6_term_delete", "failing retry"},
      {"dnxsdk_srv6_term_delete", "leave"},     {"dnxsdk_srv6_term_delete", "delete"},
      {"dnxsdk_l3_delete_srv6_endx", "delete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.failing) + ", then " + c.next);
    ASSERT_EQ(card.create(sid("fc00::5", 5)), result_ok);
    srv_srv6sid_st request = sid("fc00::5", 3);
    inject({.function = c.failing, .npu = 1});
    EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, injected_failure));
    lift_faults();
    EXPECT_THAT(terminations(1), ElementsAre(Has({{"destination", 22}})));

    if (c.next == "failing retry") {
      inject({.function = "dnxsdk_srv6_term_delete", .npu = 1});
      EXPECT_EQ(card.retry(request), injected_failure);
      lift_faults();
      EXPECT_THAT(terminations(1), ElementsAre(Has({{"destination", 22}})));
      EXPECT_THAT(endx(1), ElementsAre(Has({{"mode", 0}})));
    }
    if (c.next == "update") request.endx_param.set(12);
    if (c.next == "retry" || c.next == "failing retry") {
      EXPECT_EQ(card.retry(request), result_ok);
    } else if (c.next == "update") {
      EXPECT_EQ(card.update(request), result_ok);
    }
    if (c.next != "leave" && c.next != "delete") {
      EXPECT_THAT(endx(1), ElementsAre(Has({{"mode", 1}, {"argument", request.endx_param.get()}, {"modify", 0}})));
      EXPECT_THAT(terminations(1), ElementsAre(Has({{"destination", 0xFFFFFFFF}, {"modify", 0}})));
      // Nothing is left to delete, and the SID is modified where it is.
      calls();
      EXPECT_EQ(card.update(request), result_ok);
      EXPECT_THAT(calls_to("dnxsdk_srv6_term_delete"), IsEmpty());
      EXPECT_THAT(terminations(1), ElementsAre(Has({{"destination", 0xFFFFFFFF}, {"modify", 1}})));
    }
    if (c.next == "leave") {
      request.obj_npu_mask = 0b01;
      ASSERT_EQ(card.update(request), result_ok);
      EXPECT_THAT(endx(1), IsEmpty());
      EXPECT_THAT(terminations(1), IsEmpty());
      request.obj_npu_mask = 0b11;
      calls();
      ASSERT_EQ(card.update(request), result_ok);
      EXPECT_THAT(calls_to("dnxsdk_srv6_term_delete"), IsEmpty());
      EXPECT_THAT(terminations(1), ElementsAre(Has({{"destination", 0xFFFFFFFF}})));
    }
    EXPECT_EQ(card.remove(request), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }

  // What is left is deleted as the old behaviour's: a micro-SID decapsulation's termination, in its VRF.
  srv_srv6sid_st usid_decap = sid("fc00::18", 18);
  usid_decap.vrf.set(7);
  ASSERT_EQ(card.create(usid_decap), result_ok);
  srv_srv6sid_st request = sid("fc00::18", 8);
  request.vrf.set(9);
  inject({.function = "dnxsdk_srv6_term_delete", .npu = 1});
  EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, injected_failure));
  lift_faults();
  calls();
  EXPECT_EQ(card.retry(request), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_srv6_term_delete"),
              ElementsAre(Called("dnxsdk_srv6_term_delete", {{"npu", 1}, {"decap_kind", 1}, {"vrf", 7}})));
  EXPECT_THAT(terminations(1), ElementsAre(Has({{"decap_kind", 0}, {"vrf", 9}, {"modify", 0}})));
  EXPECT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_F(Gen1Sids, BehavioursThatNeedAValueOrAnUsableInterfaceRefuseWithoutOne) {
  EXPECT_EQ(card.create(sid("fc00::8", 8)), result_invalid_argument);
  EXPECT_EQ(card.create(sid("fc00::17", 17)), result_invalid_argument);
  srv_srv6sid_st l2 = sid("fc00::13", 13);
  l2.l2_ifh.set(0x500);
  EXPECT_EQ(card.create(l2), 11);  // the interface maps to no destination
  ASSERT_EQ(card.remove(l2), result_ok);
  // Destination and encapsulation are both needed.
  services::interface(0x500).destination = 0x0C000010;
  EXPECT_EQ(card.create(l2), 11);
  ASSERT_EQ(card.remove(l2), result_ok);
  services::interface(0x500) = {.encap_id = 0x40001};
  EXPECT_EQ(card.create(l2), 11);
  EXPECT_THAT(endx(), IsEmpty());
  EXPECT_THAT(terminations(), IsEmpty());
}

TEST_F(Gen1Sids, AnL2SidLeavesOnItsInterfaceAndDiscardsOnItsLocalPort) {
  services::Interface& interface = services::interface(0x500);
  interface.destination = 0x0C000010;
  interface.encap_id = 0x40001;
  interface.npu = 1;
  interface.port = 16;
  srv_srv6sid_st l2 = sid("fc00::13", 13);
  l2.l2_ifh.set(0x500);
  l2.port_discard_enable.set(1);
  l2.port_discard.set(1);
  ASSERT_EQ(card.create(l2), result_ok);

  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(terminations(npu),
                ElementsAre(Has({{"destination", 0x0C000010}, {"has_out_lif", 1}, {"out_lif", 0x40001}})))
        << npu;
  }
  EXPECT_THAT(hw::bridge_port_discard.entries(0), IsEmpty());
  EXPECT_THAT(hw::bridge_port_discard.entries(1), ElementsAre(Has({{"bridge_port", 16}, {"discard", 1}})));
}

TEST_F(Gen1Sids, AFailedTerminationTakesBackTheAdjacencyEntriesAndTellsTheOperator) {
  inject({.function = "dnxsdk_srv6_term_create", .npu = 1});
  EXPECT_THAT(card.create(sid("fc00::5", 5)).per_npu(), ElementsAre(result_ok, injected_failure));
  EXPECT_THAT(endx(1), IsEmpty());
  EXPECT_THAT(endx(0), SizeIs(2));
  char code[16];
  std::snprintf(code, sizeof(code), "%#x/", injected_failure);
  EXPECT_THAT(messages(),
              ElementsAre(AllOf(HasSubstr("Local SRv6 SID create in HW failed for fc00::5 on NPU 1 for trans_id,"),
                                HasSubstr(" tunnel_id,0x50000 action,5 modify,0. Error Code - " + std::string(code)))));
}

TEST_F(Gen1Sids, AChangeOfBehaviourStartsAfreshAndOneToAnL2BehaviourDropsTheOldAdjacency) {
  ASSERT_EQ(card.create(sid("fc00::5", 5)), result_ok);
  ASSERT_EQ(card.update(sid("fc00::5", 3)), result_ok);
  EXPECT_THAT(endx(), ElementsAre(Has({{"mode", 1}, {"modify", 0}})));
  EXPECT_THAT(terminations(), ElementsAre(Has({{"destination", 0xFFFFFFFF}, {"modify", 0}})));

  // A /64 SID of action 27 modifies its one entry in place.
  srv_srv6sid_st prefix = sid("fc00::27", 27);
  ASSERT_EQ(card.create(prefix), result_ok);
  prefix.adj_param.set(23);
  ASSERT_EQ(card.update(prefix), result_ok);
  EXPECT_THAT(endx(), Contains(Has({{"mode", 2}, {"argument", 23}, {"modify", 1}})));
  ASSERT_EQ(card.remove(prefix), result_ok);

  ASSERT_EQ(card.update(sid("fc00::5", 5)), result_ok);
  srv_srv6sid_st l2 = sid("fc00::5", 15);
  l2.uuc_block.set(1);
  ASSERT_EQ(card.update(l2), result_ok);
  EXPECT_THAT(endx(), ElementsAre(Has({{"mode", 1}, {"modify", 1}})));
  EXPECT_THAT(terminations(), ElementsAre(Has({{"is_bridged", 1}, {"modify", 1}})));
  EXPECT_THAT(hw::bridge_port_uuc_block.entries(0), ElementsAre(Has({{"kind", 2}, {"block", 1}})));
}

// A change to an L2 behaviour modifies the entries that the old SID has and adds those that it has not: the mode-1
// entry of a micro-SID decapsulation, and both entries of a behaviour that had none or only a mode-2 one.
TEST_F(Gen1Sids, AChangeToAnL2BehaviourAddsTheEntriesThatTheOldSidLacked) {
  struct Case {
    uint32_t old_action;
    uint32_t new_action;
    int termination_modified;
  };
  for (const Case& c : std::vector<Case>{{18, 15, 1}, {27, 15, 0}, {43, 47, 0}, {20, 47, 0}, {3, 15, 1}}) {
    const srv_srv6sid_st before = sid("fc00::9", c.old_action);
    ASSERT_EQ(card.create(before), result_ok);
    srv_srv6sid_st l2 = sid("fc00::9", c.new_action);
    l2.uuc_block.set(1);
    messages();
    EXPECT_EQ(card.update(l2), result_ok) << c.old_action;
    EXPECT_THAT(messages(), IsEmpty());
    EXPECT_THAT(endx(), ElementsAre(Has({{"mode", 1}, {"argument", 11}, {"modify", c.old_action == 3 ? 1 : 0}})))
        << c.old_action;
    EXPECT_THAT(terminations(),
                ElementsAre(Has({{"is_bridged", 1}, {"decap_kind", 0}, {"modify", c.termination_modified}})))
        << c.old_action;
    ASSERT_EQ(card.remove(l2), result_ok);
    EXPECT_THAT(endx(), IsEmpty());
    EXPECT_THAT(terminations(), IsEmpty());
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A change to an L2 behaviour overwrites the old SID's entries and deletes its adjacency entry of another mode. Where
// that delete fails, the NPU keeps the entry in the SID, and the next update there, a leave or the delete removes it.
TEST_F(Gen1Sids, AnAdjacencyEntryThatAChangeToAnL2BehaviourCouldNotDeleteGoesLater) {
  // Without a failure, the change deletes only a mode-0 entry, where the old behaviour has one, and leaves nothing for
  // the next update.
  for (const uint32_t old_action : {3, 5}) {
    SCOPED_TRACE(old_action);
    ASSERT_EQ(card.create(sid("fc00::5", old_action)), result_ok);
    srv_srv6sid_st l2 = sid("fc00::5", 15);
    l2.uuc_block.set(1);
    calls();
    ASSERT_EQ(card.update(l2), result_ok);
    std::vector<testing::Matcher<const asic::JournalEntry&>> deletes;
    if (old_action == 5) {
      for (const uint32_t npu : {0, 1}) {
        deletes.push_back(Called("dnxsdk_l3_delete_srv6_endx", {{"npu", npu}, {"mode", 0}}));
      }
    }
    EXPECT_THAT(calls_to("dnxsdk_l3_delete_srv6_endx"), testing::ElementsAreArray(deletes));
    l2.endx_param.set(12);
    ASSERT_EQ(card.update(l2), result_ok);
    EXPECT_THAT(calls_to("dnxsdk_l3_delete_srv6_endx"), IsEmpty());
    ASSERT_EQ(card.remove(l2), result_ok);
  }

  for (const std::string next : {"update", "leave", "delete"}) {
    SCOPED_TRACE(next);
    ASSERT_EQ(card.create(sid("fc00::5", 5)), result_ok);
    srv_srv6sid_st l2 = sid("fc00::5", 15);
    l2.uuc_block.set(1);
    inject({.function = "dnxsdk_l3_delete_srv6_endx", .npu = 1});
    EXPECT_EQ(card.update(l2), result_ok);
    lift_faults();
    EXPECT_THAT(endx(1), ElementsAre(Has({{"mode", 0}}), Has({{"mode", 1}, {"modify", 1}})));

    if (next == "update") {
      l2.endx_param.set(12);
      EXPECT_EQ(card.update(l2), result_ok);
      EXPECT_THAT(endx(1), ElementsAre(Has({{"mode", 1}, {"argument", 12}})));
      calls();
      EXPECT_EQ(card.update(l2), result_ok);
      EXPECT_THAT(calls_to("dnxsdk_l3_delete_srv6_endx"), IsEmpty());
    } else if (next == "leave") {
      l2.obj_npu_mask = 0b01;
      ASSERT_EQ(card.update(l2), result_ok);
      EXPECT_THAT(endx(1), IsEmpty());
      EXPECT_THAT(terminations(1), IsEmpty());
      l2.obj_npu_mask = 0b11;
      ASSERT_EQ(card.update(l2), result_ok);
      EXPECT_THAT(endx(1), ElementsAre(Has({{"mode", 1}})));
    }
    EXPECT_EQ(card.remove(l2), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

TEST_F(Gen1Sids, TheUnknownUnicastBlockIsWrittenWhenItChangesAndClearedOnDelete) {
  srv_srv6sid_st l2 = sid("fc00::15", 15);
  l2.uuc_block.set(1);
  ASSERT_EQ(card.create(l2), result_ok);
  const uint32_t port = in_lif_of(card, l2);
  EXPECT_THAT(hw::bridge_port_uuc_block.entries(1), ElementsAre(Has({{"bridge_port", port}, {"block", 1}})));

  calls();
  l2.endx_param.set(12);
  ASSERT_EQ(card.update(l2), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2bridgeport_update_uuc_block"), IsEmpty());
  l2.uuc_block.set(0);
  ASSERT_EQ(card.update(l2), result_ok);
  l2.uuc_block.set(1);
  ASSERT_EQ(card.update(l2), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2bridgeport_update_uuc_block"), SizeIs(4));

  ASSERT_EQ(card.remove(l2), result_ok);
  EXPECT_THAT(hw::bridge_port_uuc_block.entries(1), ElementsAre(Has({{"bridge_port", port}, {"block", 0}})));

  // A block of 0 is written on create but not cleared on delete; a SID without one writes none.
  srv_srv6sid_st open = sid("fc00::47", 47);
  open.uuc_block.set(0);
  calls();
  ASSERT_EQ(card.create(open), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2bridgeport_update_uuc_block"), SizeIs(2));
  ASSERT_EQ(card.remove(open), result_ok);
  const srv_srv6sid_st unset = sid("fc00::47", 47);
  ASSERT_EQ(card.create(unset), result_ok);
  ASSERT_EQ(card.remove(unset), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2bridgeport_update_uuc_block"), IsEmpty());
}

TEST(Gen2Sids, TerminationsAreReplacedInPlaceOrMadeAnewAndTheirInLifsAccounted) {
  const Card card;
  ASSERT_EQ(card.create(sid("fc00::5", 5)), result_ok);
  EXPECT_THAT(hw::srv6_termination.entries(1), ElementsAre(Has({{"action", 5}, {"adjacency", 22}, {"replace", 0}})));

  srv_srv6sid_st same = sid("fc00::5", 5);
  same.term_attr.set(4);
  calls();
  ASSERT_EQ(card.update(same), result_ok);
  EXPECT_THAT(calls_to("jericho_inlif2_resource_stats_update"), IsEmpty());  // the in-LIF is counted already
  EXPECT_THAT(hw::srv6_termination.entries(1), ElementsAre(Has({{"term_attr", 4}, {"replace", 1}})));
  ASSERT_EQ(card.update(sid("fc00::5", 3)), result_ok);
  EXPECT_THAT(hw::srv6_termination.entries(1), ElementsAre(Has({{"action", 3}, {"adjacency", 0}, {"replace", 0}})));

  EXPECT_EQ(card.update(sid("fc00::5", 30)), 0xFFFFFFFC);
  EXPECT_THAT(messages(), Contains(AllOf(HasSubstr("Local SRv6 SID create in J2 HW failed for fc00::5 on NPU 0"),
                                         HasSubstr("Error Code - -4:"))));
}

// Every action of the second generation's two groups makes a termination, with the adjacency parameter for the
// second group; any other action is refused.
TEST(Gen2Sids, EveryActionOfAGroupMakesItsTerminationAndOthersAreRefused) {
  const Card card;
  const std::vector<uint32_t> plain = {3, 4, 8, 10, 11, 12, 24, 37, 39, 40, 41};
  const std::vector<uint32_t> adjacency = {5, 6, 7, 9, 13, 27, 33, 36, 38, 43, 45};
  for (uint32_t action = 0; action <= 48; ++action) {
    SCOPED_TRACE(action);
    const srv_srv6sid_st each = sid(("fc00::" + std::to_string(action + 1)).c_str(), action);
    const bool is_plain = std::ranges::find(plain, action) != plain.end();
    const bool has_adjacency = std::ranges::find(adjacency, action) != adjacency.end();
    if (!is_plain && !has_adjacency) {
      EXPECT_EQ(card.create(each), 0xFFFFFFFC);
      EXPECT_THAT(hw::srv6_termination.entries(0), IsEmpty());
      ASSERT_EQ(card.remove(each), result_ok);
      continue;
    }
    ASSERT_EQ(card.create(each), result_ok);
    EXPECT_THAT(hw::srv6_termination.entries(0),
                ElementsAre(Has({{"action", action}, {"adjacency", has_adjacency ? 22 : 0}})));
    ASSERT_EQ(card.remove(each), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

// A termination that cannot be made answers its code on that NPU, is not counted and tells the operator.
TEST(Gen2Sids, AFailedTerminationAnswersItsCodeAndIsNotCounted) {
  const Card card;
  inject({.function = "dnxsdk_j2_srv6_term_create", .npu = 1});
  calls();
  EXPECT_THAT(card.create(sid("fc00::5", 5)).per_npu(), ElementsAre(result_ok, injected_failure));
  EXPECT_THAT(calls_to("jericho_inlif2_resource_stats_update"),
              ElementsAre(Called("jericho_inlif2_resource_stats_update", {{"npu", 0}, {"operation", 1}})));
  EXPECT_THAT(messages(), ElementsAre(HasSubstr("Local SRv6 SID create in J2 HW failed for fc00::5 on NPU 1")));
  EXPECT_THAT(hw::srv6_termination.entries(1), IsEmpty());
}

// An update that changes the behaviour makes the new termination also when the old one is already gone.
TEST(Gen2Sids, AChangeOfBehaviourWhoseOldTerminationIsGoneMakesTheNewOne) {
  const Card card;
  ASSERT_EQ(card.create(sid("fc00::5", 5)), result_ok);
  hw::srv6_termination.erase_where(/*npu=*/0, {});
  ASSERT_EQ(card.update(sid("fc00::5", 3)), result_ok);
  EXPECT_THAT(hw::srv6_termination.entries(0), ElementsAre(Has({{"action", 3}, {"replace", 0}})));
  EXPECT_THAT(messages(), IsEmpty());
}

// A change to a behaviour without a termination is refused and kept all the same. The old behaviour's termination goes
// with it: the SID's delete, or a leave of an NPU, names the new behaviour and would find nothing to delete, and a
// join would find the old termination in the way.
TEST(Gen2Sids, AChangeToABehaviourWithoutATerminationTakesTheOldOneAway) {
  const Card card;
  for (const std::string next : {"delete", "leave and join"}) {
    SCOPED_TRACE(next);
    srv_srv6sid_st request = sid("fc00::5", 5);
    ASSERT_EQ(card.create(request), result_ok);
    request.action.set(15);
    EXPECT_THAT(card.update(request).per_npu(), ElementsAre(0xFFFFFFFC, 0xFFFFFFFC));
    for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::srv6_termination.entries(npu), IsEmpty());

    if (next == "leave and join") {
      request.obj_npu_mask = 0b01;
      EXPECT_THAT(card.update(request).per_npu(), ElementsAre(0xFFFFFFFC, result_ok));
      request.action.set(5);
      request.obj_npu_mask = 0b11;
      EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, result_ok));
      for (const uint32_t npu : {0, 1}) {
        EXPECT_THAT(hw::srv6_termination.entries(npu), ElementsAre(Has({{"action", 5}, {"replace", 0}})));
      }
    }
    ASSERT_EQ(card.remove(request), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

class Srv6SidMasks : public OnBothGenerations {};
ON_BOTH_GENERATIONS(Srv6SidMasks);

TEST_P(Srv6SidMasks, AnNpuThatLeavesTheMaskDeletesTheSid) {
  const Card card({.generation = generation()});
  srv_srv6sid_st request = sid("fc00::5", 5);
  ASSERT_EQ(card.create(request), result_ok);
  request.obj_npu_mask = 0b01;
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_THAT(hw::srv6_termination.entries(1), IsEmpty());
  EXPECT_THAT(hw::srv6_endx.entries(1), IsEmpty());
  EXPECT_THAT(hw::srv6_termination.entries(0), SizeIs(1));
  ASSERT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A delete that fails answers the SDK's code on that NPU and tells the operator in the words of its generation.
TEST_P(Srv6SidMasks, AFailedDeleteAnswersItsCodeAndTellsTheOperator) {
  const Card card({.generation = generation()});
  ASSERT_EQ(card.create(sid("fc00::5", 5)), result_ok);
  inject({.function = generation() == 1 ? "dnxsdk_srv6_term_delete" : "dnxsdk_j2_srv6_term_delete", .npu = 1});
  EXPECT_THAT(card.remove(sid("fc00::5", 5)).per_npu(), ElementsAre(result_ok, injected_failure));
  EXPECT_THAT(messages(), ElementsAre(HasSubstr(generation() == 1
                                                    ? "Local SRv6 SID delete from HW failed for fc00::5 on NPU 1"
                                                    : "Local SRv6 SID delete from J2 HW failed for fc00::5 on NPU 1")));
  EXPECT_THAT(hw::srv6_termination.entries(1), SizeIs(1));
}

// An NPU whose join fails, at its first call or a later one, holds nothing of the SID: the retry creates it there,
// later updates modify it, and it leaves and joins again like any other NPU. One that leaves, or whose SID is
// deleted, before its join was retried has nothing to delete.
TEST_P(Srv6SidMasks, AFailedJoinIsFinishedByItsRetry) {
  const Card card({.generation = generation()});
  const std::vector<std::string> failing =
      generation() == 1 ? std::vector<std::string>{"dnxsdk_l3_add_srv6_endx", "dnxsdk_srv6_term_create"}
                        : std::vector<std::string>{"dnxsdk_j2_srv6_term_create"};
  const auto fail_join = [&](srv_srv6sid_st& request, const std::string& function) {
    request.obj_npu_mask = 0b01;
    ASSERT_EQ(card.create(request), result_ok);
    request.obj_npu_mask = 0b11;
    inject({.function = function, .npu = 1});
    EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, Not(result_ok)));
    lift_faults();
    EXPECT_THAT(hw::srv6_termination.entries(1), IsEmpty());
    EXPECT_THAT(hw::srv6_endx.entries(1), IsEmpty());
  };
  // What an NPU holds, whether it was written afresh or modified in place.
  const auto held = [](const auto& table, uint32_t npu) {
    std::vector<Values> entries = table.entries(npu);
    for (Values& entry : entries) {
      for (const char* written : {"modify", "replace"}) {
        if (entry.find(written) != nullptr) entry.set(written, 0);
      }
    }
    return entries;
  };
  const auto same_on_both = [&] {
    EXPECT_THAT(hw::srv6_termination.entries(1), SizeIs(1));
    EXPECT_EQ(held(hw::srv6_termination, 1), held(hw::srv6_termination, 0));
    EXPECT_EQ(held(hw::srv6_endx, 1), held(hw::srv6_endx, 0));
  };
  const auto none_on_npu_1 = [](const std::vector<asic::JournalEntry>& seen) {
    return std::ranges::none_of(seen, [](const asic::JournalEntry& call) { return call.arguments.number("npu") == 1; });
  };
  for (const std::string& function : failing) {
    SCOPED_TRACE(function);
    srv_srv6sid_st request = sid("fc00::5", 5);
    fail_join(request, function);
    calls();
    EXPECT_EQ(card.retry(request), result_ok);
    if (generation() == 2) {
      EXPECT_THAT(calls_to("jericho_inlif2_resource_stats_update"),
                  ElementsAre(Called("jericho_inlif2_resource_stats_update", {{"npu", 1}, {"operation", 1}})));
    }
    same_on_both();
    request.term_attr.set(4);
    request.endx_param.set(12);
    EXPECT_EQ(card.update(request), result_ok);
    same_on_both();
    request.obj_npu_mask = 0b01;
    ASSERT_EQ(card.update(request), result_ok);
    request.obj_npu_mask = 0b11;
    ASSERT_EQ(card.update(request), result_ok);
    same_on_both();
    calls();
    ASSERT_EQ(card.remove(request), result_ok);
    EXPECT_THAT(calls(), testing::Each(testing::Field(&asic::JournalEntry::result, testing::Ge(0))));
    EXPECT_THAT(card.leftovers(), IsEmpty());

    fail_join(request, function);
    request.obj_npu_mask = 0b01;
    calls();
    ASSERT_EQ(card.update(request), result_ok);
    EXPECT_TRUE(none_on_npu_1(calls()));
    ASSERT_EQ(card.remove(request), result_ok);
    fail_join(request, function);
    calls();
    ASSERT_EQ(card.remove(request), result_ok);
    const std::vector<asic::JournalEntry> removal = calls();
    EXPECT_TRUE(none_on_npu_1(removal));
    EXPECT_THAT(removal, testing::Each(testing::Field(&asic::JournalEntry::result, testing::Ge(0))));
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

// A change of behaviour deletes the old SID before it makes the new one. Where the new one cannot be made, the NPU
// holds neither, and the retry makes the new one afresh.
TEST_P(Srv6SidMasks, AChangeOfBehaviourThatCouldNotBeMadeIsMadeByTheRetry) {
  const Card card({.generation = generation()});
  ASSERT_EQ(card.create(sid("fc00::5", 5)), result_ok);
  inject({.function = generation() == 1 ? "dnxsdk_srv6_term_create" : "dnxsdk_j2_srv6_term_create", .npu = 1});
  EXPECT_THAT(card.update(sid("fc00::5", 3)).per_npu(), ElementsAre(result_ok, injected_failure));
  lift_faults();
  EXPECT_THAT(hw::srv6_termination.entries(1), IsEmpty());
  if (generation() == 1) {
    // The new SID was a create, not a modify.
    EXPECT_THAT(messages(), Contains(AllOf(HasSubstr("Local SRv6 SID create in HW failed for fc00::5 on NPU 1"),
                                           HasSubstr(" action,3 modify,0. "))));
  }

  EXPECT_EQ(card.retry(sid("fc00::5", 3)), result_ok);
  const Values plain_behaviour =
      generation() == 1 ? Values{{"destination", 0xFFFFFFFF}, {"modify", 0}} : Values{{"action", 3}, {"replace", 0}};
  EXPECT_THAT(hw::srv6_termination.entries(1), ElementsAre(Has(plain_behaviour)));
  EXPECT_THAT(hw::srv6_endx.entries(1), SizeIs(generation() == 1 ? 1 : 0));
  ASSERT_EQ(card.remove(sid("fc00::5", 3)), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(Gen2Sids, EveryTerminationIsDeletedWithItsAccountsIncludingAdjacencyPrefixes) {
  const Card card;
  for (const srv_srv6sid_st& each : {sid("fc00::27", 27), local_ua("fc00:0:1:5::")}) {
    ASSERT_EQ(card.create(each), result_ok);
    ASSERT_EQ(card.remove(each), result_ok);
    EXPECT_THAT(hw::srv6_termination.entries(0), IsEmpty());
  }
  // Each account counts the SID's in-LIFs among the terminations.
  const auto account = [](uint32_t operation, uint32_t count) {
    return Called("jericho_inlif2_resource_stats_update", {{"operation", operation}, {"kind", 7}, {"count", count}});
  };
  const uint32_t two_lifs = 2;
  EXPECT_THAT(calls_to("jericho_inlif2_resource_stats_update"),
              ElementsAre(account(1, 1), account(1, 1), account(2, 1), account(2, 1), account(1, two_lifs),
                          account(1, two_lifs), account(2, two_lifs), account(2, two_lifs)));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

}  // namespace
