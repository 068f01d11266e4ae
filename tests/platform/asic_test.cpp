// The generic pieces of the simulated ASIC.

#include <functional>

#include "asic/bridge.h"
#include "asic/call.h"
#include "asic/encap.h"
#include "asic/fec.h"
#include "asic/flood_list.h"
#include "asic/ipmc.h"
#include "asic/l2_access.h"
#include "asic/l2_port.h"
#include "asic/l3intf.h"
#include "asic/lif.h"
#include "asic/mirror.h"
#include "asic/mpls_encap.h"
#include "asic/mpls_route.h"
#include "asic/oam.h"
#include "asic/pseudowire.h"
#include "asic/pwe_port.h"
#include "asic/recycle.h"
#include "asic/routes.h"
#include "asic/srv6.h"
#include "asic/tm.h"
#include "asic/trap.h"
#include "asic/tunnel_encap.h"
#include "sdk/encap.h"
#include "sdk/fec.h"
#include "sdk/ipmc.h"
#include "sdk/l3_egress.h"
#include "sdk/lif.h"
#include "sdk/mirror.h"
#include "sdk/oam.h"
#include "sdk/recycle.h"
#include "sdk/routes.h"
#include "sdk/srv6.h"
#include "sdk/tm.h"
#include "sdk/trap.h"
#include "sdk/tunnel_encap.h"
#include "services/config.h"
#include "services/resource_ids.h"
#include "services/scale.h"
#include "services/settings.h"
#include "services/transaction.h"
#include "support/card_test.h"
#include "tables/ipmcroute.h"

namespace {

using asic::Mode;

asic::Table widgets{"widgets", {"id"}};
asic::Table widget_settings{"widget_settings", {"id"}, {.settings = true}};
asic::IdPool widget_ids{"widget_ids", /*first=*/101, /*size=*/16};
asic::Table prefixes{"prefixes", {"address", "mask"}};

int widget_create(uint32_t npu, uint32_t id, int colour) {
  return SDK_CALL(npu, id, colour).insert(widgets, npu, {id});
}

class Asic : public testing::Test {
 protected:
  static void begin_write() {
    services::enter_transaction(0);
    services::enter_transaction(services::next_transaction());
  }

  static uint32_t allocate(uint32_t npu, const asic::IdPool::Request& request = {}) {
    uint32_t id = 0;
    EXPECT_EQ(widget_ids.allocate(npu, request, id), 0);
    return id;
  }

  Card card;
};

TEST_F(Asic, EachModeTreatsPresentAndAbsentEntriesInItsOwnWay) {
  const struct {
    Mode mode;
    int when_absent;
    int when_present;
    Values entry;
  } cases[] = {
      {Mode::insert, 0, -8, {{"id", 1}, {"old", -5}}},
      {Mode::replace, -7, 0, {{"id", 1}, {"new", "text"}}},
      {Mode::put, 0, 0, {{"id", 1}, {"new", "text"}}},
      {Mode::merge, 0, 0, {{"id", 1}, {"old", -5}, {"new", "text"}}},
      {Mode::amend, -7, 0, {{"id", 1}, {"old", -5}, {"new", "text"}}},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(widgets.write(each.mode, 0, {1}), each.when_absent);
    widgets.write(Mode::put, 0, {1}, {{"old", -5}});
    EXPECT_EQ(widgets.write(each.mode, 0, {1}, {{"new", "text"}}), each.when_present);
    EXPECT_THAT(widgets.entries(0), ElementsAre(each.entry));
    widgets.erase(0, {1});
  }
}

TEST_F(Asic, AnIpv6AddressIsOneKeyInEitherFormAndReadsInItsUsualNotation) {
  const ipv6_bytes_t mask = ipv6_bytes("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ff80");
  EXPECT_EQ(prefixes.write(Mode::insert, 0, {ipv6("2001:db8::10"), mask}, {{"length", 121}}), 0);
  EXPECT_EQ(prefixes.write(Mode::insert, 0, {ipv6_bytes("2001:db8::10"), mask}), -8);
  EXPECT_EQ(prefixes.write(Mode::insert, 0, {ipv6("2001:db8::2"), ipv6("ffff::")}), 0);

  const std::vector<Values> entries = prefixes.entries(0);
  EXPECT_THAT(entries, ElementsAre(Values{{"address", "2001:db8::2"}, {"mask", "ffff::"}},
                                   Values{{"address", "2001:db8::10"}, {"mask", mask}, {"length", 121}}));
  ASSERT_EQ(entries.size(), 2);
  EXPECT_EQ(entries[1]["address"].ipv6(), ipv6_bytes("2001:db8::10"));
  EXPECT_EQ(testing::PrintToString(entries[1]),
            "address=2001:db8::10 mask=ffff:ffff:ffff:ffff:ffff:ffff:ffff:ff80 length=121");
  EXPECT_EQ(prefixes.erase(0, {ipv6_bytes("2001:db8::2"), ipv6_bytes("ffff::")}), 0);
  EXPECT_EQ(prefixes.size(0), 1);
}

// A create that names one entry, with its replace flag (or what stands for one) given, and a value that it writes.
struct ReplacingCreate {
  const char* function;
  const asic::Table& table;
  const char* value;  // the name under which the entry holds it
  std::function<int(bool replace, uint32_t value)> write;
  int create_of_present = BCM_E_EXISTS;
};

constexpr ipv6_bytes_t sid{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
constexpr ipv6_bytes_t full_mask{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
constexpr std::array<ipv6_bytes_t, max_srv6_sids> sids{sid};
constexpr mac_addr_t mac{0, 1, 2, 3, 4, 5};
constexpr uint32_t trans = 7;

// What the creates of one entry pass on from one to the next.
struct Held {
  uint32_t fec_id = 0;
  uint32_t egress_fec_id = 0;
  uint32_t inlif = 0x2abcd;  // none yet: the first create allocates one
  uint64_t timer_leaf = 0;
};

std::vector<ReplacingCreate> replacing_creates(Held& held) {
  static constexpr ipv6_addr_t address{0x20010db8, 0, 0, 1};
  static constexpr ipv6_addr_t mask{0xffffffff, 0xffffffff, 0, 0};
  dnxsdk_fec_id_allocate(/*npu=*/0, /*pair=*/false, /*count=*/1, fec_id_space, &held.fec_id, /*general=*/true,
                         /*level=*/1, /*owner=*/69);
  dnxsdk_fec_id_allocate(/*npu=*/0, /*pair=*/false, /*count=*/1, fec_id_space, &held.egress_fec_id,
                         /*general=*/true, /*level=*/1, /*owner=*/71);
  return {
      {"dnxsdk_l3_fec_create", hw::fec, "destination",
       [&held](bool replace, uint32_t value) {
         uint32_t id = held.fec_id;
         return dnxsdk_l3_fec_create(trans, 0, value, /*encap=*/0, &id, replace, /*protecting=*/false,
                                     /*failover_id=*/0, /*cascaded=*/false, /*rif=*/0, /*label=*/0, /*second_label=*/0,
                                     /*path_attr=*/0, /*plain=*/1, /*replay=*/false, /*path_fec=*/0, /*group_attr=*/0,
                                     /*fec_mode=*/0, /*owner=*/69, /*level=*/1, /*ecmp_attr=*/0);
       }},
      {"bcm_l3_egress_create", hw::fec, "port",
       [&held](bool replace, uint32_t value) {
         bcm_l3_egress_t egress{};
         egress.port = value;
         uint32_t id = bcm_l3_egress_id_mark | held.egress_fec_id;
         return bcm_l3_egress_create(0, bcm_l3_with_id | (replace ? bcm_l3_replace : 0), &egress, &id);
       },
       /*create_of_present=*/BCM_E_NONE},
      {"dnxsdk_l3_ipv4_leaf_create", hw::ipv4_route, "destination",
       [](bool replace, uint32_t value) {
         return dnxsdk_l3_ipv4_leaf_create(trans, 0, 0x0a000000, 0xff000000, /*vrf=*/1, static_cast<int>(value),
                                           /*trap_code=*/0, replace, /*forward_class=*/0, /*flags=*/0,
                                           /*out_label=*/0, /*route_class=*/0, /*dest_compid=*/0, /*attr_1=*/0,
                                           /*attr_2=*/0);
       }},
      {"dnxsdk_l3_ipv6_leaf_create", hw::ipv6_route, "destination",
       [](bool replace, uint32_t value) {
         return dnxsdk_l3_ipv6_leaf_create(trans, 0, &address, &mask, /*vrf=*/1, static_cast<int>(value),
                                           /*trap_code=*/0, replace, /*forward_class=*/0, /*route_class=*/0,
                                           /*dest_compid=*/0, /*out_label=*/0, /*attr_1=*/0, /*attr_2=*/0);
       }},
      {"dnx_ipmc_add_ipv4_route", hw::ipv4_mc_route, "fec_id",
       [](bool replace, uint32_t value) {
         return dnx_ipmc_add_ipv4_route(trans, 0, /*vrf=*/1, /*source=*/0, /*source_mask=*/0, 0xe0000001, 0xffffffff,
                                        value, replace, /*route_action=*/0);
       }},
      {"dnx_ipmc_add_ipv6_route", hw::ipv6_mc_route, "fec_id",
       [](bool replace, uint32_t value) {
         static constexpr ipv6_bytes_t group{0xff, 0x0e, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
         static constexpr ipv6_bytes_t any{};
         return dnx_ipmc_add_ipv6_route(trans, 0, /*vrf=*/1, &group, &full_mask, &any, &any, value, replace,
                                        /*compressed=*/0, /*counter=*/0, /*compressed_id=*/0);
       }},
      {"dnxsdk_l3_add_srv6_endx", hw::srv6_endx, "argument",
       [](bool modify, uint32_t value) {
         return dnxsdk_l3_add_srv6_endx(trans, 0, &sid, /*mode=*/1, value, modify, /*usid=*/false);
       }},
      {"dnxsdk_srv6_term_create", hw::srv6_termination, "destination",
       [](bool modify, uint32_t value) {
         return dnxsdk_srv6_term_create(trans, 0, &sid, &full_mask, /*decap_kind=*/1, /*is_bridged=*/0, /*vsi=*/0,
                                        /*vrf=*/1, /*tunnel_id=*/5, value, /*has_out_lif=*/0, /*out_lif=*/0, modify,
                                        /*usid=*/false);
       }},
      {"dnxsdk_j2_srv6_term_create", hw::srv6_termination, "adjacency",
       [](bool replace, uint32_t value) {
         uint32_t two_lifs = 0;
         static constexpr ipv6_bytes_t locator_mask{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
         return dnxsdk_j2_srv6_term_create(trans, 0, /*term_param=*/0, &sid, &locator_mask, /*action=*/1,
                                           /*tunnel_id=*/5, /*term_attr=*/0, value, /*propagate_cos=*/0,
                                           /*propagate_ttl=*/0, replace, /*sid_format=*/0, &two_lifs);
       }},
      {"dnxsdk_srv6_encap_create", hw::srv6_encap, "next_encap",
       [](bool modify, uint32_t value) {
         return dnxsdk_srv6_encap_create(trans, 0, &sid, sids.data(), /*num_sids=*/1, /*srv6_type=*/0,
                                         /*tunnel_id=*/9, value, /*traffic_class=*/0, /*flow_label=*/0,
                                         /*hop_limit=*/64, /*propagate_ttl=*/0, /*propagate_cos=*/0, modify,
                                         /*retry=*/false, /*counted=*/false);
       }},
      {"dnxsdk_srv6_usid_encap_create", hw::srv6_usid_encap, "next_encap",
       [](bool modify, uint32_t value) {
         uint32_t encap = 0;
         return dnxsdk_srv6_usid_encap_create(trans, 0, &sid, sids.data(), /*srv6_type=*/0, /*next_sid=*/0,
                                              /*level=*/1, /*usid_count=*/1, /*width=*/16, /*usid_attr=*/0,
                                              /*tunnel_id=*/9, &encap, value, /*kind=*/0, modify, /*retry=*/false,
                                              /*counted=*/false);
       }},
      {"dnxsdk_srv6_evpn_encap_create", hw::srv6_evpn_encap, "next_encap",
       [](bool modify, uint32_t value) {
         uint32_t encap = 0;
         return dnxsdk_srv6_evpn_encap_create(trans, 0, sids.data(), /*evpn_attr=*/0, /*tunnel_id=*/9, &encap, value,
                                              /*traffic_class=*/0, /*flow_label=*/0, /*hop_limit=*/64,
                                              /*multi_level=*/false, modify, /*retry=*/false, /*counted=*/false);
       }},
      {"dnxsdk_mpls_srv6_evpn_encap_create", hw::mpls_srv6_evpn_encap, "srv6_encap",
       [](bool modify, uint32_t value) {
         return dnxsdk_mpls_srv6_evpn_encap_create(trans, 0, sids.data(), /*evpn_attr=*/0, /*tunnel_id=*/9, value,
                                                   /*vlan=*/0, /*multi_level=*/false, modify);
       }},
      {"dnxsdk_srv6_recycle_encap_create", hw::srv6_recycle_encap, "rif",
       [](bool modify, uint32_t value) {
         return dnxsdk_srv6_recycle_encap_create(trans, 0, value, /*tunnel_id=*/9, /*recycle_param=*/0, modify,
                                                 /*retry=*/false);
       }},
      {"dnxsdk_j2_srv6_pt_intf_update", hw::srv6_pt_intf, "pt_attr1",
       [](bool change, uint32_t value) {
         constexpr uint32_t add = 1;
         constexpr uint32_t changes = 2;
         return dnxsdk_j2_srv6_pt_intf_update(static_cast<uint8_t>(value), /*pt_attr2=*/0, /*pt_attr3=*/77,
                                              /*pt_attr4=*/0, /*reserved=*/0, change ? changes : add);
       }},
      {"dnxsdk_recycle_rif_create", hw::tunnel_rif, "vrf",
       [](bool replace, uint32_t value) {
         return dnxsdk_recycle_rif_create(0, /*rif=*/300, value, /*mtu=*/1500, &mac, replace);
       }},
      {"dnxsdk_recycle_encap_create_j2", hw::recycle_encap, "next",
       [](bool replace, uint32_t value) {
         return dnxsdk_recycle_encap_create_j2(trans, 0, &mac, /*encap_id=*/0x40003010, value, /*next_kind=*/2,
                                               /*lif=*/0, /*fec_destination=*/0, /*fec_id=*/nullptr, replace,
                                               /*owner=*/141, /*tunnel_type=*/0);
       }},
      {"dnxsdk_tunnel_encap_create", hw::tunnel_initiator, "next_encap_id",
       [](bool replace, uint32_t value) {
         return dnxsdk_tunnel_encap_create(trans, 0, /*tunnel_id=*/0x4C000500, value, &sid, &sid, 0, 0, 0, 0, 0, 0, 0,
                                           /*tunnel_attr_1=*/0, /*tunnel_attr_2=*/0, replace);
       }},
      {"dnxsdk_tunnel_initiator_create", hw::tunnel_initiator, "ttl",
       [](bool replace, uint32_t value) {
         bcm_tunnel_initiator_t initiator{};
         initiator.tunnel_id = 0x4C000501;
         initiator.ttl = value;
         return dnxsdk_tunnel_initiator_create(0, replace, &initiator);
       }},
      {"dnxsdk_tm_sysport_to_voq_map_program", hw::voq_map, "voq",
       [](bool replace, uint32_t value) {
         return dnxsdk_tm_sysport_to_voq_map_program(0, /*sysport=*/20, value, /*pp_port=*/3, /*slot=*/0, /*unit=*/0,
                                                     /*core=*/0, /*map_word=*/0, replace, /*add=*/true,
                                                     /*remote_core=*/0);
       }},
      {"dnxsdk_l2_egress_inlif_add", hw::egress_inlif, "vlan_1",
       [&held](bool replace, uint32_t value) {
         return dnxsdk_l2_egress_inlif_add(trans, 0, /*local_outlif=*/0x1234, /*port=*/0, /*gport=*/0x800042,
                                           /*failover_id=*/0, /*tag_format=*/0, static_cast<uint16_t>(value),
                                           /*vlan_2=*/0, /*counted=*/false, replace, &held.inlif);
       }},
      {"dnxsdk_l3_encap_create", hw::l3_encap, "encap_attr_1",
       [](bool replace, uint32_t value) {
         uint32_t encap_id = 0x40100;
         return dnxsdk_l3_encap_create(trans, 0, /*rif=*/5, &mac, /*arp=*/false, &encap_id, replace,
                                       /*replay=*/false, value, /*encap_attr_2=*/0);
       }},
      {"dnxsdk_cfm_rmep_create", hw::cfm_rmep, "ccm_period",
       [&held](bool replace, uint32_t value) {
         uint32_t rmep = 0;
         return dnxsdk_cfm_rmep_create(0, /*name=*/1, /*lmep_id=*/2, /*hw_rmep_id=*/40, static_cast<uint16_t>(value),
                                       &rmep, &held.timer_leaf, /*intf=*/0, /*level=*/3, /*dir=*/0,
                                       /*is_new=*/replace ? 0 : 1);
       }},
  };
}

TEST_F(Asic, AReplaceNeedsTheEntryAndACreateItsAbsence) {
  Held held;
  for (const ReplacingCreate& create : replacing_creates(held)) {
    SCOPED_TRACE(create.function);
    const size_t before = create.table.size(0);
    EXPECT_EQ(create.write(/*replace=*/true, 1), BCM_E_NOT_FOUND);
    EXPECT_EQ(create.table.size(0), before);
    ASSERT_EQ(create.write(/*replace=*/false, 1), BCM_E_NONE);
    EXPECT_EQ(create.write(/*replace=*/false, 2), create.create_of_present);
    EXPECT_EQ(create.write(/*replace=*/true, 3), BCM_E_NONE);
    EXPECT_EQ(create.table.size(0), before + 1);
    EXPECT_THAT(create.table.entries_where(0, {{create.value, 3}}), SizeIs(1));
  }
}

TEST_F(Asic, ATrapCreateThatModifiesAlsoCreatesAndOtherCreatesRefuseATrapThatIsThere) {
  const auto create = [](bool modify, uint32_t strength, uint32_t& trap_id) {
    uint32_t cpu_trap_port = 0;
    return dnxsdk_trap_create(0, /*code=*/0x40, /*modify_on_create=*/modify ? 1 : 0, /*reason=*/40, strength, 0, 0, 0,
                              0, 0, 0, 0, 0, /*snoop_command=*/0, /*snoop_strength=*/0, &trap_id, &cpu_trap_port,
                              /*api=*/0, /*profile=*/0, /*profile_data=*/0);
  };
  uint32_t chosen = 0;
  ASSERT_EQ(create(/*modify=*/true, 1, chosen), BCM_E_NONE);
  ASSERT_NE(chosen, 0);
  uint32_t given = 0x900;
  ASSERT_EQ(create(/*modify=*/true, 2, given), BCM_E_NONE);
  EXPECT_EQ(create(/*modify=*/false, 3, given), BCM_E_EXISTS);
  EXPECT_EQ(create(/*modify=*/true, 4, given), BCM_E_NONE);
  EXPECT_THAT(hw::trap.entries(0), ElementsAre(Has({{"strength", 1}}), Has({{"trap_id", 0x900}, {"strength", 4}})));

  // A strength is of four bits.
  uint32_t refused = 0;
  EXPECT_EQ(create(/*modify=*/true, 16, refused), BCM_E_PARAM);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(create(/*modify=*/true, 17, given), BCM_E_PARAM);
  EXPECT_THAT(hw::trap.entries(0), ElementsAre(Has({{"strength", 1}}), Has({{"trap_id", 0x900}, {"strength", 4}})));
}

TEST_F(Asic, AnInitiatorReadsBackAsItWasWrittenAndAnAbsentOneIsNeitherReadNorCounted) {
  EXPECT_EQ(dnxsdk_tunnel_stats_update(0, /*stats_value=*/7, 0x4C000502), BCM_E_NOT_FOUND);
  bcm_tunnel_initiator_t initiator{};
  initiator.tunnel_id = 0x4C000502;
  initiator.type = 9;
  initiator.l3_intf_id = 0x123;
  ASSERT_EQ(dnxsdk_tunnel_initiator_create(0, /*replace=*/false, &initiator), BCM_E_NONE);
  EXPECT_EQ(dnxsdk_tunnel_stats_update(0, /*stats_value=*/7, 0x4C000503), BCM_E_NOT_FOUND);
  EXPECT_THAT(hw::tunnel_stats.entries(0), IsEmpty());
  EXPECT_EQ(dnxsdk_tunnel_stats_update(0, /*stats_value=*/7, 0x4C000502), BCM_E_NONE);
  EXPECT_THAT(hw::tunnel_stats.entries(0), ElementsAre(Has({{"stats_value", 7}})));

  bcm_tunnel_initiator_t read{};
  EXPECT_EQ(dnxsdk_tunnel_initiator_get(0, 0x4C000503, &read), BCM_E_NOT_FOUND);
  ASSERT_EQ(dnxsdk_tunnel_initiator_get(0, 0x4C000502, &read), BCM_E_NONE);
  EXPECT_EQ(read.type, 9);
  EXPECT_EQ(read.l3_intf_id, 0x123);
}

TEST_F(Asic, AnOutLifHasOneEgressInLif) {
  const auto add = [](uint32_t& inlif) {
    return dnxsdk_l2_egress_inlif_add(trans, 0, /*local_outlif=*/0x1234, /*port=*/0, /*gport=*/0x800042,
                                      /*failover_id=*/0, /*tag_format=*/0, /*vlan_1=*/1, /*vlan_2=*/0,
                                      /*counted=*/false, /*replace=*/false, &inlif);
  };
  uint32_t first = 0;
  ASSERT_EQ(add(first), BCM_E_NONE);
  uint32_t second = 0;
  EXPECT_EQ(add(second), BCM_E_EXISTS);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(hw::egress_inlif_ids.in_use(), 1);
  EXPECT_THAT(hw::egress_inlif.entries(0), ElementsAre(Has({{"inlif", first}})));
}

TEST_F(Asic, AFailedCallIsJournalledAndChangesNothing) {
  widgets.set_capacity(/*npu=*/0, 0);
  inject({.function = "widget_create", .npu = 1, .nth = 2, .result = -14});

  EXPECT_EQ(widget_create(0, 1, 5), -6);
  EXPECT_EQ(widget_create(1, 1, 5), 0);
  EXPECT_EQ(widget_create(1, 2, 5), -14);
  EXPECT_EQ(widget_create(2, 1, 5), -3);

  EXPECT_THAT(calls(), SizeIs(4));
  EXPECT_THAT(widgets.entries(0), IsEmpty());
  EXPECT_THAT(widgets.entries(1), ElementsAre(Has({{"id", 1}, {"colour", 5}})));
}

TEST_F(Asic, OneRequestOfAWriteGetsTheSameIdOnEveryNpu) {
  begin_write();
  EXPECT_THAT((std::array{allocate(0), allocate(0), allocate(1), allocate(1)}), ElementsAre(101, 102, 101, 102));
  EXPECT_THAT((std::array{allocate(0, {.tag = 1}), allocate(1, {.tag = 2})}), ElementsAre(103, 104));

  begin_write();
  EXPECT_EQ(allocate(1, {.tag = 1}), 105) << "a later write does not match";
  EXPECT_EQ(allocate(0, {.count = 2, .alignment = 4}), 108);
}

TEST_F(Asic, AnIdIsInUseUntilItsLastNpuFreesIt) {
  widget_ids.set_capacity(1);
  begin_write();
  allocate(0);
  allocate(1);
  uint32_t id = 0;

  EXPECT_EQ(widget_ids.free(0, 101), 0);
  EXPECT_EQ(widget_ids.free(0, 101), -7);
  EXPECT_EQ(widget_ids.bad_frees(), 1);
  begin_write();
  EXPECT_EQ(widget_ids.allocate(0, id), -14);
  widget_ids.free(1, 101);
  EXPECT_EQ(allocate(0), 102);
}

// A write under an id that the caller brings must leave that id to whoever holds it when the write fails: a duplicate
// create of an existing entry must not free the existing entry's id.
TEST_F(Asic, AFailedWriteGivesBackTheIdThatItTookAndNoIdThatItWasGiven) {
  begin_write();
  uint32_t id = 0;
  const auto insert = [&] { return widgets.write(Mode::insert, /*npu=*/0, {id}); };
  ASSERT_EQ(widget_ids.write_with_id(/*npu=*/0, id, insert), 0);
  ASSERT_EQ(id, 101);

  EXPECT_EQ(widget_ids.write_with_id(/*npu=*/0, id, insert), -8);
  EXPECT_TRUE(widget_ids.is_held(/*npu=*/0, 101));

  widgets.set_capacity(/*npu=*/0, 1);
  id = 0;
  EXPECT_EQ(widget_ids.write_with_id(/*npu=*/0, id, insert), -6);
  id = 105;
  EXPECT_EQ(widget_ids.write_with_id(/*npu=*/0, id, insert), -6);
  EXPECT_FALSE(widget_ids.is_held(/*npu=*/0, 105));
  EXPECT_EQ(widget_ids.in_use(), 1);
  EXPECT_EQ(widget_ids.bad_frees(), 0);
}

// An NPU that joins an object takes there the ids that the object holds on the others, as an allocation with an id
// does.
TEST_F(Asic, AChosenIdIsReservedOnOneNpuAndGivenToNoOtherRequestThere) {
  begin_write();
  ASSERT_EQ(allocate(0), 101);
  EXPECT_EQ(widget_ids.reserve(1, 101), 0);
  EXPECT_EQ(widget_ids.reserve(1, 101), -8);
  EXPECT_EQ(allocate(1), 102) << "NPU 0's request of this write does not give NPU 1 the id it took by choice";
  EXPECT_EQ(widget_ids.reserve(0, 103, /*count=*/2), 0);
  EXPECT_EQ(widget_ids.reserve(0, 104), -8);
  EXPECT_EQ(widget_ids.reserve(0, 116, /*count=*/2), -4) << "past the pool";
  EXPECT_EQ(widget_ids.reserve(2, 110), -3) << "beyond the card";
  widget_ids.set_capacity(widget_ids.in_use());
  EXPECT_EQ(widget_ids.reserve(0, 110), -14) << "a full pool has no id to give";
  EXPECT_EQ(widget_ids.reserve(1, 103), 0) << "an id that another NPU holds is in use already";
  EXPECT_EQ(widget_ids.free(1, 103), 0);
  widget_ids.set_capacity(16);

  begin_write();
  EXPECT_EQ(allocate(0), 105) << "ids that an NPU took by choice are in use";
  EXPECT_EQ(widget_ids.free(1, 101), 0);
  EXPECT_EQ(widget_ids.free(0, 103, /*count=*/2), 0);
  EXPECT_EQ(widget_ids.bad_frees(), 0);
  EXPECT_EQ(widget_ids.in_use(), 3);

  // Through the SDK: an id given to an allocation that is not general is taken as it is.
  uint32_t ecmp = 0;
  ASSERT_EQ(dnxsdk_fec_id_allocate(/*npu=*/0, false, 1, ecmp_id_space, &ecmp, /*general=*/false, 1, 61), 0);
  uint32_t chosen = ecmp;
  EXPECT_EQ(dnxsdk_fec_id_allocate(/*npu=*/1, false, 1, ecmp_id_space, &chosen, /*general=*/false, 1, 61), 0);
  EXPECT_EQ(chosen, ecmp);
  EXPECT_TRUE(hw::ecmp_ids.is_held(/*npu=*/1, ecmp));
  EXPECT_EQ(dnxsdk_fec_id_allocate(/*npu=*/1, false, 1, ecmp_id_space, &chosen, /*general=*/false, 1, 61), -8);
  EXPECT_EQ(dnxsdk_fec_id_allocate(/*npu=*/1, false, 1, ecmp_id_space, &chosen, /*general=*/true, 1, 61), 0);
  EXPECT_NE(chosen, ecmp) << "a general allocation takes new ids";
  uint32_t fresh = allocate_fec_id;
  EXPECT_EQ(dnxsdk_fec_id_allocate(/*npu=*/1, false, 1, fec_id_space, &fresh, /*general=*/false, 1, 61), 0);
  EXPECT_TRUE(hw::fec_ids.covers(fresh));
}

int create_fec(uint32_t npu, uint32_t fec_id, uint16_t owner) {
  return dnxsdk_l3_fec_create(/*trans=*/1, npu, /*destination=*/11, /*encap=*/0, &fec_id, /*replace=*/false,
                              /*protecting=*/false, 0, /*cascaded=*/false, 0, 0, 0, 0, /*plain=*/1, /*replay=*/false, 0,
                              0, 0, owner, /*level=*/1, 0);
}

// Only an IP next-hop group's ECMP ids take a replace of a group that is not there.
TEST_F(Asic, AnEcmpReplaceNeedsTheGroupUnlessItsIdsAreAnIpNextHopGroups) {
  uint32_t member = allocate_fec_id;
  ASSERT_EQ(dnxsdk_fec_id_allocate(0, false, 1, fec_id_space, &member, /*general=*/false, 1, /*owner=*/63), 0);
  ASSERT_EQ(create_fec(0, member, 63), 0);
  const auto write = [&member](uint32_t ecmp_id, bool replace) {
    return dnxsdk_l3_ecmp_fec_create(1, 0, 1, &member, ecmp_id, replace, /*replay=*/false, false, 1, 0);
  };
  for (const uint16_t owner : {61, 62}) {
    uint32_t ecmp_id = 0;
    ASSERT_EQ(dnxsdk_fec_id_allocate(0, false, 1, ecmp_id_space, &ecmp_id, false, 1, owner), 0);
    EXPECT_EQ(write(ecmp_id, /*replace=*/true), BCM_E_NONE) << owner;
    EXPECT_TRUE(hw::ecmp.contains(0, {ecmp_id})) << owner;
  }
  uint32_t ecmp_id = 0;
  ASSERT_EQ(dnxsdk_fec_id_allocate(0, false, 1, ecmp_id_space, &ecmp_id, false, 1, /*owner=*/69), 0);
  EXPECT_EQ(write(ecmp_id, /*replace=*/true), BCM_E_NOT_FOUND);
  EXPECT_FALSE(hw::ecmp.contains(0, {ecmp_id}));
  ASSERT_EQ(write(ecmp_id, /*replace=*/false), BCM_E_NONE);
  EXPECT_EQ(write(ecmp_id, /*replace=*/false), BCM_E_EXISTS);
  EXPECT_EQ(write(ecmp_id, /*replace=*/true), BCM_E_NONE);
}

// Every refusal leaves the ids as they were, and those that break an owner's or an NPU's hold are counted where a play
// and a sweep look. The id is taken by owner 66 on NPU 0, with a FEC there.
TEST_F(Asic, FecIdsAreFreedByTheirOwnerOnTheirNpuAndWrittenUnderOnlyWhereHeld) {
  constexpr uint16_t owner = 66;
  constexpr uint16_t other_owner = 71;
  const struct {
    const char* what;
    std::function<int(uint32_t id)> call;
    int result;
    bool held_on_0;
    bool held_on_1;
    size_t refusals;
  } cases[] = {
      {"free by another owner", [](uint32_t id) { return dnxsdk_fec_id_delete(0, fec_id_space, id, 1, other_owner); },
       -7, true, false, 1},
      {"free on an NPU that does not hold it",
       [](uint32_t id) { return dnxsdk_fec_id_delete(1, fec_id_space, id, 1, owner); }, -7, true, false, 1},
      {"free by the owner on its NPU", [](uint32_t id) { return dnxsdk_fec_id_delete(0, fec_id_space, id, 1, owner); },
       0, false, false, 0},
      {"FEC under an id that the NPU does not hold", [](uint32_t id) { return create_fec(1, id, owner); }, -7, true,
       false, 1},
      {"egress object with its id under an id not held",
       [](uint32_t id) {
         bcm_l3_egress_t egress{};
         uint32_t egress_id = bcm_l3_egress_id_mark | (id + 1);
         return bcm_l3_egress_create(0, bcm_l3_with_id, &egress, &egress_id);
       },
       -7, true, false, 1},
      {"ECMP group under an id not held",
       [](uint32_t) {
         const uint32_t member = 0x4000;
         return dnxsdk_l3_ecmp_fec_create(1, 0, 1, &member, /*ecmp_id=*/0x1000, false, false, false, 1, 0);
       },
       -7, true, false, 1},
      {"delete that keeps the id", [](uint32_t id) { return dnxsdk_l3_fec_delete(1, 0, id, false, true, owner); }, 0,
       true, false, 0},
      {"delete that does not keep the id",
       [](uint32_t id) { return dnxsdk_l3_fec_delete(1, 0, id, false, false, owner); }, 0, false, false, 0},
      {"delete by another owner that does not keep the id",
       [](uint32_t id) { return dnxsdk_l3_fec_delete(1, 0, id, false, false, other_owner); }, -7, true, false, 1},
      {"chosen id on the NPU that holds it",
       [](uint32_t id) { return dnxsdk_fec_id_allocate(0, false, 1, fec_id_space, &id, false, 1, owner); }, -8, true,
       false, 0},
      {"chosen id on another NPU",
       [](uint32_t id) { return dnxsdk_fec_id_allocate(1, false, 1, fec_id_space, &id, false, 1, owner); }, 0, true,
       true, 0},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    uint32_t id = 0;
    ASSERT_EQ(dnxsdk_fec_id_allocate(0, false, 1, fec_id_space, &id, /*general=*/true, 1, owner), 0);
    ASSERT_EQ(create_fec(0, id, owner), 0);
    const size_t refused = hw::fec_ids.refusals() + hw::ecmp_ids.refusals();

    EXPECT_EQ(each.call(id), each.result);
    EXPECT_EQ(hw::fec_ids.is_held(0, id), each.held_on_0);
    EXPECT_EQ(hw::fec_ids.is_held(1, id), each.held_on_1);
    EXPECT_EQ(hw::fec_ids.refusals() + hw::ecmp_ids.refusals() - refused, each.refusals);
    EXPECT_FALSE(hw::fec.contains(1, {id}));
    EXPECT_THAT(hw::ecmp.entries(0), IsEmpty());

    for (const uint32_t npu : {0, 1}) {
      if (hw::fec_ids.is_held(npu, id)) hw::fec_ids.free(npu, id);
      hw::fec.erase(npu, {id});
    }
  }
}

// A FEC or ECMP group deleted a second time is refused and its id stays, whoever asks and whether or not the delete
// keeps the id; only the FEC engine's tables, which delete a half-written level as a whole, are answered 0, and their
// id goes unless the delete keeps it. A delete by a table other than the one that took the id is refused and leaves
// the entry, also where it keeps the id.
TEST_F(Asic, AFecOrEcmpGroupThatIsGoneOrAnotherTablesIsNotDeleted) {
  constexpr uint16_t vrf_owner = 66;
  constexpr uint16_t next_hop_owner = 63;
  constexpr uint16_t group_owner = 61;
  constexpr uint16_t mediation_owner = 174;
  constexpr uint16_t engine_group_owner = 60;
  constexpr uint16_t engine_lsp_owner = 69;
  const struct {
    const char* what;
    uint32_t space;
    uint16_t owner;
    bool deleted_before;
    uint16_t deleter;
    bool keep_id;
    int result;
    bool held;
  } cases[] = {
      {"VRF's FEC", fec_id_space, vrf_owner, true, vrf_owner, /*keep_id=*/true, BCM_E_NOT_FOUND, true},
      {"next hop's FEC, id not kept", fec_id_space, next_hop_owner, true, next_hop_owner, false, BCM_E_NOT_FOUND, true},
      {"mediation device's FEC, id not kept", fec_id_space, mediation_owner, true, mediation_owner, false,
       BCM_E_NOT_FOUND, true},
      {"FEC engine group's FEC", fec_id_space, engine_group_owner, true, engine_group_owner, true, BCM_E_NOT_FOUND,
       true},
      {"FEC engine LSP's FEC, id not kept", fec_id_space, engine_lsp_owner, true, engine_lsp_owner, false,
       BCM_E_NOT_FOUND, true},
      {"IP group's ECMP group", ecmp_id_space, group_owner, true, group_owner, true, BCM_E_NOT_FOUND, true},
      {"IP group's ECMP group, id not kept", ecmp_id_space, group_owner, true, group_owner, false, BCM_E_NOT_FOUND,
       true},
      {"FEC engine group's ECMP group", ecmp_id_space, engine_group_owner, true, engine_group_owner, true,
       BCM_E_NOT_FOUND, true},
      {"FEC engine LSP's ECMP group, id not kept", ecmp_id_space, engine_lsp_owner, true, engine_lsp_owner, false,
       BCM_E_NOT_FOUND, true},
      {"next hop's FEC by an IP group", fec_id_space, next_hop_owner, false, group_owner, true, BCM_E_NOT_FOUND, true},
      {"VRF's FEC by the FEC engine", fec_id_space, vrf_owner, false, engine_group_owner, true, BCM_E_NOT_FOUND, true},
      {"IP group's ECMP group by another", ecmp_id_space, group_owner, false, engine_lsp_owner, true, BCM_E_NOT_FOUND,
       true},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    const bool is_fec = each.space == fec_id_space;
    asic::IdPool& pool = is_fec ? hw::fec_ids : hw::ecmp_ids;
    asic::Table& table = is_fec ? hw::fec : hw::ecmp;
    uint32_t id = allocate_fec_id;
    ASSERT_EQ(dnxsdk_fec_id_allocate(0, false, 1, each.space, &id, /*general=*/false, 1, each.owner), 0);
    uint32_t member = id;
    const auto remove = [&](uint16_t owner, bool keep_id) {
      return is_fec ? dnxsdk_l3_fec_delete(1, 0, id, /*replay=*/false, keep_id, owner)
                    : dnxsdk_l3_ecmp_fec_delete(1, 0, id, /*replay=*/false, keep_id, owner, /*cascaded=*/false);
    };
    ASSERT_EQ(is_fec ? create_fec(0, id, each.owner)
                     : dnxsdk_l3_ecmp_fec_create(1, 0, 1, &member, id, false, false, false, 1, 0),
              0);
    if (each.deleted_before) {
      ASSERT_EQ(remove(each.owner, /*keep_id=*/true), BCM_E_NONE);
    }
    const size_t refused = hw::fec_ids.refusals() + hw::ecmp_ids.refusals();

    EXPECT_EQ(remove(each.deleter, each.keep_id), each.result);
    EXPECT_EQ(pool.is_held(0, id), each.held);
    EXPECT_EQ(table.contains(0, {id}), !each.deleted_before) << "a refused delete leaves the entry";
    EXPECT_EQ(hw::fec_ids.refusals() + hw::ecmp_ids.refusals(), refused) << "no id was misused";

    if (each.held) pool.free(0, id);
    table.erase(0, {id});
  }
}

// A leaf's mask is a prefix, its leading bits; any other mask is refused and writes nothing.
TEST_F(Asic, ALeafTakesOnlyAPrefixMask) {
  const struct {
    uint32_t mask;
    int result;
  } cases[] = {{0, BCM_E_NONE},           {0x80000000, BCM_E_NONE},  {0xFFFFFF00, BCM_E_NONE}, {0xFFFFFFFF, BCM_E_NONE},
               {0xFF00FF00, BCM_E_PARAM}, {0x7FFFFFFF, BCM_E_PARAM}, {0x00000001, BCM_E_PARAM}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.mask);
    const uint32_t address = 0x0A0B0C0D & each.mask;
    EXPECT_EQ(dnxsdk_l3_ipv4_leaf_create(/*trans=*/1, 0, address, each.mask, /*vrf=*/1, /*destination=*/0x2001, 0,
                                         /*replace=*/false, 0, 0, 0, 0, 0x3FFF, 0, 0),
              each.result);
    EXPECT_EQ(hw::ipv4_route.contains(0, {1, address, each.mask}), each.result == BCM_E_NONE);
  }

  // An IPv6 mask's words run from first to last.
  const struct {
    ipv6_addr_t mask;
    int result;
  } ipv6_cases[] = {{{0, 0, 0, 0}, BCM_E_NONE},
                    {{0xFFFFFFFF, 0xFFFF0000, 0, 0}, BCM_E_NONE},
                    {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, BCM_E_NONE},
                    {{0xFFFFFFFF, 0, 0xFFFF0000, 0}, BCM_E_PARAM},
                    {{0xFFFF0000, 0xFFFFFFFF, 0, 0}, BCM_E_PARAM},
                    {{0xFF00FF00, 0, 0, 0}, BCM_E_PARAM}};
  for (const auto& each : ipv6_cases) {
    SCOPED_TRACE(testing::PrintToString(asic::Value(each.mask)));
    ipv6_addr_t address{0x20010DB8, 0x00010002, 0x00030004, 0x00050006};
    for (size_t word = 0; word < address.size(); ++word) address[word] &= each.mask[word];
    EXPECT_EQ(dnxsdk_l3_ipv6_leaf_create(/*trans=*/1, 0, &address, &each.mask, /*vrf=*/1, /*destination=*/0x2001, 0,
                                         /*replace=*/false, 0, 0, 0x3FFF, 0, 0, 0),
              each.result);
    EXPECT_EQ(hw::ipv6_route.contains(0, {1, address, each.mask}), each.result == BCM_E_NONE);
  }
}

// A multicast route's group is a multicast address, of 224.0.0.0/4 or ff00::/8: an add of any other group is refused
// and writes nothing, whichever table it writes.
TEST(MulticastRoutes, AreAddedOnlyForAMulticastGroup) {
  const Card card{{.settings = {{"ipmc_drop_fec", 0x4100}}}};
  constexpr uint32_t source = 0x0A000001;
  constexpr uint32_t full = 0xFFFFFFFF;
  const auto ipv4_group = [](bool multicast) { return multicast ? 0xE8010101U : 0x0A000002U; };
  const auto ipv6_group = [](bool multicast) {
    return multicast ? ipv6_bytes_t{0xFF, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}
                     : ipv6_bytes_t{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  };
  const struct {
    const char* what;
    const asic::Table& table;
    std::function<int(bool multicast)> add;
  } cases[] = {
      {"IPv4 route", hw::ipv4_mc_route,
       [&](bool multicast) {
         return dnx_ipmc_add_ipv4_route(/*trans=*/1, 0, /*vrf=*/1, source, full, ipv4_group(multicast), full,
                                        /*fec_id=*/0x2001, /*replace=*/0, /*route_action=*/0);
       }},
      {"IPv4 drop route", hw::ipv4_mc_route,
       [&](bool multicast) {
         const srv_ipmcroute_st route({.vrf = 2,
                                       .src_ip_addr = source,
                                       .src_ip_mask = full,
                                       .mcast_grp_addr = ipv4_group(multicast),
                                       .mcast_grp_mask = full});
         return dnx_ipmc_prog_drop_route(0, &route);
       }},
      {"IPv4 snooping route", hw::l2_ipv4_mc_route,
       [&](bool multicast) {
         return dnx_l2_ipmc_add_ipv4_route(/*trans=*/1, 0, /*vsi=*/40, source, full, ipv4_group(multicast), full,
                                           /*mcid=*/0x3001, 0, 0);
       }},
      {"IPv4 EVPN snooping route", hw::l2_ipv4_mc_evpn_route,
       [&](bool multicast) {
         return dnx_l2_ipmc_evpn_add_del_modify_ipv4_route(
             /*trans=*/1, 0, /*vsi=*/40, source, full, ipv4_group(multicast), full, /*mcid=*/0x3001, evpn_route_add);
       }},
      {"IPv6 route", hw::ipv6_mc_route,
       [&](bool multicast) {
         const ipv6_bytes_t group = ipv6_group(multicast);
         const ipv6_bytes_t mask = ipv6_group(true), any{};
         return dnx_ipmc_add_ipv6_route(/*trans=*/1, 0, /*vrf=*/1, &group, &mask, &any, &any, /*fec_id=*/0x2001,
                                        /*replace=*/0, /*compressed=*/0, /*counter=*/0, /*compressed_id=*/0);
       }},
      {"IPv6 snooping route", hw::l2_ipv6_mc_route,
       [&](bool multicast) {
         bcm_ipmc_addr_t record;
         bcm_ipmc_addr_t_init(&record);
         record.flags = bcm_ipmc_l2 | bcm_ipmc_ip6;
         record.vid = 40;
         record.mc_ip6_addr = ipv6_group(multicast);
         return bcm_ipmc_add(0, &record);
       }},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    const size_t before = each.table.size(0);
    EXPECT_EQ(each.add(/*multicast=*/false), BCM_E_PARAM);
    EXPECT_EQ(each.table.size(0), before);
    EXPECT_EQ(each.add(/*multicast=*/true), BCM_E_NONE);
    EXPECT_EQ(each.table.size(0), before + 1);
  }
}

// An IP multicast FEC is written under an id of IP multicast, or one that no NPU holds, never under another table's;
// its modify and delete reach only a FEC of IP multicast, one that its creates or the catch-all program wrote. The
// platform's drop FEC and another table's FEC are refused and stay as they were.
TEST(MulticastFecs, AreWrittenModifiedAndDeletedOnlyAsTheirOwn) {
  constexpr uint32_t drop_fec = 0x4100;
  const Card card{{.npus = 2, .settings = {{"ipmc_drop_fec", drop_fec}}}};
  constexpr uint16_t multicast_owner = 132;
  constexpr uint16_t next_hop_owner = 63;
  const auto multicast_fec_id = [] {
    uint32_t id = 0;
    uint32_t level = 0;
    EXPECT_EQ(dnx_ipmc_fec_id_allocate(0, /*trans=*/1, multicast_owner, /*cascaded=*/0, &id, &level), 0);
    return id;
  };
  const uint32_t route_fec = multicast_fec_id();
  ASSERT_EQ(dnx_ipmc_fec_create(/*trans=*/1, 0, /*mcid=*/0x2010, /*rif=*/7, route_fec, 0, /*route_action=*/0,
                                /*counted=*/0, /*level=*/0, /*is_lif=*/0),
            0);
  const uint32_t catchall_fec = multicast_fec_id();
  ASSERT_EQ(dnx_ipmc_prog_catchall_route(0, /*vrf=*/3, catchall_fec), 0);
  uint32_t next_hop_fec = allocate_fec_id;
  ASSERT_EQ(dnxsdk_fec_id_allocate(0, false, 1, fec_id_space, &next_hop_fec, /*general=*/false, 1, next_hop_owner), 0);
  for (const uint32_t npu : {0U, 1U}) {
    EXPECT_EQ(dnx_ipmc_fec_create(/*trans=*/1, npu, /*mcid=*/0x2010, /*rif=*/7, next_hop_fec, 0, 0, 0, 0, 0),
              BCM_E_NOT_FOUND);
    EXPECT_EQ(dnx_ipmc_q2a_stats_fec_create(/*trans=*/1, npu, /*mcid=*/0x2010, /*rif=*/7, next_hop_fec, 0, 0,
                                            /*counted=*/1, route_fec, /*level=*/1),
              BCM_E_NOT_FOUND);
    EXPECT_FALSE(hw::fec.contains(npu, {next_hop_fec}));
  }
  const uint32_t unheld_fec = next_hop_fec + 1;
  ASSERT_EQ(dnx_ipmc_fec_create(/*trans=*/1, 0, /*mcid=*/0x2010, /*rif=*/7, unheld_fec, 0, 0, 0, 0, 0), 0);
  ASSERT_EQ(create_fec(0, next_hop_fec, next_hop_owner), 0);

  const auto modify = [](uint32_t fec_id) {
    return dnx_ipmc_fec_modify(/*trans=*/1, 0, fec_id, /*mcid=*/0x2011, /*rif=*/8, /*level=*/0, /*is_lif=*/0);
  };
  for (const uint32_t others : {drop_fec, next_hop_fec}) {
    const std::optional<Values> before = hw::fec.find(0, {others});
    EXPECT_EQ(modify(others), BCM_E_NOT_FOUND);
    EXPECT_EQ(dnx_ipmc_fec_delete(/*trans=*/1, 0, others), BCM_E_NOT_FOUND);
    EXPECT_EQ(hw::fec.find(0, {others}), before);
  }
  for (const uint32_t own : {route_fec, catchall_fec, unheld_fec}) {
    EXPECT_EQ(modify(own), BCM_E_NONE);
    EXPECT_EQ(hw::fec.find(0, {own})->number("mcid"), 0x2011);
    EXPECT_EQ(dnx_ipmc_fec_delete(/*trans=*/1, 0, own), BCM_E_NONE);
    EXPECT_FALSE(hw::fec.contains(0, {own}));
    EXPECT_EQ(dnx_ipmc_fec_delete(/*trans=*/1, 0, own), BCM_E_NOT_FOUND);
  }
}

// Where NPUs can be inserted, an IPv4 next hop may free again an id that it held and freed on that NPU; nobody else
// may, nor may it free an id that the NPU never held, that someone holds, or that another owner took and freed since,
// whichever form of the id it names.
TEST_F(Asic, UnderNpuInsertionOnlyAnIpv4NextHopFreesAnIdAgain) {
  constexpr uint16_t ipv4_next_hop = 63;
  constexpr uint16_t other_owner = 66;
  constexpr uint32_t egress_object_bit = 1U << 29;
  const struct {
    const char* what;
    uint16_t taker;
    uint32_t taken_on;
    bool freed_first;
    uint16_t taken_again_by;  // and freed again, after the first free
    uint16_t freer;
    uint32_t form;
    int result;
    bool held;
    size_t refusals;
  } cases[] = {
      {"again by the next hop", ipv4_next_hop, 0, true, 0, ipv4_next_hop, 0, 0, false, 0},
      {"again by another owner", other_owner, 0, true, 0, other_owner, 0, -7, false, 1},
      {"another owner's id", other_owner, 0, false, 0, ipv4_next_hop, 0, -7, true, 1},
      {"another owner's id in its egress-object form", other_owner, 0, false, 0, ipv4_next_hop, egress_object_bit, -7,
       true, 1},
      {"its own id in its egress-object form", ipv4_next_hop, 0, false, 0, ipv4_next_hop, egress_object_bit, 0, false,
       0},
      {"its own id that this NPU never held", ipv4_next_hop, 1, false, 0, ipv4_next_hop, 0, -7, false, 1},
      {"again after another owner took and freed it", ipv4_next_hop, 0, true, other_owner, ipv4_next_hop, 0, -7, false,
       1},
  };
  setting::npu_oir_allowed.set(1);
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    uint32_t id = 0;
    ASSERT_EQ(dnxsdk_fec_id_allocate(each.taken_on, false, 1, fec_id_space, &id, /*general=*/true, 1, each.taker), 0);
    if (each.freed_first) {
      ASSERT_EQ(dnxsdk_fec_id_delete(each.taken_on, fec_id_space, id, 1, each.taker), 0);
    }
    if (each.taken_again_by != 0) {
      uint32_t again = id;
      ASSERT_EQ(dnxsdk_fec_id_allocate(0, false, 1, fec_id_space, &again, /*general=*/false, 1, each.taken_again_by),
                0);
      ASSERT_EQ(dnxsdk_fec_id_delete(0, fec_id_space, id, 1, each.taken_again_by), 0);
    }
    const size_t refused = hw::fec_ids.refusals();

    EXPECT_EQ(dnxsdk_fec_id_delete(0, fec_id_space, id | each.form, 1, each.freer), each.result);
    EXPECT_EQ(hw::fec_ids.is_held(0, id), each.held);
    EXPECT_EQ(hw::fec_ids.refusals() - refused, each.refusals);
    for (const uint32_t npu : {0U, 1U}) {
      if (hw::fec_ids.is_held(npu, id)) hw::fec_ids.free(npu, id);
    }
  }
}

// Any take of the id on that NPU ends what the next hop may free again, also one through the pool itself, as the
// other tables' calls take FEC ids, and one that leaves the id the next hop's because it holds it elsewhere.
TEST_F(Asic, UnderNpuInsertionATakeByAnyoneEndsTheNextHopsRepeatedFree) {
  constexpr uint16_t ipv4_next_hop = 63;
  setting::npu_oir_allowed.set(1);
  uint32_t id = 0;
  ASSERT_EQ(dnxsdk_fec_id_allocate(0, false, 1, fec_id_space, &id, /*general=*/true, 1, ipv4_next_hop), 0);
  uint32_t again = id;
  ASSERT_EQ(dnxsdk_fec_id_allocate(1, false, 1, fec_id_space, &again, /*general=*/false, 1, ipv4_next_hop), 0);
  ASSERT_EQ(dnxsdk_fec_id_delete(0, fec_id_space, id, 1, ipv4_next_hop), 0);
  hw::fec_ids.hold(0, id);
  ASSERT_EQ(hw::fec_ids.free(0, id), 0);
  ASSERT_EQ(hw::fec_ids.owner_of(id), ipv4_next_hop);
  const size_t refused = hw::fec_ids.refusals();

  EXPECT_EQ(dnxsdk_fec_id_delete(0, fec_id_space, id, 1, ipv4_next_hop), -7);
  EXPECT_EQ(hw::fec_ids.refusals() - refused, 1);
  EXPECT_EQ(dnxsdk_fec_id_delete(1, fec_id_space, id, 1, ipv4_next_hop), 0);
}

// A session's update writes the NPU's destination anew under the id that the NPU's create took.
TEST_F(Asic, AMirrorDestinationIsWrittenAgainOnlyUnderAnIdThatItsNpuHolds) {
  const auto create = [](uint32_t npu, uint32_t& mirror_id) {
    return dnxsdk_spansession_destination_create(npu, trans, /*gport=*/0x6C000011, 0, 0, /*session_id=*/1, 65535, 0, 0,
                                                 0, &mirror_id, /*is_tx=*/0);
  };
  uint32_t id = 0;
  ASSERT_EQ(create(/*npu=*/0, id), 0);
  uint32_t again = id;
  EXPECT_EQ(create(/*npu=*/0, again), 0);
  EXPECT_EQ(again, id);
  EXPECT_EQ(create(/*npu=*/1, again), -7);
  EXPECT_THAT(hw::mirror_destination.entries(1), IsEmpty());
  EXPECT_EQ(hw::mirror_ids.bad_uses(), 1);
}

TEST_F(Asic, AnSrv6RecyclePathIsMadeOnlyUnderTheIdsThatItsNpuReserved) {
  uint32_t fec_id = 0;
  uint32_t rif = 0;
  uint32_t encap_id = 0;
  ASSERT_EQ(dnxsdk_srv6_recycle_reserve_ids(trans, /*npu=*/0, &fec_id, &rif, &encap_id), 0);

  EXPECT_EQ(dnxsdk_srv6_recycle_create(trans, /*npu=*/1, encap_id, rif, fec_id), -7);
  EXPECT_EQ(dnxsdk_srv6_recycle_create(trans, /*npu=*/0, encap_id, rif, fec_id + 1), -7);
  EXPECT_EQ(dnxsdk_srv6_recycle_create(trans, /*npu=*/0, encap_id, rif, fec_id), 0);
  EXPECT_EQ(hw::srv6_recycle.size(0) + hw::srv6_recycle.size(1), 1);
  EXPECT_EQ(hw::encap_ids.bad_uses() + hw::fec_ids.bad_uses(), 2);
}

TEST_F(Asic, AnEncapsulationIdInTwoTablesBreaksAnInvariant) {
  hw::l3_encap.write(Mode::put, /*npu=*/1, {5});
  hw::mpls_encap.write(Mode::put, /*npu=*/1, {0x40000006});
  hw::pwe_encap.write(Mode::put, /*npu=*/1, {0x40000005});
  EXPECT_THAT(asic::Invariant::violations(), ElementsAre("encapsulation 0x5 on NPU 1 is in l3_encap and in pwe_encap"));
}

TEST_F(Asic, LeftoversAreTheEntriesAndIdsBeyondTheBaseline) {
  widget_create(0, 1, 5);
  card.mark_baseline();
  widget_create(1, 2, 5);
  widget_settings.write(Mode::put, 0, {1});
  allocate(1);

  EXPECT_THAT(card.leftovers(),
              ElementsAre(services::Item{"widget_ids", "on NPU 1: 101"}, services::Item{"widgets", "on NPU 1: id=2"}));
}

// LIFs and encapsulation ids are one space, which a destination or a flood member names without saying which kind of
// object holds the id, so the pools of the kinds that draw from it must not overlap. Nor may they reach into the ranges
// that the library numbers ids in itself: its link-level encapsulations, and the in-LIFs of SRv6 terminations and of
// IP tunnel terminations in the banks that the platform names. An id in the form of an out-LIF names the same id as
// the plain one.
constexpr uint32_t out_lif_type = 0x40000000;

uint32_t plain_first(const asic::IdPool& pool) { return pool.first() & ~out_lif_type; }
bool reaches(const asic::IdPool& pool, uint32_t plain_id) {
  return pool.covers(plain_id | (pool.first() & out_lif_type));
}

struct LibraryRange {
  const char* name;
  uint32_t first;
  uint32_t past;
};

TEST(IdPools, TheKindsOfLifAndEncapsulationIdDrawFromRangesApart) {
  constexpr uint32_t tunnel_termination_ids = 1024;
  const std::vector<LibraryRange> library_ranges = {
      {"link-level encapsulations", 0x30000, 0x40000},
      {"SRv6 in-LIFs", zantrel_grid_get_inlif_res_pool_bank_20_min(),
       zantrel_grid_get_inlif_res_pool_bank_20_max() + 1},
      {"tunnel in-LIFs", zantrel_grid_get_inlif_res_pool_bank_25_min(),
       zantrel_grid_get_inlif_res_pool_bank_25_min() + tunnel_termination_ids}};
  const std::vector<const asic::IdPool*> one_space = {
      &hw::egress_inlif_ids, &hw::giport_ids,          &hw::port_lif_ids,         &hw::requested_port_lif_ids,
      &hw::encap_ids,        &hw::mpls_tunnel_ids,     &hw::flood_encap_ids,      &hw::mpls_tunnel_lifs,
      &hw::pwe_port_lifs,    &hw::bridge_recycle_lifs, &hw::bvi_proto_outlif_ids, &hw::flood_tunnel_ids,
      &hw::pwe_lifs,         &hw::redirect_lifs,       &hw::redirect_encap_ids};
  for (const asic::IdPool* pool : one_space) {
    for (const LibraryRange& range : library_ranges) {
      EXPECT_FALSE(reaches(*pool, range.first) ||
                   (plain_first(*pool) >= range.first && plain_first(*pool) < range.past))
          << pool->name() << " reaches into the library's " << range.name;
    }
    for (const asic::IdPool* other : one_space) {
      if (pool == other) continue;
      EXPECT_FALSE(reaches(*pool, plain_first(*other))) << pool->name() << " covers " << other->name();
    }
  }
}

TEST(Settings, ACardIsRefusedASettingThatNoRealCardAnswers) {
  EXPECT_THAT(
      [] {
        framework::Card({.settings = {{"cores", -1}}});
      },
      testing::ThrowsMessage<std::runtime_error>(testing::HasSubstr("card setting 'cores' is -1, outside 1 to 2")));
}

}  // namespace
