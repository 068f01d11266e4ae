#include "asic/bridge_port.h"
#include "asic/fec.h"
#include "interfaces/l2intf_test.h"
#include "l2/l2bridgeport.h"
#include "tables/l2bridgeport.h"
#include "tables/l2vpnstats.h"

namespace {

using l2intf_test::sub_ifh;

constexpr uint32_t lif = 0x44001234;
constexpr uint32_t sys_port = 0x0C000005;
constexpr uint32_t encap = 0x40001;
constexpr uint16_t pp_port = 13;
constexpr uint16_t vsi = 10;
constexpr uint32_t flood_group = 5000;

class BridgePort : public OnBothGenerations {
 protected:
  BridgePort() { card.create(l2intf_test::sub_interface()); }

  // A single port on NPU 0 of a card of two.
  srv_l2bridgeport_st port() const {
    srv_l2bridgeport_st object({.bport_ifh = sub_ifh});
    object.npu_mask.set(0b01);
    object.member_count.set(1);
    object.vsi.set(vsi);
    object.xid.set(77);
    object.gport_lif.set(lif);
    object.pp_port.set(pp_port);
    object.sys_port.set(sys_port);
    object.encap_id.set(encap);
    object.flood_mcid.set(flood_group);
    object.l2intf_refkey.set(card.handle(srv_l2intf_st({.intf = sub_ifh})));
    return object;
  }

  uint32_t learn_fec() const { return card.stored(port()).learn_fec_id; }

  std::vector<services::Item> leftovers() const {
    card.remove(port());
    card.remove(srv_l2intf_st({.intf = sub_ifh}));
    for (const uint32_t npu : {0, 1}) card.remove(srv_extlif_st({.ifhandle = sub_ifh, .npu_id = npu}));
    return card.leftovers();
  }

  Card card{{.generation = generation()}};
};
ON_BOTH_GENERATIONS(BridgePort);

TEST_P(BridgePort, LearnsOnEveryNpuAndJoinsTheBridgeOnlyOnItsOwn) {
  ASSERT_EQ(card.create(port()), result_ok);
  const uint32_t fec = learn_fec();
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::fec.entries(npu), Contains(Has({{"fec_id", fec}, {"destination", sys_port}, {"encap", encap}})));
  }
  EXPECT_THAT(hw::bridge_port.entries(0), ElementsAre(Has({{"vsi", vsi}, {"lif", lif}, {"pp_port", pp_port}})));
  EXPECT_THAT(hw::bridge_port.entries(1), IsEmpty());
  EXPECT_THAT(hw::learn_info.entries(0), ElementsAre(Has({{"lif", lif}, {"learn_fec", fec}})));
  EXPECT_THAT(hw::flood_member.entries(0), ElementsAre(Has({{"group", flood_group}, {"port", pp_port}})));
  EXPECT_EQ(card.stored(srv_l2vpnstats_st({.key = 77})).ac_ifh, sub_ifh);

  EXPECT_THAT(leftovers(), IsEmpty());
}

}  // namespace
