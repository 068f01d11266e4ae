// The answers that the simulated platform gives about the card. A host sets them by name before the library is loaded.
//
// Those that one hardware area alone needs are declared with that area.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "services/registry.h"

namespace services {

// The values of a setting that a real card can answer.
struct Range {
  int64_t lowest;
  int64_t highest;
};

namespace range {
inline constexpr Range flag{0, 1};
inline constexpr Range core{0, 1};        // of an NPU, which has one or two
inline constexpr Range lif{0, 0xFFFFF};   // in-LIFs and RIFs
inline constexpr Range pp_port{0, 1023};  // of an NPU
inline constexpr Range u16{0, UINT16_MAX};
inline constexpr Range u32{0, UINT32_MAX};
}  // namespace range

class Setting : public Registered<Setting> {
 public:
  Setting(const char* name, int64_t value, Range range) : Registered(this), name_(name), value_(value), range_(range) {}

  std::string_view name() const { return name_; }
  operator int64_t() const { return value_; }
  const Range& range() const { return range_; }
  bool admits(int64_t value) const { return value >= range_.lowest && value <= range_.highest; }
  // The platform's own changes are not checked: they are the answers of the card.
  void set(int64_t value) { value_ = value; }

 private:
  const char* name_;
  int64_t value_;
  Range range_;
};

// At namespace scope, has a function called once the card's settings are known.
class AtStart : public Registered<AtStart> {
 public:
  explicit AtStart(void (*function)()) : Registered(this), run(function) {}
  void (*const run)();
};

// Throws std::runtime_error for a card that cannot exist, or a setting that is not known or not in its range.
void configure(uint32_t npus, int generation, const std::map<std::string, int64_t>& settings,
               const std::map<std::string, int>& soc_properties);

}  // namespace services

namespace setting {

using services::Setting;
namespace range = services::range;

inline Setting generation{"generation", 2, {1, 2}};
inline Setting asic_type_ver{"asic_type_ver", 8,
                             range::u16};                  // on the first generation it defaults to 3, a later revision
inline Setting asic_type{"asic_type", 0x100, range::u16};  // 0x80 and 0x400 are those with one core
inline Setting slot{"slot", 0, {0, 255}};
inline Setting cores{"cores", 2, {1, 2}};
inline Setting system_mac{"system_mac", 0x020000AB0000, {0, 0xFFFF'FFFF'FFFF}};
inline Setting active_npu_mask{"active_npu_mask", 0xFF, {0, 0xFF}};  // of those that the card has
// The most NPUs that the platform knows of, a few, which the library counts in a byte; -1: the card's count.
inline Setting platform_npus{"platform_npus", -1, {-1, UINT16_MAX}};
inline Setting two_level_lb{"two_level_lb", 0, range::flag};
inline Setting egress_rewrite{"egress_rewrite", 1, range::flag};
inline Setting npu_oir_allowed{"npu_oir_allowed", 0, range::flag};
inline Setting centralized{"centralized", 0, range::flag};
inline Setting single_lc_datapath{"single_lc_datapath", 0, range::flag};
inline Setting rp_with_datapath{"rp_with_datapath", 0, range::flag};
inline Setting sdkless_cards{"sdkless_cards", 0, {0, 0xFF}};  // a bit for each pair of NPUs
inline Setting hqos{"hqos", 0, range::flag};
inline Setting fmq{"fmq", 0, range::flag};
inline Setting node_role{"node_role", 1, {0, 2}};
inline Setting fault_injection{"fault_injection", 1, range::flag};
inline Setting cpu_reserved_rif{"cpu_reserved_rif", 4000, range::lif};  // the RIF that the platform keeps for the CPU
inline Setting inlif_bank_25_min{"inlif_bank_25_min", 0x6000, range::lif};  // the first in-LIF of resource-pool bank 25
inline Setting inlif_bank_0_min{"inlif_bank_0_min", 0x1000, range::lif};

// 1: the host starts the library's statistics collection threads with the card, and moves the clock on before each
// step, so that both collect beside the writes.
inline Setting collection_threads{"collection_threads", 0, range::flag};

// 0: tables that run on the NPUs' workers are called once for all NPUs instead.
inline Setting npu_workers{"npu_workers", 1, range::flag};

}  // namespace setting
