// The members of an IP multicast outgoing list, as the list's diff and its two ways of programming see them.
#pragma once

#include <array>
#include <cstdint>

#include "common/trace.h"
#include "tables/ipmcolist.h"

// A member field's value, and whether it was set.
template <class T>
struct Held {
  T value{};
  bool is_set = false;

  T or_else(T otherwise) const { return is_set ? value : otherwise; }
  bool is_on() const { return is_set && value != 0; }
};

enum class Side : uint8_t { old_object = 0, new_object = 1 };

// A copy of one member, taken from the object that `owner` is.
struct ipmcolist_member_rec_t {
  srv_ipmcolist_st* owner = nullptr;
  Held<uint64_t> member_key;
  uint32_t index = 0;
  Held<uint32_t> alt_port, l2_domain, npu_id, port, l2_opt_value, domain_arg, l3_add_arg, l3_arg, l2_encap_id;
  uint32_t carried_encap_id = 0;
  Held<uint32_t> recycle_encap_id, encap_id_cfg, encap_id_alt, rif;
  Held<uint16_t> alt_port_aux, short_port;
  uint16_t status = 0;
  Held<uint8_t> is_domain_member;
  Side side = Side::old_object;
  Held<uint8_t> has_l2_encap, use_short_port, use_alt_port, l2_opt_flag;
  bool carried_valid = false;
  uint8_t is_recycle = 0, l3_arg_valid = 0, l3_arg_off = 0;

  uint32_t interface_handle() const { return static_cast<uint32_t>(member_key.value); }
};
using MemberRecord = ipmcolist_member_rec_t;

// Per-member results.
inline constexpr uint16_t member_programmed = 1;
inline constexpr uint16_t member_failed = 2;
inline constexpr tuk_gulvatno member_field_missing = 11;

// Recycle members leave through this port, with no interface of their own.
inline constexpr uint32_t recycle_port = 136;
inline constexpr uint32_t recycle_interface = 0xFFFFFFFF;

// The most members that the second generation's differences can hold.
inline constexpr uint32_t max_diffed_members = 1200;

void srv_ipmcolist_member_to_record(srv_ipmcolist_st* list, uint32_t index, Side side, MemberRecord* record);

// The members that a call may read: the list's count, but none past what the object can hold.
uint32_t member_count(const srv_ipmcolist_st& list);

inline void record_member_result(srv_ipmcolist_st& list, uint32_t index, uint16_t status, tuk_gulvatno code) {
  list.status.set(index, status);
  list.error_code.set(index, code);
}

// What one member becomes in the SDK's terms.
struct Replication {
  uint32_t interface_handle = 0;
  uint32_t rif = 0;
  uint32_t port = 0;
  uint32_t encap_id = 0;
  uint32_t l2_encap_id = 0;
  uint32_t l3_arg = 0;
  uint8_t domain_flag = 0;
  uint32_t domain_arg = 0;
  bool is_recycle = false;
};

// Works out how to add a member for the NPU, or answers why it cannot be added; then the member's result is
// recorded already. The generations differ in the encapsulation and port that they take.
tuk_gulvatno replication_to_add(srv_ipmcolist_st& list, const MemberRecord& member, uint32_t npu, bool gen2,
                                Replication& replication);

// The encapsulation in use first, for a removal.
uint32_t removable_encap_id(const MemberRecord& member);
uint32_t l2_encap_id_of(const MemberRecord& member, bool gen2);

// The members of the NPU, whether or not their NPU is set.
uint32_t members_on(const srv_ipmcolist_st& list, uint32_t npu);

// What an update does to the members, on the second generation: indices into the records of the old and the new
// object. It lasts until the next list changes.
struct UpdationList {
  std::array<MemberRecord, max_diffed_members> old_recs;
  std::array<MemberRecord, max_diffed_members> new_recs;
  std::array<uint32_t, max_diffed_members> add_list;
  std::array<uint32_t, max_diffed_members> del_list;
  std::array<uint32_t, max_diffed_members> mod_list;
  std::array<uint32_t, max_diffed_members> mod_new_to_old_list;
  uint32_t add_count = 0;
  uint32_t del_count = 0;
  uint32_t mod_count = 0;
  uint32_t mod_new_to_old_count = 0;
};
extern UpdationList ipmcolist_updation;

// Refuses lists that the differences cannot hold: too many members, or two that they cannot tell apart.
tuk_gulvatno check_diffable(srv_ipmcolist_st& list);
void srv_ipmcolist_make_updation_list(srv_ipmcolist_st* now, srv_ipmcolist_st* old);

// The object whose create or update is running, into which the adds of the second generation write back.
extern srv_ipmcolist_st* ipmcolist_cur_obj;

tuk_gulvatno srv_ipmcolist_j1_repl_batch(uint32_t trans, uint32_t mcid, srv_ipmcolist_st* list, uint32_t count,
                                         uint32_t npu_count, uint32_t npu);
// These program one member if it is of the NPU.
tuk_gulvatno srv_ipmcolist_j2_ole_add(uint32_t trans, uint32_t mcid, MemberRecord* member, uint32_t npu);
tuk_gulvatno srv_ipmcolist_j2_ole_remove(uint32_t trans, uint32_t mcid, const MemberRecord* member, uint32_t npu);
