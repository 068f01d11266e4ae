// What the files of the L2 sub-interface table share.
//
// A result of type `int` is unmapped: the SDK's, or a code of another table passed on.
#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "common/gport.h"
#include "common/npu.h"
#include "common/trace.h"
#include "sdk/lif.h"
#include "tables/l2intf.h"

namespace l2 {

// Values of `intf_type`.
inline constexpr uint32_t on_bundle = 2;
inline constexpr uint32_t on_pwhe = 16;

// Values of `l2_intf_type`.
inline constexpr uint32_t untagged_type = 2;
inline constexpr uint32_t default_lif_type = 3;
inline constexpr uint32_t unmapped_type = 4;  // takes no egress QoS map
inline constexpr uint32_t multicast_tx_type = 5;

// Values of `protection_mode`.
inline constexpr uint8_t ring_protection = 2;
inline constexpr uint8_t evpn_protection = 3;

// Bits of `l2_intf_update_op`.
enum class Change : uint32_t {
  none = 0,
  rewrite = 0x1,
  vtt_program = 0x2,
  vtt_unprogram = 0x4,
  qos_map = 0x8,
  policer_cascade = 0x10,
  default_lif = 0x40,
  admin_state = 0x80,
  mstag = 0x100,
  unicast_lifs_create = 0x200,
  unicast_lifs_delete = 0x400,
  protection = 0x800,
  efp_added = 0x2000,
  efp_removed = 0x4000,
  frr_lif_create = 0x8000,
  frr_lif_delete = 0x10000,
  fwd_proto_set = 0x20000,
  fwd_proto_clear = 0x40000,
  ip_subscriber = 0x80000,
  mirror_set = 0x100000,
  mirror_remove = 0x200000,
};

constexpr uint32_t bit_of(Change change) { return static_cast<uint32_t>(change); }
inline bool changes(srv_l2intf_t l2intf, Change change) { return (l2intf->l2_intf_update_op & bit_of(change)) != 0; }

// What one of a sub-interface's LIFs is for.
struct Service {
  uint32_t number;  // also the statistics type of its transmit counter
  vog::Field<uint32_t> srv_l2intf_st::*gport;
  vog::Elements<uint32_t> srv_l2intf_st::*local_outlif;
  Change created_by = Change::none;
  Change deleted_by = Change::none;

  constexpr bool is_main() const { return gport == &srv_l2intf_st::gport_id_lif; }
  uint32_t gport_of(srv_l2intf_t l2intf) const { return l2intf->*gport; }
  bool is_wanted_by(srv_l2intf_t l2intf) const { return gport_of(l2intf) != no_gport; }
};

inline constexpr Service main_service{20, &srv_l2intf_st::gport_id_lif, &srv_l2intf_st::local_outlif};
inline constexpr Service ipv4_service{49, &srv_l2intf_st::gport_id_lif_v4uc, &srv_l2intf_st::local_outlif_v4uc,
                                      Change::unicast_lifs_create, Change::unicast_lifs_delete};
inline constexpr Service ipv6_service{50, &srv_l2intf_st::gport_id_lif_v6uc, &srv_l2intf_st::local_outlif_v6uc,
                                      Change::unicast_lifs_create, Change::unicast_lifs_delete};
inline constexpr Service frr_service{51, &srv_l2intf_st::gport_id_lif_l2frr, &srv_l2intf_st::local_outlif_l2frr,
                                     Change::frr_lif_create, Change::frr_lif_delete};
inline constexpr std::array services{main_service, ipv4_service, ipv6_service, frr_service};

using ServiceResults = std::array<int, services.size()>;  // in that order

inline void prefer_bundle_gport(srv_l2intf_t l2intf) {
  if (l2intf->lagport_gport != 0) l2intf->l2_port_id.set(l2intf->lagport_gport);
}

inline bool is_multicast_tx(srv_l2intf_t l2intf) { return l2intf->l2_intf_type == multicast_tx_type; }

inline bool is_on_ring(srv_l2intf_t l2intf) {
  return l2intf->is_protected != 0 && l2intf->protection_mode == ring_protection;
}

inline bool is_in_etm_mode(srv_l2intf_t l2intf) {
  return dnxsdk_is_intf_in_etm_mode(l2intf->intf, l2intf->intf_type, l2intf->parent_intf, l2intf->lagport_gport != 0);
}

// A LIF's egress side is reached through its ESEM gport, where it has one.
constexpr uint32_t egress_gport(uint32_t esem_gport, uint32_t gport) { return esem_gport != 0 ? esem_gport : gport; }

inline uint32_t main_egress_gport(srv_l2intf_t l2intf, uint32_t npu) {
  return egress_gport(l2intf->esem_gport[npu], l2intf->gport_id_lif);
}

inline uint32_t multicast_esem_gport(srv_l2intf_t l2intf, uint32_t npu) {
  return is_gen2(npu) && is_multicast_tx(l2intf) ? l2intf->esem_gport[npu] : 0;
}

// Clearing alone would keep the value.
template <class T>
void reset(vog::Elements<T>& per_npu, uint32_t npu) {
  per_npu.set(npu, 0);
  per_npu.clear(npu);
}

// The count is a byte, and can exceed the list.
inline std::span<const match_encap_t> entries_of(const match_encap_list_t& list) {
  return {std::data(list.entries), std::min<size_t>(list.count, std::size(list.entries))};
}

// l2intf_support.cpp. The VLAN edits and force forwarding trace their own failures.

// The VLANs of a match on a list of customer tags, on which 802.1X and mirroring work. None for any other match.
std::vector<uint16_t> customer_vlans(srv_l2intf_t l2intf);

void edit_ingress_tags(srv_l2intf_t l2intf, uint32_t npu);
int edit_egress_tags(srv_l2intf_t l2intf, uint32_t npu, uint32_t gport);
int set_force_forwarding(srv_l2intf_t l2intf, uint32_t npu, bool enable);  // answers the NetFlow class's result
int set_mstag(srv_l2intf_t l2intf, uint32_t npu, uint8_t mstag);
inline bool has_mstag(srv_l2intf_t l2intf) { return l2intf->mstag.value_or(0) != 0; }

// Only a single-line-card datapath keeps the L2 protocol flags in the ext-LIF.
int publish_fwd_proto(srv_l2intf_t l2intf, uint32_t npu, bool set);
inline int publish_fwd_proto_if_any(srv_l2intf_t l2intf, uint32_t npu, bool set) {
  return l2intf->l2intf_fwd_proto != 0 ? publish_fwd_proto(l2intf, npu, set) : 0;
}

// The resource accounts.
void account_inlif(srv_l2intf_t l2intf, uint32_t npu, uint32_t operation, int sdk_result);
void account_encap(srv_l2intf_t l2intf, uint32_t npu, uint32_t operation, int sdk_result);
void account_isem(srv_l2intf_t l2intf, uint32_t npu, uint32_t operation, int sdk_result);

void trace_lif_deletes(srv_l2intf_t l2intf, uint32_t npu, const ServiceResults& results);

// The LIF to which a port falls back while no sub-interface is its default.
uint32_t reserved_default_gport();

// l2intf_lif.cpp. Whether the service is not wanted, which it then traces.
bool skips(srv_l2intf_t l2intf, uint32_t npu, const Service& service);

// l2intf_dot1x.cpp
int set_source_check(srv_l2intf_t l2intf, uint32_t npu, uint16_t vlan, bool enable);
void set_authorised_macs(srv_l2intf_t l2intf, uint32_t npu, uint16_t vlan, bool add);
void set_dot1x(srv_l2intf_t l2intf, uint32_t npu, bool enable);  // both, on every VLAN, if `sa_enable` asks for them
// As a delete takes them off. False when the port, under which the authorised MACs are kept, is not known yet.
bool remove_dot1x(srv_l2intf_t l2intf, uint32_t npu);
tuk_gulvatno apply_source_mac_event(srv_l2intf_t l2intf, NpuSet npus);
tuk_gulvatno apply_source_check_event(srv_l2intf_t l2intf, NpuSet npus);

// l2intf_mirror.cpp. Only setting a second-generation mirror has a result; `rc` is otherwise left alone.
void update_mirror(srv_l2intf_t old_l2intf, srv_l2intf_t l2intf, uint32_t npu, int& rc);

struct ServiceResult {
  int last_step = 0;
  int lif_create = 0;  // the one step whose failure fails the update
};

}  // namespace l2

// l2intf_lif.cpp
int srv_l2intf_npu_lif_create(srv_l2intf_t l2intf, uint32_t npu, const l2::Service& service, bool from_update);
int srv_l2intf_npu_lif_delete(srv_l2intf_t l2intf, uint32_t npu, const l2::Service& service);
tuk_gulvatno srv_l2intf_lif_vtt_program(uint32_t npu, srv_l2intf_t l2intf, uint32_t gport, uint32_t operation);
void srv_l2intf_service_lif_vtt_delete(srv_l2intf_t l2intf, uint32_t npu, const l2::Service& service);
int srv_l2intf_create_erp_remote_lif(srv_l2intf_t l2intf, uint32_t npu);
int srv_l2intf_delete_erp_remote_lif(srv_l2intf_t l2intf, uint32_t npu);

// l2intf_lif_update.cpp
l2::ServiceResult srv_l2intf_npu_lif_update(srv_l2intf_t l2intf, uint32_t npu, const l2::Service& service);

// l2intf_support.cpp
int srv_l2intf_egress_inlif_add(srv_l2intf_t l2intf, uint32_t npu);
uint8_t srv_l2intf_egress_tag_format_get(srv_l2intf_t l2intf, uint32_t npu);
int srv_l2intf_etm_recycle_update(srv_l2intf_t l2intf, uint32_t npu, bool add);
int srv_l2intf_dflt_lif_update(srv_l2intf_t l2intf, uint32_t npu, bool set);
