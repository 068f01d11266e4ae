#include "asic/mirror.h"
#include "sdk/lif.h"
#include "support/card_test.h"
#include "tables/lagport.h"
#include "tables/mplspweport.h"
#include "tables/spansession.h"
#include "tables/tmport.h"

namespace {

class SpanSessions : public OnBothGenerations {
 protected:
  SpanSessions() {
    card.create(srv_tmport_st({.key_ifhandle = 0x100}));
    card.create(srv_lagport_st({.intf = 0x200}));
  }

  srv_spansession_st to_port_and_bundle() const {
    srv_spansession_st session({.session_id = 4});
    session.is_rx_dst_valid.set(1);
    session.tmport_ref_rx.set(card.handle(srv_tmport_st({.key_ifhandle = 0x100})));
    session.dst_sys_port_rx.set(0x45);
    session.is_tx_dst_valid.set(1);
    session.lagport_ref_tx.set(card.handle(srv_lagport_st({.intf = 0x200})));
    session.dst_trunk_tx.set(7);
    return session;
  }

  std::vector<Values> destinations(uint32_t npu = 0) const { return hw::mirror_destination.entries(npu); }

  Card card{{.generation = generation()}};
};
ON_BOTH_GENERATIONS(SpanSessions);

TEST_P(SpanSessions, MirrorEachDirectionToItsDestination) {
  ASSERT_EQ(card.create(to_port_and_bundle()), result_ok);
  EXPECT_THAT(destinations(1), ElementsAre(Has({{"mirror_id", 1}, {"gport", 0x6C000045}, {"is_tx", 0}}),
                                           Has({{"mirror_id", 2}, {"gport", 0x0C000007}, {"is_tx", 1}})));
  EXPECT_THAT(traces(),
              Contains(testing::AllOf(
                  testing::Field(&services::Trace::point, "VOG_SPANSESSION_EVENT__"),
                  testing::Field(&services::Trace::numbers, ElementsAre(testing::_, /*npu=*/1, 4, /*is_tx=*/1, 2)))));
  ASSERT_EQ(card.update(to_port_and_bundle()), result_ok);
  EXPECT_THAT(destinations(1), SizeIs(2));
  ASSERT_EQ(card.remove(to_port_and_bundle()), result_ok);
  EXPECT_THAT(destinations(0), IsEmpty());
  EXPECT_THAT(destinations(1), IsEmpty());
}

// A local port gets the CPU's encapsulation under its own port; every destination carries the session's attributes.
TEST_P(SpanSessions, ALocalPortIsMirroredThroughTheCpuEncapsulation) {
  srv_spansession_st session({.session_id = 8});
  session.attr_1.set(3);
  session.attr_2.set(-2);
  session.is_rx_dst_valid.set(1);
  session.rx_port.set(12);
  ASSERT_EQ(card.create(session), result_ok);
  EXPECT_THAT(destinations(), ElementsAre(Has({{"gport", 0x243C0018},
                                               {"is_sub_intf", 0},
                                               {"encap", tuk_glif_cpu_rsv_encap(6)},
                                               {"session_id", 8},
                                               {"port", 12},
                                               {"attr_1", 3},
                                               {"attr_2", -2},
                                               {"is_tx", 0}})));
  EXPECT_EQ(card.stored(session).mirror_id_tx[0], 0);
  ASSERT_EQ(card.remove(session), result_ok);
  EXPECT_THAT(destinations(), IsEmpty());
}

TEST_P(SpanSessions, AFailedTxDestinationTakesTheRxOneAwayOnlyOnCreate) {
  inject({.function = "dnxsdk_spansession_destination_create", .npu = 0, .nth = 2});
  EXPECT_THAT(card.create(to_port_and_bundle()).per_npu(), ElementsAre(injected_failure, result_ok));
  EXPECT_THAT(destinations(0), IsEmpty());
  EXPECT_EQ(card.stored(to_port_and_bundle()).mirror_id_rx[0], 0);
  ASSERT_EQ(card.remove(to_port_and_bundle()), result_ok);

  ASSERT_EQ(card.create(to_port_and_bundle()), result_ok);
  inject({.function = "dnxsdk_spansession_destination_create", .npu = 0, .nth = 2});
  EXPECT_NE(card.update(to_port_and_bundle()), result_ok);
  EXPECT_THAT(destinations(0), SizeIs(2));
}

TEST_P(SpanSessions, AnNpuThatLeavesTheMaskGivesUpItsDestinationsAndIds) {
  card.mark_baseline();
  ASSERT_EQ(card.create(to_port_and_bundle()), result_ok);
  srv_spansession_st request = to_port_and_bundle();
  request.obj_npu_mask = 0b10;
  EXPECT_EQ(card.update(request), result_ok);
  EXPECT_THAT(destinations(0), IsEmpty());
  EXPECT_THAT(destinations(1), SizeIs(2));
  ASSERT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(SpanSessions, APseudowireTakesTransmittedTrafficThroughItsRecyclePort) {
  card.create(srv_mplspweport_st({.pwe_id = 9}));
  srv_spansession_st session({.session_id = 5});
  session.is_tx_dst_valid.set(1);
  session.mplspweport_ref_tx.set(card.handle(srv_mplspweport_st({.pwe_id = 9})));
  session.pw_encap_id_tx.set(0x3001);
  ASSERT_EQ(card.create(session), result_ok);
  const uint32_t gport = generation() == 2 ? 0x6C000000 | (0x3000 + 144) : 0x4000090;
  EXPECT_THAT(destinations(), ElementsAre(Has({{"gport", gport}, {"encap", 0x3001}})));
  EXPECT_EQ(card.stored(session).mirror_id_rx[0], 0);
}

TEST(SpanSessions, SubInterfacesShareOneTransmitDestination) {
  const Card card;
  srv_spansession_st session({.session_id = 6});
  session.is_drop_session.set(0);
  session.is_separate_tx_dst_valid.set(1);
  session.sub_if_encap_id_tx.set(0x2005);
  ASSERT_EQ(card.create(session), result_ok);

  const auto membership = [&](uint8_t op) {
    srv_spansession_st change({.session_id = 6});
    change.mirror_intf_update_op.set(op);
    return card.update(change);
  };
  for (int member = 0; member < 3; ++member) ASSERT_EQ(membership(3), result_ok);
  EXPECT_EQ(card.stored(session).subif_tx_mirror_id_allocated, 1);
  EXPECT_THAT(hw::mirror_destination.entries(0),
              ElementsAre(Has({{"gport", 0x10000000}, {"is_sub_intf", 1}, {"encap", 0x2005}, {"is_tx", 0}})));
  EXPECT_EQ(card.stored(session).subif_tx_mirror_id_ref_cnt[0], 3);

  for (int member = 0; member < 3; ++member) ASSERT_EQ(membership(4), result_ok);
  EXPECT_THAT(hw::mirror_destination.entries(0), IsEmpty());
  ASSERT_EQ(membership(4), result_ok);
  EXPECT_EQ(card.stored(session).subif_tx_mirror_id_ref_cnt[0], 0);

  ASSERT_EQ(membership(3), result_ok);
  EXPECT_THAT(hw::mirror_destination.entries(0), SizeIs(1));
  ASSERT_EQ(card.remove(session), result_ok);
  EXPECT_THAT(hw::mirror_destination.entries(0), IsEmpty());
}

}  // namespace
