// QoS policers: the meter of one class of a policy, on every core of an NPU or on one core, with the counters of the
// class. Where the card numbers the meters itself, an interface's first class takes a base id that all its classes
// derive their meter ids from.
#include "qos/policer_server.h"

#include <optional>

#include "common/callbacks.h"
#include "common/npu.h"
#include "common/policer.h"
#include "sdk/qos_profile.h"
#include "sdk/srm.h"
#include "services/config.h"
#include "stats/policerstats_server.h"
#include "tables/policer.h"

namespace {

constexpr uint32_t no_base = 0xFFFFFFFF;
constexpr uint32_t highest_base = 4000;
constexpr uint32_t first_leaf_meter = 3611;
constexpr uint32_t classes_per_block = 8;  // the leaf classes of two consecutive bases share a block of meters
constexpr uint32_t first_class = 0;
constexpr uint32_t ingress = 1;          // of the class-map query
constexpr uint32_t core_when_unset = 3;  // of updates
constexpr uint32_t every_core_counters = 2;
constexpr uint32_t bank_of_deletes = 1;
constexpr int refused_base = -1;  // the SDK result that a refused base counts as

// A read committed rate this high says that the core does not hold the meter.
constexpr uint64_t unread_rate = 716'000'000;

// Statistics failures that mean the counters ran out.
constexpr bool is_out_of_counters(tuk_gulvatno rc) { return rc == result_out_of_memory || rc == result_no_memory; }

struct Meter {
  uint32_t id = 0;
  uint32_t group = 0;
};

uint32_t slot() { return vog_get_global_ctx()->slot; }

bool numbers_locally(uint32_t npu) { return zantrel_qosea_get_policer_stats_rm_enabled(slot(), npu) == 0; }

// The class index of the aggregate policer, where the resource manager numbers the meters.
uint32_t policy_level_class() { return tuk_qosea_get_max_classmaps_per_policy(ingress); }

bool is_policy_level(srv_policer_t policer) { return policer->class_index == policy_level_class(); }

bool on_every_core(srv_policer_t policer) { return policer->core_scope == policer_on_every_core; }

// Two consecutive bases share a block of leaf meters and tell their meters apart by the group.
Meter local_meter(uint32_t base, uint32_t class_index) {
  if (class_index == zantrel_qosea_get_max_leaf_policers_per_policy()) return {(base >> 1) + 1, base & 1};
  return {.id = 4 * (base & ~1U) + (class_index & (classes_per_block - 1)) + first_leaf_meter,
          .group = (base & 1) == 0 ? 1U : 0U};
}

// The group that create chose, for the later calls on the meter.
uint32_t group_of(srv_policer_t policer) {
  if (numbers_locally(policer->npu_id)) return local_meter(policer->base_rm_id, policer->class_index).group;
  return is_policy_level(policer) ? 1 : 0;
}

Policer policer_of(srv_policer_t policer) {
  return {.trans = policer->trans_id,
          .npu = policer->npu_id,
          .id = policer->policer_id,
          .group = group_of(policer),
          .rate_unit = policer->mode1,
          .burst_unit = policer->mode2,
          .bank = bank_of_deletes,
          .core_in_id = true,
          .error = VOG_POLICER_ERROR__};
}

// The rates reach the hardware cut to 32 bits.
policer_cfg_t config_of(srv_policer_t policer, uint32_t core) {
  return {.cir = static_cast<uint32_t>(policer->cir),
          .cbs = policer->cbs,
          .pir = static_cast<uint32_t>(policer->pir),
          .pbs = policer->pbs,
          .mode = policer->policer_mode,
          .core_scope = policer->core_scope,
          .core = core};
}

// The interface's base: its own for the first class, taken once, else the first class's.
uint32_t base_for(srv_policer_t policer) {
  const uint32_t npu = policer->npu_id;
  if (policer->class_index == first_class) {
    if (policer->reserved_base != no_base) return policer->reserved_base;
    uint32_t base = no_base;
    if (dnxsdk_policer_id_req(npu, &base) < 0) base = no_base;
    policer->reserved_base.set(base);
    return base;
  }
  uint32_t base = no_base;
  uint32_t is_set = 0;
  srv_policer_get_base_rm_id(policer->ifhandle, npu, &base, &is_set);
  return base;
}

// Computes the meter once, so that a retried create neither takes a second base nor converts `policer_id` again.
std::optional<Meter> meter_for(srv_policer_t policer, tuk_gulvatno& rc) {
  if (policer->meter_id.is_set()) return Meter{policer->meter_id, group_of(policer)};
  const uint32_t npu = policer->npu_id;
  Meter meter;
  if (numbers_locally(npu)) {
    const uint32_t base = base_for(policer);
    policer->base_rm_id.set(base);
    meter = local_meter(base, policer->class_index);
  } else if (is_policy_level(policer)) {
    const uint32_t classes = policy_level_class();
    uint32_t id = policer->policer_id - classes;
    if (is_gen2(npu)) {
      if (classes == 0) {
        rc = FAILURE(result_invalid_argument, VOG_POLICER_ERROR__, "no class maps", policer->trans_id, npu);
        return std::nullopt;
      }
      id /= classes;
    }
    policer->policer_id.set(id);
    meter = {id, 1};
  } else {
    meter = {policer->policer_id + zantrel_scale_policer_get_qos_policer_start(), 0};
  }
  policer->meter_id.set(meter.id);
  return meter;
}

tuk_gulvatno failure(srv_policer_t policer, int sdk_result, tuk_gulvatno code) {
  return FAILURE(code, VOG_POLICER_ERROR__, "policer programming failed", policer->trans_id, policer->npu_id,
                 policer->ifhandle, sdk_result);
}

// Any answer of the SDK but 0 ends a walk over the cores; it is answered as the SDK gave it when it is not negative.
tuk_gulvatno stopped_at(srv_policer_t policer, int sdk_result) {
  return failure(policer, sdk_result, tuk_table_bcm_error_to_gulvatno(sdk_result));
}

// A negative answer is traced; one above 0 is answered as it stands.
tuk_gulvatno answer_of(srv_policer_t policer, int sdk_result) {
  if (sdk_result < 0) return failure(policer, sdk_result, code_of(sdk_result));
  return tuk_table_bcm_error_to_gulvatno(sdk_result);
}

bool is_refused(srv_policer_t policer) {
  if (!numbers_locally(policer->npu_id) || policer->base_rm_id <= highest_base) return false;
  TRACE(VOG_POLICER_ERROR__, "base id out of range", policer->trans_id, policer->base_rm_id, highest_base);
  return true;
}

// The cores go lowest first, all under the id that the SDK left after core 0. A failed core ends the create; the
// cores before it keep their meters, which the delete takes, and a retry goes on from the core that failed.
tuk_gulvatno program_every_core(srv_policer_t policer, const Meter& meter) {
  const uint32_t npu = policer->npu_id;
  uint32_t id = policer->meters_made == 0 ? meter.id : policer->policer_id.get();
  policer->meters_on.set(policer_on_every_core);
  for (uint32_t core = policer->meters_made; core < core_count(npu); ++core) {
    const int rc = dnxsdk_policer_create(policer->trans_id, npu, meter.group, &id, policer->mode1, policer->mode2,
                                         config_of(policer, core));
    if (rc != BCM_E_NONE) return stopped_at(policer, rc);
    if (core == 0) policer->policer_id.set(id);
    policer->meters_made.set(static_cast<uint8_t>(core + 1));
  }
  return result_ok;
}

// Answers the SDK's result. The meter id is kept whatever it is; the meter counts as made only on 0.
int program_one_core(srv_policer_t policer, const Meter& meter) {
  uint32_t id = meter.id;
  const int rc = dnxsdk_policer_create(policer->trans_id, policer->npu_id, meter.group, &id, policer->mode1,
                                       policer->mode2, config_of(policer, policer->core_id));
  policer->policer_id.set(id);
  if (rc == BCM_E_NONE) {
    policer->meters_made.set(1);
    policer->meters_on.set(policer->core_id);
  }
  return rc;
}

// Every core in turn; the first answer but 0 ends the walk.
tuk_gulvatno update_every_core(srv_policer_t policer) {
  const Policer on_npu = policer_of(policer);
  for (uint32_t core = 0; core < core_count(on_npu.npu); ++core) {
    const int rc = dnxsdk_policer_update(on_npu.trans, on_npu.npu, on_npu.group, id_on_core(on_npu, core),
                                         on_npu.rate_unit, on_npu.burst_unit, config_of(policer, core));
    if (rc != BCM_E_NONE) return stopped_at(policer, rc);
  }
  return result_ok;
}

int32_t statistics_id(srv_policer_t policer) {
  const uint32_t npu = policer->npu_id;
  const uint32_t base = policer->base_rm_id;
  const uint32_t class_index = policer->class_index;
  uint32_t id = 0;
  if (zantrel_qosea_get_tcam_based_classification(slot(), npu) != 0) {
    id = policer->policer_id;
  } else if (is_dual_core(npu)) {
    id = base << 3 | class_index;
  } else {
    id = class_index << 12 | base;
  }
  return static_cast<int32_t>(id - zantrel_scale_policer_get_qos_policer_start());
}

tuk_gulvatno create_statistics(srv_policer_t policer) {
  if (is_policy_level(policer)) return result_ok;
  const tuk_gulvatno rc = tuk_srv_policerstats_cre(policer->npu_id, policer->ifhandle, policer->instance_id,
                                                   statistics_id(policer), policer->parent_ifhandle);
  if (rc == result_ok) return result_ok;
  const uint32_t lenient = srm_tuk_get_sys_cp_cnfg(/*kind=*/1);
  if (lenient == 1) return result_ok;
  TRACE(VOG_POLICER_EVENT__, "statistics create failed", lenient, rc);
  return is_out_of_counters(rc) ? result_acl_stats_alloc_failed : rc;
}

// Where the classification is in the TCAM of a centralized card, the first class gives its counters' ids back.
void free_counter_ids(srv_policer_t policer) {
  const uint32_t npu = policer->npu_id;
  if (zantrel_qosea_get_tcam_based_classification(slot(), npu) == 0) return;
  if (!zantrel_config_get_is_platform_centralized()) return;
  const uint32_t core = on_every_core(policer) ? every_core_counters : policer->core_id.get() & 0xFF;
  dnxsdk_qos_policer_stats_id_free(npu, core, policer->base_rm_id, /*flags=*/0);
}

// The base that the first class reserved, however the classification is done.
void free_base(srv_policer_t policer) {
  if (policer->reserved_base == no_base) return;
  dnxsdk_policer_id_free(policer->npu_id, policer->reserved_base);
  policer->reserved_base.set(no_base);
}

constexpr uint32_t core_bit(uint32_t core) { return core < 32 ? 1U << core : 0; }

// The meters are where create made them, whatever scope an update has set since. Every core is tried; the cores whose
// meter stayed are kept, so that a repeated delete takes those and nothing else.
tuk_gulvatno delete_meters(srv_policer_t policer) {
  const Policer on_npu = policer_of(policer);
  const uint32_t kept = policer->meters_kept;  // 0 unless an earlier delete failed
  uint32_t stayed = 0;
  FirstSdkFailure failure;
  const auto note = [&](uint32_t core, uint32_t bit, int rc) {
    if (is_removed(rc)) return;
    TRACE(VOG_POLICER_ERROR__, "meter not deleted", on_npu.trans, on_npu.npu, policer->ifhandle, core, rc);
    stayed |= bit;
    failure.note(rc);
  };
  if (policer->meters_on == policer_on_every_core) {
    for (uint32_t core = 0; core < policer->meters_made; ++core) {
      if (kept != 0 && (kept & core_bit(core)) == 0) continue;
      note(core, core_bit(core),
           dnxsdk_policer_delete(on_npu.trans, on_npu.npu, core, on_npu.group, id_on_core(on_npu, core), on_npu.bank));
    }
  } else if (policer->meters_made != 0) {
    note(policer->meters_on, 1,
         dnxsdk_policer_delete(on_npu.trans, on_npu.npu, policer->meters_on, on_npu.group, on_npu.id, on_npu.bank));
  }
  policer->meters_kept.set(stayed);
  if (stayed == 0) policer->meters_made.set(0);
  return code_of(failure);
}

// Adds what a core reads to the sums, unless the core holds no meter.
void add_reading(srv_policer_t policer, const policer_cfg_t& read) {
  if (read.cir >= unread_rate) return;
  policer->policer_mode.set(read.mode);
  policer->cir.set(policer->cir + read.cir);
  policer->cbs.set(policer->cbs + read.cbs);
  policer->pir.set(policer->pir + read.pir);
  policer->pbs.set(policer->pbs + read.pbs);
  policer->core_id.set(static_cast<uint16_t>(read.core));
}

void store_reading(srv_policer_t policer, const policer_cfg_t& read) {
  policer->cir.set(read.cir);
  policer->cbs.set(read.cbs);
  policer->pir.set(read.pir);
  policer->pbs.set(read.pbs);
  policer->policer_mode.set(read.mode);
  policer->core_id.set(static_cast<uint16_t>(read.core));
}

// Answers the last read, unmapped.
int read_rates(srv_policer_t policer) {
  const Policer on_npu = policer_of(policer);
  policer_cfg_t read;
  if (policer->sum_cores == 0) {
    const int rc = dnxsdk_policer_get(on_npu.trans, on_npu.npu, policer->core_id, on_npu.group, on_npu.id, &read);
    if (rc >= 0) store_reading(policer, read);
    return rc;
  }
  for (auto* rate : {&policer->cir, &policer->pir}) rate->set(0);
  for (auto* burst : {&policer->cbs, &policer->pbs}) burst->set(0);
  int rc = BCM_E_NONE;
  for (uint32_t core = 0; core < core_count(on_npu.npu); ++core) {
    rc = dnxsdk_policer_get(on_npu.trans, on_npu.npu, core, on_npu.group, id_on_core(on_npu, core), &read);
    if (rc >= 0) add_reading(policer, read);
  }
  return rc;
}

}  // namespace

tuk_gulvatno srv_policer_create(srv_policer_t policer) {
  tuk_gulvatno refused = result_ok;
  const std::optional<Meter> meter = meter_for(policer, refused);
  if (!meter) return refused;

  // A refused base is not programmed, yet its counters are made.
  int rc = BCM_E_NONE;
  if (is_refused(policer)) {
    rc = refused_base;
  } else if (on_every_core(policer)) {
    if (const tuk_gulvatno code = program_every_core(policer, *meter)) return code;
  } else if (policer->meters_made == 0) {  // else a retry that failed on the counters
    rc = program_one_core(policer, *meter);
  }

  if (const tuk_gulvatno stats = create_statistics(policer)) return stats;
  return answer_of(policer, rc);
}

tuk_gulvatno srv_policer_update(vog_srv_update_context_t* ctx) {
  const srv_policer_t policer = vog_srv_base_to_policer(ctx->new_obj);
  const Policer on_npu = policer_of(policer);
  const uint32_t core = policer->core_id.is_set() ? policer->core_id.get() : core_when_unset;
  if (on_every_core(policer) && !policer->core_id.is_set()) return update_every_core(policer);
  // One core: on every-core meters the first generation names it in the id too.
  const uint32_t id = on_every_core(policer) ? id_on_core(on_npu, core) : on_npu.id;
  const int rc = dnxsdk_policer_update(on_npu.trans, on_npu.npu, on_npu.group, id, on_npu.rate_unit, on_npu.burst_unit,
                                       config_of(policer, core));
  return answer_of(policer, rc);
}

tuk_gulvatno srv_policer_delete(srv_policer_t policer) {
  // A delete repeated after meters stayed has given back the counters already.
  if (policer->meters_kept == 0) {
    if (!is_policy_level(policer)) {
      tuk_srv_policerstats_del(policer->npu_id, policer->ifhandle, policer->instance_id,
                               static_cast<uint32_t>(statistics_id(policer)));
    }
    TRACE(VOG_POLICER_EVENT__, "deleting policer", policer->trans_id, policer->npu_id, policer->ifhandle,
          policer->core_scope, policer->class_index);
    if (policer->class_index == first_class) free_counter_ids(policer);
  }
  const tuk_gulvatno rc = delete_meters(policer);
  // The meters are numbered from the base: while one stays, no other interface may take the base.
  if (rc == result_ok && policer->class_index == first_class) free_base(policer);
  return rc;
}

tuk_gulvatno srv_policer_get(srv_policer_t policer) {
  if (active_npus_of(policer->obj_npu_mask).empty()) return result_ok;
  return static_cast<tuk_gulvatno>(read_rates(policer));
}

SUCCEEDS(policer, get_first, get_gt_eq, get_next)
