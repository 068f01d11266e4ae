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

// What becomes of an entry when its LIF is removed.
enum class OnLifRemoval {
  goes,   // it is held in the LIF itself: an edit, a flag, a counter pointer
  stays,  // it is an entry of its own that names the LIF (a match, an exact-match key, a taken handle): only its own
          // removal takes it out
};

// A table whose entries are about one LIF each. One of its key names is "lif".
class LifTable : public Table {
 public:
  explicit LifTable(const char* name, Names key_names = {"lif"}, OnLifRemoval on_removal = OnLifRemoval::goes);

  // Writes the call's arguments under the LIF alone. BCM_E_NOT_FOUND when there is no such LIF.
  int attach(const Call& call, uint32_t npu, uint32_t gport, Mode mode = Mode::put);

  bool goes_with_lif() const { return on_removal_ == OnLifRemoval::goes; }

 private:
  OnLifRemoval on_removal_;
};

bool lif_exists(uint32_t npu, uint32_t gport);

// Removes the LIF, if it is there, with what it holds: its entries in the tables that go with it, its attributes and
// its in-LIF data. Entries of their own that name the LIF stay.
int remove_lif(uint32_t npu, uint32_t gport);

}  // namespace asic

namespace setting {

inline Setting etm_mode{"etm_mode", 0, range::flag};

}  // namespace setting

namespace hw {

inline asic::Table lif{"lif", {"lif"}};  // an interface's LIF holds its handle as "intf"
// The match of a main LIF's VLANs. The LIF's create makes it; the VTT program and the LIF's delete remove it.
inline asic::LifTable vtt{"vtt", {"lif"}, asic::OnLifRemoval::stays};
// The exact-match entry of a LIF's egress side; a LIF's delete removes the one that it is given.
inline asic::LifTable esem{"esem", {"lif"}, asic::OnLifRemoval::stays};
inline asic::LifTable ingress_vlan_edit{"ingress_vlan_edit"};
inline asic::LifTable egress_vlan_edit{"egress_vlan_edit"};
inline asic::LifTable lif_qos_map{"lif_qos_map", {"lif", "map_type"}};
inline asic::LifTable lif_learning{"lif_learning"};
inline asic::LifTable lif_subscribers{"lif_subscribers"};
inline asic::LifTable lif_etm_counter{"lif_etm_counter"};
inline asic::LifTable lif_mstag{"lif_mstag", {"lif"}, asic::OnLifRemoval::stays};  // a handle, until tag 0

inline asic::IdPool egress_inlif_ids{"egress_inlif_ids", 0x20000, 0x10000};
inline asic::Table egress_inlif{"egress_inlif", {"inlif"}};
inline asic::Table bundle_etm_recycle{"bundle_etm_recycle", {"intf", "lif"}};

inline asic::Table port_default_lif{"port_default_lif", {"port"}, {.settings = true}};
inline asic::Table port_etm_untagged{"port_etm_untagged", {"port"}, {.settings = true}};
inline asic::Table netflow_port_class{"netflow_port_class", {"intf"}, {.settings = true}};

}  // namespace hw
