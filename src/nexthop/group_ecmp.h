// The ECMP groups of an IPv4 or IPv6 next-hop group, on one NPU.
#pragma once

#include <optional>

#include "classification/punt_server.h"
#include "common/fault_point.h"
#include "common/trace.h"
#include "nexthop/group_layout.h"

template <class Family>
class GroupEcmp {
 public:
  using Group = typename Family::Group;

  // Writes them all, and answers the first failure.
  static tuk_gulvatno write(Group& group, bool replace) {
    FirstFailure result;
    for (const Ecmp& ecmp : ecmps_of(group)) {
      const auto create = [&] {
        return dnxsdk_l3_ecmp_fec_create(group.trans_id, tuk_core_get_npu_id(&group), ecmp.members.size(),
                                         ecmp.members.data(), ecmp.id, replace, is_retry(&group), ecmp.cascaded,
                                         ecmp.level, group.ecmp_attr);
      };
      result.note(code_of(ecmp.fault ? guarded(*ecmp.fault, create) : create()));
    }
    return result;
  }

  // Those of descriptors that an update has removed or emptied would be left pointing at the old FECs.
  static void delete_dropped(const Group& group, const Group& old) {
    const std::vector<Ecmp> kept = ecmps_of(group);
    for (const Ecmp& ecmp : ecmps_of(old)) {
      if (std::ranges::find(kept, ecmp.id, &Ecmp::id) == kept.end()) report(group, remove(group, ecmp.id));
    }
  }

  // Answers the result of the last delete.
  static tuk_gulvatno delete_all(const Group& group) {
    if (!needs_ecmp(group) || group.fec_id == 0) return result_ok;
    const uint32_t count = has_descriptors(group) ? std::max<uint32_t>(group.num_ecmp_desc, group.is_oor) : 1;
    int rc = BCM_E_NONE;
    for (uint32_t k = 0; k < count; ++k) rc = remove(group, group.fec_id + k);
    return report(group, rc);
  }

 private:
  struct Ecmp {
    uint32_t id;
    std::vector<uint32_t> members;
    bool cascaded;
    uint32_t level;
    std::optional<FaultPoint> fault;
  };

  static std::vector<Ecmp> ecmps_of(const Group& group) {
    if (!needs_ecmp(group)) return {};
    std::vector<Ecmp> ecmps;
    if (has_descriptors(group)) {
      for (uint32_t k = 0; k < group.num_ecmp_desc; ++k) add_descriptor(group, k, ecmps);
    } else {
      ecmps.push_back(ecmp_of(group, 0, group.is_nested_group ? nested_members(group) : all_paths(group)));
    }
    if (group.is_oor) discard_traffic(group, ecmps);
    return ecmps;
  }

  static Ecmp ecmp_of(const Group& group, uint32_t offset, std::vector<uint32_t> members) {
    return {group.fec_id + offset, std::move(members), group.is_cascaded != 0, fec_level_of(group), Family::ecmp_fault};
  }

  static std::vector<uint32_t> all_paths(const Group& group) { return group.ldi_fec_id.slice(0, primary_paths(group)); }

  static void add_descriptor(const Group& group, uint32_t k, std::vector<Ecmp>& ecmps) {
    const ecmp_desc_t& descriptor = group.ecmp_desc[k];
    const std::vector<uint32_t> own_paths = group.ldi_fec_id.slice(first_slot(descriptor), slot_count(descriptor));
    if (Family::empty_descriptor_takes_all_paths(group)) {
      ecmps.push_back(
          ecmp_of(group, k, primary_paths(group) >= 2 && !own_paths.empty() ? own_paths : all_paths(group)));
    } else if (!own_paths.empty()) {
      ecmps.push_back(ecmp_of(group, k, own_paths));
      ecmps.back().fault.reset();
    }
  }

  static void discard_traffic(const Group& group, std::vector<Ecmp>& ecmps) {
    if (ecmps.empty() || ecmps.front().id != group.fec_id) ecmps.insert(ecmps.begin(), {.id = group.fec_id});
    for (Ecmp& ecmp : ecmps) ecmp = {.id = ecmp.id, .members = {srv_punt_get_drop_fec()}, .cascaded = true, .level = 1};
  }

  // A nested group has no FECs of its own: it spreads over those of the object behind its first path.
  static std::vector<uint32_t> nested_members(const Group& group) {
    if (group.next_obj_base_fec[0] != 0) {
      return fec_range(group.next_obj_base_fec[0], group.next_obj_num_paths[0], group.next_obj_protected[0] != 0);
    }
    if (group.next_obj2_base_fec[0] != 0) {
      return fec_range(group.next_obj2_base_fec[0], group.next_obj2_num_paths[0], group.next_obj2_protected[0] != 0);
    }
    const uint32_t fec_id = group.path_obj_fec.value_or(0, 0);
    return {fec_id != 0 ? fec_id : group.path_obj_fec2.value_or(0, 0)};
  }

  static std::vector<uint32_t> fec_range(uint32_t first, uint32_t paths, bool paired) {
    if (first == srv_punt_get_drop_fec()) return {first};
    std::vector<uint32_t> members;
    for (uint32_t path = 0; path < std::min(paths, max_group_slots); ++path)
      members.push_back(first + (paired ? 2 * path : path));
    return members;
  }

  static int remove(const Group& group, uint32_t ecmp_id) {
    return dnxsdk_l3_ecmp_fec_delete(group.trans_id, tuk_core_get_npu_id(&group), ecmp_id, is_retry(&group),
                                     /*keep_id=*/true, owner_id(Family::owner), group.is_cascaded);
  }

  // A group that is not there is gone already, as after a create that failed before it was written: the delete of
  // such a group would otherwise never succeed.
  static tuk_gulvatno report(const Group& group, int rc) {
    if (rc >= 0) return result_ok;
    const tuk_gulvatno code = FAILURE(code_of(rc), Family::error(group), "ECMP group not deleted", group.trans_id,
                                      tuk_core_get_npu_id(&group), group.fec_id);
    return rc == BCM_E_NOT_FOUND ? result_ok : code;
  }
};
