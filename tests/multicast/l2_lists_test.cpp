#include <optional>
#include <set>
#include <tuple>

#include "asic/multicast.h"
#include "support/card_test.h"
#include "tables/l2mcolist.h"
#include "vog/l2mcolist.h"

namespace {

using testing::_;
using testing::AllOf;
using testing::Field;

constexpr uint32_t mcid = 7100;
constexpr uint32_t domain = 70;
constexpr uint32_t ingress_group = 7200;

struct Member {
  uint32_t npu;
  uint32_t intf;
  uint32_t l2_encap;
  uint32_t port = 11;
  uint8_t bundle = 0;
  uint32_t sys_port = 0;
  uint32_t evpn_encap = 0;  // non-zero for an EVPN member
};

srv_l2mcolist_st l2_list(const std::vector<Member>& members) {
  srv_l2mcolist_st list({.mcid = mcid});
  list.num_members.set(members.size());
  list.l2_domain.set(domain);
  list.ingress_group.set(ingress_group);
  list.identity.set(1);
  for (size_t i = 0; i < members.size(); ++i) {
    const Member& member = members[i];
    list.npu_id.set(i, member.npu);
    list.o_intf.set(i, member.intf);
    list.l2_encap_id.set(i, member.l2_encap);
    list.o_port.set(i, member.port);
    list.is_bundle.set(i, member.bundle);
    list.sys_port.set(i, member.sys_port);
    list.is_evpn.set(i, member.evpn_encap != 0 ? 1 : 0);
    list.evpn_encap_id.set(i, member.evpn_encap);
  }
  return list;
}

// The NPU's replications of the list, as (interface, L2 encapsulation, port).
std::set<std::tuple<int64_t, int64_t, int64_t>> replications_on(uint32_t npu) {
  std::set<std::tuple<int64_t, int64_t, int64_t>> found;
  for (const Values& entry : hw::egress_member.entries_where(npu, {{"mcid", mcid}})) {
    found.emplace(entry.number("intf"), entry.number("l2_encap_id"), entry.number("port"));
  }
  return found;
}

srv_l2mcolist_member_t plain_member(uint32_t npu, uint32_t intf, uint32_t l2_encap, uint32_t port) {
  return {.l2_encap_id = l2_encap,
          .npu_id = npu,
          .o_intf = intf,
          .o_port = port,
          .is_set_evpn_encap_id = 1,
          .is_set_is_bundle = 1,
          .is_set_is_evpn = 1,
          .is_set_l2_encap_id = 1,
          .is_set_npu_id = 1,
          .is_set_o_intf = 1,
          .is_set_o_port = 1};
}

testing::Matcher<const services::Trace&> TracedText(const std::string& text,
                                                    const testing::Matcher<const std::vector<uint64_t>&>& numbers) {
  return AllOf(Field(&services::Trace::text, text), Field(&services::Trace::numbers, numbers));
}

// The numbers of a trace after its transaction id.
std::vector<uint64_t> after_trans(const std::vector<uint64_t>& numbers) {
  return numbers.empty() ? numbers : std::vector<uint64_t>(numbers.begin() + 1, numbers.end());
}

testing::Matcher<const services::Trace&> TracedAfterTrans(const std::string& point, const std::string& text,
                                                          const std::vector<uint64_t>& numbers) {
  return AllOf(Field(&services::Trace::point, point), Field(&services::Trace::text, text),
               Field(&services::Trace::numbers, testing::ResultOf(after_trans, numbers)));
}

class L2Lists : public OnBothGenerations {
 protected:
  Card card{{.npus = 2, .generation = generation()}};
};

// Members come and go on both generations: the second removes and adds them one by one, the first writes each NPU's
// whole list again, also an empty one.
TEST_P(L2Lists, AnUpdateLeavesEachNpuWithTheNewMembersOnly) {
  ASSERT_EQ(card.create(l2_list({{0, 0x1001, 0x3001, 11}, {1, 0x1002, 0x3002, 12}})), result_ok);
  EXPECT_THAT(replications_on(1), ElementsAre(std::tuple{0x1002, 0x3002, 12}));

  ASSERT_EQ(card.update(l2_list({{0, 0x1001, 0x3001, 11}, {0, 0x1003, 0x3003, 13}})), result_ok);
  EXPECT_THAT(replications_on(0), ElementsAre(std::tuple{0x1001, 0x3001, 11}, std::tuple{0x1003, 0x3003, 13}));
  EXPECT_THAT(replications_on(1), IsEmpty());

  ASSERT_EQ(card.update(l2_list({})), result_ok);
  EXPECT_THAT(replications_on(0), IsEmpty());
}

// A bundle member goes to its system port's gport on the second generation, and to its port on the first.
TEST_P(L2Lists, ABundleMemberReplicatesToItsSystemPortOnTheSecondGeneration) {
  ASSERT_EQ(card.create(l2_list({{0, 0x1001, 0x3001, 11, /*bundle=*/1, /*sys_port=*/0x1405}})), result_ok);
  const int64_t port = generation() == 2 ? 0x4000005 : 11;
  EXPECT_THAT(replications_on(0), ElementsAre(std::tuple{0x1001, 0x3001, port}));
  ASSERT_EQ(card.update(l2_list({})), result_ok);
  EXPECT_THAT(replications_on(0), IsEmpty());
}

// A member is added and removed as a replication (flag 1) with every option off. The two zero arguments of a
// member's removal go to the removal's second and seventh places; the encapsulation that selects the replication
// stays 0.
TEST_P(L2Lists, AMemberIsRemovedWithTheCallersArgumentsInTheirPlaces) {
  calls();
  ASSERT_EQ(card.create(l2_list({{0, 0x1001, 0x3001, 11}})), result_ok);
  const Values options_off = {{"ip_list", 0},      {"reserved", 0},    {"flags", 1},     {"option_flag", 0},
                              {"option_value", 0}, {"domain_flag", 0}, {"domain_arg", 0}};
  if (generation() == 2) {
    Values add = options_off;
    add.merge({{"encap", 0}, {"l2_encap_word", 0}});
    EXPECT_THAT(calls_to("dnx_l2_j2_ipmc_ole_add"), ElementsAre(Called("dnx_l2_j2_ipmc_ole_add", add)));
  } else {
    Values batch = options_off;
    batch.set("use_short_port", 0);
    EXPECT_THAT(calls_to("dnx_l2_ipmc_ole_batch"), ElementsAre(Called("dnx_l2_ipmc_ole_batch", batch)));
  }
  srv_l2mcolist_member_t member = plain_member(0, 0x1001, 0x3001, 11);
  EXPECT_EQ(srv_l2mcolist_delete_internal(9, mcid, &member, domain, 4, 5, ingress_group), result_ok);
  EXPECT_THAT(replications_on(0), IsEmpty());
  EXPECT_THAT(calls_to("dnx_l2_ipmc_ole_remove"), ElementsAre(Called("dnx_l2_ipmc_ole_remove", {{"ip_list", 4},
                                                                                                {"reserved", 5},
                                                                                                {"flags", 1},
                                                                                                {"option_flag", 0},
                                                                                                {"option_value", 0},
                                                                                                {"encap_id", 0},
                                                                                                {"domain_flag", 0},
                                                                                                {"domain_arg", 0}})));
}

// A list may not take another identity unless it says so.
TEST_P(L2Lists, AnotherIdentityIsRefusedUnlessTheListChangesIt) {
  ASSERT_EQ(card.create(l2_list({{0, 0x1001, 0x3001, 11}})), result_ok);
  srv_l2mcolist_st other = l2_list({{0, 0x1003, 0x3003, 13}});
  other.identity.set(2);
  other.identity_change.set(1);
  EXPECT_EQ(card.update(other), result_ok);
  EXPECT_THAT(replications_on(0), ElementsAre(std::tuple{0x1003, 0x3003, 13}));

  srv_l2mcolist_st third = l2_list({{0, 0x1004, 0x3004, 14}});
  third.identity.set(3);
  third.identity_change.set(0);
  traces();
  EXPECT_EQ(card.update(third), result_object_exists);
  EXPECT_THAT(replications_on(0), ElementsAre(std::tuple{0x1003, 0x3003, 13}));
  EXPECT_THAT(traces(), Contains(TracedText("list identity changed", ElementsAre(mcid, 2, _))));
}

// Only the first generation tells EVPN members apart by their encapsulation: a new one moves the member's tunnel LIF
// in the ingress group on every NPU, and no EVPN member enters a replication list.
TEST_P(L2Lists, AnEvpnMemberWithANewEncapsulationMovesItsLifOnTheFirstGeneration) {
  const Member evpn{1, 0x1002, 0x3002, 0, 0, 0, 0x4C0007};
  ASSERT_EQ(card.create(l2_list({{0, 0x1001, 0x3001, 11}, evpn})), result_ok);
  Member moved = evpn;
  moved.evpn_encap = 0x4C0008;
  traces();
  ASSERT_EQ(card.update(l2_list({{0, 0x1001, 0x3001, 11}, moved})), result_ok);
  EXPECT_THAT(replications_on(1), IsEmpty());
  for (const uint32_t npu : {0U, 1U}) {
    const auto lifs = hw::ingress_member.entries_where(npu, {{"mcid", ingress_group}});
    if (generation() == 1) {
      EXPECT_THAT(lifs, ElementsAre(Has({{"lif", 0x4C0008}}))) << npu;
    } else {
      EXPECT_THAT(lifs, IsEmpty()) << npu;
    }
  }
  if (generation() == 1) {
    // Once for each NPU's batch that the member is left out of, by a message of its own without values.
    const std::vector<services::Trace> all = traces();
    EXPECT_EQ(std::ranges::count_if(all,
                                    [](const services::Trace& trace) {
                                      return trace.text == "EVPN member left out of the batch" &&
                                             trace.numbers.empty() && trace.strings.empty();
                                    }),
              2);
  }
  // The second generation finds every pair the same.
  srv_l2mcolist_st old_list = l2_list({evpn});
  srv_l2mcolist_st new_list = l2_list({moved});
  srv_l2mcolist_member_t was = plain_member(1, 0x1002, 0x3002, 0);
  was.owner = &old_list;
  was.is_evpn = 1;
  was.evpn_encap_id = 0x4C0007;
  srv_l2mcolist_member_t now = was;
  now.owner = &new_list;
  now.evpn_encap_id = 0x4C0008;
  EXPECT_EQ(srv_l2mcolist_compare_dynamic_struct_deprecated(&was, &now), generation() == 1 ? 1U : 0U);
  now.evpn_encap_id = 0x4C0007;
  EXPECT_EQ(srv_l2mcolist_compare_dynamic_struct_deprecated(&was, &now), 0U);
}

// On the first generation two EVPN members that compare the same leave the new list with the old one's
// encapsulation and flag.
TEST_P(L2Lists, AnEvpnMemberThatComparesTheSameInheritsTheOldEncapsulation) {
  if (generation() != 1) GTEST_SKIP() << "the second generation compares nothing";
  srv_l2mcolist_st old_list = l2_list({{1, 0x1002, 0x3002, 0, 0, 0, 0x4C0007}});
  srv_l2mcolist_st new_list = l2_list({{0, 0x1001, 0x3001, 11}, {1, 0x1002, 0x3002, 0, 0, 0, 0x4C0007}});
  new_list.evpn_encap_id.set(1, 0x4C0009);  // the stored word that the old member's value replaces
  new_list.is_evpn.set(1, 2);
  srv_l2mcolist_member_t was = plain_member(1, 0x1002, 0x3002, 0);
  was.owner = &old_list;
  was.index = 0;
  was.is_evpn = 0;  // refreshed from the old list
  was.evpn_encap_id = 0;
  srv_l2mcolist_member_t now = was;
  now.owner = &new_list;
  now.index = 1;
  now.is_evpn = 1;
  now.evpn_encap_id = 0x4C0007;
  EXPECT_EQ(srv_l2mcolist_compare_dynamic_struct_deprecated(&was, &now), 0U);
  EXPECT_EQ(new_list.evpn_encap_id[1], 0x4C0007U);
  EXPECT_EQ(new_list.is_evpn[1], 1);
  EXPECT_EQ(new_list.evpn_encap_id[0], 0U);
}

// On the first generation an EVPN member's tunnel LIF joins and leaves the ingress group on every NPU; a failure on
// one NPU fails the write once every NPU has been tried.
TEST_P(L2Lists, AnEvpnMemberThatAnNpuCannotTakeFailsTheWriteOnceEveryNpuIsTried) {
  if (generation() != 1) GTEST_SKIP() << "the second generation leaves EVPN members alone";
  const Member plain{0, 0x1001, 0x3001, 11};
  const Member evpn{1, 0x1002, 0x3002, 0, 0, 0, 0x4C0007};
  const auto lifs_on = [](uint32_t npu) { return hw::ingress_member.entries_where(npu, {{"mcid", ingress_group}}); };
  ASSERT_EQ(card.create(l2_list({plain, evpn})), result_ok);

  inject({.function = "dnxsdk_update_evpn_tunnel_lif_to_ingress_fgid", .npu = 0});
  EXPECT_EQ(card.update(l2_list({plain})), injected_failure);
  lift_faults();
  EXPECT_THAT(lifs_on(0), ElementsAre(Has({{"lif", 0x4C0007}})));
  EXPECT_THAT(lifs_on(1), IsEmpty());

  inject({.function = "dnxsdk_update_evpn_tunnel_lif_to_ingress_fgid", .npu = 1, .result = BCM_E_RESOURCE});
  traces();
  EXPECT_EQ(card.update(l2_list({plain, evpn})), result_out_of_resource);
  lift_faults();
  EXPECT_THAT(lifs_on(0), ElementsAre(Has({{"lif", 0x4C0007}})));
  EXPECT_THAT(lifs_on(1), IsEmpty());
  EXPECT_THAT(traces(), Contains(TracedText("EVPN member's ingress group not changed",
                                            ElementsAre(_, 1, 0x4C0007, 1, result_out_of_resource))));
  EXPECT_THAT(replications_on(0), ElementsAre(std::tuple{0x1001, 0x3001, 11}));
}

// What the list tells of its members: the opening and closing traces of an update, each member added and removed
// with its gport (a bundle member's is its system port's), and on the first generation why two members differ.
TEST_P(L2Lists, TracesTellOfEachMemberWithItsGport) {
  srv_l2mcolist_st first = l2_list({{0, 0x1001, 0x3001, 11, /*bundle=*/1, /*sys_port=*/0x1405}});
  first.sequence.set(4);
  traces();
  ASSERT_EQ(card.create(first), result_ok);
  const uint32_t trans = card.stored(first).trans_id;
  std::vector<services::Trace> seen = traces();
  EXPECT_THAT(seen, Contains(TracedText("list changes", ElementsAre(trans, mcid, 0, 4, domain))));
  if (generation() == 2) {
    EXPECT_THAT(seen, Contains(TracedText("member to add", ElementsAre(trans, 0x1001, 0x3001, 0x4000005))));
    EXPECT_THAT(seen, Contains(TracedText("member added", ElementsAre(trans, mcid, 0, 0x1001, 0x3001, 0x4000005))));
    EXPECT_THAT(seen, Contains(TracedText("member's kind", ElementsAre(trans, 1, 0, 0, 0))));
    EXPECT_THAT(seen, Contains(TracedText("list changed", ElementsAre(trans, mcid, 1, 0))));
  } else {
    EXPECT_THAT(seen, Contains(TracedText("member into the batch", ElementsAre(trans, mcid, 0, 0x1001, 0x3001, 11))));
    EXPECT_THAT(seen, Contains(TracedText("member's kind", ElementsAre(trans, 1, 0, 0, 0))));
  }

  srv_l2mcolist_st second = l2_list({});
  second.sequence.set(5);
  ASSERT_EQ(card.update(second), result_ok);
  const uint32_t next = card.stored(second).trans_id;
  seen = traces();
  EXPECT_THAT(seen, Contains(TracedText("list changes", ElementsAre(next, mcid, 4, 5, domain))));
  if (generation() == 2) {
    EXPECT_THAT(seen, Contains(TracedText("member removed", ElementsAre(next, mcid, 0, 0x1001, 0x3001, 0x4000005))));
    EXPECT_THAT(seen, Contains(TracedText("member's kind", ElementsAre(next, 1))));
    EXPECT_THAT(seen, Contains(TracedText("list changed", ElementsAre(next, mcid, 0, 1))));
    return;
  }

  // Why two EVPN members differ, with the values of the old and the new member.
  srv_l2mcolist_st old_list = l2_list({{1, 0x1002, 0x3002, 0, 0, 0, 0x4C0007}});
  srv_l2mcolist_st new_list = l2_list({{1, 0x1002, 0x3002, 0, 0, 0, 0x4C0008}});
  new_list.trans_id = 21;
  srv_l2mcolist_member_t was = plain_member(1, 0x1002, 0x3002, 0);
  was.owner = &old_list;
  srv_l2mcolist_member_t now = was;
  now.owner = &new_list;
  now.is_evpn = 1;
  now.evpn_encap_id = 0x4C0008;
  EXPECT_EQ(srv_l2mcolist_compare_dynamic_struct_deprecated(&was, &now), 1U);
  EXPECT_THAT(traces(), Contains(TracedText("member's EVPN encapsulation changed",
                                            ElementsAre(21, mcid, 0x4C0007, 0x4C0008, 1, 1))));
  old_list.is_evpn.set(0, 0);
  EXPECT_EQ(srv_l2mcolist_compare_dynamic_struct_deprecated(&was, &now), 1U);
  EXPECT_THAT(traces(), Contains(TracedText("member's EVPN flag changed", ElementsAre(21, mcid, 0x1002, 0, 1))));
}

struct BatchLacking {
  const char* text;  // null: refused without a trace
  void (*clear)(srv_l2mcolist_st&);
  std::vector<uint64_t> traced;  // after the transaction id
  std::set<std::tuple<int64_t, int64_t, int64_t>> left_on_npu0, left_on_npu1;
};

// The first generation checks every member of the list before it writes any NPU's batch, also a member of another
// NPU; a member without an attribute stops the update with 11. Only the EVPN flag is checked after the batches.
TEST_P(L2Lists, OnTheFirstGenerationAMemberWithoutAnAttributeLeavesEveryBatchUnwritten) {
  if (generation() != 1) GTEST_SKIP() << "the second generation checks each member as it goes";
  const std::tuple<int64_t, int64_t, int64_t> first{0x1001, 0x3001, 11}, second{0x1003, 0x3003, 13},
      other{0x1002, 0x3002, 12};
  const std::vector<uint64_t> pair{mcid}, all{mcid, 1, 0x1002, 0x3002};
  const std::vector<BatchLacking> cases = {
      {"member lacks its EVPN encapsulation",
       [](srv_l2mcolist_st& l) { l.evpn_encap_id.clear(1); },
       {mcid, 0, 0, 0},
       {first},
       {}},
      {"member lacks its NPU", [](srv_l2mcolist_st& l) { l.npu_id.clear(1); }, pair, {first}, {}},
      {"member lacks its outgoing interface", [](srv_l2mcolist_st& l) { l.o_intf.clear(1); }, pair, {first}, {}},
      {"member lacks its L2 encapsulation", [](srv_l2mcolist_st& l) { l.l2_encap_id.clear(1); }, pair, {first}, {}},
      {"member lacks its bundle flag", [](srv_l2mcolist_st& l) { l.is_bundle.clear(1); }, all, {first}, {}},
      {"member lacks its outgoing port", [](srv_l2mcolist_st& l) { l.o_port.clear(1); }, all, {first}, {}},
      {"member lacks its outgoing port",
       [](srv_l2mcolist_st& l) {
         l.is_bundle.set(1, 1);
         l.sys_port.set(1, 0x1405);
         l.o_port.clear(1);
       },
       all,
       {first},
       {}},
      {nullptr, [](srv_l2mcolist_st& l) { l.is_evpn.clear(1); }, {}, {second}, {other}},
  };
  for (const BatchLacking& lacking : cases) {
    SCOPED_TRACE(lacking.text != nullptr ? lacking.text : "no EVPN flag");
    ASSERT_EQ(card.create(l2_list({{0, 0x1001, 0x3001, 11}})), result_ok);
    srv_l2mcolist_st list = l2_list({{0, 0x1003, 0x3003, 13}, {1, 0x1002, 0x3002, 12}});
    lacking.clear(list);
    traces();
    EXPECT_EQ(card.update(list), 11);
    const std::vector<services::Trace> seen = traces();
    if (lacking.text != nullptr) {
      EXPECT_THAT(seen, Contains(TracedAfterTrans("VOG_L2MCOLIST_ERROR__", lacking.text, lacking.traced)));
    }
    EXPECT_EQ(replications_on(0), lacking.left_on_npu0);
    EXPECT_EQ(replications_on(1), lacking.left_on_npu1);
    card.remove(l2_list({}));
  }
}

struct SdkFailure {
  int generation;
  std::string function;
  std::optional<uint32_t> npu;
  int result;
  tuk_gulvatno wanted;
  std::set<std::tuple<int64_t, int64_t, int64_t>> left_on_npu0;
  std::string point, text;       // a trace that the update leaves
  std::vector<uint64_t> traced;  // after the transaction id
  bool left_to_the_sdk = false;  // NPU 0 holds what the SDK made of its answer
};

// A failing SDK call stops the update with its mapped code; a positive result is no failure.
TEST_P(L2Lists, AFailingSdkCallStopsTheUpdateWithItsCode) {
  const std::tuple<int64_t, int64_t, int64_t> first{0x1001, 0x3001, 11}, second{0x1003, 0x3003, 13};
  const uint64_t internal = static_cast<uint32_t>(BCM_E_INTERNAL);
  const std::string list_error = "VOG_L2MCOLIST_ERROR__";
  const std::vector<SdkFailure> cases = {
      {2,
       "dnx_l2_j2_ipmc_ole_add",
       {},
       BCM_E_RESOURCE,
       result_out_of_resource,
       {},
       list_error,
       "member not added",
       {mcid, 0, 0x1003, 0, 0}},
      {2, "dnx_l2_j2_ipmc_ole_add", {}, 1, result_ok, {}, list_error, "member not added", {mcid, 0, 0x1003, 0, 0}},
      {2,
       "dnx_l2_ipmc_ole_remove",
       {},
       BCM_E_INTERNAL,
       injected_failure,
       {first},
       list_error,
       "member not removed",
       {mcid, 0, 0x1001, 0x3001, internal, internal}},
      {2,
       "dnx_l2_ipmc_ole_remove",
       {},
       1,
       result_ok,
       {first, second},
       list_error,
       "member not removed",
       {mcid, 0, 0x1001, 0x3001, 1, 1}},
      // The trace carries the result so far, not the call's.
      {1,
       "dnx_l2_ipmc_ole_batch",
       {},
       BCM_E_INTERNAL,
       injected_failure,
       {first},
       list_error,
       "member not batched",
       {mcid, 0, 0x1003, 0, 0}},
      // An entry that the SDK answered with a positive result is counted.
      {1,
       "dnx_l2_ipmc_ole_batch",
       0,
       1,
       result_ok,
       {},
       "VOG_IPMCOLIST_EVENT__",
       "replications written",
       {mcid, 0, 2, 1, 0},
       true},
      {1,
       "dnx_multicast_repl_batch",
       0,
       BCM_E_RESOURCE,
       result_out_of_resource,
       {first},
       "VOG_IPMCOLIST_ERROR__",
       "replications written",
       {mcid, 0, 2, 1, static_cast<uint32_t>(BCM_E_RESOURCE)}},
      {1,
       "dnx_multicast_repl_batch",
       1,
       BCM_E_INTERNAL,
       injected_failure,
       {second},
       "VOG_IPMCOLIST_EVENT__",
       "replications written",
       {mcid, 0, 2, 1, 0}},
  };
  for (const SdkFailure& failure : cases) {
    if (failure.generation != generation()) continue;
    SCOPED_TRACE(failure.function + " " + std::to_string(failure.result));
    ASSERT_EQ(card.create(l2_list({{0, 0x1001, 0x3001, 11}})), result_ok);
    inject({.function = failure.function, .npu = failure.npu, .result = failure.result});
    traces();
    EXPECT_EQ(card.update(l2_list({{0, 0x1003, 0x3003, 13}, {1, 0x1002, 0x3002, 12}})), failure.wanted);
    lift_faults();
    EXPECT_THAT(traces(), Contains(TracedAfterTrans(failure.point, failure.text, failure.traced)));
    if (!failure.left_to_the_sdk) {
      EXPECT_EQ(replications_on(0), failure.left_on_npu0);
    }
    card.remove(l2_list({}));
  }
}

struct Lacking {
  const char* text;
  void (*clear)(srv_l2mcolist_member_t&);
  bool all_values;  // the trace carries the NPU, interface and L2 encapsulation too
  bool announced;   // the add traced the member first
};

// A member without an attribute is refused with 11 and a trace that names it; the add announces the member once only
// the EVPN encapsulation is left to check.
TEST_P(L2Lists, AMemberWithoutAnAttributeIsRefusedWithATraceThatNamesIt) {
  const std::vector<Lacking> cases = {
      {"member lacks its NPU", [](srv_l2mcolist_member_t& m) { m.is_set_npu_id = 0; }, false, false},
      {"member lacks its outgoing interface", [](srv_l2mcolist_member_t& m) { m.is_set_o_intf = 0; }, false, false},
      {"member lacks its L2 encapsulation", [](srv_l2mcolist_member_t& m) { m.is_set_l2_encap_id = 0; }, false, false},
      {"member lacks its bundle flag", [](srv_l2mcolist_member_t& m) { m.is_set_is_bundle = 0; }, true, false},
      {"member lacks its EVPN flag", [](srv_l2mcolist_member_t& m) { m.is_set_is_evpn = 0; }, true, false},
      {"bundle member lacks its system port", [](srv_l2mcolist_member_t& m) { m.is_bundle = 1; }, true, false},
      {"member lacks its outgoing port", [](srv_l2mcolist_member_t& m) { m.is_set_o_port = 0; }, true, false},
      {"member lacks its EVPN encapsulation", [](srv_l2mcolist_member_t& m) { m.is_set_evpn_encap_id = 0; }, true,
       true},
  };
  srv_l2mcolist_st list = l2_list({});
  for (const Lacking& lacking : cases) {
    SCOPED_TRACE(lacking.text);
    srv_l2mcolist_member_t member = plain_member(1, 0x1002, 0x3002, 12);
    lacking.clear(member);
    const auto wanted = lacking.all_values
                            ? testing::Matcher<const std::vector<uint64_t>&>(ElementsAre(9, mcid, 1, 0x1002, 0x3002))
                            : testing::Matcher<const std::vector<uint64_t>&>(ElementsAre(9, mcid));
    srv_l2mcolist_diff_ctx_t ctx{.new_obj = &list, .added = &member, .num_added = 1};
    traces();
    if (generation() == 2) {
      list.trans_id = 9;
      EXPECT_EQ(srv_l2mcolist_update_deprecated(&ctx), 11);
      const std::vector<services::Trace> added = traces();
      EXPECT_THAT(added, Contains(TracedText(lacking.text, wanted)));
      EXPECT_EQ(std::ranges::count_if(added, [](const services::Trace& t) { return t.text == "member to add"; }),
                lacking.announced ? 1 : 0);
    }
    EXPECT_EQ(srv_l2mcolist_delete_internal(9, mcid, &member, domain, 0, 0, ingress_group), 11);
    EXPECT_THAT(traces(), Contains(TracedText(lacking.text, wanted)));
  }
  EXPECT_EQ(srv_l2mcolist_delete_internal(9, mcid, nullptr, domain, 0, 0, ingress_group), result_invalid_argument);
  EXPECT_THAT(traces(), Contains(TracedText("no member", ElementsAre(9, mcid))));
}

ON_BOTH_GENERATIONS(L2Lists);

}  // namespace
