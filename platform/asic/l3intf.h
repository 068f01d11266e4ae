// Router interfaces, their stations, and the recycle paths of BVIs.
#pragma once

#include "asic/lif.h"

namespace setting {

inline Setting bgp_policy_accounting{"bgp_policy_accounting", 1, range::flag};  // only the second generation has it

}  // namespace setting

namespace hw {

inline asic::Table rif{"rif", {"rif"}};  // with its ingress attributes
inline asic::Table multipoint_vsi{"multipoint_vsi", {"rif"}};
inline asic::Table l3_vsi_profile{"l3_vsi_profile", {"rif", "kind"}, {.settings = true}};
inline asic::Table l2_vsi_profile{"l2_vsi_profile", {"vsi", "kind"}, {.settings = true}};

inline asic::IdPool station_ids{"station_ids", 1, 0x4000};
inline asic::Table station{"station", {"id"}};

inline asic::Table bvi{"bvi", {"rif"}};                                           // kept on NPU 0 for the card
inline asic::IdPool bridge_recycle_lifs{"bridge_recycle_lifs", 0x80000, 0x2000};  // apart from the ports' LIFs
inline asic::LifTable bridge_recycle_esem{"bridge_recycle_esem", {"lif"}, asic::OnLifRemoval::stays};

}  // namespace hw
