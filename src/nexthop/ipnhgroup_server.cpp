// IPv4 next-hop groups: a FEC for each path, and ECMP groups over them.

#include "nexthop/ipnhgroup_server.h"

#include "common/callbacks.h"
#include "common/objects.h"
#include "nexthop/group_table.h"
#include "tables/ipnh.h"
#include "tables/pathnh.h"

namespace {

struct Ipv4 {
  using Group = srv_ipnhgroup_st;
  static constexpr FecOwner owner = FecOwner::ipnhgroup;
  static constexpr FecOwner next_hop_owner = FecOwner::ipnh;

  static constexpr FaultPoint ids_fault = FaultPoint::fec_alloc_ipnhgroup_create_internal;
  static constexpr FaultPoint next_hop_id_fault = FaultPoint::fec_alloc_ipnhgroup_nh_fec_alloc;
  static constexpr FaultPoint path_fault = FaultPoint::fec_create_ipnhgroup_create_internal;
  static constexpr FaultPoint next_hop_fec_fault = FaultPoint::fec_create_ipnhgroup_nh_fec_get;
  static constexpr FaultPoint ecmp_fault = FaultPoint::ecmp_fec_create_ipnhgroup_create_internal;

  static constexpr bool has_protection_pairs = true;
  static constexpr bool next_hop_fec_is_always_general = false;
  static constexpr bool rewrites_next_hop_fec = true;
  static constexpr bool undoes_half_written_path = true;
  static constexpr bool reports_empty_slots = true;
  static constexpr bool delete_can_fail = false;

  static TracePoint event(const Group& group) {
    return unless_retry(&group, VOG_IPNHGROUP_EVENT__, VOG_IPNHGROUP_RETRY__);
  }
  static TracePoint error(const Group& group) {
    return unless_retry(&group, VOG_IPNHGROUP_ERROR__, VOG_IPNHGROUP_RETRY__);
  }

  static bool is_early_revision() {
    static const bool early = ::is_early_revision();
    return early;
  }

  static bool leads_to_object(const Group& group, uint32_t slot) {
    return group.path_obj_fec[slot] != 0 || group.path_obj_fec2[slot] != 0;
  }
  static bool has_port(const Group& group, uint32_t slot) {
    return group.path_port[slot] != 0 || group.path_punt_dest[slot] != 0;
  }
  static bool borrows_first_level(const Group& group) { return group.is_nested_group && group.fec_level != 2; }
  static bool goes_straight_to_port(const Group& /*group*/, uint32_t /*slot*/) { return false; }
  static uint32_t protection_pair(const Group& group, uint32_t slot) { return group.path_pair_fec[slot]; }
  static uint32_t last_resort_encap_id(const Group& group, uint32_t slot) {
    return group.recycle_encap_id.value_or(slot, 0);
  }

  static uint32_t forward_class_ecmp_ids(const Group& /*group*/) { return 8; }
  static bool empty_descriptor_takes_all_paths(const Group& group) { return group.forward_class_mode; }
  static bool descriptors_differ(const ecmp_desc_t& one, const ecmp_desc_t& other) {
    return one.count != other.count || first_slot(one) != first_slot(other);
  }

  // Whether an update takes new FECs although the old ones would fit.
  static bool must_move(const Group& group, const Group& old) {
    return group.use_ecmp && old.use_ecmp && group.num_primary_paths != old.num_primary_paths;
  }

  static srv_ipnh_t next_hop(const Group& group, uint32_t slot) {
    vog_hdl_t handle = group.nexthop_next_obj_ipnh_refhdl[slot];
    if (const auto* between = handle == 0 ? object_behind<srv_pathnh_st>(group.path_next_obj_hdl[slot]) : nullptr) {
      handle = between->ipnh_refhdl;
    }
    const srv_ipnh_t hop = object_behind<srv_ipnh_st>(handle);
    if (hop == nullptr)
      TRACE(error(group), "slot has no next hop", group.trans_id, slot, handle, group.path_next_obj_hdl[slot]);
    return hop;
  }
};

using Groups = GroupTable<Ipv4>;

}  // namespace

tuk_gulvatno srv_ipnhgroup_resolve(srv_ipnhgroup_t group) { return Groups::resolve(*group); }
tuk_gulvatno srv_ipnhgroup_reserve_id(uint32_t npu, srv_ipnhgroup_t group) { return Groups::reserve_id(npu, *group); }

tuk_gulvatno srv_ipnhgroup_update_reserve_id(uint32_t npu, srv_ipnhgroup_t group, srv_ipnhgroup_t old) {
  return Groups::update_reserve_id(npu, *group, *old);
}

tuk_gulvatno srv_ipnhgroup_release_id(uint32_t npu, release_id_ctx_t* ctx) {
  release_group_ids<Ipv4>(*vog_srv_base_to_ipnhgroup(ctx->obj), npu, /*keep_ecmp=*/false);
  return result_ok;
}

tuk_gulvatno srv_ipnhgroup_update_release_id(uint32_t npu, srv_ipnhgroup_t old) {
  Groups::update_release_id(npu, *old);
  return result_ok;
}

tuk_gulvatno srv_ipnhgroup_create(srv_ipnhgroup_t group) { return Groups::create(*group); }
tuk_gulvatno srv_ipnhgroup_update(vog_srv_update_context_t* ctx) { return Groups::update(*ctx); }
tuk_gulvatno srv_ipnhgroup_delete(uint8_t keep_ecmp, srv_ipnhgroup_t group) {
  return Groups::remove(*group, keep_ecmp != 0);
}

tuk_gulvatno srv_ipnhgroup_event(tuk_dpd_event_ctx_t* ctx, srv_ipnhgroup_t group) {
  if (tuk_core_get_npu_id(group) == 0) TRACE(VOG_IPNHGROUP_EVENT__, "event", ctx, group);
  return result_ok;
}

tuk_gulvatno srv_ipnhgroup_get_internal(srv_ipnhgroup_t /*group*/) { return result_ok; }

GETS_CALL(ipnhgroup, srv_ipnhgroup_get_internal)
NOTIFIES_WITH_OBJECT_ID(ipnhgroup)
