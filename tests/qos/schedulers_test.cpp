#include "asic/scheduler.h"
#include "asic/tm.h"
#include "qos/tmcos_server.h"
#include "support/card_test.h"
#include "tables/l1port.h"
#include "tables/schedtree.h"
#include "tables/tmport.h"

namespace {

srv_tmcos_st scheduler(uint32_t cos) {
  srv_tmcos_st request({.cos_key4 = cos});
  request.cos.set(cos);
  request.pp_port.set(5);
  request.voq_base.set(50);
  return request;
}

// A create, an update and a delete answer their failures; a tree that the SDK did not delete stays for the repeat.
TEST(SchedulerTree, BeginsWithTheDefaultBurstAndReportsFailures) {
  const Card card;
  srv_schedtree_st tree({0, 1, 2});
  tree.shaper1_f2.set(2);
  tree.shaper1_burst.set(100);
  tree.shaper2_f2.set(3);
  tree.shaper2_b.set(4);
  inject({.result = BCM_E_FULL});
  EXPECT_EQ(card.create(tree), static_cast<uint32_t>(BCM_E_FULL));
  ASSERT_EQ(card.retry(tree), result_ok);
  EXPECT_THAT(hw::scheduler_tree.entries(0), ElementsAre(Has({{"shaper1", std::vector{0, 1, 2, 0, 32768, 0}},
                                                              {"shaper2", std::vector{0, 3, 1, 0, 32768, 4}}})));
  EXPECT_EQ(card.stored(tree).tree_ids[6], 0x8006);

  inject({});
  EXPECT_EQ(card.update(tree), injected_failure);
  EXPECT_THAT(traces(), Contains(testing::Field(&services::Trace::point, "VOG_TMCOS_ERROR__")));
  srv_schedtree_st read(tree.get_key());
  card.get(read);
  EXPECT_EQ(read.shaper1_burst, 32768);
  EXPECT_EQ(card.update(tree), result_ok);
  card.get(read);
  EXPECT_EQ(read.shaper1_burst, 100);

  inject({.function = "dnxsdk_tm_scheduler_tree_delete"});
  EXPECT_EQ(card.remove(tree), injected_failure);
  EXPECT_THAT(hw::scheduler_tree.entries(0), SizeIs(1));
  ASSERT_EQ(card.remove(tree), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A tree of an ETM port: every operation carries the seven ids that create stored and the port's local and ETM flags,
// and a get reads both shapers back, each word to its own field.
TEST(SchedulerTree, EveryOperationCarriesItsIdsAndThePortsMode) {
  const Card card;
  srv_tmport_st port({.key_ifhandle = 0x100});
  port.is_etm.set(1);
  ASSERT_EQ(card.create(port), result_ok);
  srv_schedtree_st tree({0, 1, 2});
  tree.tmport_refhdl.set(card.handle(port));
  ASSERT_EQ(card.create(tree), result_ok);
  const std::vector<int64_t> ids = {0x8000, 0x8001, 0x8002, 0x8003, 0x8004, 0x8005, 0x8006};
  std::vector<int64_t> stored;
  for (size_t i = 0; i < 7; ++i) stored.push_back(card.stored(tree).tree_ids[i]);
  EXPECT_EQ(stored, ids);

  // An update sends what the object holds, each shaper's words in their order.
  const std::array words = {&tree.shaper1_f1, &tree.shaper1_f2, &tree.shaper1_f3,
                            &tree.shaper2_f1, &tree.shaper2_f2, &tree.shaper2_f3};
  for (uint8_t i = 0; i < words.size(); ++i) words[i]->set(i + 1);
  tree.shaper1_a.set(7);
  tree.shaper1_burst.set(8);
  tree.shaper1_b.set(9);
  tree.shaper2_a.set(10);
  tree.shaper2_burst.set(11);
  tree.shaper2_b.set(12);
  calls();
  ASSERT_EQ(card.update(tree), result_ok);
  EXPECT_THAT(
      hw::scheduler_tree.entries(0),
      ElementsAre(Has({{"shaper1", std::vector{1, 3, 2, 7, 8, 9}}, {"shaper2", std::vector{4, 5, 6, 10, 11, 12}}})));
  hw::scheduler_tree.change_where(0, {}, [](Values& entry) {
    entry.set("shaper1", std::vector{1, 2, 3, 4, 5, 6});
    entry.set("shaper2", std::vector{11, 12, 13, 14, 15, 16});
  });
  srv_schedtree_st read(tree.get_key());
  ASSERT_EQ(card.get(read), result_ok);
  EXPECT_EQ(
      std::tuple(read.shaper1_f1, read.shaper1_f3, read.shaper1_f2, read.shaper1_a, read.shaper1_burst, read.shaper1_b),
      std::tuple(1, 2, 3, 4, 5, 6));
  EXPECT_EQ(
      std::tuple(read.shaper2_f1, read.shaper2_f2, read.shaper2_f3, read.shaper2_a, read.shaper2_burst, read.shaper2_b),
      std::tuple(11, 12, 13, 14, 15, 16));
  ASSERT_EQ(card.remove(tree), result_ok);
  const Values mode_and_ids{{"is_local", 1}, {"is_etm", 1}, {"ids", ids}};
  EXPECT_THAT(calls(), ElementsAre(Called("dnxsdk_tm_scheduler_tree_update", mode_and_ids),
                                   Called("dnxsdk_tm_scheduler_tree_get", mode_and_ids),
                                   Called("dnxsdk_tm_scheduler_tree_delete", mode_and_ids)));
}

// A scheduler is local on a TM port of the ETM or one that takes its physical port's PP port, and ETM only on the
// first.
TEST(SchedulerTree, IsLocalOnAnEtmPortOrOneOnItsPhysicalPort) {
  const Card card;
  ASSERT_EQ(card.create(srv_l1port_st({0x200})), result_ok);
  struct Case {
    uint8_t is_etm, use_l1port_pp;
    int64_t is_local;
  };
  uint32_t key = 0;
  for (const Case& each : {Case{0, 0, 0}, Case{0, 1, 1}, Case{1, 0, 1}}) {
    srv_tmport_st port({.key_ifhandle = 0x100 + ++key});
    port.ifhandle.set(0x200);
    port.is_etm.set(each.is_etm);
    port.use_l1port_pp.set(each.use_l1port_pp);
    card.create(port);
    srv_schedtree_st tree({0, key, key});
    tree.tmport_refhdl.set(card.handle(port));
    ASSERT_EQ(card.create(tree), result_ok) << key;
    EXPECT_THAT(hw::scheduler_tree.entries_where(0, {{"key2", key}}),
                ElementsAre(Has({{"is_local", each.is_local}, {"is_etm", each.is_etm}})))
        << key;
  }
}

TEST(CosScheduler, SendsOnlyRealChangesByTheOperationsOfItsMode) {
  const Card card;
  srv_tmcos_st cos = scheduler(0);
  card.create(cos);
  cos.cos_p4.set(4);
  cos.conn_map.set(9);
  card.update(cos);
  EXPECT_THAT(calls(), ElementsAre(Called("dnxsdk_tm_cos_scheduler_create", {{"voq", 400}, {"burst", 32768}})));

  cos.cos_p7.set(7);
  cos.cos_p3.set(3);
  card.update(cos);
  EXPECT_THAT(calls(), ElementsAre(Called("dnxsdk_tm_cos_scheduler_update",
                                          {{"has_p6", 1}, {"has_p7", 1}, {"has_p5", 0}, {"p2", 0}})));

  // A delete names the scheduler by its gport, id and connector, with the second and third parameters.
  const Values deleted{{"gport", 0xC4000000}, {"sched_id", 0x8000}, {"connector", 9}, {"p2", 3}, {"p3", 3}};
  setting::physical_hqos.set(1);
  cos.cos_p9.set(9);
  inject({.function = "dnxsdk_tm_low_rate_processing"});
  EXPECT_EQ(card.update(cos), result_out_of_resource);
  inject({.function = "dnxsdk_tm_cos_scheduler_delete_v2"});
  EXPECT_EQ(card.remove(cos), injected_failure);
  EXPECT_THAT(hw::cos_scheduler.entries(0), SizeIs(1));
  ASSERT_EQ(card.remove(cos), result_ok);
  EXPECT_THAT(calls(),
              ElementsAre(Called("dnxsdk_tm_low_rate_processing"), Called("dnxsdk_tm_cos_scheduler_delete_v2", deleted),
                          Called("dnxsdk_tm_cos_scheduler_delete_v2", deleted)));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Under hierarchical QoS, each parameter of a COS scheduler reaches its own place in create and update, the HQoS
// words and the ETM word with them; create keeps the gport, a get reads each parameter back to its own field, and a
// scheduler whose second parameter was never set is deleted with 0 there.
TEST(CosScheduler, EachParameterReachesItsPlaceAndReadsBack) {
  const Card card({.settings = {{"physical_hqos", 1}}});
  srv_tmcos_st cos = scheduler(0);
  cos.conn_map.set(0x10);
  const std::array parameters = {&cos.cos_p1, &cos.cos_p4, &cos.cos_p5, &cos.cos_p6,
                                 &cos.cos_p7, &cos.cos_p8, &cos.cos_p9, &cos.cos_p10};
  for (uint32_t i = 0; i < parameters.size(); ++i) parameters[i]->set(100 + i);
  for (auto* valid : {&cos.cos_v1, &cos.cos_v2, &cos.cos_v3, &cos.cos_v4}) valid->set(1);
  for (uint32_t i = 0; i < 4; ++i) cos.hqos_words.set(i, 21 + i);
  ASSERT_EQ(card.create(cos), result_ok);
  const Values made{{"p1", 100},   {"p4", 101},   {"p5", 102},      {"p6", 103},     {"p7", 104},
                    {"p8", 105},   {"p9", 106},   {"p10", 107},     {"has_p4", 1},   {"has_p5", 1},
                    {"has_p6", 1}, {"has_p8", 1}, {"burst", 32768}, {"has_burst", 1}};
  EXPECT_THAT(hw::cos_scheduler.entries(0),
              ElementsAre(testing::AllOf(Has(made), Has({{"hqos_words", std::vector{21, 22, 23, 24}}}))));
  EXPECT_EQ(card.stored(cos).gport, 0xC4000010);
  EXPECT_EQ(card.stored(cos).sched_id, hw::cos_scheduler.entries(0).at(0).number("first_id"));

  cos.cos_p6.set(200);
  cos.etm_word.set(0x33);
  ASSERT_EQ(card.update(cos), result_ok);
  EXPECT_THAT(
      hw::cos_scheduler.entries(0),
      ElementsAre(Has({{"p6", 200}, {"has_p6", 1}, {"etm_word", 0x33}, {"hqos_words", std::vector{21, 22, 23, 24}}})));

  // The hardware holds no fifth, sixth and eighth parameters any more, and a tenth and a burst.
  hw::cos_scheduler.change_where(0, {}, [](Values& entry) {
    for (const auto& [name, value] :
         {std::pair{"p5", 0}, {"p6", 0}, {"p8", 0}, {"p9", 4}, {"p10", 5}, {"burst", 6}, {"connector", 7}}) {
      entry.set(name, value);
    }
  });
  srv_tmcos_st read = scheduler(0);
  calls();
  ASSERT_EQ(card.get(read), result_ok);
  EXPECT_THAT(calls(), ElementsAre(Called("dnxsdk_tm_cos_scheduler_get_v2",
                                          {{"gport", 0xC4000010}, {"p1", 100}, {"p9", 106}, {"p10", 107}})));
  EXPECT_EQ(std::tuple(read.cos_p5, read.cos_p6, read.cos_p8, read.cos_p9, read.cos_p10, read.shaper_burst),
            std::tuple(0, 0, 0, 4, 5, 6));
  EXPECT_EQ(std::tuple(read.cos_v2, read.cos_v3, read.cos_v4, read.cos_v5, read.cos_v6), std::tuple(0, 0, 0, 1, 1));

  calls();
  ASSERT_EQ(card.remove(cos), result_ok);
  EXPECT_THAT(calls(), ElementsAre(Called("dnxsdk_tm_cos_scheduler_delete_v2", {{"p2", 0}, {"gport", 0xC4000010}})));
}

// An update sends every parameter, the old gport and id, and a word for each parameter that changed; the third
// parameter of one update is the second of the next.
TEST(CosScheduler, AnUpdateSaysWhichParametersChanged) {
  const Card card;
  srv_tmcos_st cos = scheduler(0);
  cos.conn_map.set(0x10);
  const std::array parameters = {&cos.cos_p1, &cos.cos_p4, &cos.cos_p5,  &cos.cos_p6,      &cos.cos_p7,
                                 &cos.cos_p8, &cos.cos_p9, &cos.cos_p10, &cos.shaper_burst};
  for (uint32_t i = 0; i < parameters.size(); ++i) parameters[i]->set(i + 1);
  ASSERT_EQ(card.create(cos), result_ok);
  const int64_t sched_id = hw::cos_scheduler.entries(0).at(0).number("first_id");

  for (auto* changed : {&cos.cos_p1, &cos.cos_p5, &cos.cos_p8, &cos.cos_p10, &cos.shaper_burst}) {
    changed->set(*changed + 20);
  }
  ASSERT_EQ(card.update(cos), result_ok);
  const Values sent{{"gport", 0xC4000010},
                    {"sched_id", sched_id},
                    {"connector", 0x10},
                    {"voq", 400},
                    {"p1", 21},
                    {"p2", 0},
                    {"p3", 0},
                    {"p4", 2},
                    {"p5", 23},
                    {"p6", 4},
                    {"p7", 5},
                    {"p8", 26},
                    {"p9", 7},
                    {"p10", 28},
                    {"burst", 29}};
  const Values changed{{"has_p1", 1}, {"has_p5", 1},  {"has_p6", 0},   {"has_p7", 0},
                       {"has_p8", 1}, {"has_p10", 1}, {"has_burst", 1}};
  EXPECT_THAT(hw::cos_scheduler.entries(0), ElementsAre(testing::AllOf(Has(sent), Has(changed))));

  // The third parameter alone is sent with no changed word; the next update has it as its second.
  cos.cos_p3.set(3);
  ASSERT_EQ(card.update(cos), result_ok);
  const Values none_changed{{"has_p1", 0}, {"has_p5", 0},  {"has_p6", 0},   {"has_p7", 0},
                            {"has_p8", 0}, {"has_p10", 0}, {"has_burst", 0}};
  EXPECT_THAT(hw::cos_scheduler.entries(0),
              ElementsAre(testing::AllOf(Has({{"p2", 0}, {"p3", 3}}), Has(none_changed))));
  cos.cos_p6.set(40);
  ASSERT_EQ(card.update(cos), result_ok);
  EXPECT_THAT(hw::cos_scheduler.entries(0),
              ElementsAre(Has({{"p2", 3}, {"p3", 3}, {"p6", 40}, {"has_p6", 1}, {"has_p7", 0}, {"has_p1", 0}})));
}

TEST(CosScheduler, ALowRateMovesTheWholeEtmPortToAnotherConnector) {
  const Card card({.settings = {{"native_mode", 1}, {"low_rate_limit", 1000}}});
  srv_tmport_st port({.key_ifhandle = 0x100});
  port.is_etm.set(1);
  card.create(port);
  for (const uint32_t each : {0, 1}) {
    srv_tmcos_st cos = scheduler(each);
    cos.tmport_refhdl.set(card.handle(port));
    cos.conn_map.set(0x100);
    ASSERT_EQ(card.create(cos), result_ok);
  }
  srv_tmcos_st slow = scheduler(0);
  slow.cos_p5.set(999);
  ASSERT_EQ(card.update(slow), result_ok);
  EXPECT_EQ(card.stored(slow).gport, 0xC4000101);

  // The port's other scheduler takes the new connector at its next update, even one whose low-rate step fails.
  srv_tmcos_st next = scheduler(1);
  next.cos_p1.set(5);
  inject({.function = "dnxsdk_tm_low_rate_processing"});
  EXPECT_EQ(card.update(next), result_out_of_resource);
  EXPECT_EQ(card.stored(next).conn_map, 0x101);
  next.cos_p1.set(6);
  calls();
  ASSERT_EQ(card.update(next), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_tm_cos_scheduler_update_v2"),
              ElementsAre(Called("dnxsdk_tm_cos_scheduler_update_v2", {{"connector", 0x101}})));

  srv_tmcos_st other = scheduler(1);
  card.get(other);
  card.get(port);
  EXPECT_EQ(card.stored(slow).conn_map, 0x101);
  EXPECT_EQ(other.conn_map, 0x101);
  EXPECT_EQ(port.conn_map, 0x101);
  EXPECT_EQ(port.connector_id, 0x101);

  card.remove(other);
  EXPECT_THAT(calls(), Contains(Called("dnxsdk_tm_cos_scheduler_delete_v2", {{"connector", 0x101}})));
  card.remove(slow);
  card.remove(port);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Under hierarchical QoS a scheduler that moves to another connector keeps the move to itself: the port's descriptor
// is left as it was.
TEST(CosScheduler, UnderHqosAMoveLeavesThePortsDescriptorAlone) {
  const Card card({.settings = {{"native_mode", 1}, {"low_rate_limit", 1000}, {"hqos", 1}}});
  srv_tmport_st port({.key_ifhandle = 0x100});
  port.is_etm.set(1);
  ASSERT_EQ(card.create(port), result_ok);
  srv_tmcos_st cos = scheduler(0);
  cos.tmport_refhdl.set(card.handle(port));
  cos.conn_map.set(0x100);
  ASSERT_EQ(card.create(cos), result_ok);
  cos.cos_p5.set(999);
  ASSERT_EQ(card.update(cos), result_ok);
  EXPECT_EQ(card.stored(cos).conn_map, 0x101);
  card.get(port);
  EXPECT_EQ(port.conn_map, 0x100);
}

TEST(CosScheduler, OtherLibrariesReachAtMostEightOfAPort) {
  const Card card;
  for (uint32_t each = 0; each < 10; ++each) {
    srv_tmcos_st cos = scheduler(each);
    if (each == 1) cos.pp_port.set(6);
    cos.max_bw.set(100 + each);
    card.create(cos);
  }
  calls();
  srv_etm_tmcos_set_conn(/*tag=*/0, /*pp_port=*/5, /*voq=*/400, /*conn_map=*/77, /*gport=*/88);
  EXPECT_THAT(calls(), IsEmpty());
  for (uint32_t each = 0; each < 10; ++each) {
    EXPECT_EQ(card.stored(scheduler(each)).conn_map, each == 1 || each == 9 ? 0 : 77) << each;
  }

  std::array<uint32_t, 9> max_bw{};
  std::array<uint32_t, 9> unused{};
  srv_tmcos_get_params(/*tag=*/0, /*pp_port=*/5, /*word=*/0, /*voq=*/400, max_bw.data(), unused.data(), unused.data());
  EXPECT_THAT(max_bw, ElementsAre(100, 0, 102, 103, 104, 105, 106, 107, 0));
}

}  // namespace
