// Bridge domains, their multicast groups and MAC entries, and the BVI's pieces.
#pragma once

#include "asic/id_pool.h"
#include "asic/lif.h"

namespace hw {

inline asic::Table bridge{"bridge", {"bridge_id"}};
inline asic::Table bvi_replication{"bvi_replication", {"bridge_id", "mcid", "encap_id"}};
inline asic::Table bvi_mymac{"bvi_mymac", {"entry_id", "entry_id2"}};
inline asic::IdPool bvi_mymac_ids{"bvi_mymac_ids", 1, 0x1000};
inline asic::Table bvi_proto_outlif{"bvi_proto_outlif", {"outlif"}};
inline asic::IdPool bvi_proto_outlif_ids{"bvi_proto_outlif_ids", 0x82000, 0x1000};

// A learnt entry also holds its "age": the first generation's age state, or the second's age in seconds.
inline asic::Table bridge_mac{"bridge_mac", {"vsi", "mac"}};

inline asic::Table network_group{"network_group", {}, {.settings = true}};
inline asic::Table bridge_settings{"bridge_settings", {"vsi", "setting"}, {.settings = true}};
inline asic::Table lif_orientation{"lif_orientation", {"lif"}, {.settings = true}};
inline asic::Table recycle_outlif_profile{"recycle_outlif_profile", {"lif"}, {.settings = true}};

}  // namespace hw
