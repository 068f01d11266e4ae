#include "asic/srv6.h"

#include <span>

#include "asic/call.h"
#include "asic/encap.h"
#include "asic/fec.h"
#include "sdk/srv6.h"
#include "vog/core.h"

namespace {

// A segment list is written as the SIDs that it has, up to the first that is all zeros.
asic::Value segment_list(const ipv6_bytes_t* sids) {
  std::string text;
  for (const ipv6_bytes_t& sid : std::span(sids, max_srv6_sids)) {
    if (sid == ipv6_bytes_t{}) break;
    text += (text.empty() ? "" : ",") + asic::Value(sid).notation();
  }
  return text;
}

// An encapsulation that the SDK names by its tunnel: the gport of that tunnel.
uint32_t encap_of_tunnel(uint32_t tunnel_id) { return 0x4C000000 | (tunnel_id & 0x3FFFFFF); }

int set_on_npu(uint32_t npu, const asic::Values& values) {
  return hw::srv6_settings.write(asic::Mode::merge, npu, {}, values);
}

// A local-only uA SID, which has a 6-byte locator and no function bits behind it, takes a second in-LIF.
bool takes_two_lifs(int64_t action, int64_t sid_format, const ipv6_bytes_t& sid_mask) {
  constexpr uint32_t ua_action = 33;
  constexpr uint32_t six_byte_locator = 2;
  return action == ua_action && sid_format == six_byte_locator && sid_mask[6] == 0;
}

}  // namespace

// The same request on each NPU of one write gets the same ids, so that the card has one recycle path's worth.
int dnxsdk_srv6_recycle_reserve_ids(uint32_t trans, uint32_t npu, uint32_t* fec_id, uint32_t* rif, uint32_t* encap_id) {
  return SDK_CALL(trans, npu).run([&](const asic::Call&) {
    if (const int rc = hw::fec_ids.allocate(npu, *fec_id)) return rc;
    if (const int rc = hw::srv6_recycle_rifs.allocate(npu, *rif)) {
      hw::fec_ids.free(npu, *fec_id);
      return rc;
    }
    if (const int rc = hw::encap_ids.allocate(npu, *encap_id)) {
      hw::srv6_recycle_rifs.free(npu, *rif);
      hw::fec_ids.free(npu, *fec_id);
      return rc;
    }
    return hw::srv6_recycle_ids.write(asic::Mode::insert, npu, {*encap_id}, {{"fec_id", *fec_id}, {"rif", *rif}});
  });
}

int dnxsdk_srv6_recycle_release_ids(uint32_t trans, uint32_t npu, uint32_t encap_id) {
  return SDK_CALL(trans, npu, encap_id).run([&](const asic::Call&) {
    const std::optional<asic::Values> held = hw::srv6_recycle_ids.find(npu, {encap_id});
    if (!held) return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
    hw::fec_ids.free(npu, held->number("fec_id"));
    hw::srv6_recycle_rifs.free(npu, held->number("rif"));
    hw::encap_ids.free(npu, encap_id);
    return hw::srv6_recycle_ids.erase(npu, {encap_id});
  });
}

// The path is made under the ids that its reservation took on the NPU.
int dnxsdk_srv6_recycle_create(uint32_t trans, uint32_t npu, uint32_t encap_id, uint32_t rif, uint32_t fec_id) {
  return SDK_CALL(trans, npu, encap_id, rif, fec_id).run([&](const asic::Call& call) {
    if (const int rc = hw::encap_ids.check_held(npu, encap_id)) return rc;
    if (const int rc = hw::srv6_recycle_rifs.check_held(npu, rif)) return rc;
    if (const int rc = hw::fec_ids.check_held(npu, fec_id)) return rc;
    return call.store(asic::Mode::insert, hw::srv6_recycle, npu, {encap_id});
  });
}

// The path goes only with the ids that it was made with.
int dnxsdk_srv6_recycle_delete(uint32_t trans, uint32_t npu, uint32_t encap_id, uint32_t rif, uint32_t fec_id) {
  return SDK_CALL(trans, npu, encap_id, rif, fec_id).run([&](const asic::Call&) {
    const std::optional<asic::Values> path = hw::srv6_recycle.find(npu, {encap_id});
    if (path && (path->number("rif") != rif || path->number("fec_id") != fec_id)) return BCM_E_NOT_FOUND;
    return hw::srv6_recycle.erase(npu, {encap_id});
  });
}

int dnxsdk_srv6_encap_sip_set(uint32_t trans, uint32_t npu, const ipv6_bytes_t* sip) {
  return SDK_CALL(trans, npu, *sip).run([&](const asic::Call&) { return set_on_npu(npu, {{"sip", *sip}}); });
}

int dnxsdk_srv6_encap_locator_set(uint32_t trans, uint32_t npu, const ipv6_bytes_t* locator, uint32_t prefix_len) {
  return SDK_CALL(trans, npu, *locator, prefix_len).run([&](const asic::Call&) {
    return set_on_npu(npu, {{"locator", *locator}, {"locator_prefix_len", prefix_len}});
  });
}

int dnxsdk_srv6_encap_usid_block_set(uint32_t trans, uint32_t npu, const ipv6_bytes_t* usid_block,
                                     uint32_t prefix_len) {
  return SDK_CALL(trans, npu, *usid_block, prefix_len).run([&](const asic::Call&) {
    return set_on_npu(npu, {{"usid_block", *usid_block}, {"usid_block_prefix_len", prefix_len}});
  });
}

int dnxsdk_srv6_evpn_nh_proto_set(uint32_t trans, uint32_t npu, uint8_t evpn_nh_proto) {
  return SDK_CALL(trans, npu, evpn_nh_proto).run([&](const asic::Call&) {
    return set_on_npu(npu, {{"evpn_nh_proto", evpn_nh_proto}});
  });
}

int dnxsdk_j2_srv6_tm_compensation_profile_configure() {
  return SDK_CALL().run([](const asic::Call&) {
    for (uint32_t npu = 0; npu < vog_get_global_ctx()->num_npus; ++npu) set_on_npu(npu, {{"tm_compensation", 1}});
    return BCM_E_NONE;
  });
}

int dnxsdk_l3_add_srv6_endx(uint32_t trans, uint32_t npu, const ipv6_bytes_t* sid, uint32_t mode, uint32_t argument,
                            bool modify, bool usid) {
  return SDK_CALL(trans, npu, *sid, mode, argument, modify, usid)
      .write(asic::replace_if(modify), hw::srv6_endx, npu, {*sid, mode});
}

// A first-generation SID whose behaviour has no entries of its own is deleted as the others are: the delete removes
// a mode-1 End.X and a termination that its create never made. So these deletes accept an absent entry.
int dnxsdk_l3_delete_srv6_endx(uint32_t trans, uint32_t npu, const ipv6_bytes_t* sid, uint32_t mode) {
  return SDK_CALL(trans, npu, *sid, mode).erase_if_present(hw::srv6_endx, npu, {*sid, mode});
}

int dnxsdk_srv6_term_create(uint32_t trans, uint32_t npu, const ipv6_bytes_t* sid, const ipv6_bytes_t* sid_mask,
                            uint32_t decap_kind, uint32_t is_bridged, uint32_t vsi, uint32_t vrf, uint32_t tunnel_id,
                            uint32_t destination, uint32_t has_out_lif, uint32_t out_lif, bool modify, bool usid) {
  return SDK_CALL(trans, npu, *sid, *sid_mask, decap_kind, is_bridged, vsi, vrf, tunnel_id, destination, has_out_lif,
                  out_lif, modify, usid)
      .write(asic::replace_if(modify), hw::srv6_termination, npu, {*sid, *sid_mask});
}

int dnxsdk_srv6_term_delete(uint32_t npu, const ipv6_bytes_t* sid, const ipv6_bytes_t* sid_mask, uint32_t decap_kind,
                            uint32_t vrf, uint32_t tunnel_id) {
  return SDK_CALL(npu, *sid, *sid_mask, decap_kind, vrf, tunnel_id)
      .erase_if_present(hw::srv6_termination, npu, {*sid, *sid_mask});
}

int dnxsdk_j2_srv6_term_create(uint32_t trans, uint32_t npu, uint32_t term_param, const ipv6_bytes_t* sid,
                               const ipv6_bytes_t* sid_mask, uint32_t action, uint32_t tunnel_id, uint32_t term_attr,
                               uint32_t adjacency, uint32_t propagate_cos, uint32_t propagate_ttl, bool replace,
                               uint32_t sid_format, uint32_t* two_lifs) {
  return SDK_CALL(trans, npu, term_param, *sid, *sid_mask, action, tunnel_id, term_attr, adjacency, propagate_cos,
                  propagate_ttl, replace, sid_format)
      .run([&](const asic::Call& call) {
        const int rc = call.store(asic::replace_if(replace), hw::srv6_termination, npu, {*sid, *sid_mask});
        if (rc == BCM_E_NONE) *two_lifs = takes_two_lifs(action, sid_format, *sid_mask) ? 1 : 0;
        return rc;
      });
}

int dnxsdk_j2_srv6_term_delete(uint32_t trans, uint32_t npu, const ipv6_bytes_t* sid, const ipv6_bytes_t* sid_mask,
                               uint32_t action, uint32_t tunnel_id, uint32_t term_attr, uint32_t sid_format,
                               uint32_t* two_lifs) {
  return SDK_CALL(trans, npu, *sid, *sid_mask, action, tunnel_id, term_attr, sid_format).run([&](const asic::Call&) {
    const std::optional<asic::Values> entry = hw::srv6_termination.find(npu, {*sid, *sid_mask});
    if (!entry) return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
    // The delete answers what the entry was made with, not what the caller names.
    *two_lifs = takes_two_lifs(entry->number("action"), entry->number("sid_format"), *sid_mask) ? 1 : 0;
    return hw::srv6_termination.erase(npu, {*sid, *sid_mask});
  });
}

int dnxsdk_srv6_encap_create(uint32_t trans, uint32_t npu, const ipv6_bytes_t* source, const ipv6_bytes_t* sids,
                             uint32_t num_sids, uint32_t srv6_type, uint32_t tunnel_id, uint32_t next_encap,
                             uint32_t traffic_class, uint32_t flow_label, uint32_t hop_limit, uint32_t propagate_ttl,
                             uint32_t propagate_cos, bool modify, bool retry, bool counted) {
  const asic::Value segments = segment_list(sids);
  return SDK_CALL(trans, npu, *source, segments, num_sids, srv6_type, tunnel_id, next_encap, traffic_class, flow_label,
                  hop_limit, propagate_ttl, propagate_cos, modify, retry, counted)
      .write(asic::replace_if(modify, retry), hw::srv6_encap, npu, {tunnel_id});
}

// A next hop's create stops at the first NPU that fails, or before any when its form is not allowed, and the object
// stays for a delete, which deletes on every NPU of the mask; an update that makes an encapsulation afresh deletes it
// first on an NPU that the failed create never reached. So the deletes of the next hop's encapsulations accept an
// absent entry.
int dnxsdk_srv6_encap_delete(uint32_t trans, uint32_t npu, uint32_t srv6_type, uint32_t tunnel_id, uint32_t num_sids,
                             bool retry) {
  return SDK_CALL(trans, npu, srv6_type, tunnel_id, num_sids, retry).erase_if_present(hw::srv6_encap, npu, {tunnel_id});
}

int dnxsdk_srv6_usid_encap_create(uint32_t trans, uint32_t npu, const ipv6_bytes_t* source, const ipv6_bytes_t* sids,
                                  uint32_t srv6_type, uint32_t next_sid, uint32_t level, uint32_t usid_count,
                                  uint32_t width, uint32_t usid_attr, uint32_t tunnel_id, uint32_t* encap_out,
                                  uint32_t next_encap, uint32_t kind, bool modify, bool retry, bool counted) {
  const asic::Value segments = segment_list(sids);
  return SDK_CALL(trans, npu, *source, segments, srv6_type, next_sid, level, usid_count, width, usid_attr, tunnel_id,
                  next_encap, kind, modify, retry, counted)
      .run([&](const asic::Call& call) {
        const int rc = call.store(asic::replace_if(modify, retry), hw::srv6_usid_encap, npu, {tunnel_id});
        if (rc == BCM_E_NONE && encap_out != nullptr) *encap_out = encap_of_tunnel(tunnel_id);
        return rc;
      });
}

// Lenient for the next hop's deletes, as the plain encapsulation's above.
int dnxsdk_srv6_usid_encap_delete(uint32_t trans, uint32_t npu, uint32_t tunnel_id, bool retry) {
  return SDK_CALL(trans, npu, tunnel_id, retry).erase_if_present(hw::srv6_usid_encap, npu, {tunnel_id});
}

int dnxsdk_srv6_evpn_encap_create(uint32_t trans, uint32_t npu, const ipv6_bytes_t* sids, uint32_t evpn_attr,
                                  uint32_t tunnel_id, uint32_t* encap_out, uint32_t next_encap, uint32_t traffic_class,
                                  uint32_t flow_label, uint32_t hop_limit, bool multi_level, bool modify, bool retry,
                                  bool counted) {
  const asic::Value segments = segment_list(sids);
  return SDK_CALL(trans, npu, segments, evpn_attr, tunnel_id, next_encap, traffic_class, flow_label, hop_limit,
                  multi_level, modify, retry, counted)
      .run([&](const asic::Call& call) {
        const int rc = call.store(asic::replace_if(modify, retry), hw::srv6_evpn_encap, npu, {tunnel_id});
        if (rc == BCM_E_NONE) *encap_out = encap_of_tunnel(tunnel_id);
        return rc;
      });
}

int dnxsdk_mpls_srv6_evpn_encap_create(uint32_t trans, uint32_t npu, const ipv6_bytes_t* sids, uint32_t evpn_attr,
                                       uint32_t tunnel_id, uint32_t srv6_encap, uint32_t vlan, bool multi_level,
                                       bool modify) {
  const asic::Value segments = segment_list(sids);
  return SDK_CALL(trans, npu, segments, evpn_attr, tunnel_id, srv6_encap, vlan, multi_level, modify)
      .write(asic::replace_if(modify), hw::mpls_srv6_evpn_encap, npu, {tunnel_id});
}

// The EVPN pair's deletes are lenient for the next hop's deletes, as the plain encapsulation's above.
int dnxsdk_srv6_evpn_encap_delete(uint32_t trans, uint32_t npu, uint32_t tunnel_id, bool retry) {
  return SDK_CALL(trans, npu, tunnel_id, retry).erase_if_present(hw::srv6_evpn_encap, npu, {tunnel_id});
}

int dnxsdk_mpls_srv6_evpn_encap_delete(uint32_t trans, uint32_t npu, uint32_t tunnel_id, bool retry) {
  return SDK_CALL(trans, npu, tunnel_id, retry).erase_if_present(hw::mpls_srv6_evpn_encap, npu, {tunnel_id});
}

int dnxsdk_srv6_recycle_encap_create(uint32_t trans, uint32_t npu, uint32_t rif, uint32_t tunnel_id,
                                     uint32_t recycle_param, bool modify, bool retry) {
  return SDK_CALL(trans, npu, rif, tunnel_id, recycle_param, modify, retry)
      .write(asic::replace_if(modify, retry), hw::srv6_recycle_encap, npu, {tunnel_id});
}

// Lenient for the next hop's deletes, as the plain encapsulation's above.
int dnxsdk_srv6_recycle_encap_delete(uint32_t trans, uint32_t npu, uint32_t tunnel_id, uint32_t fec_id, bool retry) {
  return SDK_CALL(trans, npu, tunnel_id, fec_id, retry).erase_if_present(hw::srv6_recycle_encap, npu, {tunnel_id});
}

// Path-tracing settings are the card's: there is no NPU to name. The third attribute names the interface.
int dnxsdk_j2_srv6_pt_intf_update(uint8_t pt_attr1, uint16_t pt_attr2, uint32_t pt_attr3, uint16_t pt_attr4,
                                  uint32_t reserved, uint32_t operation) {
  constexpr uint32_t add = 1;
  constexpr uint32_t change = 2;
  constexpr uint32_t remove = 3;
  return SDK_CALL(pt_attr1, pt_attr2, pt_attr3, pt_attr4, reserved, operation).run([&](const asic::Call& call) {
    switch (operation) {
      case add:
        return call.store(asic::Mode::insert, hw::srv6_pt_intf, 0, {pt_attr3});
      case change:
        return call.store(asic::Mode::replace, hw::srv6_pt_intf, 0, {pt_attr3});
      case remove:
        return hw::srv6_pt_intf.erase(0, {pt_attr3});
      default:
        return BCM_E_PARAM;
    }
  });
}
