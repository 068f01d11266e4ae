// First-hop redundancy: the VRIDs of an interface on each NPU. They are VRIDs of the L3 interface, or on the second
// generation of its port, bundle or bridge members; on first-generation NPUs in VRRP-scale mode they are TCAM entries.
// A BVI without VRRP scale also gets a static MAC for each virtual MAC in its bridge.
#include <cstring>
#include <span>
#include <vector>

#include "common/npu.h"
#include "common/objects.h"
#include "common/trace.h"
#include "l2/vrrp_scale.h"
#include "tables/l2bridge.h"
#include "tables/l2intf.h"
#include "tables/l2macstatic.h"
#include "tables/lagport.h"
#include "tuk/bridge.h"

namespace {

using Bitmap = vog::Field<fhrp_vrid_bmap_t>;

constexpr uint32_t vrid_change = 1;  // of `updt_type`
constexpr uint32_t npu_change = 2;
constexpr uint32_t physical_intf = 1;  // the one `intf_type` whose NPU changes are followed
constexpr uint32_t member_added = 1;   // of `mifh_updt_op`
constexpr uint32_t member_removed = 2;
constexpr uint32_t vrrp_config_ipv4 = 5;
constexpr uint32_t vrrp_config_ipv6 = 6;
constexpr uint32_t bvi_static_mac_port = 0x8A;

struct Family {
  uint32_t number;
  Bitmap& current;
  Bitmap& wanted;
};

std::array<Family, 2> families(srv_fhrp_st& fhrp) {
  return {Family{vrid_family_ipv4, fhrp.current_v4_vrid_bmap, fhrp.new_v4_vrid_bmap},
          Family{vrid_family_ipv6, fhrp.current_v6_vrid_bmap, fhrp.new_v6_vrid_bmap}};
}

bool in_scale_mode(uint32_t npu) { return !is_gen2(npu) && dnxsdk_vrrp_scale_is_enable(npu); }

std::vector<uint16_t> slots_of(const Bitmap& bitmap) {
  std::vector<uint16_t> slots;
  for (uint32_t slot = 0; slot < vrid_slots; ++slot) {
    if (vrrp::has_slot(bitmap, slot)) slots.push_back(slot);
  }
  return slots;
}

tuk_gulvatno vrid_list_update(uint32_t npu, uint32_t intf, std::span<const uint16_t> slots, uint32_t sdk_intf,
                              uint32_t family, bool is_add) {
  for (const uint16_t slot : slots) {
    if (const int rc = dnxsdk_vrid_update(npu, sdk_intf, slot, family, is_add); rc < 0) {
      return FAILURE(code_of(rc), VOG_FHRP_ERROR__, "VRID not written", npu, intf, sdk_intf, slot, is_add, family);
    }
  }
  return result_ok;
}

// Each set slot of the bitmap on the interface. Answers the first failure.
tuk_gulvatno vrid_bitmap_update(uint32_t npu, uint32_t intf, uint32_t sdk_intf, uint32_t family, const Bitmap& bitmap,
                                bool is_add) {
  FirstFailure result;
  for (const uint16_t slot : slots_of(bitmap)) {
    if (const int rc = dnxsdk_vrid_update(npu, sdk_intf, slot, family, is_add); rc < 0)
      result.note(
          FAILURE(code_of(rc), VOG_FHRP_ERROR__, "VRID not written", npu, intf, sdk_intf, slot, is_add, family));
  }
  return result;
}

void program_bvi_static_macs(const srv_fhrp_st& fhrp, std::span<const uint16_t> slots, uint32_t family, bool is_add) {
  if (!fhrp.bvi_bd_id.is_set()) {
    TRACE(VOG_FHRP_ERROR__, "BVI without a bridge", fhrp.intf);
    return;
  }
  const KeyObject<srv_l2bridge_st> bridge({.bridge_id = fhrp.bvi_bd_id});
  if (tuk_srv_l2bridge_get(bridge) != result_ok || bridge->vsi == 0 || bridge->recycle_encap_id == 0) {
    TRACE(VOG_FHRP_ERROR__, "BVI's bridge not ready", fhrp.intf, fhrp.bvi_bd_id);
    return;
  }
  const Bitmap& wanted = family == vrid_family_ipv4 ? fhrp.new_v4_vrid_bmap : fhrp.new_v6_vrid_bmap;
  for (const uint16_t slot : slots) {
    srv_l2macstatic_st::Key key{.bd_id = fhrp.bvi_bd_id, .mac_addr = {}};
    srv_set_vrrp_dst_mac(key.mac_addr.data(), fhrp.fhrp_vrid_array->group[slot], wanted->flags[slot]);
    const KeyObject<srv_l2macstatic_st> mac(key);
    if (mac == nullptr) continue;
    tuk_gulvatno rc = result_ok;
    if (is_add) {
      mac->static_flag.set(1);
      mac->port.set(bvi_static_mac_port);
      mac->dest_encap.set(bridge->recycle_encap_id);
      mac->mac_flag2.set(1);
      mac->vsi.set(bridge->vsi);
      mac->is_local_port.set(1);
      mac->l2bridge_refhdl.set(tuk_l2bridge_get_hdl(bridge));
      mac->create_opt = vog_create_or_update;
      TRACE(VOG_FHRP_EVENT__, "BVI static MAC added", fhrp.intf, slot);
      rc = tuk_srv_l2macstatic_create(mac);
    } else {
      TRACE(VOG_FHRP_EVENT__, "BVI static MAC removed", fhrp.intf, slot);
      rc = tuk_srv_l2macstatic_delete(mac);
    }
    if (rc != result_ok) TRACE(VOG_FHRP_ERROR__, "BVI static MAC not written", fhrp.intf, slot, is_add, rc);
  }
}

tuk_gulvatno program_gen2(uint32_t npu, srv_fhrp_st& fhrp, std::span<const uint16_t> slots, uint32_t family,
                          bool is_add) {
  if (fhrp.is_bvi_l3 != 0) {
    auto members = std::make_unique<vrrp_bvi_members_t>();
    tuk_bridge_bvi_member_walk(fhrp.intf, fhrp.l3a_intf_id, npu, srv_fhrp_bvi_l2intf_collect_cb, members.get(), 1, 1);
    TRACE(VOG_FHRP_EVENT__, "BVI members", npu, fhrp.intf, members->count);
    FirstFailure result;
    for (uint32_t m = 0; m < members->count; ++m)
      result.note(vrid_list_update(npu, fhrp.intf, slots, members->ids[m], family, is_add));
    return result;
  }
  if (fhrp.lag_id.is_set()) {
    const KeyObject<srv_lagport_st> bundle({.intf = fhrp.intf});
    if (const tuk_gulvatno rc = tuk_srv_lagport_get(bundle))
      return FAILURE(rc, VOG_FHRP_ERROR__, "bundle not found", npu, fhrp.intf);
    return vrid_list_update(npu, fhrp.intf, slots, bundle->gport, family, is_add);
  }
  return vrid_list_update(npu, fhrp.intf, slots, fhrp.pp_port_id, family, is_add);
}

tuk_gulvatno vrid_list_program(uint32_t npu, srv_fhrp_st& fhrp, std::span<const uint16_t> slots, uint32_t family,
                               bool is_add) {
  tuk_gulvatno rc = result_ok;
  if (is_gen2(npu)) {
    rc = program_gen2(npu, fhrp, slots, family, is_add);
  } else if (dnxsdk_vrrp_scale_is_enable(npu)) {
    rc = fhrp_vrid_list_program_scale(npu, fhrp, slots.data(), slots.size(), family, is_add);
  } else {
    rc = vrid_list_update(npu, fhrp.intf, slots, fhrp.l3a_intf_id, family, is_add);
    if (rc == result_ok && fhrp.is_bvi_l3 != 0) program_bvi_static_macs(fhrp, slots, family, is_add);
  }
  if (rc != result_ok) TRACE(VOG_VRRPSCALE_ERROR__, "VRID list not programmed", npu, fhrp.intf, family, is_add, rc);
  return rc;
}

// The slots that the new bitmap drops, then those that it adds, which a failed removal does not keep off. Answers the
// first failure; a failed add is also noted in `failed_adds`, since the update answers those alone.
tuk_gulvatno apply_difference(uint32_t npu, srv_fhrp_st& fhrp, const Family& family, FirstFailure& failed_adds) {
  std::vector<uint16_t> dropped;
  std::vector<uint16_t> added;
  for (uint32_t slot = 0; slot < vrid_slots; ++slot) {
    const bool now = vrrp::has_slot(family.current, slot);
    const bool wanted = vrrp::has_slot(family.wanted, slot);
    if (now && !wanted) dropped.push_back(slot);
    if (wanted && !now) added.push_back(slot);
  }
  FirstFailure result;
  if (!dropped.empty()) result.note(vrid_list_program(npu, fhrp, dropped, family.number, /*is_add=*/false));
  if (added.empty()) return result;
  const tuk_gulvatno rc = vrid_list_program(npu, fhrp, added, family.number, /*is_add=*/true);
  if (rc != result_bvi_without_members) failed_adds.note(rc);
  result.note(rc);
  return result;
}

// Every current VRID on the interface's L3 id.
tuk_gulvatno all_vrids_update(uint32_t npu, srv_fhrp_st& fhrp, bool is_add) {
  FirstFailure result;
  for (const Family& family : families(fhrp))
    result.note(vrid_bitmap_update(npu, fhrp.intf, fhrp.l3a_intf_id, family.number, family.current, is_add));
  return result;
}

tuk_gulvatno npu_joined(uint32_t npu, srv_fhrp_st& fhrp) {
  if (!is_gen2(npu))
    return in_scale_mode(npu) ? srv_fhrp_scale_npu_update(npu, &fhrp, 1) : all_vrids_update(npu, fhrp, true);
  TRACE(VOG_FHRP_EVENT__, "bundle VRIDs to add", npu, fhrp.intf, fhrp.lag_gport);
  tuk_gulvatno rc = result_ok;
  for (const Family& family : families(fhrp)) {
    if (rc != result_ok || !family.current.is_set()) continue;
    TRACE(VOG_FHRP_EVENT__, "bundle VRIDs of a family", npu, fhrp.lag_gport, family.number);
    rc = vrid_bitmap_update(npu, fhrp.intf, fhrp.lag_gport, family.number, family.current, true);
  }
  TRACE(VOG_FHRP_EVENT__, "bundle VRIDs added", npu, fhrp.intf, rc);
  return rc;
}

tuk_gulvatno npu_left(uint32_t npu, srv_fhrp_st& fhrp) {
  if (!is_gen2(npu))
    return in_scale_mode(npu) ? srv_fhrp_scale_npu_update(npu, &fhrp, 0) : all_vrids_update(npu, fhrp, false);
  for (const uint32_t kind : {vrrp_config_ipv4, vrrp_config_ipv6}) {
    if (const int rc = bcm_l3_vrrp_config_delete_all(npu, kind, fhrp.lag_gport); rc < 0 && rc != BCM_E_NOT_FOUND)
      return FAILURE(code_of(rc), VOG_FHRP_ERROR__, "bundle VRIDs not removed", npu, fhrp.intf, kind);
  }
  return result_ok;
}

// Failures are traced; only those of an NPU that joined, whose VRIDs could not be added, are noted in `failed_adds`.
void follow_npu_change(uint32_t npu, srv_fhrp_st& fhrp, FirstFailure& failed_adds) {
  if (fhrp.intf_type != physical_intf) {
    TRACE(VOG_FHRP_ERROR__, "NPU change of an interface of another type", npu, fhrp.intf, fhrp.intf_type);
    return;
  }
  if (!fhrp.current_v4_vrid_bmap.is_set() && !fhrp.current_v6_vrid_bmap.is_set()) return;
  const bool now = has_npu(fhrp.npu_mask, npu);
  const bool before = has_npu(fhrp.old_npu_mask, npu);
  tuk_gulvatno rc = result_ok;
  if (now && !before) {
    rc = npu_joined(npu, fhrp);
    if (rc != result_bvi_without_members) failed_adds.note(rc);
  } else if (before && !now) {
    rc = npu_left(npu, fhrp);
  } else if (now && dnxsdk_vrrp_scale_is_enable(npu) && fhrp.mifh_npu_id.is_set() && fhrp.mifh_npu_id == npu) {
    if (fhrp.mifh_updt_op == member_added) rc = srv_fhrp_mifh_port_control_update(npu, &fhrp, 1);
    if (fhrp.mifh_updt_op == member_removed) rc = srv_fhrp_mifh_port_control_update(npu, &fhrp, 0);
  }
  if (rc != result_ok) TRACE(VOG_VRRPSCALE_ERROR__, "NPU change not followed", npu, fhrp.intf, rc);
}

// The new bitmaps become the current ones, and are kept with their flags only.
void take_new_bitmaps(srv_fhrp_st& fhrp) {
  for (const Family& family : families(fhrp)) {
    if (!family.wanted.is_set()) continue;
    family.current.set(family.wanted.get());
    fhrp_vrid_bmap_t flags_only = family.wanted.get();
    std::memset(flags_only.bitmap, 0, sizeof flags_only.bitmap);
    family.wanted.set(flags_only);
    family.wanted.clear();
  }
}

// A sub-interface without VRIDs of its own takes its parent's.
tuk_gulvatno inherit_parent_vrids(srv_fhrp_st& fhrp) {
  if (!fhrp.parent_intf.is_set() || fhrp.parent_intf == 0 || dnxsdk_vrrp_scale_is_enable(/*npu=*/0) || is_gen2(0))
    return result_ok;
  const KeyObject<srv_fhrp_st> parent({.intf = fhrp.parent_intf});
  if (parent == nullptr) {
    TRACE(VOG_FHRP_ERROR__, "no memory for the parent's key", fhrp.intf, fhrp.parent_intf);
    return result_ok;
  }
  if (tuk_srv_fhrp_get(parent) != result_ok) return result_ok;
  if (!fhrp.current_v4_vrid_bmap.is_set() && !fhrp.current_v6_vrid_bmap.is_set()) return result_ok;
  FirstFailure result;
  for (const uint32_t npu : npus_of(fhrp.npu_mask)) {
    result.note(
        vrid_bitmap_update(npu, fhrp.intf, fhrp.l3a_intf_id, vrid_family_ipv4, parent->current_v4_vrid_bmap, true));
    result.note(
        vrid_bitmap_update(npu, fhrp.intf, fhrp.l3a_intf_id, vrid_family_ipv6, parent->current_v6_vrid_bmap, true));
  }
  fhrp.current_v4_vrid_bmap.set(parent->current_v4_vrid_bmap.get());
  fhrp.current_v6_vrid_bmap.set(parent->current_v6_vrid_bmap.get());
  TRACE(VOG_FHRP_VERBOSE__, "parent's VRIDs taken", fhrp.intf, fhrp.parent_intf);
  return result;
}

}  // namespace

// Flags of no protocol leave the MAC as it is.
void srv_set_vrrp_dst_mac(uint8_t* mac, uint16_t group, uint8_t flags) {
  const auto low = static_cast<uint8_t>(group & 0xFF);
  const auto high = static_cast<uint8_t>(group >> 8);
  const auto has = [flags](uint8_t flag) { return (flags & flag) != 0; };
  const auto write = [&](std::array<uint8_t, 6> bytes) { std::ranges::copy(bytes, mac); };
  if (has(fhrp_flag_vrrp)) {
    const uint8_t family = has(fhrp_flag_ipv4) ? 0x01 : 0x02;
    write({0x00, 0x00, 0x5E, 0x00, family, low});
  } else if (has(fhrp_flag_hsrp) && has(fhrp_flag_hsrp_v1)) {
    write({0x00, 0x00, 0x0C, 0x07, 0xAC, low});
  } else if (has(fhrp_flag_hsrp) && has(fhrp_flag_hsrp_v2)) {
    if (has(fhrp_flag_ipv4)) {
      write({0x00, 0x00, 0x0C, 0x9F, static_cast<uint8_t>(high | 0xF0), low});
    } else {
      write({0x00, 0x05, 0x73, 0xA0, static_cast<uint8_t>(high & 0x0F), low});
    }
  }
}

tuk_gulvatno srv_fhrp_create(srv_fhrp_t fhrp) {
  TRACE(VOG_FHRP_EVENT__, "interface created", fhrp->intf, fhrp->intf_type, fhrp->l3a_intf_id, fhrp->parent_intf);
  const tuk_gulvatno rc = inherit_parent_vrids(*fhrp);
  fhrp->old_npu_mask.set(fhrp->npu_mask);
  fhrp->vrid_ref_cnt.set(0);
  fhrp->updt_type.set(0);
  fhrp->mifh_updt_op.set(0);
  return rc;
}

// Every NPU and the bookkeeping are done whatever fails; the first failed add is the answer.
tuk_gulvatno srv_fhrp_update(vog_srv_update_context_t* ctx) {
  srv_fhrp_t fhrp = vog_srv_base_to_fhrp(ctx->new_obj);
  TRACE(VOG_FHRP_EVENT__, "interface updated", fhrp->intf, fhrp->npu_mask, fhrp->old_npu_mask, fhrp->updt_type,
        fhrp->mifh_updt_op);
  FirstFailure result;
  for (const uint32_t npu : active_npus_of(fhrp->npu_mask | fhrp->old_npu_mask)) {
    if (!fhrp->updt_type.is_set()) break;
    if (fhrp->updt_type == vrid_change) {
      for (const Family& family : families(*fhrp)) {
        if (!family.wanted.is_set()) continue;
        if (const tuk_gulvatno rc = apply_difference(npu, *fhrp, family, result)) {
          TRACE(VOG_VRRPSCALE_ERROR__, "VRIDs not changed", npu, fhrp->intf, family.number, rc);
          break;
        }
      }
    } else if (fhrp->updt_type == npu_change) {
      follow_npu_change(npu, *fhrp, result);
    }
  }
  fhrp->old_npu_mask.set(fhrp->npu_mask);
  take_new_bitmaps(*fhrp);
  if (fhrp->updt_type.is_set()) fhrp->updt_type.clear();
  if (fhrp->mifh_npu_id.is_set()) fhrp->mifh_npu_id.clear();
  return result;
}

tuk_gulvatno srv_fhrp_delete(srv_fhrp_t fhrp) {
  TRACE(VOG_FHRP_EVENT__, "interface deleted", fhrp->intf, fhrp->old_npu_mask);
  for (const uint32_t npu : active_npus_of(fhrp->old_npu_mask)) {
    for (const Family& family : families(*fhrp)) {
      if (!family.current.is_set()) continue;
      if (const std::vector<uint16_t> slots = slots_of(family.current); !slots.empty())
        vrid_list_program(npu, *fhrp, slots, family.number, /*is_add=*/false);
    }
  }
  fhrp->current_v4_vrid_bmap.clear();
  fhrp->current_v6_vrid_bmap.clear();
  return result_ok;
}
