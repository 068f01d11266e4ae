/*
 * Checks how attributes set on ext-LIF and ELIF objects reach the modelled hardware tables, on
 * both chip generations, and how QoS and ACL values pass between parents, sub-interfaces and BVI
 * members. A test builds a Card, creates the objects that the programming looks up, such as the L3
 * interface that supplies the RIF, and then updates the object under test. It compares the
 * hardware entries, the stored object and the recorded SDK calls. Reading the recorded calls also
 * discards them, so a bare calls() marks the point from which a test counts. A fault from inject()
 * hits one matching call and is then used up, which lets a test repeat the same update and see it
 * succeed.
 */
#include "interfaces/extlif.h"

#include "asic/extlif.h"
#include "asic/mpls_qos.h"
#include "interfaces/elif_server.h"
#include "l2intf_test.h"
#include "support/card_test.h"
#include "tables/elif.h"
#include "tables/l2bridgeport.h"
#include "tables/l2port.h"
#include "tables/l3intf.h"
#include "tables/mplsnh.h"
#include "tables/policer.h"
#include "tables/qosid.h"
#include "tables/qosprofile.h"

namespace {

// The SDK calls get this value whole, while an entry that is keyed by the LIF shows its low part,
// 0x42.
constexpr uint32_t lif = 0x800042;

// Sets the key alone: there is one object per interface and NPU. An attribute that was not set
// differs from one set to 0, and the tests tell them apart by number(name, -1), which gives -1
// where nothing was written.
srv_extlif_st extlif(uint32_t ifh, uint32_t npu = 0) { return srv_extlif_st({.ifhandle = ifh, .npu_id = npu}); }

class Extlif : public OnBothGenerations {};
ON_BOTH_GENERATIONS(Extlif);

// The attributes are stored before there is a LIF, so the update programs nothing and the later
// lif_add has to write what was kept. The first generation packs both values into one data word;
// the second has a field for each.
TEST_P(Extlif, L2AclAndProtocolsGoIntoTheDataOfTheGeneration) {
  const Card card({.generation = generation()});
  srv_extlif_st attributes = extlif(1);
  attributes.l2_acl_id.set(13);
  attributes.l2_proto.set(0x41);
  ASSERT_EQ(card.update(attributes), result_ok);
  EXPECT_THAT(hw::lif_attributes.entries(0), IsEmpty()) << "nothing is programmed without a LIF";

  ASSERT_EQ(tuk_srv_extlif_lif_add(1, /*npu=*/0, lif, /*is_l2=*/1), result_ok);
  if (generation() == 1) {
    EXPECT_THAT(hw::inlif_data.entries(0), ElementsAre(Has({{"lif", 0x42}, {"data", 0x5041}})));
  } else {
    // The protocol value 0x41 is 0100 0001 in binary, so its bit 6 is set and the entry holds 1
    // there.
    EXPECT_THAT(hw::l2_wide_data.entries(0), ElementsAre(Has({{"l2_acl_id", 13}, {"l2_proto_bit_6", 1}})));
    // Resource use is reported with operation 1 when the entry is written and with 2 when it goes.
    // Reading the calls empties the record, so the second check sees the removal alone.
    const auto account = [](uint32_t operation) {
      return Called("jericho_sexem2_resource_stats_update", {{"operation", operation}, {"kind", 1}, {"count", 1}});
    };
    EXPECT_THAT(calls_to("jericho_sexem2_resource_stats_update"), ElementsAre(account(1)));
    // The caller may pass a null pointer when it does not want the old LIF back.
    ASSERT_EQ(tuk_srv_extlif_lif_del(1, /*npu=*/0, nullptr), result_ok);
    EXPECT_THAT(hw::l2_wide_data.entries(0), IsEmpty());
    EXPECT_THAT(calls_to("jericho_sexem2_resource_stats_update"), ElementsAre(account(2)));
  }
  card.remove(attributes);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Each attribute that is set reaches the LIF's attributes with its value; the policer goes only with a QoS id.
TEST_P(Extlif, EachAttributeThatIsSetReachesTheLif) {
  // The values run from 3 to 15 without a repeat, so two fields that were swapped on the way would
  // show. The ingress IPv4 and IPv6 ACL ids are left out because their place depends on the
  // generation, which has its own test.
  const Card card({.generation = generation()});
  srv_extlif_st attributes = extlif(1);
  attributes.lif.set(lif);
  attributes.ifh_type.set(ifh_type_l3);
  attributes.ipv4_egr_acl_id.set(3);
  attributes.ipv6_egr_acl_id.set(4);
  attributes.qos_id.set(5);
  attributes.policer.set(6);
  attributes.qos_id_egress.set(7);
  attributes.l2_rewrite_inner_vlan.set(8);
  attributes.l2_acl_id.set(9);
  attributes.stats_id.set(10);
  attributes.lif_attr_20.set(11);
  attributes.lif_attr_21.set(12);
  attributes.lif_attr_22.set(13);
  attributes.v4_flowspec.set(14);
  attributes.v6_flowspec.set(15);
  ASSERT_EQ(card.update(attributes), result_ok);
  EXPECT_THAT(hw::lif_attributes.entries(0), ElementsAre(Has({{"ipv4_egr_acl_id", 3},
                                                              {"ipv6_egr_acl_id", 4},
                                                              {"qos_id", 5},
                                                              {"policer", 6},
                                                              {"qos_id_egress", 7},
                                                              {"l2_rewrite_inner_vlan", 8},
                                                              {"l2_acl_id", 9},
                                                              {"stats_id", 10},
                                                              {"lif_attr_20", 11},
                                                              {"lif_attr_21", 12},
                                                              {"lif_attr_22", 13},
                                                              {"v4_flowspec", 14},
                                                              {"v6_flowspec", 15}})));
  EXPECT_TRUE(card.stored(attributes).qos_configured);

  srv_extlif_st without_qos_id = extlif(2);
  without_qos_id.lif.set(lif + 1);
  without_qos_id.ifh_type.set(ifh_type_l3);
  without_qos_id.policer.set(6);
  // The statistics id is there so that an entry gets written at all; without one the lookup below
  // would have nothing to dereference.
  without_qos_id.stats_id.set(1);
  ASSERT_EQ(card.update(without_qos_id), result_ok);
  EXPECT_EQ(hw::lif_attributes.find(/*npu=*/0, {2})->number("policer", -1), -1);
}

// A QoS id without a policer asks the ETM query about the interface, on a bundle by its type.
TEST(ExtlifEtmQuery, AQosIdWithoutAPolicerNamesTheInterfaceAndWhetherItIsBundled) {
  const Card card;
  uint32_t ifh = 0;
  // Pairs an interface type with the on_bundle value that the query must carry: 1 for the types 2,
  // 4, 8 and 11, and 0 for 1 and 5.
  for (const auto& [intf_type, on_bundle] : {std::pair{1U, 0}, {2U, 1}, {5U, 0}, {4U, 1}, {8U, 1}, {11U, 1}}) {
    SCOPED_TRACE(intf_type);
    srv_extlif_st attributes = extlif(++ifh);
    attributes.lif.set(lif + ifh);
    attributes.ifh_type.set(ifh_type_l3);
    attributes.intf_type.set(intf_type);
    attributes.parent_intf.set(0x100);
    attributes.qos_id.set(5);
    // Drops what earlier rounds recorded, so that the query found below belongs to this update.
    calls();
    ASSERT_EQ(card.update(attributes), result_ok);
    EXPECT_THAT(calls_to("dnxsdk_is_intf_in_etm_mode"),
                ElementsAre(Called(
                    "dnxsdk_is_intf_in_etm_mode",
                    {{"intf", ifh}, {"intf_type", intf_type}, {"parent_intf", 0x100}, {"on_bundle", on_bundle}})));
    card.remove(attributes);
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The two generations keep these ids in different tables and widths. On the first, the attribute
// entry holds the low eight bits: 0x405 becomes 0x05 and 0x3FF becomes 0xFF. On the second, the
// wide data holds ten bits: 0x405 becomes 0x005 and 0x3FF stays whole.
TEST_P(Extlif, AnL3LifsIngressAclIdsGoIntoTheWideDataOnTheSecondGeneration) {
  const Card card({.generation = generation()});
  srv_l3intf_st intf({.ifh = 1});
  // The wide data is keyed by the RIF, which comes from this L3 interface. It must exist before
  // the update, or there is no RIF to write under.
  intf.l3a_intf_id.set(7);
  intf.npu_mask.set(0b01);
  ASSERT_EQ(card.create(intf), result_ok);
  ASSERT_EQ(tuk_srv_extlif_lif_add(1, /*npu=*/0, lif, /*is_l2=*/0), result_ok);
  srv_extlif_st attributes = extlif(1);
  attributes.ipv4_acl_id.set(0x405);
  attributes.ipv6_acl_id.set(0x3FF);
  ASSERT_EQ(card.update(attributes), result_ok);

  if (generation() == 1) {
    EXPECT_THAT(hw::lif_attributes.entries(0), ElementsAre(Has({{"ipv4_acl_id", 0x05}, {"ipv6_acl_id", 0xFF}})));
    EXPECT_THAT(hw::l3_wide_data.entries(0), IsEmpty());
  } else {
    EXPECT_THAT(hw::lif_attributes.entries(0), IsEmpty()) << "the ACL ids alone write no attributes";
    EXPECT_THAT(hw::l3_wide_data.entries(0),
                ElementsAre(Has({{"rif", 7}, {"ipv4_acl_id", 0x005}, {"ipv6_acl_id", 0x3FF}})));
    // The RIF is kept in the ext-LIF itself, so later programming can use it without another
    // lookup.
    EXPECT_EQ(card.stored(attributes).rif, 7) << "the RIF is fetched once";
  }
  ASSERT_EQ(card.remove(attributes), result_ok);
  EXPECT_THAT(hw::l3_wide_data.entries(0), IsEmpty());
}

TEST_P(Extlif, ALifThatIsAddedOrTakenAwayKeepsTheKindAsTheCallSays) {
  const Card card({.generation = generation()});
  ASSERT_EQ(tuk_srv_extlif_lif_add(1, /*npu=*/0, lif, /*is_l2=*/1), result_ok);
  EXPECT_EQ(card.stored(extlif(1)).ifh_type, ifh_type_l2);
  // A LIF of 0 with is_l2 at 0 gives no hint of the kind, so the L2 from the call before must
  // survive. With a real LIF the same flag does mean L3, as the next call shows.
  ASSERT_EQ(tuk_srv_extlif_lif_add(1, /*npu=*/0, /*lif=*/0, /*is_l2=*/0), result_ok);
  EXPECT_EQ(card.stored(extlif(1)).ifh_type, ifh_type_l2) << "no LIF and no L2 leave the kind as it is";
  ASSERT_EQ(tuk_srv_extlif_lif_add(1, /*npu=*/0, lif, /*is_l2=*/0), result_ok);
  EXPECT_EQ(card.stored(extlif(1)).ifh_type, ifh_type_l3);

  // Taking the LIF away hands back the old value and stores 0, but keeps the object: it can still
  // be read afterwards. An interface that has no object is answered with "not found".
  uint32_t old_lif = 0;
  ASSERT_EQ(tuk_srv_extlif_lif_del(1, /*npu=*/0, &old_lif), result_ok);
  EXPECT_EQ(old_lif, lif);
  EXPECT_EQ(card.stored(extlif(1)).lif, 0);
  EXPECT_EQ(tuk_srv_extlif_lif_del(2, /*npu=*/0, &old_lif), result_object_not_found);
}

// A default entry starts with no QoS and without the attributes of its kind: 0 and set, so that the first programming
// writes them as 0.
TEST(Extlif, ADefaultEntryStartsWithZeroQosAndZeroAttributesOfItsKind) {
  // Lists for one kind which attributes must be written as 0 and which must not be written at all.
  struct Case {
    uint32_t is_l2;
    std::vector<const char*> zeroed;
    std::vector<const char*> untouched;
  };
  const std::array<Case, 2> cases = {{
      {1, {"qos_id", "policer", "l2_rewrite_inner_vlan", "l2_acl_id"}, {"ipv4_acl_id", "ipv6_acl_id"}},
      {0, {"qos_id", "policer", "ipv4_acl_id", "ipv6_acl_id"}, {"l2_rewrite_inner_vlan", "l2_acl_id"}},
  }};
  // On the first generation all the attributes named above go into the attribute entry, which is
  // where the test looks. On the second the IPv4 and IPv6 ACL ids would go into the wide data.
  const Card card({.generation = 1});
  for (uint32_t ifh = 1; const Case& c : cases) {
    SCOPED_TRACE(c.is_l2);
    ASSERT_EQ(dnxsdk_create_def_extlif_entry(/*trans=*/4, ifh, /*npu=*/0, lif + ifh, c.is_l2), result_ok);
    EXPECT_EQ(card.stored(extlif(ifh)).lif, lif + ifh);
    srv_extlif_st attributes = extlif(ifh);
    // The update sets a statistics id and nothing else. Zeros that appear beside it in the entry
    // must therefore come from what the default entry stored.
    attributes.stats_id.set(2);
    ASSERT_EQ(card.update(attributes), result_ok);
    // An empty set of values replaces a missing entry, so a lookup that finds nothing shows as -1
    // in the checks and does not dereference an empty optional.
    const Values written = hw::lif_attributes.find(/*npu=*/0, {ifh}).value_or(Values{});
    for (const char* name : c.zeroed) EXPECT_EQ(written.number(name, -1), 0) << name;
    for (const char* name : c.untouched) EXPECT_EQ(written.number(name, -1), -1) << name;

    uint32_t old_lif = 0;
    ASSERT_EQ(dnxsdk_delete_extlif_entry(/*trans=*/5, ifh, /*npu=*/0, &old_lif), result_ok);
    EXPECT_EQ(old_lif, lif + ifh);
    // The first delete removed the object, so a repeated one finds nothing and says so.
    EXPECT_EQ(dnxsdk_delete_extlif_entry(/*trans=*/6, ifh, /*npu=*/0, &old_lif), result_object_not_found);
    ++ifh;
  }
  EXPECT_THAT(hw::inlif_data.entries(0), IsEmpty());
}

// The ext-LIF notes whether its LIF has QoS at all: an ingress QoS id or a policer that is not 0.
TEST(Extlif, QosIsConfiguredWhereTheQosIdOrThePolicerIsNotZero) {
  const Card card;
  // The columns are the QoS id, the policer and the expected flag. The flag is the logical or of
  // the two: {0, 1, 1} has no QoS id but a policer, and counts as configured.
  const std::array<std::array<uint32_t, 3>, 4> cases = {{{0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}};
  for (uint32_t ifh = 1; const auto& [qos_id, policer, configured] : cases) {
    srv_extlif_st attributes = extlif(ifh++);
    attributes.lif.set(lif);
    attributes.qos_id.set(qos_id);
    attributes.policer.set(policer);
    ASSERT_EQ(card.update(attributes), result_ok);
    EXPECT_EQ(card.stored(attributes).qos_configured, configured) << qos_id << " " << policer;
  }
}

// An L3 main interface without a LIF of its own is programmed on the LIF of its port, when the port has one for it.
TEST(Extlif, AnL3MainInterfaceWithoutALifIsProgrammedWhereItsPortHasALifForIt) {
  const Card card;
  // Pairs the port's content bits with whether the update may use the port's LIF. Bit 0x4 or 0x8
  // is enough, alone or together as 0xC; 0x1, 0x3 and 0 offer no LIF for an L3 main interface.
  const std::array<std::pair<uint32_t, bool>, 6> cases = {
      {{0x4, true}, {0x8, true}, {0xC, true}, {0x1, false}, {0x3, false}, {0x0, false}}};
  for (uint32_t ifh = 1; const auto& [contains, programmed] : cases) {
    SCOPED_TRACE(contains);
    srv_l3intf_st intf({.ifh = ifh});
    intf.l3a_intf_id.set(6 + ifh);
    intf.npu_mask.set(0b01);
    ASSERT_EQ(card.create(intf), result_ok);
    srv_l2port_st port;
    port.intf.set(ifh);
    port.l2_port_contains.set(contains);
    ASSERT_EQ(card.create(port), result_ok);
    // Creating the L3 interface and the port has already given the ext-LIF a LIF. It is taken away
    // here so that the update must find the LIF through the port.
    ASSERT_EQ(tuk_srv_extlif_lif_del(ifh, /*npu=*/0, nullptr), result_ok) << "the L3 interface is on the port's LIF";
    srv_extlif_st attributes = extlif(ifh);
    attributes.ifh_type.set(ifh_type_l3);
    attributes.qos_id.set(5);
    ASSERT_EQ(card.update(attributes), result_ok);
    EXPECT_EQ(hw::lif_attributes.find(/*npu=*/0, {ifh}).value_or(Values{}).number("qos_id", -1), programmed ? 5 : -1);
    ++ifh;
  }
  // The counterpart of the cases above: the fallback to the port's LIF is for L3 interfaces, so an
  // L2 one without a LIF leaves no entry.
  srv_extlif_st l2 = extlif(10);
  l2.ifh_type.set(ifh_type_l2);
  l2.qos_id.set(5);
  ASSERT_EQ(card.update(l2), result_ok);
  EXPECT_EQ(hw::lif_attributes.find(/*npu=*/0, {10}), std::nullopt) << "an L2 interface is programmed with its LIF";
}

// The lookups that the programming needs answer for it: the L3 interface's RIF for the L3 wide data and for the
// egress map of a centralized platform, and the wide data's own write.
TEST(Extlif, TheRifLookupAndTheL3WideDataWriteAnswerForTheUpdate) {
  const Card card({.settings = {{"centralized", 1}}});
  // Interface 1 has a LIF but no L3 interface. The egress map needs a RIF, and the failed lookup
  // becomes the result of the whole update.
  srv_extlif_st map = extlif(1);
  map.lif.set(lif);
  map.eg_l3_map_id.set(9);
  map.map_type.set(egress_map_l3);
  map.extlif_qos_egress_update_op.set(1);
  EXPECT_EQ(card.update(map), result_object_not_found) << "no L3 interface";

  srv_l3intf_st intf({.ifh = 2});
  intf.l3a_intf_id.set(8);
  intf.npu_mask.set(0b01);
  ASSERT_EQ(card.create(intf), result_ok);
  srv_extlif_st acl = extlif(2);
  acl.lif.set(lif + 1);
  acl.ifh_type.set(ifh_type_l3);
  acl.ipv4_acl_id.set(3);
  // The SDK's error reaches the caller as the code 0x4F9C2200, and no wide data is left behind.
  // The fault is used up by then, so the same update succeeds when repeated and writes the entry
  // for RIF 8.
  inject({.function = "dnxsdk_extlif_exem_l3_widedata_update", .result = BCM_E_RESOURCE});
  EXPECT_EQ(card.update(acl), 0x4F9C2200U);
  EXPECT_THAT(hw::l3_wide_data.entries(0), IsEmpty());
  ASSERT_EQ(card.update(acl), result_ok);
  EXPECT_THAT(hw::l3_wide_data.entries(0), ElementsAre(Has({{"rif", 8}, {"ipv4_acl_id", 3}})));
}

TEST(Elif, AnNpuThatLeavesTheMaskStopsCountingThere) {
  const Card card;
  srv_elif_st elif ({.ifhandle = 1});
  elif.lif.set(9);
  elif.program.set(1);
  // The statistics ids are stored per NPU: index 0 holds the value for NPU 0, index 1 the one for
  // NPU 1.
  elif.stats_id_arr.set(0, 5);
  elif.stats_id_arr.set(1, 6);
  ASSERT_EQ(card.create(elif), result_ok);
  // The update now asks for NPU 0 alone, so NPU 1 leaves the mask and its statistics id has to be
  // cleared in hardware.
  elif.obj_npu_mask = 0b01;
  // One that cannot write there stays in the mask, for the next update to try again.
  inject({.function = "dnxsdk_prog_extlif_info", .npu = 1});
  EXPECT_THAT(card.update(elif).per_npu(), ElementsAre(result_ok, testing::Ne(result_ok)));
  // NPU 1 failed to clear its id, so its bit stays in the stored mask and its entry keeps 6.
  // Without the bit the next update would not know that something is left to clear there.
  EXPECT_EQ(card.stored(elif).obj_npu_mask, 0b11);
  EXPECT_THAT(hw::lif_attributes.entries(1), ElementsAre(Has({{"stats_id", 6}})));
  // The repeated update reaches NPU 1 and writes 0. NPU 0 was in the mask all along and keeps
  // counting with 5.
  ASSERT_EQ(card.update(elif), result_ok);
  EXPECT_THAT(hw::lif_attributes.entries(1), ElementsAre(Has({{"stats_id", 0}})));
  EXPECT_THAT(hw::lif_attributes.entries(0), ElementsAre(Has({{"stats_id", 5}})));
}

// Each NPU's call writes that NPU's attributes, and only while the object asks for programming; a failed write is
// answered with its code, an object without a LIF programs nothing, and one that the delete is to keep is kept.
TEST(Elif, EachNpuWritesItsOwnAttributesAsTheObjectAsks) {
  const Card card;
  srv_elif_st elif ({.ifhandle = 1});
  elif.lif.set(0x42);
  elif.program.set(1);
  elif.qos_id.set(0, 3);
  elif.policer.set(0, 7);
  // The attribute entry takes the low eight bits of this id, so 0x105 is read back as 5 below.
  elif.ipv4_acl_id.set(0, 0x105);
  elif.l2_acl_id.set(1, 9);
  elif.stats_id_arr.set(0, 5);
  elif.stats_id_arr.set(1, 6);
  ASSERT_EQ(card.create(elif), result_ok);
  EXPECT_THAT(hw::lif_attributes.entries(0),
              ElementsAre(Has({{"lif", 0x42}, {"qos_id", 3}, {"ipv4_acl_id", 5}, {"stats_id", 5}})));
  EXPECT_THAT(hw::lif_attributes.entries(1), ElementsAre(Has({{"l2_acl_id", 9}, {"stats_id", 6}})));
  EXPECT_EQ(card.stored(elif).qos_configured[0], 1U);
  // NPU 1 has no QoS id, so its flag is unset and not 0: the object makes no statement about QoS
  // there.
  EXPECT_FALSE(card.stored(elif).qos_configured.is_set(1));

  srv_elif_st change({.ifhandle = 1});
  // With program at 0 the new ACL id 8 is stored while the hardware keeps the 5 written before.
  // The value waits for an update that asks for programming.
  change.program.set(0);
  change.ipv4_acl_id.set(0, 8);
  ASSERT_EQ(card.update(change), result_ok);
  EXPECT_THAT(hw::lif_attributes.entries(0), ElementsAre(Has({{"ipv4_acl_id", 5}}))) << "nothing asks for programming";

  change.program.set(1);
  // The fault is aimed at NPU 0. Results are kept per NPU, so its failure does not hide that NPU 1
  // was written.
  inject({.function = "dnxsdk_prog_extlif_info", .npu = 0, .result = BCM_E_RESOURCE});
  EXPECT_THAT(card.update(change).per_npu(), ElementsAre(0x4F9C2200U, result_ok));
  // An explicit LIF of 0 counts as having none: the update succeeds without a call to the SDK,
  // even though program is still 1.
  change.lif.set(0);
  calls();
  ASSERT_EQ(card.update(change), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_prog_extlif_info"), IsEmpty()) << "no LIF";

  change.keep_on_delete.set(1);
  ASSERT_EQ(card.update(change), result_ok);
  calls();
  ASSERT_EQ(card.remove(change), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_prog_extlif_info"), IsEmpty());
}

// Another library binds a LIF to the object and takes it away again; a failed create is answered with its code.
TEST(Elif, ALifIsBoundAndTakenAwayThroughTheTable) {
  const Card card;
  srv_elif_st elif ({.ifhandle = 1});
  elif.program.set(1);
  elif.stats_id_arr.set(0, 5);
  // The fault names no NPU, so the first call takes it, the one for NPU 0, and NPU 1 succeeds. The
  // object is stored in spite of the failure, which is why a LIF can be bound to it next.
  inject({.function = "dnxsdk_prog_extlif_info", .result = BCM_E_RESOURCE});
  EXPECT_THAT(card.create(elif).per_npu(), ElementsAre(0x4F9C2200U, result_ok));

  // Binding the LIF programs the object, and so also writes the statistics id that the failed
  // create could not.
  ASSERT_EQ(tuk_srv_elif_lif_add(1, 0x42), result_ok);
  EXPECT_EQ(card.stored(elif).lif, 0x42);
  EXPECT_THAT(hw::lif_attributes.entries(0), ElementsAre(Has({{"lif", 0x42}, {"stats_id", 5}})));
  uint32_t old_lif = 0;
  ASSERT_EQ(tuk_srv_elif_lif_del(1, &old_lif), result_ok);
  EXPECT_EQ(old_lif, 0x42);
  EXPECT_EQ(card.stored(elif).lif, 0);
  EXPECT_EQ(tuk_srv_elif_lif_del(2, &old_lif), result_object_not_found);
}

// An NPU with a QoS id notes whether it has QoS at all: a QoS id or a policer that is not 0.
TEST(Elif, QosIsConfiguredWhereTheQosIdOrThePolicerIsNotZero) {
  const Card card({.npus = 4});
  srv_elif_st elif ({.ifhandle = 1});
  elif.lif.set(9);
  // Holds the QoS id and the policer for each of the four NPUs, so one create covers all four
  // combinations. Just NPU 0, with both at 0, counts as having no QoS.
  const std::array<std::pair<uint8_t, uint32_t>, 4> qos = {{{0, 0}, {3, 0}, {0, 5}, {3, 5}}};
  for (uint32_t npu = 0; npu < qos.size(); ++npu) {
    elif.qos_id.set(npu, qos[npu].first);
    elif.policer.set(npu, qos[npu].second);
  }
  ASSERT_EQ(card.create(elif), result_ok);
  const srv_elif_st& stored = card.stored(elif);
  // The flags are copied into an array because the matcher needs a container, and this field is
  // read by index.
  EXPECT_THAT((std::array{stored.qos_configured[0], stored.qos_configured[1], stored.qos_configured[2],
                          stored.qos_configured[3]}),
              ElementsAre(0, 1, 1, 1));
}

// A delete clears each NPU's statistics id; a failure there is answered with its code and the delete can be repeated.
TEST(Elif, ADeleteClearsTheStatisticsIdOfEachNpu) {
  const Card card;
  srv_elif_st elif ({.ifhandle = 1});
  elif.lif.set(9);
  elif.program.set(1);
  elif.stats_id_arr.set(0, 5);
  elif.stats_id_arr.set(1, 6);
  ASSERT_EQ(card.create(elif), result_ok);

  // NPU 0 is cleared while NPU 1 fails and keeps 6, so the delete is answered per NPU.
  inject({.function = "dnxsdk_prog_extlif_info", .npu = 1, .result = BCM_E_RESOURCE});
  EXPECT_THAT(card.remove(elif).per_npu(), ElementsAre(result_ok, 0x4F9C2200U));
  EXPECT_THAT(hw::lif_attributes.entries(0), ElementsAre(Has({{"lif", 9}, {"stats_id", 0}})));
  EXPECT_THAT(hw::lif_attributes.entries(1), ElementsAre(Has({{"stats_id", 6}})));
  EXPECT_THAT(traces(), Contains(Traced("VOG_ELIF_ERROR__", {2, 1, 1, 0x4F9C2200})));
  // The object must survive a delete that failed in part: the second delete still finds it and
  // clears the id on NPU 1.
  EXPECT_EQ(card.remove(elif), result_ok);
  EXPECT_THAT(hw::lif_attributes.entries(1), ElementsAre(Has({{"stats_id", 0}})));
}

// An interface without a parent hands its QoS id and policer to its sub-interfaces, also when it writes nothing of
// its own.
TEST(Elif, AParentsQosReachesItsSubInterfacesAlsoWithoutProgramming) {
  using l2intf_test::port_ifh, l2intf_test::sub_ifh;
  const Card card;
  ASSERT_EQ(card.create(l2intf_test::sub_interface(0b01)), result_ok);
  srv_elif_st elif ({.ifhandle = port_ifh});
  elif.lif.set(0x42);
  // With program at 0 the parent writes no entry for itself. The sub-interface's entry can then
  // come from nothing but the handing down.
  elif.program.set(0);
  elif.qos_id.set(0, 3);
  elif.policer.set(0, 6);
  ASSERT_EQ(card.create(elif), result_ok);
  EXPECT_EQ(hw::lif_attributes.find(/*npu=*/0, {port_ifh}), std::nullopt);
  EXPECT_THAT(hw::lif_attributes.find(/*npu=*/0, {sub_ifh}).value_or(Values{}), Has({{"qos_id", 3}, {"policer", 6}}));
}

TEST(ExtlifQos, FailedWriteIsReportedAndTheEgressMapStillReachesTheNextHops) {
  const Card card({.settings = {{"centralized", 1}}});
  srv_l3intf_st intf({.ifh = 1});
  intf.l3a_intf_id.set(7);
  card.create(intf);
  // Interface 1 is on RIF 7. The next hop on RIF 8 belongs to no interface here and checks that
  // the map is not written to every next hop there is.
  for (const uint32_t rif : {7, 8}) {
    srv_mplsnh_st next_hop({rif});
    next_hop.npu_mask.set(0b01);
    next_hop.num_encap_entries.set(1);
    next_hop.rif.set(rif);
    next_hop.encap_id.set(0x40000000 | rif);
    ASSERT_EQ(card.create(next_hop), result_ok);
  }
  srv_extlif_st attributes = extlif(1);
  attributes.lif.set(lif);
  attributes.qos_id_egress.set(2);
  attributes.eg_l3_map_id.set(9);
  attributes.map_type.set(egress_map_l3);
  attributes.extlif_qos_egress_update_op.set(1);
  // The attribute write is made to fail before the map's turn comes. The update must carry on to
  // the next hops and still answer with that failure, so that the caller knows to try again.
  inject({.function = "dnxsdk_prog_extlif_info"});

  EXPECT_EQ(card.update(attributes), injected_failure);
  EXPECT_THAT(hw::mpls_qos_map.entries(0), ElementsAre(Has({{"rif", 7}, {"map_id", 9}})));
}

// A main interface's L3 egress map reaches the MPLS next hops on its RIF and on each sub-interface's, and is noted in
// the sub-interface's ext-LIF as written by the walk.
TEST(ExtlifQos, AMainInterfacesL3MapReachesItsSubInterfacesAndTheirNextHops) {
  const Card card;
  // Interface 2 is a sub-interface of 1, while 3 has the parent 9 and checks that the walk goes by
  // parent. Their RIFs are 6 + ifh, so the map must reach the next hops on 7 and 8 and leave the
  // one on 9 alone.
  for (const auto& [ifh, parent] : {std::pair<uint32_t, uint32_t>{1, 0}, {2, 1}, {3, 9}}) {
    srv_l3intf_st intf({.ifh = ifh});
    intf.l3a_intf_id.set(6 + ifh);
    intf.parent_intf.set(parent);
    intf.npu_mask.set(0b01);
    ASSERT_EQ(card.create(intf), result_ok);
    srv_mplsnh_st next_hop({6 + ifh});
    next_hop.npu_mask.set(0b01);
    next_hop.num_encap_entries.set(1);
    next_hop.rif.set(6 + ifh);
    next_hop.encap_id.set(0x40000000 | (6 + ifh));
    ASSERT_EQ(card.create(next_hop), result_ok);
  }
  // The walk notes the map in the sub-interface's ext-LIF, so that object is created first; it has
  // no QoS values of its own.
  ASSERT_EQ(card.create(extlif(2)), result_ok);

  srv_extlif_st main = extlif(1);
  main.lif.set(lif);
  main.is_eg_main.set(1);
  main.eg_l3_map_id.set(9);
  main.map_type.set(egress_map_l3);
  main.extlif_qos_egress_update_op.set(1);
  main.qosprofile_refkey.set({.device = 0, .policy_name = "gold"});
  ASSERT_EQ(card.update(main), result_ok);

  EXPECT_THAT(hw::mpls_qos_map.entries(0),
              ElementsAre(Has({{"rif", 7}, {"map_id", 9}}), Has({{"rif", 8}, {"map_id", 9}})));
  const srv_extlif_st& sub = card.stored(extlif(2));
  // The walk fills in the sub-interface's RIF, map type and profile key. None of them was set on
  // that object by the test.
  EXPECT_EQ(sub.rif, 8);
  EXPECT_EQ(sub.map_type, egress_map_l3);
  EXPECT_STREQ(sub.qosprofile_refkey->policy_name.c_str(), "gold");
  EXPECT_EQ(G_dnxsdk_program_global_encap, 1U) << "a distributed platform";
}

// A parent hands the QoS values that it sets to its sub-interfaces; a sub-interface takes from its parent what it
// lacks: the ingress QoS with the policer when it has neither, the egress QoS when it has none.
TEST(ExtlifQos, ParentAndSubInterfaceShareTheQosThatTheOtherLacks) {
  using l2intf_test::port_ifh, l2intf_test::sub_ifh;
  const Card card;
  ASSERT_EQ(card.create(l2intf_test::sub_interface(0b01)), result_ok);
  // Looks the entry up anew at each use, so every check sees the state after the latest update.
  const auto sub_attributes = [] { return hw::lif_attributes.find(/*npu=*/0, {sub_ifh}).value_or(Values{}); };

  srv_extlif_st parent = extlif(port_ifh);
  parent.lif.set(lif);
  parent.policer.set(6);
  parent.qos_id_egress.set(2);
  ASSERT_EQ(card.update(parent), result_ok);
  const Values parents = hw::lif_attributes.find(/*npu=*/0, {port_ifh}).value_or(Values{});
  EXPECT_EQ(parents.number("qos_id_egress", -1), 2);
  // The parent has a policer without an ingress QoS id, so its own entry omits the policer. The
  // sub-interface is given it all the same, and its missing QoS id is not invented.
  EXPECT_EQ(parents.number("policer", -1), -1) << "a policer goes to the own LIF only with an ingress QoS id";
  EXPECT_EQ(sub_attributes().number("qos_id_egress", -1), 2);
  EXPECT_EQ(sub_attributes().number("policer", -1), 6);
  EXPECT_EQ(sub_attributes().number("qos_id", -1), -1);

  srv_extlif_st sub = extlif(sub_ifh);
  sub.lif.set(l2intf_test::lif_gport);
  sub.qos_id.set(3);
  sub.policer.set(1);
  sub.qos_id_egress.set(5);
  ASSERT_EQ(card.update(sub), result_ok);
  EXPECT_THAT(sub_attributes(), Has({{"qos_id", 3}, {"policer", 1}, {"qos_id_egress", 5}}));

  // Zeros mean that the sub-interface has nothing of its own. It then takes the parent's policer 6
  // and egress id 2; the ingress id stays 0 because the parent has none to give.
  sub.qos_id.set(0);
  sub.policer.set(0);
  sub.qos_id_egress.set(0);
  ASSERT_EQ(card.update(sub), result_ok);
  EXPECT_THAT(sub_attributes(), Has({{"qos_id", 0}, {"policer", 6}, {"qos_id_egress", 2}}));

  // With an ingress id of its own the sub-interface keeps its own policer too, even at 0. The
  // parent's 6 is not mixed in, because the ingress QoS id and the policer are taken as a pair.
  sub.qos_id.set(3);
  sub.qos_id_egress.set(5);
  ASSERT_EQ(card.update(sub), result_ok);
  EXPECT_THAT(sub_attributes(), Has({{"qos_id", 3}, {"policer", 0}, {"qos_id_egress", 5}}));

  // Ingress and egress are decided apart: the egress id falls back to the parent's 2 while the
  // ingress id 3 stays.
  sub.qos_id_egress.set(0);
  ASSERT_EQ(card.update(sub), result_ok);
  EXPECT_THAT(sub_attributes(), Has({{"qos_id", 3}, {"policer", 0}, {"qos_id_egress", 2}}))
      << "its own ingress QoS stays";
}

// An L2 interface without a parent is no sub-interface: its egress QoS goes to the sub-interfaces under it.
TEST(ExtlifQos, AnL2InterfaceWithoutAParentHandsItsEgressQosOn) {
  using l2intf_test::port_ifh, l2intf_test::sub_ifh;
  const Card card;
  srv_l2intf_st main = l2intf_test::sub_interface(0b01);
  // Turns the ready-made sub-interface into a main one: it takes the port's interface number, has
  // no parent, and gets a LIF one higher so that it does not share the sub-interface's.
  main.intf.set(port_ifh);
  main.parent_intf.set(0);
  main.gport_id_lif.set(l2intf_test::lif_gport + 1);
  main.vlan_port_gport.set(0x44000000 | (l2intf_test::lif_gport + 1));
  ASSERT_EQ(card.create(main), result_ok);
  ASSERT_EQ(card.create(l2intf_test::sub_interface(0b01)), result_ok);

  srv_extlif_st parent = extlif(port_ifh);
  parent.qos_id_egress.set(2);
  ASSERT_EQ(card.update(parent), result_ok);
  EXPECT_EQ(hw::lif_attributes.find(/*npu=*/0, {sub_ifh}).value_or(Values{}).number("qos_id_egress", -1), 2);
}

TEST(ExtlifQos, AnL2EgressMapGoesToTheOwnLifOrToTheSubInterfaces) {
  using l2intf_test::port_ifh, l2intf_test::sub_ifh;
  const Card card({.settings = {{"egress_rewrite", 1}, {"npu_oir_allowed", 1}}});
  ASSERT_EQ(card.create(l2intf_test::sub_interface(0b01)), result_ok);
  const srv_qosprofile_st profile({.npu_id = 0, .policy_name = "gold"});
  ASSERT_EQ(card.create(profile), result_ok);
  // The profile's own map id is kept here, since the lookup by policy name must arrive at this
  // same number later.
  const int64_t policy_map = card.stored(profile).map_id_3;
  const auto maps = [] { return l2intf_test::column(hw::lif_qos_map, /*npu=*/0, "map_id"); };

  // Builds an update for either interface. The LIF follows from the interface: the sub-interface's
  // must match the one its L2 interface was created with.
  const auto map_of = [](uint32_t ifh, uint32_t is_main, uint32_t map_id, uint32_t map_type, uint32_t op = 1) {
    srv_extlif_st attributes = extlif(ifh);
    attributes.lif.set(ifh == sub_ifh ? l2intf_test::lif_gport : lif);
    attributes.is_eg_main.set(is_main);
    attributes.eg_l2_map_id.set(map_id);
    attributes.map_type.set(map_type);
    attributes.extlif_qos_egress_update_op.set(op);
    return attributes;
  };
  ASSERT_EQ(card.update(map_of(sub_ifh, 0, 12, 3)), result_ok);
  EXPECT_THAT(hw::lif_qos_map.entries(0),
              ElementsAre(Has({{"lif", l2intf_test::lif}, {"map_type", 3}, {"map_id", 12}})));
  calls();
  // Operation 3 marks a map that a walk from the parent has put there. Programming it again would
  // be double work, so not one SDK call may follow.
  ASSERT_EQ(card.update(map_of(sub_ifh, 0, 13, 3, /*op=*/3)), result_ok);
  EXPECT_THAT(calls(), IsEmpty()) << "a map that a parent's walk wrote is programmed by nobody";
  // Both updates succeed and yet change nothing. Map id 14 differs from the 12 in hardware, so a
  // write that slipped through would show.
  ASSERT_EQ(card.update(map_of(sub_ifh, 0, 14, egress_map_l3)), result_ok);
  ASSERT_EQ(card.update(map_of(sub_ifh, 0, 14, 3, /*op=*/0)), result_ok);
  EXPECT_THAT(maps(), ElementsAre(12)) << "neither the L3 type nor an update without an egress op attaches";

  // The main interface's map goes to the LIF of its sub-interface. It has another map type, so it
  // stands beside the sub-interface's own map and does not replace it.
  ASSERT_EQ(card.update(map_of(port_ifh, 1, 15, 5)), result_ok);
  EXPECT_THAT(hw::lif_qos_map.entries(0), ElementsAre(Has({{"map_type", 3}}), Has({{"map_type", 5}, {"map_id", 15}})));

  // After an NPU was replaced, a map id of 0 is looked up by the policy's name.
  srv_extlif_st by_name = map_of(port_ifh, 1, 0, 5);
  // The id of 0 together with this flag asks for the lookup. It turns "gold" into the profile's
  // id, which is both stored in the ext-LIF and written to the sub-interface, replacing 15.
  by_name.egr_policy_lookup.set(1);
  by_name.egr_policymap_name.set("gold");
  ASSERT_EQ(card.update(by_name), result_ok);
  EXPECT_EQ(card.stored(extlif(port_ifh)).eg_l2_map_id, policy_map);
  EXPECT_THAT(maps(), ElementsAre(12, policy_map));
  // No profile has this name, so there is no map id to write, and the update has to fail and not
  // program 0.
  by_name.egr_policymap_name.set("silver");
  EXPECT_EQ(card.update(by_name), result_object_not_found) << "the failed lookup is the answer";
}

// The QoS map information of an ext-LIF is the L2 sub-interface's to program, and on a centralized platform only.
class ExtlifQosMapInfo : public testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Centralized, ExtlifQosMapInfo, testing::Bool(), testing::PrintToStringParamName());

// The L2 interface is created with a map, so one entry is there at the start. The update carries
// no profile name: a centralized platform then removes the entry, and a distributed one leaves it.
TEST_P(ExtlifQosMapInfo, GoesToTheSubInterfaceOnACentralizedPlatform) {
  const bool centralized = GetParam();
  const Card card({.settings = {{"centralized", centralized ? 1 : 0}}});
  srv_l2intf_st l2intf = l2intf_test::sub_interface(0b01);
  l2intf.qosprofile_id.set(9);
  ASSERT_EQ(card.create(l2intf), result_ok);
  srv_extlif_st info = extlif(l2intf_test::sub_ifh);
  info.lif.set(l2intf_test::lif_gport);
  info.l2_intf_update_op.set(0x8);
  calls();
  ASSERT_EQ(card.update(info), result_ok);
  // The request is used up by the update on either kind of platform, so a later update does not
  // repeat it.
  EXPECT_EQ(card.stored(info).l2_intf_update_op, 0);
  EXPECT_EQ(hw::lif_qos_map.size(0), centralized ? 0 : 1) << "a refkey without a name detaches the map";
  EXPECT_THAT(calls_to("dnxsdk_prog_extlif_info"), IsEmpty());
}

TEST(ExtlifQos, CreateWithoutAClassMapMaximumProgramsNothing) {
  const Card card({.settings = {{"centralized", 1}, {"classmaps_per_policy", 0}}});
  srv_qosid_st id({.policy_name = "gold"});
  id.qos_id.set(4);
  card.create(id);
  card.create(srv_policer_st({.ifhandle = 1}));
  srv_extlif_st attributes = extlif(1);
  // The ext-LIF gives the policy by name alone. The create looks it up and stores the QoS id 4 of
  // the object made above, while the hardware stays empty.
  attributes.ing_policymap_name.set("gold");

  EXPECT_EQ(card.create(attributes), result_ok);
  EXPECT_EQ(card.stored(attributes).qos_id, 4);
  EXPECT_THAT(hw::lif_attributes.entries(0), IsEmpty());
}

TEST_P(Extlif, BviLendsItsAttributesToMembersWithoutTheirOwn) {
  const Card card({.generation = generation()});
  constexpr uint32_t bvi = 9;
  srv_l3intf_st intf({.ifh = bvi});
  intf.is_bvi_l3.set(1);
  intf.l3a_intf_id.set(7);
  card.create(intf);
  for (const uint32_t member : {1, 2}) {
    srv_l2bridgeport_st port({.bport_ifh = member});
    port.bvi_ifh.set(bvi);
    port.bvi_if_configured.set(1);
    card.create(port);
    // Both members get a LIF of their own on both NPUs, since what a BVI lends can only be written
    // to a member that has one.
    for (const uint32_t npu : {0, 1}) tuk_srv_extlif_lif_add(member, npu, lif + member, /*is_l2=*/1);
  }
  // Member 2 has a QoS id of its own on NPU 1 and must keep it. Member 1 has none and takes what
  // the BVI lends.
  srv_extlif_st own_qos = extlif(2, /*npu=*/1);
  own_qos.qos_id.set(7);
  card.update(own_qos);

  // On NPU 0 the BVI has an entry that lends nothing; the walk with mask 0b11 at the end covers
  // that NPU as well.
  srv_extlif_st plain = extlif(bvi, /*npu=*/0);
  plain.intf_type.set(extlif_type_bvi);
  card.update(plain);
  srv_extlif_st lent = extlif(bvi, /*npu=*/1);
  lent.intf_type.set(extlif_type_bvi);
  lent.qos_id.set(5);
  lent.ipv4_egr_acl_id.set(3);
  EXPECT_EQ(card.update(lent), result_ok) << "a member's refusal is only traced";
  EXPECT_THAT(hw::lif_attributes.entries(1),
              ElementsAre(Has({{"qos_id", 5}, {"ipv4_egr_acl_id", 3}}), Has({{"qos_id", 7}})));
  // Walking member 2 directly shows the refusal that the update merely traced: an interface with
  // its own QoS cannot take the BVI's.
  EXPECT_EQ(tuk_bvi_bport_npu_walk(0b10, /*member_ifh=*/2, bvi, /*remove=*/0), result_not_supported);

  // Taking back writes zeros over the lent values; the member's entry itself stays, as the next
  // check reads it.
  EXPECT_EQ(tuk_bvi_bport_npu_walk(0b11, /*member_ifh=*/1, bvi, /*remove=*/1), result_ok);
  EXPECT_THAT(hw::lif_attributes.entries(1)[0], Has({{"qos_id", 0}, {"ipv4_egr_acl_id", 0}}));
}

// Each ACL id and the QoS id that a BVI sets reach its member's LIF, also at the value 1, and go again when the member
// leaves the BVI's bridge.
TEST(ExtlifBvi, EachAttributeReachesTheMemberAndGoesWhenItLeaves) {
  constexpr uint32_t bvi = 9;
  constexpr uint32_t member = 1;
  // On the first generation all five attributes land in the member's attribute entry, so one
  // lookup can check them together.
  const Card card({.generation = 1});
  srv_l3intf_st intf({.ifh = bvi});
  intf.is_bvi_l3.set(1);
  intf.l3a_intf_id.set(7);
  card.create(intf);
  srv_l2bridgeport_st port({.bport_ifh = member});
  port.bvi_ifh.set(bvi);
  port.bvi_if_configured.set(1);
  card.create(port);
  ASSERT_EQ(tuk_srv_extlif_lif_add(member, /*npu=*/0, lif, /*is_l2=*/1), result_ok);
  const auto members = [] { return hw::lif_attributes.find(/*npu=*/0, {member}).value_or(Values{}); };
  const std::array names = {"ipv4_acl_id", "ipv6_acl_id", "ipv4_egr_acl_id", "ipv6_egr_acl_id", "qos_id"};

  srv_extlif_st lent = extlif(bvi);
  lent.intf_type.set(extlif_type_bvi);
  lent.ipv4_acl_id.set(1);
  lent.ipv6_acl_id.set(1);
  lent.ipv4_egr_acl_id.set(1);
  lent.ipv6_egr_acl_id.set(1);
  lent.qos_id.set(1);
  ASSERT_EQ(card.update(lent), result_ok);
  for (const char* name : names) EXPECT_EQ(members().number(name, -1), 1) << name;

  // After the walk the attributes must read 0. A result of -1 would mean that they had vanished
  // from the entry and had not been reset.
  ASSERT_EQ(tuk_bvi_bport_npu_walk(0b01, member, bvi, /*remove=*/1), result_ok);
  for (const char* name : names) EXPECT_EQ(members().number(name, -1), 0) << name;
}

// A member that still has a QoS id that its BVI gave it loses it, with the policer, when it leaves, though the BVI
// has nothing left to take back.
TEST(ExtlifBvi, AMemberThatLeavesLosesTheQosOfTheBviAlsoWhenTheBviHasNoneLeft) {
  constexpr uint32_t bvi = 9;
  constexpr uint32_t member = 1;
  const Card card({.generation = 1});
  srv_extlif_st plain = extlif(bvi);
  plain.intf_type.set(extlif_type_bvi);
  card.update(plain);
  ASSERT_EQ(tuk_srv_extlif_lif_add(member, /*npu=*/0, lif, /*is_l2=*/1), result_ok);
  srv_extlif_st given = extlif(member);
  given.qos_id.set(5);
  given.policer.set(6);
  // Records that the member's QoS id 5 came from the BVI. It equals qos_id, which is how the walk
  // can tell a lent id from the member's own.
  given.bvi_qos_id.set(5);
  ASSERT_EQ(card.update(given), result_ok);

  // The BVI's entry has no QoS, so the walk must go by the member's record. It resets the policer
  // 6 with the id and clears the record as well.
  ASSERT_EQ(tuk_bvi_bport_npu_walk(0b01, member, bvi, /*remove=*/1), result_ok);
  EXPECT_THAT(hw::lif_attributes.find(/*npu=*/0, {member}).value_or(Values{}), Has({{"qos_id", 0}, {"policer", 0}}));
  EXPECT_EQ(card.stored(extlif(member)).bvi_qos_id, 0);
}

// On the second generation a BVI's ingress ACL ids go into the wide data of its RIF.
TEST(ExtlifBvi, OnTheSecondGenerationItsIngressAclIdsAreTheWideDataOfItsRif) {
  const Card card;
  srv_l3intf_st intf({.ifh = 9});
  intf.is_bvi_l3.set(1);
  intf.l3a_intf_id.set(7);
  card.create(intf);
  srv_extlif_st bvi = extlif(9);
  bvi.intf_type.set(extlif_type_bvi);
  // The BVI has no LIF here; its L3 interface supplies RIF 7 as the key. The id 0x105 needs nine
  // bits and arrives whole, where the first generation's eight-bit field would hold 0x05.
  bvi.ipv4_acl_id.set(0x105);
  ASSERT_EQ(card.update(bvi), result_ok);
  EXPECT_THAT(hw::l3_wide_data.entries(0), ElementsAre(Has({{"rif", 7}, {"ipv4_acl_id", 0x105}})));
}

TEST(ExtlifBvi, ABviListedAmongItsOwnMembersIsPassedOver) {
  const Card card;
  constexpr uint32_t bvi = 9;
  srv_l3intf_st intf({.ifh = bvi});
  intf.is_bvi_l3.set(1);
  intf.l3a_intf_id.set(7);
  card.create(intf);
  // Lists the BVI as a port of its own bridge, ahead of the real member. Treating it as a member
  // would make the update of the BVI lead back to the BVI.
  for (const uint32_t member : {bvi, 1u}) {
    srv_l2bridgeport_st port({.bport_ifh = member});
    port.bvi_ifh.set(bvi);
    port.bvi_if_configured.set(1);
    card.create(port);
  }
  tuk_srv_extlif_lif_add(1, /*npu=*/0, lif, /*is_l2=*/1);

  srv_extlif_st lent = extlif(bvi);
  lent.intf_type.set(extlif_type_bvi);
  card.update(lent);
  calls();
  lent.qos_id.set(5);
  EXPECT_EQ(card.update(lent), result_ok);
  // Exactly one write is expected, on the LIF of member 1. A second one would mean that the BVI
  // had been handled as its own member.
  EXPECT_THAT(calls_to("dnxsdk_prog_extlif_info"), ElementsAre(Called("dnxsdk_prog_extlif_info", {{"lif", lif}})));
  EXPECT_EQ(card.stored(extlif(1)).qos_id, 5);

  // Removing the BVI must take back what it lent, or the member would keep a QoS id whose source
  // is gone.
  EXPECT_EQ(card.remove(lent), result_ok);
  EXPECT_EQ(card.stored(extlif(1)).qos_id, 0) << "the member loses what the BVI gave it";
}

TEST(ExtlifBvi, FailureOnItsOwnLifIsReported) {
  // In this mode the BVI has attributes of its own programmed. No member exists, so the one write
  // that can fail is the BVI's, and unlike a member's refusal it must reach the caller.
  const Card card({.settings = {{"bvi_mode", 2}}});
  srv_l3intf_st intf({.ifh = 9});
  intf.is_bvi_l3.set(1);
  intf.l3a_intf_id.set(7);
  card.create(intf);
  srv_extlif_st bvi = extlif(9);
  bvi.intf_type.set(extlif_type_bvi);
  bvi.qos_id.set(5);
  inject({.function = "dnxsdk_prog_extlif_info"});
  EXPECT_EQ(card.update(bvi), injected_failure);
}

}  // namespace
