// Counters on EVPN split-horizon entries and on ECN-marked packets.
#pragma once

#include <cstdint>

extern "C" {

int dnxsdk_evpnact_stats_add(uint32_t npu, uint32_t entry_id, uint32_t core_mode, uint32_t counter, uint32_t stats_id,
                             uint32_t flags);
int dnxsdk_evpnact_stats_delete(uint32_t npu, uint32_t entry_id, uint32_t counter, uint32_t stats_id, uint32_t flags);

// Makes and installs an egress entry, which `dnx_filter_field_entry_destroy` removes. A failure leaves none.
int tuk_program_ecnstats_epmf_entry(uint32_t stage, uint32_t npu, uint32_t group, uint8_t option, uint32_t* entry_id,
                                    uint16_t qualifier, uint32_t variant, uint32_t word);
}
