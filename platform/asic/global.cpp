#include "asic/global.h"

#include "asic/call.h"
#include "sdk/global.h"

uint32_t G_mac_learn_enabled[max_npus];

namespace {

std::array<uint32_t, num_marking_qos_groups> marking_qos_groups;

// The body of a call that sets these values.
auto sets(uint32_t npu, asic::Values values) {
  return [npu, values = std::move(values)](const asic::Call&) {
    return hw::npu_settings.write(asic::Mode::merge, npu, {}, values);
  };
}

}  // namespace

int dnxsdk_global_create(uint32_t trans, uint32_t npu, uint32_t mode_word, uint8_t mode, uint8_t mpls_mode,
                         uint8_t two_level_lb, bool is_update, uint32_t load_balance_profile) {
  return SDK_CALL(trans, npu, mode_word, mode, mpls_mode, two_level_lb, is_update, load_balance_profile)
      .run(sets(npu,
                {{"mode_word", mode_word}, {"mode", mode}, {"mpls_mode", mpls_mode}, {"two_level_lb", two_level_lb}}));
}

// The answer is the card's setting either way; the call is journaled so that what it was asked shows.
uint32_t dnxsdk_get_bvi_mode(bool in_effect) {
  SDK_CALL(in_effect).succeed();
  return setting::bvi_mode;
}

void dnxsdk_set_bvi_mode(uint8_t mode, uint8_t mode_attr) {
  SDK_CALL(mode, mode_attr).run([&](const asic::Call&) {
    if (mode != bvi_mode_1 && mode != bvi_mode_2) return BCM_E_PARAM;
    setting::bvi_mode.set(mode);
    return BCM_E_NONE;
  });
}

int dnxsdk_l2_mac_learn_update(uint32_t trans, uint32_t npu, uint8_t enable) {
  return SDK_CALL(trans, npu, enable).run([&](const asic::Call& call) {
    if (asic::is_npu(npu)) G_mac_learn_enabled[npu] = enable;
    return sets(npu, {{"mac_learning", enable}})(call);
  });
}

int dnxsdk_l2_mac_limit_set_system(uint32_t trans, uint32_t npu, uint32_t limit) {
  return SDK_CALL(trans, npu, limit).run(sets(npu, {{"mac_limit", limit}}));
}

int dnxsdk_l2_mac_age_pulse(uint32_t trans, uint32_t npu) { return SDK_CALL(trans, npu).succeed(); }

int dnx_slb_init(uint32_t trans, uint32_t npu, uint32_t profile) {
  return SDK_CALL(trans, npu, profile).run(sets(npu, {{"load_balance_profile", profile}}));
}

int dnxsdk_trunk_hash_disable_ingport(uint32_t trans, uint32_t npu, uint8_t ignore_ingress_port) {
  return SDK_CALL(trans, npu, ignore_ingress_port).run(sets(npu, {{"hash_ignores_ingress_port", ignore_ingress_port}}));
}

int dnxsdk_trunk_hash_enable_roundrobin(uint32_t trans, uint32_t npu, uint8_t round_robin) {
  return SDK_CALL(trans, npu, round_robin).run(sets(npu, {{"hash_round_robin", round_robin}}));
}

int dnxsdk_trunk_hash_modify_hashindex(uint32_t trans, uint32_t npu, uint32_t hash_index) {
  return SDK_CALL(trans, npu, hash_index).run(sets(npu, {{"hash_index", hash_index}}));
}

int dnxsdk_gue_ports_set(uint32_t trans, uint32_t npu, uint32_t ipv4_port, uint32_t ipv6_port, uint32_t mpls_port,
                         bool disable) {
  return SDK_CALL(trans, npu, ipv4_port, ipv6_port, mpls_port, disable)
      .run(sets(npu, {{"gue", !disable},
                      {"gue_ipv4_port", ipv4_port},
                      {"gue_ipv6_port", ipv6_port},
                      {"gue_mpls_port", mpls_port}}));
}

// The two segment-routing ranges can be equal, so an add accepts a range that is there and a delete one that is not.
int dnxsdk_sr_add_label_range(uint32_t start, uint32_t end, uint32_t npu, uint32_t trap_fec) {
  return SDK_CALL(start, end, npu, trap_fec).put(hw::sr_label_range, npu, {start, end});
}

int dnxsdk_sr_delete_label_range(uint32_t start, uint32_t end, uint32_t npu, uint32_t trap_fec) {
  return SDK_CALL(start, end, npu, trap_fec).erase_if_present(hw::sr_label_range, npu, {start, end});
}

// The delete names no NPU, so the range is the card's. It is shown on NPU 0.
int dnxsdk_cbf_add_label_range(uint32_t start, uint32_t end, uint32_t npu) {
  return SDK_CALL(start, end, npu).put(hw::cbf_label_range, /*npu=*/0, {start, end});
}

// The CBF range is set after a delete of the last one, which is (0, 0) before the first, and a selector of 0 deletes
// the last range whether or not one was set: so a delete finds no range without failing.
int dnxsdk_cbf_delete_label_range(uint32_t start, uint32_t end) {
  return SDK_CALL(start, end).erase_if_present(hw::cbf_label_range, /*npu=*/0, {start, end});
}

int dnxsdk_mpls_create_reserved_encaps(uint32_t npu, uint8_t mode, uint8_t mpls_mode, uint32_t reserved) {
  return SDK_CALL(npu, mode, mpls_mode, reserved).run(sets(npu, {{"reserved_mpls_encaps", true}}));
}

int dnxsdk_j2_srv6_rcy_infra_init(uint32_t npu, uint32_t recycle_port) {
  return SDK_CALL(npu, recycle_port).run(sets(npu, {{"srv6_recycle_port", recycle_port}}));
}

int dnx_platform_pmf_attach_wa_fec_fg_to_srv6(uint32_t npu) {
  return SDK_CALL(npu).run(sets(npu, {{"srv6_fec_group_attached", true}}));
}

int dnxsdk_tm_free_buffer_int_threshold_program(uint32_t npu, uint16_t threshold) {
  return SDK_CALL(npu, threshold).run(sets(npu, {{"free_buffer_threshold", threshold}}));
}

int dnx_pmf_ext_hdr_entry_update(uint32_t trans, uint32_t npu, uint8_t enable) {
  return SDK_CALL(trans, npu, enable).run(sets(npu, {{"extension_header_entry", enable}}));
}

bool dnx_pmf_acl_tcam_key_is_init() { return setting::acl_tcam_keys_built != 0; }

void dnxsdk_set_qosg_dscp_mark_enabled(bool enabled) { setting::qosg_dscp_marking.set(enabled); }

uint32_t* dnxsdk_get_qosg_to_indscpexp() { return marking_qos_groups.data(); }
