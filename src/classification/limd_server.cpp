// Lawful-intercept mediation devices: on each NPU an IP tunnel initiator towards the device, an LI tunnel initiator
// over it, and an LI FEC whose destination is the FEC through which the device's next-hop group leaves by the
// device's interface. Taps switch the packets that they choose to the LI FEC.
#include "classification/limd_server.h"

#include <arpa/inet.h>

#include "common/callbacks.h"
#include "common/fec.h"
#include "common/fields.h"
#include "common/gport.h"
#include "common/npu.h"
#include "common/objects.h"
#include "sdk/tunnel_encap.h"
#include "tables/ipnh.h"
#include "tables/ipnhgroup.h"
#include "tables/mplsnh.h"
#include "tuk/core.h"

namespace {

using Device = srv_limd_st;

constexpr uint32_t unresolved_fec = 0x10000000;
constexpr uint32_t initiator_flag = 1U << 19;  // bit 3 of the record's third byte
constexpr uint32_t outer_ttl = 255;
constexpr uint32_t tunnel_type_gen2 = 17;
constexpr uint32_t tunnel_type_gen1 = 30;
constexpr uint32_t tunnel_type_li = 37;
constexpr uint32_t no_interface = 0xFFFFFFFF;
constexpr uint32_t li_fec_level = 2;
constexpr int deepest_nesting = 8;  // groups nest no deeper; a cycle of groups resolves to nothing

bool has_li_fec(const Device& device, uint32_t npu) { return npu < max_npus && device.li_fec_id.is_set(npu); }

bool holds_chain(const Device& device, uint32_t npu) { return npu < max_npus && device.holds_chain[npu]; }

tuk_gulvatno failed(const Device& device, const char* step, uint32_t npu, int rc) {
  return FAILURE(code_of(rc), VOG_LIMD_ERROR__, "mediation device step failed", step, device.trans_id, npu, rc);
}

bcm_tunnel_initiator_t initiator_of(uint32_t tunnel_id) {
  bcm_tunnel_initiator_t initiator;
  bcm_tunnel_initiator_t_init(&initiator);
  initiator.tunnel_id = tunnel_gport(tunnel_id);
  initiator.flags |= initiator_flag;
  return initiator;
}

// The outer IP header towards the device.
bcm_tunnel_initiator_t next_hop_tunnel_of(const Device& device, uint32_t npu) {
  bcm_tunnel_initiator_t initiator = initiator_of(device.nh_tunnel_id);
  if (device.is_ipv6 != 0) {
    initiator.dip6 = device.dst_addr6;
    initiator.sip6 = device.src_addr6;
  } else {
    initiator.dip = htonl(device.dst_addr);
    initiator.sip = htonl(device.src_addr);
  }
  initiator.dscp = (uint32_t{device.dscp} << 2) & 0xFF;
  initiator.ttl = outer_ttl;
  initiator.l3_intf_id = no_interface;
  if (is_gen2(npu)) {
    initiator.type = tunnel_type_gen2;
    initiator.chained_attr = device.tunnel_param;
  } else {
    initiator.type = tunnel_type_gen1;
  }
  return initiator;
}

bcm_tunnel_initiator_t li_tunnel_of(const Device& device, uint32_t npu) {
  bcm_tunnel_initiator_t initiator = initiator_of(device.li_tunnel_id);
  initiator.type = tunnel_type_li;
  initiator.egress_attr = device.li_param;
  if (!is_gen2(npu)) initiator.chained_attr = device.tunnel_param;
  initiator.next_encap_id = out_lif_encap_id(device.nh_tunnel_id);
  return initiator;
}

// All three are attempted. Answers the first failure; a part that is not there is gone already, as when a delete
// that failed is repeated.
tuk_gulvatno unprogram(const Device& device, uint32_t npu, uint32_t li_fec) {
  FirstFailure failure;
  const auto check = [&](const char* step, int rc) {
    if (rc >= 0) return;
    const tuk_gulvatno code = failed(device, step, npu, rc);
    if (!is_removed(rc)) failure.note(code);
  };
  check("LI tunnel delete", dnxsdk_tunnel_initiator_delete(npu, tunnel_gport(device.li_tunnel_id)));
  check("LI FEC delete",
        dnxsdk_l3_fec_delete(/*trans=*/0, npu, li_fec, /*replay=*/false, /*keep_id=*/false, owner_id(FecOwner::limd)));
  check("tunnel delete", dnxsdk_tunnel_initiator_delete(npu, tunnel_gport(device.nh_tunnel_id)));
  return failure;
}

// The chain of one NPU. A create that fails takes down what it built; an update leaves it.
tuk_gulvatno program(Device& device, uint32_t npu, bool replace) {
  const bcm_tunnel_initiator_t next_hop_tunnel = next_hop_tunnel_of(device, npu);
  if (const int rc = dnxsdk_tunnel_initiator_create(npu, replace, &next_hop_tunnel); rc < 0)
    return failed(device, "tunnel", npu, rc);

  // Without its LI FEC id the NPU gets no chain: a create takes the next-hop tunnel down again, and both answer
  // success.
  tuk_gulvatno result = result_ok;
  uint32_t li_fec = allocate_fec_id;
  if (!has_li_fec(device, npu)) {
    TRACE(VOG_LIMD_ERROR__, "no LI FEC", device.trans_id, npu);
  } else {
    li_fec = device.li_fec_id[npu];
    const bool resolved = device.res_fec_id != unresolved_fec;
    const Fec fec{.npu = npu,
                  .destination = device.res_fec_id,
                  .encap = resolved ? device.li_tunnel_id.get() : 0,
                  .replace = replace,
                  .owner = FecOwner::limd,
                  .level = li_fec_level};
    if (const int rc = write_fec(fec, li_fec); rc < 0) {
      result = failed(device, "LI FEC", npu, rc);
    } else {
      const bcm_tunnel_initiator_t li_tunnel = li_tunnel_of(device, npu);
      const int li_rc = dnxsdk_tunnel_initiator_create(npu, replace, &li_tunnel);
      if (li_rc >= 0) {
        TRACE(VOG_LIMD_EVENT__, "mediation device programmed", device.trans_id, npu, li_fec, device.res_fec_id);
        if (!replace) device.holds_chain.set(npu, true);
        return result_ok;
      }
      result = failed(device, "LI tunnel", npu, li_rc);
    }
  }
  if (!replace) unprogram(device, npu, li_fec);
  return result;
}

// What a next-hop group resolves to.
struct Resolution {
  vog_hdl_t group = 0;
  vog_hdl_t ip_next_hop = 0;
  vog_hdl_t mpls_next_hop = 0;
  uint32_t fec = 0;
};

struct PathInterface {
  bool found;  // the path's next hop could be read
  uint32_t intf;
};

template <class NextHop>
PathInterface interface_of(vog_hdl_t handle, vog::Field<uint32_t> NextHop::*intf) {
  const NextHop* next_hop = object_behind<NextHop>(handle);
  return next_hop != nullptr ? PathInterface{true, next_hop->*intf} : PathInterface{false, 0};
}

// Answers 1 when the group, or a group within it, resolves as a whole. The result keeps the first path that leaves by
// the interface.
int resolve_group(vog_hdl_t handle, uint32_t intf, Resolution& result, int depth) {
  if (handle == 0 || depth > deepest_nesting) return 0;
  const srv_ipnhgroup_st* group = object_behind<srv_ipnhgroup_st>(handle);
  if (group == nullptr) {
    TRACE(VOG_LIMD_ERROR__, "no next-hop group", handle);
    return 0;
  }
  const auto takes = [&](PathInterface next_hop) { return intf == 0 || next_hop.intf == intf; };
  const int paths = std::max(0, group->num_primary_paths.get());
  int usable = 0;
  bool nested_resolved = false;
  for (int i = 0; i < paths && !nested_resolved; ++i) {
    if (group->nexthop_next_obj_iptunnelencap_refhdl[i] != 0) continue;
    if (const vog_hdl_t nested = group->ipnhgroup_refhdl[i]; nested != 0) {
      nested_resolved = resolve_group(nested, intf, result, depth + 1) > 0;
      continue;
    }
    if (const vog_hdl_t ip_next_hop = group->nexthop_next_obj_ipnh_refhdl[i]; ip_next_hop != 0) {
      const PathInterface path = intf != 0 ? interface_of(ip_next_hop, &srv_ipnh_st::intf) : PathInterface{true, 0};
      if (!path.found) return 0;
      if (!takes(path)) continue;
      ++usable;
      if (result.ip_next_hop == 0) result = {group->obj_hdl, ip_next_hop, 0, group->ldi_fec_id[i]};
      continue;
    }
    if (const vog_hdl_t mpls_next_hop = group->mplsnh_refhdl[i]; mpls_next_hop != 0 && is_gen2(0)) {
      const PathInterface path =
          intf != 0 ? interface_of(mpls_next_hop, &srv_mplsnh_st::out_ifh) : PathInterface{true, 0};
      if (!path.found) return 0;
      if (!takes(path)) continue;
      ++usable;
      if (result.mpls_next_hop == 0 && result.ip_next_hop == 0)
        result = {group->obj_hdl, 0, mpls_next_hop, group->ldi_fec_id[i]};
    }
  }
  const bool all_usable = usable == paths;
  if (nested_resolved && !all_usable) return 1;
  if (all_usable) {
    result = {group->obj_hdl, 0, 0, group->fec_id};
    return 1;
  }
  return 0;
}

void release_li_fec(Device& device, uint32_t npu) {
  if (!has_li_fec(device, npu)) return;
  free_fec_ids(npu, device.li_fec_id[npu], 1, FecOwner::limd);
  device.li_fec_id.clear(npu);
}

// An NPU that the device's mask no longer holds gives up its chain and its LI FEC id, or its delete and its release
// would never reach them. One whose chain cannot be deleted stays in the mask with its LI FEC id, for the next update
// or the delete.
tuk_gulvatno leave(Device& device, const Device& old, uint32_t npu) {
  const tuk_gulvatno code = unprogram(old, npu, has_li_fec(old, npu) ? old.li_fec_id[npu] : allocate_fec_id);
  if (code == result_ok) {
    release_li_fec(device, npu);
    forget(device.holds_chain, npu);
  }
  return left_unless_failed(device, npu, code);
}

}  // namespace

void srv_limd_set_li_fec_id(srv_limd_t device, uint32_t npu, const uint32_t* fec_id) {
  if (npu < max_npus) device->li_fec_id.set(npu, *fec_id);
}

uint32_t srv_limd_set_li_tunnel_id(srv_limd_t device, const uint32_t* tunnel_id) {
  device->li_tunnel_id.set(*tunnel_id);
  return *tunnel_id;
}

uint32_t srv_limd_set_nh_tunnel_id(srv_limd_t device, const uint32_t* tunnel_id) {
  device->nh_tunnel_id.set(*tunnel_id);
  return *tunnel_id;
}

tuk_gulvatno srv_limd_reserve_id(uint32_t npu, srv_limd_t device) {
  uint32_t id = 0;
  const uint32_t level = is_gen2(npu) ? 2 : 1;
  if (const int rc = reserve_fec_ids({.npu = npu, .space = fec_id_space, .level = level, .owner = FecOwner::limd}, id);
      rc < 0) {
    return FAILURE(code_of(rc), VOG_LIMD_ERROR__, "no LI FEC id", npu, device->trans_id, level);
  }
  srv_limd_set_li_fec_id(device, npu, &id);
  return result_ok;
}

// Only an id that the reserve took is freed.
tuk_gulvatno srv_limd_release_id(uint32_t npu, release_id_ctx_t* ctx) {
  release_li_fec(*vog_srv_base_to_limd(ctx->obj), npu);
  return result_ok;
}

// The NPUs that join the device take their LI FEC ids, all of them or none, in which case the update is given up.
tuk_gulvatno srv_limd_update_reserve_id(srv_limd_t device, srv_limd_t old) {
  const NpuSet joined = NpuChange(old->obj_npu_mask, device->obj_npu_mask).joined;
  for (const uint32_t npu : joined) {
    if (const tuk_gulvatno rc = srv_limd_reserve_id(npu, device)) {
      for (const uint32_t taken : npus_of(joined.mask() & (npu_bit(npu) - 1))) release_li_fec(*device, taken);
      return rc;
    }
  }
  return result_ok;
}

SUCCEEDS(limd, update_release_id)

tuk_gulvatno srv_limd_resolve(srv_limd_t device) {
  Resolution result;
  const int resolved = resolve_group(device->nhgroup_hdl, device->resolve_intf, result, /*depth=*/0);
  if (resolved > 0 || result.ip_next_hop != 0) {
    device->res_nhgrp_hdl.set(result.group);
    device->res_ipnh_hdl.set(result.ip_next_hop);
    device->res_fec_id.set(result.fec);
  } else {
    device->res_nhgrp_hdl.set(0);
    device->res_ipnh_hdl.set(0);
    device->res_fec_id.set(unresolved_fec);
  }
  return result_ok;
}

tuk_gulvatno srv_limd_create(srv_limd_t device) {
  return program(*device, tuk_core_get_npu_id(device), /*replace=*/false);
}

tuk_gulvatno srv_limd_update(vog_srv_update_context_t* ctx) {
  srv_limd_st& device = *vog_srv_base_to_limd(ctx->new_obj);
  const srv_limd_st& old = *vog_srv_base_to_limd(ctx->old_obj);
  const uint32_t npu = tuk_core_get_npu_id(&device);
  if (leaves_mask(old, device)) return leave(device, old, npu);
  // One that does not hold the chain gets it as the create makes it: one that joins, or whose join failed and is
  // retried, which then no longer joins.
  return program(device, npu, /*replace=*/holds_chain(device, npu));
}

// A part that stays keeps the device, whose delete can then be repeated; its LI FEC id is released only once the
// device goes.
tuk_gulvatno srv_limd_delete(srv_limd_t device) {
  const uint32_t npu = tuk_core_get_npu_id(device);
  return unprogram(*device, npu, has_li_fec(*device, npu) ? device->li_fec_id[npu] : allocate_fec_id);
}

tuk_gulvatno srv_limd_get_internal(srv_limd_t device) {
  const uint32_t npu = tuk_core_get_npu_id(device);
  for (const uint32_t tunnel_id : {device->nh_tunnel_id.get(), device->li_tunnel_id.get()}) {
    bcm_tunnel_initiator_t read = initiator_of(tunnel_id);
    if (const int rc = dnxsdk_tunnel_initiator_get(npu, read.tunnel_id, &read); rc < 0)
      return failed(*device, "tunnel read", npu, rc);
  }
  return result_ok;
}

GETS_CALL(limd, srv_limd_get_internal)
