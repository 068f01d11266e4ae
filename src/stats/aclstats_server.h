// How ACL tables get the counter of an entry. All entries with one key share it, such as the two of an update.
#pragma once

#include "vog/result.h"
#include "vog/types.h"

// These choose the statistics table. `kind` is the ACL's stage, and `stats_ids` are three words, which only the ingress
// table fills. A failure takes nothing.
EXPORTED tuk_gulvatno tuk_srv_acl_stats_program(uint32_t kind, uint8_t direction, uint32_t is_ipv4, uint32_t npu,
                                                uint32_t acl_id, uint32_t sequence, uint32_t entry_id,
                                                uint32_t egress_word, uint32_t ace_action, uint32_t* stats_ids,
                                                uint32_t policed, uint32_t egress_key);
EXPORTED tuk_gulvatno tuk_srv_acl_stats_remove(uint32_t kind, uint8_t direction, uint32_t is_ipv4, uint32_t npu,
                                               uint32_t acl_id, uint32_t sequence, uint32_t entry_id,
                                               uint32_t egress_word, uint32_t policed, uint32_t egress_key);

EXPORTED tuk_gulvatno tuk_srv_ingaclstats_program(uint32_t kind, uint8_t direction, uint32_t npu, uint32_t acl_id,
                                                  uint32_t sequence, uint32_t entry_id, uint32_t is_ipv4,
                                                  uint32_t ace_action, uint32_t* stats_ids, uint32_t policed);
EXPORTED tuk_gulvatno tuk_srv_ingaclstats_remove(uint8_t direction, uint32_t npu, uint32_t acl_id, uint32_t sequence,
                                                 uint32_t entry_id, uint32_t is_ipv4, uint32_t policed);

// Finds only the counters of entries without a policer.
EXPORTED tuk_gulvatno tuk_srv_ingaclstats_stats_ids_info_get(uint32_t npu, uint8_t direction, uint32_t acl_id,
                                                             uint32_t sequence, uint32_t is_ipv4, uint32_t* stats_ids);

EXPORTED tuk_gulvatno tuk_srv_egraclstats_program(uint32_t kind, uint32_t npu, uint32_t acl_id, uint32_t sequence,
                                                  uint32_t entry_id, uint32_t egress_word, uint32_t is_ipv4,
                                                  uint32_t egress_key);
EXPORTED tuk_gulvatno tuk_srv_egraclstats_remove(uint32_t npu, uint32_t acl_id, uint32_t sequence, uint32_t entry_id,
                                                 uint32_t egress_word, uint32_t is_ipv4, uint32_t egress_key);
