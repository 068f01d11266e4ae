/*
 * Takes BFD and PM sessions through create, update, get and delete on a Card and then checks what
 * the engine holds and which calls it was given. The tables hw::bfd_endpoint and hw::pm_session
 * show the engine's side, by NPU, while card.stored and card.find show the object's side. A bare
 * calls() drops the calls made so far, so that the next look at the journal sees only the step
 * under test. inject() makes a named engine call fail, to show what the object keeps and what is
 * answered. Words mostly get values of their own, so that one landing in another's place is
 * noticed.
 */
#include <cstring>

#include "asic/oam.h"
#include "oam/pmhwoff_server.h"
#include "support/card_test.h"
#include "tables/bfdhwoff.h"
#include "tables/pmhwoff.h"

namespace {

// Sets only the key and the NPU. Passed to an update or a delete, it leaves all other words to the
// stored session. The NPU is 1, which is why the tests look for endpoints in the engine's table 1.
srv_bfdhwoff_st endpoint(uint32_t id) {
  srv_bfdhwoff_st session({.endpoint_id = id});
  session.npu_id.set(1);
  return session;
}

// A missing endpoint gives an empty Values, so the expectation on it fails with a message instead
// of reading an empty optional.
Values endpoint_entry(uint32_t id) { return hw::bfd_endpoint.find(1, {id}).value_or(Values{}); }

// Each word of the session its own value: 100 + its number, and the three addresses 7, 13 and 14 in their first byte.
void set_every_word(srv_bfdhwoff_st& session) {
  // bfd_f22, bfd_f24 and bfd_f31 are left out: the first two are not carried by a create, and the
  // test sets bfd_f31 itself for each case.
  session.bfd_f1.set(101);
  session.bfd_f3.set(103);
  session.bfd_f4.set(104);
  session.bfd_f5.set(105);
  session.bfd_f6.set(106);
  session.bfd_f7.edit()[0] = 7;
  session.bfd_f8.set(108);
  session.bfd_f9.set(109);
  session.bfd_f10.set(110);
  session.bfd_f11.set(111);
  session.bfd_f12.set(112);
  session.bfd_f13.edit()[0] = 13;
  session.bfd_f14.edit()[0] = 14;
  session.bfd_f15.set(115);
  session.bfd_f16.set(116);
  session.bfd_f17.set(117);
  session.bfd_f18.set(118);
  session.bfd_f19.set(119);
  session.bfd_f20.set(120);
  session.bfd_f21.set(121);
  session.bfd_f23.set(123);
  session.bfd_f25.set(125);
  session.bfd_f26.set(126);
  session.bfd_f27.set(127);
  session.bfd_f28.set(128);
  session.bfd_f29.set(129);
  session.bfd_f30.set(130);
  session.bfd_f32.set(132);
  session.bfd_f33.set(133);
  session.bfd_f34.set(134);
  session.bfd_f35.set(135);
  session.bfd_f36.set(136);
  session.l3_rif.set(300);
}

// The engine's entry holds an address as a list of 16 numbers, one a byte, so the expected value
// has to be spelled out in full: address(7) is 7 and then fifteen zeros.
std::vector<int64_t> address(int64_t first_byte) {
  std::vector<int64_t> bytes(16, 0);
  bytes[0] = first_byte;
  return bytes;
}

// A create hands the engine each word of the session in its place: the IPv4 words or the IPv6 addresses, and for an
// IPv6 session with bfd_f31 the word bfd_f6 where bfd_f5 goes.
TEST(Bfd, ACreateCarriesEveryWordOfTheSession) {
  Card card;
  // The words that reach the engine alike for both families. bfd_f5, bfd_f6 and bfd_f11 to bfd_f14
  // are missing because their outcome depends on is_ipv6 and bfd_f31; each case lists those it
  // checks in family.
  const std::vector<int> numbered = {1,  3,  4,  8,  9,  10, 15, 16, 17, 18, 19, 20, 21,
                                     23, 25, 26, 27, 28, 29, 30, 32, 33, 34, 35, 36};
  std::vector<std::string> names;  // the entries keep views of the names
  for (const int n : numbered) names.push_back("bfd_f" + std::to_string(n));
  Values words;
  // A second loop, because the names must all be in place before a view of one is taken: a vector
  // that grows moves its strings, and short ones carry their characters with them, so earlier
  // views would dangle.
  for (size_t i = 0; i < numbered.size(); ++i) words.set(names[i], 100 + numbered[i]);
  words.set("bfd_f7", address(7));
  words.set("l3_rif", 300);

  struct Case {
    uint8_t is_ipv6, f31;
    Values family;
  };
  for (const Case& c :
       {Case{0, 1, {{"bfd_f5", 105}, {"bfd_f11", 111}, {"bfd_f12", 112}, {"bfd_f13", address(0)}}},
        Case{1, 0, {{"bfd_f5", 105}, {"bfd_f11", 0}, {"bfd_f13", address(13)}, {"bfd_f14", address(14)}}},
        Case{1, 1, {{"bfd_f5", 106}, {"bfd_f12", 0}, {"bfd_f14", address(14)}}}}) {
    // Gives each case its own endpoint: IPv4 with bfd_f31 is 40 + 0 + 1 = 41, IPv6 without it 42,
    // and IPv6 with it 43. The steps after the loop rely on these numbers.
    srv_bfdhwoff_st session = endpoint(40 + c.is_ipv6 * 2 + c.f31);
    set_every_word(session);
    session.is_ipv6.set(c.is_ipv6);
    session.bfd_f31.set(c.f31);
    ASSERT_EQ(card.create(session), result_ok);
    const Values entry = endpoint_entry(session.endpoint_id);
    EXPECT_THAT(entry, Has(words)) << session.endpoint_id;
    EXPECT_THAT(entry, Has(c.family)) << session.endpoint_id;
    EXPECT_THAT(entry, Has({{"is_ipv6", c.is_ipv6}, {"bfd_f31", c.f31}}));
  }

  // With bfd_f36 an update deletes the endpoint right after changing it; each family's delete finds its own.
  srv_bfdhwoff_st last = endpoint(43);
  // Only bfd_f22 is given here. bfd_f36 (136) and is_ipv6 come from the session stored by the
  // create, so the IPv6 delete is the one expected although this object does not say IPv6.
  last.bfd_f22.set(1);
  calls();
  ASSERT_EQ(card.update(last), result_ok);
  EXPECT_THAT(calls(), ElementsAre(Called("dnxsdk_bfd_endpoint_update", {{"bfd_f22", 1}}),
                                   Called("dnxsdk_ipv6_bfd_endpoint_delete", {{"endpoint_id", 43}})));
  // Endpoint 43 is left out because its update has already deleted it. 41 is IPv4 and 42 IPv6, so
  // both kinds of delete must work from the key alone for the table to end up empty.
  for (const uint32_t id : {41, 42}) ASSERT_EQ(card.remove(endpoint(id)), result_ok);
  EXPECT_THAT(hw::bfd_endpoint.entries(1), IsEmpty());
  // The session whose endpoint its update took away goes with its delete.
  EXPECT_EQ(card.remove(endpoint(43)), result_ok);
  EXPECT_EQ(card.find(endpoint(43)), nullptr);
}

// A delete that the engine refuses keeps the session, and its endpoint, for the repeat.
TEST(Bfd, ADeleteThatTheEngineRefusesIsAnsweredAndRepeated) {
  Card card;
  for (const uint8_t is_ipv6 : {0, 1}) {
    srv_bfdhwoff_st session = endpoint(50 + is_ipv6);
    session.is_ipv6.set(is_ipv6);
    session.bfd_f32.set(9);
    ASSERT_EQ(card.create(session), result_ok);
    // The failure hits one call only, so the second remove below goes through. Each family has its
    // own delete function, and the one that this session uses must be named.
    inject({.function = is_ipv6 != 0 ? "dnxsdk_ipv6_bfd_endpoint_delete" : "dnxsdk_bfd_endpoint_delete"});
    EXPECT_EQ(card.remove(session), static_cast<tuk_gulvatno>(BCM_E_INTERNAL)) << int{is_ipv6};
    EXPECT_NE(card.find(session), nullptr);
    EXPECT_TRUE(hw::bfd_endpoint.find(1, {50U + is_ipv6}).has_value());
    EXPECT_EQ(card.remove(session), result_ok);
    EXPECT_EQ(card.find(session), nullptr);
  }
  EXPECT_THAT(hw::bfd_endpoint.entries(1), IsEmpty());
  // An IPv4 endpoint is named to its delete with bfd_f32 as well.
  EXPECT_THAT(calls_to("dnxsdk_bfd_endpoint_delete"),
              Each(Called("dnxsdk_bfd_endpoint_delete", {{"endpoint_id", 50}, {"bfd_f32", 9}})));
}

// Each case creates a session, changes it and updates it. The engine's entry then holds two words
// worked out by comparing the new session with the stored one: changes, a mask of what differs,
// and reason, a single number.
TEST(Bfd, AnUpdateTellsTheEngineWhatChangedAndWhy) {
  Card card;
  using Change = void (*)(srv_bfdhwoff_st&);
  // before is applied ahead of the create and so shapes the stored session; after is applied ahead
  // of the update.
  struct Case {
    uint8_t is_ipv6;
    Change before, after;
    uint32_t changes, reason;
  };
  const Change none = [](srv_bfdhwoff_st&) {};
  // bfd_f11 shows that old and new value both count: unset to 5 gives reason 1, 5 to 0 gives 4,
  // and 5 to 6 gives 2, each with change bit 0x2. bfd_f8 alone gives reason 2, but together with
  // bfd_f30 or bfd_f31 the reason is 0 while its bit 0x1 stays.
  const std::vector<Case> cases = {
      {0, none, [](srv_bfdhwoff_st& s) { s.bfd_f11.set(5); }, 0x2, 1},
      {0, [](srv_bfdhwoff_st& s) { s.bfd_f11.set(5); }, [](srv_bfdhwoff_st& s) { s.bfd_f11.set(0); }, 0x2, 4},
      {0, [](srv_bfdhwoff_st& s) { s.bfd_f11.set(5); }, [](srv_bfdhwoff_st& s) { s.bfd_f11.set(6); }, 0x2, 2},
      {0, none, [](srv_bfdhwoff_st& s) { s.bfd_f8.set(300); }, 0x1, 2},
      {0, none, [](srv_bfdhwoff_st& s) { s.bfd_f8.set(300), s.bfd_f30.set(1); }, 0x1, 0},
      {0, none, [](srv_bfdhwoff_st& s) { s.bfd_f8.set(300), s.bfd_f31.set(1); }, 0x1, 0},
      {0, none, [](srv_bfdhwoff_st& s) { s.bfd_flag_a.set(1); }, 0, 3},
      // The first word of bfd_f7 gives a reason, and then bfd_flag_a none; its second word none.
      {0, none, [](srv_bfdhwoff_st& s) { s.bfd_f7.edit()[0] = 1, s.bfd_flag_a.set(1); }, 0x1, 2},
      {0, none, [](srv_bfdhwoff_st& s) { s.bfd_f7.edit()[0] = 1, s.bfd_f31.set(1); }, 0x1, 0},
      {0, none, [](srv_bfdhwoff_st& s) { s.bfd_f7.edit()[4] = 1; }, 0x1, 0},
      {0, none, [](srv_bfdhwoff_st& s) { s.bfd_f5.set(9); }, 0, 2},
      // Each word of bfd_f7 is compared with the same word before.
      {0, [](srv_bfdhwoff_st& s) { s.bfd_f7.edit()[0] = 1; }, [](srv_bfdhwoff_st& s) { s.bfd_f5.set(9); }, 0, 2},
      {1, none, [](srv_bfdhwoff_st& s) { s.bfd_f13.edit()[15] = 1; }, 0x2, 0},
      {1, none, [](srv_bfdhwoff_st& s) { s.bfd_f14.edit()[0] = 1; }, 0x2, 0},
  };
  uint32_t id = 1;
  for (const Case& c : cases) {
    // The first case gets id 2 and each later one the next, so an id printed by a failure is the
    // case's place in the table, counted from 0, plus 2.
    srv_bfdhwoff_st session = endpoint(++id);
    session.is_ipv6.set(c.is_ipv6);
    c.before(session);
    ASSERT_EQ(card.create(session), result_ok);
    c.after(session);
    ASSERT_EQ(card.update(session), result_ok);
    EXPECT_EQ(endpoint_entry(id).number("changes"), c.changes) << id;
    EXPECT_EQ(endpoint_entry(id).number("reason"), c.reason) << id;
    // No case sets bfd_f27; the update itself leaves the 1 in the stored session.
    EXPECT_EQ(card.stored(session).bfd_f27, 1);
  }

  // The update is marked sent also when the engine refuses it.
  srv_bfdhwoff_st refused = endpoint(++id);
  ASSERT_EQ(card.create(refused), result_ok);
  // A real change is needed here, since an update that changes nothing would not reach the engine
  // and the injected failure would not be met.
  refused.bfd_f8.set(7);
  inject({.function = "dnxsdk_bfd_endpoint_update"});
  EXPECT_EQ(card.update(refused), static_cast<tuk_gulvatno>(BCM_E_INTERNAL));
  EXPECT_EQ(card.stored(refused).bfd_f27, 1);
}

// The engine finds zeros in the words that a create does not carry: those of the update, and the IPv4 addresses of
// an IPv6 endpoint.
TEST(Bfd, ACreateSendsZerosInTheWordsThatItDoesNotCarry) {
  Card card;
  srv_bfdhwoff_st session = endpoint(3);
  session.is_ipv6.set(1);
  session.bfd_f11.set(0x0A000001);
  session.bfd_f12.set(0x0A000002);
  session.bfd_f22.set(1);
  session.bfd_f24.set(9);
  ASSERT_EQ(card.create(session), result_ok);
  EXPECT_THAT(endpoint_entry(3), Has({{"bfd_f11", 0}, {"bfd_f12", 0}, {"bfd_f22", 0}, {"bfd_f24", 0}}));

  // Nothing differs from the create, yet the update is sent, because bfd_f22 is 1. It brings
  // bfd_f22 and bfd_f24, while the IPv4 word bfd_f11 stays zero for the IPv6 endpoint.
  ASSERT_EQ(card.update(session), result_ok);
  EXPECT_THAT(endpoint_entry(3), Has({{"bfd_f11", 0}, {"bfd_f22", 1}, {"bfd_f24", 9}}));
}

TEST(Bfd, AnUpdateWithoutChangeIsSentOnlyWhenForced) {
  Card card;
  srv_bfdhwoff_st session = endpoint(7);
  // The stored bfd_f22 has to be 0, as the next update does not give the word and so takes over
  // the stored one.
  session.bfd_f22.set(0);
  ASSERT_EQ(card.create(session), result_ok);
  calls();
  ASSERT_EQ(card.update(endpoint(7)), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_bfd_endpoint_update"), IsEmpty());

  srv_bfdhwoff_st forced = endpoint(7);
  forced.bfd_f22.set(1);
  forced.bfd_f33.set(1);
  forced.bfd_f34.set(1);
  ASSERT_EQ(card.update(forced), result_ok);
  // The engine is handed both words, which the object then clears.
  EXPECT_THAT(calls_to("dnxsdk_bfd_endpoint_update"),
              ElementsAre(Called("dnxsdk_bfd_endpoint_update", {{"bfd_f22", 1}, {"bfd_f33", 1}, {"bfd_f34", 1}})));
  EXPECT_EQ(card.stored(forced).bfd_f33, 0);
  EXPECT_EQ(card.stored(forced).bfd_f34, 0);

  // An update passes on even a "not found" as an error. forced still has bfd_f22 at 1, and bfd_f8
  // changes as well, so the call is certain to be made.
  inject({.function = "dnxsdk_bfd_endpoint_update", .result = BCM_E_NOT_FOUND});
  forced.bfd_f8.set(9);
  EXPECT_EQ(card.update(forced).code, static_cast<tuk_gulvatno>(BCM_E_NOT_FOUND));
}

// Runs its test once for each chip generation, which generation() gives; ON_BOTH_GENERATIONS below
// sets up the two runs.
class BfdReadBack : public OnBothGenerations {};

TEST_P(BfdReadBack, OnlyFirstGenerationIpv6EndpointsAreRead) {
  Card card({.generation = generation()});
  for (const uint8_t is_ipv6 : {0, 1}) {
    srv_bfdhwoff_st session = endpoint(10 + is_ipv6);
    session.is_ipv6.set(is_ipv6);
    // Marks the engine's entry so that change_where can pick it out: 20 for the IPv4 endpoint, 21
    // for the IPv6 one.
    session.bfd_f16.set(20 + is_ipv6);
    ASSERT_EQ(card.create(session), result_ok);
    // Each value read back its own number: 31 + its place.
    // The entries keep views of the names, so they are literals.
    const std::vector<std::string_view> names = {"packets_in",     "packets_out",  "packets_drop", "packets_auth_drop",
                                                 "local_state",    "remote_state", "local_discr",  "remote_discr",
                                                 "detection_time", "local_min_tx", "local_min_rx", "remote_min_tx",
                                                 "remote_min_rx",  "dst_ip6_addr", "src_ip6_addr", "ip_tos",
                                                 "ip_ttl"};
    // Changes the engine's entry behind the object's back, so a value that turns up after the get
    // can only have been read from the engine. packets_in becomes 31 and ip_ttl, the 17th name,
    // 47.
    hw::bfd_endpoint.change_where(1, {{"bfd_f16", 20 + is_ipv6}}, [&](Values& entry) {
      for (size_t i = 0; i < names.size(); ++i) entry.set(names[i], 31 + i);
    });
    ASSERT_EQ(card.get(session), result_ok);
    // Used as a factor on the expected values: with 1 they are 31 to 47, with 0 all are zero,
    // which is what a session that is not read must show.
    const uint32_t read = generation() == 1 && is_ipv6 == 1 ? 1 : 0;
    EXPECT_THAT(
        (std::vector<uint32_t>{
            session.hardware_packets_in, session.hardware_packets_out, session.hardware_packets_drop,
            session.hardware_packets_auth_drop, session.hardware_local_state, session.hardware_remote_state,
            session.hardware_local_discr, session.hardware_remote_discr, session.hardware_bfd_detection_time,
            session.hardware_local_min_tx, session.hardware_local_min_rx, session.hardware_remote_min_tx,
            session.hardware_remote_min_rx, session.hardware_dst_ip6_addr.get()[0],
            session.hardware_src_ip6_addr.get()[0], session.hardware_ip_tos, session.hardware_ip_ttl}),
        ElementsAre(31 * read, 32 * read, 33 * read, 34 * read, 35 * read, 36 * read, 37 * read, 38 * read, 39 * read,
                    40 * read, 41 * read, 42 * read, 43 * read, 44 * read, 45 * read, 46 * read, 47 * read))
        << int{is_ipv6};
  }

  // A read that fails is answered to a get; a walk goes on past it.
  srv_bfdhwoff_st session = endpoint(11);
  session.is_ipv6.set(1);
  session.bfd_f16.set(21);
  // The failure has to last, since three gets follow and each of them may ask the engine.
  inject({.function = "dnxsdk_bfd_endpoint_get", .from_then_on = true});
  // The second generation does not ask the engine for this read, so the failure goes unnoticed
  // there.
  EXPECT_EQ(card.get(session), generation() == 1 ? static_cast<tuk_gulvatno>(BCM_E_INTERNAL) : result_ok);
  EXPECT_EQ(card.get(session, framework::Phase::get_gt_eq), result_ok);
  // get_next starts from key 10 and writes the key that it finds, 11, into the object. The failing
  // read of 11 must not stop the walk.
  srv_bfdhwoff_st before = endpoint(10);
  EXPECT_EQ(card.get(before, framework::Phase::get_next), result_ok);
  EXPECT_EQ(before.endpoint_id, 11);
}
ON_BOTH_GENERATIONS(BfdReadBack);

TEST(Pm, AGetOfAnUnknownSessionStillOverwritesTheReadBack) {
  Card card;
  srv_pmhwoff_st session({.session_id = 4});
  session.npu_id.set(0);
  session.pm_w1.set(3);
  // What was read back before is not the create's to send.
  session.pm_q1.set(5);
  session.pm_h4.set(6);
  ASSERT_EQ(card.create(session), result_ok);
  // unsent stays 0 although pm_q1 and pm_h4 were set before the create.
  EXPECT_THAT(hw::pm_session.entries(0), ElementsAre(Has({{"pm_w1", 3}, {"unsent", 0}})));
  // The empty condition matches every entry of NPU 0, here the one session.
  hw::pm_session.change_where(0, {}, [](Values& entry) { entry.set("pm_q1", 77); });
  ASSERT_EQ(card.get(session), result_ok);
  EXPECT_EQ(session.pm_q1, 77);
  EXPECT_EQ(session.pm_w1, 3);

  // Takes the session from the engine while its object stays. The get then answers "not found",
  // and still puts zero over the 77 read earlier and over pm_w1, which the create had set to 3.
  hw::pm_session.erase_where(0, {});
  EXPECT_EQ(card.get(session).code, static_cast<tuk_gulvatno>(BCM_E_NOT_FOUND));
  EXPECT_EQ(session.pm_q1, 0);
  EXPECT_EQ(session.pm_w1, 0);
}

// A session's words reach the engine in their places, each read-back word comes back into its field, and an update
// makes the session again with the new words.
TEST(Pm, ASessionsWordsGoToTheEngineAndComeBackInTheirPlaces) {
  Card card;
  srv_pmhwoff_st session({.session_id = 6});
  session.npu_id.set(1);
  session.pm_w1.set(11);
  session.pm_w2.set(12);
  session.pm_b1.set(13);
  session.pm_s1.set(14);
  session.pm_w4.set(15);
  session.pm_w5.set(16);
  session.pm_w6.set(17);
  // The first and the last byte of the 32 are set, so a copy that is cut short or shifted would
  // show.
  session.pm_block.edit()[0] = 18;
  session.pm_block.edit()[31] = 19;
  ASSERT_EQ(card.create(session), result_ok);
  // The engine reads the object's own block.
  std::vector<int64_t> block(32, 0);
  block[0] = 18;
  block[31] = 19;
  EXPECT_THAT(hw::pm_session.entries(1), ElementsAre(Has({{"session_id", 6},
                                                          {"npu_id", 1},
                                                          {"pm_w1", 11},
                                                          {"pm_w2", 12},
                                                          {"pm_b1", 13},
                                                          {"pm_s1", 14},
                                                          {"pm_w4", 15},
                                                          {"pm_w5", 16},
                                                          {"pm_w6", 17},
                                                          {"block", block},
                                                          {"unsent", 0}})));
  session.pm_w5.set(26);
  calls();
  // An update is one more create call for the same session, with no delete before it; the exact
  // list of calls would reveal one.
  ASSERT_EQ(card.update(session), result_ok);
  EXPECT_THAT(calls(), ElementsAre(Called("dnxsdk_pm_session_create", {{"npu", 1}, {"pm_w5", 26}})));

  // Each value read back its own number: 31 + its place.
  const std::vector<std::string_view> names = {"pm_w1", "pm_w2", "pm_b1",   "pm_w3", "pm_h4", "pm_c1", "pm_c2",
                                               "pm_c3", "pm_b2", "pm_addr", "pm_q1", "pm_h1", "pm_h2", "pm_h3"};
  // pm_w1 becomes 31 and pm_h3, the 14th name, 44. This also covers words that the create sent,
  // such as pm_w2, which must come back as 32 and not as the 12 given to it.
  hw::pm_session.change_where(1, {}, [&](Values& entry) {
    for (size_t i = 0; i < names.size(); ++i) entry.set(names[i], 31 + i);
  });
  ASSERT_EQ(card.get(session), result_ok);
  EXPECT_THAT(
      (std::vector<uint64_t>{session.pm_w1, session.pm_w2, session.pm_b1, session.pm_w3, session.pm_h4, session.pm_c1,
                             session.pm_c2, session.pm_c3, session.pm_b2, session.pm_addr.get()[0], session.pm_q1,
                             session.pm_h1, session.pm_h2, session.pm_h3}),
      ElementsAre(31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44));

  // A refused delete leaves the engine's entry in place, and the repeat, no longer failing,
  // removes it.
  inject({.function = "dnxsdk_pm_session_delete"});
  EXPECT_EQ(card.remove(session), static_cast<tuk_gulvatno>(BCM_E_INTERNAL));
  EXPECT_EQ(hw::pm_session.size(1), 1);
  ASSERT_EQ(card.remove(session), result_ok);
  EXPECT_EQ(hw::pm_session.size(1), 0);
}

// Owns the bytes that an RPC record points to. bytes must be declared ahead of record, since
// members are initialised in that order and record takes the address of bytes. Resizing bytes
// later, or copying a Buffer, would leave record pointing at the wrong storage.
struct Buffer {
  std::vector<uint8_t> bytes;
  vog_rpc_buffer_t record{bytes.data(), bytes.size()};
  explicit Buffer(std::vector<uint8_t> content) : bytes(std::move(content)), record{bytes.data(), bytes.size()} {}
};

TEST(Pm, QuestionsWithoutRoomAreRefusedBeforeTheEngineIsAsked) {
  Card card;
  // stats_1 is not written and is expected to read as 0, so the three counters come back as 5, 0
  // and 7.
  hw::pm_engine.write(asic::Mode::put, 1, {0}, {{"stats_0", 5}, {"stats_2", 7}, {"sysup_time", 99}, {"ready", 1}});
  // The NPU number takes two bytes, low byte first, so {1, 0} is NPU 1 and a single byte is too
  // short.
  Buffer npu_1({1, 0});
  Buffer short_input({1});
  // Room for exactly three 64-bit counters, 3 x 8 = 24; the buffer below is one byte short of
  // that. The 0xEE filling makes it visible which bytes an answer writes.
  Buffer output(std::vector<uint8_t>(24, 0xEE));
  Buffer short_output(std::vector<uint8_t>(23));
  calls();

  EXPECT_EQ(pmhwoff_vog_glbl_stats_rpc(nullptr, &output.record), result_invalid_argument);
  EXPECT_EQ(pmhwoff_vog_glbl_stats_rpc(&short_input.record, &output.record), result_invalid_argument);
  EXPECT_EQ(pmhwoff_vog_glbl_stats_rpc(&npu_1.record, &short_output.record), result_invalid_argument);
  EXPECT_EQ(pmhwoff_vog_glbl_session_cnt_rpc(&npu_1.record, nullptr), result_invalid_argument);
  EXPECT_EQ(pmhwoff_vog_delete_all_rpc(nullptr, nullptr), result_invalid_argument);
  EXPECT_THAT(calls(), IsEmpty());

  ASSERT_EQ(pmhwoff_vog_glbl_stats_rpc(&npu_1.record, &output.record), result_ok);
  uint64_t stats[3];
  // Copied out rather than read through a cast pointer, as a byte vector promises neither the type
  // nor the alignment of a uint64_t.
  std::memcpy(stats, output.bytes.data(), sizeof(stats));
  EXPECT_THAT(stats, ElementsAre(5, 0, 7));
  ASSERT_EQ(pmhwoff_vog_sysup_time_get_rpc(&npu_1.record, &output.record), result_ok);
  EXPECT_EQ(output.bytes[0], 99);

  // The count of an NPU's sessions, and their delete all at once.
  srv_pmhwoff_st session({.session_id = 3});
  session.npu_id.set(1);
  ASSERT_EQ(card.create(session), result_ok);
  session.session_id.set(4);
  ASSERT_EQ(card.create(session), result_ok);
  ASSERT_EQ(pmhwoff_vog_glbl_session_cnt_rpc(&npu_1.record, &output.record), result_ok);
  uint32_t count = 0;
  std::memcpy(&count, output.bytes.data(), sizeof(count));
  EXPECT_EQ(count, 2);
  // The delete has nothing to return, so it accepts a null output; the null input above is what it
  // refused.
  ASSERT_EQ(pmhwoff_vog_delete_all_rpc(&npu_1.record, nullptr), result_ok);
  EXPECT_EQ(hw::pm_session.size(1), 0);
  inject({.function = "dnxsdk_pm_session_count"});
  // Wipes the earlier count of 2, so that the check below proves that a failed count leaves the
  // output untouched.
  std::fill(output.bytes.begin(), output.bytes.end(), 0xEE);
  EXPECT_EQ(pmhwoff_vog_glbl_session_cnt_rpc(&npu_1.record, &output.record), static_cast<tuk_gulvatno>(BCM_E_INTERNAL));
  EXPECT_EQ(output.bytes[0], 0xEE);

  // Readiness differs from the count when the engine fails: it still writes its two bytes, as
  // zero, along with the error. The other two bytes keep 0xEE, which shows that it writes no more
  // than that.
  Buffer readiness(std::vector<uint8_t>(4, 0xEE));
  inject({.function = "dnxsdk_pm_engine_rdy"});
  EXPECT_EQ(pmhwoff_vog_engine_rdy_rpc(&npu_1.record, &readiness.record), static_cast<tuk_gulvatno>(BCM_E_INTERNAL));
  EXPECT_THAT(readiness.bytes, ElementsAre(0, 0, 0xEE, 0xEE));
}

}  // namespace
