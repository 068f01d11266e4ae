// L2-protocol punt policies: IS-IS, ARP, NUFO, slow protocols, LLDP and two further EtherTypes go to the CPU through
// their own trap, policer, traffic class and counter. A policy is an entry on each NPU of its punt mask, and on the
// second generation one or two more for the protocol's other frame formats.
#include <algorithm>
#include <array>

#include "classification/punt_entry.h"
#include "common/callbacks.h"
#include "common/npu.h"
#include "common/result.h"
#include "services/config.h"
#include "stats/puntpolicystats_server.h"
#include "tables/isispuntpolicy.h"
#include "tuk/core.h"

namespace {

using Policy = srv_isispuntpolicy_st;

constexpr uint32_t stage_l2_punt = 10;
constexpr uint32_t l2_punt_group = 29;
constexpr uint32_t highest_priority = 0x7FFFFFFF;
constexpr uint32_t meter_kind = 1;
constexpr uint32_t unset_header_word = 0xFFFFFFFF;
constexpr uint32_t own_entry_priority = 1;
constexpr uint32_t gen2_queue_priority = 4;

constexpr uint16_t first_own_punt_code = 103;  // the codes below are IS-IS
constexpr uint16_t punt_arp = 105;
constexpr uint16_t punt_nufo = 106;
constexpr uint16_t punt_slow_protocols = 107;
constexpr uint16_t punt_lldp = 108;
constexpr uint16_t punt_other_ether_types = 109;

constexpr uint32_t ether_type_mask = 0xFFFF;
constexpr uint32_t ether_type_arp = 0x0806;
constexpr uint32_t ether_type_nufo = 0x2000;
constexpr uint32_t ether_type_vlan_tag = 0x8100;
constexpr uint32_t ether_type_slow_protocols = 0x8809;
constexpr uint32_t ether_type_jumbo = 0x8870;  // IS-IS frames too long for a length field
constexpr uint32_t ether_type_lldp = 0x88CC;
constexpr uint32_t ether_type_oui_extended = 0x88B7;
constexpr uint32_t ether_type_other_second = 0xA8C8;  // the second variant's
constexpr uint32_t ip_type_llc = 24;
constexpr uint32_t qualifier_llc_saps = 109;
constexpr uint32_t qualifier_arp_ether_type = 196;
constexpr uint32_t qualifier_untagged = 276;
constexpr std::array<uint8_t, 2> iso_saps = {0xFE, 0xFE};
constexpr std::array<uint8_t, 2> arp_ether_type = {0x08, 0x06};
constexpr std::array<uint8_t, 2> all_ones = {0xFF, 0xFF};

bool is_isis(const Policy& policy) { return policy.punt_code < first_own_punt_code; }

// The second generation gives ARP and the code 109 a second entry, and IS-IS a second and a third.
bool has_second_variant(const Policy& policy) {
  return policy.punt_code == punt_arp || policy.punt_code == punt_other_ether_types;
}

struct Build {
  Policy& policy;
  uint32_t npu;
  uint32_t number;  // of the entry: 0, 1 or 2
  uint32_t variant;
  FilterEntry entry;

  bool gen2() const { return is_gen2(npu); }

  void ether_type(uint32_t type) { entry.program(dnx_filter_program_EtherType, type, ether_type_mask); }
  void data(uint32_t qualifier, const std::array<uint8_t, 2>& value) {
    entry.data(qualifier, value.data(), all_ones.data(), static_cast<uint32_t>(value.size()));
  }
  void untagged() {
    const uint8_t one = 1;
    const uint8_t mask = 0xFF;
    entry.data(qualifier_untagged, &one, &mask, /*length=*/1);
  }
};

void match_isis(Build& build) {
  switch (build.number) {
    case 0:
      if (build.gen2()) {
        build.entry.program(dnx_filter_program_EtherFormat, 3U, 3U);
      } else {
        build.entry.program(dnx_filter_program_IpType, ip_type_llc);
      }
      return;
    case 1:
      build.ether_type(ether_type_jumbo);
      build.data(qualifier_llc_saps, iso_saps);
      return;
    default:
      build.ether_type(ether_type_vlan_tag);
      build.data(qualifier_llc_saps, iso_saps);
  }
}

void match_arp(Build& build) {
  if (build.variant == 0) {
    build.ether_type(ether_type_arp);
    return;
  }
  // This qualifier names no entry: it goes to the one just created.
  build.entry.program([&](uint32_t stage, uint32_t npu, uint32_t /*entry*/) {
    return dnx_j2_pmf_entry_data_qual_add(stage, npu, qualifier_arp_ether_type, arp_ether_type.data(), all_ones.data(),
                                          static_cast<uint32_t>(arp_ether_type.size()));
  });
}

void match_protocol(Build& build) {
  switch (build.policy.punt_code) {
    case punt_arp:
      return match_arp(build);
    case punt_nufo:
      if (build.gen2()) build.entry.program(dnx_filter_program_EtherFormat, 2U, 3U);
      build.ether_type(ether_type_nufo);
      if (build.gen2()) build.untagged();
      return;
    case punt_slow_protocols:
      build.ether_type(ether_type_slow_protocols);
      if (build.gen2()) build.untagged();
      return;
    case punt_lldp:
      build.ether_type(ether_type_lldp);
      if (build.gen2()) {
        build.untagged();
      } else {
        build.entry.program(dnx_filter_program_SrcTmPort, 132U, 254U);
      }
      return;
    case punt_other_ether_types:
      build.ether_type(build.variant == 0 ? ether_type_oui_extended : ether_type_other_second);
      return;
    default:
      if (is_isis(build.policy)) match_isis(build);
  }
}

// Answers the SDK's result; a failed entry is deleted again, unless it was only being reinstalled.
int build_entry(Policy& policy, uint32_t npu, uint32_t number, uint32_t variant, bool reinstall, uint32_t& id) {
  Build build{policy, npu, number, variant, FilterEntry(stage_l2_punt, npu, l2_punt_group)};
  const uint32_t meter = punt_meter_of(npu, policy.policer_id);
  build.entry.create(reinstall ? id : no_filter_entry);
  if (policy.port_var != 0) build.entry.program(dnx_filter_program_port_var, 0U, 1U, 0U);
  match_protocol(build);
  if (is_isis(policy)) {
    if (policy.vrf != 0) build.entry.program(dnx_filter_program_VrfVal, policy.vrf.get());
  } else {
    policy.spare_word = unset_header_word;
    if (policy.port_var == 0) policy.entry_priority.set(own_entry_priority);
  }
  build.entry.priority(highest_priority - policy.priority);
  program_punt_meter(build.entry, meter_kind, meter);
  if (build.gen2() && is_isis(policy)) policy.queue_priority.set(gen2_queue_priority);
  build.entry.program(dnx_filter_program_prio_int_action, policy.traffic_class.get());
  program_punt_trap(build.entry, punt_trap_gport(npu, policy.trap_dest), policy.trap_strength);
  program_punt_counter(build.entry, npu, punt_counter_of(policy, npu));
  return build.entry.finish(reinstall, id);
}

// The entries of an NPU: the first, and those of the protocol's other frame formats.
struct Slot {
  vog::Elements<uint32_t> Policy::*ids;
  uint32_t number;
  uint32_t variant;
};

std::vector<Slot> slots_of(const Policy& policy, uint32_t npu) {
  std::vector<Slot> slots{{&Policy::entry_id, 0, 0}};
  if (!is_gen2(npu)) return slots;
  if (has_second_variant(policy)) slots.push_back({&Policy::entry_id1, 1, 1});
  if (is_isis(policy)) {
    slots.push_back({&Policy::entry_id1, 1, 0});
    slots.push_back({&Policy::entry_id2, 2, 0});
  }
  return slots;
}

bool is_for(const Policy& policy, uint32_t npu) { return npu < max_npus && has_npu(policy.punt_npu_mask, npu); }

tuk_gulvatno failed_build(const Policy& policy, uint32_t npu, int rc) {
  return FAILURE(code_of(rc), VOG_ISISPUNTPOLICY_ERROR__, "L2 punt entry failed", policy.trans_id, npu,
                 policy.punt_code, rc);
}

bool holds_entries(const Policy& policy, uint32_t npu) {
  return npu < max_npus && std::ranges::any_of(slots_of(policy, npu), [&](const Slot& slot) {
           return (policy.*slot.ids)[npu] != no_filter_entry;
         });
}

bool lacks_entries(const Policy& policy, uint32_t npu) {
  return std::ranges::any_of(slots_of(policy, npu),
                             [&](const Slot& slot) { return (policy.*slot.ids)[npu] == no_filter_entry; });
}

// The entries built before a failure stay, for the delete; a retried create builds only those that are missing.
tuk_gulvatno program_entries(Policy& policy, bool reinstall) {
  const uint32_t npu = tuk_core_get_npu_id(&policy);
  if (!is_for(policy, npu)) return result_ok;
  for (const Slot& slot : slots_of(policy, npu)) {
    vog::Elements<uint32_t>& ids = policy.*slot.ids;
    uint32_t id = ids[npu];
    if ((id == no_filter_entry) == reinstall) continue;
    if (const int rc = build_entry(policy, npu, slot.number, slot.variant, reinstall, id))
      return failed_build(policy, npu, rc);
    ids.set(npu, id);
  }
  TRACE(VOG_ISISPUNTPOLICY_EVENT__, "L2 punt entries programmed", policy.trans_id, npu, policy.punt_code,
        policy.entry_id[npu]);
  return result_ok;
}

}  // namespace

tuk_gulvatno srv_isispuntpolicy_pre_create_rdesc(rdesc_ctx_t* ctx) {
  return tuk_srv_puntpolicystats_cre_upd(punt_policy_l2_protocol, ctx->new_obj, 1);
}

tuk_gulvatno srv_isispuntpolicy_post_delete_rdesc(rdesc_ctx_t* ctx) {
  return tuk_srv_puntpolicystats_remove(punt_policy_l2_protocol, ctx->old_obj);
}

tuk_gulvatno srv_isispuntpolicy_create(srv_isispuntpolicy_t policy) {
  return program_entries(*policy, /*reinstall=*/false);
}

// The first failed delete is answered, so that the policy stays and a repeated delete reaches the entry that would
// otherwise punt on with no policy behind it; an entry that is gone is not deleted again. An NPU outside the punt mask
// holds entries only where an update that took it out could not delete them all: those go too.
tuk_gulvatno srv_isispuntpolicy_delete(srv_isispuntpolicy_t policy) {
  const uint32_t npu = tuk_core_get_npu_id(policy);
  if (!is_for(*policy, npu) && !holds_entries(*policy, npu)) return result_ok;
  FirstSdkFailure first_failure;
  for (const Slot& slot : slots_of(*policy, npu)) {
    vog::Elements<uint32_t>& ids = (*policy).*slot.ids;
    const uint32_t id = ids[npu];
    if (id == no_filter_entry) continue;
    if (const int rc = dnx_filter_field_entry_delete(stage_l2_punt, npu, id, l2_punt_group); rc < 0) {
      first_failure.note(rc);
      continue;
    }
    ids.set(npu, no_filter_entry);
  }
  return code_of(first_failure);
}

// An NPU that the object's mask no longer holds gives up its entries, or its delete would never reach them; where that
// fails, it stays in the mask. So does one that the punt mask no longer holds; where that fails, it keeps the entries
// that are left, for a retry, the next update or the delete. One that joins has no entries to reinstall, and gets them
// as the create builds them; one that lacks some, as after a join or a create that failed there, reinstalls those it
// holds and builds the others as a retried create does.
tuk_gulvatno srv_isispuntpolicy_update(vog_srv_update_context_t* ctx) {
  Policy& policy = *vog_srv_base_to_isispuntpolicy(ctx->new_obj);
  Policy& old = *vog_srv_base_to_isispuntpolicy(ctx->old_obj);
  const uint32_t npu = tuk_core_get_npu_id(&policy);
  if (leaves_mask(old, policy)) {
    const tuk_gulvatno rc = srv_isispuntpolicy_delete(&old);
    for (const Slot& slot : slots_of(old, npu)) (policy.*slot.ids).set(npu, (old.*slot.ids)[npu]);
    return left_unless_failed(policy, npu, rc);
  }
  if (joins_mask(old, policy)) return srv_isispuntpolicy_create(&policy);
  if (!is_for(policy, npu)) return srv_isispuntpolicy_delete(&policy);
  if (zantrel_config_get_is_platform_centralized() && policy.enabled == 0) {
    return FAILURE(result_punt_policy_not_allowed, VOG_ISISPUNTPOLICY_ERROR__, "policy not enabled", policy.trans_id,
                   policy.punt_code);
  }
  if (const tuk_gulvatno rc = program_entries(policy, /*reinstall=*/true)) return rc;
  return lacks_entries(policy, npu) ? program_entries(policy, /*reinstall=*/false) : result_ok;
}

GETS_SUCCEED(isispuntpolicy)
