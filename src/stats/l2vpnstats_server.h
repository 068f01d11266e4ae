// How other tables bind attachment circuits to pseudowires, and hand in the readings of an AC's counters.
#pragma once

#include "vog/result.h"
#include "vog/types.h"

// Cross-connect types of an AC to another AC or to a pseudowire, the second with FXS dispositions for its second
// segment. Only these bind an AC to its pseudowire; the others leave the totals alone.
inline constexpr uint32_t xc_type_ac_to_ac_or_pw = 0;
inline constexpr uint32_t xc_type_ac_to_ac_or_pw_fxs = 4;
constexpr bool is_ac_to_ac_or_pw(uint32_t xc_type) {
  return xc_type == xc_type_ac_to_ac_or_pw || xc_type == xc_type_ac_to_ac_or_pw_fxs;
}

// A reading of an AC's two counters on each NPU.
struct l2vpnstats_reading_t {
  uint64_t counters[max_npus][2];
};

EXPORTED tuk_gulvatno tuk_srv_l2vpnstats_handle_ac_bind(uint32_t trans, uint32_t ac_key, uint32_t pw_xid,
                                                        uint32_t xc_type);
EXPORTED tuk_gulvatno tuk_srv_l2vpnstats_handle_ac_unbind(uint32_t trans, uint32_t ac_key, uint32_t xc_type);

// Add what the counters gained since `previous` to the AC's totals and, while it is bound, to its pseudowire's.
EXPORTED tuk_gulvatno tuk_srv_l2vpnstats_rx_stats_update(uint32_t ac_key, uint64_t npu_mask,
                                                         const l2vpnstats_reading_t* current,
                                                         const l2vpnstats_reading_t* previous);
EXPORTED tuk_gulvatno tuk_srv_l2vpnstats_tx_stats_update(uint32_t ac_key, uint64_t npu_mask,
                                                         const l2vpnstats_reading_t* current,
                                                         const l2vpnstats_reading_t* previous);
