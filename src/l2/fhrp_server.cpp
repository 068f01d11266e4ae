// First-hop redundancy: the VRIDs of an interface on each NPU. They are VRIDs of the L3 interface, or on the second
// generation of its port, bundle or bridge members; on first-generation NPUs in VRRP-scale mode they are TCAM entries.
// A BVI without VRRP scale also gets a static MAC for each virtual MAC in its bridge.
#include <algorithm>
#include <bitset>
#include <cstring>
#include <optional>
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
using Slots = std::bitset<vrid_slots>;
using SlotWords = vog::Matrix<uint32_t>;  // per NPU, a bitmap's 32-bit words

constexpr uint32_t vrid_change = 1;  // of `updt_type`
constexpr uint32_t npu_change = 2;
constexpr uint32_t physical_intf = 1;  // the one `intf_type` whose NPU changes are followed
constexpr uint32_t member_added = 1;   // of `mifh_updt_op`
constexpr uint32_t member_removed = 2;
constexpr uint32_t vrrp_config_ipv4 = 5;
constexpr uint32_t vrrp_config_ipv6 = 6;
constexpr uint32_t bvi_static_mac_port = 0x8A;
constexpr uint32_t per_npu_columns = 8;  // of the per-NPU fields
constexpr uint32_t slots_per_word = 32;

// The VRIDs of one address family: those programmed now, those an update asks for, and where an NPU differs from the
// current ones after a failure there.
struct Family {
  uint32_t number;
  Bitmap& current;
  Bitmap& wanted;
  SlotWords& missing;
  SlotWords& stale;
};

std::array<Family, 2> families(srv_fhrp_st& fhrp) {
  return {Family{vrid_family_ipv4, fhrp.current_v4_vrid_bmap, fhrp.new_v4_vrid_bmap, fhrp.missing_v4_vrids,
                 fhrp.stale_v4_vrids},
          Family{vrid_family_ipv6, fhrp.current_v6_vrid_bmap, fhrp.new_v6_vrid_bmap, fhrp.missing_v6_vrids,
                 fhrp.stale_v6_vrids}};
}

bool in_scale_mode(uint32_t npu) { return !is_gen2(npu) && dnxsdk_vrrp_scale_is_enable(npu); }

Slots slots_in(const Bitmap& bitmap) {
  Slots slots;
  for (uint32_t slot = 0; slot < vrid_slots; ++slot) slots[slot] = vrrp::has_slot(bitmap, slot);
  return slots;
}

Slots slots_in(const SlotWords& words, uint32_t npu) {
  Slots slots;
  for (uint32_t slot = 0; slot < vrid_slots; ++slot)
    slots[slot] = (words(npu, slot / slots_per_word) >> (slot % slots_per_word) & 1) != 0;
  return slots;
}

// Only the words that change are written, so that an NPU that never differed leaves the field as it was.
void store_slots(SlotWords& words, uint32_t npu, const Slots& slots) {
  for (uint32_t word = 0; word < vrid_slots / slots_per_word; ++word) {
    uint32_t value = 0;
    for (uint32_t bit = 0; bit < slots_per_word; ++bit)
      value |= static_cast<uint32_t>(slots[word * slots_per_word + bit]) << bit;
    if (words(npu, word) != value) words.set(npu, word, value);
  }
}

std::vector<uint16_t> list_of(const Slots& slots) {
  std::vector<uint16_t> list;
  for (uint32_t slot = 0; slot < vrid_slots; ++slot) {
    if (slots[slot]) list.push_back(slot);
  }
  return list;
}

Slots differences_on(const Family& family, uint32_t npu) {
  return slots_in(family.missing, npu) | slots_in(family.stale, npu);
}

bool differs(srv_fhrp_st& fhrp, uint32_t npu);

// The family's VRIDs that the NPU holds: on an NPU of the programmed mask the current ones but for those it lacks, and
// those it kept beyond them; on another, those it was left with, noted until a later write takes them off, so none
// without a note. Only the TCAM entries of VRRP scale, which no note follows, are taken to be the current ones there.
Slots held_by(srv_fhrp_st& fhrp, const Family& family, uint32_t npu) {
  if (!has_npu(fhrp.old_npu_mask, npu) && (differs(fhrp, npu) || !in_scale_mode(npu)))
    return slots_in(family.stale, npu);
  return (slots_in(family.current) & ~slots_in(family.missing, npu)) | slots_in(family.stale, npu);
}

// What the NPU may hold of the family, to remove: what it holds and, on a BVI's second-generation NPU, the VRIDs it
// lacks, since those are the ones that some member of the bridge lacks while others may have them.
Slots removable_on(const srv_fhrp_st& fhrp, const Family& family, uint32_t npu, const Slots& held) {
  const Slots missing = slots_in(family.missing, npu);
  if (missing.none() || fhrp.is_bvi_l3 == 0 || !is_gen2(npu)) return held;
  return held | missing;
}

// How far a list went: the leading slots that were written, and whether that is known slot by slot (the TCAM path of
// VRRP scale tells it only for the adds of a port or a bundle).
struct Written {
  tuk_gulvatno rc = result_ok;
  size_t count = 0;
  bool by_slot = true;
};

// A slot in `again` repeats a write that may have been done in part, on some members of a BVI and not on others, so
// an add that finds its VRID there, or a removal that finds it gone, has nothing left to do.
Written vrid_list_update(uint32_t npu, uint32_t intf, std::span<const uint16_t> slots, uint32_t sdk_intf,
                         uint32_t family, bool is_add, const Slots& again) {
  Written written;
  for (const uint16_t slot : slots) {
    const int rc = dnxsdk_vrid_update(npu, sdk_intf, slot, family, is_add);
    if (rc < 0 && !(again[slot] && rc == (is_add ? BCM_E_EXISTS : BCM_E_NOT_FOUND))) {
      written.rc =
          FAILURE(code_of(rc), VOG_FHRP_ERROR__, "VRID not written", npu, intf, sdk_intf, slot, is_add, family);
      return written;
    }
    ++written.count;
  }
  return written;
}

// Each set slot of the bitmap on the interface, the written ones noted in `written`. Answers the first failure.
tuk_gulvatno vrid_bitmap_update(uint32_t npu, uint32_t intf, uint32_t sdk_intf, uint32_t family, const Bitmap& bitmap,
                                bool is_add, Slots& written) {
  FirstFailure result;
  for (const uint16_t slot : list_of(slots_in(bitmap))) {
    if (const int rc = dnxsdk_vrid_update(npu, sdk_intf, slot, family, is_add); rc < 0) {
      result.note(
          FAILURE(code_of(rc), VOG_FHRP_ERROR__, "VRID not written", npu, intf, sdk_intf, slot, is_add, family));
    } else {
      written.set(slot);
    }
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

// A slot is written on a BVI's NPU once every member has it.
Written program_gen2(uint32_t npu, srv_fhrp_st& fhrp, std::span<const uint16_t> slots, uint32_t family, bool is_add,
                     const Slots& again) {
  if (fhrp.is_bvi_l3 != 0) {
    auto members = std::make_unique<vrrp_bvi_members_t>();
    tuk_bridge_bvi_member_walk(fhrp.intf, fhrp.l3a_intf_id, npu, srv_fhrp_bvi_l2intf_collect_cb, members.get(), 1, 1);
    TRACE(VOG_FHRP_EVENT__, "BVI members", npu, fhrp.intf, members->count);
    FirstFailure result;
    Written everywhere{.count = slots.size()};
    for (uint32_t m = 0; m < members->count; ++m) {
      const Written written = vrid_list_update(npu, fhrp.intf, slots, members->ids[m], family, is_add, again);
      result.note(written.rc);
      everywhere.count = std::min(everywhere.count, written.count);
    }
    everywhere.rc = result;
    return everywhere;
  }
  if (fhrp.lag_id.is_set()) {
    const KeyObject<srv_lagport_st> bundle({.intf = fhrp.intf});
    if (const tuk_gulvatno rc = tuk_srv_lagport_get(bundle))
      return {.rc = FAILURE(rc, VOG_FHRP_ERROR__, "bundle not found", npu, fhrp.intf)};
    return vrid_list_update(npu, fhrp.intf, slots, bundle->gport, family, is_add, again);
  }
  return vrid_list_update(npu, fhrp.intf, slots, fhrp.pp_port_id, family, is_add, again);
}

Written vrid_list_program(uint32_t npu, srv_fhrp_st& fhrp, std::span<const uint16_t> slots, uint32_t family,
                          bool is_add, const Slots& again) {
  Written written;
  if (is_gen2(npu)) {
    written = program_gen2(npu, fhrp, slots, family, is_add, again);
  } else if (dnxsdk_vrrp_scale_is_enable(npu)) {
    std::optional<uint32_t> added;
    written.rc = fhrp_vrid_list_program_scale(npu, fhrp, slots.data(), slots.size(), family, is_add, added);
    written.count = added.value_or(0);
    written.by_slot = added.has_value();
  } else {
    written = vrid_list_update(npu, fhrp.intf, slots, fhrp.l3a_intf_id, family, is_add, again);
    // A virtual MAC follows its VRID, also where a list stopped short.
    if (fhrp.is_bvi_l3 != 0 && written.count > 0)
      program_bvi_static_macs(fhrp, slots.first(written.count), family, is_add);
  }
  if (written.rc != result_ok)
    TRACE(VOG_VRRPSCALE_ERROR__, "VRID list not programmed", npu, fhrp.intf, family, is_add, written.rc);
  return written;
}

// The slots that the NPU may hold beyond the target, then those that it lacks, which a failed removal does not keep
// off; `held` follows what was written (a slot not removed may still be held), and is unknown after a list that does
// not tell slot by slot, unless that was a removal that succeeded. Answers the first failure; a failed add is also
// noted in `failed_adds`, since the update answers those alone.
tuk_gulvatno apply_difference(uint32_t npu, srv_fhrp_st& fhrp, const Family& family, std::optional<Slots>& held,
                              const Slots& target, FirstFailure& failed_adds) {
  const Slots again = differences_on(family, npu);
  const std::vector<uint16_t> dropped = list_of(removable_on(fhrp, family, npu, *held) & ~target);
  const std::vector<uint16_t> added = list_of(target & ~*held);
  FirstFailure result;
  bool by_slot = true;
  if (!dropped.empty()) {
    const Written removed = vrid_list_program(npu, fhrp, dropped, family.number, /*is_add=*/false, again);
    // A removal that answers for the list as a whole took it all off when it succeeded.
    const bool whole = !removed.by_slot && removed.rc == result_ok;
    const size_t gone = whole ? dropped.size() : removed.count;
    for (size_t k = 0; k < dropped.size(); ++k) (*held)[dropped[k]] = k >= gone;
    by_slot = removed.by_slot || whole;
    result.note(removed.rc);
  }
  if (!added.empty()) {
    const Written made = vrid_list_program(npu, fhrp, added, family.number, /*is_add=*/true, again);
    for (size_t k = 0; k < made.count; ++k) held->set(added[k]);
    by_slot = by_slot && made.by_slot;
    if (made.rc != result_bvi_without_members) failed_adds.note(made.rc);
    result.note(made.rc);
  }
  if (!by_slot) held.reset();
  return result;
}

// What an update leaves on an NPU of each family, where it is known slot by slot.
using Held = std::array<std::optional<Slots>, 2>;

// Where an NPU's VRIDs go: those the update asks for (the current ones of a family it asks nothing of), the current
// ones, or none, on an NPU out of the interface.
enum class Target { wanted, current, none };

Slots target_of(const Family& family, Target target) {
  if (target == Target::none) return {};
  return target == Target::wanted && family.wanted.is_set() ? slots_in(family.wanted) : slots_in(family.current);
}

// Each family of the NPU goes from what it holds to the target; the IPv6 VRIDs only follow when the IPv4 ones are in.
Held change_vrids(uint32_t npu, srv_fhrp_st& fhrp, Target to, FirstFailure& failed_adds) {
  Held held;
  bool stopped = false;
  size_t index = 0;
  for (const Family& family : families(fhrp)) {
    std::optional<Slots>& now = held[index++];
    now = held_by(fhrp, family, npu);
    if (stopped) continue;
    if (const tuk_gulvatno rc = apply_difference(npu, fhrp, family, now, target_of(family, to), failed_adds)) {
      TRACE(VOG_VRRPSCALE_ERROR__, "VRIDs not changed", npu, fhrp.intf, family.number, rc);
      stopped = true;
    }
  }
  return held;
}

// Every current VRID on the interface's L3 id.
tuk_gulvatno all_vrids_update(uint32_t npu, srv_fhrp_st& fhrp, bool is_add, Held& written) {
  FirstFailure result;
  size_t index = 0;
  for (const Family& family : families(fhrp)) {
    Slots& slots = written[index++].emplace();
    result.note(vrid_bitmap_update(npu, fhrp.intf, fhrp.l3a_intf_id, family.number, family.current, is_add, slots));
  }
  return result;
}

// An NPU that joins held nothing; `held` tells what it holds after, unless the TCAM path of VRRP scale added it.
tuk_gulvatno npu_joined(uint32_t npu, srv_fhrp_st& fhrp, Held& held) {
  if (!is_gen2(npu))
    return in_scale_mode(npu) ? srv_fhrp_scale_npu_update(npu, &fhrp, 1) : all_vrids_update(npu, fhrp, true, held);
  TRACE(VOG_FHRP_EVENT__, "bundle VRIDs to add", npu, fhrp.intf, fhrp.lag_gport);
  tuk_gulvatno rc = result_ok;
  size_t index = 0;
  for (const Family& family : families(fhrp)) {
    Slots& slots = held[index++].emplace();
    if (rc != result_ok || !family.current.is_set()) continue;
    TRACE(VOG_FHRP_EVENT__, "bundle VRIDs of a family", npu, fhrp.lag_gport, family.number);
    rc = vrid_bitmap_update(npu, fhrp.intf, fhrp.lag_gport, family.number, family.current, true, slots);
  }
  TRACE(VOG_FHRP_EVENT__, "bundle VRIDs added", npu, fhrp.intf, rc);
  return rc;
}

// `held` tells what an NPU that leaves still holds, unless the TCAM path of VRRP scale removed it: the VRIDs that
// could not be removed one by one, or each family whose removal failed or did not follow.
tuk_gulvatno npu_left(uint32_t npu, srv_fhrp_st& fhrp, Held& held) {
  if (!is_gen2(npu)) {
    if (in_scale_mode(npu)) return srv_fhrp_scale_npu_update(npu, &fhrp, 0);
    Held removed;
    const tuk_gulvatno rc = all_vrids_update(npu, fhrp, false, removed);
    for (size_t index = 0; const Family& family : families(fhrp)) {
      held[index] = slots_in(family.current) & ~*removed[index];
      ++index;
    }
    return rc;
  }
  for (size_t index = 0; const Family& family : families(fhrp)) held[index++] = slots_in(family.current);
  for (size_t index = 0; const uint32_t kind : {vrrp_config_ipv4, vrrp_config_ipv6}) {
    if (const int rc = bcm_l3_vrrp_config_delete_all(npu, kind, fhrp.lag_gport); rc < 0 && rc != BCM_E_NOT_FOUND)
      return FAILURE(code_of(rc), VOG_FHRP_ERROR__, "bundle VRIDs not removed", npu, fhrp.intf, kind);
    held[index++]->reset();
  }
  return result_ok;
}

bool differs(srv_fhrp_st& fhrp, uint32_t npu) {
  return std::ranges::any_of(families(fhrp), [npu](const Family& family) { return differences_on(family, npu).any(); });
}

// Failures are traced; only those of an NPU that joined, whose VRIDs could not be added, are noted in `failed_adds`.
// An NPU that differs from what it should hold after an earlier failure goes there from what it holds: the current
// VRIDs where it stays or joins, none where it leaves or is out of the interface.
Held follow_npu_change(uint32_t npu, srv_fhrp_st& fhrp, FirstFailure& failed_adds) {
  const bool now = has_npu(fhrp.npu_mask, npu);
  const bool before = has_npu(fhrp.old_npu_mask, npu);
  Held held;
  const bool differed = differs(fhrp, npu);
  if (differed) held = change_vrids(npu, fhrp, now ? Target::current : Target::none, failed_adds);
  if (fhrp.intf_type != physical_intf) {
    TRACE(VOG_FHRP_ERROR__, "NPU change of an interface of another type", npu, fhrp.intf, fhrp.intf_type);
    return held;
  }
  if (!fhrp.current_v4_vrid_bmap.is_set() && !fhrp.current_v6_vrid_bmap.is_set()) return held;
  tuk_gulvatno rc = result_ok;
  if (now && !before) {
    if (!differed) rc = npu_joined(npu, fhrp, held);
    if (rc != result_bvi_without_members) failed_adds.note(rc);
  } else if (before && !now) {
    if (!differed) rc = npu_left(npu, fhrp, held);
  } else if (now && dnxsdk_vrrp_scale_is_enable(npu) && fhrp.mifh_npu_id.is_set() && fhrp.mifh_npu_id == npu) {
    if (fhrp.mifh_updt_op == member_added) rc = srv_fhrp_mifh_port_control_update(npu, &fhrp, 1);
    if (fhrp.mifh_updt_op == member_removed) rc = srv_fhrp_mifh_port_control_update(npu, &fhrp, 0);
  }
  if (rc != result_ok) TRACE(VOG_VRRPSCALE_ERROR__, "NPU change not followed", npu, fhrp.intf, rc);
  return held;
}

// Once the current bitmaps are the update's, each NPU whose VRIDs are known notes how it differs from them: one of the
// mask what it lacks and what it holds beyond them, another all that it still holds.
void note_differences(srv_fhrp_st& fhrp, const std::array<Held, per_npu_columns>& held) {
  for (uint32_t npu = 0; npu < per_npu_columns; ++npu) {
    if (!held[npu][0] || !held[npu][1]) continue;
    const bool member = has_npu(fhrp.npu_mask, npu);
    size_t index = 0;
    for (const Family& family : families(fhrp)) {
      const Slots current = member ? slots_in(family.current) : Slots{};
      const Slots& now = *held[npu][index++];
      store_slots(family.missing, npu, current & ~now);
      store_slots(family.stale, npu, now & ~current);
    }
  }
}

// The NPUs where a failure left something to do.
uint64_t npus_that_differ(srv_fhrp_st& fhrp) {
  uint64_t npus = 0;
  for (uint32_t npu = 0; npu < per_npu_columns; ++npu) {
    if (differs(fhrp, npu)) npus |= npu_bit(npu);
  }
  return npus;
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

// A sub-interface without VRIDs of its own takes its parent's. An NPU notes those it could not take.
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
  std::array<Held, per_npu_columns> held;
  for (const uint32_t npu : npus_of(fhrp.npu_mask)) {
    Slots& ipv4 = held[npu][0].emplace();
    Slots& ipv6 = held[npu][1].emplace();
    result.note(vrid_bitmap_update(npu, fhrp.intf, fhrp.l3a_intf_id, vrid_family_ipv4, parent->current_v4_vrid_bmap,
                                   true, ipv4));
    result.note(vrid_bitmap_update(npu, fhrp.intf, fhrp.l3a_intf_id, vrid_family_ipv6, parent->current_v6_vrid_bmap,
                                   true, ipv6));
  }
  fhrp.current_v4_vrid_bmap.set(parent->current_v4_vrid_bmap.get());
  fhrp.current_v6_vrid_bmap.set(parent->current_v6_vrid_bmap.get());
  note_differences(fhrp, held);
  TRACE(VOG_FHRP_VERBOSE__, "parent's VRIDs taken", fhrp.intf, fhrp.parent_intf);
  return result;
}

// A retried create writes on each NPU what the create could not, and nothing twice.
tuk_gulvatno finish_parent_vrids(srv_fhrp_st& fhrp) {
  FirstFailure result;
  std::array<Held, per_npu_columns> held;
  for (const uint32_t npu : npus_of(fhrp.npu_mask)) {
    if (differs(fhrp, npu)) held[npu] = change_vrids(npu, fhrp, Target::current, result);
  }
  note_differences(fhrp, held);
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
  const tuk_gulvatno rc = is_retry(fhrp) ? finish_parent_vrids(*fhrp) : inherit_parent_vrids(*fhrp);
  fhrp->old_npu_mask.set(fhrp->npu_mask);
  fhrp->vrid_ref_cnt.set(0);
  fhrp->updt_type.set(0);
  fhrp->mifh_updt_op.set(0);
  return rc;
}

// Every NPU and the bookkeeping are done whatever fails; the first failed add is the answer. The update is committed
// all the same, so an NPU notes where a failure left it apart from the current VRIDs, and any later write, its retry
// first, finishes there what is left.
tuk_gulvatno srv_fhrp_update(vog_srv_update_context_t* ctx) {
  srv_fhrp_t fhrp = vog_srv_base_to_fhrp(ctx->new_obj);
  TRACE(VOG_FHRP_EVENT__, "interface updated", fhrp->intf, fhrp->npu_mask, fhrp->old_npu_mask, fhrp->updt_type,
        fhrp->mifh_updt_op);
  FirstFailure result;
  std::array<Held, per_npu_columns> held;
  for (const uint32_t npu : active_npus_of(fhrp->npu_mask | fhrp->old_npu_mask | npus_that_differ(*fhrp))) {
    Held& on_npu = held[npu];
    const bool walked = has_npu(fhrp->npu_mask | fhrp->old_npu_mask, npu);
    if (fhrp->updt_type.is_set() && fhrp->updt_type == vrid_change) {
      on_npu = change_vrids(npu, *fhrp, walked ? Target::wanted : Target::none, result);
    } else if (fhrp->updt_type.is_set() && fhrp->updt_type == npu_change) {
      on_npu = follow_npu_change(npu, *fhrp, result);
    } else if (differs(*fhrp, npu)) {
      on_npu = change_vrids(npu, *fhrp, walked ? Target::current : Target::none, result);
    }
  }
  fhrp->old_npu_mask.set(fhrp->npu_mask);
  take_new_bitmaps(*fhrp);
  note_differences(*fhrp, held);
  if (fhrp->updt_type.is_set()) fhrp->updt_type.clear();
  if (fhrp->mifh_npu_id.is_set()) fhrp->mifh_npu_id.clear();
  return result;
}

tuk_gulvatno srv_fhrp_delete(srv_fhrp_t fhrp) {
  TRACE(VOG_FHRP_EVENT__, "interface deleted", fhrp->intf, fhrp->old_npu_mask);
  for (const uint32_t npu : active_npus_of(fhrp->old_npu_mask | npus_that_differ(*fhrp))) {
    for (const Family& family : families(*fhrp)) {
      const Slots held = removable_on(*fhrp, family, npu, held_by(*fhrp, family, npu));
      if (const std::vector<uint16_t> slots = list_of(held); !slots.empty())
        vrid_list_program(npu, *fhrp, slots, family.number, /*is_add=*/false, differences_on(family, npu));
    }
  }
  fhrp->current_v4_vrid_bmap.clear();
  fhrp->current_v6_vrid_bmap.clear();
  return result_ok;
}
