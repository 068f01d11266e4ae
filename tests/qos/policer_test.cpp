#include "asic/policer.h"

#include "asic/qos_profile.h"
#include "asic/srm.h"
#include "qos/policer_server.h"
#include "support/card_test.h"
#include "tables/policer.h"
#include "tables/policerstats.h"

namespace {

constexpr uint32_t every_core = 0xFFFF;

srv_policer_st policer(uint32_t ifhandle, uint32_t class_index, uint64_t cir = 1000) {
  srv_policer_st request({.ifhandle = ifhandle, .class_index = class_index});
  request.cir.set(cir);
  request.cbs.set(64);
  request.core_scope.set(every_core);
  return request;
}

std::vector<Values> meters(uint32_t group, uint32_t id) {
  return hw::policer.entries_where(/*npu=*/0, {{"group", group}, {"policer_id", id}});
}

class Policers : public OnBothGenerations {};
ON_BOTH_GENERATIONS(Policers);

// Bases 2 and 3 share the block of leaf meters from 3619; the even base's meters are in group 1, the odd one's in 0.
TEST_P(Policers, InterfacesWhoseBasesShareABlockKeepTheirMetersApart) {
  const Card card({.generation = generation()});
  for (const uint32_t ifhandle : {1, 2, 3}) {
    for (const uint32_t class_index : {0, 2}) ASSERT_EQ(card.create(policer(ifhandle, class_index)), result_ok);
  }
  EXPECT_EQ(card.stored(policer(2, 2)).base_rm_id, 2);
  EXPECT_EQ(card.stored(policer(3, 2)).base_rm_id, 3);
  EXPECT_EQ(card.stored(policer(3, 2)).policer_id, 3621);
  EXPECT_THAT(meters(/*group=*/1, 3619), ElementsAre(Has({{"core", 0}}), Has({{"core", 1}})));
  EXPECT_THAT(meters(/*group=*/0, 3621), SizeIs(2));

  ASSERT_EQ(card.update(policer(2, 2, /*cir=*/5000)), result_ok);
  EXPECT_THAT(meters(/*group=*/1, 3621), ElementsAre(Has({{"cir", 5000}}), Has({{"cir", 5000}})));
  EXPECT_THAT(meters(/*group=*/0, 3621), ElementsAre(Has({{"cir", 1000}}), Has({{"cir", 1000}})));

  // A get reads what the stored object asks for.
  srv_policer_st read = policer(3, 2);
  read.sum_cores.set(1);
  ASSERT_EQ(card.update(read), result_ok);
  ASSERT_EQ(card.get(read), result_ok);
  EXPECT_EQ(read.cir, 2000);

  for (const uint32_t ifhandle : {1, 2, 3}) {
    for (const uint32_t class_index : {2, 0}) ASSERT_EQ(card.remove(policer(ifhandle, class_index)), result_ok);
  }
  EXPECT_THAT(hw::policer.entries(0), IsEmpty());
  EXPECT_EQ(hw::policer_bases.in_use(), 0);
  EXPECT_EQ(hw::policer_bases.bad_frees(), 0);
}

// Bases 2 and 3 give their aggregates meter 2, in groups 0 and 1.
TEST(Policers, TheAggregateMeterIsNumberedByHalfTheBase) {
  const Card card({.settings = {{"cores", 1}}});
  for (const uint32_t ifhandle : {1, 2, 3}) card.create(policer(ifhandle, 0));
  for (const uint32_t ifhandle : {2, 3}) ASSERT_EQ(card.create(policer(ifhandle, /*class_index=*/8)), result_ok);
  EXPECT_THAT(meters(/*group=*/0, 2), SizeIs(1));
  EXPECT_THAT(meters(/*group=*/1, 2), SizeIs(1));
}

TEST(Policers, AClassWithoutTheFirstIsRefusedButCounted) {
  const Card card;
  EXPECT_EQ(card.create(policer(1, 2)), code_of(-1));
  EXPECT_EQ(card.stored(policer(1, 2)).base_rm_id, 0xFFFFFFFF);
  EXPECT_THAT(hw::policer.entries(0), IsEmpty());
  EXPECT_THAT(traces(), Contains(Traced("VOG_POLICER_ERROR__", {1, 0xFFFFFFFF, 4000})));

  uint32_t base = 77;
  uint32_t is_set = 5;
  EXPECT_EQ(srv_policer_get_base_rm_id(9, 0, &base, &is_set), result_object_not_found);
  EXPECT_EQ(base, 77);
  EXPECT_EQ(is_set, 5);

  ASSERT_EQ(card.remove(policer(1, 2)), result_ok);
  EXPECT_EQ(hw::policer_bases.bad_frees(), 0);
}

// A core that fails ends the create and the cores before it keep their meters: the delete takes them, a retry goes
// on from the failed core with the base and meter id that it has.
TEST(Policers, AFailedCoreKeepsTheCoresBeforeItForTheRetryOrTheDelete) {
  const Card card;
  inject({.function = "dnxsdk_policer_create", .nth = 2});
  EXPECT_EQ(card.create(policer(1, 0)), injected_failure);
  EXPECT_THAT(hw::policer.entries(0), ElementsAre(Has({{"core", 0}, {"policer_id", 3611}})));
  EXPECT_EQ(card.stored(policer(1, 0)).policer_id, 3611);
  EXPECT_THAT(traces(), Contains(Traced("VOG_POLICER_ERROR__",
                                        {1, 0, 1, static_cast<uint32_t>(BCM_E_INTERNAL), injected_failure})));

  ASSERT_EQ(card.retry(policer(1, 0)), result_ok);
  EXPECT_EQ(hw::policer_bases.in_use(), 1);
  EXPECT_THAT(meters(/*group=*/0, 3611), ElementsAre(Has({{"core", 0}}), Has({{"core", 1}})));

  inject({.function = "dnxsdk_policer_create", .nth = 2});
  EXPECT_EQ(card.create(policer(2, 0)), injected_failure);
  for (const uint32_t ifhandle : {1, 2}) ASSERT_EQ(card.remove(policer(ifhandle, 0)), result_ok);
  EXPECT_THAT(hw::policer.entries(0), IsEmpty());
  EXPECT_EQ(hw::policer_bases.in_use(), 0);
  EXPECT_EQ(hw::policer_bases.bad_frees(), 0);
}

// An SDK answer above 0 is no success: on a core of the every-core walk it ends the create before the counters, and
// the update's walk, and a meter on one core answers it after its counters; each call answers it as it stands.
TEST(Policers, AnSdkAnswerAboveZeroFailsTheCallWithThatAnswer) {
  const Card card;
  inject({.function = "dnxsdk_policer_create", .nth = 2, .result = 1});
  EXPECT_EQ(card.create(policer(1, 0)), 1);
  EXPECT_THAT(hw::policer.entries(0), ElementsAre(Has({{"core", 0}})));
  EXPECT_EQ(card.count(vog_table_id_policerstats), 0);
  EXPECT_THAT(traces(), Contains(Traced("VOG_POLICER_ERROR__", {1, 0, 1, 1, 1})));
  ASSERT_EQ(card.retry(policer(1, 0)), result_ok);
  EXPECT_THAT(hw::policer.entries(0), SizeIs(2));
  EXPECT_EQ(card.count(vog_table_id_policerstats), 1);

  inject({.function = "dnxsdk_policer_update", .nth = 1, .result = 1});
  EXPECT_EQ(card.update(policer(1, 0, /*cir=*/5000)), 1);
  EXPECT_THAT(hw::policer.entries(0), Each(Has({{"cir", 1000}})));

  srv_policer_st one_core = policer(2, 0);
  one_core.core_scope.set(0);
  one_core.core_id.set(1);
  inject({.function = "dnxsdk_policer_create", .result = 1});
  EXPECT_EQ(card.create(one_core), 1);
  EXPECT_EQ(card.count(vog_table_id_policerstats), 2);
  ASSERT_EQ(card.retry(one_core), result_ok);
  EXPECT_THAT(hw::policer.entries_where(0, {{"core_scope", 0}}), ElementsAre(Has({{"core", 1}})));

  inject({.function = "dnxsdk_policer_update", .result = 2});
  EXPECT_EQ(card.update(one_core), 2);
  calls();
  for (const srv_policer_st& request : {policer(1, 0), one_core}) ASSERT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_policer_delete"), SizeIs(3));
  EXPECT_THAT(hw::policer.entries(0), IsEmpty());
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Base 4000 is the last that is programmed; the next is refused, yet counted.
TEST(Policers, TheLastBaseProgrammedIs4000) {
  const Card card({.settings = {{"cores", 1}}});
  ASSERT_EQ(hw::policer_bases.reserve(0, 1, 3999), BCM_E_NONE);
  ASSERT_EQ(card.create(policer(1, 0)), result_ok);
  EXPECT_EQ(card.stored(policer(1, 0)).base_rm_id, 4000);
  EXPECT_EQ(card.create(policer(2, 0)), code_of(-1));
  EXPECT_EQ(card.stored(policer(2, 0)).base_rm_id, 4001);
  EXPECT_THAT(hw::policer.entries(0), ElementsAre(Has({{"policer_id", 4 * 4000 + 3611}})));
  EXPECT_EQ(card.count(vog_table_id_policerstats), 2);
}

// A class whose counters cannot be made fails with that failure, and one that ran out of counters with 0x4F9C3C00,
// unless the system lets counter failures pass.
TEST(Policers, ACounterFailureFailsTheCreateUnlessTheSystemLetsItPass) {
  const Card card;
  struct Case {
    uint32_t lenient;
    int sdk_result;
    tuk_gulvatno expected;
  };
  uint32_t ifhandle = 0;
  for (const Case& c : {Case{0, BCM_E_PARAM, code_of(BCM_E_PARAM)}, Case{0, BCM_E_RESOURCE, 0x4F9C3C00},
                        Case{1, BCM_E_PARAM, result_ok}}) {
    SCOPED_TRACE(++ifhandle);
    setting::sys_cp_cnfg.set(c.lenient);
    inject({.function = "srm_dnx_tuk_stats_id_create", .result = c.sdk_result});
    EXPECT_EQ(card.create(policer(ifhandle, 0)), c.expected);
    EXPECT_THAT(meters(/*group=*/ifhandle % 2 == 0 ? 1 : 0, 3611 + 4 * ((ifhandle) & ~1U)), SizeIs(2));
  }
}

// Meter id and group where the resource manager numbers the policers.
struct Numbered {
  int generation;
  uint32_t class_index;
  uint32_t policer_id;
  uint32_t group;
  uint32_t meter_id;
};

class ResourceManagerNumbering : public testing::TestWithParam<Numbered> {};

TEST_P(ResourceManagerNumbering, GivesTheMeter) {
  const Numbered& expected = GetParam();
  const Card card({.generation = expected.generation, .settings = {{"policer_stats_rm", 1}}});
  srv_policer_st request = policer(1, expected.class_index);
  request.policer_id.set(expected.policer_id);
  // A create that fails on the second core is retried under the meter id it took, not converted again.
  inject({.function = "dnxsdk_policer_create", .nth = 2});
  EXPECT_EQ(card.create(request), injected_failure);
  ASSERT_EQ(card.retry(request), result_ok);
  EXPECT_THAT(meters(expected.group, expected.meter_id), SizeIs(2));
  EXPECT_EQ(card.stored(request).policer_id, expected.meter_id);
  ASSERT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(hw::policer.entries(0), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Policers, ResourceManagerNumbering,
                         testing::Values(Numbered{2, 32, 96, 1, 2}, Numbered{1, 32, 96, 1, 64},
                                         Numbered{2, 1, 5, 0, 0x1005}));

TEST(Policers, NoClassMapsRefusesTheAggregate) {
  const Card card({.settings = {{"policer_stats_rm", 1}, {"classmaps_per_policy", 0}}});
  EXPECT_EQ(card.create(policer(1, 0)), result_invalid_argument);
  EXPECT_THAT(hw::policer.entries(0), IsEmpty());
}

// A sum answers the last core's read: a failure on core 0 alone is answered with core 1's rates.
TEST_P(Policers, AGetSumsTheCoresThatReadAndAnswersTheLastRead) {
  const Card card({.generation = generation()});
  srv_policer_st read = policer(1, 0, /*cir=*/100);
  read.sum_cores.set(1);
  ASSERT_EQ(card.create(read), result_ok);

  inject({.function = "dnxsdk_policer_get", .nth = 1});
  EXPECT_EQ(card.get(read), result_ok);
  EXPECT_EQ(read.cir, 100);
  EXPECT_EQ(read.core_id, 1);
  inject({.function = "dnxsdk_policer_get", .nth = 2});
  EXPECT_EQ(card.get(read), static_cast<tuk_gulvatno>(BCM_E_INTERNAL));
  EXPECT_EQ(read.cir, 100);
  EXPECT_EQ(read.core_id, 0);

  hw::policer.write(asic::Mode::replace, 0, {0, 0, 3611, 1}, {{"cir", 716'000'000}});
  ASSERT_EQ(card.get(read), result_ok);
  EXPECT_EQ(read.cir, 100);
  EXPECT_EQ(read.cbs, 64);
  EXPECT_EQ(read.core_id, 0);
  hw::policer.change_where(0, {{"core", 0}}, [](Values& meter) { meter.set("cir", 715'999'999); });
  ASSERT_EQ(card.get(read), result_ok);
  EXPECT_EQ(read.cir, 715'999'999);

  // The rates and bursts of the cores add up; the mode is the last core's.
  for (const uint32_t core : {0, 1}) {
    hw::policer.change_where(0, {{"core", core}}, [&](Values& meter) {
      for (const auto& [name, value] : {std::pair{"cir", 10}, {"cbs", 20}, {"pir", 30}, {"pbs", 40}, {"mode", 6}}) {
        meter.set(name, value + core);
      }
    });
  }
  ASSERT_EQ(card.get(read), result_ok);
  EXPECT_EQ(std::tuple(read.cir, read.cbs, read.pir, read.pbs, read.policer_mode, read.core_id),
            std::tuple(21, 41, 61, 81, 7, 1));
}

// After create, the calls that name a meter of an every-core policer on one core carry that core in the id on the
// first generation (bits 16 and up), and the bare id on the second.
TEST_P(Policers, TheFirstGenerationNamesTheCoreInTheIdOfEachCall) {
  const Card card({.generation = generation()});
  srv_policer_st request = policer(1, 0);
  ASSERT_EQ(card.create(request), result_ok);
  const auto on_core = [&](uint32_t core) { return generation() == 1 ? 3611 | core << 16 : 3611; };
  const auto ids_of = [](const std::vector<asic::JournalEntry>& calls) {
    std::vector<std::pair<int64_t, int64_t>> ids;
    for (const asic::JournalEntry& call : calls) {
      ids.emplace_back(call.arguments.number("core"), call.arguments.number("policer_id"));
      if (call.function == "dnxsdk_policer_delete") {
        EXPECT_EQ(call.arguments.number("bank"), 1);
      }
    }
    return ids;
  };
  const std::vector<std::pair<int64_t, int64_t>> both_cores = {{0, on_core(0)}, {1, on_core(1)}};

  calls();
  request.cir.set(2000);
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_EQ(ids_of(calls_to("dnxsdk_policer_update")), both_cores);
  request.core_id.set(1);
  request.sum_cores.set(1);
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_EQ(ids_of(calls_to("dnxsdk_policer_update")), (std::vector<std::pair<int64_t, int64_t>>{{1, on_core(1)}}));

  srv_policer_st read = request;
  ASSERT_EQ(card.get(read), result_ok);
  EXPECT_EQ(ids_of(calls_to("dnxsdk_policer_get")), both_cores);
  EXPECT_EQ(read.cir, 4000);

  ASSERT_EQ(card.remove(request), result_ok);
  EXPECT_EQ(ids_of(calls_to("dnxsdk_policer_delete")), both_cores);
  EXPECT_THAT(hw::policer.entries(0), IsEmpty());
}

TEST(Policers, AMeterOnOneCoreIsMadeUpdatedAndDeletedThere) {
  const Card card;
  srv_policer_st request = policer(1, 0);
  request.core_scope.set(0);
  request.core_id.set(1);
  ASSERT_EQ(card.create(request), result_ok);
  EXPECT_THAT(hw::policer.entries(0), ElementsAre(Has({{"core", 1}, {"cir", 1000}})));

  request.cir.set(3000);
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_THAT(hw::policer.entries(0), ElementsAre(Has({{"core", 1}, {"cir", 3000}})));

  // A get reads the one core back.
  hw::policer.change_where(0, {{"core", 1}}, [](Values& meter) {
    for (const auto& [name, value] : {std::pair{"cir", 11}, {"cbs", 12}, {"pir", 13}, {"pbs", 14}, {"mode", 15}}) {
      meter.set(name, value);
    }
  });
  srv_policer_st read = request;
  ASSERT_EQ(card.get(read), result_ok);
  EXPECT_EQ(std::tuple(read.cir, read.cbs, read.pir, read.pbs, read.policer_mode, read.core_id),
            std::tuple(11, 12, 13, 14, 15, 1));
  inject({.function = "dnxsdk_policer_get"});
  EXPECT_EQ(card.get(read), static_cast<tuk_gulvatno>(BCM_E_INTERNAL));

  // Without a core an update names core 3, which this NPU does not have.
  request.core_id.clear();
  calls();
  EXPECT_EQ(card.update(request), code_of(BCM_E_PARAM));
  EXPECT_THAT(calls_to("dnxsdk_policer_update"), ElementsAre(Called("dnxsdk_policer_update", {{"core", 3}})));
  ASSERT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(hw::policer.entries(0), IsEmpty());
}

// A class's counters are named by its base and class, laid out by the cores of the slot, or by its meter where the
// classification is in the TCAM; less the first QoS meter. Their delete names them alike, and the aggregate has none.
TEST(Policers, TheCountersOfAClassAreNamedByItsBaseOrMeter) {
  const Card card({.settings = {{"qos_policer_start", 4}, {"classmaps_per_policy", 8}}});
  struct Case {
    int tcam, cores;
    uint32_t ifhandle, class_index, counters_class;
  };
  // Bases 1, 2 and 3; the TCAM counters' class is taken modulo the 8 class maps: (3621 - 4) % 8.
  for (const Case& c : {Case{0, 2, 1, 2, (1 << 3 | 2) - 4}, Case{0, 1, 2, 3, (3 << 12 | 2) - 4}, Case{1, 2, 3, 2, 1}}) {
    SCOPED_TRACE(c.ifhandle);
    setting::tcam_based_qos.set(c.tcam);
    setting::cores.set(c.cores);
    const srv_policerstats_st counters(
        {.ifhandle = c.ifhandle, .npu = 0, .stats_type = 27, .class_id = c.counters_class});
    for (const uint32_t class_index : {0U, c.class_index, 8U}) {
      ASSERT_EQ(card.create(policer(c.ifhandle, class_index)), result_ok);
    }
    EXPECT_EQ(card.stored(policer(c.ifhandle, 0)).base_rm_id, c.ifhandle);
    EXPECT_NE(card.find(counters), nullptr);
    EXPECT_EQ(card.count(vog_table_id_policerstats), 2);  // classes 0 and the leaf, not the aggregate

    for (const uint32_t class_index : {8U, c.class_index, 0U}) {
      ASSERT_EQ(card.remove(policer(c.ifhandle, class_index)), result_ok);
    }
    EXPECT_EQ(card.count(vog_table_id_policerstats), 0);
  }
}

// Where the classification is in the TCAM of a centralized card, the first class gives its counters' ids back on
// every core (2) or on its own core.
TEST(Policers, OnTcamClassificationTheFirstClassFreesItsCounterIdsOnItsCores) {
  const Card card({.settings = {{"tcam_based_qos", 1}, {"centralized", 1}}});
  srv_policer_st one_core = policer(2, 0);
  one_core.core_scope.set(0);
  one_core.core_id.set(1);
  for (const srv_policer_st& request : {policer(1, 0), one_core, policer(1, 2)}) {
    ASSERT_EQ(card.create(request), result_ok);
  }
  calls();
  for (const srv_policer_st& request : {policer(1, 2), policer(1, 0), one_core}) {
    ASSERT_EQ(card.remove(request), result_ok);
  }
  EXPECT_THAT(calls_to("dnxsdk_qos_policer_stats_id_free"),
              ElementsAre(Called("dnxsdk_qos_policer_stats_id_free", {{"core", 2}, {"base_rm_id", 1}, {"flags", 0}}),
                          Called("dnxsdk_qos_policer_stats_id_free", {{"core", 1}, {"base_rm_id", 2}, {"flags", 0}})));

  // A delete repeated for a meter that stayed gives nothing back again.
  ASSERT_EQ(card.create(policer(1, 0)), result_ok);
  inject({.function = "dnxsdk_policer_delete", .nth = 2});
  EXPECT_EQ(card.remove(policer(1, 0)), injected_failure);
  lift_faults();
  EXPECT_THAT(calls_to("dnxsdk_qos_policer_stats_id_free"), SizeIs(1));
  ASSERT_EQ(card.remove(policer(1, 0)), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_qos_policer_stats_id_free"), IsEmpty());
  EXPECT_THAT(hw::policer.entries(0), IsEmpty());

  // The bases that the first classes reserved go back all the same, also where the card is not centralized.
  EXPECT_EQ(hw::policer_bases.in_use(), 0);
  setting::centralized.set(0);
  ASSERT_EQ(card.create(policer(3, 0)), result_ok);
  EXPECT_EQ(hw::policer_bases.in_use(), 1);
  ASSERT_EQ(card.remove(policer(3, 0)), result_ok);
  EXPECT_EQ(hw::policer_bases.in_use(), 0);
  EXPECT_EQ(hw::policer_bases.bad_frees(), 0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A meter that its delete leaves fails the delete once every core was tried; the object stays, and its repeat deletes
// only the meters that stayed. The counters go once, with the first delete; the base goes with the last meter, so
// that no other interface takes it and meets the meter that stayed.
TEST(Policers, AMeterThatStaysFailsTheDeleteAndOnlyItIsDeletedAgain) {
  const struct {
    const char* what;
    bool one_core;
    uint64_t failing;  // the n-th meter delete fails
    std::vector<int64_t> stayed;
  } cases[] = {
      {"every core, the second fails", false, 2, {1}},
      {"every core, the first fails", false, 1, {0}},
      {"one core", true, 1, {1}},
  };
  const Card card;
  for (const auto& each : cases) {
    srv_policer_st request = policer(1, 0);
    if (each.one_core) {
      request.core_scope.set(0);
      request.core_id.set(1);
    }
    ASSERT_EQ(card.create(request), result_ok) << each.what;
    inject({.function = "dnxsdk_policer_delete", .nth = each.failing});
    EXPECT_EQ(card.remove(request), injected_failure) << each.what;
    lift_faults();
    std::vector<int64_t> stayed;
    for (const Values& meter : hw::policer.entries(0)) stayed.push_back(meter.number("core"));
    EXPECT_EQ(stayed, each.stayed) << each.what;
    EXPECT_NE(card.find(request), nullptr) << each.what;
    const uint32_t base = card.stored(request).base_rm_id;
    EXPECT_TRUE(hw::policer_bases.is_held(0, base)) << each.what;
    EXPECT_EQ(hw::policer_bases.in_use(), 1) << each.what;
    EXPECT_EQ(card.count(vog_table_id_policerstats), 0) << each.what;
    calls();

    ASSERT_EQ(card.remove(request), result_ok) << each.what;
    EXPECT_THAT(calls(), ElementsAre(Called("dnxsdk_policer_delete", {{"core", each.stayed[0]}}),
                                     Called("dnxsdk_policer_id_free", {{"base", base}})))
        << each.what;
    EXPECT_THAT(hw::policer.entries(0), IsEmpty()) << each.what;
    EXPECT_EQ(card.find(request), nullptr) << each.what;
    EXPECT_EQ(hw::policer_bases.bad_frees(), 0) << each.what;
    EXPECT_THAT(card.leftovers(), IsEmpty()) << each.what;
  }
}

// An update reprograms where the new object says, but the delete takes the meters from where create made them.
TEST(Policers, ADeleteFindsTheMetersWhereCreateMadeThem) {
  const Card card;
  srv_policer_st request = policer(1, 0);
  ASSERT_EQ(card.create(request), result_ok);
  request.core_scope.set(0);
  request.core_id.set(1);
  request.cir.set(3000);
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_THAT(hw::policer.entries(0),
              ElementsAre(Has({{"core", 0}, {"cir", 1000}}), Has({{"core", 1}, {"cir", 3000}})));

  ASSERT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(hw::policer.entries(0), IsEmpty());
}

}  // namespace
