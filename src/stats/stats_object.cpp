/*
 * Tells the statistics tables whether they run on the collection thread.
 */
#include "stats/stats_object.h"

#include <atomic>

pthread_t stats_thread_id = 0;

bool on_stats_thread() { return pthread_equal(std::atomic_ref(stats_thread_id).load(), pthread_self()) != 0; }
