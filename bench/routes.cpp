// A full Internet table on one NPU: what the SDK calls, the library's callbacks and the whole write each cost.

#include "sdk/routes.h"

#include <arpa/inet.h>

#include "bench.h"
#include "prefixes.h"
#include "tables/global.h"
#include "tables/ip6route.h"
#include "tables/ipnhgroup.h"
#include "tables/iproute.h"

namespace bench {
namespace {

constexpr size_t batch_size = 1000;

// The ECMP group of a new next-hop group with two paths.
int make_group(framework::Card& card, uint32_t id) {
  srv_ipnhgroup_st group({.group_key = {.id = id}});
  group.num_paths.set(2);
  group.num_primary_paths.set(2);
  group.path_port.assign({2 * id, 2 * id + 1});
  expect_ok(card.create(group));
  return static_cast<int>(card.stored(group).fec_id);
}

// Answers a destination for the routes.
int set_up(framework::Card& card) {
  expect_ok(card.create(srv_global_st({.npu_id = 0})));
  return make_group(card, 1);
}

srv_iproute_st route_to(const Prefix<uint32_t>& prefix, int destination) {
  srv_iproute_st route({.vrf = 0, .address = htonl(prefix.address), .mask = htonl(prefix.mask)});
  route.nh_fec.set(destination);
  return route;
}

srv_ip6route_st route_to(const Prefix<ipv6_addr_t>& prefix, int destination) {
  srv_ip6route_st route({.vrf = 0, .address = prefix.address, .mask = prefix.mask});
  route.nh_fec.set(destination);
  return route;
}

void in_batches(auto&& items, auto write, auto end_batch) {
  size_t written = 0;
  for (auto& item : items) {
    write(item);
    if (++written % batch_size == 0) end_batch();
  }
  end_batch();
}

using CardWrite = framework::Result (framework::Card::*)(const framework::Record&) const;

void write_all(framework::Card& card, CardWrite write, const auto& some_prefixes, int destination) {
  in_batches(
      some_prefixes, [&](const auto& prefix) { expect_ok((card.*write)(route_to(prefix, destination))); },
      [&] { expect_ok(card.end_batch()); });
}

void sdk_only(benchmark::State& state) {
  const auto& ipv4 = prefixes().ipv4;
  on_fresh_card(state, [&](framework::Card& card) {
    const int destination = set_up(card);
    const auto write = [&](const Prefix<uint32_t>& prefix) {
      expect_ok(dnxsdk_l3_ipv4_leaf_create(/*trans=*/1, /*npu=*/0, prefix.address, prefix.mask, /*vrf=*/0, destination,
                                           /*reserved=*/0,
                                           /*replace=*/false, /*forward_class=*/0, route_in_lpm, /*out_label=*/0,
                                           /*route_class=*/0, no_dest_compid, /*attr_1=*/0, /*attr_2=*/0));
    };
    return measure(ipv4.size(), [&] { in_batches(ipv4, write, [] { dnxsdk_l3_route_flush(/*npu=*/0); }); });
  });
}

void callbacks(benchmark::State& state) {
  const auto& ipv4 = prefixes().ipv4;
  on_fresh_card(state, [&](framework::Card& card) {
    const int destination = set_up(card);
    std::vector<srv_iproute_st> routes;
    routes.reserve(ipv4.size());
    for (const Prefix<uint32_t>& prefix : ipv4) routes.push_back(route_to(prefix, destination));
    const auto write = [](srv_iproute_st& route) {
      rdesc_ctx_t descriptors{.new_obj = &route};
      expect_ok(srv_iproute_reserve_id(&route));
      expect_ok(srv_iproute_pre_create_rdesc(&descriptors));
      expect_ok(srv_iproute_create(&route));
    };
    return measure(routes.size(),
                   [&] { in_batches(routes, write, [] { srv_iproute_async_batch_end_npu_cb(/*npu=*/0); }); });
  });
}

void load_through_framework(benchmark::State& state, size_t at_most) {
  const std::span ipv4(prefixes().ipv4.data(), std::min(at_most, prefixes().ipv4.size()));
  const Measurement load = on_fresh_card(state, [&](framework::Card& card) {
    const int destination = set_up(card);
    return measure(ipv4.size(), [&] { write_all(card, &framework::Card::create, ipv4, destination); });
  });
  state.counters["bytes_per_route"] = load.bytes_per_item;
}

void whole_table(benchmark::State& state) { load_through_framework(state, SIZE_MAX); }
void small_table(benchmark::State& state) { load_through_framework(state, 100'000); }

// Both families are loaded, moved to another group and deleted. An item is one write.
void life_cycle(benchmark::State& state) {
  const Prefixes& all = prefixes();
  on_fresh_card(state, [&](framework::Card& card) {
    const int first = set_up(card);
    const int second = make_group(card, 2);
    const std::pair<CardWrite, int> passes[] = {
        {&framework::Card::create, first}, {&framework::Card::update, second}, {&framework::Card::remove, second}};
    card.mark_baseline();
    const Measurement measurement = measure(std::size(passes) * (all.ipv4.size() + all.ipv6.size()), [&] {
      for (const auto& [write, destination] : passes) {
        write_all(card, write, all.ipv4, destination);
        write_all(card, write, all.ipv6, destination);
      }
    });
    if (!card.leftovers().empty()) throw std::runtime_error("the routes left something behind");
    return measurement;
  });
}

CARD_BENCHMARK("routes/sdk_only", sdk_only);
CARD_BENCHMARK("routes/callbacks", callbacks);
CARD_BENCHMARK("routes/framework", whole_table);
CARD_BENCHMARK("routes/first_100000", small_table);
CARD_BENCHMARK("routes/load_move_delete", life_cycle);

}  // namespace
}  // namespace bench
