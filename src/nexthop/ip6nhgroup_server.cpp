// IPv6 next-hop groups: a FEC for each path, and ECMP groups over them.

#include "nexthop/ip6nhgroup_server.h"

#include "common/callbacks.h"
#include "common/objects.h"
#include "nexthop/group_table.h"
#include "tables/ip6nh.h"

namespace {

struct Ipv6 {
  using Group = srv_ip6nhgroup_st;
  static constexpr FecOwner owner = FecOwner::ip6nhgroup;
  static constexpr FecOwner next_hop_owner = FecOwner::ip6nh;

  static constexpr FaultPoint ids_fault = FaultPoint::fec_alloc_ip6nhgroup_create_internal;
  static constexpr FaultPoint next_hop_id_fault = FaultPoint::fec_alloc_ip6nhgroup_nh6_fec_alloc;
  static constexpr FaultPoint path_fault = FaultPoint::fec_create_ip6nhgroup_create_internal;
  static constexpr FaultPoint next_hop_fec_fault = FaultPoint::fec_create_ip6nhgroup_nh6_fec_get;
  static constexpr FaultPoint ecmp_fault = FaultPoint::ecmp_fec_create_ip6nhgroup_create_internal;

  static constexpr bool has_protection_pairs = false;
  static constexpr bool next_hop_fec_is_always_general = true;
  static constexpr bool rewrites_next_hop_fec = false;
  static constexpr bool undoes_half_written_path = false;
  static constexpr bool reports_empty_slots = false;
  static constexpr bool delete_can_fail = true;

  static TracePoint event(const Group& group) {
    return unless_retry(&group, VOG_IP6NHGROUP_EVENT__, VOG_IP6NHGROUP_RETRY__);
  }
  static TracePoint error(const Group& group) {
    return unless_retry(&group, VOG_IP6NHGROUP_ERROR__, VOG_IP6NHGROUP_RETRY__);
  }

  static bool is_early_revision() { return ::is_early_revision(); }

  static bool leads_to_object(const Group& group, uint32_t slot) {
    return group.path_obj_fec.value_or(slot, 0) != 0 || group.path_obj_fec2.value_or(slot, 0) != 0;
  }
  static bool has_port(const Group& group, uint32_t slot) { return group.path_port[slot] != 0; }
  static bool borrows_first_level(const Group& group) { return group.is_nested_group; }
  static bool goes_straight_to_port(const Group& group, uint32_t slot) {
    return group.next_obj_ip6nh_refhdl[slot] == 0;
  }
  static uint32_t protection_pair(const Group& /*group*/, uint32_t /*slot*/) { return 0; }
  static uint32_t last_resort_encap_id(const Group& group, uint32_t slot) {
    return group.v6ov4_encap_id.value_or(slot, 0);
  }

  static uint32_t forward_class_ecmp_ids(const Group& group) { return group.num_ecmp_desc; }
  static bool empty_descriptor_takes_all_paths(const Group& /*group*/) { return true; }
  static bool descriptors_differ(const ecmp_desc_t& one, const ecmp_desc_t& other) { return one.count != other.count; }
  static bool must_move(const Group& /*group*/, const Group& /*old*/) { return false; }

  static srv_ip6nh_t next_hop(const Group& group, uint32_t slot) {
    const vog_hdl_t handle = group.next_obj_ip6nh_refhdl[slot];
    const srv_ip6nh_t hop = object_behind<srv_ip6nh_st>(handle);
    if (hop == nullptr) TRACE(error(group), "slot has no next hop", group.trans_id, slot, handle);
    return hop;
  }
};

using Groups = GroupTable<Ipv6>;

}  // namespace

tuk_gulvatno srv_ip6nhgroup_resolve(srv_ip6nhgroup_t group) { return Groups::resolve(*group); }
tuk_gulvatno srv_ip6nhgroup_reserve_id(uint32_t npu, srv_ip6nhgroup_t group) { return Groups::reserve_id(npu, *group); }

tuk_gulvatno srv_ip6nhgroup_update_reserve_id(uint32_t npu, srv_ip6nhgroup_t group, srv_ip6nhgroup_t old) {
  return Groups::update_reserve_id(npu, *group, *old);
}

tuk_gulvatno srv_ip6nhgroup_release_id(uint32_t npu, release_id_ctx_t* ctx) {
  release_group_ids<Ipv6>(*vog_srv_base_to_ip6nhgroup(ctx->obj), npu, /*keep_ecmp=*/false);
  return result_ok;
}

tuk_gulvatno srv_ip6nhgroup_update_release_id(uint32_t npu, srv_ip6nhgroup_t old) {
  Groups::update_release_id(npu, *old);
  return result_ok;
}

tuk_gulvatno srv_ip6nhgroup_create(srv_ip6nhgroup_t group) { return Groups::create(*group); }
tuk_gulvatno srv_ip6nhgroup_update(vog_srv_update_context_t* ctx) { return Groups::update(*ctx); }
tuk_gulvatno srv_ip6nhgroup_delete(uint8_t keep_ecmp, srv_ip6nhgroup_t group) {
  return Groups::remove(*group, keep_ecmp != 0);
}

tuk_gulvatno srv_ip6nhgroup_event(tuk_dpd_event_ctx_t* ctx, srv_ip6nhgroup_t group) {
  TRACE(VOG_IP6NHGROUP_EVENT__, "event", ctx, group);
  return result_ok;
}

tuk_gulvatno srv_ip6nhgroup_get_internal(srv_ip6nhgroup_t /*group*/) { return result_ok; }

GETS_CALL(ip6nhgroup, srv_ip6nhgroup_get_internal)
NOTIFIES_WITH_OBJECT_ID(ip6nhgroup)
