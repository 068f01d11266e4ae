#include "tables/l2dhcp.h"

#include "asic/dhcp_snooping.h"
#include "interfaces/l2intf_test.h"
#include "support/card_test.h"

namespace {

using l2intf_test::lif_gport;

// A binding is of a client on a sub-interface's LIF, which the client makes first.
class DhcpBindings : public testing::Test {
 protected:
  DhcpBindings() { card.create(l2intf_test::sub_interface()); }

  std::vector<services::Item> leftovers() const {
    card.remove(l2intf_test::change());
    return l2intf_test::leftovers(card);
  }

  Card card;
};

TEST_F(DhcpBindings, AreWrittenByLifAndHostOrderAddressAndAFailedOneIsReported) {
  srv_l2dhcp_st binding({.inlif = lif_gport, .sip_addr = ipv4("10.0.0.1")});
  binding.src_mac.set(0x0605040302);
  ASSERT_EQ(card.create(binding), result_ok);
  EXPECT_THAT(
      calls_to("dnxsdk_l2_dhcp_bind_data_add_del"),
      Contains(Called("dnxsdk_l2_dhcp_bind_data_add_del",
                      {{"npu", 1}, {"add", 1}, {"lif", 0x2345}, {"sip", 0x0A000001}, {"src_mac", 0x0605040302}})));

  // A gport that is not a LIF names no LIF, which the SDK refuses; its answer is the create's, unmapped.
  srv_l2dhcp_st other({.inlif = 0x4000007, .sip_addr = ipv4("10.0.0.2")});
  other.src_mac.set(0x0605040302);
  inject({.function = "dnxsdk_l2_dhcp_bind_data_add_del", .npu = 0, .result = BCM_E_FULL});
  EXPECT_THAT(card.create(other).per_npu(), ElementsAre(BCM_E_FULL, BCM_E_NOT_FOUND));
  EXPECT_THAT(calls_to("dnxsdk_l2_dhcp_bind_data_add_del"),
              Contains(Called("dnxsdk_l2_dhcp_bind_data_add_del", {{"npu", 1}, {"lif", 0xFFFFFFFF}})));
  // The failure names the binding: the write's trans id, address, LIF and NPU, then the MAC in two pieces.
  const auto failure_on_npu_0 =
      testing::AllOf(testing::Field(&services::Trace::point, "VOG_L2DHCP_ERROR__"),
                     testing::Field(&services::Trace::numbers, ElementsAre(testing::Gt(0), 0x0A000002, 0xFFFFFFFF, 0)),
                     testing::Field(&services::Trace::strings, ElementsAre("0203.0405", ".0600")));
  EXPECT_THAT(traces(), Contains(failure_on_npu_0));

  // A delete that the SDK refuses (no NPU took the binding) is traced the same way and answered as done.
  lift_faults();
  EXPECT_THAT(card.remove(other).per_npu(), ElementsAre(result_ok, result_ok));
  EXPECT_THAT(traces(), Contains(failure_on_npu_0));
  ASSERT_EQ(card.remove(binding), result_ok);
  EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(DhcpBindings, AnNpuThatLeavesTheMaskDeletesItsBinding) {
  srv_l2dhcp_st binding({.inlif = lif_gport, .sip_addr = ipv4("10.0.0.1")});
  ASSERT_EQ(card.create(binding), result_ok);
  binding.obj_npu_mask = 0b01;
  ASSERT_EQ(card.update(binding), result_ok);
  ASSERT_EQ(card.remove(binding), result_ok);
  EXPECT_THAT(leftovers(), IsEmpty());
}

// An NPU whose binding could not be written as it joined has none: the retry writes it there, a later update writes
// nothing more, an NPU that leaves takes its binding out and one that joins again writes it, and the delete leaves
// nothing on either NPU.
TEST_F(DhcpBindings, AFailedJoinIsFinishedByItsRetry) {
  srv_l2dhcp_st binding({.inlif = lif_gport, .sip_addr = ipv4("10.0.0.1")});
  binding.src_mac.set(0x0605040302);
  binding.obj_npu_mask = 0b01;
  ASSERT_EQ(card.create(binding), result_ok);
  binding.obj_npu_mask = 0b11;
  inject({.function = "dnxsdk_l2_dhcp_bind_data_add_del", .npu = 1, .result = BCM_E_FULL});
  EXPECT_THAT(card.update(binding).per_npu(), ElementsAre(result_ok, BCM_E_FULL));
  lift_faults();
  EXPECT_THAT(hw::dhcp_binding.entries(1), IsEmpty());

  const auto held = ElementsAre(Has({{"lif", 0x2345}, {"sip", 0x0A000001}, {"src_mac", 0x0605040302}}));
  calls();
  EXPECT_EQ(card.retry(binding), result_ok);
  EXPECT_THAT(calls(), ElementsAre(Called("dnxsdk_l2_dhcp_bind_data_add_del", {{"npu", 1}, {"add", 1}})));
  EXPECT_THAT(hw::dhcp_binding.entries(1), held);
  EXPECT_EQ(card.update(binding), result_ok);
  EXPECT_THAT(calls(), IsEmpty());

  binding.obj_npu_mask = 0b01;
  EXPECT_EQ(card.update(binding), result_ok);
  EXPECT_THAT(hw::dhcp_binding.entries(1), IsEmpty());
  binding.obj_npu_mask = 0b11;
  EXPECT_EQ(card.update(binding), result_ok);
  EXPECT_THAT(hw::dhcp_binding.entries(0), held);
  EXPECT_THAT(hw::dhcp_binding.entries(1), held);

  calls();
  EXPECT_THAT(card.remove(binding).per_npu(), ElementsAre(result_ok, result_ok));
  const auto removed = [](uint32_t npu) {
    return testing::AllOf(Called("dnxsdk_l2_dhcp_bind_data_add_del", {{"npu", npu}, {"add", 0}}),
                          testing::Field(&asic::JournalEntry::result, BCM_E_NONE));
  };
  EXPECT_THAT(calls(), testing::UnorderedElementsAre(removed(0), removed(1)));
  EXPECT_THAT(leftovers(), IsEmpty());
}

}  // namespace
