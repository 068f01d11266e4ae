/*
 * Checks writes that reuse an API object: a key object whose create was refused goes out again as
 * an update, an object met on a walk is updated from the callback, and a stored object is the key
 * of its own delete.
 */
#include "common/objects.h"
#include "support/card_test.h"
#include "tables/global.h"

namespace {

class OwnWrites : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(card.create(settings), result_ok); }

  Card card;
  const srv_global_st settings{{.npu_id = 0}};
};

TEST_F(OwnWrites, ARefusedCreateCanBeSentAgainAsAnUpdate) {
  const KeyObject<srv_global_st> key({.npu_id = 0});
  key->custom_bgp_label_lsr_optimized.set(1);

  EXPECT_EQ(tuk_srv_global_create(key), result_object_exists);
  EXPECT_EQ(tuk_srv_global_update(key), result_ok);

  EXPECT_EQ(card.stored(settings).custom_bgp_label_lsr_optimized.get(), 1);
}

TEST_F(OwnWrites, AnUpdateFromAWalkIsFinishedLikeAnyOther) {
  // Read before the walk, because a finished update leaves another transaction id in the stored
  // object.
  const uint32_t trans_of_create = card.stored(settings).trans_id;

  tuk_core_global_iterator([](vog_base_t object, void*) { return vog_obj_update(object); }, nullptr);

  EXPECT_NE(card.stored(settings).trans_id, trans_of_create);
}

TEST_F(OwnWrites, AStoredObjectCanBeTheKeyOfItsDelete) {
  EXPECT_EQ(vog_obj_delete(vog_hdl_get_obj(card.handle(settings))), result_ok);
  EXPECT_EQ(card.find(settings), nullptr);
}

}  // namespace
