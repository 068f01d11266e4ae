// The remote tunnels of bridges' flood groups.
#pragma once

#include "asic/id_pool.h"
#include "asic/lif.h"

namespace hw {

inline asic::Table flood_tunnel{"flood_tunnel", {"lif"}};
inline asic::IdPool flood_tunnel_ids{"flood_tunnel_ids", 0x84000, 0x2000};
inline asic::Table flood_list_member{"flood_list_member", {"bridge_ref", "fgid", "lif"}};
inline asic::Table srv6_elan_encap{"srv6_elan_encap", {"encap_id"}};

}  // namespace hw
