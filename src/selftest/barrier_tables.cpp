// Self-tests of the barrier: every NPU's create ends before any update starts, and every update before the event.
//
// They need exactly three NPUs and, as their counters are never reset, run once in a process.

#include <atomic>

#include <unistd.h>

#include "common/check.h"
#include "selftest/selftest.h"
#include "tables/testasyncbarrier.h"
#include "tables/testasyncbarrierlegacy.h"

namespace {

constexpr uint32_t NUM_NPUS = 3;

// In each phase one NPU is slow, and so is the one that the barrier must wait for.
constexpr uint32_t slow_creating_npu = 0;
constexpr uint32_t slow_updating_npu = 1;
constexpr unsigned slow_seconds = 3;

enum class Sleeps { before_counting, after_counting };

class BarrierTest {
 public:
  constexpr explicit BarrierTest(Sleeps sleeps) : sleeps_(sleeps) {}

  tuk_gulvatno create(vog_base_t object) {
    return step(object, slow_creating_npu, [&] { ++g_counter_cr_to_upd; });
  }

  tuk_gulvatno update(vog_base_t object) {
    return step(object, slow_updating_npu, [&] {
      require(g_counter_cr_to_upd == NUM_NPUS, "__sync_fetch_and_add(&g_counter_cr_to_upd,0) == NUM_NPUS");
      ++g_counter_upd_to_event;
    });
  }

  tuk_gulvatno event() const {
    require(g_counter_upd_to_event == NUM_NPUS, "__sync_fetch_and_add(&g_counter_upd_to_event, 0) == NUM_NPUS");
    return result_ok;
  }

 private:
  template <class Count>
  tuk_gulvatno step(vog_base_t object, uint32_t slow_npu, Count count) const {
    const bool is_slow = tuk_core_get_npu_id(object) == slow_npu;
    if (is_slow && sleeps_ == Sleeps::before_counting) sleep(slow_seconds);
    count();
    if (is_slow && sleeps_ == Sleeps::after_counting) sleep(slow_seconds);
    return result_ok;
  }

  Sleeps sleeps_;
  std::atomic<uint32_t> g_counter_cr_to_upd = 0;
  std::atomic<uint32_t> g_counter_upd_to_event = 0;
};

BarrierTest barrier(Sleeps::before_counting);
BarrierTest legacy_barrier(Sleeps::after_counting);

}  // namespace

tuk_gulvatno srv_testasyncbarrier_create(srv_testasyncbarrier_t object) { return barrier.create(object); }
tuk_gulvatno srv_testasyncbarrier_update(vog_srv_update_context_t* ctx) { return barrier.update(ctx->new_obj); }
tuk_gulvatno srv_testasyncbarrier_event(tuk_dpd_event_ctx_t*, srv_testasyncbarrier_t) { return barrier.event(); }
SUCCEEDS(testasyncbarrier, delete)

tuk_gulvatno srv_testasyncbarrierlegacy_create(srv_testasyncbarrierlegacy_t object) {
  return legacy_barrier.create(object);
}
tuk_gulvatno srv_testasyncbarrierlegacy_update(vog_srv_update_context_t* ctx) {
  return legacy_barrier.update(ctx->new_obj);
}
tuk_gulvatno srv_testasyncbarrierlegacy_event(tuk_dpd_event_ctx_t*, srv_testasyncbarrierlegacy_t) {
  return legacy_barrier.event();
}
SUCCEEDS(testasyncbarrierlegacy, delete)
