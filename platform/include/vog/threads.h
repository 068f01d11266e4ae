// Threads that the library starts through the framework, which joins them when the server ends.
#pragma once

#include <pthread.h>

// The framework's own record of the threads that it made for the library.
struct vog_priv_ctx_t {
  pthread_t stats_threads[2];  // the 30-second and the 40-second collection threads
};

extern "C" {

extern vog_priv_ctx_t* vog_priv_ctx_p;

// As pthread_create.
int vog_pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*), void* argument);
}
