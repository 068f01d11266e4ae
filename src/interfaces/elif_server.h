// LIF attributes in their one-object form, for other libraries.
#pragma once

#include "tables/elif.h"

// Each sets the attribute of one NPU.
EXPORTED void srv_elif_set_ipv4_acl_id(srv_elif_t elif, uint32_t npu, const uint16_t* value);
EXPORTED void srv_elif_set_ipv6_acl_id(srv_elif_t elif, uint32_t npu, const uint16_t* value);
EXPORTED void srv_elif_set_l2_acl_id(srv_elif_t elif, uint32_t npu, const uint8_t* value);
EXPORTED void srv_elif_set_l2_rewrite_inner_vlan(srv_elif_t elif, uint32_t npu, const uint32_t* value);
EXPORTED void srv_elif_set_policer(srv_elif_t elif, uint32_t npu, const uint32_t* value);
EXPORTED void srv_elif_set_qos_configured(srv_elif_t elif, uint32_t npu, const uint32_t* value);
EXPORTED void srv_elif_set_qos_id(srv_elif_t elif, uint32_t npu, const uint8_t* value);
EXPORTED void srv_elif_set_stats_id(srv_elif_t elif, uint32_t npu, const uint32_t* value);
EXPORTED void srv_elif_set_stats_id_ref_cnt(srv_elif_t elif, uint32_t npu, const uint32_t* value);

// These write through the framework, and answer its result. `old_lif` may be null.
EXPORTED tuk_gulvatno tuk_srv_elif_lif_add(uint32_t ifhandle, uint32_t lif);
EXPORTED tuk_gulvatno tuk_srv_elif_lif_del(uint32_t ifhandle, uint32_t* old_lif);
