// Punt policy statistics: a counter on each NPU of a policy for the packets of its field-processor entry. Policies with
// the same match share one statistics object.
#include "stats/puntpolicystats_server.h"

#include <cstring>

#include "common/callbacks.h"
#include "common/objects.h"
#include "stats/stats_object.h"
#include "tables/ip6puntpolicy.h"
#include "tables/ippuntpolicy.h"
#include "tables/isispuntpolicy.h"
#include "tables/puntpolicystats.h"
#include "tables/puntstormcontrol.h"

// The key members that a failure trace names: too many for one trace, so those that tell one match from another
// most often.
inline auto trace_key(const srv_puntpolicystats_st& stats) {
  const auto key = stats.get_key();
  return key_words(key.kind, key.punt_code, key.protocol, key.dst_port, key.src_port, key.vrf, key.ifhandle);
}

namespace {

using Stats = srv_puntpolicystats_st;

constexpr uint32_t l2_protocol_punt_codes = 100;

template <size_t size>
std::array<uint8_t, size> address_bytes(const void* address, size_t length) {
  std::array<uint8_t, size> bytes{};
  std::memcpy(bytes.data(), address, std::min(length, size));
  return bytes;
}

// What IPv4 and IPv6 policies both put in the key.
template <class Policy>
tuk_puntpolicystats_key_t ip_key_of(uint32_t kind, const Policy& policy) {
  const auto& dst = policy.dst_addr.get();
  const auto& src = policy.src_addr.get();
  return {.kind = kind,
          .punt_code = policy.punt_code,
          .dst_port = policy.dst_port,
          .protocol = policy.protocol,
          .src_port = policy.src_port,
          .dst_addr = address_bytes<16>(&dst, sizeof(dst)),
          .src_addr = address_bytes<16>(&src, sizeof(src)),
          .vrf = policy.vrf,
          .is_frag = policy.is_frag,
          .icmp_type = policy.icmp_type,
          .spi = policy.spi,
          .ifhandle = policy.ifhandle,
          .port_var = policy.port_var,
          .vsi_profile = policy.vsi_profile};
}

// Storm control counts on the NPUs of the object.
uint32_t npu_mask_of(const srv_puntstormcontrol_st& control) { return static_cast<uint32_t>(control.obj_npu_mask); }
template <class Policy>
uint32_t npu_mask_of(const Policy& policy) {
  return policy.punt_npu_mask;
}

// The policy as the table of its kind, or null for a kind that is not a punt policy or an object of another table.
struct PolicyOfKind {
  srv_ippuntpolicy_st* ipv4 = nullptr;
  srv_ip6puntpolicy_st* ipv6 = nullptr;
  srv_isispuntpolicy_st* l2_protocol = nullptr;
  srv_puntstormcontrol_st* storm_control = nullptr;

  bool empty() const {
    return ipv4 == nullptr && ipv6 == nullptr && l2_protocol == nullptr && storm_control == nullptr;
  }
};

// Storm control is known by its punt type and interface.
tuk_puntpolicystats_key_t key_of(uint32_t kind, const srv_puntstormcontrol_st& control) {
  return {.kind = kind, .punt_code = static_cast<uint16_t>(control.punt_type), .ifhandle = control.intf};
}

// An L2 protocol is known by its punt code, interface and port variable alone.
tuk_puntpolicystats_key_t key_of(uint32_t kind, const srv_isispuntpolicy_st& policy) {
  return {.kind = kind, .punt_code = policy.punt_code, .ifhandle = policy.ifhandle, .port_var = policy.port_var};
}
template <class Policy>
tuk_puntpolicystats_key_t key_of(uint32_t kind, const Policy& policy) {
  return ip_key_of(kind, policy);
}

PolicyOfKind policy_of(uint32_t kind, vog_base_t policy) {
  switch (kind) {
    case punt_policy_ipv4:
      return {.ipv4 = object_as<srv_ippuntpolicy_st>(policy)};
    case punt_policy_ipv6:
      return {.ipv6 = object_as<srv_ip6puntpolicy_st>(policy)};
    case punt_policy_l2_protocol:
      return {.l2_protocol = object_as<srv_isispuntpolicy_st>(policy)};
    case punt_policy_storm_control:
      return {.storm_control = object_as<srv_puntstormcontrol_st>(policy)};
    default:
      return {};
  }
}

template <class Visit>
auto visit_policy(const PolicyOfKind& policy, Visit visit) {
  if (policy.ipv4 != nullptr) return visit(*policy.ipv4);
  if (policy.ipv6 != nullptr) return visit(*policy.ipv6);
  if (policy.l2_protocol != nullptr) return visit(*policy.l2_protocol);
  return visit(*policy.storm_control);
}

void take_ids(auto& policy, const Stats& stats) {
  policy.stats_ids.set(stats.stats_ids_arr);
  policy.stats_hdl.set(stats.obj_hdl);
}

// The NPUs that the resource manager counts on, in the per-NPU arrays.
NpuSet counted_npus(const Stats& stats) { return stats_npus_of(stats.npu_mask); }

}  // namespace

tuk_gulvatno tuk_srv_puntpolicystats_cre_upd(uint32_t kind, vog_base_t object, uint32_t /*always_one*/) {
  TRACE(VOG_PUNTPOLICYSTATS_EVENT__, "statistics for a punt policy", kind);
  const PolicyOfKind policy = policy_of(kind, object);
  if (policy.empty()) return FAILURE(result_invalid_argument, VOG_PUNTPOLICYSTATS_ERROR__, "not a punt policy", kind);

  const KeyObject<Stats> stats(visit_policy(policy, [&](const auto& p) { return key_of(kind, p); }));
  if (stats == nullptr) return FAILURE(result_no_memory, VOG_PUNTPOLICYSTATS_ERROR__, "no memory for a key", kind);
  tuk_gulvatno rc = tuk_srv_puntpolicystats_get(stats);
  // A lookup that fails for any other reason than a missing object is answered, and the policy is left as it is.
  if (rc != result_ok && rc != result_object_not_found) return rc;
  if (rc == result_object_not_found) {
    stats->npu_mask.set(visit_policy(policy, [](const auto& p) { return npu_mask_of(p); }));
    rc = tuk_srv_puntpolicystats_create(stats);
    if (rc == result_ok) {
      TRACE(VOG_PUNTPOLICYSTATS_EVENT__, "statistics created", stats->punt_code, stats->port_var, object->trans_id);
    }
  }
  visit_policy(policy, [&](auto& p) {
    if (rc == result_ok) {
      take_ids(p, *stats);
    } else {
      p.stats_missing.set(1);
    }
    return 0;
  });
  return rc;
}

tuk_gulvatno tuk_srv_puntpolicystats_remove(uint32_t kind, vog_base_t object) {
  const PolicyOfKind policy = policy_of(kind, object);
  if (policy.empty()) return FAILURE(result_invalid_argument, VOG_PUNTPOLICYSTATS_ERROR__, "not a punt policy", kind);
  const KeyObject<Stats> stats(visit_policy(policy, [&](const auto& p) { return key_of(kind, p); }));
  const tuk_gulvatno rc = tuk_srv_puntpolicystats_delete(stats);
  TRACE(rc != result_ok ? VOG_PUNTPOLICYSTATS_ERROR__ : VOG_PUNTPOLICYSTATS_EVENT__, "statistics delete",
        object->trans_id, rc);
  return rc;
}

tuk_gulvatno count_punt_policy_on(uint32_t kind, vog_base_t object, uint32_t npu) {
  const PolicyOfKind policy = policy_of(kind, object);
  if (policy.empty()) return FAILURE(result_invalid_argument, VOG_PUNTPOLICYSTATS_ERROR__, "not a punt policy", kind);
  const KeyObject<Stats> stats(visit_policy(policy, [&](const auto& p) { return key_of(kind, p); }));
  if (const tuk_gulvatno rc = tuk_srv_puntpolicystats_get(stats)) return rc;
  if (!has_npu(stats->npu_mask, npu)) {
    const Counters<Stats> counters{*stats, stats->stats_type, VOG_PUNTPOLICYSTATS_EVENT__, VOG_PUNTPOLICYSTATS_ERROR__};
    if (const tuk_gulvatno rc = counters.allocate(npu)) return rc;
    stats->npu_mask.set(stats->npu_mask | static_cast<uint32_t>(npu_bit(npu)));
    if (const tuk_gulvatno rc = tuk_srv_puntpolicystats_update(stats)) {
      counters.release(npu);
      return rc;
    }
  }
  visit_policy(policy, [&](auto& p) {
    take_ids(p, *stats);
    return 0;
  });
  return result_ok;
}

tuk_gulvatno tuk_srv_puntpolicystats_init(int caller) {
  TRACE(VOG_PUNTPOLICYSTATS_EVENT__, "making the L2 protocol statistics", caller);
  for (uint16_t code = 0; code < l2_protocol_punt_codes; ++code) {
    const KeyObject<Stats> stats({.kind = punt_policy_l2_protocol, .punt_code = code});
    if (stats == nullptr) return result_no_memory;
    if (tuk_srv_puntpolicystats_get(stats) == result_ok) continue;
    if (const tuk_gulvatno rc = tuk_srv_puntpolicystats_create(stats)) return rc;
  }
  return result_ok;
}

// A counter on each NPU of the mask, or none at all.
tuk_gulvatno srv_puntpolicystats_create(srv_puntpolicystats_t stats) {
  const Counters<Stats> counters{*stats, stats->stats_type, VOG_PUNTPOLICYSTATS_EVENT__, VOG_PUNTPOLICYSTATS_ERROR__};
  std::vector<uint32_t> counted;
  for (const uint32_t npu : counted_npus(*stats)) {
    if (const tuk_gulvatno rc = counters.allocate(npu)) {
      for (const uint32_t lower : counted) counters.release(lower);
      return rc;
    }
    counted.push_back(npu);
  }
  return result_ok;
}

tuk_gulvatno srv_puntpolicystats_delete(srv_puntpolicystats_t stats) {
  const Counters<Stats> counters{*stats, stats->stats_type, VOG_PUNTPOLICYSTATS_EVENT__, VOG_PUNTPOLICYSTATS_ERROR__};
  for (const uint32_t npu : counted_npus(*stats)) {
    if (const tuk_gulvatno rc = counters.release(npu)) return rc;
  }
  return result_ok;
}

tuk_gulvatno srv_puntpolicystats_update(vog_srv_update_context_t* ctx) {
  const srv_puntpolicystats_t stats = vog_srv_base_to_puntpolicystats(ctx->new_obj);
  stats->counters_changed.set(1);
  if (stats->npu_mask == 0 || stats->counter_enable == 0) return result_ok;
  const Counters<Stats> counters{*stats, stats->stats_type, VOG_PUNTPOLICYSTATS_EVENT__, VOG_PUNTPOLICYSTATS_ERROR__};
  if (const tuk_gulvatno rc = counters.read()) return rc;
  if (stats->counters_changed != 0) TRACE(VOG_PUNTPOLICYSTATS_EVENT__, "counters read", stats->trans_id);
  return result_ok;
}

GETS_SUCCEED(puntpolicystats)
