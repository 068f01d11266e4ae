#include "asic/bridge_port.h"
#include "asic/cross_connect.h"
#include "asic/evpn.h"
#include "asic/l2_port.h"
#include "asic/mpls_encap.h"
#include "asic/pseudowire.h"
#include "asic/tm.h"
#include "interfaces/l2intf_test.h"
#include "l2/l2bridge.h"
#include "sdk/extlif.h"
#include "sdk/resource_stats.h"
#include "support/card_test.h"
#include "tables/evpn_imlrange.h"
#include "tables/l2bridge.h"
#include "tables/l2evpnactlocalshl.h"
#include "tables/l2evpnactremoteshl.h"
#include "tables/l2vpnstats.h"
#include "tables/l2xc.h"
#include "tables/lagport.h"
#include "tables/mplspweport.h"
#include "tables/tmport.h"

namespace {

constexpr uint32_t ac_gport = 0x44802341;
constexpr uint32_t pw_gport = 0x40810000;

srv_l2xc_st cross_connect(uint64_t npu_mask) {
  srv_l2xc_st xc({.ac_key = 1});
  xc.xc_type.set(0);
  xc.seg_kind.set(5);
  xc.xc_flags.set(0x10);
  xc.xc_npu_mask.set(npu_mask);
  xc.seg1_gport.set(ac_gport);
  xc.seg2_gport.set(pw_gport);
  xc.pw_ref.set(1);
  xc.seg2_ref.set(1);
  return xc;
}

std::vector<int64_t> first_ports(uint32_t npu) {
  std::vector<int64_t> ports;
  for (const Values& entry : hw::cross_connect.entries(npu)) ports.push_back(entry.number("port_1"));
  return ports;
}

TEST(CrossConnects, AFailedSecondSegmentTakesBothSegmentsAwayEverywhere) {
  const Card card({.npus = 3});
  inject({.function = "dnxsdk_l2_cross_connect_create", .npu = 2, .nth = 2});  // the second segment on NPU 2

  EXPECT_EQ(card.create(cross_connect(0b111)), injected_failure);
  for (const uint32_t npu : {0, 1, 2}) EXPECT_THAT(hw::cross_connect.entries(npu), IsEmpty()) << npu;
  EXPECT_EQ(card.stored(cross_connect(0b111)).programmed_npu_mask, 0) << "nothing is left for a delete to retry";
}

TEST(CrossConnects, APointToPointCrossConnectIsMadeAndRemovedOnEachNpu) {
  const Card card;
  srv_l2xc_st xc({.ac_key = 1});
  xc.xc_type.set(1);
  xc.xc_flags.set(0x10);
  xc.xc_npu_mask.set(0b11);
  xc.seg1_gport.set(ac_gport);
  xc.p2p_word_a.set(7);
  xc.p2p_word_b.set(8);
  xc.p2p_word_c.set(pw_gport);
  ASSERT_EQ(card.create(xc), result_ok);
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(
        hw::cross_connect.entries(npu),
        ElementsAre(Has({{"port_1", ac_gport}, {"port_2", pw_gport}, {"word_a", 7}, {"word_b", 8}, {"kind", 1}})));
    EXPECT_THAT(hw::bridge_port_discard.entries(npu), ElementsAre(Has({{"bridge_port", ac_gport}, {"discard", 0}})));
  }

  ASSERT_EQ(card.remove(xc), result_ok);
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::cross_connect.entries(npu), IsEmpty());
    EXPECT_THAT(hw::bridge_port_discard.entries(npu), ElementsAre(Has({{"discard", 1}})));
  }
}

// On a card with a single line-card data path, a point-to-point cross-connect whose AC asks for it turns its L2
// interface to IP forwarding, and records its NPUs; its delete turns the forwarding back.
TEST(CrossConnects, APointToPointCrossConnectSwitchesItsInterfacesForwarding) {
  const Card card({.settings = {{"single_lc_datapath", 1}}});
  ASSERT_EQ(card.create(l2intf_test::sub_interface()), result_ok);
  srv_l2xc_st xc({.ac_key = 1});
  xc.xc_type.set(1);
  xc.xc_flags.set(0x10);
  xc.xc_npu_mask.set(0b01);
  xc.seg1_gport.set(ac_gport);
  xc.p2p_word_c.set(pw_gport);
  xc.l2intf_key.set(l2intf_test::sub_ifh);
  xc.l2intf_fwd_proto.set(0x400);
  ASSERT_EQ(card.create(xc), result_ok);
  const auto forwarding = [&] { return card.stored(srv_l2intf_st({.intf = l2intf_test::sub_ifh})).l2intf_fwd_proto; };
  EXPECT_EQ(forwarding(), 0x800);
  EXPECT_EQ(card.stored(xc).programmed_npu_mask, 0b01);
  EXPECT_EQ(card.stored(xc).xc_done, 1);
  ASSERT_EQ(card.remove(xc), result_ok);
  EXPECT_EQ(forwarding(), 0);
}

// A cross-connect with a pseudowire segment binds its AC's statistics to the pseudowire until its delete; one
// without binds nothing. One without a second segment of its own leaves the forwarding protocol alone.
TEST(CrossConnects, APseudowireSegmentBindsTheCircuitsStatisticsAndOnlyASecondSegmentSwitchesForwarding) {
  const Card card({.settings = {{"single_lc_datapath", 1}}});
  const auto stats = [&] { return card.stored(srv_l2vpnstats_st({.key = 1})); };
  ASSERT_EQ(card.create(srv_l2vpnstats_st({.key = 1})), result_ok);
  srv_l2xc_st xc = cross_connect(0b01);
  xc.pw_xid.set(33);
  xc.xc_flags.set(0x14);  // the second port is the alternative one, with no entry of its own
  xc.l2intf_fwd_proto.set(0x400);
  ASSERT_EQ(card.create(xc), result_ok);
  EXPECT_EQ(stats().is_bound, 1);
  EXPECT_EQ(stats().pw_xid, 33);
  ASSERT_EQ(card.remove(xc), result_ok);
  EXPECT_EQ(stats().is_bound, 0);
  EXPECT_EQ(stats().pw_xid, 0);
  EXPECT_THAT(hw::vlan_port_fwd_proto.entries(0), IsEmpty());

  srv_l2xc_st circuits = cross_connect(0b01);
  circuits.seg_kind.set(0);
  circuits.pw_xid.set(33);
  ASSERT_EQ(card.create(circuits), result_ok);
  EXPECT_EQ(stats().is_bound, 0);
  card.remove(circuits);
}

TEST(CrossConnects, AChangedFirstSegmentIsReplacedWithTheOldOneRemoved) {
  const Card card;
  ASSERT_EQ(card.create(cross_connect(0b01)), result_ok);

  srv_l2xc_st moved = cross_connect(0b10);
  moved.seg1_attr.set(1);
  moved.seg1_gport.set(ac_gport + 1);
  ASSERT_EQ(card.update(moved), result_ok);
  EXPECT_THAT(first_ports(0), ElementsAre(pw_gport));
  EXPECT_THAT(first_ports(1), ElementsAre(pw_gport, ac_gport + 1));
  EXPECT_EQ(card.stored(moved).programmed_npu_mask, 0b10) << "made again on its new NPUs alone";
}

TEST(CrossConnects, AnNpuThatAnUpdateTakesAwayLosesTheSegmentThatTheOldStateWrote) {
  const Card card;
  ASSERT_EQ(card.create(cross_connect(0b01)), result_ok);
  srv_l2xc_st moved = cross_connect(0b10);
  moved.seg1_gport.set(ac_gport + 1);
  ASSERT_EQ(card.update(moved), result_ok);
  EXPECT_THAT(first_ports(0), ElementsAre(pw_gport));
  EXPECT_EQ(card.stored(moved).programmed_npu_mask, 0b10) << "made again on its new NPUs alone";
  card.remove(moved);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  // A cross-connect of two circuits has no first segment to take away.
  srv_l2xc_st circuits = cross_connect(0b01);
  circuits.seg_kind.set(0);
  ASSERT_EQ(card.create(circuits), result_ok);
  circuits.xc_npu_mask.set(0b10);
  ASSERT_EQ(card.update(circuits), result_ok);
  EXPECT_EQ(card.stored(circuits).programmed_npu_mask, 0b10);
}

TEST(CrossConnects, DeactivationAndAnInactiveUpdateLeaveNothingForTheDeleteToMiss) {
  const Card card;
  ASSERT_EQ(card.create(cross_connect(0b01)), result_ok);
  srv_l2xc_st inactive = cross_connect(0b11);
  inactive.xc_flags.set(0);
  ASSERT_EQ(card.update(inactive), result_ok);
  EXPECT_THAT(first_ports(0), IsEmpty());
  EXPECT_EQ(card.stored(inactive).programmed_npu_mask, 0);

  // An inactive cross-connect's update step programs its first segment, discarding.
  inactive.p2p_word_a.set(9);
  ASSERT_EQ(card.update(inactive), result_ok);
  EXPECT_THAT(first_ports(1), ElementsAre(ac_gport));
  card.remove(inactive);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(CrossConnects, TheInterfacesEventSwitchesTheForwardingProtocolAndNothingElse) {
  const Card card({.settings = {{"single_lc_datapath", 1}}});
  srv_l2xc_st xc = cross_connect(0b01);
  xc.xc_flags.set(0);
  ASSERT_EQ(card.create(xc), result_ok);
  // Without the interface asking for it on either side, nothing is switched.
  ASSERT_EQ(card.raise_event(xc, /*source_table=*/39, /*mask=*/2, framework::Delivery::update), result_ok);
  EXPECT_THAT(hw::vlan_port_fwd_proto.entries(0), IsEmpty());

  vog_srv_base_to_l2xc(framework::find_record(xc))->l2intf_fwd_proto.set(0x400);
  ASSERT_EQ(card.raise_event(xc, /*source_table=*/39, /*mask=*/2, framework::Delivery::update), result_ok);
  EXPECT_THAT(hw::vlan_port_fwd_proto.entries(0), ElementsAre(Has({{"vlan_port", 0x10000}, {"proto", 0x800}})));
  EXPECT_THAT(hw::cross_connect.entries(0), IsEmpty());
}

// Missing segments are answered before anything is written; an inactive cross-connect records nothing, one without a
// second segment or pseudowire records its NPUs all the same.
TEST(CrossConnects, ACreateAnswersMissingSegmentsAndRecordsWhatItProgrammed) {
  const Card card;
  struct Case {
    const char* name;
    uint8_t xc_flags;
    uint8_t seg_kind;
    uint64_t pw_ref;
    uint64_t seg2_ref;
    tuk_gulvatno result;
    uint64_t programmed;
  };
  uint32_t key = 10;
  for (const Case& c : {Case{"no pseudowire yet", 0x10, 5, 0, 1, result_object_not_found, 0},
                        Case{"no second segment yet", 0x10, 5, 1, 0, result_object_not_found, 0},
                        Case{"inactive", 0x00, 5, 1, 1, result_ok, 0},
                        Case{"neither segment to write", 0x14, 0, 0, 0, result_ok, 0b01}}) {
    SCOPED_TRACE(c.name);
    srv_l2xc_st xc({.ac_key = ++key});
    xc.xc_type.set(0);
    xc.seg_kind.set(c.seg_kind);
    xc.xc_flags.set(c.xc_flags);
    xc.xc_npu_mask.set(0b01);
    xc.seg1_gport.set(ac_gport + key);
    xc.seg2_gport.set(pw_gport + key);
    xc.pw_ref.set(c.pw_ref);
    xc.seg2_ref.set(c.seg2_ref);
    calls();
    EXPECT_EQ(card.create(xc), c.result);
    EXPECT_THAT(calls_to("dnxsdk_l2_cross_connect_create"), IsEmpty());
    if (c.result != result_ok) continue;
    EXPECT_EQ(card.stored(xc).programmed_npu_mask, c.programmed);
    EXPECT_EQ(card.stored(xc).xc_done.is_set(), c.programmed != 0);
  }
}

// The update step writes the first segment on the NPUs that the mask gains alone, answers an SDK failure as it is, and
// takes -3 for success.
TEST(CrossConnects, AnUpdateWritesTheAddedNpusAloneAndTakesMinusThreeForSuccess) {
  const Card card;
  ASSERT_EQ(card.create(cross_connect(0b01)), result_ok);
  const srv_l2xc_st wider = cross_connect(0b11);

  inject({.function = "dnxsdk_l2_cross_connect_create", .npu = 1});
  calls();
  EXPECT_EQ(card.update(wider), static_cast<tuk_gulvatno>(BCM_E_INTERNAL));
  EXPECT_THAT(calls_to("dnxsdk_l2_cross_connect_create"),
              ElementsAre(Called("dnxsdk_l2_cross_connect_create", {{"npu", 1}})));
  EXPECT_EQ(card.stored(wider).programmed_npu_mask, 0b01);

  inject({.function = "dnxsdk_l2_cross_connect_create", .npu = 1, .result = BCM_E_UNIT});
  EXPECT_EQ(card.update(wider), result_ok);
  EXPECT_EQ(card.stored(wider).programmed_npu_mask, 0b11);
}

class FxsCrossConnects : public OnBothGenerations {
 protected:
  const Card card{{.generation = generation()}};
};
ON_BOTH_GENERATIONS(FxsCrossConnects);

// Type 4 writes its second segment as an FXS disposition on every NPU of the card, the first generation with the
// disposition flag of `xc_flags`, the second with `fxs_param`; the delete takes each away.
TEST_P(FxsCrossConnects, WriteTheSecondSegmentAsADispositionOnEveryNpu) {
  srv_l2xc_st xc = cross_connect(0b01);
  xc.xc_type.set(4);
  xc.xc_flags.set(0x19);  // bit 0 is no disposition flag
  xc.fxs_param.set(3);
  calls();
  ASSERT_EQ(card.create(xc), result_ok);
  const std::vector<asic::JournalEntry> journal = calls();
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::fxs_disposition.entries(npu), ElementsAre(Has({{"port_1", pw_gport}}))) << npu;
    EXPECT_THAT(journal,
                Contains(generation() == 1 ? Called("dnxsdk_l2_fxs_disp_create", {{"npu", npu}, {"flag", 0x08}})
                                           : Called("dnxsdk_l2_fxs_disp_create_j2", {{"npu", npu}, {"param", 3}})));
  }
  // The second generation books an in-LIF-2 for each disposition, and its delete gives it back.
  const auto in_lifs = [&](uint32_t operation) {
    return ElementsAre(Called("jericho_inlif2_resource_stats_update",
                              {{"npu", 0}, {"operation", operation}, {"kind", 1}, {"count", 1}}),
                       Called("jericho_inlif2_resource_stats_update",
                              {{"npu", 1}, {"operation", operation}, {"kind", 1}, {"count", 1}}));
  };
  if (generation() == 2) {
    std::vector<asic::JournalEntry> booked;
    for (const asic::JournalEntry& call : journal) {
      if (call.function == "jericho_inlif2_resource_stats_update") booked.push_back(call);
    }
    EXPECT_THAT(booked, in_lifs(resource_added));
  }
  EXPECT_THAT(first_ports(0), ElementsAre(ac_gport)) << "the pseudowire segment alone is a cross-connect entry";
  EXPECT_THAT(hw::bridge_port_discard.entries(0), ElementsAre(Has({{"bridge_port", ac_gport}, {"discard", 0}})));
  EXPECT_THAT(first_ports(1), IsEmpty());

  ASSERT_EQ(card.remove(xc), result_ok);
  if (generation() == 2) {
    EXPECT_THAT(calls_to("jericho_inlif2_resource_stats_update"), in_lifs(resource_removed));
  }
  EXPECT_THAT(hw::fxs_disposition.entries(0), IsEmpty());
  EXPECT_THAT(hw::fxs_disposition.entries(1), IsEmpty());
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

srv_mplspweport_st vpls_port() {
  srv_mplspweport_st port({.pwe_id = 1});
  port.pwe_type.set(2);
  port.vsi.set(50);
  port.flood_mcg.set(5000);
  port.flood_mcg_plain.set(5000);
  port.mc_replication.set(1);
  port.encap_id.set(0x40005001);
  return port;
}

// A card with the bridge of the VPLS ports' VSI on every NPU, which it removes before it lists what is left.
class VplsCard : public Card {
 public:
  explicit VplsCard(const CardConfig& config) : Card(config) { create(bridge()); }

  std::vector<services::Item> leftovers() const {
    remove(bridge());
    return Card::leftovers();
  }

 private:
  static srv_l2bridge_st bridge() {
    srv_l2bridge_st object({.bridge_id = 5});
    object.vsi.set(50);
    object.flood_mcid.set(5000);
    return object;
  }
};

class PseudowirePorts : public OnBothGenerations {
 protected:
  const VplsCard card{{.npus = 1, .generation = generation()}};
};
ON_BOTH_GENERATIONS(PseudowirePorts);

TEST_P(PseudowirePorts, AFailedFloodGroupJoinFailsTheVplsPort) {
  inject({.function = "dnxsdk_l2_bport_add_to_mcg"});
  EXPECT_EQ(card.create(vpls_port()), injected_failure);
  if (generation() == 2) {
    for (const asic::Table* table : {&hw::pwe_port, &hw::flood_encap, &hw::native_ac, &hw::bridge_port}) {
      EXPECT_THAT(table->entries(0), IsEmpty()) << table->name();
    }
  }
}

// Its encapsulation names its own id as the PWE LIF, which is no LIF of the pool's to give back.
TEST_P(PseudowirePorts, AReplicationPortGivesBackOnlyTheLifsThatItTook) {
  srv_mplspweport_st port({.pwe_id = 3});
  port.pwe_type.set(3);
  port.pwe_out_label.set(2002);
  port.encap_label.set(3002);
  port.mc_replication.set(1);
  port.encap_id.set(0x40005003);
  calls();
  ASSERT_EQ(card.create(port), result_ok);
  EXPECT_THAT(calls_to("jericho_encap_resource_stats_update"),
              ElementsAre(Called("jericho_encap_resource_stats_update", {{"operation", 1}, {"kind", 14}})));
  if (generation() == 2) {
    // An update writes the flood encapsulation again in place, with its new label.
    port.pwe_out_label.set(2003);
    ASSERT_EQ(card.update(port), result_ok);
    EXPECT_THAT(hw::flood_encap.entries(0), ElementsAre(Has({{"out_label", 2003}})));
  }
  ASSERT_EQ(card.remove(port), result_ok);
  EXPECT_THAT(calls_to("jericho_encap_resource_stats_update"),
              ElementsAre(Called("jericho_encap_resource_stats_update", {{"operation", 0}, {"kind", 14}})));
  EXPECT_EQ(hw::pwe_lifs.bad_frees(), 0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A point-to-point port books an encapsulation, an ISEM entry and the in-LIFs of its port and of the create (the second
// generation also a PWE encapsulation, in its own resources), and its delete gives the port's back.
TEST_P(PseudowirePorts, APointToPointPortBooksItsEntriesAndItsDeleteGivesThemBack) {
  const bool gen2 = generation() == 2;
  const std::string isem = gen2 ? "jericho_isem2_resource_stats_update" : "jericho_isem1_resource_stats_update";
  const std::string inlif = gen2 ? "jericho_inlif2_resource_stats_update" : "jericho_inlif_resource_stats_update";
  const int64_t isem_kind = gen2 ? 6 : 5;
  srv_mplspweport_st port({.pwe_id = 4});
  port.pwe_type.set(0);
  calls();
  ASSERT_EQ(card.create(port), result_ok);
  std::vector<asic::JournalEntry> journal = calls();
  EXPECT_THAT(journal, Contains(Called("jericho_encap_resource_stats_update", {{"operation", 1}, {"kind", 14}})));
  EXPECT_THAT(journal, Contains(Called(isem, {{"operation", 1}, {"kind", isem_kind}})));
  EXPECT_THAT(journal, Contains(Called(inlif, {{"operation", 1}, {"kind", 9}})));
  EXPECT_THAT(journal, Contains(Called(inlif, {{"operation", 1}, {"kind", 6}})));
  EXPECT_EQ(std::ranges::count(journal, "jericho_encap_PWE_resource_stats_update", &asic::JournalEntry::function),
            gen2 ? 1 : 0);

  ASSERT_EQ(card.remove(port), result_ok);
  journal = calls();
  EXPECT_THAT(journal, Contains(Called("jericho_encap_resource_stats_update", {{"operation", 0}, {"kind", 14}})));
  EXPECT_THAT(journal, Contains(Called(isem, {{"operation", 2}, {"kind", isem_kind}})));
  EXPECT_THAT(journal, Contains(Called(inlif, {{"operation", 2}, {"kind", 9}})));
}

TEST_P(PseudowirePorts, AnUpdateAnswersWhatItsProgrammingAnswers) {
  srv_mplspweport_st port({.pwe_id = 2});
  port.pwe_type.set(0);
  ASSERT_EQ(card.create(port), result_ok);
  inject({.function = generation() == 2 ? "dnxsdk_mpls_pwe_port_create_j2" : "dnxsdk_mpls_pwe_port_create"});
  port.pwe_out_label.set(2001);
  EXPECT_EQ(card.update(port), injected_failure);
}

// The accounts of a VPLS port, in the order of the steps: a create books its encapsulations, its ISEM entry, its
// in-LIF and, after the programming, the created port's in-LIF; a delete gives back each second-generation
// encapsulation as it goes, then the encapsulations, the in-LIF and last the ISEM entry.
TEST_P(PseudowirePorts, AVplsPortBooksWhatItMakesAndGivesItBackInTurn) {
  using Account = std::tuple<std::string, int64_t, int64_t, int64_t>;
  const auto accounts = [] {
    std::vector<Account> seen;
    for (const asic::JournalEntry& call : calls()) {
      if (!call.function.ends_with("_resource_stats_update")) continue;
      seen.emplace_back(call.function, call.arguments.number("operation"), call.arguments.number("kind"),
                        call.arguments.number("count"));
    }
    return seen;
  };
  const bool gen2 = generation() == 2;
  calls();
  ASSERT_EQ(card.create(vpls_port()), result_ok);
  if (gen2) {
    EXPECT_THAT(accounts(), ElementsAre(Account{"jericho_encap_tunnels_resource_stats_update", 1, 1, 1},
                                        Account{"jericho_encap_PWE_resource_stats_update", 1, 0, 2},
                                        Account{"jericho_encap_resource_stats_update", 1, 14, 3},
                                        Account{"jericho_isem2_resource_stats_update", 1, 6, 1},
                                        Account{"jericho_inlif2_resource_stats_update", 1, 9, 1},
                                        Account{"jericho_inlif2_resource_stats_update", 1, 6, 1}));
  } else {
    EXPECT_THAT(accounts(), ElementsAre(Account{"jericho_encap_resource_stats_update", 1, 14, 2},
                                        Account{"jericho_isem1_resource_stats_update", 1, 5, 1},
                                        Account{"jericho_inlif_resource_stats_update", 1, 9, 1},
                                        Account{"jericho_inlif_resource_stats_update", 1, 6, 1}));
  }
  ASSERT_EQ(card.remove(vpls_port()), result_ok);
  if (gen2) {
    EXPECT_THAT(accounts(), ElementsAre(Account{"jericho_encap_tunnels_resource_stats_update", 0, 1, 1},
                                        Account{"jericho_encap_PWE_resource_stats_update", 0, 0, 1},
                                        Account{"jericho_encap_PWE_resource_stats_update", 0, 0, 1},
                                        Account{"jericho_encap_resource_stats_update", 0, 14, 3},
                                        Account{"jericho_inlif2_resource_stats_update", 2, 9, 1},
                                        Account{"jericho_isem2_resource_stats_update", 2, 6, 1}));
  } else {
    EXPECT_THAT(accounts(), ElementsAre(Account{"jericho_encap_resource_stats_update", 0, 14, 2},
                                        Account{"jericho_inlif_resource_stats_update", 2, 9, 1},
                                        Account{"jericho_isem1_resource_stats_update", 2, 5, 1}));
  }
}

// On the first generation without replication only the hashed NPU holds the MPLS encapsulation; every NPU has the
// bridge port and the flood member.
TEST(VplsPorts, WithoutReplicationTheFirstGenerationEncapsulatesOnTheHashedNpuAlone) {
  const VplsCard card({.npus = 2, .generation = 1});
  srv_mplspweport_st port = vpls_port();
  port.mc_replication.set(0);
  port.pwe_gport.set(1);  // hashed to NPU 1
  port.encap_label.set(3001);
  port.pwe_flags.set(0x10);
  calls();
  ASSERT_EQ(card.create(port), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2_bport_add_to_mcg"),
              testing::Each(Called("dnxsdk_l2_bport_add_to_mcg", {{"group", 5000}, {"replication", 0}})));
  EXPECT_EQ(card.stored(port).hashed_np, 1);
  EXPECT_THAT(hw::mpls_encap.entries(0), IsEmpty());
  EXPECT_THAT(hw::mpls_encap.entries(1), ElementsAre(Has({{"rif", 0},
                                                          {"usage", 1},
                                                          {"has_dest_cand1", 0},
                                                          {"opt1", 0},
                                                          {"encap_kind", 0},
                                                          {"num_entries", 1},
                                                          {"opt6", 1},
                                                          {"encap_param", 0x10}})));
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::bridge_port.entries(npu), SizeIs(1)) << npu;
    EXPECT_THAT(hw::flood_member.entries(npu), ElementsAre(Has({{"group", 5000}}))) << npu;
  }
  ASSERT_EQ(card.remove(port), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The first generation's VPLS port with replication is a bridge port of the flood port and floods through its
// replication encapsulation; a create whose encapsulation fails takes its PWE LIF back, an update's failure keeps it.
TEST(VplsPorts, TheFirstGenerationsReplicationPortJoinsByItsEncapsulationAndACreateThatCannotMakeItLeavesNoLif) {
  const VplsCard card({.npus = 1, .generation = 1});
  srv_mplspweport_st port = vpls_port();
  ASSERT_EQ(card.create(port), result_ok);
  EXPECT_THAT(hw::bridge_port.entries(0),
              ElementsAre(Has({{"pp_port", 0x4000090}, {"bport_info", 0}, {"port_attr", 1}, {"learn", 0}})));
  EXPECT_THAT(hw::flood_member.entries(0),
              ElementsAre(Has({{"group", 5000}, {"replication", 1}, {"member_encap", 0}, {"reserved", 0}})));
  calls();
  ASSERT_EQ(card.remove(port), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2_bridge_port_delete"),
              ElementsAre(Called("dnxsdk_l2_bridge_port_delete", {{"port_attr", 1}, {"bport_info", 0}, {"learn", 0}})));

  inject({.function = "dnxsdk_mpls_pwe_encap_create_for_mc_replication_p2mp"});
  EXPECT_NE(card.create(port), result_ok);
  EXPECT_THAT(hw::pwe_port.entries(0), IsEmpty());
  lift_faults();
  card.remove(port);

  ASSERT_EQ(card.create(port), result_ok);
  srv_mplspweport_st again = port;
  again.upd_flags.set(0x20);
  inject({.function = "dnxsdk_mpls_pwe_encap_create_for_mc_replication_p2mp"});
  card.update(again);
  EXPECT_THAT(hw::pwe_port.entries(0), SizeIs(2)) << "the LIF and the replication PWE stay";
  lift_faults();
  ASSERT_EQ(card.remove(port), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A second-generation VPLS create that fails takes apart what it made, each once: nothing when its port cannot be
// made; the port, its native AC, its flood encapsulation and its bridge port when its PWE encapsulation fails.
TEST(VplsPorts, ASecondGenerationCreateThatFailsTakesApartWhatItMadeOnce) {
  const VplsCard card({.npus = 1, .generation = 2});
  const auto made_again = [](const std::vector<asic::JournalEntry>& journal, std::string_view function) {
    return std::ranges::count_if(journal, [&](const asic::JournalEntry& call) {
      return call.function == function && call.arguments.number("add", 0) == 0;
    });
  };
  inject({.function = "dnxsdk_mpls_pwe_port_create_j2"});
  calls();
  EXPECT_NE(card.create(vpls_port()), result_ok);
  std::vector<asic::JournalEntry> journal = calls();
  EXPECT_EQ(made_again(journal, "dnxsdk_pwe_dflt_native_ac_add_del_j2"), 0);
  EXPECT_EQ(made_again(journal, "dnxsdk_mpls_pwe_port_delete_j2"), 0);
  lift_faults();
  card.remove(vpls_port());

  inject({.function = "dnxsdk_mpls_pwe_encap_create_j2"});
  calls();
  EXPECT_NE(card.create(vpls_port()), result_ok);
  journal = calls();
  EXPECT_EQ(made_again(journal, "dnxsdk_pwe_dflt_native_ac_add_del_j2"), 1);
  EXPECT_EQ(made_again(journal, "dnxsdk_mpls_pwe_port_delete_j2"), 1);
  EXPECT_EQ(made_again(journal, "dnxsdk_l2_p2mp_flood_encap_delete_j2"), 1);
  for (const asic::Table* table : {&hw::pwe_port, &hw::flood_encap, &hw::native_ac, &hw::bridge_port}) {
    EXPECT_THAT(table->entries(0), IsEmpty()) << table->name();
  }
  lift_faults();
  card.remove(vpls_port());
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// An update that asks for nothing to be redone writes the port's native ACs, bridge port and PWE encapsulation again
// in place, creates neither the port nor the flood encapsulation, and never joins the flood group again.
TEST(VplsPorts, ASecondGenerationUpdateWithoutRedoFlagsWritesInPlaceAndDoesNotJoinAgain) {
  const VplsCard card({.npus = 1, .generation = 2});
  srv_mplspweport_st port = vpls_port();
  ASSERT_EQ(card.create(port), result_ok);
  calls();
  port.pwe_egress_param.set(7);
  ASSERT_EQ(card.update(port), result_ok);
  const std::vector<asic::JournalEntry> journal = calls();
  const auto count = [&](std::string_view function) {
    return std::ranges::count(journal, function, &asic::JournalEntry::function);
  };
  EXPECT_EQ(count("dnxsdk_mpls_pwe_port_create_j2"), 0);
  EXPECT_EQ(count("dnxsdk_l2_p2mp_flood_encap_create_j2"), 0);
  EXPECT_EQ(count("dnxsdk_pwe_dflt_native_ac_add_del_j2"), 2);
  EXPECT_EQ(count("dnxsdk_l2_bridge_port_add"), 1);
  EXPECT_THAT(journal, Contains(Called("dnxsdk_mpls_pwe_encap_create_j2",
                                       {{"replace", 1}, {"usage", 1}, {"has_dest_cand1", 1}})));
  EXPECT_EQ(count("dnxsdk_mpls_pwe_encap_create_j2"), 1);
  EXPECT_EQ(count("dnxsdk_l2_bport_add_to_mcg"), 0);
  ASSERT_EQ(card.remove(port), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// An update flushes the port's MACs for bit 3 of its redo flags alone, and re-creates a first-generation port's
// replication encapsulation for bit 5 alone.
TEST(VplsPorts, AnUpdateFlushesAndReEncapsulatesOnlyForItsOwnBits) {
  const VplsCard card({.npus = 1, .generation = 1});
  srv_mplspweport_st port = vpls_port();
  ASSERT_EQ(card.create(port), result_ok);
  struct Case {
    uint8_t upd_flags;
    int64_t flushes;
    int64_t encapsulations;
  };
  // An unknown-unicast block that is written leaves the rest of the update to run.
  for (const Case& c : {Case{0x01, 0, 0}, Case{0x08, 1, 0}, Case{0x20, 0, 1}, Case{0x22, 0, 1}}) {
    SCOPED_TRACE(int{c.upd_flags});
    port.upd_flags.set(c.upd_flags);
    port.pwe_egress_param.set(c.upd_flags);
    calls();
    ASSERT_EQ(card.update(port), result_ok);
    const std::vector<asic::JournalEntry> journal = calls();
    const auto count = [&](std::string_view function) {
      return std::ranges::count(journal, function, &asic::JournalEntry::function);
    };
    EXPECT_EQ(count("dnxsdk_l2_perform_mac_flush"), c.flushes);
    EXPECT_EQ(count("dnxsdk_mpls_pwe_encap_create_for_mc_replication_p2mp"), c.encapsulations);
  }
  // An update replays the bridges' flush database once it is done.
  srv_l2bridge_st waiting({.bridge_id = 5});
  srv_l2bridge_flush_db_update(&waiting, 0);
  port.upd_flags.set(0);
  ASSERT_EQ(card.update(port), result_ok);
  EXPECT_EQ(flush_db_set, 0);
  // The flush is of the port's VSI and LIF, without attributes, not by port.
  EXPECT_THAT(hw::mac_flush_request.entries(0),
              ElementsAre(Has({{"vsi", 50}, {"flush_attr", 0}, {"by_port", 0}, {"learn_fec", 0}, {"flush_kind", 0}})));
}

// A first-generation VPLS port with replication carries forwarding data 4 in its in-LIF while `port_flags` bit 0 is
// set: an update that sets the bit adds it, one that clears it deletes it.
TEST(VplsPorts, TheFirstGenerationsForwardingDataFollowsTheFlagOfAnUpdate) {
  const VplsCard card({.npus = 1, .generation = 1});
  srv_mplspweport_st port = vpls_port();
  calls();
  ASSERT_EQ(card.create(port), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2_inlif_data_delete"), IsEmpty()) << "a LIF without the flag has no data to take away";
  port.port_flags.set(0x01);
  ASSERT_EQ(card.update(port), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2_inlif_data_add"), ElementsAre(Called("dnxsdk_l2_inlif_data_add", {{"data", 4}})));
  port.port_flags.set(0);
  ASSERT_EQ(card.update(port), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2_inlif_data_delete"), SizeIs(1));

  // Without replication the LIF carries no forwarding data.
  srv_mplspweport_st plain = vpls_port();
  plain.pwe_id.set(2);
  plain.mc_replication.set(0);
  ASSERT_EQ(card.create(plain), result_ok);
  plain.port_flags.set(0x01);
  ASSERT_EQ(card.update(plain), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2_inlif_data_add"), IsEmpty());
}

// The second generation passes the point-to-point parameters to a point-to-point port's create alone; a VPLS port's
// create has 0 in their places.
TEST(VplsPorts, OnlyAPointToPointPortTakesItsParametersOnTheSecondGeneration) {
  const VplsCard card({.npus = 1, .generation = 2});
  srv_mplspweport_st p2p({.pwe_id = 7});
  p2p.pwe_type.set(0);
  srv_mplspweport_st vpls = vpls_port();
  for (srv_mplspweport_st* port : {&p2p, &vpls}) {
    port->p2p_param_a.set(3);
    port->p2p_param_b.set(4);
  }
  calls();
  ASSERT_EQ(card.create(p2p), result_ok);
  ASSERT_EQ(card.create(vpls), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_mpls_pwe_port_create_j2"),
              ElementsAre(Called("dnxsdk_mpls_pwe_port_create_j2", {{"p2p_param_a", 3}, {"p2p_param_b", 4}}),
                          Called("dnxsdk_mpls_pwe_port_create_j2", {{"p2p_param_a", 0}, {"p2p_param_b", 0}})));
}

// A VPLS create whose forwarding-data flag is set first takes away any wide-data entry of the LIF; only an update
// adds one.
TEST(VplsPorts, ASecondGenerationCreateWithTheFlagRemovesWideDataFirst) {
  const VplsCard card({.npus = 1, .generation = 2});
  srv_mplspweport_st port = vpls_port();
  port.port_flags.set(0x01);
  calls();
  card.create(port);
  EXPECT_THAT(calls_to("dnxsdk_extlif_exem_widedata_delete"), SizeIs(1));
}

// On the second generation the forwarding data is an EXEM wide-data entry of the LIF, booked as the SDK answers: an
// update that sets `port_flags` bit 0 adds it, one that clears it deletes it.
TEST(VplsPorts, TheSecondGenerationsWideDataFollowsTheFlagOfAnUpdate) {
  const VplsCard card({.npus = 1, .generation = 2});
  srv_mplspweport_st port = vpls_port();
  ASSERT_EQ(card.create(port), result_ok);
  calls();
  port.port_flags.set(0x01);
  ASSERT_EQ(card.update(port), result_ok);
  std::vector<asic::JournalEntry> journal = calls();
  EXPECT_THAT(journal, Contains(Called("dnxsdk_extlif_exem_widedata_update")));
  EXPECT_THAT(journal, Contains(Called("jericho_sexem2_resource_stats_update", {{"operation", 1}})));

  port.port_flags.set(0);
  ASSERT_EQ(card.update(port), result_ok);
  journal = calls();
  EXPECT_THAT(journal, Contains(Called("dnxsdk_extlif_exem_widedata_delete")));
  EXPECT_THAT(journal, Contains(Called("jericho_sexem2_resource_stats_update", {{"operation", 2}})));

  // The port's delete takes the entry away too.
  port.port_flags.set(0x01);
  ASSERT_EQ(card.update(port), result_ok);
  calls();
  ASSERT_EQ(card.remove(port), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_extlif_exem_widedata_delete"), SizeIs(1));

  // An entry that the LIF holds already for another feature is neither a new entry nor a replaced one.
  port.port_flags.set(0);
  ASSERT_EQ(card.create(port), result_ok);
  extlif_l2_widedata_t other{.l2_acl_id = 5, .l2_acl_id_valid = 1};
  ASSERT_EQ(dnxsdk_extlif_exem_widedata_update(0, 0, 0, 2, card.stored(port).pwe_gport & 0xFFFFF, &other), 0);
  port.port_flags.set(0x01);
  calls();
  ASSERT_EQ(card.update(port), result_ok);
  EXPECT_THAT(calls_to("jericho_sexem2_resource_stats_update"), IsEmpty());
}

// In native mode the second generation's VPLS port floods through its flood encapsulation, and its delete takes
// that member out of the group as a replication member with the encapsulation that its join answered.
TEST(VplsPorts, InNativeModeTheSecondGenerationLeavesTheGroupAsItJoined) {
  const VplsCard card({.npus = 1, .generation = 2});
  setting::native_mode.set(1);
  ASSERT_EQ(card.create(vpls_port()), result_ok);
  EXPECT_EQ(card.stored(vpls_port()).mcg_member_done, 1);
  const uint32_t mc_cud = card.stored(vpls_port()).mc_cud;
  calls();
  ASSERT_EQ(card.remove(vpls_port()), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2_bport_delete_from_mcg"),
              ElementsAre(Called("dnxsdk_l2_bport_delete_from_mcg",
                                 {{"group", 5000}, {"replication", 1}, {"member_encap", mc_cud}})));
  EXPECT_THAT(hw::flood_member.entries(0), IsEmpty());
  setting::native_mode.set(0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Outside native mode an update whose PWE encapsulation fails takes the port, its native AC and its flood
// encapsulation apart, and leaves the bridge port to the port's delete.
TEST(VplsPorts, AFailedPweEncapsulationUpdateKeepsTheBridgePort) {
  const VplsCard card({.npus = 1, .generation = 2});
  srv_mplspweport_st port = vpls_port();
  ASSERT_EQ(card.create(port), result_ok);
  ASSERT_THAT(hw::bridge_port.entries(0), SizeIs(1));

  inject({.function = "dnxsdk_mpls_pwe_encap_create_j2"});
  port.pwe_egress_param.set(7);
  EXPECT_EQ(card.update(port), injected_failure);
  EXPECT_THAT(hw::pwe_port.entries(0), IsEmpty());
  EXPECT_THAT(hw::flood_encap.entries(0), IsEmpty());
  EXPECT_THAT(hw::bridge_port.entries(0), SizeIs(1));
}

// A second-generation delete traces each step that fails and goes on with the next.
struct FailedDeleteStep {
  uint8_t pwe_type;
  const char* function;
};
class PseudowireDeletes : public testing::TestWithParam<FailedDeleteStep> {};
INSTANTIATE_TEST_SUITE_P(Steps, PseudowireDeletes,
                         testing::Values(FailedDeleteStep{2, "dnxsdk_pwe_dflt_native_ac_add_del_j2"},
                                         FailedDeleteStep{2, "dnxsdk_l2_p2mp_flood_encap_delete_j2"},
                                         FailedDeleteStep{2, "dnxsdk_mpls_pwe_encap_delete_j2"},
                                         FailedDeleteStep{2, "dnxsdk_mpls_pwe_port_delete_j2"},
                                         FailedDeleteStep{3, "dnxsdk_l2_p2mp_flood_encap_delete_j2"}));

TEST_P(PseudowireDeletes, TraceEachFailedStepAndGoOn) {
  const VplsCard card({.npus = 1, .generation = 2});
  srv_mplspweport_st port = vpls_port();
  port.pwe_type.set(GetParam().pwe_type);
  ASSERT_EQ(card.create(port), result_ok);
  traces();
  calls();
  inject({.function = GetParam().function});
  EXPECT_EQ(card.remove(port), result_ok);
  std::vector<services::Trace> failures = traces();
  std::erase_if(failures, [](const services::Trace& trace) { return trace.point != "VOG_MPLSPWEPORT_ERROR__"; });
  EXPECT_THAT(failures, SizeIs(1));
  const std::string last =
      GetParam().pwe_type == 2 ? "dnxsdk_l2_bport_delete_from_mcg" : "dnxsdk_mpls_pwe_encap_delete_j2";
  EXPECT_THAT(calls_to(last), SizeIs(1)) << "the delete goes on";
}

TEST(SplitHorizon, AFailedEgressFilterLeavesNoLabelEntry) {
  const Card card({.generation = 1});
  inject({.function = "dnxsdk_l2_evpn_egress_filter_create"});
  srv_l2evpnactlocalshl_st shl({.shl_label = 1000, .shl_npu = 1});
  EXPECT_EQ(card.create(shl), injected_failure);
  EXPECT_THAT(hw::evpn_shl_entry.entries(1), IsEmpty());
  EXPECT_FALSE(card.stored(shl).esi_to_port_tcam_entry.is_set(1));
  EXPECT_FALSE(card.stored(shl).esi_cw_to_port_tcam_entry.is_set(1));

  const srv_l2evpnactlocalshl_st elsewhere({.shl_label = 1001, .shl_npu = 8});
  EXPECT_EQ(card.create(elsewhere), result_invalid_argument);
}

TEST(SplitHorizon, ARemoteEntryWhoseReplacementFailedIsAddedByTheNextUpdateAndDeletedAsNone) {
  const Card card({.generation = 1});
  srv_l2evpnactremoteshl_st rshl({.rshl_lif = 0x2341, .rshl_esi = 7, .rshl_npu = 0});
  rshl.rshl_port.set(21);
  ASSERT_EQ(card.create(rshl), result_ok);

  inject({.function = "dnxsdk_l2_evpn_add_or_delete_esi_to_peer_id_data", .nth = 2});  // the add after the delete
  rshl.rshl_peer.set(4);
  EXPECT_EQ(card.update(rshl), injected_failure);
  EXPECT_EQ(card.stored(rshl).rshl_peer_data[0], 0xFFFFFFFF);
  EXPECT_THAT(hw::esi_peer.entries(0), IsEmpty());

  // The next update has nothing to delete, and adds the entry.
  calls();
  rshl.rshl_peer.set(5);
  EXPECT_EQ(card.update(rshl), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2_evpn_add_or_delete_esi_to_peer_id_data"),
              ElementsAre(Called("dnxsdk_l2_evpn_add_or_delete_esi_to_peer_id_data", {{"add", 1}, {"peer", 5}})));
  EXPECT_THAT(hw::esi_peer.entries(0), SizeIs(1));

  // A delete of a circuit that has no entry still asks for it; the refusal is only traced.
  inject({.function = "dnxsdk_l2_evpn_add_or_delete_esi_to_peer_id_data", .nth = 2});
  rshl.rshl_peer.set(6);
  EXPECT_EQ(card.update(rshl), injected_failure);
  calls();
  EXPECT_EQ(card.remove(rshl), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2_evpn_add_or_delete_esi_to_peer_id_data"),
              ElementsAre(Called("dnxsdk_l2_evpn_add_or_delete_esi_to_peer_id_data",
                                 {{"add", 0}, {"gport", 0x44002341}, {"member_port", 21}})));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(SplitHorizon, DeletesTakeTheLabelEntriesTheFilterAndTheImlRange) {
  const Card card({.generation = 1});
  srv_l2evpnactlocalshl_st shl({.shl_label = 1000, .shl_npu = 1});
  shl.shl_kind.set(0);
  ASSERT_EQ(card.create(shl), result_ok);
  ASSERT_THAT(hw::evpn_shl_entry.entries(1), SizeIs(3));
  EXPECT_EQ(card.remove(shl), result_ok);
  EXPECT_THAT(hw::evpn_shl_entry.entries(1), IsEmpty());

  srv_evpn_imlrange_st range({.iml_npu = 1});
  range.iml_range_start.set(5000);
  range.iml_range_end.set(6000);
  ASSERT_EQ(card.create(range), result_ok);
  EXPECT_EQ(card.remove(range), result_ok);
  EXPECT_THAT(hw::iml_range.entries(1), ElementsAre(Has({{"start", 5000}, {"end", 6000}, {"enable", 0}})));
}

// The second generation's database entry of a circuit on a bundle names the bundle's trunk; an update changes nothing,
// and a delete that finds no entry succeeds.
TEST(SplitHorizon, ASecondGenerationPeerOnABundleNamesItsTrunk) {
  const Card card({.generation = 2});
  srv_l2evpnactremoteshl_st rshl({.rshl_lif = 0x2341, .rshl_esi = 7, .rshl_npu = 1});
  rshl.rshl_is_bundle.set(1);
  rshl.rshl_trunk.set(0x10000021);
  rshl.rshl_port.set(21);
  rshl.rshl_peer.set(3);
  ASSERT_EQ(card.create(rshl), result_ok);
  EXPECT_THAT(hw::peer_id_esidb.entries(1), ElementsAre(Has({{"peer", 3}, {"esi", 7}, {"target", 0xE000021}})));
  rshl.rshl_peer.set(4);
  EXPECT_EQ(card.update(rshl), result_ok);
  EXPECT_THAT(hw::peer_id_esidb.entries(1), ElementsAre(Has({{"peer", 3}})));
  EXPECT_THAT(hw::esi_peer.entries(1), IsEmpty());

  inject({.function = "dnxsdk_l2_evpn_delete_peer_id_esidb_j2", .result = BCM_E_FULL});
  EXPECT_EQ(card.remove(rshl), code_of(BCM_E_FULL));
  inject({.function = "dnxsdk_l2_evpn_delete_peer_id_esidb_j2", .result = BCM_E_NOT_FOUND});
  EXPECT_EQ(card.remove(rshl), result_ok);
}

// A circuit on bundle 0x200, whose members 0x101 and 0x102 (PP ports 11 and 12) are on NPU 0, and 0x103 on NPU 1.
class RemoteSplitHorizonOnABundle : public testing::Test {
 protected:
  static constexpr uint32_t bundle_ifh = 0x200;

  RemoteSplitHorizonOnABundle() {
    srv_lagport_st bundle({.intf = bundle_ifh});
    bundle.lagport_npu_mask.set(0b11);
    bundle.max_member_count.set(3);
    for (uint32_t slot = 0; slot < 3; ++slot) {
      srv_tmport_st tm_port({.key_ifhandle = 0x101 + slot});
      tm_port.unit.set(slot / 2);
      tm_port.pp_port.set(11 + slot);
      tm_port.voq_base.set(51 + slot);
      EXPECT_EQ(card.create(tm_port), result_ok);
      bundle.mifh.set(slot, 0x101 + slot);
      bundle.sys_port.set(slot, 41 + slot);
      bundle.mbr_npu_id.set(slot, slot / 2);
      bundle.is_local.set(slot, 1);
      bundle.is_active.set(slot, 1);
    }
    EXPECT_EQ(card.create(bundle), result_ok);
    card.mark_baseline();
    rshl.rshl_is_bundle.set(1);
    rshl.rshl_bundle.set(bundle_ifh);
    rshl.rshl_peer.set(3);
    EXPECT_EQ(card.create(rshl), result_ok);
  }

  // The member ports of the ESI calls since the last look at the journal, with their add argument.
  static std::vector<std::pair<int64_t, int64_t>> esi_calls() {
    std::vector<std::pair<int64_t, int64_t>> made;
    for (const asic::JournalEntry& call : calls_to("dnxsdk_l2_evpn_add_or_delete_esi_to_peer_id_data"))
      made.emplace_back(call.arguments.number("add"), call.arguments.number("member_port"));
    return made;
  }

  Card card{{.generation = 1}};
  srv_l2evpnactremoteshl_st rshl{{.rshl_lif = 0x2341, .rshl_esi = 7, .rshl_npu = 0}};
};

TEST_F(RemoteSplitHorizonOnABundle, AnUpdateReplacesTheEntriesOfTheMembersUnderItsOwnTransaction) {
  EXPECT_THAT(hw::esi_peer.entries(0), SizeIs(2));
  EXPECT_EQ(card.stored(rshl).rshl_member_port[1], 12);
  EXPECT_EQ(card.stored(rshl).rshl_peer_data[2], 0xFFFFFFFF);
  EXPECT_TRUE(card.stored(rshl).rshl_peer_data.is_set(2)) << "an entry without a member is marked no entry";

  calls();
  traces();
  rshl.rshl_peer.set(4);
  ASSERT_EQ(card.update(rshl), result_ok);
  const std::vector<asic::JournalEntry> made = calls_to("dnxsdk_l2_evpn_add_or_delete_esi_to_peer_id_data");
  ASSERT_THAT(made, SizeIs(4));
  for (const asic::JournalEntry& call : made) {
    EXPECT_EQ(call.arguments.number("trans"), made.back().arguments.number("trans")) << call;
    EXPECT_EQ(call.arguments.number("peer"), 4) << call;
  }
  EXPECT_THAT(hw::esi_peer.entries(0), SizeIs(2));
  // The members are listed once.
  int listed = 0;
  for (const services::Trace& trace : traces()) listed += trace.text == "local bundle member" ? 1 : 0;
  EXPECT_EQ(listed, 3);
}

// Entry i of NPU n is element n x 64 + i: NPU 1's first member is element 64.
TEST_F(RemoteSplitHorizonOnABundle, TheEntriesOfAnNpuStartAtItsNumberTimesSixtyFour) {
  srv_l2evpnactremoteshl_st second{{.rshl_lif = 0x2342, .rshl_esi = 7, .rshl_npu = 1}};
  second.rshl_is_bundle.set(1);
  second.rshl_bundle.set(bundle_ifh);
  second.rshl_peer.set(3);
  ASSERT_EQ(card.create(second), result_ok);
  const srv_l2evpnactremoteshl_st& stored = card.stored(second);
  EXPECT_EQ(stored.rshl_member_port[64], 13);
  EXPECT_NE(stored.rshl_peer_data[64], 0xFFFFFFFF);
  EXPECT_EQ(stored.rshl_peer_data[65], 0xFFFFFFFF);
  EXPECT_TRUE(stored.rshl_peer_data.is_set(127));
  EXPECT_FALSE(stored.rshl_peer_data.is_set(128));
  EXPECT_FALSE(stored.rshl_peer_data.is_set(63));
  ASSERT_EQ(card.remove(second), result_ok);
  EXPECT_THAT(hw::esi_peer.entries(1), IsEmpty());
}

// Each entry set of the NPU starts afresh, its spare words cleared; a bundle whose members cannot be read fails the
// create with the lookup's answer and leaves the NPU's entries as none.
TEST_F(RemoteSplitHorizonOnABundle, AnEntrySetStartsAfreshAndABundleThatCannotBeReadFailsTheCreate) {
  rshl.rshl_spare.set(1, 9);
  rshl.rshl_peer.set(4);
  ASSERT_EQ(card.update(rshl), result_ok);
  EXPECT_FALSE(card.stored(rshl).rshl_spare.is_set(1));

  srv_l2evpnactremoteshl_st elsewhere{{.rshl_lif = 0x2342, .rshl_esi = 7, .rshl_npu = 0}};
  elsewhere.rshl_is_bundle.set(1);
  elsewhere.rshl_bundle.set(0x999);
  elsewhere.rshl_spare.set(2, 9);
  EXPECT_EQ(card.create(elsewhere), result_object_not_found);
  EXPECT_EQ(card.stored(elsewhere).rshl_peer_data[0], 0xFFFFFFFF);
  EXPECT_TRUE(card.stored(elsewhere).rshl_peer_data.is_set(63));
  EXPECT_FALSE(card.stored(elsewhere).rshl_spare.is_set(2));
  card.remove(elsewhere);
}

TEST_F(RemoteSplitHorizonOnABundle, AnEntryThatAFailedUpdateDeletedIsNotDeletedAgain) {
  calls();
  inject({.function = "dnxsdk_l2_evpn_add_or_delete_esi_to_peer_id_data", .nth = 2});  // the second old entry
  rshl.rshl_peer.set(4);
  EXPECT_EQ(card.update(rshl), injected_failure);
  EXPECT_THAT(esi_calls(), ElementsAre(std::pair{0, 11}, std::pair{0, 12}));

  EXPECT_EQ(card.remove(rshl), result_ok);
  EXPECT_THAT(esi_calls(), ElementsAre(std::pair{0, 12}));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

}  // namespace
