// How the framework drives an update of an IPv4 or IPv6 next-hop group.
//
// The table keeps a group's ECMP ids for life and rewrites only the slots that it is told have changed. When it has
// moved the group to new FECs, it leaves the old ones to a delete of the old state.

#include <algorithm>

#include "framework/rule.h"
#include "framework/write.h"
#include "tables/ip6nhgroup.h"
#include "tables/ipnhgroup.h"

namespace framework {
namespace {

constexpr uint32_t forward_classes = 8;

template <class Group>
class UpdateGroup : public Rule {
  tuk_gulvatno before(Phase phase, Write& write) override {
    const Group* old = write.old<Group>();
    if (old == nullptr) return result_ok;
    Group& group = write.record<Group>();
    if (phase == Phase::resolve && ecmp_ids_needed(group) != ecmp_ids_needed(*old)) write.replace();
    if (phase == Phase::update) {
      write.force = group.ldi_fec_id[0] != old->ldi_fec_id[0];
      write.changed_slots = changed_slots(group, *old);
      if (!write.force) write.skip(Phase::update_release_id);
      // What a failed write left out is missing whether or not it has changed since.
      if (write.follows_failure() && !old->is_oor) group.obj_flags |= vog_flag_retry;
    }
    return result_ok;
  }

  void after_dependants(Write& write) override {
    constexpr uint8_t keep_ecmp = 1;
    if (write.force) write.table().call(Phase::delete_, {.object = write.old(), .flag = keep_ecmp});
  }

  static uint32_t ecmp_ids_needed(const Group& group) {
    if (group.num_primary_paths <= 1 && !group.use_ecmp && !group.is_nested_group && !group.desc_mode) return 0;
    if (group.forward_class_mode && group.table_id == vog_table_id_ipnhgroup) return forward_classes;
    return group.forward_class_mode || group.desc_mode ? group.num_ecmp_desc.get() : 1;
  }

  static std::vector<uint32_t> changed_slots(const Group& group, const Group& old) {
    std::vector<uint32_t> changed(group.ldi_fec_id.capacity(), affects_every_slot(group, old));
    for (const FieldSchema& field : schema_of(group).fields) {
      if (field.shape != Shape::list || field.server_only || field.type->kind == Kind::record) continue;
      for (size_t slot = 0; slot < std::max(field.size(group), field.size(old)); ++slot) {
        changed[slot] |= field.is_set(group, slot) != field.is_set(old, slot) ||
                         field.number(group, slot) != field.number(old, slot);
      }
    }
    // A path whose two ports are a pair of the level below has no FEC for its backup slot.
    const size_t paths = group.with_protection != 0 ? std::max<int32_t>(group.num_primary_paths, 0) : 0;
    for (size_t path = 0; path < paths; ++path) {
      if (group.ldi_fec_id[paths + path] == 0) changed[path] |= changed[paths + path];
    }
    return changed;
  }

  static bool affects_every_slot(const Group& group, const Group& old) {
    // Whether a group mixes ports and objects decides how each of its ports is reached.
    const auto leads_to = [](const Group& state, size_t slot) {
      return std::pair(state.path_obj_fec[slot] != 0 || state.path_obj_fec2[slot] != 0,
                       state.path_port[slot] != 0 || state.path_punt_dest[slot] != 0);
    };
    for (size_t slot = 0; slot < group.num_paths; ++slot) {
      if (leads_to(group, slot) != leads_to(old, slot)) return true;
    }
    return group.num_primary_paths != old.num_primary_paths || group.is_cascaded != old.is_cascaded ||
           group.fec_level != old.fec_level || group.fec_mode_a != old.fec_mode_a;
  }
};

const Applies<UpdateGroup<srv_ipnhgroup_st>> ipv4_rule{"ipnhgroup"};
const Applies<UpdateGroup<srv_ip6nhgroup_st>> ipv6_rule{"ip6nhgroup"};

}  // namespace
}  // namespace framework
