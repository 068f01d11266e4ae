// The identifier phase of the IPv4 and IPv6 next-hop groups: every FEC id that a group needs, on one NPU.
#pragma once

#include "classification/punt_server.h"
#include "common/fault_point.h"
#include "common/reservation.h"
#include "common/trace.h"
#include "nexthop/group_layout.h"

// Such a group holds no ids and has nothing in the hardware.
bool is_on_drop_fec(const auto& group) { return group.fec_id == srv_punt_get_drop_fec(); }

template <class Family>
class GroupReservation {
 public:
  using Group = typename Family::Group;

  // `old` is null for a group that holds no ids yet. Otherwise the group keeps its ECMP ids, and its FECs if they fit.
  GroupReservation(Group& group, const Group* old, uint32_t npu)
      : group_(group),
        old_(old),
        npu_(npu),
        layout_(Layouts::decide(group, npu)),
        new_fecs_(old == nullptr || old->is_oor || group.num_paths != old->num_paths ||
                  Family::must_move(group, *old) || !layout_.fits(Layouts::of(*old))),
        joins_(old != nullptr && joins_mask(*old, group)) {}

  tuk_gulvatno reserve() {
    reservation_t& reservation = reservation_of(group_.reservation, group_.trans_id);
    if (reservation.failed) return result_out_of_resource;
    if (npu_ == 0) TRACE(Family::event(group_), "FECs needed", group_.trans_id, layout_.fec_count, needs_ecmp(group_));

    Ids ids;
    // Without the ids that the group keeps, a joining NPU stays out of the group's mask.
    if (joins_) {
      if (const tuk_gulvatno code = take_kept()) {
        TRACE(Family::error(group_), "FEC ids not reserved", group_.trans_id, npu_, layout_.mixed, group_.fec_id, code);
        stay_out(group_, npu_);
        return code;
      }
    }
    if (const tuk_gulvatno code = take(ids)) {
      TRACE(Family::error(group_), "FEC ids not reserved", group_.trans_id, npu_, layout_.mixed, ids.first_fec, code);
      give_back(npu_, ids);
      for (const uint32_t npu : abandon(reservation)) give_back(npu, stored_ids());
      fall_back_to_drop_fec();
      return code;
    }
    reservation.npus |= npu_bit(npu_);
    store(ids);
    return result_ok;
  }

 private:
  using Layouts = GroupLayouts<Family>;

  // What one NPU's call takes; 0 where it takes nothing.
  struct Ids {
    uint32_t first_fec = 0;
    uint32_t first_ecmp = 0;
    std::array<uint32_t, max_group_slots> pairs{};  // by path
  };

  bool is_general() const { return group_.fec_mode_a == 0 && group_.fec_mode_b == 0; }
  uint32_t new_ecmp_ids() const { return old_ == nullptr ? Layouts::ecmp_id_count(group_) : 0; }
  uint32_t kept_pair(uint32_t path) const { return new_fecs_ ? 0 : Family::protection_pair(*old_, path); }

  static tuk_gulvatno allocate(FaultPoint point, const FecIdRequest& request, uint32_t& first_id) {
    uint32_t id = 0;
    const int rc = guarded(point, [&] { return reserve_fec_ids(request, id); });
    if (rc >= 0) first_id = id;
    return code_of(rc);
  }

  // An NPU that joins the group takes the ids that the group keeps, which routes and the other NPUs' FECs name, as an
  // allocation with an id does: its ECMP ids, and its FECs unless it moves to new ones. Either all of them or none.
  // A protection pair and the ECMP ids are each taken as the create takes them, in one call.
  tuk_gulvatno take_kept() {
    std::vector<std::pair<FecIdRequest, uint32_t>> taken;  // with the first id
    const auto take_one = [&](FaultPoint point, FecIdRequest request, uint32_t id) {
      request.npu = npu_;
      request.owner = Family::owner;
      const int rc = guarded(point, [&] { return take_fec_ids(request, id); });
      if (rc >= 0) taken.emplace_back(request, id);
      return code_of(rc);
    };
    tuk_gulvatno code = result_ok;
    // As the create: the paths' FECs, then the protection pairs below them, then the ECMP ids.
    const std::vector<HeldSlot> held = new_fecs_ ? std::vector<HeldSlot>{} : held_slots<Family>(*old_);
    for (const HeldSlot& slot : held) {
      if (code == result_ok && slot.fec_id != 0) {
        code = take_one(Family::ids_fault, {.level = fec_level_of(group_)}, slot.fec_id);
      }
    }
    for (const HeldSlot& slot : held) {
      if (code == result_ok && slot.protection_pair != 0) {
        code = take_one(FaultPoint::fec_alloc_ipnhgroup_fixup_cscd_prot_fec_alloc, {.pair = true, .count = 2},
                        slot.protection_pair);
      }
    }
    if (code == result_ok && needs_ecmp(*old_) && old_->fec_id != 0) {
      code = take_one(Family::ids_fault,
                      {.count = Layouts::ecmp_id_count(*old_), .space = ecmp_id_space, .level = fec_level_of(group_)},
                      old_->fec_id);
    }
    if (code != result_ok) {
      for (const auto& [request, id] : taken) {
        const auto free = request.space == ecmp_id_space ? free_ecmp_ids : free_fec_ids;
        free(npu_, id, request.count, Family::owner);
      }
    }
    return code;
  }

  tuk_gulvatno take(Ids& ids) {
    if (new_fecs_ && !group_.is_nested_group) {
      const FecIdRequest fecs{.npu = npu_,
                              .pair = layout_.paired,
                              .count = layout_.fec_count,
                              .general = is_general(),
                              .level = fec_level_of(group_),
                              .owner = Family::owner};
      if (const tuk_gulvatno code = allocate(Family::ids_fault, fecs, ids.first_fec)) return code;
    }
    for (uint32_t path = 0; path < layout_.paths; ++path) {
      const tuk_gulvatno code = layout_.protected_below[path] ? take_pair(path, ids) : take_next_hop_fecs(path);
      if (code != result_ok) return code;
    }
    if (old_ != nullptr || !needs_ecmp(group_)) return result_ok;
    const FecIdRequest ecmps{.npu = npu_,
                             .count = new_ecmp_ids(),
                             .space = ecmp_id_space,
                             .general = false,
                             .level = fec_level_of(group_),
                             .owner = Family::owner};
    return allocate(Family::ids_fault, ecmps, ids.first_ecmp);
  }

  tuk_gulvatno take_pair(uint32_t path, Ids& ids) {
    if (kept_pair(path) != 0) return result_ok;
    return allocate(FaultPoint::fec_alloc_ipnhgroup_fixup_cscd_prot_fec_alloc,
                    {.npu = npu_, .pair = true, .count = 2, .general = is_general(), .owner = Family::owner},
                    ids.pairs[path]);
  }

  // In a mixed group, a slot reaches its port through a FEC of its next hop's. The next hop keeps that id.
  tuk_gulvatno take_next_hop_fecs(uint32_t path) {
    if (!layout_.mixed) return result_ok;
    if (const tuk_gulvatno code = take_next_hop_fec(path)) return code;
    return group_.with_protection != 0 ? take_next_hop_fec(layout_.backup_of(path)) : result_ok;
  }

  tuk_gulvatno take_next_hop_fec(uint32_t slot) {
    if (Family::leads_to_object(group_, slot) || group_.path_port[slot] == 0) return result_ok;
    if (!new_fecs_ && Family::goes_straight_to_port(group_, slot)) return result_ok;
    auto* hop = Family::next_hop(group_, slot);
    if (hop == nullptr) return result_invalid_argument;
    if (hop->ipnh_fec_id[npu_] != 0) return result_ok;
    const FecIdRequest request{.npu = npu_,
                               .general = Family::next_hop_fec_is_always_general || is_general(),
                               .owner = Family::next_hop_owner};
    return allocate(Family::next_hop_id_fault, request, hop->ipnh_fec_id.edit(npu_));
  }

  void give_back(uint32_t npu, const Ids& ids) const {
    if (ids.first_fec != 0) free_fec_ids(npu, ids.first_fec, layout_.fec_count, Family::owner);
    for (const uint32_t pair : ids.pairs) {
      if (pair != 0) free_fec_ids(npu, pair, /*count=*/2, Family::owner);
    }
    if (ids.first_ecmp != 0) free_ecmp_ids(npu, ids.first_ecmp, new_ecmp_ids(), Family::owner);
  }

  // What the earlier NPUs of this reservation took.
  Ids stored_ids() const {
    Ids ids{.first_fec = new_fecs_ ? group_.ldi_fec_id[0] : 0,
            .first_ecmp = new_ecmp_ids() != 0 ? group_.fec_id.get() : 0};
    for (uint32_t path = 0; path < layout_.paths; ++path) {
      if (kept_pair(path) == 0) ids.pairs[path] = Family::protection_pair(group_, path);
    }
    return ids;
  }

  void store(const Ids& ids) {
    if (new_fecs_) assign_slots(ids.first_fec);
    if constexpr (Family::has_protection_pairs) {
      if (new_fecs_) group_.path_pair_fec.clear_all();
      for (uint32_t path = 0; path < layout_.paths; ++path) {
        if (ids.pairs[path] == 0) continue;
        for (const uint32_t slot : {path, layout_.backup_of(path)}) group_.path_pair_fec.set(slot, ids.pairs[path]);
      }
    }

    group_.is_oor.set(false);
    if (!needs_ecmp(group_)) {
      set_or_empty(group_.fec_id, layout_.paths == 1 ? group_.ldi_fec_id[0] : 0);
    } else if (old_ == nullptr) {
      group_.fec_id.set(ids.first_ecmp);
    }
    set_or_empty(group_.ecmp_base_fec_id, needs_ecmp(group_) ? group_.ldi_fec_id[0] : 0);
  }

  void assign_slots(uint32_t next) {
    group_.ldi_fec_id.clear_all();
    if (layout_.fec_count == 0) return;
    const uint32_t first = next;
    for (uint32_t path = 0; path < layout_.paths; ++path) {
      group_.ldi_fec_id.set(path, next);
      if (layout_.paired && !layout_.pair_mode) group_.ldi_fec_id.set(layout_.backup_of(path), next + 1);
      next += layout_.paired ? 2 : 1;
    }
    // Slots without a path hold the rest of the range, so that it is freed with them.
    for (; next < first + layout_.fec_count; ++next) group_.ldi_fec_id.set(next - first, next);
  }

  // A group that has ECMP groups keeps them, so that the routes to it stay valid while it discards their traffic.
  void fall_back_to_drop_fec() {
    const uint32_t drop_fec = srv_punt_get_drop_fec();
    group_.is_oor.set(true);
    if (old_ == nullptr || !needs_ecmp(group_)) group_.fec_id.set(drop_fec);
    group_.ldi_fec_id.assign(std::vector<uint32_t>(old_ != nullptr ? std::max(layout_.fec_count, 1U) : 0, drop_fec));
    const bool is_base_of_others = old_ != nullptr && needs_ecmp(group_) && !group_.is_nested_group;
    set_or_empty(group_.ecmp_base_fec_id, is_base_of_others ? drop_fec : 0);
    if constexpr (Family::has_protection_pairs) group_.path_pair_fec.clear_all();
  }

  static void set_or_empty(vog::Field<uint32_t>& field, uint32_t id) {
    field.set(id);
    if (id == 0) field.clear();
  }

  Group& group_;
  const Group* old_;
  const uint32_t npu_;
  const GroupLayout layout_;
  const bool new_fecs_;
  const bool joins_;
};

// Frees a group's ECMP ids on one NPU.
template <class Family>
void release_ecmp_ids(const typename Family::Group& group, uint32_t npu) {
  if (!needs_ecmp(group)) return;
  if (group.fec_id == 0 && Family::reports_empty_slots) {
    TRACE(Family::error(group), "group has no ECMP id to free", group.trans_id, npu);
    return;
  }
  for (uint32_t k = 0; k < GroupLayouts<Family>::ecmp_id_count(group); ++k) {
    free_ecmp_ids(npu, group.fec_id + k, /*count=*/1, Family::owner);
  }
}

// Frees a group's ids on one NPU. Failures are not reported: there is nothing that anybody could do.
template <class Family>
void release_group_ids(const typename Family::Group& group, uint32_t npu, bool keep_ecmp) {
  if (is_on_drop_fec(group)) {
    TRACE(Family::event(group), "group on the drop FEC holds no ids", group.trans_id, npu);
    return;
  }
  for (const HeldSlot& held : held_slots<Family>(group)) {
    if (held.protection_pair != 0) {
      for (const uint32_t half : {0, 1}) free_fec_ids(npu, held.protection_pair + half, /*count=*/1, Family::owner);
    }
    if (held.fec_id == 0 && Family::reports_empty_slots) {
      TRACE(Family::error(group), "slot has no FEC id to free", group.trans_id, npu, held.slot);
    } else {
      free_fec_ids(npu, held.fec_id, /*count=*/1, Family::owner);
    }
  }
  if (!keep_ecmp) release_ecmp_ids<Family>(group, npu);
}
