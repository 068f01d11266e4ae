// Multicast VPN traffic over the IPv4 multicast distribution tree (MDT) of a VRF.
//
// A head sends through an ingress group whose one member recycles each packet into the tunnel's initiator. All heads
// share one recycle path on every NPU, which the first of them builds and which stays for the life of the process.
// A termination is a terminator on the tree's group address in the VRF, with a port class for its tunnel and, on the
// second generation, an L3 ingress interface; both of these are settings, which its delete leaves.
#include "common/callbacks.h"
#include "common/gport.h"
#include "common/ingress_group.h"
#include "common/npu.h"
#include "common/recycle.h"
#include "common/undo.h"
#include "sdk/l2_port.h"
#include "sdk/lif.h"
#include "sdk/tunnel_encap.h"
#include "sdk/tunnel_term.h"
#include "tables/ipmcmdtdecap.h"
#include "tables/ipmcmdtencap.h"
#include "tunnels/iptunneldecap.h"
#include "tunnels/tunnel_kind.h"

namespace {

// The platform's reserved ids of the shared recycle path, by purpose.
constexpr uint32_t recycle_lif_purpose = 33;
constexpr uint32_t recycle_encap_purpose = 34;
constexpr uint32_t recycle_rif_purpose = 35;

constexpr uint32_t recycle_decap_attr = 1;
constexpr uint32_t ingress_group_kind = 3;

constexpr uint32_t mdt_ttl = 255;
constexpr uint32_t initiator_multicast = 1;

constexpr uint32_t terminator_flag_multicast = 0x40;
constexpr uint32_t terminator_flag_gen2 = 0x10000000;
constexpr uint32_t terminator_qos_attr = 4;
constexpr uint32_t terminator_lif_attr = 1;
constexpr uint32_t terminator_fec_mask = 0x1FFFFF;

struct PortClass {
  uint32_t port_class;
  uint32_t value;
};
constexpr PortClass tunnel_port_class_gen1{.port_class = 6, .value = 2};
constexpr PortClass tunnel_port_class_gen2{.port_class = 23, .value = 3};

constexpr uint32_t ingress_flags = 1;
constexpr uint32_t ingress_intf_of_tunnel = 0x40000000;
constexpr uint32_t ingress_intf_of_lif = 0x42000000;

struct SharedRecycle {
  bool done = false;
  uint32_t lif = 0;
  uint32_t encap_id = 0;
  uint32_t rif = 0;
};
SharedRecycle shared_recycle;

RecycleChain shared_chain(uint32_t trans, uint32_t npu) {
  return {.trans = trans,
          .npu = npu,
          .port = tunnel_recycle_port,
          .vrf = 0,
          .rif = shared_recycle.rif,
          .lif = shared_recycle.lif,
          .encap_id = shared_recycle.encap_id,
          .mac = rif_mac(shared_recycle.rif),
          .owner = FecOwner::ipmcmdtencap,
          .decap_attr = recycle_decap_attr,
          .next_kind = recycle_next_is_vrf};
}

// Builds the path on one NPU, or leaves nothing there.
tuk_gulvatno build_shared_chain(uint32_t trans, uint32_t npu) {
  const RecycleChain chain = shared_chain(trans, npu);
  if (const int rc = dnxsdk_tunnel_rif_create(npu, chain.rif, chain.vrf, /*mtu=*/0, &chain.mac, /*replace=*/false);
      rc < 0) {
    return FAILURE(code_of(rc), VOG_IPMCMDTENCAP_ERROR__, "recycle path failed", trans, npu, /*stage=*/1);
  }
  auto undo_rif = undo([&] { dnxsdk_tunnel_rif_delete(npu, chain.rif); });
  RecycleBuild build(chain);
  if (const int rc = build.decap(); rc < 0) {
    return FAILURE(code_of(rc), VOG_IPMCMDTENCAP_ERROR__, "recycle path failed", trans, npu, /*stage=*/2);
  }
  if (!is_gen2(npu)) {
    if (const int rc = build.egress(); rc < 0) {
      return FAILURE(code_of(rc), VOG_IPMCMDTENCAP_ERROR__, "recycle path failed", trans, npu, /*stage=*/3);
    }
  }
  if (const int rc = build.encap(/*fec_id=*/nullptr); rc < 0) {
    const uint32_t stage = is_gen2(npu) ? 3 : 4;
    return FAILURE(code_of(rc), VOG_IPMCMDTENCAP_ERROR__, "recycle path failed", trans, npu, stage);
  }
  dismiss(build, undo_rif);
  return result_ok;
}

// After a failure the next reserve starts again from the first NPU.
tuk_gulvatno build_shared_recycle(uint32_t trans) {
  shared_recycle.lif = tuk_glif_rsv_lif(recycle_lif_purpose);
  shared_recycle.encap_id = out_lif_encap_id(tuk_glif_rsv_encap(recycle_encap_purpose));
  shared_recycle.rif = tuk_rif_cpu_rsv_rif(recycle_rif_purpose);
  const uint32_t npus = card_npu_count();
  for (uint32_t npu = 0; npu < npus; ++npu) {
    if (const tuk_gulvatno code = build_shared_chain(trans, npu)) return code;
  }
  shared_recycle.done = true;
  return result_ok;
}

bcm_tunnel_initiator_t initiator_of(srv_ipmcmdtencap_t head) {
  bcm_tunnel_initiator_t initiator;
  bcm_tunnel_initiator_t_init(&initiator);
  initiator.flags |= tunnel_flag_with_id;
  initiator.type = tunnel_kind(TunnelKind::ipv4_gre);
  initiator.ttl = mdt_ttl;
  initiator.dip = head->mcast_grp_addr;
  initiator.sip = head->src_ip_addr;
  initiator.multicast_attr = initiator_multicast;
  initiator.tunnel_id = tunnel_gport(head->tunnel_id);
  initiator.next_encap_id = head->rcy_encap_id;
  return initiator;
}

RecycleIngressGroup ingress_group_of(srv_ipmcmdtencap_t head) {
  return {.trans = head->trans_id, .npu = head->npu_id, .mcid = head->ingress_mcid, .kind = ingress_group_kind};
}

bcm_tunnel_terminator_t terminator_of(srv_ipmcmdtdecap_t tail, bool for_create) {
  bcm_tunnel_terminator_t terminator;
  bcm_tunnel_terminator_t_init(&terminator);
  terminator.flags |= terminator_flag_multicast;
  terminator.vrf = tail->vrf;
  terminator.dip = tail->mcast_grp_addr;
  terminator.dip_mask = tail->mcast_grp_addr_mask;
  terminator.type = tunnel_kind(TunnelKind::ipv4_gre);
  terminator.tunnel_id = tunnel_gport(tail->decap_tunnel_id);
  if (is_gen2(tail->npu_id)) {
    terminator.flags |= terminator_flag_gen2;
    terminator.qos_attrs = {terminator_qos_attr, terminator_qos_attr, terminator_qos_attr};
    terminator.lif_attr = terminator_lif_attr;
    if (for_create) terminator.fec_id = tail->rcy_fec_id & terminator_fec_mask;
  } else {
    terminator.tunnel_if = tail->tun_rif;
  }
  return terminator;
}

uint32_t ingress_intf_of(uint32_t gport) {
  if (holds_out_lif(gport)) return (gport & out_lif_gport_id_mask) | ingress_intf_of_lif;
  return (gport & gport_id_mask) | ingress_intf_of_tunnel;
}

// The port class and, on the second generation, the ingress interface of a terminated tunnel.
tuk_gulvatno classify_tunnel(srv_ipmcmdtdecap_t tail) {
  const uint32_t npu = tail->npu_id;
  const uint32_t gport = tunnel_gport(tail->decap_tunnel_id);
  const PortClass port_class = is_gen2(npu) ? tunnel_port_class_gen2 : tunnel_port_class_gen1;
  if (const int rc = bcm_port_class_set(npu, gport, port_class.port_class, port_class.value); rc < 0) {
    return FAILURE(code_of(rc), VOG_IPMCMDTDECAP_ERROR__, "termination failed", tail->trans_id, npu, /*stage=*/2);
  }
  if (!is_gen2(npu)) return result_ok;
  bcm_l3_ingress_t ingress;
  bcm_l3_ingress_t_init(&ingress);
  ingress.flags = ingress_flags;
  ingress.vrf = tail->vrf;
  uint32_t intf_id = ingress_intf_of(gport);
  if (const int rc = bcm_l3_ingress_create(npu, &ingress, &intf_id); rc < 0) {
    return FAILURE(code_of(rc), VOG_IPMCMDTDECAP_ERROR__, "termination failed", tail->trans_id, npu, /*stage=*/3);
  }
  return result_ok;
}

}  // namespace

tuk_gulvatno srv_ipmcmdtencap_reserve_id(srv_ipmcmdtencap_t head) {
  if (!shared_recycle.done) {
    if (const tuk_gulvatno code = build_shared_recycle(head->trans_id)) return code;
  }
  head->rcy_lif.set(shared_recycle.lif);
  head->rcy_encap_id.set(shared_recycle.encap_id);
  head->rcy_rif.set(shared_recycle.rif);

  // The allocator's result is answered as it stands.
  if (const int rc = reserve_ingress_mcid(head->trans_id, head->ingress_mcid)) {
    return FAILURE(static_cast<tuk_gulvatno>(rc), VOG_IPMCMDTENCAP_ERROR__, "no ingress MCID", head->trans_id);
  }
  return result_ok;
}

tuk_gulvatno srv_ipmcmdtencap_release_id(release_id_ctx_t* ctx) {
  const srv_ipmcmdtencap_t head = vog_srv_base_to_ipmcmdtencap(ctx->obj);
  release_ingress_mcid(head->trans_id, head->ingress_mcid);
  return result_ok;
}

tuk_gulvatno srv_ipmcmdtencap_create(srv_ipmcmdtencap_t head) {
  const uint32_t npu = head->npu_id;
  const bcm_tunnel_initiator_t initiator = initiator_of(head);
  if (const int rc = dnxsdk_tunnel_initiator_create(npu, /*replace=*/false, &initiator); rc < 0) {
    return FAILURE(code_of(rc), VOG_IPMCMDTENCAP_ERROR__, "initiator create failed", head->trans_id, npu,
                   head->tunnel_id);
  }
  if (const int rc = create_recycle_ingress_group(ingress_group_of(head), head->tunnel_id); rc < 0) {
    dnxsdk_tunnel_initiator_delete(npu, head->tunnel_id);
    return FAILURE(code_of(rc), VOG_IPMCMDTENCAP_ERROR__, "ingress group create failed", head->trans_id, npu,
                   head->ingress_mcid);
  }
  TRACE(VOG_IPMCMDTENCAP_EVENT__, "head created", head->trans_id, npu, head->tunnel_id, head->ingress_mcid);
  return result_ok;
}

tuk_gulvatno srv_ipmcmdtencap_delete(srv_ipmcmdtencap_t head) {
  const uint32_t npu = head->npu_id;
  tuk_gulvatno kept = result_ok;
  if (head->ingress_mcid.is_set()) {
    if (const int rc = delete_recycle_ingress_group(ingress_group_of(head)); rc != 0) {
      kept = FAILURE(tuk_table_bcm_error_to_gulvatno(rc), VOG_IPMCMDTENCAP_ERROR__, "ingress group delete failed",
                     head->trans_id, npu, head->ingress_mcid);
    }
  }
  if (const int rc = dnxsdk_tunnel_initiator_delete(npu, head->tunnel_id); rc < 0) {
    return FAILURE(code_of(rc), VOG_IPMCMDTENCAP_ERROR__, "initiator delete failed", head->trans_id, npu,
                   head->tunnel_id);
  }
  return kept;
}

tuk_gulvatno srv_ipmcmdtdecap_reserve_id(srv_ipmcmdtdecap_t tail) {
  uint32_t id = 0;
  if (const tuk_gulvatno code = tuk_iptunneldecap_alloc_tunnel_id(&id)) {
    return FAILURE(code, VOG_IPMCMDTDECAP_ERROR__, "no tunnel id", tail->tun_rif, tail->trans_id);
  }
  tail->decap_tunnel_id.set(id);
  TRACE(VOG_IPMCMDTDECAP_EVENT__, "tunnel id reserved", tail->tun_rif, tail->trans_id, id);
  return result_ok;
}

tuk_gulvatno srv_ipmcmdtdecap_release_id(release_id_ctx_t* ctx) {
  const srv_ipmcmdtdecap_t tail = vog_srv_base_to_ipmcmdtdecap(ctx->obj);
  TRACE(VOG_IPMCMDTDECAP_EVENT__, "tunnel id released", tail->tun_rif, tail->trans_id, tail->decap_tunnel_id);
  if (tail->decap_tunnel_id != no_decap_tunnel_id) tuk_iptunneldecap_release_tunnel_id(tail->decap_tunnel_id);
  return result_ok;
}

tuk_gulvatno srv_ipmcmdtdecap_create(srv_ipmcmdtdecap_t tail) {
  const uint32_t npu = tail->npu_id;
  const bcm_tunnel_terminator_t terminator = terminator_of(tail, /*for_create=*/true);
  if (const int rc = bcm_tunnel_terminator_create(npu, &terminator); rc < 0) {
    return FAILURE(code_of(rc), VOG_IPMCMDTDECAP_ERROR__, "termination failed", tail->trans_id, npu, /*stage=*/1);
  }
  if (const tuk_gulvatno code = classify_tunnel(tail)) {
    if (const int rc = bcm_tunnel_terminator_delete(npu, &terminator); rc < 0) {
      TRACE(VOG_IPMCMDTDECAP_ERROR__, "terminator delete failed", tail->trans_id, npu, code_of(rc));
    }
    return code;
  }
  TRACE(VOG_IPMCMDTDECAP_EVENT__, "termination created", tail->trans_id, npu, tail->decap_tunnel_id);
  return result_ok;
}

tuk_gulvatno srv_ipmcmdtdecap_delete(srv_ipmcmdtdecap_t tail) {
  const uint32_t npu = tail->npu_id;
  const bcm_tunnel_terminator_t terminator = terminator_of(tail, /*for_create=*/false);
  if (const int rc = bcm_tunnel_terminator_delete(npu, &terminator); rc < 0) {
    return FAILURE(code_of(rc), VOG_IPMCMDTDECAP_ERROR__, "terminator delete failed", tail->trans_id, npu);
  }
  TRACE(VOG_IPMCMDTDECAP_EVENT__, "termination deleted", tail->trans_id, npu, tail->decap_tunnel_id);
  return result_ok;
}
