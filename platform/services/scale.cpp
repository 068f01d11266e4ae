/*
 * Answers questions of scale from named settings, read afresh at each call; the NPU count comes
 * from the global context instead.
 */
#include "services/scale.h"

#include "services/settings.h"
#include "vog/core.h"

namespace setting {

// This is a count, not an id, so its limit is one above the highest LIF.
inline Setting max_inlif_srv6{"max_inlif_srv6", 1024, {0, range::lif.highest + 1}};
inline Setting inlif_bank_20_min{"inlif_bank_20_min", 0x50000, range::lif};
// Inclusive: the default bank runs from 0x50000 to 0x503FF, which is 1024 ids.
inline Setting inlif_bank_20_max{"inlif_bank_20_max", 0x50000 + 1024 - 1, range::lif};
inline Setting rif_reserved_for_tpa{"rif_reserved_for_tpa", 4000, range::lif};

}  // namespace setting

uint32_t zantrel_scale_get_max_inlif_srv6() { return setting::max_inlif_srv6; }
uint32_t zantrel_grid_get_inlif_res_pool_bank_20_min() { return setting::inlif_bank_20_min; }
uint32_t zantrel_grid_get_inlif_res_pool_bank_20_max() { return setting::inlif_bank_20_max; }
uint32_t zantrel_grid_get_rif_reserved_for_tpa() { return setting::rif_reserved_for_tpa; }
uint32_t zantrel_helper_get_max_num_npus() { return vog_get_global_ctx()->num_npus; }
