// The receive statistics objects of L3 interfaces and of the bridge ports of BVIs.
#include "stats/l3intfrxstats_builders.h"

#include "common/objects.h"
#include "sdk/global.h"
#include "stats/l3intf_counters.h"
#include "tables/l2bridgeport.h"
#include "tables/l2intfrxstats.h"
#include "tables/l3if.h"
#include "tables/l3intfrxstats.h"

namespace {

using Stats = srv_l3intfrxstats_st;
using Flag = vog::Field<uint8_t>;

// Statistics types.
enum RxType : uint32_t {
  ipv4_unicast = 7,
  ipv4_multicast = 8,
  ipv6_unicast = 9,
  ipv6_multicast = 10,
  mpls = 11,
  l2_received = 19
};

// `enabled` is a copy taken when the table is built, while `valid` points into the interface
// itself. Writing through it changes the owner's flag, and the entry must not outlive the
// interface.
struct Family {
  RxType type;
  bool enabled;
  Flag* valid;
};

std::array<Family, 5> families_of(auto& intf) {
  return {{{ipv4_unicast, intf.ipv4_enable != 0, &intf.ipv4uc_rx_stats_valid},
           {ipv6_unicast, intf.ipv6_enable != 0, &intf.ipv6uc_rx_stats_valid},
           {ipv4_multicast, intf.ipv4_mcast_enable != 0, &intf.ipv4mc_rx_stats_valid},
           {ipv6_multicast, intf.ipv6_mcast_enable != 0, &intf.ipv6mc_rx_stats_valid},
           {mpls, intf.mpls_enable != 0, &intf.mpls_rx_stats_valid}}};
}

// A type outside the table, such as `l2_received`, gives an entry whose `valid` is null.
// `set_valid` dereferences that pointer unchecked, so callers may pass only the five types of
// `families_of`.
Family family_of(RxType type, auto& intf) {
  for (const Family& family : families_of(intf)) {
    if (family.type == type) return family;
  }
  return {};
}

// Fills a key object, writes it and traces how that ended. True after a success.
template <class Fill>
bool write(tuk_gulvatno (*operation)(vog_base_t), const char* name, const Stats::Key& key, Fill fill) {
  const KeyObject<Stats> stats(key);
  // Without memory there is no object to fill, and `fill` would dereference null.
  if (stats != nullptr) fill(*stats);
  const tuk_gulvatno rc = operation(stats);
  TRACE(rc != result_ok ? VOG_L3INTFRXSTATS_ERROR__ : VOG_L3INTFRXSTATS_EVENT__, "statistics object", name,
        key.stats_type, key.ifhandle, key.underlying_ifh, rc);
  return rc == result_ok;
}

Stats::Key key_of(RxType type, const auto& intf) { return {.stats_type = type, .ifhandle = intf.ifh}; }

// The two interface tables differ in where they count, and in that only `l3intf` has a type.

void describe(Stats& stats, const srv_l3intf_st& intf) { count_for(stats, intf); }
// An `l3if` has no type to go by, so its NPUs, cores and RIF level are handed over one by one.
void describe(Stats& stats, const srv_l3if_st& intf) {
  count_on(stats, intf.npu_mask, intf.stats_on_core, vog_l3if_grid_get_rif_rid_level(&intf));
}

template <class Interface>
constexpr bool has_type = std::is_same_v<Interface, srv_l3intf_st>;

template <class Interface>
void set_valid(Interface& intf, RxType type, bool valid) {
  const Family family = family_of(type, intf);
  if constexpr (has_type<Interface>) {
    // For a tunnel, `stats_id_ref_cnt` is the number of families whose flag is set, so it moves
    // only when a flag really changes. With two flags set, deleting all five families lowers it by
    // 2 and not by 5. The comparison needs the old flag and therefore has to come before the flag
    // is written.
    if (intf.intf_type == l3intf_type_tunnel && valid != (*family.valid != 0))
      intf.stats_id_ref_cnt.edit() += valid ? 1 : -1;
  }
  family.valid->set(valid ? 1 : 0);
}

// What each interface table does with one family; `l3intf` and `l3if` name them apart.

template <class Interface>
void create_one(RxType type, Interface& intf) {
  TRACE(VOG_L3INTFRXSTATS_EVENT__, "family to be counted", intf.trans_id, type, intf.ifh);
  const bool created = write(vog_obj_create, "create", key_of(type, intf), [&](Stats& stats) {
    stats.intf_in_id.set(intf.l3a_intf_id);
    stats.stats_on_underlying_intf.set(intf.stats_on_underlying_intf);
    describe(stats, intf);
  });
  // The flag is set only after a success. After a failure it stays 0, so the next call of
  // `follow_enables` finds the family enabled but not valid and tries to create it again.
  if (created) set_valid(intf, type, true);
}

template <class Interface>
void update_one(RxType type, Interface& intf) {
  write(vog_obj_update, "update", key_of(type, intf), [&](Stats& stats) {
    // The server's update recognises a tunnel by this type and then leaves its NPUs alone.
    if constexpr (has_type<Interface>) stats.intf_type.set(intf.intf_type);
    stats.npu_mask.set(intf.npu_mask);
    stats.intf_in_id.set(intf.l3a_intf_id);
    // With 0 the server only adjusts the set of NPUs and does not read the counters.
    stats.upd_hw.set(0);
  });
}

template <class Interface>
void delete_one(RxType type, Interface& intf) {
  write(vog_obj_delete, "delete", key_of(type, intf), [](Stats&) {});
  // The flag is cleared even when the delete failed, so a family enabled later is created and not
  // updated.
  set_valid(intf, type, false);
}

void tuk_srv_l3intfrxstats_create_one(RxType type, srv_l3intf_st& intf) { create_one(type, intf); }
void tuk_srv_l3intfrxstats_update_one(RxType type, srv_l3intf_st& intf) { update_one(type, intf); }
void tuk_srv_l3intfrxstats_delete_one(RxType type, srv_l3intf_st& intf) { delete_one(type, intf); }

void vog_srv_l3intfrxstats_create_one(RxType type, srv_l3if_st& intf) { create_one(type, intf); }
void vog_srv_l3intfrxstats_update_one(RxType type, srv_l3if_st& intf) { update_one(type, intf); }
void vog_srv_l3intfrxstats_delete_one(RxType type, srv_l3if_st& intf) { delete_one(type, intf); }

// Lets `follow_enables` be written once for both tables: each table supplies its own three
// functions, and the choice between them stays in one place.
template <class Interface>
struct OneFamily {
  void (*create_one)(RxType, Interface&);
  void (*update_one)(RxType, Interface&);
  void (*delete_one)(RxType, Interface&);
};

constexpr OneFamily<srv_l3intf_st> of_l3intf{tuk_srv_l3intfrxstats_create_one, tuk_srv_l3intfrxstats_update_one,
                                             tuk_srv_l3intfrxstats_delete_one};
constexpr OneFamily<srv_l3if_st> of_l3if{vog_srv_l3intfrxstats_create_one, vog_srv_l3intfrxstats_update_one,
                                         vog_srv_l3intfrxstats_delete_one};

template <class Interface>
void follow_enables(Interface& intf, const OneFamily<Interface>& one) {
  // A family that is valid and enabled is updated, one that is valid but no longer enabled is
  // deleted, and one that is enabled but not yet valid is created. With neither, nothing happens.
  // Each step changes only its own family's flag, so the entries still to come are not affected.
  for (const Family& family : families_of(intf)) {
    if (*family.valid != 0) {
      family.enabled ? one.update_one(family.type, intf) : one.delete_one(family.type, intf);
    } else if (family.enabled) {
      one.create_one(family.type, intf);
    }
  }
}

// What a BVI does with one family on one of its bridge's ports.

Flag& bvi_valid_flag(RxType type, srv_l2bridgeport_st& port) {
  switch (type) {
    case ipv4_unicast:
      return port.bvi_ipv4uc_rx_stats_valid;
    case ipv4_multicast:
      return port.bvi_ipv4mc_rx_stats_valid;
    case ipv6_unicast:
      return port.bvi_ipv6uc_rx_stats_valid;
    case ipv6_multicast:
      return port.bvi_ipv6mc_rx_stats_valid;
    default:
      return port.bvi_mpls_rx_stats_valid;
  }
}

// In mode 2 the key leaves the port out, so all ports of a BVI share one object for a type. In the
// other modes each port has its own, told apart by `underlying_ifh`.
Stats::Key bvi_key(RxType type, const srv_l2bridgeport_st& port) {
  const bool on_port = dnxsdk_get_bvi_mode(/*in_effect=*/true) != bvi_mode_2;
  return {.stats_type = type, .ifhandle = port.bvi_ifh, .underlying_ifh = on_port ? port.bport_ifh.get() : 0};
}

// Tells the port's L2 statistics whether routed traffic is counted apart.
void tell_l2_statistics(RxType type, const srv_l2bridgeport_st& port, bool counted) {
  const KeyObject<srv_l2intfrxstats_st> l2_stats(
      {.stats_type = l2_received, .ifhandle = bvi_key(type, port).underlying_ifh});
  tuk_gulvatno rc = tuk_srv_l2intfrxstats_get(l2_stats);
  // The stored object is fetched first and then written back changed, so that its other members
  // survive the update.
  if (rc == result_ok) {
    l2_stats->l3_stats_valid.set(counted ? 1 : 0);
    l2_stats->upd_hw.set(0);
    // The routed share starts again from zero whenever separate counting begins. When counting
    // ends, the last value is kept.
    if (counted) l2_stats->stats_val_sdk_routed.set({});
    rc = tuk_srv_l2intfrxstats_update(l2_stats);
  }
  if (rc != result_ok)
    TRACE(VOG_L3INTFRXSTATS_ERROR__, "L2 statistics not told", type, port.bvi_ifh, port.bport_ifh, rc);
}

void tuk_srv_bvi_l3intfrxstats_update_one(RxType type, const srv_l2bridgeport_st& port, uint64_t npu_mask) {
  write(vog_obj_update, "update", bvi_key(type, port), [&](Stats& stats) {
    stats.npu_mask.set(npu_mask);
    stats.upd_hw.set(0);
  });
}

void tuk_srv_bvi_l3intfrxstats_create_one(RxType type, srv_l2bridgeport_st& port, uint64_t npu_mask) {
  TRACE(VOG_L3INTFRXSTATS_EVENT__, "BVI family to be counted", port.trans_id, type, port.bvi_ifh, port.bport_ifh);
  // The object may exist although this port's flag is 0: in mode 2 another port of the same BVI
  // may have created it. It is then given this port's NPU mask and not created a second time.
  if (tuk_srv_l3intfrxstats_get(KeyObject<Stats>(bvi_key(type, port))) == result_ok)
    return tuk_srv_bvi_l3intfrxstats_update_one(type, port, npu_mask);
  const uint8_t cores = cores_of_slot(tuk_core_get_npu_id(&port));
  const bool created = write(vog_obj_create, "create", bvi_key(type, port), [&](Stats& stats) {
    stats.stats_on_underlying_intf.set(1);
    // Only the core selection is passed on, and all ids are 0. The server's create on the ext-LIF
    // keeps `core` and fills in the ids for each NPU.
    stats.stats_ids_arr.set({.core = cores});
    stats.npu_mask.set(npu_mask);
  });
  if (!created) return;
  bvi_valid_flag(type, port).set(1);
  tell_l2_statistics(type, port, /*counted=*/true);
}

void tuk_srv_bvi_l3intfrxstats_delete_one(RxType type, srv_l2bridgeport_st& port, uint64_t npu_mask) {
  const bool deleted = write(vog_obj_delete, "delete", bvi_key(type, port), [&](Stats& stats) {
    stats.stats_on_underlying_intf.set(1);
    stats.npu_mask.set(npu_mask);
  });
  // The L2 statistics are told only once the object is really gone, whereas the flag is cleared in
  // either case.
  if (deleted) tell_l2_statistics(type, port, /*counted=*/false);
  bvi_valid_flag(type, port).set(0);
}

}  // namespace

void tuk_srv_l3intfrxstats_cre_del_upd(srv_l3intf_t intf, uint32_t remove) {
  if (remove == 0) return follow_enables(*intf, of_l3intf);
  // Deletes all five families without looking at their flags. `set_valid` keeps a tunnel's
  // reference count right for those that were not counted.
  for (const Family& family : families_of(*intf)) tuk_srv_l3intfrxstats_delete_one(family.type, *intf);
}

void vog_srv_l3intfrxstats_cre_del_upd(srv_l3if_t intf, uint32_t remove) {
  if (remove == 0) return follow_enables(*intf, of_l3if);
  for (const RxType type : {ipv4_unicast, ipv6_unicast, ipv4_multicast, mpls, ipv6_multicast}) {
    // Unlike the `l3intf` variant, this one issues no delete for a family that has no object.
    if (*family_of(type, *intf).valid != 0) vog_srv_l3intfrxstats_delete_one(type, *intf);
  }
}

void tuk_srv_bvi_l3intfrxstats_cre_del_upd(srv_l2bridgeport_t port, uint64_t npu_mask, int32_t remove) {
  TRACE(VOG_L3INTFRXSTATS_EVENT__, "BVI statistics of a port", port->trans_id, port->bvi_ifh, port->bport_ifh, npu_mask,
        remove);
  if (is_gen2(/*npu=*/0) && port->bvi_ifh != 0) return;

  // The flag of IPv4 unicast decides for all families.
  const bool exist = port->bvi_ipv4uc_rx_stats_valid != 0;
  // A port whose BVI is no longer configured is treated like a removal: with `remove` 0,
  // `bvi_if_configured` 0 and the flag 1, all four families are deleted. With the flag 0 there is
  // nothing to do. An explicit removal goes ahead whatever the flag says.
  const bool wanted = remove == 0 && port->bvi_if_configured != 0;
  if (remove == 0 && !wanted && !exist) return;
  // `exist` has to be read before this loop. Creating IPv4 unicast, the first type, sets the very
  // flag it comes from; read again inside the loop, it would send the other three types to the
  // update although they have no object yet. MPLS is not counted for a BVI.
  for (const RxType type : {ipv4_unicast, ipv6_unicast, ipv4_multicast, ipv6_multicast}) {
    if (!wanted) {
      tuk_srv_bvi_l3intfrxstats_delete_one(type, *port, npu_mask);
    } else {
      exist ? tuk_srv_bvi_l3intfrxstats_update_one(type, *port, npu_mask)
            : tuk_srv_bvi_l3intfrxstats_create_one(type, *port, npu_mask);
    }
  }
}
