#include "interfaces/l3intf_mtu.h"

#include "asic/mtu.h"
#include "framework/descriptors.h"
#include "support/card_test.h"
#include "tables/extlif.h"

namespace {

srv_l3intf_st intf(uint32_t ifh, uint32_t mtu, uint64_t npu_mask = 0b11, uint32_t type = 0) {
  srv_l3intf_st intf({.ifh = ifh});
  intf.l3a_intf_id.set(ifh);
  intf.l3a_mtu.set(mtu);
  intf.npu_mask.set(npu_mask);
  intf.intf_type.set(type);
  return intf;
}

// Of the NPU's LIF profiles, by profile number.
std::vector<int64_t> mtus(uint32_t npu) {
  std::vector<int64_t> values;
  for (const Values& profile : hw::mtu_profile.entries_where(npu, {{"kind", 2}}))
    values.push_back(profile.number("mtu"));
  return values;
}

constexpr const char* profile_write = "dnxsdk_set_tx_fwd_mtu_profile_j2";

TEST(L3IntfMtu, InterfacesOfOneMtuShareAProfileUntilTheLastGoes) {
  const Card card;
  ASSERT_EQ(card.create(intf(1, 1500, 0b01)), result_ok);
  ASSERT_EQ(card.create(intf(2, 1500, 0b01)), result_ok);
  EXPECT_THAT(calls_to(profile_write), ElementsAre(Called(profile_write, {{"npu", 0}, {"profile", 1}, {"mtu", 1500}})));
  srv_l3intf_st second = card.stored(intf(2, 1500));
  EXPECT_EQ(dnx_j2_l3intf_lif_mtu_profile_get(&second), 1);

  card.remove(intf(1, 1500));
  EXPECT_THAT(mtus(0), ElementsAre(1500));
  card.remove(intf(2, 1500));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(L3IntfMtu, EachNpuKeepsAProfileExactlyWhileAnInterfaceThereUsesIt) {
  const Card card;
  card.create(intf(1, 1500, 0b10));
  card.create(intf(2, 1500, 0b101));  // the card has no NPU 2

  const struct {
    srv_l3intf_st update;
    std::vector<int64_t> on_npu_0, on_npu_1;
  } steps[] = {
      {intf(2, 1500, 0b11), {1500}, {1500}},                  // joins NPU 1
      {intf(2, 1500, 0b10), {}, {1500}},                      // leaves NPU 0
      {intf(2, 9000, 0b11), {9000}, {1500, 9000}},            // mask and MTU at once
      {intf(2, 0), {}, {1500}},                               // no MTU
      {intf(2, 1500), {1500}, {1500}},                        // and back
      {intf(2, 1500, 0b11, l3intf_type_tunnel), {}, {1500}},  // a tunnel has no profile
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(&step - steps);
    ASSERT_EQ(card.update(step.update), result_ok);
    EXPECT_EQ(mtus(0), step.on_npu_0);
    EXPECT_EQ(mtus(1), step.on_npu_1);
  }

  card.remove(intf(2, 0));
  EXPECT_THAT(mtus(1), ElementsAre(1500));
  card.remove(intf(1, 0));
  // A change of NPUs has made ext-LIFs, which are the client's to delete.
  for (const uint32_t npu : {0, 1}) card.remove(srv_extlif_st({.ifhandle = 2, .npu_id = npu}));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(L3IntfMtu, WithoutAFreeProfileTheWriteIsRefused) {
  const Card card;
  framework::set_descriptor_capacity("lifmtuprofile", 1);
  card.create(intf(1, 1500));

  EXPECT_EQ(card.create(intf(2, 9000)), result_no_memory);
  EXPECT_EQ(card.update(intf(1, 9000)), result_no_memory);

  EXPECT_EQ(card.stored(intf(1, 0)).l3a_mtu, 1500);
  EXPECT_THAT(mtus(0), ElementsAre(1500));
}

TEST(L3IntfMtu, FailedProfileWriteIsTracedAndStillCounts) {
  const Card card;
  inject({.function = profile_write, .npu = 0});

  EXPECT_EQ(card.create(intf(1, 1500)), result_ok);
  const uint32_t trans = card.stored(intf(1, 0)).trans_id;
  EXPECT_THAT(traces(), Contains(Traced("VOG_L3INTF_ERROR__", {trans, 0, 1, 1, 1500, 0xFFFFFFFF})));

  card.create(intf(2, 1500));
  EXPECT_THAT(mtus(0), IsEmpty());
  EXPECT_THAT(mtus(1), ElementsAre(1500));
}

TEST(L3IntfMtu, FirstGenerationHasNoProfiles) {
  const Card card({.generation = 1});

  EXPECT_EQ(card.create(intf(1, 1500)), result_ok);
  EXPECT_EQ(card.update(intf(1, 9000)), result_ok);

  EXPECT_EQ(framework::count_descriptors(), 0);
  EXPECT_THAT(calls_to(profile_write), IsEmpty());
}

}  // namespace
