#include "asic/srm.h"
#include "common/objects.h"
#include "stats/l2intfstats_builders.h"
#include "stats/stats_collection.h"
#include "support/card_test.h"
#include "tables/l2intf.h"
#include "tables/l2intfrxstats.h"
#include "tables/l2intftxstats.h"

namespace {

constexpr uint32_t ifh = 0x101;
constexpr const char* counter_create = "srm_dnx_tuk_stats_id_create";

srv_l2intfrxstats_st rx_key() { return srv_l2intfrxstats_st({.stats_type = 19, .ifhandle = ifh}); }

srv_l2intf_st sub_interface(uint32_t intf_type, uint64_t npu_mask) {
  srv_l2intf_st l2intf({.intf = ifh});
  l2intf.intf_type.set(intf_type);
  l2intf.npu_mask.set(npu_mask);
  l2intf.gport_id_lif.set(0x812345);
  return l2intf;
}

TEST(L2IntfStats, TotalsGrowOnlyUnderACircuitAndSurviveARestart) {
  const Card card;
  srv_l2intf_st l2intf = sub_interface(/*intf_type=*/1, 0b10);
  tuk_srv_l2intfrxstats_cre_del_upd(&l2intf, l2_stats_create);
  const auto total_after_reading = [&](int64_t packets) {
    hw::counter.change_where(1, {{"type", 19}}, [&](Values& counter) { counter.set("packets", packets); });
    srv_l2intfrxstats_st refresh = rx_key();
    refresh.upd_hw.set(1);
    refresh.upd_dpnd_stats.set(1);
    EXPECT_EQ(card.update(refresh), result_ok);
    return card.stored(refresh).total_packets[1];
  };
  EXPECT_EQ(total_after_reading(100), 0);
  // Attaching a circuit reads nothing.
  calls();
  ASSERT_EQ(tuk_srv_l2intfrxstats_handle_ac_create(0, ifh, /*xid=*/5), result_ok);
  EXPECT_THAT(calls_to("srm_dnx_tuk_stats_update"), IsEmpty());
  EXPECT_EQ(total_after_reading(150), 50);
  EXPECT_EQ(total_after_reading(30), 80);
  ASSERT_EQ(tuk_srv_l2intfrxstats_handle_ac_delete(0, ifh), result_ok);
  EXPECT_EQ(card.stored(rx_key()).is_ac, 0);
  EXPECT_EQ(card.stored(rx_key()).ac_xid, 0);
  EXPECT_EQ(total_after_reading(90), 80);

  EXPECT_EQ(tuk_srv_l2intftxstats_handle_ac_create(0, ifh, /*xid=*/5, /*npu=*/1), result_object_not_found);
  EXPECT_EQ(tuk_srv_l2intftxstats_handle_ac_delete(0, ifh, /*npu=*/1), result_ok);
}

// A transmit object is read one last time, with its running totals, before its delete; a receive object of a
// sub-interface without an NPU in the low word of its mask names NPU 255.
TEST(L2IntfStats, ATransmitObjectIsReadOnceMoreBeforeItGoes) {
  const Card card;
  srv_l2intf_st l2intf = sub_interface(/*intf_type=*/1, 0b10);
  tuk_srv_l2intftxstats_cre_del_upd(&l2intf, /*npu=*/1, /*type=*/20, l2_stats_create);
  tuk_srv_l2intftxstats_cre_del_upd(&l2intf, /*npu=*/1, /*type=*/20, l2_stats_update);
  calls();
  tuk_srv_l2intftxstats_cre_del_upd(&l2intf, /*npu=*/1, /*type=*/20, l2_stats_delete);
  std::vector<std::string_view> made;
  for (const asic::JournalEntry& call : calls()) made.push_back(call.function);
  EXPECT_THAT(made, ElementsAre("srm_dnx_tuk_stats_update", "srm_dnx_tuk_stats_id_delete"));
  walk_objects<srv_l2intftxstats_st>([](const srv_l2intftxstats_st*) {
    ADD_FAILURE() << "the transmit object stays";
    return result_ok;
  });

  srv_l2intf_st high_only = sub_interface(/*intf_type=*/1, uint64_t{1} << 32);
  tuk_srv_l2intfrxstats_cre_del_upd(&high_only, l2_stats_create);
  EXPECT_EQ(card.stored(rx_key()).npu_id, 255);
}

// The collection pass asks the L2 interface statistics to advance their running totals as well as to read the
// hardware, in both directions.
TEST(L2IntfStats, ACollectionPassAdvancesTheTotalsOfACircuit) {
  const Card card;
  srv_l2intf_st l2intf = sub_interface(/*intf_type=*/1, 0b10);
  tuk_srv_l2intfrxstats_cre_del_upd(&l2intf, l2_stats_create);
  tuk_srv_l2intftxstats_cre_del_upd(&l2intf, /*npu=*/1, /*type=*/20, l2_stats_create);
  ASSERT_EQ(card.count(87), 1);
  const auto pass_after = [](int64_t packets) {
    for (const uint32_t type : {19, 20}) {
      ASSERT_EQ(
          hw::counter.change_where(1, {{"type", type}}, [&](Values& counter) { counter.set("packets", packets); }), 1)
          << type;
    }
    vog_stats(/*policer_divisor=*/1, /*tmport_divisor=*/1);
  };
  pass_after(100);  // sampled without a circuit
  EXPECT_EQ(card.stored(rx_key()).table_op, vog_table_op_update) << "the pass updates the object";
  ASSERT_EQ(tuk_srv_l2intfrxstats_handle_ac_create(0, ifh, /*xid=*/5), result_ok);
  ASSERT_EQ(tuk_srv_l2intftxstats_handle_ac_create(0, ifh, /*xid=*/5, /*npu=*/1), result_ok);
  pass_after(150);
  EXPECT_EQ(card.stored(rx_key()).total_packets[1], 50);
  uint64_t sent = 0;
  walk_objects<srv_l2intftxstats_st>([&](const srv_l2intftxstats_st* stats) {
    sent = stats->total_packets[1];
    return result_ok;
  });
  EXPECT_EQ(sent, 50);
  walk_objects<srv_l2intftxstats_st>([&](const srv_l2intftxstats_st* stats) {
    EXPECT_EQ(stats->trace_updates, 1);
    return result_ok;
  });
}

// A circuit without a cross-connect id moves no total, yet every dependent step samples the readings of every NPU
// again, so that the totals count from there once the circuit has its id.
TEST(L2IntfStats, ACircuitWithoutAnXidMovesNoTotalButItsReadingsAreSampled) {
  const Card card;
  srv_l2intf_st l2intf = sub_interface(/*intf_type=*/2, 0b11);
  tuk_srv_l2intfrxstats_cre_del_upd(&l2intf, l2_stats_create);
  const auto refresh_after = [&](int64_t packets) {
    for (const uint32_t npu : {0, 1}) {
      ASSERT_EQ(hw::counter.change_where(npu, {{"type", 19}},
                                         [&](Values& counter) {
                                           counter.set("packets", packets + npu);
                                           counter.set("bytes", 10 * (packets + npu));
                                         }),
                1);
    }
    srv_l2intfrxstats_st refresh = rx_key();
    refresh.upd_hw.set(1);
    refresh.upd_dpnd_stats.set(1);
    ASSERT_EQ(card.update(refresh), result_ok);
  };
  ASSERT_EQ(tuk_srv_l2intfrxstats_handle_ac_create(0, ifh, /*xid=*/0), result_ok);
  refresh_after(100);
  const auto& stats = card.stored(rx_key());
  EXPECT_THAT(stats.total_packets.slice(0, 8), ElementsAre(0, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_THAT(stats.total_bytes.slice(0, 8), ElementsAre(0, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(stats.totals_updated, 0);
  EXPECT_EQ(stats.snapshot_taken, 1);
  EXPECT_THAT(stats.previous_packets.slice(0, 8), ElementsAre(100, 101, 0, 0, 0, 0, 0, 0));
  EXPECT_THAT(stats.previous_bytes.slice(0, 8), ElementsAre(1000, 1010, 0, 0, 0, 0, 0, 0));

  ASSERT_EQ(tuk_srv_l2intfrxstats_handle_ac_create(0, ifh, /*xid=*/5), result_ok);
  refresh_after(150);
  const auto& counted = card.stored(rx_key());
  EXPECT_THAT(counted.total_packets.slice(0, 8), ElementsAre(50, 50, 0, 0, 0, 0, 0, 0));
  EXPECT_THAT(counted.total_bytes.slice(0, 8), ElementsAre(500, 500, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(counted.totals_updated, 1);
}

// A refresh needs a counter id, of either core, and an NPU with counters.
TEST(L2IntfStats, ARefreshWithoutCountersIsRefused) {
  const Card card;
  srv_l2intf_st l2intf = sub_interface(/*intf_type=*/1, 0b10);
  tuk_srv_l2intfrxstats_cre_del_upd(&l2intf, l2_stats_create);
  const stats_ids_t ids = card.stored(rx_key()).stats_ids;
  ASSERT_NE(ids.core0_id, 0);
  struct Case {
    stats_ids_t ids;
    uint64_t npu_bitmap;
    tuk_gulvatno result;
  };
  for (const Case& c :
       {Case{{.core0_id = ids.core0_id}, 0b10, result_ok}, Case{{.core1_id = ids.core0_id}, 0b10, result_ok},
        Case{{}, 0b10, result_invalid_argument}, Case{ids, 0, result_invalid_argument}}) {
    SCOPED_TRACE(testing::Message() << "ids " << c.ids.core0_id << " " << c.ids.core1_id << ", NPUs " << c.npu_bitmap);
    srv_l2intfrxstats_st refresh = rx_key();
    refresh.stats_ids.set(c.ids);
    refresh.npu_bitmap.set(c.npu_bitmap);
    refresh.upd_hw.set(1);
    EXPECT_EQ(card.update(refresh), c.result);
  }
  // A circuit attached after a refused refresh asks for no reading.
  EXPECT_EQ(tuk_srv_l2intfrxstats_handle_ac_create(0, ifh, /*xid=*/5), result_ok);

  srv_l2intfrxstats_st refresh = rx_key();
  refresh.npu_bitmap.set(0b10);
  refresh.upd_hw.set(1);
  inject({.function = "srm_dnx_tuk_stats_update"});
  EXPECT_EQ(card.update(refresh), injected_failure) << "a reading that fails is answered";
}

// A transmit object whose counter cannot be freed stays, with the totals of the reading that its delete took.
TEST(L2IntfStats, ATransmitObjectThatCannotBeFreedKeepsTheTotalsOfItsLastReading) {
  const Card card;
  srv_l2intf_st l2intf = sub_interface(/*intf_type=*/1, 0b10);
  tuk_srv_l2intftxstats_cre_del_upd(&l2intf, /*npu=*/1, /*type=*/20, l2_stats_create);
  const srv_l2intftxstats_st key({0, 20, ifh, 1});
  const auto count = [](int64_t packets) {
    hw::counter.change_where(1, {{"type", 20}}, [&](Values& counter) { counter.set("packets", packets); });
  };
  count(100);
  srv_l2intftxstats_st refresh = key;
  refresh.upd_hw.set(1);
  refresh.upd_dpnd_stats.set(1);
  ASSERT_EQ(card.update(refresh), result_ok);
  ASSERT_EQ(tuk_srv_l2intftxstats_handle_ac_create(0, ifh, /*xid=*/5, /*npu=*/1), result_ok);
  count(150);
  inject({.function = "srm_dnx_tuk_stats_id_delete"});
  tuk_srv_l2intftxstats_cre_del_upd(&l2intf, /*npu=*/1, /*type=*/20, l2_stats_delete);
  EXPECT_EQ(card.stored(key).total_packets[1], 50);
  tuk_srv_l2intftxstats_cre_del_upd(&l2intf, /*npu=*/1, /*type=*/20, l2_stats_delete);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The builders write the core that counts, the NPU of a receive object, and the NPUs that have counters: a receive
// object counts on the lowest NPU of its sub-interface, or on every NPU of a pseudo interface, in the pseudo
// interfaces' core; a transmit object's update takes the sub-interface's NPUs.
TEST(L2IntfStats, TheBuildersWriteTheCoreAndTheNpusThatCount) {
  const Card card({.settings = {{"pseudo_interface_stats_core", 1}}});
  const struct {
    uint32_t intf_type;
    uint8_t core;
    uint32_t npu_id;
    uint64_t npu_bitmap;
  } cases[] = {{1, 1, 0, 0b01}, {2, 0, l2_rx_on_all_npus, 0b11}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.intf_type);
    srv_l2intf_st l2intf = sub_interface(each.intf_type, 0b11);
    l2intf.core.set(each.core);
    tuk_srv_l2intfrxstats_cre_del_upd(&l2intf, l2_stats_create);
    EXPECT_EQ(card.stored(rx_key()).stats_ids->core, 1);
    EXPECT_EQ(card.stored(rx_key()).npu_id, each.npu_id);
    EXPECT_EQ(card.stored(rx_key()).npu_bitmap, each.npu_bitmap);
    tuk_srv_l2intfrxstats_cre_del_upd(&l2intf, l2_stats_delete);
  }

  srv_l2intf_st l2intf = sub_interface(/*intf_type=*/1, 0b10);
  tuk_srv_l2intftxstats_cre_del_upd(&l2intf, /*npu=*/1, /*type=*/20, l2_stats_create);
  l2intf.npu_mask.set(0b11);
  tuk_srv_l2intftxstats_cre_del_upd(&l2intf, /*npu=*/1, /*type=*/20, l2_stats_update);
  EXPECT_EQ(card.stored(srv_l2intftxstats_st({0, 20, ifh, 1})).npu_bitmap, 0b11);
  l2intf.npu_mask.set(0b10);
  tuk_srv_l2intftxstats_cre_del_upd(&l2intf, /*npu=*/1, /*type=*/20, l2_stats_update);
  tuk_srv_l2intftxstats_cre_del_upd(&l2intf, /*npu=*/1, /*type=*/20, l2_stats_delete);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Without a LIF there is nothing to count: the receive object takes the LIF's low 16 bits.
TEST(L2IntfStats, AnObjectWithoutALifIsRefused) {
  const Card card;
  srv_l2intf_st l2intf = sub_interface(/*intf_type=*/1, 0b10);
  l2intf.gport_id_lif.set(0x810000);
  tuk_srv_l2intfrxstats_cre_del_upd(&l2intf, l2_stats_create);
  EXPECT_EQ(card.find(rx_key()), nullptr);
  EXPECT_EQ(card.create(srv_l2intftxstats_st({0, 20, ifh, 1})), result_invalid_argument);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(L2IntfStats, AnObjectThatGainedAnNpuCanBeDeleted) {
  const Card card({.npus = 4});
  srv_l2intf_st l2intf = sub_interface(/*intf_type=*/2, 0b0101);
  tuk_srv_l2intfrxstats_cre_del_upd(&l2intf, l2_stats_create);
  EXPECT_THAT(calls_to(counter_create),
              ElementsAre(Called(counter_create, {{"npu", 0}}), Called(counter_create, {{"npu", 2}})));
  l2intf.npu_mask.set(0x106);
  tuk_srv_l2intfrxstats_cre_del_upd(&l2intf, l2_stats_update);
  EXPECT_EQ(card.remove(rx_key()), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The object's one pair of ids names its counter on each NPU where it has one. Its delete walks the whole mask, and on
// an NPU where it does not count it takes nothing, though another object counts there under the same id.
TEST(L2IntfStats, ADeleteOnAnNpuWhereTheObjectHasNoCounterLeavesAnotherObjectsCounter) {
  const Card card({.npus = 3});
  const auto receive_stats = [](uint32_t ifhandle, uint64_t npu_mask) {
    srv_l2intfrxstats_st stats({.stats_type = 19, .ifhandle = ifhandle});
    stats.npu_id.set(l2_rx_on_all_npus);
    stats.npu_mask.set(npu_mask);
    stats.gport_id_lif.set(0x812345);
    return stats;
  };
  srv_l2intfrxstats_st first = receive_stats(ifh, 0b100);
  ASSERT_EQ(card.create(first), result_ok);
  const uint32_t id = card.stored(first).stats_ids->core0_id;
  ASSERT_NE(id, 0);
  srv_l2intfrxstats_st second = receive_stats(0x102, 0b10);
  second.stats_ids.set({.core0_id = id});
  ASSERT_EQ(card.create(second), result_ok);
  ASSERT_TRUE(hw::counter.find(1, {19, id}));

  first.npu_mask.set(0b110);
  ASSERT_EQ(card.update(first), result_ok);
  EXPECT_EQ(card.remove(first), result_ok);
  EXPECT_TRUE(hw::counter.find(1, {19, id}));
  EXPECT_TRUE(hw::counter_ids.is_held(1, id));
  EXPECT_FALSE(hw::counter.find(2, {19, id}));
  EXPECT_EQ(card.remove(second), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(L2IntfStats, AFailedCreateGivesEarlierCountersBackUnlessTheCardHasNoSdk) {
  const Card card({.npus = 4, .settings = {{"sdkless_cards", 0b10}}});
  srv_l2intf_st l2intf = sub_interface(/*intf_type=*/2, 0b0111);
  inject({.function = counter_create, .npu = 1, .result = static_cast<int>(result_not_supported)});
  tuk_srv_l2intfrxstats_cre_del_upd(&l2intf, l2_stats_create);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  inject({.function = counter_create, .npu = 2, .result = static_cast<int>(result_not_supported)});
  tuk_srv_l2intfrxstats_cre_del_upd(&l2intf, l2_stats_create);
  EXPECT_EQ(card.stored(rx_key()).gport_id_lif, 0x2345);
}

TEST(L2IntfStats, OnlyTheUnicastLifsAreCountedUnderTheBvi) {
  const Card card;
  srv_l2intf_st l2intf = sub_interface(/*intf_type=*/1, 0b01);
  l2intf.bvi_intf.set(0x900);
  l2intf.gport_id_lif_v4uc.set(0xA00049);
  l2intf.gport_id_lif_l2frr.set(0xA00051);
  for (const int type : {30, 49, 51}) tuk_srv_l2intftxstats_cre_del_upd(&l2intf, /*npu=*/0, type, l2_stats_create);
  EXPECT_EQ(card.count(87), 2);
  const auto& bvi_unicast = card.stored(srv_l2intftxstats_st({0x900, 49, ifh, 0}));
  EXPECT_EQ(bvi_unicast.out_lif, 0xA00049);
  EXPECT_EQ(bvi_unicast.bvi_intf, 0x900);
  const auto& fast_reroute = card.stored(srv_l2intftxstats_st({0, 51, ifh, 0}));
  EXPECT_EQ(fast_reroute.out_lif, 0xA00051);
  EXPECT_EQ(fast_reroute.bvi_intf, 0);
}

}  // namespace
