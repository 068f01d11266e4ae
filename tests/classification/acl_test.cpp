/*
 * Drives ACL entries and the members of ACL lists through a Card, and compares the outcome with
 * the hw:: tables, the journal of SDK calls and the resources left over. The Acls tests run on
 * both generations and cover creating, updating, refusing and deleting. The ReadBacks tests stay
 * on the first generation and alter the hardware behind the objects, to see whether a check
 * notices. Settings, injected faults and the journal are shared state: a test discards earlier
 * calls with calls() before the step it examines, and lifts faults that may not have fired before
 * it cleans up.
 */
#include "asic/acl.h"

#include <algorithm>
#include <functional>

#include <arpa/inet.h>

#include "asic/policer.h"
#include "asic/srm.h"
#include "support/card_test.h"
#include "tables/egraclstats.h"
#include "tables/global.h"
#include "tables/ingaclstats.h"
#include "tables/ip6acl.h"
#include "tables/ip6aclprefix.h"
#include "tables/ipacl.h"
#include "tables/ipaclport.h"
#include "tables/ipaclprefix.h"
#include "tables/l2acl.h"
#include "tables/redirectvrf.h"
#include "tables/scaleacl.h"

namespace {

// The defaults name one record, ACL 5 with sequence 10, so a bare entry() also serves as the key
// to update, retry or remove an entry that was created with more fields.
template <class Ace = srv_ipacl_st>
Ace entry(uint32_t acl_id = 5, uint32_t sequence = 10) {
  return Ace({.npu_id = 0, .acl_id = acl_id, .sequence = sequence});
}

// A snapshot of NPU 0 alone, which later changes to the hardware do not touch. Tests that use NPU
// 1 must ask hw::tcam_entry for it.
std::vector<Values> tcam() { return hw::tcam_entry.entries(0); }

// These take all that an entry of their table can hold.

srv_ipacl_st full_ipv4_entry(uint32_t vrf) {
  srv_ipacl_st ace = entry();
  ace.src_range.set({1000, 2000});
  // The VRF is also the upper bound of the destination range. Entries for VRF 10 and VRF 20 thus
  // have the ranges 1-10 and 1-20 but share the source range 1000-2000, and an update between them
  // meets both a range that changes and one that stays.
  ace.dst_range.set({1, static_cast<uint16_t>(vrf)});
  // Action 2 redirects to the VRF in vrf_id; action 1 would use the next hop in nh_fec instead.
  ace.forward_action.set(2);
  ace.vrf_id.set(vrf);
  return ace;
}

srv_ip6acl_st full_ipv6_entry(uint32_t vrf) {
  // At egress the sequence 0xFFFFE also takes a recycle entry, which a plain sequence such as 10
  // does not. That gives an update one more resource to hand over.
  auto ace = entry<srv_ip6acl_st>(5, 0xFFFFE);
  ace.direction.set(1);
  ace.forward_action.set(2);
  ace.vrf_id.set(vrf);
  return ace;
}

srv_scaleacl_st full_scale_entry(uint32_t vrf) {
  auto ace = entry<srv_scaleacl_st>();
  ace.dst_range.set({1000, 2000});
  // The rate makes the entry take a policer. It follows the VRF, 10000 for VRF 10 and 20000 for
  // VRF 20, so that an update between the two changes it.
  ace.police_rate.set(1000 * vrf);
  ace.forward_action.set(2);
  ace.vrf_id.set(vrf);
  return ace;
}

// Runs each of its tests once for each generation, with a new card of that generation.
// Expectations that differ between the two ask generation().
class Acls : public OnBothGenerations {
 protected:
  // Fails each SDK call of an update in turn. The old entry must be there, whole, until the new one is active.
  template <class Ace>
  void expect_make_before_break(const Ace& before, const Ace& after) {
    // Round n fails the n-th call of the update. The loop has no bound of its own: once n exceeds
    // the number of calls, no fault fires, `failed` stays false and the return below is reached.
    for (uint64_t nth = 1;; ++nth) {
      SCOPED_TRACE(nth);
      ASSERT_EQ(card.create(before), result_ok);
      // Some entries are installed only at the end of a batch, so without this the snapshot could
      // show an old entry that is not active yet.
      card.end_batch();
      const std::vector<Values> old_entries = tcam();
      // The resources held before the update. An update that fails and keeps the old entry must
      // leave exactly these.
      const std::vector<services::Item> held = card.leftovers();
      // Discards the calls of the create, so that the walk below sees only those of the update.
      calls();

      inject({.nth = nth});
      const tuk_gulvatno rc = card.update(after);
      // When the update made fewer than n calls, the fault is still waiting. It would otherwise
      // hit the clean-up at the end of the round.
      lift_faults();
      bool added = false;
      bool failed = false;
      for (const asic::JournalEntry& call : calls()) {
        // Any negative result counts, whatever the update answered: it may meet a failure and
        // still report success.
        failed |= call.result < 0;
        added |= call.function.ends_with("_entry_add") && call.result == 0;
        // The journal is read in call order, so `added` tells whether a successful add came before
        // this delete. Deletes of other entries, such as a new one being undone, are not held to
        // this rule.
        if (call.function.ends_with("_entry_delete") && call.arguments["entry_id"] == old_entries[0]["entry_id"]) {
          EXPECT_TRUE(added);
        }
      }
      // The update failed and the object still names the old entry, so hardware and resources must
      // be as they were. Otherwise the object has moved to the new entry, even if a later step
      // failed, and that entry must be installed once the batch ends.
      if (rc != result_ok && card.stored(before).ace_entry_id == old_entries[0].number("entry_id")) {
        EXPECT_EQ(tcam(), old_entries);
        EXPECT_EQ(card.leftovers(), held);
      } else {
        card.end_batch();
        EXPECT_THAT(tcam(), Contains(Has({{"entry_id", card.stored(before).ace_entry_id.get()}, {"installed", 1}})));
      }
      card.remove(before);
      // The walk ends with the calls, or at a failure to delete something of the old entry's, which then stays.
      if (failed && card.leftovers().empty()) continue;
      // Reached after a round without a failed call, or after one in which something of the old
      // entry could not be given back. The update must have answered success in both.
      EXPECT_EQ(rc, result_ok);
      return;
    }
  }

  Card card{{.generation = generation()}};
};
ON_BOTH_GENERATIONS(Acls);

// From VRF 10 to VRF 20 the redirect and the destination range change, while the source range
// stays shared by the old and the new entry.
TEST_P(Acls, Ipv4UpdateMakesBeforeItBreaks) { expect_make_before_break(full_ipv4_entry(10), full_ipv4_entry(20)); }
TEST_P(Acls, Ipv6UpdateMakesBeforeItBreaks) { expect_make_before_break(full_ipv6_entry(10), full_ipv6_entry(20)); }
TEST_P(Acls, ScaleUpdateMakesBeforeItBreaks) { expect_make_before_break(full_scale_entry(10), full_scale_entry(20)); }
// Both arguments are alike: the update brings no changed field, and the same order must hold.
TEST_P(Acls, MacUpdateMakesBeforeItBreaks) { expect_make_before_break(entry<srv_l2acl_st>(), entry<srv_l2acl_st>()); }

TEST_P(Acls, ExternalUpdateMakesBeforeItBreaks) {
  // Set before the entries are created, so that both the old and the new one are external.
  setting::ipv4_acls_external.set(1);
  expect_make_before_break(full_ipv4_entry(10), full_ipv4_entry(20));
}

// An external entry holds an exact-match entry only while it has an action to keep there, and its own alone.
TEST_P(Acls, AnExternalEntryHoldsOnlyTheExactMatchEntryThatItsActionsNeed) {
  setting::ipv4_acls_external.set(1);
  srv_ipacl_st redirect = entry();
  // A redirect to a next hop is an action that the exact-match entry has to keep.
  redirect.forward_action.set(1);
  redirect.nh_fec.set(77);
  // Its counter comes first, so that the add carries it; without one nothing is added.
  hw::counter_ids.set_capacity(0);
  // The create fails before it adds anything: neither the TCAM nor the exact-match table has an
  // entry, although the record stays and can be retried.
  EXPECT_EQ(card.create(redirect), 0x4F9C3C00);
  EXPECT_THAT(tcam(), IsEmpty());
  EXPECT_THAT(hw::acl_exem.entries(0), IsEmpty());
  // Room for one counter is enough for the retry to complete the same record.
  hw::counter_ids.set_capacity(1);
  ASSERT_EQ(card.retry(redirect), result_ok);
  EXPECT_TRUE(card.stored(redirect).stats_programmed);
  EXPECT_THAT(tcam(), ElementsAre(Has({{"counter", 0x8000}})));
  // An exem_ace_uid of 0 stands for no exact-match entry, as the update below shows.
  const uint32_t exem_id = card.stored(redirect).exem_ace_uid;
  EXPECT_NE(exem_id, 0);
  EXPECT_THAT(hw::acl_exem.entries(0), SizeIs(1));

  srv_ipacl_st plain = entry();
  // Action 0 leaves nothing to keep, so the update must drop the exact-match entry, and the TCAM
  // entry must no longer name it.
  plain.forward_action.set(0);
  ASSERT_EQ(card.update(plain), result_ok);
  EXPECT_EQ(card.stored(plain).exem_ace_uid, 0);
  EXPECT_THAT(hw::acl_exem.entries(0), IsEmpty());
  EXPECT_THAT(tcam(), ElementsAre(Has({{"group", 0x81}})));
  EXPECT_EQ(tcam()[0].find("exem_id"), nullptr);

  // A result value needs one too, but a deny keeps none.
  srv_ipacl_st valued = entry();
  valued.result_value.set(0x55);
  ASSERT_EQ(card.update(valued), result_ok);
  EXPECT_THAT(hw::acl_exem.entries(0), SizeIs(1));
  // The copy still has its result value 0x55, so it is the deny alone that makes the exact-match
  // entry go.
  srv_ipacl_st denied = valued;
  denied.ace_action.set(1);
  ASSERT_EQ(card.update(denied), result_ok);
  EXPECT_THAT(hw::acl_exem.entries(0), IsEmpty());
  card.remove(entry());
  EXPECT_THAT(card.leftovers(), IsEmpty());
  // An id given back once too often would not show among the leftovers, so the pool is asked as
  // well.
  EXPECT_EQ(hw::acl_exem_ids.bad_frees(), 0);
}

// An internal priority is 0x7FFFFFFF less the sequence: 10 gives 0x7FFFFFF5. ACL 5 gets 0x04000000
// less than ACL 0, hence 0x7BFFFFF5, and sequence 0xFFFFE gets 0x08000000 less, hence 0x77F00001,
// while 0xFFFFF is not lowered. An external entry has its sequence as priority, and 0xFFFFE gets
// 0x200000 on top, hence 0x2FFFFE.
TEST_P(Acls, PriorityAndTagFollowTheAclAndTheTcam) {
  // The tag is the ACL id shifted left by one, so ACL 5 becomes 10, and its mask leaves out bit 0.
  // ACL 0 is tagged by bit 0 alone, with value 1 and mask 1. The second generation has two more
  // bits for the tag, 0x3FE against 0xFE.
  const int wide = generation() == 2 ? 0x3FE : 0xFE;
  const struct {
    uint32_t acl_id, sequence;
    bool external;
    Values expected;
  } cases[] = {
      {0, 10, false, {{"priority", 0x7FFFFFF5}, {"acl_id", 1}, {"acl_id_mask", 1}, {"group", 0x1F}}},
      {0, 0xFFFFE, false, {{"priority", 0x77F00001}}},
      {0, 0xFFFFF, false, {{"priority", 0x7FF00000}}},
      {5, 10, false, {{"priority", 0x7BFFFFF5}, {"acl_id", 10}, {"acl_id_mask", wide}}},
      {0, 10, true, {{"priority", 10}, {"group", 0x81}}},
      {0, 0xFFFFE, true, {{"priority", 0x2FFFFE}}},
  };
  for (const auto& [acl_id, sequence, external, expected] : cases) {
    setting::ipv4_acls_external.set(external);
    card.create(entry(acl_id, sequence));
    EXPECT_THAT(tcam(), ElementsAre(Has(expected)));
    // Removed in every round, since the next expects exactly one entry in the TCAM.
    card.remove(entry(acl_id, sequence));
  }
  // User-defined keys of a family leave its tag eight bits.
  for (const auto& [families, ipv4_mask, ipv6_mask] :
       {std::tuple{1, 0xFE, wide}, std::tuple{2, wide, 0xFE}, std::tuple{3, 0xFE, 0xFE}}) {
    // The setting is a set of bits: 1 for IPv4, 2 for IPv6, 3 for both. Only the family whose bit
    // is set gets the narrow mask 0xFE.
    setting::acl_user_keys.set(families);
    card.create(entry(5, 10));
    // Both families are present at once, so one setting is seen to narrow one mask and leave the
    // other. The expected list is in the order of creation, IPv4 first.
    card.create(entry<srv_ip6acl_st>(5, 11));
    EXPECT_THAT(tcam(),
                ElementsAre(Has({{"acl_id", 10}, {"acl_id_mask", ipv4_mask}}), Has({{"acl_id_mask", ipv6_mask}})))
        << families;
    card.remove(entry(5, 10));
    card.remove(entry<srv_ip6acl_st>(5, 11));
  }
  setting::acl_user_keys.set(0);

  // IPv6 priorities are lowered from an earlier sequence than IPv4 ones. 0xFFFFB still gives
  // 0x7FFFFFFF - 0xFFFFB = 0x7FF00004, but 0xFFFFC gives 0x7FF00003 - 0x08000000 = 0x77F00003.
  card.create(entry<srv_ip6acl_st>(0, 0xFFFFB));
  card.create(entry<srv_ip6acl_st>(0, 0xFFFFC));
  EXPECT_THAT(tcam(), ElementsAre(Has({{"priority", 0x7FF00004}}), Has({{"priority", 0x77F00003}})));
}

// Each field of an IPv4 entry reaches the hardware where the rule of its slot copies it, and nowhere else.
TEST_P(Acls, EachFieldOfAnIpv4EntryReachesTheHardwareOnlyWhereItsRuleCopiesIt) {
  using Change = std::function<void(srv_ipacl_st&)>;
  // Each case changes a fresh entry, then lists what the hardware must hold and what it must lack.
  // The loop below also rejects each name in `unset` that `held` does not mention, so a new case
  // has to put into `held` all that it programs. `absent` matters most for names that `unset` does
  // not cover.
  const struct {
    const char* what;
    Change change;
    Values held;
    asic::Names absent;
  } cases[] = {
      {"protocol",
       [](srv_ipacl_st& ace) {
         ace.protocol.set({6, 0xFF});
       },
       {{"protocol", 6}, {"protocol_mask", 0xFF}},
       {}},
      {"unmasked protocol",
       [](srv_ipacl_st& ace) {
         // A mask of 0 compares nothing, so the value must not reach the hardware at all.
         ace.protocol.set({6, 0});
       },
       {},
       {"protocol"}},
      {"source address",
       [](srv_ipacl_st& ace) {
         ace.src_address.set({ipv4("10.1.0.0"), ipv4("255.255.0.0")});
       },
       {{"src_ipv4", 0x0A010000}, {"src_ipv4_mask", 0xFFFF0000}},
       {"dst_ipv4"}},
      {"destination address",
       [](srv_ipacl_st& ace) {
         ace.dst_address.set({ipv4("10.2.0.1"), ipv4("255.0.0.0")});
       },
       {{"dst_ipv4", 0x0A020001}, {"dst_ipv4_mask", 0xFF000000}},
       {"src_ipv4"}},
      {"unmasked address",
       [](srv_ipacl_st& ace) {
         ace.src_address.set({ipv4("10.1.0.0"), 0});
       },
       {},
       {"src_ipv4"}},
      {"TCP flags",
       [](srv_ipacl_st& ace) {
         // Value 2 under mask 0x12 asks for SYN set and ACK clear, and leaves the other flags
         // open.
         ace.tcp_flags.set({2, 0x12});
       },
       {{"tcp_flags", 2}, {"tcp_flags_mask", 0x12}},
       {}},
      {"fragments", [](srv_ipacl_st& ace) { ace.fragment_type.set(1); }, {{"fragment", 3}}, {}},
      {"DSCP",
       [](srv_ipacl_st& ace) {
         ace.dscp.set({46, 0x3F});
       },
       {{"dscp", 46}, {"dscp_mask", 0x3F}},
       {"tcp_flags"}},
      {"source port",
       [](srv_ipacl_st& ace) {
         ace.src_port.set({80, 0xFFFF});
       },
       {{"src_port", 80}},
       {"dst_port"}},
      {"destination port",
       [](srv_ipacl_st& ace) {
         // 443 is 0x01BB. Under mask 0xFF00 the low byte does not count, but the value is still
         // written whole.
         ace.dst_port.set({443, 0xFF00});
       },
       {{"dst_port", 443}, {"dst_port_mask", 0xFF00}},
       {"src_port"}},
      {"ICMP in the source port",
       [](srv_ipacl_st& ace) {
         // ICMP has no slot of its own and uses that of the source port, with the type in the high
         // byte: type 8 with any code is 0x0800 under 0xFF00.
         ace.icmp.set({0x0800, 0xFF00});
       },
       {{"src_port", 0x0800}, {"src_port_mask", 0xFF00}},
       {"dst_port"}},
      {"source port over ICMP",
       [](srv_ipacl_st& ace) {
         // Both fields want the same slot. The source port wins with its value and its mask, and
         // nothing of the ICMP match remains.
         ace.icmp.set({0x0800, 0xFF00});
         ace.src_port.set({22, 0xFFFF});
       },
       {{"src_port", 22}, {"src_port_mask", 0xFFFF}},
       {}},
      {"unmasked pairs",
       [](srv_ipacl_st& ace) {
         // `absent` can stay empty here, because `unset` covers the slots that these six pairs
         // would fill.
         ace.tcp_flags.set({2, 0});
         ace.dscp.set({46, 0});
         ace.src_port.set({80, 0});
         ace.dst_port.set({443, 0});
         ace.icmp.set({0x0800, 0});
         ace.packet_length.set({0x0100, 0});
         ace.aux_match.set({0x0102, 0});
       },
       {},
       {}},
      {"packet length",
       [](srv_ipacl_st& ace) {
         ace.packet_length.set({0x0100, 0xFF00});
       },
       {{"packet_length", 0x0100}, {"packet_length_mask", 0xFF00}},
       {"aux_match"}},
      {"auxiliary match",
       [](srv_ipacl_st& ace) {
         ace.aux_match.set({0x0102, 0x0FFF});
       },
       {{"aux_match", 0x0102}, {"aux_match_mask", 0x0FFF}},
       {"packet_length"}},
      {"byte match",
       [](srv_ipacl_st& ace) {
         ace.byte_match.set({1, 0x0F});
       },
       {{"byte_match", 1}, {"byte_match_mask", 0x0F}},
       {}},
      {"unmasked byte match",
       [](srv_ipacl_st& ace) {
         ace.byte_match.set({1, 0});
       },
       {},
       {"byte_match"}},
      {"match option", [](srv_ipacl_st& ace) { ace.match_option.set(0); }, {{"match_option", 0}}, {}},
      {"action value",
       [](srv_ipacl_st& ace) { ace.action_value.set(0x1234); },
       {{"action_value", 0x1234}},
       {"result_value"}},
      {"no action value", [](srv_ipacl_st& ace) { ace.action_value.set(0xFFFF); }, {}, {"action_value"}},
      {"result value",
       [](srv_ipacl_st& ace) { ace.result_value.set(0x55); },
       {{"result_value", 0x55}},
       {"action_value"}},
      {"no result value", [](srv_ipacl_st& ace) { ace.result_value.set(0xFFFF); }, {}, {"result_value"}},
      {"entry option", [](srv_ipacl_st& ace) { ace.entry_option.set(9); }, {{"entry_option", 9}}, {}},
      {"0xFF action", [](srv_ipacl_st& ace) { ace.special_action.set(2); }, {{"special_action", 1}}, {}},
      {"user match",
       [](srv_ipacl_st& ace) {
         // The index of a user match becomes part of its names: index 3 gives user_0x3. Index 5
         // has a mask of 0, so neither its value nor its selector may appear.
         ace.user_matches.set(0, {.value = 0x12, .mask = 0x3F, .selector = 1});
         ace.user_matches.set(3, {.value = 0xAB, .mask = 0xFF, .selector = 2});
         ace.user_matches.set(5, {.value = 0xCD, .mask = 0, .selector = 4});
       },
       {{"user_0x0", 0x12},
        {"user_0x0_mask", 0x3F},
        {"user_selector_0x0", 1},
        {"user_0x3", 0xAB},
        {"user_0x3_mask", 0xFF},
        {"user_selector_0x3", 2}},
       {"user_0x5", "user_selector_0x5"}},
      {"unmasked user match",
       [](srv_ipacl_st& ace) { ace.user_matches.set(0, {.value = 1, .mask = 0}); },
       {},
       {"user_0x0", "user_selector_0x0"}},
      {"next hop",
       [](srv_ipacl_st& ace) { ace.forward_action.set(1), ace.nh_fec.set(77); },
       {{"forward_action", 1}, {"fec", 77}},
       {}},
      {"next hop of an entry that does not forward", [](srv_ipacl_st& ace) { ace.nh_fec.set(77); }, {}, {"fec"}},
      {"interface",
       [](srv_ipacl_st& ace) { ace.intf_rif.set(9), ace.rif_option.set(3); },
       {{"rif", 9}, {"rif_option", 3}},
       {}},
      {"RIF option without an interface", [](srv_ipacl_st& ace) { ace.rif_option.set(3); }, {}, {"rif", "rif_option"}},
      {"direction options",
       [](srv_ipacl_st& ace) {
         // Direction 0 is ingress, where an entry without a direction goes too. Yet the value and
         // option of the direction are copied only if the direction itself is set, as the next
         // case shows.
         ace.direction.set(0);
         ace.direction_value.set(0x1234);
         ace.direction_option.set(3);
       },
       {{"stage", 2}, {"direction_value", 0x1234}, {"direction_option", 3}},
       {}},
      {"direction options without a direction",
       [](srv_ipacl_st& ace) {
         ace.direction_value.set(0x1234);
         ace.direction_option.set(3);
       },
       {},
       {"direction_value", "direction_option"}},
      {"egress statistics word",
       [](srv_ipacl_st& ace) { ace.egress_stats_word.set(0x70007); },
       {{"egress_stats_word", 0x70007}},
       {}},
      {"port ranges without a high bound",
       [](srv_ipacl_st& ace) {
         // An upper bound of 0 means that there is no range, so no range checker is named for
         // either side.
         ace.src_range.set({1000, 0});
         ace.dst_range.set({1, 0});
       },
       {},
       {"src_range_id", "dst_range_id"}},
  };
  // Slots that an entry leaves empty unless a field of the record fills them. Names that belong to
  // each entry, such as its group and stage, are not listed.
  const asic::Names unset{"protocol", "src_ipv4",     "dst_ipv4",       "tcp_flags",       "fragment",
                          "dscp",     "src_port",     "dst_port",       "packet_length",   "aux_match",
                          "fec",      "byte_match",   "match_option",   "action_value",    "result_value",
                          "rif",      "entry_option", "special_action", "direction_value", "egress_stats_word"};
  for (const auto& [what, change, held, absent] : cases) {
    SCOPED_TRACE(what);
    srv_ipacl_st ace = entry();
    change(ace);
    ASSERT_EQ(card.create(ace), result_ok);
    ASSERT_THAT(tcam(), SizeIs(1));
    const Values hardware = tcam()[0];
    EXPECT_THAT(hardware, Has(held));
    // What a default entry has in every case, with ACL 5 in its shifted form 10. No case may
    // therefore change the ACL, the sequence, the action or move to egress, where the ACL id is
    // not shifted.
    EXPECT_THAT(hardware, Has({{"acl_id", 10}, {"sequence", 10}, {"ace_action", 0}, {"spare_entry_id", 0xFFFFFFFF}}));
    for (const std::string_view name : absent) EXPECT_EQ(hardware.find(name), nullptr) << name;
    for (const std::string_view name : unset) {
      if (held.find(name) == nullptr) {
        EXPECT_EQ(hardware.find(name), nullptr) << name;
      }
    }
    card.remove(ace);
  }
  // Checked once for all cases: each of them must have given back what it took.
  EXPECT_THAT(card.leftovers(), IsEmpty());

  // A range with a high bound is held, and its checker named.
  srv_ipacl_st ranged = entry();
  ranged.src_range.set({1000, 2000});
  ranged.dst_range.set({1, 2});
  ASSERT_EQ(card.create(ranged), result_ok);
  const srv_ipacl_st& stored = card.stored(ranged);
  // The source and destination ranges of one entry need a checker each, so their ids must differ.
  EXPECT_NE(stored.src_range_id, stored.dst_range_id);
  EXPECT_THAT(
      tcam(),
      ElementsAre(Has({{"src_range_id", stored.src_range_id.get()}, {"dst_range_id", stored.dst_range_id.get()}})));
}

// Likewise for IPv6, whose slots and rules differ where its fields do.
TEST_P(Acls, EachFieldOfAnIpv6EntryReachesTheHardwareOnlyWhereItsRuleCopiesIt) {
  using Change = std::function<void(srv_ip6acl_st&)>;
  const ipv6_match_t prefix{ipv6_bytes("2001:db8::"), ipv6_bytes("ffff:ffff::")};
  // Read like the IPv4 table above. A match option of 0 is a value to match for IPv4 but is left
  // out for IPv6, and fragment types 1 and 2 both arrive as 3.
  const struct {
    const char* what;
    Change change;
    Values held;
    asic::Names absent;
  } cases[] = {
      {"next header",
       [](srv_ip6acl_st& ace) {
         // The next header goes to the slot that the hardware calls protocol, as the protocol of
         // an IPv4 entry does.
         ace.next_header.set({17, 0xFF});
       },
       {{"protocol", 17}, {"protocol_mask", 0xFF}},
       {}},
      {"unmasked next header",
       [](srv_ip6acl_st& ace) {
         ace.next_header.set({17, 0});
       },
       {},
       {"protocol"}},
      {"source address",
       [&](srv_ip6acl_st& ace) { ace.src_address.set(prefix); },
       {{"src_ipv6", ipv6_bytes("2001:db8::")}, {"src_ipv6_mask", ipv6_bytes("ffff:ffff::")}},
       {"dst_ipv6"}},
      {"destination address",
       [&](srv_ip6acl_st& ace) { ace.dst_address.set(prefix); },
       {{"dst_ipv6", ipv6_bytes("2001:db8::")}, {"dst_ipv6_mask", ipv6_bytes("ffff:ffff::")}},
       {"src_ipv6"}},
      {"address without a mask",
       [](srv_ip6acl_st& ace) {
         ace.src_address.set({ipv6_bytes("2001:db8::"), {}});
       },
       {},
       {"src_ipv6"}},
      {"traffic class",
       [](srv_ip6acl_st& ace) {
         // 0xB8 is DSCP 46 shifted left by two. Mask 0xFC leaves out the two ECN bits, so they may
         // have any value.
         ace.traffic_class.set({0xB8, 0xFC});
       },
       {{"traffic_class", 0xB8}, {"traffic_class_mask", 0xFC}},
       {}},
      {"fragments", [](srv_ip6acl_st& ace) { ace.fragment_type.set(2); }, {{"fragment", 3}}, {}},
      {"match option", [](srv_ip6acl_st& ace) { ace.match_option.set(4); }, {{"match_option", 4}}, {}},
      {"match option 0", [](srv_ip6acl_st& ace) { ace.match_option.set(0); }, {}, {"match_option"}},
      {"header option",
       [](srv_ip6acl_st& ace) { ace.header_option.set(0); },
       {{"header_option", 0}},
       {"direction_option"}},
      {"direction option",
       [](srv_ip6acl_st& ace) { ace.direction_option.set(3); },
       {{"direction_option", 3}},
       {"header_option"}},
      {"egress value", [](srv_ip6acl_st& ace) { ace.egress_value.set(0x22); }, {{"egress_value", 0x22}}, {}},
      {"egress match of an ingress entry",
       [](srv_ip6acl_st& ace) { ace.egress_match.set(0x123); },
       {},
       {"egress_match"}},
      {"egress match",
       [](srv_ip6acl_st& ace) {
         // The egress match is copied only for an egress entry; the case before sets the same
         // value at ingress and expects nothing. An egress entry also has its ACL id unshifted, 5
         // rather than 10.
         ace.direction.set(1);
         ace.egress_match.set(0x123);
       },
       {{"stage", 5}, {"acl_id", 5}, {"egress_match", 0x123}, {"egress_match_mask", 0xFFFF}},
       {}},
      {"egress match unset",
       [](srv_ip6acl_st& ace) {
         ace.direction.set(1);
         ace.egress_match.set(0x123);
         // After the clear, the hardware still gets a match, on value 0 under the full mask. The
         // entry is thus limited to packets with 0 there, not open to all.
         ace.egress_match.clear();
       },
       {{"egress_match", 0}, {"egress_match_mask", 0xFFFF}},
       {}},
      {"ports",
       [](srv_ip6acl_st& ace) {
         // ICMPv6 type 128 with any code is 0x8000 under 0xFF00, and it takes the slot of the
         // source port as in an IPv4 entry. The packet length has a mask of 0 and stays out.
         ace.icmp.set({0x8000, 0xFF00});
         ace.dst_port.set({443, 0xFFFF});
         ace.packet_length.set({0x0100, 0});
       },
       {{"src_port", 0x8000}, {"src_port_mask", 0xFF00}, {"dst_port", 443}},
       {"packet_length"}},
      {"actions and options",
       [](srv_ip6acl_st& ace) {
         // 0xFFFF stands for no action value, so only the result value next to it is programmed.
         ace.action_value.set(0xFFFF);
         ace.result_value.set(7);
         ace.byte_match.set({1, 1});
         ace.entry_option.set(2);
         ace.special_action.set(1);
         ace.intf_rif.set(9);
         ace.rif_option.set(5);
         ace.user_matches.set(7, {.value = 0xAB, .mask = 0xF0, .selector = 2});
       },
       {{"result_value", 7},
        {"byte_match", 1},
        {"entry_option", 2},
        {"special_action", 1},
        {"rif", 9},
        {"rif_option", 5},
        {"user_0x7", 0xAB},
        {"user_0x7_mask", 0xF0},
        {"user_selector_0x7", 2}},
       {"action_value"}},
  };
  // Shorter than the IPv4 list: packet_length, action_value and egress_match, among others, are
  // not in it. A case that must not program one of these has to say so in `absent`.
  const asic::Names unset{
      "protocol",         "src_ipv6",     "dst_ipv6", "traffic_class", "fragment", "match_option", "header_option",
      "direction_option", "egress_value", "src_port", "dst_port",      "fec",      "rif",          "special_action"};
  for (const auto& [what, change, held, absent] : cases) {
    SCOPED_TRACE(what);
    auto ace = entry<srv_ip6acl_st>();
    change(ace);
    ASSERT_EQ(card.create(ace), result_ok);
    ASSERT_THAT(tcam(), SizeIs(1));
    const Values hardware = tcam()[0];
    EXPECT_THAT(hardware, Has(held));
    // The ACL id is not among the common values, because the egress case expects it in another
    // form than an ingress entry has.
    EXPECT_THAT(hardware, Has({{"sequence", 10}, {"ace_action", 0}, {"spare_entry_id", 0xFFFFFFFF}}));
    for (const std::string_view name : absent) EXPECT_EQ(hardware.find(name), nullptr) << name;
    for (const std::string_view name : unset) {
      if (held.find(name) == nullptr) {
        EXPECT_EQ(hardware.find(name), nullptr) << name;
      }
    }
    card.remove(ace);
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// And for scale entries, whose list results are matched only with both value and mask set.
TEST_P(Acls, EachFieldOfAScaleEntryReachesTheHardwareOnlyWhereItsRuleCopiesIt) {
  using Change = std::function<void(srv_scaleacl_st&)>;
  // Scale entries have slots for both families in one record, so protocol and next_header, or dscp
  // and traffic_class, can be set together and land side by side.
  const struct {
    const char* what;
    Change change;
    Values held;
    asic::Names absent;
  } cases[] = {
      {"u8 pairs",
       [](srv_scaleacl_st& ace) {
         ace.protocol.set({6, 0xFF});
         ace.tcp_flags.set({2, 0x12});
         ace.dscp.set({46, 0x3F});
         ace.ttl.set({1, 0xFF});
         ace.traffic_class.set({0xB8, 0xFC});
         ace.next_header.set({17, 0xF0});
         ace.byte_match.set({3, 0x0F});
       },
       {{"protocol", 6},
        {"tcp_flags", 2},
        {"tcp_flags_mask", 0x12},
        {"dscp", 46},
        {"ttl", 1},
        {"traffic_class", 0xB8},
        {"next_header", 17},
        {"next_header_mask", 0xF0},
        {"byte_match", 3}},
       {}},
      {"unmasked pairs",
       [](srv_scaleacl_st& ace) {
         // Unlike the IPv4 case of this name, it must list its names: `unset` has no entry for
         // some of them in every table, and here it tells at a glance which pairs depend on their
         // mask.
         ace.protocol.set({6, 0});
         ace.ttl.set({1, 0});
         ace.traffic_class.set({0xB8, 0});
         ace.next_header.set({17, 0});
         ace.icmp.set({8, 0});
         ace.packet_length.set({64, 0});
         ace.aux_match.set({2, 0});
       },
       {},
       {"protocol", "ttl", "traffic_class", "next_header", "src_port", "packet_length", "aux_match"}},
      {"u16 pairs",
       [](srv_scaleacl_st& ace) {
         // ICMP again uses the slot of the source port. Packet length 64 under 0xFFC0 leaves the
         // low six bits open and so matches 64 to 127.
         ace.icmp.set({0x0800, 0xFF00});
         ace.packet_length.set({64, 0xFFC0});
         ace.aux_match.set({0x0102, 0x0FFF});
         ace.dst_port.set({443, 0xFFFF});
       },
       {{"src_port", 0x0800},
        {"src_port_mask", 0xFF00},
        {"packet_length", 64},
        {"packet_length_mask", 0xFFC0},
        {"aux_match", 0x0102},
        {"dst_port", 443}},
       {}},
      {"singles",
       [](srv_scaleacl_st& ace) {
         // The special action arrives as 1 although the record says 9: the hardware learns only
         // that there is one. A match option of 0 is kept, as for IPv4.
         ace.fragment_type.set(1);
         ace.match_option.set(0);
         ace.header_option.set(4);
         ace.direction_option.set(5);
         ace.action_value.set(0x1234);
         ace.result_value.set(0x55);
         ace.entry_option.set(6);
         ace.special_action.set(9);
       },
       {{"fragment", 3},
        {"match_option", 0},
        {"header_option", 4},
        {"direction_option", 5},
        {"action_value", 0x1234},
        {"result_value", 0x55},
        {"entry_option", 6},
        {"special_action", 1}},
       {}},
      {"no values",
       [](srv_scaleacl_st& ace) {
         // 0xFFFF means no value in both fields. The options that were not set must stay out too.
         ace.action_value.set(0xFFFF);
         ace.result_value.set(0xFFFF);
       },
       {},
       {"action_value", "result_value", "match_option", "header_option", "direction_option", "fragment"}},
      {"option of an egress entry",
       [](srv_scaleacl_st& ace) {
         // An ingress entry passes its entry option on, as the case above shows; an egress entry
         // does not.
         ace.direction.set(1);
         ace.entry_option.set(6);
       },
       {},
       {"entry_option"}},
      {"lists",
       [](srv_scaleacl_st& ace) {
         ace.src_prefix_list.set(1), ace.src_prefix_list_mask.set(0xF);
         ace.dst_prefix_list.set(2), ace.dst_prefix_list_mask.set(0xF0);
         ace.src_port_list.set(3), ace.src_port_list_mask.set(0xF00);
         // This mask is set, to 0, and that counts as present: the list is programmed, and it
         // takes the place of destination port 443.
         ace.dst_port_list.set(4), ace.dst_port_list_mask.set(0);
         ace.dst_port.set({443, 0xFFFF});
       },
       {{"src_prefix_list", 1},
        {"src_prefix_list_mask", 0xF},
        {"dst_prefix_list", 2},
        {"dst_prefix_list_mask", 0xF0},
        {"src_port_list", 3},
        {"src_port_list_mask", 0xF00},
        {"dst_port_list", 4},
        {"dst_port_list_mask", 0}},
       {"dst_port"}},
      {"lists without their masks",
       [](srv_scaleacl_st& ace) {
         // Each list has only one half here, a value or a mask, so none is programmed. Without a
         // port list in its way, destination port 443 now reaches the hardware.
         ace.src_prefix_list.set(1);
         ace.dst_prefix_list_mask.set(0xF0);
         ace.src_port_list.set(3);
         ace.dst_port_list.set(4);
         ace.dst_port.set({443, 0xFFFF});
       },
       {{"dst_port", 443}},
       {"src_prefix_list", "dst_prefix_list", "src_port_list", "dst_port_list"}},
      {"IPv4 next hop",
       [](srv_scaleacl_st& ace) {
         // Both next hops are set, and the family decides which one is used: 77 and group 0x36 for
         // IPv4, 78 and group 0x37 for IPv6. An entry that does not set is_ipv4 counts as IPv6.
         ace.is_ipv4.set(true);
         ace.forward_action.set(1), ace.ipv4_nh_fec.set(77), ace.ipv6_nh_fec.set(78);
       },
       {{"fec", 77}, {"group", 0x36}},
       {}},
      {"IPv6 next hop",
       [](srv_scaleacl_st& ace) { ace.forward_action.set(1), ace.ipv4_nh_fec.set(77), ace.ipv6_nh_fec.set(78); },
       {{"fec", 78}, {"group", 0x37}},
       {}},
      {"policer", [](srv_scaleacl_st& ace) { ace.police_rate.set(1000); }, {}, {}},
      {"deny", [](srv_scaleacl_st& ace) { ace.ace_action.set(1); }, {{"ace_action", 1}}, {}},
  };
  const asic::Names unset{"protocol",        "tcp_flags",     "dscp",         "ttl",
                          "traffic_class",   "next_header",   "byte_match",   "src_port",
                          "dst_port",        "packet_length", "aux_match",    "fec",
                          "entry_option",    "policer_id",    "dst_range_id", "special_action",
                          "src_prefix_list", "dst_port_list"};
  for (const auto& [what, change, held, absent] : cases) {
    SCOPED_TRACE(what);
    auto ace = entry<srv_scaleacl_st>();
    change(ace);
    ASSERT_EQ(card.create(ace), result_ok);
    ASSERT_THAT(tcam(), SizeIs(1));
    const Values hardware = tcam()[0];
    EXPECT_THAT(hardware, Has(held));
    // The deny case expects action 1. All other cases do not name the action and get the default
    // 0.
    const int64_t action = held.find("ace_action") != nullptr ? held.number("ace_action") : 0;
    // A scale entry has its ACL id unshifted, 5 where an IPv4 ingress entry has 10.
    EXPECT_THAT(hardware, Has({{"acl_id", 5}, {"sequence", 10}, {"ace_action", action}}));
    for (const std::string_view name : absent) EXPECT_EQ(hardware.find(name), nullptr) << name;
    for (const std::string_view name : unset) {
      // The id of a policer is known only after the create, so no case can put it into `held`. It
      // is compared with the stored object further down instead.
      if (held.find(name) == nullptr && name != "policer_id") {
        EXPECT_EQ(hardware.find(name), nullptr) << name;
      }
    }
    // The entry names the policer that it created, and no other; the object keeps the priority that the add answers.
    const srv_scaleacl_st& stored = card.stored(ace);
    EXPECT_EQ(stored.ace_priority, hardware.number("priority"));
    // A policer id of 0 in the object means that the entry has no policer, and the hardware must
    // then name none.
    if (stored.policer_id != 0) {
      EXPECT_THAT(hardware, Has({{"policer_id", stored.policer_id.get()}}));
    } else {
      EXPECT_EQ(hardware.find("policer_id"), nullptr);
    }
    card.remove(ace);
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());

  srv_scaleacl_st ranged = entry<srv_scaleacl_st>();
  ranged.dst_range.set({1000, 2000});
  ASSERT_EQ(card.create(ranged), result_ok);
  EXPECT_THAT(tcam(), ElementsAre(Has({{"dst_range_id", card.stored(ranged).dst_range_id.get()}})));

  // The record names its NPU.
  ASSERT_EQ(card.create(srv_scaleacl_st({.npu_id = 1, .acl_id = 5, .sequence = 10})), result_ok);
  EXPECT_THAT(hw::tcam_entry.entries(1), SizeIs(1));
}

// The first generation installs egress entries with their group at the end of the batch, whatever the stage's field
// processor; the second installs every entry at once.
TEST_P(Acls, AFirstGenerationEgressEntryWaitsForTheEndOfTheBatch) {
  srv_ipacl_st ipv4 = entry();
  ipv4.direction.set(1);
  // Sequence 11 keeps the two entries apart at a glance. At egress, IPv4 entries are in stage 3
  // and IPv6 entries in stage 5.
  auto ipv6 = entry<srv_ip6acl_st>(5, 11);
  ipv6.direction.set(1);
  ASSERT_EQ(card.create(ipv4), result_ok);
  ASSERT_EQ(card.create(ipv6), result_ok);
  const bool at_once = generation() == 2;
  EXPECT_THAT(tcam(),
              ElementsAre(Has({{"stage", 3}, {"installed", at_once}}), Has({{"stage", 5}, {"installed", at_once}})));
  // Changes nothing on the second generation, where both entries are installed already.
  card.end_batch();
  EXPECT_THAT(tcam(), Each(Has({{"installed", 1}})));
}

// Only the last default entry of an egress ACL recycles its port's packets; the external TCAM of an NPU is set up by
// its first IPv6 entry alone; the counter of an egress entry is told apart by the statistics option.
TEST_P(Acls, Ipv6EntriesTakeWhatOnlySomeOfThemNeed) {
  auto egress = entry<srv_ip6acl_st>(5, 10);
  egress.direction.set(1);
  // The statistics option becomes the egress_key of the counter, so the counter is looked up below
  // with key 4.
  egress.stats_option.set(4);
  // 0xFFFFE is the sequence of the default entry that recycles. The other entry, with sequence 10,
  // must not have caused a recycle entry before this one is created.
  auto last = entry<srv_ip6acl_st>(5, 0xFFFFE);
  last.direction.set(1);
  ASSERT_EQ(card.create(egress), result_ok);
  EXPECT_THAT(hw::acl_recycle_entry.entries(0), IsEmpty());
  // The second generation counts IPv6 entries at egress.
  const bool counted_at_egress = generation() == 2;
  EXPECT_EQ(
      card.find(srv_egraclstats_st({.type = 26, .npu_id = 0, .acl_id = 5, .sequence = 10, .egress_key = 4})) != nullptr,
      counted_at_egress);
  ASSERT_EQ(card.create(last), result_ok);
  EXPECT_THAT(hw::acl_recycle_entry.entries(0), SizeIs(1));
  card.remove(egress);
  card.remove(last);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  setting::ipv6_acls_external.set(1);
  calls();
  uint32_t sequence = 20;
  // Two entries on NPU 0 and one on NPU 1 make three creates but only two set-ups, one for each
  // NPU.
  for (const uint32_t npu : {0U, 0U, 1U}) {
    ASSERT_EQ(card.create(srv_ip6acl_st({.npu_id = npu, .acl_id = 5, .sequence = ++sequence})), result_ok);
  }
  EXPECT_THAT(calls_to("dnx_pmf_static_acl_l3_init"),
              ElementsAre(Called("dnx_pmf_static_acl_l3_init", {{"stage", 4}, {"npu", 0}, {"key_flags", 0x82}}),
                          Called("dnx_pmf_static_acl_l3_init", {{"stage", 4}, {"npu", 1}, {"key_flags", 0x82}})));
}

// A policed scale entry has a counter of the policed kind. An update's new entry is installed at once also where
// the first generation's create leaves it for the end of the batch, and only there by a call of its own.
TEST_P(Acls, AScaleEntryIsCountedAsPolicedAndItsUpdateIsInstalledAtOnce) {
  ASSERT_EQ(card.create(full_scale_entry(10)), result_ok);
  // Type 24 is the counter of a policed entry and type 22 that of one without a policer. The
  // search answers null when there is no such record.
  const auto counter_of_kind = [&](uint32_t type) {
    return card.find(srv_ingaclstats_st({.type = type, .npu_id = 0, .acl_id = 5, .sequence = 10, .direction = 0}));
  };
  EXPECT_NE(counter_of_kind(24), nullptr);
  EXPECT_EQ(counter_of_kind(22), nullptr);
  card.remove(full_scale_entry(10));

  for (const bool field_processor : {true, false}) {
    SCOPED_TRACE(field_processor);
    // Bit n of the setting disables the field processor of stage n. Scale entries are in stage 1,
    // hence the value 2.
    setting::fp_disabled_stages.set(field_processor ? 0 : 1 << 1);
    ASSERT_EQ(card.create(entry<srv_scaleacl_st>()), result_ok);
    EXPECT_NE(counter_of_kind(22), nullptr);
    // Drops the calls of the create, so that only the installs made by the update are counted.
    calls();
    ASSERT_EQ(card.update(entry<srv_scaleacl_st>()), result_ok);
    const size_t direct_installs = generation() == 1 && !field_processor ? 1 : 0;
    EXPECT_THAT(calls_to("dnx_filter_field_entry_install"), SizeIs(direct_installs));
    // Installed in all four combinations, without an end of batch: a replacement that waited would
    // leave a gap in the filtering.
    EXPECT_THAT(tcam(), ElementsAre(Has({{"installed", 1}})));
    card.remove(entry<srv_scaleacl_st>());
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(Acls, AnEgressEntryCarriesItsDirectionOptionsToTheTcamAndItsCounter) {
  srv_ipacl_st ace = entry();
  ace.direction.set(1);
  ace.direction_value.set(0x1234);
  ace.direction_option.set(3);
  // Expected again as egress_key 4 in the lookup of the counter, whose type for IPv4 egress
  // entries is 25.
  ace.stats_option.set(4);
  ace.egress_stats_word.set(0x70007);
  ace.aux_match.set({0x0102, 0xFFFF});
  ASSERT_EQ(card.create(ace), result_ok);
  // At egress the ACL id is written as it is, 5, while an ingress entry would have 10.
  EXPECT_THAT(tcam(), ElementsAre(Has({{"stage", 3},
                                       {"group", 0x0F},
                                       {"acl_id", 5},
                                       {"direction_value", 0x1234},
                                       {"direction_option", 3},
                                       {"egress_stats_word", 0x70007},
                                       {"aux_match", 0x0102},
                                       {"aux_match_mask", 0xFFFF}})));
  EXPECT_NE(card.find(srv_egraclstats_st({.type = 25, .npu_id = 0, .acl_id = 5, .sequence = 10, .egress_key = 4})),
            nullptr);
  card.remove(ace);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(Acls, RefusedEntriesTakeNothingAndCanBeDeleted) {
  // An IPv6 delete answers the SDK's delete, which finds no entry.
  const auto expect_refused = [&](const framework::Record& request, tuk_gulvatno code,
                                  tuk_gulvatno delete_code = result_ok) {
    // The refusal must leave no entry and the later delete no resources, so a failed create has to
    // undo its partial work or leave enough in the object for the delete.
    EXPECT_EQ(card.create(request), code);
    EXPECT_THAT(tcam(), IsEmpty());
    EXPECT_EQ(card.remove(request), delete_code);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  };
  // Nor does an update of a refused entry take or give back anything, an exact-match id among them.
  const auto expect_update_refused = [&](const framework::Record& request, tuk_gulvatno delete_code) {
    EXPECT_EQ(card.create(request), 0x4F90CC16);
    EXPECT_EQ(card.update(request), 0x4F90CC16);
    EXPECT_EQ(card.remove(request), delete_code);
    EXPECT_EQ(hw::acl_exem_ids.bad_frees(), 0);
  };
  // The highest sequence is 0xFFFFF; 0x100000 is the first that no longer fits.
  expect_refused(entry(5, 0x100000), 0x4F90CC16);
  expect_update_refused(entry(6, 0x100000), result_ok);
  expect_refused(entry<srv_ip6acl_st>(5, 0x100000), 0x4F90CC16, 0x4F9C1400);
  expect_update_refused(entry<srv_ip6acl_st>(6, 0x100000), 0x4F9C1400);
  // Where the SDK finds nothing amiss, an IPv6 delete answers for the descriptor of an entry without a counter.
  EXPECT_EQ(card.create(entry<srv_ip6acl_st>(5, 0x100000)), 0x4F90CC16);
  // A fault with result 0 makes the call succeed without an entry to delete, so the answer that
  // remains is the one that follows the SDK's.
  inject({.function = "dnxsdk_ipv6_acl_field_group_entry_delete", .result = 0});
  EXPECT_EQ(card.remove(entry<srv_ip6acl_st>(5, 0x100000)), 0x4F90CC16);
  expect_refused(srv_ip6acl_st({.npu_id = 8}), 0x4F9C0016, code_of(BCM_E_UNIT));

  srv_ipacl_st without_vrf = entry();
  // A redirect to a VRF without a VRF is refused.
  without_vrf.forward_action.set(2);
  expect_refused(without_vrf, 0x2F90CC02);

  // The entry needs two ranges and there is one checker. The first range is taken before the
  // second fails, and it must be given back.
  setting::range_checkers.set(1);
  expect_refused(full_ipv4_entry(10), 0x4F9C3800);
  // The group that is refused has a different number on each generation, since the two do not name
  // the IPv6 egress group alike.
  setting::forbidden_field_group.set(generation() == 2 ? 0x10 : 0x4D);
  expect_refused(full_ipv6_entry(10), 0x4F9C005F, 0x4F9C1400);
  // 119 is the group of IPv4 source prefixes, which is where this member would go.
  setting::missing_field_group.set(119);
  expect_refused(srv_ipaclprefix_st({.list_id = 1}), 0x4F9C3A00);
  // The second policer call fails, so the first has already succeeded and must be undone together
  // with the range and the VRF reference.
  inject({.function = "dnxsdk_policer_create", .nth = 2});
  expect_refused(full_scale_entry(10), injected_failure);

  // Without counters, scale and MAC entries are refused and leave nothing. An IPv4 entry would
  // stay in the TCAM, not installed, and wait for its retry.
  hw::counter_ids.set_capacity(0);
  expect_refused(full_scale_entry(10), 0x4F9C3C00);
  expect_refused(entry<srv_l2acl_st>(), 0x4F9C3C00);
  EXPECT_THAT(messages(), ElementsAre(testing::HasSubstr("IPv6 ACL"), testing::HasSubstr("L2 ACL")));
  // Both counts are sums of frees and cannot be negative, so a total of 0 means that neither pool
  // saw a bad one.
  EXPECT_EQ(hw::tcam_entry_ids.bad_frees() + hw::global_policer_ids.bad_frees(), 0);
}

// Any answer of the add but 0 fails it. The entry's delete still asks the SDK, and still gives back its ranges when
// the SDK finds nothing to delete.
TEST_P(Acls, AnIpv4EntryThatTheSdkDoesNotAddFailsWithItsAnswerAndItsDeleteStillReachesTheSdk) {
  // A positive result rather than an error code: it checks that the caller tests for other than 0,
  // not for less than 0, and hands the value on unchanged.
  inject({.function = "dnxsdk_ipv4_acl_field_group_entry_add", .result = 1});
  EXPECT_EQ(card.create(full_ipv4_entry(10)), 1);
  EXPECT_THAT(tcam(), IsEmpty());
  // Both ranges were taken before the add, so the failed create must have released them already.
  EXPECT_THAT(hw::port_range.entries(0), IsEmpty());
  calls();
  EXPECT_EQ(card.remove(entry()), result_ok);
  // All ones is the id of an entry that was never added, and the delete passes it on as it is.
  EXPECT_THAT(calls_to("dnxsdk_ipv4_acl_field_group_entry_delete"),
              ElementsAre(Called("dnxsdk_ipv4_acl_field_group_entry_delete", {{"entry_id", 0xFFFFFFFF}})));
  EXPECT_THAT(card.leftovers(), IsEmpty());

  ASSERT_EQ(card.create(full_ipv4_entry(10)), result_ok);
  // The fault takes the place of the real delete. The entry therefore stays in the TCAM, while the
  // record and its ranges go and the caller is told of success.
  inject({.function = "dnxsdk_ipv4_acl_field_group_entry_delete", .result = 1});
  EXPECT_EQ(card.remove(entry()), result_ok);
  EXPECT_THAT(tcam(), SizeIs(1));
  EXPECT_THAT(hw::port_range.entries(0), IsEmpty());
}

// So does a scale entry, on its add and on its policer's id, and it leaves nothing behind.
TEST_P(Acls, AScaleEntryFailsOnAnyAnswerButZeroOfItsAddOrPolicerId) {
  // The two calls fail at different depths: at the policer's id there is little to undo, at the
  // add there are also the policer, the range and the VRF reference.
  for (const char* function : {"dnxsdk_global_policer_id_req", "dnxsdk_hybrid_int_entry_add"}) {
    SCOPED_TRACE(function);
    inject({.function = function, .result = 1});
    EXPECT_EQ(card.create(full_scale_entry(10)), 1);
    lift_faults();
    EXPECT_THAT(tcam(), IsEmpty());
    EXPECT_EQ(card.remove(entry<srv_scaleacl_st>()), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
  EXPECT_EQ(hw::global_policer_ids.bad_frees(), 0);
}

TEST_P(Acls, AnEntryWithoutACounterStaysUntilItsRetryReplacesIt) {
  hw::counter_ids.set_capacity(0);
  EXPECT_EQ(card.create(full_ipv4_entry(10)), 0x4F9C3C00);
  // The create reports the missing counter, but the entry is kept in the TCAM without being
  // active.
  EXPECT_THAT(tcam(), ElementsAre(Has({{"installed", 0}})));

  hw::counter_ids.set_capacity(1);
  EXPECT_EQ(card.retry(entry()), result_ok);
  // One entry, not two: the retry has replaced the waiting entry by one that names its counter.
  EXPECT_THAT(tcam(), ElementsAre(Has({{"installed", 1}, {"counter", 0x8000}})));
  card.remove(entry());
  EXPECT_THAT(card.leftovers(), IsEmpty());

  // So does one whose statistics object finds no memory, and the operator is told of both.
  inject({.function = "vog_obj_ctor"});
  EXPECT_EQ(card.create(entry()), 0x4F9C3C00);
  EXPECT_THAT(tcam(), ElementsAre(Has({{"installed", 0}})));
  EXPECT_THAT(messages(), ElementsAre(testing::HasSubstr("IPv4 ACL"), testing::HasSubstr("IPv4 ACL")));
}

// An entry holds one reference to the VRF it redirects to, taken before the old one goes, and that VRF's FEC on its
// own NPU.
TEST_P(Acls, AnEntryHoldsOneReferenceToTheVrfItRedirectsToAndItsFecOnItsNpu) {
  // A VRF without a redirect record counts as 0, so the test need not know whether the record is
  // deleted with its last reference.
  const auto references = [&](uint32_t vrf) -> uint32_t {
    const srv_redirectvrf_st* redirect = card.find(srv_redirectvrf_st({.vrf_id = vrf}));
    return redirect != nullptr ? redirect->client_refcount[0] : 0;
  };
  // The FEC is looked up at index 1 because the entry is on NPU 1. Using another NPU than 0 shows
  // up a wrong index.
  const auto fec_of = [&](uint32_t vrf) { return card.stored(srv_redirectvrf_st({.vrf_id = vrf})).fec_id[1]; };
  srv_ipacl_st ace({.npu_id = 1, .acl_id = 5, .sequence = 10});
  ace.forward_action.set(2);
  ace.vrf_id.set(10);
  ASSERT_EQ(card.create(ace), result_ok);
  EXPECT_EQ(references(10), 1);
  EXPECT_EQ(card.stored(ace).vrf_fec, fec_of(10));

  ace.vrf_id.set(20);
  ASSERT_EQ(card.update(ace), result_ok);
  EXPECT_EQ(references(10), 0);
  EXPECT_EQ(references(20), 1);
  EXPECT_EQ(card.stored(ace).vrf_fec, fec_of(20));
  // The same update again: taking the new reference and dropping the old one both concern VRF 20,
  // and the count must end at 1, neither 2 nor 0.
  ASSERT_EQ(card.update(ace), result_ok);
  EXPECT_EQ(references(20), 1);

  // Turning to a next hop ends the redirect, so the reference goes and the object forgets the FEC.
  ace.forward_action.set(1);
  ace.nh_fec.set(77);
  ASSERT_EQ(card.update(ace), result_ok);
  EXPECT_EQ(references(20), 0);
  EXPECT_FALSE(card.stored(ace).vrf_fec.is_set());
  EXPECT_EQ(card.stored(ace).vrf_fec, 0);
  card.remove(ace);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A second entry with the same source range shares the first one's checker; its count is traced under the ACL's own
// event point, with the range and the new count.
TEST_P(Acls, ASharedRangeIsCountedUnderTheAclsEventPoint) {
  // Two entries of one ACL that differ only in their sequence, so they ask for the same range
  // 1000-2000.
  const auto ranged = [](uint32_t sequence) {
    srv_ipacl_st ace = entry(5, sequence);
    ace.src_range.set({1000, 2000});
    return ace;
  };
  ASSERT_EQ(card.create(ranged(10)), result_ok);
  // Drops the traces of the first create, which takes the range as its first user.
  traces();
  ASSERT_EQ(card.create(ranged(20)), result_ok);
  const uint32_t range_id = hw::port_range.entries(0).at(0).number("range_id");
  // Still one range in the hardware after the second create; the two entries share it.
  EXPECT_THAT(hw::port_range.entries(0), SizeIs(1));
  EXPECT_EQ(card.stored(ranged(20)).src_range_id, range_id);
  const std::vector<services::Trace> counted = traces();
  const uint32_t trans = card.stored(ranged(20)).trans_id;
  EXPECT_THAT(counted,
              Contains(Traced("VOG_IPACL_EVENT__", {0, trans, /*direction=*/0, 1000, 2000, range_id, /*users=*/2})));
  // Sharing a range is normal and must not be reported as an error.
  EXPECT_THAT(counted, Not(Contains(testing::Field("point", &services::Trace::point, "VOG_IPACL_ERROR__"))));
}

TEST_P(Acls, AnUpdateTakesTheVrfThatTheCreateCouldNot) {
  // The fault names no function, so the test does not depend on which call of the create it hits.
  // That is why the answer is only compared with success.
  inject({});
  EXPECT_NE(card.create(full_ipv4_entry(10)), result_ok);
  // The request has only the key. The redirect to VRF 10 comes from the object that the failed
  // create left, and the new entry must carry that VRF's FEC.
  EXPECT_EQ(card.update(entry()), result_ok);
  EXPECT_THAT(tcam(), ElementsAre(Has({{"fec", card.stored(entry()).vrf_fec.get()}})));
  card.remove(entry());
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Each member goes to the lookup group and key kind of its table, side and family, with its key as the record holds it.
TEST_P(Acls, ListMembersGoToTheGroupAndKeyKindOfTheirTableSideAndFamily) {
  // Creates one member in an otherwise empty TCAM, checks the arguments of the add and the name of
  // the key field, and removes it for the next one. The family is passed on only by port members,
  // as 4 or 6; prefix members leave it at 0.
  const auto expect_member = [&](const auto& member, int64_t group, int64_t key_kind, int64_t is_ipv4,
                                 std::string_view key, int64_t family = 0) {
    SCOPED_TRACE(testing::Message() << "group " << group);
    calls();
    ASSERT_EQ(card.create(member), result_ok);
    EXPECT_THAT(
        calls_to("dnxsdk_compr_encoding_elk_entry_add"),
        ElementsAre(Called(
            "dnxsdk_compr_encoding_elk_entry_add",
            {{"list_id", 7}, {"group", group}, {"key_kind", key_kind}, {"is_ipv4", is_ipv4}, {"family", family}})));
    const std::vector<Values> entries = tcam();
    ASSERT_THAT(entries, SizeIs(1));
    EXPECT_NE(entries[0].find(key), nullptr) << key;
    ASSERT_EQ(card.remove(member), result_ok);
  };
  // The record holds IPv4 prefixes in network order, hence the htonl.
  const ipv4_match_t ipv4{htonl(0x0A010000), htonl(0xFFFF0000)};
  srv_ipaclprefix_st source({.list_id = 7, .side = 0, .prefix = ipv4});
  expect_member(source, 119, 0, 1, "src_ipv4");
  srv_ipaclprefix_st destination({.list_id = 7, .side = 1, .prefix = ipv4});
  // The member itself says whether it uses the second generation's groups. The expected groups are
  // therefore the same whichever card the test runs on.
  destination.gen2_groups.set(1);
  expect_member(destination, 141, 1, 1, "dst_ipv4");

  const ipv6_match_t ipv6{ipv6_bytes("2001:db8::"), ipv6_bytes("ffff:ffff::")};
  srv_ip6aclprefix_st source6({.list_id = 7, .side = 0, .prefix = ipv6});
  expect_member(source6, 121, 2, 0, "src_ipv6");
  srv_ip6aclprefix_st destination6({.list_id = 7, .side = 1, .prefix = ipv6});
  destination6.gen2_groups.set(1);
  expect_member(destination6, 144, 3, 0, "dst_ipv6");

  const match16_t port{80, 0xFFFF};
  // Ports use one key kind for each side, 4 for source and 5 for destination, and is_ipv4 tells
  // the families apart. Prefixes have a kind for each side and family, 0 to 3.
  expect_member(srv_ipaclport_st({.list_id = 7, .side = 0, .family = 4, .port = port}), 123, 4, 1, "src_port", 4);
  srv_ipaclport_st source_port6({.list_id = 7, .side = 0, .family = 6, .port = port});
  source_port6.gen2_groups.set(1);
  expect_member(source_port6, 145, 4, 0, "src_port", 6);
  expect_member(srv_ipaclport_st({.list_id = 7, .side = 1, .family = 6, .port = port}), 125, 5, 0, "dst_port", 6);
}

TEST_P(Acls, PortListsAreInstalledInOrderButForDestinationPorts) {
  card.create(srv_ipaclport_st({.list_id = 1, .side = 1, .family = 4}));
  // The destination member is in group 125, which then does not appear among the groups that the
  // end of the batch installs.
  EXPECT_THAT(tcam(), ElementsAre(Has({{"group", 125}})));
  calls();
  card.end_batch();
  std::vector<int64_t> groups;
  // The last call of the batch has no group and is recorded as 0: it is the synchronisation that
  // follows the installs.
  for (const asic::JournalEntry& call : calls()) groups.push_back(call.arguments.number("group"));
  EXPECT_EQ(groups,
            (generation() == 2 ? std::vector<int64_t>{124, 123, 145, 142, 0} : std::vector<int64_t>{124, 123, 0}));
}

// Any answer but 0 of the lookup's add or delete fails it. A member's delete asks the SDK also when it has no entry;
// only the IPv6 prefix table answers a failed delete, and keeps its member for the repeat.
TEST_P(Acls, AListMemberFailsOnAnyAnswerButZeroOfItsAddOrDelete) {
  const srv_ipaclprefix_st prefix({.list_id = 7, .prefix = {ipv4("10.1.0.0"), ipv4("255.255.0.0")}});
  const srv_ip6aclprefix_st prefix6({.list_id = 7, .prefix = {ipv6_bytes("2001:db8::"), ipv6_bytes("ffff:ffff::")}});
  const srv_ipaclport_st port({.list_id = 7, .family = 4, .port = {80, 0xFFFF}});
  const std::string add = "dnxsdk_compr_encoding_elk_entry_add";
  const std::string deletion = "dnxsdk_compr_encoding_elk_entry_delete";

  inject({.function = add, .result = 1});
  EXPECT_EQ(card.create(prefix6), 1);
  EXPECT_THAT(tcam(), IsEmpty());
  calls();
  EXPECT_EQ(card.remove(prefix6), 0x4F9C1400);  // the SDK finds no entry
  // A member without an entry asks with id 0, while an ACL entry in that position asks with
  // 0xFFFFFFFF.
  EXPECT_THAT(calls_to(deletion), ElementsAre(Called(deletion, {{"entry_id", 0}})));
  EXPECT_THAT(card.leftovers(), IsEmpty());

  for (const auto& [member, delete_result] : std::initializer_list<std::pair<const framework::Record&, tuk_gulvatno>>{
           {prefix, result_ok}, {prefix6, 1}, {port, result_ok}}) {
    ASSERT_EQ(card.create(member), result_ok);
    // The fault answers the next delete only, which is why the second remove below can succeed.
    inject({.function = deletion, .result = 1});
    EXPECT_EQ(card.remove(member), delete_result);
    // All three members leave their entry in the TCAM, as the injected answer replaced the real
    // delete.
    EXPECT_THAT(tcam(), SizeIs(1));
    if (delete_result != result_ok) {
      EXPECT_EQ(card.remove(member), result_ok);
    }
    // Takes out of the hardware what the failed delete left, so that the next member starts with
    // an empty TCAM.
    hw::tcam_entry.erase_where(0, {});
  }

  // An entry that cannot be installed is deleted again: the member does not learn its id.
  if (generation() == 2) {
    // Compared at the end instead of expecting nothing: the members deleted above may have left
    // something behind.
    const std::vector<services::Item> held = card.leftovers();
    inject({.function = "dnxsdk_acl_field_entry_install"});
    EXPECT_EQ(card.create(port), injected_failure);
    EXPECT_THAT(tcam(), IsEmpty());
    card.remove(port);
    EXPECT_EQ(card.leftovers(), held);
  }
}

// The end of a batch installs the groups in order, then synchronises the lookup; any answer but 0 ends it there.
TEST_P(Acls, AListTablesEndOfBatchStopsAtItsFirstFailure) {
  const bool gen2 = generation() == 2;
  // `steps` are the calls that must be made, up to and including the one that fails. Function
  // \"none\" matches no call, so the first case shows the full run. In the third, the second
  // install answers 1: groups 124 and 123 are tried and the rest is not.
  const struct {
    services::Fault fault;
    tuk_gulvatno expected;
    std::vector<std::string> steps;
  } cases[] = {
      {{.function = "none"},
       result_ok,
       gen2 ? std::vector<std::string>{"124", "123", "145", "142", "sync"}
            : std::vector<std::string>{"124", "123", "sync"}},
      {{.function = "dnxsdk_compr_encoding_elk_group_install"}, injected_failure, {"124"}},
      {{.function = "dnxsdk_compr_encoding_elk_group_install", .nth = 2, .result = 1}, 1, {"124", "123"}},
      {{.function = "dnxsdk_compr_encoding_elk_dma_sync", .result = 1},
       1,
       gen2 ? std::vector<std::string>{"124", "123", "145", "142", "sync"}
            : std::vector<std::string>{"124", "123", "sync"}},
  };
  uint16_t list_id = 1;
  for (const auto& [fault, expected, steps] : cases) {
    SCOPED_TRACE(fault.function);
    // Each case has a list id of its own, so there is a new member for the batch to install,
    // whatever became of the earlier ones.
    card.create(srv_ipaclport_st({.list_id = list_id++, .family = 4}));
    calls();
    inject(fault);
    EXPECT_EQ(card.end_batch(), expected);
    lift_faults();
    std::vector<std::string> made;
    for (const asic::JournalEntry& call : calls()) {
      // Only the synchronisation has no group, so it is told apart by its name.
      made.push_back(call.function.ends_with("_sync") ? "sync" : std::to_string(call.arguments.number("group")));
    }
    EXPECT_EQ(made, steps);
  }
}

TEST_P(Acls, AMacEntryHasTheMatchesThatAreSetAndMaskedAndIsDeletedByItsIdentity) {
  srv_l2acl_st ace = entry<srv_l2acl_st>(7, 3);
  ace.ace_action.set(1);
  ace.src_mac.set(mac("02:00:00:00:00:01"));
  ace.src_mac_mask.set(mac("ff:ff:ff:ff:ff:00"));
  // A MAC address and its mask are separate fields. With the mask not set, the match is left out,
  // just as a mask of 0 leaves out the DEI below.
  ace.dst_mac.set(mac("02:00:00:00:00:02"));  // without its mask
  ace.ether_type.set({0x0800, 0xFFFF});
  ace.vlan.set({100, 0x0FFF});
  ace.cos.set({5, 0x7});
  ace.dei.set({1, 0});  // without a mask
  ASSERT_EQ(card.create(ace), result_ok);
  const asic::Names absent{"dst_mac", "dst_mac_mask", "dei", "dei_mask"};
  ASSERT_THAT(tcam(), SizeIs(1));
  for (const std::string_view name : absent) EXPECT_EQ(tcam()[0].find(name), nullptr) << name;
  EXPECT_THAT(tcam(), ElementsAre(Has({{"stage", 15},
                                       {"group", 0x30},
                                       {"acl_id", 7},
                                       {"sequence", 3},
                                       {"ace_action", 1},
                                       {"src_mac", mac("02:00:00:00:00:01")},
                                       {"src_mac_mask", mac("ff:ff:ff:ff:ff:00")},
                                       {"ether_type", 0x0800},
                                       {"ether_type_mask", 0xFFFF},
                                       {"vlan", 100},
                                       {"vlan_mask", 0x0FFF},
                                       {"cos", 5},
                                       {"cos_mask", 7},
                                       {"installed", 1}})));
  // The object keeps the second value that the add answers.
  EXPECT_EQ(card.stored(ace).ace_priority, tcam()[0].number("priority"));
  // Counted as an ingress IPv4 entry.
  EXPECT_NE(card.find(srv_ingaclstats_st({.type = 21, .npu_id = 0, .acl_id = 7, .sequence = 3, .direction = 0})),
            nullptr);

  // Read before the delete, because the object is gone afterwards and the journal must show this
  // id.
  const uint32_t entry_id = card.stored(ace).ace_entry_id;
  calls();
  EXPECT_EQ(card.remove(ace), result_ok);
  // The delete names the entry by ACL, sequence, action and id, and passes none of the matches
  // that the create had set.
  EXPECT_THAT(calls_to("dnxsdk_l2_acl_field_group_entry_delete"),
              ElementsAre(Called("dnxsdk_l2_acl_field_group_entry_delete", {{"key_flags", 0x30},
                                                                            {"trans", 0},
                                                                            {"npu", 0},
                                                                            {"acl_id", 7},
                                                                            {"sequence", 3},
                                                                            {"ace_action", 1},
                                                                            {"ace_action_valid", 0},
                                                                            {"entry_id", entry_id},
                                                                            {"has_matches", 0}})));
  EXPECT_THAT(card.leftovers(), IsEmpty());

  // The reverse of the entry above: the destination address and the DEI are now masked, and the
  // source address, Ethernet type and VLAN are not.
  srv_l2acl_st other = entry<srv_l2acl_st>(7, 4);
  other.src_mac.set(mac("02:00:00:00:00:01"));  // without its mask
  other.dst_mac.set(mac("02:00:00:00:00:02"));
  other.dst_mac_mask.set(mac("ff:ff:ff:ff:ff:ff"));
  other.dei.set({1, 1});
  other.ether_type.set({0x86DD, 0});  // without a mask
  other.vlan.set({200, 0});
  ASSERT_EQ(card.create(other), result_ok);
  EXPECT_THAT(tcam(), ElementsAre(Has({{"dst_mac", mac("02:00:00:00:00:02")},
                                       {"dst_mac_mask", mac("ff:ff:ff:ff:ff:ff")},
                                       {"dei", 1},
                                       {"dei_mask", 1}})));
  for (const std::string_view name : {"src_mac", "ether_type", "vlan"})
    EXPECT_EQ(tcam()[0].find(name), nullptr) << name;
}

TEST_P(Acls, AMacEntryNamesItsNpu) {
  // The other MAC tests use NPU 0, where a fixed NPU number would go unnoticed.
  ASSERT_EQ(card.create(srv_l2acl_st({.npu_id = 1, .acl_id = 5, .sequence = 10})), result_ok);
  EXPECT_THAT(hw::tcam_entry.entries(1), ElementsAre(Has({{"acl_id", 5}, {"installed", 1}})));
  EXPECT_EQ(card.remove(srv_l2acl_st({.npu_id = 1, .acl_id = 5, .sequence = 10})), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(Acls, AMacEntryOrGroupThatTheSdkDoesNotAddFailsWithItsAnswer) {
  // As for IPv4 entries, a positive answer of the add is a failure and is handed on as it is.
  inject({.function = "dnxsdk_l2_acl_field_group_entry_add", .result = 1});
  EXPECT_EQ(card.create(entry<srv_l2acl_st>()), 1);
  EXPECT_THAT(tcam(), IsEmpty());
  calls();
  EXPECT_EQ(card.remove(entry<srv_l2acl_st>()), result_ok);
  // The delete is asked of the SDK even for an entry that it never added.
  EXPECT_THAT(calls_to("dnxsdk_l2_acl_field_group_entry_delete"),
              ElementsAre(Called("dnxsdk_l2_acl_field_group_entry_delete", {{"entry_id", 0xFFFFFFFF}})));
  EXPECT_THAT(card.leftovers(), IsEmpty());

  EXPECT_EQ(card.create(entry<srv_l2acl_st>()), result_ok);
  inject({.function = "dnxsdk_l2_acl_field_group_install", .result = 1});
  EXPECT_EQ(card.end_batch(), 1);
  // A new entry, so that the next end of batch has a group to install. The first one failed on a
  // positive answer, this one fails on a negative one.
  card.create(entry<srv_l2acl_st>(5, 11));
  inject({.function = "dnxsdk_l2_acl_field_group_install"});
  EXPECT_EQ(card.end_batch(), injected_failure);
  card.create(entry<srv_l2acl_st>(5, 12));
  // The earlier failures do not stick: the third batch succeeds.
  EXPECT_EQ(card.end_batch(), result_ok);
}

// A MAC or scale entry whose counter fails but for exhaustion still filters, and answers the counter's failure; one
// that cannot be installed is deleted.
TEST_P(Acls, AMacOrScaleEntryFiltersWithoutItsCounterButNotWithoutItsInstall) {
  const auto expect_kept_without_counter = [&](const framework::Record& request) {
    // The counter exists but cannot be attached to the entry. That is treated as less serious than
    // an empty pool, where the entry would be refused.
    inject({.function = "dnxsdk_acl_stats_add"});
    EXPECT_EQ(card.create(request), injected_failure);
    lift_faults();
    // Installed although the create reported a failure, so a caller must not take the code to mean
    // that nothing filters.
    EXPECT_THAT(tcam(), ElementsAre(Has({{"installed", 1}})));
    EXPECT_EQ(tcam()[0].find("counter"), nullptr);
    card.remove(request);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  };
  expect_kept_without_counter(entry<srv_l2acl_st>());
  expect_kept_without_counter(entry<srv_scaleacl_st>());

  // The two tables install through different SDK functions, so each caller names the one that its
  // table uses.
  const auto expect_deleted = [&](const framework::Record& request, const char* install) {
    inject({.function = install});
    EXPECT_EQ(card.create(request), injected_failure);
    lift_faults();
    EXPECT_THAT(tcam(), IsEmpty());
    card.remove(request);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  };
  expect_deleted(entry<srv_l2acl_st>(), "dnx_filter_field_entry_install");
  // The full entry also has a range, a policer and a VRF reference, and all of them must be given
  // back when the install fails.
  expect_deleted(full_scale_entry(10), "dnxsdk_acl_field_entry_install");
}

// Without the stage's field processor the first generation installs the entries with their group.
TEST_P(Acls, AMacEntryWaitsForTheEndOfTheBatchOnlyOnTheFirstGenerationWithoutItsFieldProcessor) {
  // Bit 15 disables the field processor of stage 15, where MAC entries are.
  setting::fp_disabled_stages.set(1 << 15);
  EXPECT_EQ(card.create(entry<srv_l2acl_st>()), result_ok);
  EXPECT_THAT(tcam(), ElementsAre(Has({{"installed", generation() == 2}})));
  // The object knows its entry at once, even while that entry still waits to be installed.
  EXPECT_EQ(card.stored(entry<srv_l2acl_st>()).ace_entry_id, tcam()[0].number("entry_id"));
  calls();
  card.end_batch();
  // The waiting entry is installed through its group, not by a call of its own.
  EXPECT_THAT(calls_to("dnx_filter_field_entry_install"), IsEmpty());
  EXPECT_THAT(tcam(), ElementsAre(Has({{"installed", 1}})));
}

// Compares the addresses of the fields, so moving one of them in the struct breaks the test. A
// field that is added without being listed here is not noticed. std::less orders pointers totally,
// which the plain operator does not promise.
TEST(MacAclObject, KeepsItsFieldsInTheirOrder) {
  const srv_l2acl_st ace;
  const std::vector<const void*> fields{
      &ace.npu_id,       &ace.acl_id,       &ace.sequence,         &ace.ace_action, &ace.src_mac, &ace.src_mac_mask,
      &ace.dst_mac,      &ace.dst_mac_mask, &ace.ether_type,       &ace.cos,        &ace.dei,     &ace.entry_option,
      &ace.ace_priority, &ace.ace_entry_id, &ace.stats_programmed, &ace.vlan};
  EXPECT_TRUE(std::ranges::is_sorted(fields, std::less<>()));
}

// Lists the IPv4 fields in the order of their addresses, match and result fields mixed. A new
// field belongs in this list at the place where the struct has it.
TEST(Ipv4AclObject, KeepsItsFieldsInTheirOrder) {
  const srv_ipacl_st ace;
  const std::vector<const void*> fields{&ace.npu_id,
                                        &ace.acl_id,
                                        &ace.sequence,
                                        &ace.ace_action,
                                        &ace.forward_action,
                                        &ace.protocol,
                                        &ace.src_address,
                                        &ace.dst_address,
                                        &ace.tcp_flags,
                                        &ace.fragment_type,
                                        &ace.aux_match,
                                        &ace.dscp,
                                        &ace.src_port,
                                        &ace.dst_port,
                                        &ace.src_range,
                                        &ace.dst_range,
                                        &ace.src_range_id,
                                        &ace.dst_range_id,
                                        &ace.icmp,
                                        &ace.packet_length,
                                        &ace.nh_fec,
                                        &ace.vrf_id,
                                        &ace.vrf_fec,
                                        &ace.direction,
                                        &ace.match_option,
                                        &ace.rif_option,
                                        &ace.direction_value,
                                        &ace.direction_option,
                                        &ace.stats_option,
                                        &ace.special_action,
                                        &ace.action_value,
                                        &ace.ace_priority,
                                        &ace.ace_entry_id,
                                        &ace.exem_ace_uid,
                                        &ace.stats_programmed,
                                        &ace.verify_request,
                                        &ace.entry_option,
                                        &ace.byte_match,
                                        &ace.result_value,
                                        &ace.user_matches,
                                        &ace.egress_stats_word,
                                        &ace.intf_rif};
  EXPECT_TRUE(std::ranges::is_sorted(fields, std::less<>()));
}

// The match fields lie among these, in an order of their own.
TEST(ScaleAclObject, KeepsItsNamedFieldsInTheirOrder) {
  // Only the fields that are not matches are listed, so this does not fix where the match fields
  // are.
  const srv_scaleacl_st ace;
  const std::vector<const void*> fields{
      &ace.npu_id,           &ace.acl_id,         &ace.is_ipv4,      &ace.sequence,           &ace.ace_action,
      &ace.forward_action,   &ace.dst_range,      &ace.dst_range_id, &ace.ipv4_nh_fec,        &ace.ipv6_nh_fec,
      &ace.vrf_id,           &ace.vrf_fec,        &ace.direction,    &ace.ace_priority,       &ace.ace_entry_id,
      &ace.stats_programmed, &ace.verify_request, &ace.police_rate,  &ace.storm_control_kind, &ace.policer_id};
  EXPECT_TRUE(std::ranges::is_sorted(fields, std::less<>()));
}

// The three tables do not share one layout: IPv4 prefixes have the priority before the prefix,
// IPv6 prefixes after it, and ports have their family before their side.
TEST(ListMemberObjects, KeepTheirFieldsInTheirOrder) {
  const srv_ipaclprefix_st prefix;
  const srv_ip6aclprefix_st prefix6;
  const srv_ipaclport_st port;
  for (const std::vector<const void*>& fields :
       {std::vector<const void*>{&prefix.npu_id, &prefix.list_id, &prefix.side, &prefix.priority, &prefix.prefix,
                                 &prefix.result, &prefix.entry_id, &prefix.gen2_groups},
        {&prefix6.npu_id, &prefix6.list_id, &prefix6.side, &prefix6.prefix, &prefix6.priority, &prefix6.result,
         &prefix6.entry_id, &prefix6.gen2_groups},
        {&port.npu_id, &port.list_id, &port.qualifier_selector, &port.family, &port.side, &port.port, &port.priority,
         &port.result, &port.entry_id, &port.gen2_groups}}) {
    EXPECT_TRUE(std::ranges::is_sorted(fields, std::less<>()));
  }
}

// Checks that compare an installed entry with the object that made it. The card is of the first
// generation, the only one that can read back. The global record of NPU 0 is created first because
// a check looks up the TCAM key format there and fails without it.
class ReadBacks : public testing::Test {
 protected:
  ReadBacks() { card.create(srv_global_st({.npu_id = 0})); }

  template <class Ace>
  tuk_gulvatno verify(const Ace& ace) {
    // The request has only the key and the verify flag. With that flag an update does not write
    // the entry but checks it, so the fields of `ace` itself play no part.
    Ace request(ace.get_key());
    request.verify_request.set(1);
    return card.update(request);
  }

  // Changes the hardware without the knowledge of the objects. The empty filter means every entry
  // of NPU 0, and a name that an entry lacks is added to it.
  static void alter(const Values& values) {
    hw::tcam_entry.change_where(0, {}, [&](Values& held) { held.merge(values); });
  }

  // Takes one value out of every entry of NPU 0 by building it anew without that name, which shows
  // how a check deals with a field that cannot be found.
  static void drop(std::string_view name) {
    hw::tcam_entry.change_where(0, {}, [&](Values& held) {
      Values kept;
      for (const auto& [held_name, value] : held) {
        if (held_name != name) kept.set(held_name, value);
      }
      held = kept;
    });
  }

  // The check passes, and fails with `code` while any one of the values is in the entry.
  void expect_detects(const std::function<tuk_gulvatno()>& check, const Values& wrong_values, tuk_gulvatno code) {
    // There must be exactly one entry on NPU 0, both for this line and for the comparison below.
    const Values sound = tcam().at(0);
    EXPECT_EQ(check(), result_ok);
    // The check may make a temporary entry, but must leave the TCAM as it found it.
    EXPECT_THAT(tcam(), ElementsAre(sound));
    for (const auto& [name, value] : wrong_values) {
      // One wrong value at a time, so that each is detected by itself. The entry is restored
      // before the next.
      alter({{name, value}});
      EXPECT_EQ(check(), code) << name;
      hw::tcam_entry.change_where(0, {}, [&](Values& held) { held = sound; });
    }
  }

  Card card{{.generation = 1}};
};

TEST_F(ReadBacks, BothMethodsSeeEveryFieldOfAnIpv4Entry) {
  srv_ipacl_st ace = entry();
  ace.protocol.set({1, 0xFF});
  ace.src_address.set({ipv4("10.1.0.0"), ipv4("255.255.0.0")});
  ace.dst_address.set({ipv4("10.2.0.1"), ipv4("255.255.255.255")});
  ace.tcp_flags.set({2, 0x12});
  ace.dscp.set({46, 0x3F});
  ace.icmp.set({0x0800, 0xFF00});
  ace.dst_port.set({80, 0xFFFF});
  ace.packet_length.set({0x0100, 0xFF00});
  ace.dst_range.set({1, 2});
  ace.forward_action.set(1);
  ace.nh_fec.set(77);
  card.create(ace);
  // Each value differs from what the entry holds: the tag of ACL 5 is 10, not 12, the next hop is
  // 77, not 78. The fragment and special action are not in the entry at all, so a check must also
  // notice what was added.
  const Values wrong{{"priority", 1},  {"protocol", 6}, {"src_ipv4", 0x010A}, {"dst_ipv4_mask", 0},
                     {"tcp_flags", 0}, {"dscp", 0},     {"fragment", 3},      {"src_port", 0},
                     {"dst_port", 81}, {"acl_id", 12},  {"packet_length", 1}, {"special_action", 1},
                     {"fec", 78}};
  expect_detects([&] { return verify(ace); }, wrong, code_of(BCM_E_FAIL));
  // With the field processor of stage 2 disabled, the check no longer compares with a temporary
  // twin but reads the entry field by field. The same wrong values must be found, under another
  // code.
  setting::fp_disabled_stages.set(1 << 2);
  expect_detects([&] { return verify(ace); }, wrong, 0x4F9C3E00);

  // With the entry gone, both methods give the same answer, and neither may leave a temporary
  // entry.
  hw::tcam_entry.erase_where(0, {});
  EXPECT_EQ(verify(ace), 0x4F9C1400);
  setting::fp_disabled_stages.set(0);
  EXPECT_EQ(verify(ace), 0x4F9C1400);
  EXPECT_THAT(tcam(), IsEmpty());
}

TEST_F(ReadBacks, APlainUpdateRepairsAnAlteredEgressEntry) {
  setting::fp_disabled_stages.set(1 << 3);
  srv_ipacl_st ace = entry();
  ace.direction.set(1);
  ace.protocol.set({6, 0xFF});
  card.create(ace);
  // On the first generation an egress entry is installed only here, and the repair below starts
  // from an installed entry.
  card.end_batch();
  expect_detects([&] { return verify(ace); }, {{"ace_action", 1}}, 0x4F9C3E00);

  alter({{"protocol", 17}});
  EXPECT_EQ(verify(ace), 0x4F9C3E00);
  calls();
  // The request names only the key, so the protocol 6 that returns to the hardware comes from the
  // stored object.
  EXPECT_EQ(card.update(entry()), result_ok);
  EXPECT_THAT(calls_to("dnx_filter_field_entry_install"),
              ElementsAre(Called("dnx_filter_field_entry_install", {{"stage", 3}, {"flags", 0}})));
  EXPECT_THAT(tcam(), ElementsAre(Has({{"protocol", 6}, {"installed", 1}})));
  EXPECT_EQ(verify(ace), result_ok);

  // The entry is checked against the object that made it, whatever else the request says.
  srv_ipacl_st request(ace.get_key());
  request.verify_request.set(1);
  // The entry has protocol 6. If the check used the request's 17, it would report a difference.
  request.protocol.set({17, 0xFF});
  EXPECT_EQ(card.update(request), result_ok);
}

TEST_F(ReadBacks, OnlyEgressIpv6EntriesPassFieldByField) {
  // Bits 4 and 5, the ingress and the egress stage of IPv6 entries.
  setting::fp_disabled_stages.set(0x30);
  auto ace = entry<srv_ip6acl_st>();
  ace.src_address.set({.value = {0x20, 0x01}, .mask = {0xFF, 0xFF}});
  ace.traffic_class.set({0xB8, 0xFC});
  ace.src_port.set({22, 0xFFFF});
  ace.dst_port.set({443, 0xFF00});
  ace.egress_match.set(0x123);
  ace.egress_match_mode.set(1);
  card.create(ace);
  // The entry is at ingress here, so it cannot be checked field by field, and the answer is not
  // that of a difference.
  EXPECT_EQ(verify(ace), 0x2F908002);

  // The same record moves to egress. Its match 0x123 with mode 1 then arrives as 0xC123 under
  // 0xBFFF, so bit 14 is written but not compared.
  ace.direction.set(1);
  card.update(ace);
  EXPECT_THAT(tcam(), ElementsAre(Has({{"egress_match", 0xC123}, {"egress_match_mask", 0xBFFF}})));
  expect_detects([&] { return verify(ace); },
                 {{"priority", 1},
                  {"src_ipv6", "2002::"},
                  {"traffic_class", 0},
                  {"src_port", 23},
                  {"dst_port_mask", 0xFFFF},
                  {"egress_match", 0xC124}},
                 0x4F9C3E00);
  // A next header that the object does not ask for.
  const Values sound = tcam().at(0);
  // Value and mask together, since a value without a mask would match nothing and might be no
  // difference.
  alter({{"protocol", 6}, {"protocol_mask", 0xFF}});
  EXPECT_EQ(verify(ace), 0x4F9C3E00);
  hw::tcam_entry.change_where(0, {}, [&](Values& held) { held = sound; });
  // The traffic class must be read; the egress match only counts as absent.
  inject({.function = "dnx_filter_qualify_data_get", .result = BCM_E_CONFIG});
  EXPECT_EQ(verify(ace), code_of(BCM_E_CONFIG));
  // The second such read is that of the egress match. Its error is turned into the answer for a
  // missing field, while the first one's error comes back as it is.
  inject({.function = "dnx_filter_qualify_data_get", .nth = 2, .result = BCM_E_CONFIG});
  EXPECT_EQ(verify(ace), 0x4F9C1400);
}

// The temporary twin of an IPv6 entry and its comparison name the group of the entry's direction, whatever the
// generation calls its egress group.
TEST_F(ReadBacks, AnIpv6TwinNamesTheGroupOfItsDirection) {
  for (const uint8_t direction : {0, 1}) {
    // A sequence for each direction, as the first entry is still on the card when the second is
    // created.
    auto ace = entry<srv_ip6acl_st>(5, 10 + direction);
    ace.direction.set(direction);
    card.create(ace);
    calls();
    EXPECT_EQ(verify(ace), result_ok);
    // 0x10 for egress and 0x20 for ingress.
    const int64_t key_flags = direction != 0 ? 0x10 : 0x20;
    EXPECT_THAT(calls_to("dnx_filter_verify_fp_entry"),
                ElementsAre(Called("dnx_filter_verify_fp_entry", {{"group", key_flags}})));
  }
}

// A scale entry's twin and comparison name the ingress group of its family, for egress entries too.
TEST_F(ReadBacks, AScaleTwinNamesTheIngressGroupOfItsFamily) {
  for (const bool is_ipv4 : {true, false}) {
    // Gives sequence 11 to the IPv4 entry and 10 to the IPv6 one, so that both can be on the card.
    auto ace = entry<srv_scaleacl_st>(5, 10 + is_ipv4);
    ace.is_ipv4.set(is_ipv4);
    // Set for both families: the expected groups 0x36 and 0x37 are the ingress ones all the same.
    ace.direction.set(1);
    card.create(ace);
    calls();
    EXPECT_EQ(verify(ace), result_ok);
    EXPECT_THAT(calls_to("dnx_filter_verify_fp_entry"),
                ElementsAre(Called("dnx_filter_verify_fp_entry", {{"group", is_ipv4 ? 0x36 : 0x37}})));
  }
}

TEST_F(ReadBacks, TheActionsOfAnEgressIpv6EntryMustBeRead) {
  setting::fp_disabled_stages.set(1 << 5);
  auto ace = entry<srv_ip6acl_st>();
  ace.direction.set(1);
  card.create(ace);
  EXPECT_EQ(verify(ace), result_ok);
  // An action that the entry should not have is reported as a difference, whereas a wrong permit
  // or deny below comes back as a read error.
  alter({{"action_0x108", 1}});
  EXPECT_EQ(verify(ace), 0x4F9C3E00);
  alter({{"action_0x108", 0}, {"ace_action", 1}});
  EXPECT_EQ(verify(ace), code_of(BCM_E_CONFIG));

  // The same two steps for a deny: it passes as made, and fails once the hardware says permit.
  ace.ace_action.set(1);
  card.update(ace);
  EXPECT_EQ(verify(ace), result_ok);
  alter({{"ace_action", 0}});
  EXPECT_EQ(verify(ace), code_of(BCM_E_CONFIG));
}

// Entries as the field-by-field check sees them, when one thing of the object or of the hardware is changed.
TEST_F(ReadBacks, EachStepOfTheIpv4CheckHasItsResult) {
  // Bits 2 and 3, the ingress and the egress stage of IPv4 entries, so every check here goes field
  // by field.
  setting::fp_disabled_stages.set(0b1100);
  using Change = std::function<void(srv_ipacl_st&)>;
  const auto nothing = [](srv_ipacl_st&) {};
  // `object` changes the record before the create, and `hardware` changes the TCAM or injects a
  // fault after it. In these cases a field that is gone gives 0x4F9C1400, one that differs or was
  // not asked for 0x4F9C3E00, and a failed read its own code.
  const struct {
    const char* what;
    Change object;
    std::function<void()> hardware;
    tuk_gulvatno expected;
  } cases[] = {
      {"sound", nothing, [] {}, result_ok},
      {"priority unreadable", nothing,
       [] { inject({.function = "dnx_filter_entry_prio_get", .result = BCM_E_CONFIG}); }, code_of(BCM_E_CONFIG)},
      {"protocol missing",
       [](srv_ipacl_st& ace) {
         ace.protocol.set({6, 0xFF});
       },
       [] { drop("protocol"); }, 0x4F9C1400},
      {"protocol not asked for", nothing,
       [] {
         alter({{"protocol", 6}, {"protocol_mask", 0xFF}});
       },
       0x4F9C3E00},
      {"protocol unconfigured", nothing,
       [] { inject({.function = "dnx_filter_IpProtocol_get", .result = BCM_E_CONFIG}); }, code_of(BCM_E_CONFIG)},
      {"other fragments", nothing,
       [] {
         // Only the value 3, for non-first fragments, counts as a fragment match that nobody asked
         // for. The value 5 is passed over unless the object wants fragments.
         alter({{"fragment", 5}});
       },
       result_ok},
      {"non-first fragments not asked for", nothing,
       [] {
         alter({{"fragment", 3}});
       },
       0x4F9C3E00},
      {"non-first fragments", [](srv_ipacl_st& ace) { ace.fragment_type.set(1); }, [] {}, result_ok},
      {"non-first fragments missing", [](srv_ipacl_st& ace) { ace.fragment_type.set(1); }, [] { drop("fragment"); },
       0x4F9C1400},
      {"other fragments asked for", [](srv_ipacl_st& ace) { ace.fragment_type.set(1); },
       [] {
         alter({{"fragment", 5}});
       },
       0x4F9C3E00},
      {"source range missing",
       [](srv_ipacl_st& ace) {
         ace.src_range.set({10, 20});
       },
       [] { drop("src_range_id"); }, 0x4F9C1400},
      {"destination range missing",
       [](srv_ipacl_st& ace) {
         ace.dst_range.set({10, 20});
       },
       [] { drop("dst_range_id"); }, 0x4F9C1400},
      {"range not asked for", nothing,
       [] {
         // A range is looked for only if the object has one, so one too many is not noticed.
         alter({{"dst_range_id", 1}});
       },
       result_ok},
      {"ACL id missing", nothing, [] { drop("acl_id"); }, 0x4F9C1400},
      {"ACL id unconfigured", nothing,
       [] { inject({.function = "dnx_filter_qualify_data_get", .result = BCM_E_CONFIG}); }, code_of(BCM_E_CONFIG)},
      {"ACL id of an interface's entry", [](srv_ipacl_st& ace) { ace.intf_rif.set(9); },
       [] {
         // 12 is wrong for ACL 5, whose tag is 10. The entry has an interface, though, and its ACL
         // id is then not compared.
         alter({{"acl_id", 12}});
       },
       result_ok},
      {"packet length not asked for", nothing,
       [] {
         alter({{"packet_length", 64}, {"packet_length_mask", 0xFF}});
       },
       0x4F9C3E00},
      {"special action missing", [](srv_ipacl_st& ace) { ace.special_action.set(1); }, [] { drop("special_action"); },
       0x4F9C1400},
      {"deny without its drop", [](srv_ipacl_st& ace) { ace.ace_action.set(1); },
       [] {
         alter({{"ace_action", 0}});
       },
       0x4F9C1400},
      {"redirect missing", [](srv_ipacl_st& ace) { ace.forward_action.set(1), ace.nh_fec.set(77); },
       [] {
         alter({{"forward_action", 0}});
       },
       0x4F9C1400},
      {"redirect of a deny", [](srv_ipacl_st& ace) { ace.ace_action.set(1), ace.nh_fec.set(77); },
       [] {
         // The redirect is wrong twice over, but the entry denies, so its next hop is not looked
         // at.
         alter({{"forward_action", 1}, {"fec", 78}});
       },
       result_ok},
  };
  for (const auto& [what, object, hardware, expected] : cases) {
    SCOPED_TRACE(what);
    srv_ipacl_st ace = entry();
    object(ace);
    ASSERT_EQ(card.create(ace), result_ok);
    // Must follow the create, which would otherwise overwrite the change or meet the fault itself.
    hardware();
    EXPECT_EQ(verify(ace), expected);
    lift_faults();
    card.remove(ace);
  }

  srv_ipacl_st egress = entry();
  egress.direction.set(1);
  egress.ace_action.set(1);
  card.create(egress);
  EXPECT_EQ(verify(egress), result_ok);
  alter({{"ace_action", 0}});
  EXPECT_EQ(verify(egress), 0x4F9C1400);
  // Restores the deny, so that the snapshot taken below is of a matching entry.
  alter({{"ace_action", 1}});

  // An egress entry is not checked for what only ingress entries match on, but for its DSCP.
  const uint32_t egress_id = card.stored(egress).ace_entry_id;
  // Found by its id rather than as the first entry of the TCAM, and used to undo each change.
  const Values sound = hw::tcam_entry.find(0, {egress_id}).value();
  for (const auto& [change, expected] :
       {std::pair<Values, tuk_gulvatno>{{{"tcp_flags", 2}, {"tcp_flags_mask", 2}}, result_ok},
        {{{"fragment", 3}}, result_ok},
        {{{"src_range_id", 1}}, result_ok},
        {{{"packet_length", 64}, {"packet_length_mask", 0xFF}}, result_ok},
        {{{"dscp", 46}, {"dscp_mask", 0x3F}}, 0x4F9C3E00}}) {
    // Adds a match that the object never asked for. Four of them go unnoticed on an egress entry,
    // and only the DSCP is reported.
    hw::tcam_entry.change_where(0, {{"entry_id", egress_id}}, [&](Values& held) { held.merge(change); });
    EXPECT_EQ(verify(egress), expected) << change;
    hw::tcam_entry.change_where(0, {{"entry_id", egress_id}}, [&](Values& held) { held = sound; });
  }
}

// The temporary entry is compared and deleted again; the first failure of the three calls is the answer.
TEST_F(ReadBacks, ATemporaryEntryIsAlwaysDeletedAndTheFirstFailureAnswers) {
  const std::string add = "dnxsdk_ipv4_acl_field_group_entry_add";
  const std::string comparison = "dnx_filter_verify_fp_entry";
  const std::string deletion = "dnx_filter_field_entry_delete_v2";
  // `added` tells whether the check got past its add. If so, one comparison and one delete must
  // follow, whatever the comparison says. When both of them fail, the comparison's code is
  // answered.
  const struct {
    const char* what;
    std::vector<services::Fault> faults;
    tuk_gulvatno expected;
    bool added;
  } cases[] = {
      {"sound", {}, result_ok, true},
      {"add refused", {{.function = add}}, injected_failure, false},
      // Only a negative answer fails the add; without a temporary entry the comparison then finds none.
      {"add answering 1", {{.function = add, .result = 1}}, code_of(BCM_E_NOT_FOUND), true},
      {"different", {{.function = comparison, .result = BCM_E_FAIL}}, code_of(BCM_E_FAIL), true},
      {"delete refused", {{.function = deletion}}, injected_failure, true},
      {"different and delete refused",
       {{.function = comparison, .result = BCM_E_FAIL}, {.function = deletion}},
       code_of(BCM_E_FAIL),
       true},
  };
  const srv_ipacl_st ace = entry();
  card.create(ace);
  // The TCAM with the real entry alone, to show at the end of each case that the check has left it
  // as it was.
  const std::vector<Values> installed = tcam();
  for (const auto& [what, faults, expected, added] : cases) {
    SCOPED_TRACE(what);
    calls();
    for (const services::Fault& fault : faults) inject(fault);
    EXPECT_EQ(verify(ace), expected);
    lift_faults();
    const std::vector<asic::JournalEntry> made = calls();
    const auto count = [&](const std::string& function) {
      return std::ranges::count_if(made, [&](const asic::JournalEntry& call) { return call.function == function; });
    };
    EXPECT_EQ(count(comparison), added ? 1 : 0);
    EXPECT_EQ(count(deletion), added ? 1 : 0);
    // A refused delete leaves the temporary entry, and nothing else is changed.
    if (std::ranges::any_of(faults, [&](const services::Fault& fault) { return fault.function == deletion; })) {
      // verify_mode marks the temporary entry. Erasing exactly one shows that the refused delete
      // left it, and clears the way for the next case.
      EXPECT_EQ(hw::tcam_entry.erase_where(0, {{"verify_mode", 1}}), 1U);
    }
    EXPECT_EQ(tcam(), installed);
  }
}

// Each family's check reads the TCAM key format of its family from the system settings, and only the first time.
TEST_F(ReadBacks, TheKeyFormatOfEachFamilyIsLookedUpOnce) {
  setting::fp_disabled_stages.set(1 << 2 | 1 << 5);
  srv_ipacl_st ipv4 = entry(5, 10);
  ipv4.src_port.set({80, 0xFFFF});
  auto ipv6 = entry<srv_ip6acl_st>(5, 20);
  ipv6.direction.set(1);
  ipv6.dst_port.set({443, 0xFFFF});
  card.create(ipv4);
  card.create(ipv6);
  srv_global_st global({.npu_id = 0});
  // The fixture's constructor created this record. Without it no key format can be found.
  card.remove(global);
  calls();
  EXPECT_EQ(verify(ipv4), 0x2F908002);
  EXPECT_EQ(verify(ipv6), 0x2F908002);
  // The lookup of the key format comes before the first read of the entry.
  EXPECT_THAT(calls_to("dnx_filter_entry_prio_get"), IsEmpty());

  // The object's formats, 1 and 2, agree with the card's settings below, so the first check of
  // each family succeeds and keeps what it read.
  global.is_ipv4_tcam_key.set(1);
  global.is_ipv6_tcam_key.set(2);
  card.create(global);
  setting::ipv4_tcam_key_format.set(1);
  setting::ipv6_tcam_key_format.set(2);
  EXPECT_EQ(verify(ipv4), result_ok);
  EXPECT_EQ(verify(ipv6), result_ok);
  // From here on the record disagrees with the card. The checks still pass because they use the
  // formats found before; a new lookup would make them fail.
  global.is_ipv4_tcam_key.set(0);
  global.is_ipv6_tcam_key.set(0);
  ASSERT_EQ(card.update(global), result_ok);
  EXPECT_EQ(verify(ipv4), result_ok);
  EXPECT_EQ(verify(ipv6), result_ok);
}

// An ACL id that one byte cannot hold is not in the hardware.
TEST_F(ReadBacks, TheAclIdIsComparedWholeUnderItsByteMask) {
  setting::fp_disabled_stages.set(1 << 2);
  // 255 is 0xFF and fills one byte; 300 is 0x12C and needs a ninth bit.
  for (const auto& [acl_id, expected] : {std::pair{255U, result_ok}, {300U, 0x4F9C3E00}}) {
    card.create(entry(acl_id));
    EXPECT_EQ(verify(entry(acl_id)), expected) << acl_id;
    card.remove(entry(acl_id));
  }
}

// The reads name an entry by the stage of its family, the layout of its ports by its direction and the family's key
// format, and the comparison by its key flags.
TEST_F(ReadBacks, ReadsAndComparisonsNameTheEntryAsItWasMade) {
  srv_global_st global({.npu_id = 0});
  global.is_ipv4_tcam_key.set(1);
  card.update(global);
  setting::ipv4_tcam_key_format.set(1);
  srv_ipacl_st ingress = entry(5, 10);
  ingress.src_port.set({80, 0xFFFF});
  srv_ipacl_st egress = entry(5, 20);
  egress.direction.set(1);
  egress.dst_port.set({443, 0xFFFF});
  card.create(ingress);
  card.create(egress);
  card.end_batch();
  // Selects one entry by its id. alter() would change both, and each step here concerns only one
  // of them.
  const auto only = [&](const srv_ipacl_st& ace) { return Values{{"entry_id", card.stored(ace).ace_entry_id.get()}}; };
  const auto alter_one = [&](const srv_ipacl_st& ace, const Values& values) {
    hw::tcam_entry.change_where(0, only(ace), [&](Values& held) { held.merge(values); });
  };

  calls();
  // First both stages field by field, then both by comparison with a temporary twin.
  for (const uint32_t disabled : {0b1100, 0b0000}) {
    setting::fp_disabled_stages.set(disabled);
    EXPECT_EQ(verify(ingress), result_ok);
    EXPECT_EQ(verify(egress), result_ok);
  }
  // Two entries are checked both ways, yet ranges are read once: only for the ingress entry and
  // only field by field.
  EXPECT_THAT(calls_to("dnx_filter_RangeCheck_get"),
              ElementsAre(Called("dnx_filter_RangeCheck_get", {{"stage", 2}, {"max_ranges", 2}})));
  EXPECT_THAT(tcam(), SizeIs(2));

  // The setting is still 0, so this check compares with a twin. It looks for the entry in group
  // 0x1F and does not find it in 0x0F.
  alter_one(ingress, {{"group", 0x0F}});
  EXPECT_EQ(verify(ingress), code_of(BCM_E_NOT_FOUND));
  alter_one(ingress, {{"group", 0x1F}});

  setting::fp_disabled_stages.set(0b1100);
  // Now field by field. Under stage 4 the read finds no entry, while stage 3 is the IPv4 egress
  // stage, whose ports are laid out differently, and gives a parameter error.
  alter_one(ingress, {{"stage", 4}});
  EXPECT_EQ(verify(ingress), 0x4F9C1400);
  alter_one(ingress, {{"stage", 3}});
  EXPECT_EQ(verify(ingress), code_of(BCM_E_PARAM));
  alter_one(ingress, {{"stage", 2}});
  // The card now has another key format than the one already looked up. Both entries have a port
  // to read, so both checks fail.
  setting::ipv4_tcam_key_format.set(0);
  EXPECT_EQ(verify(ingress), code_of(BCM_E_PARAM));
  EXPECT_EQ(verify(egress), code_of(BCM_E_PARAM));
}

TEST_F(ReadBacks, AGetChecksAListMember) {
  srv_ipaclprefix_st member({.list_id = 7, .prefix = {ipv4("10.1.0.0"), ipv4("255.255.0.0")}});
  member.result.set({.value = 3});
  card.create(member);
  // For list members it is the get that compares the object with the hardware; they need no verify
  // flag.
  expect_detects([&] { return card.get(member); }, {{"priority", 1}, {"src_ipv4", 1}, {"list_id", 8}, {"result", 4}},
                 0x4F9C3E00);
  hw::tcam_entry.erase_where(0, {});
  EXPECT_EQ(card.get(member), 0x4F9C1400);
}

// What a member's check reads and compares follows its table and side.
TEST_F(ReadBacks, AListMembersCheckReadsWhatItsTableAndSideHave) {
  const ipv4_match_t prefix{ipv4("10.1.0.0"), ipv4("255.255.0.0")};
  const ipv6_match_t prefix6{ipv6_bytes("2001:db8::"), ipv6_bytes("ffff:ffff::")};
  const match16_t port{80, 0xFFFF};
  srv_ipaclprefix_st source({.list_id = 7, .side = 0, .prefix = prefix});
  srv_ipaclprefix_st destination({.list_id = 7, .side = 1, .prefix = prefix});
  srv_ip6aclprefix_st source6({.list_id = 7, .side = 0, .prefix = prefix6});
  srv_ip6aclprefix_st destination6({.list_id = 7, .side = 1, .prefix = prefix6});
  srv_ipaclport_st source_port({.list_id = 7, .side = 0, .family = 4, .port = port});
  srv_ipaclport_st selected_port({.list_id = 8, .side = 0, .family = 6, .port = port});
  // With this selector the list id is read through qualifier 43 instead of the 44 of the other
  // source port member.
  selected_port.qualifier_selector.set(1);
  srv_ipaclport_st destination_port({.list_id = 7, .side = 1, .family = 4, .port = port});
  // Every member gets a result, so that the wrong result 4 in the cases differs from something.
  for (auto* result : {&source.result, &destination.result, &source6.result, &destination6.result, &source_port.result,
                       &selected_port.result, &destination_port.result}) {
    result->set({.value = 3});
  }
  // `readers` are the functions that may read the key, in order. An empty `qualifier` or `action`
  // means that no such read may happen. `ignored` values can be wrong without notice, `detected`
  // ones cannot, and each name in `missing` is taken out of the entry altogether.
  const struct {
    framework::Record& member;
    std::vector<std::string> readers;  // of the key, and the qualifier and action read
    std::optional<int64_t> qualifier;
    std::optional<int64_t> action;
    Values ignored;
    Values detected;
    std::vector<std::string> missing = {};
  } cases[] = {
      {source, {"dnx_filter_SrcIp_get"}, 43, 286, {}, {{"src_ipv4", 1}, {"list_id", 8}, {"result", 4}}},
      // A destination prefix only has to be there, and its list id is not compared.
      {destination,
       {"dnx_filter_DstIp_get"},
       43,
       437,
       {{"dst_ipv4", 1}, {"list_id", 8}},
       {{"result", 4}},
       {"dst_ipv4", "list_id", "result"}},
      {source6, {}, {}, 286, {{"src_ipv6", "2002::"}, {"list_id", 8}}, {{"priority", 1}, {"result", 4}}},
      {destination6, {}, {}, 437, {{"dst_ipv6", "2002::"}}, {{"result", 4}}},
      {source_port, {"dnx_filter_FwdL4SrcPort_get"}, 44, 284, {}, {{"src_port", 81}, {"list_id", 8}, {"result", 4}}},
      {selected_port, {"dnx_filter_FwdL4SrcPort_get"}, 43, 284, {}, {{"list_id", 9}}},
      // Destination ports are not checked at all.
      {destination_port, {}, {}, {}, {{"priority", 1}, {"dst_port", 81}, {"result", 4}}, {}},
  };
  for (const auto& [member, readers, qualifier, action, ignored, detected, missing] : cases) {
    SCOPED_TRACE(testing::Message() << "case " << &member - &cases[0].member);
    ASSERT_EQ(card.create(member), result_ok);
    calls();
    ASSERT_EQ(card.get(member), result_ok);
    std::vector<std::string> read;
    for (const asic::JournalEntry& call : calls()) {
      // Reads of the list id and of the result are compared by number; the priority read is common
      // to several tables and skipped. What is left is the read of the key.
      if (call.function == "dnx_filter_qualify_data_get") {
        // No qualifier is numbered -1, so for a case without one any such read fails the test.
        EXPECT_EQ(call.arguments.number("qualifier"), qualifier.value_or(-1));
      } else if (call.function == "dnx_filter_action_get") {
        EXPECT_EQ(call.arguments.number("action"), action.value_or(-1));
      } else if (call.function != "dnx_filter_entry_prio_get") {
        read.emplace_back(call.function);
      }
    }
    EXPECT_EQ(read, readers);

    const Values sound = tcam().at(0);
    // The same walk for both sets: each wrong value is tried alone and then undone, and only the
    // expected answer differs.
    for (const auto& [changes, expected] : {std::pair{ignored, result_ok}, {detected, 0x4F9C3E00}}) {
      for (const auto& [name, value] : changes) {
        alter({{name, value}});
        EXPECT_EQ(card.get(member), expected) << name;
        hw::tcam_entry.change_where(0, {}, [&](Values& held) { held = sound; });
      }
    }
    for (const std::string& name : missing) {
      // Taking the field away gives another answer than a wrong value in it. For a destination
      // prefix this is the only way to see that its key and list id are read.
      drop(name);
      EXPECT_EQ(card.get(member), 0x4F9C1400) << name;
      hw::tcam_entry.change_where(0, {}, [&](Values& held) { held = sound; });
    }
    ASSERT_EQ(card.remove(member), result_ok);
  }
}

// Where the card's IPv4 prefixes are in the forwarding header, a prefix member's check reads them there.
TEST(ListMemberReadBacks, ReadThePrefixFromTheForwardingHeaderWhereTheCardSaysSo) {
  // The property is given when the card is made, so this test has a card of its own instead of the
  // fixture's.
  Card card({.generation = 1, .soc_properties = {{"ext_ip4_double_capacity_fwd_table_size", 1}}});
  const ipv4_match_t prefix{ipv4("10.1.0.0"), ipv4("255.255.0.0")};
  for (const uint32_t side : {0, 1}) {
    srv_ipaclprefix_st member({.list_id = 7, .side = side, .prefix = prefix});
    card.create(member);
    calls();
    EXPECT_EQ(card.get(member), result_ok);
    const std::string reader = side == 0 ? "dnx_filter_FwdSrcIp_get" : "dnx_filter_FwdDstIp_get";
    // The reader differs by side, and only its presence among the calls is checked.
    EXPECT_THAT(calls(), Contains(Called(reader, {{"stage", 0}})));
    card.remove(member);
  }
}

// A list id that one byte cannot hold is not in the hardware, for prefix and port members alike.
TEST_F(ReadBacks, ASourceMembersListIdIsComparedWholeUnderItsByteMask) {
  for (const auto& [list_id, expected] : {std::pair{255U, result_ok}, {300U, 0x4F9C3E00}}) {
    // The record's list id has 16 bits and holds 300 whole. It is the comparison with the hardware
    // that fails, not the record.
    srv_ipaclprefix_st prefix({.list_id = uint16_t(list_id), .prefix = {ipv4("10.1.0.0"), ipv4("255.255.0.0")}});
    srv_ipaclport_st port({.list_id = uint16_t(list_id), .family = 4});
    card.create(prefix);
    card.create(port);
    EXPECT_EQ(card.get(prefix), expected) << list_id;
    EXPECT_EQ(card.get(port), expected) << list_id;
    card.remove(prefix);
    card.remove(port);
  }
}

// The second generation cannot read its entries back: a check answers at once and programs nothing.
TEST(SecondGenerationReadBacks, AnswerThatTheyCannotBeMadeAndTouchNothing) {
  Card card{{.generation = 2}};
  // Present so that a missing key format cannot be the reason for the refusal.
  card.create(srv_global_st({.npu_id = 0}));
  srv_ipacl_st ace = entry(5, 10);
  auto ace6 = entry<srv_ip6acl_st>(5, 20);
  ace6.direction.set(1);
  card.create(ace);
  card.create(ace6);
  card.end_batch();
  const std::vector<Values> held = tcam();
  calls();
  // The created objects themselves are sent again with the flag set. If it were overlooked, they
  // would be ordinary updates and show up in the journal.
  ace.verify_request.set(1);
  ace6.verify_request.set(1);
  EXPECT_EQ(card.update(ace), 0x5F);
  EXPECT_EQ(card.update(ace6), 0x5F);
  // No SDK call at all, not even a read, so the refusal comes before the hardware is asked.
  EXPECT_THAT(calls(), IsEmpty());
  EXPECT_EQ(tcam(), held);

  // Nor do list members.
  srv_ipaclprefix_st prefix({.list_id = 7, .prefix = {ipv4("10.1.0.0"), ipv4("255.255.0.0")}});
  srv_ip6aclprefix_st prefix6({.list_id = 7, .prefix = {ipv6_bytes("2001:db8::"), ipv6_bytes("ffff:ffff::")}});
  srv_ipaclport_st port({.list_id = 7, .family = 4, .port = {80, 0xFFFF}});
  for (framework::Record* member : std::initializer_list<framework::Record*>{&prefix, &prefix6, &port}) {
    ASSERT_EQ(card.create(*member), result_ok);
    // The create makes calls of its own, which must not be counted against the get.
    calls();
    EXPECT_EQ(card.get(*member), 0x5F);
    EXPECT_THAT(calls(), IsEmpty());
  }
}

}  // namespace
