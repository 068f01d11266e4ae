// An outgoing list's members: how the second generation tells which of them an update adds, removes and modifies,
// and how either generation turns one of them into a replication.

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "common/check.h"
#include "common/npu.h"
#include "routing/ipmcolist_members.h"

namespace {

template <class T>
Held<T> held(const vog::Elements<T>& field, uint32_t index) {
  return {field[index], field.is_set(index)};
}

// The first generation gates the L2 encapsulation by a flag of its own.
uint32_t effective_l2_encap_id(const MemberRecord& member, bool gen2) {
  if (!member.l2_encap_id.is_set) return 0;
  return gen2 || member.has_l2_encap.is_on() ? member.l2_encap_id.value : 0;
}

// The first source that is present: the configured ids first, for an add.
uint32_t configured_encap_id(const MemberRecord& member) {
  if (member.encap_id_cfg.is_set) return member.encap_id_cfg.value;
  if (member.encap_id_alt.is_set) return member.encap_id_alt.value;
  if (member.carried_valid) return member.carried_encap_id;
  return member.owner != nullptr ? member.owner->encap_id.value_or(member.index, 0) : 0;
}

}  // namespace

// The encapsulation in use first, for a removal.
uint32_t removable_encap_id(const MemberRecord& member) {
  if (member.carried_valid) return member.carried_encap_id;
  if (member.owner != nullptr && member.owner->encap_id.is_set(member.index))
    return member.owner->encap_id[member.index];
  if (member.encap_id_cfg.is_set) return member.encap_id_cfg.value;
  return member.encap_id_alt.or_else(0);
}

namespace {

uint32_t l3_argument(const MemberRecord& member, uint32_t value) {
  return member.l3_arg_valid != 0 && member.l3_arg_off == 0 ? value : 0;
}

tuk_gulvatno refuse(srv_ipmcolist_st& list, const MemberRecord& member, tuk_gulvatno code) {
  record_member_result(list, member.index, member_failed, code);
  return code;
}

bool equal_when_both_set(const auto& one, const auto& other) {
  return !one.is_set || !other.is_set || one.value == other.value;
}

enum class Identity : uint8_t { other, other_configured_encap, same };

// Whether two members are one: key, domain with its L2 encapsulation, RIF and first-choice encapsulation, each where
// both have it.
Identity identity_of(const MemberRecord& one, const MemberRecord& other) {
  if (one.member_key.value != other.member_key.value) return Identity::other;
  if (one.l2_domain.is_set && other.l2_domain.is_set &&
      (one.l2_domain.value != other.l2_domain.value ||
       effective_l2_encap_id(one, /*gen2=*/true) != effective_l2_encap_id(other, /*gen2=*/true))) {
    return Identity::other;
  }
  if (!equal_when_both_set(one.rif, other.rif)) return Identity::other;
  if (!equal_when_both_set(one.encap_id_cfg, other.encap_id_cfg)) return Identity::other_configured_encap;
  return Identity::same;
}

// Whether an update keeps the member, possibly modified. A member that differs from the old one only in its
// first-choice encapsulation is traced, and the scan goes on.
bool matches(const MemberRecord& old, const MemberRecord& now) {
  const Identity identity = identity_of(old, now);
  if (identity == Identity::other_configured_encap) {
    TRACE(VOG_IPMCOLIST_EVENT__, "member's configured encapsulation differs", old.member_key.value,
          old.encap_id_cfg.value, now.encap_id_cfg.value);
  }
  return identity == Identity::same;
}

// The first rule that applies decides whether a kept member is modified.
bool is_modified(const MemberRecord& old, const MemberRecord& now) {
  const uint64_t key = old.member_key.value;
  const bool moved = old.npu_id.value != now.npu_id.value;
  if (old.encap_id_alt.is_set && now.encap_id_alt.is_set) {
    if (old.encap_id_alt.value != now.encap_id_alt.value) {
      TRACE(VOG_IPMCOLIST_EVENT__, "member's second encapsulation changed", key, old.encap_id_alt.value,
            now.encap_id_alt.value);
      return true;
    }
    if (moved) TRACE(VOG_IPMCOLIST_EVENT__, "member moved to another NPU", key, old.npu_id.value, now.npu_id.value);
    return moved;
  }
  if (old.recycle_encap_id.is_set && now.recycle_encap_id.is_set &&
      old.recycle_encap_id.value == now.recycle_encap_id.value) {
    if (moved) {
      TRACE(VOG_IPMCOLIST_EVENT__, "recycle member moved to another NPU", key, old.recycle_encap_id.value,
            now.recycle_encap_id.value, old.npu_id.value, now.npu_id.value);
    }
    return moved;
  }
  if (old.use_alt_port.is_on() && now.use_alt_port.is_on()) {
    if (moved) {
      TRACE(VOG_IPMCOLIST_EVENT__, "member moved to another NPU", key, old.npu_id.value, now.npu_id.value);
      return true;
    }
    const bool changed = old.alt_port_aux.value != now.alt_port_aux.value;
    if (changed) {
      TRACE(VOG_IPMCOLIST_EVENT__, "member's alternate port changed", key, old.alt_port_aux.value,
            now.alt_port_aux.value);
    }
    return changed;
  }
  if (old.has_l2_encap.is_set && now.has_l2_encap.is_set) {
    const bool changed = old.has_l2_encap.value != now.has_l2_encap.value;
    if (changed) {
      TRACE(VOG_IPMCOLIST_EVENT__, "member's L2 encapsulation flag changed", key, old.has_l2_encap.value,
            now.has_l2_encap.value);
    }
    return changed;
  }
  if (old.use_short_port.is_set && now.use_short_port.is_set) {
    if (old.use_short_port.value != now.use_short_port.value) {
      TRACE(VOG_IPMCOLIST_EVENT__, "member's short port flag changed", key, old.use_short_port.value,
            now.use_short_port.value);
      return true;
    }
    const bool changed = old.short_port.is_set && now.short_port.is_set && old.short_port.value != now.short_port.value;
    if (changed) {
      TRACE(VOG_IPMCOLIST_EVENT__, "member's short port changed", key, old.short_port.value, now.short_port.value);
    }
    return changed;
  }
  if (old.l3_arg.is_set && now.l3_arg.is_set) {
    const bool changed = old.l3_arg.value != now.l3_arg.value;
    if (changed) TRACE(VOG_IPMCOLIST_EVENT__, "member's L3 argument changed", key, old.l3_arg.value, now.l3_arg.value);
    return changed;
  }
  return false;
}

enum class State : uint8_t { unclassified, unchanged, modified, deleted, added };

}  // namespace

srv_ipmcolist_st* ipmcolist_cur_obj = nullptr;
UpdationList ipmcolist_updation;

uint32_t member_count(const srv_ipmcolist_st& list) {
  return std::min<uint32_t>(list.num_members, list.member_key.capacity());
}

uint32_t members_on(const srv_ipmcolist_st& list, uint32_t npu) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < member_count(list); ++i) count += list.npu_id[i] == npu ? 1 : 0;
  return count;
}

void srv_ipmcolist_member_to_record(srv_ipmcolist_st* list, uint32_t index, Side side, MemberRecord* record) {
  if (record == nullptr || list == nullptr || index >= list->num_members) return;
  const srv_ipmcolist_st& from = *list;
  *record = {.owner = list,
             .member_key = held(from.member_key, index),
             .index = index,
             .alt_port = held(from.alt_port, index),
             .l2_domain = held(from.l2_domain, index),
             .npu_id = held(from.npu_id, index),
             .port = held(from.port, index),
             .l2_opt_value = held(from.l2_opt_value, index),
             .domain_arg = held(from.domain_arg, index),
             .l3_add_arg = held(from.l3_add_arg, index),
             .l3_arg = held(from.l3_arg, index),
             .l2_encap_id = held(from.l2_encap_id, index),
             .recycle_encap_id = held(from.recycle_encap_id, index),
             .encap_id_cfg = held(from.encap_id_cfg, index),
             .encap_id_alt = held(from.encap_id_alt, index),
             .rif = held(from.rif, index),
             .alt_port_aux = held(from.alt_port_aux, index),
             .short_port = held(from.short_port, index),
             .status = from.status[index],
             .is_domain_member = held(from.is_domain_member, index),
             .side = side,
             .has_l2_encap = held(from.has_l2_encap, index),
             .use_short_port = held(from.use_short_port, index),
             .use_alt_port = held(from.use_alt_port, index),
             .l2_opt_flag = held(from.l2_opt_flag, index),
             .is_recycle = from.is_recycle[index],
             .l3_arg_valid = from.l3_arg_valid[index],
             .l3_arg_off = from.l3_arg_off[index]};
}

tuk_gulvatno check_diffable(srv_ipmcolist_st& list) {
  const uint32_t count = list.num_members;
  if (count > max_diffed_members) {
    return FAILURE(result_invalid_argument, VOG_IPMCOLIST_ERROR__, "list has too many members", list.trans_id,
                   list.mcid, count);
  }
  std::vector<MemberRecord> members(count);
  for (uint32_t i = 0; i < count; ++i) srv_ipmcolist_member_to_record(&list, i, Side::new_object, &members[i]);
  // Only members with one key can match, so each is compared with those of its key alone.
  std::ranges::sort(members, {}, [](const MemberRecord& member) { return member.member_key.value; });
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t j = i + 1; j < count && members[j].member_key.value == members[i].member_key.value; ++j) {
      if (identity_of(members[i], members[j]) != Identity::same) continue;
      return FAILURE(result_invalid_argument, VOG_IPMCOLIST_ERROR__, "two members cannot be told apart", list.trans_id,
                     list.mcid, members[i].member_key.value, members[i].index, members[j].index);
    }
  }
  return result_ok;
}

namespace {

// What an update does to each old and each new member.
struct Pairing {
  std::vector<State> old_state;
  std::vector<State> new_state;
  std::vector<uint32_t> old_of_new;  // of a modified new member
  uint32_t mod_count = 0;
};

// The new members' keys and indices, in that order. Only members of one key can match, so an old member need meet
// only those of its own key, in the order in which they stand in the list.
using KeyedMembers = std::vector<std::pair<uint64_t, uint32_t>>;

KeyedMembers new_members_by_key(const UpdationList& diff, uint32_t new_count) {
  KeyedMembers members(new_count);
  for (uint32_t n = 0; n < new_count; ++n) members[n] = {diff.new_recs[n].member_key.value, n};
  std::ranges::sort(members);
  return members;
}

// Pairs each old member with the first new one that matches it. A member kept unchanged carries its encapsulation over.
Pairing pair_members(UpdationList& diff, srv_ipmcolist_st* now, const srv_ipmcolist_st* old, uint32_t old_count,
                     uint32_t new_count) {
  Pairing pairing{.old_state = std::vector<State>(old_count, State::unclassified),
                  .new_state = std::vector<State>(new_count, State::unclassified),
                  .old_of_new = std::vector<uint32_t>(new_count, 0)};
  const KeyedMembers by_key = new_members_by_key(diff, new_count);
  for (uint32_t o = 0; o < old_count; ++o) {
    MemberRecord& old_member = diff.old_recs[o];
    // A member whose last programming failed is not in the hardware: the new list adds it again, and its removal is
    // skipped.
    if (old_member.status == member_failed) continue;
    const uint64_t key = old_member.member_key.value;
    for (auto same = std::ranges::lower_bound(by_key, std::pair{key, 0U}); same != by_key.end() && same->first == key;
         ++same) {
      const uint32_t n = same->second;
      MemberRecord& new_member = diff.new_recs[n];
      // A member that another has kept already is not matched again.
      if (pairing.new_state[n] != State::unclassified || !matches(old_member, new_member)) continue;
      old_member.carried_encap_id = old->encap_id[o];
      old_member.carried_valid = old->encap_id.is_set(o);
      if (is_modified(old_member, new_member)) {
        pairing.old_state[o] = pairing.new_state[n] = State::modified;
        pairing.old_of_new[n] = o;
        ++pairing.mod_count;
      } else {
        pairing.old_state[o] = pairing.new_state[n] = State::unchanged;
        if (old_member.carried_valid) now->encap_id.set(n, old_member.carried_encap_id);
        new_member.carried_encap_id = old_member.carried_encap_id;
        new_member.carried_valid = old_member.carried_valid;
      }
      break;
    }
  }
  return pairing;
}

// Members that no pair decided take the state that is left, deleted or added. Answers how many did.
uint32_t decide_unpaired(std::vector<State>& states, State left) {
  uint32_t count = 0;
  for (State& state : states) {
    if (state != State::unclassified) continue;
    state = left;
    ++count;
  }
  return count;
}

void list_changes(UpdationList& diff, const Pairing& pairing) {
  diff.del_count = diff.add_count = diff.mod_count = 0;
  for (uint32_t o = 0; o < pairing.old_state.size(); ++o) {
    if (pairing.old_state[o] == State::deleted) diff.del_list[diff.del_count++] = o;
  }
  for (uint32_t n = 0; n < pairing.new_state.size(); ++n) {
    if (pairing.new_state[n] == State::added) {
      diff.add_list[diff.add_count++] = n;
    } else if (pairing.new_state[n] == State::modified) {
      diff.mod_new_to_old_list[diff.mod_count] = pairing.old_of_new[n];
      diff.mod_list[diff.mod_count++] = n;
    }
  }
}

}  // namespace

void srv_ipmcolist_make_updation_list(srv_ipmcolist_st* now, srv_ipmcolist_st* old) {
  UpdationList& diff = ipmcolist_updation;
  const uint32_t old_count = old != nullptr ? std::min(old->num_members.get(), max_diffed_members) : 0;
  const uint32_t new_count = now != nullptr ? std::min(now->num_members.get(), max_diffed_members) : 0;
  for (uint32_t i = 0; i < old_count; ++i) srv_ipmcolist_member_to_record(old, i, Side::old_object, &diff.old_recs[i]);
  for (uint32_t i = 0; i < new_count; ++i) srv_ipmcolist_member_to_record(now, i, Side::new_object, &diff.new_recs[i]);

  Pairing pairing = pair_members(diff, now, old, old_count, new_count);
  const uint32_t del_count = decide_unpaired(pairing.old_state, State::deleted);
  const uint32_t add_count = decide_unpaired(pairing.new_state, State::added);
  list_changes(diff, pairing);
  require(add_count == diff.add_count, "add_count == __add_idx");
  require(pairing.mod_count == diff.mod_count, "mod_count == __mod_idx");
  require(del_count == diff.del_count, "del_count == __del_idx");
  diff.mod_new_to_old_count = diff.mod_count;
}

tuk_gulvatno replication_to_add(srv_ipmcolist_st& list, const MemberRecord& member, uint32_t npu, bool gen2,
                                Replication& replication) {
  const uint32_t trans = list.trans_id;
  const uint32_t mcid = list.mcid;
  replication = {};
  if (member.is_domain_member.is_on()) {
    const uint32_t domain_arg = member.domain_arg.or_else(0);
    if (member.l2_domain.value == 0) {
      TRACE(VOG_IPMCOLIST_ERROR__, "domain member without a domain", trans, mcid, npu, 0, domain_arg);
      return refuse(list, member, result_invalid_argument);
    }
    replication.domain_flag = member.is_domain_member.value;
    replication.domain_arg = domain_arg;
    if (gen2) replication.encap_id = removable_encap_id(member);
  } else {
    if (!member.member_key.is_set) {
      TRACE(VOG_IPMCOLIST_ERROR__, "member without a key", trans, mcid);
      return refuse(list, member, member_field_missing);
    }
    const uint64_t key = member.member_key.value;
    if (!member.use_alt_port.is_set) {
      TRACE(VOG_IPMCOLIST_ERROR__, "member without its port choice", trans, mcid, npu, key, 0, 0);
      return refuse(list, member, member_field_missing);
    }
    replication.interface_handle = member.interface_handle();
    // The second generation takes the RIF whether or not it is set.
    replication.rif = gen2 ? member.rif.value : member.rif.or_else(0);
    replication.is_recycle = replication.rif != 0 && member.is_recycle != 0;
    if (replication.is_recycle) {
      replication.encap_id = member.recycle_encap_id.or_else(0);
      replication.port = recycle_port;
      replication.rif = recycle_interface;
    } else {
      replication.encap_id = configured_encap_id(member);
    }
    if (replication.rif == 0 && member.l2_domain.value == 0 && replication.encap_id == 0) {
      TRACE(VOG_IPMCOLIST_ERROR__, "member replicates to nothing", trans, mcid, npu, key, replication.rif,
            member.l2_domain.value);
      return refuse(list, member, result_invalid_argument);
    }
    replication.l2_encap_id = effective_l2_encap_id(member, gen2);
    if (!replication.is_recycle) {
      const Held<uint32_t> port = gen2 && member.use_alt_port.value != 0 ? member.alt_port : member.port;
      if (!port.is_set) {
        TRACE(VOG_IPMCOLIST_ERROR__, "member without a port", trans, mcid, npu, key, replication.encap_id,
              replication.rif);
        return refuse(list, member, member_field_missing);
      }
      replication.port = port.value;
    }
  }
  if (gen2) {
    replication.domain_flag = member.is_domain_member.or_else(0);
    replication.domain_arg = member.domain_arg.or_else(replication.domain_arg);
  }
  replication.l3_arg = l3_argument(member, gen2 ? member.l3_add_arg.value : member.l3_arg.value);
  return result_ok;
}

uint32_t l2_encap_id_of(const MemberRecord& member, bool gen2) { return effective_l2_encap_id(member, gen2); }
