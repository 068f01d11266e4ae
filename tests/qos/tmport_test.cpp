#include "tables/tmport.h"

#include "asic/etm.h"
#include "asic/tm.h"
#include "qos/tmport_server.h"
#include "sdk/tm.h"
#include "support/card_test.h"
#include "tables/destmap.h"
#include "tables/l1port.h"

namespace {

// On core 1 of NPU 1.
srv_tmport_st tm_port(uint32_t voq_base, uint32_t sub_ifhandle = 0) {
  srv_tmport_st port({.key_ifhandle = 0x100, .sub_ifhandle = sub_ifhandle});
  port.ifhandle.set(0x100);
  port.unit.set(1);
  port.core.set(1);
  port.pp_port.set(5);
  port.voq_base.set(voq_base);
  port.is_port.set(1);
  return port;
}

srv_tmport_st etm_port(uint32_t sub_ifhandle = 0x180) {
  srv_tmport_st port = tm_port(0, sub_ifhandle);
  port.is_etm.set(1);
  return port;
}

class TmPorts : public OnBothGenerations {
 protected:
  void create_physical_port() {
    physical.pp_port_id.set(77);
    ASSERT_EQ(card.create(physical), result_ok);
  }

  Card card{{.generation = generation(), .settings = {{"native_mode", 1}}}};
  srv_l1port_st physical{{0x100}};
};
ON_BOTH_GENERATIONS(TmPorts);

TEST_P(TmPorts, AreOnEveryNpuWithOneConnector) {
  srv_tmport_st port = tm_port(16383);
  port.use_l1port_pp.set(1);
  port.remote_pp_port.set(9);
  EXPECT_EQ(card.create(port), result_object_not_found);
  create_physical_port();
  ASSERT_EQ(card.retry(port), result_ok);

  for (const int npu : {0, 1}) {
    EXPECT_THAT(hw::tm_port.entries(npu),
                ElementsAre(Has(
                    {{"voq", 131064}, {"connector", 0x100}, {"pp_port", 77}, {"own_pp_port", 9}, {"is_local", npu}})));
    EXPECT_THAT(hw::ingress_voq.entries(npu),
                ElementsAre(Has({{"core", 0}, {"old_tc_bitmap", 0}}), Has({{"core", 1}, {"pp_port", 9}})));
  }
  EXPECT_EQ(voq_ifh_ifname[16383], 0x100);
  // A port without a parent stops the forced forwarding of its PP port, on its own NPU alone.
  EXPECT_THAT(hw::force_forward.entries(1), ElementsAre(Has({{"pp_port", 9}, {"gport", 0}, {"enable", 0}})));
  EXPECT_THAT(hw::force_forward.entries(0), IsEmpty());

  // Its speed and shaper changes name the TM port by its own PP port, which it holds beside the physical one.
  port.port_speed.set(200);
  calls();
  EXPECT_EQ(card.update(port), result_ok);
  port.port_shaper.set(150);
  EXPECT_EQ(card.update(port), result_ok);
  const auto speed = Called("dnxsdk_tm_port_update", {{"unit", 1}, {"pp_port", 9}});
  const auto shaper = Called("dnxsdk_tm_config_port_shaper", {{"unit", 1}, {"pp_port", 9}});
  EXPECT_THAT(calls(), ElementsAre(speed, speed, shaper, shaper));
  // Its get reads the shaper of the object's own PP port, which the remote one replaces in every other call.
  EXPECT_EQ(card.get(port), result_ok);
  EXPECT_THAT(calls(), Contains(Called("dnxsdk_tm_get_port_shaper", {{"unit", 1}, {"pp_port", 5}})));

  card.remove(port);
  const auto with_connector = Called("dnxsdk_tm_port_delete", {{"connector", 0x100}});
  EXPECT_THAT(calls_to("dnxsdk_tm_port_delete"), ElementsAre(with_connector, with_connector));
  EXPECT_EQ(voq_ifh_ifname[16383], 0);
  EXPECT_EQ(hw::connector_ids.bad_frees(), 0);
}

TEST_P(TmPorts, GiveBackWhatTheyRequestedAndNothingElse) {
  for (const auto& [is_port, is_etm, unit] : {std::tuple{0, 0, 1}, {0, 1, 1}, {1, 1, 5}}) {
    srv_tmport_st port = tm_port(16384);
    port.is_port.set(is_port);
    port.is_etm.set(is_etm);
    port.unit.set(unit);
    EXPECT_EQ(card.create(port), result_ok);
    EXPECT_EQ(card.stored(port).etm_rdesc_id.is_set(), is_etm != 0);  // in native mode, as here
    EXPECT_THAT(hw::force_forward.entries(1), IsEmpty());             // no port with hardware of its own on its NPU
    EXPECT_EQ(card.remove(port), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty()) << is_port << is_etm << unit;
  }

  for (const char* function : {"dnxsdk_tm_local_voq_req", "srm_dnx_tuk_stats_id_create", "dnxsdk_tm_port_create"}) {
    for (const bool retried : {false, true}) {
      inject({.function = function});
      EXPECT_NE(card.create(etm_port()), result_ok) << function;
      if (retried) {
        EXPECT_EQ(card.retry(etm_port()), result_ok) << function;
      }
      card.remove(etm_port());
      EXPECT_THAT(card.leftovers(), IsEmpty()) << function;
    }
  }

  // A retry after a failed statistics create takes a connector again; one whose statistics fail again fails too.
  inject({.function = "srm_dnx_tuk_stats_id_create"});
  EXPECT_NE(card.create(etm_port()), result_ok);
  inject({.function = "srm_dnx_tuk_stats_id_create"});
  EXPECT_NE(card.retry(etm_port()), result_ok);
  ASSERT_EQ(card.retry(etm_port()), result_ok);
  const uint32_t connector = card.stored(etm_port()).conn_map;
  EXPECT_NE(connector, 0);
  EXPECT_TRUE(hw::connector_ids.is_held(0, connector));
  EXPECT_THAT(hw::tm_port.entries(1), ElementsAre(Has({{"connector", connector}})));
  ASSERT_EQ(card.remove(etm_port()), result_ok);

  // A port whose delete fails keeps its connector and VOQ for the repeated delete.
  ASSERT_EQ(card.create(etm_port()), result_ok);
  inject({.function = "dnxsdk_tm_port_delete"});
  EXPECT_EQ(card.remove(etm_port()), injected_failure);
  EXPECT_EQ(hw::connector_ids.in_use() + hw::local_voq_bases.in_use(), 2);
  EXPECT_EQ(card.remove(etm_port()), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
  EXPECT_EQ(hw::connector_ids.bad_frees() + hw::local_voq_bases.bad_frees(), 0);
}

TEST_P(TmPorts, EtmPortIsSteeredToUntilItIsFlushedOrDeleted) {
  create_physical_port();
  card.create(tm_port(50));
  srv_tmport_st port = etm_port();
  port.has_parent.set(1);
  port.l1port_refhdl.set(card.handle(physical));
  ASSERT_EQ(card.create(port), result_ok);
  EXPECT_THAT(hw::tm_port.entries(1), Contains(Has({{"voq", 0x4000}, {"parent_voq", 400}, {"is_local", 1}})));
  EXPECT_THAT(hw::etm_port_entry.entries(1), ElementsAre(Has({{"ifhandle", 0x180}, {"voq", 0x4000}})));
  // The connector is requested and freed as an ETM port's or another port's.
  EXPECT_THAT(calls_to("dnxsdk_tm_scheduler_connector_req"),
              ElementsAre(Called("dnxsdk_tm_scheduler_connector_req", {{"is_etm", 0}}),
                          Called("dnxsdk_tm_scheduler_connector_req", {{"is_etm", 1}})));

  srv_tmport_st flush(port.get_key());
  flush.flush_voq.set(1);
  card.update(flush);
  const auto flushes = calls_to("dnxsdk_tm_disable_voq_enqueue_and_flush");
  EXPECT_THAT(flushes, testing::AllOf(SizeIs(8), testing::Each(Called(flushes[0].function,
                                                                      {{"npu", 1}, {"core", 1}, {"flush_flags", 0}}))));
  EXPECT_THAT(hw::etm_port_entry.entries(1), ElementsAre(Has({{"voq", 400}})));

  card.remove(port);
  const std::vector<asic::JournalEntry> deleted = calls();
  EXPECT_THAT(deleted, Contains(Called("dnxsdk_recycle_etm_flp_entry_add_del", {{"voq", 400}, {"add", 1}})));
  EXPECT_THAT(deleted, Contains(Called("dnxsdk_tm_scheduler_connector_free", {{"is_etm", 1}})));
  card.remove(tm_port(50));
  EXPECT_THAT(calls(), Contains(Called("dnxsdk_tm_scheduler_connector_free", {{"is_etm", 0}})));
}

// In native mode the system VOQs end below 0x130 and 32 for each card (24 on the second generation): a port's VOQ
// writes there go once to every core, and from there on once to each remote core.
TEST_P(TmPorts, TheSystemVoqsEndAtTheCardsShare) {
  setting::chassis.set(2);
  const uint32_t first_own_base = (0x130 + 2 * (generation() == 2 ? 24 : 32)) / 8;
  for (const uint32_t base : {first_own_base - 1, first_own_base}) {
    ASSERT_EQ(card.create(tm_port(base, /*sub_ifhandle=*/base)), result_ok);
  }
  const auto cores_of = [](uint32_t base) {
    std::vector<int64_t> cores;
    for (const Values& entry : hw::ingress_voq.entries_where(0, {{"voq", base * 8}})) {
      cores.push_back(entry.number("core"));
    }
    return cores;
  };
  EXPECT_EQ(cores_of(first_own_base - 1), std::vector<int64_t>{-17});
  EXPECT_EQ(cores_of(first_own_base), (std::vector<int64_t>{0, 1}));
}

// A steered ETM port without a physical port is led to VOQ 0 when it goes.
TEST_P(TmPorts, AnEtmPortWithoutAPhysicalPortIsLedToVoqZero) {
  create_physical_port();
  // A main port's entry is keyed by its interface.
  srv_tmport_st port = etm_port(/*sub_ifhandle=*/0);
  port.has_parent.set(1);
  ASSERT_EQ(card.create(port), result_ok);
  EXPECT_THAT(hw::etm_port_entry.entries(1), ElementsAre(Has({{"voq", 0x4000}, {"ifhandle", 0x100}})));
  ASSERT_EQ(card.remove(port), result_ok);
  EXPECT_THAT(hw::etm_port_entry.entries(1), ElementsAre(Has({{"voq", 0}})));
}

// The recycle entry of a steered ETM port may be there already; any other refusal fails the create, unmapped, and
// leaves the VOQ unrecorded.
TEST_P(TmPorts, AnEtmRecycleEntryThatIsThereAlreadyWillDo) {
  create_physical_port();
  srv_tmport_st port = etm_port();
  port.has_parent.set(1);
  inject({.function = "dnxsdk_recycle_etm_flp_entry_add_del", .result = BCM_E_EXISTS});
  ASSERT_EQ(card.create(port), result_ok);
  const uint32_t voq_base = card.stored(port).voq_base;
  EXPECT_EQ(voq_ifh_ifname[voq_base], 0x100);
  ASSERT_EQ(card.remove(port), result_ok);
  EXPECT_EQ(voq_ifh_ifname[voq_base], 0);

  inject({.function = "dnxsdk_recycle_etm_flp_entry_add_del", .result = BCM_E_NOT_FOUND});
  EXPECT_THAT(card.create(port).per_npu(), ElementsAre(result_ok, static_cast<tuk_gulvatno>(BCM_E_NOT_FOUND)));
  EXPECT_EQ(voq_ifh_ifname[card.stored(port).voq_base], 0);
}

// A core whose VOQ write fails fails the create or update, though the cores after it take theirs.
TEST_P(TmPorts, AVoqWriteThatFailsOnOneCoreFailsTheCall) {
  srv_tmport_st port = tm_port(16383);
  inject({.function = "dnxsdk_tm_ingress_ips_profile_set", .npu = 0});
  EXPECT_THAT(card.create(port).per_npu(), ElementsAre(injected_failure, result_ok));
  EXPECT_THAT(hw::ingress_voq.entries(0), ElementsAre(Has({{"core", 1}})));
  ASSERT_EQ(card.remove(port), result_ok);
  ASSERT_EQ(card.create(port), result_ok);
  EXPECT_THAT(hw::ingress_voq.entries(0), SizeIs(2));

  port.tc_bitmap.set(0b1);
  inject({.function = "dnxsdk_tm_ingress_ips_profile_set", .npu = 0});
  EXPECT_THAT(card.update(port).per_npu(), ElementsAre(injected_failure, result_ok));
  ASSERT_EQ(card.update(port), result_ok);

  // The first class's flush on core 0 fails; every other class and core is flushed.
  port.flush_voq.set(1);
  inject({.function = "dnxsdk_tm_disable_voq_enqueue_and_flush", .npu = 0});
  EXPECT_THAT(card.update(port).per_npu(), ElementsAre(injected_failure, result_ok));
  // Not an ETM port: no recycle entry is led away before the flush.
  const std::vector<asic::JournalEntry> made = calls();
  EXPECT_EQ(std::ranges::count(made, "dnxsdk_tm_disable_voq_enqueue_and_flush", &asic::JournalEntry::function), 32);
  EXPECT_EQ(std::ranges::count(made, "dnxsdk_recycle_etm_flp_entry_add_del", &asic::JournalEntry::function), 0);
  ASSERT_EQ(card.remove(port), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A delete names the connector of the last delete that had one: its own, or else that of the one before, or none.
TEST_P(TmPorts, ADeleteWithoutAConnectorNamesTheLastOne) {
  srv_tmport_st without = tm_port(61, /*sub_ifhandle=*/1);
  without.conn_map.set(0);
  for (const uint32_t connector : {0, 0x100}) {
    if (connector != 0) {
      ASSERT_EQ(card.create(tm_port(60)), result_ok);
      ASSERT_EQ(card.remove(tm_port(60)), result_ok);
    }
    ASSERT_EQ(card.create(without), result_ok);
    calls();
    ASSERT_EQ(card.remove(without), result_ok);
    const auto named = Called("dnxsdk_tm_port_delete", {{"voq", 488}, {"connector", connector}});
    EXPECT_THAT(calls_to("dnxsdk_tm_port_delete"), ElementsAre(named, named));
  }
}

TEST_P(TmPorts, MainPortsParentIsItsDestinationMap) {
  srv_destmap_st map({.ifhandle = 0x100});
  map.voq_base.set(801);
  card.create(map);
  EXPECT_EQ(srv_tmport_get_parent_voq(0x100, /*parent_is_tm_port=*/0), 801);
  EXPECT_EQ(srv_tmport_get_parent_voq(0x100, /*parent_is_tm_port=*/1), 0);
  EXPECT_EQ(srv_tmport_get_parent_voq(0x200, /*parent_is_tm_port=*/0), 0);
}

// A failed VSQ or speed change does not stop the update, which goes on and answers that failure.
TEST(TmPort, UpdateMakesOneKindOfChangeAndAnswersItsFirstFailure) {
  const Card card({.npus = 1});
  srv_tmport_st port = tm_port(50);
  port.unit.set(0);
  port.tc_bitmap.set(0b011);
  card.create(port);
  const auto update = [&](tuk_gulvatno expected = result_ok) {
    calls();
    EXPECT_EQ(card.update(port), expected);
    return calls();
  };

  port.tc_bitmap.set(0b110);
  inject({.function = "dnxsdk_tm_vsq_modify"});
  EXPECT_THAT(update(injected_failure),
              ElementsAre(Called("dnxsdk_tm_ingress_ips_profile_set", {{"core", -17}, {"old_tc_bitmap", 0b011}}),
                          Called("dnxsdk_tm_vsq_modify", {{"traffic_class", 0}, {"remove", 1}}),
                          Called("dnxsdk_tm_vsq_modify", {{"traffic_class", 2}, {"remove", 0}})));

  port.port_speed.set(100);
  port.rate_class.set(0, 30);
  port.rate_class.set(6, 60);
  inject({.function = "dnxsdk_tm_port_update"});
  EXPECT_THAT(update(injected_failure),
              ElementsAre(Called("dnxsdk_tm_port_update"),
                          Called("dnx_rate_class_set", {{"traffic_class", 0}, {"rate_class", 30}})));
  // A speed change reaches the TM port that the unit and PP port name; the SDK knows no other, nor its shaper.
  port.port_speed.set(200);
  EXPECT_THAT(update(), ElementsAre(Called("dnxsdk_tm_port_update", {{"unit", 0}, {"pp_port", 5}})));
  EXPECT_EQ(dnxsdk_tm_port_update(/*trans=*/1, /*unit=*/0, /*pp_port=*/6), BCM_E_NOT_FOUND);
  port.rate_class.set(6, 61);
  inject({.function = "dnx_rate_class_set"});
  EXPECT_THAT(update(injected_failure), ElementsAre(Called("dnx_rate_class_set", {{"traffic_class", 6}})));

  port.rate_class.set(0, 31);
  port.compensation.set(12);
  EXPECT_THAT(update(), ElementsAre(Called("dnx_ingress_voq_compensation_set", {{"voq", 400}, {"compensation", 12}})));

  port.cos_map.set(0x06);
  port.port_shaper.set(1);
  EXPECT_THAT(update(), ElementsAre(Called("dnxsdk_tm_config_port_shaper")));
  EXPECT_THAT(update(), ElementsAre(Called("bcm_cosq_port_mapping_multi_set",
                                           {{"gport", 0x6C000000},
                                            {"priorities", std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7}},
                                            {"queues", std::vector<int64_t>{0, 0, 0, 3, 4, 5, 6, 7}}})));

  card.get(port);
  EXPECT_EQ(port.port_shaper, 10'000'000);
  EXPECT_EQ(dnxsdk_tm_config_port_shaper(/*trans=*/1, /*unit=*/0, /*pp_port=*/6), BCM_E_NOT_FOUND);

  // Only a port with hardware of its own reads its shaper back; any other object reads 0.
  port.is_port.set(0);
  ASSERT_EQ(card.update(port), result_ok);
  calls();
  card.get(port);
  EXPECT_EQ(port.port_shaper, 0);
  EXPECT_THAT(calls_to("dnxsdk_tm_get_port_shaper"), IsEmpty());
}

// Every word of the port reaches the create's descriptor, and those of the delete; the SDK's answer word is kept. The
// delete's parent VOQ is the destination map's, or, for a port named by its third key word, its parent TM port's.
TEST(TmPort, EachWordOfThePortReachesItsDescriptors) {
  const Card card({.npus = 1});
  srv_destmap_st map({.ifhandle = 0x100});
  map.voq_base.set(801);
  ASSERT_EQ(card.create(map), result_ok);
  srv_tmport_st parent({.key_ifhandle = 0x300});
  parent.unit.set(0);
  parent.voq_base.set(90);
  ASSERT_EQ(card.create(parent), result_ok);

  for (const uint64_t key_id : {0, 5}) {
    srv_tmport_st port({.key_ifhandle = key_id == 0 ? 0x100U : 0x300U, .key_id = key_id});
    port.unit.set(0);
    port.core.set(1);
    port.slot.set(3);
    port.tm_port_word.set(0x11);
    port.tm_attr_word.set(0x12);
    port.pp_port.set(5);
    port.voq_base.set(50 + key_id);
    port.port_speed.set(1000);
    port.compensation.set(6);
    port.tc_bitmap.set(0x81);
    port.has_parent.set(1);
    port.is_port.set(1);
    for (uint32_t tc = 0; tc < 8; ++tc) port.rate_class.set(tc, 20 + tc);
    port.filter_entry.set(7);
    calls();
    ASSERT_EQ(card.create(port), result_ok) << key_id;
    const uint32_t voq = (50 + key_id) * 8;
    const Values location{{"slot", 3},       {"tm_port_word", 0x11}, {"unit", 0},  {"core", 1},
                          {"pp_port", 5},    {"tm_attr_word", 0x12}, {"voq", voq}, {"port_speed", 1000},
                          {"has_parent", 1}, {"tc_bitmap", 0x81}};
    const int64_t connector = card.stored(port).conn_map;
    const int64_t parent_voq = key_id == 0 ? 801 : 720;
    EXPECT_THAT(calls_to("dnxsdk_tm_port_create"),
                ElementsAre(testing::AllOf(Called("dnxsdk_tm_port_create", location),
                                           Called("dnxsdk_tm_port_create",
                                                  {{"compensation", 6},
                                                   {"connector", connector},
                                                   {"rate_class", std::vector<int64_t>{20, 21, 22, 23, 24, 25, 26, 27}},
                                                   {"parent_voq", key_id == 0 ? 801 : 0}}))))
        << key_id;
    EXPECT_EQ(card.stored(port).port_result, 0x24000000U | voq);
    EXPECT_EQ(card.stored(port).filter_entry, 0);
    // The delete clears the filter entry too, before the port's delete, which may fail.
    port.filter_entry.set(7);
    ASSERT_EQ(card.update(port), result_ok);
    inject({.function = "dnxsdk_tm_port_delete"});
    EXPECT_EQ(card.remove(port), injected_failure);
    EXPECT_EQ(card.stored(port).filter_entry, 0);
    calls();
    ASSERT_EQ(card.remove(port), result_ok);
    EXPECT_THAT(calls_to("dnxsdk_tm_port_delete"),
                ElementsAre(testing::AllOf(
                    Called("dnxsdk_tm_port_delete", location),
                    Called("dnxsdk_tm_port_delete", {{"parent_voq", parent_voq}, {"connector", connector}}))))
        << key_id;
  }

  // An object without a port of its own keeps its filter entry.
  srv_tmport_st other({.key_ifhandle = 0x400});
  other.unit.set(0);
  other.voq_base.set(70);
  other.filter_entry.set(7);
  ASSERT_EQ(card.create(other), result_ok);
  inject({.function = "dnxsdk_tm_port_delete"});
  EXPECT_EQ(card.remove(other), injected_failure);
  EXPECT_EQ(card.stored(other).filter_entry, 7);
}

// The third key word reaches the create's descriptor; a port named by it has no system port in its delete.
TEST(TmPort, ThePortsThirdKeyWordReachesTheCreateAndTakesTheSystemPortFromTheDelete) {
  const Card card({.npus = 1});
  for (const uint64_t key_id : {0, 5}) {
    srv_tmport_st port({.key_ifhandle = 0x100, .key_id = key_id});
    port.unit.set(0);
    port.voq_base.set(50 + key_id);
    port.sysport.set(7);
    ASSERT_EQ(card.create(port), result_ok);
    EXPECT_THAT(calls_to("dnxsdk_tm_port_create"),
                ElementsAre(Called("dnxsdk_tm_port_create", {{"key_id", key_id}, {"sysport", 7}})));
    ASSERT_EQ(card.remove(port), result_ok);
    EXPECT_THAT(calls_to("dnxsdk_tm_port_delete"),
                ElementsAre(Called("dnxsdk_tm_port_delete", {{"sysport", key_id == 0 ? 7 : 0}})));
  }
}

}  // namespace
