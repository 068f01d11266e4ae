// One collection pass over the statistics objects: the time that an object takes must not grow with their number.

#include "bench.h"
#include "stats/stats_collection.h"
#include "tables/qosmatchstats.h"

namespace bench {
namespace {

constexpr uint32_t few = 10'000;
constexpr uint32_t many = 100'000;
constexpr double allowed_growth = 1.5;

// Objects of a table that the pass walks every time, and whose update reads nothing, so that the pass alone is timed.
void add_objects(framework::Card& card, uint32_t from, uint32_t to) {
  for (uint64_t key = from; key < to; ++key) expect_ok(card.create(srv_qosmatchstats_st({.key = key})));
}

Measurement one_pass(uint32_t count) {
  return measure(count, [] { vog_stats(/*policer_divisor=*/1, /*tmport_divisor=*/1); });
}

void collection_pass(benchmark::State& state) {
  on_fresh_card(state, [](framework::Card& card) {
    add_objects(card, 0, few);
    const Measurement small = one_pass(few);
    add_objects(card, few, many);
    const Measurement large = one_pass(many);
    expect_no_growth(small, large, allowed_growth, "an object");
    return large;
  });
}
CARD_BENCHMARK("stats/pass", collection_pass);

}  // namespace
}  // namespace bench
