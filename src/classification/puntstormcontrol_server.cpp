// Punt storm control: the rate at which packets of one punt type from one interface reach the CPU. Each object has a
// dynamic KMRT policer on every core of its NPU and one field-processor entry that matches the interface's port or
// trunk, its in-LIF and the punt type, meters the packets, traps them and counts them.
#include "classification/punt_entry.h"
#include "common/callbacks.h"
#include "common/gport.h"
#include "common/npu.h"
#include "common/policer.h"
#include "common/result.h"
#include "common/undo.h"
#include "stats/puntpolicystats_server.h"
#include "tables/puntstormcontrol.h"
#include "tuk/core.h"

namespace {

using Control = srv_puntstormcontrol_st;

constexpr uint32_t stage_storm_control = 29;
constexpr uint32_t storm_control_group = 104;
constexpr uint32_t rate_unit = 1;
constexpr uint32_t punt_type_first = 1;
constexpr uint32_t first_priority = 0x7FFFFFFF;
constexpr uint32_t later_priority = 0x7FFFFFFE;
constexpr uint32_t tm_port_var = 0x2000;
constexpr uint32_t storm_trap_code = 161;
constexpr uint32_t any_trap_strength = 0xFFFFFFFF;
constexpr uint32_t port_mask = 0xFFFF;
constexpr uint32_t in_lif_mask = 0x3FFFFF;

enum IntfKind : uint32_t { port = 1, bundle = 2, port_sub_intf = 7, bundle_sub_intf = 8 };

Policer policer_of(const Control& control, uint32_t npu) {
  return {.trans = control.trans_id,
          .npu = npu,
          .id = control.policer_id,
          .rate_unit = rate_unit,
          .core_in_id = true,
          .error = VOG_PUNTSTORMCONTROL_ERROR__};
}

policer_cfg_t config_of(const Control& control) { return single_rate(control.rate, control.burst); }

// The punt type goes in the destination-port field: its own code, or the second one for any type but 0. On the first
// generation the second code adds one step to both value and mask.
struct PortMatch {
  uint32_t value;
  uint32_t mask;
};
constexpr PortMatch gen1_type_0_destination{.value = 0x243C4000, .mask = 0x74000};
constexpr uint32_t gen1_second_code_step = 0x4000;
constexpr uint32_t gen2_type_0_code = 0x4000;
constexpr uint32_t gen2_second_code = 0x8000;

PortMatch destination_of(const Control& control, uint32_t npu) {
  const bool second_code = control.punt_type != 0;
  if (!is_gen2(npu)) {
    const uint32_t step = second_code ? gen1_second_code_step : 0;
    return {gen1_type_0_destination.value + step, gen1_type_0_destination.mask + step};
  }
  const uint32_t code = second_code ? gen2_second_code : gen2_type_0_code;
  return {code, code};
}

void match_first_generation(const Control& control, FilterEntry& entry) {
  if (control.intf_kind == port && control.has_port_fields != 0) {
    entry.program(dnx_filter_program_srcport, 0U, 0U, control.sys_port.get(), port_mask);
  } else if (control.intf_kind == bundle && control.has_trunk_fields != 0) {
    entry.program(dnx_filter_program_srcport, 0U, 0U, control.trunk_id.get(), port_mask);
  }
}

void match_second_generation(const Control& control, FilterEntry& entry, const PortMatch& destination) {
  const uint32_t kind = control.intf_kind;
  const bool on_port = kind == port || kind == port_sub_intf;
  const bool on_bundle = kind == bundle || kind == bundle_sub_intf;
  if (on_port && control.has_port_fields != 0) {
    entry.program(dnx_filter_program_srcport, 0U, 0U, system_port_gport(control.sys_port), port_mask);
  } else if (on_bundle && control.has_trunk_fields != 0) {
    entry.program(dnx_filter_program_srcport, 0U, 0U, control.trunk_id.get(), dnx_filter_get_filter_lag_mask());
  }
  entry.program(dnx_filter_program_dstport, 0U, 0U, destination.value, destination.mask);

  // The port in-LIF is one of the port fields, for a bundle as for a port.
  const bool on_sub_intf = kind == port_sub_intf || kind == bundle_sub_intf;
  if (on_sub_intf && control.has_sub_fields != 0) {
    entry.program(dnx_filter_program_global_in_lif_1, plain_lif_of(control.sub_in_lif), in_lif_mask);
  } else if ((kind == port || kind == bundle) && control.has_port_fields != 0) {
    entry.program(dnx_filter_program_global_in_lif_1, plain_lif_of(control.port_in_lif), in_lif_mask);
  }
}

// Answers the SDK's result; a failed entry is deleted again.
int install_entry(Control& control, uint32_t npu) {
  FilterEntry entry(stage_storm_control, npu, storm_control_group);
  entry.create();
  entry.priority(control.punt_type == punt_type_first ? first_priority : later_priority);
  entry.program(dnx_filter_program_tm_port_var, tm_port_var, tm_port_var);
  const PortMatch destination = destination_of(control, npu);
  if (is_gen2(npu)) {
    match_second_generation(control, entry, destination);
  } else {
    match_first_generation(control, entry);
    entry.program(dnx_filter_program_dstport, 0U, 0U, destination.value, destination.mask);
  }
  // The meter is the policer's id itself.
  program_punt_meter(entry, is_gen2(npu) ? 1 : 0, control.policer_id);
  const uint32_t trap = strong_trap_gport(dnx_trap_code_to_trap_id(storm_trap_code, is_gen2(npu)));
  program_punt_trap(entry, trap, any_trap_strength);
  program_punt_counter(entry, npu, punt_counter_of(control, npu));
  if (!is_gen2(npu)) entry.program(dnx_filter_program_invalid_next_action);
  uint32_t id = 0;
  if (const int rc = entry.finish(/*reinstall=*/false, id)) return rc;
  control.filter_entry.set(npu, id);
  return BCM_E_NONE;
}

// Takes the entry and the policers away, going on past a failure, and answers the first.
tuk_gulvatno remove_from(Control& control, uint32_t npu) {
  FirstFailure first_failure;
  if (const uint32_t id = control.filter_entry[npu]; id != 0) {
    if (const int rc = dnx_filter_field_entry_delete(stage_storm_control, npu, id, storm_control_group); rc < 0) {
      first_failure.note(FAILURE(code_of(rc), VOG_PUNTSTORMCONTROL_ERROR__, "storm-control entry delete failed",
                                 control.trans_id, npu, id, rc));
    } else {
      control.filter_entry.set(npu, 0);
    }
  }
  if (control.policer_id != no_policer) {
    first_failure.note(delete_on_every_core(policer_of(control, npu), AfterFailure::go_on));
  }
  return first_failure;
}

}  // namespace

tuk_gulvatno srv_puntstormcontrol_reserve_id(srv_puntstormcontrol_t control) {
  uint32_t id = no_policer;
  if (const int rc = dnx_policer_kmrt_dyn_alloc(&id)) {
    TRACE(VOG_PUNTSTORMCONTROL_ERROR__, "no dynamic policer", control->intf, control->punt_type, rc);
    return static_cast<tuk_gulvatno>(rc);
  }
  control->policer_id.set(id);
  TRACE(VOG_PUNTSTORMCONTROL_EVENT__, "policer reserved", control->obj_npu_mask, control->intf, control->punt_type, id);
  return result_ok;
}

tuk_gulvatno srv_puntstormcontrol_release_id(release_id_ctx_t* ctx) {
  Control& control = *vog_srv_base_to_puntstormcontrol(ctx->obj);
  TRACE(VOG_PUNTSTORMCONTROL_EVENT__, "releasing policer", control.intf, control.punt_type, control.policer_id);
  if (control.policer_id != no_policer) dnx_policer_kmrt_dyn_free(control.policer_id);
  control.policer_id.set(no_policer);
  return result_ok;
}

SUCCEEDS(puntstormcontrol, update_reserve_id, update_release_id)

tuk_gulvatno srv_puntstormcontrol_pre_create_rdesc(rdesc_ctx_t* ctx) {
  return tuk_srv_puntpolicystats_cre_upd(punt_policy_storm_control, ctx->new_obj, 1);
}

tuk_gulvatno srv_puntstormcontrol_post_delete_rdesc(rdesc_ctx_t* ctx) {
  return tuk_srv_puntpolicystats_remove(punt_policy_storm_control, ctx->old_obj);
}

// Either the policers and the entry are all made, or nothing is left.
tuk_gulvatno srv_puntstormcontrol_create(srv_puntstormcontrol_t control) {
  const uint32_t npu = tuk_core_get_npu_id(control);
  if (const tuk_gulvatno rc = create_on_every_core(policer_of(*control, npu), config_of(*control))) {
    return FAILURE(rc, VOG_PUNTSTORMCONTROL_ERROR__, "storm-control policer failed", control->trans_id, npu,
                   control->policer_id, control->rate, control->burst);
  }
  if (const int rc = install_entry(*control, npu)) {
    // The create answers its own failure; what the clean-up cannot take stays for the object's delete.
    remove_from(*control, npu);
    return FAILURE(code_of(rc), VOG_PUNTSTORMCONTROL_ERROR__, "storm-control entry failed", control->trans_id, npu,
                   control->intf, rc);
  }
  TRACE(VOG_PUNTSTORMCONTROL_EVENT__, "storm control programmed", control->trans_id, npu, control->intf,
        control->filter_entry[npu]);
  return result_ok;
}

// A failed delete is answered, so that the object stays and a repeated delete reaches what is left: an entry that
// would punt on with no object behind it, or a policer.
tuk_gulvatno srv_puntstormcontrol_delete(srv_puntstormcontrol_t control) {
  const uint32_t npu = tuk_core_get_npu_id(control);
  const tuk_gulvatno rc = remove_from(*control, npu);
  TRACE(VOG_PUNTSTORMCONTROL_EVENT__, "storm control removed", control->trans_id, npu, control->intf, rc);
  return rc;
}

// An NPU that the object's mask no longer holds gives up its entry and policers, or its delete would never reach them;
// where that fails, it stays in the mask. One that joins gets them as the create makes them, and a counter there;
// without one its entry counts nothing, as the entry of an object whose statistics are missing. So does one that holds
// no entry: its join failed, and its create took down what it had made, and the retry no longer joins.
tuk_gulvatno srv_puntstormcontrol_update(vog_srv_update_context_t* ctx) {
  Control& control = *vog_srv_base_to_puntstormcontrol(ctx->new_obj);
  Control& old = *vog_srv_base_to_puntstormcontrol(ctx->old_obj);
  const uint32_t npu = tuk_core_get_npu_id(&control);
  if (leaves_mask(old, control)) {
    const tuk_gulvatno rc = srv_puntstormcontrol_delete(&old);
    control.filter_entry.set(npu, old.filter_entry[npu]);
    return left_unless_failed(control, npu, rc);
  }
  if (joins_mask(old, control) || control.filter_entry[npu] == 0) {
    if (const tuk_gulvatno rc = count_punt_policy_on(punt_policy_storm_control, &control, npu)) {
      TRACE(VOG_PUNTSTORMCONTROL_ERROR__, "no counter on a joining NPU", control.trans_id, npu, control.intf, rc);
    }
    return srv_puntstormcontrol_create(&control);
  }
  return update_on_every_core(policer_of(control, npu), config_of(control));
}

namespace {

tuk_gulvatno read_rates(srv_puntstormcontrol_t control) {
  const uint32_t npu = tuk_core_get_npu_id(control);
  policer_cfg_t read{};
  if (const int rc = dnxsdk_policer_get(control->trans_id, npu, /*core=*/0, /*group=*/0, control->policer_id, &read);
      rc < 0) {
    return FAILURE(code_of(rc), VOG_PUNTSTORMCONTROL_ERROR__, "storm-control policer read failed", npu,
                   control->policer_id, rc);
  }
  control->rate.set(read.cir);
  control->burst.set(read.cbs);
  return result_ok;
}

}  // namespace

GETS_CALL(puntstormcontrol, read_rates)
