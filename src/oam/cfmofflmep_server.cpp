// Local and remote MEPs that the OAM engine runs. The first local MEP of an NPU makes the NPU's dummy offloaded point
// again; each local MEP has a receive statistics object.
#include <algorithm>

#include "common/callbacks.h"
#include "common/objects.h"
#include "oam/cfmhwoffrxstats_server.h"
#include "oam/oam.h"
#include "sdk/oam.h"
#include "tables/cfmofflmep.h"
#include "tables/cfmoffrmep.h"

namespace {

constexpr size_t max_remote_meps = 4;

// The id by which the engine knows a local MEP.
template <class Mep>
uint16_t lmep_id_of(const Mep& mep) {
  return static_cast<uint16_t>(mep.icc_mode != 0 ? mep.hw_icc_lmep_id.get() : mep.hw_lmep_id.get());
}

// The arguments of the local MEP calls, in their order.
struct LocalMep {
  uint8_t npu;
  uint16_t mep_word;
  uint8_t level;
  uint32_t lmep_w2;
  uint8_t dir;
  uint16_t lmep_h1;
  uint16_t lmep_id;
  uint16_t lmep_h2;
  uint8_t lmep_b2;
  uint16_t lmep_h6;
  uint8_t lmep_b1;
  uint8_t lmep_b3;
  uint16_t lmep_h5;
  uint16_t lmep_h3;
  uint16_t lmep_h4;
  uint8_t lmep_b5;
  uint8_t lmep_b4;
  uint8_t lmep_b6;
  uint32_t lmep_w1;
  uint32_t npu_word;
  uint8_t lmep_b7;
  uint32_t direction_word;
  const void* lmep_block;
  uint32_t intf;
};

LocalMep local_mep_of(const srv_cfmofflmep_st& mep) {
  const uint8_t npu = mep.npu_id;
  return {.npu = npu,
          .mep_word = mep.mep_word,
          .level = mep.level,
          .lmep_w2 = mep.lmep_w2,
          .dir = mep.dir,
          .lmep_h1 = mep.lmep_h1,
          .lmep_id = lmep_id_of(mep),
          .lmep_h2 = mep.lmep_h2,
          .lmep_b2 = mep.lmep_b2,
          .lmep_h6 = mep.lmep_h6,
          .lmep_b1 = mep.lmep_b1,
          .lmep_b3 = mep.lmep_b3,
          .lmep_h5 = mep.lmep_h5,
          .lmep_h3 = mep.lmep_h3,
          .lmep_h4 = mep.lmep_h4,
          .lmep_b5 = mep.lmep_b5,
          .lmep_b4 = mep.lmep_b4,
          .lmep_b6 = mep.lmep_b6,
          .lmep_w1 = mep.lmep_w1,
          .npu_word = mep.lmep_npu_a[npu],
          .lmep_b7 = mep.lmep_b7,
          .direction_word = mep.dir != 0 ? mep.lmep_npu_up[npu] : mep.lmep_npu_down[npu],
          .lmep_block = mep.lmep_block->data(),
          .intf = mep.intf};
}

// `call` is dnxsdk_cfm_lmep_create or dnxsdk_cfm_lmep_update.
template <class Call>
int program_local_mep(Call call, const LocalMep& mep) {
  return call(mep.npu, mep.mep_word, mep.level, mep.lmep_w2, mep.dir, mep.lmep_h1, mep.lmep_id, mep.lmep_h2,
              mep.lmep_b2, mep.lmep_h6, mep.lmep_b1, mep.lmep_b3, mep.lmep_h5, mep.lmep_h3, mep.lmep_h4, mep.lmep_b5,
              mep.lmep_b4, mep.lmep_b6, mep.lmep_w1, mep.npu_word, mep.lmep_b7, mep.direction_word, mep.lmep_block,
              mep.intf);
}

bool on_card(uint64_t npu_mask) { return !npus_of(npu_mask).empty(); }

// The first local MEP of an NPU replaces the dummy offloaded point that the NPU started with.
int prepare_npu(const srv_cfmofflmep_st& mep) {
  const uint8_t npu = mep.npu_id;
  if (cfm_dummy_config_done[npu] != 0) return BCM_E_NONE;
  if (const int rc = unit_as_success(dnxsdk_dummy_cfm_offmp_delete(npu))) {
    TRACE(VOG_CFMOFFLMEP_ERROR__, "dummy point not deleted", npu, rc);
    return rc;
  }
  if (const int rc = unit_as_success(dnxsdk_dummy_cfm_offmp_create(npu, mep.mep_word, mep.lmep_block->data()))) {
    TRACE(VOG_CFMOFFLMEP_ERROR__, "dummy point not made", npu, rc);
    return rc;
  }
  cfm_dummy_config_done[npu] = 1;
  return BCM_E_NONE;
}

// The remote MEPs that the local one watches go back into the engine with it.
void restore_remote_meps(const srv_cfmofflmep_st& mep) {
  const size_t count = std::min<size_t>(mep.rmep_count, max_remote_meps);
  for (size_t i = 0; i < count; ++i) {
    const uint16_t name = mep.rmep_names[i];
    const KeyObject<srv_cfmoffrmep_st> remote({mep.intf, mep.level, mep.dir, name});
    if (tuk_srv_cfmoffrmep_get(remote) != result_ok) {
      TRACE(VOG_CFMOFFLMEP_EVENT__, "no remote MEP", mep.intf, name);
      continue;
    }
    uint32_t rmep_out = 0;
    uint64_t timer_leaf = remote->timer_leaf;
    if (const int rc = dnxsdk_cfm_rmep_create(remote->device, name, lmep_id_of(*remote), remote->hw_rmep_id,
                                              remote->ccm_period, &rmep_out, &timer_leaf, mep.intf, mep.level, mep.dir,
                                              /*is_new=*/0)) {
      TRACE(VOG_CFMOFFLMEP_ERROR__, "remote MEP not made", mep.intf, name, rc);
    }
  }
}

// An endpoint that was out of the engine comes back. It is in the engine again unless it left and did not return.
int bring_back(srv_cfmofflmep_t mep, const LocalMep& local) {
  tuk_srv_cfmhwoffrxstats_del(mep->intf, mep->level, mep->dir);
  if (const int rc = unit_as_success(dnxsdk_cfm_endpoint_delete(local.npu, local.lmep_id, local.lmep_w1))) {
    mep->offload_off.set(0);
    return rc;
  }
  if (const int rc = unit_as_success(program_local_mep(dnxsdk_cfm_lmep_create, local))) {
    TRACE(VOG_CFMOFFLMEP_EVENT__, "endpoint not made again", mep->intf, rc);
    return rc;
  }
  mep->offload_off.set(0);
  restore_remote_meps(*mep);
  return BCM_E_NONE;
}

}  // namespace

tuk_gulvatno srv_cfmofflmep_create(srv_cfmofflmep_t mep) {
  TRACE(VOG_CFMOFFLMEP_EVENT__, "create", mep->intf, mep->level, mep->dir, mep->npu_id);
  if (!is_card_npu(mep->npu_id))
    return FAILURE(result_invalid_argument, VOG_CFMOFFLMEP_ERROR__, "no such NPU", mep->npu_id);
  if (const int rc = prepare_npu(*mep)) return unmapped(rc);

  const LocalMep local = local_mep_of(*mep);
  const int rc = program_local_mep(dnxsdk_cfm_lmep_create, local);
  if (rc != 0) {
    TRACE(VOG_CFMOFFLMEP_ERROR__, "endpoint not made", mep->intf, rc);
  } else {
    tuk_srv_cfmhwoffrxstats_cre(local.npu, mep->intf, mep->level, mep->dir, local.lmep_id);
  }
  return unmapped(unit_as_success(rc));
}

tuk_gulvatno srv_cfmofflmep_update(vog_srv_update_context_t* ctx) {
  const srv_cfmofflmep_t mep = vog_srv_base_to_cfmofflmep(ctx->new_obj);
  if (!is_card_npu(mep->npu_id))
    return FAILURE(result_invalid_argument, VOG_CFMOFFLMEP_ERROR__, "no such NPU", mep->npu_id);
  const LocalMep local = local_mep_of(*mep);
  int rc = BCM_E_NONE;
  if (mep->offload_off == 1) {
    rc = bring_back(mep, local);
  } else {
    tuk_srv_cfmhwoffrxstats_upd(local.npu, mep->intf, mep->level, mep->dir, local.lmep_id);
    rc = program_local_mep(dnxsdk_cfm_lmep_update, local);
  }
  if (const int outcome = unit_as_success(rc)) {
    return FAILURE(unmapped(outcome), VOG_CFMOFFLMEP_ERROR__, "endpoint not changed", mep->intf);
  }
  return result_ok;
}

tuk_gulvatno srv_cfmofflmep_delete(srv_cfmofflmep_t mep) {
  if (!on_card(mep->npu_mask) || mep->offload_off == 1) return result_ok;
  tuk_srv_cfmhwoffrxstats_del(mep->intf, mep->level, mep->dir);
  if (const int rc = unit_as_success(dnxsdk_cfm_endpoint_delete(mep->npu_id, lmep_id_of(*mep), mep->lmep_w1))) {
    return FAILURE(unmapped(rc), VOG_CFMOFFLMEP_ERROR__, "endpoint not deleted", mep->intf);
  }
  return result_ok;
}

tuk_gulvatno srv_cfmoffrmep_create(srv_cfmoffrmep_t remote) {
  uint32_t rmep_out = 0;
  uint64_t timer_leaf = remote->timer_leaf;
  const int rc =
      dnxsdk_cfm_rmep_create(remote->device, remote->name, lmep_id_of(*remote), remote->hw_rmep_id, remote->ccm_period,
                             &rmep_out, &timer_leaf, remote->intf, remote->level, remote->dir, /*is_new=*/1);
  if (const int outcome = unit_as_success(rc)) {
    return FAILURE(unmapped(outcome), VOG_CFMOFFRMEP_ERROR__, "remote MEP not made", remote->intf, remote->name);
  }
  if (rc == BCM_E_NONE) remote->timer_leaf.set(timer_leaf);
  return result_ok;
}

tuk_gulvatno srv_cfmoffrmep_update(vog_srv_update_context_t* ctx) {
  const srv_cfmoffrmep_t remote = vog_srv_base_to_cfmoffrmep(ctx->new_obj);
  if (remote->toggle_state == 1) {
    const int rc = dnxsdk_srv_cfm_rmep_state_toggle(remote->device, remote->hw_rmep_id);
    if (rc != 0) TRACE(VOG_CFMOFFRMEP_ERROR__, "state not toggled", remote->intf, remote->name, rc);
    remote->toggle_state.set(0);
    return unmapped(unit_as_success(rc));
  }
  if (remote->rmep_off == 1) {
    TRACE(VOG_CFMOFFRMEP_EVENT__, "remote MEP is not in hardware", remote->intf, remote->name);
    return result_ok;
  }
  const int rc = dnxsdk_cfm_rmep_update(remote->device, remote->hw_rmep_id, remote->ccm_period, remote->timer_leaf);
  if (const int outcome = unit_as_success(rc)) {
    return FAILURE(unmapped(outcome), VOG_CFMOFFRMEP_ERROR__, "remote MEP not changed", remote->intf, remote->name);
  }
  return result_ok;
}

tuk_gulvatno srv_cfmoffrmep_delete(srv_cfmoffrmep_t remote) {
  if (!on_card(remote->npu_mask)) return result_ok;
  // A remote MEP out of the engine has only its timer entry there. One that cannot be removed keeps the MEP for a
  // repeated delete; one that the engine no longer has is gone.
  if (remote->rmep_off == 1) {
    const int rc = dnxsdk_cfm_rmep_remove_timer_entry(remote->timer_leaf);
    if (rc == BCM_E_NONE || rc == BCM_E_NOT_FOUND) return result_ok;
    return FAILURE(unmapped(rc), VOG_CFMOFFRMEP_ERROR__, "timer entry not removed", remote->intf, remote->name);
  }
  const int rc = dnxsdk_cfm_rmep_delete(remote->device, remote->hw_rmep_id, remote->timer_leaf);
  if (const int outcome = unit_as_success(rc)) {
    return FAILURE(unmapped(outcome), VOG_CFMOFFRMEP_ERROR__, "remote MEP not deleted", remote->intf, remote->name);
  }
  return result_ok;
}

GETS_SUCCEED(cfmofflmep)
GETS_SUCCEED(cfmoffrmep)
