// How other tables make and remove the counters of an L2 sub-interface, and tie them to an attachment circuit (AC).
#pragma once

#include "vog/result.h"
#include "vog/types.h"

struct srv_l2intf_st;

inline constexpr uint32_t l2_rx_stats_type = 19;

// The `npu_id` of receive counters that are on every NPU of their mask.
inline constexpr uint32_t l2_rx_on_all_npus = 9;

// Values of `operation`.
inline constexpr uint32_t l2_stats_create = 0;
inline constexpr uint32_t l2_stats_update = 1;
inline constexpr uint32_t l2_stats_delete = 2;

// These only trace their failures. `type` is the number of the LIF's service.
EXPORTED void tuk_srv_l2intfrxstats_cre_del_upd(srv_l2intf_st* l2intf, uint32_t operation);
EXPORTED void tuk_srv_l2intftxstats_cre_del_upd(srv_l2intf_st* l2intf, uint32_t npu, int32_t type, uint32_t operation);

// To detach from counters that are gone is no failure.
EXPORTED tuk_gulvatno tuk_srv_l2intfrxstats_handle_ac_create(uint32_t trans, uint32_t ifhandle, uint32_t xid);
EXPORTED tuk_gulvatno tuk_srv_l2intfrxstats_handle_ac_delete(uint32_t trans, uint32_t ifhandle);
EXPORTED tuk_gulvatno tuk_srv_l2intftxstats_handle_ac_create(uint32_t trans, uint32_t ifhandle, uint32_t xid,
                                                             uint32_t npu);
EXPORTED tuk_gulvatno tuk_srv_l2intftxstats_handle_ac_delete(uint32_t trans, uint32_t ifhandle, uint32_t npu);
