// A full Internet table on one NPU, in both families: what each route operation costs as bare SDK calls, as the
// library's callbacks called the way the framework calls them, and as whole writes through the framework. The ratio of
// the second to the first is the library's cost, that of the third to the first the library's and the framework's.

#include "asic/routes.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <span>

#include <arpa/inet.h>

#include "bench.h"
#include "prefixes.h"
#include "sdk/routes.h"
#include "tables/global.h"
#include "tables/ip6route.h"
#include "tables/ipnhgroup.h"
#include "tables/iproute.h"

namespace bench {
namespace {

// How many routes are written between two batch ends, the same for all three layers so that their
// figures compare.
constexpr size_t batch_size = 1000;
constexpr size_t small_table = 100'000;

// What the bench holds each figure to. A change that costs more shows as a bound not met.
constexpr double callbacks_bound = 1.35;  // times the SDK calls
constexpr double framework_bound = 2.6;   // times the SDK calls
constexpr double growth_bound = 1.05;     // a route of the whole table against one of the first 100,000

// The enumerators' values index the arrays in `name_of`, so the order here and there must agree.
enum class Operation : uint8_t { create, update, remove, readd };
enum class Layer : uint8_t { sdk_only, callbacks, framework };

// This order is also the order of the cases and of the report's rows.
constexpr std::array operations = {Operation::create, Operation::update, Operation::remove, Operation::readd};
constexpr std::array layers = {Layer::sdk_only, Layer::callbacks, Layer::framework};

// These words become part of the case names that `--cases` is matched against, where `remove`
// appears as "delete".
const char* name_of(Operation operation) {
  constexpr std::array names = {"create", "update", "delete", "readd"};
  return names[static_cast<size_t>(operation)];
}

const char* name_of(Layer layer) {
  constexpr std::array names = {"sdk_only", "callbacks", "framework"};
  return names[static_cast<size_t>(layer)];
}

// What brings the table to where an operation starts. An update moves every route to the second group; a re-add
// creates again what a delete removed.
std::vector<Operation> set_up_for(Operation operation) {
  switch (operation) {
    case Operation::create:
      return {};
    case Operation::update:
    case Operation::remove:
      return {Operation::create};
    case Operation::readd:
      return {Operation::create, Operation::remove};
  }
  return {};
}

// Everything about IPv4 that the three writers and the checks need. Ipv6 offers the same names, so
// that SdkCalls, Callbacks and FrameworkWrites are each written once as templates.
struct Ipv4 {
  using Route = srv_iproute_st;
  static constexpr const char* name = "ipv4";

  static std::span<const Prefix<uint32_t>> all() { return prefixes().ipv4; }
  static size_t in_hardware() { return hw::ipv4_route.size(/*npu=*/0); }
  // Answers -1 when the table has no entry for the prefix, so a missing route fails the
  // destination check in run_operation.
  static int64_t destination_in_hardware(const Prefix<uint32_t>& prefix) {
    const auto entry = hw::ipv4_route.find(/*npu=*/0, {/*vrf=*/0, prefix.address, prefix.mask});
    return entry ? entry->number("destination") : -1;
  }

  static Route route_to(const Prefix<uint32_t>& prefix, int destination) {
    // The record takes network byte order, while the SDK calls and the hardware lookup take the
    // prefix in host order as it is stored.
    Route route({.vrf = 0, .address = htonl(prefix.address), .mask = htonl(prefix.mask)});
    route.nh_fec.set(destination);
    return route;
  }

  // `replace` is false for a route that is not there yet and true for one that moves to another
  // destination.
  static int write_leaf(const Prefix<uint32_t>& prefix, int destination, bool replace) {
    return dnxsdk_l3_ipv4_leaf_create(/*trans=*/1, /*npu=*/0, prefix.address, prefix.mask, /*vrf=*/0, destination,
                                      /*trap_code=*/0, replace, /*forward_class=*/0, route_in_lpm, /*out_label=*/0,
                                      /*route_class=*/0, no_dest_compid, /*attr_1=*/0, /*attr_2=*/0);
  }
  // The delete names the destination too, so the caller passes the one that the route was created
  // with.
  static int delete_leaf(const Prefix<uint32_t>& prefix, int destination) {
    return dnxsdk_l3_ipv4_leaf_delete(/*trans=*/1, /*npu=*/0, prefix.address, prefix.mask, /*vrf=*/0, destination,
                                      /*reserved=*/0, route_in_lpm);
  }

  // The library's callbacks under names common to both families, which is how Callbacks reaches
  // them without knowing the family.
  static constexpr auto specific_init = srv_iproute_specific_init;
  static constexpr auto specific_access_fn = srv_iproute_specific_access_fn;
  static constexpr auto reserve_id = srv_iproute_reserve_id;
  static constexpr auto pre_create_rdesc = srv_iproute_pre_create_rdesc;
  static constexpr auto create = srv_iproute_create;
  // Tells Callbacks whether the family has a pre_db_update callback. Ipv6 sets it to false and
  // declares no such member.
  static constexpr bool has_pre_db_update = true;
  static constexpr auto pre_db_update = srv_iproute_pre_db_update;
  static constexpr auto update_reserve_id = srv_iproute_update_reserve_id;
  static constexpr auto update = srv_iproute_update;
  static constexpr auto update_release_id = srv_iproute_update_release_id;
  static constexpr auto remove = srv_iproute_delete;
  static constexpr auto post_delete_rdesc = srv_iproute_post_delete_rdesc;
  static constexpr auto release_id = srv_iproute_release_id;
  static constexpr auto batch_end = srv_iproute_async_batch_end_npu_cb;
};

// The IPv6 counterpart of Ipv4. Its records take address and mask as they are stored, with no byte
// swap, and its SDK calls take them by pointer.
struct Ipv6 {
  using Route = srv_ip6route_st;
  static constexpr const char* name = "ipv6";

  static std::span<const Prefix<ipv6_addr_t>> all() { return prefixes().ipv6; }
  static size_t in_hardware() { return hw::ipv6_route.size(/*npu=*/0); }
  static int64_t destination_in_hardware(const Prefix<ipv6_addr_t>& prefix) {
    const auto entry = hw::ipv6_route.find(/*npu=*/0, {/*vrf=*/0, prefix.address, prefix.mask});
    return entry ? entry->number("destination") : -1;
  }

  static Route route_to(const Prefix<ipv6_addr_t>& prefix, int destination) {
    Route route({.vrf = 0, .address = prefix.address, .mask = prefix.mask});
    route.nh_fec.set(destination);
    return route;
  }

  static int write_leaf(const Prefix<ipv6_addr_t>& prefix, int destination, bool replace) {
    return dnxsdk_l3_ipv6_leaf_create(/*trans=*/1, /*npu=*/0, &prefix.address, &prefix.mask, /*vrf=*/0, destination,
                                      /*trap_code=*/0, replace, /*forward_class=*/0, /*route_class=*/0, no_dest_compid,
                                      /*out_label=*/0, /*attr_1=*/0, /*attr_2=*/0);
  }
  static int delete_leaf(const Prefix<ipv6_addr_t>& prefix, int destination) {
    return dnxsdk_l3_ipv6_leaf_delete(/*trans=*/1, /*npu=*/0, &prefix.address, &prefix.mask, /*vrf=*/0, destination,
                                      /*reserved=*/0);
  }

  static constexpr auto specific_init = srv_ip6route_specific_init;
  static constexpr auto specific_access_fn = srv_ip6route_specific_access_fn;
  static constexpr auto reserve_id = srv_ip6route_reserve_id;
  static constexpr auto pre_create_rdesc = srv_ip6route_pre_create_rdesc;
  static constexpr auto create = srv_ip6route_create;
  static constexpr bool has_pre_db_update = false;
  static constexpr auto update_reserve_id = srv_ip6route_update_reserve_id;
  static constexpr auto update = srv_ip6route_update;
  static constexpr auto update_release_id = srv_ip6route_update_release_id;
  static constexpr auto remove = srv_ip6route_delete;
  static constexpr auto post_delete_rdesc = srv_ip6route_post_delete_rdesc;
  static constexpr auto release_id = srv_ip6route_release_id;
  static constexpr auto batch_end = srv_ip6route_async_batch_end_npu_cb;
};

// The ECMP group of a new next-hop group with two paths.
int make_group(framework::Card& card, uint32_t id) {
  // The id also chooses the two ports: group 1 gets 2 and 3, group 2 gets 4 and 5, so the groups
  // share no port.
  srv_ipnhgroup_st group({.group_key = {.id = id}});
  group.num_paths.set(2);
  group.num_primary_paths.set(2);
  group.path_port.assign({2 * id, 2 * id + 1});
  expect_ok(card.create(group));
  // The id is read from the record that the card stored, not from the local one that was passed to
  // the create.
  return static_cast<int>(card.stored(group).fec_id);
}

// The two destinations that routes are created with and moved to.
struct Destinations {
  int first;
  int second;
};

// The global entry is created first, then the groups. A braced list is evaluated from left to
// right, so group 1 is made before group 2.
Destinations set_up(framework::Card& card) {
  expect_ok(card.create(srv_global_st({.npu_id = 0})));
  return {make_group(card, 1), make_group(card, 2)};
}

// Calls `write` for each index and ends a batch after every 1,000 of them, then once more for the
// rest. With 2,500 routes the batches end after 1,000, 2,000 and 2,500; with 2,000 the last end
// follows an empty batch.
void in_batches(size_t count, auto write, auto end_batch) {
  for (size_t i = 0; i < count; ++i) {
    write(i);
    if ((i + 1) % batch_size == 0) end_batch();
  }
  end_batch();
}

// SDK calls answer a plain integer with 0 for success, so expect_ok, which takes the library's
// result type, does not serve here.
void expect_sdk_ok(int rc) {
  if (rc != 0) throw std::runtime_error("an SDK call answered " + std::to_string(rc));
}

// The SDK calls that the library makes for each operation, and nothing else.
template <class Family>
struct SdkCalls {
  // The element type is taken from the family's own table: a uint32_t address for IPv4, an
  // ipv6_addr_t for IPv6.
  std::span<const Prefix<decltype(Family::all().front().address)>> prefixes;
  Destinations to;

  void run(Operation operation) {
    const auto write = [&](size_t i) {
      switch (operation) {
        case Operation::create:
        case Operation::readd:
          // A re-add is the same call as a create; only the steps that ran before it differ.
          expect_sdk_ok(Family::write_leaf(prefixes[i], to.first, /*replace=*/false));
          break;
        case Operation::update:
          expect_sdk_ok(Family::write_leaf(prefixes[i], to.second, /*replace=*/true));
          break;
        case Operation::remove:
          // A remove is preceded by creates alone, never by an update, so the routes still lead to
          // the first destination.
          expect_sdk_ok(Family::delete_leaf(prefixes[i], to.first));
          break;
      }
    };
    // The flush stands where the other layers end their batch, so all three pay for one at the
    // same points.
    in_batches(prefixes.size(), write, [] { expect_sdk_ok(dnxsdk_l3_route_flush(/*npu=*/0)); });
  }

  // There are no records to make, but run_operation calls this on every writer.
  void prepare(Operation /*operation*/) {}
};

// The callbacks that the framework calls for each operation, in its order, on records that the bench keeps. The
// records of the next operation are made before it is measured.
template <class Family>
struct Callbacks {
  using Route = typename Family::Route;

  std::span<const Prefix<decltype(Family::all().front().address)>> prefixes;
  Destinations to;
  std::vector<Route> routes;  // as the framework would store them
  // The new versions of `routes` for an update, kept apart because the update callbacks take the
  // old and the new record together.
  std::vector<Route> updated;
  // Set by `specific_init` in the constructor and handed to `specific_access_fn` at each create
  // and remove.
  void* block = nullptr;

  Callbacks(std::span<const Prefix<decltype(Family::all().front().address)>> some, Destinations destinations)
      : prefixes(some), to(destinations) {
    uint32_t size = 0;
    expect_ok(Family::specific_init(&block, &size));
  }

  // Builds records outside the measured time. A create or re-add starts from fresh ones, so
  // nothing that earlier callbacks wrote into a record is carried over. A remove makes none,
  // because it needs the very records that the creates have filled in.
  void prepare(Operation operation) {
    if (operation == Operation::create || operation == Operation::readd) {
      routes.clear();
      routes.reserve(prefixes.size());
      for (const auto& prefix : prefixes) routes.push_back(Family::route_to(prefix, to.first));
    } else if (operation == Operation::update) {
      // Copying keeps whatever the create callbacks stored in each record, so the new version
      // differs from the old one only in its destination. `routes` is not brought up to date
      // afterwards, which holds only because no step of a case follows an update.
      updated = routes;
      for (Route& route : updated) route.nh_fec.set(to.second);
    }
  }

  // The operation is marked in the record before the first callback sees it. Each step has to
  // succeed before the next is called, since expect_ok throws and so fails the case.
  void create(Route& route) {
    route.table_op = vog_table_op_create;
    rdesc_ctx_t descriptors{.new_obj = &route};
    expect_ok(Family::reserve_id(&route));
    expect_ok(Family::pre_create_rdesc(&descriptors));
    Family::specific_access_fn(block, &route);
    expect_ok(Family::create(&route));
  }

  void update(Route& now, Route& old) {
    now.table_op = vog_table_op_update;
    vog_srv_update_context_t context{.old_obj = &old, .new_obj = &now};
    // Decided at compile time: for a family without this callback the call is discarded, so the
    // family need not declare it.
    if constexpr (Family::has_pre_db_update) expect_ok(Family::pre_db_update(&now, &old));
    expect_ok(Family::update_reserve_id(&now, &old));
    expect_ok(Family::update(&context));
    expect_ok(Family::update_release_id(&now, &old));
  }

  // Undoes a create: the route is deleted first, then the descriptors are dealt with, and its ids
  // are released last, when the callbacks before have finished with the record.
  void remove(Route& route) {
    route.table_op = vog_table_op_delete;
    expect_ok(Family::remove(&route));
    rdesc_ctx_t descriptors{.old_obj = &route};
    expect_ok(Family::post_delete_rdesc(&descriptors));
    Family::specific_access_fn(block, &route);
    release_id_ctx_t ids{.obj = &route};
    expect_ok(Family::release_id(&ids));
  }

  void run(Operation operation) {
    const auto write = [&](size_t i) {
      switch (operation) {
        case Operation::create:
        case Operation::readd:
          create(routes[i]);
          break;
        case Operation::update:
          // The new record goes first and the old one second. Swapped, the route would be moved
          // from the second destination to the first.
          update(updated[i], routes[i]);
          break;
        case Operation::remove:
          remove(routes[i]);
          break;
      }
    };
    in_batches(prefixes.size(), write, [] { expect_ok(Family::batch_end(/*npu=*/0)); });
  }
};

// Whole writes, as a client makes them.
template <class Family>
struct FrameworkWrites {
  // Unlike Callbacks, this writer makes each record while being measured, so the framework's
  // figure includes building it.
  std::span<const Prefix<decltype(Family::all().front().address)>> prefixes;
  Destinations to;
  framework::Card& card;

  void prepare(Operation /*operation*/) {}

  void run(Operation operation) {
    const auto write = [&](size_t i) {
      switch (operation) {
        case Operation::create:
        case Operation::readd:
          expect_ok(card.create(Family::route_to(prefixes[i], to.first)));
          break;
        case Operation::update:
          expect_ok(card.update(Family::route_to(prefixes[i], to.second)));
          break;
        case Operation::remove:
          // The record is rebuilt with the first destination, which is the one that the route was
          // created with.
          expect_ok(card.remove(Family::route_to(prefixes[i], to.first)));
          break;
      }
    };
    in_batches(prefixes.size(), write, [&] { expect_ok(card.end_batch()); });
  }
};

template <class Family>
Measurement run_operation(auto& writer, Operation operation) {
  // The same writer does the set-up and the measured operation, so Callbacks still has its records
  // from one step to the next. For a re-add this creates all routes, removes them, and then
  // measures creating them again.
  for (const Operation step : set_up_for(operation)) {
    writer.prepare(step);
    writer.run(step);
  }
  writer.prepare(operation);
  // Only `run` is inside the measurement, and one route is one item, whatever number of calls it
  // takes.
  const Measurement measurement = measure(writer.prefixes.size(), [&] { writer.run(operation); });
  // Every prefix is distinct, so the hardware must hold exactly one route for each, or none after
  // a delete. A writer that skipped or doubled work fails here instead of showing a good figure.
  const size_t wanted = operation == Operation::remove ? 0 : writer.prefixes.size();
  if (Family::in_hardware() != wanted) {
    throw std::runtime_error("the hardware holds " + std::to_string(Family::in_hardware()) + " routes, not " +
                             std::to_string(wanted));
  }
  // The first and the last route tell whether the operation reached them all.
  const int destination = operation == Operation::update ? writer.to.second : writer.to.first;
  // After a delete there is no destination to check, so `wanted` is 0 and the loop does nothing.
  for (const auto& prefix : {writer.prefixes.front(), writer.prefixes.back()}) {
    if (wanted != 0 && Family::destination_in_hardware(prefix) != destination) {
      throw std::runtime_error("a route does not lead where the operation sent it");
    }
  }
  return measurement;
}

template <class Family>
Measurement run_case(framework::Card& card, Operation operation, Layer layer, size_t at_most) {
  const auto all = Family::all();
  // A limit above the table's size, such as SIZE_MAX, takes the whole table.
  const auto some = all.first(std::min(at_most, all.size()));
  const Destinations to = set_up(card);
  // Marked after the groups exist, so that `leftovers` does not count them as something that the
  // routes left.
  card.mark_baseline();
  switch (layer) {
    case Layer::sdk_only: {
      SdkCalls<Family> writer{some, to};
      return run_operation<Family>(writer, operation);
    }
    case Layer::callbacks: {
      Callbacks<Family> writer(some, to);
      return run_operation<Family>(writer, operation);
    }
    case Layer::framework: {
      FrameworkWrites<Family> writer{some, to, card};
      const Measurement measurement = run_operation<Family>(writer, operation);
      // Only this layer writes its routes through the card, and only a delete should bring it back
      // to the baseline, so the check is made for no other case.
      if (operation == Operation::remove && !card.leftovers().empty()) {
        throw std::runtime_error("the deleted routes left something behind");
      }
      return measurement;
    }
  }
  return {};
}

std::string case_name(const char* family, Operation operation, Layer layer, bool small) {
  // Gives names such as "routes/ipv4/delete/callbacks/first_100000". RouteReport finds its figures
  // by the same function, so cases and report stay in step. The number in the suffix is written
  // out and has to change along with `small_table`.
  return std::string("routes/") + family + "/" + name_of(operation) + "/" + name_of(layer) +
         (small ? "/first_100000" : "");
}

template <class Family>
void add_cases(std::vector<Suite::Case>& cases) {
  // A table of 100,000 routes or fewer has no smaller part to compare with, so the small cases are
  // dropped and the report shows "-" for growth. The generated table has both families above that,
  // which makes 24 cases each.
  const bool is_large = Family::all().size() > small_table;
  for (const Operation operation : operations) {
    for (const Layer layer : layers) {
      for (const bool small : {false, true}) {
        if (small && !is_large) continue;
        cases.push_back({case_name(Family::name, operation, layer, small), [=](framework::Card& card) {
                           // The case looks the table up again when it runs, so it captures only
                           // the operation, the layer and the size.
                           return run_case<Family>(card, operation, layer, small ? small_table : SIZE_MAX);
                         }});
      }
    }
  }
}

std::vector<Suite::Case> route_cases() {
  std::vector<Suite::Case> cases;
  add_cases<Ipv4>(cases);
  add_cases<Ipv6>(cases);
  return cases;
}

// A route's figure: instructions or seconds.
double per_route(const Measurement& measurement, Figures figures) {
  const double figure = figures == Figures::instructions ? measurement.instructions : measurement.seconds;
  // A case that failed under Google Benchmark leaves a Measurement with no items, which would
  // otherwise divide by zero.
  return figure / static_cast<double>(std::max<size_t>(measurement.items, 1));
}

// Prints the table of one set of results and judges it. While `row` works out the ratios, `ratio`
// collects those above their bounds in `failures_`, which `print` lists after the table. The list
// is not cleared, so each report needs an object of its own.
class RouteReport {
 public:
  RouteReport(const Results& results, Figures figures) : results_(results), figures_(figures) {}

  bool print() {
    // When no route case has run, as with a pattern that picks only the multicast cases, nothing
    // is printed and no bound counts as broken.
    if (std::ranges::none_of(results_, [](const auto& result) { return result.first.starts_with("routes/"); })) {
      return true;
    }
    const bool counted = figures_ == Figures::instructions;
    std::printf("\nRoutes on one NPU: %zu IPv4 and %zu IPv6 prefixes, %s\n", prefixes().ipv4.size(),
                prefixes().ipv6.size(),
                counted ? "instructions a route" : "microseconds a route, the quickest of three runs");
    std::printf("%-6s %-7s %10s %10s %10s %11s %11s %9s %8s %8s\n", "family", "op", "sdk_only", "callbacks",
                "framework", "callbacks/", "framework/", "library", "library", "growth");
    std::printf("%-6s %-7s %10s %10s %10s %11s %11s %9s %8s %8s\n", "", "", "", "", "", "sdk_only", "sdk_only",
                "a route", "share", "");
    for (const char* family : {"ipv4", "ipv6"}) {
      // The rows have to come before the verdict below, because working them out is what fills
      // `failures_`.
      for (const Operation operation : operations) row(family, operation);
    }
    if (const Measurement* load = find(case_name("ipv4", Operation::create, Layer::framework, /*small=*/false))) {
      std::printf("An IPv4 route created through the framework takes %.0f bytes of the heap in all.\n",
                  load->bytes_per_item);
    }
    // With timed figures `ratio` notes no failures, so the report ends here and answers true.
    if (!counted) {
      std::printf("Wall-clock figures move with the machine's load; the bounds are held to by --instructions.\n");
      return true;
    }
    for (const std::string& failure : failures_) std::printf("BOUND NOT MET: %s\n", failure.c_str());
    if (failures_.empty()) {
      std::printf(
          "Every bound held: callbacks within %.2f and the whole write within %.2f times the SDK calls, and a "
          "route of the whole table within %.2f of one of the first %zu.\n",
          callbacks_bound, framework_bound, growth_bound, small_table);
    }
    return failures_.empty();
  }

 private:
  // Answers null for a case without a result. The pointer leads into `results_` and lasts as long
  // as that map.
  const Measurement* find(const std::string& name) const {
    const auto found = results_.find(name);
    return found != results_.end() ? &found->second : nullptr;
  }

  std::string figure(const Measurement* measurement) const {
    if (measurement == nullptr) return "-";
    const double value = per_route(*measurement, figures_);
    // Seconds are shown as microseconds: 1.8 s for 900,000 routes prints as 2.000.
    return figures_ == Figures::instructions ? text_of(value, "%.0f") : text_of(value * 1e6, "%.3f");
  }

  static std::string text_of(double value, const char* format) {
    std::array<char, 32> text{};
    // snprintf writes no more than the buffer holds and ends it with a zero, so an over-long
    // number would be cut short.
    std::snprintf(text.data(), text.size(), format, value);
    return text.data();
  }

  // Notes a counted ratio above its bound.
  double ratio(const Measurement* over, const Measurement* under, const std::string& what, double bound) {
    // 0 stands for "no ratio", which `shown` prints as "-". A missing case therefore breaks no
    // bound.
    if (over == nullptr || under == nullptr) return 0;
    // Both sides are figures per route, so cases of different sizes compare directly. With 2,800
    // instructions against 2,000 the ratio is 1.4, which is above a bound of 1.35 and is noted; a
    // ratio equal to its bound passes.
    const double value = per_route(*over, figures_) / per_route(*under, figures_);
    if (figures_ == Figures::instructions && value > bound) {
      failures_.push_back(what + " is " + text_of(value, "%.3f") + ", above " + text_of(bound, "%.2f"));
    }
    return value;
  }

  // The worst of the operation's three layers.
  double growth(const char* family, Operation operation) {
    double worst = 0;
    for (const Layer layer : layers) {
      const std::string name = case_name(family, operation, layer, /*small=*/false);
      const double value = ratio(find(name), find(case_name(family, operation, layer, /*small=*/true)),
                                 name + ": a route against one of the first 100,000", growth_bound);
      // Only the largest value reaches the table, but `ratio` has already noted each layer that is
      // above the bound under its own name.
      worst = std::max(worst, value);
    }
    return worst;
  }

  void row(const char* family, Operation operation) {
    // The columns come from the whole table; the cases of the first 100,000 routes are used in
    // `growth` alone.
    const Measurement* sdk = find(case_name(family, operation, Layer::sdk_only, /*small=*/false));
    const Measurement* callbacks = find(case_name(family, operation, Layer::callbacks, /*small=*/false));
    const Measurement* whole = find(case_name(family, operation, Layer::framework, /*small=*/false));
    // An operation of which no layer was run gets no row; one with some layers gets "-" in the
    // other columns.
    if (sdk == nullptr && callbacks == nullptr && whole == nullptr) return;
    const std::string name = std::string(family) + " " + name_of(operation);
    const auto shown = [](double value, const char* format) { return value > 0 ? text_of(value, format) : "-"; };
    const double callbacks_ratio =
        ratio(callbacks, sdk, name + ": the callbacks against the SDK calls", callbacks_bound);
    const double whole_ratio = ratio(whole, sdk, name + ": the whole write against the SDK calls", framework_bound);
    // The library's part is known only from callgrind's counts, so with timed figures both library
    // columns show "-".
    const bool has_library = whole != nullptr && figures_ == Figures::instructions && whole->instructions > 0;
    const double library = has_library ? whole->library_instructions / static_cast<double>(whole->items) : 0;
    // The part of the whole write's instructions spent in the library's own code. With 4.5 billion
    // of 9 billion for 900,000 routes, the two columns show 5000 a route and 50.0%.
    const double share = has_library ? 100 * whole->library_instructions / whole->instructions : 0;
    std::printf("%-6s %-7s %10s %10s %10s %11s %11s %9s %8s %8s\n", family, name_of(operation), figure(sdk).c_str(),
                figure(callbacks).c_str(), figure(whole).c_str(), shown(callbacks_ratio, "%.2f").c_str(),
                shown(whole_ratio, "%.2f").c_str(), shown(library, "%.0f").c_str(), shown(share, "%.1f%%").c_str(),
                shown(growth(family, operation), "%.3f").c_str());
  }

  // Held by reference, so the results must outlive the report.
  const Results& results_;
  Figures figures_;
  std::vector<std::string> failures_;
};

// Registers the suite before main runs. The table is not touched yet: `route_cases` reads it only
// when it is called, after the options are parsed.
const bool added = add_suite({.cases = route_cases, .report = [](const Results& results, Figures figures) {
                                return RouteReport(results, figures).print();
                              }});

}  // namespace
}  // namespace bench
