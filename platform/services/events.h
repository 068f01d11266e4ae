// What hosts and tests do with the event managers and timers: wait for them, and end their loops.
#pragma once

#include <chrono>
#include <cstddef>

namespace services {

using namespace std::chrono_literals;

// Sends the expiries of the timers that the clock has passed. The clock calls it.
void expire_timers();

// Each waits at most `timeout`, and answers whether what it waits for came.
bool wait_for_armed_timers(size_t count, std::chrono::milliseconds timeout = 10s);  // armed and not expired
bool wait_for_dispatches(std::chrono::milliseconds timeout = 10s);                  // every event sent has been handled

// Makes every `event_block` answer -1, now and from then on.
void end_event_loops();

size_t armed_timers();

}  // namespace services
