// Punt reasons: one trap a reason and NPU, plus a FEC for the reasons that routes and next hops can point at.
// Traps and their FECs stay for the life of the card.
#include "classification/punt_server.h"

#include <algorithm>
#include <array>

#include "classification/trap.h"
#include "common/callbacks.h"
#include "common/fec.h"
#include "common/npu.h"
#include "common/undo.h"
#include "sdk/fec.h"
#include "sdk/trap.h"
#include "tables/punt.h"

namespace {

constexpr std::array reasons_with_fec{4U,   16U,  43U,  46U,  50U,  52U,  61U,  72U,  83U, 165U,
                                      166U, 167U, 168U, 169U, 170U, 171U, 172U, 209U, 214U};
constexpr std::array reasons_with_fec_id_of_trap{170U, 172U};  // on the second generation
constexpr std::array reasons_without_attr_7{46U, 50U, 214U};

constexpr uint32_t cascaded_fec_level = 1;
constexpr uint32_t last_fec_level = 3;

uint32_t G_drop_fec_id = no_drop_fec;

bool is_among(const auto& reasons, uint32_t reason) { return std::ranges::find(reasons, reason) != reasons.end(); }

enum class FecIdSource {
  writer,  // NPUs that come and go cannot allocate in step, so the object brings the id
  trap,
  pool,
};

FecIdSource fec_id_source(srv_punt_t punt) {
  if (zantrel_config_get_is_npu_oir_allowed()) return FecIdSource::writer;
  const bool of_trap = is_gen2(punt->npu_id) && is_among(reasons_with_fec_id_of_trap, punt->reason);
  return of_trap ? FecIdSource::trap : FecIdSource::pool;
}

TrapSettings trap_settings(srv_punt_t punt, uint32_t code) {
  const uint32_t npu = punt->npu_id;
  const uint32_t reason = punt->reason;
  return {.npu = npu,
          .code = code,
          .modify_on_create = punt->modify_on_create,
          .reason = reason,
          .strength = punt->trap_strength,
          .attr_1 = punt->trap_attr_1,
          .attr_2 = punt->trap_attr_2,
          .attr_3 = punt->trap_attr_3,
          .attr_4 = punt->trap_attr_4,
          .attr_5 = punt->trap_attr_5,
          .attr_6 = punt->trap_attr_6,
          .attr_7 = is_among(reasons_without_attr_7, reason) ? 0 : punt->trap_attr_7.get(),
          .attr_8 = punt->trap_attr_8,
          .api = tuk_trap_api_get(reason, npu),
          .profile = tuk_trap_profile_get(reason, npu),
          .profile_data = tuk_trap_profile_data_get(reason, npu)};
}

int take_fec_id(srv_punt_t punt, const Trap& trap, FecIdSource source, uint32_t& fec_id) {
  if (source == FecIdSource::pool) return reserve_fec_ids({.npu = punt->npu_id, .owner = FecOwner::punt}, fec_id);
  if (source == FecIdSource::trap) {
    return dnxsdk_fec_id_alloc_with_trap_id(punt->npu_id, trap.cpu_port, &fec_id, owner_id(FecOwner::punt));
  }
  fec_id = punt->trap_fec_id;
  return BCM_E_NONE;
}

bool would_be_second_drop_fec(uint32_t reason, uint32_t fec_id) {
  return reason == punt_reason_drop && G_drop_fec_id != no_drop_fec && G_drop_fec_id != fec_id;
}

tuk_gulvatno create_trap_fec(srv_punt_t punt, const Trap& trap, uint32_t& fec_id) {
  const uint32_t npu = punt->npu_id;
  const FecIdSource source = fec_id_source(punt);
  if (const int rc = take_fec_id(punt, trap, source, fec_id); rc < 0) {
    return FAILURE(code_of(rc), VOG_PUNT_ERROR__, "no id for the trap FEC", npu);
  }
  auto undo_id = undo([&] {
    if (source != FecIdSource::writer) free_fec_ids(npu, fec_id, /*count=*/1, FecOwner::punt);
  });

  if (would_be_second_drop_fec(punt->reason, fec_id)) {
    return FAILURE(result_invalid_argument, VOG_PUNT_ERROR__, "the card has another drop FEC", npu, fec_id,
                   G_drop_fec_id);
  }

  const bool cascaded = zantrel_config_get_two_level_lb() && source != FecIdSource::trap;
  const Fec fec{.trans = punt->trans_id,
                .npu = npu,
                .destination = trap.cpu_port,
                .cascaded = cascaded,
                .owner = FecOwner::punt,
                .level = cascaded ? cascaded_fec_level : last_fec_level};
  if (const int rc = write_fec(fec, fec_id); rc < 0) {
    return FAILURE(code_of(rc), VOG_PUNT_ERROR__, "trap FEC create failed", npu);
  }
  undo_id.dismiss();
  return result_ok;
}

// Takes a trap FEC away again, and the id that the card allocated for it.
void remove_trap_fec(srv_punt_t punt, uint32_t fec_id) {
  const uint32_t npu = punt->npu_id;
  dnxsdk_l3_fec_delete(punt->trans_id, npu, fec_id, /*replay=*/false, /*keep_id=*/true, owner_id(FecOwner::punt));
  if (fec_id_source(punt) != FecIdSource::writer) free_fec_ids(npu, fec_id, /*count=*/1, FecOwner::punt);
}

// Makes the FEC known to those who send traffic to it. A BFD receive FEC that cannot be set fails the create, as the
// NPU would otherwise receive no BFD packets through it.
tuk_gulvatno publish_trap_fec(srv_punt_t punt, const Trap& trap, uint32_t fec_id) {
  const uint32_t npu = punt->npu_id;
  if (punt->reason == punt_reason_bfd_receive && is_gen2(npu)) {
    if (const int rc = dnxsdk_bfd_receive_fec_set(npu, fec_id); rc < 0) {
      return FAILURE(code_of(rc), VOG_PUNT_ERROR__, "BFD receive FEC not set", npu, fec_id);
    }
  }
  punt->trap_fec_id.set(fec_id);
  if (punt->reason == punt_reason_drop) {
    G_drop_fec_id = fec_id;
    TRACE(VOG_PUNT_EVENT__, "drop FEC set", G_drop_fec_id);
  }
  dnxsdk_trap_cache_fill(npu, punt->reason, trap.cpu_port, fec_id);
  return result_ok;
}

tuk_gulvatno srv_punt_get_internal(srv_punt_t punt) {
  const uint32_t npu = punt->npu_id;
  const uint32_t code = tuk_trap_code_get(punt->reason, npu);
  if (code >= no_trap_code) return FAILURE(result_invalid_argument, VOG_PUNT_ERROR__, "no trap to read", npu);

  const bool npu_is_absent = zantrel_config_get_is_npu_oir_allowed() && active_npus_of(punt->obj_npu_mask).empty();
  if (npu_is_absent) return result_ok;

  const int rc = dnxsdk_get_trap(npu, code, punt->trap_id);
  return rc < 0 ? FAILURE(code_of(rc), VOG_TRAP_ERROR__, "trap read failed", npu) : result_ok;
}

}  // namespace

tuk_gulvatno srv_punt_create(srv_punt_t punt) {
  const uint32_t npu = punt->npu_id;
  const uint32_t code = tuk_trap_code_get(punt->reason, npu);
  if (code >= no_trap_code) {
    TRACE(VOG_PUNT_ERROR__, "reason has no trap", npu, code);
    return result_invalid_argument;
  }

  Trap trap{.id = punt->trap_id};
  if (const int rc = create_trap(trap_settings(punt, code), trap); rc != BCM_E_NONE) {
    return FAILURE(tuk_table_bcm_error_to_gulvatno(rc), VOG_PUNT_ERROR__, "trap create failed", punt->reason, npu);
  }
  auto undo_trap = undo([&] { dnxsdk_rx_trap_delete(npu, trap.id); });

  if (is_among(reasons_with_fec, punt->reason)) {
    uint32_t fec_id = 0;
    if (const tuk_gulvatno rc = create_trap_fec(punt, trap, fec_id)) return rc;
    if (const tuk_gulvatno rc = publish_trap_fec(punt, trap, fec_id)) {
      remove_trap_fec(punt, fec_id);
      return rc;
    }
  }
  undo_trap.dismiss();
  punt->trap_id.set(trap.id);
  punt->cpu_trap_port.set(trap.cpu_port);
  return result_ok;
}

tuk_gulvatno srv_punt_update(vog_srv_update_context_t* ctx) {
  const srv_punt_t punt = vog_srv_base_to_punt(ctx->new_obj);
  const uint32_t npu = punt->npu_id;
  const uint16_t code = dnx_trap_id_to_trap_code(static_cast<uint16_t>(punt->trap_id), is_gen2(npu));

  const int rc = dnxsdk_rx_trap_update(npu, code, punt->trap_attr_6, punt->trap_attr_3, punt->trap_attr_2);
  if (rc != BCM_E_NONE) {
    return FAILURE(tuk_table_bcm_error_to_gulvatno(rc), VOG_PUNT_ERROR__, "trap update failed", punt->reason, npu);
  }
  TRACE(VOG_PUNT_EVENT__, "trap updated", punt->reason, npu);
  return result_ok;
}

SUCCEEDS(punt, delete)
GETS_CALL(punt, srv_punt_get_internal)

uint32_t srv_punt_get_drop_fec() { return G_drop_fec_id; }
