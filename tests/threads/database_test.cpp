// The database under several threads at once, as the dispatch, fast-reroute and collection threads use it.

#include <thread>

#include "common/objects.h"
#include "framework/statistics.h"
#include "support/card_test.h"
#include "tables/testay.h"
#include "tables/testbf.h"
#include "tables/testvogstats1.h"

namespace {

using framework::InRole;
using framework::ThreadRole;

constexpr uint32_t rounds = 300;

// The role is taken inside the new thread and held for all its rounds. The destructor of the
// returned jthread joins, so a block that holds such threads ends when their rounds are done.
std::jthread repeat_in(ThreadRole role, const std::function<void(uint32_t round)>& work) {
  return std::jthread([role, work] {
    const InRole in_role(role);
    for (uint32_t round = 0; round < rounds; ++round) work(round);
  });
}

// Object 0 outlives the walks, and each of the two walkers adds 1 to it per round, so it must end
// at 2 x 300 = 600. The third thread uses keys 1 to 300, which never touch that object.
TEST(Threads, WalksThatWriteLoseNoUpdateWhileObjectsComeAndGo) {
  const Card card;
  const srv_testbf_st counter({0});
  card.create(counter);
  const auto count_visits = [](uint32_t) {
    const auto visit = [](vog_base_t object, void*) {
      const KeyObject<srv_testbf_st> key(vog_srv_base_to_testbf(object)->get_key());
      // Read, increment and write are separate steps: if the other walker wrote between them, its
      // increment would be overwritten and the sum would fall short of 600.
      tuk_srv_testbf_get(key);
      key->test_attrib.set(key->test_attrib + 1);
      return tuk_srv_testbf_update(key);
    };
    tuk_core_testbf_iterator(visit, nullptr);
  };
  const auto come_and_go = [&](uint32_t round) {
    EXPECT_EQ(card.create(srv_testbf_st({round + 1})), result_ok);
    EXPECT_EQ(card.remove(srv_testbf_st({round + 1})), result_ok);
  };

  {
    const std::jthread threads[] = {repeat_in(ThreadRole::none, count_visits),
                                    repeat_in(ThreadRole::none, count_visits),
                                    repeat_in(ThreadRole::dispatch, come_and_go)};
  }

  EXPECT_EQ(card.stored(counter).test_attrib.get(), 2 * rounds);
  EXPECT_EQ(card.count(vog_table_id_testbf), 1);
}

TEST(Threads, EachWriterKeepsItsRoleAndDescriptorsWhileStatisticsAreCollected) {
  Card card;
  const srv_testvogstats1_st stats({1});
  card.create(stats);
  card.mark_baseline();
  const auto write = [](bool is_frr) {
    return [is_frr](uint32_t) {
      // The key is 0 for the dispatch writer and 1 for the fast-reroute writer, so the two never
      // compete for one object.
      const KeyObject<srv_testay_st> test({.key_ay = is_frr});
      test->test_rdesc.set(true);
      (is_frr ? test->is_force_frr : test->is_non_frr).set(true);
      EXPECT_EQ(tuk_srv_testay_create(test), result_ok);
      EXPECT_EQ(tuk_srv_testay_update(test), result_ok);
      EXPECT_EQ(tuk_srv_testay_delete(test), result_ok);
    };
  };

  {
    const std::jthread threads[] = {repeat_in(ThreadRole::dispatch, write(/*is_frr=*/false)),
                                    repeat_in(ThreadRole::fast_reroute, write(/*is_frr=*/true)),
                                    repeat_in(ThreadRole::none, [](uint32_t) { framework::run_statistics_cycle(); })};
  }

  // One cycle per round of the third thread gives 300. The statistics object was made before the
  // baseline was marked, so it does not count as a leftover.
  EXPECT_EQ(card.stored(stats).global_stats_cycle.get(), rounds);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

}  // namespace
