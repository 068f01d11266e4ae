/*
 * Drives the redirect-VRF server calls against a test card with two NPUs, then checks the stored
 * object, the hardware tables and the journal of SDK and accounting calls. One object per VRF
 * holds a reference count per client and a FEC count per NPU: the path arrives with the first
 * client and goes with the last, while the FEC follows the take and drop flags. Tests change the
 * object through the server calls, or through the card directly when they need NPU masks or
 * results per NPU. Reading the journal empties it, so a bare read before a step discards what
 * earlier steps logged.
 */
#include "asic/fec.h"
#include "asic/recycle.h"
#include "routing/redirectvrf_server.h"
#include "services/resource_ids.h"
#include "support/card_test.h"

namespace {

// Client numbers double as indexes into client_refcount, so acl counts in slot 0 and tunnel in
// slot 3. Valid numbers end at 3; BadRequestsChangeNothing uses 4 as the first one refused.
constexpr uint32_t acl = 0;
constexpr uint32_t pbr = 1;
constexpr uint32_t tunnel = 3;
// Flag bits for one request. A create refuses the two together, and a delete refuses take_fec.
constexpr uint8_t take_fec = 1;
constexpr uint8_t drop_fec = 2;
constexpr int32_t vrf = 7;

// Runs each test on a fresh card of the generation under test. The helpers read the object for vrf
// only, so tests that use another VRF id look it up themselves.
class RedirectVrfs : public OnBothGenerations {
 protected:
  // Finds the object by its key alone and returns a reference, so the object must still exist
  // while the result is in use.
  const srv_redirectvrf_st& stored() const { return card.stored(srv_redirectvrf_st({.vrf_id = vrf})); }
  std::vector<uint32_t> client_references() const { return stored().client_refcount.slice(0, 4); }
  // One slot per NPU, unlike the client counts, which the whole card shares. The two NPUs can
  // therefore differ, as when one has left the mask.
  std::vector<uint32_t> fec_references() const { return stored().fec_refcount.slice(0, 2); }
  // Some SDK functions carry a _j2 suffix on generation 2. Names used without this helper are the
  // same on both.
  static std::string of_generation(const char* function) {
    return function + std::string(generation() == 2 ? "_j2" : "");
  }

  Card card{{.generation = generation()}};
  // Filled by create and get. A test that reuses it sees the values of the latest successful call.
  redirectvrf_info_t info;
};
ON_BOTH_GENERATIONS(RedirectVrfs);

TEST_P(RedirectVrfs, TwoClientsShareOneChainAndFecUntilTheLastLeaves) {
  redirectvrf_info_t second_info;
  // Discards the journal so far, so that the accounts checked below come from this create alone.
  calls();
  ASSERT_EQ(tuk_server_redirectvrf_create(acl, vrf, take_fec, &info), result_ok);
  // Each NPU accounts for its RIF, then its encapsulation, then its in-LIF.
  const auto made = calls();
  for (const uint32_t npu : {0, 1}) {
    std::vector<testing::Matcher<const asic::JournalEntry&>> accounts{
        Called("jericho_rif_resource_stats_update",
               {{"npu", npu}, {"operation", 1}, {"sdk_result", 0}, {"kind", 2}, {"count", 1}})};
    const Values encap{{"npu", npu}, {"operation", 1}, {"sdk_result", 0}, {"kind", 1}, {"count", 0}};
    // Generation 2 accounts for the encapsulation twice, under the ARP name first and then under
    // the common one, with the same arguments.
    if (generation() == 2) accounts.push_back(Called("jericho_encap_ARP_resource_stats_update", encap));
    accounts.push_back(Called("jericho_encap_resource_stats_update", encap));
    accounts.push_back(generation() == 2
                           ? Called("jericho_inlif2_resource_stats_update",
                                    {{"npu", npu}, {"operation", 1}, {"sdk_result", 0}, {"kind", 5}, {"count", 1}})
                           : Called("jericho_inlif_resource_stats_update",
                                    {{"npu", npu}, {"operation", 1}, {"sdk_result", 0}, {"kind", 8}, {"count", 1}}));
    // Keeps one NPU's accounting entries in journal order. The match below is ordered and
    // complete, so an extra, missing or swapped account fails it, while the interleaving of the
    // two NPUs does not matter.
    std::vector<asic::JournalEntry> of_npu;
    for (const asic::JournalEntry& entry : made) {
      if (entry.function.ends_with("resource_stats_update") && entry.arguments.number("npu") == npu) {
        of_npu.push_back(entry);
      }
    }
    EXPECT_THAT(of_npu, ElementsAreArray(accounts)) << npu;
  }
  ASSERT_EQ(tuk_server_redirectvrf_create(tunnel, vrf, take_fec, &second_info), result_ok);
  // Slots 0 and 3 hold one reference each, and both NPUs count two FEC references, one per client.
  // The drop by acl below brings the FEC counts to 1, so the FEC has to stay.
  EXPECT_THAT(client_references(), ElementsAre(1, 0, 0, 1));
  EXPECT_THAT(fec_references(), ElementsAre(2, 2));
  ASSERT_EQ(tuk_server_redirectvrf_delete(acl, vrf, drop_fec), result_ok);

  const int gen2 = generation() == 2 ? 1 : 0;
  for (const uint32_t npu : {0, 1}) {
    EXPECT_EQ(second_info.fec_id[npu], info.fec_id[npu]);
    // ElementsAre with one matcher also demands exactly one entry, which proves that the second
    // client added no second chain. RIF 28672 recurs in the egress and FEC entries and ties the
    // chain together.
    EXPECT_THAT(hw::tunnel_rif.entries(npu), ElementsAre(Has({{"rif", 28672}, {"vrf", vrf}})));
    EXPECT_THAT(hw::recycle_decap.entries(npu),
                ElementsAre(Has(
                    {{"port", 144}, {"decap_kind", 2}, {"vlan", 15}, {"bank", 7}, {"vrf", vrf}, {"decap_attr", 1}})));
    EXPECT_THAT(hw::recycle_egress.entries(npu), ElementsAre(Has({{"port", 144}, {"lif", 0x51000}, {"rif", 28672}})));
    EXPECT_THAT(hw::recycle_encap.entries(npu), ElementsAre(Has({{"fec_destination", 0}, {"owner", 188}})));
    // The same single entry is matched again for the fields that depend on the generation:
    // generation 2 leads on to the VRF through next, generation 1 names the RIF.
    EXPECT_THAT(hw::recycle_encap.entries(npu),
                ElementsAre(gen2 ? Has({{"next", vrf}, {"next_kind", 1}}) : Has({{"rif", 28672}})));
    EXPECT_THAT(hw::fec.entries(npu), ElementsAre(Has({{"fec_id", info.fec_id[npu]},
                                                       {"destination", 192},
                                                       {"encap", 0x40051400},
                                                       {"rif", 28672},
                                                       {"cascaded", 1},
                                                       {"path_attr", gen2},
                                                       {"fec_mode", gen2},
                                                       {"owner", 188}})));
  }

  calls();
  EXPECT_EQ(tuk_server_redirectvrf_delete(tunnel, vrf, drop_fec), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
  const auto teardown = calls();
  // One delete per NPU. The calls ask the SDK to keep the id, yet the leftovers check above finds
  // nothing remaining.
  EXPECT_THAT(
      teardown,
      Contains(Called("dnxsdk_l3_fec_delete", {{"trans", 0}, {"replay", 0}, {"keep_id", 1}, {"owner", 188}})).Times(2));
  // An ordinary teardown deletes the encapsulation with owner 66, though it was made with owner
  // 188. Undoing a failed create uses 188 instead, as AClientThatCannotHaveItsFecHoldsNoReference
  // checks.
  EXPECT_THAT(teardown, Contains(Called(of_generation("dnxsdk_recycle_encap_delete"), {{"owner", 66}})));
  // Removal is operation 0 in the encapsulation account but operation 2 in the RIF and in-LIF
  // accounts; adding is operation 1 in all three.
  EXPECT_THAT(teardown, Contains(Called("jericho_encap_resource_stats_update", {{"operation", 0}, {"kind", 1}})));
  EXPECT_THAT(teardown,
              Contains(gen2 ? Called("jericho_inlif2_resource_stats_update", {{"operation", 2}, {"kind", 5}})
                            : Called("jericho_inlif_resource_stats_update", {{"operation", 2}, {"kind", 8}})));
  EXPECT_THAT(teardown, Contains(Called("jericho_rif_resource_stats_update",
                                        {{"operation", 2}, {"sdk_result", 0}, {"kind", 2}, {"count", 1}}))
                            .Times(2));
}

TEST_P(RedirectVrfs, TheFecExistsOnlyWhileAClientAsksForIt) {
  // A client may create without a FEC and without asking for the info, so a null info pointer is
  // accepted.
  ASSERT_EQ(tuk_server_redirectvrf_create(pbr, vrf, 0, nullptr), result_ok);
  EXPECT_EQ(hw::fec.size(0), 0);

  ASSERT_EQ(tuk_server_redirectvrf_create(acl, vrf, take_fec, &info), result_ok);
  EXPECT_TRUE(info.fec_id.is_set(1));
  EXPECT_TRUE(hw::fec.contains(1, {info.fec_id[1]}));

  ASSERT_EQ(tuk_server_redirectvrf_delete(acl, vrf, drop_fec), result_ok);
  // The object outlives the drop because pbr still holds it. Since info still has the id from the
  // create, get must clear that field, not merely leave it alone.
  ASSERT_EQ(tuk_server_redirectvrf_get(vrf, &info), result_ok);
  EXPECT_FALSE(info.fec_id.is_set(1));
  EXPECT_EQ(info.fec_id[1], 0);
  EXPECT_EQ(hw::fec_ids.in_use(), 0);
  // Dropping the FEC takes only the FEC and its id; the encapsulation stays for pbr.
  EXPECT_EQ(hw::recycle_encap.size(1), 1);
}

// The last drop's FEC delete, refused on one NPU, leaves that FEC the NPU's, for the next reference and drop.
TEST_P(RedirectVrfs, AFecThatCannotBeDeletedStaysTheNpus) {
  ASSERT_EQ(tuk_server_redirectvrf_create(pbr, vrf, 0, nullptr), result_ok);
  ASSERT_EQ(tuk_server_redirectvrf_create(acl, vrf, take_fec, &info), result_ok);
  const uint32_t fec = info.fec_id[1];
  inject({.function = "dnxsdk_l3_fec_delete", .npu = 1});
  // The refused FEC delete does not fail the request: acl's reference goes, and the stored id
  // keeps track of the FEC still on NPU 1.
  ASSERT_EQ(tuk_server_redirectvrf_delete(acl, vrf, drop_fec), result_ok);
  EXPECT_THAT(hw::fec.entries(1), ElementsAre(Has({{"fec_id", fec}})));
  EXPECT_EQ(stored().fec_id[1], fec);
  EXPECT_THAT(hw::fec.entries(0), IsEmpty());

  calls();
  ASSERT_EQ(tuk_server_redirectvrf_create(acl, vrf, take_fec, &info), result_ok);
  // Only NPU 0 needs a new FEC. NPU 1 takes up the one it kept, under its old id, and its count
  // restarts at 1 like that of NPU 0.
  EXPECT_THAT(calls_to("dnxsdk_l3_fec_create"), ElementsAre(Called("dnxsdk_l3_fec_create", {{"npu", 0}})));
  EXPECT_EQ(info.fec_id[1], fec);
  EXPECT_THAT(fec_references(), ElementsAre(1, 1));
  ASSERT_EQ(tuk_server_redirectvrf_delete(acl, vrf, drop_fec), result_ok);
  EXPECT_THAT(hw::fec.entries(1), IsEmpty());
  ASSERT_EQ(tuk_server_redirectvrf_delete(pbr, vrf, 0), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(RedirectVrfs, AnNpuThatLeavesTheMaskGivesUpItsPathAndFec) {
  ASSERT_EQ(tuk_server_redirectvrf_create(acl, vrf, take_fec, &info), result_ok);
  srv_redirectvrf_st request({.vrf_id = vrf});
  // Mask 0b01 keeps NPU 0 and drops NPU 1. The update carries no FEC flag, so NPU 0's count stays
  // at 1 while NPU 1's falls to 0.
  request.obj_npu_mask = 0b01;
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_THAT(hw::fec.entries(1), IsEmpty());
  EXPECT_THAT(hw::recycle_encap.entries(1), IsEmpty());
  EXPECT_THAT(hw::tunnel_rif.entries(1), IsEmpty());
  EXPECT_THAT(hw::fec.entries(0), SizeIs(1));
  EXPECT_THAT(fec_references(), ElementsAre(1, 0));

  // Back in the mask and asked for a FEC, the NPU makes a new one.
  request.obj_npu_mask = 0b11;
  // The take applies to every NPU in the mask, so the counts go from 1 and 0 to 2 and 1. The drop
  // that follows makes them 1 and 0, which removes the FEC on NPU 1 only.
  request.flags.set(take_fec);
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_THAT(hw::fec.entries(1), SizeIs(1));
  EXPECT_THAT(fec_references(), ElementsAre(2, 1));
  request.flags.set(drop_fec);
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_THAT(hw::fec.entries(1), IsEmpty());
  ASSERT_EQ(tuk_server_redirectvrf_delete(acl, vrf, drop_fec), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(RedirectVrfs, BadRequestsChangeNothing) {
  EXPECT_EQ(tuk_server_redirectvrf_create(4, vrf, 0, nullptr), result_invalid_argument);
  EXPECT_EQ(tuk_server_redirectvrf_create(acl, vrf, take_fec | drop_fec, nullptr), result_invalid_argument);
  EXPECT_EQ(tuk_server_redirectvrf_delete(acl, vrf, 0), result_object_not_found);
  EXPECT_EQ(tuk_server_redirectvrf_get(vrf, &info), result_object_not_found);
  inject({.function = "vog_obj_ctor", .nth = 2});
  // The second object construction fails here, and the create must give back whatever it had by
  // then.
  EXPECT_EQ(tuk_server_redirectvrf_create(acl, vrf, 0, nullptr), result_no_memory);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  // The client takes two FEC references, and leaves once without dropping one.
  ASSERT_EQ(tuk_server_redirectvrf_create(acl, vrf, take_fec, nullptr), result_ok);
  ASSERT_EQ(tuk_server_redirectvrf_create(acl, vrf, take_fec, nullptr), result_ok);
  ASSERT_EQ(tuk_server_redirectvrf_delete(acl, vrf, 0), result_ok);

  // One client reference and two FEC references remain. Dropping one would leave a FEC reference
  // with no client behind it, so the last delete is refused.
  EXPECT_EQ(tuk_server_redirectvrf_delete(acl, vrf, drop_fec), result_invalid_argument);
  EXPECT_EQ(tuk_server_redirectvrf_delete(acl, vrf, take_fec), result_invalid_argument);
  // Also when the client holds more than its last reference, and when no key object can be had.
  ASSERT_EQ(tuk_server_redirectvrf_create(acl, vrf, 0, nullptr), result_ok);
  EXPECT_EQ(tuk_server_redirectvrf_delete(acl, vrf, take_fec), result_invalid_argument);
  inject({.function = "vog_obj_ctor", .nth = 2});
  EXPECT_EQ(tuk_server_redirectvrf_delete(acl, vrf, 0), result_no_memory);
  // Succeeds where the call before ran out of memory. The count for acl went 2, 1, 2 and now 1, so
  // the refused deletes took nothing from it.
  ASSERT_EQ(tuk_server_redirectvrf_delete(acl, vrf, 0), result_ok);
  // The object exists but pbr holds no reference in it, hence an invalid argument and not the
  // not-found result of a missing object.
  EXPECT_EQ(tuk_server_redirectvrf_delete(pbr, vrf, 0), result_invalid_argument);
  EXPECT_EQ(tuk_server_redirectvrf_delete(4, vrf, 0), result_invalid_argument);
  EXPECT_THAT(client_references(), ElementsAre(1, 0, 0, 0));
  EXPECT_THAT(fec_references(), ElementsAre(2, 2));
}

TEST_P(RedirectVrfs, TheLastDeleteIsRefusedWhileAnyNpuCountsTwoFecReferences) {
  for (const uint32_t npu : {0U, 1U}) {
    SCOPED_TRACE(npu);
    // Each round has its own object, VRF 7 on NPU 0 and VRF 8 on NPU 1, because the object of the
    // first round is still there after its refused delete.
    const uint32_t id = vrf + npu;
    srv_redirectvrf_st redirect({.vrf_id = id});
    redirect.obj_npu_mask = uint64_t{1} << npu;
    redirect.flags.set(take_fec);
    // Creating through the card bypasses the server call, so the client's first reference is set
    // by hand. The server create then raises both the client count and the FEC count to 2.
    redirect.client_refcount.set(acl, 1);
    ASSERT_EQ(card.create(redirect), result_ok);
    ASSERT_EQ(tuk_server_redirectvrf_create(acl, static_cast<int32_t>(id), take_fec, nullptr), result_ok);
    ASSERT_EQ(tuk_server_redirectvrf_delete(acl, static_cast<int32_t>(id), 0), result_ok);
    const srv_redirectvrf_st& stored = card.stored(srv_redirectvrf_st({.vrf_id = id}));
    EXPECT_THAT(stored.fec_refcount.slice(0, 2), ElementsAre(npu == 0 ? 2 : 0, npu == 1 ? 2 : 0));

    // The count that forbids the delete sits on NPU 0 in one round and on NPU 1 in the other, so a
    // check of a single NPU would miss one of them.
    EXPECT_EQ(tuk_server_redirectvrf_delete(acl, static_cast<int32_t>(id), 0), result_invalid_argument);
    EXPECT_THAT(stored.client_refcount.slice(0, 4), ElementsAre(1, 0, 0, 0));
  }
}

TEST_P(RedirectVrfs, ACreateThatFailsOnOneNpuLeavesNothingOnAny) {
  for (const std::string& function : std::vector<std::string>{
           "dnxsdk_recycle_rif_create", "dnxsdk_recycle_decap_create", "dnxsdk_recycle_egress_create",
           of_generation("dnxsdk_recycle_encap_create"), "dnxsdk_l3_fec_create"}) {
    calls();
    inject({.function = function, .npu = 1});
    // Each round stops the create at a different SDK call on NPU 1, after NPU 0 has already made
    // its RIF. The caller gets the injected error itself, and NPU 0 is cleared too.
    EXPECT_EQ(tuk_server_redirectvrf_create(acl, vrf, take_fec, nullptr), injected_failure) << function;
    EXPECT_THAT(card.leftovers(), IsEmpty()) << function;

    // The RIF that the failing NPU made leaves its account with the failure; NPU 0's goes with the dropped object.
    const bool made_rif = function != "dnxsdk_recycle_rif_create";
    std::vector<testing::Matcher<const asic::JournalEntry&>> accounts{
        Called("jericho_rif_resource_stats_update", {{"npu", 0}, {"operation", 1}, {"sdk_result", 0}})};
    if (made_rif) {
      accounts.push_back(Called("jericho_rif_resource_stats_update", {{"npu", 1}, {"operation", 1}}));
      accounts.push_back(
          Called("jericho_rif_resource_stats_update",
                 {{"npu", 1}, {"operation", 2}, {"sdk_result", injected_failure}, {"kind", 2}, {"count", 1}}));
    }
    accounts.push_back(Called("jericho_rif_resource_stats_update", {{"npu", 0}, {"operation", 2}, {"sdk_result", 0}}));
    EXPECT_THAT(calls_to("jericho_rif_resource_stats_update"), ElementsAreArray(accounts)) << function;
  }

  // Running out of encapsulation ids fails the create without an SDK error. This comes last
  // because the capacity stays at zero for the rest of the test.
  hw::redirect_encap_ids.set_capacity(0);
  EXPECT_EQ(tuk_server_redirectvrf_create(acl, vrf, take_fec, nullptr), result_out_of_resource);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(RedirectVrfs, AClientThatCannotHaveItsFecHoldsNoReference) {
  ASSERT_EQ(tuk_server_redirectvrf_create(pbr, vrf, 0, nullptr), result_ok);
  // The path that pbr holds becomes the baseline, so the leftovers check at the end counts only
  // what the failed creates left behind.
  card.mark_baseline();

  inject({.function = "dnxsdk_l3_fec_create", .npu = 1});
  EXPECT_EQ(tuk_server_redirectvrf_create(acl, vrf, take_fec, nullptr), injected_failure);

  // A create whose FEC fails takes its encapsulation back under its own name, and its accounts with it.
  srv_redirectvrf_st first({.vrf_id = 8});
  first.flags.set(take_fec);
  calls();
  inject({.function = "dnxsdk_l3_fec_create", .npu = 1});
  // Going through the card shows the result of each NPU. NPU 0 succeeds, but its path must go as
  // well, since the leftovers are empty at the end.
  EXPECT_THAT(card.create(first).per_npu(), ElementsAre(result_ok, injected_failure));
  const auto undo = calls();
  // NPU 1 has no FEC at this point, and the delete carries 0xFFFFFFFF as its fec_id.
  EXPECT_THAT(undo, Contains(Called(of_generation("dnxsdk_recycle_encap_delete"),
                                    {{"npu", 1}, {"fec_id", 0xFFFFFFFF}, {"owner", 188}})));
  EXPECT_THAT(undo, Contains(Called("jericho_encap_resource_stats_update",
                                    {{"npu", 1}, {"operation", 0}, {"sdk_result", 0}, {"kind", 1}})));

  // Only pbr's reference remains. NPU 0 could make the FEC for acl, yet its count is back at 0 as
  // well.
  EXPECT_THAT(client_references(), ElementsAre(0, 1, 0, 0));
  EXPECT_THAT(fec_references(), ElementsAre(0, 0));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(RedirectVrfs, ADeleteGoesOnAfterAFailure) {
  ASSERT_EQ(tuk_server_redirectvrf_create(acl, vrf, take_fec, nullptr), result_ok);
  inject({.function = "dnxsdk_recycle_egress_delete"});

  // The delete reports success although an SDK call failed. One egress entry is left, so the fault
  // hit a single call and the rest of the teardown went on.
  EXPECT_EQ(tuk_server_redirectvrf_delete(acl, vrf, drop_fec), result_ok);
  EXPECT_THAT(card.leftovers(), ElementsAre(testing::Field(&services::Item::kind, "recycle_egress")));

  // Only a RIF that went leaves the RIF account; the in-LIF account hears of every NPU.
  card.mark_baseline();
  // VRF 8 gets a path of its own, and the new baseline hides the egress entry that the first half
  // left behind.
  ASSERT_EQ(tuk_server_redirectvrf_create(acl, 8, 0, nullptr), result_ok);
  calls();
  inject({.function = "dnxsdk_recycle_rif_delete", .npu = 1});
  EXPECT_EQ(tuk_server_redirectvrf_delete(acl, 8, 0), result_ok);
  const auto teardown = calls();
  EXPECT_THAT(teardown, Contains(Called("jericho_rif_resource_stats_update", {{"operation", 2}})).Times(1));
  EXPECT_THAT(teardown, Contains(Called("jericho_rif_resource_stats_update", {{"npu", 0}, {"operation", 2}})));
  EXPECT_THAT(teardown, Contains(Called(generation() == 2 ? "jericho_inlif2_resource_stats_update"
                                                          : "jericho_inlif_resource_stats_update",
                                        {{"operation", 2}}))
                            .Times(2));
}

// An NPU that joined the object without its encapsulation has none to account for when the object goes.
TEST_P(RedirectVrfs, OnlyAnEncapsulationThatWasMadeLeavesTheAccounts) {
  srv_redirectvrf_st redirect({.vrf_id = vrf});
  redirect.obj_npu_mask = 0b01;
  ASSERT_EQ(card.create(redirect), result_ok);
  redirect.obj_npu_mask = 0b11;
  inject({.function = of_generation("dnxsdk_recycle_encap_create"), .npu = 1});
  EXPECT_THAT(card.update(redirect).per_npu(), ElementsAre(result_ok, injected_failure));

  calls();
  card.remove(redirect);
  const auto teardown = calls();
  EXPECT_THAT(teardown, Contains(Called("jericho_encap_resource_stats_update", {{"npu", 0}, {"operation", 0}})));
  // No operation is named, so an account of either kind for NPU 1 would fail this.
  EXPECT_THAT(teardown, Contains(Called("jericho_encap_resource_stats_update", {{"npu", 1}})).Times(0));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(RedirectVrfs, RegistersAtStartAndHasIdsAgainAfterTheServiceRestarts) {
  EXPECT_THAT(services::resource_id_clients(),
              ElementsAre(services::ResourceIdClient{.attributes = 0, .name = "redirectvrf"}));
  // The restart reports the id pools in this order. The create afterwards shows that ids can be
  // had from them again.
  EXPECT_THAT(services::restart_resource_id_service(),
              ElementsAre("redirect_rifs", "redirect_lifs", "redirect_encap_ids"));
  EXPECT_EQ(tuk_server_redirectvrf_create(acl, vrf, 0, nullptr), result_ok);
}

// An NPU whose join fails holds no path. The update's retry makes it there as a create does, and the delete then
// finds the whole path on both NPUs.
TEST_P(RedirectVrfs, AFailedJoinIsFinishedByItsRetry) {
  srv_redirectvrf_st redirect({.vrf_id = vrf});
  redirect.obj_npu_mask = 0b01;
  ASSERT_EQ(card.create(redirect), result_ok);
  redirect.obj_npu_mask = 0b11;
  // The join is broken once at the RIF and once at the encapsulation, when part of the path on NPU
  // 1 already exists and has to be taken back.
  for (const std::string& failing :
       {std::string("dnxsdk_recycle_rif_create"), of_generation("dnxsdk_recycle_encap_create")}) {
    SCOPED_TRACE(failing);
    inject({.function = failing, .npu = 1});
    EXPECT_THAT(card.update(redirect).per_npu(), ElementsAre(result_ok, testing::Ne(result_ok)));
    // Clears any fault still armed, so that the retry runs without one.
    lift_faults();
    EXPECT_EQ(card.retry(redirect), result_ok);
    EXPECT_THAT(hw::recycle_encap.entries(1), SizeIs(1));
    // The retried NPU must end up with the same encapsulation entry as NPU 0, which was programmed
    // by the create.
    EXPECT_EQ(hw::recycle_encap.entries(1), hw::recycle_encap.entries(0));
    calls();
    // Repeating the finished update must make no calls at all, which shows that the retry recorded
    // its result in the stored object.
    ASSERT_EQ(card.update(redirect), result_ok);
    EXPECT_THAT(calls(), IsEmpty()) << "nothing changed";

    // Takes NPU 1 out again so that the next round starts from a fresh join.
    redirect.obj_npu_mask = 0b01;
    ASSERT_EQ(card.update(redirect), result_ok);
    redirect.obj_npu_mask = 0b11;
  }
  calls();
  ASSERT_EQ(card.remove(redirect), result_ok);
  // A result of 0 from each call means that the removal tried to delete nothing that was not
  // there.
  EXPECT_THAT(calls(), testing::Each(testing::Field(&asic::JournalEntry::result, 0)));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

}  // namespace
