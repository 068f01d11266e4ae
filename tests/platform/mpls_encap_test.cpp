// The simulated label encapsulations refuse what the hardware's calls refuse, and keep what they were written with.

#include "asic/mpls_encap.h"

#include <array>

#include "asic/mpls_qos.h"
#include "sdk/encap.h"
#include "sdk/mpls_encap.h"
#include "sdk/mpls_qos.h"
#include "support/card_test.h"
#include "tables/mplsnh.h"

namespace {

using Ids = asic::Value::List;

constexpr uint32_t npu = 1;
const std::vector<mpls_label_entry_t> two_labels{{.label = 5, .ttl = 0x40}, {.label = 6, .ttl = 0xFF}};

int write_encap(uint32_t id, bool replace, uint32_t num_entries = 1, bool replay = false) {
  uint32_t destination = 101;
  uint32_t encap_id = id;
  return dnxsdk_mpls_encap_create(
      /*trans=*/1, npu, /*rif=*/0, two_labels.data(), two_labels.size(), &destination, &encap_id, replace,
      /*usage=*/1, /*has_dest_cand1=*/false, /*has_dest_cand5=*/false, /*opt1=*/0, /*l3_encap_allowed=*/false,
      /*encap_kind=*/0, num_entries, replay, /*opt6=*/0, /*opt2=*/0, /*npu_encap_rec=*/nullptr,
      /*npu_encap_state=*/nullptr, /*attr64=*/0, /*te_stats_enable=*/0, /*npu_encap_param=*/0, /*opt7=*/0,
      /*encap_param=*/0, /*opt3=*/0, /*opt4=*/0, /*opt5=*/0, /*opt8=*/0, /*encap_phase=*/nullptr);
}

int write_pwe(uint32_t id, bool replace, uint32_t lif = 0, bool replay = false) {
  uint32_t destination = 0;
  uint32_t encap_id = id;
  return dnxsdk_mpls_pwe_encap_create(/*trans=*/1, npu, two_labels.data(), two_labels.size(), &destination, &encap_id,
                                      replace, /*usage=*/1, /*has_dest_cand1=*/false, &lif,
                                      /*encap_param=*/0, replay, /*pwe_opt=*/0);
}

class LabelEncaps : public testing::Test {
 protected:
  Card card;
};

TEST_F(LabelEncaps, ACreateMakesAndAReplaceRewritesAndEachRefusesTheOtherButAReplayedCreateRewrites) {
  struct Case {
    bool present, replace, replay;
    int result;
  };
  const Case cases[] = {
      {false, false, false, BCM_E_NONE}, {true, false, false, BCM_E_EXISTS}, {false, true, false, BCM_E_NOT_FOUND},
      {true, true, false, BCM_E_NONE},   {true, false, true, BCM_E_NONE},    {false, true, true, BCM_E_NOT_FOUND},
  };
  uint32_t id = 0x40000100;
  for (const Case& each : cases) {
    SCOPED_TRACE(&each - cases);
    id += 0x10;
    if (each.present) {
      ASSERT_EQ(write_encap(id, /*replace=*/false), BCM_E_NONE);
      ASSERT_EQ(write_pwe(id + 0x1000, /*replace=*/false), BCM_E_NONE);
    }

    EXPECT_EQ(write_encap(id, each.replace, /*num_entries=*/2, each.replay), each.result);
    EXPECT_EQ(write_pwe(id + 0x1000, each.replace, /*lif=*/0, each.replay), each.result);
    const bool written = each.result == BCM_E_NONE;
    EXPECT_EQ(hw::mpls_encap.contains(npu, {id}), each.present || written);
    EXPECT_EQ(hw::pwe_encap.contains(npu, {id + 0x1000}), each.present || written);
    if (written) {
      EXPECT_THAT(
          hw::mpls_encap.find(npu, {id}).value(),
          Has({{"replace", each.replace}, {"num_entries", 2}, {"stack", Ids{5, 6}}, {"ttls", Ids{0x40, 0xFF}}}));
      EXPECT_THAT(hw::pwe_encap.find(npu, {id + 0x1000}).value(),
                  Has({{"replace", each.replace}, {"stack", Ids{5, 6}}, {"ttls", Ids{0x40, 0xFF}}}));
    }
  }
}

TEST_F(LabelEncaps, APseudowireCreateCannotNameTheLifOfAnotherEntry) {
  uint32_t destination = 0;
  uint32_t encap_id = 0x40002000;
  uint32_t lif = 0;
  ASSERT_EQ(dnxsdk_mpls_pwe_encap_create(/*trans=*/1, npu, two_labels.data(), two_labels.size(), &destination,
                                         &encap_id, /*replace=*/false, /*usage=*/1, /*has_dest_cand1=*/false, &lif,
                                         /*encap_param=*/0, /*replay=*/false, /*pwe_opt=*/0),
            BCM_E_NONE);
  ASSERT_NE(lif, 0);

  EXPECT_EQ(write_pwe(0x40002010, /*replace=*/false, lif), BCM_E_EXISTS);
  EXPECT_FALSE(hw::pwe_encap.contains(npu, {0x40002010}));
  EXPECT_EQ(write_pwe(0x40002000, /*replace=*/true, lif), BCM_E_NONE);
  EXPECT_EQ(dnxsdk_mpls_pwe_encap_delete(npu, lif, /*replay=*/false), BCM_E_NONE);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A pseudowire's delete, by its LIF or its id, answers that an entry that is not there is not found, and leaves the
// others.
TEST_F(LabelEncaps, APseudowireDeleteRefusesAnEntryThatIsNotThere) {
  ASSERT_EQ(write_pwe(0x40002000, /*replace=*/false), BCM_E_NONE);
  ASSERT_EQ(write_pwe(0x40002010, /*replace=*/false), BCM_E_NONE);
  const uint32_t lif = hw::pwe_encap.find(npu, {0x40002000}).value().number("pwe_lif");

  EXPECT_EQ(dnxsdk_mpls_pwe_encap_delete(npu, lif, /*replay=*/false), BCM_E_NONE);
  EXPECT_EQ(dnxsdk_mpls_pwe_encap_delete(npu, lif, /*replay=*/false), BCM_E_NOT_FOUND);
  EXPECT_EQ(dnxsdk_mpls_pwe_encap_delete(npu, 0x40002000, /*replay=*/false), BCM_E_NOT_FOUND);
  EXPECT_EQ(dnxsdk_mpls_pwe_encap_delete_j2(/*trans=*/2, /*npu=*/0, 0x40002010), BCM_E_NOT_FOUND);
  EXPECT_TRUE(hw::pwe_encap.contains(npu, {0x40002010}));
  EXPECT_EQ(dnxsdk_mpls_pwe_encap_delete_j2(/*trans=*/2, npu, 0x40002010), BCM_E_NONE);
  EXPECT_EQ(dnxsdk_mpls_pwe_encap_delete_j2(/*trans=*/2, npu, 0x40002010), BCM_E_NOT_FOUND);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// An encapsulation's egress QoS map is set only where the NPU holds the encapsulation, in any of its forms.
TEST_F(LabelEncaps, AnEgressQosMapIsSetOnlyOnAnEncapsulationThatTheNpuHolds) {
  ASSERT_EQ(write_encap(0x40000500, /*replace=*/false), BCM_E_NONE);
  ASSERT_EQ(write_pwe(0x40000510, /*replace=*/false), BCM_E_NONE);
  uint32_t l3_encap_id = 0x40000520;
  const mac_addr_t next_hop_mac{2, 0, 0, 0, 0, 1};
  ASSERT_EQ(dnxsdk_l3_encap_create(/*trans=*/1, npu, /*rif=*/5, &next_hop_mac, /*arp=*/true, &l3_encap_id,
                                   /*replace=*/false, /*replay=*/false, /*encap_attr_1=*/0, /*encap_attr_2=*/0),
            BCM_E_NONE);
  srv_mplsnh_st next_hop({.mplsnh_id = 1});
  for (const uint32_t encap_id : {0x40000500, 0x40000510, 0x40000520, 0x40000530}) {
    SCOPED_TRACE(encap_id);
    next_hop.encap_id.set(encap_id);
    extlif_egr_qmap_ctx_t request{.trans = 1, .npu = npu, .map_id = 3};
    EXPECT_EQ(dnxsdk_mplsnh_set_egress_qos_map(&next_hop, &request, /*retry=*/false),
              encap_id == 0x40000530 ? BCM_E_NOT_FOUND : BCM_E_NONE);
    request.npu = 0;
    EXPECT_EQ(dnxsdk_mplsnh_set_egress_qos_map(&next_hop, &request, /*retry=*/false), BCM_E_NOT_FOUND);
  }
  EXPECT_THAT(hw::mpls_qos_map.entries(npu), SizeIs(3));
  EXPECT_THAT(hw::mpls_qos_map.entries(0), IsEmpty());
}

class LabelEncapEntries : public OnBothGenerations {};
ON_BOTH_GENERATIONS(LabelEncapEntries);

// A delete names the entries by their number, which is as many as the create wrote: each at an id of its own, but on
// the second generation, where the caller keeps the layout in a record, no more than its labels fill at two an entry.
TEST_P(LabelEncapEntries, ADeleteNamesAsManyEntriesAsTheCreateWrote) {
  const Card card({.generation = generation()});
  struct Case {
    uint32_t labels, asked;
    bool with_record;
    uint32_t written_on_first, written_on_second;
  };
  const Case cases[] = {
      {1, 1, true, 1, 1}, {2, 2, true, 2, 1}, {3, 3, true, 3, 2},  {3, 1, true, 1, 1},
      {4, 2, true, 2, 2}, {1, 3, true, 3, 1}, {2, 2, false, 2, 2}, {1, 3, false, 3, 3},
  };
  const std::vector<mpls_label_entry_t> labels{{.label = 5}, {.label = 6}, {.label = 7}, {.label = 8}};
  uint32_t encap_id = 0x40000100;
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    encap_id += 0x10;
    uint32_t destination = 101;
    uint32_t id = encap_id;
    std::array<uint32_t, 4> record{};
    ASSERT_EQ(dnxsdk_mpls_encap_create(
                  /*trans=*/1, npu, /*rif=*/0, labels.data(), c.labels, &destination, &id, /*replace=*/false,
                  /*usage=*/1, /*has_dest_cand1=*/false, /*has_dest_cand5=*/false, /*opt1=*/0,
                  /*l3_encap_allowed=*/false, /*encap_kind=*/0, c.asked, /*replay=*/false, /*opt6=*/0, /*opt2=*/0,
                  c.with_record ? record.data() : nullptr, /*npu_encap_state=*/nullptr, /*attr64=*/0,
                  /*te_stats_enable=*/0, /*npu_encap_param=*/0, /*opt7=*/0, /*encap_param=*/0, /*opt3=*/0,
                  /*opt4=*/0, /*opt5=*/0, /*opt8=*/0, /*encap_phase=*/nullptr),
              BCM_E_NONE);
    const uint32_t written = generation() == 2 ? c.written_on_second : c.written_on_first;
    if (c.with_record) {
      EXPECT_EQ(record[1], written);
    }
    for (const uint32_t other : {written - 1, written + 1}) {
      EXPECT_EQ(dnxsdk_mpls_encap_delete(/*trans=*/2, npu, encap_id, other, /*replay=*/false, record.data()),
                BCM_E_NOT_FOUND);
    }
    EXPECT_TRUE(hw::mpls_encap.contains(npu, {encap_id}));
    EXPECT_EQ(dnxsdk_mpls_encap_delete(/*trans=*/2, npu, encap_id, written, /*replay=*/false, record.data()),
              BCM_E_NONE);
    EXPECT_FALSE(hw::mpls_encap.contains(npu, {encap_id}));
    // One that is gone is not there to delete.
    EXPECT_EQ(dnxsdk_mpls_encap_delete(/*trans=*/2, npu, encap_id, written, /*replay=*/false, nullptr),
              BCM_E_NOT_FOUND);
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

}  // namespace
