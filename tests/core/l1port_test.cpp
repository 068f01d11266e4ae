#include "asic/l1_port.h"
#include "asic/pfc.h"
#include "core/l1port_server.h"
#include "sdk/l1_port.h"
#include "support/card_test.h"
#include "tables/l1portstats.h"
#include "tables/l2bridgeport.h"
#include "tables/l2port.h"
#include "tables/mplslabelrxstats.h"
#include "tables/mplstetxstats.h"
#include "tables/srv6nhstats.h"

namespace {

srv_l1port_st port(uint32_t pp_port, uint32_t mtu = 0) {
  srv_l1port_st request({0x100 + pp_port});
  request.device.set(1);
  request.pp_port_id.set(pp_port);
  request.mtu.set(mtu);
  return request;
}

srv_l1port_st change(uint32_t pp_port, uint32_t mask) {
  srv_l1port_st request({0x100 + pp_port});
  request.change_mask.set(mask);
  return request;
}

srv_l1port_st mtu_change(uint32_t pp_port, uint32_t mtu) {
  srv_l1port_st request = change(pp_port, 1 << 3);
  request.mtu.set(mtu);
  return request;
}

// The functions called since the journal was last read, without the prefix that most share.
std::string operations() {
  std::string names;
  for (const asic::JournalEntry& call : calls()) {
    std::string_view name = call.function;
    if (name.starts_with("dnxsdk_l1_port_")) name.remove_prefix(15);
    names.append(names.empty() ? "" : " ").append(name);
  }
  return names;
}

class Ports : public OnBothGenerations {
 protected:
  Card card{{.generation = generation()}};
};
ON_BOTH_GENERATIONS(Ports);

TEST_P(Ports, ComeUpWithTheirGenerationsMirrorAndGoWithoutTrace) {
  srv_l1port_st request = port(5, 9000);
  request.core.set(1);
  request.tm_port.set(255);
  request.intf_name.set("CPRI0/0/0/5");
  request.flow_control.set(2);
  request.pfc_cosq.set(3);
  request.port_state.set(1);
  request.loopback.set(2);
  request.stats_flags.set(2);
  ASSERT_EQ(card.create(request), result_ok);

  const bool gen2 = generation() == 2;
  EXPECT_EQ(srv_l1port_is_asic_j2(/*npu=*/1), gen2 ? 1 : 0);
  EXPECT_THAT(hw::l1_port.entries(1), ElementsAre(Has({{"mtu", 9000},
                                                       {"mtu_profile", gen2 ? 1 : 0},
                                                       {"flow_control", 2},
                                                       {"pfc_cosq", 3},
                                                       {"loopback", 2},
                                                       {"port_state", 1}})));
  const srv_l1portstats_st* stats = card.find(srv_l1portstats_st({.key = uint64_t{30} << 32 | 0x105, .npu_id = 1}));
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(stats->ether_port, 5);
  EXPECT_EQ(stats->is_channelised, 2);
  EXPECT_THAT(hw::port_control.entries(1), ElementsAre(Has({{"control", 130}, {"value", gen2 ? 4 : 2}})));
  EXPECT_EQ(hw::port_mirror_destination.size(1), gen2 ? 0 : 1);
  EXPECT_EQ(card.stored(request).rcy_port_id, gen2 ? 0x405 : 0x205);
  EXPECT_EQ(card.stored(request).fia_state, 1);
  const auto made = calls();
  EXPECT_THAT(made, Contains(Called("dnxsdk_tm_local_port_setup", {{"is_cpri", 1}})));
  // Only the second generation sets the recycle port up for mirroring before it looks it up.
  EXPECT_EQ(std::ranges::count(made, "dnxsdk_set_rcy_mirror_pp_port_j2", &asic::JournalEntry::function), gen2 ? 1 : 0);

  EXPECT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
  EXPECT_EQ(srv_l1port_qos_ifh_map[1][255], 0x105);
}

// A port that asks for no mirror gets neither a mirror destination nor a recycle port.
TEST_P(Ports, WithoutAMirrorLookUpNoRecyclePort) {
  srv_l1port_st request = port(5);
  request.no_mirror.set(1);
  calls();
  ASSERT_EQ(card.create(request), result_ok);
  const auto made = calls();
  // Nor, without a PFC class or flow control, internal or other flow control.
  for (const char* function :
       {"dnxsdk_l1port_mirror_dest_add", "dnxsdk_set_rcy_mirror_pp_port_j2", "dnxsdk_mirror_port_to_rcy_port_map_get",
        "bcm_port_get", "dnxsdk_l1_port_enable_internal_fc", "dnxsdk_l1_port_set_flowcontrol"}) {
    EXPECT_EQ(std::ranges::count(made, function, &asic::JournalEntry::function), 0) << function;
  }
  EXPECT_EQ(hw::port_mirror_destination.size(1), 0);
  EXPECT_FALSE(card.stored(request).rcy_port_id.is_set());
  EXPECT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Only cores 0 and 1 and TM ports below 256 have a place in the QoS map; the place after the last TM port of core 0
// is the first of core 1.
TEST(Port, OutsideTheQosMapLeaveItAlone) {
  const Card card;
  for (const auto& [pp_port, core, tm_port] : {std::tuple{5, 0, 256}, {6, 2, 0}, {7, 1, 256}}) {
    srv_l1port_st request = port(pp_port);
    request.core.set(core);
    request.tm_port.set(tm_port);
    ASSERT_EQ(card.create(request), result_ok);
  }
  for (const auto& of_core : srv_l1port_qos_ifh_map) EXPECT_THAT(of_core, testing::Each(0));
}

// In eight-priority mode a port is watched with the place of its queues, and its watchdog follows the port's switch.
TEST(Port, WatchdogKnowsThePortsQueuesAndIsSwitchedWithIt) {
  const Card card({.settings = {{"eight_priorities", 1}}});
  srv_l1port_st request = port(5);
  request.core.set(1);
  request.tm_port.set(7);
  request.intf_name.set("Hu0/0/0/5");
  calls();
  ASSERT_EQ(card.create(request), result_ok);
  EXPECT_THAT(calls(), Contains(Called("pfc_watchdog_intf_create", {{"npu", 1}})));
  EXPECT_THAT(hw::pfc_watchdog.entries(0),
              ElementsAre(Has({{"intf", 0x105}, {"pp_port", 5}, {"core", 1}, {"tm_port", 7}, {"name", "Hu0/0/0/5"}})));
  EXPECT_THAT(hw::pfc_port.entries(1), ElementsAre(Has({{"pp_port", 5}, {"core", 1}})));

  const std::tuple<int, std::string_view, int> steps[] = {
      {1, "pfc_watchdog_enable_intf", 1}, {1, "", 1}, {0, "pfc_watchdog_disable_intf", 0}};
  for (const auto& [enable, function, enabled] : steps) {
    srv_l1port_st switched = change(5, 0);
    switched.pfc_watchdog_enable.set(enable);
    calls();
    ASSERT_EQ(card.update(switched), result_ok);
    EXPECT_EQ(operations(), function) << enable;
    EXPECT_THAT(hw::pfc_watchdog.entries(0), ElementsAre(Has({{"intf", 0x105}, {"enabled", enabled}}))) << enable;
  }
  EXPECT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(Ports, CreateFailuresThatCount) {
  setting::eight_priorities.set(1);
  const std::pair<const char*, tuk_gulvatno> cases[] = {
      {"dnxsdk_l1_port_create", -1},    {"dnxsdk_l1_port_set_loopback", 0},
      {"pfc_watchdog_intf_create", -1}, {"dnxsdk_tm_local_port_setup", generation() == 1 ? -1 : 0},
      {"dnxsdk_tm_pfctc_create", -1},
  };
  for (const auto& [function, result] : cases) {
    inject({.function = function});
    EXPECT_EQ(card.create(port(5, 9000)), result) << function;
    EXPECT_EQ(hw::pfc_watchdog.size(0), result == 0 ? 1 : 0) << function;
    card.remove(port(5));
    EXPECT_THAT(card.leftovers(), IsEmpty()) << function;
  }
}

// The second generation writes the properties after autonegotiation, over the words that it left in the port's entry.
TEST_P(Ports, AutonegotiationAndSpeedPassEachSpeedWordInItsPlace) {
  ASSERT_EQ(card.create(port(5)), result_ok);
  for (const auto& [mask, function] :
       {std::pair{1U << 5, "dnxsdk_l1_port_set_autoneg"}, std::pair{1U << 2, "dnxsdk_l1_port_set_speed"}}) {
    srv_l1port_st request = change(5, mask);
    request.speed_word_1.set(25000);
    request.speed_word_2.set(4);
    calls();
    ASSERT_EQ(card.update(request), result_ok);
    EXPECT_THAT(calls(), Contains(Called(function, {{"speed_word_1", 25000}, {"speed_word_2", 4}})));
  }
}

// Each properties change writes the properties in its own mode, and so does the second generation after
// autonegotiation unless the change of mode 1 has done it already.
TEST_P(Ports, PropertiesAreWrittenInTheModeOfTheirChange) {
  ASSERT_EQ(card.create(port(5)), result_ok);
  const bool gen2 = generation() == 2;
  const std::pair<uint32_t, std::vector<int>> cases[] = {
      {1U << 12, {1}},
      {1U << 10, {0}},
      {1U << 5, gen2 ? std::vector{1} : std::vector<int>{}},
      {1U << 12 | 1U << 10 | 1U << 5, {1, 0}},
  };
  for (const auto& [mask, modes] : cases) {
    calls();
    ASSERT_EQ(card.update(change(5, mask)), result_ok);
    std::vector<int> written;
    for (const asic::JournalEntry& call : calls_to("dnxsdk_l1_port_set_properties")) {
      written.push_back(static_cast<int>(call.arguments.number("properties_mode")));
    }
    EXPECT_EQ(written, modes) << mask;
  }
}

TEST_P(Ports, UpdateAppliesWhatIsFlaggedInOrder) {
  card.create(port(5));
  struct Case {
    uint32_t mask;
    uint8_t ready;
    std::string expected;
    uint32_t port_state = 1;
    uint8_t tx_disable = 1;
  };
  const Case cases[] = {
      {0x80, 1, ""},
      {0x1000000, 1, ""},
      {0x81, 1, "set_enable set_rx_pcs_squelch"},
      {0x6000203, 0, "set_loopback"},
      {0x20, 0, generation() == 2 ? "set_autoneg set_properties" : "set_autoneg"},
      // After the optics the transmitter is disabled only on an active port; the change of its own on either.
      {0x4000002, 1, "post_optics_done set_rx_pcs_squelch set_tx_disable", /*port_state=*/0},
      {0x4000002, 1, "post_optics_done set_rx_pcs_squelch set_tx_disable", /*port_state=*/1, /*tx_disable=*/0},
      {0x2, 1, "set_rx_pcs_squelch", /*port_state=*/0, /*tx_disable=*/0},
      {0x2000, 1, "set_rx_pcs_squelch set_ifg_bit_times"},
      {0x800000, 1, "set_rx_pcs_squelch set_ptp_mode"},
      {0x4000, 1, "set_rx_pcs_squelch set_pfc"},
      {0x400000, 1, "set_rx_pcs_squelch set_synce_mode"},
      {0x8000000, 1, "set_rx_pcs_squelch prd_update"},
      {0x10000000, 1, "set_rx_pcs_squelch force_enable"},
      {0xFFFFFFFF, 1,
       "post_optics_done set_tx_disable pre_optics_done set_enable set_rx_pcs_squelch set_tx_disable set_loopback "
       "set_mtu set_properties set_properties set_ifg_bit_times set_autoneg set_speed set_synce_mode set_ptp_mode "
       "prd_update set_pfc set_flowcontrol force_enable dnxsdk_port_pfc_clear_stats dnxsdk_port_pfcstats_get "
       "set_frame_pre"},
  };
  inject({.from_then_on = true});
  for (const Case& each : cases) {
    srv_l1port_st request = change(5, each.mask);
    request.second_change_mask.set(1);
    request.hw_ready.set(each.ready);
    request.port_state.set(each.port_state);
    request.tx_disable.set(each.tx_disable);
    calls();
    EXPECT_EQ(card.update(request), result_ok);
    EXPECT_EQ(operations(), each.expected) << each.mask << " " << each.port_state << " " << int{each.tx_disable};
  }
}

TEST(Port, WithTheFabricDownOnlyTheProfileAndWatchdogMove) {
  const Card card({.settings = {{"fabric_up", 0}, {"eight_priorities", 1}}});
  srv_l1port_st request = port(5, 1500);
  request.sticky_flags.set(1);
  card.create(request);
  request = mtu_change(5, 9000);
  request.sticky_flags.set(4);
  request.pfc_watchdog_enable.set(1);
  calls();
  EXPECT_EQ(card.update(request), result_ok);
  EXPECT_EQ(operations(), "dnxsdk_set_tx_fwd_mtu_profile_j2 dnxsdk_set_tx_fwd_mtu_profile_j2 pfc_watchdog_enable_intf");
  EXPECT_EQ(card.stored(request).sticky_flags, 5);
}

// A profile that cannot be written is traced by the move and by the update, which goes on.
TEST(Port, AFailedProfileMoveIsTracedAndTheUpdateGoesOn) {
  const Card card;
  card.create(port(5, 1500));
  inject({.function = "dnxsdk_set_tx_fwd_mtu_profile_j2"});
  traces();
  EXPECT_EQ(card.update(mtu_change(5, 9000)), result_ok);
  const uint32_t trans = card.stored(port(5)).trans_id;
  const auto failed = static_cast<uint32_t>(BCM_E_INTERNAL);
  EXPECT_THAT(traces(), AllOf(Contains(Traced("VOG_L1PORT_ERROR__", {trans, 0x105, 5, 9000, 1, failed})),
                              Contains(Traced("VOG_L1PORT_ERROR__", {trans, failed}))));
}

// An update that leaves the MTU alone keeps the port's profile: a port with another MTU gets another.
TEST(Port, AnUpdateThatKeepsTheMtuKeepsItsProfile) {
  const Card card;
  card.create(port(5, 1500));
  srv_l1port_st request = change(5, 1 << 9);
  request.loopback.set(1);
  ASSERT_EQ(card.update(request), result_ok);
  card.create(port(6, 9000));
  EXPECT_THAT(*hw::l1_port.find(1, {5}), Has({{"mtu", 1500}, {"mtu_profile", 1}}));
  EXPECT_THAT(*hw::l1_port.find(1, {6}), Has({{"mtu", 9000}, {"mtu_profile", 2}}));
}

// On the second generation every MTU but 0 takes a profile.
TEST(Port, AnyMtuButZeroTakesAProfile) {
  const Card card;
  for (const auto& [pp_port, mtu, profile] : {std::tuple{5U, 0U, 0}, {6, 1, 1}, {7, 9000, 2}}) {
    ASSERT_EQ(card.create(port(pp_port, mtu)), result_ok);
    EXPECT_THAT(*hw::l1_port.find(1, {pp_port}), Has({{"mtu", mtu}, {"mtu_profile", profile}})) << mtu;
  }
  // The profile that an MTU change leaves goes with it.
  card.update(mtu_change(6, 1500));
  for (const uint32_t pp_port : {5, 6, 7}) card.remove(port(pp_port));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(Port, ForgetsItsProfileWhenItsMtuGoesOrNoneIsLeft) {
  const Card card;
  for (uint32_t i = 1; i <= 7; ++i) card.create(port(i, 1500 + i));
  card.create(port(8, 1501));

  card.update(mtu_change(8, 9000));
  EXPECT_THAT(messages(),
              ElementsAre(testing::StartsWith("portmtu profile exceeded for physical ifh,0x108,pp_port_id,8,")));
  card.update(mtu_change(2, 0));
  for (const uint32_t i : {2, 8}) {
    EXPECT_THAT(*hw::l1_port.find(1, {i}), Has({{"mtu", 0}, {"mtu_profile", 0}}));
    EXPECT_EQ(card.stored(port(i)).rdesc_portmtuprofile, 0);
  }

  for (uint32_t i = 1; i <= 8; ++i) card.remove(port(i));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(Port, RetriedCreateHoldsOneProfileReferenceAndNoUnreadRecyclePort) {
  const Card card;
  inject({.function = "dnxsdk_l1_port_create"});
  inject({.function = "bcm_port_get"});
  EXPECT_NE(card.create(port(5, 9000)), result_ok);
  EXPECT_EQ(card.retry(port(5)), result_ok);
  EXPECT_FALSE(card.stored(port(5)).rcy_port_id.is_set());
  card.remove(port(5));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The mapping of a port is read only on an NPU that has the port, or the port whose recycle port it is; a failed read
// leaves what it was given.
TEST(Port, ItsRecyclePortIsReadOnlyOnItsNpuWhileItIsThere) {
  const Card card;
  ASSERT_EQ(card.create(port(5)), result_ok);
  struct Case {
    uint32_t npu;
    uint32_t port;
    int result;
  };
  const auto read_all = [](const std::vector<Case>& cases) {
    for (const Case& each : cases) {
      uint32_t flags = 7;
      bcm_port_interface_info_t info{};
      bcm_port_mapping_info_t mapping{.tm_port = 1, .pp_port = 1};
      EXPECT_EQ(bcm_port_get(each.npu, each.port, &flags, &info, &mapping), each.result)
          << each.npu << " " << each.port;
      EXPECT_EQ(mapping.pp_port, each.result == BCM_E_NONE ? each.port + hw::recycle_port_offset : 1) << each.port;
      EXPECT_EQ(flags, each.result == BCM_E_NONE ? 0 : 7) << each.port;
    }
  };
  read_all({{1, 0x205, BCM_E_NONE},
            {1, 5, BCM_E_NONE},
            {0, 0x205, BCM_E_NOT_FOUND},
            {1, 0x206, BCM_E_NOT_FOUND},
            {1, 6, BCM_E_NOT_FOUND},
            {2, 0x205, BCM_E_UNIT}});
  ASSERT_EQ(card.remove(port(5)), result_ok);
  read_all({{1, 0x205, BCM_E_NOT_FOUND}});
}

// A port that had no single-router setting counts as one with the setting off, and one without it now asks for no
// change.
TEST(Port, SingleRouterModeIsWrittenWhenItChanges) {
  const Card card;
  card.create(port(5));
  constexpr int leave = -1;
  constexpr int clear = -2;
  const std::pair<int, bool> steps[] = {{leave, false}, {0, false}, {1, true},      {leave, false}, {1, false},
                                        {0, true},      {1, true},  {clear, false}, {leave, false}};
  for (const auto& [setting, written] : steps) {
    srv_l1port_st request = change(5, 0);
    if (setting == clear) request.single_router_enable.clear();
    if (setting >= 0) request.single_router_enable.set(setting);
    calls();
    ASSERT_EQ(card.update(request), result_ok);
    if (written) {
      EXPECT_THAT(calls(), ElementsAre(Called("dnxsdk_single_router_port_update",
                                              {{"npu", 1}, {"pp_port", 5}, {"single_router", setting}})));
    } else {
      EXPECT_THAT(calls(), IsEmpty());
    }
  }
}

// A queued write that failed because its port is gone, or was refused or timed out, is not tried again; a queued
// write of statistics is never tried again.
TEST(Port, QueuedWritesThatCannotSucceedAreDropped) {
  const Card card;
  srv_l1port_st target = port(5);
  using Handler = void (*)(vog_async_q_err_ctx_t*, uint8_t*);
  const std::pair<Handler, bool> tables[] = {
      {srv_l1port_internal_async_q_err, false},       {srv_l2port_internal_async_q_err, false},
      {srv_l2bridgeport_internal_async_q_err, false}, {srv_mplslabelrxstats_internal_async_q_err, true},
      {srv_mplstetxstats_internal_async_q_err, true}, {srv_srv6nhstats_internal_async_q_err, true}};
  const std::pair<tuk_gulvatno, uint8_t> cases[] = {
      {0x2F908002, 0}, {0x4F909E01, 0}, {0x4F90806E, 0}, {0x4F9C0016, 1}, {0x4F909E1A, 1}};
  for (size_t table = 0; table < std::size(tables); ++table) {
    const auto& [handler, drops_every_failure] = tables[table];
    for (const auto& [code, flag] : cases) {
      vog_async_q_err_ctx_t failed{.obj = &target, .rc = code};
      uint8_t repeat = 1;
      handler(&failed, &repeat);
      EXPECT_EQ(repeat, drops_every_failure ? 0 : flag) << "table " << table << ", code " << code;
    }
  }
}

TEST_P(Ports, PfcCountersAreReadOnRequestAndClearedByPriority) {
  srv_l1port_st request = port(5);
  request.pfc.set(1);
  card.create(request);
  for (const int priority : {0, 2, 7}) {
    hw::pfc_frames.write(asic::Mode::put, 1, {5, priority}, {{"rx", 1}, {"tx", 2}, {"sdk_rx", 3}, {"sdk_tx", 4}});
  }
  hw::pfc_queue_frames.write(asic::Mode::put, 1, {5, 7, 0, 0}, {{"valid", 0}, {"frames", 1}});
  hw::pfc_queue_frames.write(asic::Mode::put, 1, {5, 7, 0, 1}, {{"valid", 1}, {"frames", 20}});
  hw::pfc_queue_frames.write(asic::Mode::put, 1, {5, 7, 7, 0}, {{"valid", 1}, {"frames", 300}});

  srv_l1port_st read = port(5);
  card.get(read);
  EXPECT_FALSE(read.rxpfc7.is_set());
  read.get_options = 8;
  calls();
  card.get(read);
  EXPECT_EQ(read.pfc_queue_sums[7], generation() == 1 ? 320 : 0);
  const std::vector<asic::JournalEntry> reads = calls_to("dnxsdk_port_pfcstats_get");
  EXPECT_THAT(reads,
              AllOf(SizeIs(generation() == 1 ? 1 : 0), Each(Called("dnxsdk_port_pfcstats_get", {{"after_clear", 0}}))));

  srv_l1port_st clear = change(5, 1 << 20);
  clear.pfc_clear_priority.set(2);
  calls();
  card.update(clear);
  // The read after the clear says so, and the clear is not asked again.
  EXPECT_THAT(calls_to("dnxsdk_port_pfcstats_get"),
              ElementsAre(Called("dnxsdk_port_pfcstats_get", {{"after_clear", 1}})));
  const srv_l1port_st& stored = card.stored(clear);
  EXPECT_EQ(stored.change_mask & (1 << 20), 0);
  EXPECT_TRUE(stored.rxpfc2.is_set());
  EXPECT_EQ(stored.rxpfc2, 0);
  EXPECT_FALSE(stored.rxpfc7.is_set());
  if (generation() == 1) {
    EXPECT_THAT((std::array<uint64_t, 4>{read.rxpfc7, read.txpfc7, read.sdk_rxpfc7, read.sdk_txpfc7}),
                ElementsAre(1, 2, 3, 4));
    EXPECT_THAT((std::array<uint64_t, 4>{read.rxpfc0, read.txpfc0, read.sdk_rxpfc0, read.sdk_txpfc0}),
                ElementsAre(1, 2, 3, 4));
  }

  // A failed read stores nothing and the get still answers 0; a port without PFC is not read.
  inject({.function = "dnxsdk_port_pfcstats_get"});
  srv_l1port_st unread = port(5);
  unread.get_options = 8;
  EXPECT_EQ(card.get(unread), result_ok);
  EXPECT_FALSE(unread.rxpfc7.is_set());
  EXPECT_FALSE(unread.pfc_queue_sums.is_set(7));
  srv_l1port_st without_pfc = port(6);
  card.create(without_pfc);
  without_pfc.get_options = 8;
  calls();
  card.get(without_pfc);
  EXPECT_THAT(calls_to("dnxsdk_port_pfcstats_get"), IsEmpty());

  // Priority 255 clears and reads back every priority.
  clear.pfc_clear_priority.set(255);
  lift_faults();
  card.update(clear);
  EXPECT_THAT(calls_to("dnxsdk_port_pfc_clear_stats"),
              ElementsAre(Called("dnxsdk_port_pfc_clear_stats", {{"priority", 255}})));
  EXPECT_TRUE(card.stored(clear).rxpfc7.is_set());
  EXPECT_EQ(card.stored(clear).rxpfc7, 0);
  EXPECT_EQ(card.stored(clear).change_mask & (1 << 20), 0);
}

TEST(Port, QueriesAndMonitorWalkThePorts) {
  const Card card;
  for (const auto& [pp_port, name, state] :
       {std::tuple{1, "cpri1", 0}, {2, "CPRI2", 1}, {255, "CPRI4", 1}, {256, "CPRI3", 1}}) {
    srv_l1port_st request = port(pp_port);
    request.intf_name.set(name);
    request.port_state.set(state);
    card.create(request);
  }
  uint32_t is_cpri = 9;
  EXPECT_EQ(dnxsdk_l1port_get_port_type_using_pp_port(1, 256, &is_cpri), result_ok);
  EXPECT_EQ(dnxsdk_l1port_get_port_type_using_pp_port(0, 2, &is_cpri), result_object_not_found);
  EXPECT_EQ(dnxsdk_l1port_get_port_type_using_ifh(0x999, &is_cpri), result_object_not_found);
  EXPECT_EQ(is_cpri, 9);
  EXPECT_EQ(dnxsdk_l1port_get_port_type_using_pp_port(1, 2, &is_cpri), result_ok);
  EXPECT_EQ(is_cpri, 1);
  EXPECT_EQ(dnxsdk_l1port_get_port_type_using_ifh(0x101, &is_cpri), result_ok);
  EXPECT_EQ(is_cpri, 0);

  calls();
  srv_l1port_monitor_sdk();
  EXPECT_THAT(calls(), ElementsAre(Called("dnxsdk_check_pp_port_properties",
                                          {{"trans", 0}, {"npu", 1}, {"pp_port", 2}, {"check_mode", 1}}),
                                   Called("dnxsdk_check_pp_port_properties", {{"pp_port", 255}})));
}

}  // namespace
