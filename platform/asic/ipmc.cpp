/*
 * Programs IP multicast into the NPUs: the FECs that routes point to, the IPv4 and IPv6 routes of
 * routers and bridges, the compression of IPv6 sources and groups, and the receive counters. A
 * route's FEC id is first reserved in hw::fec_ids, then a FEC is written under it, then routes
 * name it. Two FECs per NPU are kept apart from the routes' own: a drop FEC made at start and a
 * catch-all FEC made on first use, with their ids in the two global arrays. FECs of other tables
 * share the same id space and table, so creates, modifies and deletes check whose FEC they are
 * about to touch.
 */
#include "asic/ipmc.h"

#include <algorithm>
#include <array>

#include "asic/call.h"
#include "sdk/ipmc.h"
#include "services/config.h"
#include "tables/ip6mcroute.h"
#include "tables/ipmcroute.h"
#include "vog/core.h"

// One id for each NPU, where 0 means that the NPU has no such FEC. The length of 8 is also the
// bound that is_npu_index checks.
uint32_t drop_fec_id[8] = {};
uint32_t catchall_fec_id[8] = {};

namespace {

constexpr uint32_t catchall_group = 0xE0000000;
// Multicast groups are 224.0.0.0/4 and ff00::/8: a route add of another group is refused with BCM_E_PARAM.
constexpr uint32_t ipv4_multicast_range = 0xE0000000;
constexpr uint32_t ipv4_multicast_range_mask = 0xF0000000;
constexpr uint8_t ipv6_multicast_first_byte = 0xFF;

bool is_multicast(uint32_t group) { return (group & ipv4_multicast_range_mask) == ipv4_multicast_range; }
bool is_multicast(const ipv6_bytes_t& group) { return group[0] == ipv6_multicast_first_byte; }

bool is_l2(const bcm_ipmc_addr_t& address) { return (address.flags & bcm_ipmc_l2) != 0; }

// The tables whose FEC ids the multicast FEC allocator reserves: IPv4 and IPv6 multicast routes.
constexpr std::array<uint16_t, 2> multicast_owners = {132, 150};

// An id that an NPU holds for another table is that table's, and no multicast FEC is written under it.
bool is_others_id(uint32_t fec_id) {
  // The pool remembers the last owner even after a free, so an id that a multicast route took last
  // passes here whether or not it is still held.
  if (std::ranges::find(multicast_owners, hw::fec_ids.owner_of(fec_id)) != multicast_owners.end()) return false;
  // One holder on any NPU is enough to refuse the id, since an id has one owner across the card.
  // The drop FEC is held without an owner and so counts as another's. An id that nobody holds is
  // accepted.
  for (uint32_t npu = 0; npu < std::size(drop_fec_id); ++npu) {
    if (hw::fec_ids.is_held(npu, fec_id)) return true;
  }
  return false;
}
// A cascaded route takes two consecutive ids. Typed int64_t, it gives the conditional in the
// allocator a common type with 1 before the result becomes a uint32_t.
constexpr int64_t pair = 2;

// Fills the key fields that a compressed route does not match on. It has static storage because
// route_key returns pointers to it.
const ipv6_bytes_t no_address{};

// Guards the two arrays above. It says nothing about whether the NPU is present, which
// asic::is_npu answers.
bool is_npu_index(uint32_t npu) { return npu < std::size(drop_fec_id); }

// The drop FEC is the platform's, made before the table server starts.
const services::AtStart make_drop_fec{[] {
  // Both arrays are cleared before the setting is read, so ids of an earlier start do not survive
  // when no drop FEC is configured.
  std::fill(std::begin(drop_fec_id), std::end(drop_fec_id), 0);
  std::fill(std::begin(catchall_fec_id), std::end(catchall_fec_id), 0);
  const auto fec_id = static_cast<uint32_t>(setting::ipmc_drop_fec);
  // Without a configured id, drop_fec_id stays 0 and dnx_ipmc_prog_drop_route answers
  // BCM_E_NOT_FOUND.
  if (fec_id == 0) return;
  for (uint32_t npu = 0; npu < vog_get_global_ctx()->num_npus && is_npu_index(npu); ++npu) {
    // The id is held without an owner and the entry has neither an mcid nor a catchall value.
    // These two facts make is_others_id and is_multicast_fec keep the multicast calls away from
    // it.
    hw::fec_ids.hold(npu, fec_id);
    hw::fec.write(asic::Mode::put, npu, {fec_id}, {{"drop", 1}});
    drop_fec_id[npu] = fec_id;
  }
}};

// Compressed routes match on the source's id, which on the first generation stands for the source alone.
struct Ipv6RouteKey {
  // The addresses are borrowed from the caller, so a key must not outlive the call that built it.
  const ipv6_bytes_t* group;
  const ipv6_bytes_t* group_mask;
  const ipv6_bytes_t* source;
  const ipv6_bytes_t* source_mask;
  uint16_t compressed_id;
};

// Picks the fields that identify an IPv6 route in hw::ipv6_mc_route. Add and delete must both
// build their key here: a route added in compressed form is found again only with the same
// compressed flag and, on the second generation, the same compressed_id.
Ipv6RouteKey route_key(uint32_t npu, const ipv6_bytes_t* group, const ipv6_bytes_t* group_mask,
                       const ipv6_bytes_t* source, const ipv6_bytes_t* source_mask, uint32_t compressed,
                       uint16_t compressed_id) {
  if (compressed == 0) return {group, group_mask, source, source_mask, 0};
  // The second generation matches the group and the compressed id; the source addresses are
  // blanked, so two sources with one id and group share a route.
  if (platform_lib_is_asic_family_gen2(npu)) return {group, group_mask, &no_address, &no_address, compressed_id};
  // The first generation keys on the source alone. The id is set to 0 here, so a different
  // compressed_id does not make a different route.
  return {&no_address, &no_address, source, source_mask, 0};
}

// Only a FEC of IP multicast is modified or deleted, one that the FEC creates below or the catch-all program wrote: the
// drop FEC is the platform's, and another table's FEC is that table's. Others are refused and stay as they are.
bool is_multicast_fec(uint32_t npu, uint32_t fec_id) {
  // A FEC that does not exist also gives false. Callers therefore check that the entry is there
  // before they take false to mean that it belongs to another table.
  const std::optional<asic::Values> fec = hw::fec.find(npu, {fec_id});
  return fec && (fec->find("mcid") != nullptr || fec->find("catchall") != nullptr);
}

}  // namespace

// Reserves the FEC ids for one multicast route on one NPU: one id at level 0, or a pair at level 1
// when the route is cascaded. On failure fec_id and level are left as they were.
int dnx_ipmc_fec_id_allocate(uint32_t npu, uint32_t trans, uint16_t owner, uint32_t cascaded, uint32_t* fec_id,
                             uint32_t* level) {
  return SDK_CALL(npu, trans, owner, cascaded).run([&](const asic::Call&) {
    const uint32_t count = cascaded != 0 ? pair : 1;
    // The alignment equals the count, so a pair starts at an even id, such as 4 and 5 but not 5
    // and 6. The owner serves as the tag too, which keeps IPv4 and IPv6 routes in one write from
    // being given each other's ids. NPUs that ask in turn within that write get the same ids.
    const asic::IdPool::Request request{.count = count, .alignment = count, .tag = owner, .owner = owner};
    if (const int rc = hw::fec_ids.allocate(npu, request, *fec_id)) return rc;
    *level = cascaded != 0 ? 1 : 0;
    return BCM_E_NONE;
  });
}

// A route reserves its FEC ids on each NPU into one field. When the reservation fails on one NPU, the create is taken
// up again in a later write, where that NPU's new ids replace in the route those that the other NPUs hold; so these
// creates accept an id that the NPU does not hold, but not one that another table holds.
int dnx_ipmc_fec_create(uint32_t trans, uint32_t npu, uint32_t mcid, uint32_t rif, uint32_t fec_id, uint32_t reserved,
                        uint32_t route_action, uint8_t counted, uint32_t level, uint8_t is_lif) {
  return SDK_CALL(trans, npu, mcid, rif, fec_id, reserved, route_action, counted, level, is_lif)
      .run([&](const asic::Call& call) {
        // The check looks at all NPUs rather than just this one, because an id replaced in the
        // route may be held only on the others.
        if (is_others_id(fec_id)) return BCM_E_NOT_FOUND;
        // Only the FEC entry is written. The id is not taken in the pool here, even when this NPU
        // does not hold it.
        return call.store(asic::Mode::insert, hw::fec, npu, {fec_id});
      });
}

int dnx_ipmc_q2a_stats_fec_create(uint32_t trans, uint32_t npu, uint32_t mcid, uint32_t rif, uint32_t fec_id,
                                  uint32_t reserved, uint32_t route_action, uint8_t counted, uint32_t main_fec_id,
                                  uint32_t level) {
  return SDK_CALL(trans, npu, mcid, rif, fec_id, reserved, route_action, counted, main_fec_id, level)
      .run([&](const asic::Call& call) {
        // The statistics FEC has an id of its own and falls under the same rule as the main one;
        // main_fec_id is not part of the key.
        if (is_others_id(fec_id)) return BCM_E_NOT_FOUND;
        return call.store(asic::Mode::insert, hw::fec, npu, {fec_id});
      });
}

int dnx_ipmc_fec_modify(uint32_t trans, uint32_t npu, uint32_t fec_id, uint32_t mcid, uint32_t rif, uint32_t level,
                        uint8_t is_lif) {
  return SDK_CALL(trans, npu, fec_id, mcid, rif, level, is_lif).run([&](const asic::Call& call) {
    // An entry that exists but is not multicast's is reported as not found. A missing entry goes
    // on to the store, which gives its own answer.
    if (hw::fec.contains(npu, {fec_id}) && !is_multicast_fec(npu, fec_id)) return BCM_E_NOT_FOUND;
    return call.store(asic::Mode::amend, hw::fec, npu, {fec_id});
  });
}

int dnx_ipmc_fec_delete(uint32_t trans, uint32_t npu, uint32_t fec_id) {
  return SDK_CALL(trans, npu, fec_id).run([&](const asic::Call&) {
    // The same ownership test as in the modify. The erase removes the entry only; the id stays
    // reserved in hw::fec_ids until it is freed there.
    if (hw::fec.contains(npu, {fec_id}) && !is_multicast_fec(npu, fec_id)) return BCM_E_NOT_FOUND;
    return hw::fec.erase(npu, {fec_id});
  });
}

// Tells whether packets have hit the FEC since its counters were last cleared, which lets a caller
// find idle routes. The answer is taken before the clear, so a call with clear set reports the
// traffic up to now, and the next call reports only what came after.
int dnx_ipmc_is_fec_accessed(uint32_t trans, uint32_t npu, uint32_t fec_id, uint32_t clear, uint32_t* accessed) {
  return SDK_CALL(trans, npu, fec_id, clear).run([&](const asic::Call&) {
    const std::optional<asic::Values> fec = hw::fec.find(npu, {fec_id});
    if (!fec) return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
    *accessed = fec->number("packets") != 0 ? 1 : 0;
    if (clear != 0) {
      // Packets and bytes are reset together so that the two keep describing the same span of
      // traffic.
      hw::fec.change_where(npu, {{"fec_id", fec_id}}, [](asic::Values& entry) {
        entry.set("packets", 0);
        entry.set("bytes", 0);
      });
    }
    return BCM_E_NONE;
  });
}

int dnx_ipmc_add_ipv4_route(uint32_t trans, uint32_t npu, uint32_t vrf, uint32_t source, uint32_t source_mask,
                            uint32_t group, uint32_t group_mask, uint32_t fec_id, uint32_t replace,
                            uint32_t route_action) {
  return SDK_CALL(trans, npu, vrf, source, source_mask, group, group_mask, fec_id, replace, route_action)
      .run([&](const asic::Call& call) {
        if (!is_multicast(group)) return BCM_E_PARAM;
        // The FEC id is not part of the key, so a replace can point an existing route at another
        // FEC. Both masks are part of it, so routes that differ only in a mask are separate
        // entries.
        return call.store(asic::replace_if(replace != 0), hw::ipv4_mc_route, npu,
                          {vrf, source, source_mask, group, group_mask});
      });
}

int dnx_ipmc_delete_ipv4_route(uint32_t trans, uint32_t npu, uint32_t vrf, uint32_t source, uint32_t source_mask,
                               uint32_t group, uint32_t group_mask, uint32_t route_action) {
  return SDK_CALL(trans, npu, vrf, source, source_mask, group, group_mask, route_action).run([&](const asic::Call&) {
    // The catch-all routes have one entry for each VRF, so the source and the masks are ignored
    // here. The FEC behind them is left in place, because other VRFs on the NPU can share it.
    if (group == catchall_group) return hw::ipv4_mc_catchall.erase(npu, {vrf});
    return hw::ipv4_mc_route.erase(npu, {vrf, source, source_mask, group, group_mask});
  });
}

// Points a VRF's catch-all route at the NPU's single catch-all FEC, which the first call creates.
// Later calls ignore their own fec_id: after VRF 1 with FEC 500, a call for VRF 2 with FEC 600
// writes a route to 500.
int dnx_ipmc_prog_catchall_route(uint32_t npu, uint32_t vrf, uint32_t fec_id) {
  return SDK_CALL(npu, vrf, fec_id).run([&](const asic::Call&) {
    // The index check protects catchall_fec_id, and is_npu rejects numbers in that range that have
    // no NPU.
    if (!is_npu_index(npu) || !asic::is_npu(npu)) return BCM_E_UNIT;
    if (catchall_fec_id[npu] == 0) {
      if (const int rc = hw::fec.write(asic::Mode::insert, npu, {fec_id}, {{"catchall", 1}})) return rc;
      // Remembered only after the write succeeded, so a failed first call leaves 0 and the next
      // one tries again.
      catchall_fec_id[npu] = fec_id;
    }
    // The route is put, not inserted, so programming the same VRF again is accepted.
    return hw::ipv4_mc_catchall.write(asic::Mode::put, npu, {vrf}, {{"fec_id", catchall_fec_id[npu]}});
  });
}

int dnx_ipmc_prog_drop_route(uint32_t npu, const srv_ipmcroute_st* route) {
  return SDK_CALL(npu).run([&](const asic::Call&) {
    // The null test has to come first, as the group is read from the route. Only the NPU number is
    // given to SDK_CALL above for the same reason.
    if (route == nullptr || !is_multicast(route->mcast_grp_addr.get())) return BCM_E_PARAM;
    if (!is_npu_index(npu) || !asic::is_npu(npu)) return BCM_E_UNIT;
    // An id of 0 means that no drop FEC was made at start, so there is nothing for the route to
    // point to.
    if (drop_fec_id[npu] == 0) return BCM_E_NOT_FOUND;
    // The key has the same fields as in dnx_ipmc_add_ipv4_route, so dnx_ipmc_delete_ipv4_route
    // removes a drop route too.
    return hw::ipv4_mc_route.write(asic::Mode::insert, npu,
                                   {route->vrf.get(), route->src_ip_addr.get(), route->src_ip_mask.get(),
                                    route->mcast_grp_addr.get(), route->mcast_grp_mask.get()},
                                   {{"fec_id", drop_fec_id[npu]}, {"drop", 1}});
  });
}

// Does three jobs, chosen by its arguments in this order: attach a counter when counter is set,
// detach one when an uncompressed replace carries the compressed_source_destination bit in fec_id,
// and otherwise add or replace a route. The group is checked before all three.
int dnx_ipmc_add_ipv6_route(uint32_t trans, uint32_t npu, uint32_t vrf, const ipv6_bytes_t* group,
                            const ipv6_bytes_t* group_mask, const ipv6_bytes_t* source, const ipv6_bytes_t* source_mask,
                            uint32_t fec_id, uint32_t replace, uint32_t compressed, uint32_t counter,
                            uint16_t compressed_id) {
  return SDK_CALL(trans, npu, vrf, *group, *group_mask, *source, *source_mask, fec_id, replace, compressed, counter,
                  compressed_id)
      .run([&](const asic::Call& call) {
        if (!is_multicast(*group)) return BCM_E_PARAM;
        // Counters are keyed by the full addresses, even where the route itself is stored in
        // compressed form.
        const asic::Key full_key{vrf, *group, *group_mask, *source, *source_mask};
        if (counter != 0) return call.store(asic::Mode::put, hw::ipv6_mc_counter, npu, full_key);
        // The counter's detach names the route as its attach did; the route may have gone before it.
        if (replace != 0 && compressed == 0 && (fec_id & compressed_source_destination) != 0) {
          // The result of the erase is dropped on purpose: a detach succeeds even when the counter
          // has already gone with its route.
          hw::ipv6_mc_counter.erase(npu, full_key);
          return BCM_E_NONE;
        }
        // From here on the call is about the route itself, whose key may hold fewer addresses than
        // full_key.
        const Ipv6RouteKey key = route_key(npu, group, group_mask, source, source_mask, compressed, compressed_id);
        return call.store(asic::replace_if(replace != 0), hw::ipv6_mc_route, npu,
                          {vrf, *key.group, *key.group_mask, *key.source, *key.source_mask, key.compressed_id});
      });
}

int dnx_ipmc_delete_ipv6_route(uint32_t trans, uint32_t npu, uint32_t vrf, const ipv6_bytes_t* group,
                               const ipv6_bytes_t* group_mask, const ipv6_bytes_t* source,
                               const ipv6_bytes_t* source_mask, uint32_t compressed, uint16_t compressed_id) {
  return SDK_CALL(trans, npu, vrf, *group, *group_mask, *source, *source_mask, compressed, compressed_id)
      .run([&](const asic::Call&) {
        // A counter goes with its route.
        hw::ipv6_mc_counter.erase(npu, {vrf, *group, *group_mask, *source, *source_mask});
        // The counter above was erased under the full addresses, while the route needs the key
        // that the add built. The result is the route's alone, since a route need not have a
        // counter.
        const Ipv6RouteKey key = route_key(npu, group, group_mask, source, source_mask, compressed, compressed_id);
        return hw::ipv6_mc_route.erase(
            npu, {vrf, *key.group, *key.group_mask, *key.source, *key.source_mask, key.compressed_id});
      });
}

int dnxsdk_mc_ipv6_comp_group_entry_create(uint32_t npu, uint32_t* entry_id, uint64_t group_high, uint64_t group_low,
                                           uint64_t mask_high, uint64_t mask_low, uint32_t fec_id,
                                           uint16_t comp_group_id, uint32_t reserved_1, uint32_t reserved_2) {
  return SDK_CALL(npu, group_high, group_low, mask_high, mask_low, fec_id, comp_group_id, reserved_1, reserved_2)
      .run([&](const asic::Call& call) {
        // The id is an output, so it is not among the values given to SDK_CALL. It comes from the
        // pool comp_group_entry_ids, the same pool that the remove names.
        return call.insert_under_new_id(hw::comp_group_entry, hw::comp_group_entry_ids, npu, *entry_id);
      });
}

int dnxsdk_mc_ipv6_comp_group_entry_remove(uint32_t npu, const srv_ip6mcroute_st* route) {
  // Each NPU has its own entry id in the route. It is read before SDK_CALL so that the call shows
  // which entry was meant; a null route shows 0 and is refused inside.
  const uint32_t entry_id = route != nullptr ? route->comp_grp_entry_id[npu] : 0;
  return SDK_CALL(npu, entry_id).run([&](const asic::Call&) {
    if (route == nullptr) return BCM_E_PARAM;
    return asic::erase_with_id(hw::comp_group_entry, hw::comp_group_entry_ids, npu, entry_id);
  });
}

void bcm_ipmc_addr_t_init(bcm_ipmc_addr_t* address) {
  if (address != nullptr) *address = {};
}

int bcm_ipmc_add(uint32_t npu, bcm_ipmc_addr_t* address) {
  // Without an address there are no fields to pass on, so the call is recorded with the NPU alone
  // and answers BCM_E_PARAM. The other three functions that take this structure do the same.
  if (address == nullptr) return SDK_CALL(npu).run([](const asic::Call&) { return BCM_E_PARAM; });
  return SDK_CALL(npu, address->flags, address->mc_ip6_addr, address->mc_ip6_mask, address->s_ip_addr,
                  address->s_ip_mask, address->vid, address->group)
      .run([&](const asic::Call& call) {
        if (!is_multicast(address->mc_ip6_addr)) return BCM_E_PARAM;
        // The key holds the IPv6 group but s_ip_addr for the source, the field under which
        // bcm_ipmc_config_add files a compressed source. The group field is left out of the key,
        // so it cannot tell two routes apart.
        return call.store(
            asic::Mode::insert, hw::l2_ipv6_mc_route, npu,
            {address->vid, address->mc_ip6_addr, address->mc_ip6_mask, address->s_ip_addr, address->s_ip_mask});
      });
}

int bcm_ipmc_remove(uint32_t npu, bcm_ipmc_addr_t* address) {
  if (address == nullptr) return SDK_CALL(npu).run([](const asic::Call&) { return BCM_E_PARAM; });
  // The key must list the same five fields as the add. The multicast range is not checked here: an
  // address outside it cannot have been added and is simply not found.
  return SDK_CALL(npu, address->flags, address->mc_ip6_addr, address->mc_ip6_mask, address->s_ip_addr,
                  address->s_ip_mask, address->vid)
      .erase(hw::l2_ipv6_mc_route, npu,
             {address->vid, address->mc_ip6_addr, address->mc_ip6_mask, address->s_ip_addr, address->s_ip_mask});
}

// Bridges compress their sources apart from routers: the L2 flag selects the record as much as the id does.
int bcm_ipmc_config_add(uint32_t npu, bcm_ipmc_addr_t* address) {
  if (address == nullptr) return SDK_CALL(npu).run([](const asic::Call&) { return BCM_E_PARAM; });
  // The id is in s_ip_addr, and the IPv6 source it stands for is in s_ip6_addr. Id 5 with the L2
  // flag and id 5 without it are two records, {true, 5} and {false, 5}.
  return SDK_CALL(npu, address->flags, address->s_ip_addr, address->s_ip6_addr, address->s_ip6_mask)
      .insert(hw::source_compression, npu, {is_l2(*address), address->s_ip_addr});
}

int bcm_ipmc_config_remove(uint32_t npu, bcm_ipmc_addr_t* address) {
  if (address == nullptr) return SDK_CALL(npu).run([](const asic::Call&) { return BCM_E_PARAM; });
  // The flags must match those of the add, as the L2 bit is part of the key; the IPv6 source is
  // not compared through the key.
  return SDK_CALL(npu, address->flags, address->s_ip_addr, address->s_ip6_addr, address->s_ip6_mask)
      .erase(hw::source_compression, npu, {is_l2(*address), address->s_ip_addr});
}

int dnx_l2_ipmc_add_ipv4_route(uint32_t trans, uint32_t npu, uint32_t vsi, uint32_t source, uint32_t source_mask,
                               uint32_t group, uint32_t group_mask, uint32_t mcid, uint32_t reserved_1,
                               uint32_t reserved_2) {
  return SDK_CALL(trans, npu, vsi, source, source_mask, group, group_mask, mcid, reserved_1, reserved_2)
      .run([&](const asic::Call& call) {
        if (!is_multicast(group)) return BCM_E_PARAM;
        // The bridge's route leads straight to a multicast group by mcid, without a FEC. The mcid
        // is outside the key, so one source and group in a VSI cannot have two routes with
        // different mcids.
        return call.store(asic::Mode::insert, hw::l2_ipv4_mc_route, npu, {vsi, source, source_mask, group, group_mask});
      });
}

int dnx_l2_ipmc_delete_ipv4_route(uint32_t trans, uint32_t npu, uint32_t vsi, uint32_t source, uint32_t source_mask,
                                  uint32_t group, uint32_t group_mask, uint32_t mcid, uint32_t reserved) {
  return SDK_CALL(trans, npu, vsi, source, source_mask, group, group_mask, mcid, reserved)
      .erase(hw::l2_ipv4_mc_route, npu, {vsi, source, source_mask, group, group_mask});
}

// One entry point for three operations on the EVPN routes, which have a table of their own: the
// same VSI, source and group can also be in hw::l2_ipv4_mc_route.
int dnx_l2_ipmc_evpn_add_del_modify_ipv4_route(uint32_t trans, uint32_t npu, uint32_t vsi, uint32_t source,
                                               uint32_t source_mask, uint32_t group, uint32_t group_mask, uint32_t mcid,
                                               uint32_t op) {
  return SDK_CALL(trans, npu, vsi, source, source_mask, group, group_mask, mcid, op).run([&](const asic::Call& call) {
    const asic::Key key{vsi, source, source_mask, group, group_mask};
    // Delete is handled before the range check, so a group that is not multicast gets the table's
    // answer here and not BCM_E_PARAM.
    if (op == evpn_route_delete) return hw::l2_ipv4_mc_evpn_route.erase(npu, key);
    if (!is_multicast(group)) return BCM_E_PARAM;
    // An op that is neither delete nor add is treated as a replace.
    return call.store(op == evpn_route_add ? asic::Mode::insert : asic::Mode::replace, hw::l2_ipv4_mc_evpn_route, npu,
                      key);
  });
}

int dnxsdk_ipmcrxstats_add(uint32_t trans, uint32_t npu, uint32_t vrf, uint32_t source, uint32_t source_mask,
                           uint32_t group, uint32_t group_mask, uint32_t counter_id, uint32_t fec_id, uint32_t type) {
  // The counter is keyed by the same five fields as an IPv4 route but lives in its own table. No
  // route is looked up, so the two can be added and deleted in either order.
  return SDK_CALL(trans, npu, vrf, source, source_mask, group, group_mask, counter_id, fec_id, type)
      .insert(hw::ipv4_mc_rx_counter, npu, {vrf, source, source_mask, group, group_mask});
}

int dnxsdk_ipmcrxstats_delete(uint32_t trans, uint32_t npu, uint32_t vrf, uint32_t source, uint32_t source_mask,
                              uint32_t group, uint32_t group_mask, uint32_t counter_id, uint32_t fec_id) {
  // The counter and FEC ids are not in the key: the route's fields alone select the entry.
  return SDK_CALL(trans, npu, vrf, source, source_mask, group, group_mask, counter_id, fec_id)
      .erase(hw::ipv4_mc_rx_counter, npu, {vrf, source, source_mask, group, group_mask});
}

int dnxsdk_ip6mcrxstats_add(uint32_t trans, uint32_t npu, uint32_t route_word, uint64_t first_high, uint64_t first_low,
                            uint32_t destination, ipv6_bytes_t second, uint16_t route_flags, uint32_t counter_id,
                            uint32_t type) {
  // The first address arrives as two 64-bit halves and the second as a whole, and the key keeps
  // them in that shape. destination and route_flags are left out of it.
  return SDK_CALL(trans, npu, route_word, first_high, first_low, destination, second, route_flags, counter_id, type)
      .insert(hw::ipv6_mc_rx_counter, npu, {route_word, first_high, first_low, second});
}

int dnxsdk_ip6mcrxstats_delete(uint32_t trans, uint32_t npu, uint32_t route_word, uint64_t first_high,
                               uint64_t first_low, uint32_t destination, ipv6_bytes_t second, uint16_t route_flags,
                               uint32_t counter_id) {
  // The key must be split just as in the add. A delete with another destination, flags or counter
  // id still removes the same entry.
  return SDK_CALL(trans, npu, route_word, first_high, first_low, destination, second, route_flags, counter_id)
      .erase(hw::ipv6_mc_rx_counter, npu, {route_word, first_high, first_low, second});
}
