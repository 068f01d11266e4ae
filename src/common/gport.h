// Gports: 32-bit names of ports, LIFs and tunnels whose upper bits tell their kind.
#pragma once

#include <cstdint>

inline constexpr uint32_t no_gport = 0xFFFFFFFF;

// Most kinds stand in the top six bits, above an id of 26.
inline constexpr uint32_t gport_id_mask = 0x3FFFFFF;
inline constexpr uint32_t trunk_gport_kind = 0x0C000000;
inline constexpr uint32_t multicast_gport_kind = 0x2C000000;
inline constexpr uint32_t vlan_port_gport_kind = 0x44000000;
inline constexpr uint32_t tunnel_gport_kind = 0x4C000000;  // also that of a FEC
inline constexpr uint32_t system_port_gport_kind = 0x6C000000;
inline constexpr uint32_t system_port_mask = 0xFFFFFF;

constexpr uint32_t trunk_gport(uint32_t trunk) { return trunk_gport_kind | (trunk & gport_id_mask); }
constexpr uint32_t multicast_gport(uint32_t group) { return multicast_gport_kind | (group & gport_id_mask); }
constexpr uint32_t vlan_port_gport(uint32_t lif) { return vlan_port_gport_kind | (lif & gport_id_mask); }
constexpr uint32_t tunnel_gport(uint32_t id) { return tunnel_gport_kind | (id & gport_id_mask); }
constexpr uint32_t system_port_gport(uint32_t port) { return system_port_gport_kind | (port & system_port_mask); }
constexpr uint32_t local_port_gport(uint32_t port) { return 0x4000000 | port; }  // each caller masks the port its way

// A plain LIF's gport has kind 2 in bits 22 to 25, what the LIF serves in bits 20 and 21, and its number below.
inline constexpr uint32_t gport_lif_mask = 0xFFFFF;
inline constexpr uint32_t plain_lif_kind_mask = 0x3C00000;
inline constexpr uint32_t plain_lif_kind = 0x800000;
inline constexpr uint32_t default_lif_use = 0x100000;
inline constexpr uint32_t service_lif_use = 0x200000;

constexpr uint32_t plain_lif_gport(uint32_t lif) { return plain_lif_kind | (lif & gport_lif_mask); }
constexpr uint32_t default_lif_gport(uint32_t lif) { return default_lif_use | plain_lif_gport(lif); }
constexpr uint32_t service_lif_gport(uint32_t lif) { return service_lif_use | plain_lif_gport(lif); }
constexpr bool holds_plain_lif(uint32_t gport) { return (gport & plain_lif_kind_mask) == plain_lif_kind; }

// The LIF number of a gport in the plain LIF form, or `no_gport`.
constexpr uint32_t plain_lif_of(uint32_t gport) { return holds_plain_lif(gport) ? gport & gport_lif_mask : no_gport; }

inline constexpr uint32_t trap_gport_kind = 0x16003000;
inline constexpr uint32_t trap_id_mask = 0xFFF;
constexpr uint32_t trap_gport(uint32_t trap_id) { return trap_gport_kind | (trap_id & trap_id_mask); }

// An encapsulation id names an out-LIF by 0b010 in its top three bits. Below them, four bits tell a tunnel's (0) from
// a plain out-LIF's (1), whose gport holds only its low 19 bits.
inline constexpr uint32_t out_lif_encap_type = 0x40000000;
inline constexpr uint32_t out_lif_encap_id_mask = 0x1FFFFFFF;
inline constexpr uint32_t out_lif_gport_kind = 0x4E000000;
inline constexpr uint32_t out_lif_gport_id_mask = 0x7FFFF;

// A plain out-LIF's gport, whose kind in bits 22 to 25 is 8.
constexpr bool holds_out_lif(uint32_t gport) {
  return (gport & plain_lif_kind_mask) == (out_lif_gport_kind & plain_lif_kind_mask);
}

constexpr uint32_t out_lif_encap_id(uint32_t lif) { return out_lif_encap_type | (lif & out_lif_encap_id_mask); }

// The gport of the out-LIF behind an encapsulation id, or `no_gport` when the id names none.
constexpr uint32_t out_lif_gport(uint32_t encap_id) {
  if (encap_id >> 29 != out_lif_encap_type >> 29) return no_gport;
  const uint32_t subtype = encap_id >> 25 & 15;
  if (subtype == 0) return tunnel_gport(encap_id);
  return subtype == 1 ? out_lif_gport_kind | (encap_id & out_lif_gport_id_mask) : no_gport;
}
static_assert(out_lif_gport(out_lif_encap_id(1)) == tunnel_gport(1));
static_assert(holds_out_lif(out_lif_gport(out_lif_encap_id(1 << 25))) && !holds_out_lif(tunnel_gport(1)));
