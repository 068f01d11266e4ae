// The callbacks of the IPv4 and IPv6 next-hop groups.
//
// A group that cannot get its FEC ids is out of resources: it stays, and sends its traffic to the drop FEC until an
// update finds the ids.
#pragma once

#include "common/npu.h"
#include "nexthop/group_ecmp.h"
#include "nexthop/group_ids.h"
#include "nexthop/group_paths.h"

template <class Family>
class GroupTable {
 public:
  using Group = typename Family::Group;

  static tuk_gulvatno resolve(const Group& group) {
    if (GroupLayouts<Family>::counts_agree(group)) return result_ok;
    return FAILURE(result_invalid_argument, Family::error(group), "the group's counts disagree", group.trans_id,
                   group.num_paths, group.num_primary_paths, group.num_ecmp_desc);
  }

  static tuk_gulvatno reserve_id(uint32_t npu, Group& group) {
    return GroupReservation<Family>(group, nullptr, npu).reserve();
  }

  static tuk_gulvatno update_reserve_id(uint32_t npu, Group& group, const Group& old) {
    return GroupReservation<Family>(group, is_on_drop_fec(old) ? nullptr : &old, npu).reserve();
  }

  // The old state has nothing on an NPU that joins.
  static void update_release_id(uint32_t npu, const Group& old) {
    if (has_npu(old.obj_npu_mask, npu)) release_group_ids<Family>(old, npu, /*keep_ecmp=*/true);
  }

  static tuk_gulvatno create(Group& group) {
    return is_on_drop_fec(group) ? result_out_of_resource : program(group, {});
  }

  static tuk_gulvatno update(const vog_srv_update_context_t& ctx) {
    Group& group = static_cast<Group&>(*ctx.new_obj);
    const Group& old = static_cast<Group&>(*ctx.old_obj);
    if (leaves_mask(old, group)) return leave(group, static_cast<Group&>(*ctx.old_obj), /*moves=*/ctx.force != 0);
    if (is_on_drop_fec(group)) return result_out_of_resource;
    // An NPU that joins the group holds its ids by now, and is its create there.
    if (joins_mask(old, group)) return create(group);
    if (is_on_drop_fec(old)) return program(group, {});
    if (old.is_oor && group.is_oor && !descriptors_changed(group, old)) return result_out_of_resource;

    if (ctx.changed_slots != nullptr) mark_slots_for_new_attr(group, old, ctx.changed_slots);
    const GroupChange change{
        .is_update = true,
        .new_fecs = ctx.force != 0 || old.is_oor || Family::must_move(group, old),
        .changed_slots = ctx.changed_slots,
        .members_changed = descriptors_changed(group, old) || primary_paths(group) != primary_paths(old),
        .ecmp_attr_changed = group.ecmp_attr != old.ecmp_attr};
    const tuk_gulvatno code = program(group, change);
    GroupEcmp<Family>::delete_dropped(group, old);
    return code == result_ok && group.is_oor ? result_out_of_resource : code;
  }

  // With `keep_ecmp` the group is the old state of an update, whose ECMP groups the new state has taken over.
  static tuk_gulvatno remove(Group& group, bool keep_ecmp) {
    const uint32_t npu = tuk_core_get_npu_id(&group);
    if (is_on_drop_fec(group)) {
      if (npu == 0) TRACE(Family::event(group), "group on the drop FEC has no hardware", group.trans_id);
      return result_ok;
    }
    std::vector<HeldSlot> slots = held_slots<Family>(group);
    if (!is_gen2(npu)) std::ranges::reverse(slots);
    for (const HeldSlot& held : slots) {
      const tuk_gulvatno code = delete_slot(group, held);
      if (code != result_ok && Family::delete_can_fail) return code;
    }
    const tuk_gulvatno code = keep_ecmp ? result_ok : GroupEcmp<Family>::delete_all(group);
    return Family::delete_can_fail ? code : result_ok;
  }

 private:
  // An NPU that the group's mask no longer holds gives up its FECs and ids, or its delete and its release would never
  // reach them. A group that moves to new FECs leaves its old paths to the old state's delete and release, which
  // follow the update; the NPU gives back here the new paths' ids that it took for nothing. A group that was on the
  // drop FEC took its ECMP ids afresh as well, and gives those back too. The NPU answers as the delete would; where
  // that is a failure, the NPU stays in the mask with its ids, for the next update or the delete to try again. A group
  // that moves keeps there the new paths' ids too, which the stored group names: their FECs were never written on
  // that NPU, so its delete finds none of them and goes on to the ECMP groups.
  static tuk_gulvatno leave(Group& group, Group& old, bool moves) {
    const uint32_t npu = tuk_core_get_npu_id(&group);
    if (!moves) {
      const tuk_gulvatno code = remove(old, /*keep_ecmp=*/false);
      if (code != result_ok) {
        stay_in(group, npu);
        return code;
      }
      release_group_ids<Family>(old, npu, /*keep_ecmp=*/false);
      return code;
    }
    if (is_on_drop_fec(old)) {
      release_group_ids<Family>(group, npu, /*keep_ecmp=*/false);
      return result_ok;
    }
    const tuk_gulvatno code = GroupEcmp<Family>::delete_all(old);
    if (code != result_ok && Family::delete_can_fail) {
      stay_in(group, npu);
      return code;
    }
    release_group_ids<Family>(group, npu, /*keep_ecmp=*/true);
    release_ecmp_ids<Family>(old, npu);
    return result_ok;
  }

  static tuk_gulvatno program(Group& group, const GroupChange& change) {
    const uint32_t npu = tuk_core_get_npu_id(&group);
    GroupPaths<Family> paths(group, change);
    if (const tuk_gulvatno code = paths.write()) return code;
    if (npu == 0)
      TRACE(Family::event(group), "paths written", group.trans_id, group.num_primary_paths, group.ldi_fec_id[0]);

    // The FECs must be in the hardware before an ECMP group points at them.
    if (!group.is_nested_group) dnxsdk_flush_hw_writes(npu, group.trans_id);
    if (!needs_ecmp(group)) return result_ok;

    if (!change.new_fecs && !change.members_changed && !change.ecmp_attr_changed && !group.is_nested_group &&
        !is_retry(&group)) {
      if (npu == 0) TRACE(Family::event(group), "ECMP group unchanged", group.trans_id, group.fec_id);
      return result_ok;
    }
    if (const tuk_gulvatno code = GroupEcmp<Family>::write(group, /*replace=*/change.is_update)) {
      paths.undo();
      if (!change.is_update) group.fec_id.clear();
      return FAILURE(code, Family::error(group), "ECMP group not written", group.trans_id, npu, group.fec_id);
    }
    // The failure that this write repairs has marked the id as unset.
    if (is_retry(&group)) group.fec_id.set(group.fec_id.get());
    if (npu == 0) TRACE(Family::event(group), "ECMP group written", group.trans_id, group.fec_id);
    return result_ok;
  }

  static bool descriptors_changed(const Group& group, const Group& old) {
    if (!has_descriptors(group)) return has_descriptors(old);
    if (!has_descriptors(old) || group.num_ecmp_desc != old.num_ecmp_desc) return true;
    if (Family::empty_descriptor_takes_all_paths(group) != Family::empty_descriptor_takes_all_paths(old)) return true;
    for (uint32_t k = 0; k < group.num_ecmp_desc; ++k) {
      if (Family::descriptors_differ(group.ecmp_desc[k], old.ecmp_desc[k])) return true;
    }
    return false;
  }

  // Only FECs that carry a label depend on the group's attribute.
  static void mark_slots_for_new_attr(const Group& group, const Group& old, uint32_t* changed_slots) {
    if (!group.rewrite_on_attr || group.group_attr == old.group_attr) return;
    for (uint32_t slot = 0; slot < group.num_paths; ++slot) {
      if (group.path_value_a[slot] >= 0) changed_slots[slot] = 1;
    }
  }

  static tuk_gulvatno delete_slot(Group& group, const HeldSlot& held) {
    group.path_ipnh_ref.set(held.slot, false);
    if (held.protection_pair != 0) {
      for (const uint32_t half : {0, 1}) delete_group_fec<Family>(group, held.slot, held.protection_pair + half);
    }
    if (held.fec_id != 0) return delete_group_fec<Family>(group, held.slot, held.fec_id);
    if (Family::reports_empty_slots) {
      TRACE(Family::error(group), "slot has no FEC to delete", group.trans_id, tuk_core_get_npu_id(&group), held.slot);
    }
    return result_ok;
  }
};
