// Traces, and the one way in which a failure is traced and returned.
#pragma once

#include <cstdint>
#include <type_traits>

#include "common/result.h"
#include "services/ltrace.h"
#include "vog/field.h"
#include "vog/object.h"

// TRACE(VOG_PUNT_EVENT__, "trap updated", reason, npu) records numbers, fields, pointers and strings under a trace
// point. The text goes to the catalogue once, so a trace costs no formatting.
#define TRACE(point, text, ...) TRACE_IN(::tracing::tables, point, text __VA_OPT__(, ) __VA_ARGS__)

#define TRACE_IN(component, point, text, ...) \
  ::tracing::record((point)(), TRACE_MESSAGE(component, text) __VA_OPT__(, ) __VA_ARGS__)

// Traces the values and then `code`, and is that code:
//
//   if (rc < 0) return FAILURE(code_of(rc), VOG_PUNT_ERROR__, "trap create failed", reason, npu);
#define FAILURE(code, point, text, ...) \
  ::tracing::failure((code), (point)(), TRACE_MESSAGE(::tracing::tables, text) __VA_OPT__(, ) __VA_ARGS__)

#define TRACE_MESSAGE(component, text)                                              \
  [] {                                                                              \
    static const uint32_t number = ltrace_catalogue_add(component, __FILE__, text); \
    return number;                                                                  \
  }()

using TracePoint = const ltrace_point_t* (*)();

inline bool is_retry(const vog_table_base_st_* object) { return (object->obj_flags & vog_flag_retry) != 0; }

// The tables that the framework retries trace under a point of their own while it does.
inline TracePoint unless_retry(const vog_table_base_st_* object, TracePoint usual, TracePoint retry) {
  return is_retry(object) ? retry : usual;
}

namespace tracing {

// The upper half of a message number.
inline constexpr uint16_t tables = 0x0030;
inline constexpr uint16_t error_handling = 0x0042;

inline const char* argument(const char* text) { return text; }
inline uint64_t argument(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

template <class Number>
requires std::is_integral_v<Number> || std::is_enum_v<Number> uint64_t argument(Number number) {
  return sizeof(number) == sizeof(uint64_t) ? static_cast<uint64_t>(number) : static_cast<uint32_t>(number);
}

template <class Result>
uint64_t argument(const FirstOf<Result>& first) {
  return argument(static_cast<Result>(first));
}

template <size_t Size>
const char* argument(const vog::Text<Size>& text) {
  return text.c_str();
}

template <class T>
auto argument(const vog::Field<T>& field) {
  return argument(field.get());
}

template <class... Arguments>
void send(const ltrace_point_t* point, uint32_t number, Arguments... arguments) {
  constexpr uint64_t count = sizeof...(Arguments);
  constexpr uint64_t strings = [] {
    uint64_t mask = 0;
    [[maybe_unused]] int position = 0;
    (..., (mask |= uint64_t{std::is_pointer_v<Arguments>} << position++));
    return mask;
  }();
  static_assert(count <= 16 && strings <= 0xFF, "a trace takes 16 values, and strings only among the first 8");

  const uint64_t id = strings << 40 | count << 32 | number;
  if constexpr (strings != 0 || count > 7) {
    _lstrace(point, id, arguments...);
  } else if constexpr (count == 0) {
    _ltrace(point, id);
  } else if constexpr (count == 1) {
    _ltrace_1(point, id, arguments...);
  } else if constexpr (count == 2) {
    _ltrace_2(point, id, arguments...);
  } else if constexpr (count == 3) {
    _ltrace_3(point, id, arguments...);
  } else if constexpr (count == 4) {
    _ltrace_4(point, id, arguments...);
  } else if constexpr (count == 5) {
    _ltrace_5(point, id, arguments...);
  } else if constexpr (count == 6) {
    _ltrace_6(point, id, arguments...);
  } else {
    _ltrace_7(point, id, arguments...);
  }
}

template <class... Values>
void record(const ltrace_point_t* point, uint32_t number, const Values&... values) {
  send(point, number, argument(values)...);
}

template <class... Values>
tuk_gulvatno failure(tuk_gulvatno code, const ltrace_point_t* point, uint32_t number, const Values&... values) {
  record(point, number, values..., code);
  return code;
}

}  // namespace tracing
