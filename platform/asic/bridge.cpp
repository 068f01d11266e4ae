#include "asic/bridge.h"

#include <cstring>

#include "asic/call.h"
#include "asic/generation.h"
#include "asic/multicast.h"
#include "asic/tm.h"
#include "sdk/bridge.h"
#include "sdk/lif.h"

using asic::Call;
using asic::Mode;

namespace {

// The names under which `bridge_settings` keeps a VSI's attributes.
enum class BridgeSetting : uint8_t { mac_limit, distrib_refresh, aging, flood_disable, igmp_snoop, fmq_removed };

bool has_bridge_of(uint32_t npu, uint16_t vsi) { return !hw::bridge.entries_where(npu, {{"vsi", vsi}}).empty(); }

// A VSI's setting needs the VSI's bridge on the NPU, but for the IGMP-snooping profile: the bridge's delete sets it
// back to 0 after the bridge went.
int set_bridge(const Call& call, uint32_t npu, uint16_t vsi, BridgeSetting setting) {
  if (setting != BridgeSetting::igmp_snoop && !has_bridge_of(npu, vsi)) {
    return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
  }
  return call.store(Mode::put, hw::bridge_settings, npu, {vsi, static_cast<uint8_t>(setting)});
}

bool is_group(uint32_t mcid) { return mcid != no_multicast_group && mcid != 0; }

// A bridge's flood group replicates both before and after the fabric; the others are of one kind.
int make_group(asic::Table& groups, uint32_t npu, uint32_t mcid) {
  return groups.write(Mode::insert, npu, {mcid}, {{"bridge_group", 1}});
}

void destroy_group(uint32_t npu, uint32_t mcid) {
  hw::ingress_mcid.erase(npu, {mcid});
  hw::ingress_member.erase_where(npu, {{"mcid", mcid}});
  hw::egress_mcid.erase(npu, {mcid});
  hw::egress_member.erase_where(npu, {{"mcid", mcid}});
}

// Group 0 and the no-group id name no group, which the delete then leaves alone; so none is made for them.
int make_flood_group(uint32_t npu, uint32_t mcid) {
  if (!is_group(mcid)) return BCM_E_NONE;
  if (const int rc = make_group(hw::ingress_mcid, npu, mcid)) return rc;
  const int rc = make_group(hw::egress_mcid, npu, mcid);
  if (rc != BCM_E_NONE) hw::ingress_mcid.erase(npu, {mcid});
  return rc;
}

// The snooping group, and the copy group to which it sends by the snooping gport.
int make_snoop_groups(uint32_t npu, const bridge_mcids_t& groups) {
  if (!is_group(groups.snoop_mcid) || !is_group(groups.snoop_copy_mcid)) return BCM_E_NONE;
  if (const int rc = make_group(hw::ingress_mcid, npu, groups.snoop_mcid)) return rc;
  if (const int rc = make_group(hw::ingress_mcid, npu, groups.snoop_copy_mcid)) {
    destroy_group(npu, groups.snoop_mcid);
    return rc;
  }
  return hw::ingress_member.write(Mode::put, npu, {groups.snoop_mcid, groups.snoop_copy_mcid},
                                  {{"port", dhcp_snoop_copy_gport}});
}

constexpr uint32_t snoop_mode_own_group = 2;

tuk_l2bridge_npu_resource_t npu_resources[max_npus];

}  // namespace

const tuk_l2bridge_npu_resource_t* tuk_l2bridge_get_npu_resource_info(uint32_t npu) {
  if (!asic::is_npu(npu)) return nullptr;
  npu_resources[npu].bridges_in_hw = static_cast<uint32_t>(hw::bridge.size(npu));
  return &npu_resources[npu];
}

bool platform_is_npu_in_native_mode(uint32_t /*npu*/) { return setting::native_mode != 0; }

int dnxsdk_l2_switch_network_group_config(uint32_t npu, uint8_t enable) {
  return SDK_CALL(npu, enable).put(hw::network_group, npu, {});
}

int dnxsdk_l2_bridge_create(uint32_t trans, uint32_t npu, uint32_t bridge_id, uint16_t vsi, bridge_mcids_t groups,
                            uint32_t snoop_mode, uint16_t aging_cycles, uint16_t* aging_out, uint32_t* mc_encap,
                            uint32_t* mc_encap_valid) {
  const uint32_t flood_mcid = groups.flood_mcid;
  return SDK_CALL(trans, npu, bridge_id, vsi, flood_mcid, snoop_mode, aging_cycles, *mc_encap)
      .run([&](const Call& call) {
        // A VSI is one bridge's.
        if (!hw::bridge.contains(npu, {bridge_id}) && has_bridge_of(npu, vsi)) return BCM_E_EXISTS;
        if (const int rc = call.store(Mode::insert, hw::bridge, npu, {bridge_id})) return rc;
        int rc = make_flood_group(npu, groups.flood_mcid);
        if (rc == BCM_E_NONE && snoop_mode == snoop_mode_own_group) rc = make_snoop_groups(npu, groups);
        if (rc != BCM_E_NONE) {
          destroy_group(npu, groups.flood_mcid);
          hw::bridge.erase(npu, {bridge_id});
          return rc;
        }
        *aging_out = aging_cycles;
        // The recycle encapsulation of the bridge's flooding is the caller's unless it has none.
        *mc_encap_valid = *mc_encap == 0 ? 1 : 0;
        if (*mc_encap == 0) *mc_encap = asic::lif_encap_type | bridge_id;
        return BCM_E_NONE;
      });
}

int dnxsdk_l2_bridge_delete(uint32_t trans, uint32_t npu, uint32_t bridge_id, bridge_mcids_t groups, uint16_t vsi,
                            uint32_t recycle_lif, uint32_t recycle_encap_id, uint16_t bvi_rif, uint32_t esem_gport,
                            uint32_t delete_attr, uint8_t is_bvi, uint32_t snoop_mode, uint32_t mc_recycle_encap) {
  return SDK_CALL(trans, npu, bridge_id, vsi, recycle_lif, recycle_encap_id, bvi_rif, esem_gport, delete_attr, is_bvi,
                  snoop_mode, mc_recycle_encap)
      .run([&](const Call& call) {
        if (const int rc = call.find_selected(hw::bridge, npu, {bridge_id}, {"vsi"})) return rc;
        hw::bridge.erase(npu, {bridge_id});
        for (const uint32_t mcid :
             {groups.flood_mcid, groups.bd_egress_mcid, groups.snoop_mcid, groups.snoop_copy_mcid})
          if (is_group(mcid)) destroy_group(npu, mcid);
        hw::bridge_mac.erase_where(npu, {{"vsi", vsi}});
        return BCM_E_NONE;
      });
}

int dnxsdk_l2_mac_limit_set(uint32_t npu, uint16_t vsi, uint32_t limit) {
  return SDK_CALL(npu, vsi, limit).run([&](const Call& call) {
    return set_bridge(call, npu, vsi, BridgeSetting::mac_limit);
  });
}

int dnxsdk_l2_mac_distrib_refresh_set(uint32_t npu, uint16_t vsi, uint8_t refresh) {
  return SDK_CALL(npu, vsi, refresh).run([&](const Call& call) {
    return set_bridge(call, npu, vsi, BridgeSetting::distrib_refresh);
  });
}

int dnxsdk_l2bridge_update_mac_aging_cycles(uint32_t trans, uint32_t npu, uint16_t cycles, uint16_t vsi,
                                            uint32_t bridge_id, uint8_t enable, uint16_t* cycles_out) {
  return SDK_CALL(trans, npu, cycles, vsi, bridge_id, enable).run([&](const Call& call) {
    *cycles_out = enable != 0 ? cycles : 0;
    return set_bridge(call, npu, vsi, BridgeSetting::aging);
  });
}

int dnxsdk_l2bridge_update_flood_disable(uint32_t trans, uint32_t npu, uint16_t vsi, uint32_t flood_mcid,
                                         uint32_t flood_kind, uint8_t disable) {
  return SDK_CALL(trans, npu, vsi, flood_mcid, flood_kind, disable).run([&](const Call& call) {
    return set_bridge(call, npu, vsi, BridgeSetting::flood_disable);
  });
}

int dnx_l2_bd_igmp_snoop_pgm(uint32_t trans, uint32_t npu, uint16_t vsi, uint8_t profile, uint32_t flood_mcid) {
  return SDK_CALL(trans, npu, vsi, profile, flood_mcid).run([&](const Call& call) {
    return set_bridge(call, npu, vsi, BridgeSetting::igmp_snoop);
  });
}

int dnxsdk_l2_bridge_flush_mac(uint32_t trans, uint32_t npu, uint32_t mode, uint16_t vsi) {
  return SDK_CALL(trans, npu, mode, vsi).run([&](const Call&) {
    if (!asic::is_npu(npu)) return BCM_E_UNIT;
    asic::Values where{{"vsi", vsi}};
    if (mode != flush_all_macs) where.set("is_static", 0);
    hw::bridge_mac.erase_where(npu, where);
    return BCM_E_NONE;
  });
}

int dnxsdk_bvi_mac_add_in_vrid_mymac_tcam(uint32_t trans, uint8_t npu, const mac_addr_t* mac, uint16_t vsi,
                                          uint32_t* entry_id, uint32_t* entry_id2) {
  return SDK_CALL(trans, npu, *mac, vsi).run([&](const Call& call) {
    uint32_t first = 0;
    const int rc = hw::bvi_mymac_ids.allocate_for(npu, {.count = 2}, first, [&] {
      return call.store(Mode::insert, hw::bvi_mymac, npu, {first, first + 1});
    });
    if (rc != BCM_E_NONE) return rc;
    *entry_id = first;
    *entry_id2 = first + 1;
    return BCM_E_NONE;
  });
}

int dnxsdk_bvi_mac_del_in_vrid_mymac_tcam(uint32_t trans, uint8_t npu, uint32_t entry_id, uint32_t entry_id2) {
  return SDK_CALL(trans, npu, entry_id, entry_id2).run([&](const Call&) {
    if (const int rc = hw::bvi_mymac.erase(npu, {entry_id, entry_id2})) return rc;
    return hw::bvi_mymac_ids.free(npu, entry_id, 2);
  });
}

int dnxsdk_l2_bridge_port_update_orientation(uint32_t trans, uint32_t npu, uint32_t lif, uint8_t orientation,
                                             uint8_t is_hub) {
  return SDK_CALL(trans, npu, lif, orientation, is_hub).run([&](const Call& call) {
    if (!asic::lif_exists(npu, lif)) return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
    return call.store(Mode::put, hw::lif_orientation, npu, {asic::lif_of(lif)});
  });
}

int dnxsdk_l2_recycle_outlif_erpp_outlif_profile_update(uint32_t trans, uint32_t npu, uint32_t lif, uint8_t profile) {
  return SDK_CALL(trans, npu, lif, profile).run([&](const Call& call) {
    if (!asic::lif_exists(npu, lif)) return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
    return call.store(Mode::put, hw::recycle_outlif_profile, npu, {asic::lif_of(lif)});
  });
}

// The replication goes into an ingress group that the NPU holds.
int dnxsdk_l2_bridge_bvi_update_ing_mcast_replication(uint32_t trans, uint8_t npu, uint32_t bridge_id, uint32_t mcid,
                                                      uint32_t encap_id, uint8_t enable) {
  if (enable != 0) {
    return SDK_CALL(trans, npu, bridge_id, mcid, encap_id, enable).run([&](const Call& call) {
      if (!hw::ingress_mcid.contains(npu, {mcid})) return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
      return call.store(Mode::insert, hw::bvi_replication, npu, {bridge_id, mcid, encap_id});
    });
  }
  return SDK_CALL(trans, npu, bridge_id, mcid, encap_id, enable)
      .erase(hw::bvi_replication, npu, {bridge_id, mcid, encap_id});
}

int dnxsdk_bvi_proto_outlif_create(uint32_t npu, uint32_t trans, uint32_t* outlif, uint16_t vsi) {
  return SDK_CALL(npu, trans, vsi).run([&](const Call& call) {
    uint32_t id = 0;
    if (const int rc = call.insert_under_new_id(hw::bvi_proto_outlif, hw::bvi_proto_outlif_ids, npu, id)) return rc;
    *outlif = id;
    return BCM_E_NONE;
  });
}

int dnxsdk_bvi_proto_outlif_delete(uint32_t npu, uint32_t trans, uint32_t outlif) {
  return SDK_CALL(npu, trans, outlif).run([&](const Call&) {
    return asic::erase_with_id(hw::bvi_proto_outlif, hw::bvi_proto_outlif_ids, npu, outlif);
  });
}

int dnxsdk_create_dhcp_snoop_multicast_group(uint32_t trans, uint32_t npu, bridge_mcids_t groups) {
  const uint32_t snoop_mcid = groups.snoop_mcid;
  const uint32_t snoop_copy_mcid = groups.snoop_copy_mcid;
  return SDK_CALL(trans, npu, snoop_mcid, snoop_copy_mcid).run([&](const Call&) {
    if (!asic::is_npu(npu)) return BCM_E_UNIT;
    return make_snoop_groups(npu, groups);
  });
}

int dnxsdk_delete_fmq_from_ingress_multicast(uint32_t trans, uint32_t npu, bridge_mcids_t groups) {
  const uint32_t flood_mcid = groups.flood_mcid;
  return SDK_CALL(trans, npu, flood_mcid).run([&](const Call& call) {
    // The flooding group must be there to lose its queue.
    if (!hw::ingress_mcid.contains(npu, {flood_mcid})) return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
    return call.store(Mode::put, hw::bridge_settings, npu,
                      {static_cast<uint16_t>(flood_mcid), static_cast<uint8_t>(BridgeSetting::fmq_removed)});
  });
}

int dnxsdk_create_egress_multicast_for_bd(uint32_t trans, uint32_t npu, bridge_mcids_t groups) {
  const uint32_t bd_egress_mcid = groups.bd_egress_mcid;
  return SDK_CALL(trans, npu, bd_egress_mcid).run([&](const Call&) {
    if (!asic::is_npu(npu)) return BCM_E_UNIT;
    return make_group(hw::egress_mcid, npu, bd_egress_mcid);
  });
}

int dnxsdk_multicast_destroy(uint32_t npu, uint32_t mcid) {
  return SDK_CALL(npu, mcid).run([&](const Call&) {
    if (!hw::ingress_mcid.contains(npu, {mcid}) && !hw::egress_mcid.contains(npu, {mcid})) {
      return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
    }
    destroy_group(npu, mcid);
    return BCM_E_NONE;
  });
}

// An add over an entry that is there rewrites it: a remote MAC's update adds it again, and so do the first generation
// and local or attribute-8 entries of the second. A second-generation add of another entry answers BCM_E_EXISTS,
// which the remote MAC's install takes as its cue to remove the old entry and add again.
int dnxsdk_l2_bridge_mac_add(uint32_t trans, uint32_t npu, uint16_t vsi, uint32_t dest_fec, const mac_addr_t* mac,
                             uint8_t mac_attr_6, uint8_t is_static, uint8_t mac_attr_8, uint8_t mac_attr_9,
                             uint8_t mac_attr_10, uint8_t mac_attr_11, uint8_t mac_attr_12, uint32_t gport,
                             uint32_t encap_id, uint8_t gport_valid, uint32_t mac_extra, uint8_t is_local) {
  const bool may_overwrite = !dnxsdk_l2_fia_is_jer2(npu) || mac_attr_8 != 0 || is_local != 0;
  return SDK_CALL(trans, npu, vsi, dest_fec, *mac, mac_attr_6, is_static, mac_attr_8, mac_attr_9, mac_attr_10,
                  mac_attr_11, mac_attr_12, gport, encap_id, gport_valid, mac_extra, is_local)
      .run([&](const Call& call) {
        // A MAC belongs to the VSI of a bridge.
        if (hw::bridge.entries_where(npu, {{"vsi", vsi}}).empty())
          return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
        return call.store(may_overwrite ? Mode::put : Mode::insert, hw::bridge_mac, npu, {vsi, *mac});
      });
}

namespace {

int remove_mac(uint32_t npu, uint16_t vsi, const mac_addr_t& mac, bool gen2_form) {
  if (const int rc = asic::unit_of_form(npu, gen2_form)) return rc;
  return hw::bridge_mac.erase(npu, {vsi, mac}) == BCM_E_UNIT ? BCM_E_UNIT : BCM_E_NONE;
}

}  // namespace

// A removal, in either form, finds nothing where the add waited: a BVI's MAC is added on an NPU with learning off only
// when the flush database replays it, and its removal does not know whether that happened. Each form is its
// generation's.
int dnxsdk_l2_bridge_mac_delete(uint32_t trans, uint32_t npu, uint16_t vsi, const mac_addr_t* mac) {
  return SDK_CALL(trans, npu, vsi, *mac).run([&](const Call&) {
    return remove_mac(npu, vsi, *mac, /*gen2_form=*/false);
  });
}

int dnxsdk_l2_bridge_mac_delete_j2(uint32_t trans, uint32_t npu, uint16_t vsi, uint32_t dest_fec, const mac_addr_t* mac,
                                   uint8_t is_static, uint8_t mac_attr_8, uint8_t mac_attr_9, uint8_t mac_attr_10,
                                   uint8_t mac_attr_11, uint32_t gport, uint32_t encap_id, uint8_t gport_valid,
                                   uint32_t mac_extra, uint8_t is_local) {
  return SDK_CALL(trans, npu, vsi, dest_fec, *mac, is_static, mac_attr_8, mac_attr_9, mac_attr_10, mac_attr_11, gport,
                  encap_id, gport_valid, mac_extra, is_local)
      .run([&](const Call&) { return remove_mac(npu, vsi, *mac, /*gen2_form=*/true); });
}

int dnxsdk_l2_mac_lookup_get_info(uint32_t npu, uint16_t vsi, const mac_addr_t* mac, uint32_t* gport, uint32_t* sysport,
                                  uint32_t* encap_id, uint32_t* bport_ifh, uint8_t* is_bundle) {
  return SDK_CALL(npu, vsi, *mac).run([&](const Call&) {
    const std::optional<asic::Values> entry = hw::bridge_mac.find(npu, {vsi, *mac});
    if (!entry) return BCM_E_NOT_FOUND;
    *gport = static_cast<uint32_t>(entry->number("gport"));
    *sysport = static_cast<uint32_t>(entry->number("sysport"));
    *encap_id = static_cast<uint32_t>(entry->number("encap_id"));
    *bport_ifh = static_cast<uint32_t>(entry->number("bport_ifh"));
    *is_bundle = static_cast<uint8_t>(entry->number("is_bundle"));
    return BCM_E_NONE;
  });
}

int dnxsdk_l2_bridge_mac_addr_get(uint32_t trans, uint32_t npu, const mac_addr_t* mac, uint16_t vsi, void* record) {
  return SDK_CALL(trans, npu, *mac, vsi).run([&](const Call&) {
    const std::optional<asic::Values> entry = hw::bridge_mac.find(npu, {vsi, *mac});
    if (!entry) return BCM_E_NOT_FOUND;
    auto* bytes = static_cast<uint8_t*>(record);
    uint32_t flags = 0;
    std::memcpy(&flags, bytes + l2_addr_flags_offset, sizeof(flags));
    const bool reports_age = !dnxsdk_l2_fia_is_jer2(npu) || (flags & l2_addr_want_age) != 0;
    const auto age = static_cast<uint32_t>(reports_age ? entry->number("age") : 0);
    std::memcpy(bytes + l2_addr_age_offset, &age, sizeof(age));
    return BCM_E_NONE;
  });
}
