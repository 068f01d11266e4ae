#include "tables/sampler.h"

#include <bit>
#include <vector>

#include "asic/trap.h"
#include "classification/trap.h"
#include "sdk/lif.h"
#include "sdk/trap.h"
#include "support/card_test.h"
#include "tables/global.h"
#include "tables/punt.h"

namespace {

srv_sampler_st sampler(int32_t pd_sampler_id = 1) {
  srv_sampler_st request({.sampler_id = static_cast<uint32_t>(pd_sampler_id + 10)});
  request.pd_sampler_id.set(pd_sampler_id);
  request.snoop_param.set(0x77);
  return request;
}

TEST(Samplers, AnUnknownPlatformSamplerIsRefusedBeforeAnySdkCall) {
  const Card card;
  for (const int32_t id : {2, -1}) EXPECT_EQ(card.create(sampler(id)), 22);
  EXPECT_THAT(calls(), IsEmpty());
}

struct SnoopSize {
  int64_t reported;
  uint8_t dl_frame;
  uint8_t fpc;
  uint32_t size;
};

class SnoopSizes : public testing::TestWithParam<SnoopSize> {};

TEST_P(SnoopSizes, FollowThePlatformAndTheGlobalSettings) {
  const Card card({.settings = {{"nf_snoop_size", GetParam().reported}}});
  srv_global_st settings({.npu_id = 0});
  settings.nf_dl_frame_enable.set(GetParam().dl_frame);
  settings.nf_fpc_enable.set(GetParam().fpc);
  card.create(settings);
  ASSERT_EQ(card.create(sampler()), result_ok);
  EXPECT_THAT(hw::snoop.entries(0), ElementsAre(Has({{"size", GetParam().size}, {"snoop_param", 0x77}})));
}

INSTANTIATE_TEST_SUITE_P(Samplers, SnoopSizes,
                         testing::Values(SnoopSize{128, 1, 0, 192}, SnoopSize{256, 1, 0, 256},
                                         SnoopSize{128, 0, 0, 128}, SnoopSize{128, 1, 1, 0}));

TEST(Samplers, WithoutTheirPuntReasonTrapWithStrength0AndLeaveTheTrapWhenDeleted) {
  const Card card;
  ASSERT_EQ(card.create(sampler()), result_ok);
  const uint32_t trap_id = 0xAD + 0x200;
  // Every slot but the strength, the snoop and the API is 0.
  EXPECT_THAT(hw::trap.entries(1), ElementsAre(Has({{"trap_id", trap_id},
                                                    {"code", 204},
                                                    {"modify_on_create", 0},
                                                    {"reason", 0},
                                                    {"strength", 0},
                                                    {"attr_1", 0},
                                                    {"attr_2", 0},
                                                    {"attr_3", 0},
                                                    {"attr_4", 0},
                                                    {"attr_5", 0},
                                                    {"attr_6", 0},
                                                    {"attr_7", 0},
                                                    {"attr_8", 0},
                                                    {"api", 0},
                                                    {"profile", 0},
                                                    {"profile_data", 0},
                                                    {"snoop_strength", 1},
                                                    {"snoop_command", card.stored(sampler()).snoop_cmnd.get()}})));
  ASSERT_EQ(card.remove(sampler()), result_ok);
  EXPECT_THAT(hw::snoop.entries(0), IsEmpty());
  EXPECT_THAT(hw::trap.entries(0), SizeIs(1));
  ASSERT_EQ(card.create(sampler()), result_ok);
}

// The trap takes the strength and API of the sampling punt reason where the NPU has it; the snoop copies to the CPU's
// encapsulation, every packet, in the card's mode.
TEST(Samplers, TrapWithTheStrengthAndApiOfTheirPuntReason) {
  const Card card;
  for (const uint32_t npu : {0, 1}) {
    srv_punt_st punt({.npu_id = npu, .reason = 49});
    punt.trap_strength.set(5);
    punt.policer_id.set(3);
    ASSERT_EQ(card.create(punt), result_ok);
  }
  calls();
  traces();
  ASSERT_EQ(card.create(sampler()), result_ok);
  EXPECT_THAT(calls(), Contains(Called("dnxsdk_rx_snoop_create", {{"npu", 1},
                                                                  {"mode", 2},
                                                                  {"snoop_param", 0x77},
                                                                  {"encap", tuk_glif_cpu_rsv_encap(8)},
                                                                  {"entry_flags", 0},
                                                                  {"probability", 1}})));
  EXPECT_THAT(hw::trap.entries(1),
              Contains(Has({{"trap_id", 0xAD + 0x200}, {"strength", 5}, {"api", tuk_trap_api_get(49, 1)}})));
  const srv_sampler_st& stored = card.stored(sampler());
  EXPECT_THAT(traces(), Contains(Traced("VOG_SAMPLER_EVENT__",
                                        {1, stored.snoop_cmnd, 3, 0x77, stored.trap_id, stored.trap_gport})));
}

TEST(Samplers, AFailedTrapTakesTheSnoopAway) {
  const Card card;
  inject({.function = "dnxsdk_trap_create", .npu = 1});
  EXPECT_THAT(card.create(sampler()).per_npu(), ElementsAre(result_ok, injected_failure));
  EXPECT_THAT(hw::snoop.entries(1), IsEmpty());
  EXPECT_THAT(hw::snoop.entries(0), SizeIs(1));
}

// The command whose trap failed is gone from its NPU, on a sampler of one NPU as on one of two, where the other keeps
// the command that the sampler names. The retry makes it there under that command, with its trap. The delete, retried
// or not, takes every command, each from an NPU that holds it, and leaves the traps.
TEST(Samplers, TheRetryOfAFailedTrapMakesTheSamplersOwnCommandAndTheDeleteTakesEveryOne) {
  Card card;
  card.mark_baseline();
  for (const uint64_t mask : {0b10, 0b11}) {
    for (const bool retried : {true, false}) {
      SCOPED_TRACE(testing::Message() << "mask " << mask << (retried ? ", retried" : ""));
      srv_sampler_st request = sampler(static_cast<int32_t>(mask & 1));
      request.obj_npu_mask = mask;
      inject({.function = "dnxsdk_trap_create", .npu = 1});
      EXPECT_EQ(card.create(request), injected_failure);
      EXPECT_THAT(hw::snoop.entries(1), IsEmpty());
      EXPECT_THAT(hw::snoop.entries(0), SizeIs(mask == 0b11 ? 1 : 0));
      lift_faults();

      calls();
      uint64_t holding = mask & 0b01;
      if (retried) {
        ASSERT_EQ(card.retry(request), result_ok);
        const uint32_t command = card.stored(request).snoop_cmnd;
        for (const uint32_t npu : {0, 1}) {
          if ((mask >> npu & 1) == 0) continue;
          EXPECT_THAT(hw::snoop.entries(npu), ElementsAre(Has({{"snoop_command", command}})));
          EXPECT_THAT(hw::trap.entries(npu),
                      Contains(Has({{"trap_id", card.stored(request).trap_id.get()}, {"snoop_command", command}})));
        }
        EXPECT_THAT(calls_to("dnxsdk_rx_snoop_create"),
                    ElementsAre(Called("dnxsdk_rx_snoop_create", {{"npu", 1}, {"with_id", mask == 0b11 ? 1 : 0}})));
        holding = mask;
      }

      ASSERT_EQ(card.remove(request), result_ok);
      EXPECT_THAT(hw::snoop.entries(0), IsEmpty());
      EXPECT_THAT(hw::snoop.entries(1), IsEmpty());
      const std::vector<asic::JournalEntry> deletes = calls_to("dnxsdk_rx_snoop_delete");
      EXPECT_THAT(deletes, SizeIs(std::popcount(holding)));
      for (const asic::JournalEntry& call : deletes) EXPECT_EQ(call.result, 0) << call;
      for (const services::Item& item : card.leftovers()) EXPECT_EQ(item.kind, "trap") << item;
    }
  }
}

// A command whose trap failed and which could not be taken back is kept on its NPU without the trap: the retry and an
// update make only the trap there, under that command, and a leave or the delete takes the command.
enum class Then { retry, update, leave, remove };

struct LeftCommand {
  uint64_t mask;
  Then then;
  int generation;
};

class LeftCommands : public testing::TestWithParam<LeftCommand> {};

TEST_P(LeftCommands, AreFinishedByTheRetryOrAnUpdateAndTakenByALeaveOrTheDelete) {
  const auto [mask, then, generation] = GetParam();
  const Card card({.generation = generation});
  srv_sampler_st request = sampler();
  request.obj_npu_mask = mask;
  inject({.function = "dnxsdk_trap_create", .npu = 1});
  inject({.function = "dnxsdk_rx_snoop_delete", .npu = 1});
  EXPECT_EQ(card.create(request), injected_failure);
  lift_faults();
  const uint32_t command = card.stored(request).snoop_cmnd.get();
  EXPECT_THAT(hw::snoop.entries(1), ElementsAre(Has({{"snoop_command", command}})));
  EXPECT_THAT(hw::trap.entries(1), IsEmpty());

  calls();
  if (then == Then::retry) {
    ASSERT_EQ(card.retry(request), result_ok);
    ASSERT_EQ(card.retry(request), result_ok);
  } else if (then == Then::update) {
    request.snoop_param.set(0x78);
    ASSERT_EQ(card.update(request), result_ok);
  } else if (then == Then::leave) {
    request.obj_npu_mask = 0b01;
    ASSERT_EQ(card.update(request), result_ok);
  }
  EXPECT_THAT(calls_to("dnxsdk_rx_snoop_create"), IsEmpty());
  if (then == Then::retry || then == Then::update) {
    EXPECT_EQ(card.stored(request).snoop_cmnd, command);
    EXPECT_THAT(hw::snoop.entries(1),
                ElementsAre(Has({{"snoop_command", command}, {"snoop_param", request.snoop_param.get()}})));
    EXPECT_THAT(hw::trap.entries(1),
                ElementsAre(Has({{"trap_id", card.stored(request).trap_id.get()}, {"snoop_command", command}})));
    calls();
    request.snoop_param.set(0x79);
    ASSERT_EQ(card.update(request), result_ok);  // from now on an update updates the command only
    EXPECT_THAT(calls(), AllOf(SizeIs(std::popcount(mask)), Each(Called("dnxsdk_rx_snoop_update"))));
  } else if (then == Then::leave) {
    EXPECT_THAT(hw::snoop.entries(1), IsEmpty());
  }
  EXPECT_THAT(hw::snoop.entries(0), SizeIs(std::popcount(card.stored(request).obj_npu_mask & 0b01)));
  if (then == Then::leave) {  // it joins again as any NPU does, command and trap
    request.obj_npu_mask = 0b11;
    ASSERT_EQ(card.update(request), result_ok);
    EXPECT_THAT(calls_to("dnxsdk_rx_snoop_create"),
                ElementsAre(Called("dnxsdk_rx_snoop_create", {{"npu", 1}, {"with_id", rx_snoop_with_id}})));
    EXPECT_THAT(hw::trap.entries(1), ElementsAre(Has({{"snoop_command", command}})));
  }

  ASSERT_EQ(card.remove(request), result_ok);
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::snoop.entries(npu), IsEmpty());
  for (const asic::JournalEntry& call : calls_to("dnxsdk_rx_snoop_delete")) EXPECT_EQ(call.result, 0) << call;
  for (const services::Item& item : card.leftovers()) EXPECT_EQ(item.kind, "trap") << item;
}

std::vector<LeftCommand> left_commands() {
  std::vector<LeftCommand> cases;
  for (const int generation : {1, 2}) {
    for (const Then then : {Then::retry, Then::update, Then::remove}) cases.push_back({0b10, then, generation});
    for (const Then then : {Then::retry, Then::update, Then::leave, Then::remove})
      cases.push_back({0b11, then, generation});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Samplers, LeftCommands, testing::ValuesIn(left_commands()));

// A join whose trap failed and whose command could not be taken back leaves the command with the sampler: the next
// update makes only the trap there, and a later leave takes the command.
TEST(Samplers, AJoinThatCannotTakeItsCommandBackKeepsItForTheNextUpdateAndTheLeave) {
  const Card card;
  srv_sampler_st request = sampler();
  request.obj_npu_mask = 0b01;
  ASSERT_EQ(card.create(request), result_ok);
  const uint32_t command = card.stored(request).snoop_cmnd.get();
  request.obj_npu_mask = 0b11;
  inject({.function = "dnxsdk_trap_create", .npu = 1});
  inject({.function = "dnxsdk_rx_snoop_delete", .npu = 1});
  EXPECT_EQ(card.update(request), injected_failure);
  lift_faults();
  EXPECT_THAT(hw::snoop.entries(1), ElementsAre(Has({{"snoop_command", command}})));
  EXPECT_THAT(hw::trap.entries(1), IsEmpty());

  calls();
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_rx_snoop_create"), IsEmpty());
  EXPECT_THAT(hw::snoop.entries(1), ElementsAre(Has({{"snoop_command", command}})));
  EXPECT_THAT(hw::trap.entries(1), ElementsAre(Has({{"snoop_command", command}})));

  request.obj_npu_mask = 0b01;
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_THAT(hw::snoop.entries(1), IsEmpty());
  ASSERT_EQ(card.remove(request), result_ok);
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::snoop.entries(npu), IsEmpty());
}

// A snoop command that its delete leaves keeps the sampler for the repeat.
TEST(Samplers, ASnoopCommandThatStaysKeepsTheSamplerForARepeatedDelete) {
  const Card card;
  ASSERT_EQ(card.create(sampler()), result_ok);
  inject({.function = "dnxsdk_rx_snoop_delete", .npu = 0});
  EXPECT_THAT(card.remove(sampler()).per_npu(), ElementsAre(injected_failure, result_ok));
  EXPECT_THAT(hw::snoop.entries(0), SizeIs(1));
  ASSERT_EQ(card.remove(sampler()), result_ok);
  EXPECT_THAT(hw::snoop.entries(0), IsEmpty());
  EXPECT_THAT(hw::snoop.entries(1), IsEmpty());
}

// The update rewrites the snoop command with the object's parameter and the size of now; its failure is answered.
TEST(Samplers, AnUpdateRewritesTheSnoopCommandAndAnswersItsFailure) {
  const Card card({.settings = {{"nf_snoop_size", 128}}});
  ASSERT_EQ(card.create(sampler()), result_ok);
  srv_global_st settings({.npu_id = 0});
  settings.nf_dl_frame_enable.set(1);
  card.create(settings);
  srv_sampler_st request = sampler();
  request.snoop_param.set(0x78);
  calls();
  ASSERT_EQ(card.update(request), result_ok);
  const uint32_t command = card.stored(sampler()).snoop_cmnd;
  EXPECT_THAT(calls_to("dnxsdk_rx_snoop_update"),
              Contains(Called("dnxsdk_rx_snoop_update", {{"npu", 1},
                                                         {"mode", 2},
                                                         {"snoop_param", 0x78},
                                                         {"encap", tuk_glif_cpu_rsv_encap(8)},
                                                         {"size", 192},
                                                         {"snoop_command", command},
                                                         {"probability", 1}})));
  EXPECT_THAT(hw::snoop.entries(1), ElementsAre(Has({{"snoop_param", 0x78}, {"size", 192}})));
  inject({.function = "dnxsdk_rx_snoop_update", .npu = 1});
  EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, injected_failure));
}

// On the first generation a trap's id is its code; a get reads the snoop command back and answers its absence, which
// the delete takes as gone.
TEST(Samplers, OnTheFirstGenerationTrapUnderTheirCodeAndAreReadBack) {
  const Card card({.generation = 1});
  ASSERT_EQ(card.create(sampler(0)), result_ok);
  EXPECT_THAT(hw::trap.entries(0), ElementsAre(Has({{"trap_id", 0xAC}, {"code", 204}})));
  srv_sampler_st key = sampler(0);
  EXPECT_EQ(card.get(key), result_ok);
  hw::snoop.erase(0, {card.stored(sampler(0)).snoop_cmnd.get()});
  EXPECT_EQ(card.get(key), code_of(BCM_E_NOT_FOUND));
  EXPECT_EQ(card.remove(key), result_ok);  // a command that is not there is gone
}

// One that joins again takes the command that the others hold, where a create takes a new one.
TEST(Samplers, AnNpuThatLeavesTheMaskGivesUpItsSnoopCommandAndOneThatJoinsTakesTheOthers) {
  const Card card;
  calls();
  ASSERT_EQ(card.create(sampler()), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_rx_snoop_create"),
              AllOf(SizeIs(2), Each(Called("dnxsdk_rx_snoop_create", {{"with_id", 0}}))));
  srv_sampler_st request = sampler();
  request.obj_npu_mask = 0b10;
  request.snoop_param.set(0x78);
  EXPECT_EQ(card.update(request), result_ok);
  EXPECT_THAT(hw::snoop.entries(0), IsEmpty());
  EXPECT_THAT(hw::snoop.entries(1), ElementsAre(Has({{"snoop_param", 0x78}})));

  request.obj_npu_mask = 0b11;
  const int64_t command = card.stored(request).snoop_cmnd.get();
  EXPECT_EQ(card.update(request), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_rx_snoop_create"),
              ElementsAre(Called("dnxsdk_rx_snoop_create", {{"npu", 0}, {"with_id", rx_snoop_with_id}})));
  EXPECT_THAT(hw::snoop.entries(0), ElementsAre(Has({{"snoop_command", command}})));
  EXPECT_THAT(hw::snoop.entries(1), ElementsAre(Has({{"snoop_command", command}})));
  EXPECT_EQ(card.stored(request).snoop_cmnd, command);
  ASSERT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(hw::snoop.entries(0), IsEmpty());
  EXPECT_THAT(hw::snoop.entries(1), IsEmpty());
}

// One whose join fails there gets the command from the retry, under the command that the others hold, and from then on
// an update updates it there.
TEST(Samplers, AFailedJoinIsFinishedByItsRetry) {
  const Card card;
  srv_sampler_st request = sampler();
  request.obj_npu_mask = 0b01;
  ASSERT_EQ(card.create(request), result_ok);
  const int64_t command = card.stored(request).snoop_cmnd.get();
  request.obj_npu_mask = 0b11;
  inject({.function = "dnxsdk_rx_snoop_create", .npu = 1});
  EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, injected_failure));
  EXPECT_THAT(hw::snoop.entries(1), IsEmpty());

  calls();
  ASSERT_EQ(card.retry(request), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_rx_snoop_create"),
              ElementsAre(Called("dnxsdk_rx_snoop_create", {{"npu", 1}, {"with_id", rx_snoop_with_id}})));
  EXPECT_THAT(hw::snoop.entries(1), ElementsAre(Has({{"snoop_command", command}})));
  request.snoop_param.set(0x78);
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_rx_snoop_create"), IsEmpty());
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::snoop.entries(npu), ElementsAre(Has({{"snoop_param", 0x78}})));
  ASSERT_EQ(card.remove(request), result_ok);
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::snoop.entries(npu), IsEmpty());
}

// One whose snoop command cannot be deleted stays in the mask with it, and the delete takes it away.
TEST(Samplers, AnNpuThatLeavesTheMaskAndCannotDeleteItsSnoopCommandKeepsIt) {
  const Card card;
  ASSERT_EQ(card.create(sampler()), result_ok);
  srv_sampler_st request = sampler();
  request.obj_npu_mask = 0b10;
  inject({.function = "dnxsdk_rx_snoop_delete", .npu = 0});
  EXPECT_THAT(card.update(request).per_npu(), ElementsAre(injected_failure, result_ok));
  EXPECT_THAT(hw::snoop.entries(0), SizeIs(1));
  EXPECT_EQ(card.stored(sampler()).obj_npu_mask, 0b11);
  ASSERT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(hw::snoop.entries(0), IsEmpty());
  EXPECT_THAT(hw::snoop.entries(1), IsEmpty());
}

}  // namespace
