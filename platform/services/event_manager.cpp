#include "services/event_manager.h"

#include <cerrno>
#include <forward_list>
#include <mutex>
#include <string>

#include "asic/call.h"

struct event_manager_t {
  std::string channel;
};

namespace {

std::mutex managers_lock;
std::forward_list<event_manager_t> managers;

}  // namespace

event_manager_t* event_manager_create(uint32_t options, const char* channel, uint32_t flags, void* /*context*/) {
  if (SDK_CALL(options, channel, flags).succeed() != BCM_E_NONE) {
    errno = ENOMEM;
    return nullptr;
  }
  const std::lock_guard lock(managers_lock);
  return &managers.emplace_front(event_manager_t{channel});
}
