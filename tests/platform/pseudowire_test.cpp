// The simulated pseudowire calls that take `is_update` rewrite only what is there, and their creates make it anew.

#include "asic/pseudowire.h"

#include <functional>

#include "sdk/pseudowire.h"
#include "support/card_test.h"

namespace {

constexpr uint32_t trans = 4;
constexpr uint8_t npu = 1;
constexpr uint32_t absent_gport = 0x800000 | 0x78123;

class PseudowireUpdates : public testing::Test {
 protected:
  Card card;
};

struct Case {
  const char* name;
  const asic::Table& table;
  const char* value;  // that the write sets
  // Writes `value` into the entry named by `id`, or with a create into a new one whose id it answers there.
  std::function<int(bool is_update, uint32_t value, uint32_t& id)> write;
};

std::vector<Case> cases() {
  return {
      {"port of the second generation", hw::pwe_port, "out_label",
       [](bool is_update, uint32_t value, uint32_t& gport) {
         int32_t lif = 0;
         return dnxsdk_mpls_pwe_port_create_j2(trans, npu, 0, 0, /*in_label=*/100, value, 0, &gport, &lif, is_update,
                                               /*vsi=*/9, 0, 0, 0);
       }},
      {"point-to-multipoint LIF", hw::pwe_port, "out_label",
       [](bool is_update, uint32_t value, uint32_t& gport) {
         int32_t lif = 0;
         return dnxsdk_mpls_pwe_lif_create_p2mp(trans, npu, /*in_label=*/100, value, 0, 0, 0, &lif, &gport, 0,
                                                /*vsi=*/9, is_update ? 1 : 0, 0);
       }},
      {"replication encapsulation", hw::pwe_port, "out_label",
       [](bool is_update, uint32_t value, uint32_t& gport) {
         uint32_t reserved_id = 8;
         return dnxsdk_mpls_pwe_encap_create_for_mc_replication_p2mp(trans, npu, value, 0, /*encap_label=*/7, 1,
                                                                     &reserved_id, /*encap_id=*/0x3000, &gport, 0, 0,
                                                                     p2mp_label_data_t{}, is_update ? 1 : 0, 1);
       }},
      {"flood encapsulation", hw::flood_encap, "out_label",
       [](bool is_update, uint32_t value, uint32_t& encap_id) {
         return dnxsdk_l2_p2mp_flood_encap_create_j2(trans, npu, value, /*encap_label=*/7, /*reserved_id=*/8, &encap_id,
                                                     0, is_update ? 1 : 0, 1);
       }},
      {"native AC", hw::native_ac, "mc_replication",
       [](bool is_update, uint32_t value, uint32_t& lif) {
         if (lif == 0) lif = 0x78200;
         return dnxsdk_pwe_dflt_native_ac_add_del_j2(npu, trans, lif, static_cast<uint8_t>(value), /*add=*/1,
                                                     is_update);
       }},
  };
}

TEST_F(PseudowireUpdates, AnUpdateNeedsTheEntryThatItNamesAndRewritesIt) {
  uint32_t value = 5;  // each case writes values of its own, since some share a table
  for (const Case& each : cases()) {
    SCOPED_TRACE(each.name);
    const size_t before = each.table.size(npu);
    uint32_t absent = absent_gport;
    EXPECT_EQ(each.write(/*is_update=*/true, value, absent), BCM_E_NOT_FOUND);
    EXPECT_EQ(each.table.size(npu), before);

    uint32_t id = 0;
    ASSERT_EQ(each.write(/*is_update=*/false, value, id), BCM_E_NONE);
    ASSERT_NE(id, 0);
    EXPECT_EQ(each.write(/*is_update=*/true, value + 1, id), BCM_E_NONE);
    EXPECT_EQ(each.table.size(npu), before + 1);
    EXPECT_THAT(each.table.entries_where(npu, {{each.value, value + 1}}), SizeIs(1));
    value += 10;
  }
}

}  // namespace
