// FECs and ECMP groups.
#pragma once

#include "asic/id_pool.h"
#include "asic/table.h"

namespace hw {

// The two ranges lie apart from each other and from port numbers, so that a destination says what it names.
inline asic::IdPool ecmp_ids{"ecmp_ids", 0x1000, 0x3000};
inline asic::IdPool fec_ids{"fec_ids", 0x4000, 0x1C000};

inline asic::Table fec{"fec", {"fec_id"}};
inline asic::Table ecmp{"ecmp", {"ecmp_id"}};

// The invariant that wherever a value of a table names a FEC or an ECMP group, that one exists.
asic::Invariant::Check points_at_fecs(const asic::Table& table, std::string_view value_name);

inline const asic::Invariant ecmp_members_exist{points_at_fecs(ecmp, "members")};

}  // namespace hw
