// How the owners of adjacencies write their statistics objects.

#include <optional>

#include "common/gport.h"
#include "common/objects.h"
#include "stats/l3intftxstats.h"
#include "stats/stats_object.h"
#include "tables/ip6llnh.h"
#include "tables/ipllnh.h"
#include "tables/iptunnelencap.h"
#include "tables/l3intftxstats.h"
#include "tables/macllnh.h"

namespace {

using StatsKeyObject = KeyObject<srv_l3intftxstats_st>;

// The first two are the only types that tuk_l3intftxstats_supported_nh treats as plain IP.
constexpr uint32_t type_ipv4 = 13;
constexpr uint32_t type_ipv6 = 15;
constexpr uint32_t type_mpls_over_ipv6 = 18;
constexpr uint32_t type_srv6 = 46;
constexpr uint32_t type_unsupported = 63;

// By protocol and MPLS protocol.
constexpr uint32_t adjacency_types[3][4] = {{type_ipv4, 36, 38, 41}, {type_ipv6, type_ipv6, 39, 42}, {17, 35, 37, 40}};

// Takes the row from the protocol and the column from the MPLS protocol. Protocol 0 with MPLS
// protocol 2 gives 38, or 13 if the flavour is tunnel; protocol 3 has no row and gives 63.
uint32_t adjacency_type(uint8_t proto, uint32_t mpls_proto, bool is_ipv6, TxFlavour flavour) {
  if (proto >= std::size(adjacency_types)) return type_unsupported;
  // Tested before the table is read, because the table has no cell for 46.
  if (proto == tx_proto_ipv6 && flavour == TxFlavour::srv6) return type_srv6;
  // A tunnel, or an MPLS protocol above 3, falls back to column 0 instead of reading past the row.
  const uint32_t column = flavour != TxFlavour::tunnel && mpls_proto < std::size(adjacency_types[0]) ? mpls_proto : 0;
  // For MPLS over IPv6, columns 0 and 1 both give 18 whatever the table holds; columns 2 and 3 do
  // not depend on the address family.
  return proto == tx_proto_mpls && is_ipv6 && column <= 1 ? type_mpls_over_ipv6 : adjacency_types[proto][column];
}

// What an owner of any kind says of its adjacency.
struct Adjacency {
  // Starts zeroed, and each builder fills just the members by which its kind of owner is known.
  // The statistics type is left for the caller to add, since no owner supplies it.
  l3intftxstats_key_t key = {};
  uint32_t encap_id = 0;
  // Zero means that the owner names no NPU; the create path then fills in the card's NPUs if it
  // was asked for all of them.
  uint64_t npu_mask = 0;
  bool is_local = true;  // counted on this card
  bool is_bvi = false;
};

// The encapsulation id stays 0 here, because for next hops the caller passes it separately.
Adjacency of_mac_next_hop(const srv_macllnh_st& hop) {
  return {.key = {.intf = hop.intf, .nh_mac_addr = hop.mac_addr},
          .npu_mask = hop.ll_npu_mask,
          .is_local = hop.is_local != 0,
          .is_bvi = hop.is_bvi != 0};
}

// The flag alone decides which table's record the pointer is read as, so it must match the owner
// that was passed.
Adjacency of_ip_next_hop(const void* owner, bool is_ipv6) {
  if (is_ipv6) {
    const auto& hop = *static_cast<const srv_ip6llnh_st*>(owner);
    return {.key = {.intf = hop.intf, .nh_addr6 = hop.nh_addr}, .is_local = hop.is_local != 0};
  }
  const auto& hop = *static_cast<const srv_ipllnh_st*>(owner);
  return {.key = {.intf = hop.intf, .nh_addr = hop.nh_addr}, .is_local = hop.is_local != 0};
}

// One of the two addresses is filled and the other is zero, so the key is the same each time for
// the same tunnel. The mask holds the single NPU that this record speaks for.
Adjacency of_ip_tunnel(const srv_iptunnelencap_st& tunnel, bool is_ipv6) {
  return {.key = {.intf = tunnel.ifh,
                  .nh_addr = is_ipv6 ? 0 : tunnel.dst_ipaddr.get(),
                  .nh_addr6 = is_ipv6 ? tunnel.dst_ip6addr.get() : ipv6_addr_t{}},
          .encap_id = out_lif_encap_id(tunnel.tunnel_id),
          .npu_mask = npu_bit(tunnel.npu_id)};
}

Adjacency of_tunnel_handle(const TxTunnelOwner& tunnel) {
  return {.key = {.tunnel_handle = tunnel.handle},
          .encap_id = out_lif_encap_id(tunnel.encap_id),
          .npu_mask = tunnel.npu_mask};
}

// The casts are unchecked: kind, is_ip_form and is_ipv6 together must describe the real type
// behind the pointer. The form matters for next hops only.
std::optional<Adjacency> adjacency_of(const void* owner, bool is_ipv6, TxOwnerKind kind, bool is_ip_form) {
  if (owner == nullptr) {
    TRACE(VOG_L3INTFTXSTATS_ERROR__, "no owner");
    return std::nullopt;
  }
  switch (kind) {
    case TxOwnerKind::next_hop:
      return is_ip_form ? of_ip_next_hop(owner, is_ipv6) : of_mac_next_hop(*static_cast<const srv_macllnh_st*>(owner));
    case TxOwnerKind::ip_tunnel:
      return of_ip_tunnel(*static_cast<const srv_iptunnelencap_st*>(owner), is_ipv6);
    case TxOwnerKind::tunnel_handle:
      return of_tunnel_handle(*static_cast<const TxTunnelOwner*>(owner));
  }
  // Reached only with a value outside the three kinds, as each case returns.
  TRACE(VOG_L3INTFTXSTATS_ERROR__, "unknown kind of owner", kind);
  return std::nullopt;
}

// An object whose deletion is pending counts as absent, so the builders create it anew instead of
// updating it.
bool is_absent(tuk_gulvatno lookup) { return lookup == result_object_not_found || lookup == result_delete_pending; }

tuk_gulvatno create_object(const StatsKeyObject& stats, const Adjacency& adjacency) {
  stats->npu_mask.set(adjacency.npu_mask);
  stats->gl_encap_id.set(adjacency.encap_id);
  stats->is_bvi.set(adjacency.is_bvi);
  stats->bport_ifh.set(0);
  return tuk_srv_l3intftxstats_create(stats);
}

// The counters are read first, while the NPUs that leave still have theirs.
tuk_gulvatno move_object(const StatsKeyObject& stats, uint64_t npu_mask, bool keeps_its_npus) {
  // Copied before the first update, so that the mask computed below rests on the NPUs counted at
  // the start.
  const uint64_t counted = stats->npu_bitmap;
  if (static_cast<uint32_t>(counted) == npu_mask) return result_ok;
  // The flag asks for a reading. Its result is not looked at, so a failed reading does not keep
  // the mask from changing.
  stats->upd_hw.set(true);
  tuk_srv_l3intftxstats_update(stats);
  // With NPUs 0 and 1 counted (0b0011) and a new mask of 0b0100, keeping gives 0b0111 and
  // replacing gives 0b0100.
  stats->npu_mask.set(keeps_its_npus ? counted | npu_mask : npu_mask);
  // Cleared so that the second update moves the mask without asking for another reading.
  stats->upd_hw.set(false);
  return tuk_srv_l3intftxstats_update(stats);
}

// Adds to the NPUs already counted: 0b0101 and NPU 1 give 0b0111. An absent object starts with
// this NPU alone.
tuk_gulvatno add_npu(const StatsKeyObject& stats, bool absent, uint32_t npu, int32_t esem_gport) {
  stats->esem_gport.set(npu, esem_gport);
  stats->is_bvi.set(false);
  stats->bport_ifh.set(0);
  stats->npu_mask.set(absent ? npu_bit(npu) : stats->npu_bitmap | npu_bit(npu));
  return absent ? tuk_srv_l3intftxstats_create(stats) : tuk_srv_l3intftxstats_update(stats);
}

// Taking NPU 2 from 0b0110 leaves 0b0010; taking NPU 1 after that deletes the object, so none is
// kept with an empty mask.
tuk_gulvatno remove_npu(const StatsKeyObject& stats, uint32_t npu) {
  if (stats->npu_bitmap == npu_bit(npu)) return tuk_srv_l3intftxstats_delete(stats);
  stats->npu_mask.set(stats->npu_bitmap & ~npu_bit(npu));
  return tuk_srv_l3intftxstats_update(stats);
}

TracePoint point_for(tuk_gulvatno rc) {
  return rc != result_ok ? VOG_L3INTFTXSTATS_ERROR__ : VOG_L3INTFTXSTATS_EVENT__;
}

}  // namespace

void tuk_l3intftxstats_supported_nh(uint8_t proto, int32_t mpls_proto, int32_t is_ipv6, TxFlavour flavour,
                                    uint32_t* stats_type, uint32_t* supported) {
  // A negative MPLS protocol becomes a very large unsigned number here and so falls into column 0.
  const uint32_t type = adjacency_type(proto, mpls_proto, is_ipv6 != 0, flavour);
  // Types 13 and 15 are refused where is_gen2(0) holds, except for tunnels. The type is written
  // out even when it is not supported.
  const bool is_plain_ip = flavour != TxFlavour::tunnel && (type == type_ipv4 || type == type_ipv6);
  *stats_type = type;
  *supported = type != type_unsupported && !(is_plain_ip && is_gen2(0));
}

// Builds the key from the owner, looks the object up, and then creates it, moves its NPU mask, or
// deletes it if the adjacency is not counted here.
void tuk_l3_intf_tx_stats_cre_upd(uint32_t encap_id, const void* owner, bool is_ipv6, bool all_npus, uint32_t rdesc_id,
                                  uint32_t stats_type, TxOwnerKind kind, bool is_ip_form) {
  const std::optional<Adjacency> owned = adjacency_of(owner, is_ipv6, kind, is_ip_form);
  if (!owned) return;
  Adjacency adjacency = *owned;
  // In the IP form only a delete reads the owner. IP next hops are counted in descriptors instead.
  if (is_ip_form && kind != TxOwnerKind::tunnel_handle) {
    // This replaces the key and the mask as well, so the lookup below uses a key that holds only
    // the statistics type. A next hop becomes non-local and never reaches the create path.
    adjacency = {.encap_id = encap_id, .is_local = kind == TxOwnerKind::ip_tunnel};
  }
  // Tunnels keep the id that was derived from their own record.
  if (kind == TxOwnerKind::next_hop) adjacency.encap_id = encap_id;
  adjacency.key.stats_type = stats_type;

  const StatsKeyObject stats({.adjacency = adjacency.key});
  const tuk_gulvatno lookup = tuk_srv_l3intftxstats_get(stats);
  if (stats == nullptr) return TRACE(VOG_L3INTFTXSTATS_ERROR__, "no key object", adjacency.key.intf, stats_type);
  // An object left from a time when the adjacency was local must go. The delete function builds
  // its key from the owner again, so it does not depend on the key used here.
  if (!adjacency.is_local) {
    if (lookup != result_object_not_found)
      return tuk_l3_intf_tx_stats_delete(stats_type, owner, is_ipv6, kind, is_ip_form);
    return TRACE(VOG_L3INTFTXSTATS_EVENT__, "not counted here", adjacency.key.intf, stats_type, rdesc_id);
  }

  // Only an empty mask is filled; NPUs named by the owner are kept even when all are asked for.
  if (all_npus && adjacency.npu_mask == 0) adjacency.npu_mask = stats_npus_of(card_npus().mask()).mask();
  TRACE(VOG_L3INTFTXSTATS_EVENT__, "counting", adjacency.key.intf, stats_type, adjacency.npu_mask, rdesc_id);
  stats->is_delete_pending.set(lookup == result_delete_pending);

  // A lookup that fails for some other reason does not count as absent, so it leads to an update
  // and not to a create.
  tuk_gulvatno rc = is_absent(lookup) ? create_object(stats, adjacency) : result_ok;
  // A failed create is tried again as an update, unless all NPUs were asked for; the update's code
  // then replaces that of the create.
  if (!is_absent(lookup) || (rc != result_ok && !all_npus)) {
    // A tunnel reports its NPUs one at a time.
    rc = move_object(stats, adjacency.npu_mask, /*keeps_its_npus=*/kind == TxOwnerKind::ip_tunnel);
  }
  TRACE(point_for(rc), "object written", adjacency.key.intf, stats_type, adjacency.encap_id, rc);
}

void tuk_l3_intf_tx_stats_delete(uint32_t stats_type, const void* owner, bool is_ipv6, TxOwnerKind kind,
                                 bool is_ip_form) {
  const std::optional<Adjacency> adjacency = adjacency_of(owner, is_ipv6, kind, is_ip_form);
  if (!adjacency) return;
  l3intftxstats_key_t key = adjacency->key;
  key.stats_type = stats_type;

  const StatsKeyObject stats({.adjacency = key});
  const tuk_gulvatno lookup = tuk_srv_l3intftxstats_get(stats);
  // Nothing to do and nothing to report: an adjacency that is not local normally has no object.
  if (!adjacency->is_local && is_absent(lookup)) return;
  // An owner with a MAC address has its delete attempted even when the lookup failed. Others need
  // a successful lookup, or the miss is traced as an error.
  if (lookup == result_ok || key.nh_mac_addr != mac_addr_t{}) {
    const tuk_gulvatno rc = tuk_srv_l3intftxstats_delete(stats);
    // An object that is already gone is traced as an ordinary event.
    TRACE(point_for(rc == result_object_not_found ? result_ok : rc), "object deleted", key.intf, stats_type, rc);
  } else if (is_ipv6) {
    TRACE(VOG_L3INTFTXSTATS_ERROR__, "no object for an IPv6 adjacency", key.intf, stats_type, key.nh_addr6[0],
          key.nh_addr6[1], key.nh_addr6[2], key.nh_addr6[3]);
  } else {
    TRACE(VOG_L3INTFTXSTATS_ERROR__, "no object for an IPv4 adjacency", key.intf, stats_type, key.nh_addr);
  }
}

void tuk_srv_l3intftxstats_cre_upd_del_npu(uint32_t intf, uint32_t npu, int32_t esem_gport, uint32_t stats_type,
                                           int32_t add) {
  if (!card_npus().contains(npu)) return TRACE(VOG_L3INTFTXSTATS_ERROR__, "no such NPU", intf, stats_type, npu);
  const StatsKeyObject stats({.adjacency = {.intf = intf, .stats_type = stats_type}});
  tuk_gulvatno rc = tuk_srv_l3intftxstats_get(stats);
  // Removing an NPU from an absent object changes nothing, and the trace below then carries the
  // lookup's code.
  if (stats != nullptr && (add != 0 || !is_absent(rc))) {
    stats->is_delete_pending.set(rc == result_delete_pending);
    rc = add != 0 ? add_npu(stats, is_absent(rc), npu, esem_gport) : remove_npu(stats, npu);
  }
  TRACE(point_for(rc), "NPU added or removed", intf, stats_type, npu, add, rc);
}
