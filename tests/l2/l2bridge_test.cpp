#include "l2/l2bridge.h"

#include <algorithm>
#include <array>

#include "asic/bridge.h"
#include "asic/global.h"
#include "asic/l3intf.h"
#include "asic/multicast.h"
#include "asic/tm.h"
#include "common/npu.h"
#include "core/global_server.h"
#include "sdk/bridge.h"
#include "sdk/global.h"
#include "support/card_test.h"
#include "tables/l2bridge.h"
#include "tables/l2intftxstats.h"
#include "tables/l2macstatic.h"

namespace {

using testing::Each;
using testing::Ne;
using testing::Optional;
using testing::UnorderedElementsAre;

constexpr uint32_t bridge_id = 5;
constexpr uint16_t vsi = 50;

srv_l2bridge_st bridge(bool is_bvi = true) {
  srv_l2bridge_st object({.bridge_id = bridge_id});
  object.vsi.set(vsi);
  object.flood_mcid.set(5000);
  object.is_bvi.set(is_bvi);
  object.bvi_ifh.set(0x900);
  object.bvi_rif.set(9);
  return object;
}

// With a snooping group of its own.
srv_l2bridge_st snooping_bridge() {
  srv_l2bridge_st object = bridge();
  object.snoop_mode.set(2);
  object.snoop_mcid.set(6000);
  object.snoop_copy_mcid.set(6001);
  return object;
}

srv_l2bridge_st with_mac(const char* text) {
  srv_l2bridge_st object({.bridge_id = bridge_id});
  object.bvi_mac.set(mac(text));
  return object;
}

class Bridges : public OnBothGenerations {
 protected:
  void learn(bool on) const {
    for (uint32_t npu = 0; npu < 2; ++npu) dnxsdk_l2_mac_learn_update(0, npu, on);
  }

  std::vector<Values> macs(uint32_t npu) const { return hw::bridge_mac.entries(npu); }

  // How many entries, ids and objects each hardware table, id pool and table of objects holds on each NPU: the ids
  // themselves are the pools' to choose.
  std::map<std::string, int> holdings() const {
    std::map<std::string, int> held;
    for (const services::Item& item : card.leftovers()) {
      ++held[item.kind + " " + item.detail.substr(0, item.detail.find(':'))];
    }
    return held;
  }

  Card card{{.generation = generation()}};
};
ON_BOTH_GENERATIONS(Bridges);

// Group 0 is no group: a bridge without a flood group makes none, and leaves none behind.
TEST_P(Bridges, ABridgeWithoutAFloodGroupLeavesNoGroupBehind) {
  srv_l2bridge_st object({.bridge_id = bridge_id});
  object.vsi.set(vsi);
  ASSERT_EQ(card.create(object), result_ok);
  ASSERT_EQ(card.remove(object), result_ok);
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::ingress_mcid.entries(npu), IsEmpty()) << "NPU " << npu;
    EXPECT_THAT(hw::egress_mcid.entries(npu), IsEmpty()) << "NPU " << npu;
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A bridge's VSI settings on each NPU as its create writes them and its delete leaves them; the network groups go
// with an NPU's first bridge and leave with its last.
TEST_P(Bridges, ItsSettingsComeWithTheBridgeAndGoWithIt) {
  const auto setting = [](uint32_t npu, uint32_t kind) {
    return hw::bridge_settings.find(npu, {vsi, kind}).value_or(asic::Values{});
  };
  constexpr uint32_t aging = 2;
  constexpr uint32_t flood_disable = 3;
  constexpr uint32_t igmp_snooping = 4;
  const uint32_t igmp_kind = generation() == 2 ? 0 : 2;
  srv_l2bridge_st request = bridge(/*is_bvi=*/false);
  request.flood_disable_flags.set(0x5);
  request.igmp_snoop_update.set(1);
  request.igmp_snoop_profile.set(3);
  request.vsi_profile_update.set(1);
  request.vsi_profile_value.set(7);
  request.mac_aging_cycles.set(4);
  // A profile of 0, or a second VSI profile without its value, is not written.
  srv_l2bridge_st other({.bridge_id = 6});
  other.vsi.set(60);
  other.igmp_snoop_update.set(1);
  other.igmp_snoop_profile.set(0);
  other.vsi_profile_update.set(1);

  ASSERT_EQ(card.create(request), result_ok);
  ASSERT_EQ(card.create(other), result_ok);
  for (const uint32_t npu : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "NPU " << npu);
    EXPECT_THAT(hw::network_group.entries(npu), ElementsAre(Has({{"enable", 1}})));
    EXPECT_THAT(setting(npu, flood_disable), Has({{"flood_kind", 4}, {"disable", 1}}));
    EXPECT_THAT(setting(npu, igmp_snooping), Has({{"profile", 3}, {"flood_mcid", 5000}}));
    EXPECT_THAT(hw::l2_vsi_profile.find(npu, {vsi, igmp_kind}), Optional(Has({{"profile", 3}})));
    EXPECT_EQ(hw::l2_vsi_profile.find(npu, {vsi, 3}).has_value(), generation() == 1) << "first generation only";
    EXPECT_FALSE(hw::bridge_settings.find(npu, {uint32_t{60}, igmp_snooping}).has_value());
    EXPECT_FALSE(hw::l2_vsi_profile.find(npu, {uint32_t{60}, 3}).has_value());
  }
  EXPECT_EQ(card.stored(request).igmp_snoop_update, 0);
  EXPECT_EQ(card.stored(request).vsi_profile_update, 0);

  ASSERT_EQ(card.remove(request), result_ok);
  for (const uint32_t npu : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "NPU " << npu);
    EXPECT_THAT(hw::network_group.entries(npu), ElementsAre(Has({{"enable", 1}}))) << "another bridge is there";
    EXPECT_THAT(setting(npu, flood_disable), Has({{"disable", 0}}));
    EXPECT_THAT(setting(npu, igmp_snooping), Has({{"profile", 0}}));
    if (generation() == 2) {
      EXPECT_THAT(setting(npu, aging), Has({{"cycles", 4}, {"enable", 0}}));
    }
  }
  ASSERT_EQ(card.remove(other), result_ok);
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::network_group.entries(npu), ElementsAre(Has({{"enable", 0}})));
    EXPECT_FALSE(hw::bridge_settings.find(npu, {uint32_t{60}, aging}).has_value()) << "a bridge that does not age";
  }
}

// What the bridge makes and gives back is told to the resource accounts: its RIF, its groups (three with the
// snooping pair), the BVI's recycle LIF and, in BVI mode 2 on an NPU in native mode, its two out-LIFs.
TEST_P(Bridges, TheResourceAccountsFollowWhatTheBridgeMakesAndGivesBack) {
  setting::bvi_mode.set(2);
  setting::native_mode.set(1);
  const auto accounts = [&](uint32_t npu) {
    std::vector<std::string> told;
    for (const asic::JournalEntry& call : calls()) {
      if (!call.function.ends_with("_resource_stats_update") || call.arguments.number("npu") != npu) continue;
      std::string name(call.function.substr(std::string_view("jericho_").size()));
      name.resize(name.size() - std::string_view("_resource_stats_update").size());
      told.push_back(name + " " + std::to_string(call.arguments.number("operation")) + " " +
                     std::to_string(call.arguments.number("kind")) + " " +
                     std::to_string(call.arguments.number("count")));
    }
    return told;
  };
  const std::string lif = generation() == 2 ? "inlif1" : "inlif";
  calls();
  ASSERT_EQ(card.create(snooping_bridge()), result_ok);
  EXPECT_THAT(accounts(1), ElementsAre("rif 1 7 1", "mcid_ingress 1 0 3", "mcid_egress 1 0 3", lif + " 1 3 1",
                                       "isem1 1 3 1", "encap 1 16 2", "encap_AC 1 4 2"));

  srv_l2bridge_st change = snooping_bridge();
  change.snoop_mode.set(0);
  ASSERT_EQ(card.update(change), result_ok);
  EXPECT_THAT(accounts(1), ElementsAre("mcid_ingress 2 0 2", "mcid_egress 2 0 2"));
  change.snoop_mode.set(2);
  change.snoop_mcid.set(6000);
  change.snoop_copy_mcid.set(6001);
  ASSERT_EQ(card.update(change), result_ok);
  EXPECT_THAT(accounts(1), ElementsAre("mcid_ingress 1 0 2", "mcid_egress 1 0 2"));

  change.is_bvi.set(0);
  ASSERT_EQ(card.update(change), result_ok);
  EXPECT_THAT(accounts(1), ElementsAre(lif + " 2 3 1", "isem1 2 3 1", "encap 0 16 2", "encap_AC 0 4 2"));
  ASSERT_EQ(card.remove(change), result_ok);
  EXPECT_THAT(accounts(1), ElementsAre("rif 2 7 1", "mcid_ingress 2 0 3", "mcid_egress 2 0 3"));
  setting::native_mode.set(0);
  setting::bvi_mode.set(1);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  // A bridge without snooping groups of its own counts its flood group alone, and so does the delete on an NPU where
  // an update could not make them.
  ASSERT_EQ(card.create(bridge(/*is_bvi=*/false)), result_ok);
  EXPECT_THAT(accounts(1), ElementsAre("rif 1 7 1", "mcid_ingress 1 0 1", "mcid_egress 1 0 1"));
  srv_l2bridge_st snooping = snooping_bridge();
  snooping.is_bvi.set(0);
  inject({.function = "dnxsdk_create_dhcp_snoop_multicast_group", .npu = 1, .result = BCM_E_RESOURCE});
  EXPECT_THAT(card.update(snooping).per_npu(), ElementsAre(result_ok, Ne(result_ok)));
  lift_faults();
  calls();
  ASSERT_EQ(card.remove(bridge()), result_ok);
  EXPECT_THAT(accounts(1), ElementsAre("rif 2 7 1", "mcid_ingress 2 0 1", "mcid_egress 2 0 1"));
}

// An update writes each setting that changed, and stops at a MAC limit that cannot be set.
TEST_P(Bridges, AnUpdateWritesEachSettingThatChanged) {
  ASSERT_EQ(card.create(bridge()), result_ok);
  const uint32_t recycle_lif = card.stored(bridge()).recycle_lif;
  const auto orientation = [&](uint32_t npu) {
    return hw::lif_orientation.find(npu, {asic::lif_of(recycle_lif)}).value_or(asic::Values{});
  };
  srv_l2bridge_st change({.bridge_id = bridge_id});
  change.mac_distrib_refresh.set(1);
  change.orientation.set(3);
  change.vsi_profile_update.set(1);
  change.vsi_profile_value.set(9);
  ASSERT_EQ(card.update(change), result_ok);
  for (const uint32_t npu : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "NPU " << npu);
    EXPECT_THAT(hw::bridge_settings.find(npu, {vsi, /*distribution refresh=*/1}), Optional(Has({{"refresh", 1}})));
    EXPECT_THAT(orientation(npu), Has({{"orientation", 3}, {"is_hub", 0}}));
    EXPECT_EQ(hw::l2_vsi_profile.find(npu, {vsi, 3}).has_value(), generation() == 1);
  }
  change.forced_orientation.set(1);
  change.flood_disable_flags.set(1);
  ASSERT_EQ(card.update(change), result_ok);
  EXPECT_THAT(hw::bridge_settings.find(1, {vsi, /*flood disable=*/3}), Optional(Has({{"disable", 1}})));
  EXPECT_THAT(orientation(1), Has({{"orientation", 2}, {"is_hub", 1}}));
  if (generation() == 2) {
    EXPECT_THAT(hw::recycle_outlif_profile.find(1, {asic::lif_of(recycle_lif)}), Optional(Has({{"profile", 1}})));
  }

  // Snooping with a group of its own copies it to the BVI.
  change.snoop_mode.set(2);
  change.snoop_mcid.set(6000);
  change.snoop_copy_mcid.set(6001);
  ASSERT_EQ(card.update(change), result_ok);
  for (const uint32_t npu : {0, 1}) {
    EXPECT_TRUE(hw::ingress_mcid.contains(npu, {6001})) << npu;
    EXPECT_TRUE(hw::bvi_replication.contains(npu, {bridge_id, 6000, card.stored(bridge()).recycle_encap_id.get()}))
        << npu;
  }

  srv_l2bridge_st refused({.bridge_id = bridge_id});
  refused.mac_limit.set(10);
  refused.mac_distrib_refresh.set(0);
  inject({.function = "dnxsdk_l2_mac_limit_set", .from_then_on = true});
  EXPECT_THAT(card.update(refused).per_npu(), Each(Ne(result_ok)));
  EXPECT_THAT(hw::bridge_settings.find(0, {vsi, /*distribution refresh=*/1}), Optional(Has({{"refresh", 1}})));
  lift_faults();
}

// The calls that write the settings an update follows, each with its NPU, since the journal was last read.
std::vector<std::string> setting_writes() {
  static constexpr std::array<std::string_view, 5> writes = {
      "dnxsdk_l2_mac_limit_set", "dnxsdk_l2_mac_distrib_refresh_set", "dnxsdk_l2_bridge_port_update_orientation",
      "dnxsdk_l2bridge_update_flood_disable", "dnxsdk_l2bridge_update_mac_aging_cycles"};
  std::vector<std::string> made;
  for (const asic::JournalEntry& call : calls()) {
    if (std::ranges::find(writes, call.function) == writes.end()) continue;
    made.push_back(std::string(call.function) + " NPU " + std::to_string(call.arguments.number("npu")));
  }
  return made;
}

// An update writes a setting only when it changes, and the retry of one whose write failed on an NPU writes there that
// setting alone.
TEST_P(Bridges, EachSettingIsWrittenAloneWhenItAloneChangesOrFailed) {
  struct Case {
    const char* write;
    void (*change)(srv_l2bridge_st& bridge, bool again);
    bool answered;  // whether a failure of the write is the update's answer
  };
  const Case cases[] = {
      {"dnxsdk_l2_mac_limit_set", [](srv_l2bridge_st& b, bool again) { b.mac_limit.set(again ? 60 : 50); }, true},
      {"dnxsdk_l2_mac_distrib_refresh_set",
       [](srv_l2bridge_st& b, bool again) { b.mac_distrib_refresh.set(again ? 0 : 1); }, true},
      {"dnxsdk_l2_bridge_port_update_orientation",
       [](srv_l2bridge_st& b, bool again) { b.orientation.set(again ? 4 : 3); }, false},
      {"dnxsdk_l2bridge_update_flood_disable",
       [](srv_l2bridge_st& b, bool again) { b.flood_disable_flags.set(again ? 0 : 1); }, true},
      {"dnxsdk_l2bridge_update_mac_aging_cycles",
       [](srv_l2bridge_st& b, bool again) { b.mac_aging_cycles.set(again ? 5 : 4); }, true},
  };
  ASSERT_EQ(card.create(bridge()), result_ok);
  for (const Case& each : cases) {
    SCOPED_TRACE(each.write);
    const bool ages = each.write != std::string_view("dnxsdk_l2bridge_update_mac_aging_cycles") || generation() == 2;
    const std::string on_0 = std::string(each.write) + " NPU 0";
    const std::string on_1 = std::string(each.write) + " NPU 1";
    srv_l2bridge_st change({.bridge_id = bridge_id});
    each.change(change, /*again=*/false);
    calls();
    ASSERT_EQ(card.update(change), result_ok);
    const std::vector<std::string> written = ages ? std::vector<std::string>{on_0, on_1} : std::vector<std::string>{};
    EXPECT_EQ(setting_writes(), written);

    if (!ages || !each.answered) continue;
    each.change(change, /*again=*/true);
    inject({.function = each.write, .npu = 0, .result = BCM_E_RESOURCE});
    EXPECT_THAT(card.update(change).per_npu(), ElementsAre(Ne(result_ok), result_ok));
    lift_faults();
    EXPECT_THAT(setting_writes(), ElementsAre(on_0, on_1));
    EXPECT_EQ(card.retry(change), result_ok);
    EXPECT_THAT(setting_writes(), ElementsAre(on_0));
  }
}

// A bridge made afresh on an NPU, by a reprogram or as the NPU joins again, is made with its settings as they stand:
// none that a failed update left unwritten there is written again by the next update.
TEST_P(Bridges, ABridgeMadeAfreshOnAnNpuHasNoSettingLeftToWriteThere) {
  srv_l2bridge_st request = bridge();
  ASSERT_EQ(card.create(request), result_ok);
  for (const bool reprogram : {true, false}) {
    SCOPED_TRACE(reprogram ? "reprogram" : "leave and join");
    request.mac_limit.set(reprogram ? 300 : 400);
    inject({.function = "dnxsdk_l2_mac_limit_set", .npu = 0, .result = BCM_E_RESOURCE});
    EXPECT_THAT(card.update(request).per_npu(), ElementsAre(Ne(result_ok), result_ok));
    lift_faults();
    if (reprogram) {
      request.request_op = vog_request_reprogram;
      ASSERT_EQ(card.update(request), result_ok);
      request.request_op = 0;
    } else {
      request.obj_npu_mask = 0b10;
      ASSERT_EQ(card.update(request), result_ok);
      request.obj_npu_mask = 0b11;
      ASSERT_EQ(card.update(request), result_ok);
    }
    EXPECT_THAT(hw::bridge_settings.find(0, {vsi, uint32_t{0}}), Optional(Has({{"limit", reprogram ? 301 : 401}})));
    calls();
    ASSERT_EQ(card.update(srv_l2bridge_st({.bridge_id = bridge_id})), result_ok);
    EXPECT_THAT(setting_writes(), IsEmpty());
  }
  ASSERT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Flooding is written again when its disable bit changes, or while it is disabled when the kind of flood changes; the
// kind goes as bit 2 of the flags and the disable as bit 0.
TEST_P(Bridges, FloodingIsWrittenWhenItsDisableChangesOrTheKindOfADisabledFlood) {
  struct Case {
    uint32_t from;
    uint32_t to;
    std::optional<std::pair<int64_t, int64_t>> written;  // the kind and the disable
  };
  const Case cases[] = {
      {0x0, 0x1, std::pair{0, 1}}, {0x1, 0x5, std::pair{4, 1}}, {0x5, 0x4, std::pair{4, 0}},
      {0x4, 0x0, std::nullopt},    {0x0, 0x4, std::nullopt},    {0x5, 0x5, std::nullopt},
  };
  ASSERT_EQ(card.create(bridge()), result_ok);
  for (const Case& each : cases) {
    SCOPED_TRACE(testing::Message() << each.from << " to " << each.to);
    srv_l2bridge_st change({.bridge_id = bridge_id});
    change.flood_disable_flags.set(each.from);
    ASSERT_EQ(card.update(change), result_ok);
    calls();
    change.flood_disable_flags.set(each.to);
    ASSERT_EQ(card.update(change), result_ok);
    const auto writes = calls_to("dnxsdk_l2bridge_update_flood_disable");
    if (!each.written) {
      EXPECT_THAT(writes, IsEmpty());
      continue;
    }
    const Values arguments = {{"flood_kind", each.written->first}, {"disable", each.written->second}};
    EXPECT_THAT(writes, ElementsAre(Called("dnxsdk_l2bridge_update_flood_disable", arguments),
                                    Called("dnxsdk_l2bridge_update_flood_disable", arguments)));
  }
}

// An update that fails on an NPU is kept with what it asked for, so its retry and the next update there find nothing
// changed: they write what the failed one could not write there, or never reached after the step that stopped it, and
// nothing else; once written, a setting is written again only when it changes.
TEST_P(Bridges, TheSettingsAFailedUpdateDidNotWriteAreWrittenByTheNextUpdateThere) {
  ASSERT_EQ(card.create(bridge()), result_ok);
  const uint32_t recycle_lif = card.stored(bridge()).recycle_lif;
  // limit, distribution refresh, flooding disabled, aging cycles (second generation), orientation.
  const auto settings_of = [&](uint32_t npu) {
    std::vector<int64_t> held;
    for (const auto& [setting, name] : {std::pair{0U, "limit"}, {1U, "refresh"}, {3U, "disable"}, {2U, "cycles"}}) {
      held.push_back(hw::bridge_settings.find(npu, {vsi, setting}).value_or(Values{}).number(name, -1));
    }
    held.push_back(hw::lif_orientation.find(npu, {asic::lif_of(recycle_lif)}).value_or(Values{}).number("orientation"));
    return held;
  };
  const std::vector<int64_t> asked = {301, 1, 1, generation() == 2 ? 4 : -1, 3};
  srv_l2bridge_st change({.bridge_id = bridge_id});
  change.mac_limit.set(300);
  change.mac_distrib_refresh.set(1);
  change.orientation.set(3);
  change.flood_disable_flags.set(1);
  change.mac_aging_cycles.set(4);

  // A stopping failure, a kept one, and a retry that fails again before the one that ends it.
  struct Failure {
    const char* function;
    int times;
  };
  for (const Failure& failure :
       {Failure{"dnxsdk_l2_mac_limit_set", 1}, Failure{"dnxsdk_l2bridge_update_flood_disable", 1},
        Failure{"dnxsdk_l2_mac_limit_set", 2}}) {
    SCOPED_TRACE(testing::Message() << failure.function << " x" << failure.times);
    ASSERT_EQ(card.update(change), result_ok);
    ASSERT_EQ(settings_of(0), asked);
    srv_l2bridge_st undo({.bridge_id = bridge_id});
    undo.mac_limit.set(0);
    undo.mac_distrib_refresh.set(0);
    undo.orientation.set(0);
    undo.flood_disable_flags.set(0);
    undo.mac_aging_cycles.set(0);
    ASSERT_EQ(card.update(undo), result_ok);

    inject({.function = failure.function, .npu = 0, .result = BCM_E_RESOURCE});
    EXPECT_THAT(card.update(change).per_npu(), ElementsAre(Ne(result_ok), result_ok));
    EXPECT_EQ(settings_of(1), asked);
    EXPECT_NE(settings_of(0), asked);
    if (failure.times == 2) {
      inject({.function = failure.function, .npu = 0, .result = BCM_E_RESOURCE});
      EXPECT_THAT(card.retry(change).per_npu(), Contains(Ne(result_ok)));
      EXPECT_NE(settings_of(0), asked);
    }
    lift_faults();
    calls();
    if (failure.function == std::string_view("dnxsdk_l2bridge_update_flood_disable")) {
      // Not a retry: an update that changes nothing.
      EXPECT_THAT(card.update(srv_l2bridge_st({.bridge_id = bridge_id})).per_npu(), Each(result_ok));
      EXPECT_THAT(setting_writes(), ElementsAre("dnxsdk_l2bridge_update_flood_disable NPU 0"));
    } else {
      EXPECT_EQ(card.retry(change), result_ok);
      std::vector<std::string> expected = {"dnxsdk_l2_mac_limit_set NPU 0", "dnxsdk_l2_mac_distrib_refresh_set NPU 0",
                                           "dnxsdk_l2_bridge_port_update_orientation NPU 0",
                                           "dnxsdk_l2bridge_update_flood_disable NPU 0"};
      if (generation() == 2) expected.push_back("dnxsdk_l2bridge_update_mac_aging_cycles NPU 0");
      EXPECT_EQ(setting_writes(), expected);
    }
    EXPECT_EQ(settings_of(0), asked);
    EXPECT_THAT(card.update(srv_l2bridge_st({.bridge_id = bridge_id})).per_npu(), Each(result_ok));
    EXPECT_THAT(setting_writes(), IsEmpty());
  }
  ASSERT_EQ(card.remove(bridge()), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// What the card holds of a bridge's structure on each NPU, by table: its groups and their members, the BVI's copies
// and MAC entries, the VSI's settings and profiles. Transaction ids and the TCAM's entry ids are the write's and the
// pool's to choose, and are left out; the BVI's encapsulation is named as the bridge's (`encap`) or as another.
std::map<std::string, std::vector<Values>> structure(uint32_t encap) {
  std::map<std::string, std::vector<Values>> held;
  for (const asic::Table* table : {&hw::bridge_settings, &hw::l2_vsi_profile, &hw::ingress_mcid, &hw::egress_mcid,
                                   &hw::ingress_member, &hw::bvi_replication, &hw::bvi_mymac, &hw::bridge_mac}) {
    for (const uint32_t npu : {0U, 1U}) {
      std::vector<Values>& entries = held[std::string(table->name()) + " NPU " + std::to_string(npu)];
      for (const Values& entry : table->entries(npu)) {
        Values kept;
        for (const auto& [name, value] : entry) {
          if (name == "encap_id") {
            kept.set(name, value == asic::Value(encap) ? "the bridge's" : "another");
          } else if (name != "trans" && name != "entry_id" && name != "entry_id2") {
            kept.set(name, value);
          }
        }
        entries.push_back(kept);
      }
    }
  }
  return held;
}

// An update that fails on an NPU is kept with what it asked for, so its retry and the next update there find nothing
// changed. Each step of the bridge's structure that the failed update did not finish there, by a failure of its own or
// one that stopped the update before it, is finished by the retry or by the next update that changes nothing: the card
// then holds what the same update makes without a failure. The delete in their place leaves nothing.
TEST_P(Bridges, AStepThatAFailedUpdateLeftIsFinishedByTheNextUpdateThere) {
  struct Case {
    const char* step;
    srv_l2bridge_st (*made)();                // the bridge as it is created
    void (*change)(srv_l2bridge_st& update);  // what the update asks for
    const char* function;                     // what fails on the NPU
    uint32_t npu;
    void (*before)(srv_l2bridge_st& update) = nullptr;  // an update that comes first
    uint64_t nth = 1;
    uint32_t bvi_mode = 1;
    const char* second_generation_function = nullptr;  // where the second generation calls another
  };
  const auto without_bvi = [] { return bridge(/*is_bvi=*/false); };

  const auto snooping = [](srv_l2bridge_st& update) {
    update.snoop_mode.set(2);
    update.snoop_mcid.set(6000);
    update.snoop_copy_mcid.set(6001);
  };
  const auto everything = [](srv_l2bridge_st& update) {
    update.snoop_mode.set(2);
    update.snoop_mcid.set(6000);
    update.snoop_copy_mcid.set(6001);
    update.igmp_snoop_update.set(1);
    update.igmp_snoop_profile.set(3);
    update.bvi_mac.set(mac("02:00:00:00:00:0a"));
    update.bd_egress_mcid.set(7000);
  };
  const Case cases[] = {
      {"snooping groups", [] { return bridge(); }, snooping, "dnxsdk_create_dhcp_snoop_multicast_group", 1},
      {"IGMP profile", [] { return bridge(); },
       [](srv_l2bridge_st& update) {
         update.igmp_snoop_update.set(1);
         update.igmp_snoop_profile.set(3);
       },
       "dnx_l2intf_vsi_profile", 1},
      {"first BVI MAC", [] { return bridge(); },
       [](srv_l2bridge_st& update) { update.bvi_mac.set(mac("02:00:00:00:00:0a")); },
       "dnxsdk_bvi_mac_add_in_vrid_mymac_tcam", 1},
      // The first MAC's static entry is written by an update.
      {"BVI MAC change", [] { return bridge(); },
       [](srv_l2bridge_st& update) { update.bvi_mac.set(mac("02:00:00:00:00:0b")); },
       "dnxsdk_bvi_mac_del_in_vrid_mymac_tcam", 1,
       [](srv_l2bridge_st& update) { update.bvi_mac.set(mac("02:00:00:00:00:0a")); }},
      {"old BVI MAC's static entry", [] { return bridge(); },
       [](srv_l2bridge_st& update) { update.bvi_mac.set(mac("02:00:00:00:00:0b")); }, "dnxsdk_l2_bridge_mac_delete", 1,
       [](srv_l2bridge_st& update) { update.bvi_mac.set(mac("02:00:00:00:00:0a")); }, 1, 1,
       "dnxsdk_l2_bridge_mac_delete_j2"},
      {"BVI MAC static entry", [] { return bridge(); },
       [](srv_l2bridge_st& update) { update.bvi_mac.set(mac("02:00:00:00:00:0a")); }, "dnxsdk_l2_bridge_mac_add", 0},
      {"snooping copy of the BVI", [] { return bridge(); }, snooping,
       "dnxsdk_l2_bridge_bvi_update_ing_mcast_replication", 1},
      {"FMQ copy", [] { return bridge(); }, [](srv_l2bridge_st& update) { update.snoop_mode.set(1); },
       "dnxsdk_delete_fmq_from_ingress_multicast", 0},
      {"snooping groups left", snooping_bridge, [](srv_l2bridge_st& update) { update.snoop_mode.set(0); },
       "dnxsdk_multicast_destroy", 1},
      {"egress group made", [] { return bridge(); }, [](srv_l2bridge_st& update) { update.bd_egress_mcid.set(7000); },
       "dnxsdk_create_egress_multicast_for_bd", 0},
      {"egress group destroyed", [] { return bridge(); },
       [](srv_l2bridge_st& update) { update.bd_egress_mcid.set(no_multicast_group); }, "dnxsdk_multicast_destroy", 1,
       [](srv_l2bridge_st& update) { update.bd_egress_mcid.set(7000); }},
      {"BVI added", without_bvi, [](srv_l2bridge_st& update) { update.is_bvi.set(1); }, "dnxsdk_l2_rcy_esem_add", 1},
      {"BVI added", without_bvi, [](srv_l2bridge_st& update) { update.is_bvi.set(1); },
       "dnxsdk_l2_bridge_bvi_update_ing_mcast_replication", 0},
      {"BVI removed", [] { return bridge(); }, [](srv_l2bridge_st& update) { update.is_bvi.set(0); },
       "dnxsdk_l2_bridge_recycle_lif_delete", 1},
      {"BVI removed", snooping_bridge, [](srv_l2bridge_st& update) { update.is_bvi.set(0); },
       "dnxsdk_l2_bridge_recycle_lif_delete", 0},
      {"BVI of the second mode added", without_bvi, [](srv_l2bridge_st& update) { update.is_bvi.set(1); },
       "dnxsdk_bvi_proto_outlif_create", 1, nullptr, /*nth=*/2, /*bvi_mode=*/2},
      {"BVI of the second mode added",
       [] {
         srv_l2bridge_st object = snooping_bridge();
         object.is_bvi.set(0);
         return object;
       },
       [](srv_l2bridge_st& update) { update.is_bvi.set(1); }, "dnxsdk_l2_bridge_bvi_update_ing_mcast_replication", 1,
       nullptr, /*nth=*/2, /*bvi_mode=*/2},
      {"BVI of the second mode removed", [] { return bridge(); }, [](srv_l2bridge_st& update) { update.is_bvi.set(0); },
       "dnxsdk_bvi_proto_outlif_delete", 1, nullptr, /*nth=*/2, /*bvi_mode=*/2},
      {"BVI of the second mode removed", [] { return bridge(); }, [](srv_l2bridge_st& update) { update.is_bvi.set(0); },
       "dnxsdk_l2_bridge_recycle_lif_delete", 0, nullptr, 1, /*bvi_mode=*/2},
      // The update stops on the NPU before the BVI's add or removal; one that adds the BVI and turns to the own
      // snooping group copies the group to the BVI once.
      {"BVI added with the snooping groups", without_bvi,
       [](srv_l2bridge_st& update) {
         update.is_bvi.set(1);
         update.snoop_mode.set(2);
         update.snoop_mcid.set(6000);
         update.snoop_copy_mcid.set(6001);
       },
       "dnxsdk_create_dhcp_snoop_multicast_group", 1},
      {"BVI removed after the snooping groups", [] { return bridge(); },
       [](srv_l2bridge_st& update) {
         update.is_bvi.set(0);
         update.snoop_mode.set(2);
         update.snoop_mcid.set(6000);
         update.snoop_copy_mcid.set(6001);
       },
       "dnxsdk_create_dhcp_snoop_multicast_group", 1},
      // The update stops on the NPU before every step that it asks for.
      {"all after the snooping groups", [] { return bridge(); }, everything, "dnxsdk_create_dhcp_snoop_multicast_group",
       1},
  };
  learn(true);
  enum class Then { retry, unchanged_update, remove };
  for (const Case& each : cases) {
    setting::bvi_mode.set(each.bvi_mode);
    srv_l2bridge_st update({.bridge_id = bridge_id});
    each.change(update);
    const auto make = [&] {
      // Settings stay in the hardware after their bridge: each bridge starts without any.
      for (const uint32_t npu : {0U, 1U}) {
        hw::bridge_settings.erase_where(npu, {});
        hw::l2_vsi_profile.erase_where(npu, {});
      }
      ASSERT_EQ(card.create(each.made()), result_ok);
      if (each.before == nullptr) return;
      srv_l2bridge_st before({.bridge_id = bridge_id});
      each.before(before);
      ASSERT_EQ(card.update(before), result_ok);
    };
    make();
    ASSERT_EQ(card.update(update), result_ok);
    const auto structure_now = [&] { return structure(card.stored(update).recycle_encap_id); };
    const auto clean = structure_now();
    const auto clean_holdings = holdings();
    // The second generation keeps each NPU's recycle ESEM gport while its BVI is there, and forgets it when it goes.
    const auto esem_gports = [&] {
      std::vector<bool> kept;
      for (const uint32_t npu : {0U, 1U}) kept.push_back(card.stored(update).esem_gport_l3_l2[npu] != 0);
      return kept;
    };
    const auto clean_gports = esem_gports();
    ASSERT_EQ(card.remove(each.made()), result_ok);
    ASSERT_THAT(card.leftovers(), IsEmpty());

    const char* function = generation() == 2 && each.second_generation_function != nullptr
                               ? each.second_generation_function
                               : each.function;
    for (const Then then : {Then::retry, Then::unchanged_update, Then::remove}) {
      SCOPED_TRACE(testing::Message() << each.step << ", " << function << " failing on NPU " << each.npu << ", then "
                                      << static_cast<int>(then));
      make();
      inject({.function = function, .npu = each.npu, .nth = each.nth, .result = BCM_E_RESOURCE});
      EXPECT_NE(card.update(update).per_npu()[each.npu], result_ok);
      lift_faults();
      if (then == Then::retry) {
        EXPECT_EQ(card.retry(update), result_ok);
        EXPECT_EQ(structure_now(), clean);
        EXPECT_EQ(holdings(), clean_holdings);
        EXPECT_EQ(esem_gports(), clean_gports);
      } else if (then == Then::unchanged_update) {
        EXPECT_THAT(card.update(srv_l2bridge_st({.bridge_id = bridge_id})).per_npu(), Each(result_ok));
        EXPECT_EQ(structure_now(), clean);
        EXPECT_EQ(holdings(), clean_holdings);
        EXPECT_EQ(esem_gports(), clean_gports);
      }
      if (then != Then::remove) {
        // Once finished, nothing is left to do.
        calls();
        EXPECT_THAT(card.update(srv_l2bridge_st({.bridge_id = bridge_id})).per_npu(), Each(result_ok));
        EXPECT_THAT(calls(), IsEmpty());
      }
      calls();
      ASSERT_EQ(card.remove(each.made()), result_ok);
      EXPECT_THAT(card.leftovers(), IsEmpty());
      // A delete after the step was finished names only what the card holds.
      if (then != Then::remove) {
        EXPECT_THAT(calls(), Each(testing::Field(&asic::JournalEntry::result, testing::Ge(0))));
      }
    }
  }
  setting::bvi_mode.set(1);
}

// A BVI that an update adds again after an earlier update added and another took it away, and whose recycle LIF
// cannot be made on an NPU, holds nothing there: its retry makes the BVI there and holds what a clean create holds.
TEST_P(Bridges, ABviAddedAgainThatCouldNotBeMadeOnAnNpuIsMadeByItsRetry) {
  ASSERT_EQ(card.create(bridge()), result_ok);
  const auto clean = holdings();
  ASSERT_EQ(card.remove(bridge()), result_ok);

  ASSERT_EQ(card.create(bridge(/*is_bvi=*/false)), result_ok);
  srv_l2bridge_st change({.bridge_id = bridge_id});
  for (const uint8_t is_bvi : {1, 0}) {
    change.is_bvi.set(is_bvi);
    ASSERT_EQ(card.update(change), result_ok);
  }
  change.is_bvi.set(1);
  inject({.function = "dnxsdk_l2_bridge_recycle_lif_create", .npu = 1, .result = BCM_E_RESOURCE});
  EXPECT_THAT(card.update(change).per_npu(), ElementsAre(result_ok, Ne(result_ok)));
  lift_faults();
  EXPECT_EQ(card.retry(change), result_ok);
  EXPECT_EQ(holdings(), clean);
  ASSERT_EQ(card.remove(bridge()), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// An egress group that an NPU could not make, and that the next update gives up, is not destroyed there.
TEST_P(Bridges, AnEgressGroupGivenUpBeforeItWasMadeIsNotDestroyed) {
  ASSERT_EQ(card.create(bridge()), result_ok);
  srv_l2bridge_st change({.bridge_id = bridge_id});
  change.bd_egress_mcid.set(7000);
  inject({.function = "dnxsdk_create_egress_multicast_for_bd", .npu = 0, .result = BCM_E_RESOURCE});
  EXPECT_THAT(card.update(change).per_npu(), ElementsAre(Ne(result_ok), result_ok));
  lift_faults();
  change.bd_egress_mcid.set(no_multicast_group);
  calls();
  EXPECT_THAT(card.update(change).per_npu(), Each(result_ok));
  EXPECT_THAT(calls_to("dnxsdk_multicast_destroy"),
              ElementsAre(Called("dnxsdk_multicast_destroy", {{"npu", 1}, {"mcid", 7000}})));
  ASSERT_EQ(card.remove(bridge()), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Snooping groups that an NPU could not make are not destroyed there when the bridge leaves the mode before its next
// update: the NPU answers success and holds what the other one holds.
TEST_P(Bridges, AModeLeftBeforeItsGroupsWereMadeDestroysNoneOfThem) {
  ASSERT_EQ(card.create(bridge()), result_ok);
  srv_l2bridge_st change({.bridge_id = bridge_id});
  change.snoop_mode.set(2);
  change.snoop_mcid.set(6000);
  change.snoop_copy_mcid.set(6001);
  inject({.function = "dnxsdk_create_dhcp_snoop_multicast_group", .npu = 1, .result = BCM_E_RESOURCE});
  EXPECT_THAT(card.update(change).per_npu(), ElementsAre(result_ok, Ne(result_ok)));
  lift_faults();
  change.snoop_mode.set(0);
  calls();
  EXPECT_THAT(card.update(change).per_npu(), Each(result_ok));
  EXPECT_THAT(calls_to("dnxsdk_multicast_destroy"), ElementsAre(Called("dnxsdk_multicast_destroy", {{"npu", 0}}),
                                                                Called("dnxsdk_multicast_destroy", {{"npu", 0}})));
  for (const uint32_t npu : {0U, 1U}) EXPECT_THAT(hw::ingress_mcid.entries(npu), ElementsAre(Has({{"mcid", 5000}})));
  ASSERT_EQ(card.remove(bridge()), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A group that an update could not destroy on an NPU goes there when the bridge later takes a group again, of other
// ids or of the same: the NPU then holds the bridge's new group as the other NPU does, the bridge names it, and the
// delete leaves nothing.
TEST_P(Bridges, AGroupThatAnUpdateCouldNotDestroyGoesWhenTheBridgeTakesAGroupAgain) {
  struct Case {
    const char* what;
    srv_l2bridge_st (*made)();
    void (*before)(srv_l2bridge_st& update);   // an update that comes first
    void (*give_up)(srv_l2bridge_st& update);  // gives the group up, its destroy failing on NPU 1
    void (*take)(srv_l2bridge_st& update);     // takes a group again
    const asic::Table* table;
    uint32_t group;  // the bridge's group that each NPU then holds beside the flood group
  };
  const Case cases[] = {
      {"egress group of other id", [] { return bridge(); },
       [](srv_l2bridge_st& update) { update.bd_egress_mcid.set(7000); },
       [](srv_l2bridge_st& update) { update.bd_egress_mcid.set(no_multicast_group); },
       [](srv_l2bridge_st& update) { update.bd_egress_mcid.set(7100); }, &hw::egress_mcid, 7100},
      {"snooping groups of other ids", snooping_bridge, nullptr,
       [](srv_l2bridge_st& update) { update.snoop_mode.set(0); },
       [](srv_l2bridge_st& update) {
         update.snoop_mode.set(2);
         update.snoop_mcid.set(6100);
         update.snoop_copy_mcid.set(6101);
       },
       &hw::ingress_mcid, 6100},
      {"snooping groups of the same ids", snooping_bridge, nullptr,
       [](srv_l2bridge_st& update) { update.snoop_mode.set(0); },
       [](srv_l2bridge_st& update) {
         update.snoop_mode.set(2);
         update.snoop_mcid.set(6000);
         update.snoop_copy_mcid.set(6001);
       },
       &hw::ingress_mcid, 6000},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    ASSERT_EQ(card.create(each.made()), result_ok);
    srv_l2bridge_st update({.bridge_id = bridge_id});
    if (each.before != nullptr) {
      each.before(update);
      ASSERT_EQ(card.update(update), result_ok);
    }
    update = srv_l2bridge_st({.bridge_id = bridge_id});
    each.give_up(update);
    inject({.function = "dnxsdk_multicast_destroy", .npu = 1, .result = BCM_E_RESOURCE});
    EXPECT_THAT(card.update(update).per_npu(), ElementsAre(result_ok, Ne(result_ok)));
    lift_faults();

    update = srv_l2bridge_st({.bridge_id = bridge_id});
    each.take(update);
    EXPECT_THAT(card.update(update).per_npu(), Each(result_ok));
    const srv_l2bridge_st& stored = card.stored(update);
    EXPECT_EQ(each.table == &hw::egress_mcid ? stored.bd_egress_mcid.get() : stored.snoop_mcid.get(), each.group);
    for (const uint32_t npu : {0U, 1U}) {
      std::vector<uint32_t> groups;
      for (const Values& entry : each.table->entries(npu)) {
        groups.push_back(static_cast<uint32_t>(entry.number("mcid")));
      }
      std::sort(groups.begin(), groups.end());
      if (each.table == &hw::egress_mcid) {
        EXPECT_THAT(groups, ElementsAre(5000, each.group)) << npu;
      } else {
        EXPECT_THAT(groups, ElementsAre(5000, each.group, each.group + 1)) << npu;
      }
    }
    EXPECT_THAT(card.update(srv_l2bridge_st({.bridge_id = bridge_id})).per_npu(), Each(result_ok));
    ASSERT_EQ(card.remove(each.made()), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }

  // The delete of a bridge that took another egress group while the NPU still held the one it could not destroy takes
  // that one as well.
  ASSERT_EQ(card.create(bridge()), result_ok);
  for (const uint32_t mcid : {7000U, no_multicast_group, 7100U}) {
    srv_l2bridge_st update({.bridge_id = bridge_id});
    update.bd_egress_mcid.set(mcid);
    if (mcid != 7000) inject({.function = "dnxsdk_multicast_destroy", .npu = 1, .result = BCM_E_RESOURCE});
    EXPECT_EQ(card.update(update).per_npu()[1] == result_ok, mcid == 7000) << mcid;
    lift_faults();
  }
  ASSERT_EQ(card.remove(bridge()), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  // Snooping groups that the NPU still cannot destroy when the bridge takes others stop the update there, which
  // answers the failure; the next update destroys them and makes the bridge's.
  ASSERT_EQ(card.create(snooping_bridge()), result_ok);
  for (const uint32_t mode : {0U, 2U}) {
    srv_l2bridge_st update({.bridge_id = bridge_id});
    update.snoop_mode.set(mode);
    update.snoop_mcid.set(6100);
    update.snoop_copy_mcid.set(6101);
    inject({.function = "dnxsdk_multicast_destroy", .npu = 1, .result = BCM_E_RESOURCE});
    EXPECT_THAT(card.update(update).per_npu(), ElementsAre(result_ok, Ne(result_ok))) << mode;
    lift_faults();
  }
  EXPECT_THAT(card.update(srv_l2bridge_st({.bridge_id = bridge_id})).per_npu(), Each(result_ok));
  for (const uint32_t npu : {0U, 1U}) {
    EXPECT_THAT(hw::ingress_mcid.entries(npu),
                UnorderedElementsAre(Has({{"mcid", 5000}}), Has({{"mcid", 6100}}), Has({{"mcid", 6101}})))
        << npu;
    EXPECT_THAT(hw::bvi_replication.entries(npu), UnorderedElementsAre(Has({{"mcid", 5000}}), Has({{"mcid", 6100}})))
        << npu;
  }
  ASSERT_EQ(card.remove(snooping_bridge()), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A flush of a bridge with forced orientation takes its static entries as well.
TEST_P(Bridges, AFlushUnderForcedOrientationTakesEveryEntry) {
  for (const uint8_t forced : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "forced orientation " << int{forced});
    srv_l2bridge_st request = bridge(/*is_bvi=*/false);
    request.forced_orientation.set(forced);
    ASSERT_EQ(card.create(request), result_ok);
    hw::bridge_mac.write(asic::Mode::put, 0, {vsi, mac("02:00:00:00:00:0c")}, {{"is_static", 1}});
    srv_l2bridge_st flush({.bridge_id = bridge_id});
    flush.flush_mac.set(0);
    ASSERT_EQ(card.update(flush), result_ok);
    EXPECT_THAT(macs(0), SizeIs(forced != 0 ? 0 : 1));
    ASSERT_EQ(card.remove(request), result_ok);
  }
}

TEST_P(Bridges, AMacLimitOfZeroIsNoLimitAndAnyOtherCountsOneMore) {
  srv_l2bridge_st request = bridge(/*is_bvi=*/false);
  request.mac_limit.set(0);
  ASSERT_EQ(card.create(request), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2_mac_limit_set"), ElementsAre(Called("dnxsdk_l2_mac_limit_set", {{"limit", 0}}),
                                                               Called("dnxsdk_l2_mac_limit_set", {{"limit", 0}})));
  request.mac_limit.set(64);
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2_mac_limit_set"), Contains(Called("dnxsdk_l2_mac_limit_set", {{"limit", 65}})));
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2_mac_limit_set"), IsEmpty());
  request.mac_limit.clear();
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2_mac_limit_set"), Contains(Called("dnxsdk_l2_mac_limit_set", {{"limit", 0}})));
}

TEST_P(Bridges, ANewBviMacReplacesTheOldEntriesAndAZeroMacLeavesNone) {
  learn(true);
  G_is_l2fib_role_active = 1;
  ASSERT_EQ(card.create(bridge()), result_ok);
  ASSERT_EQ(card.update(with_mac("02:00:00:00:00:0a")), result_ok);
  EXPECT_EQ(flush_db_set, 0) << "a card that learns writes the MAC at once and records nothing";
  const uint32_t encap = card.stored(bridge()).recycle_encap_id;
  calls();
  ASSERT_EQ(card.update(with_mac("02:00:00:00:00:0b")), result_ok);
  const std::vector<asic::JournalEntry> made = calls();
  // The second generation names the static entry of the BVI's recycle encapsulation that it removes.
  if (generation() == 2) {
    EXPECT_THAT(made, Contains(Called("dnxsdk_l2_bridge_mac_delete_j2", {{"npu", 1},
                                                                         {"dest_fec", 0},
                                                                         {"is_static", 1},
                                                                         {"mac_attr_8", 1},
                                                                         {"mac_attr_9", 1},
                                                                         {"mac_attr_10", 0},
                                                                         {"encap_id", encap},
                                                                         {"is_local", 1}})));
  }
  // The old entries go before the new ones come.
  std::vector<std::string> order;
  for (const asic::JournalEntry& call : made) {
    if (call.function.find("mac") != std::string_view::npos && call.arguments.number("npu") == 0)
      order.emplace_back(call.function);
  }
  const std::string removal = generation() == 2 ? "dnxsdk_l2_bridge_mac_delete_j2" : "dnxsdk_l2_bridge_mac_delete";
  EXPECT_THAT(order, ElementsAre("dnxsdk_bvi_mac_del_in_vrid_mymac_tcam", removal,
                                 "dnxsdk_bvi_mac_add_in_vrid_mymac_tcam", "dnxsdk_l2_bridge_mac_add"));
  for (uint32_t npu = 0; npu < 2; ++npu) {
    EXPECT_THAT(macs(npu), ElementsAre(Has({{"mac", mac("02:00:00:00:00:0b")}, {"gport", 0x400008A}})));
    EXPECT_THAT(hw::bvi_mymac.entries(npu), ElementsAre(Has({{"mac", mac("02:00:00:00:00:0b")}})));
    EXPECT_EQ(card.stored(bridge()).bvi_mymac_programmed[npu], 1);
    EXPECT_EQ(card.stored(bridge()).bvi_mymac_programmed2[npu], generation() == 1 ? 1 : 0) << "first generation only";
  }

  ASSERT_EQ(card.update(with_mac("00:00:00:00:00:00")), result_ok);
  EXPECT_THAT(macs(0), IsEmpty());
  EXPECT_THAT(hw::bvi_mymac.entries(1), IsEmpty());
  for (const uint32_t npu : {0, 1}) {
    const srv_l2bridge_st& stored = card.stored(bridge());
    EXPECT_EQ(stored.bvi_mymac_entry_id[npu], 0);
    EXPECT_EQ(stored.bvi_mymac_entry_id2[npu], 0);
    EXPECT_EQ(stored.bvi_mymac_programmed[npu], 0);
    EXPECT_EQ(stored.bvi_mymac_programmed2[npu], 0);
  }
}

TEST_P(Bridges, AFailedRemovalOfTheOldBviMacEntryIsTheUpdatesAnswerOnItsNpu) {
  learn(true);
  ASSERT_EQ(card.create(bridge()), result_ok);
  ASSERT_EQ(card.update(with_mac("02:00:00:00:00:0a")), result_ok);
  const char* removal = generation() == 2 ? "dnxsdk_l2_bridge_mac_delete_j2" : "dnxsdk_l2_bridge_mac_delete";
  for (const char* next : {"02:00:00:00:00:0b", "00:00:00:00:00:00"}) {
    inject({.function = removal, .npu = 1});
    EXPECT_THAT(card.update(with_mac(next)).per_npu(), ElementsAre(result_ok, injected_failure)) << next;
  }
}

TEST_P(Bridges, AFlushRecordsTheBridgeAndOneOfValueZeroWritesItsMacAgainOnceTheCardLearns) {
  learn(false);
  G_is_l2fib_role_active = 1;
  ASSERT_EQ(card.create(bridge()), result_ok);
  ASSERT_EQ(card.update(with_mac("02:00:00:00:00:0a")), result_ok);
  EXPECT_THAT(macs(0), IsEmpty());
  EXPECT_EQ(flush_db_set, 1);
  EXPECT_EQ(db_data[0].bridge_id, bridge_id);

  srv_l2bridge_st flush({.bridge_id = bridge_id});
  flush.flush_mac.set(0);
  ASSERT_EQ(card.update(flush), result_ok);
  EXPECT_THAT(macs(0), IsEmpty());

  learn(true);
  ASSERT_EQ(card.update(flush), result_ok);
  EXPECT_THAT(macs(1), ElementsAre(Has({{"mac", mac("02:00:00:00:00:0a")}})));
  EXPECT_EQ(flush_db_set, 0);
  EXPECT_EQ(db_data[0].valid, 0);
  EXPECT_FALSE(card.stored(bridge()).flush_mac.is_set());
}

// A flush of value 0 writes the static MACs and replays the flush database only while NPU 0 learns; a replay also
// waits while the card's L2 FIB learns for it, and one that ran starts the ring again at its first slot.
TEST_P(Bridges, AFlushOfValueZeroWritesTheStaticMacsAndReplaysOnlyWhileTheCardLearns) {
  learn(false);
  srv_l2bridge_st request = bridge();
  request.mac_limit.set(10);
  request.bvi_mac.set(mac("02:00:00:00:00:0a"));
  ASSERT_EQ(card.create(request), result_ok);
  srv_l2macstatic_st fixed({.bd_id = bridge_id, .mac_addr = mac("02:00:00:00:01:01")});
  fixed.l2bridge_refhdl.set(card.handle(bridge()));
  fixed.vsi.set(vsi);
  fixed.port.set(0x80B);
  ASSERT_EQ(card.create(fixed), result_ok);
  hw::bridge_mac.erase_where(0, {});
  srv_l2bridge_flush_db_update(&request, 0);

  srv_l2bridge_st flush({.bridge_id = bridge_id});
  flush.flush_mac.set(0);
  ASSERT_EQ(card.update(flush), result_ok);
  EXPECT_THAT(macs(0), IsEmpty()) << "NPU 0 does not learn";
  EXPECT_EQ(flush_db_set, 1);

  G_is_l2fib_role_active = 1;
  srv_l2bridge_program_bvi_mac_from_flush_db();
  EXPECT_EQ(flush_db_set, 1) << "the L2 FIB learns for the card";
  EXPECT_EQ(db_data[0].valid, 1);
  G_is_l2fib_role_active = 0;

  learn(true);
  ASSERT_EQ(card.update(flush), result_ok);
  EXPECT_THAT(macs(0), UnorderedElementsAre(Has({{"mac", mac("02:00:00:00:01:01")}}),
                                            Has({{"mac", mac("02:00:00:00:00:0a")}, {"gport", 0x400008A}})));
  EXPECT_EQ(flush_db_set, 0);
  srv_l2bridge_st next = bridge();
  next.bridge_id.set(7);
  srv_l2bridge_flush_db_update(&next, 0);
  EXPECT_EQ(db_data[0].bridge_id, 7);
}

TEST_P(Bridges, AFlushedBviWithoutAMacGetsNoEntry) {
  learn(true);
  ASSERT_EQ(card.create(bridge()), result_ok);
  srv_l2bridge_st flush({.bridge_id = bridge_id});
  for (const uint32_t value : {1, 0}) {
    flush.flush_mac.set(value);
    ASSERT_EQ(card.update(flush), result_ok);
  }
  EXPECT_THAT(macs(0), IsEmpty());
  EXPECT_EQ(flush_db_set, 0);
}

TEST_P(Bridges, TheFlushRingOverwritesItsOldestAndTheReplayStopsAtTheFirstFreeSlot) {
  const uint32_t capacity = generation() == 2 ? 16 : 8;
  srv_l2bridge_st recorded = bridge(/*is_bvi=*/false);
  for (uint32_t id = 1; id <= capacity + 1; ++id) {
    recorded.bridge_id.set(id);
    srv_l2bridge_flush_db_update(&recorded, 0);
  }
  srv_l2bridge_flush_db_update(&recorded, /*flag=*/1);
  EXPECT_EQ(db_data[0].bridge_id, capacity + 1);
  EXPECT_EQ(db_data[1].bridge_id, 2);

  // Only bridge 2 exists, so the replay writes it alone and keeps the others' records.
  learn(true);
  srv_l2bridge_st second = bridge(/*is_bvi=*/false);
  second.bridge_id.set(2);
  ASSERT_EQ(card.create(second), result_ok);
  db_data[3] = {};
  calls();
  srv_l2bridge_program_bvi_mac_from_flush_db();
  EXPECT_EQ(db_data[1].valid, 0);
  EXPECT_EQ(db_data[2].valid, 1);
  EXPECT_EQ(db_data[4].valid, 1);
  EXPECT_EQ(flush_db_set, 0);
}

TEST_P(Bridges, ABridgeCreatedWithAFlushIsReplayedOnce) {
  learn(true);
  srv_l2bridge_st request = bridge();
  request.flush_mac.set(0);
  request.bvi_mac.set(mac("02:00:00:00:00:0a"));
  ASSERT_EQ(card.create(request), result_ok);
  srv_l2bridge_flush_db_update(&request, 0);

  srv_l2bridge_st flush({.bridge_id = bridge_id});
  flush.flush_mac.set(0);
  ASSERT_EQ(card.update(flush), result_ok);
  EXPECT_EQ(flush_db_set, 0);
}

// A flush that reaches an NPU where the bridge's create stopped makes the bridge there afresh, without MACs to flush;
// it still records a bridge with a BVI, so that a replay writes the BVI MAC entries again on every NPU, also those of
// the NPUs that it flushed.
TEST_P(Bridges, AFlushThatMakesTheBridgeOnAnNpuStillRecordsItForTheReplay) {
  learn(true);
  ASSERT_EQ(card.create(bridge()), result_ok);
  ASSERT_EQ(card.update(with_mac("02:00:00:00:00:0a")), result_ok);
  srv_l2bridge_st reprogram = bridge();
  reprogram.request_op = vog_request_reprogram;
  inject({.function = "dnxsdk_bvi_mac_add_in_vrid_mymac_tcam", .npu = 0, .result = BCM_E_RESOURCE});
  EXPECT_THAT(card.update(reprogram).per_npu(), ElementsAre(Ne(result_ok), result_ok));
  lift_faults();

  srv_l2bridge_st flush({.bridge_id = bridge_id});
  flush.flush_mac.set(1);
  ASSERT_EQ(card.update(flush), result_ok);
  EXPECT_THAT(macs(1), IsEmpty());
  EXPECT_EQ(flush_db_set, 1);
  EXPECT_EQ(db_data[0].bridge_id, bridge_id);
  srv_l2bridge_program_bvi_mac_from_flush_db();
  for (const uint32_t npu : {0U, 1U}) {
    EXPECT_THAT(macs(npu), ElementsAre(Has({{"mac", mac("02:00:00:00:00:0a")}, {"gport", 0x400008A}}))) << npu;
  }
  ASSERT_EQ(card.remove(bridge()), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(Bridges, AReprogramDeletesWithTheOldObjectAndCreatesWithTheNew) {
  ASSERT_EQ(card.create(bridge(/*is_bvi=*/false)), result_ok);
  srv_l2bridge_st request = bridge(/*is_bvi=*/false);
  request.vsi.set(51);
  request.request_op = vog_request_reprogram;
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2_bridge_delete"), Contains(Called("dnxsdk_l2_bridge_delete", {{"vsi", 50}})));
  EXPECT_THAT(hw::bridge.entries(1), ElementsAre(Has({{"vsi", 51}})));
}

// A reprogram whose take-down of the bridge is refused on an NPU makes nothing over what stays there, and answers the
// failure: its retry or the next update takes that down and makes the bridge, and the card holds what a clean create
// makes; the delete in their place leaves nothing.
TEST_P(Bridges, AReprogramWhoseTakeDownIsRefusedLeavesWhatStaysForTheNextWrite) {
  srv_l2bridge_st request = bridge();
  request.bvi_mac.set(mac("02:00:00:00:00:0a"));
  ASSERT_EQ(card.create(request), result_ok);
  const auto clean = holdings();
  ASSERT_EQ(card.remove(request), result_ok);

  enum class Then { retry, update, remove };
  for (const char* refused :
       {"dnxsdk_l2_bridge_recycle_lif_delete", "dnxsdk_l2_bridge_delete", "dnxsdk_bvi_mac_del_in_vrid_mymac_tcam"}) {
    for (const Then then : {Then::retry, Then::update, Then::remove}) {
      SCOPED_TRACE(testing::Message() << refused << ", then " << static_cast<int>(then));
      ASSERT_EQ(card.create(request), result_ok);
      srv_l2bridge_st reprogram = request;
      reprogram.request_op = vog_request_reprogram;
      inject({.function = refused, .npu = 1, .result = BCM_E_RESOURCE});
      EXPECT_THAT(card.update(reprogram).per_npu(), ElementsAre(result_ok, Ne(result_ok)));
      lift_faults();
      if (then == Then::retry) {
        EXPECT_EQ(card.retry(reprogram), result_ok);
        EXPECT_EQ(holdings(), clean);
      } else if (then == Then::update) {
        EXPECT_THAT(card.update(srv_l2bridge_st({.bridge_id = bridge_id})).per_npu(), Each(result_ok));
        EXPECT_EQ(holdings(), clean);
      }
      ASSERT_EQ(card.remove(request), result_ok);
      EXPECT_THAT(card.leftovers(), IsEmpty());
    }
  }
}

// What a failed BVI removal left on an NPU is taken down by a reprogram there, once: the next update finds nothing of
// it left. Where the reprogram's take-down stops at the bridge, the next update takes down only the bridge and makes
// it again without its BVI.
TEST_P(Bridges, AReprogramTakesDownWhatAFailedBviRemovalLeft) {
  ASSERT_EQ(card.create(bridge(/*is_bvi=*/false)), result_ok);
  const auto clean = holdings();
  ASSERT_EQ(card.remove(bridge()), result_ok);

  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "the bridge's delete refused" : "a clean reprogram");
    ASSERT_EQ(card.create(bridge()), result_ok);
    srv_l2bridge_st change({.bridge_id = bridge_id});
    change.is_bvi.set(0);
    inject({.function = "dnxsdk_l2_bridge_recycle_lif_delete", .npu = 1, .result = BCM_E_RESOURCE});
    EXPECT_THAT(card.update(change).per_npu(), ElementsAre(result_ok, Ne(result_ok)));
    lift_faults();
    srv_l2bridge_st reprogram = bridge(/*is_bvi=*/false);
    reprogram.request_op = vog_request_reprogram;
    if (refused) inject({.function = "dnxsdk_l2_bridge_delete", .npu = 1, .result = BCM_E_RESOURCE});
    EXPECT_EQ(card.update(reprogram).per_npu()[1] != result_ok, refused);
    lift_faults();
    EXPECT_THAT(card.update(srv_l2bridge_st({.bridge_id = bridge_id})).per_npu(), Each(result_ok));
    EXPECT_EQ(holdings(), clean);
    ASSERT_EQ(card.remove(bridge()), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

TEST_P(Bridges, AnNpuThatLeavesTheMaskGivesUpTheBridgeAndItsBvi) {
  learn(true);
  srv_l2bridge_st request = bridge();
  request.bvi_mac.set(mac("02:00:00:00:00:0a"));
  ASSERT_EQ(card.create(request), result_ok);
  request.obj_npu_mask = 0b01;
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_THAT(hw::bridge.entries(1), IsEmpty());
  EXPECT_THAT(hw::bvi_mymac.entries(1), IsEmpty());
  EXPECT_THAT(macs(1), IsEmpty());
  EXPECT_THAT(hw::bridge.entries(0), SizeIs(1));
  EXPECT_EQ(card.stored(request).bvi_mymac_entry_id[1], 0);
  EXPECT_EQ(card.stored(request).bvi_mymac_programmed[1], 0);
  ASSERT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The bridge's card-wide steps are its first NPU's: NPU 0's while the bridge is there, else NPU 1's.
TEST_P(Bridges, ABridgeThatLeavesNpu0KeepsItsBvisEncapsulationAndFlushRecordsOnNpu1) {
  learn(true);
  srv_l2bridge_st request = bridge(/*is_bvi=*/false);
  ASSERT_EQ(card.create(request), result_ok);
  request = bridge();
  request.bvi_mac.set(mac("02:00:00:00:00:0a"));
  request.obj_npu_mask = 0b10;
  ASSERT_EQ(card.update(request), result_ok);
  const uint32_t encap = card.stored(request).recycle_encap_id;
  EXPECT_NE(encap, 0);
  EXPECT_THAT(hw::bvi_replication.entries(1), ElementsAre(Has({{"mcid", 5000}, {"encap_id", encap}})));
  EXPECT_THAT(macs(1), ElementsAre(Has({{"mac", mac("02:00:00:00:00:0a")}})));

  srv_l2bridge_st flush({.bridge_id = bridge_id});
  flush.flush_mac.set(1);
  flush.obj_npu_mask = 0b10;
  ASSERT_EQ(card.update(flush), result_ok);
  EXPECT_EQ(flush_db_set, 1);
  EXPECT_EQ(db_data[0].bridge_id, bridge_id);
  flush.flush_mac.set(0);
  ASSERT_EQ(card.update(flush), result_ok);
  ASSERT_EQ(flush_db_set, 0);

  // A new BVI MAC waits for the card to learn, and is recorded meanwhile.
  learn(false);
  G_is_l2fib_role_active = 1;
  request.bvi_mac.set(mac("02:00:00:00:00:0b"));
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_EQ(flush_db_set, 1);
  G_is_l2fib_role_active = 0;
  learn(true);

  request.is_bvi.set(0);
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_EQ(card.stored(request).recycle_encap_id, 0);
  ASSERT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(Bridges, LeavingTheOwnSnoopingGroupDestroysItAndForgetsItsIds) {
  srv_l2bridge_st request = snooping_bridge();
  ASSERT_EQ(card.create(request), result_ok);
  EXPECT_TRUE(hw::bvi_replication.contains(1, {bridge_id, 6000, card.stored(request).recycle_encap_id.get()}));

  request.snoop_mode.set(0);
  ASSERT_EQ(card.update(request), result_ok);
  for (uint32_t npu = 0; npu < 2; ++npu) {
    EXPECT_FALSE(hw::ingress_mcid.contains(npu, {6000}));
    EXPECT_FALSE(hw::ingress_mcid.contains(npu, {6001}));
    EXPECT_THAT(hw::bvi_replication.entries(npu), ElementsAre(Has({{"mcid", 5000}})));
  }
  EXPECT_EQ(card.stored(request).snoop_mcid, no_multicast_group);
  EXPECT_EQ(card.stored(request).snoop_copy_mcid, no_multicast_group);
}

TEST_P(Bridges, ABviThatGoesTakesItsSnoopingCopyOnEveryNpu) {
  srv_l2bridge_st request = snooping_bridge();
  ASSERT_EQ(card.create(request), result_ok);
  // The second generation keeps the gport of each NPU's recycle ESEM entry while the BVI is there.
  for (const uint32_t npu : {0, 1}) EXPECT_EQ(card.stored(request).esem_gport_l3_l2[npu] != 0, generation() == 2);
  request.is_bvi.set(0);
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_THAT(hw::bvi_replication.entries(1), IsEmpty());
  EXPECT_EQ(card.stored(request).recycle_encap_id, 0);
  for (const uint32_t npu : {0, 1}) EXPECT_EQ(card.stored(request).esem_gport_l3_l2[npu], 0);
}

// The BVI's detach forgets the recycle ESEM entry's gport before the bridge is deleted, so the bridge's delete names
// no gport on either generation, though the second one kept it while the BVI was there.
TEST_P(Bridges, TheBridgesDeleteNamesNoEsemGport) {
  srv_l2bridge_st request = bridge();
  ASSERT_EQ(card.create(request), result_ok);
  for (const uint32_t npu : {0, 1}) EXPECT_EQ(card.stored(request).esem_gport_l3_l2[npu] != 0, generation() == 2);
  calls();
  ASSERT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2_bridge_delete"),
              ElementsAre(Called("dnxsdk_l2_bridge_delete", {{"npu", 0}, {"esem_gport", 0}}),
                          Called("dnxsdk_l2_bridge_delete", {{"npu", 1}, {"esem_gport", 0}})));
}

TEST_P(Bridges, AnIgmpProfileChangeReachesEveryNpu) {
  ASSERT_EQ(card.create(bridge(/*is_bvi=*/false)), result_ok);
  srv_l2bridge_st request({.bridge_id = bridge_id});
  request.igmp_snoop_update.set(1);
  request.igmp_snoop_profile.set(3);
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_THAT(calls_to("dnx_l2_bd_igmp_snoop_pgm"),
              ElementsAre(Called("dnx_l2_bd_igmp_snoop_pgm", {{"npu", 0}, {"profile", 3}}),
                          Called("dnx_l2_bd_igmp_snoop_pgm", {{"npu", 1}, {"profile", 3}})));
  EXPECT_EQ(card.stored(request).igmp_snoop_update, 0);
}

TEST_P(Bridges, EitherOrientationCallsFailureFailsTheBviAndAnUpdateAnswersItsLastKeptFailure) {
  inject({.function = "dnxsdk_l2_bridge_port_update_orientation", .npu = 1});
  EXPECT_EQ(card.create(bridge()).per_npu()[1], code_of(BCM_E_INTERNAL));
  lift_faults();
  card.remove(bridge());

  ASSERT_EQ(card.create(bridge(/*is_bvi=*/false)), result_ok);
  srv_l2bridge_st request = bridge(/*is_bvi=*/false);
  request.flood_disable_flags.set(1);
  request.bd_egress_mcid.set(7000);
  inject({.function = "dnxsdk_l2bridge_update_flood_disable", .result = BCM_E_FULL});
  inject({.function = "dnxsdk_create_egress_multicast_for_bd"});
  EXPECT_EQ(card.update(request), code_of(BCM_E_INTERNAL));
}

// The SDK's recycle encapsulation of the flooding becomes the bridge's only once the BVI stands.
TEST_P(Bridges, ABridgeTakesItsFloodingEncapsulationOnlyOnceItsBviStands) {
  inject({.function = "dnxsdk_l2_bridge_bvi_update_ing_mcast_replication", .from_then_on = true});
  EXPECT_THAT(card.create(bridge()).per_npu(), Each(Ne(result_ok)));
  EXPECT_FALSE(card.stored(bridge()).mc_recycle_encap.is_set());
  lift_faults();
  card.remove(bridge());

  ASSERT_EQ(card.create(bridge()), result_ok);
  EXPECT_NE(card.stored(bridge()).mc_recycle_encap, 0);
  card.remove(bridge());

  // One the bridge already has goes to the SDK and stays the bridge's.
  srv_l2bridge_st with_encap = bridge();
  with_encap.mc_recycle_encap.set(0x1234);
  ASSERT_EQ(card.create(with_encap), result_ok);
  EXPECT_EQ(card.stored(bridge()).mc_recycle_encap, 0x1234);
}

// A create that stops on an NPU leaves there what it made. Its retry takes that down and makes the bridge again, so
// that the card holds what one clean create makes, beside another bridge that nothing touches, and the accounts were
// told once of each thing that stands.
TEST_P(Bridges, ARetryAfterACreateThatStoppedHoldsWhatOneCleanCreateMakes) {
  struct Stop {
    uint32_t bvi_mode;
    const char* function;
    uint64_t nth = 1;
  };
  setting::native_mode.set(1);
  learn(true);
  srv_l2bridge_st request = snooping_bridge();
  request.mac_limit.set(100);
  request.bvi_mac.set(mac("02:00:00:00:00:0a"));
  request.igmp_snoop_update.set(1);
  request.igmp_snoop_profile.set(3);
  request.flood_disable_flags.set(1);
  srv_l2bridge_st other({.bridge_id = 6});
  other.vsi.set(60);
  other.flood_mcid.set(5001);
  ASSERT_EQ(card.create(other), result_ok);

  const auto mac_limits = [] {
    std::vector<std::optional<asic::Values>> limits;
    for (const uint32_t npu : {0U, 1U}) limits.push_back(hw::bridge_settings.find(npu, {vsi, uint32_t{0}}));
    return limits;
  };
  // What the accounts were told, net, by account, NPU and kind: since the last call of the journal, or added to what
  // an earlier count found.
  const auto accounts = [](std::map<std::string, int64_t> net = {}) {
    for (const asic::JournalEntry& call : calls()) {
      if (!call.function.ends_with("_resource_stats_update")) continue;
      const int64_t count = call.arguments.number("count");
      net[std::string(call.function) + " NPU " + std::to_string(call.arguments.number("npu")) + " kind " +
          std::to_string(call.arguments.number("kind"))] += call.arguments.number("operation") == 1 ? count : -count;
    }
    std::erase_if(net, [](const auto& account) { return account.second == 0; });
    return net;
  };

  const auto without = holdings();
  const size_t outlif_refusals = hw::bvi_proto_outlif_ids.refusals();
  for (const uint32_t bvi_mode : {1U, 2U}) {
    setting::bvi_mode.set(bvi_mode);
    calls();
    ASSERT_EQ(card.create(request), result_ok);
    const auto clean = holdings();
    const auto clean_limits = mac_limits();
    const auto clean_accounts = accounts();
    ASSERT_EQ(card.remove(request), result_ok);
    for (const uint32_t npu : {0U, 1U}) {
      for (const Stop& stop : std::initializer_list<Stop>{
               {1, "dnxsdk_l2_bridge_create"},
               {1, "dnxsdk_l2_bridge_recycle_lif_create"},  // right after the bridge and its groups
               {1, "dnxsdk_l2_rcy_esem_add"},
               {1, "dnxsdk_l2_bridge_bvi_update_ing_mcast_replication"},             // the flood group's copy
               {1, "dnxsdk_l2_bridge_bvi_update_ing_mcast_replication", /*nth=*/2},  // the snooping group's
               {1, "dnxsdk_l2_mac_limit_set"},
               {1, "dnxsdk_bvi_mac_add_in_vrid_mymac_tcam"},
               {1, "dnx_l2intf_vsi_profile"},
               {1, "dnxsdk_l2bridge_update_flood_disable"},
               {2, "dnxsdk_bvi_proto_outlif_create", /*nth=*/2},  // undoes the BVI but for its snooping copy
               {2, "dnxsdk_l2_mac_limit_set"},
           }) {
        if (stop.bvi_mode != bvi_mode) continue;
        SCOPED_TRACE(testing::Message() << stop.function << " #" << stop.nth << " on NPU " << npu);
        calls();
        inject({.function = stop.function, .npu = npu, .nth = stop.nth, .result = BCM_E_RESOURCE});
        ASSERT_NE(card.create(request), result_ok);
        lift_faults();
        EXPECT_EQ(card.retry(request), result_ok);
        EXPECT_EQ(holdings(), clean);
        EXPECT_EQ(mac_limits(), clean_limits);
        const auto retried_accounts = accounts();
        EXPECT_EQ(retried_accounts, clean_accounts);
        // The retried NPU may hold other out-LIF ids than the rest: each NPU's delete must name its own.
        ASSERT_EQ(card.remove(request), result_ok);
        EXPECT_EQ(holdings(), without);
        EXPECT_THAT(accounts(retried_accounts), IsEmpty());
        EXPECT_EQ(hw::bvi_proto_outlif_ids.refusals(), outlif_refusals);

        // A delete in place of the retry gives back as much as the stopped create took, and leaves the other bridge
        // its network groups.
        calls();
        inject({.function = stop.function, .npu = npu, .nth = stop.nth, .result = BCM_E_RESOURCE});
        ASSERT_NE(card.create(request), result_ok);
        lift_faults();
        ASSERT_EQ(card.remove(request), result_ok);
        EXPECT_EQ(holdings(), without);
        EXPECT_THAT(accounts(), IsEmpty());
        for (const uint32_t each : {0U, 1U}) {
          EXPECT_THAT(hw::network_group.entries(each), ElementsAre(Has({{"enable", 1}}))) << "NPU " << each;
        }
      }
    }
  }
  setting::bvi_mode.set(1);
  setting::native_mode.set(0);
  ASSERT_EQ(card.remove(other), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  // Alone on its NPUs, a bridge whose create stopped after the bridge takes the network groups with it.
  request.obj_npu_mask = 0b11;
  inject({.function = "dnxsdk_l2_mac_limit_set", .npu = 1, .result = BCM_E_RESOURCE});
  ASSERT_NE(card.create(request), result_ok);
  lift_faults();
  ASSERT_EQ(card.remove(request), result_ok);
  for (const uint32_t npu : {0U, 1U}) {
    EXPECT_THAT(hw::network_group.entries(npu), ElementsAre(Has({{"enable", 0}}))) << "NPU " << npu;
  }
}

// A join that stops on an NPU leaves there what it made. The update's retry takes that down and makes the bridge as
// a create does, so that the card holds what a clean create on both NPUs makes, later updates change the bridge there,
// and the delete leaves nothing.
TEST_P(Bridges, AFailedJoinIsFinishedByItsRetry) {
  srv_l2bridge_st request = bridge();
  request.mac_limit.set(100);
  request.bvi_mac.set(mac("02:00:00:00:00:0a"));
  ASSERT_EQ(card.create(request), result_ok);
  const auto clean = holdings();
  ASSERT_EQ(card.remove(request), result_ok);

  for (const char* stop : {"dnxsdk_l2_bridge_create", "dnxsdk_l2_bridge_recycle_lif_create", "dnxsdk_l2_mac_limit_set",
                           "dnxsdk_bvi_mac_add_in_vrid_mymac_tcam"}) {
    SCOPED_TRACE(stop);
    request.obj_npu_mask = 0b01;
    request.mac_limit.set(100);
    ASSERT_EQ(card.create(request), result_ok);
    request.obj_npu_mask = 0b11;
    inject({.function = stop, .npu = 1, .result = BCM_E_RESOURCE});
    EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, testing::Ne(result_ok)));
    lift_faults();

    EXPECT_EQ(card.retry(request), result_ok);
    EXPECT_EQ(holdings(), clean);
    EXPECT_EQ(card.stored(request).made_on[1], 0);
    request.mac_limit.set(200);
    ASSERT_EQ(card.update(request), result_ok);
    for (const uint32_t npu : {0U, 1U}) {
      EXPECT_THAT(hw::bridge_settings.find(npu, {vsi, uint32_t{0}}), Optional(Has({{"limit", 201}}))) << npu;
    }
    ASSERT_EQ(card.remove(request), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }

  // The retry of an update that failed on an NPU where the bridge was made makes no bridge afresh.
  ASSERT_EQ(card.create(request), result_ok);
  request.mac_limit.set(300);
  inject({.function = "dnxsdk_l2_mac_limit_set", .npu = 0, .result = BCM_E_RESOURCE});
  EXPECT_THAT(card.update(request).per_npu(), ElementsAre(testing::Ne(result_ok), result_ok));
  lift_faults();
  calls();
  EXPECT_EQ(card.retry(request), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2_bridge_create"), IsEmpty());
  ASSERT_EQ(card.remove(request), result_ok);
}

// An update that is not the retry finds the NPU where a join or a create stopped as that left it, and makes the bridge
// there as a create does: the card then holds what a clean create on both NPUs makes, with the update's MAC limit, and
// the delete leaves nothing.
TEST_P(Bridges, AnUpdateAfterAStoppedJoinOrCreateMakesTheBridgeWhereItStopped) {
  srv_l2bridge_st request = bridge();
  request.mac_limit.set(100);
  request.bvi_mac.set(mac("02:00:00:00:00:0a"));
  ASSERT_EQ(card.create(request), result_ok);
  const auto clean = holdings();
  ASSERT_EQ(card.remove(request), result_ok);

  for (const bool joins : {true, false}) {
    for (const char* stop : {"dnxsdk_l2_bridge_create", "dnxsdk_l2_bridge_recycle_lif_create",
                             "dnxsdk_l2_mac_limit_set", "dnxsdk_bvi_mac_add_in_vrid_mymac_tcam"}) {
      SCOPED_TRACE(testing::Message() << stop << (joins ? " joining" : " creating"));
      request.mac_limit.set(100);
      if (joins) {
        request.obj_npu_mask = 0b01;
        ASSERT_EQ(card.create(request), result_ok);
        request.obj_npu_mask = 0b11;
        inject({.function = stop, .npu = 1, .result = BCM_E_RESOURCE});
        EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, testing::Ne(result_ok)));
      } else {
        request.obj_npu_mask = 0b11;
        inject({.function = stop, .npu = 1, .result = BCM_E_RESOURCE});
        EXPECT_THAT(card.create(request).per_npu(), ElementsAre(result_ok, testing::Ne(result_ok)));
      }
      lift_faults();

      request.mac_limit.set(200);
      EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, result_ok));
      EXPECT_EQ(holdings(), clean);
      EXPECT_EQ(card.stored(request).made_on[1], 0);
      for (const uint32_t npu : {0U, 1U}) {
        EXPECT_THAT(hw::bridge_settings.find(npu, {vsi, uint32_t{0}}), Optional(Has({{"limit", 201}}))) << npu;
      }
      ASSERT_EQ(card.remove(request), result_ok);
      EXPECT_THAT(card.leftovers(), IsEmpty());
    }
  }

  // Where what the stopped create made cannot all be taken down, the update answers that failure and makes nothing
  // over it, and the NPU still knows what it holds: the next update finishes it, and the delete leaves nothing.
  for (const char* refused : {"dnxsdk_l2_bridge_recycle_lif_delete", "dnxsdk_l2_bridge_delete"}) {
    SCOPED_TRACE(refused);
    request.obj_npu_mask = 0b11;
    inject({.function = "dnxsdk_l2_mac_limit_set", .npu = 1, .result = BCM_E_RESOURCE});
    EXPECT_THAT(card.create(request).per_npu(), ElementsAre(result_ok, testing::Ne(result_ok)));
    lift_faults();
    inject({.function = refused, .npu = 1, .result = BCM_E_RESOURCE});
    calls();
    EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, code_of(BCM_E_RESOURCE)));
    lift_faults();
    EXPECT_THAT(calls_to("dnxsdk_l2_bridge_create"), IsEmpty());
    EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, result_ok));
    EXPECT_EQ(holdings(), clean);
    ASSERT_EQ(card.remove(request), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

// Where the re-make of a stopped create, at its retry or at a later update, cannot take down all that the create made
// (the recycle LIF, the bridge, or the BVI MAC's TCAM entry), it answers that failure; the next update finishes it
// there (after a refused retry), or the NPU that leaves takes away what stayed (after a refused update), and the
// delete leaves nothing.
TEST_P(Bridges, WhatARefusedRemakeLeftGoesWhenTheNpuLeaves) {
  srv_l2bridge_st request = bridge();
  request.mac_limit.set(100);
  request.bvi_mac.set(mac("02:00:00:00:00:0a"));
  request.flood_disable_flags.set(1);
  request.obj_npu_mask = 0b01;
  ASSERT_EQ(card.create(request), result_ok);
  const auto on_npu0 = holdings();
  ASSERT_EQ(card.remove(request), result_ok);
  request.obj_npu_mask = 0b11;
  ASSERT_EQ(card.create(request), result_ok);
  const auto clean = holdings();
  ASSERT_EQ(card.remove(request), result_ok);

  struct Case {
    const char* stop;     // where the create stops on NPU 1
    const char* refused;  // what the re-make's take-down is refused
  };
  for (const bool retry : {false, true}) {
    for (const Case& c : std::initializer_list<Case>{
             {"dnxsdk_l2_mac_limit_set", "dnxsdk_l2_bridge_recycle_lif_delete"},
             {"dnxsdk_l2_mac_limit_set", "dnxsdk_l2_bridge_delete"},
             // The TCAM entry is made before the flooding step.
             {"dnxsdk_l2bridge_update_flood_disable", "dnxsdk_bvi_mac_del_in_vrid_mymac_tcam"},
             // It goes, though the recycle LIF stays: the next take-down does not name it again.
             {"dnxsdk_l2bridge_update_flood_disable", "dnxsdk_l2_bridge_recycle_lif_delete"},
         }) {
      SCOPED_TRACE(testing::Message() << c.refused << (retry ? " at the retry" : " at an update"));
      request.obj_npu_mask = 0b11;
      inject({.function = c.stop, .npu = 1, .result = BCM_E_RESOURCE});
      EXPECT_THAT(card.create(request).per_npu(), ElementsAre(result_ok, testing::Ne(result_ok)));
      lift_faults();
      inject({.function = c.refused, .npu = 1, .result = BCM_E_RESOURCE});
      calls();
      if (retry) {
        EXPECT_NE(card.retry(request), result_ok);
      } else {
        EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, testing::Ne(result_ok)));
      }
      lift_faults();
      EXPECT_THAT(calls_to("dnxsdk_l2_bridge_create"), IsEmpty());
      if (retry) {
        // The next update takes down only what stayed, and makes the bridge there.
        EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, result_ok));
        EXPECT_EQ(holdings(), clean);
      }

      request.obj_npu_mask = 0b01;
      EXPECT_EQ(card.update(request), result_ok);
      EXPECT_EQ(holdings(), on_npu0);
      EXPECT_THAT(hw::bvi_mymac.entries(1), IsEmpty());
      ASSERT_EQ(card.remove(request), result_ok);
      EXPECT_THAT(card.leftovers(), IsEmpty());
    }
  }
}

// Each step of a BVI that fails answers the code of the SDK's failure on its NPU, in either BVI mode.
TEST_P(Bridges, AFailedBviStepAnswersItsCode) {
  struct Step {
    uint32_t bvi_mode;
    const char* function;
    bool on_update = false;
    uint64_t nth = 1;
  };
  const char* mac_update = "02:00:00:00:00:0b";
  for (const Step& step : std::initializer_list<Step>{
           {1, "dnxsdk_l2_bridge_recycle_lif_create"},
           {1, "dnxsdk_l2_rcy_esem_add"},
           {1, "dnxsdk_l2_bridge_bvi_update_ing_mcast_replication"},
           {2, "dnxsdk_bvi_proto_outlif_create"},
           {2, "dnxsdk_bvi_proto_outlif_create", false, /*nth=*/2},  // the IPv6 one: the IPv4 one goes again
           {1, "dnxsdk_bvi_mac_add_in_vrid_mymac_tcam"},
           {1, "dnxsdk_bvi_mac_del_in_vrid_mymac_tcam", true},
           {1, "dnxsdk_l2_bridge_recycle_lif_delete", true},
           {2, "dnxsdk_bvi_proto_outlif_delete", true, /*nth=*/2},  // the second is answered
       }) {
    SCOPED_TRACE(step.function);
    setting::bvi_mode.set(step.bvi_mode);
    srv_l2bridge_st request = bridge();
    request.bvi_mac.set(mac("02:00:00:00:00:0a"));
    if (!step.on_update) {
      inject({.function = step.function, .npu = 1, .nth = step.nth, .result = BCM_E_RESOURCE});
      EXPECT_THAT(card.create(request).per_npu(), ElementsAre(result_ok, 0x4F9C2200U));
      EXPECT_THAT(hw::bvi_proto_outlif.entries(1), IsEmpty());
    } else {
      ASSERT_EQ(card.create(request), result_ok);
      inject({.function = step.function, .npu = 1, .nth = step.nth, .result = BCM_E_RESOURCE});
      const bool changes_mac = std::string_view(step.function).starts_with("dnxsdk_bvi_mac");
      EXPECT_THAT(card.update(changes_mac ? with_mac(mac_update) : bridge(/*is_bvi=*/false)).per_npu(),
                  ElementsAre(result_ok, 0x4F9C2200U));
    }
    lift_faults();
    card.remove(bridge());
  }
  setting::bvi_mode.set(1);
}

// In BVI mode 2 a BVI has its protocol out-LIFs, each with its TX counters on every NPU, and gives them up with it.
TEST_P(Bridges, ABviOfTheSecondModeTakesItsTxCountersWithItWhenItGoes) {
  setting::bvi_mode.set(2);
  const auto counters = [&](uint32_t type, uint32_t npu) {
    return card.find(
        srv_l2intftxstats_st({.key_bvi_intf = 0x900, .stats_type = type, .ifhandle = 0x900, .npu_id = npu}));
  };
  ASSERT_EQ(card.create(bridge()), result_ok);
  for (const uint32_t npu : {0, 1}) {
    for (const uint32_t type : {0x31, 0x32}) ASSERT_NE(counters(type, npu), nullptr) << type << " on NPU " << npu;
    EXPECT_EQ(counters(0x31, npu)->bvi_intf, 0x900);
    EXPECT_EQ(counters(0x31, npu)->out_lif, card.stored(bridge()).bvi_ipv4_outlif);
    EXPECT_EQ(counters(0x32, npu)->stats_ids->core, 2) << "counted on both cores";
  }
  ASSERT_EQ(card.update(bridge(/*is_bvi=*/false)), result_ok);
  for (const uint32_t npu : {0, 1}) {
    for (const uint32_t type : {0x31, 0x32}) EXPECT_EQ(counters(type, npu), nullptr) << type << " on NPU " << npu;
  }
  ASSERT_EQ(card.remove(bridge()), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  // The bridge's delete takes them as well.
  ASSERT_EQ(card.create(bridge()), result_ok);
  ASSERT_EQ(card.remove(bridge()), result_ok);
  setting::bvi_mode.set(1);
  EXPECT_THAT(hw::bvi_proto_outlif.entries(1), IsEmpty());
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// An NPU that joins a bridge of BVI mode 2 makes its out-LIFs in a write of its own, and may be given other ids than
// the NPUs that made theirs before: its counters name its own, and every NPU's delete gives back what it holds.
TEST_P(Bridges, AnNpuThatJoinsABviOfTheSecondModeKeepsItsOwnOutLifs) {
  setting::bvi_mode.set(2);
  const size_t refusals = hw::bvi_proto_outlif_ids.refusals();
  srv_l2bridge_st request = bridge();
  request.obj_npu_mask = 0b01;
  ASSERT_EQ(card.create(request), result_ok);
  request.obj_npu_mask = 0b11;
  ASSERT_EQ(card.update(request), result_ok);
  for (const uint32_t npu : {0U, 1U}) {
    for (const uint32_t type : {0x31U, 0x32U}) {
      const auto* counters = card.find(
          srv_l2intftxstats_st({.key_bvi_intf = 0x900, .stats_type = type, .ifhandle = 0x900, .npu_id = npu}));
      ASSERT_NE(counters, nullptr) << type << " on NPU " << npu;
      EXPECT_TRUE(hw::bvi_proto_outlif.contains(npu, {counters->out_lif.get()})) << type << " on NPU " << npu;
    }
  }
  ASSERT_EQ(card.remove(request), result_ok);
  setting::bvi_mode.set(1);
  EXPECT_EQ(hw::bvi_proto_outlif_ids.refusals(), refusals);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A create copies the snooping group to the BVI before the out-LIFs of BVI mode 2; an update that adds the BVI, after.
TEST_P(Bridges, TheSnoopingCopyOfABviComesBeforeItsOutLifsInACreateAndAfterInAnUpdate) {
  setting::bvi_mode.set(2);
  const auto order = [&] {
    std::vector<std::string> steps;
    for (const asic::JournalEntry& call : calls()) {
      if (call.arguments.number("npu") != 1) continue;
      if (call.function == "dnxsdk_bvi_proto_outlif_create") steps.emplace_back("out-LIF");
      if (call.function == "dnxsdk_l2_bridge_bvi_update_ing_mcast_replication" && call.arguments.number("mcid") == 6000)
        steps.emplace_back("snooping copy");
    }
    return steps;
  };
  calls();
  ASSERT_EQ(card.create(snooping_bridge()), result_ok);
  EXPECT_THAT(order(), ElementsAre("snooping copy", "out-LIF", "out-LIF"));
  srv_l2bridge_st change = snooping_bridge();
  change.is_bvi.set(0);
  ASSERT_EQ(card.update(change), result_ok);
  calls();
  change.is_bvi.set(1);
  ASSERT_EQ(card.update(change), result_ok);
  EXPECT_THAT(order(), ElementsAre("out-LIF", "out-LIF", "snooping copy"));
  ASSERT_EQ(card.remove(change), result_ok);
  setting::bvi_mode.set(1);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Failures that end a create or an update: the MAC limit, the flooding that cannot be disabled, the IGMP and the
// second VSI profile, the snooping groups.
TEST_P(Bridges, AFailedMacLimitFloodDisableVsiProfileOrSnoopingGroupIsTheAnswer) {
  // The bridge's own create answers the SDK's result as it is.
  inject({.function = "dnxsdk_l2_bridge_create", .npu = 1, .result = BCM_E_FULL});
  EXPECT_THAT(card.create(bridge(/*is_bvi=*/false)).per_npu(),
              ElementsAre(result_ok, static_cast<tuk_gulvatno>(BCM_E_FULL)));
  lift_faults();
  card.remove(bridge());

  srv_l2bridge_st request = bridge(/*is_bvi=*/false);
  request.mac_limit.set(100);
  inject({.function = "dnxsdk_l2_mac_limit_set", .npu = 1});
  EXPECT_THAT(card.create(request).per_npu(), ElementsAre(result_ok, Ne(result_ok)));
  lift_faults();
  card.remove(request);

  request = bridge(/*is_bvi=*/false);
  request.flood_disable_flags.set(1);
  inject({.function = "dnxsdk_l2bridge_update_flood_disable", .npu = 1});
  EXPECT_THAT(card.create(request).per_npu(), ElementsAre(result_ok, Ne(result_ok)));
  lift_faults();
  card.remove(request);

  request = bridge(/*is_bvi=*/false);
  request.igmp_snoop_update.set(1);
  request.igmp_snoop_profile.set(3);
  inject({.function = "dnx_l2intf_vsi_profile", .npu = 1});
  EXPECT_THAT(card.create(request).per_npu(), ElementsAre(result_ok, Ne(result_ok)));
  lift_faults();
  card.remove(request);

  request = bridge(/*is_bvi=*/false);
  request.vsi_profile_update.set(1);
  request.vsi_profile_value.set(9);
  inject({.function = "dnx_l2intf_vsi_profile", .npu = 1});
  EXPECT_EQ(card.create(request).per_npu()[1] != result_ok, generation() == 1) << "first generation only";
  lift_faults();
  card.remove(request);

  ASSERT_EQ(card.create(bridge(/*is_bvi=*/false)), result_ok);
  srv_l2bridge_st snooping({.bridge_id = bridge_id});
  snooping.snoop_mode.set(2);
  snooping.snoop_mcid.set(6000);
  snooping.snoop_copy_mcid.set(6001);
  inject({.function = "dnxsdk_create_dhcp_snoop_multicast_group", .npu = 1});
  EXPECT_THAT(card.update(snooping).per_npu(), ElementsAre(result_ok, Ne(result_ok)));
  lift_faults();
}

// The bridge's egress group comes when the bridge gets one and goes when it has none; the FMQ copy leaves the ingress
// groups when snooping turns from off to the first mode, and only then.
TEST_P(Bridges, TheEgressGroupAndTheFmqCopyFollowTheBridgesSettings) {
  ASSERT_EQ(card.create(bridge(/*is_bvi=*/false)), result_ok);
  srv_l2bridge_st change({.bridge_id = bridge_id});
  change.bd_egress_mcid.set(7001);
  change.snoop_mode.set(1);
  calls();
  ASSERT_EQ(card.update(change), result_ok);
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::egress_mcid.entries(npu), Contains(Has({{"mcid", 7001}})));
  EXPECT_THAT(calls_to("dnxsdk_delete_fmq_from_ingress_multicast"), SizeIs(2));

  change.bd_egress_mcid.set(no_multicast_group);
  change.snoop_mode.set(0);
  ASSERT_EQ(card.update(change), result_ok);
  change.snoop_mode.set(1);
  change.bd_egress_mcid.clear();
  ASSERT_EQ(card.update(change), result_ok);
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::egress_mcid.entries(npu), Not(Contains(Has({{"mcid", 7001}}))));
  EXPECT_THAT(calls_to("dnxsdk_delete_fmq_from_ingress_multicast"), SizeIs(2)) << "again from off";

  // Neither the same snooping mode nor no egress group given again changes anything.
  change.bd_egress_mcid.set(no_multicast_group);
  ASSERT_EQ(card.update(change), result_ok);
  const auto made = calls();
  EXPECT_THAT(made, Not(Contains(Called("dnxsdk_delete_fmq_from_ingress_multicast"))));
  EXPECT_THAT(made, Not(Contains(Called("dnxsdk_multicast_destroy"))));
  ASSERT_EQ(card.remove(bridge()), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Only the second generation ages a bridge's MACs by cycles of its own, of 75 seconds each.
TEST_P(Bridges, ANewAgingOfTheBridgeReachesTheSecondGenerationAlone) {
  ASSERT_EQ(card.create(bridge(/*is_bvi=*/false)), result_ok);
  srv_l2bridge_st aging({.bridge_id = bridge_id});
  aging.mac_aging_cycles.set(4);
  calls();
  ASSERT_EQ(card.update(aging), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2bridge_update_mac_aging_cycles"), SizeIs(generation() == 2 ? 2 : 0));
  if (generation() == 2) {
    EXPECT_EQ(card.stored(aging).hw_mac_aging_time, 300);
  }
  ASSERT_EQ(card.remove(bridge()), result_ok);
}

}  // namespace
