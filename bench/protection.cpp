// Turning a protected path to its backup, which must cost the same however many routes use the path.

#include <arpa/inet.h>

#include "asic/journal.h"
#include "bench.h"
#include "tables/global.h"
#include "tables/ipllnh.h"
#include "tables/iprte.h"
#include "tables/nhgroup.h"
#include "tables/protectnh.h"

namespace bench {
namespace {

constexpr size_t switches = 100;

// The interface number also serves as port and encapsulation id, so two neighbours made with
// different numbers share none of them.
vog_hdl_t make_neighbour(framework::Card& card, uint32_t intf) {
  srv_ipllnh_st hop({.intf = intf});
  hop.complete.set(true);
  hop.system_port_id.set(intf);
  hop.ll_encap_id.set(intf);
  hop.ll_npu_mask.set(1);
  expect_ok(card.create(hop));
  return card.handle(hop);
}

// The group comes before the routes, since each route stores the group's handle. All routes share
// that one group, and through it the protection object.
void load_protected_routes(framework::Card& card, vog_hdl_t protection, uint32_t count) {
  srv_nhgroup_st group({.group_id = {.id = 1}});
  group.num_primary_paths.set(1);
  group.next_obj.set(0, make_neighbour(card, 1));
  group.is_protected.set(0, true);
  group.backup_next_obj.set(0, make_neighbour(card, 2));
  group.protectnh_refhdl.set(0, protection);
  expect_ok(card.create(group));

  constexpr uint32_t first_address = 0x0A000000;
  for (uint32_t i = 0; i < count; ++i) {
    srv_iprte_st route({.vrf = 0, .ip_addr = htonl(first_address + (i << 8)), .prefix_len = 24});
    route.next_obj.set(card.handle(group));
    expect_ok(card.create(route));
  }
  expect_ok(card.end_batch());
}

// An item is one switch, to the backup or back.
void switch_paths(benchmark::State& state) {
  const Measurement result = on_fresh_card(state, [&](framework::Card& card) {
    expect_ok(card.create(srv_global_st({.npu_id = 0})));
    srv_protectnh_st protection({.intf = 1});
    expect_ok(card.create(protection));
    load_protected_routes(card, card.handle(protection), state.range(0));

    // The journal is turned on only after the routes are loaded, so that it holds the calls of the
    // switches alone.
    asic::keep_journal(true);
    Measurement measurement = measure(switches, [&] {
      for (size_t i = 0; i < switches; ++i) {
        // Even steps turn the path to the backup and odd ones turn it back, so each update changes
        // the state that the last one left.
        protection.is_protection_active.set(i % 2 == 0);
        expect_ok(card.update(protection));
      }
    });
    // The journal belongs to the child process, so its size travels back inside the Measurement.
    measurement.sdk_calls = asic::take_journal().size();
    return measurement;
  });
  state.counters["sdk_calls_per_switch"] = static_cast<double>(result.sdk_calls) / switches;
}

CARD_BENCHMARK("protection/switch", switch_paths)->ArgName("routes")->Arg(1'000)->Arg(100'000);

}  // namespace
}  // namespace bench
