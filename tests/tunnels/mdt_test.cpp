/*
 * Checks how an MDT head and an MDT termination are programmed into the emulated hardware of a
 * two-NPU card, on both chip generations. Each test sends a request built by head() or tail()
 * through the card, then compares the per-NPU hardware tables, the journal of SDK calls or the
 * traces with what that generation should hold. Faults are injected before the write that should
 * meet them. Reading the journal or the traces also empties them, so a bare calls() or traces()
 * marks the point from which the next check counts.
 */
#include <algorithm>

#include "asic/l2_port.h"
#include "asic/multicast.h"
#include "asic/recycle.h"
#include "asic/tunnel_encap.h"
#include "asic/tunnel_term.h"
#include "support/card_test.h"
#include "tables/ipmcmdtdecap.h"
#include "tables/ipmcmdtencap.h"

namespace {

// The encapsulation id is built from the number after the LIF's: 0x1021 for the LIF, 0x40001022
// for the encapsulation.
constexpr uint32_t reserved_lif = 0x1000 + 33;
constexpr uint32_t reserved_encap_id = 0x40000000 | (0x1000 + 34);
constexpr uint32_t tunnel_id = 0x300;

// Each call builds an equal request, so a test can create, look up and remove the same head
// without keeping the object. The source and group addresses in the braces identify it; the tunnel
// id is payload.
srv_ipmcmdtencap_st head() {
  srv_ipmcmdtencap_st request({.src_ip_addr = ipv4("10.0.0.1"), .mcast_grp_addr = ipv4("232.0.0.1")});
  request.tunnel_id.set(tunnel_id);
  return request;
}

// Sets both the RIF and the FEC although a generation programs one of them: the terminator is
// expected to carry RIF 120 on the first and the FEC on the second.
srv_ipmcmdtdecap_st tail() {
  srv_ipmcmdtdecap_st request({.vrf = 5, .mcast_grp_addr = ipv4("232.0.0.1")});
  request.mcast_grp_addr_mask.set(ipv4("255.255.255.255"));
  request.tun_rif.set(120);
  request.rcy_fec_id.set(0x7234567);
  return request;
}

// One row of the parameterised test: generation and rif configure the card, while vlan and bank
// are the values expected in hardware for that RIF.
struct CpuRif {
  int generation;
  uint32_t rif;
  uint32_t vlan;
  uint32_t bank;
};

class MdtHeads : public testing::TestWithParam<CpuRif> {
 protected:
  Card card{{.npus = 2, .generation = GetParam().generation, .settings = {{"cpu_reserved_rif", GetParam().rif}}}};
};

// The first head builds the shared recycle path on every NPU, on the CPU's reserved RIF and its VLAN and bank; each
// head sends through an ingress group whose one member recycles into the head's initiator.
TEST_P(MdtHeads, SendThroughTheSharedRecyclePath) {
  const CpuRif& cpu = GetParam();
  ASSERT_EQ(card.create(head()), result_ok);
  const srv_ipmcmdtencap_st& stored = card.stored(head());
  EXPECT_EQ(stored.rcy_rif, cpu.rif);
  EXPECT_EQ(stored.rcy_lif, reserved_lif);
  EXPECT_EQ(stored.rcy_encap_id, reserved_encap_id);
  // The MCID comes from an allocator, so the test reads it from the stored head instead of fixing
  // a number. Both NPUs must then show this same id.
  const uint32_t mcid = stored.ingress_mcid;

  for (const uint32_t npu : {0U, 1U}) {
    EXPECT_THAT(hw::tunnel_rif.entries(npu), ElementsAre(Has({{"rif", cpu.rif}, {"vrf", 0}, {"mtu", 0}})));
    EXPECT_THAT(hw::recycle_decap.entries(npu), ElementsAre(Has({{"port", 136},
                                                                 {"decap_kind", 1},
                                                                 {"rif", cpu.rif},
                                                                 {"vlan", cpu.vlan},
                                                                 {"bank", cpu.bank},
                                                                 {"vrf", 0},
                                                                 {"decap_attr", 1},
                                                                 {"lif", reserved_lif}})));
    EXPECT_THAT(hw::recycle_encap.entries(npu), ElementsAre(Has({{"encap_id", reserved_encap_id}, {"owner", 286}})));
    // The generations place the LIF differently. The first has a separate egress entry that ties
    // port, LIF, RIF and VLAN together; the second has none, and its encapsulation entry carries
    // the LIF itself.
    if (cpu.generation == 1) {
      EXPECT_THAT(hw::recycle_egress.entries(npu),
                  ElementsAre(Has({{"port", 136}, {"lif", reserved_lif}, {"rif", cpu.rif}, {"vlan", cpu.vlan}})));
    } else {
      EXPECT_THAT(hw::recycle_egress.entries(npu), IsEmpty());
      EXPECT_THAT(hw::recycle_encap.entries(npu),
                  ElementsAre(Has({{"next", 0}, {"next_kind", 1}, {"lif", reserved_lif}})));
    }
    // next_encap_id is the link from the head's own initiator to the shared recycle path. The
    // initiator's id is the tunnel id in gport form, 0x4C000300 for 0x300, whereas the group
    // member below names the bare 0x300.
    EXPECT_THAT(hw::tunnel_initiator.entries(npu), ElementsAre(Has({{"flags", 0x80000},
                                                                    {"type", 9},
                                                                    {"ttl", 255},
                                                                    {"dip", ipv4("232.0.0.1")},
                                                                    {"sip", ipv4("10.0.0.1")},
                                                                    {"multicast_attr", 1},
                                                                    {"tunnel_id", 0x4C000000 | tunnel_id},
                                                                    {"next_encap_id", reserved_encap_id}})));
    EXPECT_THAT(hw::ingress_mcid.entries(npu), ElementsAre(Has({{"mcid", mcid}, {"kind", 3}})));
    EXPECT_THAT(hw::ingress_member.entries(npu), ElementsAre(Has({{"port", 0x243C0030}, {"encap", tunnel_id}})));
  }

  // The recycle path stays for the life of the process.
  card.mark_baseline();
  ASSERT_EQ(card.remove(head()), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
  // The path outlives the head that built it, while the head's MCID has returned to the pool.
  EXPECT_THAT(hw::recycle_decap.entries(1), SizeIs(1));
  EXPECT_EQ(hw::ingress_mcid_ids.in_use(), 0);
}

// Covers each generation with a RIF in bank 0, where RIF 100 has VLAN 100, and one in bank 1,
// where RIF 5000 has VLAN 907.
INSTANTIATE_TEST_SUITE_P(Cases, MdtHeads,
                         testing::Values(CpuRif{1, 100, 100, 0}, CpuRif{2, 100, 100, 0}, CpuRif{1, 5000, 907, 1},
                                         CpuRif{2, 5000, 907, 1}));

class Mdt : public OnBothGenerations {
 protected:
  Card card{{.npus = 2, .generation = generation()}};
};
ON_BOTH_GENERATIONS(Mdt);

// A recycle path that fails on NPU 1 keeps NPU 0's and fails the reserve; the next reserve builds it again from NPU 0.
TEST_P(Mdt, ARecyclePathThatFailsOnOneNpuIsBuiltAgainByTheNextHead) {
  inject({.function = "dnxsdk_recycle_decap_create", .npu = 1});
  EXPECT_EQ(card.create(head()).code, injected_failure);
  EXPECT_THAT(hw::recycle_decap.entries(0), SizeIs(1));
  EXPECT_THAT(hw::tunnel_rif.entries(1), IsEmpty());
  EXPECT_EQ(hw::ingress_mcid_ids.in_use(), 0);

  // The result is left unchecked: this just clears what the failed create may have left under the
  // key, so that the same head can be created again. The fault was spent by the first create and
  // needs no lifting.
  card.remove(head());
  calls();
  ASSERT_EQ(card.create(head()), result_ok);
  // NPU 0 is expected here too, although it kept its path: the rebuild does not resume at the NPU
  // that failed. The size check after it shows that the repeat adds no second entry.
  EXPECT_THAT(calls_to("dnxsdk_tunnel_rif_create"), ElementsAre(Called("dnxsdk_tunnel_rif_create", {{"npu", 0}}),
                                                                Called("dnxsdk_tunnel_rif_create", {{"npu", 1}})));
  for (const uint32_t npu : {0U, 1U}) EXPECT_THAT(hw::recycle_decap.entries(npu), SizeIs(1)) << npu;
}

// The ingress MCID allocator's failure is the reserve's result as it stands.
TEST_P(Mdt, AnIngressMcidThatCannotBeHadFailsTheHeadWithTheAllocatorsResult) {
  inject({.function = "dnxsdk_alloc_ingress_mcid", .result = BCM_E_RESOURCE});
  EXPECT_EQ(card.create(head()).code, static_cast<tuk_gulvatno>(BCM_E_RESOURCE));
  EXPECT_THAT(hw::tunnel_initiator.entries(0), IsEmpty());
}

// A delete whose ingress group cannot be deleted still takes the initiator, and answers the group's failure.
TEST_P(Mdt, AHeadDeleteAnswersAFailedGroupDeleteAfterTakingTheInitiator) {
  ASSERT_EQ(card.create(head()), result_ok);
  calls();
  inject({.function = "dnx_ipmc_mc_id_delete", .npu = 1});
  EXPECT_THAT(card.remove(head()).per_npu(), ElementsAre(result_ok, injected_failure));
  // Shows that the failure came from a real attempt on NPU 1, naming the group with the kind it
  // was created with, 3.
  EXPECT_THAT(calls_to("dnx_ipmc_mc_id_delete"),
              Contains(Called("dnx_ipmc_mc_id_delete", {{"npu", 1}, {"kind", 3}, {"ingress", 1}})));
  EXPECT_THAT(hw::tunnel_initiator.entries(1), IsEmpty());
}

// A termination is a terminator on the group in the VRF, a port class for its tunnel and, on the second generation,
// an L3 ingress interface; its delete takes only the terminator.
TEST_P(Mdt, ATerminationIsATerminatorWithAPortClassAndOnTheSecondGenerationAnIngressInterface) {
  ASSERT_EQ(card.create(tail()), result_ok);
  const uint32_t id = card.stored(tail()).decap_tunnel_id;
  // The terminator and the port class must name the tunnel by the same gport; an id of 0x6000
  // would give 0x4C006000.
  const uint32_t gport = 0x4C000000 | id;
  const bool gen2 = generation() == 2;
  for (const uint32_t npu : {0U, 1U}) {
    // On the second generation the expected fec_id is the low 20 bits of the requested one:
    // 0x7234567 becomes 0x34567.
    EXPECT_THAT(hw::tunnel_terminator.entries(npu),
                ElementsAre(Has({{"vrf", 5},
                                 {"dip", ipv4("232.0.0.1")},
                                 {"dip_mask", ipv4("255.255.255.255")},
                                 {"flags", gen2 ? 0x10000040 : 0x40},
                                 {"type", 9},
                                 {"tunnel_id", gport},
                                 {"tunnel_if", gen2 ? 0 : 120},
                                 {"fec_id", gen2 ? 0x34567 : 0},
                                 {"qos_attrs", gen2 ? std::vector<int64_t>{4, 4, 4} : std::vector<int64_t>{0, 0, 0}},
                                 {"lif_attr", gen2 ? 1 : 0}})))
        << npu;
    EXPECT_THAT(hw::port_class.entries(npu),
                ElementsAre(Has({{"gport", gport}, {"port_class", gen2 ? 23 : 6}, {"value", gen2 ? 3 : 2}})));
    if (gen2) {
      EXPECT_THAT(hw::l3_ingress.entries(npu),
                  ElementsAre(Has({{"intf_id", 0x40000000 | id}, {"flags", 1}, {"vrf", 5}})));
    } else {
      EXPECT_THAT(hw::l3_ingress.entries(npu), IsEmpty());
    }
  }

  // Drops the create's traces, so the two matches expected below are the delete's, one for each
  // NPU.
  traces();
  ASSERT_EQ(card.remove(tail()), result_ok);
  EXPECT_THAT(traces(), Contains(testing::Field(&services::Trace::text, "termination deleted")).Times(2));
  for (const uint32_t npu : {0U, 1U}) {
    EXPECT_THAT(hw::tunnel_terminator.entries(npu), IsEmpty());
    EXPECT_THAT(hw::port_class.entries(npu), SizeIs(1));
  }
  // Its tunnel id went back: the next termination has it.
  ASSERT_EQ(card.create(tail()), result_ok);
  EXPECT_EQ(card.stored(tail()).decap_tunnel_id, id);
}

// A failed port class or ingress interface takes the terminator back and answers its stage's failure.
TEST_P(Mdt, ATerminationThatCannotBeClassifiedLeavesNoTerminator) {
  // The order matters: a function's index plus one is the stage number expected in the error
  // trace, so a port class failure, at index 1, is traced as stage 2.
  std::vector<std::string> functions{"bcm_tunnel_terminator_create", "bcm_port_class_set"};
  if (generation() == 2) functions.emplace_back("bcm_l3_ingress_create");
  for (size_t stage = 0; stage < functions.size(); ++stage) {
    inject({.function = functions[stage], .npu = 1});
    traces();
    EXPECT_THAT(card.create(tail()).per_npu(), ElementsAre(result_ok, injected_failure)) << functions[stage];
    EXPECT_THAT(hw::tunnel_terminator.entries(1), IsEmpty()) << functions[stage];
    // Kept in a variable because a second traces() would come back without them.
    const std::vector<services::Trace> traced = traces();
    EXPECT_TRUE(std::ranges::any_of(traced, [&](const services::Trace& trace) {
      // The size is tested before the indexing. The numbers checked are the NPU, the stage and the
      // result, the last cast to unsigned to compare with the traced word.
      return trace.point == "VOG_IPMCMDTDECAP_ERROR__" && trace.numbers.size() == 4 && trace.numbers[1] == 1 &&
             trace.numbers[2] == stage + 1 && trace.numbers[3] == static_cast<uint32_t>(injected_failure);
    })) << functions[stage];
    // Its delete finds no terminator on NPU 1, and the object goes all the same.
    card.remove(tail());
    // The next pass creates the same key on the same card, so the object must be gone by now.
    EXPECT_EQ(card.count(vog_table_id_ipmcmdtdecap), 0);
  }
}

}  // namespace
