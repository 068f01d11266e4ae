// IPv4 ACL entries through the framework: the time that one takes must not grow with their number.

#include "bench.h"
#include "tables/ipacl.h"

namespace bench {
namespace {

constexpr uint32_t few = 1'000;
constexpr uint32_t many = 10'000;
constexpr double allowed_growth = 1.5;

// The sequence number doubles as the source address, matched over all 32 bits, so no two entries
// of a run match the same address.
srv_ipacl_st entry_for(uint32_t sequence, uint16_t port) {
  srv_ipacl_st entry({.npu_id = 0, .acl_id = 5, .sequence = sequence});
  entry.src_address.set({.value = sequence, .mask = 0xFFFFFFFF});
  entry.dst_port.set({.value = port, .mask = 0xFFFF});
  return entry;
}

Measurement install_replace_remove(framework::Card& card, uint32_t count) {
  // `write` is a pointer to one of the card's member functions, so one loop serves all three kinds
  // of write. The batch ends once, after the last entry.
  const auto batch = [&](auto write, uint16_t port) {
    for (uint32_t sequence = 0; sequence < count; ++sequence) expect_ok((card.*write)(entry_for(sequence, port)));
    expect_ok(card.end_batch());
  };
  return measure(count, [&] {
    batch(&framework::Card::create, /*port=*/80);
    batch(&framework::Card::update, /*port=*/443);
    // Port 443 rebuilds each entry as the update left it.
    batch(&framework::Card::remove, /*port=*/443);
  });
}

void through_framework(benchmark::State& state) {
  on_fresh_card(state, [](framework::Card& card) {
    const Measurement small = install_replace_remove(card, few);
    // The small run has removed its own entries, so they do not add to what this one finds.
    const Measurement large = install_replace_remove(card, many);
    expect_no_growth(small, large, allowed_growth, "an entry");
    return large;
  });
}
CARD_BENCHMARK("acl/framework", through_framework);

}  // namespace
}  // namespace bench
