#include "tables/global.h"

#include "asic/global.h"
#include "core/global_server.h"
#include "sdk/global.h"
#include "services/config.h"
#include "services/hw_profile.h"
#include "support/card_test.h"
#include "support/punt.h"
#include "tables/l2bridge.h"
#include "tables/l2macstatic.h"
#include "tables/punt.h"

namespace {

constexpr int32_t no_label = 0x100001;

srv_global_st settings(uint32_t npu = 0) { return srv_global_st({.npu_id = npu}); }

srv_global_st sr_range(int number, int32_t start, int32_t end) {
  srv_global_st request = settings();
  request.sr_range_selector.set(number == 1);
  (number == 1 ? request.sr_range_1_start : request.sr_range_2_start).set(start);
  (number == 1 ? request.sr_range_1_end : request.sr_range_2_end).set(end);
  return request;
}

Values npu_settings(uint32_t npu = 0) { return hw::npu_settings.find(npu, {}).value(); }
auto Range(int32_t start, int32_t end) { return Has({{"start", start}, {"end", end}}); }

class Global : public OnBothGenerations {
 protected:
  Card card{{.generation = generation()}};
};
ON_BOTH_GENERATIONS(Global);

TEST_P(Global, SettingsReachTheirNpuAndTheProfileStore) {
  srv_global_st request = settings(1);
  request.mode_word.set(70000);
  request.mode.set(4);
  request.mpls_mode.set(5);
  request.operation.set(3);
  request.mac_limit.set(64000);
  request.mac_aging_time.set(-1);
  request.load_balance_profile.set(6);
  request.bundle_hash_ignore_ing_port.set(1);
  request.bundle_hash_per_pkt_round_robin.set(2);
  request.bundle_hash_lag_lb_hash_index.set(7);
  request.extension_header.set(1);
  request.free_buffer_threshold.set(300);

  ASSERT_EQ(card.create(request), result_ok);
  const std::vector<asic::JournalEntry> created = calls();
  EXPECT_THAT(created, Contains(Called("dnxsdk_global_create", {{"is_update", 0}})));
  constexpr const char* reserve_encaps = "dnxsdk_mpls_create_reserved_encaps";
  EXPECT_THAT(created, Contains(Called(reserve_encaps, {{"mode", 4}, {"mpls_mode", 5}, {"reserved", 0}}))
                           .Times(generation() == 1 ? 1 : 0));
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_THAT(calls(), Contains(Called("dnxsdk_global_create", {{"is_update", 1}})));

  EXPECT_THAT(npu_settings(1), Has({{"mode_word", 70000},
                                    {"mode", 4},
                                    {"mpls_mode", 5},
                                    {"mac_limit", 64000},
                                    {"load_balance_profile", 6},
                                    {"hash_ignores_ingress_port", 1},
                                    {"hash_round_robin", 2},
                                    {"hash_index", 7},
                                    {"extension_header_entry", 1}}));
  EXPECT_EQ(npu_settings(1).number("free_buffer_threshold"), generation() == 2 ? 300 : 0);
  EXPECT_EQ(npu_settings(1).number("srv6_recycle_port"), generation() == 2 ? 0x98 : 0);
  EXPECT_EQ(npu_settings(1).number("reserved_mpls_encaps"), generation() == 1);
  EXPECT_EQ(hw::npu_settings.size(0), 0);
  EXPECT_THAT(services::hw_profile, testing::FieldsAre(0, 6, 1, 2));
  EXPECT_EQ(G_mac_aging_time, -1);

  EXPECT_EQ(card.create(settings(8)), 0x4F9C0016);
}

TEST_P(Global, RefusedSettingStopsTheLaterOnesExceptTheExtensionHeader) {
  srv_global_st request = settings();
  request.load_balance_profile.set(6);
  request.bundle_hash_ignore_ing_port.set(1);
  request.bundle_hash_per_pkt_round_robin.set(1);
  request.bundle_hash_lag_lb_hash_index.set(7);
  request.extension_header.set(1);
  card.create(settings());

  for (const char* function : {"dnxsdk_global_create", "dnx_slb_init", "dnxsdk_trunk_hash_disable_ingport",
                               "dnxsdk_trunk_hash_enable_roundrobin", "dnxsdk_trunk_hash_modify_hashindex"}) {
    EXPECT_EQ(services::hw_profile.bundlehash_per_pkt_round_robin, 0);
    inject({.function = function});
    EXPECT_EQ(card.update(request), injected_failure);
    EXPECT_EQ(calls().back().function, function);
  }

  inject({.function = "dnx_pmf_ext_hdr_entry_update"});
  EXPECT_EQ(card.update(request), result_ok);
  EXPECT_THAT(traces(), Contains(Traced("VOG_GLOBAL_ERROR__",
                                        {card.stored(request).trans_id, 0, 1, injected_failure, injected_failure})));
}

TEST_P(Global, OperationsAndTheGueSwitchOffActOnce) {
  srv_global_st request = settings();
  request.gue_is_enabled.set(1);
  request.gue_v4_port.set(6081);
  request.gue_v6_port.set(6080);
  request.gue_mpls_port.set(6082);
  card.create(request);
  EXPECT_THAT(npu_settings(), Has({{"gue", 1}, {"gue_ipv6_port", 6080}}));
  // GUE that stays on keeps its ports for the next update.
  card.update(request);
  EXPECT_EQ(card.stored(request).gue_is_enabled, 1);
  EXPECT_TRUE(card.stored(request).gue_v6_port.is_set());
  EXPECT_EQ(card.stored(request).gue_v6_port, 6080);

  request.gue_is_enabled.set(0);
  request.operation.set(4);
  request.bvi_mode.set(2);
  card.update(request);
  EXPECT_THAT(npu_settings(), Has({{"gue", 0}, {"gue_ipv4_port", 0}, {"gue_ipv6_port", 0}, {"gue_mpls_port", 0}}));
  EXPECT_EQ(dnxsdk_get_bvi_mode(/*in_effect=*/true), 2);

  calls();
  card.update(settings());
  EXPECT_THAT(calls(), Not(Contains(testing::AnyOf(Called("dnxsdk_gue_ports_set"), Called("dnxsdk_set_bvi_mode")))));
  EXPECT_FALSE(card.stored(request).gue_v4_port.is_set());
  EXPECT_FALSE(card.stored(request).gue_v6_port.is_set());
  EXPECT_FALSE(card.stored(request).gue_mpls_port.is_set());
}

// The MAC limit and MAC learning are each set only by their own operation, and only when the object carries them.
TEST_P(Global, TheMacLimitAndLearningAreSetOnlyByTheirOwnOperation) {
  const struct {
    uint8_t operation;
    bool limit, learning;
    std::vector<std::string> applied;
  } cases[] = {
      {3, true, true, {"dnxsdk_l2_mac_limit_set_system"}},
      {2, true, true, {"dnxsdk_l2_mac_learn_update"}},
      {3, false, true, {}},
      {2, true, false, {}},
      {0, true, true, {}},
  };
  for (const auto& each : cases) {
    srv_global_st request = settings();
    request.operation.set(each.operation);
    if (each.limit) request.mac_limit.set(64000);
    if (each.learning) request.mac_learn_enable.set(0);
    ASSERT_EQ(card.create(settings()), result_ok);
    calls();
    ASSERT_EQ(card.update(request), result_ok);
    std::vector<std::string> applied;
    for (const asic::JournalEntry& call : calls()) {
      if (call.function == "dnxsdk_l2_mac_limit_set_system" || call.function == "dnxsdk_l2_mac_learn_update") {
        applied.emplace_back(call.function);
      }
    }
    EXPECT_EQ(applied, each.applied) << &each - cases;
    ASSERT_EQ(card.remove(settings()), result_ok);
  }
}

TEST_P(Global, AgePulseAppliesNothingButTheAgingTime) {
  card.create(settings());
  srv_global_st request = settings();
  request.operation.set(1);
  request.mac_aging_time.set(300);
  srv_global_st pulse = request;
  pulse.mac_aging_pulse.set(true);
  calls();

  EXPECT_EQ(card.update(pulse), result_ok);
  EXPECT_THAT(calls(), ElementsAre(Called("dnxsdk_l2_mac_age_pulse", {{"npu", 0}})));
  EXPECT_EQ(G_mac_aging_time, 300);

  EXPECT_EQ(card.update(request), result_ok);
  EXPECT_EQ(calls().back().function, "dnxsdk_global_create");

  // The operation acts once: a later request of a pulse that does not name it applies the settings.
  srv_global_st later = settings();
  later.mac_aging_pulse.set(true);
  EXPECT_EQ(card.update(later), result_ok);
  EXPECT_THAT(calls(),
              AllOf(Not(Contains(Called("dnxsdk_l2_mac_age_pulse"))), Contains(Called("dnxsdk_global_create"))));
}

TEST_P(Global, LearningOnTheLastNpuResubmitsTheLimitedStaticMacs) {
  // A static MAC takes its limit from its bridge.
  std::vector<srv_l2macstatic_st> macs;
  for (const auto& [has_bridge, limit] : {std::pair{false, 10}, {true, 0}, {true, 10}}) {
    const auto bridge_id = static_cast<uint32_t>(macs.size() + 1);
    srv_l2macstatic_st entry({.bd_id = bridge_id, .mac_addr = {2, 0, 0, 0, 0, static_cast<uint8_t>(macs.size())}});
    if (has_bridge) {
      srv_l2bridge_st bridge({.bridge_id = bridge_id});
      bridge.mac_limit.set(limit);
      card.create(bridge);
      entry.l2bridge_refhdl.set(card.handle(bridge));
    } else {
      entry.mac_limit.set(limit);
    }
    card.create(entry);
    macs.push_back(card.stored(entry));
  }
  const auto enable_learning = [&](uint32_t npu) {
    srv_global_st request = settings(npu);
    request.operation.set(2);
    request.mac_learn_enable.set(1);
    request.l2fib_role_active.set(1);
    card.create(request);
    std::vector<bool> written;
    for (const srv_l2macstatic_st& entry : macs) written.push_back(card.stored(entry).trans_id != entry.trans_id);
    return written;
  };

  EXPECT_THAT(enable_learning(0), ElementsAre(false, false, false));
  EXPECT_THAT(enable_learning(1), ElementsAre(false, false, true));
  EXPECT_THAT(traces(), Contains(Traced("VOG_L2MACSTATIC_ERROR__", {0x02000000, 0, 1})));
  EXPECT_EQ(G_is_l2fib_role_active, 1);
}

TEST_P(Global, SrRangesFollowTheSelectedOneAndNeedTheirPuntReason) {
  EXPECT_EQ(card.create(sr_range(1, 16000, 23999)), 0x2F908002);
  create_punt_reasons(card);
  const uint32_t trap_fec = card.stored(srv_punt_st({.npu_id = 0, .reason = 171})).trap_fec_id;

  ASSERT_EQ(card.retry(settings()), result_ok);
  EXPECT_THAT(hw::sr_label_range.entries(0),
              ElementsAre(Has({{"start", 16000}, {"end", 23999}, {"trap_fec", trap_fec}})));
  // Before the first add there is no range to delete but (0, 0).
  EXPECT_THAT(calls_to("dnxsdk_sr_delete_label_range"),
              ElementsAre(Called("dnxsdk_sr_delete_label_range", {{"start", 0}, {"end", 0}, {"trap_fec", trap_fec}})));
  calls();
  card.update(sr_range(1, 16000, 23999));
  EXPECT_THAT(calls_to("dnxsdk_sr_add_label_range"), IsEmpty());

  card.update(sr_range(2, 15000, 15999));
  card.update(sr_range(2, 15000, 15999));
  EXPECT_THAT(calls_to("dnxsdk_sr_add_label_range"), SizeIs(2));

  card.update(sr_range(1, 30000, 39999));
  EXPECT_THAT(hw::sr_label_range.entries(0), ElementsAre(Range(15000, 15999), Range(30000, 39999)));
  card.update(sr_range(1, no_label, no_label));
  EXPECT_THAT(hw::sr_label_range.entries(0), ElementsAre(Range(15000, 15999)));
  // Only a range with both bounds unset is none: one with a single bound is written as it stands.
  card.update(sr_range(1, 30000, no_label));
  EXPECT_THAT(hw::sr_label_range.entries(0), ElementsAre(Range(15000, 15999), Range(30000, no_label)));
}

TEST_P(Global, FailedRangeIsReportedBesideACbfRangeAndTriedAgain) {
  create_punt_reasons(card);
  srv_global_st request = sr_range(1, 16000, 23999);
  request.cbf_range_selector.set(1);
  request.cbf_range_start.set(100);
  request.cbf_range_end.set(199);
  inject({.function = "dnxsdk_sr_delete_label_range", .result = BCM_E_PARAM});
  inject({.function = "dnxsdk_sr_add_label_range", .result = BCM_E_FULL});

  EXPECT_EQ(card.create(request), static_cast<tuk_gulvatno>(BCM_E_FULL));
  EXPECT_EQ(hw::cbf_label_range.contains(0, {100, 199}), generation() == 1);

  request.cbf_range_selector.set(0);
  request.cbf_range_start.set(no_label);
  request.cbf_range_end.set(no_label);
  inject({.function = "dnxsdk_sr_delete_label_range", .result = BCM_E_PARAM});
  EXPECT_EQ(card.update(request), static_cast<tuk_gulvatno>(BCM_E_PARAM));
  EXPECT_THAT(hw::sr_label_range.entries(0), ElementsAre(Range(16000, 23999)));
  EXPECT_EQ(hw::cbf_label_range.size(0), 0);
}

// A CBF range is added only when selected, and removed only when unset with the other selector.
TEST_P(Global, CbfRangeFollowsItsSelector) {
  create_punt_reasons(card);
  const struct {
    uint8_t selector;
    int32_t start, end;
    bool held;
  } steps[] = {
      {0, 100, 199, false}, {1, 100, 199, true}, {1, no_label, no_label, true}, {0, no_label, no_label, false}};
  for (const auto& step : steps) {
    srv_global_st request = sr_range(1, 16000, 23999);
    request.cbf_range_selector.set(step.selector);
    request.cbf_range_start.set(step.start);
    request.cbf_range_end.set(step.end);
    ASSERT_EQ(&step == steps ? card.create(request) : card.update(request), result_ok);
    EXPECT_EQ(hw::cbf_label_range.contains(0, {100, 199}), step.held && generation() == 1) << &step - steps;
  }
}

TEST(GlobalSettings, Srv6RecyclingIsSetUpUntilItHasSucceeded) {
  const Card card;
  inject({.function = "dnx_platform_pmf_attach_wa_fec_fg_to_srv6"});

  EXPECT_EQ(card.create(settings()), static_cast<tuk_gulvatno>(BCM_E_INTERNAL));
  EXPECT_EQ(card.retry(settings()), result_ok);
  EXPECT_EQ(card.update(settings()), result_ok);

  EXPECT_THAT(calls_to("dnxsdk_j2_srv6_rcy_infra_init"), SizeIs(2));
}

TEST(GlobalSettings, TwoLevelLoadBalancingNeedsALaterRevision) {
  const Card card({.settings = {{"two_level_lb", 1}}});
  card.create(settings());
  EXPECT_EQ(card.stored(settings()).two_level_lb, 1);
  EXPECT_EQ(services::hw_profile.two_level_lb, 1);

  std::vector<uint32_t> by_version;
  for (asic_type_ver = 0; asic_type_ver <= 8; ++asic_type_ver) by_version.push_back(srv_global_two_level_lb_hash());
  EXPECT_THAT(by_version, ElementsAre(1, 0, 0, 1, 0, 1, 0, 0, 1));
}

TEST(GlobalSettings, ChangedTcamKeyFormatAsksForAReloadOnceTheKeysExist) {
  const Card card;
  card.create(settings());
  const struct {
    bool built, ipv4, ipv6;
    uint64_t fields, previous_fields;
    bool reload;
  } cases[] = {
      {true, true, false, 0x10000, 0, true},   {true, true, false, 0x20000, 0, false},
      {true, false, true, 0, 0x20000, true},   {true, false, true, 0x110000, 0, false},
      {true, false, true, 0x400, 0x400, true}, {true, false, false, 0x401, 0, false},
      {true, false, true, 0x1, 0, false},      {false, true, false, 0x10000, 0, false},
      {true, true, false, 0x1, 0x1, false},
  };
  for (const auto& each : cases) {
    setting::acl_tcam_keys_built.set(each.built);
    srv_global_st request = settings();
    request.ipv4_key_format_set.set(each.ipv4);
    request.ipv6_key_format_set.set(each.ipv6);
    request.key_fields.set(each.fields);
    request.previous_key_fields.set(each.previous_fields);
    card.update(request);

    const std::vector<std::string> reload{
        "\n TCAM key format changed.  Please reload the LC to make the changes effective"};
    EXPECT_EQ(messages(), each.reload ? reload : std::vector<std::string>{}) << &each - cases;
  }
}

TEST(GlobalSettings, DscpMarkingGetsTheFirstEightUnusedQosGroups) {
  const Card card;
  const std::span<const uint32_t> table(dnxsdk_get_qosg_to_indscpexp(), 8);
  srv_global_st request = settings();

  request.qos_group_dscp_bitmap.set(0x8001);
  card.create(request);
  EXPECT_THAT(std::vector(table.begin(), table.end()), ElementsAre(1, 2, 4, 5, 6, 7, 8, 9));
  EXPECT_EQ(setting::qosg_dscp_marking, 1);

  request.qos_group_dscp_bitmap.set(0x0111'1111'1111'1110);
  card.update(request);
  EXPECT_THAT(std::vector(table.begin(), table.end()), ElementsAre(0, 15, 4, 5, 6, 7, 8, 9));
}

}  // namespace
