// Policers.
#pragma once

#include "asic/id_pool.h"
#include "asic/table.h"
#include "services/settings.h"

namespace hw {

inline asic::Table policer{"policer", {"bank", "group", "policer_id", "core"}};

// Serves the whole card, and is kept on NPU 0.
inline constexpr uint32_t first_global_policer_id = 0x6000;
inline asic::IdPool global_policer_ids{"global_policer_ids", first_global_policer_id, 0x1000};

}  // namespace hw

namespace setting {

inline Setting policer_min_cir{"policer_min_cir", 22};
inline Setting policer_max_cir{"policer_max_cir", 400'000'000};
inline Setting policer_min_burst{"policer_min_burst", 10};

}  // namespace setting
