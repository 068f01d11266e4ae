// The statistics tables that have no hardware behind them.

#include "stats/stats_collection.h"
#include "support/card_test.h"
#include "tables/ip6mcrtestats.h"
#include "tables/ipmcrtestats.h"
#include "tables/mplsstats.h"
#include "tables/qosmatchstats.h"
#include "tables/statsagg.h"
#include "vog/object.h"

namespace {

template <class Stats>
void write_and_remove(const Card& card) {
  const Stats stats({7});
  calls();
  EXPECT_EQ(card.create(stats), result_ok) << stats.own_table_id();
  EXPECT_EQ(card.update(stats), result_ok) << stats.own_table_id();
  EXPECT_EQ(card.remove(stats), result_ok) << stats.own_table_id();
  EXPECT_THAT(calls(), IsEmpty()) << stats.own_table_id();
}

TEST(PlaceholderStatistics, AreWrittenAndRemovedWithoutTouchingTheHardware) {
  Card card;
  card.mark_baseline();
  write_and_remove<srv_statsagg_st>(card);
  write_and_remove<srv_mplsstats_st>(card);
  write_and_remove<srv_qosmatchstats_st>(card);
  write_and_remove<srv_ipmcrtestats_st>(card);
  write_and_remove<srv_ip6mcrtestats_st>(card);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Match statistics say only that they were asked to reprogram. The collection pass walks them too, asking for the
// hardware, and they trace nothing then.
TEST(PlaceholderStatistics, MatchStatisticsTraceOnlyARequestToReprogramAndAreWalkedByTheCollection) {
  const Card card;
  srv_qosmatchstats_st stats({7});
  ASSERT_EQ(card.create(stats), result_ok);
  traces();
  ASSERT_EQ(card.update(stats), result_ok);
  EXPECT_THAT(traces(), IsEmpty());
  stats.request_op = vog_request_reprogram;
  ASSERT_EQ(card.update(stats), result_ok);
  EXPECT_THAT(traces(), ElementsAre(Traced("VOG_QOSMATCHSTATS_VERBOSE__", {})));

  vog_stats(/*policer_divisor=*/1, /*tmport_divisor=*/1);
  EXPECT_EQ(card.stored(stats).upd_hw, 1);
  EXPECT_THAT(traces(), IsEmpty());
}

}  // namespace
