#include "asic/filter.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <set>
#include <unordered_map>

#include "sdk/acl.h"
#include "sdk/filter.h"

using namespace tcam;

namespace {

struct NpuState {
  std::unordered_map<uint32_t, uint32_t> group_of_waiting_entry;
  std::unordered_map<uint32_t, uint32_t> current_entry;  // by stage
  uint32_t last_verify_entry = no_filter_entry;
};
std::array<NpuState, max_npus> npus;

std::string_view lasting(std::string name) {
  static std::set<std::string> names;
  return *names.insert(std::move(name)).first;
}

uint64_t big_endian(const uint8_t* bytes, uint32_t length) {
  return std::accumulate(bytes, bytes + length, uint64_t{0},
                         [](uint64_t high, uint8_t low) { return high << 8 | low; });
}

}  // namespace

bool tcam::is_width_of(uint32_t qualifier, uint32_t length) {
  switch (qualifier) {
    case qualifier_acl_id:
    case qualifier_list_id:
    case qualifier_other_list_id:
    case qualifier_egress_dscp:
      return length == 1;
    case qualifier_egress_match:
      return length == 2;
    case qualifier_packet_length:
      return length == 4;
    default:
      return true;
  }
}

std::string_view tcam::mask_name(std::string_view name) { return lasting(std::string(name) + "_mask"); }

asic::Values tcam::match(std::string_view name, asic::Value value, asic::Value mask) {
  return {{name, std::move(value)}, {mask_name(name), std::move(mask)}};
}

std::string_view tcam::numbered(std::string_view kind, uint32_t number) {
  std::array<char, sizeof("_0xFFFFFFFF")> suffix;
  std::snprintf(suffix.data(), suffix.size(), "_0x%X", number);
  return lasting(std::string(kind) + suffix.data());
}

std::optional<asic::Values> tcam::find(const Selector& selector, uint32_t npu, uint32_t entry_id) {
  std::optional<asic::Values> entry = hw::tcam_entry.find(npu, {entry_id});
  if (!entry || entry->number("stage") != selector.stage) return std::nullopt;
  if (selector.group && entry->number("group") != *selector.group) return std::nullopt;
  return entry;
}

int tcam::check(const Selector& selector, uint32_t npu, uint32_t entry_id) {
  if (!asic::is_npu(npu)) return BCM_E_UNIT;
  return find(selector, npu, entry_id) ? BCM_E_NONE : BCM_E_NOT_FOUND;
}

bool tcam::key_covers(uint32_t key_flags, uint32_t group) {
  if (key_flags == group) return true;
  switch (group) {
    case group_ipv6_acl_external:
      return key_flags == group_ipv6_acl_ingress;
    case group_ipv6_acl_egress_gen1:
      return key_flags == group_ipv6_acl_egress;
    case group_of_scale_acl(/*is_ipv4=*/true, /*egress=*/true):
      return key_flags == group_of_scale_acl(/*is_ipv4=*/true, /*egress=*/false);
    case group_of_scale_acl(/*is_ipv4=*/false, /*egress=*/true):
      return key_flags == group_of_scale_acl(/*is_ipv4=*/false, /*egress=*/false);
    default:
      return false;
  }
}

// An id that is given and free is taken. One that is given and taken already is not reused: the second entry of an
// ECN counter pair is asked for with the first one's id, and gets an id of its own.
int tcam::add(uint32_t stage, uint32_t npu, uint32_t group, const asic::Values& values, uint32_t& entry_id) {
  uint32_t id = entry_id;
  if (id != 0 && id != no_filter_entry && !hw::tcam_entry.contains(npu, {id})) {
    hw::tcam_entry_ids.hold(npu, id);
  } else if (const int rc = hw::tcam_entry_ids.allocate(npu, {.tag = group}, id)) {
    return rc;
  }

  asic::Values entry{{"stage", stage}, {"group", group}, {"installed", false}};
  entry.merge(values);
  if (const int rc = hw::tcam_entry.write(asic::Mode::insert, npu, {id}, entry)) {
    hw::tcam_entry_ids.free_if_held(npu, id);
    return rc;
  }
  if (values.number("verify_mode") != 0) {
    npus[npu].last_verify_entry = id;
  } else {
    npus[npu].group_of_waiting_entry[id] = group;
  }
  entry_id = id;
  return BCM_E_NONE;
}

namespace {

int mark_installed(uint32_t npu, uint32_t entry_id) {
  if (const int rc = hw::tcam_entry.write(asic::Mode::amend, npu, {entry_id}, {{"installed", true}})) return rc;
  npus[npu].group_of_waiting_entry.erase(entry_id);
  return BCM_E_NONE;
}

}  // namespace

int tcam::install(const Selector& selector, uint32_t npu, uint32_t entry_id) {
  if (const int rc = check(selector, npu, entry_id)) return rc;
  return mark_installed(npu, entry_id);
}

int tcam::install_groups(uint32_t npu, std::initializer_list<uint32_t> groups, std::optional<uint32_t> stage) {
  if (!asic::is_npu(npu)) return BCM_E_UNIT;
  std::vector<uint32_t> due;
  for (const auto& [entry_id, group] : npus[npu].group_of_waiting_entry) {
    if (std::ranges::find(groups, group) == groups.end()) continue;
    if (!stage || hw::tcam_entry.find(npu, {entry_id}).value_or(asic::Values()).number("stage") == *stage) {
      due.push_back(entry_id);
    }
  }
  for (const uint32_t entry_id : due) mark_installed(npu, entry_id);
  return BCM_E_NONE;
}

int tcam::remove(const Selector& selector, uint32_t npu, uint32_t entry_id) {
  if (const int rc = check(selector, npu, entry_id)) return rc;
  if (const int rc = hw::tcam_entry.erase(npu, {entry_id})) return rc;
  npus[npu].group_of_waiting_entry.erase(entry_id);
  if (npus[npu].last_verify_entry == entry_id) npus[npu].last_verify_entry = no_filter_entry;
  return hw::tcam_entry_ids.covers(entry_id) ? hw::tcam_entry_ids.free(npu, entry_id) : BCM_E_NONE;
}

uint32_t tcam::last_verify_entry(uint32_t npu) {
  return asic::is_npu(npu) ? npus[npu].last_verify_entry : no_filter_entry;
}

bool dnx_filter_fp_enable(uint32_t stage) { return stage >= 64 || (setting::fp_disabled_stages >> stage & 1) == 0; }
bool dnx_pmf_field_group_exists(uint32_t /*npu*/, uint32_t group) { return group != setting::missing_field_group; }
bool dnx_pmf_is_field_group_allowed(uint32_t /*npu*/, uint32_t group) {
  return group != setting::forbidden_field_group;
}

int dnx_filter_field_entry_create(uint32_t stage, uint32_t npu, uint32_t group, uint32_t* entry_id) {
  return SDK_CALL(stage, npu, group, *entry_id).run([&](const asic::Call&) {
    const bool given = *entry_id != 0 && *entry_id != no_filter_entry;
    if (given && hw::tcam_entry.contains(npu, {*entry_id})) {
      // Only an entry of the same stage and group is reopened.
      if (!find({.stage = stage, .group = group}, npu, *entry_id)) return BCM_E_EXISTS;
    } else if (const int rc = add(stage, npu, group, {}, *entry_id)) {
      return rc;
    }
    npus[npu].current_entry[stage] = *entry_id;
    return BCM_E_NONE;
  });
}

// Only an installed entry is installed again: an update reopens the entry that its create installed.
int dnx_filter_field_entry_reinstall(uint32_t stage, uint32_t npu, uint32_t* entry_id) {
  return SDK_CALL(stage, npu, *entry_id).run([&](const asic::Call&) {
    const std::optional<asic::Values> entry = find({.stage = stage}, npu, *entry_id);
    if (!entry || entry->number("installed") == 0) return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
    return mark_installed(npu, *entry_id);
  });
}

int dnx_filter_field_entry_set_prio(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t priority) {
  return SDK_CALL(stage, npu, entry_id, priority).run(amends(stage, npu, entry_id, {{"priority", priority}}));
}

int dnx_filter_field_entry_install(uint32_t stage, uint32_t npu, uint32_t* entry_id, uint32_t flags) {
  return SDK_CALL(stage, npu, *entry_id, flags).run(installs({.stage = stage}, npu, *entry_id));
}

int dnx_filter_field_entry_delete(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t group) {
  return SDK_CALL(stage, npu, entry_id, group).run(removes({.stage = stage, .group = group}, npu, entry_id));
}

// In verify mode only a temporary entry goes, and otherwise only another.
int dnx_filter_field_entry_delete_v2(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t group,
                                     bool verify_mode) {
  return SDK_CALL(stage, npu, entry_id, group, verify_mode).run([&](const asic::Call&) {
    const std::optional<asic::Values> entry = find({.stage = stage}, npu, entry_id);
    if (!entry || !key_covers(group, entry->number("group")) || (entry->number("verify_mode") != 0) != verify_mode) {
      return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
    }
    return remove({.stage = stage}, npu, entry_id);
  });
}

int dnx_filter_field_entry_destroy(uint32_t stage, uint32_t npu, uint32_t entry_id) {
  return SDK_CALL(stage, npu, entry_id).run(removes({.stage = stage}, npu, entry_id));
}

int dnx_filter_field_group_install(uint32_t stage, uint32_t npu, uint32_t group) {
  return SDK_CALL(stage, npu, group).run([&](const asic::Call&) { return install_groups(npu, {group}, stage); });
}

int dnx_filter_cache_entries_increment(uint32_t stage, uint32_t npu, uint32_t group) {
  return SDK_CALL(stage, npu, group).succeed();
}

int dnx_filter_cache_entries_install(uint32_t stage, uint32_t npu, uint32_t group) {
  return SDK_CALL(stage, npu, group).run([&](const asic::Call&) { return install_groups(npu, {group}, stage); });
}

// The stages share the checkers, so a range may be deleted under another stage than it was made for.
int dnx_filter_create_port_range(uint32_t stage, uint32_t npu, uint32_t bounds, uint32_t direction,
                                 uint32_t* range_id) {
  const uint16_t low = bounds;
  const uint16_t high = bounds >> 16;
  return SDK_CALL(stage, npu, low, high, direction).run([&](const asic::Call& call) {
    if (low > high) return BCM_E_PARAM;
    for (uint32_t id = 1; id <= setting::range_checkers; ++id) {
      if (hw::port_range.contains(npu, {id})) continue;
      *range_id = id;
      return call.store(asic::Mode::insert, hw::port_range, npu, {id});
    }
    return BCM_E_RESOURCE;
  });
}

int dnx_filter_port_range_delete(uint32_t stage, uint32_t npu, uint32_t direction, uint32_t range_id) {
  return SDK_CALL(stage, npu, direction, range_id).run([&](const asic::Call&) {
    const std::optional<asic::Values> range = hw::port_range.find(npu, {range_id});
    if (range && range->number("direction") != direction) return BCM_E_NOT_FOUND;
    return hw::port_range.erase(npu, {range_id});
  });
}

int dnx_filter_program_data_qualifier(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t qualifier,
                                      const uint8_t* value_bytes, const uint8_t* mask_bytes, uint32_t length) {
  const uint64_t value = big_endian(value_bytes, length);
  const uint64_t mask = big_endian(mask_bytes, length);
  return SDK_CALL(stage, npu, entry_id, qualifier, value, mask, length).run([&](const asic::Call& call) {
    if (!is_width_of(qualifier, length)) return BCM_E_PARAM;
    return amends(stage, npu, entry_id, match(numbered("data", qualifier), value, mask))(call);
  });
}

int dnx_filter_program_Vrf(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t value, uint32_t mask) {
  return SDK_CALL(stage, npu, entry_id, value, mask).run(amends(stage, npu, entry_id, match("vrf", value, mask)));
}

int dnx_filter_program_src_ipv4_addr(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t value, uint32_t mask) {
  return SDK_CALL(stage, npu, entry_id, value, mask).run(amends(stage, npu, entry_id, match("src_ipv4", value, mask)));
}

int dnx_filter_program_dest_ipv4_addr(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t value, uint32_t mask) {
  return SDK_CALL(stage, npu, entry_id, value, mask).run(amends(stage, npu, entry_id, match("dst_ipv4", value, mask)));
}

int dnx_filter_program_src_ipv6_full_addr(uint32_t stage, uint32_t npu, uint32_t entry_id, const ipv6_bytes_t* value,
                                          const ipv6_bytes_t* mask) {
  return SDK_CALL(stage, npu, entry_id, *value, *mask)
      .run(amends(stage, npu, entry_id, match("src_ipv6", *value, *mask)));
}

int dnx_filter_program_dest_ipv6_full_addr(uint32_t stage, uint32_t npu, uint32_t entry_id, const ipv6_bytes_t* value,
                                           const ipv6_bytes_t* mask) {
  return SDK_CALL(stage, npu, entry_id, *value, *mask)
      .run(amends(stage, npu, entry_id, match("dst_ipv6", *value, *mask)));
}

int dnx_filter_program_fwd_ipv4_dscp(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t value, uint8_t mask) {
  return SDK_CALL(stage, npu, entry_id, value, mask).run(amends(stage, npu, entry_id, match("dscp", value, mask)));
}

int dnx_filter_program_fwd_ip6_traffic_class(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t value,
                                             uint8_t mask) {
  return SDK_CALL(stage, npu, entry_id, value, mask)
      .run(amends(stage, npu, entry_id, match("traffic_class", value, mask)));
}

int dnx_filter_program_fwd_src_L4_port(uint32_t stage, uint32_t npu, uint32_t entry_id, uint16_t value, uint16_t mask) {
  return SDK_CALL(stage, npu, entry_id, value, mask).run(amends(stage, npu, entry_id, match("src_port", value, mask)));
}

int dnx_filter_program_fwd_dest_L4_port(uint32_t stage, uint32_t npu, uint32_t entry_id, uint16_t value,
                                        uint16_t mask) {
  return SDK_CALL(stage, npu, entry_id, value, mask).run(amends(stage, npu, entry_id, match("dst_port", value, mask)));
}

int dnx_filter_program_fwd_tcp_flags(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t value, uint8_t mask) {
  return SDK_CALL(stage, npu, entry_id, value, mask).run(amends(stage, npu, entry_id, match("tcp_flags", value, mask)));
}

int dnx_filter_program_fwd_ip_proto(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t value, uint8_t mask,
                                    bool is_ipv4) {
  return SDK_CALL(stage, npu, entry_id, value, mask, is_ipv4)
      .run(amends(stage, npu, entry_id, match("protocol", value, mask)));
}

int dnx_filter_program_fwd_src_dst_L4_port(uint32_t stage, uint32_t npu, uint32_t entry_id, uint16_t src_port,
                                           uint16_t src_mask, uint16_t dst_port, uint16_t dst_mask) {
  return SDK_CALL(stage, npu, entry_id, src_port, src_mask, dst_port, dst_mask)
      .run(amends(
          stage, npu, entry_id,
          {{"src_port", src_port}, {"src_port_mask", src_mask}, {"dst_port", dst_port}, {"dst_port_mask", dst_mask}}));
}

int dnx_filter_program_fwd_ip_frag(uint32_t stage, uint32_t npu, uint32_t entry_id) {
  return SDK_CALL(stage, npu, entry_id).run(amends(stage, npu, entry_id, {{"fragment", ip_frag_not_first}}));
}

int dnx_filter_program_ip_nonfirst_frag(uint32_t stage, uint32_t npu, uint32_t entry_id, bool is_ipv4) {
  return SDK_CALL(stage, npu, entry_id, is_ipv4).run(amends(stage, npu, entry_id, {{"fragment", ip_frag_not_first}}));
}

int dnx_filter_program_ipv6_first_frag(uint32_t stage, uint32_t npu, uint32_t entry_id) {
  return SDK_CALL(stage, npu, entry_id).run(amends(stage, npu, entry_id, {{"first_fragment", true}}));
}

int dnx_filter_program_IpType(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t ip_type) {
  return SDK_CALL(stage, npu, entry_id, ip_type).run(amends(stage, npu, entry_id, {{"ip_type", ip_type}}));
}

int dnx_filter_program_ip_frag_first(uint32_t stage, uint32_t npu, uint32_t entry_id) {
  return SDK_CALL(stage, npu, entry_id).run(amends(stage, npu, entry_id, {{"first_fragment", 1}}));
}

int dnx_filter_program_port_var(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t value, uint32_t mask,
                                uint32_t flags) {
  return SDK_CALL(stage, npu, entry_id, value, mask, flags)
      .run(amends(stage, npu, entry_id, match("port_var", value, mask)));
}

int dnx_filter_program_vsi_profile(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t value, uint32_t mask) {
  return SDK_CALL(stage, npu, entry_id, value, mask)
      .run(amends(stage, npu, entry_id, match("vsi_profile", value, mask)));
}

int dnx_filter_program_fwd_L4_TT_hitbit(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t value,
                                        uint32_t mask) {
  return SDK_CALL(stage, npu, entry_id, value, mask).run(amends(stage, npu, entry_id, match("tt_hit", value, mask)));
}

int dnx_filter_program_kmrt_spi_var(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t spi, uint32_t mask) {
  return SDK_CALL(stage, npu, entry_id, spi, mask).run(amends(stage, npu, entry_id, match("spi", spi, mask)));
}

int dnx_filter_program_ip_proto(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t value, uint8_t mask,
                                uint32_t is_ipv4) {
  return SDK_CALL(stage, npu, entry_id, value, mask, is_ipv4)
      .run(amends(stage, npu, entry_id, match("protocol", value, mask)));
}

int dnx_filter_program_fwd_dest_compid(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t compid) {
  return SDK_CALL(stage, npu, entry_id, compid).run(amends(stage, npu, entry_id, {{"dest_compid", compid}}));
}

int dnx_filter_program_fwd_src_ipv4_addr(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t value,
                                         uint32_t mask) {
  return SDK_CALL(stage, npu, entry_id, value, mask).run(amends(stage, npu, entry_id, match("src_ipv4", value, mask)));
}

int dnx_filter_program_fwd_dest_ipv4_addr(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t value,
                                          uint32_t mask) {
  return SDK_CALL(stage, npu, entry_id, value, mask).run(amends(stage, npu, entry_id, match("dst_ipv4", value, mask)));
}

int dnx_filter_program_qual_FwdSrcIp6(uint32_t stage, uint32_t npu, uint32_t entry_id, const ipv6_bytes_t* value,
                                      const ipv6_bytes_t* mask) {
  return SDK_CALL(stage, npu, entry_id, *value, *mask)
      .run(amends(stage, npu, entry_id, match("src_ipv6", *value, *mask)));
}

int dnx_filter_program_src_dst_ipv6_full_addr(uint32_t stage, uint32_t npu, uint32_t entry_id,
                                              const ipv6_bytes_t* value, const ipv6_bytes_t* mask, uint32_t is_source) {
  return SDK_CALL(stage, npu, entry_id, *value, *mask, is_source)
      .run(amends(stage, npu, entry_id, match(is_source != 0 ? "src_ipv6" : "dst_ipv6", *value, *mask)));
}

int dnx_filter_program_ttl_match(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t value, uint8_t mask,
                                 uint32_t is_ipv4) {
  return SDK_CALL(stage, npu, entry_id, value, mask, is_ipv4)
      .run(amends(stage, npu, entry_id, match("ttl", value, mask)));
}

int dnx_filter_program_global_in_lif(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t in_lif, uint32_t mask) {
  return SDK_CALL(stage, npu, entry_id, in_lif, mask).run(amends(stage, npu, entry_id, match("in_lif", in_lif, mask)));
}

int dnx_filter_program_VrfVal(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t vrf) {
  return SDK_CALL(stage, npu, entry_id, vrf).run(amends(stage, npu, entry_id, {{"vrf", vrf}}));
}

int dnx_filter_program_EtherType(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t ether_type, uint32_t mask) {
  return SDK_CALL(stage, npu, entry_id, ether_type, mask)
      .run(amends(stage, npu, entry_id, match("ether_type", ether_type, mask)));
}

int dnx_filter_program_EtherFormat(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t format, uint32_t mask) {
  return SDK_CALL(stage, npu, entry_id, format, mask)
      .run(amends(stage, npu, entry_id, match("ether_format", format, mask)));
}

int dnx_filter_program_SrcTmPort(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t port, uint32_t mask) {
  return SDK_CALL(stage, npu, entry_id, port, mask).run(amends(stage, npu, entry_id, match("src_tm_port", port, mask)));
}

// Of the second generation's name, but the ARP entry of an L2-protocol punt policy is written with it on both.
int dnx_j2_pmf_entry_data_qual_add(uint32_t stage, uint32_t npu, uint32_t qualifier, const uint8_t* value_bytes,
                                   const uint8_t* mask_bytes, uint32_t length) {
  return SDK_CALL(stage, npu, qualifier, length).run([&](const asic::Call&) {
    if (!asic::is_npu(npu)) return BCM_E_UNIT;
    const auto current = npus[npu].current_entry.find(stage);
    if (current == npus[npu].current_entry.end()) return BCM_E_NOT_FOUND;
    const std::string_view name = numbered("data", qualifier);
    return hw::tcam_entry.write(asic::Mode::amend, npu, {current->second},
                                match(name, big_endian(value_bytes, length), big_endian(mask_bytes, length)));
  });
}

int dnx_filter_program_inhdr_L4_src_dst_port(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t reserved_1,
                                             uint32_t reserved_2, uint32_t has_src, uint16_t src_value,
                                             uint16_t src_mask, uint32_t has_dst, uint16_t dst_value,
                                             uint16_t dst_mask) {
  asic::Values values;
  if (has_src != 0) values.merge(match("src_port", src_value, src_mask));
  if (has_dst != 0) values.merge(match("dst_port", dst_value, dst_mask));
  return SDK_CALL(stage, npu, entry_id, reserved_1, reserved_2, has_src, src_value, src_mask, has_dst, dst_value,
                  dst_mask)
      .run(amends(stage, npu, entry_id, values));
}

int dnx_filter_program_ip6_traffic_class(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t value, uint8_t mask) {
  return SDK_CALL(stage, npu, entry_id, value, mask).run(amends(stage, npu, entry_id, match("tos", value, mask)));
}

int dnx_filter_program_ipv4_dscp(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t value, uint8_t mask) {
  return SDK_CALL(stage, npu, entry_id, value, mask).run(amends(stage, npu, entry_id, match("tos", value, mask)));
}

int dnx_filter_program_tos(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t value, uint8_t mask) {
  return SDK_CALL(stage, npu, entry_id, value, mask).run(amends(stage, npu, entry_id, match("tos", value, mask)));
}

int dnx_filter_program_ingress_mirror_action(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t mirror_gport) {
  return SDK_CALL(stage, npu, entry_id, mirror_gport).run(amends(stage, npu, entry_id, {{"mirror", mirror_gport}}));
}

int dnx_filter_program_l3_switch_action(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t fec_id) {
  return SDK_CALL(stage, npu, entry_id, fec_id).run(amends(stage, npu, entry_id, {{"fec", fec_id}}));
}

int dnx_filter_program_tm_port_var(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t value, uint32_t mask) {
  return SDK_CALL(stage, npu, entry_id, value, mask)
      .run(amends(stage, npu, entry_id, match("tm_port_var", value, mask)));
}

int dnx_filter_program_srcport(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t reserved_1,
                               uint32_t reserved_2, uint32_t port, uint32_t mask) {
  return SDK_CALL(stage, npu, entry_id, reserved_1, reserved_2, port, mask)
      .run(amends(stage, npu, entry_id, match("src_port", port, mask)));
}

int dnx_filter_program_dstport(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t reserved_1,
                               uint32_t reserved_2, uint32_t port, uint32_t mask) {
  return SDK_CALL(stage, npu, entry_id, reserved_1, reserved_2, port, mask)
      .run(amends(stage, npu, entry_id, match("dst_port", port, mask)));
}

int dnx_filter_program_global_in_lif_1(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t in_lif,
                                       uint32_t mask) {
  return SDK_CALL(stage, npu, entry_id, in_lif, mask).run(amends(stage, npu, entry_id, match("in_lif", in_lif, mask)));
}

int dnx_filter_program_invalid_next_action(uint32_t stage, uint32_t npu, uint32_t entry_id) {
  return SDK_CALL(stage, npu, entry_id).run(amends(stage, npu, entry_id, {{"invalid_next", 1}}));
}

uint32_t dnx_filter_get_filter_lag_mask() { return 0x3FF; }

int dnx_filter_program_qualifier_LayerRecordType(uint32_t stage, uint32_t npu, uint32_t record_type, uint32_t value,
                                                 uint32_t mask) {
  return SDK_CALL(stage, npu, record_type, value, mask).run([&](const asic::Call&) {
    if (!asic::is_npu(npu)) return BCM_E_UNIT;
    const auto current = npus[npu].current_entry.find(stage);
    if (current == npus[npu].current_entry.end()) return BCM_E_NOT_FOUND;
    asic::Values values = match("layer_record", value, mask);
    values.set("layer_record_type", record_type);
    return hw::tcam_entry.write(asic::Mode::amend, npu, {current->second}, values);
  });
}

int dnx_filter_program_trap_action(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t trap_gport,
                                   uint32_t strength) {
  return SDK_CALL(stage, npu, entry_id, trap_gport, strength)
      .run(amends(stage, npu, entry_id, {{"trap", trap_gport}, {"trap_strength", strength}}));
}

int dnx_filter_program_stats(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t kind, uint32_t stats_id) {
  return SDK_CALL(stage, npu, entry_id, kind, stats_id).run(amends(stage, npu, entry_id, {{"counter", stats_id}}));
}

int dnx_filter_program_meter_action(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t kind, uint32_t meter) {
  return SDK_CALL(stage, npu, entry_id, kind, meter).run(amends(stage, npu, entry_id, {{"meter", meter}}));
}

int dnx_filter_program_prio_int_action(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t traffic_class) {
  return SDK_CALL(stage, npu, entry_id, traffic_class)
      .run(amends(stage, npu, entry_id, {{"traffic_class", traffic_class}}));
}

int dnx_filter_program_user_header_1(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t value, uint32_t mask) {
  return SDK_CALL(stage, npu, entry_id, value, mask)
      .run(amends(stage, npu, entry_id, match("user_header_1", value, mask)));
}

int dnx_filter_program_dstport_ext(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t port, uint32_t mask) {
  return SDK_CALL(stage, npu, entry_id, port, mask)
      .run(amends(stage, npu, entry_id, match("dst_port_ext", port, mask)));
}

int dnx_filter_program_action(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t action, uint32_t value,
                              uint32_t second_value) {
  return SDK_CALL(stage, npu, entry_id, action, value, second_value)
      .run(amends(stage, npu, entry_id, {{numbered("action", action), value}}));
}
