// Generic next-hop groups: a FEC for each path, two where paths are protected, and an ECMP group over them or one for
// each forward class.

#include "nexthop/nhgroup_server.h"

#include "common/callbacks.h"
#include "nexthop/dwix.h"
#include "nexthop/fec_client.h"

namespace {

// What an update has left to the old state.
constexpr uint32_t event_fecs_replaced = 1;
constexpr uint32_t event_classes_dropped = 2;

void srv_nhgroup_pattern_compute_cb(vog_base_t object, const group_parse_ctx_t& /*ctx*/,
                                    const fec_pattern_rec_t& pattern) {
  srv_nhgroup_st& group = *vog_srv_base_to_nhgroup(object);
  const FecLevel& level = pattern.group;
  group.group_pattern_value.set(static_cast<uint32_t>(level.pattern));
  group.group_fec_action.set(static_cast<uint8_t>(level.action));
  group.base_fec_id.set(level.base_fec);
  group.ecmp_fec_id.set(level.ecmp_id);
  group.group_fec_id.set(level.group_fec);
  group.group_is_cascaded.set(pattern.flags.cascaded);
  group.group_with_protection.set(pattern.flags.paired);
  group.group_is_any_path_tehead.set(pattern.flags.te_head);
  group.group_is_bvi.set(pattern.any_bvi);
  group.is_forward_class.set(pattern.forward_class);
  group.dwix_tcminfo.set(pattern.classes);
  group.ndp_collapsed_app.set(pattern.collapsed);
  group.collapsed_num_path.set(pattern.collapsed_paths);
  if (pattern.forward_class) group.fec_id.set(level.base_fec);
  group.path.clear_all();
  group.bkup_path.clear_all();
  TRACE(VOG_NHGROUP_EVENT__, "computed", group.trans_id, level.pattern, level.action, level.base_fec, level.ecmp_id,
        level.group_fec);
}

void srv_nhgroup_pattern_compute_path_cb(vog_base_t object, const group_parse_ctx_t& ctx, const fec_pattern_rec_t&,
                                         uint32_t path_index, uint32_t slot_index, uint8_t is_backup) {
  const SlotIndex index{path_index, slot_index, is_backup != 0};
  srv_nhgroup_st& group = *vog_srv_base_to_nhgroup(object);
  const fec_path_t& path = ctx.slots[index.slot].path;
  TRACE(VOG_NHGROUP_EVENT__, "path computed", group.trans_id, index.path, index.is_backup, path.fec_id, path.port,
        path.encap_id);
  (index.is_backup ? group.bkup_path : group.path).set(index.path, path);
}

// An NPU where the making of the FECs that the group keeps stopped, in a create or in an update that took new ids, has
// none of them to replace: it makes them as a create does, over what the stopped one may have left. A retry, or any
// later write, finds it so by what the NPU holds, as the stored state no longer tells that these ids are new there.
void make_where_not_held(const srv_nhgroup_st& group, fec_pattern_exec_rec_t& exec, uint32_t* replay) {
  if (exec.group.action != FecAction::keep || group.fecs_made[exec.npu] == exec.group.base_fec) return;
  TRACE(VOG_NHGROUP_EVENT__, "FECs made afresh", exec.trans, exec.npu, exec.group.base_fec, group.fecs_made[exec.npu]);
  exec.group.action = FecAction::allocate;
  exec.replay = true;
  *replay = 1;
}

void srv_nhgroup_execute_cb(vog_base_t object, vog_base_t /*old*/, fec_pattern_exec_rec_t* record, uint32_t* replay) {
  const srv_nhgroup_st& group = *vog_srv_base_to_nhgroup(object);
  fec_pattern_exec_rec_t& exec = *record;
  load_header(group, FecKind::group, FecOwner::nhgroup, exec, replay);
  exec.paths = group.path.size();
  exec.flags = {.paired = group.group_with_protection != 0, .cascaded = group.group_is_cascaded != 0};
  exec.group = group_level(group);
  exec.collapsed = group.ndp_collapsed_app;
  exec.collapsed_paths = group.collapsed_num_path;
  exec.classes = group.dwix_tcminfo;
  make_where_not_held(group, exec, replay);
}

// A failed make leaves the NPU with part of the FECs at most; a failed rewrite leaves it those that it held.
void note_fecs_made(srv_nhgroup_st& group, const fec_pattern_exec_rec_t& exec, tuk_gulvatno code) {
  if (code == result_ok) {
    group.fecs_made.set(exec.npu, exec.group.holds_ids() ? exec.group.base_fec : 0);
  } else if (exec.group.action != FecAction::keep) {
    group.fecs_made.set(exec.npu, 0);
  }
}

// Both FECs of a pair lead the same way when the path has no backup.
fec_pattern_path_rec_t read_slot(vog_base_t object, const fec_pattern_exec_rec_t& exec, SlotIndex index) {
  const srv_nhgroup_st& group = *vog_srv_base_to_nhgroup(object);
  const fec_path_t& primary = group.path[index.path];
  const bool is_real_backup = index.is_backup && primary.is_protected;
  const uint32_t type = is_real_backup ? group_next_none : group.next_obj_type[index.path];

  fec_pattern_path_rec_t slot{.path = is_real_backup ? group.bkup_path[index.path] : primary,
                              .is_exception = type == group_next_exception,
                              .write_flag = type != group_next_unresolved_port,
                              .failover_id = failover_id_of(primary, exec)};
  slot.path.collapse_needed = primary.collapse_needed;
  if (!exec.flags.cascaded && type != group_next_unresolved_fec) slot.path.encap_id = 0;
  TRACE(VOG_NHGROUP_EVENT__, "path read", exec.trans, exec.npu, index.path, index.is_backup, primary.is_protected,
        slot.path.collapse_label, slot.failover_id);
  return slot;
}

void srv_nhgroup_execute_path_cb(vog_base_t object, vog_base_t /*old*/, fec_pattern_exec_rec_t* exec, uint32_t path,
                                 uint32_t slot, uint8_t is_backup, fec_pattern_path_rec_t* record) {
  *record = read_slot(object, *exec, {path, slot, is_backup != 0});
}

// The retry of an update repeats its programming where that failed, and the other NPUs hold what the update computed:
// computed again, a group with forward classes would take new ids that only the retried NPUs get, and the old ones,
// which the others still use, would go.
tuk_gulvatno srv_nhgroup_create_pre_hw(srv_nhgroup_st& group, const srv_nhgroup_st* old) {
  if (old != nullptr && is_retry(&group)) return result_ok;
  if (!begin_parse(group)) return result_ok;
  return compute_if_parsed(group, srv_nhgroup_parse(group, old), VOG_NHGROUP_ERROR__, srv_nhgroup_pattern_compute_cb,
                           srv_nhgroup_pattern_compute_path_cb);
}

tuk_gulvatno srv_nhgroup_delete_internal(const srv_nhgroup_st& group, bool is_replaced) {
  const FecSite site = fec_site_of(group, FecOwner::nhgroup);
  TRACE(VOG_NHGROUP_EVENT__, "deleting the FECs", site.trans, site.npu, is_replaced, group.path.size(),
        group.base_fec_id, group.ecmp_fec_id, group.group_id->id);
  return delete_fec_object(site, {.group = group_level(group)});
}

}  // namespace

FecLevel group_level(const srv_nhgroup_st& group) {
  return {.pattern = static_cast<FecPattern>(group.group_pattern_value.get()),
          .action = static_cast<FecAction>(group.group_fec_action.get()),
          .base_fec = group.base_fec_id,
          .ecmp_id = group.ecmp_fec_id,
          .group_fec = group.group_fec_id,
          .paths = static_cast<uint32_t>(group.ndp_collapsed_app ? group.collapsed_num_path.get() : group.path.size()),
          .paired = group.group_with_protection != 0,
          .forward_class = group.is_forward_class != 0};
}

tuk_gulvatno srv_nhgroup_pre_create_rdesc(rdesc_ctx_t* ctx) {
  TRACE(VOG_NHGROUP_EVENT__, "before the create", ctx->new_obj->trans_id);
  return srv_nhgroup_create_pre_hw(*vog_srv_base_to_nhgroup(ctx->new_obj), /*old=*/nullptr);
}

tuk_gulvatno srv_nhgroup_pre_update_rdesc(rdesc_ctx_t* ctx) {
  TRACE(VOG_NHGROUP_EVENT__, "before the update", ctx->new_obj->trans_id, ctx->old_obj->trans_id);
  return srv_nhgroup_create_pre_hw(*vog_srv_base_to_nhgroup(ctx->new_obj), vog_srv_base_to_nhgroup(ctx->old_obj));
}

tuk_gulvatno srv_nhgroup_pre_delete_rdesc(rdesc_ctx_t* ctx) {
  TRACE(VOG_NHGROUP_EVENT__, "before the delete", ctx->old_obj->trans_id);
  return result_ok;
}

tuk_gulvatno srv_nhgroup_post_update_rdesc(rdesc_ctx_t* ctx) {
  const srv_nhgroup_st& old = *vog_srv_base_to_nhgroup(ctx->old_obj);
  release_fec_level(old.trans_id, FecOwner::nhgroup, group_level(old),
                    group_level(*vog_srv_base_to_nhgroup(ctx->new_obj)));
  return result_ok;
}

tuk_gulvatno srv_nhgroup_post_delete_rdesc(rdesc_ctx_t* ctx) {
  const srv_nhgroup_st& group = *vog_srv_base_to_nhgroup(ctx->old_obj);
  TRACE(VOG_NHGROUP_EVENT__, "after the delete", group.trans_id);
  release_fec_level(group.trans_id, FecOwner::nhgroup, group_level(group));
  return result_ok;
}

tuk_gulvatno srv_nhgroup_create_hw(srv_nhgroup_t group, srv_nhgroup_t old, bool is_update, bool force,
                                   const uint32_t* rewrite) {
  if (group->parse_failed) return result_ok;
  fec_pattern_exec_rec_t exec;
  const tuk_gulvatno code = fec_pattern_execute(group, old, is_update, force, rewrite, &exec, srv_nhgroup_execute_cb,
                                                srv_nhgroup_execute_path_cb);
  note_fecs_made(*group, exec, code);
  return code;
}

tuk_gulvatno srv_nhgroup_create(srv_nhgroup_t group) {
  return srv_nhgroup_create_hw(group, /*old=*/nullptr, /*is_update=*/false, /*force=*/false, /*rewrite=*/nullptr);
}

tuk_gulvatno srv_nhgroup_update(vog_srv_update_context_t* ctx) {
  const srv_nhgroup_t group = vog_srv_base_to_nhgroup(ctx->new_obj);
  const srv_nhgroup_t old = vog_srv_base_to_nhgroup(ctx->old_obj);
  const bool force = ctx->force != 0 || srv_dwix_npd_is_forward_class_resize(*group, *old);
  return srv_nhgroup_create_hw(group, old, /*is_update=*/true, force, ctx->changed_slots);
}

tuk_gulvatno srv_nhgroup_delete(uint8_t keep_hardware, srv_nhgroup_t group) {
  TRACE(VOG_NHGROUP_EVENT__, "delete", group->trans_id, keep_hardware);
  return keep_hardware != 0 ? result_ok : srv_nhgroup_delete_internal(*group, /*is_replaced=*/false);
}

tuk_gulvatno srv_nhgroup_event(tuk_dpd_event_ctx_t* ctx, srv_nhgroup_t group) {
  const bool replaced = has_event_on(ctx, group, event_fecs_replaced);
  const bool classes_dropped = has_event_on(ctx, group, event_classes_dropped);
  FecSite site = fec_site_of(*group, FecOwner::nhgroup);
  TRACE(VOG_NHGROUP_EVENT__, "event", site.trans, site.npu, group->num_primary_paths, group->group_id->id,
        classes_dropped, replaced);

  const tuk_gulvatno result = replaced ? srv_nhgroup_delete_internal(*group, /*is_replaced=*/true) : result_ok;
  if (!classes_dropped || !group->is_forward_class) return result;
  site.cascaded = false;
  return delete_ecmp_groups(site, group->path.size(), group->ecmp_fec_id + 1, forward_class_ecmp_ids - 1);
}

GETS_SUCCEED(nhgroup)
