/*
 * Drives punt storm-control objects through a test card and checks what each leaves in hardware: a
 * TCAM entry that matches the interface and punt type, and a policer that the entry meters with.
 * Create makes both, an update with an unchanged NPU mask rewrites the policer's rates, and remove
 * returns entry, policer and pool id. Tables of cases cover the match fields for each generation,
 * and the later tests inject faults to see what is rolled back, what is kept for a repeated delete
 * and what the caller is told. Policer ids are predictable because tests start from a fresh pool.
 */
#include "asic/filter.h"
#include "asic/policer.h"
#include "sdk/trap.h"
#include "support/card_test.h"
#include "tables/puntstormcontrol.h"

namespace {

// The id that the pool gives first, 0x5000 + 0x132 = 0x5132; a second object on the same NPU gets
// the next one. Tests relying on it must not create another object earlier.
constexpr uint32_t first_dynamic_policer = 0x5000 + 306;

// Builds a request for a port with its fields marked present. Repeated calls with the same punt
// type reach the same object, while different punt types give objects that can exist side by side.
srv_puntstormcontrol_st control(uint32_t punt_type, uint32_t port_in_lif = 0x800123) {
  srv_puntstormcontrol_st request(
      {.intf = 0x100, .punt_type = punt_type, .intf_kind = 1, .sys_port = 0x45, .port_in_lif = port_in_lif});
  request.has_port_fields.set(1);
  request.rate.set(1000);
  request.burst.set(64);
  return request;
}

// One expectation; entry lists just the fields worth checking for that generation and punt type,
// since Has ignores the others.
struct StormEntry {
  int generation;
  uint32_t punt_type;
  Values entry;
};

class StormControlEntries : public testing::TestWithParam<StormEntry> {};

TEST_P(StormControlEntries, MatchThePortAndThePuntType) {
  const StormEntry& expected = GetParam();
  const Card card({.generation = expected.generation});
  ASSERT_EQ(card.create(control(expected.punt_type)), result_ok);
  // The first matcher holds what is common to the cases, the second what depends on generation and
  // punt type.
  EXPECT_THAT(hw::tcam_entry.entries(0), ElementsAre(testing::AllOf(Has({{"stage", 29},
                                                                         {"group", 104},
                                                                         {"tm_port_var", 0x2000},
                                                                         {"meter", first_dynamic_policer},
                                                                         {"installed", true}}),
                                                                    Has(expected.entry))));
  // One policer id has two entries on an NPU, one per core.
  EXPECT_THAT(hw::policer.entries_where(0, {{"policer_id", first_dynamic_policer}}), SizeIs(2));

  ASSERT_EQ(card.remove(control(expected.punt_type)), result_ok);
  EXPECT_THAT(hw::tcam_entry.entries(0), IsEmpty());
  EXPECT_THAT(hw::policer.entries(0), IsEmpty());
  // Empty tables are not enough: an id that was not given back to the pool would show here.
  EXPECT_EQ(hw::kmrt_dynamic_policers.in_use(), 0);
}

// Punt type 0 sets 0x4000 in the destination port, types 1 and 2 set 0x8000; type 1 also has a
// priority one higher than the other two. On the first generation the same bits sit on top of
// 0x243C0000, so type 0 gives 0x243C4000, and the source is the bare 0x45 instead of 0x6C000045.
INSTANTIATE_TEST_SUITE_P(PuntTypes, StormControlEntries,
                         testing::Values(StormEntry{2,
                                                    0,
                                                    {{"priority", 0x7FFFFFFE},
                                                     {"src_port", 0x6C000045},
                                                     {"dst_port", 0x4000},
                                                     {"dst_port_mask", 0x4000},
                                                     {"in_lif", 0x123}}},
                                         StormEntry{2, 1, {{"priority", 0x7FFFFFFF}, {"dst_port", 0x8000}}},
                                         StormEntry{2, 2, {{"priority", 0x7FFFFFFE}, {"dst_port", 0x8000}}},
                                         StormEntry{1, 2, {{"dst_port", 0x243C8000}, {"dst_port_mask", 0x78000}}},
                                         StormEntry{1,
                                                    0,
                                                    {{"priority", 0x7FFFFFFE},
                                                     {"src_port", 0x45},
                                                     {"dst_port", 0x243C4000},
                                                     {"dst_port_mask", 0x74000},
                                                     {"invalid_next", 1}}}));

// The first generation matches only a port's or a bundle's source; the second also a sub-interface's, and the in-LIF
// that the kind's own fields give: a sub-interface's where it is one, the port's or the bundle's otherwise. Every entry
// meters with its policer, traps with the storm-control trap and counts in its statistics.
class StormControlKinds : public testing::TestWithParam<int> {
 protected:
  Card card{{.generation = GetParam()}};
};

TEST_P(StormControlKinds, EachKindOfInterfaceMatchesItsSourceAndInLif) {
  // Stands for a field that the entry does not have; number() returns it as the fallback, and no
  // expected value in the table is negative.
  constexpr int64_t none = -1;
  // The rows vary which field groups are present. Kind 2 with port and trunk fields matches in-LIF
  // 0x123 and loses it without the port fields; kind 7 without sub fields has a source but no
  // in-LIF; kind 8 with port fields alone matches neither.
  const struct {
    int generation;
    uint32_t kind;
    bool port_fields, trunk_fields, sub_fields;
    int64_t src_port, src_port_mask, in_lif;
  } cases[] = {
      {2, 1, true, false, false, 0x6C000045, 0xFFFF, 0x123}, {2, 2, true, true, false, 0x17, 0x3FF, 0x123},
      {2, 2, false, true, false, 0x17, 0x3FF, none},         {2, 7, true, false, true, 0x6C000045, 0xFFFF, 0x456},
      {2, 7, true, false, false, 0x6C000045, 0xFFFF, none},  {2, 8, false, true, true, 0x17, 0x3FF, 0x456},
      {2, 8, true, false, false, none, none, none},          {1, 1, true, false, false, 0x45, 0xFFFF, none},
      {1, 2, false, true, false, 0x17, 0xFFFF, none},        {1, 1, false, false, false, none, none, none},
      {1, 7, true, false, true, none, none, none},           {1, 8, false, true, true, none, none, none},
  };
  const bool gen2 = GetParam() == 2;
  for (const auto& each : cases) {
    // The table holds both generations, and the card was built for one of them.
    if (each.generation != GetParam()) continue;
    SCOPED_TRACE(testing::Message() << "kind " << each.kind << (each.port_fields ? ", port" : "")
                                    << (each.trunk_fields ? ", trunk" : "") << (each.sub_fields ? ", sub" : ""));
    // The values are filled in for each row, including those that do not apply; the has_ flags
    // below decide which of them count. A match on an unflagged value would therefore show up as a
    // wrong number.
    srv_puntstormcontrol_st request({.intf = 0x100,
                                     .punt_type = 0,
                                     .intf_kind = each.kind,
                                     .sys_port = 0x45,
                                     .port_in_lif = 0x800123,
                                     .trunk_id = 0x17,
                                     .sub_in_lif = 0x800456});
    if (each.port_fields) request.has_port_fields.set(1);
    if (each.trunk_fields) request.has_trunk_fields.set(1);
    if (each.sub_fields) request.has_sub_fields.set(1);
    calls();
    ASSERT_EQ(card.create(request), result_ok);
    // Reading the journal empties it, so the calls are kept for the two checks further down.
    const std::vector<asic::JournalEntry> made = calls();
    const std::vector<Values> entries = hw::tcam_entry.entries(0);
    ASSERT_THAT(entries, SizeIs(1));
    EXPECT_EQ(entries[0].number("src_port", none), each.src_port);
    EXPECT_EQ(entries[0].number("src_port_mask", none), each.src_port_mask);
    EXPECT_EQ(entries[0].number("in_lif", none), each.in_lif);
    // The mask goes with the in-LIF: 22 one bits where there is a match, and no mask field where
    // there is none.
    EXPECT_EQ(entries[0].number("in_lif_mask", none), each.in_lif == none ? none : 0x3FFFFF);
    // The low 12 bits of the trap id are added to 0x16006000, whose own low 12 bits are zero, so
    // the two parts cannot overlap.
    EXPECT_THAT(entries[0], Has({{"trap", (dnx_trap_code_to_trap_id(161, gen2) & 0xFFF) + 0x16006000},
                                 {"trap_strength", 0xFFFFFFFF},
                                 {"meter", card.stored(request).policer_id.get()}}));
    EXPECT_THAT(made, Contains(Called("dnx_filter_program_meter_action", {{"npu", 0}, {"kind", gen2 ? 1 : 0}})));
    // Compares the programmed statistics id with the counter in the entry, so a counter attached
    // to a different id would fail.
    EXPECT_THAT(made, Contains(Called("dnx_filter_program_stats",
                                      {{"npu", 0}, {"kind", gen2 ? 9 : 0}, {"stats_id", entries[0]["counter"]}})));
    // Each row has to end clean, because the next one expects exactly one entry.
    ASSERT_EQ(card.remove(request), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(Generation, StormControlKinds, testing::Values(1, 2));

TEST(StormControl, AnInLifGportOfAnotherKindMatchesNoLif) {
  const Card card;
  // 0x1000123 ends in the same 0x123 as the usual 0x800123, so taking the low bits without looking
  // at the kind would give a plausible but wrong match. The entry gets 0xFFFFFFFF instead.
  ASSERT_EQ(card.create(control(1, 0x1000123)), result_ok);
  EXPECT_THAT(hw::tcam_entry.entries(0), ElementsAre(Has({{"in_lif", 0xFFFFFFFF}})));
}

TEST(StormControl, AFailureLeavesNeitherEntryNorPolicers) {
  const Card card;
  // Install comes after the entry and its policers have been made, so this failure has something
  // to undo on NPU 0.
  inject({.function = "dnx_filter_field_entry_install", .npu = 0});
  EXPECT_THAT(card.create(control(1)).per_npu(), ElementsAre(injected_failure, result_ok));
  EXPECT_THAT(hw::tcam_entry.entries(0), IsEmpty());
  EXPECT_THAT(hw::policer.entries(0), IsEmpty());

  // The second policer create on NPU 1 is the one for the second core; the first core's policer
  // exists by then and has to go too. The object from above still holds the first id there, hence
  // the + 1.
  inject({.function = "dnxsdk_policer_create", .npu = 1, .nth = 2});
  EXPECT_THAT(card.create(control(2)).per_npu(), ElementsAre(result_ok, injected_failure));
  EXPECT_THAT(hw::policer.entries_where(1, {{"policer_id", first_dynamic_policer + 1}}), IsEmpty());
}

TEST(StormControl, AnUpdateChangesTheRatesAlone) {
  const Card card;
  srv_puntstormcontrol_st request = control(1);
  ASSERT_EQ(card.create(request), result_ok);
  calls();
  request.rate.set(5000);
  ASSERT_EQ(card.update(request), result_ok);
  // Both cores must follow the new rate; a single updated entry would leave the other at 1000.
  EXPECT_THAT(hw::policer.entries(0), ElementsAre(Has({{"cir", 5000}}), Has({{"cir", 5000}})));
  EXPECT_THAT(calls_to("dnx_filter_field_entry_create"), IsEmpty());

  // A fresh request starts with rate 1000, so reading 5000 shows that get overwrote it.
  srv_puntstormcontrol_st read = control(1);
  ASSERT_EQ(card.get(read), result_ok);
  EXPECT_EQ(read.rate, 5000);
}

class StormControlCores : public OnBothGenerations {};
ON_BOTH_GENERATIONS(StormControlCores);

TEST_P(StormControlCores, TheFirstGenerationNamesTheSecondCoreInTheIdOfAnUpdateOrDelete) {
  const Card card({.generation = generation()});
  srv_puntstormcontrol_st request = control(1);
  ASSERT_EQ(card.create(request), result_ok);
  const int64_t id = card.stored(request).policer_id;
  // Setting bit 16 names the second core: 0x5132 becomes 0x15132. On the second generation both
  // calls carry the plain id.
  const int64_t second = generation() == 1 ? id | 0x10000 : id;
  calls();
  request.rate.set(5000);
  ASSERT_EQ(card.update(request), result_ok);
  // Four calls are expected on either generation, two per NPU, with the plain id ahead of the
  // second core's.
  EXPECT_THAT(calls_to("dnxsdk_policer_update"),
              ElementsAre(Called("dnxsdk_policer_update", {{"npu", 0}, {"policer_id", id}, {"cir", 5000}}),
                          Called("dnxsdk_policer_update", {{"npu", 0}, {"policer_id", second}}),
                          Called("dnxsdk_policer_update", {{"npu", 1}, {"policer_id", id}}),
                          Called("dnxsdk_policer_update", {{"npu", 1}, {"policer_id", second}})));
  ASSERT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_policer_delete"), Contains(Called("dnxsdk_policer_delete", {{"policer_id", second}})));
}

// It keeps no id of the entry it gave up: when it comes back and its entry fails there, nothing deletes that id.
TEST(StormControl, AnNpuThatLeavesTheMaskGivesUpItsEntryAndPolicers) {
  const Card card;
  ASSERT_EQ(card.create(control(1)), result_ok);
  srv_puntstormcontrol_st request = control(1);
  // Bit 0 alone is left, so NPU 1 leaves the object.
  request.obj_npu_mask = 0b01;
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_THAT(hw::tcam_entry.entries(1), IsEmpty());
  EXPECT_THAT(hw::policer.entries(1), IsEmpty());
  EXPECT_THAT(hw::tcam_entry.entries(0), SizeIs(1));

  request.obj_npu_mask = 0b11;
  inject({.function = "dnx_filter_field_entry_install", .npu = 1});
  EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, injected_failure));
  EXPECT_THAT(hw::tcam_entry.entries(1), IsEmpty());
  // Drains what the failed join did on NPU 1, so that the check sees the calls of the remove
  // alone.
  calls();
  ASSERT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(calls_to("dnx_filter_field_entry_delete"),
              ElementsAre(Called("dnx_filter_field_entry_delete", {{"npu", 0}})));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// One that joins and fails there gets its entry and policers from the retry, and from then on an update changes the
// rates alone.
TEST(StormControl, AFailedJoinIsFinishedByItsRetry) {
  const Card card;
  srv_puntstormcontrol_st request = control(1);
  // The object starts on NPU 0, which makes the next update a join for NPU 1.
  request.obj_npu_mask = 0b01;
  ASSERT_EQ(card.create(request), result_ok);
  request.obj_npu_mask = 0b11;
  inject({.function = "dnx_filter_field_entry_install", .npu = 1});
  EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, injected_failure));
  EXPECT_THAT(hw::tcam_entry.entries(1), IsEmpty());
  EXPECT_THAT(hw::policer.entries(1), IsEmpty());

  // The retry passes the same request again; NPU 1 must be treated as still to be set up, although
  // the mask already asked for it.
  ASSERT_EQ(card.retry(request), result_ok);
  EXPECT_THAT(hw::tcam_entry.entries(1), SizeIs(1));
  EXPECT_THAT(hw::policer.entries(1), Not(IsEmpty()));
  request.rate.set(2000);
  calls();
  ASSERT_EQ(card.update(request), result_ok);
  // Had the retry not recorded its entry, this update would create another one instead of changing
  // the rate.
  EXPECT_THAT(calls_to("dnx_filter_field_entry_create"), IsEmpty());
  EXPECT_THAT(hw::policer.entries(1), ElementsAre(Has({{"cir", 2000}}), Has({{"cir", 2000}})));
  ASSERT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A counter that cannot be programmed fails the create like any other step. A delete that cannot take the entry or a
// policer answers so and keeps the object, and a repeated delete takes what is left; an NPU that leaves the mask and
// cannot delete there stays in it.
TEST(StormControl, AFailedCounterOrDeleteIsAnswered) {
  Card card;
  card.mark_baseline();
  // The counter is programmed on an entry that exists already, so the failure must take back both
  // the entry and the policers.
  inject({.function = "dnx_filter_program_stats", .npu = 0});
  EXPECT_THAT(card.create(control(1)).per_npu(), ElementsAre(injected_failure, result_ok));
  EXPECT_THAT(hw::tcam_entry.entries(0), IsEmpty());
  EXPECT_THAT(hw::policer.entries(0), IsEmpty());
  lift_faults();
  ASSERT_EQ(card.remove(control(1)), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  // The entry and the policer are separate deletes, and either one failing has to keep the object.
  for (const char* function : {"dnx_filter_field_entry_delete", "dnxsdk_policer_delete"}) {
    SCOPED_TRACE(function);
    ASSERT_EQ(card.create(control(1)), result_ok);
    inject({.function = function, .npu = 0});
    EXPECT_THAT(card.remove(control(1)).per_npu(), ElementsAre(injected_failure, result_ok));
    // The object is still in the table although NPU 1 finished its part; without it the second
    // remove could not find what is left.
    EXPECT_EQ(card.count(vog_table_id_puntstormcontrol), 1);
    lift_faults();
    EXPECT_EQ(card.remove(control(1)), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }

  srv_puntstormcontrol_st request = control(1);
  ASSERT_EQ(card.create(request), result_ok);
  inject({.function = "dnx_filter_field_entry_delete", .npu = 1});
  request.obj_npu_mask = 0b01;
  EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, injected_failure));
  EXPECT_THAT(hw::tcam_entry.entries(1), SizeIs(1));
  lift_faults();
  // The request names NPU 0 alone, yet the remove has to clear NPU 1 too. That works because the
  // failed leave kept NPU 1 with the object.
  ASSERT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The policer is made on every core in the punt policers' rate unit; a read brings its rate and burst back. A policer
// that the pool cannot give, a failed read or update, and statistics that cannot be made or deleted are answered.
TEST(StormControl, ThePolicerAndTheStatisticsAnswerTheirFailures) {
  Card card;
  card.mark_baseline();
  calls();
  ASSERT_EQ(card.create(control(1)), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_policer_create"),
              Contains(Called("dnxsdk_policer_create", {{"npu", 0},
                                                        {"group", 0},
                                                        {"policer_id", first_dynamic_policer},
                                                        {"rate_unit", 1},
                                                        {"burst_unit", 0},
                                                        {"cir", 1000},
                                                        {"cbs", 64},
                                                        {"core_scope", 0xFFFF},
                                                        {"core", 1}})));
  // Changes the hardware behind the object's back. 66 and 55 differ from the 1000 and 64 that were
  // requested, so the read below can pass only if it asks the hardware and not the stored object.
  for (const uint32_t npu : {0, 1}) {
    hw::policer.write(asic::Mode::amend, npu, {0, 0, first_dynamic_policer, 0}, {{"cir", 66}, {"cbs", 55}});
  }
  srv_puntstormcontrol_st read = control(1);
  ASSERT_EQ(card.get(read), result_ok);
  EXPECT_EQ(read.rate, 66);
  EXPECT_EQ(read.burst, 55);
  // The hardware read fails this time, and get has to pass that on instead of answering with
  // stored values.
  inject({.function = "dnxsdk_policer_get"});
  EXPECT_EQ(card.get(read), injected_failure);
  inject({.function = "dnxsdk_policer_update"});
  srv_puntstormcontrol_st faster = control(1);
  faster.rate.set(2000);
  EXPECT_NE(card.update(faster), result_ok);
  lift_faults();
  ASSERT_EQ(card.remove(control(1)), result_ok);

  // The pool's own error code is injected so that the test can see it come back unchanged.
  inject({.function = "dnx_policer_kmrt_dyn_alloc", .result = BCM_E_RESOURCE});
  EXPECT_EQ(card.create(control(2)), static_cast<tuk_gulvatno>(BCM_E_RESOURCE));
  // All ones marks that no policer is held, which is what keeps the remove below from freeing an
  // id it never got.
  EXPECT_EQ(card.stored(control(2)).policer_id, 0xFFFFFFFF);
  EXPECT_THAT(hw::tcam_entry.entries(0), IsEmpty());
  calls();
  // The result is ignored here; what matters is that the pool's free function is not called.
  card.remove(control(2));
  EXPECT_THAT(calls_to("dnx_policer_kmrt_dyn_free"), IsEmpty());

  inject({.function = "srm_dnx_tuk_stats_id_create"});
  // Without a statistics id there must be no entry either. The remove that follows clears the
  // object, so the same key can be created again.
  EXPECT_NE(card.create(control(1)), result_ok);
  EXPECT_THAT(hw::tcam_entry.entries(0), IsEmpty());
  card.remove(control(1));
  ASSERT_EQ(card.create(control(1)), result_ok);
  // With the rest deleted successfully, a failing statistics delete still decides the answer.
  inject({.function = "srm_dnx_tuk_stats_id_delete"});
  EXPECT_EQ(card.remove(control(1)), injected_failure);
}

}  // namespace
