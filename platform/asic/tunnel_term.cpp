/*
 * Keeps tunnel terminators, IPv4 and IPv6 `tt` entries, L3 ingress interfaces, and a count of the
 * tunnels that use each MTU on a port. Terminators are keyed by their whole match, and two sets of
 * create and delete calls work on that one table. The `tt` entries are keyed by an id from a pool
 * that both families share, so their deletes must first find the id from the match, then free it,
 * then erase the entry. Each call works on the one NPU it is given.
 */
#include "asic/tunnel_term.h"

#include "asic/call.h"
#include "sdk/tunnel_term.h"

using asic::Call;
using asic::Mode;
using asic::Values;

namespace {

// The nine-part key of a terminator. Create, find and erase must pass the same parts in the same
// order to reach the same entry. The addresses of both families are in it, so the fields of the
// family not in use count too and must have the same values in a delete as in the create; starting
// from a cleared struct ensures that.
#define TERMINATOR_MATCH(t) \
  { t->vrf, t->sip, t->sip_mask, t->dip, t->dip_mask, t->sip6, t->sip6_mask, t->dip6, t->dip6_mask }

// Changes the number of tunnels that use an MTU on a port, where a missing entry stands for 0.
// With two tunnels on MTU 1500, a change of -1 stores 1, the next erases the entry, and a third
// returns BCM_E_NOT_FOUND and writes nothing.
int count_mtu(uint32_t npu, uint32_t port, uint32_t mtu, int64_t change) {
  const std::optional<Values> entry = hw::tunnel_port_mtu.find(npu, {port, mtu});
  const int64_t tunnels = (entry ? entry->number("tunnels") : 0) + change;
  if (tunnels < 0) return BCM_E_NOT_FOUND;
  // An entry is never stored with a count of 0, so its presence means that some tunnel uses the
  // MTU.
  if (tunnels == 0) return hw::tunnel_port_mtu.erase(npu, {port, mtu});
  return hw::tunnel_port_mtu.write(Mode::put, npu, {port, mtu}, {{"tunnels", tunnels}});
}

// An entry of either family that has this match, or null.
std::optional<uint32_t> id_where(asic::Table& table, uint32_t npu, const Values& match) {
  const std::vector<Values> found = table.entries_where(npu, match);
  if (found.empty()) return std::nullopt;
  // When several entries match, the first one is taken.
  return static_cast<uint32_t>(found.front().number("id"));
}

// The library passes the id that the first NPU chose to the others, which then hold it too.
int create_entry(const Call& call, asic::Table& table, uint32_t npu, uint32_t* id, bool replace) {
  // A replace works on an entry whose id was taken by its create, so it leaves the pool alone and
  // needs the caller's `*id` to be that id.
  if (replace) return call.store(Mode::replace, table, npu, {*id});
  // The write is passed as a function that reads `*id` when it runs, so it stores the entry under
  // the id settled on by then, not the value on entry.
  return hw::tt_ids.write_with_id(npu, *id, [&] { return call.store(Mode::insert, table, npu, {*id}); });
}

int delete_entry(asic::Table& table, uint32_t npu, const Values& match) {
  const std::optional<uint32_t> id = id_where(table, npu, match);
  // An unknown NPU has no entries either, so the empty lookup is split into the two errors here.
  if (!id) return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
  // A refused free leaves the entry.
  if (hw::tt_ids.covers(*id)) {
    // The id is read from the entry, so the lookup has to come before both this and the erase.
    if (const int rc = hw::tt_ids.free(npu, *id)) return rc;
  }
  return table.erase(npu, {*id});
}

}  // namespace

void bcm_tunnel_terminator_t_init(bcm_tunnel_terminator_t* terminator) { *terminator = {}; }
void bcm_l3_ingress_t_init(bcm_l3_ingress_t* ingress) { *ingress = {}; }

int dnxsdk_tunnel_term_create(uint32_t npu, const bcm_tunnel_terminator_t* terminator, uint32_t decap_fec_id,
                              uint32_t term_attr_1, uint32_t term_attr_2, uint32_t term_attr_3,
                              uint32_t redirect_fec_id, uint32_t recycle_rif, bool replace) {
  const bcm_tunnel_terminator_t* t = terminator;
  // The match is not among the values listed here, as it goes in as the entry's key.
  return SDK_CALL(npu, t->flags, t->type, t->type_attr_1, t->type_attr_2, t->dip6_match, t->tunnel_id, t->tunnel_if,
                  decap_fec_id, term_attr_1, term_attr_2, term_attr_3, redirect_fec_id, recycle_rif, replace)
      .write(replace ? Mode::replace : Mode::insert, hw::tunnel_terminator, npu, TERMINATOR_MATCH(t));
}

// The type and the flags, which hold the family, select the lookup that holds a terminator, as its match does.
int dnxsdk_tunnel_term_delete(uint32_t npu, const bcm_tunnel_terminator_t* terminator, uint32_t recycle_rif,
                              uint32_t term_attr) {
  const bcm_tunnel_terminator_t* t = terminator;
  return SDK_CALL(npu, t->flags, t->type, t->type_attr_1, t->type_attr_2, t->dip6_match, t->tunnel_id, t->tunnel_if,
                  recycle_rif, term_attr)
      .run([&](const Call&) {
        const std::optional<Values> entry = hw::tunnel_terminator.find(npu, TERMINATOR_MATCH(t));
        // Flags and type are not part of the key, so they are compared here: a terminator with the
        // same match but another type stays, and the caller gets BCM_E_NOT_FOUND. Without an entry
        // the test is passed over and the erase reports the result.
        if (entry && (entry->number("flags") != t->flags || entry->number("type") != t->type)) return BCM_E_NOT_FOUND;
        return hw::tunnel_terminator.erase(npu, TERMINATOR_MATCH(t));
      });
}

int dnxsdk_tunnel_term_get(uint32_t npu, bcm_tunnel_terminator_t* terminator) {
  bcm_tunnel_terminator_t* t = terminator;
  return SDK_CALL(npu, t->tunnel_id).run([&](const Call&) {
    const std::optional<Values> entry = hw::tunnel_terminator.find(npu, TERMINATOR_MATCH(t));
    if (!entry) return BCM_E_NOT_FOUND;
    // Only the tunnel id is filled in. The match fields are the caller's input and the others stay
    // as they were, also when nothing is found.
    t->tunnel_id = static_cast<uint32_t>(entry->number("tunnel_id"));
    return BCM_E_NONE;
  });
}

// Shares its table with dnxsdk_tunnel_term_create, so a match that is already there is refused,
// whichever of the two calls made it.
int bcm_tunnel_terminator_create(uint32_t npu, const bcm_tunnel_terminator_t* terminator) {
  const bcm_tunnel_terminator_t* t = terminator;
  return SDK_CALL(npu, t->flags, t->type, t->tunnel_id, t->tunnel_if, t->fec_id, std::span(t->qos_attrs), t->lif_attr)
      .insert(hw::tunnel_terminator, npu, TERMINATOR_MATCH(t));
}

int bcm_tunnel_terminator_delete(uint32_t npu, const bcm_tunnel_terminator_t* terminator) {
  const bcm_tunnel_terminator_t* t = terminator;
  // Goes by the match alone: unlike dnxsdk_tunnel_term_delete, it does not compare the flags or
  // the type.
  return SDK_CALL(npu, t->tunnel_id).erase(hw::tunnel_terminator, npu, TERMINATOR_MATCH(t));
}

int bcm_l3_ingress_create(uint32_t npu, const bcm_l3_ingress_t* ingress, uint32_t* intf_id) {
  // The interface id is an input in spite of its pointer: the caller must set it before the call,
  // and it becomes the key. A second call for the same id rewrites the entry.
  return SDK_CALL(npu, ingress->flags, ingress->vrf, *intf_id).put(hw::l3_ingress, npu, {*intf_id});
}

int dnxsdk_tunnel_port_mtu_update(uint32_t npu, uint32_t port, uint32_t old_mtu, uint32_t new_mtu) {
  return SDK_CALL(npu, port, old_mtu, new_mtu).run([&](const Call&) {
    // With both MTUs 0 nothing below would touch a table, so an unknown NPU has to be caught here.
    if (!asic::is_npu(npu)) return BCM_E_UNIT;
    // An MTU of 0 stands for none. Going from 1500 to 9000 takes one tunnel off the first count
    // and adds one to the second; 0 to 1500 only adds, and 1500 to 0 only takes off. If the old
    // MTU has no count, the call fails before the new one is touched.
    if (old_mtu != 0) {
      if (const int rc = count_mtu(npu, port, old_mtu, -1)) return rc;
    }
    return new_mtu != 0 ? count_mtu(npu, port, new_mtu, +1) : BCM_E_NONE;
  });
}

int dnxsdk_tt_ipv4_create(uint32_t npu, uint32_t trans, uint32_t entry_key, uint32_t word_1, uint32_t word_2,
                          uint32_t word_3, uint32_t word_4, uint32_t rif, uint32_t vrf, uint32_t entry_attr,
                          uint32_t mode_flag, uint32_t* id, bool replace) {
  return SDK_CALL(npu, trans, entry_key, word_1, word_2, word_3, word_4, rif, vrf, entry_attr, mode_flag, replace)
      .run([&](const Call& call) { return create_entry(call, hw::tt_ipv4, npu, id, replace); });
}

int dnxsdk_tt_ipv4_delete(uint32_t npu, uint32_t trans, uint32_t entry_key, uint32_t word_1, uint32_t word_2,
                          uint32_t word_3, uint32_t word_4, uint32_t rif, uint32_t entry_attr, uint32_t mode_flag) {
  return SDK_CALL(npu, trans, entry_key, word_1, word_2, word_3, word_4, rif, entry_attr, mode_flag)
      .run([&](const Call&) {
        // The key and the four words find the entry; `rif`, `entry_attr` and `mode_flag` do not
        // narrow the search.
        return delete_entry(
            hw::tt_ipv4, npu,
            {{"entry_key", entry_key}, {"word_1", word_1}, {"word_2", word_2}, {"word_3", word_3}, {"word_4", word_4}});
      });
}

int dnxsdk_tt_ipv4_get(uint32_t npu, uint32_t entry_key, uint32_t word_1, uint32_t word_2, uint32_t word_3,
                       uint32_t word_4, uint32_t rif, uint32_t id, uint32_t entry_attr, uint32_t mode_flag) {
  // The entry is read under its id and its match, as both select it.
  return SDK_CALL(npu, entry_key, word_1, word_2, word_3, word_4, rif, id, entry_attr, mode_flag).run([&](const Call&) {
    const Values match{{"id", id},         {"entry_key", entry_key}, {"word_1", word_1},
                       {"word_2", word_2}, {"word_3", word_3},       {"word_4", word_4}};
    return hw::tt_ipv4.entries_where(npu, match).empty() ? BCM_E_NOT_FOUND : BCM_E_NONE;
  });
}

int dnxsdk_tt_ipv6_create(uint32_t npu, uint32_t trans, uint32_t entry_key, ipv6_bytes_t address_1,
                          ipv6_bytes_t address_2, ipv6_bytes_t address_3, ipv6_bytes_t address_4, uint32_t rif,
                          uint32_t vrf, uint32_t* id, bool replace) {
  return SDK_CALL(npu, trans, entry_key, address_1, address_2, address_3, address_4, rif, vrf, replace)
      .run([&](const Call& call) { return create_entry(call, hw::tt_ipv6, npu, id, replace); });
}

int dnxsdk_tt_ipv6_delete(uint32_t npu, uint32_t trans, uint32_t entry_key, ipv6_bytes_t address_1,
                          ipv6_bytes_t address_2, ipv6_bytes_t address_3, ipv6_bytes_t address_4, uint32_t rif) {
  return SDK_CALL(npu, trans, entry_key, address_1, address_2, address_3, address_4, rif).run([&](const Call&) {
    // As for IPv4, `rif` takes no part in the match.
    return delete_entry(hw::tt_ipv6, npu,
                        {{"entry_key", entry_key},
                         {"address_1", address_1},
                         {"address_2", address_2},
                         {"address_3", address_3},
                         {"address_4", address_4}});
  });
}

int dnxsdk_tt_ipv6_get(uint32_t npu, uint32_t entry_key, ipv6_bytes_t address_1, ipv6_bytes_t address_2,
                       ipv6_bytes_t address_3, ipv6_bytes_t address_4, uint32_t rif) {
  return SDK_CALL(npu, entry_key, address_1, address_2, address_3, address_4, rif).run([&](const Call&) {
    // This get has no id to go by, so an entry with the same key and addresses is enough, whereas
    // the IPv4 get also requires the id to agree.
    const bool found = !hw::tt_ipv6
                            .entries_where(npu, {{"entry_key", entry_key},
                                                 {"address_1", address_1},
                                                 {"address_2", address_2},
                                                 {"address_3", address_3},
                                                 {"address_4", address_4}})
                            .empty();
    return found ? BCM_E_NONE : BCM_E_NOT_FOUND;
  });
}
