// The VRIDs of an interface on a first-generation NPU in VRRP-scale mode: TCAM entries for a port, for a bundle's
// VLAN domain, or for the VLAN domain of each member of a BVI's bridge, with the counts of the ports behind them.
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/npu.h"
#include "common/objects.h"
#include "common/trace.h"
#include "l2/vrrp_scale.h"
#include "tables/l2intf.h"
#include "tuk/bridge.h"

namespace {

using Bitmap = vog::Field<fhrp_vrid_bmap_t>;

// A slot's state takes two bits of the VRID array's state words, sixteen slots a word.
uint32_t slot_state(const srv_fhrp_st& fhrp, uint16_t slot) {
  constexpr uint32_t slots_per_word = 16;
  constexpr uint32_t state_bits = 2;
  constexpr uint32_t state_mask = 0x3;
  return fhrp.fhrp_vrid_array->state[slot / slots_per_word] >> (state_bits * (slot % slots_per_word)) & state_mask;
}

// The slots of one call, with what each needs for its key.
struct SlotList {
  srv_fhrp_st& fhrp;
  std::span<const uint16_t> slots;
  uint32_t family;

  bool ipv4() const { return (family & vrid_family_ipv4) != 0; }
  Bitmap& new_bitmap() const { return ipv4() ? fhrp.new_v4_vrid_bmap : fhrp.new_v6_vrid_bmap; }
  uint8_t flags(uint16_t slot) const { return slot < vrid_slots ? new_bitmap()->flags[slot] : 0; }
  uint16_t group(uint16_t slot) const { return slot < vrid_slots ? fhrp.fhrp_vrid_array->group[slot] : free_slot; }
  vrrp_tcam_key_t key(uint16_t slot, uint32_t vlan_domain) const {
    vrrp_tcam_key_t key = vrrp::make_key(vlan_domain, group(slot), flags(slot));
    // The ethertype is the family's, whatever the flags say.
    key.ethertype = ipv4() ? ethertype_ipv4 : ethertype_ipv6;
    return key;
  }

  // A deleted slot loses its flags in the family's new bitmap, which the update then keeps, and is freed once neither
  // family nor its state uses it. The other family's bitmap is left alone: marking it set would delete its VRIDs.
  void retire(uint16_t slot) const {
    if (slot >= vrid_slots) return;
    new_bitmap().edit().flags[slot] = 0;
    const bool unused = fhrp.new_v4_vrid_bmap->flags[slot] == 0 && fhrp.new_v6_vrid_bmap->flags[slot] == 0 &&
                        slot_state(fhrp, slot) == 0;
    if (!unused) return;
    fhrp.fhrp_vrid_array.edit().group[slot] = free_slot;
    TRACE(VOG_VRRPSCALE_EVENT__, "VRID slot freed", fhrp.intf, slot);
  }
};

// The leading keys of a failed add that got an entry: those the TCAM holds.
size_t held_prefix(const std::vector<vrrp_tcam_key_t>& keys) {
  size_t held = 0;
  while (held < keys.size() && keys[held].hw_id != 0) ++held;
  return held;
}

tuk_gulvatno program_port(uint32_t npu, const SlotList& list, bool is_add, std::optional<uint32_t>& added) {
  const KeyObject<srv_l2port_st> port({.intf = list.fhrp.intf});
  if (const tuk_gulvatno rc = tuk_srv_l2port_get(port))
    return FAILURE(rc, VOG_VRRPSCALE_ERROR__, "L2 port not found", npu, list.fhrp.intf);
  const uint32_t vlan_domain = port->port_class_id[npu];
  TRACE(VOG_VRRPSCALE_EVENT__, "VRIDs of a port", npu, list.fhrp.intf, vlan_domain, list.slots.size(), is_add);
  if (!is_add) {
    for (const uint16_t slot : list.slots) {
      vrrp_tcam_key_t key = list.key(slot, vlan_domain);
      if (const tuk_gulvatno rc = srv_fhrp_l2port_vrrp_entry_remove(npu, list.group(slot), list.fhrp.intf, 1, &key)) {
        TRACE(VOG_VRRPSCALE_ERROR__, "entry not removed", npu, list.fhrp.intf, slot, rc);
        continue;
      }
      srv_fhrp_l2port_vrrp_count_update(npu, list.fhrp.intf, list.fhrp.pp_port_id, 0, list.family);
      list.retire(slot);
    }
    return result_ok;
  }
  if (port->vrrp_count_v4.value_or(0) + port->vrrp_count_v6.value_or(0) == 0)
    dnxsdk_vrrp_set_port_control(npu, port->pp_port_id, /*enable=*/1);
  std::vector<vrrp_tcam_key_t> keys;
  for (const uint16_t slot : list.slots) keys.push_back(list.key(slot, vlan_domain));
  const int rc = dnxsdk_add_vrrp_tcam_entry(npu, keys.data(), keys.size());
  if (rc < 0) {
    TRACE(VOG_VRRPSCALE_ERROR__, "TCAM entries not added", npu, list.fhrp.intf, rc);
    keys.resize(held_prefix(keys));
  }
  // Only what the TCAM holds is counted and noted, so that a later write adds the rest.
  if (!keys.empty()) srv_fhrp_l2port_vrrp_count_add(list.fhrp.intf, keys.size(), list.family);
  for (size_t k = 0; k < keys.size(); ++k)
    srv_fhrp_l2port_vrrp_entry_add(npu, list.fhrp.intf, list.group(list.slots[k]), &keys[k], keys[k].hw_id);
  added = keys.size();
  return code_of(rc);
}

uint32_t highest_active_npu() {
  const auto low = static_cast<uint8_t>(vog_get_global_ctx()->active_npu_mask);
  return low != 0 ? 7 - std::countl_zero(low) : 0;
}

tuk_gulvatno program_bundle(uint32_t npu, const SlotList& list, bool is_add, std::optional<uint32_t>& added) {
  srv_fhrp_st& fhrp = list.fhrp;
  const uint32_t vlan_domain = vlan_domain_of(fhrp.lagport_class_id[npu]);
  if (is_add) {
    fhrp_port_control_ctx_t control{.npu = npu_byte(npu), .bundle = fhrp.intf};
    if (const tuk_gulvatno rc = tuk_l2port_walk(0, srv_fhrp_port_control_enable_cb, &control, nullptr))
      return FAILURE(rc, VOG_VRRPSCALE_ERROR__, "bundle members not walked", npu, fhrp.intf);
    std::vector<vrrp_tcam_key_t> keys;
    for (const uint16_t slot : list.slots) keys.push_back(list.key(slot, vlan_domain));
    tuk_gulvatno result = result_ok;
    if (const int rc = dnxsdk_add_vrrp_tcam_entry(npu, keys.data(), keys.size()); rc < 0) {
      result = FAILURE(code_of(rc), VOG_VRRPSCALE_ERROR__, "TCAM entries not added", npu, fhrp.intf);
      // The entries that the TCAM took are counted and noted, so that a later write adds only the rest.
      keys.resize(held_prefix(keys));
      if (keys.empty()) return result;
    }
    fhrp_port_count_add_ctx_t counts{.npu = npu,
                                     .v4_count = list.ipv4() ? static_cast<uint32_t>(keys.size()) : 0,
                                     .v6_count = list.ipv4() ? 0 : static_cast<uint32_t>(keys.size()),
                                     .bundle = fhrp.intf};
    // Entries not counted are added again by a later write, which finds them in the TCAM and counts them.
    if (const tuk_gulvatno rc = tuk_l2port_walk(0, srv_fhrp_port_count_add_cb, &counts, nullptr))
      return FAILURE(rc, VOG_VRRPSCALE_ERROR__, "bundle members not counted", npu, fhrp.intf);
    // Counted: an entry that the bundle's lists could not take is not written again.
    added = keys.size();
    for (size_t k = 0; k < keys.size(); ++k) {
      if (const tuk_gulvatno rc =
              srv_fhrp_l2port_vrrp_entry_add(npu, fhrp.intf, list.group(list.slots[k]), &keys[k], keys[k].hw_id))
        return rc;
    }
    return result;
  }
  const bool keeps_books = npu == highest_active_npu();
  for (const uint16_t slot : list.slots) {
    vrrp_tcam_key_t key = list.key(slot, vlan_domain);
    fhrp_port_count_ctx_t counts{
        .npu = npu, .bundle = fhrp.intf, .slot = slot, .group = list.group(slot), .family = list.family, .op = 0};
    if (const tuk_gulvatno rc = tuk_l2port_walk(0, srv_fhrp_port_count_update_cb, &counts, nullptr))
      return FAILURE(rc, VOG_VRRPSCALE_ERROR__, "bundle members not counted", npu, fhrp.intf);
    if (const tuk_gulvatno rc = srv_fhrp_l2port_vrrp_entry_remove(npu, list.group(slot), fhrp.intf, 1, &key))
      return FAILURE(rc, VOG_VRRPSCALE_ERROR__, "entry not removed", npu, fhrp.intf, slot);
    if (keeps_books) list.retire(slot);
  }
  return result_ok;
}

// A member of the BVI's bridge: its L2 interface, and the port that carries it.
struct BviMember {
  KeyObject<srv_l2intf_st> l2intf;
  uint32_t port_ifh = 0;
  bool on_bundle = false;
  std::vector<vrrp_tcam_key_t> keys;
};

void enable_member_port(uint32_t npu, const BviMember& member) {
  if (member.on_bundle) {
    fhrp_port_control_ctx_t control{.npu = npu_byte(npu), .bundle = member.port_ifh};
    tuk_l2port_walk(0, srv_fhrp_port_control_enable_cb, &control, nullptr);
    return;
  }
  const KeyObject<srv_l2port_st> port({.intf = member.port_ifh});
  if (const tuk_gulvatno rc = tuk_srv_l2port_get(port)) {
    TRACE(VOG_VRRPSCALE_ERROR__, "member port not found", npu, member.port_ifh, rc);
    return;
  }
  if (port->vrrp_count_v4.value_or(0) + port->vrrp_count_v6.value_or(0) == 0)
    dnxsdk_vrrp_set_port_control(npu, port->pp_port_id, /*enable=*/1);
}

void count_member_down(uint32_t npu, const BviMember& member, uint16_t slot, uint16_t group, uint32_t family) {
  if (member.on_bundle) {
    fhrp_port_count_ctx_t counts{
        .npu = npu, .bundle = member.port_ifh, .slot = slot, .group = group, .family = family, .op = 0};
    tuk_l2port_walk(0, srv_fhrp_port_count_update_cb, &counts, nullptr);
  } else {
    srv_fhrp_l2port_vrrp_count_update(npu, member.port_ifh, member.l2intf->l2_port_id, 0, family);
  }
}

void count_member_up(uint32_t npu, const BviMember& member, const SlotList& list, uint32_t count) {
  if (member.on_bundle) {
    fhrp_port_count_add_ctx_t counts{.npu = npu,
                                     .v4_count = list.ipv4() ? count : 0,
                                     .v6_count = list.ipv4() ? 0 : count,
                                     .bundle = member.port_ifh};
    tuk_l2port_walk(0, srv_fhrp_port_count_add_cb, &counts, nullptr);
  } else {
    srv_fhrp_l2port_vrrp_count_add(member.port_ifh, count, list.family);
  }
}

// An add puts each slot's entry of the member's VLAN domain into the TCAM; a delete removes it and counts the
// member's port down, and the last member on the last NPU retires the slot. A member without a VLAN domain is skipped.
void program_member_slots(uint32_t npu, const SlotList& list, BviMember& member, uint32_t member_intf, bool is_add,
                          bool retires, FirstFailure& result) {
  const uint32_t vlan_domain = member.l2intf->vlan_domain[npu];
  for (const uint16_t slot : list.slots) {
    vrrp_tcam_key_t key = list.key(slot, vlan_domain);
    member.keys.push_back(key);
    if (vlan_domain == 0) {
      TRACE(VOG_VRRPSCALE_ERROR__, "member has no VLAN domain", npu, member_intf, slot);
      continue;
    }
    if (is_add) {
      if (const int rc = dnxsdk_add_vrrp_tcam_entry(npu, &member.keys.back(), /*count=*/1); rc < 0)
        result.note(FAILURE(code_of(rc), VOG_VRRPSCALE_ERROR__, "TCAM entry not added", npu, member_intf, slot));
      continue;
    }
    if (const tuk_gulvatno rc = srv_fhrp_l2port_vrrp_entry_remove(npu, list.group(slot), list.fhrp.intf, 1, &key))
      result.note(rc);
    count_member_down(npu, member, slot, list.group(slot), list.family);
    if (retires) list.retire(slot);
  }
}

// After an add, the entries of each member that has a VLAN domain are noted and its port is counted up.
void note_added_members(uint32_t npu, const SlotList& list, const std::vector<BviMember>& members) {
  for (const BviMember& member : members) {
    if (member.l2intf == nullptr || member.keys.empty()) continue;
    bool all_have_domains = true;
    for (size_t k = 0; k < member.keys.size(); ++k) {
      if (member.keys[k].vlan_domain == 0) {
        all_have_domains = false;
        break;
      }
      vrrp_tcam_key_t key = member.keys[k];
      srv_fhrp_l2port_vrrp_entry_add(npu, list.fhrp.intf, list.group(list.slots[k]), &key, key.hw_id);
    }
    if (all_have_domains) count_member_up(npu, member, list, member.keys.size());
  }
}

tuk_gulvatno program_bvi(uint32_t npu, const SlotList& list, bool is_add) {
  srv_fhrp_st& fhrp = list.fhrp;
  const bool last_npu = npu + 1 == zantrel_config_get_max_num_npus();
  auto collected = std::make_unique<vrrp_bvi_members_t>();
  const tuk_gulvatno walked = tuk_bridge_bvi_member_walk(fhrp.intf, fhrp.l3a_intf_id, npu,
                                                         srv_fhrp_bvi_bport_collect_cb, collected.get(), 1, 1);
  if (collected->count == 0) {
    return walked == result_ok ? result_bvi_without_members : walked;
  }

  std::vector<BviMember> members(collected->count);
  FirstFailure result;
  for (uint32_t m = 0; m < collected->count; ++m) {
    BviMember& member = members[m];
    member.l2intf = KeyObject<srv_l2intf_st>({.intf = collected->ids[m]});
    if (const tuk_gulvatno rc = tuk_srv_l2intf_get(member.l2intf)) {
      result.note(FAILURE(rc, VOG_VRRPSCALE_ERROR__, "BVI member not found", npu, collected->ids[m]));
      continue;
    }
    member.on_bundle = member.l2intf->lagport_gport.is_set() && member.l2intf->lagport_gport != 0;
    member.port_ifh = member.l2intf->parent_intf != 0 ? member.l2intf->parent_intf.get() : member.l2intf->intf.get();
    if (is_add) enable_member_port(npu, member);
    const bool last_member = m + 1 == collected->count;
    program_member_slots(npu, list, member, collected->ids[m], is_add, last_npu && last_member, result);
  }
  if (is_add) note_added_members(npu, list, members);
  return result;
}

}  // namespace

tuk_gulvatno fhrp_vrid_list_program_scale(uint32_t npu, srv_fhrp_st& fhrp, const uint16_t* slots, uint32_t count,
                                          uint32_t family, bool is_add, std::optional<uint32_t>& added) {
  const SlotList list{.fhrp = fhrp, .slots = {slots, count}, .family = family};
  added.reset();
  // An add that stops early has added nothing.
  if (is_add && fhrp.is_bvi_l3 == 0) added = 0;
  if (fhrp.is_bvi_l3 != 0) return program_bvi(npu, list, is_add);
  if (fhrp.lag_id.is_set()) return program_bundle(npu, list, is_add, added);
  return program_port(npu, list, is_add, added);
}
