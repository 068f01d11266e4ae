// The TCAM entries of a policy-based routing rule on one NPU.
#pragma once

#include "classification/filter_helper.h"
#include "tables/ippbr.h"

inline constexpr uint32_t stage_pbr = 34;

inline uint32_t pbr_group_of(const srv_ippbr_st& rule) { return rule.is_v4 != 0 ? 126 : 127; }
inline uint32_t pbr_next_hop_of(const srv_ippbr_st& rule) {
  return rule.is_v4 != 0 ? rule.ipv4_destination : rule.ipv6_destination;
}

// Where the packets of a rule that drops them go.
uint32_t pbr_drop_destination(uint32_t npu);

void pbr_set_entry_list(srv_ippbr_st& rule, uint32_t npu, tuk_filter_entry_list_t list);

// The entries made before a failure stay in the rule's list, for the delete.
EXPORTED tuk_gulvatno srv_ippbr_entries_create(uint32_t npu, srv_ippbr_t rule);
EXPORTED void srv_ippbr_entries_delete(uint32_t npu, srv_ippbr_t rule);

// Makes one entry, or none, and answers an SDK result.
EXPORTED int dnxsdk_ippbr_entry_create(uint32_t npu, srv_ippbr_t rule, uint32_t group, const tuk_filter_vm_t* match,
                                       uint32_t* entry_id);
