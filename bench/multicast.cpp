// An outgoing list changes one member: the second generation works out the change over the whole list, and then
// writes only that member.

#include "bench.h"
#include "tables/ipmcolist.h"

namespace bench {
namespace {

constexpr uint32_t mcid = 5000;
constexpr size_t changes = 100;

srv_ipmcolist_st olist(size_t members, uint32_t changed_encap_id) {
  srv_ipmcolist_st list({.mcid = mcid});
  list.num_members.set(static_cast<uint32_t>(members));
  for (uint32_t i = 0; i < members; ++i) {
    list.member_key.set(i, i + 1);
    list.npu_id.set(i, 0);
    list.rif.set(i, 100);
    list.port.set(i, 13);
    list.use_alt_port.set(i, 0);
    list.encap_id_cfg.set(i, i == 0 ? changed_encap_id : 0x5000 + i);
  }
  return list;
}

void list_update(benchmark::State& state) {
  const auto members = static_cast<size_t>(state.range(0));
  on_fresh_card(state, [&](framework::Card& card) {
    expect_ok(card.create(olist(members, 0x4000)));
    std::vector<srv_ipmcolist_st> updates;
    for (uint32_t i = 1; i <= changes; ++i) updates.push_back(olist(members, 0x4000 + i));
    return measure(changes, [&] {
      for (const srv_ipmcolist_st& update : updates) expect_ok(card.update(update));
    });
  });
}

}  // namespace

CARD_BENCHMARK("multicast/list_update", list_update)->Arg(120)->Arg(1200);

}  // namespace bench
