#include "services/blocked_threads.h"

#include <atomic>

#include "services/ptd.h"

namespace {

std::atomic<const char*> blocked_function = "";

}  // namespace

std::string_view services::blocked_in() { return blocked_function.load(); }

void ptd_set_mutex_block(pthread_mutex_t* /*mutex*/, const char* function, int /*line*/) {
  blocked_function = function;
}
void ptd_unset_mutex_block() { blocked_function = ""; }
