#include "asic/policer.h"
#include "support/card_test.h"
#include "tables/puntkmrtpolicer.h"
#include "tables/puntpolicer.h"

namespace {

constexpr uint32_t trap_start = 0x5000;

srv_puntkmrtpolicer_st kmrt(uint8_t domain, uint32_t index) {
  srv_puntkmrtpolicer_st policer({.domain = domain, .index = index});
  policer.rate.set(1000);
  policer.burst.set(100);
  return policer;
}

struct KmrtId {
  uint8_t domain;
  uint32_t index;
  uint32_t policer_id;
};

class KmrtPolicerIds : public testing::TestWithParam<KmrtId> {};

TEST_P(KmrtPolicerIds, AreStaticInTheirDomainsBlockOrDynamic) {
  const Card card;
  const srv_puntkmrtpolicer_st policer = kmrt(GetParam().domain, GetParam().index);
  ASSERT_EQ(card.create(policer), result_ok);
  EXPECT_EQ(card.stored(policer).policer_id, GetParam().policer_id);
  EXPECT_THAT(hw::policer.entries_where(0, {{"policer_id", GetParam().policer_id}}), SizeIs(2));
  ASSERT_EQ(card.remove(policer), result_ok);
  EXPECT_THAT(hw::policer.entries(0), IsEmpty());
  EXPECT_EQ(hw::kmrt_dynamic_policers.in_use(), 0);
}

INSTANTIATE_TEST_SUITE_P(PuntPolicers, KmrtPolicerIds,
                         testing::Values(KmrtId{1, 5, trap_start + 208}, KmrtId{0, 102, trap_start + 202},
                                         KmrtId{2, 102, trap_start + 408}, KmrtId{0, 103, trap_start + 306}));

TEST(PuntPolicers, AnNpuThatLeavesAKmrtPolicersMaskDeletesItAndOneThatJoinsCreatesIt) {
  const Card card;
  ASSERT_EQ(card.create(kmrt(1, 5)), result_ok);
  srv_puntkmrtpolicer_st request = kmrt(1, 5);
  request.obj_npu_mask = 0b10;
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_THAT(hw::policer.entries(0), IsEmpty());
  EXPECT_THAT(hw::policer.entries(1), SizeIs(2));
  request.obj_npu_mask = 0b11;
  request.rate.set(2000);
  ASSERT_EQ(card.update(request), result_ok);
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::policer.entries(npu), AllOf(SizeIs(2), Each(Has({{"cir", 2000}}))));
  ASSERT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(PuntPolicers, AKmrtPolicerWithAnIdKeepsIt) {
  const Card card;
  srv_puntkmrtpolicer_st policer = kmrt(0, 200);
  policer.policer_id.set(trap_start + 400);
  ASSERT_EQ(card.create(policer), result_ok);
  EXPECT_EQ(card.stored(policer).policer_id, trap_start + 400);
  EXPECT_EQ(hw::kmrt_dynamic_policers.in_use(), 0);
}

class PuntPolicerCores : public OnBothGenerations {};
ON_BOTH_GENERATIONS(PuntPolicerCores);

TEST_P(PuntPolicerCores, TheFirstGenerationNamesTheSecondCoreInTheId) {
  const Card card({.generation = generation()});
  srv_puntkmrtpolicer_st policer = kmrt(1, 5);
  ASSERT_EQ(card.create(policer), result_ok);
  calls();
  policer.rate.set(2000);
  ASSERT_EQ(card.update(policer), result_ok);
  const uint32_t id = trap_start + 208;
  const uint32_t second = generation() == 1 ? id | 0x10000 : id;
  EXPECT_THAT(calls_to("dnxsdk_policer_update"),
              ElementsAre(Called("dnxsdk_policer_update", {{"npu", 0}, {"policer_id", id}, {"cir", 2000}}),
                          Called("dnxsdk_policer_update", {{"npu", 0}, {"policer_id", second}}),
                          Called("dnxsdk_policer_update", {{"npu", 1}, {"policer_id", id}}),
                          Called("dnxsdk_policer_update", {{"npu", 1}, {"policer_id", second}})));
  ASSERT_EQ(card.remove(policer), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_policer_delete"), Contains(Called("dnxsdk_policer_delete", {{"policer_id", second}})));
}

// A create that fails on the second core leaves the first core's policer, answers the failure, and is made whole by a
// retry; the delete of a KMRT policer so made takes what there is.
TEST(PuntPolicers, ACreateThatFailsOnALaterCoreKeepsThePolicersOfTheCoresBefore) {
  const Card card({.npus = 1});
  srv_puntpolicer_st punt({.policer_id = trap_start + 7});
  punt.second_rate.set(200);
  inject({.function = "dnxsdk_policer_create", .nth = 2});
  EXPECT_EQ(card.create(punt), injected_failure);
  EXPECT_THAT(hw::policer.entries(0), ElementsAre(Has({{"policer_id", trap_start + 7}, {"core", 0}, {"cir", 200}})));
  EXPECT_EQ(card.retry(punt), result_ok);
  EXPECT_THAT(hw::policer.entries(0), SizeIs(2));

  inject({.function = "dnxsdk_policer_create", .nth = 2});
  EXPECT_EQ(card.create(kmrt(1, 5)), injected_failure);
  EXPECT_THAT(hw::policer.entries_where(0, {{"policer_id", trap_start + 208}}), ElementsAre(Has({{"core", 0}})));
  ASSERT_EQ(card.remove(kmrt(1, 5)), result_ok);
  EXPECT_THAT(hw::policer.entries_where(0, {{"policer_id", trap_start + 208}}), IsEmpty());
}

TEST(PuntPolicers, APuntPolicerProgramsTheSelectedRateAndStaysAfterItsDelete) {
  const Card card;
  srv_puntpolicer_st policer({.policer_id = trap_start + 7});
  policer.first_rate.set(100);
  policer.second_rate.set(200);
  policer.burst.set(10);
  ASSERT_EQ(card.create(policer), result_ok);
  EXPECT_THAT(hw::policer.entries(1), ElementsAre(Has({{"cir", 200}, {"cbs", 10}}), Has({{"cir", 200}})));

  policer.rate_selector.set(1);
  ASSERT_EQ(card.update(policer), result_ok);
  EXPECT_THAT(hw::policer.entries(1), ElementsAre(Has({{"cir", 100}}), Has({{"cir", 100}})));

  ASSERT_EQ(card.remove(policer), result_ok);
  EXPECT_THAT(hw::policer.entries(1), SizeIs(2));
  EXPECT_EQ(card.create(policer), result_ok);
}

// Its delete leaves it, so only a policer that an NPU joins shows the NPU's create.
TEST(PuntPolicers, APuntPolicerThatAnNpuJoinsIsCreatedThere) {
  const Card card;
  srv_puntpolicer_st policer({.policer_id = trap_start + 7});
  policer.first_rate.set(100);
  policer.burst.set(10);
  policer.rate_selector.set(1);
  policer.obj_npu_mask = 0b01;
  ASSERT_EQ(card.create(policer), result_ok);
  EXPECT_THAT(hw::policer.entries(1), IsEmpty());

  policer.obj_npu_mask = 0b11;
  ASSERT_EQ(card.update(policer), result_ok);
  EXPECT_THAT(hw::policer.entries(1), ElementsAre(Has({{"cir", 100}, {"cbs", 10}}), Has({{"cir", 100}})));
  policer.first_rate.set(300);
  ASSERT_EQ(card.update(policer), result_ok);
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::policer.entries(npu), Each(Has({{"cir", 300}})));
}

// An NPU whose join fails on its second core keeps the first core's policer; the retry makes the policer on every core
// there, and from then on an update only changes the rates. So for both kinds.
TEST(PuntPolicers, AFailedJoinIsFinishedByItsRetry) {
  const Card card;
  srv_puntpolicer_st punt({.policer_id = trap_start + 7});
  punt.second_rate.set(200);
  srv_puntkmrtpolicer_st kmrt_policer = kmrt(1, 5);
  const auto change_rate = [](srv_puntpolicer_st& policer) { policer.second_rate.set(300); };
  const auto change_kmrt_rate = [](srv_puntkmrtpolicer_st& policer) { policer.rate.set(300); };
  const auto expect_joined_after_retry = [&](auto& request, auto change, uint32_t id) {
    request.obj_npu_mask = 0b01;
    ASSERT_EQ(card.create(request), result_ok);
    request.obj_npu_mask = 0b11;
    inject({.function = "dnxsdk_policer_create", .npu = 1, .nth = 2});
    EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, injected_failure));
    ASSERT_EQ(card.retry(request), result_ok);
    change(request);
    calls();
    ASSERT_EQ(card.update(request), result_ok);
    EXPECT_THAT(calls_to("dnxsdk_policer_create"), IsEmpty());
    EXPECT_THAT(hw::policer.entries_where(1, {{"policer_id", id}}),
                ElementsAre(Has({{"core", 0}, {"cir", 300}}), Has({{"core", 1}, {"cir", 300}})));
    ASSERT_EQ(card.remove(request), result_ok);
  };
  expect_joined_after_retry(punt, change_rate, trap_start + 7);
  expect_joined_after_retry(kmrt_policer, change_kmrt_rate, trap_start + 208);
  EXPECT_THAT(hw::policer.entries_where(1, {{"policer_id", trap_start + 208}}), IsEmpty());
}

// A KMRT delete that fails on a core goes on with the others and is answered; the policer stays for a repeated delete,
// and so does an NPU that leaves its mask.
TEST(PuntPolicers, AKmrtDeleteThatFailsOnACoreIsAnsweredAndRepeated) {
  Card card;
  card.mark_baseline();
  ASSERT_EQ(card.create(kmrt(0, 103)), result_ok);
  inject({.function = "dnxsdk_policer_delete", .npu = 0});
  EXPECT_THAT(card.remove(kmrt(0, 103)).per_npu(), ElementsAre(injected_failure, result_ok));
  EXPECT_THAT(hw::policer.entries(0), ElementsAre(Has({{"core", 0}})));
  EXPECT_EQ(hw::kmrt_dynamic_policers.in_use(), 1);
  EXPECT_EQ(card.remove(kmrt(0, 103)), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  srv_puntkmrtpolicer_st request = kmrt(1, 5);
  ASSERT_EQ(card.create(request), result_ok);
  inject({.function = "dnxsdk_policer_delete", .npu = 0});
  request.obj_npu_mask = 0b10;
  EXPECT_THAT(card.update(request).per_npu(), ElementsAre(injected_failure, result_ok));
  ASSERT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Gets read the first core's policer: a KMRT policer's rate and burst come back into the object, a punt policer's
// reading is only checked; a failed read is answered, and an NPU that has left is not read.
TEST(PuntPolicers, GetsReadTheFirstCoresPolicer) {
  const Card card({.settings = {{"npu_oir_allowed", 1}, {"active_npu_mask", 0b01}}});
  srv_puntkmrtpolicer_st policer = kmrt(1, 5);
  ASSERT_EQ(card.create(policer), result_ok);
  srv_puntkmrtpolicer_st read = kmrt(1, 5);
  read.rate.set(7);
  read.burst.set(8);
  for (const uint32_t npu : {0, 1}) {
    hw::policer.write(asic::Mode::amend, npu, {0, 0, trap_start + 208, 0}, {{"cir", 66}, {"cbs", 55}});
  }
  ASSERT_EQ(card.get(read), result_ok);
  EXPECT_EQ(read.rate, 66);
  EXPECT_EQ(read.burst, 55);

  srv_puntpolicer_st punt({.policer_id = trap_start + 7});
  punt.second_rate.set(200);
  ASSERT_EQ(card.create(punt), result_ok);
  calls();
  EXPECT_EQ(card.get(punt), result_ok);
  EXPECT_THAT(
      calls_to("dnxsdk_policer_get"),
      Contains(Called("dnxsdk_policer_get", {{"npu", 0}, {"core", 0}, {"group", 0}, {"policer_id", trap_start + 7}})));
  hw::policer.erase(0, {0, 0, trap_start + 7, 0});
  EXPECT_EQ(card.get(punt), code_of(BCM_E_NOT_FOUND));

  // An NPU that the card no longer has is not read.
  srv_puntkmrtpolicer_st gone = kmrt(2, 5);
  gone.obj_npu_mask = 0b10;
  ASSERT_EQ(card.create(gone), result_ok);
  calls();
  EXPECT_EQ(card.get(gone), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_policer_get"), IsEmpty());
  // Where NPUs cannot come and go, every NPU of the object is read.
  setting::npu_oir_allowed.set(0);
  EXPECT_EQ(card.get(gone), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_policer_get"), Not(IsEmpty()));
}

// A dynamic policer that the pool cannot give fails the create with the pool's answer, and nothing is stored; ids
// that the pool never gave are not given back.
TEST(PuntPolicers, OnlyTheDynamicPoolsOwnIdsGoBackToIt) {
  const Card card;
  inject({.function = "dnx_policer_kmrt_dyn_alloc", .result = BCM_E_RESOURCE});
  EXPECT_EQ(card.create(kmrt(0, 103)), static_cast<tuk_gulvatno>(BCM_E_RESOURCE));
  EXPECT_EQ(card.stored(kmrt(0, 103)).policer_id, 0);
  EXPECT_THAT(hw::policer.entries(0), IsEmpty());
  card.remove(kmrt(0, 103));

  for (const uint32_t id : {trap_start + 305, 0xFFFFFFFFU}) {
    srv_puntkmrtpolicer_st policer = kmrt(0, 200);
    policer.policer_id.set(id);
    ASSERT_EQ(card.create(policer), result_ok);
    calls();
    card.remove(policer);
    EXPECT_THAT(calls_to("dnx_policer_kmrt_dyn_free"), IsEmpty()) << id;
  }
  ASSERT_EQ(card.create(kmrt(0, 103)), result_ok);
  calls();
  ASSERT_EQ(card.remove(kmrt(0, 103)), result_ok);
  EXPECT_THAT(calls_to("dnx_policer_kmrt_dyn_free"),
              ElementsAre(Called("dnx_policer_kmrt_dyn_free", {{"policer_id", trap_start + 306}})));
  EXPECT_EQ(hw::kmrt_dynamic_policers.in_use() + hw::kmrt_dynamic_policers.bad_frees(), 0);
}

// A punt policer programs every core with the rate in its unit and the policer on every core's scope; the first
// generation names the second core in the id of its update.
TEST_P(PuntPolicerCores, APuntPolicerProgramsEachCoreAndNamesTheSecondInItsUpdate) {
  const Card card({.npus = 1, .generation = generation()});
  srv_puntpolicer_st policer({.policer_id = trap_start + 7});
  policer.second_rate.set(200);
  policer.burst.set(10);
  ASSERT_EQ(card.create(policer), result_ok);
  const Values common{{"group", 0}, {"rate_unit", 1}, {"burst_unit", 0},
                      {"cir", 200}, {"cbs", 10},      {"core_scope", 0xFFFF}};
  const std::vector<asic::JournalEntry> made = calls();
  EXPECT_THAT(made, Contains(Called("dnxsdk_policer_create", common)).Times(2));
  EXPECT_THAT(made, Contains(Called("dnxsdk_policer_create", {{"policer_id", trap_start + 7}, {"core", 1}})));
  policer.burst.set(20);
  ASSERT_EQ(card.update(policer), result_ok);
  const uint32_t second = generation() == 1 ? (trap_start + 7) | 0x10000 : trap_start + 7;
  EXPECT_THAT(calls_to("dnxsdk_policer_update"),
              ElementsAre(Called("dnxsdk_policer_update",
                                 {{"policer_id", trap_start + 7}, {"core", 0}, {"rate_unit", 1}, {"cbs", 20}}),
                          Called("dnxsdk_policer_update", {{"policer_id", second}, {"core", 1}})));
}

}  // namespace
