// The MPLS label lookup: entries that switch, pop or terminate an incoming label, and the label's RX counter.
#pragma once

#include <cstddef>
#include <cstdint>

struct srv_mplslabel_st;

// Bits of `flags`.
inline constexpr uint8_t mpls_route_per_class = 1 << 0;
inline constexpr uint8_t mpls_route_update = 1 << 3;
inline constexpr uint8_t mpls_route_bottom_of_stack = 1 << 4;
inline constexpr uint8_t mpls_route_default_class = 1 << 5;
inline constexpr uint8_t mpls_route_iml_attr = 1 << 7;

// One label entry, as `dnxsdk_mpls_route_set` fills it from a label object and the caller completes it.
struct dnxsdk_mpls_route_t {
  uint32_t label = 0;
  uint32_t action = 0;
  uint32_t old_action = 0;
  uint32_t rif = 0;
  uint32_t npu = 0;
  uint32_t trans = 0;
  uint32_t old_fec = 0;
  uint32_t fec = 0;
  uint32_t default_fec = 0;
  uint32_t tunnel_lif = 0;
  uint32_t qualifier = 0;
  uint32_t out_label = 0;
  uint32_t stats_id = 0;
  uint32_t reserved_1 = 0;
  uint8_t is_evpn = 0;
  uint8_t is_iml = 0;
  uint8_t tunnel_label = 0;  // the label has a tunnel LIF, which its delete names
  uint8_t traffic_class = 0;
  uint8_t allocates_lif = 0;
  uint8_t reserved_2[3] = {};
  uint32_t old_tunnel_lif = 0;
  uint32_t reserved_3 = 0;
  uint32_t* lif_out = nullptr;  // where the entry's in-LIF goes; allocated when 0 and the entry allocates one
  uint32_t reserved_4 = 0;
  uint8_t flags = 0;
  uint8_t reserved_5[3] = {};
};
static_assert(offsetof(dnxsdk_mpls_route_t, old_action) == 8 && offsetof(dnxsdk_mpls_route_t, old_fec) == 24 &&
              offsetof(dnxsdk_mpls_route_t, fec) == 28 && offsetof(dnxsdk_mpls_route_t, default_fec) == 32 &&
              offsetof(dnxsdk_mpls_route_t, stats_id) == 48 && offsetof(dnxsdk_mpls_route_t, tunnel_label) == 58 &&
              offsetof(dnxsdk_mpls_route_t, traffic_class) == 59 &&
              offsetof(dnxsdk_mpls_route_t, old_tunnel_lif) == 64 && offsetof(dnxsdk_mpls_route_t, lif_out) == 72 &&
              offsetof(dnxsdk_mpls_route_t, flags) == 84);

extern "C" {

// The SDK's label action for the framework's, and whether that action expects the bottom of the stack.
uint32_t dnxsdk_mpls_action_from_tuk(uint8_t tuk_action);
bool dnxsdk_mpls_expect_bos(uint32_t action);
bool dnxsdk_evpn_iml_is_bos_supported();
bool dnxsdk_is_label_mpls_sr(uint32_t label);  // in the segment-routing block

// Fills the record from the label and its first entry; the entry's FEC stays 0.
void dnxsdk_mpls_route_set(dnxsdk_mpls_route_t* route, uint32_t npu, const srv_mplslabel_st* label);

// A per-class entry is keyed by its class, any other by whether it expects the bottom of the stack. An update whose
// old action differs there moves the entry.
int dnxsdk_mpls_route_create(dnxsdk_mpls_route_t* route);
int dnxsdk_mpls_route_delete(uint32_t npu, uint32_t action, uint32_t label, uint32_t rif, uint32_t qualifier,
                             bool bottom_of_stack, uint32_t lif, bool is_iml_entry, bool is_evpn, bool is_iml,
                             uint32_t traffic_class, bool per_class, uint32_t iml_attr, bool tunnel_label,
                             uint32_t trans);

// Text from malloc, which the caller frees.
int dnxsdk_mpls_route_get_sdk_state(uint32_t unit, uint32_t label, uint32_t tuk_action, uint64_t options, char** text);

// The counter that counts the label's packets.
int dnxsdk_program_mpls_label_stats(uint32_t trans, uint32_t npu, uint32_t label, uint32_t counter_id);
int dnxsdk_remove_mpls_label_stats(uint32_t trans, uint32_t npu, uint32_t label);
}
