/*
 * Creates, updates and removes span sessions on a test card with two NPUs and compares the mirror
 * destinations in the hardware table with the expected ones. The fixture supplies the port and the
 * bundle that sessions refer to by handle, so both exist before a session is built. Faults are
 * injected just ahead of the step they break, and calls() or traces() is drained first where a
 * test counts what one step did. A stored mirror id of zero means that the NPU has no such
 * destination. Plain tests at the end bring their own cards to follow sub-interfaces joining and
 * leaving a session.
 */
#include <algorithm>
#include <functional>

#include "asic/mirror.h"
#include "sdk/lif.h"
#include "support/card_test.h"
#include "tables/iptunnelencap.h"
#include "tables/lagport.h"
#include "tables/mplspweport.h"
#include "tables/spansession.h"
#include "tables/tmport.h"

namespace {

class SpanSessions : public OnBothGenerations {
 protected:
  // The body runs after the base class and the card member are ready, so the two objects can be
  // created here. Their keys, 0x100 and 0x200, are the ones the tests look handles up by.
  SpanSessions() {
    card.create(srv_tmport_st({.key_ifhandle = 0x100}));
    card.create(srv_lagport_st({.intf = 0x200}));
  }

  // Returns a new request with session id 4 on each call, so create, update and remove can take
  // separate copies and still reach the same session. Received traffic goes to system port 0x45,
  // transmitted traffic to trunk 7.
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

  // Reads one NPU, the first by default, so a check without an argument says nothing about the
  // second.
  std::vector<Values> destinations(uint32_t npu = 0) const { return hw::mirror_destination.entries(npu); }

  // The initializer may call generation() because the base class is constructed before this
  // member.
  Card card{{.generation = generation()}};
};
ON_BOTH_GENERATIONS(SpanSessions);

TEST_P(SpanSessions, MirrorEachDirectionToItsDestination) {
  ASSERT_EQ(card.create(to_port_and_bundle()), result_ok);
  // A gport joins a prefix for the kind with the number: 0x6C000000 and system port 0x45 give
  // 0x6C000045, 0x0C000000 and trunk 7 give 0x0C000007. The received direction is set up first and
  // so holds mirror id 1.
  EXPECT_THAT(destinations(1), ElementsAre(Has({{"mirror_id", 1}, {"gport", 0x6C000045}, {"is_tx", 0}}),
                                           Has({{"mirror_id", 2}, {"gport", 0x0C000007}, {"is_tx", 1}})));
  // The last number is the mirror id, 2, which ties the trace to the transmit destination seen in
  // the table.
  EXPECT_THAT(traces(),
              Contains(testing::AllOf(
                  testing::Field(&services::Trace::point, "VOG_SPANSESSION_EVENT__"),
                  testing::Field(&services::Trace::numbers, ElementsAre(testing::_, /*npu=*/1, 4, /*is_tx=*/1, 2)))));
  // Updating with an identical request must reuse both destinations; making new ones would show
  // here as more than two entries.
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
  // A negative value shows that the sign survives the way into the hardware entry.
  session.attr_2.set(-2);
  session.is_rx_dst_valid.set(1);
  session.rx_port.set(12);
  ASSERT_EQ(card.create(session), result_ok);
  // Port 12 travels in the port field and leaves the gport alone: a session to local port 13 below
  // has the same 0x243C0018.
  EXPECT_THAT(destinations(), ElementsAre(Has({{"gport", 0x243C0018},
                                               {"is_sub_intf", 0},
                                               {"encap", tuk_glif_cpu_rsv_encap(6)},
                                               {"session_id", 8},
                                               {"port", 12},
                                               {"attr_1", 3},
                                               {"attr_2", -2},
                                               {"is_tx", 0}})));
  // The transmit direction was never marked valid, so its id stays zero.
  EXPECT_EQ(card.stored(session).mirror_id_tx[0], 0);
  ASSERT_EQ(card.remove(session), result_ok);
  EXPECT_THAT(destinations(), IsEmpty());
}

TEST_P(SpanSessions, AFailedTxDestinationTakesTheRxOneAwayOnlyOnCreate) {
  // The received destination is created first on an NPU, so the second create call there is the
  // transmit one. NPU 1 is not touched by the fault and succeeds.
  inject({.function = "dnxsdk_spansession_destination_create", .npu = 0, .nth = 2});
  EXPECT_THAT(card.create(to_port_and_bundle()).per_npu(), ElementsAre(injected_failure, result_ok));
  EXPECT_THAT(destinations(0), IsEmpty());
  // The rollback has to clear the stored id as well as the entry, or the later remove would act on
  // a destination that is gone.
  EXPECT_EQ(card.stored(to_port_and_bundle()).mirror_id_rx[0], 0);
  ASSERT_EQ(card.remove(to_port_and_bundle()), result_ok);

  ASSERT_EQ(card.create(to_port_and_bundle()), result_ok);
  // On update both destinations already exist and carry traffic settings, so a failed transmit
  // write must not pull the received one down: two entries remain.
  inject({.function = "dnxsdk_spansession_destination_create", .npu = 0, .nth = 2});
  EXPECT_NE(card.update(to_port_and_bundle()), result_ok);
  EXPECT_THAT(destinations(0), SizeIs(2));
  ASSERT_EQ(card.remove(to_port_and_bundle()), result_ok);

  // A received-traffic destination that cannot be taken away is left to the session's delete.
  inject({.function = "dnxsdk_spansession_destination_create", .npu = 0, .nth = 2});
  // With the rollback's own delete failing too, the received entry outlives the create. The
  // session must remember it, since the remove below is what finally takes it.
  inject({.function = "dnxsdk_spansession_destination_delete", .npu = 0});
  EXPECT_THAT(card.create(to_port_and_bundle()).per_npu(), ElementsAre(injected_failure, result_ok));
  EXPECT_THAT(destinations(0), ElementsAre(Has({{"is_tx", 0}})));
  ASSERT_EQ(card.remove(to_port_and_bundle()), result_ok);
  EXPECT_THAT(destinations(0), IsEmpty());
}

// A port goes before a bundle, either before a local port and that before a pseudowire; an IP tunnel or a
// sub-interface encapsulation is mirrored to the black hole under its own encapsulation.
TEST_P(SpanSessions, EachKindOfDestinationHasItsGportAndEncapsulation) {
  // A pseudowire and a tunnel are needed in addition to the fixture's port and bundle, because the
  // handles below refer to them.
  card.create(srv_mplspweport_st({.pwe_id = 9}));
  card.create(srv_iptunnelencap_st({.ifh = 7}));
  const vog_hdl_t port = card.handle(srv_tmport_st({.key_ifhandle = 0x100}));
  const vog_hdl_t bundle = card.handle(srv_lagport_st({.intf = 0x200}));
  const vog_hdl_t pseudowire = card.handle(srv_mplspweport_st({.pwe_id = 9}));
  const vog_hdl_t tunnel = card.handle(srv_iptunnelencap_st({.ifh = 7}));
  const uint32_t cpu_encap = tuk_glif_cpu_rsv_encap(6);
  // One row of the table: set fills in the competing destinations, and the remaining fields are
  // what the single resulting entry must hold.
  struct Case {
    const char* kind;
    bool is_tx;
    std::function<void(srv_spansession_st&)> set;
    uint32_t gport;
    uint32_t encap;
    uint32_t is_sub_intf;
    uint32_t port;
  };
  // Rows that set two kinds pair neighbours in the precedence, so together they fix the whole
  // order: port, bundle, local port, pseudowire, tunnel, sub-interface. A port field of 65535 is
  // expected wherever no local port is set.
  const std::vector<Case> cases = {
      {"port before bundle", true,
       [&](srv_spansession_st& session) {
         session.tmport_ref_tx.set(port);
         // Bit 24 of this number must not reach the gport: 0x1234567 keeps 0x234567 and becomes
         // 0x6C234567.
         session.dst_sys_port_tx.set(0x1234567);
         session.lagport_ref_tx.set(bundle);
         session.dst_trunk_tx.set(7);
       },
       0x6C234567, 0, 0, 65535},
      {"bundle before local port", false,
       [&](srv_spansession_st& session) {
         session.lagport_ref_rx.set(bundle);
         // Bit 26 is set on top of trunk 7 and must not disturb the prefix: the gport is still
         // 0x0C000007. The local port loses the gport to the bundle but still supplies the
         // encapsulation and port 12.
         session.dst_trunk_rx.set(0x4000007);
         session.rx_port.set(12);
       },
       0x0C000007, cpu_encap, 0, 12},
      {"local port before pseudowire", true,
       [&](srv_spansession_st& session) {
         session.tx_port.set(13);
         session.mplspweport_ref_tx.set(pseudowire);
         session.pw_encap_id_tx.set(0x3001);
       },
       0x243C0018, cpu_encap, 0, 13},
      {"received pseudowire before tunnel", false,
       [&](srv_spansession_st& session) {
         // In the received direction the gport is 0x4000090 on both generations; the transmit
         // direction differs and has its own test.
         session.mplspweport_ref_rx.set(pseudowire);
         session.pw_encap_id_rx.set(0x3001);
         session.iptunnelencap_ref_rx.set(tunnel);
         session.tunnel_id_rx.set(0x4005);
       },
       0x4000090, 0x3001, 0, 65535},
      {"tunnel before sub-interface", true,
       [&](srv_spansession_st& session) {
         session.iptunnelencap_ref_tx.set(tunnel);
         session.tunnel_id_tx.set(0x4005);
         session.sub_if_encap_id_tx.set(0x2005);
       },
       0x10000000, 0x4005, 0, 65535},
      {"sub-interface", false, [&](srv_spansession_st& session) { session.sub_if_encap_id_rx.set(0x2005); }, 0x10000000,
       0x2005, 1, 65535},
      {"nothing", true, [](srv_spansession_st&) {}, 0x10000000, 0, 0, 65535},
  };
  for (const Case& each : cases) {
    // The same id serves each row, which works because the session is removed at the end of the
    // round; a leftover entry would break the next single-element match.
    srv_spansession_st session({.session_id = 20});
    (each.is_tx ? session.is_tx_dst_valid : session.is_rx_dst_valid).set(1);
    each.set(session);
    ASSERT_EQ(card.create(session), result_ok) << each.kind;
    EXPECT_THAT(destinations(), ElementsAre(Has({{"gport", each.gport},
                                                 {"encap", each.encap},
                                                 {"is_sub_intf", each.is_sub_intf},
                                                 {"port", each.port},
                                                 {"is_tx", each.is_tx ? 1 : 0}})))
        << each.kind;
    ASSERT_EQ(card.remove(session), result_ok) << each.kind;
  }
}

TEST_P(SpanSessions, ADropSessionMirrorsNowhere) {
  srv_spansession_st session = to_port_and_bundle();
  // The drop flag outranks the two valid flags that the request also carries, on create and on
  // update alike.
  session.is_drop_session.set(1);
  ASSERT_EQ(card.create(session), result_ok);
  ASSERT_EQ(card.update(session), result_ok);
  EXPECT_THAT(destinations(0), IsEmpty());
  EXPECT_THAT(destinations(1), IsEmpty());
}

// A destination that its delete leaves keeps the session, and the repeated delete goes for that one alone.
TEST_P(SpanSessions, ADestinationThatStaysKeepsTheSessionForARepeatedDelete) {
  // Taken after the fixture made its port and bundle, so leftovers() does not report those two.
  card.mark_baseline();
  ASSERT_EQ(card.create(to_port_and_bundle()), result_ok);
  inject({.function = "dnxsdk_spansession_destination_delete", .npu = 1});
  EXPECT_THAT(card.remove(to_port_and_bundle()).per_npu(), ElementsAre(result_ok, injected_failure));
  // The failure hits the received destination, and the delete still goes on to the transmit one,
  // so just the former remains.
  EXPECT_THAT(destinations(1), ElementsAre(Has({{"is_tx", 0}})));
  // Drains the first delete's calls, so that the list below holds the repeated delete alone.
  calls();
  ASSERT_EQ(card.remove(to_port_and_bundle()), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_spansession_destination_delete"),
              ElementsAre(Called("dnxsdk_spansession_destination_delete", {{"npu", 1}, {"is_tx", 0}})));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(SpanSessions, AnNpuThatLeavesTheMaskGivesUpItsDestinationsAndIds) {
  card.mark_baseline();
  ASSERT_EQ(card.create(to_port_and_bundle()), result_ok);
  srv_spansession_st request = to_port_and_bundle();
  // Bit n of the mask stands for NPU n: 0b10 drops NPU 0 and keeps NPU 1.
  request.obj_npu_mask = 0b10;
  EXPECT_EQ(card.update(request), result_ok);
  EXPECT_THAT(destinations(0), IsEmpty());
  EXPECT_THAT(destinations(1), SizeIs(2));
  EXPECT_EQ(card.stored(request).mirror_id_rx[0], 0);
  EXPECT_EQ(card.stored(request).mirror_id_tx[0], 0);
  EXPECT_NE(card.stored(request).mirror_id_rx[1], 0);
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
  // The second generation addresses the recycle port as a system port: 0x3000 + 144 is 0x3090,
  // giving 0x6C003090. The first uses 0x4000090, whose low part 0x90 is the same 144.
  const uint32_t gport = generation() == 2 ? 0x6C000000 | (0x3000 + 144) : 0x4000090;
  EXPECT_THAT(destinations(), ElementsAre(Has({{"gport", gport}, {"encap", 0x3001}})));
  EXPECT_EQ(card.stored(session).mirror_id_rx[0], 0);

  // Without the recycle port's system port the destination is still made, traced, on the bare system-port gport.
  ASSERT_EQ(card.remove(session), result_ok);
  // The fault has to persist, since the lookup must fail on both NPUs and not just once.
  inject({.function = "tuk_fwdlib_sysport_rcy", .from_then_on = true});
  traces();
  ASSERT_EQ(card.create(session), result_ok);
  EXPECT_THAT(destinations(), ElementsAre(Has({{"gport", generation() == 2 ? 0x6C000000 : 0x4000090}})));
  EXPECT_EQ(std::ranges::count_if(
                traces(), [](const services::Trace& trace) { return trace.point == "VOG_SPANSESSION_ERROR__"; }),
            generation() == 2 ? 2 : 0);
}

TEST(SpanSessions, SubInterfacesShareOneTransmitDestination) {
  // Not built on the fixture, so it makes its own card; the default one has the shared
  // destination.
  const Card card;
  srv_spansession_st session({.session_id = 6});
  session.is_drop_session.set(0);
  session.is_separate_tx_dst_valid.set(1);
  session.sub_if_encap_id_tx.set(0x2005);
  ASSERT_EQ(card.create(session), result_ok);

  // The change carries the session id and the operation alone, 3 to join and 4 to leave. The
  // encapsulation 0x2005 in the entry therefore has to come from the stored session.
  const auto membership = [&](uint8_t op) {
    srv_spansession_st change({.session_id = 6});
    change.mirror_intf_update_op.set(op);
    return card.update(change);
  };
  // The first join makes the entry; the next two just raise the count, so there is one entry for
  // three members.
  for (int member = 0; member < 3; ++member) ASSERT_EQ(membership(3), result_ok);
  EXPECT_EQ(card.stored(session).subif_tx_mirror_id_allocated, 1);
  EXPECT_THAT(hw::mirror_destination.entries(0),
              ElementsAre(Has({{"gport", 0x10000000}, {"is_sub_intf", 1}, {"encap", 0x2005}, {"is_tx", 0}})));
  EXPECT_EQ(card.stored(session).subif_tx_mirror_id_ref_cnt[0], 3);

  for (int member = 0; member < 3; ++member) ASSERT_EQ(membership(4), result_ok);
  EXPECT_THAT(hw::mirror_destination.entries(0), IsEmpty());
  // One leave too many is accepted and the count stays at zero instead of wrapping around.
  ASSERT_EQ(membership(4), result_ok);
  EXPECT_EQ(card.stored(session).subif_tx_mirror_id_ref_cnt[0], 0);

  ASSERT_EQ(membership(3), result_ok);
  EXPECT_THAT(hw::mirror_destination.entries(0), SizeIs(1));
  // A member is still counted here; removing the session takes the shared destination regardless.
  ASSERT_EQ(card.remove(session), result_ok);
  EXPECT_THAT(hw::mirror_destination.entries(0), IsEmpty());
}

// The last leave that cannot delete the shared destination is answered so and keeps its member, so that the leave can
// be repeated.
TEST(SpanSessions, ALastLeaveThatCannotDeleteTheSharedDestinationKeepsIt) {
  const Card card;
  srv_spansession_st session({.session_id = 6});
  session.is_separate_tx_dst_valid.set(1);
  session.sub_if_encap_id_tx.set(0x2005);
  ASSERT_EQ(card.create(session), result_ok);
  const auto membership = [&](uint8_t op) {
    srv_spansession_st change({.session_id = 6});
    change.mirror_intf_update_op.set(op);
    return card.update(change);
  };
  ASSERT_EQ(membership(3), result_ok);
  // Without an NPU the fault hits the first delete call, which is on NPU 0, the one checked below.
  inject({.function = "dnxsdk_spansession_destination_delete"});
  EXPECT_EQ(membership(4), injected_failure);
  EXPECT_THAT(hw::mirror_destination.entries(0), SizeIs(1));
  EXPECT_EQ(card.stored(session).subif_tx_mirror_id_ref_cnt[0], 1);
  ASSERT_EQ(membership(4), result_ok);
  EXPECT_THAT(hw::mirror_destination.entries(0), IsEmpty());
  EXPECT_EQ(card.stored(session).subif_tx_mirror_id_ref_cnt[0], 0);
}

// The first generation has no shared destination: a member's join or leave rewrites the session's own.
TEST(SpanSessions, OnTheFirstGenerationAJoinOrLeaveRewritesTheSessionsDestination) {
  const Card card{{.generation = 1}};
  srv_spansession_st session({.session_id = 6});
  session.is_separate_tx_dst_valid.set(1);
  session.sub_if_encap_id_tx.set(0x2005);
  // Makes the session own a transmit destination, the one that joins and leaves write again.
  session.is_tx_dst_valid.set(1);
  ASSERT_EQ(card.create(session), result_ok);
  for (const uint8_t op : {3, 4}) {
    srv_spansession_st change({.session_id = 6});
    change.mirror_intf_update_op.set(op);
    calls();
    ASSERT_EQ(card.update(change), result_ok);
    // The rewrite goes through the create function, once per NPU, yet one entry remains at the end
    // because it lands on the existing destination.
    EXPECT_THAT(calls_to("dnxsdk_spansession_destination_create"),
                ElementsAre(Called("dnxsdk_spansession_destination_create", {{"npu", 0}, {"is_tx", 1}}),
                            Called("dnxsdk_spansession_destination_create", {{"npu", 1}, {"is_tx", 1}})));
  }
  EXPECT_EQ(card.stored(session).subif_tx_mirror_id_ref_cnt[0], 0);
  EXPECT_THAT(hw::mirror_destination.entries(0), ElementsAre(Has({{"is_tx", 1}, {"is_sub_intf", 1}})));
}

}  // namespace
