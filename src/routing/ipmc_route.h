// What IPv4 and IPv6 multicast routes share: an IPMC FEC towards the route's MCID that checks the incoming interface,
// a cascaded FEC that counts, the layout of the two by ASIC generation, FMQ and statistics, and the switch between
// layouts when a route starts or stops counting.
//
// A route keeps, for each NPU, the FEC ids that it holds and the FECs that it has made, and gives back exactly those:
// the statistics flag can change while the FECs stay.
#pragma once

#include <array>
#include <optional>

#include "common/npu.h"
#include "common/objects.h"
#include "common/trace.h"
#include "sdk/fec.h"
#include "sdk/ipmc.h"

// What a route table tells these steps: `owner`, `error`, `mcid`, `mcid_field`, `route_action`, `made_by` (whether a
// FEC create's result means that it made the FEC) and `get`.
template <class Route>
struct IpmcTraits;

inline constexpr uint32_t ipmc_action_poll = 0x1;
inline constexpr uint32_t ipmc_action_modify_fec = 0x4;

inline constexpr uint32_t tunnel_rif_mask = 0x3FFFFFFF;
inline constexpr uint32_t tunnel_lif_kind_mask = 0xC0000000;
inline constexpr uint32_t tunnel_lif_kind_lif = 0x40000000;

inline bool fmq_supported() { return zantrel_helper_brisko_get_is_fmq_supported(); }

// The NPU's drop FEC is shared by its drop routes, which neither modify nor delete it.
inline bool is_drop_fec(uint32_t npu, uint32_t fec_id) {
  return fec_id != 0 && npu < std::size(drop_fec_id) && drop_fec_id[npu] == fec_id;
}

// What decides a route's FECs, asked anew in each call.
struct FecLayout {
  bool gen2;
  bool fmq;
  bool counted;

  // The main FEC is itself the cascaded pair that counts.
  bool main_is_cascaded() const { return gen2 && fmq && counted; }
  // A FEC of its own counts, ahead of the main one.
  bool has_stats_fec() const { return !fmq && counted; }
};

template <class Route>
FecLayout layout_of(const Route& route) {
  return {.gen2 = is_gen2(0), .fmq = fmq_supported(), .counted = route.stats_enable != 0};
}

struct IncomingInterface {
  uint32_t rif;
  uint8_t is_lif;
};

template <class Route>
IncomingInterface incoming_of(const Route& route) {
  const bool tunnel =
      (route.a_tun_rif.is_set() && route.a_tun_rif != 0) || (route.a_tun_lif.is_set() && route.a_tun_lif != 0);
  if (!tunnel) return {route.in_rif, 0};
  if (is_gen2(0) && (route.a_tun_lif & tunnel_lif_kind_mask) == tunnel_lif_kind_lif) {
    return {route.a_tun_lif & tunnel_rif_mask, 1};
  }
  return {route.a_tun_rif & tunnel_rif_mask, 0};
}

// The route's FEC ids and FECs on one NPU.
template <class Route>
class FecLedger {
 public:
  static constexpr size_t slots = 3;

  FecLedger(Route& route, uint32_t npu) : route_(route), npu_(npu) {}

  void hold(uint32_t fec_id, uint8_t count) {
    if (const std::optional<size_t> slot = free_slot(route_.held_fec_ids)) {
      route_.held_fec_ids.set(npu_, *slot, fec_id);
      route_.held_fec_counts.set(npu_, *slot, count);
    }
  }
  void made(uint32_t fec_id) {
    if (const std::optional<size_t> slot = free_slot(route_.made_fec_ids)) route_.made_fec_ids.set(npu_, *slot, fec_id);
  }
  void unmade(uint32_t fec_id) { forget(route_.made_fec_ids, fec_id); }

  bool holds(uint32_t fec_id) const { return find(route_.held_fec_ids, fec_id).has_value(); }
  bool has_made(uint32_t fec_id) const { return find(route_.made_fec_ids, fec_id).has_value(); }

  // Gives back the ids, or deletes the FECs, for which `retire` holds.
  template <class Retire>
  void release_ids(Retire retire) {
    for (size_t slot = 0; slot < slots; ++slot) {
      const uint32_t fec_id = route_.held_fec_ids(npu_, slot);
      if (fec_id == 0 || !retire(fec_id)) continue;
      dnxsdk_fec_id_delete(npu_, fec_id_space, fec_id, route_.held_fec_counts(npu_, slot), IpmcTraits<Route>::owner);
      route_.held_fec_ids.set(npu_, slot, 0);
      route_.held_fec_counts.set(npu_, slot, 0);
    }
  }
  // Answers the mapped code of the last delete that failed.
  template <class Retire>
  tuk_gulvatno delete_fecs(Retire retire) {
    tuk_gulvatno failure = result_ok;
    for (size_t slot = 0; slot < slots; ++slot) {
      const uint32_t fec_id = route_.made_fec_ids(npu_, slot);
      if (fec_id == 0 || !retire(fec_id)) continue;
      if (const int rc = dnx_ipmc_fec_delete(route_.trans_id, npu_, fec_id); rc < 0) {
        failure = FAILURE(code_of(rc), IpmcTraits<Route>::error, "FEC not deleted", route_.trans_id, npu_, fec_id);
      }
      route_.made_fec_ids.set(npu_, slot, 0);
    }
    return failure;
  }

 private:
  template <class T>
  using Cells = vog::Matrix<T>;

  std::optional<size_t> find(const Cells<uint32_t>& cells, uint32_t fec_id) const {
    for (size_t slot = 0; slot < slots; ++slot) {
      if (fec_id != 0 && cells(npu_, slot) == fec_id) return slot;
    }
    return std::nullopt;
  }
  std::optional<size_t> free_slot(const Cells<uint32_t>& cells) const {
    for (size_t slot = 0; slot < slots; ++slot) {
      if (cells(npu_, slot) == 0) return slot;
    }
    return std::nullopt;
  }
  void forget(Cells<uint32_t>& cells, uint32_t fec_id) {
    if (const std::optional<size_t> slot = find(cells, fec_id)) cells.set(npu_, *slot, 0);
  }

  Route& route_;
  uint32_t npu_;
};

// The FEC that the route's lookup gives: the counting one while it exists, else the main one.
template <class Route>
uint32_t route_fec(Route& route, uint32_t npu) {
  const uint32_t stats_fec = route.cas_ipmc_fec_id;
  if (stats_fec != 0 && stats_fec != route.ipmc_fec_id && FecLedger(route, npu).has_made(stats_fec)) return stats_fec;
  return route.ipmc_fec_id;
}

// Reserves the main FEC id and, for a route that counts without FMQ, the pair of its counting FEC.
template <class Route>
tuk_gulvatno reserve_fec_ids(Route& route, uint32_t npu) {
  using T = IpmcTraits<Route>;
  const FecLayout layout = layout_of(route);
  FecLedger ledger(route, npu);
  uint32_t fec_id = 0;
  uint32_t level = 0;
  const bool cascaded = layout.main_is_cascaded();
  if (const int rc = dnx_ipmc_fec_id_allocate(npu, route.trans_id, T::owner, cascaded, &fec_id, &level); rc < 0) {
    return FAILURE(code_of(rc), T::error, "FEC id not reserved", route.trans_id, npu, T::mcid(route));
  }
  route.ipmc_fec_level.set(level);
  route.ipmc_fec_id.set(fec_id);
  ledger.hold(fec_id, cascaded ? 2 : 1);
  if (cascaded) route.cas_ipmc_fec_id.set(fec_id);
  if (layout.has_stats_fec()) {
    if (const int rc = dnx_ipmc_fec_id_allocate(npu, route.trans_id, T::owner, /*cascaded=*/1, &fec_id, &level);
        rc < 0) {
      // An NPU whose reserve fails holds nothing.
      ledger.release_ids([](uint32_t) { return true; });
      return FAILURE(code_of(rc), T::error, "counting FEC id not reserved", route.trans_id, npu, T::mcid(route));
    }
    route.cas_ipmc_fec_level.set(level);
    route.cas_ipmc_fec_id.set(fec_id);
    ledger.hold(fec_id, 2);
  }
  return result_ok;
}

// Asks that the FEC be modified when what it checks or replicates to changes; and on the second generation reserves
// the id of the FEC that a change of counting moves the route to.
template <class Route>
tuk_gulvatno reserve_for_update(Route& route, const Route& old, uint32_t npu) {
  using T = IpmcTraits<Route>;
  const bool differs = (route.in_intf.is_set() && route.in_intf != old.in_intf) ||
                       (route.a_tun_rif.is_set() && route.a_tun_rif != old.a_tun_rif) ||
                       (route.a_tun_lif.is_set() && route.a_tun_lif != old.a_tun_lif) ||
                       (T::mcid_field(route).is_set() && T::mcid(route) != T::mcid(old));
  if (differs) route.ipmc_action.set(ipmc_action_modify_fec);
  if (!is_gen2(0) || route.stats_enable == old.stats_enable) return result_ok;

  uint32_t fec_id = 0;
  uint32_t level = 0;
  const bool cascaded = route.stats_enable != 0;
  if (const int rc = dnx_ipmc_fec_id_allocate(npu, route.trans_id, T::owner, cascaded, &fec_id, &level); rc < 0) {
    return FAILURE(code_of(rc), T::error, "FEC id not reserved", route.trans_id, npu, T::mcid(route));
  }
  route.cas_ipmc_fec_level.set(level);
  route.cas_ipmc_fec_id.set(fec_id);
  FecLedger(route, npu).hold(fec_id, cascaded ? 2 : 1);
  return result_ok;
}

// Makes the route's FECs on the NPU, and adds the route with `add_route` (route, npu, FEC). What this call made goes
// again when a later step fails.
template <class Route, class AddRoute>
tuk_gulvatno program_route(Route& route, uint32_t npu, bool is_update, AddRoute add_route) {
  using T = IpmcTraits<Route>;
  const FecLayout layout = layout_of(route);
  const IncomingInterface incoming = incoming_of(route);
  const uint32_t trans = route.trans_id;
  FecLedger ledger(route, npu);
  std::array<uint32_t, 2> made_here{};
  const auto cleanup = [&](int rc) {
    tuk_gulvatno code = code_of(rc);
    TRACE(T::error, "route not programmed", trans, npu, T::mcid(route), code);
    // A FEC that cannot be deleted stays in the ledger, for the route's delete.
    for (const uint32_t fec_id : made_here) {
      if (fec_id == 0) continue;
      if (const int deleted = dnx_ipmc_fec_delete(trans, npu, fec_id); deleted < 0) {
        code = FAILURE(code_of(deleted), T::error, "FEC not deleted", trans, npu, fec_id);
      } else {
        ledger.unmade(fec_id);
      }
    }
    return code;
  };

  // On an update that starts counting without FMQ, the main FEC is there already.
  if (!(is_update && layout.has_stats_fec())) {
    const int rc = dnx_ipmc_fec_create(trans, npu, T::mcid(route), incoming.rif, route.ipmc_fec_id, /*reserved=*/0,
                                       T::route_action(route), layout.counted, route.ipmc_fec_level, incoming.is_lif);
    if (rc < 0) return cleanup(rc);
    if (T::made_by(rc)) {
      made_here[0] = route.ipmc_fec_id;
      ledger.made(route.ipmc_fec_id);
    }
  }
  if (layout.has_stats_fec()) {
    const int rc = dnx_ipmc_q2a_stats_fec_create(trans, npu, T::mcid(route), incoming.rif, route.cas_ipmc_fec_id,
                                                 /*reserved=*/0, T::route_action(route), layout.counted,
                                                 route.ipmc_fec_id, route.cas_ipmc_fec_level);
    if (rc < 0) return cleanup(rc);
    if (rc == 0) {
      made_here[1] = route.cas_ipmc_fec_id;
      ledger.made(route.cas_ipmc_fec_id);
    }
  }
  if (const int rc = add_route(route, npu, route_fec(route, npu)); rc < 0) return cleanup(rc);
  return result_ok;
}

// On the second generation a change of counting moves the route to the FEC id that the update reserved, and
// `program` (route, npu) programs it there as an update. The FECs that it leaves go once every NPU has moved, in
// `retire_unused`.
template <class Route, class Program>
tuk_gulvatno switch_statistics(Route& route, const Route& old, uint32_t npu, Program program) {
  if (!is_gen2(0) || route.stats_enable == old.stats_enable) return result_ok;
  const bool moves_main = route.stats_enable == 0 || fmq_supported();
  if (moves_main) {
    // The level goes with the id: the FEC is written at the level that its id was reserved at.
    route.ipmc_fec_id.set(route.cas_ipmc_fec_id);
    route.ipmc_fec_level.set(route.cas_ipmc_fec_level);
  }
  return program(route, npu);
}

// Once an update has committed: the FECs and ids that the route no longer uses go.
template <class Route>
void retire_unused(Route& route, uint32_t npu) {
  const auto unused = [&](uint32_t fec_id) { return fec_id != route.ipmc_fec_id && fec_id != route.cas_ipmc_fec_id; };
  FecLedger ledger(route, npu);
  ledger.delete_fecs(unused);
  ledger.release_ids(unused);
}

// A discarded update: an NPU that has moved goes back to what the committed route uses, and what the update added
// goes. `readd_route` (committed route, npu) puts the committed route back.
template <class Route, class ReaddRoute>
void undo_update(Route& route, uint32_t npu, ReaddRoute readd_route) {
  using T = IpmcTraits<Route>;
  const KeyObject<Route> committed(route.get_key());
  if (committed == nullptr || T::get(committed) != result_ok) {
    TRACE(T::error, "route of a discarded update not found", route.trans_id, npu);
    return;
  }
  FecLedger ours(route, npu);
  FecLedger theirs(*committed, npu);
  const auto new_here = [&](uint32_t fec_id) { return !theirs.has_made(fec_id); };
  bool moved = false;
  for (size_t slot = 0; slot < FecLedger<Route>::slots; ++slot)
    moved |= new_here(route.made_fec_ids(npu, slot)) && route.made_fec_ids(npu, slot) != 0;
  if ((route.ipmc_action & ipmc_action_modify_fec) != 0 && !is_drop_fec(npu, committed->ipmc_fec_id)) {
    const IncomingInterface incoming = incoming_of(*committed);
    dnx_ipmc_fec_modify(committed->trans_id, npu, committed->ipmc_fec_id, T::mcid(*committed), incoming.rif,
                        committed->ipmc_fec_level, incoming.is_lif);
  }
  if (moved || T::route_action(route) != T::route_action(*committed)) readd_route(*committed, npu);
  ours.delete_fecs(new_here);
  ours.release_ids([&](uint32_t fec_id) { return !theirs.holds(fec_id); });
}
