// The role in which the current thread calls the library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tuk/core.h"

namespace framework {

// The threads that the library starts itself have no role.
enum class ThreadRole : uint8_t { none, dispatch, fast_reroute, worker };

// Puts the current thread in a role for as long as it lives.
class InRole {
 public:
  explicit InRole(ThreadRole role, uint32_t worker_npu = tuk_all_npus);
  InRole(const InRole&) = delete;
  ~InRole();

 private:
  ThreadRole outer_role_;
  uint32_t outer_npu_;
};

// Waits for the threads that the library started, once their loops have been told to end.
void join_library_threads();
size_t library_thread_count();  // started and not yet joined

}  // namespace framework
