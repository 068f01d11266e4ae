// A bridge port of a bridge whose BVI runs virtual routers gets their virtual MACs: on the second generation as VRIDs
// of its PP port, on first-generation NPUs in VRRP-scale mode as TCAM entries of its VLAN domain, remembered on the
// BVI's L2 port, with the counts of VRIDs of the physical ports behind it.
#include <memory>

#include "common/npu.h"
#include "common/objects.h"
#include "common/trace.h"
#include "l2/l2bridgeport.h"
#include "l2/vrrp_scale.h"
#include "tables/l2intf.h"
#include "tables/lagport.h"
#include "tuk/bridge.h"

namespace {

// One VRID of the BVI, on one NPU.
struct VridRequest {
  // Also the index into the per-NPU arrays used here, such as vlan_domain, port_class_id and
  // hw_id.
  uint32_t npu;
  uint32_t bvi_ifh;
  uint16_t slot;
  // Taken from fhrp_vrid_array for the slot. With the VLAN domain and the flags it makes up the
  // TCAM key, and it also picks the BVI's list node.
  uint16_t group;
  // Comes from the bitmap of the family being handled, so the two families of one slot can give
  // different keys.
  uint8_t flags;
  // Nonzero adds, 0 removes. The same convention runs through the add arguments below.
  uint32_t add;
};

struct VridHolder {
  // Borrowed, not owned. The scale update keeps the one request alive and rewrites it for each
  // VRID, so nothing may hold on to this pointer after the call.
  VridRequest* request;
  // Matters on removal alone, where it is handed to vrrp::drop_entries as a bool; adding ignores
  // it.
  uint8_t single_entry;
};

// The counts to apply to the ports behind an L2 interface.
struct VrrpCounts {
  uint32_t npu;
  uint16_t v4;
  uint16_t v6;
  uint32_t add;
  // The parent of the L2 interface if it has one, else the interface itself. For a bundle this is
  // the key of the bundle's lookup, not of a member.
  uint32_t intf;
  // Read by the walk callback as its filter. The direct path leaves it 0 and passes the port as an
  // argument instead.
  uint32_t pp_port;
};

// Tests that a bitmap is present, not that a slot in it is set. Callers still check slot by slot.
bool has_vrids(const srv_fhrp_st& fhrp) {
  return fhrp.current_v4_vrid_bmap.is_set() || fhrp.current_v6_vrid_bmap.is_set();
}

// A field that is set but holds 0 counts as no bundle, so both tests are needed.
bool on_bundle(const srv_l2intf_st& l2intf) { return l2intf.lagport_gport.is_set() && l2intf.lagport_gport != 0; }
// A subinterface resolves to its parent: intf 20 with parent 10 gives 10, while intf 10 with
// parent 0 gives 10 itself.
uint32_t port_of(const srv_l2intf_st& l2intf) { return l2intf.parent_intf != 0 ? l2intf.parent_intf : l2intf.intf; }

// The key is not const because the add call leaves the new entry's id in key.hw_id, which the
// caller then compares and records.
tuk_gulvatno apply_tcam_entry(const VridHolder& holder, vrrp_tcam_key_t& key) {
  const VridRequest& request = *holder.request;
  if (request.add != 0) {
    if (const int rc = dnxsdk_add_vrrp_tcam_entry(request.npu, &key, /*count=*/1); rc < 0)
      return FAILURE(code_of(rc), VOG_VRRPSCALE_ERROR__, "TCAM entry not added", request.npu, request.bvi_ifh,
                     request.group);
    return result_ok;
  }
  // Removal goes through the lists on the BVI's L2 port, which hold the hardware ids, so here a
  // missing BVI port is an error.
  const KeyObject<srv_l2port_st> bvi({.intf = request.bvi_ifh});
  if (const tuk_gulvatno rc = tuk_srv_l2port_get(bvi))
    return FAILURE(rc, VOG_VRRPSCALE_ERROR__, "BVI port not found", request.npu, request.bvi_ifh);
  return vrrp::drop_entries(*bvi, request.npu, request.group, key, holder.single_entry != 0, vrrp::write_queued);
}

tuk_gulvatno note_tcam_entry(const VridRequest& request, const vrrp_tcam_key_t& key) {
  const KeyObject<srv_l2port_st> bvi({.intf = request.bvi_ifh});
  if (const tuk_gulvatno rc = tuk_srv_l2port_get(bvi)) {
    TRACE(VOG_VRRPSCALE_ERROR__, "BVI port not found", request.npu, request.bvi_ifh, rc);
    return result_ok;
  }
  // Removal finds entries through these lists, so the id has to be recorded after the hardware add
  // has filled it in.
  vrrp::note_entry(*bvi, request.npu, request.group, key, key.hw_id, vrrp::write_queued);
  return result_ok;
}

// The id on the request's NPU of the entry that the BVI's lists take to be the key's (by VLAN domain and ethertype),
// or 0.
uint32_t listed_id(const VridRequest& request, const vrrp_tcam_key_t& key) {
  const KeyObject<srv_l2port_st> bvi({.intf = request.bvi_ifh});
  // The range check on the NPU guards the hw_id index at the end. Each failed condition reads as
  // "nothing listed", which lets the caller go on to record its entry.
  if (tuk_srv_l2port_get(bvi) != result_ok || !bvi->intf_vrid_list.is_set() || request.npu >= max_npus) return 0;
  const auto vrids = static_cast<list_handle_t>(bvi->intf_vrid_list.get());
  // A search node: the comparison needs just the group, so the entry list stays null.
  const vrrp_vrid_node_t group_probe{.entries = nullptr, .group = request.group};
  const auto* group =
      static_cast<const vrrp_vrid_node_t*>(list_lookup_default(vrids, 0, &group_probe, srv_vrid_compare));
  if (group == nullptr || group->entries == nullptr) return 0;
  // The probe needs a pointer to a mutable key, and the caller's key is const, hence a local copy.
  vrrp_tcam_key_t copy = key;
  const vrrp_entry_node_t entry_probe{.hw_id = {}, .npu_count = 0, .key = &copy};
  const auto* entry = static_cast<const vrrp_entry_node_t*>(
      list_lookup_default(group->entries, 0, &entry_probe, srv_vrrp_entry_list_cmp));
  // A node found may have been listed for another NPU. Its id for this one is then 0, the same
  // answer as no node.
  return entry != nullptr ? entry->hw_id[request.npu] : 0;
}

// A new entry that the lists cannot keep beside the one that they hold would outlive every removal: the VRIDs of both
// families of a group share a key there when the IPv4 one lacks its flags. It is given back at once.
tuk_gulvatno give_back_unlisted(const VridRequest& request, const vrrp_tcam_key_t& key) {
  // The delete call takes a list node rather than a key, so a temporary one is built that carries
  // the id for this NPU alone.
  vrrp_entry_node_t entry{.hw_id = {}, .npu_count = 1, .key = nullptr};
  entry.hw_id[request.npu] = key.hw_id;
  if (const int rc = dnxsdk_del_vrrp_tcam_entry(request.npu, &entry); rc < 0) {
    TRACE(VOG_VRRPSCALE_ERROR__, "unlisted TCAM entry not deleted", request.npu, request.bvi_ifh, key.hw_id, rc);
  }
  return result_ok;
}

// Fewer than two members of the BVI in the VLAN domain: the entry is this port's alone.
bool is_last_in_vlan_domain(const VridRequest& request, uint32_t port_ifh) {
  const KeyObject<srv_l2port_st> port({.intf = port_ifh});
  const KeyObject<srv_fhrp_st> fhrp({.intf = request.bvi_ifh});
  // If either lookup fails the answer is "not last", so the caller keeps the entry rather than
  // take it from members that may still use it.
  if (tuk_srv_l2port_get(port) != result_ok || tuk_srv_fhrp_get(fhrp) != result_ok) {
    TRACE(VOG_VRRPSCALE_ERROR__, "port or BVI not found", request.npu, port_ifh, request.bvi_ifh);
    return false;
  }
  // The walk adds to count for members in this VLAN domain on this NPU. With two ports in domain 5
  // the count is 2 and the entry stays; with one it is 1 and the entry may go.
  vrrp_vlan_domain_count_t counting{.npu = request.npu, .vlan_domain = port->port_class_id[request.npu], .count = 0};
  tuk_bridge_bvi_member_walk(request.bvi_ifh, fhrp->l3a_intf_id, request.npu, srv_get_vlan_domain_count, &counting, 1,
                             1);
  return counting.count < 2;
}

// The common end of the direct, bundle and walk paths: it looks up the L2 port and steps its IPv4
// and IPv6 counts for the given PP port, up or down by counts.add.
tuk_gulvatno apply_counts(uint32_t l2port_ifh, uint32_t pp_port, const VrrpCounts& counts) {
  const KeyObject<srv_l2port_st> port({.intf = l2port_ifh});
  if (const tuk_gulvatno rc = tuk_srv_l2port_get(port))
    return FAILURE(rc, VOG_VRRPSCALE_ERROR__, "L2 port not found", counts.npu, l2port_ifh);
  return vrrp::step_counts(*port, counts.npu, pp_port, counts.v4, counts.v6, counts.add != 0, /*control=*/true,
                           vrrp::write_queued);
}

void count_vrids(const srv_fhrp_st& fhrp, uint32_t& v4, uint32_t& v6) {
  v4 = vrrp::slot_count(fhrp.current_v4_vrid_bmap);
  v6 = vrrp::slot_count(fhrp.current_v6_vrid_bmap);
}

}  // namespace

EXPORTED tuk_gulvatno srv_l2bridgeport_vrrp_tcam_entry_apply(VridHolder* holder, vrrp_tcam_key_t* key);
EXPORTED tuk_gulvatno srv_l2bridgeport_vrrp_tcam_entry_add(VridHolder* holder, uint32_t bport_ifh);
EXPORTED tuk_gulvatno srv_bridgeport_update_vrrp_count(uint32_t npu, uint32_t l2intf_ifh, uint32_t v4_count,
                                                       uint32_t v6_count, uint32_t add);
EXPORTED tuk_gulvatno srv_bridgeport_vrrp_count_apply(uint32_t l2port_ifh, uint32_t port, VrrpCounts* counts);
EXPORTED tuk_gulvatno srv_bridgeport_update_vrrp_count_pp_port(uint32_t npu, uint32_t l2intf_ifh, uint32_t v4_count,
                                                               uint32_t v6_count, uint32_t pp_port, uint32_t add);
EXPORTED tuk_gulvatno srv_bridgeport_vrrp_count_walk_cb(srv_l2port_t port, void* counts);
EXPORTED uint32_t srv_bridgeport_get_bdl_mbr_count(uint32_t npu, srv_lagport_t bundle, uint32_t count, uint32_t* out);

tuk_gulvatno srv_l2bridgeport_vrrp_tcam_entry_apply(VridHolder* holder, vrrp_tcam_key_t* key) {
  return apply_tcam_entry(*holder, *key);
}

// Handles one VRID for one bridge port. Members of a VLAN domain share the entry, so removal waits
// for the last of them, and adding must reconcile the id the hardware returns with the one already
// listed.
tuk_gulvatno srv_l2bridgeport_vrrp_tcam_entry_add(VridHolder* holder, uint32_t bport_ifh) {
  const VridRequest& request = *holder->request;
  const KeyObject<srv_l2intf_st> l2intf({.intf = bport_ifh});
  if (const tuk_gulvatno rc = tuk_srv_l2intf_get(l2intf))
    return FAILURE(rc, VOG_VRRPSCALE_ERROR__, "L2 interface not found", request.npu, bport_ifh);
  const uint32_t vlan_domain = l2intf->vlan_domain[request.npu];
  // Without a VLAN domain there is no key to build, so this is a normal outcome and not an error.
  if (vlan_domain == 0) {
    TRACE(VOG_VRRPSCALE_EVENT__, "port has no VLAN domain", request.npu, bport_ifh);
    return result_ok;
  }
  vrrp_tcam_key_t key = vrrp::make_key(vlan_domain, request.group, request.flags);
  if (request.add == 0) {
    // The membership is counted on the port, not the subinterface, hence port_of. Another member
    // in the domain still needs the entry, so leaving it is success.
    if (!is_last_in_vlan_domain(request, port_of(*l2intf))) return result_ok;
    return apply_tcam_entry(*holder, key);
  }
  // For a bundle, an entry already present for this key is enough, and neither the hardware nor
  // the lists are touched again.
  if (on_bundle(*l2intf) && srv_is_tcam_entry_present(request.npu, request.bvi_ifh, request.group, &key) != 0)
    return result_ok;
  // Read before the add, so that it is the earlier id that gets compared with the new one.
  const uint32_t listed = listed_id(request, key);
  if (const tuk_gulvatno rc = apply_tcam_entry(*holder, key)) return rc;
  // If 7 is listed and the add returns 7, the entry is recorded as usual. If it returns 9, entry 9
  // is deleted and the list keeps 7. With nothing listed, the new id is recorded.
  if (listed != 0 && key.hw_id != listed) return give_back_unlisted(request, key);
  return note_tcam_entry(request, key);
}

// Programs VRIDs straight onto the PP port, one call per slot and family, without the key, the
// lists or the counts of the VRRP-scale path.
void srv_l2bridgeport_j2_vrrp_update(uint32_t npu, srv_l2bridgeport_t port, uint32_t add) {
  const KeyObject<srv_fhrp_st> fhrp({.intf = port->bvi_ifh});
  if (const tuk_gulvatno rc = tuk_srv_fhrp_get(fhrp)) {
    TRACE(VOG_VRRPSCALE_ERROR__, "BVI's virtual routers not found", npu, port->bport_ifh, port->bvi_ifh, rc);
    return;
  }
  if (!has_vrids(*fhrp)) return;
  // The single-LIF PP port wins when it is set and nonzero; otherwise the bridge port's ordinary
  // PP port is used.
  const uint32_t pp_port = port->single_lif_pp_port.is_set() && port->single_lif_pp_port != 0
                               ? port->single_lif_pp_port.get()
                               : port->pp_port.get();
  for (uint32_t slot = 0; slot < vrid_slots; ++slot) {
    // The families are tested separately: slot 3 present in both bitmaps leads to two updates.
    if (vrrp::has_slot(fhrp->current_v4_vrid_bmap, slot)) dnxsdk_vrid_update(npu, pp_port, slot, vrid_family_ipv4, add);
    if (vrrp::has_slot(fhrp->current_v6_vrid_bmap, slot)) dnxsdk_vrid_update(npu, pp_port, slot, vrid_family_ipv6, add);
  }
}

// Applies the TCAM entry of each VRID on the BVI to this bridge port, tallying the VRIDs per
// family on the way, then passes the totals on to the physical ports behind it.
void srv_l2bridgeport_vrrp_scale_update(uint32_t npu, srv_l2bridgeport_t port, uint32_t add, uint32_t from_update) {
  auto request = std::make_unique<VridRequest>();
  // Points at the one request that the loop overwrites, so the holder itself needs no change
  // between VRIDs.
  VridHolder holder{.request = request.get(), .single_entry = 1};
  const KeyObject<srv_fhrp_st> fhrp({.intf = port->bvi_ifh});
  if (tuk_srv_fhrp_get(fhrp) != result_ok || !has_vrids(*fhrp)) return;
  uint32_t v4 = 0;
  uint32_t v6 = 0;
  for (uint32_t slot = 0; slot < vrid_slots; ++slot) {
    for (const bool ipv4 : {true, false}) {
      const auto& bitmap = ipv4 ? fhrp->current_v4_vrid_bmap : fhrp->current_v6_vrid_bmap;
      // Has to come before the request is filled, which reads this bitmap's flags for the slot.
      if (!vrrp::has_slot(bitmap, slot)) continue;
      *request = {.npu = npu,
                  .bvi_ifh = port->bvi_ifh,
                  .slot = static_cast<uint16_t>(slot),
                  .group = fhrp->fhrp_vrid_array->group[slot],
                  .flags = bitmap->flags[slot],
                  .add = add};
      srv_l2bridgeport_vrrp_tcam_entry_add(&holder, port->bport_ifh);
      ++(ipv4 ? v4 : v6);
    }
  }
  // An update of a single-LIF port stops after the TCAM entries and leaves the counts alone.
  if (from_update != 0 && port->bport_lif_mode == single_lif_mode) return;
  srv_bridgeport_update_vrrp_count(npu, port->bport_ifh, v4, v6, add);
}

tuk_gulvatno srv_bridgeport_vrrp_count_apply(uint32_t l2port_ifh, uint32_t port, VrrpCounts* counts) {
  return apply_counts(l2port_ifh, port, *counts);
}

// Writes member indexes, not interface handles, to out, which needs room for count values. With
// members on NPUs 0, 1 and 0, all local and active, NPU 0 gives indexes 0 and 2 and returns 2.
uint32_t srv_bridgeport_get_bdl_mbr_count(uint32_t npu, srv_lagport_t bundle, uint32_t count, uint32_t* out) {
  uint32_t found = 0;
  for (uint32_t m = 0; m < std::min<uint32_t>(count, bundle->mifh.size()); ++m) {
    if (bundle->mbr_npu_id[m] != npu || bundle->is_local[m] == 0 || bundle->is_active[m] == 0) continue;
    out[found++] = m;
  }
  return found;
}

tuk_gulvatno srv_bridgeport_update_vrrp_count(uint32_t npu, uint32_t l2intf_ifh, uint32_t v4_count, uint32_t v6_count,
                                              uint32_t add) {
  const KeyObject<srv_l2intf_st> l2intf({.intf = l2intf_ifh});
  if (const tuk_gulvatno rc = tuk_srv_l2intf_get(l2intf))
    return FAILURE(rc, VOG_VRRPSCALE_ERROR__, "L2 interface not found", npu, l2intf_ifh);
  const VrrpCounts counts{.npu = npu,
                          .v4 = static_cast<uint16_t>(v4_count),
                          .v6 = static_cast<uint16_t>(v6_count),
                          .add = add,
                          .intf = port_of(*l2intf),
                          .pp_port = 0};
  // A plain port has one L2 port to step, under its own l2_port_id. A bundle goes on to step each
  // of its usable members on this NPU.
  if (!on_bundle(*l2intf)) return apply_counts(counts.intf, l2intf->l2_port_id, counts);

  const KeyObject<srv_lagport_st> bundle({.intf = counts.intf});
  if (const tuk_gulvatno rc = tuk_srv_lagport_get(bundle))
    return FAILURE(rc, VOG_VRRPSCALE_ERROR__, "bundle not found", npu, counts.intf);
  std::array<uint32_t, max_members> members{};
  const uint32_t found = srv_bridgeport_get_bdl_mbr_count(npu, bundle, max_members, members.data());
  // A bundle may have its members on other NPUs, so there is nothing to count here and the call
  // succeeds.
  if (found == 0) {
    TRACE(VOG_VRRPSCALE_EVENT__, "bundle has no member on the NPU", npu, counts.intf);
    return result_ok;
  }
  tuk_gulvatno rc = result_ok;
  for (uint32_t k = 0; k < found; ++k) {
    // The stored value is an index into the bundle's arrays, so the interface handle comes from
    // mifh.
    const KeyObject<srv_l2port_st> member({.intf = bundle->mifh[members[k]]});
    if (const tuk_gulvatno lookup = tuk_srv_l2port_get(member)) {
      rc = FAILURE(lookup, VOG_VRRPSCALE_ERROR__, "member port not found", npu, bundle->mifh[members[k]]);
      // A member that cannot be found does not keep the remaining ones from being counted.
      continue;
    }
    // Each member is stepped under its own PP port, with the full VRID counts rather than a share
    // of them.
    rc = apply_counts(member->intf, member->pp_port_id, counts);
  }
  return rc;
}

tuk_gulvatno srv_bridgeport_vrrp_count_walk_cb(srv_l2port_t port, void* context) {
  const auto& counts = *static_cast<const VrrpCounts*>(context);
  // Ports on another NPU or PP port are passed over with success, so that they do not count as
  // failures of the walk.
  if (!has_npu(port->npu_mask, counts.npu) || port->pp_port_id != counts.pp_port) return result_ok;
  return apply_counts(port->intf, counts.pp_port, counts);
}

// Finds its targets by walking the L2 ports and matching NPU and PP port, where the version
// without a PP port follows the interface or the bundle's member list.
tuk_gulvatno srv_bridgeport_update_vrrp_count_pp_port(uint32_t npu, uint32_t l2intf_ifh, uint32_t v4_count,
                                                      uint32_t v6_count, uint32_t pp_port, uint32_t add) {
  const KeyObject<srv_l2intf_st> l2intf({.intf = l2intf_ifh});
  if (const tuk_gulvatno rc = tuk_srv_l2intf_get(l2intf))
    return FAILURE(rc, VOG_VRRPSCALE_ERROR__, "L2 interface not found", npu, l2intf_ifh);
  VrrpCounts counts{.npu = npu,
                    .v4 = static_cast<uint16_t>(v4_count),
                    .v6 = static_cast<uint16_t>(v6_count),
                    .add = add,
                    .intf = port_of(*l2intf),
                    .pp_port = pp_port};
  uint32_t out = 0;
  // The callback gets counts through an untyped pointer, so it must be a VrrpCounts and must live
  // until the walk returns.
  if (const tuk_gulvatno rc = tuk_l2port_walk(0, srv_bridgeport_vrrp_count_walk_cb, &counts, &out))
    return FAILURE(rc, VOG_VRRPSCALE_ERROR__, "L2 ports not walked", npu, l2intf_ifh, pp_port);
  return result_ok;
}

// Counts the VRIDs from the BVI's bitmaps instead of during a TCAM loop, so the counts of one PP
// port can be changed without touching TCAM entries.
tuk_gulvatno srv_l2bridgeport_vrrp_count_pp_port_update(uint32_t npu, uint32_t bport_ifh, uint32_t bvi_ifh,
                                                        uint32_t pp_port, uint32_t add) {
  const KeyObject<srv_fhrp_st> fhrp({.intf = bvi_ifh});
  if (const tuk_gulvatno rc = tuk_srv_fhrp_get(fhrp))
    return FAILURE(rc, VOG_VRRPSCALE_ERROR__, "BVI's virtual routers not found", npu, bport_ifh, bvi_ifh);
  // A BVI without virtual routers needs no walk over the ports.
  if (!has_vrids(*fhrp)) return result_ok;
  uint32_t v4 = 0;
  uint32_t v6 = 0;
  count_vrids(*fhrp, v4, v6);
  return srv_bridgeport_update_vrrp_count_pp_port(npu, bport_ifh, v4, v6, pp_port, add);
}
