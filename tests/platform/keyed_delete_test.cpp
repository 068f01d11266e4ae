// A simulated delete finds its entry by every argument that selects it in the hardware: one that names another
// entry's port, LIF, VSI or handle, or an entry that is not there, is refused and removes nothing.

#include <functional>

#include "asic/bridge.h"
#include "asic/bridge_port.h"
#include "asic/dhcp_snooping.h"
#include "asic/evpn.h"
#include "asic/flood_list.h"
#include "asic/ipmc.h"
#include "asic/l1_port.h"
#include "asic/l2_access.h"
#include "asic/l2_protection.h"
#include "asic/l3intf.h"
#include "asic/lif.h"
#include "asic/mpls_route.h"
#include "asic/multicast.h"
#include "asic/multicast_lif.h"
#include "asic/oam.h"
#include "asic/policer.h"
#include "asic/protection.h"
#include "asic/swoff.h"
#include "asic/tunnel_term.h"
#include "asic/vrrp.h"
#include "sdk/bridge.h"
#include "sdk/bridge_port.h"
#include "sdk/evpn.h"
#include "sdk/flood_list.h"
#include "sdk/ipmc.h"
#include "sdk/l1_port.h"
#include "sdk/l2_access.h"
#include "sdk/l3intf.h"
#include "sdk/lif.h"
#include "sdk/mdt.h"
#include "sdk/mpls_route.h"
#include "sdk/multicast.h"
#include "sdk/multicast_lif.h"
#include "sdk/oam.h"
#include "sdk/policer.h"
#include "sdk/protection.h"
#include "sdk/pseudowire.h"
#include "sdk/swoff.h"
#include "sdk/tunnel_term.h"
#include "sdk/vrrp.h"
#include "support/card_test.h"

namespace {

constexpr uint32_t trans = 3;
constexpr uint32_t npu = 1;

class KeyedDeletes : public testing::Test {
 protected:
  // The hw tables and id pools are reached as globals and not through this member, yet the tests
  // count their entries from empty. They depend on each test having a new card.
  Card card;
};

// One row of the table-driven test. The call in make must leave exactly one entry in the table,
// and remove must take it away again. Several rows share a table, such as hw::egress_member, so an
// entry left behind by one row would make the count wrong for the next.
struct Case {
  const char* name;
  const asic::Table& table;
  std::function<int()> make;
  std::vector<std::function<int()>> refused;  // each answers BCM_E_NOT_FOUND and leaves the entry
  std::function<int()> remove;
};

// What each case makes and names.
constexpr uint32_t intf = 0x4100;
constexpr uint32_t port = 12;
constexpr uint16_t vsi = 40;
constexpr uint32_t pp_port = 21;
constexpr uint32_t bridge_ref = 0x77;
constexpr uint32_t fgid = 0x3001;
// One refused removal names port 0x90, which is the low 16 bits of this value. A match on those
// bits alone would find the member and fail the row.
constexpr uint32_t flood_port = 0x4000090;

// Ids and handles that a row's make receives. They are namespace variables because cases() builds
// all the lambdas before the first make has run: a value captured at that time would still be 0,
// while a variable is read when the lambda is called.
uint32_t giport_lif = 0;
uint16_t swoff_first = 0;
uint16_t swoff_second = 0;
uint64_t port_handle = 0;

// A tunnel goes into a flood group that is there, and only once it is made.
int add_flood_tunnel() {
  uint16_t aging = 0;
  uint32_t mc_encap = 0;
  uint32_t mc_encap_valid = 0;
  // Naming fgid as the bridge's flood group is what puts the group on the NPU. A code other than 0
  // is returned at once, so a failure here shows up as the result of make and not as a missing
  // member.
  if (const int rc = dnxsdk_l2_bridge_create(trans, npu, bridge_ref, vsi, bridge_mcids_t{.flood_mcid = fgid},
                                             /*snoop_mode=*/0, 0, &aging, &mc_encap, &mc_encap_valid))
    return rc;
  // The id goes in already chosen, and the add below names the same 0x84010 as a literal. The two
  // must be changed together.
  uint32_t tunnel_id = 0x84010;
  uint32_t tunnel_data = 0;
  if (const int rc = dnxsdk_l2_bridgeolist_create_tunnel_j2(trans, npu, /*label=*/24001, /*label2=*/0, &tunnel_id,
                                                            &tunnel_data, /*encap_id=*/0, 0, 0, 0))
    return rc;
  return dnxsdk_l2_bridgeolist_add_tunnel_to_fgid(trans, npu, bridge_ref, fgid, flood_port, 0x84010, 0, 0);
}

// Creates the port under interface intf + pp, so pp_port 21 goes with 0x4115, and stores the
// handle in port_handle. The delete has to name that same interface and handle, which is why the
// row passes intf + pp_port and tries plain intf as a refused one.
int make_port(uint32_t pp) {
  const port_properties_t block{};
  uint16_t tm_port = 0;
  return dnxsdk_l1_port_create(trans, npu, pp, 0, 0, 0, 0, /*core=*/0, /*mtu=*/1514, /*port_state=*/1, 0, 0, &tm_port,
                               0, &block, 0, 0, 0, /*mtu_profile=*/0, intf + pp, &port_handle);
}

constexpr uint32_t endpoint_id = 0x31;

// Both address families use the same table and the same endpoint id, so is_ipv6 alone tells the
// two entries apart. Each BFD endpoint row uses this to check that the delete of the other family
// does not find the entry.
int make_endpoint(uint32_t is_ipv6) {
  bfd_endpoint_t endpoint{.endpoint_id = endpoint_id, .is_ipv6 = is_ipv6};
  return dnxsdk_bfd_endpoint_create(npu, &endpoint);
}

// The handle is a parameter by value and the SDK gets the address of this copy, so port_handle
// stays as it was for the calls that follow, whatever the delete does with the pointer.
int delete_port(uint32_t pp, uint32_t named_intf, uint64_t handle) {
  return dnxsdk_l1_port_delete(trans, npu, pp, 0, named_intf, &handle, port_properties_t{});
}

// Replications of a group, selected by the group, interface, RIF, domain and both encapsulations.
constexpr uint32_t mcid = 0x2010;
constexpr uint32_t member_rif = 0x30;
constexpr uint32_t encap = 0x40001;
constexpr uint32_t l2_encap = 0x40002;

int add_l3_member() {
  // The group outlives the replication, since the removals below delete no group. The L2 row
  // therefore meets the group that the L3 row made, and BCM_E_EXISTS from this call is no failure.
  if (const int rc = dnx_ipmc_mc_id_create(trans, npu, mcid, 0); rc != BCM_E_NONE && rc != BCM_E_EXISTS) return rc;
  uint32_t member_port = port;
  uint32_t member_encap = encap;
  return dnx_l3_j2_ipmc_ole_add(trans, npu, mcid, intf, member_rif, &member_port, 1, &member_encap, 0, 0);
}

// The group, interface, RIF and encapsulation are parameters so that a refused call can be off by
// one in a single one of them. The port is the same in all the calls, so the row says nothing
// about it.
int remove_l3_member(uint32_t group, uint32_t member_intf, uint32_t named_rif, uint32_t member_encap) {
  uint32_t member_port = port;
  return dnx_l3_ipmc_ole_remove(trans, npu, group, member_intf, named_rif, &member_port, 1, member_encap, 0, 0);
}

int add_l2_member() {
  if (const int rc = dnx_ipmc_mc_id_create(trans, npu, mcid, 0); rc != BCM_E_NONE && rc != BCM_E_EXISTS) return rc;
  uint32_t member_port = port;
  uint32_t member_encap = encap;
  // The VSI takes the place that the RIF has in the L3 add, and l2_encap comes on top. The group,
  // interface, port and encap are those of add_l3_member, so just the kind and these two values
  // set the replications apart.
  return dnx_l2_j2_ipmc_ole_add(trans, 1, npu, mcid, intf, vsi, 0, l2_encap, &member_port, &member_encap, 1, 0, 0, 0, 0,
                                0);
}

// The group is fixed here, unlike in remove_l3_member. What varies is the interface, the domain
// and the two encapsulations, again one at a time.
int remove_l2_member(uint32_t member_intf, uint32_t domain, uint32_t member_l2_encap, uint32_t member_encap) {
  uint32_t member_port = port;
  return dnx_l2_ipmc_ole_remove(trans, 1, npu, mcid, member_intf, domain, 0, member_l2_encap, &member_port, 1, 0, 0,
                                member_encap, 0, 0);
}

// An ingress group's replication, selected by the group and the LIF.
constexpr uint32_t ingress_mcid = 0x2020;

int add_ingress_member() {
  // Makes the group before its first member and accepts one that is there. No delete of the group
  // follows, and the EVPN and BVI rows further down name ingress_mcid without making it
  // themselves.
  if (const int rc = dnx_ipmc_ingress_mc_id_create(trans, npu, ingress_mcid, 0); rc != BCM_E_NONE && rc != BCM_E_EXISTS)
    return rc;
  return dnxsdk_l2_multicast_ingress_add(trans, npu, ingress_mcid, port, encap);
}

// The egress in-LIF of an out-LIF, selected by its id.
uint32_t egress_inlif = 0;

// The interface and the 0x1234 repeat what the create was given, so the id is the one thing that a
// refused call changes.
int delete_egress_inlif(uint32_t inlif) { return dnxsdk_l2_egress_inlif_delete(npu, intf, 0x1234, &inlif); }

// A VLAN port's LIF, and the first generation's ESEM entry on one.
constexpr uint32_t vlan_port_gport = 0x44806300;
// This is vlan_port_gport + 1, the very gport that the refused delete of the "VLAN port" row
// names. The ESEM row leaves its LIF behind, so it has to run after that row; otherwise the delete
// would find a LIF and not answer BCM_E_NOT_FOUND.
constexpr uint32_t esem_gport = 0x44806301;

// Serves the "VLAN port" row, the ESEM row and the IP subscriber test, each with a gport of its
// own.
int make_vlan_port(uint32_t gport) {
  return dnxsdk_l2_remote_vlan_port_create(trans, npu, /*owner_npu=*/0, port, gport, /*core=*/0, pp_port);
}

int esem_add_del(uint32_t gport, bool add) { return dnxsdk_esem_add_del(trans, npu, port, vsi, gport, add); }

int add_del_bundle_etm_entries(uint32_t sub_intf, uint32_t gport, bool add) {
  // The bundle is intf in both the add and the delete. The row changes the sub-interface in one
  // refused call and the gport in the other, which shows that both select the entries.
  return dnxsdk_trunk_etm_flp_entry_add_del(trans, npu, sub_intf, /*bundle=*/intf, gport, /*is_sub_interface=*/true,
                                            add);
}

// A multicast TX interface's LIF, selected by its gport, and its second-generation extension, by its index.
constexpr uint32_t tx_lif_gport = 0x44806310;
uint32_t extension_index = 0;

int make_tx_lif() {
  // The SDK takes the gport through a writable pointer, so the constant is copied first. The
  // delete names the constant and not what the create left in the copy, so the LIF has to be made
  // under the value that went in.
  uint32_t gport = tx_lif_gport;
  uint32_t encap_id = 0;
  return dnxsdk_l2_vlan_port_create(trans, npu, /*port=*/0xFFFFFFFF, /*egress_only=*/true, /*vsi=*/0, &gport, &encap_id,
                                    0, 0, 0, 0, 0);
}

// A compressed IPv6 source, selected by its id and by whether a bridge or a router compresses it.
int source_compression(bool add, uint32_t flags, uint32_t compressed_id) {
  // The add and the remove fill in the same record, and the IPv6 source is equal in all the calls.
  // What selects the entry is thus the id and the flag: id 5 added without bcm_ipmc_l2 is not
  // found by a remove of id 5 with it, nor the other way round.
  bcm_ipmc_addr_t record;
  bcm_ipmc_addr_t_init(&record);
  record.flags = flags;
  // The compressed id travels in the field for the IPv4 source, while the full source goes into
  // s_ip6_addr.
  record.s_ip_addr = compressed_id;
  record.s_ip6_addr = {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return add ? bcm_ipmc_config_add(npu, &record) : bcm_ipmc_config_remove(npu, &record);
}

// A RIF's BFD station, selected by its id and RIF.
constexpr uint16_t station_rif = 5;
uint32_t station_id = 0;

int delete_station(uint16_t rif, uint32_t id) { return dnxsdk_bfd_ietf_bob_station_delete_rif(trans, npu, rif, id); }

// A BVI's recycle LIF, selected by the LIF, its VSI and its RIF.
uint32_t recycle_lif = 0;

// The bridge, port and port class repeat those of the create in the "BVI's recycle LIF" row. The
// VSI, the RIF and the LIF are parameters, and each refused call is off by one in one of them.
int delete_recycle_lif(uint16_t named_vsi, uint16_t rif, uint32_t lif) {
  return dnxsdk_l2_bridge_recycle_lif_delete(trans, npu, named_vsi, bridge_ref, port, /*port_class=*/4, rif,
                                             /*is_routed=*/true, lif);
}

// The member is selected by its pair of ids and its port. The row also tries the first id in both
// places and a pair that starts with the second id, so a match on one id of the pair is not enough
// to remove the entry.
int swoff_delete(uint16_t first, uint16_t second, uint16_t pp) {
  return dnxsdk_bundle_swoff_up_down_delete(npu, /*core=*/0, 0, 0, 0, 0, 0, 0, first, second, pp, /*last=*/true);
}

// A GRE terminator of VRF 1.
bcm_tunnel_terminator_t terminator() {
  // Returned by value, so each refused delete can change one field of its own copy and leave the
  // key of the other calls as it is. The init call comes first because it sets the fields that are
  // not assigned here.
  bcm_tunnel_terminator_t gre;
  bcm_tunnel_terminator_t_init(&gre);
  gre.vrf = 1;
  gre.dip = 0xC0000202;
  gre.dip_mask = 0xFFFFFFFF;
  gre.type = 9;
  return gre;
}

int delete_terminator(const bcm_tunnel_terminator_t& terminator) {
  return dnxsdk_tunnel_term_delete(npu, &terminator, /*recycle_rif=*/7, /*term_attr=*/0);
}

// The test runs the rows in this order on one card. A make can set up more than the entry that its
// row counts, and that part stays for the rows after it: the bridge of the flood list member, the
// multicast groups, the LIF under the ESEM entry. A new row must not expect a table to be empty
// that one of these has filled.
std::vector<Case> cases() {
  return {
      {"giport",
       hw::giport,
       [] {
         // The RIF that comes back is dropped, since the delete names the entry by interface, port
         // and LIF. The refused calls try port 13, the next LIF and interface 0x4101 in turn.
         uint32_t rif = 0;
         return dnxsdk_giport_create(trans, npu, intf, port, &giport_lif, &rif);
       },
       {[] { return dnxsdk_giport_delete(trans, npu, intf, port + 1, giport_lif); },
        [] { return dnxsdk_giport_delete(trans, npu, intf, port, giport_lif + 1); },
        [] { return dnxsdk_giport_delete(trans, npu, intf + 1, port, giport_lif); }},
       [] { return dnxsdk_giport_delete(trans, npu, intf, port, giport_lif); }},
      {"swoff member",
       hw::swoff_member,
       [] {
         // This one create hands out both ids, and the matching delete must give both back: the
         // test ends by checking that hw::swoff_entry_ids has none in use.
         return dnxsdk_bundle_swoff_up_down_create(npu, 0, &swoff_first, &swoff_second, pp_port, 0, 0, 0, 0, 0, 0, 0, 0,
                                                   /*first=*/true);
       },
       {[] { return swoff_delete(swoff_first, swoff_second, pp_port + 1); },
        [] { return swoff_delete(swoff_first, swoff_first, pp_port); },
        [] { return swoff_delete(swoff_second, swoff_second + 1, pp_port); }},
       [] { return swoff_delete(swoff_first, swoff_second, pp_port); }},
      {"L1 port",
       hw::l1_port,
       [] { return make_port(pp_port); },
       {[] { return delete_port(pp_port, intf, port_handle); },
        [] { return delete_port(pp_port, intf + pp_port, port_handle + 1); },
        [] { return delete_port(pp_port + 1, intf + pp_port + 1, port_handle); }},
       [] { return delete_port(pp_port, intf + pp_port, port_handle); }},
      {"flood list member",
       hw::flood_list_member,
       [] { return add_flood_tunnel(); },
       {[] { return dnxsdk_l2_bridgeolist_remove_tunnel_from_fgid(trans, npu, bridge_ref, fgid, 0x90, 0x84010, 0); },
        [] {
          // The port and the tunnel are right here and the group alone is off, 0x3002 in place of
          // 0x3001.
          return dnxsdk_l2_bridgeolist_remove_tunnel_from_fgid(trans, npu, bridge_ref, fgid + 1, flood_port, 0x84010,
                                                               0);
        }},
       [] {
         return dnxsdk_l2_bridgeolist_remove_tunnel_from_fgid(trans, npu, bridge_ref, fgid, flood_port, 0x84010, 0);
       }},
      {"encapsulation of an offloaded group",
       hw::swoff_mcid_encap,
       [] { return dnxsdk_mcidswoff_encap_attach(npu, /*word_1=*/7, /*byte_1=*/1, /*word_2=*/8, /*byte_2=*/2, 0x900); },
       {[] { return dnxsdk_mcidswoff_encap_detach(npu, 6, 1, 8, 2, 0x900); },
        [] { return dnxsdk_mcidswoff_encap_detach(npu, 7, 1, 8, 3, 0x900); },
        [] { return dnxsdk_mcidswoff_encap_detach(npu, 7, 1, 8, 2, 0x901); }},
       [] { return dnxsdk_mcidswoff_encap_detach(npu, 7, 1, 8, 2, 0x900); }},
      {"IPv4 BFD endpoint",
       hw::bfd_endpoint,
       [] { return make_endpoint(/*is_ipv6=*/0); },
       {[] { return dnxsdk_ipv6_bfd_endpoint_delete(npu, endpoint_id); },
        [] { return dnxsdk_bfd_endpoint_delete(npu, endpoint_id + 1, /*bfd_f32=*/0); }},
       [] { return dnxsdk_bfd_endpoint_delete(npu, endpoint_id, /*bfd_f32=*/0); }},
      {"IPv6 BFD endpoint",
       hw::bfd_endpoint,
       [] { return make_endpoint(/*is_ipv6=*/1); },
       {[] { return dnxsdk_bfd_endpoint_delete(npu, endpoint_id, /*bfd_f32=*/0); },
        [] { return dnxsdk_ipv6_bfd_endpoint_delete(npu, endpoint_id + 1); }},
       [] { return dnxsdk_ipv6_bfd_endpoint_delete(npu, endpoint_id); }},
      {"remote MEP",
       hw::cfm_rmep,
       [] {
         // Both outputs are dropped. The delete passes 0 for the timer leaf and is found by
         // hardware id 31 alone, yet the leaf must be freed with the entry, because the test
         // checks hw::cfm_timer_leaves at the end.
         uint32_t out = 0;
         uint64_t leaf = 0;
         return dnxsdk_cfm_rmep_create(npu, /*name=*/2, /*lmep_id=*/21, /*hw_rmep_id=*/31, /*ccm_period=*/3, &out,
                                       &leaf, intf, /*level=*/3, /*dir=*/1, /*is_new=*/1);
       },
       {[] { return dnxsdk_cfm_rmep_delete(npu, /*hw_rmep_id=*/32, /*timer_leaf=*/0); }},
       [] { return dnxsdk_cfm_rmep_delete(npu, /*hw_rmep_id=*/31, /*timer_leaf=*/0); }},
      {"L3 replication",
       hw::egress_member,
       add_l3_member,
       {[] { return remove_l3_member(mcid + 1, intf, member_rif, encap); },
        [] { return remove_l3_member(mcid, intf + 1, member_rif, encap); },
        [] { return remove_l3_member(mcid, intf, member_rif + 1, encap); },
        [] { return remove_l3_member(mcid, intf, member_rif, encap + 1); }},
       [] { return remove_l3_member(mcid, intf, member_rif, encap); }},
      {"L2 replication",
       hw::egress_member,
       add_l2_member,
       {[] { return remove_l2_member(intf + 1, vsi, l2_encap, encap); },
        [] { return remove_l2_member(intf, vsi + 1, l2_encap, encap); },
        [] { return remove_l2_member(intf, vsi, l2_encap + 1, encap); },
        [] { return remove_l2_member(intf, vsi, l2_encap, encap + 1); }},
       [] { return remove_l2_member(intf, vsi, l2_encap, encap); }},
      {"ingress replication",
       hw::ingress_member,
       add_ingress_member,
       {[] { return dnxsdk_l2_multicast_ingress_delete(trans, npu, ingress_mcid + 1, port, encap); },
        [] { return dnxsdk_l2_multicast_ingress_delete(trans, npu, ingress_mcid, port, encap + 1); }},
       [] { return dnxsdk_l2_multicast_ingress_delete(trans, npu, ingress_mcid, port, encap); }},
      {"EVPN tunnel in an ingress group",
       hw::ingress_member,
       [] { return dnxsdk_update_evpn_tunnel_lif_to_ingress_fgid(trans, npu, encap, ingress_mcid, mcolist_add); },
       {[] {
          // Adding and removing are one SDK call, told apart by its last argument. A refused
          // removal must therefore not add something under the LIF or group that it names either,
          // which the comparison of the whole table in the test would show.
          return dnxsdk_update_evpn_tunnel_lif_to_ingress_fgid(trans, npu, encap + 1, ingress_mcid, mcolist_remove);
        },
        [] {
          return dnxsdk_update_evpn_tunnel_lif_to_ingress_fgid(trans, npu, encap, ingress_mcid + 1, mcolist_remove);
        }},
       [] { return dnxsdk_update_evpn_tunnel_lif_to_ingress_fgid(trans, npu, encap, ingress_mcid, mcolist_remove); }},
      {"EVPN tunnels of a snooping route",
       hw::evpn_tunnel_member,
       [] { return dnxsdk_update_evpn_tunnel_lif_to_mcolist(trans, bridge_ref, npu, ingress_mcid, mcid, mcolist_add); },
       {[] {
          // Here another bridge is named and both groups are right; the next call keeps the bridge
          // and names mcid + 1. The ingress group is the same in both.
          return dnxsdk_update_evpn_tunnel_lif_to_mcolist(trans, bridge_ref + 1, npu, ingress_mcid, mcid,
                                                          mcolist_remove);
        },
        [] {
          return dnxsdk_update_evpn_tunnel_lif_to_mcolist(trans, bridge_ref, npu, ingress_mcid, mcid + 1,
                                                          mcolist_remove);
        }},
       [] {
         return dnxsdk_update_evpn_tunnel_lif_to_mcolist(trans, bridge_ref, npu, ingress_mcid, mcid, mcolist_remove);
       }},
      {"BVI recycle LIF of a snooping route",
       hw::bvi_recycle_member,
       [] { return dnxsdk_update_bvi_recycle_lif_to_mcolist(trans, bridge_ref, npu, ingress_mcid, mcolist_add, 1, 0); },
       {[] {
          return dnxsdk_update_bvi_recycle_lif_to_mcolist(trans, bridge_ref + 1, npu, ingress_mcid, mcolist_remove, 1,
                                                          0);
        },
        [] {
          return dnxsdk_update_bvi_recycle_lif_to_mcolist(trans, bridge_ref, npu, ingress_mcid + 1, mcolist_remove, 1,
                                                          0);
        }},
       [] {
         return dnxsdk_update_bvi_recycle_lif_to_mcolist(trans, bridge_ref, npu, ingress_mcid, mcolist_remove, 1, 0);
       }},
      {"egress in-LIF",
       hw::egress_inlif,
       [] {
         // The id comes back through the last argument. It is the part of the entry that the
         // delete is found by, so the row needs just one refused call.
         return dnxsdk_l2_egress_inlif_add(trans, npu, 0x1234, port, intf, 0, 0, 0, 0, false, false, &egress_inlif);
       },
       {[] { return delete_egress_inlif(egress_inlif + 1); }},
       [] { return delete_egress_inlif(egress_inlif); }},
      {"VLAN range",
       hw::vlan_range,
       [] { return dnxsdk_l2_vlan_ranges_handle(trans, npu, port, 100, 199, 1, /*add=*/true); },
       {[] { return dnxsdk_l2_vlan_ranges_handle(trans, npu, port, 100, 198, 1, /*add=*/false); },
        [] { return dnxsdk_l2_vlan_ranges_handle(trans, npu, port, 100, 199, 2, /*add=*/false); }},
       [] { return dnxsdk_l2_vlan_ranges_handle(trans, npu, port, 100, 199, 1, /*add=*/false); }},
      {"bundle sub-interface's ETM entries",
       hw::bundle_etm_recycle,
       [] { return add_del_bundle_etm_entries(intf + 1, vlan_port_gport, /*add=*/true); },
       {[] { return add_del_bundle_etm_entries(intf + 2, vlan_port_gport, /*add=*/false); },
        [] { return add_del_bundle_etm_entries(intf + 1, vlan_port_gport + 1, /*add=*/false); }},
       [] { return add_del_bundle_etm_entries(intf + 1, vlan_port_gport, /*add=*/false); }},
      {"VLAN port",
       hw::lif,
       [] { return make_vlan_port(vlan_port_gport); },
       {[] { return dnxsdk_vlan_port_delete(trans, npu, vlan_port_gport + 1, 0, 0); }},
       [] { return dnxsdk_vlan_port_delete(trans, npu, vlan_port_gport, 0, 0); }},
      {"multicast TX LIF",
       hw::lif,
       make_tx_lif,
       {[] { return dnx_ipmc_encap_delete(npu, trans, tx_lif_gport + 1); }},
       [] { return dnx_ipmc_encap_delete(npu, trans, tx_lif_gport); }},
      {"multicast encapsulation extension",
       hw::encap_extension,
       [] { return dnx_multicast_encap_extension_add(trans, npu, member_rif, encap, /*flags=*/0, &extension_index); },
       {[] { return bcm_multicast_encap_extension_destroy(npu, /*flags=*/0, extension_index + 1); }},
       [] { return bcm_multicast_encap_extension_destroy(npu, /*flags=*/0, extension_index); }},
      {"router's compressed source",
       hw::source_compression,
       [] { return source_compression(/*add=*/true, /*flags=*/0, /*compressed_id=*/5); },
       {[] { return source_compression(/*add=*/false, bcm_ipmc_l2, 5); },
        [] { return source_compression(/*add=*/false, 0, 6); }},
       [] { return source_compression(/*add=*/false, 0, 5); }},
      {"bridge's compressed source",
       hw::source_compression,
       [] { return source_compression(/*add=*/true, bcm_ipmc_l2, /*compressed_id=*/5); },
       {[] { return source_compression(/*add=*/false, 0, 5); }},
       [] { return source_compression(/*add=*/false, bcm_ipmc_l2, 5); }},
      {"BVI's recycle LIF",
       hw::lif,
       [] {
         // The encapsulation id is not needed again. The LIF goes to recycle_lif, which remove and
         // the three refused deletes read.
         uint32_t encap_id = 0;
         return dnxsdk_l2_bridge_recycle_lif_create(trans, npu, vsi, bridge_ref, port, /*port_class=*/4, member_rif,
                                                    &recycle_lif, &encap_id, /*is_routed=*/true);
       },
       {[] { return delete_recycle_lif(vsi + 1, member_rif, recycle_lif); },
        [] { return delete_recycle_lif(vsi, member_rif + 1, recycle_lif); },
        [] { return delete_recycle_lif(vsi, member_rif, recycle_lif + 1); }},
       [] { return delete_recycle_lif(vsi, member_rif, recycle_lif); }},
      {"RIF's BFD station",
       hw::station,
       [] { return dnxsdk_bfd_ietf_bob_station_add_rif(trans, npu, station_rif, &station_id, /*which=*/0); },
       {[] { return delete_station(station_rif + 1, station_id); },
        [] { return delete_station(station_rif, station_id + 1); }},
       [] { return delete_station(station_rif, station_id); }},
      // Its LIF stays: this row comes last among those of hw::lif.
      {"first generation's ESEM entry",
       hw::esem,
       [] {
         // The ESEM entry sits on a VLAN port's LIF, so the LIF is made first and a failure to
         // make it becomes the result of the row. The refused removal names gport 0x44806302,
         // where no row has made a LIF or an entry.
         if (const int rc = make_vlan_port(esem_gport)) return rc;
         return esem_add_del(esem_gport, /*add=*/true);
       },
       {[] { return esem_add_del(esem_gport + 1, /*add=*/false); }},
       [] { return esem_add_del(esem_gport, /*add=*/false); }},
      {"tunnel terminator, by its match, type and family",
       hw::tunnel_terminator,
       [] {
         const bcm_tunnel_terminator_t gre = terminator();
         // Recycle RIF 7 is also what delete_terminator passes, so the refused deletes differ from
         // this create in nothing but the field that they change.
         return dnxsdk_tunnel_term_create(npu, &gre, /*decap_fec_id=*/0, 0, 0, 0, /*redirect_fec_id=*/0,
                                          /*recycle_rif=*/7, /*replace=*/false);
       },
       {[] {
          bcm_tunnel_terminator_t other = terminator();
          // The destination moves from 0xC0000202 to 0xC0000203. The mask covers all 32 bits, so
          // the neighbouring address is a different match.
          other.dip += 1;
          return delete_terminator(other);
        },
        [] {
          bcm_tunnel_terminator_t ip_in_ip = terminator();
          // The address, mask and VRF stay the same, so the refusal can come from the type alone.
          ip_in_ip.type = 3;
          return delete_terminator(ip_in_ip);
        },
        [] {
          bcm_tunnel_terminator_t ipv6 = terminator();
          // Sets the family flag and leaves the match and the type as they were, so the family has
          // to be part of what selects the entry.
          ipv6.flags |= 0x800000;
          return delete_terminator(ipv6);
        }},
       [] { return delete_terminator(terminator()); }},
  };
}

// Takes each row through the same steps: make one entry, try the refused deletes, remove the
// entry, and remove it once more. For "VLAN range" the range 100 to 199 is added, deletes of 100
// to 198 and of 100 to 199 with another id are refused, the exact one succeeds, and its repetition
// answers BCM_E_NOT_FOUND.
TEST_F(KeyedDeletes, ADeleteNamingAnotherEntryOrNoneIsRefusedAndTheOneThatNamesItRemovesIt) {
  for (const Case& each : cases()) {
    SCOPED_TRACE(each.name);
    // An assertion, because without the entry all the refused deletes would answer BCM_E_NOT_FOUND
    // for the wrong reason and seem to pass.
    ASSERT_EQ(each.make(), BCM_E_NONE);
    // Keeps the values of the entry and not just the count, so a refused delete that changed a
    // field and left the entry in place is noticed too.
    const std::vector<Values> made = each.table.entries(npu);
    ASSERT_THAT(made, SizeIs(1));
    for (size_t i = 0; i < each.refused.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(each.refused[i](), BCM_E_NOT_FOUND);
      EXPECT_EQ(each.table.entries(npu), made);
    }
    EXPECT_EQ(each.remove(), BCM_E_NONE);
    EXPECT_THAT(each.table.entries(npu), IsEmpty());
    // The arguments that just worked must not work twice; a second success would mean that the
    // delete does not look for its entry.
    EXPECT_EQ(each.remove(), BCM_E_NOT_FOUND);
  }
  // Each id went with its entry, and each refused delete freed none.
  EXPECT_EQ(hw::giport_ids.in_use(), 0);
  EXPECT_EQ(hw::swoff_entry_ids.in_use(), 0);
  EXPECT_EQ(hw::cfm_timer_leaves.in_use(), 0);
  EXPECT_EQ(hw::egress_inlif_ids.in_use(), 0);
  EXPECT_EQ(hw::station_ids.in_use() + hw::bridge_recycle_lifs.in_use(), 0);
  // A refused delete that freed the id it named, such as giport_lif + 1, could leave the count of
  // ids in use correct, so the bad frees are checked separately.
  EXPECT_EQ(hw::giport_ids.bad_frees() + hw::swoff_entry_ids.bad_frees() + hw::egress_inlif_ids.bad_frees(), 0);
}

// A second-generation add of a replication that the group holds already is refused, of either kind.
TEST_F(KeyedDeletes, ASecondAddOfAReplicationIsRefused) {
  ASSERT_EQ(add_l3_member(), BCM_E_NONE);
  // The helper passes over BCM_E_EXISTS from the group create, so this answer comes from the add
  // of the replication itself.
  EXPECT_EQ(add_l3_member(), BCM_E_EXISTS);
  // Succeeds although the L3 replication has the same group, interface, port and encapsulation:
  // the two kinds are separate entries, hence the count of 2 below.
  ASSERT_EQ(add_l2_member(), BCM_E_NONE);
  EXPECT_EQ(add_l2_member(), BCM_E_EXISTS);
  EXPECT_THAT(hw::egress_member.entries(npu), SizeIs(2));
}

// A bridge's delete takes the MAC entries of the VSI that it names, so one that names another bridge's VSI would
// empty that bridge.
TEST_F(KeyedDeletes, ABridgeIsDeletedOnlyUnderItsOwnVsiAndTakesOnlyItsOwnMacs) {
  const auto create = [](uint32_t bridge_id, uint16_t bridge_vsi) {
    uint16_t aging = 0;
    uint32_t mc_encap = 0;
    uint32_t mc_encap_valid = 0;
    return dnxsdk_l2_bridge_create(trans, npu, bridge_id, bridge_vsi, bridge_mcids_t{}, /*snoop_mode=*/0, 0, &aging,
                                   &mc_encap, &mc_encap_valid);
  };
  const auto remove = [](uint32_t bridge_id, uint16_t bridge_vsi) {
    return dnxsdk_l2_bridge_delete(trans, npu, bridge_id, bridge_mcids_t{}, bridge_vsi, 0, 0, 0, 0, 0, 0, 0, 0);
  };
  const auto add_mac = [](uint16_t bridge_vsi, const char* address) {
    const mac_addr_t mac_address = mac(address);
    return dnxsdk_l2_bridge_mac_add(trans, npu, bridge_vsi, /*dest_fec=*/0x1001, &mac_address, 0, /*is_static=*/1, 0, 0,
                                    0, 0, 0, 0, 0, 0, 0, 0);
  };
  // Two bridges on neighbouring VSIs, 40 and 41, with one MAC each, so a delete that reaches into
  // the wrong bridge changes a count or leaves the wrong entry.
  ASSERT_EQ(create(1, vsi), BCM_E_NONE);
  ASSERT_EQ(create(2, vsi + 1), BCM_E_NONE);
  ASSERT_EQ(add_mac(vsi, "02:00:00:00:00:01"), BCM_E_NONE);
  ASSERT_EQ(add_mac(vsi + 1, "02:00:00:00:00:02"), BCM_E_NONE);

  // Bridge 1 is there and so is VSI 41, but they do not belong together. The call has to be
  // refused before it takes the MACs of VSI 41, which the two counts after it confirm.
  EXPECT_EQ(remove(1, vsi + 1), BCM_E_NOT_FOUND);
  EXPECT_THAT(hw::bridge.entries(npu), SizeIs(2));
  EXPECT_THAT(hw::bridge_mac.entries(npu), SizeIs(2));

  EXPECT_EQ(remove(1, vsi), BCM_E_NONE);
  EXPECT_THAT(hw::bridge.entries(npu), ElementsAre(Has({{"bridge_id", 2}})));
  // The MAC of VSI 40 went with bridge 1, without a delete of its own, and the one of VSI 41
  // stayed.
  EXPECT_THAT(hw::bridge_mac.entries(npu), ElementsAre(Has({{"vsi", vsi + 1}})));
}

// A VSI is one bridge's, and its settings are the bridge's: without the bridge on the NPU they are refused, but for
// the IGMP-snooping profile, which the bridge's delete sets back to 0 after the bridge went.
TEST_F(KeyedDeletes, AVsiIsOneBridgesAndItsSettingsNeedThatBridge) {
  const auto create = [](uint32_t bridge_id, bridge_mcids_t groups = {}) {
    uint16_t aging = 0;
    uint32_t mc_encap = 0;
    uint32_t mc_encap_valid = 0;
    return dnxsdk_l2_bridge_create(trans, npu, bridge_id, vsi, groups, /*snoop_mode=*/0, 0, &aging, &mc_encap,
                                   &mc_encap_valid);
  };
  // Makes the five writes on one NPU and returns their codes. A braced list is evaluated from left
  // to right, so the codes stand in the order of the calls, with the IGMP-snooping profile last.
  const auto settings = [](uint32_t on_npu) {
    uint16_t cycles = 0;
    return std::vector<int>{
        dnxsdk_l2_mac_limit_set(on_npu, vsi, /*limit=*/100),
        dnxsdk_l2_mac_distrib_refresh_set(on_npu, vsi, /*refresh=*/1),
        dnxsdk_l2bridge_update_mac_aging_cycles(trans, on_npu, /*cycles=*/4, vsi, /*bridge_id=*/1, /*enable=*/1,
                                                &cycles),
        dnxsdk_l2bridge_update_flood_disable(trans, on_npu, vsi, /*flood_mcid=*/5000, /*flood_kind=*/4, 1),
        dnx_l2_bd_igmp_snoop_pgm(trans, on_npu, vsi, /*profile=*/0, /*flood_mcid=*/5000),
    };
  };
  const bridge_mcids_t groups{.flood_mcid = 5000,
                              .bd_egress_mcid = no_multicast_group,
                              .snoop_mcid = no_multicast_group,
                              .snoop_copy_mcid = no_multicast_group};

  EXPECT_THAT(settings(npu), ElementsAre(BCM_E_NOT_FOUND, BCM_E_NOT_FOUND, BCM_E_NOT_FOUND, BCM_E_NOT_FOUND, 0));
  // An NPU number that the card does not have is answered with BCM_E_UNIT by all five, including
  // the profile write that needs no bridge.
  EXPECT_THAT(settings(/*on_npu=*/9), testing::Each(BCM_E_UNIT));
  // The one entry comes from the profile write, which shows that the four refused settings left
  // nothing in the table.
  EXPECT_THAT(hw::bridge_settings.entries(npu), ElementsAre(Has({{"setting", 4}})));
  EXPECT_EQ(dnxsdk_delete_fmq_from_ingress_multicast(trans, npu, groups), BCM_E_NOT_FOUND);

  ASSERT_EQ(create(1, groups), BCM_E_NONE);
  // Bridge id 2 is free, but the lambda names VSI 40 again and bridge 1 holds that, so the create
  // is refused and the first bridge stays as it was.
  EXPECT_EQ(create(2), BCM_E_EXISTS);
  EXPECT_THAT(hw::bridge.entries(npu), ElementsAre(Has({{"bridge_id", 1}})));
  EXPECT_THAT(settings(npu), testing::Each(BCM_E_NONE));
  EXPECT_EQ(dnxsdk_delete_fmq_from_ingress_multicast(trans, npu, groups), BCM_E_NONE);
  EXPECT_THAT(hw::bridge_settings.entries(npu), SizeIs(6));
  EXPECT_THAT(settings(/*on_npu=*/0),
              ElementsAre(BCM_E_NOT_FOUND, BCM_E_NOT_FOUND, BCM_E_NOT_FOUND, BCM_E_NOT_FOUND, 0))
      << "the bridge is on NPU 1 alone";
}

TEST_F(KeyedDeletes, ABridgePortJoinsOnlyAVsiWhoseBridgeTheNpuHolds) {
  const auto add_port = [](uint32_t on_npu, uint16_t port_vsi) {
    return dnxsdk_l2_bridge_port_add(trans, on_npu, port_vsi, pp_port, /*lif=*/0x44801234, 0, 0, 0, /*learn=*/1);
  };
  uint16_t aging = 0;
  uint32_t mc_encap = 0;
  uint32_t mc_encap_valid = 0;
  ASSERT_EQ(dnxsdk_l2_bridge_create(trans, npu, /*bridge_id=*/1, vsi, bridge_mcids_t{}, /*snoop_mode=*/0, 0, &aging,
                                    &mc_encap, &mc_encap_valid),
            BCM_E_NONE);
  // Three ways to miss the bridge: a VSI that has none, NPU 0, which the card has but where the
  // bridge was not made, and NPU 9, which it does not have. The last is told apart by its code.
  EXPECT_EQ(add_port(npu, vsi + 1), BCM_E_NOT_FOUND);
  EXPECT_EQ(add_port(/*on_npu=*/0, vsi), BCM_E_NOT_FOUND);
  EXPECT_EQ(add_port(/*on_npu=*/9, vsi), BCM_E_UNIT);
  EXPECT_THAT(hw::bridge_port.entries(0), IsEmpty());
  EXPECT_EQ(add_port(npu, vsi), BCM_E_NONE);
  // Exactly one entry may be there, so this also shows that the refused add for VSI 41 on the same
  // NPU wrote nothing.
  EXPECT_THAT(hw::bridge_port.entries(npu), ElementsAre(Has({{"vsi", vsi}, {"lif", 0x44801234}})));
}

// Each way into a flood group: a bridge port's flooding, its egress member, a pseudowire's member, a BVI's
// replication.
TEST_F(KeyedDeletes, AFloodMemberJoinsOnlyAGroupThatTheNpuHolds) {
  // Each join takes the NPU as its argument, so the same call can be tried before the group is
  // made, on an NPU without the group, on one that the card lacks, and last where the group is.
  const struct {
    const char* name;
    std::function<int(uint32_t on_npu)> join;
  } joins[] = {
      {"bridge port",
       [](uint32_t on_npu) {
         return dnxsdk_l2_bridge_port_update_multicast(trans, on_npu, /*port=*/13, /*lif=*/0x44805001,
                                                       /*mc_encap=*/0x40005001, /*group=*/5000, 0, /*remove=*/0);
       }},
      {"egress member",
       [](uint32_t on_npu) { return dnxsdk_l2_multicast_egress_add(trans, on_npu, /*group=*/5000, /*port=*/14, 0); }},
      {"pseudowire",
       [](uint32_t on_npu) {
         uint32_t mc_cud = 0;
         return dnxsdk_l2_bport_add_to_mcg(trans, on_npu, flood_port, /*member_port=*/0x44805002, /*group=*/5000,
                                           /*replication=*/1, /*member_encap=*/0x40005002, 0, &mc_cud);
       }},
      {"BVI",
       [](uint32_t on_npu) {
         return dnxsdk_l2_bridge_bvi_update_ing_mcast_replication(trans, on_npu, /*bridge_id=*/1, /*mcid=*/5000,
                                                                  /*encap_id=*/0x40003001, /*enable=*/1);
       }},
  };
  // No NPU holds group 5000 yet, and a join must not make it.
  for (const auto& each : joins) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(each.join(npu), BCM_E_NOT_FOUND);
    EXPECT_EQ(each.join(/*on_npu=*/9), BCM_E_UNIT);
  }
  uint16_t aging = 0;
  uint32_t mc_encap = 0;
  uint32_t mc_encap_valid = 0;
  // The group comes onto NPU 1 as the flood group of this bridge.
  ASSERT_EQ(dnxsdk_l2_bridge_create(trans, npu, /*bridge_id=*/1, vsi, bridge_mcids_t{.flood_mcid = 5000},
                                    /*snoop_mode=*/0, 0, &aging, &mc_encap, &mc_encap_valid),
            BCM_E_NONE);
  for (const auto& each : joins) {
    SCOPED_TRACE(each.name);
    // NPU 0 is still refused now that NPU 1 has the group: a group held by one NPU does not serve
    // another.
    EXPECT_EQ(each.join(/*on_npu=*/0), BCM_E_NOT_FOUND);
    EXPECT_EQ(each.join(npu), BCM_E_NONE);
  }
  EXPECT_THAT(hw::flood_member.entries(0), IsEmpty());
  EXPECT_THAT(hw::bvi_replication.entries(npu), ElementsAre(Has({{"mcid", 5000}})));
  // Four joins leave three members, since the BVI's replication is in a table of its own. The
  // pseudowire's member port 0x44805002 is held as 0x5002, its low 16 bits.
  EXPECT_THAT(hw::flood_member.entries(npu),
              ElementsAre(Has({{"group", 5000}, {"port", 13}}), Has({{"port", 14}}), Has({{"port", 0x5002}})));
}

// A bridge port's learn information, DHCP snooping and orientation are held in its LIF, and a DHCP binding is a
// client's on a LIF.
TEST_F(KeyedDeletes, ABridgePortsLifSettingsNeedTheLif) {
  // The lambdas capture this by reference, so one list of settings serves twice: first with a LIF
  // that was never made, later with the one that the create puts here.
  uint32_t lif = 0;
  const struct {
    const char* name;
    const asic::Table& table;
    std::function<int(uint32_t on_npu)> write;
  } settings[] = {
      {"learn information", hw::learn_info,
       [&](uint32_t on_npu) {
         return dnxsdk_l2_intf_learn_info_modify(trans, on_npu, pp_port, /*learn_fec=*/0x4001, /*add=*/1, lif);
       }},
      {"DHCP snooping", hw::bridge_port_dhcp_snoop,
       [&](uint32_t on_npu) { return dnxsdk_l2_bridge_port_update_dhcp_snoop(trans, on_npu, lif, /*enable=*/1); }},
      {"orientation", hw::lif_orientation,
       [&](uint32_t on_npu) {
         return dnxsdk_l2_bridge_port_update_orientation(trans, on_npu, lif, /*orientation=*/1, /*is_hub=*/0);
       }},
      {"DHCP binding", hw::dhcp_binding,
       [&](uint32_t on_npu) {
         // The binding is given asic::lif_of(lif), while the other three settings pass lif as it
         // is.
         return dnxsdk_l2_dhcp_bind_data_add_del(on_npu, /*add=*/1, asic::lif_of(lif), /*sip=*/0x0A000001,
                                                 /*src_mac=*/0x0605040302);
       }},
  };
  // Has the plain LIF form but was made by no call, so what the writes must miss is the LIF
  // itself.
  lif = asic::plain_lif_form | 0x3456;
  for (const auto& each : settings) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(each.write(npu), BCM_E_NOT_FOUND);
    EXPECT_EQ(each.write(/*on_npu=*/9), BCM_E_UNIT);
    EXPECT_THAT(each.table.entries(npu), IsEmpty());
  }
  // Cleared because the create gets its address; the made-up LIF from above must not go in.
  lif = 0;
  uint32_t encap_id = 0;
  // Any LIF that NPU 1 holds would do for the settings; a recycle LIF is quick to make. It exists
  // on NPU 1 alone, so the same writes are still refused on NPU 0.
  ASSERT_EQ(dnxsdk_l2_bridge_recycle_lif_create(trans, npu, vsi, /*bridge_id=*/1, /*port=*/146, /*port_class=*/3,
                                                /*rif=*/7, &lif, &encap_id, /*is_routed=*/false),
            BCM_E_NONE);
  for (const auto& each : settings) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(each.write(/*on_npu=*/0), BCM_E_NOT_FOUND);
    EXPECT_EQ(each.write(npu), BCM_E_NONE);
    EXPECT_THAT(each.table.entries(npu), SizeIs(1));
  }
}

TEST_F(KeyedDeletes, ARecycleOutLifsProfileNeedsTheLif) {
  uint32_t lif = 0;
  uint32_t encap_id = 0;
  // The LIF is well formed but was never made, and the profile write must not leave an entry for
  // it.
  EXPECT_EQ(dnxsdk_l2_recycle_outlif_erpp_outlif_profile_update(trans, npu, asic::plain_lif_form | 0x3456, 1),
            BCM_E_NOT_FOUND);
  EXPECT_THAT(hw::recycle_outlif_profile.entries(npu), IsEmpty());
  ASSERT_EQ(dnxsdk_l2_bridge_recycle_lif_create(trans, npu, vsi, /*bridge_id=*/1, /*port=*/146, /*port_class=*/3,
                                                /*rif=*/7, &lif, &encap_id, /*is_routed=*/false),
            BCM_E_NONE);
  EXPECT_EQ(dnxsdk_l2_recycle_outlif_erpp_outlif_profile_update(trans, npu, lif, 1), BCM_E_NONE);
  // The caller passes the LIF as the create gave it, while the table holds asic::lif_of of it.
  // Compare with that form when looking for an entry.
  EXPECT_THAT(hw::recycle_outlif_profile.entries(npu), ElementsAre(Has({{"lif", asic::lif_of(lif)}, {"profile", 1}})));
}

TEST_F(KeyedDeletes, APortsRingLookupIsWrittenOnlyWhereTheNpuHoldsTheRings) {
  constexpr uint32_t lif_gport = 0x44806400;
  // Used first as an id that nothing has made, then handed to the create by address. The calls
  // after the create use whatever it left here, so they do not depend on 0x70 being kept.
  uint32_t lookup_id = 0x70;
  EXPECT_EQ(dnxsdk_l2_update_erp_l2_lookup_info(trans, npu, lif_gport, lookup_id, /*add=*/1), BCM_E_NOT_FOUND);
  EXPECT_THAT(hw::erp_lookup.entries(npu), IsEmpty());
  ASSERT_EQ(dnxsdk_l2protect_failover_id_create(trans, npu, l2_lookup_failover_kind, &lookup_id), BCM_E_NONE);
  // The failover id was made on NPU 1, so the same lookup is refused on NPU 0.
  EXPECT_EQ(dnxsdk_l2_update_erp_l2_lookup_info(trans, /*npu=*/0, lif_gport, lookup_id, 1), BCM_E_NOT_FOUND);
  EXPECT_EQ(dnxsdk_l2_update_erp_l2_lookup_info(trans, npu, lif_gport, lookup_id, 1), BCM_E_NONE);
  EXPECT_THAT(hw::erp_lookup.entries(npu), ElementsAre(Has({{"lif_gport", lif_gport}, {"lookup_id", lookup_id}})));
  EXPECT_EQ(dnxsdk_l2_update_erp_l2_lookup_info(trans, npu, lif_gport, lookup_id, /*add=*/0), BCM_E_NONE);
  // The removal before this one took the entry, so a second one finds nothing although the
  // failover id is still there.
  EXPECT_EQ(dnxsdk_l2_update_erp_l2_lookup_info(trans, npu, lif_gport, lookup_id, 0), BCM_E_NOT_FOUND);
}

TEST_F(KeyedDeletes, AVridIsASlotOfTheIpv4OrTheIpv6Family) {
  // The accepted cases are the two ends of the slot range, 255 and 0, one in each family. The
  // refused ones are slot 256, one past the end, and families 0 and 3, which are neither of the
  // two.
  const struct {
    uint32_t vrid, family;
    int expected;
  } cases[] = {{255, vrid_family_ipv6, BCM_E_NONE},
               {0, vrid_family_ipv4, BCM_E_NONE},
               {256, vrid_family_ipv4, BCM_E_PARAM},
               {5, 0, BCM_E_PARAM},
               {5, 3, BCM_E_PARAM}};
  for (const auto& each : cases) {
    EXPECT_EQ(dnxsdk_vrid_update(npu, /*intf=*/9, each.vrid, each.family, /*add=*/1), each.expected)
        << each.vrid << " " << each.family;
  }
  // The two accepted slots and nothing from the three refused calls.
  EXPECT_THAT(hw::vrid.entries(npu), SizeIs(2));
  // The range is checked for a removal too, so slot 256 answers BCM_E_PARAM and not
  // BCM_E_NOT_FOUND.
  EXPECT_EQ(dnxsdk_vrid_update(npu, 9, 256, vrid_family_ipv4, /*add=*/0), BCM_E_PARAM);
}

TEST_F(KeyedDeletes, AnImlRangeRunsFromItsStartToItsEnd) {
  // The start is one above the end, the smallest reversal there is.
  EXPECT_EQ(dnxsdk_l2_iml_range_set(npu, /*start=*/0x5001, /*end=*/0x5000, /*enable=*/1), BCM_E_PARAM);
  EXPECT_THAT(hw::iml_range.entries(npu), IsEmpty());
  // Equal ends are valid and make a range of the single value 0x5000.
  EXPECT_EQ(dnxsdk_l2_iml_range_set(npu, 0x5000, 0x5000, 1), BCM_E_NONE);
  EXPECT_THAT(hw::iml_range.entries(npu), ElementsAre(Has({{"start", 0x5000}, {"end", 0x5000}})));
}

TEST_F(KeyedDeletes, AVlanRangeRunsFromItsLowEndToItsHighEnd) {
  EXPECT_EQ(dnxsdk_l2_vlan_ranges_handle(trans, npu, port, 200, 199, 1, /*add=*/true), BCM_E_PARAM);
  EXPECT_THAT(hw::vlan_range.entries(npu), IsEmpty());
  ASSERT_EQ(dnxsdk_l2_vlan_ranges_handle(trans, npu, port, 200, 200, 1, /*add=*/true), BCM_E_NONE);
  // The range 200 to 200 is there, but reversed ends are a bad parameter for a delete as well,
  // which is a different answer from a range that is not found.
  EXPECT_EQ(dnxsdk_l2_vlan_ranges_handle(trans, npu, port, 200, 199, 1, /*add=*/false), BCM_E_PARAM);
  EXPECT_EQ(dnxsdk_l2_vlan_ranges_handle(trans, npu, port, 200, 200, 1, /*add=*/false), BCM_E_NONE);
}

TEST_F(KeyedDeletes, AnIpSubscriberIsAddedOnlyOnItsLifAndUpdatedAndDeletedOnlyWhereItIs) {
  const ipv6_bytes_t address = ipv6_bytes("2001:db8::5");
  const ipv6_bytes_t other = ipv6_bytes("2001:db8::6");
  constexpr uint32_t lif_gport = 0x800000 | 0x2345;
  EXPECT_EQ(dnxsdk_ipsub_add(trans, npu, lif_gport, &address, 1), BCM_E_NOT_FOUND) << "without its LIF";
  // Gives the subscriber the LIF that the add before it missed. The rest of the arguments are the
  // same, so the LIF is what makes the difference.
  ASSERT_EQ(make_vlan_port(lif_gport), BCM_E_NONE);
  ASSERT_EQ(dnxsdk_ipsub_add(trans, npu, lif_gport, &address, 1), BCM_E_NONE);

  // The other address differs in its last byte and is on the same LIF, so the LIF alone must not
  // be enough to find a subscriber.
  EXPECT_EQ(dnxsdk_ipsub_update(trans, npu, lif_gport, &other, 2), BCM_E_NOT_FOUND);
  EXPECT_EQ(dnxsdk_ipsub_delete(trans, npu, lif_gport, &other, 1), BCM_E_NOT_FOUND);
  EXPECT_EQ(dnxsdk_ipsub_update(trans, npu, lif_gport, &address, 2), BCM_E_NONE);
  EXPECT_THAT(hw::ip_subscriber.entries(npu), ElementsAre(Has({{"attribute", 2}})));

  // Passes attribute 2, which the update above has put in the place of 1.
  EXPECT_EQ(dnxsdk_ipsub_delete(trans, npu, lif_gport, &address, 2), BCM_E_NONE);
  EXPECT_EQ(dnxsdk_ipsub_delete(trans, npu, lif_gport, &address, 2), BCM_E_NOT_FOUND);
  EXPECT_THAT(hw::ip_subscriber.entries(npu), IsEmpty());
}

// An SRv6 flood tunnel is an MPLS-over-SRv6 encapsulation that leads to a plain SRv6 one; a delete of either kind
// does not find the other.
TEST_F(KeyedDeletes, EachSrv6FloodEncapsulationDeleteRemovesOnlyItsOwnKind) {
  const ipv6_bytes_t sid = ipv6_bytes("2001:db8::7");
  constexpr uint32_t mpls_id = 0x5000;
  constexpr uint32_t plain_id = 0x5001;
  uint32_t out = 0;
  // The plain encapsulation comes first because the MPLS one names plain_id as the encapsulation
  // that it leads to.
  ASSERT_EQ(dnxsdk_srv6_elan_encap_create(trans, npu, &sid, 4, plain_id, &out, 1, 0, 0, 0), BCM_E_NONE);
  ASSERT_EQ(dnxsdk_mpls_srv6_elan_encap_create(trans, npu, &sid, 4, 0x77, mpls_id, plain_id, 2, 1, 0, 0), BCM_E_NONE);

  // Both ids are in the table, but 0x5000 is the MPLS-over-SRv6 one and 0x5001 the plain one. Each
  // delete is given the id of the other kind, so it must compare the kind as well as the id.
  EXPECT_EQ(dnxsdk_srv6_elan_encap_delete(trans, npu, mpls_id, 0), BCM_E_NOT_FOUND);
  EXPECT_EQ(dnxsdk_mpls_srv6_elan_encap_delete(trans, npu, plain_id, 0), BCM_E_NOT_FOUND);
  EXPECT_THAT(hw::srv6_elan_encap.entries(npu), SizeIs(2));

  // Taken down in the reverse order of the creates, so the MPLS encapsulation does not outlive the
  // plain one that it leads to.
  EXPECT_EQ(dnxsdk_mpls_srv6_elan_encap_delete(trans, npu, mpls_id, 0), BCM_E_NONE);
  EXPECT_THAT(hw::srv6_elan_encap.entries(npu), ElementsAre(Has({{"encap_id", plain_id}})));
  EXPECT_EQ(dnxsdk_srv6_elan_encap_delete(trans, npu, plain_id, 0), BCM_E_NONE);
  EXPECT_THAT(hw::srv6_elan_encap.entries(npu), IsEmpty());
}

// A label's delete names the label's in-LIF; the LIF goes with the entry that had it and with no other.
TEST_F(KeyedDeletes, ALabelDeleteFreesTheInLifOnlyOfAnEntryThatHadIt) {
  uint32_t lif = 0;
  // With allocates_lif set, the create puts a LIF into lif through lif_out. The plain label below
  // asks for none, so the two entries differ in whether a LIF goes with them.
  dnxsdk_mpls_route_t tunnel{
      .label = 500, .action = 7, .npu = npu, .trans = trans, .allocates_lif = 1, .lif_out = &lif};
  ASSERT_EQ(dnxsdk_mpls_route_create(&tunnel), BCM_E_NONE);
  ASSERT_NE(lif, 0U);
  dnxsdk_mpls_route_t plain{.label = 501, .action = 1, .npu = npu, .trans = trans};
  ASSERT_EQ(dnxsdk_mpls_route_create(&plain), BCM_E_NONE);

  const auto remove = [&](uint32_t label) {
    // Passes the tunnel's LIF whichever label is named, so the delete of label 501 comes with a
    // LIF that belongs to label 500.
    return dnxsdk_mpls_route_delete(npu, 1, label, 0, 0, false, lif, false, false, false, 0, false, 0, true, trans);
  };
  // The delete succeeds, since label 501 is there, but the LIF must stay held: it is label 500
  // that had it.
  EXPECT_EQ(remove(501), BCM_E_NONE);
  EXPECT_TRUE(hw::mpls_tunnel_lifs.is_held(npu, lif));
  EXPECT_EQ(remove(500), BCM_E_NONE);
  EXPECT_FALSE(hw::mpls_tunnel_lifs.is_held(npu, lif));
  EXPECT_THAT(hw::mpls_label.entries(npu), IsEmpty());
  EXPECT_EQ(hw::mpls_tunnel_lifs.bad_frees(), 0U);
}

// The catch-all label's termination is its bottom-of-stack entry: its removal and its add name that one entry, and
// leave any other entry of the label.
TEST_F(KeyedDeletes, TheCatchAllTerminationIsOneEntryOfItsLabel) {
  constexpr uint32_t catch_all = 0xFFFFF;
  uint32_t lif = 0x70010;
  // The termination below brings its LIF along and does not ask for one to be allocated, so the
  // LIF is marked as held by hand. Without this the last check, that it is no longer held, would
  // prove nothing.
  hw::mpls_tunnel_lifs.hold(npu, lif);
  dnxsdk_mpls_route_t termination{.label = catch_all,
                                  .action = 2,
                                  .npu = npu,
                                  .trans = trans,
                                  .tunnel_label = 1,
                                  .lif_out = &lif,
                                  .flags = mpls_route_bottom_of_stack};
  ASSERT_EQ(dnxsdk_mpls_route_create(&termination), BCM_E_NONE);
  // The same label without the bottom-of-stack flag is a second entry, the one with class_or_bos 0
  // that has to survive every removal below.
  dnxsdk_mpls_route_t other{.label = catch_all, .action = 1, .npu = npu, .trans = trans};
  ASSERT_EQ(dnxsdk_mpls_route_create(&other), BCM_E_NONE);

  EXPECT_EQ(dnxsdk_j2_mpls_p2mp_tunnel_term_dbal_del(trans, npu, catch_all), BCM_E_NONE);
  EXPECT_THAT(hw::mpls_label.entries(npu), ElementsAre(Has({{"class_or_bos", 0}, {"action", 1}})));
  // The label still has its other entry, and the removal must not fall back to that one.
  EXPECT_EQ(dnxsdk_j2_mpls_p2mp_tunnel_term_dbal_del(trans, npu, catch_all), BCM_E_NOT_FOUND);

  EXPECT_EQ(dnxsdk_j2_mpls_p2mp_tunnel_term_dbal_add(trans, npu, catch_all, lif, 0), BCM_E_NONE);
  // The termination is back, so a second add is refused even with another LIF, 0x70011; it does
  // not replace the first.
  EXPECT_EQ(dnxsdk_j2_mpls_p2mp_tunnel_term_dbal_add(trans, npu, catch_all, lif + 1, 0), BCM_E_EXISTS);
  // The ordinary route delete also finds the entry that the add above wrote, and afterwards the
  // LIF is no longer held.
  EXPECT_EQ(dnxsdk_mpls_route_delete(npu, 2, catch_all, 0, 0, true, lif, false, false, false, 0, false, 0, true, trans),
            BCM_E_NONE);
  EXPECT_THAT(hw::mpls_label.entries(npu), ElementsAre(Has({{"class_or_bos", 0}, {"action", 1}})));
  EXPECT_FALSE(hw::mpls_tunnel_lifs.is_held(npu, lif));
}

// A protection id goes only with its entry: a delete that finds none leaves an id that is held.
TEST_F(KeyedDeletes, AProtectionIdIsFreedOnlyWithItsEntry) {
  uint32_t id = 0;
  ASSERT_EQ(dnxsdk_protection_id_create(trans, npu, &id, /*type=*/1), BCM_E_NONE);
  // Held in the pool but without an entry in the table. A delete that freed the id before looking
  // for its entry would be caught by this one.
  hw::protection_ids.hold(npu, id + 1);

  EXPECT_EQ(dnxsdk_protection_id_delete(trans, npu, id + 1), BCM_E_NOT_FOUND);
  EXPECT_TRUE(hw::protection_ids.is_held(npu, id + 1));
  EXPECT_EQ(dnxsdk_protection_id_delete(trans, npu, id), BCM_E_NONE);
  EXPECT_FALSE(hw::protection_ids.is_held(npu, id));
  EXPECT_THAT(hw::protection.entries(npu), IsEmpty());
}

}  // namespace

namespace {

class KeyedUpdates : public testing::Test {
 protected:
  // Built anew for each test, like the card of the deletes above.
  Card card;
};

// An offloaded member's update names the bytes that its entry holds now, and changes them.
TEST_F(KeyedUpdates, ASoftwareOffloadMemberIsUpdatedOnlyUnderItsIdsPortAndPresentBytes) {
  uint16_t first = 0;
  uint16_t second = 0;
  ASSERT_EQ(dnxsdk_bundle_swoff_up_down_create(npu, /*core=*/0, &first, &second, pp_port, 0, 0, /*word_1=*/0x10,
                                               /*byte_3=*/3, /*byte_1=*/1, /*word_2=*/0x20, /*byte_4=*/4, /*byte_2=*/2,
                                               /*first=*/true),
            BCM_E_NONE);
  // The second id, the port and two of the four old bytes are parameters, and the rest is right in
  // all the calls, so a refused update is off in one thing. Mind the argument order: old and new
  // bytes 3 and 4 come first, then old and new bytes 1 and 2.
  const auto update = [&](uint16_t id_2, uint16_t pp, uint8_t old_3, uint8_t old_1) {
    return dnxsdk_bundle_swoff_up_down_update(npu, 0, first, id_2, pp, old_3, /*old_byte_4=*/4, /*byte_3=*/7,
                                              /*byte_4=*/8, old_1, /*old_byte_2=*/2, /*byte_1=*/5, /*byte_2=*/6,
                                              /*word_1=*/0x11, /*word_2=*/0x21);
  };
  const std::vector<Values> made = hw::swoff_member.entries(npu);
  EXPECT_EQ(update(second, pp_port + 1, 3, 1), BCM_E_NOT_FOUND);
  // Names the first id in the place of the second, so both ids have to match.
  EXPECT_EQ(update(first, pp_port, 3, 1), BCM_E_NOT_FOUND);
  EXPECT_EQ(update(second, pp_port, 9, 1), BCM_E_NOT_FOUND);
  EXPECT_EQ(update(second, pp_port, 3, 9), BCM_E_NOT_FOUND);
  EXPECT_EQ(hw::swoff_member.entries(npu), made);

  // The right ids, port and present bytes, 3, 4, 1 and 2, change the entry to 7, 8, 5 and 6 and
  // set the new words.
  EXPECT_EQ(update(second, pp_port, 3, 1), BCM_E_NONE);
  EXPECT_THAT(hw::swoff_member.entries(npu),
              ElementsAre(Has({{"byte_1", 5}, {"byte_2", 6}, {"byte_3", 7}, {"byte_4", 8}, {"word_1", 0x11}})));
  // What it holds now is what the next update names.
  EXPECT_EQ(update(second, pp_port, 3, 1), BCM_E_NOT_FOUND);
}

}  // namespace

namespace {

// On the first generation a meter's id may name its core again in bits 16 and up; an id that names another core
// than the call's reaches no meter, and a create under it is refused.
TEST(PolicerCores, AFirstGenerationIdThatNamesAnotherCoreReachesNoMeter) {
  const Card card({.generation = 1});
  constexpr uint32_t id = 0x120;
  // Core 1 in bits 16 and up, so id 0x120 can also be written as 0x10120.
  constexpr uint32_t second_core = 1 << 16;
  const policer_cfg_t on_second{.cir = 100, .core = 1};
  // The id is 0x20120 and names core 2, while the configuration names core 1. The two contradict
  // each other, which makes the create a bad parameter.
  uint32_t wrong = id | 2 << 16;
  EXPECT_EQ(dnxsdk_policer_create(trans, npu, /*group=*/0, &wrong, 0, 0, on_second), BCM_E_PARAM);
  uint32_t made = id | second_core;
  ASSERT_EQ(dnxsdk_policer_create(trans, npu, /*group=*/0, &made, 0, 0, on_second), BCM_E_NONE);

  policer_cfg_t read;
  // The ids 0x20120 and 0x30120 share their low bits with the meter on core 1. The update, the
  // read and the delete must all miss it and not fall back to those low bits.
  for (const uint32_t other : {id | 2 << 16, id | 3 << 16}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(dnxsdk_policer_update(trans, npu, 0, other, 0, 0, on_second), BCM_E_NOT_FOUND);
    EXPECT_EQ(dnxsdk_policer_get(trans, npu, /*core=*/1, 0, other, &read), BCM_E_NOT_FOUND);
    EXPECT_EQ(dnxsdk_policer_delete(trans, npu, /*core=*/1, 0, other, /*bank=*/0), BCM_E_NOT_FOUND);
  }
  // The id is the meter's own here, and it is the call that names the wrong core, 0 against the 1
  // in the id.
  EXPECT_EQ(dnxsdk_policer_delete(trans, npu, /*core=*/0, 0, id | second_core, 0), BCM_E_NOT_FOUND);
  ASSERT_THAT(hw::policer.entries(npu), SizeIs(1));

  // Without the core in its upper bits, 0x120 is valid as well: the call's own core argument is
  // enough to find the meter. The delete after it names the same meter by 0x10120.
  EXPECT_EQ(dnxsdk_policer_get(trans, npu, /*core=*/1, 0, id, &read), BCM_E_NONE);
  EXPECT_EQ(dnxsdk_policer_delete(trans, npu, /*core=*/1, 0, id | second_core, 0), BCM_E_NONE);
  EXPECT_THAT(hw::policer.entries(npu), IsEmpty());
}

}  // namespace
