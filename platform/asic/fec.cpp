#include "asic/fec.h"

#include <sstream>

#include "asic/call.h"
#include "asic/trap.h"
#include "sdk/fec.h"

namespace {

constexpr uint16_t ipnhgroup_owner = 61;
constexpr uint16_t ip6nhgroup_owner = 62;
constexpr uint16_t ipnh_owner = 63;
constexpr uint16_t ip6nh_owner = 64;
constexpr uint16_t punt_owner = 72;

// Some callers name a FEC as an egress object, with this bit set.
constexpr uint32_t egress_object_bit = 1 << 29;

asic::IdPool& pool_of(uint32_t space) { return space == ecmp_id_space ? hw::ecmp_ids : hw::fec_ids; }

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
    if (given_id != 0) return pool_of(space).reserve(npu, given_id, count);
    if (owner == punt_owner) return hw::fec_ids.allocate(npu, hw::trap_fec_request(), *first_id);
    return pool_of(space).allocate(npu, {.count = count, .alignment = pair ? 2U : 1U, .tag = owner}, *first_id);
  });
}

int dnxsdk_fec_id_delete(uint32_t npu, uint32_t space, uint32_t first_id, uint32_t count, uint16_t owner) {
  return SDK_CALL(npu, space, first_id, count, owner).run([&](const asic::Call&) {
    return pool_of(space).free(npu, first_id & ~egress_object_bit, count);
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
        if (const int rc = allocated ? hw::fec_ids.allocate(npu, {.tag = owner}, *fec_id) : BCM_E_NONE) return rc;
        const int rc = call.store(fec_write_mode(replace, replay, owner), hw::fec, npu, {*fec_id});
        if (rc < 0 && allocated) hw::fec_ids.free(npu, *fec_id);
        return rc;
      });
}

// The deletes accept an entry that is absent: a group whose create failed half way is deleted as a whole.
int dnxsdk_l3_fec_delete(uint32_t trans, uint32_t npu, uint32_t fec_id, bool replay, bool keep_id, uint16_t owner) {
  return SDK_CALL(trans, npu, fec_id, replay, keep_id, owner).run([&](const asic::Call&) {
    const bool of_next_hop = !keep_id && (owner == ipnh_owner || owner == ip6nh_owner);
    const std::optional<asic::Values> entry = hw::fec.find(npu, {fec_id});
    if (of_next_hop || (entry && entry->number("allocated") != 0)) hw::fec_ids.free(npu, fec_id);
    return entry ? hw::fec.erase(npu, {fec_id}) : BCM_E_NONE;
  });
}

int dnxsdk_l3_ecmp_fec_create(uint32_t trans, uint32_t npu, uint32_t count, const uint32_t* member_fecs,
                              uint32_t ecmp_id, bool replace, bool replay, bool cascaded, uint32_t level,
                              uint32_t ecmp_attr) {
  const std::span members(member_fecs, count);
  // A replace also adds. An IP next-hop group's update writes its ECMP groups with replace whenever it keeps its
  // ids: also after a failed create, which wrote none, and on a change from descriptors to forward classes, which
  // writes the groups of the empty descriptors that were never written.
  return SDK_CALL(trans, npu, members, ecmp_id, replace, replay, cascaded, level, ecmp_attr)
      .write(replace || replay ? asic::Mode::put : asic::Mode::insert, hw::ecmp, npu, {ecmp_id});
}

int dnxsdk_l3_ecmp_fec_delete(uint32_t trans, uint32_t npu, uint32_t ecmp_id, bool replay, bool keep_id, uint16_t owner,
                              bool cascaded) {
  return SDK_CALL(trans, npu, ecmp_id, replay, keep_id, owner, cascaded).erase_if_present(hw::ecmp, npu, {ecmp_id});
}

int dnxsdk_flush_hw_writes(uint32_t npu, uint32_t trans) { return SDK_CALL(npu, trans).succeed(); }

uint32_t dnxsdk_get_unprotected_failover_id() { return 4000; }
uint32_t dnxsdk_get_unprotected_h1_failover_id() { return 4001; }
uint32_t dnxsdk_get_unprotected_h2_failover_id() { return 4002; }
