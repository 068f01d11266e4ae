#include "selftest/exports.h"
#include "selftest/selftest_test.h"
#include "tables/dummytable.h"
#include "tables/moxal_ref_sample.h"
#include "tables/redirectvrf.h"
#include "tables/test_if.h"
#include "tables/test_nhg.h"
#include "tables/test_quelt.h"
#include "tables/testaf.h"
#include "tables/testasyncnhg.h"
#include "tables/testasyncnhgstats.h"
#include "tables/testasyncoor.h"
#include "tables/testaz.h"
#include "tables/testba.h"
#include "tables/testbf.h"
#include "tables/testca.h"
#include "tables/testda.h"
#include "tables/testdb.h"
#include "tables/testgrid1.h"
#include "tables/testifstats.h"
#include "tables/testnpurc.h"
#include "tables/testrepeated.h"
#include "tables/testsrvgrid.h"
#include "tables/testsyncmcastoor.h"
#include "tables/testsyncmctblstats.h"
#include "tables/testvogstats2.h"

namespace {

using Catalogue = ThreeNpus;

TEST_F(Catalogue, EachNpuReportsItsOwnResultAndTheObjectStaysUntilDeleted) {
  srv_testnpurc_st object({1});
  object.simulate_npu_err_einval.set(false);  // being set is what counts

  EXPECT_THAT(card.create(object).per_npu(), ElementsAre(0, 0x4F90CC16, 0x2F90CC02));
  EXPECT_THAT(card.update(object).per_npu(), ElementsAre(0, 0x4F90CC16, 0x2F90CC02));
  EXPECT_EQ(card.remove(object), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_F(Catalogue, ADroppedCreateLeavesNoObjectAndReleasesItsId) {
  srv_testdb_st refused({2});
  refused.do_release_id.set(true);

  EXPECT_EQ(card.create(srv_dummytable_st({1})), 0x4F9C0800);
  EXPECT_EQ(card.create(refused), 0x4F9C0016);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  card.create(srv_testdb_st({1}));
  card.create(srv_testdb_st({3}));
  srv_testdb_st last({3});
  EXPECT_EQ(card.get(last), result_ok);
  EXPECT_EQ(last.reserve_id_count.get(), 2);
  EXPECT_EQ(last.get_attrib.get(), 6000);
  // Only NPU 0 counts.
  srv_testdb_st elsewhere({4});
  release_id_ctx_t release{.obj = &elsewhere};
  srv_testdb_reserve_id(/*npu=*/1, &elsewhere);
  srv_testdb_release_id(/*npu=*/1, &release);
  EXPECT_FALSE(elsewhere.reserve_id_count.is_set());
  srv_testdb_reserve_id(/*npu=*/0, &elsewhere);
  EXPECT_EQ(elsewhere.reserve_id_count.get(), 3);
  srv_testdb_release_id(/*npu=*/0, &release);
  EXPECT_EQ(elsewhere.reserve_id_count.get(), 2);
  last.fail_server_side_update.set(true);
  EXPECT_EQ(card.update(last), 0xCF90CC0E);
}

TEST_F(Catalogue, CreatesGetsAndDeletesFailOnRequest) {
  srv_test_if_st interface({1});
  interface.fail_srv_create.set(true);
  interface.return_fail_on_get.set(true);
  EXPECT_EQ(card.create(interface), 0xCF90CC0E);
  EXPECT_EQ(card.get(interface), 0xCF90CC0E);

  srv_testgrid1_st grid({1});
  grid.fail_create.set(true);
  EXPECT_EQ(card.create(grid), 0x4F90CC16);
  EXPECT_EQ(card.update(grid), result_ok);
  grid.fail_update.set(true);
  EXPECT_EQ(card.update(grid), 0x4F90CC16);

  srv_testba_st stubborn({1});
  stubborn.return_err_from_srv_delete.set(true);
  card.create(stubborn);
  EXPECT_EQ(card.remove(stubborn), 0xCF90CC0E);
  srv_testba_st willing({2});
  card.create(willing);
  EXPECT_EQ(card.remove(willing), result_ok) << "a delete that nobody asked to fail";
}

TEST_F(Catalogue, AFailedDeleteKeepsTheObjectAndIsRepeatedOnlyWhereItFailed) {
  srv_testda_st object({1});
  object.return_npu_error.set(1);
  card.create(object);

  EXPECT_THAT(card.remove(object).per_npu(), ElementsAre(0, 0xCF90CE0E, 0));
  EXPECT_THAT(card.remove(object).per_npu(), ElementsAre(0xCF90CE0E));

  object.return_npu_error.clear();
  card.update(object);
  EXPECT_EQ(card.remove(object), result_ok);
  EXPECT_EQ(card.find(object), nullptr);
}

TEST_F(Catalogue, UpdatesFailOnTheNpusThatTheObjectNames) {
  srv_testsyncmctblstats_st stats({1});
  stats.sim_hw_failure.set(true);
  card.create(stats);
  EXPECT_THAT(card.update(stats).per_npu(), ElementsAre(0, 0, 0));
  stats.sim_hw_failure_npu_id.set(2);
  EXPECT_THAT(card.update(stats).per_npu(), ElementsAre(0, 0, 0x4F90CC16));
  stats.sim_hw_failure_all_npus.set(true);
  EXPECT_THAT(card.update(stats).per_npu(), testing::Each(0x4F90CC16));

  srv_testsyncmcastoor_st list({1});
  list.do_srv_update_oor.set(true);
  card.create(list);
  EXPECT_THAT(card.update(list).per_npu(), ElementsAre(0, 22, 0));
}

TEST_F(Catalogue, RetriesOfAnUpdateReachOnlyTheFailedNpusAndAreCounted) {
  srv_testasyncoor_st object({1});
  card.create(object);
  srv_testasyncoor_st before_any_update = object;
  card.get(before_any_update);
  EXPECT_FALSE(before_any_update.new_obj_test.is_set());
  object.retry_mode.set(1);
  object.attrib_1.set(11);
  object.error_inject.set(2);
  EXPECT_THAT(card.update(object).per_npu(), ElementsAre(22, 0, 22));
  EXPECT_THAT(card.retry(object).per_npu(), ElementsAre(22, 22));
  object.error_inject.set(0);
  EXPECT_THAT(card.update(object).per_npu(), ElementsAre(22, 0, 0));

  card.get(object);
  EXPECT_EQ(object.retry_mode_counter.get(), 3);
  EXPECT_EQ(object.new_obj_test.get(), 1);
  card.get(object);
  EXPECT_FALSE(object.new_obj_test.is_set());

  // The object is new only to an update in retry mode with the mark; a delete forgets it and the tries.
  for (const auto& [retry_mode, mark, is_new] : {std::tuple{false, 11, false}, {true, 12, false}, {true, 11, true}}) {
    srv_testasyncoor_st request({1});
    retry_mode ? request.retry_mode.set(1) : request.retry_mode.clear();
    request.attrib_1.set(mark);
    request.error_inject.set(1);
    card.update(request);
    card.get(request);
    EXPECT_EQ(request.new_obj_test.is_set(), is_new) << retry_mode << " " << mark;
  }
  object.error_inject.set(1);
  card.update(object);
  card.remove(object);
  card.create(object);
  card.get(object);
  EXPECT_EQ(object.retry_mode_counter.get(), 0);
  EXPECT_FALSE(object.new_obj_test.is_set());
}

TEST_F(Catalogue, OnlyARequestToReprogramIsTraced) {
  srv_testca_st object({1});
  card.create(object);
  card.update(object);
  EXPECT_THAT(traces(), IsEmpty());
  object.request_op = 3;
  card.update(object);
  EXPECT_THAT(traces(), ElementsAre(Traced("VOG_TESTCA_VERBOSE__", {})));

  srv_testasyncnhg_st group({1});
  group.simulate_npu_err_einval.set(true);
  card.create(group);
  group.request_op = 3;
  card.update(group);
  EXPECT_THAT(traces(), ElementsAre(Traced("VOG_TESTASYNCNHG_VERBOSE__", {}))) << "NPU 0 alone comes that far";
}

TEST_F(Catalogue, QueuedWritesHaveRunWhenTheWriteThatQueuedThemEnds) {
  const srv_testbf_st target({1});
  srv_testaz_st writer({5});
  writer.test_async_q.set(true);
  card.create(target);

  EXPECT_EQ(card.create(writer), result_ok);
  EXPECT_THAT(card.stored(target).test_npu_attrib.slice(0, 4), ElementsAre(10, 10, 10, 0));
  EXPECT_EQ(card.remove(writer), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_F(Catalogue, AGridOwnsItsRedirectVrf) {
  srv_testsrvgrid_st grid({1});
  grid.create_redirectvrf.set(true);

  EXPECT_EQ(card.create(grid), result_ok);
  EXPECT_NE(card.find(srv_redirectvrf_st({.vrf_id = 77})), nullptr);
  EXPECT_EQ(card.remove(grid), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_F(Catalogue, AGetSeesItsOptionsAndChangesOnlyTheCopy) {
  srv_testifstats_st stats({1});
  card.create(stats);
  for (const auto& [options, answer] : {std::pair{0xC6, 5000}, {0xC7, 5000}, {0x46, 4000}}) {
    stats.get_options = options;
    card.get(stats);
    EXPECT_EQ(stats.get_attrib.get(), answer) << options;
  }
  EXPECT_FALSE(card.stored(stats).get_attrib.is_set());
}

TEST_F(Catalogue, WhatCreatesAndUpdatesWriteIsStored) {
  srv_testaf_st readback({1});
  readback.do_test_readback.set(true);
  card.create(readback);
  EXPECT_EQ(card.stored(readback).write_back_attrib.get(), 123);

  srv_testvogstats2_st stats({1});
  card.create(stats);
  stats.repeat_count.set(3);
  card.update(stats);
  EXPECT_THAT(card.stored(stats).path_ctrs.slice(0, 3), ElementsAre(0, 0, 101));
  vog_srv_update_context_t without_old{.new_obj = &stats};
  EXPECT_EQ(srv_testvogstats2_update(&without_old), 22);
}

TEST_F(Catalogue, AHarnessIsDoneEvenWhenItsCallFails) {
  srv_test_quelt_st test({1});
  test.harness_id.set(9);
  inject({.function = "dnxsdk_test_quelt_get", .result = -14});

  EXPECT_EQ(card.create(test), 0x4F9C2200);
  EXPECT_TRUE(card.stored(test).done);
  EXPECT_THAT(traces(), ElementsAre(Traced("VOG_TEST_QUELT_ERROR__", {1, 9, 0x4F9C2200})));
  EXPECT_EQ(card.retry(test), result_ok);
  EXPECT_EQ(card.stored(test).first_result.get(), 9);
  EXPECT_THAT(traces(), IsEmpty()) << "a harness that answers is no failure";
}

TEST_F(Catalogue, ADeleteActionComesFromTheStoredObjectAndIsNoFailure) {
  srv_moxal_ref_sample_st sample({1});
  sample.delete_action.set(2);
  card.create(sample);

  EXPECT_EQ(card.remove(srv_moxal_ref_sample_st({1})), result_ok);
  EXPECT_THAT(traces(), ElementsAre(Traced("VOG_MOXAL_REF_SAMPLE_EVENT__", {2})));
  EXPECT_EQ(card.find(sample), nullptr);

  srv_moxal_ref_sample_delete_independent_hw_resource(&sample);
  EXPECT_EQ(sample.resource.value_or(0), 219);
}

TEST(ExtraExports, SettersStoreForOneNpuAndIgnoreOneThatCannotExist) {
  srv_testasyncnhgstats_st stats;
  const uint64_t count = 1ULL << 40;
  srv_testasyncnhgstats_set_byte_cnt(&stats, 7, &count);
  srv_testasyncnhgstats_set_pkt_cnt(&stats, 8, &count);

  EXPECT_EQ(stats.byte_cnt.value_or(7, 0), count);
  EXPECT_EQ(stats.pkt_cnt.size(), 0);
}

TEST(ExtraExports, AnswerFromTheirArguments) {
  srv_test_nhg_st group;
  EXPECT_TRUE(srv_test_nhg_color_using_fwalk(&group));
  group.is_fwalk_false.set(true);
  EXPECT_FALSE(srv_test_nhg_color_using_fwalk(&group));
  EXPECT_EQ(testasyncupdate_get_quelt_var(), 0);
  srv_testasyncnhg_st async_group;
  EXPECT_TRUE(srv_testasyncnhg_color_using_fwalk(&async_group));
  async_group.is_fwalk_false.set(true);
  EXPECT_FALSE(srv_testasyncnhg_color_using_fwalk(&async_group));

  const testrepeated_dynamic_attr_t one{.npu_id = 2, .o_intf = 5, .npu_id_is_set = true};
  const testrepeated_dynamic_attr_t alike{.npu_id = 2};
  const testrepeated_dynamic_attr_t other{.npu_id = 3};
  uint32_t value = 0;
  EXPECT_EQ(srv_testrepeated_dynamic_attr_get_npu_id(&one, &value), 0);
  EXPECT_EQ(srv_testrepeated_dynamic_attr_get_o_intf(&one, &value), 11);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(srv_testrepeated_compare_dynamic_struct_deprecated(&one, &alike), 0);
  EXPECT_EQ(srv_testrepeated_compare_dynamic_struct_deprecated(&one, &other), 1);

  srv_testrepeated_st object;
  EXPECT_EQ(srv_testrepeated_update_deprecated(&object), 0);
  object.deprecated.set(1);
  EXPECT_EQ(srv_testrepeated_update_deprecated(&object), 0x4F90805F);
}

}  // namespace
