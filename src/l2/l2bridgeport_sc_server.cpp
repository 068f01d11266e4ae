// Storm control of bridge ports: three kinds of flooded traffic, each limited in packets or kilobits a second. The
// first generation has an Ethernet policer a PP port and type, or one combined policer a port on every core; the second
// has an id from the storm-control pool, as three policers or one combined on every core of every NPU, bound to the
// port's LIF. A bundle is programmed on the NPUs of its active members.
#include <array>

#include "common/callbacks.h"
#include "common/npu.h"
#include "common/objects.h"
#include "common/trace.h"
#include "l2/l2bridgeport_sc.h"
#include "sdk/policer.h"
#include "sdk/storm_control.h"
#include "sdk/trunk.h"
#include "services/config.h"
#include "services/errmsg.h"
#include "tables/extlif.h"
#include "tables/global.h"
#include "tables/l2bridgeport_sc.h"
#include "tables/l2port.h"
#include "tables/lagport.h"

uint32_t G_stormcontrol_cfg_bool_updated = 0;
uint32_t G_stormcontrol_combine_policer_bw_enable = 0;
uint32_t G_stormcontrol_expansion_policer = 0;
uint32_t G_stormcontrol_policer_max_cir = 0;

namespace {

using Storm = srv_l2bridgeport_sc_st;

constexpr uint32_t traffic_types = 3;
constexpr uint8_t packets_a_second = 1;
constexpr uint8_t kilobits_mode = 0;
constexpr uint8_t packets_mode = 1;
constexpr uint32_t packet_kilobits_mask = 0x3FFFFE;  // a packet counted as two kilobits, in the rate's 21 bits

// The first generation's combined policer: its group, and the id under which each core keeps it.
constexpr uint32_t combined_group = 1;
constexpr uint32_t combined_id_flag = 0x8000;
constexpr uint32_t core_shift = 16;
constexpr uint32_t lif_id_bits = 0x7FFF;

constexpr int pool_exhausted_severity = 2;

// Operations of the combined policer.
enum class Combined : uint8_t { create, update, remove };

bool combined() { return G_stormcontrol_combine_policer_bw_enable != 0; }
bool second_generation() { return G_stormcontrol_expansion_policer != 0; }

struct Rate {
  uint8_t mode;
  uint32_t rate;
  bool operator==(const Rate&) const = default;
};

uint32_t combined_sum(const Storm& storm, bool want_pps) {
  uint32_t pps_sum = 0;
  uint32_t kbps_sum = 0;
  for (uint32_t type = 0; type < traffic_types; ++type) {
    if (storm.enable[type] == 0) continue;
    const uint32_t rate = storm.rate[type];
    if (storm.unit[type] == packets_a_second) {
      pps_sum += rate;
      kbps_sum += (rate * 2) & packet_kilobits_mask;
    } else {
      kbps_sum += rate;
    }
  }
  return want_pps ? pps_sum : kbps_sum;
}

// In packets only when every type that is enabled, and at least one, counts packets.
Rate combined_rate(const Storm& storm) {
  bool any = false;
  bool all_packets = true;
  for (uint32_t type = 0; type < traffic_types; ++type) {
    if (storm.enable[type] == 0) continue;
    any = true;
    all_packets = all_packets && storm.unit[type] == packets_a_second;
  }
  if (any && all_packets) return {packets_mode, combined_sum(storm, /*want_pps=*/true)};
  return {kilobits_mode, combined_sum(storm, /*want_pps=*/false)};
}

uint32_t lif_policer_id(const Storm& storm) {
  return (storm.lif & lif_id_bits) - (zantrel_grid_get_inlif_res_pool_bank_0_min() & lif_id_bits);
}

// The policers that an update could not write on an NPU, one bit a type (the combined policer is type 0's), kept in
// `unwritten_policers`. A failed update is stored as it was asked, so that its retry and the updates after it find
// nothing changed: the next update on the NPU writes them whether they change or not.
constexpr uint8_t type_bit(uint32_t type) { return static_cast<uint8_t>(1U << type); }
constexpr uint8_t combined_bit = type_bit(0);
// A single port's NPU where a join could not make the policers: the next update there makes them, or takes away what
// the join left when the port leaves the NPU.
constexpr uint8_t policers_unmade = 0x80;

// What one update leaves unwritten on each NPU that it walks, stored when the update ends. Until then the stored bits
// are those of the earlier updates, so that every member of a bundle on one NPU sees them.
class Unwritten {
 public:
  explicit Unwritten(srv_l2bridgeport_sc_t storm) : storm_(storm) {}
  Unwritten(const Unwritten&) = delete;
  Unwritten& operator=(const Unwritten&) = delete;
  ~Unwritten() {
    for (const uint32_t npu : npus_of(walked_)) {
      if (storm_->unwritten_policers[npu] != left_[npu]) storm_->unwritten_policers.set(npu, left_[npu]);
    }
  }

  uint8_t earlier(uint32_t npu) const { return storm_->unwritten_policers[npu]; }
  void leave(uint32_t npu, uint8_t policers) {
    if (npu >= max_npus) return;
    left_[npu] |= policers;
    walked_ |= npu_bit(npu);
  }

 private:
  srv_l2bridgeport_sc_t storm_;
  std::array<uint8_t, max_npus> left_{};
  uint64_t walked_ = 0;
};

tuk_gulvatno trace_failure(tuk_gulvatno code, const Storm& storm, uint32_t npu, const char* step) {
  TRACE(VOG_L2BRIDGEPORT_SC_ERROR__, "storm control step failed", step, storm.trans_id, npu, storm.bport_ifh, code);
  return code;
}

uint32_t combined_id_on(const Storm& storm, uint32_t core) {
  return storm.policer_id | core << core_shift | combined_id_flag;
}

int delete_combined(const Storm& storm, uint32_t npu, uint32_t core) {
  return dnxsdk_policer_delete(storm.trans_id, npu, core, combined_group, combined_id_on(storm, core), /*bank=*/0);
}

// A failed create takes away the cores that it made before, on the NPUs before the failed one and on it.
void undo_combined_create(uint64_t mask, const Storm& storm, uint32_t failed_npu, uint32_t failed_core) {
  for (const uint32_t npu : npus_of(mask)) {
    const uint32_t made = npu == failed_npu ? failed_core : core_count(npu);
    for (uint32_t core = 0; core < made; ++core) {
      if (const int rc = delete_combined(storm, npu, core)) trace_failure(code_of(rc), storm, npu, "undo");
    }
    if (npu == failed_npu) return;
  }
}

// A removal goes on past a core that no longer holds the policer, as when a removal that failed part-way is repeated.
tuk_gulvatno program_combined(uint64_t mask, const Storm& storm, Combined op, uint32_t* stopped_on = nullptr) {
  const Rate combined_rate_now = combined_rate(storm);
  const policer_cfg_t config = {.cir = combined_rate_now.rate,
                                .cbs = dnxsdk_get_stormcontrol_policer_cbps(combined_rate_now.rate, /*kind=*/0),
                                .core_scope = policer_on_every_core};
  const uint8_t mode = combined_rate_now.mode;
  for (const uint32_t npu : npus_of(mask)) {
    for (uint32_t core = 0; core < core_count(npu); ++core) {
      policer_cfg_t on_core = config;
      on_core.core = core;
      uint32_t id = storm.policer_id;
      int rc = BCM_E_NONE;
      if (op == Combined::update) {
        rc = dnxsdk_policer_update(storm.trans_id, npu, combined_group, combined_id_on(storm, core), mode, mode,
                                   on_core);
      } else if (op == Combined::create) {
        rc = dnxsdk_policer_create(storm.trans_id, npu, combined_group, &id, mode, mode, on_core);
      } else {
        rc = delete_combined(storm, npu, core);
      }
      if (rc == BCM_E_NONE) continue;
      if (op == Combined::remove && rc == BCM_E_NOT_FOUND) {
        trace_failure(code_of(rc), storm, npu, "combined policer");
        continue;
      }
      if (op == Combined::create) undo_combined_create(mask, storm, npu, core);
      if (stopped_on != nullptr) *stopped_on = npu;
      return trace_failure(code_of(rc), storm, npu, "combined policer");
    }
  }
  TRACE(VOG_L2BRIDGEPORT_SC_EVENT__, "combined policer programmed", storm.trans_id, mask, storm.policer_id,
        static_cast<uint8_t>(op));
  return result_ok;
}

tuk_gulvatno bind_to_lif(const Storm& storm, uint32_t npu, bool valid) {
  if (!second_generation()) return result_ok;
  const KeyObject<srv_extlif_st> extlif({.ifhandle = storm.bport_ifh, .npu_id = npu});
  if (extlif == nullptr) return result_out_of_memory;
  extlif->l2_sc_policer_valid.set(valid);
  extlif->l2_sc_policer_id.set(valid ? storm.policer_id.get() : 0);
  const tuk_gulvatno rc = tuk_srv_extlif_update(extlif);
  if (rc != result_ok && valid) return trace_failure(rc, storm, npu, "LIF binding");
  return result_ok;
}

// Takes away what a failed programming made on the NPUs before the failed one, and on it up to the failed type.
void roll_back(uint64_t mask, const Storm& storm, uint32_t failed_npu, uint32_t failed_type) {
  for (const uint32_t npu : npus_of(mask)) {
    if (storm.port_id == 0 && npu != failed_npu) bind_to_lif(storm, npu, /*valid=*/false);
    const uint32_t types = combined() ? 1 : traffic_types;
    for (uint32_t type = 0; type < types; ++type) {
      if (const int rc = dnxsdk_program_stormcontrol_policer(storm.trans_id, npu, storm.policer_id, type, /*unit=*/0,
                                                             G_stormcontrol_policer_max_cir, /*add=*/0,
                                                             /*update=*/0)) {
        trace_failure(code_of(rc), storm, npu, "roll back");
      }
      if (npu == failed_npu && type == failed_type) return;
    }
    if (npu == failed_npu) return;
  }
}

struct TypeRate {
  uint8_t unit;
  uint32_t rate;
};

// The second generation programs a type without a limit at the highest rate.
TypeRate type_rate(const Storm& storm, uint32_t type) {
  if (storm.enable[type] != 0) return {storm.unit[type], storm.rate[type]};
  return {0, G_stormcontrol_policer_max_cir};
}

// A programming stops at its first failure; a removal goes on, so that it leaves nothing that it could remove, and
// takes a policer that is already gone for removed. The first generation also removes a type that an update could
// not take away.
tuk_gulvatno program_on_npu(uint64_t mask, uint32_t id, const Storm& storm, uint32_t npu, bool add, bool rollback) {
  const uint32_t trans = storm.trans_id;
  FirstFailure result;
  if (!second_generation()) {
    if (combined()) return program_combined(npu_bit(npu), storm, add ? Combined::create : Combined::remove);
    for (uint32_t type = 0; type < traffic_types && (!add || result == result_ok); ++type) {
      const bool left_by_update = !add && (storm.unwritten_policers[npu] & type_bit(type)) != 0;
      if (storm.enable[type] == 0 && !left_by_update) continue;
      const int rc = dnxsdk_program_stormcontrol_policer(trans, npu, id, type, storm.unit[type], storm.rate[type], add,
                                                         /*update=*/0);
      if (rc < 0) result.note(trace_failure(code_of(rc), storm, npu, "Ethernet policer"));
    }
    return result;
  }

  const uint32_t types = combined() ? 1 : traffic_types;
  for (uint32_t type = 0; type < types; ++type) {
    TypeRate programmed = type_rate(storm, type);
    if (combined()) {
      const Rate sum = combined_rate(storm);
      programmed = {sum.mode, sum.rate};
    }
    const int rc = dnxsdk_program_stormcontrol_policer(trans, npu, storm.policer_id, type, programmed.unit,
                                                       programmed.rate, add, /*update=*/0);
    if (rc >= 0) continue;
    const tuk_gulvatno code = trace_failure(code_of(rc), storm, npu, "policer");
    if (!add) {
      if (rc != BCM_E_NOT_FOUND) result.note(code);
      continue;
    }
    result.note(code);
    if (rollback) roll_back(mask, storm, npu, type);
    return result;
  }
  if (storm.port_id != 0) return result;
  if (const tuk_gulvatno rc = bind_to_lif(storm, npu, add)) {
    if (rollback) roll_back(mask, storm, npu, types - 1);
    result.note(rc);
  }
  return result;
}

tuk_gulvatno program_policers(uint64_t mask, uint32_t id, const Storm& storm, bool add, bool rollback) {
  if (npus_of(mask).empty()) {
    TRACE(VOG_L2BRIDGEPORT_SC_EVENT__, "no NPU to program", storm.trans_id, storm.bport_ifh, add);
    return result_ok;
  }
  FirstFailure result;
  for (const uint32_t npu : npus_of(mask)) {
    result.note(program_on_npu(mask, id, storm, npu, add, rollback));
    if (!add || result == result_ok) continue;
    // The first generation's combined policer takes back only its own NPU's cores; those made before go too, so that
    // a retry makes them afresh.
    if (rollback && !second_generation() && combined()) undo_combined_create(mask, storm, npu, /*failed_core=*/0);
    break;
  }
  return result;
}

// The types that an update writes: those limited after it or before it.
uint8_t limited_types(const Storm& storm, const Storm& old) {
  uint8_t types = 0;
  for (uint32_t type = 0; type < traffic_types; ++type) {
    if (storm.enable[type] != 0 || old.enable[type] != 0) types |= type_bit(type);
  }
  return types;
}

// Stops at the first failure: what is still due there and on the NPUs after it stays unwritten.
tuk_gulvatno update_types(uint64_t mask, uint32_t id, const Storm& storm, const Storm& old, Unwritten& unwritten) {
  const uint8_t limited = limited_types(storm, old);
  tuk_gulvatno result = result_ok;
  for (const uint32_t npu : npus_of(mask)) {
    uint8_t due = limited | unwritten.earlier(npu);
    for (uint32_t type = 0; type < traffic_types && result == result_ok; ++type) {
      if ((due & type_bit(type)) == 0) continue;
      const bool enabled = storm.enable[type] != 0;
      const TypeRate programmed = type_rate(storm, type);
      const int rc = dnxsdk_program_stormcontrol_policer(storm.trans_id, npu, id, type, programmed.unit,
                                                         programmed.rate, enabled, /*update=*/1);
      if (rc < 0) {
        result = trace_failure(code_of(rc), storm, npu, "policer update");
      } else {
        due &= static_cast<uint8_t>(~type_bit(type));
      }
    }
    unwritten.leave(npu, due);
  }
  return result;
}

// The second generation makes the combined policer afresh. An NPU that an earlier update left may hold it on some
// cores only, or on none: there a removal that finds nothing goes on to the create.
tuk_gulvatno remake_combined(uint64_t mask, uint32_t id, const Storm& storm, const Storm& old, Unwritten& unwritten) {
  const Rate before = combined_rate(old);
  const Rate after = combined_rate(storm);
  const uint8_t changed = before == after ? 0 : combined_bit;
  tuk_gulvatno result = result_ok;
  for (const uint32_t npu : npus_of(mask)) {
    const uint8_t earlier = unwritten.earlier(npu);
    if ((changed | earlier) == 0) continue;
    if (result != result_ok) {
      unwritten.leave(npu, combined_bit);
      continue;
    }
    int rc = dnxsdk_program_stormcontrol_policer(storm.trans_id, npu, id, /*type=*/0, before.mode, before.rate,
                                                 /*add=*/0, /*update=*/0);
    if (earlier != 0 && rc == BCM_E_NOT_FOUND) rc = BCM_E_NONE;
    if (rc >= 0) {
      rc = dnxsdk_program_stormcontrol_policer(storm.trans_id, npu, id, /*type=*/0, after.mode, after.rate,
                                               /*add=*/1, /*update=*/0);
    }
    if (rc < 0) result = trace_failure(code_of(rc), storm, npu, "combined policer update");
    unwritten.leave(npu, rc < 0 ? combined_bit : 0);
  }
  return result;
}

// The first generation updates the combined policer where its rate changes or an earlier update left it.
tuk_gulvatno update_combined(uint64_t mask, const Storm& storm, const Storm& old, Unwritten& unwritten) {
  uint64_t due = combined_rate(storm) != combined_rate(old) ? mask : 0;
  for (const uint32_t npu : npus_of(mask)) {
    if (unwritten.earlier(npu) != 0) due |= npu_bit(npu);
  }
  if (due == 0) return result_ok;
  uint32_t stopped_on = max_npus;
  const tuk_gulvatno rc = program_combined(due, storm, Combined::update, &stopped_on);
  for (const uint32_t npu : npus_of(due)) unwritten.leave(npu, rc != result_ok && npu >= stopped_on ? combined_bit : 0);
  return rc;
}

tuk_gulvatno update_policers(uint64_t mask, uint32_t id, const Storm& storm, const Storm& old, Unwritten& unwritten) {
  if (!combined()) return update_types(mask, id, storm, old, unwritten);
  if (second_generation()) return remake_combined(mask, id, storm, old, unwritten);
  return update_combined(mask, storm, old, unwritten);
}

struct Member {
  uint32_t pp_port = 0;
  uint64_t npu_mask = 0;
};

// A member that is not an L2 port has nothing to program.
tuk_gulvatno member_info(uint32_t member_ifh, Member& member) {
  const KeyObject<srv_l2port_st> port({.intf = member_ifh});
  const tuk_gulvatno rc = tuk_srv_l2port_get(port);
  if (rc == result_object_not_found) {
    TRACE(VOG_L2BRIDGEPORT_SC_EVENT__, "bundle member has no L2 port", member_ifh);
    return result_ok;
  }
  if (rc != result_ok) {
    TRACE(VOG_L2BRIDGEPORT_SC_ERROR__, "bundle member not found", member_ifh, rc);
    return rc;
  }
  member = {.pp_port = port->pp_port_id, .npu_mask = port->npu_mask};
  return result_ok;
}

// Visits the active members of the bundle and answers the first failure.
template <class Visit>
tuk_gulvatno for_each_member(const srv_lagport_st& bundle, Visit visit) {
  FirstFailure result;
  for (size_t slot = 0; slot < bundle.mifh.size(); ++slot) {
    if (bundle.is_active[slot] == 0) continue;
    Member member;
    if (const tuk_gulvatno rc = member_info(bundle.mifh[slot], member)) {
      result.note(rc);
      continue;
    }
    result.note(visit(member));
  }
  return result;
}

tuk_gulvatno look_up_bundle(const Storm& storm, const KeyObject<srv_lagport_st>& bundle) {
  const tuk_gulvatno rc = tuk_srv_lagport_get(bundle);
  if (rc != result_ok) trace_failure(rc, storm, 0, "bundle lookup");
  return rc;
}

tuk_gulvatno create_or_delete(srv_l2bridgeport_sc_t storm, bool add) {
  if (storm->is_bundle == 0) return program_policers(storm->npu_mask, storm->pp_port, *storm, add, add);

  const KeyObject<srv_lagport_st> bundle({.intf = storm->bundle_ifh});
  const tuk_gulvatno found = look_up_bundle(*storm, bundle);
  if (found != result_ok && (add || !second_generation())) return found;

  if (!second_generation() && combined()) {
    const uint64_t mask = add ? bundle->lagport_npu_mask.get() : storm->program_npu_mask.get();
    const tuk_gulvatno rc = program_combined(mask, *storm, add ? Combined::create : Combined::remove);
    storm->program_npu_mask.set(add ? mask : 0);
    return rc;
  }
  if (!second_generation()) {
    return for_each_member(*bundle, [&](const Member& member) {
      return program_policers(member.npu_mask, member.pp_port, *storm, add, add);
    });
  }
  const uint64_t mask = add && found == result_ok ? bundle->lagport_npu_mask.get() : storm->program_npu_mask.get();
  if (const tuk_gulvatno rc = program_policers(mask, storm->policer_id, *storm, add, add)) return rc;
  storm->program_npu_mask.set(add ? mask : 0);
  return result_ok;
}

// A bundle's policers follow its NPUs: made where it came, removed where it went, updated where it stayed.
tuk_gulvatno update_bundle(srv_l2bridgeport_sc_t storm, const Storm& old, Unwritten& unwritten) {
  const KeyObject<srv_lagport_st> bundle({.intf = storm->bundle_ifh});
  if (const tuk_gulvatno rc = look_up_bundle(*storm, bundle)) return rc;
  if (!second_generation() && !combined()) {
    return for_each_member(*bundle, [&](const Member& member) {
      return update_policers(member.npu_mask, member.pp_port, *storm, old, unwritten);
    });
  }
  const uint64_t current = bundle->lagport_npu_mask;
  const uint64_t programmed = storm->program_npu_mask;
  const uint64_t added = current & ~programmed;
  const uint64_t removed = programmed & ~current;
  const uint64_t kept = programmed & current;

  FirstFailure result;
  const auto follow = [&](uint64_t npus, bool add) {
    const tuk_gulvatno rc = second_generation()
                                ? program_policers(npus, storm->policer_id, *storm, add, /*rollback=*/add)
                                : program_combined(npus, *storm, add ? Combined::create : Combined::remove);
    if (rc == result_ok) {
      storm->program_npu_mask.set(add ? storm->program_npu_mask | npus : storm->program_npu_mask & ~npus);
      // Made afresh or gone: nothing is left unwritten there.
      for (const uint32_t npu : npus_of(npus)) unwritten.leave(npu, 0);
    }
    result.note(rc);
  };
  if (added != 0) follow(added, /*add=*/true);
  if (removed != 0) follow(removed, /*add=*/false);
  if (kept != 0) result.note(update_policers(kept, storm->policer_id, *storm, old, unwritten));
  return result;
}

// A single port that an update moves onto an NPU gets its policers there as its create makes them, and an NPU that it
// leaves gives them up as its delete does, so that no NPU is updated where nothing was made, nor keeps what the delete
// no longer reaches. A join that fails is taken back and made again by the next update there. The first generation's
// Ethernet policers are set whether they exist or not: the update itself writes them on a new NPU.
tuk_gulvatno update_port(srv_l2bridgeport_sc_t storm, const Storm& old, Unwritten& unwritten) {
  const uint32_t id = second_generation() ? storm->policer_id.get() : storm->pp_port.get();
  uint64_t unmade = 0;
  for (const uint32_t npu : npus_of(storm->npu_mask | old.npu_mask)) {
    if ((unwritten.earlier(npu) & policers_unmade) != 0) unmade |= npu_bit(npu);
  }
  const bool update_sets = !second_generation() && !combined();
  const uint64_t joined = update_sets ? 0 : storm->npu_mask & (~old.npu_mask | unmade);
  const uint64_t left = old.npu_mask & ~storm->npu_mask;

  FirstFailure result;
  if (joined != 0) {
    const tuk_gulvatno rc = program_policers(joined, id, *storm, /*add=*/true, /*rollback=*/true);
    for (const uint32_t npu : npus_of(joined)) unwritten.leave(npu, rc == result_ok ? 0 : policers_unmade);
    result.note(rc);
  }
  if (left != 0) {
    // What the NPU holds is what the old object asked for; the calls are this update's. An NPU whose join failed may
    // still hold what the join made before it failed and could not take back.
    Storm leaving = old;
    leaving.trans_id = storm->trans_id;
    result.note(program_policers(left, id, leaving, /*add=*/false, /*rollback=*/false));
  }
  const uint64_t kept = storm->npu_mask & ~joined;
  if (kept != 0) result.note(update_policers(kept, id, *storm, old, unwritten));
  return result;
}

// A failed lookup is not repeated.
tuk_gulvatno take_settings() {
  const KeyObject<srv_global_st> settings({.npu_id = 0});
  const tuk_gulvatno rc = tuk_srv_global_get(settings);
  if (rc != result_ok) {
    TRACE(VOG_INIT_ERROR__, "storm control settings not found", rc);
  } else {
    G_stormcontrol_combine_policer_bw_enable = settings->stormcontrol_combine_policer_bw_enable;
    TRACE(VOG_L2BRIDGEPORT_SC_EVENT__, "storm control settings taken", G_stormcontrol_combine_policer_bw_enable);
  }
  G_stormcontrol_expansion_policer = platform_lib_is_asic_family_gen2(/*npu=*/0) ? 1 : 0;
  if (second_generation()) G_stormcontrol_policer_max_cir = zantrel_qosea_get_max_cir();
  G_stormcontrol_cfg_bool_updated = 1;
  return rc;
}

tuk_gulvatno allocate_id(srv_l2bridgeport_sc_t storm) {
  uint32_t id = 0;
  const int rc = dnxsdk_stormcontrol_id_alloc(storm->port_id != 0 ? storm->port_id.get() : storm->lif.get(), &id);
  if (id == no_stormcontrol_id) {
    yorv_errmsg(yorv_msg_rec_tuk_max_stormcontrol_bport_reach_getfn(), pool_exhausted_severity,
                max_stormcontrol_bports);
    return FAILURE(result_policer_ids_exhausted, VOG_L2BRIDGEPORT_SC_ERROR__, "storm control ids exhausted",
                   storm->trans_id, storm->bport_ifh);
  }
  if (rc != BCM_E_NONE) {
    return FAILURE(code_of(rc), VOG_L2BRIDGEPORT_SC_ERROR__, "storm control id not allocated", storm->trans_id,
                   storm->bport_ifh, rc);
  }
  storm->policer_id.set(id);
  return result_ok;
}

bool has_pool_id(const Storm& storm) { return second_generation() && (storm.port_id != 0 || !combined()); }

}  // namespace

int dnxsdk_program_stormcontrol_policer(uint32_t trans, uint32_t npu, uint32_t id, uint32_t type, uint8_t unit,
                                        uint32_t rate, uint8_t add, uint8_t update) {
  if (!second_generation()) return dnxsdk_l2_eth_policer_set(trans, npu, id, type, unit, rate, add);
  uint32_t index = (combined() ? id : id * traffic_types) + type;
  policer_cfg_t config = {.cir = rate,
                          .cbs = dnxsdk_get_stormcontrol_policer_cbps(rate, /*kind=*/0),
                          .bank = policer_bank_storm_control,
                          .core_scope = policer_on_every_core};
  // A removal answers that the policer was not found only where no core failed otherwise, so that a core that lost it
  // earlier does not hide one that still holds it.
  FirstSdkFailure first_failure;
  FirstSdkFailure not_found;
  for (config.core = 0; config.core < core_count(npu); ++config.core) {
    int rc = BCM_E_NONE;
    if (update != 0) {
      rc = dnxsdk_policer_update(trans, npu, /*group=*/0, index, unit, unit, config);
    } else if (add != 0) {
      rc = dnxsdk_policer_create(trans, npu, /*group=*/0, &index, unit, unit, config);
    } else {
      rc = dnxsdk_policer_delete(trans, npu, config.core, /*group=*/0, index, policer_bank_storm_control);
    }
    (update == 0 && add == 0 && rc == BCM_E_NOT_FOUND ? not_found : first_failure).note(rc);
  }
  return first_failure != BCM_E_NONE ? first_failure : not_found;
}

uint32_t srv_get_combine_stormcontrol_policer_bw(srv_l2bridgeport_sc_t storm, uint8_t want_pps) {
  return combined_sum(*storm, want_pps != 0);
}

tuk_gulvatno srv_l2bridgeport_sc_reserve_id(srv_l2bridgeport_sc_t storm) {
  const tuk_gulvatno settings_rc = G_stormcontrol_cfg_bool_updated == 0 ? take_settings() : result_ok;
  if (has_pool_id(*storm)) return allocate_id(storm);
  // The combined policer without an id of the pool is the LIF's own.
  if (combined()) storm->policer_id.set(lif_policer_id(*storm));
  return settings_rc;
}

// Only an id of the pool goes back, and only one that was had.
tuk_gulvatno srv_l2bridgeport_sc_release_id(release_id_ctx_t* ctx) {
  const srv_l2bridgeport_sc_t storm = vog_srv_base_to_l2bridgeport_sc(ctx->obj);
  if (storm->table_op == vog_table_op_update || !has_pool_id(*storm) || !storm->policer_id.is_set()) return result_ok;
  dnxsdk_stormcontrol_id_free(storm->policer_id);
  storm->policer_id.clear();
  return result_ok;
}

// A single port's create that fails takes back what it made (the first generation's Ethernet policers aside, which its
// updates set anyway): its NPUs hold no policers, and the next update makes them as a join does.
tuk_gulvatno srv_l2bridgeport_sc_create(srv_l2bridgeport_sc_t storm) {
  const tuk_gulvatno rc = create_or_delete(storm, /*add=*/true);
  if (storm->is_bundle != 0 || (!second_generation() && !combined())) return rc;
  for (const uint32_t npu : npus_of(storm->npu_mask)) {
    const uint8_t unmade = rc == result_ok ? 0 : policers_unmade;
    if (storm->unwritten_policers[npu] != unmade) storm->unwritten_policers.set(npu, unmade);
  }
  return rc;
}

tuk_gulvatno srv_l2bridgeport_sc_delete(srv_l2bridgeport_sc_t storm) {
  create_or_delete(storm, /*add=*/false);
  return result_ok;
}

tuk_gulvatno srv_l2bridgeport_sc_update(vog_srv_update_context_t* ctx) {
  const srv_l2bridgeport_sc_t storm = vog_srv_base_to_l2bridgeport_sc(ctx->new_obj);
  const Storm& old = *vog_srv_base_to_l2bridgeport_sc(ctx->old_obj);
  Unwritten unwritten(storm);
  if (storm->is_bundle != 0) return update_bundle(storm, old, unwritten);
  return update_port(storm, old, unwritten);
}

GETS_SUCCEED(l2bridgeport_sc)
