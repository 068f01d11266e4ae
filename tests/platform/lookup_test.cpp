#include "common/objects.h"
#include "support/card_test.h"
#include "tables/testaf.h"
#include "tables/testbf.h"

namespace {

class Lookups : public testing::Test {
 protected:
  void SetUp() override {
    for (const uint32_t each : {300, 1, 20}) {
      srv_testbf_st object({each});
      object.test_attrib.set(each);
      card.create(object);
    }
  }

  const srv_testbf_st& stored(uint32_t number) const { return card.stored(srv_testbf_st({number})); }

  Card card;
  const KeyObject<srv_testbf_st> key{{.key = 1}};
};

TEST_F(Lookups, AWriteSendsOnlyWhatChangedSinceTheLookupAlsoUnderAnotherKey) {
  ASSERT_EQ(tuk_srv_testbf_get(key), result_ok);
  key->test_npu_attrib.set(1, 7);
  tuk_srv_testbf_update(key);
  key->set_key({20});
  tuk_srv_testbf_update(key);

  EXPECT_EQ(stored(20).test_npu_attrib[1], 7);
  EXPECT_EQ(stored(20).test_attrib.get(), 20);

  key->test_npu_attrib.clear(1);
  tuk_srv_testbf_update(key);
  EXPECT_FALSE(stored(20).test_npu_attrib.is_set(1));
}

TEST_F(Lookups, AWriteHandsBackWhatTheTableStored) {
  const KeyObject<srv_testaf_st> object({1});
  object->do_test_readback.set(true);
  tuk_srv_testaf_create(object);
  EXPECT_EQ(object->write_back_attrib.get(), 123);
}

TEST_F(Lookups, AFailedLookupLeavesOnlyTheKey) {
  tuk_srv_testbf_get(key);
  key->set_key({2});

  EXPECT_EQ(tuk_srv_testbf_get(key), 0x2F908002);
  EXPECT_EQ(key->key.get(), 2);
  EXPECT_EQ(key->test_attrib.get(), 0);
  EXPECT_EQ(tuk_testbf_get_hdl(key), 0);
}

TEST_F(Lookups, AHandleFindsItsObjectWhileThatExists) {
  const vog_hdl_t handle = stored(20).obj_hdl;
  tuk_testbf_set_hdl(key, handle);
  EXPECT_EQ(tuk_srv_testbf_get(key), result_ok);
  EXPECT_EQ(key->key.get(), 20);

  tuk_srv_testbf_delete(key);
  EXPECT_EQ(vog_hdl_get_obj(handle), nullptr);
}

TEST_F(Lookups, StepsGoInKeyOrder) {
  std::vector<uint32_t> keys;
  tuk_gulvatno rc = tuk_srv_testbf_get_first(key);
  for (; rc == result_ok; rc = tuk_srv_testbf_get_next(key)) keys.push_back(key->key);
  EXPECT_THAT(keys, ElementsAre(1, 20, 300));
  EXPECT_EQ(rc, 0x2F908002);

  for (const uint32_t from : {2, 20}) {
    key->set_key({from});
    tuk_srv_testbf_get_gt_eq(key);
    EXPECT_EQ(key->key.get(), 20);
  }
}

TEST_F(Lookups, AWalkSurvivesWritesAndFailures) {
  std::vector<uint32_t> keys;
  const auto visit = [](vog_base_t base, void* visited) {
    const uint32_t own = vog_srv_base_to_testbf(base)->key;
    static_cast<std::vector<uint32_t>*>(visited)->push_back(own);
    tuk_srv_testbf_delete(KeyObject<srv_testbf_st>({own}));
    if (own == 1) tuk_srv_testbf_delete(KeyObject<srv_testbf_st>({20}));
    if (own == 1) tuk_srv_testbf_create(KeyObject<srv_testbf_st>({21}));
    return result_invalid_argument;
  };

  tuk_core_testbf_iterator(visit, &keys);

  EXPECT_THAT(keys, ElementsAre(1, 21, 300));
  EXPECT_EQ(card.count(vog_table_id_testbf), 0);
}

}  // namespace
