// The bridge ports of VSIs, their flood members and their EVPN labels.
#pragma once

#include "asic/table.h"
#include "services/settings.h"

namespace setting {

// Whether a first-generation port floods directly, or through a recycle port.
inline Setting mirror_recycle{"mirror_recycle", 1, range::flag};

}  // namespace setting

namespace hw {

inline asic::Table bridge_port{"bridge_port", {"vsi", "lif"}};
inline asic::Table learn_info{"learn_info", {"lif"}};
inline asic::Table flood_member{"flood_member", {"group", "port"}};
inline asic::Table erp_lookup{"erp_lookup", {"lif_gport"}};
inline asic::Table ves_local_label{"ves_local_label", {"label"}};
inline asic::Table evpn_remote_label{"evpn_remote_label", {"lif", "peer", "label"}};
inline asic::Table bridge_port_dhcp_snoop{"bridge_port_dhcp_snoop", {"lif"}, {.settings = true}};
// Flushes asked for and not yet committed.
inline asic::Table mac_flush_request{"mac_flush_request", {"vsi", "lif", "learn_fec"}, {.settings = true}};

}  // namespace hw
