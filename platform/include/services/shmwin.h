// Shared memory that outlives a call, in the window of an application.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// An application is named by the id of its table.
uint32_t vog_get_win_id(uint32_t application);

// Answers 0, or an error number.
int shmwin_malloc(uint32_t window, size_t size, void** block);
void shmwin_free(void* block);
}
