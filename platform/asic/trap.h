// Traps and the trap cache.
#pragma once

#include "asic/fec.h"
#include "services/settings.h"

namespace hw {

inline asic::Table snoop{"snoop", {"snoop_command"}};
inline asic::IdPool snoop_commands{"snoop_commands", 1, 15};

inline asic::IdPool trap_ids{"trap_ids", 0x800, 0x800};

inline asic::Table trap{"trap", {"trap_id"}};
inline asic::Table trap_cache{"trap_cache", {"reason"}, {.settings = true}};
inline asic::Table bfd_receive_fec{"bfd_receive_fec", {}, {.settings = true}};

inline const asic::Invariant trap_fecs_exist{points_at_fecs(trap_cache, "fec_id")};

// Each NPU's trap of a reason is created by a write of its own, yet all must get the same FEC id. So the request for
// one is known by the reason of the trap created last.
asic::IdPool::Request trap_fec_request(uint16_t owner);

}  // namespace hw

namespace setting {

inline Setting internal_kmrt{"internal_kmrt", 0, range::flag};
inline Setting nf_snoop_size{"nf_snoop_size", 256, range::u16};  // the NPUs look punted packets up in their own KMRT

}  // namespace setting
