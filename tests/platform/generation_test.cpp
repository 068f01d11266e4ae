// A simulated call that one ASIC generation has answers BCM_E_UNIT on an NPU of the other, and writes nothing there.

#include <functional>

#include "asic/bridge.h"
#include "asic/cross_connect.h"
#include "asic/evpn.h"
#include "asic/flood_list.h"
#include "asic/multicast.h"
#include "asic/pseudowire.h"
#include "asic/recycle.h"
#include "sdk/bridge.h"
#include "sdk/cross_connect.h"
#include "sdk/evpn.h"
#include "sdk/flood_list.h"
#include "sdk/multicast.h"
#include "sdk/pseudowire.h"
#include "sdk/recycle.h"
#include "support/card_test.h"

namespace {

constexpr uint32_t trans = 6;
constexpr uint32_t npu = 1;
constexpr uint16_t vsi = 30;
constexpr uint32_t lif = 0x5101;

class GenerationForms : public OnBothGenerations {
 protected:
  // The card is a member built from generation(), so the run for each generation starts with a
  // card of its own.
  Card card{{.generation = generation()}};
};
ON_BOTH_GENERATIONS(GenerationForms);

// A call of one generation's form, what it writes, and the call that takes that away again where there is one,
// which is of the same form unless both generations have it.
struct Form {
  const char* name;
  int generation;
  // Rows can share a table, as the two FXS disposition rows do, so a row that writes an entry has
  // to remove it before the next row counts the entries.
  const asic::Table& table;
  std::function<int()> write;
  // Null where the table row has no call that takes the write back; the test then checks the
  // write's return code alone.
  std::function<int()> undo;
  bool undo_of_both = false;
};

const l2_xc_desc_t disposition{.port_1 = 0x44805001, .port_2 = 0x44805002, .kind = 4};

// A replication of a group that is there, added one by one as the second generation does.
constexpr uint32_t mcid = 0x2030;
int add_replication(bool l2) {
  // BCM_E_EXISTS is accepted because the L3 and the L2 row add to the same group, and
  // remove_replication takes away a replication without deleting the group. The second row can
  // therefore find the group there.
  if (const int rc = dnx_ipmc_mc_id_create(trans, npu, mcid, mcid_kind_ip_list); rc != BCM_E_NONE && rc != BCM_E_EXISTS)
    return rc;
  uint32_t port = 13;
  uint32_t encap_id = 0x40010;
  if (!l2) return dnx_l3_j2_ipmc_ole_add(trans, npu, mcid, /*intf=*/0x700, /*rif=*/9, &port, 1, &encap_id, 0, 0);
  return dnx_l2_j2_ipmc_ole_add(trans, 1, npu, mcid, 0x700, vsi, 0, /*l2_encap_id=*/0x40011, &port, &encap_id, 1, 0, 0,
                                0, 0, 0);
}
// Repeats the group, interface, RIF or VSI, port and encapsulations of add_replication. These
// values select the replication, so a change to one function needs the same change in the other.
int remove_replication(bool l2) {
  uint32_t port = 13;
  if (!l2) return dnx_l3_ipmc_ole_remove(trans, npu, mcid, 0x700, 9, &port, 1, 0x40010, 0, 0);
  return dnx_l2_ipmc_ole_remove(trans, 1, npu, mcid, 0x700, vsi, 0, 0x40011, &port, 1, 0, 0, 0x40010, 0, 0);
}
const mac_addr_t learnt = mac("02:00:00:00:00:07");

// Builds the rows anew for each run. The ids are static because the lambdas run after this
// function has returned: a write stores the id that it is given, and the undo of the same row
// reads it later.
std::vector<Form> forms() {
  static uint32_t tunnel_id = 0;
  static uint32_t pwe_gport = 0;
  static uint32_t flood_encap_id = 0;
  return {
      {"bridge MAC removal", 1, hw::bridge_mac, [] { return dnxsdk_l2_bridge_mac_delete(trans, npu, vsi, &learnt); },
       nullptr},
      {"second-generation bridge MAC removal", 2, hw::bridge_mac,
       [] { return dnxsdk_l2_bridge_mac_delete_j2(trans, npu, vsi, 0, &learnt, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
       nullptr},
      {"FXS disposition", 1, hw::fxs_disposition,
       [] { return dnxsdk_l2_fxs_disp_create(trans, npu, &disposition, /*flag=*/0); },
       [] { return dnxsdk_l2_fxs_disp_delete(trans, npu, &disposition); }},
      {"second-generation FXS disposition", 2, hw::fxs_disposition,
       [] { return dnxsdk_l2_fxs_disp_create_j2(trans, npu, &disposition, /*param=*/3); },
       [] { return dnxsdk_l2_fxs_disp_delete_j2(trans, npu, &disposition, 3); }},
      {"flood tunnel", 1, hw::flood_tunnel,
       [] {
         const flood_tunnel_desc_t desc{.label = 2001, .label2 = 2002};
         uint32_t tunnel_gport = 0;
         // Both flood tunnel rows share this variable and pass its address to the create, so it is
         // cleared first to keep the id of an earlier row from going in as input.
         tunnel_id = 0;
         return dnxsdk_l2_bridgeolist_create_tunnel(trans, npu, &desc, 2, 0, &tunnel_id, &tunnel_gport, 0, 1, 0, 0, 1);
       },
       [] { return dnxsdk_l2_bridgeolist_delete_tunnel(trans, npu, tunnel_id, 0); }, /*undo_of_both=*/true},
      {"second-generation flood tunnel", 2, hw::flood_tunnel,
       [] {
         uint32_t tunnel_data = 0;
         tunnel_id = 0;
         return dnxsdk_l2_bridgeolist_create_tunnel_j2(trans, npu, 2001, 2002, &tunnel_id, &tunnel_data, 0, 0, 0, 0);
       },
       [] { return dnxsdk_l2_bridgeolist_delete_tunnel(trans, npu, tunnel_id, 0); }, /*undo_of_both=*/true},
      {"second-generation pseudowire port", 2, hw::pwe_port,
       [] {
         // The LIF is dropped after the call. The undo names the port by pwe_gport and in-label
         // 3001, so those two have to match what this create used.
         int32_t pwe_lif = 0;
         return dnxsdk_mpls_pwe_port_create_j2(trans, npu, 0, 0, /*in_label=*/3001, /*out_label=*/3002, 0, &pwe_gport,
                                               &pwe_lif, /*is_update=*/false, vsi, 0, 0, 0);
       },
       [] { return dnxsdk_mpls_pwe_port_delete_j2(trans, npu, pwe_gport, 3001, 0, 0); }},
      {"point-to-multipoint flood encapsulation", 2, hw::flood_encap,
       [] {
         flood_encap_id = 0;
         return dnxsdk_l2_p2mp_flood_encap_create_j2(trans, npu, 3002, 3003, 0, &flood_encap_id, 0, 0, 0);
       },
       [] { return dnxsdk_l2_p2mp_flood_encap_delete_j2(trans, npu, flood_encap_id); }, /*undo_of_both=*/true},
      {"native AC", 2, hw::native_ac,
       [] { return dnxsdk_pwe_dflt_native_ac_add_del_j2(npu, trans, lif, 0, /*add=*/1, /*is_update=*/false); },
       [] { return dnxsdk_pwe_dflt_native_ac_add_del_j2(npu, trans, lif, 0, /*add=*/0, false); }},
      {"second-generation L3 replication", 2, hw::egress_member, [] { return add_replication(/*l2=*/false); },
       [] { return remove_replication(/*l2=*/false); }, /*undo_of_both=*/true},
      {"second-generation L2 replication", 2, hw::egress_member, [] { return add_replication(/*l2=*/true); },
       [] { return remove_replication(/*l2=*/true); }, /*undo_of_both=*/true},
      {"first-generation recycle encapsulation", 1, hw::recycle_encap,
       [] {
         const mac_addr_t recycle_mac{};
         return dnxsdk_recycle_encap_create(trans, npu, /*rif=*/9, &recycle_mac, /*encap_id=*/0x5201,
                                            /*fec_destination=*/192, /*fec_id=*/nullptr, /*replace=*/false,
                                            /*owner=*/66);
       },
       [] { return dnxsdk_recycle_encap_delete(trans, npu, 0x5201, /*fec_id=*/0xFFFFFFFF, /*owner=*/66); }},
      {"second-generation recycle encapsulation", 2, hw::recycle_encap,
       [] {
         const mac_addr_t recycle_mac{};
         return dnxsdk_recycle_encap_create_j2(trans, npu, &recycle_mac, /*encap_id=*/0x5201, /*next=*/9,
                                               /*next_kind=*/2, lif, /*fec_destination=*/192, /*fec_id=*/nullptr,
                                               /*replace=*/false, /*owner=*/66, /*tunnel_type=*/0);
       },
       [] { return dnxsdk_recycle_encap_delete_j2(trans, npu, 0x5201, /*fec_id=*/0xFFFFFFFF, /*owner=*/66); }},
      {"EVPN peer of an ESI", 2, hw::peer_id_esidb,
       [] { return dnxsdk_l2_evpn_add_peer_id_esidb_j2(npu, /*peer=*/4, /*esi=*/7, /*target=*/21); },
       [] { return dnxsdk_l2_evpn_delete_peer_id_esidb_j2(npu, 4, 7, 21); }},
  };
}

// Runs all rows in order on one card. On generation 2, for example, the "FXS disposition" row gets
// BCM_E_UNIT from both of its calls, and the "second-generation FXS disposition" row then creates
// one entry in the same table and deletes it.
TEST_P(GenerationForms, AreRefusedOnTheOtherGenerationAndServeTheirOwn) {
  for (const Form& form : forms()) {
    SCOPED_TRACE(form.name);
    if (form.generation != generation()) {
      EXPECT_EQ(form.write(), BCM_E_UNIT);
      // This relies on the undo of earlier rows. On generation 1 the flood tunnel row writes to
      // hw::flood_tunnel, and that entry must be gone before the second-generation row expects the
      // table to be empty.
      EXPECT_THAT(form.table.entries(npu), IsEmpty());
      // An undo that both generations have does not answer BCM_E_UNIT for its form, so it is left
      // out here.
      if (form.undo && !form.undo_of_both) {
        EXPECT_EQ(form.undo(), BCM_E_UNIT);
      }
      continue;
    }
    EXPECT_EQ(form.write(), BCM_E_NONE);
    // The two bridge MAC removals end here: they must succeed although no row has added the MAC,
    // and there is no entry to count.
    if (!form.undo) continue;
    EXPECT_THAT(form.table.entries(npu), SizeIs(1));
    EXPECT_EQ(form.undo(), BCM_E_NONE);
    EXPECT_THAT(form.table.entries(npu), IsEmpty());
  }
}

}  // namespace
