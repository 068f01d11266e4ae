// VRRP scale on first-generation NPUs: the TCAM entries of virtual routers, remembered in lists on the L2 ports that
// use them, and the counts of VRIDs that switch a port's VRRP port control. The FHRP and bridge-port tables share it.
#pragma once

#include <cstdint>
#include <optional>

#include "sdk/vrrp.h"
#include "services/list.h"
#include "tables/fhrp.h"
#include "tables/l2port.h"

// A VLAN domain is the low 16 bits of the word that holds it.
constexpr uint32_t vlan_domain_of(uint32_t word) { return word & 0xFFFF; }

// A node of a port's "VRRP_LIST": one group, with the "ENTRY_LIST" of its TCAM entries.
struct vrrp_vrid_node_t {
  list_handle_t entries;
  uint16_t group;
};

// What a BVI walk collects: at most 128 members.
struct vrrp_bvi_members_t {
  uint32_t ids[128];
  uint8_t count;
};

struct vrrp_vlan_domain_count_t {
  uint32_t npu;
  uint32_t vlan_domain;
  uint32_t count;
};

// The contexts of the walks over a bundle's member ports.
struct fhrp_port_control_ctx_t {
  uint8_t npu;
  uint32_t bundle;
};
struct fhrp_port_count_ctx_t {
  uint32_t npu;
  uint32_t bundle;
  uint16_t slot;
  uint16_t group;
  uint32_t family;
  uint32_t op;  // 1: up, else down
};
struct fhrp_port_count_add_ctx_t {
  uint32_t npu;
  uint32_t v4_count;
  uint32_t v6_count;
  uint32_t bundle;
};

// What a BVI programs when its bridge has no port on the NPU.
inline constexpr tuk_gulvatno result_bvi_without_members = 0x8F90820B;

inline constexpr uint32_t vrid_slots = 256;
inline constexpr uint16_t free_slot = 0xFFFF;  // a group number of no group
inline constexpr uint32_t max_bvi_members = 128;
inline constexpr uint16_t ethertype_ipv4 = 0x0800;
inline constexpr uint16_t ethertype_ipv6 = 0x86DD;
// A group's flags: its protocol, the HSRP version, and whether it serves IPv4.
inline constexpr uint8_t fhrp_flag_ipv4 = 0x01;
inline constexpr uint8_t fhrp_flag_hsrp_v1 = 0x04;
inline constexpr uint8_t fhrp_flag_hsrp_v2 = 0x08;
inline constexpr uint8_t fhrp_flag_hsrp = 0x10;
inline constexpr uint8_t fhrp_flag_vrrp = 0x20;

namespace vrrp {

// How a change of an L2 port is written: directly, or queued until the write that makes it ends.
using PortWrite = tuk_gulvatno (*)(srv_l2port_t);
tuk_gulvatno write_now(srv_l2port_t port);
tuk_gulvatno write_queued(srv_l2port_t port);

inline bool has_slot(const fhrp_vrid_bmap_t& bitmap, uint32_t slot) {
  return slot < vrid_slots && (bitmap.bitmap[slot / 32] >> (slot % 32) & 1) != 0;
}
inline bool has_slot(const vog::Field<fhrp_vrid_bmap_t>& bitmap, uint32_t slot) {
  return bitmap.is_set() && has_slot(bitmap.get(), slot);
}
uint32_t slot_count(const vog::Field<fhrp_vrid_bmap_t>& bitmap);

// A key with the virtual MAC of the group, which is all zeros for flags without one.
vrrp_tcam_key_t make_key(uint32_t vlan_domain, uint16_t group, uint8_t flags);
inline uint32_t family_of(const vrrp_tcam_key_t& key) {
  return (key.flags & fhrp_flag_ipv4) != 0 ? vrid_family_ipv4 : vrid_family_ipv6;
}

// Notes on the port that the NPU holds the key's entry under `hw_id`, and writes the port when a node was added.
// What was linked goes again when that write fails.
tuk_gulvatno note_entry(srv_l2port_st& port, uint32_t npu, uint16_t group, const vrrp_tcam_key_t& key, uint32_t hw_id,
                        PortWrite write);
// Deletes on the NPU the group's entry of the key (`single`) or all of the group's entries, and writes the port.
tuk_gulvatno drop_entries(srv_l2port_st& port, uint32_t npu, uint16_t group, const vrrp_tcam_key_t& key, bool single,
                          PortWrite write);
bool holds_entry(const srv_l2port_st& port, uint32_t npu, uint16_t group, const vrrp_tcam_key_t& key);
// Frees the port's lists with whatever they hold, as the port goes: a group keeps its node after its last entry, so
// nothing else frees them. The TCAM entries are not touched: they are their virtual routers' to remove.
void free_lists(srv_l2port_st& port);

// Adds or takes the counts of VRIDs, not below 0. With `control`, port control goes on when the port gets its first
// VRID and off whenever it has none left.
tuk_gulvatno step_counts(srv_l2port_st& port, uint32_t npu, uint32_t pp_port, uint32_t v4, uint32_t v6, bool add,
                         bool control, PortWrite write);

}  // namespace vrrp

EXPORTED void srv_set_vrrp_dst_mac(uint8_t* mac, uint16_t group, uint8_t flags);
EXPORTED int srv_vrid_compare(const void* node, const void* probe);
EXPORTED int srv_vrrp_entry_list_cmp(const void* node, const void* probe);
EXPORTED int srv_vrrp_entry_list_walk(const void* node, const void* probe);

EXPORTED tuk_gulvatno srv_fhrp_l2port_vrrp_entry_add(uint32_t npu, uint32_t l2port_ifh, uint16_t group,
                                                     vrrp_tcam_key_t* key, uint32_t hw_id);
EXPORTED tuk_gulvatno srv_fhrp_l2port_vrrp_entry_remove(uint32_t npu, uint16_t group, uint32_t l2port_ifh,
                                                        uint8_t single, vrrp_tcam_key_t* key);
EXPORTED tuk_gulvatno srv_fhrp_l2port_vrrp_count_update(uint32_t npu, uint32_t l2port_ifh, uint32_t pp_port,
                                                        uint32_t op, uint32_t family);
EXPORTED tuk_gulvatno srv_fhrp_l2port_vrrp_count_step(uint32_t npu, uint32_t l2port_ifh, uint8_t up, uint32_t family);
EXPORTED tuk_gulvatno srv_fhrp_l2port_vrrp_count_add(uint32_t l2port_ifh, uint32_t count, uint32_t family);
EXPORTED tuk_gulvatno srv_is_tcam_entry_present(uint32_t npu, uint32_t l2port_ifh, uint16_t group,
                                                const vrrp_tcam_key_t* key);
EXPORTED tuk_gulvatno srv_get_vlan_domain_count(void* context, uint32_t l2intf_ifh);
EXPORTED tuk_gulvatno srv_fhrp_port_control_enable_cb(srv_l2port_t port, void* context);
EXPORTED tuk_gulvatno srv_fhrp_port_count_update_cb(srv_l2port_t port, void* context);
EXPORTED tuk_gulvatno srv_fhrp_port_count_add_cb(srv_l2port_t port, void* context);
EXPORTED tuk_gulvatno srv_fhrp_bvi_bport_collect_cb(void* members, uint32_t bport_ifh);
EXPORTED tuk_gulvatno srv_fhrp_bvi_l2intf_collect_cb(void* members, uint32_t l2intf_ifh);
EXPORTED tuk_gulvatno srv_fhrp_scale_npu_update(uint32_t npu, srv_fhrp_t fhrp, uint32_t is_add);
EXPORTED tuk_gulvatno srv_fhrp_mifh_port_control_update(uint32_t npu, srv_fhrp_t fhrp, uint32_t is_add);
EXPORTED void dump_link_list(uint8_t* buffer);

// The TCAM path of a list of VRID slots. `added` tells, for an add on a port or a bundle, how many leading slots the
// NPU's TCAM and the port's records now hold; it stays unset where that is not known slot by slot.
tuk_gulvatno fhrp_vrid_list_program_scale(uint32_t npu, srv_fhrp_st& fhrp, const uint16_t* slots, uint32_t count,
                                          uint32_t family, bool is_add, std::optional<uint32_t>& added);
