// The SDK's shell, and the other ways in which the card is looked into.
#pragma once

#include <cstdint>

extern "C" {

// Runs one command. From "log file=NAME on" to "log file=NAME off", what commands print goes to that new file.
int dnxsdk_process_cmd(uint32_t npu, const char* command);

// Fills at most `capacity` entries. `count` is the group's number of replications, which can be more.
int bcm_multicast_egress_get(uint32_t npu, uint32_t mcid, int capacity, uint32_t* ports, uint32_t* encap_ids,
                             int* count);

int fia_brisko_tap_update_db_shmem(uint64_t handle, uint32_t npu);

int tuk_fwdlib_init();
}
