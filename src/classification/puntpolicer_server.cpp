// Punt policers and KMRT policers: the policers of punted traffic, in the trap policer range, on every core of an NPU.
// Punt policies turn their ids into the meters of their entries. A KMRT policer's id is static in its domain's block,
// or comes from the dynamic pool.
#include "classification/puntpolicer_server.h"

#include "common/callbacks.h"
#include "common/fields.h"
#include "common/npu.h"
#include "common/policer.h"
#include "services/config.h"
#include "tuk/core.h"

namespace {

constexpr uint32_t rate_unit = 1;
constexpr uint32_t kmrt_block_size = 103;
constexpr uint32_t first_dynamic_index = kmrt_block_size;
constexpr uint32_t first_static_offset = 100;
constexpr uint32_t first_dynamic_offset = 306;

Policer policer_of(uint32_t trans, uint32_t npu, uint32_t id, TracePoint error) {
  return {.trans = trans, .npu = npu, .id = id, .rate_unit = rate_unit, .core_in_id = true, .error = error};
}

// Nothing is read from an NPU that has left the card.
bool has_left(uint64_t mask) {
  return zantrel_config_get_is_npu_oir_allowed() && (mask & vog_get_global_ctx()->active_npu_mask) == 0;
}

// Answers the mapped result, and writes what the first core holds.
tuk_gulvatno read_back(const Policer& policer, TracePoint error, policer_cfg_t& read) {
  read = {};
  if (const int rc = dnxsdk_policer_get(policer.trans, policer.npu, /*core=*/0, policer.group, policer.id, &read);
      rc < 0) {
    return FAILURE(code_of(rc), error, "policer read failed", policer.npu, policer.id, rc);
  }
  return result_ok;
}

uint32_t rate_of(srv_puntpolicer_t policer) {
  return policer->rate_selector != 0 ? policer->first_rate : policer->second_rate;
}

Policer policer_of(srv_puntpolicer_t policer) {
  return policer_of(policer->trans_id, tuk_core_get_npu_id(policer), policer->policer_id, VOG_PUNTPOLICER_ERROR__);
}

Policer policer_of(srv_puntkmrtpolicer_t policer) {
  return policer_of(policer->trans_id, tuk_core_get_npu_id(policer), policer->policer_id, VOG_PUNTKMRTPOLICER_ERROR__);
}

uint32_t first_dynamic_id() { return dnxsdk_get_trap_policer_start() + first_dynamic_offset; }

}  // namespace

// The cores made before a failing one keep their policer, as every punt policer stays in the hardware; a create made
// again sets them anew.
tuk_gulvatno srv_puntpolicer_create(srv_puntpolicer_t policer) {
  const tuk_gulvatno rc =
      create_on_every_core(policer_of(policer), single_rate(rate_of(policer), policer->burst), MadeCores::kept);
  if (rc == result_ok) policer->holds_policer.set(tuk_core_get_npu_id(policer), true);
  return rc;
}

// An NPU without the policer has none to update, and gets it as the create makes it: one that joins, or whose join
// failed and is retried, which then no longer joins.
tuk_gulvatno srv_puntpolicer_update(vog_srv_update_context_t* ctx) {
  const srv_puntpolicer_t policer = vog_srv_base_to_puntpolicer(ctx->new_obj);
  if (!policer->holds_policer[tuk_core_get_npu_id(policer)]) return srv_puntpolicer_create(policer);
  return update_on_every_core(policer_of(policer), single_rate(rate_of(policer), policer->burst));
}

// The policer stays in the hardware.
tuk_gulvatno srv_puntpolicer_delete(srv_puntpolicer_t /*policer*/) { return result_ok; }

tuk_gulvatno srv_puntpolicer_get_internal(srv_puntpolicer_t policer) {
  if (has_left(policer->obj_npu_mask)) return result_ok;
  policer_cfg_t read;
  return read_back(policer_of(policer), VOG_PUNTPOLICER_ERROR__, read);
}

GETS_CALL(puntpolicer, srv_puntpolicer_get_internal)

tuk_gulvatno srv_puntkmrtpolicer_reserve_id(srv_puntkmrtpolicer_t policer) {
  if (policer->policer_id != 0) return result_ok;
  uint32_t id = 0;
  if (policer->index >= first_dynamic_index) {
    if (const int rc = dnx_policer_kmrt_dyn_alloc(&id)) {
      TRACE(VOG_PUNTKMRTPOLICER_ERROR__, "no dynamic policer", policer->index, rc);
      return static_cast<tuk_gulvatno>(rc);
    }
  } else {
    id = dnxsdk_get_trap_policer_start() + kmrt_block_size * policer->domain + policer->index + first_static_offset;
  }
  policer->policer_id.set(id);
  return result_ok;
}

tuk_gulvatno srv_puntkmrtpolicer_release_id(release_id_ctx_t* ctx) {
  srv_puntkmrtpolicer_st* policer = vog_srv_base_to_puntkmrtpolicer(ctx->obj);
  const uint32_t id = policer->policer_id;
  if (policer->index < first_dynamic_index || id < first_dynamic_id() || id == no_policer) return result_ok;
  TRACE(VOG_PUNTKMRTPOLICER_EVENT__, "dynamic policer freed", id);
  dnx_policer_kmrt_dyn_free(id);
  policer->policer_id.set(0);
  return result_ok;
}

SUCCEEDS(puntkmrtpolicer, update_reserve_id, update_release_id)

tuk_gulvatno srv_puntkmrtpolicer_create(srv_puntkmrtpolicer_t policer) {
  policer->policer_id.set(policer->policer_id);
  const Policer on_npu = policer_of(policer);
  // As for a punt policer, the cores made before a failing one keep theirs, for the delete.
  if (const tuk_gulvatno rc =
          create_on_every_core(on_npu, single_rate(policer->rate, policer->burst), MadeCores::kept)) {
    return rc;
  }
  policer->holds_policer.set(on_npu.npu, true);
  TRACE(VOG_PUNTKMRTPOLICER_EVENT__, "KMRT policer created", policer->trans_id, on_npu.npu, policer->domain,
        policer->index, policer->rate, policer->burst, policer->policer_id);
  return result_ok;
}

// Goes on through every core, and answers the first failure: the policer then stays, so that a repeated delete
// reaches the core that kept its meter.
tuk_gulvatno srv_puntkmrtpolicer_delete(srv_puntkmrtpolicer_t policer) {
  return delete_on_every_core(policer_of(policer), AfterFailure::go_on);
}

// An NPU that the policer's mask no longer holds deletes it, or its delete would never reach it; where that fails, it
// stays in the mask. One without it creates it there: one that joins, or whose join failed and is retried.
tuk_gulvatno srv_puntkmrtpolicer_update(vog_srv_update_context_t* ctx) {
  const srv_puntkmrtpolicer_t policer = vog_srv_base_to_puntkmrtpolicer(ctx->new_obj);
  const srv_puntkmrtpolicer_t old = vog_srv_base_to_puntkmrtpolicer(ctx->old_obj);
  const uint32_t npu = tuk_core_get_npu_id(policer);
  if (leaves_mask(*old, *policer)) {
    const tuk_gulvatno rc = srv_puntkmrtpolicer_delete(old);
    if (rc == result_ok) forget(policer->holds_policer, npu);
    return left_unless_failed(*policer, npu, rc);
  }
  if (!policer->holds_policer[npu]) return srv_puntkmrtpolicer_create(policer);
  return update_on_every_core(policer_of(policer), single_rate(policer->rate, policer->burst));
}

tuk_gulvatno srv_puntkmrtpolicer_get_internal(srv_puntkmrtpolicer_t policer) {
  if (has_left(policer->obj_npu_mask)) return result_ok;
  policer_cfg_t read;
  if (const tuk_gulvatno rc = read_back(policer_of(policer), VOG_PUNTKMRTPOLICER_ERROR__, read)) return rc;
  policer->rate.set(read.cir);
  policer->burst.set(read.cbs);
  return result_ok;
}

GETS_CALL(puntkmrtpolicer, srv_puntkmrtpolicer_get_internal)
