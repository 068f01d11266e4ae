#include "framework/threads.h"

#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

#include "services/faults.h"
#include "vog/core.h"
#include "vog/threads.h"

using framework::ThreadRole;

namespace {

// The platform is loaded with the program and never opened later, so its threads' roles can lie in the program's own
// thread-local block, which a thread reads without a call. Every write puts its thread in a role and back.
[[gnu::tls_model("initial-exec")]] thread_local ThreadRole thread_role = ThreadRole::none;
[[gnu::tls_model("initial-exec")]] thread_local uint32_t thread_npu = tuk_all_npus;

}  // namespace

framework::InRole::InRole(ThreadRole role, uint32_t worker_npu)
    : outer_role_(std::exchange(thread_role, role)), outer_npu_(std::exchange(thread_npu, worker_npu)) {}

framework::InRole::~InRole() {
  thread_role = outer_role_;
  thread_npu = outer_npu_;
}

bool vog_core_is_dispatch_thread() { return thread_role == ThreadRole::dispatch; }
bool vog_core_is_frr_thread() { return thread_role == ThreadRole::fast_reroute; }
bool vog_core_is_npu_thread() { return thread_role == ThreadRole::worker; }
uint32_t tuk_core_get_thread_npu_id() { return thread_npu; }

namespace {

std::mutex library_threads_lock;
std::vector<pthread_t> library_threads;
vog_priv_ctx_t private_context{};

}  // namespace

vog_priv_ctx_t* vog_priv_ctx_p = &private_context;

int vog_pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*), void* argument) {
  if (ALLOCATION_FAILS("vog_pthread_create")) return EAGAIN;
  const std::scoped_lock guard(library_threads_lock);
  if (const int rc = pthread_create(thread, attributes, body, argument)) return rc;
  library_threads.push_back(*thread);
  return 0;
}

void framework::join_library_threads() {
  const std::scoped_lock guard(library_threads_lock);
  for (const pthread_t thread : library_threads) pthread_join(thread, nullptr);
  library_threads.clear();
}

size_t framework::library_thread_count() {
  const std::scoped_lock guard(library_threads_lock);
  return library_threads.size();
}
