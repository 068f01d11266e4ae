// The phases of a write, watched and upset through a rule.

#include "framework/write.h"

#include <deque>
#include <map>

#include "common/objects.h"
#include "framework/notifications.h"
#include "framework/rule.h"
#include "support/card_test.h"
#include "tables/ipllnh.h"
#include "tables/nhgroup.h"
#include "tables/test_nh.h"
#include "tables/test_nhg.h"
#include "tables/test_rt.h"
#include "tables/testax.h"
#include "tables/testbf.h"
#include "tables/testglobaldiscard.h"
#include "tables/testifwithcreatereject.h"
#include "tables/testlocal.h"
#include "tables/testreliablenotif.h"

namespace {

using framework::Phase;
using framework::Write;
using enum Phase;

// It stands for an ordinary failure. A delete treats `code_of(BCM_E_NOT_FOUND)` differently, so
// this has to remain another code.
constexpr tuk_gulvatno failure = 0x4F9C0016;

// A test registers a hook for a table and a phase, then writes through the card. The rule `Watch`
// is called in each phase, records it and runs the matching hook, whose code becomes the result of
// the phase. The lists and hooks are static, so they are shared between the fixture and the rule
// and outlive a single fixture; `phases()` and `visits()` empty the lists they return.
class Writes : public testing::Test {
 protected:
  using Hook = std::function<tuk_gulvatno(Write&)>;

  // Runs `hook` in place of the next call of a phase on an object of a table.
  template <class Object>
  void at(Phase phase, Hook hook) {
    // Hooks are keyed by table and phase, not by object, and a second one for the same pair
    // replaces the one still waiting.
    hooks_[{Object::own_table_id(), phase}] = std::move(hook);
  }
  template <class Object>
  void fail(Phase phase, tuk_gulvatno code = failure) {
    // The code is captured by value because the hook runs long after `fail` has returned.
    at<Object>(phase, [code](Write&) { return code; });
  }

  // Since this was last called.
  std::vector<Phase> phases() { return std::exchange(phases_, {}); }
  std::vector<std::pair<vog_hdl_t, Phase>> visits() { return std::exchange(visits_, {}); }

  // Rules are bound when the card starts.
  Card card{(watch_tables(), CardConfig{})};

 private:
  class Watch : public framework::Rule {
    tuk_gulvatno before(Phase phase, Write& write) override {
      // Recording comes before the hook, so a phase that is made to fail still shows up in the
      // list.
      phases_.push_back(phase);
      visits_.emplace_back(write.record().obj_hdl, phase);
      // The hook is taken out of the map before it is called. That makes it run once, and lets a
      // hook write to the same table again without calling itself, as the nested update test does.
      const auto hook = hooks_.extract({write.record().table_id, phase});
      return hook ? hook.mapped()(write) : result_ok;
    }
  };
  // Only the tables named here are recorded or can be hooked, so a test on another table has to
  // add its name. The neighbours of the `Layers` tests, from `ipllnh`, are not among them, and
  // their test counts on that.
  static void watch_tables() {
    framework::Applies<Watch>{"testax",  "testbf",   "testglobaldiscard", "testifwithcreatereject", "testlocal",
                              "test_nh", "test_nhg", "test_rt",           "testreliablenotif",      "nhgroup"};
  }

  static inline std::vector<Phase> phases_;
  static inline std::vector<std::pair<vog_hdl_t, Phase>> visits_;
  static inline std::map<std::pair<int16_t, Phase>, Hook> hooks_;
};

TEST_F(Writes, PhasesRunInOrder) {
  const srv_testax_st object({1});

  card.create(object);
  // `post_db_insert` comes before `create`, so an object whose `create` fails is already stored
  // and can be retried.
  EXPECT_THAT(phases(), ElementsAre(resolve, populate_scratchpad, reserve_id, pre_create_rdesc, post_db_insert,
                                    specific_access_fn, create, post_create_action));
  card.update(object);
  // New ids are reserved early in an update, while `update_release_id` comes last, after the
  // update and its follow-up phases have run.
  EXPECT_THAT(phases(), ElementsAre(resolve, populate_scratchpad, pre_db_update, update_reserve_id, pre_update_rdesc,
                                    update, post_update_action, post_update_rdesc, update_release_id));
  card.remove(object);
  EXPECT_THAT(phases(), ElementsAre(delete_action_select, pre_delete_rdesc, delete_independent_hw_resource, delete_,
                                    post_delete_action, post_delete_rdesc, specific_access_fn, release_id));
}

TEST_F(Writes, ARetryResumesWithoutTakingAnythingTwice) {
  const srv_testax_st object({1});
  fail<srv_testax_st>(create);
  EXPECT_EQ(card.create(object), failure);
  // The failed create has stored the object, and its transaction is kept to show that the retry
  // runs under a new one.
  const uint32_t first_trans = card.stored(object).trans_id;
  phases();
  at<srv_testax_st>(create, [&](Write& write) {
    // While a retry is running, the record carries flag bit 10. Once it succeeds the flags are
    // back to 0.
    EXPECT_EQ(write.record().obj_flags, 1 << 10);
    EXPECT_NE(write.record().trans_id, first_trans);
    return result_ok;
  });

  EXPECT_EQ(card.retry(object), result_ok);
  // Compared with a first create, `reserve_id`, `pre_create_rdesc`, `post_db_insert` and
  // `specific_access_fn` are missing, since they had gone through before the failure.
  EXPECT_THAT(phases(), ElementsAre(resolve, populate_scratchpad, create, post_create_action));
  EXPECT_EQ(card.stored(object).obj_flags, 0);

  // With nothing left unfinished, a retry succeeds without entering a single phase.
  EXPECT_EQ(card.retry(object), result_ok);
  EXPECT_THAT(phases(), IsEmpty());
}

TEST_F(Writes, AFailedCreateGivesBackOnlyWhatItTook) {
  // The failure comes after `reserve_id`, so the create itself runs `release_id` to give the id
  // back.
  fail<srv_testifwithcreatereject_st>(pre_create_rdesc);
  EXPECT_EQ(card.create(srv_testifwithcreatereject_st({1})), failure);
  EXPECT_THAT(phases(), ElementsAre(resolve, populate_scratchpad, reserve_id, pre_create_rdesc, release_id));

  // Here the reservation itself fails, so nothing was taken. The object can still be removed, and
  // that removal stops after `delete_action_select` because there is nothing to undo.
  fail<srv_testax_st>(reserve_id);
  EXPECT_EQ(card.create(srv_testax_st({1})), failure);
  phases();
  EXPECT_EQ(card.remove(srv_testax_st({1})), result_ok);
  EXPECT_THAT(phases(), ElementsAre(delete_action_select));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_F(Writes, AFailedUpdateIsCommittedWholeOrNotAtAll) {
  srv_testlocal_st committing({1});
  card.create(committing);
  committing.param2.set(5);
  // The two failures lie on either side of the commit. Stopped in `pre_db_update`, the stored
  // value stays 0; stopped in `update`, the new 5 is already stored and stays.
  fail<srv_testlocal_st>(pre_db_update);
  EXPECT_EQ(card.update(committing), failure);
  EXPECT_EQ(card.stored(committing).param2.get(), 0);
  fail<srv_testlocal_st>(update);
  EXPECT_EQ(card.update(committing), failure);
  EXPECT_EQ(card.stored(committing).param2.get(), 5);

  srv_testglobaldiscard_st discarding({1});
  card.create(discarding);
  discarding.value.set(5);
  // The hook writes 9 into the old object and then, through the comma operator, answers `failure`.
  // Finding 9 afterwards, and not the requested 5, shows that the new object was dropped and the
  // old one kept.
  at<srv_testglobaldiscard_st>(
      update, [](Write& write) { return write.old<srv_testglobaldiscard_st>()->value.set(9), failure; });
  EXPECT_EQ(card.update(discarding), failure);
  EXPECT_EQ(card.stored(discarding).value.get(), 9) << "what was written to the old object stays";
}

TEST_F(Writes, TheNotificationOfADiscardedUpdateNamesThatUpdate) {
  const framework::Listening listening;
  const srv_testreliablenotif_st object({1});
  card.create(object);
  uint32_t trans = 0;
  // The comma operator notes the transaction first and then fails the phase, so the number is
  // known although the update is thrown away.
  at<srv_testreliablenotif_st>(resolve, [&](Write& write) { return trans = write.record().trans_id, failure; });

  card.update(object);

  EXPECT_EQ(framework::notifications().back().table_op, 4);
  EXPECT_EQ(framework::notifications().back().trans_id, trans);
}

TEST_F(Writes, AreNotifiedOnlyWhileAClientListens) {
  const srv_testreliablenotif_st object({1});
  card.create(object);
  {
    // The listener lives only in this block, so the create before it and the remove after it go
    // unnoticed and a single notification is left.
    const framework::Listening listening;
    card.update(object);
  }
  card.remove(object);

  ASSERT_THAT(framework::notifications(), testing::SizeIs(1));
  EXPECT_EQ(framework::notifications().back().table_op, vog_table_op_update);
}

TEST_F(Writes, AFailedDeleteKeepsTheObjectUnlessNothingWasFound) {
  const srv_testax_st object({1});
  card.create(object);

  fail<srv_testax_st>(delete_action_select, result_still_in_use);
  EXPECT_EQ(card.remove(object), result_still_in_use);
  fail<srv_testax_st>(delete_);
  EXPECT_EQ(card.remove(object), failure);
  // Reading the list also empties it, so the exact comparison further down sees only the third
  // removal.
  EXPECT_THAT(phases(), Not(Contains(release_id)));

  fail<srv_testax_st>(delete_, code_of(BCM_E_NOT_FOUND));
  EXPECT_EQ(card.remove(object), code_of(BCM_E_NOT_FOUND));
  // The removal resumes where the failed one stopped, without `delete_action_select` and
  // `pre_delete_rdesc`. "Not found" is still returned to the caller, but the remaining phases run
  // and the object goes.
  EXPECT_THAT(phases(), ElementsAre(delete_independent_hw_resource, delete_, post_delete_action, post_delete_rdesc,
                                    specific_access_fn, release_id));
  EXPECT_EQ(card.find(object), nullptr);
}

TEST_F(Writes, CreateOptionsDecideWhatADuplicateDoes) {
  srv_testbf_st object({1});
  EXPECT_EQ(card.update(object), 0x2F908002);
  EXPECT_EQ(card.remove(object), 0x2F908002);
  card.create(object);
  // The new value shows which create took effect: the plain one is refused and leaves 0, while the
  // one with `vog_create_or_update` stores 5.
  object.test_attrib.set(5);
  EXPECT_EQ(card.create(object), 0x4F908011);
  EXPECT_EQ(card.stored(object).test_attrib.get(), 0);

  object.create_opt = vog_create_or_update;
  EXPECT_EQ(card.create(object), result_ok);
  EXPECT_EQ(card.stored(object).test_attrib.get(), 5);

  // The counted create adds a hold to the object that is already there, so the first removal only
  // takes one away and the second deletes it.
  object.create_opt = vog_create_counted;
  card.create(object);
  card.remove(object);
  EXPECT_NE(card.find(object), nullptr);
  card.remove(object);
  EXPECT_EQ(card.find(object), nullptr);
}

TEST_F(Writes, OneShotFieldsLastForOneWrite) {
  srv_testbf_st object({1});
  object.trigger.set(true);
  // The hook fails the write if the phase cannot see the trigger, so a successful result proves
  // that it was visible during the write although it is not stored.
  const auto expect_trigger = [](Write& write) { return write.record<srv_testbf_st>().trigger ? result_ok : failure; };

  at<srv_testbf_st>(create, expect_trigger);
  EXPECT_EQ(card.create(object), result_ok);
  EXPECT_FALSE(card.stored(object).trigger.is_set());
  at<srv_testbf_st>(update, expect_trigger);
  EXPECT_EQ(card.update(object), result_ok);
  EXPECT_FALSE(card.stored(object).trigger.get());
}

TEST_F(Writes, ANestedUpdateOfTheSameObjectSurvivesTheOuterCommit) {
  srv_testbf_st object({1});
  card.create(object);
  object.test_npu_attrib.set(0, 10);
  at<srv_testbf_st>(update, [](Write&) {
    // The nested update starts from a fresh lookup, which does not contain the 10 of the outer
    // update because that is not committed yet. It adds 11 at index 1, and the outer commit has to
    // keep both, giving 10 and 11.
    const KeyObject<srv_testbf_st> same({1});
    tuk_srv_testbf_get(same);
    EXPECT_FALSE(same->test_npu_attrib.is_set(0)) << "lookups see the committed state";
    same->test_npu_attrib.set(1, 11);
    return tuk_srv_testbf_update(same);
  });

  EXPECT_EQ(card.update(object), result_ok);
  EXPECT_THAT(card.stored(object).test_npu_attrib.slice(0, 2), ElementsAre(10, 11));
}

TEST_F(Writes, QueuedWritesAreSnapshotsThatRunInOrderAfterTheOuterWrite) {
  at<srv_testax_st>(create, [&](Write&) {
    const KeyObject<srv_testbf_st> target({1});
    tuk_testbf_internal_async_create(target);
    target->test_attrib.set(5);
    tuk_testbf_internal_async_update(target);
    // This change comes after the update was queued and must not reach it. The final 5 therefore
    // proves two things: the queued update ran after the create, and it held a copy from the time
    // it was queued.
    target->test_attrib.set(6);
    return card.find(*target) == nullptr ? result_ok : failure;
  });

  EXPECT_EQ(card.create(srv_testax_st({1})), result_ok);
  EXPECT_EQ(card.stored(srv_testbf_st({1})).test_attrib.get(), 5);
}

// A route refers to a group of two next hops, and mirrors what the group mirrors of them.
class References : public Writes {
 protected:
  // Each object needs the handles of those below it, so the next hops come first, then the group,
  // then the route. The order of `paths` sets the order of the mirrored values: `left` at 0,
  // `right` at 1.
  void SetUp() override {
    left.test2_var_data.set(11);
    right.test2_var_data.set(22);
    card.create(left);
    card.create(right);
    group.paths.assign({card.handle(left), card.handle(right)});
    card.create(group);
    route.nhg.set(card.handle(group));
    ASSERT_EQ(card.create(route), result_ok);
  }

  // It reads the stored route and not the local `route`, which is not changed by what the card
  // mirrors.
  std::vector<uint32_t> mirrored() const { return card.stored(route).path_vars.slice(0, 2); }

  srv_test_nh_st left{{1}};
  srv_test_nh_st right{{2}};
  srv_test_nhg_st group{{1}};
  srv_test_rt_st route{{1}};
};

TEST_F(References, AChangeReachesTheEndOfTheChainBeforeOldIdsAreReleased) {
  EXPECT_THAT(mirrored(), ElementsAre(11, 22));
  right.test2_var.set(33);
  // The hook looks at the route, two references away, at the moment `right` is about to release
  // its old ids. If 33 had not arrived there yet, the update would fail.
  at<srv_test_nh_st>(update_release_id, [&](Write&) { return mirrored()[1] == 33 ? result_ok : failure; });

  EXPECT_EQ(card.update(right), result_ok);
  EXPECT_THAT(mirrored(), ElementsAre(11, 33));

  // The same update again changes no value, so it must stop at the next hop and leave the group's
  // last transaction as it was.
  const uint32_t trans = card.stored(group).trans_id;
  card.update(right);
  EXPECT_EQ(card.stored(group).trans_id, trans) << "no mirror changed";
}

TEST_F(References, ADeletedTargetIsPendingUntilItsLastReferenceGoes) {
  EXPECT_EQ(card.remove(left), result_ok);
  EXPECT_EQ(card.remove(group), result_ok);
  // The group is still held by the route, and `left` by the group, so both deletes are accepted
  // but only pending. A lookup of a pending object answers with a code of its own.
  EXPECT_EQ(tuk_srv_test_nh_get(KeyObject<srv_test_nh_st>({1})), 0x4F909E1A);

  // Removing the route frees the group, and that in turn frees `left`. `right` was never removed,
  // so it stays.
  card.remove(route);

  EXPECT_EQ(card.find(group), nullptr);
  EXPECT_EQ(card.find(left), nullptr);
  EXPECT_NE(card.find(right), nullptr);
}

TEST_F(References, ACreateTakesBackAPendingDelete) {
  card.remove(group);
  EXPECT_EQ(card.create(group), result_ok);
  // The create has cancelled the pending delete, so losing the last reference no longer takes the
  // group away.
  card.remove(route);
  EXPECT_NE(card.find(group), nullptr);
}

TEST_F(References, ADroppedReferenceTakesItsMirrorsAndItsHoldWithIt) {
  card.remove(left);
  group.paths.assign({card.handle(right)});
  card.update(group);
  // With `left` gone from the list, `right` moves up to index 0, and index 1 falls back to 0
  // instead of keeping the old 22.
  EXPECT_THAT(mirrored(), ElementsAre(22, 0));
  EXPECT_EQ(card.find(left), nullptr);

  route.nhg.clear();
  card.update(route);
  EXPECT_THAT(mirrored(), ElementsAre(0, 0));
}

TEST_F(References, AStaleHandleOrOneOfAnotherTableIsRefused) {
  const srv_test_nhg_st gone({2});
  card.create(gone);
  // The handle is taken before the object is removed and made again under the same key. The new
  // object has another handle, so a key that exists again does not make the old handle valid.
  const vog_hdl_t stale = card.handle(gone);
  card.remove(gone);
  card.create(gone);

  for (const vog_hdl_t handle : {stale, card.handle(left), ~vog_hdl_t{0}}) {
    route.nhg.set(handle);
    EXPECT_EQ(card.update(route), 0x2F908002);
  }
  EXPECT_THAT(mirrored(), ElementsAre(11, 22));
}

// Groups in layers over one neighbour: each group of a layer is nested in both groups of the layer above, so that
// the groups of layer k are reached through 2^k paths.
class Layers : public Writes {
 protected:
  static constexpr uint32_t depth = 4;

  void SetUp() override {
    hop.complete.set(true);
    hop.system_port_id.set(11);
    hop.ll_encap_id.set(101);
    hop.ll_npu_mask.set(1);
    ASSERT_EQ(card.create(hop), result_ok);
    std::vector<vog_hdl_t> below{card.handle(hop)};
    for (uint32_t layer = 0; layer < depth; ++layer) {
      std::vector<vog_hdl_t> made;
      for (uint32_t twin = 1; twin <= 2; ++twin) {
        // Appending to a deque leaves references to its elements valid. The ids are 1 and 2 in the
        // lowest layer, then 11 and 12, up to 31 and 32.
        srv_nhgroup_st& group = groups.emplace_back(srv_nhgroup_st::Key{.group_id = {.id = 10 * layer + twin}});
        group.num_primary_paths.set(below.size());
        group.next_obj.assign(below);
        ASSERT_EQ(card.create(group), result_ok);
        made.push_back(card.handle(group));
      }
      below = made;
    }
  }

  void TearDown() override {
    // Groups go from the top layer down and the neighbour last, so nothing is still referred to
    // when it is removed.
    for (auto group = groups.rbegin(); group != groups.rend(); ++group) EXPECT_EQ(card.remove(*group), result_ok);
    EXPECT_EQ(card.remove(hop), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }

  srv_ipllnh_st hop{{.intf = 1}};
  std::deque<srv_nhgroup_st> groups;  // layer by layer, from the neighbour up
};

TEST_F(Layers, AChangeUpdatesEachGroupOnceAfterTheGroupsBelowAndBeforeTheyReleaseTheirOldIds) {
  // Drops what the creates in `SetUp` recorded, so that positions are counted from the change
  // alone.
  visits();
  srv_ipllnh_st change(hop.get_key());
  change.system_port_id.set(12);
  ASSERT_EQ(card.update(change), result_ok);

  // Positions in the list of visits serve as a clock. `post_update_rdesc` stands in for the
  // release, since `update_release_id` is the phase that follows it.
  std::map<vog_hdl_t, std::vector<size_t>> updated_at;
  std::map<vog_hdl_t, size_t> released_at;
  const std::vector<std::pair<vog_hdl_t, Phase>> seen = visits();
  for (size_t at = 0; at < seen.size(); ++at) {
    const auto [group, phase] = seen[at];
    if (phase == update) updated_at[group].push_back(at);
    if (phase == post_update_rdesc) released_at[group] = at;
  }
  // The neighbour's own update is not recorded, because its table is not watched, so the eight
  // groups are all that is expected here.
  ASSERT_EQ(updated_at.size(), groups.size());
  for (const srv_nhgroup_st& group : groups) ASSERT_THAT(updated_at[card.handle(group)], SizeIs(1));
  // Groups 2k and 2k + 1 are nested over groups 2k - 2 and 2k - 1.
  for (size_t upper = 2; upper < groups.size(); ++upper) {
    // Integer division finds the pair below: for groups 4 and 5, `upper / 2 * 2` is 4, which gives
    // 2 and 3. Groups 0 and 1 are skipped because they lie directly over the neighbour.
    for (const size_t lower : {upper / 2 * 2 - 2, upper / 2 * 2 - 1}) {
      const size_t updated = updated_at[card.handle(groups[upper])][0];
      EXPECT_GT(updated, updated_at[card.handle(groups[lower])][0]) << "group " << upper << " over " << lower;
      EXPECT_LT(updated, released_at[card.handle(groups[lower])]) << "group " << upper << " over " << lower;
    }
  }
}

}  // namespace
