// Hands PFC statistics to the SDK, on the worker of the NPU that they are for.
#include "common/callbacks.h"
#include "sdk/pfc.h"
#include "tables/qospfcstats.h"
#include "tuk/core.h"

namespace {

constexpr uint8_t port_went_down = 1 << 2;

}  // namespace

tuk_gulvatno srv_qospfcstats_update(vog_srv_update_context_t* ctx) {
  const srv_qospfcstats_t stats = vog_srv_base_to_qospfcstats(ctx->new_obj);
  const uint32_t thread_npu = tuk_core_get_thread_npu_id();
  if (thread_npu != tuk_all_npus && thread_npu != stats->npu_id) return result_ok;

  if ((stats->pfc_flags & port_went_down) != 0) {
    pfc_prev_drop_poll_node_down_notify(stats->stats_word, stats->down_word);
  } else {
    dnxsdk_qospfc_stats_handler(stats->stats_word, stats->npu_id, stats->stats_aux, stats->pfc_flags,
                                stats->stats_block);
  }
  return result_ok;
}

SUCCEEDS(qospfcstats, create, delete)
ID_PHASES_SUCCEED(qospfcstats)
GETS_SUCCEED(qospfcstats)
