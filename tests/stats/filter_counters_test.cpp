#include "asic/filter.h"
#include "asic/srm.h"
#include "stats/l2evpnactlocalshlstats_server.h"
#include "support/card_test.h"
#include "tables/ecntxstats.h"
#include "tables/egraclstats.h"
#include "tables/ingaclstats.h"
#include "tables/ip6acl.h"
#include "tables/scaleacl.h"

namespace {

class AclCounters : public OnBothGenerations {
 protected:
  Card card{{.generation = generation()}};
};
ON_BOTH_GENERATIONS(AclCounters);

TEST_P(AclCounters, EachKindOfEntryIsCountedInItsTable) {
  srv_ip6acl_st egress({.acl_id = 1});
  egress.direction.set(1);
  egress.stats_option.set(4);
  card.create(egress);
  EXPECT_EQ(card.find(srv_ingaclstats_st({.type = 22, .acl_id = 1, .direction = 1})) != nullptr, generation() == 1);
  EXPECT_EQ(card.find(srv_egraclstats_st({.type = 26, .acl_id = 1, .egress_key = 4})) != nullptr, generation() == 2);

  srv_scaleacl_st policed({.acl_id = 2});
  policed.is_ipv4.set(true);
  policed.police_rate.set(8000);
  card.create(policed);
  EXPECT_NE(card.find(srv_ingaclstats_st({.type = 23, .acl_id = 2})), nullptr);
  policed.direction.set(1);
  card.update(policed);
  EXPECT_NE(card.find(srv_ingaclstats_st({.type = 21, .acl_id = 2, .direction = 1})), nullptr);
  EXPECT_EQ(hw::counter_ids.in_use(), 2);
}

TEST(SplitHorizonCounters, AreAttachedForTheFirstUserAndGoWithTheLast) {
  const Card card({.settings = {{"asic_type", 0x400}}});
  const auto program = [](uint32_t entry_id) {
    return tuk_srv_l2evpnactlocalshlstats_program(1, 0, 7, 0, 0, entry_id);
  };
  const auto remove = [](uint32_t entry_id) { return tuk_srv_l2evpnactlocalshlstats_remove(1, 0, 7, 0, 0, entry_id); };
  inject({.function = "dnxsdk_evpnact_stats_add"});
  EXPECT_EQ(program(100), injected_failure);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  EXPECT_EQ(program(100), result_ok);
  EXPECT_EQ(program(101), result_ok);
  EXPECT_THAT(hw::split_horizon_counter.entries(1), ElementsAre(Has({{"entry_id", 100}, {"core_mode", 0}})));
  EXPECT_EQ(remove(100), result_ok);
  EXPECT_EQ(hw::counter_ids.in_use(), 1);
  EXPECT_EQ(remove(101), result_ok);
  EXPECT_EQ(remove(101), result_object_not_found);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(EcnCounters, AFailedCreateOrDeleteGoesOnWhereItStopped) {
  const Card card;
  srv_ecntxstats_st stats({.qualifier = 0x1234});
  stats.high_bit.set(true);
  inject({.function = "tuk_program_ecnstats_epmf_entry", .nth = 2});
  EXPECT_EQ(card.create(stats), injected_failure);
  EXPECT_EQ(card.stored(stats).entry_count, 1);
  EXPECT_EQ(card.retry(stats), result_ok);
  EXPECT_THAT(hw::tcam_entry.entries(0),
              ElementsAre(Has({{"qualifier", 0x9234}, {"variant", 1}}), Has({{"variant", 2}})));

  inject({.function = "dnx_filter_field_entry_destroy", .nth = 2});
  EXPECT_EQ(card.remove(stats), injected_failure);
  EXPECT_EQ(card.remove(stats), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

}  // namespace
