// What the simulated SDK's LIF deletes take with them, and what they leave for the calls of their own.

#include "asic/lif.h"

#include "asic/l2_access.h"
#include "asic/l2_port.h"
#include "sdk/l2_access.h"
#include "sdk/l2_port.h"
#include "sdk/lif.h"
#include "support/card_test.h"

namespace {

constexpr uint32_t trans = 7;
constexpr uint32_t port = 9;
constexpr uint32_t lif = 0x2345;
constexpr uint32_t gport = 0x800000 | lif;
constexpr uint16_t vlan = 10;
constexpr uint16_t vsi = 30;

match_encap_list_t one_vlan() {
  match_encap_list_t list{};
  list.entries[list.count++] = {.vlan = vlan, .tpid = 0x8100};
  return list;
}

// A multicast TX interface's main LIF, with all that can stand on it.
void make_lif_with_all_around_it(uint32_t npu) {
  const match_encap_list_t outer = one_vlan();
  const match_encap_list_t inner{};
  uint32_t lif_gport = gport;
  uint32_t encap_id = 0;
  uint32_t phy_gport = 0;
  uint32_t esem_gport = 0;
  uint32_t mstag_id = 0;
  const mac_addr_t station = mac("02:00:00:00:00:09");
  ASSERT_EQ(dnxsdk_l2_intf_create(trans, npu, 0x101, 0, 1, port, 0, &outer, &inner, match_vlan_list, 0, 0, vsi,
                                  &lif_gport, &encap_id, &phy_gport, &esem_gport, 0x8100, 0, 0, 1, 1024, port,
                                  /*is_main=*/true, 0, 0),
            0);
  ASSERT_EQ(dnxsdk_l2_ingress_vlan_edit(trans, npu, gport, 2, vlan, 0), 0);
  ASSERT_EQ(dnx_rewrite_profile_egress(trans, npu, gport, 1, 0x8100, vlan, 0), 0);
  ASSERT_EQ(dnxsdk_l2_port_learn_set(trans, npu, gport, /*learn=*/false, /*flags=*/0), 0);
  ASSERT_EQ(dnxsdk_l2_mstag_update(npu, gport, 4, &mstag_id, trans), 0);
  ASSERT_EQ(dnxsdk_dot1x_set_feature(trans, npu, port, 0, vlan, gport, false, true), 0);
  ASSERT_EQ(dnxsdk_dot1x_add_mac(trans, npu, port, gport, 0, vlan, &station), 0);
}

int delete_lif(uint32_t npu, uint32_t esem_gport, uint32_t intf = 0x101) {
  const match_encap_list_t outer = one_vlan();
  const match_encap_list_t inner{};
  return dnxsdk_l2_intf_delete(trans, npu, intf, 0, 1, port, 0, &outer, &inner, match_vlan_list, 0, 0, 5, vsi, gport,
                               esem_gport, 0x8100, 0, 0, /*is_main=*/true, 1);
}

std::vector<std::string> tables_holding(uint32_t npu) {
  const std::vector<const asic::Table*> tables = {
      &hw::lif,          &hw::vtt,       &hw::esem,        &hw::ingress_vlan_edit, &hw::egress_vlan_edit,
      &hw::lif_learning, &hw::lif_mstag, &hw::dot1x_check, &hw::dot1x_mac};
  std::vector<std::string> names;
  for (const asic::Table* table : tables) {
    if (table->size(npu) != 0) names.emplace_back(table->name());
  }
  return names;
}

TEST(LifDeletes, TheLifsDeleteTakesWhatTheLifHoldsAndWhatItIsGivenAndNoMore) {
  const Card card({.generation = 2});
  for (const uint32_t npu : {0, 1}) make_lif_with_all_around_it(npu);
  const std::vector<std::string> all = tables_holding(0);

  EXPECT_EQ(delete_lif(0, /*esem_gport=*/0, /*intf=*/0x102), BCM_E_NOT_FOUND) << "another interface's LIF";
  EXPECT_EQ(tables_holding(0), all);

  // On NPU 1 it is given the ESEM entry's gport, as a second-generation multicast TX interface's delete is.
  EXPECT_EQ(delete_lif(0, /*esem_gport=*/0), 0);
  EXPECT_EQ(delete_lif(1, asic::esem_gport_form | lif), 0);
  EXPECT_THAT(tables_holding(0), ElementsAre("esem", "lif_mstag", "dot1x_check", "dot1x_mac"));
  EXPECT_THAT(tables_holding(1), ElementsAre("lif_mstag", "dot1x_check", "dot1x_mac"));

  // A delete repeated after a failure on another NPU meets a LIF that is gone.
  EXPECT_EQ(delete_lif(0, /*esem_gport=*/0), 0);
}

// A create repeated after a later step of the interface's failed writes its own LIF again in place; it is refused where
// another interface's LIF or a ring's remote LIF holds the id, which stays as it was.
TEST(LifCreates, WriteTheirOwnLifAgainAndNoOtherAtItsId) {
  const Card card({.generation = 2});
  const auto create = [](uint32_t npu, uint32_t intf) {
    const match_encap_list_t outer = one_vlan();
    const match_encap_list_t inner{};
    uint32_t lif_gport = gport;
    uint32_t encap_id = 0;
    uint32_t phy_gport = 0;
    uint32_t esem_gport = 0;
    return dnxsdk_l2_intf_create(trans, npu, intf, 0, 1, port, 0, &outer, &inner, match_vlan_list, 0, 0, /*vsi=*/0,
                                 &lif_gport, &encap_id, &phy_gport, &esem_gport, 0x8100, 0, 0, 1, 1024, port,
                                 /*is_main=*/true, 0, 0);
  };
  ASSERT_EQ(create(0, 0x101), 0);
  EXPECT_EQ(create(0, 0x101), 0);
  EXPECT_EQ(create(0, 0x102), BCM_E_EXISTS);
  EXPECT_THAT(hw::lif.entries(0), ElementsAre(Has({{"lif", lif}, {"intf", 0x101}})));

  ASSERT_EQ(dnxsdk_l2_remote_vlan_port_create(trans, 1, /*owner_npu=*/0, port, 0x44000000 | gport, /*core=*/0,
                                              /*pp_port=*/3),
            0);
  EXPECT_EQ(create(1, 0x101), BCM_E_EXISTS);
  EXPECT_THAT(hw::lif.entries(1), ElementsAre(Has({{"lif", lif}, {"owner_npu", 0}, {"pp_port", 3}})));
  EXPECT_EQ(hw::vtt.size(1), 0);
}

TEST(LifDeletes, APortsDeleteRefusesALifThatIsAbsentOrAnotherPorts) {
  const Card card({.generation = 2});
  constexpr uint32_t port_intf = 0x100;
  uint32_t port_lif = 0;
  uint32_t esem_gport = 0;
  ASSERT_EQ(dnxsdk_l2_port_vlan_port_create(trans, 0, port_intf, port, 0, 0, 0, &port_lif, &esem_gport, 1, 0, 0, false),
            0);
  const auto delete_port = [&](uint32_t intf, uint32_t gport_of_lif) {
    return dnxsdk_l2_port_delete(trans, 0, intf, 1, port, 0, 0, 0, gport_of_lif, esem_gport, 0, false);
  };

  EXPECT_EQ(delete_port(port_intf + 1, port_lif), BCM_E_NOT_FOUND);
  EXPECT_EQ(delete_port(port_intf, port_lif + 1), BCM_E_NOT_FOUND);
  EXPECT_EQ(hw::lif.size(0) + hw::esem.size(0), 2);

  EXPECT_EQ(delete_port(port_intf, port_lif), 0);
  EXPECT_EQ(hw::lif.size(0) + hw::esem.size(0), 0);
  EXPECT_EQ(delete_port(port_intf, port_lif), BCM_E_NOT_FOUND);
}

// A QoS map is held in its LIF: it goes on and off only while the LIF is there, and goes with it.
TEST(LifDeletes, AQosMapIsAttachedOnlyToALifThatIsThereAndGoesWithIt) {
  const Card card({.generation = 2});
  constexpr uint32_t map_type = 1;
  const auto attach = [](uint32_t map) { return dnxsdk_l2_intf_map_attach(/*npu=*/0, gport, map, trans, map_type); };
  EXPECT_EQ(attach(5), BCM_E_NOT_FOUND);
  EXPECT_EQ(attach(0), BCM_E_NOT_FOUND);

  ASSERT_EQ(dnxsdk_l2_remote_vlan_port_create(trans, 0, /*owner_npu=*/1, port, gport, /*core=*/0, /*pp_port=*/3), 0);
  EXPECT_EQ(attach(0), 0) << "a LIF without a map";
  ASSERT_EQ(attach(5), 0);
  EXPECT_THAT(hw::lif_qos_map.entries(0), ElementsAre(Has({{"lif", lif}, {"map_id", 5}})));
  EXPECT_EQ(attach(0), 0);
  EXPECT_THAT(hw::lif_qos_map.entries(0), IsEmpty());

  ASSERT_EQ(attach(6), 0);
  ASSERT_EQ(dnxsdk_vlan_port_delete(trans, 0, gport, 0, 0), 0);
  EXPECT_THAT(hw::lif_qos_map.entries(0), IsEmpty());
  EXPECT_EQ(attach(6), BCM_E_NOT_FOUND);
}

// The first generation's add has no replace: one that names an in-LIF of its own out-LIF and gport writes it in
// place, and one that names another's is refused and changes nothing.
TEST(EgressInLif, AFirstGenerationAddWritesItsOwnInLifInPlaceAndRefusesAnothers) {
  const Card card({.generation = 1});
  constexpr uint32_t outlif = 0x1234;
  const auto add = [](uint32_t local_outlif, uint32_t add_gport, uint16_t vlan_1, uint32_t& inlif) {
    return dnxsdk_l2_egress_inlif_add(trans, 0, local_outlif, port, add_gport, /*failover_id=*/0, /*tag_format=*/3,
                                      vlan_1, /*vlan_2=*/0, /*counted=*/false, /*replace=*/false, &inlif);
  };
  uint32_t made = 0;
  ASSERT_EQ(add(outlif, gport, 10, made), BCM_E_NONE);
  const uint32_t inlif = made;

  const struct {
    const char* name;
    uint32_t local_outlif;
    uint32_t gport;
    int result;
    uint16_t vlan_held;
  } rows[] = {{"another out-LIF's", outlif + 1, gport, BCM_E_EXISTS, 10},
              {"another gport's", outlif, gport + 1, BCM_E_EXISTS, 10},
              {"its own", outlif, gport, BCM_E_NONE, 20}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    uint32_t named = inlif;
    EXPECT_EQ(add(row.local_outlif, row.gport, 20, named), row.result);
    EXPECT_EQ(named, inlif);
    EXPECT_THAT(hw::egress_inlif.entries(0),
                ElementsAre(Has({{"inlif", inlif}, {"local_outlif", outlif}, {"vlan_1", row.vlan_held}})));
  }
  EXPECT_EQ(hw::egress_inlif_ids.in_use(), 1);
}

}  // namespace
