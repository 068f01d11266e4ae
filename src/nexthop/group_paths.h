// The FECs of the paths of an IPv4 or IPv6 next-hop group, on one NPU.
#pragma once

#include "common/fault_point.h"
#include "common/trace.h"
#include "nexthop/group_layout.h"
#include "tuk/ifh_mapper.h"

// What a write of a group has to do.
struct GroupChange {
  bool is_update = false;
  bool new_fecs = true;                     // otherwise the FECs exist, and are rewritten in place
  // Indexed by slot, so with protection it must reach the last backup: 4 protected paths need
  // entries 0 to 7.
  const uint32_t* changed_slots = nullptr;  // of those, only these; null for none
  bool members_changed = false;
  // The FEC of a group with a single path carries this attribute itself, so a change forces a
  // rewrite even when no slot changed.
  bool ecmp_attr_changed = false;
};

// The best encapsulation that a slot has.
template <class Family>
uint32_t path_encap_id(const typename Family::Group& group, uint32_t slot, bool mixed) {
  // The order of these tests is the precedence. An override of 0 counts as none, and each later
  // kind needs both its use flag and a stored id; a slot with the flag but no id falls through to
  // the next kind.
  if (group.path_encap_override.value_or(slot, 0) != 0) return group.path_encap_override[slot];
  if (group.use_ll_encap[slot] != 0 && group.ll_encap_id.is_set(slot)) return group.ll_encap_id[slot];
  if (group.use_mpls_encap[slot] != 0 && group.mpls_encap_id.is_set(slot)) return group.mpls_encap_id[slot];
  if (group.use_gre_encap[slot] != 0 && group.gre_encap_id.is_set(slot)) return group.gre_encap_id[slot];
  if constexpr (requires { group.v4ov6_encap_id; }) {
    if (group.use_v4ov6_encap[slot] != 0 && group.v4ov6_encap_id.is_set(slot)) return group.v4ov6_encap_id[slot];
  }
  if (group.use_srv6_encap[slot] != 0 && group.srv6_encap_id.is_set(slot)) return group.srv6_encap_id[slot];
  // In a mixed group the next hop's own FEC carries the link-level encapsulation.
  if (group.encap_id.is_set(slot)) return mixed ? 0 : group.encap_id[slot];
  return Family::last_resort_encap_id(group, slot);
}

// Deletes one FEC of a slot and keeps its id. A FEC that is already gone is traced, but is no failure.
template <class Family>
tuk_gulvatno delete_group_fec(const typename Family::Group& group, uint32_t slot, uint32_t fec_id) {
  const uint32_t npu = tuk_core_get_npu_id(&group);
  const int rc =
      dnxsdk_l3_fec_delete(group.trans_id, npu, fec_id, is_retry(&group), /*keep_id=*/true, owner_id(Family::owner));
  if (rc < 0) TRACE(Family::error(group), "FEC not deleted", group.trans_id, npu, slot, fec_id, code_of(rc));
  return rc == BCM_E_NOT_FOUND ? result_ok : code_of(rc);
}

// Writes the FECs on ids that must already be in the group, as GroupReservation stores them. Each
// path becomes one or two visits, and each visit settles the level below before it writes the
// path's own FEC, so that no FEC names one that is still to be written.
template <class Family>
class GroupPaths {
 public:
  using Group = typename Family::Group;

  // Construction already changes the group: deciding the layout stores its cascading flag and
  // fills in the failover ids that paired or protected paths lack.
  GroupPaths(Group& group, const GroupChange& change)
      : group_(group),
        change_(change),
        npu_(tuk_core_get_npu_id(&group)),
        layout_(GroupLayouts<Family>::decide(group, npu_)) {}

  // A failure takes back the new FECs written so far. Protection pairs and next hops' FECs are left to the delete.
  tuk_gulvatno write() {
    // A nested group has no FECs of its own and one out of resources sits on the drop FEC, so both
    // succeed without a write.
    if (!has_fecs()) return result_ok;
    for (uint32_t path = 0; path < layout_.paths; ++path) {
      if (const tuk_gulvatno code = write_path(path)) {
        // The failing path has been dealt with by fail(), so only the paths before it remain. If
        // path 2 of 4 fails, paths 1 and 0 are deleted here, in that order.
        undo_paths(path);
        return code;
      }
    }
    return result_ok;
  }

  // For a caller whose later step fails after write() has succeeded. It does nothing when the FECs
  // were rewritten in place.
  void undo() { undo_paths(layout_.paths); }

 private:
  // One FEC of a path.
  struct Visit {
    uint32_t path;
    // The slot whose data the FEC carries. With 4 protected paths, path 1 is visited as slot 5 and
    // then slot 1; in pair mode both visits use slot 1 and only `protecting` tells them apart.
    uint32_t slot;
    bool protecting;
  };

  struct Target {
    // 0 when the slot leads nowhere; the FEC is then still written, with a trace.
    uint32_t destination = 0;
    uint32_t encap = 0;
  };

  bool has_fecs() const { return !group_.is_nested_group && !group_.is_oor; }
  bool replay() const { return is_retry(&group_); }

  // The protecting FEC comes first, so that the primary never has a backup that does not exist.
  tuk_gulvatno write_path(uint32_t path) {
    if (layout_.paired) {
      // In pair mode there is no backup slot, so the protecting FEC repeats the path's own data.
      const Visit first{path, layout_.pair_mode ? path : layout_.backup_of(path), /*protecting=*/true};
      if (const int rc = write_slot(first); rc < 0) return fail(first, rc);
    }
    const Visit primary{path, path, /*protecting=*/false};
    const int rc = write_slot(primary);
    return rc < 0 ? fail(primary, rc) : result_ok;
  }

  // A change of the primary slot also rewrites the protecting FEC, because both visits test the
  // path's entry. A change of the backup slot alone rewrites only the protecting one.
  bool must_write(const Visit& visit) const {
    const uint32_t* changed = change_.changed_slots;
    return change_.new_fecs || change_.ecmp_attr_changed || replay() ||
           (changed != nullptr && (changed[visit.path] != 0 || changed[visit.slot] != 0));
  }

  uint32_t fec_id_of(const Visit& visit) const {
    // Pair mode stores just the first id of each pair. If the range starts at 100, path 1 holds
    // 102 and its protecting FEC is 103. With real backups, 103 is stored in the backup slot and
    // needs no addition.
    return group_.ldi_fec_id[visit.slot] + (layout_.pair_mode && visit.protecting ? 1 : 0);
  }

  int write_slot(const Visit& visit) {
    Target target;
    // Runs even when this slot's own FEC needs no write, because it also keeps the reference to
    // the next hop's FEC up to date.
    if (const int rc = prepare_target(visit, target); rc < 0) return rc;
    if (must_write(visit)) {
      if (target.destination == 0)
        TRACE(Family::event(group_), "slot has no destination", group_.trans_id, npu_, visit.slot);
      Fec fec = fec_of(visit.slot, target);
      fec.protecting = visit.protecting;
      // From here on, the first-level defaults of fec_of() give way to the group's own protection
      // and level.
      fec.failover_id = layout_.paired ? failover_id_of(visit.slot) : 0;
      fec.cascaded = layout_.cascaded;
      fec.level = fec_level_of(group_);
      if (const int rc = send(Family::path_fault, fec, fec_id_of(visit)); rc < 0) return rc;
    }
    // In pair mode the entry at this slot belongs to the primary FEC, so the protecting visit
    // leaves it alone.
    if (!(layout_.pair_mode && visit.protecting)) group_.ldi_fec_id.edit(visit.slot);
    return BCM_E_NONE;
  }

  // Finds where a slot's FEC leads, and writes the FECs of the level below that it needs.
  int prepare_target(const Visit& visit, Target& target) {
    const uint32_t slot = visit.slot;
    // Only mixed groups go through a next hop's FEC, so a reference left from an earlier layout is
    // dropped.
    if (!layout_.mixed && group_.path_ipnh_ref[slot] != 0) group_.path_ipnh_ref.set(slot, false);

    // Both visits of such a path lead to the first FEC of the pair. The encapsulation stays 0 here
    // because the halves of the pair carry it.
    if (const uint32_t pair = Family::protection_pair(group_, slot); pair != 0 && layout_.protected_below[visit.path]) {
      target = {.destination = pair};
      // The pair is written once per path, on whichever visit comes first: the protecting one if
      // the path has two FECs, otherwise the primary.
      const bool is_first_visit = visit.protecting || !layout_.paired;
      return is_first_visit && must_write(visit) ? write_protection_pair(visit.path, pair) : BCM_E_NONE;
    }

    target.encap = path_encap_id<Family>(group_, slot, layout_.mixed);
    if (Family::leads_to_object(group_, slot)) {
      target.destination = group_.path_obj_fec[slot] != 0 ? group_.path_obj_fec[slot] : group_.path_obj_fec2[slot];
    } else if (group_.path_port[slot] == 0) {
      // Without an object or a port, the slot leads to its punt destination if it has one.
      target.destination = group_.punt_refhdl.is_set(slot) ? group_.path_punt_dest[slot] : 0;
    } else if (!layout_.mixed || Family::goes_straight_to_port(group_, slot)) {
      target.destination = group_.path_port[slot];
    } else {
      return write_next_hop_fec(slot, target.destination);
    }
    return BCM_E_NONE;
  }

  int write_protection_pair(uint32_t path, uint32_t pair) {
    // The backup half goes first, for the same reason as in write_path(). For pair 200, the backup
    // is written to 201 and then the primary to 200.
    if (const int rc = write_pair_half(layout_.backup_of(path), pair + 1, /*protecting=*/true); rc < 0) return rc;
    const int rc = write_pair_half(path, pair, /*protecting=*/false);
    if (rc < 0 && change_.new_fecs) {
      dnxsdk_l3_fec_delete(group_.trans_id, npu_, pair + 1, replay(), /*keep_id=*/false, owner_id(Family::owner));
    }
    return rc;
  }

  int write_pair_half(uint32_t slot, uint32_t fec_id, bool protecting) {
    const uint32_t port = group_.path_port[slot] != 0 ? group_.path_port[slot] : group_.path_punt_dest[slot];
    // The group is mixed, but this half leads to the port itself, so it must carry the link-level
    // encapsulation that path_encap_id() withholds from mixed groups.
    Fec fec = fec_of(slot, {.destination = port, .encap = path_encap_id<Family>(group_, slot, /*mixed=*/false)});
    fec.protecting = protecting;
    fec.failover_id = group_.failover_id[slot];
    // Replaces what rif_of() chose, which for a layout that is not cascaded depends on the kind of
    // interface.
    fec.first_extra = mapping_of(slot).rif;
    fec.write_flag = 1;
    return send(FaultPoint::fec_create_ipnhgroup_fixup_cscd_prot_fec_create, fec, fec_id);
  }

  // Every mixed group that uses a next hop shares this FEC.
  int write_next_hop_fec(uint32_t slot, uint32_t& fec_id) {
    auto* hop = Family::next_hop(group_, slot);
    if (hop == nullptr) return BCM_E_PARAM;
    fec_id = hop->ipnh_fec_id[npu_];
    // The reservation on this NPU must have run first, since it stores the id in the next hop.
    if (fec_id == 0) {
      TRACE(Family::error(group_), "next hop has no FEC id", group_.trans_id, npu_, slot);
      return BCM_E_PARAM;
    }

    const bool exists = hop->ipnh_fec_written[npu_] != 0;
    if (!exists || Family::rewrites_next_hop_fec) {
      Fec fec = fec_of(slot, {.destination = group_.path_port[slot], .encap = group_.path_arp_encap[slot]});
      // Whether to replace depends on this FEC's own history, not on the group's: a new group may
      // find it written by another.
      fec.replace = exists;
      // Labels belong to one group's path and must not leak into a FEC that other groups share.
      fec.label = fec.second_label = no_fec_label;
      fec.path_fec = 0;
      if (const int rc = send(Family::next_hop_fec_fault, fec, fec_id); rc < 0) {
        TRACE(Family::error(group_), "next hop's FEC not written", group_.trans_id, npu_, slot, fec_id, code_of(rc));
        return rc;
      }
    }
    // Set only after a successful write, so that after a failure the next user creates the FEC
    // instead of replacing it.
    hop->ipnh_fec_written.set(npu_, 1);
    group_.path_ipnh_ref.set(slot, true);
    return BCM_E_NONE;
  }

  // A first-level FEC for a slot, without protection.
  Fec fec_of(uint32_t slot, const Target& target) const {
    // The write flag stays off for a GRE tunnel and for a slot with a port flow.
    const bool is_tunnel = group_.use_gre_encap[slot] != 0 && group_.gre_encap_id.is_set(slot);
    return {.trans = group_.trans_id,
            .npu = npu_,
            .destination = target.destination,
            .encap = target.encap,
            .replace = !change_.new_fecs,
            .cascaded = true,
            .first_extra = rif_of(slot),
            .label = static_cast<uint32_t>(group_.path_value_a.value_or(slot, no_fec_label)),
            .second_label = static_cast<uint32_t>(group_.path_value_b.value_or(slot, no_fec_label)),
            .label_valid = group_.path_attr[slot],
            .write_flag = !is_tunnel && group_.port_flow.value_or(slot, false) == 0,
            .replay = replay(),
            .path_fec = 1,
            .group_attr = group_.group_attr,
            .fec_mode = group_.fec_mode_a,
            .owner = Family::owner,
            .level = 1,
            .ecmp_attr = layout_.paths <= 1 ? group_.ecmp_attr.get() : 0U};
  }

  static int send(FaultPoint point, const Fec& fec, uint32_t fec_id) {
    return guarded(point, [&] { return write_fec(fec, fec_id); });
  }

  tuk_ifh_mapping_t mapping_of(uint32_t slot) const {
    tuk_ifh_mapping_t mapping;
    if (vog_two_level_lb != 0 && group_.path_ifh[slot] != 0) tuk_ifh_mapper(group_.path_ifh[slot], &mapping);
    return mapping;
  }

  uint32_t rif_of(uint32_t slot) const {
    const tuk_ifh_mapping_t mapping = mapping_of(slot);
    // A cascaded slot without an override takes the interface whatever its kind. Any other slot
    // needs a link-level next hop and a router interface, or gets 0.
    if (layout_.cascaded && !group_.path_encap_override.is_set(slot)) return mapping.rif;
    return group_.nexthop_next_obj_llnh_refhdl[slot] != 0 && mapping.kind == ifh_kind_router_interface ? mapping.rif
                                                                                                       : 0;
  }

  uint32_t failover_id_of(uint32_t slot) const {
    // The constructor has filled these ids for every paired slot. On the first generation, a level
    // without an id of its own got a copy of the slot's plain failover id.
    if (layout_.cascaded) return group_.failover_id[slot];
    return group_.fec_level == 2 ? group_.h2_failover_id[slot] : group_.h1_failover_id[slot];
  }

  tuk_gulvatno fail(const Visit& visit, int rc) {
    if (change_.new_fecs) undo_failed_path(visit);
    return FAILURE(code_of(rc), Family::error(group_), "path not written", group_.trans_id, npu_, visit.slot,
                   fec_id_of(visit));
  }

  void undo_failed_path(const Visit& visit) {
    // When the primary visit of a pair fails, the protecting FEC has already been written, so both
    // are deleted; a primary that was never created counts as deleted. When the protecting visit
    // fails, there is only the stored state to clear.
    if (Family::undoes_half_written_path && layout_.paired && !visit.protecting) {
      delete_partner(visit.path);
      delete_primary(visit.path);
      return;
    }
    group_.ldi_fec_id.clear(visit.slot);
    if (Family::undoes_half_written_path) group_.ldi_fec_id.clear(visit.path);
  }

  // Only new FECs are taken back: those rewritten in place still carry traffic.
  void undo_paths(uint32_t count) {
    if (!change_.new_fecs || !has_fecs()) return;
    // Counts down without wrapping below zero: a count of 3 visits 2, 1 and 0, and a count of 0
    // visits nothing.
    for (uint32_t path = count; path-- > 0;) {
      if (layout_.paired && is_gen2(npu_)) delete_partner(path);
      delete_primary(path);
      if (layout_.paired && !is_gen2(npu_)) delete_partner(path);
    }
  }

  void delete_primary(uint32_t path) {
    delete_group_fec<Family>(group_, path, group_.ldi_fec_id[path]);
    group_.ldi_fec_id.clear(path);
  }

  void delete_partner(uint32_t path) {
    // Both kinds of pair lie side by side, so the partner is the primary's id plus one: 103 for
    // 102. Only a real backup has a slot entry to clear.
    delete_group_fec<Family>(group_, path, group_.ldi_fec_id[path] + 1);
    if (group_.with_protection != 0) group_.ldi_fec_id.clear(layout_.backup_of(path));
  }

  Group& group_;
  // Held by reference, so the caller's GroupChange must outlive this object, including a later
  // undo().
  const GroupChange& change_;
  // Must stay declared before the layout, whose initializer uses it.
  const uint32_t npu_;
  const GroupLayout layout_;
};
