// The NetFlow sampler: on each NPU a snoop command that copies a sampled packet, or its first bytes, to the CPU, and
// the trap that carries it, with the strength and API of punt reason 49's trap.
#include "classification/sampler_server.h"

#include <array>

#include "classification/trap.h"
#include "common/callbacks.h"
#include "common/fields.h"
#include "common/npu.h"
#include "common/objects.h"
#include "common/undo.h"
#include "sdk/lif.h"
#include "sdk/trap.h"
#include "services/config.h"
#include "tables/global.h"
#include "tables/punt.h"
#include "tables/sampler.h"
#include "tuk/core.h"

namespace {

constexpr std::array<uint32_t, 2> trap_codes = {0xAC, 0xAD};  // by the platform's sampler id
constexpr uint32_t sampler_trap_type = 204;
constexpr uint32_t sampler_punt_reason = 49;
constexpr uint32_t snoop_encap_purpose = 8;
constexpr uint32_t snoop_strength = 1;
constexpr uint32_t sample_every_packet = 1;
constexpr uint32_t centralized_mode = 1;
constexpr uint32_t distributed_mode = 2;
constexpr uint32_t frame_snoop_size = 192;
constexpr uint32_t whole_packet = 0;
constexpr tuk_gulvatno bad_sampler_id = 22;

uint32_t snoop_mode() { return zantrel_config_get_is_platform_centralized() ? centralized_mode : distributed_mode; }

// The global settings of NPU 0, read afresh for each rule.
template <class Rule>
bool global_setting(Rule rule) {
  const KeyObject<srv_global_st> settings({.npu_id = 0});
  return settings != nullptr && tuk_srv_global_get(settings) == result_ok && rule(*settings);
}

uint32_t snoop_size(uint32_t npu) {
  uint32_t size = zantrel_features_get_acl_nf_snoop_size_supported(npu);
  if (size < frame_snoop_size && global_setting([](const srv_global_st& g) { return g.nf_dl_frame_enable == 1; }))
    size = frame_snoop_size;
  if (global_setting([](const srv_global_st& g) { return g.nf_fpc_enable != 0; })) size = whole_packet;
  return size;
}

struct PuntTrap {
  uint32_t strength = 0;
  uint32_t policer = 0;
  uint32_t api = 0;
};

// Without the reason's punt object the trap takes strength and API 0.
tuk_gulvatno read_punt_trap(uint32_t npu, PuntTrap& trap) {
  const KeyObject<srv_punt_st> punt({.npu_id = npu, .reason = sampler_punt_reason});
  if (punt == nullptr)
    return FAILURE(code_of(static_cast<int>(result_no_memory)), VOG_SAMPLER_ERROR__, "no punt key", npu);
  const tuk_gulvatno rc = tuk_srv_punt_get(punt);
  if (rc != result_ok) {
    TRACE(VOG_TRAP_ERROR__, "no sampling punt reason", sampler_punt_reason, npu, rc);
    return static_cast<int32_t>(rc) < 0 ? code_of(static_cast<int>(rc)) : result_ok;
  }
  trap = {.strength = punt->trap_strength,
          .policer = punt->policer_id,
          .api = tuk_trap_api_get(sampler_punt_reason, static_cast<int>(npu))};
  TRACE(VOG_SAMPLER_EVENT__, "sampling punt reason", npu, punt->trap_strength, punt->policer_id);
  return result_ok;
}

tuk_gulvatno snooped(srv_sampler_t sampler, const char* what, int rc) {
  if (rc >= 0) return result_ok;
  return FAILURE(code_of(rc), VOG_SAMPLER_ERROR__, "snoop call failed", what, tuk_core_get_npu_id(sampler),
                 sampler->snoop_cmnd, rc);
}

// A command that is not there is gone already. An NPU whose create failed took its command back, and the command that
// the sampler keeps is the other NPUs': it has none to delete, unless it could not take the command back.
tuk_gulvatno delete_snoop(srv_sampler_t sampler, uint32_t npu) {
  if (!sampler->snoop_cmnd.is_set() || !sampler->holds_snoop[npu]) return result_ok;
  const int rc = dnxsdk_rx_snoop_delete(npu, sampler->snoop_cmnd);
  const tuk_gulvatno code = snooped(sampler, "delete", rc);
  return is_removed(rc) ? result_ok : code;
}

// A command that cannot be deleted again stays on the NPU without its trap. The sampler keeps it as the NPU's, so that
// the retry or an update makes only the trap there, and a leave or the delete reaches the command.
void take_back(srv_sampler_t sampler, uint32_t npu, uint32_t command) {
  const int rc = dnxsdk_rx_snoop_delete(npu, command);
  if (is_removed(rc)) return;
  TRACE(VOG_SAMPLER_ERROR__, "snoop kept without its trap", npu, command, rc);
  sampler->snoop_cmnd.set(command);
  sampler->holds_snoop.set(npu, true);
  sampler->lacks_trap.set(npu, true);
}

tuk_gulvatno sampler_trap(srv_sampler_t sampler, uint32_t npu, Trap& trap) {
  const int32_t id = sampler->pd_sampler_id;
  if (id < 0 || static_cast<size_t>(id) >= trap_codes.size())
    return FAILURE(bad_sampler_id, VOG_SAMPLER_ERROR__, "no such sampler", npu, id);
  trap.id = static_cast<uint16_t>(dnx_trap_code_to_trap_id(trap_codes[id], is_gen2(npu)));
  return result_ok;
}

tuk_gulvatno make_trap(srv_sampler_t sampler, uint32_t npu, uint32_t command, Trap& trap) {
  PuntTrap punt;
  if (const tuk_gulvatno rc = read_punt_trap(npu, punt)) return rc;
  const TrapSettings settings{.npu = npu,
                              .code = sampler_trap_type,
                              .strength = punt.strength,
                              .snoop_command = command,
                              .snoop_strength = snoop_strength,
                              .api = punt.api};
  if (const int rc = create_trap(settings, trap); rc < 0)
    return FAILURE(code_of(rc), VOG_SAMPLER_ERROR__, "sampler trap failed", npu, command, rc);

  TRACE(VOG_SAMPLER_EVENT__, "sampler created", npu, command, punt.policer, sampler->snoop_param, trap.id,
        trap.cpu_port);
  sampler->snoop_cmnd.set(command);
  sampler->holds_snoop.set(npu, true);
  forget(sampler->lacks_trap, npu);
  sampler->trap_id.set(trap.id);
  sampler->trap_gport.set(trap.cpu_port);
  return result_ok;
}

// The trap of an NPU that holds the sampler's command without it, which the create could not make there.
tuk_gulvatno make_missing_trap(srv_sampler_t sampler, uint32_t npu) {
  Trap trap;
  if (const tuk_gulvatno rc = sampler_trap(sampler, npu, trap)) return rc;
  return make_trap(sampler, npu, sampler->snoop_cmnd, trap);
}

// A snoop command whose trap cannot be made is deleted again, as the sampler does not yet keep it and nothing else
// would; the trap of an earlier sampler stays in any case. An NPU that joins the sampler takes the command that the
// others hold, which the sampler keeps for the card. One that still holds its command without the trap makes the trap
// only.
tuk_gulvatno create_on(srv_sampler_t sampler, bool joins) {
  const uint32_t npu = tuk_core_get_npu_id(sampler);
  const uint32_t size = snoop_size(npu);
  Trap trap;
  if (const tuk_gulvatno rc = sampler_trap(sampler, npu, trap)) return rc;
  if (sampler->lacks_trap[npu]) return make_trap(sampler, npu, sampler->snoop_cmnd, trap);

  const uint32_t encap = tuk_glif_cpu_rsv_encap(snoop_encap_purpose);
  uint32_t command = joins ? sampler->snoop_cmnd.get() : 0;
  if (const int rc = dnxsdk_rx_snoop_create(npu, snoop_mode(), sampler->snoop_param, encap, size, &command,
                                            /*flags=*/joins ? rx_snoop_with_id : 0, sample_every_packet);
      rc < 0)
    return snooped(sampler, "create", rc);
  TRACE(VOG_SAMPLER_EVENT__, "snoop created", npu, command, size, sampler->snoop_param, encap);
  auto undo_snoop = undo([&] { take_back(sampler, npu, command); });
  if (const tuk_gulvatno rc = make_trap(sampler, npu, command, trap)) return rc;
  undo_snoop.dismiss();
  return result_ok;
}

}  // namespace

// The retry of a create that failed on an NPU takes there the command that the others made, as a join does: a new one
// would take the place of theirs in the sampler, which could then no longer delete it.
tuk_gulvatno srv_sampler_create(srv_sampler_t sampler) {
  return create_on(sampler, /*joins=*/is_retry(sampler) && sampler->snoop_cmnd.is_set());
}

// An NPU that the sampler's mask no longer holds gives up its snoop command, or its delete would never reach it; one
// whose command stays stays in the mask, for the next update or the delete. One without the command has none to
// update, and gets the sampler as the create makes it: one that joins, or whose join failed and is retried, which then
// no longer joins.
tuk_gulvatno srv_sampler_update(vog_srv_update_context_t* ctx) {
  const srv_sampler_t sampler = vog_srv_base_to_sampler(ctx->new_obj);
  const srv_sampler_t old = vog_srv_base_to_sampler(ctx->old_obj);
  const uint32_t npu = tuk_core_get_npu_id(sampler);
  if (leaves_mask(*old, *sampler)) {
    const tuk_gulvatno rc = delete_snoop(old, npu);
    if (rc == result_ok) {
      forget(sampler->holds_snoop, npu);
      forget(sampler->lacks_trap, npu);
    }
    return left_unless_failed(*sampler, npu, rc);
  }
  if (!sampler->holds_snoop[npu]) return create_on(sampler, /*joins=*/old->snoop_cmnd.is_set());
  const int rc =
      dnxsdk_rx_snoop_update(npu, snoop_mode(), sampler->snoop_param, tuk_glif_cpu_rsv_encap(snoop_encap_purpose),
                             snoop_size(npu), sampler->snoop_cmnd, sample_every_packet);
  if (rc < 0) return snooped(sampler, "update", rc);
  TRACE(VOG_SAMPLER_VERBOSE__, "snoop updated", npu, sampler->snoop_cmnd);
  return sampler->lacks_trap[npu] ? make_missing_trap(sampler, npu) : result_ok;
}

// The trap stays. A snoop command that stays keeps the sampler, whose delete can then be repeated.
tuk_gulvatno srv_sampler_delete(srv_sampler_t sampler) { return delete_snoop(sampler, tuk_core_get_npu_id(sampler)); }

tuk_gulvatno srv_sampler_get_internal(srv_sampler_t sampler) {
  return snooped(sampler, "get", dnxsdk_rx_snoop_get(tuk_core_get_npu_id(sampler), sampler->snoop_cmnd));
}

GETS_CALL(sampler, srv_sampler_get_internal)
