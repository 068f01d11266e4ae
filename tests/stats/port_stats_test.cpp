/*
 * Creates statistics objects for ports, TM ports, punt traps and policers, and checks when an
 * update copies hardware counters into the stored object. A test creates an object, sets the
 * counters' values with count_packets or change_where, updates the object with or without the
 * upd_hw request, and reads the outcome back through card.stored. Settings given to the Card, or
 * changed in mid-test, choose the core that counts and how a policer's class is reduced. Tests
 * that end with card.leftovers() also prove that the delete found the same key as the create and
 * gave its counters back.
 */
#include "asic/qos_profile.h"
#include "asic/srm.h"
#include "stats/l1portstats_server.h"
#include "stats/policerstats_server.h"
#include "stats/tmportstats_server.h"
#include "support/card_test.h"
#include "tables/l1portstats.h"
#include "tables/l2intf.h"
#include "tables/l3intf.h"
#include "tables/macportstats.h"
#include "tables/policerstats.h"
#include "tables/puntstats.h"
#include "tables/tmportstats.h"

namespace {

// The empty filter picks no particular counter, so the value reaches the counters of both cores on
// that NPU. A test can then tell objects apart only by whether they were read.
void count_packets(uint32_t npu, int64_t packets) {
  hw::counter.change_where(npu, {}, [&](Values& counter) { counter.set("packets", packets); });
}

// Takes its argument by value and returns the changed copy, so the caller's object stays without
// upd_hw and can serve later for an update that reads nothing.
auto refresh_of(auto request) {
  request.upd_hw.set(1);
  return request;
}

// Builds only the key, on NPU 1 with type 27. Fields beyond the key stay unset until a test sets
// them.
srv_policerstats_st policer(uint32_t ifhandle, uint64_t instance_id, uint32_t class_id) {
  return srv_policerstats_st(
      {.ifhandle = ifhandle, .instance_id = instance_id, .npu = 1, .stats_type = 27, .class_id = class_id});
}

// A create with pp_port 0 writes no object, and the same handle can still be created afterwards
// with a real port. The counter stands at 40 before the first update, so the 0 that stays stored
// shows that only upd_hw causes a read.
TEST(PortStatistics, ReadTheHardwareOnlyWhenAsked) {
  Card card;
  // The key carries 30 in its upper 32 bits and the interface handle in its lower ones: handle
  // 0x100 gives 0x1E00000100. The create and delete calls take just the handle, so the test has to
  // compose the same key to find the object.
  const srv_l1portstats_st port({.key = uint64_t{30} << 32 | 0x100, .npu_id = 1});
  tuk_srv_l1portstats_cre(1, 0x100, /*pp_port=*/0, /*port_flags=*/0);
  EXPECT_EQ(card.find(port), nullptr);

  tuk_srv_l1portstats_cre(1, 0x100, /*pp_port=*/5, /*port_flags=*/7);
  // The field is derived from the flags and is no plain copy of them: flags 7 give 2 here.
  EXPECT_EQ(card.stored(port).is_channelised, 2);
  count_packets(1, 40);
  EXPECT_EQ(card.update(port), result_ok);
  EXPECT_EQ(card.stored(port).packets, 0);
  EXPECT_EQ(card.stored(port).timestamp_updated, 1) << "an update that reads nothing marks the time";
  EXPECT_EQ(card.update(refresh_of(port)), result_ok);
  EXPECT_EQ(card.stored(port).packets, 40);

  tuk_srv_l1portstats_del(1, 0x100);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A MAC port is counted as a port is, and a refresh that fails says so.
TEST(PortStatistics, AMacPortIsReadOnlyWhenAskedAndNeedsAPpPort) {
  Card card;
  const srv_macportstats_st port({.key = uint64_t{30} << 32 | 0x200, .npu_id = 1});
  tuk_srv_macportstats_cre(1, 0x200, /*pp_port=*/0);
  EXPECT_EQ(card.find(port), nullptr);

  tuk_srv_macportstats_cre(1, 0x200, /*pp_port=*/6);
  EXPECT_EQ(card.stored(port).ether_port, 6);
  // Exactly one counter exists, so the create with pp_port 0 allocated none.
  EXPECT_THAT(hw::counter.entries(1), ElementsAre(Has({{"type", 30}})));
  count_packets(1, 12);
  EXPECT_EQ(card.update(port), result_ok);
  EXPECT_EQ(card.stored(port).packets, 0);
  EXPECT_EQ(card.stored(port).timestamp_updated, 1);
  EXPECT_EQ(card.update(refresh_of(port)), result_ok);
  EXPECT_EQ(card.stored(port).packets, 12);
  // Makes the counter read fail, and the update has to return that failure as its own result.
  inject({.function = "srm_dnx_tuk_stats_update"});
  EXPECT_EQ(card.update(refresh_of(port)), injected_failure);

  const srv_l1portstats_st physical({.key = uint64_t{30} << 32 | 0x100, .npu_id = 1});
  tuk_srv_l1portstats_cre(1, 0x100, /*pp_port=*/5, /*port_flags=*/0);
  EXPECT_EQ(card.stored(physical).is_channelised, 0);
  inject({.function = "srm_dnx_tuk_stats_update"});
  EXPECT_EQ(card.update(refresh_of(physical)), injected_failure);

  tuk_srv_l1portstats_del(1, 0x100);
  tuk_srv_macportstats_del(1, 0x200);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The core is part of the key only for ETM ports. Without is_etm, core 1 is dropped and the object
// lies under etm_core 0, so VOQ 64 can be held twice, once under each key.
TEST(PortStatistics, OnlyEtmPortsAreToldApartByCore) {
  Card card;
  const auto port = [](uint32_t core) {
    return srv_tmportstats_st({.voq = 64, .stats_type = 28, .npu_id = 0, .etm_core = core});
  };
  // VOQ 0 is answered with success although nothing is created, so a caller can't tell from the
  // result that no object exists.
  EXPECT_EQ(tuk_srv_tmportstats_cre(0, /*core=*/1, /*voq=*/0, /*is_etm=*/0), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
  EXPECT_EQ(tuk_srv_tmportstats_cre(0, /*core=*/1, /*voq=*/64, /*is_etm=*/0), result_ok);
  EXPECT_EQ(tuk_srv_tmportstats_cre(0, /*core=*/1, /*voq=*/64, /*is_etm=*/1), result_ok);
  // Each of the three arrays of counter values starts with its 96 values, all 0.
  for (const auto* values : {&card.stored(port(1)).stats_val_sdk, &card.stored(port(1)).stats_val_qv,
                             &card.stored(port(1)).stats_val_qv_ea}) {
    EXPECT_EQ(values->size(), 96);
    EXPECT_TRUE(values->is_set(95));
    EXPECT_EQ((*values)[95], 0);
  }

  count_packets(0, 9);
  // Both objects ask for a read while their counters stand at 9. The pause outranks upd_hw, so
  // port 0 keeps 0 and port 1 takes the 9.
  srv_tmportstats_st paused = refresh_of(port(0));
  paused.collection_paused.set(1);
  EXPECT_EQ(card.update(paused), result_ok);
  EXPECT_EQ(card.update(refresh_of(port(1))), result_ok);
  EXPECT_EQ(card.stored(port(0)).stats_val_sdk[0], 0);
  EXPECT_EQ(card.stored(port(1)).stats_val_sdk[0], 9);

  // Core 0 removes the object that was created with core 1, as the core doesn't count without
  // is_etm.
  tuk_srv_tmportstats_del(0, /*core=*/0, /*voq=*/64, /*is_etm=*/0);
  tuk_srv_tmportstats_del(0, /*core=*/1, /*voq=*/64, /*is_etm=*/1);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// An update needs one of the flags that say the port has counters; a paused port is read only when forced.
TEST(PortStatistics, ATmPortIsUpdatedOnlyWithCountersAndReadUnlessPaused) {
  Card card({.settings = {{"pseudo_interface_stats_core", 1}}});
  const srv_tmportstats_st port({.voq = 64, .stats_type = 28, .npu_id = 0, .etm_core = 0});
  ASSERT_EQ(tuk_srv_tmportstats_cre(0, /*core=*/0, /*voq=*/64, /*is_etm=*/0), result_ok);
  // The counting core is separate from the key: etm_core stays 0 while core becomes 1.
  EXPECT_EQ(card.stored(port).core, 1) << "the pseudo interfaces' core counts the port";
  EXPECT_EQ(card.stored(port).counters_changed, 1);
  // Either flag alone is enough, and only both at 0 are refused. The last row leaves
  // counter_enable at 1; the updates after the loop set neither flag themselves.
  const struct {
    uint8_t has_counters, counter_enable;
    tuk_gulvatno result;
  } flags[] = {{0, 0, result_invalid_argument}, {1, 0, result_ok}, {0, 1, result_ok}};
  for (const auto& each : flags) {
    srv_tmportstats_st update = port;
    update.has_counters.set(each.has_counters);
    update.counter_enable.set(each.counter_enable);
    // The braces turn each uint8_t into an int, since a stream would print it as a character.
    EXPECT_EQ(card.update(update), each.result) << int{each.has_counters} << int{each.counter_enable};
  }

  count_packets(0, 4);
  EXPECT_EQ(card.update(port), result_ok);
  EXPECT_EQ(card.stored(port).stats_val_sdk[0], 0) << "read only when asked";
  // All three flags are needed here: upd_hw asks for the read, collection_paused would block it,
  // and collection_forced overrides the pause.
  srv_tmportstats_st forced = refresh_of(port);
  forced.collection_paused.set(1);
  forced.collection_forced.set(1);
  EXPECT_EQ(card.update(forced), result_ok);
  EXPECT_EQ(card.stored(port).stats_val_sdk[0], 4);
  tuk_srv_tmportstats_del(0, /*core=*/0, /*voq=*/64, /*is_etm=*/0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Trap 0 and NPU 8 are refused at creation, so the valid NPUs are 0 to 7. With trap_stats_core at
// 1 the object depends on its core 1 counter id.
TEST(PuntStatistics, NeedATrapAndTheCounterOfTheirCore) {
  Card card({.settings = {{"trap_stats_core", 1}}});
  EXPECT_EQ(card.create(srv_puntstats_st({.stats_type = 26, .npu_id = 0, .trap = 0})), result_invalid_argument);
  EXPECT_EQ(card.create(srv_puntstats_st({.stats_type = 26, .npu_id = 8, .trap = 7})), result_invalid_argument)
      << "no NPU is counted past the eighth";
  srv_puntstats_st punt({.stats_type = 26, .npu_id = 0, .trap = 7});
  ASSERT_EQ(card.create(punt), result_ok);
  // The returned 1 is the number of counters changed, which proves that the create allocated a
  // single counter of type 26.
  ASSERT_EQ(hw::counter.change_where(0, {{"type", 26}}, [](Values& counter) { counter.set("packets", 3); }), 1);
  EXPECT_EQ(card.update(refresh_of(punt)), result_ok);
  EXPECT_EQ(card.stored(punt).timestamp_updated, 1);
  EXPECT_EQ(card.update(punt), result_ok);
  // This differs from the port tables, where an update that reads nothing sets the mark to 1.
  EXPECT_EQ(card.stored(punt).timestamp_updated, 0) << "every update starts with nothing new";

  // The stored ids are copied first so that the edit clears core1_id alone. Without that id both
  // the update and the remove are refused.
  punt.stats_ids.set(card.stored(punt).stats_ids);
  punt.stats_ids.edit().core1_id = 0;
  EXPECT_EQ(card.update(punt), result_invalid_argument);
  EXPECT_EQ(card.remove(punt), result_invalid_argument);
}

// The delete gets the stats id and not the class, so it has to repeat the create's reduction under
// the same settings. Should the two differ, the delete would look for another key and the object
// would stay among the leftovers.
TEST(PolicerStatistics, CreateAndDeleteReduceTheClassAlike) {
  Card card({.settings = {{"tcam_based_qos", 1}}});
  struct Case {
    int peering, classmaps;
    uint32_t stats_id, class_id;
  };
  // The class is the remainder by classmaps: 35 by 16 gives 3, and 0x10003, which is 65539, by 10
  // gives 9. With the peering profile the same id gives 3, as its upper half no longer counts.
  // Zero classmaps leave 35 as it is, so there is no division by zero.
  for (const Case& c : {Case{0, 16, 35, 3}, Case{0, 10, 0x10003, 9}, Case{1, 10, 0x10003, 3}, Case{0, 0, 35, 35}}) {
    setting::peering_profile.set(c.peering);
    setting::classmaps_per_policy.set(c.classmaps);
    EXPECT_EQ(tuk_srv_policerstats_cre(1, 0x100, /*instance_id=*/8, c.stats_id, 0x100), result_ok);
    // With a nonzero instance id the key holds interface handle 0, although the create was given
    // 0x100. With instance 0 the handle itself is in the key, as the next tests show.
    EXPECT_NE(card.find(policer(/*ifhandle=*/0, 8, c.class_id)), nullptr) << c.class_id;
    tuk_srv_policerstats_del(1, 0x100, /*instance_id=*/8, c.stats_id);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

// The refresh reads the counter of the selected core, and marks the object only when it brought new values.
TEST(PolicerStatistics, ARefreshReadsTheSelectedCoreAndMarksOnlyNewValues) {
  Card card({.settings = {{"interface_stats_core", 1}}});
  calls();
  ASSERT_EQ(tuk_srv_policerstats_cre(1, 0x100, /*instance_id=*/0, 3, /*parent_ifhandle=*/0x300), result_ok);
  // The core is looked up by the parent's handle 0x300, not by the policer's own 0x100.
  EXPECT_THAT(calls_to("tuk_stats_tuk_get_intf_core"),
              ElementsAre(Called("tuk_stats_tuk_get_intf_core", {{"ifhandle", 0x300}})));
  EXPECT_EQ(tuk_srv_policerstats_cre(1, 0x100, /*instance_id=*/0, 3, 0x300), result_ok) << "written again";
  const srv_policerstats_st& created = card.stored(policer(0x100, 0, 3));
  EXPECT_EQ(created.policer_stats_key, 3);
  EXPECT_EQ(created.p_ifhandle, 0x300);
  EXPECT_EQ(created.counters_changed, 1);
  // This has to be a copy, because created refers to the stored object and the updates below
  // change it. The ids are needed again to restore the object before its delete.
  const stats_ids_t ids = created.stats_ids;
  ASSERT_EQ(ids.core, 1);
  ASSERT_NE(ids.core1_id, 0);

  // Off a centralized platform an update without a read looks at no mapping.
  setting::counters_moved.set(1);
  calls();
  EXPECT_EQ(card.update(policer(0x100, 0, 3)), result_ok);
  EXPECT_THAT(calls_to("srm_dnx_tuk_stats_id_create"), IsEmpty());
  setting::counters_moved.set(0);

  // The counter still stands at 0, so the read succeeds and is traced but brings nothing new, and
  // the time mark stays 0.
  EXPECT_EQ(card.update(refresh_of(policer(0x100, 0, 3))), result_ok);
  EXPECT_EQ(card.stored(policer(0x100, 0, 3)).timestamp_updated, 0);
  EXPECT_EQ(card.stored(policer(0x100, 0, 3)).traced, true);
  count_packets(1, 7);
  EXPECT_EQ(card.update(refresh_of(policer(0x100, 0, 3))), result_ok);
  EXPECT_EQ(card.stored(policer(0x100, 0, 3)).packets, 7);
  EXPECT_EQ(card.stored(policer(0x100, 0, 3)).timestamp_updated, 1);

  // A usable id sits in core0_id, so the refusal shows that a missing core 1 counter is not
  // replaced by that of core 0.
  srv_policerstats_st without_core_1 = refresh_of(policer(0x100, 0, 3));
  without_core_1.stats_ids.set({.core = 1, .core0_id = ids.core1_id, .core1_id = 0});
  // Empties the trace log. The numbers expected below are, after the trans id, NPU 1, then the key
  // as handle 0x100, instance 0, NPU 1, type 27 and class 3, and last the result.
  traces();
  EXPECT_EQ(card.update(without_core_1), result_invalid_argument);
  // The trans id, the NPU, the key and the code.
  EXPECT_THAT(traces(),
              Contains(AllOf(testing::Field(&services::Trace::point, "VOG_POLICERSTATS_ERROR__"),
                             testing::Field(&services::Trace::numbers,
                                            ElementsAre(testing::_, 1, 0x100, 0, 1, 27, 3, result_invalid_argument)))));
  srv_policerstats_st both = refresh_of(policer(0x100, 0, 3));
  both.stats_ids.set({.core = 2, .core0_id = 0, .core1_id = ids.core1_id});
  EXPECT_EQ(card.update(both), result_invalid_argument) << "both cores are read from core 0";
  // The ids are valid again here, so the empty NPU bitmap is the only reason left for the refusal.
  srv_policerstats_st uncounted = refresh_of(policer(0x100, 0, 3));
  uncounted.stats_ids.set(ids);
  uncounted.npu_bitmap.set(0);
  EXPECT_EQ(card.update(uncounted), result_invalid_argument);

  // Puts back the ids and bit 1 of the bitmap, which stands for NPU 1, so that the delete can free
  // the counter the create allocated.
  srv_policerstats_st restored = policer(0x100, 0, 3);
  restored.stats_ids.set(ids);
  restored.npu_bitmap.set(0b10);
  card.update(restored);
  tuk_srv_policerstats_del(1, 0x100, /*instance_id=*/0, 3);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The core of a policer's interface: the pseudo interfaces' for none, a core of an L3 or else an L2 interface.
TEST(PolicerStatistics, CountOnTheCoreOfTheirInterface) {
  Card card({.settings = {{"pseudo_interface_stats_core", 1}}});
  for (const auto& [ifh, stats_on_core] : {std::pair{0x21, 2}, {0x22, 3}}) {
    srv_l3intf_st intf({.ifh = uint32_t(ifh)});
    intf.stats_on_core.set(stats_on_core);
    ASSERT_EQ(card.create(intf), result_ok);
  }
  for (const auto& [ifh, core] : {std::pair{0x31, 1}, {0x32, 2}}) {
    srv_l2intf_st intf({.intf = uint32_t(ifh)});
    intf.core.set(core);
    card.create(intf);
  }
  // Handle 0 takes the pseudo interfaces' core 1. An L3 value of 2 is kept while 3 becomes 0, and
  // an L2 value of 1 is kept while 2 becomes 0. Handle 0x40 belongs to no interface, so the call
  // fails.
  const struct {
    uint32_t ifh;
    tuk_gulvatno result;
    uint8_t core;
  } cases[] = {{0, result_ok, 1},    {0x21, result_ok, 2}, {0x22, result_ok, 0},
               {0x31, result_ok, 1}, {0x32, result_ok, 0}, {0x40, result_object_not_found, 7}};
  for (const auto& each : cases) {
    // No successful case yields 7, so finding it afterwards proves that a failed lookup leaves the
    // output untouched.
    uint8_t core = 7;
    EXPECT_EQ(tuk_srv_policerstats_get_intf_core(each.ifh, &core), each.result) << each.ifh;
    EXPECT_EQ(core, each.core) << each.ifh;
  }
}

// A delete that frees this NPU's counters while another NPU still has some is refused, and can be repeated.
TEST(PolicerStatistics, ADeleteThatLeavesAnotherNpusCountersIsRefused) {
  Card card;
  ASSERT_EQ(tuk_srv_policerstats_cre(1, 0x100, /*instance_id=*/0, 3, 0x100), result_ok);
  srv_policerstats_st elsewhere = policer(0x100, 0, 3);
  // Bits 0 and 1 claim counters on NPUs 0 and 1. The remove clears only its own NPU 1, so bit 0
  // remains and the object has to stay.
  elsewhere.npu_bitmap.set(0b11);
  card.update(elsewhere);
  EXPECT_EQ(card.remove(policer(0x100, 0, 3)), result_stats_delete_incomplete);
  EXPECT_THAT(hw::counter.entries(1), IsEmpty());
  ASSERT_NE(card.find(policer(0x100, 0, 3)), nullptr);

  // With only NPU 1 left in the bitmap the repeated remove succeeds, even though that NPU's
  // counters are already gone.
  elsewhere.npu_bitmap.set(0b10);
  card.update(elsewhere);
  EXPECT_EQ(card.remove(policer(0x100, 0, 3)), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Only an update without upd_hw renews a moved counter. A refresh leaves the mapping alone even
// when the counter has moved.
TEST(PolicerStatistics, ACentralizedPlatformRenewsCountersThatHaveMoved) {
  Card card({.settings = {{"centralized", 1}}});
  ASSERT_EQ(tuk_srv_policerstats_cre(1, 0x100, /*instance_id=*/0, 3, 0x100), result_ok);
  // Drops the calls recorded during the create, so that only renewals are counted below.
  calls();
  EXPECT_EQ(card.update(policer(0x100, 0, 3)), result_ok);
  EXPECT_THAT(calls_to("srm_dnx_tuk_stats_id_create"), IsEmpty());

  setting::counters_moved.set(1);
  EXPECT_EQ(card.update(refresh_of(policer(0x100, 0, 3))), result_ok);
  EXPECT_THAT(calls_to("srm_dnx_tuk_stats_id_create"), IsEmpty());
  EXPECT_EQ(card.update(policer(0x100, 0, 3)), result_ok);
  EXPECT_THAT(calls_to("srm_dnx_tuk_stats_id_create"), SizeIs(1));

  // A policer counted on core 1 is renewed when that core's counter moved.
  setting::counters_moved.set(0);
  // The setting is changed before the second policer is created, because the core is chosen at
  // creation. The first policer stays on its own core.
  setting::interface_stats_core.set(1);
  ASSERT_EQ(tuk_srv_policerstats_cre(1, 0x200, /*instance_id=*/0, 3, 0x200), result_ok);
  setting::counters_moved.set(1);
  calls();
  EXPECT_EQ(card.update(policer(0x200, 0, 3)), result_ok);
  EXPECT_THAT(calls_to("srm_dnx_tuk_stats_id_create"), SizeIs(1));

  // A renewal that fails is answered.
  inject({.function = "srm_dnx_tuk_stats_id_create"});
  EXPECT_EQ(card.update(policer(0x200, 0, 3)), injected_failure);
}

}  // namespace
