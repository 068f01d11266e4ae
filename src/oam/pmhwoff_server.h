// What other processes ask of the PM engine of one NPU, through the synchronous named-function call. Each takes the
// NPU from the start of the input and writes its answer at the start of the output.
#pragma once

#include <cstdint>

#include "vog/named_call.h"
#include "vog/types.h"

EXPORTED uint32_t pmhwoff_vog_glbl_stats_rpc(vog_rpc_buffer_t* input, vog_rpc_buffer_t* output);        // 3 x u64
EXPORTED uint32_t pmhwoff_vog_glbl_session_cnt_rpc(vog_rpc_buffer_t* input, vog_rpc_buffer_t* output);  // u32
EXPORTED uint32_t pmhwoff_vog_sysup_time_get_rpc(vog_rpc_buffer_t* input, vog_rpc_buffer_t* output);    // u64
EXPORTED uint32_t pmhwoff_vog_engine_rdy_rpc(vog_rpc_buffer_t* input, vog_rpc_buffer_t* output);        // u16
EXPORTED uint32_t pmhwoff_vog_delete_all_rpc(vog_rpc_buffer_t* input, vog_rpc_buffer_t* output);        // nothing
