// VRFs: each gets a recycle path, a FEC that sends a packet round to be looked up again in the VRF. MPLS routes point
// at it.

#include "classification/punt_server.h"
#include "common/callbacks.h"
#include "common/fields.h"
#include "common/npu.h"
#include "common/recycle.h"
#include "common/reservation.h"
#include "common/undo.h"
#include "sdk/resource_stats.h"
#include "tables/ipvrf.h"

namespace {

constexpr uint32_t recycle_fec_level = 3;

// What a VRF's entries count as in the resource accounts.
constexpr uint32_t rif_kind = 1;
constexpr uint32_t in_lif_kind = 2;
constexpr uint32_t encap_kind = 0;

uint32_t srv_ipvrf_util_get_npu_id(srv_ipvrf_t vrf) { return call_npu_of(*vrf); }

bool has_own_fec(srv_ipvrf_t vrf) { return vrf->recycle_fec_id != srv_punt_get_drop_fec(); }

// A centralized platform needs the RIF alone, in either mode.
bool is_distributed() { return !zantrel_config_get_is_platform_centralized(); }
bool uses_control_lif(srv_ipvrf_t vrf) { return vrf->control_lif_mode != 0 && is_distributed(); }

RecycleChain chain_of(srv_ipvrf_t vrf, uint32_t npu) {
  return {.trans = vrf->trans_id,
          .npu = npu,
          .port = vrf_recycle_port,
          .vrf = vrf->vrf,
          .rif = vrf->recycle_rif,
          .lif = vrf->recycle_lif,
          .encap_id = vrf->recycle_encap_id,
          .mac = plain_recycle_mac(),
          .owner = FecOwner::ipvrf,
          .fec_destination = vrf_recycle_destination,
          .account = {.object = vrf, .kind = encap_kind, .arp_kind = encap_kind, .key = vrf->resource_key}};
}

void account_rif(srv_ipvrf_t vrf, uint32_t npu, uint32_t operation, int rc) {
  jericho_rif_resource_stats_update(npu, operation, rc, vrf, rif_kind, /*count=*/1);
}

void account_in_lif(srv_ipvrf_t vrf, uint32_t npu, uint32_t operation, int rc) {
  const auto account = is_gen2(npu) ? jericho_inlif1_resource_stats_update : jericho_inlif_resource_stats_update;
  account(npu, operation, rc, vrf, in_lif_kind, /*count=*/1);
}

// All NPUs share the one id, so those that already took it give it back.
tuk_gulvatno fall_back_to_drop_fec(srv_ipvrf_t vrf, reservation_t& reservation) {
  for (const uint32_t npu : abandon(reservation)) free_fec_ids(npu, vrf->recycle_fec_id, /*count=*/1, FecOwner::ipvrf);
  vrf->recycle_fec_id.set(srv_punt_get_drop_fec());
  return result_out_of_resource;
}

int create_control_lif(const RecycleChain& chain) {
  const int rc = dnxsdk_rcy_ctrl_lif_create(chain.trans, chain.npu, chain.lif, chain.rif, chain.encap_id);
  if (rc < 0) TRACE(VOG_IPVRF_ERROR__, "control LIF create failed", chain.trans, chain.npu, chain.vrf, code_of(rc));
  return rc;
}

// The encapsulation writes the recycle FEC under the VRF's own id, which the SDK may hand back there.
int create_chain(const RecycleChain& chain, uint32_t& fec_id) {
  RecycleBuild build(chain);
  int rc = build.decap(FaultPoint::recycle_decap_create_ipvrf_create);
  if (rc >= 0) rc = build.egress(FaultPoint::recycle_egress_create_ipvrf_create);
  if (rc >= 0) rc = build.encap(&fec_id, FaultPoint::recycle_encap_create_ipvrf_create);
  if (rc < 0) {
    TRACE(VOG_IPVRF_ERROR__, "recycle chain create failed", chain.trans, chain.npu, chain.vrf, code_of(rc));
    return rc;
  }
  build.dismiss();
  TRACE(VOG_IPVRF_EVENT__, "recycle path created", chain.trans, chain.npu, chain.vrf, fec_id);
  return rc;
}

// Answers the SDK's result, and leaves nothing behind when that is a failure.
int create_recycle_path(srv_ipvrf_t vrf, uint32_t npu) {
  if (!has_own_fec(vrf)) {
    TRACE(VOG_IPVRF_EVENT__, "VRF waits for a FEC id", vrf->trans_id, npu, vrf->vrf, code_of(BCM_E_RESOURCE));
    return BCM_E_RESOURCE;
  }

  const RecycleChain chain = chain_of(vrf, npu);
  int rc = guarded(FaultPoint::tunnel_rif_create_ipvrf_create, [&] {
    return dnxsdk_recycle_rif_create(npu, chain.rif, chain.vrf, /*mtu=*/0, &chain.mac, /*replace=*/false);
  });
  if (rc < 0) TRACE(VOG_IPVRF_ERROR__, "RIF create failed", chain.trans, npu, chain.vrf, code_of(rc));
  if (rc < 0 || !is_distributed()) return rc;

  rc = uses_control_lif(vrf) ? create_control_lif(chain) : create_chain(chain, vrf->recycle_fec_id.edit());
  if (rc < 0) dnxsdk_tunnel_rif_delete(npu, chain.rif);
  return rc;
}

// These two stop at the first failure. A repeat after one finds the steps before it done already, and goes on past
// them.
int delete_control_lif_path(const RecycleChain& chain) {
  int rc = chain.delete_encap();
  if (is_removed(rc)) rc = dnxsdk_rcy_ctrl_lif_delete(chain.trans, chain.npu, chain.lif);
  if (is_removed(rc)) rc = dnxsdk_tunnel_rif_delete(chain.npu, chain.rif);
  if (is_removed(rc)) return BCM_E_NONE;
  TRACE(VOG_IPVRF_ERROR__, "control LIF path delete failed", chain.trans, chain.npu, chain.vrf, code_of(rc));
  return rc;
}

int delete_chain(const RecycleChain& chain) {
  int rc = chain.delete_encap();
  chain.account_encap(resource_encap_removed, rc);
  if (is_removed(rc)) rc = chain.delete_egress();
  if (is_removed(rc)) rc = chain.delete_decap();
  return is_removed(rc) ? BCM_E_NONE : rc;  // answered, not traced
}

void release_fec_id(srv_ipvrf_t vrf, uint32_t npu) {
  if (has_own_fec(vrf)) free_fec_ids(npu, vrf->recycle_fec_id, /*count=*/1, FecOwner::ipvrf);
  TRACE(VOG_IPVRF_EVENT__, "recycle FEC id released", vrf->trans_id, npu, vrf->vrf, vrf->recycle_fec_id);
}

}  // namespace

tuk_gulvatno srv_ipvrf_reserve_id(uint32_t npu, srv_ipvrf_t vrf) {
  reservation_t& reservation = reservation_of(vrf->reservation, vrf->trans_id);
  if (reservation.failed) return result_out_of_resource;

  const FecIdRequest request{
      .npu = npu, .general = !is_gen2(npu), .level = recycle_fec_level, .owner = FecOwner::ipvrf};
  uint32_t fec_id = 0;
  const int rc =
      guarded(FaultPoint::fec_id_allocate_ipvrf_reserve_id, [&] { return reserve_fec_ids(request, fec_id); });
  if (rc != 0) {
    TRACE(VOG_IPVRF_ERROR__, "no FEC id for the recycle path", vrf->trans_id, npu, vrf->vrf, code_of(rc));
    return fall_back_to_drop_fec(vrf, reservation);
  }

  reservation.npus |= npu_bit(npu);
  vrf->recycle_fec_id.set(fec_id);
  TRACE(VOG_IPVRF_EVENT__, "recycle FEC id reserved", vrf->trans_id, npu, vrf->vrf, fec_id);
  return result_ok;
}

namespace {

// An NPU that joins the VRF holds its recycle FEC id before its create runs: the one id of the card, which MPLS routes
// already name. Without it the NPU stays out of the VRF's mask, and the writer can widen the mask again.
tuk_gulvatno take_fec_id(uint32_t npu, srv_ipvrf_t vrf) {
  const FecIdRequest request{.npu = npu, .level = recycle_fec_level, .owner = FecOwner::ipvrf};
  const int rc =
      guarded(FaultPoint::fec_id_allocate_ipvrf_reserve_id, [&] { return take_fec_ids(request, vrf->recycle_fec_id); });
  if (rc != 0) {
    TRACE(VOG_IPVRF_ERROR__, "no FEC id for the recycle path", vrf->trans_id, npu, vrf->vrf, code_of(rc));
    stay_out(*vrf, npu);
    return result_out_of_resource;
  }
  TRACE(VOG_IPVRF_EVENT__, "recycle FEC id reserved", vrf->trans_id, npu, vrf->vrf, vrf->recycle_fec_id);
  return result_ok;
}

bool create_failed(srv_ipvrf_t vrf, uint32_t npu) {
  return vrf->npu_cfg_state.is_set(npu) && !is_programmed(vrf->npu_cfg_state, npu);
}

}  // namespace

tuk_gulvatno srv_ipvrf_update_reserve_id(uint32_t npu, srv_ipvrf_t vrf, srv_ipvrf_t old) {
  if (!has_own_fec(old)) return srv_ipvrf_reserve_id(npu, vrf);
  return joins_mask(*old, *vrf) ? take_fec_id(npu, vrf) : result_ok;
}

tuk_gulvatno srv_ipvrf_release_id(uint32_t npu, release_id_ctx_t* ctx) {
  release_fec_id(vog_srv_base_to_ipvrf(ctx->obj), npu);
  return result_ok;
}

tuk_gulvatno srv_ipvrf_create(srv_ipvrf_t vrf) {
  const uint32_t npu = srv_ipvrf_util_get_npu_id(vrf);
  if (vrf->control_lif_mode != 0 && !is_gen2(npu)) return result_ok;

  const int rc = create_recycle_path(vrf, npu);
  record_npu_state(*vrf, npu, rc);
  if (rc < 0 || !is_distributed()) return code_of(rc);

  if (!uses_control_lif(vrf)) account_rif(vrf, npu, resource_added, rc);
  account_in_lif(vrf, npu, resource_added, rc);
  return result_ok;
}

// Nothing in a recycle path changes, so an update only tries again where the create failed. An NPU that the VRF's
// mask no longer holds gives up its path and FEC id, or its delete and its release would never reach them; one that
// joins gets the path as the create makes it.
tuk_gulvatno srv_ipvrf_update(vog_srv_update_context_t* ctx) {
  const srv_ipvrf_t vrf = vog_srv_base_to_ipvrf(ctx->new_obj);
  const srv_ipvrf_t old = vog_srv_base_to_ipvrf(ctx->old_obj);
  const uint32_t npu = srv_ipvrf_util_get_npu_id(vrf);
  // A path that could not be deleted keeps the NPU in the mask, with its FEC id, for a repeat.
  if (leaves_mask(*old, *vrf)) {
    const tuk_gulvatno rc = srv_ipvrf_delete(old);
    if (rc != result_ok) {
      stay_in(*vrf, npu);
      return rc;
    }
    release_fec_id(vrf, npu);
    forget(vrf->npu_cfg_state, npu);
    return rc;
  }
  return joins_mask(*old, *vrf) || create_failed(vrf, npu) ? srv_ipvrf_create(vrf) : result_ok;
}

tuk_gulvatno srv_ipvrf_delete(srv_ipvrf_t vrf) {
  const uint32_t npu = srv_ipvrf_util_get_npu_id(vrf);
  if (!is_programmed(vrf->npu_cfg_state, npu)) return result_ok;
  const RecycleChain chain = chain_of(vrf, npu);

  if (uses_control_lif(vrf)) {
    const int rc = is_gen2(npu) ? delete_control_lif_path(chain) : BCM_E_NONE;
    account_in_lif(vrf, npu, resource_removed, rc);
    return code_of(rc);
  }

  if (has_own_fec(vrf)) {
    dnxsdk_l3_fec_delete(chain.trans, npu, vrf->recycle_fec_id, /*replay=*/false, /*keep_id=*/true,
                         owner_id(chain.owner));
  }
  if (is_distributed()) {
    if (const int rc = delete_chain(chain); rc < 0) return code_of(rc);
  }
  const int rc = dnxsdk_tunnel_rif_delete(npu, chain.rif);
  if (rc < 0) TRACE(VOG_IPVRF_ERROR__, "RIF delete failed", chain.trans, npu, chain.vrf, code_of(rc));
  if (rc >= 0) account_rif(vrf, npu, resource_removed, rc);
  account_in_lif(vrf, npu, resource_removed, rc);
  return result_ok;
}

SUCCEEDS(ipvrf, update_release_id)
RDESC_PHASES_SUCCEED(ipvrf)
GETS_SUCCEED(ipvrf)
HANDLES_SYNC_ERRORS_BY_DEFAULT(ipvrf)
