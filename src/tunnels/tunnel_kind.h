// What the SDK calls the kinds of IP tunnel, which its terminators and initiators name alike.
#pragma once

#include <cstdint>

inline constexpr uint8_t ip_protocol_gre = 47;
inline constexpr uint8_t tunnel_type_vxlan = 7;

enum class TunnelKind : uint32_t {
  ipv4_in_ip = 3,
  ipv6_in_ip = 6,
  ipv4_gre = 9,
  ipv6_gre = 12,
  ipv4_vxlan = 30,
  chained = 31,  // an initiator behind another
  ipv6_vxlan = 38,
};

// A VXLAN tunnel is one whatever its protocol.
constexpr uint32_t tunnel_kind(bool is_ipv6, uint8_t protocol, uint8_t tunnel_type) {
  TunnelKind kind = is_ipv6 ? TunnelKind::ipv6_in_ip : TunnelKind::ipv4_in_ip;
  if (tunnel_type == tunnel_type_vxlan) {
    kind = is_ipv6 ? TunnelKind::ipv6_vxlan : TunnelKind::ipv4_vxlan;
  } else if (protocol == ip_protocol_gre) {
    kind = is_ipv6 ? TunnelKind::ipv6_gre : TunnelKind::ipv4_gre;
  }
  return static_cast<uint32_t>(kind);
}
constexpr uint32_t tunnel_kind(TunnelKind kind) { return static_cast<uint32_t>(kind); }

// The tunnel that a terminator or initiator belongs to.
inline constexpr uint32_t tunnel_flag_with_id = 0x80000;
