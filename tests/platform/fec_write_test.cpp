// A simulated FEC create that cannot write its entry keeps no id.

#include "asic/fec.h"
#include "sdk/fec.h"
#include "support/card_test.h"

namespace {

constexpr uint32_t npu = 1;
constexpr uint16_t owner = 69;

int create_fec(uint32_t& fec_id, bool replace) {
  return dnxsdk_l3_fec_create(/*trans=*/1, npu, /*destination=*/11, /*encap=*/0, &fec_id, replace,
                              /*protecting=*/false, 0, /*cascaded=*/false, 0, 0, 0, 0, /*plain=*/1, /*replay=*/false, 0,
                              0, 0, owner, /*level=*/1, 0);
}

TEST(FecWrites, ACreateThatAllocatedGivesItsIdBackWhenTheEntryCannotBeWritten) {
  const Card card;
  hw::fec.set_capacity(npu, 0);
  uint32_t full = allocate_fec_id;
  EXPECT_EQ(create_fec(full, /*replace=*/false), BCM_E_FULL);
  uint32_t absent = allocate_fec_id;
  EXPECT_EQ(create_fec(absent, /*replace=*/true), BCM_E_NOT_FOUND);
  EXPECT_EQ(hw::fec_ids.in_use(), 0);
  EXPECT_EQ(hw::fec_ids.refusals(), 0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

}  // namespace
