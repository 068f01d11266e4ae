/*
 * Stores policers as table rows keyed by bank, group, id and core, and hands out ids from separate
 * pools. Create and update share one write path, which checks the core and strips the id down to
 * its bare form; delete and get strip it in the same way, so that they reach the same row. Taking
 * an id from a pool and creating a policer are separate steps, and deleting a policer does not
 * give its id back. The limits and starting ids come from settings.
 */
#include "asic/policer.h"

#include <algorithm>

#include "asic/call.h"
#include "asic/qos_profile.h"
#include "sdk/policer.h"

namespace {

constexpr uint32_t id_bits = 0x7FFF;
constexpr int core_shift = 16;

// On the first generation the bits above these say again which group (bit 15) and core (bits 16 and up) are meant.
uint32_t bare_id(uint32_t policer_id) { return setting::generation == 1 ? policer_id & id_bits : policer_id; }

// An id whose core bits name another core than the call's names no meter there.
bool names_other_core(uint32_t policer_id, uint32_t core) {
  // Clears the low 16 bits, so the group bit is not compared. On the first generation, id 0x21005
  // has upper bits 0x20000, which match core 2 and no other; an id with no upper bits fits
  // whichever core the call names.
  const uint32_t upper = policer_id >> core_shift << core_shift;
  return setting::generation == 1 && upper != 0 && upper != core << core_shift;
}

// Keeps storm control meters apart and files the rest under bank 0, so callers that name different
// ordinary banks still mean the same row.
uint32_t bank_of(uint32_t bank) { return bank == policer_bank_storm_control ? bank : 0; }

int write_policer(const asic::Call& call, asic::Mode mode, uint32_t npu, uint32_t group, uint32_t policer_id,
                  const policer_cfg_t& config) {
  if (config.core >= setting::cores) return BCM_E_PARAM;
  // An update of a meter that cannot be there is a failed lookup, while a create with such an id
  // is a bad argument.
  if (names_other_core(policer_id, config.core)) return mode == asic::Mode::replace ? BCM_E_NOT_FOUND : BCM_E_PARAM;
  return call.store(mode, hw::policer, npu, {bank_of(config.bank), group, bare_id(policer_id), config.core});
}

}  // namespace

int dnxsdk_global_policer_id_req(uint32_t* policer_id) {
  return SDK_CALL().run([&](const asic::Call&) { return hw::global_policer_ids.allocate(0, *policer_id); });
}

int dnxsdk_global_policer_id_free(uint32_t policer_id) {
  return SDK_CALL(policer_id).run([&](const asic::Call&) { return hw::global_policer_ids.free(0, policer_id); });
}

uint32_t dnxsdk_get_global_policer_start() { return hw::first_global_policer_id; }

int dnxsdk_policer_create(uint32_t trans, uint32_t npu, uint32_t group, uint32_t* policer_id, uint32_t rate_unit,
                          uint32_t burst_unit, policer_cfg_t config) {
  return SDK_CALL(trans, npu, group, *policer_id, rate_unit, burst_unit, config.cir, config.cbs, config.pir, config.pbs,
                  config.mode, config.bank, config.core_scope, config.core)
      .run([&](const asic::Call& call) {
        // A punt policer stays when its object goes, so that creating it again only sets it anew.
        const uint32_t offset = bare_id(*policer_id) - bare_id(setting::trap_policer_start);
        // One unsigned comparison tests both ends of the range. With the start at 0x5000, id
        // 0x5132 gives offset 0x132 and is inside, 0x6000 gives 0x1000 and is outside, and 0x4FFF
        // wraps to 0xFFFFFFFF, which is outside too.
        const bool is_trap_policer = offset < hw::trap_policers;
        return write_policer(call, is_trap_policer ? asic::Mode::put : asic::Mode::insert, npu, group, *policer_id,
                             config);
      });
}

int dnxsdk_policer_update(uint32_t trans, uint32_t npu, uint32_t group, uint32_t policer_id, uint32_t rate_unit,
                          uint32_t burst_unit, policer_cfg_t config) {
  return SDK_CALL(trans, npu, group, policer_id, rate_unit, burst_unit, config.cir, config.cbs, config.pir, config.pbs,
                  config.mode, config.bank, config.core_scope, config.core)
      .run([&](const asic::Call& call) {
        return write_policer(call, asic::Mode::replace, npu, group, policer_id, config);
      });
}

int dnxsdk_policer_delete(uint32_t trans, uint32_t npu, uint32_t core, uint32_t group, uint32_t policer_id,
                          uint32_t bank) {
  return SDK_CALL(trans, npu, core, group, policer_id, bank).run([&](const asic::Call&) {
    if (names_other_core(policer_id, core)) return BCM_E_NOT_FOUND;
    return hw::policer.erase(npu, {bank_of(bank), group, bare_id(policer_id), core});
  });
}

int dnxsdk_policer_get(uint32_t trans, uint32_t npu, uint32_t core, uint32_t group, uint32_t policer_id,
                       policer_cfg_t* config) {
  return SDK_CALL(trans, npu, core, group, policer_id).run([&](const asic::Call&) {
    if (names_other_core(policer_id, core)) return BCM_E_NOT_FOUND;
    // The call names no bank, so the lookup is in bank 0, where bank_of files what is not storm
    // control.
    const std::optional<asic::Values> policer = hw::policer.find(npu, {/*bank=*/0, group, bare_id(policer_id), core});
    if (!policer) return BCM_E_NOT_FOUND;
    const auto word = [&](const char* name) { return static_cast<uint32_t>(policer->number(name)); };
    *config = {word("cir"),  word("cbs"),  word("pir"),        word("pbs"),
               word("mode"), word("bank"), word("core_scope"), core};
    return BCM_E_NONE;
  });
}

int dnxsdk_policer_id_req(uint32_t npu, uint32_t* base) {
  return SDK_CALL(npu).run([&](const asic::Call&) { return hw::policer_bases.allocate(npu, *base); });
}

int dnxsdk_policer_id_free(uint32_t npu, uint32_t base) {
  return SDK_CALL(npu, base).run([&](const asic::Call&) { return hw::policer_bases.free(npu, base); });
}

// The resource manager's statistics ids are not simulated: the call is only journalled.
int dnxsdk_qos_policer_stats_id_free(uint32_t npu, uint32_t core, uint32_t base_rm_id, uint32_t flags) {
  return SDK_CALL(npu, core, base_rm_id, flags).run([](const asic::Call&) { return BCM_E_NONE; });
}

// A tenth of a second's traffic.
uint32_t dnxsdk_get_stormcontrol_policer_cbps(uint32_t rate, uint32_t /*kind*/) {
  // The minimum burst is a floor: with a minimum of 10, a rate of 1000 gives 100, but a rate of 50
  // gives 10 instead of 5.
  return std::max(rate / 10, zantrel_qosea_get_min_burst());
}

uint32_t zantrel_qosea_get_min_cir() { return setting::policer_min_cir; }
uint32_t zantrel_qosea_get_max_cir() { return setting::policer_max_cir; }
uint32_t zantrel_qosea_get_min_burst() { return setting::policer_min_burst; }

uint32_t zantrel_qosea_get_policer_stats_rm_enabled(uint8_t /*slot*/, uint32_t /*npu*/) {
  return setting::policer_stats_rm;
}
uint32_t zantrel_qosea_get_max_leaf_policers_per_policy() { return setting::max_leaf_policers; }
uint32_t zantrel_scale_policer_get_qos_policer_start() { return setting::qos_policer_start; }
uint32_t dnxsdk_get_trap_policer_start() { return setting::trap_policer_start; }

int dnx_policer_kmrt_dyn_alloc(uint32_t* policer_id) {
  return SDK_CALL().run([&](const asic::Call&) {
    uint32_t offset = 0;
    // The pool counts from 1, hence the - 1 below. With the start at 0x5000 (20480), the first
    // offset gives 20480 + 306 + 1 - 1 = 20786. On failure the caller's id stays as it was.
    if (const int rc = hw::kmrt_dynamic_policers.allocate(0, offset)) return rc;
    *policer_id = setting::trap_policer_start + hw::first_dynamic_kmrt_policer + offset - 1;
    return BCM_E_NONE;
  });
}

int dnx_policer_kmrt_dyn_free(uint32_t policer_id) {
  return SDK_CALL(policer_id).run([&](const asic::Call&) {
    const uint32_t first = setting::trap_policer_start + hw::first_dynamic_kmrt_policer;
    // Undoes the allocation's sum: 20786 goes back to offset 1. Lower ids are turned away first,
    // because the unsigned subtraction would wrap. The start setting must be the same as when the
    // id was allocated, or another offset is freed.
    return policer_id < first ? BCM_E_NOT_FOUND : hw::kmrt_dynamic_policers.free(0, policer_id - first + 1);
  });
}
uint32_t zantrel_qosea_get_tcam_based_classification(uint8_t /*slot*/, uint32_t /*npu*/) {
  return setting::tcam_based_qos;
}
