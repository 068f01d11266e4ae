// VRRP scale: a virtual router is a TCAM entry for each VLAN domain, virtual MAC and ethertype on an NPU. The L2 port
// that uses an entry remembers it in its lists, a "VRRP_LIST" of groups each with an "ENTRY_LIST" of entries, and
// counts its VRIDs of each family; a port takes VRRP traffic only while it has some.
#include "l2/vrrp_scale.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "common/message.h"
#include "common/npu.h"
#include "common/objects.h"
#include "common/trace.h"
#include "common/undo.h"
#include "services/errmsg.h"
#include "tables/l2intf.h"
#include "tuk/bridge.h"

namespace {

constexpr uint32_t list_capacity = 255;
constexpr uint32_t list_node_size = 20;
constexpr uint32_t max_dump_records = 255;
// The 255 records of 20 bytes end exactly here, 255 * 20 = 5100, so the count follows them without
// a gap.
constexpr size_t dump_count_offset = 5100;

// Null both for a port that never had a list and for one whose list field was set back to null. A
// caller that must tell the two apart asks `is_set()` itself, as drop_entries does.
list_handle_t vrid_list_of(const srv_l2port_st& port) {
  return port.intf_vrid_list.is_set() ? static_cast<list_handle_t>(port.intf_vrid_list.get()) : nullptr;
}

// The list compares whole nodes, so the group number is wrapped in a probe node of which
// srv_vrid_compare reads only `group`. `vrids` must not be null; the callers check that first.
vrrp_vrid_node_t* find_group(list_handle_t vrids, uint16_t group) {
  const vrrp_vrid_node_t probe{.entries = nullptr, .group = group};
  return static_cast<vrrp_vrid_node_t*>(list_lookup_default(vrids, 0, &probe, srv_vrid_compare));
}

vrrp_entry_node_t* find_entry(const vrrp_vrid_node_t& node, const vrrp_tcam_key_t& key) {
  // A node's `key` points to a mutable key, so the probe needs a copy of the caller's const one.
  // The copy only has to live as long as the lookup.
  vrrp_tcam_key_t copy = key;
  const vrrp_entry_node_t probe{.hw_id = {}, .npu_count = 0, .key = &copy};
  return static_cast<vrrp_entry_node_t*>(list_lookup_default(node.entries, 0, &probe, srv_vrrp_entry_list_cmp));
}

// The node holds its key by a raw pointer, so the key has to be deleted by hand. The node must be
// out of its list before this runs, or the list would keep a dangling pointer.
void free_entry(vrrp_entry_node_t* entry) {
  delete entry->key;
  delete entry;
}

// The port with its lists, and a key object that carries the changes.
struct PortLookup {
  KeyObject<srv_l2port_st> port;
  // Declared after `port` because members are initialised in that order and the read fills `port`.
  // The object's contents count only once `rc` is found to be result_ok.
  tuk_gulvatno rc;

  explicit PortLookup(uint32_t intf) : port({.intf = intf}), rc(tuk_srv_l2port_get(port)) {}
};

// A count that was never set reads as no VRIDs.
uint32_t count_of(const vog::Field<uint16_t>& count) { return count.value_or(0); }

// Deletes the entry on the NPU, where the NPU holds it. Answers whether no NPU holds it any more.
bool delete_on_npu(vrrp_entry_node_t& entry, uint32_t npu) {
  // An NPU out of range, or one without an id here, changes nothing, but the answer below is still
  // worked out from all the ids. An entry that no NPU holds therefore answers true, and the caller
  // frees it.
  if (npu < max_npus && entry.hw_id[npu] != 0) {
    if (const int rc = dnxsdk_del_vrrp_tcam_entry(npu, &entry); rc < 0)
      TRACE(VOG_VRRPSCALE_ERROR__, "TCAM entry not deleted", npu, entry.hw_id[npu], rc);
    entry.hw_id[npu] = 0;
    if (entry.npu_count > 0) --entry.npu_count;
  }
  return std::ranges::all_of(entry.hw_id, [](uint32_t id) { return id == 0; });
}

// Whether the stored port names the list.
bool stored_with_list(uint32_t intf, list_handle_t list) {
  const KeyObject<srv_l2port_st> stored({.intf = intf});
  return tuk_srv_l2port_get(stored) == result_ok && stored->intf_vrid_list.get() == list;
}

// A bit for each NPU that holds the entry.
uint8_t holders(const vrrp_entry_node_t& entry) {
  // Bit n stands for NPU n: ids on NPUs 0 and 2 give 1 | 4 = 5.
  uint8_t npus = 0;
  for (uint32_t npu = 0; npu < max_npus; ++npu) {
    if (entry.hw_id[npu] != 0) npus |= static_cast<uint8_t>(1U << npu);
  }
  return npus;
}

// The walks over ports also meet ports of other bundles and members with no presence on this NPU;
// the callbacks answer result_ok for those without touching them.
bool is_bundle_member(const srv_l2port_st& port, uint32_t npu, uint32_t bundle) {
  return port.bdl_intf == bundle && has_npu(port.npu_mask, npu);
}

}  // namespace

namespace vrrp {

tuk_gulvatno write_now(srv_l2port_t port) { return tuk_srv_l2port_update(port); }
tuk_gulvatno write_queued(srv_l2port_t port) { return tuk_l2port_internal_async_update(port); }

uint32_t slot_count(const vog::Field<fhrp_vrid_bmap_t>& bitmap) {
  if (!bitmap.is_set()) return 0;
  uint32_t count = 0;
  // The 256 slots fill 256 / 32 = 8 words, and each set bit is one slot.
  for (uint32_t word = 0; word < vrid_slots / 32; ++word) count += std::popcount(bitmap->bitmap[word]);
  return count;
}

// Flags without the IPv4 bit, zero included, give the IPv6 ethertype. The fields not set here stay
// zero, among them `hw_id`, where zero means that no entry was made.
vrrp_tcam_key_t make_key(uint32_t vlan_domain, uint16_t group, uint8_t flags) {
  vrrp_tcam_key_t key{};
  key.vlan_domain = vlan_domain;
  key.ethertype = (flags & fhrp_flag_ipv4) != 0 ? ethertype_ipv4 : ethertype_ipv6;
  srv_set_vrrp_dst_mac(key.mac, group, flags);
  key.flags = flags;
  return key;
}

tuk_gulvatno note_entry(srv_l2port_st& port, uint32_t npu, uint16_t group, const vrrp_tcam_key_t& key, uint32_t hw_id,
                        PortWrite write) {
  if (npu >= max_npus) return result_invalid_argument;
  // The nodes are built from the outside in: list, group node, entry node. Each stage that this
  // call creates gets its own undo, so an early return takes back just what is new and leaves
  // older nodes alone.
  list_handle_t vrids = vrid_list_of(port);
  const bool new_list = vrids == nullptr;
  if (new_list) {
    vrids = list_create(0, "VRRP_LIST", list_capacity, list_node_size);
    if (vrids == nullptr) return FAILURE(result_no_memory, VOG_VRRPSCALE_ERROR__, "VRID list not made", npu, port.intf);
  }
  // A failed write may still have stored the list: then it stays, empty.
  auto forget_list = undo([&] {
    if (new_list && !stored_with_list(port.intf, vrids)) list_destroy(vrids);
  });

  // A group has one node however many VLAN domains or ethertypes it serves, so a second entry of
  // the group joins the node that is there.
  vrrp_vrid_node_t* node = find_group(vrids, group);
  const bool new_node = node == nullptr;
  if (new_node) {
    // The unique_ptr owns the node until the list has taken it; after the release below,
    // `forget_node` is what deletes it on failure. The inner list has no owner of its own, so the
    // failure branch destroys it explicitly.
    auto made = std::make_unique<vrrp_vrid_node_t>(
        vrrp_vrid_node_t{.entries = list_create(0, "ENTRY_LIST", list_capacity, list_node_size), .group = group});
    if (made->entries == nullptr || list_enqueue_default(vrids, 0, made.get()) != 0) {
      if (made->entries != nullptr) list_destroy(made->entries);
      return FAILURE(result_no_memory, VOG_VRRPSCALE_ERROR__, "group node not made", npu, port.intf, group);
    }
    node = made.release();
  }
  // Declared after `forget_list` so that it runs before it: undos run in reverse order, and this
  // one still needs `vrids` to unlink the node.
  auto forget_node = undo([&] {
    if (!new_node) return;
    list_remove_default(vrids, 0, node);
    list_destroy(node->entries);
    delete node;
  });

  // A known entry needs no new node and no port write: the stored port already names the list, and
  // the id is changed in the shared node. For example, an entry held by NPU 0 that is now noted
  // for NPU 1 gets a second id, and its `npu_count` goes from 1 to 2.
  if (vrrp_entry_node_t* entry = find_entry(*node, key)) {
    // An id that a failed add did not get never replaces one that the NPU holds.
    if (entry->hw_id[npu] == 0 && hw_id != 0) {
      entry->hw_id[npu] = hw_id;
      ++entry->npu_count;
    }
    dismiss(forget_list, forget_node);
    return result_ok;
  }
  auto entry = std::make_unique<vrrp_entry_node_t>();
  entry->hw_id[npu] = hw_id;
  entry->npu_count = 1;
  entry->key = new vrrp_tcam_key_t(key);
  // `entry` frees the node on the way out, but not the key it points to, hence the delete by hand
  // here and after a failed write.
  if (list_enqueue_default(node->entries, 0, entry.get()) != 0) {
    delete entry->key;
    return FAILURE(result_no_memory, VOG_VRRPSCALE_ERROR__, "entry node not linked", npu, port.intf, group);
  }
  // The port stores only the list's handle, so the field changes just when the list is new. It has
  // to be set before the write, which is what makes the list findable from the stored port.
  if (new_list) port.intf_vrid_list.set(vrids);
  if (const tuk_gulvatno rc = write(&port)) {
    // The node leaves the list before `entry` deletes it at the return. After that the undos
    // remove the group node and the list, if this call made them.
    list_remove_default(node->entries, 0, entry.get());
    delete entry->key;
    return FAILURE(rc, VOG_VRRPSCALE_ERROR__, "port not written", npu, port.intf, group);
  }
  TRACE(VOG_VRRPSCALE_EVENT__, "entry noted", npu, port.intf, group, key.vlan_domain, hw_id);
  // From here on the list owns the node, and nothing that was linked may be undone.
  entry.release();
  dismiss(forget_list, forget_node);
  return result_ok;
}

tuk_gulvatno drop_entries(srv_l2port_st& port, uint32_t npu, uint16_t group, const vrrp_tcam_key_t& key, bool single,
                          PortWrite write) {
  // A port whose field was never set is refused, while one whose field was set back to null, as
  // happens below once its last group goes, answers result_ok. Removing again after the last group
  // is thus no error, but removing from a port that never had entries is.
  if (!port.intf_vrid_list.is_set())
    return FAILURE(result_invalid_request, VOG_VRRPSCALE_ERROR__, "port has no VRID list", npu, port.intf, group);
  list_handle_t vrids = vrid_list_of(port);
  if (vrids == nullptr) {
    TRACE(VOG_VRRPSCALE_ERROR__, "port has an empty VRID list", npu, port.intf, group);
    return result_ok;
  }
  vrrp_vrid_node_t* node = find_group(vrids, group);
  if (node == nullptr || node->entries == nullptr)
    return FAILURE(result_invalid_request, VOG_VRRPSCALE_ERROR__, "group not on the port", npu, port.intf, group);

  // With `single`, the node goes only when no NPU holds the entry any more: with ids on NPUs 0 and
  // 1, a removal on NPU 0 clears that id and keeps the node for NPU 1. The group node stays even
  // without entries, so that a later removal for the same group still finds it.
  if (single) {
    if (vrrp_entry_node_t* entry = find_entry(*node, key); entry != nullptr && delete_on_npu(*entry, npu)) {
      list_remove_default(node->entries, 0, entry);
      free_entry(entry);
    }
  } else {
    // The walk comparator matches whatever it is shown, so each lookup yields a remaining node,
    // and the loop ends when the list is empty. The node must be unlinked in each round, or the
    // same one would come back after it was freed.
    while (auto* entry = static_cast<vrrp_entry_node_t*>(
               list_lookup_default(node->entries, 0, nullptr, srv_vrrp_entry_list_walk))) {
      if (entry->hw_id[npu] != 0) dnxsdk_del_vrrp_tcam_entry(npu, entry);
      list_remove_default(node->entries, 0, entry);
      free_entry(entry);
    }
    // The inner list goes before the node that holds its handle.
    list_destroy(node->entries);
    list_remove_default(vrids, 0, node);
    delete node;
  }
  // Only the removal of a whole group can empty the list, because a `single` removal leaves the
  // group node in place.
  const bool emptied = list_count(vrids) == 0;
  // The field is set to null before the write, so that the stored port stops naming the list
  // before the list is destroyed. `vrids` keeps the handle for that last step.
  if (emptied) port.intf_vrid_list.set(nullptr);
  const tuk_gulvatno rc = write(&port);
  // The list goes only once no stored port can name it.
  if (emptied && !stored_with_list(port.intf, vrids)) list_destroy(vrids);
  if (rc != result_ok) return FAILURE(rc, VOG_VRRPSCALE_ERROR__, "port not written", npu, port.intf, group);
  return result_ok;
}

// A node alone is not enough: it may be there because another NPU holds the entry. Only a nonzero
// id for this NPU counts.
bool holds_entry(const srv_l2port_st& port, uint32_t npu, uint16_t group, const vrrp_tcam_key_t& key) {
  const list_handle_t vrids = vrid_list_of(port);
  const vrrp_vrid_node_t* node = vrids != nullptr ? find_group(vrids, group) : nullptr;
  const vrrp_entry_node_t* entry = node != nullptr ? find_entry(*node, key) : nullptr;
  return entry != nullptr && npu < max_npus && entry->hw_id[npu] != 0;
}

// Works from the inside out: keys and entries, then each group's list and node, then the outer
// list. The field is set to null at the end so that the object no longer names freed memory; the
// port is not written here, which is left to the caller.
void free_lists(srv_l2port_st& port) {
  const list_handle_t vrids = vrid_list_of(port);
  if (vrids == nullptr) return;
  while (auto* node =
             static_cast<vrrp_vrid_node_t*>(list_lookup_default(vrids, 0, nullptr, srv_vrrp_entry_list_walk))) {
    while (auto* entry = static_cast<vrrp_entry_node_t*>(
               list_lookup_default(node->entries, 0, nullptr, srv_vrrp_entry_list_walk))) {
      list_remove_default(node->entries, 0, entry);
      free_entry(entry);
    }
    list_destroy(node->entries);
    list_remove_default(vrids, 0, node);
    delete node;
  }
  list_destroy(vrids);
  port.intf_vrid_list.set(nullptr);
}

tuk_gulvatno step_counts(srv_l2port_st& port, uint32_t npu, uint32_t pp_port, uint32_t v4, uint32_t v6, bool add,
                         bool control, PortWrite write) {
  uint32_t ipv4 = count_of(port.vrrp_count_v4);
  uint32_t ipv6 = count_of(port.vrrp_count_v6);
  // Taken before the counts change, since an add has to know whether the port had VRIDs of either
  // family. An IPv6 VRID added to a port that already has an IPv4 one leaves port control as it
  // is.
  const bool had_none = ipv4 + ipv6 == 0;
  if (add) {
    ipv4 += v4;
    ipv6 += v6;
  } else {
    // The counts are unsigned, so taking more than there is would wrap to a huge number. A count
    // of 2 less 3 becomes 0.
    ipv4 -= std::min(ipv4, v4);
    ipv6 -= std::min(ipv6, v6);
  }
  // The fields hold 16 bits. A count of 65530 plus 10 stays at 65535; cut to 16 bits it would turn
  // into 4, and removals would then reach zero too early.
  ipv4 = std::min<uint32_t>(ipv4, UINT16_MAX);
  ipv6 = std::min<uint32_t>(ipv6, UINT16_MAX);
  // Port control goes on with an add to a port that had no VRIDs, and off once a removal leaves it none.
  if (control && ((add && had_none) || (!add && ipv4 + ipv6 == 0))) {
    // A failure here is only traced: the counts are still written, and they decide when port
    // control is next switched.
    if (const int rc = dnxsdk_vrrp_set_port_control(npu, pp_port, add); rc < 0)
      TRACE(VOG_VRRPSCALE_ERROR__, "port control not written", npu, port.intf, pp_port, rc);
  }
  port.vrrp_count_v4.set(ipv4);
  port.vrrp_count_v6.set(ipv6);
  port.l2_port_update_op.set(0);
  if (const tuk_gulvatno rc = write(&port))
    return FAILURE(rc, VOG_VRRPSCALE_ERROR__, "port counts not written", npu, port.intf, ipv4, ipv6);
  return result_ok;
}

}  // namespace vrrp

// Answers only equal or not equal, with no order between groups, so it suits lookups but not
// sorting.
int srv_vrid_compare(const void* node, const void* probe) {
  return static_cast<const vrrp_vrid_node_t*>(node)->group == static_cast<const vrrp_vrid_node_t*>(probe)->group ? 0
                                                                                                                 : 1;
}

// The MAC is left out: one group number may stand for a VRRP and an HSRP router on one port.
int srv_vrrp_entry_list_cmp(const void* node, const void* probe) {
  const vrrp_tcam_key_t& one = *static_cast<const vrrp_entry_node_t*>(node)->key;
  const vrrp_tcam_key_t& other = *static_cast<const vrrp_entry_node_t*>(probe)->key;
  return one.vlan_domain == other.vlan_domain && one.ethertype == other.ethertype ? 0 : 1;
}

// Matches every node, which turns a lookup into "give me a node that is left". The loops that
// drain a list rely on this.
int srv_vrrp_entry_list_walk(const void* /*node*/, const void* /*probe*/) { return 0; }

tuk_gulvatno srv_fhrp_l2port_vrrp_entry_add(uint32_t npu, uint32_t l2port_ifh, uint16_t group, vrrp_tcam_key_t* key,
                                            uint32_t hw_id) {
  if (key == nullptr) return result_invalid_argument;
  const PortLookup found(l2port_ifh);
  if (found.rc != result_ok)
    return FAILURE(found.rc, VOG_VRRPSCALE_ERROR__, "L2 port not found", npu, l2port_ifh, group);
  return vrrp::note_entry(*found.port, npu, group, *key, hw_id, vrrp::write_now);
}

tuk_gulvatno srv_fhrp_l2port_vrrp_entry_remove(uint32_t npu, uint16_t group, uint32_t l2port_ifh, uint8_t single,
                                               vrrp_tcam_key_t* key) {
  // The key is required even for the removal of a whole group, although only a `single` removal
  // reads it.
  if (key == nullptr) return result_invalid_argument;
  const PortLookup found(l2port_ifh);
  if (found.rc != result_ok)
    return FAILURE(found.rc, VOG_VRRPSCALE_ERROR__, "L2 port not found", npu, l2port_ifh, group);
  return vrrp::drop_entries(*found.port, npu, group, *key, single != 0, vrrp::write_now);
}

// An `op` of 1 adds one VRID and any other value takes one away. A family without the IPv4 bit is
// counted as IPv6.
tuk_gulvatno srv_fhrp_l2port_vrrp_count_update(uint32_t npu, uint32_t l2port_ifh, uint32_t pp_port, uint32_t op,
                                               uint32_t family) {
  const PortLookup found(l2port_ifh);
  if (found.rc != result_ok) return FAILURE(found.rc, VOG_VRRPSCALE_ERROR__, "L2 port not found", npu, l2port_ifh);
  const bool ipv4 = (family & vrid_family_ipv4) != 0;
  return vrrp::step_counts(*found.port, npu, pp_port, ipv4 ? 1 : 0, ipv4 ? 0 : 1, op == 1, /*control=*/true,
                           vrrp::write_now);
}

// The same step as the count update, but the packet-processor port comes from the stored L2 port,
// and any nonzero `up` adds.
tuk_gulvatno srv_fhrp_l2port_vrrp_count_step(uint32_t npu, uint32_t l2port_ifh, uint8_t up, uint32_t family) {
  const PortLookup found(l2port_ifh);
  if (found.rc != result_ok) return FAILURE(found.rc, VOG_VRRPSCALE_ERROR__, "L2 port not found", npu, l2port_ifh);
  const bool ipv4 = (family & vrid_family_ipv4) != 0;
  return vrrp::step_counts(*found.port, npu, found.port->pp_port_id, ipv4 ? 1 : 0, ipv4 ? 0 : 1, up != 0,
                           /*control=*/true, vrrp::write_now);
}

// Adds many VRIDs with one write and leaves port control alone, so the NPU and port passed on are
// mere placeholders. Port control has to be switched separately and beforehand:
// srv_fhrp_port_control_enable_cb skips a port whose counts are no longer zero.
tuk_gulvatno srv_fhrp_l2port_vrrp_count_add(uint32_t l2port_ifh, uint32_t count, uint32_t family) {
  const PortLookup found(l2port_ifh);
  if (found.rc != result_ok) return FAILURE(found.rc, VOG_VRRPSCALE_ERROR__, "L2 port not found", l2port_ifh);
  const bool ipv4 = (family & vrid_family_ipv4) != 0;
  return vrrp::step_counts(*found.port, /*npu=*/0, /*pp_port=*/0, ipv4 ? count : 0, ipv4 ? 0 : count, /*add=*/true,
                           /*control=*/false, vrrp::write_now);
}

// Answers 1 or 0 and not a result code, in spite of its type. A null key or a port that cannot be
// read also gives 0, which a caller can't tell from an absent entry.
tuk_gulvatno srv_is_tcam_entry_present(uint32_t npu, uint32_t l2port_ifh, uint16_t group, const vrrp_tcam_key_t* key) {
  if (key == nullptr) return 0;
  const PortLookup found(l2port_ifh);
  if (found.rc != result_ok) {
    TRACE(VOG_VRRPSCALE_ERROR__, "L2 port not found", npu, l2port_ifh, group, found.rc);
    return 0;
  }
  return vrrp::holds_entry(*found.port, npu, group, *key) ? 1 : 0;
}

tuk_gulvatno srv_get_vlan_domain_count(void* context, uint32_t l2intf_ifh) {
  // The context carries both the question (`npu`, `vlan_domain`) and the running total, which this
  // callback only raises; the caller sets its starting value.
  auto& counting = *static_cast<vrrp_vlan_domain_count_t*>(context);
  const KeyObject<srv_l2intf_st> member({.intf = l2intf_ifh});
  if (member == nullptr) return result_ok;
  if (const tuk_gulvatno rc = tuk_srv_l2intf_get(member))
    return FAILURE(rc, VOG_VRRPSCALE_ERROR__, "BVI member not found", counting.npu, l2intf_ifh);
  // Both sides are cut to their low 16 bits, so words that differ only above them match: 0x10005
  // and 0x0005 are both domain 5.
  if (vlan_domain_of(member->vlan_domain[counting.npu]) == vlan_domain_of(counting.vlan_domain)) ++counting.count;
  return result_ok;
}

namespace {

bool append_member(vrrp_bvi_members_t& members, uint32_t id) {
  // The check comes before the store because `ids` has exactly this many places. With 128 members
  // collected, the next one is dropped and reported to the operator, and `count` stays at 128.
  if (members.count >= max_bvi_members) {
    tell_operator(yorv_msg_rec_tuk_max_bport_reach_getfn(), severity_critical,
                  "Max limit reached for bridgeports in BVI for VRRP config");
    return false;
  }
  members.ids[members.count++] = id;
  return true;
}

}  // namespace

tuk_gulvatno srv_fhrp_bvi_bport_collect_cb(void* members, uint32_t bport_ifh) {
  // A full array is not passed on as an error, so the result stays result_ok and the caller learns
  // of dropped members only through the operator message.
  append_member(*static_cast<vrrp_bvi_members_t*>(members), bport_ifh);
  return result_ok;
}

tuk_gulvatno srv_fhrp_bvi_l2intf_collect_cb(void* members, uint32_t l2intf_ifh) {
  const KeyObject<srv_l2intf_st> member({.intf = l2intf_ifh});
  const tuk_gulvatno rc = tuk_srv_l2intf_get(member);
  if (rc != result_ok) return FAILURE(rc, VOG_VRRPSCALE_ERROR__, "BVI member not found", l2intf_ifh);
  // A gport of zero means the same as none: the member is then named by its L2 port id. The array
  // can thus hold both kinds of id, one for each member.
  const bool on_bundle = member->lagport_gport.is_set() && member->lagport_gport != 0;
  append_member(*static_cast<vrrp_bvi_members_t*>(members),
                on_bundle ? member->lagport_gport.get() : member->l2_port_id.get());
  return rc;
}

tuk_gulvatno srv_fhrp_port_control_enable_cb(srv_l2port_t port, void* context) {
  const auto& where = *static_cast<const fhrp_port_control_ctx_t*>(context);
  if (!is_bundle_member(*port, where.npu, where.bundle)) return result_ok;
  // Only a port without VRIDs needs the switch, so this has to run before the bundle's counts are
  // added to the port.
  if (count_of(port->vrrp_count_v4) + count_of(port->vrrp_count_v6) != 0) return result_ok;
  if (const int rc = dnxsdk_vrrp_set_port_control(where.npu, port->pp_port_id, /*enable=*/1); rc < 0)
    TRACE(VOG_VRRPSCALE_ERROR__, "port control not written", where.npu, port->intf, rc);
  return result_ok;
}

tuk_gulvatno srv_fhrp_port_count_update_cb(srv_l2port_t port, void* context) {
  const auto& change = *static_cast<const fhrp_port_count_ctx_t*>(context);
  if (!is_bundle_member(*port, change.npu, change.bundle)) return result_ok;
  // The count step reads the port again by its interface and changes that copy, not the object
  // handed to the walk. Its result is not passed on, so one member's failure does not show in the
  // walk's result.
  srv_fhrp_l2port_vrrp_count_update(change.npu, port->intf, port->pp_port_id, change.op, change.family);
  return result_ok;
}

tuk_gulvatno srv_fhrp_port_count_add_cb(srv_l2port_t port, void* context) {
  const auto& change = *static_cast<const fhrp_port_count_add_ctx_t*>(context);
  if (!is_bundle_member(*port, change.npu, change.bundle)) return result_ok;
  const bool ipv4 = change.v4_count != 0;
  srv_fhrp_l2port_vrrp_count_add(port->intf, ipv4 ? change.v4_count : change.v6_count,
                                 ipv4 ? vrid_family_ipv4 : vrid_family_ipv6);
  return result_ok;
}

namespace {

struct Family {
  uint32_t number;
  // A reference into the virtual router's object, so a Family must not outlive it.
  const vog::Field<fhrp_vrid_bmap_t>& current;
};

// Reads the bitmap without asking whether it is set: call it only after has_slot has answered true
// for the slot.
uint8_t slot_flags(const vog::Field<fhrp_vrid_bmap_t>& bitmap, uint32_t slot) {
  return slot < vrid_slots ? bitmap->flags[slot] : 0;
}

uint16_t group_of(const srv_fhrp_st& fhrp, uint32_t slot) {
  return slot < vrid_slots ? fhrp.fhrp_vrid_array->group[slot] : free_slot;
}

}  // namespace

// Brings one NPU in line with the router's current bitmaps, slot by slot and family by family. An
// add skips entries that the port already records for this NPU, so it can be run again and fills
// in just what is missing.
tuk_gulvatno srv_fhrp_scale_npu_update(uint32_t npu, srv_fhrp_t fhrp, uint32_t is_add) {
  const uint32_t vlan_domain = vlan_domain_of(fhrp->lagport_class_id[npu]);
  FirstFailure result;
  for (uint32_t slot = 0; slot < vrid_slots; ++slot) {
    for (const Family& family :
         {Family{vrid_family_ipv4, fhrp->current_v4_vrid_bmap}, Family{vrid_family_ipv6, fhrp->current_v6_vrid_bmap}}) {
      if (!vrrp::has_slot(family.current, slot)) continue;
      const uint16_t group = group_of(*fhrp, slot);
      vrrp_tcam_key_t key = vrrp::make_key(vlan_domain, group, slot_flags(family.current, slot));
      // The family whose bitmap is being read decides the ethertype, over the one that make_key
      // took from the slot's flags.
      key.ethertype = family.number == vrid_family_ipv4 ? ethertype_ipv4 : ethertype_ipv6;
      if (is_add == 0) {
        // Removal is always `single`, since the group's other family or VLAN domains may still
        // need their entries. It stops at the first failure, whereas an add notes the first
        // failure and goes on with the remaining slots.
        if (const tuk_gulvatno rc = srv_fhrp_l2port_vrrp_entry_remove(npu, group, fhrp->intf, 1, &key)) return rc;
        continue;
      }
      if (srv_is_tcam_entry_present(npu, fhrp->intf, group, &key) != 0) continue;
      if (const int rc = dnxsdk_add_vrrp_tcam_entry(npu, &key, /*count=*/1); rc < 0) {
        result.note(FAILURE(code_of(rc), VOG_VRRPSCALE_ERROR__, "TCAM entry not added", npu, fhrp->intf, slot));
        continue;
      }
      // The id is read from the key that was handed to the SDK add; make_key had left it zero. It
      // is recorded only after a successful add, because a nonzero id is what marks the entry as
      // held.
      srv_fhrp_l2port_vrrp_entry_add(npu, fhrp->intf, group, &key, key.hw_id);
    }
  }
  return result;
}

tuk_gulvatno srv_fhrp_mifh_port_control_update(uint32_t npu, srv_fhrp_t fhrp, uint32_t is_add) {
  for (const Family& family :
       {Family{vrid_family_ipv4, fhrp->current_v4_vrid_bmap}, Family{vrid_family_ipv6, fhrp->current_v6_vrid_bmap}}) {
    for (uint32_t slot = 0; slot < vrid_slots; ++slot) {
      // One step for each VRID, so the port is looked up and written once per set slot: 3 IPv4 and
      // 1 IPv6 slots make 4 writes. Port control follows from the steps, on with the first VRID
      // added and off with the last one removed.
      if (vrrp::has_slot(family.current, slot))
        srv_fhrp_l2port_vrrp_count_step(npu, fhrp->bdl_pwhe_mifh, is_add != 0, family.number);
    }
  }
  return result_ok;
}

// Records of 20 bytes from the start, and their count at byte 5100: at most 255 fit before it.
void dump_link_list(uint8_t* buffer) {
  struct __attribute__((packed)) Record {
    uint32_t intf;
    uint32_t group;
    uint32_t vlan_domain;
    uint32_t family;
    uint8_t npus;
    uint8_t reserved[3];
  };
  // Ties the record layout to the count's place: a larger record or more of them would overwrite
  // the count, and the build stops instead.
  static_assert(sizeof(Record) == 20 && max_dump_records * sizeof(Record) <= dump_count_offset);
  uint32_t count = 0;
  const KeyObject<srv_l2port_st> port({.intf = 0});
  for (tuk_gulvatno rc = tuk_srv_l2port_get_first(port); rc == result_ok; rc = tuk_srv_l2port_get_next(port)) {
    const list_handle_t vrids = vrid_list_of(*port);
    std::vector<vrrp_vrid_node_t*> groups;
    // Each round looks up one node not yet in `groups`, so the vector is both the result and the
    // filter for the next lookup. If a lookup finds nothing, a null is stored, which the loop over
    // the entries tests for.
    for (uint32_t k = 0; vrids != nullptr && k < list_count(vrids); ++k) {
      // A walk from the start finds each node once: skip those already seen.
      const auto unseen = [](const void* node, const void* seen) {
        const auto& nodes = *static_cast<const std::vector<vrrp_vrid_node_t*>*>(seen);
        return std::ranges::find(nodes, node) == nodes.end() ? 0 : 1;
      };
      groups.push_back(static_cast<vrrp_vrid_node_t*>(list_lookup_default(vrids, 0, &groups, unseen)));
    }
    for (const vrrp_vrid_node_t* group : groups) {
      std::vector<vrrp_entry_node_t*> entries;
      for (uint32_t k = 0; group != nullptr && k < list_count(group->entries); ++k) {
        const auto unseen = [](const void* node, const void* seen) {
          const auto& nodes = *static_cast<const std::vector<vrrp_entry_node_t*>*>(seen);
          return std::ranges::find(nodes, node) == nodes.end() ? 0 : 1;
        };
        entries.push_back(static_cast<vrrp_entry_node_t*>(list_lookup_default(group->entries, 0, &entries, unseen)));
      }
      for (const vrrp_entry_node_t* entry : entries) {
        // Leaves only the innermost loop. The walk over the other ports goes on, but the same test
        // keeps it from adding records, so the count stops at 255.
        if (count >= max_dump_records) break;
        // The IPv4 flag is bit 0, so the family comes out as 2 - 1 = 1 for IPv4 and 2 - 0 = 2 for
        // IPv6.
        Record record{.intf = port->intf,
                      .group = group->group,
                      .vlan_domain = entry->key->vlan_domain,
                      .family = 2U - (entry->key->flags & fhrp_flag_ipv4),
                      .npus = 0,
                      .reserved = {}};
        record.npus = holders(*entry);
        // The record is copied to its place and the count raised in one step: with 3 records
        // written, the next starts at byte 60.
        std::memcpy(buffer + count++ * sizeof(Record), &record, sizeof(Record));
      }
    }
  }
  // Written even when there are no records, so a reader finds 0 there. The buffer must have at
  // least 5104 bytes, whatever the number of records.
  std::memcpy(buffer + dump_count_offset, &count, sizeof count);
}
