// The field processor's TCAM and range checkers.
#pragma once

#include "asic/call.h"
#include "asic/fec.h"
#include "services/settings.h"

namespace hw {

// Beside its stage, group and priority, an entry holds `installed`, and each qualifier as `<name>` and `<name>_mask`.
inline asic::Table tcam_entry{
    "tcam_entry", {"entry_id"}, {.ipv4 = {"src_ipv4", "src_ipv4_mask", "dst_ipv4", "dst_ipv4_mask"}}};
inline asic::IdPool tcam_entry_ids{"tcam_entry_ids", 0x1000, 0x100000};  // lower ids are the callers' own
inline const asic::Invariant tcam_entries_resolve{points_at_fecs(tcam_entry, "fec")};

inline asic::Table port_range{"port_range", {"range_id"}};
inline asic::Table split_horizon_counter{"split_horizon_counter", {"entry_id"}};

}  // namespace hw

namespace setting {

inline Setting fp_disabled_stages{"fp_disabled_stages", 0, {0, INT64_MAX}};  // a bit for each stage
inline Setting missing_field_group{"missing_field_group", -1, {-1, INT32_MAX}};
inline Setting forbidden_field_group{"forbidden_field_group", -1, {-1, INT32_MAX}};
inline Setting range_checkers{"range_checkers", 24, {0, 255}};
// Where the keys of a family's ACL entries hold their L4 ports.
inline Setting ipv4_tcam_key_format{"ipv4_tcam_key_format", 0, {0, UINT8_MAX}};
inline Setting ipv6_tcam_key_format{"ipv6_tcam_key_format", 0, {0, UINT8_MAX}};

}  // namespace setting

// For the SDK functions of every area that has TCAM entries. An entry is found by its NPU and id, and answers only
// under the stage that it is in, and to the calls that name a group only under its group.
namespace tcam {

// Whether `length` bytes are the width of a data qualifier that the hardware knows, which a write or a read must name
// whole; any length is taken for the others.
bool is_width_of(uint32_t qualifier, uint32_t length);

// A qualifier's two values.
asic::Values match(std::string_view name, asic::Value value, asic::Value mask);
std::string_view mask_name(std::string_view name);

// The name of a data qualifier or an action that is known by its number alone, such as "action_0x74".
std::string_view numbered(std::string_view kind, uint32_t number);

// What names an entry beside its NPU and id.
struct Selector {
  uint32_t stage = 0;
  std::optional<uint32_t> group = std::nullopt;
};

// The entry, if it is what `selector` names; BCM_E_NOT_FOUND when it is not.
std::optional<asic::Values> find(const Selector& selector, uint32_t npu, uint32_t entry_id);
int check(const Selector& selector, uint32_t npu, uint32_t entry_id);

// Whether a check or the delete of a temporary entry, which name the field group by these key flags, reach an entry of
// `group`. The IPv6 and scale keys of an ingress group also cover its external or egress twin.
bool key_covers(uint32_t key_flags, uint32_t group);

// The entry waits for an install. `entry_id` is taken if it is free, and written on success.
int add(uint32_t stage, uint32_t npu, uint32_t group, const asic::Values& values, uint32_t& entry_id);
int install(const Selector& selector, uint32_t npu, uint32_t entry_id);
// Installs what waits in the groups, of every stage unless one is given.
int install_groups(uint32_t npu, std::initializer_list<uint32_t> groups, std::optional<uint32_t> stage = std::nullopt);
int remove(const Selector& selector, uint32_t npu, uint32_t entry_id);

// The entry that was last added with a non-zero `verify_mode`, while it is there.
uint32_t last_verify_entry(uint32_t npu);

// Bodies for SDK_CALL(...).run().
inline auto amends(uint32_t stage, uint32_t npu, uint32_t entry_id, const asic::Values& values) {
  return [=](const asic::Call&) {
    if (const int rc = check({.stage = stage}, npu, entry_id)) return rc;
    return hw::tcam_entry.write(asic::Mode::amend, npu, {entry_id}, values);
  };
}
inline auto installs(const Selector& selector, uint32_t npu, uint32_t entry_id) {
  return [=](const asic::Call&) { return install(selector, npu, entry_id); };
}
template <class... Groups>
auto installs_groups(uint32_t npu, Groups... groups) {
  return [=](const asic::Call&) { return install_groups(npu, {groups...}); };
}
inline auto removes(const Selector& selector, uint32_t npu, uint32_t entry_id) {
  return [=](const asic::Call&) { return remove(selector, npu, entry_id); };
}

}  // namespace tcam
