/*
 * Checks how the growth between two counter readings is added to the stored totals of an AC, and
 * to those of the pseudowire it is bound to. The fixture stores an AC segment under key 7 and a
 * pseudowire segment under key 100. A bind writes the pseudowire's key into the AC's object. An rx
 * or tx update then takes the newer reading before the older one and adds the gains of the NPUs in
 * the mask, first to the AC and then to the bound pseudowire. The checks read the stored objects
 * back.
 */
#include "tables/l2vpnstats.h"

#include "stats/l2vpnstats_server.h"
#include "support/card_test.h"

namespace {

constexpr uint32_t ac = 7;
constexpr uint32_t pw = 100;
constexpr uint64_t both_npus = 0x3;

srv_l2vpnstats_st segment(uint32_t key, bool is_ac) {
  srv_l2vpnstats_st object({.key = key});
  object.is_ac_seg.set(is_ac);
  return object;
}

// What the readers outside hand in: a pair of counters for each of eight NPUs.
static_assert(sizeof(l2vpnstats_reading_t) == 128);

l2vpnstats_reading_t reading(uint64_t npu0_first, uint64_t npu0_second, uint64_t npu1_first = 0) {
  l2vpnstats_reading_t value{};
  value.counters[0][0] = npu0_first;
  value.counters[0][1] = npu0_second;
  value.counters[1][0] = npu1_first;
  return value;
}

class L2vpnStats : public testing::Test {
 protected:
  L2vpnStats() {
    card.create(segment(ac, true));
    card.create(segment(pw, false));
  }

  // Gives NPU 0's first and second counter, then NPU 1's first, the same order in which reading()
  // takes them.
  std::vector<uint64_t> rx_of(uint32_t key) const {
    const srv_l2vpnstats_st& stored = card.stored(srv_l2vpnstats_st({.key = key}));
    return {stored.counter_rx(0, 0), stored.counter_rx(0, 1), stored.counter_rx(1, 0)};
  }

  Card card;
};

TEST_F(L2vpnStats, OnlyAcToPseudowireCrossConnectsBindAndUnbind) {
  // These binding values are answered with success too, so a good result alone does not mean that
  // the AC is bound.
  for (const uint32_t ignored : {1, 2, 3, 5}) {
    EXPECT_EQ(tuk_srv_l2vpnstats_handle_ac_bind(1, ac, pw, ignored), result_ok);
    EXPECT_EQ(card.stored(segment(ac, true)).is_bound, 0) << ignored;
  }
  for (const uint32_t binding : {0, 4}) {
    ASSERT_EQ(tuk_srv_l2vpnstats_handle_ac_bind(1, ac, pw, binding), result_ok);
    EXPECT_EQ(card.stored(segment(ac, true)).pw_xid, pw);
    EXPECT_EQ(card.stored(segment(ac, true)).is_bound, 1);
    ASSERT_EQ(tuk_srv_l2vpnstats_handle_ac_unbind(1, ac, binding), result_ok);
    EXPECT_EQ(card.stored(segment(ac, true)).pw_xid, 0);
    EXPECT_EQ(card.stored(segment(ac, true)).is_bound, 0);
  }
  EXPECT_EQ(tuk_srv_l2vpnstats_handle_ac_bind(1, /*ac_key=*/99, pw, 0), 0x2F908002);
}

TEST_F(L2vpnStats, TotalsGrowByWhatTheCountersGainedAndReachTheBoundPseudowire) {
  const l2vpnstats_reading_t first = reading(1000, 10, 50);
  // NPU 0's first counter falls from 1000 to 5, which counts as a restart: all 5 are added. Its
  // second counter goes from 10 to 12 and adds 2, and NPU 1 stays at 50 and adds nothing.
  const l2vpnstats_reading_t restarted = reading(5, 12, 50);

  ASSERT_EQ(tuk_srv_l2vpnstats_rx_stats_update(ac, both_npus, &restarted, &first), result_ok);
  EXPECT_THAT(rx_of(ac), ElementsAre(5, 2, 0));
  EXPECT_THAT(rx_of(pw), ElementsAre(0, 0, 0));

  // Without growth of a first counter nothing is written, not even the second counter's.
  const uint32_t written = card.stored(segment(ac, true)).trans_id;
  const l2vpnstats_reading_t second_only = reading(5, 40, 50);
  ASSERT_EQ(tuk_srv_l2vpnstats_rx_stats_update(ac, both_npus, &second_only, &restarted), result_ok);
  EXPECT_EQ(card.stored(segment(ac, true)).trans_id, written);

  ASSERT_EQ(tuk_srv_l2vpnstats_handle_ac_bind(1, ac, pw, 0), result_ok);
  // Measured against second_only, the first counters gain 3 and 20. The 28 that the second counter
  // gained in the skipped update is not caught up, so its total stays 2. The pseudowire gets the
  // gains since the bind, not the AC's earlier 5.
  const l2vpnstats_reading_t later = reading(8, 40, 70);
  ASSERT_EQ(tuk_srv_l2vpnstats_rx_stats_update(ac, both_npus, &later, &second_only), result_ok);
  EXPECT_THAT(rx_of(ac), ElementsAre(8, 2, 20));
  EXPECT_THAT(rx_of(pw), ElementsAre(3, 0, 20));
  EXPECT_EQ(card.stored(segment(pw, false)).counter_tx(0, 0), 0);

  // NPUs outside the mask, and beyond the reading's eight, add nothing.
  const l2vpnstats_reading_t npu1_grew = reading(8, 40, 90);
  // The mask holds NPU 0 and bits 8 to 15, so NPU 1's gain of 20 is left out.
  ASSERT_EQ(tuk_srv_l2vpnstats_tx_stats_update(ac, 0xFF01, &npu1_grew, &later), result_ok);
  EXPECT_EQ(card.stored(segment(ac, true)).counter_tx(1, 0), 0);
}

TEST_F(L2vpnStats, APseudowireKeyThatNamesAnAcFailsAfterTheAcsOwnTotals) {
  card.create(segment(8, true));
  // The bind accepts key 8 although it names another AC; the mismatch shows only when an update
  // reaches that segment.
  ASSERT_EQ(tuk_srv_l2vpnstats_handle_ac_bind(1, ac, 8, 0), result_ok);
  const l2vpnstats_reading_t before = reading(0, 0);
  const l2vpnstats_reading_t after = reading(4, 0);

  EXPECT_EQ(tuk_srv_l2vpnstats_tx_stats_update(ac, both_npus, &after, &before), 22);
  // The AC's gain of 4 stays stored although the update as a whole fails.
  EXPECT_EQ(card.stored(segment(ac, true)).counter_tx(0, 0), 4);
  EXPECT_EQ(card.stored(segment(8, true)).counter_tx(0, 0), 0);
  EXPECT_EQ(tuk_srv_l2vpnstats_rx_stats_update(/*ac_key=*/99, both_npus, &after, &before), 0x2F908002);

  // Either reading missing is refused before anything is read.
  EXPECT_EQ(tuk_srv_l2vpnstats_rx_stats_update(ac, both_npus, nullptr, &before), result_invalid_argument);
  EXPECT_EQ(tuk_srv_l2vpnstats_tx_stats_update(ac, both_npus, &after, nullptr), result_invalid_argument);
  EXPECT_EQ(card.stored(segment(ac, true)).counter_tx(0, 0), 4);
}

}  // namespace
