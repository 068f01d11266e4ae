// A simulated add of an entry that is there is refused and keeps the entry as its first add wrote it.

#include <functional>

#include "asic/bridge.h"
#include "asic/bridge_port.h"
#include "asic/ipmc.h"
#include "asic/l3intf.h"
#include "asic/lif.h"
#include "asic/multicast_lif.h"
#include "asic/protection.h"
#include "asic/trunk.h"
#include "asic/vrrp.h"
#include "sdk/bridge.h"
#include "sdk/bridge_port.h"
#include "sdk/ipmc.h"
#include "sdk/l3intf.h"
#include "sdk/lif.h"
#include "sdk/multicast.h"
#include "sdk/multicast_lif.h"
#include "sdk/protection.h"
#include "sdk/trunk.h"
#include "sdk/vrrp.h"
#include "support/card_test.h"
#include "tables/ipmcroute.h"

namespace {

constexpr uint32_t trans = 5;
constexpr uint32_t npu = 1;

// The card member is initialised before the constructor body runs, so the group is made on a card
// that already exists. The flood member and BVI cases both name multicast group 5000 and rely on
// it.
class RepeatedAdds : public testing::Test {
 protected:
  // With the group of the flood members.
  RepeatedAdds() { dnx_ipmc_ingress_mc_id_create(trans, npu, /*mcid=*/5000, /*kind=*/0); }

  Card card{{.settings = {{"ipmc_drop_fec", 0x4100}}}};
};

// One row of the table-driven test. `add` and `remove` spell out the same key separately, so a
// changed key has to be changed in both. A null `value` means that the row has no column to
// compare, and then only the number of entries is checked.
struct Case {
  const char* name;
  const asic::Table& table;
  const char* value;                 // that each add writes, where the entry holds one beside its key
  std::function<int(uint32_t)> add;  // of one entry, with this value
  std::function<int()> remove;       // of that entry, where there is a removal
};

const srv_ipmcroute_st dropping({.vrf = 1,
                                 .src_ip_addr = 0x0A000001,
                                 .src_ip_mask = 0xFFFFFFFF,
                                 .mcast_grp_addr = 0xE8010101,
                                 .mcast_grp_mask = 0xFFFFFFFF});

// The rows run one after another on the same card, and each has to find its table empty. Two of
// them use `hw::lif`, which works because the multicast TX LIF is removed before the remote VLAN
// port is added.
std::vector<Case> cases() {
  return {
      {"VRID", hw::vrid, "add",
       [](uint32_t value) { return dnxsdk_vrid_update(npu, /*intf=*/9, /*vrid=*/5, /*family=*/1, value); },
       [] { return dnxsdk_vrid_update(npu, 9, 5, 1, /*add=*/0); }},
      {"flood member", hw::flood_member, "mc_encap",
       [](uint32_t value) { return dnxsdk_l2_multicast_egress_add(trans, npu, /*group=*/5000, /*port=*/13, value); },
       [] { return dnxsdk_l2_multicast_egress_delete(trans, npu, 5000, 13, 0); }},
      {"local EVPN label", hw::ves_local_label, "encap_id",
       [](uint32_t value) { return dnxsdk_evpn_ves_local_add_del(npu, trans, /*label=*/700, value, /*remove=*/0); },
       [] { return dnxsdk_evpn_ves_local_add_del(npu, trans, 700, 0, /*remove=*/1); }},
      {"remote EVPN label", hw::evpn_remote_label, nullptr,
       [](uint32_t value) {
         // The value goes where the removal passes `trans`, so the two adds name the same peer,
         // label and LIF, and the second has to be refused although its transaction differs.
         return dnxsdk_evpn_rlabel_inlif_db_add_del(npu, value, /*peer=*/3, /*label=*/701, /*lif=*/0x4400, 0);
       },
       [] { return dnxsdk_evpn_rlabel_inlif_db_add_del(npu, trans, 3, 701, 0x4400, /*remove=*/1); }},
      {"BVI replication", hw::bvi_replication, nullptr,
       [](uint32_t /*value*/) {
         // The value is left out, so both adds are identical calls and only the count of entries
         // can be checked.
         return dnxsdk_l2_bridge_bvi_update_ing_mcast_replication(trans, npu, /*bridge_id=*/3, /*mcid=*/5000,
                                                                  /*encap_id=*/0x3001, /*enable=*/1);
       },
       [] { return dnxsdk_l2_bridge_bvi_update_ing_mcast_replication(trans, npu, 3, 5000, 0x3001, /*enable=*/0); }},
      {"encapsulation extension", hw::encap_extension, "rif",
       [](uint32_t value) {
         // The answered index is dropped. The removal names index 0x6101 itself, one above the
         // encapsulation id 0x6100 of the add, so the two numbers have to move together.
         uint32_t index = 0;
         return dnx_multicast_encap_extension_add(trans, npu, value, /*encap_id=*/0x6100, 0, &index);
       },
       [] { return bcm_multicast_encap_extension_destroy(npu, 0, /*index=*/0x6101); }},
      {"ETM bundle member", hw::etm_lag_port, "lag_id",
       [](uint32_t value) {
         // The removal below passes 1 in the place of this value, which is the bundle of the first
         // add, the one that stays.
         return dnxsdk_tm_update_pp_port_for_etm_lag_mbr(trans, npu, /*core=*/0, /*pp_port=*/30, value, /*add=*/true,
                                                         nullptr, nullptr);
       },
       [] { return dnxsdk_tm_update_pp_port_for_etm_lag_mbr(trans, npu, 0, 30, 1, /*add=*/false, nullptr, nullptr); }},
      {"multicast TX LIF", hw::lif, "vsi",
       [](uint32_t value) {
         // Both ids are fresh locals because the call receives their addresses. The second add
         // therefore starts from the same gport, 0x806100, whatever the first one wrote back.
         uint32_t gport = 0x800000 | 0x6100;
         uint32_t encap_id = 0;
         return dnxsdk_l2_vlan_port_create(trans, npu, 0xFFFFFFFF, /*egress_only=*/true, value, &gport, &encap_id, 0, 0,
                                           0, 0, 0);
       },
       [] { return dnx_ipmc_encap_delete(npu, trans, 0x800000 | 0x6100); }},
      {"IPv4 multicast drop route", hw::ipv4_mc_route, nullptr,
       [](uint32_t /*value*/) { return dnx_ipmc_prog_drop_route(npu, &dropping); },
       [] {
         return dnx_ipmc_delete_ipv4_route(trans, npu, /*vrf=*/1, 0x0A000001, 0xFFFFFFFF, 0xE8010101, 0xFFFFFFFF,
                                           /*route_action=*/8);
       }},
      {"protection id", hw::protection, "type",
       [](uint32_t value) {
         // The id is set to 7 again for each add, since the call gets a pointer to it, and the
         // removal names the same 7.
         uint32_t id = 7;
         return dnxsdk_protection_id_create(trans, npu, &id, /*type=*/value);
       },
       [] { return dnxsdk_protection_id_delete(trans, npu, /*id=*/7); }},
      {"remote VLAN port", hw::lif, "pp_port",
       [](uint32_t value) {
         return dnxsdk_l2_remote_vlan_port_create(trans, npu, /*owner_npu=*/0, /*port=*/7, /*gport=*/0x44806200,
                                                  /*core=*/0, value);
       },
       [] { return dnxsdk_vlan_port_delete(trans, npu, 0x44806200, /*port_attr_1=*/0, /*port_attr_2=*/0); }},
  };
}

TEST_F(RepeatedAdds, ASecondAddOfAnEntryIsRefusedAndTheFirstStays) {
  for (const Case& each : cases()) {
    SCOPED_TRACE(each.name);
    // The rest of a row makes sense only once the entry is there, so a failure here ends the whole
    // test and not just this row.
    ASSERT_EQ(each.add(1), BCM_E_NONE);
    EXPECT_EQ(each.add(2), BCM_E_EXISTS);
    if (each.value != nullptr) {
      // A single matcher in `ElementsAre` checks two things: there is one entry, and its column
      // still holds the 1 of the first add and not the 2 of the refused one.
      EXPECT_THAT(each.table.entries(npu), ElementsAre(Has({{each.value, 1}})));
    } else {
      EXPECT_THAT(each.table.entries(npu), SizeIs(1));
    }
    EXPECT_EQ(each.remove(), BCM_E_NONE);
    // The empty table is also what the next row on the same table starts from.
    EXPECT_THAT(each.table.entries(npu), IsEmpty());
  }
}

// A BVI is one entry of the card, under its RIF.
TEST_F(RepeatedAdds, ABviIsMadeOnceAndGoesOnce) {
  // These calls take no NPU, and the entry is looked up under NPU 0, not under the `npu` constant
  // of the other cases.
  ASSERT_EQ(dnxsdk_l2bridge_bvi_create(/*rif=*/0x30, /*ifh=*/0x900), BCM_E_NONE);
  EXPECT_EQ(dnxsdk_l2bridge_bvi_create(0x30, 0x901), BCM_E_EXISTS);
  EXPECT_THAT(hw::bvi.entries(/*npu=*/0), ElementsAre(Has({{"ifh", 0x900}})));
  EXPECT_EQ(dnxsdk_l2bridge_bvi_delete(0x30), BCM_E_NONE);
  EXPECT_EQ(dnxsdk_l2bridge_bvi_delete(0x30), BCM_E_NOT_FOUND);
}

}  // namespace
