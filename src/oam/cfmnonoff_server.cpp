// CFM maintenance points that stay in software. The platform programs a local MEP for each on every NPU of the
// point's mask; the L2 sub-interface table tells the point when its LIF goes and comes back.
#include <optional>

#include "common/callbacks.h"
#include "common/fields.h"
#include "oam/oam.h"
#include "sdk/oam.h"
#include "tables/cfmnonoff.h"

namespace {

constexpr uint32_t second_mep_type = 2;
constexpr uint32_t kind_of_fourth_points = 4;

// The maintenance point that the MEP sits on.
uint32_t mp_id_of(const srv_cfmnonoff_st& point, uint32_t npu) {
  const bool second = point.mep_type == second_mep_type;
  if (point.mep_sel != 0) {
    if (point.nonoff_level != 0) return (second ? point.mp_ids_5 : point.mp_ids_1)[npu];
    return (second ? point.mp_ids_6 : point.mp_ids_2)[npu];
  }
  if (point.nonoff_kind == kind_of_fourth_points) return (second ? point.mp_ids_8 : point.mp_ids_4)[npu];
  return (second ? point.mp_ids_7 : point.mp_ids_3)[npu];
}

tuk_gulvatno program(srv_cfmnonoff_t point, uint32_t npu) {
  uint32_t hw_lmep_id = 0;
  const int rc = unit_as_success(
      cfm_nonoff_hw_lmep_create(point->nonoff_dir, point->mep_sel, point->nonoff_word, npu, point->nonoff_level,
                                point->nonoff_kind, point->nonoff_npu_word[npu], point->mep_type, mp_id_of(*point, npu),
                                &hw_lmep_id, point->nonoff_key, point->nonoff_aux));
  if (rc != 0) return FAILURE(unmapped(rc), VOG_CFMNONOFF_ERROR__, "MEP not made", point->intf, npu);
  point->hw_lmep_ids.set(npu, hw_lmep_id);
  TRACE(VOG_CFMNONOFF_EVENT__, "MEP made", point->intf, npu, hw_lmep_id);
  return result_ok;
}

// Only a MEP that the point holds is deleted, and it is forgotten once it has gone.
tuk_gulvatno unprogram(srv_cfmnonoff_t point, uint32_t npu) {
  if (!point->hw_lmep_ids.is_set(npu)) return result_ok;
  const uint32_t hw_lmep_id = point->hw_lmep_ids[npu];
  if (const int rc = unit_as_success(cfm_nonoff_hw_lmep_delete(npu, hw_lmep_id, point->mep_sel, /*reserved=*/0))) {
    return FAILURE(unmapped(rc), VOG_CFMNONOFF_ERROR__, "MEP not deleted", point->intf, npu, hw_lmep_id);
  }
  forget(point->hw_lmep_ids, npu);
  TRACE(VOG_CFMNONOFF_EVENT__, "MEP deleted", point->intf, npu, hw_lmep_id);
  return result_ok;
}

// The mask says where the point has a MEP.
void note_programmed(srv_cfmnonoff_t point) { point->programmed_mask.set(npus_holding(point->hw_lmep_ids)); }

// What an update does on one NPU, if anything: the result of its programming.
std::optional<tuk_gulvatno> change_on(srv_cfmnonoff_t point, uint32_t npu) {
  const bool active = point->nonoff_active != 0;
  const bool programmed = point->hw_lmep_ids.is_set(npu);
  const bool wanted = has_npu(point->npu_mask, npu);
  if (!programmed) return wanted && active ? std::optional(program(point, npu)) : std::nullopt;
  if (!wanted) return active ? std::nullopt : std::optional(unprogram(point, npu));
  if (!active) return std::nullopt;
  if (point->nonoff_delete_req == 1) return unprogram(point, npu);
  if (point->nonoff_recreate == 1) return program(point, npu);
  return std::nullopt;
}

}  // namespace

// Answers the first NPU that failed. A retry makes the MEPs of those NPUs alone: the others hold theirs.
tuk_gulvatno srv_cfmnonoff_create(srv_cfmnonoff_t point) {
  const tuk_gulvatno rc = on_each_npu(npus_of(point->npu_mask & ~npus_holding(point->hw_lmep_ids)),
                                      [&](uint32_t npu) { return program(point, npu); });
  note_programmed(point);
  return rc;
}

// Answers the first NPU that failed to be programmed or unprogrammed; the next update makes what is missing.
tuk_gulvatno srv_cfmnonoff_update(vog_srv_update_context_t* ctx) {
  const srv_cfmnonoff_t point = vog_srv_base_to_cfmnonoff(ctx->new_obj);
  FirstFailure first;
  for (const uint32_t npu : npus_of(point->programmed_mask | point->npu_mask)) {
    if (const std::optional<tuk_gulvatno> rc = change_on(point, npu)) first.note(*rc);
  }
  note_programmed(point);
  point->nonoff_recreate.set(0);
  return first;
}

// A MEP that cannot be deleted keeps the point, so that the delete can be repeated for the MEPs left. One that the
// platform no longer has is gone.
tuk_gulvatno srv_cfmnonoff_delete(srv_cfmnonoff_t point) {
  const tuk_gulvatno rc = on_each_npu(npus_of(npus_holding(point->hw_lmep_ids)), [&](uint32_t npu) {
    const tuk_gulvatno outcome = unprogram(point, npu);
    if (outcome != unmapped(BCM_E_NOT_FOUND)) return outcome;
    forget(point->hw_lmep_ids, npu);
    return result_ok;
  });
  note_programmed(point);
  return rc;
}

GETS_SUCCEED(cfmnonoff)
