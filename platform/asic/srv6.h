// The SRv6 entries: an NPU's encapsulation settings, the first generation's recycle path, local SIDs and the
// encapsulations that push segment lists.
#pragma once

#include "asic/id_pool.h"
#include "asic/table.h"

namespace hw {

inline asic::Table srv6_settings{"srv6_settings", {}, {.settings = true}};

// Ids that the recycle path holds between its reservation and their release.
inline asic::Table srv6_recycle_ids{"srv6_recycle_ids", {"encap_id"}};
inline asic::IdPool srv6_recycle_rifs{"srv6_recycle_rifs", 0x3F00, 0x100};
inline asic::Table srv6_recycle{"srv6_recycle", {"encap_id"}};

inline asic::Table srv6_endx{"srv6_endx", {"sid", "mode"}};
inline asic::Table srv6_termination{"srv6_termination", {"sid", "sid_mask"}};

inline asic::Table srv6_encap{"srv6_encap", {"tunnel_id"}};
inline asic::Table srv6_usid_encap{"srv6_usid_encap", {"tunnel_id"}};
inline asic::Table srv6_evpn_encap{"srv6_evpn_encap", {"tunnel_id"}};
inline asic::Table mpls_srv6_evpn_encap{"mpls_srv6_evpn_encap", {"tunnel_id"}};
inline asic::Table srv6_recycle_encap{"srv6_recycle_encap", {"tunnel_id"}};
inline asic::Table srv6_pt_intf{"srv6_pt_intf", {"pt_attr3"}};

}  // namespace hw
