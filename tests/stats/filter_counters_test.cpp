#include <array>

#include "asic/acl.h"
#include "asic/filter.h"
#include "asic/srm.h"
#include "sdk/acl.h"
#include "sdk/srm.h"
#include "stats/aclstats_server.h"
#include "stats/ippbrstats_server.h"
#include "stats/l2evpnactlocalshlstats_server.h"
#include "support/card_test.h"
#include "tables/ecntxstats.h"
#include "tables/egraclstats.h"
#include "tables/ingaclstats.h"
#include "tables/ip6acl.h"
#include "tables/ippbrstats.h"
#include "tables/l2evpnactlocalshlstats.h"
#include "tables/scaleacl.h"

namespace {

class AclCounters : public OnBothGenerations {
 protected:
  Card card{{.generation = generation()}};
};
ON_BOTH_GENERATIONS(AclCounters);

TEST_P(AclCounters, EachKindOfEntryIsCountedInItsTable) {
  srv_ip6acl_st egress({.acl_id = 1});
  egress.direction.set(1);
  egress.stats_option.set(4);
  card.create(egress);
  EXPECT_EQ(card.find(srv_ingaclstats_st({.type = 22, .acl_id = 1, .direction = 1})) != nullptr, generation() == 1);
  EXPECT_EQ(card.find(srv_egraclstats_st({.type = 26, .acl_id = 1, .egress_key = 4})) != nullptr, generation() == 2);

  srv_scaleacl_st policed({.acl_id = 2});
  policed.is_ipv4.set(true);
  policed.police_rate.set(8000);
  card.create(policed);
  EXPECT_NE(card.find(srv_ingaclstats_st({.type = 23, .acl_id = 2})), nullptr);
  policed.direction.set(1);
  card.update(policed);
  EXPECT_NE(card.find(srv_ingaclstats_st({.type = 21, .acl_id = 2, .direction = 1})), nullptr);
  EXPECT_EQ(hw::counter_ids.in_use(), 2);
}

// An entry's stage, direction, family and policer choose the table and type of its counter. The first user creates the
// counter and every user attaches it to its entry; only the egress table's users detach it again.
TEST_P(AclCounters, AnEntryIsCountedByTheKeyOfItsTableAndHasTheCounterAttached) {
  struct Case {
    uint32_t kind;
    uint8_t direction;
    bool is_ipv4;
    bool policed;
    uint32_t type_first_generation;  // 25 and 26 are the egress table's
    uint32_t type_second_generation;
  };
  const bool first_generation = generation() == 1;
  constexpr uint32_t npu = 1;
  uint32_t entry_id = 0x100;
  for (const Case& c :
       {Case{stage_ipv4_acl_ingress, 0, true, true, 23, 23}, Case{stage_ipv6_acl_ingress, 0, false, false, 22, 22},
        Case{stage_ipv6_acl_ingress, 0, false, true, 24, 24}, Case{stage_scale_acl, 1, true, true, 21, 21},
        Case{stage_scale_acl, 2, false, false, 22, 22}, Case{stage_ipv6_acl_egress, 1, false, true, 22, 26},
        Case{stage_ipv4_acl_egress, 1, true, true, 25, 25}}) {
    const uint32_t type = first_generation ? c.type_first_generation : c.type_second_generation;
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", type " << type);
    const bool at_egress = type >= 25;
    ++entry_id;
    const uint32_t acl_id = entry_id + 0x1000;
    hw::tcam_entry.write(asic::Mode::put, npu, {entry_id}, {{"stage", c.kind}});
    calls();
    std::array<uint32_t, 3> handed_out = {7, 7, 7};
    ASSERT_EQ(tuk_srv_acl_stats_program(c.kind, c.direction, c.is_ipv4, npu, acl_id, 3, entry_id, 0x70007, 9,
                                        handed_out.data(), c.policed, 4),
              result_ok);

    // An update marks the object as traced, and answers a reading that failed.
    const auto expect_refresh_answered = [&](auto key) {
      key.upd_hw.set(1);
      inject({.function = "srm_dnx_tuk_stats_update"});
      EXPECT_EQ(card.update(key), injected_failure);
      key.upd_hw.clear();
      ASSERT_EQ(card.update(key), result_ok);
    };
    stats_ids_t ids;
    uint32_t handle = 0;
    if (at_egress) {
      const srv_egraclstats_st key({type, npu, acl_id, 3, 4});
      expect_refresh_answered(key);
      const auto& stats = card.stored(key);
      EXPECT_EQ(stats.traced, 1);
      ids = stats.stats_ids;
      handle = stats.acl_stats_id;
      EXPECT_THAT(handed_out, ElementsAre(7, 7, 7));
    } else {
      const srv_ingaclstats_st key({type, npu, acl_id, 3, c.direction});
      EXPECT_EQ(card.stored(key).counters_changed, 1);
      expect_refresh_answered(key);
      const auto& stats = card.stored(key);
      EXPECT_EQ(stats.traced, 1);
      EXPECT_EQ(stats.ace_action, 9);
      ids = stats.stats_ids;
      handle = stats.acl_stats_id;
      EXPECT_THAT(handed_out, ElementsAre(2, ids.core0_id, ids.core1_id));
    }
    EXPECT_EQ(ids.core, 2);
    EXPECT_NE(ids.core0_id, 0);
    EXPECT_EQ(handle, type << 16 | ids.core0_id);
    const bool policed = c.policed && c.direction == 0;
    EXPECT_THAT(calls_to("dnxsdk_acl_stats_add"), ElementsAre(Called("dnxsdk_acl_stats_add", {{"stage", c.kind},
                                                                                              {"npu", npu},
                                                                                              {"egress", at_egress},
                                                                                              {"entry_id", entry_id},
                                                                                              {"core_mode", 2},
                                                                                              {"counter", ids.core0_id},
                                                                                              {"stats_id", handle},
                                                                                              {"policed", policed}})));

    const auto remove = [&] {
      return tuk_srv_acl_stats_remove(c.kind, c.direction, c.is_ipv4, npu, acl_id, 3, entry_id, 0x70007, c.policed, 4);
    };
    ASSERT_EQ(remove(), result_ok);
    EXPECT_THAT(calls_to("dnxsdk_acl_stats_delete"), SizeIs(at_egress ? 1 : 0));
    EXPECT_EQ(hw::tcam_entry.find(npu, {entry_id})->number("stats_id"), at_egress ? 0 : handle);
    EXPECT_EQ(remove(), result_object_not_found);
    EXPECT_THAT(calls_to("dnxsdk_acl_stats_delete"), IsEmpty());
  }
  EXPECT_EQ(hw::counter_ids.in_use(), 0);
}

// Entries with one key share its counter, which goes with the last of them. An entry of the external TCAM gets the
// counter but no attachment; a single-core slot counts on core 0.
TEST(AclCounters, EntriesOfOneKeyShareItsCounterUntilTheLastGoes) {
  const Card card({.settings = {{"cores", 1}}});
  const srv_ingaclstats_st key({.type = 21, .npu_id = 0, .acl_id = 5, .sequence = 3, .direction = 0});
  const auto program = [](uint32_t kind, uint32_t entry_id, std::array<uint32_t, 3>& handed_out) {
    return tuk_srv_acl_stats_program(kind, 0, true, 0, 5, 3, entry_id, 0, 9, handed_out.data(), false, 0);
  };
  const auto remove = [](uint32_t entry_id) {
    return tuk_srv_acl_stats_remove(2, 0, true, 0, 5, 3, entry_id, 0, 0, 0);
  };
  std::array<uint32_t, 3> first{};
  std::array<uint32_t, 3> second{};
  setting::ipv4_acls_external.set(1);
  hw::tcam_entry.write(asic::Mode::put, 0, {0x101}, {{"stage", stage_ipv4_acl_ingress}});
  hw::tcam_entry.write(asic::Mode::put, 0, {0x102}, {{"stage", stage_l2_acl}});
  calls();
  ASSERT_EQ(program(stage_ipv4_acl_ingress, 0x101, first), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_acl_stats_add"), IsEmpty());
  ASSERT_EQ(program(stage_l2_acl, 0x102, second), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_acl_stats_add"), ElementsAre(Called("dnxsdk_acl_stats_add", {{"core_mode", 0}})));
  EXPECT_EQ(card.stored(key).entry_ref_count, 2);
  EXPECT_EQ(first[0], 0);
  EXPECT_NE(first[1], 0);
  EXPECT_EQ(second, first);
  std::array<uint32_t, 3> found{};
  EXPECT_EQ(tuk_srv_ingaclstats_stats_ids_info_get(0, 0, 5, 3, true, found.data()), result_ok);
  EXPECT_EQ(found, first);
  EXPECT_EQ(hw::counter_ids.in_use(), 1);

  EXPECT_EQ(remove(0x101), result_ok);
  EXPECT_EQ(card.stored(key).entry_ref_count, 1);
  EXPECT_EQ(remove(0x102), result_ok);
  EXPECT_EQ(card.find(key), nullptr);
  EXPECT_EQ(hw::counter_ids.in_use(), 0);
  EXPECT_THAT(calls_to("dnxsdk_acl_stats_delete"), IsEmpty());

  // A failed attachment takes nothing.
  inject({.function = "dnxsdk_acl_stats_add"});
  EXPECT_EQ(program(stage_l2_acl, 0x102, second), injected_failure);
  EXPECT_EQ(card.find(key), nullptr);
  EXPECT_EQ(hw::counter_ids.in_use(), 0);

  // The counter of a policed entry is not the one that is looked up.
  const tuk_gulvatno policed =
      tuk_srv_acl_stats_program(stage_l2_acl, 0, true, 0, 5, 3, 0x102, 0, 9, second.data(), true, 0);
  ASSERT_EQ(policed, result_ok);
  found = {7, 7, 7};
  EXPECT_EQ(tuk_srv_ingaclstats_stats_ids_info_get(0, 0, 5, 3, true, found.data()), result_object_not_found);
  EXPECT_THAT(found, ElementsAre(7, 7, 7));
}

// A PBR entry's counter is made by its key and handed out as its three words.
TEST(PbrCounters, AreMadeByTheirKeyAndHandedOut) {
  const Card card;
  std::array<uint32_t, 3> handed_out{};
  ASSERT_EQ(tuk_srv_ippbrstats_add(9, 1, 0x77, handed_out.data()), result_ok);
  const auto& stats = card.stored(srv_ippbrstats_st({.type = 45, .npu_id = 1, .stats_key = 0x77}));
  EXPECT_EQ(stats.counters_changed, 1);
  EXPECT_NE(stats.stats_ids->core0_id, 0);
  EXPECT_THAT(handed_out, ElementsAre(2, stats.stats_ids->core0_id, stats.stats_ids->core1_id));
  EXPECT_EQ(tuk_srv_ippbrstats_remove(9, 1, 0x77), result_ok);
  EXPECT_EQ(tuk_srv_ippbrstats_remove(9, 1, 0x77), result_object_not_found);

  // A counter that cannot be made is answered, and nothing is handed out.
  inject({.function = "srm_dnx_tuk_stats_id_create"});
  handed_out = {7, 7, 7};
  EXPECT_EQ(tuk_srv_ippbrstats_add(9, 1, 0x78, handed_out.data()), injected_failure);
  EXPECT_THAT(handed_out, ElementsAre(7, 7, 7));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// An update is refused unless the core it selects has a counter: core 0 for selectors 0 and 2, core 1 for 1. A split-
// horizon counter is read on core 0 alone.
TEST(PbrCounters, AnUpdateNeedsTheCounterOfItsSelectedCore) {
  const Card card;
  std::array<uint32_t, 3> handed_out{};
  ASSERT_EQ(tuk_srv_ippbrstats_add(9, 1, 0x77, handed_out.data()), result_ok);
  ASSERT_EQ(tuk_srv_l2evpnactlocalshlstats_program(1, 0, 7, 0, 0, /*entry_id=*/100), result_ok);
  const uint32_t id = handed_out[1];
  struct Case {
    stats_ids_t ids;
    tuk_gulvatno pbr;
    tuk_gulvatno split_horizon;
  };
  for (const Case& c : {Case{{.core = 0, .core0_id = id}, result_ok, result_ok},
                        Case{{.core = 2, .core0_id = id}, result_ok, result_ok},
                        Case{{.core = 1, .core0_id = id}, result_invalid_argument, result_invalid_argument},
                        Case{{.core = 1, .core1_id = id}, result_ok, result_invalid_argument},
                        Case{{.core = 0, .core1_id = id}, result_invalid_argument, result_invalid_argument},
                        Case{{.core = 2, .core1_id = id}, result_invalid_argument, result_invalid_argument}}) {
    SCOPED_TRACE(testing::Message() << "core " << c.ids.core << ", ids " << c.ids.core0_id << " " << c.ids.core1_id);
    srv_ippbrstats_st pbr({.type = 45, .npu_id = 1, .stats_key = 0x77});
    pbr.stats_ids.set(c.ids);
    EXPECT_EQ(card.update(pbr), c.pbr);
    srv_l2evpnactlocalshlstats_st split_horizon({.type = 34, .npu_id = 1, .split_horizon_key = 7});
    split_horizon.stats_ids.set(c.ids);
    EXPECT_EQ(card.update(split_horizon), c.split_horizon);
  }
}

TEST(SplitHorizonCounters, AreAttachedForTheFirstUserAndGoWithTheLast) {
  const Card card({.settings = {{"asic_type", 0x400}}});
  const auto program = [](uint32_t entry_id) {
    return tuk_srv_l2evpnactlocalshlstats_program(1, 0, 7, 0, 0, entry_id);
  };
  const auto remove = [](uint32_t entry_id) { return tuk_srv_l2evpnactlocalshlstats_remove(1, 0, 7, 0, 0, entry_id); };
  inject({.function = "dnxsdk_evpnact_stats_add"});
  EXPECT_EQ(program(100), injected_failure);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  EXPECT_EQ(program(100), result_ok);
  EXPECT_NE(card.find(srv_l2evpnactlocalshlstats_st({.type = 34, .npu_id = 1, .split_horizon_key = 7})), nullptr);
  EXPECT_EQ(program(101), result_ok);
  EXPECT_THAT(hw::split_horizon_counter.entries(1), ElementsAre(Has({{"entry_id", 100}, {"core_mode", 0}})));
  calls();
  EXPECT_EQ(remove(100), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_evpnact_stats_delete"),
              ElementsAre(Called("dnxsdk_evpnact_stats_delete", {{"entry_id", 100}, {"flags", 0}})));
  EXPECT_EQ(hw::counter_ids.in_use(), 1);
  EXPECT_EQ(remove(101), result_ok);
  EXPECT_EQ(remove(101), result_object_not_found);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(EcnCounters, AFailedCreateOrDeleteGoesOnWhereItStopped) {
  const Card card;
  srv_ecntxstats_st stats({.qualifier = 0x1234});
  stats.high_bit.set(true);
  setting::interface_stats_core.set(1);
  inject({.function = "tuk_program_ecnstats_epmf_entry", .nth = 2});
  EXPECT_EQ(card.create(stats), injected_failure);
  EXPECT_EQ(card.stored(stats).entry_count, 1);
  EXPECT_EQ(card.stored(stats).stats_ids->core, 1);
  EXPECT_EQ(card.retry(stats), result_ok);
  EXPECT_EQ(card.stored(stats).counters_changed, 1);
  EXPECT_THAT(hw::tcam_entry.entries(0),
              ElementsAre(Has({{"stage", 44}, {"group", 19}, {"qualifier", 0x9234}, {"variant", 1}}),
                          Has({{"stage", 44}, {"group", 19}, {"variant", 2}})));

  inject({.function = "dnx_filter_field_entry_destroy", .nth = 2});
  EXPECT_EQ(card.remove(stats), injected_failure);
  EXPECT_EQ(card.remove(stats), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  // The entries select by the low 16 bits alone.
  ASSERT_EQ(card.create(srv_ecntxstats_st({.qualifier = 0x51234})), result_ok);
  EXPECT_THAT(hw::tcam_entry.entries(0),
              ElementsAre(Has({{"qualifier", 0x1234}, {"variant", 1}}), Has({{"qualifier", 0x1234}, {"variant", 2}})));
}

// The resource manager knows an object's counter by the type that took it: another type reads, frees and takes
// nothing on that NPU.
TEST(EcnCounters, AreKnownToTheResourceManagerByTheTypeThatTookThem) {
  const Card card;
  const srv_ecntxstats_st key({.ifhandle = 0x300, .npu_id = 1, .qualifier = 0x10});
  ASSERT_EQ(card.create(key), result_ok);
  hw::counter.change_where(1, {}, [](Values& counter) { counter.set("packets", 6); });
  srv_ecntxstats_st stats = card.stored(key);
  EXPECT_NE(srm_dnx_tuk_stats_update(/*type=*/58, &stats), result_ok);
  EXPECT_NE(srm_dnx_tuk_stats_id_delete(/*type=*/58, /*npu=*/1, &stats), result_ok);
  EXPECT_NE(srm_dnx_tuk_stats_id_create(/*type=*/58, /*npu=*/1, &stats), result_ok);
  EXPECT_EQ(stats.packets, 0);
  EXPECT_THAT(hw::counter.entries(1), ElementsAre(Has({{"type", 57}})));

  EXPECT_EQ(srm_dnx_tuk_stats_update(/*type=*/57, &stats), result_ok);
  EXPECT_EQ(stats.packets, 6);
  ASSERT_EQ(card.remove(key), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// An update takes the interface's core again and reads the counter only when asked; the counter is of the ECN type.
TEST(EcnCounters, AnUpdateTakesTheInterfacesCoreAndReadsOnlyWhenAsked) {
  const Card card;
  srv_ecntxstats_st stats({.ifhandle = 0x300, .npu_id = 1, .qualifier = 0x10});
  ASSERT_EQ(card.create(stats), result_ok);
  ASSERT_THAT(hw::counter.entries(1), ElementsAre(Has({{"type", 57}})));
  hw::counter.change_where(1, {}, [](Values& counter) { counter.set("packets", 6); });

  setting::interface_stats_core.set(1);
  EXPECT_EQ(card.update(stats), result_ok);
  EXPECT_EQ(card.stored(stats).stats_ids->core, 1);
  EXPECT_EQ(card.stored(stats).packets, 0);
  inject({.function = "tuk_stats_tuk_get_intf_core"});
  EXPECT_EQ(card.update(stats), injected_failure);

  stats.upd_hw.set(true);
  EXPECT_EQ(card.update(stats), result_ok);
  EXPECT_EQ(card.stored(stats).packets, 6);
}

}  // namespace
