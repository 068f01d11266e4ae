/*
 * Keeps the multicast groups of an NPU: egress groups with their replications, ingress groups with
 * their LIFs, and the EVPN, BVI-recycle and mesh rows beside them. A batch takes two steps: an
 * ole_batch call packs one replication into a caller's buffer, and dnx_multicast_repl_batch later
 * empties the group and writes the buffer's entries. The single adds and removes work on the same
 * egress_member table directly. A group must be created before it takes replications, whereas the
 * EVPN and BVI updates do not look for it. Destroying a group also removes the member rows stored
 * under its mcid.
 */
#include "asic/multicast.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "asic/call.h"
#include "asic/generation.h"
#include "sdk/multicast.h"

namespace {

// What a batch entry holds: one replication of an egress group.
struct Replication {
  // The five words from here to l2_encap_id form the member's key together with the mcid; the
  // fields after them are stored as values.
  uint32_t intf;
  uint32_t rif;
  // Stays 0 in an L3 replication, as rif does in an L2 one, so both kinds fit the same key.
  uint32_t domain;
  uint32_t encap_id;
  uint32_t l2_encap_id;
  uint32_t port;
  uint32_t l3_arg;
  uint32_t option_value;
  uint8_t is_l2;
  uint8_t option_flag;
  uint8_t use_short_port;
  uint8_t domain_flag;
};
// Batch buffers are walked in steps of this struct's size: eight words and four bytes, 36 in all.
// A field added without changing replication_entry_size stops the build here.
static_assert(sizeof(Replication) == replication_entry_size);

// A single add of a replication that the group holds is refused; a batch writes its entries into a group it has
// just emptied.
int write_member(uint32_t npu, uint32_t mcid, const Replication& member, asic::Mode mode = asic::Mode::put) {
  // Keeps replications from being stored under an mcid that has no egress group, where no group
  // delete would reach them.
  if (!hw::egress_mcid.contains(npu, {mcid})) return BCM_E_NOT_FOUND;
  // The port is a value and not part of the key, so two replications that differ only in port are
  // one member: a put of the second overwrites the first, and an insert is refused.
  return hw::egress_member.write(mode, npu,
                                 {mcid, member.intf, member.rif, member.domain, member.encap_id, member.l2_encap_id},
                                 {{"port", member.port},
                                  {"l2", member.is_l2},
                                  {"l3_arg", member.l3_arg},
                                  {"option_flag", member.option_flag},
                                  {"option_value", member.option_value},
                                  {"use_short_port", member.use_short_port},
                                  {"domain_flag", member.domain_flag}});
}

// The replication is selected by every member of its key; one that the group does not hold is refused.
int erase_member(uint32_t npu, uint32_t mcid, const Replication& member) {
  if (!asic::is_npu(npu)) return BCM_E_UNIT;
  // Only the key fields are read, so callers leave the port, l3_arg and the options of `member` at
  // 0.
  return hw::egress_member.erase(npu,
                                 {mcid, member.intf, member.rif, member.domain, member.encap_id, member.l2_encap_id});
}

// The entry travels as raw bytes, which dnx_multicast_repl_batch copies back into the same struct.
// Copying with memcpy puts no alignment demand on the caller's buffer.
int fill_entry(void* entry, const Replication& member) {
  if (entry == nullptr) return BCM_E_PARAM;
  std::memcpy(entry, &member, sizeof member);
  return BCM_E_NONE;
}

// Shared by both ways of deleting an ingress group. The group goes first, and a refusal there
// leaves member rows alone, which can exist without a group because the EVPN and BVI updates do
// not ask for one. The number itself stays allocated until dnxsdk_free_ingress_mcid returns it.
int destroy_ingress_group(uint32_t npu, uint32_t mcid) {
  if (const int rc = hw::ingress_mcid.erase(npu, {mcid})) return rc;
  hw::ingress_member.erase_where(npu, {{"mcid", mcid}});
  hw::bvi_recycle_member.erase_where(npu, {{"mcid", mcid}});
  return BCM_E_NONE;
}

}  // namespace

// `kind` is not part of the key, so an mcid exists once per NPU whatever its kind, and a second
// create is refused.
int dnx_ipmc_mc_id_create(uint32_t trans, uint32_t npu, uint32_t mcid, uint32_t kind) {
  return SDK_CALL(trans, npu, mcid, kind).insert(hw::egress_mcid, npu, {mcid});
}

int dnx_ipmc_mc_id_delete(uint32_t trans, uint32_t npu, uint32_t mcid, uint32_t kind, uint32_t ingress) {
  return SDK_CALL(trans, npu, mcid, kind, ingress).run([&](const asic::Call&) {
    // Any value other than mcid_egress selects the ingress group; `kind` has no say in it.
    if (ingress != mcid_egress) return destroy_ingress_group(npu, mcid);
    if (const int rc = hw::egress_mcid.erase(npu, {mcid})) return rc;
    // Members are found by mcid alone, so rows left here would turn up again in a group created
    // later under the same number.
    hw::egress_member.erase_where(npu, {{"mcid", mcid}});
    hw::evpn_tunnel_member.erase_where(npu, {{"mcid", mcid}});
    return BCM_E_NONE;
  });
}

// Ingress groups have a table of their own, so one mcid may name an ingress and an egress group on
// the same NPU.
int dnx_ipmc_ingress_mc_id_create(uint32_t trans, uint32_t npu, uint32_t mcid, uint32_t kind) {
  return SDK_CALL(trans, npu, mcid, kind).insert(hw::ingress_mcid, npu, {mcid});
}

int bcm_multicast_destroy(uint32_t npu, uint32_t mcid) {
  return SDK_CALL(npu, mcid).run([&](const asic::Call&) { return destroy_ingress_group(npu, mcid); });
}

// The number comes from the pool of NPU 0 wherever the group will be created, so one number can
// serve several NPUs. This call makes no group; dnx_ipmc_ingress_mc_id_create does that for each
// NPU.
int dnxsdk_alloc_ingress_mcid(uint32_t* mcid, uint32_t trans) {
  return SDK_CALL(trans).run([&](const asic::Call&) { return hw::ingress_mcid_ids.allocate(/*npu=*/0, *mcid); });
}

// Has to name NPU 0, as the allocation does. Groups that still use the number are not looked for,
// so they are destroyed by their own calls.
int dnxsdk_free_ingress_mcid(uint32_t mcid, uint32_t trans) {
  return SDK_CALL(mcid, trans).run([&](const asic::Call&) { return hw::ingress_mcid_ids.free(/*npu=*/0, mcid); });
}

int dnxsdk_l2_multicast_ingress_add(uint32_t trans, uint32_t npu, uint32_t mcid, uint32_t port, uint32_t encap) {
  return SDK_CALL(trans, npu, mcid, port, encap).run([&](const asic::Call& call) {
    // A failed lookup does not tell a missing group from a missing NPU, so the NPU number decides
    // which error is returned.
    if (!hw::ingress_mcid.contains(npu, {mcid})) return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
    // The encapsulation fills the key's lif column and the port is left out of the key, so a
    // second add of the same encapsulation is refused even with another port.
    return call.store(asic::Mode::insert, hw::ingress_member, npu, {mcid, encap});
  });
}

// The member is selected by mcid and encap; `port` does not take part.
int dnxsdk_l2_multicast_ingress_delete(uint32_t trans, uint32_t npu, uint32_t mcid, uint32_t port, uint32_t encap) {
  return SDK_CALL(trans, npu, mcid, port, encap).run([&](const asic::Call&) {
    return hw::ingress_member.erase(npu, {mcid, encap});
  });
}

// Packs an L3 replication and writes nothing to the NPU. Fields not named here become 0, is_l2 and
// domain among them, and `flags` does not reach the entry. Both `port` and `encap_id` are
// dereferenced, so neither may be null.
int dnx_l3_ipmc_ole_batch(uint32_t trans, uint32_t npu, uint32_t mcid, uint32_t intf, uint32_t rif, uint32_t* port,
                          uint32_t flags, uint32_t* encap_id, uint32_t l3_arg, void* entry) {
  return SDK_CALL(trans, npu, mcid, intf, rif, *port, flags, *encap_id, l3_arg).run([&](const asic::Call&) {
    return fill_entry(entry, {.intf = intf, .rif = rif, .encap_id = *encap_id, .port = *port, .l3_arg = l3_arg});
  });
}

// The L2 counterpart: it sets the domain and l2_encap_id, and leaves rif and encap_id at 0. The
// entry keeps the low 8 bits of option_flag.
int dnx_l2_ipmc_ole_batch(uint32_t trans, uint32_t ip_list, uint32_t npu, uint32_t mcid, uint32_t intf,
                          uint32_t l2_domain, uint32_t reserved, uint32_t l2_encap_id, uint32_t* port, uint32_t flags,
                          uint32_t option_flag, uint32_t option_value, void* entry, uint8_t use_short_port,
                          uint8_t domain_flag, uint32_t domain_arg) {
  return SDK_CALL(trans, ip_list, npu, mcid, intf, l2_domain, reserved, l2_encap_id, *port, flags, option_flag,
                  option_value, use_short_port, domain_flag, domain_arg)
      .run([&](const asic::Call&) {
        return fill_entry(entry, {.intf = intf,
                                  .domain = l2_domain,
                                  .l2_encap_id = l2_encap_id,
                                  .port = *port,
                                  .option_value = option_value,
                                  .is_l2 = 1,
                                  .option_flag = static_cast<uint8_t>(option_flag),
                                  .use_short_port = use_short_port,
                                  .domain_flag = domain_flag});
      });
}

// The entries replace the group's replications, which a call without entries therefore empties.
int dnx_multicast_repl_batch(uint32_t npu, uint32_t mcid, uint32_t count, const void* entries) {
  return SDK_CALL(npu, mcid, count).run([&](const asic::Call&) {
    if (!hw::egress_mcid.contains(npu, {mcid})) return BCM_E_NOT_FOUND;
    // A null buffer is accepted only with a count of 0. The check stands before the erase, so a
    // refused call leaves the group's replications as they were.
    if (count != 0 && entries == nullptr) return BCM_E_PARAM;
    // Without this, old replications whose keys are not in the new batch would stay in the group.
    hw::egress_member.erase_where(npu, {{"mcid", mcid}});
    for (uint32_t i = 0; i < count; ++i) {
      Replication member{};
      // Entry i starts at byte i * 36, so the third one, i = 2, starts at byte 72.
      std::memcpy(&member, static_cast<const char*>(entries) + i * sizeof member, sizeof member);
      // Stops at the first failure. The entries written before it stay, and the old replications
      // are already gone, so a caller that retries sends the whole batch again.
      if (const int rc = write_member(npu, mcid, member)) return rc;
    }
    return BCM_E_NONE;
  });
}

int dnx_l3_j2_ipmc_ole_add(uint32_t trans, uint32_t npu, uint32_t mcid, uint32_t intf, uint32_t rif, uint32_t* port,
                           uint32_t flags, uint32_t* encap_id, uint32_t l3_arg, uint32_t reserved) {
  return SDK_CALL(trans, npu, mcid, intf, rif, *port, flags, *encap_id, l3_arg, reserved).run([&](const asic::Call&) {
    // The check of the unit comes first, so a unit that it refuses is answered before the group is
    // looked up.
    if (const int rc = asic::unit_of_form(npu, /*gen2_form=*/true)) return rc;
    return write_member(npu, mcid, {.intf = intf, .rif = rif, .encap_id = *encap_id, .port = *port, .l3_arg = l3_arg},
                        asic::Mode::insert);
  });
}

int dnx_l2_j2_ipmc_ole_add(uint32_t trans, uint32_t ip_list, uint32_t npu, uint32_t mcid, uint32_t intf,
                           uint32_t l2_domain, uint32_t reserved, uint32_t l2_encap_id, uint32_t* port,
                           uint32_t* encap_id, uint32_t flags, uint32_t option_flag, uint32_t option_value,
                           uint32_t l2_encap_word, uint32_t domain_flag, uint32_t domain_arg) {
  // A null encap_id counts as 0. That 0 becomes part of the member's key, so the matching remove
  // has to pass 0 as well.
  const uint32_t encap = encap_id != nullptr ? *encap_id : 0;
  return SDK_CALL(trans, ip_list, npu, mcid, intf, l2_domain, reserved, l2_encap_id, *port, encap, flags, option_flag,
                  option_value, l2_encap_word, domain_flag, domain_arg)
      .run([&](const asic::Call&) {
        if (const int rc = asic::unit_of_form(npu, /*gen2_form=*/true)) return rc;
        // l2_encap_word and domain_arg are given to SDK_CALL but do not reach the stored member,
        // and use_short_port stays 0.
        return write_member(npu, mcid,
                            {.intf = intf,
                             .domain = l2_domain,
                             .encap_id = encap,
                             .l2_encap_id = l2_encap_id,
                             .port = *port,
                             .option_value = option_value,
                             .is_l2 = 1,
                             .option_flag = static_cast<uint8_t>(option_flag),
                             .domain_flag = static_cast<uint8_t>(domain_flag)},
                            asic::Mode::insert);
      });
}

// The caller repeats the intf, rif and encap_id of the add. The domain and l2_encap_id stay 0, as
// the L3 add left them, and the port selects nothing although it is read.
int dnx_l3_ipmc_ole_remove(uint32_t trans, uint32_t npu, uint32_t mcid, uint32_t intf, uint32_t rif, uint32_t* port,
                           uint32_t flags, uint32_t encap_id, uint32_t l3_arg, uint32_t reserved) {
  return SDK_CALL(trans, npu, mcid, intf, rif, *port, flags, encap_id, l3_arg, reserved).run([&](const asic::Call&) {
    return erase_member(npu, mcid, {.intf = intf, .rif = rif, .encap_id = encap_id});
  });
}

// A member written by an L2 batch has encap_id 0, because dnx_l2_ipmc_ole_batch sets none, so its
// remove passes 0 here.
int dnx_l2_ipmc_ole_remove(uint32_t trans, uint32_t ip_list, uint32_t npu, uint32_t mcid, uint32_t intf,
                           uint32_t l2_domain, uint32_t reserved, uint32_t l2_encap_id, uint32_t* port, uint32_t flags,
                           uint32_t option_flag, uint32_t option_value, uint32_t encap_id, uint32_t domain_flag,
                           uint32_t domain_arg) {
  return SDK_CALL(trans, ip_list, npu, mcid, intf, l2_domain, reserved, l2_encap_id, *port, flags, option_flag,
                  option_value, encap_id, domain_flag, domain_arg)
      .run([&](const asic::Call&) {
        return erase_member(npu, mcid,
                            {.intf = intf, .domain = l2_domain, .encap_id = encap_id, .l2_encap_id = l2_encap_id});
      });
}

// These adds find a member that is there without failing: a list or route write that failed on one NPU is repeated
// on every NPU, and adds the member again where the first attempt put it. Nor do they need the group: a snooping
// route's update adds its EVPN tunnel LIFs to its new egress MCID before it makes that MCID.
int dnxsdk_update_evpn_tunnel_lif_to_ingress_fgid(uint32_t trans, uint32_t npu, uint32_t evpn_encap_id,
                                                  uint32_t ingress_mcid, uint32_t add) {
  return SDK_CALL(trans, npu, evpn_encap_id, ingress_mcid, add).run([&](const asic::Call& call) {
    // The tunnel's encapsulation goes into the lif column of ingress_member, the table that
    // dnxsdk_l2_multicast_ingress_add fills. The same mcid and encapsulation are therefore one row
    // for both calls, and either delete removes it.
    if (add != 0) return call.store(asic::Mode::put, hw::ingress_member, npu, {ingress_mcid, evpn_encap_id});
    return hw::ingress_member.erase(npu, {ingress_mcid, evpn_encap_id});
  });
}

// Any op other than mcolist_add removes the row. The key uses the egress mcid; the ingress one is
// passed along without selecting anything.
int dnxsdk_update_evpn_tunnel_lif_to_mcolist(uint32_t trans, uint32_t bridge_id, uint32_t npu, uint32_t ingress_mcid,
                                             uint32_t egress_mcid, uint32_t op) {
  return SDK_CALL(trans, bridge_id, npu, ingress_mcid, egress_mcid, op).run([&](const asic::Call& call) {
    if (op == mcolist_add) return call.store(asic::Mode::put, hw::evpn_tunnel_member, npu, {egress_mcid, bridge_id});
    return hw::evpn_tunnel_member.erase(npu, {egress_mcid, bridge_id});
  });
}

// Keyed by the ingress mcid, so these rows go when the ingress group is destroyed and not with an
// egress group.
int dnxsdk_update_bvi_recycle_lif_to_mcolist(uint32_t trans, uint32_t bridge_id, uint32_t npu, uint32_t ingress_mcid,
                                             uint32_t op, uint32_t flags, uint64_t bridge_handle) {
  return SDK_CALL(trans, bridge_id, npu, ingress_mcid, op, flags, bridge_handle).run([&](const asic::Call& call) {
    if (op == mcolist_add) return call.store(asic::Mode::put, hw::bvi_recycle_member, npu, {ingress_mcid, bridge_id});
    return hw::bvi_recycle_member.erase(npu, {ingress_mcid, bridge_id});
  });
}

// A mask without NPUs sets the group up with neither side, also at its create: so a clear finds no group without
// failing.
int dnx_meshmc_setup_mesh(uint32_t npu, uint32_t reserved, uint32_t mcid, uint32_t local, uint32_t others) {
  return SDK_CALL(npu, reserved, mcid, local, others).run([&](const asic::Call& call) {
    // The mcid is the whole key, so a repeated setup overwrites the group's earlier masks.
    if (local != 0 || others != 0) return call.store(asic::Mode::put, hw::mesh_group, npu, {mcid});
    // Only an unknown NPU is reported; any other answer of the erase becomes success.
    return hw::mesh_group.erase(npu, {mcid}) == BCM_E_UNIT ? BCM_E_UNIT : BCM_E_NONE;
  });
}

int dnxsdk_ipmc_mcid_get_sdk_state(uint32_t unit, uint32_t mcid, uint32_t flags, uint64_t options, char** text) {
  return SDK_CALL(unit, mcid, flags, options).run([&](const asic::Call&) {
    if (text == nullptr) return BCM_E_PARAM;
    if (!hw::egress_mcid.contains(unit, {mcid})) return BCM_E_NOT_FOUND;
    std::ostringstream state;
    state << "MCID " << mcid << " on NPU " << unit << "\n";
    for (const asic::Values& member : hw::egress_member.entries_where(unit, {{"mcid", mcid}})) state << member << "\n";
    *text = strdup(state.str().c_str());
    // strdup returns null when memory runs out. Otherwise the text belongs to the caller, who
    // releases it with free.
    return *text != nullptr ? BCM_E_NONE : BCM_E_MEMORY;
  });
}

// Touches no table: the arguments only describe the call, and there is no result to hand back.
void dnx_mcid_ing_egr_resource_stats_update(uint32_t npu, uint32_t operation, int sdk_result, uint32_t kind,
                                            uint32_t ingress, uint32_t count) {
  SDK_CALL(npu, operation, sdk_result, kind, ingress, count).succeed();
}
