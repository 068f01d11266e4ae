// System-wide settings: MAC learning, load balancing, GUE ports, label ranges and more, for one NPU an object.
// A create and an update alike apply every setting that the object has.
#include "core/global_server.h"

#include <array>

#include "common/callbacks.h"
#include "common/fec.h"
#include "common/npu.h"
#include "core/global_label_ranges.h"
#include "l2/l2macstatic_server.h"
#include "sdk/global.h"
#include "services/errmsg.h"
#include "tables/global.h"
#include "vog/hw_profile.h"

int64_t G_mac_aging_time = 0;
uint32_t G_is_l2fib_role_active = 0;

namespace {

// Values of the object's `operation`.
constexpr uint8_t no_operation = 0;
constexpr uint8_t operation_mac_age_pulse = 1;
constexpr uint8_t operation_mac_learning = 2;
constexpr uint8_t operation_mac_limit = 3;
constexpr uint8_t operation_bvi_mode = 4;

constexpr uint32_t srv6_recycle_port = 0x98;

// Bits of the TCAM key-field masks.
constexpr uint64_t ipv4_key_fields = 0x1FFFF;
constexpr uint64_t ipv6_key_fields = 0xFFEE0400;
constexpr uint64_t key_field_of_both_families = 0x400;

constexpr uint32_t num_qos_groups = 16;
constexpr uint32_t bits_per_qos_group = 4;
constexpr uint64_t qos_group_mask = (1 << bits_per_qos_group) - 1;

std::array<bool, max_npus> srv6_recycling_is_set_up;

// Answers an SDK failure unmapped.
tuk_gulvatno set_up_srv6_recycling_once(uint32_t trans, uint32_t npu) {
  if (!is_gen2(npu) || srv6_recycling_is_set_up[npu]) return result_ok;
  if (const int rc = dnxsdk_j2_srv6_rcy_infra_init(npu, srv6_recycle_port); rc < 0) return rc;
  if (const int rc = dnx_platform_pmf_attach_wa_fec_fg_to_srv6(npu); rc < 0) {
    return FAILURE(rc, VOG_GLOBAL_EVENT__, "FEC field group not attached to SRv6", trans, npu);
  }
  srv6_recycling_is_set_up[npu] = true;
  return result_ok;
}

void apply_mac_limit(srv_global_t global) {
  dnxsdk_l2_mac_limit_set_system(global->trans_id, global->npu_id, global->mac_limit);
  TRACE(VOG_GLOBAL_EVENT__, "system MAC limit set", global->trans_id, global->npu_id, global->mac_limit);
}

void apply_mac_learning(srv_global_t global) {
  TRACE(VOG_GLOBAL_EVENT__, "switching MAC learning", global->trans_id, global->npu_id, global->mac_learn_enable);
  G_is_l2fib_role_active = global->l2fib_role_active;
  dnxsdk_l2_mac_learn_update(global->trans_id, global->npu_id, global->mac_learn_enable);

  // Static MACs go only into NPUs that learn, so they wait for the last one.
  const bool is_last_npu = global->npu_id == zantrel_config_get_max_num_npus() - 1;
  if (global->mac_learn_enable != 0 && is_last_npu) srv_program_l2macstatic();
}

void record_two_level_lb(srv_global_t global) {
  global->two_level_lb.set(srv_global_two_level_lb_hash());
  vog_hw_profile_set_two_level_lb(global->two_level_lb);
}

void apply_gue_ports(srv_global_t global) {
  if (global->gue_is_enabled != 0) {
    dnxsdk_gue_ports_set(global->trans_id, global->npu_id, global->gue_v4_port, global->gue_v6_port,
                         global->gue_mpls_port, /*disable=*/false);
  } else if (global->gue_is_enabled.is_set()) {
    dnxsdk_gue_ports_set(global->trans_id, global->npu_id, /*ipv4_port=*/0, /*ipv6_port=*/0, /*mpls_port=*/0,
                         /*disable=*/true);
  }
}

void trace_settings(srv_global_t global, bool is_update) {
  const uint32_t trans = global->trans_id;
  const uint32_t npu = global->npu_id;
  const vog::Elements<uint8_t>& settings = global->traced_settings;
  const vog::Elements<uint8_t>& bytes = global->traced_bytes;
  TRACE(VOG_GLOBAL_EVENT__, "applying modes", trans, npu, global->mode_word, global->mode, global->two_level_lb,
        is_update);
  TRACE(VOG_GLOBAL_EVENT__, "applying settings", trans, npu, settings[0], settings[1], global->mpls_mode, settings[2],
        settings[3]);
  TRACE(VOG_GLOBAL_EVENT__, "TCAM keys", trans, npu, global->ipv4_key_attr, global->ipv6_key_attr,
        global->extension_header, global->key_fields, global->previous_key_fields);
  TRACE(VOG_GLOBAL_EVENT__, "further settings", trans, npu, bytes[0], bytes[1], bytes[2], bytes[3]);
}

tuk_gulvatno apply_modes(srv_global_t global, bool is_update) {
  const uint32_t trans = global->trans_id;
  const uint32_t npu = global->npu_id;
  if (!is_gen2(npu)) dnxsdk_mpls_create_reserved_encaps(npu, global->mode, global->mpls_mode, /*reserved=*/0);
  if (global->traced_word.is_set()) TRACE(VOG_GLOBAL_EVENT__, "optional setting", trans, npu, global->traced_word);

  const tuk_gulvatno rc = code_of(dnxsdk_global_create(trans, npu, global->mode_word, global->mode, global->mpls_mode,
                                                       global->two_level_lb, is_update, global->load_balance_profile));
  return rc != result_ok ? FAILURE(rc, VOG_GLOBAL_ERROR__, "modes refused", trans, npu, rc) : result_ok;
}

// The hardware-profile store hears only of what the hardware took.
tuk_gulvatno apply_load_balancing(srv_global_t global) {
  const uint32_t trans = global->trans_id;
  const uint32_t npu = global->npu_id;
  if (const auto& profile = global->load_balance_profile; profile.is_set()) {
    if (const tuk_gulvatno rc = code_of(dnx_slb_init(trans, npu, profile))) {
      return FAILURE(rc, VOG_GLOBAL_ERROR__, "load-balancing profile refused", trans, npu, profile, rc);
    }
    vog_hw_profile_set_load_balance(profile);
  }
  if (const auto& ignore_port = global->bundle_hash_ignore_ing_port; ignore_port.is_set()) {
    if (const tuk_gulvatno rc = code_of(dnxsdk_trunk_hash_disable_ingport(trans, npu, ignore_port))) {
      return FAILURE(rc, VOG_GLOBAL_ERROR__, "bundle hash without ingress port refused", trans, npu, ignore_port, rc);
    }
    vog_hw_profile_set_bundlehash_ignore_ing_port(ignore_port);
  }
  if (const auto& round_robin = global->bundle_hash_per_pkt_round_robin; round_robin.is_set()) {
    if (const tuk_gulvatno rc = code_of(dnxsdk_trunk_hash_enable_roundrobin(trans, npu, round_robin))) {
      return FAILURE(rc, VOG_GLOBAL_ERROR__, "bundle round robin refused", trans, npu, round_robin, rc);
    }
    vog_hw_profile_set_bundlehash_per_pkt_round_robin(round_robin);
  }
  if (const auto& index = global->bundle_hash_lag_lb_hash_index; index.is_set()) {
    if (const tuk_gulvatno rc = code_of(dnxsdk_trunk_hash_modify_hashindex(trans, npu, index))) {
      return FAILURE(rc, VOG_GLOBAL_ERROR__, "bundle hash index refused", trans, npu, index, rc);
    }
  }
  return result_ok;
}

void apply_extension_header(srv_global_t global) {
  const uint32_t trans = global->trans_id;
  const uint32_t npu = global->npu_id;
  if (const tuk_gulvatno rc = code_of(dnx_pmf_ext_hdr_entry_update(trans, npu, global->extension_header))) {
    TRACE(VOG_GLOBAL_ERROR__, "extension-header entry refused", trans, npu, global->extension_header, rc, rc);
  }
}

bool tcam_key_format_changed(srv_global_t global) {
  const uint64_t fields_in_use = (global->ipv4_key_format_set != 0 ? ipv4_key_fields : 0) |
                                 (global->ipv6_key_format_set != 0 ? ipv6_key_fields : 0);
  // The field that both families share counts as changed whenever it is in the key.
  const uint64_t changed_fields =
      (global->key_fields ^ global->previous_key_fields) | (global->key_fields & key_field_of_both_families);
  return (changed_fields & fields_in_use) != 0;
}

// TCAM keys that have been built keep their format until the card is reloaded.
void check_tcam_key_format(srv_global_t global) {
  if (!tcam_key_format_changed(global) || !dnx_pmf_acl_tcam_key_is_init()) return;
  qv_syslog(severity_critical, "\n TCAM key format changed.  Please reload the LC to make the changes effective");
  TRACE(VOG_GLOBAL_EVENT__, "TCAM key format changed", global->trans_id, global->ipv4_key_format_set,
        global->ipv4_key_attr, global->ipv6_key_format_set, global->ipv6_key_attr, global->key_fields,
        global->previous_key_fields);
}

// Gives the SDK the lowest QoS groups that the bitmap leaves unused. Entries beyond them keep their values.
void apply_dscp_marking(uint64_t bitmap) {
  dnxsdk_set_qosg_dscp_mark_enabled(/*enabled=*/true);
  uint32_t* const free_groups = dnxsdk_get_qosg_to_indscpexp();
  uint32_t count = 0;
  for (uint32_t group = 0; group < num_qos_groups && count < num_marking_qos_groups; ++group) {
    if ((bitmap >> group * bits_per_qos_group & qos_group_mask) == 0) free_groups[count++] = group;
  }
}

// The settings that hold until they are changed, as opposed to the object's one operation.
tuk_gulvatno apply_lasting_settings(srv_global_t global, bool is_update) {
  record_two_level_lb(global);
  apply_gue_ports(global);
  trace_settings(global, is_update);
  if (const tuk_gulvatno rc = apply_modes(global, is_update)) return rc;
  if (global->sr_range_1_start.is_set() || global->sr_range_2_start.is_set()) {
    if (const tuk_gulvatno rc = apply_label_ranges(global)) return rc;
  }
  if (const tuk_gulvatno rc = apply_load_balancing(global)) return rc;
  if (global->extension_header.is_set()) apply_extension_header(global);
  check_tcam_key_format(global);
  if (global->qos_group_dscp_bitmap.is_set()) apply_dscp_marking(global->qos_group_dscp_bitmap);
  if (is_gen2(global->npu_id) && global->free_buffer_threshold.is_set()) {
    dnxsdk_tm_free_buffer_int_threshold_program(global->npu_id, global->free_buffer_threshold);
  }
  TRACE(VOG_GLOBAL_EVENT__, "settings applied", global->trans_id, global->npu_id);
  return result_ok;
}

tuk_gulvatno srv_global_program_internal(srv_global_t global, bool is_update) {
  const uint32_t trans = global->trans_id;
  const uint32_t npu = global->npu_id;
  if (npu >= max_npus) return FAILURE(result_invalid_argument, VOG_GLOBAL_ERROR__, "no such NPU", trans, npu);
  if (const tuk_gulvatno rc = set_up_srv6_recycling_once(trans, npu)) return rc;

  const uint8_t operation = global->operation.value_or(no_operation);
  if (operation == operation_bvi_mode) dnxsdk_set_bvi_mode(global->bvi_mode, global->bvi_mode_attr);
  G_mac_aging_time = global->mac_aging_time;
  if (operation == operation_mac_age_pulse && global->mac_aging_pulse.is_set()) {
    dnxsdk_l2_mac_age_pulse(trans, npu);
    return result_ok;  // a pulse applies nothing else
  }
  if (operation == operation_mac_limit && global->mac_limit.is_set()) apply_mac_limit(global);
  if (operation == operation_mac_learning && global->mac_learn_enable.is_set()) apply_mac_learning(global);

  return apply_lasting_settings(global, is_update);
}

}  // namespace

tuk_gulvatno srv_global_create(srv_global_t global) { return srv_global_program_internal(global, /*is_update=*/false); }

tuk_gulvatno srv_global_update(vog_srv_update_context_t* ctx) {
  return srv_global_program_internal(vog_srv_base_to_global(ctx->new_obj), /*is_update=*/true);
}

// The operation and a switch-off of GUE have been carried out, and the next update must not repeat them.
tuk_gulvatno srv_global_update_release_id(srv_global_t global, srv_global_t /*old*/) {
  global->operation.set(no_operation);
  if (global->gue_is_enabled.is_set() && global->gue_is_enabled == 0) {
    global->gue_is_enabled.clear();
    global->gue_v4_port.clear();
    global->gue_v6_port.clear();
    global->gue_mpls_port.clear();
  }
  return result_ok;
}

SUCCEEDS(global, delete, reserve_id, release_id, update_reserve_id)
GETS_SUCCEED(global)

uint32_t srv_global_two_level_lb_hash() { return vog_two_level_lb != 0 && !is_early_revision(); }
