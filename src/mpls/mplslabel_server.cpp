// Incoming labels: on each NPU, the label lookup's entries for a local label. A label has one entry, or one for each
// traffic class with a default entry for the others; an EVPN inclusive-multicast label has a second entry and blocks
// unknown unicast on its bridge ports; an L2 fast-reroute redirect is a pseudowire port with a cross-connect; and a
// multicast label leads to an egress object that sends to its group. The label's receive counter is kept here too.

#include <bit>

#include "common/callbacks.h"
#include "common/fault_point.h"
#include "common/fec.h"
#include "common/gport.h"
#include "common/hw_status.h"
#include "common/message.h"
#include "mpls/programmed_object.h"
#include "sdk/l2_port.h"
#include "sdk/l3_egress.h"
#include "sdk/mpls_route.h"
#include "sdk/pwe_port.h"
#include "sdk/srm.h"
#include "services/config.h"
#include "stats/mplslabelrxstats_server.h"
#include "tables/mplslabelrxstats.h"

namespace {

using Label = srv_mplslabel_st;

constexpr uint32_t type_segment_routing = 1;
constexpr uint32_t type_l2_redirect = 2;
constexpr uint32_t type_tunnel = 4;

constexpr uint32_t num_classes = 8;
constexpr uint16_t class_bits = 0xFF;
constexpr uint16_t default_class_bit = 0x8000;

constexpr uint32_t rx_counter_kind = 47;
constexpr uint8_t npu_cfg_newly_programmed = 0x10;  // an update programmed an NPU that its create had not
constexpr uint32_t uuc_block_on_tunnel_lif = 2;
constexpr uint8_t label_flag_uuc_block = 0x2;

// The egress object of a multicast label: towards its group, from the CPU's system port.
constexpr uint32_t lsm_egress_flags = 0x40000800;
constexpr uint32_t lsm_create_flags = bcm_l3_with_id | bcm_l3_ingress_only;
constexpr uint32_t cpu_modport = 0xFF;

// Fetched on first use.
uint32_t cpu_system_port = 0;

// The L2 fast-reroute cross-connect: from the redirect's pseudowire port to its physical port.
constexpr uint32_t redirect_xc_kind = 4;
constexpr uint32_t redirect_pwe_port_param = 2;
constexpr uint32_t redirect_pwe_param_byte = 1;

constexpr const char* create_failure = "Label %d/%d insert to hardware failed in NPU# %d, Error code - %s(%d),%d";
constexpr const char* update_failure = "Label %d/%d update to hardware failed in NPU# %d, Error code - %s(%d),%d";
constexpr const char* delete_failure = "Label %d/%d delete from hardware failed in NPU# %d, Error code - %s(%d),%d";

uint32_t sdk_action(const Label& label) { return dnxsdk_mpls_action_from_tuk(label.lsp_label_action); }
bool expects_bos(const Label& label) { return dnxsdk_mpls_expect_bos(sdk_action(label)); }

// The FEC of the label's entries: the first of them that is set.
uint32_t entry_fec(const Label& label) {
  if (label.pref_fec_id.is_set()) return label.pref_fec_id;
  if (label.alt_fec_id.is_set()) return label.alt_fec_id;
  if (label.lsm_fec_id.is_set()) return label.lsm_fec_id;
  return label.fec_id;
}

bool has_tunnel_lif(const Label& label) { return label.mpls_label_type == type_tunnel || label.grid_alloc != 0; }
bool is_iml(const Label& label) { return label.is_evpn != 0 && label.is_iml != 0; }

// The classes with entries of their own, and whether the others share a default one. Without a class mask, the one
// plain entry counts as class 0.
struct Classes {
  bool per_class;
  uint8_t own;
  bool default_entry;

  bool has_entry(uint32_t class_index) const {
    return !per_class ? class_index == 0 : default_entry || (own >> class_index & 1) != 0;
  }
};

Classes classes_of(const Label& label) {
  if (!label.class_mask.is_set()) return {.per_class = false, .own = 1, .default_entry = false};
  return {.per_class = true,
          .own = static_cast<uint8_t>(label.class_mask & class_bits),
          .default_entry = (label.class_mask & default_class_bit) != 0};
}

void tell_operator_of(const char* format, const Label& label, uint32_t npu, tuk_gulvatno code) {
  tell_operator(yorv_msg_rec_tuk_error_getfn(), severity_error, format, label.in_label.get(), label.lsp_out_label.get(),
                npu, gulvat_strerror(code), code, label.trans_id);
}

// A label of the segment-routing block that is switched, not terminated, is one without a tunnel.
void choose_type(Label& label) {
  const bool is_sr = dnxsdk_is_label_mpls_sr(label.in_label) || label.is_sr != 0;
  if (is_sr && label.mpls_label_type != type_tunnel && !expects_bos(label))
    label.mpls_label_type.set(type_segment_routing);
}

bool counts_rx(const Label& label, uint32_t npu) {
  return label.rx_stats_enable != 0 &&
         tuk_stats_tuk_is_mpls_rx_stats_supported(label.in_label, label.rx_stats_kind, npu);
}

void program_rx_counter(Label& label, uint32_t npu) {
  if (!counts_rx(label, npu)) return;
  if (const tuk_gulvatno rc = srm_dnx_cmn_mpls_rx_id_cre_pre(rx_counter_kind, npu, &label)) {
    TRACE(VOG_MPLSLABEL_ERROR__, "no receive counter", label.trans_id, npu, label.in_label, rc);
    return;
  }
  const stats_ids_arr_t& ids = label.rx_stats_ids;
  const int rc = guarded(FaultPoint::program_mpls_lbl_stats_mplslabel_statsid_cre, [&] {
    return dnxsdk_program_mpls_label_stats(label.trans_id, npu, label.in_label, ids.ids[npu]);
  });
  if (rc != BCM_E_NONE) {
    TRACE(VOG_MPLSLABEL_ERROR__, "receive counter not programmed", label.trans_id, npu, label.in_label, rc);
    if (const tuk_gulvatno released = srm_dnx_cmn_mpls_rx_id_del_pre(rx_counter_kind, npu, &label)) {
      TRACE(VOG_MPLSLABEL_ERROR__, "receive counter not released", label.trans_id, npu, label.in_label, released);
    }
    return;
  }
  if (npu == 0) {
    TRACE(VOG_MPLSLABEL_EVENT__, "receive counter", label.trans_id, npu, ids.ids[npu], ids.core0_ids[npu],
          ids.core1_ids[npu]);
  }
}

// The receive statistics of a label count on every NPU of the card, also on those that the label is not on yet. An NPU
// that joins the label counts its entries in the counter that the statistics hold there, as one that the label had
// from its create does, so that the statistics read what the entries count.
void take_statistics_counter(Label& label, uint32_t npu) {
  constexpr uint32_t rx_statistics_type = 47;
  if (!counts_rx(label, npu) || npu >= max_npus) return;
  const KeyObject<srv_mplslabelrxstats_st> stats(
      {.key = {.in_label = label.in_label, .stats_type = rx_statistics_type}});
  if (stats == nullptr || tuk_srv_mplslabelrxstats_get(stats) != result_ok) return;
  const stats_ids_arr_t& counted = stats->stats_ids_arr;
  stats_ids_arr_t& ids = label.rx_stats_ids.edit();
  ids.ids[npu] = counted.ids[npu];
  ids.core0_ids[npu] = counted.core0_ids[npu];
  ids.core1_ids[npu] = counted.core1_ids[npu];
}

void remove_rx_counter(Label& label, uint32_t npu) {
  if (!counts_rx(label, npu) || npu >= max_npus || label.rx_stats_ids->ids[npu] == 0) return;
  if (const tuk_gulvatno rc = srm_dnx_cmn_mpls_rx_id_del_pre(rx_counter_kind, npu, &label)) {
    TRACE(VOG_MPLSLABEL_ERROR__, "receive counter not released", label.trans_id, npu, label.in_label, rc);
  }
  const int rc = guarded(FaultPoint::remove_mpls_label_stats_mplslabel_statsid_del,
                         [&] { return dnxsdk_remove_mpls_label_stats(label.trans_id, npu, label.in_label); });
  if (rc == BCM_E_NONE && npu == 0) {
    TRACE(VOG_MPLSLABEL_EVENT__, "receive counter removed", label.trans_id, npu, label.in_label);
  }
}

// Callers go on whatever it answers.
int set_uuc_block(const Label& label, uint32_t npu, uint32_t value) {
  for (const uint32_t lif : {label.tun_lif.get(), label.tun_esi_lif.get()}) {
    const int rc = guarded(FaultPoint::l2bridgeport_update_uuc_block_mplslabel_update_uuc_block, [&] {
      return dnxsdk_l2bridgeport_update_uuc_block(label.trans_id, npu, lif, uuc_block_on_tunnel_lif, value);
    });
    if (rc != BCM_E_NONE) {
      TRACE(VOG_MPLSLABEL_ERROR__, "unknown unicast not blocked", label.trans_id, npu, lif, value, rc);
      return rc;
    }
  }
  return BCM_E_NONE;
}

tuk_gulvatno create_lsm_egress(const Label& label, const Label* old) {
  if (old != nullptr && old->lsm_group == label.lsm_group) return result_ok;
  if (cpu_system_port == 0) {
    if (const int rc = bcm_stk_gport_sysport_get(/*unit=*/0, cpu_modport, &cpu_system_port)) {
      return FAILURE(code_of(rc), VOG_MPLSLABEL_ERROR__, "no CPU port for the multicast egress", label.trans_id,
                     multicast_gport(label.lsm_group));
    }
  }
  bcm_l3_egress_t egress;
  bcm_l3_egress_t_init(&egress);
  egress.flags = lsm_egress_flags;
  egress.intf = tunnel_gport(label.lsm_group);
  egress.port = system_port_gport(cpu_system_port);
  egress.encap_id = 0;
  uint32_t id = bcm_l3_egress_id_mark | (label.lsm_fec_id & bcm_l3_egress_fec_mask);
  // The egress object is the card's, on unit 0.
  const uint32_t flags = old != nullptr ? lsm_create_flags | bcm_l3_replace : lsm_create_flags;
  if (const int rc = bcm_l3_egress_create(/*unit=*/0, flags, &egress, &id)) {
    return FAILURE(code_of(rc), VOG_MPLSLABEL_ERROR__, "multicast egress not created", label.trans_id, label.lsm_fec_id,
                   label.lsm_group);
  }
  TRACE(VOG_MPLSLABEL_EVENT__, "multicast egress created", label.trans_id, label.lsm_fec_id, label.lsm_group);
  return result_ok;
}

l2_xc_desc_t redirect_xc(const Label& label, uint32_t port) {
  return {.port_1 = port,
          .port_2 = label.phy_gport_id,
          .word_b = label.redirect_encap_id,
          .xc_type = 0,
          .kind = redirect_xc_kind};
}

int set_up_redirect(Label& label, uint32_t npu, bool is_update) {
  uint32_t lif = label.tun_lif;
  uint32_t port_lif = 0;
  TRACE(VOG_MPLSLABEL_EVENT__, "fast-reroute redirect", label.trans_id, npu, label.in_label, lif);
  if (const int rc = dnxsdk_mpls_pwe_port_create(label.trans_id, npu, /*flags=*/0, redirect_pwe_port_param,
                                                 label.in_label, redirect_pwe_param_byte, /*out_label=*/0,
                                                 /*param_3=*/0, /*egress_param=*/0, &lif, &port_lif, is_update);
      rc < 0) {
    TRACE(VOG_MPLSLABEL_ERROR__, "redirect port not created", label.trans_id, npu, label.in_label, rc);
    return rc;
  }
  // The delete finds the port by the label's LIF, so a LIF that the SDK chose is kept.
  if (label.tun_lif == 0) label.tun_lif.set(port_lif);
  const l2_xc_desc_t xc = redirect_xc(label, lif);
  const int rc = dnxsdk_l2_cross_connect_create(label.trans_id, npu, &xc);
  if (rc >= 0) return rc;
  TRACE(VOG_MPLSLABEL_ERROR__, "redirect cross-connect not created", label.trans_id, npu, label.in_label, rc);
  if (const int deleted = dnxsdk_mpls_pwe_port_delete(label.trans_id, npu, lif, label.in_label, /*flags=*/0)) {
    TRACE(VOG_MPLSLABEL_ERROR__, "redirect port not deleted", label.trans_id, npu, label.in_label, deleted);
  }
  return rc;
}

int delete_redirect(const Label& label, uint32_t npu) {
  const uint32_t port = default_lif_gport(label.tun_lif);
  const l2_xc_desc_t xc = redirect_xc(label, port);
  if (const int rc = dnxsdk_l2_cross_connect_delete(label.trans_id, npu, &xc)) {
    TRACE(VOG_MPLSLABEL_ERROR__, "redirect cross-connect not deleted", label.trans_id, npu, label.in_label, rc);
  }
  const int rc = dnxsdk_mpls_pwe_port_delete(label.trans_id, npu, port, label.in_label, /*flags=*/0);
  if (rc != BCM_E_NONE) {
    TRACE(VOG_MPLSLABEL_ERROR__, "redirect port not deleted", label.trans_id, npu, label.in_label, rc);
  }
  return rc;
}

int write_entry(dnxsdk_mpls_route_t& route) {
  const int rc =
      guarded(FaultPoint::mpls_route_create_mplslabel_add_modify, [&] { return dnxsdk_mpls_route_create(&route); });
  return rc == BCM_E_FULL ? BCM_E_RESOURCE : rc;
}

struct EntryDelete {
  uint32_t npu;
  uint32_t action;
  bool bottom_of_stack = false;
  uint32_t lif = 0;
  bool is_iml_entry = false;
  uint32_t traffic_class = 0;
  bool per_class = false;
  bool tunnel_label = false;
  bool absent_is_gone = true;  // an entry that is not there answers 0
};

int delete_entry(const Label& label, const EntryDelete& entry) {
  const int rc = dnxsdk_mpls_route_delete(entry.npu, entry.action, label.in_label, label.tun_rif, label.label_qualifier,
                                          entry.bottom_of_stack, entry.lif, entry.is_iml_entry, label.is_evpn != 0,
                                          label.is_iml != 0, entry.traffic_class, entry.per_class, label.iml_attr,
                                          entry.tunnel_label, label.trans_id);
  if (rc == BCM_E_NONE || (rc == BCM_E_NOT_FOUND && entry.absent_is_gone)) return BCM_E_NONE;
  tell_operator_of(delete_failure, label, entry.npu, code_of(rc));
  TRACE(VOG_MPLSLABEL_ERROR__, "label entry not deleted", label.trans_id, entry.npu, label.in_label,
        entry.traffic_class, rc);
  return rc;
}

// A class that had an entry of its own or a default one in the old object and has neither now loses its entry.
EntryDelete lost_class_entry(const Label& label, uint32_t npu, const dnxsdk_mpls_route_t& route,
                             uint32_t traffic_class) {
  return {.npu = npu,
          .action = sdk_action(label),
          .traffic_class = traffic_class,
          .per_class = true,
          .tunnel_label = route.tunnel_label != 0};
}

// The old object's entries of the other kind, which the new one does not write again: its per-class entries when the
// new one has a plain entry, or its plain entry when the new one has per-class entries. Either would stay behind, and
// no later delete would look for it.
int delete_entries_of_other_kind(const Label& old, const Label& label, uint32_t npu, const dnxsdk_mpls_route_t& route) {
  const Classes before = classes_of(old);
  const Classes now = classes_of(label);
  if (before.per_class == now.per_class) return BCM_E_NONE;
  if (now.per_class)
    return delete_entry(old, {.npu = npu, .action = sdk_action(old), .bottom_of_stack = expects_bos(old)});
  int rc = BCM_E_NONE;
  for (uint32_t traffic_class = 0; traffic_class < num_classes; ++traffic_class) {
    if (before.has_entry(traffic_class)) rc = delete_entry(label, lost_class_entry(label, npu, route, traffic_class));
  }
  return rc;
}

// The second entry of an inclusive-multicast label. It ends the stack unless the label's action does, and once it has
// in a call, it goes on doing so.
int write_iml_entry(Label& label, const Label* old, uint32_t npu, dnxsdk_mpls_route_t& route, uint32_t old_lif,
                    bool& ends_stack) {
  // The flags that this entry sets afresh; the others stay as the class entry left them.
  constexpr uint8_t iml_entry_flags =
      mpls_route_per_class | mpls_route_update | mpls_route_bottom_of_stack | mpls_route_iml_attr;
  const uint8_t kept_flags = route.flags & ~iml_entry_flags;
  dnxsdk_mpls_route_set(&route, npu, &label);
  route.old_action = old != nullptr ? sdk_action(*old) : 0;
  route.old_fec = old != nullptr ? entry_fec(*old) : 0;
  route.fec = label.fec_id;
  route.old_tunnel_lif = old_lif;
  route.lif_out = &label.tun_esi_lif.edit();
  route.traffic_class = 0;
  route.flags = kept_flags | (old != nullptr ? mpls_route_update : 0) | (label.iml_attr != 0 ? mpls_route_iml_attr : 0);
  ends_stack = ends_stack || !expects_bos(label);
  if (ends_stack) route.flags |= mpls_route_bottom_of_stack;
  return write_entry(route);
}

// The label now ends the stack where the old one did not, which stops its receive counter.
void stop_rx_counter(Label& label, const Label& old, uint32_t npu) {
  Label& stopped = const_cast<Label&>(old);
  remove_rx_counter(stopped, npu);
  if (tuk_stats_tuk_is_mpls_rx_stats_supported(old.in_label, old.rx_stats_kind, old.call_npu)) {
    tuk_srv_mplslabelrxstats_remove(&stopped);
  }
  TRACE(VOG_MPLSLABEL_EVENT__, "receive counter stopped", label.trans_id, npu, label.in_label);
  // The counter is gone, so the new state must not name it.
  stats_ids_arr_t& ids = label.rx_stats_ids.edit();
  ids.ids[npu] = ids.core0_ids[npu] = ids.core1_ids[npu] = 0;
}

// The receive counter of a class entry: a create programs it, and an update keeps the old one unless it stops.
uint32_t class_counter(Label& label, const Label* old, uint32_t npu) {
  if (old == nullptr) {
    program_rx_counter(label, npu);
    return label.rx_stats_ids->ids[npu];
  }
  const uint32_t counter_id = old->rx_stats_ids->ids[npu];
  if (expects_bos(*old) || !expects_bos(label) || counter_id == 0) return counter_id;
  stop_rx_counter(label, *old, npu);
  return 0;
}

// The entry of a class without one of its own, which leads to the default FEC.
int write_default_entry(Label& label, bool is_create, uint32_t npu, dnxsdk_mpls_route_t& route,
                        uint32_t traffic_class) {
  route.flags |= mpls_route_per_class | mpls_route_default_class;
  route.traffic_class = traffic_class;
  const int rc = write_entry(route);
  if (rc != BCM_E_NONE) {
    if (npu == 0) {
      TRACE(VOG_MPLSLABEL_EVENT__, "default entry not written", label.trans_id, npu, label.in_label, traffic_class, rc);
    }
  } else if (is_create) {
    program_rx_counter(label, npu);
  }
  return rc;
}

// Writes the label's entries, class by class; a class that had an entry and has none now loses it in its turn. A failed
// class does not stop the others; the first failure is the result, unless the inclusive-multicast entry fails, which
// ends the walk.
int write_entries(Label& label, const Label* old, uint32_t npu, dnxsdk_mpls_route_t& route, uint32_t old_lif,
                  bool& iml_failed) {
  const bool is_update = old != nullptr;
  const Classes classes = classes_of(label);
  const uint32_t fec = entry_fec(label);
  route.default_fec = fec + std::popcount(static_cast<uint8_t>(classes.per_class ? classes.own : 0));
  FirstSdkFailure first_failure;
  bool iml_ends_stack = false;

  const Classes old_classes = is_update ? classes_of(*old) : Classes{};
  for (uint32_t traffic_class = 0; traffic_class < (classes.per_class ? num_classes : 1); ++traffic_class) {
    if (classes.per_class && (classes.own >> traffic_class & 1) == 0) {
      if (classes.default_entry) {
        first_failure.note(write_default_entry(label, !is_update, npu, route, traffic_class));
      } else if (old_classes.per_class && old_classes.has_entry(traffic_class)) {
        EntryDelete lost = lost_class_entry(label, npu, route, traffic_class);
        lost.absent_is_gone = false;
        first_failure.note(delete_entry(label, lost));
      }
      continue;
    }
    route.stats_id = class_counter(label, old, npu);
    route.fec = route.fec != 0 ? route.fec + 1 : fec;
    route.traffic_class = traffic_class;
    route.flags = (route.flags & ~(mpls_route_per_class | mpls_route_default_class)) |
                  (classes.per_class ? mpls_route_per_class : 0);
    const int rc = write_entry(route);
    first_failure.note(rc);
    if (rc != BCM_E_NONE) {
      if (!is_update) remove_rx_counter(label, npu);
      if (npu == 0) {
        TRACE(VOG_MPLSLABEL_EVENT__, "class entry not written", label.trans_id, npu, label.in_label, traffic_class, rc);
      }
      continue;
    }
    if (is_iml(label) && dnxsdk_evpn_iml_is_bos_supported()) {
      if (const int iml_rc = write_iml_entry(label, old, npu, route, old_lif, iml_ends_stack)) {
        iml_failed = true;
        return iml_rc;
      }
      if (label.uuc_block.is_set() && (!is_update || old->uuc_block != label.uuc_block)) {
        set_uuc_block(label, npu, label.uuc_block);
      }
    }
  }
  if (is_update) first_failure.note(delete_entries_of_other_kind(*old, label, npu, route));
  return first_failure;
}

// What the framework's stored copy must hold of the NPU's programming.
void write_back(const Label& label, uint32_t npu, bool is_create) {
  Label* const stored = stored_copy_of(label);
  if (stored == nullptr || stored == &label) return;
  if (label.grid_alloc != 0) {
    stored->tun_lif.set(label.tun_lif);
    if (label.is_iml != 0) stored->tun_esi_lif.set(label.tun_esi_lif);
  }
  if (is_create) write_back_counter_ids(label, &Label::rx_stats_ids, npu);
}

void record(const Label& label, uint32_t npu, bool is_update, int rc) {
  const uint32_t descriptor = label.hw_prog_status_rdesc_id.value_or(0);
  if (descriptor == 0) return;
  uint8_t previous = rdesc_hw_prog_status_rdesc_get_npu_cfg_state(descriptor, npu);
  if (is_update && rc >= 0 && (previous & npu_cfg_programmed) == 0) previous |= npu_cfg_newly_programmed;
  rdesc_hw_prog_status_rdesc_set_npu_cfg_state(
      descriptor, npu, bcmtuk_obj_npu_cfg_state_set(rc, /*reserved=*/0, /*is_delete=*/false, previous));
}

void account_in_lif(const Label& label, uint32_t npu, uint32_t operation, int rc) {
  constexpr uint32_t gen2_kind = 2;
  constexpr uint32_t gen1_kind = 5;
  if (is_gen2(npu)) {
    jericho_inlif2_resource_stats_update(npu, operation, rc, &label, gen2_kind, /*count=*/1);
  } else {
    jericho_inlif_resource_stats_update(npu, operation, rc, &label, gen1_kind, /*count=*/1);
  }
}

tuk_gulvatno add_modify(Label* old, Label& label) {
  const bool is_update = old != nullptr;
  const uint32_t npu = tuk_core_get_npu_id(&label);
  if (label.lsm_fec_id.is_set()) {
    if (const tuk_gulvatno rc = create_lsm_egress(label, old)) return rc;
  }

  uint32_t old_lif = 0;
  if (is_update && (label.mpls_label_type == type_tunnel || old->grid_alloc != 0)) {
    old_lif = old->tun_lif;
    if (label.grid_alloc != 0) label.tun_lif.set(old_lif);
  }
  dnxsdk_mpls_route_t route;
  dnxsdk_mpls_route_set(&route, npu, &label);
  route.old_action = is_update ? sdk_action(*old) : 0;
  route.old_fec = is_update ? entry_fec(*old) : 0;
  route.old_tunnel_lif = old_lif;
  route.lif_out = &label.tun_lif.edit();
  route.flags = is_update ? mpls_route_update : 0;
  if (expects_bos(label) && !(is_iml(label) && !dnxsdk_evpn_iml_is_bos_supported())) {
    route.flags |= mpls_route_bottom_of_stack;
  }

  int rc = BCM_E_NONE;
  if (label.mpls_label_type == type_l2_redirect) {
    rc = set_up_redirect(label, npu, is_update);
  } else {
    if (!is_update) choose_type(label);
    bool iml_failed = false;
    rc = write_entries(label, old, npu, route, old_lif, iml_failed);
    if (!iml_failed) {
      if (!is_update && label.grid_alloc != 0) account_in_lif(label, npu, resource_added, rc);
      write_back(label, npu, !is_update);
    }
  }

  record(label, npu, is_update, rc);
  if (rc == BCM_E_NONE) return result_ok;
  const tuk_gulvatno code = tuk_table_bcm_error_to_gulvatno(rc);
  tell_operator_of(is_update ? update_failure : create_failure, label, npu, code);
  TRACE(VOG_MPLSLABEL_ERROR__, "label not programmed", label.trans_id, npu, sdk_action(label), label.in_label,
        label.lsp_out_label, code);
  TRACE(VOG_MPLSLABEL_ERROR__, "its tunnel", label.trans_id, label.grid_alloc, label.tun_lif, label.tun_rif);
  return code;
}

void trace_label(const Label& label, uint8_t table_op) {
  if (tuk_core_get_npu_id(&label) != 0) return;
  TRACE(VOG_MPLSLABEL_EVENT__, "label", table_op, label.trans_id, label.in_label, label.lsp_out_label,
        label.lsp_label_action, entry_fec(label), label.class_mask, label.mpls_label_type);
}

// The label's entries and receive counter on one NPU. Failures are told or traced, and the removal goes on.
void remove_from(Label& label, uint32_t npu) {
  const uint32_t lif = has_tunnel_lif(label) ? label.tun_lif.get() : 0;
  // A redirect's create makes no choice of type, and its delete must not either: taken for a switched label, it would
  // leave its port and cross-connect behind.
  if (label.mpls_label_type != type_l2_redirect) choose_type(label);
  remove_rx_counter(label, npu);

  if (label.mpls_label_type == type_l2_redirect) {
    if (const int rc = delete_redirect(label, npu); rc < 0) tell_operator_of(delete_failure, label, npu, code_of(rc));
    return;
  }

  int last_failure = BCM_E_NONE;
  const auto note = [&](int rc) {
    if (rc != BCM_E_NONE) last_failure = rc;
  };
  const bool has_iml_entry = is_iml(label);
  if (has_iml_entry) {
    if (label.label_flags.is_set() && (label.label_flags & label_flag_uuc_block) != 0) set_uuc_block(label, npu, 0);
    note(delete_entry(label, {.npu = npu,
                              .action = sdk_action(label),
                              .bottom_of_stack = !expects_bos(label),
                              .lif = label.grid_alloc != 0 ? label.tun_esi_lif.get() : 0}));
  }
  const Classes classes = classes_of(label);
  for (uint32_t traffic_class = 0; traffic_class < num_classes; ++traffic_class) {
    if (!classes.has_entry(traffic_class)) continue;
    note(delete_entry(label, {.npu = npu,
                              .action = sdk_action(label),
                              .bottom_of_stack = expects_bos(label),
                              .lif = lif,
                              .is_iml_entry = has_iml_entry,
                              .traffic_class = traffic_class,
                              .per_class = classes.per_class,
                              .tunnel_label = label.mpls_label_type == type_tunnel}));
  }
  if (label.grid_alloc != 0) account_in_lif(label, npu, resource_removed, last_failure);
}

// The egress object is the card's: the first NPU's delete destroys it, and those after it find it gone.
void destroy_lsm_egress(const Label& label, uint32_t npu) {
  if (!label.lsm_fec_id.is_set()) return;
  TRACE(VOG_MPLSLABEL_EVENT__, "multicast egress destroyed", label.trans_id, npu, label.lsm_fec_id);
  if (const int rc = bcm_l3_egress_destroy(/*unit=*/0, label.lsm_fec_id)) {
    TRACE(VOG_MPLSLABEL_ERROR__, "multicast egress not destroyed", label.trans_id, npu, label.lsm_fec_id, rc);
  }
}

// An NPU that the label's mask no longer holds gives up its entries and its receive counter, or its delete would never
// reach them; its multicast FEC id goes in the update's release. The card's multicast egress stays for the other NPUs.
void leave(Label& label, Label& old, uint32_t npu) {
  remove_from(old, npu);
  stats_ids_arr_t& ids = label.rx_stats_ids.edit();
  ids.ids[npu] = ids.core0_ids[npu] = ids.core1_ids[npu] = 0;
  HwStatus(label, npu).record_delete(BCM_E_NONE);
}

}  // namespace

tuk_gulvatno srv_mplslabel_reserve_id(uint32_t npu, srv_mplslabel_t label) {
  if (zantrel_helper_brisko_get_is_fmq_supported() || !label->lsm_group.is_set()) return result_ok;
  uint32_t fec = 0;
  if (const int rc = reserve_fec_ids({.npu = npu, .general = false, .owner = FecOwner::mplslabel}, fec)) {
    return FAILURE(code_of(rc), VOG_MPLSLABEL_ERROR__, "no multicast FEC id", label->trans_id, npu, rc);
  }
  label->lsm_fec_id.set(fec);
  TRACE(VOG_MPLSLABEL_EVENT__, "multicast FEC id", label->trans_id, npu, fec);
  return result_ok;
}

tuk_gulvatno srv_mplslabel_release_id(uint32_t npu, release_id_ctx_t* ctx) {
  const srv_mplslabel_t label = object_as<Label>(ctx->obj);
  if (label != nullptr && label->lsm_fec_id.is_set()) free_fec_ids(npu, label->lsm_fec_id, 1, FecOwner::mplslabel);
  return result_ok;
}

// An NPU that joins the label takes its multicast FEC id there, with that id: the label has one for the card, which
// the multicast egress names.
tuk_gulvatno srv_mplslabel_update_reserve_id(uint32_t npu, srv_mplslabel_t label, srv_mplslabel_t old) {
  if (!joins_mask(*old, *label) || !label->lsm_fec_id.is_set()) return result_ok;
  if (const int rc = take_fec_ids({.npu = npu, .owner = FecOwner::mplslabel}, label->lsm_fec_id)) {
    return FAILURE(code_of(rc), VOG_MPLSLABEL_ERROR__, "no multicast FEC id", label->trans_id, npu, rc);
  }
  TRACE(VOG_MPLSLABEL_EVENT__, "multicast FEC id", label->trans_id, npu, label->lsm_fec_id);
  return result_ok;
}

// An NPU that leaves gives its multicast FEC id back once its entries are gone. So does one whose join was given up:
// the release then sees the state that the update would have made as the old one.
tuk_gulvatno srv_mplslabel_update_release_id(uint32_t npu, srv_mplslabel_t label, srv_mplslabel_t old) {
  if (leaves_mask(*old, *label) && old->lsm_fec_id.is_set()) {
    free_fec_ids(npu, old->lsm_fec_id, 1, FecOwner::mplslabel);
  }
  return result_ok;
}

tuk_gulvatno srv_mplslabel_pre_create_rdesc(rdesc_ctx_t* ctx) {
  return take_hw_status_of<Label>(ctx != nullptr ? ctx->new_obj : nullptr, VOG_MPLSLABEL_ERROR__);
}

tuk_gulvatno srv_mplslabel_post_delete_rdesc(rdesc_ctx_t* ctx) {
  return free_hw_status_of<Label>(ctx != nullptr ? ctx->old_obj : nullptr, VOG_MPLSLABEL_ERROR__);
}

tuk_gulvatno srv_mplslabel_create(srv_mplslabel_t label) {
  trace_label(*label, vog_table_op_create);
  return add_modify(nullptr, *label);
}

tuk_gulvatno srv_mplslabel_update(vog_srv_update_context_t* ctx) {
  Label& label = *vog_srv_base_to_mplslabel(ctx->new_obj);
  Label& old = *vog_srv_base_to_mplslabel(ctx->old_obj);
  trace_label(label, vog_table_op_update);
  if (leaves_mask(old, label)) {
    leave(label, old, tuk_core_get_npu_id(&label));
    return result_ok;
  }
  // One that joins gets the label as its create makes it: nothing is there to modify.
  if (joins_mask(old, label)) {
    take_statistics_counter(label, tuk_core_get_npu_id(&label));
    return add_modify(nullptr, label);
  }
  return add_modify(&old, label);
}

tuk_gulvatno srv_mplslabel_delete(srv_mplslabel_t label) {
  const uint32_t npu = tuk_core_get_npu_id(label);
  trace_label(*label, vog_table_op_delete);
  remove_from(*label, npu);
  if (label->mpls_label_type != type_l2_redirect) destroy_lsm_egress(*label, npu);
  return result_ok;
}

tuk_gulvatno srv_mplslabel_post_create_action(srv_mplslabel_t label) {
  if (!tuk_stats_tuk_is_mpls_rx_stats_supported(label->in_label, label->rx_stats_kind, tuk_core_get_npu_id(label))) {
    return result_ok;
  }
  return tuk_srv_mplslabelrxstats_add(label);
}

tuk_gulvatno srv_mplslabel_post_delete_action(srv_mplslabel_t label) {
  if (!tuk_stats_tuk_is_mpls_rx_stats_supported(label->in_label, label->rx_stats_kind, tuk_core_get_npu_id(label))) {
    return result_ok;
  }
  return tuk_srv_mplslabelrxstats_remove(label);
}

tuk_gulvatno srv_mplslabel_fill_sdk_show_buffer(vog_sdk_show_ctx_t* ctx) {
  const srv_mplslabel_t label = vog_srv_base_to_mplslabel(srv_mplslabel_get_table_obj_from_get_sdk_ctx(ctx));
  char* text = nullptr;
  const int rc =
      dnxsdk_mpls_route_get_sdk_state(ctx->unit, label->in_label, label->lsp_label_action, ctx->options, &text);
  // The framework answers in its own codes, which are no SDK results.
  const tuk_gulvatno result =
      rc == BCM_E_NONE && text != nullptr ? srv_mplslabel_set_sdk_show_buf(ctx, text) : code_of(rc);
  free(text);
  return result;
}

SUCCEEDS(mplslabel, post_update_action)
NOTIFIES_WITH_OBJECT_ID(mplslabel)
GETS_SUCCEED(mplslabel)
