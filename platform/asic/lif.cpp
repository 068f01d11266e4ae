#include "asic/lif.h"

#include <algorithm>

#include "asic/extlif.h"
#include "sdk/lif.h"
#include "services/config.h"

using asic::Call;
using asic::lif_of;
using asic::Mode;

namespace {

constexpr uint32_t no_gport = 0xFFFFFFFF;
constexpr uint32_t first_reserved_id = 0x1000;

std::vector<asic::LifTable*>& lif_tables() {
  static std::vector<asic::LifTable*> tables;
  return tables;
}

std::vector<uint16_t> vlans_of(const match_encap_list_t& list) {
  std::vector<uint16_t> vlans;
  for (size_t i = 0; i < std::min<size_t>(list.count, std::size(list.entries)); ++i) {
    if (list.entries[i].vlan != no_match_vlan) vlans.push_back(list.entries[i].vlan);
  }
  return vlans;
}

// The entry of a LIF that is gone, or was removed before, is no failure.
int detach(asic::Table& table, uint32_t npu, asic::Key key) {
  return table.erase(npu, key) == BCM_E_UNIT ? BCM_E_UNIT : BCM_E_NONE;
}

}  // namespace

asic::LifTable::LifTable(const char* name, Names key_names, OnLifRemoval on_removal)
    : Table(name, std::move(key_names)), on_removal_(on_removal) {
  lif_tables().push_back(this);
}

int asic::LifTable::attach(const Call& call, uint32_t npu, uint32_t gport, Mode mode) {
  return lif_exists(npu, gport) ? call.store(mode, *this, npu, {lif_of(gport)}) : BCM_E_NOT_FOUND;
}

bool asic::lif_exists(uint32_t npu, uint32_t gport) {
  return gport != no_gport && hw::lif.contains(npu, {lif_of(gport)});
}

int asic::remove_lif(uint32_t npu, uint32_t gport) {
  if (!is_npu(npu)) return BCM_E_UNIT;
  for (LifTable* table : lif_tables()) {
    if (!table->goes_with_lif()) continue;
    if (table->key_names().size() == 1) {
      table->erase(npu, {lif_of(gport)});
    } else {
      table->erase_where(npu, {{"lif", lif_of(gport)}});
    }
  }
  drop_lif_attributes(npu, gport);
  // Those that a parent handed down know only the interface.
  if (const auto entry = hw::lif.find(npu, {lif_of(gport)}); entry && entry->number("is_main") != 0) {
    hw::lif_attributes.erase(npu, {entry->number("intf")});
  }
  drop_lif_attributes(npu, gport);
  return detach(hw::lif, npu, {lif_of(gport)});
}

bool dnxsdk_l2_fia_is_jer2(uint32_t npu) { return platform_lib_is_asic_family_gen2(npu); }

// The answer is the card's setting whatever the interface; the call is journaled so that what it was asked shows.
bool dnxsdk_is_intf_in_etm_mode(uint32_t intf, uint32_t intf_type, uint32_t parent_intf, bool on_bundle) {
  SDK_CALL(intf, intf_type, parent_intf, on_bundle).succeed();
  return setting::etm_mode != 0;
}

uint32_t tuk_glif_rsv_lif(uint32_t purpose) { return first_reserved_id + purpose; }
uint32_t dnxsdk_get_prealloc_rsv_id(uint32_t purpose) { return first_reserved_id + purpose; }
uint32_t tuk_glif_rsv_encap(uint32_t purpose) { return first_reserved_id + purpose; }
uint32_t tuk_glif_cpu_rsv_encap(uint32_t purpose) { return first_reserved_id + 0x100 + purpose; }
uint32_t tuk_rif_cpu_rsv_rif(uint32_t /*purpose*/) { return setting::cpu_reserved_rif; }

// It replaces the interface's own LIF, because a create that failed later on is retried from the start. It does not
// take the place of a LIF that another interface made, nor of a remote LIF that a ring left at the same id.
int dnxsdk_l2_intf_create(uint32_t trans, uint32_t npu, uint32_t intf, uint32_t intf_type, uint8_t efp_present,
                          uint32_t port, uint16_t vlan_domain, const match_encap_list_t* outer,
                          const match_encap_list_t* inner, uint8_t match_criteria, uint8_t exact_match,
                          uint8_t inner_any, uint16_t vsi, uint32_t* gport, uint32_t* encap_id, uint32_t* phy_gport,
                          uint32_t* esem_gport, uint16_t tpid_1, uint16_t tpid_2, uint16_t initial_vlan,
                          uint8_t admin_up, uint16_t lag_id, uint16_t sys_port, bool is_main,
                          uint32_t ingress_failover_id, uint32_t egress_failover_id) {
  const std::vector<uint16_t> vlans = vlans_of(*outer);
  const std::vector<uint16_t> inner_vlans = vlans_of(*inner);
  return SDK_CALL(trans, npu, intf, intf_type, efp_present, port, vlan_domain, vlans, inner_vlans, match_criteria,
                  exact_match, inner_any, vsi, *gport, tpid_1, tpid_2, initial_vlan, admin_up, lag_id, sys_port,
                  is_main, ingress_failover_id, egress_failover_id)
      .run([&](const Call& call) -> int {
        const uint32_t lif = lif_of(*gport);
        if (const std::optional<asic::Values> held = hw::lif.find(npu, {lif});
            held && held->number("intf", -1) != intf) {
          return int{BCM_E_EXISTS};
        }
        if (const int rc = call.store(Mode::put, hw::lif, npu, {lif})) return rc;
        *encap_id = asic::lif_encap_type | lif;
        *phy_gport = port;
        *esem_gport = vsi != 0 && dnxsdk_l2_fia_is_jer2(npu) ? asic::esem_gport_form | lif : 0;
        if (vsi != 0) hw::esem.write(Mode::put, npu, {lif}, {{"port", port}, {"vsi", vsi}});
        return is_main ? hw::vtt.attach(call, npu, *gport) : BCM_E_NONE;
      });
}

// A LIF that is not there is no failure: a sub-interface's delete walks all its NPUs and services again when it is
// repeated after a failure on one of them, and so meets the LIFs that went on the first run. A LIF that another
// interface made is refused and stays.
int dnxsdk_l2_intf_delete(uint32_t trans, uint32_t npu, uint32_t intf, uint32_t intf_type, uint8_t efp_present,
                          uint32_t port, uint16_t vlan_domain, const match_encap_list_t* outer,
                          const match_encap_list_t* inner, uint8_t match_criteria, uint8_t exact_match,
                          uint8_t inner_any, uint32_t l2_intf_type, uint16_t vsi, uint32_t gport, uint32_t esem_gport,
                          uint16_t tpid_1, uint16_t tpid_2, uint16_t initial_vlan, bool is_main, uint8_t admin_up) {
  const std::vector<uint16_t> vlans = vlans_of(*outer);
  const std::vector<uint16_t> inner_vlans = vlans_of(*inner);
  return SDK_CALL(trans, npu, intf, intf_type, efp_present, port, vlan_domain, vlans, inner_vlans, match_criteria,
                  exact_match, inner_any, l2_intf_type, vsi, gport, esem_gport, tpid_1, tpid_2, initial_vlan, is_main,
                  admin_up)
      .run([&](const Call&) {
        const std::optional<asic::Values> entry = hw::lif.find(npu, {lif_of(gport)});
        if (entry && entry->number("intf", intf) != intf) return int{BCM_E_NOT_FOUND};
        // It is given the match that the create made, and removes it with the LIF.
        if (is_main) hw::vtt.erase(npu, {lif_of(gport)});
        if (esem_gport != 0) hw::esem.erase(npu, {lif_of(esem_gport)});
        return asic::remove_lif(npu, gport);
      });
}

int dnxsdk_l2_intf_lif_vtt_program(uint32_t trans, uint32_t npu, uint16_t vlan_domain, const match_encap_list_t* outer,
                                   const match_encap_list_t* inner, uint8_t match_criteria, uint32_t gport,
                                   uint8_t exact_match, uint8_t inner_any, uint16_t initial_vlan, uint16_t tpid_1,
                                   uint16_t tpid_2, uint8_t admin_up, uint32_t port, uint32_t operation) {
  const std::vector<uint16_t> vlans = vlans_of(*outer);
  const std::vector<uint16_t> inner_vlans = vlans_of(*inner);
  return SDK_CALL(trans, npu, vlan_domain, vlans, inner_vlans, match_criteria, gport, exact_match, inner_any,
                  initial_vlan, tpid_1, tpid_2, admin_up, port, operation)
      .run([&](const Call& call) {
        // A removal finds nothing where no match was made: a sub-interface's delete removes the match of each of
        // its services' LIFs, and only the main LIF's create makes one.
        if (operation == vtt_remove) return detach(hw::vtt, npu, {lif_of(gport)});
        return hw::vtt.attach(call, npu, gport, operation == vtt_admin_state ? Mode::amend : Mode::put);
      });
}

int dnxsdk_l2_remote_vlan_port_create(uint32_t trans, uint32_t npu, uint32_t owner_npu, uint32_t port, uint32_t gport,
                                      uint32_t core, uint32_t pp_port) {
  return SDK_CALL(trans, npu, owner_npu, port, gport, core, pp_port).insert(hw::lif, npu, {lif_of(gport)});
}

int dnxsdk_vlan_port_delete(uint32_t trans, uint32_t npu, uint32_t gport, uint32_t port_attr_1, uint32_t port_attr_2) {
  return SDK_CALL(trans, npu, gport, port_attr_1, port_attr_2).run([&](const Call&) {
    if (asic::is_npu(npu) && !asic::lif_exists(npu, gport)) return int{BCM_E_NOT_FOUND};
    return asic::remove_lif(npu, gport);
  });
}

int dnxsdk_get_local_outlif(uint32_t trans, uint32_t npu, uint32_t gport, uint32_t* local_outlif) {
  return SDK_CALL(trans, npu, gport).run([&](const Call&) {
    if (!asic::lif_exists(npu, gport)) return BCM_E_NOT_FOUND;
    *local_outlif = lif_of(gport);
    return BCM_E_NONE;
  });
}

// The first generation's form never asks to replace, yet a sub-interface's rewrite adds its egress in-LIF again
// after its create made it: an add that names an in-LIF of the same out-LIF and gport writes it in place there.
int dnxsdk_l2_egress_inlif_add(uint32_t trans, uint32_t npu, uint32_t local_outlif, uint32_t port, uint32_t gport,
                               uint32_t failover_id, uint8_t tag_format, uint16_t vlan_1, uint16_t vlan_2, bool counted,
                               bool replace, uint32_t* inlif) {
  return SDK_CALL(trans, npu, local_outlif, port, gport, failover_id, tag_format, vlan_1, vlan_2, counted, replace)
      .run([&](const Call& call) {
        if (replace) return call.store(Mode::replace, hw::egress_inlif, npu, {*inlif});
        if (const std::optional<asic::Values> named = hw::egress_inlif.find(npu, {*inlif})) {
          const bool own = named->number("local_outlif") == local_outlif && named->number("gport") == gport;
          if (!own || platform_lib_is_asic_family_gen2(npu)) return int{BCM_E_EXISTS};
          return call.store(Mode::replace, hw::egress_inlif, npu, {*inlif});
        }
        const auto earlier = hw::egress_inlif.entries_where(npu, {{"local_outlif", local_outlif}, {"gport", gport}});
        if (!earlier.empty()) return int{BCM_E_EXISTS};
        return hw::egress_inlif_ids.allocate_for(
            npu, *inlif, [&] { return call.store(Mode::insert, hw::egress_inlif, npu, {*inlif}); });
      });
}

// Every delete of a LIF calls it, whether or not there is an in-LIF; an in-LIF that it names must be there. Neither the
// gport nor the out-LIF selects it: a first-generation add names the VLAN port's gport where the delete names the
// LIF's, and a port whose LIF went first names out-LIF 0.
int dnxsdk_l2_egress_inlif_delete(uint32_t npu, uint32_t gport, uint32_t local_outlif, uint32_t* inlif) {
  return SDK_CALL(npu, gport, local_outlif, *inlif).run([&](const Call&) {
    if (*inlif == 0) return asic::is_npu(npu) ? BCM_E_NONE : BCM_E_UNIT;
    if (const int rc = hw::egress_inlif.erase(npu, {*inlif})) return rc;
    hw::egress_inlif_ids.free(npu, *inlif);
    *inlif = 0;
    return BCM_E_NONE;
  });
}

int dnxsdk_update_intftx_stats_id_for_etm(uint32_t trans, uint32_t npu, uint32_t intf, uint32_t bvi_intf,
                                          uint32_t gport, uint32_t esem_gport, uint32_t inlif, uint32_t stats_type,
                                          bool counted) {
  return SDK_CALL(trans, npu, intf, bvi_intf, gport, esem_gport, inlif, stats_type, counted).run([&](const Call& call) {
    return hw::lif_etm_counter.attach(call, npu, gport);
  });
}

int dnxsdk_update_inlif_for_etm_untagged_port(uint32_t npu, uint32_t port, bool enable) {
  return SDK_CALL(npu, port, enable).put(hw::port_etm_untagged, npu, {port});
}

// A bundle sub-interface in ETM mode adds its entries again at every update of its configuration, on each NPU that it
// walks, so an add may find them there. A removal needs the entries of that interface and LIF.
int dnxsdk_trunk_etm_flp_entry_add_del(uint32_t trans, uint32_t npu, uint32_t intf, uint32_t bundle, uint32_t gport,
                                       bool is_sub_interface, bool add) {
  return SDK_CALL(trans, npu, intf, bundle, gport, is_sub_interface, add).run([&](const Call& call) {
    if (!add) return hw::bundle_etm_recycle.erase(npu, {intf, lif_of(gport)});
    return call.store(Mode::put, hw::bundle_etm_recycle, npu, {intf, lif_of(gport)});
  });
}

int dnxsdk_l2_ingress_vlan_edit(uint32_t trans, uint32_t npu, uint32_t gport, uint8_t tag_format, uint16_t vlan_1,
                                uint16_t vlan_2) {
  return SDK_CALL(trans, npu, gport, tag_format, vlan_1, vlan_2).run([&](const Call& call) {
    return hw::ingress_vlan_edit.attach(call, npu, gport);
  });
}

int dnx_rewrite_profile_egress(uint32_t trans, uint16_t npu, uint32_t gport, uint8_t type, uint16_t tpid,
                               uint16_t vlan_1, uint16_t vlan_2) {
  return SDK_CALL(trans, npu, gport, type, tpid, vlan_1, vlan_2).run([&](const Call& call) {
    return hw::egress_vlan_edit.attach(call, npu, gport);
  });
}

// A removal needs the entry.
int dnxsdk_esem_add_del(uint32_t trans, uint32_t npu, uint32_t port, uint16_t vsi, uint32_t gport, bool add) {
  return SDK_CALL(trans, npu, port, vsi, gport, add).run([&](const Call& call) {
    return add ? hw::esem.attach(call, npu, gport) : hw::esem.erase(npu, {lif_of(gport)});
  });
}

// The map is held in the LIF, which must be there; map 0 takes it off.
int dnxsdk_l2_intf_map_attach(uint32_t npu, uint32_t gport, uint32_t map_id, uint32_t trans, uint32_t map_type) {
  return SDK_CALL(npu, gport, map_id, trans, map_type).run([&](const Call& call) {
    if (!asic::is_npu(npu)) return int{BCM_E_UNIT};
    if (!asic::lif_exists(npu, gport)) return int{BCM_E_NOT_FOUND};
    if (map_id == 0) return detach(hw::lif_qos_map, npu, {lif_of(gport), map_type});
    return call.store(Mode::put, hw::lif_qos_map, npu, {lif_of(gport), map_type});
  });
}

int dnxsdk_l2_port_learn_set(uint32_t trans, uint32_t npu, uint32_t gport, bool learn, uint32_t flags) {
  return SDK_CALL(trans, npu, gport, learn, flags).run([&](const Call& call) {
    return hw::lif_learning.attach(call, npu, gport);
  });
}

int dnxsdk_l2_intf_ipsub_program(uint32_t trans, uint32_t npu, uint32_t gport, bool enable) {
  return SDK_CALL(trans, npu, gport, enable).run([&](const Call& call) {
    return hw::lif_subscribers.attach(call, npu, gport);
  });
}

// Tag 0 takes the tag off, whether or not there is one or a LIF: an update that changes the tag writes tag 0 to a
// sub-interface that never had one, and a sub-interface's delete takes the tag off after its LIF went.
int dnxsdk_l2_mstag_update(uint32_t npu, uint32_t gport, uint8_t mstag, uint32_t* hw_id, uint32_t trans) {
  return SDK_CALL(npu, gport, mstag, trans).run([&](const Call& call) {
    const int rc = mstag != 0 ? hw::lif_mstag.attach(call, npu, gport) : detach(hw::lif_mstag, npu, {lif_of(gport)});
    if (rc == BCM_E_NONE) *hw_id = mstag != 0 ? lif_of(gport) : 0;
    return rc;
  });
}

int dnxsdk_l2_port_dflt_lif_update(uint32_t trans, uint32_t npu, uint32_t port, uint32_t gport, bool enable) {
  return SDK_CALL(trans, npu, port, gport, enable).put(hw::port_default_lif, npu, {port});
}

int dnxsdk_rx_nf_port_class_set(uint32_t trans, uint32_t npu, uint32_t intf, bool is_bundle, uint32_t port,
                                uint32_t port_class, bool enable) {
  return SDK_CALL(trans, npu, intf, is_bundle, port, port_class, enable).put(hw::netflow_port_class, npu, {intf});
}
