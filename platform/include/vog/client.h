// The shared-memory queues between a client process and the server.
#pragma once

#include <cstdint>

#include <sys/types.h>

extern "C" {

// Each adds the client's queue entries to `checked`, and to `matching` those that are valid, or that the server uses.
void vog_client_shm_q_entries_validity_check(pid_t pid, uint32_t* checked, uint32_t* matching);
void vog_client_shm_q_entries_check_in_use_server(pid_t pid, uint32_t* checked, uint32_t* matching);
}
