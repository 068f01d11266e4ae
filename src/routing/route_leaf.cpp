/*
 * Writes and deletes single prefixes through the SDK, chooses the hardware table for a prefix, and
 * words the message that tells the operator of a failure. The leaf functions only hand back the
 * SDK's result; reporting it is a separate call with the same leaf. The table choice rests partly
 * on settings that are read once and kept, in exported globals for IPv4 and in function statics
 * for IPv6. `read_lsr_settings` has to succeed before `ipv4_route_table` can see the LSR setting,
 * while `ipv6_route_table` reads its own on first use.
 */
#include "routing/route_leaf.h"

#include <cstdio>
#include <string>

#include <arpa/inet.h>

#include "common/message.h"
#include "common/objects.h"
#include "common/trace.h"
#include "services/config.h"
#include "tables/global.h"
#include "vog/core.h"

// Nonzero once the two settings below have been read. Until then both are 0, which counts as not
// optimised.
uint32_t G_tuk_global_get_called = 0;
uint32_t G_mpls_push_label_lsr_optimized = 0;
uint32_t G_mpls_push_bgp_sr_lsr_optimized = 0;

namespace {

// In the order of `LeafAction`.
constexpr const char* ipv4_failure_formats[] = {
    "IPv4 route %s/%d insert to hardware failed for NPU# %d, Error code - %s(%#x),%d",
    "IPv4 route %s/%d update to hardware failed for NPU# %d, Error code - %s(%#x),%d",
    "IPv4 route %s/%d delete from hardware failed for NPU# %d, Error code - %s(%#x),%d",
};
constexpr const char* ipv6_failure_formats[] = {
    "IPv6 route %s, mask %s insert to hardware failed in NPU# %d, Error code - %s(%d),%d",
    "IPv6 route %s, mask %s update to hardware failed in NPU# %d, Error code - %s(%d),%d",
    "IPv6 route %s, mask %s delete from hardware failed in NPU# %d, Error code - %s(%d),%d",
};

// The callers pass a parent argument in either case, 0 when there is none. Without this suffix the
// format has no conversion for it, and it is not printed.
std::string with_parent(const std::string& format, std::optional<uint32_t> parent_trans) {
  return parent_trans ? format + ",parent,%d" : format;
}

// Eight groups of four digits, without zero compression. The framework holds each word of an IPv6 field in host order
// already, so the texts of both route models print the words as they are.
std::array<char, 41> full_text(const ipv6_addr_t& address, Ipv6TextBuffers::Pieces& pieces) {
  // A first word of 0x20010db8 gives "2001:0db8", nine characters and the terminator, which fill
  // the piece of 10. The later pieces have a leading colon and so need 11.
  std::snprintf(pieces.first.data(), pieces.first.size(), "%04x:%04x", address[0] >> 16, address[0] & 0xFFFF);
  for (size_t word = 1; word < address.size(); ++word) {
    std::array<char, 11>& piece = pieces.others[word - 1];
    std::snprintf(piece.data(), piece.size(), ":%04x:%04x", address[word] >> 16, address[word] & 0xFFFF);
  }
  std::array<char, 41> text;
  // One piece of 9 and three of 10 characters make 39, which fits in 41 with the terminator. The
  // text is returned by value, while the pieces stay in the caller's buffers.
  std::snprintf(text.data(), text.size(), "%s%s%s%s", pieces.first.data(), pieces.others[0].data(),
                pieces.others[1].data(), pieces.others[2].data());
  return text;
}

// The external TCAMs of these types have room for every prefix of both families.
bool has_large_external_tcam(uint32_t npu) {
  const uint32_t type = fia_hal_get_tcam_type(npu);
  return type == 2 || type == 3;
}

struct Ipv6RouteSettings {
  bool mac_learn_workaround;
  bool external_tcam;
  bool first_asic;
};

// The statics are set on the first call and never again, so a later change of a property has no
// effect. The workaround property is read from NPU 0 and applied to every NPU.
Ipv6RouteSettings ipv6_route_settings() {
  static const bool mac_learn_workaround =
      dnxsdk_soc_property_get(/*npu=*/0, "custom_feature_opportunistic_mac_learn_war", /*otherwise=*/0) != 0;
  static const bool external_tcam = dnxsdk_running_with_external_tcam();
  static const bool first_asic = is_asic_type_jericho() == 1;
  return {mac_learn_workaround, external_tcam, first_asic};
}

template <class Block>
bool make_prefix_lengths(void** block, uint32_t* size, const char* enable_property, const char* length_property) {
  // The caller's pointer is set even when the allocation fails, and is then null.
  auto* lengths = static_cast<Block*>(vog_shm_calloc(1, sizeof(Block)));
  *block = lengths;
  if (lengths == nullptr) return false;

  lengths->rpf_prefixes_enabled = dnxsdk_soc_property_get(/*npu=*/0, enable_property, /*otherwise=*/0);
  // The per-length properties are read only when the feature is enabled. The array has one entry
  // more than the longest prefix, so the loop covers length 0 up to and including 32 or 128.
  for (int length = 0; lengths->rpf_prefixes_enabled != 0 && length < std::ssize(lengths->rpf_prefixes); ++length) {
    std::array<char, 100> name;
    std::snprintf(name.data(), name.size(), length_property, length);
    lengths->rpf_prefixes[length] = dnxsdk_soc_property_get(/*npu=*/0, name.data(), /*otherwise=*/0);
  }
  *size = sizeof(Block);
  return true;
}

}  // namespace

int write_leaf(const Ipv4Leaf& leaf, bool replace) {
  return dnxsdk_l3_ipv4_leaf_create(leaf.trans, leaf.npu, ntohl(leaf.address), ntohl(leaf.mask), leaf.vrf,
                                    leaf.destination, leaf.trap_code, replace, leaf.forward_class, leaf.flags,
                                    leaf.out_label, leaf.route_class, leaf.dest_compid, leaf.attr_1, leaf.attr_2);
}

// Address and mask go in as pointers into the leaf. The leaf's `flags` are not passed for IPv6,
// and the out label comes later in the argument list than for IPv4.
int write_leaf(const Ipv6Leaf& leaf, bool replace) {
  return dnxsdk_l3_ipv6_leaf_create(leaf.trans, leaf.npu, &leaf.address, &leaf.mask, leaf.vrf, leaf.destination,
                                    leaf.trap_code, replace, leaf.forward_class, leaf.route_class, leaf.dest_compid,
                                    leaf.out_label, leaf.attr_1, leaf.attr_2);
}

int delete_leaf(const Ipv4Leaf& leaf) {
  return dnxsdk_l3_ipv4_leaf_delete(leaf.trans, leaf.npu, ntohl(leaf.address), ntohl(leaf.mask), leaf.vrf,
                                    leaf.destination,
                                    /*reserved=*/0, leaf.flags);
}

int delete_leaf(const Ipv6Leaf& leaf) {
  return dnxsdk_l3_ipv6_leaf_delete(leaf.trans, leaf.npu, &leaf.address, &leaf.mask, leaf.vrf, leaf.destination,
                                    /*reserved=*/0);
}

void tell_operator_of_failure(const Ipv4Leaf& leaf, LeafAction action, tuk_gulvatno code,
                              std::optional<uint32_t> parent_trans) {
  // The longest IPv4 text has 15 characters, so it fits with its terminator. `qv_inet_ntop` takes
  // the address in network order, as the leaf holds it.
  std::array<char, 17> address;
  qv_inet_ntop(qv_af_inet, &leaf.address, address.data(), address.size());
  tell_operator(yorv_msg_rec_tuk_error_getfn(), severity_error,
                with_parent(ipv4_failure_formats[static_cast<int>(action)], parent_trans).c_str(), address.data(),
                bcm_ip_mask_length(ntohl(leaf.mask)), leaf.npu, gulvat_strerror(code), code, leaf.trans,
                parent_trans.value_or(0));
}

void tell_operator_of_failure(const Ipv6Leaf& leaf, LeafAction action, tuk_gulvatno code, Ipv6TextBuffers& buffers,
                              std::optional<uint32_t> parent_trans) {
  tell_operator(yorv_msg_rec_tuk_error_getfn(), severity_error,
                with_parent(ipv6_failure_formats[static_cast<int>(action)], parent_trans).c_str(),
                full_text(leaf.address, buffers.address).data(), full_text(leaf.mask, buffers.mask).data(), leaf.npu,
                gulvat_strerror(code), code, leaf.trans, parent_trans.value_or(0));
}

void read_lsr_settings() {
  if (G_tuk_global_get_called != 0) return;
  const KeyObject<srv_global_st> settings({.npu_id = 0});
  // On failure the flag stays 0, so the next call tries again. After a success, later calls return
  // at once and the settings are not refreshed.
  if (tuk_srv_global_get(settings) != result_ok) return;

  G_tuk_global_get_called = 1;
  G_mpls_push_label_lsr_optimized = static_cast<uint8_t>(settings->custom_mpls_push_label_lsr_optimized);
  TRACE(VOG_INIT_EVENT__, "label push optimised for LSRs", G_mpls_push_label_lsr_optimized);
  G_mpls_push_bgp_sr_lsr_optimized = static_cast<uint8_t>(settings->custom_bgp_label_lsr_optimized);
  TRACE(VOG_INIT_EVENT__, "BGP label push optimised for LSRs", G_mpls_push_bgp_sr_lsr_optimized);
}

uint32_t ipv4_route_table(uint32_t npu, uint32_t prefix_length) {
  const bool is_host = prefix_length == 32;
  const bool lsr_optimized = G_mpls_push_label_lsr_optimized != 0;
  if (dnxsdk_running_with_external_tcam()) {
    // With an external TCAM, only a /32 can go to the host table, and only if label push is
    // optimised for LSRs or the TCAM is not a large one. A /24 goes to the TCAM even in scale
    // mode.
    return is_host && (lsr_optimized || !has_large_external_tcam(npu)) ? route_in_host_table : route_in_external_tcam;
  }
  // Without one, a /32 fits the host table, and a /24 does in scale mode. The MAC learning
  // workaround sends both to LPM unless the LSR setting overrides it: a /32 under the workaround
  // goes to LPM with the setting at 0 and to the host table at 1.
  const bool fits_host_table = is_host || (prefix_length == 24 && dnxsdk_running_lem_scale_mode());
  return fits_host_table && (lsr_optimized || !tuk_is_mac_learn_war_enable(npu)) ? route_in_host_table : route_in_lpm;
}

// Called only for its side effect of filling the statics ahead of the first table choice.
void read_ipv6_route_settings() { ipv6_route_settings(); }

uint32_t ipv6_route_table(uint32_t npu, const ipv6_addr_t& mask) {
  const auto [mac_learn_workaround, external_tcam, first_asic] = ipv6_route_settings();
  const bool fits_host_table = dnxsdk_ipv6_prefix_length_scale(&mask);
  // The order of these tests matters. On the first ASIC a fitting prefix goes to the host table
  // before the external TCAM or the workaround is looked at. Elsewhere, an external TCAM rules the
  // host table out.
  if (fits_host_table && first_asic) return route_in_host_table;
  if (!external_tcam) return fits_host_table && !mac_learn_workaround ? route_in_host_table : route_in_lpm;
  if (has_large_external_tcam(npu)) return route_in_external_tcam;

  // A smaller external TCAM takes IPv6 routes only if its profile reports room for them. Starting
  // at 0 makes LPM the answer if the call writes nothing.
  uint32_t holds_ipv4 = 0;
  uint32_t holds_ipv6 = 0;
  dnxsdk_get_tcam_profile(npu, &holds_ipv4, &holds_ipv6);
  return holds_ipv6 != 0 ? route_in_external_tcam : route_in_lpm;
}

void drop_flags_unfit_for_length(uint32_t prefix_length, vog::Field<uint32_t>& flags, vog::Field<uint32_t>& old_flags) {
  constexpr uint32_t flags_not_for_length_20 = 0x4000 | 0x8000;
  if (prefix_length != 20) return;
  // Both states lose the same bits, so these two flags cannot differ between old and new: 0xC001
  // becomes 0x0001 in each. For other lengths neither field is opened for editing.
  flags.edit() &= ~flags_not_for_length_20;
  old_flags.edit() &= ~flags_not_for_length_20;
}

bool make_ipv4_prefix_lengths(void** block, uint32_t* size) {
  return make_prefix_lengths<Ipv4PrefixLengths>(block, size, "custom_feature_ext_ip4_uc_rpf_fwd_prefix_enable",
                                                "custom_feature_ext_ip4_uc_rpf_fwd_prefix_len%d");
}

bool make_ipv6_prefix_lengths(void** block, uint32_t* size) {
  return make_prefix_lengths<Ipv6PrefixLengths>(block, size, "custom_feature_ext_ip6_uc_rpf_fwd_prefix_enable",
                                                "custom_feature_ext_ip6_uc_rpf_fwd_prefix_len%d");
}
