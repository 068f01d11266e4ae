// IP tunnel terminations. On each NPU of its mask a tunnel gets a terminator that matches its outer header, and a
// decapsulation-side recycle path through which the stripped packet comes back in on the recycle RIF, in the tunnel's
// VRF. All but VXLAN tunnels also get an encapsulation-side path behind their tunnel RIF. The first generation finds
// the VRF through a redirect-VRF FEC and accounts the tunnel's MTU on its recycle port; the second holds a LIF MTU
// profile instead.
//
// Each NPU holds its MTU and its redirect-VRF reference exactly while it is programmed there, and the masks below say
// where, so that a change of mask, MTU or VRF moves or drops only what is held.
#include <bitset>
#include <cstdlib>
#include <optional>

#include <arpa/inet.h>

#include "common/callbacks.h"
#include "common/gport.h"
#include "common/mtu_profile.h"
#include "common/npu.h"
#include "common/recycle.h"
#include "routing/redirectvrf_server.h"
#include "sdk/resource_stats.h"
#include "sdk/tunnel_term.h"
#include "tables/iptunneldecap.h"
#include "tunnels/iptunneldecap.h"
#include "tunnels/tunnel_kind.h"

namespace {

constexpr uint32_t tunnel_id_count = 1024;
std::bitset<tunnel_id_count> tunnel_ids_taken;

constexpr RecyclePort vxlan_recycle_port{.number = 142, .decap_kind = 1};
constexpr uint32_t recycle_decap_attr = 1;

// Where the decapsulation side's FEC sends a packet on its second pass.
constexpr uint32_t decap_fec_destination = 48;
constexpr uint32_t vxlan_decap_fec_destination = 256;

constexpr uint32_t every_npu_mask = 0x7FFFFFFF;
constexpr uint32_t mtu_changed_event = 1;

// How the entries appear in the resource accounts.
constexpr uint32_t encap_kind = 7;
constexpr uint32_t encap_arp_kind = 3;
constexpr uint32_t rif_kind = 5;
constexpr uint32_t in_lif_kind_gen1 = 6;
constexpr uint32_t in_lif_kind_gen2 = 3;

constexpr uint32_t terminator_flag_ipv6 = 0x800000;
constexpr uint32_t special_type_attr_1 = 250;
constexpr uint32_t special_type_attr_2 = 7;

// The failure statistics of a create: four slots a step, from its first.
enum class FailedStep : uint32_t {
  decap_side_decap = 0,
  decap_side_encap = 4,
  tunnel_rif = 8,
  encap_side_decap = 12,
  encap_side_encap = 16,
};

void record_failure(srv_iptunneldecap_t tunnel, uint32_t npu, FailedStep step, int rc, uint32_t id) {
  const auto first = static_cast<uint32_t>(step);
  srv_iptunneldecap_npd_stats_set(first, npu, static_cast<uint64_t>(std::abs(rc)));
  srv_iptunneldecap_npd_stats_set(first + 1, npu, id);
  srv_iptunneldecap_npd_stats_set(first + 2, npu, tunnel->ifh);
  srv_iptunneldecap_npd_stats_set(first + 3, npu, tunnel->trans_id);
}

bool is_vxlan(srv_iptunneldecap_t tunnel) { return tunnel->tunnel_type == tunnel_type_vxlan; }
bool is_in_mask(srv_iptunneldecap_t tunnel, uint32_t npu) {
  return has_npu(tunnel->npu_mask.value_or(every_npu_mask), npu);
}
bool holds(const vog::Field<uint64_t>& mask, uint32_t npu) { return has_npu(mask, npu); }
void hold(vog::Field<uint64_t>& mask, uint32_t npu, bool held) {
  mask.set(held ? mask | npu_bit(npu) : mask & ~npu_bit(npu));
}

bool has_terminator(srv_iptunneldecap_t tunnel) {
  return tunnel->is_ipv6 != 0 || tunnel->dst_ipaddr != 0 || tunnel->special_term != 0;
}

// The terminator matches on the VRF and the outer addresses; the special-terminator flag changes which addresses its
// record holds, so a terminator whose flag changes is another one.
bool same_match(srv_iptunneldecap_t tunnel, srv_iptunneldecap_t old) {
  return tunnel->dst_ipaddr == old->dst_ipaddr && tunnel->dst_ipmask == old->dst_ipmask &&
         tunnel->src_ipaddr == old->src_ipaddr && tunnel->src_ipmask == old->src_ipmask &&
         tunnel->src_ip6addr.get() == old->src_ip6addr.get() && tunnel->dst_ip6addr.get() == old->dst_ip6addr.get() &&
         tunnel->src_ip6mask.get() == old->src_ip6mask.get() && tunnel->dst_ip6mask.get() == old->dst_ip6mask.get() &&
         tunnel->vrf == old->vrf && tunnel->is_ipv6 == old->is_ipv6 && tunnel->protocol == old->protocol &&
         tunnel->special_term == old->special_term;
}

bcm_tunnel_terminator_t terminator_of(srv_iptunneldecap_t tunnel, uint32_t npu) {
  bcm_tunnel_terminator_t terminator;
  bcm_tunnel_terminator_t_init(&terminator);
  terminator.vrf = tunnel->vrf;
  if (tunnel->is_ipv6 == 0) {
    terminator.sip = ntohl(tunnel->src_ipaddr);
    terminator.dip = ntohl(tunnel->dst_ipaddr);
    terminator.sip_mask = ntohl(tunnel->src_ipmask);
    terminator.dip_mask = ntohl(tunnel->dst_ipmask);
  } else {
    terminator.flags |= terminator_flag_ipv6;
    terminator.sip6 = tunnel->src_ip6addr;
    terminator.sip6_mask = tunnel->src_ip6mask;
    if (tunnel->special_term != 0) {
      terminator.dip6_match = 0;
    } else {
      terminator.dip6 = tunnel->dst_ip6addr;
      terminator.dip6_mask = tunnel->dst_ip6mask;
    }
  }
  terminator.type = tunnel_kind(tunnel->is_ipv6 != 0, tunnel->protocol, tunnel->tunnel_type);
  if (tunnel->special_term != 0) {
    terminator.type_attr_1 = special_type_attr_1;
    terminator.type_attr_2 = special_type_attr_2;
  }
  terminator.tunnel_id = tunnel_gport(tunnel->decap_tunnel_id);
  if (!is_gen2(npu)) terminator.tunnel_if = tunnel->recycle_rif;
  return terminator;
}

// A failed call leaves the state as it was.
void record_state(srv_iptunneldecap_t tunnel, uint32_t npu, int rc, bool is_delete) {
  const uint8_t previous = tunnel->npu_cfg_state.value_or(npu, 0);
  record_npu_state(*tunnel, npu, rc, is_delete, previous);
}

void account_in_lif(srv_iptunneldecap_t tunnel, uint32_t npu, uint32_t operation, int rc) {
  if (is_gen2(npu)) {
    jericho_inlif2_resource_stats_update(npu, operation, rc, tunnel, in_lif_kind_gen2, /*count=*/1);
  } else {
    jericho_inlif_resource_stats_update(npu, operation, rc, tunnel, in_lif_kind_gen1, /*count=*/1);
  }
}

// The MTU: a reference to the LIF MTU profile on the second generation, a tunnel on the recycle port's account on
// the first.

MtuProfile profile_of(srv_iptunneldecap_t tunnel) {
  return {.kind = MtuKind::lif,
          .descriptor = tunnel->rdesc_tunnellifmtuprofile,
          .mtu = tunnel->tunnel_mtu,
          .trans = tunnel->trans_id,
          .error_point = VOG_IPTUNNELDECAP_ERROR__};
}

// An MTU still held is one that an earlier failure could not give back. The first generation moves it to this
// tunnel's MTU, which an update may have changed since.
tuk_gulvatno take_mtu(srv_iptunneldecap_t tunnel, uint32_t npu) {
  const bool held = holds(tunnel->mtu_npu_mask, npu);
  if (held && (is_gen2(npu) || tunnel->port_mtu[npu] == tunnel->tunnel_mtu)) return result_ok;
  if (is_gen2(npu)) {
    // The reference counts whatever the write answers, so a failure gives it back.
    const MtuProfile profile = profile_of(tunnel);
    if (const int rc = profile.take_reference(npu); rc < 0) {
      profile.drop_reference(npu);
      return FAILURE(code_of(rc), VOG_IPTUNNELDECAP_ERROR__, "MTU profile reference failed", tunnel->trans_id, npu,
                     tunnel->ifh);
    }
  } else if (const int rc = dnxsdk_tunnel_port_mtu_update(npu, tunnel_recycle_port.number,
                                                          held ? tunnel->port_mtu[npu] : 0, tunnel->tunnel_mtu);
             rc < 0) {
    return FAILURE(code_of(rc), VOG_IPTUNNELDECAP_ERROR__, "recycle port MTU update failed", tunnel->trans_id, npu,
                   tunnel->ifh);
  } else {
    tunnel->port_mtu.set(npu, tunnel->tunnel_mtu);
  }
  hold(tunnel->mtu_npu_mask, npu, true);
  return result_ok;
}

// What is not given back stays held, for the next delete to try again.
int drop_mtu(srv_iptunneldecap_t tunnel, uint32_t npu) {
  if (!holds(tunnel->mtu_npu_mask, npu)) return BCM_E_NONE;
  int rc = BCM_E_NONE;
  if (is_gen2(npu)) {
    const MtuProfile profile = profile_of(tunnel);
    if (rc = profile.drop_reference(npu); rc < 0) profile.take_reference(npu);
  } else {
    rc = dnxsdk_tunnel_port_mtu_update(npu, tunnel_recycle_port.number, tunnel->port_mtu[npu], /*new_mtu=*/0);
  }
  if (rc < 0) {
    TRACE(VOG_IPTUNNELDECAP_ERROR__, "MTU release failed", tunnel->trans_id, npu, tunnel->ifh, code_of(rc));
    return rc;
  }
  hold(tunnel->mtu_npu_mask, npu, false);
  return BCM_E_NONE;
}

// Where the MTU is held, a change of it takes the new one. The second generation lets go of the old profile later,
// in the event on the old state.
tuk_gulvatno move_mtu(srv_iptunneldecap_t tunnel, srv_iptunneldecap_t old, uint32_t npu) {
  if (!holds(old->mtu_npu_mask, npu)) return result_ok;
  const uint32_t held = is_gen2(npu) ? old->tunnel_mtu.get() : old->port_mtu[npu];
  if (tunnel->tunnel_mtu == held) return result_ok;
  const int rc = is_gen2(npu) ? profile_of(tunnel).take_reference(npu)
                              : dnxsdk_tunnel_port_mtu_update(npu, tunnel_recycle_port.number, old->port_mtu[npu],
                                                              tunnel->tunnel_mtu);
  if (rc < 0) {
    return FAILURE(code_of(rc), VOG_IPTUNNELDECAP_ERROR__, "MTU change failed", tunnel->trans_id, npu, tunnel->ifh);
  }
  if (!is_gen2(npu)) tunnel->port_mtu.set(npu, tunnel->tunnel_mtu);
  return result_ok;
}

// The first generation sends terminated packets to the FEC of the VRF's redirect object. Each NPU's call holds a
// reference of its own, to the VRF that `redirect_vrf` names there. One that could not be given back stays named
// there, whatever VRF the tunnel has since moved to, so that the next take or delete there gives it back.

tuk_gulvatno drop_redirect(srv_iptunneldecap_t tunnel, uint32_t npu) {
  if (!tunnel->redirect_vrf.is_set(npu)) return result_ok;
  const uint32_t vrf = tunnel->redirect_vrf[npu];
  const tuk_gulvatno code =
      tuk_server_redirectvrf_delete(redirectvrf_client_tunnel_decap, static_cast<int32_t>(vrf), redirectvrf_drop_fec);
  if (code != result_ok) {
    TRACE(VOG_IPTUNNELDECAP_ERROR__, "redirect VRF release failed", tunnel->trans_id, npu, vrf, code);
    return code;
  }
  tunnel->redirect_vrf.clear(npu);
  return result_ok;
}

// A reference to another VRF goes first: the old VRF's FEC may go with it, and without a new reference the terminator
// has none. While the old one cannot go, the NPU takes no other.
void take_redirect(srv_iptunneldecap_t tunnel, uint32_t npu) {
  if (tunnel->redirect_vrf.is_set(npu)) {
    if (tunnel->redirect_vrf[npu] == tunnel->vrf) return;
    tunnel->redirect_vrf_rcy_fec_id.set(0);
    drop_redirect(tunnel, npu);
    if (tunnel->redirect_vrf.is_set(npu)) return;
  }
  redirectvrf_info_t info;
  const tuk_gulvatno code = tuk_server_redirectvrf_create(
      redirectvrf_client_tunnel_decap, static_cast<int32_t>(tunnel->vrf), redirectvrf_take_fec, &info);
  if (code != result_ok) {
    TRACE(VOG_IPTUNNELDECAP_ERROR__, "redirect VRF reference failed", tunnel->trans_id, npu, tunnel->vrf, code);
    return;
  }
  tunnel->redirect_vrf_rcy_fec_id.set(info.fec_id[npu]);
  tunnel->redirect_vrf.set(npu, tunnel->vrf);
}

void move_redirect(srv_iptunneldecap_t tunnel, srv_iptunneldecap_t old, uint32_t npu) {
  if (old->redirect_vrf.is_set(npu) && tunnel->vrf != old->vrf) take_redirect(tunnel, npu);
}

// The recycle paths.

RecycleChain encap_side_of(srv_iptunneldecap_t tunnel, uint32_t npu, uint32_t lif) {
  return {.trans = tunnel->trans_id,
          .npu = npu,
          .port = tunnel_recycle_port,
          .vrf = tunnel->vrf,
          .rif = tunnel->tunnel_rif,
          .lif = lif,
          .encap_id = tunnel->encap_encap_id,
          .mac = rif_mac(tunnel->tunnel_rif),
          .owner = FecOwner::iptunneldecap,
          .decap_attr = recycle_decap_attr,
          .tunnel_type = tunnel->tunnel_type,
          .account = {.object = tunnel, .kind = encap_kind, .arp_kind = encap_arp_kind, .key = tunnel->resource_key}};
}

RecycleChain decap_side_of(srv_iptunneldecap_t tunnel, uint32_t npu, uint32_t lif) {
  RecycleChain chain = encap_side_of(tunnel, npu, lif);
  chain.rif = tunnel->recycle_rif;
  chain.encap_id = tunnel->decap_encap_id;
  chain.mac = rif_mac(tunnel->recycle_rif);
  if (is_vxlan(tunnel)) {
    chain.port = vxlan_recycle_port;
    chain.fec_destination = vxlan_decap_fec_destination;
  } else {
    chain.fec_destination = decap_fec_destination;
  }
  return chain;
}

// An encapsulation leaves the accounts where it entered them, and once: a delete takes both sides' out where the NPU
// counted as programmed when the delete began (each side's removal ends that state), a failed create only those that
// it put in, where the NPU counted as programmed when the failure came.
int remove_encap(srv_iptunneldecap_t tunnel, const RecycleChain& chain, uint32_t fec_id, bool accounted) {
  const int rc = chain.delete_encap(fec_id);
  if (rc < 0) {
    TRACE(VOG_IPTUNNELDECAP_ERROR__, "recycle encapsulation delete failed", chain.trans, chain.npu, chain.encap_id,
          code_of(rc));
  }
  if (accounted) chain.account_encap(resource_encap_removed, rc);
  record_state(tunnel, chain.npu, rc, /*is_delete=*/true);
  return rc;
}

void remove_egress_and_decap(const RecycleChain& chain, bool has_decap) {
  if (!is_gen2(chain.npu)) {
    if (const int rc = chain.delete_egress(); rc < 0) {
      TRACE(VOG_IPTUNNELDECAP_ERROR__, "recycle egress delete failed", chain.trans, chain.npu, chain.lif, code_of(rc));
    }
  }
  if (!has_decap) return;
  if (const int rc = chain.delete_decap(); rc < 0) {
    TRACE(VOG_IPTUNNELDECAP_ERROR__, "recycle decapsulation delete failed", chain.trans, chain.npu, chain.lif,
          code_of(rc));
  }
}

// What a create that fails on an NPU has put into the encapsulation accounts and not yet taken out, and whether the
// NPU counted as programmed when the failure came.
struct CreateAccounts {
  bool encap_side = false;
  bool decap_side = false;
  std::optional<bool> programmed_at_failure;

  bool programmed(srv_iptunneldecap_t tunnel, uint32_t npu) {
    if (!programmed_at_failure) programmed_at_failure = is_programmed(tunnel->npu_cfg_state, npu);
    return *programmed_at_failure;
  }
};

// The encapsulation is accounted whatever its create answers.
int create_accounted_encap(const RecycleChain& chain, uint32_t* fec_id, bool& accounted) {
  const int rc = chain.create_encap(fec_id);
  chain.account_encap(resource_added, rc);
  accounted = true;
  return rc;
}

tuk_gulvatno make_encap_side(srv_iptunneldecap_t tunnel, const RecycleChain& chain, bool& accounted) {
  const uint32_t npu = chain.npu;
  int rc = dnxsdk_tunnel_rif_create(npu, chain.rif, chain.vrf, tunnel->tunnel_mtu, &chain.mac, /*replace=*/false);
  if (rc < 0) {
    record_failure(tunnel, npu, FailedStep::tunnel_rif, rc, chain.rif);
    return FAILURE(code_of(rc), VOG_IPTUNNELDECAP_ERROR__, "tunnel RIF create failed", chain.trans, npu, chain.rif);
  }
  if (rc = chain.create_decap(); rc < 0) {
    record_failure(tunnel, npu, FailedStep::encap_side_decap, rc, chain.lif);
    return FAILURE(code_of(rc), VOG_IPTUNNELDECAP_ERROR__, "encapsulation-side recycle decapsulation failed",
                   chain.trans, npu, chain.lif);
  }
  if (!is_gen2(npu)) {
    if (rc = chain.create_egress(); rc < 0) {
      return FAILURE(code_of(rc), VOG_IPTUNNELDECAP_ERROR__, "encapsulation-side recycle egress failed", chain.trans,
                     npu, chain.lif);
    }
  }
  if (rc = create_accounted_encap(chain, /*fec_id=*/nullptr, accounted); rc != 0) {
    record_failure(tunnel, npu, FailedStep::encap_side_encap, rc, chain.encap_id);
    return FAILURE(tuk_table_bcm_error_to_gulvatno(rc), VOG_IPTUNNELDECAP_ERROR__,
                   "encapsulation-side recycle encapsulation failed", chain.trans, npu, chain.encap_id);
  }
  return result_ok;
}

// A failure takes away the side's entries before its encapsulation, whichever of them it had made.
tuk_gulvatno create_encap_side(srv_iptunneldecap_t tunnel, uint32_t npu, bool& accounted) {
  const uint32_t lif = tunnel->encap_recycle_lif_grid;
  tunnel->encap_recycle_lif.set(npu, lif);
  const RecycleChain chain = encap_side_of(tunnel, npu, lif);
  if (const tuk_gulvatno code = make_encap_side(tunnel, chain, accounted)) {
    if (!is_gen2(npu)) chain.delete_egress();
    chain.delete_decap();
    dnxsdk_tunnel_rif_delete(npu, chain.rif);
    return code;
  }
  record_state(tunnel, npu, BCM_E_NONE, /*is_delete=*/false);
  return result_ok;
}

void remove_encap_side(srv_iptunneldecap_t tunnel, uint32_t npu, bool accounted) {
  const RecycleChain chain = encap_side_of(tunnel, npu, tunnel->encap_recycle_lif[npu]);
  remove_encap(tunnel, chain, no_recycle_fec, accounted);
  remove_egress_and_decap(chain, /*has_decap=*/true);
  if (const int rc = dnxsdk_tunnel_rif_delete(npu, chain.rif); rc < 0) {
    TRACE(VOG_IPTUNNELDECAP_ERROR__, "tunnel RIF delete failed", chain.trans, npu, chain.rif, code_of(rc));
  }
}

tuk_gulvatno make_decap_side(srv_iptunneldecap_t tunnel, const RecycleChain& chain, bool has_decap, uint32_t& fec_id,
                             bool& accounted) {
  const uint32_t npu = chain.npu;
  int rc = BCM_E_NONE;
  if (has_decap) {
    if (rc = chain.create_decap(); rc < 0) {
      record_failure(tunnel, npu, FailedStep::decap_side_decap, rc, chain.lif);
      return FAILURE(code_of(rc), VOG_IPTUNNELDECAP_ERROR__, "decapsulation-side recycle decapsulation failed",
                     chain.trans, npu, chain.lif);
    }
  }
  if (!is_gen2(npu)) {
    if (rc = chain.create_egress(); rc < 0) {
      return FAILURE(code_of(rc), VOG_IPTUNNELDECAP_ERROR__, "decapsulation-side recycle egress failed", chain.trans,
                     npu, chain.lif);
    }
  }
  if (rc = create_accounted_encap(chain, &fec_id, accounted); rc != 0) {
    record_failure(tunnel, npu, FailedStep::decap_side_encap, rc, chain.encap_id);
    return FAILURE(tuk_table_bcm_error_to_gulvatno(rc), VOG_IPTUNNELDECAP_ERROR__,
                   "decapsulation-side recycle encapsulation failed", chain.trans, npu, chain.encap_id);
  }
  return result_ok;
}

// The decapsulation side's encapsulation also writes the FEC that VXLAN terminators lead to. A failure takes away the
// side's entries, whichever of them it had made.
tuk_gulvatno create_decap_side(srv_iptunneldecap_t tunnel, uint32_t npu, CreateAccounts& accounts) {
  const bool has_decap = !is_vxlan(tunnel);
  const uint32_t lif = has_decap ? tunnel->decap_recycle_lif_grid.get() : tunnel->recycle_lif_service.get();
  tunnel->decap_recycle_lif.set(npu, lif);
  const RecycleChain chain = decap_side_of(tunnel, npu, lif);

  uint32_t fec_id = allocate_fec_id;
  const tuk_gulvatno code = make_decap_side(tunnel, chain, has_decap, fec_id, accounts.decap_side);
  if (code == result_ok) {
    record_state(tunnel, npu, BCM_E_NONE, /*is_delete=*/false);
    tunnel->decap_fec_id.set(npu, fec_id);
    return result_ok;
  }
  const bool programmed = accounts.programmed(tunnel, npu);
  const int rc = chain.delete_encap(fec_id);
  if (!is_gen2(npu)) chain.delete_egress();
  if (accounts.decap_side && programmed) {
    chain.account_encap(resource_encap_removed, rc);
    accounts.decap_side = false;
  }
  record_state(tunnel, npu, rc, /*is_delete=*/true);
  if (has_decap) chain.delete_decap();
  return code;
}

void remove_decap_side(srv_iptunneldecap_t tunnel, uint32_t npu, bool accounted) {
  const RecycleChain chain = decap_side_of(tunnel, npu, tunnel->decap_recycle_lif[npu]);
  // The FEC goes with the encapsulation.
  if (remove_encap(tunnel, chain, tunnel->decap_fec_id[npu], accounted) >= 0) tunnel->decap_fec_id.clear(npu);
  remove_egress_and_decap(chain, /*has_decap=*/!is_vxlan(tunnel));
}

// The terminator.

tuk_gulvatno create_terminator(srv_iptunneldecap_t tunnel, uint32_t npu, bool replace) {
  if (!has_terminator(tunnel)) return result_ok;
  const bcm_tunnel_terminator_t terminator = terminator_of(tunnel, npu);
  const int rc = dnxsdk_tunnel_term_create(npu, &terminator, tunnel->decap_fec_id[npu], /*term_attr_1=*/0,
                                           /*term_attr_2=*/0, /*term_attr_3=*/0, tunnel->redirect_vrf_rcy_fec_id,
                                           tunnel->recycle_rif, replace);
  if (rc < 0) {
    return FAILURE(code_of(rc), VOG_IPTUNNELDECAP_ERROR__, "terminator create failed", tunnel->trans_id, npu,
                   tunnel->ifh, replace);
  }
  if (!holds(tunnel->terminator_npu_mask, npu)) {
    jericho_rif_resource_stats_update(npu, resource_added, BCM_E_NONE, tunnel, rif_kind, /*count=*/1);
    account_in_lif(tunnel, npu, resource_added, BCM_E_NONE);
    hold(tunnel->terminator_npu_mask, npu, true);
  }
  return result_ok;
}

int delete_terminator(srv_iptunneldecap_t tunnel, uint32_t npu, const bcm_tunnel_terminator_t& terminator,
                      uint32_t recycle_rif) {
  const int rc = dnxsdk_tunnel_term_delete(npu, &terminator, recycle_rif, /*term_attr=*/0);
  if (rc < 0) {
    TRACE(VOG_IPTUNNELDECAP_ERROR__, "terminator delete failed", tunnel->trans_id, npu, tunnel->ifh, code_of(rc));
  }
  return rc;
}

int delete_terminator(srv_iptunneldecap_t tunnel, uint32_t npu) {
  if (!has_terminator(tunnel)) return BCM_E_NONE;
  return delete_terminator(tunnel, npu, terminator_of(tunnel, npu), tunnel->recycle_rif);
}

void account_terminator_removal(srv_iptunneldecap_t tunnel, uint32_t npu, int rc) {
  jericho_rif_resource_stats_update(npu, resource_removed, rc, tunnel, rif_kind, /*count=*/1);
  account_in_lif(tunnel, npu, resource_removed, rc);
}

// Terminators that an NPU could not delete: of an earlier match, or of one that it left. Nothing else names them
// afterwards, so the tunnel keeps each as its delete names it, and every later write on the NPU, and the tunnel's
// delete, tries again. One that was in the accounts stays in them until it goes.

constexpr size_t kept_terminator_slots = 4;

kept_terminator_t kept_of(const bcm_tunnel_terminator_t& terminator, uint32_t recycle_rif, bool accounted) {
  return {.flags = terminator.flags,
          .type = terminator.type,
          .type_attr_1 = terminator.type_attr_1,
          .type_attr_2 = terminator.type_attr_2,
          .vrf = terminator.vrf,
          .sip = terminator.sip,
          .dip = terminator.dip,
          .sip_mask = terminator.sip_mask,
          .dip_mask = terminator.dip_mask,
          .sip6 = terminator.sip6,
          .dip6 = terminator.dip6,
          .sip6_mask = terminator.sip6_mask,
          .dip6_mask = terminator.dip6_mask,
          .dip6_match = terminator.dip6_match,
          .tunnel_id = terminator.tunnel_id,
          .tunnel_if = terminator.tunnel_if,
          .recycle_rif = recycle_rif,
          .accounted = accounted};
}

bcm_tunnel_terminator_t terminator_of(const kept_terminator_t& kept) {
  bcm_tunnel_terminator_t terminator;
  bcm_tunnel_terminator_t_init(&terminator);
  terminator.flags = kept.flags;
  terminator.type = kept.type;
  terminator.type_attr_1 = kept.type_attr_1;
  terminator.type_attr_2 = kept.type_attr_2;
  terminator.vrf = kept.vrf;
  terminator.sip = kept.sip;
  terminator.dip = kept.dip;
  terminator.sip_mask = kept.sip_mask;
  terminator.dip_mask = kept.dip_mask;
  terminator.sip6 = kept.sip6;
  terminator.dip6 = kept.dip6;
  terminator.sip6_mask = kept.sip6_mask;
  terminator.dip6_mask = kept.dip6_mask;
  terminator.dip6_match = kept.dip6_match;
  terminator.tunnel_id = kept.tunnel_id;
  terminator.tunnel_if = kept.tunnel_if;
  return terminator;
}

void keep_terminator(srv_iptunneldecap_t tunnel, uint32_t npu, const kept_terminator_t& kept) {
  for (size_t slot = 0; slot < kept_terminator_slots; ++slot) {
    if (tunnel->kept_terminator.is_set(slot, npu)) continue;
    tunnel->kept_terminator.set(slot, npu, kept);
    return;
  }
  TRACE(VOG_IPTUNNELDECAP_ERROR__, "terminator left in the hardware", tunnel->trans_id, npu, tunnel->ifh, kept.dip);
}

// A delete answered "not found" has nothing left to delete.
bool stays(int rc) { return rc < 0 && rc != BCM_E_NOT_FOUND; }

void delete_kept_terminators(srv_iptunneldecap_t tunnel, uint32_t npu) {
  for (size_t slot = 0; slot < kept_terminator_slots; ++slot) {
    if (!tunnel->kept_terminator.is_set(slot, npu)) continue;
    const kept_terminator_t kept = tunnel->kept_terminator(slot, npu);
    const int rc = delete_terminator(tunnel, npu, terminator_of(kept), kept.recycle_rif);
    if (stays(rc)) continue;
    if (kept.accounted) account_terminator_removal(tunnel, npu, rc);
    tunnel->kept_terminator.clear(slot, npu);
  }
}

// A terminator that an update replaces by one of another match leaves the accounts that its create entered, or is
// kept, with its place in them, while it cannot be deleted. Where the NPU has none, as after a failed create, there
// is none to keep.
void replace_terminator_match(srv_iptunneldecap_t tunnel, srv_iptunneldecap_t old, uint32_t npu) {
  const bool held = holds(tunnel->terminator_npu_mask, npu);
  hold(tunnel->terminator_npu_mask, npu, false);
  if (!has_terminator(old)) return;
  const bcm_tunnel_terminator_t terminator = terminator_of(old, npu);
  const int rc = delete_terminator(old, npu, terminator, old->recycle_rif);
  if (!held) return;
  if (stays(rc)) {
    keep_terminator(tunnel, npu, kept_of(terminator, old->recycle_rif, /*accounted=*/true));
  } else {
    account_terminator_removal(old, npu, rc);
  }
}

// The whole tunnel on one NPU. A create that fails removes both recycle paths, whatever it had made of them, and
// leaves nothing there.

tuk_gulvatno create_paths_and_terminator(srv_iptunneldecap_t tunnel, uint32_t npu, CreateAccounts& accounts) {
  if (!is_vxlan(tunnel)) {
    if (const tuk_gulvatno code = create_encap_side(tunnel, npu, accounts.encap_side)) return code;
  }
  if (const tuk_gulvatno code = create_decap_side(tunnel, npu, accounts)) return code;
  return create_terminator(tunnel, npu, /*replace=*/false);
}

tuk_gulvatno create_on(srv_iptunneldecap_t tunnel, uint32_t npu) {
  if (const tuk_gulvatno code = take_mtu(tunnel, npu)) return code;
  if (!is_gen2(npu)) take_redirect(tunnel, npu);
  CreateAccounts accounts;
  const tuk_gulvatno code = create_paths_and_terminator(tunnel, npu, accounts);
  if (code == result_ok) return result_ok;

  const bool programmed = accounts.programmed(tunnel, npu);
  remove_decap_side(tunnel, npu, accounts.decap_side && programmed);
  if (!is_vxlan(tunnel)) remove_encap_side(tunnel, npu, accounts.encap_side && programmed);
  drop_mtu(tunnel, npu);
  // The redirect-VRF reference goes too: a failed create holds nothing.
  drop_redirect(tunnel, npu);
  return code;
}

// The accounts lose the terminator only where its create entered it: a termination without one, or whose create
// could not make it, has none in them. The in-LIF leaves them with the result of the MTU's release, or of the
// redirect reference's where the NPU holds one. Answers the terminator delete's result.
int delete_on(srv_iptunneldecap_t tunnel, uint32_t npu) {
  const bool accounted = is_programmed(tunnel->npu_cfg_state, npu);
  const bool terminator_accounted = holds(tunnel->terminator_npu_mask, npu);
  const int terminator_rc = delete_terminator(tunnel, npu);
  remove_decap_side(tunnel, npu, accounted);
  if (!is_vxlan(tunnel)) remove_encap_side(tunnel, npu, accounted);
  if (terminator_accounted) {
    jericho_rif_resource_stats_update(npu, resource_removed, BCM_E_NONE, tunnel, rif_kind, /*count=*/1);
  }
  int result = drop_mtu(tunnel, npu);
  if (tunnel->redirect_vrf.is_set(npu)) result = static_cast<int>(drop_redirect(tunnel, npu));
  if (terminator_accounted) account_in_lif(tunnel, npu, resource_removed, result);
  hold(tunnel->terminator_npu_mask, npu, false);
  return terminator_rc;
}

// A staying NPU keeps its recycle paths, and rewrites its terminator in place while the match stays.
tuk_gulvatno update_on(srv_iptunneldecap_t tunnel, srv_iptunneldecap_t old, uint32_t npu) {
  if (const tuk_gulvatno code = move_mtu(tunnel, old, npu)) return code;
  if (!is_gen2(npu) && tunnel->tunnel_mtu != old->tunnel_mtu) {
    const mac_addr_t mac = rif_mac(tunnel->tunnel_rif);
    if (const int rc = dnxsdk_tunnel_rif_create(npu, tunnel->tunnel_rif, tunnel->vrf, tunnel->tunnel_mtu, &mac,
                                                /*replace=*/true);
        rc < 0) {
      return FAILURE(code_of(rc), VOG_IPTUNNELDECAP_ERROR__, "tunnel RIF MTU change failed", tunnel->trans_id, npu,
                     tunnel->tunnel_rif);
    }
  }
  if (!is_gen2(npu)) move_redirect(tunnel, old, npu);

  // A terminator that an earlier update of another match could not make there is made afresh.
  bool replace = is_programmed(tunnel->npu_cfg_state, npu) && holds(tunnel->terminator_npu_mask, npu);
  if (!same_match(tunnel, old)) {
    replace_terminator_match(tunnel, old, npu);
    replace = false;
  }
  return create_terminator(tunnel, npu, replace);
}

// An NPU that the tunnel leaves goes as in a delete, even where its create had failed: what that could not undo
// goes now. A first-generation port MTU that cannot be given back even then stays held, for the create or delete
// that comes next there; so does a second-generation profile reference while the MTU, and with it the profile, is
// the old state's; one of another profile counts in the old state's, which is not the new one's. A redirect-VRF
// reference stays held, named by its VRF. A terminator that cannot be deleted is kept, as one of an earlier match is,
// outside the accounts, which the delete has left.
void leave(srv_iptunneldecap_t tunnel, srv_iptunneldecap_t old, uint32_t npu) {
  const bool held = holds(old->terminator_npu_mask, npu);
  if (stays(delete_on(old, npu)) && held) {
    keep_terminator(tunnel, npu, kept_of(terminator_of(old, npu), old->recycle_rif, /*accounted=*/false));
  }
  const bool same_profile = !is_gen2(npu) || tunnel->tunnel_mtu == old->tunnel_mtu;
  hold(tunnel->mtu_npu_mask, npu, same_profile && holds(old->mtu_npu_mask, npu));
  if (old->redirect_vrf.is_set(npu)) {
    tunnel->redirect_vrf.set(npu, old->redirect_vrf[npu]);
  } else {
    tunnel->redirect_vrf.clear(npu);
  }
  tunnel->npu_cfg_state.clear(npu);
  tunnel->decap_fec_id.clear(npu);
  hold(tunnel->terminator_npu_mask, npu, false);
}

tuk_gulvatno term_get(srv_iptunneldecap_t tunnel) {
  const uint32_t npu = tunnel->npu_id;
  if (!is_in_mask(tunnel, npu) || !has_terminator(tunnel)) return result_ok;
  bcm_tunnel_terminator_t terminator = terminator_of(tunnel, npu);
  if (const int rc = dnxsdk_tunnel_term_get(npu, &terminator); rc < 0) {
    return FAILURE(code_of(rc), VOG_IPTUNNELDECAP_ERROR__, "terminator read failed", tunnel->trans_id, npu,
                   tunnel->ifh);
  }
  return result_ok;
}

bool changes_mtu(const rdesc_ctx_t* ctx) {
  return vog_srv_base_to_iptunneldecap(ctx->new_obj)->tunnel_mtu !=
         vog_srv_base_to_iptunneldecap(ctx->old_obj)->tunnel_mtu;
}

}  // namespace

tuk_gulvatno tuk_iptunneldecap_alloc_tunnel_id(uint32_t* id) {
  for (uint32_t bit = 0; bit < tunnel_id_count; ++bit) {
    if (tunnel_ids_taken.test(bit)) continue;
    tunnel_ids_taken.set(bit);
    *id = zantrel_grid_get_inlif_res_pool_bank_25_min() + bit;
    return result_ok;
  }
  return result_no_free_id;
}

void tuk_iptunneldecap_release_tunnel_id(uint32_t id) {
  const uint32_t bit = id - zantrel_grid_get_inlif_res_pool_bank_25_min();
  if (bit < tunnel_id_count) tunnel_ids_taken.reset(bit);
}

tuk_gulvatno srv_iptunneldecap_reserve_id(srv_iptunneldecap_t tunnel) {
  uint32_t id = 0;
  if (const tuk_gulvatno code = tuk_iptunneldecap_alloc_tunnel_id(&id)) {
    return FAILURE(code, VOG_IPTUNNELDECAP_ERROR__, "no tunnel id", tunnel->ifh);
  }
  tunnel->decap_tunnel_id.set(id);
  return result_ok;
}

tuk_gulvatno srv_iptunneldecap_release_id(release_id_ctx_t* ctx) {
  const srv_iptunneldecap_t tunnel = vog_srv_base_to_iptunneldecap(ctx->obj);
  if (tunnel->decap_tunnel_id != no_decap_tunnel_id) tuk_iptunneldecap_release_tunnel_id(tunnel->decap_tunnel_id);
  return result_ok;
}

tuk_gulvatno srv_iptunneldecap_pre_create_rdesc(rdesc_ctx_t* ctx) {
  const srv_iptunneldecap_t tunnel = vog_srv_base_to_iptunneldecap(ctx->new_obj);
  return is_gen2(/*npu=*/0) ? profile_of(tunnel).allocate() : result_ok;
}

tuk_gulvatno srv_iptunneldecap_pre_update_rdesc(rdesc_ctx_t* ctx) {
  if (!is_gen2(/*npu=*/0) || !changes_mtu(ctx)) return result_ok;
  return profile_of(vog_srv_base_to_iptunneldecap(ctx->new_obj)).allocate();
}

tuk_gulvatno srv_iptunneldecap_post_update_rdesc(rdesc_ctx_t* ctx) {
  if (is_gen2(/*npu=*/0) && changes_mtu(ctx)) profile_of(vog_srv_base_to_iptunneldecap(ctx->old_obj)).release();
  return result_ok;
}

tuk_gulvatno srv_iptunneldecap_post_delete_rdesc(rdesc_ctx_t* ctx) {
  if (is_gen2(/*npu=*/0)) profile_of(vog_srv_base_to_iptunneldecap(ctx->old_obj)).release();
  return result_ok;
}

// The old state of a change of MTU lets go of its profile where it still holds it.
tuk_gulvatno srv_iptunneldecap_event(tuk_dpd_event_ctx_t* ctx, srv_iptunneldecap_t tunnel) {
  const uint32_t npu = tunnel->npu_id;
  if (!is_gen2(npu) || !vog_walk_ctx_self_event_mask_is_in_container(ctx, mtu_changed_event)) return result_ok;
  drop_mtu(tunnel, npu);
  return result_ok;
}

tuk_gulvatno srv_iptunneldecap_create(srv_iptunneldecap_t tunnel) {
  const uint32_t npu = tunnel->npu_id;
  return is_in_mask(tunnel, npu) ? create_on(tunnel, npu) : result_ok;
}

// An NPU that joins the mask, or on which the create had failed, is created as a create does; one that leaves is
// deleted with the old state, as a delete does. Terminators that an NPU could not delete before go first, wherever
// the mask now is.
tuk_gulvatno srv_iptunneldecap_update(vog_srv_update_context_t* ctx) {
  const srv_iptunneldecap_t tunnel = vog_srv_base_to_iptunneldecap(ctx->new_obj);
  const srv_iptunneldecap_t old = vog_srv_base_to_iptunneldecap(ctx->old_obj);
  const uint32_t npu = tunnel->npu_id;
  delete_kept_terminators(tunnel, npu);
  const bool was_programmed = is_in_mask(old, npu) && is_programmed(old->npu_cfg_state, npu);
  if (!is_in_mask(tunnel, npu)) {
    if (is_in_mask(old, npu)) {
      leave(tunnel, old, npu);
    } else if (is_gen2(npu) && tunnel->tunnel_mtu != old->tunnel_mtu) {
      // A profile reference that an earlier leave could not give back is the old state's, which lets go of it.
      hold(tunnel->mtu_npu_mask, npu, false);
    }
    return result_ok;
  }
  if (was_programmed) return update_on(tunnel, old, npu);
  // What a failed create could not undo goes first, under the old state's MTU.
  if (is_in_mask(old, npu)) leave(tunnel, old, npu);
  return create_on(tunnel, npu);
}

// Any NPU may still hold a terminator that it could not delete. One that the tunnel left may
// also hold the port MTU or the redirect-VRF reference that it could not give back then.
tuk_gulvatno srv_iptunneldecap_delete(srv_iptunneldecap_t tunnel) {
  const uint32_t npu = tunnel->npu_id;
  delete_kept_terminators(tunnel, npu);
  if (is_in_mask(tunnel, npu)) {
    delete_on(tunnel, npu);
  } else {
    drop_mtu(tunnel, npu);
    drop_redirect(tunnel, npu);
  }
  return result_ok;
}

GETS_CALL(iptunneldecap, term_get)
SUCCEEDS(iptunneldecap, pre_delete_rdesc, update_reserve_id, update_release_id)
