// Small steps on the fields of objects.
#pragma once

#include <optional>

#include "vog/field.h"

// Unlike `clear()`, this drops the value too.
template <class T>
void forget(vog::Field<T>& field) {
  field.set(T{});
  field.clear();
}
template <class T>
void forget(vog::Elements<T>& elements, uint32_t index) {
  elements.set(index, T{});
  elements.clear(index);
}

template <class T>
std::optional<T> if_set(const vog::Field<T>& field) {
  return field.is_set() ? std::optional(field.get()) : std::nullopt;
}
