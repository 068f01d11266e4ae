// The traffic manager.
#pragma once

#include "asic/id_pool.h"
#include "asic/table.h"
#include "services/settings.h"

namespace hw {

// A delete names neither the system port nor the connector reliably. Only ETM ports have a VOQ space for each core.
inline asic::Table tm_port{"tm_port", {"voq", "voq_core"}};
inline asic::Table voq_map{"voq_map", {"sysport", "on_core"}};

// Connectors serve ports of other cards too, and are all kept on NPU 0.
inline asic::IdPool connector_ids{"connector_ids", 0x100, 0x4000};
inline asic::IdPool local_voq_bases{"local_voq_bases", 0x800, 0x800};

inline asic::Table ingress_voq{"ingress_voq", {"voq", "core"}, {.settings = true}};
inline asic::Table ingress_voq_class{"ingress_voq_class", {"voq", "core", "traffic_class"}, {.settings = true}};
inline asic::Table priority_map{"priority_map", {"gport"}, {.settings = true}};
inline asic::Table tm_local_port{"tm_local_port", {"pp_port"}, {.settings = true}};
inline asic::Table port_shaper{"port_shaper", {"pp_port"}, {.settings = true}};
inline asic::Table remote_credit{"remote_credit", {"destination"}, {.settings = true}};

}  // namespace hw

namespace setting {

inline Setting native_mode{"native_mode", 0, range::flag};
inline Setting remote_cores{"remote_cores", 2, {1, 2}};
inline Setting chassis{"chassis", 1, {0, 16}};
inline Setting cards_per_chassis{"cards_per_chassis", 1, {0, 32}};
inline Setting port_shaper_rate{"port_shaper_rate", 10'000'000,
                                range::u32};  // what a shaper is given when it is configured

}  // namespace setting
