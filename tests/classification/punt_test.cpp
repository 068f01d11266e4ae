#include "support/punt.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "asic/trap.h"
#include "classification/punt_server.h"
#include "classification/trap.h"
#include "sdk/trap.h"
#include "support/card_test.h"
#include "tables/punt.h"

namespace {

srv_punt_st punt(uint32_t reason, uint32_t npu = 0) { return srv_punt_st({.npu_id = npu, .reason = reason}); }

class Punt : public OnBothGenerations {
 protected:
  Card card{{.generation = generation()}};

  Values trap_of(uint32_t reason) { return hw::trap.find(0, {card.stored(punt(reason)).trap_id.get()}).value(); }
};
ON_BOTH_GENERATIONS(Punt);

TEST_P(Punt, TrapHasTheGenerationsCodeAndTheObjectsAttributes) {
  srv_punt_st request = punt(49);
  request.trap_id.set(0x321);
  request.trap_strength.set(9);
  request.modify_on_create.set(1);
  uint32_t value = 0;
  for (auto* attribute : {&request.trap_attr_1, &request.trap_attr_2, &request.trap_attr_3, &request.trap_attr_4,
                          &request.trap_attr_5, &request.trap_attr_6, &request.trap_attr_7, &request.trap_attr_8}) {
    attribute->set(++value);
  }
  ASSERT_EQ(card.create(request), result_ok);

  EXPECT_THAT(trap_of(49), Has({{"trap_id", 0x321},
                                {"reason", 49},
                                {"modify_on_create", 1},
                                {"strength", 9},
                                {"attr_1", 1},
                                {"attr_2", 2},
                                {"attr_3", 3},
                                {"attr_4", 4},
                                {"attr_5", 5},
                                {"attr_6", 6},
                                {"attr_7", 7},
                                {"attr_8", 8},
                                {"snoop_command", 0},
                                {"snoop_strength", 0},
                                {"profile", 0},
                                {"profile_data", 0}}));
  EXPECT_THAT(trap_of(49),
              Has(generation() == 2 ? Values{{"code", 204}, {"api", 12}} : Values{{"code", 159}, {"api", 0}}));
  EXPECT_EQ(card.stored(request).cpu_trap_port, 0x16009321);
  EXPECT_EQ(hw::fec.size(0), 0);

  request.modify_on_create.set(0);
  for (const uint32_t reason : {46, 50, 214}) {
    request.reason.set(reason);
    request.trap_id.set(0);
    ASSERT_EQ(card.create(request), result_ok);
    EXPECT_THAT(trap_of(reason), Has({{"attr_7", 0}, {"attr_8", 8}})) << reason;
  }
}

// In the object's order the trap attributes stand around the strength and the trap id, and the two fields that the
// create writes.
TEST(PuntObject, HoldsTheTrapAttributesInTheirOrder) {
  std::vector<std::string> names;
  for (const framework::FieldSchema& field : framework::schema_of(vog_table_id_punt).fields)
    names.emplace_back(field.name);
  const std::vector<std::string> attributes = {"trap_attr_1",   "trap_attr_2", "trap_attr_3", "trap_attr_4",
                                               "trap_strength", "trap_attr_5", "trap_id",     "cpu_trap_port",
                                               "trap_fec_id",   "trap_attr_6", "trap_attr_7", "trap_attr_8"};
  EXPECT_NE(std::search(names.begin(), names.end(), attributes.begin(), attributes.end()), names.end());
}

// The trap tables, ten reasons a row from the row's first: the API selector and the trap code of each generation,
// which the trap of each reason has.
TEST_P(Punt, EachReasonHasTheApiSelectorAndTrapCodeOfItsGeneration) {
  const struct {
    uint32_t first;
    const char* gen2_api;
    const char* gen1_api;
    const char* gen2_code;
    const char* gen1_code;
  } rows[] = {
      {0, "3 12 12 4 12 4 12 12 12 12", "0 0 0 0 0 0 0 0 0 0", "0 204 204 52 204 122 204 204 204 204",
       "0 1 2 3 4 5 6 7 8 9"},
      {10, "12 4 4 4 4 12 8 3 8 8", "0 0 2 0 0 0 0 0 0 0", "204 312 313 310 49 15 16 17 18 175",
       "10 11 0 12 14 15 16 17 18 175"},
      {20, "8 8 8 3 12 12 12 3 12 12", "0 0 0 2 0 0 0 0 0 0", "174 21 22 19 208 208 208 20 208 208",
       "174 21 22 0 20 20 20 20 20 20"},
      {30, "12 9 4 3 4 3 4 4 4 3", "0 0 0 0 2 0 0 0 0 0", "208 20 23 314 315 25 26 29 30 37",
       "20 20 23 24 0 25 26 29 30 37"},
      {40, "4 3 12 12 12 12 12 12 12 12", "0 0 0 0 0 0 0 0 2 0", "38 39 204 204 204 204 204 204 204 204",
       "38 39 31 32 33 34 35 36 0 159"},
      {50, "4 3 4 4 3 3 7 4 4 12", "0 0 0 0 0 0 0 0 0 0", "46 45 27 28 48 176 180 50 161 204",
       "46 45 27 28 48 176 180 160 161 206"},
      {60, "4 4 4 4 4 4 3 3 4 4", "0 1 1 0 0 0 1 0 0 1", "139 163 164 165 166 167 168 169 261 170",
       "139 163 164 165 166 167 168 169 261 170"},
      {70, "12 4 4 4 3 3 4 4 4 4", "1 1 0 0 0 0 0 0 0 0", "214 171 172 58 207 208 209 53 54 55",
       "214 171 172 58 207 208 209 53 54 55"},
      {80, "4 3 4 12 12 3 3 3 3 4", "0 0 0 0 0 0 0 0 0 2", "56 63 64 204 204 68 69 70 0 366",
       "56 63 64 65 66 68 69 70 71 71"},
      {90, "3 4 6 3 3 3 3 3 3 3", "0 2 0 0 0 0 0 0 0 0", "0 367 73 74 75 76 77 78 79 80",
       "72 72 73 74 75 76 77 78 79 80"},
      {100, "4 4 4 4 4 4 4 4 4 4", "0 2 0 2 0 2 0 2 0 2", "316 317 318 319 320 321 322 323 332 333",
       "81 0 82 0 83 0 84 0 85 0"},
      {110, "4 4 4 4 3 4 4 4 4 3", "0 2 0 2 0 0 2 0 2 0", "324 325 334 335 88 328 329 330 331 91",
       "86 0 87 0 88 89 0 90 0 91"},
      {120, "4 4 4 4 3 4 4 4 4 4", "0 2 0 0 0 0 2 0 2 0", "336 337 397 398 95 340 341 342 343 344",
       "92 0 93 94 95 96 0 97 0 98"},
      {130, "4 3 3 4 4 3 3 4 4 3", "2 0 0 0 2 0 0 0 2 0", "345 99 100 350 351 102 103 356 357 105",
       "0 99 100 101 0 102 103 104 0 105"},
      {140, "3 3 4 4 4 4 4 4 4 4", "0 0 0 2 0 0 0 0 0 0", "106 280 281 279 109 110 111 112 113 114",
       "106 107 108 108 109 110 111 112 113 114"},
      {150, "4 4 4 4 3 7 7 4 4 3", "0 0 0 0 0 0 0 0 0 0", "115 116 117 118 177 119 67 120 121 123",
       "115 116 117 118 177 119 67 120 121 123"},
      {160, "12 3 3 3 3 12 12 12 12 12", "0 0 0 0 0 0 0 0 0 0", "124 140 141 142 143 204 204 204 204 204",
       "124 140 141 142 143 204 204 204 204 204"},
      {170, "12 12 12 12 12 12 12 12 3 12", "0 0 0 0 0 0 0 0 0 0", "204 204 204 204 204 204 204 204 204 204",
       "204 204 204 204 204 204 204 204 204 204"},
      {180, "13 12 12 3 3 4 14 14 14 14", "0 0 0 0 0 0 0 0 0 0", "204 204 204 204 0 271 125 127 135 138",
       "204 204 204 204 204 204 125 127 135 138"},
      {190, "14 14 14 14 3 10 11 3 3 3", "0 0 0 0 0 0 2 0 2 0", "130 128 131 133 148 181 186 187 188 195",
       "130 128 131 133 148 181 186 187 188 195"},
      {200, "3 3 3 12 12 3 3 3 7 3", "0 0 1 0 0 0 0 2 2 0", "198 202 270 204 204 0 0 301 370 204",
       "198 202 270 204 204 0 147 0 0 206"},
      {210, "4 12 15 12 12 4 12 12 4 4", "0 2 2 0 0 2 2 2 2 2", "51 204 305 204 204 215 204 204 290 291",
       "204 0 0 210 204 0 0 0 0 0"},
      {220, "4 4 4 3 4 3 3 12 13 13", "2 2 2 0 2 0 0 2 2 2", "289 293 292 178 302 0 0 204 204 204",
       "0 0 0 178 0 19 179 0 0 0"},
      {230, "13 4 3 3 3 12", "2 2 0 0 0 0", "204 213 0 0 0 204", "0 0 238 204 204 204"},
  };
  const auto numbers = [](const char* text) {
    std::vector<uint32_t> values;
    std::istringstream in(text);
    for (uint32_t value = 0; in >> value;) values.push_back(value);
    return values;
  };
  const bool gen2 = generation() == 2;
  uint32_t next = 0;
  for (const auto& row : rows) {
    const std::vector<uint32_t> apis = numbers(gen2 ? row.gen2_api : row.gen1_api);
    const std::vector<uint32_t> codes = numbers(gen2 ? row.gen2_code : row.gen1_code);
    ASSERT_EQ(row.first, next);
    ASSERT_EQ(apis.size(), codes.size());
    for (uint32_t i = 0; i < apis.size(); ++i) {
      const int reason = static_cast<int>(row.first + i);
      EXPECT_EQ(tuk_trap_api_get(reason, 0), apis[i]) << reason;
      ASSERT_EQ(card.create(punt(reason)), result_ok) << reason;
      EXPECT_THAT(trap_of(reason), Has({{"code", codes[i]}})) << reason;
    }
    next += apis.size();
  }
  EXPECT_EQ(next, 236U);
}

TEST_P(Punt, ReasonsEndAt235) {
  EXPECT_EQ(card.create(punt(205)), result_ok);  // its trap code is 0
  EXPECT_THAT(trap_of(205), Has({{"code", 0}}));
  EXPECT_EQ(card.create(punt(235)), result_ok);
  EXPECT_THAT(traces(), IsEmpty());

  for (const uint32_t reason : {236U, 0xFFFFFFFFU}) {
    srv_punt_st unknown = punt(reason, /*npu=*/1);
    EXPECT_EQ(card.create(unknown), 0x4F9C0016);
    EXPECT_EQ(card.get(unknown), 0x4F9C0016);
    EXPECT_THAT(traces(),
                ElementsAre(Traced("VOG_PUNT_ERROR__", {1, 416}), Traced("VOG_PUNT_ERROR__", {1, 0x4F9C0016})));
    EXPECT_EQ(tuk_trap_api_get(reason, 1), 0xFFFFFFFF);
    EXPECT_EQ(tuk_trap_profile_get(reason, 1), generation() == 2 ? -1 : 0);
    EXPECT_EQ(tuk_trap_profile_data_get(reason, 1), generation() == 2 ? 0xFFFFFFFF : 0);
  }
  EXPECT_EQ(hw::trap.size(1), 0);
}

TEST_P(Punt, TrapFecsLeadToTheirTrapsOnEveryNpuAndOutliveADelete) {
  EXPECT_EQ(srv_punt_get_drop_fec(), 0xFFFFFFFF);
  create_punt_reasons(card);

  for (const uint32_t npu : {0, 1}) {
    const srv_punt_st drop = card.stored(punt(43, npu));
    EXPECT_EQ(card.remove(drop), result_ok);

    EXPECT_EQ(hw::fec.size(npu), 19);
    EXPECT_EQ(srv_punt_get_drop_fec(), drop.trap_fec_id);
    EXPECT_THAT(hw::fec.find(npu, {srv_punt_get_drop_fec()}).value(),
                Has({{"destination", drop.cpu_trap_port.get()}, {"cascaded", 0}, {"level", 3}, {"owner", 72}}));
    uint32_t cpu_trap_port = 0;
    uint32_t fec_id = 0;
    dnxsdk_trap_ip_cache_fetch(npu, ip_trap_local, /*is_ipv6=*/true, &cpu_trap_port, &fec_id);
    const srv_punt_st local = card.stored(punt(166, npu));
    EXPECT_EQ(cpu_trap_port, local.cpu_trap_port);
    EXPECT_EQ(fec_id, local.trap_fec_id);
    EXPECT_EQ(hw::bfd_receive_fec.entries_where(npu, {{"fec_id", card.stored(punt(169)).trap_fec_id.get()}}).size(),
              generation() == 2 ? 1 : 0);
  }
  EXPECT_THAT(calls(), IsEmpty());
}

TEST_P(Punt, FailedCreateLeavesNothingInTheHardware) {
  struct Case {
    uint32_t reason;
    const char* function;
    int result = BCM_E_INTERNAL;
    tuk_gulvatno answer = injected_failure;
  };
  std::vector<Case> cases = {
      {43, "dnxsdk_trap_create"},
      {43, "dnxsdk_trap_create", /*result=*/3, /*answer=*/3},  // a positive answer fails a trap create too
      {43, "dnxsdk_fec_id_allocate"},
      {43, "dnxsdk_l3_fec_create"},
      {170, generation() == 2 ? "dnxsdk_fec_id_alloc_with_trap_id" : "dnxsdk_fec_id_allocate"},
      {170, "dnxsdk_l3_fec_create"}};
  if (generation() == 2) cases.push_back({169, "dnxsdk_bfd_receive_fec_set"});
  for (const auto& [reason, function, result, answer] : cases) {
    SCOPED_TRACE(function);
    inject({.function = function, .result = result});

    EXPECT_EQ(card.create(punt(reason)), answer);

    EXPECT_FALSE(card.stored(punt(reason)).trap_id.is_set());
    card.remove(punt(reason));
    EXPECT_THAT(card.leftovers(), IsEmpty());
    EXPECT_EQ(hw::fec_ids.bad_frees(), 0);
    EXPECT_EQ(hw::trap_cache.size(0), 0);
    EXPECT_EQ(srv_punt_get_drop_fec(), 0xFFFFFFFF);
  }
}

TEST_P(Punt, UpdateRewritesThreeAttributesAndGetReadsTheTrap) {
  srv_punt_st request = punt(7);
  ASSERT_EQ(card.create(request), result_ok);
  request.trap_attr_1.set(1);
  request.trap_attr_2.set(2);
  request.trap_attr_3.set(3);
  request.trap_attr_6.set(6);

  EXPECT_EQ(card.update(request), result_ok);
  EXPECT_THAT(trap_of(7), Has({{"attr_1", 0}, {"attr_2", 2}, {"attr_3", 3}, {"attr_6", 6}}));
  EXPECT_EQ(card.get(request), result_ok);

  hw::trap.erase(0, {request.trap_id.get()});
  traces();
  const tuk_gulvatno not_found = code_of(BCM_E_NOT_FOUND);
  EXPECT_EQ(card.update(punt(7)), not_found);
  EXPECT_EQ(card.get(request), not_found);
  EXPECT_THAT(traces(),
              ElementsAre(Traced("VOG_PUNT_ERROR__", {7, 0, not_found}), Traced("VOG_TRAP_ERROR__", {0, not_found})));

  inject({.function = "dnxsdk_rx_trap_update", .result = 3});
  EXPECT_EQ(card.update(punt(7)), 3) << "a positive answer fails the update too";
}

TEST(PuntWithTwoLevels, FecsAreCascadedUnlessTheirIdComesFromTheTrap) {
  Card card({.settings = {{"two_level_lb", 1}}});
  create_punt_reasons(card);

  for (const auto& [reason, level] : {std::pair{169, 1}, {170, 3}, {171, 1}, {172, 3}}) {
    EXPECT_THAT(hw::fec.find(0, {card.stored(punt(reason)).trap_fec_id.get()}).value(),
                Has({{"level", level}, {"cascaded", level == 1}}))
        << reason;
  }
}

TEST(PuntWithNpuInsertion, WriterChoosesTheFecIdsButOnlyOneDropFec) {
  const Card card({.settings = {{"npu_oir_allowed", 1}, {"active_npu_mask", 0b01}}});
  srv_punt_st first = punt(43);
  first.trap_fec_id.set(0x5000);
  srv_punt_st second = punt(43, /*npu=*/1);
  second.trap_fec_id.set(0x5001);
  second.obj_npu_mask = 0b10;

  EXPECT_EQ(card.create(first), result_ok);
  EXPECT_EQ(card.create(second), 0x4F9C0016);

  EXPECT_EQ(srv_punt_get_drop_fec(), 0x5000);
  EXPECT_TRUE(hw::fec.contains(0, {0x5000}));
  EXPECT_EQ(hw::trap.size(1) + hw::fec.size(1) + hw::trap_cache.size(1), 0);
  EXPECT_EQ(hw::fec_ids.in_use() + hw::fec_ids.bad_frees(), 0);
  EXPECT_EQ(card.get(second), result_ok) << "no NPU of its mask is there to be read";

  // A trap FEC that fails after its create goes again, and the writer's id is not the card's to free.
  srv_punt_st bfd = punt(169);
  bfd.trap_fec_id.set(0x5002);
  inject({.function = "dnxsdk_bfd_receive_fec_set"});
  EXPECT_EQ(card.create(bfd), injected_failure);
  EXPECT_FALSE(hw::fec.contains(0, {0x5002}));
  EXPECT_EQ(hw::fec_ids.in_use() + hw::fec_ids.bad_frees(), 0);

  // An NPU of the mask that is there is read.
  hw::trap.erase(0, {card.stored(first).trap_id.get()});
  EXPECT_EQ(card.get(first), code_of(BCM_E_NOT_FOUND));
}

}  // namespace
