/*
 * Backs the OAM calls with tables: BFD endpoints, CFM groups and MEPs, Ethernet OAM entities,
 * loopback entries, service activation tests and performance measurement sessions. Typically a
 * call hands its arguments to SDK_CALL, and the method or lambda that follows stores them under a
 * key, reads a row back or erases it. Where the engine chooses an id, it comes from a pool
 * together with the row, and the delete has to give both back. Some calls depend on earlier ones:
 * an internal frame-pass entry, for instance, needs its generator first.
 */
#include "asic/oam.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "asic/call.h"
#include "sdk/oam.h"

namespace {

using asic::Mode;
using asic::Value;
using asic::Values;

// The caller's mp_ids array needs room for this many ids, or for bundle_mp_count in the bundle
// call.
constexpr uint32_t port_mp_count = 6;
constexpr uint32_t bundle_mp_count = 4;
// The two ranges must stay apart, since the ids are computed and not taken from a pool: port
// points get 0x100 to 0x105, bundle points 0x200 to 0x203.
constexpr uint32_t first_port_mp_id = 0x100;
constexpr uint32_t first_bundle_mp_id = 0x200;
// An entity takes two consecutive ids but stores only the first, so the free has to use the same
// count as the allocation.
constexpr uint32_t eoam_ids_per_entity = 2;
// An external entry takes a pair of ids and an internal one a single id, both from zulk_ids.
// Create and delete must agree on the count.
constexpr uint32_t zulk_ids_per_external_entry = 2;
// Must not exceed 16, because the word's index fills the low four bits of each configuration word.
constexpr uint32_t ctf_config_words = 4;

// Narrows a stored number to the 32 bits of most of the SDK's fields. A 64-bit field has to call
// number() itself, as pm_q1 does.
uint32_t readback(const Values& entry, std::string_view name) { return static_cast<uint32_t>(entry.number(name)); }

// The one entry of a table that has this value; none when there are none or several.
std::optional<Values> only_entry_where(const asic::Table& table, uint32_t npu, const Values& where) {
  std::vector<Values> found = table.entries_where(npu, where);
  // The callers search by columns that are not the key, so nothing here keeps two rows from
  // matching, and taking either one could report or rewrite the wrong object.
  if (found.size() != 1) return std::nullopt;
  return std::move(found.front());
}

// IPv4 and IPv6 endpoints are removed by calls of their own, and neither finds an endpoint of the other family.
int erase_endpoint(uint32_t npu, uint32_t endpoint_id, bool is_ipv6) {
  const std::optional<Values> found = hw::bfd_endpoint.find(npu, {endpoint_id});
  // Any nonzero is_ipv6 counts as IPv6. The family is checked before the erase, so a delete of the
  // wrong family leaves the endpoint in place.
  if (!found || (found->number("is_ipv6") != 0) != is_ipv6) return BCM_E_NOT_FOUND;
  return hw::bfd_endpoint.erase(npu, {endpoint_id});
}

}  // namespace

// BFD endpoints.

// An endpoint holds every word that it was made or changed with.
int dnxsdk_bfd_endpoint_create(uint8_t npu, bfd_endpoint_t* endpoint) {
  // A plain array would decay to a pointer when passed by value; the span carries its length along
  // with it.
  const std::span bfd_f7(endpoint->bfd_f7);
  const std::span bfd_f13(endpoint->bfd_f13);
  const std::span bfd_f14(endpoint->bfd_f14);
  // dnxsdk_bfd_endpoint_get searches by bfd_f16 and erase_endpoint checks is_ipv6, so both have to
  // stay in this list and in the update's. A second create under the same endpoint_id is refused.
  return SDK_CALL(npu, endpoint->endpoint_id, endpoint->bfd_f1, endpoint->bfd_f3, endpoint->bfd_f4, endpoint->bfd_f5,
                  bfd_f7, endpoint->bfd_f8, endpoint->bfd_f9, endpoint->bfd_f10, endpoint->bfd_f11, endpoint->bfd_f12,
                  bfd_f13, bfd_f14, endpoint->bfd_f15, endpoint->bfd_f16, endpoint->bfd_f17, endpoint->bfd_f18,
                  endpoint->bfd_f19, endpoint->bfd_f20, endpoint->bfd_f21, endpoint->bfd_f22, endpoint->bfd_f23,
                  endpoint->bfd_f24, endpoint->bfd_f25, endpoint->bfd_f26, endpoint->bfd_f27, endpoint->bfd_f28,
                  endpoint->bfd_f29, endpoint->bfd_f30, endpoint->bfd_f31, endpoint->l3_rif, endpoint->bfd_f32,
                  endpoint->bfd_f33, endpoint->is_ipv6, endpoint->bfd_f34, endpoint->bfd_f35, endpoint->bfd_f36)
      .insert(hw::bfd_endpoint, npu, {endpoint->endpoint_id});
}

// Amends the row where the create inserts one: the columns listed here are overwritten, and others
// that the row holds, such as counters, stay.
int dnxsdk_bfd_endpoint_update(uint8_t npu, bfd_endpoint_t* endpoint, bfd_change_t* change) {
  const std::span bfd_f7(endpoint->bfd_f7);
  const std::span bfd_f13(endpoint->bfd_f13);
  const std::span bfd_f14(endpoint->bfd_f14);
  // The whole record is passed whatever change->changes holds; that word and the reason are just
  // two more arguments.
  return SDK_CALL(npu, endpoint->endpoint_id, endpoint->bfd_f1, endpoint->bfd_f3, endpoint->bfd_f4, endpoint->bfd_f5,
                  bfd_f7, endpoint->bfd_f8, endpoint->bfd_f9, endpoint->bfd_f10, endpoint->bfd_f11, endpoint->bfd_f12,
                  bfd_f13, bfd_f14, endpoint->bfd_f15, endpoint->bfd_f16, endpoint->bfd_f17, endpoint->bfd_f18,
                  endpoint->bfd_f19, endpoint->bfd_f20, endpoint->bfd_f21, endpoint->bfd_f22, endpoint->bfd_f23,
                  endpoint->bfd_f24, endpoint->bfd_f25, endpoint->bfd_f26, endpoint->bfd_f27, endpoint->bfd_f28,
                  endpoint->bfd_f29, endpoint->bfd_f30, endpoint->bfd_f31, endpoint->l3_rif, endpoint->bfd_f32,
                  endpoint->bfd_f33, endpoint->is_ipv6, endpoint->bfd_f34, endpoint->bfd_f35, endpoint->bfd_f36,
                  change->changes, change->reason)
      .write(Mode::amend, hw::bfd_endpoint, npu, {endpoint->endpoint_id});
}

// The endpoint is chosen by its id and family; bfd_f32 does not take part.
int dnxsdk_bfd_endpoint_delete(uint8_t npu, uint32_t endpoint_id, uint32_t bfd_f32) {
  return SDK_CALL(npu, endpoint_id, bfd_f32).run([&](const asic::Call&) {
    return erase_endpoint(npu, endpoint_id, /*is_ipv6=*/false);
  });
}

int dnxsdk_ipv6_bfd_endpoint_delete(uint8_t npu, uint32_t endpoint_id) {
  return SDK_CALL(npu, endpoint_id).run([&](const asic::Call&) {
    return erase_endpoint(npu, endpoint_id, /*is_ipv6=*/true);
  });
}

// Finds the endpoint by bfd_f16 and not by endpoint_id, so two endpoints with the same bfd_f16 on
// an NPU are answered as not found. Only the fields assigned below are filled in; the rest of the
// caller's record stays as it was.
int dnxsdk_bfd_endpoint_get(uint8_t npu, uint32_t bfd_f16, bfd_endpoint_t* endpoint) {
  return SDK_CALL(npu, bfd_f16).run([&](const asic::Call&) {
    const std::optional<Values> found = only_entry_where(hw::bfd_endpoint, npu, {{"bfd_f16", bfd_f16}});
    if (!found) return BCM_E_NOT_FOUND;
    // Columns are looked up by text, so the compiler does not notice a name that differs from the
    // one the row uses.
    endpoint->packets_in = readback(*found, "packets_in");
    endpoint->packets_out = readback(*found, "packets_out");
    endpoint->packets_drop = readback(*found, "packets_drop");
    endpoint->packets_auth_drop = readback(*found, "packets_auth_drop");
    endpoint->local_state = readback(*found, "local_state");
    endpoint->remote_state = readback(*found, "remote_state");
    endpoint->local_discr = readback(*found, "local_discr");
    endpoint->remote_discr = readback(*found, "remote_discr");
    endpoint->detection_time = readback(*found, "detection_time");
    endpoint->local_min_tx = readback(*found, "local_min_tx");
    endpoint->local_min_rx = readback(*found, "local_min_rx");
    endpoint->remote_min_tx = readback(*found, "remote_min_tx");
    endpoint->remote_min_rx = readback(*found, "remote_min_rx");
    // Only the first byte of each address is kept, which is enough to tell one from another.
    endpoint->dst_ip6_addr[0] = static_cast<uint8_t>(readback(*found, "dst_ip6_addr"));
    // The bytes after the first are not written, so the caller's array keeps what it held there.
    endpoint->src_ip6_addr[0] = static_cast<uint8_t>(readback(*found, "src_ip6_addr"));
    endpoint->ip_tos = static_cast<uint8_t>(readback(*found, "ip_tos"));
    endpoint->ip_ttl = static_cast<uint8_t>(readback(*found, "ip_ttl"));
    return BCM_E_NONE;
  });
}

// CFM.

int dnxsdk_cfm_off_group_create(uint8_t npu, const uint64_t* maid_key, uint32_t* group_id, uint32_t group_word) {
  // The key is dereferenced, so the call is given the 64-bit value and not the caller's pointer,
  // which must not be null.
  return SDK_CALL(npu, *maid_key, group_word).run([&](const asic::Call& call) {
    // group_id is an output. Its number comes from cfm_group_ids, and the delete names the same
    // pool so that the number can be given out again.
    return call.insert_under_new_id(hw::cfm_group, hw::cfm_group_ids, npu, *group_id);
  });
}

int dnxsdk_cfm_off_group_delete(uint8_t npu, uint32_t group_id) {
  return SDK_CALL(npu, group_id).run([&](const asic::Call&) {
    return asic::erase_with_id(hw::cfm_group, hw::cfm_group_ids, npu, group_id);
  });
}

// The default points are the NPU's own, one set of each kind, which no call deletes: every default-point object that
// asks for a kind on an NPU makes the same points there again, and is given their ids.
int dnxsdk_dummy_cfm_mp_create(uint8_t npu, uint32_t* mp_ids, uint64_t mp_key) {
  return SDK_CALL(npu, mp_key).run([&](const asic::Call& call) {
    // Key 0 is the set of port points and key 1, in the bundle call, the set of bundle points. A
    // failed store returns before mp_ids is touched.
    if (const int rc = call.store(Mode::put, hw::cfm_default_mp, npu, {0})) return rc;
    for (uint32_t i = 0; i < port_mp_count; ++i) mp_ids[i] = first_port_mp_id + i;
    return BCM_E_NONE;
  });
}

// Works like dnxsdk_dummy_cfm_mp_create, with key 1 and no mp_key to pass on.
int dnxsdk_dummy_cfm_mp_create_bdl(uint8_t npu, uint32_t* mp_ids) {
  return SDK_CALL(npu).run([&](const asic::Call& call) {
    if (const int rc = call.store(Mode::put, hw::cfm_default_mp, npu, {1})) return rc;
    for (uint32_t i = 0; i < bundle_mp_count; ++i) mp_ids[i] = first_bundle_mp_id + i;
    return BCM_E_NONE;
  });
}

// The first offloaded MEP of an NPU deletes the placeholder MEP before it makes it, and a failed delete fails the MEP:
// so an absent placeholder is no failure.
int dnxsdk_dummy_cfm_offmp_delete(uint8_t npu) { return SDK_CALL(npu).erase_if_present(hw::cfm_dummy_offmp, npu, {0}); }

// The key is a constant, so an NPU has at most one placeholder, and a second create is refused
// until the first is deleted. The block pointer is not read.
int dnxsdk_dummy_cfm_offmp_create(uint8_t npu, uint16_t mep_word, const void* /*lmep_block*/) {
  return SDK_CALL(npu, mep_word).insert(hw::cfm_dummy_offmp, npu, {0});
}

// lmep_id is the whole key: two local MEPs on an NPU cannot share it, even with different levels
// or directions. The block pointer is not read, so changes behind it do not show in the row.
int dnxsdk_cfm_lmep_create(uint8_t npu, uint16_t mep_word, uint8_t level, uint32_t lmep_w2, uint8_t dir,
                           uint16_t lmep_h1, uint16_t lmep_id, uint16_t lmep_h2, uint8_t lmep_b2, uint16_t lmep_h6,
                           uint8_t lmep_b1, uint8_t lmep_b3, uint16_t lmep_h5, uint16_t lmep_h3, uint16_t lmep_h4,
                           uint8_t lmep_b5, uint8_t lmep_b4, uint8_t lmep_b6, uint32_t lmep_w1, uint32_t npu_word,
                           uint8_t lmep_b7, uint32_t direction_word, const void* /*lmep_block*/, uint32_t intf) {
  return SDK_CALL(npu, mep_word, level, lmep_w2, dir, lmep_h1, lmep_id, lmep_h2, lmep_b2, lmep_h6, lmep_b1, lmep_b3,
                  lmep_h5, lmep_h3, lmep_h4, lmep_b5, lmep_b4, lmep_b6, lmep_w1, npu_word, lmep_b7, direction_word,
                  intf)
      .insert(hw::cfm_lmep, npu, {lmep_id});
}

// Passes the same arguments as dnxsdk_cfm_lmep_create. A word added to one list belongs in the
// other too, since this write replaces the row that the create made.
int dnxsdk_cfm_lmep_update(uint8_t npu, uint16_t mep_word, uint8_t level, uint32_t lmep_w2, uint8_t dir,
                           uint16_t lmep_h1, uint16_t lmep_id, uint16_t lmep_h2, uint8_t lmep_b2, uint16_t lmep_h6,
                           uint8_t lmep_b1, uint8_t lmep_b3, uint16_t lmep_h5, uint16_t lmep_h3, uint16_t lmep_h4,
                           uint8_t lmep_b5, uint8_t lmep_b4, uint8_t lmep_b6, uint32_t lmep_w1, uint32_t npu_word,
                           uint8_t lmep_b7, uint32_t direction_word, const void* /*lmep_block*/, uint32_t intf) {
  return SDK_CALL(npu, mep_word, level, lmep_w2, dir, lmep_h1, lmep_id, lmep_h2, lmep_b2, lmep_h6, lmep_b1, lmep_b3,
                  lmep_h5, lmep_h3, lmep_h4, lmep_b5, lmep_b4, lmep_b6, lmep_w1, npu_word, lmep_b7, direction_word,
                  intf)
      .write(Mode::replace, hw::cfm_lmep, npu, {lmep_id});
}

// lmep_id alone selects the MEP; lmep_w1 is only passed along.
int dnxsdk_cfm_endpoint_delete(uint8_t npu, uint16_t lmep_id, uint32_t lmep_w1) {
  return SDK_CALL(npu, lmep_id, lmep_w1).erase(hw::cfm_lmep, npu, {lmep_id});
}

// Two rows describe a remote MEP: cfm_rmep holds its timer leaf, and cfm_rmep_timer leads from the
// leaf back to hw_rmep_id, so a removal can start from either side. `timer_leaf` is input and
// output: 0 asks for a new leaf, and any other value is used as it is.
int dnxsdk_cfm_rmep_create(uint8_t device, uint16_t name, uint16_t lmep_id, uint32_t hw_rmep_id, uint16_t ccm_period,
                           uint32_t* rmep_out, uint64_t* timer_leaf, uint32_t intf, uint8_t level, uint8_t dir,
                           uint8_t is_new) {
  const uint32_t npu = device;
  return SDK_CALL(npu, name, lmep_id, hw_rmep_id, ccm_period, *timer_leaf, intf, level, dir, is_new)
      .run([&](const asic::Call& call) {
        // Remembered because the failure path may give back only a leaf that this call allocated.
        const bool new_leaf = *timer_leaf == 0;
        uint32_t leaf = static_cast<uint32_t>(*timer_leaf);
        if (const int rc = new_leaf ? hw::cfm_timer_leaves.allocate(npu, leaf) : BCM_E_NONE) return rc;
        // An is_new of 0 asks for the replacing mode, for a remote MEP that is made again.
        if (const int rc = call.store(asic::replace_if(is_new == 0), hw::cfm_rmep, npu, {hw_rmep_id})) {
          // A leaf that the caller passed in may still belong to a stored MEP, so it is kept.
          // After this return *timer_leaf is still 0 for a new MEP, and a retry asks for a leaf
          // again.
          if (new_leaf) hw::cfm_timer_leaves.free(npu, leaf);
          return rc;
        }
        // At the store above *timer_leaf still had the caller's value, 0 for a new leaf, so the
        // leaf in use is written into the row separately.
        hw::cfm_rmep.write(Mode::amend, npu, {hw_rmep_id}, {{"timer_leaf", leaf}});
        // A put, because a leaf that the caller passed in may already have its timer row, which
        // then points to this hw_rmep_id.
        hw::cfm_rmep_timer.write(Mode::put, npu, {leaf}, {{"hw_rmep_id", hw_rmep_id}});
        *timer_leaf = leaf;
        *rmep_out = hw_rmep_id;
        return BCM_E_NONE;
      });
}

int dnxsdk_srv_cfm_rmep_state_toggle(uint8_t device, uint32_t hw_rmep_id) {
  const uint32_t npu = device;
  return SDK_CALL(npu, hw_rmep_id).run([&](const asic::Call&) {
    const std::optional<Values> rmep = hw::cfm_rmep.find(npu, {hw_rmep_id});
    if (!rmep) return BCM_E_NOT_FOUND;
    // The toggle is kept as a running count, so 2 becomes 3. The amend leaves the MEP's other
    // columns alone, its timer leaf among them.
    return hw::cfm_rmep.write(Mode::amend, npu, {hw_rmep_id}, {{"toggles", rmep->number("toggles") + 1}});
  });
}

int dnxsdk_cfm_rmep_update(uint8_t device, uint32_t hw_rmep_id, uint16_t ccm_period, uint64_t timer_leaf) {
  const uint32_t npu = device;
  return SDK_CALL(npu, hw_rmep_id, ccm_period, timer_leaf).run([&](const asic::Call&) {
    // Only the period changes. The timer_leaf argument is not written, so the MEP keeps the leaf
    // that its create recorded.
    return hw::cfm_rmep.write(Mode::amend, npu, {hw_rmep_id}, {{"ccm_period", ccm_period}});
  });
}

// The caller names no NPU, so the leaf is searched for from NPU 0 upward and the first NPU that
// has a timer row for it ends the search. The loop relies on valid NPU numbers running from 0
// without a gap.
int dnxsdk_cfm_rmep_remove_timer_entry(uint64_t timer_leaf) {
  return SDK_CALL(timer_leaf).run([&](const asic::Call&) {
    for (uint32_t npu = 0; asic::is_npu(npu); ++npu) {
      // Only the timer row goes and the leaf returns to its pool; the cfm_rmep row still names the
      // leaf, which dnxsdk_cfm_rmep_delete allows for.
      if (hw::cfm_rmep_timer.erase(npu, {timer_leaf}) == BCM_E_NONE) {
        return hw::cfm_timer_leaves.free(npu, static_cast<uint32_t>(timer_leaf));
      }
    }
    return BCM_E_NOT_FOUND;
  });
}

int dnxsdk_cfm_rmep_delete(uint8_t device, uint32_t hw_rmep_id, uint64_t timer_leaf) {
  const uint32_t npu = device;
  return SDK_CALL(npu, hw_rmep_id, timer_leaf).run([&](const asic::Call&) {
    if (!asic::is_npu(npu)) return BCM_E_UNIT;
    // Read before the erase, since the leaf to release is known only from this row.
    const std::optional<Values> rmep = hw::cfm_rmep.find(npu, {hw_rmep_id});
    if (!rmep) return BCM_E_NOT_FOUND;
    hw::cfm_rmep.erase(npu, {hw_rmep_id});
    // The leaf that the engine gave the remote MEP goes with it, whichever the caller names.
    const uint32_t leaf = static_cast<uint32_t>(rmep->number("timer_leaf"));
    // The leaf is freed only if its timer row was still there. dnxsdk_cfm_rmep_remove_timer_entry
    // may have erased the row and freed the leaf already, and a second free could hit a leaf that
    // has since been given to another MEP.
    if (hw::cfm_rmep_timer.erase(npu, {leaf}) == BCM_E_NONE) hw::cfm_timer_leaves.free(npu, leaf);
    return BCM_E_NONE;
  });
}

uint32_t cfm_dummy_config_done[max_npus] = {};

// An update that makes a MEP again names the point where it is: the MEP there is rewritten, under its id.
int cfm_nonoff_hw_lmep_create(uint8_t dir, uint16_t mep_sel, uint32_t word, uint32_t npu, uint8_t level, uint32_t kind,
                              uint32_t npu_word, uint32_t mep_type, uint32_t mp_id, uint32_t* hw_lmep_id, uint32_t key,
                              uint32_t aux) {
  return SDK_CALL(dir, mep_sel, word, npu, level, kind, npu_word, mep_type, mp_id, key, aux)
      .run([&](const asic::Call& call) {
        // The point is identified by mp_id, level and dir, because the row's key is an id that the
        // caller receives only as an output.
        const std::optional<Values> there =
            only_entry_where(hw::cfm_nonoff_lmep, npu, {{"mp_id", mp_id}, {"level", level}, {"dir", dir}});
        // Reached when no MEP matches, and also when several do, as only_entry_where answers both
        // alike.
        if (!there) return call.insert_under_new_id(hw::cfm_nonoff_lmep, hw::cfm_nonoff_lmep_ids, npu, *hw_lmep_id);
        *hw_lmep_id = static_cast<uint32_t>((*there)["hw_lmep_id"].number());
        // The id pool is not touched here: the MEP already owns this id and keeps it.
        return call.store(Mode::replace, hw::cfm_nonoff_lmep, npu, {*hw_lmep_id});
      });
}

// The id selects the MEP and goes back to its pool; mep_sel and reserved change nothing.
int cfm_nonoff_hw_lmep_delete(uint32_t npu, uint32_t hw_lmep_id, uint16_t mep_sel, uint32_t reserved) {
  return SDK_CALL(npu, hw_lmep_id, mep_sel, reserved).run([&](const asic::Call&) {
    return asic::erase_with_id(hw::cfm_nonoff_lmep, hw::cfm_nonoff_lmep_ids, npu, hw_lmep_id);
  });
}

// Ethernet OAM.

int dnxsdk_eoam_create_master1(uint32_t npu, uint32_t* id_a, uint32_t* id_b, const vog_table_base_st_* object,
                               uint16_t eoam_word2, uint16_t eoam_word1) {
  // The object's handle is the key of eoam_entity whatever the role, so an object has at most one
  // entity on an NPU.
  const vog_hdl_t obj_hdl = object->obj_hdl;
  return SDK_CALL(npu, obj_hdl, eoam_word2, eoam_word1).run([&](const asic::Call&) {
    uint32_t id = 0;
    // The row is written inside allocate_for, when `id` already has its value, so the stored id_a
    // is the first of the two ids taken. An id of 10 gives id_a 10 and id_b 11.
    const int rc = hw::eoam_ids.allocate_for(npu, {.count = eoam_ids_per_entity}, id, [&] {
      return hw::eoam_entity.write(Mode::insert, npu, {obj_hdl}, {{"role", 1}, {"id_a", id}});
    });
    // On a failure the caller's id_a and id_b keep their old values.
    if (rc != BCM_E_NONE) return rc;
    *id_a = id;
    *id_b = id + 1;
    return BCM_E_NONE;
  });
}

// Each update of a second master makes it again, on the NPUs of its mask and on those that it leaves: so it makes the
// entity where there is none and amends the one that is there.
int dnxsdk_eoam_create_master2(uint32_t npu, const vog_table_base_st_* object, uint16_t eoam_word2,
                               uint16_t eoam_word1) {
  const vog_hdl_t obj_hdl = object->obj_hdl;
  return SDK_CALL(npu, obj_hdl, eoam_word2, eoam_word1).run([&](const asic::Call&) {
    // No ids are allocated for this role, so a row made here has no id_a. Where the merge meets a
    // row that has one, it stays, and erase_entity can still free the ids.
    return hw::eoam_entity.write(Mode::merge, npu, {obj_hdl},
                                 {{"role", 2}, {"eoam_word2", eoam_word2}, {"eoam_word1", eoam_word1}});
  });
}

int dnxsdk_eoam_create_slave(uint32_t npu, uint32_t* id_a, uint32_t* id_b, uint32_t* slave_fec,
                             const vog_table_base_st_* object, uint16_t eoam_word2, uint16_t eoam_word1) {
  const vog_hdl_t obj_hdl = object->obj_hdl;
  // slave_fec is read and never written, so the caller sets it before the call; it is stored in
  // the row beside the ids.
  return SDK_CALL(npu, *slave_fec, obj_hdl, eoam_word2, eoam_word1).run([&](const asic::Call&) {
    uint32_t id = 0;
    const int rc = hw::eoam_ids.allocate_for(npu, {.count = eoam_ids_per_entity}, id, [&] {
      return hw::eoam_entity.write(Mode::insert, npu, {obj_hdl},
                                   {{"role", 3}, {"id_a", id}, {"slave_fec", *slave_fec}});
    });
    if (rc != BCM_E_NONE) return rc;
    *id_a = id;
    *id_b = id + 1;
    return BCM_E_NONE;
  });
}

namespace {

// An object deletes by a role of its own, which need not be the role that made its entity, on every NPU that it last
// named, also where its create failed and made nothing; and its delete answers the SDK's result as it stands, so a
// refusal would keep the object for ever. So the entity goes by whichever delete, with the ids that it was given,
// and an absent one is no failure.
int erase_entity(uint32_t npu, vog_hdl_t obj_hdl) {
  // The one refusal of this function; without it an unknown NPU would look like an absent entity
  // and succeed.
  if (!asic::is_npu(npu)) return BCM_E_UNIT;
  const std::optional<Values> entity = hw::eoam_entity.find(npu, {obj_hdl});
  if (!entity) return BCM_E_NONE;
  hw::eoam_entity.erase(npu, {obj_hdl});
  // Taken from the copy that was read before the erase. An entity made by
  // dnxsdk_eoam_create_master2 has no id_a, and then there is nothing to free.
  if (const Value* id = entity->find("id_a")) {
    // Frees the pair: an id_a of 10 gives back 10 and 11.
    hw::eoam_ids.free(npu, static_cast<uint32_t>(id->number()), eoam_ids_per_entity);
  }
  return BCM_E_NONE;
}

}  // namespace

// The caller's id_a and id_b do not choose what is freed: the handle finds the entity, and its row
// says which ids it had.
int dnxsdk_eoam_delete_master1(uint32_t npu, uint32_t id_a, uint32_t id_b, const vog_table_base_st_* object) {
  const vog_hdl_t obj_hdl = object->obj_hdl;
  return SDK_CALL(npu, id_a, id_b, obj_hdl).run([&](const asic::Call&) { return erase_entity(npu, obj_hdl); });
}

int dnxsdk_eoam_delete_master2(uint32_t npu, uint32_t id_a, uint32_t id_b, const vog_table_base_st_* object) {
  const vog_hdl_t obj_hdl = object->obj_hdl;
  return SDK_CALL(npu, id_a, id_b, obj_hdl).run([&](const asic::Call&) { return erase_entity(npu, obj_hdl); });
}

// The FEC is only passed along; deleting the entity does not touch the FEC itself.
int dnxsdk_eoam_delete_slave(uint32_t npu, uint32_t id_a, uint32_t id_b, const vog_table_base_st_* object,
                             uint32_t slave_fec) {
  const vog_hdl_t obj_hdl = object->obj_hdl;
  return SDK_CALL(npu, id_a, id_b, obj_hdl, slave_fec).run([&](const asic::Call&) {
    return erase_entity(npu, obj_hdl);
  });
}

// Loopback.

int dnxsdk_zulk_create_external(uint32_t unit, uint32_t* id1, uint32_t* id2, uint32_t* fec,
                                const vog_table_base_st_* object, uint32_t pp_port, uint32_t word, void* /*block*/) {
  const uint32_t npu = unit;
  const vog_hdl_t obj_hdl = object->obj_hdl;
  return SDK_CALL(npu, *fec, obj_hdl, pp_port, word).run([&](const asic::Call& call) {
    uint32_t id = 0;
    // Takes two consecutive ids but stores one row, under the first. The second is known only as
    // id + 1, which is why the delete works from id1.
    if (const int rc = call.insert_under_new_id(hw::zulk_external, hw::zulk_ids, npu, id, zulk_ids_per_external_entry))
      return rc;
    *id1 = id;
    *id2 = id + 1;
    return BCM_E_NONE;
  });
}

int dnxsdk_zulk_delete_external(uint32_t unit, uint32_t id1, uint32_t id2, const vog_table_base_st_* object,
                                uint32_t fec, void* /*block*/) {
  const uint32_t npu = unit;
  const vog_hdl_t obj_hdl = object->obj_hdl;
  return SDK_CALL(npu, id1, id2, obj_hdl, fec).run([&](const asic::Call&) {
    // id2 is not needed, because the count covers it. A smaller count than the create's would
    // leave the second id allocated.
    return asic::erase_with_id(hw::zulk_external, hw::zulk_ids, npu, id1, zulk_ids_per_external_entry);
  });
}

int dnxsdk_zulk_create_internal(uint32_t unit, uint32_t* id, const vog_table_base_st_* object, uint32_t pp_port,
                                uint32_t core, void* /*block*/, uint32_t other_pp_port) {
  const uint32_t npu = unit;
  const vog_hdl_t obj_hdl = object->obj_hdl;
  return SDK_CALL(npu, obj_hdl, pp_port, core, other_pp_port).run([&](const asic::Call& call) {
    // The id comes from the pool that external entries use too, so a number belongs to one kind of
    // entry at a time, although the rows are in separate tables.
    return call.insert_under_new_id(hw::zulk_internal, hw::zulk_ids, npu, *id);
  });
}

int dnxsdk_zulk_delete_internal(uint32_t unit, uint32_t id, const vog_table_base_st_* object, void* /*block*/) {
  const uint32_t npu = unit;
  const vog_hdl_t obj_hdl = object->obj_hdl;
  return SDK_CALL(npu, id, obj_hdl).run([&](const asic::Call&) {
    return asic::erase_with_id(hw::zulk_internal, hw::zulk_ids, npu, id);
  });
}

// A reflector is a setting of the NPU, which each loopback session of its kind turns on at its create and off at its
// delete: it is turned on or off again without failing.
int dnxsdk_reflector_l2_external_create(uint32_t npu, const vog_table_base_st_* /*object*/) {
  // The kind is the key, so the external and the internal reflector are turned on and off
  // independently. The object is not stored: an NPU has one reflector of a kind however many
  // sessions ask for it.
  return SDK_CALL(npu).put(hw::loopback_reflector, npu, {"external"});
}

int dnxsdk_reflector_l2_external_delete(uint32_t npu, const vog_table_base_st_* /*object*/) {
  return SDK_CALL(npu).erase_if_present(hw::loopback_reflector, npu, {"external"});
}

int dnxsdk_l2_internal_reflector_create(uint32_t npu, const vog_table_base_st_* /*object*/) {
  return SDK_CALL(npu).put(hw::loopback_reflector, npu, {"internal"});
}

int dnxsdk_l2_internal_reflector_delete(uint32_t npu, const vog_table_base_st_* /*object*/) {
  return SDK_CALL(npu).erase_if_present(hw::loopback_reflector, npu, {"internal"});
}

// Service activation tests.

int dnxsdk_sat_create_gtf(uint32_t npu, uint32_t* gtf_id, uint8_t two_way) {
  return SDK_CALL(npu, two_way).run([&](const asic::Call& call) {
    // Makes the generator without starting it; dnxsdk_gtf_start_traffic does that with the id
    // returned here.
    return call.insert_under_new_id(hw::sat_gtf, hw::sat_gtf_ids, npu, *gtf_id);
  });
}

int dnxsdk_sat_create_ctf(uint32_t npu, uint32_t* ctf_id) {
  // The row starts without a mode, which dnxsdk_sat_ctf_general_config adds later under this id.
  return SDK_CALL(npu).run(
      [&](const asic::Call& call) { return call.insert_under_new_id(hw::sat_ctf, hw::sat_ctf_ids, npu, *ctf_id); });
}

namespace {

// The parameters of a generated packet: its first words say which generator and mode made it, then come its length
// and header; a frame-delay mode's packet has a payload and an offset, a frame-loss mode's neither.
constexpr uint32_t packet_length = 128;
constexpr uint32_t packet_header = 18;
constexpr uint32_t packet_payload = 100;
constexpr uint32_t packet_offset = 30;
// Goes into packet[4] when the mode is not a frame-delay one; packet[5] is then simply 0.
constexpr uint32_t no_payload = 0xFFFFFFFF;

int fill_packet(uint32_t npu, uint32_t mode, uint32_t gtf_id, uint32_t* packet) {
  if (!asic::is_npu(npu)) return BCM_E_UNIT;
  // Modes 2 and 3 are the frame-delay modes. Any other number, even an unknown one, gets a packet
  // without a payload.
  const bool delay_mode = mode == 2 || mode == 3;
  // The caller's buffer must hold sat_packet_words words. All are cleared first, so those after
  // packet[5] are 0 and not what the buffer held before.
  std::fill_n(packet, sat_packet_words, 0);
  packet[0] = gtf_id;
  packet[1] = mode;
  packet[2] = packet_length;
  packet[3] = packet_header;
  // For generator 7, mode 2 gives the words 7, 2, 128, 18, 100, 30, and mode 1 gives 7, 1, 128,
  // 18, 0xFFFFFFFF, 0.
  packet[4] = delay_mode ? packet_payload : no_payload;
  packet[5] = delay_mode ? packet_offset : 0;
  return BCM_E_NONE;
}

}  // namespace

int dnxsdk_gtf_packet_set(uint32_t npu, const vog_table_base_st_* /*object*/, uint32_t mode, uint32_t pkt_word1,
                          uint32_t pkt_word2, uint32_t gtf_id, uint32_t* packet) {
  return SDK_CALL(npu, mode, pkt_word1, pkt_word2, gtf_id).run([&](const asic::Call&) {
    // The missing generator is reported only on a known NPU; an unknown one goes on to
    // fill_packet, which answers BCM_E_UNIT.
    if (asic::is_npu(npu) && !hw::sat_gtf.find(npu, {gtf_id})) return BCM_E_NOT_FOUND;
    return fill_packet(npu, mode, gtf_id, packet);
  });
}

int dnxsdk_gtf_packet_set_j2(uint32_t npu, const vog_table_base_st_* /*object*/, uint32_t mode, uint32_t* packet) {
  // This form is given no generator, so it looks none up and packet[0] is 0.
  return SDK_CALL(npu, mode).run([&](const asic::Call&) { return fill_packet(npu, mode, 0, packet); });
}

int dnxsdk_sat_config_intFPass_entry(uint32_t npu, uint32_t* entry_id, const mac_addr_t* mac_a, const mac_addr_t* mac_b,
                                     const vog_table_base_st_* /*object*/, uint32_t reserved, uint32_t gtf_id) {
  // A named local, so that the kind becomes an argument of the call and a column of the entry.
  // delete_fpass compares that column, so the text must match the one that the delete passes.
  const char* kind = "internal";
  return SDK_CALL(npu, kind, *mac_a, *mac_b, reserved, gtf_id).run([&](const asic::Call& call) {
    // The generator must exist before an entry can refer to it.
    if (!hw::sat_gtf.find(npu, {gtf_id})) return BCM_E_NOT_FOUND;
    return call.insert_under_new_id(hw::sat_fpass, hw::sat_entry_ids, npu, *entry_id);
  });
}

int dnxsdk_sat_config_extFPass_entry(uint32_t npu, uint32_t* entry_id, const mac_addr_t* mac_a,
                                     const vog_table_base_st_* /*object*/, uint32_t reserved) {
  const char* kind = "external";
  // An external entry names no generator, so unlike the internal one it has nothing to look up
  // first.
  return SDK_CALL(npu, kind, *mac_a, reserved).run([&](const asic::Call& call) {
    return call.insert_under_new_id(hw::sat_fpass, hw::sat_entry_ids, npu, *entry_id);
  });
}

int dnxsdk_sat_config_SPass_entry(uint32_t npu, uint32_t mode, uint32_t ctf_id, uint32_t* entry_id,
                                  const mac_addr_t* mac_a, const mac_addr_t* mac_b,
                                  const vog_table_base_st_* /*object*/, uint32_t collector) {
  return SDK_CALL(npu, mode, ctf_id, *mac_a, *mac_b, collector).run([&](const asic::Call& call) {
    if (!hw::sat_ctf.find(npu, {ctf_id})) return BCM_E_NOT_FOUND;
    // Ids come from the pool that frame-pass entries share, so an id in use belongs to a single
    // entry across both tables.
    return call.insert_under_new_id(hw::sat_spass, hw::sat_entry_ids, npu, *entry_id);
  });
}

int dnxsdk_sat_ctf_general_config(uint32_t npu, uint32_t mode, uint32_t ctf_id, uint32_t* words,
                                  const vog_table_base_st_* /*object*/, const uint32_t* packet, uint32_t collector) {
  // Copies the words, so that the call is given the packet's contents and not its address.
  // `packet` must point to sat_packet_words readable words, the amount that fill_packet writes.
  const std::vector<uint32_t> parameters(packet, packet + sat_packet_words);
  return SDK_CALL(npu, mode, ctf_id, parameters, collector).run([&](const asic::Call&) {
    // Only the mode goes into the row. The write comes before the loop, so a refused one leaves
    // the caller's words untouched.
    if (const int rc = hw::sat_ctf.write(Mode::amend, npu, {ctf_id}, {{"mode", mode}})) return rc;
    // The shift binds tighter than the or, so a ctf_id of 5 gives 0x50, 0x51, 0x52 and 0x53.
    for (uint32_t i = 0; i < ctf_config_words; ++i) words[i] = ctf_id << 4 | i;
    return BCM_E_NONE;
  });
}

int dnxsdk_prt_virtual_tcam_add(uint32_t npu, const vog_table_base_st_* object) {
  const vog_hdl_t obj_hdl = object->obj_hdl;
  // Keyed by the object's handle, so an object has one entry on an NPU and a second add is
  // refused.
  return SDK_CALL(npu, obj_hdl).insert(hw::sat_virtual_tcam, npu, {obj_hdl});
}

// A SAT session's delete removes the entry for every internal frame-pass collector, and only two of its modes add it:
// an absent one is no failure.
int dnxsdk_prt_virtual_tcam_delete(uint32_t npu, const vog_table_base_st_* object) {
  const vog_hdl_t obj_hdl = object->obj_hdl;
  return SDK_CALL(npu, obj_hdl).erase_if_present(hw::sat_virtual_tcam, npu, {obj_hdl});
}

namespace {

// An amend, so the generator's other columns survive a start or stop, among them the counts that
// sat_gtf_stat_show reads.
int set_running(uint32_t npu, uint32_t gtf_id, bool running) {
  return hw::sat_gtf.write(Mode::amend, npu, {gtf_id}, {{"running", running ? 1 : 0}});
}

}  // namespace

int dnxsdk_gtf_start_traffic(uint32_t npu, uint32_t gtf_id, uint8_t two_way) {
  return SDK_CALL(npu, gtf_id, two_way).run([&](const asic::Call&) { return set_running(npu, gtf_id, true); });
}

int dnxsdk_gtf_stop_traffic(uint32_t npu, uint32_t gtf_id, uint8_t two_way) {
  return SDK_CALL(npu, gtf_id, two_way).run([&](const asic::Call&) { return set_running(npu, gtf_id, false); });
}

int dnxsdk_sat_set_tx_hw_ts_enable(uint32_t npu) {
  return SDK_CALL(npu).run([&](const asic::Call&) {
    // Off is stored as a row with 0 and not as an absent row, so enabling and disabling are both
    // puts and may be repeated in any order.
    return hw::sat_tx_timestamps.write(Mode::put, npu, {0}, {{"enabled", 1}});
  });
}

int dnxsdk_sat_set_tx_hw_ts_disable(uint32_t npu) {
  return SDK_CALL(npu).run([&](const asic::Call&) {
    return hw::sat_tx_timestamps.write(Mode::put, npu, {0}, {{"enabled", 0}});
  });
}

int dnxsdk_sat_gtf_cleanup(uint32_t npu, uint32_t gtf_id) {
  return SDK_CALL(npu, gtf_id).run([&](const asic::Call&) {
    // The `running` column is not looked at, so a generator goes whether or not its traffic was
    // stopped first.
    return asic::erase_with_id(hw::sat_gtf, hw::sat_gtf_ids, npu, gtf_id);
  });
}

// Removes the row and its id. The trap id and the other words of `cleanup` are only passed along,
// so the trap is left to its own calls.
int dnxsdk_sat_ctf_cleanup(uint32_t npu, sat_ctf_cleanup_t* cleanup, uint32_t ctf_id) {
  const uint32_t trap_id = cleanup->trap_id;
  return SDK_CALL(npu, cleanup->ctf_word_0, cleanup->ctf_word_1, trap_id, cleanup->ctf_word_3, ctf_id)
      .run([&](const asic::Call&) { return asic::erase_with_id(hw::sat_ctf, hw::sat_ctf_ids, npu, ctf_id); });
}

int dnxsdk_sat_delete_SPass_entry(uint32_t npu, uint32_t entry_id) {
  return SDK_CALL(npu, entry_id).run([&](const asic::Call&) {
    // The row is in sat_spass while the id comes from the pool shared with frame-pass entries, so
    // pool and table have to be named together as in the create.
    return asic::erase_with_id(hw::sat_spass, hw::sat_entry_ids, npu, entry_id);
  });
}

namespace {

// A frame-pass entry goes only by the delete of its kind.
int delete_fpass(uint32_t npu, uint32_t entry_id, const char* kind) {
  const std::optional<Values> entry = hw::sat_fpass.find(npu, {entry_id});
  // An entry of the other kind is answered as not found and stays. One that is absent passes this
  // check, and erase_with_id gives the answer for it.
  if (entry && (*entry)["kind"] != Value(kind)) return BCM_E_NOT_FOUND;
  return asic::erase_with_id(hw::sat_fpass, hw::sat_entry_ids, npu, entry_id);
}

}  // namespace

int dnxsdk_sat_delete_intFPass_entry(uint32_t npu, uint32_t entry_id) {
  return SDK_CALL(npu, entry_id).run([&](const asic::Call&) { return delete_fpass(npu, entry_id, "internal"); });
}

int dnxsdk_sat_delete_extFPass_entry(uint32_t npu, uint32_t entry_id) {
  return SDK_CALL(npu, entry_id).run([&](const asic::Call&) { return delete_fpass(npu, entry_id, "external"); });
}

// Frames of the engine's standard 64 bytes.
uint64_t dnxsdk_sat_get_octet_count(const vog_table_base_st_* /*object*/, uint64_t frames) { return frames * 64; }

int ctf_general_show_results(uint32_t npu, uint32_t ctf_id, uint64_t* results, uint32_t show) {
  return SDK_CALL(npu, ctf_id, show).run([&](const asic::Call&) {
    const std::optional<Values> ctf = hw::sat_ctf.find(npu, {ctf_id});
    if (!ctf) return BCM_E_NOT_FOUND;
    // Cleared first, so a collector without results reads as zeros and a short list is followed by
    // zeros.
    std::fill_n(results, sat_ctf_result_words, 0);
    // The create passes no results, so the column may be absent or hold something other than a
    // list; both leave the zeros in place.
    if (const Value* written = ctf->find("results"); written != nullptr && written->is_list()) {
      const Value::List& words = written->list();
      // The smaller length bounds the copy: a list of three words fills three, and a list longer
      // than sat_ctf_result_words is cut off, so the caller's array is not overrun.
      std::copy_n(words.begin(), std::min(words.size(), sat_ctf_result_words), results);
    }
    return BCM_E_NONE;
  });
}

// Side 0 reads count_0, and any other value reads count_1.
int sat_gtf_stat_show(uint32_t npu, uint32_t gtf_id, uint32_t side, uint64_t* count) {
  return SDK_CALL(npu, gtf_id, side).run([&](const asic::Call&) {
    const std::optional<Values> gtf = hw::sat_gtf.find(npu, {gtf_id});
    if (!gtf) return BCM_E_NOT_FOUND;
    *count = static_cast<uint64_t>(gtf->number(side == 0 ? "count_0" : "count_1"));
    return BCM_E_NONE;
  });
}

// Performance measurement.

namespace {

// The bytes of a session record that are not a create's words, which the engine expects as zeros.
uint32_t unsent_bytes(const pm_session_t& session) {
  // Works on a copy, because the fields that the create passes on are cleared before the rest is
  // counted. A record whose only other content is a pm_h1 of 0x0102 gives 2, one for each nonzero
  // byte.
  pm_session_t rest = session;
  // These fields have to match the arguments of dnxsdk_pm_session_create: one that is passed there
  // but not cleared here would be counted as unsent.
  rest.session_id = 0;
  rest.npu_id = rest.pm_w1 = rest.pm_w2 = rest.pm_s1 = rest.pm_w5 = rest.pm_w4 = rest.pm_w6 = 0;
  rest.pm_b1 = 0;
  rest.pm_block = nullptr;
  // bit_cast accepts only trivially copyable types, so a member such as a std::string in
  // pm_session_t would stop the build here.
  const auto bytes = std::bit_cast<std::array<uint8_t, sizeof(rest)>>(rest);
  return static_cast<uint32_t>(std::ranges::count_if(bytes, [](uint8_t byte) { return byte != 0; }));
}

// The engine reads the session's block of the table object where the record points: 32 bytes, or none without one.
constexpr size_t pm_block_bytes = 32;
// Copies the bytes, so that the stored session does not depend on the table object after the call.
// A pointer that is not null must have all 32 bytes readable behind it.
std::vector<uint8_t> block_of(const pm_session_t& session) {
  if (session.pm_block == nullptr) return {};
  const auto* bytes = static_cast<const uint8_t*>(session.pm_block);
  return {bytes, bytes + pm_block_bytes};
}

}  // namespace

// A session's update runs its create again, so a create rewrites a session that is there.
int dnxsdk_pm_session_create(uint8_t npu, pm_session_t* session) {
  // Derived before the call, so that the row shows how many other bytes were set and what the
  // block contained, where the record itself has only a pointer.
  const uint32_t unsent = unsent_bytes(*session);
  const std::vector<uint8_t> block = block_of(*session);
  return SDK_CALL(npu, session->session_id, session->npu_id, session->pm_w1, session->pm_w2, session->pm_b1,
                  session->pm_s1, session->pm_w5, session->pm_w4, session->pm_w6, unsent, block)
      .put(hw::pm_session, npu, {session->session_id});
}

int dnxsdk_pm_session_delete(uint8_t npu, uint16_t session_id) {
  return SDK_CALL(npu, session_id).erase(hw::pm_session, npu, {session_id});
}

// Fills only the fields assigned below. The others, pm_block and session_id among them, keep what
// the caller's record held.
int dnxsdk_pm_session_get(uint8_t npu, uint16_t session_id, pm_session_t* session) {
  return SDK_CALL(npu, session_id).run([&](const asic::Call&) {
    const std::optional<Values> found = hw::pm_session.find(npu, {session_id});
    if (!found) return BCM_E_NOT_FOUND;
    session->pm_w1 = readback(*found, "pm_w1");
    session->pm_w2 = readback(*found, "pm_w2");
    session->pm_b1 = static_cast<uint8_t>(readback(*found, "pm_b1"));
    session->pm_w4 = readback(*found, "pm_w3");
    session->pm_h4 = static_cast<uint16_t>(readback(*found, "pm_h4"));
    session->pm_c1 = static_cast<uint8_t>(readback(*found, "pm_c1"));
    session->pm_c2 = static_cast<uint8_t>(readback(*found, "pm_c2"));
    session->pm_c3 = static_cast<uint8_t>(readback(*found, "pm_c3"));
    session->pm_b2 = static_cast<uint8_t>(readback(*found, "pm_b2"));
    // Only the first byte of the address is written; the caller's other bytes stay.
    session->pm_addr[0] = static_cast<uint8_t>(readback(*found, "pm_addr"));
    // Bypasses readback, which would cut this 64-bit value to its low 32 bits.
    session->pm_q1 = static_cast<uint64_t>(found->number("pm_q1"));
    session->pm_h1 = static_cast<uint16_t>(readback(*found, "pm_h1"));
    session->pm_h2 = static_cast<uint16_t>(readback(*found, "pm_h2"));
    session->pm_h3 = static_cast<uint16_t>(readback(*found, "pm_h3"));
    return BCM_E_NONE;
  });
}

namespace {

// The engine's values are columns of one row with key 0. Without that row the answer is 0, which a
// caller cannot tell from a stored 0.
int64_t engine_value(uint32_t npu, std::string_view name) {
  const std::optional<Values> engine = hw::pm_engine.find(npu, {0});
  return engine ? engine->number(name) : 0;
}

}  // namespace

int dnxsdk_pm_glbl_stats_get(uint16_t npu, uint64_t* stats) {
  return SDK_CALL(npu).run([&](const asic::Call&) {
    // Needed because engine_value would answer 0 for an unknown NPU and the call would then
    // succeed.
    if (!asic::is_npu(npu)) return BCM_E_UNIT;
    // `stats` must have room for three words.
    stats[0] = engine_value(npu, "stats_0");
    stats[1] = engine_value(npu, "stats_1");
    stats[2] = engine_value(npu, "stats_2");
    return BCM_E_NONE;
  });
}

// Counts the rows of the session table at the moment of the call, so there is no separate counter
// to keep in step with creates and deletes.
int dnxsdk_pm_session_count(uint16_t npu, uint32_t* count) {
  return SDK_CALL(npu).run([&](const asic::Call&) {
    if (!asic::is_npu(npu)) return BCM_E_UNIT;
    *count = static_cast<uint32_t>(hw::pm_session.size(npu));
    return BCM_E_NONE;
  });
}

int dnxsdk_pm_sysup_time_get(uint16_t npu, uint64_t* time) {
  return SDK_CALL(npu).run([&](const asic::Call&) {
    if (!asic::is_npu(npu)) return BCM_E_UNIT;
    *time = engine_value(npu, "sysup_time");
    return BCM_E_NONE;
  });
}

int dnxsdk_pm_engine_rdy(uint16_t npu, uint16_t* ready) {
  return SDK_CALL(npu).run([&](const asic::Call&) {
    // An engine row that is absent reads as 0, not ready, and the call still succeeds; only an
    // unknown NPU is an error.
    if (!asic::is_npu(npu)) return BCM_E_UNIT;
    *ready = static_cast<uint16_t>(engine_value(npu, "ready"));
    return BCM_E_NONE;
  });
}

int dnxsdk_pm_session_delete_all(uint16_t npu) {
  return SDK_CALL(npu).run([&](const asic::Call&) {
    if (!asic::is_npu(npu)) return BCM_E_UNIT;
    // An empty condition matches every session of this NPU. Having none to delete is still a
    // success.
    hw::pm_session.erase_where(npu, {});
    return BCM_E_NONE;
  });
}
