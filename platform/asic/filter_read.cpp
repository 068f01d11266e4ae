// Reads TCAM entries back, in the form in which the hardware reports them.

#include <algorithm>

#include <arpa/inet.h>

#include "asic/filter.h"
#include "sdk/acl.h"
#include "sdk/filter.h"

namespace {

template <std::integral Number>
void hand_out(const asic::Value& held, Number* out) {
  *out = held.number();
}

void hand_out(const asic::Value& held, ipv6_bytes_t* out) { inet_pton(AF_INET6, held.notation().c_str(), out->data()); }

// Reads name an ACL's egress stage by its ingress one: the two share their keys.
uint32_t read_stage(uint32_t stage) {
  switch (stage) {
    case stage_ipv4_acl_egress:
      return stage_ipv4_acl_ingress;
    case stage_ipv6_acl_egress:
      return stage_ipv6_acl_ingress;
    default:
      return stage;
  }
}

// The entry as a read names it: nothing when it is not there.
std::optional<asic::Values> entry_of(uint32_t stage, uint32_t npu, uint32_t entry_id) {
  std::optional<asic::Values> entry = hw::tcam_entry.find(npu, {entry_id});
  if (!entry || read_stage(entry->number("stage")) != stage) return std::nullopt;
  return entry;
}

// What a read answers for a qualifier that the entry does not have. The qualifiers that every key of their group has
// are not found; the others are not configured in the entry.
enum class Missing : uint8_t { not_found, unconfigured };

int missing(Missing kind) { return kind == Missing::not_found ? BCM_E_NOT_FOUND : BCM_E_CONFIG; }

template <class T>
int read(const asic::Values& entry, std::string_view name, T* value, T* mask = nullptr,
         Missing kind = Missing::unconfigured) {
  if (entry.find(name) == nullptr) return missing(kind);
  hand_out(entry[name], value);
  if (mask != nullptr) hand_out(entry[tcam::mask_name(name)], mask);
  return BCM_E_NONE;
}

template <class T>
auto reads(uint32_t stage, uint32_t npu, uint32_t entry_id, std::string_view name, T* value, T* mask = nullptr,
           Missing kind = Missing::unconfigured) {
  return [=](const asic::Call&) {
    const std::optional<asic::Values> entry = entry_of(stage, npu, entry_id);
    return entry ? read(*entry, name, value, mask, kind) : BCM_E_NOT_FOUND;
  };
}

int read_data(const asic::Values& entry, uint32_t qualifier, uint64_t& value, uint64_t& mask) {
  int rc = BCM_E_NONE;
  switch (qualifier) {
    case qualifier_acl_id:  // without the bit that ingress entries have below it
      rc = read(entry, "acl_id", &value, static_cast<uint64_t*>(nullptr), Missing::not_found);
      value >>= 1;
      mask = 0xFF;
      return rc;
    case qualifier_list_id:
    case qualifier_other_list_id:
      mask = 0xFF;
      return read(entry, "list_id", &value);
    case qualifier_egress_dscp:
      rc = read(entry, "traffic_class", &value, &mask);
      value >>= 2;
      mask >>= 2;
      return rc;
    case qualifier_packet_length:
      return read(entry, "packet_length", &value, &mask);
    case qualifier_egress_match:
      return read(entry, "egress_match", &value, &mask);
    default:
      return read(entry, tcam::numbered("data", qualifier), &value, &mask);
  }
}

int read_action(const asic::Values& entry, uint32_t action, uint32_t& value) {
  const auto present_if = [](bool present) { return present ? BCM_E_NONE : missing(Missing::unconfigured); };
  const int64_t ace_action = entry.number("ace_action", /*otherwise=*/-1);
  switch (action) {
    case action_drop:
      return present_if(ace_action == ace_deny);
    case action_egress_permit:  // with the value that the entry was given, which is 0 unless changed
      value = entry.number(tcam::numbered("action", action));
      return present_if(ace_action == ace_permit);
    case action_special:
      return present_if(entry.number("special_action") != 0);
    case action_redirect:  // a redirect into a VRF is another action
      if (ace_action != ace_deny && entry.number("forward_action") == forward_to_next_hop) {
        return read(entry, "fec", &value);
      }
      return present_if(ace_action == ace_deny);
    case action_src_port_result:
    case action_src_prefix_result:
    case action_dst_prefix_result:
      return read(entry, "result", &value);
    default:
      return read(entry, tcam::numbered("action", action), &value);
  }
}

// A temporary entry is never installed, counted or policed, and may sit in another group.
bool is_compared(std::string_view name) {
  static const asic::Names left_out{"entry_id", "group",        "installed",  "verify_mode", "counter",
                                    "stats_id", "stats_egress", "policer_id", "exem_id"};
  return std::ranges::find(left_out, name) == left_out.end();
}

bool has_all_of(const asic::Values& entry, const asic::Values& other) {
  return std::ranges::all_of(other, [&](const asic::Values::Named& named) {
    const asic::Value* value = entry.find(named.first);
    return !is_compared(named.first) || (value != nullptr && *value == named.second);
  });
}

// Whether a temporary entry and the entry that it is compared with are those that a check names.
bool are_compared(const std::optional<asic::Values>& entry, const std::optional<asic::Values>& twin,
                  uint32_t key_flags) {
  return entry && twin && entry->number("verify_mode") == 0 && tcam::key_covers(key_flags, entry->number("group")) &&
         tcam::key_covers(key_flags, twin->number("group"));
}

// The L4 ports sit where the key format flag of the family and the direction of the entry put them; IPv6 keys have
// them in one place for both directions, which is read as ingress.
bool is_port_layout_of(const asic::Values& entry, uint32_t direction, uint8_t tcam_key) {
  const bool is_ipv4 = read_stage(entry.number("stage")) == stage_ipv4_acl_ingress;
  const uint32_t format = is_ipv4 ? setting::ipv4_tcam_key_format : setting::ipv6_tcam_key_format;
  const uint32_t entry_direction = entry.number("stage") == stage_ipv4_acl_egress ? 1 : 0;
  return tcam_key == format && direction == entry_direction;
}

}  // namespace

int dnx_filter_verify_fp_entry(uint32_t group, uint32_t npu, uint32_t entry_id) {
  return SDK_CALL(group, npu, entry_id).run([&](const asic::Call&) {
    const std::optional<asic::Values> entry = hw::tcam_entry.find(npu, {entry_id});
    std::optional<asic::Values> expected = hw::tcam_entry.find(npu, {tcam::last_verify_entry(npu)});
    if (!are_compared(entry, expected, group)) return BCM_E_NOT_FOUND;
    // The temporary twin of an external IPv6 entry is in the internal TCAM, whose priorities run the other way.
    if (entry->number("group") == group_ipv6_acl_external) expected->set("priority", entry->number("priority"));
    return has_all_of(*entry, *expected) && has_all_of(*expected, *entry) ? BCM_E_NONE : BCM_E_FAIL;
  });
}

// The priority is in every entry.
int dnx_filter_entry_prio_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t* priority) {
  return SDK_CALL(stage, npu, entry_id).run(reads(stage, npu, entry_id, "priority", priority));
}

int dnx_filter_IpFrag_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t* fragment) {
  return SDK_CALL(stage, npu, entry_id).run(reads(stage, npu, entry_id, "fragment", fragment));
}

int dnx_filter_inhdr_L4_src_dst_port_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t direction,
                                         uint8_t tcam_key, uint16_t* src_port, uint16_t* src_mask, uint16_t* dst_port,
                                         uint16_t* dst_mask) {
  return SDK_CALL(stage, npu, entry_id, direction, tcam_key).run([&](const asic::Call&) {
    const std::optional<asic::Values> entry = entry_of(stage, npu, entry_id);
    if (!entry) return BCM_E_NOT_FOUND;
    if (!is_port_layout_of(*entry, direction, tcam_key)) return BCM_E_PARAM;
    return src_port != nullptr ? read(*entry, "src_port", src_port, src_mask)
                               : read(*entry, "dst_port", dst_port, dst_mask);
  });
}

// An entry without a range has none present.
int dnx_filter_RangeCheck_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t max_ranges, uint32_t* range_id,
                              uint32_t* inverted, uint32_t* present) {
  return SDK_CALL(stage, npu, entry_id, max_ranges).run([&](const asic::Call&) {
    *range_id = *inverted = *present = 0;
    const std::optional<asic::Values> entry = entry_of(stage, npu, entry_id);
    if (!entry) return BCM_E_NOT_FOUND;
    for (const std::string_view name : {"src_range_id", "dst_range_id"}) {
      if (entry->find(name) == nullptr) continue;
      *range_id = entry->number(name);
      *present = 1;
      break;
    }
    return BCM_E_NONE;
  });
}

int dnx_filter_qualify_data_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t qualifier, uint32_t length,
                                uint8_t* value_bytes, uint8_t* mask_bytes, uint32_t* length_read) {
  return SDK_CALL(stage, npu, entry_id, qualifier, length).run([&](const asic::Call&) {
    uint64_t value = 0;
    uint64_t mask = 0;
    const std::optional<asic::Values> entry = entry_of(stage, npu, entry_id);
    if (!entry) return BCM_E_NOT_FOUND;
    if (!tcam::is_width_of(qualifier, length)) return BCM_E_PARAM;
    if (const int rc = read_data(*entry, qualifier, value, mask)) return rc;
    for (uint32_t i = length; i-- > 0; value >>= 8, mask >>= 8) {
      value_bytes[i] = value;
      mask_bytes[i] = mask;
    }
    *length_read = length;
    return BCM_E_NONE;
  });
}

int dnx_filter_action_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t action, uint32_t* value,
                          uint32_t* second_value) {
  return SDK_CALL(stage, npu, entry_id, action).run([&](const asic::Call&) {
    *value = *second_value = 0;
    const std::optional<asic::Values> entry = entry_of(stage, npu, entry_id);
    return entry ? read_action(*entry, action, *value) : BCM_E_NOT_FOUND;
  });
}

// The protocol is in every IPv4 key.
int dnx_filter_IpProtocol_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t* value, uint8_t* mask) {
  return SDK_CALL(stage, npu, entry_id).run(reads(stage, npu, entry_id, "protocol", value, mask, Missing::not_found));
}

int dnx_filter_Ip6NextHeader_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t* value, uint8_t* mask) {
  return SDK_CALL(stage, npu, entry_id).run(reads(stage, npu, entry_id, "protocol", value, mask));
}

int dnx_filter_TcpControl_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t* value, uint8_t* mask) {
  return SDK_CALL(stage, npu, entry_id).run(reads(stage, npu, entry_id, "tcp_flags", value, mask));
}

int dnx_filter_DSCP_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t* value, uint8_t* mask) {
  return SDK_CALL(stage, npu, entry_id).run(reads(stage, npu, entry_id, "dscp", value, mask));
}

int dnx_filter_SrcIp_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t* value, uint32_t* mask) {
  return SDK_CALL(stage, npu, entry_id).run(reads(stage, npu, entry_id, "src_ipv4", value, mask));
}

int dnx_filter_DstIp_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t* value, uint32_t* mask) {
  return SDK_CALL(stage, npu, entry_id).run(reads(stage, npu, entry_id, "dst_ipv4", value, mask));
}

int dnx_filter_FwdSrcIp_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t* value, uint32_t* mask) {
  return SDK_CALL(stage, npu, entry_id).run(reads(stage, npu, entry_id, "src_ipv4", value, mask));
}

int dnx_filter_FwdDstIp_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t* value, uint32_t* mask) {
  return SDK_CALL(stage, npu, entry_id).run(reads(stage, npu, entry_id, "dst_ipv4", value, mask));
}

int dnx_filter_SrcIp6_get(uint32_t stage, uint32_t npu, uint32_t entry_id, ipv6_bytes_t* value, ipv6_bytes_t* mask) {
  return SDK_CALL(stage, npu, entry_id).run(reads(stage, npu, entry_id, "src_ipv6", value, mask));
}

int dnx_filter_DstIp6_get(uint32_t stage, uint32_t npu, uint32_t entry_id, ipv6_bytes_t* value, ipv6_bytes_t* mask) {
  return SDK_CALL(stage, npu, entry_id).run(reads(stage, npu, entry_id, "dst_ipv6", value, mask));
}

int dnx_filter_FwdL4SrcPort_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint16_t* value, uint16_t* mask) {
  return SDK_CALL(stage, npu, entry_id).run(reads(stage, npu, entry_id, "src_port", value, mask));
}
