/*
 * Writes the entries that start IP tunnels, plus the statistics and VXLAN settings that go with
 * them. Two creates, one taking loose header attributes and one an initiator struct, write into
 * the same table, so the get and the delete serve entries of both. An initiator without a tunnel
 * id goes instead to a table keyed by its addresses, which the get and the delete do not reach.
 */
#include "asic/tunnel_encap.h"

#include "asic/call.h"
#include "sdk/tunnel_encap.h"

using asic::Call;
using asic::Values;

namespace {

// Keeps the low 26 bits, so ids that differ only in the upper six name the same tunnel: 0x4C000005
// and 0x00000005 both give 5. Each access to a table keyed by tunnel must go through this, or it
// would miss the entry.
uint32_t tunnel_of(uint32_t tunnel_id) { return tunnel_id & 0x3FFFFFF; }

}  // namespace

void bcm_tunnel_initiator_t_init(bcm_tunnel_initiator_t* initiator) { *initiator = {}; }

int dnxsdk_tunnel_encap_create(uint32_t trans, uint32_t npu, uint32_t tunnel_id, uint32_t next_encap_id,
                               const ipv6_bytes_t* source, const ipv6_bytes_t* destination, uint8_t header_attr_1,
                               uint8_t header_attr_2, uint8_t header_attr_3, uint8_t header_attr_4,
                               uint8_t header_attr_5, uint8_t header_attr_6, uint8_t header_attr_7,
                               uint32_t tunnel_attr_1, uint32_t tunnel_attr_2, bool replace) {
  // Both addresses are read through their pointers here, so neither may be null.
  return SDK_CALL(trans, npu, tunnel_id, next_encap_id, *source, *destination, header_attr_1, header_attr_2,
                  header_attr_3, header_attr_4, header_attr_5, header_attr_6, header_attr_7, tunnel_attr_1,
                  tunnel_attr_2, replace)
      .write(asic::replace_if(replace), hw::tunnel_initiator, npu, {tunnel_of(tunnel_id)});
}

int dnxsdk_tunnel_initiator_create(uint32_t npu, bool replace, const bcm_tunnel_initiator_t* initiator) {
  const bcm_tunnel_initiator_t* i = initiator;
  return SDK_CALL(npu, replace, i->flags, i->type, i->ttl, i->dscp, i->dscp_sel, i->dip, i->dip_host_bits, i->sip,
                  i->dip6, i->sip6, i->tunnel_id, i->l3_intf_id, i->encap_access, i->egress_attr, i->chained_attr,
                  i->multicast_attr, i->next_encap_id)
      .run([&](const Call& call) {
        // Several end points can share one pair of addresses, so this is a put whatever `replace`
        // says: a second initiator with the same pair rewrites the entry instead of being refused.
        if (tunnel_of(i->tunnel_id) == 0)
          return call.store(asic::Mode::put, hw::endpoint_initiator, npu, {i->sip, i->dip});
        return call.store(asic::replace_if(replace), hw::tunnel_initiator, npu, {tunnel_of(i->tunnel_id)});
      });
}

int dnxsdk_tunnel_initiator_delete(uint32_t npu, uint32_t tunnel_id) {
  return SDK_CALL(npu, tunnel_id).erase(hw::tunnel_initiator, npu, {tunnel_of(tunnel_id)});
}

int dnxsdk_tunnel_initiator_get(uint32_t npu, uint32_t tunnel_id, bcm_tunnel_initiator_t* initiator) {
  return SDK_CALL(npu, tunnel_id).run([&](const Call&) {
    const std::optional<Values> entry = hw::tunnel_initiator.find(npu, {tunnel_of(tunnel_id)});
    if (!entry) return BCM_E_NOT_FOUND;
    // The struct is cleared only once the entry is found, so a miss leaves the caller's data
    // alone. After a hit, all but the three fields set below are zero.
    bcm_tunnel_initiator_t_init(initiator);
    // The id is given back as the caller passed it, upper bits included, and not as the masked
    // key.
    initiator->tunnel_id = tunnel_id;
    initiator->type = static_cast<uint32_t>(entry->number("type"));
    initiator->l3_intf_id = static_cast<uint32_t>(entry->number("l3_intf_id"));
    return BCM_E_NONE;
  });
}

// A VXLAN tunnel's update processes its PWHE LIF without `is_create` on every NPU of its new mask, also one that joins
// and never had it, so either call adds or rewrites the LIF.
int dnxsdk_tunnel_vxlan_pwhe_lif_process(uint32_t trans, uint32_t npu, uint32_t recycle_rif, uint32_t egress_vni,
                                         uint32_t pwhe_attr, uint32_t tunnel_id, uint32_t pwhe_value,
                                         uint32_t stats_value, bool is_create) {
  return SDK_CALL(trans, npu, recycle_rif, egress_vni, pwhe_attr, tunnel_id, pwhe_value, stats_value, is_create)
      .put(hw::vxlan_pwhe_lif, npu, {recycle_rif});
}

// The tunnel must be there.
int dnxsdk_tunnel_stats_update(uint32_t npu, uint32_t stats_value, uint32_t tunnel_id) {
  return SDK_CALL(npu, stats_value, tunnel_id).run([&](const Call& call) {
    // Tested before the lookup, so that an unknown NPU is told apart from a tunnel that is not
    // there.
    if (!asic::is_npu(npu)) return int{BCM_E_UNIT};
    if (!hw::tunnel_initiator.contains(npu, {tunnel_of(tunnel_id)})) return int{BCM_E_NOT_FOUND};
    return call.store(asic::Mode::put, hw::tunnel_stats, npu, {tunnel_of(tunnel_id)});
  });
}

int dnxsdk_tunnel_vxlan_close_vpn(uint32_t npu, uint32_t vpn) {
  return SDK_CALL(npu, vpn).put(hw::vxlan_vpn_closed, npu, {vpn});
}
