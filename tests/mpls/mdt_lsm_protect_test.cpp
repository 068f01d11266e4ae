#include "asic/lsm_protection.h"
#include "support/card_test.h"
#include "tables/lsmprotect.h"

namespace {

srv_lsmprotect_st protection(uint32_t id, uint64_t npus, uint32_t status = 0) {
  srv_lsmprotect_st object({.lsmprotect_id = id});
  object.npu_mask.set(npus);
  object.protect_status.set(status);
  return object;
}

std::vector<uint32_t> ids_of(const Card& card, const srv_lsmprotect_st& key) {
  const srv_lsmprotect_st& stored = card.stored(key);
  return {stored.protect_id[0], stored.protect_id[1]};
}

TEST(LsmProtection, FollowsItsMaskNpuByNpu) {
  const Card card;
  ASSERT_EQ(card.create(protection(1, 0b11)), result_ok);
  const std::vector<uint32_t> ids = ids_of(card, protection(1, 0b11));
  for (const uint32_t npu : {0, 1})
    EXPECT_THAT(hw::lsm_protection.entries(npu), ElementsAre(Has({{"protect_id", ids[npu]}, {"protect_status", 0}})));

  ASSERT_EQ(card.update(protection(1, 0b10, 1)), result_ok);
  EXPECT_THAT(hw::lsm_protection.entries(0), IsEmpty());
  EXPECT_THAT(hw::lsm_protection.entries(1), ElementsAre(Has({{"protect_id", ids[1]}, {"protect_status", 1}})));
  EXPECT_EQ(ids_of(card, protection(1, 0)), (std::vector<uint32_t>{0, ids[1]}));

  ASSERT_EQ(card.update(protection(1, 0b11, 1)), result_ok);
  EXPECT_THAT(hw::lsm_protection.entries(0), ElementsAre(Has({{"protect_status", 1}})));
  ASSERT_EQ(card.remove(protection(1, 0)), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(LsmProtection, ABackupTakesTheOppositeOfItsPrimarysStatusWhenThatChanges) {
  const Card card;
  ASSERT_EQ(card.create(protection(1, 0b01)), result_ok);
  srv_lsmprotect_st backup = protection(2, 0b01, 0);
  backup.lsmprotect_refhdl.set(card.handle(protection(1, 0)));
  ASSERT_EQ(card.create(backup), result_ok);
  const uint32_t backup_id = ids_of(card, backup)[0];

  for (const uint32_t primary_status : {1, 0}) {
    ASSERT_EQ(card.update(protection(1, 0b01, primary_status)), result_ok);
    EXPECT_EQ(card.stored(backup).protect_status, 1 - primary_status);
    EXPECT_THAT(hw::lsm_protection.entries(0),
                Contains(Has({{"protect_id", backup_id}, {"protect_status", 1 - primary_status}})));
  }

  // Its own update keeps what it is given.
  backup.protect_status.set(0);
  ASSERT_EQ(card.update(backup), result_ok);
  EXPECT_EQ(card.stored(backup).protect_status, 0);

  // One that backs up nothing keeps its status through an update that events bring.
  ASSERT_EQ(card.raise_event(protection(1, 0), card.stored(backup).table_id, /*mask=*/1, framework::Delivery::update),
            result_ok);
  EXPECT_EQ(card.stored(protection(1, 0)).protect_status, 0);
}

// An NPU whose leave could not delete its protection still holds it, outside the mask: an update that takes it back
// updates that protection, the retry of the leave deletes it, and so does the object's delete.
TEST(LsmProtection, AnNpuWhoseLeaveFailedJoinsAgainWithItsProtectionOrGivesItUpLater) {
  const Card card;
  const auto fail_leave = [&](uint32_t id) {
    ASSERT_EQ(card.create(protection(id, 0b11)), result_ok);
    inject({.function = "dnxsdk_lsmprotect_obj_delete", .npu = 1});
    EXPECT_EQ(card.update(protection(id, 0b01)), static_cast<tuk_gulvatno>(BCM_E_INTERNAL));
    lift_faults();
  };
  fail_leave(1);
  EXPECT_EQ(card.update(protection(1, 0b11, 1)), result_ok);
  EXPECT_THAT(hw::lsm_protection.entries(1),
              ElementsAre(Has({{"protect_id", ids_of(card, protection(1, 0))[1]}, {"protect_status", 1}})));
  ASSERT_EQ(card.remove(protection(1, 0)), result_ok);

  fail_leave(2);
  EXPECT_EQ(card.retry(protection(2, 0b01)), result_ok);
  EXPECT_THAT(hw::lsm_protection.entries(1), IsEmpty());
  ASSERT_EQ(card.remove(protection(2, 0)), result_ok);

  // Its delete finds it all the same.
  fail_leave(3);
  ASSERT_EQ(card.remove(protection(3, 0)), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// An NPU where the protection was never made has no id. A retried create makes it there alone, and so does an update
// that keeps the NPU; one that takes the NPU away has nothing to delete there. The create's failure is the SDK's result
// as it stands, as is an update's.
TEST(LsmProtection, AnNpuWithoutAnIdGetsItsProtectionFromTheNextWriteAndSdkFailuresGoOutUnmapped) {
  const Card card;
  const auto fail_create = [&](uint32_t id) {
    inject({.function = "dnxsdk_lsmprotect_obj_create", .npu = 1});
    EXPECT_EQ(card.create(protection(id, 0b11)), static_cast<tuk_gulvatno>(BCM_E_INTERNAL));
    lift_faults();
    EXPECT_EQ(ids_of(card, protection(id, 0))[1], 0);
    calls();
  };
  fail_create(1);
  EXPECT_EQ(card.retry(protection(1, 0b11)), result_ok);
  EXPECT_THAT(calls(), ElementsAre(Called("dnxsdk_lsmprotect_obj_create", {{"npu", 1}})));
  fail_create(2);
  EXPECT_EQ(card.update(protection(2, 0b11)), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_lsmprotect_obj_create"),
              ElementsAre(Called("dnxsdk_lsmprotect_obj_create", {{"npu", 1}})));
  fail_create(3);
  EXPECT_EQ(card.update(protection(3, 0b01)), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_lsmprotect_obj_delete"), IsEmpty());
  for (const uint32_t id : {1, 2}) {
    EXPECT_NE(ids_of(card, protection(id, 0))[1], 0);
    EXPECT_THAT(hw::lsm_protection.entries(1), Contains(Has({{"protect_id", ids_of(card, protection(id, 0))[1]}})));
  }
  EXPECT_THAT(hw::lsm_protection.entries(1), SizeIs(2));

  ASSERT_EQ(card.create(protection(4, 0b01)), result_ok);
  inject({.function = "dnxsdk_lsmprotect_obj_update"});
  EXPECT_EQ(card.update(protection(4, 0b01, 1)), static_cast<tuk_gulvatno>(BCM_E_INTERNAL));
  lift_faults();
  for (const uint32_t id : {1, 2, 3, 4}) ASSERT_EQ(card.remove(protection(id, 0)), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// An NPU whose join fails, at the first joining NPU or a later one, holds no protection; a failure ends the walk, so
// the NPUs after it are left as they were. The retry makes what each lacks, later updates reach them, and they leave
// and join again like any other NPU. One that leaves, or whose protection is deleted, before the retry has nothing to
// delete.
TEST(LsmProtection, AFailedJoinIsFinishedByItsRetry) {
  const Card card({.npus = 3});
  const auto fail_join = [&](uint32_t failing) {
    ASSERT_EQ(card.create(protection(1, 0b001)), result_ok);
    inject({.function = "dnxsdk_lsmprotect_obj_create", .npu = failing});
    EXPECT_EQ(card.update(protection(1, 0b111)), static_cast<tuk_gulvatno>(BCM_E_INTERNAL));
    lift_faults();
    EXPECT_THAT(hw::lsm_protection.entries(failing), IsEmpty());
    calls();
  };
  const auto removed_cleanly = [&] {
    ASSERT_EQ(card.remove(protection(1, 0)), result_ok);
    EXPECT_THAT(calls(), testing::Each(testing::Field(&asic::JournalEntry::result, 0)));
    EXPECT_THAT(card.leftovers(), IsEmpty());
  };
  for (const uint32_t failing : {1, 2}) {
    SCOPED_TRACE(failing);
    fail_join(failing);
    EXPECT_EQ(card.retry(protection(1, 0b111)), result_ok);
    EXPECT_THAT(calls_to("dnxsdk_lsmprotect_obj_create"), SizeIs(3 - failing));
    ASSERT_EQ(card.update(protection(1, 0b111, 1)), result_ok);
    for (const uint32_t npu : {0, 1, 2}) {
      EXPECT_THAT(hw::lsm_protection.entries(npu), ElementsAre(Has({{"protect_status", 1}})));
    }
    ASSERT_EQ(card.update(protection(1, 0b001, 1)), result_ok);
    EXPECT_THAT(hw::lsm_protection.entries(2), IsEmpty());
    ASSERT_EQ(card.update(protection(1, 0b111, 1)), result_ok);
    EXPECT_THAT(hw::lsm_protection.entries(2), SizeIs(1));
    calls();
    removed_cleanly();

    fail_join(failing);
    ASSERT_EQ(card.update(protection(1, 0b001)), result_ok);
    removed_cleanly();
    fail_join(failing);
    removed_cleanly();
  }
}

// An update whose walk stops at a failing NPU before an NPU that leaves the mask is committed with the new mask all the
// same, and the leaving NPU still holds its protection. The retry or the next update deletes it there; an update that
// takes the NPU back keeps it, with the new status.
TEST(LsmProtection, AnNpuThatAStoppedUpdateDidNotTakeOutIsTakenOutByTheNextOne) {
  const Card card;
  for (const std::string next : {"retry", "update", "join"}) {
    SCOPED_TRACE(next);
    ASSERT_EQ(card.create(protection(1, 0b11)), result_ok);
    const uint32_t held_id = ids_of(card, protection(1, 0))[1];
    inject({.function = "dnxsdk_lsmprotect_obj_update", .npu = 0});
    EXPECT_EQ(card.update(protection(1, 0b01, 1)), static_cast<tuk_gulvatno>(BCM_E_INTERNAL));
    lift_faults();
    EXPECT_THAT(hw::lsm_protection.entries(1), ElementsAre(Has({{"protect_id", held_id}, {"protect_status", 0}})));

    if (next == "retry") {
      EXPECT_EQ(card.retry(protection(1, 0b01, 1)), result_ok);
    } else {
      EXPECT_EQ(card.update(protection(1, next == "join" ? 0b11 : 0b01, 1)), result_ok);
    }
    EXPECT_THAT(hw::lsm_protection.entries(0), ElementsAre(Has({{"protect_status", 1}})));
    if (next == "join") {
      EXPECT_THAT(hw::lsm_protection.entries(1), ElementsAre(Has({{"protect_id", held_id}, {"protect_status", 1}})));
      EXPECT_EQ(ids_of(card, protection(1, 0))[1], held_id);
    } else {
      EXPECT_THAT(hw::lsm_protection.entries(1), IsEmpty());
      EXPECT_EQ(ids_of(card, protection(1, 0))[1], 0);
    }
    calls();
    ASSERT_EQ(card.remove(protection(1, 0)), result_ok);
    EXPECT_THAT(calls(), testing::Each(testing::Field(&asic::JournalEntry::result, 0)));
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

// A delete that fails on one NPU forgets the ids it gave back, so that the next one deletes only what is left.
TEST(LsmProtection, ADeleteRepeatedAfterAFailureDeletesOnlyWhatIsLeft) {
  const Card card;
  ASSERT_EQ(card.create(protection(1, 0b11)), result_ok);
  inject({.function = "dnxsdk_lsmprotect_obj_delete", .npu = 1});
  EXPECT_NE(card.remove(protection(1, 0)), result_ok);
  lift_faults();
  EXPECT_THAT(hw::lsm_protection.entries(0), IsEmpty());
  calls();
  ASSERT_EQ(card.remove(protection(1, 0)), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_lsmprotect_obj_delete"),
              ElementsAre(Called("dnxsdk_lsmprotect_obj_delete", {{"npu", 1}})));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

}  // namespace
