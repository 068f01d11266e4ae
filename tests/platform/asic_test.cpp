// The generic pieces of the simulated ASIC.

#include "asic/bridge.h"
#include "asic/call.h"
#include "asic/encap.h"
#include "asic/fec.h"
#include "asic/flood_list.h"
#include "asic/l2_access.h"
#include "asic/l2_port.h"
#include "asic/l3intf.h"
#include "asic/lif.h"
#include "asic/mpls_encap.h"
#include "asic/mpls_route.h"
#include "asic/pseudowire.h"
#include "asic/pwe_port.h"
#include "sdk/fec.h"
#include "services/config.h"
#include "services/resource_ids.h"
#include "services/scale.h"
#include "services/transaction.h"
#include "support/card_test.h"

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
