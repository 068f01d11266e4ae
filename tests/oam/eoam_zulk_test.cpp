#include "asic/fec.h"
#include "asic/oam.h"
#include "oam/zulk_server.h"
#include "support/card_test.h"
#include "tables/eoam.h"
#include "tables/lagport.h"
#include "tables/tmport.h"
#include "tables/zulk.h"

namespace {

// These tables answer the SDK's result as it stands.
const tuk_gulvatno sdk_failure = static_cast<tuk_gulvatno>(BCM_E_INTERNAL);

srv_eoam_st entity(uint16_t role, uint16_t del_role, uint64_t npu_mask, uint32_t key = 1) {
  srv_eoam_st object({.key = key});
  object.role.set(role);
  object.del_role.set(del_role);
  object.npu_mask.set(npu_mask);
  return object;
}

TEST(Eoam, ASlaveWithoutAFecOnOneNpuIsMadeOnTheOthersAndItsFecsGoWhateverTheDeleteRole) {
  Card card({.npus = 3});
  inject({.function = "dnxsdk_fec_id_allocate", .npu = 1});
  calls();
  EXPECT_EQ(card.create(entity(3, 1, 0b111)), sdk_failure);
  EXPECT_THAT(
      calls_to("dnxsdk_fec_id_allocate"),
      AllOf(SizeIs(3),
            Each(Called("dnxsdk_fec_id_allocate",
                        {{"pair", 0}, {"count", 1}, {"space", 0}, {"general", 0}, {"level", 1}, {"owner", 315}}))));
  EXPECT_EQ(hw::eoam_entity.size(0), 1);
  EXPECT_EQ(hw::eoam_entity.size(1), 0);
  EXPECT_EQ(hw::eoam_entity.size(2), 1);
  EXPECT_EQ(hw::fec_ids.in_use(), 1);
  EXPECT_THAT(traces(), Contains(Traced("VOG_EOAM_ERROR__", {1})));

  EXPECT_EQ(card.remove(entity(3, 1, 0b111)), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_fec_id_delete"),
              AllOf(SizeIs(2), Each(Called("dnxsdk_fec_id_delete", {{"space", 0}, {"count", 1}, {"owner", 315}}))));
  EXPECT_EQ(hw::fec_ids.in_use(), 0);
  EXPECT_EQ(hw::fec_ids.bad_frees(), 0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A create and an update answer the first NPU that failed, and go on to the others; a delete answers its first
// failure too, so that the entity stays for as long as an NPU holds it.
TEST(Eoam, EachWriteAnswersTheFirstNpuThatFailed) {
  Card card;
  for (const uint32_t npu : {0, 1}) {
    inject({.function = "dnxsdk_eoam_create_master1", .npu = npu});
    EXPECT_EQ(card.create(entity(1, 1, 0b11, /*key=*/1 + npu)), sdk_failure) << npu;
  }
  for (const uint32_t npu : {0, 1}) EXPECT_EQ(hw::eoam_entity.size(npu), 1) << npu;
  for (const uint32_t npu : {0, 1}) {
    inject({.function = "dnxsdk_eoam_create_slave", .npu = npu});
    EXPECT_EQ(card.create(entity(3, 3, 0b11, /*key=*/10 + npu)), sdk_failure) << npu;
  }
  ASSERT_EQ(card.create(entity(2, 2, 0b11, /*key=*/3)), result_ok);
  for (const uint32_t npu : {0, 1}) {
    inject({.function = "dnxsdk_eoam_create_master2", .npu = npu});
    EXPECT_EQ(card.update(entity(2, 2, 0b11, /*key=*/3)), sdk_failure) << npu;
  }
  for (const uint32_t npu : {0, 1}) {
    inject({.function = "dnxsdk_eoam_delete_master1", .npu = npu});
    EXPECT_EQ(card.remove(entity(1, 1, 0b11, /*key=*/1 + npu)), sdk_failure) << npu;
  }
}

// A retried create makes the entity where it failed, and leaves the NPU that holds it: its ids, and the slave's
// FEC, stay as they are. A slave whose create failed after its FEC was taken uses that FEC again.
TEST(Eoam, ARetriedCreateMakesTheEntityOnlyWhereItIsMissing) {
  Card card;
  for (const uint16_t role : {1, 3}) {
    SCOPED_TRACE(role);
    const char* create = role == 1 ? "dnxsdk_eoam_create_master1" : "dnxsdk_eoam_create_slave";
    const srv_eoam_st made = entity(role, role, 0b11, /*key=*/40 + role);
    inject({.function = create, .npu = 0});
    EXPECT_EQ(card.create(made), sdk_failure);
    const srv_eoam_st& stored = card.stored(made);
    const uint32_t id_on_1 = stored.eoam_id_a[1];
    const size_t fecs = hw::fec_ids.in_use();
    calls();
    ASSERT_EQ(card.retry(made), result_ok);
    EXPECT_THAT(calls_to(create), ElementsAre(Called(create, {{"npu", 0}})));
    EXPECT_THAT(calls_to("dnxsdk_fec_id_allocate"), IsEmpty());
    EXPECT_EQ(stored.eoam_id_a[1], id_on_1);
    EXPECT_EQ(hw::fec_ids.in_use(), fecs);
    for (const uint32_t npu : {0, 1}) {
      EXPECT_EQ(hw::eoam_entity.find(npu, {card.handle(made)}).value_or(Values{}).number("id_a"), stored.eoam_id_a[npu])
          << npu;
    }
    ASSERT_EQ(card.remove(made), result_ok);
  }
  EXPECT_EQ(hw::fec_ids.bad_frees(), 0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Each NPU keeps the identifiers that the engine gave its entity, also from a create that failed there, until the
// entity goes: an NPU whose delete fails keeps them, its slave its FEC, for the repeat, which goes back to it alone.
TEST(Eoam, EachNpuKeepsTheIdsOfItsEntityUntilItGoes) {
  Card card;
  for (const uint16_t role : {1, 3}) {
    SCOPED_TRACE(role);
    const srv_eoam_st made = entity(role, role, 0b11, /*key=*/20 + role);
    ASSERT_EQ(card.create(made), result_ok);
    const srv_eoam_st& stored = card.stored(made);
    for (const uint32_t npu : {0, 1}) {
      const Values held = hw::eoam_entity.find(npu, {card.handle(made)}).value_or(Values{});
      EXPECT_EQ(stored.eoam_id_a[npu], held.number("id_a")) << npu;
      EXPECT_EQ(stored.eoam_id_b[npu], stored.eoam_id_a[npu] + 1) << npu;
    }
    const int64_t id_a = stored.eoam_id_a[0];
    const int64_t id_b = stored.eoam_id_b[0];
    const char* remove = role == 1 ? "dnxsdk_eoam_delete_master1" : "dnxsdk_eoam_delete_slave";
    inject({.function = remove, .npu = 0});
    EXPECT_EQ(card.remove(made), sdk_failure);
    EXPECT_EQ(stored.programmed_mask, 0b01);
    EXPECT_TRUE(stored.eoam_id_a.is_set(0));
    EXPECT_TRUE(stored.eoam_id_b.is_set(0));
    EXPECT_FALSE(stored.eoam_id_a.is_set(1));
    EXPECT_FALSE(stored.eoam_id_b.is_set(1));
    EXPECT_EQ(stored.slave_fec.is_set(0), role == 3);
    EXPECT_FALSE(stored.slave_fec.is_set(1));
    calls();
    ASSERT_EQ(card.remove(made), result_ok);
    EXPECT_THAT(calls_to(remove), ElementsAre(Called(remove, {{"npu", 0}, {"id_a", id_a}, {"id_b", id_b}})));
    EXPECT_EQ(card.find(made), nullptr);
  }

  inject({.function = "dnxsdk_eoam_create_master1", .npu = 1});
  const srv_eoam_st failed = entity(1, 1, 0b11, /*key=*/30);
  EXPECT_EQ(card.create(failed), sdk_failure);
  EXPECT_TRUE(card.stored(failed).eoam_id_a.is_set(1));
  EXPECT_EQ(card.stored(failed).eoam_id_a[1], 0xFFFFFFFF);
  EXPECT_EQ(card.stored(failed).eoam_id_b[1], 0xFFFFFFFF);
  ASSERT_EQ(card.remove(failed), result_ok);
  EXPECT_EQ(hw::fec_ids.in_use(), 0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(Eoam, ASecondMasterThatCannotBeAmendedWhereItLeftIsStillDeletedThere) {
  Card card;
  ASSERT_EQ(card.create(entity(2, 2, 0b11)), result_ok);
  ASSERT_EQ(card.update(entity(2, 2, 0b11)), result_ok);
  ASSERT_EQ(hw::eoam_entity.size(1), 1);
  inject({.function = "dnxsdk_eoam_create_master2", .npu = 1});
  EXPECT_EQ(card.update(entity(2, 2, 0b01)), sdk_failure);
  EXPECT_EQ(card.stored(entity(2, 2, 0)).programmed_mask, 0b11);

  EXPECT_EQ(card.remove(entity(2, 2, 0)), result_ok);
  EXPECT_EQ(hw::eoam_entity.size(0), 0);
  EXPECT_EQ(hw::eoam_entity.size(1), 0);

  // One of NPU 1 alone is programmed there alone.
  ASSERT_EQ(card.create(entity(2, 2, 0b10, /*key=*/5)), result_ok);
  ASSERT_EQ(card.update(entity(2, 2, 0b10, /*key=*/5)), result_ok);
  EXPECT_EQ(card.stored(entity(2, 2, 0, /*key=*/5)).programmed_mask, 0b10);
  EXPECT_EQ(hw::eoam_entity.size(0), 0);
  ASSERT_EQ(card.remove(entity(2, 2, 0, /*key=*/5)), result_ok);

  // Amended where it leaves, it is still there, and goes with the delete.
  ASSERT_EQ(card.create(entity(2, 2, 0b11)), result_ok);
  ASSERT_EQ(card.update(entity(2, 2, 0b11)), result_ok);
  ASSERT_EQ(card.update(entity(2, 2, 0b01)), result_ok);
  EXPECT_EQ(hw::eoam_entity.size(1), 1);
  EXPECT_EQ(card.stored(entity(2, 2, 0)).programmed_mask, 0b11);
  EXPECT_EQ(card.remove(entity(2, 2, 0)), result_ok);
  EXPECT_EQ(hw::eoam_entity.size(0), 0);
  EXPECT_EQ(hw::eoam_entity.size(1), 0);
}

srv_zulk_st single_port(uint64_t key, uint8_t is_external) {
  srv_zulk_st session({.key = key});
  session.npu_mask.set(0b01);
  session.intf_type.set(1);
  session.is_external.set(is_external);
  return session;
}

TEST(Zulk, TheCardHoldsAHundredEntries) {
  Card card;
  struct Case {
    uint32_t external, internal;
    tuk_gulvatno result;
  };
  uint64_t key = 0;
  for (const Case& c : {Case{99, 0, result_ok}, Case{60, 40, 10}, Case{0x10000, 0, result_ok}}) {
    zulk_external_fpe_count = c.external;
    zulk_internal_fpe_count = c.internal;
    EXPECT_EQ(card.create(single_port(++key, 1)), c.result) << key;
  }
  zulk_external_fpe_count = zulk_internal_fpe_count = 0;
}

// A delete that keeps failing on one NPU answers that failure, whichever NPU comes last, so that the session stays for
// the delete that takes what that NPU still holds. The first generation keeps no reflector beside the entries.
TEST(Zulk, ADeleteThatFailsOnOneNpuKeepsTheSessionForTheNext) {
  Card card({.generation = 1});
  for (const uint8_t is_external : {1, 0}) {
    const char* remove = is_external != 0 ? "dnxsdk_zulk_delete_external" : "dnxsdk_zulk_delete_internal";
    asic::Table& entries = is_external != 0 ? hw::zulk_external : hw::zulk_internal;
    for (const uint32_t npu : {0, 1}) {
      SCOPED_TRACE(testing::Message() << remove << " on NPU " << npu);
      srv_zulk_st session = single_port(1, is_external);
      session.npu_mask.set(0b11);
      ASSERT_EQ(card.create(session), result_ok);
      inject({.function = remove, .npu = npu, .from_then_on = true});
      EXPECT_EQ(card.remove(single_port(1, is_external)), sdk_failure);
      EXPECT_EQ(entries.size(npu), 1);
      EXPECT_EQ(entries.size(1 - npu), 0);
      // The NPU done forgets its ids.
      const srv_zulk_st& kept = card.stored(single_port(1, is_external));
      EXPECT_FALSE(kept.int_id.is_set(1 - npu));
      EXPECT_FALSE(kept.ext_id1.is_set(1 - npu));
      EXPECT_TRUE(kept.int_id.is_set(npu));
      lift_faults();
      EXPECT_EQ(card.remove(single_port(1, is_external)), result_ok);
      EXPECT_EQ(entries.size(npu), 0);
    }
  }
  EXPECT_EQ(zulk_external_fpe_count + zulk_internal_fpe_count, 0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The PP ports of the external loopback entries of an NPU.
std::vector<int64_t> external_pp_ports(uint32_t npu = 0) {
  std::vector<int64_t> ports;
  for (const Values& entry : hw::zulk_external.entries(npu)) ports.push_back(entry.number("pp_port"));
  return ports;
}

void add_member_port(const Card& card, uint32_t ifh, uint32_t unit, uint32_t core, uint32_t pp_port) {
  srv_tmport_st port({.key_ifhandle = ifh});
  port.ifhandle.set(ifh);
  port.unit.set(unit);
  port.core.set(core);
  port.pp_port.set(pp_port);
  port.voq_base.set(ifh);
  ASSERT_EQ(card.create(port), result_ok);
}

srv_zulk_st bundle_session(uint8_t is_external, std::vector<uint32_t> members) {
  srv_zulk_st session({.key = 9});
  session.npu_mask.set(0b11);
  session.intf_type.set(2);
  session.is_external.set(is_external);
  session.member_count.set(static_cast<uint32_t>(members.size()));
  session.is_active.assign(std::vector<uint8_t>(members.size(), 1));
  session.mifh.assign(members);
  return session;
}

// A create counts the active members; an update the members that gain an entry less those that lose theirs, and
// never below 0. Each case adds one member to a session whose first member is active and has no entry yet.
TEST(Zulk, TheLimitCountsTheMembersThatNeedAnEntry) {
  const Card card;
  struct Case {
    uint8_t is_external;
    uint32_t mifh;
    uint8_t active, programmed;
    uint32_t members, update;
  };
  for (const Case& c :
       {Case{1, 0x101, 1, 0, 2, 2}, Case{1, 0x101, 0, 0, 1, 1}, Case{0, 0x101, 0, 0, 1, 2}, Case{1, 0, 1, 0, 1, 1},
        Case{1, 0x101, 1, 1, 2, 1}, Case{1, 0x101, 0, 1, 1, 0}, Case{0, 0x101, 0, 1, 1, 1}, Case{1, 0, 1, 1, 1, 0}}) {
    srv_zulk_st session = bundle_session(c.is_external, {0x100, c.mifh});
    session.is_active.set(1, c.active);
    if (c.programmed != 0) session.mbr_ext_id2.set(1, 5);
    SCOPED_TRACE(testing::Message() << int{c.is_external} << "/" << c.mifh << "/" << int{c.active} << "/"
                                    << int{c.programmed});
    EXPECT_EQ(srv_get_bundle_member_count(&session), c.members);
    EXPECT_EQ(srv_get_bundle_member_update_count(&session), c.update);
  }
  srv_zulk_st leaving = bundle_session(1, {0, 0});
  leaving.mbr_ext_id2.set(0, 5);
  EXPECT_EQ(srv_get_bundle_member_update_count(&leaving), 0);

  // Whether n more entries would pass the hundred.
  zulk_external_fpe_count = 60;
  zulk_internal_fpe_count = 39;
  EXPECT_EQ(srv_zulk_validate_threshold_reached(0, 1), 0);
  EXPECT_EQ(srv_zulk_validate_threshold_reached(0, 2), 1);
  zulk_external_fpe_count = zulk_internal_fpe_count = 0;
}

// Types 2, 4 and 11 are bundles, whose members get the entries; any other type is a single port.
TEST(Zulk, OnlyTheBundleTypesHaveMembers) {
  Card card;
  add_member_port(card, 0x100, 0, 0, 10);
  for (const uint32_t type : {1, 2, 3, 4, 5, 11, 12}) {
    SCOPED_TRACE(type);
    srv_zulk_st session = bundle_session(1, {0x100});
    session.npu_mask.set(0b01);
    session.intf_type.set(type);
    session.port_word.set(7);
    ASSERT_EQ(card.create(session), result_ok);
    const bool bundle = type == 2 || type == 4 || type == 11;
    EXPECT_THAT(hw::zulk_external.entries(0), ElementsAre(Has({{"pp_port", bundle ? 10 : 7}})));
    ASSERT_EQ(card.remove(session), result_ok);
  }
}

TEST(Zulk, ABundleNeedsRoomForEveryActiveMember) {
  Card card;
  zulk_external_fpe_count = 98;
  EXPECT_EQ(card.create(bundle_session(1, {0x100, 0x101, 0x102})), 10);
  EXPECT_EQ(hw::zulk_external.size(0), 0);
  EXPECT_EQ(hw::fec_ids.in_use(), 0);
  zulk_external_fpe_count = 0;
}

TEST(Zulk, AnInternalBundleSessionTakesTheFirstMemberOfEachCore) {
  Card card;
  add_member_port(card, 0x100, 1, 0, 10);
  add_member_port(card, 0x101, 1, 0, 11);
  add_member_port(card, 0x102, 1, 1, 12);
  add_member_port(card, 0x103, 1, 1, 13);
  ASSERT_EQ(card.create(bundle_session(0, {0x100, 0x101, 0x102, 0x103})), result_ok);
  EXPECT_THAT(hw::zulk_internal.entries(1), ElementsAre(Has({{"pp_port", 12}, {"core", 1}, {"other_pp_port", 10}})));
  const srv_zulk_st& stored = card.stored(bundle_session(0, {}));
  EXPECT_THAT(stored.core_pp.slice(0, 2), ElementsAre(10, 12));
  EXPECT_FALSE(stored.mbr_pp_port.is_set(3));
  EXPECT_EQ(zulk_internal_fpe_count, 1);

  ASSERT_EQ(card.remove(bundle_session(0, {})), result_ok);
  EXPECT_EQ(hw::zulk_internal.size(1), 0);
  EXPECT_EQ(zulk_internal_fpe_count, 0);
}

// A member whose port the platform places on a core beyond the NPU's two is not found, and gets no entry.
TEST(Zulk, AMemberOnACoreThatTheNpuLacksIsNotFound) {
  Card card;
  add_member_port(card, 0x100, 0, 0, 10);
  add_member_port(card, 0x101, 0, 2, 11);
  EXPECT_EQ(card.create(bundle_session(1, {0x100, 0x101})), result_object_not_found);
  EXPECT_THAT(hw::zulk_external.entries(0), ElementsAre(Has({{"pp_port", 10}})));
  EXPECT_EQ(zulk_external_fpe_count, 1);
  ASSERT_EQ(card.remove(bundle_session(1, {})), result_ok);
  EXPECT_EQ(zulk_external_fpe_count, 0);
}

// An internal entry that cannot be made leaves no choice of members behind: the retry chooses and makes it.
TEST(Zulk, AnInternalEntryThatCannotBeMadeLeavesNoChoice) {
  Card card;
  add_member_port(card, 0x100, 1, 0, 10);
  add_member_port(card, 0x101, 1, 1, 11);
  inject({.function = "dnxsdk_zulk_create_internal"});
  EXPECT_EQ(card.create(bundle_session(0, {0x100, 0x101})), sdk_failure);
  EXPECT_THAT(card.stored(bundle_session(0, {})).core_pp.slice(0, 2), ElementsAre(0, 0));
  ASSERT_EQ(card.retry(bundle_session(0, {})), result_ok);
  EXPECT_THAT(hw::zulk_internal.entries(1), ElementsAre(Has({{"pp_port", 11}, {"core", 1}, {"other_pp_port", 10}})));
  ASSERT_EQ(card.remove(bundle_session(0, {})), result_ok);
  EXPECT_EQ(zulk_internal_fpe_count, 0);
}

TEST(Zulk, AnExternalBundleKeepsTheMembersMadeBeforeAFailure) {
  Card card;
  for (uint32_t i = 0; i < 3; ++i) add_member_port(card, 0x100 + i, i % 2, 0, 10 + i);
  inject({.function = "dnxsdk_zulk_create_external", .nth = 3});
  EXPECT_EQ(card.create(bundle_session(1, {0x100, 0x101, 0x102})), sdk_failure);
  EXPECT_EQ(hw::zulk_external.size(0), 1);
  EXPECT_EQ(hw::zulk_external.size(1), 1);
  EXPECT_EQ(zulk_external_fpe_count, 2);

  ASSERT_EQ(card.remove(bundle_session(1, {})), result_ok);
  EXPECT_EQ(zulk_external_fpe_count, 0);
  EXPECT_EQ(hw::fec_ids.in_use(), 0);
}

srv_lagport_st bundle_of(const std::vector<uint32_t>& members, const std::vector<uint8_t>& local) {
  srv_lagport_st bundle({.intf = 0x200});
  bundle.lag_id.set(7);
  bundle.max_member_count.set(static_cast<uint32_t>(members.size()));
  bundle.mifh.assign(members);
  std::vector<uint16_t> sys_ports;
  for (const uint32_t member : members) sys_ports.push_back(static_cast<uint16_t>(member & 0xFF));
  bundle.sys_port.assign(sys_ports);
  bundle.is_local.assign(local);
  bundle.is_active.assign(local);
  return bundle;
}

// An update follows every slot of an external bundle: a member that goes inactive loses its entry and its FEC, one
// that comes back gets both again, and a member there but inactive gets neither. Each takes its system port.
TEST(Zulk, AnExternalUpdateFollowsEveryMemberSlot) {
  Card card({.npus = 1});
  for (uint32_t i = 0; i < 3; ++i) add_member_port(card, 0x100 + i, 0, 0, 10 + i);
  ASSERT_EQ(card.create(bundle_of({0x100, 0x101, 0}, {1, 1, 0})), result_ok);
  srv_zulk_st session = bundle_session(1, {0x100, 0x101});
  session.npu_mask.set(0b01);
  session.lag_key.set(0x200);
  session.member_count.set(3);
  ASSERT_EQ(card.create(session), result_ok);

  srv_lagport_st first_inactive = bundle_of({0x100, 0x101, 0}, {1, 1, 0});
  first_inactive.is_active.set(0, 0);
  ASSERT_EQ(card.update(first_inactive), result_ok);
  ASSERT_EQ(card.update(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_THAT(external_pp_ports(), ElementsAre(11));
  EXPECT_EQ(hw::fec_ids.in_use(), 1);

  srv_lagport_st third_inactive = bundle_of({0x100, 0x101, 0x102}, {1, 1, 1});
  third_inactive.is_active.set(2, 0);
  ASSERT_EQ(card.update(third_inactive), result_ok);
  ASSERT_EQ(card.update(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_THAT(external_pp_ports(), testing::UnorderedElementsAre(10, 11));
  EXPECT_EQ(hw::fec_ids.in_use(), 2);
  EXPECT_THAT(card.stored(session).mbr_sys_port.slice(0, 3), ElementsAre(0x00, 0x01, 0x02));

  ASSERT_EQ(card.remove(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_EQ(hw::fec_ids.in_use(), 0);
  EXPECT_EQ(zulk_external_fpe_count, 0);
}

// A session of type 11 finds its bundle under its own key.
TEST(Zulk, ABundleOfType11IsReadByItsOwnKey) {
  Card card({.npus = 1});
  for (uint32_t i = 0; i < 2; ++i) add_member_port(card, 0x100 + i, 0, 0, 10 + i);
  ASSERT_EQ(card.create(bundle_of({0x100, 0}, {1, 0})), result_ok);
  srv_zulk_st session = bundle_session(1, {0x100});
  session.npu_mask.set(0b01);
  session.intf_type.set(11);
  session.lag_key.set(0x300);
  session.lag_key_11.set(0x200);
  session.member_count.set(2);
  ASSERT_EQ(card.create(session), result_ok);
  ASSERT_EQ(card.update(bundle_of({0x100, 0x101}, {1, 1})), result_ok);
  ASSERT_EQ(card.update(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_EQ(hw::zulk_external.size(0), 2);
  ASSERT_EQ(card.remove(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_EQ(zulk_external_fpe_count, 0);
}

// A member whose entry could not be made keeps the FEC that it was given, and its entry is made with it later.
TEST(Zulk, AMemberWithoutAnEntryKeepsItsFecThroughUpdates) {
  Card card({.npus = 1});
  for (uint32_t i = 0; i < 2; ++i) add_member_port(card, 0x100 + i, 0, 0, 10 + i);
  ASSERT_EQ(card.create(bundle_of({0x100, 0x101}, {1, 1})), result_ok);
  srv_zulk_st session = bundle_session(1, {0x100, 0x101});
  session.npu_mask.set(0b01);
  session.lag_key.set(0x200);
  inject({.function = "dnxsdk_zulk_create_external", .nth = 2});
  ASSERT_EQ(card.create(session), sdk_failure);
  const uint32_t fec = card.stored(session).mbr_fec[1];
  ASSERT_EQ(hw::fec_ids.in_use(), 2);

  inject({.function = "dnxsdk_zulk_create_external"});
  ASSERT_EQ(card.update(srv_zulk_st({.key = 9})), sdk_failure);
  EXPECT_EQ(hw::fec_ids.in_use(), 2);
  EXPECT_EQ(hw::zulk_external.size(0), 1);
  ASSERT_EQ(card.update(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_EQ(hw::fec_ids.in_use(), 2);
  EXPECT_THAT(hw::zulk_external.entries(0), Contains(Has({{"pp_port", 11}, {"fec", fec}})));

  ASSERT_EQ(card.remove(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_EQ(hw::fec_ids.in_use(), 0);
  EXPECT_EQ(hw::fec_ids.bad_frees(), 0);
}

// An update whose second new member cannot be made answers that failure and keeps the entry made for the first; the
// next update makes the second.
TEST(Zulk, AnUpdateKeepsTheMemberEntriesMadeBeforeAFailure) {
  Card card({.npus = 1});
  for (uint32_t i = 0; i < 3; ++i) add_member_port(card, 0x100 + i, 0, 0, 10 + i);
  ASSERT_EQ(card.create(bundle_of({0x100, 0, 0}, {1, 0, 0})), result_ok);
  srv_zulk_st session = bundle_session(1, {0x100});
  session.npu_mask.set(0b01);
  session.lag_key.set(0x200);
  session.member_count.set(3);
  ASSERT_EQ(card.create(session), result_ok);
  ASSERT_EQ(card.update(bundle_of({0x100, 0x101, 0x102}, {1, 1, 1})), result_ok);

  inject({.function = "dnxsdk_zulk_create_external", .nth = 2});
  EXPECT_EQ(card.update(srv_zulk_st({.key = 9})), sdk_failure);
  EXPECT_EQ(hw::zulk_external.size(0), 2);
  EXPECT_EQ(zulk_external_fpe_count, 2);
  EXPECT_TRUE(card.stored(session).mbr_ext_id2.is_set(1));
  EXPECT_FALSE(card.stored(session).mbr_ext_id2.is_set(2));

  ASSERT_EQ(card.update(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_EQ(hw::zulk_external.size(0), 3);
  EXPECT_EQ(zulk_external_fpe_count, 3);

  ASSERT_EQ(card.remove(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_EQ(hw::zulk_external.size(0), 0);
  EXPECT_EQ(zulk_external_fpe_count, 0);
  EXPECT_EQ(hw::fec_ids.in_use(), 0);
  EXPECT_EQ(hw::fec_ids.bad_frees(), 0);
}

// Every NPU of the card takes each member's FEC, under the one id, also for a member that joins.
TEST(Zulk, EachNpuHoldsTheFecsOfAnExternalBundle) {
  Card card;
  for (uint32_t i = 0; i < 3; ++i) add_member_port(card, 0x100 + i, i % 2, 0, 10 + i);
  ASSERT_EQ(card.create(bundle_of({0x100, 0x101, 0}, {1, 1, 0})), result_ok);
  srv_zulk_st session = bundle_session(1, {0x100, 0x101});
  session.lag_key.set(0x200);
  session.member_count.set(3);
  calls();
  ASSERT_EQ(card.create(session), result_ok);
  ASSERT_EQ(card.update(bundle_of({0x100, 0x101, 0x102}, {1, 1, 1})), result_ok);
  ASSERT_EQ(card.update(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_THAT(
      calls_to("dnxsdk_fec_id_allocate"),
      AllOf(SizeIs(6),
            Each(Called("dnxsdk_fec_id_allocate",
                        {{"pair", 0}, {"count", 1}, {"space", 0}, {"general", 0}, {"level", 1}, {"owner", 118}}))));

  const srv_zulk_st& stored = card.stored(session);
  EXPECT_EQ(hw::fec_ids.in_use(), 3);
  for (const uint32_t npu : {0, 1}) {
    for (uint32_t member = 0; member < 3; ++member) {
      EXPECT_TRUE(hw::fec_ids.is_held(npu, stored.mbr_fec[member])) << npu << "/" << member;
    }
  }
  EXPECT_EQ(hw::zulk_external.size(0), 2);
  calls();
  ASSERT_EQ(card.remove(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_fec_id_delete"),
              AllOf(SizeIs(6), Each(Called("dnxsdk_fec_id_delete", {{"space", 0}, {"count", 1}, {"owner", 118}}))));
  EXPECT_EQ(hw::fec_ids.in_use(), 0);
  EXPECT_EQ(hw::fec_ids.bad_frees(), 0);
}

// A member entry that cannot be deleted keeps the session, its entry counted and every FEC held, for the delete
// that takes it; the members done are not deleted again.
TEST(Zulk, ABundleDeleteThatFailsOnAMemberKeepsTheSessionForTheNext) {
  Card card;
  for (uint32_t i = 0; i < 3; ++i) add_member_port(card, 0x100 + i, i % 2, 0, 10 + i);
  ASSERT_EQ(card.create(bundle_of({0x100, 0x101, 0x102}, {1, 1, 1})), result_ok);
  srv_zulk_st session = bundle_session(1, {0x100, 0x101, 0x102});
  session.lag_key.set(0x200);
  ASSERT_EQ(card.create(session), result_ok);
  ASSERT_EQ(zulk_external_fpe_count, 3);

  inject({.function = "dnxsdk_zulk_delete_external", .npu = 1, .from_then_on = true});
  EXPECT_EQ(card.remove(srv_zulk_st({.key = 9})), sdk_failure);
  EXPECT_EQ(hw::zulk_external.size(0), 0);
  EXPECT_EQ(hw::zulk_external.size(1), 1);
  EXPECT_EQ(zulk_external_fpe_count, 1);
  EXPECT_EQ(hw::fec_ids.in_use(), 3);
  lift_faults();
  calls();
  ASSERT_EQ(card.remove(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_zulk_delete_external"),
              ElementsAre(Called("dnxsdk_zulk_delete_external", {{"npu", 1}})));
  EXPECT_EQ(hw::zulk_external.size(1), 0);
  EXPECT_EQ(zulk_external_fpe_count, 0);
  EXPECT_EQ(hw::fec_ids.in_use(), 0);
  EXPECT_EQ(hw::fec_ids.bad_frees(), 0);
}

// A FEC that one NPU cannot take gives back the others' of the same write, so that the retry takes them all again
// under one id a member; the ids taken before the failure would otherwise be held with nothing naming them.
TEST(Zulk, AFailedMemberFecIsRetakenOnEveryNpuUnderOneId) {
  Card card;
  for (uint32_t i = 0; i < 2; ++i) add_member_port(card, 0x100 + i, i, 0, 10 + i);
  // The first two calls are NPU 0's, the next two NPU 1's.
  for (const uint32_t failing_call : {1, 2, 3, 4}) {
    inject({.function = "dnxsdk_fec_id_allocate", .nth = failing_call});
    ASSERT_EQ(card.create(bundle_session(1, {0x100, 0x101})), sdk_failure) << failing_call;
    EXPECT_EQ(hw::fec_ids.in_use(), 0) << failing_call;

    ASSERT_EQ(card.update(srv_zulk_st({.key = 9})), result_ok) << failing_call;
    const srv_zulk_st& stored = card.stored(srv_zulk_st({.key = 9}));
    EXPECT_EQ(hw::fec_ids.in_use(), 2) << failing_call;
    for (const uint32_t npu : {0, 1}) {
      EXPECT_THAT(hw::zulk_external.entries(npu), ElementsAre(Has({{"fec", stored.mbr_fec[npu]}}))) << failing_call;
      for (uint32_t member = 0; member < 2; ++member) {
        EXPECT_TRUE(hw::fec_ids.is_held(npu, stored.mbr_fec[member])) << failing_call << ": " << npu << "/" << member;
      }
    }

    ASSERT_EQ(card.remove(srv_zulk_st({.key = 9})), result_ok);
    EXPECT_EQ(hw::fec_ids.in_use(), 0) << failing_call;
  }
  EXPECT_EQ(hw::fec_ids.bad_frees(), 0);
}

// The member on NPU 1 leaves the bundle, and the last member moves up into its slot. The entry of the slot goes with
// the member that it was made for, also when its delete has to be tried again.
TEST(Zulk, AnExternalEntryFollowsItsMemberToAnotherSlot) {
  Card card;
  const uint32_t units[] = {0, 1, 0};
  for (uint32_t i = 0; i < 3; ++i) add_member_port(card, 0x100 + i, units[i], 0, 10 + i);
  ASSERT_EQ(card.create(bundle_of({0x100, 0x101, 0x102}, {1, 1, 1})), result_ok);
  srv_zulk_st session = bundle_session(1, {0x100, 0x101, 0x102});
  session.lag_key.set(0x200);
  session.mbr_sys_port.assign({0x00, 0x01, 0x02});
  ASSERT_EQ(card.create(session), result_ok);
  ASSERT_EQ(card.update(bundle_of({0x100, 0x102, 0}, {1, 1, 0})), result_ok);

  inject({.function = "dnxsdk_zulk_delete_external", .nth = 1});
  card.update(srv_zulk_st({.key = 9}));
  EXPECT_THAT(external_pp_ports(0), ElementsAre(10));
  EXPECT_THAT(external_pp_ports(1), ElementsAre(11));
  EXPECT_EQ(card.stored(session).mifh[1], 0x101);
  EXPECT_EQ(card.stored(session).mbr_sys_port[1], 0x01);

  ASSERT_EQ(card.update(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_THAT(external_pp_ports(0), testing::UnorderedElementsAre(10, 12));
  EXPECT_THAT(external_pp_ports(1), IsEmpty());
  // The slot left empty no longer names an NPU or an entry.
  EXPECT_FALSE(card.stored(session).mbr_npu.is_set(2));
  EXPECT_FALSE(card.stored(session).mbr_ext_id1.is_set(2));
  EXPECT_FALSE(card.stored(session).mbr_ext_id2.is_set(2));
  EXPECT_EQ(zulk_external_fpe_count, 2);
  EXPECT_EQ(hw::fec_ids.in_use(), 2);

  ASSERT_EQ(card.remove(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_EQ(zulk_external_fpe_count, 0);
  EXPECT_EQ(hw::fec_ids.in_use(), 0);
  EXPECT_EQ(hw::fec_ids.bad_frees(), 0);
}

// A member leaves and its entry cannot be deleted; a new member then comes into the empty slot. The entry of the one
// that left goes, and the new member gets its own.
TEST(Zulk, AMemberThatComesIntoASlotWhoseEntryStayedGetsItsOwn) {
  Card card({.npus = 1});
  for (uint32_t i = 0; i < 3; ++i) add_member_port(card, 0x100 + i, 0, 0, 10 + i);
  ASSERT_EQ(card.create(bundle_of({0x100, 0x101}, {1, 1})), result_ok);
  srv_zulk_st session = bundle_session(1, {0x100, 0x101});
  session.npu_mask.set(0b01);
  session.lag_key.set(0x200);
  ASSERT_EQ(card.create(session), result_ok);

  ASSERT_EQ(card.update(bundle_of({0x100, 0}, {1, 0})), result_ok);
  inject({.function = "dnxsdk_zulk_delete_external"});
  card.update(srv_zulk_st({.key = 9}));
  ASSERT_THAT(external_pp_ports(), testing::UnorderedElementsAre(10, 11));

  // While the entry cannot go, the slot stays empty.
  ASSERT_EQ(card.update(bundle_of({0x100, 0x102}, {1, 1})), result_ok);
  inject({.function = "dnxsdk_zulk_delete_external"});
  card.update(srv_zulk_st({.key = 9}));
  EXPECT_EQ(card.stored(session).mifh[1], 0);
  ASSERT_THAT(external_pp_ports(), testing::UnorderedElementsAre(10, 11));
  ASSERT_EQ(card.update(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_THAT(external_pp_ports(), testing::UnorderedElementsAre(10, 12));
  EXPECT_EQ(zulk_external_fpe_count, 2);

  ASSERT_EQ(card.remove(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_EQ(zulk_external_fpe_count, 0);
  EXPECT_EQ(hw::fec_ids.in_use(), 0);
  EXPECT_EQ(hw::fec_ids.bad_frees(), 0);
}

// The bundle gives a slot an inactive member while the entry of the one before cannot go: the slot keeps the member
// before, active and with its system port, and the next update takes its entry away and makes none for the new.
TEST(Zulk, ASlotWhoseEntryCannotGoKeepsItsMember) {
  Card card({.npus = 1});
  for (uint32_t i = 0; i < 3; ++i) add_member_port(card, 0x100 + i, 0, 0, 10 + i);
  ASSERT_EQ(card.create(bundle_of({0x100, 0x101}, {1, 1})), result_ok);
  srv_zulk_st session = bundle_session(1, {0x100, 0x101});
  session.npu_mask.set(0b01);
  session.lag_key.set(0x200);
  session.mbr_sys_port.assign({0x00, 0x01});
  ASSERT_EQ(card.create(session), result_ok);

  srv_lagport_st replaced = bundle_of({0x100, 0x102}, {1, 1});
  replaced.is_active.set(1, 0);
  ASSERT_EQ(card.update(replaced), result_ok);
  inject({.function = "dnxsdk_zulk_delete_external"});
  card.update(srv_zulk_st({.key = 9}));
  const srv_zulk_st& stored = card.stored(session);
  EXPECT_EQ(stored.mifh[1], 0x101);
  EXPECT_EQ(stored.is_active[1], 1);
  EXPECT_EQ(stored.mbr_sys_port[1], 0x01);
  EXPECT_EQ(hw::zulk_external.size(0), 2);

  ASSERT_EQ(card.update(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_THAT(hw::zulk_external.entries(0), ElementsAre(Has({{"pp_port", 10}})));
  ASSERT_EQ(card.remove(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_EQ(zulk_external_fpe_count, 0);
  EXPECT_EQ(hw::fec_ids.in_use(), 0);
}

TEST(Zulk, AnInternalEntryMovesOffAChosenMemberThatLeaves) {
  Card card;
  for (uint32_t i = 0; i < 4; ++i) add_member_port(card, 0x100 + i, 1, i / 2, 10 + i);
  ASSERT_EQ(card.create(bundle_of({0x100, 0x101, 0x102, 0x103}, {1, 1, 1, 1})), result_ok);
  srv_zulk_st session = bundle_session(0, {0x100, 0x101, 0x102, 0x103});
  session.lag_key.set(0x200);
  ASSERT_EQ(card.create(session), result_ok);
  EXPECT_THAT(hw::zulk_internal.entries(1), ElementsAre(Has({{"pp_port", 12}, {"other_pp_port", 10}})));

  ASSERT_EQ(card.update(bundle_of({0x100, 0x101, 0, 0x103}, {1, 1, 0, 1})), result_ok);
  ASSERT_EQ(card.update(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_THAT(hw::zulk_internal.entries(1), ElementsAre(Has({{"pp_port", 13}, {"core", 1}, {"other_pp_port", 10}})));
  EXPECT_EQ(zulk_internal_fpe_count, 1);
  // The member that left keeps no place.
  EXPECT_FALSE(card.stored(session).mbr_pp_port.is_set(2));
  EXPECT_FALSE(card.stored(session).mbr_core.is_set(2));

  // An internal entry that cannot be deleted keeps the session and its choice of members.
  inject({.function = "dnxsdk_zulk_delete_internal", .from_then_on = true});
  EXPECT_EQ(card.remove(srv_zulk_st({.key = 9})), sdk_failure);
  EXPECT_THAT(card.stored(session).core_pp.slice(0, 2), ElementsAre(10, 13));
  lift_faults();
  ASSERT_EQ(card.remove(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_EQ(hw::zulk_internal.size(1), 0);
  EXPECT_EQ(zulk_internal_fpe_count, 0);
}

// A member of the other core joins a session whose members were all on one core: the entry moves to take it in, and
// a delete that fails on the way is answered, the entry staying where it was until the next update moves it.
TEST(Zulk, AnInternalEntryMovesToTakeInTheOtherCore) {
  Card card;
  add_member_port(card, 0x100, 1, 0, 10);
  add_member_port(card, 0x101, 1, 1, 11);
  ASSERT_EQ(card.create(bundle_of({0x100, 0}, {1, 0})), result_ok);
  srv_zulk_st session = bundle_session(0, {0x100, 0});
  session.lag_key.set(0x200);
  ASSERT_EQ(card.create(session), result_ok);
  ASSERT_THAT(hw::zulk_internal.entries(1), ElementsAre(Has({{"pp_port", 10}, {"core", 0}, {"other_pp_port", 0}})));

  ASSERT_EQ(card.update(bundle_of({0x100, 0x101}, {1, 1})), result_ok);
  inject({.function = "dnxsdk_zulk_delete_internal"});
  EXPECT_EQ(card.update(srv_zulk_st({.key = 9})), sdk_failure);
  EXPECT_THAT(hw::zulk_internal.entries(1), ElementsAre(Has({{"pp_port", 10}, {"other_pp_port", 0}})));
  ASSERT_EQ(card.update(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_THAT(hw::zulk_internal.entries(1), ElementsAre(Has({{"pp_port", 11}, {"core", 1}, {"other_pp_port", 10}})));
  EXPECT_EQ(zulk_internal_fpe_count, 1);
  ASSERT_EQ(card.remove(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_EQ(zulk_internal_fpe_count, 0);

  // The same when the new entry cannot be made after the old one went: the next update makes it.
  ASSERT_EQ(card.update(bundle_of({0x100, 0}, {1, 0})), result_ok);
  ASSERT_EQ(card.create(session), result_ok);
  ASSERT_EQ(card.update(bundle_of({0x100, 0x101}, {1, 1})), result_ok);
  inject({.function = "dnxsdk_zulk_create_internal"});
  EXPECT_EQ(card.update(srv_zulk_st({.key = 9})), sdk_failure);
  EXPECT_THAT(hw::zulk_internal.entries(1), IsEmpty());
  ASSERT_EQ(card.update(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_THAT(hw::zulk_internal.entries(1), ElementsAre(Has({{"pp_port", 11}, {"core", 1}, {"other_pp_port", 10}})));
  EXPECT_EQ(zulk_internal_fpe_count, 1);
  ASSERT_EQ(card.remove(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_EQ(zulk_internal_fpe_count, 0);

  // With no entry left, no member stays chosen: when the joining member goes again before the next update, that
  // update makes the entry on the member that was there first.
  ASSERT_EQ(card.update(bundle_of({0x100, 0}, {1, 0})), result_ok);
  ASSERT_EQ(card.create(session), result_ok);
  ASSERT_EQ(card.update(bundle_of({0x100, 0x101}, {1, 1})), result_ok);
  inject({.function = "dnxsdk_zulk_create_internal"});
  EXPECT_EQ(card.update(srv_zulk_st({.key = 9})), sdk_failure);
  EXPECT_THAT(card.stored(session).core_pp.slice(0, 2), ElementsAre(0, 0));
  ASSERT_EQ(card.update(bundle_of({0x100, 0}, {1, 0})), result_ok);
  ASSERT_EQ(card.update(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_THAT(hw::zulk_internal.entries(1), ElementsAre(Has({{"pp_port", 10}, {"core", 0}, {"other_pp_port", 0}})));
  EXPECT_EQ(zulk_internal_fpe_count, 1);
  ASSERT_EQ(card.remove(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_EQ(zulk_internal_fpe_count, 0);
}

// The chosen member of core 1 leaves and the entry cannot be deleted; a new member then comes into the empty slot.
// The entry leaves the member that went, and sits on the new one.
TEST(Zulk, AnInternalEntryLeavesAMemberThatWentWhenANewOneTakesItsSlot) {
  Card card;
  add_member_port(card, 0x100, 1, 0, 10);
  add_member_port(card, 0x101, 1, 1, 11);
  add_member_port(card, 0x102, 1, 1, 12);
  ASSERT_EQ(card.create(bundle_of({0x100, 0x101}, {1, 1})), result_ok);
  srv_zulk_st session = bundle_session(0, {0x100, 0x101});
  session.lag_key.set(0x200);
  ASSERT_EQ(card.create(session), result_ok);
  ASSERT_THAT(hw::zulk_internal.entries(1), ElementsAre(Has({{"pp_port", 11}, {"core", 1}, {"other_pp_port", 10}})));

  ASSERT_EQ(card.update(bundle_of({0x100, 0}, {1, 0})), result_ok);
  inject({.function = "dnxsdk_zulk_delete_internal"});
  card.update(srv_zulk_st({.key = 9}));
  ASSERT_THAT(hw::zulk_internal.entries(1), ElementsAre(Has({{"pp_port", 11}})));

  // While the entry cannot leave, the slot stays empty.
  ASSERT_EQ(card.update(bundle_of({0x100, 0x102}, {1, 1})), result_ok);
  inject({.function = "dnxsdk_zulk_delete_internal"});
  EXPECT_EQ(card.update(srv_zulk_st({.key = 9})), sdk_failure);
  EXPECT_EQ(card.stored(session).mifh[1], 0);
  ASSERT_THAT(hw::zulk_internal.entries(1), ElementsAre(Has({{"pp_port", 11}})));
  ASSERT_EQ(card.update(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_THAT(hw::zulk_internal.entries(1), ElementsAre(Has({{"pp_port", 12}, {"core", 1}, {"other_pp_port", 10}})));
  EXPECT_EQ(zulk_internal_fpe_count, 1);
  ASSERT_EQ(card.remove(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_EQ(zulk_internal_fpe_count, 0);
}

// The entry that an update makes anew is placed like a create's: the members after the first of each core are not
// looked up.
TEST(Zulk, AnInternalEntryMadeByAnUpdateLooksUpNoFurtherMembers) {
  Card card;
  const uint32_t cores[] = {0, 1, 0, 1, 0};
  for (uint32_t i = 0; i < 5; ++i) add_member_port(card, 0x100 + i, 1, cores[i], 10 + i);
  ASSERT_EQ(card.create(bundle_of({0x100, 0x101, 0x102, 0x103, 0x104}, {1, 1, 1, 1, 1})), result_ok);
  srv_zulk_st session = bundle_session(0, {0x100, 0x101, 0x102, 0x103, 0x104});
  session.lag_key.set(0x200);
  ASSERT_EQ(card.create(session), result_ok);
  ASSERT_EQ(card.update(bundle_of({0x100, 0, 0x102, 0x103, 0x104}, {1, 0, 1, 1, 1})), result_ok);

  ASSERT_EQ(card.update(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_THAT(hw::zulk_internal.entries(1), ElementsAre(Has({{"pp_port", 13}, {"core", 1}, {"other_pp_port", 10}})));
  const srv_zulk_st& stored = card.stored(session);
  EXPECT_TRUE(stored.mbr_pp_port.is_set(3));
  EXPECT_FALSE(stored.mbr_pp_port.is_set(4));
  EXPECT_EQ(zulk_internal_fpe_count, 1);
}

// A member that joins an internal session whose cores are both chosen does not move the entry, and is looked up.
TEST(Zulk, AMemberThatJoinsAnInternalSessionIsLookedUp) {
  Card card;
  add_member_port(card, 0x100, 1, 0, 10);
  add_member_port(card, 0x101, 1, 1, 11);
  add_member_port(card, 0x102, 1, 0, 12);
  ASSERT_EQ(card.create(bundle_of({0x100, 0x101, 0}, {1, 1, 0})), result_ok);
  srv_zulk_st session = bundle_session(0, {0x100, 0x101, 0});
  session.lag_key.set(0x200);
  ASSERT_EQ(card.create(session), result_ok);
  ASSERT_EQ(card.update(bundle_of({0x100, 0x101, 0x102}, {1, 1, 1})), result_ok);
  calls();
  ASSERT_EQ(card.update(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_zulk_delete_internal"), IsEmpty());
  EXPECT_THAT(hw::zulk_internal.entries(1), ElementsAre(Has({{"pp_port", 11}, {"other_pp_port", 10}})));
  const srv_zulk_st& stored = card.stored(session);
  EXPECT_EQ(stored.mbr_pp_port[2], 12);
  EXPECT_TRUE(stored.mbr_core.is_set(2));
  EXPECT_EQ(stored.mbr_core[2], 0);
  ASSERT_EQ(card.remove(srv_zulk_st({.key = 9})), result_ok);
}

// An update that changes no member leaves the internal entry where it is, whatever PP ports the members have.
TEST(Zulk, AnUpdateThatChangesNoMemberLeavesTheInternalEntry) {
  Card card;
  add_member_port(card, 0x100, 1, 0, 1);
  add_member_port(card, 0x101, 1, 1, 12);
  ASSERT_EQ(card.create(bundle_of({0x100, 0x101}, {1, 1})), result_ok);
  srv_zulk_st session = bundle_session(0, {0x100, 0x101});
  session.lag_key.set(0x200);
  ASSERT_EQ(card.create(session), result_ok);
  ASSERT_THAT(hw::zulk_internal.entries(1), ElementsAre(Has({{"pp_port", 12}, {"core", 1}, {"other_pp_port", 1}})));
  const int64_t id = hw::zulk_internal.entries(1).front().number("id");
  calls();
  ASSERT_EQ(card.update(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_zulk_delete_internal"), IsEmpty());
  EXPECT_THAT(hw::zulk_internal.entries(1), ElementsAre(Has({{"id", id}, {"pp_port", 12}})));
  ASSERT_EQ(card.remove(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_EQ(zulk_internal_fpe_count, 0);
}

class ZulkOnBothGenerations : public OnBothGenerations {};

// The chosen member of core 0 leaves the bundle, and the chosen member of core 1 moves up into its slot. The entry
// leaves the departed member, also when its delete has to be tried again, and sits on the members that remain.
TEST_P(ZulkOnBothGenerations, AnInternalEntryLeavesAChosenMemberWhoseSlotAnotherTakes) {
  Card card({.generation = generation()});
  const uint32_t cores[] = {0, 1, 0};
  for (uint32_t i = 0; i < 3; ++i) add_member_port(card, 0x100 + i, 1, cores[i], 10 + i);
  ASSERT_EQ(card.create(bundle_of({0x100, 0x101, 0x102}, {1, 1, 1})), result_ok);
  srv_zulk_st session = bundle_session(0, {0x100, 0x101, 0x102});
  session.lag_key.set(0x200);
  ASSERT_EQ(card.create(session), result_ok);
  ASSERT_THAT(hw::zulk_internal.entries(1), ElementsAre(Has({{"pp_port", 11}, {"core", 1}, {"other_pp_port", 10}})));
  ASSERT_EQ(card.update(bundle_of({0x101, 0x102, 0}, {1, 1, 0})), result_ok);

  inject({.function = "dnxsdk_zulk_delete_internal", .from_then_on = true});
  card.update(srv_zulk_st({.key = 9}));
  EXPECT_THAT(hw::zulk_internal.entries(1), ElementsAre(Has({{"pp_port", 11}, {"other_pp_port", 10}})));
  lift_faults();

  ASSERT_EQ(card.update(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_THAT(hw::zulk_internal.entries(1), ElementsAre(Has({{"pp_port", 12}, {"core", 0}, {"other_pp_port", 11}})));
  EXPECT_EQ(zulk_internal_fpe_count, 1);

  ASSERT_EQ(card.remove(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_EQ(hw::zulk_internal.size(1), 0);
  EXPECT_EQ(zulk_internal_fpe_count, 0);
}

// The chosen member of core 0 leaves, and the chosen member of core 1 moves up into its slot. The slot that it left
// still knows its place, yet the entry stays where it is through later updates.
TEST_P(ZulkOnBothGenerations, AnInternalEntryStaysOnAChosenMemberThatMovedToAnotherSlot) {
  Card card({.generation = generation()});
  add_member_port(card, 0x100, 1, 0, 10);
  add_member_port(card, 0x101, 1, 1, 11);
  ASSERT_EQ(card.create(bundle_of({0x100, 0x101}, {1, 1})), result_ok);
  srv_zulk_st session = bundle_session(0, {0x100, 0x101});
  session.lag_key.set(0x200);
  ASSERT_EQ(card.create(session), result_ok);
  ASSERT_EQ(card.update(bundle_of({0x101, 0}, {1, 0})), result_ok);
  ASSERT_EQ(card.update(srv_zulk_st({.key = 9})), result_ok);
  ASSERT_THAT(hw::zulk_internal.entries(1), ElementsAre(Has({{"pp_port", 11}, {"core", 1}, {"other_pp_port", 0}})));
  const int64_t id = hw::zulk_internal.entries(1).front().number("id");

  for (int update = 0; update < 2; ++update) ASSERT_EQ(card.update(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_THAT(hw::zulk_internal.entries(1), ElementsAre(Has({{"id", id}, {"pp_port", 11}})));
  EXPECT_FALSE(card.stored(session).mbr_npu.is_set(1));
  EXPECT_EQ(zulk_internal_fpe_count, 1);
}

// On the second generation a session turns on the reflector of its kind on every NPU, and its delete turns it off.
// An internal entry of a single port names the PP port of the other core.
TEST_P(ZulkOnBothGenerations, ASinglePortSessionSetsItsReflectorsAndNamesTheOtherCore) {
  Card card({.generation = generation()});
  const size_t reflectors = generation() == 2 ? 1 : 0;
  for (const uint8_t is_external : {1, 0}) {
    SCOPED_TRACE(int{is_external});
    srv_zulk_st session = single_port(1, is_external);
    ASSERT_EQ(card.create(session), result_ok);
    for (const uint32_t npu : {0, 1}) {
      EXPECT_THAT(hw::loopback_reflector.entries(npu), SizeIs(reflectors)) << npu;
    }
    ASSERT_EQ(card.remove(session), result_ok);
    for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::loopback_reflector.entries(npu), IsEmpty()) << npu;
  }
  for (const uint16_t core : {0, 1}) {
    srv_zulk_st session = single_port(2, 0);
    session.port_word.set(7);
    session.port_core.set(core);
    session.core_pp.assign({5, 6});
    ASSERT_EQ(card.create(session), result_ok);
    EXPECT_THAT(hw::zulk_internal.entries(0),
                ElementsAre(Has({{"pp_port", 7}, {"core", core}, {"other_pp_port", core != 0 ? 5 : 6}})));
    ASSERT_EQ(card.remove(session), result_ok);
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

ON_BOTH_GENERATIONS(ZulkOnBothGenerations);

TEST(Zulk, AnUpdateThatWouldPassTheLimitOnlyTellsTheOperator) {
  Card card;
  for (uint32_t i = 0; i < 3; ++i) add_member_port(card, 0x100 + i, 0, 0, 10 + i);
  ASSERT_EQ(card.create(bundle_of({0x100, 0x101, 0x102}, {1, 1, 1})), result_ok);
  srv_zulk_st session = bundle_session(1, {0x100});
  session.lag_key.set(0x200);
  session.member_count.set(3);
  ASSERT_EQ(card.create(session), result_ok);

  zulk_external_fpe_count = 99;
  EXPECT_EQ(card.update(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_THAT(messages(), ElementsAre(testing::HasSubstr("ZULK:Cannot create zulk member entry")));
  EXPECT_EQ(hw::zulk_external.size(0), 1);

  // Up to the hundred itself the update goes on.
  zulk_external_fpe_count = 98;
  EXPECT_EQ(card.update(srv_zulk_st({.key = 9})), result_ok);
  EXPECT_THAT(messages(), IsEmpty());
  EXPECT_EQ(hw::zulk_external.size(0), 3);

  // The message record as other components read it.
  const zulk_msg_rec_t* record = yorv_msg_rec_zulk_pd_max_zulk_sess_supported_getfn();
  const zulk_msg_limit_t* limit = yorv_msg_limit_zulk_pd_max_zulk_sess_supported_getfn();
  EXPECT_EQ(record->limit, limit);
  EXPECT_STREQ(record->facility, "ZULK_PD");
  EXPECT_STREQ(record->category, "L2");
  EXPECT_STREQ(record->name, "MAX_ZULK_SESS_SUPPORTED");
  EXPECT_EQ(record->flags, 0x40000);
  EXPECT_EQ(record->reserved, 0);
  EXPECT_EQ(record->message_id, 0x187A001F);
  EXPECT_EQ(limit->count, 1);
  EXPECT_THAT(limit->reserved, testing::Each(0));
}

}  // namespace
