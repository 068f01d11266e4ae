#include "asic/fec.h"

#include <algorithm>
#include <array>
#include <sstream>

#include "asic/call.h"
#include "asic/trap.h"
#include "sdk/fec.h"
#include "services/settings.h"

namespace {

constexpr uint16_t ipnhgroup_owner = 61;
constexpr uint16_t ip6nhgroup_owner = 62;
constexpr uint16_t ipnh_owner = 63;
constexpr uint16_t punt_owner = 72;
// Every deferred free of the FEC engine is made under this owner, whatever table reserved the ids.
constexpr uint16_t deferred_free_owner = 215;
// The FEC engine's tables, which reserve their ids on unit 0 for the whole card and write their FECs on every NPU.
constexpr std::array<uint16_t, 5> fec_engine_owners = {60, 69, 203, 204, deferred_free_owner};

// Some callers name a FEC as an egress object, with this bit set.
constexpr uint32_t egress_object_bit = 1 << 29;

asic::IdPool& pool_of(uint32_t space) { return space == ecmp_id_space ? hw::ecmp_ids : hw::fec_ids; }

// A FEC or ECMP group is written only under an id that its NPU holds; one of the FEC engine's, under an id of the card.
int check_held(asic::IdPool& pool, uint32_t npu, uint32_t id) {
  const bool card_wide = std::ranges::find(fec_engine_owners, pool.owner_of(id)) != fec_engine_owners.end();
  return pool.check_held(card_wide && asic::is_npu(npu) ? 0 : npu, id);
}

// Where NPUs can be inserted, the writer of a punt chooses its trap FEC's id, which is the platform's own and is not
// reserved from the pool.
bool is_platform_id(uint16_t owner) { return owner == punt_owner && setting::npu_oir_allowed != 0; }

// Two tables delete a FEC without keeping its id and free the id later themselves, so their ids stay until then: an
// IPv4 next-hop group whose protection pair fails half way deletes the pair's first FEC, and its release frees the
// pair; the lawful-intercept table's delete deletes its FEC, and its release frees the id.
constexpr std::array<uint16_t, 2> owners_that_free_later = {61, 174};
bool keeps_id(bool keep_id, uint16_t owner) {
  return keep_id || std::ranges::find(owners_that_free_later, owner) != owners_that_free_later.end();
}

// Where NPUs can be inserted, an IPv4 next hop's delete frees its FEC id on every NPU of the card after each NPU's
// FEC delete, which has freed it on that NPU already: so the next hop may free again an id that it held and freed on
// that NPU since it last took it there. An id that the NPU never held, or that anyone took there since, or that
// another owner took since, stays refused, in either of its forms.
bool is_freed_again(uint32_t npu, uint32_t id, uint16_t owner) {
  if (owner != ipnh_owner || setting::npu_oir_allowed == 0) return false;
  id &= ~egress_object_bit;
  return !hw::fec_ids.is_held(npu, id) && hw::fec_ids.freed_by_owner(npu, id) && hw::fec_ids.owner_of(id) == ipnh_owner;
}

// The commit of the FEC engine's deferred frees frees the ids of whichever table marked them.
uint16_t owner_of_free(uint16_t owner) { return owner == deferred_free_owner ? asic::IdPool::no_owner : owner; }

// The answer to a delete of what is not there.
int absent(uint32_t npu) { return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT; }

// A FEC or ECMP group goes only under the name of the table that took its id, also where the delete keeps the id (a
// free checks the owner itself). A table that writes another's FEC in place, as an IP group does over a next hop's
// FEC, leaves it the id owner's to delete.
bool is_others(const asic::IdPool& pool, uint32_t id, uint16_t owner) {
  const uint16_t holder = pool.owner_of(id);
  const uint16_t asking = owner_of_free(owner);
  return holder != asic::IdPool::no_owner && asking != asic::IdPool::no_owner && holder != asking;
}

bool is_missing(uint32_t npu, int64_t id) {
  return hw::fec_ids.covers(id) ? !hw::fec.contains(npu, {id})
                                : hw::ecmp_ids.covers(id) && !hw::ecmp.contains(npu, {id});
}

// An IP next-hop group's update rewrites its path FECs with replace whenever it keeps its ids, also those it never
// wrote: the slots past its earlier primary paths, and the paths that a failed create took back. So for these owners a
// replace also adds.
asic::Mode fec_write_mode(bool replace, bool replay, uint16_t owner) {
  if (replace && (owner == ipnhgroup_owner || owner == ip6nhgroup_owner)) return asic::Mode::put;
  return asic::replace_if(replace, replay);
}

// A create that allocates takes a new id; otherwise the id must be one that the NPU holds.
int take_fec_id(uint32_t npu, uint16_t owner, bool allocate, uint32_t& fec_id) {
  if (allocate) return hw::fec_ids.allocate(npu, {.tag = owner, .owner = owner}, fec_id);
  return is_platform_id(owner) ? BCM_E_NONE : check_held(hw::fec_ids, npu, fec_id);
}

}  // namespace

asic::Invariant::Check hw::points_at_fecs(const asic::Table& table, std::string_view value_name) {
  return [&table, value_name](uint32_t npu, std::vector<std::string>& violations) {
    for (const asic::Values& entry : table.entries(npu)) {
      const asic::Value* value = entry.find(value_name);
      if (value == nullptr) continue;
      for (const int64_t id : value->is_list() ? value->list() : asic::Value::List{value->number()}) {
        if (!is_missing(npu, id)) continue;
        std::ostringstream text;
        text << table.name() << " on NPU " << npu << " points at missing FEC " << id << ": " << entry;
        violations.push_back(text.str());
      }
    }
  };
}

int dnxsdk_fec_id_allocate(uint32_t npu, bool pair, uint32_t count, uint32_t space, uint32_t* first_id, bool general,
                           uint32_t level, uint16_t owner) {
  // A general allocation takes any ids, whatever the caller's variable held: the FEC engine passes the ids that it
  // moves away from. Otherwise an id given in is taken as it is.
  const uint32_t given_id = general || *first_id == allocate_fec_id ? 0 : *first_id;
  return SDK_CALL(npu, pair, count, space, given_id, general, level, owner).run([&](const asic::Call&) {
    if (given_id != 0) return pool_of(space).reserve(npu, given_id, count, owner);
    if (owner == punt_owner) return hw::fec_ids.allocate(npu, hw::trap_fec_request(owner), *first_id);
    return pool_of(space).allocate(npu, {.count = count, .alignment = pair ? 2U : 1U, .tag = owner, .owner = owner},
                                   *first_id);
  });
}

int dnxsdk_fec_id_delete(uint32_t npu, uint32_t space, uint32_t first_id, uint32_t count, uint16_t owner) {
  return SDK_CALL(npu, space, first_id, count, owner).run([&](const asic::Call&) {
    if (space != ecmp_id_space && count == 1 && is_freed_again(npu, first_id, owner)) return BCM_E_NONE;
    return pool_of(space).free(npu, first_id & ~egress_object_bit, count, owner_of_free(owner));
  });
}

int dnxsdk_l3_fec_create(uint32_t trans, uint32_t npu, uint32_t destination, uint32_t encap, uint32_t* fec_id,
                         bool replace, bool protecting, uint32_t failover_id, bool cascaded, uint32_t rif,
                         uint32_t label, uint32_t second_label, uint32_t path_attr, uint32_t plain, bool replay,
                         uint32_t path_fec, uint32_t group_attr, uint32_t fec_mode, uint16_t owner, uint32_t level,
                         uint32_t ecmp_attr) {
  const bool allocated = *fec_id == allocate_fec_id;
  return SDK_CALL(trans, npu, destination, encap, *fec_id, replace, protecting, failover_id, cascaded, rif,
                  static_cast<int32_t>(label), static_cast<int32_t>(second_label), path_attr, plain, replay, path_fec,
                  group_attr, fec_mode, owner, level, ecmp_attr, allocated)
      .run([&](const asic::Call& call) {
        if (const int rc = take_fec_id(npu, owner, allocated, *fec_id)) return rc;
        const int rc = call.store(fec_write_mode(replace, replay, owner), hw::fec, npu, {*fec_id});
        if (rc < 0 && allocated) hw::fec_ids.free(npu, *fec_id, 1, owner);
        return rc;
      });
}

// A FEC that is not there is refused and changes nothing. Without `keep_id` the id goes too, as does one that the
// create allocated.
int dnxsdk_l3_fec_delete(uint32_t trans, uint32_t npu, uint32_t fec_id, bool replay, bool keep_id, uint16_t owner) {
  return SDK_CALL(trans, npu, fec_id, replay, keep_id, owner).run([&](const asic::Call&) {
    const std::optional<asic::Values> entry = hw::fec.find(npu, {fec_id});
    if (!entry) return absent(npu);
    const bool frees_id = !keeps_id(keep_id, owner) || entry->number("allocated") != 0;
    if (!frees_id && is_others(hw::fec_ids, fec_id, owner)) return BCM_E_NOT_FOUND;
    if (frees_id && !is_freed_again(npu, fec_id, owner)) {
      if (const int rc = hw::fec_ids.free(npu, fec_id, 1, owner_of_free(owner))) return rc;
    }
    return hw::fec.erase(npu, {fec_id});
  });
}

int dnxsdk_l3_ecmp_fec_create(uint32_t trans, uint32_t npu, uint32_t count, const uint32_t* member_fecs,
                              uint32_t ecmp_id, bool replace, bool replay, bool cascaded, uint32_t level,
                              uint32_t ecmp_attr) {
  const std::span members(member_fecs, count);
  // A replace under the ids of an IP next-hop group also adds: its update writes its ECMP groups with replace
  // whenever it keeps its ids, also after a failed create, which wrote none, and on a change from descriptors to
  // forward classes, which writes the groups of the empty descriptors that were never written. Other replaces need
  // the group.
  return SDK_CALL(trans, npu, members, ecmp_id, replace, replay, cascaded, level, ecmp_attr)
      .run([&](const asic::Call& call) {
        if (const int rc = check_held(hw::ecmp_ids, npu, ecmp_id)) return rc;
        const uint16_t owner = hw::ecmp_ids.owner_of(ecmp_id);
        const bool adds = replace && (owner == ipnhgroup_owner || owner == ip6nhgroup_owner);
        return call.store(adds ? asic::Mode::put : asic::replace_if(replace, replay), hw::ecmp, npu, {ecmp_id});
      });
}

// A group that is not there is refused and changes nothing.
int dnxsdk_l3_ecmp_fec_delete(uint32_t trans, uint32_t npu, uint32_t ecmp_id, bool replay, bool keep_id, uint16_t owner,
                              bool cascaded) {
  return SDK_CALL(trans, npu, ecmp_id, replay, keep_id, owner, cascaded).run([&](const asic::Call&) {
    if (!hw::ecmp.contains(npu, {ecmp_id})) return absent(npu);
    if (keep_id && is_others(hw::ecmp_ids, ecmp_id, owner)) return BCM_E_NOT_FOUND;
    if (!keep_id) {
      if (const int rc = hw::ecmp_ids.free(npu, ecmp_id, 1, owner_of_free(owner))) return rc;
    }
    return hw::ecmp.erase(npu, {ecmp_id});
  });
}

int dnxsdk_flush_hw_writes(uint32_t npu, uint32_t trans) { return SDK_CALL(npu, trans).succeed(); }

uint32_t dnxsdk_get_unprotected_failover_id() { return 4000; }
uint32_t dnxsdk_get_unprotected_h1_failover_id() { return 4001; }
uint32_t dnxsdk_get_unprotected_h2_failover_id() { return 4002; }
