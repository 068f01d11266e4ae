#include "l2intf_test.h"

#include <cerrno>

#include "asic/etm.h"
#include "asic/extlif.h"
#include "asic/oam.h"
#include "asic/srm.h"
#include "interfaces/l2intf.h"
#include "interfaces/l2intf_qos.h"
#include "interfaces/l2intf_server.h"
#include "npu_hardware.h"
#include "tables/cfmnonoff.h"
#include "tables/l2intfrxstats.h"
#include "tables/lagport.h"
#include "tables/qosprofile.h"
#include "tables/tmport.h"

namespace {

using namespace l2intf_test;

constexpr const char* lif_create = "dnxsdk_l2_intf_create";

class L2Intf : public OnBothGenerations {
 protected:
  Card card{{.generation = generation()}};
};
ON_BOTH_GENERATIONS(L2Intf);

srv_l2intf_st on_bundle(uint64_t npu_mask = 0b11) {
  srv_l2intf_st l2intf = sub_interface(npu_mask);
  l2intf.intf_type.set(2);
  l2intf.lagport_gport.set(0x0C000003);
  return l2intf;
}

srv_l2intf_st with_mask(uint64_t npu_mask) {
  srv_l2intf_st l2intf = change();
  l2intf.npu_mask.set(npu_mask);
  return l2intf;
}

TEST_P(L2Intf, EachWantedServiceGetsALifAndACounterUntilTheDelete) {
  srv_l2intf_st l2intf = sub_interface();
  l2intf.gport_id_lif_l2frr.set(0x800051);
  ASSERT_EQ(card.create(l2intf), result_ok);
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(column(hw::lif, npu, "lif"), ElementsAre(0x51, lif));
    EXPECT_THAT(column(hw::vtt, npu, "lif"), ElementsAre(lif));
    EXPECT_EQ(hw::egress_inlif.size(npu), generation() == 1 ? 1 : 0);
  }
  EXPECT_THAT(column(hw::counter, 0, "type"), ElementsAre(19, 20, 51));
  EXPECT_THAT(column(hw::counter, 1, "type"), ElementsAre(20, 51));
  EXPECT_EQ(srv_l2intf_get_sub_vlan_gport(sub_ifh), lif_gport);
  EXPECT_EQ(srv_l2intf_get_sub_vlan_gport(sub_ifh + 1), 0);
  EXPECT_EQ(card.stored(l2intf).encap_id, 0x40000000 | lif) << "the main LIF's, as the SDK answered it";
  EXPECT_EQ(card.stored(l2intf).phy_gport_id, port_gport);
  EXPECT_EQ(hw::force_forward.size(0), 0) << "it does not ask for force forwarding";
  EXPECT_THAT(column(hw::ingress_vlan_edit, 0, "lif"), ElementsAre(lif));
  EXPECT_THAT(column(hw::egress_vlan_edit, 0, "lif"), ElementsAre(0x51, lif)) << "each service's";

  ASSERT_EQ(card.remove(l2intf), result_ok);
  EXPECT_THAT(leftovers(card), IsEmpty());
}

// The framework's values of the port are the sub-interface's own from the scratchpad on.
TEST_P(L2Intf, ThePortsTpidsTypeAndVlanDomainComeWithTheScratchpad) {
  srv_l2intf_st l2intf = sub_interface(0b11);
  l2intf.npu_id.set(1);
  l2intf.npd_port_tpid_1.set(0x9100);
  l2intf.npd_port_tpid_2.set(0x88A8);
  l2intf.npd_vlan_domain.set(5);
  l2intf.npd_intf_type.set(16);
  ASSERT_EQ(card.create(l2intf), result_ok);
  EXPECT_THAT(hw::lif.entries(1),
              ElementsAre(Has({{"tpid_1", 0x9100}, {"tpid_2", 0x88A8}, {"vlan_domain", 5}, {"intf_type", 16}})));
  EXPECT_THAT(hw::lif.entries(0), ElementsAre(Has({{"tpid_1", 0x9100}, {"vlan_domain", 0}})));
}

// The accounts are told of each wanted service's LIF, and a delete tells them the latest failure it met.
TEST_P(L2Intf, TheResourceAccountsFollowTheWantedServicesAndTheDeletesLatestFailure) {
  const bool second = generation() == 2;
  const char* inlif_account = second ? "jericho_inlif1_resource_stats_update" : "jericho_inlif_resource_stats_update";
  srv_l2intf_st l2intf = sub_interface(0b01);
  l2intf.gport_id_lif_l2frr.set(0x800051);
  ASSERT_EQ(card.create(l2intf), result_ok);
  std::vector<asic::JournalEntry> journal = calls();
  EXPECT_THAT(
      journal,
      Contains(Called(inlif_account, {{"operation", 1}, {"sdk_result", 0}, {"kind", 1}, {"count", 1}})).Times(1));
  EXPECT_THAT(journal,
              Contains(Called("jericho_encap_resource_stats_update", {{"operation", 1}, {"kind", 12}})).Times(2));
  EXPECT_THAT(journal,
              Contains(Called("jericho_encap_AC_resource_stats_update", {{"operation", 1}, {"kind", 2}, {"count", 1}}))
                  .Times(second ? 2 : 0));

  inject({.function = "dnxsdk_l2_intf_delete"});  // the main LIF's
  EXPECT_EQ(card.remove(l2intf), injected_failure);
  journal = calls();
  EXPECT_THAT(journal, Not(Contains(Called(inlif_account))));
  EXPECT_THAT(journal, Contains(Called("jericho_encap_resource_stats_update",
                                       {{"operation", 0}, {"sdk_result", BCM_E_INTERNAL}, {"kind", 12}}))
                           .Times(1));
  EXPECT_THAT(journal,
              Contains(Called("jericho_encap_AC_resource_stats_update", {{"operation", 0}})).Times(second ? 1 : 0));

  ASSERT_EQ(card.remove(l2intf), result_ok);
  journal = calls();
  EXPECT_THAT(journal, Contains(Called(inlif_account, {{"operation", 2}, {"sdk_result", 0}, {"kind", 1}})).Times(1));
  EXPECT_THAT(journal, Contains(Called("jericho_isem1_resource_stats_update",
                                       {{"operation", 2}, {"kind", 1}, {"count", second ? 6 : 4}})));
}

// On a single-line-card datapath the ext-LIF carries the sub-interface's L2 protocol flags while it has the LIF.
TEST(L2IntfSingleCard, TheExtLifCarriesTheProtocolFlagsUntilTheDelete) {
  const Card card({.settings = {{"single_lc_datapath", 1}}});
  for (const uint32_t npu : {0, 1})
    ASSERT_EQ(card.create(srv_extlif_st({.ifhandle = sub_ifh, .npu_id = npu})), result_ok);
  srv_l2intf_st l2intf = sub_interface(0b11);
  l2intf.l2intf_fwd_proto.set(0x400);
  l2intf.force_fwd_changed.set(1);
  ASSERT_EQ(card.create(l2intf), result_ok);
  for (const uint32_t npu : {0, 1}) {
    EXPECT_EQ(card.stored(srv_extlif_st({.ifhandle = sub_ifh, .npu_id = npu})).l2intf_proto, 0x400) << npu;
    EXPECT_EQ(card.stored(srv_extlif_st({.ifhandle = sub_ifh, .npu_id = npu})).lif, lif_gport) << npu;
  }
  EXPECT_EQ(card.stored(l2intf).force_fwd_changed, 0);
  EXPECT_EQ(card.stored(l2intf).create_trans_id, card.stored(l2intf).trans_id);

  // An update that sets and clears them at once leaves them cleared.
  srv_l2intf_st both = change(0x20000 | 0x40000);
  both.l2intf_fwd_proto.set(0x400);
  ASSERT_EQ(card.update(both), result_ok);
  EXPECT_EQ(card.stored(srv_extlif_st({.ifhandle = sub_ifh, .npu_id = 1})).l2intf_proto, 0);

  // An NPU that leaves takes them off its ext-LIF, and one that joins puts them on.
  srv_l2intf_st flags = change(0x20000);
  flags.l2intf_fwd_proto.set(0x400);
  ASSERT_EQ(card.update(flags), result_ok);
  srv_l2intf_st narrower = change();
  narrower.npu_mask.set(0b01);
  ASSERT_EQ(card.update(narrower), result_ok);
  EXPECT_EQ(card.stored(srv_extlif_st({.ifhandle = sub_ifh, .npu_id = 1})).l2intf_proto, 0);
  EXPECT_EQ(card.stored(srv_extlif_st({.ifhandle = sub_ifh, .npu_id = 0})).l2intf_proto, 0x400);
  srv_l2intf_st wider = change();
  wider.npu_mask.set(0b11);
  ASSERT_EQ(card.update(wider), result_ok);
  EXPECT_EQ(card.stored(srv_extlif_st({.ifhandle = sub_ifh, .npu_id = 1})).l2intf_proto, 0x400);

  ASSERT_EQ(card.remove(l2intf), result_ok);
  for (const uint32_t npu : {0, 1}) {
    EXPECT_EQ(card.stored(srv_extlif_st({.ifhandle = sub_ifh, .npu_id = npu})).l2intf_proto, 0) << npu;
    EXPECT_EQ(card.stored(srv_extlif_st({.ifhandle = sub_ifh, .npu_id = npu})).lif, 0) << npu;
  }
}

// The VLAN translation of the main LIF follows its own bits and those of a flow point that goes; with both, the
// entry is taken off twice.
TEST_P(L2Intf, TheVlanTranslationFollowsItsBitsAndAFlowPointThatGoes) {
  srv_l2intf_st with_unicast = sub_interface(0b01);
  with_unicast.gport_id_lif_v4uc.set(0x800000 | (lif + 1));
  ASSERT_EQ(card.create(with_unicast), result_ok);
  const auto vtt_operations = [] {
    std::vector<int64_t> operations;
    for (const asic::JournalEntry& call : calls_to("dnxsdk_l2_intf_lif_vtt_program"))
      operations.push_back(call.arguments.number("operation"));
    return operations;
  };
  calls();
  const struct {
    uint32_t update_op;
    std::vector<int64_t> operations;
    size_t entries;
  } steps[] = {
      {0x4, {vtt_remove}, 0},
      {0x2, {vtt_program}, 1},
      {0x4000, {vtt_remove}, 0},
      {0x2, {vtt_program}, 1},
      {0x4000 | 0x4, {vtt_remove, vtt_remove}, 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.update_op);
    ASSERT_EQ(card.update(change(step.update_op)), result_ok);
    EXPECT_EQ(vtt_operations(), step.operations) << "only the main LIF's entry";
    EXPECT_EQ(hw::vtt.size(0), step.entries);
  }
}

// Elsewhere the protocol-flag bits of an update touch nothing, not even the result of the LIF's earlier steps.
TEST_P(L2Intf, ProtocolFlagBitsOutsideASingleLineCardLeaveTheLifUpdatesResultAlone) {
  ASSERT_EQ(card.create(sub_interface(0b01)), result_ok);
  const auto updated = [] {
    const std::vector<services::Trace> seen = traces();
    return std::ranges::count_if(seen, [](const services::Trace& trace) { return trace.text == "LIFs updated"; });
  };
  srv_l2intf_st flags = change(0x1 | 0x20000);
  flags.l2intf_fwd_proto.set(0x800);
  traces();
  ASSERT_EQ(card.update(flags), result_ok);
  EXPECT_EQ(updated(), 1);

  inject({.function = "dnx_rewrite_profile_egress"});
  ASSERT_EQ(card.update(flags), result_ok);
  EXPECT_EQ(updated(), 0) << "the rewrite failed";
  EXPECT_EQ(card.stored(srv_extlif_st({.ifhandle = sub_ifh, .npu_id = 0})).l2intf_proto, 0);
}

// In ETM mode a second-generation sub-interface has an egress in-LIF too, as a first-generation one always has.
class L2IntfInEtmMode : public OnBothGenerations {
 protected:
  Card card{{.generation = generation(), .settings = {{"etm_mode", 1}}}};
};
ON_BOTH_GENERATIONS(L2IntfInEtmMode);

// The ETM query names the sub-interface, its type and parent, and whether it is on a bundle.
TEST(L2IntfEtmQuery, NamesTheSubInterfaceAndWhetherItIsOnABundle) {
  const Card card({.generation = 2, .settings = {{"etm_mode", 1}}});
  for (const uint32_t lagport_gport : {0U, 0x0C000003U}) {
    SCOPED_TRACE(lagport_gport);
    srv_l2intf_st l2intf = sub_interface(0b01);
    l2intf.intf_type.set(5);
    l2intf.lagport_gport.set(lagport_gport);
    calls();
    ASSERT_EQ(card.create(l2intf), result_ok);
    EXPECT_THAT(calls_to("dnxsdk_is_intf_in_etm_mode"),
                Contains(Called("dnxsdk_is_intf_in_etm_mode", {{"intf", sub_ifh},
                                                               {"intf_type", 5},
                                                               {"parent_intf", port_ifh},
                                                               {"on_bundle", lagport_gport != 0 ? 1 : 0}})));
    EXPECT_EQ(card.remove(l2intf), result_ok);
    EXPECT_THAT(leftovers(card), IsEmpty());
  }
}

TEST_P(L2IntfInEtmMode, ALifThatTheDeleteCouldNotRemoveKeepsTheObjectForARepeatedDelete) {
  srv_l2intf_st l2intf = sub_interface(0b01);
  l2intf.force_fwd_enable.set(1);
  l2intf.force_fwd_ctx.set(0x77);
  l2intf.trap_gport_id.set(0x2C000011);
  l2intf.netflow_enable.set(3);
  ASSERT_EQ(card.create(l2intf), result_ok);
  ASSERT_EQ(hw::egress_inlif.size(0), 1);
  EXPECT_THAT(hw::force_forward.entries(0), ElementsAre(Has({{"pp_port", port_gport}, {"enable", 1}})));

  inject({.function = "dnxsdk_l2_intf_delete"});
  EXPECT_EQ(card.remove(l2intf), injected_failure);
  EXPECT_THAT(column(hw::lif, 0, "lif"), ElementsAre(lif));
  EXPECT_THAT(hw::force_forward.entries(0), ElementsAre(Has({{"enable", 0}})));
  EXPECT_THAT(hw::netflow_port_class.entries(0), ElementsAre(Has({{"port_class", 3}, {"enable", 0}})));
  const srv_l2intf_st& kept = card.stored(l2intf);
  EXPECT_EQ(kept.force_fwd_enable, 0);
  EXPECT_EQ(kept.force_fwd_ctx, 0);
  EXPECT_EQ(kept.force_fwd_changed, 0);

  EXPECT_EQ(card.remove(l2intf), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_recycle_etm_flp_entry_add_del"), SizeIs(generation() == 2 ? 2 : 0))
      << "only the second generation has recycle entries";
  EXPECT_THAT(leftovers(card), IsEmpty());
}

// A step of making the main LIF that fails is the create's answer, except that the second generation makes do
// without the ingress QoS map.
TEST_P(L2IntfInEtmMode, AFailedStepOfTheMainLifIsTheCreatesAnswer) {
  const struct {
    const char* function;
    uint32_t l2_intf_type;
    bool fails_on_second_generation;
  } steps[] = {{"dnxsdk_l2_egress_inlif_add", 0, true},
               {"dnxsdk_l2_intf_map_attach", 0, false},
               {"dnxsdk_l2_port_learn_set", 5, true}};
  for (uint32_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].function);
    srv_l2intf_st l2intf = sub_interface(0b01);
    l2intf.intf.set(sub_ifh + i);
    l2intf.gport_id_lif.set(lif_gport + i);
    l2intf.l2_intf_type.set(steps[i].l2_intf_type);
    inject({.function = steps[i].function});
    const bool fails = generation() == 1 || steps[i].fails_on_second_generation;
    EXPECT_EQ(card.create(l2intf), fails ? injected_failure : result_ok);
  }
}

// The egress in-LIF holds the LIF's out-LIF, its port or bundle, the LIF (in its VLAN-port form on the first
// generation), the ingress failover id and the tag format and VLANs of the ingress rewrite; only the second
// generation counts it.
TEST_P(L2IntfInEtmMode, TheEgressInLifHoldsTheLifsPortAndIngressRewrite) {
  const bool second = generation() == 2;
  srv_l2intf_st l2intf = sub_interface(0b01);
  l2intf.sys_port_id.set(41);
  l2intf.ing_failover_id.set(0, 77);
  l2intf.rewrite_info_ingress.set({.type = 17, .vlan_1 = 100, .vlan_2 = 200});
  ASSERT_EQ(card.create(l2intf), result_ok);
  srv_l2intf_st bundled = on_bundle(0b01);
  bundled.intf.set(sub_ifh + 1);
  bundled.gport_id_lif.set(lif_gport + 1);
  bundled.vlan_port_gport.set(0x44000000 | (lif_gport + 1));
  ASSERT_EQ(card.create(bundled), result_ok);
  EXPECT_THAT(hw::egress_inlif.entries(0),
              UnorderedElementsAre(Has({{"local_outlif", lif},
                                        {"port", 41},
                                        {"gport", second ? lif_gport : 0x44000000 | lif_gport},
                                        {"failover_id", 77},
                                        {"tag_format", 3},
                                        {"vlan_1", 100},
                                        {"vlan_2", 200},
                                        {"counted", second ? 1 : 0}}),
                                   Has({{"local_outlif", lif + 1}, {"port", 0x0C000003}})));
}

class L2IntfRewrite : public OnBothGenerations {
 protected:
  Card card{{.generation = generation(), .settings = {{"etm_mode", 1}}}};
};
ON_BOTH_GENERATIONS(L2IntfRewrite);

// A rewrite writes the egress in-LIF again, in its place, with the new ingress rewrite: the first generation's in
// any mode, the second's in ETM mode.
TEST_P(L2IntfRewrite, ARewriteWritesTheEgressInLifAgain) {
  ASSERT_EQ(card.create(sub_interface(0b01)), result_ok);
  srv_l2intf_st rewrite = change(0x1);
  rewrite.rewrite_info_ingress.set({.type = 17, .vlan_1 = 100, .vlan_2 = 200});
  ASSERT_EQ(card.update(rewrite), result_ok);
  EXPECT_THAT(hw::egress_inlif.entries(0), ElementsAre(Has({{"tag_format", 3}, {"vlan_1", 100}, {"vlan_2", 200}})));
}

// The transmit counter moves to the egress in-LIF in ETM mode; where it cannot, the recycle entries go again.
TEST(L2IntfEtm, ATransmitCounterThatCannotMoveTakesTheRecycleEntriesBack) {
  const Card card({.settings = {{"etm_mode", 1}}});
  inject({.function = "dnxsdk_update_intftx_stats_id_for_etm"});
  EXPECT_EQ(card.create(sub_interface(0b01)), injected_failure);
  EXPECT_EQ(hw::etm_port_entry.size(0), 0);
  EXPECT_EQ(card.retry(change()), result_ok);
  EXPECT_EQ(hw::etm_port_entry.size(0), 1);
}

// In ETM mode each update writes a bundle sub-interface's recycle entries again on every NPU; a port's are left to
// the LIF's create and delete.
TEST(L2IntfEtm, AnUpdateWritesABundlesRecycleEntriesAgain) {
  const Card card({.settings = {{"etm_mode", 1}}});
  ASSERT_EQ(card.create(on_bundle(0b11)), result_ok);
  srv_l2intf_st on_port = sub_interface(0b01);
  on_port.intf.set(sub_ifh + 1);
  on_port.gport_id_lif.set(lif_gport + 1);
  ASSERT_EQ(card.create(on_port), result_ok);
  ASSERT_EQ(hw::bundle_etm_recycle.erase(1, {sub_ifh, lif}), BCM_E_NONE);
  ASSERT_EQ(hw::etm_port_entry.erase(0, {port_gport, sub_ifh + 1, lif_gport + 1}), BCM_E_NONE);

  ASSERT_EQ(card.update(change()), result_ok);
  srv_l2intf_st port_change = change();
  port_change.intf.set(sub_ifh + 1);
  ASSERT_EQ(card.update(port_change), result_ok);
  EXPECT_EQ(hw::bundle_etm_recycle.size(1), 1);
  EXPECT_EQ(hw::etm_port_entry.size(0), 0);
}

// In ETM mode an update of an untagged sub-interface marks its port's in-LIF for untagged ETM traffic; other kinds
// leave the port alone.
TEST(L2IntfEtm, AnUntaggedSubInterfaceMarksItsPortAtEachUpdate) {
  const Card card({.settings = {{"etm_mode", 1}}});
  srv_l2intf_st untagged = sub_interface(0b01);
  untagged.l2_intf_type.set(2);
  ASSERT_EQ(card.create(untagged), result_ok);
  srv_l2intf_st other = sub_interface(0b01);
  other.intf.set(sub_ifh + 1);
  other.gport_id_lif.set(lif_gport + 1);
  other.l2_port_id.set(port_gport + 1);
  ASSERT_EQ(card.create(other), result_ok);
  EXPECT_EQ(hw::port_etm_untagged.size(0), 0);

  ASSERT_EQ(card.update(change()), result_ok);
  srv_l2intf_st other_change = change();
  other_change.intf.set(sub_ifh + 1);
  ASSERT_EQ(card.update(other_change), result_ok);
  EXPECT_THAT(hw::port_etm_untagged.entries(0), ElementsAre(Has({{"port", port_gport}, {"enable", 1}})));
}

// An NPU that leaves forgets its egress in-LIF, so that when it comes back the in-LIF is made anew.
TEST_P(L2IntfInEtmMode, AnNpuThatComesBackGetsAnEgressInLifAnew) {
  ASSERT_EQ(card.create(sub_interface(0b11)), result_ok);
  ASSERT_EQ(card.update(with_mask(0b01)), result_ok);
  EXPECT_EQ(hw::egress_inlif.size(1), 0);
  ASSERT_EQ(card.update(with_mask(0b11)), result_ok);
  EXPECT_EQ(hw::egress_inlif.size(1), 1);
}

// The 802.1X entries, the spanning-tree tag and a first-generation multicast LIF's ESEM entry outlive the LIF in the
// hardware, so that each of the delete's steps must take its own off.
TEST_P(L2Intf, TheDeleteTakesOffWhatOutlivesTheLif) {
  srv_l2intf_st l2intf = sub_interface(0b11);
  l2intf.sa_enable.set(1);
  ASSERT_EQ(card.create(l2intf), result_ok);
  srv_l2intf_st tag = change(0x100);
  tag.mstag.set(4);
  ASSERT_EQ(card.update(tag), result_ok);
  srv_l2intf_st multicast = sub_interface(0b01);
  multicast.intf.set(sub_ifh + 1);
  multicast.gport_id_lif.set(lif_gport + 1);
  multicast.l2_intf_type.set(5);
  multicast.vsi.set(1);
  ASSERT_EQ(card.create(multicast), result_ok);
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(column(hw::dot1x_check, npu, "vlan"), ElementsAre(10, 20));
    EXPECT_THAT(column(hw::lif_mstag, npu, "lif"), ElementsAre(lif));
  }
  EXPECT_THAT(column(hw::esem, 0, "lif"), ElementsAre(lif + 1));

  ASSERT_EQ(card.remove(l2intf), result_ok);
  ASSERT_EQ(card.remove(multicast), result_ok);
  card.remove(srv_extlif_st({.ifhandle = sub_ifh + 1, .npu_id = 0}));
  EXPECT_THAT(leftovers(card), IsEmpty());
}

// 802.1X checks the VLANs of a list whose first entry is customer-tagged, on every NPU; any other match has none.
TEST_P(L2Intf, TheSourceCheckNeedsAVlanListWhoseFirstEntryIsCustomerTagged) {
  srv_l2intf_st customer = sub_interface(0b11);
  customer.sa_enable.set(1);
  srv_l2intf_st service = sub_interface(0b11);
  service.intf.set(sub_ifh + 1);
  service.gport_id_lif.set(lif_gport + 1);
  service.sa_enable.set(1);
  match_encap_list_t list = vlan_list({30, 40});
  list.entries[0].tpid = 0x88A8;
  service.match_encap_list.set(list);
  srv_l2intf_st untagged = sub_interface(0b11);
  untagged.intf.set(sub_ifh + 2);
  untagged.gport_id_lif.set(lif_gport + 2);
  untagged.sa_enable.set(1);
  untagged.match_criteria.set(20);
  untagged.match_encap_list.set(vlan_list({50}));
  for (const srv_l2intf_st& l2intf : {customer, service, untagged}) ASSERT_EQ(card.create(l2intf), result_ok);

  for (const uint32_t npu : {0, 1}) EXPECT_THAT(column(hw::dot1x_check, npu, "vlan"), ElementsAre(10, 20));
}

// The ingress failover id goes into the LIF unless there is none or EVPN's balancing mode keeps it out; only a
// multicast TX interface's LIF takes the VSI and the administrative state, and it takes no failover id in place of
// none.
TEST_P(L2Intf, TheLifTakesTheFailoverIdsVsiAndAdminStateThatItsKindCallsFor) {
  struct Case {
    uint32_t ingress_failover_id;
    uint8_t protection_mode;
    uint8_t evpn_lb_mode;
    uint32_t l2_intf_type;
    int64_t failover_in_lif;
  };
  const Case cases[] = {{77, 0, 0, 0, 77},    {77, 3, 1, 0, 0xFFFF}, {77, 3, 2, 0, 77}, {77, 3, 3, 0, 77},
                        {0, 0, 0, 0, 0xFFFF}, {0, 0, 0, 5, 0},       {77, 3, 4, 5, 0}};
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    srv_l2intf_st l2intf = sub_interface(0b01);
    l2intf.intf.set(sub_ifh + i);
    l2intf.gport_id_lif.set(lif_gport + i);
    l2intf.ing_failover_id.set(0, cases[i].ingress_failover_id);
    l2intf.egr_failover_id.set(0, 90 + i);
    l2intf.protection_mode.set(cases[i].protection_mode);
    l2intf.evpn_lb_mode.set(cases[i].evpn_lb_mode);
    l2intf.l2_intf_type.set(cases[i].l2_intf_type);
    l2intf.vsi.set(30);
    l2intf.admin_up.set(0);
    ASSERT_EQ(card.create(l2intf), result_ok) << i;
    const bool multicast = cases[i].l2_intf_type == 5;
    EXPECT_THAT(hw::lif.entries_where(0, {{"lif", lif + i}}),
                ElementsAre(Has({{"ingress_failover_id", cases[i].failover_in_lif},
                                 {"egress_failover_id", 90 + i},
                                 {"vsi", multicast ? 30 : 0},
                                 {"admin_up", multicast ? 0 : 1}})))
        << i;
  }
}

// An update reaches every service LIF, each other than the main one by its service gport, and sets IP subscribers
// on each as the object says.
TEST_P(L2Intf, AnUpdateSetsTheSubscribersOfEachServiceLif) {
  srv_l2intf_st with_unicast = sub_interface(0b01);
  with_unicast.gport_id_lif_v4uc.set(0x800000 | (lif + 1));
  ASSERT_EQ(card.create(with_unicast), result_ok);

  for (const uint8_t enable : {1, 0}) {
    srv_l2intf_st subscribers = change(0x80000);
    subscribers.is_ipsub_enable.set(enable);
    ASSERT_EQ(card.update(subscribers), result_ok);
    EXPECT_THAT(hw::lif_subscribers.entries(0),
                ElementsAre(Has({{"lif", lif}, {"enable", enable}}), Has({{"lif", lif + 1}, {"enable", enable}})));
  }
  EXPECT_EQ(card.stored(with_unicast).gport_id_lif_v4uc, 0xA00000 | (lif + 1));
  EXPECT_EQ(card.stored(with_unicast).gport_id_lif, lif_gport);
}

TEST_P(L2Intf, WithoutItsPortTheCreateAsksToBeTriedAgain) {
  srv_l2intf_st l2intf = sub_interface();
  l2intf.port_intf.clear();
  EXPECT_EQ(card.create(l2intf), tuk_gulvatno{EAGAIN});
  EXPECT_EQ(hw::lif.size(0), 1);
  EXPECT_EQ(hw::lif.size(1), 0);
  EXPECT_FALSE(card.stored(l2intf).old_npu_mask.is_set());
}

TEST_P(L2Intf, TagFormatsAndMatchAccountsDifferByGeneration) {
  const bool first = generation() == 1;
  srv_l2intf_st l2intf = sub_interface(0b01);
  l2intf.match_encap_list.edit().count = 255;  // counts as 64
  l2intf.match_encap_list.edit().entries[0].second_tag = 1;
  ASSERT_EQ(card.create(l2intf), result_ok);
  const auto journal = calls();
  EXPECT_THAT(journal, Contains(Called("jericho_isem1_resource_stats_update", {{"count", first ? 64 : 128}})));
  EXPECT_THAT(
      journal,
      Contains(Called("jericho_isem2_resource_stats_update", {{"count", 65}, {"kind", 8}})).Times(first ? 1 : 0));

  struct Case {
    uint8_t type;
    uint32_t tpid;
    int format;
  };
  for (const Case& test : {Case{1, 0x8100, 2},
                           {1, 0x88A8, 255},
                           {2, 0x8100, first ? 6 : 8},
                           {2, 0x88A8, 255},
                           {16, 0x88A8, 1},
                           {17, 0x88A8, 3},
                           {18, 0x8100, 4},
                           {18, 0x88A8, 255},
                           {32, 0x88A8, 5},
                           {33, 0x88A8, 7},
                           {34, 0x8100, 6},
                           {34, 0x88A8, 255},
                           {0, 0x8100, 0},
                           {35, 0x8100, 0}}) {
    srv_l2intf_st rewrite = change(0x1);
    rewrite.rewrite_info_ingress.set({.type = test.type, .tpid = test.tpid});
    ASSERT_EQ(card.update(rewrite), result_ok);
    EXPECT_THAT(column(hw::ingress_vlan_edit, 0, "tag_format"), ElementsAre(test.format));
  }
}

// Each kind of match counts its exact-match entries for the accounts, the first generation one more in the first
// table; an exact match on a VLAN list needs none in the second.
TEST_P(L2Intf, EachKindOfMatchCountsItsExactMatchEntries) {
  const bool first = generation() == 1;
  const struct {
    uint8_t criteria;
    uint8_t exact;
    int64_t isem1;
  } matches[] = {{20, 0, first ? 2 : 1}, {4, 0, first ? 7 : 6}, {3, 1, first ? 4 : 1}};
  for (uint32_t i = 0; i < std::size(matches); ++i) {
    SCOPED_TRACE(i);
    srv_l2intf_st l2intf = sub_interface(0b01);
    l2intf.intf.set(sub_ifh + i);
    l2intf.gport_id_lif.set(lif_gport + i);
    l2intf.match_criteria.set(matches[i].criteria);
    l2intf.exact_match.set(matches[i].exact);
    l2intf.match_encap_list_inner.set(vlan_list({5, 6}));
    calls();
    ASSERT_EQ(card.create(l2intf), result_ok);
    const std::vector<asic::JournalEntry> journal = calls();
    EXPECT_THAT(journal, Contains(Called("jericho_isem1_resource_stats_update",
                                         {{"operation", 1}, {"count", matches[i].isem1}})));
    EXPECT_THAT(journal, Not(Contains(Called("jericho_isem2_resource_stats_update"))));
  }
}

TEST_P(L2Intf, TheReceiveStatisticsFollowTheMaskOfEachUpdate) {
  ASSERT_EQ(card.create(sub_interface(0b11)), result_ok);
  ASSERT_EQ(card.update(with_mask(0b10)), result_ok);
  EXPECT_EQ(card.stored(srv_l2intfrxstats_st({.stats_type = 19, .ifhandle = sub_ifh})).npu_bitmap, 0b10);

  // With no NPU left, the delete still takes them along.
  ASSERT_EQ(card.update(with_mask(0)), result_ok);
  ASSERT_EQ(card.remove(change()), result_ok);
  EXPECT_THAT(leftovers(card), IsEmpty());
}

// A joining NPU whose LIF cannot be made ends with the SDK's result as it is, which the NPU walked after it turns into
// its code; a walk that ends on it answers the result as it is.
TEST_P(L2Intf, AFailureOnOneNpuOutlastsTheSuccessOfTheNext) {
  struct Case {
    uint64_t created_on;
    uint32_t failing_npu;
    int sdk_result;
    tuk_gulvatno answer;
  };
  for (const Case& c : {Case{0b10, 0, BCM_E_INTERNAL, 0x4F9C4100}, Case{0b10, 0, BCM_E_RESOURCE, 0x4F9C2200},
                        Case{0b01, 1, BCM_E_INTERNAL, static_cast<tuk_gulvatno>(BCM_E_INTERNAL)},
                        Case{0b01, 1, BCM_E_RESOURCE, static_cast<tuk_gulvatno>(BCM_E_RESOURCE)}}) {
    SCOPED_TRACE(testing::Message() << "NPU " << c.failing_npu << ", " << c.sdk_result);
    ASSERT_EQ(card.create(sub_interface(c.created_on)), result_ok);
    inject({.function = lif_create, .npu = c.failing_npu, .result = c.sdk_result});
    EXPECT_EQ(card.update(with_mask(0b11)), c.answer);
    lift_faults();
    ASSERT_EQ(card.remove(change()), result_ok);
  }

  // When both join and fail, the first failure is the answer, in its code: the second does not hide it.
  ASSERT_EQ(card.create(sub_interface(0b11)), result_ok);
  ASSERT_EQ(card.update(with_mask(0)), result_ok);
  inject({.function = lif_create, .npu = 0, .result = BCM_E_RESOURCE});
  inject({.function = lif_create, .npu = 1});
  EXPECT_EQ(card.update(with_mask(0b11)), tuk_gulvatno{0x4F9C2200});
  lift_faults();
  ASSERT_EQ(card.remove(change()), result_ok);
}

// An NPU whose LIFs cannot all be made as it joins, by the first LIF create there or by that of the main LIF after the
// IPv4 unicast LIF, is joined again by the retry, which makes its LIFs; a later update changes them there as on an NPU
// that stays, and the delete takes them away. One that leaves before a retry gives back what the join made, and joins
// afresh; the delete too takes it from one that was never retried; a reprogram makes it as the others.
TEST_P(L2Intf, AFailedJoinIsFinishedByItsRetry) {
  srv_l2intf_st l2intf = sub_interface(0b01);
  l2intf.bvi_intf.set(0x900);
  l2intf.gport_id_lif_v4uc.set(0x800049);
  const auto join_fails = [&](uint64_t nth) {
    EXPECT_EQ(card.create(l2intf), result_ok);
    inject({.function = lif_create, .npu = 1, .nth = nth});
    EXPECT_EQ(card.update(with_mask(0b11)), static_cast<tuk_gulvatno>(BCM_E_INTERNAL)) << "as the SDK gave it";
    lift_faults();
    EXPECT_EQ(column(hw::lif, 1, "lif"), nth == 1 ? std::vector<int64_t>{} : std::vector<int64_t>{0x49});
  };
  const auto made_on_both = [] {
    for (const uint32_t npu : {0, 1}) {
      EXPECT_THAT(column(hw::lif, npu, "lif"), ElementsAre(0x49, lif)) << "NPU " << npu;
      EXPECT_THAT(column(hw::vtt, npu, "lif"), ElementsAre(lif)) << "NPU " << npu;
    }
  };
  // A joining NPU's LIF takes no map of the profile: the map's bit attaches it where the LIF stays.
  const auto attaches_map = [&] {
    srv_l2intf_st map = change(0x8);
    map.qosprofile_id.set(9);
    EXPECT_EQ(card.update(map), result_ok);
    EXPECT_THAT(hw::lif_qos_map.entries(1), Contains(Has({{"lif", lif}, {"map_id", 9}})));
  };

  for (const uint64_t nth : {1, 2}) {
    SCOPED_TRACE(nth);
    join_fails(nth);
    ASSERT_EQ(card.retry(change()), result_ok);
    made_on_both();
    attaches_map();
    EXPECT_EQ(card.remove(change()), result_ok);
    EXPECT_THAT(leftovers(card), IsEmpty());

    join_fails(nth);
    ASSERT_EQ(card.update(with_mask(0b01)), result_ok);
    EXPECT_EQ(hw::lif.size(1), 0);
    ASSERT_EQ(card.update(with_mask(0b11)), result_ok);
    made_on_both();
    EXPECT_EQ(card.remove(change()), result_ok);
    EXPECT_THAT(leftovers(card), IsEmpty());

    join_fails(nth);
    EXPECT_EQ(card.remove(change()), result_ok);
    EXPECT_THAT(leftovers(card), IsEmpty());

    join_fails(nth);
    srv_l2intf_st again = change();
    again.request_op = vog_request_reprogram;
    ASSERT_EQ(card.update(again), result_ok);
    made_on_both();
    attaches_map();
    EXPECT_EQ(card.remove(change()), result_ok);
    EXPECT_THAT(leftovers(card), IsEmpty());
  }
}

TEST_P(L2Intf, UnicastLifsComeAndGoAndAFailedOneFailsTheUpdate) {
  ASSERT_EQ(card.create(sub_interface(0b01)), result_ok);
  srv_l2intf_st routed = change(0x200 | 0x100);  // the MSTP tag's success must not hide it
  routed.bvi_intf.set(0x900);
  routed.gport_id_lif_v4uc.set(0x800049);
  routed.gport_id_lif_v6uc.set(0x800050);
  inject({.function = lif_create});
  EXPECT_EQ(card.update(routed), injected_failure);
  calls();
  EXPECT_EQ(card.update(routed), result_ok);
  EXPECT_THAT(column(hw::lif, 0, "gport"), ElementsAre(0xA00049, 0xA00050, lif_gport));
  EXPECT_THAT(calls_to("jericho_encap_resource_stats_update"),
              ElementsAre(Called("jericho_encap_resource_stats_update", {{"operation", 1}, {"kind", 12}}),
                          Called("jericho_encap_resource_stats_update", {{"operation", 1}, {"kind", 12}})))
      << "each unicast LIF that came";

  calls();
  ASSERT_EQ(card.update(change(0x400)), result_ok);
  EXPECT_THAT(calls_to("jericho_encap_resource_stats_update"),
              ElementsAre(Called("jericho_encap_resource_stats_update", {{"operation", 0}, {"kind", 12}}),
                          Called("jericho_encap_resource_stats_update", {{"operation", 0}, {"kind", 12}})))
      << "each unicast LIF that went";
  EXPECT_EQ(card.stored(routed).l2_intf_update_op, 0) << "the next update must not delete them again";
  EXPECT_THAT(column(hw::lif, 0, "lif"), ElementsAre(lif));
  EXPECT_THAT(column(hw::counter, 0, "type"), ElementsAre(19, 20));
  EXPECT_EQ(card.stored(routed).gport_id_lif_v6uc, 0xFFFFFFFF);
  EXPECT_EQ(card.stored(routed).bvi_intf, 0);
}

TEST_P(L2Intf, AFlowPointThatGoesIsTakenOutWithItsOldMatch) {
  srv_l2intf_st l2intf = sub_interface(0b01);
  l2intf.sa_enable.set(1);
  l2intf.l2_intf_type.set(3);
  ASSERT_EQ(card.create(l2intf), result_ok);
  EXPECT_THAT(column(hw::dot1x_check, 0, "vlan"), ElementsAre(10, 20));

  srv_l2intf_st request = change();
  request.efp_present.set(0);
  request.match_encap_list.set(vlan_list({30}));
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_EQ(hw::vtt.size(0) + hw::dot1x_check.size(0), 0);
  EXPECT_THAT(column(hw::port_default_lif, 0, "gport"), ElementsAre(0x901005));

  request.efp_present.set(1);
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_EQ(hw::vtt.size(0), 1);
  EXPECT_THAT(column(hw::dot1x_check, 0, "vlan"), ElementsAre(30));
  EXPECT_THAT(column(hw::port_default_lif, 0, "gport"), ElementsAre(lif_gport));
}

// No delete reaches an NPU that leaves the mask again, so a LIF left there fails the update on either generation.
TEST_P(L2Intf, ALeavingNpuWhoseLifStaysFailsTheUpdate) {
  ASSERT_EQ(card.create(sub_interface(0b11)), result_ok);
  inject({.function = "dnxsdk_l2_intf_delete", .npu = 1, .result = BCM_E_RESOURCE});
  EXPECT_EQ(card.update(with_mask(0b01)), 0x4F9C2200U);
  EXPECT_THAT(column(hw::lif, 1, "lif"), ElementsAre(lif));
}

// Asked to program itself afresh, a sub-interface deletes what the old state made and creates the new state; a delete
// that fails creates nothing.
TEST_P(L2Intf, AReprogramDeletesTheOldLifsAndMakesTheNewOnes) {
  ASSERT_EQ(card.create(sub_interface(0b01)), result_ok);
  srv_l2intf_st again = change();
  again.request_op = vog_request_reprogram;
  again.npu_mask.set(0b11);
  again.gport_id_lif.set(lif_gport + 1);
  ASSERT_EQ(card.update(again), result_ok);
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(column(hw::lif, npu, "lif"), ElementsAre(lif + 1)) << npu;
    EXPECT_THAT(column(hw::vtt, npu, "lif"), ElementsAre(lif + 1)) << npu;
  }

  again.gport_id_lif.set(lif_gport + 2);
  inject({.function = "dnxsdk_l2_intf_delete", .npu = 1});
  calls();
  EXPECT_EQ(card.update(again), injected_failure);
  EXPECT_THAT(calls_to(lif_create), IsEmpty());
  EXPECT_THAT(column(hw::lif, 1, "lif"), ElementsAre(lif + 1));
}

// A source-MAC event adds its MAC on each VLAN of every NPU or removes it again; an event of another kind does nothing.
TEST_P(L2Intf, ASourceMacEventAddsOrRemovesItsMacOnEachVlan) {
  ASSERT_EQ(card.create(sub_interface(0b11)), result_ok);
  const struct {
    uint32_t kind;
    std::vector<int64_t> vlans;
  } events[] = {{1, {10, 20}}, {3, {10, 20}}, {2, {}}, {3, {}}};
  for (const auto& event : events) {
    SCOPED_TRACE(event.kind);
    srv_l2intf_st request = change();
    request.sa_mac_event.set({.mac = mac("02:00:00:00:00:09"), .event = event.kind});
    ASSERT_EQ(card.update(request), result_ok);
    calls();
    EXPECT_EQ(card.raise_event(request, 36, 8, framework::Delivery::update), result_ok);
    for (const uint32_t npu : {0, 1}) EXPECT_EQ(column(hw::dot1x_mac, npu, "vlan"), event.vlans) << npu;
    if (event.kind == 3) {
      EXPECT_THAT(calls(), IsEmpty());
    }
  }
}

// The unicast LIFs that an update takes away are forgotten after the walk, also when an NPU failed; an update refused
// for an L2PT conflict returns before it has taken or forgotten anything.
TEST_P(L2Intf, TheUnicastLifsAreForgottenAfterAFailedNpuButNotAfterARefusal) {
  srv_l2intf_st l2intf = sub_interface(0b01);
  l2intf.l2intf_fwd_proto.set(0x800);
  l2intf.bvi_intf.set(0x900);
  l2intf.gport_id_lif_v4uc.set(0x800049);
  l2intf.gport_id_lif_v6uc.set(0x800050);
  ASSERT_EQ(card.create(l2intf), result_ok);
  ASSERT_EQ(hw::lif.size(0), 3);

  srv_l2intf_st refused = change(0x400);
  refused.l2intf_fwd_proto.set(0x400);
  EXPECT_EQ(card.update(refused), tuk_gulvatno{EINVAL});
  EXPECT_EQ(hw::lif.size(0), 3);
  EXPECT_EQ(card.stored(l2intf).bvi_intf, 0x900);
  EXPECT_EQ(card.stored(l2intf).gport_id_lif_v4uc, 0x800049);

  srv_l2intf_st failing = change(0x400 | 0x100);
  failing.l2intf_fwd_proto.set(0);
  failing.mstag.set(4);
  inject({.function = "dnxsdk_l2_mstag_update"});
  EXPECT_EQ(card.update(failing), injected_failure);
  EXPECT_THAT(column(hw::lif, 0, "lif"), ElementsAre(lif));
  EXPECT_EQ(card.stored(l2intf).bvi_intf, 0);
  EXPECT_EQ(card.stored(l2intf).gport_id_lif_v4uc, 0xFFFFFFFF);
  EXPECT_EQ(card.stored(l2intf).gport_id_lif_v6uc, 0xFFFFFFFF);
}

// Each update ends with its bits at 0 and the NPUs of its mask as the programmed ones, written in place: bits that
// the object never had do not become set.
TEST_P(L2Intf, AnUpdateEndsWithNoBitsAndItsMaskProgrammed) {
  srv_l2intf_st l2intf = sub_interface(0b01);
  l2intf.l2_intf_update_op.clear();
  ASSERT_EQ(card.create(l2intf), result_ok);
  srv_l2intf_st wider({.intf = sub_ifh});
  wider.npu_mask.set(0b11);
  ASSERT_EQ(card.update(wider), result_ok);
  EXPECT_EQ(card.stored(l2intf).old_npu_mask, 0b11);
  EXPECT_FALSE(card.stored(l2intf).l2_intf_update_op.is_set());

  ASSERT_EQ(card.update(change(0x100)), result_ok);
  EXPECT_EQ(card.stored(l2intf).l2_intf_update_op, 0);
}

// An update that changes force forwarding sets it and the NetFlow class on every NPU, and forgets its context only
// when it turns it off; an update that does not change it writes neither.
TEST_P(L2Intf, ForceForwardingFollowsEachUpdateThatChangesIt) {
  srv_l2intf_st l2intf = sub_interface(0b11);
  l2intf.trap_gport_id.set(0x2C000011);
  l2intf.netflow_enable.set(3);
  ASSERT_EQ(card.create(l2intf), result_ok);
  for (const uint8_t enable : {1, 0}) {
    SCOPED_TRACE(enable);
    srv_l2intf_st request = change();
    request.force_fwd_changed.set(1);
    request.force_fwd_enable.set(enable);
    request.force_fwd_ctx.set(0x77);
    ASSERT_EQ(card.update(request), result_ok);
    for (const uint32_t npu : {0, 1}) {
      EXPECT_THAT(hw::force_forward.entries(npu), ElementsAre(Has({{"pp_port", port_gport}, {"enable", enable}})));
      EXPECT_THAT(hw::netflow_port_class.entries(npu), ElementsAre(Has({{"port_class", 3}, {"enable", enable}})));
    }
    EXPECT_EQ(card.stored(l2intf).force_fwd_changed, 0);
    EXPECT_EQ(card.stored(l2intf).force_fwd_ctx, enable != 0 ? 0x77 : 0);
  }
  calls();
  ASSERT_EQ(card.update(change()), result_ok);
  EXPECT_THAT(calls(), Not(Contains(Called("dnxsdk_rx_recycle_force_forward"))));

  srv_l2intf_st request = change();
  request.force_fwd_changed.set(1);
  request.force_fwd_enable.set(1);
  inject({.function = "dnxsdk_rx_nf_port_class_set", .npu = 1, .result = BCM_E_RESOURCE});
  EXPECT_EQ(card.update(request), 0x4F9C2200U) << "the NetFlow class's failure is the NPU's";
}

// On an NPU that stays, the update's bits attach the ingress QoS map where a profile is set, turn a LIF that changes
// its administrative state down in its VTT entry, and set the spanning-tree tag; an NPU that joins takes the tag and
// one that leaves gives it back.
TEST_P(L2Intf, TheMapAdminStateAndTagBitsReachTheNpusThatHaveTheLif) {
  ASSERT_EQ(card.create(sub_interface(0b01)), result_ok);
  ASSERT_EQ(card.update(change(0x8)), result_ok);
  EXPECT_EQ(hw::lif_qos_map.size(0), 0) << "no profile";
  srv_l2intf_st map = change(0x8);
  map.qosprofile_id.set(9);
  map.map_type.set(3);
  ASSERT_EQ(card.update(map), result_ok);
  EXPECT_THAT(hw::lif_qos_map.entries(0), ElementsAre(Has({{"lif", lif}, {"map_id", 9}, {"map_type", 3}})));
  inject({.function = "dnxsdk_l2_intf_map_attach"});
  EXPECT_EQ(card.update(map), injected_failure);

  srv_l2intf_st down = change(0x80);
  down.admin_up.set(1);
  down.admin_state_chg.set(1);
  ASSERT_EQ(card.update(down), result_ok);
  EXPECT_EQ(card.stored(down).admin_up, 0);
  EXPECT_THAT(hw::vtt.entries(0), ElementsAre(Has({{"lif", lif}, {"admin_up", 0}})));

  srv_l2intf_st tag = change(0x100);
  tag.mstag.set(4);
  ASSERT_EQ(card.update(tag), result_ok);
  ASSERT_EQ(card.update(with_mask(0b11)), result_ok);
  EXPECT_THAT(hw::lif_mstag.entries(1), ElementsAre(Has({{"lif", lif}, {"mstag", 4}})));
  ASSERT_EQ(card.update(with_mask(0b01)), result_ok);
  EXPECT_EQ(hw::lif_mstag.size(1), 0);
  EXPECT_EQ(hw::lif_mstag.size(0), 1);
}

// A LIF that an update makes on a joining NPU attaches no ingress QoS map of its own: the map's bit attaches the
// profile's map.
TEST_P(L2Intf, AJoiningNpusLifTakesTheQosMapWithTheMapsBit) {
  srv_l2intf_st l2intf = sub_interface(0b01);
  l2intf.qosprofile_id.set(9);
  ASSERT_EQ(card.create(l2intf), result_ok);
  ASSERT_THAT(column(hw::lif_qos_map, 0, "map_id"), ElementsAre(9));
  ASSERT_EQ(card.update(with_mask(0b11)), result_ok);
  EXPECT_EQ(hw::lif_qos_map.size(1), 0);
  ASSERT_EQ(card.update(change(0x8)), result_ok);
  EXPECT_THAT(hw::lif_qos_map.entries(1), ElementsAre(Has({{"lif", lif}, {"map_id", 9}})));
}

TEST_P(L2Intf, AnL2ptConflictIsRefusedWithAMessage) {
  srv_l2intf_st l2intf = sub_interface();
  l2intf.l2intf_fwd_proto.set(0x800);
  ASSERT_EQ(card.create(l2intf), result_ok);
  l2intf.l2intf_fwd_proto.set(0x400);
  EXPECT_EQ(card.update(l2intf), tuk_gulvatno{EINVAL});
  EXPECT_THAT(messages(), ElementsAre(testing::StartsWith("Intf 0x101 is already Xconnected to an L2PT Intf : Unsup")));
}

TEST_P(L2Intf, ProtectionMakesTheLifAgainAndARingReachesEveryNpu) {
  srv_l2intf_st l2intf = on_bundle(0b01);
  l2intf.cfm_mp_bm.set(1 << (8 + 3));
  const srv_cfmnonoff_st point({.intf = sub_ifh, .nonoff_level = 3, .nonoff_dir = 1});
  ASSERT_EQ(card.create(point), result_ok);
  ASSERT_EQ(card.create(l2intf), result_ok);
  EXPECT_THAT(column(hw::lif, 0, "ingress_failover_id"), ElementsAre(0xFFFF));

  srv_l2intf_st protect = change(0x800);
  protect.is_protected.set(1);
  protect.protection_mode.set(2);
  protect.bport_change_npu_mask.set(0b01);
  protect.ing_failover_id.set(0, 77);
  ASSERT_EQ(card.update(protect), result_ok);
  EXPECT_THAT(column(hw::lif, 0, "ingress_failover_id"), ElementsAre(77));
  EXPECT_THAT(hw::lif.entries(1), ElementsAre(Has({{"lif", lif}, {"pp_port", 132}})));
  EXPECT_EQ(card.stored(point).nonoff_active, 1);
  EXPECT_EQ(card.stored(point).mep_type, 1);
  calls();
  ASSERT_EQ(card.update(protect), result_ok);
  EXPECT_THAT(calls_to(lif_create), IsEmpty());

  protect.is_protected.set(0);
  inject({.function = lif_create});
  EXPECT_EQ(card.update(protect), injected_failure);
  EXPECT_EQ(hw::lif.size(1), 0);
  EXPECT_FALSE(card.stored(protect).ing_failover_id.is_set(0));
}

// On a ring an NPU whose join fails, at the unicast LIF's create, at taking the remote LIF away, at the main LIF's
// create or at a later step of it, ends each step as an NPU whose join had not failed: the retry makes its LIFs in the
// remote LIF's place, and one that leaves, before a retry or after, holds the remote LIF again; the delete takes it
// all.
TEST_P(L2Intf, OnARingAFailedJoinEndsEachStepAsAJoinThatDidNotFail) {
  srv_tmport_st tm_port({.key_ifhandle = port_ifh});
  tm_port.pp_port.set(21);
  tm_port.core.set(1);
  ASSERT_EQ(card.create(tm_port), result_ok);
  card.mark_baseline();
  srv_l2intf_st l2intf = sub_interface(0b01);
  l2intf.sys_port_id.set(41);
  l2intf.bvi_intf.set(0x900);
  l2intf.gport_id_lif_v4uc.set(0x800049);
  srv_l2intf_st protect = change(0x800);
  protect.is_protected.set(1);
  protect.protection_mode.set(2);
  srv_l2intf_st map = change(0x8);
  map.qosprofile_id.set(9);
  const auto make_on_ring = [&] {
    ASSERT_EQ(card.create(l2intf), result_ok);
    ASSERT_EQ(card.update(protect), result_ok);
  };

  // What NPU 1 holds on the ring, with the sub-interface joined, and after the map's update.
  make_on_ring();
  const auto on_ring = hardware_of(1);
  ASSERT_THAT(hw::lif.entries(1), ElementsAre(Has({{"lif", lif}, {"port", 41}, {"pp_port", 21}})));
  ASSERT_EQ(card.update(with_mask(0b11)), result_ok);
  const auto joined = hardware_of(1);
  ASSERT_THAT(hw::lif.entries(1), ElementsAre(Has({{"lif", 0x49}}), Has({{"lif", lif}, {"is_main", 1}})));
  ASSERT_EQ(card.update(map), result_ok);
  const auto mapped = hardware_of(1);
  ASSERT_THAT(hw::lif_qos_map.entries(1), Contains(Has({{"lif", lif}, {"map_id", 9}})));
  ASSERT_EQ(card.update(with_mask(0b01)), result_ok);
  ASSERT_EQ(hardware_of(1), on_ring);
  ASSERT_EQ(card.remove(change()), result_ok);

  struct Failing {
    const char* function;
    uint64_t nth;
    tuk_gulvatno answer;  // the walk ends on NPU 1, so the SDK's result as it is
    int generation = 0;   // both when 0
  };
  const Failing failings[] = {
      {lif_create, 1, static_cast<tuk_gulvatno>(BCM_E_INTERNAL)},
      // The main LIF's create is refused where the remote LIF stays.
      {"dnxsdk_vlan_port_delete", 1, static_cast<tuk_gulvatno>(BCM_E_EXISTS)},
      {lif_create, 2, static_cast<tuk_gulvatno>(BCM_E_INTERNAL)},
      {"dnxsdk_l2_egress_inlif_add", 1, static_cast<tuk_gulvatno>(BCM_E_INTERNAL), 1},
      {"dnxsdk_l2_intf_map_attach", 2, static_cast<tuk_gulvatno>(BCM_E_INTERNAL), 1},
  };
  for (const Failing& failing : failings) {
    if (failing.generation != 0 && failing.generation != generation()) continue;
    SCOPED_TRACE(testing::Message() << failing.function << " #" << failing.nth);
    const auto join_fails = [&] {
      make_on_ring();
      inject({.function = failing.function, .npu = 1, .nth = failing.nth});
      EXPECT_EQ(card.update(with_mask(0b11)), failing.answer);
      lift_faults();
    };

    join_fails();
    ASSERT_EQ(card.retry(change()), result_ok);
    EXPECT_EQ(hardware_of(1), joined) << "after the retry";
    ASSERT_EQ(card.update(map), result_ok);
    EXPECT_EQ(hardware_of(1), mapped) << "after a later update";
    ASSERT_EQ(card.update(with_mask(0b01)), result_ok);
    EXPECT_EQ(hardware_of(1), on_ring) << "after the leave";
    ASSERT_EQ(card.update(with_mask(0b11)), result_ok);
    EXPECT_EQ(hardware_of(1), joined) << "after a new join";
    EXPECT_EQ(card.remove(change()), result_ok);
    EXPECT_THAT(leftovers(card), IsEmpty());

    join_fails();
    ASSERT_EQ(card.update(with_mask(0b01)), result_ok);
    EXPECT_EQ(hardware_of(1), on_ring) << "after a leave before a retry";
    EXPECT_EQ(card.remove(change()), result_ok);
    EXPECT_THAT(leftovers(card), IsEmpty());

    join_fails();
    EXPECT_EQ(card.remove(change()), result_ok);
    EXPECT_THAT(leftovers(card), IsEmpty()) << "after a delete before a retry";
  }

  // Where the leave's delete at the main LIF's id fails too, the remote LIF stays there, and so does its record: a
  // later update asks for no other.
  make_on_ring();
  inject({.function = "dnxsdk_vlan_port_delete", .npu = 1});
  EXPECT_EQ(card.update(with_mask(0b11)), static_cast<tuk_gulvatno>(BCM_E_EXISTS));
  lift_faults();
  inject({.function = "dnxsdk_l2_intf_delete", .npu = 1});  // the main LIF's, before the unicast LIF's
  EXPECT_EQ(card.update(with_mask(0b01)), injected_failure);
  lift_faults();
  EXPECT_EQ(hardware_of(1), on_ring);
  EXPECT_EQ(card.update(change()), result_ok);
  EXPECT_EQ(hardware_of(1), on_ring);
  EXPECT_EQ(card.remove(change()), result_ok);
  EXPECT_THAT(leftovers(card), IsEmpty());
}

// An update that ends the ring and joins an NPU that held the remote LIF takes it away there before the main LIF is
// made at its id: the NPU ends as one that joined without a ring, and leaves as one.
TEST_P(L2Intf, AnNpuThatJoinsAsTheRingEndsHoldsTheSubInterfaceInPlaceOfTheRemoteLif) {
  srv_tmport_st tm_port({.key_ifhandle = port_ifh});
  tm_port.pp_port.set(21);
  tm_port.core.set(1);
  ASSERT_EQ(card.create(tm_port), result_ok);
  card.mark_baseline();
  srv_l2intf_st l2intf = sub_interface(0b01);
  l2intf.sys_port_id.set(41);
  srv_l2intf_st protect = change(0x800);
  protect.is_protected.set(1);
  protect.protection_mode.set(2);
  srv_l2intf_st unprotect_and_join = with_mask(0b11);
  unprotect_and_join.l2_intf_update_op.set(0x800);
  unprotect_and_join.is_protected.set(0);

  ASSERT_EQ(card.create(l2intf), result_ok);
  const auto alone = hardware_of(1);
  ASSERT_EQ(card.update(with_mask(0b11)), result_ok);
  const auto joined = hardware_of(1);
  ASSERT_EQ(card.remove(change()), result_ok);

  ASSERT_EQ(card.create(l2intf), result_ok);
  ASSERT_EQ(card.update(protect), result_ok);
  ASSERT_THAT(hw::lif.entries(1), ElementsAre(Has({{"lif", lif}, {"port", 41}, {"pp_port", 21}})));
  EXPECT_EQ(card.update(unprotect_and_join), result_ok);
  EXPECT_EQ(hardware_of(1), joined);
  EXPECT_EQ(card.stored(change()).is_remote_lif_created[1], 0);
  ASSERT_EQ(card.update(with_mask(0b01)), result_ok);
  EXPECT_EQ(hardware_of(1), alone);
  EXPECT_EQ(card.remove(change()), result_ok);
  EXPECT_THAT(leftovers(card), IsEmpty());
}

// A protection change on an NPU whose bridge port changed makes every service LIF again with the failover id: the
// unicast LIFs before the main LIF, which keeps the record.
TEST_P(L2Intf, ProtectionMakesEachServiceLifAgainWithTheFailoverId) {
  ASSERT_EQ(card.create(on_bundle(0b01)), result_ok);
  srv_l2intf_st routed = change(0x200);
  routed.bvi_intf.set(0x900);
  routed.gport_id_lif_v4uc.set(0x800049);
  routed.gport_id_lif_v6uc.set(0x800050);
  ASSERT_EQ(card.update(routed), result_ok);
  ASSERT_THAT(column(hw::lif, 0, "ingress_failover_id"), ElementsAre(0xFFFF, 0xFFFF, 0xFFFF));

  srv_l2intf_st protect = change(0x800);
  protect.is_protected.set(1);
  protect.protection_mode.set(2);
  protect.bport_change_npu_mask.set(0b01);
  protect.ing_failover_id.set(0, 77);
  ASSERT_EQ(card.update(protect), result_ok);
  EXPECT_THAT(column(hw::lif, 0, "ingress_failover_id"), ElementsAre(77, 77, 77));
  EXPECT_EQ(card.stored(protect).is_local_lif_updated[0], 1);
}

// The maintenance point of level 0 in direction 0, the mask's lowest bit, loses its MEP while the LIF is made again
// for the protection and has it back afterwards.
TEST_P(L2Intf, ProtectionTakesTheMepOfTheLowestLevelAwayAndBack) {
  srv_l2intf_st l2intf = on_bundle(0b01);
  l2intf.cfm_mp_bm.set(1);
  srv_cfmnonoff_st point({.intf = sub_ifh, .nonoff_level = 0, .nonoff_dir = 0});
  point.npu_mask.set(0b01);
  ASSERT_EQ(card.create(point), result_ok);
  ASSERT_EQ(card.create(l2intf), result_ok);
  ASSERT_EQ(hw::cfm_nonoff_lmep.size(0), 1);

  srv_l2intf_st protect = change(0x800);
  protect.is_protected.set(1);
  protect.protection_mode.set(2);
  protect.bport_change_npu_mask.set(0b01);
  protect.ing_failover_id.set(0, 77);
  calls();
  ASSERT_EQ(card.update(protect), result_ok);
  std::vector<std::string> order;
  for (const asic::JournalEntry& call : calls()) {
    if (call.function.starts_with("cfm_nonoff_hw_lmep_") || call.function == lif_create) {
      order.emplace_back(call.function);
    }
  }
  EXPECT_THAT(order, ElementsAre("cfm_nonoff_hw_lmep_delete", lif_create, "cfm_nonoff_hw_lmep_create"));
  EXPECT_EQ(hw::cfm_nonoff_lmep.size(0), 1);
  EXPECT_THAT(column(hw::lif, 0, "ingress_failover_id"), ElementsAre(77));
}

TEST_P(L2Intf, AMirrorIsSetAndRemoved) {
  ASSERT_EQ(card.create(sub_interface(0b01)), result_ok);
  srv_l2intf_st mirror = change(0x100000);
  mirror.span_direction.set(1);
  mirror.span_id_rx.set(0x105);
  ASSERT_EQ(card.update(mirror), result_ok);
  if (generation() == 1) {
    EXPECT_THAT(hw::port_mirror.entries(0), ElementsAre(Has({{"vlan", 10}, {"side", 2}}), Has({{"vlan", 20}})));
  } else {
    EXPECT_THAT(column(hw::lif_attributes, 0, "span_id_rx"), ElementsAre(5));
  }
  ASSERT_EQ(card.update(change(0x200000)), result_ok);
  EXPECT_EQ(hw::port_mirror.size(0), 0);
  EXPECT_THAT(column(hw::lif_attributes, 0, "span_id_rx"), testing::Each(0));
}

// A mirror that moves to another direction: the first generation takes the old direction's sides off each VLAN and
// puts the new ones on, the second rewrites the LIF's receive mirror, which a sending-only mirror clears.
TEST_P(L2Intf, AMirrorMovesFromOneDirectionToAnother) {
  ASSERT_EQ(card.create(sub_interface(0b01)), result_ok);
  const struct {
    uint32_t direction;
    std::vector<int64_t> sides;
    int64_t span_id_rx;
  } steps[] = {{1, {2}, 5}, {2, {4}, 0}, {3, {2, 4}, 5}, {1, {2}, 5}, {4, {}, 0}};  // 4 is no direction
  for (const auto& step : steps) {
    SCOPED_TRACE(step.direction);
    srv_l2intf_st mirror = change(0x100000);
    mirror.span_direction.set(step.direction);
    mirror.span_id_rx.set(0x105);
    mirror.span_id_tx.set(0x106);
    mirror.span_acl.set(1);
    calls();
    ASSERT_EQ(card.update(mirror), result_ok);
    if (generation() == 1) {
      EXPECT_THAT(calls_to("dnxsdk_enable_mirroring_on_port"),
                  testing::Each(Called("dnxsdk_enable_mirroring_on_port",
                                       {{"direction", step.direction <= 3 ? 2 * step.direction : 0}})));
    }
    if (generation() == 1) {
      for (const int64_t vlan : {10, 20}) {
        std::vector<int64_t> sides;
        for (const Values& entry : hw::port_mirror.entries_where(0, {{"vlan", vlan}})) {
          sides.push_back(entry.number("side"));
        }
        EXPECT_EQ(sides, step.sides) << vlan;
      }
      EXPECT_THAT(hw::port_mirror_acl.entries(0), ElementsAre(Has({{"port", port_gport}, {"by_acl", 1}})));
    } else {
      EXPECT_THAT(hw::lif_attributes.entries(0),
                  ElementsAre(Has({{"span_id_rx", step.span_id_rx}, {"span_acl", step.span_id_rx != 0 ? 1 : 0}})));
    }
  }
  ASSERT_EQ(card.update(change(0x200000)), result_ok);
  EXPECT_EQ(hw::port_mirror.size(0), 0);
  if (generation() == 1) {
    EXPECT_THAT(hw::port_mirror_acl.entries(0), ElementsAre(Has({{"port", port_gport}, {"by_acl", 0}})))
        << "the removal selects the port's mirror without ACLs again";
  }
}

// On the second generation the write of the LIF's new mirror answers for the update.
TEST(L2IntfMirror, TheSecondGenerationAnswersTheWriteOfTheNewMirror) {
  const Card card;
  ASSERT_EQ(card.create(sub_interface(0b01)), result_ok);
  srv_l2intf_st mirror = change(0x100000);
  mirror.span_direction.set(1);
  mirror.span_id_rx.set(5);
  inject({.function = "dnxsdk_prog_extlif_info", .nth = 2, .result = BCM_E_RESOURCE});
  EXPECT_EQ(card.update(mirror), 0x4F9C2200U);
}

// The platform may know of more NPUs than the card has: a ring's delete asks each of them to drop a remote LIF, and
// the resources that the framework deletes on their own are deleted on every NPU of the mask.
TEST(L2IntfRing, TheDeleteReachesEveryNpuOfThePlatformAndEveryNpuOfTheMask) {
  const Card card({.settings = {{"platform_npus", 3}}});
  ASSERT_EQ(card.create(on_bundle(0b01)), result_ok);
  srv_l2intf_st protect = change(0x800);
  protect.npu_mask.set(0b101);
  protect.is_protected.set(1);
  protect.protection_mode.set(2);
  ASSERT_EQ(card.update(protect), result_ok);
  ASSERT_THAT(hw::lif.entries(1), ElementsAre(Has({{"lif", lif}, {"pp_port", 132}})));

  calls();
  ASSERT_EQ(card.remove(change()), result_ok);
  EXPECT_EQ(hw::lif.size(1), 0);
  std::vector<int64_t> remote_deletes;
  std::vector<int64_t> vtt_removals;
  for (const asic::JournalEntry& call : calls()) {
    if (call.function == "dnxsdk_vlan_port_delete") remote_deletes.push_back(call.arguments.number("npu"));
    if (call.function == "dnxsdk_l2_intf_lif_vtt_program") vtt_removals.push_back(call.arguments.number("npu"));
  }
  EXPECT_THAT(remote_deletes, ElementsAre(1, 2));
  EXPECT_THAT(vtt_removals, ElementsAre(0, 2));
  EXPECT_THAT(leftovers(card), IsEmpty());
}

// On a ring an NPU that joins gives up its remote LIF for the sub-interface's own, and gets a remote LIF again when it
// leaves.
TEST(L2IntfRing, AnNpuThatJoinsAndLeavesSwapsItsRemoteLifForTheOwnAndBack) {
  const Card card;
  ASSERT_EQ(card.create(on_bundle(0b01)), result_ok);
  srv_l2intf_st protect = change(0x800);
  protect.is_protected.set(1);
  protect.protection_mode.set(2);
  ASSERT_EQ(card.update(protect), result_ok);
  ASSERT_THAT(hw::lif.entries(1), ElementsAre(Has({{"lif", lif}, {"pp_port", 132}})));
  ASSERT_EQ(card.update(change()), result_ok);
  EXPECT_THAT(hw::lif.entries(1), ElementsAre(Has({{"lif", lif}, {"pp_port", 132}}))) << "it stays while on the ring";

  calls();
  ASSERT_EQ(card.update(with_mask(0b11)), result_ok);
  EXPECT_THAT(hw::lif.entries(1), ElementsAre(Has({{"lif", lif}, {"is_main", 1}})));
  EXPECT_EQ(card.stored(protect).is_remote_lif_created[1], 0);
  EXPECT_THAT(
      calls_to("dnxsdk_vlan_port_delete"),
      ElementsAre(Called("dnxsdk_vlan_port_delete",
                         {{"npu", 1}, {"gport", 0x44000000 | lif_gport}, {"port_attr_1", 0}, {"port_attr_2", 0}})))
      << "the remote LIF goes by its VLAN-port gport";
  ASSERT_EQ(card.update(with_mask(0b01)), result_ok);
  EXPECT_THAT(hw::lif.entries(1), ElementsAre(Has({{"lif", lif}, {"pp_port", 132}})));
  EXPECT_FALSE(card.stored(protect).is_local_lif_updated.is_set(1));
}

// A bundle sub-interface's port is its bundle's gport, whatever an update names.
TEST(L2IntfBundle, AnUpdateKeepsTheBundleAsThePort) {
  const Card card;
  ASSERT_EQ(card.create(on_bundle(0b01)), result_ok);
  srv_l2intf_st down = change(0x80);
  down.l2_port_id.set(port_gport + 1);
  ASSERT_EQ(card.update(down), result_ok);
  EXPECT_EQ(card.stored(down).l2_port_id, 0x0C000003);
  EXPECT_THAT(hw::vtt.entries(0), ElementsAre(Has({{"lif", lif}, {"port", 0x0C000003}})));
}

// A bundle sub-interface's update with bit 0x40 makes its LIF the bundle's default.
TEST(L2IntfBundle, TheDefaultLifBitMakesTheLifTheBundlesDefault) {
  const Card card;
  srv_l2intf_st l2intf = on_bundle(0b01);
  l2intf.bdl_dflt_lif_set.set(1);
  ASSERT_EQ(card.create(l2intf), result_ok);
  EXPECT_EQ(hw::port_default_lif.size(0), 0);
  ASSERT_EQ(card.update(change(0x40)), result_ok);
  EXPECT_THAT(hw::port_default_lif.entries(0), ElementsAre(Has({{"port", 0x0C000003}, {"gport", lif_gport}})));
}

// A bundle sub-interface of the port's default kind makes its LIF the bundle's default on each NPU that it joins; a
// flow point that goes with the kind gives the bundle its reserved default LIF back.
TEST(L2IntfBundle, ADefaultKindMakesItsLifTheBundlesDefaultOnEachNpuItJoins) {
  const Card card;
  srv_l2intf_st l2intf = on_bundle(0b01);
  l2intf.l2_intf_type.set(3);
  ASSERT_EQ(card.create(l2intf), result_ok);
  ASSERT_EQ(card.update(with_mask(0b11)), result_ok);
  EXPECT_THAT(hw::port_default_lif.entries(1), ElementsAre(Has({{"port", 0x0C000003}, {"gport", lif_gport}})));

  srv_l2intf_st gone = change();
  gone.efp_present.set(0);
  gone.l2_intf_type.set(2);
  ASSERT_EQ(card.update(gone), result_ok);
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::port_default_lif.entries(npu), ElementsAre(Has({{"port", 0x0C000003}, {"gport", 0x901005}})))
        << npu;
  }
}

// A sub-interface on a port gives the ring's other NPUs a remote LIF at its parent's PP port, unit and core, with its
// system port; while the parent has no TM port there is none, and the update answers the lookup.
TEST(L2IntfRing, APortsRemoteLifIsAtItsParentsPpPort) {
  const Card card;
  srv_l2intf_st l2intf = sub_interface(0b01);
  l2intf.sys_port_id.set(41);
  ASSERT_EQ(card.create(l2intf), result_ok);
  srv_l2intf_st protect = change(0x800);
  protect.is_protected.set(1);
  protect.protection_mode.set(2);
  EXPECT_EQ(card.update(protect), result_object_not_found);
  EXPECT_EQ(hw::lif.size(1), 0);

  srv_tmport_st tm_port({.key_ifhandle = port_ifh});
  tm_port.pp_port.set(21);
  tm_port.unit.set(0);
  tm_port.core.set(1);
  ASSERT_EQ(card.create(tm_port), result_ok);
  ASSERT_EQ(card.update(protect), result_ok);
  EXPECT_THAT(hw::lif.entries(1),
              ElementsAre(Has({{"lif", lif}, {"owner_npu", 0}, {"port", 41}, {"core", 1}, {"pp_port", 21}})));
}

TEST(L2IntfRing, UnderHierarchicalQosNoNpuHasARemoteLif) {
  const Card card({.settings = {{"hqos", 1}}});
  ASSERT_EQ(card.create(sub_interface(0b01)), result_ok);
  srv_l2intf_st protect = change(0x800);
  protect.is_protected.set(1);
  protect.protection_mode.set(2);
  ASSERT_EQ(card.update(protect), result_ok);
  EXPECT_EQ(hw::lif.size(1), 0);
  calls();
  ASSERT_EQ(card.remove(change()), result_ok);
  EXPECT_THAT(calls(), Not(Contains(Called("dnxsdk_vlan_port_delete"))));
}

// On the first generation a bundle sub-interface mirrors the port of the member it names, and only on that member's
// NPU: on each VLAN when the mirror is set, on the first VLAN alone when it is removed.
TEST(L2IntfBundle, TheFirstGenerationMirrorsTheNamedMembersPort) {
  const Card card({.generation = 1});
  for (const uint32_t unit : {0, 1}) {
    srv_tmport_st member({.key_ifhandle = 0x300 + unit});
    member.pp_port.set(21 + unit);
    member.voq_base.set(51 + unit);
    member.unit.set(unit);
    ASSERT_EQ(card.create(member), result_ok);
  }
  ASSERT_EQ(card.create(on_bundle(0b11)), result_ok);
  srv_l2intf_st mirror = change(0x100000);
  mirror.span_direction.set(1);
  mirror.span_mbr_intf.set(0x300);
  ASSERT_EQ(card.update(mirror), result_ok);
  EXPECT_THAT(hw::port_mirror.entries(0), ElementsAre(Has({{"port", 21}, {"vlan", 10}, {"side", 2}}),
                                                      Has({{"port", 21}, {"vlan", 20}, {"side", 2}})));
  EXPECT_EQ(hw::port_mirror.size(1), 0) << "the member is not on NPU 1";

  ASSERT_EQ(card.update(change(0x200000)), result_ok);
  EXPECT_THAT(hw::port_mirror.entries(0), ElementsAre(Has({{"port", 21}, {"vlan", 20}})));
  EXPECT_THAT(hw::port_mirror_acl.entries(0), ElementsAre(Has({{"port", 21}, {"by_acl", 0}})));
}

TEST(L2IntfBundle, AMemberWithoutAPortIsNotMirrored) {
  const Card card({.generation = 1});
  ASSERT_EQ(card.create(on_bundle(0b01)), result_ok);
  srv_l2intf_st mirror = change(0x100000);
  mirror.span_direction.set(3);
  mirror.span_mbr_intf.set(0x777);
  ASSERT_EQ(card.update(mirror), result_ok);
  EXPECT_EQ(hw::port_mirror.size(0), 0);
}

TEST(L2IntfBundle, LosingTheLastMemberTakesTheLifFromThatNpuAlone) {
  const Card card({.settings = {{"etm_mode", 1}}});
  ASSERT_EQ(card.create(on_bundle()), result_ok);
  EXPECT_EQ(hw::bundle_etm_recycle.size(1) + hw::egress_inlif.size(1), 2);

  // An NPU outside the mask: nothing to do, not even the ETM entries of a configuration change.
  vog_srv_base_to_l2intf(framework::find_record(change()))->last_mem_rem_npu.set(0b100);
  calls();
  ASSERT_EQ(card.raise_event(change(), 94, 16, framework::Delivery::update), result_ok);
  EXPECT_THAT(calls(), IsEmpty());
  EXPECT_EQ(card.stored(change()).npu_mask, 0b11);

  for (const uint32_t npu : {1, 0}) {
    framework::Record* stored = framework::find_record(change());
    vog_srv_base_to_l2intf(stored)->last_mem_rem_npu.set(1 << npu);
    ASSERT_EQ(card.raise_event(change(), 94, 16, framework::Delivery::update), result_ok);
    EXPECT_EQ(hw::lif.size(0), npu);
    EXPECT_EQ(hw::lif.size(1), 0);
  }
  ASSERT_EQ(card.remove(change()), result_ok);
  EXPECT_THAT(leftovers(card), IsEmpty());
}

TEST(L2IntfBundle, TheDefaultLifFallsBackToTheReservedOne) {
  const Card card;
  srv_l2intf_st l2intf = on_bundle(0b01);
  l2intf.l2_intf_type.set(3);
  ASSERT_EQ(card.create(l2intf), result_ok);
  EXPECT_THAT(hw::lif.entries(0), ElementsAre(Has({{"port", 0x0C000003}}))) << "the bundle is the LIF's port";
  EXPECT_THAT(hw::port_default_lif.entries(0), ElementsAre(Has({{"port", 0x0C000003}, {"gport", lif_gport}})));
  ASSERT_EQ(card.remove(l2intf), result_ok);
  EXPECT_THAT(column(hw::port_default_lif, 0, "gport"), ElementsAre(0x901005));
}

// On a port, a flow point that comes makes the sub-interface of type 3 the port's default LIF, and one that goes
// gives the port back the reserved one; other types leave the port's default alone.
TEST_P(L2Intf, AFlowPointOfTheDefaultTypeMovesThePortsDefaultLif) {
  srv_l2intf_st ports_default = sub_interface(0b01);
  ports_default.l2_intf_type.set(3);
  ASSERT_EQ(card.create(ports_default), result_ok);
  srv_l2intf_st other = sub_interface(0b01);
  other.intf.set(sub_ifh + 1);
  other.gport_id_lif.set(lif_gport + 1);
  other.l2_port_id.set(port_gport + 1);
  ASSERT_EQ(card.create(other), result_ok);
  EXPECT_THAT(hw::port_default_lif.entries(0), IsEmpty());

  for (const auto& [update_op, gport] : {std::pair<uint32_t, int64_t>{0x2000, lif_gport}, {0x4000, 0x901005}}) {
    SCOPED_TRACE(update_op);
    ASSERT_EQ(card.update(change(update_op)), result_ok);
    srv_l2intf_st other_change = change(update_op);
    other_change.intf.set(sub_ifh + 1);
    ASSERT_EQ(card.update(other_change), result_ok);
    EXPECT_THAT(hw::port_default_lif.entries(0), ElementsAre(Has({{"port", port_gport}, {"gport", gport}})));
  }
  calls();
  ASSERT_EQ(card.update(change(0x2000)), result_ok);
  EXPECT_THAT(calls_to("dnx_rewrite_profile_egress"),
              ElementsAre(Called("dnx_rewrite_profile_egress", {{"gport", lif_gport}})))
      << "a flow point that comes rewrites the egress";
}

TEST(L2IntfBundle, HierarchicalQosNeedsTheBundleAndItsLagId) {
  const Card card({.settings = {{"hqos", 1}}});
  srv_l2intf_st l2intf = on_bundle();
  l2intf.force_fwd_changed.set(1);
  EXPECT_EQ(card.create(l2intf), tuk_gulvatno{EINVAL});
  EXPECT_EQ(hw::lif.size(0), 0);
  EXPECT_EQ(card.stored(l2intf).old_npu_mask, 0b11) << "also a failed create says what it programs";
  EXPECT_EQ(card.stored(l2intf).force_fwd_changed, 1) << "only a create that ends well has applied it";

  // The bundle is looked up by the sub-interface's own handle.
  for (const auto& [intf, lag_id] : {std::pair<uint32_t, uint16_t>{sub_ifh + 1, 1024}, {sub_ifh + 2, 12}}) {
    srv_lagport_st bundle({.intf = intf});
    bundle.lag_id.set(lag_id);
    ASSERT_EQ(card.create(bundle), result_ok);
  }
  srv_l2intf_st without_lag_id = on_bundle(0b01);
  without_lag_id.intf.set(sub_ifh + 1);
  EXPECT_EQ(card.create(without_lag_id), tuk_gulvatno{EINVAL}) << "lag id 1024 is none";
  srv_l2intf_st with_lag_id = on_bundle(0b01);
  with_lag_id.intf.set(sub_ifh + 2);
  EXPECT_EQ(card.create(with_lag_id), result_ok);
  EXPECT_THAT(hw::lif.entries(0), ElementsAre(Has({{"intf", sub_ifh + 2}, {"lag_id", 12}})));

  // So is a joining NPU's: the number is no SDK result.
  srv_lagport_st losing_id({.intf = sub_ifh + 2});
  losing_id.lag_id.set(1024);
  ASSERT_EQ(card.update(losing_id), result_ok);
  with_lag_id.npu_mask.set(0b11);
  EXPECT_EQ(card.update(with_lag_id), tuk_gulvatno{EINVAL});
}

// A bundle's members take the sub-interface's LIF as their default unless the bundle has one already, but a default-LIF
// sub-interface or a port that asks for it takes it anyway; and a multicast TX interface's LIF never does.
TEST(L2IntfBundle, TheMembersTakeTheLifAsTheirDefaultAsTheFlagsSay) {
  const Card card;
  struct Case {
    uint8_t has_default;
    uint32_t l2_intf_type;
    uint32_t port_update_op;
    bool takes_it;
    bool reset_by_delete;
  };
  const Case cases[] = {{0, 0, 0, true, false}, {1, 0, 0, false, false}, {1, 3, 0, true, true},
                        {1, 0, 2, true, false}, {0, 5, 0, false, false}, {0, 4, 0, true, true}};
  std::vector<srv_l2intf_st> l2intfs;
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    srv_l2intf_st l2intf = on_bundle(0b01);
    l2intf.intf.set(sub_ifh + i);
    l2intf.gport_id_lif.set(lif_gport + i);
    l2intf.lagport_gport.set(0x0C000010 + i);
    l2intf.bdl_dflt_lif_set.set(cases[i].has_default);
    l2intf.l2_intf_type.set(cases[i].l2_intf_type);
    l2intf.npd_l2_port_update_op.set(cases[i].port_update_op);  // the framework has it from the port
    ASSERT_EQ(card.create(l2intf), result_ok) << i;
    const std::vector<Values> taken = hw::port_default_lif.entries_where(0, {{"port", 0x0C000010 + i}});
    if (cases[i].takes_it) {
      EXPECT_THAT(taken, ElementsAre(Has({{"gport", lif_gport + i}}))) << i;
    } else {
      EXPECT_THAT(taken, IsEmpty()) << i;
    }
    l2intfs.push_back(l2intf);
  }
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    ASSERT_EQ(card.remove(l2intfs[i]), result_ok) << i;
    if (!cases[i].takes_it) continue;
    const int64_t fallback = cases[i].reset_by_delete ? 0x901005 : lif_gport + i;
    EXPECT_THAT(hw::port_default_lif.entries_where(0, {{"port", 0x0C000010 + i}}),
                ElementsAre(Has({{"gport", fallback}})))
        << i;
  }
}

// On the first generation a bundle's default LIF is that of its members on the NPU: each member's PP port takes the
// LIF, and the reserved LIF when the sub-interface goes; an NPU without members is written nothing.
TEST(L2IntfBundle, OnTheFirstGenerationTheMembersOnTheNpuTakeTheDefaultLif) {
  const Card card({.generation = 1});
  srv_lagport_st bundle({.intf = port_ifh});
  bundle.lagport_npu_mask.set(0b01);
  bundle.max_member_count.set(2);
  for (uint32_t slot = 0; slot < 2; ++slot) {
    srv_tmport_st tm_port({.key_ifhandle = 0x300 + slot});
    tm_port.pp_port.set(11 + slot);
    tm_port.voq_base.set(51 + slot);
    ASSERT_EQ(card.create(tm_port), result_ok);
    bundle.mifh.set(slot, 0x300 + slot);
    bundle.sys_port.set(slot, 41 + slot);
    bundle.is_local.set(slot, 1);
    bundle.is_active.set(slot, 1);
  }
  ASSERT_EQ(card.create(bundle), result_ok);
  srv_l2intf_st l2intf = on_bundle(0b11);
  l2intf.l2_intf_type.set(3);
  ASSERT_EQ(card.create(l2intf), result_ok);
  EXPECT_THAT(hw::port_default_lif.entries(0),
              ElementsAre(Has({{"port", 11}, {"gport", lif_gport}}), Has({{"port", 12}, {"gport", lif_gport}})));
  EXPECT_EQ(hw::port_default_lif.size(1), 0);

  calls();
  ASSERT_EQ(card.remove(l2intf), result_ok);
  EXPECT_THAT(column(hw::port_default_lif, 0, "gport"), ElementsAre(0x901005, 0x901005));
  EXPECT_THAT(calls_to("dnxsdk_l2_port_dflt_lif_update"), Each(Called("dnxsdk_l2_port_dflt_lif_update", {{"npu", 0}})));
}

TEST(L2IntfQos, ALateNpuFindsTheParentsMapByItsPolicyName) {
  const Card card({.settings = {{"npu_oir_allowed", 1}}});
  srv_qosprofile_st profile({.npu_id = 0, .policy_name = "gold"});
  profile.map_id_3.set(12);
  ASSERT_EQ(card.create(profile), result_ok);
  srv_extlif_st parent({.ifhandle = port_ifh, .npu_id = 0});
  parent.map_type.set(3);
  parent.egr_policymap_name.set("gold");
  ASSERT_EQ(card.create(parent), result_ok);

  ASSERT_EQ(card.create(sub_interface(0b01)), result_ok);
  const int64_t map = card.stored(profile).map_id_3;
  EXPECT_THAT(hw::lif_qos_map.entries(0), ElementsAre(Has({{"lif", lif}, {"map_type", 3}, {"map_id", map}})));
}

// A sub-interface takes its parent's egress L2 map, or its own where the parent's map is not an L2 one; a kind that
// takes no map and a main interface get none.
TEST(L2IntfQos, ASubInterfaceTakesItsParentsEgressMapOrElseItsOwn) {
  const Card card;
  constexpr uint32_t l3_parent_ifh = port_ifh + 1;
  for (const auto& [ifh, map_id, map_type] : {std::tuple<uint32_t, uint32_t, uint32_t>{port_ifh, 12, 3},
                                              {l3_parent_ifh, 20, 4},
                                              {sub_ifh + 3, 13, 5},
                                              {port_ifh + 2, 1, 3}}) {
    srv_extlif_st extlif({.ifhandle = ifh, .npu_id = 0});
    extlif.eg_l2_map_id.set(map_id);
    extlif.map_type.set(map_type);
    ASSERT_EQ(card.create(extlif), result_ok);
  }
  const auto with = [](uint32_t offset, uint32_t parent, uint32_t l2_intf_type) {
    srv_l2intf_st l2intf = sub_interface(0b01);
    l2intf.intf.set(sub_ifh + offset);
    l2intf.gport_id_lif.set(lif_gport + offset);
    l2intf.parent_intf.set(parent);
    l2intf.l2_intf_type.set(l2_intf_type);
    return l2intf;
  };
  for (const srv_l2intf_st& l2intf : {with(0, port_ifh, 0), with(1, port_ifh, l2::unmapped_type), with(2, 0, 0),
                                      with(3, l3_parent_ifh, 0), with(4, port_ifh + 2, 0)}) {
    ASSERT_EQ(card.create(l2intf), result_ok);
  }
  EXPECT_THAT(hw::lif_qos_map.entries(0), ElementsAre(Has({{"lif", lif}, {"map_type", 3}, {"map_id", 12}}),
                                                      Has({{"lif", lif + 3}, {"map_type", 5}, {"map_id", 13}}),
                                                      Has({{"lif", lif + 4}, {"map_type", 3}, {"map_id", 1}})));
}

// The unicast LIFs of a sub-interface take its parent's egress map as they are made.
TEST(L2IntfQos, TheUnicastLifsTakeTheParentsEgressMap) {
  const Card card;
  srv_extlif_st parent({.ifhandle = port_ifh, .npu_id = 0});
  parent.eg_l2_map_id.set(12);
  parent.map_type.set(3);
  ASSERT_EQ(card.create(parent), result_ok);
  ASSERT_EQ(card.create(sub_interface(0b01)), result_ok);
  srv_l2intf_st routed = change(0x200);
  routed.bvi_intf.set(0x900);
  routed.gport_id_lif_v4uc.set(0x800049);
  routed.gport_id_lif_v6uc.set(0x800050);
  ASSERT_EQ(card.update(routed), result_ok);
  EXPECT_THAT(hw::lif_qos_map.entries(0),
              ElementsAre(Has({{"lif", 0x49}, {"map_id", 12}}), Has({{"lif", 0x50}, {"map_id", 12}}),
                          Has({{"lif", lif}, {"map_id", 12}})));
}

// On a single-core slot, a LIF that a sub-interface makes takes the ingress QoS map that its ext-LIF's policy names.
TEST(L2IntfQos, TheLifTakesTheMapOfItsExtLifsPolicy) {
  const Card card({.settings = {{"cores", 1}}});
  srv_qosprofile_st profile({.npu_id = 0, .policy_name = "gold"});
  profile.map_id_3.set(12);
  ASSERT_EQ(card.create(profile), result_ok);
  srv_extlif_st own({.ifhandle = sub_ifh, .npu_id = 0});
  own.qosprofile_refkey.set({.device = 0, .policy_name = "gold"});
  ASSERT_EQ(card.create(own), result_ok);
  ASSERT_EQ(card.create(sub_interface(0b01)), result_ok);
  EXPECT_EQ(card.stored(change()).qosprofile_id, card.stored(profile).map_id_3);
  EXPECT_TRUE(card.stored(change()).qosprofile_id.is_set());
}

TEST(L2IntfQos, AProfileWithoutANameDetachesTheIngressMap) {
  const Card card;
  srv_l2intf_st l2intf = sub_interface(0b01);
  l2intf.qosprofile_id.set(9);
  ASSERT_EQ(card.create(l2intf), result_ok);
  EXPECT_THAT(column(hw::lif_qos_map, 0, "map_id"), ElementsAre(9));
  EXPECT_EQ(srv_l2intf_extlif_qos_map_info_update(0, sub_ifh, 0x8, 0, {}), result_ok);
  EXPECT_EQ(hw::lif_qos_map.size(0), 0);
}

// The mask has a bit for each NPU that the platform knows of, counted in a byte.
class FullNpuMask : public testing::TestWithParam<std::pair<int64_t, uint64_t>> {};
INSTANTIATE_TEST_SUITE_P(PlatformNpus, FullNpuMask,
                         testing::Values(std::pair<int64_t, uint64_t>{8, 0xFF}, std::pair<int64_t, uint64_t>{0, 0},
                                         std::pair<int64_t, uint64_t>{256 + 3, 0b111}));

TEST_P(FullNpuMask, HasABitForEachNpuOfThePlatform) {
  const Card card({.npus = 1, .settings = {{"platform_npus", GetParam().first}}});
  uint64_t mask = 0x5A5A;
  EXPECT_EQ(srv_l2intf_fetch_full_npu_mask(&mask), result_ok);
  EXPECT_EQ(mask, GetParam().second);
}

}  // namespace
