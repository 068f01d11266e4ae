#include "tables/destmap.h"

#include "asic/etm.h"
#include "asic/tm.h"
#include "support/card_test.h"
#include "tables/tmport.h"

namespace {

constexpr const char* program = "dnxsdk_tm_sysport_to_voq_map_program";

srv_destmap_st map_to(std::optional<uint32_t> voq) {
  srv_destmap_st map({.ifhandle = 0x100});
  map.sysport.set(40);
  map.tmport_ifhandle.set(0x100);
  if (voq) map.voq_base.set(*voq);
  return map;
}

class DestinationMaps : public OnBothGenerations {
 protected:
  void add_tm_port(uint32_t voq_base, uint64_t key_id = 0) {
    srv_tmport_st port({.key_ifhandle = 0x100, .key_id = key_id});
    port.voq_base.set(voq_base);
    port.pp_port.set(5);
    port.slot.set(3);
    port.core.set(1);
    ASSERT_EQ(card.create(port), result_ok);
  }

  Card card{{.npus = 1, .generation = generation(), .settings = {{"native_mode", 1}, {"chassis", 0}}}};
};
ON_BOTH_GENERATIONS(DestinationMaps);

TEST_P(DestinationMaps, VoqsFromTheLimitOnAreMappedCoreByCore) {
  const uint32_t limit = generation() == 2 ? 328 : 336;
  card.create(map_to(limit - 1));
  EXPECT_THAT(calls(), ElementsAre(Called(program, {{"remote_core", -17}, {"replace", 0}})));

  inject({.function = program, .result = BCM_E_FULL});
  EXPECT_EQ(card.update(map_to(limit)), static_cast<uint32_t>(BCM_E_FULL));
  EXPECT_THAT(calls(), ElementsAre(Called(program, {{"remote_core", 0}}),
                                   Called(program, {{"remote_core", 1}, {"replace", 1}})));

  EXPECT_EQ(card.remove(map_to({})), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(DestinationMaps, OutsideNativeModeEveryVoqIsMappedOnce) {
  setting::native_mode.set(0);
  card.create(map_to(1000));
  EXPECT_THAT(calls(), ElementsAre(Called(program, {{"remote_core", -17}, {"replace", 0}, {"add", 1}})));
}

// A delete whose priority reset fails keeps the VOQ map; a failed write of the map itself is only traced.
TEST_P(DestinationMaps, DeleteStopsAtAFailedPriorityResetOnly) {
  card.create(map_to(100));
  inject({.function = "bcm_cosq_port_mapping_multi_set", .result = BCM_E_PARAM});
  EXPECT_EQ(card.remove(map_to(100)), tuk_table_bcm_error_to_gulvatno(BCM_E_PARAM));
  EXPECT_TRUE(hw::voq_map.find(0, {40, 1}));

  inject({.function = program, .result = BCM_E_PARAM});
  calls();
  EXPECT_EQ(card.remove(map_to(100)), result_ok);
  EXPECT_THAT(calls(),
              ElementsAre(Called("bcm_cosq_port_mapping_multi_set", {{"queues", std::vector{0, 1, 2, 3, 4, 5, 6, 7}}}),
                          Called(program, {{"remote_core", -17}, {"add", 0}, {"replace", 0}})));
  EXPECT_THAT(traces(), Contains(Traced("VOG_DESTMAP_ERROR__",
                                        {static_cast<uint32_t>(BCM_E_PARAM), static_cast<uint32_t>(BCM_E_PARAM)})));
}

TEST_P(DestinationMaps, TakeTheirVoqFromATmPort) {
  EXPECT_EQ(card.create(map_to({})), result_object_not_found);
  EXPECT_THAT(traces(), Contains(Traced("VOG_DESTMAP_ERROR__", {result_object_not_found})));
  add_tm_port(50);
  add_tm_port(60, /*key_id=*/7);
  EXPECT_EQ(card.retry(map_to({})), result_ok);
  EXPECT_THAT(*hw::voq_map.find(0, {40, 1}), Has({{"voq", 400}, {"pp_port", 5}, {"slot", 3}, {"core", 1}}));

  srv_destmap_st map = map_to({});
  map.cos_map.set(0xC6);
  calls();
  card.update(map);
  EXPECT_THAT(calls(), ElementsAre(Called("bcm_cosq_port_mapping_multi_set",
                                          {{"gport", 0x6C000028}, {"queues", std::vector{0, 0, 0, 3, 4, 5, 6, 7}}})));

  map.tmport_key_id.set(7);
  card.update(map);
  EXPECT_THAT(*hw::voq_map.find(0, {40, 1}), Has({{"voq", 480}}));
  EXPECT_EQ(card.stored(map).voq_base, 400);
}

// Without a VOQ or a TM port to take one from, the map is written as it stands.
TEST_P(DestinationMaps, WithoutATmPortTheMapKeepsItsOwnVoq) {
  srv_destmap_st map = map_to({});
  map.tmport_ifhandle.clear();
  ASSERT_EQ(card.create(map), result_ok);
  EXPECT_THAT(*hw::voq_map.find(0, {40, 1}), Has({{"voq", 0}}));
}

TEST_P(DestinationMaps, RecycleEntryFallsBackToThePortsVoq) {
  add_tm_port(50);
  srv_destmap_st map = map_to(800);
  map.sub_ifhandle.set(0x180);
  map.is_recycle_etm.set(1);
  constexpr const char* write_entry = "dnxsdk_recycle_etm_flp_entry_add_del";
  inject({.function = write_entry, .result = BCM_E_FULL});
  EXPECT_EQ(card.create(map), static_cast<uint32_t>(BCM_E_FULL));
  EXPECT_EQ(card.retry(map), result_ok);
  EXPECT_THAT(hw::etm_port_entry.entries(0), ElementsAre(Has({{"ifhandle", 0x180}, {"voq", 800}})));
  inject({.function = write_entry, .result = BCM_E_FULL});
  EXPECT_EQ(card.remove(map), static_cast<uint32_t>(BCM_E_FULL));
  EXPECT_EQ(card.remove(map), result_ok);
  EXPECT_THAT(hw::etm_port_entry.entries(0), ElementsAre(Has({{"ifhandle", 0x180}, {"voq", 400}})));
}

}  // namespace
