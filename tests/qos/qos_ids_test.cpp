/*
 * Takes three kinds of QoS object (profiles with their maps, per-policy ids and rate profiles)
 * through create, update, retry and remove, and compares the stored objects with the simulated
 * hardware. A test first builds a Card, then arms faults with inject just before the call that
 * should meet them, and at the end reads the tables and id pools in hw and the journal of SDK
 * calls. In the pools, in_use shows ids that were not given back and bad_frees shows ids given
 * back wrongly. The expected ids start at 1 in test after test, so the tests depend on pools that
 * are empty when they begin.
 */
#include "asic/qos_profile.h"
#include "qos/qosid_server.h"
#include "qos/qosprofile_lookup.h"
#include "qos/tmrateprofile_server.h"
#include "sdk/qos_profile.h"
#include "support/card_test.h"
#include "tables/qosid.h"
#include "tables/qosprofile.h"
#include "tables/tmrateprofile.h"
#include "vog/core.h"

namespace {

// What both the hardware row and the stored object hold in place of a map that the profile was
// made without.
constexpr uint32_t no_map = 0xFFFFFFFF;

// The policy is "gold" on every call, so a later call can look up, retry or remove the object that
// an earlier one created. A test that needs a second profile builds its own request under another
// name.
srv_qosprofile_st profile(uint32_t type) {
  srv_qosprofile_st request({.policy_name = "gold"});
  request.profile_type.set(type);
  request.map_word.set(7);
  return request;
}

// One row of the type table: what a create of this type must leave in NPU 0's profile table on
// this generation. An empty list stands for a type whose create succeeds without making a profile.
struct ProfileCase {
  int generation;
  uint32_t type;
  std::vector<Values> profiles;
};

class QosProfiles : public testing::TestWithParam<ProfileCase> {};

TEST_P(QosProfiles, TakeTheMapsOfTheirTypeAndGiveThemBack) {
  const ProfileCase& expected = GetParam();
  const Card card({.generation = expected.generation});
  ASSERT_EQ(card.create(profile(expected.type)), result_ok);
  // The matchers are built at run time because the number of rows is part of the case: with an
  // empty list, ElementsAreArray demands an empty table.
  std::vector<testing::Matcher<const Values&>> matchers;
  for (const Values& entry : expected.profiles) matchers.push_back(Has(entry));
  EXPECT_THAT(hw::qos_profile.entries(0), testing::ElementsAreArray(matchers));
  if (!expected.profiles.empty()) {  // the object holds the ids the profile was made with
    const srv_qosprofile_st& made = card.stored(profile(expected.type));
    // A map that was left out is compared too: for type 5 on generation 1 the object must hold
    // 0xFFFFFFFF here, just as the row does.
    EXPECT_EQ(made.map_id_3, expected.profiles[0].number("map_id_3"));
    EXPECT_EQ(made.map_id_4, expected.profiles[0].number("map_id_4"));
  }

  ASSERT_EQ(card.remove(profile(expected.type)), result_ok);
  EXPECT_THAT(hw::qos_profile.entries(0), IsEmpty());
  EXPECT_EQ(hw::qos_map_ids_3.in_use() + hw::qos_map_ids_4.in_use(), 0);
  // Empty pools alone would not show a delete that also frees an absent map, such as 0xFFFFFFFF,
  // so the wrong frees are counted as well.
  EXPECT_EQ(hw::qos_map_ids_3.bad_frees() + hw::qos_map_ids_4.bad_frees(), 0);
}

// The generation decides about the kind-3 map: type 5 takes both maps on generation 2 but just the
// kind-4 map on generation 1, and type 3 takes one map on generation 2 and none on generation 1,
// where it still gets a row. Type 4 takes the kind-4 map alone, and type 2 makes no profile.
INSTANTIATE_TEST_SUITE_P(Types, QosProfiles,
                         testing::Values(ProfileCase{2, 5, {{{"type", 5}, {"map_id_3", 1}, {"map_id_4", 1}}}},
                                         ProfileCase{1, 5, {{{"type", 5}, {"map_id_3", no_map}, {"map_id_4", 1}}}},
                                         ProfileCase{2, 3, {{{"type", 3}, {"map_id_3", 1}, {"map_id_4", no_map}}}},
                                         ProfileCase{1, 3, {{{"type", 3}, {"map_id_3", no_map}, {"map_id_4", no_map}}}},
                                         ProfileCase{2, 4, {{{"type", 4}, {"map_id_3", no_map}, {"map_id_4", 1}}}},
                                         ProfileCase{2, 2, {}}));

// Plain tests can share the name QosProfiles with the fixture because the instantiated cases run
// under Types/QosProfiles. A filter on QosProfiles.* therefore picks these tests without the table
// above.
TEST(QosProfiles, AFailedSecondMapGivesTheFirstBackAndTheDeleteFreesNothing) {
  const Card card;
  // Type 5 needs two maps on a default card, so failing the second request stops the create with
  // one map already taken.
  inject({.function = "dnxsdk_qos_map_profile_req", .nth = 2});
  EXPECT_EQ(card.create(profile(5)), injected_failure);
  EXPECT_EQ(hw::qos_map_ids_4.in_use(), 0);
  EXPECT_FALSE(card.stored(profile(5)).map_id_4.is_set());

  // The failed create leaves its object behind, so a remove is still due. It has no profile to
  // delete and no map to free, since the id was cleared when the map went back.
  ASSERT_EQ(card.remove(profile(5)), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_qos_profile_delete"), IsEmpty());
  EXPECT_EQ(hw::qos_map_ids_3.bad_frees() + hw::qos_map_ids_4.bad_frees(), 0);
}

TEST(QosProfiles, AProfileThatTheSdkDoesNotDeleteKeepsItsMapsForTheRepeat) {
  const Card card({.generation = 2});
  ASSERT_EQ(card.create(profile(5)), result_ok);
  // The fault hits one call, so the second remove below succeeds without lifting it.
  inject({.function = "dnxsdk_qos_profile_delete"});
  EXPECT_EQ(card.remove(profile(5)), injected_failure);
  EXPECT_THAT(hw::qos_profile.entries(0), SizeIs(1));
  // One map of each kind is still held. Freeing them before the profile's delete would leave a row
  // that names free ids, and the repeated remove would free them a second time.
  EXPECT_EQ(hw::qos_map_ids_3.in_use() + hw::qos_map_ids_4.in_use(), 2);
  ASSERT_EQ(card.remove(profile(5)), result_ok);
  EXPECT_THAT(hw::qos_profile.entries(0), IsEmpty());
  EXPECT_EQ(hw::qos_map_ids_3.in_use() + hw::qos_map_ids_4.in_use(), 0);
  EXPECT_EQ(hw::qos_map_ids_3.bad_frees() + hw::qos_map_ids_4.bad_frees(), 0);
}

TEST(QosProfiles, ARetryKeepsTheMapsThatTheFailedCreateTook) {
  const Card card;
  inject({.function = "dnxsdk_qos_profile_create"});
  EXPECT_EQ(card.create(profile(5)), injected_failure);
  ASSERT_EQ(card.retry(profile(5)), result_ok);
  // Two ids rather than three or four show that the retry took no new maps, and the row below
  // still names id 1 of each kind.
  EXPECT_EQ(hw::qos_map_ids_3.in_use() + hw::qos_map_ids_4.in_use(), 2);
  EXPECT_THAT(hw::qos_profile.entries(0), ElementsAre(Has({{"map_id_3", 1}, {"map_id_4", 1}})));
}

// The interfaces find a policy's kind-3 map through its profile; a policy without a profile has no map.
TEST(QosProfiles, APolicysMapIsFoundThroughItsProfile) {
  // Generation 2 is needed here, because type 3 gets no map on the first generation.
  const Card card({.generation = 2});
  ASSERT_EQ(card.create(profile(3)), result_ok);
  const PolicyL2Map found = l2_map_of_policy(0, "gold");
  EXPECT_EQ(std::tuple(found.rc, found.id, found.is_set), std::tuple(result_ok, 1U, true));
  const PolicyL2Map missing = l2_map_of_policy(0, "silver");
  EXPECT_EQ(std::tuple(missing.rc, missing.is_set), std::tuple(result_object_not_found, false));
}

// The map ids of a request are the profile's outputs: a request that carries another profile's ids takes its own, and
// a delete gives back only those, whatever type and ids an update left behind.
TEST(QosProfiles, TakeTheirOwnMapsWhateverTheRequestCarries) {
  const Card card;
  ASSERT_EQ(card.create(profile(5)), result_ok);
  // The ids 1 and 1 that this request carries belong to "gold". Taking them over would make two
  // profiles share maps, and removing one would free the other's; the create must take the next
  // free ids, 2 and 2.
  srv_qosprofile_st echoed({.policy_name = "silver"});
  echoed.profile_type.set(5);
  echoed.map_id_3.set(1);
  echoed.map_id_4.set(1);
  ASSERT_EQ(card.create(echoed), result_ok);
  EXPECT_EQ(card.stored(echoed).map_id_3, 2);
  EXPECT_EQ(card.stored(echoed).map_id_4, 2);

  // The update sets two traps for the delete. Going by type 4 it would free the kind-4 map alone
  // and leak the kind-3 one; going by the ids it would free those of "gold". It must free 2 and 2,
  // which create took.
  echoed.profile_type.set(4);
  echoed.map_id_3.set(1);
  echoed.map_id_4.set(1);
  ASSERT_EQ(card.update(echoed), result_ok);
  ASSERT_EQ(card.remove(echoed), result_ok);
  EXPECT_THAT(hw::qos_profile.entries(0), ElementsAre(Has({{"type", 5}, {"map_id_3", 1}, {"map_id_4", 1}})));
  for (const auto* ids : {&hw::qos_map_ids_3, &hw::qos_map_ids_4}) {
    EXPECT_EQ(ids->in_use(), 1);
    // A count of 1 would also fit a pool that had lost id 1 and kept id 2, so the id itself is
    // checked.
    EXPECT_TRUE(ids->is_held(0, 1));
    EXPECT_EQ(ids->bad_frees(), 0);
  }
}

TEST(QosIds, AreSharedByCountOnACentralizedPlatform) {
  const Card card({.settings = {{"centralized", 1}}});
  uint32_t first = 0;
  uint32_t second = 0;
  ASSERT_EQ(srv_qosid_get_qos_id(1, 0x100, "gold", &first), result_ok);
  // The first request came with NPU word 0x100 and this one with 0, yet both count on one record:
  // the answer is id 1 again, not 2, and the count becomes 2.
  ASSERT_EQ(srv_qosid_get_qos_id(2, 0, "gold", &second), result_ok);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(card.stored(srv_qosid_st({.policy_name = "gold"})).ref_cnt, 2);

  // The value is read without a reference, by the whole NPU word; a policy without an id is not found.
  for (const auto& [npu, policy, rc, id] : {std::tuple{0U, "gold", result_ok, 1U},
                                            {0x100U, "gold", result_object_not_found, 77U},
                                            {0U, "silver", result_object_not_found, 77U}}) {
    // 77 is a marker: a lookup that finds nothing must leave the caller's value as it was.
    uint32_t value = 77;
    EXPECT_EQ(srv_qosid_get_qos_id_value(npu, policy, &value), rc) << npu << policy;
    EXPECT_EQ(value, id) << npu << policy;
  }
  EXPECT_EQ(card.stored(srv_qosid_st({.policy_name = "gold"})).ref_cnt, 2);

  // The first free lowers the count from 2 to 1 and keeps the id. The second brings it to 0, which
  // removes the record and returns the id to the SDK.
  srv_qosid_free_qos_id(3, 0, "gold", first);
  EXPECT_EQ(card.stored(srv_qosid_st({.policy_name = "gold"})).ref_cnt, 1);
  EXPECT_EQ(hw::qos_ids.in_use(), 1);
  srv_qosid_free_qos_id(4, 0, "gold", first);
  EXPECT_EQ(card.find(srv_qosid_st({.policy_name = "gold"})), nullptr);
  EXPECT_EQ(hw::qos_ids.in_use(), 0);
}

// A policy whose record cannot be made gets no id, and the id that the SDK gave goes back.
TEST(QosIds, AnIdThatCannotBeRecordedIsGivenBack) {
  const Card card({.settings = {{"centralized", 1}}});
  inject({.function = "vog_obj_ctor"});
  uint32_t id = 0;
  EXPECT_NE(srv_qosid_get_qos_id(1, 0, "gold", &id), result_ok);
  // Lifted before the lookup and the second request, so that neither can meet the fault.
  lift_faults();
  EXPECT_EQ(card.find(srv_qosid_st({.policy_name = "gold"})), nullptr);
  EXPECT_EQ(hw::qos_ids.in_use(), 0);
  EXPECT_EQ(hw::qos_ids.bad_frees(), 0);
  EXPECT_THAT(calls_to("dnxsdk_qos_id_free"),
              ElementsAre(Called("dnxsdk_qos_id_free", {{"trans", 1}, {"npu", 0}, {"qos_id", 1}})));

  ASSERT_EQ(srv_qosid_get_qos_id(2, 0, "gold", &id), result_ok);
  EXPECT_EQ(hw::qos_ids.in_use(), 1);
  EXPECT_EQ(card.stored(srv_qosid_st({.policy_name = "gold"})).qos_id, id);
}

TEST(QosIds, AreAll0ElsewhereAndNothingIsKept) {
  const Card card;
  // Starts at 9 so that the 0 must come from the call and not from the initial value.
  uint32_t id = 9;
  ASSERT_EQ(srv_qosid_get_qos_id(1, 0, "gold", &id), result_ok);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(card.find(srv_qosid_st({.policy_name = "gold"})), nullptr);
  EXPECT_THAT(calls(), IsEmpty());
}

// Fills a few scattered places with different values, so a word that lands in the wrong place or
// field shows up in the row. The key is fixed, so repeated calls name the same object.
srv_tmrateprofile_st rate_profile() {
  srv_tmrateprofile_st request({.profile_key = 4});
  request.rate_words.set(0, 100);
  request.rate_words.set(3, 400);
  request.rate_table.set(11, 12);
  request.rate_value.set(5);
  request.rate_byte.set(6);
  return request;
}

TEST(TmRateProfiles, ProgramTheirClassReadItBackAndZeroItOnDelete) {
  const Card card({.npus = 2});
  ASSERT_EQ(card.create(rate_profile()), result_ok);
  const uint32_t rate_class = card.stored(rate_profile()).rate_class_id;
  EXPECT_EQ(rate_class, 1);
  EXPECT_THAT(hw::tm_rate_profile.entries(0), ElementsAre(Has({{"rate_class_id", 1},
                                                               {"rate_word_0", 100},
                                                               {"rate_word_3", 400},
                                                               {"rate_value", 5},
                                                               {"rate_byte", 6},
                                                               {"rate_table_11", 12}})));
  // The request leaves the class at 0 and the SDK picks one. A single allocation serves both NPUs
  // of the card.
  EXPECT_THAT(calls_to("dnxsdk_tm_rate_class_id_alloc"),
              ElementsAre(Called("dnxsdk_tm_rate_class_id_alloc", {{"rate_class_id", 0}, {"flags", 0}})));

  // Changes the row behind the object's back: the object has 12 in table place 11 and no word 1,
  // so reading 13 and 200 proves that the get goes to the hardware.
  hw::tm_rate_profile.write(asic::Mode::merge, 0, {1}, {{"rate_word_1", 200}, {"rate_table_11", 13}});
  srv_tmrateprofile_st read = rate_profile();
  ASSERT_EQ(card.get(read), result_ok);
  EXPECT_EQ(read.rate_words[1], 200);
  EXPECT_EQ(read.rate_table[11], 13);
  // A read goes to the lowest NPU of the card's mask, and to NPU 0 when the mask is empty.
  hw::tm_rate_profile.write(asic::Mode::merge, 1, {1}, {{"rate_word_1", 201}});
  const uint64_t card_npus = vog_get_global_ctx()->npu_mask;
  // Mask 0b10 has NPU 1 as its lowest, whose word is 201; the empty mask falls back to NPU 0 with
  // 200. The same object is read into each time, so every pass must overwrite the value of the one
  // before.
  for (const auto& [mask, word] : {std::pair{uint64_t{0b10}, 201}, {uint64_t{0}, 200}}) {
    vog_get_global_ctx()->npu_mask = mask;
    EXPECT_EQ(srv_tmrateprofile_get_internal(&read), result_ok) << mask;
    EXPECT_EQ(read.rate_words[1], word) << mask;
  }
  // The mask is global, and the loop leaves it at 0; it is put back before the remove, which works
  // on the card's NPUs.
  vog_get_global_ctx()->npu_mask = card_npus;
  EXPECT_THAT(traces(),
              Contains(testing::AllOf(testing::Field(&services::Trace::point, "VOG_TMRATEPROFILE_EVENT__"),
                                      testing::Field(&services::Trace::numbers, ElementsAre(testing::_, rate_class)))));

  ASSERT_EQ(card.remove(rate_profile()), result_ok);
  // The row outlives the delete, with its words at 0. The zeroing has to come before the class is
  // freed, since the SDK refuses to program a class that is not allocated.
  EXPECT_THAT(hw::tm_rate_profile.entries(0), ElementsAre(Has({{"rate_word_0", 0}, {"rate_table_11", 0}})));
  EXPECT_EQ(hw::tm_rate_class_ids.in_use(), 0);
  // A class that is no longer allocated is neither programmed nor read.
  const tm_rate_profile_t zeroed;
  EXPECT_EQ(dnxsdk_tm_rate_profile_program(/*trans=*/1, /*npu=*/0, rate_class, &zeroed), BCM_E_NOT_FOUND);
  tm_rate_profile_t unread;
  EXPECT_EQ(dnxsdk_tm_rate_profile_get(/*trans=*/1, /*npu=*/0, /*rate_byte=*/6, rate_class, &unread), BCM_E_NOT_FOUND);
}

// A profile that gets no class is not programmed, and fails with the allocation's answer, mapped.
TEST(TmRateProfiles, OneWithoutAClassIsNotProgrammed) {
  const Card card;
  inject({.function = "dnxsdk_tm_rate_class_id_alloc", .result = BCM_E_RESOURCE});
  EXPECT_EQ(card.create(rate_profile()), code_of(BCM_E_RESOURCE));
  EXPECT_THAT(hw::tm_rate_profile.entries(0), IsEmpty());
}

// The class that a delete zeroes and frees is the one that create took, whatever an update names.
TEST(TmRateProfiles, ADeleteGivesBackTheClassThatCreateTook) {
  const Card card;
  ASSERT_EQ(card.create(rate_profile()), result_ok);
  srv_tmrateprofile_st other({.profile_key = 5});
  ASSERT_EQ(card.create(other), result_ok);
  // Class 1 belongs to the profile with key 4, while this one took class 2. A delete that trusted
  // the updated field would zero and free the other profile's class.
  other.rate_class_id.set(1);
  ASSERT_EQ(card.update(other), result_ok);

  ASSERT_EQ(card.remove(other), result_ok);
  EXPECT_EQ(hw::tm_rate_class_ids.in_use(), 1);
  EXPECT_EQ(hw::tm_rate_class_ids.bad_frees(), 0);
  EXPECT_THAT(hw::tm_rate_profile.entries(0),
              ElementsAre(Has({{"rate_class_id", 1}, {"rate_word_0", 100}}), Has({{"rate_class_id", 2}})));
}

class TmRateProfileFailures : public OnBothGenerations {};
ON_BOTH_GENERATIONS(TmRateProfileFailures);

// The first generation gives the class back at once and answers the failure, mapped (an answer above 0 as it
// stands); the second keeps it, and the delete frees it.
TEST_P(TmRateProfileFailures, AFailedProgrammingKeepsTheClassOnlyOnTheSecondGeneration) {
  const Card card({.generation = generation()});
  for (const int answer : {BCM_E_INTERNAL, 1}) {
    SCOPED_TRACE(answer);
    inject({.function = "dnxsdk_tm_rate_profile_program", .result = answer});
    EXPECT_EQ(card.create(rate_profile()), generation() == 1 ? tuk_table_bcm_error_to_gulvatno(answer) : result_ok);
    EXPECT_EQ(hw::tm_rate_class_ids.in_use(), generation() == 1 ? 0 : 1);

    // Needed on both generations, as the object stays after the failed programming. On the first
    // the class is already back, and freeing it again would count as a bad free; on the second
    // this is what frees it. The next pass then starts with an empty pool.
    ASSERT_EQ(card.remove(rate_profile()), result_ok);
    EXPECT_EQ(hw::tm_rate_class_ids.in_use(), 0);
    EXPECT_EQ(hw::tm_rate_class_ids.bad_frees(), 0);
  }
}

// A class that the delete cannot zero is kept for the repeated delete; a read answers the SDK's result, mapped.
TEST_P(TmRateProfileFailures, AClassThatCannotBeZeroedIsKeptAndAReadAnswersItsResult) {
  const Card card({.generation = generation()});
  ASSERT_EQ(card.create(rate_profile()), result_ok);
  srv_tmrateprofile_st read = rate_profile();
  inject({.function = "dnxsdk_tm_rate_profile_get", .result = 1});
  EXPECT_EQ(card.get(read), 1);

  // Create and delete program the class through the same SDK function, so the fault is armed after
  // the create to hit the zeroing.
  inject({.function = "dnxsdk_tm_rate_profile_program"});
  EXPECT_EQ(card.remove(rate_profile()), injected_failure);
  // The class must stay allocated, or the repeated delete could not program the zeros.
  EXPECT_EQ(hw::tm_rate_class_ids.in_use(), 1);
  ASSERT_EQ(card.remove(rate_profile()), result_ok);
  EXPECT_EQ(hw::tm_rate_class_ids.in_use(), 0);
  EXPECT_THAT(hw::tm_rate_profile.entries(0), ElementsAre(Has({{"rate_word_0", 0}})));
}

}  // namespace
