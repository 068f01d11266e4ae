/*
 * Runs VRF creates, updates and deletes on a card with two NPUs and compares the hardware tables,
 * the journal of calls and the per-NPU results with what is expected. A complete recycle path is a
 * FEC id held on the NPU, a RIF, a decapsulation, an egress and an encapsulation entry, and the
 * FEC that points at them. Most scenarios inject a fault at one step and then check what is
 * undone, what stays and what the next call finishes. Reading the journal empties it, so a bare
 * calls() marks the point from which later expectations count.
 */
#include "asic/fec.h"
#include "asic/recycle.h"
#include "classification/punt_server.h"
#include "support/card_test.h"
#include "support/punt.h"
#include "tables/ipvrf.h"

namespace {

using testing::ElementsAreArray;
using testing::IsSupersetOf;

constexpr uint32_t lif = 0x2100;
constexpr uint32_t encap = 0x40002200;

// The 9 set here is the count that the encapsulation account calls are expected to carry. The
// default RIF 100 lies in bank 0, where the VLAN equals the RIF.
srv_ipvrf_st vrf_request(uint32_t rif = 100) {
  srv_ipvrf_st vrf({.vrf = 5});
  vrf.recycle_rif.set(rif);
  vrf.recycle_lif.set(lif);
  vrf.recycle_encap_id.set(encap);
  vrf.resource_key.set(9);
  return vrf;
}

// Differs from the plain request in the mode alone, so an expectation that differs between the two
// comes from the mode.
srv_ipvrf_st control_lif_request() {
  srv_ipvrf_st vrf = vrf_request();
  vrf.control_lif_mode.set(1);
  return vrf;
}

class Vrfs : public OnBothGenerations {
 protected:
  // The punt reasons are made before a test creates its VRF, so FEC ids and FEC entries can
  // already be present. Hence tests look for the VRF's FEC with Contains, and count ids from the
  // number in use at their start.
  explicit Vrfs(bool centralized = false)
      : card({.generation = generation(), .settings = {{"centralized", centralized}}}) {
    create_punt_reasons(card);
  }

  // Reads the stored VRF anew at each call, so a test that needs the id after the remove has to
  // copy it first.
  uint32_t recycle_fec() const { return card.stored(key).recycle_fec_id; }

  Card card;
  // Holds the VRF number and no other field. An update with it changes nothing in the
  // configuration, so any call it causes is work that an earlier create or update left undone.
  const srv_ipvrf_st key{{.vrf = 5}};
};
ON_BOTH_GENERATIONS(Vrfs);

// The links between the entries are checked by their shared values: the FEC names the
// encapsulation, the encapsulation leads to RIF 100 and the LIF, and the decapsulation on port 144
// ends in VRF 5.
TEST_P(Vrfs, TheRecycleFecLeadsBackIntoTheVrfOnEveryNpu) {
  const bool gen2 = generation() == 2;
  ASSERT_EQ(card.create(vrf_request()), result_ok);

  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::fec.entries(npu),
                Contains(Has({{"fec_id", recycle_fec()}, {"destination", 192}, {"encap", encap}, {"owner", 66}})));
    // The second generation names the RIF as a next hop with a kind and carries the LIF in the
    // same entry; the first names only the RIF.
    EXPECT_THAT(hw::recycle_encap.entries(npu),
                ElementsAre(gen2 ? Has({{"next", 100}, {"next_kind", 2}, {"lif", lif}}) : Has({{"rif", 100}})));
    EXPECT_THAT(hw::recycle_egress.entries(npu), ElementsAre(Has({{"port", 144}, {"lif", lif}, {"egress_attr", 1}})));
    EXPECT_THAT(hw::recycle_decap.entries(npu),
                ElementsAre(Has({{"port", 144}, {"decap_kind", 2}, {"vrf", 5}, {"decap_attr", 0}})));
    EXPECT_THAT(hw::tunnel_rif.entries(npu), ElementsAre(Has({{"rif", 100}, {"vrf", 5}, {"mac", mac_addr_t{}}})));
  }
  const char* in_lif_account = gen2 ? "jericho_inlif1_resource_stats_update" : "jericho_inlif_resource_stats_update";
  EXPECT_THAT(
      calls(),
      IsSupersetOf({Called("dnxsdk_fec_id_allocate", {{"general", !gen2}, {"level", 3}, {"owner", 66}}),
                    Called("jericho_encap_resource_stats_update", {{"operation", 1}, {"kind", 0}, {"count", 9}}),
                    Called("jericho_rif_resource_stats_update", {{"operation", 1}, {"kind", 1}}),
                    Called(in_lif_account, {{"operation", 1}, {"kind", 2}})}));

  // The create's calls were taken from the journal just above, so an empty journal here shows that
  // an update of a fully programmed VRF does not touch the hardware.
  EXPECT_EQ(card.update(key), result_ok);
  EXPECT_THAT(calls(), IsEmpty());

  // On each NPU the FEC goes first and keeps its id, then the chain from the encapsulation inwards, then the RIF; the
  // release gives the id back.
  const uint32_t fec_id = recycle_fec();
  EXPECT_EQ(card.remove(key), result_ok);
  const std::vector<asic::JournalEntry> deleting = calls();
  for (const uint32_t npu : {0, 1}) {
    std::vector<testing::Matcher<const asic::JournalEntry&>> expected = {
        Called("dnxsdk_l3_fec_delete", {{"fec_id", fec_id}, {"replay", 0}, {"keep_id", 1}, {"owner", 66}}),
        Called(gen2 ? "dnxsdk_recycle_encap_delete_j2" : "dnxsdk_recycle_encap_delete",
               {{"encap_id", encap}, {"fec_id", 0xFFFFFFFF}, {"owner", 66}}),
        Called("jericho_encap_resource_stats_update", {{"operation", 0}, {"kind", 0}, {"count", 9}}),
        Called("dnxsdk_recycle_egress_delete", {{"port", 144}, {"lif", lif}, {"rif", 100}}),
        Called("dnxsdk_recycle_decap_delete",
               {{"lif", lif}, {"port", 144}, {"decap_kind", 2}, {"vlan", 100}, {"bank", 0}}),
        Called("dnxsdk_tunnel_rif_delete", {{"rif", 100}}),
        Called("jericho_rif_resource_stats_update", {{"operation", 2}, {"kind", 1}, {"count", 1}}),
        Called(in_lif_account, {{"operation", 2}, {"kind", 2}, {"count", 1}}),
        Called("dnxsdk_fec_id_delete", {{"first_id", fec_id}, {"count", 1}, {"owner", 66}}),
    };
    // Index 2 lies directly behind the encapsulation delete, so the extra account of the second
    // generation is expected before the common encapsulation account.
    if (gen2) {
      expected.insert(expected.begin() + 2,
                      Called("jericho_encap_ARP_resource_stats_update", {{"operation", 0}, {"kind", 0}, {"count", 9}}));
    }
    std::vector<asic::JournalEntry> on_npu;
    // The order is checked within each NPU, not between the two. A call that has no npu argument
    // reads as -1 and is counted for neither.
    std::ranges::copy_if(deleting, std::back_inserter(on_npu),
                         [&](const asic::JournalEntry& call) { return call.arguments.number("npu", -1) == npu; });
    EXPECT_THAT(on_npu, ElementsAreArray(expected)) << "NPU " << npu;
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
  EXPECT_EQ(hw::fec_ids.bad_frees(), 0);
}

// The rows fit bank = RIF / 4094, with the VLAN equal to the RIF in bank 0 and to the remainder
// plus one in later banks. RIF 8187 is 4094 + 4093, so bank 1 and VLAN 4094; RIF 8188 is 2 * 4094
// with no remainder, so bank 2 and VLAN 1. Each pass removes its VRF, as the next one uses the
// same key and expects a single entry in each table.
TEST_P(Vrfs, RifsBeyondTheVlanRangeUseFurtherBanks) {
  for (const auto [rif, vlan, bank] : {std::array{4093, 4093, 0}, {4094, 1, 1}, {8187, 4094, 1}, {8188, 1, 2}}) {
    ASSERT_EQ(card.create(vrf_request(rif)), result_ok);
    EXPECT_THAT(hw::recycle_decap.entries(0), ElementsAre(Has({{"vlan", vlan}, {"bank", bank}})));
    EXPECT_THAT(hw::recycle_egress.entries(0), ElementsAre(Has({{"vlan", vlan}, {"bank", bank}})));
    ASSERT_EQ(card.remove(key), result_ok);
  }
}

// The failed NPU takes back what it made in the reverse order, before the VRF is dropped.
TEST_P(Vrfs, AFailureAtAnyFaultPointDropsTheVrfAndAllThatItMade) {
  // The create order is RIF, decapsulation, egress, encapsulation. Each case fails one step later
  // than the one before, so its list of undone steps grows by one at the front, and the first case
  // has nothing to undo.
  const struct {
    const char* point;
    std::vector<std::string_view> undone;
  } cases[] = {
      {"TUNNEL_RIF_CREATE_IPVRF_CREATE", {}},
      {"RECYCLE_DECAP_CREATE_IPVRF_CREATE", {"dnxsdk_tunnel_rif_delete"}},
      {"RECYCLE_EGRESS_CREATE_IPVRF_CREATE", {"dnxsdk_recycle_decap_delete", "dnxsdk_tunnel_rif_delete"}},
      {"RECYCLE_ENCAP_CREATE_IPVRF_CREATE",
       {"dnxsdk_recycle_egress_delete", "dnxsdk_recycle_decap_delete", "dnxsdk_tunnel_rif_delete"}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.point);
    calls();
    inject({.point = each.point, .npu = 1});
    EXPECT_THAT(card.create(vrf_request()).per_npu(), ElementsAre(result_ok, injected_failure));
    std::vector<std::string_view> undone;
    for (const asic::JournalEntry& call : calls()) {
      // Only the path's own deletes on the failing NPU are compared. The FEC and its id are
      // released by calls with "fec" in their names, and these are left out.
      if (call.arguments.number("npu", -1) == 1 && call.function.ends_with("_delete") &&
          call.function.find("fec") == std::string_view::npos) {
        undone.push_back(call.function);
      }
    }
    EXPECT_EQ(undone, each.undone);
    // No remove was called, so an empty card shows that the path on NPU 0, which had succeeded,
    // was taken back too.
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

// The recycle FEC id has to be the same on all NPUs of the VRF, so a shortage on one stops the
// programming of both. Unlike the failures of the previous test, running out of room keeps the VRF
// stored, and an update can finish it.
TEST_P(Vrfs, NoFecIdOnOneNpuLeavesTheVrfWaitingOnAll) {
  const size_t ids_of_traps = hw::fec_ids.in_use();
  for (const uint32_t npu : {0, 1}) {
    inject({.point = "FEC_ID_ALLOCATE_IPVRF_RESERVE_ID", .npu = npu});
    EXPECT_THAT(card.create(vrf_request()).per_npu(), ElementsAre(result_out_of_resource, result_out_of_resource));
    // Until an id is reserved everywhere, the stored VRF names the drop FEC. No id may stay taken
    // on the NPU that had one to give.
    EXPECT_EQ(recycle_fec(), srv_punt_get_drop_fec());
    EXPECT_EQ(hw::fec_ids.in_use(), ids_of_traps);
    EXPECT_EQ(hw::tunnel_rif.size(0) + hw::tunnel_rif.size(1), 0);

    // The fault was spent by the create, so it is set again to make the first update fail as well.
    // The second update meets no fault and completes the VRF.
    inject({.point = "FEC_ID_ALLOCATE_IPVRF_RESERVE_ID", .npu = npu});
    EXPECT_EQ(card.update(key), result_out_of_resource);
    EXPECT_EQ(hw::fec_ids.in_use(), ids_of_traps);

    EXPECT_EQ(card.update(key), result_ok);
    EXPECT_THAT(hw::fec.entries(npu), Contains(Has({{"fec_id", recycle_fec()}, {"encap", encap}})));

    EXPECT_EQ(card.remove(key), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
  EXPECT_EQ(hw::fec_ids.bad_frees(), 0);
}

TEST_P(Vrfs, AnNpuThatLeavesTheMaskGivesUpItsPathAndFecId) {
  card.mark_baseline();
  srv_ipvrf_st request = vrf_request();
  ASSERT_EQ(card.create(request), result_ok);
  // Bit n of the mask stands for NPU n, so 0b10 keeps NPU 1 and drops NPU 0.
  request.obj_npu_mask = 0b10;
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_THAT(hw::tunnel_rif.entries(0), IsEmpty());
  EXPECT_THAT(hw::recycle_encap.entries(0), IsEmpty());
  // The stored id stays valid for NPU 1; only the hold on NPU 0 is given up.
  EXPECT_FALSE(hw::fec_ids.is_held(0, recycle_fec()));
  EXPECT_FALSE(card.stored(key).npu_cfg_state.is_set(0));
  EXPECT_THAT(hw::tunnel_rif.entries(1), SizeIs(1));
  ASSERT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// MPLS routes name the one recycle FEC, so a joining NPU takes that id, and one that cannot stays out of the mask.
TEST_P(Vrfs, AnNpuThatJoinsTheMaskTakesTheVrfsFecIdThereOrStaysOut) {
  card.mark_baseline();
  srv_ipvrf_st request = vrf_request();
  request.obj_npu_mask = 0b01;
  ASSERT_EQ(card.create(request), result_ok);
  const uint32_t fec_id = recycle_fec();
  inject({.function = "dnxsdk_fec_id_allocate", .npu = 1, .result = BCM_E_RESOURCE});
  request.obj_npu_mask = 0b11;
  EXPECT_EQ(card.update(request), result_out_of_resource);
  EXPECT_FALSE(hw::fec_ids.is_held(1, fec_id));
  EXPECT_THAT(hw::tunnel_rif.entries(1), IsEmpty());
  // The stored mask keeps its old value after the failed join. That is why the same request, sent
  // again below, still counts as a join and is tried anew.
  EXPECT_EQ(card.stored(key).obj_npu_mask, 0b01U);

  EXPECT_EQ(card.update(request), result_ok);
  EXPECT_EQ(recycle_fec(), fec_id);
  EXPECT_TRUE(hw::fec_ids.is_held(1, fec_id));
  EXPECT_THAT(hw::fec.find(1, {fec_id}), testing::Optional(Has({{"encap", encap}})));
  EXPECT_THAT(hw::tunnel_rif.entries(1), ElementsAre(Has({{"mtu", 0}, {"replace", 0}})));
  ASSERT_EQ(card.remove(key), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
  EXPECT_EQ(hw::fec_ids.bad_frees(), 0);
}

// The encapsulation goes before the rest of the chain and the RIF, and the FEC id is released
// last. A failure at the encapsulation therefore leaves the RIF in place and the id held, and the
// mask must keep the NPU so that a later update still visits it.
TEST_P(Vrfs, AnNpuWhosePathCannotBeDeletedStaysInTheMaskWithItsFecIdUntilItIs) {
  card.mark_baseline();
  srv_ipvrf_st request = vrf_request();
  ASSERT_EQ(card.create(request), result_ok);
  inject({.function = generation() == 2 ? "dnxsdk_recycle_encap_delete_j2" : "dnxsdk_recycle_encap_delete", .npu = 0});
  request.obj_npu_mask = 0b10;
  EXPECT_EQ(card.update(request), injected_failure);
  EXPECT_EQ(card.stored(key).obj_npu_mask, 0b11U);
  EXPECT_TRUE(hw::fec_ids.is_held(0, recycle_fec()));
  EXPECT_THAT(hw::tunnel_rif.entries(0), SizeIs(1));

  EXPECT_EQ(card.update(request), result_ok);
  EXPECT_EQ(card.stored(key).obj_npu_mask, 0b10U);
  EXPECT_THAT(hw::tunnel_rif.entries(0), IsEmpty());
  ASSERT_EQ(card.remove(key), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
  EXPECT_EQ(hw::fec_ids.bad_frees(), 0);
}

TEST_P(Vrfs, AnUpdateProgramsOnlyTheNpuThatRanOutOfRoom) {
  inject({.function = "dnxsdk_recycle_egress_create", .npu = 1, .result = BCM_E_RESOURCE});
  ASSERT_THAT(card.create(vrf_request()).per_npu(), ElementsAre(result_ok, result_out_of_resource));
  calls();

  EXPECT_EQ(card.update(key), result_ok);
  // The RIF comes before the egress entry that failed, yet it is created again: NPU 1 starts its
  // path from the beginning. NPU 0 was complete and does not appear.
  EXPECT_THAT(calls_to("dnxsdk_recycle_rif_create"), ElementsAre(Called("dnxsdk_recycle_rif_create", {{"npu", 1}})));
  EXPECT_TRUE(hw::fec.contains(1, {recycle_fec()}));
}

// The two NPUs fail in different places: NPU 0 in the chain, at the encapsulation, and NPU 1 at
// the RIF behind it.
TEST_P(Vrfs, ADeleteReportsAFailureInTheChainButNotOneOfTheRif) {
  ASSERT_EQ(card.create(vrf_request()), result_ok);
  inject({.function = generation() == 2 ? "dnxsdk_recycle_encap_delete_j2" : "dnxsdk_recycle_encap_delete", .npu = 0});
  inject({.function = "dnxsdk_tunnel_rif_delete", .npu = 1});
  traces();
  EXPECT_THAT(card.remove(key).per_npu(), ElementsAre(injected_failure, result_ok));
  // The egress entry is still there because the chain stops at its first failing delete.
  EXPECT_EQ(hw::recycle_egress.size(0), 1);
  // The chain's failure is the answer; the RIF's is traced alone.
  EXPECT_THAT(traces(), ElementsAre(testing::Field(&services::Trace::text, "RIF delete failed")));

  // The repeat finishes NPU 0. NPU 1 had already answered with success, and its RIF is what
  // remains on the card.
  EXPECT_EQ(card.remove(key), result_ok);
  EXPECT_THAT(card.leftovers(), ElementsAre(testing::Field(&services::Item::kind, "tunnel_rif")));
}

TEST_P(Vrfs, ARepeatedDeleteGoesOnPastWhatTheFailedOneRemoved) {
  for (const char* function : {"dnxsdk_recycle_egress_delete", "dnxsdk_recycle_decap_delete"}) {
    ASSERT_EQ(card.create(vrf_request()), result_ok);
    inject({.function = function, .npu = 0});
    EXPECT_THAT(card.remove(key).per_npu(), ElementsAre(injected_failure, result_ok)) << function;
    EXPECT_EQ(hw::recycle_encap.size(0), 0) << function;

    // This second fault shows how far the repeat gets. To reach the decapsulation it must pass the
    // encapsulation that is already gone and, in the second round, the egress entry too. The third
    // remove then clears the rest.
    inject({.function = "dnxsdk_recycle_decap_delete", .npu = 0});
    EXPECT_EQ(card.remove(key), injected_failure) << function;
    EXPECT_EQ(hw::recycle_decap.size(0), 1) << function;

    EXPECT_EQ(card.remove(key), result_ok) << function;
    EXPECT_THAT(card.leftovers(), IsEmpty()) << function;
  }
}

// A control LIF path goes encapsulation first, then the LIF, then the RIF, and stops at the first that fails. Its
// in-LIF is accounted as removed either way.
TEST_P(Vrfs, AControlLifPathStopsAtTheFirstFailureAndARepeatedDeleteGoesOnPastIt) {
  if (generation() == 1) GTEST_SKIP() << "only the second generation has control LIFs";
  // Each row gives the entries left on NPU 1 after the fault: a failing encapsulation delete
  // leaves all three, a failing LIF delete leaves the LIF and the RIF, and a failing RIF delete
  // leaves the RIF alone.
  const struct {
    const char* function;
    size_t encaps, lifs, rifs;  // left on the NPU
  } cases[] = {{"dnxsdk_recycle_encap_delete_j2", 1, 1, 1},
               {"dnxsdk_rcy_ctrl_lif_delete", 0, 1, 1},
               {"dnxsdk_tunnel_rif_delete", 0, 0, 1}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.function);
    ASSERT_EQ(card.create(control_lif_request()), result_ok);
    calls();
    inject({.function = each.function, .npu = 1});
    // Here a failing RIF delete is part of the answer too, unlike on the recycle path, where it is
    // only traced.
    EXPECT_THAT(card.remove(key).per_npu(), ElementsAre(result_ok, injected_failure));
    EXPECT_EQ(hw::recycle_encap.size(1), each.encaps);
    EXPECT_EQ(hw::recycle_control_lif.size(1), each.lifs);
    EXPECT_EQ(hw::tunnel_rif.size(1), each.rifs);
    // The account carries the result of the path's deletion: 0 on NPU 0, and on NPU 1 the error
    // that an injected fault returns when it names no other.
    EXPECT_THAT(calls_to("jericho_inlif1_resource_stats_update"),
                ElementsAre(Called("jericho_inlif1_resource_stats_update",
                                   {{"npu", 0}, {"operation", 2}, {"sdk_result", 0}, {"kind", 2}}),
                            Called("jericho_inlif1_resource_stats_update",
                                   {{"npu", 1}, {"operation", 2}, {"sdk_result", BCM_E_INTERNAL}, {"kind", 2}})));

    EXPECT_EQ(card.remove(key), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

// Whoever sets flag bit 1 names the NPU in the VRF's own field; without it the call's NPU counts.
TEST_P(Vrfs, ACallActsOnTheNpuOfItsOwnFieldOnlyWhenFlagBitOneSaysSo) {
  ASSERT_EQ(card.create(vrf_request()), result_ok);
  srv_ipvrf_st call = card.stored(key);
  // The two fields name different NPUs on purpose, so the tables show which one the delete obeyed.
  call.call_npu = 0;
  call.npu_id.set(1);

  call.obj_flags |= vog_flag_own_npu;
  // The delete function is called directly for one NPU, so the card keeps the VRF stored. The last
  // remove then has to succeed although both paths are already gone.
  EXPECT_EQ(srv_ipvrf_delete(&call), result_ok);
  EXPECT_THAT(hw::tunnel_rif.entries(1), IsEmpty());
  EXPECT_THAT(hw::recycle_decap.entries(1), IsEmpty());
  EXPECT_THAT(hw::tunnel_rif.entries(0), SizeIs(1));

  call.obj_flags &= ~vog_flag_own_npu;
  EXPECT_EQ(srv_ipvrf_delete(&call), result_ok);
  EXPECT_THAT(hw::tunnel_rif.entries(0), IsEmpty());
  EXPECT_THAT(hw::recycle_decap.entries(0), IsEmpty());

  EXPECT_EQ(card.remove(key), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// On the first generation a control LIF request is accepted but programs nothing, and the NPU is
// not marked as configured. On neither generation does this mode make a decapsulation entry.
TEST_P(Vrfs, OnlyTheSecondGenerationHasControlLifs) {
  ASSERT_EQ(card.create(control_lif_request()), result_ok);

  if (generation() == 2) {
    EXPECT_THAT(hw::recycle_control_lif.entries(1),
                ElementsAre(Has({{"lif", lif}, {"rif", 100}, {"encap_id", encap}})));
  } else {
    EXPECT_EQ(hw::tunnel_rif.size(1), 0);
    EXPECT_FALSE(card.stored(key).npu_cfg_state.is_set(1));
  }
  EXPECT_EQ(hw::recycle_decap.size(1), 0);
  EXPECT_EQ(card.remove(key), result_ok);

  if (generation() == 2) {
    // A failed LIF create drops the VRF as a whole, so the card has to be empty without another
    // remove.
    inject({.function = "dnxsdk_rcy_ctrl_lif_create", .npu = 1});
    EXPECT_EQ(card.create(control_lif_request()), injected_failure);
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Repeats the setup with the centralized setting on. In this setting the path shrinks to the RIF,
// with no encapsulation.
class CentralizedVrfs : public Vrfs {
 protected:
  CentralizedVrfs() : Vrfs(/*centralized=*/true) {}
};
ON_BOTH_GENERATIONS(CentralizedVrfs);

// The create accounts for nothing here, and the delete still takes the RIF and the in-LIF off the accounts.
TEST_P(CentralizedVrfs, NeedOnlyTheRifInEitherMode) {
  const char* in_lif_account =
      generation() == 2 ? "jericho_inlif1_resource_stats_update" : "jericho_inlif_resource_stats_update";
  for (const srv_ipvrf_st& request : {vrf_request(), control_lif_request()}) {
    // A plain request gets its RIF on both generations, a control LIF request only on the second.
    // In the one remaining combination nothing is made, so the delete has no account to correct
    // either.
    const bool has_rif = request.control_lif_mode == 0 || generation() == 2;
    calls();
    ASSERT_EQ(card.create(request), result_ok);
    EXPECT_EQ(hw::tunnel_rif.size(0), has_rif ? 1 : 0);
    EXPECT_EQ(hw::recycle_encap.size(0), 0);
    EXPECT_THAT(calls(), Not(Contains(Called("jericho_rif_resource_stats_update"))));

    EXPECT_EQ(card.remove(key), result_ok);
    const std::vector<asic::JournalEntry> deleting = calls();
    // The count of two is one call for each NPU. When no RIF was made, the call must not appear at
    // all.
    EXPECT_THAT(
        deleting,
        Contains(Called("jericho_rif_resource_stats_update", {{"operation", 2}, {"kind", 1}})).Times(has_rif ? 2 : 0));
    EXPECT_THAT(deleting, Contains(Called(in_lif_account, {{"operation", 2}, {"kind", 2}})).Times(has_rif ? 2 : 0));
    // No encapsulation was created, so none may be taken off the accounts.
    EXPECT_THAT(deleting, Not(Contains(Called("jericho_encap_resource_stats_update"))));
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

// Running out of room keeps the VRF, as on the full path. The first update creates the RIF on NPU
// 1 alone, and the second finds nothing left to do and makes no call.
TEST_P(CentralizedVrfs, ARifThatCouldNotBeMadeIsMadeByTheNextUpdate) {
  inject({.function = "dnxsdk_recycle_rif_create", .npu = 1, .result = BCM_E_RESOURCE});
  EXPECT_THAT(card.create(vrf_request()).per_npu(), ElementsAre(result_ok, result_out_of_resource));
  EXPECT_THAT(hw::tunnel_rif.entries(1), IsEmpty());
  calls();

  EXPECT_EQ(card.update(key), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_recycle_rif_create"), ElementsAre(Called("dnxsdk_recycle_rif_create", {{"npu", 1}})));
  EXPECT_THAT(hw::tunnel_rif.entries(1), ElementsAre(Has({{"rif", 100}, {"vrf", 5}})));
  EXPECT_EQ(card.update(key), result_ok);
  EXPECT_THAT(calls(), IsEmpty());

  EXPECT_EQ(card.remove(key), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

}  // namespace
