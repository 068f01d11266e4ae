// The platform's record of which mutex a thread is waiting for.
#pragma once

#include <pthread.h>

extern "C" {

void ptd_set_mutex_block(pthread_mutex_t* mutex, const char* function, int line);
void ptd_unset_mutex_block();
}
