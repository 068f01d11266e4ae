#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/callbacks.h"
#include "common/fault_point.h"
#include "core/batch_end_counters.h"
#include "core/fault_points.h"
#include "support/card_test.h"

namespace {

TEST(SyncErrorHandling, KeepsOnlyWhatSucceededOrRanOutOfResources) {
  const std::pair<tuk_gulvatno, bool> cases[] = {
      {0, true}, {0x4F9C2200, true}, {0x4F9C1400, false}, {0x2F908002, false}};
  for (const auto& [code, kept] : cases) {
    vog_sync_err_in_t in{.trans_id = 7, .rc = code};
    vog_sync_err_out_t out;

    srv_vog_sync_error_handling_default(&in, &out);

    EXPECT_EQ(out.keep_in_db, kept) << code;
    const auto written = traces();
    ASSERT_THAT(written, ElementsAre(Traced("VOG_EHANDLING_ERROR__", {7, code, kept})));
    EXPECT_EQ(written[0].id >> 16, 0x030042);
  }
}

TEST(Traces, IdCountsTheArgumentsAndMarksTheStrings) {
  TRACE(VOG_INIT_EVENT__, "three values", 1, -1, "text");

  const services::Trace trace = traces().at(0);
  EXPECT_EQ(trace.id >> 16, 0x04030030);
  EXPECT_EQ(testing::PrintToString(trace), "VOG_INIT_EVENT__ three values: 1, 0xffffffff, text");
}

TEST(BatchEndCounters, CountEachNpuApartAndIgnoreOthers) {
  for (const int npu : {7, 7, 0, 8, -1}) vog_wopa_brisko_increment_async_batch_end_npd_cb_count(npu);

  for (const auto& [npu, count] : {std::pair{7, 2}, {0, 1}, {1, 0}, {8, 0}, {-1, 0}}) {
    EXPECT_EQ(vog_wopa_brisko_get_async_batch_end_npd_cb_count(npu), count) << npu;
  }
}

TEST(FaultPoints, AreRegisteredByNumberAndHoldOnlyWithinTheirBracket) {
  const Card card;
  inject({.point = "IPV4_LEAF_CREATE_IPROUTE_CREATE", .from_then_on = true, .result = -6});
  const auto sdk_call = [] { return services::injected_result("any", 0).value_or(0); };

  EXPECT_NE(dnx_tuk_srv_fim_get_hdl(), 0);
  EXPECT_EQ(services::registration().client, "dnx_tuk_srv");
  EXPECT_EQ(services::registration().points, 74);
  EXPECT_EQ(services::registration().flags, 0);
  EXPECT_STREQ(dnx_tuk_srv_fault_points[23], "IPV4_LEAF_CREATE_IPROUTE_CREATE");
  EXPECT_STREQ(dnx_tuk_srv_fault_points[73], "TUNNEL_TERM_IPV4_CREATE_PBR_CREATE");
  EXPECT_EQ(guarded(FaultPoint::ipv4_leaf_create_iproute_create, sdk_call), -6);
  EXPECT_EQ(sdk_call(), 0);
  EXPECT_EQ(guarded(FaultPoint::ipv4_leaf_create_iproute_update, sdk_call), 0);
}

TEST(FaultPoints, TableHoldsItsRowsZeroPadded) {
  static_assert(sizeof(dnx_tuk_srv_fault_points) == 74 * 64);
  size_t longest = 0;
  for (const auto& row : dnx_tuk_srv_fault_points) {
    const size_t length = strnlen(row, sizeof row);
    ASSERT_LT(length, sizeof row);
    EXPECT_TRUE(std::all_of(row + length, row + sizeof row, [](char c) { return c == 0; })) << row;
    longest = std::max(longest, length);
  }
  EXPECT_EQ(longest, 60);
  EXPECT_EQ(strlen(dnx_tuk_srv_fault_points[36]), 60);
}

TEST(FaultPoints, ARegistrationTheManagerRefusesAnswersItsResultAndStillDropsThePreload) {
  const Card card;
  const uint64_t handle = dnx_tuk_srv_fim_get_hdl();
  setenv("LD_PRELOAD", "libfim.so", /*replace=*/1);

  EXPECT_NE(dnx_tuk_srv_fim_register(), 0);  // the manager takes a client once
  EXPECT_EQ(getenv("LD_PRELOAD"), nullptr);
  EXPECT_EQ(dnx_tuk_srv_fim_get_hdl(), handle);
}

TEST(FaultPoints, AreNotRegisteredWhenInjectionIsOffButThePreloadStillGoes) {
  setenv("LD_PRELOAD", "libfim.so", /*replace=*/1);

  const Card card({.settings = {{"fault_injection", 0}}});

  EXPECT_EQ(dnx_tuk_srv_fim_get_hdl(), 0);
  EXPECT_FALSE(services::is_fault_point("IPV4_LEAF_CREATE_IPROUTE_CREATE"));
  EXPECT_EQ(getenv("LD_PRELOAD"), nullptr);
  EXPECT_EQ(dnx_tuk_srv_fim_register(), 0);
}

}  // namespace
