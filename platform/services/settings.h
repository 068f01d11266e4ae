// The answers that the simulated platform gives about the card. A host sets them by name before the library is loaded.
//
// Those that one hardware area alone needs are declared with that area.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "services/registry.h"

namespace services {

class Setting : public Registered<Setting> {
 public:
  Setting(const char* name, int64_t value) : Registered(this), name_(name), value_(value) {}

  std::string_view name() const { return name_; }
  operator int64_t() const { return value_; }
  void set(int64_t value) { value_ = value; }

 private:
  const char* name_;
  int64_t value_;
};

// At namespace scope, has a function called once the card's settings are known.
class AtStart : public Registered<AtStart> {
 public:
  explicit AtStart(void (*function)()) : Registered(this), run(function) {}
  void (*const run)();
};

// Throws std::runtime_error for a card that cannot exist or a setting that is not known.
void configure(uint32_t npus, int generation, const std::map<std::string, int64_t>& settings,
               const std::map<std::string, int>& soc_properties);

}  // namespace services

namespace setting {

using services::Setting;

inline Setting generation{"generation", 2};
inline Setting asic_type_ver{"asic_type_ver", 8};  // on the first generation it defaults to 3, a later revision
inline Setting asic_type{"asic_type", 0x100};      // 0x80 and 0x400 are those with one core
inline Setting slot{"slot", 0};
inline Setting cores{"cores", 2};
inline Setting system_mac{"system_mac", 0x020000AB0000};
inline Setting active_npu_mask{"active_npu_mask", 0xFF};  // of those that the card has
inline Setting two_level_lb{"two_level_lb", 0};
inline Setting egress_rewrite{"egress_rewrite", 1};
inline Setting npu_oir_allowed{"npu_oir_allowed", 0};
inline Setting centralized{"centralized", 0};
inline Setting single_lc_datapath{"single_lc_datapath", 0};
inline Setting rp_with_datapath{"rp_with_datapath", 0};
inline Setting sdkless_cards{"sdkless_cards", 0};  // a bit for each pair of NPUs
inline Setting hqos{"hqos", 0};
inline Setting fmq{"fmq", 0};
inline Setting node_role{"node_role", 1};
inline Setting fault_injection{"fault_injection", 1};
inline Setting cpu_reserved_rif{"cpu_reserved_rif", 4000};      // the RIF that the platform keeps for the CPU
inline Setting inlif_bank_25_min{"inlif_bank_25_min", 0x6000};  // the first in-LIF of resource-pool bank 25
inline Setting inlif_bank_0_min{"inlif_bank_0_min", 0x1000};

// 0: tables that run on the NPUs' workers are called once for all NPUs instead.
inline Setting npu_workers{"npu_workers", 1};

}  // namespace setting
