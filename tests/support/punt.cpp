#include "support/punt.h"

#include "common/npu.h"
#include "support/card_test.h"
#include "tables/punt.h"

void create_punt_reasons(Card& card) {
  // Where NPUs can be inserted, the writer chooses the FEC ids. These lie beyond the ones that the card allocates.
  constexpr uint32_t first_own_fec_id = 0x20000;

  for (const uint32_t reason : {4, 16, 43, 46, 50, 52, 61, 72, 83, 165, 166, 167, 168, 169, 170, 171, 172, 209, 214}) {
    for (const uint32_t npu : card_npus()) {
      srv_punt_st punt({.npu_id = npu, .reason = reason});
      if (zantrel_config_get_is_npu_oir_allowed()) punt.trap_fec_id.set(first_own_fec_id + reason);
      EXPECT_EQ(card.create(punt), result_ok) << "punt reason " << reason << " on NPU " << npu;
    }
  }
  card.mark_baseline();
  calls();
  traces();
}
