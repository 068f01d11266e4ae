/*
 * Checks which entries the remote, static and looked-up MACs of a bridge leave in each NPU's MAC
 * table, on both chip generations. The fixture creates bridge 5 on VSI 50 with a MAC limit of 10.
 * Tests then create, update or remove table objects through the card and compare the hardware
 * entry, the stored object or the SDK calls made. A bare calls() empties the call journal, so that
 * a later calls_to() sees just the step under test. Static MACs of a bridge with a limit also
 * depend on learning, which tests switch on for each NPU.
 */
#include "asic/bridge.h"
#include "l2/l2brmac_server.h"
#include "l2/l2macstatic_server.h"
#include "sdk/global.h"
#include "services/clock.h"
#include "support/card_test.h"
#include "support/punt.h"
#include "tables/global.h"
#include "tables/l2bridge.h"
#include "tables/l2bridgemac.h"
#include "tables/l2brmac.h"
#include "tables/l2macstatic.h"
#include "tables/punt.h"

namespace {

constexpr uint16_t vsi = 50;
const mac_addr_t remote_mac = mac("02:00:00:00:02:02");

// Flag 0x1 is what makes a create install the entry; with flags of 0 the object is stored but no
// hardware entry is written.
srv_l2brmac_st remote(uint8_t flags, uint32_t fec = 100) {
  srv_l2brmac_st object({.vsi = vsi, .mac_addr = remote_mac});
  object.mac_flags.set(flags);
  object.dest_fec.set(fec);
  object.dest_gport.set(0x4000007);
  return object;
}

class MacEntries : public OnBothGenerations {
 protected:
  MacEntries() {
    srv_l2bridge_st bridge({.bridge_id = 5});
    bridge.vsi.set(vsi);
    bridge.mac_limit.set(10);
    card.create(bridge);
    // Static MACs carry this handle in l2bridge_refhdl, which ties them to the bridge and its
    // limit.
    bridge_handle = card.handle(bridge);
  }

  // Looks the entry up by VSI and MAC address on one NPU. The result is empty when there is none,
  // so tests dereference it only where an entry has to exist.
  std::optional<Values> entry(uint32_t npu, const mac_addr_t& address = remote_mac) const {
    return hw::bridge_mac.find(npu, {vsi, address});
  }

  Card card{{.generation = generation()}};
  vog_hdl_t bridge_handle = 0;
};
ON_BOTH_GENERATIONS(MacEntries);

TEST_P(MacEntries, ARemoteMacWithoutAFecGoesToTheDropFec) {
  // The punt reasons have to exist before the MAC is created, because the drop FEC expected below
  // is the trap FEC of reason 43. A destination FEC of 0xFFFFFFFF stands for having none.
  create_punt_reasons(card);
  ASSERT_EQ(card.create(remote(/*flags=*/0x1, /*fec=*/0xFFFFFFFF)), result_ok);
  const uint32_t drop_fec = card.stored(srv_punt_st({.npu_id = 0, .reason = 43})).trap_fec_id;
  EXPECT_THAT(*entry(1), Has({{"dest_fec", drop_fec},
                              {"gport", 0x4000007},
                              {"gport_valid", 1},
                              {"is_static", 1},
                              {"mac_attr_10", 0},
                              {"mac_attr_11", 0},
                              {"mac_attr_12", 0}}));

  // With 0x8 and 0x2 both set the entry goes to the alternate FEC 200, and its gport is cleared
  // although the object still holds one.
  srv_l2brmac_st alternate = remote(/*flags=*/0x1 | 0x8 | 0x2);
  alternate.alt_dest_fec.set(200);
  ASSERT_EQ(card.update(alternate), result_ok);
  EXPECT_THAT(*entry(0), Has({{"dest_fec", 200}, {"gport", 0}, {"gport_valid", 0}, {"mac_attr_9", 1}}));
  // The second generation's delete names the MAC's own destination FEC, not the one that it was sent to.
  calls();
  ASSERT_EQ(card.remove(alternate), result_ok);
  if (generation() == 2) {
    EXPECT_THAT(calls_to("dnxsdk_l2_bridge_mac_delete_j2"),
                Each(Called("dnxsdk_l2_bridge_mac_delete_j2", {{"dest_fec", 100}})));
  }
  EXPECT_FALSE(entry(0));
}

TEST_P(MacEntries, OnlyInstalledRemoteMacsAreWrittenAndAnExistingOneIsReplaced) {
  ASSERT_EQ(card.create(remote(/*flags=*/0)), result_ok);
  EXPECT_FALSE(entry(0));
  // The generations differ here: on an update without flag 0x1 the first writes the entry all the
  // same, while the second still writes none.
  ASSERT_EQ(card.update(remote(/*flags=*/0, /*fec=*/101)), result_ok);
  EXPECT_EQ(entry(0).has_value(), generation() == 1);
  card.remove(remote(0));

  // The second generation refuses to overwrite such an entry: a create takes it as done, an update replaces it.
  for (const uint32_t npu : {0, 1}) hw::bridge_mac.write(asic::Mode::put, npu, {vsi, remote_mac}, {{"dest_fec", 99}});
  ASSERT_EQ(card.create(remote(/*flags=*/0x1)), result_ok);
  EXPECT_THAT(*entry(1), Has({{"dest_fec", generation() == 2 ? 99 : 100}}));
  calls();
  ASSERT_EQ(card.update(remote(/*flags=*/0x1, /*fec=*/102)), result_ok);
  EXPECT_THAT(*entry(1), Has({{"dest_fec", 102}}));
  if (generation() == 2) {
    // The old entry goes in the update's transaction, named by what it was added with.
    const uint32_t trans = card.stored(remote(0x1)).trans_id;
    EXPECT_THAT(calls_to("dnxsdk_l2_bridge_mac_delete_j2"),
                Contains(Called("dnxsdk_l2_bridge_mac_delete_j2", {{"trans", trans}, {"npu", 1}, {"dest_fec", 100}})));
  }

  if (generation() == 2) {
    // On NPU 0 the first add is refused because the entry exists. The second add, made after the
    // old entry is deleted, is the one that fails here, and its code has to appear in NPU 0's
    // result.
    inject({.function = "dnxsdk_l2_bridge_mac_add", .nth = 2});
    EXPECT_EQ(card.update(remote(/*flags=*/0x1, /*fec=*/103)).per_npu()[0], code_of(BCM_E_INTERNAL));
  }
  card.remove(remote(0x1));
  EXPECT_FALSE(entry(0));
  EXPECT_FALSE(entry(1));
}

TEST_P(MacEntries, AnNpuThatLeavesTheMaskDeletesTheRemoteAndStaticEntries) {
  for (const uint32_t npu : {0, 1}) dnxsdk_l2_mac_learn_update(0, npu, 1);
  srv_l2macstatic_st fixed({.bd_id = 5, .mac_addr = mac("02:00:00:00:01:01")});
  fixed.vsi.set(vsi);
  fixed.port.set(0x80B);
  fixed.is_local_port.set(1);
  srv_l2brmac_st learnt = remote(/*flags=*/0x1);
  ASSERT_EQ(card.create(fixed), result_ok);
  ASSERT_EQ(card.create(learnt), result_ok);
  // The masks shrink only after both creates, so that NPU 1 holds both entries before it leaves.
  // NPU 0 has to keep its two.
  fixed.obj_npu_mask = 0b01;
  learnt.obj_npu_mask = 0b01;
  EXPECT_EQ(card.update(fixed), result_ok);
  EXPECT_EQ(card.update(learnt), result_ok);
  EXPECT_THAT(hw::bridge_mac.entries(1), IsEmpty());
  EXPECT_THAT(hw::bridge_mac.entries(0), SizeIs(2));

  ASSERT_EQ(card.remove(fixed), result_ok);
  ASSERT_EQ(card.remove(learnt), result_ok);
  EXPECT_THAT(hw::bridge_mac.entries(0), IsEmpty());
}

TEST_P(MacEntries, TheAgeOfALearntMacIsReadBackAsTheTimeItWasLastLearnt) {
  srv_global_st settings({.npu_id = 0});
  settings.mac_aging_time.set(300);
  card.create(settings);
  services::advance_clock(std::chrono::seconds(1000));
  // A learnt entry's age: the first generation's age state, or the second's seconds.
  hw::bridge_mac.write(asic::Mode::put, 0, {vsi, remote_mac}, {{"age", generation() == 2 ? 30 : 4}});

  // A create with flags of 0 writes no entry, so the age put in above is still there when the
  // update reads it.
  srv_l2brmac_st request = remote(/*flags=*/0);
  card.create(request);
  request.fetch_age_state.set(1);
  ASSERT_EQ(card.update(request), result_ok);
  // The clock stands at 1000. An age of 30 seconds gives 970, and age state 4 with an aging time
  // of 300 counts as 84 seconds, which gives 916. The request flag is stored back as 0, so it asks
  // for one reading only.
  EXPECT_EQ(card.stored(request).last_time_learnt, generation() == 2 ? 970 : 1000 - 84);
  EXPECT_EQ(card.stored(request).fetch_age_state, 0);
}

TEST_P(MacEntries, StaticMacsWaitForLearningAndAFailedInstallFailsTheCreate) {
  srv_l2macstatic_st limited({.bd_id = 5, .mac_addr = mac("02:00:00:00:01:01")});
  // The bridge behind this handle has a MAC limit and learning is still off, so the create answers
  // success without writing an entry.
  limited.l2bridge_refhdl.set(bridge_handle);
  limited.vsi.set(vsi);
  limited.port.set(0x80B);
  limited.is_local_port.set(1);
  limited.static_flag.set(1);
  ASSERT_EQ(card.create(limited), result_ok);
  EXPECT_FALSE(entry(0, limited.mac_addr));

  dnxsdk_l2_mac_learn_update(0, 0, 1);
  dnxsdk_l2_mac_learn_update(0, 1, 1);
  // Writes the waiting static MACs now that learning is on. Local port 0x80B appears in the entry
  // as gport 0x400000B.
  srv_program_l2macstatic();
  EXPECT_THAT(*entry(1, limited.mac_addr),
              Has({{"gport", 0x400000B}, {"is_local", 1}, {"is_static", 1}, {"mac_extra", 0}}));

  srv_l2macstatic_st other({.bd_id = 5, .mac_addr = mac("02:00:00:00:01:02")});
  other.vsi.set(vsi);
  // Only NPU 1's add fails. Results are kept for each NPU, so NPU 0's success stays visible beside
  // the failure.
  inject({.function = "dnxsdk_l2_bridge_mac_add", .npu = 1, .result = BCM_E_FULL});
  EXPECT_THAT(card.create(other).per_npu(), ElementsAre(result_ok, code_of(BCM_E_FULL)));
}

// Each table fills the MAC add's arguments from its own fields; the second generation's delete names them again,
// the remote MAC's without its extra word.
TEST_P(MacEntries, EachTableWritesTheColumnsOfItsEntry) {
  for (const uint32_t npu : {0, 1}) dnxsdk_l2_mac_learn_update(0, npu, 1);
  // Bits 0x4, 0x10 and 0x40 together raise attributes 10, 11 and 12, which flag 0x1 alone leaves
  // at 0.
  srv_l2brmac_st learnt = remote(/*flags=*/0x1 | 0x4 | 0x10 | 0x40);
  learnt.mac_extra.set(5);
  learnt.dest_encap.set(0x40022);
  ASSERT_EQ(card.create(learnt), result_ok);
  EXPECT_THAT(*entry(1), Has({{"is_static", 1},
                              {"mac_attr_8", 0},
                              {"mac_attr_9", 0},
                              {"mac_attr_10", 1},
                              {"mac_attr_11", 1},
                              {"mac_attr_12", 1},
                              {"encap_id", 0x40022},
                              {"mac_extra", 5},
                              {"is_local", 0}}));

  srv_l2macstatic_st fixed({.bd_id = 5, .mac_addr = mac("02:00:00:00:01:01")});
  fixed.l2bridge_refhdl.set(bridge_handle);
  fixed.vsi.set(vsi);
  fixed.static_flag.set(1);
  fixed.mac_flag2.set(1);
  // Makes the entry take its gport from fec_gport; no port is set on this object.
  fixed.use_fec_gport.set(1);
  fixed.fec_gport.set(0x2000123);
  fixed.mac_extra.set(7);
  ASSERT_EQ(card.create(fixed), result_ok);
  EXPECT_THAT(*entry(1, fixed.mac_addr), Has({{"is_static", 1},
                                              {"mac_attr_8", 1},
                                              {"mac_attr_9", 1},
                                              {"mac_attr_12", 0},
                                              {"gport", 0x2000123},
                                              {"gport_valid", 1},
                                              {"mac_extra", 7}}));

  calls();
  ASSERT_EQ(card.remove(learnt), result_ok);
  ASSERT_EQ(card.remove(fixed), result_ok);
  if (generation() == 2) {
    // The remote MAC was added with an extra word of 5 but is deleted with 0, while the static
    // MAC's delete repeats its 7.
    const auto deletes = calls_to("dnxsdk_l2_bridge_mac_delete_j2");
    EXPECT_THAT(deletes, Contains(Called("dnxsdk_l2_bridge_mac_delete_j2", {{"dest_fec", 100}, {"mac_extra", 0}})));
    EXPECT_THAT(deletes, Contains(Called("dnxsdk_l2_bridge_mac_delete_j2", {{"gport", 0x2000123}, {"mac_extra", 7}})));
  }
  EXPECT_FALSE(entry(1));
  EXPECT_FALSE(entry(1, fixed.mac_addr));
}

// Written again once learning is on: only the static MACs whose bridge has a MAC limit.
TEST_P(MacEntries, OnlyStaticMacsOfABridgeWithAMacLimitAreWrittenAgain) {
  // No MAC limit is set on this bridge, which is the one difference that matters from the
  // fixture's bridge.
  srv_l2bridge_st unlimited({.bridge_id = 6});
  unlimited.vsi.set(60);
  ASSERT_EQ(card.create(unlimited), result_ok);
  srv_l2macstatic_st fixed({.bd_id = 6, .mac_addr = mac("02:00:00:00:01:03")});
  fixed.l2bridge_refhdl.set(card.handle(unlimited));
  fixed.vsi.set(60);
  fixed.port.set(0x80B);
  // Created while learning is off. The create answers success, and the later pass skips this MAC,
  // so NPU 0 ends up without an entry for it.
  ASSERT_EQ(card.create(fixed), result_ok);
  for (const uint32_t npu : {0, 1}) dnxsdk_l2_mac_learn_update(0, npu, 1);
  srv_program_l2macstatic();
  EXPECT_THAT(hw::bridge_mac.entries(0), Not(Contains(Has({{"mac", mac("02:00:00:00:01:03")}}))));
}

TEST_P(MacEntries, ABridgeMacLookupAnswersWhereTheMacWasLearnt) {
  hw::bridge_mac.write(asic::Mode::put, 0, {vsi, remote_mac},
                       {{"gport", 0x4000009}, {"sysport", 9}, {"encap_id", 0x7812345}, {"bport_ifh", 0x300}});
  // The request carries just the key. Creating it performs the lookup, and the answer is read from
  // the stored object.
  srv_l2bridgemac_st lookup({.vsi = vsi, .mac = remote_mac});
  ASSERT_EQ(card.create(lookup), result_ok);
  const srv_l2bridgemac_st& found = card.stored(lookup);
  // The stored encapsulation is the entry's 0x7812345 with bit 30 set as well.
  EXPECT_EQ(found.encap_id, 0x47812345);
  EXPECT_EQ(found.bport_ifh, 0x300);
  EXPECT_EQ(found.sysport, 9);
  EXPECT_EQ(found.gport, 0x4000009);
  EXPECT_EQ(found.is_bundle, 0);

  // A MAC learnt on a bundle names the bundle, and no bridge port.
  const mac_addr_t on_bundle = mac("02:00:00:00:00:98");
  // The entry does hold a bridge port, 0x301, so the 0 expected below shows that the lookup drops
  // it for a bundle.
  hw::bridge_mac.write(asic::Mode::put, 0, {vsi, on_bundle},
                       {{"gport", 0xC000003}, {"encap_id", 0x7812346}, {"bport_ifh", 0x301}, {"is_bundle", 1}});
  ASSERT_EQ(card.create(srv_l2bridgemac_st({.vsi = vsi, .mac = on_bundle})), result_ok);
  const srv_l2bridgemac_st& bundle = card.stored(srv_l2bridgemac_st({.vsi = vsi, .mac = on_bundle}));
  EXPECT_EQ(bundle.is_bundle, 1);
  EXPECT_EQ(bundle.gport, 0xC000003);
  EXPECT_EQ(bundle.bport_ifh, 0);

  // A MAC without an entry fails the create instead of storing an empty answer as a success.
  EXPECT_EQ(card.create(srv_l2bridgemac_st({.vsi = vsi, .mac = mac("02:00:00:00:00:99")})), 0x4F9C0016);
}

}  // namespace
