// The L2 side of ports. Their default LIFs are in `hw::lif`.
#pragma once

#include "asic/lif.h"

namespace setting {

// A PP port that the SDK does not know.
inline Setting unknown_pp_port{"unknown_pp_port", -1, {-1, UINT32_MAX}};

}  // namespace setting

namespace hw {

// The ids run from 0x58000 to 0x5BFFF and are counted for each NPU. They key `hw::lif` directly,
// so this range must not overlap any other pool whose ids become LIFs there.
inline asic::IdPool port_lif_ids{"port_lif_ids", 0x58000, 0x4000};
// It starts right where `port_lif_ids` ends, at 0x5C000. Keeping the two apart lets `covers` tell
// which ids a port's delete may free.
inline asic::IdPool requested_port_lif_ids{"requested_port_lif_ids", 0x5C000, 0x4000};

inline asic::Table port_vlan_domain{"port_vlan_domain", {"port"}, {.settings = true}};
inline asic::Table port_tpids{"port_tpids", {"port"}, {.settings = true}};
inline asic::Table port_bridging{"port_bridging", {"port"}, {.settings = true}};
inline asic::Table port_egress_inlif{"port_egress_inlif", {"port"}, {.settings = true}};
inline asic::Table port_default_esem{"port_default_esem", {"port"}, {.settings = true}};
inline asic::Table port_hash{"port_hash", {"port"}, {.settings = true}};
inline asic::Table port_domain{"port_domain", {"port"}, {.settings = true}};
inline asic::Table port_vi{"port_vi", {"port"}, {.settings = true}};
inline asic::Table port_ifh_class{"port_ifh_class", {"port"}, {.settings = true}};
// The key is the gport, not the plain port number that most tables here use.
inline asic::Table port_class{"port_class", {"gport", "port_class"}, {.settings = true}};
inline asic::Table bridge_port_uuc_block{"bridge_port_uuc_block", {"bridge_port", "kind"}, {.settings = true}};
inline asic::Table bridge_port_discard{"bridge_port_discard", {"bridge_port"}, {.settings = true}};
// Ingress and egress settings of one port sit in separate rows, as in the table below.
inline asic::Table port_mirror_filter{"port_mirror_filter", {"port", "direction"}, {.settings = true}};
inline asic::Table port_mirror_msb{"port_mirror_msb", {"port", "direction"}, {.settings = true}};
inline asic::Table port_etm_mirror{"port_etm_mirror", {"port"}, {.settings = true}};
inline asic::Table port_etm_swap{"port_etm_swap", {"etm_lag_port"}, {.settings = true}};

// These hold the programs that are on.
inline asic::Table flp_program{"flp_program", {"port", "program"}, {.settings = true}};
inline asic::Table pmf_program{"pmf_program", {"port", "program"}, {.settings = true}};
// The "port" column holds a bundle number. It needs that name because `switch_program` clears rows
// by the column "port".
inline asic::Table bundle_flp_program{"bundle_flp_program", {"port", "program"}, {.settings = true}};

}  // namespace hw
