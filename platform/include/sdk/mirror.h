// Mirror destinations: where a SPAN session sends copies of the traffic that it mirrors.
#pragma once

#include <cstdint>

extern "C" {

// `mirror_id` gives an id to reuse, or 0 for a new one, and answers the destination's id.
int dnxsdk_spansession_destination_create(uint32_t npu, uint32_t trans, uint32_t gport, uint32_t is_sub_intf,
                                          uint32_t encap, uint32_t session_id, uint32_t port, uint32_t reserved,
                                          int8_t attr_1, int8_t attr_2, uint32_t* mirror_id, uint32_t is_tx);
int dnxsdk_spansession_destination_delete(uint32_t npu, uint32_t trans, uint32_t session_id, uint32_t mirror_id,
                                          uint32_t is_tx);

// The system port of a recycle port.
int tuk_fwdlib_sysport_rcy(uint32_t recycle_port, uint32_t* sysport);
}
