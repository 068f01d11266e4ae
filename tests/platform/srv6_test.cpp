// The simulated SRv6 terminations answer as the hardware's calls do.

#include "asic/srv6.h"

#include "sdk/srv6.h"
#include "support/card_test.h"

namespace {

constexpr uint32_t trans = 1;
constexpr uint32_t npu = 1;
constexpr uint32_t ua_action = 33;
constexpr uint32_t six_byte_locator = 2;

const ipv6_bytes_t sid{0xfc, 0, 0, 0, 0, 1, 0, 5};
const ipv6_bytes_t locator_mask{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
const ipv6_bytes_t function_mask{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

int make(const ipv6_bytes_t& mask, uint32_t action, uint32_t sid_format) {
  uint32_t two_lifs = 0;
  return dnxsdk_j2_srv6_term_create(trans, npu, /*term_param=*/0, &sid, &mask, action, /*tunnel_id=*/5,
                                    /*term_attr=*/0, /*adjacency=*/0, /*propagate_cos=*/0, /*propagate_ttl=*/0,
                                    /*replace=*/false, sid_format, &two_lifs);
}

int remove(const ipv6_bytes_t& mask, uint32_t action, uint32_t sid_format, uint32_t& two_lifs) {
  return dnxsdk_j2_srv6_term_delete(trans, npu, &sid, &mask, action, /*tunnel_id=*/5, /*term_attr=*/0, sid_format,
                                    &two_lifs);
}

// A delete answers whether the termination took a second in-LIF from the entry itself, and refuses one that is not
// there, which an update that changes a SID's behaviour relies on.
TEST(Srv6Terminations, ADeleteNeedsTheEntryAndAnswersTheInLifsItWasMadeWith) {
  const Card card;
  const struct {
    const char* what;
    const ipv6_bytes_t& mask;
    uint32_t action, sid_format;
    bool present;
    int result;
    uint32_t two_lifs;
  } cases[] = {
      {"local uA", locator_mask, ua_action, six_byte_locator, true, BCM_E_NONE, 1},
      {"uA with function bits", function_mask, ua_action, six_byte_locator, true, BCM_E_NONE, 0},
      {"other behaviour", locator_mask, 5, six_byte_locator, true, BCM_E_NONE, 0},
      {"absent", locator_mask, ua_action, six_byte_locator, false, BCM_E_NOT_FOUND, 7},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    if (each.present) {
      ASSERT_EQ(make(each.mask, each.action, each.sid_format), BCM_E_NONE);
    }
    uint32_t two_lifs = 7;
    // The caller's arguments do not decide: it may name a behaviour that the entry no longer has.
    EXPECT_EQ(remove(each.mask, /*action=*/3, /*sid_format=*/0, two_lifs), each.result);
    EXPECT_EQ(two_lifs, each.two_lifs);
    EXPECT_THAT(hw::srv6_termination.entries(npu), IsEmpty());
  }
}

}  // namespace
