#include "asic/qos_profile.h"
#include "asic/srm.h"
#include "stats/l1portstats_server.h"
#include "stats/policerstats_server.h"
#include "stats/tmportstats_server.h"
#include "support/card_test.h"
#include "tables/l1portstats.h"
#include "tables/macportstats.h"
#include "tables/policerstats.h"
#include "tables/puntstats.h"
#include "tables/tmportstats.h"

namespace {

void count_packets(uint32_t npu, int64_t packets) {
  hw::counter.change_where(npu, {}, [&](Values& counter) { counter.set("packets", packets); });
}

auto refresh_of(auto request) {
  request.upd_hw.set(1);
  return request;
}

srv_policerstats_st policer(uint32_t ifhandle, uint64_t instance_id, uint32_t class_id) {
  return srv_policerstats_st(
      {.ifhandle = ifhandle, .instance_id = instance_id, .npu = 1, .stats_type = 27, .class_id = class_id});
}

TEST(PortStatistics, ReadTheHardwareOnlyWhenAsked) {
  Card card;
  const srv_l1portstats_st port({.key = uint64_t{30} << 32 | 0x100, .npu_id = 1});
  tuk_srv_l1portstats_cre(1, 0x100, /*pp_port=*/0, /*port_flags=*/0);
  EXPECT_EQ(card.find(port), nullptr);

  tuk_srv_l1portstats_cre(1, 0x100, /*pp_port=*/5, /*port_flags=*/7);
  EXPECT_EQ(card.stored(port).is_channelised, 2);
  count_packets(1, 40);
  EXPECT_EQ(card.update(port), result_ok);
  EXPECT_EQ(card.stored(port).packets, 0);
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
  EXPECT_THAT(hw::counter.entries(1), ElementsAre(Has({{"type", 30}})));
  count_packets(1, 12);
  EXPECT_EQ(card.update(port), result_ok);
  EXPECT_EQ(card.stored(port).packets, 0);
  EXPECT_EQ(card.update(refresh_of(port)), result_ok);
  EXPECT_EQ(card.stored(port).packets, 12);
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

TEST(PortStatistics, OnlyEtmPortsAreToldApartByCore) {
  Card card;
  const auto port = [](uint32_t core) {
    return srv_tmportstats_st({.voq = 64, .stats_type = 28, .npu_id = 0, .etm_core = core});
  };
  EXPECT_EQ(tuk_srv_tmportstats_cre(0, /*core=*/1, /*voq=*/0, /*is_etm=*/0), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
  EXPECT_EQ(tuk_srv_tmportstats_cre(0, /*core=*/1, /*voq=*/64, /*is_etm=*/0), result_ok);
  EXPECT_EQ(tuk_srv_tmportstats_cre(0, /*core=*/1, /*voq=*/64, /*is_etm=*/1), result_ok);

  count_packets(0, 9);
  srv_tmportstats_st paused = refresh_of(port(0));
  paused.collection_paused.set(1);
  EXPECT_EQ(card.update(paused), result_ok);
  EXPECT_EQ(card.update(refresh_of(port(1))), result_ok);
  EXPECT_EQ(card.stored(port(0)).stats_val_sdk[0], 0);
  EXPECT_EQ(card.stored(port(1)).stats_val_sdk[0], 9);

  tuk_srv_tmportstats_del(0, /*core=*/0, /*voq=*/64, /*is_etm=*/0);
  tuk_srv_tmportstats_del(0, /*core=*/1, /*voq=*/64, /*is_etm=*/1);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(PuntStatistics, NeedATrapAndTheCounterOfTheirCore) {
  Card card({.settings = {{"trap_stats_core", 1}}});
  EXPECT_EQ(card.create(srv_puntstats_st({.stats_type = 26, .npu_id = 0, .trap = 0})), result_invalid_argument);
  srv_puntstats_st punt({.stats_type = 26, .npu_id = 0, .trap = 7});
  ASSERT_EQ(card.create(punt), result_ok);
  EXPECT_EQ(card.update(refresh_of(punt)), result_ok);

  punt.stats_ids.set(card.stored(punt).stats_ids);
  punt.stats_ids.edit().core1_id = 0;
  EXPECT_EQ(card.update(punt), result_invalid_argument);
  EXPECT_EQ(card.remove(punt), result_invalid_argument);
}

TEST(PolicerStatistics, CreateAndDeleteReduceTheClassAlike) {
  Card card({.settings = {{"tcam_based_qos", 1}}});
  struct Case {
    int peering, classmaps;
    uint32_t stats_id, class_id;
  };
  for (const Case& c : {Case{0, 16, 35, 3}, Case{0, 10, 0x10003, 9}, Case{1, 10, 0x10003, 3}, Case{0, 0, 35, 35}}) {
    setting::peering_profile.set(c.peering);
    setting::classmaps_per_policy.set(c.classmaps);
    EXPECT_EQ(tuk_srv_policerstats_cre(1, 0x100, /*instance_id=*/8, c.stats_id, 0x100), result_ok);
    EXPECT_NE(card.find(policer(/*ifhandle=*/0, 8, c.class_id)), nullptr) << c.class_id;
    tuk_srv_policerstats_del(1, 0x100, /*instance_id=*/8, c.stats_id);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

TEST(PolicerStatistics, ACentralizedPlatformRenewsCountersThatHaveMoved) {
  Card card({.settings = {{"centralized", 1}}});
  ASSERT_EQ(tuk_srv_policerstats_cre(1, 0x100, /*instance_id=*/0, 3, 0x100), result_ok);
  calls();
  EXPECT_EQ(card.update(policer(0x100, 0, 3)), result_ok);
  EXPECT_THAT(calls_to("srm_dnx_tuk_stats_id_create"), IsEmpty());

  setting::counters_moved.set(1);
  EXPECT_EQ(card.update(refresh_of(policer(0x100, 0, 3))), result_ok);
  EXPECT_THAT(calls_to("srm_dnx_tuk_stats_id_create"), IsEmpty());
  EXPECT_EQ(card.update(policer(0x100, 0, 3)), result_ok);
  EXPECT_THAT(calls_to("srm_dnx_tuk_stats_id_create"), SizeIs(1));
}

}  // namespace
