/*
 * Drives interfaces through a simulated card and checks which MTU profiles end up in each NPU's
 * hardware table. Interfaces with the same MTU on an NPU share one profile, so the tests count SDK
 * writes and compare the table after creates, updates and removals. Failure cases inject an error
 * into the profile write, then look at the returned result, the traces and what the table still
 * holds. Each test builds its own card, and within a test the steps build on each other, so their
 * order matters.
 */
#include "interfaces/l3intf_mtu.h"

#include "asic/mtu.h"
#include "framework/descriptors.h"
#include "interfaces/l3intf_server.h"
#include "support/card_test.h"
#include "tables/extlif.h"

namespace {

// The handle doubles as the interface id. The default mask 0b11 puts the interface on NPUs 0 and
// 1. Lookups and removals below find an interface by its handle, so they may pass another MTU or
// mask than the stored one.
srv_l3intf_st intf(uint32_t ifh, uint32_t mtu, uint64_t npu_mask = 0b11, uint32_t type = 0) {
  srv_l3intf_st intf({.ifh = ifh});
  intf.l3a_intf_id.set(ifh);
  intf.l3a_mtu.set(mtu);
  intf.npu_mask.set(npu_mask);
  intf.intf_type.set(type);
  return intf;
}

// Of the NPU's LIF profiles, by profile number.
std::vector<int64_t> mtus(uint32_t npu) {
  // Values keep the order of the table entries, which the exact-list comparisons below depend on.
  std::vector<int64_t> values;
  for (const Values& profile : hw::mtu_profile.entries_where(npu, {{"kind", 2}}))
    values.push_back(profile.number("mtu"));
  return values;
}

// Selects calls in the journal and also the call to fail. A name matching no call would let the
// checks for an empty call list pass without testing anything.
constexpr const char* profile_write = "dnxsdk_set_tx_fwd_mtu_profile_j2";

TEST(L3IntfMtu, InterfacesOfOneMtuShareAProfileUntilTheLastGoes) {
  const Card card;
  ASSERT_EQ(card.create(intf(1, 1500, 0b01)), result_ok);
  ASSERT_EQ(card.create(intf(2, 1500, 0b01)), result_ok);
  // Two creates lead to one write: the second interface only takes a reference to profile 1.
  EXPECT_THAT(calls_to(profile_write), ElementsAre(Called(profile_write, {{"npu", 0}, {"profile", 1}, {"mtu", 1500}})));
  srv_l3intf_st second = card.stored(intf(2, 1500));
  EXPECT_EQ(dnx_j2_l3intf_lif_mtu_profile_get(&second), 1);

  card.remove(intf(1, 1500));
  EXPECT_THAT(mtus(0), ElementsAre(1500));
  card.remove(intf(2, 1500));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(L3IntfMtu, EachNpuKeepsAProfileExactlyWhileAnInterfaceThereUsesIt) {
  const Card card;
  // Interface 1 stays on NPU 1 with 1500 throughout, so 1500 is in every NPU 1 list below,
  // whatever interface 2 does.
  card.create(intf(1, 1500, 0b10));
  card.create(intf(2, 1500, 0b101));  // the card has no NPU 2

  // Each row updates the state the previous row left. In the fifth, interface 2 goes from NPU 1 at
  // 1500 to both NPUs at 9000: NPU 0 gets 9000 alone, while NPU 1 adds it beside the 1500 of
  // interface 1.
  const struct {
    srv_l3intf_st update;
    std::vector<int64_t> on_npu_0, on_npu_1;
  } steps[] = {
      {intf(2, 1500, 0b11), {1500}, {1500}},                  // joins NPU 1
      {intf(2, 1500, 0b10), {}, {1500}},                      // leaves NPU 0
      {intf(2, 1500, 0b11), {1500}, {1500}},                  // and comes back
      {intf(2, 1500, 0b10), {}, {1500}},                      // leaves NPU 0 again
      {intf(2, 9000, 0b11), {9000}, {1500, 9000}},            // mask and MTU at once
      {intf(2, 0), {}, {1500}},                               // no MTU
      {intf(2, 1500), {1500}, {1500}},                        // and back
      {intf(2, 1500, 0b11, l3intf_type_tunnel), {}, {1500}},  // a tunnel has no profile
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(&step - steps);
    ASSERT_EQ(card.update(step.update), result_ok);
    EXPECT_EQ(mtus(0), step.on_npu_0);
    EXPECT_EQ(mtus(1), step.on_npu_1);
  }

  // Interface 2 is now a tunnel without a profile, so its removal must not drop the reference
  // interface 1 holds.
  card.remove(intf(2, 0));
  EXPECT_THAT(mtus(1), ElementsAre(1500));
  card.remove(intf(1, 0));
  // A change of NPUs has made ext-LIFs, which are the client's to delete.
  for (const uint32_t npu : {0, 1}) card.remove(srv_extlif_st({.ifhandle = 2, .npu_id = npu}));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Another library can drop an interface's references at an update: any MTU but 0 holds a profile to drop, 1 too.
TEST(L3IntfMtu, AnotherLibraryDropsTheReferencesOfAnyMtu) {
  const Card card;
  ASSERT_EQ(card.create(intf(1, 1, 0b01)), result_ok);
  ASSERT_THAT(mtus(0), ElementsAre(1));
  srv_l3intf_st stored = card.stored(intf(1, 1));
  EXPECT_EQ(srv_l3intf_update_rdesc_free_mtu_util(&stored), result_ok);
  EXPECT_THAT(mtus(0), IsEmpty());
}

TEST(L3IntfMtu, WithoutAFreeProfileTheWriteIsRefused) {
  const Card card;
  framework::set_descriptor_capacity("lifmtuprofile", 1);
  card.create(intf(1, 1500));

  EXPECT_EQ(card.create(intf(2, 9000)), result_no_memory);
  // Refused although interface 1 would give up 1500: the new profile is needed before the old one
  // is released.
  EXPECT_EQ(card.update(intf(1, 9000)), result_no_memory);

  EXPECT_EQ(card.stored(intf(1, 0)).l3a_mtu, 1500);
  EXPECT_THAT(mtus(0), ElementsAre(1500));
}

TEST(L3IntfMtu, FailedProfileWriteIsTracedAndStillCounts) {
  const Card card;
  inject({.function = profile_write, .npu = 0});

  EXPECT_EQ(card.create(intf(1, 1500)), result_ok);
  const uint32_t trans = card.stored(intf(1, 0)).trans_id;
  EXPECT_THAT(traces(), Contains(Traced("VOG_L3INTF_ERROR__", {trans, 0, 1, 1, 1500, 0xFFFFFFFF})));

  // Shares the profile whose write failed on NPU 0, so that NPU is not written again and stays
  // empty.
  card.create(intf(2, 1500));
  EXPECT_THAT(mtus(0), IsEmpty());
  EXPECT_THAT(mtus(1), ElementsAre(1500));
}

TEST(L3IntfMtu, AFailedProfileWriteOfAnUpdateIsItsAnswerWhereTheRifRoutes) {
  const Card card({.settings = {{"bvi_mode", 1}}});
  // The failed write is traced in all rows; only the routed one also returns it from the update.
  const struct {
    const char* name;
    uint32_t type;
    bool is_bvi;
    tuk_gulvatno answer;
  } cases[] = {
      {"routed", 0, false, injected_failure},
      {"multipoint", l3intf_type_multipoint, false, result_ok},
      {"BVI", 0, true, result_ok},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Handles 1 to 3 give the MTUs 9001 to 9003, so each case needs a new profile and has its own
    // trace.
    const uint32_t ifh = &c - cases + 1;
    srv_l3intf_st sampled = intf(ifh, 1500, 0b01, c.type);
    sampled.is_bvi_l3.set(c.is_bvi ? 1 : 0);
    ASSERT_EQ(card.create(sampled), result_ok);
    // Injected only after the create, so that the failure hits the write of the update.
    inject({.function = profile_write});

    sampled.l3a_mtu.set(9000 + ifh);
    EXPECT_EQ(card.update(sampled), c.answer);
    const uint32_t trans = card.stored(intf(ifh, 0)).trans_id;
    const std::vector<asic::JournalEntry> writes = calls_to(profile_write);
    // The journal can also hold successful writes, so the failed one is picked by its result.
    const auto write = std::ranges::find_if(writes, [&](const auto& call) { return call.result != 0; });
    ASSERT_NE(write, writes.end());
    EXPECT_EQ(write->arguments.number("mtu"), 9000 + ifh);
    const uint64_t profile = write->arguments.number("profile");
    EXPECT_THAT(traces(), Contains(Traced("VOG_L3INTF_ERROR__", {trans, 0, 1, profile, 9000 + ifh, 0xFFFFFFFF})));
    card.remove(sampled);
  }
}

TEST(L3IntfMtu, AProfileThatCannotBeClearedIsTracedAndTheInterfaceGoesOn) {
  const Card card;
  ASSERT_EQ(card.create(intf(1, 1500, 0b01)), result_ok);
  // Read before the update, which replaces the descriptor and transaction id that the traces of
  // the failed clear must carry.
  const uint32_t old_descriptor = card.stored(intf(1, 0)).rdesc_lifmtuprofile;
  const uint32_t old_trans = card.stored(intf(1, 0)).trans_id;
  // Discards the traces so far, so that the later match sees only those of the update.
  traces();

  // The old profile goes by the event on the old state, after the new one is written.
  inject({.function = profile_write, .nth = 2});
  ASSERT_EQ(card.update(intf(1, 9000, 0b01)), result_ok);
  EXPECT_THAT(traces(), testing::IsSupersetOf({
                            Traced("VOG_L3INTF_ERROR__", {old_trans, 0, 0, old_descriptor, 0, 0xFFFFFFFF}),
                            Traced("VOG_L3INTF_ERROR__", {old_trans, 0xFFFFFFFF}),
                        }));
  // The uncleared 1500 stays in the table beside the new 9000.
  EXPECT_THAT(mtus(0), ElementsAre(1500, 9000));

  const uint32_t descriptor = card.stored(intf(1, 0)).rdesc_lifmtuprofile;
  // Empties the journal, so that the removal's clear is the single call found below.
  calls();
  inject({.function = profile_write});
  EXPECT_EQ(card.remove(intf(1, 0)), result_ok);
  EXPECT_EQ(card.find(intf(1, 0)), nullptr);
  const std::vector<asic::JournalEntry> clears = calls_to(profile_write);
  ASSERT_THAT(clears, SizeIs(1));
  // The interface is gone, so the transaction id comes from the journalled call instead of the
  // stored state.
  const uint64_t trans = clears[0].arguments.number("trans");
  EXPECT_THAT(traces(), Contains(Traced("VOG_L3INTF_ERROR__", {trans, 0, 0, descriptor, 0, 0xFFFFFFFF})));
}

TEST(L3IntfMtu, FirstGenerationHasNoProfiles) {
  const Card card({.generation = 1});

  EXPECT_EQ(card.create(intf(1, 1500)), result_ok);
  EXPECT_EQ(card.update(intf(1, 9000)), result_ok);

  // No descriptor is even allocated, so nothing is merely left unwritten.
  EXPECT_EQ(framework::count_descriptors(), 0);
  EXPECT_THAT(calls_to(profile_write), IsEmpty());
}

}  // namespace
