// Redirect VRFs: one recycle path into a VRF for all the features that send packets there, and a FEC that points at it
// while any of them needs one. Their references are counted in redirectvrf_clients.cpp.

#include "routing/redirectvrf_server.h"

#include "common/callbacks.h"
#include "common/fields.h"
#include "common/npu.h"
#include "common/recycle.h"
#include "sdk/resource_stats.h"
#include "services/grid.h"

namespace {

// What the entries count as in the resource accounts.
constexpr uint32_t rif_kind = 2;
constexpr uint32_t in_lif_kind_gen1 = 8;
constexpr uint32_t in_lif_kind_gen2 = 5;
constexpr uint32_t encap_kind = 1;

grid_client_t grid_client = 0;
tuk_redirectvrf_reg_t registration;

RecycleChain chain_of(srv_redirectvrf_t redirect, FecOwner owner) {
  return {.trans = redirect->trans_id,
          .npu = redirect->npu_id,
          .port = vrf_recycle_port,
          .vrf = redirect->vrf_id,
          .rif = redirect->recycle_rif,
          .lif = redirect->recycle_lif,
          .encap_id = redirect->recycle_encap_id,
          .mac = plain_recycle_mac(),
          .owner = owner,
          .decap_attr = 1,
          .next_kind = recycle_next_is_vrf,
          .account = {.object = redirect, .kind = encap_kind, .arp_kind = encap_kind, .key = redirect->resource_key}};
}

void account_rif(srv_redirectvrf_t redirect, uint32_t operation, int result) {
  jericho_rif_resource_stats_update(redirect->npu_id, operation, result, redirect, rif_kind, /*count=*/1);
}

void account_in_lif(srv_redirectvrf_t redirect, uint32_t operation, int rc) {
  const uint32_t npu = redirect->npu_id;
  if (is_gen2(npu)) {
    jericho_inlif2_resource_stats_update(npu, operation, rc, redirect, in_lif_kind_gen2, /*count=*/1);
  } else {
    jericho_inlif_resource_stats_update(npu, operation, rc, redirect, in_lif_kind_gen1, /*count=*/1);
  }
}

tuk_gulvatno create_fec(srv_redirectvrf_t redirect) {
  const uint32_t npu = redirect->npu_id;
  const uint32_t gen2 = is_gen2(npu) ? 1 : 0;
  redirect->fec_id.set(npu, allocate_fec_id);
  const int rc = write_fec({.npu = npu,
                            .destination = vrf_recycle_destination,
                            .encap = redirect->recycle_encap_id,
                            .cascaded = true,
                            .first_extra = redirect->recycle_rif,
                            .label_valid = gen2,
                            .fec_mode = gen2,
                            .owner = FecOwner::redirectvrf},
                           redirect->fec_id.edit(npu));
  if (rc < 0) {
    redirect->fec_id.clear(npu);
    return FAILURE(code_of(rc), VOG_REDIRECTVRF_ERROR__, "FEC create failed", redirect->trans_id, npu,
                   redirect->vrf_id);
  }
  redirect->fec_created.set(npu, 1);
  return result_ok;
}

// A FEC that the SDK keeps stays the NPU's, so that the next reference uses it and the next drop tries again.
void delete_fec(srv_redirectvrf_t redirect) {
  const uint32_t npu = redirect->npu_id;
  const int rc = dnxsdk_l3_fec_delete(/*trans=*/0, npu, redirect->fec_id[npu], /*replay=*/false, /*keep_id=*/true,
                                      owner_id(FecOwner::redirectvrf));
  if (!is_removed(rc)) {
    TRACE(VOG_REDIRECTVRF_ERROR__, "FEC delete failed", redirect->trans_id, npu, redirect->vrf_id, code_of(rc));
    return;
  }
  redirect->fec_id.set(npu, 0);
  redirect->fec_id.clear(npu);
  redirect->fec_created.set(npu, 0);
}

bool has_fec(srv_redirectvrf_t redirect) { return redirect->fec_created[redirect->npu_id] != 0; }
bool asks(srv_redirectvrf_t redirect, uint8_t flag) { return (redirect->flags & flag) != 0; }

tuk_gulvatno take_fec_reference(srv_redirectvrf_t redirect) {
  if (!has_fec(redirect)) {
    if (const tuk_gulvatno code = create_fec(redirect)) return code;
  }
  ++redirect->fec_refcount.edit(redirect->npu_id);
  return result_ok;
}

void drop_fec_reference(srv_redirectvrf_t redirect) {
  if (has_fec(redirect) && --redirect->fec_refcount.edit(redirect->npu_id) == 0) delete_fec(redirect);
}

void delete_encap(srv_redirectvrf_t redirect, const RecycleChain& chain) {
  const int rc = chain.delete_encap();
  if (rc < 0)
    TRACE(VOG_REDIRECTVRF_ERROR__, "encapsulation delete failed", chain.trans, chain.npu, chain.vrf, code_of(rc));
  if (is_programmed(redirect->npu_cfg_state, chain.npu)) chain.account_encap(resource_encap_removed, rc);
  record_npu_state(*redirect, redirect->npu_id, rc, /*is_delete=*/true);
}

// Everything that stands on the RIF. A failure leaves none of it.
tuk_gulvatno create_chain_and_fec(srv_redirectvrf_t redirect, const RecycleChain& chain) {
  RecycleBuild build(chain);
  int rc = build.decap();
  if (rc >= 0) rc = build.egress();
  if (rc >= 0) rc = build.encap(/*fec_id=*/nullptr);
  if (rc < 0)
    return FAILURE(code_of(rc), VOG_REDIRECTVRF_ERROR__, "recycle chain create failed", chain.trans, chain.npu,
                   chain.vrf);
  record_npu_state(*redirect, redirect->npu_id, rc);

  if (const tuk_gulvatno code = asks(redirect, redirectvrf_take_fec) ? take_fec_reference(redirect) : result_ok) {
    delete_encap(redirect, chain);
    return code;
  }
  build.dismiss();
  account_in_lif(redirect, resource_added, rc);
  return result_ok;
}

// The service has restarted, and must hear again which ids are in use.
void srv_redirectvrf_grid_replay_cb() {
  if (const tuk_gulvatno code = tuk_redirectvrf_reg(grid_client, &registration)) {
    TRACE(VOG_REDIRECTVRF_ERROR__, "pool registration for a replay failed", code);
  }
  if (const tuk_gulvatno code = vog_redirectvrf_replay()) TRACE(VOG_REDIRECTVRF_ERROR__, "id replay failed", code);
  for (const grid_pool_t pool : registration.pools) grid_client_res_replay_end_req(grid_client, pool);
}

}  // namespace

tuk_gulvatno tuk_server_redirectvrf_grid_reg(void* event_manager) {
  tuk_gulvatno code = lrid_client_init(event_manager, /*client_attr=*/0, "redirectvrf", srv_redirectvrf_grid_replay_cb,
                                       /*replay_attr_1=*/0, /*replay_attr_2=*/0, &grid_client);
  if (code != result_ok) return FAILURE(code, VOG_REDIRECTVRF_ERROR__, "resource-id client could not start");
  code = tuk_redirectvrf_reg(grid_client, &registration);
  if (code != result_ok) return FAILURE(code, VOG_REDIRECTVRF_ERROR__, "pool registration failed");
  return result_ok;
}

tuk_gulvatno srv_redirectvrf_reserve_id(srv_redirectvrf_t redirect) {
  if (const tuk_gulvatno code = tuk_redirectvrf_resource_allocate(redirect)) {
    return FAILURE(code, VOG_REDIRECTVRF_ERROR__, "no recycle ids", redirect->trans_id, redirect->vrf_id);
  }
  return result_ok;
}

tuk_gulvatno srv_redirectvrf_release_id(release_id_ctx_t* ctx) {
  tuk_redirectvrf_srv_resource_delete(vog_srv_base_to_redirectvrf(ctx->obj));
  return result_ok;
}

tuk_gulvatno srv_redirectvrf_create(srv_redirectvrf_t redirect) {
  const RecycleChain chain = chain_of(redirect, FecOwner::redirectvrf);
  const int rc = dnxsdk_recycle_rif_create(chain.npu, chain.rif, chain.vrf, /*mtu=*/0, &chain.mac, /*replace=*/false);
  if (rc < 0)
    return FAILURE(code_of(rc), VOG_REDIRECTVRF_ERROR__, "RIF create failed", chain.trans, chain.npu, chain.vrf);
  account_rif(redirect, resource_added, BCM_E_NONE);

  const tuk_gulvatno code = create_chain_and_fec(redirect, chain);
  if (code != result_ok) {
    dnxsdk_recycle_rif_delete(chain.npu, chain.rif);
    account_rif(redirect, resource_removed, static_cast<int>(code));
  }
  return code;
}

tuk_gulvatno srv_redirectvrf_update(vog_srv_update_context_t* ctx) {
  const srv_redirectvrf_t redirect = vog_srv_base_to_redirectvrf(ctx->new_obj);
  const srv_redirectvrf_t old = vog_srv_base_to_redirectvrf(ctx->old_obj);
  // An NPU that the object's mask no longer holds gives up its path and FEC, or its delete would never reach them.
  if (leaves_mask(*old, *redirect)) {
    const uint32_t npu = redirect->npu_id;
    srv_redirectvrf_delete(npu, old);
    forget(redirect->fec_id, npu);
    forget(redirect->fec_created, npu);
    forget(redirect->fec_refcount, npu);
    forget(redirect->npu_cfg_state, npu);
    return result_ok;
  }
  // One that joins gets the path as a create makes it, and so does one whose join failed and is retried, which then
  // no longer joins but holds no path. Its FEC references are those of the clients that run there, so it takes one
  // only when this request asks.
  if (joins_mask(*old, *redirect) || !is_programmed(redirect->npu_cfg_state, redirect->npu_id)) {
    return srv_redirectvrf_create(redirect);
  }
  if (asks(redirect, redirectvrf_take_fec)) {
    if (const tuk_gulvatno code = take_fec_reference(redirect)) return code;
  }
  if (asks(redirect, redirectvrf_drop_fec)) drop_fec_reference(redirect);
  return result_ok;
}

// Every step runs, whatever the earlier ones answered.
tuk_gulvatno srv_redirectvrf_delete(uint32_t /*npu*/, srv_redirectvrf_t redirect) {
  // The encapsulation goes under the VRF table's name. With no FEC given, the owner frees nothing.
  const RecycleChain chain = chain_of(redirect, FecOwner::ipvrf);
  if (has_fec(redirect)) delete_fec(redirect);
  delete_encap(redirect, chain);
  if (const int rc = chain.delete_egress(); rc < 0) {
    TRACE(VOG_REDIRECTVRF_ERROR__, "egress delete failed", chain.trans, chain.npu, chain.vrf, code_of(rc));
  }
  if (const int rc = chain.delete_decap(); rc < 0) {
    TRACE(VOG_REDIRECTVRF_ERROR__, "decapsulation delete failed", chain.trans, chain.npu, chain.vrf, code_of(rc));
  }

  const int rc = dnxsdk_recycle_rif_delete(chain.npu, chain.rif);
  if (rc < 0) TRACE(VOG_REDIRECTVRF_ERROR__, "RIF delete failed", chain.trans, chain.npu, chain.vrf, code_of(rc));
  if (rc >= 0) account_rif(redirect, resource_removed, rc);
  account_in_lif(redirect, resource_removed, rc);
  return result_ok;
}

SUCCEEDS(redirectvrf, update_reserve_id, update_release_id)
GETS_SUCCEED(redirectvrf)
