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

// An entry that does not exist has nothing.
asic::Values entry_of(uint32_t npu, uint32_t entry_id) {
  return hw::tcam_entry.find(npu, {entry_id}).value_or(asic::Values());
}

template <class T>
int read(const asic::Values& entry, std::string_view name, T* value, T* mask = nullptr) {
  if (entry.find(name) == nullptr) return BCM_E_NOT_FOUND;
  hand_out(entry[name], value);
  if (mask != nullptr) hand_out(entry[tcam::mask_name(name)], mask);
  return BCM_E_NONE;
}

template <class T>
auto reads(uint32_t npu, uint32_t entry_id, std::string_view name, T* value, T* mask = nullptr) {
  return [=](const asic::Call&) { return read(entry_of(npu, entry_id), name, value, mask); };
}

int read_data(const asic::Values& entry, uint32_t qualifier, uint64_t& value, uint64_t& mask) {
  int rc = BCM_E_NONE;
  switch (qualifier) {
    case qualifier_acl_id:  // without the bit that ingress entries have below it
      rc = read(entry, "acl_id", &value);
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
  const auto present_if = [](bool present) { return present ? BCM_E_NONE : BCM_E_NOT_FOUND; };
  const int64_t ace_action = entry.number("ace_action", /*otherwise=*/-1);
  switch (action) {
    case action_drop:
      return present_if(ace_action == ace_deny);
    case action_egress_permit:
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
  static const asic::Names left_out{"entry_id", "group",    "installed",  "verify_mode",
                                    "counter",  "stats_id", "policer_id", "exem_id"};
  return std::ranges::find(left_out, name) == left_out.end();
}

bool has_all_of(const asic::Values& entry, const asic::Values& other) {
  return std::ranges::all_of(other, [&](const asic::Values::Named& named) {
    const asic::Value* value = entry.find(named.first);
    return !is_compared(named.first) || (value != nullptr && *value == named.second);
  });
}

}  // namespace

int dnx_filter_verify_fp_entry(uint32_t group, uint32_t npu, uint32_t entry_id) {
  return SDK_CALL(group, npu, entry_id).run([&](const asic::Call&) {
    const std::optional<asic::Values> entry = hw::tcam_entry.find(npu, {entry_id});
    std::optional<asic::Values> expected = hw::tcam_entry.find(npu, {tcam::last_verify_entry(npu)});
    if (!entry || !expected) return BCM_E_NOT_FOUND;
    // The temporary twin of an external IPv6 entry is in the internal TCAM, whose priorities run the other way.
    if (entry->number("group") == group_ipv6_acl_external) expected->set("priority", entry->number("priority"));
    return has_all_of(*entry, *expected) && has_all_of(*expected, *entry) ? BCM_E_NONE : BCM_E_FAIL;
  });
}

int dnx_filter_entry_prio_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t* priority) {
  return SDK_CALL(stage, npu, entry_id).run(reads(npu, entry_id, "priority", priority));
}

int dnx_filter_IpFrag_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t* fragment) {
  return SDK_CALL(stage, npu, entry_id).run(reads(npu, entry_id, "fragment", fragment));
}

int dnx_filter_inhdr_L4_src_dst_port_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t direction,
                                         uint8_t tcam_key, uint16_t* src_port, uint16_t* src_mask, uint16_t* dst_port,
                                         uint16_t* dst_mask) {
  return SDK_CALL(stage, npu, entry_id, direction, tcam_key)
      .run(src_port != nullptr ? reads(npu, entry_id, "src_port", src_port, src_mask)
                               : reads(npu, entry_id, "dst_port", dst_port, dst_mask));
}

int dnx_filter_RangeCheck_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t max_ranges, uint32_t* range_id,
                              uint32_t* inverted, uint32_t* present) {
  return SDK_CALL(stage, npu, entry_id, max_ranges).run([&](const asic::Call&) {
    const asic::Values entry = entry_of(npu, entry_id);
    const int rc = read(entry, entry.find("src_range_id") != nullptr ? "src_range_id" : "dst_range_id", range_id);
    *inverted = 0;
    *present = rc == BCM_E_NONE;
    return rc;
  });
}

int dnx_filter_qualify_data_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t qualifier, uint32_t length,
                                uint8_t* value_bytes, uint8_t* mask_bytes, uint32_t* length_read) {
  return SDK_CALL(stage, npu, entry_id, qualifier, length).run([&](const asic::Call&) {
    uint64_t value = 0;
    uint64_t mask = 0;
    if (const int rc = read_data(entry_of(npu, entry_id), qualifier, value, mask)) return rc;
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
    return read_action(entry_of(npu, entry_id), action, *value);
  });
}

int dnx_filter_IpProtocol_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t* value, uint8_t* mask) {
  return SDK_CALL(stage, npu, entry_id).run(reads(npu, entry_id, "protocol", value, mask));
}

int dnx_filter_Ip6NextHeader_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t* value, uint8_t* mask) {
  return SDK_CALL(stage, npu, entry_id).run(reads(npu, entry_id, "protocol", value, mask));
}

int dnx_filter_TcpControl_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t* value, uint8_t* mask) {
  return SDK_CALL(stage, npu, entry_id).run(reads(npu, entry_id, "tcp_flags", value, mask));
}

int dnx_filter_DSCP_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint8_t* value, uint8_t* mask) {
  return SDK_CALL(stage, npu, entry_id).run(reads(npu, entry_id, "dscp", value, mask));
}

int dnx_filter_SrcIp_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t* value, uint32_t* mask) {
  return SDK_CALL(stage, npu, entry_id).run(reads(npu, entry_id, "src_ipv4", value, mask));
}

int dnx_filter_DstIp_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t* value, uint32_t* mask) {
  return SDK_CALL(stage, npu, entry_id).run(reads(npu, entry_id, "dst_ipv4", value, mask));
}

int dnx_filter_FwdSrcIp_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t* value, uint32_t* mask) {
  return SDK_CALL(stage, npu, entry_id).run(reads(npu, entry_id, "src_ipv4", value, mask));
}

int dnx_filter_FwdDstIp_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint32_t* value, uint32_t* mask) {
  return SDK_CALL(stage, npu, entry_id).run(reads(npu, entry_id, "dst_ipv4", value, mask));
}

int dnx_filter_SrcIp6_get(uint32_t stage, uint32_t npu, uint32_t entry_id, ipv6_bytes_t* value, ipv6_bytes_t* mask) {
  return SDK_CALL(stage, npu, entry_id).run(reads(npu, entry_id, "src_ipv6", value, mask));
}

int dnx_filter_DstIp6_get(uint32_t stage, uint32_t npu, uint32_t entry_id, ipv6_bytes_t* value, ipv6_bytes_t* mask) {
  return SDK_CALL(stage, npu, entry_id).run(reads(npu, entry_id, "dst_ipv6", value, mask));
}

int dnx_filter_FwdL4SrcPort_get(uint32_t stage, uint32_t npu, uint32_t entry_id, uint16_t* value, uint16_t* mask) {
  return SDK_CALL(stage, npu, entry_id).run(reads(npu, entry_id, "src_port", value, mask));
}
