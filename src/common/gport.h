// Gports: 32-bit names of ports, LIFs and tunnels whose upper bits tell their kind.
#pragma once

#include <cstdint>

inline constexpr uint32_t no_gport = 0xFFFFFFFF;
inline constexpr uint32_t gport_id_mask = 0x3FFFFFF;
inline constexpr uint32_t gport_lif_mask = 0xFFFFF;

constexpr uint32_t vlan_port_gport(uint32_t lif) { return 0x44000000 | (lif & gport_id_mask); }
constexpr uint32_t tunnel_gport(uint32_t id) { return 0x4C000000 | (id & gport_id_mask); }  // also that of a FEC
constexpr uint32_t default_lif_gport(uint32_t lif) { return 0x900000 | (lif & gport_lif_mask); }
constexpr uint32_t service_lif_gport(uint32_t lif) { return 0xA00000 | (lif & gport_lif_mask); }
constexpr uint32_t trap_gport(uint32_t trap_id) { return 0x16003000 | (trap_id & 0xFFF); }
constexpr bool holds_plain_lif(uint32_t gport) { return (gport & 0x3C00000) == 0x800000; }

// The LIF number of a gport in the plain LIF form, or `no_gport`.
constexpr uint32_t plain_lif_of(uint32_t gport) { return holds_plain_lif(gport) ? gport & gport_lif_mask : no_gport; }

// The gport of the out-LIF behind an encapsulation id, or `no_gport` when the id names none.
constexpr uint32_t out_lif_gport(uint32_t encap_id) {
  constexpr uint32_t lif_type = 0b010;
  if (encap_id >> 29 != lif_type) return no_gport;
  const uint32_t subtype = encap_id >> 25 & 15;
  if (subtype == 0) return tunnel_gport(encap_id);
  return subtype == 1 ? 0x4E000000 | (encap_id & 0x7FFFF) : no_gport;
}
