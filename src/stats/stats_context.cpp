/*
 * Reads gl_stats_tuk_ctx, which holds the mode, the number of NPUs and, from word 98, a block of
 * 7140 words for each NPU. The per-NPU queries go through word_of, which checks the range. The NPU
 * count is cut to max_npus first, and the mask and the loops build on it.
 */
#include "stats/stats_context.h"

#include <algorithm>

#include "common/npu.h"
#include "sdk/srm.h"

namespace stats_context {
namespace {

constexpr uint32_t first_block = 98;
constexpr uint32_t block_size = 7140;

// Where an NPU's block has a word for each type.
struct TypeWords {
  uint64_t first;
  uint64_t stride;
};
constexpr TypeWords counters_per_object_words{4244, 14};
constexpr TypeWords highest_local_id_words{4245, 14};
constexpr TypeWords lif_based_words{5131, 32};

uint32_t word_of(uint32_t npu, uint64_t word) {
  // Type 2 on NPU 1 has its counters per object at 98 + 7140 + 4244 + 28 = 11510. Type 207 would
  // need word 7142, past the block, and reads as 0.
  return npu < num_npus() && word < block_size ? gl_stats_tuk_ctx[first_block + block_size * npu + word] : 0;
}

uint32_t word_of(uint32_t npu, TypeWords words, uint32_t type) {
  return word_of(npu, words.first + words.stride * type);
}

}  // namespace

uint32_t mode() { return gl_stats_tuk_ctx[0]; }
uint32_t num_npus() { return std::min(gl_stats_tuk_ctx[1], max_npus); }
uint64_t npu_mask() { return npus_below(num_npus()); }
uint32_t engine_mode(uint32_t npu) { return word_of(npu, 0); }
uint32_t counters_per_object(uint32_t npu, uint32_t type) { return word_of(npu, counters_per_object_words, type); }
uint32_t highest_local_id(uint32_t npu, uint32_t type) { return word_of(npu, highest_local_id_words, type); }

bool is_lif_based(uint32_t type) {
  for (uint32_t npu = 0; npu < num_npus(); ++npu) {
    if (word_of(npu, lif_based_words, type) != 0) return true;
  }
  return false;
}

}  // namespace stats_context
