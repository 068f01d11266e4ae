// Pseudowire (PWE) ports of L2 services, one NPU a call. A point-to-point port is a PWE port: an in-LIF, a label
// lookup and a PWE encapsulation. A VPLS port is also a bridge port of the service's VSI and a member of its flood
// group, through a flood or replication encapsulation. A replication port is only an encapsulation that multicast
// replicates into. Each kind has a first-generation and a second-generation form.
#include <cstring>

#include "common/callbacks.h"
#include "common/fields.h"
#include "common/gport.h"
#include "common/npu.h"
#include "common/undo.h"
#include "l2/l2bridge.h"
#include "l2vpn/mplspweport.h"
#include "sdk/bridge_port.h"
#include "sdk/extlif.h"
#include "sdk/l2_port.h"
#include "sdk/lif.h"
#include "sdk/mpls_encap.h"
#include "sdk/pseudowire.h"
#include "sdk/resource_stats.h"
#include "sdk/tm.h"

namespace {

// The port's kind picks its whole path in program_mplspweport_hw and in srv_mplspweport_delete. A
// value other than these three programs nothing, deletes nothing and still counts as success.
constexpr uint8_t pwe_type_point_to_point = 0;
constexpr uint8_t pwe_type_vpls = 2;
constexpr uint8_t pwe_type_replication = 3;

// The local port through which a VPLS port is a bridge port and a flood member: port 144.
constexpr uint32_t flood_port_gport = 0x4000090;
// Keeps the low 28 bits of an id handed to the flood group, so the top four never reach the SDK
// there: 0x1400002A becomes 0x0400002A.
constexpr uint32_t member_mask = 0x0FFFFFFF;

// Purposes of the platform's reserved encapsulation ids.
constexpr uint32_t vpls_reserved_gen1 = 17;
constexpr uint32_t vpls_reserved_gen2 = 8;
constexpr uint32_t replication_reserved = 8;

// Bits of `port_flags` and `upd_flags`.
constexpr uint8_t has_forwarding_data = 0x01;
// A bit of `port_flags`. It is passed on masked but not shifted, so the SDK calls get 4 or 0, not
// 1 or 0.
constexpr uint8_t uuc_block_flag = 0x04;
// This bit and the three below are read from `upd_flags`. Apart from flush_macs they matter on an
// update alone, because a create runs its steps whatever they say.
constexpr uint8_t redo_uuc_block = 0x02;
constexpr uint8_t flush_macs = 0x08;
constexpr uint8_t redo_port = 0x10;
constexpr uint8_t redo_encap = 0x20;
// A bit of `pwe_flags` that is read here for the trace alone; the SDK calls get the flags whole.
constexpr uint32_t traced_pwe_flag = 0x10;

// Must stay nonzero, since inlif_data_of answers 0 for a LIF without forwarding data.
constexpr uint32_t inlif_forwarding_data = 4;
constexpr uint32_t widedata_kind_lif = 2;
// The status that the wide-data update leaves in its value. Any other status means that the number
// of entries did not change, and nothing is booked.
constexpr uint32_t widedata_added = 1;
constexpr uint32_t widedata_removed = 2;

// How the entries appear in the resource accounts.
constexpr uint32_t encap_kind = 14;
constexpr uint32_t tunnel_encap_kind = 1;
constexpr uint32_t pwe_encap_kind = 0;
constexpr uint32_t isem1_kind = 5;
constexpr uint32_t isem2_kind = 6;
constexpr uint32_t port_in_lif_kind = 9;
constexpr uint32_t created_in_lif_kind = 6;
constexpr uint32_t sexem2_kind = 0;

bool has_replication(srv_mplspweport_t port) { return port->mc_replication != 0; }
// True for each create, and for an update only if its flag is set. With `upd_flags` at 0x10 an
// update redoes the port (0x10) but not the encapsulation (0x20).
bool redoes(srv_mplspweport_t port, bool is_update, uint8_t flag) {
  return !is_update || (port->upd_flags & flag) != 0;
}

// The account is always told BCM_E_NONE, so it cannot see whether the SDK step worked. Callers
// that book step by step test the step's own result first.
void book(resource_stats_update_t* account, uint32_t npu, uint32_t operation, srv_mplspweport_t port, uint32_t kind,
          uint32_t count = 1) {
  account(npu, operation, BCM_E_NONE, port, kind, count);
}

// Hands `rc` back unchanged, so that a caller can trace and return in one statement. The callers
// pass the port's type as the step.
int fail(int rc, srv_mplspweport_t port, uint32_t npu, uint32_t step) {
  TRACE(VOG_MPLSPWEPORT_ERROR__, "programming step failed", port->trans_id, npu, rc, step);
  return rc;
}

// The first generation's replication PWE, which VPLS ports with replication and replication ports share.
int create_replication_pwe(srv_mplspweport_t port, uint32_t npu, bool is_update, uint32_t* reserved_id) {
  // The copy takes its length from the destination, so the port's label data must hold at least
  // that many bytes.
  p2mp_label_data_t label_data{};
  std::memcpy(label_data.words.data(), port->p2mp_label_data.get().data(), sizeof(label_data.words));
  // The SDK writes the new port into `mc_pwe_gport`, apart from `pwe_gport`. The delete paths of
  // both users take the replication PWE away by that field.
  return dnxsdk_mpls_pwe_encap_create_for_mc_replication_p2mp(
      port->trans_id, npu, port->pwe_out_label, /*label_attr=*/0, port->encap_label,
      /*num_labels=*/1, reserved_id, port->encap_id, &port->mc_pwe_gport.edit(), port->pwe_flags, /*reserved=*/0,
      label_data, is_update ? 1 : 0, port->mc_replication);
}

int program_replication_gen1(srv_mplspweport_t port, uint32_t npu, bool is_update) {
  uint32_t reserved_id = tuk_glif_rsv_encap(replication_reserved);
  const int rc = create_replication_pwe(port, npu, is_update, &reserved_id);
  port->hw_programmed.set(1);
  if (rc < 0) {
    // This undoes the second generation's flood encapsulation, which the first generation does not have.
    dnxsdk_l2_p2mp_flood_encap_delete_j2(port->trans_id, npu, port->aux_encap_id);
    return fail(rc, port, npu, pwe_type_replication);
  }
  // An update rewrites an entry that its create has already counted, so booking it here again
  // would count it twice.
  if (!is_update) book(jericho_encap_resource_stats_update, npu, resource_added, port, encap_kind);
  return BCM_E_NONE;
}

// The second generation's creates that several kinds of port share, each from one place.

int create_port_gen2(srv_mplspweport_t port, uint32_t npu, bool is_update, uint8_t p2p_param_a = 0,
                     uint8_t p2p_param_b = 0) {
  // The SDK fills in `pwe_gport` and `pwe_lif`. The native AC, the bridge port and the flood
  // member are all built from these two fields, so this call has to come before them. VPLS ports
  // leave the two point-to-point parameters at 0.
  return dnxsdk_mpls_pwe_port_create_j2(port->trans_id, npu, port->pwe_flags, port->pwe_port_param, port->pwe_in_label,
                                        port->pwe_out_label, port->pwe_egress_param, &port->pwe_gport.edit(),
                                        &port->pwe_lif.edit(), is_update, port->vsi, port->mc_replication, p2p_param_a,
                                        p2p_param_b);
}

// The caller chooses where the new id is kept, and the kinds differ: a replication port keeps its
// flood encapsulation in `aux_encap_id`, a VPLS port in `encap_id`. Each delete must read the same
// field that its create filled.
int create_flood_encap(srv_mplspweport_t port, uint32_t npu, bool is_update, uint32_t reserved_id, uint32_t* encap_id) {
  return dnxsdk_l2_p2mp_flood_encap_create_j2(port->trans_id, npu, port->pwe_out_label, port->encap_label, reserved_id,
                                              encap_id, port->pwe_flags, is_update ? 1 : 0, port->mc_replication);
}

// The PWE encapsulation `encap_id` behind `destination`, with the pseudowire's one label.
int create_pwe_encap(srv_mplspweport_t port, uint32_t npu, bool is_update, uint32_t* destination, uint32_t* encap_id,
                     uint32_t* pwe_info) {
  // The label entry lives on the stack for this one call, and `num_labels` has to agree with the
  // single entry that is passed.
  const mpls_label_entry_t label{.label = port->pwe_out_label};
  return dnxsdk_mpls_pwe_encap_create_j2(port->trans_id, npu, &label, /*num_labels=*/1, destination, encap_id,
                                         is_update, /*usage=*/1, /*has_dest_cand1=*/true, pwe_info, port->pwe_flags,
                                         port->mc_replication, port->vsi);
}

// Builds a chain of two entries: the flood encapsulation comes first, because its id is the
// destination of the PWE encapsulation that follows.
int program_replication_gen2(srv_mplspweport_t port, uint32_t npu, bool is_update) {
  const uint32_t reserved_id = dnxsdk_get_prealloc_rsv_id(replication_reserved);
  int rc = create_flood_encap(port, npu, is_update, reserved_id, &port->aux_encap_id.edit());
  if (rc < 0) return fail(rc, port, npu, pwe_type_replication);
  if (!is_update) book(jericho_encap_tunnels_resource_stats_update, npu, resource_added, port, tunnel_encap_kind);

  // What the create writes into its copy of the encapsulation id is not kept.
  uint32_t encap_id = port->encap_id;
  // The destination is the flood encapsulation just written to `aux_encap_id`. The PWE
  // encapsulation itself goes by `encap_id`, which is what delete_replication passes to remove it.
  rc = create_pwe_encap(port, npu, is_update, &port->aux_encap_id.edit(), &encap_id, &encap_id);
  if (rc < 0) {
    // The flood encapsulation has no use without the PWE encapsulation behind it, so it goes too,
    // on an update as on a create.
    dnxsdk_l2_p2mp_flood_encap_delete_j2(port->trans_id, npu, port->aux_encap_id);
    return fail(rc, port, npu, pwe_type_replication);
  }
  // The PWE encapsulation is booked twice on purpose, once in the account of its own kind and once
  // in the general encapsulation account. delete_replication gives back both.
  if (!is_update) {
    book(jericho_encap_PWE_resource_stats_update, npu, resource_added, port, pwe_encap_kind);
    book(jericho_encap_resource_stats_update, npu, resource_added, port, encap_kind);
  }
  return BCM_E_NONE;
}

// A flood member and its group.
struct FloodMember {
  // Holds either a LIF or an encapsulation id, depending on how the port is replicated; `encap` is
  // then the encapsulation id or 0.
  uint32_t port;
  uint32_t encap;
  uint32_t group;
  // Passed to the SDK as it is, on joining and on leaving, so both calls must be given the same
  // value for one member.
  uint8_t replication;
};

// With replication the encapsulation is itself the member and `encap` is 0: an `encap_id` of
// 0x10000123 joins `flood_mcg` as port 0x123. Without it the LIF is the member, 0x123 is its
// encapsulation, and the group is `flood_mcg_plain`. The delete calls this function again so that
// it names the member that joined.
FloodMember gen1_flood_member(srv_mplspweport_t port) {
  if (has_replication(port)) {
    return {.port = port->encap_id & member_mask, .encap = 0, .group = port->flood_mcg, .replication = 1};
  }
  return {.port = static_cast<uint32_t>(port->pwe_lif.get()),
          .encap = port->encap_id & member_mask,
          .group = port->flood_mcg_plain,
          .replication = 0};
}

// The bridge port is keyed by the VSI, cut to 16 bits, the local flood port and `pwe_gport`. The
// PWE port must therefore exist already, as its create is what fills in `pwe_gport`.
int add_bridge_port(srv_mplspweport_t port, uint32_t npu) {
  return dnxsdk_l2_bridge_port_add(port->trans_id, npu, static_cast<uint16_t>(port->vsi), flood_port_gport,
                                   port->pwe_gport, port->port_flags & uuc_block_flag, /*bport_info=*/0,
                                   /*port_attr=*/1, /*learn=*/0);
}

// Takes the same key as add_bridge_port. Note that the SDK's delete wants `port_attr` before
// `bport_info`, while its add wants them the other way round.
int delete_bridge_port(srv_mplspweport_t port, uint32_t npu) {
  return dnxsdk_l2_bridge_port_delete(port->trans_id, npu, static_cast<uint16_t>(port->vsi), flood_port_gport,
                                      port->pwe_gport, /*port_attr=*/1, /*bport_info=*/0, /*learn=*/0);
}

// `mc_cud` is where the SDK leaves a value about the new member. The first generation passes null
// as it keeps none; the second keeps it in the port, where delete_vpls reads it in native mode.
int join_flood_group(srv_mplspweport_t port, uint32_t npu, const FloodMember& member, uint32_t* mc_cud) {
  return dnxsdk_l2_bport_add_to_mcg(port->trans_id, npu, flood_port_gport, member.port, member.group,
                                    member.replication, member.encap, /*reserved=*/0, mc_cud);
}

// Uses `encap_label`, not the pseudowire's `pwe_out_label`, and leaves the new id in `encap_id`.
// The flood member is derived from that id, so this step must come before the join.
int create_mpls_encap(srv_mplspweport_t port, uint32_t npu, bool is_update, uint32_t* reserved_id) {
  const mpls_label_entry_t label{.label = port->encap_label};
  return dnxsdk_mpls_encap_create(port->trans_id, npu, /*rif=*/0, &label, /*num_labels=*/1, reserved_id,
                                  &port->encap_id.edit(), is_update, /*usage=*/1, /*has_dest_cand1=*/false,
                                  /*has_dest_cand5=*/false, /*opt1=*/0, /*l3_encap_allowed=*/false, /*encap_kind=*/0,
                                  /*num_entries=*/1, /*replay=*/false, /*opt6=*/1, /*opt2=*/0,
                                  /*npu_encap_rec=*/nullptr, /*npu_encap_state=*/nullptr, /*attr64=*/0,
                                  /*te_stats_enable=*/0, /*npu_encap_param=*/0, /*opt7=*/0, port->pwe_flags,
                                  /*opt3=*/0, /*opt4=*/0, /*opt5=*/0, /*opt8=*/0, /*encap_phase=*/nullptr);
}

// The first generation's VPLS port: a P2MP PWE LIF, an MPLS or replication encapsulation, a bridge port and a flood
// member. Answers an SDK result, or a code already mapped.
int program_vpls_gen1(srv_mplspweport_t port, uint32_t npu, bool is_update, uint32_t reserved_id) {
  // The LIF create fills in `pwe_lif` and `pwe_gport`, which the bridge port and the flood member
  // below depend on.
  if (redoes(port, is_update, redo_port)) {
    const int rc = dnxsdk_mpls_pwe_lif_create_p2mp(port->trans_id, npu, port->pwe_in_label, port->pwe_out_label,
                                                   port->pwe_param3, port->pwe_param_byte, port->pwe_egress_param,
                                                   &port->pwe_lif.edit(), &port->pwe_gport.edit(), port->pwe_flags,
                                                   port->vsi, is_update ? 1 : 0, port->mc_replication);
    if (rc < 0)
      return static_cast<int>(
          FAILURE(code_of(rc), VOG_MPLSPWEPORT_ERROR__, "PWE LIF create failed", port->trans_id, npu, rc));
  }
  TRACE(VOG_MPLSPWEPORT_VERBOSE__, "PWE LIF in place", port->trans_id, npu, port->pwe_gport, port->pwe_lif);
  // An update without redo_encap ends here, so the bridge port and the flood group are left alone
  // as well. With `upd_flags` at 0x10 only the LIF is written again.
  if (!redoes(port, is_update, redo_encap)) return BCM_E_NONE;

  int rc = BCM_E_NONE;
  if (!has_replication(port)) {
    // Only the NPU stored in `hashed_np` makes the MPLS encapsulation. On the others `rc` stays
    // BCM_E_NONE and the port goes on to its bridge port and flood group with the `encap_id` it
    // already has. delete_vpls tests the same condition.
    if (port->hashed_np == npu) rc = create_mpls_encap(port, npu, is_update, &reserved_id);
  } else {
    rc = create_replication_pwe(port, npu, is_update, &reserved_id);
  }
  if (rc < 0) {
    // Only a create takes the LIF away again. On an update the LIF was there before and may be
    // carrying traffic.
    if (!is_update) {
      TRACE(VOG_MPLSPWEPORT_EVENT__, "PWE LIF rolled back", port->trans_id, npu, port->pwe_gport);
      dnxsdk_mpls_pwe_port_delete(port->trans_id, npu, port->pwe_gport, port->pwe_in_label, port->pwe_flags);
    }
    return static_cast<int>(code_of(rc));
  }
  port->hw_programmed.set(1);
  const int bridge_rc = add_bridge_port(port, npu);
  // The join is tried whatever the bridge port answered. If both fail, the caller sees the bridge
  // port's error.
  const int join_rc = join_flood_group(port, npu, gen1_flood_member(port), /*mc_cud=*/nullptr);
  return bridge_rc < 0 ? bridge_rc : join_rc;
}

// What the second generation's VPLS step has made, for its undo.
struct Made {
  // Each flag is set to `!is_update` after its step, so an update never claims an entry that an
  // earlier create made.
  bool port = false;
  bool native_ac = false;
  bool flood_encap = false;
  bool bridge_port = false;
  bool pwe_encap = false;
  // Kept apart from `native_ac` because the two sit on different LIFs: `native_ac` on `pwe_lif`,
  // this one on `aux_encap_id`. The shared cleanup function removes only the first.
  bool aux_native_ac = false;
};

// The SDK has one call for both directions, and `add` at 0 makes it a removal. `lif` must be the
// id that the native AC was added with.
int remove_native_ac(srv_mplspweport_t port, uint32_t npu, uint32_t lif) {
  return dnxsdk_pwe_dflt_native_ac_add_del_j2(npu, port->trans_id, lif, port->mc_replication, /*add=*/0,
                                              /*is_update=*/false);
}

void undo_vpls_gen2(srv_mplspweport_t port, uint32_t npu, const Made& made) {
  // The second native AC is attached to the PWE encapsulation and the bridge port to the PWE port,
  // so both go before the cleanup deletes what they refer to.
  if (made.aux_native_ac) remove_native_ac(port, npu, port->aux_encap_id);
  if (made.bridge_port) delete_bridge_port(port, npu);
  cleanup_p2mp_pwe_resources_j2(npu, port, made.port, made.native_ac, made.flood_encap, made.pwe_encap);
}

// Outside native mode a VPLS port also has a PWE encapsulation with a native AC of its own. A failed encapsulation
// takes the port, its native AC and its flood encapsulation apart, on an update too; an update leaves the bridge port
// for the port's delete.
int add_pwe_encap_gen2(srv_mplspweport_t port, uint32_t npu, bool is_update, Made& made) {
  // A VPLS port keeps its ids the other way round from a replication port: `encap_id` is the flood
  // encapsulation and serves as the destination, `aux_encap_id` receives the PWE encapsulation.
  // `pwe_info` is a local that starts from the old `aux_encap_id`, and what the SDK writes into it
  // is dropped.
  uint32_t pwe_info = port->aux_encap_id;
  int rc = create_pwe_encap(port, npu, is_update, &port->encap_id.edit(), &port->aux_encap_id.edit(), &pwe_info);
  if (rc < 0) {
    undo_vpls_gen2(port, npu, {.port = true, .native_ac = true, .flood_encap = true, .bridge_port = !is_update});
    // The caller's rollback reads this same object when the create returns. Clearing it keeps the
    // entries just removed from being deleted a second time.
    made = {};
    return rc;
  }
  // Recorded before the native AC is tried, so that a create which fails in the next call still
  // has this encapsulation rolled back.
  made.pwe_encap = !is_update;
  rc = dnxsdk_pwe_dflt_native_ac_add_del_j2(npu, port->trans_id, port->aux_encap_id, port->mc_replication,
                                            /*add=*/1, is_update);
  if (rc >= 0) made.aux_native_ac = !is_update;
  return rc;
}

// The second generation's VPLS port. A create that fails undoes what it made; an update mostly stops.
int program_vpls_gen2(srv_mplspweport_t port, uint32_t npu, bool is_update) {
  // Native mode decides the shape of the port. With it the LIF is the flood member; without it the
  // port gets a PWE encapsulation with a native AC of its own, and that encapsulation is the
  // member.
  const bool native = dnxsdk_is_npu_native_mode();
  Made made;
  // The rollback holds `made` by reference, so it undoes what the flags say when the function is
  // left, not what they say here. Each early return below relies on that.
  auto rollback = undo([&] { undo_vpls_gen2(port, npu, made); });
  // The entries of an update belong to a port that is already in service, so its failures must not
  // tear them down through this rollback.
  if (is_update) rollback.dismiss();
  const auto failed = [&](int rc, uint32_t step) {
    TRACE(VOG_MPLSPWEPORT_ERROR__, "VPLS step failed", port->trans_id, npu, rc, step);
    return rc;
  };

  // The steps are numbered for the trace: 1 the port, 2 its native AC, 3 the flood encapsulation,
  // 4 the bridge port, 5 the PWE encapsulation.
  if (redoes(port, is_update, redo_port)) {
    const int rc = create_port_gen2(port, npu, is_update);
    if (rc < 0) return failed(rc, 1);
    made.port = !is_update;
  }
  // Written on each create and update with no flag to skip it; `is_update` tells the SDK which of
  // the two it is. It needs the `pwe_lif` that the port create fills in.
  if (const int rc = dnxsdk_pwe_dflt_native_ac_add_del_j2(npu, port->trans_id, port->pwe_lif, port->mc_replication,
                                                          /*add=*/1, is_update);
      rc < 0) {
    return failed(rc, 2);
  }
  made.native_ac = !is_update;

  const uint32_t reserved_id = dnxsdk_get_prealloc_rsv_id(vpls_reserved_gen2);
  if (redoes(port, is_update, redo_encap)) {
    // The new id goes into `encap_id`, which both the flood member and the PWE encapsulation below
    // are built from.
    const int rc = create_flood_encap(port, npu, is_update, reserved_id, &port->encap_id.edit());
    if (rc < 0) return failed(rc, 3);
    made.flood_encap = !is_update;
  }
  port->flood_encap_done.set(1);
  port->hw_programmed.set(1);
  if (const int rc = add_bridge_port(port, npu); rc < 0) return failed(rc, 4);
  made.bridge_port = !is_update;

  // The member for native mode. Unlike the first generation, both modes use `flood_mcg` with
  // replication at 1.
  FloodMember member{.port = static_cast<uint32_t>(port->pwe_lif.get()),
                     .encap = port->encap_id & member_mask,
                     .group = port->flood_mcg,
                     .replication = 1};
  if (!native) {
    if (const int rc = add_pwe_encap_gen2(port, npu, is_update, made); rc < 0) return failed(rc, 5);
    // The PWE encapsulation now stands for the port in the flood group. It carries its own
    // encapsulation, hence `encap` at 0, and its id is known only after the step above.
    member = {.port = port->aux_encap_id, .encap = 0, .group = port->flood_mcg, .replication = 1};
  }
  // The port joined the flood group when it was created, and an update leaves that membership as
  // it is.
  if (is_update) return BCM_E_NONE;

  const int rc = join_flood_group(port, npu, member, &port->mc_cud.edit());
  // The rollback is still armed here, so a failed join takes away the bridge port, the
  // encapsulations, the native ACs and the port.
  if (rc < 0) {
    TRACE(VOG_MPLSPWEPORT_VERBOSE__, "flood group join failed", port->trans_id, npu, rc);
    return rc;
  }
  if (native) port->mcg_member_done.set(1);
  // Must stay after the last step that can fail, since from here on nothing is undone.
  rollback.dismiss();
  return BCM_E_NONE;
}

// The encapsulations, ISEM entry and in-LIF of a VPLS port; a delete also gives back the tunnel and PWE
// encapsulations, each with its own step.
void account_vpls(srv_mplspweport_t port, uint32_t npu, bool is_add) {
  // Encapsulations are given back with an operation of their own, whereas ISEM entries and in-LIFs
  // use the general one.
  const uint32_t encap_operation = is_add ? resource_added : resource_encap_removed;
  const uint32_t operation = is_add ? resource_added : resource_removed;
  if (dnxsdk_l2_fia_is_jer2(npu)) {
    const bool native = dnxsdk_is_npu_native_mode();
    if (is_add) {
      book(jericho_encap_tunnels_resource_stats_update, npu, resource_added, port, tunnel_encap_kind);
      // The PWE port counts as one PWE encapsulation, and outside native mode the separate one
      // makes two. With the one tunnel encapsulation that gives the totals booked below: 1 + 1 = 2
      // in native mode, 1 + 2 = 3 otherwise.
      book(jericho_encap_PWE_resource_stats_update, npu, resource_added, port, pwe_encap_kind, native ? 1 : 2);
    }
    book(jericho_encap_resource_stats_update, npu, encap_operation, port, encap_kind, native ? 2 : 3);
    if (is_add) book(jericho_isem2_resource_stats_update, npu, operation, port, isem2_kind);
    book(jericho_inlif2_resource_stats_update, npu, operation, port, port_in_lif_kind);
    // A delete gives back the ISEM entry after the in-LIF, the reverse of the order in which an
    // add books them.
    if (!is_add) book(jericho_isem2_resource_stats_update, npu, operation, port, isem2_kind);
  } else {
    book(jericho_encap_resource_stats_update, npu, encap_operation, port, encap_kind, 2);
    if (is_add) book(jericho_isem1_resource_stats_update, npu, operation, port, isem1_kind);
    book(jericho_inlif_resource_stats_update, npu, operation, port, port_in_lif_kind);
    if (!is_add) book(jericho_isem1_resource_stats_update, npu, operation, port, isem1_kind);
  }
}

int program_vpls(srv_mplspweport_t port, uint32_t npu, bool is_update, uint32_t reserved_id) {
  // The flush comes before the port is programmed, while `encap_id` still names the encapsulation
  // in use; the steps below may write a new id. Its result is not looked at.
  if ((port->upd_flags & flush_macs) != 0) {
    dnxsdk_l2_perform_mac_flush(port->trans_id, npu, static_cast<uint16_t>(port->vsi), port->pwe_gport, port->pwe_gport,
                                port->encap_id, /*flush_attr=*/0, /*by_port=*/0, /*learn_fec=*/0, /*flush_kind=*/0);
  }
  const int rc = dnxsdk_l2_fia_is_jer2(npu) ? program_vpls_gen2(port, npu, is_update)
                                            : program_vpls_gen1(port, npu, is_update, reserved_id);
  // Tests for nonzero rather than negative, because the first generation may answer a code that is
  // already mapped and need not be below zero.
  if (rc != 0) return fail(rc, port, npu, pwe_type_vpls);
  if (!is_update) account_vpls(port, npu, /*is_add=*/true);
  return BCM_E_NONE;
}

// The first generation's port takes its LIF as unsigned.
int create_port_gen1(srv_mplspweport_t port, uint32_t npu, bool is_update) {
  // The field is signed but this SDK call wants a pointer to an unsigned value, so a local goes in
  // between. It is copied back only on success, and a failed create leaves `pwe_lif` as it was.
  uint32_t lif = static_cast<uint32_t>(port->pwe_lif.get());
  const int rc = dnxsdk_mpls_pwe_port_create(port->trans_id, npu, port->pwe_flags, port->pwe_port_param,
                                             port->pwe_in_label, port->pwe_param_byte, port->pwe_out_label,
                                             port->pwe_param3, static_cast<uint32_t>(port->pwe_egress_param.get()),
                                             &port->pwe_gport.edit(), &lif, is_update);
  if (rc >= 0) port->pwe_lif.set(static_cast<int32_t>(lif));
  return rc;
}

int program_point_to_point(srv_mplspweport_t port, uint32_t npu, bool is_update) {
  const bool gen2 = is_gen2(npu);
  // One SDK call makes the in-LIF, the label lookup and the encapsulation together, so a failure
  // leaves this function nothing to roll back.
  const int rc = gen2 ? create_port_gen2(port, npu, is_update, port->p2p_param_a, port->p2p_param_b)
                      : create_port_gen1(port, npu, is_update);
  if (rc < 0) return fail(rc, port, npu, pwe_type_point_to_point);
  // The entries booked below were counted by the create. delete_point_to_point gives back the same
  // set, one of each.
  if (is_update) return BCM_E_NONE;
  book(jericho_encap_resource_stats_update, npu, resource_added, port, encap_kind);
  if (gen2) {
    book(jericho_isem2_resource_stats_update, npu, resource_added, port, isem2_kind);
    book(jericho_encap_PWE_resource_stats_update, npu, resource_added, port, pwe_encap_kind);
    book(jericho_inlif2_resource_stats_update, npu, resource_added, port, port_in_lif_kind);
  } else {
    book(jericho_isem1_resource_stats_update, npu, resource_added, port, isem1_kind);
    book(jericho_inlif_resource_stats_update, npu, resource_added, port, port_in_lif_kind);
  }
  return BCM_E_NONE;
}

int program_mplspweport_hw(uint32_t npu, srv_mplspweport_t port, bool is_update) {
  TRACE(VOG_MPLSPWEPORT_EVENT__, "programming", port->trans_id, npu, port->pwe_egress_param, port->pwe_lif,
        port->pwe_gport, port->vsi, (port->pwe_flags & traced_pwe_flag) != 0, is_update);
  // Only the first generation's VPLS path uses this id. The other paths that need a reserved id
  // fetch their own.
  const uint32_t reserved_id = tuk_glif_rsv_encap(is_gen2(npu) ? vpls_reserved_gen2 : vpls_reserved_gen1);
  switch (port->pwe_type) {
    case pwe_type_replication:
      return is_gen2(npu) ? program_replication_gen2(port, npu, is_update)
                          : program_replication_gen1(port, npu, is_update);
    case pwe_type_vpls:
      return program_vpls(port, npu, is_update, reserved_id);
    case pwe_type_point_to_point:
      return program_point_to_point(port, npu, is_update);
    default:
      return BCM_E_NONE;
  }
}

// The forwarding data of a VPLS port's LIF.

uint32_t inlif_data_of(const srv_mplspweport_st* port) {
  // A null port counts as one without data. This lets a caller pass null as the new state to ask
  // for a removal.
  return port != nullptr && (port->port_flags & has_forwarding_data) != 0 ? inlif_forwarding_data : 0;
}

int update_inlif_fwd_info(srv_mplspweport_t port, srv_mplspweport_t old, uint32_t npu) {
  if (is_gen2(npu)) return BCM_E_NONE;
  for (const srv_mplspweport_st* side : {port, old}) {
    // The data is kept only for ports with replication. If either state lacks it, nothing is
    // written, not even a removal; a null state is passed over.
    if (side != nullptr && side->mc_replication == 0) return BCM_E_NONE;
  }
  const uint32_t value = inlif_data_of(port);
  const uint32_t old_value = inlif_data_of(old);
  // Only a change reaches the SDK: from 0 to 4 adds the data and from 4 to 0 deletes it, while 4
  // to 4 stops here.
  if (value == old_value) return BCM_E_NONE;
  if (value == inlif_forwarding_data) {
    return dnxsdk_l2_inlif_data_add(npu, /*replace=*/false, plain_lif_of(port->pwe_gport), inlif_forwarding_data);
  }
  // Here the new value is 0 and the old one is 4, so `old` cannot be null. The data sits on the
  // old state's LIF, which the new state may no longer name.
  return dnxsdk_l2_inlif_data_delete(npu, plain_lif_of(old->pwe_gport));
}

// The second generation keeps the data in an EXEM wide-data entry of the LIF.
int update_exem_widedata(srv_mplspweport_t port, srv_mplspweport_t old, uint32_t npu) {
  const bool has = inlif_data_of(port) != 0;
  const bool had = inlif_data_of(old) != 0;
  // An entry that is wanted and already there is not rewritten, even if other fields of the port
  // changed.
  if (has && had) return BCM_E_NONE;
  if (has) {
    extlif_l2_widedata_t value{.mac_secure = 1, .mac_secure_valid = 1};
    const int rc = dnxsdk_extlif_exem_widedata_update(port->trans_id, npu, /*ifh=*/0, widedata_kind_lif,
                                                      plain_lif_of(port->pwe_gport), &value);
    // The SDK reports in `status` what it did, and the account follows that rather than the
    // request. A call that changed no entry count is not booked.
    if (rc == BCM_E_NONE && (value.status == widedata_added || value.status == widedata_removed)) {
      const uint32_t operation = value.status == widedata_added ? resource_added : resource_removed;
      jericho_sexem2_resource_stats_update(port->npu_id, operation, BCM_E_NONE, port, sexem2_kind, /*count=*/1);
    }
    return rc;
  }
  if (!had) return BCM_E_NONE;
  // Deletes by the old state's LIF, as in this branch the new state may be null.
  const int rc = dnxsdk_extlif_exem_widedata_delete(old->trans_id, npu, /*ifh=*/0, widedata_kind_lif,
                                                    plain_lif_of(old->pwe_gport));
  if (rc == BCM_E_NONE) {
    jericho_sexem2_resource_stats_update(npu, resource_removed, BCM_E_NONE, old, sexem2_kind, /*count=*/1);
  }
  return rc;
}

// Only an update adds the forwarding data, so a create and a delete take it away.
int remove_forwarding_data(srv_mplspweport_t port, uint32_t npu) {
  // Null as the new state and the port as the old one make this a plain removal, which does
  // nothing unless the port's forwarding bit is set.
  if (dnxsdk_l2_fia_is_jer2(npu)) return update_exem_widedata(nullptr, port, npu);
  // The same two conditions under which update_inlif_fwd_info keeps data, so no delete is sent for
  // a LIF that should have none.
  if (has_replication(port) && inlif_data_of(port) != 0) {
    return dnxsdk_l2_inlif_data_delete(npu, plain_lif_of(port->pwe_gport));
  }
  return BCM_E_NONE;
}

// A delete traces each step that fails and goes on, unless the step says otherwise.
void trace_failure(int rc, srv_mplspweport_t port, uint32_t npu, uint32_t step) {
  // Only negative results count as failures; zero and positive ones pass without a trace.
  if (rc < 0) TRACE(VOG_MPLSPWEPORT_ERROR__, "delete step failed", port->trans_id, npu, rc, step);
}

void delete_replication(srv_mplspweport_t port, uint32_t npu) {
  if (is_gen2(npu)) {
    // For a replication port the flood encapsulation is in `aux_encap_id`. If its delete fails,
    // the PWE encapsulation is still tried, but the tunnel account keeps its entry.
    const int rc = dnxsdk_l2_p2mp_flood_encap_delete_j2(port->trans_id, npu, port->aux_encap_id);
    trace_failure(rc, port, npu, pwe_type_replication);
    if (rc >= 0) {
      book(jericho_encap_tunnels_resource_stats_update, npu, resource_encap_removed, port, tunnel_encap_kind);
    }
    if (const int encap_rc = dnxsdk_mpls_pwe_encap_delete_j2(port->trans_id, npu, port->encap_id); encap_rc < 0) {
      TRACE(VOG_MPLSPWEPORT_ERROR__, "PWE encapsulation delete failed", port->trans_id, npu, encap_rc);
      // Leaves before the two accounts below, so an encapsulation that is still in the hardware
      // stays counted.
      return;
    }
    book(jericho_encap_PWE_resource_stats_update, npu, resource_encap_removed, port, pwe_encap_kind);
    book(jericho_encap_resource_stats_update, npu, resource_encap_removed, port, encap_kind);
    return;
  }
  // Takes `mc_pwe_gport`, the field that create_replication_pwe fills, not `pwe_gport`.
  if (dnxsdk_mpls_pwe_port_delete(port->trans_id, npu, port->mc_pwe_gport, port->pwe_in_label, port->pwe_flags) < 0) {
    return;
  }
  book(jericho_encap_resource_stats_update, npu, resource_encap_removed, port, encap_kind);
  TRACE(VOG_MPLSPWEPORT_EVENT__, "replication port deleted", port->trans_id, npu);
}

void delete_vpls(srv_mplspweport_t port, uint32_t npu) {
  trace_failure(remove_forwarding_data(port, npu), port, npu, 1);
  // Learned MACs are flushed while the bridge port and the encapsulation they point to still
  // exist, because the steps below delete both.
  trace_failure(dnxsdk_l2_perform_mac_flush(port->trans_id, npu, static_cast<uint16_t>(port->vsi), port->pwe_gport,
                                            port->pwe_gport, port->encap_id, /*flush_attr=*/0, /*by_port=*/0,
                                            /*learn_fec=*/0, /*flush_kind=*/0),
                port, npu, 2);
  // The right member for the first generation; the second replaces it below. It is a copy, so it
  // does not depend on the entries still being there when the port leaves the group.
  FloodMember member = gen1_flood_member(port);
  trace_failure(delete_bridge_port(port, npu), port, npu, 3);

  const bool gen2 = dnxsdk_l2_fia_is_jer2(npu);
  if (gen2) {
    const bool native = dnxsdk_is_npu_native_mode();
    // The native AC hangs on the port's LIF, so it goes before the port is deleted at the end of
    // this branch.
    trace_failure(remove_native_ac(port, npu, port->pwe_lif), port, npu, 4);
    int rc = dnxsdk_l2_p2mp_flood_encap_delete_j2(port->trans_id, npu, port->encap_id);
    trace_failure(rc, port, npu, 4);
    if (rc >= 0) {
      book(jericho_encap_tunnels_resource_stats_update, npu, resource_encap_removed, port, tunnel_encap_kind);
    }
    member = {.port = port->encap_id, .encap = port->mc_cud, .group = port->flood_mcg, .replication = 1};
    if (!native) {
      trace_failure(remove_native_ac(port, npu, port->aux_encap_id), port, npu, 4);
      rc = dnxsdk_mpls_pwe_encap_delete_j2(port->trans_id, npu, port->aux_encap_id);
      trace_failure(rc, port, npu, 4);
      if (rc >= 0) {
        book(jericho_encap_PWE_resource_stats_update, npu, resource_encap_removed, port, pwe_encap_kind);
      }
      // Outside native mode this is the same member that program_vpls_gen2 put into the group,
      // namely the PWE encapsulation.
      member = {.port = port->aux_encap_id, .encap = 0, .group = port->flood_mcg, .replication = 1};
    }
    rc = dnxsdk_mpls_pwe_port_delete_j2(port->trans_id, npu, port->pwe_gport, port->pwe_in_label, port->pwe_flags,
                                        port->pwe_port_param);
    trace_failure(rc, port, npu, 4);
    // This is the PWE entry of the port itself. With the one given back above outside native mode,
    // it balances the 1 or 2 that account_vpls booked.
    if (rc >= 0) book(jericho_encap_PWE_resource_stats_update, npu, resource_encap_removed, port, pwe_encap_kind);
  }
  // The mask is applied here because the second generation's members above carry the full id. For
  // an id that is already masked it changes nothing.
  trace_failure(dnxsdk_l2_bport_delete_from_mcg(port->trans_id, npu, flood_port_gport, member.port & member_mask,
                                                member.group, member.replication, member.encap),
                port, npu, 5);

  // The first generation's port is deleted only after it has left the flood group, whose member
  // refers to its LIF or encapsulation.
  if (!gen2) {
    trace_failure(
        dnxsdk_mpls_pwe_port_delete(port->trans_id, npu, port->pwe_gport, port->pwe_in_label, port->pwe_flags), port,
        npu, 6);
    // Only the hashed NPU made the MPLS encapsulation, so only it deletes one. With replication
    // there is a second PWE port instead, deleted by `mc_pwe_gport`.
    if (!has_replication(port) && port->hashed_np == npu) {
      trace_failure(dnxsdk_mpls_encap_delete(port->trans_id, npu, port->encap_id, /*num_entries=*/1, /*replay=*/false,
                                             /*npu_encap_rec=*/nullptr),
                    port, npu, 6);
    } else if (has_replication(port)) {
      trace_failure(
          dnxsdk_mpls_pwe_port_delete(port->trans_id, npu, port->mc_pwe_gport, port->pwe_in_label, port->pwe_flags),
          port, npu, 6);
    }
  }
  // Runs once whatever the steps above answered, so these accounts are given back even if an SDK
  // delete failed.
  account_vpls(port, npu, /*is_add=*/false);
}

void delete_point_to_point(srv_mplspweport_t port, uint32_t npu) {
  const bool gen2 = is_gen2(npu);
  const int rc =
      gen2 ? dnxsdk_mpls_pwe_port_delete_j2(port->trans_id, npu, port->pwe_gport, port->pwe_in_label, port->pwe_flags,
                                            port->pwe_port_param)
           : dnxsdk_mpls_pwe_port_delete(port->trans_id, npu, port->pwe_gport, port->pwe_in_label, port->pwe_flags);
  if (rc < 0) {
    TRACE(VOG_MPLSPWEPORT_ERROR__, "PWE port delete failed", port->trans_id, npu, rc);
    // The port is still held by the hardware, so its resources stay booked.
    return;
  }
  TRACE(VOG_MPLSPWEPORT_EVENT__, "PWE port deleted", port->trans_id, npu, port->pwe_gport);
  if (gen2) book(jericho_encap_PWE_resource_stats_update, npu, resource_encap_removed, port, pwe_encap_kind);
  book(jericho_encap_resource_stats_update, npu, resource_encap_removed, port, encap_kind);
  if (gen2) {
    book(jericho_inlif2_resource_stats_update, npu, resource_removed, port, port_in_lif_kind);
    book(jericho_isem2_resource_stats_update, npu, resource_removed, port, isem2_kind);
  } else {
    book(jericho_inlif_resource_stats_update, npu, resource_removed, port, port_in_lif_kind);
    book(jericho_isem1_resource_stats_update, npu, resource_removed, port, isem1_kind);
  }
}

}  // namespace

// Reads the flood encapsulation from `encap_id` and the PWE encapsulation from `aux_encap_id`.
// This fits VPLS ports only, as replication ports keep the two the other way round. SDK results
// are dropped and no account is touched, so a caller that has already booked the entries must give
// them back itself.
void cleanup_p2mp_pwe_resources_j2(uint32_t npu, srv_mplspweport_t port, bool delete_port, bool delete_native_ac,
                                   bool delete_flood_encap, bool delete_pwe_encap) {
  if (delete_flood_encap) dnxsdk_l2_p2mp_flood_encap_delete_j2(port->trans_id, npu, port->encap_id);
  if (delete_pwe_encap) dnxsdk_mpls_pwe_encap_delete_j2(port->trans_id, npu, port->aux_encap_id);
  if (delete_native_ac) remove_native_ac(port, npu, port->pwe_lif);
  if (delete_port) {
    dnxsdk_mpls_pwe_port_delete_j2(port->trans_id, npu, port->pwe_gport, port->pwe_in_label, port->pwe_flags,
                                   /*port_param=*/0);
  }
}

tuk_gulvatno srv_mplspweport_reserve_id(srv_mplspweport_t port) {
  // The choice depends on `pwe_gport` alone, so that field must be set by now. Programming and
  // delete compare their NPU with the result, and must see the same value for the MPLS
  // encapsulation to be removed where it was made.
  port->hashed_np.set(npu_byte(tuk_get_hashed_npu(port->pwe_gport)));
  return result_ok;
}

tuk_gulvatno srv_mplspweport_create(srv_mplspweport_t port) {
  const uint32_t npu = tuk_core_get_npu_id(port);
  // Clears forwarding data that may remain on the LIF before the port is built. The result is not
  // looked at, so a failure here does not stop the create.
  if (port->pwe_type == pwe_type_vpls) remove_forwarding_data(port, npu);
  const int rc = program_mplspweport_hw(npu, port, /*is_update=*/false);
  if (rc == BCM_E_NONE) {
    if (is_gen2(npu)) {
      // Booked under a kind of its own, in addition to the in-LIF that the VPLS and point-to-point
      // steps book as port_in_lif_kind.
      jericho_inlif2_resource_stats_update(npu, resource_added, BCM_E_NONE, port, created_in_lif_kind, /*count=*/1);
    } else {
      jericho_inlif_resource_stats_update(npu, resource_added, BCM_E_NONE, port, created_in_lif_kind, /*count=*/1);
    }
  }
  return tuk_table_bcm_error_to_gulvatno(rc);
}

// An unknown-unicast block that fails stops the update; otherwise the port is programmed again.
tuk_gulvatno srv_mplspweport_update(vog_srv_update_context_t* ctx) {
  const srv_mplspweport_t port = vog_srv_base_to_mplspweport(ctx->new_obj);
  const srv_mplspweport_t old = vog_srv_base_to_mplspweport(ctx->old_obj);
  const uint32_t npu = tuk_core_get_npu_id(port);
  TRACE(VOG_MPLSPWEPORT_EVENT__, "update", port->trans_id, npu, port->pwe_in_label, port->pwe_out_label,
        port->pwe_egress_param, port->pwe_gport, port->pwe_lif);
  TRACE(VOG_MPLSPWEPORT_EVENT__, "update flags", port->trans_id, npu, port->port_flags, port->upd_flags);

  if (port->pwe_type == pwe_type_vpls) {
    // The two states are compared to find out whether the data appears, goes or stays. The result
    // is dropped, and the update goes on.
    dnxsdk_l2_fia_is_jer2(npu) ? update_exem_widedata(port, old, npu) : update_inlif_fwd_info(port, old, npu);
  }
  if ((port->upd_flags & redo_uuc_block) != 0) {
    // Changes the block on the existing bridge port, and runs before the port is programmed again
    // so that a failure leaves the other entries untouched.
    const int rc = dnxsdk_l2bridgeport_update_uuc_block(port->trans_id, npu, port->pwe_gport, /*kind=*/1,
                                                        port->port_flags & uuc_block_flag);
    if (rc != 0) {
      TRACE(VOG_MPLSPWEPORT_EVENT__, "unknown-unicast block failed", port->trans_id, npu, rc);
      return static_cast<tuk_gulvatno>(rc);
    }
  }
  // Steps that have a flag of their own run only if `upd_flags` asks for them; the others are
  // written again on each update.
  return tuk_table_bcm_error_to_gulvatno(program_mplspweport_hw(npu, port, /*is_update=*/true));
}

tuk_gulvatno srv_mplspweport_update_release_id(srv_mplspweport_t port, srv_mplspweport_t /*old*/) {
  forget(port->mplspwe_upd_op);
  srv_l2bridge_program_bvi_mac_from_flush_db();
  return result_ok;
}

// Answers result_ok even when SDK deletes fail, so the caller cannot learn from the result that
// entries remain. Such failures show at most in the trace.
tuk_gulvatno srv_mplspweport_delete(srv_mplspweport_t port) {
  const uint32_t npu = tuk_core_get_npu_id(port);
  switch (port->pwe_type) {
    case pwe_type_replication:
      delete_replication(port, npu);
      break;
    case pwe_type_vpls:
      delete_vpls(port, npu);
      break;
    case pwe_type_point_to_point:
      delete_point_to_point(port, npu);
      break;
    default:
      break;
  }
  return result_ok;
}

GETS_SUCCEED(mplspweport)
