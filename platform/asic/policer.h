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

// The base ids of interfaces' QoS policers. The pool reaches past the highest base that the numbering accepts.
inline asic::IdPool policer_bases{"policer_bases", 1, 0x1000};

// Offsets from the first dynamic KMRT policer.
inline constexpr uint32_t trap_policers = 0x1000;
inline constexpr uint32_t first_dynamic_kmrt_policer = 306;
inline asic::IdPool kmrt_dynamic_policers{"kmrt_dynamic_policers", 1, 0x400};

}  // namespace hw

namespace setting {

inline Setting policer_min_cir{"policer_min_cir", 22, range::u32};
inline Setting policer_max_cir{"policer_max_cir", 400'000'000, range::u32};
inline Setting policer_min_burst{"policer_min_burst", 10, range::u32};
inline Setting policer_stats_rm{"policer_stats_rm", 0, range::flag};
inline Setting max_leaf_policers{"max_leaf_policers", 8, {1, 1024}};
inline Setting qos_policer_start{"qos_policer_start", 0x1000, range::u16};
inline Setting trap_policer_start{"trap_policer_start", 0x5000, range::u16};  // below the global policers

}  // namespace setting
