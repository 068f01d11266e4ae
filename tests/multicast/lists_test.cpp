/*
 * Puts lists of multicast members on a test card and checks what reaches the hardware tables,
 * which SDK calls were made and what result is stored with a member. olist() builds a list from
 * plain Member rows, a test alters single columns where a row cannot say enough, and create,
 * update or retry writes it. The first generation writes a list whole in batches, while the second
 * compares the old list with the new and adds or removes single members. calls() and traces() hand
 * out what has gathered since they were last asked, so a test asks just before the write it
 * examines and drops the answer.
 */
#include <functional>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "asic/multicast.h"
#include "support/card_test.h"
#include "tables/ipmcolist.h"

namespace {

// The MCID that replications_on() filters by. Loops over cases count up from it, so that a case
// has a list of its own and a failed one does not disturb the next.
constexpr uint32_t mcid = 5000;
// The two values that a member's status takes in the stored list; with the second, error_code
// holds the reason.
constexpr uint16_t programmed = 1;
constexpr uint16_t failed = 2;

// One row of a list, in the shape that olist() spreads over the list's columns. The defaults
// describe a member without encapsulation on port 13, so a test names just what matters to it.
struct Member {
  uint64_t key;
  uint32_t npu;
  uint32_t rif;
  uint32_t encap_id = 0;  // configured; 0 for none
  uint32_t l3_arg = 0;
  uint32_t port = 13;

  auto operator<=>(const Member&) const = default;
};

// Fills one column per property, with member i at index i in each of them. Status and error_code
// of the stored list use the same index, which is how a test finds a member's result.
srv_ipmcolist_st olist(const std::vector<Member>& members, uint32_t list_mcid = mcid) {
  srv_ipmcolist_st list({.mcid = list_mcid});
  // Set for an empty vector too: olist({}) is a list of no members, and updating to it takes out
  // whatever the list held.
  list.num_members.set(members.size());
  // Without this, an update whose members have no configured encapsulation would leave the column
  // unnamed, and the old encapsulations would stay in the stored list.
  list.encap_id_cfg.clear_all();  // a write replaces a list whole, but only one that it names
  for (size_t i = 0; i < members.size(); ++i) {
    const Member& member = members[i];
    list.member_key.set(i, member.key);
    list.npu_id.set(i, member.npu);
    list.rif.set(i, member.rif);
    list.port.set(i, member.port);
    // The choice has to be present even when it is no. The second generation refuses an ordinary
    // member whose choice is unset, as the case "no port choice" shows.
    list.use_alt_port.set(i, 0);
    // A 0 leaves the entry unset instead of storing 0, because an absent configured encapsulation
    // makes room for the second one.
    if (member.encap_id != 0) list.encap_id_cfg.set(i, member.encap_id);
    list.l3_arg.set(i, member.l3_arg);
    list.l3_arg_valid.set(i, 1);
    // The second generation's add sends this argument and its removal sends l3_arg. Both get the
    // same value here, so a test that must tell them apart sets them itself.
    list.l3_add_arg.set(i, member.l3_arg);
  }
  return list;
}

// The replications of the NPU, as (interface, RIF, encapsulation).
using Replications = std::set<std::tuple<int64_t, int64_t, int64_t>>;

// Reads the hardware table, not the stored list, and sees just the entries under `mcid`. Because
// the result is a set, two equal entries count as one; tests that must notice a doubled entry
// gather a multiset instead.
Replications replications_on(uint32_t npu) {
  Replications found;
  for (const Values& entry : hw::egress_member.entries_where(npu, {{"mcid", mcid}})) {
    found.emplace(entry.number("intf"), entry.number("rif"), entry.number("encap_id"));
  }
  return found;
}

// Works out what replications_on() should find. The interface is the low 32 bits of the key: key 3
// on NPU 1 with RIF 101 and encapsulation 0x5003 gives {3, 101, 0x5003} for NPU 1 and nothing for
// NPU 0.
Replications wanted_on(const std::vector<Member>& members, uint32_t npu) {
  Replications wanted;
  for (const Member& member : members) {
    if (member.npu == npu) wanted.emplace(static_cast<uint32_t>(member.key), member.rif, member.encap_id);
  }
  return wanted;
}

// The second generation's single adds and removals since the last look.
size_t single_writes() {
  // Reading the journal also empties it, so two counts in a row do not overlap. L2 calls and
  // batches are not counted, which suits tests whose members all have a RIF.
  size_t count = 0;
  for (const asic::JournalEntry& call : calls()) {
    count += call.function == "dnx_l3_j2_ipmc_ole_add" || call.function == "dnx_l3_ipmc_ole_remove" ? 1 : 0;
  }
  return count;
}

// Runs its tests once for each generation. Expectations that hold for one of them stand behind
// generation(), and the rest must hold for both.
class Lists : public OnBothGenerations {
 protected:
  // Two NPUs are the least that can show a member on the wrong one.
  Card card{{.npus = 2, .generation = generation()}};
};

// A seeded series of changes: members come and go, move, and change what identifies them or how they are sent.
TEST_P(Lists, AfterEachChangeTheHardwareHoldsTheMembersAndOnlyChangedOnesAreTouched) {
  // The standard fixes the numbers that mt19937 draws from a seed, so a failing change can be
  // repeated. How std::shuffle uses them is left to the library, so the series may differ between
  // standard libraries.
  std::mt19937 random(11);
  // The bound must not be 0, as the remainder would then be undefined. Case 1 below keeps the last
  // member for that reason, so pick() has something to choose from.
  const auto below = [&](uint32_t bound) { return static_cast<uint32_t>(random() % bound); };
  std::vector<Member> members;
  // Keys are not used twice, so a new member cannot be taken for one that was deleted earlier.
  uint64_t next_key = 1;
  const auto new_member = [&] {
    const uint64_t key = next_key++;
    // The encapsulation follows the key, for example 0x5003 for key 3, so it is not 0 and differs
    // between members.
    return Member{.key = key, .npu = below(2), .rif = 100 + below(3), .encap_id = 0x5000 + static_cast<uint32_t>(key)};
  };
  for (int i = 0; i < 6; ++i) members.push_back(new_member());
  ASSERT_EQ(card.create(olist(members)), result_ok);
  // Drops the calls of the create, which would otherwise count towards the first change.
  calls();

  for (int change = 0; change < 40; ++change) {
    // The change is made to a copy, so that `members` stays what the hardware holds until the
    // update has been accepted.
    std::vector<Member> wanted = members;
    size_t touched = 0;  // single adds and removals that the second generation should make
    const auto pick = [&] { return below(wanted.size()); };
    switch (below(5)) {
      case 0:
        wanted.push_back(new_member());
        touched = 1;
        break;
      case 1:
        // With one member left nothing is erased and `touched` stays 0: the update then repeats
        // the list and must write nothing.
        if (wanted.size() > 1) {
          wanted.erase(wanted.begin() + static_cast<long>(pick()));
          touched = 1;
        }
        break;
      case 2:  // the configured encapsulation is part of a member's identity: out with the old, in with the new
        // The values run from 0x6000 to 0x6027 and the ones derived from keys stay below them, so
        // the new encapsulation differs from the old one whichever member is picked.
        wanted[pick()].encap_id = 0x6000 + change;
        touched = 2;
        break;
      case 3:  // a modification: removed and added again
        // At least 7 and different for each change, so it differs from the default 0 and from
        // earlier values. The replications compared below do not show the L3 argument; the count
        // of writes does.
        wanted[pick()].l3_arg = 7 + change;
        touched = 2;
        break;
      default:  // the members' order does not matter
        // `touched` stays 0, so a comparison by position instead of by identity would show up here
        // as needless writes.
        std::shuffle(wanted.begin(), wanted.end(), random);
        break;
    }
    ASSERT_EQ(card.update(olist(wanted)), result_ok) << "change " << change;
    members = wanted;

    // Both NPUs are compared in full, so a replication that was left behind fails the test as
    // surely as one that is missing.
    for (const uint32_t npu : {0U, 1U}) EXPECT_EQ(replications_on(npu), wanted_on(members, npu)) << "change " << change;
    // Taken on both generations because it also empties the journal for the next change.
    const size_t singles = single_writes();
    if (generation() == 2) {
      EXPECT_EQ(singles, touched) << "change " << change;
    }
  }

  // The first generation writes every member again; the second gives results only to those that it touched.
  const srv_ipmcolist_st& stored = card.stored(srv_ipmcolist_st({.mcid = mcid}));
  if (generation() == 1) {
    for (size_t i = 0; i < members.size(); ++i) EXPECT_EQ(stored.status[i], programmed);
  }
  // Once the list is removed, nothing of the forty changes may remain on the card.
  EXPECT_EQ(card.remove(srv_ipmcolist_st({.mcid = mcid})), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// An update that carries identity 8 for a list created with 7 is answered with
// result_object_exists and must not reach the hardware. Its member has key 2, so had it been
// written, {2, 100, 0} would be found in place of {1, 100, 0}.
TEST_P(Lists, AnIdentityChangesOnlyWhenTheUpdateSaysSo) {
  srv_ipmcolist_st list = olist({{.key = 1, .npu = 0, .rif = 100}});
  list.identity.set(7);
  ASSERT_EQ(card.create(list), result_ok);
  calls();

  srv_ipmcolist_st moved = olist({{.key = 2, .npu = 0, .rif = 100}});
  moved.identity.set(8);
  EXPECT_EQ(card.update(moved), result_object_exists);
  // Single writes would not show among the batches, so the replications are compared as well.
  EXPECT_THAT(calls_to("dnx_multicast_repl_batch"), IsEmpty());
  EXPECT_EQ(replications_on(0), (Replications{{1, 100, 0}}));
}

// A member that cannot be programmed says why, and the others are programmed all the same. The second generation
// answers the first member's failure; the first generation's batch answers for the members that it writes.
TEST_P(Lists, EachMemberCarriesItsOwnResult) {
  // Three members on purpose: two that fail for different reasons come before one that works,
  // which shows that a failure does not end the write.
  srv_ipmcolist_st list =
      olist({{.key = 1, .npu = 0, .rif = 100}, {.key = 2, .npu = 0, .rif = 0}, {.key = 3, .npu = 0, .rif = 7}});
  list.port.clear(0);         // no port
  list.is_recycle.set(2, 1);  // a recycle member leaves through the recycle port
  list.recycle_encap_id.set(2, 0x7777);
  // This member also has RIF 0, but the missing NPU is what its result tells of: 11, not
  // result_invalid_argument.
  list.npu_id.clear(1);  // no NPU
  // The generations differ in the answer to the whole create but agree on the members' own results
  // below.
  ASSERT_EQ(card.create(list), generation() == 2 ? 11 : result_ok);

  const srv_ipmcolist_st& stored = card.stored(srv_ipmcolist_st({.mcid = mcid}));
  EXPECT_EQ(stored.status[0], failed);
  EXPECT_EQ(stored.error_code[0], 11);
  EXPECT_EQ(stored.status[1], failed);
  EXPECT_EQ(stored.error_code[1], 11);
  EXPECT_EQ(stored.status[2], programmed);
  EXPECT_FALSE(stored.status.is_set(3));  // no result for a member that the list does not have
  // The one entry on NPU 0 belongs to key 3. Its RIF 7 and port 13 have given way to 0xFFFFFFFF
  // and 136, and its encapsulation is the recycle one.
  EXPECT_THAT(hw::egress_member.entries(0),
              ElementsAre(Has({{"intf", 3}, {"rif", 0xFFFFFFFF}, {"encap_id", 0x7777}, {"port", 136}})));
}

// The second list names no member on NPU 1. A write that visited just the NPUs of the new members
// would leave key 2 replicating there.
TEST_P(Lists, AnNpuThatLosesItsLastMemberIsEmptied) {
  ASSERT_EQ(card.create(olist({{.key = 1, .npu = 0, .rif = 100}, {.key = 2, .npu = 1, .rif = 100}})), result_ok);
  ASSERT_EQ(card.update(olist({{.key = 1, .npu = 0, .rif = 100}})), result_ok);
  EXPECT_EQ(replications_on(0), (Replications{{1, 100, 0}}));
  EXPECT_THAT(replications_on(1), IsEmpty());
}

// The member is on NPU 1 and the show asks for unit 1, so a dump of the wrong NPU would lack its
// interface.
TEST_P(Lists, AShowDumpsTheMcidOfTheNpu) {
  ASSERT_EQ(card.create(olist({{.key = 1, .npu = 1, .rif = 100}})), result_ok);
  std::string text;
  calls();
  ASSERT_EQ(card.show(srv_ipmcolist_st({.mcid = mcid}), /*unit=*/1, /*options=*/0, text), result_ok);
  // ElementsAre with one matcher also demands that the SDK is asked exactly once.
  EXPECT_THAT(calls_to("dnxsdk_ipmc_mcid_get_sdk_state"),
              ElementsAre(Called("dnxsdk_ipmc_mcid_get_sdk_state", {{"unit", 1}, {"mcid", mcid}, {"flags", 1}})));
  EXPECT_THAT(text, testing::HasSubstr("MCID 5000 on NPU 1"));
  EXPECT_THAT(text, testing::HasSubstr("intf=1"));
}

ON_BOTH_GENERATIONS(Lists);

// For behaviour that rests on comparing two lists and on single adds and removals, so the expected
// calls can be spelled out.
class SecondGenerationLists : public testing::Test {
 protected:
  Card card{{.npus = 2, .generation = 2}};
};

TEST_F(SecondGenerationLists, ListsThatTheDifferencesCannotHoldAreRefused) {
  std::vector<Member> many;
  // Keys 1 to 1201 make one member more than a list may have: 1201 are refused and 1200 are taken.
  for (uint64_t key = 1; key <= 1201; ++key) many.push_back({.key = key, .npu = 0, .rif = 100});
  EXPECT_EQ(card.create(olist(many, mcid + 1)), result_invalid_argument);
  // A refused create still has to be removable, without an error.
  EXPECT_EQ(card.remove(srv_ipmcolist_st({.mcid = mcid + 1})), result_ok);
  many.pop_back();
  EXPECT_EQ(card.create(olist(many)), result_ok);
  // size() is not limited to one MCID, so 1200 also says that the refused list left nothing on
  // this NPU.
  EXPECT_EQ(hw::egress_member.size(0), 1200);
  many.push_back({.key = 1201, .npu = 0, .rif = 100});
  // The limit holds for an update as well, and the refusal comes before the hardware is changed:
  // the 1200 entries stay.
  EXPECT_EQ(card.update(olist(many)), result_invalid_argument);
  EXPECT_EQ(hw::egress_member.size(0), 1200);

  // Equal keys are one member unless the RIF, domain or configured encapsulation tells them apart.
  EXPECT_EQ(card.update(olist({{.key = 1, .npu = 0, .rif = 100}, {.key = 1, .npu = 1, .rif = 100}})),
            result_invalid_argument);
  // The equal keys need not be neighbours, and a different NPU does not tell them apart.
  EXPECT_EQ(
      card.update(olist(
          {{.key = 1, .npu = 0, .rif = 100}, {.key = 2, .npu = 0, .rif = 100}, {.key = 1, .npu = 1, .rif = 100}})),
      result_invalid_argument);
  // The same pair is taken once the RIF differs. The update then also has to clear away the other
  // members of the long list.
  EXPECT_EQ(card.update(olist({{.key = 1, .npu = 0, .rif = 100}, {.key = 1, .npu = 1, .rif = 101}})), result_ok);
  EXPECT_EQ(replications_on(0), (Replications{{1, 100, 0}}));
  EXPECT_EQ(replications_on(1), (Replications{{1, 101, 0}}));
  // Telling two members of one list apart says nothing of how a member changed.
  traces();
  // Encapsulations 0x5001 and 0x5002 tell the two members apart, so the list is valid. The trace
  // looked for below belongs to the comparison of an old member with a new one, and a create has
  // no old members.
  EXPECT_EQ(card.create(olist({{.key = 1, .npu = 0, .rif = 100, .encap_id = 0x5001},
                               {.key = 1, .npu = 0, .rif = 100, .encap_id = 0x5002}},
                              mcid + 2)),
            result_ok);
  EXPECT_THAT(traces(),
              Not(Contains(testing::Field(&services::Trace::text, "member's configured encapsulation differs"))));
  EXPECT_EQ(card.remove(srv_ipmcolist_st({.mcid = mcid + 2})), result_ok);

  EXPECT_EQ(card.remove(srv_ipmcolist_st({.mcid = mcid})), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// An update's single writes: deleted members in the order of the old list, then added ones in the order of the new,
// then each modified one removed and added again. An old member is kept by the first new one of its key that it
// matches, and a configured encapsulation that differs is traced for each new member that the search meets.
TEST_F(SecondGenerationLists, AnUpdateWritesItsChangesInTheOrderOfTheLists) {
  using Write = std::tuple<std::string, int64_t, int64_t, int64_t, int64_t>;  // (call, interface, RIF, encap, L3 arg)
  using Differs = std::vector<uint64_t>;                                      // (key, old encap, new encap)
  // In "deleted and added", 1, 2, 3, 4 becomes 6, 5, 3: the removals 1, 2, 4 follow the old list
  // and the adds 6, 5 the new one. In "modified after the adds", key 2 stands first in the new
  // list, yet its removal and add come last.
  const struct {
    const char* what;
    std::vector<Member> old, now;
    // A removal carries the old member's values and an add the new one's, so a modified member
    // appears with L3 argument 0 when removed and 9 when added. An empty list demands that nothing
    // is written.
    std::vector<Write> writes;
    // With old 0x5001, 0x5003 and new 0x5002, 0x5001, 0x5003, both old members meet 0x5002 and are
    // traced. The pair 0x5003 and 0x5001 is not, since 0x5001 has found its match. An
    // encapsulation that is missing on one side does not count as different, as "kept by the first
    // of its key" shows.
    std::vector<Differs> differing;
  } cases[] = {
      {"reordered",
       {{.key = 1, .npu = 0, .rif = 100}, {.key = 2, .npu = 0, .rif = 100}, {.key = 3, .npu = 0, .rif = 101}},
       {{.key = 3, .npu = 0, .rif = 101}, {.key = 1, .npu = 0, .rif = 100}, {.key = 2, .npu = 0, .rif = 100}},
       {},
       {}},
      {"deleted and added",
       {{.key = 1, .npu = 0, .rif = 100},
        {.key = 2, .npu = 0, .rif = 100},
        {.key = 3, .npu = 0, .rif = 100},
        {.key = 4, .npu = 0, .rif = 100}},
       {{.key = 6, .npu = 0, .rif = 100}, {.key = 5, .npu = 0, .rif = 100}, {.key = 3, .npu = 0, .rif = 100}},
       {{"remove", 1, 100, 0, 0},
        {"remove", 2, 100, 0, 0},
        {"remove", 4, 100, 0, 0},
        {"add", 6, 100, 0, 0},
        {"add", 5, 100, 0, 0}},
       {}},
      {"modified after the adds",
       {{.key = 1, .npu = 0, .rif = 100}, {.key = 2, .npu = 0, .rif = 100}, {.key = 3, .npu = 0, .rif = 100}},
       {{.key = 2, .npu = 0, .rif = 100, .l3_arg = 9},
        {.key = 4, .npu = 0, .rif = 100},
        {.key = 1, .npu = 0, .rif = 100}},
       {{"remove", 3, 100, 0, 0}, {"add", 4, 100, 0, 0}, {"remove", 2, 100, 0, 0}, {"add", 2, 100, 0, 9}},
       {}},
      {"one key, told apart by RIF",
       {{.key = 1, .npu = 0, .rif = 100}, {.key = 1, .npu = 0, .rif = 101}},
       {{.key = 1, .npu = 0, .rif = 101}, {.key = 1, .npu = 0, .rif = 102}},
       {{"remove", 1, 100, 0, 0}, {"add", 1, 102, 0, 0}},
       {}},
      {"kept by the first of its key",
       {{.key = 1, .npu = 0, .rif = 100}},
       {{.key = 1, .npu = 0, .rif = 100, .encap_id = 0x5001}, {.key = 1, .npu = 0, .rif = 100, .encap_id = 0x5002}},
       {{"add", 1, 100, 0x5002, 0}},
       {}},
      {"configured encapsulations differ",
       {{.key = 1, .npu = 0, .rif = 100, .encap_id = 0x5001}, {.key = 1, .npu = 0, .rif = 100, .encap_id = 0x5003}},
       {{.key = 1, .npu = 0, .rif = 100, .encap_id = 0x5002},
        {.key = 1, .npu = 0, .rif = 100, .encap_id = 0x5001},
        {.key = 1, .npu = 0, .rif = 100, .encap_id = 0x5003}},
       {{"add", 1, 100, 0x5002, 0}},
       {{1, 0x5001, 0x5002}, {1, 0x5003, 0x5002}}},
      {"configured encapsulation changed",
       {{.key = 7, .npu = 0, .rif = 100, .encap_id = 0x5001}, {.key = 8, .npu = 0, .rif = 100}},
       {{.key = 8, .npu = 0, .rif = 100}, {.key = 7, .npu = 0, .rif = 100, .encap_id = 0x5002}},
       {{"remove", 7, 100, 0x5001, 0}, {"add", 7, 100, 0x5002, 0}},
       {{7, 0x5001, 0x5002}}},
  };
  // Counted up before its first use, so the cases start at 5001.
  uint32_t list_mcid = mcid;
  for (const auto& each : cases) {
    ASSERT_EQ(card.create(olist(each.old, ++list_mcid)), result_ok) << each.what;
    // The create makes adds of its own, which must not be taken for those of the update.
    calls();
    traces();
    ASSERT_EQ(card.update(olist(each.now, list_mcid)), result_ok) << each.what;

    std::vector<Write> writes;
    for (const asic::JournalEntry& call : calls()) {
      const bool is_add = call.function == "dnx_l3_j2_ipmc_ole_add";
      // The update may make other calls as well; the order is checked among the single writes
      // alone.
      if (!is_add && call.function != "dnx_l3_ipmc_ole_remove") continue;
      const Values& argument = call.arguments;
      writes.emplace_back(is_add ? "add" : "remove", argument.number("intf"), argument.number("rif"),
                          argument.number("encap_id"), argument.number("l3_arg"));
    }
    // Vectors compare element by element, so the right writes in the wrong order fail too.
    EXPECT_EQ(writes, each.writes) << each.what;
    std::vector<Differs> differing;
    for (const services::Trace& trace : traces()) {
      if (trace.text == "member's configured encapsulation differs") differing.push_back(trace.numbers);
    }
    EXPECT_EQ(differing, each.differing) << each.what;
    EXPECT_EQ(card.remove(srv_ipmcolist_st({.mcid = list_mcid})), result_ok) << each.what;
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The add takes the configured encapsulation, the removal the one in use.
TEST_F(SecondGenerationLists, AMemberIsRemovedWithTheEncapsulationThatItWasAddedWith) {
  ASSERT_EQ(card.create(olist({{.key = 1, .npu = 0, .rif = 100, .encap_id = 0x5001}})), result_ok);
  // The changed L3 argument is what makes this member modified. A second encapsulation on the new
  // side alone would not do it, and the member would keep 0x5001.
  srv_ipmcolist_st changed = olist({{.key = 1, .npu = 0, .rif = 100, .l3_arg = 9}});
  changed.encap_id_alt.set(0, 0x5002);
  ASSERT_EQ(card.update(changed), result_ok);
  // Had the removal been sent with 0x5002, the entry with 0x5001 would not have matched and would
  // still be found here beside the new one.
  EXPECT_EQ(replications_on(0), (Replications{{1, 100, 0x5002}}));
  EXPECT_EQ(card.stored(srv_ipmcolist_st({.mcid = mcid})).encap_id[0], 0x5002);
}

// A kept member is modified, removed and added again, when the first of the rules that applies to it says so; a member
// that only moved to another NPU, without a second encapsulation, a recycle encapsulation or the alternate port, is
// unchanged.
TEST_F(SecondGenerationLists, TheFirstRuleThatAppliesDecidesWhetherAKeptMemberIsModified) {
  using Change = std::function<void(srv_ipmcolist_st&)>;
  // Moves the member without touching what identifies it, as the NPU is not part of a member's
  // identity.
  const auto moved = [](srv_ipmcolist_st& list) { list.npu_id.set(0, 1); };
  // The cases follow the order of the rules: second encapsulation, recycle encapsulation,
  // alternate port, L2 encapsulation flag, short port, L3 argument. Each pair of changes starts
  // from the same plain member, so the verdict rests on what the pair sets.
  const struct {
    const char* what;
    Change old_side, new_side;
    // True stands for two single writes, a removal and an add; false for none.
    bool modified;
  } cases[] = {
      {"second encapsulation changed", [](srv_ipmcolist_st& list) { list.encap_id_alt.set(0, 0x5001); },
       [](srv_ipmcolist_st& list) { list.encap_id_alt.set(0, 0x5002); }, true},
      {"second encapsulation on one side only", [](srv_ipmcolist_st&) {},
       [](srv_ipmcolist_st& list) { list.encap_id_alt.set(0, 0x5001); }, false},
      {"same second encapsulation, moved", [](srv_ipmcolist_st& list) { list.encap_id_alt.set(0, 0x5001); },
       [&](srv_ipmcolist_st& list) {
         list.encap_id_alt.set(0, 0x5001);
         // The encapsulations are equal, so the rule falls back on the NPU: a move makes the
         // member modified here, unlike in the last case.
         moved(list);
       },
       true},
      {"same second encapsulation decides before the L3 argument",
       [](srv_ipmcolist_st& list) { list.encap_id_alt.set(0, 0x5001); },
       [](srv_ipmcolist_st& list) {
         list.encap_id_alt.set(0, 0x5001);
         // The L3 argument now differs from the old side, but no write is expected: equal second
         // encapsulations on one NPU have already settled that the member is unchanged.
         list.l3_arg.set(0, 9);
       },
       false},
      {"same recycle encapsulation, moved", [](srv_ipmcolist_st& list) { list.recycle_encap_id.set(0, 0x7001); },
       [&](srv_ipmcolist_st& list) {
         list.recycle_encap_id.set(0, 0x7001);
         moved(list);
       },
       true},
      {"same recycle encapsulation decides before the L3 argument",
       [](srv_ipmcolist_st& list) { list.recycle_encap_id.set(0, 0x7001); },
       [](srv_ipmcolist_st& list) {
         list.recycle_encap_id.set(0, 0x7001);
         // As with the second encapsulation, an equal recycle encapsulation settles the matter
         // before the L3 argument is looked at.
         list.l3_arg.set(0, 9);
       },
       false},
      {"other recycle encapsulation, moved", [](srv_ipmcolist_st& list) { list.recycle_encap_id.set(0, 0x7001); },
       [&](srv_ipmcolist_st& list) {
         // Encapsulations 0x7001 and 0x7002 differ, so this rule does not apply and the later ones
         // decide. For a member without the alternate port they do not look at the NPU, and the
         // move goes unnoticed.
         list.recycle_encap_id.set(0, 0x7002);
         moved(list);
       },
       false},
      {"alternate port, moved",
       [](srv_ipmcolist_st& list) {
         list.use_alt_port.set(0, 1);
         list.alt_port.set(0, 20);
       },
       [&](srv_ipmcolist_st& list) {
         list.use_alt_port.set(0, 1);
         list.alt_port.set(0, 20);
         // The alternate port is the same 20 on both sides; because it is in use, the move alone
         // makes the member modified.
         moved(list);
       },
       true},
      {"alternate port's other word changed",
       [](srv_ipmcolist_st& list) {
         list.use_alt_port.set(0, 1);
         list.alt_port.set(0, 20);
         list.alt_port_aux.set(0, 1);
       },
       [](srv_ipmcolist_st& list) {
         list.use_alt_port.set(0, 1);
         list.alt_port.set(0, 20);
         // Flag and port are equal, so the 2 in place of 1 is what makes the member modified.
         list.alt_port_aux.set(0, 2);
       },
       true},
      {"L2 encapsulation flag changed", [](srv_ipmcolist_st& list) { list.has_l2_encap.set(0, 0); },
       [](srv_ipmcolist_st& list) { list.has_l2_encap.set(0, 1); }, true},
      {"short port flag changed", [](srv_ipmcolist_st& list) { list.use_short_port.set(0, 0); },
       [](srv_ipmcolist_st& list) { list.use_short_port.set(0, 1); }, true},
      {"short port changed",
       [](srv_ipmcolist_st& list) {
         list.use_short_port.set(0, 1);
         list.short_port.set(0, 3);
       },
       [](srv_ipmcolist_st& list) {
         list.use_short_port.set(0, 1);
         // The flag is 1 on both sides, which leaves the change from 3 to 4 as the sole
         // difference.
         list.short_port.set(0, 4);
       },
       true},
      {"L3 argument changed", [](srv_ipmcolist_st& list) { list.l3_arg.set(0, 8); },
       [](srv_ipmcolist_st& list) { list.l3_arg.set(0, 9); }, true},
      {"only moved", [](srv_ipmcolist_st&) {}, moved, false},
  };
  uint32_t list_mcid = mcid;
  for (const auto& each : cases) {
    srv_ipmcolist_st old = olist({{.key = 1, .npu = 0, .rif = 100}}, ++list_mcid);
    // olist() sets an L3 argument, which is taken away on both sides so that it plays no part
    // unless a case sets it. This must come before the case's own change, which would otherwise be
    // undone.
    old.l3_arg.clear(0);
    each.old_side(old);
    ASSERT_EQ(card.create(old), result_ok) << each.what;
    srv_ipmcolist_st now = olist({{.key = 1, .npu = 0, .rif = 100}}, list_mcid);
    now.l3_arg.clear(0);
    each.new_side(now);
    calls();
    ASSERT_EQ(card.update(now), result_ok) << each.what;
    // The member has a RIF, so its writes are the L3 calls that single_writes() counts.
    EXPECT_EQ(single_writes(), each.modified ? 2 : 0) << each.what;
    EXPECT_EQ(card.remove(srv_ipmcolist_st({.mcid = list_mcid})), result_ok) << each.what;
  }
}

// A create whose MCID could not be made on an NPU makes it there when retried, whatever the other NPUs did.
TEST_F(SecondGenerationLists, ARetriedCreateMakesTheMcidOfTheNpuWhereItFailed) {
  const std::vector<Member> members = {{.key = 1, .npu = 0, .rif = 100}, {.key = 2, .npu = 1, .rif = 100}};
  // The fault hits the making of the MCID, a step before the adds, so NPU 1 has neither the MCID
  // nor its member when the create returns.
  inject({.function = "dnx_ipmc_mc_id_create", .npu = 1});
  EXPECT_THAT(card.create(olist(members)).per_npu(), ElementsAre(result_ok, injected_failure));
  lift_faults();
  // The retry is given just the key, so the members have to come from the list that the failed
  // create stored.
  EXPECT_EQ(card.retry(srv_ipmcolist_st({.mcid = mcid})), result_ok);
  EXPECT_EQ(replications_on(0), wanted_on(members, 0));
  EXPECT_EQ(replications_on(1), wanted_on(members, 1));
}

// An L2 member that moves to another domain is replicated there, even with the L2 encapsulation it had.
TEST_F(SecondGenerationLists, AnL2MemberThatChangesItsDomainMovesThere) {
  // RIF 0 together with a domain makes an L2 member. The L2 encapsulation is the same for both
  // domains, so the domain is the one difference between the lists.
  const auto l2_list = [](uint32_t domain) {
    srv_ipmcolist_st list = olist({{.key = 1, .npu = 0, .rif = 0}});
    list.l2_domain.set(0, domain);
    list.l2_encap_id.set(0, 0x100033);
    return list;
  };
  ASSERT_EQ(card.create(l2_list(70)), result_ok);
  ASSERT_EQ(card.update(l2_list(80)), result_ok);
  // One entry, in domain 80: the member was added there and the replication in domain 70 is gone.
  EXPECT_THAT(hw::egress_member.entries_where(0, {{"mcid", mcid}}), ElementsAre(Has({{"domain", 80}})));
}

// A domain member of domain 1 and no encapsulation is replicated with encapsulation 0, and taken out like any other.
TEST_F(SecondGenerationLists, ADomainMemberOfDomainOneIsTakenOut) {
  srv_ipmcolist_st list = olist({{.key = 1, .npu = 0, .rif = 100}});
  list.is_domain_member.set(0, 1);
  list.l2_domain.set(0, 1);
  // No alternate port is given. An ordinary member would be refused for that, but a domain member
  // has no port to choose.
  list.use_alt_port.set(0, 1);
  ASSERT_EQ(card.create(list), result_ok);
  EXPECT_THAT(hw::egress_member.entries_where(0, {{"mcid", mcid}}), ElementsAre(Has({{"domain", 1}, {"encap_id", 0}})));
  // The removal has to name the values the member was added with, encapsulation 0 included, or the
  // entry would stay.
  ASSERT_EQ(card.update(olist({})), result_ok);
  EXPECT_THAT(hw::egress_member.entries_where(0, {{"mcid", mcid}}), IsEmpty());
}

// The add of key 2 fails, so the hardware does not hold it. The update that drops it must go by
// the stored status and send no removal, which the SDK would have nothing to match with.
TEST_F(SecondGenerationLists, AMemberThatFailedIsNotRemovedAgain) {
  inject({.function = "dnx_l3_j2_ipmc_ole_add", .npu = 1});
  traces();
  EXPECT_EQ(card.create(olist({{.key = 1, .npu = 0, .rif = 100}, {.key = 2, .npu = 1, .rif = 100}})), injected_failure);
  EXPECT_EQ(card.stored(srv_ipmcolist_st({.mcid = mcid})).status[1], failed);
  EXPECT_THAT(traces(),
              Contains(testing::AllOf(
                  testing::Field(&services::Trace::text, "member not added"),
                  testing::Field(&services::Trace::numbers, ElementsAre(testing::_, mcid, 1, 2, testing::_, 0, 0)))));
  calls();

  ASSERT_EQ(card.update(olist({{.key = 1, .npu = 0, .rif = 100}})), result_ok);
  EXPECT_THAT(calls_to("dnx_l3_ipmc_ole_remove"), IsEmpty());
}

// A member that fails is answered, whatever the members added after it do, and its repeat adds only what is missing:
// a retried create goes on past the MCID it made, and a retried update adds again each member whose last add failed.
TEST_F(SecondGenerationLists, AFailedAddIsAnsweredAndItsRetryAddsOnlyWhatIsMissing) {
  // A case writes `now`, on top of `before` if there is one, with one failing add, and then
  // retries. The members after the failing one must have been added the first time, so the retry
  // may not add them again.
  const struct {
    const char* what;
    std::vector<Member> before;  // created first, when there are any
    std::vector<Member> now;
    uint64_t failing;  // the n-th add on NPU 0 of the write fails
    // The interfaces that the retry adds, in order. In "an added member before a modified one",
    // new members go first, so the failing first add is that of key 4, while the modified key 1
    // gets through: the retry adds 4 alone.
    std::vector<int64_t> retried;
  } cases[] = {
      {"created members",
       {},
       {{.key = 1, .npu = 0, .rif = 100}, {.key = 2, .npu = 0, .rif = 100}, {.key = 3, .npu = 1, .rif = 100}},
       1,
       {1}},
      {"added members",
       {{.key = 1, .npu = 0, .rif = 100}},
       {{.key = 1, .npu = 0, .rif = 100}, {.key = 2, .npu = 0, .rif = 100}, {.key = 3, .npu = 0, .rif = 100}},
       1,
       {2}},
      {"an added member before a modified one",
       {{.key = 1, .npu = 0, .rif = 100}, {.key = 2, .npu = 0, .rif = 100}},
       {{.key = 1, .npu = 0, .rif = 100, .l3_arg = 9},
        {.key = 2, .npu = 0, .rif = 100},
        {.key = 4, .npu = 0, .rif = 100}},
       1,
       {4}},
      {"modified members",
       {{.key = 1, .npu = 0, .rif = 100}, {.key = 2, .npu = 0, .rif = 100}},
       {{.key = 1, .npu = 0, .rif = 100, .l3_arg = 9}, {.key = 2, .npu = 0, .rif = 100, .l3_arg = 9}},
       1,
       {1}},
  };
  uint32_t list_mcid = mcid;
  for (const auto& each : cases) {
    ++list_mcid;
    if (!each.before.empty()) {
      ASSERT_EQ(card.create(olist(each.before, list_mcid)), result_ok) << each.what;
    }
    // Set up after the first list is on the card, so that the count of adds starts with the write
    // under test.
    inject({.function = "dnx_l3_j2_ipmc_ole_add", .npu = 0, .nth = each.failing});
    const srv_ipmcolist_st list = olist(each.now, list_mcid);
    // The failure is the answer of the whole write although the members after it succeed.
    EXPECT_EQ(each.before.empty() ? card.create(list) : card.update(list), injected_failure) << each.what;
    lift_faults();
    calls();

    const srv_ipmcolist_st key({.mcid = list_mcid});
    EXPECT_EQ(card.retry(key), result_ok) << each.what;
    std::vector<int64_t> retried;
    for (const asic::JournalEntry& call : calls()) {
      // The MCID exists since the first attempt, and a modified member was removed before its add
      // failed, so the retry has neither to do again.
      EXPECT_THAT(call.function, Not(testing::AnyOf("dnx_ipmc_mc_id_create", "dnx_l3_ipmc_ole_remove"))) << each.what;
      if (call.function == "dnx_l3_j2_ipmc_ole_add") retried.push_back(call.arguments.number("intf"));
    }
    EXPECT_EQ(retried, each.retried) << each.what;
    for (const uint32_t npu : {0U, 1U}) {
      // A multiset, since a member that the retry added a second time would vanish in a set.
      std::multiset<int64_t> held;
      for (const Values& entry : hw::egress_member.entries_where(npu, {{"mcid", list_mcid}})) {
        held.insert(entry.number("intf"));
      }
      std::multiset<int64_t> wanted;
      for (const Member& member : each.now) {
        if (member.npu == npu) wanted.insert(static_cast<int64_t>(member.key));
      }
      EXPECT_EQ(held, wanted) << each.what << " on NPU " << npu;
    }
    const srv_ipmcolist_st& stored = card.stored(key);
    for (const int64_t retried_key : each.retried) {
      // The position of the key in the list is the index of its status: key 4 in the third case
      // stands at 2.
      const auto at = std::ranges::find(each.now, static_cast<uint64_t>(retried_key), &Member::key) - each.now.begin();
      EXPECT_EQ(stored.status[at], programmed) << each.what;
    }
    EXPECT_EQ(card.remove(key), result_ok) << each.what;
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// How the second generation adds and removes one member: an L2 member with its options and L2 encapsulation word, a
// domain member with nothing but its domain, a recycle member, the alternate port, the L3 arguments of the add and
// of the removal; and what the add refuses, with the member's result.
TEST_F(SecondGenerationLists, EachMemberIsAddedAndRemovedAsItsKindSays) {
  using Change = std::function<void(srv_ipmcolist_st&)>;
  // Clearing the RIF alone is not enough, as a member with neither RIF nor domain replicates to
  // nothing.
  const auto l2 = [](srv_ipmcolist_st& list) {
    list.rif.set(0, 0);
    list.l2_domain.set(0, 70);
  };
  // A case changes the plain member of NPU 1, names the add that this leads to and then the
  // removal, whose arguments need not equal those of the add.
  const struct {
    const char* what;
    Change change;
    std::string added;  // empty: refused with `refusal`
    // The arguments named here are compared and others are not, so a later case can name just what
    // sets it apart.
    Values add_arguments;
    std::string removed;
    Values remove_arguments;
    tuk_gulvatno refusal = result_ok;
    tuk_gulvatno removal = result_ok;           // what the update that removes the member answers
    const char* refused = nullptr;              // the refusal's trace
    std::vector<uint64_t> refused_values = {};  // after the transaction id and the MCID
  } cases[] = {
      {"L2 member",
       [&](srv_ipmcolist_st& list) {
         l2(list);
         // The add carries the value as it is and also in a word of its own: 0x100033 gives
         // 0x800033, and without an L2 encapsulation the word is 0x800000. The removal has no such
         // word.
         list.l2_encap_id.set(0, 0x100033);
         list.l2_opt_flag.set(0, 1);
         list.l2_opt_value.set(0, 4);
         // Called encap in the add and encap_id in the removal; both must carry the same value.
         list.encap_id_cfg.set(0, 0x5001);
       },
       "dnx_l2_j2_ipmc_ole_add",
       {{"ip_list", 1},
        {"intf", 1},
        {"l2_domain", 70},
        {"reserved", 0},
        {"l2_encap_id", 0x100033},
        {"port", 13},
        {"encap", 0x5001},
        {"flags", 1},
        {"option_flag", 1},
        {"option_value", 4},
        {"l2_encap_word", 0x800033},
        {"domain_flag", 0},
        {"domain_arg", 0}},
       "dnx_l2_ipmc_ole_remove",
       {{"ip_list", 1},
        {"intf", 1},
        {"l2_domain", 70},
        {"reserved", 0},
        {"l2_encap_id", 0x100033},
        {"port", 13},
        {"flags", 1},
        {"option_flag", 1},
        {"option_value", 4},
        {"encap_id", 0x5001},
        {"domain_flag", 0},
        {"domain_arg", 0}}},
      {"L2 member without an L2 encapsulation",
       l2,
       "dnx_l2_j2_ipmc_ole_add",
       {{"l2_encap_id", 0}, {"l2_encap_word", 0x800000}, {"option_flag", 0}, {"option_value", 0}},
       "dnx_l2_ipmc_ole_remove",
       {{"l2_encap_id", 0}, {"encap_id", 0}}},
      {"domain member",
       [](srv_ipmcolist_st& list) {
         list.is_domain_member.set(0, 1);
         list.l2_domain.set(0, 70);
         list.domain_arg.set(0, 9);
         list.encap_id_cfg.set(0, 0x5001);
         // Set aside here, because a configured encapsulation comes first. The next case leaves
         // that one out, and 0x6001 is used.
         list.encap_id_alt.set(0, 0x6001);
         list.use_alt_port.set(0, 1);  // no port of its own to choose
       },
       "dnx_l2_j2_ipmc_ole_add",
       {{"intf", 0},
        {"l2_domain", 70},
        {"l2_encap_id", 0},
        {"port", 0},
        {"encap", 0x5001},
        {"domain_flag", 1},
        {"domain_arg", 9}},
       "dnx_l2_ipmc_ole_remove",
       {{"intf", 0},
        {"l2_domain", 70},
        {"l2_encap_id", 0},
        {"port", 0},
        {"encap_id", 0x5001},
        {"domain_flag", 1},
        {"domain_arg", 9}}},
      {"domain member with only a second encapsulation",
       [](srv_ipmcolist_st& list) {
         list.is_domain_member.set(0, 1);
         list.l2_domain.set(0, 70);
         list.encap_id_alt.set(0, 0x6001);
       },
       "dnx_l2_j2_ipmc_ole_add",
       {{"encap", 0x6001}, {"domain_arg", 0}},
       "dnx_l2_ipmc_ole_remove",
       {{"encap_id", 0x6001}}},
      {"configured and second encapsulation",
       [](srv_ipmcolist_st& list) {
         list.encap_id_cfg.set(0, 0x5001);
         // The same order of preference holds for an L3 member, in the add and in the removal.
         list.encap_id_alt.set(0, 0x6001);
       },
       "dnx_l3_j2_ipmc_ole_add",
       {{"encap_id", 0x5001}},
       "dnx_l3_ipmc_ole_remove",
       {{"encap_id", 0x5001}}},
      // The add takes a recycle member without a RIF as any other; the removal looks for it at the recycle port.
      {"recycle flag without a RIF",
       [](srv_ipmcolist_st& list) {
         list.rif.set(0, 0);
         // The flag keeps a member without a RIF from being refused as one that replicates to
         // nothing. The recycle encapsulation 0x7777 is not used in this case: both calls carry
         // the second one, 0x6001.
         list.is_recycle.set(0, 1);
         list.recycle_encap_id.set(0, 0x7777);
         list.encap_id_alt.set(0, 0x6001);
       },
       "dnx_l3_j2_ipmc_ole_add",
       {{"rif", 0}, {"port", 13}, {"encap_id", 0x6001}},
       "dnx_l3_ipmc_ole_remove",
       {{"rif", 0xFFFFFFFF}, {"port", 136}, {"encap_id", 0x6001}},
       result_ok,
       code_of(BCM_E_NOT_FOUND)},
      {"domain member without a domain",
       [](srv_ipmcolist_st& list) { list.is_domain_member.set(0, 1); },
       "",
       {},
       "",
       {},
       result_invalid_argument,
       result_ok,
       "domain member without a domain",
       {1, 0, 0}},
      {"recycle member",
       [](srv_ipmcolist_st& list) {
         list.is_recycle.set(0, 1);
         list.recycle_encap_id.set(0, 0x7777);
         // A recycle member with a RIF leaves with 0x7777 even though an encapsulation is
         // configured.
         list.encap_id_cfg.set(0, 0x5001);
       },
       "dnx_l3_j2_ipmc_ole_add",
       {{"intf", 1}, {"rif", 0xFFFFFFFF}, {"port", 136}, {"flags", 1}, {"encap_id", 0x7777}},
       "dnx_l3_ipmc_ole_remove",
       {{"intf", 1}, {"rif", 0xFFFFFFFF}, {"port", 136}, {"flags", 1}, {"encap_id", 0x7777}}},
      {"alternate port",
       [](srv_ipmcolist_st& list) {
         list.use_alt_port.set(0, 1);
         // Port 20 takes the place of 13 in the add and must do so in the removal too, which would
         // otherwise look for another entry.
         list.alt_port.set(0, 20);
       },
       "dnx_l3_j2_ipmc_ole_add",
       {{"rif", 100}, {"port", 20}},
       "dnx_l3_ipmc_ole_remove",
       {{"rif", 100}, {"port", 20}}},
      {"alternate port that is not there",
       [](srv_ipmcolist_st& list) { list.use_alt_port.set(0, 1); },
       "",
       {},
       "",
       {},
       11,
       result_ok,
       "member without a port",
       {1, 1, 0, 100}},
      {"L3 arguments",
       [](srv_ipmcolist_st& list) {
         list.l3_add_arg.set(0, 7);
         // Two different values show which call takes which: the add sends 7 and the removal 8.
         list.l3_arg.set(0, 8);
       },
       "dnx_l3_j2_ipmc_ole_add",
       {{"l3_arg", 7}, {"reserved", 0}},
       "dnx_l3_ipmc_ole_remove",
       {{"l3_arg", 8}, {"reserved", 0}}},
      {"L3 arguments turned off",
       [](srv_ipmcolist_st& list) {
         list.l3_add_arg.set(0, 7);
         list.l3_arg.set(0, 8);
         // With the switch on, both calls send 0 although 7 and 8 are set.
         list.l3_arg_off.set(0, 1);
       },
       "dnx_l3_j2_ipmc_ole_add",
       {{"l3_arg", 0}},
       "dnx_l3_ipmc_ole_remove",
       {{"l3_arg", 0}}},
      {"no key",
       [](srv_ipmcolist_st& list) { list.member_key.clear(0); },
       "",
       {},
       "",
       {},
       11,
       result_ok,
       "member without a key",
       {}},
      {"no port choice",
       [](srv_ipmcolist_st& list) { list.use_alt_port.clear(0); },
       "",
       {},
       "",
       {},
       11,
       result_ok,
       "member without its port choice",
       {1, 1, 0, 0}},
      {"replicates to nothing",
       [](srv_ipmcolist_st& list) { list.rif.set(0, 0); },
       "",
       {},
       "",
       {},
       result_invalid_argument,
       result_ok,
       "member replicates to nothing",
       {1, 1, 0, 0}},
  };
  uint32_t list_mcid = mcid;
  for (const auto& each : cases) {
    srv_ipmcolist_st list = olist({{.key = 1, .npu = 1, .rif = 100}}, ++list_mcid);
    each.change(list);
    calls();
    traces();
    ASSERT_EQ(card.create(list), each.refusal) << each.what;
    // Taken before the update, so that the calls of the add and of the removal are judged apart.
    const std::vector<asic::JournalEntry> added = calls();
    if (each.refused != nullptr) {
      // Leaves out the leading two numbers, which vary between runs of the loop. The min keeps the
      // start within the vector when a trace carries fewer than two.
      const auto after_mcid = [](const std::vector<uint64_t>& numbers) {
        return std::vector<uint64_t>(numbers.begin() + std::min<size_t>(2, numbers.size()), numbers.end());
      };
      EXPECT_THAT(traces(),
                  Contains(testing::AllOf(
                      testing::Field(&services::Trace::text, each.refused),
                      testing::Field(&services::Trace::numbers, testing::ResultOf(after_mcid, each.refused_values)))))
          << each.what;
    }
    const srv_ipmcolist_st& stored = card.stored(srv_ipmcolist_st({.mcid = list_mcid}));
    // A refused member is recorded with its reason, and the SDK must not have seen an add of
    // either kind.
    if (each.added.empty()) {
      EXPECT_EQ(stored.status[0], failed) << each.what;
      EXPECT_EQ(stored.error_code[0], each.refusal) << each.what;
      EXPECT_THAT(added, Not(Contains(Called("dnx_l3_j2_ipmc_ole_add")))) << each.what;
      EXPECT_THAT(added, Not(Contains(Called("dnx_l2_j2_ipmc_ole_add")))) << each.what;
    } else {
      EXPECT_EQ(stored.status[0], programmed) << each.what;
      EXPECT_THAT(added, Contains(Called(each.added, each.add_arguments))) << each.what;
    }
    // Drops the traces of the create, so that the "member's kind" found below comes from the
    // removal.
    traces();
    // The list stays but loses its member, which forces the single removal that the case
    // describes.
    EXPECT_EQ(card.update(olist({}, list_mcid)), each.removal) << each.what;
    const std::vector<asic::JournalEntry> removed = calls();
    if (each.added == "dnx_l2_j2_ipmc_ole_add") {
      // Neither an L2 member here nor a domain member tells of an alternate port.
      EXPECT_THAT(traces(),
                  Contains(testing::AllOf(testing::Field(&services::Trace::text, "member's kind"),
                                          testing::Field(&services::Trace::numbers, ElementsAre(testing::_, 0, 70)))))
          << each.what;
    }
    if (!each.removed.empty()) {
      EXPECT_THAT(removed, Contains(Called(each.removed, each.remove_arguments))) << each.what;
    }
    // Has to succeed for refused members too, and after a single removal that found nothing.
    EXPECT_EQ(card.remove(srv_ipmcolist_st({.mcid = list_mcid})), result_ok) << each.what;
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The encapsulation that the SDK answers for a failed L2 add stays with the member, for its removal; a failed L3 add
// leaves none.
TEST_F(SecondGenerationLists, OnlyAFailedL2AddKeepsItsEncapsulation) {
  for (const bool is_l2 : {true, false}) {
    const uint32_t list_mcid = is_l2 ? mcid + 1 : mcid + 2;
    srv_ipmcolist_st list = olist({{.key = 1, .npu = 0, .rif = 100, .encap_id = 0x5001}}, list_mcid);
    if (is_l2) {
      list.rif.set(0, 0);
      list.l2_domain.set(0, 70);
    }
    inject({.function = is_l2 ? "dnx_l2_j2_ipmc_ole_add" : "dnx_l3_j2_ipmc_ole_add"});
    EXPECT_EQ(card.create(list), injected_failure) << is_l2;
    lift_faults();
    const srv_ipmcolist_st& stored = card.stored(srv_ipmcolist_st({.mcid = list_mcid}));
    EXPECT_EQ(stored.status[0], failed) << is_l2;
    // After the failure, the stored encapsulation is present for the L2 member and absent for the
    // L3 member.
    EXPECT_EQ(stored.encap_id.is_set(0), is_l2) << is_l2;
    // The value is read just where it is expected to be set.
    if (is_l2) {
      EXPECT_EQ(stored.encap_id[0], 0x5001U);
    }
  }
}

// A removal that the SDK answers with a positive result is no failure for an L3 member; an L2 member's removal
// answers the result mapped, which leaves it as it is.
TEST_F(SecondGenerationLists, APositiveRemovalResultFailsOnlyAnL2Removal) {
  for (const bool is_l2 : {true, false}) {
    const uint32_t list_mcid = is_l2 ? mcid + 1 : mcid + 2;
    srv_ipmcolist_st list = olist({{.key = 1, .npu = 0, .rif = 100}}, list_mcid);
    if (is_l2) {
      list.rif.set(0, 0);
      list.l2_domain.set(0, 70);
    }
    ASSERT_EQ(card.create(list), result_ok) << is_l2;
    // The fault answers the removal with 1 instead of failing it with an error code.
    inject({.function = is_l2 ? "dnx_l2_ipmc_ole_remove" : "dnx_l3_ipmc_ole_remove", .result = 1});
    // The L3 removal counts as done, while the 1 of the L2 removal comes back as the update's
    // answer.
    EXPECT_EQ(card.update(olist({}, list_mcid)), is_l2 ? 1U : result_ok) << is_l2;
    lift_faults();
  }
}

// For behaviour of the batches: a list goes out whole, with one batch for an NPU.
class FirstGenerationLists : public testing::Test {
 protected:
  Card card{{.npus = 2, .generation = 1}};
};

// A retried create writes the NPU's batch again into the MCID that the first attempt made there.
TEST_F(FirstGenerationLists, ARetryWritesAFailedBatchIntoTheMcidItMade) {
  const srv_ipmcolist_st list = olist({{.key = 1, .npu = 0, .rif = 100}, {.key = 2, .npu = 1, .rif = 100}});
  // The MCID of NPU 1 is made and the batch that should fill it fails, so the retry finds the MCID
  // in place.
  inject({.function = "dnx_multicast_repl_batch", .npu = 1});
  EXPECT_EQ(card.create(list), injected_failure);
  lift_faults();
  calls();
  const srv_ipmcolist_st& stored = card.stored(srv_ipmcolist_st({.mcid = mcid}));
  // The batch of NPU 0 went through, and the failure on the other NPU does not change its member's
  // result.
  EXPECT_EQ(stored.status[0], programmed);
  EXPECT_EQ(stored.status[1], failed);  // its batch was not written
  EXPECT_EQ(stored.error_code[1], injected_failure);

  ASSERT_EQ(card.retry(srv_ipmcolist_st({.mcid = mcid})), result_ok);
  EXPECT_THAT(calls_to("dnx_ipmc_mc_id_create"), IsEmpty());
  EXPECT_EQ(replications_on(0), (Replications{{1, 100, 0}}));
  EXPECT_EQ(replications_on(1), (Replications{{2, 100, 0}}));
  // Asked for anew, because `stored` was fetched before the retry.
  EXPECT_EQ(card.stored(srv_ipmcolist_st({.mcid = mcid})).status[1], programmed);
  EXPECT_EQ(card.remove(srv_ipmcolist_st({.mcid = mcid})), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A member that the first generation's batch leaves out says why in its own result, while the batch carries the
// others and the write answers for them; an update writes the whole list again, the member with it once it can be.
TEST_F(FirstGenerationLists, AMemberLeftOutSaysWhyAndAnUpdateWritesIt) {
  // Two members share NPU 0, so that one can be left out while the batch still has something to
  // carry; the third shows that the other NPU is not affected.
  const std::vector<Member> members = {
      {.key = 1, .npu = 0, .rif = 100}, {.key = 2, .npu = 0, .rif = 100}, {.key = 3, .npu = 1, .rif = 100}};
  const struct {
    const char* what;
    bool lacks_port;  // else the SDK refuses the member's entry once
    // The code expected in the left-out member's own result, since the create itself answers
    // result_ok.
    tuk_gulvatno reason;
  } cases[] = {
      {"a member without its port", true, 11},
      {"an entry that the SDK refuses", false, injected_failure},
  };
  uint32_t list_mcid = mcid;
  for (const auto& each : cases) {
    const srv_ipmcolist_st key({.mcid = ++list_mcid});
    // A multiset, so that a member written twice by the later update would be noticed.
    const auto held_on = [&](uint32_t npu) {
      std::multiset<int64_t> held;
      for (const Values& entry : hw::egress_member.entries_where(npu, {{"mcid", list_mcid}})) {
        held.insert(entry.number("intf"));
      }
      return held;
    };
    srv_ipmcolist_st list = olist(members, list_mcid);
    if (each.lacks_port) {
      list.port.clear(0);
    } else {
      // The entry of key 1 is the first that NPU 0's batch takes, so the refusal falls on it and
      // key 2 goes in.
      inject({.function = "dnx_l3_ipmc_ole_batch", .npu = 0});
    }
    EXPECT_EQ(card.create(list), result_ok) << each.what;
    lift_faults();
    EXPECT_EQ(held_on(0), (std::multiset<int64_t>{2})) << each.what;
    EXPECT_EQ(held_on(1), (std::multiset<int64_t>{3})) << each.what;
    EXPECT_EQ(card.stored(key).status[0], failed) << each.what;
    EXPECT_EQ(card.stored(key).error_code[0], each.reason) << each.what;
    EXPECT_EQ(card.stored(key).status[1], programmed) << each.what;
    calls();

    // This list has its port again and the fault is lifted, so nothing keeps key 1 out any more.
    ASSERT_EQ(card.update(olist(members, list_mcid)), result_ok) << each.what;
    EXPECT_THAT(calls_to("dnx_ipmc_mc_id_create"), IsEmpty()) << each.what;
    // Key 2 was there already and is written again, yet it must be held once: the batch replaces
    // the contents of the MCID.
    EXPECT_EQ(held_on(0), (std::multiset<int64_t>{1, 2})) << each.what;
    EXPECT_EQ(held_on(1), (std::multiset<int64_t>{3})) << each.what;
    for (size_t i = 0; i < members.size(); ++i) EXPECT_EQ(card.stored(key).status[i], programmed) << each.what;
    EXPECT_EQ(card.remove(key), result_ok) << each.what;
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// How the first generation batches one member: an L2 member with its short port and gated L2 encapsulation, a domain
// member with nothing but its domain, an L3 member with its encapsulation and L3 argument, the port that each is traced
// with; and what it refuses.
TEST_F(FirstGenerationLists, EachMemberIsBatchedAsItsKindSays) {
  using Change = std::function<void(srv_ipmcolist_st&)>;
  // Carries an L2 encapsulation without the flag that lets it through, so used on its own it shows
  // the value held back.
  const auto l2 = [](srv_ipmcolist_st& list) {
    list.rif.set(0, 0);
    list.l2_domain.set(0, 70);
    list.l2_encap_id.set(0, 0x33);
  };
  const struct {
    const char* what;
    Change change;
    std::string function;  // empty: refused
    // Compared for the names given here, so a case lists what it is about.
    Values arguments;
    int64_t traced_port = 13;  // before a short port takes its place
  } cases[] = {
      {"L2 member on its short port",
       [&](srv_ipmcolist_st& list) {
         l2(list);
         // With the flag the entry carries 0x33; the next case has the same member without it, and
         // 0 is sent.
         list.has_l2_encap.set(0, 1);
         list.use_short_port.set(0, 1);
         // The entry goes out with port 5, while the trace made before the exchange still tells of
         // 13.
         list.short_port.set(0, 5);
       },
       "dnx_l2_ipmc_ole_batch",
       {{"ip_list", 1},
        {"intf", 1},
        {"l2_domain", 70},
        {"reserved", 0},
        {"l2_encap_id", 0x33},
        {"port", 5},
        {"flags", 1},
        {"option_flag", 0},
        {"option_value", 0},
        {"use_short_port", 1},
        {"domain_flag", 0},
        {"domain_arg", 0}}},
      {"L2 encapsulation without its flag",
       l2,
       "dnx_l2_ipmc_ole_batch",
       {{"l2_encap_id", 0}, {"port", 13}, {"use_short_port", 0}}},
      {"domain member",
       [](srv_ipmcolist_st& list) {
         list.is_domain_member.set(0, 1);
         list.l2_domain.set(0, 70);
         // Goes out as given; when it is unset, as in the next case, 0 is sent. Interface and port
         // are 0 for a domain member, whatever key and port it has.
         list.domain_arg.set(0, 9);
       },
       "dnx_l2_ipmc_ole_batch",
       {{"intf", 0}, {"l2_domain", 70}, {"l2_encap_id", 0}, {"port", 0}, {"domain_flag", 1}, {"domain_arg", 9}},
       0},
      {"domain member without its argument",
       [](srv_ipmcolist_st& list) {
         list.is_domain_member.set(0, 1);
         list.l2_domain.set(0, 70);
       },
       "dnx_l2_ipmc_ole_batch",
       {{"domain_flag", 1}, {"domain_arg", 0}},
       0},
      {"domain member without a domain", [](srv_ipmcolist_st& list) { list.is_domain_member.set(0, 1); }, "", {}},
      {"L3 argument turned off",
       [](srv_ipmcolist_st& list) {
         // The first generation takes l3_arg, not the add's own argument, and the switch below
         // turns the 7 into 0.
         list.l3_arg.set(0, 7);
         list.l3_arg_off.set(0, 1);
       },
       "dnx_l3_ipmc_ole_batch",
       {{"intf", 1}, {"rif", 100}, {"port", 13}, {"flags", 1}, {"l3_arg", 0}}},
      {"L3 argument",
       [](srv_ipmcolist_st& list) { list.l3_arg.set(0, 7); },
       "dnx_l3_ipmc_ole_batch",
       {{"l3_arg", 7}, {"encap_id", 0}}},
      {"second encapsulation",
       [](srv_ipmcolist_st& list) { list.encap_id_alt.set(0, 0x6001); },
       "dnx_l3_ipmc_ole_batch",
       {{"encap_id", 0x6001}}},
      {"recycle member without its encapsulation",
       [](srv_ipmcolist_st& list) { list.is_recycle.set(0, 1); },
       "dnx_l3_ipmc_ole_batch",
       {{"rif", 0xFFFFFFFF}, {"port", 136}, {"encap_id", 0}},
       136},
      {"replicates to nothing", [](srv_ipmcolist_st& list) { list.rif.set(0, 0); }, "", {}},
  };
  uint32_t list_mcid = mcid;
  for (const auto& each : cases) {
    srv_ipmcolist_st list = olist({{.key = 1, .npu = 0, .rif = 100}}, ++list_mcid);
    each.change(list);
    calls();
    traces();
    // A refused member does not fail the create on this generation, so the refusal has to be read
    // from the stored result.
    ASSERT_EQ(card.create(list), result_ok) << each.what;
    const std::vector<asic::JournalEntry> batched = calls();
    std::vector<int64_t> traced_ports;
    const std::vector<services::Trace> seen = traces();
    for (const services::Trace& trace : seen) {
      // The port is the last number of this trace.
      if (trace.text == "member into the batch") traced_ports.push_back(static_cast<int64_t>(trace.numbers.back()));
    }
    const srv_ipmcolist_st& stored = card.stored(srv_ipmcolist_st({.mcid = list_mcid}));
    if (each.function.empty()) {
      EXPECT_EQ(stored.status[0], failed) << each.what;
      EXPECT_EQ(stored.error_code[0], result_invalid_argument) << each.what;
      // A batch with one member would mean that the refused one was written after all.
      EXPECT_THAT(batched, Not(Contains(Called("dnx_multicast_repl_batch", {{"count", 1}})))) << each.what;
    } else {
      EXPECT_EQ(stored.status[0], programmed) << each.what;
      EXPECT_THAT(batched, Contains(Called(each.function, each.arguments))) << each.what;
      // The braces make a vector of one element, the port. So the member must have been traced
      // once, and with the port it had before a short port replaced it.
      EXPECT_EQ(traced_ports, std::vector<int64_t>{each.traced_port}) << each.what;
      EXPECT_THAT(seen, Not(Contains(testing::Field(&services::Trace::text, "member not batched")))) << each.what;
      EXPECT_THAT(batched, Contains(Called("dnx_multicast_repl_batch", {{"npu", 0}, {"count", 1}}))) << each.what;
    }
    EXPECT_EQ(card.remove(srv_ipmcolist_st({.mcid = list_mcid})), result_ok) << each.what;
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

}  // namespace
