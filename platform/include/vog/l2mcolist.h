// L2 multicast lists, whose objects and differences the framework's list server keeps. It reads members through the
// table server's getters, asks it whether two members with one identity differ, and has it program the result.
#pragma once

#include <cstdint>

#include "vog/object.h"

// One member, copied from the list that owns it.
struct srv_l2mcolist_member_t {
  vog_base_t owner;
  uint32_t index;
  uint32_t evpn_encap_id;
  uint8_t is_bundle;
  uint8_t is_evpn;
  uint32_t l2_encap_id;
  uint64_t l2intf_refhdl;
  uint32_t l2intf_refkey;
  uint64_t l2port_refhdl;
  uint32_t l2port_refkey;
  uint32_t npu_id;
  uint32_t o_intf;
  uint32_t o_port;
  uint32_t sys_port;
  // In the order of the values.
  uint8_t is_set_evpn_encap_id, is_set_is_bundle, is_set_is_evpn, is_set_l2_encap_id, is_set_l2intf_refhdl,
      is_set_l2intf_refkey, is_set_l2port_refhdl, is_set_l2port_refkey, is_set_npu_id, is_set_o_intf, is_set_o_port,
      is_set_sys_port;
};

// What an update changes: members of the old list to delete, of the new to add, and pairs that differ.
struct srv_l2mcolist_diff_ctx_t {
  vog_base_t old_obj = nullptr;  // none on create
  vog_base_t new_obj = nullptr;
  srv_l2mcolist_member_t* deleted = nullptr;
  uint32_t num_deleted = 0;
  srv_l2mcolist_member_t* added = nullptr;
  uint32_t num_added = 0;
  srv_l2mcolist_member_t* modified = nullptr;       // new side
  srv_l2mcolist_member_t* modified_from = nullptr;  // old side of the same pairs
  uint32_t num_modified = 0;
};

inline uint32_t srv_l2mcolist_get_del_count(const srv_l2mcolist_diff_ctx_t* ctx) { return ctx->num_deleted; }
inline uint32_t srv_l2mcolist_get_add_count(const srv_l2mcolist_diff_ctx_t* ctx) { return ctx->num_added; }
inline uint32_t srv_l2mcolist_get_mod_count(const srv_l2mcolist_diff_ctx_t* ctx) { return ctx->num_modified; }
inline srv_l2mcolist_member_t* srv_l2mcolist_get_del_array_by_idx(const srv_l2mcolist_diff_ctx_t* ctx, uint32_t i) {
  return i < ctx->num_deleted ? &ctx->deleted[i] : nullptr;
}
inline srv_l2mcolist_member_t* srv_l2mcolist_get_add_array_by_idx(const srv_l2mcolist_diff_ctx_t* ctx, uint32_t i) {
  return i < ctx->num_added ? &ctx->added[i] : nullptr;
}
inline srv_l2mcolist_member_t* srv_l2mcolist_get_mod_array_by_idx(const srv_l2mcolist_diff_ctx_t* ctx, uint32_t i) {
  return i < ctx->num_modified ? &ctx->modified[i] : nullptr;
}
inline srv_l2mcolist_member_t* srv_l2mcolist_get_mod_new_to_old_array_by_idx(const srv_l2mcolist_diff_ctx_t* ctx,
                                                                             uint32_t i) {
  return i < ctx->num_modified ? &ctx->modified_from[i] : nullptr;
}

// What the table server offers the list server: a getter of each attribute, which answers 11 without its value when
// the attribute is not set.
#define L2MCOLIST_ATTRIBUTES(EACH) \
  EACH(evpn_encap_id, uint32_t)    \
  EACH(is_bundle, uint32_t)        \
  EACH(is_evpn, uint32_t)          \
  EACH(l2_encap_id, uint32_t)      \
  EACH(l2intf_refhdl, uint64_t)    \
  EACH(l2intf_refkey, uint32_t)    \
  EACH(l2port_refhdl, uint64_t)    \
  EACH(l2port_refkey, uint32_t)    \
  EACH(npu_id, uint32_t)           \
  EACH(o_intf, uint32_t)           \
  EACH(o_port, uint32_t)           \
  EACH(sys_port, uint32_t)
#define L2MCOLIST_GETTER_DECLARATION(attribute, type) \
  EXPORTED tuk_gulvatno srv_l2mcolist_dynamic_attr_get_##attribute(const srv_l2mcolist_member_t* member, type* out);
L2MCOLIST_ATTRIBUTES(L2MCOLIST_GETTER_DECLARATION)
#undef L2MCOLIST_GETTER_DECLARATION

// 1 when two members with one identity differ, else 0.
EXPORTED uint32_t srv_l2mcolist_compare_dynamic_struct_deprecated(srv_l2mcolist_member_t* old,
                                                                  srv_l2mcolist_member_t* member);
EXPORTED tuk_gulvatno srv_l2mcolist_update_deprecated(srv_l2mcolist_diff_ctx_t* ctx);
EXPORTED tuk_gulvatno srv_l2mcolist_delete_internal(uint32_t trans, uint32_t mcid, srv_l2mcolist_member_t* member,
                                                    uint32_t domain, uint32_t reserved_1, uint32_t reserved_2,
                                                    uint32_t ingress_group);
