#include "framework/descriptors.h"
#include "framework/notifications.h"
#include "framework/statistics.h"
#include "selftest/selftest_test.h"
#include "tables/testay.h"
#include "tables/testlocal.h"
#include "tables/testreliablenotif.h"
#include "tables/testvogstats1.h"

namespace {

using Services = ThreeNpus;

TEST_F(Services, IdentifierPhasesKeepTheirOrderThroughAFailedUpdate) {
  srv_testlocal_st object({1});
  object.param2.set(4);
  EXPECT_EQ(card.create(object), result_ok);
  EXPECT_EQ(card.stored(object).local_id.get(), 7);
  EXPECT_FALSE(card.stored(object).param2.is_set());

  object.update_result.set(5);
  EXPECT_EQ(card.update(object), 5);
  object.update_result.set(0);
  EXPECT_EQ(card.update(object), result_ok);
  EXPECT_EQ(card.stored(object).local_id.get(), 13);
  EXPECT_EQ(card.remove(object), result_ok);
}

TEST_F(Services, AnObjectWhoseCreateFailedGoesEvenIfItsDeleteFails) {
  srv_testlocal_st object({1});
  object.create_result.set(5);
  object.delete_result.set(6);
  object.param2.set(4);

  EXPECT_EQ(card.create(object), 5);
  EXPECT_TRUE(card.stored(object).param2.is_set());
  EXPECT_EQ(card.remove(object), 6);
  EXPECT_EQ(card.find(object), nullptr);
}

TEST(Stamps, APhaseOutOfOrderStopsTheProcess) {
  srv_testlocal_st object;
  srv_testlocal_reserve_id(&object);
  EXPECT_DEATH(srv_testlocal_update_release_id(&object, &object), "obj->local_id == TUK_TESTLOCAL_UPDATE_RESERVE_ID");

  srv_testlocal_update_reserve_id(&object);
  release_id_ctx_t ctx{&object};
  EXPECT_DEATH(srv_testlocal_release_id(&ctx), "== TUK_TESTLOCAL_UPDATE_RELEASE_ID");
}

TEST_F(Services, DescriptorsAreTakenCheckedAndGivenBack) {
  const srv_testvogstats1_st stats({1});
  srv_testay_st test({40});
  test.test_rdesc.set(true);
  test.test_readback.set(true);

  EXPECT_EQ(card.create(test), result_ok);
  EXPECT_EQ(card.create(stats), result_ok);
  EXPECT_EQ(framework::count_descriptors(), 514);
  card.get(test);
  EXPECT_EQ(test.dummy_readback_attrib.get(), 1);
  EXPECT_EQ(test.npd_readback_attrib.get(), 100);

  card.remove(test);
  card.remove(stats);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_F(Services, RunningOutOfDescriptorsStopsTheProcess) {
  framework::set_descriptor_capacity("testvogstats1", 511);
  EXPECT_DEATH(card.create(srv_testvogstats1_st({1})), "rc == 0");
}

TEST_F(Services, EachStatisticsCycleIsRecordedForTheCardsNpus) {
  const srv_testvogstats1_st stats({1});
  card.create(stats);
  // The cycles are those of collection 1.
  fake_system.on_stats_cycle = [](uint32_t collection, uint64_t cycle) { return collection == 1 ? cycle : 0; };

  framework::run_statistics_cycle();
  EXPECT_EQ(framework::run_statistics_cycle(), result_ok);

  EXPECT_THAT(card.stored(stats).npu_stats_cycle.slice(0, 4), ElementsAre(2, 2, 2, 0));
  EXPECT_EQ(card.stored(stats).global_stats_cycle.get(), 2);
}

TEST_F(Services, OneCustomNotificationIsSentBesideTheDefaultOne) {
  const framework::Listening listening;
  srv_testreliablenotif_st object({0x01020304});
  object.object_id.set(0xC00C1E);
  object.inject_custom_err.set(true);
  object.inject_npu_err.set(true);

  EXPECT_THAT(card.create(object).per_npu(), ElementsAre(0x4F90CE16, 0, 0x4F90CE16));

  ASSERT_THAT(framework::custom_notifications(), SizeIs(1));
  const vog_async_notify_custom_msg_t& custom = framework::custom_notifications().front();
  EXPECT_THAT((std::array{custom.npd_rc, custom.table_id, custom.trans_id, custom.table_op}),
              ElementsAre(22, 225, card.stored(object).trans_id, 1));
  EXPECT_EQ(custom.client_type, vog_client_type_host);
  EXPECT_EQ(custom.table_key, (vog_notify_key_t{4, 3, 2, 1}));
  EXPECT_EQ(custom.opaque_data, (vog_notify_opaque_data_t{0xFF, 0xFF, 0xFF, 0xFF}));
  ASSERT_THAT(framework::notifications(), SizeIs(1));
  EXPECT_EQ(framework::notifications().front().cookie, 0xC00C1E);
  EXPECT_EQ(framework::notifications().front().result, 0x4F90CE16);

  // Only NPU 0 sends it.
  srv_testreliablenotif_st on_npu_1({5});
  on_npu_1.inject_custom_err.set(true);
  on_npu_1.obj_npu_mask = 0b010;
  card.create(on_npu_1);
  EXPECT_THAT(framework::custom_notifications(), SizeIs(1));
  srv_testreliablenotif_st on_npu_0({6});
  on_npu_0.inject_custom_err.set(true);
  on_npu_0.obj_npu_mask = 0b001;
  card.create(on_npu_0);
  EXPECT_THAT(framework::custom_notifications(), SizeIs(2));
}

}  // namespace
