// The sub-interface that the tests of its tables start from.
#pragma once

#include "asic/l2_access.h"
#include "support/card_test.h"
#include "tables/extlif.h"
#include "tables/l2intf.h"

namespace l2intf_test {

inline constexpr uint32_t port_ifh = 0x100;
inline constexpr uint32_t sub_ifh = 0x101;
inline constexpr uint32_t port_gport = 7;
inline constexpr uint32_t lif = 0x2345;
inline constexpr uint32_t lif_gport = 0x800000 | lif;

inline match_encap_list_t vlan_list(const std::vector<uint16_t>& vlans) {
  match_encap_list_t list{};
  for (const uint16_t vlan : vlans) list.entries[list.count++] = {.vlan = vlan, .tpid = 0x8100};
  return list;
}

// A request that changes nothing but `l2_intf_update_op`.
inline srv_l2intf_st change(uint32_t update_op = 0) {
  srv_l2intf_st l2intf({.intf = sub_ifh});
  l2intf.l2_intf_update_op.set(update_op);
  return l2intf;
}

// Matches VLANs 10 and 20, with an empty slot between them.
inline srv_l2intf_st sub_interface(uint64_t npu_mask = 0b11) {
  srv_l2intf_st l2intf = change();
  l2intf.npu_mask.set(npu_mask);
  l2intf.parent_intf.set(port_ifh);
  l2intf.port_intf.set(port_ifh);
  l2intf.l2_port_id.set(port_gport);
  l2intf.gport_id_lif.set(lif_gport);
  l2intf.vlan_port_gport.set(0x44000000 | lif_gport);
  l2intf.match_criteria.set(3);
  l2intf.match_encap_list.set(vlan_list({10, 0xFFF, 20}));
  l2intf.efp_present.set(1);
  return l2intf;
}

// One value of each of a table's entries.
inline std::vector<int64_t> column(const asic::Table& table, uint32_t npu, const char* name) {
  std::vector<int64_t> values;
  for (const Values& entry : table.entries(npu)) values.push_back(entry.number(name));
  return values;
}

// The ext-LIF objects are the client's to delete.
inline std::vector<services::Item> leftovers(const Card& card) {
  for (const uint32_t npu : {0, 1}) card.remove(srv_extlif_st({.ifhandle = sub_ifh, .npu_id = npu}));
  return card.leftovers();
}

}  // namespace l2intf_test
