/*
 * Drives L2 protection instances and ERP rings through create, update, retry and remove on a
 * simulated card with two NPUs, and compares the answers with the SDK journal and the hardware
 * tables. Objects are changed by editing a local copy and passing it in again, while the ids the
 * card chose are read back through card.stored. Faults injected on one NPU show which steps are
 * skipped there and that the other NPU is unaffected. Most tests end by removing their objects and
 * checking that nothing is left over.
 */
#include "tables/l2protect.h"

#include <type_traits>

#include "asic/fec.h"
#include "asic/l2_protection.h"
#include "asic/protection.h"
#include "support/card_test.h"
#include "tables/erpl2protect.h"

namespace {

// Bits of update_op choose what an update writes: 0x1 the instance state, 0x4 the protection
// state. With 0 the field is left unset instead of being set to zero.
srv_l2protect_st instance(uint32_t update_op = 0) {
  srv_l2protect_st protect({.instance_id = 3});
  protect.instance_state.set(1);
  protect.protect_state.set(1);
  if (update_op != 0) protect.update_op.set(update_op);
  return protect;
}

class L2Protection : public OnBothGenerations {
 protected:
  Card card{{.generation = generation()}};
};
ON_BOTH_GENERATIONS(L2Protection);

TEST_P(L2Protection, AnInstanceHasOneProtectionIdAndFailoverIdsOnEachNpu) {
  ASSERT_EQ(card.create(instance()), result_ok);
  const srv_l2protect_st& stored = card.stored(instance());
  EXPECT_TRUE(hw::protection.contains(1, {stored.fec_protection_id.get()}));
  EXPECT_NE(stored.ing_failover_id[1], 0);
  // The two failover ids of an NPU are neighbours, the egress one directly after the ingress one.
  EXPECT_EQ(stored.egr_failover_id[1], stored.ing_failover_id[1] + 1);

  // Reading the journal empties it, so the checks below see only what the update does and not the
  // calls of the create.
  calls();
  srv_l2protect_st switched = instance(/*update_op=*/0x4);
  switched.protect_state.set(0);
  ASSERT_EQ(card.update(switched), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2protect_instance_state_update"), IsEmpty());
  EXPECT_THAT(*hw::protection.find(0, {stored.fec_protection_id.get()}), Has({{"state", 0}}));
  calls();
  ASSERT_EQ(card.update(instance(/*update_op=*/0x1)), result_ok);
  // Kept in a variable because a second calls() would find the journal already emptied. The
  // expected count of 2 is one instance state write on each NPU.
  const std::vector<asic::JournalEntry> journal = calls();
  EXPECT_EQ(std::ranges::count(journal, "dnxsdk_l2protect_instance_state_update", &asic::JournalEntry::function), 2);
  EXPECT_EQ(std::ranges::count(journal, "dnxsdk_protection_id_set", &asic::JournalEntry::function), 0)
      << "the protection state is not asked for";

  // A failed delete of the failover ids keeps them for the next delete.
  inject({.function = "dnxsdk_l2protect_ing_egr_failover_id_delete", .npu = 1});
  card.remove(instance());
  EXPECT_THAT(card.leftovers(), Not(IsEmpty()));
  lift_faults();
}

// A protection state that cannot be set ends the create before its failover ids, and an update before its instance
// state; both answer the mapped code.
TEST_P(L2Protection, AFailedProtectionStateEndsTheCreateOrTheUpdate) {
  const tuk_gulvatno code = code_of(BCM_E_INTERNAL);
  inject({.function = "dnxsdk_protection_id_set", .npu = 1});
  traces();
  EXPECT_THAT(card.create(instance()).per_npu(), ElementsAre(result_ok, code));
  const srv_l2protect_st& stored = card.stored(instance());
  EXPECT_TRUE(stored.ing_failover_id.is_set(0));
  EXPECT_FALSE(stored.ing_failover_id.is_set(1));
  // The failure on NPU 1 is traced twice, once with the SDK's own code and once with the mapped
  // code that the create answers.
  EXPECT_THAT(traces(), testing::IsSupersetOf({Traced("VOG_L2PROTECT_ERROR__",
                                                      {stored.trans_id, 1, static_cast<uint32_t>(BCM_E_INTERNAL)}),
                                               Traced("VOG_L2PROTECT_ERROR__", {stored.trans_id, 1, code})}));
  // The retry has to complete NPU 1 first, so that the update below starts with the instance on
  // both NPUs.
  ASSERT_EQ(card.retry(instance()), result_ok);

  inject({.function = "dnxsdk_protection_id_set", .npu = 0});
  calls();
  // 0x5 is 0x1 | 0x4, so both states are asked for. NPU 0 fails on the protection state and never
  // reaches its instance state, which leaves a single state call, on NPU 1.
  EXPECT_THAT(card.update(instance(/*update_op=*/0x5)).per_npu(), ElementsAre(code, result_ok));
  EXPECT_THAT(calls_to("dnxsdk_l2protect_instance_state_update"),
              ElementsAre(Called("dnxsdk_l2protect_instance_state_update", {{"npu", 1}})));
}

TEST_P(L2Protection, AnNpuThatLeavesTheMaskGivesUpItsIds) {
  srv_l2protect_st protect = instance();
  srv_erpl2protect_st ring({.instance_id = 4});
  ring.instance_state.set(1);
  ASSERT_EQ(card.create(protect), result_ok);
  ASSERT_EQ(card.create(ring), result_ok);
  // Bit n of the mask stands for NPU n, so 0b10 keeps NPU 1 and takes NPU 0 out.
  protect.obj_npu_mask = 0b10;
  ring.obj_npu_mask = 0b10;
  ASSERT_EQ(card.update(protect), result_ok);
  ASSERT_EQ(card.update(ring), result_ok);
  EXPECT_FALSE(hw::protection.contains(0, {card.stored(protect).fec_protection_id.get()}));
  EXPECT_FALSE(hw::fec_ids.is_held(0, card.stored(ring).l2_lookup_id & 0x1FFFFFFF));
  EXPECT_EQ(card.stored(protect).ing_failover_id[0], 0);

  ASSERT_EQ(card.remove(protect), result_ok);
  ASSERT_EQ(card.remove(ring), result_ok);
  // NPU 0 gave up its ids when it left, so the removes must not free them there a second time.
  EXPECT_EQ(hw::fec_ids.bad_frees(), 0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(L2Protection, AFailedReserveGivesBackItsIdAndTheReleaseFreesOnlyWhatWasHeld) {
  inject({.function = "dnxsdk_protection_id_create", .npu = 1});
  // Contains accepts the mapped code from either NPU; the other answer is left open.
  EXPECT_THAT(card.create(instance()).per_npu(), Contains(code_of(BCM_E_INTERNAL)));
  lift_faults();
  ASSERT_EQ(card.remove(instance()), result_ok);
  EXPECT_EQ(hw::fec_ids.bad_frees(), 0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(L2Protection, ARingsLookupIdIsItsFecIdInTheFailoverFormAndItFlushesAndLearnsAgain) {
  srv_erpl2protect_st ring({.instance_id = 4});
  ring.instance_state.set(1);
  ASSERT_EQ(card.create(ring), result_ok);
  const uint32_t lookup_id = card.stored(ring).l2_lookup_id;
  // The top three bits carry the failover form and the low 29 the FEC id: FEC id 0x10 would give
  // 0x20000010, and masking with 0x1FFFFFFF gives 0x10 back.
  EXPECT_EQ(lookup_id & 0xE0000000, 0x20000000);
  EXPECT_TRUE(hw::fec_ids.is_held(1, lookup_id & 0x1FFFFFFF));

  ring.update_op.set(0x2);
  calls();
  ASSERT_EQ(card.update(ring), result_ok);
  // One flush for each NPU; the wildcard stands for the second, whose arguments are not compared.
  EXPECT_THAT(calls_to("dnxsdk_erp_instance_mac_flush"),
              ElementsAre(Called("dnxsdk_erp_instance_mac_flush", {{"l2_lookup_id", lookup_id}}), testing::_));
  EXPECT_THAT(calls_to("dnxsdk_l2protect_instance_state_update"), IsEmpty()) << "not asked for";
  // The flush happens in the update, but learning is enabled again only when the batch ends, once
  // on each NPU.
  card.end_batch();
  EXPECT_THAT(calls_to("dnxsdk_erp_mac_learn_reenable"), SizeIs(2));
  // A ring that cannot learn again is the end of batch's answer.
  ASSERT_EQ(card.update(ring), result_ok);
  inject({.function = "dnxsdk_erp_mac_learn_reenable", .npu = 1});
  // Ring failures carry the SDK code itself, cast to the result type, where an L2 protection
  // instance answers the code mapped by code_of.
  EXPECT_EQ(card.end_batch(), static_cast<tuk_gulvatno>(BCM_E_INTERNAL));
  lift_faults();

  // The instance state goes to the ring's failover ids when asked, and a failure there is the update's answer.
  ring.update_op.set(0x1);
  ring.instance_state.set(0);
  ASSERT_EQ(card.update(ring), result_ok);
  const srv_erpl2protect_st& stored = card.stored(ring);
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(*hw::l2_failover.find(npu, {stored.ing_failover_id[npu], stored.egr_failover_id[npu]}),
                Has({{"state", 0}}));
  }
  ring.instance_state.set(1);
  inject({.function = "dnxsdk_l2protect_instance_state_update", .npu = 1});
  EXPECT_THAT(card.update(ring).per_npu(), ElementsAre(result_ok, static_cast<tuk_gulvatno>(BCM_E_INTERNAL)));
  lift_faults();
  // So is a flush that fails.
  ring.update_op.set(0x2);
  inject({.function = "dnxsdk_erp_instance_mac_flush", .npu = 1});
  EXPECT_THAT(card.update(ring).per_npu(), ElementsAre(result_ok, static_cast<tuk_gulvatno>(BCM_E_INTERNAL)));
  lift_faults();

  ASSERT_EQ(card.remove(ring), result_ok);
  EXPECT_EQ(hw::fec_ids.bad_frees(), 0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// An NPU whose join fails holds no failover ids. The update's retry makes the instance there as the create does, and
// the next update pushes the instance state to the ids it made.
template <class Object>
void finish_a_failed_join(Card& card, Object protect, const char* failing) {
  // Names the failing SDK call in assertion messages, since the same checks run for several of
  // them.
  SCOPED_TRACE(failing);
  protect.obj_npu_mask = 0b01;
  ASSERT_EQ(card.create(protect), result_ok);
  protect.obj_npu_mask = 0b11;
  inject({.function = failing, .npu = 1});
  // Only a failure is required, because the two object types answer different codes for the same
  // SDK error.
  EXPECT_THAT(card.update(protect).per_npu(), ElementsAre(result_ok, testing::Ne(result_ok)));
  lift_faults();

  EXPECT_EQ(card.retry(protect), result_ok);
  const Object& stored = card.stored(protect);
  ASSERT_TRUE(stored.ing_failover_id.is_set(1));
  EXPECT_TRUE(hw::l2_failover.contains(1, {stored.ing_failover_id[1], stored.egr_failover_id[1]}));
  // The branch is discarded at compile time for a ring, so fec_protection_id is read only for
  // srv_l2protect_st.
  if constexpr (std::is_same_v<Object, srv_l2protect_st>) {
    EXPECT_THAT(*hw::protection.find(1, {stored.fec_protection_id.get()}), Has({{"state", 1}}));
  }

  protect.update_op.set(0x1);
  protect.instance_state.set(0);
  calls();
  ASSERT_EQ(card.update(protect), result_ok);
  // The update must reuse the ids made by the retry; creating new ones would lose track of those
  // already held.
  EXPECT_THAT(calls_to("dnxsdk_l2protect_ing_egr_failover_id_create"), IsEmpty());
  EXPECT_THAT(*hw::l2_failover.find(1, {stored.ing_failover_id[1], stored.egr_failover_id[1]}), Has({{"state", 0}}));
  ASSERT_EQ(card.remove(protect), result_ok);
  // A remove that tried to delete something NPU 1 does not hold would show up here as a call with
  // a nonzero result.
  EXPECT_THAT(calls(), testing::Each(testing::Field(&asic::JournalEntry::result, 0)));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(L2Protection, AFailedJoinIsFinishedByItsRetry) {
  // The first call fails before any failover ids are requested, the second while they are being
  // made. Each run removes its object, so the next can create the same instance on the same card.
  for (const char* failing : {"dnxsdk_protection_id_set", "dnxsdk_l2protect_ing_egr_failover_id_create"}) {
    finish_a_failed_join(card, instance(), failing);
  }
  srv_erpl2protect_st ring({.instance_id = 4});
  ring.instance_state.set(1);
  finish_a_failed_join(card, ring, "dnxsdk_l2protect_ing_egr_failover_id_create");
}

}  // namespace
