#include "core/l1port_mtu.h"

#include "rdesc/portmtuprofile.h"
#include "support/card_test.h"

namespace {

TEST(PortMtuProfile, IsNumberedFromOneAndZeroWithoutADescriptor) {
  srv_l1port_st port;
  EXPECT_EQ(dnx_j2_mtu_profile_get(&port), 0);

  for (const auto& [mtu, profile] : {std::pair{1500U, 1}, {9000U, 2}, {1500U, 1}}) {
    ASSERT_EQ(rdesc_portmtuprofile_shared_key_alloc(&port.rdesc_portmtuprofile.edit(), &mtu, /*trans=*/1), result_ok);
    EXPECT_EQ(dnx_j2_mtu_profile_get(&port), profile) << mtu;
  }
}

}  // namespace
