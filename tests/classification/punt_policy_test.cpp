/*
 * Creates, updates and deletes punt policies, their statistics and a storm control on a test card,
 * then compares the hardware tables, id pools and call journal with what each step should leave.
 * The policy builders give a valid baseline that a test alters before handing it to the card, and
 * tcam() reads back the entries made on one NPU. A bare calls() empties the journal, so it stands
 * right before the step whose calls are to be examined. inject() arms a failure for a named
 * function, and per_npu() then shows which NPU answered it. Tests that mark a baseline end by
 * asking for leftovers, so whatever they create must be deleted first.
 */
#include <cstring>
#include <functional>

#include <arpa/inet.h>

#include "asic/filter.h"
#include "asic/routes.h"
#include "asic/srm.h"
#include "asic/trap.h"
#include "common/objects.h"
#include "sdk/trap.h"
#include "stats/puntpolicystats_server.h"
#include "support/card_test.h"
#include "support/punt.h"
#include "tables/ip6puntpolicy.h"
#include "tables/ippuntpolicy.h"
#include "tables/iproute.h"
#include "tables/isispuntpolicy.h"
#include "tables/punt.h"
#include "tables/puntpolicystats.h"
#include "tables/puntstormcontrol.h"

namespace {

constexpr uint32_t trap_gport = 0x16003025;  // code 0x25, forward strength 3

// The baseline that most IPv4 tests start from: one host address under a full mask, so a
// compression id is needed, and both NPUs in the punt mask. Tests change single fields, and many
// expected numbers below come from the values set here, so a new default here changes those
// expectations too.
srv_ippuntpolicy_st ipv4_policy(const char* destination, uint8_t is_frag = 0) {
  srv_ippuntpolicy_st policy(
      {.protocol = 89, .dst_addr = ipv4_host(destination), .dst_mask = 0xFFFFFFFF, .vrf = 1, .is_frag = is_frag});
  policy.trap_dest.set(trap_gport);
  // Goes into the action word as 2 << 13 and shows up as trap_strength 2 in an internal entry.
  policy.trap_strength.set(2);
  policy.traffic_class.set(5);
  // An internal second-generation entry is expected to meter with 5, which is 0x3005 less 0x3000;
  // the tests with 0x5000 and 0x5007 expect 0 and 7 in the same way.
  policy.policer_id.set(0x3005);
  // Priorities are stored inverted: 10 becomes 0x3FFFFF - 10 in group 135 and 0x7FFFFFFF - 10 in
  // group 20, so a smaller policy priority gives a larger entry priority.
  policy.priority.set(10);
  policy.punt_npu_mask.set(0x3);
  return policy;
}

// Unlike the IPv4 baseline this one sets no destination mask, priority or traffic class. Its
// entries therefore carry the top priority, 0x7FFFFFFF or 0x3FFFFF, and a test that wants a
// compression id from the pool has to set dst_mask itself.
srv_ip6puntpolicy_st ipv6_policy(const char* destination) {
  srv_ip6puntpolicy_st policy({.protocol = 58, .dst_addr = ipv6_bytes(destination), .vrf = 1});
  policy.trap_dest.set(trap_gport);
  policy.policer_id.set(0x3005);
  policy.punt_npu_mask.set(0x3);
  return policy;
}

// Entries come back as a list, and many checks below compare it with ElementsAre, so both their
// number and their order count.
std::vector<Values> tcam(uint32_t npu = 0) { return hw::tcam_entry.entries(npu); }

// Reads the counter from the stored policy, not from the request: the ids are assigned during the
// create, and the caller's copy is const here. The policy must already be stored with its
// statistics ids.
uint32_t counter_of(const Card& card, const srv_ippuntpolicy_st& policy, uint32_t npu) {
  return card.stored(policy).stats_ids->core0_ids[npu];
}

// The first action word: code, forward strength and trap strength, the traffic class, and a counter.
constexpr uint32_t trap_word(uint32_t traffic_class) {
  // Worked for class 5: 0x25 + 0x600 + 0x4000 is 0x4625, shifted left once 0x8C4A; with 5 << 23
  // and the fixed bits the word is 0x36C08C4B. Class 6 gives 0x37408C4B. The class has three bits
  // of room, since 8 << 23 would fall on the fixed bit 0x4000000.
  return ((0x25 + (3 << 9) + (2 << 13)) << 1) | traffic_class << 23 | 0x400001 | 0x30000000 | 0x4000000;
}
// Counter 1 gives 0xA0000 + 2 + 0x10001 = 0xB0003. The mask takes bit 15 out of the counter
// because the shift would move it to bit 16, which 0x10001 already sets, and the addition would
// then carry into the field above.
constexpr uint32_t counter_word(uint32_t counter) { return (5 << 17) + ((counter & 0x1FFF7FFF) << 1) + 0x10001; }

// Follows one policy through create, update and delete next to a route for the same address and
// VRF. The route comes first so that the policy has an existing compression id to join.
TEST(IpPuntPolicies, AFragmentPolicySharesTheRoutesCompressionIdAndHasTwoEntriesOnEachNpu) {
  Card card;
  create_punt_reasons(card);
  srv_iproute_st route({.vrf = 1, .address = ipv4("10.0.0.1"), .mask = 0xFFFFFFFF});
  route.is_local.set(true);
  route.local_fec.set(dnxsdk_trap_ip_cache_trap_fec_fetch(0, 2, false));
  ASSERT_EQ(card.create(route), result_ok);
  // Kept for comparison with the policy's id now and with the route's own id after the policy is
  // gone.
  const uint32_t compid = card.stored(route).dest_compid;

  srv_ippuntpolicy_st policy = ipv4_policy("10.0.0.1", /*is_frag=*/1);
  ASSERT_EQ(card.create(policy), result_ok);
  EXPECT_EQ(card.stored(policy).dest_compid, compid);
  // One id in use for two users shows that the policy took the route's id and did not allocate a
  // second one for the same destination.
  EXPECT_EQ(hw::dest_compids.in_use(), 1);
  for (const uint32_t npu : {0, 1}) {
    const uint32_t counter = counter_of(card, policy, npu);
    // A zero counter would still produce a well-formed action word, so it is ruled out before
    // counter_word() is compared.
    ASSERT_NE(counter, 0);
    const Values common{{"stage", 8},
                        {"group", 135},
                        {"priority", 0x3FFFFF - 10},
                        {"protocol", 89},
                        {"dst_ipv4", 0x0A000001},
                        {"vrf", 1},
                        {"ip_type", 5},
                        {"action_0x81", trap_word(5)},
                        {"action_0x82", counter_word(counter)},
                        {"installed", true}};
    // The two entries agree in everything listed in common and differ in data_0xDC, 4 in one and 8
    // in the other; that is how one fragment policy covers two kinds of fragment.
    EXPECT_THAT(tcam(npu), ElementsAre(testing::AllOf(Has(common), Has({{"data_0xDC", 4}})),
                                       testing::AllOf(Has(common), Has({{"data_0xDC", 8}}))));
  }

  policy.traffic_class.set(6);
  ASSERT_EQ(card.update(policy), result_ok);
  // Both entries must carry the new class: an update that touched just one of them would treat the
  // fragments of one packet differently.
  EXPECT_THAT(tcam(1), ElementsAre(Has({{"action_0x81", trap_word(6)}}), Has({{"action_0x81", trap_word(6)}})));

  ASSERT_EQ(card.remove(policy), result_ok);
  EXPECT_THAT(tcam(0), IsEmpty());
  EXPECT_THAT(tcam(1), IsEmpty());
  EXPECT_EQ(card.find(srv_puntpolicystats_st({.kind = 2, .protocol = 89})), nullptr);
  // The counter belongs to the policy's statistics, so an empty pool shows that they went together
  // with the policy.
  EXPECT_EQ(hw::counter_ids.in_use(), 0);
  EXPECT_EQ(card.stored(route).dest_compid, compid);
  // The policy's delete gives up its share of the id but must not free it, because the route still
  // points at it.
  EXPECT_EQ(hw::dest_compids.in_use(), 1);
}

// On the internal path the first-fragment entry has the id of the port-variable index plus 15.
TEST(IpPuntPolicies, InternallyAFragmentPolicyMakesItsFirstFragmentEntryUnderItsIndex) {
  const Card card({.generation = 1, .settings = {{"internal_kmrt", 1}}});
  srv_ippuntpolicy_st policy = ipv4_policy("10.0.0.1", /*is_frag=*/1);
  // The first-fragment entry gets the id 3 + 15 = 18, which is checked below.
  policy.port_var.set(3);
  // 200 is 0xC8, of which the entry keeps 0xC0. The IPv6 case with the same hop limit shows the
  // mask to be 0xC0 as well, so the entry matches the values 192 to 255.
  policy.ttl.set(200);
  policy.policer_id.set(0x5000);  // the first trap policer
  ASSERT_EQ(card.create(policy), result_ok);
  const Values common{{"group", 20}, {"ttl", 0xC0}, {"meter", 0}, {"traffic_class", 5}, {"trap", trap_gport}};
  // The entry under the fixed id matches first fragments by a flag, the other one by ip_type 5 and
  // the compression id. The shared fields must be in both, or a fragment would be trapped or
  // metered differently from the next.
  EXPECT_THAT(tcam(), ElementsAre(testing::AllOf(Has(common), Has({{"entry_id", 18}, {"first_fragment", 1}})),
                                  testing::AllOf(Has(common), Has({{"dest_compid", 13}, {"ip_type", 5}}))));
  ASSERT_EQ(card.remove(policy), result_ok);
  EXPECT_THAT(tcam(), IsEmpty());
}

// An NPU that joins the policy builds its entries as the create does, the first-fragment one under its index.
TEST(IpPuntPolicies, AnNpuThatJoinsAFragmentPolicyMakesItsEntriesAsTheCreateDoes) {
  const Card card({.generation = 1, .settings = {{"internal_kmrt", 1}}});
  srv_ippuntpolicy_st policy = ipv4_policy("10.0.0.1", /*is_frag=*/1);
  policy.port_var.set(3);
  policy.policer_id.set(0x5000);
  // Keeps NPU 1 out of the create, so that its entries can come from nothing but the update below.
  policy.obj_npu_mask = 0b01;
  ASSERT_EQ(card.create(policy), result_ok);
  ASSERT_THAT(tcam(1), IsEmpty());

  policy.obj_npu_mask = 0b11;
  ASSERT_EQ(card.update(policy), result_ok);
  const Values common{{"group", 20}, {"meter", 0}, {"traffic_class", 5}, {"trap", trap_gport}};
  EXPECT_THAT(tcam(1), ElementsAre(testing::AllOf(Has(common), Has({{"entry_id", 18}, {"first_fragment", 1}})),
                                   testing::AllOf(Has(common), Has({{"dest_compid", 13}, {"ip_type", 5}}))));
  // The id is kept per NPU. The delete that follows needs it to find the entry, so a join has to
  // store it just as a create does.
  EXPECT_EQ(card.stored(policy).frag_entry_id[1], 18);

  ASSERT_EQ(card.remove(policy), result_ok);
  EXPECT_THAT(tcam(0), IsEmpty());
  EXPECT_THAT(tcam(1), IsEmpty());
}

// The NPUs are built independently: a failure on NPU 1 is reported in its own slot while NPU 0
// keeps a complete entry. The half-built entry on NPU 1 must be taken away, since the policy is
// deleted later without a retry.
TEST(IpPuntPolicies, AFailedTtlMatchFailsTheBuildAndLeavesNoEntry) {
  const Card card({.settings = {{"internal_kmrt", 1}}});
  srv_ippuntpolicy_st policy = ipv4_policy("10.0.0.1");
  policy.ttl.set(1);
  inject({.function = "dnx_filter_program_ttl_match", .npu = 1});
  EXPECT_THAT(card.create(policy).per_npu(), ElementsAre(result_ok, injected_failure));
  EXPECT_THAT(tcam(0), ElementsAre(Has({{"ttl", 0}})));
  EXPECT_THAT(tcam(1), IsEmpty());
  ASSERT_EQ(card.remove(policy), result_ok);
  EXPECT_THAT(tcam(0), IsEmpty());
}

// The layer-record qualifier of an MLD policy names no entry, yet its failure ends the build like any other.
TEST(IpPuntPolicies, AFailedMldLayerQualifierFailsTheBuildAndLeavesNoEntry) {
  const Card card({.settings = {{"internal_kmrt", 1}}});
  srv_ip6puntpolicy_st policy = ipv6_policy("ff02::16");
  // 143 is the type of an MLDv2 report, which makes the build use the layer-record qualifier that
  // is set to fail on the next line.
  policy.icmp_type.set(143);
  inject({.function = "dnx_filter_program_qualifier_LayerRecordType", .npu = 1});
  EXPECT_THAT(card.create(policy).per_npu(), ElementsAre(result_ok, injected_failure));
  EXPECT_THAT(tcam(0), SizeIs(1));
  EXPECT_THAT(tcam(1), IsEmpty());
}

// One row of the table below: a destination, the mask it is matched under, and the compression id
// the stored policy should show.
struct Destination {
  const char* address;
  uint32_t mask;
  uint32_t compid;
};

class Ipv4CompressionIds : public testing::TestWithParam<Destination> {};

// Fixed ids are not taken from the pool, so creating such a policy leaves the pool empty and
// deleting it must not give anything back. The row with mask 0 goes through the same checks with
// 0x3FFF, the value for having no id.
TEST_P(Ipv4CompressionIds, AreFixedForLinkLocalGroupsAndNoneWithoutAMask) {
  const Card card;
  srv_ippuntpolicy_st policy = ipv4_policy(GetParam().address);
  policy.dst_mask.set(GetParam().mask);
  ASSERT_EQ(card.create(policy), result_ok);
  EXPECT_EQ(card.stored(policy).dest_compid, GetParam().compid);
  EXPECT_EQ(hw::dest_compids.in_use(), 0);
  // Drops the calls of the create, so the check after the delete sees the delete's calls alone.
  calls();
  ASSERT_EQ(card.remove(policy), result_ok);
  EXPECT_THAT(calls_to("dnx_dest_compid_delete_compid"), IsEmpty());
  // Catches a give-back of an id that was never allocated, whichever call it came through.
  EXPECT_EQ(hw::dest_compids.bad_frees(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    IpPuntPolicies, Ipv4CompressionIds,
    testing::Values(Destination{"224.0.0.1", 0xFFFFFFFF, 9}, Destination{"224.0.0.2", 0xFFFFFFFF, 10},
                    Destination{"224.0.0.6", 0xFFFFFFFF, 3}, Destination{"224.0.0.13", 0xFFFFFFFF, 7},
                    Destination{"224.0.0.31", 0xFFFFFFFF, 1}, Destination{"224.0.0.5", 0xFFFFFFFF, 2},
                    Destination{"224.0.0.9", 0xFFFFFFFF, 1}, Destination{"224.0.0.22", 0xFFFFFFFF, 8},
                    Destination{"10.0.0.1", 0, 0x3FFF}));

// The first id that no route shares is the first that also matches the VRF.
TEST(IpPuntPolicies, TheFirstAllocatedIpv4CompressionIdMatchesTheVrf) {
  const Card card({.generation = 2});
  srv_ippuntpolicy_st policy = ipv4_policy("10.0.0.1");
  // Differs from the baseline's VRF 1, so the check cannot pass on a default.
  policy.vrf.set(7);
  calls();
  ASSERT_EQ(card.create(policy), result_ok);
  // 13 is the boundary: the link-local ids of the table above are all lower and such a policy
  // matches no VRF. A comparison off by one would lose the VRF match for this id alone.
  ASSERT_EQ(card.stored(policy).dest_compid, 13);
  EXPECT_THAT(tcam(), ElementsAre(Has({{"vrf", 7}})));
  // Two installs, one for each NPU, both without flags.
  EXPECT_THAT(calls_to("dnx_filter_field_entry_install"),
              AllOf(SizeIs(2), Each(Called("dnx_filter_field_entry_install", {{"flags", 0}}))));
}

TEST(IpPuntPolicies, TheFirstAllocatedIpv6CompressionIdMatchesTheVrf) {
  const Card card({.generation = 2});
  srv_ip6puntpolicy_st ipv6 = ipv6_policy("2001:db8::1");
  // The builder leaves the mask out, and without one this address would be stored with 0x3FFF, the
  // value for no id.
  ipv6.dst_mask.set(ipv6_bytes("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"));
  ipv6.vrf.set(7);
  ASSERT_EQ(card.create(ipv6), result_ok);
  ASSERT_EQ(card.stored(ipv6).dest_compid, 13);
  EXPECT_THAT(tcam(), ElementsAre(Has({{"vrf", 7}})));
  // An update keeps the id, and the delete gives it back once.
  ipv6.priority.set(20);
  ASSERT_EQ(card.update(ipv6), result_ok);
  // An update that allocated again would either change this id or raise the use count checked
  // next, and the single delete at the end would then leave a share behind.
  EXPECT_EQ(card.stored(ipv6).dest_compid, 13);
  EXPECT_EQ(hw::dest_compids.in_use(), 1);
  ASSERT_EQ(card.remove(ipv6), result_ok);
  EXPECT_EQ(hw::dest_compids.in_use(), 0);
  EXPECT_EQ(hw::dest_compids.bad_frees(), 0);
}

TEST(IpPuntPolicies, Ipv6LinkLocalGroupsHaveTheirIds) {
  const Card card;
  for (const auto& [address, compid] : std::vector<std::pair<const char*, uint32_t>>{
           {"ff02::16", 1}, {"ff05::1", 1}, {"ff02::d", 7}, {"ff02::1:0:0:1", 1}, {"ff02::1:1", 1}}) {
    ASSERT_EQ(card.create(ipv6_policy(address)), result_ok);
    EXPECT_EQ(card.stored(ipv6_policy(address)).dest_compid, compid) << address;
  }
  EXPECT_EQ(hw::dest_compids.in_use(), 0);
}

// Only an installed entry can be reinstalled: an update reinstalls the entries that an NPU holds, and makes and
// installs, as the create does, both entries of an NPU whose create failed, or none.
TEST(IpPuntPolicies, AnUpdateInstallsTheEntriesOfAnNpuWhoseCreateFailed) {
  Card card({.generation = 1, .settings = {{"internal_kmrt", 1}}});
  card.mark_baseline();
  srv_ippuntpolicy_st policy = ipv4_policy("10.0.0.1", /*is_frag=*/1);
  policy.port_var.set(3);
  // First failure: the entries on NPU 1 are built but one cannot be installed, so the create must
  // leave NPU 1 empty.
  inject({.function = "dnx_filter_field_entry_install", .npu = 1});
  ASSERT_THAT(card.create(policy).per_npu(), ElementsAre(result_ok, injected_failure));
  ASSERT_THAT(tcam(1), IsEmpty());
  lift_faults();
  // Second failure, now during the update and in the first-fragment match. The policy has two
  // entries, and one without the other would trap only part of the fragments, so NPU 1 must be
  // empty again.
  inject({.function = "dnx_filter_program_ip_frag_first", .npu = 1});
  ASSERT_THAT(card.update(policy).per_npu(), ElementsAre(result_ok, injected_failure));
  EXPECT_THAT(tcam(1), IsEmpty());
  lift_faults();

  calls();
  // A visible change, which lets the final table check tell updated entries from those of the
  // first create.
  policy.traffic_class.set(6);
  EXPECT_THAT(card.update(policy).per_npu(), ElementsAre(result_ok, result_ok));
  std::vector<asic::JournalEntry> installs;
  for (const asic::JournalEntry& call : calls()) {
    if (call.function == "dnx_filter_field_entry_install" || call.function == "dnx_filter_field_entry_reinstall")
      installs.push_back(call);
  }
  // The exact order matters: NPU 0 holds its entries and reinstalls both, NPU 1 has none and
  // installs both. In each pair the entry with the fixed id 18 comes second.
  EXPECT_THAT(installs, ElementsAre(Called("dnx_filter_field_entry_reinstall", {{"npu", 0}}),
                                    Called("dnx_filter_field_entry_reinstall", {{"npu", 0}, {"entry_id", 18}}),
                                    Called("dnx_filter_field_entry_install", {{"npu", 1}}),
                                    Called("dnx_filter_field_entry_install", {{"npu", 1}, {"entry_id", 18}})));
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(tcam(npu), ElementsAre(Has({{"entry_id", 18}, {"first_fragment", 1}, {"installed", true}}),
                                       Has({{"ip_type", 5}, {"traffic_class", 6}, {"installed", true}})));
  }
  EXPECT_EQ(card.stored(policy).frag_entry_id[1], 18);

  ASSERT_EQ(card.remove(policy), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Here the object covers both NPUs and only the punt mask leaves one out, so NPU 0 must be skipped
// by create, update and delete alike.
TEST(IpPuntPolicies, AnNpuOutsideThePuntMaskIsLeftAlone) {
  const Card card;
  srv_ippuntpolicy_st policy = ipv4_policy("10.0.0.1");
  policy.punt_npu_mask.set(0x2);
  ASSERT_EQ(card.create(policy), result_ok);
  EXPECT_THAT(tcam(0), IsEmpty());
  EXPECT_THAT(tcam(1), SizeIs(1));

  policy.traffic_class.set(6);
  calls();
  ASSERT_EQ(card.update(policy), result_ok);
  ASSERT_EQ(card.remove(policy), result_ok);
  std::vector<asic::JournalEntry> on_npu_0 = calls();
  // Keeps the filter calls that name NPU 0. Calls to other services, such as statistics or
  // compression ids, are dropped first because they say nothing about entries.
  std::erase_if(on_npu_0, [](const asic::JournalEntry& call) {
    return !call.function.starts_with("dnx_filter") || call.arguments.number("npu") != 0;
  });
  EXPECT_THAT(on_npu_0, IsEmpty());
  EXPECT_THAT(tcam(0), IsEmpty());
}

TEST(IpPuntPolicies, AnNpuThatLeavesTheMaskGivesUpItsEntries) {
  Card card;
  card.mark_baseline();
  srv_ippuntpolicy_st fragments = ipv4_policy("10.0.0.1", /*is_frag=*/1);
  srv_ip6puntpolicy_st policy = ipv6_policy("2001:db8::1");
  ASSERT_EQ(card.create(fragments), result_ok);
  ASSERT_EQ(card.create(policy), result_ok);
  fragments.obj_npu_mask = 0b01;
  policy.obj_npu_mask = 0b01;
  EXPECT_EQ(card.update(fragments), result_ok);
  EXPECT_EQ(card.update(policy), result_ok);
  EXPECT_THAT(tcam(1), IsEmpty());
  // Three entries stay on NPU 0: two of the fragment policy and one of the IPv6 policy.
  EXPECT_THAT(tcam(0), SizeIs(3));

  ASSERT_EQ(card.remove(fragments), result_ok);
  ASSERT_EQ(card.remove(policy), result_ok);
  // The leave has already taken the entries of NPU 1, so the deletes have to cope with NPU 0 being
  // the one NPU left and still give back the counters and ids.
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// One whose leave cannot delete both fragment entries keeps the one that is left, and only that one: the retry, the
// next update that takes the NPU out or the policy's delete then ends with nothing there, whichever entry stayed.
TEST(IpPuntPolicies, AnNpuWhoseLeaveFailsKeepsOnlyTheEntryThatIsLeft) {
  Card card;
  card.mark_baseline();
  srv_ippuntpolicy_st policy = ipv4_policy("10.0.0.1", /*is_frag=*/1);
  // Three ways to end the same half-finished leave. They run against both positions of the failing
  // delete, six rounds in all, and the policy is captured by reference so that they act on the
  // request as the round has changed it.
  const std::vector<std::function<tuk_gulvatno()>> finishes = {
      [&]() -> tuk_gulvatno {
        // A failed retry is returned at once; otherwise the update that follows would hide it.
        if (const tuk_gulvatno rc = card.retry(policy)) return rc;
        return card.update(policy);
      },
      [&] { return card.update(policy); },
      [&] { return card.remove(policy); },
  };
  for (const uint64_t failing_delete : {1, 2}) {
    for (const auto& finish : finishes) {
      SCOPED_TRACE(failing_delete);
      // The previous round narrowed the mask to NPU 0, so it has to be widened again before the
      // create.
      policy.obj_npu_mask = 0b11;
      ASSERT_EQ(card.create(policy), result_ok);
      policy.obj_npu_mask = 0b01;
      inject({.function = "dnx_filter_field_entry_delete", .npu = 1, .nth = failing_delete});
      EXPECT_THAT(card.update(policy).per_npu(), ElementsAre(result_ok, injected_failure));
      // Holds for both positions: when the first delete fails the second is still tried, and when
      // the second fails the first has already succeeded. Stopping at the first failure would
      // leave two entries.
      EXPECT_THAT(tcam(1), SizeIs(1));
      lift_faults();
      EXPECT_EQ(finish(), result_ok);
      EXPECT_THAT(tcam(1), IsEmpty());
      // Needed after the retry and the update, which leave the policy on NPU 0. After the third
      // way the policy is already gone, so the answer is not checked.
      card.remove(policy);
      EXPECT_THAT(card.leftovers(), IsEmpty());
    }
  }
}

// The policy's punt mask, not only the object's, says where it is: an NPU taken out of it gives up its entries there,
// and installs them again when it comes back. One whose delete fails keeps the entry that is left, and the retry, a
// later update or the policy's delete takes it.
TEST(IpPuntPolicies, AnNpuTakenOutOfThePuntMaskGivesUpItsEntries) {
  Card card;
  card.mark_baseline();
  // Runs the whole sequence for one policy. The policy is taken by value, since the steps keep
  // changing its punt mask, and entries is the number it holds on one NPU: 2 for the fragment
  // policy, 1 for the IPv6 one.
  const auto expect_given_up = [&](auto policy, size_t entries) {
    // Creates the policy on both NPUs, updates it to NPU 0 alone and returns the answer of that
    // update per NPU. A failing_delete of 0 means that no fault is armed. The checks inside are
    // EXPECT, because ASSERT returns void and cannot stand in a lambda that returns a value.
    const auto take_npu_1_out = [&](uint64_t failing_delete) {
      policy.punt_npu_mask.set(0x3);
      EXPECT_EQ(card.create(policy), result_ok);
      EXPECT_THAT(tcam(1), SizeIs(entries));
      policy.punt_npu_mask.set(0x1);
      if (failing_delete != 0) {
        inject({.function = "dnx_filter_field_entry_delete", .npu = 1, .nth = failing_delete});
      }
      return card.update(policy).per_npu();
    };
    EXPECT_THAT(take_npu_1_out(0), ElementsAre(result_ok, result_ok));
    EXPECT_THAT(tcam(0), SizeIs(entries));
    EXPECT_THAT(tcam(1), IsEmpty());
    // Back into the mask: NPU 1 has nothing to reinstall at this point, so this update has to
    // install from scratch.
    policy.punt_npu_mask.set(0x3);
    ASSERT_EQ(card.update(policy), result_ok);
    EXPECT_THAT(tcam(1), SizeIs(entries));
    policy.punt_npu_mask.set(0x1);
    ASSERT_EQ(card.update(policy), result_ok);
    ASSERT_EQ(card.remove(policy), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());

    const std::vector<std::function<tuk_gulvatno()>> finishes = {
        [&] { return card.retry(policy); },
        [&] {
          // Changes something besides the mask, so this is an ordinary later update and not a
          // repeat of the one that failed.
          policy.traffic_class.set(6);
          return card.update(policy);
        },
        [&] { return card.remove(policy); },
    };
    // Either entry of a fragment policy may be the one that is left.
    for (uint64_t failing_delete = 1; failing_delete <= entries; ++failing_delete) {
      for (const auto& finish : finishes) {
        SCOPED_TRACE(failing_delete);
        EXPECT_THAT(take_npu_1_out(failing_delete), ElementsAre(result_ok, injected_failure));
        // One entry stays in either family: the fragment policy loses one of its two, the IPv6
        // policy fails to lose its only one.
        EXPECT_THAT(tcam(1), SizeIs(1));
        lift_faults();
        EXPECT_EQ(finish(), result_ok);
        EXPECT_THAT(tcam(1), IsEmpty());
        card.remove(policy);
        EXPECT_THAT(card.leftovers(), IsEmpty());
      }
    }
  };
  // Two entries give two positions for the failing delete and so six rounds; the IPv6 policy below
  // gives three.
  expect_given_up(ipv4_policy("10.0.0.1", /*is_frag=*/1), 2);
  expect_given_up(ipv6_policy("2001:db8::1"), 1);
}

// An NPU that joins has no entries to reinstall: it installs them as the create does.
TEST(IpPuntPolicies, AnNpuThatJoinsTheMaskInstallsItsEntries) {
  Card card;
  card.mark_baseline();
  srv_ippuntpolicy_st fragments = ipv4_policy("10.0.0.1", /*is_frag=*/1);
  fragments.obj_npu_mask = 0b01;
  ASSERT_EQ(card.create(fragments), result_ok);
  // The create installed entries on NPU 0. Without emptying the journal they would be counted
  // among the installs of the join.
  calls();
  fragments.obj_npu_mask = 0b11;
  ASSERT_EQ(card.update(fragments), result_ok);
  EXPECT_THAT(tcam(1), SizeIs(2));
  EXPECT_THAT(calls_to("dnx_filter_field_entry_install"),
              ElementsAre(Called("dnx_filter_field_entry_install", {{"npu", 1}}),
                          Called("dnx_filter_field_entry_install", {{"npu", 1}})));
  // Says that no reinstall goes to NPU 1, where there was nothing to reinstall; it does not fix
  // how many go to NPU 0.
  EXPECT_THAT(calls_to("dnx_filter_field_entry_reinstall"),
              Each(Called("dnx_filter_field_entry_reinstall", {{"npu", 0}})));

  ASSERT_EQ(card.remove(fragments), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The policy is accepted and stored although no entry is made. The id 0xFFFFFFFF marks that there
// is none, and the delete has to succeed in that state as well.
TEST(IpPuntPolicies, TheFirstGenerationWithoutTheInternalLookupProgramsNothing) {
  const Card card({.generation = 1});
  ASSERT_EQ(card.create(ipv4_policy("10.0.0.1")), result_ok);
  EXPECT_THAT(tcam(), IsEmpty());
  EXPECT_EQ(card.stored(ipv4_policy("10.0.0.1")).entry_id[0], 0xFFFFFFFF);
  ASSERT_EQ(card.remove(ipv4_policy("10.0.0.1")), result_ok);
}

// An IPv6 policy for the system's own punt codes has no priority and matches no destination.
TEST(IpPuntPolicies, InternallyOwnPuntCodesOfIpv6HaveNoPriorityNorDestination) {
  const Card card({.settings = {{"internal_kmrt", 1}}});
  srv_ip6puntpolicy_st policy = ipv6_policy("2001:db8::1");
  policy.punt_code.set(103);
  // With a full mask the address would otherwise call for a destination match, so its absence
  // below is due to the punt code.
  policy.dst_mask.set(ipv6_bytes("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"));
  ASSERT_EQ(card.create(policy), result_ok);
  // Other internal IPv6 entries of a policy without a priority hold 0x7FFFFFFF; for this code the
  // entry holds 0 instead.
  EXPECT_THAT(tcam(), ElementsAre(Has({{"group", 21}, {"priority", 0}})));
  EXPECT_EQ(tcam()[0].find("dest_compid"), nullptr);
  ASSERT_EQ(card.remove(policy), result_ok);
  EXPECT_EQ(hw::dest_compids.in_use(), 0);
}

// An entry that lost its TTL or in-LIF match would punt more than its policy asks for: on every path and in both
// families such a failure ends the build, and no entry stays.
TEST(IpPuntPolicies, AFailedTtlOrInLifMatchEndsTheBuildOnEveryPath) {
  const Card card({.generation = 2});
  // The in-LIF rows are for the external path alone: an internal entry matches the in-LIF through
  // the data_0x9 field, as the entry tables further down show.
  const struct {
    bool internal, ipv6;
    const char* function;
  } cases[] = {
      {true, false, "dnx_filter_program_ttl_match"},      {true, true, "dnx_filter_program_ttl_match"},
      {false, false, "dnx_filter_program_ttl_match"},     {false, true, "dnx_filter_program_ttl_match"},
      {false, false, "dnx_filter_program_global_in_lif"}, {false, true, "dnx_filter_program_global_in_lif"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(testing::Message() << each.function << (each.internal ? ", internal" : "")
                                    << (each.ipv6 ? ", IPv6" : ", IPv4"));
    // The path is chosen by a live setting, so one card can serve all the rows.
    setting::internal_kmrt.set(each.internal ? 1 : 0);
    inject({.function = each.function, .npu = 0});
    // Takes either policy type by value. Both the TTL and the in-LIF are set whichever of them
    // fails, so the build has to be undone with another match possibly already in place.
    const auto expect_refused = [&](auto policy) {
      policy.ttl.set(64);
      policy.in_lif.set(0x1234);
      EXPECT_EQ(card.create(policy).per_npu()[0], injected_failure);
      EXPECT_THAT(tcam(0), IsEmpty());
      lift_faults();
      // The fault hit NPU 0 alone, so the policy can still have an entry on NPU 1. Deleting it
      // gives the next row an empty card.
      card.remove(policy);
    };
    if (each.ipv6) {
      expect_refused(ipv6_policy("2001:db8::1"));
    } else {
      expect_refused(ipv4_policy("10.0.0.1"));
    }
  }
}

// What an entry of a policy holds on each path, beside what every entry holds, and what it lacks.
template <class Policy>
struct EntryCase {
  // Shown in the trace of a failure; it is the one thing that tells which row of a table failed.
  const char* what;
  // Selects the path through internal_kmrt before the policy is created.
  bool internal;
  // Applied to a copy of the baseline policy, so a row states just what differs from it.
  std::function<void(Policy&)> set;
  Values has;
  // Names of fields that must not be in the entry at all. A field that is present with the value 0
  // fails this, as it would still be a qualifier of the entry.
  std::vector<const char*> lacks = {};
};

// Runs one row: choose the path, change the policy, create it, inspect its single entry on NPU 0,
// and delete it so that the next row starts empty. A failed ASSERT leaves the function before the
// delete, so the policy stays and later rows can fail in its wake; read the first failure first.
template <class Policy>
void expect_entries(const Card& card, const EntryCase<Policy>& each, Policy policy, const Values& always) {
  SCOPED_TRACE(each.what);
  setting::internal_kmrt.set(each.internal ? 1 : 0);
  each.set(policy);
  ASSERT_EQ(card.create(policy), result_ok);
  ASSERT_THAT(tcam(0), SizeIs(1));
  EXPECT_THAT(tcam(0)[0], testing::AllOf(Has(always), Has(each.has)));
  for (const char* name : each.lacks) EXPECT_EQ(tcam(0)[0].find(name), nullptr) << name;
  ASSERT_EQ(card.remove(policy), result_ok);
}

TEST(IpPuntPolicies, AnIpv4EntryHoldsEachMatchOfItsPolicyOnEitherPath) {
  const Card card({.generation = 2});
  // The source is expected in network byte order while the destination is expected as 0x0A000001,
  // the plain number. On a little-endian host htonl turns the mask 0xFFFFFF00 into 0x00FFFFFF, so
  // the two addresses of one entry are not written alike.
  const uint32_t source = htonl(ipv4_host("10.0.0.9"));
  const uint32_t source_mask = htonl(0xFFFFFF00);
  // Shared by the full case of each path, so that the two tables show how the same request is
  // encoded differently. In-LIF 0x12345 becomes 0x2345 in the internal entry, its low 15 bits, but
  // stays whole under the mask 0x7FFF in the external one. VSI profile 1 becomes 2 under mask 2
  // internally and 1 under mask 1 externally.
  const auto source_and_more = [](srv_ippuntpolicy_st& policy) {
    policy.in_lif.set(0x12345);
    policy.port_var.set(1);
    policy.vsi_profile.set(1);
    policy.src_addr.set(ipv4_host("10.0.0.9"));
    policy.src_mask.set(0xFFFFFF00);
    policy.ttl.set(255);
  };
  const EntryCase<srv_ippuntpolicy_st> cases[] = {
      {"internal: ICMP, in-LIF, port variable, VSI profile, source, TTL",
       true,
       [&](auto& policy) {
         policy.protocol.set(1);
         // ICMP has no ports, so the type is matched in the upper byte of the source port: 8 << 8
         // is 0x0800, under the mask 0xFF00.
         policy.icmp_type.set(8);
         source_and_more(policy);
       },
       {{"group", 20},
        {"priority", 0x7FFFFFFF - 10},
        {"data_0x2", 1},
        {"data_0x2_mask", 0xFF},
        {"src_port", 0x0800},
        {"src_port_mask", 0xFF00},
        {"data_0x9", 0x2345},
        {"data_0x9_mask", 0x7FFF},
        {"port_var", 0},
        {"port_var_mask", 1},
        {"vsi_profile", 2},
        {"vsi_profile_mask", 2},
        {"dest_compid", 13},
        {"src_ipv4", source},
        {"src_ipv4_mask", source_mask},
        {"ttl", 0xFF},
        {"ttl_mask", 0xFF},
        {"trap", trap_gport},
        {"trap_strength", 2},
        {"meter", 5},
        {"traffic_class", 5}},
       {"fragment", "tt_hit", "dst_port", "vrf", "dst_ipv4"}},
      {"internal: GRE",
       true,
       [](auto& policy) { policy.protocol.set(47); },
       {{"data_0x2", 47}, {"tt_hit", 1}, {"tt_hit_mask", 1}},
       {"src_port", "in_lif", "data_0x9", "port_var", "vsi_profile", "src_ipv4", "ttl"}},
      {"internal: ESP by its SPI",
       true,
       [](auto& policy) {
         policy.protocol.set(50);
         // Internally the SPI is matched through the two port fields: the upper half 0x1234 as
         // source port, the lower half 0x5678 as destination port. This is done for protocol 50
         // alone; the next row sets the same SPI under protocol 89 and expects no port match.
         policy.spi.set(0x12345678);
       },
       {{"data_0x2", 50},
        {"src_port", 0x1234},
        {"src_port_mask", 0xFFFF},
        {"dst_port", 0x5678},
        {"dst_port_mask", 0xFFFF}},
       {"spi", "tt_hit"}},
      {"internal: an SPI only of ESP",
       true,
       [](auto& policy) { policy.spi.set(0x12345678); },
       {{"data_0x2", 89}},
       {"src_port", "dst_port"}},
      {"internal: ports, each pair only whole",
       true,
       [](auto& policy) {
         policy.protocol.set(17);
         // Has no mask, so the internal path leaves the source port out, while the destination
         // port with its mask is matched on its own.
         policy.src_port.set(100);
         policy.dst_port.set(200);
         policy.dst_port_mask.set(0xFF00);
       },
       {{"data_0x2", 17}, {"dst_port", 200}, {"dst_port_mask", 0xFF00}},
       {"src_port"}},
      {"internal: no destination without a mask",
       true,
       [](auto& policy) { policy.dst_mask.set(0); },
       {},
       {"dest_compid"}},
      {"internal: a link-local group has its id, but without a mask no destination match",
       true,
       [](auto& policy) {
         // This group has the fixed id 2 whatever the mask, so the row shows that the match hangs
         // on the mask and not on whether an id exists.
         policy.dst_addr.set(ipv4_host("224.0.0.5"));
         policy.dst_mask.set(0);
       },
       {},
       {"dest_compid"}},
      {"second generation: ICMP, in-LIF, port variable, VSI profile, source, TTL",
       false,
       [&](auto& policy) {
         policy.protocol.set(1);
         policy.icmp_type.set(8);
         source_and_more(policy);
       },
       {{"group", 135},
        {"priority", 0x3FFFFF - 10},
        {"in_lif", 0x12345},
        {"in_lif_mask", 0x7FFF},
        {"port_var", 0},
        {"port_var_mask", 1},
        {"vsi_profile", 1},
        {"vsi_profile_mask", 1},
        {"ttl", 0xFF},
        {"protocol", 1},
        {"protocol_mask", 0xFF},
        {"src_port", 0x0800},
        {"src_port_mask", 0xFF00},
        {"dst_port", 0},
        {"dst_port_mask", 0},
        {"dst_ipv4", 0x0A000001},
        {"dst_ipv4_mask", 0xFFFFFFFF},
        {"vrf", 1},
        {"src_ipv4", source},
        {"src_ipv4_mask", source_mask}},
       {"data_0x9", "dest_compid", "data_0x2", "data_0xDC"}},
      {"second generation: one call for both ports when either pair is whole",
       false,
       [](auto& policy) {
         policy.protocol.set(6);
         policy.src_port.set(100);
         policy.src_port_mask.set(0xFFFF);
         // Has no mask, yet it appears in the entry with mask 0: on this path one call programs
         // both ports, so a whole source pair brings the destination along. A mask of 0 lets any
         // destination port match.
         policy.dst_port.set(200);
       },
       {{"protocol", 6}, {"src_port", 100}, {"src_port_mask", 0xFFFF}, {"dst_port", 200}, {"dst_port_mask", 0}},
       {"in_lif", "port_var", "vsi_profile", "ttl", "src_ipv4"}},
      {"second generation: an SPI only of ESP, a port without its mask, a source mask without an address",
       false,
       [](auto& policy) {
         policy.spi.set(0x12345678);
         policy.src_port.set(100);
         // A source mask alone makes no source match: the address is 0, and src_ipv4 must be
         // absent from the entry.
         policy.src_mask.set(0xFFFFFF00);
       },
       {{"protocol", 89}},
       {"src_port", "dst_port", "src_ipv4"}},
      {"second generation: a shared compression id matches no VRF",
       false,
       [](auto& policy) { policy.dst_addr.set(ipv4_host("224.0.0.5")); },
       {{"dst_ipv4", 0xE0000005}},
       {"vrf", "src_port", "dst_port"}},
  };
  for (const auto& each : cases) expect_entries(card, each, ipv4_policy("10.0.0.1"), {{"installed", true}});

  // A route processor with a data path has no VSI profile to match on the internal path.
  setting::rp_with_datapath.set(1);
  expect_entries(card,
                 {"internal, route processor with a data path",
                  true,
                  [](auto& policy) { policy.vsi_profile.set(1); },
                  {},
                  {"vsi_profile"}},
                 ipv4_policy("10.0.0.1"), {{"installed", true}});
}

TEST(IpPuntPolicies, AnIpv6EntryHoldsEachMatchOfItsPolicyOnEitherPath) {
  Card card({.generation = 2});
  create_punt_reasons(card);
  ASSERT_EQ(card.create(srv_punt_st({.npu_id = 0, .reason = 49})), result_ok);
  // The row that sets trap_dest to 49 names a punt code, not a gport, so the entry's trap has to
  // be put together from the low 12 bits of the trap id stored for that reason. The id is read
  // back here because it is only known once the reason exists.
  const uint32_t trap_of_reason_49 =
      0x16006000 | (card.stored(srv_punt_st({.npu_id = 0, .reason = 49})).trap_id.get() & 0xFFF);
  const ipv6_bytes_t source = ipv6_bytes("2001:db8::9");
  const ipv6_bytes_t source_mask = ipv6_bytes("ffff:ffff:ffff:ffff::");
  const ipv6_bytes_t destination = ipv6_bytes("2001:db8::1");
  const ipv6_bytes_t host_mask = ipv6_bytes("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
  // A policy without this mask still gets a destination match, but on 0x3FFF; the rows that expect
  // id 13 or the full address mask call it.
  const auto with_destination_mask = [&](srv_ip6puntpolicy_st& policy) { policy.dst_mask.set(host_mask); };
  const EntryCase<srv_ip6puntpolicy_st> cases[] = {
      {"internal: MLD",
       true,
       [](auto& policy) {
         policy.protocol.set(58);
         // 130 is an MLD query. MLD is recognised by the layer record, so data_0x3 is expected as
         // 0 and not 58, and the type sits in the source port as 130 << 8, which is 0x8200.
         policy.icmp_type.set(130);
       },
       {{"group", 21},
        {"priority", 0x7FFFFFFF},
        {"data_0x3", 0},
        {"data_0x3_mask", 0xFF},
        {"layer_record_type", 831},
        {"layer_record", 14},
        {"layer_record_mask", 31},
        {"src_port", 130 << 8},
        {"src_port_mask", 0xFF00},
        {"dest_compid", 0x3FFF},
        {"trap", trap_gport}}},
      {"internal: ICMPv6 other than MLD",
       true,
       [](auto& policy) {
         policy.protocol.set(58);
         // 135 is a neighbour solicitation, not MLD, so this row goes back to matching next header
         // 58 and has no layer record.
         policy.icmp_type.set(135);
       },
       {{"data_0x3", 58}, {"src_port", 135 << 8}},
       {"layer_record"}},
      {"internal: fragments, in-LIF, SPI, source, hop limit, a trap named by its punt code",
       true,
       [&](auto& policy) {
         policy.protocol.set(0);
         // A fragment policy with protocol 0 matches next header 44, the IPv6 fragment header.
         policy.is_frag.set(1);
         policy.in_lif.set(0x12345);
         // In this family the SPI has a field of its own, is matched whole and does not depend on
         // the protocol being ESP, unlike the IPv4 entries.
         policy.spi.set(0x77);
         policy.src_addr.set(source);
         policy.src_mask.set(source_mask);
         policy.ttl.set(200);
         policy.trap_dest.set(49);
         with_destination_mask(policy);
       },
       {{"data_0x3", 44},
        {"data_0x3_mask", 0xFF},
        {"data_0x9", 0x2345},
        {"data_0x9_mask", 0x7FFF},
        {"spi", 0x77},
        {"spi_mask", 0xFFFFFFFF},
        {"dest_compid", 13},
        {"src_ipv6", source},
        {"src_ipv6_mask", source_mask},
        {"ttl", 0xC0},
        {"ttl_mask", 0xC0},
        {"trap", trap_of_reason_49}},
       {"src_port", "layer_record"}},
      {"internal: a destination of zeros matches compression id 0",
       true,
       [](auto& policy) { policy.dst_addr.set(ipv6_bytes("::")); },
       {{"dest_compid", 0}}},
      {"internal: punt code 78 matches no destination",
       true,
       [&](auto& policy) {
         // Loses the destination match as code 103 does, but keeps the top priority, so the two
         // codes cannot be treated as one group.
         policy.punt_code.set(78);
         with_destination_mask(policy);
       },
       {{"priority", 0x7FFFFFFF}},
       {"dest_compid"}},
      {"second generation: MLD",
       false,
       [](auto& policy) {
         policy.protocol.set(58);
         // On this path MLD is told by data_0x7D and not by the layer record; the type is again in
         // the source port, 143 << 8 or 0x8F00.
         policy.icmp_type.set(143);
       },
       {{"group", 136},
        {"priority", 0x3FFFFF},
        {"data_0x3", 0},
        {"data_0x7D", 0x0F},
        {"data_0x7D_mask", 0x1F},
        {"src_port", 143 << 8},
        {"src_port_mask", 0xFF00},
        {"dst_port", 0},
        {"dst_ipv6", destination},
        {"vrf", 1},
        {"src_ipv6", ipv6_bytes("::")}},
       {"layer_record", "ttl", "in_lif"}},
      {"second generation: ICMPv6 of type 0, in-LIF, source, hop limit",
       false,
       [&](auto& policy) {
         // The ICMP type is left unset and is still matched, as 0 under the mask 0xFF00. An unset
         // type therefore does not mean any type.
         policy.protocol.set(58);
         policy.in_lif.set(0x12345);
         policy.src_addr.set(source);
         policy.src_mask.set(source_mask);
         policy.ttl.set(1);
         with_destination_mask(policy);
       },
       {{"data_0x3", 58},
        {"src_port", 0},
        {"src_port_mask", 0xFF00},
        {"in_lif", 0x12345},
        {"in_lif_mask", 0x7FFF},
        {"dst_ipv6", destination},
        {"dst_ipv6_mask", host_mask},
        {"vrf", 1},
        {"src_ipv6", source},
        {"src_ipv6_mask", source_mask},
        {"ttl", 0},
        {"ttl_mask", 0}},
       {"data_0x7D"}},
  };
  for (const auto& each : cases) expect_entries(card, each, ipv6_policy("2001:db8::1"), {{"installed", true}});
}

// The first generation's internal path has no MLD layer qualifier, and counts and meters in its own form.
TEST(IpPuntPolicies, TheFirstGenerationsInternalEntryMatchesMldByItsNextHeader) {
  const Card card({.generation = 1, .settings = {{"internal_kmrt", 1}}});
  srv_ip6puntpolicy_st policy = ipv6_policy("2001:db8::1");
  policy.icmp_type.set(130);
  policy.policer_id.set(0x5007);  // the seventh trap policer
  calls();
  ASSERT_EQ(card.create(policy), result_ok);
  const std::vector<asic::JournalEntry> made = calls();
  ASSERT_THAT(tcam(0), SizeIs(1));
  EXPECT_THAT(tcam(0)[0], Has({{"data_0x3", 58}, {"src_port", 130 << 8}, {"src_port_mask", 0xFF00}, {"meter", 7}}));
  EXPECT_EQ(tcam(0)[0].find("layer_record"), nullptr);
  const uint32_t counter = card.stored(policy).stats_ids->core0_ids[0];
  // This form is kind 0 for both the counter and the meter; the second generation's internal path
  // asks for kinds 9 and 1.
  EXPECT_THAT(made, Contains(Called("dnx_filter_program_stats", {{"npu", 0}, {"kind", 0}, {"stats_id", counter}})));
  EXPECT_THAT(made, Contains(Called("dnx_filter_program_meter_action", {{"npu", 0}, {"kind", 0}, {"meter", 7}})));
}

// A compression id that cannot be had is answered as the service gives it, and the policy keeps none; a statistics
// object that cannot be made or deleted fails the policy's create or delete.
TEST(IpPuntPolicies, FailuresOfTheCompressionServiceAndOfTheStatisticsAreAnswered) {
  const Card card;
  srv_ippuntpolicy_st ipv4 = ipv4_policy("10.0.0.1");
  inject({.function = "dnx_dest_compid_alloc_compid", .result = BCM_E_FULL});
  EXPECT_EQ(card.create(ipv4), 0x4F9C4600);  // the service's own code for a full table
  EXPECT_EQ(hw::dest_compids.in_use(), 0);
  EXPECT_THAT(tcam(0), IsEmpty());
  // The policy never got an id, so this delete must not give one back; the bad-free count below
  // would show it.
  card.remove(ipv4);
  EXPECT_EQ(hw::dest_compids.bad_frees(), 0);

  srv_ip6puntpolicy_st ipv6 = ipv6_policy("2001:db8::1");
  // The statistics come before the entries: when they fail, the table must still be empty.
  inject({.function = "srm_dnx_tuk_stats_id_create"});
  EXPECT_NE(card.create(ipv6), result_ok);
  EXPECT_THAT(tcam(0), IsEmpty());
  card.remove(ipv6);

  ASSERT_EQ(card.create(ipv4), result_ok);
  ASSERT_EQ(card.create(ipv6), result_ok);
  inject({.function = "srm_dnx_tuk_stats_id_delete"});
  EXPECT_EQ(card.remove(ipv4), injected_failure);
  // Armed again for the second family, since the first delete has used up the fault.
  inject({.function = "srm_dnx_tuk_stats_id_delete"});
  EXPECT_EQ(card.remove(ipv6), injected_failure);
}

// An entry that cannot be deleted keeps its policy, in either family, so that a repeated delete takes it; one that
// cannot count fails its build, and no entry stays.
TEST(IpPuntPolicies, AFailedDeleteOrCounterIsAnswered) {
  Card card({.settings = {{"internal_kmrt", 1}}});
  card.mark_baseline();
  // Takes a policy of either family through three failures: a counter that cannot be programmed, a
  // delete that fails on one NPU, and a leave that fails. A fragment policy has two entries and an
  // IPv6 policy one, so the checks ask for some entry and not for a number.
  const auto expect_answered = [&](auto policy) {
    inject({.function = "dnx_filter_program_stats", .npu = 1});
    EXPECT_THAT(card.create(policy).per_npu(), ElementsAre(result_ok, injected_failure));
    EXPECT_THAT(tcam(1), IsEmpty());
    lift_faults();
    // NPU 1 got nothing from the create, so the plain update has to build it there.
    ASSERT_EQ(card.update(policy), result_ok);
    ASSERT_THAT(tcam(1), Not(IsEmpty()));

    inject({.function = "dnx_filter_field_entry_delete", .npu = 0});
    // NPU 1 is deleted although NPU 0, which comes first, has failed; a delete does not stop at
    // the first failing NPU.
    EXPECT_THAT(card.remove(policy).per_npu(), ElementsAre(injected_failure, result_ok));
    EXPECT_THAT(tcam(0), Not(IsEmpty()));
    lift_faults();
    EXPECT_EQ(card.remove(policy), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());

    // An NPU that leaves the mask and cannot delete there stays in it for the delete.
    ASSERT_EQ(card.create(policy), result_ok);
    inject({.function = "dnx_filter_field_entry_delete", .npu = 0});
    policy.obj_npu_mask = 0b10;
    EXPECT_THAT(card.update(policy).per_npu(), ElementsAre(injected_failure, result_ok));
    EXPECT_THAT(tcam(0), Not(IsEmpty()));
    lift_faults();
    EXPECT_EQ(card.remove(policy), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  };
  expect_answered(ipv4_policy("10.0.0.1", /*is_frag=*/1));
  expect_answered(ipv6_policy("2001:db8::1"));
}

// The arguments that name the path or the generation, which the entry does not keep.
TEST(IpPuntPolicies, CountersMetersAndMatchesAreAskedForInTheFormOfTheirPath) {
  const Card card({.generation = 2});
  // The same policy is created on both paths in turn; the setting is switched between rounds on
  // one card.
  for (const bool internal : {true, false}) {
    SCOPED_TRACE(internal ? "internal" : "second generation");
    setting::internal_kmrt.set(internal ? 1 : 0);
    srv_ippuntpolicy_st policy = ipv4_policy("10.0.0.1");
    policy.protocol.set(6);
    policy.port_var.set(1);
    policy.ttl.set(64);
    calls();
    ASSERT_EQ(card.create(policy), result_ok);
    // Must be read while the policy is stored, because the delete at the end of the round gives
    // the counter back.
    const uint32_t counter = counter_of(card, policy, 0);
    const std::vector<asic::JournalEntry> made = calls();
    EXPECT_THAT(made,
                Contains(Called("dnx_filter_program_port_var", {{"npu", 0}, {"value", 0}, {"mask", 1}, {"flags", 0}})));
    EXPECT_THAT(made, Contains(Called("dnx_filter_program_ttl_match", {{"npu", 0}, {"is_ipv4", 1}})));
    if (internal) {
      EXPECT_THAT(made, Contains(Called("dnx_filter_program_stats", {{"npu", 0}, {"kind", 9}, {"stats_id", counter}})));
      EXPECT_THAT(made, Contains(Called("dnx_filter_program_meter_action", {{"npu", 0}, {"kind", 1}, {"meter", 5}})));
    } else {
      EXPECT_THAT(made, Contains(Called("dnx_filter_program_ip_proto",
                                        {{"npu", 0}, {"value", 6}, {"mask", 0xFF}, {"is_ipv4", 1}})));
    }
    ASSERT_EQ(card.remove(policy), result_ok);
  }
}

// True only for an answer of result_ok: a lookup that fails for any other reason also counts as
// not having statistics.
bool has_statistics(const tuk_puntpolicystats_key_t& key) {
  const KeyObject<srv_puntpolicystats_st> stats(key);
  return tuk_srv_puntpolicystats_get(stats) == result_ok;
}

TEST(PuntPolicyStatistics, AFailedCounterTakesBackThoseOfLowerNpus) {
  const Card card;
  // The first call succeeds and the second fails, so a counter is already held when the create
  // gives up. The empty pool below shows that it was given back.
  inject({.function = "srm_dnx_tuk_stats_id_create", .nth = 2});
  EXPECT_NE(card.create(ipv4_policy("10.0.0.1")), result_ok);
  EXPECT_EQ(hw::counter_ids.in_use(), 0);
  EXPECT_THAT(tcam(0), IsEmpty());

  // Without statistics the policy is marked for it.
  srv_ippuntpolicy_st policy = ipv4_policy("10.0.0.2");
  inject({.function = "srm_dnx_tuk_stats_id_create"});
  // Calls the statistics directly, with kind 2 for an IPv4 policy, so the fields it sets on the
  // policy can be read from the caller's own object.
  EXPECT_EQ(tuk_srv_puntpolicystats_cre_upd(2, &policy, 1), injected_failure);
  EXPECT_EQ(policy.stats_missing, 1);
  EXPECT_FALSE(policy.stats_ids.is_set());
  EXPECT_FALSE(policy.stats_hdl.is_set());
  EXPECT_EQ(card.count(vog_table_id_puntpolicystats), 0);
}

// Every member of a policy's match tells its statistics apart; what a kind does not fill stays 0. The statistics count
// on the policy's punt NPUs, and the policy gets their ids and handle.
TEST(PuntPolicyStatistics, AreKeyedByEveryMatchFieldOfTheirKind) {
  const Card card;
  // Nearly every field has a value of its own, so two members swapped while the key is filled
  // would lead to a lookup that finds nothing.
  srv_ippuntpolicy_st ipv4({.punt_code = 7,
                            .protocol = 17,
                            .icmp_type = 3,
                            .src_port = 1001,
                            .dst_port = 2002,
                            .dst_addr = ipv4_host("10.0.0.1"),
                            .src_addr = ipv4_host("10.0.0.9"),
                            .vrf = 4,
                            .is_frag = 1,
                            .spi = 0x5151,
                            .ifhandle = 0x660,
                            .port_var = 8,
                            .vsi_profile = 2});
  ipv4.punt_npu_mask.set(0b10);
  // The VRF is set here although the expected key of kind 4 has none: it must not become part of
  // the key.
  srv_isispuntpolicy_st l2({.punt_code = 9, .ifhandle = 0x661, .port_var = 5, .vrf = 4});
  l2.punt_npu_mask.set(0b11);
  // A storm control has other names for its key members: intf goes into ifhandle and punt_type
  // into punt_code. Its NPUs are taken from the object's own mask.
  srv_puntstormcontrol_st storm({.intf = 0x662, .punt_type = 3});
  storm.obj_npu_mask = 0b01;
  ASSERT_EQ(tuk_srv_puntpolicystats_cre_upd(2, &ipv4, 1), result_ok);
  ASSERT_EQ(tuk_srv_puntpolicystats_cre_upd(4, &l2, 1), result_ok);
  ASSERT_EQ(tuk_srv_puntpolicystats_cre_upd(5, &storm, 1), result_ok);

  // Copies the address as it lies in memory into the first four bytes and leaves the other twelve
  // 0. The key holds 16 bytes for either family, and stray bytes behind an IPv4 address would make
  // a different key.
  const auto first_four = [](uint32_t address) {
    std::array<uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &address, sizeof(address));
    return bytes;
  };
  const tuk_puntpolicystats_key_t keys[] = {{.kind = 2,
                                             .punt_code = 7,
                                             .dst_port = 2002,
                                             .protocol = 17,
                                             .src_port = 1001,
                                             .dst_addr = first_four(ipv4_host("10.0.0.1")),
                                             .src_addr = first_four(ipv4_host("10.0.0.9")),
                                             .vrf = 4,
                                             .is_frag = 1,
                                             .icmp_type = 3,
                                             .spi = 0x5151,
                                             .ifhandle = 0x660,
                                             .port_var = 8,
                                             .vsi_profile = 2},
                                            {.kind = 4, .punt_code = 9, .ifhandle = 0x661, .port_var = 5},
                                            {.kind = 5, .punt_code = 3, .ifhandle = 0x662}};
  // In step with keys: the mask that each policy above asked for, so the two arrays must keep the
  // same order.
  const uint32_t masks[] = {0b10, 0b11, 0b01};
  EXPECT_EQ(card.count(vog_table_id_puntpolicystats), 3);
  for (size_t i = 0; i < std::size(keys); ++i) {
    SCOPED_TRACE(keys[i].kind);
    const KeyObject<srv_puntpolicystats_st> stats(keys[i]);
    ASSERT_EQ(tuk_srv_puntpolicystats_get(stats), result_ok);
    EXPECT_EQ(stats->npu_mask, masks[i]);
  }
  EXPECT_EQ(ipv4.stats_hdl, card.stored(srv_puntpolicystats_st(keys[0])).obj_hdl);
  // NPU 0 is outside the punt mask 0b10, so it has no counter, while NPU 1 has one.
  EXPECT_EQ(punt_counter_of(ipv4, 0), 0);
  EXPECT_NE(punt_counter_of(ipv4, 1), 0);
  EXPECT_EQ(storm.stats_hdl, card.stored(srv_puntpolicystats_st(keys[2])).obj_hdl);
}

// While a walk holds statistics that are being deleted, a lookup answers so, and that answer is the policy's: its
// statistics are not marked missing.
TEST(PuntPolicyStatistics, ALookupThatFailsOtherwiseThanNotFoundIsAnswered) {
  const Card card;
  srv_ippuntpolicy_st policy = ipv4_policy("10.0.0.1");
  ASSERT_EQ(tuk_srv_puntpolicystats_cre_upd(2, &policy, 1), result_ok);

  // A fresh policy of the same match: the first one already has its ids, which would hide whether
  // this failed call sets any.
  srv_ippuntpolicy_st again = ipv4_policy("10.0.0.1");
  walk_objects<srv_puntpolicystats_st>([&](srv_puntpolicystats_st* stats) {
    // The delete is accepted, but the walk still holds the object, so it is pending until the walk
    // moves on. The count of 0 after the walk shows that it was then carried out.
    EXPECT_EQ(card.remove(*stats), result_ok);
    EXPECT_EQ(tuk_srv_puntpolicystats_cre_upd(2, &again, 1), result_delete_pending);
    return result_ok;
  });
  EXPECT_FALSE(again.stats_missing.is_set());
  EXPECT_FALSE(again.stats_ids.is_set());
  EXPECT_EQ(card.count(vog_table_id_puntpolicystats), 0);
}

// A refresh reads enabled counters only, and a read or a delete that the resource manager refuses is answered. A
// delete stops at the NPU that fails, so that a repeated one finds the counters of the NPUs above.
TEST(PuntPolicyStatistics, ARefreshOrDeleteAnswersTheResourceManager) {
  const Card card;
  srv_puntpolicystats_st stats({.kind = 2, .punt_code = 7});
  stats.npu_mask.set(0b11);
  ASSERT_EQ(card.create(stats), result_ok);
  calls();

  stats.counter_enable.set(0);
  EXPECT_EQ(card.update(stats), result_ok);
  EXPECT_THAT(calls_to("srm_dnx_tuk_stats_update"), IsEmpty());
  stats.counter_enable.set(1);
  // Used up by the next refresh, which is why the one after it succeeds without lifting anything.
  inject({.function = "srm_dnx_tuk_stats_update"});
  EXPECT_EQ(card.update(stats), injected_failure);
  EXPECT_EQ(card.update(stats), result_ok);
  // One call for the failed refresh and one for the good one: a single call refreshes both NPUs of
  // the mask.
  EXPECT_THAT(calls_to("srm_dnx_tuk_stats_update"), SizeIs(2));

  inject({.function = "srm_dnx_tuk_stats_id_delete"});
  EXPECT_EQ(card.remove(stats), injected_failure);
  EXPECT_EQ(card.count(vog_table_id_puntpolicystats), 1);
  // One call although the mask has two NPUs: the delete stopped at the failure and left the rest
  // for the repeated delete.
  EXPECT_THAT(calls_to("srm_dnx_tuk_stats_id_delete"), SizeIs(1));
  EXPECT_EQ(card.remove(stats), result_ok);
  EXPECT_EQ(hw::counter_ids.in_use(), 0);
  EXPECT_EQ(hw::counter_ids.bad_frees(), 0);
}

// The L2-protocol statistics of punt codes 0 to 99 are made once.
TEST(PuntPolicyStatistics, TheL2ProtocolCodesBelow100HaveStatisticsOnce) {
  const Card card;
  EXPECT_EQ(tuk_srv_puntpolicystats_init(0), result_ok);
  EXPECT_EQ(tuk_srv_puntpolicystats_init(0), result_ok);
  // The second init must find the objects of the first and not add to them. With 100 objects and
  // both ends, 0 and 99, present, code 100 has none.
  EXPECT_EQ(card.count(vog_table_id_puntpolicystats), 100);
  EXPECT_TRUE(has_statistics({.kind = 4, .punt_code = 0}));
  EXPECT_TRUE(has_statistics({.kind = 4, .punt_code = 99}));
}

// Only the four punt policy kinds have statistics; an IPv4 policy fills the first four bytes of each address.
TEST(PuntPolicyStatistics, AreKeyedByTheMatchOfAPolicyOfTheirKind) {
  const Card card;
  srv_ippuntpolicy_st policy = ipv4_policy("10.0.0.1");
  policy.src_addr.set(ipv4_host("10.0.0.9"));
  // These two are refused both for making and for removing, and the policy is left untouched:
  // neither its ids nor its marker are set.
  for (const uint32_t kind : {1, 6}) {
    EXPECT_EQ(tuk_srv_puntpolicystats_cre_upd(kind, &policy, 1), 0x4F9C0016) << kind;
    EXPECT_EQ(tuk_srv_puntpolicystats_remove(kind, &policy), 0x4F9C0016) << kind;
  }
  EXPECT_FALSE(policy.stats_ids.is_set());
  EXPECT_FALSE(policy.stats_missing.is_set());
  EXPECT_EQ(card.count(vog_table_id_puntpolicystats), 0);

  ASSERT_EQ(card.create(policy), result_ok);
  std::vector<srv_puntpolicystats_st> made;
  walk_objects<srv_puntpolicystats_st>([&](const srv_puntpolicystats_st* stats) {
    // Copied, because the pointer is handed out for the duration of the callback and the checks
    // run after the walk.
    made.push_back(*stats);
    return result_ok;
  });
  ASSERT_THAT(made, SizeIs(1));
  const auto first_four = [](uint32_t address) {
    std::array<uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &address, sizeof(address));
    return bytes;
  };
  EXPECT_EQ(made[0].kind, 2);
  EXPECT_EQ(made[0].protocol, 89);
  EXPECT_EQ(made[0].vrf, 1);
  EXPECT_EQ(made[0].dst_addr.get(), first_four(ipv4_host("10.0.0.1")));
  EXPECT_EQ(made[0].src_addr.get(), first_four(ipv4_host("10.0.0.9")));
}

// Statistics of no NPU take no counter, and their refresh asks the resource manager nothing.
TEST(PuntPolicyStatistics, StatisticsOfNoNpuCountNothing) {
  const Card card;
  srv_puntpolicystats_st stats({.kind = 2, .punt_code = 7});
  stats.npu_mask.set(0);
  // An empty mask is accepted: the object exists but holds no counter, so its delete has nothing
  // to give back.
  ASSERT_EQ(card.create(stats), result_ok);
  EXPECT_EQ(hw::counter_ids.in_use(), 0);
  calls();
  EXPECT_EQ(card.update(stats), result_ok);
  EXPECT_THAT(calls_to("srm_dnx_tuk_stats_update"), IsEmpty());
  ASSERT_EQ(card.remove(stats), result_ok);
}

// An NPU that joins a storm control gets a counter of its statistics there, which the entry it makes counts in, and
// which the statistics give back when they go.
TEST(PuntPolicyStatistics, AStormControlsJoiningNpuGetsACounterThere) {
  Card card;
  card.mark_baseline();
  srv_puntstormcontrol_st control({.intf = 0x100, .punt_type = 1, .intf_kind = 1, .sys_port = 0x45});
  control.has_port_fields.set(1);
  control.rate.set(1000);
  control.burst.set(64);
  control.obj_npu_mask = 0b01;
  ASSERT_EQ(card.create(control), result_ok);
  // The key is put together from punt_type and intf alone; sys_port and intf_kind do not take part
  // in it.
  const srv_puntpolicystats_st key({.kind = 5, .punt_code = 1, .ifhandle = 0x100});
  ASSERT_EQ(card.stored(key).npu_mask, 0b01);

  control.obj_npu_mask = 0b11;
  ASSERT_EQ(card.update(control), result_ok);
  // The statistics must widen together with the control. Otherwise the new entry on NPU 1 would
  // have no counter to count in.
  EXPECT_EQ(card.stored(key).npu_mask, 0b11);
  const uint32_t counter = card.stored(control).stats_ids->core0_ids[1];
  EXPECT_NE(counter, 0);
  EXPECT_THAT(hw::tcam_entry.entries(1), ElementsAre(Has({{"counter", counter}})));

  ASSERT_EQ(card.remove(control), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(PuntPolicyStatistics, PoliciesOfOneMatchShareTheirCounters) {
  const Card card;
  srv_ippuntpolicy_st first = ipv4_policy("10.0.0.1");
  srv_ippuntpolicy_st second = first;
  // The mask makes this a second policy, but it is no member of the statistics key, so both
  // policies lead to the same statistics object and share its counter.
  second.dst_mask.set(0xFFFFFF00);
  ASSERT_EQ(card.create(first), result_ok);
  ASSERT_EQ(card.create(second), result_ok);
  EXPECT_EQ(hw::counter_ids.in_use(), 1);  // one id serves every NPU
  EXPECT_EQ(counter_of(card, first, 1), counter_of(card, second, 1));
}

}  // namespace
