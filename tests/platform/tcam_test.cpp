// The field processor's entries answer only to the calls that name them as the hardware does.

#include "asic/filter.h"
#include "sdk/acl.h"
#include "sdk/filter_counters.h"
#include "support/card_test.h"

namespace {

constexpr uint32_t stage = 20;
constexpr uint32_t group = 21;

// The helpers make entries on NPU 0 and answer their ids. They check with `EXPECT_EQ`, so a
// refused call is reported but does not stop the test, which goes on with whatever id it got.
class Tcam : public testing::Test {
 protected:
  // The id goes in as `no_filter_entry` to ask for a new entry. A create that is handed an
  // existing id reopens that entry instead, or is refused if the stage or group is not the entry's
  // own.
  static uint32_t create(uint32_t in_stage = stage, uint32_t in_group = group) {
    uint32_t id = no_filter_entry;
    EXPECT_EQ(dnx_filter_field_entry_create(in_stage, /*npu=*/0, in_group, &id), BCM_E_NONE);
    return id;
  }

  // Stage and key flags have to be of one direction, since an egress group is refused in the
  // ingress stage. With `verify_mode` the call makes a temporary entry under the same ACL id and
  // sequence, which a comparison then pairs with the installed one.
  static uint32_t add_ipv4(bool verify_mode = false, uint32_t in_stage = stage_ipv4_acl_ingress,
                           uint32_t key_flags = group_ipv4_acl_ingress) {
    ipv4_ace_desc_t ace;
    ace.key_flags = key_flags;
    ace.acl_id = 10;
    ace.sequence = 3;
    ace.verify_mode = verify_mode;
    // The mask 0x3F covers the six bits of a DSCP. Other tests read this 46 back or change it to
    // make a comparison fail.
    ace.dscp = match8_t{46, 0x3F};
    ace.dscp_valid = 1;
    uint32_t id = no_filter_entry;
    EXPECT_EQ(dnxsdk_ipv4_acl_field_group_entry_add(in_stage, /*npu=*/0, &ace, &id), BCM_E_NONE);
    return id;
  }

  Card card{{.generation = 1}};
};

TEST_F(Tcam, CallsOfAnotherStageOrGroupDoNotReachAnEntry) {
  const uint32_t id = create();
  // The calls below take the id by pointer, so they get a copy, and the test checks afterwards
  // that none of them changed it.
  uint32_t same = id;
  // The calls run in the order listed while the array is being filled, before the loop compares a
  // single result. They all act on the one entry, so none of them may remove or install it.
  const struct {
    const char* call;
    int result, expected;
  } refusals[] = {
      {"create in another stage", dnx_filter_field_entry_create(stage + 1, 0, group, &same), BCM_E_EXISTS},
      {"create in another group", dnx_filter_field_entry_create(stage, 0, group + 1, &same), BCM_E_EXISTS},
      {"qualifier", dnx_filter_program_Vrf(stage + 1, 0, id, 1, 0xFF), BCM_E_NOT_FOUND},
      {"priority", dnx_filter_field_entry_set_prio(stage + 1, 0, id, 7), BCM_E_NOT_FOUND},
      {"install", dnx_filter_field_entry_install(stage + 1, 0, &same, 0), BCM_E_NOT_FOUND},
      {"reinstall in another stage", dnx_filter_field_entry_reinstall(stage + 1, 0, &same), BCM_E_NOT_FOUND},
      {"reinstall of an entry never installed", dnx_filter_field_entry_reinstall(stage, 0, &same), BCM_E_NOT_FOUND},
      {"delete in another stage", dnx_filter_field_entry_delete(stage + 1, 0, id, group), BCM_E_NOT_FOUND},
      {"delete in another group", dnx_filter_field_entry_delete(stage, 0, id, group + 1), BCM_E_NOT_FOUND},
      {"destroy", dnx_filter_field_entry_destroy(stage + 1, 0, id), BCM_E_NOT_FOUND},
      {"delete of a temporary entry", dnx_filter_field_entry_delete_v2(stage, 0, id, group, /*verify_mode=*/true),
       BCM_E_NOT_FOUND},
  };
  for (const auto& [call, result, expected] : refusals) EXPECT_EQ(result, expected) << call;
  EXPECT_EQ(same, id);
  // The result is not looked at. What counts is that a group install in another stage leaves the
  // entry's `installed` at 0.
  dnx_filter_field_group_install(stage + 1, 0, group);
  EXPECT_THAT(hw::tcam_entry.entries(0), ElementsAre(Has({{"entry_id", id}, {"installed", 0}})));

  uint32_t range = 0;
  // The high end sits in the upper 16 bits and the low end in the lower 16. Here that gives a
  // range from 20 down to 10, which is refused, while 20 << 16 | 10 further down is a proper range
  // from 10 to 20.
  EXPECT_EQ(dnx_filter_create_port_range(stage, 0, 10 << 16 | 20, range_of_dst_ports, &range), BCM_E_PARAM)
      << "a range runs from its low end to its high end";
  EXPECT_THAT(hw::port_range.entries(0), IsEmpty());
  // Equal ends are allowed and give a range of one port.
  ASSERT_EQ(dnx_filter_create_port_range(stage, 0, 20 << 16 | 20, range_of_dst_ports, &range), BCM_E_NONE);
  ASSERT_EQ(dnx_filter_port_range_delete(stage, 0, range_of_dst_ports, range), BCM_E_NONE);
  ASSERT_EQ(dnx_filter_create_port_range(stage, 0, 20 << 16 | 10, range_of_dst_ports, &range), BCM_E_NONE);
  // The direction is part of a range's name. Asked for as a source range it is not found, and it
  // stays for the next call to delete.
  EXPECT_EQ(dnx_filter_port_range_delete(stage, 0, range_of_src_ports, range), BCM_E_NOT_FOUND);
  EXPECT_EQ(dnx_filter_port_range_delete(stage, 0, range_of_dst_ports, range), BCM_E_NONE);

  EXPECT_EQ(dnx_filter_field_entry_create(stage, 0, group, &same), BCM_E_NONE);  // reopened
  EXPECT_EQ(dnx_filter_field_entry_delete(stage, 0, id, group), BCM_E_NONE);
  EXPECT_EQ(dnx_filter_field_entry_delete(stage, 0, id, group), BCM_E_NOT_FOUND);
  // The refused second delete must not give the id back to its pool again.
  EXPECT_EQ(hw::tcam_entry_ids.bad_frees(), 0);
}

TEST_F(Tcam, AnAclEntryGoesOnlyWithItsStageKeyFlagsAndKeyWords) {
  const uint32_t id = add_ipv4();
  // The ACL id, stage and key flags vary from call to call, while the sequence and entry id always
  // match what `add_ipv4` wrote. Each refused call below differs from the final, accepted one in a
  // single argument, so the refusal can be traced to it.
  const auto remove = [&](uint32_t in_stage, uint32_t key_flags, uint32_t acl_id) {
    ipv4_ace_desc_t ace;
    ace.key_flags = key_flags;
    ace.acl_id = acl_id;
    ace.sequence = 3;
    ace.entry_id = id;
    return dnxsdk_ipv4_acl_field_group_entry_delete(in_stage, /*npu=*/0, &ace);
  };
  EXPECT_EQ(remove(stage_ipv4_acl_egress, group_ipv4_acl_ingress, 10), BCM_E_NOT_FOUND);
  EXPECT_EQ(remove(stage_ipv4_acl_ingress, group_ipv4_acl_egress, 10), BCM_E_NOT_FOUND);
  EXPECT_EQ(remove(stage_ipv4_acl_ingress, group_ipv4_acl_ingress, 11), BCM_E_NOT_FOUND);
  uint32_t same = id;
  EXPECT_EQ(dnxsdk_acl_field_entry_install(stage_ipv4_acl_ingress, 0, 1, group_ipv4_acl_egress, nullptr, &same),
            BCM_E_NOT_FOUND);

  // This descriptor repeats the ACL id, the sequence and the entry id of the IPv4 entry, which
  // leaves the L2 group as what tells the two apart.
  l2_ace_desc_t mac_ace;
  mac_ace.key_flags = group_l2_acl;
  mac_ace.acl_id = 10;
  mac_ace.sequence = 3;
  mac_ace.entry_id = id;
  EXPECT_EQ(dnxsdk_l2_acl_field_group_entry_delete(0, &mac_ace), BCM_E_NOT_FOUND);
  EXPECT_EQ(dnxsdk_hybrid_int_entry_delete(0, /*is_ipv4=*/true, id, /*direction=*/0), BCM_E_NOT_FOUND);
  EXPECT_EQ(dnxsdk_compr_encoding_elk_entry_delete(0, 1, id, group_ipv4_acl_ingress), BCM_E_NOT_FOUND);
  // The entry has outlived every refused removal so far, so the next call succeeds on the original
  // entry.
  EXPECT_THAT(hw::tcam_entry.entries(0), SizeIs(1));

  EXPECT_EQ(remove(stage_ipv4_acl_ingress, group_ipv4_acl_ingress, 10), BCM_E_NONE);
  EXPECT_THAT(hw::tcam_entry.entries(0), IsEmpty());

  // A field group lives in one stage, and is installed from the cache of its direction.
  ipv4_ace_desc_t egress_group;
  // Only the direction of the group is wrong here. The answer is `BCM_E_PARAM` and not
  // `BCM_E_NOT_FOUND`, since an add has no entry to look for.
  egress_group.key_flags = group_ipv4_acl_egress;
  uint32_t refused_id = no_filter_entry;
  EXPECT_EQ(dnxsdk_ipv4_acl_field_group_entry_add(stage_ipv4_acl_ingress, 0, &egress_group, &refused_id), BCM_E_PARAM);
  // A descriptor names the NPU of its call.
  ipv4_ace_desc_t other_npu;
  other_npu.key_flags = group_ipv4_acl_ingress;
  other_npu.npu = 1;
  EXPECT_EQ(dnxsdk_ipv4_acl_field_group_entry_add(stage_ipv4_acl_ingress, 0, &other_npu, &refused_id), BCM_E_PARAM);
  // The group is right and the NPU wrong, while the next descriptor has the right NPU and the
  // wrong group, so each refusal has one cause.
  l2_ace_desc_t other_npu_mac{.key_flags = group_l2_acl, .npu = 1};
  uint32_t priority = 0;
  EXPECT_EQ(dnxsdk_l2_acl_field_group_entry_add(0, &other_npu_mac, &refused_id, &priority), BCM_E_PARAM);
  // An L2 entry is of the L2 field group.
  const l2_ace_desc_t other_group_mac{.key_flags = group_ipv4_acl_ingress, .npu = 0};
  EXPECT_EQ(dnxsdk_l2_acl_field_group_entry_add(0, &other_group_mac, &refused_id, &priority), BCM_E_PARAM);
  EXPECT_THAT(hw::tcam_entry.entries(0), IsEmpty());
  // Direction decides and not address family: the IPv6 ingress group is refused in the egress
  // stage but accepted in the IPv4 ingress stage on the next line.
  EXPECT_EQ(dnxsdk_acl_cache_install(stage_ipv4_acl_egress, 0, 1, group_ipv6_acl_ingress, nullptr), BCM_E_PARAM);
  EXPECT_EQ(dnxsdk_acl_cache_install(stage_ipv4_acl_ingress, 0, 1, group_ipv6_acl_ingress, nullptr), BCM_E_NONE);

  ipv4_ace_desc_t exem;
  // The id has to be requested before it can be programmed, and it is freed last. Adding it twice
  // in between is refused as a duplicate.
  ASSERT_EQ(dnxsdk_acl_exem_id_req(0, &exem.exem_id), BCM_E_NONE);
  EXPECT_EQ(dnxsdk_ext_ipv4_acl_program_exem(stage_ipv4_acl_ingress, &exem, /*add=*/true), BCM_E_NONE);
  EXPECT_EQ(dnxsdk_ext_ipv4_acl_program_exem(stage_ipv4_acl_ingress, &exem, /*add=*/true), BCM_E_EXISTS);
  EXPECT_EQ(dnxsdk_acl_exem_id_free(0, exem.exem_id), BCM_E_NONE);
}

TEST_F(Tcam, AComparisonNamesTheInstalledEntryAndItsTemporaryTwinByTheirKey) {
  const uint32_t installed = add_ipv4();
  // The twin has the same stage, key flags, ACL id, sequence and DSCP as the installed entry, so
  // the first comparison finds the two equal.
  const uint32_t twin = add_ipv4(/*verify_mode=*/true);
  EXPECT_EQ(dnx_filter_verify_fp_entry(group_ipv4_acl_ingress, 0, installed), BCM_E_NONE);
  EXPECT_EQ(dnx_filter_verify_fp_entry(group_ipv4_acl_egress, 0, installed), BCM_E_NOT_FOUND);
  // A comparison starts from the installed entry. Given the id of the twin, it finds nothing.
  EXPECT_EQ(dnx_filter_verify_fp_entry(group_ipv4_acl_ingress, 0, twin), BCM_E_NOT_FOUND);
  // The table is edited directly, behind the calls, turning the installed DSCP from 46 into 10.
  // The pair is still found but now differs, hence `BCM_E_FAIL` and not `BCM_E_NOT_FOUND`.
  hw::tcam_entry.change_where(0, {{"entry_id", installed}}, [](Values& held) { held.set("dscp", 10); });
  EXPECT_EQ(dnx_filter_verify_fp_entry(group_ipv4_acl_ingress, 0, installed), BCM_E_FAIL);
  // The key names the installed entry too: an egress entry is not compared with an ingress twin.
  const uint32_t egress = add_ipv4(/*verify_mode=*/false, stage_ipv4_acl_egress, group_ipv4_acl_egress);
  EXPECT_EQ(dnx_filter_verify_fp_entry(group_ipv4_acl_ingress, 0, egress), BCM_E_NOT_FOUND);

  // Each row spoils one argument of the accepted delete that follows the loop: the stage, the key
  // flags, the mode, and last the entry id.
  const struct {
    uint32_t stage, entry_id, key_flags;
    bool verify_mode;
  } refused[] = {
      {stage_ipv4_acl_egress, twin, group_ipv4_acl_ingress, true},
      {stage_ipv4_acl_ingress, twin, group_ipv4_acl_egress, true},
      {stage_ipv4_acl_ingress, twin, group_ipv4_acl_ingress, false},
      {stage_ipv4_acl_ingress, installed, group_ipv4_acl_ingress, true},
  };
  for (const auto& [in_stage, entry_id, key_flags, verify_mode] : refused) {
    EXPECT_EQ(dnx_filter_field_entry_delete_v2(in_stage, 0, entry_id, key_flags, verify_mode), BCM_E_NOT_FOUND);
  }
  EXPECT_EQ(dnx_filter_field_entry_delete_v2(stage_ipv4_acl_ingress, 0, twin, group_ipv4_acl_ingress, true),
            BCM_E_NONE);
  // The DSCP still differs, but with the twin gone there is nothing to compare with, so the answer
  // changes from a failure to not found.
  EXPECT_EQ(dnx_filter_verify_fp_entry(group_ipv4_acl_ingress, 0, installed), BCM_E_NOT_FOUND);

  // The IPv6 and scale keys of an ingress group reach their twins.
  EXPECT_TRUE(tcam::key_covers(group_ipv6_acl_ingress, group_ipv6_acl_external));
  EXPECT_TRUE(tcam::key_covers(0x36, 0x8A));
  // The relation has a direction: with the same two groups swapped it does not hold.
  EXPECT_FALSE(tcam::key_covers(group_ipv6_acl_external, group_ipv6_acl_ingress));
}

TEST_F(Tcam, AReadNamesTheStageOfTheEntrysFamilyAndAnswersForWhatItLacks) {
  const uint32_t id = add_ipv4();
  uint8_t value = 0;
  uint8_t mask = 0;
  EXPECT_EQ(dnx_filter_DSCP_get(stage_ipv4_acl_ingress, 0, id, &value, &mask), BCM_E_NONE);
  EXPECT_EQ(value, 46);
  EXPECT_EQ(dnx_filter_DSCP_get(stage_ipv6_acl_ingress, 0, id, &value, &mask), BCM_E_NOT_FOUND);
  EXPECT_EQ(dnx_filter_DSCP_get(stage_ipv4_acl_ingress, 0, id + 1, &value, &mask), BCM_E_NOT_FOUND);
  // `add_ipv4` sets neither TCP control bits nor a protocol, yet the two reads answer differently:
  // this one with `BCM_E_CONFIG`, the next with `BCM_E_NOT_FOUND`. A caller cannot test for one
  // code alone.
  EXPECT_EQ(dnx_filter_TcpControl_get(stage_ipv4_acl_ingress, 0, id, &value, &mask), BCM_E_CONFIG);
  EXPECT_EQ(dnx_filter_IpProtocol_get(stage_ipv4_acl_ingress, 0, id, &value, &mask), BCM_E_NOT_FOUND);

  uint16_t port = 0;
  uint16_t port_mask = 0;
  // Direction 0 with key format 0 is accepted and then finds no port in the entry. A 1 in either
  // place is refused as a parameter before that.
  const auto read_port = [&](uint32_t direction, uint8_t key_format) {
    return dnx_filter_inhdr_L4_src_dst_port_get(stage_ipv4_acl_ingress, 0, id, direction, key_format, &port, &port_mask,
                                                nullptr, nullptr);
  };
  EXPECT_EQ(read_port(0, 0), BCM_E_CONFIG);
  EXPECT_EQ(read_port(1, 0), BCM_E_PARAM);
  EXPECT_EQ(read_port(0, 1), BCM_E_PARAM);

  std::array<uint8_t, 4> bytes{};
  std::array<uint8_t, 4> mask_bytes{};
  uint32_t length = 0;
  EXPECT_EQ(dnx_filter_qualify_data_get(stage_ipv4_acl_ingress, 0, id, qualifier_acl_id, 1, bytes.data(),
                                        mask_bytes.data(), &length),
            BCM_E_NONE);
  // The byte holds the ACL id shifted right by one bit, so id 10 reads back as 5.
  EXPECT_EQ(bytes[0], 10 >> 1);
  // This qualifier is four bytes long, and asking for two of them is refused rather than cut
  // short.
  EXPECT_EQ(dnx_filter_qualify_data_get(stage_ipv4_acl_ingress, 0, id, qualifier_packet_length, 2, bytes.data(),
                                        mask_bytes.data(), &length),
            BCM_E_PARAM);
  // A write names the qualifier whole too.
  const std::array<uint8_t, 4> length_bytes{0, 0, 0x05, 0xDC};
  // The pointer is moved on by two, so the bytes passed are 0x05 and 0xDC, the part of the number
  // that is not zero. The value would be the same, and only the length is wrong.
  EXPECT_EQ(dnx_filter_program_data_qualifier(stage_ipv4_acl_ingress, 0, id, qualifier_packet_length,
                                              length_bytes.data() + 2, mask_bytes.data(), /*length=*/2),
            BCM_E_PARAM);
  const std::string_view written = tcam::numbered("data", qualifier_packet_length);
  // The refused write must not leave even a partial field behind, so the column is absent and not
  // zero.
  EXPECT_EQ(hw::tcam_entry.find(0, {id})->find(written), nullptr);
  EXPECT_EQ(dnx_filter_program_data_qualifier(stage_ipv4_acl_ingress, 0, id, qualifier_packet_length,
                                              length_bytes.data(), mask_bytes.data(), /*length=*/4),
            BCM_E_NONE);
  // The four bytes are read with the highest first: 0, 0, 0x05, 0xDC give 0x5DC, which is 1500.
  EXPECT_EQ(hw::tcam_entry.find(0, {id})->number(written), 0x5DC);

  uint32_t range = 0;
  uint32_t inverted = 0;
  // It starts at 1 so that the 0 checked below must have been written by the call. Here a missing
  // range is a successful read that says so, unlike the missing qualifiers above.
  uint32_t present = 1;
  EXPECT_EQ(dnx_filter_RangeCheck_get(stage_ipv4_acl_ingress, 0, id, 2, &range, &inverted, &present), BCM_E_NONE);
  EXPECT_EQ(present, 0);
}

// Only a counter's first user attaches it, and every user detaches it.
TEST_F(Tcam, ASplitHorizonCounterIsAttachedOnceAndDetachedByEachUser) {
  EXPECT_EQ(dnxsdk_evpnact_stats_add(0, 0x40, 0, 0x8000, 3, 0), BCM_E_NONE);
  // The second user brings another counter, 0x8001, but the entry keeps 0x8000.
  EXPECT_EQ(dnxsdk_evpnact_stats_add(0, 0x40, 0, 0x8001, 4, 0), BCM_E_EXISTS);
  EXPECT_THAT(hw::split_horizon_counter.entries(0), ElementsAre(Has({{"counter", 0x8000}})));
  EXPECT_EQ(dnxsdk_evpnact_stats_delete(0, 0x40, 0x8000, 3, 0), BCM_E_NONE);
  // Repeating the same delete still succeeds, so a second user's detach is not mistaken for an
  // error.
  EXPECT_EQ(dnxsdk_evpnact_stats_delete(0, 0x40, 0x8000, 3, 0), BCM_E_NONE);
  EXPECT_THAT(hw::split_horizon_counter.entries(0), IsEmpty());
}

// An ACL counter is taken off the entry that holds it, named by the entry, the counter and the direction it counts in.
TEST_F(Tcam, AnAclCounterIsDetachedOnlyFromTheEntryThatHoldsIt) {
  const uint32_t id = add_ipv4(false, stage_ipv4_acl_egress, group_ipv4_acl_egress);
  ASSERT_EQ(dnxsdk_acl_stats_add(stage_ipv4_acl_egress, 0, /*egress=*/true, id, 0, 0x8000, 9, false), BCM_E_NONE);

  // These four calls each change one thing from the accepted delete below: the stats id, the
  // entry, the NPU and the direction.
  EXPECT_EQ(dnxsdk_acl_stats_delete(0, /*egress=*/true, id, 8), BCM_E_NOT_FOUND);
  EXPECT_EQ(dnxsdk_acl_stats_delete(0, /*egress=*/true, id + 1, 9), BCM_E_NOT_FOUND);
  EXPECT_EQ(dnxsdk_acl_stats_delete(1, /*egress=*/true, id, 9), BCM_E_NOT_FOUND);
  EXPECT_EQ(dnxsdk_acl_stats_delete(0, /*egress=*/false, id, 9), BCM_E_NOT_FOUND);
  EXPECT_THAT(hw::tcam_entry.entries(0), ElementsAre(Has({{"counter", 0x8000}, {"stats_id", 9}})));

  EXPECT_EQ(dnxsdk_acl_stats_delete(0, /*egress=*/true, id, 9), BCM_E_NONE);
  // Detaching clears the two columns to 0 and leaves the ACL entry itself in place.
  EXPECT_THAT(hw::tcam_entry.entries(0), ElementsAre(Has({{"counter", 0}, {"stats_id", 0}})));
}

}  // namespace
