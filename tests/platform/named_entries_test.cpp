// The simulated deletes and reads need the entry that they name, and the deletes give back only an id that the NPU
// holds.

#include <functional>

#include "asic/encap.h"
#include "asic/l3intf.h"
#include "asic/oam.h"
#include "asic/qos_entry.h"
#include "asic/recycle.h"
#include "asic/srv6.h"
#include "asic/trap.h"
#include "asic/tunnel_term.h"
#include "sdk/encap.h"
#include "sdk/fec.h"
#include "sdk/l3intf.h"
#include "sdk/oam.h"
#include "sdk/qos_entry.h"
#include "sdk/recycle.h"
#include "sdk/srv6.h"
#include "sdk/trap.h"
#include "sdk/tunnel_term.h"
#include "support/card_test.h"

namespace {

constexpr uint32_t trans = 1;
constexpr uint32_t npu = 1;

// An entry made under a new id of a pool, and its delete, which takes what the create answered.
struct Made {
  const char* what;
  asic::IdPool& pool;
  std::function<uint32_t()> make;
  std::function<int(uint32_t)> remove;
  std::function<uint32_t(uint32_t)> pool_id_of = [](uint32_t made_id) { return made_id; };
};

uint32_t make_l2_encap() {
  uint32_t encap_id = 0;
  EXPECT_EQ(dnxsdk_l2_encap_create(trans, npu, /*source_mac=*/1, /*destination_mac=*/2, /*option=*/0,
                                   /*reserved=*/0, &encap_id),
            BCM_E_NONE);
  return encap_id & ~asic::lif_encap_type;
}

uint32_t make_recycle_lif() {
  uint32_t lif = 0;
  uint32_t encap_id = 0;
  EXPECT_EQ(dnxsdk_l2_bridge_recycle_lif_create(trans, npu, /*vsi=*/10, /*bridge_id=*/3, /*port=*/20,
                                                /*port_class=*/0, /*rif=*/30, &lif, &encap_id, /*is_routed=*/false),
            BCM_E_NONE);
  return lif;
}

int remove_recycle_lif(uint32_t lif) {
  return dnxsdk_l2_bridge_recycle_lif_delete(trans, npu, /*vsi=*/10, /*bridge_id=*/3, /*port=*/20, /*port_class=*/0,
                                             /*rif=*/30, /*is_routed=*/false, lif);
}

uint32_t make_trap() {
  uint32_t trap_id = 0;
  uint32_t cpu_trap_port = 0;
  EXPECT_EQ(dnxsdk_trap_create(npu, /*code=*/5, /*modify_on_create=*/0, /*reason=*/7, /*strength=*/1, 0, 0, 0, 0, 0, 0,
                               0, 0, /*snoop_command=*/0, /*snoop_strength=*/0, &trap_id, &cpu_trap_port,
                               /*api=*/0, /*profile=*/0, /*profile_data=*/0),
            BCM_E_NONE);
  return trap_id;
}

uint32_t make_termination() {
  uint32_t id = 0;
  EXPECT_EQ(dnxsdk_tt_ipv4_create(npu, trans, /*entry_key=*/1, 2, 3, 4, 5, /*rif=*/6, /*vrf=*/7, /*entry_attr=*/0,
                                  /*mode_flag=*/0, &id, /*replace=*/false),
            BCM_E_NONE);
  return id;
}

int remove_termination(uint32_t /*id*/) {
  return dnxsdk_tt_ipv4_delete(npu, trans, /*entry_key=*/1, 2, 3, 4, 5, /*rif=*/6, /*entry_attr=*/0,
                               /*mode_flag=*/0);
}

std::vector<Made> made() {
  return {
      {"L2 encapsulation", hw::encap_ids, make_l2_encap,
       [](uint32_t id) { return dnxsdk_l2_encap_delete(trans, npu, id | asic::lif_encap_type); }},
      {"bridge recycle LIF", hw::bridge_recycle_lifs, make_recycle_lif, remove_recycle_lif, asic::lif_of},
      {"trap", hw::trap_ids, make_trap, [](uint32_t id) { return dnxsdk_rx_trap_delete(npu, id); }},
      {"termination", hw::tt_ids, make_termination, remove_termination},
  };
}

// The pool's id goes with the entry, once; a second delete finds nothing and frees nothing.
TEST(Deletes, AnEntrysIdGoesWithItOnlyOnce) {
  const Card card;
  for (const Made& each : made()) {
    SCOPED_TRACE(each.what);
    const uint32_t id = each.make();
    ASSERT_TRUE(each.pool.is_held(npu, each.pool_id_of(id)));
    EXPECT_EQ(each.remove(id), BCM_E_NONE);
    EXPECT_EQ(each.remove(id), BCM_E_NOT_FOUND);
    EXPECT_EQ(each.pool.bad_frees(), 0);
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A delete of an entry whose id the NPU no longer holds, because something else gave it back, is refused and counted,
// and leaves the entry for a delete once the id is held again.
TEST(Deletes, AnIdThatTheNpuNoLongerHoldsIsRefusedAndCounted) {
  const Card card;
  for (const Made& each : made()) {
    SCOPED_TRACE(each.what);
    const uint32_t id = each.make();
    ASSERT_EQ(each.pool.free(npu, each.pool_id_of(id)), BCM_E_NONE);
    EXPECT_EQ(each.remove(id), BCM_E_NOT_FOUND);
    EXPECT_EQ(each.pool.bad_frees(), 1);
    ASSERT_EQ(each.pool.reserve(npu, each.pool_id_of(id)), BCM_E_NONE);
    EXPECT_EQ(each.remove(id), BCM_E_NONE);
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A delete of an encapsulation that is not there is refused and leaves the id that another table's entry holds.
TEST(Deletes, AnAbsentEncapsulationIsNotFoundAndLeavesTheIdOfAnother) {
  const Card card;
  const uint32_t id = make_l2_encap();
  EXPECT_EQ(dnxsdk_l3_encap_delete(trans, npu, id | asic::lif_encap_type), BCM_E_NOT_FOUND);
  EXPECT_TRUE(hw::encap_ids.is_held(npu, id));
  EXPECT_EQ(dnxsdk_l2_encap_delete(trans, npu, id | asic::lif_encap_type), BCM_E_NONE);
  EXPECT_EQ(hw::encap_ids.bad_frees(), 0);
}

// Offloaded sessions are deleted only where they are.
TEST(Deletes, AnAbsentOffloadedSessionIsNotFound) {
  const Card card;
  const struct {
    const char* what;
    int result;
  } absent[] = {
      {"BFD", dnxsdk_bfd_endpoint_delete(npu, /*endpoint_id=*/4, /*bfd_f32=*/0)},
      {"IPv6 BFD", dnxsdk_ipv6_bfd_endpoint_delete(npu, /*endpoint_id=*/4)},
      {"CFM", dnxsdk_cfm_endpoint_delete(npu, /*lmep_id=*/4, /*lmep_w1=*/0)},
      {"performance measurement", dnxsdk_pm_session_delete(npu, /*session_id=*/4)},
  };
  for (const auto& [what, result] : absent) EXPECT_EQ(result, BCM_E_NOT_FOUND) << what;
}

// A QoS entry goes only from the field group and entry group that it was added to.
TEST(Deletes, AQosEntryIsDeletedFromItsOwnGroups) {
  const Card card;
  ipv4_qos_entry_desc_t desc;
  desc.field_group = 115;
  desc.npu = npu;
  uint32_t entry_id = 0;
  uint32_t entry_aux = 0;
  ASSERT_EQ(dnxsdk_ipv4_qos_field_group_entry_add(npu, &desc, &entry_id, &entry_aux, nullptr, /*entry_group=*/53),
            BCM_E_NONE);
  desc.entry_id = entry_id;

  const struct { uint32_t entry_group, field_group; } others[] = {{52, 115}, {53, 114}};
  for (const auto& [entry_group, field_group] : others) {
    EXPECT_EQ(dnxsdk_ipv4_qos_field_group_entry_delete(npu, &desc, entry_group, field_group), BCM_E_NOT_FOUND)
        << entry_group << " " << field_group;
  }
  EXPECT_THAT(hw::qos_entry.entries(npu), SizeIs(1));
  EXPECT_EQ(dnxsdk_ipv4_qos_field_group_entry_delete(npu, &desc, /*entry_group=*/53, /*field_group=*/115), BCM_E_NONE);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A frame-pass entry goes only by the delete of its kind, and a trap is read only with the code that it was made for.
TEST(Deletes, AnEntryOfAnotherKindOrCodeIsNotFound) {
  const Card card;
  const mac_addr_t mac{2, 0, 0, 0, 0, 1};
  const vog_table_base_st_ object{};
  uint32_t gtf_id = 0;
  uint32_t internal = 0;
  uint32_t external = 0;
  ASSERT_EQ(dnxsdk_sat_create_gtf(npu, &gtf_id, /*two_way=*/0), BCM_E_NONE);
  ASSERT_EQ(dnxsdk_sat_config_intFPass_entry(npu, &internal, &mac, &mac, &object, /*reserved=*/0, gtf_id), BCM_E_NONE);
  ASSERT_EQ(dnxsdk_sat_config_extFPass_entry(npu, &external, &mac, &object, /*reserved=*/0), BCM_E_NONE);
  EXPECT_EQ(dnxsdk_sat_delete_extFPass_entry(npu, internal), BCM_E_NOT_FOUND);
  EXPECT_EQ(dnxsdk_sat_delete_intFPass_entry(npu, external), BCM_E_NOT_FOUND);
  EXPECT_EQ(dnxsdk_sat_delete_intFPass_entry(npu, internal), BCM_E_NONE);
  EXPECT_EQ(dnxsdk_sat_delete_extFPass_entry(npu, external), BCM_E_NONE);
  EXPECT_EQ(dnxsdk_sat_gtf_cleanup(npu, gtf_id), BCM_E_NONE);

  const uint32_t trap_id = make_trap();
  EXPECT_EQ(dnxsdk_get_trap(npu, /*code=*/6, trap_id), BCM_E_NOT_FOUND);
  EXPECT_EQ(dnxsdk_get_trap(npu, /*code=*/5, trap_id), BCM_E_NONE);
  EXPECT_EQ(dnxsdk_rx_trap_delete(npu, trap_id), BCM_E_NONE);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A recycle encapsulation's delete takes only its own FEC, and a recycle path goes only with the ids it was made with.
TEST(Deletes, ARecyclePathGoesOnlyWithWhatItWasMadeWith) {
  const Card card{{.generation = 1}};
  constexpr uint16_t owner = 66;
  const mac_addr_t mac{2, 0, 0, 0, 0, 1};
  uint32_t first_fec = allocate_fec_id;
  uint32_t second_fec = allocate_fec_id;
  ASSERT_EQ(dnxsdk_recycle_encap_create(trans, npu, /*rif=*/30, &mac, /*encap_id=*/0x40010, /*fec_destination=*/20,
                                        &first_fec, /*replace=*/false, owner),
            BCM_E_NONE);
  ASSERT_EQ(dnxsdk_recycle_encap_create(trans, npu, /*rif=*/31, &mac, /*encap_id=*/0x40011, /*fec_destination=*/21,
                                        &second_fec, /*replace=*/false, owner),
            BCM_E_NONE);
  EXPECT_EQ(dnxsdk_recycle_encap_delete(trans, npu, /*encap_id=*/0x40010, second_fec, owner), BCM_E_NOT_FOUND);
  EXPECT_EQ(dnxsdk_recycle_encap_delete(trans, npu, /*encap_id=*/0x40010, first_fec, owner + 1), BCM_E_NOT_FOUND);
  EXPECT_EQ(hw::fec_ids.bad_frees(), 1);
  EXPECT_THAT(hw::recycle_encap.entries(npu), SizeIs(2));
  EXPECT_TRUE(hw::fec.contains(npu, {first_fec}));
  EXPECT_TRUE(hw::fec.contains(npu, {second_fec}));
  EXPECT_EQ(dnxsdk_recycle_encap_delete(trans, npu, /*encap_id=*/0x40010, first_fec, owner), BCM_E_NONE);
  EXPECT_EQ(dnxsdk_recycle_encap_delete(trans, npu, /*encap_id=*/0x40011, second_fec, owner), BCM_E_NONE);

  uint32_t fec_id = 0;
  uint32_t rif = 0;
  uint32_t encap_id = 0;
  ASSERT_EQ(dnxsdk_srv6_recycle_reserve_ids(trans, npu, &fec_id, &rif, &encap_id), BCM_E_NONE);
  ASSERT_EQ(dnxsdk_srv6_recycle_create(trans, npu, encap_id, rif, fec_id), BCM_E_NONE);
  EXPECT_EQ(dnxsdk_srv6_recycle_delete(trans, npu, encap_id, rif + 1, fec_id), BCM_E_NOT_FOUND);
  EXPECT_EQ(dnxsdk_srv6_recycle_delete(trans, npu, encap_id, rif, fec_id + 1), BCM_E_NOT_FOUND);
  EXPECT_EQ(dnxsdk_srv6_recycle_delete(trans, npu, encap_id, rif, fec_id), BCM_E_NONE);
  EXPECT_EQ(dnxsdk_srv6_recycle_release_ids(trans, npu, encap_id), BCM_E_NONE);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A termination is read under its id and its match.
TEST(Reads, ATerminationIsFoundUnderItsIdAndItsMatchTogether) {
  const Card card;
  const uint32_t id = make_termination();
  const auto get = [&](uint32_t entry_key, uint32_t word_4, uint32_t under_id) {
    return dnxsdk_tt_ipv4_get(npu, entry_key, 2, 3, 4, word_4, /*rif=*/6, under_id, /*entry_attr=*/0,
                              /*mode_flag=*/0);
  };
  EXPECT_EQ(get(/*entry_key=*/1, /*word_4=*/5, id), BCM_E_NONE);
  EXPECT_EQ(get(/*entry_key=*/2, /*word_4=*/5, id), BCM_E_NOT_FOUND);
  EXPECT_EQ(get(/*entry_key=*/1, /*word_4=*/6, id), BCM_E_NOT_FOUND);
  EXPECT_EQ(get(/*entry_key=*/1, /*word_4=*/5, id + 1), BCM_E_NOT_FOUND);
}

}  // namespace
