#include "services/event_manager.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <forward_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "asic/call.h"
#include "services/clock.h"
#include "services/events.h"
#include "services/faults.h"

struct event_manager_t {
  std::string channel;
  struct Attached {
    event_handler_t handler;
    void* context;
  };
  std::map<int, Attached> attached;
  std::deque<int> arrived;
  std::optional<int> received;  // by the last event_block, for the dispatch that follows
};

struct mgd_timer_tree_t {
  event_notification_t notification;
};

struct mgd_timer_leaf_t {
  mgd_timer_tree_t* tree;
  uint16_t type;
  std::optional<std::chrono::milliseconds> due;  // while armed
  bool expired = false;
};

namespace {

// One lock for every manager and timer: their users are few, and a test waits on all of them at once.
std::mutex lock;
std::condition_variable changed;
bool loops_end = false;
uint64_t events_sent = 0;
uint64_t events_handled = 0;

std::forward_list<event_manager_t> managers;
std::forward_list<mgd_timer_tree_t> trees;
std::forward_list<mgd_timer_leaf_t> leaves;

void send(const event_notification_t& notification) {
  notification.manager->arrived.push_back(notification.code);
  ++events_sent;
  changed.notify_all();
}

std::chrono::milliseconds length_of(const mgd_timer_period_t& period) {
  return std::chrono::seconds(period.seconds) +
         std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(period.nanoseconds));
}

void arm(mgd_timer_leaf_t* leaf, const mgd_timer_period_t* period) {
  const std::scoped_lock guard(lock);
  leaf->due = services::now() + length_of(*period);
  leaf->expired = false;
  changed.notify_all();
}

}  // namespace

event_manager_t* event_manager_create(uint32_t options, const char* channel, uint32_t flags, void* /*context*/) {
  if (SDK_CALL(options, channel, flags).succeed() != BCM_E_NONE) {
    errno = ENOMEM;
    return nullptr;
  }
  const std::scoped_lock guard(lock);
  return &managers.emplace_front(event_manager_t{.channel = channel});
}

int event_async_attach(event_manager_t* manager, uint32_t /*event*/, event_handler_t handler, void* context) {
  if (manager == nullptr || handler == nullptr || ALLOCATION_FAILS("event_async_attach")) return -1;
  const std::scoped_lock guard(lock);
  const int code = static_cast<int>(manager->attached.size()) + 1;
  manager->attached[code] = {handler, context};
  return code;
}

int event_init_sigevent(event_manager_t* manager, int code, int /*reserved_1*/, int /*reserved_2*/,
                        event_notification_t* notification) {
  if (manager == nullptr || notification == nullptr || ALLOCATION_FAILS("event_init_sigevent")) return -1;
  *notification = {.manager = manager, .code = code};
  return 0;
}

int event_block(event_block_t* block) {
  std::unique_lock guard(lock);
  event_manager_t* manager = block->manager;
  changed.wait(guard, [&] { return loops_end || !manager->arrived.empty(); });
  if (loops_end) return -1;
  manager->received = manager->arrived.front();
  manager->arrived.pop_front();
  return 0;
}

int qv_event_dispatch(event_block_t* block, int /*flags*/) {
  std::unique_lock guard(lock);
  event_manager_t* manager = block->manager;
  const std::optional<int> code = std::exchange(manager->received, std::nullopt);
  const auto attached = code ? manager->attached.find(*code) : manager->attached.end();
  if (attached != manager->attached.end()) {
    const event_manager_t::Attached handler = attached->second;
    guard.unlock();
    handler.handler(handler.context);
    guard.lock();
  }
  if (code) ++events_handled;
  changed.notify_all();
  return 0;
}

mgd_timer_tree_t* mgd_timer_tree_new(const event_notification_t* notification, uint32_t /*flags*/) {
  if (notification == nullptr || notification->manager == nullptr || ALLOCATION_FAILS("mgd_timer_tree_new"))
    return nullptr;
  const std::scoped_lock guard(lock);
  return &trees.emplace_front(mgd_timer_tree_t{*notification});
}

mgd_timer_leaf_t* mgd_timer_leaf_new(mgd_timer_tree_t* tree, uint32_t /*flags*/, uint16_t type, void* /*context*/) {
  if (tree == nullptr || ALLOCATION_FAILS("mgd_timer_leaf_new")) return nullptr;
  const std::scoped_lock guard(lock);
  return &leaves.emplace_front(mgd_timer_leaf_t{.tree = tree, .type = type});
}

void mgd_timer_leaf_start(mgd_timer_leaf_t* leaf, const mgd_timer_period_t* period) { arm(leaf, period); }
void mgd_timer_leaf_update(mgd_timer_leaf_t* leaf, const mgd_timer_period_t* period) { arm(leaf, period); }

mgd_timer_leaf_t* mgd_timer_tree_first_expired(mgd_timer_tree_t* tree) {
  const std::scoped_lock guard(lock);
  for (mgd_timer_leaf_t& leaf : leaves) {
    if (leaf.tree == tree && leaf.expired) return &leaf;
  }
  return nullptr;
}

uint16_t mgd_timer_leaf_get_type(const mgd_timer_leaf_t* leaf) { return leaf->type; }

void set_thread_name(const char* name, pthread_t thread) {
  constexpr size_t longest_name = 15;
  const std::string kept = std::string(name != nullptr ? name : "").substr(0, longest_name);
  pthread_setname_np(thread, kept.c_str());
}

namespace services {

void expire_timers() {
  const std::scoped_lock guard(lock);
  for (mgd_timer_leaf_t& leaf : leaves) {
    if (!leaf.due || *leaf.due > now()) continue;
    leaf.due.reset();
    leaf.expired = true;
    send(leaf.tree->notification);
  }
}

size_t armed_timers() {
  const std::scoped_lock guard(lock);
  return std::ranges::count_if(leaves, [](const mgd_timer_leaf_t& leaf) { return leaf.due.has_value(); });
}

bool wait_for_armed_timers(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock guard(lock);
  return changed.wait_for(guard, timeout, [&] {
    return static_cast<size_t>(std::ranges::count_if(
               leaves, [](const mgd_timer_leaf_t& leaf) { return leaf.due.has_value(); })) >= count;
  });
}

bool wait_for_dispatches(std::chrono::milliseconds timeout) {
  std::unique_lock guard(lock);
  return changed.wait_for(guard, timeout, [] { return loops_end || events_handled == events_sent; });
}

void end_event_loops() {
  const std::scoped_lock guard(lock);
  loops_end = true;
  changed.notify_all();
}

}  // namespace services
