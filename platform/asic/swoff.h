// The entries of the software-offload engines.
#pragma once

#include "asic/id_pool.h"
#include "asic/table.h"

namespace hw {

inline asic::Table swoff_member{"swoff_member", {"entry_id_1"}};
inline asic::Table swoff_mcid{"swoff_mcid", {"mcid"}};
inline asic::Table swoff_mcid_encap{"swoff_mcid_encap", {"mcid"}};

inline asic::IdPool swoff_entry_ids{"swoff_entry_ids", 1, 4096};

}  // namespace hw
