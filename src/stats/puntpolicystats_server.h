// The counters of punt policies and punt storm controls, one statistics object for each distinct match.
#pragma once

#include "vog/object.h"
#include "vog/result.h"

// Policy kinds.
inline constexpr uint32_t punt_policy_ipv4 = 2;
inline constexpr uint32_t punt_policy_ipv6 = 3;
inline constexpr uint32_t punt_policy_l2_protocol = 4;
inline constexpr uint32_t punt_policy_storm_control = 5;

// Finds or makes the statistics object of the policy, and copies its counter ids and handle into the policy; a
// failure marks the policy's statistics missing. The last argument is not used.
EXPORTED tuk_gulvatno tuk_srv_puntpolicystats_cre_upd(uint32_t kind, vog_base_t policy, uint32_t always_one);

// Deletes the statistics object of the policy, and answers the framework's code.
EXPORTED tuk_gulvatno tuk_srv_puntpolicystats_remove(uint32_t kind, vog_base_t policy);

// Gives the statistics object of a policy that an NPU joins a counter there, as one made with that NPU would have,
// and copies its counter ids into the policy again; answers a lookup's, a counter's or the framework's failure.
tuk_gulvatno count_punt_policy_on(uint32_t kind, vog_base_t object, uint32_t npu);

// Makes the statistics objects of the L2-protocol punt codes 0 to 99, and answers the first failure.
EXPORTED tuk_gulvatno tuk_srv_puntpolicystats_init(int caller);

// The counter of a policy on an NPU; 0 when it has none.
template <class Policy>
uint32_t punt_counter_of(const Policy& policy, uint32_t npu) {
  return npu < std::size(policy.stats_ids->core0_ids) ? policy.stats_ids->core0_ids[npu] : 0;
}
