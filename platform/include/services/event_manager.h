// Event managers: each receives the events of one named channel.
#pragma once

#include <cstdint>

struct event_manager_t;

extern "C" {

// The manager lasts as long as the process. Answers null, and sets errno, when there is none to be had.
event_manager_t* event_manager_create(uint32_t options, const char* channel, uint32_t flags, void* context);
}
