#include "tables/mplsnh.h"

#include "asic/encap.h"
#include "asic/mpls_encap.h"
#include "asic/mpls_qos.h"
#include "asic/mtu.h"
#include "asic/srm.h"
#include "mpls/mplsnh_qos.h"
#include "rdesc/hw_prog_status_rdesc.h"
#include "sdk/extlif.h"
#include "sdk/lif.h"
#include "sdk/mpls_qos.h"
#include "support/card_test.h"
#include "tables/extlif.h"
#include "tables/ipnh.h"
#include "tables/llnh.h"
#include "tables/lsmprotect.h"
#include "tables/mplstetxstats.h"

namespace {

constexpr uint32_t destination = 0x40001000;

srv_mplsnh_st next_hop(uint64_t mask, const std::vector<uint32_t>& labels) {
  srv_mplsnh_st hop({.mplsnh_id = 1});
  hop.npu_mask.set(mask);
  hop.rif.set(5);
  hop.out_ifh.set(5);
  hop.num_labels.set(labels.size());
  hop.label_array.assign(labels);
  hop.num_encap_entries.set(1);
  hop.dest_cand2.set(destination);
  return hop;
}

uint8_t npu_state(const Card& card, const srv_mplsnh_st& hop, uint32_t npu) {
  return rdesc_hw_prog_status_rdesc_get_npu_cfg_state(card.stored(hop).hw_prog_status_rdesc_id, npu);
}

// By generation, and whether each NPU's worker makes its own call or one call covers them all.
class MplsNextHops : public testing::TestWithParam<std::tuple<int, bool>> {
 protected:
  static int generation() { return std::get<0>(GetParam()); }
  Card card{{.generation = generation(), .settings = {{"npu_workers", std::get<1>(GetParam()) ? 1 : 0}}}};
};
INSTANTIATE_TEST_SUITE_P(GenerationAndWorkers, MplsNextHops, testing::Combine(testing::Values(1, 2), testing::Bool()));

TEST_P(MplsNextHops, HoldTheSameEncapsulationsWhetherCalledOnceOrByEachWorker) {
  ASSERT_EQ(card.create(next_hop(0b01, {16001, 16002})), result_ok);
  const uint32_t encap_id = card.stored(next_hop(0, {})).encap_id;
  EXPECT_THAT(hw::mpls_encap.entries(0), ElementsAre(Has({{"encap_id", encap_id},
                                                          {"stack", std::vector<uint32_t>{16001, 16002}},
                                                          {"destination", destination},
                                                          {"rif", 5},
                                                          {"replace", 0}})));
  EXPECT_THAT(hw::mpls_encap.entries(1), IsEmpty());
  EXPECT_EQ(card.stored(next_hop(0, {})).programmed, 1);

  ASSERT_EQ(card.update(next_hop(0b10, {16003})), result_ok);
  EXPECT_THAT(hw::mpls_encap.entries(0), IsEmpty());
  EXPECT_THAT(hw::mpls_encap.entries(1),
              ElementsAre(Has({{"encap_id", encap_id}, {"stack", std::vector<uint32_t>{16003}}, {"replace", 0}})));
  EXPECT_EQ(npu_state(card, next_hop(0, {}), 0) & npu_cfg_programmed, 0);
  EXPECT_NE(npu_state(card, next_hop(0, {}), 1) & npu_cfg_programmed, 0);

  ASSERT_EQ(card.update(next_hop(0b11, {16004})), result_ok);
  EXPECT_THAT(hw::mpls_encap.entries(0), ElementsAre(Has({{"stack", std::vector<uint32_t>{16004}}})));
  // The first generation rewrites a short stack in place; the second, whose layout is the same, does too.
  EXPECT_THAT(hw::mpls_encap.entries(1), ElementsAre(Has({{"stack", std::vector<uint32_t>{16004}}, {"replace", 1}})));

  ASSERT_EQ(card.remove(next_hop(0, {})), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(MplsNextHops, LeadToTheFirstDestinationCandidateThatApplies) {
  struct Case {
    const char* name;
    std::function<void(srv_mplsnh_st&)> set;
    uint32_t destination;
  };
  const std::vector<Case> cases{
      {"the first when selected",
       [](srv_mplsnh_st& hop) {
         hop.dest_cand1.set(0x40001001);
         hop.dest_sel1.set(1);
         hop.dest_cand2.set(0x40001002);
       },
       0x40001001},
      {"the first unselected gives way",
       [](srv_mplsnh_st& hop) {
         hop.dest_cand1.set(0x40001001);
         hop.dest_cand2.set(0x40001002);
       },
       0x40001002},
      {"the third below kind 3",
       [](srv_mplsnh_st& hop) {
         hop.dest_cand3.set(0x40001003);
         hop.nh_kind.set(2);
         hop.dest_cand5.set(0x40001005);
       },
       0x40001003},
      {"the third not from kind 3",
       [](srv_mplsnh_st& hop) {
         hop.dest_cand3.set(0x40001003);
         hop.nh_kind.set(3);
         hop.dest_cand5.set(0x40001005);
       },
       0x40001005},
      {"the fourth for kind 1",
       [](srv_mplsnh_st& hop) {
         hop.dest_cand4.set(0x40001004);
         hop.nh_kind.set(1);
         hop.dest_cand5.set(0x40001005);
       },
       0x40001004},
      {"the fourth not for kind 0",
       [](srv_mplsnh_st& hop) {
         hop.dest_cand4.set(0x40001004);
         hop.dest_cand6.set(0x40001006);
         hop.dest_sel6.set(1);
       },
       0x40001006},
      {"the pre-reserved id for kind 3",
       [](srv_mplsnh_st& hop) {
         hop.encap_kind.set(3);
         hop.dest_cand6.set(0x40001006);
         hop.dest_sel6.set(1);
       },
       dnxsdk_get_prealloc_rsv_id(17)},
      {"none without a selected sixth", [](srv_mplsnh_st& hop) { hop.dest_cand6.set(0x40001006); }, 0},
  };
  for (const Case& c : cases) {
    srv_mplsnh_st hop = next_hop(0b01, {16001});
    hop.dest_cand2.clear();
    c.set(hop);
    ASSERT_EQ(card.create(hop), result_ok) << c.name;
    EXPECT_THAT(hw::mpls_encap.entries(0), ElementsAre(Has({{"destination", c.destination}}))) << c.name;
    ASSERT_EQ(card.remove(hop), result_ok);
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// An update rewrites the encapsulation in place (replace 1) unless something that it depends on changed; then the old
// one goes and a new one is made (replace 0).
TEST_P(MplsNextHops, RewriteTheirEncapsulationInPlaceOnlyWhileWhatItDependsOnStays) {
  const bool second = generation() == 2;
  const srv_lsmprotect_st protection({.lsmprotect_id = 1});
  ASSERT_EQ(card.create(protection), result_ok);
  struct Case {
    const char* name;
    std::function<void(srv_mplsnh_st&)> change;
    int replace;
  };
  const std::vector<Case> cases{
      {"labels", [](srv_mplsnh_st& hop) { hop.label_array.assign({16002}); }, 1},
      {"global QoS map", [](srv_mplsnh_st& hop) { hop.use_global_qos_map.set(1); }, 0},
      {"usage", [](srv_mplsnh_st& hop) { hop.encap_usage.set(2); }, 0},
      {"kind check", [](srv_mplsnh_st& hop) { hop.encap_kind_check.set(1); }, 0},
      {"protection",
       [&](srv_mplsnh_st& hop) { hop.lsmprotect_next_obj_lsmprotect_refhdl.set(card.handle(protection)); }, 0},
      {"first selector", [](srv_mplsnh_st& hop) { hop.dest_sel1.set(1); }, second ? 0 : 1},
      {"fifth option", [](srv_mplsnh_st& hop) { hop.encap_opt5.set(1); }, second ? 0 : 1},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(card.create(next_hop(0b01, {16001})), result_ok) << c.name;
    srv_mplsnh_st changed = next_hop(0b01, {16001});
    c.change(changed);
    ASSERT_EQ(card.update(changed), result_ok) << c.name;
    EXPECT_THAT(hw::mpls_encap.entries(0), ElementsAre(Has({{"replace", c.replace}}))) << c.name;
    ASSERT_EQ(card.remove(changed), result_ok) << c.name;
  }
  // On the second generation, a layout of another state makes it again although its phase stays.
  srv_mplsnh_st deep = next_hop(0b01, {16001, 16002, 16003});
  deep.num_encap_entries.set(2);
  ASSERT_EQ(card.create(deep), result_ok);
  deep.num_encap_entries.set(1);
  calls();
  ASSERT_EQ(card.update(deep), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_mpls_encap_delete"), SizeIs(1));
  ASSERT_EQ(card.remove(deep), result_ok);
  // Of a kind that is checked, a new kind makes the encapsulation again.
  srv_mplsnh_st checked = next_hop(0b01, {16001});
  checked.encap_kind_check.set(1);
  ASSERT_EQ(card.create(checked), result_ok);
  checked.encap_kind.set(2);
  ASSERT_EQ(card.update(checked), result_ok);
  EXPECT_THAT(hw::mpls_encap.entries(0), ElementsAre(Has({{"replace", 0}})));
  // ... while a checked kind that stays, or a new kind that is not checked, keeps it.
  checked.label_array.assign({16002});
  ASSERT_EQ(card.update(checked), result_ok);
  EXPECT_THAT(hw::mpls_encap.entries(0), ElementsAre(Has({{"replace", 1}})));
  checked.encap_kind_check.set(0);
  ASSERT_EQ(card.update(checked), result_ok);
  checked.encap_kind.set(3);
  ASSERT_EQ(card.update(checked), result_ok);
  EXPECT_THAT(hw::mpls_encap.entries(0), ElementsAre(Has({{"replace", 1}})));
  ASSERT_EQ(card.remove(checked), result_ok);
  ASSERT_EQ(card.remove(protection), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The second generation binds the out-LIF of the encapsulation to the outgoing interface's MTU profile: on create, and
// on update only when the profile changed. A binding that fails leaves the NPU unrecorded, the next hop programmed.
TEST_P(MplsNextHops, BindTheirOutLifToTheInterfacesMtuProfileOnTheSecondGeneration) {
  srv_mplsnh_st bound = next_hop(0b01, {16001});
  bound.l3intf_mtu_rdesc.set(3);
  ASSERT_EQ(card.create(bound), result_ok);
  const uint32_t lif_gport = 0x4C001000;  // the tunnel form of the destination's out-LIF
  if (generation() == 1) {
    EXPECT_THAT(calls_to("dnxsdk_set_tx_fwd_mtu_j2"), IsEmpty());
  } else {
    EXPECT_THAT(calls_to("dnxsdk_set_tx_fwd_mtu_j2"),
                ElementsAre(Called(
                    "dnxsdk_set_tx_fwd_mtu_j2",
                    {{"port_gport", 0}, {"reserved", 0}, {"lif_gport", lif_gport}, {"profile", 3}, {"kind", 2}})));
  }
  bound.label_array.assign({16002});
  ASSERT_EQ(card.update(bound), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_set_tx_fwd_mtu_j2"), IsEmpty());
  bound.l3intf_mtu_rdesc.set(0);
  ASSERT_EQ(card.update(bound), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_set_tx_fwd_mtu_j2"), SizeIs(generation() == 2 ? 1 : 0));
  if (generation() == 2) {
    EXPECT_THAT(hw::mtu_binding.entries(0), ElementsAre(Has({{"gport", lif_gport}, {"profile", 0}})));
  }
  ASSERT_EQ(card.remove(bound), result_ok);

  srv_mplsnh_st unbound = next_hop(0b01, {16001});
  unbound.l3intf_mtu_rdesc.set(3);
  inject({.function = "dnxsdk_set_tx_fwd_mtu_j2"});
  ASSERT_EQ(card.create(unbound), result_ok);
  EXPECT_THAT(hw::mpls_encap.entries(0), SizeIs(1));
  EXPECT_EQ(npu_state(card, unbound, 0) & npu_cfg_programmed, generation() == 2 ? 0 : npu_cfg_programmed);
  lift_faults();
  ASSERT_EQ(card.remove(unbound), result_ok);
}

// The card's global egress map serves a next hop that asks for it where the platform programs it; otherwise the map
// of its interface's LIF attributes does.
TEST_P(MplsNextHops, TakeTheCardsGlobalEgressMapOnlyWhereThePlatformProgramsIt) {
  srv_mplsnh_st global = next_hop(0b01, {16001});
  global.use_global_qos_map.set(1);
  G_dnxsdk_qg_dp_cmp_egress_map_id[0] = 7;
  G_dnxsdk_program_global_encap = 1;
  ASSERT_EQ(card.create(global), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_mplsnh_set_egress_qos_map"),
              ElementsAre(Called("dnxsdk_mplsnh_set_egress_qos_map", {{"npu", 0}, {"map_id", 7}, {"rif", 0}})));
  ASSERT_EQ(card.remove(global), result_ok);

  // The interface has no LIF attributes here, so no map is set.
  G_dnxsdk_program_global_encap = 0;
  ASSERT_EQ(card.create(global), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_mplsnh_set_egress_qos_map"), IsEmpty());
  ASSERT_EQ(card.remove(global), result_ok);
  G_dnxsdk_qg_dp_cmp_egress_map_id[0] = 0;

  // Its interface's LIF attributes with an L3 egress map give the map.
  srv_extlif_st attributes({.ifhandle = 5, .npu_id = 0});
  attributes.map_type.set(4);
  attributes.eg_l3_map_id.set(9);
  ASSERT_EQ(card.create(attributes), result_ok);
  calls();
  ASSERT_EQ(card.create(next_hop(0b01, {16001})), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_mplsnh_set_egress_qos_map"),
              ElementsAre(Called("dnxsdk_mplsnh_set_egress_qos_map", {{"npu", 0}, {"map_id", 9}})));
  ASSERT_EQ(card.remove(next_hop(0, {})), result_ok);
}

// Other libraries hand a next hop the egress map of an interface's LIF attributes (L3 maps of types 4 and 5 only, on
// the next hop's RIF) or the card's global map of an NPU; each answers the SDK's failure.
class MplsNextHopMaps : public OnBothGenerations {};
ON_BOTH_GENERATIONS(MplsNextHopMaps);

TEST_P(MplsNextHopMaps, AreSetFromLifAttributesOfTheirRifAndAnswerAFailure) {
  const Card card({.npus = 1, .generation = generation()});
  srv_extlif_st attributes({.ifhandle = 5, .npu_id = 0});
  attributes.map_type.set(5);
  attributes.eg_l3_map_id.set(1);
  ASSERT_EQ(card.create(attributes), result_ok);
  ASSERT_EQ(card.create(next_hop(0b01, {16001})), result_ok);
  srv_mplsnh_st hop = card.stored(next_hop(0, {}));
  const auto map_id = [&] { return hw::mpls_qos_map.entries(0).front().number("map_id"); };
  EXPECT_EQ(map_id(), 1);
  // Taken away, the map is 0.
  EXPECT_EQ(srv_mplsnh_update_egress_qos_map_from_extlif(&hop, 0, /*clear=*/true), result_ok);
  EXPECT_EQ(map_id(), 0);

  extlif_egr_qmap_ctx_t request{.trans = 1, .npu = 0, .ifh = 5, .map_type = 4, .map_id = 11, .rif = 6};
  EXPECT_EQ(srv_extlif_egress_qos_map_update(nullptr, &request), result_ok);
  EXPECT_EQ(srv_extlif_egress_qos_map_update(&hop, nullptr), result_ok);
  EXPECT_EQ(srv_extlif_egress_qos_map_update(&hop, &request), result_ok);
  EXPECT_EQ(map_id(), 0);
  // A next hop on the card's global map takes it from the walk on the first generation alone.
  srv_mplsnh_st global = hop;
  global.use_global_qos_map.set(1);
  G_dnxsdk_qg_dp_cmp_egress_map_id[0] = 7;
  EXPECT_EQ(srv_extlif_egress_qos_map_update(&global, &request), result_ok);
  EXPECT_EQ(map_id(), generation() == 1 ? 7 : 0);
  G_dnxsdk_qg_dp_cmp_egress_map_id[0] = 0;
  request.rif = 5;
  EXPECT_EQ(srv_extlif_egress_qos_map_update(&hop, &request), result_ok);
  EXPECT_EQ(map_id(), 11);
  inject({.function = "dnxsdk_mplsnh_set_egress_qos_map"});
  EXPECT_EQ(srv_extlif_egress_qos_map_update(&hop, &request), injected_failure);

  srv_extlif_st other({.ifhandle = 6, .npu_id = 0});
  other.rif.set(5);
  other.eg_l3_map_id.set(12);
  for (const uint32_t map_type : {3, 6, 5}) {
    other.map_type.set(map_type);
    EXPECT_EQ(srv_mplsnh_egress_qos_map_update(&other, &hop), result_ok);
    EXPECT_EQ(map_id(), map_type == 5 ? 12 : 11) << map_type;
  }
  inject({.function = "dnxsdk_mplsnh_set_egress_qos_map"});
  EXPECT_EQ(srv_mplsnh_egress_qos_map_update(&other, &hop), injected_failure);

  G_dnxsdk_qg_dp_cmp_egress_map_id[0] = 7;
  EXPECT_EQ(srv_mplsnh_global_egress_qos_map_update(&hop, 0), result_ok);
  EXPECT_EQ(map_id(), 7);
  inject({.function = "dnxsdk_mplsnh_set_egress_qos_map"});
  EXPECT_EQ(srv_mplsnh_global_egress_qos_map_update(&hop, 0), injected_failure);
  EXPECT_EQ(srv_mplsnh_global_egress_qos_map_update(&hop, max_npus), result_invalid_argument);
  G_dnxsdk_qg_dp_cmp_egress_map_id[0] = 0;
  ASSERT_EQ(card.remove(next_hop(0, {})), result_ok);
}

// The kind of counter ids that a next hop takes: TE statistics of the second type 44, other TE statistics 29, label
// statistics of usage 9 kind 43, and none otherwise.
TEST_P(MplsNextHops, TakeTheCounterIdsOfTheirKindOfStatistics) {
  struct Case {
    uint8_t te_stats;
    uint8_t nh_kind;
    uint8_t label_stats;
    uint32_t usage;
    std::optional<uint32_t> kind;
  };
  for (const Case& c : std::vector<Case>{{1, 2, 0, 0, 44},
                                         {1, 0, 0, 0, 29},
                                         {0, 0, 1, 9, 43},
                                         {0, 0, 1, 8, std::nullopt},
                                         {0, 2, 0, 9, std::nullopt}}) {
    srv_mplsnh_st counted = next_hop(0b01, {16001});
    counted.te_stats_enable.set(c.te_stats);
    counted.nh_kind.set(c.nh_kind);
    counted.label_stats_enable.set(c.label_stats);
    counted.encap_usage.set(c.usage);
    counted.nh_hdl.set(0x77);
    counted.no_underlay.set(true);
    calls();
    ASSERT_EQ(card.create(counted), result_ok);
    if (c.kind) {
      EXPECT_THAT(calls_to("srm_dnx_cmn_mplsstats_id_cre_pre"),
                  ElementsAre(Called("srm_dnx_cmn_mplsstats_id_cre_pre", {{"type", *c.kind}, {"npu", 0}})));
    } else {
      EXPECT_THAT(calls_to("srm_dnx_cmn_mplsstats_id_cre_pre"), IsEmpty());
    }
    ASSERT_EQ(card.remove(counted), result_ok);
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// An NPU whose create failed holds no encapsulation: an update makes it afresh there, and one that takes the NPU out of
// the mask deletes nothing there.
TEST_P(MplsNextHops, AnNpuThatTheirCreateDidNotProgramIsMadeAfreshAndNotDeleted) {
  inject({.function = "dnxsdk_mpls_encap_create", .npu = 1});
  EXPECT_NE(card.create(next_hop(0b11, {16001})), result_ok);
  lift_faults();
  ASSERT_EQ(card.update(next_hop(0b11, {16001})), result_ok);
  EXPECT_THAT(hw::mpls_encap.entries(1), ElementsAre(Has({{"replace", 0}})));
  ASSERT_EQ(card.remove(next_hop(0, {})), result_ok);

  inject({.function = "dnxsdk_mpls_encap_create", .npu = 1});
  EXPECT_NE(card.create(next_hop(0b11, {16001})), result_ok);
  lift_faults();
  calls();
  ASSERT_EQ(card.update(next_hop(0b01, {16001})), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_mpls_encap_delete"), IsEmpty());
  ASSERT_EQ(card.remove(next_hop(0, {})), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(MplsNextHops, RefuseAnObjectWithoutEntriesOrWithFewerLabelsThanItCounts) {
  srv_mplsnh_st no_entries = next_hop(0b11, {16001});
  no_entries.num_encap_entries.set(0);
  srv_mplsnh_st short_stack = next_hop(0b11, {16001});
  short_stack.num_labels.set(3);
  for (const srv_mplsnh_st& bad : {no_entries, short_stack}) {
    EXPECT_EQ(card.create(bad), result_invalid_argument);
    EXPECT_THAT(calls_to("dnxsdk_mpls_encap_create"), IsEmpty());
    EXPECT_EQ(card.remove(bad), result_ok);
  }
  // The worker of an NPU that the next hop is not on answers at once; a call for all NPUs checks the object even
  // when it is on none.
  const bool by_workers = std::get<1>(GetParam());
  for (const uint64_t mask : {0b01, 0b00}) {
    srv_mplsnh_st elsewhere = no_entries;
    elsewhere.npu_mask.set(mask);
    const framework::Result result = card.create(elsewhere);
    if (by_workers) {
      EXPECT_THAT(result.per_npu(), ElementsAre(mask != 0 ? result_invalid_argument : result_ok, result_ok)) << mask;
    } else {
      EXPECT_EQ(result, result_invalid_argument) << mask;
    }
    card.remove(elsewhere);
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(MplsNextHops, WithoutLabelsWriteAPlainEncapsulationToTheMappedInterface) {
  srv_mplsnh_st plain = next_hop(0b01, {});
  plain.l3_encap_allowed.set(1);
  plain.l3_ifh.set(1);
  plain.nh_mac.set(mac("02:00:00:00:00:07"));
  ASSERT_EQ(card.create(plain), result_ok);
  EXPECT_THAT(hw::l3_encap.entries(0), ElementsAre(Has({{"rif", 1}, {"mac", "02:00:00:00:00:07"}, {"arp", 1}})));
  ASSERT_EQ(card.remove(plain), result_ok);
  plain.l3_ifh.set(7);
  ASSERT_EQ(card.create(plain), result_ok);
  EXPECT_THAT(hw::l3_encap.entries(0), ElementsAre(Has({{"rif", 7}, {"mac", "02:00:00:00:00:07"}})));
  EXPECT_THAT(hw::mpls_encap.entries(0), IsEmpty());
  // A plain encapsulation that cannot go fails the delete.
  inject({.function = "dnxsdk_l3_encap_delete"});
  EXPECT_EQ(card.remove(plain), result_invalid_argument);
  lift_faults();
  card.remove(plain);
  // With labels, or without leave to write a plain one, the encapsulation is one of labels.
  for (const bool allowed : {true, false}) {
    srv_mplsnh_st labelled = next_hop(0b01, allowed ? std::vector<uint32_t>{16001} : std::vector<uint32_t>{});
    labelled.l3_encap_allowed.set(allowed ? 1 : 0);
    labelled.l3_ifh.set(7);
    ASSERT_EQ(card.create(labelled), result_ok) << allowed;
    EXPECT_THAT(hw::l3_encap.entries(0), IsEmpty()) << allowed;
    EXPECT_THAT(hw::mpls_encap.entries(0), SizeIs(1)) << allowed;
    ASSERT_EQ(card.remove(labelled), result_ok) << allowed;
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(MplsNextHops, WritePseudowiresInTheFormOfTheirGeneration) {
  srv_mplsnh_st pseudowire = next_hop(0b01, {100});
  pseudowire.encap_kind.set(1);
  pseudowire.pwe_info.set(0xE0010);
  ASSERT_EQ(card.create(pseudowire), result_ok);
  EXPECT_THAT(hw::pwe_encap.entries(0),
              ElementsAre(Has({{"stack", std::vector<uint32_t>{100}}, {"pwe_lif", 0xE0010}})));
  EXPECT_THAT(calls_to(generation() == 2 ? "dnxsdk_mpls_pwe_encap_create_j2" : "dnxsdk_mpls_pwe_encap_create"),
              SizeIs(1));
  card.remove(pseudowire);
  EXPECT_THAT(calls_to(generation() == 2 ? "dnxsdk_mpls_pwe_encap_delete_j2" : "dnxsdk_mpls_pwe_encap_delete"),
              SizeIs(1));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The second generation puts two labels into an entry, so an encapsulation of more entries than its labels fill
// holds fewer, and its delete names those.
TEST_P(MplsNextHops, DeleteAsManyEntriesAsTheirLabelsFillOnTheSecondGeneration) {
  struct Case {
    std::vector<uint32_t> labels;
    uint8_t entries;
    uint32_t deleted_on_first, deleted_on_second;
  };
  const Case cases[] = {
      {{16001, 16002, 16003}, 3, 3, 2},
      {{16001}, 2, 2, 1},
      {{16001, 16002, 16003, 16004}, 1, 1, 1},
      {{16001, 16002, 16003, 16004}, 2, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    srv_mplsnh_st deep = next_hop(0b11, c.labels);
    deep.num_encap_entries.set(c.entries);
    ASSERT_EQ(card.create(deep), result_ok);
    calls();
    ASSERT_EQ(card.remove(deep), result_ok);
    const uint32_t deleted = generation() == 2 ? c.deleted_on_second : c.deleted_on_first;
    EXPECT_THAT(calls_to("dnxsdk_mpls_encap_delete"),
                ElementsAre(Called("dnxsdk_mpls_encap_delete", {{"npu", 0}, {"num_entries", deleted}}),
                            Called("dnxsdk_mpls_encap_delete", {{"npu", 1}, {"num_entries", deleted}})));
    EXPECT_THAT(hw::mpls_encap.entries(0), IsEmpty());
    EXPECT_THAT(hw::mpls_encap.entries(1), IsEmpty());
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The old encapsulation goes, and the new one is made, under the update's transaction.
TEST_P(MplsNextHops, MakeTheirEncapsulationAgainWhenItCannotBeRewrittenInPlace) {
  ASSERT_EQ(card.create(next_hop(0b01, {16001})), result_ok);
  const uint32_t created_in = card.stored(next_hop(0, {})).trans_id;
  calls();
  // Three labels are too many for the first generation, and a second phase for the second.
  ASSERT_EQ(card.update(next_hop(0b01, {16001, 16002, 16003})), result_ok);
  const uint32_t updated_in = card.stored(next_hop(0, {})).trans_id;
  ASSERT_NE(updated_in, created_in);
  EXPECT_THAT(hw::mpls_encap.entries(0), ElementsAre(Has({{"replace", 0}})));
  std::vector<asic::JournalEntry> encap_calls;
  for (const asic::JournalEntry& call : calls()) {
    if (call.function == "dnxsdk_mpls_encap_delete" || call.function == "dnxsdk_mpls_encap_create" ||
        call.function == "jericho_encap_resource_stats_update") {
      encap_calls.push_back(call);
    }
  }
  EXPECT_THAT(
      encap_calls,
      ElementsAre(Called("dnxsdk_mpls_encap_delete", {{"trans", updated_in}, {"npu", 0}}),
                  Called("jericho_encap_resource_stats_update", {{"operation", 0}, {"kind", 5}, {"count", 1}}),
                  Called("dnxsdk_mpls_encap_create", {{"trans", updated_in}, {"npu", 0}}),
                  Called("jericho_encap_resource_stats_update", {{"operation", 1}, {"kind", 5}, {"count", 1}})));

  // An old encapsulation that cannot go fails the update and stays as it was.
  srv_mplsnh_st other_usage = next_hop(0b01, {16001, 16002, 16003});
  other_usage.encap_usage.set(2);
  inject({.function = "dnxsdk_mpls_encap_delete"});
  EXPECT_EQ(card.update(other_usage), injected_failure);
  EXPECT_THAT(calls_to("dnxsdk_mpls_encap_create"), IsEmpty());
  EXPECT_THAT(hw::mpls_encap.entries(0), ElementsAre(Has({{"stack", std::vector<uint32_t>{16001, 16002, 16003}}})));
  lift_faults();
  ASSERT_EQ(card.remove(next_hop(0, {})), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// An update whose old encapsulation went and whose new one cannot be made leaves the NPU marked as holding none, so
// that the delete does not account for an encapsulation that is not there.
TEST_P(MplsNextHops, AnUpdateThatDeletedTheOldEncapsulationAndCannotMakeTheNewOneHoldsNone) {
  ASSERT_EQ(card.create(next_hop(0b01, {16001})), result_ok);
  inject({.function = "dnxsdk_mpls_encap_create"});
  EXPECT_EQ(card.update(next_hop(0b01, {16001, 16002, 16003})), injected_failure);
  EXPECT_THAT(hw::mpls_encap.entries(0), IsEmpty());
  EXPECT_EQ(npu_state(card, next_hop(0, {}), 0) & npu_cfg_programmed, 0);
  calls();
  card.remove(next_hop(0, {}));
  EXPECT_THAT(calls_to("jericho_encap_resource_stats_update"), IsEmpty());
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(MplsNextHops, StopAtTheFirstNpuWhoseEncapsulationFails) {
  inject({.function = "dnxsdk_mpls_encap_create", .npu = 0});
  const framework::Result result = card.create(next_hop(0b11, {16001}));
  EXPECT_EQ(result, injected_failure);
  if (std::get<1>(GetParam())) {
    // Each worker has its own call, so the second NPU is programmed all the same.
    EXPECT_THAT(result.per_npu(), ElementsAre(injected_failure, result_ok));
    EXPECT_THAT(hw::mpls_encap.entries(1), SizeIs(1));
  } else {
    EXPECT_THAT(hw::mpls_encap.entries(1), IsEmpty());
  }
  EXPECT_EQ(npu_state(card, next_hop(0, {}), 0) & npu_cfg_programmed, 0);
  card.remove(next_hop(0, {}));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(MplsNextHops, TraceUnderTheRetryPointAloneWhileRetried) {
  const auto points_traced = [] {
    std::vector<std::string> points;
    for (const services::Trace& trace : traces()) {
      if (trace.point.starts_with("VOG_MPLSNH_")) points.push_back(trace.point);
    }
    return points;
  };
  inject({.function = "dnxsdk_mpls_encap_create"});
  traces();
  ASSERT_NE(card.create(next_hop(0b01, {16001})), result_ok);
  const std::vector<std::string> first = points_traced();
  EXPECT_THAT(first, Not(IsEmpty()));
  EXPECT_THAT(first, testing::Each(Not(std::string("VOG_MPLSNH_RETRY__"))));
  // The next hop's interface has no LIF attributes, which its egress QoS map traces.
  ASSERT_EQ(card.retry(next_hop(0, {})), result_ok);
  const std::vector<std::string> retried = points_traced();
  EXPECT_THAT(retried, Not(IsEmpty()));
  EXPECT_THAT(retried, testing::Each(std::string("VOG_MPLSNH_RETRY__")));
  card.remove(next_hop(0, {}));
}

TEST_P(MplsNextHops, GiveBackTheIdsOfLabelCountersWhenTheyGo) {
  srv_mplsnh_st counted = next_hop(0b11, {16001});
  counted.label_stats_enable.set(1);
  counted.encap_usage.set(9);
  ASSERT_EQ(card.create(counted), result_ok);
  const stats_ids_arr_t ids = card.stored(counted).stats_ids;
  EXPECT_NE(ids.ids[0], 0);
  EXPECT_NE(ids.ids[1], 0);
  // An NPU that leaves gives back its ids there.
  counted.npu_mask.set(0b01);
  ASSERT_EQ(card.update(counted), result_ok);
  EXPECT_FALSE(hw::counter_ids.is_held(1, ids.ids[1]));
  EXPECT_TRUE(hw::counter_ids.is_held(0, ids.ids[0]));
  EXPECT_EQ(card.stored(counted).stats_ids->ids[1], 0);
  EXPECT_EQ(card.stored(counted).stats_ids->ids[0], ids.ids[0]);
  card.remove(counted);
  EXPECT_EQ(hw::counter_ids.bad_frees(), 0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The show of a next hop is the SDK's text of its encapsulation; a read that fails, or a reply that cannot take the
// text, answers its code.
TEST_P(MplsNextHops, ShowWhatTheSdkReadsOfTheirEncapsulation) {
  ASSERT_EQ(card.create(next_hop(0b01, {16001})), result_ok);
  const uint32_t encap_id = card.stored(next_hop(0, {})).encap_id;
  std::string text;
  EXPECT_EQ(card.show(next_hop(0, {}), /*unit=*/0, /*options=*/0, text), result_ok);
  EXPECT_EQ(text, "mpls_encap encap_id=" + std::to_string(encap_id) + " num_entries=1");
  text.clear();
  EXPECT_EQ(card.show(next_hop(0, {}), /*unit=*/1, /*options=*/0, text), code_of(BCM_E_NOT_FOUND));
  EXPECT_THAT(text, IsEmpty());
  inject({.function = "vog_sdk_show_set_buf"});
  EXPECT_EQ(card.show(next_hop(0, {}), /*unit=*/0, /*options=*/0, text), result_rpc_buffer_too_small);
  EXPECT_THAT(text, IsEmpty());
  lift_faults();
  ASSERT_EQ(card.remove(next_hop(0, {})), result_ok);
}

// A next hop of the second kind with TE statistics counts on the adjacency below it, which it finds itself.
TEST_P(MplsNextHops, CountTheirTeStatisticsOnTheAdjacencyBelowThem) {
  const srv_llnh_st neighbour({.intf = 1, .mac_addr = mac("02:00:00:00:00:01")});
  ASSERT_EQ(card.create(neighbour), result_ok);
  srv_ipnh_st below({.intf = 1, .address = ipv4("192.0.2.1")});
  below.llnh_refhdl.set(card.handle(neighbour));
  ASSERT_EQ(card.create(below), result_ok);
  srv_mplsnh_st counted = next_hop(0b01, {16001});
  counted.te_stats_enable.set(1);
  counted.nh_hdl.set(0x77);
  counted.nh_kind.set(2);
  counted.nexthop_next_obj_ipnh_refhdl.set(card.handle(below));
  ASSERT_EQ(card.create(counted), result_ok);
  const srv_mplstetxstats_st* stats = card.find(srv_mplstetxstats_st({.key = {.stats_type = 44, .nh_hdl = 0x77}}));
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(stats->ul_ifhandle, 1);
  ASSERT_EQ(card.remove(counted), result_ok);
  ASSERT_EQ(card.remove(below), result_ok);
  ASSERT_EQ(card.remove(neighbour), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(MplsNextHops, LoseTheirTeStatisticsObjectAndItsIdsWhenTheyStopCounting) {
  srv_mplsnh_st counted = next_hop(0b01, {16001});
  counted.te_stats_enable.set(1);
  counted.nh_hdl.set(0x77);
  counted.nh_kind.set(2);
  counted.no_underlay.set(true);
  ASSERT_EQ(card.create(counted), result_ok);
  const srv_mplstetxstats_st stats({.key = {.stats_type = 44, .nh_hdl = 0x77}});
  ASSERT_NE(card.find(stats), nullptr);
  EXPECT_EQ(card.stored(stats).lbl_elem_zero_label, 16001);
  // While it counts, an update brings its statistics object up to date.
  counted.label_array.assign({16002});
  ASSERT_EQ(card.update(counted), result_ok);
  EXPECT_EQ(card.stored(stats).lbl_elem_zero_label, 16002);
  // An update is no create: one that leaves every NPU leaves the object on none, not on the whole card.
  counted.npu_mask.set(0);
  ASSERT_EQ(card.update(counted), result_ok);
  EXPECT_EQ(card.stored(stats).npu_mask, 0);

  srv_mplsnh_st quiet = counted;
  quiet.te_stats_enable.set(0);
  ASSERT_EQ(card.update(quiet), result_ok);
  EXPECT_EQ(card.find(stats), nullptr);
  EXPECT_EQ(card.stored(quiet).stats_ids->ids[0], 0);
  card.remove(quiet);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

}  // namespace
