#include "asic/pfc.h"

#include "framework/threads.h"
#include "support/card_test.h"
#include "tables/l1port.h"
#include "tables/pfc_watchdog.h"
#include "tables/pfctc.h"
#include "tables/qospfcstats.h"
#include "tables/tmport.h"

namespace {

TEST(PfcThresholds, AreProgrammedOnlyWhenTheyChange) {
  const Card card;
  srv_pfctc_st tc({.port_word = 5, .traffic_class = 3});
  tc.pfc_value_a.set(1);
  card.create(tc);
  card.update(tc);
  EXPECT_THAT(calls(), IsEmpty());

  tc.pfc_value_b.set(2);
  inject({.result = BCM_E_PARAM});
  EXPECT_EQ(card.update(tc), static_cast<uint32_t>(BCM_E_PARAM));
  EXPECT_THAT(calls(), ElementsAre(Called("dnxsdk_tm_pfctc_update", {{"pfc_value_a", 1}, {"pfc_value_b", 2}})));

  // The third value alone is a change too, and each value goes to its own slot.
  tc.pfc_value_c.set(7);
  EXPECT_EQ(card.update(tc), result_ok);
  EXPECT_THAT(
      calls(),
      ElementsAre(Called(
          "dnxsdk_tm_pfctc_update",
          {{"port_word", 5}, {"traffic_class", 3}, {"pfc_value_b", 2}, {"pfc_value_a", 1}, {"pfc_value_c", 7}})));
}

class PfcWatchdog : public testing::Test {
 protected:
  PfcWatchdog() {
    card.create(srv_l1port_st({intf}));
    card.create(srv_pfc_watchdog_st({0}));
    card.create(srv_pfc_watchdog_st({intf}));
    calls();
  }

  void update(uint32_t of, uint32_t flags, const pfc_watchdog_cfg_t& config) {
    srv_pfc_watchdog_st request({of});
    request.flags.set(flags);
    request.traffic_class.set(3);
    (of == 0 ? request.global_cfg : request.intf_cfg).set(config);
    EXPECT_EQ(card.update(request), result_ok);
  }

  static constexpr uint32_t intf = 0x100;
  Card card{{.settings = {{"eight_priorities", 1}}}};
};

TEST_F(PfcWatchdog, ACommandExcludesEverythingAfterIt) {
  update(intf, 0x310000, {});
  update(intf, 0x210000, {});
  update(intf, 0x80000, {});
  update(intf, 0x48000, {.mode = 3, .interval = 9, .wd_value_b = 4});
  update(intf, 0x28000, {.mode = 1, .wd_value_a = 6});
  EXPECT_THAT(calls(), ElementsAre(Called("pfc_watchdog_clear_counters", {{"traffic_class", 3}}),
                                   Called("pfc_watchdog_reset_state"),
                                   Called("pfc_watchdog_update_intf",
                                          {{"mask", 9}, {"mode", 0xFFFFFFFF}, {"interval", 0}, {"wd_value_b", 4}}),
                                   Called("pfc_watchdog_update_intf", {{"mask", 5}, {"mode", 0}, {"wd_value_a", 6}})));

  // A library mode that is neither of its two reads back as 0.
  srv_pfc_watchdog_st read({intf});
  for (const uint32_t mode : {0xFFFFFFFFU, 2U}) {
    hw::pfc_watchdog.write(asic::Mode::amend, 0, {intf}, {{"mode", mode}});
    card.get(read);
    EXPECT_EQ(read.intf_cfg->mode, 0) << mode;
    EXPECT_EQ(read.intf_cfg->wd_value_b, 4);
  }

  // Any answer of the library but 0 fails the command, as the library gave it.
  srv_pfc_watchdog_st clear({intf});
  clear.flags.set(0x100000);
  for (const int answer : {1, BCM_E_PARAM}) {
    inject({.function = "pfc_watchdog_clear_counters", .result = answer});
    EXPECT_EQ(card.update(clear), static_cast<tuk_gulvatno>(answer));
  }
}

TEST_F(PfcWatchdog, GetReadsConfigurationFindingsAndVsqs) {
  update(0, 0x18000, {.mode = 2, .interval = 100});
  update(intf, 0x10000, {.interval = 50});
  hw::pfc_storm.write(asic::Mode::put, 0, {intf, 7});
  for (const int counter : {4, 5})
    hw::pfc_watchdog_counter.write(asic::Mode::put, 0, {intf, 7, counter}, {{"count", 6}});
  hw::pfc_watchdog_counter.write(asic::Mode::put, 0, {intf, 0, 0}, {{"count", 8}});

  srv_pfc_watchdog_st read({intf});
  inject({.function = "pfc_watchdog_get_show_data", .result = BCM_E_PARAM});
  EXPECT_EQ(card.get(read), static_cast<uint32_t>(BCM_E_PARAM));
  EXPECT_EQ(read.global_cfg->interval, 0);

  EXPECT_EQ(card.get(read), result_object_not_found);
  EXPECT_EQ(read.global_cfg->interval, 100);
  EXPECT_EQ(read.intf_cfg->mode, 1);
  EXPECT_EQ(read.inuse_cfg->mode, 2);
  EXPECT_EQ(read.inuse_cfg->interval, 50);
  EXPECT_STREQ(read.state->c_str(), "-------S");
  EXPECT_EQ(read.stats(4, 7), 6);
  EXPECT_EQ(read.stats(5, 7), 0);
  EXPECT_EQ(read.stats(0, 0), 8);

  srv_tmport_st port({.key_ifhandle = intf});
  port.unit.set(1);
  port.pp_port.set(5);
  port.core.set(1);
  card.create(port);
  hw::pfc_vsq.write(asic::Mode::put, 1, {5, 3, 1}, {{"occupancy", 40}});
  hw::pfc_watchdog.write(asic::Mode::amend, 0, {intf}, {{"enabled", 1}});
  inject({.function = "dnxsdk_tm_pfc_vsq_data_get", .result = BCM_E_PARAM});
  EXPECT_EQ(card.get(read), static_cast<tuk_gulvatno>(BCM_E_PARAM));
  EXPECT_EQ(card.get(read), result_ok);
  EXPECT_EQ(read.tm_vsq_tc[3], 40);
  EXPECT_EQ(read.tm_vsq_core[1], 40);
  EXPECT_EQ(read.core, 1);
  EXPECT_EQ(read.tc_enable_mask, 0xFF);
}

TEST(PfcStatistics, AreHandedOverOnceByTheirNpusWorker) {
  const Card card;
  srv_qospfcstats_st stats({7});
  stats.npu_id.set(1);
  stats.stats_aux.set(3);
  stats.pfc_flags.set(2);
  stats.down_word.set(9);
  card.create(stats);
  card.update(stats);
  stats.pfc_flags.set(4);
  card.update(stats);
  EXPECT_THAT(calls(),
              ElementsAre(Called("dnxsdk_qospfc_stats_handler",
                                 {{"stats_word", 7}, {"npu", 1}, {"stats_aux", 3}, {"pfc_flags", 2}}),
                          Called("pfc_prev_drop_poll_node_down_notify", {{"stats_word", 7}, {"down_word", 9}})));

  // A thread that is no NPU's worker hands over every NPU's statistics; another NPU's worker none.
  vog_srv_update_context_t update{.new_obj = &stats};
  EXPECT_EQ(srv_qospfcstats_update(&update), result_ok);
  {
    const framework::InRole in_role(framework::ThreadRole::worker, 0);
    EXPECT_EQ(srv_qospfcstats_update(&update), result_ok);
  }
  EXPECT_THAT(calls(), ElementsAre(Called("pfc_prev_drop_poll_node_down_notify")));
}

}  // namespace
