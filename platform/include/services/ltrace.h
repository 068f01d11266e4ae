// The trace library. A record is a trace point, a message id and the message's arguments; the text of a message is
// kept in the catalogue and joined with its arguments only when somebody reads the trace.
//
// A message id holds the message number in bits 0-31, the number of arguments in bits 32-39 and, for `_lstrace`, a mask
// of the string arguments in bits 40-47.
#pragma once

#include <cstdint>

struct ltrace_point_t {
  const char* name;
};

// Defines the getter of a trace point. Each table's own points come with its generated header.
#define LTRACE_POINT(getter)                        \
  inline const ltrace_point_t* getter() {           \
    static constexpr ltrace_point_t point{#getter}; \
    return &point;                                  \
  }

LTRACE_POINT(VOG_EHANDLING_ERROR__)
LTRACE_POINT(VOG_INIT_ERROR__)
LTRACE_POINT(VOG_INIT_EVENT__)

extern "C" {

// Enters a message in the catalogue. Its number has `component` in the upper half and lies in the block of its file.
uint32_t ltrace_catalogue_add(uint16_t component, const char* file, const char* text);

void _ltrace(const ltrace_point_t* point, uint64_t id);
void _ltrace_1(const ltrace_point_t* point, uint64_t id, uint64_t);
void _ltrace_2(const ltrace_point_t* point, uint64_t id, uint64_t, uint64_t);
void _ltrace_3(const ltrace_point_t* point, uint64_t id, uint64_t, uint64_t, uint64_t);
void _ltrace_4(const ltrace_point_t* point, uint64_t id, uint64_t, uint64_t, uint64_t, uint64_t);
void _ltrace_5(const ltrace_point_t* point, uint64_t id, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
void _ltrace_6(const ltrace_point_t* point, uint64_t id, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
void _ltrace_7(const ltrace_point_t* point, uint64_t id, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
               uint64_t);

// Each argument is a `uint64_t` or, where the id says so, a `const char*`.
void _lstrace(const ltrace_point_t* point, uint64_t id, ...);
}
