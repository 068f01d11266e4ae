#include "framework/threads.h"

#include <utility>

#include "vog/core.h"

using framework::ThreadRole;

namespace {

thread_local ThreadRole thread_role = ThreadRole::none;
thread_local uint32_t thread_npu = tuk_all_npus;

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
