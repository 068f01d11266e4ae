// What diagnostics read.
#pragma once

#include "asic/table.h"

namespace hw {

inline asic::Table egress_replication{"egress_replication", {"mcid", "port", "encap_id"}};

}  // namespace hw
