// LIFs, and what is attached to them.
#pragma once

#include "asic/call.h"
#include "services/settings.h"

namespace asic {

// A LIF is known by the low bits of its gport, since the gport's form changes during its life.
constexpr uint32_t lif_of(uint32_t gport) { return gport & 0xFFFFF; }

// The forms of a gport, above its LIF's bits. A default LIF is a plain one under the mask 0x3C00000.
constexpr uint32_t plain_lif_form = 0x800000;
constexpr uint32_t default_lif_form = 0x900000;
constexpr uint32_t esem_gport_form = 0xC00000;
// An encapsulation id that names an out-LIF.
constexpr uint32_t lif_encap_type = 0x40000000;

// A table whose entries go with their LIF. One of its key names is "lif".
class LifTable : public Table {
 public:
  explicit LifTable(const char* name, Names key_names = {"lif"});

  // Writes the call's arguments under the LIF alone. BCM_E_NOT_FOUND when there is no such LIF.
  int attach(const Call& call, uint32_t npu, uint32_t gport, Mode mode = Mode::put);
};

bool lif_exists(uint32_t npu, uint32_t gport);

// Removes the LIF, if it is there, and its entries in every `LifTable`.
int remove_lif(uint32_t npu, uint32_t gport);

}  // namespace asic

namespace setting {

inline Setting etm_mode{"etm_mode", 0};

}  // namespace setting

namespace hw {

inline asic::Table lif{"lif", {"lif"}};  // an interface's LIF holds its handle as "intf"
inline asic::LifTable vtt{"vtt"};
inline asic::LifTable esem{"esem"};
inline asic::LifTable ingress_vlan_edit{"ingress_vlan_edit"};
inline asic::LifTable egress_vlan_edit{"egress_vlan_edit"};
inline asic::LifTable lif_qos_map{"lif_qos_map", {"lif", "map_type"}};
inline asic::LifTable lif_learning{"lif_learning"};
inline asic::LifTable lif_subscribers{"lif_subscribers"};
inline asic::LifTable lif_etm_counter{"lif_etm_counter"};
inline asic::LifTable lif_mstag{"lif_mstag"};

inline asic::IdPool egress_inlif_ids{"egress_inlif_ids", 0x20000, 0x10000};
inline asic::Table egress_inlif{"egress_inlif", {"inlif"}};
inline asic::Table bundle_etm_recycle{"bundle_etm_recycle", {"intf", "lif"}};

inline asic::Table port_default_lif{"port_default_lif", {"port"}, {.settings = true}};
inline asic::Table port_etm_untagged{"port_etm_untagged", {"port"}, {.settings = true}};
inline asic::Table netflow_port_class{"netflow_port_class", {"intf"}, {.settings = true}};

}  // namespace hw
