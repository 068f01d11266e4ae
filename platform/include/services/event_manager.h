// Event managers, each of which receives the events of one named channel, and managed timers, whose expiries arrive
// at a manager as events. Timers run on the card's clock (services/clock.h).
//
// Everything handed out here lasts as long as the process: its users free none of it.
#pragma once

#include <cstdint>

#include <pthread.h>

struct event_manager_t;
struct mgd_timer_tree_t;
struct mgd_timer_leaf_t;

using event_handler_t = void (*)(void* context);

// Where the expiries of a timer tree are sent: the manager and the code of an attached event.
struct event_notification_t {
  event_manager_t* manager;
  int code;
};

// What a thread waits with. `buffer` receives what arrived.
struct event_block_t {
  event_manager_t* manager;
  uint32_t reserved_1;
  void* buffer;
  uint32_t buffer_size;
  uint32_t reserved_2;
  uint8_t reserved_3[16];
};

// A period of a timer.
struct mgd_timer_period_t {
  int64_t seconds;
  int64_t nanoseconds;
};

extern "C" {

// Answers null, and sets errno, when there is none to be had.
event_manager_t* event_manager_create(uint32_t options, const char* channel, uint32_t flags, void* context);

// The code under which `handler` runs for the event, or -1.
int event_async_attach(event_manager_t* manager, uint32_t event, event_handler_t handler, void* context);
// Fills the record that timers send their expiries with. -1 when it cannot.
int event_init_sigevent(event_manager_t* manager, int code, int reserved_1, int reserved_2,
                        event_notification_t* notification);
// Waits for an event. -1 when the manager's loop is to end.
int event_block(event_block_t* block);
// Runs the handler of the event that `event_block` received.
int qv_event_dispatch(event_block_t* block, int flags);

// Each answers null when it cannot.
mgd_timer_tree_t* mgd_timer_tree_new(const event_notification_t* notification, uint32_t flags);
mgd_timer_leaf_t* mgd_timer_leaf_new(mgd_timer_tree_t* tree, uint32_t flags, uint16_t type, void* context);

// Arms the leaf to expire once the period has passed. An expiry is sent once; the leaf stays expired until it is
// armed again.
void mgd_timer_leaf_start(mgd_timer_leaf_t* leaf, const mgd_timer_period_t* period);
void mgd_timer_leaf_update(mgd_timer_leaf_t* leaf, const mgd_timer_period_t* period);
mgd_timer_leaf_t* mgd_timer_tree_first_expired(mgd_timer_tree_t* tree);
uint16_t mgd_timer_leaf_get_type(const mgd_timer_leaf_t* leaf);

// Names a thread. The system keeps the first 15 characters.
void set_thread_name(const char* name, pthread_t thread);
}
