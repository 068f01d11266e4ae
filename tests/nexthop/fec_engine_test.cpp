#include <set>

#include <dlfcn.h>

#include "asic/encap.h"
#include "asic/fec.h"
#include "asic/mpls_encap.h"
#include "asic/protection.h"
#include "asic/srm.h"
#include "asic/tunnel_encap.h"
#include "mpls/mpls_encap.h"
#include "nexthop/fec_ids.h"
#include "nexthop/fec_pattern.h"
#include "rdesc/failover_id_rdesc.h"
#include "rdesc/mpls_pwe_lif_rdesc.h"
#include "sdk/mpls_encap.h"
#include "sdk/trap.h"
#include "support/card_test.h"
#include "support/punt.h"
#include "tables/exceptionnh.h"
#include "tables/ip6llnh.h"
#include "tables/ipllnh.h"
#include "tables/lspnh.h"
#include "tables/macnh.h"
#include "tables/nhgroup.h"
#include "tables/nhprotect.h"
#include "tables/protectnh.h"
#include "tables/transportnh.h"

namespace {

using Ids = asic::Value::List;
using Labels = std::vector<uint32_t>;
constexpr uint32_t none = 0xFFFFFFFF;

Values fec(uint32_t id) { return hw::fec.find(/*npu=*/0, {id}).value(); }
Ids members(uint32_t id) { return hw::ecmp.find(/*npu=*/0, {id}).value()["members"].list(); }
size_t fecs_of(uint32_t owner) { return hw::fec.entries_where(/*npu=*/0, {{"owner", owner}}).size(); }

class FecEngine : public testing::Test {
 protected:
  explicit FecEngine(const CardConfig& config = {}) : card(config) { create_punt_reasons(card); }

  void TearDown() override {
    lift_faults();
    EXPECT_THAT(asic::Invariant::violations(), IsEmpty());
    for (; !made_.empty(); made_.pop_back()) card.remove(*made_.back());
    EXPECT_THAT(card.leftovers(), IsEmpty());
    EXPECT_EQ(hw::fec_ids.bad_frees() + hw::ecmp_ids.bad_frees(), 0);
  }

  // The stored object, which is deleted at the end of the test.
  template <class Object>
  const Object& make(const Object& request, tuk_gulvatno expected = result_ok) {
    EXPECT_EQ(card.create(request), expected);
    made_.push_back(framework::clone(request));
    return card.stored(request);
  }

  template <class Object>
  tuk_gulvatno change(const Object& stored, auto edit) {
    Object request(stored.get_key());
    edit(request);
    return card.update(request);
  }

  // Neighbour n is on interface n and port 10 + n, with encapsulation 100 + n.
  template <class NextHop = srv_ipllnh_st>
  static NextHop adjacency(uint32_t n) {
    NextHop hop({.intf = n});
    hop.complete.set(true);
    hop.system_port_id.set(10 + n);
    hop.ll_encap_id.set(100 + n);
    hop.ll_npu_mask.set(3);
    return hop;
  }
  vog_hdl_t neighbour() { return make(adjacency(++neighbours_)).obj_hdl; }

  srv_nhgroup_st group_over(const std::vector<vog_hdl_t>& paths, bool with_backups = false) {
    srv_nhgroup_st group({.group_id = {.id = ++objects_}});
    group.num_primary_paths.set(paths.size());
    group.next_obj.assign(paths);
    for (size_t path = 0; path < paths.size() && with_backups; ++path) {
      group.is_protected.set(path, true);
      group.backup_next_obj.set(path, neighbour());
    }
    return group;
  }

  srv_nhgroup_st classes_over(const std::vector<vog_hdl_t>& paths, std::initializer_list<dwix_class_t> classes) {
    srv_nhgroup_st group = group_over(paths, /*with_backups=*/true);
    std::ranges::copy(classes, group.dwix_tcminfo.edit().entries);
    return group;
  }

  // The ids of each slot's encapsulations begin at a multiple of 16.
  srv_lspnh_st lsp_over(vog_hdl_t below, const std::vector<Labels>& primaries,
                        const std::vector<Labels>& backups = {}) {
    srv_lspnh_st lsp({.lspnh_id = ++objects_});
    lsp.role.set(2);
    lsp.is_used_by_iproute.set(true);
    lsp.is_used_by_mplslabel.set(true);
    lsp.next_obj.set(below);
    lsp.repeat_count.set(primaries.size());
    for (size_t path = 0; path < primaries.size(); ++path) {
      lsp.num_labels.set(path, primaries[path].size());
      for (size_t i = 0; i < primaries[path].size(); ++i) lsp.label_array.set(path, i, primaries[path][i]);
      lsp.encap_id.set(path, (uint64_t{objects_} << 8 | path << 4) << 32 | 2);
      if (backups.empty()) continue;
      lsp.b_num_labels.set(path, backups[path].size());
      for (size_t i = 0; i < backups[path].size(); ++i) lsp.bkup_label_array.set(path, i, backups[path][i]);
      lsp.bkup_encap_id.set(path, (uint64_t{objects_} << 8 | (path + 8) << 4) << 32 | 2);
    }
    return lsp;
  }

  srv_transportnh_st transport_over(vog_hdl_t below, const transportnh_in_params_t& request) {
    srv_transportnh_st hop({.transportnh_id = ++objects_});
    hop.transportnh_in_params.set(request);
    hop.next_obj.set(below);
    hop.tnh_encap_id.assign({0x200000000001, 0x201000000001});
    return hop;
  }

  // An implicit transport next hop over an LSP of two labelled paths.
  vog_hdl_t implicit_over_lsp() {
    const vog_hdl_t path = neighbour();
    lsp_ = &make(lsp_over(make(group_over({path, path})).obj_hdl, {{5}, {6}}));
    return make(transport_over(lsp_->obj_hdl, {.request_type = 1})).obj_hdl;
  }

  Card card;
  const srv_lspnh_st* lsp_ = nullptr;

 private:
  std::vector<framework::RecordPtr> made_;
  uint32_t neighbours_ = 0;
  uint32_t objects_ = 0;
};

TEST_F(FecEngine, AnAdjacencyKeepsItsFecAndHasExactlyTheEncapsulationThatItNeeds) {
  const auto& hop = make(adjacency<srv_ip6llnh_st>(1));
  const uint32_t fec_id = hop.ll_fec_id;
  EXPECT_THAT(fec(fec_id), Has({{"destination", 11}, {"encap", 101}, {"cascaded", 1}, {"level", 1}, {"owner", 204}}));

  change(hop, [](auto& request) {
    request.ll_encap_id.set(200);
    request.ll_npu_mask.set(1);
  });
  EXPECT_THAT(hw::l3_encap.entries(0), ElementsAre(Has({{"encap_id", 200}, {"arp", 1}})));
  EXPECT_THAT(hw::l3_encap.entries(1), IsEmpty());

  change(hop, [](auto& request) { request.complete.set(false); });
  uint32_t trap_port = 0;
  uint32_t trap_fec = 0;
  dnxsdk_trap_ip_cache_fetch(0, 3, /*is_ipv6=*/true, &trap_port, &trap_fec);
  EXPECT_THAT(fec(fec_id), Has({{"destination", trap_port}, {"encap", 0}, {"replace", 1}}));
  EXPECT_THAT(hw::l3_encap.entries(0), IsEmpty());
}

TEST_F(FecEngine, AnAdjacencyLeadsToItsSystemPortElseToItsGport) {
  struct Row {
    uint32_t system_port, gport, destination;
  };
  uint32_t n = 0;
  for (const auto& [system_port, gport, destination] : {Row{11, 55, 11}, Row{0, 55, 55}}) {
    srv_ipllnh_st request = adjacency(++n);
    request.system_port_id.set(system_port);
    request.gport.set(gport);
    EXPECT_THAT(fec(make(request).ll_fec_id), Has({{"destination", destination}}));
  }
}

// The overlay chooses the counters' statistics type, which the delete must name again. A new encapsulation takes the
// counters over from the old one.
TEST_F(FecEngine, AnAdjacencysCountersAreOfTheTypeOfItsOverlay) {
  struct Row {
    bool is_v6;
    uint32_t overlay, type;
  };
  const auto counted_then_removed = [&](auto request, uint32_t overlay, uint32_t type) {
    request.overlay_protocol.set(overlay);
    ASSERT_EQ(card.create(request), result_ok);
    EXPECT_THAT(hw::counter.entries(0), ElementsAre(Has({{"type", type}})));
    request.ll_encap_id.set(200);
    ASSERT_EQ(card.update(request), result_ok);
    for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::counter.entries(npu), ElementsAre(Has({{"type", type}})));
    ASSERT_EQ(card.remove(request), result_ok);
    EXPECT_THAT(hw::counter.entries(0), IsEmpty());
  };
  for (const auto& [is_v6, overlay, type] :
       {Row{false, 0, 13}, Row{false, 2, 36}, Row{true, 2, 39}, Row{true, 4, 13}}) {
    SCOPED_TRACE(type);
    if (is_v6) {
      counted_then_removed(adjacency<srv_ip6llnh_st>(1), overlay, type);
    } else {
      counted_then_removed(adjacency(1), overlay, type);
    }
  }
}

// An IPv6 path has no overlay, whatever its adjacency's is.
TEST_F(FecEngine, AGroupLeadsToThePortsAndEncapsulationsOfItsIpv6Adjacencies) {
  srv_ip6llnh_st with_overlay = adjacency<srv_ip6llnh_st>(1);
  with_overlay.overlay_protocol.set(2);
  const auto& group = make(group_over({make(with_overlay).obj_hdl, make(adjacency<srv_ip6llnh_st>(2)).obj_hdl}));
  const int64_t base = group.base_fec_id;
  EXPECT_THAT(members(group.ecmp_fec_id), ElementsAre(base, base + 1));
  EXPECT_THAT(fec(base), Has({{"destination", 11}, {"encap", 101}, {"cascaded", 1}}));
  EXPECT_THAT(fec(base + 1), Has({{"destination", 12}, {"encap", 102}, {"cascaded", 1}}));
  EXPECT_EQ(group.path[0].overlay_protocol, 0);
}

// The LSP's ids are the card's, so only its encapsulations have to follow the adjacency to the NPU that it joins.
TEST_F(FecEngine, AnLspOverAnAdjacencyThatJoinsAnNpuWritesItsEncapsulationsThere) {
  srv_ipllnh_st request = adjacency(9);
  request.ll_npu_mask.set(1);
  const auto& hop = make(request);
  make(lsp_over(make(group_over({hop.obj_hdl, neighbour()})).obj_hdl, {{5}, {6}}));
  ASSERT_THAT(hw::mpls_encap.entries(1), SizeIs(2));

  ASSERT_EQ(change(hop, [](auto& update) { update.ll_npu_mask.set(3); }), result_ok);
  EXPECT_THAT(hw::l3_encap.entries(1), Contains(Has({{"encap_id", 109}, {"replace", 0}})));
  EXPECT_THAT(hw::mpls_encap.entries(1), SizeIs(4));
  EXPECT_THAT(hw::mpls_encap.entries(1), Contains(Has({{"destination", 109}, {"replace", 0}})));
}

TEST_F(FecEngine, AnAdjacencyMovesItsFecToTheNewEncapsulationBeforeTheOldOneGoes) {
  const auto& hop = make(adjacency(1));
  calls();
  ASSERT_EQ(change(hop, [](auto& request) { request.ll_encap_id.set(200); }), result_ok);

  std::vector<asic::JournalEntry> steps;
  for (const asic::JournalEntry& call : calls()) {
    if (call.function == "dnxsdk_l3_encap_create" || call.function == "dnxsdk_l3_encap_delete" ||
        call.function == "dnxsdk_l3_fec_create")
      steps.push_back(call);
  }
  EXPECT_THAT(steps, ElementsAre(Called("dnxsdk_l3_encap_create", {{"npu", 0}, {"encap_id", 200}}),
                                 Called("dnxsdk_l3_fec_create", {{"npu", 0}, {"encap", 200}, {"replace", 1}}),
                                 Called("dnxsdk_l3_encap_delete", {{"npu", 0}, {"encap_id", 101}}),
                                 Called("dnxsdk_l3_encap_create", {{"npu", 1}, {"encap_id", 200}}),
                                 Called("dnxsdk_l3_fec_create", {{"npu", 1}, {"encap", 200}, {"replace", 1}}),
                                 Called("dnxsdk_l3_encap_delete", {{"npu", 1}, {"encap_id", 101}})));
  EXPECT_THAT(hw::l3_encap.entries(1), ElementsAre(Has({{"encap_id", 200}})));
}

// An update that could not write the adjacency's new encapsulation keeps its id: the next update and the delete find
// nothing there, and neither may fail for it, or the adjacency and its FEC id would stay for good.
TEST_F(FecEngine, AnEncapsulationThatAFailedUpdateNeverWroteHoldsUpNeitherTheNextUpdateNorTheDelete) {
  srv_ipllnh_st request = adjacency(1);
  request.complete.set(false);
  request.ll_encap_id.clear();
  const auto& hop = make(request);
  inject({.function = "dnxsdk_l3_encap_create", .npu = 0});
  EXPECT_NE(change(hop,
                   [](auto& edit) {
                     edit.complete.set(true);
                     edit.ll_encap_id.set(105);
                   }),
            result_ok);
  EXPECT_THAT(hw::l3_encap.entries(0), IsEmpty());

  ASSERT_EQ(change(hop, [](auto& edit) { edit.ll_encap_id.set(106); }), result_ok);
  EXPECT_THAT(hw::l3_encap.entries(0), ElementsAre(Has({{"encap_id", 106}})));
  EXPECT_THAT(fec(hop.ll_fec_id), Has({{"encap", 106}}));

  inject({.function = "dnxsdk_l3_encap_create", .npu = 0});
  EXPECT_NE(change(hop, [](auto& edit) { edit.ll_encap_id.set(107); }), result_ok);
  EXPECT_EQ(card.remove(hop), result_ok);
  EXPECT_THAT(hw::l3_encap.entries(0), IsEmpty());
  EXPECT_THAT(hw::l3_encap.entries(1), IsEmpty());
}

// Counters mapped into no descriptor could never be released, and would stay after the delete: the next hop forwards
// uncounted.
TEST_F(FecEngine, AnAdjacencyWithoutACounterDescriptorMapsNoCounters) {
  inject({.function = "vog_rdesc_alloc"});
  const auto& hop = make(adjacency(1));
  EXPECT_THAT(fec(hop.ll_fec_id), Has({{"encap", 101}}));
}

TEST_F(FecEngine, AnAdjacencyOnABviLeadsToTheBvisFecAndLeavesItsEncapsulationAlone) {
  srv_ipllnh_st request = adjacency(1);
  request.parent_l3if_intf_type.set(3);
  request.bvi_fec_v4uc.set(900);
  request.macnh_encap_id.set(77);
  const auto& hop = make(request);
  const uint32_t fec_id = hop.ll_fec_id;
  request.overlay_protocol.set(1);
  EXPECT_EQ(make(request).ll_fec_id, 900);

  // Each update gives it a new FEC, and the old one goes once those above have moved.
  EXPECT_THAT(fec(fec_id), Has({{"destination", 900}, {"encap", 77}, {"cascaded", 0}, {"level", 2}, {"replace", 0}}));
  change(hop, [](auto&) {});
  EXPECT_NE(hop.ll_fec_id, fec_id);
  EXPECT_THAT(fec(hop.ll_fec_id), Has({{"destination", 900}, {"encap", 77}, {"cascaded", 0}, {"replace", 0}}));
  for (const uint32_t npu : {0, 1}) EXPECT_FALSE(hw::fec.find(npu, {fec_id}).has_value());
  EXPECT_FALSE(hw::fec_ids.is_held(0, fec_id));
  card.remove(hop);
  EXPECT_THAT(calls_to("dnxsdk_l3_encap_delete"), IsEmpty());
}

// Through a BVI a group's FECs lead to further FECs, never to ports: one of plain paths borrows its first path's FEC,
// and one with forward classes leads to the adjacency's FEC.
TEST_F(FecEngine, AGroupThroughABviIsNotCascaded) {
  srv_ipllnh_st request = adjacency(9);
  request.parent_l3if_intf_type.set(3);
  request.bvi_fec_v4uc.set(900);
  request.macnh_encap_id.set(77);
  const auto& hop = make(request);

  const auto& plain = make(group_over({hop.obj_hdl, hop.obj_hdl}));
  EXPECT_EQ(plain.group_is_cascaded, 0);
  EXPECT_EQ(plain.group_fec_id, hop.ll_fec_id);
  const auto& classes = make(classes_over({hop.obj_hdl}, {{0, 1, 0}}));
  EXPECT_EQ(classes.group_is_cascaded, 0);
  EXPECT_THAT(fec(classes.base_fec_id), Has({{"destination", hop.ll_fec_id.get()}, {"cascaded", 0}}));
}

TEST_F(FecEngine, AnAdjacencyThatMovesToABvisFecLosesItsOwnOnlyAfterTheGroupsAboveHaveMoved) {
  srv_ipllnh_st request = adjacency(1);
  request.overlay_protocol.set(1);
  const auto& hop = make(request);
  make(group_over({make(group_over({hop.obj_hdl})).obj_hdl}));
  calls();

  change(hop, [](auto& on_bvi) {
    on_bvi.parent_l3if_intf_type.set(3);
    on_bvi.bvi_fec_v4uc.set(900);
  });
  Ids owners;
  for (const auto& call : calls_to("dnxsdk_l3_fec_delete")) owners.push_back(call.arguments.number("owner"));
  EXPECT_THAT(owners, ElementsAre(60, 60, 203, 203));
  // On the BVI it writes no encapsulation, and its own goes.
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::l3_encap.entries(npu), IsEmpty());
}

// On a BVI an adjacency's encapsulation id is the MAC next hop's, which the adjacency never wrote: off the BVI it
// writes one of its own, and where that id is still the MAC next hop's, it must not rewrite that entry as its own.
TEST_F(FecEngine, AnAdjacencyLeavingABviWritesAnEncapsulationOfItsOwnAndLeavesTheMacNextHopsAlone) {
  constexpr uint32_t shared = 0x40100;
  srv_macnh_st mac_hop({.vsi_npd = 3, .mac_addr = mac("02:00:00:00:00:02")});
  mac_hop.encap_id.set(shared);
  make(mac_hop);
  const Values untouched{{"encap_id", shared}, {"mac", "02:00:00:00:00:02"}, {"arp", 0}, {"replace", 0}};

  for (const uint32_t own : {101U, 0U}) {
    SCOPED_TRACE(own);
    srv_ipllnh_st request = adjacency(own == 0 ? 2 : 1);
    request.parent_l3if_intf_type.set(3);
    request.bvi_fec_v4uc.set(900);
    request.macnh_encap_id.set(shared);
    const auto& hop = make(request);
    ASSERT_EQ(hop.ll_encap_id, shared);

    const tuk_gulvatno rc = change(hop, [own](auto& plain) {
      plain.parent_l3if_intf_type.set(0);
      if (own != 0) plain.ll_encap_id.set(own);
    });
    for (const uint32_t npu : {0, 1}) {
      if (own != 0) {
        EXPECT_EQ(rc, result_ok);
        EXPECT_THAT(hw::l3_encap.entries(npu),
                    UnorderedElementsAre(Has(untouched), Has({{"encap_id", own}, {"arp", 1}, {"replace", 0}})));
        EXPECT_THAT(fec(hop.ll_fec_id), Has({{"destination", 11}, {"encap", own}, {"cascaded", 1}}));
      } else {
        EXPECT_NE(rc, result_ok);
        EXPECT_THAT(hw::l3_encap.entries(npu), Contains(Has(untouched)));
      }
    }
  }

  // And back onto the BVI, where its own goes.
  EXPECT_EQ(change(card.stored(adjacency(1)), [](auto& on_bvi) { on_bvi.parent_l3if_intf_type.set(3); }), result_ok);
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::l3_encap.entries(npu), ElementsAre(Has(untouched)));
}

TEST_F(FecEngine, ALevelStopsAtItsFirstFailedFecAndAnswersIt) {
  const srv_nhgroup_st request = group_over({neighbour(), neighbour()});
  inject({.function = "dnxsdk_l3_fec_create", .npu = 0});
  calls();
  EXPECT_THAT(card.create(request).per_npu(), ElementsAre(injected_failure, result_ok));
  std::vector<asic::JournalEntry> writes;
  for (const asic::JournalEntry& call : calls()) {
    if (call.function.find("fec_create") != std::string::npos) writes.push_back(call);
  }
  EXPECT_THAT(
      writes,
      ElementsAre(Called("dnxsdk_l3_fec_create", {{"npu", 0}}), Called("dnxsdk_l3_fec_create", {{"npu", 1}}),
                  Called("dnxsdk_l3_fec_create", {{"npu", 1}}), Called("dnxsdk_l3_ecmp_fec_create", {{"npu", 1}})));
  EXPECT_EQ(card.remove(request), result_ok);
}

TEST_F(FecEngine, ALevelIsDeletedSlotBySlotAndKeepsItsIdsForTheirRelease) {
  const srv_nhgroup_st request = group_over({neighbour(), neighbour()}, /*with_backups=*/true);
  ASSERT_EQ(card.create(request), result_ok);
  const srv_nhgroup_st& group = card.stored(request);
  const int64_t base = group.base_fec_id;
  const int64_t ecmp_id = group.ecmp_fec_id;
  calls();
  ASSERT_EQ(card.remove(request), result_ok);

  std::vector<asic::JournalEntry> deletes;
  for (const asic::JournalEntry& call : calls()) {
    if (call.function.find("fec_delete") != std::string::npos && call.arguments.number("npu") == 0)
      deletes.push_back(call);
  }
  const auto fec_delete = [](int64_t fec_id) {
    return Called("dnxsdk_l3_fec_delete", {{"fec_id", fec_id}, {"keep_id", 1}, {"owner", 60}});
  };
  EXPECT_THAT(deletes,
              ElementsAre(fec_delete(base), fec_delete(base + 1), fec_delete(base + 2), fec_delete(base + 3),
                          Called("dnxsdk_l3_ecmp_fec_delete", {{"ecmp_id", ecmp_id}, {"keep_id", 1}, {"owner", 60}})));
}

TEST_F(FecEngine, AnLspDeleteStopsItsLastLevelAtWhatItCannotDeleteAndAnswersTheSdksResult) {
  const vog_hdl_t path = neighbour();
  const srv_lspnh_st request = lsp_over(make(group_over({path, path})).obj_hdl, {{5}, {6}});
  ASSERT_EQ(card.create(request), result_ok);
  const uint32_t imp_base = card.stored(request).imp_base_fec_id;

  const uint32_t imp_ecmp = card.stored(request).imp_ecmp_fec_id;

  // The IMP level is deleted last, after the two FECs and the ECMP group of the LSP level.
  inject({.function = "dnxsdk_l3_fec_delete", .npu = 0, .nth = 3});
  EXPECT_THAT(card.remove(request).per_npu(), ElementsAre(static_cast<tuk_gulvatno>(BCM_E_INTERNAL), result_ok));
  EXPECT_TRUE(hw::fec.contains(0, {imp_base}));
  EXPECT_TRUE(hw::fec.contains(0, {imp_base + 1}));
  EXPECT_TRUE(hw::ecmp.contains(0, {imp_ecmp}));

  // A repeated delete reaches only the NPU that failed.
  inject({.function = "dnxsdk_l3_ecmp_fec_delete", .npu = 0, .nth = 2});
  EXPECT_THAT(card.remove(request).per_npu(), ElementsAre(static_cast<tuk_gulvatno>(BCM_E_INTERNAL)));
  EXPECT_TRUE(hw::ecmp.contains(0, {imp_ecmp}));
  EXPECT_EQ(card.remove(request), result_ok);
}

TEST_F(FecEngine, AnLspDeleteStopsAtABackupFecThatItCannotDelete) {
  const vog_hdl_t guarded = make(group_over({neighbour(), neighbour()}, /*with_backups=*/true)).obj_hdl;
  const srv_lspnh_st request = lsp_over(guarded, {{5}, {6}}, {{7}, {8}});
  ASSERT_EQ(card.create(request), result_ok);
  const uint32_t imp_base = card.stored(request).imp_base_fec_id;
  ASSERT_TRUE(hw::fec.contains(0, {imp_base + 3}));

  // After the four FECs of the LSP level, the IMP level's first pair.
  inject({.function = "dnxsdk_l3_fec_delete", .npu = 0, .nth = 6});
  EXPECT_THAT(card.remove(request).per_npu(), ElementsAre(static_cast<tuk_gulvatno>(BCM_E_INTERNAL), result_ok));
  EXPECT_FALSE(hw::fec.contains(0, {imp_base}));
  EXPECT_TRUE(hw::fec.contains(0, {imp_base + 1}));
  EXPECT_TRUE(hw::fec.contains(0, {imp_base + 2}));
  EXPECT_EQ(card.remove(request), result_ok);
}

TEST_F(FecEngine, AProtectedPathWithoutAnEcmpGroupDeletesOnlyItsPair) {
  const srv_nhgroup_st request = group_over({neighbour()}, /*with_backups=*/true);
  ASSERT_EQ(card.create(request), result_ok);
  ASSERT_EQ(card.stored(request).ecmp_fec_id, 0);
  calls();
  ASSERT_EQ(card.remove(request), result_ok);
  const std::vector<asic::JournalEntry> journal = calls();
  EXPECT_THAT(journal, Contains(Called("dnxsdk_l3_fec_delete")).Times(4));
  EXPECT_THAT(journal, Not(Contains(Called("dnxsdk_l3_ecmp_fec_delete"))));
}

TEST_F(FecEngine, AGroupOfOnePathBorrowsItsFecUntilItNeedsItsOwn) {
  const vog_hdl_t first = neighbour();
  const vog_hdl_t backup = neighbour();
  const auto& group = make(group_over({first}));
  EXPECT_EQ(group.group_fec_id, static_cast<srv_ipllnh_t>(vog_hdl_get_obj(first))->ll_fec_id);
  EXPECT_EQ(fecs_of(60), 0);

  for (const bool is_protected : {true, false, true}) {
    change(group, [&](auto& request) {
      request.is_protected.set(0, is_protected);
      request.backup_next_obj.set(0, backup);
    });
    EXPECT_EQ(fecs_of(60), is_protected ? 2 : 0);
  }
}

// A path whose port is not known yet has a FEC all the same, which the writer marks as not to be written through; the
// other paths' FECs are.
TEST_F(FecEngine, APathWithoutItsPortHasAFecThatIsNotWrittenThrough) {
  srv_nhgroup_st request = group_over({neighbour(), 0});
  request.next_obj_type.set(1, 7);
  const auto& group = make(request);
  EXPECT_THAT(hw::fec.find(0, {group.base_fec_id.get()}), testing::Optional(Has({{"plain", 1}})));
  EXPECT_THAT(hw::fec.find(0, {group.base_fec_id + 1}), testing::Optional(Has({{"plain", 0}})));
}

// A group over a nested group that has no FEC yet cannot be parsed, and waits unprogrammed.
TEST_F(FecEngine, AGroupOverANestedGroupWithoutAFecWaits) {
  const auto& inner = make(group_over({}));
  ASSERT_EQ(inner.group_fec_id, 0);
  const auto& outer = make(group_over({inner.obj_hdl}));
  EXPECT_TRUE(outer.parse_failed);
  EXPECT_EQ(outer.group_fec_id, 0);
  EXPECT_EQ(fecs_of(60), 0);
}

TEST_F(FecEngine, AFailedParseOrReservationLeavesTheGroupAsItWas) {
  const vog_hdl_t path = neighbour();
  const auto& group = make(group_over({path, path}));
  const uint32_t ecmp_id = group.group_fec_id;
  calls();

  EXPECT_EQ(change(group, [](auto& request) { request.num_primary_paths.set(3); }), result_ok);
  EXPECT_THAT(calls(), IsEmpty());

  hw::ecmp_ids.set_capacity(1);
  EXPECT_EQ(change(group,
                   [&](auto& request) {
                     request.next_obj.assign({path, path, path});
                   }),
            static_cast<tuk_gulvatno>(BCM_E_RESOURCE));
  EXPECT_EQ(group.group_fec_id, ecmp_id);
  EXPECT_THAT(members(ecmp_id), SizeIs(2));
}

// Each type of exception has its trap in the trap cache of its address family.
TEST_F(FecEngine, ExceptionPathsLeadToTheirTraps) {
  struct Case {
    uint8_t type, proto;
    uint32_t entry;
  };
  const Case cases[] = {{1, 0, 2}, {2, 0, 3}, {3, 0, 0}, {2, 1, 3}, {1, 1, 2}, {4, 1, 0}};
  std::vector<vog_hdl_t> paths;
  for (const Case& each : cases)
    paths.push_back(make(srv_exceptionnh_st({.exception_type = each.type, .exception_proto = each.proto})).obj_hdl);
  const auto& group = make(group_over(paths));

  const auto trap_port = [](uint32_t entry, bool is_ipv6) {
    uint32_t port = 0;
    uint32_t trap_fec = 0;
    dnxsdk_trap_ip_cache_fetch(0, entry, is_ipv6, &port, &trap_fec);
    return port;
  };
  ASSERT_NE(trap_port(3, false), trap_port(3, true));
  for (uint32_t path = 0; path < std::size(cases); ++path) {
    EXPECT_THAT(fec(group.base_fec_id + path),
                Has({{"destination", trap_port(cases[path].entry, cases[path].proto == 1)}}))
        << path;
  }

  // A group whose one path is an incomplete exception stands for that trap's FEC, of the exception's family.
  for (const size_t path : {1, 3}) {
    uint32_t port = 0;
    uint32_t trap_fec = 0;
    dnxsdk_trap_ip_cache_fetch(0, 3, cases[path].proto == 1, &port, &trap_fec);
    EXPECT_EQ(make(group_over({paths[path]})).group_fec_id, trap_fec) << path;
  }
}

TEST_F(FecEngine, ForwardClassesHaveEightEcmpGroupsOfWhichAPlainGroupKeepsTheFirst) {
  const vog_hdl_t path = neighbour();
  const auto& group = make(classes_over({path, path, path}, {{0, 1, 0}, {1, 2, 5}}));
  const int64_t base = group.base_fec_id;
  const uint32_t first_ecmp = group.ecmp_fec_id;
  EXPECT_THAT(members(first_ecmp + 5), ElementsAre(base + 2, base + 4));
  EXPECT_THAT(members(first_ecmp + 2), ElementsAre(base));

  change(group, [](auto& request) { request.dwix_tcminfo.edit().entries[0] = {2, 2, 0}; });  // past the paths
  EXPECT_EQ(hw::ecmp.size(0), 8);

  change(group, [](auto& request) { request.dwix_tcminfo.set({}); });
  EXPECT_THAT(
      hw::ecmp.entries(0),
      ElementsAre(Has({{"ecmp_id", first_ecmp}, {"members", Ids{base, base + 2, base + 4}}, {"ecmp_attr", 0}})));
  EXPECT_EQ(hw::ecmp_ids.in_use(), 1);
}

// Their ECMP groups cannot be rewritten in place: a group that gains classes, or whose classes change, moves.
TEST_F(FecEngine, AGroupWithForwardClassesTakesNewIdsAtEachUpdate) {
  const vog_hdl_t path = neighbour();
  const auto& gains = make(group_over({path, path, path}, /*with_backups=*/true));
  const auto& changes = make(classes_over({path, path, path}, {{0, 1, 0}, {1, 2, 5}}));
  for (const srv_nhgroup_st* group : {&gains, &changes}) {
    const uint32_t base = group->base_fec_id;
    const uint32_t ecmp_id = group->ecmp_fec_id;
    ASSERT_EQ(change(*group,
                     [](auto& request) {
                       request.dwix_tcminfo.set({});
                       std::ranges::copy(std::initializer_list<dwix_class_t>{{0, 2, 0}, {2, 1, 3}},
                                         request.dwix_tcminfo.edit().entries);
                     }),
              result_ok);
    EXPECT_NE(group->base_fec_id, base);
    EXPECT_NE(group->ecmp_fec_id, ecmp_id);
    EXPECT_THAT(members(group->ecmp_fec_id + 3), ElementsAre(group->base_fec_id + 4));
    EXPECT_FALSE(hw::ecmp_ids.is_held(0, ecmp_id));
    EXPECT_FALSE(hw::fec_ids.is_held(0, base));
  }
}

TEST_F(FecEngine, NestedForwardClassesAreCollapsedClassByClassUpToTheLimit) {
  const vog_hdl_t path = neighbour();
  const auto& left = make(classes_over({path, path}, {{0, 1, 0}, {1, 1, 3}}));
  const auto& right = make(classes_over({path}, {{0, 1, 3}}));
  const auto& group = make(group_over({left.obj_hdl, right.obj_hdl}));

  Ids destinations;
  for (const int64_t member : members(group.ecmp_fec_id + 3)) destinations.push_back(fec(member).number("destination"));
  EXPECT_THAT(destinations, ElementsAre(left.base_fec_id + 2, right.base_fec_id));
  // They lead to the nested groups' FECs, with no encapsulation or failover of their own; only the group's own two
  // paths have labels to set, and the FECs beyond them keep those that they were allocated with.
  for (uint32_t forward_class = 0; forward_class < 8; ++forward_class) {
    for (const int64_t member : members(group.ecmp_fec_id + forward_class)) {
      const int64_t label = member < group.base_fec_id + 2 ? -1 : 0;
      EXPECT_THAT(fec(member), Has({{"encap", 0}, {"failover_id", 0}, {"label", label}, {"path_attr", 0}})) << member;
    }
  }

  change(group, [&](auto& request) { request.next_obj.assign({path, path}); });
  EXPECT_FALSE(group.is_forward_class);

  const auto& wide = make(classes_over(std::vector(64, path), {{0, 64, 0}}));
  make(group_over({wide.obj_hdl, wide.obj_hdl}));
  EXPECT_THAT(messages(),
              ElementsAre(testing::StartsWith("srv_dwix_npd_collapse, dwix_num_paths crossed max limit 64,trans_id,")));
}

// The classes of the nested groups are collapsed class by class, each nested group giving every second FEC of its
// range, and squeezed into one list in class order: the group's FECs lead to the list's FECs, and each class's ECMP
// group takes its run of them; a class without FECs takes the run of the first entry.
TEST_F(FecEngine, CollapsedClassesFormOneListInClassOrder) {
  const vog_hdl_t path = neighbour();
  const std::vector five(5, path);
  const auto& first = make(classes_over(five, {{0, 5, 1}}));
  const auto& second = make(classes_over(five, {{0, 3, 3}, {3, 2, 7}}));
  const auto& group = make(group_over({first.obj_hdl, second.obj_hdl}));
  ASSERT_TRUE(group.ndp_collapsed_app);
  EXPECT_EQ(group.collapsed_num_path, 10);

  Ids expected;
  for (const uint32_t k : {0, 2, 4, 6, 8}) expected.push_back(first.base_fec_id + k);
  for (const uint32_t k : {0, 2, 4, 6, 8}) expected.push_back(second.base_fec_id + k);
  Ids destinations;
  for (uint32_t slot = 0; slot < 10; ++slot)
    destinations.push_back(fec(group.base_fec_id + slot).number("destination"));
  EXPECT_EQ(destinations, expected);

  const auto run = [&](uint32_t start, uint32_t count) {
    Ids fecs;
    for (uint32_t slot = start; slot < start + count; ++slot) fecs.push_back(group.base_fec_id + slot);
    return fecs;
  };
  const Ids runs[] = {run(0, 5), run(0, 5), run(0, 5), run(5, 3), run(0, 5), run(0, 5), run(0, 5), run(8, 2)};
  for (uint32_t forward_class = 0; forward_class < 8; ++forward_class)
    EXPECT_EQ(members(group.ecmp_fec_id + forward_class), runs[forward_class]) << forward_class;
}

// A group above LSP next hops leads to their FECs, which hold the encapsulations: its own FECs have none.
TEST_F(FecEngine, AGroupAboveLspsHasNoEncapsulations) {
  const vog_hdl_t path = neighbour();
  const auto& lsp = make(lsp_over(make(group_over({path, path})).obj_hdl, {{5}, {6}}));
  ASSERT_NE(lsp.path[0].encap_id, 0);
  const auto& group = make(group_over({lsp.obj_hdl, lsp.obj_hdl}));
  for (const uint32_t slot : {0, 1}) EXPECT_THAT(fec(group.base_fec_id + slot), Has({{"encap", 0}, {"cascaded", 0}}));
}

TEST_F(FecEngine, LabelPatternsFollowTheLabelsAndTheGroupBelow) {
  const vog_hdl_t path = neighbour();
  const vog_hdl_t plain = make(group_over({path, path})).obj_hdl;
  const vog_hdl_t guarded = make(group_over({path, path}, /*with_backups=*/true)).obj_hdl;
  const vog_hdl_t nested = make(group_over({plain, guarded})).obj_hdl;
  struct Case {
    vog_hdl_t below;
    std::vector<Labels> primaries, backups;
    bool lsr_optimized;
    uint32_t lsp_pattern, label_action, lsp_label, imp_pattern, imp_label;
  };
  const Case cases[] = {
      {plain, {{5}, {5}}, {}, false, 3, 9, 5, 5, none},
      {plain, {{5}, {5}}, {}, true, 3, 9, 5, 3, 5},
      {plain, {{5}, {}}, {}, false, 5, 10, none, 5, none},
      {plain, {{}, {}}, {}, false, 3, 7, none, 0, none},
      {guarded, {{5}, {5}}, {{5, 6}, {5}}, true, 6, 9, 5, 6, 5},
      {guarded, {{5}, {5}}, {{5}, {5}}, true, 3, 9, 5, 3, 5},
      {guarded, {{5}, {6}}, {{}, {7}}, false, 5, 10, none, 5, none},
      {guarded, {{5}, {5}}, {{6}, {5}}, false, 5, 0, none, 5, none},
      {guarded, {{}, {}}, {{}, {}}, false, 3, 7, none, 0, none},
      {nested, {{5}, {6}}, {}, false, 5, 0, none, 4, none},
      {nested, {{5}, {}}, {}, false, 5, 10, none, 4, none},
      {nested, {{5, 7}, {6}}, {}, false, 5, 0, none, 5, none},
      {nested, {{}, {}}, {}, false, 3, 7, none, 3, none},
  };
  for (const Case& each : cases) {
    setting::lsr_optimized_push.set(each.lsr_optimized);
    srv_lspnh_st request = lsp_over(each.below, each.primaries, each.backups);
    request.prefix_len.set(32);
    const auto& lsp = make(request);
    EXPECT_THAT((Labels{lsp.lsp_pattern_value, lsp.lsp_label_action, lsp.lsp_out_label, lsp.imp_pattern_value,
                        lsp.imp_out_label}),
                ElementsAre(each.lsp_pattern, each.label_action, each.lsp_label, each.imp_pattern, each.imp_label))
        << &each - cases;
    // Each FEC pushes its path's first label; that of a path without labels reads as 0.
    if (each.imp_pattern == 4) {
      const uint32_t label = each.primaries[1].empty() ? 0 : 6;
      EXPECT_THAT(fec(lsp.imp_base_fec_id + 1), Has({{"label", label}, {"encap", 0}, {"path_attr", 1}}));
    }
  }
}

// Without ids from the writer, a create would allocate an entry whose id nothing keeps, and that no delete finds.
TEST_F(FecEngine, AnLspPathWithoutEncapsulationIdsWritesNoLabelEncapsulation) {
  const vog_hdl_t path = neighbour();
  srv_lspnh_st request = lsp_over(make(group_over({path, path})).obj_hdl, {{5, 7}, {6, 8}});
  request.encap_id.assign({0, 0});
  const auto& lsp = make(request);
  ASSERT_EQ(lsp.imp_pattern_value, 5);
  EXPECT_EQ(hw::mpls_encap.size(0), 0);
  EXPECT_EQ(hw::mpls_tunnel_ids.in_use(), 0);
}

// Other libraries write and delete a level through the engine's operations, with arrays of their own: each slot's FEC
// takes its entries, and an update with a rewrite list writes only the paths that it names, and the ECMP group.
TEST_F(FecEngine, AnotherLibraryWritesAndDeletesALevelSlotBySlot) {
  constexpr uint32_t paths = 2;
  constexpr uint32_t owner = owner_id(FecOwner::nhgroup);
  uint32_t base = 0;
  uint32_t ecmp_id = 0;
  ASSERT_EQ(srv_fec_allocate_fec_id(0, 0, /*want_second=*/true, /*pair=*/true, /*general=*/true, paths, &base, &ecmp_id,
                                    /*forward_class=*/false, FecOwner::nhgroup),
            0);
  std::array<uint32_t, 2 * paths> fec_ids{base, base + 2, base + 1, base + 3};
  const std::array<uint32_t, 2 * paths> destinations{11, 12, 13, 14};
  const std::array<uint32_t, 2 * paths> encap_ids{101, 102, 103, 104};
  const std::array<uint32_t, 2 * paths> failover_ids{7, 8, 7, 8};
  const std::array<uint32_t, 2 * paths> write_flags{1, 1, 1, 1};
  std::array<uint32_t, 2 * paths> labels{none, 500, none, none};
  const std::array<uint8_t, 2 * paths> label_valid{0, 1, 0, 0};
  const auto write = [&](uint8_t is_update, const uint32_t* rewrite) {
    return srv_fec_write_hw(/*trans=*/1, /*npu=*/0, /*replay=*/0, /*is_ecmp=*/1, /*pair=*/1, /*cascaded=*/1, is_update,
                            paths, ecmp_id, failover_ids.data(), destinations.data(), write_flags.data(),
                            encap_ids.data(), fec_ids.data(), /*first_extras=*/nullptr, labels.data(),
                            /*second_labels=*/nullptr, label_valid.data(), rewrite, /*extra=*/0, /*force=*/0,
                            /*forward_class=*/0, /*classes=*/nullptr, owner, /*collapsed=*/0, /*collapsed_paths=*/0);
  };
  ASSERT_EQ(write(/*is_update=*/0, /*rewrite=*/nullptr), result_ok);
  EXPECT_THAT(
      fec(base),
      Has({{"destination", 11}, {"encap", 101}, {"protecting", 0}, {"label", -1}, {"rif", 0}, {"second_label", -1}}));
  EXPECT_THAT(fec(base + 1), Has({{"destination", 13}, {"encap", 103}, {"protecting", 1}, {"failover_id", 7}}));
  EXPECT_THAT(fec(base + 2), Has({{"destination", 12}, {"encap", 0}, {"label", 500}, {"path_attr", 1}}));
  EXPECT_THAT(members(ecmp_id), ElementsAre(base, base + 2));

  labels = {600, 700, none, none};
  const std::array<uint32_t, paths> rewrite{0, 1};
  calls();
  ASSERT_EQ(write(/*is_update=*/1, rewrite.data()), result_ok);
  EXPECT_THAT(fec(base), Has({{"label", -1}}));
  EXPECT_THAT(fec(base + 2), Has({{"label", 700}}));
  Ids written;
  for (const auto& call : calls()) {
    if (call.function == "dnxsdk_l3_fec_create") written.push_back(call.arguments.number("fec_id"));
    if (call.function == "dnxsdk_l3_ecmp_fec_create") written.push_back(call.arguments.number("ecmp_id"));
  }
  EXPECT_THAT(written, ElementsAre(base + 3, base + 2, ecmp_id));

  std::array<uint32_t, 2 * paths> deleted{};
  for (uint32_t path = 0; path < paths; ++path) {
    for (const uint8_t is_backup : {0, 1}) {
      const uint32_t slot = path + is_backup * paths;
      EXPECT_EQ(fec_pattern_path_delete(1, /*skip_encaps=*/0, /*check_mask=*/1, /*pair=*/1, path, slot, is_backup, 0, 0,
                                        /*npu_mask=*/1, 0, base, deleted.data(), 0, 0, 0, nullptr, 0, 0, 0, nullptr,
                                        /*pwe=*/0, /*pwe_lif=*/0),
                0);
    }
  }
  EXPECT_EQ(deleted, fec_ids);
  // Levels without a base, and an encapsulation id 0, name nothing to delete.
  EXPECT_EQ(fec_pattern_delete(1, nullptr, paths, /*cascaded=*/1, /*pair=*/1, 0, /*npu=*/0, /*encap_npu_mask=*/1,
                               /*group_action=*/1, /*group_base=*/0, deleted.data(), ecmp_id, 0, 0, 0, /*encap_id=*/0,
                               0, /*lsp_action=*/1, ecmp_id, /*lsp_base=*/0, deleted.data(), /*imp_action=*/1, ecmp_id,
                               /*imp_base=*/0, deleted.data(), /*forward_class=*/0, owner, 0, 0,
                               /*stats_descriptor=*/0),
            0);
  EXPECT_EQ(fecs_of(owner), 4);
  EXPECT_EQ(hw::ecmp.size(0), 1);
  EXPECT_EQ(fec_pattern_delete(1, nullptr, paths, /*cascaded=*/1, /*pair=*/1, 0, /*npu=*/0, /*encap_npu_mask=*/0,
                               /*group_action=*/1, base, deleted.data(), ecmp_id, 0, 0, 0, /*encap_id=*/0, 0, 0, 0, 0,
                               nullptr, 0, 0, 0, nullptr, /*forward_class=*/0, owner, 0, 0, /*stats_descriptor=*/0),
            0);
  EXPECT_EQ(fecs_of(owner), 0);
  EXPECT_EQ(hw::ecmp.size(0), 0);

  // An object without paths has a tunnel's encapsulation, whose delete answers mapped.
  calls();
  const int result =
      fec_pattern_delete(1, nullptr, /*paths=*/0, 0, 0, 0, /*npu=*/0, /*encap_npu_mask=*/1, 0, 0, nullptr, 0, 0, 0, 0,
                         /*encap_id=*/0x55, 0, 0, 0, 0, nullptr, 0, 0, 0, nullptr, 0, owner, 0, 0, 0);
  EXPECT_EQ(static_cast<tuk_gulvatno>(result), code_of(BCM_E_NOT_FOUND));
  EXPECT_THAT(calls(), ElementsAre(Called("dnxsdk_tunnel_initiator_delete", {{"tunnel_id", 0x55}})));
  // With paths it has an adjacency's, which is gone when it is not there.
  EXPECT_EQ(fec_pattern_delete(1, nullptr, /*paths=*/1, 0, 0, 0, /*npu=*/0, /*encap_npu_mask=*/1, 0, 0, nullptr, 0, 0,
                               0, 0, /*encap_id=*/0x56, 0, 0, 0, 0, nullptr, 0, 0, 0, nullptr, 0, owner, 0, 0, 0),
            0);
  EXPECT_THAT(calls(), ElementsAre(Called("dnxsdk_l3_encap_delete", {{"encap_id", 0x56}})));
  srv_fec_deallocate_fec_id(1, 0, /*has_second=*/true, /*pair=*/true, paths, base, ecmp_id, 1, false,
                            FecOwner::nhgroup);
}

// Before a slot's FECs go, another library deletes its label encapsulations: the IMP level's where the slot is on the
// NPU or its mask is not to be looked at (a pseudowire's by its LIF), the LSP level's only where the slot is on the
// NPU. The answer is that of the last delete.
// Each level with a base gets the slot's FEC id: its base, plus the path shifted over a pair, plus the backup.
TEST_F(FecEngine, AnotherLibraryGetsEachLevelsFecIdOfASlotFromItsBase) {
  struct Row {
    uint8_t pair;
    uint32_t path, slot;
    uint8_t is_backup;
    uint32_t group_base, imp_base, lsp_base;
    std::array<uint32_t, 4> group, imp, lsp;
  };
  const Row rows[] = {
      {0, 1, 1, 0, 100, 300, 0, {0, 101, 0, 0}, {0, 301, 0, 0}, {0, 0, 0, 0}},
      {1, 1, 3, 1, 0, 0, 200, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 203}},
      {1, 1, 1, 0, 100, 300, 200, {0, 102, 0, 0}, {0, 302, 0, 0}, {0, 202, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(&row - rows);
    std::array<uint32_t, 4> group{};
    std::array<uint32_t, 4> imp{};
    std::array<uint32_t, 4> lsp{};
    EXPECT_EQ(fec_pattern_path_delete(/*trans=*/1, /*skip_encaps=*/1, /*check_mask=*/0, row.pair, row.path, row.slot,
                                      row.is_backup, /*replay=*/0, /*npu=*/0, /*npu_mask=*/1, /*skip_first_encap=*/0,
                                      row.group_base, group.data(), /*imp_encap_id=*/0, /*imp_encap_count=*/0,
                                      row.imp_base, imp.data(), /*lsp_encap_id=*/0, /*lsp_encap_count=*/0, row.lsp_base,
                                      lsp.data(), /*pwe=*/0, /*pwe_lif=*/0),
              0);
    EXPECT_EQ(group, row.group);
    EXPECT_EQ(imp, row.imp);
    EXPECT_EQ(lsp, row.lsp);
  }
  EXPECT_THAT(calls(), Not(Contains(Called("dnxsdk_mpls_encap_delete"))));
}

TEST_F(FecEngine, AnotherLibraryDeletesASlotsLabelEncapsulationsWhereTheSlotIs) {
  const mpls_label_entry_t labels[] = {{.label = 5}};
  const auto write = [&](bool pwe, uint32_t& lif) {
    uint32_t destination = 101;
    uint32_t encap_id = 0;
    const MplsEncap encap{.trans = 1, .npu = 0, .labels = labels};
    EXPECT_EQ(pwe ? write_pwe_encap(encap, destination, encap_id, lif) : write_mpls_encap(encap, destination, encap_id),
              0);
    return encap_id;
  };
  struct Row {
    uint8_t skip_encaps, skip_first_encap, check_mask;
    uint64_t npu_mask;
    bool pwe;
    uint32_t lsp_count;  // of entries, as the delete names them
    bool imp_deleted, lsp_deleted;
    int result;
  };
  const Row rows[] = {
      {0, 0, 1, 0b01, false, 1, true, true, 0},
      {0, 0, 1, 0b10, false, 1, false, false, 0},
      {0, 0, 0, 0b10, false, 1, true, false, 0},
      {0, 1, 0, 0b01, false, 1, false, true, 0},
      {1, 0, 0, 0b01, false, 1, false, false, 0},
      {0, 0, 1, 0b01, true, 1, true, true, 0},
      {0, 0, 1, 0b01, false, 2, true, false, BCM_E_NOT_FOUND},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(&row - rows);
    uint32_t lif = 0;
    const uint32_t imp = write(row.pwe, lif);
    uint32_t no_lif = 0;
    const uint32_t lsp = write(/*pwe=*/false, no_lif);
    std::array<uint32_t, 2> fec_ids{};
    calls();
    EXPECT_EQ(fec_pattern_path_delete(/*trans=*/1, row.skip_encaps, row.check_mask, /*pair=*/0, /*path=*/0, /*slot=*/0,
                                      /*is_backup=*/0, /*replay=*/1, /*npu=*/0, row.npu_mask, row.skip_first_encap,
                                      /*group_base=*/0, fec_ids.data(), imp, /*imp_encap_count=*/1, /*imp_base=*/0,
                                      nullptr, lsp, row.lsp_count, /*lsp_base=*/0, nullptr, row.pwe, lif),
              row.result);
    for (const asic::JournalEntry& call : calls()) EXPECT_EQ(call.arguments.number("replay"), 1) << call.function;
    EXPECT_THAT(fec_ids, testing::Each(0));  // a level without a base has no FEC ids
    EXPECT_EQ(!(row.pwe ? hw::pwe_encap : hw::mpls_encap).contains(0, {imp}), row.imp_deleted);
    EXPECT_EQ(!hw::mpls_encap.contains(0, {lsp}), row.lsp_deleted);

    if (row.pwe && !row.imp_deleted) dnxsdk_mpls_pwe_encap_delete(/*npu=*/0, lif, /*replay=*/false);
    for (const uint32_t id : {imp, lsp}) dnxsdk_mpls_encap_delete(1, /*npu=*/0, id, 1, /*replay=*/false, nullptr);
  }
}

// Another library writes a slot's label encapsulation from the slot's labels in its record. The entry that the slot had
// goes first where the slot now writes another one: at the push level the entry at the kept id, at the swap level the
// entries after it, one fewer than the class of the label count. Only a pseudowire's delete is answered.
TEST_F(FecEngine, AnotherLibraryWritesASlotsLabelEncapsulationInPlaceOfItsOldOne) {
  fec_pattern_exec_rec_t exec;
  exec.kind = FecKind::lsp;
  exec.trans = 1;
  exec.labels.resize(1);
  for (const uint32_t label : {5, 6}) exec.labels[0].push_back(label);
  exec.pwe_lif_descriptors.resize(1);
  const mpls_label_entry_t one_label[] = {{.label = 9}};
  const auto write_old = [&](uint32_t id, uint32_t num_entries) {
    uint32_t destination = 101;
    EXPECT_EQ(
        write_mpls_encap({.trans = 1, .npu = 0, .labels = one_label, .num_entries = num_entries}, destination, id), 0);
    return id;
  };
  const auto write = [&](uint32_t level, uint64_t old_encap, uint32_t& stored_id, uint8_t state) {
    uint32_t destination = 102;
    return fec_pattern_execute_label_encap(&exec, /*is_backup=*/0, /*slot=*/0, level, /*with_collapse=*/0, &destination,
                                           old_encap, none, &stored_id, /*stored_count=*/1, state,
                                           /*collapse_encap_differs=*/0, /*replay=*/0);
  };
  struct Row {
    uint32_t level;
    uint64_t old_encap;
    uint32_t old_id, old_entries;
  };
  const Row rows[] = {
      {1, 0x100'00000003, 0x40000100, 1}, {9, 0x200'00000003, 0x40000201, 2}, {9, 0x300'00000001, 0x40000300, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.old_id);
    write_old(row.old_id, row.old_entries);
    uint32_t stored_id = 0;
    EXPECT_EQ(write(row.level, row.old_encap, stored_id, /*state=*/1), result_ok);
    EXPECT_FALSE(hw::mpls_encap.contains(0, {row.old_id}));
    EXPECT_THAT(hw::mpls_encap.find(0, {stored_id}).value(), Has({{"stack", Ids{5, 6}}, {"usage", row.level}}));
    dnxsdk_mpls_encap_delete(1, /*npu=*/0, stored_id, 1, /*replay=*/false, nullptr);
  }

  // The entry that is to be written stays, and is rewritten.
  uint32_t stored_id = write_old(0x40000400, 1);
  EXPECT_EQ(write(/*level=*/1, 0x400'00000001, stored_id, /*state=*/2), result_ok);
  EXPECT_THAT(hw::mpls_encap.entries(0), ElementsAre(Has({{"encap_id", 0x40000400}, {"stack", Ids{5, 6}}})));
  dnxsdk_mpls_encap_delete(1, /*npu=*/0, stored_id, 1, /*replay=*/false, nullptr);

  // A pseudowire's old entry, found by the LIF in the slot's descriptor.
  exec.is_pwe = true;
  ASSERT_EQ(rdesc_mpls_pwe_lif_rdesc_alloc(&exec.pwe_lif_descriptors[0], /*trans=*/1), result_ok);
  uint32_t destination = 101;
  uint32_t old_id = 0;
  uint32_t lif = 0;
  ASSERT_EQ(write_pwe_encap({.trans = 1, .npu = 0, .labels = one_label}, destination, old_id, lif), 0);
  rdesc_mpls_pwe_lif_rdesc_set_mpls_pwe_lif(exec.pwe_lif_descriptors[0], /*npu=*/0, lif);
  const uint64_t old_encap = uint64_t{old_id - 0x40000000} << 32 | 1;
  inject({.function = "dnxsdk_mpls_pwe_encap_delete"});
  stored_id = 0;
  EXPECT_EQ(write(/*level=*/1, old_encap, stored_id, /*state=*/1), injected_failure);
  EXPECT_TRUE(hw::pwe_encap.contains(0, {old_id}));
  lift_faults();
  for (const Values& entry : hw::pwe_encap.entries(0))
    dnxsdk_mpls_pwe_encap_delete(/*npu=*/0, entry.number("encap_id"), /*replay=*/false);

  stored_id = 0;
  ASSERT_EQ(write_pwe_encap({.trans = 1, .npu = 0, .labels = one_label}, destination, old_id, lif), 0);
  rdesc_mpls_pwe_lif_rdesc_set_mpls_pwe_lif(exec.pwe_lif_descriptors[0], /*npu=*/0, lif);
  EXPECT_EQ(write(/*level=*/1, uint64_t{old_id - 0x40000000} << 32 | 1, stored_id, /*state=*/1), result_ok);
  EXPECT_THAT(hw::pwe_encap.entries(0),
              ElementsAre(Has({{"encap_id", stored_id}, {"ttls", Ids{0xFF, 0xFF}}, {"pwe_opt", 0}})));
  for (const Values& entry : hw::pwe_encap.entries(0))
    dnxsdk_mpls_pwe_encap_delete(/*npu=*/0, entry.number("encap_id"), /*replay=*/false);
  rdesc_mpls_pwe_lif_rdesc_free(exec.pwe_lif_descriptors[0], /*trans=*/1);
}

// Other libraries of the card reach these by name, and hand callbacks that take a slot as its path, slot and backup
// flag, and answer the replay flag in 32 bits.
static_assert(
    std::is_same_v<fec_pattern_compute_path_cb_t, void (*)(vog_base_t, const group_parse_ctx_t&,
                                                           const fec_pattern_rec_t&, uint32_t, uint32_t, uint8_t)>);
static_assert(
    std::is_same_v<fec_pattern_execute_cb_t, void (*)(vog_base_t, vog_base_t, fec_pattern_exec_rec_t*, uint32_t*)>);
static_assert(std::is_same_v<decltype(&group_parse_alloc), void (*)(group_parse_ctx_t*)> &&
              std::is_same_v<decltype(&group_parse_dealloc), void (*)(group_parse_ctx_t*)>);
// Another library's tunnel has an encapsulation and no FECs. It is written on an NPU of its mask while it is complete,
// in place where the NPU had it unless it is made anew; the answer is the SDK's, mapped.
TEST_F(FecEngine, AnotherLibrarysTunnelWritesItsEncapsulationOnlyWhereItIsComplete) {
  struct Row {
    uint32_t npu;
    bool complete;
    EncapAction action;
    uint64_t npu_mask, old_npu_mask;
    uint32_t next_encap_id;
  };
  static Row row;
  const auto load = [](vog_base_t, vog_base_t, fec_pattern_exec_rec_t* exec, uint32_t* replay) {
    exec->kind = FecKind::tunnel;
    exec->trans = 5;
    exec->npu = row.npu;
    exec->flags.complete = row.complete;
    exec->encap_action = row.action;
    exec->link.npu_mask = row.npu_mask;
    exec->link.old_npu_mask = row.old_npu_mask;
    exec->tunnel = {.tunnel_id = 0x4000077,
                    .next_encap_id = row.next_encap_id,
                    .header_attrs = {1, 2, 3, 4, 5, 6, 7},
                    .tunnel_attrs = {8, 9}};
    *replay = 0;
  };
  const auto execute = [&](const Row& next) {
    row = next;
    fec_pattern_exec_rec_t exec;
    return fec_pattern_execute(nullptr, nullptr, 0, 0, nullptr, &exec, load, nullptr);
  };
  const auto next_encap_on = [](uint32_t npu) {
    const std::optional<Values> entry = hw::tunnel_initiator.find(npu, {0x77});
    return entry ? entry->number("next_encap_id") : -1;
  };

  ASSERT_EQ(execute({0, true, EncapAction::create, 0b11, 0, 0x300}), result_ok);
  EXPECT_THAT(hw::tunnel_initiator.find(0, {0x77}).value(),
              Has({{"header_attr_1", 1}, {"header_attr_7", 7}, {"tunnel_attr_1", 8}, {"tunnel_attr_2", 9}}));
  EXPECT_EQ(execute({0, true, EncapAction::replace, 0b11, 0b11, 0x301}), result_ok);
  EXPECT_EQ(next_encap_on(0), 0x301);
  // A replace of what the NPU does not have is refused.
  EXPECT_EQ(execute({1, true, EncapAction::replace, 0b11, 0b11, 0x301}), code_of(BCM_E_NOT_FOUND));
  EXPECT_EQ(next_encap_on(1), -1);
  for (const Row& untouched :
       {Row{0, false, EncapAction::replace, 0b11, 0b11, 0x302}, Row{0, true, EncapAction::replace, 0b10, 0b11, 0x302},
        Row{0, true, EncapAction::none, 0b11, 0b11, 0x302}}) {
    EXPECT_EQ(execute(untouched), result_ok);
    EXPECT_EQ(next_encap_on(0), 0x301);
  }

  EXPECT_EQ(fec_pattern_delete(1, nullptr, /*paths=*/0, 0, 0, 0, /*npu=*/0, /*encap_npu_mask=*/1, 0, 0, nullptr, 0, 0,
                               0, 0, /*encap_id=*/0x4000077, 0, 0, 0, 0, nullptr, 0, 0, 0, nullptr, 0, 60, 0, 0, 0),
            0);
  EXPECT_EQ(next_encap_on(0), -1);
}

// Another library's group variant has a FEC for each path at its base, which pushes the label of a path collapsed
// into it, and an ECMP group over them.
TEST_F(FecEngine, AnotherLibrarysGroupVariantWritesAFecForEachPath) {
  static FecLevel level{.action = FecAction::allocate, .paths = 2};
  static uint32_t below = 0;
  below = static_cast<srv_ipllnh_t>(vog_hdl_get_obj(neighbour()))->ll_fec_id;
  ASSERT_EQ(srv_fec_allocate_fec_id(0, 0, /*want_second=*/true, /*pair=*/false, /*general=*/true, level.paths,
                                    &level.base_fec, &level.ecmp_id, /*forward_class=*/false, FecOwner::nhgroup),
            0);
  const auto load = [](vog_base_t, vog_base_t, fec_pattern_exec_rec_t* exec, uint32_t* replay) {
    exec->kind = FecKind::group_variant;
    exec->owner = FecOwner::nhgroup;
    exec->trans = 5;
    exec->paths = level.paths;
    exec->group = level;
    *replay = 0;
  };
  const auto load_path = [](vog_base_t, vog_base_t, fec_pattern_exec_rec_t*, uint32_t path, uint32_t, uint8_t,
                            fec_pattern_path_rec_t* record) {
    record->path = {.fec_id = below, .encap_id = 101 + path, .complete = 1};
    if (path == 0) {
      record->path.collapse_needed = 1;
      record->path.collapse_label = 500;
    }
    record->write_flag = 1;
  };
  fec_pattern_exec_rec_t exec;
  ASSERT_EQ(fec_pattern_execute(nullptr, nullptr, 0, 0, nullptr, &exec, load, load_path), result_ok);
  const uint32_t base = level.base_fec;
  EXPECT_THAT(fec(base), Has({{"destination", below}, {"encap", 0}, {"label", 500}, {"path_attr", 1}}));
  EXPECT_THAT(fec(base + 1), Has({{"destination", below}, {"encap", 102}, {"label", -1}, {"path_attr", 0}}));
  EXPECT_THAT(members(level.ecmp_id), ElementsAre(base, base + 1));

  const std::array<uint32_t, 4> fec_ids{base, base + 1, 0, 0};
  EXPECT_EQ(fec_pattern_delete(1, nullptr, level.paths, 0, 0, 0, /*npu=*/0, 0, /*group_action=*/1, base, fec_ids.data(),
                               level.ecmp_id, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0, nullptr, 0, 60, 0, 0, 0),
            0);
  srv_fec_deallocate_fec_id(1, 0, /*has_second=*/true, /*pair=*/false, level.paths, base, level.ecmp_id, 1, false,
                            FecOwner::nhgroup);
}

TEST(FecEngineExports, OtherLibrariesFindEachByName) {
  void* library = dlopen("libdnx_tuk_srv.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name :
       {"fec_pattern_execute", "fec_pattern_execute_label_encap", "srv_fec_write_hw", "srv_fec_delete_hw",
        "fec_pattern_delete", "fec_pattern_path_delete", "fec_pattern_normalize_complete_path",
        "fec_pattern_normalize_incomplete_path", "srv_dwix_npd_group_execute_alloc", "group_parse_alloc",
        "group_parse_dealloc", "srv_dwix_npd_group_parse_alloc", "srv_dwix_npd_group_parse_dealloc"}) {
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  }
  dlclose(library);
}

// A context has a slot for each path and one for its backup, zeroed at each parse, and letting go of them twice, or of
// slots never made, is harmless.
TEST(FecEngineRecords, AContextHasZeroedSlotsForEachPathAndItsBackup) {
  group_parse_ctx_t ctx{{.kind = FecKind::group, .paths = 3}};
  group_parse_dealloc(&ctx);
  EXPECT_TRUE(ctx.slots.empty());

  group_parse_alloc(&ctx);
  ASSERT_EQ(ctx.slots.size(), 6U);
  ctx.backup_of(2).path.fec_id = 0x1234;
  ctx.slots[0].next_obj_type = 3;
  group_parse_alloc(&ctx);
  ASSERT_EQ(ctx.slots.size(), 6U);
  EXPECT_EQ(ctx.slots[5].path.fec_id, 0U);
  EXPECT_EQ(ctx.slots[0].next_obj_type, 0U);

  group_parse_dealloc(&ctx);
  group_parse_dealloc(&ctx);
  EXPECT_TRUE(ctx.slots.empty());
}

// A tunnel gets no FECs: its encapsulation is created when it first becomes complete or its encapsulation changed,
// rewritten while it stays complete or once it stops being so.
TEST(FecEngineRecords, ATunnelsEncapsulationFollowsItsCompleteFlags) {
  struct Case {
    bool complete, was_complete, encap_changed;
    EncapAction action;
  };
  static fec_pattern_rec_t seen;
  for (const Case& c : {Case{true, false, false, EncapAction::create}, Case{true, true, false, EncapAction::replace},
                        Case{true, true, true, EncapAction::create}, Case{true, false, true, EncapAction::create},
                        Case{false, true, false, EncapAction::replace}, Case{false, true, true, EncapAction::replace},
                        Case{false, false, true, EncapAction::none}}) {
    SCOPED_TRACE(testing::Message() << c.complete << c.was_complete << c.encap_changed);
    const group_parse_ctx_t ctx{
        {.kind = FecKind::tunnel,
         .trans = 7,
         .flags = {.complete = c.complete, .was_complete = c.was_complete, .encap_changed = c.encap_changed}}};
    seen = {};
    ASSERT_EQ(
        fec_pattern_compute(
            nullptr, ctx, [](vog_base_t, const group_parse_ctx_t&, const fec_pattern_rec_t& p) { seen = p; }, nullptr),
        result_ok);
    EXPECT_EQ(seen.group.pattern, FecPattern::encap_only);
    EXPECT_EQ(seen.encap_action, c.action);
    EXPECT_EQ(seen.group.action, FecAction::none);
  }
}

TEST_F(FecEngine, EachPairOfFecsIsWrittenBackupFirst) {
  const srv_nhgroup_st request = group_over({neighbour(), neighbour()}, /*with_backups=*/true);
  calls();
  const auto& group = make(request);
  const uint32_t base = group.base_fec_id;

  std::vector<asic::JournalEntry> writes;
  for (const asic::JournalEntry& call : calls_to("dnxsdk_l3_fec_create")) {
    if (call.arguments.number("npu") == 0) writes.push_back(call);
  }
  EXPECT_THAT(writes, ElementsAre(Called("dnxsdk_l3_fec_create", {{"fec_id", base + 1}, {"protecting", 1}}),
                                  Called("dnxsdk_l3_fec_create", {{"fec_id", base}, {"protecting", 0}}),
                                  Called("dnxsdk_l3_fec_create", {{"fec_id", base + 3}, {"protecting", 1}}),
                                  Called("dnxsdk_l3_fec_create", {{"fec_id", base + 2}, {"protecting", 0}})));
}

TEST_F(FecEngine, ABackupOfSeveralLabelsSwapsToItsOwnStack) {
  const vog_hdl_t guarded = make(group_over({neighbour(), neighbour()}, /*with_backups=*/true)).obj_hdl;
  const auto& lsp = make(lsp_over(guarded, {{5}, {6, 4}}, {{7, 8}, {9}}));
  ASSERT_EQ(lsp.lsp_pattern_value, 5);

  const auto usage_of = [](const Ids& stack) {
    Ids usages;
    for (const Values& entry : hw::mpls_encap.entries_where(/*npu=*/0, {{"stack", stack}}))
      usages.push_back(entry.number("usage"));
    std::ranges::sort(usages);
    return usages;
  };
  EXPECT_THAT(usage_of({5}), ElementsAre(1, 9));
  EXPECT_THAT(usage_of({7, 8}), ElementsAre(1, 11));
  EXPECT_THAT(usage_of({9}), ElementsAre(1, 9));
  // A primary swaps to its stack whatever its number of labels.
  EXPECT_THAT(usage_of({6, 4}), ElementsAre(1, 9));
}

TEST_F(FecEngine, ABackupLeavesOutTheLabelThatTheRoutePushes) {
  setting::lsr_optimized_push.set(1);
  srv_lspnh_st request = lsp_over(make(group_over({neighbour()}, /*with_backups=*/true)).obj_hdl, {{5}}, {{5, 6}});
  request.prefix_len.set(32);
  make(request);

  EXPECT_THAT(hw::mpls_encap.entries(0),
              testing::AllOf(SizeIs(2), testing::Each(Has({{"stack", Ids{6}}, {"usage", 1}}))));
}

TEST_F(FecEngine, SwapAndPushShareOneEncapsulationWhereThereIsOnlyOneId) {
  shared_swap_push_encap_global_mode_init(1);
  const vog_hdl_t path = neighbour();
  srv_lspnh_st request = lsp_over(make(group_over({path, path})).obj_hdl, {{5}, {6}});
  request.encap_id.assign({0x300000000001, 0x301000000002});
  const auto& lsp = make(request);

  EXPECT_THAT(hw::mpls_encap.entries(0),
              ElementsAre(Has({{"encap_id", 0x40003000}, {"usage", 12}}), Has({{"usage", 1}}), Has({{"usage", 12}})));
  EXPECT_THAT(fec(lsp.imp_base_fec_id), Has({{"encap", 0x40003000}}));
}

// The low four bits of a path's encapsulation id count its ids: the first is the IMP level's, the rest the LSP level's.
TEST_F(FecEngine, AnLspWhoseLabelCountClassGrowsRewritesItsEncapsulationInPlace) {
  const vog_hdl_t path = neighbour();
  const auto& lsp = make(lsp_over(make(group_over({path, path})).obj_hdl, {{5, 7}, {6}}));
  ASSERT_THAT(hw::mpls_encap.find(1, {0x40000201}).value(), Has({{"num_entries", 1}, {"stack", Ids{5, 7}}}));
  calls();

  ASSERT_EQ(change(lsp, [](auto& request) { request.encap_id.assign({0x20000000003, 0x21000000002}); }), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_mpls_encap_delete"), IsEmpty());
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::mpls_encap.find(npu, {0x40000201}).value(),
                Has({{"num_entries", 2}, {"replace", 1}, {"stack", Ids{5, 7}}}));
    EXPECT_THAT(hw::mpls_encap.find(npu, {0x40000200}).value(), Has({{"num_entries", 1}, {"replace", 1}}));
  }
  EXPECT_THAT(fec(lsp.lsp_base_fec_id), Has({{"encap", 0x40000201}}));
}

TEST_F(FecEngine, ARetriedLspCreateWritesAgainTheEncapsulationsThatItHad) {
  const vog_hdl_t path = neighbour();
  const srv_lspnh_st request = lsp_over(make(group_over({path, path})).obj_hdl, {{5}, {6}});
  inject({.function = "dnxsdk_mpls_encap_create", .npu = 1, .nth = 3});
  ASSERT_THAT(card.create(request).per_npu(), ElementsAre(result_ok, injected_failure));
  ASSERT_THAT(hw::mpls_encap.entries(1), SizeIs(3));

  EXPECT_EQ(card.retry(request), result_ok);
  EXPECT_THAT(hw::mpls_encap.entries(1), testing::AllOf(SizeIs(4), testing::Each(Has({{"replay", 1}}))));
  EXPECT_EQ(card.remove(request), result_ok);
}

TEST_F(FecEngine, AnLspRefusesTenLabelsAndGivesBackItsLspIdsWhenThereAreNoImpIds) {
  const vog_hdl_t path = neighbour();
  srv_lspnh_st request = lsp_over(make(group_over({path, path})).obj_hdl, {{5}, {6}});
  const size_t in_use = hw::fec_ids.in_use();
  hw::fec_ids.set_capacity(in_use + 2);
  const auto& lsp = make(request, static_cast<tuk_gulvatno>(BCM_E_RESOURCE));
  EXPECT_EQ(hw::fec_ids.in_use(), in_use);

  EXPECT_EQ(change(lsp, [](auto& too_many) { too_many.num_labels.assign({10, 1}); }), result_invalid_argument);
}

TEST_F(FecEngine, ATeHeadIsCollapsedIntoTheGroupAboveWithItsBackup) {
  srv_lspnh_st tunnel = lsp_over(make(group_over({neighbour()}, /*with_backups=*/true)).obj_hdl, {{5}}, {{6}});
  tunnel.role.set(1);
  const auto& stored_tunnel = make(tunnel);
  srv_lspnh_st head = lsp_over(stored_tunnel.obj_hdl, {{}}, {{}});
  head.role.set(0);
  const auto& group = make(group_over({make(head).obj_hdl}));

  // A tunnel's FECs lead to further FECs, and it tells whether the paths of the group below are complete.
  EXPECT_EQ(stored_tunnel.group_is_cascaded, 1);
  EXPECT_EQ(stored_tunnel.overlay_complete, 1);
  EXPECT_EQ(stored_tunnel.bkup_overlay_complete, 1);
  // It serves no label of its own, although it is marked as used by one.
  EXPECT_THAT((Labels{stored_tunnel.lsp_pattern_value, stored_tunnel.lsp_label_action, stored_tunnel.lsp_out_label}),
              ElementsAre(0, 0, none));
  EXPECT_THAT(fec(group.base_fec_id), Has({{"destination", 11}, {"encap", stored_tunnel.imp_encap[0].id}}));
  EXPECT_THAT(fec(group.base_fec_id + 1), Has({{"destination", 12}, {"encap", stored_tunnel.bkup_imp_encap[0].id}}));
  EXPECT_THAT(hw::mpls_encap.entries(0),
              ElementsAre(Has({{"stack", Ids{5}}, {"destination", 101}}), Has({{"stack", Ids{6}}})));

  srv_lspnh_st unprotected = lsp_over(make(group_over({neighbour()})).obj_hdl, {{7}});
  unprotected.role.set(1);
  const auto& stored_unprotected = make(unprotected);
  EXPECT_EQ(stored_unprotected.overlay_complete, 1);
  EXPECT_EQ(stored_unprotected.bkup_overlay_complete, 0);
}

// A TE head over an LSP next hop has FECs of its own only while it is labelled.
TEST_F(FecEngine, ALabelledTeHeadOverAnLspHasItsOwnImpFec) {
  srv_lspnh_st tunnel = lsp_over(make(group_over({neighbour()})).obj_hdl, {{5}});
  tunnel.role.set(1);
  const vog_hdl_t below = make(tunnel).obj_hdl;
  for (const bool labelled : {true, false}) {
    SCOPED_TRACE(labelled);
    srv_lspnh_st request = lsp_over(below, {{}});
    request.role.set(0);
    request.next_obj_type.set(1);
    request.tehead_labeled.set(labelled);
    const auto& head = make(request);
    EXPECT_EQ(head.imp_pattern_value, labelled ? 5 : 0);
    EXPECT_EQ(head.imp_fec_action, labelled ? 1 : 0);
    EXPECT_EQ(hw::fec.contains(0, {head.imp_base_fec_id.get()}), labelled);
  }
}

TEST_F(FecEngine, ATunnelAboveACollapsedTeHeadPushesTheHeadsLabelAfterItsOwnWhileThereIsRoom) {
  srv_lspnh_st tunnel = lsp_over(make(group_over({neighbour()})).obj_hdl, {{5}});
  tunnel.role.set(1);
  srv_lspnh_st head = lsp_over(make(tunnel).obj_hdl, {{}});
  head.role.set(0);
  const vog_hdl_t group = make(group_over({make(head).obj_hdl})).obj_hdl;

  const Labels nine{1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (const auto& [labels, stack] : {std::pair{Labels{9}, Ids{9, 5}}, {nine, Ids(nine.begin(), nine.end())}}) {
    srv_lspnh_st upper = lsp_over(group, {labels});
    upper.role.set(1);
    const auto& stored = make(upper);
    EXPECT_THAT(hw::mpls_encap.find(0, {stored.imp_encap[0].id}).value(),
                Has({{"stack", stack}, {"destination", 101}, {"usage", 1}, {"has_dest_cand1", 0}}));
  }
}

TEST_F(FecEngine, AnLspAboveACollapsedTeHeadAddsTheTunnelsLabelToAtMostFiveAndLeadsToTheTunnel) {
  srv_lspnh_st tunnel = lsp_over(make(group_over({neighbour()})).obj_hdl, {{5}});
  tunnel.role.set(1);
  const auto& stored_tunnel = make(tunnel);
  srv_lspnh_st head = lsp_over(stored_tunnel.obj_hdl, {{}});
  head.role.set(0);
  const vog_hdl_t group = make(group_over({make(head).obj_hdl})).obj_hdl;

  const Labels six{1, 2, 3, 4, 5, 6};
  for (const auto& [labels, stack] : {std::pair{Labels{9, 10}, Ids{9, 10, 5}}, {six, Ids(six.begin(), six.end())}}) {
    const auto& lsp = make(lsp_over(group, {labels}));
    ASSERT_EQ(lsp.imp_pattern_value, 5);
    EXPECT_THAT(hw::mpls_encap.find(0, {lsp.imp_encap[0].id}).value(),
                Has({{"stack", stack}, {"destination", stored_tunnel.imp_encap[0].id}, {"has_dest_cand1", 1}}));
  }
}

TEST_F(FecEngine, QueriesAnswerFromTheGroupBelowTheImplicitNextHop) {
  const auto& second = make(adjacency(7));
  const auto& group = make(group_over({neighbour(), second.obj_hdl}));
  const vog_hdl_t implicit = make(transport_over(group.obj_hdl, {.request_type = 1})).obj_hdl;
  struct Case {
    transportnh_in_params_t request;
    tuk_gulvatno result;
    uint32_t encap_id, fec_id;
  };
  const Case cases[] = {
      {{.request_type = 2}, 0, 101, 0},
      {{.request_type = 3, .filter = 1}, 11, 0, 0},
      {{.request_type = 3, .filter = 3}, 0, 101, 0},
      {{.request_type = 3, .filter = 4, .intf = 7}, 0, 107, 0},
      {{.request_type = 3, .filter = 5}, 0, 0, 0},
      {{.request_type = 4}, 0, 0, group.group_fec_id},
      {{.request_type = 4, .intf = 7}, 0, 0, second.ll_fec_id},
      {{.request_type = 5, .pwe_label = 9}, 22, 0, 0},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(&each - cases);
    const transportnh_out_params_t& answer =
        make(transport_over(implicit, each.request), each.result).transportnh_out_params;
    EXPECT_EQ(answer.encap_id, each.encap_id);
    EXPECT_EQ(answer.fec_id, each.fec_id);
  }
}

// An own group publishes its FEC as a handle of its level: a transport handle above a group whose FECs lead to ports,
// an LDI handle above one whose FECs lead to further FECs.
TEST_F(FecEngine, AnOwnGroupPublishesItsFecAsAHandleOfItsLevel) {
  const vog_hdl_t to_ports = make(group_over({neighbour(), neighbour()})).obj_hdl;
  const auto& lsp = make(lsp_over(make(group_over({neighbour(), neighbour()})).obj_hdl, {{5}, {6}}));
  const vog_hdl_t to_fecs = make(group_over({lsp.obj_hdl, lsp.obj_hdl})).obj_hdl;
  for (const auto& [parent, cascaded] : {std::pair{to_ports, false}, {to_fecs, true}}) {
    SCOPED_TRACE(cascaded);
    const auto& hop = make(transport_over(parent, {.request_type = 1}));
    ASSERT_EQ(hop.group_is_cascaded, cascaded);
    EXPECT_EQ(hop.is_ldi_handle, cascaded);
    EXPECT_EQ(hop.is_transportnh_handle, !cascaded);
    EXPECT_EQ((cascaded ? hop.ldi_handle : hop.transportnh_handle).get(), hop.group_fec_id.get());
    EXPECT_FALSE((cascaded ? hop.transportnh_handle : hop.ldi_handle).is_set());
    EXPECT_EQ(hop.tnh_flags, 5);
  }
}

// A first-encapsulation query looks into a nested group on the first path, which must lead to an adjacency.
TEST_F(FecEngine, AFirstEncapsulationQueryLooksIntoANestedGroup) {
  const vog_hdl_t adjacency = neighbour();
  const vog_hdl_t exception = make(srv_exceptionnh_st({.exception_type = 2})).obj_hdl;  // a glean, which has a FEC
  for (const auto& [first, result, encap_id] : {std::tuple{adjacency, 0, 101}, {exception, 11, 0}}) {
    const vog_hdl_t nested = make(group_over({first})).obj_hdl;
    const vog_hdl_t implicit =
        make(transport_over(make(group_over({nested, nested})).obj_hdl, {.request_type = 1})).obj_hdl;
    const auto& answer = make(transport_over(implicit, {.request_type = 2}), result);
    EXPECT_EQ(answer.transportnh_out_params->encap_id, encap_id) << result;
  }
}

// A query by hash through a group of LSP next hops reports the paths and labels of the LSP below the one hashed to.
TEST_F(FecEngine, AQueryByHashFollowsTheGroupDownToTheLspBelow) {
  srv_lspnh_st tunnel = lsp_over(make(group_over({neighbour(), neighbour()})).obj_hdl, {{5}, {6}});
  tunnel.role.set(1);
  srv_lspnh_st middle = lsp_over(make(tunnel).obj_hdl, {{7}, {8}});
  middle.next_obj_type.set(1);
  srv_lspnh_st top = lsp_over(make(group_over({make(middle).obj_hdl})).obj_hdl, {{9}});
  top.next_obj_type.set(2);
  const vog_hdl_t implicit = make(transport_over(make(top).obj_hdl, {.request_type = 1})).obj_hdl;
  const auto& answer = make(transport_over(implicit, {.request_type = 3, .filter = 1, .hash = 0x8000}));
  EXPECT_EQ(answer.transportnh_out_params->num_paths, 2);
  EXPECT_EQ(answer.transportnh_out_params->num_labels, 2);
  EXPECT_THAT(std::vector(answer.transportnh_out_params->labels, answer.transportnh_out_params->labels + 2),
              ElementsAre(9, 8));
}

// A first-IPv4 query passes over the paths of other families, and reports the first IPv4 adjacency.
TEST_F(FecEngine, AFirstIpv4QueryReportsTheFirstIpv4Adjacency) {
  const vog_hdl_t ipv6 = make(adjacency<srv_ip6llnh_st>(8)).obj_hdl;
  const auto& ipv4 = make(adjacency(9));
  const vog_hdl_t implicit =
      make(transport_over(make(group_over({ipv6, ipv4.obj_hdl})).obj_hdl, {.request_type = 1})).obj_hdl;
  const auto& answer = make(transport_over(implicit, {.request_type = 3, .filter = 3}));
  EXPECT_EQ(answer.transportnh_out_params->encap_id, 109);
  EXPECT_EQ(answer.transportnh_out_params->intf, 9);
  EXPECT_EQ(answer.transportnh_out_params->npu_mask, 3);
}

// A TE tunnel below the implicit next hop answers a query by its LSP id with its first path's IMP encapsulation.
TEST_F(FecEngine, ATeTunnelAnswersAQueryByItsLspId) {
  const vog_hdl_t path = neighbour();
  srv_lspnh_st request = lsp_over(make(group_over({path, path})).obj_hdl, {{5}, {6}});
  request.role.set(1);
  request.app_id.set(4);
  const auto& tunnel = make(request);
  ASSERT_NE(tunnel.imp_encap[0].id, 0);
  const vog_hdl_t implicit = make(transport_over(tunnel.obj_hdl, {.request_type = 1})).obj_hdl;
  const auto& answer =
      make(transport_over(implicit, {.request_type = 3, .filter = 5, .label_or_lspnh_id = tunnel.lspnh_id.get()}));
  EXPECT_EQ(answer.transportnh_out_params->encap_id, tunnel.imp_encap[0].id);
}

// Over an LSP next hop the queries that need a group below the implicit next hop are not answered.
TEST_F(FecEngine, QueriesForAGroupAreNotAnsweredOverAnLsp) {
  const vog_hdl_t implicit = implicit_over_lsp();
  const auto& answer = make(transport_over(implicit, {.request_type = 3, .filter = 3}), EAGAIN);
  EXPECT_EQ(answer.transportnh_out_params->encap_id, 0);
  EXPECT_EQ(make(transport_over(implicit, {.request_type = 4})).transportnh_out_params->fec_id, 0);
}

// A filtered FEC query stops at a nested group, whose own FEC answers when all its paths match, and otherwise the
// first match before it.
TEST_F(FecEngine, AFilteredFecQueryStopsAtANestedGroup) {
  const auto on = [&](uint32_t intf, uint32_t address) {
    srv_ipllnh_st hop = adjacency(intf);
    hop.set_key({.intf = intf, .nh_addr = address});
    hop.ll_encap_id.set(200 + 10 * intf + address);
    return make(hop).obj_hdl;
  };
  const auto& first = make(adjacency(7));
  for (const uint32_t intf : {7, 8}) {
    SCOPED_TRACE(intf);
    const auto& nested = make(group_over({on(intf, 1), on(intf, 2)}));
    const vog_hdl_t implicit =
        make(transport_over(make(group_over({first.obj_hdl, nested.obj_hdl})).obj_hdl, {.request_type = 1})).obj_hdl;
    const auto& answer = make(transport_over(implicit, {.request_type = 4, .intf = 7}));
    EXPECT_EQ(answer.transportnh_out_params->fec_id, intf == 7 ? nested.group_fec_id.get() : first.ll_fec_id.get());
  }
}

// Its own group goes on an event of the group's bit, and the objects of its request on one of the request's bit.
TEST_F(FecEngine, ATransportNextHopsEventsDeleteWhatTheyName) {
  const vog_hdl_t implicit = implicit_over_lsp();
  const auto& hop = *static_cast<srv_transportnh_t>(vog_hdl_get_obj(implicit));
  ASSERT_EQ(fecs_of(215), 1);
  ASSERT_EQ(card.raise_event(hop, hop.table_id, 0x2), result_ok);
  EXPECT_EQ(fecs_of(215), 1);
  ASSERT_EQ(card.raise_event(hop, hop.table_id, 0x1), result_ok);
  EXPECT_EQ(fecs_of(215), 0);

  // A query's request bit empties its answer.
  const vog_hdl_t over_group =
      make(transport_over(make(group_over({make(adjacency(9)).obj_hdl})).obj_hdl, {.request_type = 1})).obj_hdl;
  const auto& query = make(transport_over(over_group, {.request_type = 2}));
  ASSERT_EQ(query.transportnh_out_params->encap_id, 109);
  ASSERT_EQ(card.raise_event(query, query.table_id, 0x2), result_ok);
  EXPECT_EQ(query.transportnh_out_params->encap_id, 0);
  // That of a filtered FEC stays.
  const auto& fec_query = make(transport_over(over_group, {.request_type = 4}));
  const uint32_t answer = fec_query.transportnh_out_params->fec_id;
  ASSERT_NE(answer, 0);
  ASSERT_EQ(card.raise_event(fec_query, fec_query.table_id, 0x2), result_ok);
  EXPECT_EQ(fec_query.transportnh_out_params->fec_id, answer);
}

TEST_F(FecEngine, ARequestThatChangesItsTypeLeavesNothingOfTheOldOne) {
  const vog_hdl_t path = neighbour();
  const auto& lsp = make(lsp_over(make(group_over({path, path})).obj_hdl, {{5}, {6}}));
  const vog_hdl_t implicit = make(transport_over(lsp.obj_hdl, {.request_type = 1})).obj_hdl;
  const auto& hop = make(transport_over(implicit, {.request_type = 5, .pwe_label = 900}));
  EXPECT_EQ(hop.transportnh_out_params->fec_id, hop.imp_ecmp_fec_id);
  const auto ask = [&](const transportnh_in_params_t& params) {
    return change(hop, [&](auto& request) { request.transportnh_in_params.set(params); });
  };

  EXPECT_EQ(ask({.request_type = 6, .num_imp_encap_ids = 600, .default_label = 1000}), result_ok);
  EXPECT_EQ(hw::pwe_encap.size(0), 0);
  EXPECT_EQ(fecs_of(215), 1);
  EXPECT_EQ(hop.transportnh_out_params->num_imp_encap_ids, 513);
  EXPECT_THAT(hw::mpls_encap.find(0, {hop.transportnh_out_params->imp_encap_ids[1]}).value(),
              Has({{"stack", Ids{1000}}}));
  // It reports as many encapsulations as it is asked for.
  EXPECT_EQ(ask({.request_type = 6, .num_imp_encap_ids = 1, .default_label = 1000}), result_ok);
  EXPECT_NE(hop.transportnh_out_params->imp_encap_ids[0], 0);
  EXPECT_EQ(hop.transportnh_out_params->imp_encap_ids[1], 0);

  // Without a pseudowire's label a hierarchical request is no pseudowire; a query then holds no FECs.
  EXPECT_EQ(ask({.request_type = 5, .default_label = 1000}), result_ok);
  EXPECT_FALSE(hop.mpls_pwe_type);
  EXPECT_EQ(hw::pwe_encap.size(0), 0);
  EXPECT_EQ(fecs_of(215), 3);
  EXPECT_EQ(ask({.request_type = 4}), result_ok);
  EXPECT_EQ(fecs_of(215), 1);
  EXPECT_EQ(hop.imp_base_fec_id, 0);

  change(lsp, [](auto& request) { request.num_labels.assign({9, 1}); });
  EXPECT_EQ(ask({.request_type = 5, .default_label = 1000}), 22);
}

// The pseudowire's label is the labels of an LSP that pushes none of its own: each path gets an entry of it.
TEST_F(FecEngine, AHierarchicalRequestOverAnLspWithoutLabelsPushesThePseudowiresLabel) {
  const vog_hdl_t path = neighbour();
  const auto& lsp = make(lsp_over(make(group_over({path, path})).obj_hdl, {{}, {}}));
  const vog_hdl_t implicit = make(transport_over(lsp.obj_hdl, {.request_type = 1})).obj_hdl;
  const auto& hop = make(transport_over(implicit, {.request_type = 5, .pwe_label = 900}));
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::pwe_encap.entries(npu),
                ElementsAre(Has({{"encap_id", 0x40002000}, {"stack", Ids{900}}, {"ttls", Ids{0xFF}}}),
                            Has({{"encap_id", 0x40002010}, {"stack", Ids{900}}})));
  }
  EXPECT_THAT(fec(hop.imp_base_fec_id), Has({{"encap", 0x40002000}}));
  EXPECT_THAT(fec(hop.imp_base_fec_id + 1), Has({{"encap", 0x40002010}}));
}

// An update that cannot delete a path's old entry on an NPU, or cannot write its new one there, is reported; its retry
// finishes the work on that NPU, and so does a later update: then every NPU holds exactly the entries that the object
// names, each under the LIF that the path's descriptor keeps for that NPU, and no other LIF.
TEST_F(FecEngine, APseudowireUpdateThatFailsOnAnNpuIsReportedAndFinishedByItsRetry) {
  const vog_hdl_t implicit = implicit_over_lsp();
  const auto entries_on = [](uint32_t npu) {
    Ids ids;
    for (const Values& entry : hw::pwe_encap.entries(npu)) ids.push_back(entry.number("encap_id"));
    return ids;
  };
  const auto expect_exactly = [&](const srv_transportnh_st& hop, const Ids& ids) {
    std::set<uint32_t> lifs;
    for (const uint32_t npu : {0, 1}) {
      SCOPED_TRACE(npu);
      EXPECT_EQ(entries_on(npu), ids);
      for (uint32_t path = 0; path < 2; ++path) {
        const uint32_t lif = rdesc_mpls_pwe_lif_rdesc_get_mpls_pwe_lif(hop.mpls_pwe_lif_rdesc_id[path], npu);
        EXPECT_THAT(hw::pwe_encap.find(npu, {static_cast<uint32_t>(ids.at(path))}),
                    testing::Optional(Has({{"pwe_lif", lif}})));
        lifs.insert(lif);
      }
    }
    EXPECT_EQ(hw::pwe_lifs.in_use(), lifs.size());
  };

  struct Row {
    const char* function;
    uint64_t nth;
    Ids left_on_npu0;  // by the failed update
  };
  for (const auto& [function, nth, left_on_npu0] :
       {Row{"dnxsdk_mpls_pwe_encap_delete", 1, {0x40002000, 0x40002010, 0x40002030}},
        Row{"dnxsdk_mpls_pwe_encap_create", 2, {0x40002000}}}) {
    SCOPED_TRACE(function);
    const auto& pseudowire = make(transport_over(implicit, {.request_type = 5, .pwe_label = 900}));
    ASSERT_THAT(hw::pwe_encap.entries(0), ElementsAre(Has({{"encap_id", 0x40002000}, {"ttls", Ids{0xFF, 0xFF}}}),
                                                      Has({{"encap_id", 0x40002010}})));
    const Values old_entry = hw::pwe_encap.find(0, {0x40002010}).value();

    srv_transportnh_st request(pseudowire.get_key());
    request.tnh_encap_id.assign({0x200000000001, 0x203000000001});
    inject({.function = function, .npu = 0, .nth = nth});
    EXPECT_THAT(card.update(request).per_npu(), ElementsAre(injected_failure, result_ok));
    EXPECT_EQ(entries_on(0), left_on_npu0);
    if (left_on_npu0.size() > 1) {
      EXPECT_THAT(hw::pwe_encap.entries(0), Contains(old_entry));
    }
    EXPECT_EQ(entries_on(1), (Ids{0x40002000, 0x40002030}));
    // A retry that meets the fault again changes nothing.
    inject({.function = function, .npu = 0, .nth = nth});
    EXPECT_EQ(card.retry(request), injected_failure);
    EXPECT_EQ(entries_on(0), left_on_npu0);

    lift_faults();
    EXPECT_EQ(card.retry(request), result_ok);
    expect_exactly(pseudowire, {0x40002000, 0x40002030});

    // Without a retry, the next update starts from what each NPU holds.
    request.tnh_encap_id.assign({0x200000000001, 0x201000000001});
    inject({.function = function, .npu = 0, .nth = nth});
    ASSERT_THAT(card.update(request).per_npu(), ElementsAre(injected_failure, result_ok));
    lift_faults();
    request.tnh_encap_id.assign({0x200000000001, 0x204000000001});
    EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, result_ok));
    expect_exactly(pseudowire, {0x40002000, 0x40002040});
    // The descriptor of a deleted old entry goes with the next update.
    EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, result_ok));
    size_t descriptors = 0;
    for (const services::Item& item : card.leftovers()) descriptors += item.kind == "rdesc_mpls_pwe_lif_rdesc" ? 1 : 0;
    EXPECT_EQ(descriptors, 2);

    EXPECT_EQ(card.remove(pseudowire), result_ok);
    for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::pwe_encap.entries(npu), IsEmpty());
    EXPECT_EQ(hw::pwe_lifs.in_use(), 0);
  }
}

// Without a descriptor of its own, the undeleted entry is kept by its LIF on its NPU alone: the path's new entry is
// made there all the same, under a LIF of its own, and the retry, the next update or the object's delete deletes the
// old one.
TEST_F(FecEngine, APseudowireEntryThatCannotBeDeletedNorGetADescriptorGoesWithTheNextWrite) {
  const vog_hdl_t implicit = implicit_over_lsp();
  for (const char* next : {"retry", "update", "delete"}) {
    SCOPED_TRACE(next);
    const auto& pseudowire = make(transport_over(implicit, {.request_type = 5, .pwe_label = 900}));
    srv_transportnh_st request(pseudowire.get_key());
    request.tnh_encap_id.assign({0x200000000001, 0x203000000001});
    inject({.function = "dnxsdk_mpls_pwe_encap_delete", .npu = 0});
    inject({.function = "vog_rdesc_alloc"});
    EXPECT_THAT(card.update(request).per_npu(), ElementsAre(injected_failure, result_ok));
    EXPECT_THAT(hw::pwe_encap.entries(0), ElementsAre(Has({{"encap_id", 0x40002000}}), Has({{"encap_id", 0x40002010}}),
                                                      Has({{"encap_id", 0x40002030}})));
    // No descriptor is kept for the entry that the record keeps.
    EXPECT_EQ(pseudowire.mpls_pwe_lif_rdesc_id.size(), 2);
    lift_faults();

    uint32_t path_1 = 0x40002030;
    if (next == std::string_view("retry")) {
      EXPECT_EQ(card.retry(request), result_ok);
    } else if (next == std::string_view("update")) {
      request.tnh_encap_id.assign({0x200000000001, 0x204000000001});
      EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, result_ok));
      path_1 = 0x40002040;
    }
    if (next != std::string_view("delete")) {
      for (const uint32_t npu : {0, 1}) {
        EXPECT_THAT(hw::pwe_encap.entries(npu),
                    ElementsAre(Has({{"encap_id", 0x40002000}}), Has({{"encap_id", path_1}})))
            << npu;
        for (uint32_t path = 0; path < 2; ++path) {
          const uint32_t lif = rdesc_mpls_pwe_lif_rdesc_get_mpls_pwe_lif(pseudowire.mpls_pwe_lif_rdesc_id[path], npu);
          EXPECT_THAT(hw::pwe_encap.find(npu, {path == 0 ? 0x40002000 : path_1}),
                      testing::Optional(Has({{"pwe_lif", lif}})))
              << npu;
        }
      }
      EXPECT_EQ(hw::pwe_lifs.in_use(), 2);
      // Then the entries are rewritten in place.
      EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, result_ok));
    }
    EXPECT_EQ(card.remove(pseudowire), result_ok);
    for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::pwe_encap.entries(npu), IsEmpty());
    EXPECT_EQ(hw::pwe_lifs.in_use(), 0);
  }
}

TEST_F(FecEngine, APseudowireEncapsulationOfALostPathThatCannotBeDeletedGoesWithTheObject) {
  const auto& pseudowire = make(transport_over(implicit_over_lsp(), {.request_type = 5, .pwe_label = 900}));
  ASSERT_THAT(hw::pwe_encap.entries(0), SizeIs(2));

  inject({.function = "dnxsdk_mpls_pwe_encap_delete", .npu = 0});
  ASSERT_EQ(change(*lsp_, [](auto& request) { request.repeat_count.set(1); }), result_ok);
  EXPECT_THAT(hw::pwe_encap.entries(1), ElementsAre(Has({{"encap_id", 0x40002000}})));
  EXPECT_THAT(hw::pwe_encap.entries(0), ElementsAre(Has({{"encap_id", 0x40002000}}), Has({{"encap_id", 0x40002010}})));

  EXPECT_EQ(card.remove(pseudowire), result_ok);
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::pwe_encap.entries(npu), IsEmpty());
  EXPECT_EQ(hw::pwe_lifs.in_use(), 0);
}

TEST_F(FecEngine, APseudowireWhoseLspLosesAPathGivesBackThatPathsEntryLifAndDescriptor) {
  make(transport_over(implicit_over_lsp(), {.request_type = 5, .pwe_label = 900}));
  ASSERT_EQ(change(*lsp_, [](auto& request) { request.repeat_count.set(1); }), result_ok);

  for (const uint32_t npu : {0, 1})
    EXPECT_THAT(hw::pwe_encap.entries(npu), ElementsAre(Has({{"encap_id", 0x40002000}})));
  EXPECT_EQ(hw::pwe_lifs.in_use(), 1);
  size_t descriptors = 0;
  for (const services::Item& item : card.leftovers()) descriptors += item.kind == "rdesc_mpls_pwe_lif_rdesc" ? 1 : 0;
  EXPECT_EQ(descriptors, 1);
}

// The entry that stays is deleted by the next update, on that NPU alone, or else by the object's delete.
TEST_F(FecEngine, AnOldLabelEncapsulationThatAnUpdateCannotDeleteIsOnlyTracedAndGoesLater) {
  const auto& hop = make(transport_over(implicit_over_lsp(), {.request_type = 6, .default_label = 1000}));
  ASSERT_TRUE(hw::mpls_encap.contains(0, {0x40002010}));
  srv_transportnh_st request(hop.get_key());
  request.tnh_encap_id.assign({0x200000000001, 0x203000000001});
  inject({.function = "dnxsdk_mpls_encap_delete", .npu = 0});
  EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, result_ok));
  EXPECT_THAT(hw::mpls_encap.find(1, {0x40002030}).value(), Has({{"stack", Ids{1000}}}));
  EXPECT_FALSE(hw::mpls_encap.contains(1, {0x40002010}));
  ASSERT_TRUE(hw::mpls_encap.contains(0, {0x40002010}));
  lift_faults();

  calls();
  EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, result_ok));
  EXPECT_THAT(calls_to("dnxsdk_mpls_encap_delete"),
              ElementsAre(Called("dnxsdk_mpls_encap_delete", {{"npu", 0}, {"encap_id", 0x40002010}})));
  EXPECT_FALSE(hw::mpls_encap.contains(0, {0x40002010}));

  inject({.function = "dnxsdk_mpls_encap_delete", .npu = 0});
  request.tnh_encap_id.assign({0x200000000001, 0x204000000001});
  ASSERT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, result_ok));
  lift_faults();
  EXPECT_EQ(card.remove(hop), result_ok);
  for (const uint32_t npu : {0, 1}) EXPECT_FALSE(hw::mpls_encap.contains(npu, {0x40002030}));
}

// An entry that an NPU never made is not held there because its delete failed: when the object names it again, the NPU
// creates it.
TEST_F(FecEngine, AnEntryThatAnNpuNeverMadeIsCreatedThereWhenNamedAgainThoughItsDeleteFailed) {
  const auto& hop = make(transport_over(implicit_over_lsp(), {.request_type = 6, .default_label = 1000}));
  srv_transportnh_st request(hop.get_key());
  request.tnh_encap_id.assign({0x200000000001, 0x203000000001});
  inject({.function = "dnxsdk_mpls_encap_create", .npu = 0, .nth = 2});
  ASSERT_THAT(card.update(request).per_npu(), ElementsAre(injected_failure, result_ok));
  ASSERT_FALSE(hw::mpls_encap.contains(0, {0x40002030}));
  lift_faults();

  // The path moves on; NPU 0 refuses the delete of the entry that it lacks.
  request.tnh_encap_id.assign({0x200000000001, 0x204000000001});
  inject({.function = "dnxsdk_mpls_encap_delete", .npu = 0});
  ASSERT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, result_ok));
  lift_faults();

  request.tnh_encap_id.assign({0x200000000001, 0x203000000001});
  EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, result_ok));
  for (const uint32_t npu : {0, 1}) {
    EXPECT_TRUE(hw::mpls_encap.contains(npu, {0x40002030})) << npu;
    EXPECT_FALSE(hw::mpls_encap.contains(npu, {0x40002040})) << npu;
  }
  EXPECT_EQ(card.remove(hop), result_ok);
  for (const uint32_t npu : {0, 1}) EXPECT_FALSE(hw::mpls_encap.contains(npu, {0x40002030})) << npu;
}

// An update whose new label encapsulation cannot be made on an NPU is reported; its retry makes the entry there, and so
// does a later update that only rewrites it: then every NPU holds exactly the entries that the object names.
TEST_F(FecEngine, ALabelEncapsulationThatAnUpdateCouldNotMakeOnAnNpuIsMadeByItsRetryOrTheNextUpdate) {
  struct Pass {
    uint64_t path_1;  // the encapsulation to which the update moves path 1
    Ids named;        // the object's entries after it
    uint32_t unmade;  // the first of path 1's new entries, whose create on NPU 0 fails
  };
  const auto entries_from = [](uint32_t first_id, uint32_t npu) {
    Ids ids;
    for (const Values& entry : hw::mpls_encap.entries(npu)) {
      if (entry.number("encap_id") >= first_id) ids.push_back(entry.number("encap_id"));
    }
    return ids;
  };
  // The update first retried, then followed by one that rewrites the entries in place.
  const auto run = [&](const auto& object, uint32_t first_id, uint64_t nth, auto move, auto rewrite, Ids stack,
                       const std::array<Pass, 2>& passes) {
    std::remove_cvref_t<decltype(object)> request(object.get_key());
    for (const bool retried : {true, false}) {
      SCOPED_TRACE(retried ? "retried" : "updated again");
      const Pass& pass = passes[retried ? 0 : 1];
      Ids left_on_npu0 = pass.named;
      std::erase(left_on_npu0, pass.unmade);
      move(request, pass.path_1);
      inject({.function = "dnxsdk_mpls_encap_create", .npu = 0, .nth = nth});
      EXPECT_THAT(card.update(request).per_npu(), ElementsAre(injected_failure, result_ok));
      EXPECT_EQ(entries_from(first_id, 0), left_on_npu0);
      EXPECT_EQ(entries_from(first_id, 1), pass.named);
      if (retried) {
        // One that meets the fault again changes nothing.
        inject({.function = "dnxsdk_mpls_encap_create", .npu = 0, .nth = nth});
        EXPECT_EQ(card.retry(request), injected_failure);
        EXPECT_EQ(entries_from(first_id, 0), left_on_npu0);
        lift_faults();
        EXPECT_EQ(card.retry(request), result_ok);
      } else {
        lift_faults();
        rewrite(request);
        EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, result_ok));
        for (const uint32_t npu : {0, 1}) {
          EXPECT_THAT(hw::mpls_encap.find(npu, {pass.unmade}), testing::Optional(Has({{"stack", stack}})));
        }
      }
      for (const uint32_t npu : {0, 1}) EXPECT_EQ(entries_from(first_id, npu), pass.named) << npu;
    }
    EXPECT_EQ(card.remove(object), result_ok);
    for (const uint32_t npu : {0, 1}) EXPECT_THAT(entries_from(first_id, npu), IsEmpty());
  };

  {
    SCOPED_TRACE("transport next hop");
    const auto& hop = make(transport_over(implicit_over_lsp(), {.request_type = 6, .default_label = 1000}));
    ASSERT_THAT(entries_from(0x40002000, 0), ElementsAre(0x40002000, 0x40002010));
    run(
        hop, 0x40002000, /*nth=*/2,
        [](auto& request, uint64_t path_1) {
          request.tnh_encap_id.assign({0x200000000001, path_1});
        },
        [](auto& request) { request.transportnh_in_params.set({.request_type = 6, .default_label = 2000}); }, {2000},
        {Pass{0x203000000001, {0x40002000, 0x40002030}, 0x40002030},
         Pass{0x201000000001, {0x40002000, 0x40002010}, 0x40002010}});
  }
  {
    SCOPED_TRACE("LSP next hop");
    const vog_hdl_t path = neighbour();
    const auto& lsp = make(lsp_over(make(group_over({path, path})).obj_hdl, {{5}, {6}}));
    const uint64_t path_0 = lsp.encap_id[0];
    const auto first = static_cast<uint32_t>(0x40000000 | path_0 >> 32);
    ASSERT_THAT(entries_from(first, 0), ElementsAre(first, first + 1, first + 0x10, first + 0x11));
    run(
        lsp, first, /*nth=*/3,
        [&](auto& request, uint64_t path_1) {
          request.encap_id.assign({path_0, path_1});
        },
        [](auto& request) { request.label_array.set(1, 0, 7); }, {7},
        {Pass{path_0 + (uint64_t{0x30} << 32), {first, first + 1, first + 0x30, first + 0x31}, first + 0x30},
         Pass{path_0 + (uint64_t{0x10} << 32), {first, first + 1, first + 0x10, first + 0x11}, first + 0x10}});
  }
}

// Each write notes what it wrote in the NPU's record of entries, which holds each entry once however often it is
// rewritten.
TEST_F(FecEngine, AnLspRewrittenInPlaceRecordsEachEntryOnce) {
  const vog_hdl_t path = neighbour();
  const auto& lsp = make(lsp_over(make(group_over({path, path})).obj_hdl, {{5}, {6}}));
  const auto first = static_cast<uint32_t>(0x40000000 | lsp.encap_id[0] >> 32);
  for (uint32_t label = 7; label < 19; ++label) {
    ASSERT_EQ(change(lsp, [&](auto& request) { request.label_array.set(1, 0, label); }), result_ok) << label;
  }
  for (const uint32_t npu : {0, 1}) {
    Ids recorded;
    for (uint32_t row = 0; row < 8 && lsp.held_encap(row, npu).id != 0; ++row)
      recorded.push_back(lsp.held_encap(row, npu).id);
    EXPECT_THAT(recorded, testing::UnorderedElementsAre(first, first + 1, first + 0x10, first + 0x11)) << npu;
    EXPECT_THAT(hw::mpls_encap.find(npu, {first + 0x10}), testing::Optional(Has({{"stack", Ids{18}}}))) << npu;
  }
}

// Its delete answers the last delete of its label encapsulations; a repeated delete finishes the NPU that failed.
TEST_F(FecEngine, ALabelRequestsDeleteAnswersItsLastEncapsulationsDelete) {
  const auto& hop = make(transport_over(implicit_over_lsp(), {.request_type = 6, .default_label = 1000}));
  inject({.function = "dnxsdk_mpls_encap_delete", .npu = 0, .nth = 2});
  EXPECT_THAT(card.remove(hop).per_npu(), ElementsAre(static_cast<tuk_gulvatno>(BCM_E_INTERNAL), result_ok));
  EXPECT_FALSE(hw::mpls_encap.contains(0, {0x40002000}));
  EXPECT_TRUE(hw::mpls_encap.contains(0, {0x40002010}));
  EXPECT_FALSE(hw::mpls_encap.contains(1, {0x40002010}));
  lift_faults();
  EXPECT_THAT(card.remove(hop).per_npu(), ElementsAre(result_ok));
  EXPECT_FALSE(hw::mpls_encap.contains(0, {0x40002010}));
}

// A delete that cannot delete an encapsulation on an NPU answers the failure there and keeps the object, though not
// the FECs that led to the encapsulation; its repeat deletes what that NPU still holds, and asks for nothing that is
// gone.
TEST_F(FecEngine, ARequestsDeleteThatCannotDeleteAnEncapsulationAnswersItAndItsRepeatFinishesTheNpu) {
  struct Case {
    const char* what;
    transportnh_in_params_t request;
    const char* function;
    asic::Table* entries;
    bool has_fecs;
  };
  for (const auto& [what, params, function, entries, has_fecs] :
       {Case{"pseudowire", {.request_type = 5, .pwe_label = 900}, "dnxsdk_mpls_pwe_encap_delete", &hw::pwe_encap, true},
        Case{"label encapsulation",
             {.request_type = 6, .default_label = 1000},
             "dnxsdk_mpls_encap_delete",
             &hw::mpls_encap,
             false},
        Case{"labels under FECs",
             {.request_type = 5, .default_label = 1000},
             "dnxsdk_mpls_encap_delete",
             &hw::mpls_encap,
             true}}) {
    for (const uint32_t failing : {0U, 1U}) {
      SCOPED_TRACE(testing::Message() << what << " failing on NPU " << failing);
      const uint32_t other = 1 - failing;
      const auto& hop = make(transport_over(implicit_over_lsp(), params));
      const uint32_t first_fec = hop.imp_base_fec_id;
      ASSERT_EQ(first_fec != 0, has_fecs);
      const auto holds = [&](uint32_t npu) {
        return std::vector<bool>{entries->contains(npu, {0x40002000}), entries->contains(npu, {0x40002010}),
                                 has_fecs && hw::fec.contains(npu, {first_fec}),
                                 has_fecs && hw::fec.contains(npu, {first_fec + 1})};
      };
      ASSERT_THAT(holds(failing), ElementsAre(true, true, has_fecs, has_fecs));

      // The first path's entry cannot be deleted there.
      inject({.function = function, .npu = failing});
      std::vector<tuk_gulvatno> answers(2, result_ok);
      answers[failing] = static_cast<tuk_gulvatno>(BCM_E_INTERNAL);
      EXPECT_THAT(card.remove(hop).per_npu(), testing::ElementsAreArray(answers));
      EXPECT_THAT(holds(failing), ElementsAre(true, false, false, false));
      EXPECT_THAT(holds(other), ElementsAre(false, false, false, false));
      lift_faults();

      calls();
      EXPECT_THAT(card.remove(hop).per_npu(), ElementsAre(result_ok));
      const std::vector<asic::JournalEntry> repeated = calls();
      EXPECT_THAT(repeated, Contains(Called(function, {{"npu", failing}})));
      for (const asic::JournalEntry& call : repeated) EXPECT_GE(call.result, 0) << call;
      EXPECT_THAT(holds(failing), ElementsAre(false, false, false, false));
      EXPECT_EQ(hw::pwe_lifs.in_use(), 0);
    }
  }
}

// Where the encapsulations go and a FEC does not, the delete answers the FEC's failure, and its repeat deletes the
// FECs.
TEST_F(FecEngine, ARequestsDeleteThatCannotDeleteAFecAnswersItAndItsRepeatDeletesTheFecs) {
  const auto& hop = make(transport_over(implicit_over_lsp(), {.request_type = 5, .default_label = 1000}));
  const uint32_t first_fec = hop.imp_base_fec_id;
  inject({.function = "dnxsdk_l3_fec_delete", .npu = 0});
  EXPECT_THAT(card.remove(hop).per_npu(), ElementsAre(static_cast<tuk_gulvatno>(BCM_E_INTERNAL), result_ok));
  lift_faults();
  EXPECT_FALSE(hw::mpls_encap.contains(0, {0x40002000}));
  EXPECT_TRUE(hw::fec.contains(0, {first_fec}));

  EXPECT_THAT(card.remove(hop).per_npu(), ElementsAre(result_ok));
  EXPECT_FALSE(hw::fec.contains(0, {first_fec}));
}

TEST_F(FecEngine, AnLspsDeleteThatCannotDeleteAnEncapsulationAnswersItAndItsRepeatFinishesTheNpu) {
  for (const uint32_t failing : {0U, 1U}) {
    SCOPED_TRACE(failing);
    const uint32_t other = 1 - failing;
    const vog_hdl_t path = neighbour();
    const auto& lsp = make(lsp_over(make(group_over({path, path})).obj_hdl, {{5}, {6}}));
    const auto first = static_cast<uint32_t>(0x40000000 | lsp.encap_id[0] >> 32);
    const auto holds = [&](uint32_t npu) {
      Ids ids;
      for (const Values& entry : hw::mpls_encap.entries(npu)) {
        if (entry.number("encap_id") >= first && entry.number("encap_id") <= first + 0x11)
          ids.push_back(entry.number("encap_id"));
      }
      return std::pair(ids, hw::fec.entries_where(npu, {{"owner", 69}}).size());
    };
    ASSERT_EQ(holds(failing), std::pair(Ids{first, first + 1, first + 0x10, first + 0x11}, size_t{4}));

    inject({.function = "dnxsdk_mpls_encap_delete", .npu = failing});
    std::vector<tuk_gulvatno> answers(2, result_ok);
    answers[failing] = static_cast<tuk_gulvatno>(BCM_E_INTERNAL);
    EXPECT_THAT(card.remove(lsp).per_npu(), testing::ElementsAreArray(answers));
    EXPECT_EQ(holds(failing), std::pair(Ids{first}, size_t{0}));
    EXPECT_EQ(holds(other), std::pair(Ids{}, size_t{0}));
    lift_faults();

    calls();
    EXPECT_THAT(card.remove(lsp).per_npu(), ElementsAre(result_ok));
    const std::vector<asic::JournalEntry> repeated = calls();
    EXPECT_THAT(repeated, Contains(Called("dnxsdk_mpls_encap_delete", {{"npu", failing}, {"encap_id", first}})));
    for (const asic::JournalEntry& call : repeated) EXPECT_GE(call.result, 0) << call;
    EXPECT_EQ(holds(failing), std::pair(Ids{}, size_t{0}));
  }
}

// An object whose create failed goes at its first delete, whatever that answers: where an encapsulation cannot be
// deleted, the entry stays behind, but no FEC or ECMP group whose id has gone back.
TEST_F(FecEngine, AnObjectWhoseCreateFailedLeavesNoFecsWhereItsEncapsulationCannotBeDeleted) {
  struct Case {
    const char* what;
    std::optional<transportnh_in_params_t> request;  // an LSP without one
    asic::Table* entries;
    uint32_t owner;
  };
  for (const auto& [what, request, entries, owner] :
       {Case{"pseudowire", transportnh_in_params_t{.request_type = 5, .pwe_label = 900}, &hw::pwe_encap, 215},
        Case{"labels under FECs", transportnh_in_params_t{.request_type = 5, .default_label = 1000}, &hw::mpls_encap,
             215},
        Case{"LSP", std::nullopt, &hw::mpls_encap, 69}}) {
    SCOPED_TRACE(what);
    framework::RecordPtr object;
    uint32_t first_entry = 0x40002000;  // of the first path, whose delete fails
    if (request) {
      object = framework::clone(transport_over(implicit_over_lsp(), *request));
    } else {
      const srv_lspnh_st lsp = lsp_over(make(group_over({neighbour(), neighbour()})).obj_hdl, {{5}, {6}});
      first_entry = static_cast<uint32_t>(0x40000000 | lsp.encap_id[0] >> 32);
      object = framework::clone(lsp);
    }
    const auto fecs = [owner](uint32_t npu) { return hw::fec.entries_where(npu, {{"owner", owner}}).size(); };
    const std::pair fecs_before(fecs(0), fecs(1));
    const size_t ecmps_before = hw::ecmp.size(0);
    card.mark_baseline();
    inject({.function = "dnxsdk_l3_fec_create", .npu = 1});
    ASSERT_NE(card.create(*object), result_ok);
    lift_faults();
    ASSERT_GT(fecs(0), fecs_before.first);

    inject({.function = entries == &hw::pwe_encap ? "dnxsdk_mpls_pwe_encap_delete" : "dnxsdk_mpls_encap_delete",
            .npu = 0});
    card.remove(*object);
    lift_faults();
    EXPECT_EQ(card.find(*object), nullptr);
    EXPECT_EQ(std::pair(fecs(0), fecs(1)), fecs_before);
    EXPECT_EQ(hw::ecmp.size(0), ecmps_before);

    // What is left is the entry that could not be deleted, with its LIF; it goes by hand.
    ASSERT_TRUE(entries->contains(0, {first_entry}));
    EXPECT_EQ(entries == &hw::pwe_encap
                  ? dnxsdk_mpls_pwe_encap_delete(0, first_entry, /*replay=*/false)
                  : dnxsdk_mpls_encap_delete(1, 0, first_entry, /*num_entries=*/1, /*replay=*/false, nullptr),
              BCM_E_NONE);
    EXPECT_THAT(card.leftovers(), IsEmpty());
    card.mark_baseline();
  }
}

// An object that a failed delete kept may be updated instead: FECs that the update makes afresh on the NPU where the
// delete failed are deleted with the rest by the next delete.
TEST_F(FecEngine, AnUpdateAfterAFailedDeleteHasItsNewFecsDeletedByTheNextDelete) {
  const auto fails_then_moves = [&](const framework::Record& object, const framework::Record& moved, uint32_t owner) {
    const auto fecs = [owner] { return hw::fec.entries_where(0, {{"owner", owner}}).size(); };
    const size_t fecs_before = fecs();
    ASSERT_EQ(card.create(object), result_ok);
    inject({.function = "dnxsdk_mpls_encap_delete", .npu = 0});
    ASSERT_THAT(card.remove(object).per_npu(), ElementsAre(static_cast<tuk_gulvatno>(BCM_E_INTERNAL), result_ok));
    lift_faults();
    ASSERT_EQ(card.update(moved), result_ok);
    ASSERT_GT(fecs(), fecs_before) << "the update made FECs of new ids";
    card.remove(object);
    EXPECT_EQ(card.find(object), nullptr);
    EXPECT_EQ(fecs(), fecs_before);
  };
  {
    SCOPED_TRACE("transport next hop");
    const vog_hdl_t path = neighbour();
    const auto& three_paths = make(lsp_over(make(group_over({path, path, path})).obj_hdl, {{5}, {6}, {7}}));
    const vog_hdl_t three = make(transport_over(three_paths.obj_hdl, {.request_type = 1})).obj_hdl;
    const srv_transportnh_st hop = transport_over(implicit_over_lsp(), {.request_type = 5, .default_label = 1000});
    srv_transportnh_st moved(hop.get_key());
    moved.next_obj.set(three);
    moved.tnh_encap_id.assign({0x200000000001, 0x201000000001, 0x202000000001});
    fails_then_moves(hop, moved, 215);
  }
  {
    SCOPED_TRACE("LSP");
    const vog_hdl_t path = neighbour();
    const srv_lspnh_st lsp = lsp_over(make(group_over({path, path})).obj_hdl, {{5}, {6}});
    srv_lspnh_st moved = lsp_over(make(group_over({path, path, path})).obj_hdl, {{5}, {6}, {7}});
    moved.set_key(lsp.get_key());
    fails_then_moves(lsp, moved, 69);
  }
}

// A group writes its FECs afresh when it takes their ids and rewrites them in place while it keeps them, also where a
// rewrite failed, at the retry; only the retry says that it repeats a write.
TEST_F(FecEngine, AGroupRewritesTheFecsThatItKeepsInPlace) {
  const vog_hdl_t first = neighbour();
  const vog_hdl_t second = neighbour();
  const auto flags_of_writes = [] {
    std::vector<std::pair<int64_t, int64_t>> flags;
    for (const asic::JournalEntry& call : calls_to("dnxsdk_l3_fec_create"))
      flags.emplace_back(call.arguments.number("replace"), call.arguments.number("replay"));
    return flags;
  };
  using Flags = std::pair<int64_t, int64_t>;
  calls();
  const srv_nhgroup_st& group = make(group_over({first, second}));
  EXPECT_THAT(flags_of_writes(), testing::AllOf(SizeIs(4), testing::Each(Flags{0, 0})));
  ASSERT_EQ(change(group, [&](auto& request) { request.next_obj.assign({second, first}); }), result_ok);
  EXPECT_THAT(flags_of_writes(), testing::AllOf(SizeIs(4), testing::Each(Flags{1, 0})));

  inject({.function = "dnxsdk_l3_fec_create", .npu = 1, .nth = 2});
  srv_nhgroup_st request(group.get_key());
  request.next_obj.assign({first, second});
  EXPECT_THAT(card.update(request).per_npu(), ElementsAre(result_ok, injected_failure));
  lift_faults();
  calls();
  EXPECT_EQ(card.retry(request), result_ok);
  EXPECT_THAT(flags_of_writes(), testing::AllOf(SizeIs(2), testing::Each(Flags{1, 1})));
}

class FecEngineOnBothGenerations : public FecEngine, public testing::WithParamInterface<int> {
 protected:
  FecEngineOnBothGenerations() : FecEngine({.generation = GetParam()}) {}
};
INSTANTIATE_TEST_SUITE_P(Generation, FecEngineOnBothGenerations, testing::Values(1, 2),
                         testing::PrintToStringParamName());

// An NPU where an update that took new ids could not make all the group's new FECs holds the ids that the stored group
// names only in part: the retry, or else the next update, makes them there as a create does, and later updates
// rewrite them.
TEST_P(FecEngineOnBothGenerations, NewFecsThatAnNpuCouldNotMakeAreMadeByTheRetryOrTheNextUpdate) {
  struct Case {
    const char* failing;
    uint64_t nth;
    bool with_backups;
    bool retried;
    bool with_classes = false;
  };
  const vog_hdl_t first = neighbour();
  const vog_hdl_t second = neighbour();
  const vog_hdl_t third = neighbour();
  const vog_hdl_t backup = neighbour();
  const auto group_of = [&](uint32_t id, const std::vector<vog_hdl_t>& paths, bool with_backups,
                            bool with_classes = false) {
    srv_nhgroup_st group({.group_id = {.id = id}});
    group.num_primary_paths.set(paths.size());
    group.next_obj.assign(paths);
    for (size_t path = 0; path < paths.size() && with_backups; ++path) {
      group.is_protected.set(path, true);
      group.backup_next_obj.set(path, backup);
    }
    if (with_classes)
      std::ranges::copy(std::initializer_list<dwix_class_t>{{0, 1, 0}, {1, 1, 5}}, group.dwix_tcminfo.edit().entries);
    return group;
  };
  // The group's FECs and ECMP group on an NPU, less how they were written.
  const auto held_on = [](uint32_t npu, const srv_nhgroup_st& group) {
    std::vector<std::pair<int64_t, int64_t>> fecs;
    for (const Values& entry : hw::fec.entries_where(npu, {{"owner", 60}}))
      fecs.emplace_back(entry.number("fec_id"), entry.number("destination"));
    const std::optional<Values> ecmp = hw::ecmp.find(npu, {uint32_t{group.ecmp_fec_id}});
    return std::pair{fecs, ecmp ? ecmp.value()["members"].list() : Ids{}};
  };

  uint32_t id = 100;
  for (const Case& fault :
       {Case{"dnxsdk_l3_fec_create", 1, false, true}, Case{"dnxsdk_l3_fec_create", 3, false, true},
        Case{"dnxsdk_l3_ecmp_fec_create", 1, false, true}, Case{"dnxsdk_l3_fec_create", 2, true, true},
        Case{"dnxsdk_l3_fec_create", 2, false, false}, Case{"dnxsdk_l3_ecmp_fec_create", 1, true, false},
        // Forward classes take new ids at each update, but not at its retry, as the other NPUs have them.
        Case{"dnxsdk_l3_fec_create", 1, true, true, true}, Case{"dnxsdk_l3_ecmp_fec_create", 3, true, true, true}}) {
    SCOPED_TRACE(testing::Message() << fault.failing << " call " << fault.nth << (fault.with_backups ? ", paired" : "")
                                    << (fault.retried ? ", retried" : ", updated")
                                    << (fault.with_classes ? ", with forward classes" : ""));
    ++id;
    ASSERT_EQ(card.create(group_of(id, {first, second}, fault.with_backups, fault.with_classes)), result_ok);
    inject({.function = fault.failing, .npu = 1, .nth = fault.nth});
    EXPECT_THAT(card.update(group_of(id, {first, second, third}, fault.with_backups, fault.with_classes)).per_npu(),
                ElementsAre(result_ok, injected_failure));
    lift_faults();
    calls();

    if (fault.retried) {
      EXPECT_EQ(card.retry(group_of(id, {}, false)), result_ok);
    } else {
      EXPECT_THAT(card.update(group_of(id, {first, third, second}, fault.with_backups, fault.with_classes)).per_npu(),
                  ElementsAre(result_ok, result_ok));
    }
    const srv_nhgroup_st& group = card.stored(group_of(id, {}, false));
    EXPECT_THAT(held_on(0, group).first, SizeIs(fault.with_backups ? 6 : 3));
    EXPECT_EQ(held_on(1, group), held_on(0, group));
    EXPECT_THAT(card.update(group_of(id, {second, first, third}, fault.with_backups, fault.with_classes)).per_npu(),
                ElementsAre(result_ok, result_ok));
    EXPECT_EQ(held_on(1, group), held_on(0, group));
    EXPECT_EQ(card.remove(group_of(id, {}, false)), result_ok);
    for (const asic::JournalEntry& call : calls()) EXPECT_GE(call.result, 0) << call;
  }
}

class FecEngineOnEarlyRevision : public FecEngine {
 protected:
  FecEngineOnEarlyRevision() : FecEngine({.settings = {{"asic_type_ver", 1}}}) {}
};

// Groups above LSPs have pairs of FECs on an early revision, and the LSPs above such a group push their labels there.
TEST_F(FecEngineOnEarlyRevision, AnLspAbovePairedFecsPushesItsLabelFromEachFec) {
  const vog_hdl_t lower = make(lsp_over(make(group_over({neighbour(), neighbour()})).obj_hdl, {{5}, {6}})).obj_hdl;
  const auto& top = make(lsp_over(make(group_over({lower, lower})).obj_hdl, {{7}, {8}}));
  ASSERT_EQ(top.lsp_pattern_value, 4);
  ASSERT_EQ(top.imp_pattern_value, 4);

  for (const auto& [slot, label] : {std::pair{0, 7}, {1, 7}, {2, 8}, {3, 8}}) {
    SCOPED_TRACE(slot);
    EXPECT_THAT(fec(top.lsp_base_fec_id + slot),
                Has({{"label", -1}, {"second_label", label}, {"path_attr", 1}, {"encap", 0}}));
    EXPECT_THAT(fec(top.imp_base_fec_id + slot),
                Has({{"label", label}, {"second_label", -1}, {"path_attr", 1}, {"encap", 0}}));
  }
}

// On an early revision a hierarchical request reserves its IMP FECs in pairs, and writes one for each path, in turn.
TEST_F(FecEngineOnEarlyRevision, AHierarchicalRequestWritesOneImpFecForEachPath) {
  const auto& lsp = make(lsp_over(make(group_over({neighbour(), neighbour()})).obj_hdl, {{5}, {6}}));
  const vog_hdl_t implicit = make(transport_over(lsp.obj_hdl, {.request_type = 1})).obj_hdl;
  const auto& hop = make(transport_over(implicit, {.request_type = 5, .default_label = 1000}));
  const uint32_t base = hop.imp_base_fec_id;
  EXPECT_TRUE(hw::fec_ids.is_held(0, base + 3));
  EXPECT_THAT(members(hop.imp_ecmp_fec_id), ElementsAre(base, base + 1));
  EXPECT_FALSE(hw::fec.contains(0, {base + 2}));
  EXPECT_THAT(fec(base), Has({{"owner", 215}}));
  EXPECT_EQ(hw::fec_ids.owner_of(base), 215);
  // It names the FEC of its parent's first path.
  ASSERT_NE(lsp.path[0].fec_id, lsp.path[1].fec_id);
  EXPECT_EQ(hop.transport_prim_fec_id, lsp.path[0].fec_id);
}

class ProtectionIds : public OnBothGenerations {};
ON_BOTH_GENERATIONS(ProtectionIds);

TEST_P(ProtectionIds, AreThoseOfTheModeAndAreAllSwitchedAndDeleted) {
  const Card card({.generation = generation()});
  for (const auto& [mode, types] : {std::pair{0, Ids{2}}, {1, {1, 2}}, {2, {2, 3}}}) {
    srv_nhprotect_st protection({.protect_id = 1});
    protection.protection_mode.set(mode);
    card.create(protection);
    protection.protection_state.set(0);
    card.update(protection);

    Ids made;
    for (const Values& entry : hw::protection.entries_where(/*npu=*/1, {{"state", 0}}))
      made.push_back(entry.number("type"));
    EXPECT_EQ(made, generation() == 1 ? Ids{1} : types);
    EXPECT_EQ(card.remove(protection), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

TEST_P(ProtectionIds, AnNpuThatLeavesTheMaskDeletesTheIds) {
  const Card card({.generation = generation()});
  srv_nhprotect_st protection({.protect_id = 1});
  protection.protection_mode.set(1);
  srv_protectnh_st hop({.intf = 7});
  ASSERT_EQ(card.create(protection), result_ok);
  ASSERT_EQ(card.create(hop), result_ok);
  protection.obj_npu_mask = 0b01;
  hop.obj_npu_mask = 0b01;
  ASSERT_EQ(card.update(protection), result_ok);
  ASSERT_EQ(card.update(hop), result_ok);
  EXPECT_THAT(hw::protection.entries(/*npu=*/1), IsEmpty());
  EXPECT_THAT(hw::protection.entries(/*npu=*/0), Not(IsEmpty()));

  // Coming back, it makes them again.
  protection.obj_npu_mask = 0b11;
  hop.obj_npu_mask = 0b11;
  EXPECT_EQ(card.update(protection), result_ok);
  EXPECT_EQ(card.update(hop), result_ok);
  EXPECT_EQ(hw::protection.entries(/*npu=*/1), hw::protection.entries(/*npu=*/0));
  ASSERT_EQ(card.remove(protection), result_ok);
  ASSERT_EQ(card.remove(hop), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The ids are those of the mode that the create made them with: an update that changes the mode makes none.
TEST_P(ProtectionIds, AChangeOfModeMakesNoIds) {
  const Card card({.generation = generation()});
  srv_nhprotect_st protection({.protect_id = 1});
  protection.protection_mode.set(1);
  ASSERT_EQ(card.create(protection), result_ok);
  calls();
  protection.protection_mode.set(2);
  card.update(protection);
  EXPECT_THAT(calls_to("dnxsdk_protection_id_create"), IsEmpty());
}

TEST_P(ProtectionIds, ARepeatedDeleteTakesTheIdThatTheFailedOneLeft) {
  if (generation() == 1) GTEST_SKIP() << "the first generation has one id";
  const Card card({.generation = generation()});
  srv_nhprotect_st protection({.protect_id = 1});
  protection.protection_mode.set(1);
  ASSERT_EQ(card.create(protection), result_ok);

  inject({.function = "dnxsdk_protection_id_delete", .npu = 0, .nth = 2});
  EXPECT_THAT(card.remove(protection).per_npu(), ElementsAre(injected_failure, result_ok));
  EXPECT_THAT(hw::protection.entries(/*npu=*/0), ElementsAre(Has({{"type", 2}})));

  EXPECT_EQ(card.remove(protection), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A protection next hop's NPU that never got its id, from a failed create or a failed join, has none to delete: its
// delete answers success and refuses nothing.
TEST_P(ProtectionIds, ANextHopsNpuWithoutItsIdDeletesNothing) {
  const Card card({.generation = generation()});
  for (const uint32_t created_on : {0b11, 0b01}) {
    srv_protectnh_st hop({.intf = 7});
    hop.obj_npu_mask = created_on;
    if (created_on == 0b11) inject({.function = "dnxsdk_protection_id_create", .npu = 1});
    card.create(hop);
    if (created_on == 0b01) {
      hop.obj_npu_mask = 0b11;
      inject({.function = "dnxsdk_protection_id_create", .npu = 1});
      EXPECT_THAT(card.update(hop).per_npu(), ElementsAre(result_ok, injected_failure));
    }
    lift_faults();
    EXPECT_THAT(hw::protection.entries(/*npu=*/1), IsEmpty()) << "created on " << created_on;
    calls();

    EXPECT_THAT(card.remove(hop).per_npu(), ElementsAre(result_ok, result_ok)) << "created on " << created_on;
    EXPECT_THAT(calls_to("dnxsdk_protection_id_delete"),
                ElementsAre(Called("dnxsdk_protection_id_delete", {{"npu", 0}})))
        << "created on " << created_on;
    EXPECT_THAT(card.leftovers(), IsEmpty()) << "created on " << created_on;
  }
}

// Each NPU's protection id is its own: a retried create makes NPU 1's anew, and the protected FEC pairs on each NPU
// name the id that the NPU holds.
TEST_F(FecEngine, AProtectedPairNamesTheProtectionIdOfItsOwnNpu) {
  srv_protectnh_st protection({.intf = 7});
  inject({.function = "dnxsdk_protection_id_create", .npu = 1});
  ASSERT_THAT(card.create(protection).per_npu(), ElementsAre(result_ok, injected_failure));
  lift_faults();
  ASSERT_EQ(card.retry(protection), result_ok);
  const auto& hop = card.stored(protection);
  const auto id_on = [&](uint32_t npu) { return rdesc_failover_id_rdesc_get_failover_id(hop.failover_rdesc_id, npu); };
  ASSERT_NE(id_on(0), id_on(1));

  srv_nhgroup_st request = group_over({neighbour()}, /*with_backups=*/true);
  request.protectnh_refhdl.set(0, hop.obj_hdl);
  const auto& group = make(request);
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::protection.entries(npu), ElementsAre(Has({{"id", id_on(npu)}}))) << npu;
    EXPECT_THAT(hw::fec.entries_where(npu, {{"owner", 60}}),
                ElementsAre(Has({{"protecting", 0}, {"failover_id", id_on(npu)}}),
                            Has({{"protecting", 1}, {"failover_id", id_on(npu)}})))
        << npu;
  }
  EXPECT_EQ(card.remove(group), result_ok);
  EXPECT_EQ(card.remove(protection), result_ok);
}

// An NPU that leaves keeps no failover id in the descriptor that the groups read, whether its id was made or its join
// failed; one that no NPU holds is made afresh by the update that joins it.
TEST_F(FecEngine, AProtectionNextHopsDescriptorNamesOnlyTheIdsThatItsNpusHold) {
  const srv_protectnh_st other({.intf = 9});
  ASSERT_EQ(card.create(other), result_ok);
  for (const bool join_fails : {false, true}) {
    SCOPED_TRACE(join_fails ? "join failed" : "joined");
    srv_protectnh_st protection({.intf = join_fails ? 8U : 7U});
    protection.obj_npu_mask = 0b01;
    ASSERT_EQ(card.create(protection), result_ok);
    protection.obj_npu_mask = 0b11;
    if (join_fails) inject({.function = "dnxsdk_protection_id_create", .npu = 1});
    card.update(protection);
    lift_faults();
    protection.obj_npu_mask = 0b01;
    ASSERT_EQ(card.update(protection), result_ok);
    const auto& hop = card.stored(protection);
    EXPECT_NE(rdesc_failover_id_rdesc_get_failover_id(hop.failover_rdesc_id, 0), 0);
    EXPECT_EQ(rdesc_failover_id_rdesc_get_failover_id(hop.failover_rdesc_id, 1), 0);
    EXPECT_EQ(card.remove(protection), result_ok);
  }

  // The id of another next hop is not taken.
  srv_protectnh_st protection({.intf = 10});
  inject({.function = "dnxsdk_protection_id_create", .from_then_on = true});
  EXPECT_THAT(card.create(protection).per_npu(), ElementsAre(injected_failure, injected_failure));
  lift_faults();
  EXPECT_EQ(card.update(protection), result_ok);
  const auto& hop = card.stored(protection);
  const uint32_t taken = rdesc_failover_id_rdesc_get_failover_id(card.stored(other).failover_rdesc_id, 0);
  for (const uint32_t npu : {0, 1}) {
    const uint32_t id = rdesc_failover_id_rdesc_get_failover_id(hop.failover_rdesc_id, npu);
    EXPECT_NE(id, taken) << npu;
    EXPECT_THAT(hw::protection.entries(npu), Contains(Has({{"id", id}}))) << npu;
  }
  EXPECT_EQ(card.remove(protection), result_ok);
  EXPECT_EQ(card.remove(other), result_ok);
}

// An NPU whose join fails at one of its ids holds those before it: the retry makes the rest there under the ids that
// the other NPU holds, later updates switch them all, and the delete takes them away.
TEST_P(ProtectionIds, AFailedJoinIsFinishedByItsRetry) {
  const Card card({.generation = generation()});
  const auto joins_after_a_failure = [&](auto object, uint64_t nth) {
    object.obj_npu_mask = 0b01;
    ASSERT_EQ(card.create(object), result_ok);
    object.obj_npu_mask = 0b11;
    inject({.function = "dnxsdk_protection_id_create", .npu = 1, .nth = nth});
    EXPECT_THAT(card.update(object).per_npu(), ElementsAre(result_ok, injected_failure)) << "call " << nth;
    lift_faults();
    calls();

    // The retry makes on NPU 1 only the ids that it lacks, and no later update makes any.
    EXPECT_EQ(card.retry(object), result_ok) << "call " << nth;
    EXPECT_EQ(hw::protection.entries(/*npu=*/1), hw::protection.entries(/*npu=*/0)) << "call " << nth;
    EXPECT_THAT(calls_to("dnxsdk_protection_id_create"),
                AllOf(SizeIs(hw::protection.size(/*npu=*/0) - (nth - 1)),
                      Each(Called("dnxsdk_protection_id_create", {{"npu", 1}}))))
        << "call " << nth;
    if constexpr (std::is_same_v<decltype(object), srv_nhprotect_st>) {
      object.protection_state.set(0);
    } else {
      object.is_protection_active.set(true);
    }
    EXPECT_EQ(card.update(object), result_ok) << "call " << nth;
    EXPECT_THAT(calls_to("dnxsdk_protection_id_create"), IsEmpty()) << "call " << nth;
    EXPECT_EQ(hw::protection.entries_where(/*npu=*/1, {{"state", 0}}).size(), hw::protection.size(/*npu=*/0));
    EXPECT_EQ(card.remove(object), result_ok) << "call " << nth;
    EXPECT_THAT(card.leftovers(), IsEmpty()) << "call " << nth;
  };
  for (const uint32_t id : {1, 2}) {
    srv_nhprotect_st protection({.protect_id = id});
    protection.protection_mode.set(1);
    // Only the second generation has a second id.
    if (id == 1 || generation() == 2) joins_after_a_failure(protection, id);
  }
  joins_after_a_failure(srv_protectnh_st({.intf = 7}), 1);
}

}  // namespace
