// The figures of a service activation test: frames and octets that its generator sent, and what its collectors found,
// collected when the writer asks.
#include "common/callbacks.h"
#include "oam/oam.h"
#include "sdk/oam.h"
#include "tables/satstats.h"

// Reads the generator and collector engines of a running test into two records, one for the delay
// test and one for the loss test, when an update carries a request flag. A full collection reads
// the collectors of both tests and the loss test's generator; the periodic one reads that
// generator alone. Both walk the NPUs of the mask, work on a copy of a record and store it once
// that NPU's readings have succeeded. The request flag is cleared after the last NPU, so a failure
// leaves it set.
static_assert(sizeof(sat_stats_rec_t) == 232);

namespace {

// The record keeps collector ids in 64 bits, but the mark for none is the 32-bit one widened, not
// 64 one bits.
constexpr uint64_t no_collector = 0xFFFFFFFF;
// In 64 bits the largest 32-bit count of seconds still fits, at about 4.3e18 nanoseconds. A word
// with 2 above and 5 below becomes 2,000,000,005.
constexpr uint64_t nanoseconds_a_second = 1'000'000'000;
// A first-generation counter wraps by this much.
constexpr uint64_t generator_wrap = 0xFFFFFFFF;

// Result words of a collector that the figures keep.
enum ResultWord : size_t {
  // These index the engine's result array, which must therefore have more than 22 words; the
  // places in the kept block are set by fill_block.
  frames_word = 0,
  word_1 = 1,
  word_2 = 2,
  delay_word = 3,
  word_6 = 6,
  delay_time_word = 17,
  word_18 = 18,
  word_19 = 19,
  word_20 = 20,
  word_22 = 22
};

enum class Form { delay, loss };

// Pairs a collector's id with the block for its results, so that one loop serves both directions
// of a two-way test.
struct Sides {
  uint64_t sat_stats_rec_t::*ctf_id;
  uint64_t (sat_stats_rec_t::*results)[10];
};
constexpr Sides sides[2] = {{&sat_stats_rec_t::ctf_id, &sat_stats_rec_t::results},
                            {&sat_stats_rec_t::ctf2_id, &sat_stats_rec_t::results2}};

uint32_t side_count(const srv_satstats_st& stats) { return stats.two_way != 0 ? 2 : 1; }

tuk_gulvatno failed(const char* step, uint32_t npu, int rc) {
  return FAILURE(unmapped(rc), VOG_SATSTATS_ERROR__, "engine not read", step, npu);
}

// Seconds in the high word, nanoseconds in the low.
uint64_t delay_in_nanoseconds(uint64_t word) { return (word & 0xFFFFFFFF) + (word >> 32) * nanoseconds_a_second; }

// The fourth place depends on the form: the delay word for a delay test, octets worked out from
// the frame count for a loss test. The loss form puts 0 in the sixth to eighth places.
void fill_block(srv_satstats_t stats, Form form, const uint64_t (&r)[sat_ctf_result_words], uint64_t (&block)[10]) {
  const bool delay = form == Form::delay;
  const uint64_t filled[10] = {r[frames_word],
                               r[word_1],
                               r[word_2],
                               delay ? r[delay_word] : dnxsdk_sat_get_octet_count(stats, r[frames_word]),
                               r[word_6],
                               delay ? delay_in_nanoseconds(r[delay_time_word]) : 0,
                               delay ? r[word_18] : 0,
                               delay ? r[word_19] : 0,
                               r[word_20],
                               r[word_22]};
  for (size_t i = 0; i < 10; ++i) block[i] = filled[i];
}

tuk_gulvatno read_collectors(srv_satstats_t stats, uint32_t npu, Form form, sat_stats_rec_t& record) {
  for (uint32_t side = 0; side < side_count(*stats); ++side) {
    const uint64_t ctf_id = record.*sides[side].ctf_id;
    // A side without a collector keeps the results it had.
    if (ctf_id == no_collector) continue;
    uint64_t results[sat_ctf_result_words] = {};
    if (const int rc = ctf_general_show_results(npu, static_cast<uint32_t>(ctf_id), results, /*show=*/0)) {
      return failed("collector", npu, rc);
    }
    fill_block(stats, form, results, record.*sides[side].results);
  }
  return result_ok;
}

// The frames sent since the base. The first generation reads a counter that wraps; the second reads what was sent
// since the last reading, which a periodic collection adds up and a full one counts from the base.
tuk_gulvatno count_frames(srv_satstats_t stats, uint32_t npu, bool full, sat_stats_rec_t& record) {
  for (uint32_t side = 0; side < side_count(*stats); ++side) {
    uint64_t count = 0;
    if (const int rc = sat_gtf_stat_show(npu, stats->gtf_id, side, &count)) return failed("generator", npu, rc);
    const uint64_t base = side == 0 ? stats->tx_base0 : stats->tx_base1;
    if (!is_gen2(npu)) {
      const uint64_t last = record.last_reading[side];
      record.frames_sent[side] = base + count - last + (count < last ? generator_wrap : 0);
      record.last_reading[side] = count;
    } else {
      // With a base of 1000, a full collection that reads 50 gives 1050, and a periodic one that
      // then reads 30 gives 1080.
      record.frames_sent[side] = full ? base + count : record.frames_sent[side] + count;
    }
    // Uses the frame count just updated. A periodic collection leaves the octets as the last full
    // one set them.
    if (full) record.octets_sent[side] = dnxsdk_sat_get_octet_count(stats, record.frames_sent[side]);
  }
  return result_ok;
}

tuk_gulvatno collect_loss(srv_satstats_t stats) {
  for (const uint32_t npu : npus_of(stats->npu_mask)) {
    if (stats->loss_enabled == 0) continue;
    sat_stats_rec_t record = stats->frame_loss_stats;
    if (const tuk_gulvatno rc = count_frames(stats, npu, /*full=*/false, record)) return rc;
    stats->frame_loss_stats.set(record);
  }
  stats->collect_loss.set(0);
  return result_ok;
}

tuk_gulvatno collect_all(srv_satstats_t stats) {
  for (const uint32_t npu : npus_of(stats->npu_mask)) {
    if (stats->delay_enabled != 0) {
      sat_stats_rec_t record = stats->frame_delay_stats;
      if (const tuk_gulvatno rc = read_collectors(stats, npu, Form::delay, record)) return rc;
      stats->frame_delay_stats.set(record);
    }
    if (stats->loss_enabled != 0) {
      sat_stats_rec_t record = stats->frame_loss_stats;
      if (const tuk_gulvatno rc = count_frames(stats, npu, /*full=*/true, record)) return rc;
      // The counts and the results share one copy, so a failure here also drops the counts just
      // taken.
      if (const tuk_gulvatno rc = read_collectors(stats, npu, Form::loss, record)) return rc;
      stats->frame_loss_stats.set(record);
    }
  }
  stats->collect_all.set(0);
  return result_ok;
}

}  // namespace

tuk_gulvatno srv_satstats_update(vog_srv_update_context_t* ctx) {
  const srv_satstats_t stats = vog_srv_base_to_satstats(ctx->new_obj);
  // When both flags are set the full collection runs, and it leaves collect_loss set.
  if (stats->collect_all == 0 && stats->collect_loss != 0) return collect_loss(stats);
  if (stats->collect_all != 0) return collect_all(stats);
  return result_ok;
}

SUCCEEDS(satstats, create, delete)
GETS_SUCCEED(satstats)
