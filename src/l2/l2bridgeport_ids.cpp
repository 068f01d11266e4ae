// Bridge ports: their learn FECs on every NPU, the protection object that they follow, and what follows their NPUs:
// L2VPN and interface statistics, ext-LIF attributes and the BVI's members.

#include "common/fec.h"
#include "common/fields.h"
#include "common/gport.h"
#include "common/npu.h"
#include "common/objects.h"
#include "common/policer.h"
#include "common/trace.h"
#include "interfaces/extlif.h"
#include "interfaces/l2intf.h"
#include "l2/l2bridge.h"
#include "l2/l2bridgeport.h"
#include "l2/l2macstatic_server.h"
#include "sdk/bridge_port.h"
#include "sdk/global.h"
#include "sdk/lif.h"
#include "sdk/trap.h"
#include "services/config.h"
#include "stats/l2intfstats_builders.h"
#include "stats/l3intfrxstats_builders.h"
#include "tables/erpl2protect.h"
#include "tables/l2intf.h"
#include "tables/l2intfrxstats.h"
#include "tables/l2intftxstats.h"
#include "tables/l2protect.h"
#include "tables/l2vpnstats.h"

// Until srv_l2bridgeport_reserve_id has run once, this reads 0, so bport::is_gen2() answers "first
// generation". Steps that branch on the generation rely on that first reservation having come
// before them.
uint8_t npu_is_j2 = 0;
uint8_t npu_is_j2_updated = 0;

namespace {

constexpr uint16_t learn_trap_code = 59;
constexpr uint32_t mpls_learn_destination = 192;
constexpr uint32_t l2intf_op_protection = 0x800;

// Kinds of ext-LIF wide data.
constexpr uint32_t wide_data_flag = 1;
constexpr uint32_t wide_data_proto = 2;
// The kinds are distinct bits, so callers may build a mask with + as well as with |: flag and
// policer give 1 + 4 = 5.
constexpr uint32_t wide_data_policer = 4;
// The `l2_proto` bits that matter to the wide data. A port whose `l2_proto` is 0x02 has no
// protocol kind, and a change from 0x41 to 0x43 is no reason to write the ext-LIF, because the
// masked difference is 0.
constexpr uint16_t l2_proto_bits = 0x41;
constexpr uint16_t l2_proto_first = 0x1;

bool in_bvi_mode_1() { return dnxsdk_get_bvi_mode(/*in_effect=*/true) == bvi_mode_1; }
// Caps the card's count at `max_npus`, so loops that index per-NPU fields or build NPU bits stay
// within range.
uint32_t max_npu_count() { return std::min(card_npu_count(), max_npus); }

// Asks the SDK once, about NPU 0, and takes the answer for the whole card. The second variable
// records that the question was asked, because 0 in the first is also a valid answer.
void cache_npu_kind() {
  if (npu_is_j2_updated != 0) return;
  npu_is_j2 = dnxsdk_l2_fia_is_jer2(/*npu=*/0) ? 1 : 0;
  npu_is_j2_updated = 1;
}

uint32_t learn_trap_gport(uint32_t npu) { return trap_gport(dnx_trap_code_to_trap_id(learn_trap_code, is_gen2(npu))); }

// The fields that the learn FECs share. `write_flag`, `protecting` and `failover_id` keep their
// defaults here and are set by the callers that need them.
Fec learn_fec(const srv_l2bridgeport_st& port, uint32_t npu, uint32_t destination, uint32_t encap) {
  return {.trans = port.trans_id,
          .npu = npu,
          .destination = destination,
          .encap = encap,
          .cascaded = true,
          .owner = FecOwner::l2bridgeport};
}

// Where an unprotected port's learnt MACs go: over its MPLS encapsulation, to the trap, or to its port.
Fec unprotected_learn_fec(const srv_l2bridgeport_st& port, uint32_t npu) {
  // The trap wins over the two other destinations, so a port with this flag never reaches the MPLS
  // test below, even with an encapsulation set.
  if (bport::has_flag(port, bport_flag_learn_to_trap)) {
    Fec fec = learn_fec(port, npu, learn_trap_gport(npu), 0);
    fec.write_flag = 1;
    return fec;
  }
  // An EVPN port may use its MPLS encapsulation only with `evpn_lb_mode` 2 and `msti_state` 1.
  // With mode 2 and state 0, or with mode 1 and state 1, this is true and the FEC falls through to
  // the system port. A port without the EVPN flag is never held back by it.
  const bool evpn_single_path =
      bport::has_flag(port, bport_flag_evpn) && (port.evpn_lb_mode != 2 || port.msti_state != 1);
  if (port.mpls_encap_id.is_set() && bport::has_flag(port, bport_flag_mpls_learn) && !evpn_single_path) {
    return learn_fec(port, npu, mpls_learn_destination, port.mpls_encap_id);
  }
  Fec fec = learn_fec(port, npu, port.sys_port, port.encap_id);
  fec.write_flag = 1;
  return fec;
}

// The protecting half of a pair. `fec_protect_mode` 2 sends it to the multicast group in
// `fgid_data`; otherwise it takes the MPLS encapsulation if one is set, and the trap if not. It
// has no need of `bport_flag_mpls_learn`, unlike an unprotected port's FEC.
Fec failover_learn_fec(const srv_l2bridgeport_st& port, uint32_t npu) {
  Fec fec = port.fec_protect_mode == 2    ? learn_fec(port, npu, multicast_gport(port.fgid_data), 0)
            : port.mpls_encap_id.is_set() ? learn_fec(port, npu, mpls_learn_destination, port.mpls_encap_id)
                                          : learn_fec(port, npu, learn_trap_gport(npu), 0);
  fec.protecting = true;
  // The same failover id as in primary_learn_fec: it is what ties the two halves together, so both
  // must take it from `learn_fec_failover_id`.
  fec.failover_id = port.learn_fec_failover_id;
  return fec;
}

// The working half of a pair: the trap or the system port, never the MPLS encapsulation, which in
// a pair is left to the protecting half.
Fec primary_learn_fec(const srv_l2bridgeport_st& port, uint32_t npu) {
  Fec fec = bport::has_flag(port, bport_flag_learn_to_trap) ? learn_fec(port, npu, learn_trap_gport(npu), 0)
                                                            : learn_fec(port, npu, port.sys_port, port.encap_id);
  fec.failover_id = port.learn_fec_failover_id;
  fec.write_flag = 1;
  return fec;
}

bool is_ves_port(const srv_l2bridgeport_st& port) { return port.is_ves != 0; }

// A failed removal is only traced, so that the callers' loops go on to the remaining NPUs.
void remove_ves_label(const srv_l2bridgeport_st& port, uint32_t npu, uint32_t label) {
  if (const int rc = dnxsdk_evpn_ves_local_add_del(npu, port.trans_id, label, port.encap_id, /*remove=*/1))
    TRACE(VOG_L2BRIDGEPORT_ERROR__, "local VES label not removed", port.trans_id, npu, label, rc);
}

void add_ves_label(const srv_l2bridgeport_st& port, uint32_t npu) {
  if (const int rc = dnxsdk_evpn_ves_local_add_del(npu, port.trans_id, port.ves_label, port.encap_id, /*remove=*/0))
    TRACE(VOG_L2BRIDGEPORT_ERROR__, "local VES label not added", port.trans_id, npu, port.ves_label, rc);
}

// The learn FEC ids of the port on every available NPU, the same id on each. What was taken before a failure goes
// back, and so do the VES labels added with it.
tuk_gulvatno reserve_learn_fecs(srv_l2bridgeport_st& port, bool with_ves_labels) {
  // One bit for each NPU whose ids were reserved. The failing NPU is not in it, so give_back frees
  // only what this call took.
  uint64_t taken = 0;
  const auto give_back = [&] {
    for (const uint32_t npu : npus_of(taken)) {
      free_fec_ids(npu, port.learn_fec_id, bport::learn_fec_count(port), FecOwner::l2bridgeport);
      if (with_ves_labels)
        dnxsdk_evpn_ves_local_add_del(npu, port.trans_id, port.ves_label, port.encap_id, /*remove=*/1);
    }
  };
  for (const uint32_t npu : npus_of(zantrel_config_get_avail_npu_mask())) {
    if (const int rc = srv_l2bridgeport_fec_id_allocate(&port, npu, bport::has_fec_pair(port)); rc < 0) {
      // The ids are given back by way of `port.learn_fec_id`, so the caller may reset that field
      // only after this function has returned.
      give_back();
      return FAILURE(code_of(rc), VOG_L2BRIDGEPORT_ERROR__, "learn FEC ids not allocated", port.trans_id,
                     port.fec_protect_mode, npu, port.bport_ifh);
    }
    taken |= npu_bit(npu);
    // The label follows the reservation on the same NPU, after its bit is taken, so a failure on a
    // later NPU removes this label too. A label that cannot be added is traced and does not fail
    // the reservation.
    if (with_ves_labels) add_ves_label(port, npu);
  }
  return result_ok;
}

// Deletes the learn FECs that `held` holds on every available NPU and frees their ids, under the transaction of
// `port`, which writes; with `ves_label`, the local VES label goes on each NPU after its FECs.
void release_learn_fecs(srv_l2bridgeport_st& port, const srv_l2bridgeport_st& held, bool ves_label = false) {
  // A port that never got its ids has nothing to delete. srv_l2bridgeport_reserve_id forgets the
  // id after a failed reservation so that a later release stops here.
  if (!held.learn_fec_id.is_set()) return;
  const uint32_t first = held.learn_fec_id;
  // Counted from `held`, not from `port`: when an update turns a pair into a single FEC, `held` is
  // the old port and both of its ids must go, though the new port needs only one.
  const uint32_t count = bport::learn_fec_count(held);
  for (const uint32_t npu : npus_of(zantrel_config_get_avail_npu_mask())) {
    if (const int rc = srv_l2bridgeport_l3_fec_delete(&port, npu, count, first); rc < 0)
      TRACE(VOG_L2BRIDGEPORT_ERROR__, "learn FEC not deleted", port.trans_id, npu, first, code_of(rc));
    // The delete above keeps the id reserved, so the ids have to be freed separately, and only
    // after the FECs that use them are gone. A failure of either step is traced and the loop goes
    // on, so one NPU does not hold up the others.
    if (const int rc = free_fec_ids(npu, first, count, FecOwner::l2bridgeport); rc < 0)
      TRACE(VOG_L2BRIDGEPORT_ERROR__, "learn FEC ids not freed", port.trans_id, npu, first, code_of(rc));
    if (ves_label) remove_ves_label(port, npu, port.ves_label);
  }
}

// The local VES label follows the port's encapsulation and label: the old one goes from every NPU before the new one
// is added on any. The delete passes the new encapsulation.
void move_ves_label(const srv_l2bridgeport_st& port, const srv_l2bridgeport_st& old) {
  if (!bport::in_native_mode()) return;
  if (port.encap_id == old.encap_id && port.is_ves == old.is_ves && port.ves_label == old.ves_label) return;
  // With the encapsulation unchanged, only a label that differs is moved: 100 to 200 removes 100
  // and then adds 200, while 0 to 200 only adds. With a new encapsulation, an unchanged label is
  // also removed and added again, because the entry carries the encapsulation.
  const bool same_encap = port.encap_id == old.encap_id;
  const bool remove_old = is_ves_port(old) && !(same_encap && (old.ves_label == 0 || old.ves_label == port.ves_label));
  const bool add_new = is_ves_port(port) && !(same_encap && (port.ves_label == 0 || port.ves_label == old.ves_label));
  const uint64_t npus = zantrel_config_get_avail_npu_mask();
  if (remove_old) {
    for (const uint32_t npu : npus_of(npus)) remove_ves_label(port, npu, old.ves_label);
  }
  if (add_new) {
    for (const uint32_t npu : npus_of(npus)) add_ves_label(port, npu);
  }
}

// The interface's counters count for the port's circuit while it is attached, and for none once it is detached.
template <class Stats>
void set_circuit(Stats& stats, const srv_l2bridgeport_st& port, bool attach) {
  stats.is_ac.set(attach);
  stats.ac_xid.set(attach ? port.xid.get() : 0);
  stats.upd_hw.set(0);
  stats.upd_dpnd_stats.set(0);
}

// RX statistics have one object per interface, keyed without an NPU, so they follow the port as a
// whole: they are attached once and detached when the port has no NPU left or is released. TX
// statistics are keyed by NPU and follow each one in follow_npu.
void srv_l2bridgeport_l2intfrxstats_update(const srv_l2bridgeport_st& port, bool attach) {
  const KeyObject<srv_l2intfrxstats_st> stats({.stats_type = l2_rx_stats_type, .ifhandle = port.bport_ifh});
  if (stats != nullptr) set_circuit(*stats, port, attach);
  if (const tuk_gulvatno rc = tuk_srv_l2intfrxstats_update(stats))
    TRACE(VOG_L2BRIDGEPORT_ERROR__, "RX statistics not written", port.trans_id, port.bport_ifh, attach, rc);
}

void srv_l2bridgeport_l2intftxstats_update(const srv_l2bridgeport_st& port, uint32_t npu, bool attach) {
  const KeyObject<srv_l2intftxstats_st> stats(
      {.stats_type = l2::main_service.number, .ifhandle = port.bport_ifh, .npu_id = npu});
  if (stats != nullptr) set_circuit(*stats, port, attach);
  if (const tuk_gulvatno rc = tuk_srv_l2intftxstats_update(stats))
    TRACE(VOG_L2BRIDGEPORT_ERROR__, "TX statistics not written", port.trans_id, port.bport_ifh, npu, attach, rc);
}

// What the port has at present, used when an NPU joins or leaves. follow_wide_data instead works
// out what has changed. A `l2_sc_policer_id` of `no_policer` or above counts as no policer.
uint32_t wide_data_kinds(const srv_l2bridgeport_st& port) {
  return (bport::has_flag(port, bport_flag_mac_secure) ? wide_data_flag : 0) +
         ((port.l2_proto & l2_proto_bits) != 0 ? wide_data_proto : 0) +
         (port.l2_sc_policer_id < no_policer ? wide_data_policer : 0);
}

// An NPU that the port reaches, or leaves: its TX statistics, and on the second generation its ext-LIF's wide data.
void follow_npu(srv_l2bridgeport_st& port, uint32_t npu, bool joins) {
  srv_l2bridgeport_l2intftxstats_update(port, npu, joins);
  if (!bport::is_gen2()) return;
  // A port with none of the kinds skips the ext-LIF write. Leaving passes `clear`, which takes the
  // MAC-secure flag and the policer off that NPU's ext-LIF.
  if (const uint32_t kinds = wide_data_kinds(port))
    srv_l2bridgeport_widedata_ext_info_update(&port, npu, kinds, !joins);
}

// A failed walk is traced and not returned, so the callers carry on with their remaining steps.
void walk_bvi_members(const srv_l2bridgeport_st& port, uint64_t npu_mask, bool remove) {
  if (const tuk_gulvatno rc = tuk_bvi_bport_npu_walk(npu_mask, port.bport_ifh, port.bvi_ifh, remove ? 1 : 0))
    TRACE(VOG_L2BRIDGEPORT_ERROR__, "BVI members not walked", port.trans_id, port.bport_ifh, npu_mask, remove, rc);
}

// Protection modes 3 and 5 protect on the first generation alone: mode 5 always, mode 3 in some load-balancing modes.
bool uses_first_generation_mode(const srv_l2bridgeport_st& port) {
  return port.protection_mode == 3 || port.protection_mode == 5;
}

bool first_generation_protects(const srv_l2bridgeport_st& port) {
  if (bport::is_gen2()) return false;
  const uint8_t lb = port.evpn_lb_mode;
  // Mode 3 with load-balancing mode 2 is protected; mode 3 with 0 or 4 is not. Mode 5 is protected
  // whatever `evpn_lb_mode` holds.
  return port.protection_mode == 5 || (port.protection_mode == 3 && (lb == 1 || lb == 2 || lb == 3 || lb == 5));
}

bool mode4_protects(const srv_l2bridgeport_st& port) {
  return port.protection_mode == 4 && !bport::has_flag(port, bport_flag_mode4_unprotected);
}

// The NPUs that the BVI's members gain and lose in an update.
struct BviMembership {
  uint64_t joins = 0;
  uint64_t leaves = 0;
};

// Goes over the NPUs in `change_npu_mask`, so srv_l2bridgeport_derive_npu_masks must have run on
// the same pair of ports. It returns the BVI's share of the change for follow_bvi and handles
// statistics and wide data itself.
BviMembership follow_member_npus(srv_l2bridgeport_st& port, const srv_l2bridgeport_st& old,
                                 const uint32_t* member_flags) {
  BviMembership bvi;
  for (const uint32_t npu : npus_of(port.change_npu_mask)) {
    uint32_t left = 0;
    uint32_t joined = 0;
    // The old port's `member_count` decides how to look at the change: a single port is compared
    // by its NPU masks, a port with members slot by slot, and then only in the slots that
    // `member_flags` marks.
    if (old.member_count == 1) {
      left = old.npu_mask != 0 && port.npu_mask == 0;
      // Also an NPU that the port moves to straight from another: it joins there as a create would.
      joined = !has_npu(old.npu_mask, npu) && has_npu(port.npu_mask, npu);
    } else {
      for (uint32_t slot = 0; slot < max_members && member_flags != nullptr; ++slot) {
        // Reads the slot's NPU by value without testing its set flag. For a member that has just
        // left, srv_l2bridgeport_derive_npu_masks cleared the flag but the value still says where
        // the member was.
        if (member_flags[slot] == 0 || port.npu_id_array[slot] != npu) continue;
        left += old.bm_state[slot] != member_none && port.bm_state[slot] == member_none;
        joined += port.bm_state.is_set(slot) && port.bm_state[slot] != member_none;
      }
    }
    if (joined != 0) bvi.joins |= npu_bit(npu);
    // An NPU leaves the BVI only when its last configured member has gone. With slots 3 and 7 both
    // on NPU 1, the departure of slot 3 leaves slot 7 there, so NPU 1 is not put in `leaves`.
    if (old.member_count != 1 && left != 0 && bport::members_on(port, npu, /*active_only=*/false).empty())
      bvi.leaves |= npu_bit(npu);

    const bool was_on = has_npu(old.npu_mask, npu);
    const bool is_on = has_npu(port.npu_mask, npu);
    // Statistics and wide data depend on whether the port is on the NPU at all, not on single
    // members. A member that comes or goes on an NPU that the port keeps changes nothing here.
    if (was_on != is_on) follow_npu(port, npu, /*joins=*/is_on);
  }
  return bvi;
}

void follow_bvi(srv_l2bridgeport_st& port, const srv_l2bridgeport_st& old, const BviMembership& bvi) {
  if (!in_bvi_mode_1()) return;
  if (port.bvi_if_configured != 0) {
    // The members are walked before the BVI's RX statistics are brought up to date below, the same
    // order as in srv_l2bridgeport_reserve_id.
    if (bvi.joins != 0) walk_bvi_members(port, bvi.joins, /*remove=*/false);
    if (bvi.leaves != 0) walk_bvi_members(port, bvi.leaves, /*remove=*/true);
  }
  // The statistics are created or updated when the BVI is newly configured or when the port's NPUs
  // have changed, and removed when the BVI has gone. If neither the BVI nor the NPUs changed,
  // neither branch runs.
  if (port.bvi_if_configured != 0 &&
      (port.bvi_if_configured != old.bvi_if_configured || port.npu_mask != old.npu_mask)) {
    tuk_srv_bvi_l3intfrxstats_cre_del_upd(&port, port.npu_mask, /*remove=*/0);
  } else if (port.bvi_if_configured == 0 && old.bvi_if_configured != 0) {
    tuk_srv_bvi_l3intfrxstats_cre_del_upd(&port, port.npu_mask, /*remove=*/1);
  }
}

void follow_wide_data(srv_l2bridgeport_st& port, const srv_l2bridgeport_st& old) {
  if (!bport::is_gen2()) return;
  // The flag kind comes from the update request, since `bport_op_wide_data` announces it; protocol
  // and policer are found by comparing old and new. The XOR keeps only bits that differ: 0x41
  // against 0x40 gives 0x01, so the protocol is written.
  const uint32_t kinds = ((bport::update_op(port) & bport_op_wide_data) != 0 ? wide_data_flag : 0) +
                         (((port.l2_proto ^ old.l2_proto) & l2_proto_bits) != 0 ? wide_data_proto : 0) +
                         (port.l2_sc_policer_id != old.l2_sc_policer_id ? wide_data_policer : 0);
  if (kinds == 0) return;
  for (const uint32_t npu : npus_of(port.npu_mask)) srv_l2bridgeport_widedata_ext_info_update(&port, npu, kinds, 0);
}

void follow_protection(srv_l2bridgeport_st& port, const srv_l2bridgeport_st& old) {
  // A port that stays protected goes through the add again, and srv_l2bridgeport_l2protect_handle
  // decides whether there is anything to write. Protection is taken away only if the old port had
  // it and the new one does not.
  if (bport::is_protected(port)) {
    srv_l2bridgeport_l2protect_handle(&port, bport::protection_changed(port, old) ? 1 : 0, /*add=*/1);
  } else if (bport::is_protected(old)) {
    srv_l2bridgeport_l2protect_handle(&port, /*changed=*/1, /*add=*/0);
  }
}

// Works for both kinds of protection object, which are keyed alike by group and instance. Copies
// the per-NPU failover ids into `l2intf`; the caller writes the interface.
template <class Protection>
tuk_gulvatno copy_failover_ids(const srv_l2bridgeport_st& port, srv_l2intf_st& l2intf, uint32_t& lookup_id, bool add) {
  const KeyObject<Protection> protection({.group_id = port.protect_group, .instance_id = port.protect_id});
  const tuk_gulvatno rc = vog_obj_get(protection);
  // A missing object is an error only when protection is being added. On removal it may already be
  // gone, and the removal goes on with lookup id 0.
  if (rc != result_ok && add) {
    return FAILURE(rc, VOG_L2BRIDGEPORT_ERROR__, "protection object not found", port.trans_id, port.bport_ifh,
                   port.protection_mode, port.protect_group, port.protect_id);
  }
  // Compiled only for a protection type that has an `l2_lookup_id`. For the other type,
  // `lookup_id` keeps the 0 that srv_l2bridgeport_l2protect_handle starts with.
  if constexpr (requires { protection->l2_lookup_id; })
    lookup_id = rc == result_ok ? protection->l2_lookup_id.get() : 0;
  if (!add) return result_ok;
  for (uint32_t npu = 0; npu < max_npu_count(); ++npu) {
    // The ingress id's set flag decides for both directions. An NPU without one has its ids
    // forgotten, so the interface does not keep failover ids from an earlier association.
    if (protection->ing_failover_id.is_set(npu)) {
      l2intf.ing_failover_id.set(npu, protection->ing_failover_id[npu]);
      l2intf.egr_failover_id.set(npu, protection->egr_failover_id[npu]);
    } else {
      forget(l2intf.ing_failover_id, npu);
      forget(l2intf.egr_failover_id, npu);
    }
  }
  return result_ok;
}

}  // namespace

namespace bport {

tuk_gulvatno write_learn_fec(const srv_l2bridgeport_st& port, Fec fec, uint32_t fec_id, bool replace) {
  // `fec` is the function's own copy, so setting `replace` does not touch the caller's.
  fec.replace = replace;
  if (const int rc = write_fec(fec, fec_id); rc < 0) {
    return FAILURE(code_of(rc), VOG_L2BRIDGEPORT_ERROR__, "learn FEC not written", port.trans_id, fec.npu,
                   port.bport_ifh, fec_id, fec.protecting);
  }
  TRACE(VOG_L2BRIDGEPORT_EVENT__, "learn FEC written", port.trans_id, fec.npu, port.bport_ifh, fec_id, fec.protecting);
  return result_ok;
}

Fec learn_fec_of(const srv_l2bridgeport_st& port, uint32_t npu) {
  return has_fec_pair(port) ? primary_learn_fec(port, npu) : unprotected_learn_fec(port, npu);
}

bool is_protected(const srv_l2bridgeport_st& port) {
  return port.protection_mode == erp_protection || mode4_protects(port) || first_generation_protects(port);
}

// Whether a protected port must be associated afresh.
bool protection_changed(const srv_l2bridgeport_st& port, const srv_l2bridgeport_st& old) {
  // A port that was not protected before has no association to keep. Past this line, the old port
  // is known to be protected.
  if (!bport::is_protected(old)) return true;
  const auto same_kind = [&] {
    if (port.protection_mode == erp_protection && old.protection_mode == erp_protection) return true;
    if (mode4_protects(port) && mode4_protects(old)) return true;
    return !is_gen2() && uses_first_generation_mode(port) && uses_first_generation_mode(old);
  };
  // Groups are compared only between modes of one kind, where the numbers refer to the same sort
  // of object: an ERP group 5 and a mode 4 group 5 are not the same group.
  if (same_kind() && port.protect_group != old.protect_group) return true;
  if (!is_gen2() && uses_first_generation_mode(port) && port.evpn_lb_mode != old.evpn_lb_mode) {
    // Load-balancing modes 0 and 4 are treated as equal. In mode 5, a change from 0 to 4 does not
    // call for a new association by this rule, while 0 to 2 does.
    const auto plain = [](uint8_t lb) { return lb == 0 || lb == 4; };
    if (!(plain(port.evpn_lb_mode) && plain(old.evpn_lb_mode))) return true;
  }
  const auto erp_or_mode4 = [](const srv_l2bridgeport_st& side) {
    // Distinct numbers for ERP and mode 4, and 0 for the rest, so the comparison below is true
    // only for a switch directly between ERP and mode 4.
    return side.protection_mode == erp_protection ? 1 : mode4_protects(side) ? 2 : 0;
  };
  return erp_or_mode4(port) != 0 && erp_or_mode4(old) != 0 && erp_or_mode4(port) != erp_or_mode4(old);
}

bool is_discard_exempt(const srv_l2bridgeport_st& port) {
  if (port.protection_mode == erp_protection || mode4_protects(port)) return true;
  // Narrower than first_generation_protects: load-balancing modes 1 and 5 can make a mode 3 port
  // protected, but do not exempt it from discard.
  return !is_gen2() && uses_first_generation_mode(port) && (port.evpn_lb_mode == 2 || port.evpn_lb_mode == 3);
}

bool skips_learn_info(const srv_l2bridgeport_st& port) {
  return port.protection_mode == erp_protection && !dnxsdk_is_hqos_enabled();
}

std::vector<uint32_t> members_on(const srv_l2bridgeport_st& port, uint32_t npu, bool active_only) {
  if (port.member_count == 0) return {};
  if (port.member_count == 1) return {0};
  // A member that leaves empties its slot but keeps the others' slots: members stand in any slot.
  std::vector<uint32_t> slots;
  for (uint32_t slot = 0; slot < max_members; ++slot) {
    // A slot whose state was never set is skipped, whatever value it holds. For slot 2 in state 3
    // and slot 5 in state 1, both on the asked NPU, `active_only` gives {2}, and without it the
    // result is {2, 5}.
    if (!port.bm_state.is_set(slot) || port.npu_id_array[slot] != npu) continue;
    if (active_only ? port.bm_state[slot] == member_active : port.bm_state[slot] != member_none) slots.push_back(slot);
  }
  return slots;
}

}  // namespace bport

int srv_l2bridgeport_fec_id_allocate(srv_l2bridgeport_t port, uint32_t npu, uint32_t is_protected) {
  uint32_t fec = allocate_fec_id;
  // A pair takes two ids in one reservation, since the protecting FEC is addressed as
  // `learn_fec_id` + 1. The port's field is written only on success, so a failure leaves its
  // earlier value in place.
  const int rc = reserve_fec_ids({.npu = npu,
                                  .pair = is_protected != 0,
                                  .count = is_protected != 0 ? 2U : 1U,
                                  .general = false,
                                  .owner = FecOwner::l2bridgeport},
                                 fec);
  if (rc >= 0) port->learn_fec_id.set(fec);
  return rc;
}

int srv_l2bridgeport_l3_fec_delete(srv_l2bridgeport_t port, uint32_t npu, uint32_t count, uint32_t fec_id) {
  int rc = 0;
  for (uint32_t k = 0; k < count; ++k) {
    // Deletes the FECs but keeps their ids reserved; release_learn_fecs frees them afterwards. For
    // `fec_id` 100 and `count` 2 it deletes 100 and then 101.
    rc = dnxsdk_l3_fec_delete(port->trans_id, npu, fec_id + k, is_retry(port), /*keep_id=*/true,
                              owner_id(FecOwner::l2bridgeport));
  }
  return rc;
}

tuk_gulvatno srv_l2bridgeport_allocate_fec_internal(uint32_t npu, srv_l2bridgeport_t port, uint32_t replace) {
  if (!bport::has_fec_pair(*port)) {
    return bport::write_learn_fec(*port, unprotected_learn_fec(*port, npu), port->learn_fec_id, replace != 0);
  }
  // The protecting FEC is written first, and a failure returns before the primary is touched, so
  // the primary is not written without its partner. With `learn_fec_id` 100, FEC 101 is written
  // and then 100.
  if (const tuk_gulvatno rc =
          bport::write_learn_fec(*port, failover_learn_fec(*port, npu), port->learn_fec_id + 1, replace != 0))
    return rc;
  return bport::write_learn_fec(*port, primary_learn_fec(*port, npu), port->learn_fec_id, replace != 0);
}

// Must run before the other steps of an update, which read these masks. `bport_npu_mask` gets the
// NPUs that the port is on, `change_npu_mask` those where a member came or went, and
// `vrrp_change_npu_mask` those where the set of active members changed.
void srv_l2bridgeport_derive_npu_masks(srv_l2bridgeport_t port, srv_l2bridgeport_t old) {
  uint64_t bport_mask = 0;
  uint64_t change_mask = 0;
  uint64_t vrrp_mask = 0;
  if (old->member_count == 1) {
    bport_mask = port->npu_mask;
    // The XOR marks both ends of a move: from NPU 0 (mask 0b01) to NPU 1 (0b10) gives 0b11, so one
    // NPU is cleaned up and the other set up in the same update. The VRRP mask stays 0 in this
    // branch.
    change_mask = old->npu_mask ^ port->npu_mask;
  } else {
    for (uint32_t slot = 0; slot < max_members; ++slot) {
      // The mask drops the bit of an NPU number outside the supported range, so such a slot adds
      // nothing to the masks.
      const uint64_t bit = npu_bit(port->npu_id_array[slot]) & npus_below(max_npus);
      const uint32_t before = old->bm_state[slot];
      const uint32_t now = port->bm_state[slot];
      const bool joins =
          (!old->bm_state.is_set(slot) && port->bm_state.is_set(slot)) || (before == member_none && now != member_none);
      // A slot that is set for the first time with state 0 also lands here, and then adds to none
      // of the masks.
      if (joins) {
        if (now != member_none) bport_mask |= bit, change_mask |= bit;
        if (now == member_active) vrrp_mask |= bit;
      } else if (before != member_none && now == member_none) {
        change_mask |= bit;
        vrrp_mask |= bit;
        // Only the flags go: later steps of the update still read where the member was.
        port->npu_id_array.clear(slot);
        port->pp_port_array.clear(slot);
      } else if (before != member_none && now != member_none) {
        bport_mask |= bit;
        // A member that stays but goes from state 3 to 1, or from 1 to 3, matters to VRRP alone.
        // Its NPU goes into the VRRP mask but not into `change_npu_mask`.
        if (before != now && (before == member_active || now == member_active)) vrrp_mask |= bit;
      }
    }
  }
  port->bport_npu_mask.set(bport_mask);
  port->change_npu_mask.set(change_mask);
  port->vrrp_change_npu_mask.set(vrrp_mask);
  // An empty mask keeps its value 0 but loses its set flag, so the update does not carry it as a
  // changed field.
  if (change_mask == 0) port->change_npu_mask.clear();
  if (vrrp_mask == 0) port->vrrp_change_npu_mask.clear();
}

tuk_gulvatno srv_l2bridgeport_protection_info_update(srv_l2bridgeport_t port, uint32_t* lookup_id, uint32_t changed,
                                                     uint32_t add) {
  const KeyObject<srv_l2intf_st> l2intf({.intf = port->bport_ifh});
  if (const tuk_gulvatno rc = tuk_srv_l2intf_get(l2intf)) {
    return FAILURE(rc, VOG_L2BRIDGEPORT_ERROR__, "L2 interface not found", port->trans_id, port->bport_ifh);
  }
  // The lookup id is taken first: the ERP lookup is written with it even when the interface needs no change.
  const tuk_gulvatno rc = port->protection_mode == erp_protection
                              ? copy_failover_ids<srv_erpl2protect_st>(*port, *l2intf, *lookup_id, add != 0)
                              : copy_failover_ids<srv_l2protect_st>(*port, *l2intf, *lookup_id, add != 0);
  if (rc != result_ok) return rc;
  // Nothing to write if the interface is already protected, the association is the same and no NPU
  // has changed. An added NPU still needs the write, because its failover ids have just been
  // copied into `l2intf`.
  if (add != 0 && l2intf->is_protected != 0 && changed == 0 && port->change_npu_mask == 0) return result_ok;

  l2intf->protect_info_changed.set(changed != 0);
  l2intf->bport_change_npu_mask.set(port->change_npu_mask);
  l2intf->is_protected.set(add != 0);
  l2intf->protection_mode.set(port->protection_mode);
  l2intf->evpn_lb_mode.set(port->evpn_lb_mode);
  l2intf->l2_intf_update_op.set(l2intf_op_protection);
  if (const tuk_gulvatno update = tuk_srv_l2intf_update(l2intf)) {
    return FAILURE(update, VOG_L2BRIDGEPORT_ERROR__, "L2 interface protection not written", port->trans_id,
                   port->bport_ifh, add);
  }
  return result_ok;
}

tuk_gulvatno srv_l2bridgeport_l2protect_handle(srv_l2bridgeport_t port, uint32_t changed, uint32_t add) {
  // An add is skipped for a port without NPUs, and for one already associated when neither the
  // protection nor the NPUs changed. A removal is never skipped here.
  if (add != 0 &&
      (port->npu_mask == 0 || (changed == 0 && port->bport_prot_associated != 0 && port->change_npu_mask == 0))) {
    return result_ok;
  }
  uint32_t lookup_id = 0;
  if (const tuk_gulvatno rc = srv_l2bridgeport_protection_info_update(port, &lookup_id, changed, add)) return rc;
  port->bport_prot_associated.set(add != 0);

  // Only an ERP ring steers the port's L2 lookups.
  if (first_generation_protects(*port) || mode4_protects(*port) || dnxsdk_is_hqos_enabled()) return result_ok;
  const uint32_t lif_gport = vlan_port_gport(port->gport_lif);
  // The lookup is written on every NPU of the card within the limit, not only on those in the
  // port's mask. The first failure ends the loop and is returned.
  for (uint32_t npu = 0; npu < max_npu_count(); ++npu) {
    if (const int rc = dnxsdk_l2_update_erp_l2_lookup_info(port->trans_id, npu, lif_gport, lookup_id, add); rc < 0) {
      return FAILURE(code_of(rc), VOG_L2BRIDGEPORT_ERROR__, "ERP lookup not written", port->trans_id, npu,
                     port->bport_ifh, lookup_id, add);
    }
  }
  return result_ok;
}

tuk_gulvatno srv_l2bridgeport_l2vpnstats_create(srv_l2bridgeport_t port) {
  const KeyObject<srv_l2vpnstats_st> stats({.key = port->xid});
  if (stats == nullptr) {
    return FAILURE(result_no_memory, VOG_L2BRIDGEPORT_ERROR__, "L2VPN statistics not created", port->trans_id,
                   port->bport_ifh, port->xid);
  }
  stats->is_ac_seg.set(1);
  stats->ac_ifh.set(port->bport_ifh);
  stats->npu_mask.set(port->npu_mask);
  stats->orphan_flag.set(1);
  // The object is keyed by the circuit id alone, so one may already exist; this option then
  // updates it instead of failing the create.
  stats->create_opt = vog_create_or_update;
  if (const tuk_gulvatno rc = tuk_srv_l2vpnstats_create(stats)) {
    return FAILURE(rc, VOG_L2BRIDGEPORT_ERROR__, "L2VPN statistics not created", port->trans_id, port->bport_ifh,
                   port->xid);
  }
  return result_ok;
}

tuk_gulvatno srv_l2bridgeport_l2vpnstats_delete(srv_l2bridgeport_t port) {
  if (const tuk_gulvatno rc = tuk_srv_l2vpnstats_delete(KeyObject<srv_l2vpnstats_st>({.key = port->xid}))) {
    return FAILURE(rc, VOG_L2BRIDGEPORT_ERROR__, "L2VPN statistics not deleted", port->trans_id, port->bport_ifh,
                   port->xid);
  }
  return result_ok;
}

// Takes either port as null: no `old` on a create, no `port` on a release. It serves the first
// generation only; on the second, the protocol is part of the wide data.
tuk_gulvatno srv_l2bridgeport_extlif_l2_proto_update(srv_l2bridgeport_t port, srv_l2bridgeport_t old) {
  if (bport::is_gen2()) return result_ok;
  const uint16_t proto = port != nullptr ? port->l2_proto.get() : 0;
  if (port != nullptr && proto == 0 && old == nullptr) return result_ok;
  // An unchanged protocol on unchanged NPUs needs no write. If only the NPUs changed, the loop
  // still has to run, to set the new ones and clear those that were left.
  if (port != nullptr && old != nullptr && proto != 0 && proto == old->l2_proto && port->npu_mask == old->npu_mask)
    return result_ok;
  const srv_l2bridgeport_st& any = port != nullptr ? *port : *old;
  const uint64_t new_mask = port != nullptr ? port->npu_mask.get() : 0;
  const uint64_t old_mask = old != nullptr ? old->npu_mask.get() : 0;
  for (uint32_t npu = 0; npu < max_npu_count(); ++npu) {
    if (!has_npu(new_mask | old_mask, npu)) continue;
    const KeyObject<srv_extlif_st> extlif({.ifhandle = any.bport_ifh, .npu_id = npu});
    // NPUs of either mask are visited, and one that is only in the old mask gets 0. With old mask
    // 0b01, new mask 0b10 and protocol 0x41, NPU 0 is written 0 and NPU 1 is written 0x41.
    if (extlif != nullptr) extlif->l2_proto.set(has_npu(new_mask, npu) ? proto : 0);
    if (const tuk_gulvatno rc = tuk_srv_extlif_update(extlif))
      TRACE(VOG_L2BRIDGEPORT_ERROR__, "ext-LIF L2 protocol not written", any.trans_id, npu, any.bport_ifh, rc);
  }
  return result_ok;
}

tuk_gulvatno srv_l2bridgeport_widedata_ext_info_update(srv_l2bridgeport_t port, uint32_t npu, uint32_t kinds,
                                                       uint32_t clear) {
  if (!bport::is_gen2()) return result_ok;
  const KeyObject<srv_extlif_st> extlif({.ifhandle = port->bport_ifh, .npu_id = npu});
  if (extlif == nullptr) {
    return FAILURE(result_no_memory, VOG_L2BRIDGEPORT_ERROR__, "ext-LIF wide data not written", port->trans_id, npu,
                   port->bport_ifh, kinds, clear);
  }
  if (clear != 0) port->l2_proto.set(port->l2_proto & ~l2_proto_first);
  // Protocol and MAC-secure are written together even when only one of the two kinds is asked for.
  // The policer fields are touched only for their own kind.
  if ((kinds & (wide_data_flag | wide_data_proto)) != 0) {
    extlif->l2_proto.set(port->l2_proto);
    extlif->mac_secure.set(clear == 0 && bport::has_flag(*port, bport_flag_mac_secure));
  }
  if ((kinds & wide_data_policer) != 0) {
    const bool valid = clear == 0 && port->l2_sc_policer_id < no_policer;
    extlif->l2_sc_policer_valid.set(valid);
    // The id is 0 whenever it is not valid, so readers must go by `l2_sc_policer_valid` and not by
    // the id.
    extlif->l2_sc_policer_id.set(valid ? port->l2_sc_policer_id.get() : 0);
  }
  if (const tuk_gulvatno rc = tuk_srv_extlif_update(extlif)) {
    return FAILURE(rc, VOG_L2BRIDGEPORT_ERROR__, "ext-LIF wide data not written", port->trans_id, npu, port->bport_ifh,
                   kinds, clear);
  }
  return result_ok;
}

uint32_t l2bridgeport_find_active_on_np(uint32_t npu, uint32_t* out_idx, srv_l2bridgeport_t port) {
  const std::vector<uint32_t> slots = bport::members_on(*port, npu, /*active_only=*/true);
  // The caller's array must have room for every slot found, up to `max_members`. Only the first
  // entries, as many as the returned count, are written.
  std::ranges::copy(slots, out_idx);
  return slots.size();
}

uint32_t l2bridgeport_find_conf_on_np(uint32_t npu, uint32_t* out_idx, srv_l2bridgeport_t port) {
  const std::vector<uint32_t> slots = bport::members_on(*port, npu, /*active_only=*/false);
  std::ranges::copy(slots, out_idx);
  return slots.size();
}

tuk_gulvatno srv_l2bridgeport_reserve_id(srv_l2bridgeport_t port) {
  cache_npu_kind();
  // Valid only with both an L2 interface and at least one NPU. srv_l2bridgeport_release_id uses
  // this value to decide whether the interface's steps have to be undone.
  port->l2intf_valid.set(port->l2intf_refkey.is_set() && port->npu_mask != 0);

  // The only step whose failure fails the reservation. The later ones trace their errors, and the
  // port is kept.
  if (const tuk_gulvatno rc = reserve_learn_fecs(*port, bport::in_native_mode() && is_ves_port(*port))) {
    // What was taken went back: nothing is left to release.
    forget(port->learn_fec_id);
    return rc;
  }
  srv_l2bridgeport_l2vpnstats_create(port);
  // A port without an interface or NPU has its learn FECs and L2VPN statistics by now. The rest
  // waits until an update brings the port to an NPU.
  if (port->l2intf_valid == 0) return result_ok;

  if (bport::is_protected(*port)) srv_l2bridgeport_l2protect_handle(port, /*changed=*/1, /*add=*/1);
  if (in_bvi_mode_1() && port->bvi_if_configured != 0) {
    // The BVI's RX statistics are created only once its members have been walked successfully.
    if (tuk_bvi_bport_npu_walk(port->npu_mask, port->bport_ifh, port->bvi_ifh, /*remove=*/0) == result_ok) {
      tuk_srv_bvi_l3intfrxstats_cre_del_upd(port, port->npu_mask, /*remove=*/0);
    } else {
      TRACE(VOG_L2BRIDGEPORT_ERROR__, "BVI members not walked", port->trans_id, port->bport_ifh, port->npu_mask);
    }
  }
  srv_l2bridgeport_l2intfrxstats_update(*port, /*attach=*/true);
  srv_l2bridgeport_extlif_l2_proto_update(port, nullptr);
  for (const uint32_t npu : npus_of(port->npu_mask)) follow_npu(*port, npu, /*joins=*/true);
  return result_ok;
}

// Fails, having given back what it took, only when the new learn FECs cannot be had.
tuk_gulvatno srv_l2bridgeport_update_reserve_id(srv_l2bridgeport_t port, srv_l2bridgeport_t old,
                                                uint32_t* member_flags) {
  srv_l2bridgeport_derive_npu_masks(port, old);
  bool attached = false;
  if (port->l2intf_refkey.is_set() && port->npu_mask != 0) {
    port->l2intf_valid.set(1);
    // True only if the port gets its interface in this update. It is remembered so that a failed
    // FEC reservation can detach the RX statistics again.
    attached = old->l2intf_valid == 0;
    if (attached) srv_l2bridgeport_l2intfrxstats_update(*port, /*attach=*/true);
  }
  if (port->sys_port != old->sys_port || port->encap_id != old->encap_id)
    port->bport_update_op.set(bport::update_op(*port) | bport_op_destination);
  // New ids are needed only when the number of FECs changes. A move between `fec_protect_mode` 1
  // and 2 keeps its pair, while 0 to 1 reserves two new ids. VES labels are left out of the
  // reservation because move_ves_label deals with them below.
  if (bport::has_fec_pair(*port) != bport::has_fec_pair(*old)) {
    if (const tuk_gulvatno rc = reserve_learn_fecs(*port, /*with_ves_labels=*/false)) {
      // The update is discarded: the counters go back to the circuit-less port that stays.
      if (attached) srv_l2bridgeport_l2intfrxstats_update(*port, /*attach=*/false);
      // The reservation may have overwritten the id in `port`, while the old FECs are still in
      // place, so the old id is put back.
      port->learn_fec_id.set(old->learn_fec_id);
      return rc;
    }
  }
  move_ves_label(*port, *old);
  if (port->l2intf_valid.is_set() && port->l2intf_valid == 0) return result_ok;

  // These steps read `change_npu_mask`, directly or through the functions they call, and so depend
  // on the derivation at the start. `bvi` has to be collected before follow_bvi can use it.
  follow_protection(*port, *old);
  srv_l2bridgeport_extlif_l2_proto_update(port, old);
  const BviMembership bvi = follow_member_npus(*port, *old, member_flags);
  follow_wide_data(*port, *old);
  follow_bvi(*port, *old, bvi);
  return result_ok;
}

tuk_gulvatno srv_l2bridgeport_update_release_id(srv_l2bridgeport_t port, srv_l2bridgeport_t old) {
  // Static MACs that waited for this port, as the old port's flag records, are programmed now.
  // This applies only to an EVPN port without `bport_flag_flush_attr`, and only while MAC learning
  // is enabled.
  if (G_mac_learn_enabled[0] != 0 && bport::has_flag(*port, bport_flag_evpn) &&
      !bport::has_flag(*port, bport_flag_flush_attr) && bport::has_flag(*old, bport_flag_static_macs)) {
    srv_program_l2macstatic();
  }
  if (flush_db_set == 1) srv_l2bridge_program_bvi_mac_from_flush_db();
  // The other half of the reservation in srv_l2bridgeport_update_reserve_id: `port` already holds
  // the new ids, so the old ones are taken from `old`. Both sets stay reserved between the two
  // phases.
  if (bport::has_fec_pair(*port) != bport::has_fec_pair(*old)) release_learn_fecs(*port, *old);
  // The port has left its last NPU: its RX counters are detached and the interface is marked not
  // valid, so that a later update which brings an NPU back attaches it afresh.
  if (port->l2intf_refkey.is_set() && port->npu_mask == 0) {
    srv_l2bridgeport_l2intfrxstats_update(*port, /*attach=*/false);
    port->l2intf_valid.set(0);
    port->l2intf_refkey.clear();
  }
  if (port->npu_mask == 0) {
    forget(port->next_obj);
  }
  // The requests are used up. Left in place, they would be taken for part of the next update.
  port->bport_update_op.set(0);
  port->change_npu_mask.set(0);
  port->flush_req.set(0);
  return result_ok;
}

tuk_gulvatno srv_l2bridgeport_release_id(release_id_ctx_t* ctx) {
  srv_l2bridgeport_t port = vog_srv_base_to_l2bridgeport(ctx->obj);
  // Undoes what srv_l2bridgeport_reserve_id or a later update set up for the interface. A port
  // that is not attached goes straight to its learn FECs and L2VPN statistics.
  if (port->l2intf_valid != 0) {
    // With no new port, the protocol is written as 0 on the NPUs in this port's mask.
    srv_l2bridgeport_extlif_l2_proto_update(nullptr, port);
    if (in_bvi_mode_1() && port->bvi_if_configured != 0) {
      // The reverse of the order on creation: the BVI's RX statistics go first, then its members.
      tuk_srv_bvi_l3intfrxstats_cre_del_upd(port, port->npu_mask, /*remove=*/1);
      walk_bvi_members(*port, port->npu_mask, /*remove=*/true);
    }
    if (bport::is_protected(*port)) srv_l2bridgeport_l2protect_handle(port, /*changed=*/1, /*add=*/0);
    srv_l2bridgeport_l2intfrxstats_update(*port, /*attach=*/false);
    for (const uint32_t npu : npus_of(port->npu_mask)) follow_npu(*port, npu, /*joins=*/false);
  }
  // A port whose learn FECs were never had took no VES label either.
  release_learn_fecs(*port, *port, bport::in_native_mode() && is_ves_port(*port) && port->ves_label != 0);
  srv_l2bridgeport_l2vpnstats_delete(port);
  return result_ok;
}
