// Multicast groups, and what they replicate to.
#pragma once

#include "asic/id_pool.h"
#include "asic/table.h"

namespace hw {

inline asic::Table egress_mcid{"egress_mcid", {"mcid"}};
inline asic::Table ingress_mcid{"ingress_mcid", {"mcid"}};
inline asic::IdPool ingress_mcid_ids{"ingress_mcid_ids", 0x8000, 0x4000};

// A replication of an egress group.
inline asic::Table egress_member{"egress_member", {"mcid", "intf", "rif", "domain", "encap_id", "l2_encap_id"}};

// The EVPN tunnel LIFs of a bridge in an egress group, and LIFs in an ingress group.
inline asic::Table evpn_tunnel_member{"evpn_tunnel_member", {"mcid", "bridge_id"}};
inline asic::Table ingress_member{"ingress_member", {"mcid", "lif"}};
inline asic::Table bvi_recycle_member{"bvi_recycle_member", {"mcid", "bridge_id"}};

inline asic::Table mesh_group{"mesh_group", {"mcid"}};

}  // namespace hw
