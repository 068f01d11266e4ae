// How the paths of an IPv4 or IPv6 next-hop group map to FECs and ECMP groups.
//
// Slot i of a group is primary path i and, with protection, slot `paths` + i is its backup. The two tables differ only
// in what their `Family` says.
#pragma once

#include <algorithm>
#include <bitset>
#include <vector>

#include "common/fec.h"
#include "common/npu.h"
#include "common/objects.h"
#include "records/ecmp_desc_t.h"
#include "tables/l2protect.h"

inline constexpr uint32_t max_group_slots = 256;

enum class CascadeMode : uint8_t { automatic = 0, cascaded = 1, not_cascaded = 2 };

struct GroupLayout {
  uint32_t paths = 0;     // primary ones
  bool cascaded = false;  // its FECs are those of the first level, which lead straight to ports
  bool mixed = false;     // some slots lead to ports and some to other objects' FECs

  // On an early revision, a FEC of the second level is a pair even when its path has no backup.
  bool pair_mode = false;

  // Paths of a mixed group whose two ports protect each other, in a pair of first-level FECs below the path's own.
  std::bitset<max_group_slots> protected_below;

  uint32_t fec_count = 0;
  bool paired = false;  // each path has two FECs, side by side

  uint32_t backup_of(uint32_t path) const { return paths + path; }

  // Whether the FECs reserved for `other` can serve this layout, slot for slot.
  bool fits(const GroupLayout& other) const {
    const bool depends_on_paths = paired || protected_below.any();
    return fec_count == other.fec_count && paired == other.paired && pair_mode == other.pair_mode &&
           protected_below.any() == other.protected_below.any() && (!depends_on_paths || paths == other.paths);
  }
};

uint32_t primary_paths(const auto& group) { return std::max<int32_t>(group.num_primary_paths, 0); }
uint32_t fec_level_of(const auto& group) { return group.is_cascaded ? 1 : group.fec_level.get(); }

bool needs_ecmp(const auto& group) {
  return primary_paths(group) > 1 || group.use_ecmp || group.is_nested_group || group.desc_mode;
}
bool has_descriptors(const auto& group) { return group.forward_class_mode || group.desc_mode; }

inline uint32_t first_slot(const ecmp_desc_t& descriptor) { return descriptor.first & 0x7F; }
inline uint32_t slot_count(const ecmp_desc_t& descriptor) { return descriptor.count & 0x7F; }

template <class Family>
class GroupLayouts {
 public:
  using Group = typename Family::Group;

  // Counts that disagree would have FECs and ECMP groups written on ids that the group does not own.
  static bool counts_agree(const Group& group) {
    const uint64_t slots_used = uint64_t{primary_paths(group)} * (group.with_protection != 0 ? 2 : 1);
    if (group.num_paths > max_group_slots || slots_used > group.num_paths) return false;
    if (group.forward_class_mode && group.num_ecmp_desc > Family::forward_class_ecmp_ids(group)) return false;
    for (uint32_t k = 0; has_descriptors(group) && k < group.num_ecmp_desc; ++k) {
      const ecmp_desc_t& descriptor = group.ecmp_desc[k];
      if (slot_count(descriptor) != 0 && first_slot(descriptor) + slot_count(descriptor) > group.num_paths)
        return false;
    }
    return true;
  }

  static uint32_t ecmp_id_count(const Group& group) {
    if (!needs_ecmp(group)) return 0;
    if (group.forward_class_mode) return Family::forward_class_ecmp_ids(group);
    return group.desc_mode ? group.num_ecmp_desc.get() : 1;
  }

  static bool leads_to_port(const Group& group, uint32_t slot) {
    return !Family::leads_to_object(group, slot) && Family::has_port(group, slot);
  }

  static GroupLayout of(const Group& group) {
    GroupLayout layout{.paths = primary_paths(group)};
    if (vog_two_level_lb != 0) place_in_hierarchy(group, layout);

    if (layout.protected_below.any()) {
      layout.paired = Family::is_early_revision();
      layout.fec_count = layout.paired ? 2 * layout.paths : layout.paths;
    } else {
      layout.paired = layout.pair_mode || group.with_protection != 0;
      layout.fec_count = layout.pair_mode ? 2 * layout.paths : group.num_paths.get();
    }
    if (group.is_nested_group) layout.fec_count = 0;
    return layout;
  }

  // The layout, with what follows from it stored in the group.
  static GroupLayout decide(Group& group, uint32_t npu) {
    if (const auto* protection = object_behind<srv_l2protect_st>(group.l2protect_refhdl)) {
      group.failover_id.set(0, protection->ing_failover_id[npu]);
      group.failover_id.set(1, protection->egr_failover_id[npu]);
    }
    const GroupLayout layout = of(group);
    group.is_cascaded.set(layout.cascaded);
    for (uint32_t path = 0; path < layout.paths; ++path) {
      if (!layout.paired && !layout.protected_below[path]) continue;
      fill_failover_ids(group, path, npu);
      if (group.with_protection != 0) fill_failover_ids(group, layout.backup_of(path), npu);
    }
    return layout;
  }

 private:
  static void place_in_hierarchy(const Group& group, GroupLayout& layout) {
    bool any_object = false;
    bool any_port = false;
    for (uint32_t slot = 0; slot < group.num_paths; ++slot) {
      any_object |= Family::leads_to_object(group, slot);
      any_port |= leads_to_port(group, slot);
    }
    layout.mixed = any_object && any_port;

    const auto mode = static_cast<CascadeMode>(group.cascade_mode.get());
    layout.cascaded = mode == CascadeMode::cascaded ||
                      (mode != CascadeMode::not_cascaded && (!any_object || Family::borrows_first_level(group)));
    if (layout.cascaded) return;

    layout.pair_mode = group.with_protection == 0 && !group.is_nested_group && Family::is_early_revision();
    if (!Family::has_protection_pairs || !layout.mixed || group.with_protection == 0) return;
    for (uint32_t path = 0; path < layout.paths; ++path) {
      layout.protected_below[path] = protect_each_other(group, path, layout.backup_of(path));
    }
  }

  static bool protect_each_other(const Group& group, uint32_t primary, uint32_t backup) {
    // The id for no protection is what `fill_failover_ids` gives to both slots of a path that had none.
    const uint32_t failover_id = group.failover_id[primary];
    return failover_id != 0 && failover_id != dnxsdk_get_unprotected_failover_id() &&
           failover_id == group.failover_id[backup] && group.path_obj_fec[primary] == 0 &&
           group.path_obj_fec[backup] == 0 && Family::has_port(group, primary) && Family::has_port(group, backup);
  }

  // A FEC of a pair needs a failover id, and on the second generation one for each level of the hierarchy.
  static void fill_failover_ids(Group& group, uint32_t slot, uint32_t npu) {
    if (group.failover_id[slot] == 0) group.failover_id.set(slot, dnxsdk_get_unprotected_failover_id());
    if (group.h2_failover_id[slot] == 0) {
      group.h2_failover_id.set(slot, is_gen2(npu) ? dnxsdk_get_unprotected_h2_failover_id() : group.failover_id[slot]);
    }
    if (group.h1_failover_id[slot] == 0) {
      group.h1_failover_id.set(slot, is_gen2(npu) ? dnxsdk_get_unprotected_h1_failover_id() : group.failover_id[slot]);
    }
  }
};

// What one slot of a group holds, for the walks that delete and free it.
struct HeldSlot {
  uint32_t slot;
  uint32_t fec_id;           // 0 when it has none
  uint32_t protection_pair;  // the first of two FECs; 0 unless this slot answers for its path's pair
};

// Lowest slot first. A group that is out of resources holds none.
template <class Family>
std::vector<HeldSlot> held_slots(const typename Family::Group& group) {
  std::vector<HeldSlot> slots;
  if (group.is_oor) return slots;
  const GroupLayout layout = GroupLayouts<Family>::of(group);
  const uint32_t count = group.is_nested_group ? group.num_paths.get() : layout.fec_count;
  for (uint32_t slot = 0; slot < count; ++slot) {
    const bool is_second = slot >= layout.paths;
    const bool is_partner = layout.pair_mode && is_second;
    // A pair is stored in both slots of its path. Where both are visited, the backup answers for it.
    const bool has_pair = Family::is_early_revision() ? is_second : !is_second;
    slots.push_back({.slot = slot,
                     .fec_id = is_partner ? group.ldi_fec_id[slot - layout.paths] + 1 : group.ldi_fec_id[slot],
                     .protection_pair = has_pair ? Family::protection_pair(group, slot) : 0});
  }
  return slots;
}
