// EVPN split-horizon entries, ESI data of remote peers and the IML label range.
#pragma once

#include "asic/id_pool.h"
#include "asic/table.h"

namespace hw {

inline asic::Table evpn_shl_entry{"evpn_shl_entry", {"entry"}};  // label entries and egress filters
inline asic::IdPool evpn_shl_entry_ids{"evpn_shl_entry_ids", 0x100, 0x4000};
inline asic::Table esi_peer{"esi_peer", {"handle"}};
inline asic::IdPool esi_peer_handles{"esi_peer_handles", 1, 0x10000};
inline asic::Table peer_id_esidb{"peer_id_esidb", {"peer", "esi", "target"}};
inline asic::Table iml_range{"iml_range", {}, {.settings = true}};

}  // namespace hw
