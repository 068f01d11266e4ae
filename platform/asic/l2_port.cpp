/*
 * Makes and removes a port's default LIF and stores the port's settings. A create records the VLAN
 * domain, then takes or reuses a LIF id and writes the LIF and, on the second generation, its ESEM
 * entry. The delete finds the LIF by its own id, not by the port, and leaves the VLAN domain row
 * in place. The other calls mostly store their arguments as one row of a `hw` table, so a repeated
 * call replaces the earlier row.
 */
#include "asic/l2_port.h"

#include "sdk/l2_port.h"
#include "sdk/lif.h"

using asic::Call;
using asic::lif_of;
using asic::Mode;

namespace {

// It replaces, because a create that failed later on is retried from the start.
int make_default_lif(const Call& call, uint32_t npu, uint32_t port, uint32_t& gport, uint32_t& esem_gport) {
  // This comes before any id is taken, so a bad NPU leaves the pool as it was.
  if (!asic::is_npu(npu)) return BCM_E_UNIT;
  uint32_t lif = lif_of(gport);
  // A gport of 0 asks for a new id. Any other value names the LIF to write again, and its id is
  // held so that a later allocation does not hand it to another port.
  if (gport != 0) {
    hw::port_lif_ids.hold(npu, lif);
  } else if (const int rc = hw::port_lif_ids.allocate(npu, lif)) {
    return rc;
  }
  if (const int rc = call.store(Mode::put, hw::lif, npu, {lif})) {
    // An id outside this pool stays with the caller that brought it: 0x58010 is given back here,
    // 0x5C010 is not.
    if (hw::port_lif_ids.covers(lif)) hw::port_lif_ids.free(npu, lif);
    return rc;
  }
  // The gport is set after the store, so a failed store leaves the caller's 0 and the next try
  // allocates afresh. If the ESEM write below fails, the gport is already set, and a retry that
  // passes it reuses the same LIF.
  if (gport == 0) gport = asic::default_lif_form | lif;
  // On the first generation `esem_gport` keeps whatever the caller put there.
  if (!dnxsdk_l2_fia_is_jer2(npu)) return BCM_E_NONE;
  // Both gports carry the same id, so `lif_of` gives the same key for either form.
  esem_gport = asic::esem_gport_form | lif;
  return hw::esem.write(Mode::put, npu, {lif}, {{"port", port}});
}

// A row means that the program is on, so switching off removes rows instead of storing a false.
// `all_port_programs` with `enable` false clears every row of the port. Switching off a program
// that is not on succeeds, because the result of the erase is not passed on; the NPU is therefore
// checked separately at the top.
int switch_program(asic::Table& programs, uint32_t npu, uint32_t port, uint32_t program, bool enable) {
  if (!asic::is_npu(npu)) return BCM_E_UNIT;
  if (enable) return programs.write(Mode::put, npu, {port, program});
  if (program == all_port_programs) {
    programs.erase_where(npu, {{"port", port}});
  } else {
    programs.erase(npu, {port, program});
  }
  return BCM_E_NONE;
}

}  // namespace

int dnxsdk_l2_lif_req(uint32_t trans, uint32_t npu, uint32_t* lif) {
  return SDK_CALL(trans, npu).run([&](const Call&) -> int {
    uint32_t id = 0;
    // The id comes from NPU 0's pool whichever NPU is named, so requests for two NPUs cannot get
    // the same id.
    if (const int rc = hw::requested_port_lif_ids.allocate(/*npu=*/0, id)) return rc;
    *lif = asic::default_lif_form | id;
    return BCM_E_NONE;
  });
}

int dnxsdk_l2_lif_free(uint32_t trans, uint32_t npu, uint32_t lif) {
  return SDK_CALL(trans, npu, lif).run([&](const Call&) {
    // It must go back to NPU 0, where it was taken. The LIF entry itself is not touched here.
    return hw::requested_port_lif_ids.free(/*npu=*/0, lif_of(lif));
  });
}

int dnxsdk_l2_port_create(uint32_t trans, uint32_t npu, uint32_t intf, uint32_t port_type, uint16_t vlan_domain,
                          uint32_t port, uint16_t port_attr, uint16_t vlan, uint32_t* lif, uint32_t* esem_gport,
                          uint16_t tpid_1, uint16_t tpid_2, bool update, bool egress, uint16_t flags) {
  return SDK_CALL(trans, npu, intf, port_type, vlan_domain, port, port_attr, vlan, tpid_1, tpid_2, update, egress,
                  flags)
      .run([&](const Call& call) -> int {
        // This runs for updates and for ingress calls too, so the domain follows every call.
        if (const int rc = hw::port_vlan_domain.write(Mode::put, npu, {port}, {{"vlan_domain", vlan_domain}}))
          return rc;
        // Only a first egress create makes the LIF. With `update` set, or without `egress`, `lif`
        // and `esem_gport` are left unwritten.
        return egress && !update ? make_default_lif(call, npu, port, *lif, *esem_gport) : BCM_E_NONE;
      });
}

int dnxsdk_l2_port_vlan_port_create(uint32_t trans, uint32_t npu, uint32_t intf, uint32_t port, uint16_t vlan_domain,
                                    uint16_t port_attr, uint16_t vlan, uint32_t* lif, uint32_t* esem_gport,
                                    uint32_t port_type, uint32_t lif_attr_1, uint32_t lif_attr_2, bool leaves_bundle) {
  return SDK_CALL(trans, npu, intf, port, vlan_domain, port_attr, vlan, port_type, lif_attr_1, lif_attr_2,
                  leaves_bundle)
      .run([&](const Call& call) { return make_default_lif(call, npu, port, *lif, *esem_gport); });
}

// The LIF must be the port's own: a port that remembers a LIF after it has gone may name another port's by now.
int dnxsdk_l2_port_delete(uint32_t trans, uint32_t npu, uint32_t intf, uint32_t port_type, uint32_t port,
                          uint16_t vlan_domain, uint16_t port_attr, uint16_t vlan, uint32_t lif, uint32_t esem_gport,
                          uint32_t l2_transport, bool joins_bundle) {
  return SDK_CALL(trans, npu, intf, port_type, port, vlan_domain, port_attr, vlan, lif, esem_gport, l2_transport,
                  joins_bundle)
      .run([&](const Call&) -> int {
        // Without this check a bad NPU would be reported as a LIF that was not found.
        if (!asic::is_npu(npu)) return BCM_E_UNIT;
        const auto entry = hw::lif.find(npu, {lif_of(lif)});
        // The owner is compared before anything is freed, so a refused delete changes nothing.
        if (!entry || entry->number("intf") != intf) return BCM_E_NOT_FOUND;
        // A LIF whose id came from `dnxsdk_l2_lif_req` is not covered, and its id stays taken
        // until `dnxsdk_l2_lif_free`.
        if (hw::port_lif_ids.covers(lif_of(lif))) hw::port_lif_ids.free(npu, lif_of(lif));
        if (esem_gport != 0) hw::esem.erase(npu, {lif_of(esem_gport)});
        // The LIF entry goes last, after the rows of the LIF tables that are tied to it.
        return asic::remove_lif(npu, lif);
      });
}

// A removal finds nothing where the add did not happen: the port's rollback, and an NPU that joins and whose port
// create fails, delete the ESEM entry whether or not the create reached it.
int dnxsdk_esem_add_del_j2(uint32_t trans, uint32_t npu, uint32_t intf, uint32_t port, uint16_t vlan,
                           uint32_t* esem_gport, bool add) {
  if (!add) {
    return SDK_CALL(trans, npu, intf, port, vlan, *esem_gport, add)
        .erase_if_present(hw::esem, npu, {lif_of(*esem_gport)});
  }
  return SDK_CALL(trans, npu, intf, port, vlan, *esem_gport, add).run([&](const Call& call) {
    // The attach looks up the LIF with the id inside the ESEM gport and gives BCM_E_NOT_FOUND if
    // it is absent, so the port's LIF must be made first.
    return hw::esem.attach(call, npu, *esem_gport);
  });
}

// The reset stores a row that names `etm_lag_port`; it does not remove one.
int dnxsdk_l2_port_reset_default_esem(uint32_t trans, uint32_t npu, uint32_t port, uint32_t etm_lag_port) {
  return SDK_CALL(trans, npu, port, etm_lag_port).put(hw::port_default_esem, npu, {port});
}

int dnxsdk_l2_port_tpids_update(uint32_t trans, uint32_t npu, uint32_t port, uint16_t tpid_1, uint16_t tpid_2) {
  return SDK_CALL(trans, npu, port, tpid_1, tpid_2).put(hw::port_tpids, npu, {port});
}

// Both directions share one row, so a caller that changes one must pass the current value of the
// other as well.
int dnxsdk_l2_port_set_bridging_properties(uint32_t trans, uint32_t npu, uint32_t port, bool ingress, bool egress) {
  return SDK_CALL(trans, npu, port, ingress, egress).put(hw::port_bridging, npu, {port});
}

int dnxsdk_port_egress_inlif_dsp_ptr(uint32_t npu, uint32_t port, uint32_t trans, uint16_t tpid_1, uint16_t tpid_2,
                                     bool enable) {
  return SDK_CALL(npu, port, trans, tpid_1, tpid_2, enable).put(hw::port_egress_inlif, npu, {port});
}

int dnxsdk_port_hash_init(uint32_t trans, uint32_t npu, uint32_t port, uint32_t hash_mode) {
  return SDK_CALL(trans, npu, port, hash_mode).put(hw::port_hash, npu, {port});
}

// The setting is compared as a 64-bit number, so its default of -1 matches no port: port
// 0xFFFFFFFF widens to 4294967295, not to -1.
int dnxsdk_get_pp_port_j2(uint32_t npu, uint32_t port, uint32_t* sdk_pp_port) {
  return SDK_CALL(npu, port).run([&](const Call&) {
    *sdk_pp_port = setting::unknown_pp_port == int64_t{port} ? no_sdk_pp_port : port;
    return BCM_E_NONE;
  });
}

int dnxsdk_flp_pinfo_update(uint32_t npu, uint32_t port, uint32_t enable, uint32_t program) {
  return SDK_CALL(npu, port, enable, program).run([&](const Call&) {
    // Any nonzero `enable` switches the program on.
    return switch_program(hw::flp_program, npu, port, program, enable != 0);
  });
}

int dnxsdk_pmf_pinfo_update(uint32_t npu, uint32_t port, uint32_t enable, uint32_t program) {
  return SDK_CALL(npu, port, enable, program).run([&](const Call&) {
    return switch_program(hw::pmf_program, npu, port, program, enable != 0);
  });
}

int dnxsdk_l2_port_bdl_mbr_flp_pinfo_update(uint32_t trans, uint32_t npu, uint32_t bundle, uint32_t program,
                                            uint32_t enable) {
  return SDK_CALL(trans, npu, bundle, program, enable).run([&](const Call&) {
    // The bundle's number takes the place of the port, in a table of its own, so a bundle and a
    // port with equal numbers do not clash.
    return switch_program(hw::bundle_flp_program, npu, bundle, program, enable != 0);
  });
}

int dnxsdk_flp_pmf_domain_update(uint32_t npu, uint32_t port, uint32_t domain) {
  return SDK_CALL(npu, port, domain).put(hw::port_domain, npu, {port});
}

int dnxsdk_pinfo_port_vi_update(uint32_t npu, uint32_t port, bool enable) {
  return SDK_CALL(npu, port, enable).put(hw::port_vi, npu, {port});
}

int dnx_l2port_class_ifh_cid_set(uint32_t npu, uint32_t port, uint16_t class_id) {
  return SDK_CALL(npu, port, class_id).put(hw::port_ifh_class, npu, {port});
}

// The direction is part of the key, so turning the filter off one way leaves the other way alone.
// Off is stored as a row with `enable` false.
int dnxsdk_spansession_filter(uint32_t npu, uint32_t port, uint32_t direction, bool enable) {
  return SDK_CALL(npu, port, direction, enable).put(hw::port_mirror_filter, npu, {port, direction});
}

int dnxsdk_port_set_mirror_id_msb_in_port_class(uint32_t npu, uint32_t trans, uint32_t port, uint32_t direction,
                                                int32_t msb, bool enable) {
  return SDK_CALL(npu, trans, port, direction, msb, enable).put(hw::port_mirror_msb, npu, {port, direction});
}

int dnxsdk_l2_update_rcy_mirror_port_for_etm(uint32_t trans, uint32_t npu, uint32_t port, uint16_t vlan_domain) {
  return SDK_CALL(trans, npu, port, vlan_domain).put(hw::port_etm_mirror, npu, {port});
}

int dnxsdk_tm_etm_swap_and_clear_llvp_profile(uint32_t trans, uint32_t npu, uint32_t etm_lag_port, uint32_t swap_1,
                                              uint32_t swap_2) {
  // The row belongs to the ETM LAG port, and both swap values are replaced together.
  return SDK_CALL(trans, npu, etm_lag_port, swap_1, swap_2).put(hw::port_etm_swap, npu, {etm_lag_port});
}

int bcm_port_class_get(uint32_t npu, uint32_t gport, uint32_t port_class, uint32_t* value) {
  return SDK_CALL(npu, gport, port_class).run([&](const Call&) {
    if (!asic::is_npu(npu)) return BCM_E_UNIT;
    // A class that was never set reads as 0 and succeeds, so a caller cannot tell it from one that
    // was set to 0.
    const auto entry = hw::port_class.find(npu, {gport, port_class});
    *value = entry ? entry->number("value") : 0;
    return BCM_E_NONE;
  });
}

int bcm_port_class_set(uint32_t npu, uint32_t gport, uint32_t port_class, uint32_t value) {
  return SDK_CALL(npu, gport, port_class, value).put(hw::port_class, npu, {gport, port_class});
}

int dnxsdk_l2bridgeport_update_uuc_block(uint32_t trans, uint32_t npu, uint32_t bridge_port, uint32_t kind,
                                         uint32_t block) {
  // Each kind has its own row, so blocking one kind leaves the others as they were.
  return SDK_CALL(trans, npu, bridge_port, kind, block).put(hw::bridge_port_uuc_block, npu, {bridge_port, kind});
}

int dnxsdk_l2_port_set_discard(uint32_t trans, uint32_t npu, uint32_t bridge_port, uint32_t discard) {
  return SDK_CALL(trans, npu, bridge_port, discard).put(hw::bridge_port_discard, npu, {bridge_port});
}
